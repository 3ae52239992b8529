/*
 * Manages the lifetime of a machining region's solids, level volumes and display models, and
 * stores its definition. Changing the definition only sets a flag and drops the region displays;
 * showing or measuring the region then goes through Refresh, which recomputes it or finishes
 * pieces put off earlier. Level volumes become solids only on request: the layer lists own them
 * and the last-level lists merely point to the same objects. Release first settles work begun
 * ahead, then deletes solids. Records hold the settings and the picked objects, not the solids.
 */
#include "operation/Region3D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Contour.h"
#include "core/FaceTRNG.h"
#include "core/Globals.h"
#include "display/ModelTess.h"
#include "operation/FaceGroups.h"
#include "operation/LevelVolume.h"
#include "operation/Mill.h"
#include "operation/RegionSetup.h"
#include "shell/Settings.h"
#include "platform/com/Variant.h"
#include "platform/os/NumberText.h"
#include "shell/DocumentStore.h"

namespace {

// For lists that own their solids. The solids go before the nodes, since clearing the list loses
// the pointers to them.
void DeleteSolids(CMathFacade& math, CNodeList& list) {
  for (CNode* node = list.Head(); node; node = node->next) math.DeleteSolid(node->As<MbSolid>());
  list.Clear();
}

// The two lists must differ, because the target is released before the source is read.
void CopyComList(const CNodeList& source, CNodeList& target) {
  target.ReleaseComObjects();
  source.CopyComObjectsTo(target);
}

void SaveObjects(CDocumentStore& store, const CNodeList& list, const char* countName, const char* itemFormat) {
  // The count goes first, then the objects numbered from 0: three faces give Nfaces = 3, F0, F1
  // and F2.
  store.AppendInt(list.Count(), Bstr(countName));
  int index = 0;
  for (CNode* node = list.Head(); node; node = node->next, ++index) {
    ComPtr<IDispatch> object = ComPtr<IDispatch>::QueryFrom(node->ComObject());
    Variant value(object.Get());
    store.AppendNamedValue(value, Bstr(zavek::os::FormatC(itemFormat, index)));
  }
}

// Reads "count" objects; a value that is no model object of the part, or one
// the part no longer resolves (no feature), is skipped, and an object already
// in the list is kept once.
void LoadObjects(CDocumentStore& store, CNodeList& list, const char* countName, const char* itemFormat) {
  const Variant& countValue = store.ReadNamedValue(Bstr(countName));
  const int count = countValue.IsEmpty() ? 0 : countValue.ToInt();
  // The number of values in the record caps the loop, so a damaged count of 1000000 in a record of
  // 12 values costs at most 12 lookups.
  const int available = store.record() ? store.record()->Count() : 0;
  for (int i = 0; i < count && i < available; ++i) {
    const Variant& value = store.ReadNamedValue(Bstr(zavek::os::FormatC(itemFormat, i)));
    if (value.Type() != VT_DISPATCH) continue;
    ComPtr<zavek::host::IModelEntity> entity =
        ComPtr<zavek::host::IModelEntity>::QueryFrom(value.ToDispatch().Get());
    if (!entity || !entity->Feature()) continue;
    ComPtr<IUnknown> object(static_cast<IUnknown*>(entity.Get()));
    if (list.FindComObject(object)) continue;
    list.AddComObject(object);
  }
}

}  // namespace

void InitPairRecord(PairRecord* record) {
  if (record) record->first = record->second = nullptr;
}

// Deletes only the solid; the record itself remains for the caller to delete.
void DeletePairSolid(PairRecord* record) {
  if (record) CMathFacade().DeleteSolid(static_cast<MbSolid*>(record->first));
}

CRegion3D::CRegion3D(CMill* owner) : pMill(owner) {}

CRegion3D::~CRegion3D() {
  // ReleaseSolids does not drop the raw pieces itself, so they go here first.
  DropRawPieces();
  ReleaseSolids();
  listFaces.ReleaseComObjects();
  listFeatures.ReleaseComObjects();
  listFacesShelled.ReleaseComObjects();
  listFacesAll.ReleaseComObjects();
  pFaceList = nullptr;
}

void CRegion3D::DeleteDisplayModel(CModelTess*& model) {
  delete model;
  model = nullptr;
}

void CRegion3D::FreeWorkLists() {
  DeleteSolids(pMath, listLayerSolids);
  for (CNode* node = listLayerContours.Head(); node; node = node->next) {
    CContour* contour = node->As<CContour>();
    if (!contour) continue;
    contour->Free();
    delete contour;
  }
  listLayerContours.Clear();
  for (CNode* node = listLayerPairs.Head(); node; node = node->next) {
    PairRecord* pair = node->As<PairRecord>();
    DeletePairSolid(pair);
    delete pair;
  }
  listLayerPairs.Clear();
  for (CNode* node = listLayerPoints.Head(); node; node = node->next) delete node->As<RegionPointRecord>();
  listLayerPoints.Clear();
  // The last-level lists borrow from the layer lists, so they are only cleared; deleting through
  // them would free the same object twice.
  listLastLevelSolids.Clear();
  for (CNode* node = listLayerVolumes.Head(); node; node = node->next) delete node->As<CLevelVolume>();
  listLayerVolumes.Clear();
  listLastLevelVolumes.Clear();
}

void CRegion3D::BeginLevelVolumes() {
  listLastLevelVolumes.Clear();
  listLastLevelSolids.Clear();
}

void CRegion3D::DropLastLevelVolumes() {
  // The pointers are copied out first because DropLevelVolumes removes nodes from the very list
  // walked here.
  std::vector<CLevelVolume*> last;
  for (CNode* node = listLastLevelVolumes.Head(); node; node = node->next) last.push_back(node->As<CLevelVolume>());
  DropLevelVolumes(last);
  BeginLevelVolumes();
}

void CRegion3D::DropLevelVolumes(const std::vector<CLevelVolume*>& volumes) {
  for (CLevelVolume* volume : volumes) {
    // Membership is tested before the volume is read, so a pointer already dropped, or named twice
    // in the vector, is skipped without being touched.
    if (!volume || !listLayerVolumes.Contains(volume)) continue;
    // Solid() makes the solid on request. Asking IsMade first avoids computing one only to delete
    // it.
    if (volume->IsMade())
      if (MbSolid* solid = volume->Solid()) {
        // The solid leaves both lists before it is deleted, so neither keeps a dangling pointer.
        listLayerSolids.Remove(solid);
        listLastLevelSolids.Remove(solid);
        pMath.DeleteSolid(solid);
      }
    listLayerVolumes.Remove(volume);
    listLastLevelVolumes.Remove(volume);
    delete volume;
  }
}

void CRegion3D::AddLevelVolume(CLevelVolume* volume) {
  if (!volume) return;
  // This list takes ownership; the next one only marks the volume as part of the current level. No
  // solid is made yet.
  listLayerVolumes.Append(volume);
  listLastLevelVolumes.Append(volume);
}

CNodeList& CRegion3D::LayerSolids() {
  for (CNode* node = listLayerVolumes.Head(); node; node = node->next) {
    CLevelVolume* volume = node->As<CLevelVolume>();
    // A made volume had its solid listed when it was first asked for, so skipping it prevents a
    // second entry and a double delete.
    if (volume->IsMade()) continue;
    if (MbSolid* solid = volume->Solid()) listLayerSolids.Append(solid);
  }
  return listLayerSolids;
}

CNodeList& CRegion3D::LastLevelSolids() {
  // This must run first. Solid() called below on an unmade volume would create a solid that never
  // enters the owning list, and later passes would skip it as already made.
  LayerSolids();
  listLastLevelSolids.Clear();
  for (CNode* node = listLastLevelVolumes.Head(); node; node = node->next)
    if (MbSolid* solid = node->As<CLevelVolume>()->Solid()) listLastLevelSolids.Append(solid);
  return listLastLevelSolids;
}

void CRegion3D::ReleaseSolids() {
  // These three calls wait for or drop work that may still be using the solids on another thread,
  // so they must precede the deletions. The verdict of PartOutConfirmed is ignored because the
  // pieces it concerns are about to go.
  SettleResult();
  DropPiecesLessPart();
  PartOutConfirmed();
  pMath.DeleteSolid(pSourceSolid);
  pMath.DeleteSolid(pRegionSolid);
  pMath.DeleteSolid(pResultSolid);
  pSourceSolid = pRegionSolid = pResultSolid = nullptr;
  DropFullSolids();
  reach_.active = false;
  resultCut_ = false;
  piecesPending_ = false;
  DeleteDisplayModel(pStockModel);
  DeleteDisplayModel(pRegionModel);
  DeleteDisplayModel(pExtraModel);
  FreeFaceGroups();
  DeleteSolids(pMath, listWorkSurfaces);
  DeleteSolids(pMath, listPieces);
  DeleteSolids(pMath, listExtraPieces);
  FreeWorkLists();
}

void CRegion3D::MarkChanged() {
  // The old pieces stay in their lists until the next computation, so code that reads them without
  // calling Refresh sees the former region.
  changed_ = true;
  DeleteDisplayModel(pRegionModel);
  DeleteDisplayModel(pExtraModel);
}

void CRegion3D::Refresh() {
  if (changed_)
    RaschetRegion();
  else
    CompletePieces();
}

double CRegion3D::GetMaxPieceExtent() {
  Refresh();
  double extent = 0.0;
  for (CNode* node = listPieces.Head(); node; node = node->next) {
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    pMath.SolidBoxLSC(node->As<MbSolid>(), maxX, maxY, maxZ, minX, minY, minZ);
    // Each piece is measured on its own: pieces spanning Z 0 to 10 and 20 to 25 give 10, not 25.
    extent = std::max(extent, maxZ - minZ);
  }
  return extent;
}

double CRegion3D::SheetHalfSize(double size) {
  double half = 1.5 * size;
  if (!pSourceSolid) InitSourceSolid();
  if (pSourceSolid) {
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    pMath.SolidBoxLSC(pSourceSolid, maxX, maxY, maxZ, minX, minY, minZ);
    // The sheet is centred on the origin, so the farthest stock side counts, not the stock's
    // width. With size 100 and a stock reaching X = 200 at the farthest, this gives max(150, 200)
    // + 50 + 1 = 251; without a stock the result stays 150.
    half = std::max({half, std::fabs(minX), std::fabs(maxX), std::fabs(minY), std::fabs(maxY)} ) + 0.5 * size + 1.0;
  }
  return half;
}

double CRegion3D::ColumnHeight(double z) {
  if (!pSourceSolid) InitSourceSolid();
  if (!pSourceSolid) return 0;
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  pMath.SolidBoxLSC(pSourceSolid, maxX, maxY, maxZ, minX, minY, minZ);
  // The extra 1.0 carries the column past the top: with the top at 30, z = 10 gives 21. A level at
  // or above the top, within the tolerance, gives 0, as does a missing stock.
  return maxZ > z + g_Tolerance ? maxZ - z + 1.0 : 0;
}

// ---- display

namespace {
CModelTess* MakeModel(CMathFacade& math, CFaceTRNG* mesh, std::int32_t colour, double transparencyPercent) {
  if (!mesh) return nullptr;
  CModelTess* model = new CModelTess();
  model->SetTriangulation(mesh);
  // The mesh is used up here, so the caller must not touch it after the call.
  math.FreeMesh(mesh);
  model->SetColor(colour);
  // The setting is a percentage and the model takes one minus its fraction: 30 becomes 0.7.
  model->SetTransparency(1.0 - transparencyPercent / 100.0);
  model->ShowAt(0, 0, 0);
  return model;
}
}  // namespace

void CRegion3D::ShowRegion() {
  Refresh();
  // An existing model is only made visible again. It can be reused because MarkChanged deletes it
  // whenever the definition changes.
  if (pRegionModel) {
    pRegionModel->SetVisible();
  } else if (!listPieces.IsEmpty()) {
    pRegionModel = MakeModel(pMath, pMath.SolidsMesh(listPieces), static_cast<std::int32_t>(g_Settings.ColorRegion),
                             g_Settings.RegionTransparency);
  }
  if (pExtraModel) {
    pExtraModel->SetVisible();
  } else if (!listExtraPieces.IsEmpty()) {
    pExtraModel = MakeModel(pMath, pMath.SolidsMesh(listExtraPieces), 0xFFFF, g_Settings.RegionTransparency);
  }
}

void CRegion3D::ShowStock() {
  // Unlike ShowRegion this computes nothing: without a stock solid or an existing model, nothing
  // appears.
  if (pStockModel) {
    pStockModel->SetVisible();
  } else if (pSourceSolid) {
    // A stock trimmed to the step's reach is shown whole.
    if (reach_.active && !fullSource_) fullSource_ = GetMillStockSolid(pMill);
    // Falls back to the trimmed stock when the whole one could not be made. The whole one is kept
    // in fullSource_, so showing the stock again does not make it anew.
    MbSolid* shown = reach_.active && fullSource_ ? fullSource_ : pSourceSolid;
    pStockModel = MakeModel(pMath, pMath.SolidMesh(shown), static_cast<std::int32_t>(g_Settings.ColorStock),
                            g_Settings.StockTransparency);
  }
}

void CRegion3D::HideRegion() {
  if (pRegionModel) pRegionModel->SetInvisible();
  if (pExtraModel) pExtraModel->SetInvisible();
}

void CRegion3D::HideStock() {
  if (pStockModel) pStockModel->SetInvisible();
}

// The show methods reuse a model that exists, so a new stock or new colours appear only after the
// old model is deleted.
void CRegion3D::DeleteStockDisplay() { DeleteDisplayModel(pStockModel); }
void CRegion3D::DeleteExtraDisplay() { DeleteDisplayModel(pExtraModel); }

int CRegion3D::GetOwnerType() const { return pMill ? pMill->nTypeMill : 0; }

CNodeList* CRegion3D::GetOwnerWorkList() { return pMill ? &pMill->listWorkRecords : nullptr; }

void CRegion3D::Copy(const CRegion3D& source) {
  // Without this test the lists would be released before being copied from themselves. Only the
  // definition is copied; this region's solids, displays and changed flag stay as they are.
  if (&source == this) return;
  indSposob = source.indSposob;
  Pripusk = source.Pripusk;
  isDifferenceDetail = source.isDifferenceDetail;
  CopyComList(source.listFaces, listFaces);
  CopyComList(source.listFeatures, listFeatures);
}

bool CRegion3D::Save(const std::u16string& key) {
  CDocumentStore store;
  if (!store.OpenRecordForWrite(Bstr(key))) return false;
  store.AppendInt(indSposob, Bstr(u"indSposob"));
  store.AppendDouble(Pripusk, Bstr(u"Pripusk"));
  store.AppendBool(isDifferenceDetail, Bstr(u"isDifferenceDetail"));
  SaveObjects(store, listFaces, "Nfaces", "F%d");
  SaveObjects(store, listFeatures, "Nfeatures", "B%d");
  return true;
}

bool CRegion3D::Load(const std::u16string& key) {
  CDocumentStore store;
  if (!store.OpenRecordForRead(Bstr(key))) return false;
  indSposob = store.ReadNamedValue(Bstr(u"indSposob")).ToInt();
  Pripusk = store.ReadNamedValue(Bstr(u"Pripusk")).ToDouble();
  isDifferenceDetail = store.ReadNamedValue(Bstr(u"isDifferenceDetail")).ToBool();
  LoadObjects(store, listFaces, "Nfaces", "F%d");
  LoadObjects(store, listFeatures, "Nfeatures", "B%d");
  // When no face could be restored but some feature was, the region switches to features whatever
  // mode was stored. With both lists empty the stored mode stands.
  if (listFaces.IsEmpty() && !listFeatures.IsEmpty()) indSposob = 1;
  return true;
}
