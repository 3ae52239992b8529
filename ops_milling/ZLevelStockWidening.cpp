#include "ops_milling/ZLevelStockWidening.h"

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"

namespace zlevel_stock {

void FreeLoops(Loops& loops) {
  for (MbContour* k : loops) delete k;
  loops.clear();
}

void WidenSectionLoops(CContour* section, const CContour* stockOutline, double toolRadius, LoopWidening widen) {
  if (!section || !stockOutline || !(toolRadius > 0)) return;
  CMathFacade math;
  Loops stock;
  for (CNode* n = stockOutline->children.Head(); n; n = n->next) {
    MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
    if (k && k->IsClosed() && !MbContourIsDegenerate(*k)) stock.push_back(k->Duplicate());
    math.ReleaseContour(k);
    n->As<CContour>()->kernelContour = nullptr;
  }
  if (stock.empty()) return;
  // the section's loops as they were, each widening told of the others
  std::vector<Loops> others(size_t(section->children.Count()));
  {
    Loops all;
    for (CNode* n = section->children.Head(); n; n = n->next) {
      MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
      all.push_back(k && k->IsClosed() && !MbContourIsDegenerate(*k) ? k->Duplicate() : nullptr);
      math.ReleaseContour(k);
      n->As<CContour>()->kernelContour = nullptr;
    }
    for (size_t i = 0; i < all.size(); ++i)
      for (size_t j = 0; j < all.size(); ++j)
        if (j != i && all[j]) others[i].push_back(all[j]);
    others.push_back(all);  // owns them
  }
  bool changed = false;
  size_t index = 0;
  for (CNode* n = section->children.Head(); n; n = n->next, ++index) {
    CContour* loop = n->As<CContour>();
    CContour* wide = widen(math, loop, others[index], stock, toolRadius);
    if (!wide) continue;
    loop->Free();
    delete loop;
    n->SetPtr(wide);
    changed = true;
  }
  FreeLoops(stock);
  for (MbContour* k : others.back()) delete k;
  if (!changed) return;
  section->DeleteElements();
  for (CNode* n = section->children.Head(); n; n = n->next) section->AppendCopy(n->As<CContour>());
}

namespace {

void FreeRegions(std::vector<MbRegion>& regions) {
  for (MbRegion& r : regions) FreeLoops(r);
  regions.clear();
}

// The loops of the regions, outer boundaries and holes alike (the regions
// are emptied): a set whose loops do not cross.
Loops Flattened(std::vector<MbRegion>& regions) {
  Loops loops;
  for (MbRegion& r : regions) loops.insert(loops.end(), r.begin(), r.end());
  regions.clear();
  return loops;
}

// The union of the added areas as one set of loops that do not cross: the
// areas added at two corners or along two stretches of a side near each
// other overlap, and a set of crossing loops is no region. Empty when a
// union fails. Frees `added`.
Loops Merged(Loops& added) {
  Loops merged;
  for (MbContour* piece : added) {
    if (merged.empty()) {
      merged.push_back(piece->Duplicate());
      continue;
    }
    std::vector<MbRegion> united;
    const bool ok = MbBooleanContours({merged.begin(), merged.end()}, {piece}, mbBooleanUnion, united);
    FreeLoops(merged);
    if (!ok) {
      FreeRegions(united);
      break;
    }
    merged = Flattened(united);
  }
  FreeLoops(added);
  return merged;
}

}  // namespace

CContour* UnitedLoop(CMathFacade& math, const CContour* loop, Loops& own, Loops& added, int orientation) {
  Loops merged = Merged(added);
  if (merged.empty()) {
    FreeLoops(own);
    return nullptr;
  }
  std::vector<MbRegion> united;
  const bool ok = MbBooleanContours({own.begin(), own.end()}, {merged.begin(), merged.end()}, mbBooleanUnion, united);
  FreeLoops(own);
  FreeLoops(merged);
  const auto freeUnited = [&united] { FreeRegions(united); };
  if (!ok || united.size() != 1 || united[0].size() != 1) {
    freeUnited();
    return nullptr;
  }
  const double z = loop->elements.IsEmpty() ? loop->zLevel : loop->elements.Head()->As<CElement>()->sz;
  CContour* wide = math.FromMbContour(united[0][0], z);
  freeUnited();
  if (!wide) return nullptr;
  MbContour* w = math.ToMbContour(wide, 0);
  if (w && w->Orientation() != orientation) wide->Reverse();
  math.ReleaseContour(w);
  wide->kernelContour = nullptr;
  wide->zLevel = loop->zLevel;
  for (CNode* n = wide->elements.Head(); n; n = n->next) n->As<CElement>()->isSour = 0;
  return wide;
}

}  // namespace zlevel_stock
