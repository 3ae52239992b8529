// The cost-estimate dialog and its pages.
#include "analysis/CostDialog.h"

#include <cmath>

#include "core/Globals.h"
#include "platform/com/ComError.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/UiTextDictionary.h"

using zavek::ui::ControlTemplate;
using zavek::ui::DialogTemplate;
using zavek::ui::UiError;

// Runs the modal cost estimate: working copies of six cost sheets and a table of tools are edited
// on tabbed pages and recalculated together. The dialog loads the sheets, gives each page its
// copy, and joins the copies and the tool table in one scope. Every recalculation follows the same
// order: the first three sheets, the tool totals, then the last three sheets. Edits stay in the
// pages and the table until OK copies the sheets back and saves them with the tool prices. The
// selected tab is kept in a global, so the next dialog opens on the same page.
int g_CostPageIndex = 0;

namespace {

// Window id of the page at tab 0; each page gets this base plus its tab index, so the tools page
// at tab 3 is child 1003.
constexpr int kPageIdBase = 1000;
constexpr int kPriceBase = 400;
constexpr int kRateBase = 500;
constexpr int kTotalEdit = 101;

const char16_t* const kTabCaptions[kCostPageCount] = {
    u"  Исходные данные  ", u"  Материал  ",           u"  Зарплата  ",   u"  Инструмент  ",
    u"  Оборудование  ",    u"  Общеховые расходы  ", u"  Калькуляция  "};

// Tab index -> sheet index (C1, C2, C3, -, C5, C6, C7); -1 for the tools page.
int SheetOfTab(int tab) { return tab < kCostToolsPageIndex ? tab : tab == kCostToolsPageIndex ? -1 : tab - 1; }

std::u16string Fixed2(double value) { return zavek::os::Utf8ToUtf16(zavek::os::FormatFixed(value, 2)); }

}  // namespace

// Each template is looked up before it is registered, so the constructors of the dialog and both
// page types can all call this and only the first call has an effect.
void RegisterCostDialogs() {
  if (!zavek::ui::FindDialogTemplate(kDialogCostEstimate)) {
    DialogTemplate t;
    t.id = kDialogCostEstimate;
    t.caption = u"Экспресс-расчет технологической себестоимости";
    t.controls = {{100, ControlKind::TabCtrl, u""},
                  {IDOK, ControlKind::Button, u"ОК"},
                  {IDCANCEL, ControlKind::Button, u"Отмена"}};
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
  if (!zavek::ui::FindDialogTemplate(kDialogCostSheetPage)) {
    DialogTemplate t;
    t.id = kDialogCostSheetPage;
    t.controls = {{10, ControlKind::Static, u"Параметр"},
                  {11, ControlKind::Static, u"Комментарий к параметру"},
                  {12, ControlKind::Static, u"Выражение"},
                  {13, ControlKind::Static, u"Значение"}};
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
  if (!zavek::ui::FindDialogTemplate(kDialogCostToolsPage)) {
    DialogTemplate t;
    t.id = kDialogCostToolsPage;
    t.controls = {{-1, ControlKind::Static, u"Затраты на инструмент Cинс, руб."},
                  {kTotalEdit, ControlKind::Edit, u"", true, true, true},
                  {10, ControlKind::Static, u"№"},
                  {11, ControlKind::Static, u"Инструмент"},
                  {12, ControlKind::Static, u"Tраб, мин"},
                  {13, ControlKind::Static, u"Кол-во дет."},
                  {14, ControlKind::Static, u"Цена, руб"},
                  {15, ControlKind::Static, u"Норма, руб/ч"},
                  {16, ControlKind::Static, u"Затраты, руб"},
                  {IDOK, ControlKind::Button, u"ОК", false}};
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
}

// ---------------------------------------------------------------- sheet page

CPage::CPage(CCycle_Auto* sheet, CDialogCalculate* owner)
    : CDialogParam(sheet, nullptr, kDialogCostSheetPage), pSource(sheet), pOwner(owner) {
  RegisterCostDialogs();
}

// The base class sets up the list first; the values are then calculated and written into it, so
// the page never opens with stale figures.
bool CPage::OnInitDialog() {
  CDialogParam::OnInitDialog();
  CalculateParams(false);
  ShowCalculatedValues();
  return true;
}

void CPage::Recalculate() {
  CalculateParams(false);
  ShowCalculatedValues();
}

// Sheet values are shown with three decimals, so 2.5 reads "2.500"; the tools page uses two.
std::u16string CPage::FormatRowValue(const CycleParamSlot& row) const {
  return zavek::os::Utf8ToUtf16(zavek::os::FormatFixed(row.dValue, 3));
}

// ---------------------------------------------------------------- tools page

CPageInst::CPageInst(CDialogCalculate* owner) : CDialog(kDialogCostToolsPage, nullptr), pOwner(owner) {
  // The table is filled here, before any window exists, because the owning dialog puts its address
  // into the calculation scope and totals it while still under construction.
  RegisterCostDialogs();
  tools.plan = GetPlan();
  tools.FillFromSetup(GetSPID());
}

// Creates the page window, then any template control that Create did not make itself. The list is
// added last and must exist before FillToolList, which uses it without a check. Setting its pOwner
// to this page lets the list report through the IListParamOwner methods.
void CPageInst::CreateAsChild(CWnd* parent, int id) {
  Create(parent, id);
  if (const zavek::ui::DialogTemplate* tpl = zavek::ui::FindDialogTemplate(GetTemplateId()))
    for (const auto& c : tpl->controls)
      if (!GetDlgItem(c.id)) zavek::ui::CreateControl(*this, c);
  pList = &CreateOwnedChild<CListParam>(100, u"");
  pList->pOwner = this;
  FillToolList();
}

// Rebuilds the list from the table. Rows and columns are removed first, so a repeated call does
// not double them.
void CPageInst::FillToolList() {
  pList->isToolsPage = true;
  pList->DeleteAllItems();
  while (pList->GetColumnCount() > 0) pList->DeleteColumn(0);
  static const char16_t* const kColumns[] = {u"№",         u"Инструмент",     u"Tраб, мин",   u"Кол-во дет.",
                                             u"Цена, руб.", u"Норматив, руб.", u"Затраты, руб"};
  for (int c = 0; c < 7; ++c) pList->InsertColumn(c, TranslateUiText(Bstr(kColumns[c])).Utf16(), 0, c < 2 ? 25 : 80);
  pList->SetBkColor(RGB(250, 250, 250));
  pList->SetTextBkColor(RGB(250, 250, 250));
  for (size_t i = 0; i < tools.rows.size(); ++i) {
    const CostToolRow& row = tools.rows[i];
    const int item = pList->InsertItem(static_cast<int>(i), u" ");
    pList->SetItemText(item, 0, zavek::os::Utf8ToUtf16(zavek::os::FormatInt(item + 1)));
    pList->SetItemText(item, 1, row.tool ? row.tool->sPsevName.Utf16() : u"");
    pList->SetItemText(item, 2, Fixed2(row.workTime));
    // Shows how many parts one tool lasts, as the inverse of the share of its life used: a share
    // of 0.04 gives 25.00. A share not above g_Tolerance would make the division meaningless or
    // divide by zero, so the tolerance itself is shown instead.
    pList->SetItemText(item, 3, Fixed2(row.lifeShare > g_Tolerance ? 1 / row.lifeShare : g_Tolerance));
    for (int k = 0; k < 2; ++k) {
      const int id = (k == 0 ? kPriceBase : kRateBase) + item;
      // An existing box is reused on a refill, so no two children share an id; only its text is
      // reset from the row.
      CEdit* edit = Control<CEdit>(id);
      if (!edit) edit = &CreateOwnedChild<CEdit>(id, u"");
      edit->SetWindowText(zavek::os::Utf8ToUtf16(zavek::os::FormatG(k == 0 ? row.price : row.hourlyRate)));
    }
  }
  ShowCosts();
}

// A row reads "Error" when either of its two boxes is refused, while a single refused box anywhere
// is enough to replace the total. Before the list exists the loop is skipped and only the total is
// written.
void CPageInst::ShowCosts() {
  const bool bad = !badEdits.empty();
  for (size_t i = 0; i < tools.rows.size() && pList; ++i) {
    const int row = static_cast<int>(i);
    const bool rowBad = badEdits.count(kPriceBase + row) || badEdits.count(kRateBase + row);
    pList->SetItemText(row, 6, rowBad ? u"Error" : Fixed2(tools.rows[i].cost));
  }
  if (CWnd* total = GetDlgItem(kTotalEdit)) total->SetWindowText(bad ? u" Error" : u" " + Fixed2(tools.total));
}

// Common end point for typing in a box, for OK on this page and for OK of the dialog. An id with
// no control, such as the initial focused id 0, leaves everything as it was.
void CPageInst::CommitEdit(int controlId) {
  CWnd* edit = GetDlgItem(controlId);
  if (!edit) return;
  // Text that does not begin with a number counts as 0; a price or a rate
  // below 0 is refused: the row keeps its value, shows "Error" and the
  // dialog does not close until the box holds a valid value again.
  const double value = zavek::os::AtoF(zavek::os::Utf16ToUtf8(edit->GetWindowText()));
  // Rate ids lie above price ids, so the rate base is tested first: 503 gives row 3 as a rate, 402
  // gives row 2 as a price.
  const int row = controlId >= kRateBase ? controlId - kRateBase : controlId - kPriceBase;
  if (row >= 0 && static_cast<size_t>(row) < tools.rows.size()) {
    const bool rate = controlId >= kRateBase && controlId < kRateBase + 100;
    const bool price = !rate && controlId >= kPriceBase && controlId < kPriceBase + 100;
    if (rate || price) {
      // Infinite and NaN values are refused together with negative ones. Only the control id is
      // remembered, so the row still holds its last accepted number.
      if (!std::isfinite(value) || value < 0) {
        badEdits.insert(controlId);
      } else {
        badEdits.erase(controlId);
        (rate ? tools.rows[row].hourlyRate : tools.rows[row].price) = value;
      }
    }
  }
  // The flag goes into the table before the totals are computed, because the table is what the
  // calculation scope sees, not the set of refused boxes.
  tools.hasBadInput = !badEdits.empty();
  CostToolTotals(tools);
  ShowCosts();
}

// Remembers the box so that a later OK, which carries no box id, knows which text to commit.
void CPageInst::OnEditFocus(int controlId) {
  if (!pOwner) return;
  pOwner->isToolEditFocused = true;
  pOwner->nFocusedToolEdit = controlId;
}

bool CPageInst::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(LOWORD(wParam));
  // The range covers both groups of boxes, 400 to 599; other commands go to the base class.
  if (HIWORD(wParam) == EN_CHANGE && id >= kPriceBase && id < kRateBase + 100) {
    // Typed and left: the costs follow at once.
    OnEditFocus(id);
    // The value is committed right below, so the flag is cleared; otherwise the dialog's next OK
    // would only commit this box again instead of saving and closing.
    if (pOwner) pOwner->isToolEditFocused = false;
    CommitEdit(id);
    return true;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// OK inside the page commits the last focused box and does not call the base class, so the page
// stays in place.
void CPageInst::OnOK() {
  if (!pOwner) return;
  CommitEdit(pOwner->nFocusedToolEdit);
  pOwner->isToolEditFocused = false;
}

// Writes nothing while any box is refused. Rows without a tool are passed over, and the record
// name comes from the row's position, not its index: position 4 is saved as
// "Zavek.TURN.TOOLS1.T4".
void CPageInst::SaveToolCosts() {
  if (!badEdits.empty()) return;
  for (CostToolRow& row : tools.rows) {
    if (!row.tool) continue;
    row.tool->ToolPrice = row.price;
    row.tool->ToolNorm = row.hourlyRate;
    try {
      row.tool->Save(Bstr(u"Zavek.TURN.TOOLS1.T" + zavek::os::Utf8ToUtf16(zavek::os::FormatInt(row.position))));
    } catch (const ComError&) {
      // A record that cannot be written is skipped; the others are written.
    }
  }
  // The setup's own tool records are the ones read when the document is
  // opened again: they take the prices and rates too.
  if (CSPID* setup = GetSPID()) {
    // A COM failure here is swallowed, so the caller still reaches EndDialog and the dialog
    // closes.
    try {
      setup->SaveTools();
    } catch (const ComError&) {
    }
  }
}

// ---------------------------------------------------------------- dialog

CDialogCalculate::CDialogCalculate(CWnd* parent) : CDialog(kDialogCostEstimate, parent), sheets(GetPlan()) {
  RegisterCostDialogs();
  // The sheets must be loaded before the pages are built from them.
  sheets.Load();
  for (int i = 0; i < CostSheets::kSheetCount; ++i) {
    pages[i] = std::make_unique<CPage>(&sheets.Sheet(i), this);
    sheetPages[i] = pages[i].get();
  }
  toolsPage = std::make_unique<CPageInst>(this);
  CPLAN* plan = GetPlan();
  // The scope holds a pointer to the tools page's table, so that page must exist first and outlive
  // it. The member order ensures this: scope is declared after toolsPage and is destroyed before
  // it.
  scope = std::make_unique<CALCULATE_PARAMETERS>(plan ? plan->GetPlanScope() : nullptr, &toolsPage->tools);
  for (CPage* page : sheetPages) {
    // The pages themselves are added, not the loaded sheets, so formulas work with the edited
    // copies.
    scope->sheets.Append(static_cast<CCycle_Auto*>(page));
    page->AttachFeatureScope(scope.get());
  }
  // The plan's masses, density and times are computed afresh.
  if (plan) plan->blankMass = plan->partMass = plan->partDensity = plan->mainTime = 0;
  RecalculateAll();
}

CDialogCalculate::~CDialogCalculate() {
  // The page windows are children of this one: they go before their objects.
  DestroyWindow();
}

// Updates values without touching the windows, which do not exist yet when the constructor calls
// it. The tool totals sit between the two groups so that the last three sheets are calculated with
// the current tool cost.
void CDialogCalculate::RecalculateAll() {
  for (int i = 0; i < 3; ++i) sheetPages[i]->CalculateParams(false);
  CostToolTotals(toolsPage->tools);
  for (int i = 3; i < 6; ++i) sheetPages[i]->CalculateParams(false);
}

// Returns null for an index outside the tabs, including the -1 a tab control gives when nothing is
// selected.
CDialog* CDialogCalculate::PageAt(int index) const {
  if (index < 0 || index >= kCostPageCount) return nullptr;
  const int sheet = SheetOfTab(index);
  return sheet < 0 ? static_cast<CDialog*>(toolsPage.get()) : static_cast<CDialog*>(sheetPages[sheet]);
}

bool CDialogCalculate::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* tabs = Control<CTabCtrl>(100);
  if (tabs) {
    for (int i = 0; i < kCostPageCount; ++i) tabs->InsertItem(i, kTabCaptions[i]);
    tabs->SetCurSel(g_CostPageIndex);
  }
  // All pages are created at once and then shown or hidden, so edits on a page survive a change of
  // tab.
  for (int i = 0; i < kCostPageCount; ++i) {
    const int sheet = SheetOfTab(i);
    if (sheet < 0)
      toolsPage->CreateAsChild(this, kPageIdBase + i);
    else
      sheetPages[sheet]->CreateAsChild(this, kPageIdBase + i);
  }
  for (int i = 0; i < kCostPageCount; ++i) PageAt(i)->ShowWindow(i == g_CostPageIndex);
  return true;
}

// Pages are hidden before the recalculation and the chosen one is shown after it, so it appears
// with values that include edits made on the others. Unlike RecalculateAll, this also refreshes
// the displayed values.
void CDialogCalculate::SelectPage(int index) {
  g_CostPageIndex = index;
  for (int i = 0; i < kCostPageCount; ++i) PageAt(i)->ShowWindow(false);
  for (int i = 0; i < 3; ++i) sheetPages[i]->Recalculate();
  CostToolTotals(toolsPage->tools);
  for (int i = 3; i < 6; ++i) sheetPages[i]->Recalculate();
  if (CDialog* page = PageAt(index)) page->ShowWindow(true);
}

bool CDialogCalculate::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->idFrom == 100 && header->code == TCN_SELCHANGE) {
    if (auto* tabs = Control<CTabCtrl>(100)) SelectPage(tabs->GetCurSel());
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CDialogCalculate::OnOK() {
  // With a tool box still marked as focused, OK only commits its text and the dialog stays open;
  // the next OK saves and closes.
  if (isToolEditFocused) {
    toolsPage->CommitEdit(nFocusedToolEdit);
    isToolEditFocused = false;
  } else {
    // A refused price or rate keeps the dialog open, as a bad row of a
    // parameter page does.
    if (toolsPage->HasBadInput()) return;
    // Copies just the CCycle_Auto part of each page back into the dialog's sheets. Until this
    // point they hold the loaded data, so Save must come after the loop.
    for (int i = 0; i < CostSheets::kSheetCount; ++i)
      static_cast<CCycle_Auto&>(sheets.Sheet(i)) = static_cast<const CCycle_Auto&>(*sheetPages[i]);
    sheets.Save();
    toolsPage->SaveToolCosts();
    EndDialog(IDOK);
  }
  if (CPLAN* plan = GetPlan()) {
    // Batch size and preparation time are taken by position, rows 3 and 4 of the first sheet, so
    // reordering that sheet's rows would change what the plan receives.
    plan->batchSize = sheets.c1.rows[3].dValue;
    plan->preparationTime = sheets.c1.rows[4].dValue;
  }
}

// Splits "3/402" into page 3 and rest "402". A name without a slash returns null, meaning a
// control of the dialog itself; a bad page number or a hidden page throws, so a caller must select
// the page first.
CDialog* CDialogCalculate::Routed(const std::string& control, std::string& rest) const {
  const size_t slash = control.find('/');
  if (slash == std::string::npos) return nullptr;
  long long page = -1;
  if (!zavek::os::ParseInt(control.substr(0, slash), page) || page < 0 || page >= kCostPageCount)
    throw UiError("dialog " + ModalName() + ": no page \"" + control.substr(0, slash) + "\"");
  CDialog* target = PageAt(static_cast<int>(page));
  if (!target || !target->IsWindowVisible())
    throw UiError("dialog " + ModalName() + ": page " + control.substr(0, slash) + " is not shown");
  rest = control.substr(slash + 1);
  return target;
}

void CDialogCalculate::SetControl(const std::string& control, const std::u16string& value) {
  std::string rest;
  if (CDialog* page = Routed(control, rest))
    page->SetControl(rest, value);
  else
    CDialog::SetControl(control, value);
}

std::u16string CDialogCalculate::GetControl(const std::string& control) const {
  std::string rest;
  if (CDialog* page = Routed(control, rest)) return page->GetControl(rest);
  return CDialog::GetControl(control);
}

void CDialogCalculate::Press(const std::string& control) {
  std::string rest;
  if (CDialog* page = Routed(control, rest))
    page->Press(rest);
  else
    CDialog::Press(control);
}

void RunCostEstimate(CWnd* parent) {
  CDialogCalculate dialog(parent);
  dialog.DoModal();
}
