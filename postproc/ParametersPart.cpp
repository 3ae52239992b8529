// The part parameters read from the host's part model.
#include "postproc/ParametersPart.h"

#include <cstring>

#include "core/Globals.h"
#include "platform/host/HostApi.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"

using zavek::os::Cp1251ToUtf16;
using zavek::os::Utf16ToCp1251;
using zavek::os::Utf8ToCp1251;

namespace {

const AlloySteelRow kAlloySteels[] = {
#include "postproc/ParametersSteels.inc"
};

std::string N8(const char* utf8) { return Utf8ToCp1251(utf8); }

// A deviation text as a number, a decimal comma taken as a point.
double DeviationValue(std::u16string text) {
  for (char16_t& c : text)
    if (c == u',') c = u'.';
  return zavek::os::AtoF(zavek::os::Utf16ToUtf8(text));
}

// Empty pieces between separators are kept, but one after the last separator is not: "a;;b;" gives
// "a", "" and "b". An empty text gives an empty list.
std::vector<std::u16string> SplitList(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> parts;
  std::u16string current;
  for (char16_t c : text) {
    if (c == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Dropping the empty pieces makes a run of blanks count as one, so callers can rely on word
// positions: "L  50" gives "L" and "50".
std::vector<std::u16string> Words(const std::u16string& text) {
  std::vector<std::u16string> words;
  for (const std::u16string& w : SplitList(text, u' '))
    if (!w.empty()) words.push_back(w);
  return words;
}

// Leading digits of a text from a position (none: 0).
int DigitsAt(const std::u16string& text, size_t at) {
  int value = 0;
  // The bound on value ends the loop after six significant digits, at 999999 at most, so the int
  // cannot overflow. A position past the end gives 0.
  for (size_t i = at; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000; ++i)
    value = value * 10 + (text[i] - u'0');
  return value;
}

// Accepts both kinds of slash and cuts at the first dot of the name, not the last:
// "parts/shaft.v2.m3d" gives "shaft".
std::u16string FileStem(const std::u16string& path) {
  size_t slash = path.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

}  // namespace

double FirstNumberInText(const std::u16string& text) {
  // The scan starts at a digit, so a minus sign in front is not part of the number: "-0,5" gives
  // 0.5. DeviationValue is the one to use where the sign matters.
  size_t i = 0;
  while (i < text.size() && !(text[i] >= u'0' && text[i] <= u'9')) ++i;
  if (i == text.size()) return 0;
  std::u16string rest = text.substr(i);
  for (char16_t& c : rest)
    if (c == u',') c = u'.';
  return zavek::os::AtoF(zavek::os::Utf16ToUtf8(rest));
}

// Table grades are UTF-8 and are converted for each comparison, so the grade passed in must
// already be in code page 1251, as GradeText() returns it. If a grade occurs twice, the first row
// wins.
const AlloySteelRow* FindAlloySteel(const std::string& grade) {
  for (const AlloySteelRow& row : kAlloySteels)
    if (Utf8ToCp1251(row.grade) == grade) return &row;
  return nullptr;
}

// ---------------------------------------------------------------- variables

PART_VARIABLE::~PART_VARIABLE() { delete pTolerance; }

// With lower -0.1 and upper 0.2, t becomes 0.3. The three variables carry no tolerance of their
// own, which ends the chain of destructors between the two types.
PART_TOLERANCE::PART_TOLERANCE(PART_VARIABLE* ownerVariable, double lower, double upper)
    : t(new PART_VARIABLE("t", upper - lower, u"допуск")),
      h(new PART_VARIABLE("h", upper, u"верхнее отклонение")),
      l(new PART_VARIABLE("l", lower, u"нижнее отклонение")),
      owner(ownerVariable) {}

void PART_TOLERANCE::DestroyTriple() {
  delete t;
  delete h;
  delete l;
  // Nulling the pointers allows a second call, such as the destructor's after an explicit one,
  // since deleting null does nothing.
  t = h = l = nullptr;
}

DETAIL_PARAMETERS::~DETAIL_PARAMETERS() { Clear(); }

// The list holds bare pointers, so the variables are deleted before the nodes that lead to them
// are dropped. Pointers got earlier from Find, or from FindVariable and FindText for "MODEL."
// names, dangle afterwards.
void DETAIL_PARAMETERS::Clear() {
  for (CNode* n = variables.Head(); n; n = n->next) delete n->As<PART_VARIABLE>();
  variables.Clear();
}

PART_VARIABLE* DETAIL_PARAMETERS::Find(const std::string& name) const {
  for (CNode* n = variables.Head(); n; n = n->next)
    if (n->As<PART_VARIABLE>()->sName == name) return n->As<PART_VARIABLE>();
  return nullptr;
}

bool DETAIL_PARAMETERS::HasName(const std::string& name) const { return Find(name) != nullptr; }

void DETAIL_PARAMETERS::AddNumber(const std::string& name, double value, const std::u16string& caption) {
  // Written as a negation so that NaN is refused too. Zero, negative and tiny values count as not
  // known and give no variable. A name already in the list keeps its first value, which lets the
  // model's own variables win over the derived ones.
  if (!(value > g_Tolerance) || HasName(name)) return;
  variables.Append(new PART_VARIABLE(name, value, caption));
}

void DETAIL_PARAMETERS::AddText(const std::string& name, const std::u16string& text, const std::u16string& caption) {
  if (text.empty() || HasName(name)) return;
  auto* v = new PART_VARIABLE(name, 0, caption);
  v->cKind = 's';
  v->sText = Utf16ToCp1251(text);
  variables.Append(v);
}

// ---------------------------------------------------------------- reading

MaterialBookReaderFunction& MaterialBookReader() {
  // Returned by reference so that a reader is installed by assigning to the call's result; until
  // then it is null and callers must test it.
  static MaterialBookReaderFunction reader = nullptr;
  return reader;
}

// False does not tell a missing part from a part whose material was simply not read again; in the
// second case the variables have still been rebuilt.
bool DETAIL_PARAMETERS::ReadFromModel(bool full) {
  if (!g_Api7Application) return false;
  ComPtr<zavek::host::IDocument> document = g_Api7Application->ActiveDocument();
  if (!document) return false;
  ComPtr<zavek::host::IPart> part = document->TopPart();
  if (!part) return false;
  // A document without a path still gets its "File" variable, from its name.
  std::u16string file = document->PathName();
  if (file.empty()) file = document->Name();
  return ReadFromPart(*part, file, full);
}

// The order matters. The model's variables come first because later additions skip names already
// taken; the density is settled before the mass that may need it; and the material record is
// applied before the hardness, strength and code variables that it fills in. The fields outlive
// the call, so a partial read can go on using earlier material values.
bool DETAIL_PARAMETERS::ReadFromPart(zavek::host::IPart& part, const std::u16string& fileName, bool full) {
  // On a partial read the hardness of the previous read stays unless the model has an "HB"
  // variable.
  if (full) HB = HRC = 0;
  Clear();

  // The model's own variables, as they are.
  for (int i = 0; i < part.VariableCount(); ++i) {
    ComPtr<zavek::host::IVariable> variable = part.Variable(i);
    if (!variable) continue;
    const std::string name = Utf16ToCp1251(variable->Name());
    // Appended without the checks of AddNumber, so zero and negative values and repeated names are
    // kept here; Find returns the first of equal names.
    variables.Append(new PART_VARIABLE(name, variable->Value(), variable->Note()));
    if (name == "HB") HB = variable->Value();
  }

  const std::u16string partMaterial = part.Property("material");

  // Material properties: the host's reference book is asked only when the
  // material changed (or on a full read) and a location is known for it.
  // The part's own density stands; without one the book's is taken.
  bool readNow = false;
  Density = FirstNumberInText(part.Property("density"));
  if (full || sMaterial != partMaterial) {
    const std::u16string location = part.Property("material.location");
    if (!location.empty()) {
      // These are cleared before the book is asked, so that a failed read does not leave the
      // previous material's values under the new name.
      sGroup.clear();
      KVMet = XMat = KShl = SigmV = 0;
      bookDensity = 0;
      ShowModuleMessage(u"Считывание свойств материала: " + partMaterial);
      // A scratch record for the reader. Only its density is taken over; the name and the location
      // stored below come from the part.
      MATERIAL fromBook;
      fromBook.name.Set(partMaterial);
      if (!MaterialBookReader()) {
        ShowModuleMessage(u"Не удалось установить соединение со справочником материалов");
      } else if (MaterialBookReader()(location, &fromBook)) {
        readNow = true;
        sMaterial = partMaterial;
        sLocation = location;
        bookDensity = fromBook.density;
      }
    }
  }
  if (!(Density > 0)) Density = bookDensity;

  AddText("Name", part.Property("name"), u"Наименование детали");
  AddText("Mark", part.Property("designation"), u"Обозначение детали");
  AddText("File", FileStem(fileName), u"Имя файла детали");
  // The author is asked for only from host version 17 on; older hosts get no "Author" variable.
  if (g_HostMajorVersion >= 17) AddText("Author", part.Property("author"), u"Разработчик");
  AddText("Material", partMaterial, u"Материал");
  // The host weighs the part by its own density only: with the density from
  // the reference book the mass is the bodies' volume (mm3) times it.
  double mass = FirstNumberInText(part.Property("mass"));
  // Dividing by 1000 turns mm3 into cm3, and again by 1000 turns grams into kilograms: 100000 mm3
  // at 7.85 g/cm3 give 0.785 kg. The host's own mass is preferred when it is above zero.
  if (!(mass > 0) && Density > 0) mass = FirstNumberInText(part.Property("volume")) * Density / 1000000.0;
  AddNumber("Mass", mass, u"Масса детали, кг");
  AddNumber("Density", Density, u"Плотность, г/см3");
  AddNumber("RGH", FirstNumberInText(part.Property("roughness")), u"Неуказанная шероховатость");
  // Has to stand before the additions below: it computes MCcode and GrGOST4543 and may supply HB
  // and SigmV from the steel table.
  ApplyMaterialRecord(partMaterial, readNow);

  AddText("sGroup", sGroup, u"Группа материала");
  AddText("sMCcode", sMCcode, u"MC-код материала (строка)");
  AddNumber("MCcode", MCcode, u"MC-код материала (число)");
  AddNumber("GrGOST4543", GrGOST4543, u"Группа стали по ГОСТ 4543");
  AddNumber("HB", HB, u"Твердость HB");
  AddNumber("HRC", HRC, u"Твердость HRC");
  AddNumber("KVMet", KVMet, u"Коэффициент KVMet");
  AddNumber("XMat", XMat, u"Коэффициент XMat");
  AddNumber("KShl", KShl, u"Коэффициент KShl");
  AddNumber("SigmV", SigmV, u"Предел прочности, МПа");

  // Dimensions: "<L|D|R|A> <value> [<lower> <upper>]" entries of the host's
  // list, in four passes; each entry of a pass uses up its number.
  const std::vector<std::u16string> dimensions = SplitList(part.Property("dimensions"), u';');
  static const struct {
    char16_t kind;
    const char* prefix;
    const char16_t* caption;
  } kPasses[] = {{u'L', "L", u"линейный размер"},
                 {u'D', "D", u"диаметральный размер"},
                 {u'R', "R", u"радиальный размер"},
                 {u'A', "A", u"угловой размер"}};
  // One pass per kind groups the variables by kind whatever the order in the list, each kind
  // numbered from 1. "D 30;L 50;D 20" gives L1 = 50, D1 = 30 and D2 = 20, appended in that order.
  for (const auto& pass : kPasses) {
    int number = 0;
    for (const std::u16string& entry : dimensions) {
      const std::vector<std::u16string> w = Words(entry);
      // Entries of another kind, or without a value, are passed over before the counter moves and
      // so use up no number.
      if (w.size() < 2 || w[0].size() != 1 || w[0][0] != pass.kind) continue;
      // Counted before the checks below, so a refused entry does not shift the names of those
      // after it: if the model has its own D1, the second diameter is still D2.
      ++number;
      const std::string name = std::string(pass.prefix) + std::to_string(number);
      const double value = DeviationValue(w[1]);
      if (HasName(name) || !(value > g_Tolerance)) continue;
      auto* variable = new PART_VARIABLE(name, value, pass.caption);
      if (w.size() >= 3) {
        const double lower = DeviationValue(w[2]);
        // A single deviation is the lower one, with the upper taken as 0: "D 30 -0,2" gives l =
        // -0.2, h = 0 and t = 0.2.
        const double upper = w.size() >= 4 ? DeviationValue(w[3]) : 0.0;
        variable->pTolerance = new PART_TOLERANCE(variable, lower, upper);
      }
      variables.Append(variable);
    }
  }

  // Roughness signs, "Rz" ones and the others counted apart.
  int rz = 0, ra = 0;
  // A sign without "Rz" counts as Ra even if it names nothing: "Ra 3,2;Rz 20;1,6" gives Ra1 = 3.2,
  // Rz1 = 20 and Ra2 = 1.6. Blank entries use up no number, while refused ones do.
  for (const std::u16string& sign : SplitList(part.Property("roughness signs"), u';')) {
    if (Words(sign).empty()) continue;
    const bool isRz = sign.find(u"Rz") != std::u16string::npos;
    const std::string name = isRz ? "Rz" + std::to_string(++rz) : "Ra" + std::to_string(++ra);
    const double value = FirstNumberInText(sign);
    if (HasName(name) || !(value > g_Tolerance)) continue;
    variables.Append(new PART_VARIABLE(name, value, u"шероховатость"));
  }
  return readNow;
}

// Works in three steps: the code number from sMCcode, a fresh material record from the fields of
// this object, then the gaps filled from the steel table. Density must be final by now, as it is
// copied into the record.
void DETAIL_PARAMETERS::ApplyMaterialRecord(const std::u16string& partMaterial, bool readNow) {
  // MC code number: P 100, M 200, S 300, K 400, N 500, H 600 plus ten times
  // the digit after the letter plus the one after the point.
  MCcode = 0;
  // "K1.3" gives 400 + 10 * 1 + 3 = 413. A text of three characters or fewer leaves 0, for which
  // AddNumber makes no variable.
  if (sMCcode.size() > 3) {
    double base = 0;
    switch (sMCcode[0]) {
      case u'P': base = 100; break;
      case u'M': base = 200; break;
      case u'S': base = 300; break;
      case u'K': base = 400; break;
      case u'N': base = 500; break;
      case u'H': base = 600; break;
      default: break;
    }
    MCcode = base + 10 * DigitsAt(sMCcode, 1) + DigitsAt(sMCcode, 3);
  }
  // After a successful book read the name is already stored; otherwise it is taken over here, so
  // that the record and the grade lookup below work on the part's current material.
  if (!readNow && sMaterial != partMaterial) sMaterial = partMaterial;

  // Reset also zeroes the composition. Without that, the contents of the previous material would
  // pass for known values and block the table's at the end.
  material.Reset();
  material.name.Set(sMaterial);
  material.location.Set(sLocation);
  material.mcCodeText.Set(sMCcode);
  material.group.Set(sGroup);
  material.HB = HB;
  material.HRC = HRC;
  material.mcCode = MCcode;
  material.density = Density;

  GrGOST4543 = 0;
  const AlloySteelRow* row = FindAlloySteel(material.GradeText());
  // A grade outside the table leaves the group 0 and the composition empty; hardness and strength
  // stay as they were read.
  if (!row) return;
  GrGOST4543 = row->group;
  // A hardness already known has priority over the table's. The value goes to both places because
  // the field feeds the "HB" variable and the record answers "MTRL.HB".
  if (HB < g_Tolerance) {
    HB = row->HB;
    material.HB = row->HB;
  }
  if (SigmV < g_Tolerance) SigmV = row->strength;
  // Written through NumberByKey because the table's columns and the record's elements are ordered
  // differently: Si is second here and ninth in kElementNames.
  const struct {
    const char* key;
    double value;
  } contents[] = {{"C", row->C},   {"Si", row->Si}, {"Mn", row->Mn}, {"Cr", row->Cr}, {"Ni", row->Ni},
                  {"Mo", row->Mo}, {"Al", row->Al}, {"Ti", row->Ti}, {"V", row->V}};
  for (const auto& c : contents)
    if (double* slot = material.NumberByKey(c.key); slot && *slot < g_Tolerance) *slot = c.value;
}

// ---------------------------------------------------------------- table

void DETAIL_PARAMETERS::FillVariableTable(IPartVariableTable& table) {
  // One row more than there are variables, since row 0 is the caller's header and the loop starts
  // at 1.
  table.SetRowCount(static_cast<int>(variables.Count()) + 1);
  int row = 1;
  for (CNode* n = variables.Head(); n; n = n->next, ++row) {
    const PART_VARIABLE& v = *n->As<PART_VARIABLE>();
    table.SetCell(row, 0, Cp1251ToUtf16(v.sName));
    // Deviations are shown lower first: 30 with -0.2 and 0 becomes "30 (-0.2; 0)".
    std::string value;
    if (v.cKind == 's')
      value = v.sText;
    else if (v.pTolerance)
      value = zavek::os::FormatC("%g (%g; %g)", v.dValue, v.pTolerance->l->dValue, v.pTolerance->h->dValue);
    else
      value = zavek::os::FormatG(v.dValue);
    table.SetCell(row, 1, Cp1251ToUtf16(value));
    table.SetCell(row, 2, v.sCaption);
  }
  table.Update();
}

// ---------------------------------------------------------------- lookups

namespace {

// "<variable>.h", ".l" or ".t" of a variable with a tolerance.
double* LookupPrefixedHLT(PART_TOLERANCE& tolerance, const std::string& owner, const std::string& name) {
  // The length test keeps similar names apart: for the owner "D1" the name "D1.h" fits, while
  // "D10.h" is one character too long.
  if (name.size() != owner.size() + 2 || name.compare(0, owner.size(), owner) != 0 || name[owner.size()] != '.')
    return nullptr;
  switch (name.back()) {
    case 'h': return &tolerance.h->dValue;
    case 'l': return &tolerance.l->dValue;
    case 't': return &tolerance.t->dValue;
    default: return nullptr;
  }
}

}  // namespace

// The result points at the live value, not at a copy. For "MODEL." names it is valid until the
// variables are cleared or read again; for "MTRL." names it points into the material member, whose
// numbers change with the next read.
double* DETAIL_PARAMETERS::FindVariable(const std::string& name) {
  const size_t model = name.find("MODEL.");
  if (model != std::string::npos) {
    // "MODEL." takes six characters, so "MODEL.D1.h" leaves the key "D1.h", which matches either a
    // variable of that very name or the upper deviation of D1.
    const std::string key = name.size() > 6 ? name.substr(6) : std::string();
    for (CNode* n = variables.Head(); n; n = n->next) {
      PART_VARIABLE& v = *n->As<PART_VARIABLE>();
      // Text variables are left to FindText; their dValue is just the 0 set by AddText.
      if (v.cKind != 'd') continue;
      if (v.sName == key) return &v.dValue;
      if (v.pTolerance)
        if (double* value = LookupPrefixedHLT(*v.pTolerance, v.sName, key)) return value;
    }
    return nullptr;
  }
  if (name.find("MTRL.") != std::string::npos) return material.NumberByKey(name.size() > 5 ? name.substr(5) : "");
  return nullptr;
}

std::string* DETAIL_PARAMETERS::FindText(const std::string& name) {
  if (name.find("MODEL.") != std::string::npos) {
    const std::string key = name.size() > 6 ? name.substr(6) : std::string();
    for (CNode* n = variables.Head(); n; n = n->next) {
      PART_VARIABLE& v = *n->As<PART_VARIABLE>();
      if (v.cKind == 's' && v.sName == key) return &v.sText;
    }
    return nullptr;
  }
  if (name.find("MTRL.") != std::string::npos) {
    const std::string* text = material.TextByKey(name.size() > 5 ? name.substr(5) : "");
    // The const is dropped only to fit the return type of the override. Callers should just read
    // it: a change would stay in the record's 8-bit cache and not reach its wide text.
    return const_cast<std::string*>(text);
  }
  return nullptr;
}
