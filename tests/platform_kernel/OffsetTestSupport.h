// Shared fixtures of the offset and Boolean tests: contour builders, random
// line-and-arc contours and regions, checks of result loops, and the
// Boost.Geometry oracle on polygonised contours.
#pragma once

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace offtest {

constexpr double kPi = 3.141592653589793;
constexpr double kEps = 1e-6;

using Pt = MbCartPoint;
using Owned = std::unique_ptr<MbContour>;

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;  // counter-clockwise, closed
using BMulti = bg::model::multi_polygon<BPolygon>;

inline Owned Polygon(const std::vector<Pt>& pts, bool close = true) {
  auto c = std::make_unique<MbContour>();
  for (size_t i = 0; i + 1 < pts.size(); ++i) c->AddSegment(new MbLineSegment(pts[i], pts[i + 1]));
  if (close) c->AddSegment(new MbLineSegment(pts.back(), pts.front()));
  return c;
}

inline Owned Rect(double x0, double y0, double x1, double y1) {
  return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

inline Owned Circle(Pt c, double r, int sense = 1) {
  auto k = std::make_unique<MbContour>();
  k->AddSegment(new MbArc(c, r, {c.x + r, c.y}, {c.x + r, c.y}, sense));
  return k;
}

// Arc from a to b bulging by the sagitta h to the left of the chord (h < 0: right).
inline MbArc* Bulge(Pt a, Pt b, double h) {
  MbVector ch = b - a;
  double c = ch.Length();
  MbVector u = ch * (1.0 / c), n(-u.y, u.x);
  double R = (c * c / 4 + h * h) / (2 * std::fabs(h));
  Pt m = a + ch * 0.5;
  double side = h > 0 ? -1.0 : 1.0;  // centre opposite to the bulge
  Pt centre = m + n * (side * (R - std::fabs(h)));
  return new MbArc(centre, R, a, b, h > 0 ? -1 : 1);
}

// Random simple counter-clockwise star contour about c with radii in
// [rmin, rmax], about half of its edges arcs of either bulge.
inline Owned RandomStar(std::mt19937& rng, Pt c, double rmin, double rmax, int n) {
  std::uniform_real_distribution<double> U(0, 1);
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<Pt> v;
    for (int i = 0; i < n; ++i) {
      double a = (i + 0.15 + 0.7 * U(rng)) * 2 * kPi / n;
      double r = rmin + (rmax - rmin) * U(rng);
      v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    auto k = std::make_unique<MbContour>();
    for (int i = 0; i < n; ++i) {
      Pt a = v[i], b = v[(i + 1) % n];
      if (U(rng) < 0.5) {
        double h = (U(rng) - 0.5) * 0.6 * a.DistanceToPoint(b);
        if (std::fabs(h) > 1e-3) {
          k->AddSegment(Bulge(a, b, h));
          continue;
        }
      }
      k->AddSegment(new MbLineSegment(a, b));
    }
    if (!k->HasSelfIntersections(1e-7) && k->Orientation() > 0) return k;
  }
  return Polygon({{c.x - rmin, c.y - rmin}, {c.x + rmin, c.y - rmin}, {c.x + rmin, c.y + rmin}, {c.x - rmin, c.y + rmin}});
}

// Random region: an outer star about c (radii 6..10) and 0..3 small
// clockwise islands inside it that do not meet each other.
inline std::vector<Owned> RandomRegion(std::mt19937& rng, Pt c, int maxIslands = 3) {
  std::uniform_real_distribution<double> U(0, 1);
  std::vector<Owned> r;
  r.push_back(RandomStar(rng, c, 6, 10, 5 + static_cast<int>(U(rng) * 8)));
  int ni = static_cast<int>(U(rng) * (maxIslands + 1));
  std::vector<Pt> centres;
  for (int k = 0; k < ni * 6 && static_cast<int>(centres.size()) < ni; ++k) {
    double a = U(rng) * 2 * kPi, d = 3.5 * std::sqrt(U(rng));
    Pt p{c.x + d * std::cos(a), c.y + d * std::sin(a)};
    bool ok = true;
    for (const Pt& q : centres) ok = ok && q.DistanceToPoint(p) > 3.2;
    if (!ok) continue;
    Owned isl = RandomStar(rng, p, 0.6, 1.5, 3 + static_cast<int>(U(rng) * 4));
    if (r[0]->ContourInside(*isl, 1e-3) != 1) continue;  // strictly inside the outer loop
    centres.push_back(p);
    isl->Inverse();
    r.push_back(std::move(isl));
  }
  return r;
}

inline std::vector<const MbContour*> View(const std::vector<Owned>& v) {
  std::vector<const MbContour*> r;
  for (const auto& c : v) r.push_back(c.get());
  return r;
}

// ------------------------------------------------------------ polygonising

inline void AppendPoints(const MbContour& c, std::vector<Pt>& pts, double chordTol) {
  for (size_t i = 0; i < c.GetSegmentsCount(); ++i) {
    const MbCurve* s = c.GetSegment(i);
    int n = 1;
    if (!s->IsStraight()) {
      const MbArc* a = static_cast<const MbArc*>(s);
      double r = a->GetRadius();
      double step = r > chordTol ? 2 * std::acos(1 - chordTol / r) : kPi / 2;
      n = std::max(2, static_cast<int>(std::ceil(std::fabs(a->Sweep()) / step)));
    }
    for (int k = 0; k < n; ++k) {
      Pt p;
      s->PointOn(static_cast<double>(k) / n, p);
      pts.push_back(p);
    }
  }
}

inline BPolygon ToRing(const MbContour& c, double chordTol = 2e-4) {
  std::vector<Pt> pts;
  AppendPoints(c, pts, chordTol);
  BPolygon poly;
  for (const Pt& p : pts) bg::append(poly.outer(), BPoint(p.x, p.y));
  bg::correct(poly);
  return poly;
}

// Region of a set of loops by the nesting rule: the outer loops minus their islands.
inline BMulti ToMulti(const std::vector<const MbContour*>& loops, double chordTol = 2e-4) {
  BMulti acc;
  // even-odd: symmetric difference of all loops
  for (const MbContour* c : loops) {
    BMulti one;
    one.push_back(ToRing(*c, chordTol));
    BMulti out;
    bg::sym_difference(acc, one, out);
    acc = out;
  }
  return acc;
}

inline double RegionsArea(const std::vector<MbRegion>& regions) {
  double a = 0;
  for (const MbRegion& r : regions)
    for (const MbContour* c : r) a += c->OrientedArea();
  return a;
}

inline void FreeRegions(std::vector<MbRegion>& regions) {
  for (MbRegion& r : regions)
    for (MbContour* c : r) delete c;
  regions.clear();
}

inline void FreeAll(std::vector<MbContour*>& v) {
  for (MbContour* c : v) delete c;
  v.clear();
}

// A result loop: closed, its segments connected, no self-crossings, some area.
inline ::testing::AssertionResult ValidLoop(const MbContour& c) {
  if (c.IsEmpty()) return ::testing::AssertionFailure() << "empty loop";
  if (!c.IsClosed()) return ::testing::AssertionFailure() << "loop not closed";
  if (!c.CheckConnection(kEps)) return ::testing::AssertionFailure() << "segments do not connect";
  if (c.HasSelfIntersections(kEps * 0.5)) return ::testing::AssertionFailure() << "loop crosses itself";
  if (std::fabs(c.OrientedArea()) <= kEps * c.Length()) return ::testing::AssertionFailure() << "no area";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ValidRegions(const std::vector<MbRegion>& regions) {
  for (const MbRegion& r : regions) {
    if (r.empty()) return ::testing::AssertionFailure() << "empty region";
    if (r[0]->OrientedArea() <= 0) return ::testing::AssertionFailure() << "outer loop not counter-clockwise";
    for (size_t i = 0; i < r.size(); ++i) {
      auto v = ValidLoop(*r[i]);
      if (!v) return v;
      if (i > 0 && r[i]->OrientedArea() >= 0) return ::testing::AssertionFailure() << "hole not clockwise";
    }
  }
  return ::testing::AssertionSuccess();
}

// Maximal deviation of the distance from the source of points along the
// result from d (five points per segment).
inline double MaxDistanceError(const std::vector<const MbContour*>& result,
                               const std::vector<const MbContour*>& source, double d) {
  double worst = 0;
  for (const MbContour* c : result)
    for (size_t i = 0; i < c->GetSegmentsCount(); ++i)
      for (int k = 0; k <= 4; ++k) {
        Pt p;
        c->GetSegment(i)->PointOn(k / 4.0, p);
        double best = 1e300;
        for (const MbContour* s : source) best = std::min(best, s->DistanceToPoint(p));
        worst = std::max(worst, std::fabs(best - d));
      }
  return worst;
}

// Point inside the region of a set of loops by the even-odd rule.
inline bool InsideSet(const std::vector<const MbContour*>& loops, const Pt& p) {
  int n = 0;
  for (const MbContour* c : loops)
    if (c->WindingNumber(p) != 0) ++n;
  return n % 2 == 1;
}

inline std::vector<const MbContour*> Loops(const std::vector<MbRegion>& regions) {
  std::vector<const MbContour*> r;
  for (const MbRegion& g : regions)
    for (const MbContour* c : g) r.push_back(c);
  return r;
}

}  // namespace offtest
