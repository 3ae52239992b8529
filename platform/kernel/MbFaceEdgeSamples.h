// Private to the kernel layer's .cpp files: a face's vertices and edges,
// sampled once, for asking plane after plane whether one of them comes
// within its tolerance of the plane (see FaceNearPlaneWithinTolerance).
//
// What an edge is does not change from plane to plane: its samples (the
// points of its curve at which each plane's distances are read), its
// tolerance and, on a circle or an ellipse, a bound of its curve's second
// derivative are kept. The answers are those of the face's edges sampled
// afresh for each plane: where the samples about a least distance leave it
// too far from the plane for the curve between them to come near (by the
// bound), the search between them that would find nothing is left out.
// The samples are read by many threads at once: an edge's curve that keeps
// what it last evaluated (a spline's span) is evaluated by one at a time.
#pragma once

#include <BRepAdaptor_Curve.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

#include <memory>
#include <mutex>
#include <vector>

// Whether an edge runs along a plane within near of it from an end at a
// vertex within its tolerance of the plane (those ends: atVertex): up to
// its middle, or up to where it crosses the plane further than reach along
// it. ds and points: its distances from the plane and its points at its
// evenly spaced samples (its ends first and last). The general section
// takes such a run of an edge for a curve of the section, from the vertex
// on; where every edge at such a vertex leaves the plane or crosses it
// within reach, the vertex stands only for the ends of the curves beside
// it, which the edges' own crossings place (reach off the general
// section's).
bool MbEdgeRunsAlongPlaneFromVertex(const std::vector<double>& ds, const std::vector<gp_Pnt>& points, double near,
                                    double reach, const bool atVertex[2]);

// How far along an edge from a vertex within its tolerance of the plane
// its crossing may lie (see MbEdgeRunsAlongPlaneFromVertex), for a face of
// the tolerance given (its largest): as far as the ends of a loose face's
// own curves may lie off the general section's.
inline double MbVertexCrossingReach(double tolerance) { return 4 * tolerance; }

class MbFaceEdgeSamples {
 public:
  // An Open CASCADE exception when an edge's curve cannot be read.
  explicit MbFaceEdgeSamples(const TopoDS_Shape& face);
  MbFaceEdgeSamples(const MbFaceEdgeSamples&) = delete;
  MbFaceEdgeSamples& operator=(const MbFaceEdgeSamples&) = delete;

  // Why the face is a case for the general section at the plane (an edge
  // running along it within its tolerance from a vertex within the vertex's
  // tolerance of it, an edge coming within its tolerance of it but where it
  // crosses it); null when it is not.
  const char* NearPlaneWithinTolerance(const gp_Pln& plane) const;

 private:
  struct Edge {
    std::unique_ptr<BRepAdaptor_Curve> curve;
    bool line = false;           // a line: its ends and middle sampled only
    double near = 0;             // its tolerance and the least distance from the plane
    double endNear[2] = {0, 0};  // of the vertices at its first and last ends
    gp_Pnt ends[2];              // the vertices' points
    std::vector<double> ts;      // the samples' parameters, evenly spaced
    std::vector<gp_Pnt> points;  // and points
    double bend = -1;            // a bound of |C''| over the edge, < 0 where none is known
    bool keepsState = true;      // its curve's evaluation changes what the curve keeps
  };
  bool KeepsOffPlane(const Edge& e, const gp_Pnt& o, const gp_Vec& n) const;

  std::vector<Edge> edges_;
  double reach_ = 0;               // see MbVertexCrossingReach
  mutable std::mutex evaluating_;  // of the curves that keep their state
};
