/*
 * Manages the ownership, island outlines and machining order of a tree of clearing regions. Each
 * node owns its contours and children, so deleting the root frees the whole tree. Islands are
 * copied into a node, grown by the tool radius and then merged where the grown outlines cross or
 * nest; the merge works on the grown list, so that list has to be built first. Later walks find
 * where cutting starts and ends, and join entries, passes and links into one path by following the
 * children-first flags. An optional per-thread memo lets nodes reuse outlines that were already
 * grown.
 */
#include "strategy/RegionNode.h"

#include <algorithm>
#include <cmath>

#include "core/CoreMessages.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "operation/Mill.h"
#include "setup/SPID.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionPlunge.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {
CMathFacade s_math;
// Reads the contour a list cell points to. A null cell gives null, so the result of Head() or
// Tail() on an empty list can be passed straight in; N does the same for region nodes.
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }
CRegionNode* N(CNode* n) { return n ? n->As<CRegionNode>() : nullptr; }
}  // namespace

void FreePointList(CNodeList& points) {
  // Deleting the point leaves the list cell intact, so n->next can still be read; the cells
  // themselves go with Clear.
  for (CNode* n = points.Head(); n; n = n->next) delete n->As<RegionPoint>();
  points.Clear();
}

// Takes ownership of b and keeps a separate copy as the initial boundary, so later changes to the
// working boundary leave the initial outline as it was. A null b is allowed.
CRegionNode::CRegionNode(CContour* b) {
  InstallRegionEntryLink();
  boundary = b;
  boundaryInitial = CopyContour(b);
  if (b) b->ownerNode = this;
}

CRegionNode::~CRegionNode() {
  FreeContour(boundary);
  FreeContour(boundaryOverride);
  FreeContour(boundaryInitial);
  boundary = boundaryOverride = boundaryInitial = nullptr;
  for (CNodeList* l : {&islands, &islandOffsets, &openIslands, &openIslandOffsets, &areas, &passes, &entries,
                       &links})
    FreeContourList(*l);
  FreePointList(endPoints);
  FreePointList(plungePoints);
  FreeContour(lastPiece);
  lastPiece = nullptr;
  // Each child's destructor deletes its own children in turn, so a node must be taken out of its
  // parent's list before it is deleted separately, as PruneEmptyChildren does.
  for (CNode* n = children.Head(); n; n = n->next) delete N(n);
  children.Clear();
}

// Puts a copy in place of the boundary without freeing the earlier contour, unlike SetBoundary.
// The override and the initial boundary stay as they are.
void CRegionNode::OwnBoundary() {
  if (boundary) {
    boundary = CopyContour(boundary);
    boundary->ownerNode = this;
  }
}

void CRegionNode::SetBoundary(CContour* c) {
  // Setting the contour already held must do nothing, otherwise it would be freed and then stored
  // again. While boundaryOverride is set, GetBoundary goes on returning the override whatever is
  // set here.
  if (c == boundary) return;
  FreeContour(boundary);
  boundary = c;
  if (c) c->ownerNode = this;
}

void CRegionNode::SetInitialBoundary(CContour* c) {
  if (c == boundaryInitial) return;
  FreeContour(boundaryInitial);
  boundaryInitial = c;
}

void CRegionNode::SetParams(int m, double zz, double zA, double cl, double gap, double lmin, double s, double r,
                            int cycle, unsigned char rev, unsigned char axisY, unsigned char zigRev,
                            unsigned char order, double allowance, unsigned char border) {
  mode = m;
  z = zz;
  zApproach = zA;
  clearance = cl;
  approachGap = gap;
  rapidMinDist = lmin;
  step = s;
  toolRadius = r;
  cycleType = cycle;
  isReverse = rev;
  isAxisY = axisY;
  isZigReverse = zigRev;
  // An island-bypass node keeps the order flag it already has. TakeParams goes through here too,
  // so copying parameters cannot change it either.
  if (!isIslandBypass) isChildrenFirst = order;
  sideAllowance = allowance;
  isBorderPass = border;
}

void CRegionNode::TakeParams(const CRegionNode& o) {
  partSolid = o.partSolid;
  operation = o.operation;
  SetParams(o.mode, o.z, o.zApproach, o.clearance, o.approachGap, o.rapidMinDist, o.step, o.toolRadius,
            o.cycleType, o.isReverse, o.isAxisY, o.isZigReverse, o.isChildrenFirst, o.sideAllowance,
            o.isBorderPass);
  zSection = o.zSection;
  plungeStepFactor = o.plungeStepFactor;
  safetyZ = o.safetyZ;
}

CRegionNode* CRegionNode::GetRoot() {
  CRegionNode* n = this;
  while (n->parent) n = n->parent;
  return n;
}

CRegionNode* CRegionNode::LastChild() const { return N(children.Tail()); }

double CRegionNode::Hs() const { return safetyZ; }
// The lower of the approach height and the safety height: with zApproach 12 and safetyZ 10 the
// result is 10.
double CRegionNode::Hq() const { return std::min(zApproach, safetyZ); }

// ------------------------------------------------------------ island offsets

namespace {
thread_local IslandOffsetMemo* s_offsetMemo = nullptr;  // a memo serves its own thread only

using region_kernel::PutBits;

// What the kernel copy of an outline, its offset by d and the own contour
// made of it at z depend on.
std::vector<std::uint64_t> OffsetKey(const CContour* c, double d, double z) {
  std::vector<std::uint64_t> key;
  key.reserve(3 + 9 * size_t(c->Count()));
  PutBits(key, d);
  PutBits(key, z);
  PutBits(key, g_Tolerance);
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!e) continue;
    // The type fills the low 8 bits and the direction the 32 bits above them: type 2 with
    // direction 1 gives 2 + 256 = 258. The casts to unsigned keep a negative value from spreading
    // its sign into the other bits.
    key.push_back(static_cast<std::uint64_t>(static_cast<unsigned char>(e->type)) |
                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e->direction)) << 8));
    for (double v : {e->sx, e->sy, e->ex, e->ey, e->cx, e->cy, e->radius}) PutBits(key, v);
  }
  return key;
}
}  // namespace

// Memos nest: the new one comes into force and remembers the one before, which the destructor
// restores. They must therefore be destroyed in reverse order on the thread that made them. A
// nested memo starts empty and does not search the outer one.
IslandOffsetMemo::IslandOffsetMemo() : previous_(s_offsetMemo) { s_offsetMemo = this; }

IslandOffsetMemo::~IslandOffsetMemo() {
  s_offsetMemo = previous_;
  for (auto& entry : kept_) FreeContour(entry.second);
}

IslandOffsetMemo* IslandOffsetMemo::Current() { return s_offsetMemo; }

// True with a null copy is a real hit: the offset was computed before and gave nothing. Otherwise
// the caller gets a clone of its own to free. On a miss, copy is left untouched.
bool IslandOffsetMemo::Find(const std::vector<std::uint64_t>& key, CContour*& copy) const {
  auto found = kept_.find(key);
  if (found == kept_.end()) return false;
  copy = found->second ? found->second->Clone() : nullptr;
  return true;
}

// Stores a clone, so the caller keeps its own contour. The key must not be in the memo yet;
// OffsetList calls this only after Find has missed.
void IslandOffsetMemo::Keep(std::vector<std::uint64_t> key, const CContour* grown) {
  kept_.emplace(std::move(key), grown ? grown->Clone() : nullptr);
}

void CRegionNode::OffsetList(const CNodeList& source, double d, CNodeList& target, bool touchTest) {
  // The old target contours are freed before the source is read, so source and target must be
  // different lists.
  FreeContourList(target);
  if (touchTest && g_Tolerance > toolRadius) ShowCoreMessage(u"r=0");
  MbContour* kb = touchTest && GetBoundary() ? s_math.ToMbContour(GetBoundary(), 1) : nullptr;
  IslandOffsetMemo* memo = IslandOffsetMemo::Current();
  for (CNode* n = source.Head(); n; n = n->next) {
    // once set, the touch mark stays: no island need be measured for it
    const bool measure = kb && !isIslandTouching;
    std::vector<std::uint64_t> key;
    CContour* c = nullptr;
    if (memo) {
      key = OffsetKey(C(n), d, z);
      if (memo->Find(key, c)) {
        // The touch test depends on this node's boundary, which is not part of the key, so it has
        // to run even when the grown outline comes from the memo.
        if (measure) {
          MbContour* k = s_math.ToMbContour(C(n), 1);
          if (s_math.ContoursNear(kb, k, 0.1, true)) isIslandTouching = 1;
          s_math.ReleaseContour(k);
        }
        if (c) {
          // The mark is not in the key either, so it is taken from this source island; two islands
          // of equal shape may carry different marks.
          IslandMark(c) = IslandMark(C(n));
          target.Append(c);
        }
        continue;
      }
    }
    MbContour* k = s_math.ToMbContour(C(n), 1);
    if (measure && s_math.ContoursNear(kb, k, 0.1, true)) isIslandTouching = 1;
    MbContour* o = rk::OffsetContour(k, d);
    c = ToOwn(o, z);
    // A failed offset is kept as null too, so it is not tried again for the same key.
    if (memo) memo->Keep(std::move(key), c);
    if (c) {
      IslandMark(c) = IslandMark(C(n));
      target.Append(c);
    }
    s_math.ReleaseContour(o);
    s_math.ReleaseContour(k);
  }
  s_math.ReleaseContour(kb);
}

void CRegionNode::BuildIslandOffsets() { OffsetList(islands, -toolRadius, islandOffsets, true); }
// With a tool radius of 5 and a side allowance of 0.5 the distance is -5.5: the islands grow by
// 5.5. No touch test is made, so isIslandTouching stays as it was.
void CRegionNode::BuildIslandOffsetsWithAllowance() {
  OffsetList(islands, -(toolRadius + sideAllowance), islandOffsets, false);
}
void CRegionNode::BuildOpenIslandOffsets() { OffsetList(openIslands, toolRadius, openIslandOffsets, true); }

void CRegionNode::MergeIslandOffsets() {
  // two crossing grown islands become their union; the walk starts again
  // after each merge (the merged node is gone, no walk may step from it)
  // each grown island converted once for all its pairs
  // (only where their boxes come near: islands farther apart neither cross
  // nor lie one in the other)
  KernelCopies kernel;
  std::vector<LooseBox> boxes;
  auto boxesOfList = [&]() {
    boxes.clear();
    for (CNode* a = islandOffsets.Head(); a; a = a->next) boxes.push_back(LooseBoxOf(C(a)));
  };
  bool restart = true;
  while (restart) {
    restart = false;
    CNode* keep = nullptr;
    CContour* gone = nullptr;
    CContour* merged = nullptr;
    // The boxes are matched to the islands by position in the list, so they are rebuilt after each
    // merge. Each merge shortens the list by one, which brings the restarts to an end.
    boxesOfList();
    size_t ia = 0;
    for (CNode* a = islandOffsets.Head(); a && !merged; a = a->next, ++ia) {
      size_t ib = ia + 1;
      for (CNode* b = a->next; b && !merged; b = b->next, ++ib) {
        if (LooseBoxesApart(boxes[ia], boxes[ib], g_Tolerance)) continue;
        MbContour* ka = kernel.Of(C(a));
        MbContour* kb = kernel.Of(C(b));
        CNodeList ta, tb, regions;
        // Boxes that come near prove nothing yet; the outlines must really cross before the
        // costlier union is tried. An island lying wholly inside another does not cross it and is
        // left to the second stage.
        if (rk::ContourCrossParams(ka, kb, ta, tb, false) > 0 &&
            rk::BooleanTwoContours(ka, kb, 1, regions) > 0) {
          if (CContour* u = ToOwn(regions.Head()->As<MbContour>(), z)) {
            merged = u;
            keep = a;
            gone = C(b);
          }
        }
        for (CNode* r = regions.Head(); r; r = r->next) s_math.ReleaseContour(r->As<MbContour>());
      }
    }
    if (merged) {
      CContour* ca = C(keep);
      // The cached kernel copies go before their contours are freed, so that no stale copy is
      // found for a contour that no longer exists.
      kernel.Forget(ca);
      kernel.Forget(gone);
      IslandMark(merged) = IslandMark(ca);
      // The merged outline takes over the first island's place in the list, and with it that
      // island's mark; the second island's place is removed.
      keep->SetPtr(merged);
      FreeContour(ca);
      islandOffsets.Remove(gone);
      FreeContour(gone);
      restart = true;
    }
  }
  // Contained islands are only collected here and removed afterwards, so that the nested walks and
  // the box positions stay valid.
  CNodeList inner;
  boxesOfList();
  size_t ia = 0;
  for (CNode* a = islandOffsets.Head(); a; a = a->next, ++ia) {
    size_t ib = 0;
    for (CNode* b = islandOffsets.Head(); b; b = b->next, ++ib) {
      if (a == b || LooseBoxesApart(boxes[ia], boxes[ib], g_Tolerance) || inner.Contains(C(b))) continue;
      // b lies in a (touching allowed), as CContour::Contains tells it
      if (s_math.ContourInContour(kernel.Of(C(a)), kernel.Of(C(b)), false)) inner.Append(C(b));
    }
  }
  for (CNode* n = inner.Head(); n; n = n->next) {
    islandOffsets.Remove(C(n));
    FreeContour(C(n));
  }
}

namespace {
constexpr double kTouchMargin = 0.005;
}  // namespace

// Appends to islands without clearing it, so a second call with the same source adds the copies
// again. The source keeps its own contours.
void CRegionNode::CopyIslandsInside(CContour* c, const CNodeList& source, const CContour* cutAway) {
  // An island outside c still bounds the tool in c when its offset by the
  // tool radius reaches into c (c is often a tool-centre contour already):
  // it is copied too, else the passes of c would run over it. An island that
  // c was cut free of only touches c with its offset and is not copied
  // again (the small margin keeps that touch from counting).
  // c and cutAway converted once for all the islands
  MbContour* kc = nullptr;
  MbContour* kcut = nullptr;
  for (CNode* n = source.Head(); n; n = n->next) {
    if (cutAway) {
      if (!kcut) kcut = s_math.ToMbContour(const_cast<CContour*>(cutAway), 1);
      if (CContour::AllPointsInsideMb(kcut, C(n), false)) continue;
    }
    if (!kc) kc = s_math.ToMbContour(c, 1);
    bool inside = CContour::AllPointsInsideMb(kc, C(n), true);
    if (!inside) {
      MbContour* ki = s_math.ToMbContour(C(n), 1);
      // With radius 5 and allowance 0.5 the island grows by 5.495, just short of the full 5.5.
      MbContour* ko = kc && ki ? rk::OffsetContour(ki, -(toolRadius + sideAllowance) + kTouchMargin) : nullptr;
      // Three cases count as reaching in: the outlines cross, the grown island lies inside c, or
      // it surrounds c. A crossing test alone would miss the last two.
      inside = ko && (rk::ContoursCross(ko, kc) || s_math.ContourInContour(kc, ko, false) ||
                      s_math.ContourInContour(ko, kc, false));
      s_math.ReleaseContour(ko);
      s_math.ReleaseContour(ki);
    }
    if (inside) islands.Append(CopyContour(C(n)));
  }
  s_math.ReleaseContour(kcut);
  s_math.ReleaseContour(kc);
}

// ------------------------------------------------------------ walks

double CRegionNode::DistanceToStart(double x, double y) {
  CContour* c = GetBoundary();
  distToPoint = 1e9;
  if (!c || c->Count() == 0) return distToPoint;
  double best = 1e9;
  int chosen = -1, i = 0;
  // The boundary is closed, so the element before the first one is the last one.
  CNode* prev = c->elements.Tail();
  for (CNode* p = c->elements.Head(); p; prev = p, p = p->next, ++i) {
    CElement* e = p->As<CElement>();
    if (e->isSour && prev->As<CElement>()->isSour) {
      double d = SquaredDistance2D(e->sx, e->sy, x, y);
      if (d < best) {
        best = d;
        chosen = i;
      }
    }
  }
  if (chosen < 0) {
    bool any = false;
    i = 0;
    for (CNode* p = c->elements.Head(); p; p = p->next, ++i) {
      CElement* e = p->As<CElement>();
      if (!e->isSour) continue;
      any = true;
      double d = SquaredDistance2D(e->sx, e->sy, x, y);
      if (d < best) {
        best = d;
        chosen = i;
      }
    }
    if (!any) chosen = c->NearestElementStart(x, y);
  }
  StartAt(c, chosen);
  double ex = 0, ey = 0;
  c->GetEndPoint(ex, ey);
  distToPoint = SquaredDistance2D(x, y, ex, ey);
  return distToPoint;
}

CRegionNode* NearestRegionNode(CNodeList& nodes, double x, double y) {
  if (nodes.IsEmpty()) return nullptr;
  // Every node is measured, bypass nodes included, so all their boundaries are given a new start,
  // not just the one chosen.
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->DistanceToStart(x, y);
  CRegionNode* result = N(nodes.Head());
  // Distances are squared, so this limit stands for 1000 units. Nodes farther away, or without a
  // boundary (1e9), cannot win; if no node qualifies, the head of the list is returned.
  double best = 1000000.0;
  for (CNode* n = nodes.Head(); n; n = n->next) {
    CRegionNode* r = N(n);
    if (r->isIslandBypass) continue;
    if (r->distToPoint < best) {
      best = r->distToPoint;
      result = r;
    }
  }
  return result;
}

// Finds where the tool stands after this subtree. It goes down through the last child not flagged
// children-first, since those are cut after their parent's own passes. A node without passes sends
// the search up to its parent, unless it is the last child. On false, x and y are unchanged.
bool CRegionNode::LastPassEnd(double& x, double& y) {
  CRegionNode* cur = this;
  CNodeList left;
  for (;;) {
    for (;;) {
      CRegionNode* next = nullptr;
      for (CNode* n = cur->children.Tail(); n && !next; n = n->prev)
        if (!N(n)->isChildrenFirst) next = N(n);
      if (!next) break;
      // Nodes already left are remembered, so the search cannot go down again into a branch it
      // came up from and loop for ever.
      if (left.Contains(next)) return false;
      cur = next;
    }
    if (!cur->passes.IsEmpty()) {
      C(cur->passes.Tail())->GetEndPoint(x, y);
      return true;
    }
    CRegionNode* p = cur->parent;
    if (!p || p->LastChild() == cur || left.Contains(p)) return false;
    left.Append(cur);
    cur = p;
  }
}

// Follows first children for as long as they are cut before their parent. If the node reached has
// no passes, x and y keep their values.
void CRegionNode::FirstPassStart(double& x, double& y) {
  CRegionNode* cur = this;
  while (cur->cycleType != 0 && cur->isChildrenFirst && !cur->children.IsEmpty() &&
         !N(cur->children.Head())->isFinishNode)
    cur = N(cur->children.Head());
  if (!cur->passes.IsEmpty()) C(cur->passes.Head())->GetStartPoint(x, y);
}

// Follows the first flagged child at each level and returns the deepest one found, or null when no
// child is flagged.
CRegionNode* CRegionNode::FindChildrenFirstLeaf() {
  for (CNode* n = children.Head(); n; n = n->next)
    if (N(n)->isChildrenFirst) {
      CRegionNode* r = N(n)->FindChildrenFirstLeaf();
      return r ? r : N(n);
    }
  return nullptr;
}

void CRegionNode::MarkElements() {
  // For rework, the elements get a pointer to this node's initial boundary; in other operations,
  // or with none set, the reference is null.
  void* ref = operation && operation->nTypeMill == kMillRework ? boundaryInitial : nullptr;
  if (isFinishNode)
    for (CNode* n = passes.Head(); n; n = n->next) {
      C(n)->MarkAsPass();
      C(n)->SetElementsRef(ref);
    }
  for (CNode* n = links.Head(); n; n = n->next)
    if (C(n)) {
      C(n)->MarkAsLink();
      C(n)->SetElementsRef(ref);
    }
  for (CNode* n = entries.Head(); n; n = n->next)
    if (C(n)) {
      C(n)->MarkEntryDescent();
      C(n)->SetElementsRef(ref);
    }
}

void CRegionNode::OwnPart(CContour* t) {
  for (CNode* n = entries.Head(); n; n = n->next)
    if (C(n)) t->AppendCopy(C(n));
  // the links side by side with the passes (the k-th after the k-th pass)
  CNode* l = links.Head();
  // Three passes with two links come out as pass, link, pass, link, pass. A null link adds nothing
  // but still takes its place, so the later links stay with their passes.
  for (CNode* n = passes.Head(); n; n = n->next, l = l ? l->next : nullptr) {
    t->AppendCopy(C(n));
    if (n->next && l && C(l)) t->AppendCopy(C(l));
  }
}

void CRegionNode::CollectSubtree(CContour* t, bool ownFirst) {
  // A node without a boundary drops out together with its whole subtree.
  if (!GetBoundary()) return;
  MarkElements();
  // Flagged children come first, then the node's own moves, then the other children. If this node
  // is not flagged itself, or ownFirst is set, its own part goes first and the children follow in
  // list order.
  if (!ownFirst && isChildrenFirst) {
    for (CNode* n = children.Head(); n; n = n->next)
      if (N(n)->isChildrenFirst) N(n)->CollectSubtree(t, false);
    OwnPart(t);
    for (CNode* n = children.Head(); n; n = n->next)
      if (!N(n)->isChildrenFirst) N(n)->CollectSubtree(t, false);
    return;
  }
  OwnPart(t);
  for (CNode* n = children.Head(); n; n = n->next) N(n)->CollectSubtree(t, ownFirst);
}

void CRegionNode::CollectPasses(CContour* t) { CollectSubtree(t, false); }
void CRegionNode::CollectPassesOwnFirst(CContour* t) { CollectSubtree(t, true); }

// Appends the contours themselves, not copies; the nodes still own them. A single pass is listed
// once.
void CRegionNode::CollectLoopEnds(CNodeList& list) {
  if (!passes.IsEmpty()) {
    list.Append(C(passes.Head()));
    if (passes.Count() >= 2) list.Append(C(passes.Tail()));
  }
  for (CNode* n = children.Head(); n; n = n->next) N(n)->CollectLoopEnds(list);
}

void CRegionNode::PruneEmptyChildren() {
  for (CNode* n = children.Head(); n;) {
    // The next cell is read first, because Remove takes the current one out of the list.
    CNode* next = n->next;
    CRegionNode* c = N(n);
    if (c->passes.IsEmpty() && c->children.IsEmpty()) {
      children.Remove(c);
      delete c;
    }
    n = next;
  }
  for (CNode* n = children.Head(); n; n = n->next) N(n)->PruneEmptyChildren();
}

void CRegionNode::CollectEndPoints(CNodeList& list) { list.AppendList(endPoints); }

void CRegionNode::MergePlungePoints(CNodeList& w) {
  if (isFinishNode) return;
  for (CNode* n = plungePoints.Head(); n; n = n->next) {
    RegionPoint* p = n->As<RegionPoint>();
    RegionPoint* found = nullptr;
    for (CNode* m = w.Head(); m && !found; m = m->next)
      if (SamePoint2D(m->As<RegionPoint>()->x, m->As<RegionPoint>()->y, p->x, p->y)) found = m->As<RegionPoint>();
    if (found) {
      // Points at the same place become one record with the lowest z: -3 and -5 give -5.
      found->z = std::min(found->z, p->z);
    } else {
      RegionPoint* r = new RegionPoint;
      r->x = p->x;
      r->y = p->y;
      // A new record starts no higher than zSection: with zSection -2, a point at z -1 is stored
      // at -2. The records belong to the receiving list, which has to free them.
      r->z = std::min(zSection, p->z);
      w.Append(r);
    }
  }
}

void CRegionNode::MarkBoundaryIsSour(MbContour* k, bool reduce, bool clearWhenClosed, bool withPart) {
  if (isToolCentre) return;
  if (clearWhenClosed && boundaryInitial && boundaryInitial->Count() > 0) {
    bool any = false;
    for (CNode* n = boundaryInitial->elements.Head(); n; n = n->next) any = any || n->As<CElement>()->isSour;
    if (!any) {
      // Past the tool-centre check a boundary must exist, since it is used here and below without
      // a test.
      GetBoundary()->ClearAllIsSour();
      return;
    }
  }
  // with the part subtracted from the region's pieces, a side on the part
  // is a wall too
  CSPID* setup = withPart ? CurrentSPID() : nullptr;
  MbSolid* part = setup ? setup->pPartSolid : nullptr;
  GetBoundary()->MarkIsSour(partSolid, k, toolRadius, reduce, true, part, &areas);
}

void CRegionNode::ApplyPlungeMilling() {
  if (plungeStepFactor < 0.01 || isFinishNode) return;
  for (CNode* n = passes.Head(); n; n = n->next) {
    CContour* pass = C(n);
    if (!pass) continue;
    // The spacing is a share of the radius: factor 0.5 with radius 10 puts the plunges 5 apart. If
    // no path results, the original pass stays in the list.
    CContour* plunged = pass->MakePlungePath(plungeStepFactor * toolRadius, zApproach);
    if (plunged && plunged->Count() > 0) {
      plunged->zLevel = pass->zLevel;
      n->SetPtr(plunged);
      FreeContour(pass);
    } else {
      FreeContour(plunged);
    }
  }
  for (CNode* n = children.Head(); n; n = n->next) {
    // The parent's factor overwrites the child's own. A finishing node returns at once, so nothing
    // below it is converted.
    N(n)->plungeStepFactor = plungeStepFactor;
    N(n)->ApplyPlungeMilling();
  }
}
