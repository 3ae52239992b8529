// The pieces of a face's section as polylines, from the general section and
// from the face's own section, and the distance between two sets of them.
#pragma once

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <vector>

#include "platform/kernel/MbPlaneSectionOfFace.h"

namespace face_section {

using Polyline = std::vector<gp_Pnt>;

inline double DistanceToPolyline(const gp_Pnt& p, const Polyline& line) {
  if (line.size() == 1) return p.Distance(line[0]);
  double best = 1e300;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const gp_Vec ab(line[i], line[i + 1]), ap(line[i], p);
    const double l2 = ab.SquareMagnitude();
    const double s = l2 > 0 ? std::clamp(ap.Dot(ab) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, p.Distance(line[i].Translated(ab * s)));
  }
  return best;
}

inline double OneSided(const std::vector<Polyline>& from, const std::vector<Polyline>& to) {
  double worst = 0;
  for (const Polyline& a : from)
    for (const gp_Pnt& p : a) {
      double best = 1e300;
      for (const Polyline& b : to) best = std::min(best, DistanceToPolyline(p, b));
      worst = std::max(worst, best);
    }
  return worst;
}

// Two-sided (Hausdorff) distance of the polylines' vertices to the other set.
inline double Distance(const std::vector<Polyline>& a, const std::vector<Polyline>& b) {
  return std::max(OneSided(a, b), OneSided(b, a));
}

// The edges of a shape sampled, chained into pieces where their ends meet.
inline std::vector<Polyline> ChainedEdges(const TopoDS_Shape& shape, int samples) {
  std::vector<Polyline> edges;
  for (TopExp_Explorer e(shape, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    if (BRep_Tool::Degenerated(edge)) continue;
    BRepAdaptor_Curve c(edge);
    Polyline line;
    for (int k = 0; k <= samples; ++k)
      line.push_back(c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / samples));
    edges.push_back(line);
  }
  const double tol = 1e-6;
  std::vector<Polyline> chains;
  std::vector<bool> used(edges.size(), false);
  for (size_t i = 0; i < edges.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    Polyline chain = edges[i];
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t j = 0; j < edges.size() && !grown; ++j) {
        if (used[j]) continue;
        const Polyline& e = edges[j];
        if (chain.back().Distance(e.front()) < tol) {
          chain.insert(chain.end(), e.begin() + 1, e.end());
        } else if (chain.back().Distance(e.back()) < tol) {
          chain.insert(chain.end(), e.rbegin() + 1, e.rend());
        } else if (chain.front().Distance(e.back()) < tol) {
          chain.insert(chain.begin(), e.begin(), e.end() - 1);
        } else if (chain.front().Distance(e.front()) < tol) {
          chain.insert(chain.begin(), e.rbegin(), e.rend() - 1);
        } else {
          continue;
        }
        used[j] = true;
        grown = true;
      }
    }
    chains.push_back(chain);
  }
  return chains;
}

// The general section of one face; false when it fails. Non-destructive:
// the section would otherwise widen the tolerances of the face's edges and
// vertices where it meets the plane, and every later section of the face
// would see those.
inline bool GeneralPieces(const TopoDS_Face& face, const gp_Pln& pln, int samples, std::vector<Polyline>& out) {
  BRepAlgoAPI_Section sec(face, pln, Standard_False);
  sec.ComputePCurveOn1(Standard_False);
  sec.Approximation(Standard_False);
  sec.SetRunParallel(Standard_False);
  sec.SetNonDestructive(Standard_True);  // the face is sectioned again of its own after this
  sec.Build();
  if (!sec.IsDone() || sec.HasErrors()) return false;
  out = ChainedEdges(sec.Shape(), samples);
  return true;
}

// The pieces of a face's own section that answered Done.
inline std::vector<Polyline> OwnPieces(const MbPlaneSectionOfFace& own, int samples) {
  std::vector<Polyline> out;
  for (size_t p = 0; p < own.PieceCount(); ++p) {
    Polyline line;
    line.push_back(own.Begin(p));
    for (int k = 1; k < samples; ++k) {
      gp_Pnt q;
      gp_Vec d;
      if (own.Eval(p, own.T0(p) + (own.T1(p) - own.T0(p)) * k / samples, q, d)) line.push_back(q);
    }
    line.push_back(own.End(p));
    out.push_back(line);
  }
  return out;
}

}  // namespace face_section
