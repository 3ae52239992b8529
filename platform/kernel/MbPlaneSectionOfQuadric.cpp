// The section of a face on a plane, cylinder, cone or sphere by a plane from
// the surfaces' exact intersection curves.
#include "platform/kernel/MbPlaneSectionOfQuadric.h"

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

// How far a crossing at p may lie off the curves in the plane (normal n):
// onCurve, and as far again as p lies off the surface over the sine of the
// angle at which the surface meets the plane there, where p lies off it by
// no more than kOffSurfaceTimes the edge's tolerance.
double AllowedOffCurve(const BRepAdaptor_Surface& surface, GeomAbs_SurfaceType kind, const gp_Pnt& p, const gp_Vec& n,
                       double edgeTolerance, double onCurve) {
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
    IntAna_QuadQuadGeo meet;
    switch (kind) {
      case GeomAbs_Torus:
        if (const char* why = CirclesOfTorus(surface.Torus(), plane_, curves)) return Doubt(why);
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
    if (kind != GeomAbs_Torus && !meet.IsDone()) return Doubt("no intersection");
    switch (kind == GeomAbs_Torus ? IntAna_Empty : meet.TypeInter()) {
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
      bool used = false;
    };
    std::vector<Crossing> xs;
    const gp_Pnt o = plane_.Location();
    const gp_Vec n(plane_.Axis().Direction());
    for (TopExp_Explorer ex(face_, TopAbs_EDGE); ex.More(); ex.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
      if (BRep_Tool::Degenerated(e)) {
        TopoDS_Vertex v = TopExp::FirstVertex(e);
        if (v.IsNull() || std::fabs(gp_Vec(o, BRep_Tool::Pnt(v)).Dot(n)) < kNearPlane) return Doubt("pole on plane");
        continue;
      }
      // A seam bounds the parameters, not the face: the curves run across it.
      if (BRep_Tool::IsClosed(e, face_)) continue;
      const BRepAdaptor_Curve c(e);
      std::vector<double> roots;
      if (!EdgeCrossesPlane(c, plane_, roots)) return Doubt("edge near the plane");
      const double edgeTolerance = BRep_Tool::Tolerance(e);
      for (double t : roots) {
        Crossing x;
        x.p = c.Value(t);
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
    // The state of a point of the curves: 1 in the face, 0 out of it, -1 on
    // its boundary.
    const auto state = [&](const gp_Pnt& p) {
      double u = 0, v = 0;
      ParametersOn(surface, kind, p, u, v);
      // the turn about the axis (and round a torus's tube) into the face's
      // range of it
      if (kind != GeomAbs_Plane) u = ElCLib::InPeriod(u, u0 - 1e-9, u0 - 1e-9 + 2 * M_PI);
      if (kind == GeomAbs_Torus) v = ElCLib::InPeriod(v, v0 - 1e-9, v0 - 1e-9 + 2 * M_PI);
      return domain.State(gp_Pnt2d(u, v));
    };
    // The state of the piece [t0, t1] of a curve: that of its middle, which
    // its quarters must share.
    const auto pieceState = [&](const Handle(Geom_Curve)& c, double t0, double t1) {
      const int s = state(c->Value(0.5 * (t0 + t1)));
      if (s < 0 || state(c->Value(t0 + 0.25 * (t1 - t0))) != s || state(c->Value(t0 + 0.75 * (t1 - t0))) != s)
        return -1;
      return s;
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
        int s = pieceState(c, 0, 2 * M_PI);
        if (s < 0) s = pieceState(c, 1.0, 1.0 + 2 * M_PI);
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
        const int s = pieceState(c, t0, t1);
        if (s < 0) return Doubt("piece on the boundary");
        if (s == 0) continue;
        Crossing* b = ends[i];
        Crossing* e = ends[i + 1];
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
