#include "ops_milling/FloorReach.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/ToolClearance.h"

namespace {

// The cylinder starts this far over the floor: the floor's own triangles
// (and the mesh's error about them) lie below it.
constexpr double kOverFloor = 0.02;
// A disc must overlap the floor by this much across to cut anything of it.
constexpr double kLeastOverlap = 0.05;
// At most this many centres are tried on one floor (the grid coarsens).
constexpr double kMostCentres = 40000;

struct Triangle2D {
  double x[3], y[3];
  double x0, y0, x1, y1;  // box
};

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Distance from the point to the triangle seen from above (0 inside).
double TriangleDistance(const Triangle2D& t, double px, double py) {
  double sign = 0;
  bool inside = true;
  for (int k = 0; k < 3 && inside; ++k) {
    const int n = (k + 1) % 3;
    const double cross = (t.x[n] - t.x[k]) * (py - t.y[k]) - (t.y[n] - t.y[k]) * (px - t.x[k]);
    if (cross == 0) continue;
    if (sign == 0) sign = cross;
    inside = (cross > 0) == (sign > 0);
  }
  if (inside) return 0;
  double d = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    const int n = (k + 1) % 3;
    d = std::min(d, SegmentDistance(px, py, t.x[k], t.y[k], t.x[n], t.y[n]));
  }
  return d;
}

}  // namespace

bool ToolReachesFloor(const FloorReachQuery& q, const CToolClearance& clearance,
                      const std::function<bool(double x, double y)>& stockOver) {
  if (!q.triangles || q.triangles->size() < 9 || !(q.radius > 0) || !(q.top > q.z + kOverFloor) || !clearance.Ok())
    return false;
  const std::vector<double>& xyz = *q.triangles;
  std::vector<Triangle2D> triangles;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (size_t i = 0; i + 9 <= xyz.size(); i += 9) {
    Triangle2D t;
    for (int k = 0; k < 3; ++k) t.x[k] = xyz[i + 3 * k], t.y[k] = xyz[i + 3 * k + 1];
    t.x0 = std::min({t.x[0], t.x[1], t.x[2]}), t.x1 = std::max({t.x[0], t.x[1], t.x[2]});
    t.y0 = std::min({t.y[0], t.y[1], t.y[2]}), t.y1 = std::max({t.y[0], t.y[1], t.y[2]});
    x0 = std::min(x0, t.x0), y0 = std::min(y0, t.y0), x1 = std::max(x1, t.x1), y1 = std::max(y1, t.y1);
    triangles.push_back(t);
  }
  const double r = q.radius, reach = r - kLeastOverlap;
  if (!(reach > 0)) return false;
  x0 -= r, y0 -= r, x1 += r, y1 += r;
  double step = r / 4;
  while ((std::floor((x1 - x0) / step) + 1) * (std::floor((y1 - y0) / step) + 1) > kMostCentres) step *= 1.25;
  // the centres that overlap the floor, by their distance off it
  std::vector<std::pair<double, std::pair<double, double>>> centres;
  for (double y = y0 + 0.5 * std::fmod(y1 - y0, step); y <= y1; y += step)
    for (double x = x0 + 0.5 * std::fmod(x1 - x0, step); x <= x1; x += step) {
      double d = std::numeric_limits<double>::infinity();
      for (const Triangle2D& t : triangles) {
        if (x < t.x0 - reach || x > t.x1 + reach || y < t.y0 - reach || y > t.y1 + reach) continue;
        d = std::min(d, TriangleDistance(t, x, y));
        if (d == 0) break;
      }
      if (d < reach) centres.push_back({d, {x, y}});
    }
  std::stable_sort(centres.begin(), centres.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [d, at] : centres) {
    if (clearance.CylinderVerdict(at.first, at.second, r, q.z + kOverFloor, q.top) != MbBodyVerdict::Clear) continue;
    if (!stockOver || stockOver(at.first, at.second)) return true;
  }
  return false;
}
