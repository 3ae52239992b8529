#include "ops_milling/ZLayersStockSides.h"

#include "ops_milling/ZLevelStockWidening.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbOffset.h"

namespace {

// A line this close to the stock's outline runs on it.
constexpr double kOnStockSide = 1e-4;
// The depth of the band along a side in which the material the tool leaves
// is looked for.
constexpr double kBand = 0.5;
// Of that band, a stretch longer than this (mm) left by the tool is material
// the tool does not reach from within the loop: a strip narrower than the
// tool, or the corner between the side and a wall that meets it, which a
// tool kept within the loop rounds off.
constexpr double kStrip = 0.2;
// Left material in the band of less than this area (mm2) is none.
constexpr double kLeftArea = 0.01;
// The band outside reaches this much beyond the tool's radius, so that the
// tool's centre comes to the side with room to spare.
constexpr double kRoom = 0.5;

using zlevel_stock::Loops;

void Free(Loops& loops) { zlevel_stock::FreeLoops(loops); }

void Free(std::vector<MbRegion>& regions) {
  for (MbRegion& r : regions) Free(r);
  regions.clear();
}

std::vector<const MbContour*> View(const Loops& loops) { return {loops.begin(), loops.end()}; }

Loops Flat(std::vector<MbRegion>& regions) {
  Loops out;
  for (MbRegion& r : regions)
    for (MbContour* k : r) out.push_back(k);
  regions.clear();
  return out;
}

bool NearStock(const Loops& stock, double x, double y) {
  const MbCartPoint p(x, y);
  return std::any_of(stock.begin(), stock.end(),
                     [&](const MbContour* s) { return s->DistanceToPoint(p) < kOnStockSide; });
}

bool SideOfStock(const Loops& stock, const CElement* e) {
  return e->type == 'L' && NearStock(stock, e->sx, e->sy) && NearStock(stock, e->ex, e->ey) &&
         NearStock(stock, 0.5 * (e->sx + e->ex), 0.5 * (e->sy + e->ey));
}

// A straight stretch of the loop along the stock's outline.
struct Side {
  double sx, sy, ex, ey;
};

// Whether line b goes straight on from where line a ends.
bool GoesOn(const CElement* a, const CElement* b) {
  const double ux = a->ex - a->sx, uy = a->ey - a->sy, vx = b->ex - b->sx, vy = b->ey - b->sy;
  const double la = std::hypot(ux, uy), lb = std::hypot(vx, vy);
  return la > 0 && lb > 0 && std::hypot(b->sx - a->ex, b->sy - a->ey) < kOnStockSide &&
         std::fabs(ux * vy - uy * vx) < 1e-6 * la * lb && ux * vx + uy * vy > 0;
}

// The loop's stretches along the stock's sides: the lines on the stock that
// go straight on one from another are one side (the sections the loop was
// made of may split a side anywhere, a few mm short of a wall that meets
// it, and the band beside a piece that short holds no tool).
std::vector<Side> SidesOfStock(const Loops& stock, const CContour* loop) {
  std::vector<const CElement*> elements;
  for (CNode* n = loop->elements.Head(); n; n = n->next) elements.push_back(n->As<CElement>());
  const size_t count = elements.size();
  std::vector<char> on(count);
  for (size_t i = 0; i < count; ++i) on[i] = SideOfStock(stock, elements[i]);
  // a run starts at a side that does not go on from the one before it
  auto continues = [&](size_t i) {
    const size_t before = (i + count - 1) % count;
    return on[i] && on[before] && before != i && GoesOn(elements[before], elements[i]);
  };
  size_t first = 0;
  while (first < count && continues(first)) ++first;
  std::vector<Side> sides;
  if (first == count) {  // every line goes on from the one before: no loop runs so
    for (size_t i = 0; i < count; ++i)
      if (on[i]) sides.push_back({elements[i]->sx, elements[i]->sy, elements[i]->ex, elements[i]->ey});
    return sides;
  }
  for (size_t k = 0; k < count; ++k) {
    const size_t i = (first + k) % count;
    if (!on[i]) continue;
    if (continues(i) && !sides.empty()) {
      sides.back().ex = elements[i]->ex;
      sides.back().ey = elements[i]->ey;
    } else {
      sides.push_back({elements[i]->sx, elements[i]->sy, elements[i]->ex, elements[i]->ey});
    }
  }
  return sides;
}

// The side laid onto the line of the stock's outline it runs on (its ends
// projected onto that line). The loop's lines along the stock come from
// sections and may lean off the stock's side by a fraction of a micrometre;
// a band laid along a leaning side leans as well, and where it meets the
// square about a stock corner (laid along the stock) the two leave a wedge
// between them a micrometre wide that the union keeps as a slit into the
// loop: a wall the tool keeps off.
Side OnStockLine(const Loops& stock, Side side) {
  const MbCartPoint middle(0.5 * (side.sx + side.ex), 0.5 * (side.sy + side.ey));
  const MbCurve* line = nullptr;
  double nearest = kOnStockSide;
  for (const MbContour* s : stock)
    for (size_t i = 0; i < s->GetSegmentsCount(); ++i) {
      const MbCurve* c = s->GetSegment(i);
      if (!c->IsStraight()) continue;
      const double d = c->DistanceToPoint(middle);
      if (d < nearest) {
        nearest = d;
        line = c;
      }
    }
  if (!line) return side;
  const MbCartPoint& a = line->GetStart();
  const double dx = line->GetEnd().x - a.x, dy = line->GetEnd().y - a.y, l2 = dx * dx + dy * dy;
  if (!(l2 > 0)) return side;
  const auto project = [&](double& x, double& y) {
    const double t = ((x - a.x) * dx + (y - a.y) * dy) / l2;
    x = a.x + t * dx;
    y = a.y + t * dy;
  };
  project(side.sx, side.sy);
  project(side.ex, side.ey);
  return side;
}

// The rectangle over [t0, t1] along the unit direction (ux, uy) from (x, y),
// reaching h along the normal (nx, ny).
MbContour* Band(double x, double y, double ux, double uy, double nx, double ny, double t0, double t1, double h) {
  const double c[5][2] = {{x + ux * t0, y + uy * t0},
                          {x + ux * t1, y + uy * t1},
                          {x + ux * t1 + nx * h, y + uy * t1 + ny * h},
                          {x + ux * t0 + nx * h, y + uy * t0 + ny * h},
                          {x + ux * t0, y + uy * t0}};
  std::vector<MbCurve*> sides;
  for (int i = 0; i < 4; ++i)
    sides.push_back(new MbLineSegment(MbCartPoint(c[i][0], c[i][1]), MbCartPoint(c[i + 1][0], c[i + 1][1])));
  return new MbContour(sides);
}

// The stretches along side e (parameters from its start) where the band of
// material inside the loop next to it is left by a tool whose reach is
// `reached`, each longer than `strip`.
std::vector<std::pair<double, double>> StripsLeft(const MbContour& loop, const Loops& reached, const Side* e,
                                                  double ux, double uy, double nx, double ny, double length,
                                                  double strip) {
  std::vector<std::pair<double, double>> strips;
  Loops band{Band(e->sx, e->sy, ux, uy, nx, ny, 0, length, kBand)};
  std::vector<MbRegion> inside;
  const bool ok = MbBooleanContours(View(band), {&loop}, mbBooleanIntersection, inside);
  Free(band);
  if (!ok) {
    Free(inside);
    return strips;
  }
  Loops material = Flat(inside);
  std::vector<MbRegion> left;
  if (MbBooleanContours(View(material), View(reached), mbBooleanDifference, left)) {
    for (const MbRegion& r : left) {
      if (r.empty() || std::fabs(r[0]->OrientedArea()) < kLeftArea) continue;
      const MbRect& box = r[0]->GetBox();
      double t0 = length, t1 = 0;
      for (double x : {box.left, box.right})
        for (double y : {box.bottom, box.top}) {
          const double t = (x - e->sx) * ux + (y - e->sy) * uy;
          t0 = std::min(t0, t);
          t1 = std::max(t1, t);
        }
      if (t1 - t0 > strip) strips.emplace_back(std::max(0.0, t0), std::min(length, t1));
    }
  }
  Free(left);
  Free(material);
  return strips;
}

// The loop widened along the stock sides it leaves strips on; null when it
// leaves none (or the widening fails: the loop stays as it is).
CContour* Widened(CMathFacade& math, CContour* loop, const Loops& others, const Loops& stock, double radius) {
  const std::vector<Side> sides = SidesOfStock(stock, loop);
  if (sides.empty() || loop->elements.Count() < 3) return nullptr;
  MbContour* k = math.ToMbContour(loop, 0);
  const bool closed = k && k->IsClosed() && !MbContourIsDegenerate(*k);
  Loops own;
  if (closed) own.push_back(k->Duplicate());
  math.ReleaseContour(k);
  loop->kernelContour = nullptr;
  if (own.empty()) return nullptr;
  const int orientation = own[0]->Orientation();

  // what the tool reaches from within the loop: its centres' room (kept
  // off the islands inside the loop too) grown back by its radius (a little
  // more: the cusps of the passes) (an offset that fails widens nothing)
  std::vector<const MbContour*> area{own[0]};
  for (const MbContour* other : others) {
    const MbCartPoint* start = other ? other->StartPoint() : nullptr;
    if (start && own[0]->PointClassification(*start, 1e-6) == mbInside) area.push_back(other);
  }
  std::vector<MbRegion> centres, reach;
  if (!MbOffsetRegion(area, radius, centres)) {
    Free(centres);
    Free(own);
    return nullptr;
  }
  Loops room = Flat(centres);
  const bool grown = room.empty() || MbOffsetRegion(View(room), -(radius + 10 * kOnStockSide), reach);
  Free(room);
  Loops reached = Flat(reach);
  if (!grown) {
    Free(reached);
    Free(own);
    return nullptr;
  }

  Loops bands;
  for (const Side& loopSide : sides) {
    const Side side = OnStockLine(stock, loopSide);
    const Side* e = &side;
    const double length = std::hypot(e->ex - e->sx, e->ey - e->sy);
    // a side shorter than the band is deep still counts: the stub that the
    // square about a stock corner leaves of a side up to a wall meeting it
    // (the ledge under the wall a little wider than the tool's radius)
    if (length <= kStrip) continue;
    const double ux = (e->ex - e->sx) / length, uy = (e->ey - e->sy) / length;
    // the loop's own side of the line
    double nx = -uy, ny = ux;
    const MbCartPoint probe(0.5 * (e->sx + e->ex) + nx * 1e-3, 0.5 * (e->sy + e->ey) + ny * 1e-3);
    if (own[0]->PointClassification(probe, 1e-6) != mbInside) {
      nx = -nx;
      ny = -ny;
    }
    for (const auto& [t0, t1] : StripsLeft(*own[0], reached, e, ux, uy, nx, ny, length, kStrip)) {
      // the band outside the stock over the strip and twice the tool's
      // radius on either side of it, up to the side's ends: to reach the end
      // of a strip by a wall that meets the side, the tool's centre stands
      // up to a radius beyond the strip (a radius off the wall: the stretch
      // a large tool rounds off there is shorter than its radius), and a
      // radius off the band's end
      const double a = std::max(0.0, t0 - 2 * radius - kRoom), b = std::min(length, t1 + 2 * radius + kRoom);
      Loops outside{Band(e->sx, e->sy, ux, uy, -nx, -ny, a, b, radius + kRoom)};
      std::vector<MbRegion> beyond;
      if (MbBooleanContours(View(outside), View(stock), mbBooleanDifference, beyond))
        for (MbContour* c : Flat(beyond)) bands.push_back(c);
      Free(beyond);
      Free(outside);
    }
  }
  Free(reached);
  return zlevel_stock::UnitedLoop(math, loop, own, bands, orientation);
}

}  // namespace

void WidenAlongStockSides(CContour* section, const CContour* stockOutline, double toolRadius) {
  zlevel_stock::WidenSectionLoops(section, stockOutline, toolRadius, Widened);
}
