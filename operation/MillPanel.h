#pragma once
// CMillPanel: the property-manager panel in which the user edits one
// machining operation. It builds the seven tabs every operation has (region,
// stock, tool, strategy, cutting modes, tool correction, properties and
// statistics) and answers the host's notifications for their controls.
//
// CMill is a virtual base: a concrete panel (CMillPanel_Z_LAYERS, ...)
// derives from CMillPanel and from its operation class, so the panel holds
// exactly one CMill, the working copy of the edited operation. The edit of
// an operation builds the panel, copies the operation into it
// (LoadWorkingCopy), runs it (CBasePanel3D::RunPanel) and deletes it; OK
// copies the working copy back (ApplyWorkingCopy), Cancel drops it.
//
// Members are grouped by file:
//   MillPanel.cpp        construction, the tabs and their controls
//   MillPanelEvents.cpp  the host's notifications, tab refresh, picks
//   MillPanelTool.cpp    stock controls, tool list, cycle list, feed and
//                        spindle modes, statistics, NC preview
//   MillPanelRegion.cpp  the region's face list in the panel
#include <cstdint>

#include "core/NodeList.h"
#include "operation/BasePanel.h"
#include "operation/Mill.h"

class CModelTess;

// CMillPanel::OnTabChanged works only while it is set (its own collapsing of
// tabs must not come back to it).
extern bool g_TabChangeEnabled;

// Tabs of the operation panel (CMillPanel::RefreshControls, nActiveTab).
enum MillPanelTab {
  kTabRegion = 1,
  kTabStock = 2,
  kTabTool = 3,
  kTabStrategy = 4,
  kTabModes = 5,
  kTabCorrection = 6,
  kTabProperties = 7,
};
constexpr int kMillPanelTabCount = 7;

// Button ids (and, below host 17, bitmap ids) of the panel's image buttons.
constexpr int kButtonClearList = 10653;
constexpr int kButtonPreviousResult = 10105;
constexpr int kButtonOpenModel = 10003;
constexpr int kButtonSpindleLeft = 10802;
constexpr int kButtonSpindleRight = 10801;

// The faces of a region as the panel's list shows them (" Грань: <id>").
class CRegion3D;
// Refills the list the region keeps as its face list control; nothing without one.
void FillRegionFaceList(CRegion3D& region);
// A listed face picked again is removed, another one added; the list is
// refilled. True when the face was added.
bool ToggleRegionFace(CRegion3D& region, IUnknown* face);
// Empties the reference faces, refills the list and recomputes the region.
void ClearRegionFaces(CRegion3D& region);

// Brings the NC output state to the end of the operation: every earlier
// active operation of the plan first, then this one's frames (the texts are
// dropped).
void ReplayOperationOutput(CMill* operation);

class CMillPanel : public CBasePanel3D, public virtual CMill {
 public:
  CMillPanel();
  // Deletes the tool model, releases the host controls; the working copy's
  // objects in the visual scene go with it.
  ~CMillPanel() override;

  // ---- notifications and the panel's operations (CBasePanel, CBasePanel3D)
  int OnButtonClick(int buttonId) override;
  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  int OnControlHelp(int helpTopic) override;
  int OnListSelect(zavek::host::IPropertyControl* control, int row, bool selected) override;
  int OnListItemCheck(zavek::host::IPropertyControl* control, int row, bool checked) override;
  int RefreshControls(int tab) override;
  int OnTabChanged(int tab) override;
  bool OnInitPanel() override;
  void NotifyPlan() override;
  bool FilterSelection(IUnknown* candidate) override;
  int OnObjectPicked(IUnknown* picked) override;

  // ---- the operation panels' own operations (empty here unless said)
  virtual void ReservedPanel() {}
  // Copies the edited operation into the working copy.
  virtual void LoadWorkingCopy() {}
  // Copies the working copy back into the edited operation (OK).
  virtual void ApplyWorkingCopy() {}
  // The operation's own controls at the top of the region tab.
  virtual void AddRegionTabControls(zavek::host::IPropertyTab* tab) { (void)tab; }
  // The operation's own strategy controls.
  virtual void BuildStrategyControls(zavek::host::IPropertyTab* tab) { (void)tab; }
  // Refills pComboCycles after a scheme change: the postprocessor's machine
  // cycles of the operation's group.
  virtual void FillMachineCycleList();
  // The automatic name of the operation, shown in pComboName.
  virtual void GetDisplayName() {}
  // The operation's property rows; the help topic of every control.
  virtual void FillPropertyRows() { SetHelpContext(kHelpTopicOperationPanel); }

  // ---- helpers of the handlers
  // The cycle-parameters button: the postprocessor's machine cycle of the
  // operation (machine-cycle scheme) or its built-in cycle of elementary
  // moves opens its parameter dialog; true when it was confirmed.
  bool EditCycleParams();
  // Recomputes the working copy's toolpath and shows it alone in the scene.
  void RecalculatePath();
  void RefreshStockDisplay();
  void UpdateStockControls();
  void FillToolList();
  void ShowFeedMode();
  void ShowSpindleMode();
  void FillStatisticsGrid();
  void ShowProgramPreview();
  void OnToolPositionChanged();
  void LoadToolModel();
  void HideOperationDisplay();
  void BuildEdmControls(zavek::host::IPropertyTab* tab);
  void OnEdmControlChanged(zavek::host::IPropertyControl* control);
  // The host view of the active document redrawn.
  static void Redraw();
  // After a pick the region is computed once the picks pause (a host timer),
  // not per pick; the end of the panel drops a refresh still due.
  void ScheduleRegionRefresh();
  void CancelRegionRefresh();
  void RunRegionRefresh();
  int nRegionRefreshTimer = 0;
  // The tab number (1 to 7) of a host tab index; 0 when it is none of them.
  int TabNumberOfHostIndex(int hostIndex);
  // The working copy as the plan and the scene see it.
  CMill* WorkingCopy() { return static_cast<CMill*>(this); }

  // ---- fields
  int32_t nActiveTab = 0;
  ComPtr<zavek::host::IPropertyTab> pTabRegion, pTabStock, pTabTool, pTabStrategy, pTabModes, pTabCorrection,
      pTabProperties;
  uint8_t isTabExpanded[kMillPanelTabCount] = {};
  ComPtr<zavek::host::IPropertyList> pListFaces;
  ComPtr<zavek::host::IPropertyListButtons> pFacesButtons;
  ComPtr<zavek::host::IPropertyEdit> pEditPripusk;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckShowRegion, pCheckUseRegion;
  ComPtr<zavek::host::IPropertyButtonGroup> pButtonsSourceForm;
  ComPtr<zavek::host::IPropertyEdit> pEditStockFile;
  ComPtr<zavek::host::IPropertyButtonGroup> pButtonOpenStock, pButtonDeleteStock;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckShowStock;
  ComPtr<zavek::host::IPropertyList> pListResidual;
  ComPtr<zavek::host::IPropertyImageCombo> pComboShema;
  ComPtr<zavek::host::IPropertyCombo> pComboCycles;
  ComPtr<zavek::host::IPropertyControl> pButtonCycleParams;
  ComPtr<zavek::host::IPropertyImageCombo> pComboPerehod;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckSubProg;
  ComPtr<zavek::host::IPropertyControl> pButtonDopParam;
  ComPtr<zavek::host::IPropertyList> pListProgram;
  ComPtr<zavek::host::IPropertyList> pListTools;
  ComPtr<zavek::host::IPropertyEdit> pEditToolName, pEditToolFile;
  ComPtr<zavek::host::IPropertyEdit> pEditSpod;
  ComPtr<zavek::host::IPropertyCombo> pComboSpodMode;
  ComPtr<zavek::host::IPropertyEdit> pEditSzzz, pEditNzzz, pEditSpodFormula;
  ComPtr<zavek::host::IPropertyEdit> pEditNshp;
  ComPtr<zavek::host::IPropertyCombo> pComboNshpMode;
  ComPtr<zavek::host::IPropertyEdit> pEditVcut, pEditNshpFormula;
  ComPtr<zavek::host::IPropertyButtonGroup> pButtonsSpindle;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckCooler, pCheckM01end;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckCorrectRadius, pCheckAutoRadius;
  ComPtr<zavek::host::IPropertyEdit> pEditRcorrect;
  ComPtr<zavek::host::IPropertyCombo> pComboDirRcorrect;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckCorrectLz;
  ComPtr<zavek::host::IPropertyEdit> pEditCorrectLz, pEditToolLength;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckAutoName;
  ComPtr<zavek::host::IPropertyCombo> pComboName;
  ComPtr<zavek::host::IPropertyGrid> pGridStatistics;
  CModelTess* pToolModel = nullptr;  // owned
  int32_t nSelectedFrame = 0;
  bool isStockShownAtStart = false;
  CNodeList listResidualOps;  // CMill*, not owned
  // Wire-EDM controls of the cutting-modes tab (postprocessors with EDM_ARTA).
  ComPtr<zavek::host::IPropertyCombo> pComboEdmGen, pComboEdmT;
  ComPtr<zavek::host::IPropertyEdit> pSpinEdmQ, pSpinEdmD, pEditEdmB, pEditEdmE, pEditEdmP;

 protected:
  // The host tabs in order (pTabRegion .. pTabProperties); null entries for
  // tabs not built.
  zavek::host::IPropertyTab* TabAt(int number);

 private:
  void BuildRegionTab();
  void BuildStockTab();
  void BuildToolTab();
  void BuildStrategyTab();
  void BuildModesTab();
  void BuildCorrectionTab();
  void BuildPropertiesTab();
  void FillResidualList(zavek::host::IPropertyTab* tab);
  void FillCycleCombo();
  // The frame whose NC lines hold a preview row; nSelectedFrame when none does.
  int PreviewRowToFrame(int row);
  // Preview rows above the operation's own lines (the message without a
  // tool, the program's head and safe start).
  int previewLeadRows_ = 0;
  bool IsEdmMode() const;
};
