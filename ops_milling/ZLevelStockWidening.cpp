#include "ops_milling/ZLevelStockWidening.h"

#include <cstddef>
#include <vector>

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

namespace {

// The loop's kernel copy (the caller owns it), or null when it is no closed loop.
MbContour* KernelLoop(CMathFacade& math, CContour* loop) {
  MbContour* k = math.ToMbContour(loop, 0);
  MbContour* copy = k && k->IsClosed() && !MbContourIsDegenerate(*k) ? k->Duplicate() : nullptr;
  math.ReleaseContour(k);
  loop->kernelContour = nullptr;
  return copy;
}

// A level loop of the kernel loop at the height of `like`, running the
// negative way as the levels' loops do, all its elements walls.
CContour* LevelLoop(CMathFacade& math, MbContour* k, const CContour* like) {
  const double z = like->elements.IsEmpty() ? like->zLevel : like->elements.Head()->As<CElement>()->sz;
  CContour* loop = math.FromMbContour(k, z);
  if (!loop) return nullptr;
  if (k->Orientation() > 0) loop->Reverse();
  loop->zLevel = like->zLevel;
  for (CNode* n = loop->elements.Head(); n; n = n->next) n->As<CElement>()->isSour = 0;
  return loop;
}

// Two loops of a level that a widening made cross are made one: the bands
// added outside the stock beside two loops near each other reach into one
// another, each loop's walls then ran through the other's area, the tool
// kept off them, and strips of both stood uncut between the loops. The
// union's outer loop takes the first one's place, its holes become loops of
// their own, the second goes. Outer loops only (inside an even number of the
// others); a union that fails or falls apart leaves them as they are.
void UniteCrossingLoops(CMathFacade& math, CContour* section, std::vector<char>& widened) {
  for (bool again = true; again;) {
    again = false;
    std::vector<CContour*> loops;
    for (CNode* n = section->children.Head(); n; n = n->next) loops.push_back(n->As<CContour>());
    Loops kernel;
    for (CContour* loop : loops) kernel.push_back(KernelLoop(math, loop));
    // inside an even number of the loops but the one it crosses
    auto outer = [&](size_t i, size_t crossed) {
      MbCartPoint m;
      kernel[i]->GetSegment(0)->PointOn(0.5, m);
      int depth = 0;
      for (size_t j = 0; j < kernel.size(); ++j)
        if (j != i && j != crossed && kernel[j] && kernel[j]->PointClassification(m, MbPrecision::Point) == mbInside)
          ++depth;
      return depth % 2 == 0;
    };
    for (size_t i = 0; i < loops.size() && !again; ++i)
      for (size_t j = i + 1; j < loops.size() && !again; ++j) {
        if (!kernel[i] || !kernel[j] || (!widened[i] && !widened[j])) continue;
        if (!kernel[i]->GetBox().Intersects(kernel[j]->GetBox(), MbPrecision::Point)) continue;
        std::vector<MbCrossing> x;
        kernel[i]->Intersect(*kernel[j], MbPrecision::Point, false, x);
        if (x.size() < 2 || !outer(i, j) || !outer(j, i)) continue;
        std::vector<MbRegion> united;
        const bool ok = MbBooleanContours({kernel[i]}, {kernel[j]}, mbBooleanUnion, united);
        if (ok && united.size() == 1 && !united[0].empty() && united[0][0]) {
          std::vector<CContour*> made;
          for (MbContour* k : united[0])
            if (CContour* loop = k ? LevelLoop(math, k, loops[i]) : nullptr) made.push_back(loop);
          if (made.size() == united[0].size()) {
            for (CNode* n = section->children.Head(); n; n = n->next)
              if (n->As<CContour>() == loops[i]) n->SetPtr(made[0]);
            section->children.Remove(loops[j]);
            for (size_t h = 1; h < made.size(); ++h) section->children.Append(made[h]);
            for (CContour* gone : {loops[i], loops[j]}) {
              gone->Free();
              delete gone;
            }
            widened.erase(widened.begin() + static_cast<std::ptrdiff_t>(j));
            widened[i] = 1;
            widened.resize(static_cast<size_t>(section->children.Count()), 1);
            made.clear();
            again = true;
          }
          for (CContour* loop : made) {
            loop->Free();
            delete loop;
          }
        }
        for (MbRegion& r : united) FreeLoops(r);
      }
    FreeLoops(kernel);
  }
}

// Whether loop i lies inside an odd number of the others: the part's
// material inside an area's loop, which no widening makes room of. Such a
// loop may run along the stock where the widening of a stock corner beside
// it closed the area round it (a wall between a slot that opens onto the
// stock's side and a chamfer on the stock's corner): widened as an area of
// its own, it crossed the area round it, the two were made one, and the
// wall was lost from the level.
bool Island(const Loops& loops, size_t i) {
  MbCartPoint m;
  loops[i]->GetSegment(0)->PointOn(0.5, m);
  int depth = 0;
  for (size_t j = 0; j < loops.size(); ++j)
    if (j != i && loops[j] && loops[j]->PointClassification(m, MbPrecision::Point) == mbInside) ++depth;
  return depth % 2 == 1;
}

}  // namespace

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
  std::vector<char> island(others.size(), 0);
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
    for (size_t i = 0; i < all.size(); ++i) island[i] = all[i] && Island(all, i);
    others.push_back(all);  // owns them
  }
  bool changed = false;
  size_t index = 0;
  std::vector<char> widened(others.size() - 1, 0);
  for (CNode* n = section->children.Head(); n; n = n->next, ++index) {
    if (island[index]) continue;
    CContour* loop = n->As<CContour>();
    CContour* wide = widen(math, loop, others[index], stock, toolRadius);
    if (!wide) continue;
    loop->Free();
    delete loop;
    n->SetPtr(wide);
    changed = true;
    widened[index] = 1;
  }
  FreeLoops(stock);
  for (MbContour* k : others.back()) delete k;
  if (!changed) return;
  UniteCrossingLoops(math, section, widened);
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
