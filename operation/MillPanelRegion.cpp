// The reference faces of a region as the operation panel's face list shows
// and edits them.
#include <vector>

#include "core/VariantHelpers.h"
#include "operation/MillPanel.h"
#include "operation/Region3D.h"
#include "platform/host/HostApi.h"
#include "platform/os/NumberText.h"
#include "shell/HostSelection.h"

using namespace zavek::host;

void FillRegionFaceList(CRegion3D& region) {
  ComPtr<IPropertyList> list = ComPtr<IPropertyList>::QueryFrom(region.pFaceList.Get());
  if (!list) return;
  list->RemoveAll();
  std::vector<Bstr> rows;
  // Each face by the name of the feature it belongs to.
  for (CNode* node = region.listFaces.Head(); node; node = node->next) {
    ComPtr<IRegionHostFace> face = ComPtr<IRegionHostFace>::QueryFrom(node->ComObject());
    rows.push_back(Bstr(u" Грань: " + (face ? face->FeatureName() : std::u16string())));
  }
  if (!rows.empty()) list->SetValue(MakeStringVectorVariant(rows));
}

bool ToggleRegionFace(CRegion3D& region, IUnknown* face) {
  if (!face) return false;
  ComPtr<IUnknown> object(face);
  const bool held = region.listFaces.FindComObject(object) != nullptr;
  SelectHostObject(face, !held);
  if (held)
    region.listFaces.RemoveComObject(object);
  else
    region.listFaces.AddComObject(object);
  FillRegionFaceList(region);
  return !held;
}

void ClearRegionFaces(CRegion3D& region) {
  ClearHostSelection();
  region.listFaces.ReleaseComObjects();
  FillRegionFaceList(region);
  region.RaschetRegion();
}

namespace {
// How long the picks must pause before the region is computed again.
constexpr int kRegionRefreshDelayMs = 300;

void RegionRefreshTick(void* context, int) { static_cast<CMillPanel*>(context)->RunRegionRefresh(); }
}  // namespace

void CMillPanel::ScheduleRegionRefresh() {
  pRegion->MarkChanged();
  CancelRegionRefresh();
  ComPtr<IHostTimers> timers = HostTimers();
  if (timers) nRegionRefreshTimer = timers->SetTimer(kRegionRefreshDelayMs, &RegionRefreshTick, this);
  // Without timers the region is computed at once, as before.
  if (nRegionRefreshTimer <= 0) RunRegionRefresh();
}

void CMillPanel::CancelRegionRefresh() {
  if (nRegionRefreshTimer > 0) {
    if (ComPtr<IHostTimers> timers = HostTimers()) timers->KillTimer(nRegionRefreshTimer);
  }
  nRegionRefreshTimer = 0;
}

void CMillPanel::RunRegionRefresh() {
  CancelRegionRefresh();
  pRegion->Refresh();
  if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
  Redraw();
}
