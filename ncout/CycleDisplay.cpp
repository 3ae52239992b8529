// Machine cycles in the 3D view: the path lines of the motion frames, and the
// volume a cycle machines, made from its profile (the outer contour extruded
// by its depth, less the islands for pockets), repeated at every place of the
// cycle and shown translucent.
#include <cstdint>

#include "core/Contour.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "platform/kernel/MbSolid.h"
#include "ncout/CycleAuto.h"

namespace {

CycleOwnerTypeProvider g_OwnerType = nullptr;
constexpr int kContourOperation = 4;
constexpr double kCycleTransparency = 0.5;

// The contour extruded from the Z of its start along NC Z by its Z level
// (the depth), with the taper; null when the kernel makes none.
MbSolid* Extrude(CMathFacade& math, CContour* contour, double distance, double z, double taper) {
  if (!contour) return nullptr;
  return math.ExtrudeContourLSC(math.ToMbContour(contour, 1), distance, z, taper);
}

// A minus b; a stays when the difference fails (b is left to the caller).
MbSolid* Less(CMathFacade& math, MbSolid* a, MbSolid* b) {
  if (!a || !b) return a;
  Bstr text(u"");
  MbSolid* r = math.BooleanDifference(a, b, text, 1);
  return r ? r : a;
}

}  // namespace

void SetCycleOwnerTypeProvider(CycleOwnerTypeProvider provider) { g_OwnerType = provider; }

void CCycle_Auto::SetUnitsColor() {
  isNoDisplay = false;
  BuildDisplayModel();
}

void CCycle_Auto::SamplePoints(CCountedArray<CountedPoint3D*>& points) {
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) child->SamplePoints(points);
    }
    return;
  }
  // The path lines of the cycle are those of its motion frames, made from
  // where the frames are now (a moved cycle moves its frames).
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* motion = children[k]) {
      motion->BuildUnits();
      motion->SamplePoints(points);
    }
}

void CCycle_Auto::HideUnits() {
  isNoDisplay = true;
  if (pDisplayModel) pDisplayModel->SetInvisible();
}

void CCycle_Auto::HighlightUnits() {
  if (isNoDisplay || !pDisplayModel) return;
  pDisplayModel->SetColor(NcFrameSettings().ColorHighlight);
  pDisplayModel->ShowAt(0, 0, 0);
}

void CCycle_Auto::UnhighlightUnits() {
  if (isNoDisplay || !pDisplayModel) return;
  pDisplayModel->SetColor(NcFrameSettings().ColorCycle);
  pDisplayModel->ShowAt(0, 0, 0);
}

void CCycle_Auto::Tessellate(CNodeList& meshes) {
  auto motions = [&] {
    for (std::uint32_t k = 0; k < children.Count(); ++k)
      if (CCadreISO* motion = children[k]) motion->Tessellate(meshes);
  };
  if (g_OwnerType && pOwner && g_OwnerType(pOwner) == kContourOperation) {
    motions();
    return;
  }
  if (!isEnabled || !pProfile || !pProfile->outer) return;
  if (pDisplayModel) {
    pDisplayModel->SetVisible();
    return;
  }
  CMathFacade math;
  CYCLE_PROFILE& profile = *pProfile;
  double sx = 0, sy = 0, z = 0;
  profile.outer->GetStartPoint3D(sx, sy, z);
  const double depth = profile.outer->zLevel;
  MbSolid* volume = Extrude(math, profile.outer, depth, z, dTaperAngle);
  if (volume && (sType == u"Milling" || sType == u"Contouring"))
    for (CNodeList* list : {&profile.islands, &profile.extraContours})
      for (CNode* n = list->Head(); n; n = n->next) {
        MbSolid* island = Extrude(math, n->As<CContour>(), depth, z, -dTaperAngle);
        volume = Less(math, volume, island);
        math.DeleteSolid(island);
      }
  if (volume) {
    // The volume at every place, merged face by face into one solid.
    double bx = profile.baseX, by = profile.baseY, bz = profile.baseZ;
    g_LSC.LSCToWorld(bx, by, bz);
    CNodeList parts;
    parts.Append(volume);
    int k = 0;
    for (CNode* n = profile.points.Head(); n; n = n->next, ++k) {
      const PROFILE_POINT* p = n->As<PROFILE_POINT>();
      MbSolid* copy = p ? math.CopySolid(volume) : nullptr;
      if (!copy) continue;
      double px = p->x, py = p->y, pz = p->z;
      g_LSC.LSCToWorld(px, py, pz);
      math.MoveItem(copy, px - bx, py - by, pz - bz);
      if (!profile.angles.IsEmpty())
        if (CNode* angle = profile.angles.NodeAt(k))
          math.RotateItemVertical(copy, p->x, p->y, angle->Double() - profile.baseAngle);
      parts.Append(copy);
    }
    MbSolid* merged = parts.Count() > 1 ? math.MergeSolidFaces(parts) : nullptr;
    CFaceTRNG* mesh = math.SolidMesh(merged ? merged : volume);
    math.DeleteSolid(merged);
    for (CNode* n = parts.Head(); n; n = n->next) math.DeleteSolid(n->As<MbSolid>());
    parts.Clear();
    if (mesh) {
      math.SetMeshColor(mesh, NcFrameSettings().ColorCycle);
      math.SetMeshTransparency(mesh, kCycleTransparency);
      meshes.Append(mesh);
    }
  }
  motions();
}

void CCycle_Auto::BuildDisplayModel() {
  // Without a 3D view there is nothing to show the model in.
  if (!pDisplayModel && !DisplayObjectFactory()) return;
  CNodeList meshes;
  Tessellate(meshes);
  CMathFacade math;
  CNode* first = meshes.Head();
  if (first && first->Ptr() && !pDisplayModel) {
    pDisplayModel = new CModelTess;
    pDisplayModel->SetTriangulation(first->As<CFaceTRNG>());
    pDisplayModel->SetColor(NcFrameSettings().ColorCycle);
    pDisplayModel->SetTransparency(kCycleTransparency);
    pDisplayModel->ShowAt(0, 0, 0);
  }
  for (CNode* n = meshes.Head(); n; n = n->next) math.FreeMesh(n->As<CFaceTRNG>());
  meshes.Clear();
}

MbSolid* CCycle_Auto::BuildShapeSolid() {
  if (!pProfile || !pProfile->outer) return nullptr;
  CMathFacade math;
  CYCLE_PROFILE& profile = *pProfile;
  double sx = 0, sy = 0, z = 0;
  profile.outer->GetStartPoint3D(sx, sy, z);
  const double depth = profile.outer->zLevel;
  MbSolid* volume = Extrude(math, profile.outer, depth, z, 0);
  if (!volume) return nullptr;
  // A pocket keeps the islands standing; any other cycle machines them too.
  // The volume is taken at each place, and the places merged: a copy is
  // never taken off the volume, so a place at the base point (or one that
  // overlaps it) leaves the volume whole.
  const bool milling = sType == u"Milling";
  CNodeList others;  // the islands of other cycles, then the copies
  for (CNode* n = profile.islands.Head(); n; n = n->next) {
    MbSolid* island = Extrude(math, n->As<CContour>(), depth, z, 0);
    if (!island) continue;
    if (milling) {
      volume = Less(math, volume, island);
      math.DeleteSolid(island);
    } else {
      others.Append(island);
    }
  }
  double bx = profile.baseX, by = profile.baseY, bz = profile.baseZ;
  g_LSC.LSCToWorld(bx, by, bz);
  for (CNode* n = profile.points.Head(); n; n = n->next) {
    const PROFILE_POINT* p = n->As<PROFILE_POINT>();
    MbSolid* copy = p ? math.CopySolid(volume) : nullptr;
    if (!copy) continue;
    double px = p->x, py = p->y, pz = p->z;
    g_LSC.LSCToWorld(px, py, pz);
    math.MoveItem(copy, px - bx, py - by, pz - bz);
    others.Append(copy);
  }
  if (others.IsEmpty()) return volume;
  CNodeList parts;
  parts.Append(volume);
  for (CNode* n = others.Head(); n; n = n->next) parts.Append(n->Ptr());
  MbSolid* result = math.MergeSolidFaces(parts);
  parts.Clear();
  for (CNode* n = others.Head(); n; n = n->next) math.DeleteSolid(n->As<MbSolid>());
  others.Clear();
  // Without the merge the volume at its base place still stands for the cycle.
  if (!result) return volume;
  math.DeleteSolid(volume);
  return result;
}
