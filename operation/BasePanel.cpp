/*
 * Runs a property panel as a process of the host and turns the host's callbacks into calls on the
 * panel. RunPanel builds the property manager and request object, lets the panel fill them, then
 * waits inside the document's request until a button handler calls StopCurrentProcess. The outcome
 * travels back through nResult, which the handlers set and RunProcess returns. Picks arrive
 * through plain functions that carry no panel pointer, so they find their target in
 * g_CurrentPanel3D, while g_IsBusy marks the time a panel is open.
 */
#include "operation/BasePanel.h"

#include "display/VisualScene.h"
#include "operation/PlanLink.h"
#include "platform/com/ComError.h"
#include "shell/HostConnection.h"

using namespace zavek::host;

CBasePanel3D* g_CurrentPanel3D = nullptr;

namespace {

// Throws instead of handing out a null reference, so callers use the result unchecked. The base
// destructor tests g_Api7Application itself, because it must not throw.
IApplication& Application() {
  if (!g_Api7Application) throw ComError(E_POINTER, "the host application is not connected");
  return *g_Api7Application;
}

// The host's callbacks of the request object: they reach the panel that
// prepared its request last, and nothing once that panel is gone.
bool FilterSelectionCallback(IUnknown* candidate) {
  return g_CurrentPanel3D ? g_CurrentPanel3D->FilterSelection(candidate) : false;
}

int PickCallback(IUnknown* picked) { return g_CurrentPanel3D ? g_CurrentPanel3D->OnObjectPicked(picked) : 0; }

}  // namespace

// Does not return null: each failed step throws, which lets RunProcess and CreatePropertyManager
// dereference the result directly.
ComPtr<IDocument3D> ActiveDocument3D() {
  ComPtr<IDocument> document = Application().ActiveDocument();
  if (!document) throw ComError(E_POINTER, "no active document");
  ComPtr<IDocument3D> document3D =
      ComPtr<IDocument3D>::QueryFrom(Application().TransferInterface(document.Get(), 3, 103).Get());
  if (!document3D) throw ComError(E_POINTER, "the active document is no 3D document");
  return document3D;
}

// ---------------------------------------------------------------- CBasePanel

CBasePanel::CBasePanel() = default;

CBasePanel::~CBasePanel() {
  // A panel deleted while its process runs (its run was left by an
  // exception the panel did not see): the host must not keep it as a sink.
  if (processParam.processId != 0 && g_Api7Application) {
    try {
      g_Api7Application->EndPanelProcess(processParam);
    } catch (...) {
    }
  }
  // Released only after the process has ended, because processParam was given this manager's
  // pointer.
  pPropertyManager = nullptr;
}

HRESULT CBasePanel::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IUnknown::kIid || iid == IKompasNotify::kIid || iid == IPropertyManagerNotify::kIid) {
    *object = static_cast<IPropertyManagerNotify*>(this);
    // The pointer handed out counts as a new reference, which the receiver has to release.
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t CBasePanel::AddRef() { return static_cast<uint32_t>(++nRef); }

uint32_t CBasePanel::Release() {
  // The new count is kept in a local because nRef is gone once the panel has deleted itself. A
  // panel on the stack relies on its initial reference staying unreleased: a count of 1 dropping
  // to 0 would run delete on it.
  int32_t n = --nRef;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n < 0 ? 0 : n);
}

bool CBasePanel::HandlesNotification(int) { return true; }

int CBasePanel::OnFirstActivate() {
  if (!isActivated) {
    // Set before the refresh, so a notification arriving during RefreshControls does not start a
    // second one. Host version 21 refreshes here, version 20 does not.
    isActivated = 1;
    if (g_HostMajorVersion > 20) RefreshControls(1);
  }
  return 1;
}

int CBasePanel::OnButtonClick(int buttonId) {
  if (buttonId == kPanelButtonOk)
    nResult = 1;
  else if (buttonId != kPanelButtonCancel)
    return 1;
  Application().StopCurrentProcess(1, 0);
  g_IsBusy = 0;
  return 1;
}

int CBasePanel::OnControlValueChanged(IPropertyControl*) { return 1; }
int CBasePanel::OnControlButton(IPropertyControl*, int) { return 1; }

int CBasePanel::OnQueryEnabled(int, int, int* enabled) {
  if (enabled) *enabled = 1;
  return 1;
}

int CBasePanel::OnProcessDeactivate() { return 1; }
int CBasePanel::OnProcessActivate() { return 1; }
int CBasePanel::OnControlHelp(int) { return 1; }
int CBasePanel::OnListSelect(IPropertyControl*, int, bool) { return 1; }
int CBasePanel::OnListItemCheck(IPropertyControl*, int, bool) { return 1; }
int CBasePanel::OnTabChanged(int) { return 1; }
int CBasePanel::RefreshControls(int) { return 1; }

bool CBasePanel::OnInitPanel() {
  // Without a plan the scene is not even requested.
  if (GetMillPlan()) GetVisualScene()->HideAll();
  return true;
}

// ---------------------------------------------------------------- CBasePanel3D

CBasePanel3D::~CBasePanel3D() {
  // A panel prepared later may already have taken the global over; destroying the older one must
  // not cut off its picks.
  if (g_CurrentPanel3D == this) g_CurrentPanel3D = nullptr;
  pRequest = nullptr;
}

int CBasePanel3D::RunPanel() {
  struct BusyGuard {
    ~BusyGuard() { g_IsBusy = 0; }
  } busy;
  g_IsBusy = 1;
  CreatePropertyManager();
  // The qualified call bypasses the override, so the scene is hidden even if the panel's own
  // OnInitPanel does not call the base. The virtual call that follows needs the property manager
  // made above.
  CBasePanel::OnInitPanel();
  if (!OnInitPanel()) return 0;
  return RunProcess();
}

void CBasePanel3D::CreatePropertyManager() {
  IApplication& application = Application();
  pPropertyManager = application.CreatePropertyManager();
  if (!pPropertyManager) throw ComError(E_POINTER, "the host made no property manager");
  pPropertyManager->SetLayoutMode(0);
  pPropertyManager->SetCaption(kDefaultPanelCaption);
  pPropertyManager->SetPanelMode(1);
  processParam.kind = kPanelProcessKind;
  processParam.propertyManager = pPropertyManager.Get();

  pRequest = ActiveDocument3D()->RequestInfo(0);
  if (pRequest) {
    pRequest->SetPrompt(kDefaultPanelCaption);
    pRequest->SetFilterCallback(&FilterSelectionCallback);
    pRequest->SetPickCallback(&PickCallback);
    pRequest->SetPropertyManager(pPropertyManager.Get());
  }
  // Set last: if an earlier step throws, picks still go to the previous panel.
  g_CurrentPanel3D = this;
}

int CBasePanel3D::RunProcess() {
  IApplication& application = Application();
  // Outside the try: if the start itself throws, NotifyPlan is not called.
  application.BeginPanelProcess(processParam, this);
  try {
    ActiveDocument3D()->RunRequest(0);
  } catch (...) {
    // The host keeps no reference to the panel past its run, and the
    // panel's clean-up (selection, stock display, plan tree) still happens.
    application.EndPanelProcess(processParam);
    // An exception from the clean-up is dropped so that the one that broke the run reaches the
    // caller.
    try {
      NotifyPlan();
    } catch (...) {
    }
    throw;
  }
  application.EndPanelProcess(processParam);
  NotifyPlan();
  // Read after NotifyPlan, so an override that changes nResult there also changes the answer.
  return nResult;
}

// Reaches only controls that exist at the time of the call, so call it after the tabs are built.
void CBasePanel3D::SetHelpContext(int topic) {
  if (!pPropertyManager) throw ComError(E_POINTER, "the panel has no property manager");
  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  if (!tabs) throw ComError(E_POINTER, "the panel has no tabs");
  int tabCount = tabs->Count();
  for (int t = 0; t < tabCount; ++t) {
    ComPtr<IPropertyTab> tab = tabs->Item(Variant(t));
    if (!tab) throw ComError(E_POINTER, "a tab of the panel is missing");
    ComPtr<IPropertyControls> controls = tab->Controls();
    if (!controls) throw ComError(E_POINTER, "a tab of the panel has no controls");
    int count = controls->Count();
    for (int i = 0; i < count; ++i) {
      ComPtr<IPropertyControl> control = controls->Item(Variant(i));
      if (!control) throw ComError(E_POINTER, "a control of the panel is missing");
      control->SetHelpTopic(topic);
    }
  }
}

bool CBasePanel3D::FilterSelection(IUnknown*) { return true; }

int CBasePanel3D::OnObjectPicked(IUnknown*) { return 1; }

int CBasePanel3D::ConcreteButtonClick(int buttonId, const std::function<void()>& applyWorkingCopy) {
  if (nResult == 1) return 1;
  if (buttonId == kPanelButtonOk) {
    // Set before the working copy is applied, so a click arriving meanwhile is ignored by the test
    // at the top. g_IsBusy is left to RunPanel's guard.
    nResult = 1;
    if (applyWorkingCopy) applyWorkingCopy();
    Application().StopCurrentProcess(1, 0);
  } else if (buttonId == kPanelButtonCancel) {
    nResult = 2;
    Application().StopCurrentProcess(1, 0);
  } else if (buttonId == kPanelButtonHelp) {
    OpenHelp(kHelpTopicPanelButton);
  }
  return 1;
}

int CBasePanel3D::OpenControlHelp(int helpTopic) {
  OpenHelp(helpTopic);
  return 1;
}
