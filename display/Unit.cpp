/*
 * Holds path pieces, straight segments and circular arcs, and answers geometric questions about
 * them in a (u, v) plane: intersection, offset, length, nearest points and division into points.
 * The base class compares and intersects units by their Kind, 'A' or 'L', and leaves the questions
 * that depend on shape to the two subclasses. Arcs measure angles round their centre; Direction 1
 * runs with falling angle and -1 with growing angle, and every sweep calculation rests on that.
 * Results are appended to arrays the caller supplies, while clones and offsets are new objects the
 * caller must free.
 */
#include "display/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Globals.h"
#include "core/PlaneGeometry.h"

namespace {
double TwoPi() { return 2 * g_Pi; }
}  // namespace

// ------------------------------------------------------------------ base

void CUnit::AddPoint(CCountedArray<CountedPoint>& a, double u, double v, std::int32_t tag, bool withSelf) const {
  // The caller's tag travels in value, while the point's own tag holds this unit's address or 0.
  // That address is good only as long as the unit lives.
  CountedPoint p;
  p.x = u;
  p.y = v;
  p.value = tag;
  p.tag = withSelf ? static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(this)) : 0;
  a.AddPoint(p);
}

// Copies the Source pointer, not the unit behind it. Radius and PlaneIndex belong to arcs and are
// added by the arc's copy constructor.
void CUnit::CopyFrom(const CUnit& o) {
  Source = o.Source;
  Highlighted = o.Highlighted;
  Start = o.Start;
  End = o.End;
  Centre = o.Centre;
  Direction = o.Direction;
  OffsetDistance = o.OffsetDistance;
  StartExtension = o.StartExtension;
  EndExtension = o.EndExtension;
  SurfaceName = o.SurfaceName;
  Kind = o.Kind;
  Rapid = o.Rapid;
}

// Equal kinds are checked first. Testing the ends of both units also finds a short one lying
// wholly inside a long one. For segments IsSameCarrier compares direction alone, so it is the
// shared point that rules out parallel neighbours. Units that merely meet end to end on one
// carrier count as overlapping.
bool CUnit::IsOverlapping(const CUnit& o) const {
  if (Kind != o.Kind) return false;
  bool touch = ContainsPoint(o.End.U(), o.End.V()) || ContainsPoint(o.Start.U(), o.Start.V()) ||
               o.ContainsPoint(Start.U(), Start.V()) || o.ContainsPoint(End.U(), End.V());
  return touch && IsSameCarrier(o);
}

// A unit without an offset of its own yields null, as does an arc shrunk to nothing, so callers
// must test the result.
CUnit* CUnit::Offset(bool, double) const { return nullptr; }

void CUnit::Move(double dx, double dy, double dz) {
  for (UnitPoint* p : {&Start, &End, &Centre}) {
    p->x += dx;
    p->y += dy;
    p->z += dz;
  }
}

void CUnit::Rotate(double px, double py, double c, double s) {
  for (UnitPoint* p : {&Start, &End, &Centre}) RotatePoint2D(px, py, p->x, p->y, c, s);
}

// The helpers append the crossings of the two carriers and return how many there are; those not
// lying on both units are then removed. Points already in the array beforehand are not tested.
void CUnit::Intersect(const CUnit* other, CCountedArray<CountedPoint>& points) const {
  if (!other) return;
  int n = 0;
  const CArcUnit* me = Kind == 'A' ? static_cast<const CArcUnit*>(this) : nullptr;
  const CArcUnit* it = other->Kind == 'A' ? static_cast<const CArcUnit*>(other) : nullptr;
  if (me && !it) {
    n = IntersectLineCircleToArray(other->Start.U(), other->Start.V(), other->End.U(), other->End.V(),
                                   Centre.U(), Centre.V(), me->Radius, points);
  } else if (me && it) {
    n = IntersectCirclesToArray(Centre.U(), Centre.V(), me->Radius, other->Centre.U(), other->Centre.V(),
                                it->Radius, points);
  } else if (!me && !it) {
    n = IntersectLinesToArray(Start.U(), Start.V(), End.U(), End.V(), other->Start.U(), other->Start.V(),
                              other->End.U(), other->End.V(), points);
  } else {
    n = IntersectLineCircleToArray(Start.U(), Start.V(), End.U(), End.V(), other->Centre.U(),
                                   other->Centre.V(), it->Radius, points);
  }
  auto filterLast = [&](std::uint32_t idx) {
    // A copy, because RemovePoint changes the array the point stands in.
    CountedPoint p = points[idx];
    if (!(ContainsPoint(p.x, p.y) && other->ContainsPoint(p.x, p.y))) points.RemovePoint(p);
  };
  if (n == 1 && points.Count() >= 1) {
    filterLast(points.Count() - 1);
  } else if (n == 2 && points.Count() >= 2) {
    std::uint32_t last = points.Count() - 1;
    // Kept by value: removing the last point may change the order, so an index would no longer be
    // reliable. The search below finds the point again by its bytes, starting from the end.
    CountedPoint before = points[last - 1];
    filterLast(last);
    // the point before the last, wherever it now stands
    for (std::uint32_t i = points.Count(); i-- > 0;) {
      if (std::memcmp(&points[i], &before, sizeof(CountedPoint)) == 0) {
        filterLast(i);
        break;
      }
    }
  }
}

double CUnit::AngularTolerance() const { return g_Tolerance; }

// ------------------------------------------------------------------ arc

CArcUnit::CArcUnit(double cz, double cx, double radius, double sz, double sx, double ez, double ex,
                   int direction, bool rapid) {
  Kind = 'A';
  // The arguments come as (z, x) but a point is stored as x, y, z, hence the swapped order.
  Centre = {cx, 0, cz};
  Start = {sx, 0, sz};
  End = {ex, 0, ez};
  Radius = radius;
  Direction = static_cast<std::int16_t>(direction);
  Rapid = rapid;
  // Turned about the Z axis, an arc centred on the axis sweeps a sphere, and one centred off it a
  // torus.
  SurfaceName = std::fabs(cx) < g_Tolerance ? g_TextSphere : g_TextTorus;
}

CArcUnit::CArcUnit(double cu, double cv, double radius, double su, double sv, double eu, double ev,
                   int direction, bool rapid, std::int32_t planeIndex, double sy, double ey) {
  Kind = 'A';
  // u is stored in z, v in x and the height in y, whatever the plane. The centre takes the start
  // height, which Discretize3D uses as its base.
  Centre = {cv, sy, cu};
  Start = {sv, sy, su};
  End = {ev, ey, eu};
  Radius = radius;
  Direction = static_cast<std::int16_t>(direction);
  Rapid = rapid;
  PlaneIndex = planeIndex;
  SurfaceName = std::fabs(cv) < g_Tolerance ? g_TextSphere : g_TextTorus;
}

CArcUnit::CArcUnit(const CArcUnit& o) : CUnit() {
  CopyFrom(o);
  Radius = o.Radius;
  PlaneIndex = o.PlaneIndex;
}

// Goes through the constructor, so Source, offset distance and extensions are not carried over and
// the surface name is chosen afresh.
CUnit* CArcUnit::CloneGeometry() const {
  return new CArcUnit(Centre.U(), Centre.V(), Radius, Start.U(), Start.V(), End.U(), End.V(), Direction, Rapid,
                      PlaneIndex, Start.y, End.y);
}

double CArcUnit::StartRadiusAngle() const { return VectorAngle(Centre.U(), Centre.V(), Start.U(), Start.V()); }
double CArcUnit::EndRadiusAngle() const { return VectorAngle(Centre.U(), Centre.V(), End.U(), End.V()); }

bool CArcUnit::AngleInArc(double t) const {
  double a = StartRadiusAngle(), b = EndRadiusAngle();
  // Swapping the ends of a falling arc lets the rest of the test assume a growing angle from a to
  // b.
  if (Direction == 1) std::swap(a, b);
  // The arc passes through angle 0, so everything is measured from a. From 350 to 20 degrees the
  // span becomes 0 to 30, and t = 5 becomes -345, then 15, which is inside.
  if (a > b) {
    t -= a;
    b = b - a + TwoPi();
    a = 0;
    if (t < 0) t += TwoPi();
  }
  return a - 1e-12 < t && t < b + 1e-12;
}

double CArcUnit::Length2DTo(double u, double v) const {
  double a = StartRadiusAngle(), b = VectorAngle(Centre.U(), Centre.V(), u, v);
  double sweep = std::fabs(b - a);
  // The plain difference is the wrong way round when its sign disagrees with Direction. With
  // Direction 1 from 10 to 350 degrees, 340 becomes 20. Only the angle of (u, v) matters, not
  // whether the point lies on the arc.
  if ((a < b && Direction == 1) || (a > b && Direction == -1)) sweep = TwoPi() - sweep;
  return sweep * Radius;
}

double CArcUnit::Length3DTo(double x, double y, double z) const {
  switch (PlaneIndex) {
    case 1: return Length2DTo(z, x);
    case 2: return Length2DTo(y, z);
    default: return Length2DTo(x, y);
  }
}

CountedPoint CArcUnit::MidPoint(double u1, double v1, double u2, double v2) const {
  double a1 = VectorAngle(Centre.U(), Centre.V(), u1, v1), a2 = VectorAngle(Centre.U(), Centre.V(), u2, v2);
  double sweep = std::fabs(a2 - a1);
  if ((a2 > a1 && Direction == 1) || (a2 < a1 && Direction == -1)) sweep = TwoPi() - sweep;
  // Half the sweep is walked from the first point in the arc's direction: with Direction 1 from 30
  // to 330 degrees the sweep is 60, so the middle lies at 0.
  double m = a1 - Direction * sweep / 2;
  CountedPoint p;
  p.x = Centre.U() + Radius * std::cos(m);
  p.y = Centre.V() + Radius * std::sin(m);
  return p;
}

namespace {
// Brings an angle into the range -m to 2 pi - m, where m is the angle spanning g_Tolerance on the
// circle. A tangent a hair below 2 pi thus becomes a hair below 0 and compares as close to 0.
double WrapTangent(double a, double radius) {
  double m = g_Tolerance / radius;
  if (a > 2 * g_Pi - m) a -= 2 * g_Pi;
  if (a < -m) a += 2 * g_Pi;
  return a;
}
}  // namespace

// The tangent stands at right angles to the radius, ahead of it when the angle grows and behind
// when it falls. With Direction 1 and a start at angle 0 this gives -pi/2, wrapped to 3 pi/2.
double CArcUnit::StartAngle() const {
  return WrapTangent(StartRadiusAngle() + (Direction == -1 ? g_Pi / 2 : -g_Pi / 2), Radius);
}
double CArcUnit::EndAngle() const {
  return WrapTangent(EndRadiusAngle() + (Direction == -1 ? g_Pi / 2 : -g_Pi / 2), Radius);
}

// The angle whose arc on this circle is g_Tolerance long, so larger arcs get a finer angular
// limit.
double CArcUnit::AngularTolerance() const { return g_Tolerance / Radius; }

bool CArcUnit::ContainsPoint(double u, double v) const {
  // The ends are compared as points first, because AngleInArc allows only 1e-12 of slack and could
  // refuse a point just beyond an end.
  if (SamePoint2D(u, v, Start.U(), Start.V()) || SamePoint2D(u, v, End.U(), End.V())) return true;
  if (std::fabs(Distance2D(u, v, Centre.U(), Centre.V()) - Radius) > g_Tolerance) return false;
  return AngleInArc(VectorAngle(Centre.U(), Centre.V(), u, v));
}

bool CArcUnit::IsSameCarrier(const CUnit& o) const {
  if (o.Kind != 'A') return false;
  const CArcUnit& a = static_cast<const CArcUnit&>(o);
  // Two arcs on the same circle run in opposite directions do not count as the same carrier.
  return SamePoint2D(Centre.U(), Centre.V(), a.Centre.U(), a.Centre.V()) &&
         std::fabs(Radius - a.Radius) < g_Tolerance && Direction == a.Direction;
}

CUnit* CArcUnit::Offset(bool useGiven, double d) const {
  double dist = useGiven ? d : OffsetDistance;
  // A positive distance lies to the left of travel, as for segments: radius 10 offset by 2 becomes
  // 12 with Direction 1 and 8 with -1.
  double r = Radius + Direction * dist;
  if (r < g_Tolerance) return nullptr;
  // Extensions are lengths on the original circle, so 5 on radius 10 lengthens that end by 0.5
  // rad. They apply even when the distance is given by the caller.
  double a = StartRadiusAngle() + Direction * StartExtension / Radius;
  double b = EndRadiusAngle() - Direction * EndExtension / Radius;
  double cu = Centre.U(), cv = Centre.V();
  CArcUnit* u = new CArcUnit(cu, cv, r, cu + r * std::cos(a), cv + r * std::sin(a), cu + r * std::cos(b),
                             cv + r * std::sin(b), Direction, false, 0, 0, 0);
  // Clears the name the constructor has just chosen. Source points back at this unit, which must
  // outlive any use of it.
  u->SurfaceName = "";
  u->Source = this;
  return u;
}

// The shift comes in world axes while the fields hold u, v and height, so each plane needs its own
// mapping. In plane 2, world x is the height, kept in y, hence y takes dx; Discretize3D maps the
// same way back.
void CArcUnit::Move(double dx, double dy, double dz) {
  for (UnitPoint* p : {&Start, &End, &Centre}) {
    switch (PlaneIndex) {
      case 1: p->x += dx; p->y += dy; p->z += dz; break;
      case 2: p->z += dy; p->y += dx; p->x += dz; break;
      default: p->x += dx; p->z += dy; p->y += dz; break;
    }
  }
}

// Picks in each plane the two fields that hold world x and y, following the mapping of Move.
void CArcUnit::Rotate(double px, double py, double c, double s) {
  for (UnitPoint* p : {&Start, &End, &Centre}) {
    switch (PlaneIndex) {
      case 1: RotatePoint2D(px, py, p->x, p->y, c, s); break;
      case 2: RotatePoint2D(px, py, p->y, p->z, c, s); break;
      default: RotatePoint2D(px, py, p->x, p->z, c, s); break;
    }
  }
}

UnitBox CArcUnit::BoundingBox() const {
  // The limits start inside out so that the first point replaces them, which holds for coordinates
  // within a million either way.
  UnitBox b{1000000, 1000000, -1000000, -1000000};
  auto take = [&](double u, double v) {
    b.minU = std::min(b.minU, u);
    b.minV = std::min(b.minV, v);
    b.maxU = std::max(b.maxU, u);
    b.maxV = std::max(b.maxV, v);
  };
  take(Start.U(), Start.V());
  take(End.U(), End.V());
  const double cu = Centre.U(), cv = Centre.V();
  // Between its ends an arc can reach an extreme only straight along an axis from the centre. A
  // growing arc from 45 to 135 degrees with radius 10 has ends at 7.07 above the centre, but the
  // point at 90 raises the top to 10.
  if (AngleInArc(0)) take(cu + Radius, cv);
  if (AngleInArc(g_Pi / 2)) take(cu, cv + Radius);
  if (AngleInArc(g_Pi)) take(cu - Radius, cv);
  if (AngleInArc(3 * g_Pi / 2)) take(cu, cv - Radius);
  return b;
}

// Both calls of a search share the flag added, so at most one point is appended, and the order of
// the calls decides which one wins.
void CArcUnit::CandidatePoint(double u, double v, double d, double th, CCountedArray<CountedPoint>& a,
                              std::int32_t tag, bool& added) const {
  if (added) return;
  double cu = u + d * std::cos(th), cv = v + d * std::sin(th);
  if (ContainsPoint(cu, cv)) {
    AddPoint(a, cu, cv, tag, false);
    added = true;
  }
}

void CArcUnit::NearestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const {
  double d = Distance2D(u, v, Centre.U(), Centre.V());
  double th = VectorAngle(u, v, Centre.U(), Centre.V());
  bool added = false;
  // Inside the circle the distance is negative and leads away from the centre: 4 from the centre
  // of radius 10 gives -6 for the near side and 14 for the far side. If neither lies on the arc
  // nothing is added; the ends are not tried instead.
  CandidatePoint(u, v, d - Radius, th, a, tag, added);
  CandidatePoint(u, v, d + Radius, th, a, tag, added);
}

void CArcUnit::FarthestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const {
  double d = Distance2D(u, v, Centre.U(), Centre.V());
  double th = VectorAngle(u, v, Centre.U(), Centre.V());
  bool added = false;
  // The far side goes first here; the near side counts only when the far one is off the arc.
  CandidatePoint(u, v, d + Radius, th, a, tag, added);
  CandidatePoint(u, v, d - Radius, th, a, tag, added);
}

void CArcUnit::Discretize2D(CCountedArray<CountedPoint>& arr, double step, bool) const {
  double a = StartRadiusAngle(), b = EndRadiusAngle();
  double sweep = std::fabs(b - a);
  if ((b > a && Direction == 1) || (a > b && Direction == -1)) sweep = TwoPi() - sweep;
  int n = 2;
  // Rounding up keeps the spacing within step: length 10 with step 3 gives 4 intervals, so 5
  // points 2.5 apart. The extra 0.1 protects the cast from cutting off a whole point. Without a
  // positive step only the two ends remain.
  if (step > 0) n = std::max(2, static_cast<int>(std::ceil(sweep * Radius / step) + 1.1));
  for (int k = 0; k < n; ++k) {
    double phi = a - Direction * k * sweep / (n - 1);
    AddPoint(arr, Centre.U() + Radius * std::cos(phi), Centre.V() + Radius * std::sin(phi), 0, true);
  }
}

void CArcUnit::Discretize3D(CCountedArray<CountedPoint3D>& arr, double step, bool countMode) const {
  CCountedArray<CountedPoint> tmp(16);
  Discretize2D(tmp, step, countMode);
  std::uint32_t n = tmp.Count();
  if (n < 2) return;
  for (std::uint32_t k = 0; k < n; ++k) {
    double u = tmp[k].x, v = tmp[k].y;
    // Height changes evenly along the arc: from 0 to 6 over 4 points it is 0, 2, 4, 6. At least
    // two points are needed for the division.
    double h = Centre.y - k * (Start.y - End.y) / (n - 1);
    CountedPoint3D r;
    switch (PlaneIndex) {
      case 1: r.x = v; r.y = h; r.z = u; break;
      case 2: r.x = h; r.y = u; r.z = v; break;
      default: r.x = v; r.y = u; r.z = h; break;
    }
    r.value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    arr.Add40(r);
  }
}

// ------------------------------------------------------------------ segment

CLineUnit::CLineUnit(double sz, double sx, double ez, double ex, bool rapid) {
  Kind = 'L';
  Start = {sx, 0, sz};
  End = {ex, 0, ez};
  Rapid = rapid;
  // A segment turned about Z sweeps a cylinder at constant x, a flat face at constant z and a cone
  // otherwise. One too short to tell counts as a cylinder.
  if (std::fabs(sx - ex) < g_Tolerance) {
    SurfaceName = g_TextCylinder;
  } else if (std::fabs(sz - ez) < g_Tolerance) {
    SurfaceName = g_TextPlane;
  } else {
    SurfaceName = g_TextCone;
  }
}

// Takes x before z, unlike the constructor above, and leaves the surface name unset.
CLineUnit::CLineUnit(double sx, double sy, double sz, double ex, double ey, double ez, bool rapid) {
  Kind = 'L';
  Start = {sx, sy, sz};
  End = {ex, ey, ez};
  Rapid = rapid;
}

CUnit* CLineUnit::Clone() const {
  CLineUnit* u = new CLineUnit();
  u->CopyFrom(*this);
  return u;
}

// Keeps z and x only: y becomes 0 and the copy is not rapid, whereas Clone carries over all that
// CopyFrom copies.
CUnit* CLineUnit::CloneGeometry() const { return new CLineUnit(Start.z, Start.x, End.z, End.x, false); }

double CLineUnit::DirectionAngle() const { return VectorAngle(Start.U(), Start.V(), End.U(), End.V()); }

double CLineUnit::Length2D() const { return Distance2D(Start.U(), Start.V(), End.U(), End.V()); }
double CLineUnit::Length3D() const { return Distance3D(Start.x, Start.y, Start.z, End.x, End.y, End.z); }
double CLineUnit::Length2DTo(double u, double v) const { return Distance2D(Start.U(), Start.V(), u, v); }
double CLineUnit::Length3DTo(double x, double y, double z) const {
  return Distance3D(Start.x, Start.y, Start.z, x, y, z);
}

CountedPoint CLineUnit::MidPoint(double u1, double v1, double u2, double v2) const {
  CountedPoint p;
  p.x = (u1 + u2) / 2;
  p.y = (v1 + v2) / 2;
  return p;
}

double CLineUnit::AngularTolerance() const { return g_Tolerance / Length2D(); }

bool CLineUnit::ContainsPoint(double u, double v) const {
  return PointOnSegment(Start.U(), Start.V(), End.U(), End.V(), u, v, Length2D());
}

bool CLineUnit::IsSameCarrier(const CUnit& o) const {
  if (o.Kind != 'L') return false;
  // Compares direction only, so parallel segments pass and the same line run backwards does not.
  // The limit is the turn that moves the far end by g_Tolerance.
  return std::fabs(DirectionAngle() - static_cast<const CLineUnit&>(o).DirectionAngle()) <
         g_Tolerance / Length2D();
}

CUnit* CLineUnit::Offset(bool useGiven, double d) const {
  double dist = useGiven ? d : OffsetDistance;
  // (nu, nv) is the direction turned left by a right angle. From (0, 0) to (10, 0) with distance 2
  // and both extensions 1, the result runs from (-1, 2) to (11, 2).
  double th = DirectionAngle(), tu = std::cos(th), tv = std::sin(th), nu = -tv, nv = tu;
  double su = Start.U() + dist * nu - StartExtension * tu, sv = Start.V() + dist * nv - StartExtension * tv;
  double eu = End.U() + dist * nu + EndExtension * tu, ev = End.V() + dist * nv + EndExtension * tv;
  CLineUnit* u = new CLineUnit(sv, 0, su, ev, 0, eu, false);
  u->Source = this;
  u->Direction = Direction;
  return u;
}

UnitBox CLineUnit::BoundingBox() const {
  return {std::min(Start.U(), End.U()), std::min(Start.V(), End.V()), std::max(Start.U(), End.U()),
          std::max(Start.V(), End.V())};
}

// Steps the distance to the line along the normal, first one way and then the other, and keeps the
// foot that lies on the segment. Returning after the first hit avoids a double entry for a point
// on the line itself. With the foot outside the segment nothing is added.
void CLineUnit::NearestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const {
  double d = DistancePointToLine(u, v, Start.U(), Start.V(), End.U(), End.V(), -1.0);
  double th = DirectionAngle() + g_Pi / 2;
  double pu = u + d * std::cos(th), pv = v + d * std::sin(th);
  if (ContainsPoint(pu, pv)) {
    AddPoint(a, pu, pv, tag, false);
    return;
  }
  pu = u + d * std::cos(th - g_Pi);
  pv = v + d * std::sin(th - g_Pi);
  if (ContainsPoint(pu, pv)) AddPoint(a, pu, pv, tag, false);
}

void CLineUnit::FarthestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const {
  // No inner point of a segment is farther away than both its ends, so comparing the ends is
  // enough; a tie goes to End.
  if (Distance2D(u, v, Start.U(), Start.V()) > Distance2D(u, v, End.U(), End.V())) {
    AddPoint(a, Start.U(), Start.V(), tag, false);
  } else {
    AddPoint(a, End.U(), End.V(), tag, false);
  }
}

void CLineUnit::Discretize2D(CCountedArray<CountedPoint>& arr, double step, bool countMode) const {
  double len = Length2D();
  double du = End.U() - Start.U(), dv = End.V() - Start.V();
  // Here the rounded quotient is the number of points, both ends included: length 10 with step 2.5
  // gives 4 points 3.33 apart. A zero length also comes here, before anything divides by it.
  if (countMode || !(step > 0) || !(len > 0)) {
    int n = 2;
    if (step > 0) n = std::max(2, static_cast<int>(std::floor(len / step + 0.5)));
    for (int k = 0; k < n; ++k)
      AddPoint(arr, Start.U() + du * k / (n - 1), Start.V() + dv * k / (n - 1), 0, true);
    return;
  }
  double su = du * step / len, sv = dv * step / len;
  // Steps are counted on the longer component, because the other can be 0 and would then yield no
  // steps at all.
  bool onV = std::fabs(dv) > std::fabs(du);
  double ext = onV ? std::fabs(dv) : std::fabs(du), st = onV ? std::fabs(sv) : std::fabs(su);
  // Start itself is not added, and End is added once by the line below: length 10 with step 4
  // gives points at 4, 8 and 10, while length 8 gives 4 and 8.
  for (int m = 1; m * st < ext; ++m) AddPoint(arr, Start.U() + m * su, Start.V() + m * sv, 0, true);
  AddPoint(arr, End.U(), End.V(), 0, true);
}

void CLineUnit::Discretize3D(CCountedArray<CountedPoint3D>& arr, double step, bool countMode) const {
  double len = Length3D();
  double dx = End.x - Start.x, dy = End.y - Start.y, dz = End.z - Start.z;
  auto add = [&](double x, double y, double z) {
    CountedPoint3D r;
    r.x = x;
    r.y = y;
    r.z = z;
    r.value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    arr.Add40(r);
  };
  if (countMode || !(step > 0) || !(len > 0)) {
    int n = 2;
    if (step > 0) n = std::max(2, static_cast<int>(std::floor(len / step + 0.5)));
    for (int k = 0; k < n; ++k)
      add(Start.x + dx * k / (n - 1), Start.y + dy * k / (n - 1), Start.z + dz * k / (n - 1));
    return;
  }
  double sx = dx * step / len, sy = dy * step / len, sz = dz * step / len;
  double ext, st;
  // Any component that is not 0 would give the same step count apart from rounding, and for a
  // positive length the one chosen here never is 0. With dx 3, dz 4 and step 2, z advances by 1.6,
  // giving two inner points and then the end.
  if (std::fabs(dx) > std::fabs(dz)) {
    ext = std::fabs(dx);
    st = std::fabs(sx);
  } else if (std::fabs(dz) < std::fabs(dy)) {
    ext = std::fabs(dy);
    st = std::fabs(sy);
  } else {
    ext = std::fabs(dz);
    st = std::fabs(sz);
  }
  for (int m = 1; m * st < ext; ++m) add(Start.x + m * sx, Start.y + m * sy, Start.z + m * sz);
  add(End.x, End.y, End.z);
}
