#include "ops_milling/ZLayers.h"

#include <cmath>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/Contour.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/WordFrames.h"
#include "ops_milling/ZLayersPanel.h"
#include "operation/Region3D.h"
#include "platform/com/Variant.h"
#include "setup/SPID.h"
#include "shell/DocumentStore.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "strategy/RegionNode.h"

CMill_Z_LAYERS::CMill_Z_LAYERS() {
  sNameMill = Bstr(u"Фрезерование на Z-уровнях");
  sCycleType = Bstr(u"Milling");
  nTypeMill = kMillZLayers;
  indCycleElementar = 1;
  Vrezanie = 1.5;
  Nshp = NshpInput = 1000.0;
  Spod = SpodInput = 100.0;
  isCorrectRadius = true;
  G400EL.AttachFeatureScope(pParameters);
  G401EL.AttachFeatureScope(pParameters);
  G402EL.AttachFeatureScope(pParameters);
  G403EL.AttachFeatureScope(pParameters);
}

CMill_Z_LAYERS::~CMill_Z_LAYERS() {
  // The frames may point at the cycles' scopes: they go first.
  pCycleElementar = nullptr;
  ClearFrames();
}

CMill_Z_LAYERS& CMill_Z_LAYERS::operator=(const CMill_Z_LAYERS& other) {
  if (&other == this) return *this;
  CMill::operator=(other);
  indDepth = other.indDepth;
  Depth = other.Depth;
  pPointDepth = other.pPointDepth;
  G400EL = other.G400EL;
  G401EL = other.G401EL;
  G402EL = other.G402EL;
  G403EL = other.G403EL;
  // The copied cycles keep reading the variables of this operation, not the
  // source's (whose scope goes with it, a panel's working copy above all).
  for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&G400EL), static_cast<CCycle_Auto*>(&G401EL),
                             static_cast<CCycle_Auto*>(&G402EL), static_cast<CCycle_Auto*>(&G403EL)})
    cycle->pParentScope = pParameters;
  ParamPlungeZ = other.ParamPlungeZ;
  return *this;
}

int CMill_Z_LAYERS::Edit() { return EditZLayersOperation(this); }

// ---------------------------------------------------------------- record

bool CMill_Z_LAYERS::Save(int position) {
  if (!CMill::Save(position)) return false;
  CDocumentStore& s = Store;
  s.AppendInt(indDepth, Bstr(u"indDepth"));
  s.AppendDouble(Depth, Bstr(u"Depth"));
  s.AppendDouble(Vrezanie, Bstr(u"Vrezanie"));
  // Without a vertex the value stays empty: the document keeps no empty
  // object reference (the whole record would be refused), and an empty value
  // reads back as no vertex all the same.
  ComPtr<IDispatch> vertex = ComPtr<IDispatch>::QueryFrom(pPointDepth.Get());
  Variant value;
  if (vertex) value = Variant(vertex.Get());
  s.AppendNamedValue(value, Bstr(u"pPointDepth"));
  ParamPlungeZ.Save(s);
  return true;
}

bool CMill_Z_LAYERS::Load(int position) {
  if (!CMill::Load(position)) return false;
  CDocumentStore& s = Store;
  indDepth = s.ReadNamedValue(Bstr(u"indDepth")).ToInt();
  Depth = s.ReadNamedValue(Bstr(u"Depth")).ToDouble();
  Vrezanie = s.ReadNamedValue(Bstr(u"Vrezanie")).ToDouble();
  const Variant& vertex = s.ReadNamedValue(Bstr(u"pPointDepth"));
  if (vertex.Type() == VT_DISPATCH)
    pPointDepth = ComPtr<IUnknown>(vertex.ToDispatch().Get());
  else
    pPointDepth = nullptr;
  ParamPlungeZ.Load(s);
  isCorrectRadius = true;
  return true;
}

void CMill_Z_LAYERS::SaveElementarCycles(CDocumentStore& store) {
  G400EL.Save(store);
  G401EL.Save(store);
  G402EL.Save(store);
  G403EL.Save(store);
}

void CMill_Z_LAYERS::LoadElementarCycles(CDocumentStore& store) {
  G400EL.Load(store);
  G401EL.Load(store);
  G402EL.Load(store);
  G403EL.Load(store);
}

// ---------------------------------------------------------------- variables

void CMill_Z_LAYERS::UpdatePlungeFeed() {
  if (indShema == 0) Fver = ParamPlungeZ.Feed;
}

void CMill_Z_LAYERS::AppendCycleVariablesAt(int n, std::u16string& text) {
  CNode* node = listCycleProfiles.FindNodeByIndex(n);
  if (node) AppendCycleVariables(node->Ptr(), text);
}

void CMill_Z_LAYERS::AppendCycleVariables(void* cycleItem, std::u16string& text) {
  auto* profile = static_cast<CYCLE_PROFILE*>(cycleItem);
  if (!profile || !listCycleProfiles.Contains(profile)) return;
  CContour* outer = profile->outer;
  if (!outer || outer->Count() == 0) return;
  double sx = 0, sy = 0, sz = 0;
  outer->GetStartPoint3D(sx, sy, sz);
  CSPID* setup = GetSPID();
  auto add = [&text](const char* name, double value, bool keepZero) {
    const char* formatted = FormatAddressValue(name, value, keepZero);
    for (const char* c = formatted; *c; ++c) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  };
  add("_Depth=", outer->zLevel, false);
  add("_Rmill=", Rcorrect, false);
  add("_Angle=", ParamPlungeZ.Angle, false);
  add("_Z0=", outer->zLevel + sz, true);
  add("_Zsafe=", setup ? setup->SaftyZone.Z0 : 0.0, false);
  add("_L1=", Vrezanie, false);
}

void CMill_Z_LAYERS::AddCycleProfile(CRegionNode* node) {
  CContour* boundary = node ? node->GetBoundary() : nullptr;
  if (!boundary) return;
  auto* profile = new CYCLE_PROFILE();
  profile->InitWithContour(boundary->Clone());
  profile->outer->zLevel = boundary->zLevel;
  for (CNode* n = node->islands.Head(); n; n = n->next)
    if (CContour* island = n->As<CContour>()) profile->islands.Append(island->Clone());
  listCycleProfiles.Append(profile);
  profilePieces.emplace_back(profile, pCurrentPiece);
}

// ---------------------------------------------------------------- driver

namespace {

// What a computation of the path changes before its first frame of moves,
// kept to start it again.
auto PathStartFields(CMill& m) {
  return std::tie(m.indPerehod, m.sDiagnostic, ModalState.X, ModalState.Y, ModalState.Z, ModalState.nTool,
                  ModalState.nSpindle, ModalState.S, ModalState.F, ModalState.nSubProgram, ModalState.isLastRapid,
                  ModalState.lostAxes);
}

template <class... T>
std::tuple<std::decay_t<T>...> ValuesOf(const std::tuple<T...>& fields);

struct PathStart {
  explicit PathStart(CMill& m) : kept(PathStartFields(m)) {}
  void Restore(CMill& m) const { PathStartFields(m) = kept; }
  decltype(ValuesOf(PathStartFields(std::declval<CMill&>()))) kept;
};

}  // namespace

namespace {
bool g_planeRegionAlways = false;
constexpr char16_t kRegionUndefined[] = u"Область обработки не определена";
}  // namespace

void SetZLevelPlaneRegionAlways(bool always) { g_planeRegionAlways = always; }

namespace {
std::function<void(CNodeList& layers)>& SolidLayersFilter() {
  static std::function<void(CNodeList& layers)> filter;
  return filter;
}
}  // namespace

void SetZLevelSolidLayersFilter(std::function<void(CNodeList& layers)> filter) {
  SolidLayersFilter() = std::move(filter);
}
const std::function<void(CNodeList& layers)>& ZLevelSolidLayersFilter() { return SolidLayersFilter(); }

bool CMill_Z_LAYERS::CreateContourPath() {
  // The first computation takes the pieces the part most likely does not
  // reach into as they are, and makes the levels while the Booleans that
  // prove it run beside; where a proof fails (the part does reach in), the
  // path is computed again from the start without the guess.
  if (!pRegion) return ContourPathAttempt();
  const PathStart start(*this);
  auto again = [&] {
    partOutRefuted_ = false;
    ClearFrames();
    start.Restore(*this);
  };
  if (!g_planeRegionAlways && PlaneLevelsFirst()) {
    // The levels made in the plane, the region's pieces put off: taken when
    // they serve with nothing to report; otherwise the region is computed
    // in full and its levels made as below.
    planeFirst_ = true;
    planeFirstRefused_ = false;
    const Bstr diagnostic = sDiagnostic;
    const bool quiet = isQuiet;
    isQuiet = true;
    pRegion->SetPiecesDeferred(true);
    const bool ok = ContourPathAttempt();
    pRegion->SetPiecesDeferred(false);
    isQuiet = quiet;
    planeFirst_ = false;
    if (ok && !planeFirstRefused_ && (!HasDiagnostic() || sDiagnostic == diagnostic)) return true;
    again();
  }
  partOutRefuted_ = false;
  pRegion->SetPartOutGuess(true);
  bool ok = ContourPathAttempt();
  pRegion->SetPartOutGuess(false);
  if (!partOutRefuted_ && pRegion->PartOutConfirmed()) return ok;
  again();
  return ContourPathAttempt();
}

bool CMill_Z_LAYERS::ContourPathAttempt() {
  // The stock the step leaves is computed on another thread while the
  // levels and passes are made, and waited for before the path is done.
  struct ResultAhead {
    CRegion3D* region;
    explicit ResultAhead(CRegion3D* r) : region(r) {
      if (region) region->SetResultAhead(true);
    }
    ~ResultAhead() {
      if (!region) return;
      region->SetResultAhead(false);
      region->SettleResult();
    }
  } ahead(pRegion);
  planeRegion_ = false;
  planeReason_.clear();
  // The diagnostic an earlier computation left (its warning, or the text
  // kept when it had no region) is no reason of this one's region: the
  // panel recomputes as its values change, before any face is picked.
  if (HasDiagnostic() && (sDiagnostic.Utf16() == kRegionUndefined || sDiagnostic.Utf16().rfind(u"Предупреждение:", 0) == 0))
    ClearDiagnostic();
  // What the region reports is held back while its levels may still be made
  // in the plane; a failure that stands is shown once it is known.
  const bool quiet = isQuiet;
  isQuiet = true;
  const bool started = CMill::CreateContourPath();
  isQuiet = quiet;
  auto failed = [this] {
    if (!isQuiet && HasDiagnostic()) ShowModuleMessage(sDiagnostic.Utf16());
    return false;
  };
  if (!started) return failed();
  if (planeFirst_) {
    // Levels in the plane need the stock and the picked faces only.
    if (!pRegion->PiecesPending() || !pRegion->pSourceSolid || HasDiagnostic()) {
      planeFirstRefused_ = true;
      return false;
    }
    planeRegion_ = true;
  }
  if (pRegion && !planeFirst_ && (pRegion->listPieces.IsEmpty() || g_planeRegionAlways) && !pRegion->IsStockCleared() &&
      nTypeMill != kMillRework && !pRegion->listFaces.IsEmpty()) {
    // The region's solids could not be made (a Boolean failed, or the time
    // ran out): its levels are made in the plane.
    std::u16string reason = HasDiagnostic() ? sDiagnostic.Utf16() : std::u16string(u"объёмная область не построена");
    for (const char16_t* head : {u"Ошибка:\n", u"Предупреждение:\n"}) {
      const std::u16string h(head);
      if (reason.rfind(h, 0) == 0) reason.erase(0, h.size());
    }
    planeReason_ = reason;
    planeRegion_ = true;
    ClearDiagnostic();
  }
  if (pRegion && pRegion->listPieces.IsEmpty() && pRegion->IsStockCleared()) {
    // An earlier step left nothing to cut here (a second roughing pass over
    // the same faces): no moves, and the plan's program is still written.
    ReportWarning(Bstr(u"Материал на выбранных гранях уже снят: траектория не построена"));
    return true;
  }
  if (!pRegion || (pRegion->listPieces.IsEmpty() && !planeRegion_)) {
    // The region's own reason, when it gave one, is what the user needs
    // (and is shown now); without one the operation only keeps this.
    if (HasDiagnostic()) return failed();
    sDiagnostic = Bstr(kRegionUndefined);
    return false;
  }
  if (indShema == 0) {
    Elementar(indCycleElementar);
    if (partOutRefuted_) return false;
  } else if (indShema == 1) {
    for (CNode* node = listCycleProfiles.Head(); node; node = node->next) delete node->As<CYCLE_PROFILE>();
    listCycleProfiles.Clear();
    profilePieces.clear();
    Elementar(-1);
    if (partOutRefuted_) return false;
    MachineCycles();
    pCycleElementar = nullptr;
  }
  FinishFrames();
  AppendEndOperationFrame();
  return true;
}

// ---------------------------------------------------------------- registration

namespace {
CMill* MakeZLayers() { return new CMill_Z_LAYERS(); }
}  // namespace

void RegisterZLayersOperation() { RegisterTurnClass(kMillZLayers, &MakeZLayers); }
