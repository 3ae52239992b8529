#include "operation/LevelVolume.h"

#include "core/Contour.h"
#include "core/MathFacade.h"

namespace {
void Destroy(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

// The contour's body from z up by h (the kernel copy is used up by the
// extrusion).
MbSolid* Extrude(CMathFacade& math, CContour* c, double z, double h, double taper) {
  MbContour* k = math.ToMbContour(c, 1);
  if (!k) return nullptr;
  if (k == c->kernelContour) c->kernelContour = nullptr;
  return math.ExtrudeContourLSC(k, h, z, taper);
}
}  // namespace

CLevelVolume::CLevelVolume(CContour* outline, double zBase, double height, double taper)
    : outline_(outline), zBase_(zBase), height_(height), taper_(taper) {}

CLevelVolume::~CLevelVolume() {
  Destroy(outline_);
  for (CContour* c : islands_) Destroy(c);
}

void CLevelVolume::AddIsland(CContour* island) {
  if (island) islands_.push_back(island);
}

MbSolid* CLevelVolume::Solid() {
  if (made_) return solid_;
  made_ = true;
  if (!outline_ || outline_->Count() == 0 || !(height_ > 0)) return nullptr;
  CMathFacade math;
  MbSolid* body = Extrude(math, outline_, zBase_, height_, taper_);
  for (CContour* island : islands_) {
    if (!body) break;
    MbSolid* cut = Extrude(math, island, zBase_, height_, -taper_);
    if (!cut) continue;
    Bstr text;
    // a failed difference leaves the body as it was
    if (MbSolid* rest = math.BooleanDifference(body, cut, text, 1)) body = rest;
    math.DeleteSolid(cut);
  }
  solid_ = body;
  return body;
}
