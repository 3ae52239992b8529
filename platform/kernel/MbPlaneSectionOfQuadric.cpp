// The section of a face on a plane, cylinder, cone or sphere by a plane from
// the surfaces' exact intersection curves.
#include "platform/kernel/MbPlaneSectionOfQuadric.h"

#include "platform/kernel/MbFaceBoxStates.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ElCLib.hxx>
#include <ElSLib.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Line.hxx>
#include <Geom_Parabola.hxx>
#include <IntAna_QuadQuadGeo.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Lin.hxx>
#include <gp_Torus.hxx>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A pole of the face this close to the plane is a case for the general
// section.
constexpr double kNearPlane = 1e-6;
// A crossing of an edge must lie on a curve within this distance: an edge's
// curve lies off the surface by up to its tolerance, and in files from other
// systems by a few times the tolerance they give (4e-5 off a cylinder for
// 1.3e-5). The section's loops are closed within it.
constexpr double kOnCurve = 1e-4;
// A crossing off the surface by d lies off the curve in the plane by up to d
// over the sine of the angle at which the surface meets the plane: a cone
// near its apex meets a plane across its axis at the cosine of its
// semi-angle (0.51 for 59 degrees), and an edge fitted to the face on its
// other side (2.6e-4 off the cone for a tolerance of 6e-5) crosses the
// plane twice as far off the circle. So much more is allowed for a crossing
// that lies off the surface by no more than this many times its edge's
// tolerance, the sine taken no smaller than kLeastSine.
constexpr double kOffSurfaceTimes = 8;
constexpr double kLeastSine = 0.1;
// The analytic intersection's tolerances: of the angle at which the plane
// counts as parallel to a plane or an axis, and of the distance at which it
// touches a surface.
constexpr double kAngle = 1e-12;
constexpr double kTouch = 1e-7;

double ParameterOn(const Handle(Geom_Curve)& c, const gp_Pnt& p) {
  if (const auto* l = dynamic_cast<const Geom_Line*>(c.get())) return ElCLib::Parameter(l->Lin(), p);
  if (const auto* k = dynamic_cast<const Geom_Circle*>(c.get())) return ElCLib::Parameter(k->Circ(), p);
  if (const auto* h = dynamic_cast<const Geom_Hyperbola*>(c.get())) return ElCLib::Parameter(h->Hypr(), p);
  if (const auto* b = dynamic_cast<const Geom_Parabola*>(c.get())) return ElCLib::Parameter(b->Parab(), p);
  return ElCLib::Parameter(static_cast<const Geom_Ellipse*>(c.get())->Elips(), p);
}

// The parameters on the surface of the point of it nearest p.
void ParametersOn(const BRepAdaptor_Surface& surface, GeomAbs_SurfaceType kind, const gp_Pnt& p, double& u,
                  double& v) {
  switch (kind) {
    case GeomAbs_Plane:
      ElSLib::Parameters(surface.Plane(), p, u, v);
      break;
    case GeomAbs_Cylinder:
      ElSLib::Parameters(surface.Cylinder(), p, u, v);
      break;
    case GeomAbs_Cone:
      ElSLib::Parameters(surface.Cone(), p, u, v);
      break;
    case GeomAbs_Torus:
      ElSLib::Parameters(surface.Torus(), p, u, v);
      break;
    default:
      ElSLib::Parameters(surface.Sphere(), p, u, v);
      break;
  }
}

// The circles in which a plane across a torus's axis meets it: at height d
// over its centre along the axis, of radii R + w and R - w about the axis,
// w = sqrt(r^2 - d^2); none beyond the tube. The reason when they are not
// made so (the plane at a slant to the axis or touching the tube, a torus
// with no hole), null otherwise.
const char* CirclesOfTorus(const gp_Torus& torus, const gp_Pln& plane, std::vector<Handle(Geom_Curve)>& curves) {
  const gp_Dir axis = torus.Axis().Direction();
  const gp_Dir n = plane.Axis().Direction();
  if (gp_Vec(axis).Crossed(gp_Vec(n)).Magnitude() > kAngle) return "plane at a slant to the torus's axis";
  const double R = torus.MajorRadius(), r = torus.MinorRadius();
  if (!(R > r)) return "torus without a hole";
  const double d = gp_Vec(torus.Location(), plane.Location()).Dot(gp_Vec(n));
  if (std::fabs(std::fabs(d) - r) <= kTouch) return "plane touches the surface";
  if (std::fabs(d) > r) return nullptr;
  const double w = std::sqrt((r - d) * (r + d));
  const gp_Pnt centre = torus.Location().Translated(gp_Vec(n) * d);
  for (double radius : {R + w, R - w}) curves.push_back(new Geom_Circle(gp_Ax2(centre, n), radius));
  return nullptr;
}

// The circles in which a plane across the axis of a surface of revolution
// meets it: about the axis, through the points where the face's span of the
// profile crosses the plane (profile: the profile's parameter of each). The
// reason when they are not made so (the plane at a slant to the axis, the
// profile touching the plane or meeting it on the axis), null otherwise.
const char* CirclesOfRevolution(const BRepAdaptor_Surface& surface, const MbFaceDomain& domain, const gp_Pln& plane,
                                std::vector<Handle(Geom_Curve)>& curves, std::vector<double>& profile) {
  const gp_Ax1 axis = surface.AxeOfRevolution();
  const gp_Dir n = plane.Axis().Direction();
  if (gp_Vec(axis.Direction()).Crossed(gp_Vec(n)).Magnitude() > kAngle) return "plane at a slant to the axis";
  double u0, u1, v0, v1;
  domain.UVBounds(u0, u1, v0, v1);
  const Handle(Adaptor3d_Curve) basis = surface.BasisCurve();
  const double f = std::max(v0, basis->FirstParameter()), l = std::min(v1, basis->LastParameter());
  if (!(l > f)) return "empty profile";
  std::vector<double> roots;
  if (!EdgeCrossesPlane(*basis->Trim(f, l, 1e-12), plane, roots)) return "profile near the plane";
  const gp_Pnt centre = axis.Location().Translated(
      gp_Vec(n) * gp_Vec(axis.Location(), plane.Location()).Dot(gp_Vec(n)));
  for (double v : roots) {
    const double radius = gp_Lin(axis).Distance(basis->Value(v));
    if (radius < 1e-6) return "plane touches the surface";
    curves.push_back(new Geom_Circle(gp_Ax2(centre, n), radius));
    profile.push_back(v);
  }
  return nullptr;
}

// The parameters on a surface of revolution of p, a point of the circle
// through its profile's point at v (see CirclesOfRevolution): the turn from
// that point about the axis.
void ParametersOnRevolution(const BRepAdaptor_Surface& surface, double v, const gp_Pnt& p, double& u) {
  const gp_Ax1 axis = surface.AxeOfRevolution();
  const gp_Vec a(axis.Direction());
  gp_Vec from(axis.Location(), surface.BasisCurve()->Value(v)), to(axis.Location(), p);
  from -= a * from.Dot(a);
  to -= a * to.Dot(a);
  u = std::atan2(from.Crossed(to).Dot(a), from.Dot(to));
}

// How far a crossing at p may lie off the curves in the plane (normal n):
// onCurve, and as far again as p lies off the surface over the sine of the
// angle at which the surface meets the plane there, where p lies off it by
// no more than kOffSurfaceTimes the edge's tolerance.
double AllowedOffCurve(const BRepAdaptor_Surface& surface, GeomAbs_SurfaceType kind, const gp_Pnt& p, const gp_Vec& n,
                       double edgeTolerance, double onCurve) {
  if (kind == GeomAbs_SurfaceOfRevolution) return onCurve;
  double u = 0, v = 0;
  ParametersOn(surface, kind, p, u, v);
  gp_Pnt at;
  gp_Vec du, dv;
  surface.D1(u, v, at, du, dv);
  const gp_Vec normal = du.Crossed(dv);
  if (normal.Magnitude() < 1e-12) return onCurve;  // the apex
  const gp_Vec unit = normal.Normalized();
  const double off = std::fabs(gp_Vec(at, p).Dot(unit));
  if (off > kOffSurfaceTimes * edgeTolerance) return onCurve;
  const double sine = unit.Crossed(n.Normalized()).Magnitude();
  return onCurve + off / std::max(sine, kLeastSine);
}

}  // namespace

MbPlaneSectionOfQuadric::Result MbPlaneSectionOfQuadric::Run() {
  reason_.clear();
  pieces_.clear();
  if (face_.IsNull()) return Doubt("no face");
  try {
    // A face of loose tolerances: sectioned with them, its crossings on the
    // curves within twice the tolerance (how far they may move along the
    // plane).
    std::unique_ptr<MbFaceDomain> own;
    if (!domain_) own = std::make_unique<MbFaceDomain>(face_);
    const MbFaceDomain& domain = domain_ ? *domain_ : *own;
    const double tolerance = domain.LargestTolerance();
    if (tolerance > kOwnSectionLoosestTolerance) return Doubt("loose tolerance");
    const bool loose = tolerance > kOwnSectionTightTolerance;
    if (loose)
      if (const char* why = domain.EdgeSamples().NearPlaneWithinTolerance(plane_)) return Doubt(why);
    const double onCurve = loose ? std::max(kOnCurve, 2 * tolerance) : kOnCurve;
    const BRepAdaptor_Surface surface(face_, Standard_False);
    const GeomAbs_SurfaceType kind = surface.GetType();

    // The curves in which the surface, untrimmed, meets the plane.
    std::vector<Handle(Geom_Curve)> curves;
    std::vector<double> profile;  // of a surface of revolution: each circle's profile parameter
    IntAna_QuadQuadGeo meet;
    switch (kind) {
      case GeomAbs_Torus:
        if (const char* why = CirclesOfTorus(surface.Torus(), plane_, curves)) return Doubt(why);
        break;
      case GeomAbs_SurfaceOfRevolution:
        if (const char* why = CirclesOfRevolution(surface, domain, plane_, curves, profile)) return Doubt(why);
        break;
      case GeomAbs_Plane:
        meet.Perform(plane_, surface.Plane(), kAngle, kTouch);
        break;
      case GeomAbs_Cylinder:
        meet.Perform(plane_, surface.Cylinder(), kAngle, kTouch);
        break;
      case GeomAbs_Cone:
        meet.Perform(plane_, surface.Cone(), kAngle, kTouch);
        break;
      case GeomAbs_Sphere:
        meet.Perform(plane_, surface.Sphere());
        break;
      default:
        return Doubt("surface");
    }
    const bool circlesAboutAxis = kind == GeomAbs_Torus || kind == GeomAbs_SurfaceOfRevolution;
    if (!circlesAboutAxis && !meet.IsDone()) return Doubt("no intersection");
    switch (circlesAboutAxis ? IntAna_Empty : meet.TypeInter()) {
      case IntAna_Empty:
        break;
      case IntAna_Line:
        // One line of a cylinder or a cone: the plane touches it.
        if (kind != GeomAbs_Plane && meet.NbSolutions() < 2) return Doubt("plane touches the surface");
        for (int i = 1; i <= meet.NbSolutions(); ++i) curves.push_back(new Geom_Line(meet.Line(i)));
        break;
      case IntAna_Circle:
        for (int i = 1; i <= meet.NbSolutions(); ++i) {
          if (meet.Circle(i).Radius() < 1e-6) return Doubt("plane touches the surface");
          curves.push_back(new Geom_Circle(meet.Circle(i)));
        }
        break;
      case IntAna_Ellipse:
        for (int i = 1; i <= meet.NbSolutions(); ++i) curves.push_back(new Geom_Ellipse(meet.Ellipse(i)));
        break;
      // A cone cut steeper than its sides (a branch of a hyperbola on
      // either nappe) or parallel to one: the curves run out of the face's
      // box at both ends, as a line does.
      case IntAna_Hyperbola:
        for (int i = 1; i <= meet.NbSolutions(); ++i) {
          if (meet.Hyperbola(i).MinorRadius() < 1e-6) return Doubt("plane touches the surface");
          curves.push_back(new Geom_Hyperbola(meet.Hyperbola(i)));
        }
        break;
      case IntAna_Parabola:
        for (int i = 1; i <= meet.NbSolutions(); ++i) {
          if (meet.Parabola(i).Focal() < 1e-6) return Doubt("plane touches the surface");
          curves.push_back(new Geom_Parabola(meet.Parabola(i)));
        }
        break;
      default:
        return Doubt("intersection of another kind");
    }

    // Where the face's edges cross the plane, on which curve and where.
    struct Crossing {
      size_t curve = 0;
      double t = 0;
      gp_Pnt p;
      TopoDS_Edge edge;  // the edge that crosses the plane there
      bool used = false;
    };
    std::vector<Crossing> xs;
    const gp_Pnt o = plane_.Location();
    const gp_Vec n(plane_.Axis().Direction());
    for (const MbFaceDomain::Edge& edge : domain.Edges()) {
      if (edge.degenerated) {
        if (!edge.hasPole || std::fabs(gp_Vec(o, edge.pole).Dot(n)) < kNearPlane) return Doubt("pole on plane");
        continue;
      }
      // A seam bounds the parameters, not the face: the curves run across it.
      if (edge.seam) continue;
      if (EdgeKeepsFarOffPlane(edge, plane_)) continue;
      const TopoDS_Edge& e = edge.edge;
      const BRepAdaptor_Curve c(e);
      std::vector<double> roots;
      if (!EdgeCrossesPlane(c, plane_, roots)) return Doubt("edge near the plane");
      const double edgeTolerance = BRep_Tool::Tolerance(e);
      for (double t : roots) {
        Crossing x;
        x.p = c.Value(t);
        x.edge = e;
        const double allowed = AllowedOffCurve(surface, kind, x.p, n, edgeTolerance, onCurve);
        size_t found = 0;
        for (size_t k = 0; k < curves.size(); ++k) {
          const double s = ParameterOn(curves[k], x.p);
          if (curves[k]->Value(s).Distance(x.p) > allowed) continue;
          ++found;
          x.curve = k;
          x.t = curves[k]->IsPeriodic() ? ElCLib::InPeriod(s, 0, 2 * M_PI) : s;
        }
        if (found != 1) return Doubt(found == 0 ? "crossing off the curves" : "crossing on two curves");
        xs.push_back(x);
      }
    }

    double u0, u1, v0, v1;
    domain.UVBounds(u0, u1, v0, v1);
    // The face's seams: where it turns all round the axis (or round a
    // torus's tube), a bound of its parameters, not of the face.
    const bool closedEdge = domain.HasSeam();
    const bool seamU = closedEdge && kind != GeomAbs_Plane && u1 - u0 > 2 * M_PI - 1e-9;
    const bool seamV = closedEdge && kind == GeomAbs_Torus && v1 - v0 > 2 * M_PI - 1e-9;
    constexpr double kOnSeam = 1e-7;
    const MbFaceBoxStates boxStates(domain, kind != GeomAbs_Plane);
    // The state of a point of curve k: 1 in the face, 0 out of it, -1 on its
    // boundary; onSeam set where it lies on a seam.
    const auto state = [&](const gp_Pnt& p, size_t k, bool& onSeam) {
      double u = 0, v = 0;
      if (kind == GeomAbs_SurfaceOfRevolution) {
        ParametersOnRevolution(surface, profile[k], p, u);
        v = profile[k];
      } else {
        ParametersOn(surface, kind, p, u, v);
      }
      // the turn about the axis (and round a torus's tube) into the face's
      // range of it
      if (kind != GeomAbs_Plane) u = ElCLib::InPeriod(u, u0 - 1e-9, u0 - 1e-9 + 2 * M_PI);
      if (kind == GeomAbs_Torus) v = ElCLib::InPeriod(v, v0 - 1e-9, v0 - 1e-9 + 2 * M_PI);
      onSeam = (seamU && (std::fabs(u - u0) < kOnSeam || std::fabs(u - u0 - 2 * M_PI) < kOnSeam)) ||
               (seamV && (std::fabs(v - v0) < kOnSeam || std::fabs(v - v0 - 2 * M_PI) < kOnSeam));
      const int told = boxStates.State(u, v);
      return told != MbFaceBoxStates::kUntold ? told : domain.State(gp_Pnt2d(u, v));
    };
    // The state of curve k at t within the piece [t0, t1]: a point on a seam,
    // which the classifier puts on the boundary, takes the state its
    // neighbours on either side share.
    const auto stateAt = [&](const Handle(Geom_Curve)& c, size_t k, double t, double t0, double t1) {
      bool onSeam = false;
      const int s = state(c->Value(t), k, onSeam);
      if (s >= 0 || !onSeam) return s;
      const double aside = 1e-3 * (t1 - t0);
      bool before = false, after = false;
      const int a = state(c->Value(t - aside), k, before), b = state(c->Value(t + aside), k, after);
      return a >= 0 && a == b && !before && !after ? a : -1;
    };
    // The state of the piece [t0, t1] of a curve: that of its middle, which
    // its quarters must share.
    const auto pieceState = [&](const Handle(Geom_Curve)& c, size_t k, double t0, double t1) {
      const int s = stateAt(c, k, 0.5 * (t0 + t1), t0, t1);
      if (s < 0 || stateAt(c, k, t0 + 0.25 * (t1 - t0), t0, t1) != s ||
          stateAt(c, k, t0 + 0.75 * (t1 - t0), t0, t1) != s)
        return -1;
      return s;
    };

    // The state of the piece [t0, t1] of curve k between crossings b and e
    // (null: none) of a face of loose tolerances, whose middle or quarters
    // do not agree: a loose edge crossing the plane at a shallow angle runs
    // within its tolerance of the plane for a long way beside its crossing,
    // and the curve next to the crossing runs within twice that tolerance of
    // the edge, where the classifier, which follows the edge's parameter
    // curve, puts it on the boundary or on either side of it. The piece is in
    // the face (or out of it) where its points are, but for the runs next to
    // its ends that lie within twice the tolerance of that end's edge; -1
    // where that leaves it on the boundary, or in the face and out of it
    // alike.
    const auto loosePieceState = [&](const Handle(Geom_Curve)& c, size_t k, double t0, double t1, const Crossing* b,
                                     const Crossing* e) {
      constexpr int kSamples = 32;
      int states[kSamples];
      bool nearB[kSamples], nearE[kSamples];
      for (int j = 1; j < kSamples; ++j) {
        const double t = t0 + (t1 - t0) * j / kSamples;
        states[j] = stateAt(c, k, t, t0, t1);
        const gp_Pnt p = c->Value(t);
        nearB[j] = b && NearEdgeCurve(p, b->edge, 2 * BRep_Tool::Tolerance(b->edge));
        nearE[j] = e && NearEdgeCurve(p, e->edge, 2 * BRep_Tool::Tolerance(e->edge));
      }
      const auto holds = [&](int s) {
        int first = 1, last = kSamples - 1;
        while (first < kSamples && states[first] != s) ++first;
        while (last > 0 && states[last] != s) --last;
        if (first > last) return false;
        for (int j = 1; j < first; ++j)
          if (!nearB[j]) return false;
        for (int j = first; j <= last; ++j)
          if (states[j] != s) return false;
        for (int j = last + 1; j < kSamples; ++j)
          if (!nearE[j]) return false;
        return true;
      };
      const bool in = holds(1), out = holds(0);
      return in == out ? -1 : in ? 1 : 0;
    };

    Bnd_Box box = domain.Box();
    box.Enlarge(1.0);
    double bx0, by0, bz0, bx1, by1, bz1;
    box.Get(bx0, by0, bz0, bx1, by1, bz1);
    for (size_t k = 0; k < curves.size(); ++k) {
      const Handle(Geom_Curve)& c = curves[k];
      std::vector<Crossing*> on;
      for (Crossing& x : xs)
        if (x.curve == k) on.push_back(&x);
      std::sort(on.begin(), on.end(), [](const Crossing* a, const Crossing* b) { return a->t < b->t; });
      for (size_t i = 1; i < on.size(); ++i)
        if (on[i]->t - on[i - 1]->t < 1e-9) return Doubt("crossings at one parameter");
      const bool closed = c->IsPeriodic();
      if (closed && on.empty()) {
        // A point of it on the face's seam (a bound of the parameters, not
        // of the face) reads as on the boundary: the curve, which crosses no
        // edge, is then read at other points.
        int s = pieceState(c, k, 0, 2 * M_PI);
        if (s < 0) s = pieceState(c, k, 1.0, 1.0 + 2 * M_PI);
        if (s < 0) return Doubt("curve on the boundary");
        if (s == 1) {
          Piece whole;
          whole.curve = c;
          whole.t0 = 0;
          whole.t1 = 2 * M_PI;
          whole.begin = whole.end = c->Value(0);
          whole.closed = true;
          pieces_.push_back(whole);
        }
        continue;
      }
      if (closed && on.size() % 2 == 1) return Doubt("odd crossings of a closed curve");
      // The ends of the pieces: the crossings, and for a line, hyperbola or
      // parabola the face's box beyond them (no end; their parameters grow
      // with a coordinate across the curve's axis, which the box's corners
      // bound).
      std::vector<double> bounds;
      std::vector<Crossing*> ends;
      if (!closed) {
        double lo = 1e300, hi = -1e300;
        for (int corner = 0; corner < 8; ++corner) {
          const double t =
              ParameterOn(c, gp_Pnt((corner & 1) ? bx1 : bx0, (corner & 2) ? by1 : by0, (corner & 4) ? bz1 : bz0));
          lo = std::min(lo, t);
          hi = std::max(hi, t);
        }
        if (!on.empty()) {
          lo = std::min(lo, on.front()->t - 1.0);
          hi = std::max(hi, on.back()->t + 1.0);
        }
        bounds.push_back(lo);
        ends.push_back(nullptr);
        for (Crossing* x : on) {
          bounds.push_back(x->t);
          ends.push_back(x);
        }
        bounds.push_back(hi);
        ends.push_back(nullptr);
      } else {
        for (Crossing* x : on) {
          bounds.push_back(x->t);
          ends.push_back(x);
        }
        bounds.push_back(on.front()->t + 2 * M_PI);
        ends.push_back(on.front());
      }
      for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const double t0 = bounds[i], t1 = bounds[i + 1];
        if (!(t1 > t0)) continue;
        Crossing* b = ends[i];
        Crossing* e = ends[i + 1];
        int s = pieceState(c, k, t0, t1);
        if (s < 0 && loose) s = loosePieceState(c, k, t0, t1, b, e);
        if (s < 0) return Doubt("piece on the boundary");
        if (s == 0) continue;
        if (!b || !e) return Doubt("piece without an end");
        if (b->used || e->used) return Doubt("crossing ends two pieces");
        b->used = e->used = true;
        Piece piece;
        piece.curve = c;
        piece.t0 = t0;
        piece.t1 = t1;
        piece.begin = b->p;
        piece.end = e->p;
        pieces_.push_back(piece);
      }
    }
    for (const Crossing& x : xs)
      if (!x.used) return Doubt("crossing ends no piece");
  } catch (const Standard_Failure&) {
    return Doubt("Open CASCADE failure");
  }
  return Result::Done;
}

// The edge keeps off the plane by more than kNearPlane (EdgeCrossesPlane's
// near distance too), and by more than the distance's slope bound there
// (twice the curve's largest rate across the plane) times the shortest step
// it halves its samples' steps to (the whole range over 2^15). A margin
// stands for the rounding of the distances it reads.
bool EdgeKeepsFarOffPlane(const MbFaceDomain::Edge& e, const gp_Pln& plane) {
  const gp_Pnt o = plane.Location();
  const gp_Vec n(plane.Axis().Direction());
  constexpr double kMargin = 1e-7;
  constexpr double kLeastStep = 1.0 / 32768;
  double low = 0, high = 0, rate = 0;  // rate: of the distance along the curve's parameter, at most
  switch (e.kind) {
    case GeomAbs_Line: {
      const double d0 = gp_Vec(o, e.from).Dot(n), d1 = gp_Vec(o, e.to).Dot(n);
      low = std::min(d0, d1);
      high = std::max(d0, d1);
      rate = e.last > e.first ? std::fabs(d1 - d0) / (e.last - e.first) : 0;
      break;
    }
    case GeomAbs_Circle:
    case GeomAbs_Ellipse: {
      const double centre = gp_Vec(o, e.axes.Location()).Dot(n);
      const double x = e.major * gp_Vec(e.axes.XDirection()).Dot(n), y = e.minor * gp_Vec(e.axes.YDirection()).Dot(n);
      rate = std::sqrt(x * x + y * y);
      low = centre - rate;
      high = centre + rate;
      break;
    }
    default:
      return false;
  }
  const double off = low > 0 ? low : high < 0 ? -high : 0;
  return off > kNearPlane + kMargin && off > 2 * rate * (e.last - e.first) * kLeastStep + kMargin;
}
