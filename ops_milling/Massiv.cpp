#include "ops_milling/Massiv.h"

#include <algorithm>

#include "ncout/WordFrames.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "ops_milling/MassivPanel.h"
#include "shell/Plan.h"

CMill_MASSIV::CMill_MASSIV() {
  nTypeMill = kMillMassiv;
  sNameMill = Bstr(u"Массив траекторий");
  sNameDefault = Bstr(u"Массив траекторий");
  sCycleType = Bstr(u"Pattern");
  isUseRegion = false;
  indCycleElementar = 0;
  G900EL.AttachFeatureScope(pParameters);
}

CMill_MASSIV::~CMill_MASSIV() {
  // The frames may point at the cycle's scope: they go first.
  pCycleElementar = nullptr;
  ClearFrames();
}

CMill_MASSIV& CMill_MASSIV::operator=(const CMill_MASSIV& other) {
  if (&other == this) return *this;
  CMill::operator=(other);
  G900EL = other.G900EL;
  // The copy reads this operation's variables, not the source's (a panel's
  // working copy goes away with its scope).
  G900EL.pParentScope = pParameters;
  return *this;
}

int CMill_MASSIV::Edit() { return EditMassivOperation(this); }

void CMill_MASSIV::SaveElementarCycles(CDocumentStore&) {}

void CMill_MASSIV::LoadElementarCycles(CDocumentStore&) {}

void CMill_MASSIV::AppendCycleVariables(void*, std::u16string&) {}

namespace {

// The operation's plan position; -1 when it is not in the plan.
int PlanPosition(IMillPlan* plan, const CMill* operation) {
  if (!plan || !operation) return -1;
  const int count = plan->GetTurnCount();
  for (int i = 0; i < count; ++i)
    if (plan->GetTurn(i) == operation) return i;
  return -1;
}

}  // namespace

bool CMill_MASSIV::CreateContourPath() {
  ClearDiagnostic();
  ClearFrames();
  if (isExclude) return false;

  if (pRegion) {
    pRegion->ReleaseSolids();
    pRegion->RaschetRegion();
  }

  // Sources deleted from the plan since the last computation leave the links.
  IMillPlan* plan = GetMillPlan();
  CNodeList kept;
  for (CNode* node = listLinkedMill.Head(); node; node = node->next) {
    CMill* source = node->As<CMill>();
    if (source && source != this && PlanPosition(plan, source) >= 0 && !kept.Contains(source))
      kept.Append(source);
  }
  listLinkedMill.Clear();
  listLinkedMill.AppendList(kept);
  kept.Clear();

  if (listLinkedMill.IsEmpty()) {
    ReportMessage(Bstr(u"Не указаны исходные обработки"), true);
    return false;
  }

  // Only sources computed without failure before this operation count.
  const int own = PlanPosition(plan, this);
  double lift = 0;
  for (CNode* node = listLinkedMill.Head(); node; node = node->next) {
    CMill* source = node->As<CMill>();
    if (source->isExclude || source->HasDiagnostic()) continue;
    const int position = PlanPosition(plan, source);
    if (own >= 0 && position >= own) continue;
    lift = std::max(lift, source->dZlevel);
  }
  dZlevel = lift + 0.0001;
  listArrayWork.Clear();

  FinishFrames();
  AppendEndOperationFrame();
  return true;
}

// ---------------------------------------------------------------- registration

namespace {
CMill* MakeMassiv() { return new CMill_MASSIV(); }
}  // namespace

void RegisterMassivOperation() { RegisterTurnClass(kMillMassiv, &MakeMassiv); }
