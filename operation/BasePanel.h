#pragma once
// The bases of every property-manager panel of the add-in.
//
// CBasePanel is the COM object the host talks to: reference count, the host
// property manager, the result of the run and default answers to every host
// notification. CBasePanel3D adds the active 3D document's request object
// (its selection-filter and pick callbacks reach the panel) and the run:
// RunPanel = CreatePropertyManager, OnInitPanel, RunProcess.
//
// A caller creates a panel (new or on its stack), runs it and deletes it. The
// initial reference belongs to the caller; the host's references end with the
// panel's process, so deleting the panel after RunPanel is safe.
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/host/HostApi.h"

class CBasePanel3D;

// The panel whose request object was prepared last: the pick callbacks
// forward to it. Cleared when that panel is destroyed.
extern CBasePanel3D* g_CurrentPanel3D;

// Help topics of the panels.
constexpr int kHelpTopicOperationPanel = 72000;
constexpr int kHelpTopicSetupPanel = 71001;
constexpr int kHelpTopicProgramPanel = 81000;
constexpr int kHelpTopicVisualPanel = 83000;
// The topic the help button of a panel's bar opens.
constexpr int kHelpTopicPanelButton = 1;

// The caption and the prompt of a panel until its OnInitPanel names it.
inline constexpr char16_t kDefaultPanelCaption[] = u"Default PropertyPanel";

class CBasePanel : public zavek::host::IPropertyManagerNotify {
 public:
  CBasePanel();
  // Ends the panel's host process if it still runs and releases the property manager.
  virtual ~CBasePanel();
  CBasePanel(const CBasePanel&) = delete;
  CBasePanel& operator=(const CBasePanel&) = delete;

  // ---- IUnknown: the panel itself for IUnknown, IKompasNotify and
  // IPropertyManagerNotify; E_NOINTERFACE otherwise.
  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override;
  // At zero deletes the panel.
  uint32_t Release() override;

  // ---- IKompasNotify: every notification is wanted.
  bool HandlesNotification(int type) override;

  // ---- IPropertyManagerNotify (answer 1: handled)
  // The first call sets isActivated and, on hosts above 20, refreshes tab 1.
  int OnFirstActivate() override;
  // 1 (OK) sets nResult to 1, 2 (cancel) leaves it; both stop the process
  // and clear g_IsBusy. Other ids: nothing.
  int OnButtonClick(int buttonId) override;
  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  // Writes 1 (enabled) to *enabled.
  int OnQueryEnabled(int buttonId, int reserved, int* enabled) override;
  int OnProcessDeactivate() override;
  int OnProcessActivate() override;
  int OnControlHelp(int helpTopic) override;
  int OnListSelect(zavek::host::IPropertyControl* control, int row, bool selected) override;
  int OnListItemCheck(zavek::host::IPropertyControl* control, int row, bool checked) override;
  int OnTabChanged(int tab) override;

  // ---- the panel's own operations
  // Shows the current values of a tab (1 = the first tab of the panel).
  virtual int RefreshControls(int tab);
  virtual void CreatePropertyManager() = 0;
  virtual int RunProcess() = 0;
  // The base: gets the plan and, when there is one, hides the toolpath scene.
  // The panels: build their tabs and controls; false refuses the run.
  virtual bool OnInitPanel();
  virtual void Reserved1() {}
  // The panel's clean-up after its process has ended.
  virtual void NotifyPlan() {}
  virtual void Reserved2() {}
  virtual void Reserved3() {}

  std::atomic<int32_t> nRef{1};
  ComPtr<zavek::host::IPropertyManager> pPropertyManager;
  zavek::host::PanelProcessParam processParam;
  // 0 not closed, 1 closed with OK, 2 cancelled (concrete panels).
  int32_t nResult = 0;
  uint8_t isActivated = 0;
  uint8_t isCollapsing = 0;
};

class CBasePanel3D : public CBasePanel {
 public:
  CBasePanel3D() = default;
  // Releases the request object; stops forwarding picks to this panel.
  ~CBasePanel3D() override;

  // Runs the panel: sets g_IsBusy, CreatePropertyManager, the base
  // OnInitPanel, the panel's OnInitPanel (false: 0 without a process),
  // RunProcess. Answers nResult: 1 when the edited values are to be taken
  // over. g_IsBusy is clear afterwards on every way out, exceptions included.
  int RunPanel();

  // A new property manager ("Default PropertyPanel", panel mode 1), the
  // process record, the active 3D document's request object with this
  // panel's callbacks; this panel becomes g_CurrentPanel3D. Host failures
  // throw ComError (E_POINTER for a missing host object).
  void CreatePropertyManager() override;
  // Starts the host panel process, waits in the document's request until a
  // button stops it, ends the process and calls NotifyPlan; answers nResult.
  // The process is ended and NotifyPlan runs also when the wait throws.
  int RunProcess() override;

  // Gives every control of every tab the help topic.
  void SetHelpContext(int topic);

  // The pick callbacks' targets: may the candidate be picked; it was picked.
  virtual bool FilterSelection(IUnknown* candidate);
  virtual int OnObjectPicked(IUnknown* picked);

  ComPtr<zavek::host::IRequestInfo> pRequest;

 protected:
  // The button protocol of the concrete panels: every button is ignored once
  // nResult is 1; 1 sets nResult to 1, runs applyWorkingCopy and stops the
  // process; 2 sets nResult to 2 and stops it; 8 opens the help at topic 1.
  int ConcreteButtonClick(int buttonId, const std::function<void()>& applyWorkingCopy);
  // The concrete panels' help handler: opens the help file at the topic.
  int OpenControlHelp(int helpTopic);
};

// The active part's document in the host's older generation (the request
// run); ComError(E_POINTER) when there is none.
ComPtr<zavek::host::IDocument3D> ActiveDocument3D();
