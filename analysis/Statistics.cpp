// The plan totals and the statistics dialog.
#include "analysis/Statistics.h"

#include <string>

#include "operation/Mill.h"
#include "platform/com/Bstr.h"
#include "platform/os/NumberText.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/Settings.h"
#include "shell/UiTextDictionary.h"

namespace {

constexpr double kTolerance = 1e-6;
constexpr int kColumnCount = 12;

// FillTable shows one of these two notes under the list, chosen by the plan's isElementStat.
constexpr char16_t kNoteElementary[] = u"Статистика не учитывает отключенные обработки и обработки с ошибками";
constexpr char16_t kNoteCycles[] =
    u"Статистика не учитывает станочные циклы, для которых постпроцессор не генерирует траекторию, отключенные "
    u"обработки и обработки с ошибками";

std::u16string Translate(const char16_t* text) { return TranslateUiText(Bstr(text)).Utf16(); }

// The format must take exactly one double, since it is handed on to the formatter unchecked.
std::u16string Number(const char* format, double value) {
  return Bstr(zavek::os::FormatC(format, value)).Utf16();
}

std::u16string Integer(int value) { return Bstr(zavek::os::FormatC("%d", value)).Utf16(); }

void ServiceMissing(const char16_t* what) {
  ShowHostMessage(std::u16string(u"Ошибка:\n") + what + u" в этой версии модуля недоступна");
}

}  // namespace

void AddTotals(PATH_TOTALS& a, const PATH_TOTALS& b) {
  a.workLength += b.workLength;
  a.idleLength += b.idleLength;
  a.workTime += b.workTime;
  a.idleTime += b.idleTime;
  a.nCycles += b.nCycles;
}

// Reads the frames as they stand, so they have to be up to date before the call. Exclusion is
// tested first: an operation that is both excluded and in error is reported as Excluded. Such rows
// stay in the list with zero totals and add nothing to the sums.
PlanTotals ComputePlanTotals(CPLAN& plan) {
  PlanTotals result;
  for (int i = 0; i < plan.GetTurnCount(); ++i) {
    CMill* operation = plan.GetTurn(i);
    if (!operation) continue;
    TurnTotals row;
    // The plan position is kept apart from the place in turns, because the two drift apart once a
    // null operation has been skipped.
    row.index = i;
    row.operation = operation;
    if (operation->isExclude) {
      row.state = TurnTotalsState::Excluded;
    } else if (operation->HasDiagnostic()) {
      row.state = TurnTotalsState::Failed;
    } else {
      // ComputeTotals hands over a heap object that the caller must delete; the values are copied
      // into the row first.
      PATH_TOTALS* totals = operation->ComputeTotals();
      row.totals = *totals;
      delete totals;
      AddTotals(result.sum, row.totals);
      // The map creates a tool's entry at its first counted operation, so a tool with no counted
      // operation has no entry at all.
      AddTotals(result.perTool[operation->nToolPosition], row.totals);
    }
    result.turns.push_back(row);
  }
  return result;
}

// The main time already contains the idle time: an operation with 10 minutes of work and 2 of idle
// motion adds 12 to mainTime and 2 to idleTime. Adding the two results together would count the
// idle time twice.
void SumOperationTimes(CPLAN& plan, double& mainTime, double& idleTime) {
  mainTime = 0;
  idleTime = 0;
  for (int i = 0; i < plan.GetTurnCount(); ++i) {
    CMill* operation = plan.GetTurn(i);
    if (!operation) continue;
    PATH_TOTALS* totals = operation->ComputeTotals();
    mainTime += totals->workTime + totals->idleTime;
    idleTime += totals->idleTime;
    delete totals;
  }
}

// The local static is built at the first call, so other modules can install their services during
// static initialisation, whatever the order of their files.
StatisticsServices& GetStatisticsServices() {
  static StatisticsServices services;
  return services;
}

// ---------------------------------------------------------------- the dialog

void RegisterStatisticsDialog() {
  using zavek::ui::ControlTemplate;
  if (zavek::ui::FindDialogTemplate(kDialogStatistics)) return;
  zavek::ui::DialogTemplate t;
  t.id = kDialogStatistics;
  t.caption = u"Статистика по всем обработкам";
  t.controls = {
      {100, ControlKind::ListCtrl, u""},
      {102, ControlKind::Static, kNoteCycles},
      {701, ControlKind::Button, u"Записать в файл..."},
      {702, ControlKind::Button, u"Карта наладки..."},
      {703, ControlKind::Button, u"  Экспресс-расчет затрат..."},
      {1, ControlKind::Button, u"Закрыть окно"},
      {101, ControlKind::CheckBox, u"Считать в элементарных движениях"},
      {103, ControlKind::CheckBox, u"Вкл. точки останова (SP)"},
  };
  zavek::ui::RegisterDialogTemplate(std::move(t));
}

// The dialog keeps a reference to the plan, which must outlive it. Check box 103 gets no command
// here; its state reaches the plan through DoDataExchange.
CDialogStatistics::CDialogStatistics(CPLAN& plan, CWnd* parent) : CDialog(kDialogStatistics, parent), m_plan(plan) {
  RegisterStatisticsDialog();
  MapCommand(101, [this] { OnElementaryMotions(); });
  MapCommand(701, [this] { OnExportDocuments(); });
  MapCommand(702, [this] { OnSetupSheet(); });
  MapCommand(703, [this] { OnCostEstimate(); });
}

// The schemes must be saved before the first FillTable, which overwrites indShema in the
// operations. FillTable and ShowPlanStatistics both rely on this copy to find each operation's own
// scheme again.
bool CDialogStatistics::OnInitDialog() {
  CDialog::OnInitDialog();
  // One entry per plan position, null operations included (they keep 0), so that the index here is
  // always the plan index.
  savedIndShema.assign(static_cast<size_t>(m_plan.GetTurnCount()), 0);
  for (size_t i = 0; i < savedIndShema.size(); ++i)
    if (CMill* operation = m_plan.GetTurn(static_cast<int>(i))) savedIndShema[i] = operation->indShema != 0;
  FillTable();
  return true;
}

// Runs in both directions: the locals start from the plan's flags to fill the check boxes, and are
// written back to the plan only when the dialog is being saved.
void CDialogStatistics::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  m_list = Control<CListCtrl>(100);
  int elementary = m_plan.isElementStat;
  int stops = m_plan.isSTOP;
  DDX_Check(pDX, 101, elementary);
  DDX_Check(pDX, 103, stops);
  if (pDX->m_bSaveAndValidate) {
    m_plan.isElementStat = elementary != 0;
    m_plan.isSTOP = stops != 0;
  }
}

// Takes the check box straight into the plan without waiting for the dialog to be saved, because
// FillTable picks the output scheme from isElementStat.
void CDialogStatistics::OnElementaryMotions() {
  if (CButton* box = Control<CButton>(101)) m_plan.isElementStat = box->GetCheck() != 0;
  FillTable();
}

void CDialogStatistics::OnCostEstimate() {
  if (GetStatisticsServices().costEstimate)
    GetStatisticsServices().costEstimate(this);
  else
    ServiceMissing(u"Экспресс-расчет затрат");
}

// The dialog is closed before the setup sheet opens. If OnOK leaves it unfinished, nothing is
// opened and the user stays in the dialog.
void CDialogStatistics::OnSetupSheet() {
  OnOK();
  if (!IsFinished()) return;
  if (GetStatisticsServices().setupSheet)
    GetStatisticsServices().setupSheet();
  else
    ServiceMissing(u"Карта наладки");
}

// Closes the dialog first, in the same way as OnSetupSheet.
void CDialogStatistics::OnExportDocuments() {
  OnOK();
  if (!IsFinished()) return;
  if (GetStatisticsServices().exportDocuments)
    GetStatisticsServices().exportDocuments();
  else
    ServiceMissing(u"Экспорт документов");
}

// Rebuilds the list from nothing, columns included, since it runs again whenever the counting mode
// changes. The order matters: set the schemes, recompute the paths, then read diagnostics and
// totals. It also changes the operations themselves (indShema, Trab, Thol), not just the display.
void CDialogStatistics::FillTable() {
  if (!m_list) m_list = Control<CListCtrl>(100);
  if (!m_list) return;
  CListCtrl& list = *m_list;
  list.DeleteAllItems();
  while (list.GetColumnCount() > 0) list.DeleteColumn(0);

  struct Column {
    const char16_t* header;
    int width;
  };
  static const Column kColumns[kColumnCount] = {
      {u"№", 25},          {u"Обработка", 190},  {u"Поз.", 35},      {u"S, об(м)/мин", 77},
      {u"F, мм/об", 70},   {u"T, мин", 57},      {u"Lраб, мм", 70},  {u"Lуск, мм", 70},
      {u"Tраб, мин", 70},  {u"Tуск, мин", 70},   {u"Tосн, мин", 70}, {u"SP, мин", 57},
  };
  for (int c = 0; c < kColumnCount; ++c) {
    const std::u16string header = c == 2 ? std::u16string(kColumns[c].header) : Translate(kColumns[c].header);
    list.InsertColumn(c, header, 0, kColumns[c].width);
  }
  list.SetBkColor(g_Settings.ColorListBack);
  list.SetTextBkColor(g_Settings.ColorListBack);

  // The output scheme counted: elementary moves for all, or each one's own.
  const int count = m_plan.GetTurnCount();
  for (int i = 0; i < count; ++i) {
    CMill* operation = m_plan.GetTurn(i);
    if (!operation) continue;
    const size_t k = static_cast<size_t>(i);
    // The own scheme comes from the saved copy, not from the operation, whose value is already 0
    // after a pass in elementary mode. An operation beyond the saved range gets 0.
    operation->indShema = m_plan.isElementStat ? 0 : (k < savedIndShema.size() ? savedIndShema[k] : 0);
  }
  // The frames still follow the previous schemes until this call, and both HasDiagnostic and
  // ComputeTotals below depend on its result.
  m_plan.DiagnosticRaschetPath();

  PATH_TOTALS sum;
  const std::u16string dashes = u"---------";
  for (int i = 0; i < count; ++i) {
    CMill* operation = m_plan.GetTurn(i);
    if (!operation) continue;
    // Later calls use the returned row, not i: after a null operation the two differ. The first
    // column still shows the plan number, so with position 1 missing the rows read 1, 3.
    const int row = list.InsertItem(i, u" ");
    const std::u16string name = ReplaceUiText(operation->GetName()).Utf16();
    list.SetItemText(row, 0, Integer(i + 1));
    list.SetItemText(row, 1, name);
    list.SetItemText(row, 2, Integer(operation->nToolPosition + 1));
    list.SetItemText(row, 3, Number("%g", operation->Nshp));
    list.SetItemText(row, 4, Number("%g", operation->Spod));
    list.SetItemText(row, 5, Number("%g", operation->TT));
    // These rows show dashes and a reason, exclusion before error, and skip the rest: they add
    // nothing to the sum, and Trab and Thol keep their earlier values.
    if (operation->isExclude || operation->HasDiagnostic()) {
      for (int c = 6; c <= 9; ++c) list.SetItemText(row, c, dashes);
      list.SetItemText(row, 10, Translate(operation->isExclude ? u"исключена" : u"ошибка"));
      continue;
    }
    PATH_TOTALS* totals = operation->ComputeTotals();
    // A non-zero nCycles means that machine cycles without a trajectory are involved. The row is
    // marked in its name and with "(!)" at its time, but its figures still go into the sum.
    const bool noPath = totals->nCycles != 0;
    if (noPath)
      list.SetItemText(row, 1, name + u"  (" + Translate(u"нет траектории внутри цикла") + u")");
    list.SetItemText(row, 6, Number("%1.2f", totals->workLength));
    list.SetItemText(row, 7, Number("%1.2f", totals->idleLength));
    list.SetItemText(row, 8, Number("%1.2f", totals->workTime));
    list.SetItemText(row, 9, Number("%1.2f", totals->idleTime));
    list.SetItemText(row, 10, Number("%1.2f", totals->idleTime + totals->workTime) + (noPath ? u"  (!)" : u""));
    AddTotals(sum, *totals);
    operation->Trab = totals->workTime;
    operation->Thol = totals->idleTime;
    // The stop time is shown for information in its own column; it enters neither the operation's
    // time nor the sum row.
    if (m_plan.isSTOP && operation->Tstop > kTolerance) list.SetItemText(row, 11, Number("%1.2f", operation->Tstop));
    delete totals;
  }

  // As above, the returned index is used, because null operations make the list shorter than
  // count.
  const int sumRow = list.InsertItem(count, u" ");
  list.SetItemText(sumRow, 1, Translate(u"СУММА"));
  list.SetItemText(sumRow, 6, Number("%1.2f", sum.workLength));
  list.SetItemText(sumRow, 7, Number("%1.2f", sum.idleLength));
  list.SetItemText(sumRow, 8, Number("%1.2f", sum.workTime));
  list.SetItemText(sumRow, 9, Number("%1.2f", sum.idleTime));
  list.SetItemText(sumRow, 10, Number("%1.2f", sum.idleTime + sum.workTime));

  if (CWnd* note = GetDlgItem(102)) note->SetWindowText(m_plan.isElementStat ? kNoteElementary : kNoteCycles);
}

// ---------------------------------------------------------------- the action

void ShowPlanStatistics() {
  CPLAN* plan = GetPlan();
  if (!plan) return;
  CDialogStatistics dialog(*plan, &g_HostMainWindow);
  // The dialog switches the operations to elementary moves only while it
  // counts: give each its own output scheme back when it closes, so that the
  // statistics never change what the program will contain.
  auto restore = [&] {
    // Schemes are compared as zero or non-zero. One that was 1 and was forced to 0 is set back to
    // 1 and reported as changed. If the dialog never got as far as saving them, the vector is
    // empty and nothing is touched.
    bool changed = false;
    for (size_t i = 0; i < dialog.savedIndShema.size(); ++i) {
      CMill* operation = plan->GetTurn(static_cast<int>(i));
      if (!operation || (operation->indShema != 0) == (dialog.savedIndShema[i] != 0)) continue;
      operation->indShema = dialog.savedIndShema[i];
      changed = true;
    }
    return changed;
  };
  try {
    dialog.DoModal();
  } catch (...) {
    // The schemes are put back even when the dialog throws, and the exception then goes on to the
    // caller.
    restore();
    throw;
  }
  // The frames were last computed with the forced schemes, so they are computed again, but only if
  // a scheme really changed. The dialog object is still alive here, which restore needs for its
  // saved copy.
  if (restore()) plan->DiagnosticRaschetPath();
}

void InstallStatisticsServices() {
  PlanServices& services = GetPlanServices();
  services.showStatistics = &ShowPlanStatistics;
  // Without a current plan both times are set to zero, so the caller never reads values left from
  // before.
  services.sumOperationTimes = [](double& mainTime, double& idleTime) {
    if (CPLAN* plan = CurrentPlan()) {
      SumOperationTimes(*plan, mainTime, idleTime);
    } else {
      mainTime = 0;
      idleTime = 0;
    }
  };
}

namespace {
// The services are there as soon as the add-in is loaded.
const bool g_statisticsServicesInstalled = (InstallStatisticsServices(), true);
}  // namespace
