// The plan record "Zavek.MILL.PLAN", the synchronisation with the document,
// the clearing of the job and the radius-correction switch of the simulation.
#include <string>

#include "display/VisualScene.h"
#include "operation/Mill.h"
#include "setup/SPID.h"
#include "platform/os/TextCodec.h"
#include "shell/Dispatcher.h"
#include "shell/DocumentStore.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/PlanStoredTurn.h"
#include "shell/PlanTree.h"

namespace {

constexpr char16_t kPlanRecordKey[] = u"Zavek.MILL.PLAN";
// More operations than any plan holds: a count beyond it is damage.
constexpr int32_t kMaxPlanOperations = 100000;

// Sets a flag for its lifetime, also when an exception leaves the scope.
class FlagScope {
 public:
  explicit FlagScope(uint8_t& flag) : flag_(flag) { flag_ = 1; }
  ~FlagScope() { flag_ = 0; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  uint8_t& flag_;
};

int32_t ExpandedState(CTreeCtrl* tree, HTREEITEM item) {
  return item ? static_cast<int32_t>(tree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) : 0;
}

}  // namespace

bool CPLAN::Save() {
  const std::u16string active = ActiveDocumentName();
  // A plan read from one document never writes its record into another one
  // (the tree's own notifications can arrive while another document is active).
  if (!syncDocumentName.empty() && syncDocumentName != active) return false;
  CDocumentStore store;
  if (!store.OpenRecordForWrite(Bstr(kPlanRecordKey))) return false;
  documentName = active;
  store.AppendText(Bstr(documentName));
  const int32_t n = GetTurnCount();
  store.AppendInt(n);
  for (CMill* m : turns) {
    Variant kind;
    kind.vt = VT_INT;
    kind.intVal = m->nTypeMill;
    store.AppendValue(kind);
  }
  store.AppendInt(n + 2);
  CTreeCtrl* tree = CurrentPlanTree() ? CurrentPlanTree()->treeCtrl : nullptr;
  if (tree) {
    CSPID* setup = CurrentSPID();
    CPlanSetupLink& link = GetPlanSetupLink();
    store.AppendInt(setup ? ExpandedState(tree, link.GetLscNode(*setup)) : 0);
    store.AppendInt(setup ? ExpandedState(tree, link.GetStockNode(*setup)) : 0);
    for (CMill* m : turns) store.AppendInt(ExpandedState(tree, m->hItemMill));
  } else {
    for (int i = 0; i < n + 2; ++i) store.AppendInt(0);
  }
  store.AppendInt(VersionTool, Bstr(u"VersionTool"));
  store.AppendBool(isElementStat != 0, Bstr(u"isElementStat"));
  store.AppendBool(isSTOP != 0, Bstr(u"isSTOP"));
  store.AppendText(partValues.sMaterial, Bstr(u"DP.sMaterial"));
  store.AppendInt(partValues.highDateTime, Bstr(u"HighDateTime"));
  store.AppendInt(partValues.lowDateTime, Bstr(u"LowDateTime"));
  store.AppendText(partValues.sGroup, Bstr(u"DP.sGroup"));
  store.AppendText(partValues.sMCcode, Bstr(u"DP.sMCcode"));
  store.AppendDouble(partValues.HB, Bstr(u"DP.HB"));
  store.AppendDouble(partValues.HRC, Bstr(u"DP.HRC"));
  store.AppendDouble(partValues.KVMet, Bstr(u"DP.KVMet"));
  store.AppendDouble(partValues.XMat, Bstr(u"DP.XMat"));
  store.AppendDouble(partValues.KShl, Bstr(u"DP.KShl"));
  store.AppendDouble(partValues.SigmV, Bstr(u"DP.SigmV"));
  return store.Commit();
}

bool CPLAN::Load() {
  turnKinds.clear();
  expandedFlags.clear();
  loadProblem.clear();
  CDocumentStore store;
  if (!store.OpenRecordForRead(Bstr(kPlanRecordKey))) return false;
  // One positional value as a whole number; false at the end of the record
  // or for a value that is no number.
  auto readInt = [&store](int32_t& out) {
    Variant value;
    store.ReadNextValue(value);
    if (value.IsEmpty() || FAILED(value.ChangeType(VT_I4))) return false;
    out = value.lVal;
    return true;
  };
  auto number = [](long long value) { return zavek::os::Utf8ToUtf16(std::to_string(value)); };
  {
    Variant name;
    store.ReadNextValue(name);
    if (!name.IsEmpty() && SUCCEEDED(name.ChangeType(VT_BSTR))) documentName = Bstr(name.bstrVal, true).Utf16();
    else loadProblem = u"нет имени документа";
  }
  int32_t n = 0;
  if (!readInt(n) || n < 0 || n > kMaxPlanOperations) {
    if (loadProblem.empty()) loadProblem = u"неверное число операций";
    n = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t kind = 0;
    if (!readInt(kind)) {
      if (loadProblem.empty())
        loadProblem = u"не прочитана операция " + number(i + 1) + u" из " + number(n);
      break;
    }
    if ((kind < 1 || kind > 8) && loadProblem.empty())
      loadProblem = u"неизвестный вид операции " + number(kind) + u" (операция " + number(i + 1) + u")";
    turnKinds.push_back(kind);
  }
  int32_t m = 0;
  if (readInt(m) && m >= 0 && m <= n + 2)
    for (int32_t i = 0; i < m; ++i) {
      int32_t flag = 0;
      expandedFlags.push_back(readInt(flag) && flag != 0 ? 1 : 0);
    }
  VersionTool = store.ReadNamedValue(Bstr(u"VersionTool")).ToInt();
  isElementStat = store.ReadNamedValue(Bstr(u"isElementStat")).ToBool() ? 1 : 0;
  isSTOP = store.ReadNamedValue(Bstr(u"isSTOP")).ToBool() ? 1 : 0;
  partValues.sMaterial = store.ReadNamedValue(Bstr(u"DP.sMaterial")).ToBstr();
  const int32_t high = store.ReadNamedValue(Bstr(u"HighDateTime")).ToInt();
  const int32_t low = store.ReadNamedValue(Bstr(u"LowDateTime")).ToInt();
  partValues.sGroup = store.ReadNamedValue(Bstr(u"DP.sGroup")).ToBstr();
  partValues.sMCcode = store.ReadNamedValue(Bstr(u"DP.sMCcode")).ToBstr();
  partValues.HB = store.ReadNamedValue(Bstr(u"DP.HB")).ToDouble();
  partValues.HRC = store.ReadNamedValue(Bstr(u"DP.HRC")).ToDouble();
  partValues.KVMet = store.ReadNamedValue(Bstr(u"DP.KVMet")).ToDouble();
  partValues.XMat = store.ReadNamedValue(Bstr(u"DP.XMat")).ToDouble();
  partValues.KShl = store.ReadNamedValue(Bstr(u"DP.KShl")).ToDouble();
  partValues.SigmV = store.ReadNamedValue(Bstr(u"DP.SigmV")).ToDouble();
  partValues.highDateTime = high;
  partValues.lowDateTime = low;
  return true;
}

void CPLAN::DoSynchronizationData() {
  syncDocumentName = ActiveDocumentName();
  FlagScope synchronizing(g_IsSynchronizing);
  Load();

  CPlanTree* planTree = GetPlanTree();
  if (planTree->treeCtrl)
    planTree->FillRoot();
  else
    planTree->Create();
  CTreeCtrl* tree = planTree->treeCtrl;

  ReleaseSPID();
  CSPID* setup = GetSPID();
  CPlanSetupLink& link = GetPlanSetupLink();
  bool writeRecord = false;
  if (setup) {
    if (link.LoadLsc(*setup)) {
      InsertLscNodeInPlanTree();
      if (link.HasLscObject(*setup)) writeRecord = ReadPartParameters(false);
    }
    if (link.LoadSpid(*setup)) InsertStockNodeInPlanTree();
  }

  highlightedTurn = nullptr;
  for (CMill* m : turns) delete m;
  turns.clear();

  if (!loadProblem.empty()) {
    // Operations that cannot be read are left out; the user is told.
    const std::u16string text =
        u"Запись плана обработки повреждена: " + loadProblem + u".\nПлан прочитан не полностью.";
    ShowModuleMessage(text);
    ReportCommandFailure(text);
  }

  g_PostProcessorChangeNotice = 1;
  for (size_t i = 0; i < turnKinds.size(); ++i) {
    const int kind = turnKinds[i];
    if (kind < 1 || kind > 8) continue;
    // A kind without a class in this build keeps its records as they are.
    CMill* operation = IsTurnClassRegistered(kind) ? CreateTurnClass(kind) : new CStoredTurn(kind);
    if (!operation) continue;
    const bool loaded = operation->Load(static_cast<int>(i));
    if (!loaded && !operation->recordProblem.empty()) {
      // A damaged record is kept exactly as it is (saving the plan writes it
      // back unchanged); the operation is excluded and the user is told.
      const std::u16string problem = operation->recordProblem;
      delete operation;
      auto* kept = new CStoredTurn(kind);
      kept->Load(static_cast<int>(i));
      kept->unavailableText = u"Запись операции повреждена: " + problem;
      operation = kept;
      const std::u16string text = u"Запись операции " + zavek::os::Utf8ToUtf16(std::to_string(i + 1)) +
                                  u" плана обработки повреждена: " + problem +
                                  u".\nОперация исключена из расчета, запись сохранена без изменений.";
      ShowModuleMessage(text);
      ReportCommandFailure(text);
    } else if (!loaded) {
      // Without its record the operation has none of the user's values: it
      // is kept in its place but excluded, and the user is told.
      operation->isExclude = true;
      const std::u16string text = u"Запись операции " + zavek::os::Utf8ToUtf16(std::to_string(i + 1)) +
                                  u" плана обработки не найдена: операция исключена из расчета.";
      ShowModuleMessage(text);
      ReportCommandFailure(text);
    }
    InsertTurn(-1, operation);
  }

  if (setup && expandedFlags.size() >= 2 && tree) {
    tree->Expand(tree->GetRootItem(), TVE_EXPAND);
    if (expandedFlags[0]) tree->Expand(link.GetLscNode(*setup), TVE_EXPAND);
    if (expandedFlags[1]) tree->Expand(link.GetStockNode(*setup), TVE_EXPAND);
    for (size_t i = 0; i < turns.size() && i + 2 < expandedFlags.size(); ++i)
      if (expandedFlags[i + 2] && turns[i]->hItemMill) tree->Expand(turns[i]->hItemMill, TVE_EXPAND);
  }

  for (CMill* m : turns) m->ResolveLinks();
  // What the document keeps of the last computation is taken when nothing
  // it was computed from has changed.
  if (!RestoreStoredTurns()) DiagnosticRaschetPath();
  for (CMill* m : turns) m->UpdateTreeItems();
  if (writeRecord) Save();
}

void CPLAN::Clear() {
  // The job of the active document is the one cleared.
  if (syncDocumentName != ActiveDocumentName()) DoSynchronizationData();
  if (!AskHostYesNo(u"Внимание! Вся информация из Плана обработки будет удалена.\nПродолжить?", u"Да", u"Отмена"))
    return;
  ModalWork work;
  if (CSPID* setup = GetSPID()) {
    GetPlanSetupLink().DeleteLsc(*setup);
    GetPlanSetupLink().DeleteSpid(*setup);
  }
  highlightedTurn = nullptr;
  for (size_t i = 0; i < turns.size(); ++i) turns[i]->RemoveRecord(static_cast<int>(i));
  for (CMill* m : turns) delete m;
  turns.clear();
  Save();
  DoSynchronizationData();
  ReleaseSPID();
  GetVisualScene()->Clear();
}

void SaveCorrectionFlags(CorrectionFlagsBuffer& buffer) {
  CPLAN* plan = CurrentPlan();
  if (!plan) return;
  buffer.flags.assign(plan->turns.size(), 0);
  buffer.hasArray = true;
  buffer.changed = false;
  for (size_t i = 0; i < plan->turns.size(); ++i) {
    CMill* m = plan->turns[i];
    if (m->DirRcorrect != 0) {
      ShowHostError(u"GetDirRcorrect");
      buffer.changed = true;
    }
    buffer.flags[i] = m->isCorrectRadius ? 1 : 0;
    if (m->DirRcorrect != 0) m->isCorrectRadius = false;
  }
  if (buffer.changed) plan->DiagnosticRaschetPath();
}

void RestoreCorrectionFlags(CorrectionFlagsBuffer& buffer) {
  if (!buffer.hasArray) return;
  if (CPLAN* plan = CurrentPlan()) {
    // Only the operations the buffer knows: the plan may have changed meanwhile.
    for (size_t i = 0; i < plan->turns.size() && i < buffer.flags.size(); ++i)
      plan->turns[i]->isCorrectRadius = buffer.flags[i] != 0;
    buffer.flags.clear();
    buffer.hasArray = false;
    if (buffer.changed) plan->DiagnosticRaschetPath();
    return;
  }
  buffer.flags.clear();
  buffer.hasArray = false;
}
