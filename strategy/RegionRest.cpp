/*
 * Builds a level's rest contours by boolean differences on kernel contours and keeps the results
 * in one list per thread. CollectRest empties that list, sweeps the node boundaries, cuts the
 * first closed region's leftover by the other closed regions, drops covered rest and then adds
 * boundaries of nodes without passes. SubtractPartIslandsFromRest works on the list as it stands,
 * so it has to run after the filling and on the same thread. Kernel contours are temporary and
 * released by the function that made them.
 */
#include "strategy/RegionRest.h"

#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {
CMathFacade s_math;
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }
CRegionNode* N(CNode* n) { return n ? n->As<CRegionNode>() : nullptr; }

CNodeList& RestList() {
  thread_local CNodeList rest;
  return rest;
}

// A kernel copy that the contour does not keep a pointer to.
MbContour* KernelOf(CContour* c) {
  MbContour* k = s_math.ToMbContour(c, 1);
  // The caller releases the result, so a contour still pointing at it would be left with a
  // dangling pointer.
  if (k == c->kernelContour) c->kernelContour = nullptr;
  return k;
}

void ReleaseAll(CNodeList& kernels) {
  for (CNode* n = kernels.Head(); n; n = n->next) s_math.ReleaseContour(n->As<MbContour>());
  kernels.Clear();
}

// A piece crossing nodes A and B is cut by A then B and again by B then A, so the same remainder
// can arrive twice; the Equals test keeps one. Each recursion drops the node just used, which
// bounds the depth by the number of nodes.
void CollectPieces(MbContour* piece, const std::vector<CRegionNode*>& nodes, double z) {
  bool cut = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    CContour* b = nodes[i]->GetBoundary();
    if (!b || b->Count() == 0) continue;
    MbContour* kb = KernelOf(b);
    CNodeList regions;
    if (rk::ContoursCross(piece, kb) && rk::BooleanTwoContours(piece, kb, -1, regions) > 0) {
      cut = true;
      std::vector<CRegionNode*> others(nodes);
      others.erase(others.begin() + static_cast<long>(i));
      for (CNode* r = regions.Head(); r; r = r->next) CollectPieces(r->As<MbContour>(), others, z);
    }
    ReleaseAll(regions);
    s_math.ReleaseContour(kb);
  }
  if (cut) return;
  CContour* own = ToOwn(piece, z);
  if (!own) return;
  for (CNode* n = RestList().Head(); n; n = n->next)
    if (own->Equals(C(n))) {
      FreeContour(own);
      return;
    }
  own->ownerNode = nullptr;
  RestList().Append(own);
}
}  // namespace

CNodeList& RestContours() { return RestList(); }

void ClearRestContours() { FreeContourList(RestList()); }

void CollectRestPieces(MbContour* piece, const CNodeList& nodes, double z) {
  if (!piece) return;
  std::vector<CRegionNode*> list;
  for (CNode* n = nodes.Head(); n; n = n->next) list.push_back(N(n));
  CollectPieces(piece, list, z);
}

void CollectRest(CRegion3D* region, CNodeList& nodes, double z) {
  ClearRestContours();
  CNodeList closed;
  for (CNode* n = nodes.Head(); n; n = n->next)
    if (N(n)->boundaryInitial && !N(n)->boundaryInitial->allIsSour) closed.Append(N(n));
  if (closed.IsEmpty()) return;
  // Must come before the GetBoundary calls below, which read the outline it sets.
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->SweptOutline();
  // the corners the swept outline rounds off the first closed region
  CRegionNode* first = N(closed.Head());
  closed.Remove(first);
  CContour* initial = first->boundaryInitial;
  CContour* swept = first->GetBoundary();
  if (initial && swept && initial->Count() > 0 && swept->Count() > 0) {
    MbContour* ki = KernelOf(initial);
    MbContour* ks = KernelOf(swept);
    CNodeList regions;
    // Initial less swept: a square region swept with tool radius 5 leaves about 25 - 19.6 = 5.4
    // area units at each corner.
    if (rk::ContoursCross(ki, ks) && rk::BooleanTwoContours(ki, ks, -1, regions) > 0)
      for (CNode* r = regions.Head(); r; r = r->next) CollectRestPieces(r->As<MbContour>(), closed, z);
    ReleaseAll(regions);
    s_math.ReleaseContour(ks);
    s_math.ReleaseContour(ki);
  }
  // Runs before the whole boundaries are added, otherwise a bypass node without passes would have
  // its own copy tested against its own outline.
  RemoveCoveredRest(nodes);
  if (region && region->GetOwnerType() == kMillRework) return;
  for (CNode* n = nodes.Head(); n; n = n->next) {
    CRegionNode* node = N(n);
    if (!node->passes.IsEmpty() || !node->GetBoundary()) continue;
    CContour* copy = CopyContour(node->GetBoundary());
    // The list can outlive the node, so the copy must not point back to it.
    copy->ownerNode = nullptr;
    RestList().Append(copy);
  }
}

void RemoveCoveredRest(CNodeList& nodes) {
  for (CNode* n = nodes.Head(); n; n = n->next) {
    CRegionNode* node = N(n);
    if (!node->isIslandBypass && node->isFinishAllowed) continue;
    CContour* b = node->GetBoundary();
    if (!b || b->Count() == 0) continue;
    MbContour* kb = KernelOf(b);
    for (CNode* r = RestList().Head(); r;) {
      // Read first, because the contour may be freed below.
      CNode* next = r->next;
      CContour* rest = C(r);
      // A rest contour with even one point outside stays whole.
      if (CContour::AllPointsInsideMb(kb, rest, true)) {
        RestList().Remove(rest);
        FreeContour(rest);
      }
      r = next;
    }
    s_math.ReleaseContour(kb);
  }
}

void SubtractPartIslandsFromRest(const CNodeList& sectionLoops, double z) {
  if (RestList().IsEmpty()) return;
  CNodeList result;
  for (CNode* r = RestList().Head(); r; r = r->next) {
    CContour* rest = C(r);
    bool replaced = false;
    for (CNode* l = sectionLoops.Head(); l && !replaced; l = l->next) {
      CContour* loop = C(l);
      if (!loop || !IslandMark(loop) || loop->Count() == 0) continue;
      MbContour* kr = KernelOf(rest);
      MbContour* kl = KernelOf(loop);
      CNodeList regions;
      if (rk::ContoursCross(kr, kl) && rk::BooleanTwoContours(kr, kl, -1, regions) > 0) {
        for (CNode* g = regions.Head(); g; g = g->next)
          if (CContour* piece = ToOwn(g->As<MbContour>(), z)) result.Append(piece);
        replaced = true;
      }
      ReleaseAll(regions);
      s_math.ReleaseContour(kl);
      s_math.ReleaseContour(kr);
    }
    if (replaced) FreeContour(rest);
    else result.Append(rest);
  }
  // Emptied without freeing: the uncut contours are now carried by result and go back into the
  // list with the new pieces.
  RestList().Clear();
  RestList().AppendList(result);
}
