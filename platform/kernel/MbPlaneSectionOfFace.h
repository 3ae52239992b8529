// Private to the kernel layer's .cpp files: the section of one free-form face
// (B-spline or Bezier surface, or a linear extrusion of any curve) by a
// plane, made without the general surface-surface intersection.
//
// The plane's signed distance over the face's parameters is a polynomial
// (for rational surfaces: its numerator, of the same sign) whose coefficients
// are the distances of the poles, weighted. Where every knot span the plane
// reaches has these coefficients strictly rising (or falling) along one
// parameter, each line of the other parameter meets the plane at most once:
// the section is one graph over that other parameter, with no loops, no
// tangent points and no branches. Over a linear extrusion C(u) + v D the
// distance grows along v at the one rate D.n: the section is a graph over u
// wherever the direction is not (nearly) parallel to the plane. Its pieces in the face lie between the
// points where the face's edges cross the plane, taken from the edges' own
// curves so that the neighbouring face's section ends at the same points.
//
// A face of looser tolerances (a few microns, from other systems' files) is
// sectioned so too where no vertex or edge comes within its tolerance of the
// plane but at the edges' crossings. Beside a crossing at a shallow angle the
// graph runs within the edge's tolerance of the edge, on the boundary for the
// classifier: a piece is in or out of the face by its other points.
//
// The pieces' points are classified by the face's domain only where the
// face's parameter box does not tell where they lie (see MbFaceBoxStates:
// the rectangular faces of blends and swept walls tell all their points but
// those near their corners).
//
// Anything else (other surfaces, a span that is not monotone, a vertex or an
// edge touching the plane, a crossing the graph does not pass through, a face
// of tolerances above 0.01) is answered with Result::Doubt: the caller sections
// that face otherwise, never with a different loop.
#pragma once

#include "platform/kernel/MbFaceBoxStates.h"
#include "platform/kernel/MbFaceDomain.h"

#include <BRepAdaptor_Curve.hxx>
#include <Geom_Surface.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Whether the solids' sections make the free-form faces' sections of their
// own (on by default); off, every face goes to the general section. For
// comparisons in tests and benchmarks.
void MbSetOwnFaceSections(bool on);
bool MbOwnFaceSections();

// How many faces the solids' sections have given to the general section so
// far, all threads together (each section of a set of faces counts its
// faces once). For tests and benchmarks.
size_t MbGeneralSectionFaceCount();

// The largest tolerance of a face's edges and vertices, and its own.
double LargestToleranceOfFace(const TopoDS_Shape& face);

// The parameters at which the edge's curve crosses the plane, added to
// roots in order; false when the edge may touch the plane or a vertex lies
// within a micron of it (a case for the general section).
bool EdgeCrossesPlane(const Adaptor3d_Curve& c, const gp_Pln& plane, std::vector<double>& roots);

// Whether p lies within the distance given of the edge's curve.
bool NearEdgeCurve(const gp_Pnt& p, const TopoDS_Edge& edge, double tol);

// Faces whose edges or vertices are looser than the first are sectioned
// of their own with their tolerances (see FaceNearPlaneWithinTolerance);
// those looser than the second are left to the general section.
constexpr double kOwnSectionTightTolerance = 1e-4;
constexpr double kOwnSectionLoosestTolerance = 1e-2;

// Why a face of loose tolerances is a case for the general section at the
// plane (an edge running along it within its tolerance from a vertex within
// the vertex's tolerance of it, see MbEdgeRunsAlongPlaneFromVertex; an edge
// coming within its tolerance of it but where it crosses it: the general
// section merges the curves there); null when it is not.
const char* FaceNearPlaneWithinTolerance(const TopoDS_Shape& face, const gp_Pln& plane);

class MbPlaneSectionOfFace {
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

  // The pieces of the last run that answered Done, each a curve over [T0, T1]
  // from Begin to End (world coordinates, on the face's edges).
  size_t PieceCount() const { return pieces_.size(); }
  double T0(size_t i) const { return pieces_[i].t0; }
  double T1(size_t i) const { return pieces_[i].t1; }
  const gp_Pnt& Begin(size_t i) const { return pieces_[i].begin; }
  const gp_Pnt& End(size_t i) const { return pieces_[i].end; }
  // The point of piece i at t and its derivative (world coordinates). False
  // when the graph is not found there: the piece cannot be trusted.
  bool Eval(size_t i, double t, gp_Pnt& p, gp_Vec& d) const;

 private:
  struct Piece {
    double t0 = 0, t1 = 0;
    gp_Pnt begin, end;
  };
  struct Crossing {
    double t = 0, a = 0;  // graph parameter and solved parameter
    gp_Pnt p;
    TopoDS_Edge edge;  // the edge that crosses the plane there
    bool used = false;
  };
  bool Fail(const char* why) {
    reason_ = why;
    pieces_.clear();
    return false;
  }
  Result Doubt(const char* why) {
    Fail(why);
    return Result::Doubt;
  }
  bool Monotone();
  // The face's parameter box within the surface's bounds; false (with the
  // reason) when it is empty or the surface is periodic.
  bool ParameterBox(const Handle(Geom_Surface)& s, double& u0, double& u1, double& v0, double& v1);
  bool Crossings(std::vector<Crossing>& out);
  // Whether the crossing lies on the graph within the distance given (its
  // parameters moved onto the graph where it is on a side of the box).
  bool OnGraph(Crossing& x, double within) const;
  // The parameter near t at which the surface's side at the solved
  // parameter side crosses the plane; false when there is none near.
  bool SideRoot(double side, double t, double& root) const;
  // (u, v) of graph parameter t and solved parameter a.
  void UV(double a, double t, double& u, double& v) const {
    if (alongU_) {
      u = a;
      v = t;
    } else {
      u = t;
      v = a;
    }
  }
  double Height(double a, double t) const { return HeightOn(surface_, a, t); }
  // The height at (a, t) evaluated by the adaptor given (see sides_).
  double HeightOn(const GeomAdaptor_Surface& s, double a, double t) const;
  // The adaptor for the heights at the solved parameter's bound a (a0_ or
  // a1_; see sides_), else the surface's own.
  const GeomAdaptor_Surface& SideOf(double a) const {
    return !sideAdaptors_ ? surface_ : a == a0_ ? sides_[0] : a == a1_ ? sides_[1] : surface_;
  }
  // The state of the piece [t0, t1] of the graph between crossings b and e
  // (see Run): 1 in the face, 0 out of it, -1 on its boundary, -2 partly in
  // it, -3 on its boundary along the edges of both its ends (out of it where
  // both crossings end pieces in it).
  int PieceState(double t0, double t1, const Crossing* b, const Crossing* e) const;
  // The state of the graph at t: 1 in the face, 0 out of it (or no graph),
  // -1 on its boundary; p its point (world coordinates) where there is one.
  int StateAt(double t, gp_Pnt* p = nullptr) const;
  // The surface's point and first derivatives at the solved parameter.
  struct SurfacePoint {
    bool made = false;
    gp_Pnt p;
    gp_Vec du, dv;
  };
  // The solved parameter of the graph at t; false when there is none. Where
  // the last evaluation of the search was at the answer, at holds it.
  bool Solve(double t, double& a, SurfacePoint* at = nullptr) const;

  TopoDS_Face face_;
  gp_Pln plane_;
  const MbFaceDomain* domain_ = nullptr;
  std::unique_ptr<const MbFaceDomain> ownDomain_;  // made by Run when none is given
  const MbFaceDomain& Domain() const { return domain_ ? *domain_ : *ownDomain_; }
  // What the face's parameter box tells of the graph's points (made by Run
  // before the pieces are classified).
  std::optional<MbFaceBoxStates> box_;
  std::string reason_;
  std::vector<Piece> pieces_;

  // Set up by Run.
  GeomAdaptor_Surface surface_;
  // The same surface for the heights on the two sides of the solved
  // parameter's range, which every solution starts from: a B-spline
  // adaptor keeps the polynomial of one knot span, and one adaptor for all
  // three would build it again at each of them where the range spans
  // several knots. Each span's polynomial is the same whichever adaptor
  // builds it, so are the values. Used where the range reaches more than
  // one span (sideAdaptors_).
  GeomAdaptor_Surface sides_[2];
  bool sideAdaptors_ = false;
  gp_Trsf toWorld_;
  gp_Pnt origin_;   // the plane in the surface's own coordinates
  gp_Vec normal_;
  bool alongU_ = true;  // the solved parameter is u (the graph runs along v)
  double a0_ = 0, a1_ = 0, tLo_ = 0, tHi_ = 0;
  double sign_ = 1;  // of the height's growth along the solved parameter
  double sideSlack_ = 0;  // how far beyond a side of the box a root is taken on it
};
