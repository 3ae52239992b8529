/*
 * Implements the thread operation: its three built-in cycles, its stored record, the variables it
 * offers to cycles, and the choice of faces that can carry a thread. The cycles are members of the
 * operation, reached by index through ElementarCycle and tied to its pParameters. Faces live in
 * pRegion; IsSupportFace decides which fit the internal or external kind, and
 * CollectThreadPositions turns them into one position per axis. RegisterThreadOperation makes the
 * type available for creation by its number.
 */
#include "ops_holes/Thread.h"

#include <algorithm>
#include <cmath>

#include "core/CylinderHole.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "ncout/NcFormat.h"
#include "operation/Region3D.h"
#include "ops_holes/HoleRecognition.h"
#include "ops_holes/ThreadPanel.h"
#include "platform/os/NumberText.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/Plan.h"

using namespace zavek::host;

// ---------------------------------------------------------------- built-in cycles

namespace {

struct ThreadRow {
  const char16_t* name;
  const char16_t* caption;
  char kind;  // 'd' number, 'i' integer (a choice when it has choices)
  double value;
  // An initializer_list does not own its strings' array, so rows are read during the BuildCycle
  // call and not kept.
  std::initializer_list<const char16_t*> choices;
};

// Fills a cycle from a table, adding parameters in row order. The footnote explains the asterisk
// that a caption may end with.
void BuildCycle(CCycle_Auto& cycle, const char16_t* code, const char16_t* title, const char16_t* description,
                std::initializer_list<ThreadRow> rows) {
  cycle.SetCode(code);
  cycle.SetTitle(title);
  cycle.SetType(u"Elementar");
  cycle.sFootnote = u" * - обязательный параметр";
  cycle.SetDescription(description);
  for (const ThreadRow& row : rows) {
    // The default is held as a double for both kinds and cut to int here. AddParamChoice names no
    // parameter, so the choices directly follow the AddParamInt they belong to.
    if (row.kind == 'i') {
      cycle.AddParamInt(row.name, static_cast<int>(row.value), row.caption);
      for (const char16_t* choice : row.choices) cycle.AddParamChoice(choice);
    } else {
      cycle.AddParamDouble(row.name, row.value, row.caption);
    }
  }
}

// At namespace scope the backing array lives as long as the list itself, so both tapping cycles
// can share it.
const std::initializer_list<const char16_t*> kHeightBy = {u"на всю глубину с учетом перебега",
                                                          u"ручное задание без учета перебега"};
const char16_t kReturnFactor[] = u" коэффициент увеличения скорости обратного хода";

}  // namespace

CCycle_G300EL::CCycle_G300EL() {
  BuildCycle(*this, u"G300EL", u"Однопроходное нарезания резьбы метчиком",
             u"Цикл формирует траекторию метчика в элементарных перемещениях",
             {{u"sp", u" способ задания высоты (длины) резьбы", 'i', 0, kHeightBy},
              {u"H", u" высота резьбы (при ручном задании)", 'd', 10, {}},
              {u"P2", u" время выдержки внизу (от 0 до 1 сек)", 'd', 0, {}},
              {u"K", kReturnFactor, 'd', 1, {}}});
}

// The depth of one pass is the one caption here with the asterisk of a required parameter.
CCycle_G301EL::CCycle_G301EL() {
  BuildCycle(*this, u"G301EL", u"Цикл многопроходного нарезания резьбы метчиком",
             u"Цикл формирует траекторию многопроходного цикла нарезания резьбы метчиком в элементарных "
             u"перемещениях.",
             {{u"sp", u" способ задания высоты (длины) резьбы", 'i', 0, kHeightBy},
              {u"H", u" высота резьбы (при ручном задании)", 'd', 20, {}},
              {u"t", u" глубина одного прохода*", 'd', 10, {}},
              {u"type", u" тип сверления", 'i', 1, {u"с ломкой стружки", u"с удалением стружки"}},
              {u"p", u" длина обратного хода при ломке стружки", 'd', 5, {}},
              {u"K", kReturnFactor, 'd', 1, {}},
              {u"P1", u" пауза после вывода инструмента между проходами, сек", 'd', 0, {}}});
}

// Has no height rows, unlike the tapping cycles; direction and approximation are choices instead.
CCycle_G302EL::CCycle_G302EL() {
  BuildCycle(*this, u"G302EL", u"Фрезерование резьбы по спирали",
             u"Цикл фрезерования резьбы по спирали.\nСпираль заменяется трехмерными дугами или отрезками.",
             {{u"axis_dir", u" Направление нарезания резьбы по оси Z", 'i', 1, {u"сверху вниз", u"снизу вверх"}},
              {u"aproxim", u" Аппроксимация спирали", 'i', 1, {u"дугами", u"отрезками"}},
              {u"Nsegm", u" Число отрезков на виток (при аппроксимации отрезками)", 'i', 30, {}},
              {u"Fxy", u" Подача горизонтального врезания в виток", 'd', 50, {}},
              {u"Ftan", u" Подача при движении по касательной к спирали", 'd', 100, {}},
              {u"", u" Подача опускания фрезы при обработке снизу вверх", 'i', 1, {u" ускоренная", u" рабочая"}}});
}

// ---------------------------------------------------------------- the operation

CMill_THREAD::CMill_THREAD() {
  nTypeMill = kMillThread;
  sNameMill = Bstr(u"Нарезание резьбы");
  sNameDefault = Bstr(u"Нарезание резьбы");
  sCycleType = Bstr(u"Threading_Tap_Die");
  isUseRegion = false;
  indNapr = false;
  indCycleElementar = 0;
  Vrezanie = 2.5;
  Nshp = NshpInput = 100.0;
  // The feed follows from the lead: starts times pitch times spindle speed. Two starts with pitch
  // 1.5 at 100 turns give 300. Nzahod and Step must therefore be initialised before this body
  // runs.
  Spod = SpodInput = Nzahod * Step * Nshp;
  for (int i = 0; i < 3; ++i) ElementarCycle(i)->AttachFeatureScope(pParameters);
}

CMill_THREAD::~CMill_THREAD() {
  // The cycles are members and are gone before the base destructor runs, so no pointer to one may
  // survive until then.
  pCycleElementar = nullptr;
  ClearFrames();
}

// Returns a pointer to a member, so it is valid only as long as the operation and must not be
// deleted. The loops over 0 to 2 use the result unchecked; a change in the number of cycles has to
// be made there too.
CCycle_Auto* CMill_THREAD::ElementarCycle(int index) {
  switch (index) {
    case 0: return &G300EL;
    case 1: return &G301EL;
    case 2: return &G302EL;
    default: return nullptr;
  }
}

CMill_THREAD& CMill_THREAD::operator=(const CMill_THREAD& other) {
  if (&other == this) return *this;
  CMill::operator=(other);
  isVnutr = other.isVnutr;
  Diametr = other.Diametr;
  Step = other.Step;
  Nzahod = other.Nzahod;
  // dNzahod mirrors the integer Nzahod as a double and is derived, not copied.
  dNzahod = Nzahod;
  Perebeg = other.Perebeg;
  G300EL = other.G300EL;
  G301EL = other.G301EL;
  G302EL = other.G302EL;
  // The copies read this operation's variables, not the source's.
  for (int i = 0; i < 3; ++i) ElementarCycle(i)->pParentScope = pParameters;
  Vrezanie = other.Vrezanie;
  return *this;
}

int CMill_THREAD::Edit() { return EditThreadOperation(this); }

// ---------------------------------------------------------------- record

bool CMill_THREAD::Save(int position) {
  // The base part is written first, and a failure there stops the record. The names below are the
  // keys Load looks up, so both must change together.
  if (!CMill::Save(position)) return false;
  CDocumentStore& s = Store;
  s.AppendBool(isVnutr, Bstr(u"isVnutr"));
  s.AppendDouble(Diametr, Bstr(u"Diametr"));
  s.AppendDouble(Step, Bstr(u"Step"));
  s.AppendInt(Nzahod, Bstr(u"Nzahod"));
  s.AppendDouble(Vrezanie, Bstr(u"Vrezanie"));
  s.AppendDouble(Perebeg, Bstr(u"Perebeg"));
  return true;
}

bool CMill_THREAD::Load(int position) {
  if (!CMill::Load(position)) return false;
  CDocumentStore& s = Store;
  // Values are found by name, not by position. isVnutr, Step and Nzahod keep their present value
  // when the record lacks them.
  auto value = [&s](const char16_t* name) -> Variant { return s.ReadNamedValue(Bstr(name)); };
  Variant inner = value(u"isVnutr");
  if (!inner.IsEmpty()) isVnutr = inner.ToBool();
  Diametr = value(u"Diametr").ToDouble();
  Variant step = value(u"Step");
  if (!step.IsEmpty()) Step = step.ToDouble();
  Variant starts = value(u"Nzahod");
  // A stored 0 becomes 1 and a stored 25 becomes 10, so the number of starts stays usable as a
  // factor.
  if (!starts.IsEmpty()) Nzahod = std::clamp(starts.ToInt(), 1, 10);
  dNzahod = Nzahod;
  Vrezanie = value(u"Vrezanie").ToDouble();
  Perebeg = value(u"Perebeg").ToDouble();
  // Faces that can no longer carry a thread of the stored kind leave.
  if (pRegion) {
    // Faces are gathered first and removed afterwards, because removing one during the walk would
    // pull the node from under the loop. isVnutr must already be loaded, since IsSupportFace
    // compares against it.
    std::vector<IUnknown*> dropped;
    for (CNode* n = pRegion->listFaces.Head(); n; n = n->next)
      if (!IsSupportFace(n->ComObject())) dropped.push_back(n->ComObject());
    for (IUnknown* face : dropped) pRegion->listFaces.RemoveComObject(ComPtr<IUnknown>(face));
  }
  return true;
}

// Writes the cycles in index order, and LoadElementarCycles reads them in the same order; keep the
// two in step.
void CMill_THREAD::SaveElementarCycles(CDocumentStore& store) {
  for (int i = 0; i < 3; ++i) ElementarCycle(i)->Save(store);
}

void CMill_THREAD::LoadElementarCycles(CDocumentStore& store) {
  for (int i = 0; i < 3; ++i) ElementarCycle(i)->Load(store);
}

// ---------------------------------------------------------------- variables

void CMill_THREAD::AppendCycleVariables(void*, std::u16string& text) {
  auto add = [&text](const char* name, double value) {
    const char* formatted = FormatAddressValue(name, value, false);
    // The formatted text is widened byte by byte. Going through unsigned char keeps a byte above
    // 127 from being sign-extended into a wrong code unit.
    for (const char* c = formatted; *c; ++c) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  };
  add("_STEP=", Step);
  add("_NTHREADS=", Nzahod);
  add("_LEFT=", indNapr ? 1.0 : 0.0);
  add("_Rmill=", Rcorrect);
  CSPID* setup = GetSPID();
  // Without a setup the safe height is reported as 0.
  add("_Zsafe=", setup ? setup->SaftyZone.Z0 : 0.0);
  add("_L1=", Vrezanie);
}

double* CMill_THREAD::GetVariable(const std::string& name) {
  // Base names win over the ones below. The result points at live data, so writing through it
  // changes the operation.
  if (double* value = CMill::GetVariable(name)) return value;
  if (name == "_STEP") return &Step;
  if (name == "_NTHR") {
    // A double pointer cannot refer to the integer, so the mirror is refreshed at each lookup and
    // returned. Writing to it leaves Nzahod unchanged.
    dNzahod = Nzahod;
    return &dNzahod;
  }
  return nullptr;
}

// ---------------------------------------------------------------- faces

namespace {

// The NC Z component of the face's axis.
double AxisZ(const RoundFaceData& f) {
  // Maps the origin and the point one axis vector further on, so the difference holds only the
  // direction.
  double ox = f.origin[0], oy = f.origin[1], oz = f.origin[2];
  double ax = ox + f.axis[0], ay = oy + f.axis[1], az = oz + f.axis[2];
  g_LSC.WorldToLSC(ox, oy, oz);
  g_LSC.WorldToLSC(ax, ay, az);
  return az - oz;
}

}  // namespace

bool CMill_THREAD::IsSupportFace(const RoundFaceData& face) const {
  if (face.kind == RoundSurfaceKind::None) return false;
  if (std::fabs(std::fabs(AxisZ(face)) - 1.0) >= g_Tolerance) return false;
  // An internal thread needs a concave face, an external one a convex face. Cones pass as well as
  // cylinders.
  return face.concave == isVnutr;
}

bool CMill_THREAD::IsSupportFace(IUnknown* object) const {
  RoundFaceData face;
  // The order matters: a null object is never read, and face is examined only after a successful
  // read.
  return object && ReadRoundFaceOf(object, face) && IsSupportFace(face);
}

// Appends new records that the owner of the list has to delete. Axis direction and side are not
// tested here, so pRegion should hold only faces that passed IsSupportFace.
void CMill_THREAD::CollectThreadPositions(CNodeList& list) const {
  if (!pRegion) return;
  for (CNode* n = pRegion->listFaces.Head(); n; n = n->next) {
    RoundFaceData face;
    if (!ReadRoundFaceOf(n->ComObject(), face) || face.kind == RoundSurfaceKind::None) continue;
    double x = 0, y = 0, top = 0, bottom = 0;
    HoleFaceExtent(face, x, y, top, bottom);
    CCylinderHole* same = nullptr;
    for (CNode* m = list.Head(); m && !same; m = m->next) {
      CCylinderHole* h = m->As<CCylinderHole>();
      // Records already in the list on entry take part in the match, so calling with a filled list
      // extends them.
      if (std::fabs(h->x - x) < g_Tolerance && std::fabs(h->y - y) < g_Tolerance) same = h;
    }
    if (same) {
      // The old bottom is worked out before z changes, since depth is measured from z. A record at
      // 0 with depth 10 and a face from -10 to -25 give low -25 and depth 25. The diameter stays
      // that of the first face.
      const double low = std::min(same->z - same->depth, bottom);
      same->z = std::max(same->z, top);
      same->depth = same->z - low;
      continue;
    }
    auto* position = new CCylinderHole;
    position->x = x;
    position->y = y;
    position->z = top;
    position->diameter = 2 * face.radius;
    position->depth = top - bottom;
    list.Append(position);
  }
}

double CMill_THREAD::ThreadToolDiameter() {
  ParamTool* tool = MillTool(nToolPosition);
  // No tool, or one without a name, gives 0 without a warning.
  if (!tool || tool->sPsevName.empty()) return 0;
  // The count is capped so the index stays within kMaxToolVariables. The first variable with a
  // matching name wins, in the tool's own order.
  for (int i = 0; i < std::min<int>(tool->Npv, kMaxToolVariables); ++i) {
    const std::u16string name = tool->Variables[i].sName.Utf16();
    if (name == u"D" || name == u"d" || name == u"__D") return tool->Variables[i].Value;
  }
  // Reported, but the thread is still computed (with a helix of the thread's
  // own diameter).
  ReportWarning(Bstr(u"Инструмент не содержит параметра D или d для диаметра"));
  return 0;
}

// ---------------------------------------------------------------- registration

namespace {
// Creates the object with new, so whoever calls the factory owns it.
CMill* MakeThread() { return new CMill_THREAD(); }
}  // namespace

// Uses the same number that the constructor stores in nTypeMill; the two have to agree.
void RegisterThreadOperation() { RegisterTurnClass(kMillThread, &MakeThread); }
