#include "operation/Region3D.h"

#include <vector>

#include "operation/Mill.h"
#include "platform/com/Variant.h"
#include "platform/os/NumberText.h"
#include "shell/DocumentStore.h"

namespace {

void DeleteSolids(CMathFacade& math, CNodeList& list) {
  for (CNode* node = list.Head(); node; node = node->next) math.DeleteSolid(node->As<MbSolid>());
  list.Clear();
}

void CopyComList(const CNodeList& source, CNodeList& target) {
  target.ReleaseComObjects();
  source.CopyComObjectsTo(target);
}

void SaveObjects(CDocumentStore& store, const CNodeList& list, const char* countName, const char* itemFormat) {
  store.AppendInt(list.Count(), Bstr(countName));
  int index = 0;
  for (CNode* node = list.Head(); node; node = node->next, ++index) {
    ComPtr<IDispatch> object = ComPtr<IDispatch>::QueryFrom(node->ComObject());
    Variant value(object.Get());
    store.AppendNamedValue(value, Bstr(zavek::os::FormatC(itemFormat, index)));
  }
}

// Reads "count" objects; a value that is no host object is skipped, and an
// object already in the list is kept once.
void LoadObjects(CDocumentStore& store, CNodeList& list, const char* countName, const char* itemFormat) {
  const Variant& countValue = store.ReadNamedValue(Bstr(countName));
  const int count = countValue.IsEmpty() ? 0 : countValue.ToInt();
  const int available = store.record() ? store.record()->Count() : 0;
  for (int i = 0; i < count && i < available; ++i) {
    const Variant& value = store.ReadNamedValue(Bstr(zavek::os::FormatC(itemFormat, i)));
    if (value.Type() != VT_DISPATCH && value.Type() != VT_UNKNOWN) continue;
    ComPtr<IUnknown> object = value.ToUnknown();
    if (!object || list.FindComObject(object)) continue;
    list.AddComObject(object);
  }
}

}  // namespace

CRegion3D::CRegion3D(CMill* owner) : pMill(owner) {}

CRegion3D::~CRegion3D() {
  ReleaseSolids();
  listFaces.ReleaseComObjects();
  listFeatures.ReleaseComObjects();
}

void CRegion3D::ReleaseSolids() {
  pMath.DeleteSolid(pSourceSolid);
  pMath.DeleteSolid(pRegionSolid);
  pMath.DeleteSolid(pResultSolid);
  pSourceSolid = pRegionSolid = pResultSolid = nullptr;
  DeleteSolids(pMath, listWorkSurfaces);
  DeleteSolids(pMath, listPieces);
  DeleteSolids(pMath, listExtraPieces);
}

void CRegion3D::RaschetRegion() {
  // The region computation (faces to work surfaces, cut of the stock, pieces
  // and the result of the step) is added with its own module.
}

int CRegion3D::GetOwnerType() const { return pMill ? pMill->nTypeMill : 0; }

void CRegion3D::Copy(const CRegion3D& source) {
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
  if (listFaces.IsEmpty() && !listFeatures.IsEmpty()) indSposob = 1;
  return true;
}
