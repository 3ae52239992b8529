// A face's edges sampled once for the planes it is sectioned by.
#include "platform/kernel/MbFaceEdgeSamples.h"
#include "platform/kernel/MbNearestApproach.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"

#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Elips.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cmath>

namespace {

// A vertex or an edge this much nearer the plane than its tolerance and the
// plane is a case for the general section.
constexpr double kNearPlane = 1e-6;

}  // namespace

bool MbEdgeRunsAlongPlaneFromVertex(const std::vector<double>& ds, const std::vector<gp_Pnt>& points, double near,
                                    double reach, const bool atVertex[2]) {
  const size_t count = ds.size() - 1;
  for (int end = 0; end < 2; ++end) {
    if (!atVertex[end]) continue;
    const auto at = [&](size_t k) { return end == 0 ? k : count - k; };
    bool leaves = false;
    double run = 0;  // along the samples from the end
    for (size_t k = 1; k <= count / 2 && !leaves; ++k) {
      const double a = ds[at(k - 1)], b = ds[at(k)];
      const double step = points[at(k - 1)].Distance(points[at(k)]);
      if ((a < 0) != (b < 0) || b == 0) {
        // crosses between the samples, read on the chord
        const double share = a == b ? 0 : a / (a - b);
        if (run + share * step > reach) return true;
        leaves = true;
        break;
      }
      run += step;
      leaves = std::fabs(b) > near;
    }
    if (!leaves) return true;
  }
  return false;
}

MbFaceEdgeSamples::MbFaceEdgeSamples(const TopoDS_Shape& face) {
  reach_ = MbVertexCrossingReach(LargestToleranceOfFace(face));
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(e)) continue;
    Edge edge;
    edge.curve = std::make_unique<BRepAdaptor_Curve>(e);
    const BRepAdaptor_Curve& c = *edge.curve;
    edge.near = BRep_Tool::Tolerance(e) + kNearPlane;
    TopoDS_Vertex first, last;
    TopExp::Vertices(e, first, last);
    int end = 0;
    for (const TopoDS_Vertex& v : {first, last}) {
      if (!v.IsNull()) {
        edge.ends[end] = BRep_Tool::Pnt(v);
        edge.endNear[end] = BRep_Tool::Tolerance(v) + kNearPlane;
      } else {
        edge.endNear[end] = -1;
      }
      ++end;
    }
    const double f = c.FirstParameter(), l = c.LastParameter();
    // a line keeps off where it does not cross but at its ends: its ends
    // and middle tell whether it runs along the plane from an end
    edge.line = c.GetType() == GeomAbs_Line;
    const int count = edge.line ? 2 : std::max(64, 16 * std::max(1, c.NbIntervals(GeomAbs_C2)));
    edge.ts.resize(size_t(count) + 1);
    edge.points.resize(size_t(count) + 1);
    for (int k = 0; k <= count; ++k) {
      edge.ts[size_t(k)] = f + (l - f) * k / count;
      edge.points[size_t(k)] = c.Value(edge.ts[size_t(k)]);
    }
    // A circle's or an ellipse's own curve, run by its angle: its second
    // derivative is no longer than its (major) radius.
    if (c.Is3DCurve()) {
      if (c.GetType() == GeomAbs_Circle) edge.bend = c.Circle().Radius();
      if (c.GetType() == GeomAbs_Ellipse) edge.bend = c.Ellipse().MajorRadius();
    }
    // conics are evaluated from their own axes; splines, other curves and
    // curves on surfaces keep the piece they last evaluated
    const GeomAbs_CurveType kind = c.GetType();
    edge.keepsState = !c.Is3DCurve() || (kind != GeomAbs_Circle && kind != GeomAbs_Ellipse &&
                                         kind != GeomAbs_Hyperbola && kind != GeomAbs_Parabola);
    edges_.push_back(std::move(edge));
  }
}

// False when the edge's curve comes within its near distance of the plane
// where it does not cross it: at a least distance between its samples (the
// ends are its vertices, checked apart).
bool MbFaceEdgeSamples::KeepsOffPlane(const Edge& e, const gp_Pnt& o, const gp_Vec& n) const {
  const BRepAdaptor_Curve& c = *e.curve;
  const auto dist = [&](double t) { return gp_Vec(o, c.Value(t)).Dot(n); };
  const size_t count = e.ts.size() - 1;
  std::vector<double> ds(count + 1);
  for (size_t k = 0; k <= count; ++k) ds[k] = gp_Vec(o, e.points[k]).Dot(n);
  // The distance between samples h apart departs from the straight line
  // between their distances by no more than bend h^2 / 8 (the rounding of
  // the distances read is far within the margin).
  const double h = (e.ts[count] - e.ts[0]) / double(count);
  const double bow = e.bend >= 0 ? e.bend * h * h / 8 * (1 + 1e-6) + 1e-9 : -1;
  for (size_t k = 1; k < count; ++k) {
    const double a = ds[k - 1], b = ds[k], g = ds[k + 1];
    if ((a < 0) != (b < 0) || (b < 0) != (g < 0)) continue;  // a crossing
    if (std::fabs(b) > std::fabs(a) || std::fabs(b) > std::fabs(g)) continue;
    // b is the least of the three, all on one side: the curve between
    // samples k - 1 and k + 1 keeps off the plane by |b| less the bow
    if (bow >= 0 && std::fabs(b) - bow >= e.near) continue;
    // the least distance about sample k
    std::unique_lock<std::mutex> one(evaluating_, std::defer_lock);
    if (e.keepsState) one.lock();
    if (MbComesWithin(dist, e.ts[k - 1], e.ts[k + 1], std::fabs(b), e.near)) return false;
  }
  return true;
}

const char* MbFaceEdgeSamples::NearPlaneWithinTolerance(const gp_Pln& plane) const {
  const gp_Pnt o = plane.Location();
  const gp_Vec n(plane.Axis().Direction());
  std::vector<double> ds;
  for (const Edge& e : edges_) {
    bool atVertex[2];
    for (int end = 0; end < 2; ++end) atVertex[end] = std::fabs(gp_Vec(o, e.ends[end]).Dot(n)) <= e.endNear[end];
    if (!atVertex[0] && !atVertex[1]) continue;
    ds.resize(e.points.size());
    for (size_t k = 0; k < ds.size(); ++k) ds[k] = gp_Vec(o, e.points[k]).Dot(n);
    if (MbEdgeRunsAlongPlaneFromVertex(ds, e.points, e.near, reach_, atVertex))
      return "vertex within its tolerance of the plane";
  }
  for (const Edge& e : edges_)
    if (!e.line && !KeepsOffPlane(e, o, n)) return "edge within its tolerance of the plane";
  return nullptr;
}
