// CPLAN::ExecuteAction and the plan actions.
#include <memory>
#include <utility>

#include "core/Exception.h"
#include "ncout/Program.h"
#include "operation/Mill.h"
#include "postproc/PostProcessor.h"
#include "setup/SPID.h"
#include "shell/AddinServices.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/PlanTree.h"
#include "shell/Settings.h"
#include "shell/UiTextDictionary.h"

namespace {

constexpr char16_t kNoOperations[] = u"Не создано ни одной обработки";
constexpr char16_t kBadRapidSpeed[] =
    u"Некорректное значение ускоренной подачи. Вызовите команду Настройки. Скорость ускоренных перемещений должна "
    u"быть от 0.1 до 1000 м/мин.";

void ServiceMissing(const char16_t* what) {
  ShowHostMessage(std::u16string(u"Ошибка:\n") + what + u" в этой версии модуля недоступна");
}

}  // namespace

void ShowPostProcessorsList() {
  ModalWork work;
  if (GetPlanServices().showPostProcessorsList)
    GetPlanServices().showPostProcessorsList();
  else
    ServiceMissing(u"Работа со списком постпроцессоров");
}

// ---------------------------------------------------------------- the action table

bool CPLAN::RunGuards(int action) {
  // The plan belongs to the active document and the tree shows it.
  if (!GetPlanTree()->treeCtrl) DoSynchronizationData();
  if (syncDocumentName != ActiveDocumentName()) DoSynchronizationData();
  if (action == 6 || action == 25 || action == 30) return true;
  // A refused action is a failed command: the user is told why, and a job
  // that asked for it stops there.
  if (!IsLscSet()) {
    DoSynchronizationData();
    if (!IsLscSet()) {
      const std::u16string text = TranslateUiText(Bstr(u"Задайте систему координат ЗАВЕК")).Utf16();
      ShowHostMessage(text);
      ReportCommandFailure(text);
      return false;
    }
    RefreshVisualScene();
  }
  if (action != 0 && !IsStockSet()) {
    ReportCommandFailure(u"Задайте заготовку");
    return false;
  }
  return true;
}

void CPLAN::FinishAction(int action) {
  // An action that leaves a drawing active (the plan sketch, the setup
  // sheet) has no 3D view to refresh.
  if (!IsActivePartDocument()) return;
  if (action != 6 && action != 25) RefreshVisualScene();
  HighlightTurn(IndexOfTurn(highlightedTurn));
}

int CPLAN::ExecuteAction(int kind, int action, int index) {
  switch (action) {
    case 20:
      ForgetComputedTurns();
      DoSynchronizationData();
      RefreshVisualScene();
      return 0;
    case 21:
      GetPlanTree()->Create();
      return 0;
    case 22:
      // Deletes this plan: nothing may touch it afterwards.
      ResetPostProcessorGlobals();
      ReleasePlanTree();
      ReleaseSPID();
      ReleasePlan();
      return 0;
    case 28:
      ForgetComputedTurns();
      Clear();
      return 0;
    default:
      break;
  }
  if (!RunGuards(action)) return 0;
  // Only appending an operation keeps what the plan computed last; an action
  // that only looks at the plan keeps it too.
  switch (action) {
    case 1: case 6: case 7: case 13: case 14: case 15: case 23: case 24: case 26: case 31: case 32: case 33: case 34:
    case 111:
      break;
    default:
      ForgetComputedTurns();
  }
  switch (action) {
    case 0: SetParamSPID(); break;
    case 1: CreateNewTurn(kind, index); break;
    case 2: EditTurn(index); break;
    case 3: DeleteTurn(index); break;
    case 5: ExcludeTurn(index); break;
    case 6: HighlightTurn(index); break;
    case 7: ToggleTurnPath(index); break;
    case 8: MoveTurnUp(index); break;
    case 9: MoveTurnDown(index); break;
    case 10: DeleteFollowingTurns(index); break;
    case 11: ExcludeFollowingTurns(index); break;
    case 12: IncludeFollowingTurns(index); break;
    case 13: GenerateProgram(); break;
    case 14: ShowPostProcessorsList(); break;
    case 15: Simulate(); break;
    case 23: ShowTurnError(index); break;
    case 24: ShowStatistics(); break;
    case 25: ShowSettings(); break;
    case 26: SaveTurnResultModel(index); break;
    case 30: SetParam_LSC(); break;
    case 31:
    case 32:
    case 33:
    case 34: ToggleSetupDisplay(action - 31); break;
    case 35: {
      ModalWork work;
      if (GetPlanServices().makeOperationSketch)
        GetPlanServices().makeOperationSketch();
      else
        ServiceMissing(u"Эскиз плана обработки");
      break;
    }
    case 111: SimulateIntermediate(); break;
    default: break;
  }
  FinishAction(action);
  return 1;
}

// ---------------------------------------------------------------- helpers

void CPLAN::BindToSetupPostProcessor(CMill* operation) {
  CSPID* setup = GetSPID();
  if (setup && setup->GetPostProcessor()) operation->SetPostProcessorData(setup->GetPostProcessor());
}

void SaveTurn(CMill* operation, int index) {
  if (!operation->Save(index)) return;
  // The operation keeps its record's store as a member: written now, so that
  // no write stays pending until the operation goes (and then lands on a
  // record that belongs to another operation by then).
  if (operation->Store.HasPendingWrite()) operation->Store.Commit();
}

void CPLAN::SaveTurnsFrom(int first) {
  for (int i = first < 0 ? 0 : first; i < GetTurnCount(); ++i) SaveTurn(turns[static_cast<size_t>(i)], i);
}

// ---------------------------------------------------------------- setup and coordinate system

void CPLAN::SetParamSPID() {
  CSPID* setup = GetSPID();
  if (!setup) return;
  CPlanSetupLink& link = GetPlanSetupLink();
  link.InitDefaultStock(*setup);
  if (link.RunSpidPanel(*setup) == 1) {
    ModalWork work;
    link.SaveSpid(*setup);
    InsertStockNodeInPlanTree();
    Save();
    // A part that could not be saved or a stock that could not be loaded
    // fails the command: the user has been told, and a job stops here.
    const std::u16string partFailure = link.SavePartModel(*setup);
    const std::u16string stockFailure = link.LoadStock(*setup);
    if (!partFailure.empty()) ReportCommandFailure(partFailure);
    if (!stockFailure.empty()) ReportCommandFailure(stockFailure);
    DiagnosticRaschetPath();
    for (CMill* m : turns) m->UpdateTreeItems();
    SaveTurnsFrom(0);
    stockBoxValid = 0;
  }
  // The fixtures are shown again with what the panel may have changed.
  if (link.IsShown(*setup, 2)) {
    link.ToggleDisplay(*setup, 2);
    link.ToggleDisplay(*setup, 2);
  }
}

void CPLAN::SetParam_LSC() {
  CSPID* setup = GetSPID();
  if (!setup) return;
  CPlanSetupLink& link = GetPlanSetupLink();
  if (link.RunLscPanel(*setup) != 1) return;
  ModalWork work;
  link.SaveLsc(*setup);
  link.LoadPostProcessor(*setup);
  if (setup->GetPostProcessor())
    for (CMill* m : turns) m->SetPostProcessorData(setup->GetPostProcessor());
  DiagnosticRaschetPath();
  link.UpdateLscNode(*setup);
  for (CMill* m : turns) m->UpdateTreeItems();
  SaveTurnsFrom(0);
}

// ---------------------------------------------------------------- operations

namespace {
// An operation the user has just made or edited that could not be computed
// stays in the plan with its error mark; the user is told which one failed
// and why (once the plan is saved), and the command fails.
std::u16string TurnFailure(const CMill& operation) {
  const std::u16string reason = operation.FailureText();
  if (reason.empty()) return {};
  return u"Операция «" + operation.sNameMill.Utf16() + u"» не рассчитана: " + reason;
}
void ReportTurnFailure(const std::u16string& text) {
  if (text.empty()) return;
  ShowModuleMessage(text);
  ReportCommandFailure(text);
}
// A warning of an operation just made or edited is shown too; its moves (or
// its lack of moves) stand, and the command succeeds.
void ReportTurnWarning(const CMill& operation) {
  static constexpr char16_t kHead[] = u"Предупреждение:\n";
  const std::u16string text = operation.sDiagnostic.Utf16();
  if (operation.isExclude || text.rfind(kHead, 0) != 0) return;
  ShowModuleMessage(u"Операция «" + operation.sNameMill.Utf16() + u"»: " +
                    text.substr(std::char_traits<char16_t>::length(kHead)));
}
}  // namespace

void CPLAN::CreateNewTurn(int kind, int index) {
  std::unique_ptr<CMill> operation(CreateTurnClass(kind));
  if (!operation) return;
  BindToSetupPostProcessor(operation.get());
  if (index < 0 || index > GetTurnCount()) index = GetTurnCount();
  operation->nIndexInPlan = index;
  if (operation->Edit() != 1) return;  // cancelled: the new operation goes
  ModalWork work;
  CMill* added = operation.release();
  InsertTurn(index, added);
  DiagnosticRaschetPath(added);
  const std::u16string failure = TurnFailure(*added);
  SaveTurnsFrom(index);
  Save();
  ReportTurnFailure(failure);
  if (failure.empty()) ReportTurnWarning(*added);
}

void CPLAN::EditTurn(int index) {
  CMill* operation = GetTurn(index);
  if (!operation) return;
  if (operation->Edit() != 1) return;
  ModalWork work;
  DiagnosticRaschetPath();
  operation->UpdateTreeItems();
  const std::u16string failure = TurnFailure(*operation);
  SaveTurn(operation, index);
  Save();
  ReportTurnFailure(failure);
  if (failure.empty()) ReportTurnWarning(*operation);
}

void CPLAN::DeleteTurn(int index) {
  CMill* operation = GetTurn(index);
  if (!operation) return;
  std::u16string question =
      u"Вы действительно хотите удалить обработку?\n\"" + operation->GetName().Utf16() + u"\"";
  if (!AskHostYesNo(question, u"Да", u"Отмена")) return;
  ModalWork work;
  RemoveTurn(index, operation);
  DiagnosticRaschetPath();
  SaveTurnsFrom(0);
  Save();
}

void CPLAN::ExcludeTurn(int index) {
  CMill* operation = GetTurn(index);
  if (!operation) return;
  ModalWork work;
  operation->ToggleExclude();
  DiagnosticRaschetPath();
  SaveTurn(operation, index);
}

void CPLAN::ToggleTurnPath(int index) {
  ModalWork work;
  CMill* operation = GetTurn(index);
  if (!operation) return;
  operation->ToggleShowPath();
  SaveTurn(operation, index);
  if (g_ActiveFrame) g_ActiveFrame->Redraw();
}

namespace {
// The two operations' items change places in the tree and the moved one is selected.
void SwapTreeItems(CMill* upper, CMill* lower, CMill* moved) {
  CPlanTree* tree = GetPlanTree();
  if (!tree->treeCtrl) return;
  tree->MoveItemAfter(upper->hItemMill, lower->hItemMill);
  tree->ClearSelection(-1);
  if (moved->hItemMill) tree->treeCtrl->SelectItem(moved->hItemMill);
}
}  // namespace

void CPLAN::MoveTurnUp(int index) {
  if (index < 1 || index >= GetTurnCount()) return;
  ModalWork work;
  BusyScope busy;
  CMill* upper = turns[static_cast<size_t>(index - 1)];
  CMill* moved = turns[static_cast<size_t>(index)];
  SwapTreeItems(upper, moved, moved);
  std::swap(turns[static_cast<size_t>(index - 1)], turns[static_cast<size_t>(index)]);
  DiagnosticRaschetPath();
  SaveTurnsFrom(index - 1);
  Save();
}

void CPLAN::MoveTurnDown(int index) {
  if (index < 0 || index + 1 >= GetTurnCount()) return;
  ModalWork work;
  BusyScope busy;
  CMill* moved = turns[static_cast<size_t>(index)];
  CMill* lower = turns[static_cast<size_t>(index + 1)];
  SwapTreeItems(moved, lower, moved);
  std::swap(turns[static_cast<size_t>(index)], turns[static_cast<size_t>(index + 1)]);
  DiagnosticRaschetPath();
  SaveTurnsFrom(index);
  Save();
}

void CPLAN::DeleteFollowingTurns(int index) {
  if (!GetTurn(index)) return;
  if (!AskHostYesNo(u"Вы действительно хотите удалить все последующие обработки?", u"Да", u"Отмена")) return;
  ModalWork work;
  while (GetTurnCount() > index + 1) {
    const int last = GetTurnCount() - 1;
    CMill* operation = turns.back();
    operation->RemoveRecord(last);
    turns.pop_back();
    if (highlightedTurn == operation) highlightedTurn = nullptr;
    delete operation;
  }
  Save();
  DoSynchronizationData();
}

void CPLAN::ExcludeFollowingTurns(int index) {
  if (!GetTurn(index)) return;
  ModalWork work;
  for (int i = index + 1; i < GetTurnCount(); ++i) {
    CMill* operation = turns[static_cast<size_t>(i)];
    if (!operation->isExclude) operation->ToggleExclude();
    SaveTurn(operation, i);
  }
  Save();
  DoSynchronizationData();
}

void CPLAN::IncludeFollowingTurns(int index) {
  if (!GetTurn(index)) return;
  ModalWork work;
  for (int i = index + 1; i < GetTurnCount(); ++i) {
    CMill* operation = turns[static_cast<size_t>(i)];
    if (operation->isExclude) operation->ToggleExclude();
    SaveTurn(operation, i);
  }
  Save();
  DoSynchronizationData();
}

void CPLAN::ShowTurnError(int index) {
  CMill* operation = GetTurn(index);
  if (operation) ShowHostMessage(operation->sDiagnostic.Utf16());
}

void CPLAN::SaveTurnResultModel(int index) {
  ModalWork work;
  BusyScope busy;
  CMill* operation = GetTurn(index);
  if (!operation || !g_Api7Application) return;
  std::optional<std::u16string> path =
      g_Api7Application->ChooseFile(false, u"*.m3d", u"КОМПАС-Детали (*.m3d)|*.m3d|", u"");
  if (!path) return;
  if (GetPlanServices().saveResultToPart) {
    // A result that could not be written fails the command (the save has
    // told the user why, or there was no result to write).
    if (!GetPlanServices().saveResultToPart(operation, *path))
      ReportCommandFailure(u"Не удалось сохранить файл результата");
  } else
    ServiceMissing(u"Модель результата обработки");
}

// ---------------------------------------------------------------- program, simulation, statistics, settings

void CPLAN::GenerateProgram() {
  if (turns.empty()) throw Exception(kNoOperations);
  PlanServices& services = GetPlanServices();
  // MISSING: CPROGRAM::BuildFromPlan and the program panel belong to the NC
  // output; until they are installed as services the action stops here.
  if (!services.buildProgram || !services.runProgramPanel) {
    ServiceMissing(u"Управляющая программа");
    return;
  }
  CPROGRAM program;
  {
    ModalWork work;
    program.Load();
    services.buildProgram(program);
  }
  if (services.runProgramPanel(program) == 1) {
    ModalWork work;
    program.Save();
  }
  GetPlanTree()->ShowControl();
}

void CPLAN::Simulate() {
  if (turns.empty()) throw Exception(kNoOperations);
  if (g_Settings.RapidSpeed < 0.1 || g_Settings.RapidSpeed > 1000) throw Exception(kBadRapidSpeed);
  PlanServices& services = GetPlanServices();
  if (!services.buildProgram || !services.runVisualPanel) {
    ServiceMissing(u"Визуализация обработки");
    return;
  }
  g_SimulateIntermediate = 0;
  CPROGRAM program;
  {
    ModalWork work;
    program.Load();
    services.buildProgram(program);
  }
  if (services.runVisualPanel(program) == 1) {
    ModalWork work;
    program.Save();
  }
  GetPlanTree()->ShowControl();
}

void CPLAN::SimulateIntermediate() {
  if (turns.empty()) throw Exception(kNoOperations);
  PlanServices& services = GetPlanServices();
  if (!services.buildProgram || !services.runVisualPanel) {
    ServiceMissing(u"Визуализация обработки");
    return;
  }
  GetSPID();
  g_SimulateIntermediate = 1;
  CPROGRAM program;
  {
    ModalWork work;
    DiagnosticRaschetPath();
    services.buildProgram(program);
  }
  services.runVisualPanel(program);
}

void CPLAN::ShowStatistics() {
  ModalWork work;
  if (GetPlanServices().showStatistics)
    GetPlanServices().showStatistics();
  else
    ServiceMissing(u"Статистика");
}

void CPLAN::ShowSettings() {
  ModalWork work;
  CDialogSettings dialog(&g_HostMainWindow);
  if (dialog.DoModal() != IDOK) return;
  ApplySettingsToLayers();
  ClearCachedValues();
  DiagnosticRaschetPath();
  RefreshVisualScene();
}
