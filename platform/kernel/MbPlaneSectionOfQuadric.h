// Private to the kernel layer's .cpp files: the section of one face on a
// plane, cylinder, cone or sphere by a plane, or on a torus or a surface of
// revolution by a plane across its axis, made without the general
// surface-surface intersection.
//
// The surface meets the plane in lines, a circle, an ellipse or, on a cone
// cut by a plane steeper than its sides (or parallel to one), the branches
// of a hyperbola (or a parabola), on a torus in two circles about its axis,
// on a surface of revolution in the circles about its axis through the
// points where its profile crosses the plane, known exactly. They are cut
// where the face's edges cross the plane (the points taken from the edges' own curves,
// so that the neighbouring faces' sections end at the same points), and the
// pieces whose points lie in the face are kept.
//
// A face of looser tolerances (a few microns, from other systems' files) is
// sectioned so too where no vertex or edge comes within its tolerance of the
// plane but at the edges' crossings, which must lie within twice the
// tolerance of a curve.
//
// A point of a curve on the face's seam (where it turns all round its axis)
// is in the face or out of it as the points beside it on the curve are.
// Points off the face's parameter box, and on a face other than a plane
// points its rectangle of iso-parameter edges tells, are not classified (see
// MbFaceBoxStates).
//
// Anything else (other surfaces, a torus or a surface of revolution cut at a
// slant to its axis, the face lying in the plane or touching it, a vertex or
// an edge touching the plane, a crossing on none of the curves, a piece on the face's boundary or
// without an end, a face of tolerances above 0.01) is answered with
// Result::Doubt: the caller keeps the general section of that face.
#pragma once

#include "platform/kernel/MbFaceDomain.h"

#include <Geom_Curve.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

#include <string>
#include <vector>

class MbPlaneSectionOfQuadric {
 public:
  enum class Result { Done, Doubt };

  void SetFace(const TopoDS_Face& face) { face_ = face; }
  void SetPlane(const gp_Pln& plane) { plane_ = plane; }
  // The face's domain, kept by the caller while Run runs (see MbFaceDomain);
  // without one, Run makes its own.
  void SetDomain(const MbFaceDomain* domain) { domain_ = domain; }
  Result Run();
  // Why the last run answered Doubt (for diagnostics).
  const std::string& Reason() const { return reason_; }

  // The pieces of the last run that answered Done, each a part [T0, T1] of a
  // line, circle, ellipse, hyperbola or parabola in the plane (world
  // coordinates) from Begin to End, on the face's edges; a whole circle or ellipse (Closed) where the
  // face's edges do not cross it.
  size_t PieceCount() const { return pieces_.size(); }
  const Handle(Geom_Curve)& Curve(size_t i) const { return pieces_[i].curve; }
  double T0(size_t i) const { return pieces_[i].t0; }
  double T1(size_t i) const { return pieces_[i].t1; }
  const gp_Pnt& Begin(size_t i) const { return pieces_[i].begin; }
  const gp_Pnt& End(size_t i) const { return pieces_[i].end; }
  bool Closed(size_t i) const { return pieces_[i].closed; }

 private:
  struct Piece {
    Handle(Geom_Curve) curve;
    double t0 = 0, t1 = 0;
    gp_Pnt begin, end;
    bool closed = false;
  };
  Result Doubt(const char* why) {
    reason_ = why;
    pieces_.clear();
    return Result::Doubt;
  }

  TopoDS_Face face_;
  gp_Pln plane_;
  const MbFaceDomain* domain_ = nullptr;
  std::string reason_;
  std::vector<Piece> pieces_;
};

// Whether the edge's curve, a line, a circle or an ellipse, keeps off the
// plane on one side so far that EdgeCrossesPlane would find it crossing
// nowhere and coming near nowhere: it need not be searched.
bool EdgeKeepsFarOffPlane(const MbFaceDomain::Edge& edge, const gp_Pln& plane);
