/*
 * Answers geometry questions on plain doubles: coincidence, distance, crossings of lines and
 * circles, circles through given points, and a spiral contour made of arcs. Crossings come back
 * through reference parameters, and the returned count tells which of them are meaningful. Both
 * circle crossings shift the problem so that one centre is the origin, let
 * IntersectLineCircleAtOrigin solve it and shift the points back; the ToArray forms run the same
 * solvers and append what they find. g_Tolerance is an absolute limit compared with lengths and
 * also with products of lengths, so the scale of the input affects the degenerate cases.
 */
#include "core/PlaneGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"

bool SamePoint2D(double x1, double y1, double x2, double y2) {
  return SamePoint2DTol(x1, y1, x2, y2, g_Tolerance);
}
// Compares each axis separately, so the accepted region is a square of half-width tol, not a disc.
// The comparison is strict: with tol 0 even identical points differ.
bool SamePoint2DTol(double x1, double y1, double x2, double y2, double tol) {
  return std::fabs(x1 - x2) < tol && std::fabs(y1 - y2) < tol;
}
bool SamePoint3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  return SamePoint3DTol(x1, y1, z1, x2, y2, z2, g_Tolerance);
}
bool SamePoint3DTol(double x1, double y1, double z1, double x2, double y2, double z2, double tol) {
  return std::fabs(x1 - x2) < tol && std::fabs(y1 - y2) < tol && std::fabs(z1 - z2) < tol;
}
double SquaredDistance2D(double x1, double y1, double x2, double y2) {
  return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}
double Distance2D(double x1, double y1, double x2, double y2) { return std::sqrt(SquaredDistance2D(x1, y1, x2, y2)); }
double SquaredDistance3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
}
double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  return std::sqrt(SquaredDistance3D(x1, y1, z1, x2, y2, z2));
}

void RotatePoint2D(double cx, double cy, double& x, double& y, double c, double s) {
  // x is overwritten first, yet the formula for y still needs the old value. With c = 0 and s = 1
  // about the origin, (1, 0) becomes (0, -1).
  double ox = x;
  x = cx + (ox - cx) * c + (y - cy) * s;
  y = cy + (y - cy) * c - (ox - cx) * s;
}

double VectorAngle(double x1, double y1, double x2, double y2) {
  // Nearly horizontal vectors snap to exactly 0 or pi, so a tiny negative dy cannot give an angle
  // just below 2 pi. Coincident points give pi, because x1 < x2 is false.
  if (std::fabs(y2 - y1) < g_Tolerance) return x1 < x2 ? 0.0 : g_Pi;
  double a = std::atan2(y2 - y1, x2 - x1);
  if (a < 0) a += 2 * g_Pi;
  return a;
}

// The numerator is twice the area of the triangle formed by the three points, and dividing by the
// base leaves its height. The two line points must be distinct; a caller that already knows their
// distance passes it to save the square root.
double DistancePointToLine(double px, double py, double x1, double y1, double x2, double y2, double length) {
  if (length < 0) length = Distance2D(x1, y1, x2, y2);
  return std::fabs((y2 - y1) * px - (x2 - x1) * py + y1 * x2 - x1 * y2) / length;
}

bool ArcCentreByChord(double x1, double y1, double x2, double y2, double r, double& cx, double& cy) {
  if (!(r > 0)) return false;
  double chord = Distance2D(x1, y1, x2, y2);
  if (!(chord < 2 * r + g_Tolerance)) return false;
  // The centre found lies to the left of the direction from point 1 to point 2, so swapping the
  // points gives the other one. For (0, 0), (2, 0) and r = 2, a is pi and b is pi / 6, which puts
  // the centre at (1, 1.732).
  double a = std::atan2(y2 - y1, x1 - x2);
  // The clamp serves chords that exceed the diameter within the tolerance; without it asin would
  // return NaN.
  double b = std::asin(std::min(1.0, chord / (2 * r)));
  cx = x1 - r * std::sin(a + b);
  cy = y1 - r * std::cos(a + b);
  return true;
}

int IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                   double& x, double& y) {
  // Cramer's rule on the two infinite lines, so the crossing may lie outside both point pairs. For
  // (0, 0)-(2, 2) and (0, 2)-(2, 0), D is 8, k is 0 and m is 4, which gives (1, 1).
  double D = (x4 - x3) * (y2 - y1) - (y4 - y3) * (x2 - x1);
  double k = (x2 - x1) * y1 - (y2 - y1) * x1;
  double m = (x4 - x3) * y3 - (y4 - y3) * x3;
  if (std::fabs(D) < g_Tolerance) {
    // With D near zero, the lines coincide only if both numerators vanish too. x and y stay
    // untouched on either return.
    if (std::fabs(m * (y2 - y1) - (y4 - y3) * k) < g_Tolerance &&
        std::fabs(m * (x2 - x1) - (x4 - x3) * k) < g_Tolerance)
      return -1;
    return 0;
  }
  x = (m * (x2 - x1) - (x4 - x3) * k) / D;
  y = (m * (y2 - y1) - (y4 - y3) * k) / D;
  return 1;
}

int IntersectLineCircleAtOrigin(double a, double b, double c, double r, double& x1, double& y1, double& x2,
                                double& y2, double norm) {
  // A norm passed in must be the length of (a, b), since it normalises the line equation below.
  double n = norm < 0 ? std::sqrt(a * a + b * b) : norm;
  if (!(n > 0)) return 0;
  double h = 1.0 / n;
  double g = std::fabs(h * c) - r;
  if (!(g < g_Tolerance)) return 0;
  // d is the signed distance along the unit normal, so (fx, fy) is the point of the line nearest
  // the origin. For a = 1, b = 0, c = -3 and r = 5 it is (3, 0), the half chord q is 4 and the
  // points are (3, 4) and (3, -4).
  double d = -h * c;
  double fx = d * a * h, fy = d * b * h;
  // Within the tolerance of touching, the nearest point stands for both crossings and the second
  // output is zeroed.
  if (std::fabs(g) < g_Tolerance) {
    x1 = fx;
    y1 = fy;
    x2 = 0;
    y2 = 0;
    return 1;
  }
  double q = std::sqrt(r * r - d * d), u = q * b * h, v = q * a * h;
  // The two offsets have opposite signs on a falling line and equal signs otherwise. In the second
  // branch the point with the larger x, or larger y on a vertical line, comes first.
  if (a * b > 0) {
    x1 = fx + u;
    y1 = fy - v;
    x2 = fx - u;
    y2 = fy + v;
  } else {
    x1 = fx + std::fabs(u);
    y1 = fy + std::fabs(v);
    x2 = fx - std::fabs(u);
    y2 = fy - std::fabs(v);
  }
  return 2;
}

int IntersectLineCircle(double x1, double y1, double x2, double y2, double cx, double cy, double r,
                        double& ox1, double& oy1, double& ox2, double& oy2, double norm) {
  // The line equation is written relative to the circle's centre, hence the shift back afterwards.
  // The second point is shifted only when there are two, so a tangent leaves it at (0, 0).
  double a = y2 - y1, b = x1 - x2, c = (y1 - cy) * (x2 - cx) - (x1 - cx) * (y2 - cy);
  int n = IntersectLineCircleAtOrigin(a, b, c, r, ox1, oy1, ox2, oy2, norm);
  if (n >= 1) {
    ox1 += cx;
    oy1 += cy;
  }
  if (n == 2) {
    ox2 += cx;
    oy2 += cy;
  }
  return n;
}

int IntersectCircles(double x1, double y1, double r1, double x2, double y2, double r2, double& ox1,
                     double& oy1, double& ox2, double& oy2, double norm) {
  double dx = x2 - x1, dy = y2 - y1;
  // Subtracting the two circle equations, taken about centre 1, leaves the line through their
  // common points. A norm given by the caller must therefore be twice the centre distance.
  // Concentric circles, even identical ones, have a zero normal and give 0.
  int n = IntersectLineCircleAtOrigin(-2 * dx, -2 * dy, dx * dx + dy * dy + r1 * r1 - r2 * r2, r1, ox1, oy1, ox2,
                                      oy2, norm);
  if (n >= 1) {
    ox1 += x1;
    oy1 += y1;
  }
  if (n == 2) {
    ox2 += x1;
    oy2 += y1;
  }
  return n;
}

bool PointOnSegment(double x1, double y1, double x2, double y2, double px, double py, double length) {
  if (length < 0) length = Distance2D(x1, y1, x2, y2);
  // The ends are tested first, so a point near either end counts even for a segment of zero
  // length, which the next check rejects before anything is divided by length.
  if (SamePoint2D(x1, y1, px, py) || SamePoint2D(x2, y2, px, py)) return true;
  if (!(length > 0)) return false;
  if (!(DistancePointToLine(px, py, x1, y1, x2, y2, length) < g_Tolerance)) return false;
  double t = g_Tolerance;
  double h = (y2 - y1) * t / length;
  double s;
  // The position along the segment is measured in x unless the segment is practically vertical,
  // where dividing by x2 - x1 would be unstable.
  if (std::fabs(x2 - x1) > std::fabs(h)) {
    s = (px - (x1 + h)) / (x2 - x1);
  } else {
    double h2 = (x2 - x1) * t / length;
    s = (py - (y1 + h2)) / (y2 - y1);
  }
  return 0 < s && s < 1;
}

namespace {
bool Circle3(double x1, double y1, double x2, double y2, double x3, double y3, double& cx, double& cy,
             double& r2, double minArea) {
  // d is four times the signed area of the triangle, and minArea is compared with that value. (1,
  // 0), (0, 1), (-1, 0) has area 1 and d = 4.
  double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
  if (std::fabs(d) <= minArea) return false;
  double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
  cx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
  cy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
  r2 = SquaredDistance2D(cx, cy, x1, y1);
  return true;
}
}  // namespace

void CircleBy3Points(double x1, double y1, double x2, double y2, double x3, double y3, double& cx, double& cy,
                     double& r) {
  double ccx, ccy, r2;
  // The limit 0 refuses only an exactly flat triple, so very small or very flat triangles still
  // give a circle. Failure is reported as r = 0, with the centre left as it was.
  if (!Circle3(x1, y1, x2, y2, x3, y3, ccx, ccy, r2, 0.0)) {
    r = 0;
    return;
  }
  cx = ccx;
  cy = ccy;
  r = std::sqrt(r2);
}

void CircleBy3PointsSq(double x1, double y1, double x2, double y2, double x3, double y3, double& cx,
                       double& cy, double& r2) {
  double ccx, ccy, q;
  // Unlike CircleBy3Points, this also refuses triangles whose d is within about g_Tolerance.
  if (!Circle3(x1, y1, x2, y2, x3, y3, ccx, ccy, q, g_Tolerance - 1e-300)) {
    r2 = 0;
    return;
  }
  cx = ccx;
  cy = ccy;
  r2 = q;
}

bool Collinear3Points(double x1, double y1, double x2, double y2, double x3, double y3) {
  // Tests twice the triangle's area, not a distance, so points far apart must lie closer to one
  // line to pass.
  return std::fabs(x1 * y2 + x2 * y3 + x3 * y1 - y1 * x2 - y2 * x3 - y3 * x1) < g_Tolerance;
}

namespace {
void AddXY(CCountedArray<CountedPoint>& a, double x, double y) {
  CountedPoint p;
  p.x = x;
  p.y = y;
  a.AddPoint(p);
}
}  // namespace

int IntersectLinesToArray(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                          double y4, CCountedArray<CountedPoint>& points) {
  double x = 0, y = 0;
  // The -1 for coinciding lines is passed on as the result, with nothing appended.
  int r = IntersectLines(x1, y1, x2, y2, x3, y3, x4, y4, x, y);
  if (r == 1) AddXY(points, x, y);
  return r;
}

int IntersectLineCircleToArray(double x1, double y1, double x2, double y2, double cx, double cy, double r,
                               CCountedArray<CountedPoint>& points) {
  double a = 0, b = 0, c = 0, d = 0;
  int n = IntersectLineCircle(x1, y1, x2, y2, cx, cy, r, a, b, c, d, -1.0);
  if (n >= 1) AddXY(points, a, b);
  if (n == 2) AddXY(points, c, d);
  return n;
}

int IntersectCirclesToArray(double x1, double y1, double r1, double x2, double y2, double r2,
                            CCountedArray<CountedPoint>& points) {
  double a = 0, b = 0, c = 0, d = 0;
  int n = IntersectCircles(x1, y1, r1, x2, y2, r2, a, b, c, d, -1.0);
  if (n >= 1) AddXY(points, a, b);
  if (n == 2) AddXY(points, c, d);
  return n;
}

void ScaleVector3f(float out[3], const float v[3], float divisor) {
  // Divides once and multiplies three times, so divisor must not be zero. out may be the same
  // array as v.
  float k = 1.0f / divisor;
  for (int i = 0; i < 3; ++i) out[i] = v[i] * k;
}

CContour* BuildSpiralContour(CMathFacade& facade, double cx, double cy, double z, double r0, double R,
                             double p, double d, bool clockwise) {
  if (!(R - r0 > g_Tolerance)) return nullptr;
  // A positive p keeps the radius growing in the loop below, and r0 is a divisor there. Nothing is
  // allocated before these checks, so returning null leaks nothing.
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(z) || !std::isfinite(R) ||
      !std::isfinite(p) || !std::isfinite(d) || !(p > 0) || !(r0 >= g_Tolerance) || !(d >= 0))
    return nullptr;
  const double m = clockwise ? 1.0 : -1.0;
  CContour* c = (new CContour)->Init();
  auto arc = [&](double sx, double sy, double ex, double ey, double ccx, double ccy, double rad) {
    CElement* e = (new CElement)->Init(sx, sy, z, ex, ey, z, 'A', 0);
    e->cx = ccx;
    e->cy = ccy;
    e->radius = rad;
    e->direction = static_cast<int>(m);
    c->elements.Append(e);
  };
  // The lead-in is a half circle from the centre out to (r0, 0), where the spiral proper begins.
  arc(0, 0, r0, 0, r0 / 2, 0, r0 / 2);
  // o is the full radius growth per 18 degree step and w, half of it, is the floor.
  double o = std::max(p / 2, r0 * p / (r0 + d + p / 2)) / 10, w = o / 2;
  double cs = std::cos(m * g_Pi / 10), sn = std::sin(m * g_Pi / 10);
  double px = r0, py = 0, r = r0;
  while (R > r) {
    // Below a radius of 4 * d the growth shrinks in proportion to r, but not under w. With d = 8
    // and o = 0.2 it is 0.15 at r = 24, and 0.1 from r = 16 inwards. With d = 0 the division is
    // not reached.
    double cc = 4 * d > r ? r * o / d / 4 : o;
    double g = std::max(cc, w);
    double mx = px, my = py;
    facade.RotatePoint2D(0, 0, mx, my, cs, sn);
    mx *= (r + g) / r;
    my *= (r + g) / r;
    double s = r + g, e = g;
    if (R < s) {
      s = R;
      e = 0;
    }
    double ex = mx, ey = my;
    facade.RotatePoint2D(0, 0, ex, ey, cs, sn);
    ex *= (s + e) / s;
    ey *= (s + e) / s;
    double ccx = 0, ccy = 0, rad = 0;
    // Each pass turns twice by 18 degrees and lays one arc through the start, middle and end
    // points, so ten arcs make a turn.
    CircleBy3Points(px, py, mx, my, ex, ey, ccx, ccy, rad);
    arc(px, py, ex, ey, ccx, ccy, rad);
    r = s + e;
    px = ex;
    py = ey;
  }
  // The closing circle is turned so that its first half starts in the direction in which the
  // spiral ended.
  double a = VectorAngle(0, 0, px, py), ca = std::cos(a), sa = std::sin(a);
  for (int k = 0; k < 2; ++k) {
    double sx = k == 0 ? R : -R;
    CElement* e = (new CElement)->Init(sx, 0, z, -sx, 0, z, 'A', 0);
    e->radius = R;
    e->direction = static_cast<int>(m);
    // turn counter-clockwise by a: RotatePoint2D turns clockwise for a positive sine
    e->Rotate(0, 0, ca, -sa);
    c->elements.Append(e);
  }
  // The contour was built about the origin, where the turns and scalings are simple; z is already
  // in the elements, hence the 0.
  c->Move(cx, cy, 0);
  return c;
}
