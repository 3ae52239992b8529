// What a region node machined at its level: the outline the tool swept and
// the volume under it (CRegionNode::SweptOutline, ShrinkByAllowance,
// MachinedVolume).
#include <cmath>

#include "core/Globals.h"
#include "core/MathFacade.h"
#include "operation/LevelVolume.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {
CMathFacade s_math;
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }

bool Closed(MbContour* k) { return k && s_math.IsContourClosed(k); }

// The contour grown outwards by d in two offsets of d/2 (rounding the
// corners it grows round), or null.
MbContour* GrowInTwo(MbContour* k, double d) {
  MbContour* half = rk::OffsetContour(k, -d / 2);
  return half ? rk::OffsetContour(half, -d / 2) : nullptr;
}
}  // namespace

void CRegionNode::SweptOutline() {
  if (boundaryInitial && boundaryInitial->allIsSour) return;
  CContour* b = GetBoundary();
  if (!b || b->Count() == 0) return;
  MbContour* kb = s_math.ToMbContour(b, 1);
  MbContour* centre = kb;
  if (!isToolCentre) {
    centre = rk::OffsetContour(kb, toolRadius);
    if (!Closed(centre)) centre = rk::OffsetContourAlt(kb, toolRadius);
  }
  MbContour* swept = centre ? GrowInTwo(centre, toolRadius) : nullptr;
  if (Closed(centre) && Closed(swept)) {
    if (CContour* g = ToOwn(swept, z)) {
      g->zLevel = b->zLevel;
      SetBoundary(g);
      return;
    }
  }
  // no tool-centre contour to grow back: the boundary's corners rounded
  double sx = 0, sy = 0;
  b->GetStartPoint(sx, sy);
  MbContour* rounded = s_math.DuplicateContour(kb);
  s_math.RoundContourCorners(rounded, toolRadius, sx, sy);
  CContour* r = ToOwn(rounded, z);
  if (!r) r = CopyContour(b);
  r->zLevel = b->zLevel;
  SetBoundary(r);
}

CContour* CRegionNode::ShrinkByAllowance(const CContour* c) {
  CContour* r = nullptr;
  if (c) {
    MbContour* k = s_math.ToMbContour(const_cast<CContour*>(c), 1);
    r = ToOwn(rk::OffsetContour(k, sideAllowance), z);
    if (k == c->kernelContour) const_cast<CContour*>(c)->kernelContour = nullptr;
    if (!r) r = CopyContour(c);
  }
  sideAllowance = 0;
  return r;
}

CLevelVolume* CRegionNode::MachinedVolume(double taper) {
  if (passes.IsEmpty()) return nullptr;
  SweptOutline();
  if (boundaryInitial && boundaryInitial->allIsSour && GetBoundary()) {
    MbContour* k = s_math.ToMbContour(GetBoundary(), 1);
    if (CContour* grown = ToOwn(GrowInTwo(k, toolRadius), z)) {
      grown->zLevel = GetBoundary()->zLevel;
      SetBoundary(grown);
    }
  }
  CContour* b = GetBoundary();
  if (!b || b->Count() == 0) return nullptr;
  if (boundaryInitial && b->Equals(boundaryInitial) && islandOffsets.Count() == islands.Count()) return nullptr;
  const double h = layerDepth + z - zSection;
  CContour* outline = mode == 1 && sideAllowance > 0.001 ? ShrinkByAllowance(b) : CopyContour(b);
  outline->ownerNode = nullptr;  // the volume outlives the node
  auto* volume = new CLevelVolume(outline, zSection, h, taper);
  // the islands back from their offsets: their bodies are cut out
  for (CNode* n = islandOffsets.Head(); n; n = n->next) {
    MbContour* k = s_math.ToMbContour(C(n), 1);
    volume->AddIsland(ToOwn(rk::OffsetContour(k, sideAllowance + toolRadius), z));
  }
  return volume;
}
