/*
 * Collects the height intervals in which a plane normal to the direction comes within the
 * tolerance of a solid's vertices or of the turning points of its curved edges. Vertices are taken
 * first, then edges, each edge sampled and its local extremes refined; both add to one list, which
 * is sorted and merged at the end. A failure while reading the shape discards the bands found so
 * far.
 */
#include "platform/kernel/MbToleranceBands.h"

#include "platform/kernel/MbNearestApproach.h"
#include "platform/kernel/MbOcctPrivate.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <cmath>

std::vector<std::pair<double, double>> ToleranceBands(const MbSolid& solid, const MbCartPoint3D& origin,
                                                      const MbVector3D& direction, double least) {
  std::vector<std::pair<double, double>> bands;
  const bool ok = MbGuard([&] {
    const TopoDS_Shape& shape = MbOcct::Shape(solid);
    auto height = [&](const gp_Pnt& p) {
      // This is a plain dot product, so the direction must be unit for heights and tolerances to
      // share one scale.
      return (p.X() - origin.x) * direction.x + (p.Y() - origin.y) * direction.y + (p.Z() - origin.z) * direction.z;
    };
    TopTools_IndexedMapOfShape vertices, edges;
    TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
    TopExp::MapShapes(shape, TopAbs_EDGE, edges);
    for (int i = 1; i <= vertices.Extent(); ++i) {
      const TopoDS_Vertex& v = TopoDS::Vertex(vertices(i));
      const double tol = BRep_Tool::Tolerance(v);
      if (!(tol > least)) continue;
      const double h = height(BRep_Tool::Pnt(v));
      bands.emplace_back(h - tol, h + tol);
    }
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& e = TopoDS::Edge(edges(i));
      const double tol = BRep_Tool::Tolerance(e);
      if (!(tol > least) || BRep_Tool::Degenerated(e)) continue;
      const BRepAdaptor_Curve c(e);
      // Height changes linearly along a line, so its extremes are at its ends, which the vertices
      // cover.
      if (c.GetType() == GeomAbs_Line) continue;
      // the edge sampled as finely as a plane's nearness to it is read, each
      // sample higher (or lower) than both its neighbours refined to the
      // turn of the height between them
      const double f = c.FirstParameter(), l = c.LastParameter();
      // An edge with 10 C2 intervals gets 160 steps; up to 4 intervals keep the minimum of 64.
      const int count = std::max(64, 16 * std::max(1, c.NbIntervals(GeomAbs_C2)));
      std::vector<double> ts(size_t(count) + 1), hs(size_t(count) + 1);
      for (int k = 0; k <= count; ++k) {
        ts[size_t(k)] = f + (l - f) * k / count;
        hs[size_t(k)] = height(c.Value(ts[size_t(k)]));
      }
      for (size_t k = 1; k < size_t(count); ++k) {
        const double a = hs[k - 1], b = hs[k], d = hs[k + 1];
        // A level stretch counts as a maximum at each sample; its repeated bands are joined below.
        const double sign = b >= a && b >= d ? 1.0 : b <= a && b <= d ? -1.0 : 0.0;
        if (sign == 0.0) continue;
        // the turn: the least of the height against its sense
        const double h = -sign * MbGoldenLeast([&](double t) { return -sign * height(c.Value(t)); }, ts[k - 1],
                                               ts[k + 1], -sign * b);
        bands.emplace_back(h - tol, h + tol);
      }
    }
  });
  if (!ok) return {};
  // Ordering by lower end lets one pass join them: [1, 3], [2, 2.5], [3, 4] become [1, 4].
  std::sort(bands.begin(), bands.end());
  std::vector<std::pair<double, double>> joined;
  for (const auto& b : bands)
    if (!joined.empty() && b.first <= joined.back().second)
      joined.back().second = std::max(joined.back().second, b.second);
    else
      joined.push_back(b);
  return joined;
}
