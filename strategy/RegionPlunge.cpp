/*
 * Keeps the plunge points and the current entry record per thread, so levels computed in parallel
 * do not share them, and registers the lookup of a node's first pass.
 */
#include "strategy/RegionPlunge.h"

#include "core/Contour.h"
#include "operation/Mill.h"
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
thread_local CParamPlungeZ* s_entryRecord = nullptr;  // the level's own, given to CreateRegionPath
}  // namespace

CParamPlungeZ* RegionEntryRecord(CMill* op) {
  if (s_entryRecord) return s_entryRecord;
  return op ? op->GetPlungeZ() : nullptr;
}

RegionEntryRecordScope::RegionEntryRecordScope(CParamPlungeZ* record) : previous_(s_entryRecord) {
  // A null record leaves the outer scope's one in force; previous_ is saved either way, so nested
  // scopes must end in reverse order.
  if (record) s_entryRecord = record;
}

RegionEntryRecordScope::~RegionEntryRecordScope() { s_entryRecord = previous_; }

namespace {
CContour* NodeFirstPass(CRegionNode* node) {
  // A null node or one without passes gives null.
  CNode* first = node ? node->passes.Head() : nullptr;
  return first ? first->As<CContour>() : nullptr;
}
}  // namespace

void InstallRegionEntryLink() { SetRegionFirstPassAccessor(&NodeFirstPass); }
