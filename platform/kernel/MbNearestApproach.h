// Private to the kernel layer's .cpp files: the least of a function between
// two parameters by golden sections, about a least value samples found
// there; and whether a distance along a curve comes under a bound so.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// The least f(t) the golden sections between lo and hi meet (at most 60),
// least being the least f known there already (a sample's between them);
// they stop once it falls under stop.
template <class F>
double MbGoldenLeast(const F& f, double lo, double hi, double least,
                     double stop = -std::numeric_limits<double>::infinity()) {
  const double g = 0.5 * (std::sqrt(5.0) - 1);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  least = std::min(least, std::min(f1, f2));
  for (int it = 0; it < 60 && least >= stop; ++it) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = f(x2);
    }
    least = std::min(least, std::min(f1, f2));
  }
  return least;
}

// True when |dist(t)| falls under near for some t the search between lo and
// hi meets, least being the least |dist| known there already.
template <class Dist>
bool MbComesWithin(const Dist& dist, double lo, double hi, double least, double near) {
  return MbGoldenLeast([&](double t) { return std::fabs(dist(t)); }, lo, hi, least, near) < near;
}
