// Private to the kernel layer's .cpp files: the boundary of a face in its
// parameters, for telling exactly whether a point of the parameters lies in
// the face.
//
// The point's state is its winding number about the boundary: the angles the
// edges' parameter curves subtend at it, summed. Each curve is taken as its
// Bezier pieces (conics exactly, as rational ones): a piece lies in the convex
// hull of its poles, so where the point keeps off that hull the piece
// subtends the angle between its ends; nearer, the piece is halved. Small
// gaps between the ends of neighbouring curves (the edges' tolerances) move
// the sum by next to nothing where the point keeps off the boundary; within
// `margin` of a curve (or of the period's copies of it) the boundary answers
// that it cannot tell, and the caller asks the general classifier.
#pragma once

#include <TopoDS_Face.hxx>

#include <memory>
#include <vector>

class MbFaceUvBoundary {
 public:
  // The boundary of the face (taken forward), or null where its surface is
  // none of a plane, a cylinder, a cone, a sphere, a torus, a surface of
  // revolution or extrusion and a Bezier or B-spline surface, it has no
  // edges, an edge is internal or external (or, off a plane and a cylinder,
  // lacks a vertex), or a parameter curve cannot be taken exactly as Bezier
  // pieces (an offset curve). On a plane and a cylinder `margin` is a
  // distance on the surface (whose parameters are lengths there, u times a
  // cylinder's radius) and about a vertex it grows by twice the vertex's
  // tolerance; on the other surfaces it is taken in the parameters
  // themselves, about a vertex it grows by twice the vertex's tolerance in
  // the parameters (by the surface's resolution) and is at least 4e-3 there.
  // About the end of a curve whose neighbour's end does not meet it, it grows
  // by four times the gap.
  static std::unique_ptr<MbFaceUvBoundary> Of(const TopoDS_Face& face, double margin);

  // 1 in the face, 0 out of it, kOn on its boundary for certain (within
  // 1e-10 of a curve in the parameters, where the general classifier puts it
  // on the boundary too), -1 elsewhere within the margin of its boundary.
  static constexpr int kOn = 2;
  int State(double u, double v) const;

  // A rational Bezier piece in the scaled parameters (u times a cylinder's
  // radius, others as they are): poles and weights, from the first pole to
  // the last.
  struct Piece {
    std::vector<double> x, y, w;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the poles' box
    std::vector<double> hull;                // the poles' convex hull, x and y by turns
  };

 private:
  MbFaceUvBoundary() = default;
  // the winding number's state of the point (scaled), or -1
  int StateAt(double x, double y) const;

  double scaleU_ = 1;                // u is taken times a cylinder's radius
  double periodU_ = 0, periodV_ = 0;  // of the scaled parameters, 0 when not periodic
  double margin_ = 0;
  double on_ = 0;  // in the scaled parameters
  // the vertices and the ends of curves their neighbours' ends do not meet,
  // with how far off them a point is not told; the farthest such reach (or
  // the margin)
  struct Gap {
    double x, y, reach;
  };
  std::vector<Gap> gaps_;
  double reach_ = 0;
  double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;  // the poles' box in the scaled parameters
  std::vector<Piece> pieces_;
};
