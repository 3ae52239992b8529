/*
 * Opens thin walls in a section by offsets and boolean operations on kernel contours. Run turns
 * both sections into loops, grows and shrinks the lower one, clips the outcome with the higher
 * one, subtracts the original and unites the large enough remainder with it. The steps read loops
 * through View and hand on new ones, which Run deletes even when a step fails. Both sections must
 * be set before Run, and TakeResult comes after it.
 */
#include "ops_milling/LowSliverOpening.h"

#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "ops_milling/ZLayerRecord.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace {

void FreeLoops(std::vector<MbContour*>& loops) {
  for (MbContour* k : loops) delete k;
  loops.clear();
}

// The loops of the regions, the regions emptied.
std::vector<MbContour*> Flatten(std::vector<MbRegion>& regions) {
  std::vector<MbContour*> loops;
  for (MbRegion& r : regions)
    for (MbContour* k : r)
      if (k) loops.push_back(k);
  regions.clear();
  return loops;
}

void FreeRegions(std::vector<MbRegion>& regions) {
  std::vector<MbContour*> loops = Flatten(regions);
  FreeLoops(loops);
}

std::vector<const MbContour*> View(const std::vector<MbContour*>& loops) {
  return std::vector<const MbContour*>(loops.begin(), loops.end());
}

// The closed loops of a section as kernel contours of their own; false when
// a loop does not close (the section cannot be judged).
bool SectionLoops(const CContour* section, std::vector<MbContour*>& out) {
  CMathFacade math;
  CContour* copy = section->Clone();
  CNodeList loops;
  SplitSectionIntoLoops(copy, loops);
  bool closed = !loops.IsEmpty();
  for (CNode* n = loops.Head(); n; n = n->next) {
    CContour* loop = n->As<CContour>();
    // After the first loop that fails, the rest are no longer converted but are still freed.
    MbContour* k = closed ? math.ToMbContour(loop, 0) : nullptr;
    if (!k || k->IsEmpty() || !k->IsClosed()) closed = false;
    else if (!MbContourIsDegenerate(*k)) out.push_back(k->Duplicate());
    // k goes back to the facade, which is why out holds duplicates. The loop's own pointer is then
    // cleared so that it does not refer to the released contour.
    if (k) math.ReleaseContour(k);
    loop->kernelContour = nullptr;
    loop->Free();
    delete loop;
  }
  loops.Clear();
  copy->Free();
  delete copy;
  if (!closed) FreeLoops(out);
  return closed && !out.empty();
}

// The height of a section's elements.
double SectionHeight(const CContour* section) {
  const CNode* n = section->elements.Head();
  return n ? n->As<CElement>()->sz : section->zLevel;
}

double RegionArea(const MbRegion& r) {
  double area = 0;
  // The first loop of a region counts as its outer boundary and the others as holes: 100 with a
  // hole of 4 gives 96.
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i]) area += (i == 0 ? 1 : -1) * std::fabs(r[i]->OrientedArea());
  return area;
}

}  // namespace

LowSliverOpening::~LowSliverOpening() {
  if (result_) {
    result_->Free();
    delete result_;
  }
}

// Ownership passes with the pointer: a second call returns null until Run succeeds again.
CContour* LowSliverOpening::TakeResult() {
  CContour* r = result_;
  result_ = nullptr;
  return r;
}

bool LowSliverOpening::Run() {
  opened_ = 0;
  if (result_) {
    result_->Free();
    delete result_;
    result_ = nullptr;
  }
  if (!low_ || !high_ || !(width_ > 0)) return false;
  std::vector<MbContour*> low, high;
  if (!SectionLoops(low_, low) || !SectionLoops(high_, high)) {
    FreeLoops(low);
    FreeLoops(high);
    return false;
  }
  // the section closed over gaps narrower than the width, within what the
  // higher section holds open, less the section itself
  std::vector<MbRegion> grown, closed, within, added;
  // At the default width of 0.2 each offset is 0.1: areas 0.15 apart overlap once grown and stay
  // joined when shrunk back. A failed step leaves ok false, which skips the later kernel calls.
  bool ok = MbOffsetRegion(View(low), -width_ / 2, grown);
  std::vector<MbContour*> grownLoops = Flatten(grown);
  ok = ok && !grownLoops.empty() && MbOffsetRegion(View(grownLoops), width_ / 2, closed);
  FreeLoops(grownLoops);
  std::vector<MbContour*> closedLoops = Flatten(closed);
  ok = ok && !closedLoops.empty() && MbBooleanContours(View(closedLoops), View(high), mbBooleanIntersection, within);
  FreeLoops(closedLoops);
  std::vector<MbContour*> withinLoops = Flatten(within);
  ok = ok && !withinLoops.empty() && MbBooleanContours(View(withinLoops), View(low), mbBooleanDifference, added);
  FreeLoops(withinLoops);
  FreeLoops(high);
  std::vector<MbContour*> kept;
  for (MbRegion& r : added) {
    if (RegionArea(r) < leastArea_) continue;
    opened_ += RegionArea(r);
    for (MbContour*& k : r) {
      kept.push_back(k);
      // kept now owns the loop; the null makes Flatten pass over it, so FreeRegions below deletes
      // only the loops of regions that were too small.
      k = nullptr;
    }
  }
  FreeRegions(added);
  std::vector<MbRegion> joined;
  ok = ok && !kept.empty() && MbBooleanContours(View(low), View(kept), mbBooleanUnion, joined);
  FreeLoops(kept);
  FreeLoops(low);
  if (!ok || joined.empty()) {
    FreeRegions(joined);
    opened_ = 0;
    return false;
  }
  CMathFacade math;
  const double z = SectionHeight(low_);
  result_ = (new CContour)->Init();
  result_->zLevel = low_->zLevel;
  for (MbContour* k : Flatten(joined)) {
    if (CContour* loop = math.FromMbContour(k, z)) {
      result_->elements.AppendList(loop->elements);
      // The elements now belong to the result; emptying the list keeps Free from taking them down
      // with the loop.
      loop->elements.Clear();
      loop->Free();
      delete loop;
    }
    delete k;
  }
  return true;
}
