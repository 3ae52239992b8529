#pragma once
// The cost-estimate dialog (resource 1410): seven tabbed pages, the six cost
// sheets each as a parameter list with formulas and values (resource 1421)
// and the tools page (resource 1420) with the setup's tools, their working
// times, prices, hourly rates and costs. OK stores the sheets and the tool
// prices in the part document and hands the batch size and preparation time
// to the plan; Cancel drops everything.
//
// Headless use: the tab control is control 100; a page's controls are
// reached as "<page>/<id>" (page 0 to 6 in tab order), only on the page
// shown. Sheet pages have edit boxes 200 + row; the tools page has the
// price boxes 400 + row, the hourly-rate boxes 500 + row and the total in
// edit 101.
#include <memory>
#include <set>
#include <string>

#include "analysis/CostModel.h"
#include "ncout/DialogParam.h"
#include "platform/ui/Dialog.h"

constexpr int kDialogCostEstimate = 1410;
constexpr int kDialogCostToolsPage = 1420;
constexpr int kDialogCostSheetPage = 1421;
constexpr int kCostPageCount = 7;
constexpr int kCostToolsPageIndex = 3;

// The page last selected in any cost dialog (0 when the add-in is loaded).
extern int g_CostPageIndex;

void RegisterCostDialogs();

class CDialogCalculate;

// A sheet page: the parameter list of a working copy of one sheet.
class CPage : public CDialogParam {
 public:
  CPage(CCycle_Auto* sheet, CDialogCalculate* owner);
  // Non-strict calculation of the copy, values shown.
  void Recalculate();
  CCycle_Auto* pSource = nullptr;         // not owned
  CDialogCalculate* pOwner = nullptr;     // not owned

 protected:
  bool OnInitDialog() override;
  void OnCancel() override {}
  std::u16string FormatRowValue(const CycleParamSlot& row) const override;
};

// The tools page.
class CPageInst : public CDialog, public IListParamOwner {
 public:
  explicit CPageInst(CDialogCalculate* owner);
  void CreateAsChild(CWnd* parent, int id);
  void FillToolList();
  // Takes the text of a price (400 + row) or rate (500 + row) box and
  // recomputes the costs and the total. A value below 0 is refused: the row
  // keeps its value and shows "Error" in its cost, the total shows "Error",
  // "Cins" fails and the dialog's OK does nothing until it is mended.
  void CommitEdit(int controlId);
  bool HasBadInput() const { return !badEdits.empty(); }
  // Prices and rates into the tool positions; each position's record
  // "Zavek.TURN.TOOLS1.T<index>".
  void SaveToolCosts();
  void ShowCosts();

  // IListParamOwner
  void OnEditFocus(int controlId) override;
  void OnEditKillFocus() override {}
  void OnListScroll(int) override {}

  CostToolTable tools;
  std::set<int> badEdits;              // price and rate boxes holding a refused value
  CListParam* pList = nullptr;         // a child of the page
  CDialogCalculate* pOwner = nullptr;  // not owned

 protected:
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override {}
};

class CDialogCalculate : public CDialog {
 public:
  explicit CDialogCalculate(CWnd* parent);
  ~CDialogCalculate() override;

  // Every page's copy recalculated in the fixed order (the tools page's
  // totals only).
  void RecalculateAll();
  void SelectPage(int index);
  CPage* SheetPage(int sheet) const { return sheetPages[sheet]; }
  CPageInst* ToolsPage() const { return toolsPage.get(); }
  CDialog* PageAt(int index) const;

  // "<page>/<id>" reaches a control of the page shown.
  void SetControl(const std::string& control, const std::u16string& value) override;
  std::u16string GetControl(const std::string& control) const override;
  void Press(const std::string& control) override;

  int nFocusedToolEdit = 0;
  bool isToolEditFocused = false;
  CostSheets sheets;  // the dialog's own sheets, stored on OK
  std::unique_ptr<CPage> pages[6];
  CPage* sheetPages[6] = {};  // C1, C2, C3, C5, C6, C7
  std::unique_ptr<CPageInst> toolsPage;
  std::unique_ptr<CALCULATE_PARAMETERS> scope;

 protected:
  bool OnInitDialog() override;
  bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override;

 private:
  CDialog* Routed(const std::string& control, std::string& rest) const;
};

// The statistics dialog's cost estimate: the dialog over parent, run modally.
void RunCostEstimate(CWnd* parent);
