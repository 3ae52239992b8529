// ParamTool: the record, its copy and comparison, and its record in the
// document store.
#include "setup/ParamTool.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "display/ModelTess.h"
#include "display/UnitChain.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SetupValues.h"
#include "shell/DocumentStore.h"

// Holds the values of one setup row in memory and moves them to and from its record in the
// document store. Save writes the names, placement, prices and used variable slots; sizes such as
// Diameter and Rcorr are not written, and Load works them out again from the variables. Load also
// evaluates the stored formulas, and where that moves a value it can send the row through its
// model file with LoadModel and save the record again. The shared number behind VersionTool() ties
// the two together: Save sets it, and Load picks the slot names by it. Operations work on the same
// slots through push_back, FindVariable and CorrectionRadius.
uint8_t g_NoModelRefresh = 0;

namespace {

VersionToolAccessor g_VersionToolAccessor = nullptr;
int32_t g_OwnVersionTool = 18;

bool EndsWith(const Bstr& text, char16_t c) {
  std::u16string_view v = text.View();
  return !v.empty() && v.back() == c;
}

// Slot numbers count from 0 and follow the prefix directly: prefix "n" with slot 3 gives "n3".
Bstr SlotName(const char* prefix, int i) { return Bstr(std::string(prefix) + zavek::os::FormatInt(i)); }

}  // namespace

void SetVersionToolAccessor(VersionToolAccessor accessor) { g_VersionToolAccessor = accessor; }

// The accessor is asked on each call instead of being cached, and a null answer from it falls back
// to the setup's own number. The result is a reference, so an assignment through it changes
// whichever number is in force.
int32_t& VersionTool() {
  if (g_VersionToolAccessor)
    if (int32_t* v = g_VersionToolAccessor()) return *v;
  return g_OwnVersionTool;
}

Bstr ToolsCatalogDir() { return Bstr(u"\\TOOLS\\"); }

bool ParamToolVariable::IsReference() const { return EndsWith(sNote, u'*'); }
bool ParamToolVariable::IsHidden() const { return EndsWith(sNote, u'%'); }

// ---------------------------------------------------------------- the record

ParamTool::ParamTool() : pUnits(nullptr), pMesh(nullptr) { Reset(); }

// The display pointers are nulled and not copied, since two rows holding the same pointer would
// both delete it. The variables list and the reference members take their default initialisers, so
// they are bound to this row and not to the source.
ParamTool::ParamTool(const ParamTool& other) : pUnits(nullptr), pMesh(nullptr) { CopyValues(other); }

ParamTool& ParamTool::operator=(const ParamTool& other) {
  // Without this test a self-assignment would delete the row's own display objects and then copy
  // nothing new.
  if (this == &other) return *this;
  DeleteDisplay();
  CopyValues(other);
  return *this;
}

ParamTool::~ParamTool() { DeleteDisplay(); }

// Runs from Reset, assignment and the destructor, so the pointers are nulled after the delete to
// make a repeated call harmless. Deleting needs the complete types, which is why the two display
// headers are included here.
void ParamTool::DeleteDisplay() {
  delete pUnits;
  pUnits = nullptr;
  delete pMesh;
  pMesh = nullptr;
}

void ParamTool::ReleaseUnits() {
  delete pUnits;
  pUnits = nullptr;
}

// Every member in declaration order but the display objects, which stay
// with the row that built them.
void ParamTool::CopyValues(const ParamTool& o) {
  isFromCatalog = o.isFromCatalog;
  sToolName = o.sToolName;
  sPsevName = o.sPsevName;
  sFileName = o.sFileName;
  sRefrName = o.sRefrName;
  sModelPath = o.sModelPath;
  sTableRow = o.sTableRow;
  sMark = o.sMark;
  sGOST = o.sGOST;
  sFullName = o.sFullName;
  sExt = o.sExt;
  ToolPrice = o.ToolPrice;
  ToolNorm = o.ToolNorm;
  nTimeFileHigh = o.nTimeFileHigh;
  nTimeFileLow = o.nTimeFileLow;
  sCatalogDir = o.sCatalogDir;
  sKind = o.sKind;
  Position = o.Position;
  nIndex = o.nIndex;
  Wear = o.Wear;
  CorrectX = o.CorrectX;
  CorrectY = o.CorrectY;
  CorrectZ = o.CorrectZ;
  AngleX = o.AngleX;
  AngleY = o.AngleY;
  AngleZ = o.AngleZ;
  M34 = o.M34;
  isModelMissing = o.isModelMissing;
  ExistValue = o.ExistValue;
  // All 30 slots are copied, not just the first Npv, so formulas and fallbacks left beyond the
  // count travel too.
  for (int i = 0; i < kMaxToolVariables; ++i) Variables[i] = o.Variables[i];
  Npv = o.Npv;
  // A copy of a loaded row counts as loaded as well: LoadModel on it returns at once, and it keeps
  // the same sModelPath as its source.
  isFileResolved = o.isFileResolved;
  isModelLoaded = o.isModelLoaded;
  CornerR = o.CornerR;
  Diameter = o.Diameter;
  Rcorr = o.Rcorr;
  d_centr = o.d_centr;
  angle_side = o.angle_side;
  nType = o.nType;
  hasVariableTable = o.hasVariableTable;
  isRotated = o.isRotated;
  BaseX = o.BaseX;
  BaseY = o.BaseY;
  BaseZ = o.BaseZ;
}

// The text is built on first use, so records constructed during static initialisation of other
// sources can already rely on it.
const Bstr& EmptyToolText() {
  static const Bstr empty(u"");
  return empty;
}

void ParamTool::Reset() {
  static const Bstr kModelExtension(u".m3d"), kToolKind(u"Tool");
  // The pointers must be null or valid here; that is why the constructor nulls them before it
  // calls Reset.
  DeleteDisplay();
  isFromCatalog = true;
  for (Bstr* t : {&sToolName, &sPsevName, &sFileName, &sRefrName, &sModelPath, &sTableRow, &sMark, &sGOST,
                  &sFullName})
    *t = EmptyToolText();
  sExt = kModelExtension;
  ToolPrice = 3500.0;
  ToolNorm = 10.0;
  nTimeFileHigh = nTimeFileLow = 0;
  sCatalogDir = ToolsCatalogDir();
  sKind = kToolKind;
  Position = nIndex = 0;
  Wear = 0;
  CorrectX = CorrectY = CorrectZ = 0;
  AngleX = AngleY = AngleZ = 0;
  M34 = 3;
  isModelMissing = false;
  ExistValue = 0;
  Npv = 0;
  isFileResolved = isModelLoaded = false;
  CornerR = Diameter = Rcorr = d_centr = angle_side = nType = 0;
  hasVariableTable = isRotated = false;
  for (ParamToolVariable& v : Variables) {  // formulas and fallbacks stay
    v.sName = EmptyToolText();
    v.sNote = EmptyToolText();
    v.Value = 0;
  }
}

bool ParamTool::IsSameAs(const ParamTool& other) const {
  if (sToolName != other.sToolName || sPsevName != other.sPsevName || isFromCatalog != other.isFromCatalog)
    return false;
  // Npv is a public field, so it is clamped to 0..30 before it bounds a loop over the array. With
  // the tolerance below, 10.00005 still equals 10, while 10.001 does not.
  const int n = std::min(std::max(Npv, 0), kMaxToolVariables);
  for (int i = 0; i < n; ++i)
    if (std::fabs(Variables[i].Value - other.Variables[i].Value) > 1e-4) return false;
  return true;
}

// Names must match exactly, and with duplicates the lowest slot wins. The pointer leads into the
// row's own array, so it must not outlive the row.
ParamToolVariable* ParamTool::FindSlot(const Bstr& name) {
  for (int i = 0; i < Npv && i < kMaxToolVariables; ++i)
    if (Variables[i].sName == name) return &Variables[i];
  return nullptr;
}

// ---------------------------------------------------------------- operations' view

void ParamTool::VariableList::push_back(const Variable& v) {
  if (owner_->Npv < 0) owner_->Npv = 0;
  if (owner_->Npv >= kMaxToolVariables) return;
  ParamToolVariable& slot = owner_->Variables[owner_->Npv++];
  slot.sName = Bstr(zavek::os::Cp1251ToUtf16(v.name));
  // clear() only sets Npv to 0, so a reused slot may still hold an earlier note or formula. Each
  // field is overwritten to keep those from applying to the new variable.
  slot.sNote = Bstr(u"");
  slot.Value = v.value;
  slot.Form = Bstr(u"");
  slot.isFormValid = false;
  slot.ValueD = 0;
}

// Writing through the pointer changes the slot alone; Diameter, Rcorr and the other derived sizes
// stay as they are until they are derived again.
double* ParamTool::FindVariable(const std::string& name) {
  ParamToolVariable* slot = FindSlot(Bstr(zavek::os::Cp1251ToUtf16(name)));
  return slot ? &slot->Value : nullptr;
}

double ParamTool::CorrectionRadius() const {
  // FindSlot is not const, hence the cast; the slots are only read here. The names are tried in a
  // fixed order whatever their slots, so a row with "d_centr" 12 and "__D" 20 answers 6.
  ParamTool* self = const_cast<ParamTool*>(this);
  if (const ParamToolVariable* v = self->FindSlot(Bstr(u"Rcorr"))) return v->Value;
  if (const ParamToolVariable* v = self->FindSlot(Bstr(u"d_centr"))) return v->Value * 0.5;
  if (const ParamToolVariable* v = self->FindSlot(Bstr(u"__D"))) return v->Value * 0.5;
  return 0;
}

// ---------------------------------------------------------------- storage

void ParamTool::Save(const Bstr& key, ComPtr<zavek::host::IStorageCollection> storage) {
  std::unique_ptr<CDocumentStore> owned =
      storage ? std::make_unique<CDocumentStore>(storage) : std::make_unique<CDocumentStore>();
  CDocumentStore& s = *owned;
  // A record that cannot be opened ends the save silently; the caller gets no sign that nothing
  // was written.
  if (!s.OpenRecordForWrite(key)) return;
  s.AppendInt(Position, Bstr(u"Position"));
  s.AppendBool(isFromCatalog, Bstr(u"isFromCatalog"));
  s.AppendText(sToolName, Bstr(u"sToolName"));
  s.AppendText(sPsevName, Bstr(u"sPsevName"));
  s.AppendText(sFileName, Bstr(u"sFileName"));
  s.AppendText(sRefrName, Bstr(u"sRefrName"));
  s.AppendText(sExt, Bstr(u"sExt"));
  s.AppendInt(nTimeFileHigh, Bstr(u"nTimeFileHigh"));
  s.AppendInt(nTimeFileLow, Bstr(u"nTimeFileLow"));
  s.AppendDouble(AngleX, Bstr(u"AngleX"));
  s.AppendDouble(AngleY, Bstr(u"AngleY"));
  s.AppendDouble(AngleZ, Bstr(u"AngleZ"));
  s.AppendDouble(CorrectX, Bstr(u"CorrectX"));
  s.AppendDouble(CorrectY, Bstr(u"CorrectY"));
  s.AppendDouble(CorrectZ, Bstr(u"CorrectZ"));
  s.AppendDouble(Wear, Bstr(u"Wear"));
  s.AppendInt(M34, Bstr(u"M34"));
  // The stored count is the clamped one, so it agrees with the number of slots written below.
  const int n = std::min(std::max(Npv, 0), kMaxToolVariables);
  s.AppendInt(n, Bstr(u"Npv"));
  // The slots below are written under the short names, so the shared number must say 18 or the
  // next Load would look for the long ones.
  VersionTool() = 18;
  for (int i = 0; i < n; ++i) {
    const ParamToolVariable& v = Variables[i];
    s.AppendText(v.sName, SlotName("n", i));
    s.AppendDouble(v.Value, SlotName("v", i));
    // Form and ValueD are written only for slots with a formula; Load likewise reads "D" only when
    // the formula text is not empty.
    if (!v.Form.empty()) {
      s.AppendText(v.Form, SlotName("f", i));
      s.AppendDouble(v.ValueD, SlotName("D", i));
    }
  }
  // The cost estimate's price and hourly rate (records written before they
  // were kept have neither).
  s.AppendDouble(ToolPrice, Bstr(u"ToolPrice"));
  s.AppendDouble(ToolNorm, Bstr(u"ToolNorm"));
  s.Commit();
}

// sCatalogDir, sKind and nIndex are not part of the record, so the row keeps the ones it holds.
// LoadModel depends on them to find the catalogue file and name the work copy.
bool ParamTool::Load(const Bstr& key, ComPtr<zavek::host::IStorageCollection> storage) {
  bool changed = false;
  {
    // The reading store lives in this inner block so that it is gone before Save opens the same
    // key for writing at the end.
    std::unique_ptr<CDocumentStore> owned =
        storage ? std::make_unique<CDocumentStore>(storage) : std::make_unique<CDocumentStore>();
    CDocumentStore& s = *owned;
    if (!s.OpenRecordForRead(key)) return false;
    auto value = [&s](const char16_t* name) -> const Variant& { return s.ReadNamedValue(Bstr(name)); };
    Position = StoredInt(value(u"Position"));
    isFromCatalog = StoredFlag(value(u"isFromCatalog"));
    sToolName = StoredText(value(u"sToolName"));
    sPsevName = StoredText(value(u"sPsevName"));
    sFileName = StoredText(value(u"sFileName"));
    sRefrName = StoredText(value(u"sRefrName"));
    sExt = StoredText(value(u"sExt"));
    nTimeFileHigh = StoredInt(value(u"nTimeFileHigh"));
    nTimeFileLow = StoredInt(value(u"nTimeFileLow"));
    AngleX = StoredDouble(value(u"AngleX"));
    AngleY = StoredDouble(value(u"AngleY"));
    AngleZ = StoredDouble(value(u"AngleZ"));
    CorrectX = StoredDouble(value(u"CorrectX"));
    CorrectY = StoredDouble(value(u"CorrectY"));
    CorrectZ = StoredDouble(value(u"CorrectZ"));
    Wear = StoredDouble(value(u"Wear"));
    M34 = StoredInt(value(u"M34"));
    // Zero is replaced by 3, the default that Reset gives.
    if (M34 == 0) M34 = 3;
    // The count comes from the document, so it is clamped before it bounds the slot loop.
    Npv = std::min(std::max(StoredInt(value(u"Npv")), 0), kMaxToolVariables);
    // Without a stored price or rate (or with one that is no price) the
    // tool keeps the one it has.
    auto price = [&value](const char16_t* name, double& field) {
      const Variant& v = value(name);
      if (v.IsEmpty()) return;
      const double d = StoredDouble(v);
      if (std::isfinite(d) && d >= 0) field = d;
    };
    price(u"ToolPrice", ToolPrice);
    price(u"ToolNorm", ToolNorm);

    // A picked file kept relative to the document gets its full path from the folder the document
    // is in now, so it is still found after both have moved together. Without a folder the stored
    // sFileName stays.
    if (!isFromCatalog && !sRefrName.empty()) {
      const std::u16string folder = ActiveDocumentFolderPrefix();
      if (!folder.empty()) sFileName = Bstr(folder + zavek::os::Utf8ToUtf16(StoredRelativePath(sRefrName)));
    }

    const bool newLayout = VersionTool() >= 18;
    const char* pn = newLayout ? "n" : "sName";
    const char* pv = newLayout ? "v" : "Value";
    const char* pf = newLayout ? "f" : "Form";
    for (int i = 0; i < Npv; ++i) {
      ParamToolVariable& v = Variables[i];
      v.sName = StoredText(s.ReadNamedValue(SlotName(pn, i)));
      v.Value = StoredDouble(s.ReadNamedValue(SlotName(pv, i)));
      v.Form = StoredText(s.ReadNamedValue(SlotName(pf, i)));
      v.isFormValid = false;
      if (v.Form.empty()) continue;
      v.ValueD = StoredDouble(s.ReadNamedValue(SlotName("D", i)));
      double result = v.Value;
      // The formula's result replaces the stored value: with 10 stored and 12 computed, Value
      // becomes 12 and the row counts as changed. Differences up to 1e-6 are ignored, so rounding
      // does not reopen the model.
      if (EvaluateToolFormula(v.Form, result)) {
        v.isFormValid = true;
        if (std::fabs(v.Value - result) > 1e-6) {
          v.Value = result;
          changed = true;
        }
      } else {
        // The comparison must come before the assignment, which would otherwise hide that the
        // fallback differs from the stored value.
        if (std::fabs(v.Value - v.ValueD) > 1e-6) changed = true;
        v.Value = v.ValueD;
      }
    }
  }
  const bool reload = changed && !g_NoModelRefresh;
  if (reload) LoadModel();
  // Comes after the possible LoadModel, because reading the model can replace the slot values the
  // sizes are taken from.
  DeriveSizesFromVariables();
  if (reload) Save(key, storage);
  return true;
}

// Only sizes whose variable is present are set; the others keep their value. With "d_centr" 10,
// Rcorr becomes 5 and Diameter 10. "__D" is used only when neither "Rcorr" nor "d_centr" exists.
void ParamTool::DeriveSizesFromVariables() {
  bool radius = false;
  const int n = std::min(std::max(Npv, 0), kMaxToolVariables);
  for (int i = 0; i < n; ++i) {
    const ParamToolVariable& v = Variables[i];
    if (v.sName == u"Rcorr") {
      Rcorr = v.Value;
      radius = true;
    } else if (v.sName == u"d_centr") {
      d_centr = v.Value;
      Rcorr = v.Value / 2;
      radius = true;
    } else if (v.sName == u"angle_side") {
      angle_side = v.Value;
    } else if (v.sName == u"r") {
      CornerR = v.Value;
    } else if (v.sName == u"TYPE_") {
      nType = v.Value;
    }
  }
  if (radius) {
    Diameter = 2 * Rcorr;
    return;
  }
  for (int i = 0; i < n; ++i)
    if (Variables[i].sName == u"__D") {
      Diameter = Variables[i].Value;
      Rcorr = Diameter / 2;
      return;
    }
}
