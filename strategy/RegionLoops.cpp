// Offset loops of a region node, its splitting into sub-regions, the rings
// around islands that no loop reaches, and the finishing pass.
#include <algorithm>
#include <cmath>

#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "operation/Mill.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {
CMathFacade s_math;
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }
CRegionNode* N(CNode* n) { return n ? n->As<CRegionNode>() : nullptr; }
// Upper bound for both ring and loop building, so an offset that never vanishes still ends after
// 501 rounds.
constexpr int kMaxLoops = 501;


// Grows a contour back by d in two offsets of -d/2.
MbContour* GrowBack(MbContour* k, double d) {
  // For a negligible d the caller gets its own pointer back, not a copy; otherwise both half steps
  // must succeed or the result is null.
  if (std::fabs(d) < g_Tolerance) return k;
  MbContour* a = rk::OffsetContour(k, -d / 2);
  return a ? rk::OffsetContour(a, -d / 2) : nullptr;
}

// A finishing piece as the kernel rebuilds it (slivers dropped, lines in line
// and arcs of one circle merged, the whole turned counter-clockwise); with
// keepSense a piece the rebuild turned round runs its own way again. The
// piece is freed; it stays as it is when nothing comes back.
CContour* RebuiltPiece(CContour* piece, bool keepSense) {
  CContour* r = piece->Rebuild();
  piece->kernelContour = nullptr;  // the rebuild used up the piece's kernel copy
  if (!r) return piece;
  double sx = 0, sy = 0, rx = 0, ry = 0;
  piece->GetStartPoint(sx, sy);
  r->GetStartPoint(rx, ry);
  // The turn is recognised by the start point alone: if the rebuilt contour starts elsewhere than
  // the piece did, it is taken to run the other way.
  if (keepSense && !SamePoint2D(sx, sy, rx, ry)) r->Reverse();
  r->pieceCount = 1;
  r->zLevel = piece->zLevel;
  IslandMark(r) = IslandMark(piece);
  FreeContour(piece);
  return r;
}

// Whether the offset by d of the walls of a region cleared from them
// towards its open side (`led`, the walls led out past the open side at
// both ends) follows the walls: some element of it lies at d from them. An
// offset whose trimming kept only a piece of a lead line lies far from the
// walls all along.
bool OffsetFollowsWalls(CContour* walls, CContour* led, double d, double z) {
  MbContour* kl = s_math.ToMbContour(led, 0);
  // The offset gets three tries: the plain one, the alternative one, then a distance shorter by
  // 0.0001. If all fail, pass stays null and the answer is false.
  MbContour* k = kl ? rk::OffsetContour(kl, d) : nullptr;
  if (kl && !k) k = rk::OffsetContourAlt(kl, d);
  if (kl && !k) k = rk::OffsetContour(kl, d - 0.0001);
  CContour* pass = k ? ToOwn(k, z) : nullptr;
  MbContour* kw = pass ? s_math.ToMbContour(walls, 0) : nullptr;
  bool follows = false;
  for (CNode* n = kw ? pass->elements.Head() : nullptr; n && !follows; n = n->next) {
    double mx = 0, my = 0;
    n->As<CElement>()->MidPoint(mx, my);
    // One element midpoint is enough. With d = 5, a midpoint 5.00 from the walls counts (below
    // 5.01), while one 12 away on a lead line does not.
    follows = s_math.DistanceToContour(kw, mx, my) < d + 0.01;
  }
  FreeContour(pass);
  return follows;
}
}  // namespace

// isTopLevel is set after TakeParams, so it ends up 0 whatever that call copies. The parent link
// is not set here; BuildLoops sets it later, before the child builds its own loops.
CRegionNode* CRegionNode::MakeChild(CContour* b) {
  CRegionNode* c = new CRegionNode(b);
  c->TakeParams(*this);
  c->isTopLevel = 0;
  return c;
}

// ------------------------------------------------------------ offset loops

void CRegionNode::BuildLoops() {
  if (mode > 1 || !GetBoundary()) return;
  CContour* b = GetBoundary();
  if (isIslandBypass) StartAtLongestMidpoint(b);
  // Work goes on in a copy, because w may be reversed, extended or replaced below while the
  // boundary must stay as given.
  CContour* w = CopyContour(b);
  CRegionNode* root = GetRoot();
  double r = toolRadius, s = step, a = sideAllowance;
  bool onIsland = false;

  // An open region around one island: rings about the island.
  if (isTopLevel && islandOffsets.Count() == 1 && b->AllIsSour()) {
    MbContour* kb = s_math.ToMbContour(b, 1);
    MbContour* k = rk::OffsetContour(kb, r);
    MbContour* ki = s_math.ToMbContour(C(islandOffsets.Head()), 1);
    if (s_math.ContoursNear(kb, ki, r, true)) isIslandNear = 1;
    if (k && (rk::ContoursCross(ki, k) || s_math.ContourInContour(ki, k, false))) {
      MbContour* ring = ki;
      // A negative distance grows the contour. The first ring is the grown island itself, the next
      // ones lie s further out each time: with s = 4 at 0, 4, 8 and so on, until one crosses the
      // boundary or passes the containment test against it.
      for (int i = 0; ring && i < kMaxLoops; ++i) {
        if (CContour* c = ToOwn(ring, z)) passes.Append(c);
        MbContour* next = rk::OffsetContour(ring, -s);
        if (!next || s_math.ContourInContour(next, kb, false) || rk::ContoursCross(next, kb)) break;
        ring = next;
      }
      // Rings were made from the island outwards; after the turn the outermost is cut first and
      // the one on the island last.
      passes.Reverse();
      if (isReverse)
        for (CNode* n = passes.Head(); n; n = n->next) C(n)->Reverse();
      FreeContour(w);
      return;
    }
    if (isIslandNear) {
      // The boundary grows by just under the tool radius. With r = 5 and no allowance it moves out
      // 4.9999, so the first loop, offset inwards by 5, lands only 0.0001 inside the old boundary.
      MbContour* o = rk::OffsetContour(kb, 0.0001 - r);
      if (CContour* c = ToOwn(o, z)) {
        FreeContour(w);
        w = c;
        w->Reverse();
        w->SetAllIsSour();
        SetInitialBoundary(CopyContour(w));
      }
    }
  }
  // A child of such an open region.
  if (parent && root->GetBoundary() && root->GetBoundary()->AllIsSour() && root->islandOffsets.Count() == 1) {
    w->SetAllIsSour();
    SetInitialBoundary(CopyContour(w));
    CContour* io = C(root->islandOffsets.Head());
    for (CNode* n = w->elements.Head(); n; n = n->next) {
      // Covers needs a contour, so each element is lent to a temporary one. The list is cleared
      // before the temporary goes out of scope, since the element still belongs to w.
      CContour one;
      one.Init();
      one.elements.Append(n->As<CElement>());
      if (Covers(io, &one)) n->As<CElement>()->isSour = 0;
      one.elements.Clear();
    }
    // The grown island and the boundary are passes in their own right here, placed ahead of the
    // loops. onIsland later gives the partly open loops straight leads of length r.
    passes.Append(CopyContour(io));
    passes.Append(CopyContour(w));
    onIsland = true;
  }
  // A partly open region: one open side.
  isPartlyOpen = 0;
  if (IsClosed(w)) {
    MbContour* kw = s_math.ToMbContour(w, 0);
    // The offsets below take a positive distance as inwards, which holds only for a closed contour
    // of positive direction.
    if (!s_math.IsContourPositive(kw)) w->Reverse();
    s_math.ReleaseContour(kw);
  }
  w->UpdateIsSourFlags();
  // isChildrenFirst is forced to 0 for a partly open region while its loops are built. The saved
  // value is put back before the order of the children is decided.
  unsigned char orderKept = isChildrenFirst;
  if (OpenChainCount(w) == 1 && !w->AllIsSour()) {
    // the walls as one chain, led out past the open side at both ends
    const bool open = w->someIsSour;
    CContour* walls = CopyContour(w);
    if (open) {
      StartAfterIsSour(walls);
      walls->RemoveIsSour();
    }
    // This copy is taken before the ends are led out, because the check measures distances to the
    // real walls, not to their extensions.
    CContour* own = CopyContour(walls);
    walls = ExtendOpenChain(true, ExtendOpenChain(false, walls));
    // The passes step off the walls towards the open side. Where the first
    // offset of the walls comes apart (what its trimming keeps is a piece of
    // a lead line past the open side: walls that wind round the part and
    // meet the open side in narrow gaps) the steps would repeat outside the
    // region and leave the level standing; the region is cleared by closed
    // loops instead.
    const bool first = !isToolCentre && !parent && !isIslandBypass;
    const bool follows = !open || !first || OffsetFollowsWalls(own, walls, r + a, z);
    FreeContour(own);
    if (follows) {
      FreeContour(w);
      w = walls;
      isPartlyOpen = open ? 1 : 0;
      isChildrenFirst = 0;
    } else {
      FreeContour(walls);
    }
  }

  // an open chain keeps its own direction (the region lies on its left)
  MbContour* kPrev = s_math.ToMbContour(w, isPartlyOpen ? 0 : 1);
  // prevLoop starts as w and later points at the last kept loop, so w may be freed only after this
  // loop has ended.
  CContour* prevLoop = w;
  // the grown islands (which the loops leave as they are) converted once
  KernelCopies islandCopies;
  for (int i = 0; kPrev && i < kMaxLoops; ++i) {
    MbContour* k = nullptr;
    // Decides the distance. With r = 5, a = 0.5 and s = 4 the loops of a top region lie 5.5, 9.5
    // and 13.5 from its boundary; a child or a bypass starts with s, because its boundary is
    // already a loop or a ring outline.
    bool further = i > 0 || parent || isIslandBypass;
    if (i == 0 && isToolCentre) {
      // For a tool-centre boundary loop 0 is the boundary itself, unless a top-level node has an
      // allowance still to be kept off.
      k = (a < 0.001 || !isTopLevel) ? s_math.ToMbContour(b, 1) : rk::OffsetContour(kPrev, a);
    } else if (!further) {
      k = rk::OffsetContour(kPrev, r + a);
      if (!k || (!isPartlyOpen && !s_math.IsContourClosed(k))) k = rk::OffsetContourAlt(kPrev, r + a);
      if (!k) k = rk::OffsetContour(kPrev, r + a - 0.0001);
    } else {
      k = rk::OffsetContour(kPrev, s);
      // A closed region must give a closed loop, so an open result counts as a failure and a
      // slightly shorter step is tried, then the alternative offset. An open chain is accepted as
      // it comes.
      if (!k || (!isPartlyOpen && !s_math.IsContourClosed(k))) k = rk::OffsetContour(kPrev, s - 0.001);
      if (!isPartlyOpen && k && !s_math.IsContourClosed(k)) k = rk::OffsetContourAlt(kPrev, s);
      if (!k && i == 0) k = rk::OffsetContour(kPrev, r + a - 0.0001);
    }
    CContour* l = ToOwn(k, z);
    // No contour left at any distance tried means the region is used up; this is the normal end of
    // the loops.
    if (!l) break;
    // reached an island or an open island
    bool stop = false;
    for (CNode* n = islandOffsets.Head(); n && !stop; n = n->next)
      stop = CContour::AllPointsInsideMb(islandCopies.Of(C(n)), l, true);
    for (CNode* n = root->openIslandOffsets.Head(); n && !stop; n = n->next)
      stop = CContour::AllPointsInsideMb(islandCopies.Of(C(n)), l, true);
    if (stop) {
      FreeContour(l);
      break;
    }
    // The pass of an open region has closed on itself, so what remains is an ordinary closed
    // region. After earlier passes it becomes a tool-centre child whose first loop is this very
    // contour; as the first pass it is simply kept.
    if (isPartlyOpen && IsClosed(l)) {
      if (!passes.IsEmpty()) {
        CRegionNode* c = MakeChild(CopyContour(l));
        c->CopyIslandsInside(prevLoop, islands);
        c->BuildIslandOffsets();
        c->MergeIslandOffsets();
        c->isToolCentre = 1;
        c->parent = this;
        children.Append(c);
        FreeContour(l);
      } else {
        passes.Append(l);
      }
      break;
    }
    if (isPartlyOpen) {
      // Odd loops run the other way, so neighbouring passes alternate in direction; cycleType 2
      // keeps them all alike.
      if ((i % 2) == 1 && cycleType != 2) l->Reverse();
      if (onIsland) {
        InsertLeadInLine(l, r, l->StartTangent() * 180.0 / g_Pi);
        AppendLeadOutLine(l, r, l->EndTangent() * 180.0 / g_Pi);
      }
    }
    // An inward offset must lie inside the loop it came from. One that does not is dropped before
    // it can enter passes.
    if (!isToolCentre && ((!isPartlyOpen && !w->AllIsSour()) || isIslandNear) && prevLoop &&
        !prevLoop->AllPointsInside(l, false) && IsClosed(prevLoop)) {
      FreeContour(l);
      break;
    }
    // With isFirstLoopKept at 0, loop 0 stays out of passes. It still goes through the split test,
    // but the Contains check further down then ends the loops.
    if (i > 0 || isFirstLoopKept) passes.Append(l);
    // split test: does the next loop fall apart?
    if (!isIslandBypass && IsClosed(l)) {
      // The probe is a throwaway node with this loop as its boundary. The regions it falls into
      // are appended straight to children, and scratch merely takes the replaced nodes. Once
      // children is not empty this node makes no more loops, and its children carry on from here.
      CRegionNode* probe = MakeChild(CopyContour(l));
      probe->CopyIslandsInside(l, islands);
      probe->BuildIslandOffsetsWithAllowance();
      probe->MergeIslandOffsets();
      CNodeList scratch;
      probe->SplitByOffset(s, s, z, children, scratch);
      delete probe;
      if (!children.IsEmpty()) {
        if (!passes.Contains(l)) FreeContour(l);
        break;
      }
    }
    MbContour* kl = s_math.ToMbContour(l, 1);
    bool cut = false;
    for (CNode* n = islandOffsets.Head(); n && !cut; n = n->next)
      cut = rk::ContoursCross(kl, islandCopies.Of(C(n))) && !isFinishAllowed;
    if (cut) {
      passes.Remove(l);
      FreeContour(l);
      break;
    }
    if (IsClosed(l) && l->TestShape()) {
      KeepFirstHalf(l);
      if (!passes.Contains(l)) FreeContour(l);
      break;
    }
    // A loop that was not kept cannot serve as the base of the next one, so it is freed and the
    // loops end.
    if (!passes.Contains(l)) {
      FreeContour(l);
      break;
    }
    kPrev = kl;
    prevLoop = l;
  }

  // The innermost ring of a bypass gives way to an exact copy of the grown island, so the last
  // pass follows the island whatever remainder the steps left. Without an island offset the last
  // ring is just dropped.
  if (isIslandBypass && !passes.IsEmpty()) {
    CContour* last = C(passes.Tail());
    passes.Remove(last);
    FreeContour(last);
    if (!islandOffsets.IsEmpty()) {
      CContour* io = CopyContour(C(islandOffsets.Head()));
      StartAtLongestMidpoint(io);
      passes.Append(io);
    }
  }
  if (passes.Count() == 1) {
    C(passes.Head())->RemoveDegenerate();
    if (C(passes.Head())->Count() == 0) {
      FreeContour(C(passes.Head()));
      passes.Clear();
    }
  }
  nPasses = passes.Count();
  nChildren = children.Count();
  if (isReverse)
    for (CNode* n = passes.Head(); n; n = n->next) C(n)->Reverse();
  if (isPartlyOpen) {
    isChildrenFirst = orderKept;
    if (!passes.IsEmpty()) {
      CElement* f = C(passes.Head())->ElementAt(0);
      // A short first element turns all passes round. The limit grows with the step: for s = 4,
      // ChordLength2 must be below 20.
      if (f && f->ChordLength2() < s * s + s)
        for (CNode* n = passes.Head(); n; n = n->next) C(n)->Reverse();
    }
  }
  if (isChildrenFirst) AddLoopEntryAndExit(passes);
  for (CNode* n = children.Head(); n; n = n->next) {
    // Parameters are taken again because isChildrenFirst may have been restored since the children
    // were made. The parent must be set before their BuildLoops, which uses it to choose the first
    // offset and to find the root.
    N(n)->TakeParams(*this);
    N(n)->parent = this;
  }
  double px = 0, py = 0;
  if (!passes.IsEmpty()) C(passes.Tail())->GetEndPoint(px, py);
  if (!isChildrenFirst) {
    CNodeList rest;
    rest.AppendList(children);
    children.Clear();
    // A greedy chain: from the end of the last pass go to the nearest child, build it, and
    // continue from where it ends. BuildLoops comes first because the end point is read from the
    // passes it makes.
    while (!rest.IsEmpty()) {
      CRegionNode* c = NearestRegionNode(rest, px, py);
      rest.Remove(c);
      children.Append(c);
      c->BuildLoops();
      c->BuildFirstEntry(px, py);
      c->LastPassEnd(px, py);
    }
  } else if (!children.IsEmpty()) {
    // Children first means working outwards, so the innermost loop moves to the head and the
    // passes follow the chosen child.
    passes.Reverse();
    CRegionNode* largest = nullptr;
    double best = -10;
    for (CNode* n = children.Head(); n; n = n->next) {
      double len = N(n)->GetBoundary()->CalcLength();
      if (len > best) {
        best = len;
        largest = N(n);
      }
    }
    double fx = 0, fy = 0;
    if (!passes.IsEmpty()) C(passes.Head())->GetEndPoint(fx, fy);
    double bestD = 1e18;
    CRegionNode* taken = largest;
    for (CNode* n = children.Head(); n; n = n->next) {
      // Lengths within 5 of the longest count as equal, and the nearest start decides among them.
      // With 200, 197 and 150, the second competes with the first and the third is out.
      if (std::fabs(N(n)->GetBoundary()->CalcLength() - best) >= 5) continue;
      double d = N(n)->DistanceToStart(fx, fy);
      if (d < bestD) {
        bestD = d;
        taken = N(n);
      }
    }
    if (taken) {
      taken->BuildLoops();
      if (!taken->passes.IsEmpty()) {
        double ex = 0, ey = 0;
        taken->LastPassEnd(ex, ey);
        unsigned char keepOrder = isChildrenFirst, keepPlunge = isPlungeNeeded;
        // The entry into this node's own passes starts where the chosen child ends.
        // BuildFirstEntry sees both flags changed for this one call, after which they are
        // restored.
        isChildrenFirst = 0;
        isPlungeNeeded = 1;
        BuildFirstEntry(ex, ey);
        isChildrenFirst = keepOrder;
        isPlungeNeeded = keepPlunge;
      }
    }
    BuildLinks();
    if (taken) {
      CRegionNode* target = parent ? root : this;
      // The others are collected first, since moving them to the root changes the list being
      // walked. They are not built here; isChildrenFirst = 0 marks them for BuildChildrenByNearest
      // to build.
      CNodeList others;
      for (CNode* n = children.Head(); n; n = n->next)
        if (N(n) != taken) others.Append(N(n));
      for (CNode* n = others.Head(); n; n = n->next) {
        CRegionNode* o = N(n);
        o->TakeParams(*this);
        o->isChildrenFirst = 0;
        if (target != this) {
          children.Remove(o);
          target->children.Append(o);
        }
      }
    }
  }
  FreeContour(w);
  if (isIslandBypass && !passes.IsEmpty()) {
    // The lead arcs mirror with the direction of travel, and the lead-out takes the opposite side
    // sign to the lead-in.
    int side = isReverse ? -1 : 1;
    CContour* f = C(passes.Head());
    InsertLeadInArc(f, approachGap, f->StartTangent() * 180.0 / g_Pi, side);
    CContour* l = C(passes.Tail());
    AppendLeadOutArc(l, approachGap, l->EndTangent() * 180.0 / g_Pi, -side);
  }
  if (isPartlyOpen && !passes.IsEmpty()) AddLeadInArc(C(passes.Head()));
}

// Orders the children by nearest start, as BuildLoops does, but builds only those with
// isChildrenFirst at 0. The others are just put in place, and the position from which the next
// child is sought does not move past them. With fewer than two children, or no pass to start from,
// nothing happens.
void CRegionNode::BuildChildrenByNearest() {
  if (passes.IsEmpty() || children.Count() < 2) return;
  double px = 0, py = 0;
  C(passes.Tail())->GetEndPoint(px, py);
  CNodeList rest;
  rest.AppendList(children);
  children.Clear();
  while (!rest.IsEmpty()) {
    CRegionNode* c = NearestRegionNode(rest, px, py);
    rest.Remove(c);
    children.Append(c);
    if (!c->isChildrenFirst) {
      c->BuildLoops();
      c->BuildFirstEntry(px, py);
      c->BuildLinks();
      c->LastPassEnd(px, py);
    }
  }
}

// ------------------------------------------------------------ splitting

namespace {
// Splitting cuts a region by one grown island at a time; the depth guard
// keeps a region that does not get smaller from being cut for ever.
thread_local int s_splitDepth = 0;
constexpr int kMaxSplitDepth = 200;
// Counting in the constructor and destructor keeps the depth right on every early return of
// SplitByOffset.
struct SplitDepth {
  SplitDepth() { ++s_splitDepth; }
  ~SplitDepth() { --s_splitDepth; }
};

// A node for a piece of the node's region cut free of a grown island: the
// piece (grown back by the tool radius, turned round) as its boundary, the
// node's parameters and initial boundary.
CRegionNode* PieceNode(const CRegionNode& from, CContour* piece) {
  piece->Reverse();
  piece->CacheElementPoints();
  CRegionNode* c = new CRegionNode(piece);
  c->TakeParams(from);
  c->SetInitialBoundary(CopyContour(from.boundaryInitial));
  c->isTopLevel = from.isTopLevel;
  return c;
}
}  // namespace

// A region comes apart either because its offset by b yields several contours or because a grown
// island crosses that offset. Each piece is tried again until it stays whole. On true the pieces
// are in newNodes, and a node they stand in for is listed in replaced, not deleted, so the caller
// disposes of it. On false the node stays as it is.
bool CRegionNode::SplitByOffset(double a, double b, double zz, CNodeList& newNodes, CNodeList& replaced) {
  if (cycleType == -1 || !GetBoundary()) return false;
  SplitDepth depth;
  // At this depth the answer is "not split", so the caller keeps the piece as a finished region
  // instead of losing it.
  if (s_splitDepth > kMaxSplitDepth) return false;
  CContour* bd = GetBoundary();
  if (OpenChainCount(bd) == 1) return false;
  MbContour* kb = s_math.ToMbContour(bd, 1);
  MbContour* t = nullptr;
  if (isToolCentre) {
    t = kb;
  } else {
    CNodeList results;
    int n = rk::OffsetContourAll(kb, b, results);
    if (n == 0 || (n == 1 && !s_math.IsContourClosed(results.Head()->As<MbContour>()))) {
      results.Clear();
      if (MbContour* alt = rk::OffsetContourAlt(kb, b)) results.Append(alt);
      n = results.Count();
    }
    if (n == 0) return false;
    // A neck too narrow for the offset parts the region: with b = 4, a neck 7 wide closes, since
    // it needs 8. Each part is grown back by b so that it is again a boundary from which the same
    // offset can be taken.
    if (n >= 2) {
      for (CNode* p = results.Head(); p; p = p->next) {
        MbContour* g = GrowBack(p->As<MbContour>(), b);
        CContour* piece = ToOwn(g, zz);
        if (!piece || !CloseWithLine(piece)) {
          FreeContour(piece);
          continue;
        }
        CRegionNode* c = new CRegionNode(piece);
        c->TakeParams(*this);
        c->step = a;
        c->SetInitialBoundary(CopyContour(boundaryInitial));
        c->isTopLevel = isTopLevel;
        c->CopyIslandsInside(piece, islands);
        c->BuildIslandOffsetsWithAllowance();
        c->MergeIslandOffsets();
        if (c->SplitByOffset(a, b, zz, newNodes, replaced)) {
          // A piece that split further is represented by its own pieces. It must leave replaced
          // before it is deleted, or the list would keep a dead pointer.
          replaced.Remove(c);
          delete c;
        } else {
          newNodes.Append(c);
        }
      }
      if (!newNodes.IsEmpty()) replaced.Append(this);
      return true;
    }
    t = results.Head()->As<MbContour>();
  }
  // the first island offset that meets T
  CContour* met = nullptr;
  MbContour* g = nullptr;
  double f = 0;
  bool ring = false;
  bool keepFirst = true;
  for (CNode* n = islandOffsets.Head(); n && !met; n = n->next) {
    MbContour* ki = s_math.ToMbContour(C(n), 1);
    if (isTopLevel && bd->AllIsSour() && islandOffsets.Count() == 1) {
      double d = s_math.ContoursDistance(ki, kb);
      // m is the number of whole steps between island and boundary. With d = 10 and a = 4, m is 2
      // and f is 8, so the island is grown by 8 before it cuts the region. With d = 3, m and f are
      // 0, the island cuts as it is, and the pieces do not keep their first loop. The tolerance
      // stops a quotient just under a whole number from losing a step.
      int m = static_cast<int>(d / a + g_Tolerance);
      if (rk::ContoursCross(ki, t)) {
        f = m * a;
        if (m < 1) keepFirst = false;
        MbContour* grown = m > 0 ? rk::OffsetContour(ki, -m * a) : ki;
        met = C(n);
        g = grown ? grown : ki;
        ring = true;
      }
    } else {
      MbContour* tested = isTopLevel ? ki : rk::OffsetContour(ki, -b);
      if (tested && rk::ContoursCross(tested, t)) {
        met = C(n);
        g = tested;
      }
    }
  }
  if (!met) return false;
  // Taken off the list but not yet freed: met is still passed to CopyIslandsInside below as the
  // island to leave out.
  if (!ring) islandOffsets.Remove(met);
  if (!isTopLevel && !ring) {
    // tested contour already holds the extra growth by b
  }
  CNodeList regions;
  if (rk::ContoursCross(t, g)) rk::BooleanTwoContours(t, g, -1, regions);
  for (CNode* p = regions.Head(); p; p = p->next) {
    MbContour* reg = p->As<MbContour>();
    // Without a ring f is 0 and the piece grows by b. With a ring the growth is b - f, which turns
    // into shrinking once f exceeds b: 4 - 8 gives -4.
    MbContour* grown = GrowBack(reg, b - f);
    CContour* piece = ToOwn(grown, zz);
    if (!piece) continue;
    CRegionNode* c = PieceNode(*this, piece);
    c->isFirstLoopKept = keepFirst ? 1 : 0;
    // Here the cut contour itself becomes the boundary, with the tool centre running on it, so
    // loop 0 follows it exactly. Only the pieces of a ring that left several regions keep the
    // grown boundary.
    if (!ring || isToolCentre || regions.Count() == 1) {
      if (CContour* unshrunk = ToOwn(reg, zz)) {
        c->SetBoundary(unshrunk);
        c->isToolCentre = 1;
      }
    }
    // Must follow the possible change of boundary, because the islands are picked by the boundary
    // the node ends up with.
    c->CopyIslandsInside(c->GetBoundary(), islands, met);
    c->BuildIslandOffsets();
    c->MergeIslandOffsets();
    if (c->SplitByOffset(a, b, zz, newNodes, replaced)) {
      replaced.Remove(c);
      delete c;
    } else {
      newNodes.Append(c);
    }
  }
  if (ring) {
    MbContour* rb = rk::OffsetContour(g, -(f + sideAllowance));
    if (CContour* ringBoundary = ToOwn(rb, zz)) {
      for (CNode* p = newNodes.Head(); p; p = p->next) {
        // Bars these pieces from a finishing pass and makes BuildLoops stop at the first loop that
        // crosses an island.
        N(p)->isFinishAllowed = 0;
        if (CContour* outline = ToOwn(g, zz)) N(p)->areas.Append(outline);
        if (f > b) N(p)->isRingWide = 1;
      }
      // The band about the island becomes a node of its own, cleared by rings. It gets copies of
      // all the islands, without the inside test used for the other pieces.
      CRegionNode* bypass = new CRegionNode(ringBoundary);
      bypass->isIslandBypass = 1;
      bypass->TakeParams(*this);
      bypass->isChildrenFirst = 0;
      for (CNode* p = islands.Head(); p; p = p->next) bypass->islands.Append(CopyContour(C(p)));
      bypass->BuildIslandOffsets();
      newNodes.Append(bypass);
    }
  }
  replaced.Append(this);
  // Without a ring, met was taken off islandOffsets and belongs to nobody else; with a ring it is
  // still on that list and must not be freed here.
  if (!ring) FreeContour(met);
  return true;
}

// ------------------------------------------------------------ rooms in islands

void CRegionNode::SplitOffIslandRooms(double zz, CNodeList& newNodes) {
  if (cycleType == -1 || isToolCentre || islands.IsEmpty() || !GetBoundary()) return;
  std::vector<const MbContour*> loops;
  for (CNode* n = islands.Head(); n; n = n->next)
    if (MbContour* k = s_math.ToMbContour(C(n), 1)) loops.push_back(k);
  std::vector<MbRegion> grown;
  if (loops.empty() || !MbOffsetRegion(loops, -toolRadius, grown)) return;
  MbContour* kb = s_math.ToMbContour(GetBoundary(), 1);
  MbContour* area = kb ? rk::OffsetContour(kb, toolRadius) : nullptr;
  for (const MbRegion& region : grown)
    for (size_t i = 1; area && i < region.size(); ++i) {
      // Entry 0 of a grown region is its outer outline; the holes start at 1. A hole with next to
      // no area is skipped.
      MbContour* hole = region[i];
      if (!hole || std::fabs(hole->OrientedArea()) < g_Tolerance * g_Tolerance) continue;
      hole->Inverse();  // counter-clockwise, as the region's own outlines run
      // a hole that another grown island lies in, or that comes nearer to
      // the region's outline than the tool's radius, is left to the region
      bool alone = rk::ContourOverlaps(area, hole);
      for (const MbRegion& other : grown)
        if (alone && &other != &region && !other.empty() && rk::ContourOverlaps(hole, other[0])) alone = false;
      // Growing the hole back by the radius gives the outline of the space itself, while the hole
      // serves as the tool-centre boundary. Both must convert, or no node is made.
      MbContour* room = alone ? GrowBack(hole, toolRadius) : nullptr;
      CContour* piece = room ? ToOwn(room, zz) : nullptr;
      CContour* centre = piece ? ToOwn(hole, zz) : nullptr;
      if (!centre) {
        FreeContour(piece);
        continue;
      }
      CRegionNode* c = PieceNode(*this, piece);
      c->SetBoundary(centre);
      c->isToolCentre = 1;
      newNodes.Append(c);
    }
  // The grown contours are owned here and can go now, as the nodes hold converted contours of
  // their own.
  for (MbRegion& region : grown)
    for (MbContour* k : region) delete k;
}

// ------------------------------------------------------------ island rings

void CRegionNode::AddIslandRings(CContour* q) {
  if (isIslandBypass || isIslandNear || isFinishNode || passes.IsEmpty()) return;
  if (!isTopLevel) MergeIslandOffsets();
  CNodeList j;
  {
    KernelCopies kernel;  // each grown island converted once for all its pairs
    for (CNode* n = islandOffsets.Head(); n; n = n->next) {
      bool nested = false;
      for (CNode* m = islandOffsets.Head(); m && !nested; m = m->next) {
        if (m == n) continue;
        nested = s_math.ContourInContour(kernel.Of(C(m)), kernel.Of(C(n)), false);
      }
      // The mark outlives this method: BuildFinishingPass skips islands that carry it, so it has
      // to be set before that pass is built.
      if (nested) NestedFlag(C(n)) = 1;
      else j.Append(C(n));
    }
  }
  if (q) {
    bool equal = false;
    // The island handed down may already be among this node's own, in which case adding it would
    // test it twice.
    for (CNode* n = islandOffsets.Head(); n && !equal; n = n->next) equal = q->Equals(C(n));
    if (!equal) j.Append(q);
  }
  CRegionNode* root = GetRoot();
  for (CNode* n = j.Head(); n; n = n->next) {
    CContour* island = C(n);
    // The flag sits on the contour that is handed down, so a ring made in one child is seen by its
    // siblings too.
    if (BypassedFlag(island)) continue;
    bool made = false;
    MbContour* ki = s_math.ToMbContour(island, 1);
    // The island grown by one step is the band a ring would clear. A pass that does not cross it,
    // or a closed pass with the island inside, leads to a ring; more than one crossing ends the
    // search among these passes; a single crossing moves on to the next pass.
    MbContour* kr = rk::OffsetContour(ki, -step);
    for (CNode* p = passes.Head(); p && kr; p = p->next) {
      CContour* copy = CopyContour(C(p));
      // Undoes the reversal on the copy, so that the tests see the loop in the direction it was
      // built in.
      if (isReverse) copy->Reverse();
      MbContour* kp = s_math.ToMbContour(copy, 1);
      CNodeList ta, tb;
      int crossings = rk::ContourCrossParams(kp, kr, ta, tb, false);
      bool inside = IsClosed(copy) && copy->AllPointsInside(island, true);
      FreeContour(copy);
      if (crossings == 0 || inside) {
        BypassedFlag(island) = 1;
        CRegionNode* ringNode = new CRegionNode(CopyContour(island));
        ringNode->parent = this;
        ringNode->isIslandBypass = 1;
        ringNode->TakeParams(*this);
        ringNode->isChildrenFirst = 0;
        ringNode->isTopLevel = 0;
        ringNode->passes.Append(CopyContour(island));
        double ex = 0, ey = 0;
        // The ring is entered from the end of the root's last pass, or from the origin when there
        // is none, and is hung on the root although its parent link names this node.
        if (!root->LastPassEnd(ex, ey)) ex = ey = 0;
        ringNode->BuildFirstEntry(ex, ey);
        root->children.Append(ringNode);
        made = true;
        break;
      }
      if (crossings > 1) break;
    }
    if (!made)
      for (CNode* c = children.Head(); c; c = c->next) N(c)->AddIslandRings(island);
  }
}

// ------------------------------------------------------------ finishing pass

void CRegionNode::BuildFinishingPass(double spindle, double feed) {
  if (!isFinishAllowed) return;
  // With passes made and no allowance left on the walls, there is nothing to finish.
  if (!passes.IsEmpty() && sideAllowance < 0.001) return;
  CContour* src = boundary ? boundary : boundaryInitial;
  if (!src) return;
  if (passes.IsEmpty() && OpenChainCount(src) >= 2) return;
  double r = toolRadius, a = sideAllowance;
  bool rework = operation && operation->nTypeMill == kMillRework;
  CContour* walls = CopyContour(src);
  {
    MbContour* kw = s_math.ToMbContour(walls, 0);
    if (IsClosed(walls) && !s_math.IsContourPositive(kw)) walls->Reverse();
    s_math.ReleaseContour(kw);
  }
  walls->RemoveIsSour();
  CNodeList pieces;
  SplitIntoChains(walls, pieces, false);
  FreeContour(walls);
  MbContour* kSrc = s_math.ToMbContour(src, 1);
  CContour* fr = ToOwn(rk::OffsetContour(kSrc, isToolCentre ? a : a + r), z);
  // Walls come first in pieces and islands after them; both loops below tell the two apart by this
  // index alone, so the order must hold.
  int nWalls = pieces.Count();
  for (CNode* n = islandOffsets.Head(); n; n = n->next) {
    if (NestedFlag(C(n))) continue;
    CContour* c = CopyContour(C(n));
    IslandMark(c) = 1;
    pieces.Append(c);
  }
  FreePointList(endPoints);
  int idx = 0;
  for (CNode* n = pieces.Head(); n && idx < nWalls; n = n->next, ++idx) {
    CContour* c = C(n);
    if (IsClosed(c)) continue;
    // Each open wall chain adds two entries, start then end; closed chains add none.
    RegionPoint* p = new RegionPoint;
    c->GetStartPoint3D(p->x, p->y, p->z);
    endPoints.Append(p);
    p = new RegionPoint;
    c->GetEndPoint3D(p->x, p->y, p->z);
    endPoints.Append(p);
  }
  CNodeList result;
  idx = 0;
  for (CNode* n = pieces.Head(); n; n = n->next, ++idx) {
    CContour* piece = C(n);
    bool island = idx >= nWalls;
    bool closedPiece = IsClosed(piece);
    double pz = StartZ(piece, z);
    MbContour* kp = s_math.ToMbContour(piece, closedPiece ? 1 : 0);
    // Grown islands already include the tool radius, so only the allowance is added. Walls need
    // the full radius, or nothing when the boundary is already a tool-centre path.
    double d = island ? a : (isToolCentre ? 0.0 : r);
    // a wall chain runs with the region on its left: offset towards the region
    MbContour* ko = std::fabs(d) < g_Tolerance ? kp : rk::OffsetContour(kp, d);
    CContour* c = ToOwn(ko, pz);
    if (!c) continue;
    if (island) {
      IslandMark(c) = 1;
    }
    bool full = c->Count() == 1 && c->ElementAt(0)->type == 'C';
    if (closedPiece && !full) StartAtLongestMidpoint(c);
    // With a = 0.5, r = 5 and a gap of 2, a closed piece gets a lead of 2.5 and an open one 7.5,
    // unless it is rework, which uses the short lead.
    double lead = (closedPiece || rework) ? a + approachGap : a + r + approachGap;
    bool arcs = closedPiece || rework || src->AllIsSour();
    CContour* withLeads = CopyContour(c);
    double sa = c->StartTangent() * 180.0 / g_Pi, ea = c->EndTangent() * 180.0 / g_Pi;
    // Each lead is tried as an arc (where arcs are used), then as a line
    // along the tangent; the one whose far end leaves the tool off the part
    // is taken, else the piece goes without that lead.
    {
      // The height tested is at least 1, so a flat or zero level still gives the check a body to
      // test.
      const double height = std::max({Hs() - pz, std::fabs(src->zLevel), 1.0});
      auto clear = [&](double x, double y) { return ToolAtPointMissesPart(x, y, pz, height); };
      CElement* in = arcs ? MakeLeadInArc(withLeads, lead, sa, island ? 1 : -1) : nullptr;
      if (in && clear(in->sx, in->sy)) {
        // From here the contour owns the arc; an arc that is not inserted has to be deleted in the
        // other branch.
        withLeads->elements.InsertBefore(0, in);
      } else {
        delete in;
        double sx = 0, sy = 0;
        withLeads->GetStartPoint(sx, sy);
        // In this block a is the tangent angle in radians and hides the allowance of the same
        // name. The point tested is the far end of the line, one lead length back along the
        // tangent.
        const double a = sa * g_Pi / 180.0;
        if (clear(sx - lead * std::cos(a), sy - lead * std::sin(a))) InsertLeadInLine(withLeads, lead, sa);
      }
      CElement* out = arcs ? MakeLeadOutArc(withLeads, lead, ea, island ? -1 : 1) : nullptr;
      if (out && clear(out->ex, out->ey)) {
        withLeads->elements.Append(out);
      } else {
        delete out;
        double ex = 0, ey = 0;
        withLeads->GetEndPoint(ex, ey);
        const double a = ea * g_Pi / 180.0;
        if (clear(ex + lead * std::cos(a), ey + lead * std::sin(a))) AppendLeadOutLine(withLeads, lead, ea);
      }
    }
    bool keep = !closedPiece;
    if (closedPiece) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      withLeads->GetStartPoint(x1, y1);
      withLeads->GetEndPoint(x2, y2);
      // A closed piece keeps its leads only if both of its ends lie inside the outline offset, so
      // they cannot reach past the region. Open pieces keep whatever leads they got.
      keep = src->AllIsSour() || (fr && fr->ClassifyPoint(x1, y1, 0) && fr->ClassifyPoint(x2, y2, 0));
    }
    CContour* use = keep ? withLeads : c;
    if (keep) FreeContour(c);
    else FreeContour(withLeads);
    // RebuiltPiece may free what it is given, so only its result may be used afterwards; the leads
    // flag is set on that result for the same reason.
    use = RebuiltPiece(use, !rework);
    HasLeadsFlag(use) = keep ? 1 : 0;
    if (island || isReverse) use->Reverse();
    // This reversal comes on top of the one before: an island with cycleType 2 and isZigReverse at
    // 0 is turned twice and runs its original way.
    if (cycleType == 2 && !isZigReverse) use->Reverse();
    if (result.IsEmpty()) {
      double sx = 0, sy = 0, sz = 0;
      use->GetStartPoint3D(sx, sy, sz);
      // A zero-length element at the start of the first piece carries spindle and feed. It is
      // added after the reversals, otherwise a turn would move it to the end.
      CElement* e = (new CElement)->Init(sx, sy, sz, sx, sy, sz, 'R', 0);
      e->spindle = spindle;
      e->feed = feed;
      use->elements.InsertBefore(0, e);
    }
    result.Append(use);
  }
  FreeContourList(pieces);
  FreeContour(fr);
  if (result.IsEmpty()) return;
  CRegionNode* fin = new CRegionNode(CopyContour(src));
  fin->isFinishNode = 1;
  fin->parent = this;
  fin->TakeParams(*this);
  fin->isChildrenFirst = 0;
  fin->isTopLevel = 0;
  fin->passes.AppendList(result);
  double ex = 0, ey = 0;
  // The entry starts at the end of this node's last pass; without one the finishing child gets its
  // links but no first entry.
  if (LastPassEnd(ex, ey)) fin->BuildFirstEntry(ex, ey);
  fin->BuildLinks();
  children.Append(fin);
}
