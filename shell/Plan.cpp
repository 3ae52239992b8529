/*
 * Keeps the single operation plan, its ordered list and the cache that makes appending cheap.
 * Operations are made by factories registered per kind, enter the list together with their tree
 * items, and are then computed in order, because each reads the program state its predecessor
 * left. After each computation the operation and a snapshot of that state are recorded, so a later
 * append can resume near the end. Saving stores frames only while that record matches the list and
 * the part's geometry. Setup questions go through a replaceable link whose default answers as an
 * empty setup.
 */
#include "shell/Plan.h"

#include "operation/MillPathStore.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "display/VisualScene.h"
#include "ncout/ModalState.h"
#include "operation/Mill.h"
#include "platform/ui/Controls.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/PlanTree.h"

uint8_t g_IsSynchronizing = 0;
uint8_t g_PostProcessorChangeNotice = 0;
uint8_t g_SimulateIntermediate = 0;

namespace {

CPLAN* g_plan = nullptr;
CPlanSetupLink g_noSetupLink;
CPlanSetupLink* g_setupLink = nullptr;

// The table is a function-local static, made on first use, so factories can be registered during
// static initialisation in whatever order the translation units run.
std::map<int, TurnClassFactory>& TurnFactories() {
  static std::map<int, TurnClassFactory> table;
  return table;
}

IMillPlan* PlanForOperations() { return GetPlan(); }

// Reads g_plan directly, so a scene query does not create a plan. An operation that is no
// CSceneOperation stays in the result as null, which keeps positions equal to plan indices.
std::vector<CSceneOperation*> ScenePlanOperations() {
  std::vector<CSceneOperation*> out;
  if (!g_plan) return out;
  for (CMill* m : g_plan->turns) out.push_back(dynamic_cast<CSceneOperation*>(m));
  return out;
}

// The plan installs its accessors for the operations and the scene once.
void InstallPlanAccessors() {
  static bool done = false;
  if (done) return;
  done = true;
  SetMillPlanAccessor(&PlanForOperations);
  SetScenePlanSource(&ScenePlanOperations);
}

// Indexed by kind - 1, so the order must follow the kind numbers: kind 6 reads entry 5, "Обработка
// отверстий".
constexpr const char16_t* kTurnKindNames[] = {
    u"Фрезерование на Z-уровнях", u"Фрезерная доработка",  u"Фрезерование плоскости", u"Фрезерование по контуру",
    u"Фрезерование 3D-поверхности", u"Обработка отверстий", u"Нарезание резьбы",      u"Массив траекторий"};

}  // namespace

// ---------------------------------------------------------------- factory

void RegisterTurnClass(int kind, TurnClassFactory factory) {
  if (kind < 1 || kind > 8) return;
  if (factory)
    TurnFactories()[kind] = factory;
  else
    TurnFactories().erase(kind);
}

bool IsTurnClassRegistered(int kind) { return TurnFactories().count(kind) != 0; }

std::u16string TurnKindName(int kind) {
  return (kind >= 1 && kind <= 8) ? std::u16string(kTurnKindNames[kind - 1]) : std::u16string();
}

// Kinds outside 1 to 8 fail silently, while a valid kind without a factory is reported to the
// user. The kind is stamped here, so a factory need not set nTypeMill itself.
CMill* CPLAN::CreateTurnClass(int kind) {
  if (kind < 1 || kind > 8) return nullptr;
  auto it = TurnFactories().find(kind);
  if (it == TurnFactories().end()) {
    ShowHostMessage(u"Ошибка:\nОбработка \"" + TurnKindName(kind) + u"\" в этой версии модуля недоступна");
    return nullptr;
  }
  CMill* operation = it->second();
  if (operation) operation->nTypeMill = kind;
  return operation;
}

// ---------------------------------------------------------------- setup link and services

void SetPlanSetupLink(CPlanSetupLink* link) { g_setupLink = link; }
CPlanSetupLink& GetPlanSetupLink() { return g_setupLink ? *g_setupLink : g_noSetupLink; }

PlanServices& GetPlanServices() {
  static PlanServices services;
  return services;
}

// ---------------------------------------------------------------- scopes


ModalWork::ModalWork() {
  if (g_Api7Application) g_Api7Application->EnableTaskAccess(0);
}
ModalWork::~ModalWork() {
  if (!g_Api7Application) return;
  try {
    g_Api7Application->EnableTaskAccess(1);
  } catch (...) {
    // The end of modal work must not escape a destructor.
  }
}

// ---------------------------------------------------------------- life cycle

CPLAN::CPLAN() {
  InstallPlanAccessors();
  radToDeg = 180.0 / M_PI;
  degToRad = M_PI / 180.0;
  if (g_ActiveDocument) documentName = g_ActiveDocument->Name();
  // The part parameters are the last scope of every chain through the plan.
  partParameters = std::make_unique<DETAIL_PARAMETERS>();
  // The plan scope receives a raw pointer to the part parameters, so they have to be made first.
  planScope = std::make_unique<PLAN_PARAMETERS>(this, partParameters.get());
}

CPLAN::~CPLAN() {
  for (CMill* m : turns) delete m;
  turns.clear();
  highlightedTurn = nullptr;
  if (g_ActiveFrame) {
    // An exception leaving a destructor would end the process, so a failing redraw is swallowed.
    try {
      g_ActiveFrame->Redraw();
    } catch (...) {
    }
  }
}

CPLAN* GetPlan() {
  if (!g_plan) g_plan = new CPLAN();
  return g_plan;
}

CPLAN* CurrentPlan() { return g_plan; }

void ReleasePlan() {
  CPLAN* plan = g_plan;
  // The global is cleared before the delete: a scene query arriving during the destructor's redraw
  // then gets an empty list instead of a plan being destroyed.
  g_plan = nullptr;
  delete plan;
  ReleaseVisualScene();
  if (CNodeList* scratch = GetScratchContourList()) {
    // The contours are reached through the nodes, so they are deleted before Clear empties the
    // list.
    for (CNode* n = scratch->Head(); n; n = n->next) {
      CContour* contour = n->As<CContour>();
      if (!contour) continue;
      contour->Free();
      delete contour;
    }
    scratch->Clear();
  }
  FreeScratchContourList();
  CMathFacade().ReleaseAll();
}

// ---------------------------------------------------------------- walking

CMill* CPLAN::GetTurn(int index) {
  return (index >= 0 && index < GetTurnCount()) ? turns[static_cast<size_t>(index)] : nullptr;
}

bool CPLAN::ContainsTurn(const CMill* operation) const { return IndexOfTurn(operation) >= 0; }

int CPLAN::IndexOfTurn(const CMill* operation) const {
  if (!operation) return -1;
  auto it = std::find(turns.begin(), turns.end(), operation);
  return it == turns.end() ? -1 : static_cast<int>(it - turns.begin());
}

namespace {
bool IsActiveTurn(const CMill* m) { return m && !m->isExclude && !m->HasDiagnostic(); }
}  // namespace

// Counts the active operations before this one, without testing the operation itself. With A
// active, B excluded and C active, C gets 1, and B also gets 1.
int CPLAN::ActiveTurnOrdinal(const CMill* operation) {
  int index = IndexOfTurn(operation);
  if (index < 0) return -1;
  int count = 0;
  for (int i = 0; i < index; ++i)
    if (IsActiveTurn(turns[static_cast<size_t>(i)])) ++count;
  return count;
}

// The search includes index itself. For a strictly earlier operation pass index - 1; for the first
// operation that is -1, which gives null.
CMill* CPLAN::PrevActiveTurn(int index) {
  if (index < 0 || index >= GetTurnCount()) return nullptr;
  for (int i = index; i >= 0; --i)
    if (IsActiveTurn(turns[static_cast<size_t>(i)])) return turns[static_cast<size_t>(i)];
  return nullptr;
}

CMill* CPLAN::NextActiveTurn(int index) {
  if (index < 0 || index >= GetTurnCount()) return nullptr;
  for (int i = index; i < GetTurnCount(); ++i)
    if (IsActiveTurn(turns[static_cast<size_t>(i)])) return turns[static_cast<size_t>(i)];
  return nullptr;
}

// Reading the notice clears it, so one change is answered with true once.
bool CPLAN::TakePostProcessorNotice() {
  if (!g_PostProcessorChangeNotice) return false;
  g_PostProcessorChangeNotice = 0;
  return true;
}

// ---------------------------------------------------------------- changing the list

void CPLAN::InsertTurn(int position, CMill* operation) {
  // An operation already in the list is refused: a second entry would make the destructor delete
  // it twice.
  if (!operation || ContainsTurn(operation)) return;
  CTreeCtrl* tree = GetPlanTree()->treeCtrl;
  if (position < 0 || position >= GetTurnCount()) {
    operation->InsertTreeItems(tree, nullptr);
    turns.push_back(operation);
    return;
  }
  if (tree) {
    CMill* next = turns[static_cast<size_t>(position)];
    // Tree items are inserted after a given sibling, so the place before next is expressed as the
    // place after next's previous sibling.
    HTREEITEM before = next->hItemMill ? tree->GetPrevSiblingItem(next->hItemMill) : nullptr;
    // Without a previous sibling the new item goes first among its siblings.
    operation->InsertTreeItems(tree, before ? before : TVI_FIRST);
  }
  turns.insert(turns.begin() + position, operation);
}

void CPLAN::RemoveTurn(int index, CMill* operation) {
  // The cache is dropped even when the index and operation turn out not to match and nothing is
  // removed.
  ForgetComputedTurns();
  if (!operation || GetTurn(index) != operation) return;
  if (operation->hItemMill) GetPlanTree()->DeleteItem(operation->hItemMill);
  // The records after the removed one move down by one when saved again: the
  // last index loses its record.
  turns.back()->RemoveRecord(GetTurnCount() - 1);
  // The record is removed before this erase, while the count still includes the removed operation:
  // with 5 operations, index 4 loses its record whichever one goes.
  turns.erase(turns.begin() + index);
  if (highlightedTurn == operation) highlightedTurn = nullptr;
  delete operation;
}

// ---------------------------------------------------------------- display and checks

void CPLAN::HighlightTurn(int index) {
  if (index == -1) return;
  CSPID* setup = CurrentSPID();
  if (!setup || !GetPlanSetupLink().HasLscObject(*setup)) return;
  // highlightedTurn is compared by address before it is used, so a pointer no longer in the list
  // is never dereferenced.
  CMill* old = ContainsTurn(highlightedTurn) ? highlightedTurn : nullptr;
  CMill* turn = GetTurn(index);
  // An index out of range leaves the present highlight untouched, because the old operation is
  // reset only after this test.
  if (!turn) return;
  if (old) old->SetFramesHighlight(false);
  turn->SetFramesHighlight(true);
  CVisualScene* scene = GetVisualScene();
  if (CSceneOperation* o = dynamic_cast<CSceneOperation*>(old)) scene->UnhighlightOperation(o);
  if (CSceneOperation* n = dynamic_cast<CSceneOperation*>(turn)) scene->HighlightOperation(n);
  highlightedTurn = turn;
}

namespace {
CPLAN::ProgramStateSnapshot TakeProgramState() {
  CPLAN::ProgramStateSnapshot s;
  const MODAL_STATE& m = ModalState;
  s.X = m.X, s.Y = m.Y, s.Z = m.Z, s.S = m.S, s.F = m.F, s.dFrameCounter = m.dFrameCounter, s.dLoopIndex = m.dLoopIndex;
  s.nTool = m.nTool, s.nSpindle = m.nSpindle, s.nSubProgram = m.nSubProgram;
  s.isLastRapid = m.isLastRapid, s.isPrevNumbered = m.isPrevNumbered, s.isTemplateActive = m.isTemplateActive;
  s.sMode = m.sMode, s.sMemory = m.sMemory, s.sEvalError = m.sEvalError;
  return s;
}

void RestoreProgramState(const CPLAN::ProgramStateSnapshot& s) {
  // The reset runs first and the snapshot is written over it; in the other order the restored
  // values would be lost.
  ResetProgramState();
  MODAL_STATE& m = ModalState;
  m.X = s.X, m.Y = s.Y, m.Z = s.Z, m.S = s.S, m.F = s.F, m.dFrameCounter = s.dFrameCounter, m.dLoopIndex = s.dLoopIndex;
  m.nTool = s.nTool, m.nSpindle = s.nSpindle, m.nSubProgram = s.nSubProgram;
  m.isLastRapid = s.isLastRapid, m.isPrevNumbered = s.isPrevNumbered, m.isTemplateActive = s.isTemplateActive;
  m.sMode = s.sMode, m.sMemory = s.sMemory, m.sEvalError = s.sEvalError;
}
}  // namespace

void CPLAN::DiagnosticRaschetPath(CMill* appended) {
  BusyScope busy;
  size_t start = 0;
  // Everything but the last operation must match the computed list by address and order. The size
  // tests come before std::equal, which relies on turns being at least as long as computedTurns.
  const bool onlyAppended = appended && !turns.empty() && turns.back() == appended &&
                            computedTurns.size() + 1 == turns.size() &&
                            computedStates.size() == computedTurns.size() &&
                            std::equal(computedTurns.begin(), computedTurns.end(), turns.begin());
  // With 5 operations and 4 computed, start is 3: the cache shrinks to 3 entries, the state left
  // by index 2 is restored, and indices 3 and 4 are computed. At least 3 operations are needed so
  // that a state remains to restore.
  if (onlyAppended && turns.size() >= 3) {
    // The operation before the new one closes its frames by what follows
    // it, so it is computed again too.
    start = turns.size() - 2;
    computedTurns.resize(start);
    computedStates.resize(start);
    RestoreProgramState(computedStates.back());
  } else {
    ResetProgramState();
    computedTurns.clear();
    computedStates.clear();
  }
  for (size_t i = start; i < turns.size(); ++i) {
    turns[i]->DiagnosticRaschetPath(static_cast<int>(i));
    // The entry is added only after the computation returns, so an exception leaves computedTurns
    // shorter than turns and StoreComputedTurns then declines to save.
    computedTurns.push_back(turns[i]);
    computedStates.push_back(TakeProgramState());
  }
  // Operations computed before the part changed make no plan to keep.
  const std::uint64_t geometry = MillPathStore::GeometryDigest();
  // A full run takes the current digest. A resumed run keeps it only if it equals the earlier one;
  // otherwise the plan mixes two geometries and gets 0.
  computedGeometry = start == 0 || geometry == computedGeometry ? geometry : 0;
  // Drilling operations are finished in a second pass, after every operation has its path.
  for (CMill* m : turns)
    if (m->nTypeMill == kMillDrill && m->NeedsPostRaschet()) m->PostRaschet(true);
}

// All or nothing: the loop stops at the first operation whose stored path is refused, and then the
// frames of all operations are cleared.
bool CPLAN::RestoreStoredTurns() {
  if (turns.empty()) return false;
  BusyScope busy;
  ResetProgramState();
  computedTurns.clear();
  computedStates.clear();
  MillPathStore::BeginRestore(MillPathStore::DocumentDigest());
  bool all = true;
  try {
    for (size_t i = 0; i < turns.size() && all; ++i) all = turns[i]->RestoreStoredPath(static_cast<int>(i));
  } catch (...) {
    // BeginRestore is paired with EndRestore on the exception path too.
    MillPathStore::EndRestore();
    throw;
  }
  MillPathStore::EndRestore();
  if (!all) {
    for (CMill* m : turns) m->ClearFrames();
    ResetProgramState();
    return false;
  }
  // Nothing is taken as computed: the next change computes every operation
  // (a later one may read what an earlier one's computation left).
  for (CMill* m : turns)
    if (m->nTypeMill == kMillDrill && m->NeedsPostRaschet()) m->PostRaschet(true);
  return true;
}

void CPLAN::StoreComputedTurns() {
  // The list must equal the computed one in content and order. After RestoreStoredTurns the
  // computed list is empty, so saving an unchanged plan returns here and leaves the stored paths
  // alone.
  if (turns.empty() || computedTurns != turns) return;
  // Guards against writing this plan's paths into another document that has become active. With no
  // active document the name is empty, which also differs.
  if (!syncDocumentName.empty() && syncDocumentName != ActiveDocumentName()) return;
  if (MillPathStore::GeometryDigest() != computedGeometry) {
    // The part changed since the plan was computed: what it computed then
    // is kept nowhere.
    MillPathStore::RemoveFrom(0);
    return;
  }
  const std::uint64_t digest = MillPathStore::DocumentDigest();
  for (size_t i = 0; i < turns.size(); ++i) MillPathStore::Store(*turns[i], static_cast<int>(i), digest);
  // Drops what a formerly longer plan left behind: 4 operations are stored at 0 to 3, and removal
  // starts at 4.
  MillPathStore::RemoveFrom(static_cast<int>(turns.size()));
}

// computedGeometry may stay as it is, since the next computation starts at 0 and overwrites it.
void CPLAN::ForgetComputedTurns() {
  computedTurns.clear();
  computedStates.clear();
}

void RefreshVisualScene() { GetVisualScene()->BuildWhenShown(); }
void HideVisualScene() { GetVisualScene()->HideAll(); }

bool IsLscSet() {
  CSPID* setup = GetSPID();
  return setup && GetPlanSetupLink().HasLscObject(*setup);
}

bool IsStockSet() {
  CSPID* setup = GetSPID();
  // Without a setup the answer is true and no message appears; only a setup with an empty stock
  // file name fails.
  if (!setup) return true;
  if (!GetPlanSetupLink().GetStockFileName(*setup).empty()) return true;
  ShowHostMessage(u"Задайте заготовку");
  return false;
}

void InsertLscNodeInPlanTree() {
  if (CSPID* setup = GetSPID()) GetPlanSetupLink().InsertLscNode(*setup, GetPlanTree()->treeCtrl);
}

void InsertStockNodeInPlanTree() {
  if (CSPID* setup = GetSPID()) GetPlanSetupLink().InsertStockNode(*setup, GetPlanTree()->treeCtrl);
}

void ToggleSetupDisplay(int what) {
  // Declared first, so host task access is given back only after the toggle and redraw, also when
  // either throws.
  ModalWork work;
  if (CSPID* setup = CurrentSPID()) {
    GetPlanSetupLink().ToggleDisplay(*setup, what);
    if (g_ActiveFrame) g_ActiveFrame->Redraw();
  }
}

std::u16string ActiveDocumentName() {
  if (!g_Api7Application) return {};
  ComPtr<zavek::host::IDocument> document = g_Api7Application->ActiveDocument();
  return document ? document->Name() : std::u16string();
}
