#include "ops_milling/ZLevelStockCorners.h"

#include "ops_milling/ZLevelStockWidening.h"

#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"

namespace {

// A line this close to the stock's outline runs on it.
constexpr double kOnStock = 1e-4;
// The square about a corner reaches this much beyond the tool's radius, so
// that the tool's centre comes to the corner with room to spare.
constexpr double kSpare = 0.5;

using zlevel_stock::FreeLoops;
using zlevel_stock::Loops;

bool OnStock(const Loops& stock, double x, double y) {
  const MbCartPoint p(x, y);
  for (const MbContour* s : stock)
    if (s->DistanceToPoint(p) < kOnStock) return true;
  return false;
}

bool LineOnStock(const Loops& stock, const CElement* e) {
  return e->type == 'L' && OnStock(stock, e->sx, e->sy) && OnStock(stock, e->ex, e->ey) &&
         OnStock(stock, 0.5 * (e->sx + e->ex), 0.5 * (e->sy + e->ey));
}

// Whether the stock's outline turns at (x, y): one of its loops has a vertex
// there between two pieces that do not run on in one direction. Two lines of
// a loop can both lie on the stock and turn away from the loop's area where
// the outline runs straight on: one of them no longer than the tolerance, a
// step of the part's wall beside the stock's side.
bool StockTurnsAt(const Loops& stock, double x, double y) {
  const MbCartPoint p(x, y);
  for (const MbContour* s : stock) {
    const size_t count = s->GetSegmentsCount();
    for (size_t i = 0; i < count; ++i) {
      const MbCurve* before = s->GetSegment((i + count - 1) % count);
      const MbCurve* after = s->GetSegment(i);
      if (after->GetStart().DistanceToPoint(p) >= kOnStock) continue;
      MbVector u, v;
      before->Tangent(1.0, u);
      after->Tangent(0.0, v);
      if (std::fabs(u.x * v.y - u.y * v.x) > 1e-6 || u.x * v.x + u.y * v.y < 0) return true;
    }
  }
  return false;
}

MbContour* Square(double x, double y, double h) {
  std::vector<MbCurve*> sides;
  const double c[5][2] = {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}, {x - h, y - h}};
  for (int i = 0; i < 4; ++i) sides.push_back(new MbLineSegment(MbCartPoint(c[i][0], c[i][1]), MbCartPoint(c[i + 1][0], c[i + 1][1])));
  return new MbContour(sides);
}

// The loop widened at its stock corners; null when it has none (or the
// widening fails: the loop stays as it is).
CContour* Widened(CMathFacade& math, CContour* loop, const Loops& /*others*/, const Loops& stock, double radius) {
  std::vector<const CElement*> elements;
  for (CNode* n = loop->elements.Head(); n; n = n->next) elements.push_back(n->As<CElement>());
  if (elements.size() < 3) return nullptr;
  MbContour* k = math.ToMbContour(loop, 0);
  if (!k || !k->IsClosed()) {
    math.ReleaseContour(k);
    loop->kernelContour = nullptr;
    return nullptr;
  }
  const int orientation = k->Orientation();
  Loops own{k->Duplicate()};
  math.ReleaseContour(k);
  loop->kernelContour = nullptr;
  Loops ears;
  for (size_t i = 0; i < elements.size(); ++i) {
    const CElement* a = elements[i];
    const CElement* b = elements[(i + 1) % elements.size()];
    if (!LineOnStock(stock, a) || !LineOnStock(stock, b)) continue;
    const double ux = a->ex - a->sx, uy = a->ey - a->sy, vx = b->ex - b->sx, vy = b->ey - b->sy;
    const double turn = ux * vy - uy * vx;
    // a corner that turns towards the loop's own area (convex)
    if (!(turn * orientation > 1e-9 * std::hypot(ux, uy) * std::hypot(vx, vy))) continue;
    if (!StockTurnsAt(stock, a->ex, a->ey)) continue;
    // what a square about the corner holds outside the stock
    Loops square{Square(a->ex, a->ey, radius + kSpare)};
    std::vector<MbRegion> outside;
    if (MbBooleanContours({square.begin(), square.end()}, {stock.begin(), stock.end()}, mbBooleanDifference, outside))
      for (MbRegion& r : outside)
        for (MbContour* c : r) ears.push_back(c);
    FreeLoops(square);
  }
  return zlevel_stock::UnitedLoop(math, loop, own, ears, orientation);
}

}  // namespace

void WidenAtStockCorners(CContour* section, const CContour* stockOutline, double toolRadius) {
  zlevel_stock::WidenSectionLoops(section, stockOutline, toolRadius, Widened);
}
