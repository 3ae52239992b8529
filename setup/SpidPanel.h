#pragma once
// CPanelSPID: the setup panel. Seven tabs edit a working copy of the setup
// (its CSPID part, taken when the panel is built): "Форма заготовки",
// "Таблица инструментов", "Исходная точка" (kept invisible), "Приспособления",
// "Зона безопасности", "Станочная база", "Параметры детали". OK assigns the
// copy back to the setup; Cancel drops it and lets the setup reload the tool
// and table models the panel changed.
//
// How the host's controls stand in for the panel's tables: the tool table is
// a list whose row 0 holds the column titles and whose rows 1..Npositions are
// the positions (with the tool buttons on the list's bar). The stock shapes,
// the fixtures and the machine-base parts are the pages of their tables
// (CTableObj::BuildPage).
#include <cstdint>
#include <string>
#include <vector>

#include "operation/BasePanel.h"
#include "setup/SPID.h"

class CBarTess;

// The tool catalogue as the tool table's "from the catalogue" button runs it:
// kind "Tool"; folder, name and extension of the chosen model out (name in:
// the position's current tool), the position's variable slots and count
// filled. True when a model was chosen. Installed by the catalogue dialog;
// without one the button does nothing.
using ToolCatalogRunner = bool (*)(const Bstr& kind, Bstr& folder, Bstr& name, Bstr& ext,
                                   ParamToolVariable* variables, int32_t* count);
void SetToolCatalogRunner(ToolCatalogRunner runner);
// The runner installed (null without one); the setup tables' catalogue
// buttons run it with their own kinds.
ToolCatalogRunner CurrentCatalogRunner();

class CPanelSPID : public CBasePanel3D, public CSPID {
 public:
  explicit CPanelSPID(CSPID* setup);
  ~CPanelSPID() override;

  int OnButtonClick(int buttonId) override;
  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  int OnControlHelp(int helpTopic) override { return OpenControlHelp(helpTopic); }
  int OnListSelect(zavek::host::IPropertyControl* control, int row, bool selected) override;
  int RefreshControls(int tab) override;
  int OnTabChanged(int tab) override;
  bool OnInitPanel() override;
  void NotifyPlan() override;
  // Nothing may be picked while the panel is open.
  bool FilterSelection(IUnknown* candidate) override;

  // A cell of the tool table edited (row r = position r - 1; column 1 the
  // display name, 2 the wear, 3 the length correction). Rows outside the
  // positions change nothing.
  void OnToolCellEdited(int row, int column, const std::u16string& text);
  // A value of the tool parameter table edited (row p of the table).
  void OnToolParameterEdited(int row, const std::u16string& text);

  // ---- the pages' display routines
  void RefreshStockDisplay();
  void ShowToolPreview();
  // The initial point's marker at the point, in the rapid-move colour.
  void ShowInitialPointMarker();
  void RefreshView();
  // The table's models shown (built where missing) or hidden, and the view redrawn.
  void RefreshTableDisplay(CTableObj& table, bool shown);
  // At the opening of the fixtures or machine-base page: the working copy's
  // flag takes the setup's when it is clear, and the setup's own display of
  // those models is switched off while the page shows its copy.
  void TakeOverDisplay(bool& shown, bool CSPID::*callerShown, void (CSPID::*toggle)());
  void ShowSafetyPlanes();
  void ShowFileStockControls();
  void ShowTableStockControls();

  // tab 1
  ComPtr<zavek::host::IPropertyButtonGroup> pStockMethod;
  ComPtr<zavek::host::IPropertyEdit> pStockFile;
  ComPtr<zavek::host::IPropertyButtonGroup> pOpenFile, pRemoveLink, pFitToPart;
  ComPtr<zavek::host::IPropertyCheckBox> pRebuild, pShowStock;
  ComPtr<zavek::host::IPropertyCombo> pStockKind;
  // tab 2
  ComPtr<zavek::host::IPropertyEdit> pPositions;
  ComPtr<zavek::host::IPropertyList> pToolTable;
  ComPtr<zavek::host::IPropertyListButtons> pToolButtons;
  ComPtr<zavek::host::IPropertyCheckBox> pShowTool;
  ComPtr<zavek::host::IPropertyGrid> pToolParams;
  // tab 3
  ComPtr<zavek::host::IPropertyEdit> pInitial[3];
  ComPtr<zavek::host::IPropertyCheckBox> pShowInitial;
  // tabs 4 to 7
  ComPtr<zavek::host::IPropertyCheckBox> pShowFixtures;
  ComPtr<zavek::host::IPropertyEdit> pSafetyPlane, pRetractPlane;
  ComPtr<zavek::host::IPropertyCheckBox> pShowPlanes;
  ComPtr<zavek::host::IPropertyControl> pUpdateParams;
  ComPtr<zavek::host::IPropertyCheckBox> pShowMachineBase;
  ComPtr<zavek::host::IPropertyGrid> pPartParams;
  ComPtr<zavek::host::IPropertyTab> pTabs[7];

  uint8_t tabStates[7] = {0, 0, 0, 0, 0, 0, 0};
  int32_t currentTab = 0;
  uint8_t isToolTabVisited = 0;
  uint8_t isToolRowEvents = 1;
  CModelTess* pToolPreview = nullptr;  // the tool of the current tool row, owned
  CBarTess* pSafetyPlaneTess = nullptr;
  CBarTess* pRetractPlaneTess = nullptr;
  CSPID* pCaller;

 private:
  void FillToolTable();
  void FillToolParameters(int position);
  // The plan's part parameters into the page's table; read again from the
  // model first by the update button.
  void FillPartParameters();
  void UpdatePartParameters();
  void SelectToolRow(int row);
  void UpdateVariableTableButton(int position);
  void AddToolFromFile(int position);
  void MoveTool(int from, int to);
  // The variable slot shown in each row of the tool parameter table.
  std::vector<int> parameterSlots_;
};
