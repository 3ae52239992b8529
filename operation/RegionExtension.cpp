// The work sheet of a part of an offset sheet: the sheet extended past its
// outer boundary until it reaches through the stock, its inner boundaries
// extended or capped.
#include <cmath>

#include "core/Globals.h"
#include "operation/EdgeChain.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbSolid.h"

namespace {

// Turns the sheet so that its normal points away from the part: the side it
// points to is the material the operation removes.
void FaceAwayFromPart(MbSolid* sheet, MbSolid* part, double allowance) {
  if (!sheet || !part || sheet->GetFacesCount() == 0) return;
  const MbFace* face = sheet->GetFace(0);
  const MbSurface& s = face->GetSurface();
  MbCartPoint3D p;
  MbVector3D n;
  if (!s.PointOn(s.GetUMid(), s.GetVMid(), p) || !face->Normal(s.GetUMid(), s.GetVMid(), n)) return;
  const double d = std::fabs(allowance) + 0.01;
  const MbCartPoint3D ahead = p + Normalized3D(n) * d;
  if (PointInSolid(part, ahead.x, ahead.y, ahead.z)) ReverseSolidShell(sheet);
}

}  // namespace

CEdgeChain* CRegion3D::ChooseMainChain(CNodeList& chains) {
  if (chains.IsEmpty()) return nullptr;
  if (chains.Count() == 1) return chains.Head()->As<CEdgeChain>();
  for (CNode* n = chains.Head(); n; n = n->next) MeasureEdgeChain(*n->As<CEdgeChain>());
  for (CNode* n = chains.Head(); n; n = n->next)
    if (n->As<CEdgeChain>()->dSignedArea > g_Tolerance) return n->As<CEdgeChain>();
  bool useLength = false;
  for (CNode* n = chains.Head(); n; n = n->next) useLength = useLength || n->As<CEdgeChain>()->dAbsArea < g_Tolerance;
  if (useLength)
    for (CNode* n = chains.Head(); n; n = n->next) n->As<CEdgeChain>()->dAbsArea = n->As<CEdgeChain>()->dLength;
  double largest = 0;
  for (CNode* n = chains.Head(); n; n = n->next) largest = std::max(largest, n->As<CEdgeChain>()->dAbsArea);
  CEdgeChain* best = nullptr;
  double top = -1000000.0;
  for (CNode* n = chains.Head(); n; n = n->next) {
    CEdgeChain* c = n->As<CEdgeChain>();
    if (std::fabs(c->dAbsArea - largest) >= g_Tolerance) continue;
    if (c->dTopZ > top) {
      top = c->dTopZ;
      best = c;
    }
  }
  return best ? best : chains.Head()->As<CEdgeChain>();
}

MbSolid* CRegion3D::CreateExtensionWorkSolid(MbSolid* part, double x, int a) {
  if (!part) return nullptr;
  if (GetOwnerType() == kMillPlane) {
    double z = 0.0;
    GetPlaneFaceZ(z);
    return pMath.MakeSectionPlane(1.5 * x, z + Pripusk);
  }
  MbSolid* partSolid = RegionPartSolid();
  MbSolid* backup = nullptr;
  MbSolid* extended = nullptr;
  CNodeList chains;
  CEdgeChain* main = nullptr;
  for (;;) {
    MbSolid* work = pMath.CopySolid(part);
    pMath.DeleteSolid(backup);
    backup = pMath.CopySolid(work);
    const int gathered = CollectEdgeChains(work, chains, false);
    bool open = false;
    for (CNode* n = chains.Head(); n; n = n->next) open = open || !n->As<CEdgeChain>()->EndsTouch();
    if (open || chains.IsEmpty()) {
      pMath.DeleteSolid(work);
      pMath.DeleteSolid(backup);
      FreeEdgeChains(chains);
      if (open && pMill) pMill->ReportMessage(Bstr(u"Оболочка детали не замкнута"), true);
      return nullptr;
    }
    main = ChooseMainChain(chains);
    if (pMath.FaceCount(part) == 1 && a == 0) {
      MeasureEdgeChain(*main);
      a = main->nKind;
    }
    extended = ExtendSolidEdges(work, *main, x, a);
    if (!extended) {
      if (a != 0) {
        if (pMill) pMill->ReportMessage(Bstr(u"Невозможно продлить поверхности"), true);
        pMath.DeleteSolid(backup);
        FreeEdgeChains(chains);
        return nullptr;
      }
      FreeEdgeChains(chains);
      a = 1;
      continue;
    }
    if (a != 0) break;
    bool accepted = pMath.BoundaryEdgeCount(extended) < 2 * gathered;
    if (accepted) {
      bool clearSide = false;
      for (double t : {-0.1, 0.1}) {
        MbSolid* thick = pMath.ThickenSolid(extended, t);
        if (thick && !pMath.SolidsIntersect(partSolid, thick, false)) clearSide = true;
        pMath.DeleteSolid(thick);
      }
      accepted = clearSide;
    }
    if (accepted) break;
    pMath.DeleteSolid(extended);
    extended = nullptr;
    FreeEdgeChains(chains);
    a = 1;
  }

  // The other boundaries: extended along the surfaces where that stays
  // clear of the part, else closed by a cap.
  CNodeList caps;
  for (CNode* n = chains.Head(); n; n = n->next) {
    CEdgeChain* chain = n->As<CEdgeChain>();
    if (chain == main) continue;
    MeasureEdgeChain(*chain);
    if (ChainExtensionIsClear(partSolid, backup, x, *chain)) {
      // A failed extension keeps the sheet as it was and caps the chain.
      MbSolid* trial = ExtendSolidEdges(pMath.CopySolid(extended), *chain, x, chain->nKind);
      if (trial) {
        pMath.DeleteSolid(extended);
        extended = trial;
        continue;
      }
    }
    if (MbSolid* cap = chain->MakeCapSolid()) caps.Append(cap);
  }
  caps.Append(extended);
  MbSolid* united = pMath.UniteSolids(caps);
  if (!united && caps.Count() > 1) united = pMath.MergeSolidFaces(caps);
  for (CNode* n = caps.Head(); n; n = n->next) pMath.DeleteSolid(n->As<MbSolid>());
  caps.Clear();
  FaceAwayFromPart(united, partSolid, Pripusk);
  FreeEdgeChains(chains);
  pMath.DeleteSolid(backup);
  return united;
}
