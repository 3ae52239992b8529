#include "strategy/RegionPlunge.h"

#include "core/Contour.h"
#include "operation/MillEntries.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"

using namespace region_contour;

CNodeList& RegionPlungePoints() {
  thread_local CNodeList points;  // a level computed on a thread of its own keeps its own
  return points;
}

void ClearRegionPlungePoints() { FreePointList(RegionPlungePoints()); }

namespace {
CContour* NodeFirstPass(CRegionNode* node) {
  CNode* first = node ? node->passes.Head() : nullptr;
  return first ? first->As<CContour>() : nullptr;
}
}  // namespace

void InstallRegionEntryLink() { SetRegionFirstPassAccessor(&NodeFirstPass); }
