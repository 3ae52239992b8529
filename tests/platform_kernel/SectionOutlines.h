// Large closed outlines like the sections of machined parts, of any number
// of segments: filleted stars and staircase walls.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"

namespace sectionlike {

// A random star polygon whose corners are filleted, most fillets sampled
// into short lines (as a section of a filleted solid gives them), every
// seventh kept as an arc. The star's radius grows with the number of
// corners, so that the features keep their size (about 6 mm between
// corners, fillets of 1 to 8 mm) however long the outline is. Counter-
// clockwise, a little less than n segments.
inline std::unique_ptr<MbContour> Filleted(int n, unsigned seed) {
  constexpr double kPi = 3.141592653589793;
  constexpr int kLinesPerFillet = 6;
  const int m = std::max(8, n / 7);  // corners: one line and six fillet pieces (or one arc) each
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-8.0, 8.0), fillet(1.0, 8.0), wobble(-0.3, 0.3);
  const double R = m * 6.0 / (2 * kPi) + 10;
  std::vector<MbCartPoint> p(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    double a = 2 * kPi * (i + wobble(rng)) / m;
    double r = R + jitter(rng);
    p[i] = MbCartPoint(r * std::cos(a), r * std::sin(a));
  }
  struct Corner {
    MbCartPoint t1, t2, centre;
    double r = 0;
    int sense = 1;
  };
  std::vector<Corner> k(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    const MbCartPoint& A = p[(i + m - 1) % m];
    const MbCartPoint& P = p[i];
    const MbCartPoint& B = p[(i + 1) % m];
    double la = A.DistanceToPoint(P), lb = B.DistanceToPoint(P);
    MbVector u((A.x - P.x) / la, (A.y - P.y) / la), v((B.x - P.x) / lb, (B.y - P.y) / lb);
    double half = 0.5 * std::acos(std::max(-1.0, std::min(1.0, u.x * v.x + u.y * v.y)));
    double r = fillet(rng);
    double t = std::min(r / std::tan(half), 0.4 * std::min(la, lb));
    r = t * std::tan(half);
    MbVector bis(u.x + v.x, u.y + v.y);
    double bl = std::hypot(bis.x, bis.y);
    Corner& c = k[i];
    c.t1 = MbCartPoint(P.x + u.x * t, P.y + u.y * t);
    c.t2 = MbCartPoint(P.x + v.x * t, P.y + v.y * t);
    c.centre = MbCartPoint(P.x + bis.x / bl * r / std::sin(half), P.y + bis.y / bl * r / std::sin(half));
    c.r = r;
    // turning left (a convex corner of a counter-clockwise outline) runs the arc counter-clockwise
    c.sense = (P.x - A.x) * (B.y - P.y) - (P.y - A.y) * (B.x - P.x) > 0 ? 1 : -1;
  }
  auto out = std::make_unique<MbContour>();
  for (int i = 0; i < m; ++i) {
    const Corner& c = k[i];
    const Corner& next = k[(i + 1) % m];
    if (i % 7 == 3) {
      out->AddSegment(new MbArc(c.centre, c.r, c.t1, c.t2, c.sense));
    } else {
      double a0 = std::atan2(c.t1.y - c.centre.y, c.t1.x - c.centre.x);
      double a1 = std::atan2(c.t2.y - c.centre.y, c.t2.x - c.centre.x);
      double sweep = a1 - a0;
      if (c.sense > 0 && sweep < 0) sweep += 2 * kPi;
      if (c.sense < 0 && sweep > 0) sweep -= 2 * kPi;
      MbCartPoint prev = c.t1;
      for (int q = 1; q <= kLinesPerFillet; ++q) {
        double a = a0 + sweep * q / kLinesPerFillet;
        MbCartPoint pt = q == kLinesPerFillet ? c.t2
                                              : MbCartPoint(c.centre.x + c.r * std::cos(a), c.centre.y + c.r * std::sin(a));
        out->AddSegment(new MbLineSegment(prev, pt));
        prev = pt;
      }
    }
    out->AddSegment(new MbLineSegment(c.t2, next.t1));
  }
  return out;
}

// A hole's wall of radius 8.3 mm about the origin sectioned where it slopes:
// its lower third and more a staircase of n / 2 arcs of the circle about centres a
// few micrometres apart, joined by vertical steps of as much, the rest one
// arc. Counter-clockwise, n segments (at least 4).
inline std::unique_ptr<MbContour> Staircase(int n, unsigned seed) {
  constexpr double kPi = 3.141592653589793;
  constexpr double R = 8.3;
  const int k = std::max(1, n / 2 - 1);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> step(-2e-6, 2e-6);
  std::vector<double> dy(static_cast<size_t>(k) + 1);
  dy[0] = 0;
  for (int i = 1; i <= k; ++i) dy[i] = std::max(-5e-6, std::min(5e-6, dy[i - 1] + step(rng)));
  const double a0 = -5 * kPi / 6, a1 = -kPi / 6;
  auto at = [&](int i, double a) { return MbCartPoint(R * std::cos(a), dy[i] + R * std::sin(a)); };
  auto angle = [&](int i) { return a0 + (a1 - a0) * i / k; };
  auto out = std::make_unique<MbContour>();
  for (int i = 0; i < k; ++i) {
    out->AddSegment(new MbArc(MbCartPoint(0, dy[i]), R, at(i, angle(i)), at(i, angle(i + 1)), 1));
    out->AddSegment(new MbLineSegment(at(i, angle(i + 1)), at(i + 1, angle(i + 1))));
  }
  out->AddSegment(new MbArc(MbCartPoint(0, dy[k]), R, at(k, a1), at(k, a0 + 2 * kPi), 1));
  out->AddSegment(new MbLineSegment(at(k, a0 + 2 * kPi), at(0, a0)));
  return out;
}

}  // namespace sectionlike
