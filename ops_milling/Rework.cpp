#include "ops_milling/Rework.h"

#include <algorithm>

#include "ncout/WordFrames.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "ops_milling/ReworkPanel.h"
#include "platform/com/Variant.h"
#include "shell/DocumentStore.h"
#include "shell/Plan.h"

CMill_REWORK::CMill_REWORK() {
  nTypeMill = kMillRework;
  sNameMill = Bstr(u"Фрезерная доработка");
  sNameDefault = Bstr(u"Фрезерная доработка");
  sCycleType = Bstr(u"Milling");
  isUseRegion = false;
  indCycleElementar = 1;
  Vrezanie = 1.5;
  Nshp = NshpInput = 1000.0;
  Spod = SpodInput = 50.0;
  for (int i = 0; i < G401EL.nRows; ++i) {
    CycleParamSlot& row = G401EL.rows[i];
    if (row.sName != u"_DIRR") continue;
    row.nValue = 1;  // "обратное"
    row.dValue = 1;
    row.sText = u"1";
  }
}

CMill_REWORK::~CMill_REWORK() {
  // The region never owns the parents' pieces past a computation; make sure
  // it holds none when it goes.
  if (pRegion) {
    pRegion->listPieces.Clear();
    pRegion->listWorkSurfaces.Clear();
  }
}

CMill_REWORK& CMill_REWORK::operator=(const CMill_REWORK& other) {
  if (&other == this) return *this;
  CMill_Z_LAYERS::operator=(other);
  dirPodacha = other.dirPodacha;
  return *this;
}

int CMill_REWORK::Edit() { return EditReworkOperation(this); }

// ---------------------------------------------------------------- record

bool CMill_REWORK::Save(int position) {
  if (!CMill_Z_LAYERS::Save(position)) return false;
  CDocumentStore& s = Store;
  s.AppendInt(dirPodacha, Bstr(u"dirPodacha"));
  s.AppendDouble(Vrezanie, Bstr(u"Vrezanie"));
  ParamPlungeZ.Save(s);
  return true;
}

bool CMill_REWORK::Load(int position) {
  if (!CMill_Z_LAYERS::Load(position)) return false;
  CDocumentStore& s = Store;
  dirPodacha = s.ReadNamedValue(Bstr(u"dirPodacha")).ToInt();
  Vrezanie = s.ReadNamedValue(Bstr(u"Vrezanie")).ToDouble();
  ParamPlungeZ.Load(s);
  return true;
}

// ---------------------------------------------------------------- pieces

bool IsUsedByPlanOperation(CMill* operation, const void* piece) {
  if (!operation || !piece) return false;
  IMillPlan* plan = GetMillPlan();
  if (!plan) return false;
  const int count = std::min(plan->GetTurnCount(), static_cast<int>(operation->nIndexInPlan));
  for (int i = 0; i < count; ++i) {
    CMill* other = plan->GetTurn(i);
    if (!other || other == operation || other->isExclude || other->HasDiagnostic()) continue;
    if (other->listZlevelWork.Contains(piece)) return true;
  }
  return false;
}

bool IsUsableParent(const CMill* operation, const CMill* parent) {
  return operation && parent && parent != operation && !parent->isExclude && !parent->HasDiagnostic() &&
         parent->nIndexInPlan < operation->nIndexInPlan && parent->pRegion;
}

bool HasFreeResidualPiece(CMill* operation, CMill* parent) {
  if (!IsUsableParent(operation, parent)) return false;
  for (CNode* n = parent->pRegion->listLayerPairs.Head(); n; n = n->next) {
    const PairRecord* pair = n->As<PairRecord>();
    if (pair && pair->first && pair->second && !IsUsedByPlanOperation(operation, pair->first)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- toolpath

namespace {

// The pieces the region borrows from the parents for one computation: they
// leave its lists on every way out, since the parents' regions own them.
class BorrowedPieces {
 public:
  explicit BorrowedPieces(CRegion3D* region) : region_(region) {}
  ~BorrowedPieces() {
    region_->listPieces.Clear();
    region_->listWorkSurfaces.Clear();
  }
  BorrowedPieces(const BorrowedPieces&) = delete;
  BorrowedPieces& operator=(const BorrowedPieces&) = delete;

 private:
  CRegion3D* region_;
};

}  // namespace

bool CMill_REWORK::CreateContourPath() {
  if (!CMill::CreateContourPath()) return false;
  if (listLinkedMill.IsEmpty()) {
    ReportMessage(Bstr(u"Не указаны зоны обработки, содержащие остаточный материал"), true);
    return false;
  }

  // The region of a rework holds nothing of its own after the base part; it
  // borrows the free residual pieces of the usable parents.
  pRegion->listPieces.Clear();
  pRegion->listWorkSurfaces.Clear();
  BorrowedPieces borrowed(pRegion);
  double lift = 0;
  for (CNode* node = listLinkedMill.Head(); node; node = node->next) {
    CMill* parent = node->As<CMill>();
    if (!IsUsableParent(this, parent)) continue;
    for (CNode* n = parent->pRegion->listLayerPairs.Head(); n; n = n->next) {
      const PairRecord* pair = n->As<PairRecord>();
      if (!pair || !pair->first || !pair->second) continue;
      if (IsUsedByPlanOperation(this, pair->first)) continue;
      if (pRegion->listPieces.Contains(pair->first)) continue;  // a parent linked twice
      pRegion->listPieces.Append(pair->first);
      pRegion->listWorkSurfaces.Append(pair->second);
    }
    lift = std::max(lift, parent->dZlevel);
  }
  // Sections of a rework lie just above its parents' own, so that nested
  // reworks never section at the same heights.
  dZlevel = lift + 0.0001;

  // The computation records the pieces it made a path for (a piece too
  // narrow for the tool stays free for a later rework).
  listZlevelWork.Clear();
  if (!pRegion->listPieces.IsEmpty()) Elementar(indCycleElementar);

  FinishFrames();
  AppendEndOperationFrame();
  return true;
}

// ---------------------------------------------------------------- registration

namespace {
CMill* MakeRework() { return new CMill_REWORK(); }
}  // namespace

void RegisterReworkOperation() { RegisterTurnClass(kMillRework, &MakeRework); }
