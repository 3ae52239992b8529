#pragma once
// Loops the strategy tests make their regions of, at a level z: a polygon of
// lines (closed from its last corner back to its first) and a full circle.
#include <cstddef>
#include <vector>

#include "core/Contour.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionContour.h"

namespace loop_fixtures {

struct Pt {
  double x, y;
};

inline CContour* Polygon(const std::vector<Pt>& pts, double z) {
  CContour* c = region_contour::NewContour();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Pt& a = pts[i];
    const Pt& b = pts[(i + 1) % pts.size()];
    region_contour::AddLine(c, a.x, a.y, z, b.x, b.y, z, 0);
  }
  c->zLevel = z;
  return c;
}

inline CContour* Circle(double cx, double cy, double r, double z) {
  CContour* c = region_contour::NewContour();
  CElement* e = region_contour::NewArc(cx, cy, r, cx + r, cy, cx + r, cy, z, -1, 0);
  e->type = 'C';
  c->elements.Append(e);
  c->zLevel = z;
  return c;
}

// The values of a level the region tests clear: approach height 2,
// clearance 1, approach gap 1, rapid minimum distance 5, step 0.6 x R,
// rough only, finishing at 3000 rpm and 200 mm/min when asked for.
inline RegionPathParams LevelParams(int cycle, double z, double r) {
  RegionPathParams p;
  p.z = z;
  p.zApproach = 2;
  p.clearance = 1;
  p.approachGap = 1;
  p.rapidMinDist = 5;
  p.toolRadius = r;
  p.step = 0.6 * r;
  p.cycleType = cycle;
  p.mode = 1;
  p.finishSpindle = 3000;
  p.finishFeed = 200;
  return p;
}

}  // namespace loop_fixtures
