/*
 * Holds one contour piece and answers questions about it. Methods that change its geometry drop
 * the path element first, and Unit() rebuilds it when a length or samples are next asked for.
 * Lines are computed directly, while the middle of an arc or circle comes from temporary kernel
 * curves. Code that writes the public fields itself must call ReleaseUnit, or Unit() keeps
 * returning the unit built from the old values.
 */
#include "core/Element.h"

#include <cmath>

#include "core/Contour.h"
#include "core/CountedArray.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "display/Unit.h"
#include "platform/kernel/MbCurve3D.h"

namespace {
CMathFacade s_math;
}

// Resets first, so the centre's x and y, the radius and the direction are 0 afterwards; for an arc
// the caller sets them after this call.
CElement* CElement::Init(double x1, double y1, double z1, double x2, double y2, double z2, char t,
                         unsigned char sour) {
  Reset();
  sx = x1;
  sy = y1;
  sz = z1;
  ex = x2;
  ey = y2;
  ez = z2;
  type = t;
  isSour = sour;
  cz = z1;
  return this;
}

void CElement::Reset() {
  ReleaseUnit();
  type = '0';
  cx = cy = cz = sx = sy = sz = ex = ey = ez = 0;
  radius = 0;
  direction = 0;
  spindle = 0;
  feed = -1.0;
  isSour = 0;
  lead = 0;
  plane = 0;
  markApprox = markDescent = markLink = markPass = 0;
  ref = nullptr;
  cacheSx = cacheSy = cacheEx = cacheEy = cacheMx = cacheMy = 0;
  cached = 0;
  sourceFace = nullptr;
}

// ref and sourceFace are copied as bare pointers, so both elements then refer to the same objects.
// A new field has to be added here and in Reset, or clones lose it.
CElement* CElement::Copy(const CElement* s) {
  if (!s || s == this) return this;
  ReleaseUnit();
  type = s->type;
  cx = s->cx;
  cy = s->cy;
  cz = s->cz;
  sx = s->sx;
  sy = s->sy;
  sz = s->sz;
  ex = s->ex;
  ey = s->ey;
  ez = s->ez;
  radius = s->radius;
  direction = s->direction;
  spindle = s->spindle;
  feed = s->feed;
  isSour = s->isSour;
  lead = s->lead;
  plane = s->plane;
  markApprox = s->markApprox;
  markDescent = s->markDescent;
  markLink = s->markLink;
  markPass = s->markPass;
  ref = s->ref;
  cacheSx = s->cacheSx;
  cacheSy = s->cacheSy;
  cacheEx = s->cacheEx;
  cacheEy = s->cacheEy;
  cacheMx = s->cacheMx;
  cacheMy = s->cacheMy;
  cached = s->cached;
  sourceFace = s->sourceFace;
  return this;
}

CElement* CElement::Clone() const {
  CElement* e = new CElement;
  e->Reset();
  return e->Copy(this);
}

// Stands here because delete needs the complete CUnit, which the header only declares.
void CElement::ReleaseUnit() {
  delete unit;
  unit = nullptr;
}

CUnit* CElement::Unit() {
  if (unit) return unit;
  if (type == 'L') {
    // Built in the arcs' plane convention, (u, v) = (x, y) and y across, so
    // that the plane samples of a line are contour points as well.
    unit = new CLineUnit(sy, sz, sx, ey, ez, ex, isSour != 0);
  } else if (type == 'A') {
    unit = new CArcUnit(cx, cy, radius, sx, sy, ex, ey, direction, isSour != 0, 0, sz, ez);
  }
  return unit;
}

void CElement::Move(double dx, double dy, double dz) {
  ReleaseUnit();
  cx += dx;
  cy += dy;
  cz += dz;
  sx += dx;
  sy += dy;
  sz += dz;
  ex += dx;
  ey += dy;
  ez += dz;
}

// Each Z is judged alone: with level 0 and dz -2, a start at 0.05 is within 0.1 and stays, while
// an end at -5 goes to -7.
void CElement::MoveKeepLevel(double dx, double dy, double dz, double level) {
  ReleaseUnit();
  cx += dx;
  cy += dy;
  sx += dx;
  sy += dy;
  ex += dx;
  ey += dy;
  for (double* z : {&cz, &sz, &ez})
    if (std::fabs(*z - level) > 0.1) *z += dz;
}

void CElement::Rotate(double px, double py, double c, double s) {
  ReleaseUnit();
  RotatePoint2D(px, py, cx, cy, c, s);
  RotatePoint2D(px, py, sx, sy, c, s);
  RotatePoint2D(px, py, ex, ey, c, s);
}

void CElement::Reverse() {
  ReleaseUnit();
  std::swap(sx, ex);
  std::swap(sy, ey);
  std::swap(sz, ez);
  // The sign flips with the ends, so that an arc still covers the same points.
  direction = -direction;
  std::swap(cacheSx, cacheEx);
  std::swap(cacheSy, cacheEy);
}

// An arc is judged by its radius alone, since a full turn has coinciding ends; a purely vertical
// line counts as degenerate.
bool CElement::IsDegenerate() const {
  if (type == 'A' || type == 'C') return radius < g_Tolerance;
  return SamePoint2D(sx, sy, ex, ey);
}

double CElement::Length() {
  if (type == 'L' || type == 'A') return Unit()->Length3D();
  if (type == 'C') return 2 * g_Pi * radius;
  return 0;
}

double CElement::ChordLength2() const { return SquaredDistance2D(sx, sy, ex, ey); }

void CElement::MidPoint(double& x, double& y) const {
  if (type == 'L') {
    x = (sx + ex) / 2;
    y = (sy + ey) / 2;
    return;
  }
  CContour one;
  one.Init();
  one.elements.Append(Clone());
  MbContour* k = s_math.ToMbContour(&one, 0);
  s_math.PointAtParam(k, s_math.ParamMid(k), x, y);
  s_math.ReleaseContour(k);
  one.Free();
}

// x, y and z stay unwritten for types other than 'L' and 'A', and when no kernel curve is made.
void CElement::MidPoint3D(double& x, double& y, double& z) const {
  if (type == 'L') {
    x = (sx + ex) / 2;
    y = (sy + ey) / 2;
    z = (sz + ez) / 2;
    return;
  }
  if (type != 'A') return;
  MbCurve3D* c = s_math.ElementCurve3D(this);
  if (!c) return;
  s_math.CurvePointAtParam3D(c, s_math.CurveParamMid3D(c), x, y, z);
  s_math.DeleteItem(c);
}

void CElement::CachePoints() {
  cacheSx = sx;
  cacheSy = sy;
  cacheEx = ex;
  cacheEy = ey;
  MidPoint(cacheMx, cacheMy);
}

// The ends are swapped for a clockwise arc so that a to b runs counter-clockwise. If that run
// crosses angle zero, everything is shifted to put a at 0: with a = 350 and b = 10 degrees, b
// becomes 20, and x = 5 becomes -345, then 15, which lies inside.
bool CElement::AngleInArc(double x) const {
  double a = VectorAngle(cx, cy, sx, sy), b = VectorAngle(cx, cy, ex, ey);
  if (direction == 1) std::swap(a, b);
  if (b < a) {
    x -= a;
    b = b - a + 2 * g_Pi;
    a = 0;
    if (x < 0) x += 2 * g_Pi;
  }
  // Turns the length tolerance into an angle: 1e-6 at radius 10 gives 1e-7 radians.
  double w = g_Tolerance / radius;
  return a - w < x && x < b + w;
}

bool CElement::ContainsPoint(double x, double y) {
  switch (type) {
    case 'L':
      // the plane test takes the plane length of the segment
      return PointOnSegment(sx, sy, ex, ey, x, y, Distance2D(sx, sy, ex, ey));
    case 'A':
      return std::fabs(Distance2D(cx, cy, x, y) - radius) < g_Tolerance && AngleInArc(VectorAngle(cx, cy, x, y));
    case 'C':
      return std::fabs(Distance2D(cx, cy, x, y) - radius) < g_Tolerance;
    default:
      return false;
  }
}

// Plane ends match in either order, so a reversed piece counts as the same; Z and direction play
// no part.
bool CElement::SameGeometry(const CElement* o) const {
  if (o == this) return true;
  if (!o || type != o->type || !(std::fabs(radius - o->radius) < g_Tolerance)) return false;
  bool same = s_math.PointsCoincide(sx, sy, o->sx, o->sy) && s_math.PointsCoincide(ex, ey, o->ex, o->ey);
  bool swapped = s_math.PointsCoincide(sx, sy, o->ex, o->ey) && s_math.PointsCoincide(ex, ey, o->sx, o->sy);
  return same || swapped;
}

// This element keeps the part up to (x, y); the returned one, owned by the caller, takes the rest.
// Both keep the old Z values, and a circle becomes two arcs. The point is taken as lying on the
// element, without a check.
CElement* CElement::SplitAt(double x, double y) {
  ReleaseUnit();
  CElement* n = Clone();
  n->sx = x;
  n->sy = y;
  ex = x;
  ey = y;
  if (type == 'C') type = n->type = 'A';
  return n;
}

CElement* CElement::SplitAt3D(double x, double y, double z) {
  CElement* n = SplitAt(x, y);
  n->sz = z;
  ez = z;
  return n;
}

void CElement::SamplePoints(double step, CNodeList& points) {
  CUnit* u = Unit();
  if (!u) return;
  CCountedArray<CountedPoint> pts(16);
  u->Discretize2D(pts, step, true);
  for (std::uint32_t i = 0; i < pts.Count(); ++i) {
    CountedPoint3D* r = new CountedPoint3D;
    r->x = pts[i].x;
    r->y = pts[i].y;
    points.Append(r);
  }
}

double CElement::StartTangent() const {
  if (type == 'L') return VectorAngle(sx, sy, ex, ey);
  CArcUnit a(cx, cy, radius, sx, sy, ex, ey, direction, false, 0, 0, 0);
  return a.StartAngle();
}

double CElement::EndTangent() const {
  if (type == 'L') return VectorAngle(sx, sy, ex, ey);
  CArcUnit a(cx, cy, radius, sx, sy, ex, ey, direction, false, 0, 0, 0);
  return a.EndAngle();
}

bool PointsEqual3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  return !(std::fabs(x1 - x2) > g_Tolerance) && !(std::fabs(y1 - y2) > g_Tolerance) &&
         !(std::fabs(z1 - z2) > g_Tolerance);
}
