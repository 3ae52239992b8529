/*
 * Holds the lifetime, copying and document record of the contour milling operation, together with
 * the parameter rows of its repeat cycle. Save appends named values to the store once the base
 * record has succeeded, and Load looks up the same names, so the two must change together. The
 * cycle rows are laid out in a constructor, read later by position through the G500Row enum, and
 * stored through a separate pair of methods. The picked objects and the start vertex are counted
 * references to host objects, so assignment, loading and destruction release the old ones before
 * going on.
 */
#include "ops_milling/Contour.h"

#include <cmath>

#include "platform/com/Variant.h"
#include "platform/os/NumberText.h"
#include "shell/DocumentStore.h"
#include "shell/Plan.h"

using namespace zavek::host;

// ---------------------------------------------------------------- the repeat cycle

CCycle_G500EL::CCycle_G500EL() {
  SetCode(u"G500EL");
  SetTitle(u"Цикл повтора контура");
  SetType(u"Elementar");
  sFootnote = u" * - обязательный параметр";
  SetDescription(u"Цикл предназначен для создания копий траектории по координатным осям");
  // The order of the parameter calls is the row numbering that G500Row relies on: Nz is row 0, dz
  // is row 1, and the last one, dzZ, is row 21. A row inserted, dropped or moved here needs the
  // same change in the enum, or the accessors read a neighbouring row.
  AddParamInt(u"Nz", 1, u" Число повторений по оси Z*");
  AddParamDouble(u"dz", -5.0, u" Шаг по оси Z");
  AddParamInt(u"Nx", 1, u" Число повторений по оси X*");
  AddParamDouble(u"dx", 5.0, u" Шаг по оси X");
  AddParamInt(u"Ny", 1, u" Число повторений по оси Y*");
  AddParamDouble(u"dy", 5.0, u" Шаг по оси Y");
  AddParamInt(u"order", 0, u" Порядок повторения контура");
  // Choices describe the row added just before them and take no position of their own in G500Row,
  // so zigzag is still row 7 after these six.
  for (const char16_t* c : {u" Z - X - Y", u" Z - Y - X", u" X - Y - Z", u" X - Z - Y", u" Y - X - Z", u" Y - Z - X"})
    AddParamChoice(c);
  AddParamInt(u"zigzag", 0, u" Способ повторения контура");
  AddParamChoice(u" в одном направлении");
  AddParamChoice(u" с чередованием направления");
  AddParamInt(u"pass", 1, u" Способ перехода между повторениями");
  AddParamChoice(u" напрямую");
  AddParamChoice(u" через плоскость безопасности");
  AddParamInt(u"Fpass", 0, u" Подача на переходах между повторениями");
  AddParamChoice(u" ускоренная");
  AddParamChoice(u" рабочая");
  AddParamInt(u"dir", 0, u" Направление суммарной траектории");
  AddParamChoice(u" прямое");
  AddParamChoice(u" обратное");
  AddParamDouble(u"OffsetX", 0.0, u" Смещение траектории по оси X");
  AddParamDouble(u"OffsetY", 0.0, u" Смещение траектории по оси Y");
  AddParamDouble(u"OffsetZ", 0.0, u" Смещение траектории по оси Z");
  AddParamDouble(u"Lz", 5.0, u" Подвод по оси Z");
  AddParamDouble(u"plung", 0.0, u" плунжерная обработка с шагом (в долях радиуса фрезы)");
  AddParamDouble(u"dxZ", 0.0, u" Приращение X при каждом повторении по оси Z");
  AddParamDouble(u"dyZ", 0.0, u" Приращение Y при каждом повторении по оси Z");
  AddParamDouble(u"dRz", 0.0, u" Приращение R коррекции при каждом повторении по оси Z");
  AddParamDouble(u"z", 0.0, u" Значение z для формулы R коррекции от z");
  // Declared with a number, but the row's text may hold an expression in z; RzIsFormula tells the
  // two cases apart.
  AddParamDouble(u"Rz", 0.0, u" Фомула зависимости R коррекции от z");
  AddParamDouble(u"dzZ", 0.0, u" Приращение Z при каждом повторении по оси Z");
}

// ---------------------------------------------------------------- construction and copy

CMill_CONTOUR::CMill_CONTOUR() {
  sNameMill = Bstr(u"Фрезерование по контуру");
  sNameDefault = Bstr(u"Фрезерование по контуру");
  sCycleType = Bstr(u"Contouring");
  nTypeMill = kMillContour;
  isUseRegion = false;
  Nshp = NshpInput = 1000.0;
  Spod = SpodInput = 100.0;
  isCorrectRadius = true;
  cycleG500.AttachFeatureScope(pParameters);
}

CMill_CONTOUR::~CMill_CONTOUR() {
  // The frames may point at the cycle's scope: they go first.
  pCycleElementar = nullptr;
  // A destructor body runs before the members are destroyed, so cycleG500 is still alive here.
  // Left to the base class destructor, the frames would be released only after the cycle had gone.
  ClearFrames();
  Edges.ReleaseComObjects();
  pVertex = nullptr;
}

CMill_CONTOUR& CMill_CONTOUR::operator=(const CMill_CONTOUR& other) {
  // Self-assignment has to stop here: Edges is emptied below before the source list is copied, so
  // an operation assigned to itself would lose its picked objects.
  if (&other == this) return *this;
  CMill::operator=(other);
  Pripusk = other.Pripusk;
  cycleG500 = other.cycleG500;
  // The copy reads this operation's variables (a panel's working copy goes
  // away with its scope).
  cycleG500.pParentScope = pParameters;
  plungeZ = other.plungeZ;
  VrezanieType = other.VrezanieType;
  VrezanieLength = other.VrezanieLength;
  VrezanieSegAngInd = other.VrezanieSegAngInd;
  VrezanieSegAngle = other.VrezanieSegAngle;
  VrezanieBeta = other.VrezanieBeta;
  PerebegType = other.PerebegType;
  PerebegLength = other.PerebegLength;
  PerebegSegAngInd = other.PerebegSegAngInd;
  PerebegSegAngle = other.PerebegSegAngle;
  PerebegBeta = other.PerebegBeta;
  isG42 = other.isG42;
  pVertex = other.pVertex;
  Edges.ReleaseComObjects();
  other.Edges.CopyComObjectsTo(Edges);
  return *this;
}

// ---------------------------------------------------------------- record

bool CMill_CONTOUR::Save(int position) {
  // The base record goes first. If it fails, none of the contour's values are appended.
  if (!CMill::Save(position)) return false;
  CDocumentStore& s = Store;
  s.AppendDouble(Pripusk, Bstr(u"Pripusk"));
  s.AppendInt(VrezanieType, Bstr(u"VrezanieType"));
  s.AppendDouble(VrezanieLength, Bstr(u"VrezanieLength"));
  s.AppendInt(VrezanieSegAngInd, Bstr(u"VrezanieSegAngInd"));
  s.AppendDouble(VrezanieSegAngle, Bstr(u"VrezanieSegAngle"));
  s.AppendInt(PerebegType, Bstr(u"PerebegType"));
  s.AppendDouble(PerebegLength, Bstr(u"PerebegLength"));
  s.AppendInt(PerebegSegAngInd, Bstr(u"PerebegSegAngInd"));
  s.AppendDouble(PerebegSegAngle, Bstr(u"PerebegSegAngle"));
  plungeZ.Save(s);
  s.AppendBool(isG42, Bstr(u"isG42"));
  // Without a vertex the value stays empty: the document keeps no empty
  // object reference, and an empty value reads back as no vertex.
  ComPtr<IDispatch> vertex = ComPtr<IDispatch>::QueryFrom(pVertex.Get());
  Variant vertexValue;
  if (vertex) vertexValue = Variant(vertex.Get());
  s.AppendNamedValue(vertexValue, Bstr(u"pVertex"));
  // The count precedes the entries R0, R1 and so on, one for each node. An object without
  // IDispatch still uses up its number with an empty value, so three picks give R0 to R2 and the
  // numbering agrees with Nedges.
  s.AppendInt(Edges.Count(), Bstr(u"Nedges"));
  int index = 0;
  for (CNode* node = Edges.Head(); node; node = node->next, ++index) {
    ComPtr<IDispatch> object = ComPtr<IDispatch>::QueryFrom(node->ComObject());
    Variant value;
    if (object) value = Variant(object.Get());
    s.AppendNamedValue(value, Bstr(zavek::os::FormatC("R%d", index)));
  }
  return true;
}

bool CMill_CONTOUR::Load(int position) {
  if (!CMill::Load(position)) return false;
  CDocumentStore& s = Store;
  auto readInt = [&s](const char16_t* name, int32_t& field) {
    const Variant& v = s.ReadNamedValue(Bstr(name));
    // An empty value leaves the field as it was instead of turning it into zero.
    if (!v.IsEmpty()) field = v.ToInt();
  };
  auto readDouble = [&s](const char16_t* name, double& field) {
    const Variant& v = s.ReadNamedValue(Bstr(name));
    if (!v.IsEmpty()) field = v.ToDouble();
  };
  readDouble(u"Pripusk", Pripusk);
  readInt(u"VrezanieType", VrezanieType);
  readDouble(u"VrezanieLength", VrezanieLength);
  readInt(u"VrezanieSegAngInd", VrezanieSegAngInd);
  readDouble(u"VrezanieSegAngle", VrezanieSegAngle);
  readInt(u"PerebegType", PerebegType);
  readDouble(u"PerebegLength", PerebegLength);
  readInt(u"PerebegSegAngInd", PerebegSegAngInd);
  readDouble(u"PerebegSegAngle", PerebegSegAngle);
  plungeZ.Load(s);
  const Variant& g42 = s.ReadNamedValue(Bstr(u"isG42"));
  if (!g42.IsEmpty()) isG42 = g42.ToBool();
  // The record holds no value for these two angles, so loading sets both to 90.
  VrezanieBeta = PerebegBeta = 90.0;

  pVertex = nullptr;
  const Variant& vertex = s.ReadNamedValue(Bstr(u"pVertex"));
  if (vertex.Type() == VT_DISPATCH) {
    ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(vertex.ToDispatch().Get());
    // The object must still answer as a model entity and report a feature. Otherwise the operation
    // loads with no start vertex, since pVertex was cleared above.
    if (entity && entity->Feature()) pVertex = ComPtr<IUnknown>(static_cast<IUnknown*>(entity.Get()));
  }

  // Objects the part no longer resolves are dropped; the others keep their order.
  Edges.ReleaseComObjects();
  const Variant& countValue = s.ReadNamedValue(Bstr(u"Nedges"));
  const int count = countValue.IsEmpty() ? 0 : countValue.ToInt();
  const int available = s.record() ? s.record()->Count() : 0;
  // The record's own count also limits the loop, so an Nedges larger than the record does not lead
  // to endless lookups. A zero or negative count reads nothing.
  for (int i = 0; i < count && i < available; ++i) {
    const Variant& value = s.ReadNamedValue(Bstr(zavek::os::FormatC("R%d", i)));
    // An entry that was saved empty is skipped and does not end the loop: with R1 empty, R2 still
    // loads and becomes the second object in the list.
    if (value.Type() != VT_DISPATCH) continue;
    ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(value.ToDispatch().Get());
    // A sketch belongs to no body; any other object must still be in one.
    if (!entity || (entity->Type() != kObjectSketch && !entity->Feature())) continue;
    Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(entity.Get())));
  }
  return true;
}

// The repeat cycle's rows travel through this pair of methods and not through Save and Load, which
// handle the named values only.
void CMill_CONTOUR::SaveElementarCycles(CDocumentStore& store) { cycleG500.Save(store); }

void CMill_CONTOUR::LoadElementarCycles(CDocumentStore& store) { cycleG500.Load(store); }

// ---------------------------------------------------------------- cycle rows

int CMill_CONTOUR::RowInt(int row) const { return cycleG500.rows[row].nValue; }

// The row must be a G500Row value, as it indexes the rows directly. This accessor takes the
// floating-point field and RowInt the integer one, so the caller picks the one that fits how the
// row was declared.
double CMill_CONTOUR::RowDouble(int row) const { return cycleG500.rows[row].dValue; }

// Judges the text alone: one character other than a space or '0' is enough. An empty text, "0" and
// " 0" give false, while "z*0.1" gives true, and so does a plain constant such as "5".
bool CMill_CONTOUR::RzIsFormula() const {
  for (char16_t c : cycleG500.rows[kG500Rz].sText)
    if (c != u' ' && c != u'0') return true;
  return false;
}

// ---------------------------------------------------------------- registration

namespace {
// The new object has no owner yet; whoever calls the factory takes it over.
CMill* MakeContour() { return new CMill_CONTOUR(); }
}  // namespace

void RegisterContourOperation() { RegisterTurnClass(kMillContour, &MakeContour); }
