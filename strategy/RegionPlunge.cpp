#include "strategy/RegionPlunge.h"

#include <cmath>

#include "core/Contour.h"
#include "core/Globals.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"

using namespace region_contour;

CNodeList& RegionPlungePoints() {
  static CNodeList points;
  return points;
}

void ClearRegionPlungePoints() { FreePointList(RegionPlungePoints()); }

namespace {
CElement* FeedElement(double x, double y, double z, double spindle, double feed) {
  CElement* e = (new CElement)->Init(x, y, z, x, y, z, 'R', 0);
  e->spindle = spindle;
  e->feed = feed;
  return e;
}
}  // namespace

void RegionInsertFeed(CContour* c, double spindle, double feed) {
  if (!c || c->Count() == 0) return;
  double x = 0, y = 0, z = 0;
  c->GetStartPoint3D(x, y, z);
  c->elements.InsertBefore(0, FeedElement(x, y, z, spindle, feed));
}

void RegionChangeFeed(CContour* c, double spindle, double feed) {
  if (!c || c->Count() == 0) return;
  double x = 0, y = 0, z = 0;
  c->GetEndPoint3D(x, y, z);
  c->elements.Append(FeedElement(x, y, z, spindle, feed));
}

CContour* RegionStraightEntry(CMill* operation, double x, double y, double z, double h,
                              const CParamPlungeZ* record) {
  CContour* c = NewContour();
  double e = record ? record->LoweringLength : 0;
  CElement* down = AddLine(c, x, y, z + h + e, x, y, z + e, 0);
  if (record && record->isOwnFeed) down->feed = record->Feed;
  if (e > 0.001) {
    CElement* low = AddLine(c, x, y, z + e, x, y, z, 0);
    if (record->isLoweringFeed) low->feed = record->LoweringFeed;
  }
  if (operation && record && (record->isOwnFeed || record->isLoweringFeed))
    RegionChangeFeed(c, operation->Nshp, operation->Spod);
  return c;
}

CContour* RegionHelixEntry(CMill* operation, CRegionNode*, double x, double y, double zTop, double depth,
                           const CParamPlungeZ* record) {
  if (!record || record->Angle < 0.5 || record->Diameter / 2 < 0.1 || !(depth > 0)) return nullptr;
  double r = record->Diameter / 2;
  double pitch = std::tan(g_Pi * record->Angle / 180.0) * 2 * g_Pi * r;
  int turns = static_cast<int>(std::ceil(depth / pitch - 1e-9));
  if (turns < 1) turns = 1;
  int halves = 2 * turns;
  int dir = record->Direction == 1 ? 1 : -1;
  CContour* c = NewContour();
  double sx = x + r, sy = y;
  for (int i = 0; i < halves; ++i) {
    double z1 = zTop - depth * i / halves, z2 = zTop - depth * (i + 1) / halves;
    double ex = (i % 2 == 0) ? x - r : x + r;
    CElement* a = NewArc(x, y, r, sx, sy, ex, y, z1, dir, 0);
    a->ez = z2;
    c->elements.Append(a);
    sx = ex;
  }
  // back to the centre on the bottom
  AddLine(c, sx, sy, zTop - depth, x, y, zTop - depth, 0);
  if (operation && record->isOwnFeed) {
    RegionInsertFeed(c, operation->Nshp, record->Feed);
    RegionChangeFeed(c, operation->Nshp, operation->Spod);
  }
  return c;
}
