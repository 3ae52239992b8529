// Private to the kernel layer's .cpp files: whether a distance along a curve
// comes under a bound between two parameters, by golden sections about a
// least distance the samples found there.
#pragma once

#include <algorithm>
#include <cmath>

// True when |dist(t)| falls under near for some t the search between lo and
// hi meets (at most 60 sections), least being the least |dist| known there
// already (a sample's between them).
template <class Dist>
bool MbComesWithin(const Dist& dist, double lo, double hi, double least, double near) {
  const double g = 0.5 * (std::sqrt(5.0) - 1);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = std::fabs(dist(x1)), f2 = std::fabs(dist(x2));
  least = std::min(least, std::min(f1, f2));
  for (int it = 0; it < 60 && least >= near; ++it) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = std::fabs(dist(x1));
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = std::fabs(dist(x2));
    }
    least = std::min(least, std::min(f1, f2));
  }
  return least < near;
}
