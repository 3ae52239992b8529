#include "ops_milling/Massiv.h"

#include <algorithm>

#include "ncout/CadreClone.h"
#include "ncout/ModalState.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "ops_milling/MassivPanel.h"
#include "ops_milling/SizeGuard.h"
#include "setup/SPID.h"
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
  nCopiesX = other.nCopiesX;
  nCopiesY = other.nCopiesY;
  dStepX = other.dStepX;
  dStepY = other.dStepY;
  // The checked sources are plan operations, the same for the copy (their
  // frames are compared again before any use).
  sourcesChecked_ = other.sourcesChecked_;
  checkedLinks_ = other.checkedLinks_;
  usable_ = other.usable_;
  // The copy reads this operation's variables, not the source's (a panel's
  // working copy goes away with its scope).
  G900EL.pParentScope = pParameters;
  return *this;
}

int CMill_MASSIV::Edit() { return EditMassivOperation(this); }

bool CMill_MASSIV::Save(int position) {
  if (!CMill::Save(position)) return false;
  CDocumentStore& s = Store;
  s.AppendInt(nCopiesX, Bstr(u"nCopiesX"));
  s.AppendInt(nCopiesY, Bstr(u"nCopiesY"));
  s.AppendDouble(dStepX, Bstr(u"dStepX"));
  s.AppendDouble(dStepY, Bstr(u"dStepY"));
  return true;
}

bool CMill_MASSIV::Load(int position) {
  if (!CMill::Load(position)) return false;
  CDocumentStore& s = Store;
  // A record without the grid (an older one) keeps one place.
  Variant v;
  v = s.ReadNamedValue(Bstr(u"nCopiesX"));
  if (v.vt != VT_EMPTY) nCopiesX = v.ToInt();
  v = s.ReadNamedValue(Bstr(u"nCopiesY"));
  if (v.vt != VT_EMPTY) nCopiesY = v.ToInt();
  v = s.ReadNamedValue(Bstr(u"dStepX"));
  if (v.vt != VT_EMPTY) dStepX = v.ToDouble();
  v = s.ReadNamedValue(Bstr(u"dStepY"));
  if (v.vt != VT_EMPTY) dStepY = v.ToDouble();
  return true;
}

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

void CMill_MASSIV::ClearCopies() {
  ClearDiagnostic();
  ClearFrames();
  copyRuns_.clear();
  runFirsts_.clear();
  runsHead_ = nullptr;
  runsCount_ = -1;
}

bool CMill_MASSIV::CreateContourPath() {
  ClearCopies();
  sourcesChecked_ = false;
  checkedLinks_.clear();
  usable_.clear();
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
    checkedLinks_.push_back(source);
    if (source->isExclude || source->HasDiagnostic()) continue;
    const int position = PlanPosition(plan, source);
    if (own >= 0 && position >= own) continue;
    lift = std::max(lift, source->dZlevel);
    usable_.push_back({source, position, source->listCadres.Head(), source->listCadres.Count()});
  }
  dZlevel = lift + 0.0001;
  listArrayWork.Clear();
  sourcesChecked_ = true;
  return MakeCopies();
}

bool CMill_MASSIV::SourcesHold() const {
  if (!sourcesChecked_ || isExclude) return false;
  // The usable sources are found again as the computation finds them (a
  // panel's working copy is not in the plan: it stands after every source).
  IMillPlan* plan = GetMillPlan();
  const int own = PlanPosition(plan, this);
  size_t k = 0;
  for (CNode* node = listLinkedMill.Head(); node; node = node->next, ++k)
    if (k >= checkedLinks_.size() || node->As<CMill>() != checkedLinks_[k]) return false;
  if (k != checkedLinks_.size()) return false;
  // Every link that was usable still is, with the frames it had; none of
  // the others became usable.
  size_t usable = 0;
  for (CMill* source : checkedLinks_) {
    const bool wasUsable = usable < usable_.size() && usable_[usable].mill == source;
    const int position = PlanPosition(plan, source);
    if (position < 0) return false;  // the computation drops the link
    const bool isUsable = !source->isExclude && !source->HasDiagnostic() &&
                          (own < 0 || position < own);
    if (wasUsable != isUsable) return false;
    if (!wasUsable) continue;
    const CheckedSource& s = usable_[usable++];
    if (s.position != position || s.head != source->listCadres.Head() || s.count != source->listCadres.Count())
      return false;
  }
  return true;
}

bool CMill_MASSIV::RepeatAtPlaces() {
  if (!SourcesHold()) return CreateContourPath();
  ClearCopies();
  return MakeCopies();
}

bool CMill_MASSIV::MakeCopies() {
  CNodeList usable;
  for (const CheckedSource& s : usable_) usable.Append(s.mill);

  // The copies' memory before any is made: a grid the machine cannot hold
  // is refused whole.
  double frames = 0;
  for (CNode* s = usable.Head(); s; s = s->next) frames += s->As<CMill>()->listCadres.Count();
  const double places = static_cast<double>(std::max(1, static_cast<int>(nCopiesX))) *
                        static_cast<double>(std::max(1, static_cast<int>(nCopiesY)));
  const double copied = isSubProg ? frames + 3 * places : frames * (places - 1);
  const std::u16string refusal = OversizeRefusal(
      u"Массив траекторий слишком велик", copied * kBytesPerCopiedFrame + places * sizeof(std::pair<double, double>));
  if (!refusal.empty()) {
    usable.Clear();
    ReportMessage(Bstr(refusal), true);
    return false;
  }

  AppendCopies(usable);
  usable.Clear();
  FinishFrames();
  AppendEndOperationFrame();
  CheckCopyRuns();
  return true;
}

void CMill_MASSIV::CheckCopyRuns() {
  size_t run = 0;
  int index = 0;
  for (CNode* node = listCadres.Head(); node && run < copyRuns_.size(); node = node->next, ++index) {
    if (index != copyRuns_[run].first) continue;
    if (node->As<CCadreISO>() != runFirsts_[run]) break;
    ++run;
  }
  runFirsts_.clear();
  if (run != copyRuns_.size()) {
    copyRuns_.clear();
    return;
  }
  runsHead_ = listCadres.Head();
  runsCount_ = listCadres.Count();
}

bool CMill_MASSIV::CopyRunsHold() const {
  return !copyRuns_.empty() && runsHead_ == listCadres.Head() && runsCount_ == listCadres.Count();
}

bool CMill_MASSIV::SceneFrameRepeats(int frame, int& earlier, double& dx, double& dy, double& dz) {
  if (!CopyRunsHold()) return false;
  auto after = std::upper_bound(copyRuns_.begin(), copyRuns_.end(), frame,
                                [](int f, const CopyRun& r) { return f < r.first; });
  if (after == copyRuns_.begin()) return false;
  const CopyRun& run = *(after - 1);
  if (frame >= run.first + run.count || run.earlier < 0) return false;
  earlier = run.earlier + (frame - run.first);
  dx = run.dx;
  dy = run.dy;
  dz = 0;
  return true;
}

std::vector<std::pair<double, double>> CMill_MASSIV::CopyPlaces() const {
  std::vector<std::pair<double, double>> places;
  const int nx = std::max(1, static_cast<int>(nCopiesX)), ny = std::max(1, static_cast<int>(nCopiesY));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      if (i != 0 || j != 0) places.emplace_back(i * dStepX, j * dStepY);
  return places;
}

void CMill_MASSIV::AppendCopies(const CNodeList& sources) {
  const std::vector<std::pair<double, double>> places = CopyPlaces();
  if (places.empty() || sources.IsEmpty()) return;
  // The shifts travel at the safety plane.
  CSPID* setup = GetSPID();
  const double z0 = setup ? setup->SaftyZone.Z0 : 0;
  // Every copy is a frame of this operation: the sources keep theirs. A copy
  // runs with its source's coolant: switched on before the moves of a source
  // with coolant, off before those of one without, and off after the copies.
  bool coolant = false;
  auto setCoolant = [&](bool on) {
    if (on == coolant) return;
    if (on) listCadres.Append(new CCadre_M8());
    else listCadres.Append(new CCadre_M9());
    coolant = on;
  };
  auto appendMoves = [&](double dx, double dy) {
    for (CNode* s = sources.Head(); s; s = s->next) {
      CMill* source = s->As<CMill>();
      setCoolant(source->isCooler);
      for (CNode* f = source->listCadres.Head(); f; f = f->next)
        if (CCadreISO* copy = CloneMotionFrame(*f->As<CCadreISO>(), dx, dy, 0)) listCadres.Append(copy);
    }
  };
  if (!isSubProg) {
    // The runs of the second place, one per source, that later places repeat.
    std::vector<CopyRun> second;
    for (size_t p = 0; p < places.size(); ++p) {
      const double dx = places[p].first, dy = places[p].second;
      size_t k = 0;
      for (CNode* s = sources.Head(); s; s = s->next, ++k) {
        CMill* source = s->As<CMill>();
        setCoolant(source->isCooler);
        CopyRun run;
        run.first = listCadres.Count();
        CNode* before = listCadres.Tail();
        for (CNode* f = source->listCadres.Head(); f; f = f->next)
          if (CCadreISO* copy = CloneMotionFrame(*f->As<CCadreISO>(), dx, dy, 0)) listCadres.Append(copy);
        run.count = listCadres.Count() - run.first;
        if (p == 0) {
          second.push_back(run);
        } else if (k < second.size() && second[k].count == run.count) {
          run.earlier = second[k].first;
          run.dx = dx - places[0].first;
          run.dy = dy - places[0].second;
        }
        if (run.count == 0) continue;
        copyRuns_.push_back(run);
        CNode* first = before ? before->next : listCadres.Head();
        runFirsts_.push_back(first->As<CCadreISO>());
      }
    }
    setCoolant(false);
    return;
  }
  // Subprogram numbers follow those of the earlier operations.
  int earlier = 0;
  if (IMillPlan* plan = GetMillPlan())
    for (int i = 0; i < plan->GetTurnCount() && plan->GetTurn(i) != this; ++i)
      if (CMill* other = plan->GetTurn(i)) earlier += other->listSubPrograms.Count();
  ModalState.nSubProgram = 1 + earlier;
  auto* sub = new CSubProgram(listCadres);
  sub->name = sNameMill;
  listSubPrograms.Append(sub);
  appendMoves(0, 0);
  setCoolant(false);  // each call switches the coolant itself
  sub->BuildFrames(listCadres);
  double lastX = 0, lastY = 0;
  for (const auto& place : places) {
    AppendBuilt(listCadres,
                new CCadre_G54(lastX, lastY, z0, place.first, place.second, z0, place.first, place.second, 0));
    AppendBuilt(listCadres, new CCadre_CallSubProgram(place.first, place.second, 0, 0, sub, 0));
    lastX = place.first;
    lastY = place.second;
  }
  AppendBuilt(listCadres, new CCadre_G54(lastX, lastY, z0, 0, 0, z0, 0, 0, 0));
}

// ---------------------------------------------------------------- registration

namespace {
CMill* MakeMassiv() { return new CMill_MASSIV(); }
}  // namespace

void RegisterMassivOperation() { RegisterTurnClass(kMillMassiv, &MakeMassiv); }
