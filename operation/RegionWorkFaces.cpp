// The reference faces and features of a region as the panels pick them, and
// the work faces of the 3D-surface operation.
#include <vector>

#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/MillPanel.h"
#include "operation/Region3D.h"
#include "shell/HostConnection.h"
#include "shell/HostSelection.h"

// Hands back the node that holds the face: the existing one when this very pointer is listed, a
// new tail node when the face is new. A face already listed under another pointer gives null and
// adds nothing, so null does not always mean a null argument.
CNode* CRegion3D::AddFace(IUnknown* face) {
  if (!face) return nullptr;
  for (CNode* n = listFaces.Head(); n; n = n->next)
    if (IsSameComObject(n->ComObject(), face)) return n->ComObject() == face ? n : nullptr;
  listFaces.AddComObject(ComPtr<IUnknown>(face));
  return listFaces.Tail();
}

void CRegion3D::RemoveFace(IUnknown* face) {
  if (face) listFaces.RemoveComObject(ComPtr<IUnknown>(face));
}

bool CRegion3D::ToggleFace(IUnknown* face) { return ToggleRegionFace(*this, face); }

bool CRegion3D::ToggleFeature(IUnknown* feature) {
  if (!feature) return false;
  ComPtr<IUnknown> object(feature);
  // Read before the list changes, since it decides both the host selection and the list edit; the
  // result is true when the feature is now held.
  const bool held = listFeatures.FindComObject(object) != nullptr;
  SelectHostObject(feature, !held);
  if (held)
    listFeatures.RemoveComObject(object);
  else
    listFeatures.AddComObject(object);
  return !held;
}

void CRegion3D::ClearAndRecompute() {
  ClearHostSelection();
  ClearHostSelection();
  listFaces.ReleaseComObjects();
  FillRegionFaceList(*this);
  RaschetRegion();
}

namespace {

// Whether a sheet at the allowance can be made of the face alone: a
// temporary group of that face in the region's group list.
bool FaceHasSheet(CRegion3D& region, IUnknown* face, double allowance) {
  // CreateGroupShell takes a group by index, so the region's own groups step aside to let the
  // trial group be number 0.
  CNodeList saved;
  saved.AppendList(region.listGroups);
  region.listGroups.Clear();
  CFaceGroup* group = new CFaceGroup();
  group->listFaces.AddComObject(ComPtr<IUnknown>(face));
  region.listGroups.Append(group);
  const double pripusk = region.Pripusk;
  region.Pripusk = allowance;
  MbSolid* sheet = region.CreateGroupShell(0);
  region.Pripusk = pripusk;
  const bool made = sheet != nullptr;
  region.pMath.DeleteSolid(sheet);
  // Must run before the saved groups return, or it would free them along with the trial group.
  region.FreeFaceGroups();
  region.listGroups.AppendList(saved);
  saved.Clear();
  return made;
}

}  // namespace

// Sorts the picks by a trial sheet at Pripusk plus delta (0.5 and 0.2 test at 0.7). With picks A
// and B where only A gives a sheet, and C touching A, listFacesAll ends as A, B, listFacesShelled
// as A and listFaces as A, C.
void CRegion3D::CollectWorkFaces(double delta) {
  const double allowance = Pripusk + delta;
  listFacesAll.ReleaseComObjects();
  listFacesShelled.ReleaseComObjects();
  // Removal waits until the loop is over, because the loop is still walking listFaces.
  std::vector<ComPtr<IUnknown>> dropped;
  for (CNode* n = listFaces.Head(); n; n = n->next) {
    ComPtr<IUnknown> face(n->ComObject());
    listFacesAll.AddComObject(face);
    if (FaceHasSheet(*this, face.Get(), allowance))
      listFacesShelled.AddComObject(face);
    else
      dropped.push_back(face);
  }
  for (const auto& face : dropped) listFaces.RemoveComObject(face);

  // The neighbours of the shelled faces on the host part, each once, that
  // are no picked face and can be offset too.
  CNodeList keys;
  CollectPartFaceKeys(keys);
  for (CNode* k = keys.Head(); k; k = k->next) {
    IUnknown* candidate = static_cast<IUnknown*>(k->As<CFaceKey>()->pFace);
    ComPtr<IRegionHostFace> definition = HostFaceOf(candidate);
    // The listFacesAll test also keeps a pick dropped above from coming back as a neighbour.
    if (!definition || listFacesAll.FindComObject(ComPtr<IUnknown>(candidate)) ||
        listFaces.FindComObject(ComPtr<IUnknown>(candidate)))
      continue;
    bool connected = false;
    for (CNode* s = listFacesShelled.Head(); s && !connected; s = s->next) {
      ComPtr<IRegionHostFace> shelled = HostFaceOf(s->ComObject());
      connected = shelled && shelled->IsConnected(definition.Get());
    }
    // Neighbours go into listFaces but not listFacesShelled, so the growth stops at one ring
    // around the picks.
    if (connected && FaceHasSheet(*this, candidate, allowance)) listFaces.AddComObject(ComPtr<IUnknown>(candidate));
  }
  FreePartFaceKeys(keys);
}

void CRegion3D::CreateOffsetShells(CNodeList& sheets, double delta) {
  InitSourceSolid();
  if (!pSourceSolid) return;
  BuildFaceGroups();
  const double pripusk = Pripusk;
  // CreateGroupShell has no delta parameter, so the raised allowance reaches it through the
  // member, which is put back after the loop.
  Pripusk += delta;
  for (int i = 0; i < listGroups.Count(); ++i) {
    MbSolid* sheet = CreateGroupShell(i);
    if (sheet)
      sheets.Append(sheet);
    else
      ReportToOwner(Bstr(u"Невозможно создать эквидистантную поверхность"));
  }
  Pripusk = pripusk;
}

// Leaves the picks that gave a sheet, without the added neighbours. The saved list is emptied, so
// a second call without a new CollectWorkFaces would leave no faces.
void CRegion3D::RestoreFacesA() {
  listFaces.ReleaseComObjects();
  listFacesShelled.CopyComObjectsTo(listFaces);
  listFacesShelled.ReleaseComObjects();
}

// Brings back the full pick, including faces that gave no sheet; it still works after
// RestoreFacesA, which leaves listFacesAll alone.
void CRegion3D::RestoreFacesB() {
  listFaces.ReleaseComObjects();
  listFacesAll.CopyComObjectsTo(listFaces);
  listFacesAll.ReleaseComObjects();
}
