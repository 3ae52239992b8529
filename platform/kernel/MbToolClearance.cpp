// Tool-against-part clearance on a triangulation of the part in the NC
// system.
//
// The depth of a material point Q in a tool whose tip is at P, h = Qz - Pz
// above the tip and d = |Qxy - Pxy| from the axis, is
//   f = min(rho(h) - d, h - bottom(d), length - h)
// with rho the tool's radius at the height and bottom the height of its end
// at the distance: how far Q lies inside the side (horizontally), the end
// and the top (vertically). f is concave inside the tool. The tool
// positions of a piece of a move are taken as a segment seen from above
// times a range of tip heights [za, zb]: exact for horizontal and vertical
// lines, a superset for a piece of a slope or a chord of an arc (whose
// sagitta is subtracted from the distances). Over such a piece the largest
// depth of Q, D its distance from the segment seen from above and h1, h2 its
// least and largest height above the tip, is
//   F = min(rho(h2) - D, h2 - bottom(D), length - h1, peak(D))
// (peak: the largest depth at the distance over all heights); F is concave
// in Q and falls with D, so over a triangle the largest F at a height z is
// where the triangle's section at z comes nearest to the segment, and the
// largest over the heights is found by a golden-section search: the
// function is unimodal, since where no material is inside the side's and
// the top's terms alone are taken, which rise towards where material is.
// A piece is halved until its value and the exact depth of its position
// nearest the deepest point agree within a quarter of the deflection.
//
// The deepest point of the part inside the tool lies on the part's surface
// unless the point of largest depth (on the axis) is inside the material;
// that point's path meets the surface wherever it enters the material, so
// one inside test at the start of a move completes the answer.
#include "platform/kernel/MbToolClearance.h"

#include "platform/kernel/MbMeshFaces.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/os/WorkerPool.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <gp_Pnt2d.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Depths at or below this are numerical noise.
constexpr double kNoise = 1e-9;
// The golden-section search stops on a bracket of this height.
constexpr double kZTol = 1e-7;
// A triangle whose z range is below this is horizontal.
constexpr double kFlat = 1e-9;
// Pieces of a move evaluated against one triangle before its remaining ones
// are taken with their allowance as they are (a conservative answer). Per
// triangle: a move past a finely meshed surface has thousands of triangles
// near it, each needing a few pieces, and a budget for the whole move ran out
// on them and took the coarse pieces' allowance (millimetres on an arc) as
// depth.
constexpr size_t kPieceBudget = 20000;
// The sagitta of an arc's first pieces at most (mm), and their number at
// most.
constexpr double kRootSagitta = 0.01;
constexpr int kMaxRoots = 64;

struct V2 {
  double x, y;
};

inline double Orient(const V2& a, const V2& b, const V2& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Squared distance of p from segment ab and the parameter of the foot.
inline double PointSeg2(const V2& p, const V2& a, const V2& b, double* u = nullptr) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  if (len2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  if (u) *u = t;
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Segments ab and cd cross properly (touching is found by the distances).
inline bool SegmentsCross(const V2& a, const V2& b, const V2& c, const V2& d, double* u = nullptr) {
  const double d1 = Orient(c, d, a), d2 = Orient(c, d, b);
  if (!((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0))) return false;
  const double d3 = Orient(a, b, c), d4 = Orient(a, b, d);
  if (!((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return false;
  if (u) *u = d1 / (d1 - d2);
  return true;
}

// Closest points of segment s (s0 s1) and segment ab: the distance, the
// parameter on ab and the point on s.
struct Nearest {
  double dist = kInf;
  double u = 0;  // on the path segment
  V2 q{0, 0};    // on the part
};

inline double SegSegDist2(const V2& s0, const V2& s1, const V2& a, const V2& b) {
  if (SegmentsCross(s0, s1, a, b)) return 0;
  const double m = std::min(PointSeg2(s0, a, b), PointSeg2(s1, a, b));
  return std::min(m, std::min(PointSeg2(a, s0, s1), PointSeg2(b, s0, s1)));
}

inline double SegSegDist(const V2& s0, const V2& s1, const V2& a, const V2& b) {
  return std::sqrt(SegSegDist2(s0, s1, a, b));
}

Nearest SegSegNearest(const V2& s0, const V2& s1, const V2& a, const V2& b) {
  Nearest n;
  double c;
  if (SegmentsCross(a, b, s0, s1, &c)) {
    n.dist = 0;
    n.u = c;
    n.q = {a.x + c * (b.x - a.x), a.y + c * (b.y - a.y)};
    return n;
  }
  double u;
  double d = PointSeg2(s0, a, b, &u);
  n = {d, u, s0};
  d = PointSeg2(s1, a, b, &u);
  if (d < n.dist) n = {d, u, s1};
  d = PointSeg2(a, s0, s1, &u);
  if (d < n.dist) n = {d, 0.0, {s0.x + u * (s1.x - s0.x), s0.y + u * (s1.y - s0.y)}};
  d = PointSeg2(b, s0, s1, &u);
  if (d < n.dist) n = {d, 1.0, {s0.x + u * (s1.x - s0.x), s0.y + u * (s1.y - s0.y)}};
  n.dist = std::sqrt(n.dist);
  return n;
}

// A triangle of the part: vertices sorted by z, its box seen from above.
struct Tri {
  double p[3][3];
  double x0, y0, x1, y1;
  // How far the part's surface may lie from the triangle, across (seen
  // from above) and in z: its face's tolerances for a plane bounded by
  // lines; the mesh's deflection for any other face, but not in z for a
  // horizontal plane (its curved edges' chords lie in it) nor for a
  // cylinder upright in the NC system (its chords are horizontal or
  // vertical).
  double errXY = 0, errZ = 0;
  double ZMin() const { return p[0][2]; }
  double ZMax() const { return p[2][2]; }
  bool Horizontal() const { return p[2][2] - p[0][2] <= kFlat; }
  V2 Xy(int k) const { return {p[k][0], p[k][1]}; }

  // The section of the triangle by the plane at z (z within its range).
  void Section(double z, V2& s0, V2& s1) const {
    const double* a = p[0];
    const double* b = p[1];
    const double* c = p[2];
    const double t02 = std::clamp((z - a[2]) / (c[2] - a[2]), 0.0, 1.0);
    s0 = {a[0] + t02 * (c[0] - a[0]), a[1] + t02 * (c[1] - a[1])};
    if (z <= b[2]) {
      const double h = b[2] - a[2];
      const double t = h > 0 ? std::clamp((z - a[2]) / h, 0.0, 1.0) : 1.0;
      s1 = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
    } else {
      const double h = c[2] - b[2];
      const double t = h > 0 ? std::clamp((z - b[2]) / h, 0.0, 1.0) : 0.0;
      s1 = {b[0] + t * (c[0] - b[0]), b[1] + t * (c[1] - b[1])};
    }
  }
  // Seen from above: the point lies in the triangle (on its edges too).
  bool ContainsXy(const V2& q) const {
    const double o0 = Orient(Xy(0), Xy(1), q), o1 = Orient(Xy(1), Xy(2), q), o2 = Orient(Xy(2), Xy(0), q);
    return (o0 >= 0 && o1 >= 0 && o2 >= 0) || (o0 <= 0 && o1 <= 0 && o2 <= 0);
  }
};

// Segment ab meets the box [x0, x1] x [y0, y1] (its edges too).
bool SegMeetsBox(const V2& a, const V2& b, double x0, double y0, double x1, double y1) {
  double s0 = 0, s1 = 1;
  const auto clip = [&](double p, double d, double lo, double hi) {
    if (d == 0) return p >= lo && p <= hi;
    double u0 = (lo - p) / d, u1 = (hi - p) / d;
    if (u0 > u1) std::swap(u0, u1);
    s0 = std::max(s0, u0), s1 = std::min(s1, u1);
    return s0 <= s1;
  };
  return clip(a.x, b.x - a.x, x0, x1) && clip(a.y, b.y - a.y, y0, y1);
}

// The distance of segment ab from the triangle seen from above.
double SegTriDist(const Tri& t, const V2& a, const V2& b) {
  if (t.ContainsXy(a) || t.ContainsXy(b)) return 0;
  // the root of the least square is the least root
  double m = kInf;
  for (int k = 0; k < 3; ++k) m = std::min(m, SegSegDist2(t.Xy(k), t.Xy((k + 1) % 3), a, b));
  return std::sqrt(m);
}

Nearest SegTriNearest(const Tri& t, const V2& a, const V2& b) {
  Nearest n;
  if (t.ContainsXy(a)) return {0, 0, a};
  if (t.ContainsXy(b)) return {0, 1, b};
  for (int k = 0; k < 3; ++k) {
    const Nearest e = SegSegNearest(t.Xy(k), t.Xy((k + 1) % 3), a, b);
    if (e.dist < n.dist) n = e;
  }
  return n;
}

// The z of the triangle's plane over the point (a triangle that is not
// vertical).
double PlaneZ(const Tri& t, double x, double y) {
  const double* a = t.p[0];
  const double* b = t.p[1];
  const double* c = t.p[2];
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  return a[2] - (nx * (x - a[0]) + ny * (y - a[1])) / nz;
}

// The sign of the orientation of p against edge ab with p moved by an
// infinitely small (e, e^2): every triangle sharing the edge sees the same
// answer, so a vertical ray through an edge or a vertex is counted once.
int PerturbedSide(V2 a, V2 b, const V2& p) {
  int sign = 1;
  if (b.x < a.x || (b.x == a.x && b.y < a.y)) {
    std::swap(a, b);
    sign = -1;
  }
  const double o = Orient(a, b, p);
  if (o > 0) return sign;
  if (o < 0) return -sign;
  const double dx = -(b.y - a.y);
  if (dx != 0) return dx > 0 ? sign : -sign;
  const double dy = b.x - a.x;
  return dy > 0 ? sign : (dy < 0 ? -sign : 0);
}

// The largest value of a unimodal function on [a, b] by golden sections
// down to a bracket of the tolerance, and where it is (among the points
// tried).
template <class F>
double GoldenMax(double a, double b, double tolerance, const F& f, double& where) {
  constexpr double g = 0.6180339887498949;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = f(c), fd = f(d);
  double best = fc >= fd ? fc : fd;
  where = fc >= fd ? c : d;
  for (int i = 0; i < 100 && b - a > tolerance; ++i) {
    double z, v;
    if (fc >= fd) {
      b = d, d = c, fd = fc;
      z = c = b - g * (b - a);
      v = fc = f(c);
    } else {
      a = c, c = d, fc = fd;
      z = d = a + g * (b - a);
      v = fd = f(d);
    }
    if (v > best) best = v, where = z;
  }
  return best;
}

// The tool's profile.
struct Profile {
  double R, r, L, flat;
  explicit Profile(const MbToolShape& t) : R(t.radius), r(t.cornerRadius), L(t.length), flat(t.radius - t.cornerRadius) {}
  double Rho(double h) const {
    if (r <= 0 || h >= r) return R;
    if (h <= 0) return flat;
    return flat + std::sqrt(h * (2 * r - h));
  }
  double Bottom(double d) const {
    if (d <= flat) return 0;
    const double u = d - flat;
    return r - std::sqrt(std::max(0.0, r * r - u * u));
  }
  // The height where the side's depth rho(h) - d meets the top's L - h.
  double SideMeetsTop(double d) const {
    const double c = L + d - flat;
    if (c <= 0) return 0;
    if (r <= 0 || c >= 2 * r) return L + d - R;
    return 0.5 * (r + c - std::sqrt(std::max(0.0, r * r + 2 * r * c - c * c)));
  }
  // The largest depth of a point at the distance d from the axis over all
  // heights.
  double Peak(double d) const { return std::min(L - SideMeetsTop(d), 0.5 * (L - Bottom(d))); }
  // The largest depth over the tool positions of a piece of a point at the
  // distance d from the piece, h1 and h2 the least and the largest height of
  // the point above the tip (within the tool); where no material is inside,
  // the side's or the top's term alone.
  double Depth(double h1, double h2, double d) const {
    const double e = std::min(Rho(h2) - d, L - h1);
    if (e <= 0) return e;
    return std::min({e, h2 - Bottom(d), Peak(d)});
  }
  // The largest depth of all (on the axis) and its height above the tip.
  double Deepest() const { return Peak(0); }
  double DeepestHeight() const { return 0.5 * L <= L - SideMeetsTop(0) ? 0.5 * L : SideMeetsTop(0); }
};

// Tool positions of a piece of a move: a segment seen from above times the
// range of tip heights; the allowance is subtracted from the distances;
// t0, t1 the move's parameters at the piece's ends.
struct Piece {
  V2 a, b;
  double za, zb;
  double allow;
  double t0, t1;
};

// Rounding of the distances seen from above stays far below this (mm).
constexpr double kReachMargin = 1e-9;

// A cheap test before a piece's bound: false when no point of the triangle
// can come into the tool at any position of the piece, by the heights alone
// or because seen from above the triangle lies farther from the piece's
// segment than the tool's radius at the highest point it can reach (its box
// apart from the segment's along x or y, or its corners all on one side of
// the segment's line); then the bound is at most 0.
bool MayReach(const Tri& t, const Piece& pc, const Profile& tool) {
  const double zhi = std::min(t.ZMax(), pc.zb + tool.L);
  const double zlo = std::max(t.ZMin(), pc.za);
  if (zlo > zhi) return false;
  const double h1 = std::max(zlo - pc.zb, 0.0), h2 = std::min(zhi - pc.za, tool.L);
  if (!(tool.L - h1 > 0) || !(h2 > 0)) return false;
  const double reach = tool.Rho(h2) + pc.allow + kReachMargin;
  const double gx = std::max(t.x0 - std::max(pc.a.x, pc.b.x), std::min(pc.a.x, pc.b.x) - t.x1);
  const double gy = std::max(t.y0 - std::max(pc.a.y, pc.b.y), std::min(pc.a.y, pc.b.y) - t.y1);
  if (std::max(gx, gy) > reach) return false;
  const double dx = pc.b.x - pc.a.x, dy = pc.b.y - pc.a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return true;
  // the corners' distances from the line times the segment's length
  double lo = kInf, hi = -kInf;
  for (int k = 0; k < 3; ++k) {
    const double side = dx * (t.p[k][1] - pc.a.y) - dy * (t.p[k][0] - pc.a.x);
    lo = std::min(lo, side), hi = std::max(hi, side);
  }
  const double far2 = reach * reach * len2;
  return !((lo > 0 && lo * lo > far2) || (hi < 0 && hi * hi > far2));
}

// A move as a function of its parameter.
struct MovePath {
  bool arc = false;
  double p0[3] = {0, 0, 0}, p1[3] = {0, 0, 0};
  double cx = 0, cy = 0, r0 = 0, r1 = 0, th0 = 0, dth = 0;

  void At(double t, double& x, double& y, double& z, double* radius = nullptr) const {
    z = p0[2] + t * (p1[2] - p0[2]);
    if (!arc) {
      x = p0[0] + t * (p1[0] - p0[0]);
      y = p0[1] + t * (p1[1] - p0[1]);
      return;
    }
    const double th = th0 + t * dth, r = r0 + t * (r1 - r0);
    x = cx + r * std::cos(th);
    y = cy + r * std::sin(th);
    if (radius) *radius = r;
  }
  Piece Make(double t0, double t1) const {
    Piece pc;
    double za, zb, ra = 0, rb = 0;
    At(t0, pc.a.x, pc.a.y, za, &ra);
    At(t1, pc.b.x, pc.b.y, zb, &rb);
    if (t0 == 0) pc.a = {p0[0], p0[1]};
    if (t1 == 1) pc.b = {p1[0], p1[1]};
    pc.za = std::min(za, zb);
    pc.zb = std::max(za, zb);
    pc.t0 = t0;
    pc.t1 = t1;
    pc.allow = 0;
    if (arc) {
      const double span = std::min(std::fabs(dth) * (t1 - t0), kPi);
      pc.allow = std::max(ra, rb) * (1 - std::cos(0.5 * span)) + std::fabs(rb - ra);
      pc.allow *= 1 + 1e-9;
      pc.allow += 1e-12;
    }
    return pc;
  }
  std::vector<Piece> Roots() const {
    std::vector<Piece> out;
    int n = 1;
    if (arc) {
      // a quarter turn at most, and short enough that the chord stays near
      // the arc: a piece is judged by its chord with the sagitta as its
      // allowance, and a wide allowance brings every triangle near the arc
      // into the search (a tool running round a boss a hair off it)
      const double r = std::max(r0, r1), turn = std::fabs(dth);
      double span = 0.5 * kPi;
      if (r > kRootSagitta) span = std::min(span, 2 * std::acos(1 - kRootSagitta / r));
      n = std::max(1, std::min(kMaxRoots, static_cast<int>(std::ceil(turn / span - 1e-9))));
    }
    for (int i = 0; i < n; ++i) out.push_back(Make(double(i) / n, i + 1 == n ? 1.0 : double(i + 1) / n));
    return out;
  }
};

bool Finite(std::initializer_list<double> v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// The sweep of the arc from the start angle: signed, clockwise negative;
// a full turn where the ends coincide and one is asked for, else 0.
double ArcSweep(double x0, double y0, double x1, double y1, double cx, double cy, bool clockwise, bool fullTurn) {
  const double a0 = std::atan2(y0 - cy, x0 - cx), a1 = std::atan2(y1 - cy, x1 - cx);
  if (std::hypot(x1 - x0, y1 - y0) <= 1e-9) return fullTurn ? (clockwise ? -2 * kPi : 2 * kPi) : 0;
  double d = clockwise ? a0 - a1 : a1 - a0;
  while (d <= 0) d += 2 * kPi;
  while (d > 2 * kPi) d -= 2 * kPi;
  return clockwise ? -d : d;
}

bool MakePath(const MbToolMove& m, MovePath& path) {
  if (!Finite({m.x0, m.y0, m.z0, m.x1, m.y1, m.z1})) return false;
  path.p0[0] = m.x0, path.p0[1] = m.y0, path.p0[2] = m.z0;
  path.p1[0] = m.x1, path.p1[1] = m.y1, path.p1[2] = m.z1;
  if (m.kind != MbToolMoveKind::Arc) return true;
  if (!Finite({m.cx, m.cy})) return false;
  path.r0 = std::hypot(m.x0 - m.cx, m.y0 - m.cy);
  path.r1 = std::hypot(m.x1 - m.cx, m.y1 - m.cy);
  if (!(path.r0 > 1e-9) || !(path.r1 > 1e-9)) return false;
  path.dth = ArcSweep(m.x0, m.y0, m.x1, m.y1, m.cx, m.cy, m.clockwise, m.fullTurn);
  if (path.dth == 0) return true;  // the ends coincide: the line between them (a plunge at most)
  path.arc = true;
  path.cx = m.cx;
  path.cy = m.cy;
  path.th0 = std::atan2(m.y0 - m.cy, m.x0 - m.cx);
  return true;
}

MbClearanceHit Unknown() {
  MbClearanceHit h;
  h.hit = true;
  h.depth = kInf;
  h.known = false;
  return h;
}

// A convex polygon seen from above (a point or a segment at the least).
struct Poly2 {
  V2 v[8];
  int n = 0;
};

// The part of the triangle between the heights lo and hi, seen from above.
Poly2 ClipToSlab(const Tri& t, double lo, double hi) {
  Poly2 out;
  if (t.ZMax() < lo || t.ZMin() > hi || lo > hi) return out;
  double a[8][3], b[8][3];
  int n = 3;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) a[k][c] = t.p[k][c];
  const auto clip = [&](double level, int side) {  // keeps side * (z - level) >= 0
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const double* p = a[k];
      const double* q = a[(k + 1) % n];
      const double fp = side * (p[2] - level), fq = side * (q[2] - level);
      if (fp >= 0) {
        for (int c = 0; c < 3; ++c) b[m][c] = p[c];
        ++m;
      }
      if ((fp > 0 && fq < 0) || (fp < 0 && fq > 0)) {
        const double u = fp / (fp - fq);
        for (int c = 0; c < 3; ++c) b[m][c] = p[c] + u * (q[c] - p[c]);
        b[m][2] = level;
        ++m;
      }
    }
    n = m;
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) a[k][c] = b[k][c];
  };
  if (t.ZMin() < lo) clip(lo, 1);
  if (n > 0 && t.ZMax() > hi) clip(hi, -1);
  for (int k = 0; k < n; ++k) out.v[k] = {a[k][0], a[k][1]};
  out.n = n;
  return out;
}

// The point lies in the polygon (on its edges too); a polygon without area
// holds no point (its edges answer for it).
bool InConvex(const V2& p, const Poly2& poly) {
  if (poly.n < 3) return false;
  double area = 0;
  for (int k = 0; k < poly.n; ++k) {
    const V2& a = poly.v[k];
    const V2& b = poly.v[(k + 1) % poly.n];
    area += a.x * b.y - a.y * b.x;
  }
  if (!(std::fabs(area) > 1e-18)) return false;
  for (int k = 0; k < poly.n; ++k) {
    const double o = Orient(poly.v[k], poly.v[(k + 1) % poly.n], p);
    if ((area > 0 && o < 0) || (area < 0 && o > 0)) return false;
  }
  return true;
}

// The edges of a polygon, a point's and a segment's included.
template <class F>
void ForEachEdge(const Poly2& poly, const F& f) {
  if (poly.n == 1) f(poly.v[0], poly.v[0]);
  else if (poly.n == 2) f(poly.v[0], poly.v[1]);
  else
    for (int k = 0; k < poly.n; ++k) f(poly.v[k], poly.v[(k + 1) % poly.n]);
}

double PointPolyDist(const V2& p, const Poly2& poly) {
  if (InConvex(p, poly)) return 0;
  double m = kInf;
  ForEachEdge(poly, [&](const V2& a, const V2& b) { m = std::min(m, PointSeg2(p, a, b)); });
  return std::sqrt(m);
}

double PolyPolyDist(const Poly2& a, const Poly2& b) {
  for (int k = 0; k < a.n; ++k)
    if (InConvex(a.v[k], b)) return 0;
  for (int k = 0; k < b.n; ++k)
    if (InConvex(b.v[k], a)) return 0;
  double m = kInf;
  ForEachEdge(a, [&](const V2& p, const V2& q) {
    ForEachEdge(b, [&](const V2& r, const V2& s) { m = std::min(m, SegSegDist(p, q, r, s)); });
  });
  return m;
}

// The section of a vertical prism seen from above: a disc, or the rectangle
// of half width w about the spine from a to b.
struct PrismSection {
  bool disc = false;
  V2 a{0, 0}, b{0, 0};
  double w = 0;  // the disc's radius, the rectangle's half width
  // The section shrunk by e (nothing left: false).
  bool Shrunk(double e, PrismSection& out) const {
    out = *this;
    out.w = w - e;
    if (!(out.w > 0)) return false;
    if (disc) return true;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 2 * e)) return false;
    const double ux = (b.x - a.x) / len * e, uy = (b.y - a.y) / len * e;
    out.a = {a.x + ux, a.y + uy};
    out.b = {b.x - ux, b.y - uy};
    return true;
  }
  Poly2 Rectangle() const {
    Poly2 r;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double nx = -(b.y - a.y) / len * w, ny = (b.x - a.x) / len * w;
    r.v[0] = {a.x + nx, a.y + ny};
    r.v[1] = {b.x + nx, b.y + ny};
    r.v[2] = {b.x - nx, b.y - ny};
    r.v[3] = {a.x - nx, a.y - ny};
    r.n = 4;
    return r;
  }
  double Distance(const Poly2& poly) const {
    if (disc) return std::max(0.0, PointPolyDist(a, poly) - w);
    return PolyPolyDist(poly, Rectangle());
  }
};

// Deeper than this inside a body, a point of the part's surface has the
// part's material inside the body by more than any rounding.
constexpr double kDeepInside = 0.01;

constexpr double kUnknownBound = std::numeric_limits<double>::quiet_NaN();
// Above the rounding by which an exact depth may pass its bound (mm).
constexpr double kBoundMargin = 1e-9;

// A penetration query's working lists, kept by each thread between queries.
struct Scratch {
  struct Entry {
    double bound;
    uint32_t tri;
    size_t from, to;
  };
  // a piece to evaluate with its bound when known (else kUnknownBound)
  struct Item {
    Piece piece;
    double bound;
  };
  std::vector<std::pair<uint32_t, uint32_t>> near;
  std::vector<uint32_t> cand;
  std::vector<Entry> order;
  std::vector<double> pairBound;  // of each pair of `near`
  std::vector<Item> stack;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// A kept thread leaving a run gives its scratch back, as a thread made for
// the run did when it ended.
const zavek::os::WorkerPool::Leaving s_dropScratch([] { ThreadScratch() = Scratch(); });

}  // namespace

struct MbToolClearance::Data {
  bool ok = false;
  bool closed = false;
  double deflection = 0;
  double allowStep = 0;  // accepted allowance of a piece (arcs and slopes)
  std::vector<Tri> tris;
  MbCube box;
  // The grid seen from above: cells of the size from (gx, gy), row by row;
  // the triangles of cell c are ids[start[c]] .. ids[start[c + 1]], the
  // highest top first. Beside each id its triangle's top rounded up and its
  // bottom rounded down (floats): a cell's scan stops at the first top below
  // the query and passes a triangle above it without reading the triangle.
  double gx = 0, gy = 0, cell = 1;
  int nx = 0, ny = 0;
  std::vector<uint32_t> start;
  std::vector<uint32_t> ids;
  std::vector<float> idTop, idBottom;

  void Build(std::vector<Tri>&& all);
  int Col(double x) const { return std::clamp(static_cast<int>(std::floor((x - gx) / cell)), 0, nx - 1); }
  int Row(double y) const { return std::clamp(static_cast<int>(std::floor((y - gy) / cell)), 0, ny - 1); }
  // Triangles whose cells come within `reach` of the piece's segment and
  // whose z range meets [zlo, zhi], appended cell by cell: a triangle comes
  // once for each cell it lies in (callers sort and drop repeats).
  void Gather(const Piece& pc, double reach, double zlo, double zhi, std::vector<uint32_t>& out) const;
  // The pairs (triangle, index of a piece) of the triangles each piece
  // gathers within the reach grown by its allowance, by triangle, then by
  // piece.
  std::vector<std::pair<uint32_t, uint32_t>> NearRoots(const std::vector<Piece>& roots, double reach, double zlo,
                                                        double zhi) const;
  bool Inside(double x, double y, double z) const;
  // The largest error of the triangles (Tri::errXY, errZ).
  double maxErr = 0;
  MbBodyVerdict PrismVerdict(const PrismSection& s, double zlo, double zhi) const;
  // The largest depth over the piece's tool positions of the triangle (an
  // upper bound for a piece not yet fine), and the height where it is.
  // `bound`: the piece's Bound() when known, NaN otherwise.
  double Evaluate(const Tri& t, const Piece& pc, const Profile& tool, double& zBest,
                  double bound = kUnknownBound) const;
  double Bound(const Tri& t, const Piece& pc, const Profile& tool) const;
  MbClearanceHit Penetration(const MbToolMove& m, const MbToolShape& shape, double exactAbove) const;
  double TopUnder(const MbToolMove2D& path, double radius) const;
};

void MbToolClearance::Data::Build(std::vector<Tri>&& all) {
  tris = std::move(all);
  if (tris.empty()) return;
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  double area = 0;
  for (const Tri& t : tris) {
    x0 = std::min(x0, t.x0), y0 = std::min(y0, t.y0), x1 = std::max(x1, t.x1), y1 = std::max(y1, t.y1);
    area += (t.x1 - t.x0 + 1e-3) * (t.y1 - t.y0 + 1e-3);
  }
  // Cells about the size of the mean triangle's box, at most four per
  // triangle and a few million in all.
  const double w = std::max(x1 - x0, 1e-6), h = std::max(y1 - y0, 1e-6);
  cell = std::max(std::sqrt(area / double(tris.size())), 1e-3);
  const double most = std::min(4.0 * double(tris.size()) + 16.0, 4e6);
  while ((w / cell + 1) * (h / cell + 1) > most) cell *= 1.25;
  gx = x0 - 0.5 * cell;
  gy = y0 - 0.5 * cell;
  nx = static_cast<int>(std::floor(w / cell)) + 2;
  ny = static_cast<int>(std::floor(h / cell)) + 2;
  std::vector<uint32_t> count(size_t(nx) * size_t(ny) + 1, 0);
  // Each triangle goes to the cells of each row its band meets, from its
  // least to its largest x within the band (slightly widened).
  const auto visit = [&](const Tri& t, auto&& put) {
    const double eps = 1e-9 * (1 + std::fabs(t.x0) + std::fabs(t.y0)) + 1e-12;
    const int j0 = Row(t.y0 - eps), j1 = Row(t.y1 + eps);
    for (int j = j0; j <= j1; ++j) {
      const double b0 = gy + j * cell - eps, b1 = gy + (j + 1) * cell + eps;
      double lo = kInf, hi = -kInf;
      for (int k = 0; k < 3; ++k) {
        const V2 a = t.Xy(k), b = t.Xy((k + 1) % 3);
        if (a.y >= b0 && a.y <= b1) lo = std::min(lo, a.x), hi = std::max(hi, a.x);
        for (double yb : {b0, b1})
          if ((a.y - yb) * (b.y - yb) < 0) {
            const double x = a.x + (yb - a.y) / (b.y - a.y) * (b.x - a.x);
            lo = std::min(lo, x), hi = std::max(hi, x);
          }
      }
      if (lo > hi) continue;
      const int i0 = Col(lo - eps), i1 = Col(hi + eps);
      for (int i = i0; i <= i1; ++i) put(size_t(j) * size_t(nx) + size_t(i));
    }
  };
  // each triangle's cells, found once
  std::vector<uint32_t> cellsOf, firstCell(tris.size() + 1);
  cellsOf.reserve(4 * tris.size());
  for (size_t k = 0; k < tris.size(); ++k) {
    firstCell[k] = uint32_t(cellsOf.size());
    visit(tris[k], [&](size_t c) {
      cellsOf.push_back(uint32_t(c));
      ++count[c];
    });
  }
  firstCell[tris.size()] = uint32_t(cellsOf.size());
  start.assign(count.size(), 0);
  for (size_t c = 0; c + 1 < count.size(); ++c) start[c + 1] = start[c] + count[c];
  ids.assign(start.back(), 0);
  // the triangles put in the order of their tops (the highest first, then
  // by index), so each cell's list comes in that order
  std::vector<std::pair<double, uint32_t>> byTop(tris.size());
  for (size_t k = 0; k < tris.size(); ++k) byTop[k] = {-tris[k].ZMax(), uint32_t(k)};
  std::sort(byTop.begin(), byTop.end());
  std::vector<uint32_t>& fill = count;
  std::copy(start.begin(), start.end() - 1, fill.begin());
  for (const auto& [negTop, k] : byTop)
    for (uint32_t e = firstCell[k]; e < firstCell[k + 1]; ++e) ids[fill[cellsOf[e]]++] = k;
  idTop.resize(ids.size());
  idBottom.resize(ids.size());
  for (size_t k = 0; k < ids.size(); ++k) {
    const Tri& t = tris[ids[k]];
    float top = static_cast<float>(t.ZMax()), bottom = static_cast<float>(t.ZMin());
    if (double(top) < t.ZMax()) top = std::nextafter(top, std::numeric_limits<float>::infinity());
    if (double(bottom) > t.ZMin()) bottom = std::nextafter(bottom, -std::numeric_limits<float>::infinity());
    idTop[k] = top;
    idBottom[k] = bottom;
  }
}

std::vector<std::pair<uint32_t, uint32_t>> MbToolClearance::Data::NearRoots(const std::vector<Piece>& roots,
                                                                           double reach, double zlo,
                                                                           double zhi) const {
  std::vector<std::pair<uint32_t, uint32_t>> near;
  std::vector<uint32_t> cand;
  for (size_t i = 0; i < roots.size(); ++i) {
    cand.clear();
    Gather(roots[i], reach + roots[i].allow, zlo, zhi, cand);
    for (uint32_t k : cand) near.push_back({k, uint32_t(i)});
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  return near;
}

void MbToolClearance::Data::Gather(const Piece& pc, double reach, double zlo, double zhi,
                                   std::vector<uint32_t>& out) const {
  const double r = reach + cell * 1e-6;
  const double ylo = std::min(pc.a.y, pc.b.y) - r, yhi = std::max(pc.a.y, pc.b.y) + r;
  if (yhi < gy || ylo > gy + ny * cell) return;
  const int j0 = Row(ylo), j1 = Row(yhi);
  for (int j = j0; j <= j1; ++j) {
    // The part of the segment within the band widened by the reach.
    const double b0 = gy + j * cell - r, b1 = gy + (j + 1) * cell + r;
    double s0 = 0, s1 = 1;
    const double dy = pc.b.y - pc.a.y;
    if (dy == 0) {
      if (pc.a.y < b0 || pc.a.y > b1) continue;
    } else {
      double u0 = (b0 - pc.a.y) / dy, u1 = (b1 - pc.a.y) / dy;
      if (u0 > u1) std::swap(u0, u1);
      s0 = std::max(s0, u0), s1 = std::min(s1, u1);
      if (s0 > s1) continue;
    }
    const double xa = pc.a.x + s0 * (pc.b.x - pc.a.x), xb = pc.a.x + s1 * (pc.b.x - pc.a.x);
    const double xlo = std::min(xa, xb) - r, xhi = std::max(xa, xb) + r;
    if (xhi < gx || xlo > gx + nx * cell) continue;
    const int i0 = Col(xlo), i1 = Col(xhi);
    for (int i = i0; i <= i1; ++i) {
      const size_t c = size_t(j) * size_t(nx) + size_t(i);
      for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
        if (double(idTop[k]) < zlo) break;  // this top and all after it lie below
        if (double(idBottom[k]) > zhi) continue;
        const Tri& t = tris[ids[k]];
        if (t.ZMax() >= zlo && t.ZMin() <= zhi) out.push_back(ids[k]);
      }
    }
  }
}

bool MbToolClearance::Data::Inside(double x, double y, double z) const {
  if (!ok || !closed || nx == 0) return false;
  if (x < gx || y < gy || x > gx + nx * cell || y > gy + ny * cell) return false;
  const V2 p{x, y};
  const size_t c = size_t(Row(y)) * size_t(nx) + size_t(Col(x));
  int crossings = 0;
  for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
    if (double(idTop[k]) <= z) break;  // no top after it reaches above z
    const Tri& t = tris[ids[k]];
    if (t.ZMax() <= z) continue;
    const V2 a = t.Xy(0), b = t.Xy(1), q = t.Xy(2);
    if (Orient(a, b, q) == 0) continue;  // vertical: the ray passes along it
    const int s0 = PerturbedSide(a, b, p), s1 = PerturbedSide(b, q, p), s2 = PerturbedSide(q, a, p);
    if (s0 == 0 || s0 != s1 || s1 != s2) continue;
    if (PlaneZ(t, x, y) > z) ++crossings;
  }
  return crossings % 2 == 1;
}

// Each triangle that comes within its error of the prism could hold the
// part's surface inside it: when it reaches deeper into the prism than its
// error (and a margin), the part's material is inside; when none comes
// near, the prism lies wholly in the material or wholly outside it, and the
// parity of the triangles over its middle tells which; otherwise the mesh
// cannot tell.
MbBodyVerdict MbToolClearance::Data::PrismVerdict(const PrismSection& s, double zlo, double zhi) const {
  if (!ok || !(zhi > zlo) || !(s.w > 0) || !Finite({s.a.x, s.a.y, s.b.x, s.b.y, s.w, zlo, zhi}))
    return MbBodyVerdict::Unknown;
  Piece pc;
  pc.a = s.a;
  pc.b = s.disc ? s.a : s.b;
  pc.za = zlo, pc.zb = zhi, pc.allow = 0, pc.t0 = 0, pc.t1 = 1;
  std::vector<uint32_t> near;
  Gather(pc, s.w + maxErr, zlo - maxErr, zhi + maxErr, near);
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  bool unsure = false;
  for (uint32_t id : near) {
    const Tri& t = tris[id];
    const Poly2 p = ClipToSlab(t, zlo - t.errZ, zhi + t.errZ);
    if (p.n == 0 || s.Distance(p) > t.errXY) continue;
    PrismSection inner;
    const double ez = kDeepInside + t.errZ;
    if (s.Shrunk(kDeepInside + t.errXY, inner)) {
      const Poly2 q = ClipToSlab(t, zlo + ez, zhi - ez);
      if (q.n > 0 && inner.Distance(q) <= 0) return MbBodyVerdict::Meets;
    }
    unsure = true;
  }
  if (unsure || !closed) return MbBodyVerdict::Unknown;
  const V2 mid{0.5 * (pc.a.x + pc.b.x), 0.5 * (pc.a.y + pc.b.y)};
  return Inside(mid.x, mid.y, 0.5 * (zlo + zhi)) ? MbBodyVerdict::Meets : MbBodyVerdict::Clear;
}

double MbToolClearance::Data::Bound(const Tri& t, const Piece& pc, const Profile& tool) const {
  const double zhi = std::min(t.ZMax(), pc.zb + tool.L);
  const double zlo = std::max(t.ZMin(), pc.za);
  if (zlo > zhi) return -kInf;
  const double d = std::max(0.0, SegTriDist(t, pc.a, pc.b) - pc.allow);
  return tool.Depth(std::max(zlo - pc.zb, 0.0), std::min(zhi - pc.za, tool.L), d);
}

double MbToolClearance::Data::Evaluate(const Tri& t, const Piece& pc, const Profile& tool, double& zBest,
                                      double bound) const {
  const double zlo = std::max(t.ZMin(), pc.za), zhi = std::min(t.ZMax(), pc.zb + tool.L);
  zBest = zhi;
  if (zlo > zhi) return -kInf;
  if (t.Horizontal()) return std::isnan(bound) ? Bound(t, pc, tool) : bound;
  const auto at = [&](double z) {
    V2 s0, s1;
    t.Section(z, s0, s1);
    const double d = std::max(0.0, SegSegDist(s0, s1, pc.a, pc.b) - pc.allow);
    return tool.Depth(std::max(z - pc.zb, 0.0), std::min(z - pc.za, tool.L), d);
  };
  double best = at(zhi);
  const auto keep = [&](double z, double v) {
    if (v > best) best = v, zBest = z;
  };
  keep(zlo, at(zlo));
  if (zhi - zlo <= kZTol) return best;
  double z;
  const double v = GoldenMax(zlo, zhi, kZTol, at, z);
  keep(z, v);
  return best;
}

// The nearest points of the triangle's section at z and the piece's segment.
static Nearest Where(const Tri& t, const Piece& pc, double z) {
  if (t.Horizontal()) return SegTriNearest(t, pc.a, pc.b);
  V2 s0, s1;
  t.Section(z, s0, s1);
  return SegSegNearest(s0, s1, pc.a, pc.b);
}

MbClearanceHit MbToolClearance::Data::Penetration(const MbToolMove& m, const MbToolShape& shape,
                                                   double exactAbove) const {
  if (!ok) return Unknown();
  if (!Finite({shape.radius, shape.cornerRadius, shape.length}) || !(shape.radius > 0) ||
      !(shape.cornerRadius >= 0) || shape.cornerRadius > shape.radius || !(shape.length > 0))
    return Unknown();
  MovePath path;
  if (!MakePath(m, path)) return Unknown();
  const Profile tool(shape);
  MbClearanceHit hit;
  // The tool's top centre inside the material: the deepest there is.
  if (Inside(m.x0, m.y0, m.z0 + tool.DeepestHeight())) {
    hit.hit = true;
    hit.depth = tool.Deepest();
    hit.x = m.x0, hit.y = m.y0, hit.z = m.z0 + tool.DeepestHeight();
    return hit;
  }
  const std::vector<Piece> roots = path.Roots();
  const double zlo = std::min(m.z0, m.z1), zhi = std::max(m.z0, m.z1) + tool.L;
  // Each triangle with the first pieces that may reach it (no other piece
  // comes near enough to matter), by triangle, then by piece, each pair once.
  Scratch& scratch = ThreadScratch();
  std::vector<std::pair<uint32_t, uint32_t>>& near = scratch.near;
  std::vector<uint32_t>& cand = scratch.cand;
  near.clear();
  for (size_t i = 0; i < roots.size(); ++i) {
    cand.clear();
    Gather(roots[i], tool.R + roots[i].allow, zlo, zhi, cand);
    for (uint32_t k : cand)
      if (MayReach(tris[k], roots[i], tool)) near.push_back({k, uint32_t(i)});
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  // The triangles by their bound, the highest first, with the range of
  // their pieces in `near`.
  // Triangles and pieces whose bound does not pass this come no deeper
  // than the caller asks to know exactly.
  const double floor = exactAbove > 0 ? exactAbove : 0.0;
  std::vector<Scratch::Entry>& order = scratch.order;
  std::vector<double>& pairBound = scratch.pairBound;
  order.clear();
  pairBound.resize(near.size());
  for (size_t i = 0; i < near.size();) {
    size_t j = i;
    double b = -kInf;
    for (; j < near.size() && near[j].first == near[i].first; ++j) {
      pairBound[j] = Bound(tris[near[i].first], roots[near[j].second], tool);
      b = std::max(b, pairBound[j]);
    }
    if (b > floor) order.push_back({b, near[i].first, i, j});
    i = j;
  }
  std::sort(order.begin(), order.end(), [](const Scratch::Entry& p, const Scratch::Entry& q) {
    return p.bound > q.bound || (p.bound == q.bound && p.tri < q.tri);
  });
  // Each piece's value is an upper bound of the depth over its positions;
  // the exact depth of the one position nearest its deepest point is a
  // lower bound. A piece whose bounds agree within the step is taken at its
  // upper bound; the answer is the largest taken, never below a lower bound
  // found, so that it exceeds the true depth by at most the step.
  double best = 0;
  const Tri* bestTri = nullptr;
  Piece bestPiece{};
  double bestZ = 0;
  const auto take = [&](double v, const Tri& t, const Piece& pc, double z) {
    if (v > best) best = v, bestTri = &t, bestPiece = pc, bestZ = z;
  };
  size_t evaluated = 0;
  std::vector<Scratch::Item>& stack = scratch.stack;
  const double deepest = tool.Deepest();
  for (const Scratch::Entry& entry : order) {
    if (entry.bound <= std::max(best, floor) || best >= deepest) break;  // nothing deeper can be found
    const Tri& t = tris[entry.tri];
    evaluated = 0;
    stack.clear();
    for (size_t i = entry.from; i < entry.to; ++i) stack.push_back({roots[near[i].second], pairBound[i]});
    while (!stack.empty()) {
      const Piece pc = stack.back().piece;
      double bound = stack.back().bound;
      stack.pop_back();
      if (std::isnan(bound)) bound = MayReach(t, pc, tool) ? Bound(t, pc, tool) : -kInf;
      if (bound <= std::max(best, floor)) continue;
      double z;
      const double v = Evaluate(t, pc, tool, z, bound);
      ++evaluated;
      if (v <= std::max(best, floor)) continue;
      // A horizontal or vertical line's piece is exact.
      if (pc.allow == 0 && (pc.za == pc.zb || (pc.a.x == pc.b.x && pc.a.y == pc.b.y))) {
        take(v, t, pc, z);
        continue;
      }
      const double s = pc.t0 + Where(t, pc, z).u * (pc.t1 - pc.t0);
      const Piece at = path.Make(s, s);
      // The position's bound tells without its search, mostly, that the
      // exact depth there neither exceeds the best nor comes within the
      // step of the piece's value: the piece is halved as it would be. (A
      // bound below 0 bounds only a positive depth: 0 is taken instead.)
      const double atBound = Bound(t, at, tool);
      const double above = std::max(atBound, 0.0);
      const bool under = above + kBoundMargin <= best && v - above > allowStep + kBoundMargin;
      double low = -kInf;
      if (!under) {
        double zAt;
        low = Evaluate(t, at, tool, zAt, atBound);
        take(low, t, at, zAt);
      }
      if ((!under && v - low <= allowStep) || pc.t1 - pc.t0 <= 1e-12 || evaluated > kPieceBudget) {
        take(v, t, pc, z);
        continue;
      }
      const double tm = 0.5 * (pc.t0 + pc.t1);
      stack.push_back({path.Make(pc.t0, tm), kUnknownBound});
      stack.push_back({path.Make(tm, pc.t1), kUnknownBound});
    }
  }
  if (!bestTri) return hit;
  hit.depth = best;
  hit.hit = best > kNoise;
  const Nearest n = Where(*bestTri, bestPiece, bestZ);
  hit.x = n.q.x, hit.y = n.q.y, hit.z = bestZ;
  hit.t = bestPiece.t0 + n.u * (bestPiece.t1 - bestPiece.t0);
  if (bestPiece.za < bestPiece.zb && bestPiece.a.x == bestPiece.b.x && bestPiece.a.y == bestPiece.b.y) {
    // Up or down: the end of the piece where the tool is deeper in the
    // material, the lower one when alike.
    double z0, z1;
    const double d0 = Evaluate(*bestTri, path.Make(bestPiece.t0, bestPiece.t0), tool, z0);
    const double d1 = Evaluate(*bestTri, path.Make(bestPiece.t1, bestPiece.t1), tool, z1);
    const bool lowFirst = m.z0 + bestPiece.t0 * (m.z1 - m.z0) <= m.z0 + bestPiece.t1 * (m.z1 - m.z0);
    const bool first = d0 > d1 || (d0 == d1 && lowFirst);
    hit.t = first ? bestPiece.t0 : bestPiece.t1;
  }
  return hit;
}

double MbToolClearance::Data::TopUnder(const MbToolMove2D& p, double radius) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!ok || !std::isfinite(radius) || !(radius >= 0)) return nan;
  MbToolMove m;
  m.kind = p.kind;
  m.x0 = p.x0, m.y0 = p.y0, m.x1 = p.x1, m.y1 = p.y1, m.cx = p.cx, m.cy = p.cy;
  m.clockwise = p.clockwise, m.fullTurn = p.fullTurn;
  MovePath path;
  if (!MakePath(m, path)) return nan;
  const std::vector<Piece> roots = path.Roots();
  // The pairs (triangle, piece) each piece gathers within its reach, kept as
  // a heap: the highest triangle comes off first (the lower index first when
  // alike), its pieces together in their order. Only the triangles above the
  // best top found are taken off, so the rest are never ordered.
  struct Near {
    double zmax;
    uint32_t tri, root;
  };
  const auto after = [](const Near& a, const Near& b) {
    return a.zmax < b.zmax || (a.zmax == b.zmax && (a.tri > b.tri || (a.tri == b.tri && a.root > b.root)));
  };
  std::vector<Near> near;
  std::vector<uint32_t> gathered;
  for (size_t i = 0; i < roots.size(); ++i) {
    const Piece& pc = roots[i];
    gathered.clear();
    Gather(pc, radius + pc.allow, -kInf, kInf, gathered);
    // A triangle whose box lies beyond the reach of the piece is not within
    // it (by a margin over the rounding of their distance below).
    const double r = radius + pc.allow + 1e-6;
    for (uint32_t k : gathered)
      if (SegMeetsBox(pc.a, pc.b, tris[k].x0 - r, tris[k].y0 - r, tris[k].x1 + r, tris[k].y1 + r))
        near.push_back({tris[k].ZMax(), k, uint32_t(i)});
  }
  std::make_heap(near.begin(), near.end(), after);
  double best = -kInf;
  std::vector<Piece> stack;
  // The highest z of the triangle within the reach of the piece.
  const auto top = [&](const Tri& t, const Piece& pc) {
    const auto dist = [&](double z) {
      V2 s0, s1;
      t.Section(z, s0, s1);
      return std::max(0.0, SegSegDist(s0, s1, pc.a, pc.b) - pc.allow);
    };
    if (t.Horizontal() || dist(t.ZMax()) <= radius) return t.ZMax();
    // The distance is convex in z: its least, then the crossing above it.
    double lo = t.ZMin(), least = dist(lo), z;
    const double m = -GoldenMax(t.ZMin(), t.ZMax(), kZTol * 0.01, [&](double h) { return -dist(h); }, z);
    if (m < least) least = m, lo = z;
    if (least > radius) return -kInf;
    double hi = t.ZMax();
    for (int i = 0; i < 100 && hi - lo > 1e-10; ++i) {
      const double mid = 0.5 * (lo + hi);
      (dist(mid) <= radius ? lo : hi) = mid;
    }
    return hi;
  };
  for (size_t left = near.size(); left > 0;) {
    const uint32_t tri = near.front().tri;
    const Tri& t = tris[tri];
    if (t.ZMax() <= best) break;
    stack.clear();
    for (uint32_t last = UINT32_MAX; left > 0 && near.front().tri == tri;) {
      const uint32_t root = near.front().root;
      if (root != last) stack.push_back(roots[root]), last = root;
      std::pop_heap(near.begin(), near.begin() + left--, after);
    }
    while (!stack.empty()) {
      const Piece pc = stack.back();
      stack.pop_back();
      if (std::max(0.0, SegTriDist(t, pc.a, pc.b) - pc.allow) > radius) continue;
      const double v = top(t, pc);
      if (v <= best) continue;
      if (pc.allow <= allowStep) {
        best = v;
        continue;
      }
      const double tm = 0.5 * (pc.t0 + pc.t1);
      stack.push_back(path.Make(pc.t0, tm));
      stack.push_back(path.Make(tm, pc.t1));
    }
  }
  return best;
}

// ---------------------------------------------------------------------------

MbToolMove MbToolMove::Line(double x0, double y0, double z0, double x1, double y1, double z1) {
  MbToolMove m;
  m.x0 = x0, m.y0 = y0, m.z0 = z0, m.x1 = x1, m.y1 = y1, m.z1 = z1;
  return m;
}

MbToolMove MbToolMove::Arc(double x0, double y0, double z0, double x1, double y1, double z1, double cx, double cy,
                           bool clockwise, bool fullTurn) {
  MbToolMove m = Line(x0, y0, z0, x1, y1, z1);
  m.kind = MbToolMoveKind::Arc;
  m.cx = cx, m.cy = cy, m.clockwise = clockwise, m.fullTurn = fullTurn;
  return m;
}

MbToolMove2D MbToolMove2D::Segment(double x0, double y0, double x1, double y1) {
  MbToolMove2D m;
  m.x0 = x0, m.y0 = y0, m.x1 = x1, m.y1 = y1;
  return m;
}

MbToolMove2D MbToolMove2D::Arc(double x0, double y0, double x1, double y1, double cx, double cy, bool clockwise,
                               bool fullTurn) {
  MbToolMove2D m = Segment(x0, y0, x1, y1);
  m.kind = MbToolMoveKind::Arc;
  m.cx = cx, m.cy = cy, m.clockwise = clockwise, m.fullTurn = fullTurn;
  return m;
}

namespace {

// The meshes made last, by part shape (held, so that no other shape can take
// its place), system and deflection; a failure is kept alike, so that the
// next ask of the same part fails at once.
struct KeptMesh {
  TopoDS_Shape shape;
  double into[12];
  double deflection;
  std::shared_ptr<const void> data;
};
std::mutex g_keptMutex;
std::list<KeptMesh> g_kept;
constexpr std::size_t kKeptMeshes = 4;
std::atomic<std::size_t> g_meshesMade{0};

// How far a face's surface may lie from its triangles: along its straight
// lines (those of a plane, or a cylinder's along its axis) and across it.
struct FaceError {
  bool plane = false;
  bool upright = false;  // a cylinder with its axis along NC Z
  double along = 0, across = 0;
};

FaceError SurfaceError(const TopoDS_Face& face, double deflection, const MbMatrix3D& into) {
  double tol = BRep_Tool::Tolerance(face);
  FaceError out;
  const BRepAdaptor_Surface surface(face, false);
  out.plane = surface.GetType() == GeomAbs_Plane;
  if (surface.GetType() == GeomAbs_Cylinder) {
    const gp_Ax1 axis = surface.Cylinder().Axis();
    const gp_Pnt p = axis.Location(), q = p.Translated(gp_Vec(axis.Direction()));
    const MbCartPoint3D a = into.TransformPoint(MbCartPoint3D(p.X(), p.Y(), p.Z()));
    const MbCartPoint3D b = into.TransformPoint(MbCartPoint3D(q.X(), q.Y(), q.Z()));
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    out.upright = std::hypot(dx, dy) <= 1e-12 * std::fabs(dz);
  }
  bool straight = out.plane;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    tol = std::max(tol, BRep_Tool::Tolerance(edge));
    if (straight && !BRep_Tool::Degenerated(edge) && BRepAdaptor_Curve(edge).GetType() != GeomAbs_Line)
      straight = false;
  }
  for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next())
    tol = std::max(tol, BRep_Tool::Tolerance(TopoDS::Vertex(v.Current())));
  // the mesh keeps within its deflection, taken four times over
  out.along = 2 * tol + 1e-7;
  out.across = straight ? out.along : 4 * deflection + 2 * tol;
  return out;
}

// The middles of a mesh's edges met so far, by the edge's ends (node
// indices from 1, the lower first): the node made there, or 0 where the
// chord keeps to the surface. Open addressing on a table of a power of two.
class EdgeMiddles {
 public:
  explicit EdgeMiddles(size_t expected) {
    size_t size = 64;
    while (size < 2 * expected) size *= 2;
    Resize(size);
  }
  // The slot of the edge: found (true) or where it goes.
  int* Find(int a, int b, bool& found) {
    const uint64_t key = Key(a, b);
    for (size_t i = Slot(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) {
        found = true;
        return &values_[i];
      }
      if (keys_[i] == 0) {
        found = false;
        if (2 * (count_ + 1) > keys_.size()) {
          Resize(2 * keys_.size());
          return Find(a, b, found);
        }
        ++count_;
        keys_[i] = key;
        values_[i] = 0;
        return &values_[i];
      }
    }
  }

 private:
  static uint64_t Key(int a, int b) {
    return uint64_t(uint32_t(std::min(a, b))) << 32 | uint32_t(std::max(a, b));
  }
  size_t Slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Resize(size_t size) {
    std::vector<uint64_t> keys(size, 0);
    std::vector<int> values(size, 0);
    keys.swap(keys_);
    values.swap(values_);
    mask_ = size - 1;
    shift_ = 64;
    for (size_t s = size; s > 1; s /= 2) --shift_;
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k] != 0) {
        size_t i = Slot(keys[k]);
        while (keys_[i] != 0) i = (i + 1) & mask_;
        keys_[i] = keys[k];
        values_[i] = values[k];
      }
  }
  std::vector<uint64_t> keys_;  // 0: an empty slot (no edge has node 0)
  std::vector<int> values_;
  size_t count_ = 0, mask_ = 0;
  int shift_ = 64;
};

// A face's triangles: its nodes (from 1) in the face's place and the
// triangles by their nodes.
struct FaceMesh {
  std::vector<gp_Pnt> points;
  std::vector<std::array<int, 3>> tris;
};

// A face's triangles. The mesher keeps a curved face's surface within the
// deflection at some points of its triangles only: between them the chords
// of a free-form face can lie several times the deflection off it (twelve
// microns at a deflection of three, into the air of a tool standing by the
// wall). An edge whose middle lies further than the deflection from the
// surface at the middle of its parameters is split there, on the surface,
// with the triangles on either side, a few rounds at most. An edge is
// measured once: one that keeps to the surface keeps its ends and so its
// answer in the later rounds, and one that was split is in no triangle
// after.
FaceMesh FaceTriangles(const TopoDS_Face& face, const Poly_Triangulation& tri, const gp_Trsf& tr, bool curved,
                       double deflection) {
  FaceMesh mesh;
  std::vector<gp_Pnt>& points = mesh.points;
  std::vector<std::array<int, 3>>& tris = mesh.tris;
  points.resize(tri.NbNodes() + 1);
  for (int i = 1; i <= tri.NbNodes(); ++i) points[i] = tri.Node(i).Transformed(tr);
  auto mesherTriangles = [&] {
    tris.clear();
    tris.reserve(tri.NbTriangles());
    for (int i = 1; i <= tri.NbTriangles(); ++i) {
      int n[3];
      tri.Triangle(i).Get(n[0], n[1], n[2]);
      tris.push_back({n[0], n[1], n[2]});
    }
  };
  mesherTriangles();
  const size_t mesherNodes = points.size();
  // a surface that cannot be evaluated somewhere keeps the mesher's
  // triangles, as they were
  if (curved && tri.HasUVNodes() && deflection > 0) {
    try {
      const BRepAdaptor_Surface surface(face, false);
      std::vector<gp_Pnt2d> uv(points.size());
      for (int i = 1; i <= tri.NbNodes(); ++i) uv[i] = tri.UVNode(i);
      const size_t most = 16 * points.size();
      EdgeMiddles middle(2 * tris.size());
      std::vector<std::array<int, 3>> next;
      for (int round = 0; round < 4 && points.size() < most; ++round) {
        bool split = false;
        auto middleOf = [&](int a, int b) {
          bool found = false;
          int* slot = middle.Find(a, b, found);
          if (found) return *slot;
          const gp_Pnt2d m((uv[a].X() + uv[b].X()) / 2, (uv[a].Y() + uv[b].Y()) / 2);
          const gp_Pnt on = surface.Value(m.X(), m.Y());
          const gp_Pnt chord((points[a].XYZ() + points[b].XYZ()) / 2);
          if (on.Distance(chord) > deflection) {
            *slot = int(points.size());
            points.push_back(on);
            uv.push_back(m);
            split = true;
          }
          return *slot;
        };
        next.clear();
        next.reserve(tris.size() + tris.size() / 4);
        for (const std::array<int, 3>& t : tris) {
          const int m[3] = {middleOf(t[0], t[1]), middleOf(t[1], t[2]), middleOf(t[2], t[0])};
          const int count = (m[0] > 0) + (m[1] > 0) + (m[2] > 0);
          if (count == 0) {
            next.push_back(t);
          } else if (count == 3) {
            next.push_back({t[0], m[0], m[2]});
            next.push_back({m[0], t[1], m[1]});
            next.push_back({m[2], m[1], t[2]});
            next.push_back({m[0], m[1], m[2]});
          } else {
            // turned so that the edge from corner 0 to corner 1 is split,
            // and with two split, the one from corner 1 to corner 2 as well
            int r = 0;
            while (!(m[r] > 0 && (count == 1 || m[(r + 1) % 3] > 0))) ++r;
            const int v0 = t[r], v1 = t[(r + 1) % 3], v2 = t[(r + 2) % 3];
            const int m01 = m[r], m12 = m[(r + 1) % 3];
            if (count == 1) {
              next.push_back({v0, m01, v2});
              next.push_back({m01, v1, v2});
            } else {
              next.push_back({v1, m12, m01});
              next.push_back({v0, m01, m12});
              next.push_back({v0, m12, v2});
            }
          }
        }
        tris.swap(next);
        if (!split) break;
      }
    } catch (const Standard_Failure&) {
      mesherTriangles();
      points.resize(mesherNodes);
    }
  }
  return mesh;
}

// A face's triangles taken into the system, with the errors they carry;
// throws where the mesher left the face without triangles.
std::vector<Tri> TrianglesOfFace(const TopoDS_Face& face, const MbMatrix3D& into, double scale, double deflection) {
  std::vector<Tri> out;
  TopLoc_Location loc;
  const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
  if (tri.IsNull() || tri->NbTriangles() == 0) throw Standard_Failure("face without triangles");
  const gp_Trsf& tr = loc.Transformation();
  const FaceError err = SurfaceError(face, deflection / scale, into);
  const FaceMesh mesh = FaceTriangles(face, *tri, tr, !err.plane, deflection / scale);
  // each node into the system once
  std::vector<MbCartPoint3D> nodes(mesh.points.size());
  for (size_t i = 1; i < mesh.points.size(); ++i) {
    const gp_Pnt& p = mesh.points[i];
    nodes[i] = into.TransformPoint(MbCartPoint3D(p.X(), p.Y(), p.Z()));
  }
  out.reserve(mesh.tris.size());
  for (const std::array<int, 3>& corners : mesh.tris) {
    Tri t;
    for (int k = 0; k < 3; ++k) {
      const MbCartPoint3D& q = nodes[size_t(corners[k])];
      t.p[k][0] = q.x, t.p[k][1] = q.y, t.p[k][2] = q.z;
    }
    const gp_Vec u(t.p[1][0] - t.p[0][0], t.p[1][1] - t.p[0][1], t.p[1][2] - t.p[0][2]);
    const gp_Vec v(t.p[2][0] - t.p[0][0], t.p[2][1] - t.p[0][1], t.p[2][2] - t.p[0][2]);
    if (!(u.Crossed(v).Magnitude() > 0)) continue;  // no area
    for (int a = 0; a < 2; ++a)  // by z
      for (int b = 0; b < 2 - a; ++b)
        if (t.p[b][2] > t.p[b + 1][2])
          for (int k = 0; k < 3; ++k) std::swap(t.p[b][k], t.p[b + 1][k]);
    t.x0 = std::min({t.p[0][0], t.p[1][0], t.p[2][0]}), t.x1 = std::max({t.p[0][0], t.p[1][0], t.p[2][0]});
    t.y0 = std::min({t.p[0][1], t.p[1][1], t.p[2][1]}), t.y1 = std::max({t.p[0][1], t.p[1][1], t.p[2][1]});
    t.errXY = scale * err.across;
    t.errZ = scale * ((err.plane && t.Horizontal()) || err.upright ? err.along : err.across);
    out.push_back(t);
  }
  return out;
}

// The rotation's three rows, each with its translation.
void MatrixValues(const MbMatrix3D& m, double out[12]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[4 * r + c] = m.El(r, c);
}

}  // namespace

MbToolClearance::MbToolClearance(const MbSolid& part, const MbMatrix3D& into, double deflection) {
  const TopoDS_Shape& shape = MbOcct::Shape(part);
  double key[12];
  MatrixValues(into, key);
  if (!shape.IsNull()) {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    for (auto it = g_kept.begin(); it != g_kept.end(); ++it)
      if (it->shape.IsSame(shape) && it->shape.Location().IsEqual(shape.Location()) &&
          it->deflection == deflection && std::equal(key, key + 12, it->into)) {
        d_ = std::static_pointer_cast<const Data>(it->data);
        g_kept.splice(g_kept.begin(), g_kept, it);
        return;
      }
  }
  auto made = std::make_shared<Data>();
  Make(*made, part, into, deflection);
  d_ = made;
  if (shape.IsNull()) return;
  std::lock_guard<std::mutex> lock(g_keptMutex);
  KeptMesh kept{shape, {}, deflection, made};
  std::copy(key, key + 12, kept.into);
  g_kept.push_front(std::move(kept));
  if (g_kept.size() > kKeptMeshes) g_kept.pop_back();
}

void MbToolClearance::Make(Data& data, const MbSolid& part, const MbMatrix3D& into, double deflection) {
  Data* d_ = &data;
  if (!std::isfinite(deflection) || !(deflection > 0)) return;
  const TopoDS_Shape& shape = MbOcct::Shape(part);
  if (shape.IsNull()) return;
  // Distances grow by the matrix's largest column length (a uniform scale
  // at most): the mesh is made finer by it.
  double scale = 0;
  for (int c = 0; c < 3; ++c)
    scale = std::max(scale, std::sqrt(into.El(0, c) * into.El(0, c) + into.El(1, c) * into.El(1, c) +
                                      into.El(2, c) * into.El(2, c)));
  if (!(scale > 1e-12) || !std::isfinite(scale)) return;
  std::vector<Tri> all;
  bool faces = false;
  const bool ran = MbGuard([&] {
    BRepBuilderAPI_Copy copy(shape, Standard_True, Standard_False);
    if (!copy.IsDone()) throw Standard_Failure("copy failed");
    const TopoDS_Shape mine = copy.Shape();
    ++g_meshesMade;
    // On one thread: the mesh is mostly made ahead beside the levels' sections,
    // where the mesher's own threads only add their overhead to the CPU time.
    if (!MbMeshFaces(mine, deflection / scale, 0.5, false, MbMeshTriangulator::Delabella))
      throw Standard_Failure("mesh failed");
    // The faces' triangles side by side (the curved faces' splitting takes
    // most of it), then together in the faces' order.
    std::vector<TopoDS_Face> list;
    for (TopExp_Explorer e(mine, TopAbs_FACE); e.More(); e.Next()) list.push_back(TopoDS::Face(e.Current()));
    faces = !list.empty();
    std::vector<std::vector<Tri>> ofFace(list.size());
    std::atomic<bool> failed{false};
    constexpr size_t kWorkers = 8;
    ForEachOnThreads(list.size(), kWorkers, [&](size_t i) {
      if (failed) return;
      if (!MbGuard([&] { ofFace[i] = TrianglesOfFace(list[i], into, scale, deflection); })) failed = true;
    });
    if (failed) throw Standard_Failure("face without triangles");
    size_t count = 0;
    for (const std::vector<Tri>& f : ofFace) count += f.size();
    all.reserve(count);
    for (std::vector<Tri>& f : ofFace) {
      all.insert(all.end(), f.begin(), f.end());
      std::vector<Tri>().swap(f);
    }
  });
  if (!ran || !faces || all.empty()) return;
  for (const Tri& t : all)
    for (int k = 0; k < 3; ++k)
      if (!Finite({t.p[k][0], t.p[k][1], t.p[k][2]})) return;
  d_->closed = part.IsClosed();
  d_->deflection = deflection;
  d_->allowStep = 0.25 * deflection;
  d_->Build(std::move(all));
  MbCartPoint3D lo(kInf, kInf, kInf), hi(-kInf, -kInf, -kInf);
  for (const Tri& t : d_->tris) {
    d_->maxErr = std::max({d_->maxErr, t.errXY, t.errZ});
    lo.x = std::min(lo.x, t.x0), lo.y = std::min(lo.y, t.y0), lo.z = std::min(lo.z, t.ZMin());
    hi.x = std::max(hi.x, t.x1), hi.y = std::max(hi.y, t.y1), hi.z = std::max(hi.z, t.ZMax());
  }
  d_->box.Include(lo);
  d_->box.Include(hi);
  d_->ok = true;
}

MbToolClearance::~MbToolClearance() = default;

std::size_t MbToolClearance::MeshesMade() { return g_meshesMade; }

bool MbToolClearance::Ok() const { return d_->ok; }
// The mesh's chords of a hollow surface lie up to the deflection on the air
// side; an arc's chords and a slope's pieces add up to twice the accepted
// allowance.
double MbToolClearance::Deflection() const { return d_->ok ? d_->deflection + 2 * d_->allowStep : 0; }
bool MbToolClearance::Closed() const { return d_->ok && d_->closed; }
std::size_t MbToolClearance::TrianglesCount() const { return d_->tris.size(); }
MbCube MbToolClearance::Box() const { return d_->box; }

MbClearanceHit MbToolClearance::Penetration(const MbToolMove& move, const MbToolShape& tool,
                                            double exactAbove) const {
  return d_->Penetration(move, tool, exactAbove);
}

std::vector<MbClearanceHit> MbToolClearance::Penetrations(const std::vector<MbToolMove>& moves,
                                                          const MbToolShape& tool, std::size_t threads,
                                                          double exactAbove) const {
  std::vector<MbClearanceHit> out(moves.size());
  constexpr size_t kChunk = 32;
  const size_t chunks = (moves.size() + kChunk - 1) / kChunk;
  const size_t most = threads == 0 ? 8 : threads;
  ForEachOnThreads(chunks, most, [&](size_t c) {
    const size_t end = std::min(moves.size(), (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) {
      try {
        out[i] = d_->Penetration(moves[i], tool, exactAbove);
      } catch (const std::exception&) {  // out of memory: not answered
        out[i] = Unknown();
      }
    }
  });
  return out;
}

double MbToolClearance::TopUnder(const MbToolMove2D& path, double radius) const { return d_->TopUnder(path, radius); }

bool MbToolClearance::Inside(double x, double y, double z) const { return d_->Inside(x, y, z); }

MbBodyVerdict MbToolClearance::BoxVerdict(double x0, double y0, double x1, double y1, double halfWidth, double zlo,
                                          double zhi) const {
  PrismSection s;
  s.a = {x0, y0};
  s.b = {x1, y1};
  s.w = halfWidth;
  if (!(std::hypot(x1 - x0, y1 - y0) > 0)) return MbBodyVerdict::Unknown;
  return d_->PrismVerdict(s, zlo, zhi);
}

MbBodyVerdict MbToolClearance::CylinderVerdict(double x, double y, double radius, double zlo, double zhi) const {
  PrismSection s;
  s.disc = true;
  s.a = s.b = {x, y};
  s.w = radius;
  return d_->PrismVerdict(s, zlo, zhi);
}
