#pragma once
// An exact judge of a pocket's offset levels. The level at distance d is the
// set of the pocket's points at least d from its boundary. The judge works
// from the pocket's lines and arcs alone (centres, radii, angles: none of the
// kernel's own queries) and checks a side's level two ways:
//  - every loop of the side lies at the distance: points sampled along each
//    of its elements are d from the pocket's boundary (exact point-to-line
//    and point-to-arc distances) and inside the pocket;
//  - the side covers the level and nothing else: on kRows horizontal lines
//    across the pocket, the pocket's own intervals less the d-neighbourhood
//    of each boundary element (a stadium about a line, an annular sector and
//    two discs about an arc, each met by the line in a few exact intervals)
//    are the level's intervals; the side's are its loops' crossings with the
//    line. Their symmetric difference, row by row, gives the area the two
//    differ by, and joining the rows' intervals gives the level's loops
//    (its regions and their holes).
// A region or hole of less than kSliverArea is no loop on either side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace leveljudge {

constexpr double kPi = 3.141592653589793;
constexpr int kRows = 12000;
constexpr double kSliverArea = 1e-3;  // mm^2
constexpr double kDistanceTolerance = 1e-5;  // mm, a loop's points from the level's distance
constexpr double kAreaTolerance = 1e-3;      // mm^2, the symmetric difference

struct Point {
  double x = 0, y = 0;
};

// A line (a to b) or an arc (centre o, radius r, from angle a0 through the
// signed sweep), in the loop's direction.
struct Element {
  bool arc = false;
  Point a, b;
  Point o;
  double r = 0, a0 = 0, sweep = 0;

  static Element Line(Point p, Point q) {
    Element e;
    e.a = p;
    e.b = q;
    return e;
  }
  static Element Arc(Point centre, double radius, double start, double sweep) {
    Element e;
    e.arc = true;
    e.o = centre;
    e.r = radius;
    e.a0 = start;
    e.sweep = sweep;
    e.a = e.At(start);
    e.b = e.At(start + sweep);
    return e;
  }
  Point At(double angle) const { return {o.x + r * std::cos(angle), o.y + r * std::sin(angle)}; }
  Point Sample(double t) const {
    if (arc) return At(a0 + sweep * t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
};
using Loop = std::vector<Element>;

// The loop run the other way round.
inline Loop Reversed(const Loop& loop) {
  Loop r;
  for (auto e = loop.rbegin(); e != loop.rend(); ++e)
    r.push_back(e->arc ? Element::Arc(e->o, e->r, e->a0 + e->sweep, -e->sweep) : Element::Line(e->b, e->a));
  return r;
}

// Twice the signed area a loop encloses (counter-clockwise positive).
inline double DoubleArea(const Loop& loop) {
  double s = 0;
  for (const Element& e : loop) {
    if (!e.arc) {
      s += e.a.x * e.b.y - e.b.x * e.a.y;
      continue;
    }
    const double t0 = e.a0, t1 = e.a0 + e.sweep;
    s += e.o.x * e.r * (std::sin(t1) - std::sin(t0)) - e.o.y * e.r * (std::cos(t1) - std::cos(t0)) +
         e.r * e.r * e.sweep;
  }
  return s;
}

inline double SegmentDistance(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether the angle of v from the centre lies within the arc's sweep.
inline bool WithinSweep(const Element& e, double angle) {
  double rel = (e.sweep > 0 ? angle - e.a0 : e.a0 - angle);
  rel = std::fmod(rel, 2 * kPi);
  if (rel < 0) rel += 2 * kPi;
  return rel <= std::fabs(e.sweep);
}

inline double Distance(const Point& p, const Element& e) {
  if (!e.arc) return SegmentDistance(p, e.a, e.b);
  if (WithinSweep(e, std::atan2(p.y - e.o.y, p.x - e.o.x))) return std::fabs(std::hypot(p.x - e.o.x, p.y - e.o.y) - e.r);
  return std::min(std::hypot(p.x - e.a.x, p.y - e.a.y), std::hypot(p.x - e.b.x, p.y - e.b.y));
}

using Interval = std::pair<double, double>;
using Intervals = std::vector<Interval>;  // sorted, disjoint

struct Crossing {
  double x;
  int dir;  // +1 upwards, -1 downwards
};

// The crossings of an element with the line y = Y (an end counts on the side
// of the line it lies above: every crossing once, tangent touches never).
inline void Crossings(const Element& e, double Y, std::vector<Crossing>& out) {
  if (!e.arc) {
    if ((e.a.y <= Y) != (e.b.y <= Y)) out.push_back({e.a.x + (Y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y), e.b.y > e.a.y ? 1 : -1});
    return;
  }
  if (std::fabs(Y - e.o.y) >= e.r) return;
  // Pieces monotone in y: the arc split at its angles pi/2 + k pi.
  const double lo = std::min(e.a0, e.a0 + e.sweep), hi = std::max(e.a0, e.a0 + e.sweep);
  const double w = std::sqrt(e.r * e.r - (Y - e.o.y) * (Y - e.o.y));
  double from = lo;
  for (double k = std::floor((lo - kPi / 2) / kPi) + 1;; ++k) {
    const double to = std::min(hi, kPi / 2 + k * kPi);
    const Point pa = from == lo ? (e.sweep > 0 ? e.a : e.b) : e.At(from);
    const Point pb = to == hi ? (e.sweep > 0 ? e.b : e.a) : e.At(to);
    if ((pa.y <= Y) != (pb.y <= Y)) {
      const double mid = 0.5 * (from + to);
      const int up = (pb.y > pa.y) == (e.sweep > 0) ? 1 : -1;
      out.push_back({std::cos(mid) > 0 ? e.o.x + w : e.o.x - w, up});
    }
    if (to >= hi) break;
    from = to;
  }
}

// The intervals of the line where the loops' winding number is not zero
// (parity: odd), and the length where it is neither 0 nor 1 (loops that do
// not bound their regions as outer boundaries counter-clockwise and holes
// clockwise).
inline Intervals RowOfLoops(const std::vector<Loop>& loops, double Y, bool parity, double* badWinding = nullptr) {
  std::vector<Crossing> cs;
  for (const Loop& l : loops)
    for (const Element& e : l) Crossings(e, Y, cs);
  std::sort(cs.begin(), cs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
  Intervals row;
  int winding = 0;  // left of every crossing: 0 for closed loops
  for (size_t i = 0; i + 1 < cs.size(); ++i) {
    winding = parity ? (winding + 1) % 2 : winding - cs[i].dir;
    if (badWinding && winding != 0 && winding != 1) *badWinding += cs[i + 1].x - cs[i].x;
    if (winding == 0 || cs[i + 1].x <= cs[i].x) continue;
    if (!row.empty() && row.back().second >= cs[i].x) row.back().second = cs[i + 1].x;
    else row.push_back({cs[i].x, cs[i + 1].x});
  }
  return row;
}

inline void Clip(Intervals& v, double lo, double hi) {
  Intervals out;
  for (const Interval& i : v) {
    const double a = std::max(i.first, lo), b = std::min(i.second, hi);
    if (a < b) out.push_back({a, b});
  }
  v.swap(out);
}

inline void AddDisc(const Point& c, double d, double Y, Intervals& out) {
  const double dy = Y - c.y;
  if (std::fabs(dy) < d) {
    const double w = std::sqrt(d * d - dy * dy);
    out.push_back({c.x - w, c.x + w});
  }
}

// Where the line y = Y meets the points closer than d to the element.
inline void Neighbourhood(const Element& e, double d, double Y, Intervals& out) {
  AddDisc(e.a, d, Y, out);
  AddDisc(e.b, d, Y, out);
  if (!e.arc) {
    const double dx = e.b.x - e.a.x, dy = e.b.y - e.a.y, l = std::hypot(dx, dy);
    if (l <= 0) return;
    const Point n{-dy / l * d, dx / l * d};
    const Point q[4] = {{e.a.x + n.x, e.a.y + n.y}, {e.b.x + n.x, e.b.y + n.y}, {e.b.x - n.x, e.b.y - n.y},
                        {e.a.x - n.x, e.a.y - n.y}};
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < 4; ++k) {
      const Point& p = q[k];
      const Point& s = q[(k + 1) % 4];
      if ((p.y <= Y) != (s.y <= Y)) {
        const double x = p.x + (Y - p.y) * (s.x - p.x) / (s.y - p.y);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    if (lo < hi) out.push_back({lo, hi});
    return;
  }
  const double dy = Y - e.o.y, ro = e.r + d, ri = e.r - d;
  if (std::fabs(dy) >= ro) return;
  const double wo = std::sqrt(ro * ro - dy * dy);
  Intervals ring;
  if (ri > 0 && std::fabs(dy) < ri) {
    const double wi = std::sqrt(ri * ri - dy * dy);
    ring = {{e.o.x - wo, e.o.x - wi}, {e.o.x + wi, e.o.x + wo}};
  } else {
    ring = {{e.o.x - wo, e.o.x + wo}};
  }
  // The annulus within the arc's angles, a wedge of at most a quarter turn at a time.
  const double lo = std::min(e.a0, e.a0 + e.sweep), hi = std::max(e.a0, e.a0 + e.sweep);
  const int pieces = std::max(1, static_cast<int>(std::ceil((hi - lo) / (kPi / 2))));
  for (int k = 0; k < pieces; ++k) {
    const double t0 = lo + (hi - lo) * k / pieces, t1 = lo + (hi - lo) * (k + 1) / pieces;
    // cross(u0, v) >= 0 and cross(v, u1) >= 0 with v = (x - o.x, dy): each a half-line in x.
    double wlo = -1e300, whi = 1e300;
    auto half = [&](double c, double s, double sign) {  // sign * (c * dy - s * (x - o.x)) >= 0
      const double k0 = sign * c * dy, k1 = -sign * s;     // k0 + k1 (x - o.x) >= 0
      if (std::fabs(k1) < 1e-300) {
        if (k0 < 0) wlo = 1e300, whi = -1e300;
        return;
      }
      const double x = e.o.x - k0 / k1;
      if (k1 > 0) wlo = std::max(wlo, x);
      else whi = std::min(whi, x);
    };
    half(std::cos(t0), std::sin(t0), 1);
    half(std::cos(t1), std::sin(t1), -1);
    for (const Interval& i : ring) {
      const double a = std::max(i.first, wlo), b = std::min(i.second, whi);
      if (a < b) out.push_back({a, b});
    }
  }
}

inline Intervals Merge(Intervals v) {
  std::sort(v.begin(), v.end());
  Intervals out;
  for (const Interval& i : v) {
    if (!out.empty() && i.first <= out.back().second) out.back().second = std::max(out.back().second, i.second);
    else out.push_back(i);
  }
  return out;
}

inline Intervals Subtract(const Intervals& a, const Intervals& b) {
  Intervals out;
  size_t j = 0;
  for (Interval i : a) {
    while (j < b.size() && b[j].second <= i.first) ++j;
    for (size_t k = j; k < b.size() && b[k].first < i.second; ++k) {
      if (b[k].first > i.first) out.push_back({i.first, b[k].first});
      i.first = std::max(i.first, b[k].second);
    }
    if (i.first < i.second) out.push_back(i);
  }
  return out;
}

inline double Length(const Intervals& v) {
  double s = 0;
  for (const Interval& i : v) s += i.second - i.first;
  return s;
}

inline double SymmetricLength(const Intervals& a, const Intervals& b) {
  return Length(Subtract(a, b)) + Length(Subtract(b, a));
}

// Regions of the rows' intervals: intervals of neighbouring rows that
// overlap belong together. Regions of less than minArea are left out.
inline int CountRegions(const std::vector<Intervals>& rows, double h, double minArea) {
  std::vector<size_t> first(rows.size() + 1, 0);
  for (size_t r = 0; r < rows.size(); ++r) first[r + 1] = first[r] + rows[r].size();
  std::vector<size_t> parent(first.back());
  std::iota(parent.begin(), parent.end(), size_t(0));
  auto find = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    const Intervals &a = rows[r], &b = rows[r + 1];
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
      if (a[i].first < b[j].second && b[j].first < a[i].second) parent[find(first[r] + i)] = find(first[r + 1] + j);
      if (a[i].second < b[j].second) ++i;
      else ++j;
    }
  }
  std::vector<double> area(parent.size(), 0);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t i = 0; i < rows[r].size(); ++i) area[find(first[r] + i)] += (rows[r][i].second - rows[r][i].first) * h;
  int n = 0;
  for (size_t i = 0; i < parent.size(); ++i)
    if (find(i) == i && area[i] >= minArea) ++n;
  return n;
}

struct Verdict {
  bool ok = false;
  int loops = 0, expectedLoops = 0, outside = 0;  // outside: sampled points of the side outside the pocket
  double area = 0, expectedArea = 0, symdiff = 0, distanceError = 0, badWinding = 0;  // areas from the rows
  std::string Text() const {
    char t[256];
    std::snprintf(t, sizeof t,
                  "loops %d / %d, area %.5f / %.5f, symdiff %.2g, off the distance by %.2g, %d point(s) outside, "
                  "winding wrong over %.2g",
                  loops, expectedLoops, area, expectedArea, symdiff, distanceError, outside,
                  badWinding);
    return t;
  }
};

// The judge of one pocket: set the pocket's loops (outer boundaries
// counter-clockwise, islands clockwise), then judge sides' levels.
class OffsetLevelJudge {
 public:
  explicit OffsetLevelJudge(std::vector<Loop> pocket) : pocket_(std::move(pocket)) {
    double x0 = 1e300, x1 = -1e300;
    y0_ = 1e300;
    y1_ = -1e300;
    for (const Loop& l : pocket_)
      for (const Element& e : l)
        for (int k = 0; k <= 16; ++k) {
          const Point p = e.Sample(k / 16.0);
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0_ = std::min(y0_, p.y), y1_ = std::max(y1_, p.y);
        }
    y0_ -= 1, y1_ += 1, x0_ = x0 - 1, x1_ = x1 + 1;
    for (const Loop& l : pocket_)
      for (const Element& e : l) {
        const double lo = e.arc ? e.o.y - e.r : std::min(e.a.y, e.b.y), hi = e.arc ? e.o.y + e.r : std::max(e.a.y, e.b.y);
        spans_.push_back({e, lo, hi});
      }
    h_ = (y1_ - y0_) / kRows;
  }

  // Sets the level's distance: the level's rows and loops.
  void SetDistance(double d) {
    d_ = d;
    expected_.assign(kRows, {});
    for (int r = 0; r < kRows; ++r) {
      const double Y = RowY(r);
      const Intervals inside = RowOfLoops(pocket_, Y, false);
      if (inside.empty()) continue;
      Intervals near;
      for (const Span& s : spans_)
        if (Y > s.lo - d && Y < s.hi + d) Neighbourhood(s.e, d, Y, near);
      expected_[r] = Subtract(inside, Merge(std::move(near)));
    }
    expectedLoops_ = Loops(expected_);
    expectedArea_ = 0;
    for (const Intervals& row : expected_) expectedArea_ += Length(row) * h_;
  }

  double ExpectedArea() const { return expectedArea_; }
  int ExpectedLoops() const { return expectedLoops_; }

  // A side's level: oriented loops must wind once around their regions
  // (outer boundaries counter-clockwise, holes clockwise); others are taken
  // by parity.
  Verdict Judge(const std::vector<Loop>& side, bool oriented) const {
    Verdict v;
    v.expectedLoops = expectedLoops_;
    v.expectedArea = expectedArea_;
    for (const Loop& l : side)
      if (std::fabs(DoubleArea(l)) / 2 >= kSliverArea) ++v.loops;
    for (int r = 0; r < kRows; ++r) {
      const Intervals row = RowOfLoops(side, RowY(r), !oriented, &v.badWinding);
      v.area += Length(row) * h_;
      v.symdiff += SymmetricLength(row, expected_[r]) * h_;
    }
    for (const Loop& l : side)
      for (const Element& e : l)
        for (int k = 0; k < 8; ++k) {
          const Point p = e.Sample(k / 8.0);
          double dist = 1e300;
          for (const Loop& b : pocket_)
            for (const Element& be : b) dist = std::min(dist, Distance(p, be));
          v.distanceError = std::max(v.distanceError, std::fabs(dist - d_));
          if (!Inside(p)) ++v.outside;
        }
    v.ok = v.loops == v.expectedLoops && v.symdiff <= kAreaTolerance && v.distanceError <= kDistanceTolerance &&
           v.outside == 0 && v.badWinding == 0;
    return v;
  }

  // The level's regions and holes as the rows show them (a hole: a region of
  // the rest of the plane other than the outside).
  int Loops(const std::vector<Intervals>& rows) const {
    std::vector<Intervals> rest(rows.size() + 2, Intervals{{x0_, x1_}});
    for (size_t r = 0; r < rows.size(); ++r) rest[r + 1] = Subtract(rest[r + 1], rows[r]);
    return CountRegions(rows, h_, kSliverArea) + CountRegions(rest, h_, kSliverArea) - 1;
  }

 private:
  // Rows off any simple fraction of the pocket's box, so that no row runs
  // through the ends of elements placed on round figures.
  double RowY(int r) const { return y0_ + (r + 0.5 + 0.1234567) * h_; }

  bool Inside(const Point& p) const {
    std::vector<Crossing> cs;
    for (const Loop& l : pocket_)
      for (const Element& e : l) Crossings(e, p.y, cs);
    int winding = 0;
    for (const Crossing& c : cs)
      if (c.x > p.x) winding += c.dir;
    return winding != 0;
  }

  // An element of the pocket and the heights it spans.
  struct Span {
    Element e;
    double lo, hi;
  };

  std::vector<Loop> pocket_;
  std::vector<Span> spans_;
  double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, h_ = 0, d_ = 0;
  std::vector<Intervals> expected_;
  int expectedLoops_ = 0;
  double expectedArea_ = 0;
};

}  // namespace leveljudge
