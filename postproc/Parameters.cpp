/*
 * Resolves names to the address of a live value, searching from the innermost scope outwards. The
 * chained scopes ask their own owner or records first and pass an unknown name to parent, so an
 * inner name hides an outer one of the same spelling; a frame scope tries the alphabet's address
 * words last. Trajectory records are flat tables that ask no parent. A null result means the name
 * is unknown, and a write through a returned address changes the stored value itself. Owners and
 * parents are borrowed and must stay alive while lookups run.
 */
#include "postproc/Parameters.h"

#include <cmath>
#include <cstring>

#include "postproc/Alphabet.h"
#include "postproc/CycleDefinition.h"

PARAMETERS::~PARAMETERS() = default;

// ---- frame scope -----------------------------------------------------------

double* CODE_PARAMETERS::FindFrameVariable(const std::string& name) {
  return owner ? owner->FindVariable(name) : nullptr;
}

double* CODE_PARAMETERS::FindVariable(const std::string& name) {
  if (double* value = FindFrameVariable(name)) return value;
  if (parent) {
    if (double* value = parent->FindVariable(name)) return value;
  }
  // Reached only when neither the frame nor the whole parent chain knows the name, so a variable
  // there hides an address word spelled the same.
  if (ADDRESS_WORD* word = g_Alphabet.FindCurrentWord(name)) return &word->value;
  return nullptr;
}

std::string* CODE_PARAMETERS::FindText(const std::string& name) {
  return parent ? parent->FindText(name) : nullptr;
}

// ---- operation scope -------------------------------------------------------

double* OPERATION_PARAMETERS::GetOperationVariable(const std::string& name) {
  return owner ? owner->GetVariable(name) : nullptr;
}

std::string* OPERATION_PARAMETERS::GetOperationText(const std::string& name) {
  return owner ? owner->GetStringVariable(name) : nullptr;
}

double* OPERATION_PARAMETERS::FindVariable(const std::string& name) {
  if (double* value = GetOperationVariable(name)) return value;
  return parent ? parent->FindVariable(name) : nullptr;
}

std::string* OPERATION_PARAMETERS::FindText(const std::string& name) {
  if (std::string* text = GetOperationText(name)) return text;
  return parent ? parent->FindText(name) : nullptr;
}

// ---- plan scope ------------------------------------------------------------

double* PLAN_PARAMETERS::FindPlanVariable(const std::string& name) {
  return plan ? plan->FindVariable(name) : nullptr;
}

std::string* PLAN_PARAMETERS::FindPlanText(const std::string& name) {
  return plan ? plan->FindText(name) : nullptr;
}

double* PLAN_PARAMETERS::FindVariable(const std::string& name) {
  if (double* value = FindPlanVariable(name)) return value;
  return parent ? parent->FindVariable(name) : nullptr;
}

std::string* PLAN_PARAMETERS::FindText(const std::string& name) {
  if (std::string* text = FindPlanText(name)) return text;
  return parent ? parent->FindText(name) : nullptr;
}

// ---- feature, point and trajectory records ---------------------------------

namespace {
const char* const kFeatureWordNames[] = {"_FT", "_FX", "_FY", "_FZ", "_FD", "_FL", "_FW",
                                         "_FH", "_FA", "_FB", "_FR", "_Fd"};
struct NamedConstant {
  const char* name;
  double value;
};
// Constants answered by address: they must live for the program's lifetime
// and callers may write through the address, so each lookup hands out a
// private copy that is reset to its value first.
double g_FeatureKindValues[11];
// Runs parallel to g_FeatureKindValues: entry i here is answered from slot i there, so the array
// size and the loop bound in FindFeatureVariable must grow together with this list.
const NamedConstant kFeatureKinds[] = {
    {"_HOLE", 10},        {"_POCKET_RECT", 31}, {"_POCKET_CIRC", 32}, {"_POCKET_SLOT", 33},
    {"_POCKET_CIRCSLOT", 34}, {"_FACE_RECT", 41}, {"_FACE_CIRC", 42},   {"_FACE_SLOT", 43},
    {"_FACE_CIRCSLOT", 44}, {"_PLANE_RECT", 51}, {"_CONTOUR", 61}};
double g_PointKindValues[2];
const NamedConstant kPointKinds[] = {{"_CIRCLE", 71}, {"_LINE", 72}};
} // namespace

double* FindFeatureVariable(FEATURE_GEOMETRY* feature, const std::string& name) {
  if (!feature || name.empty() || name[0] != '_') return nullptr;
  // The names stand in the order of the first 12 FeatureWord values, so the index found is also
  // the word index. Case matters: "_FD" is word 4 and "_Fd" is word 11.
  for (int i = 0; i < 12; ++i)
    if (name == kFeatureWordNames[i]) return &feature->words[i];
  // Handled apart because FW_C_N is word 14, beyond the run of 12 covered by the table.
  if (name == "_C_N") return &feature->words[FW_C_N];
  for (int i = 0; i < 11; ++i) {
    if (name == kFeatureKinds[i].name) {
      // The slot is shared by all lookups of this name, so an address obtained earlier sees the
      // reset as well.
      g_FeatureKindValues[i] = kFeatureKinds[i].value;
      return &g_FeatureKindValues[i];
    }
  }
  return nullptr;
}

double* FindPointVariable(FEATURE_POINT* point, const std::string& name) {
  if (!point || name.empty() || name[0] != '_') return nullptr;
  if (name == "_PT") return &point->_PT;
  if (name == "_PX") return &point->_PX;
  if (name == "_PY") return &point->_PY;
  if (name == "_PZ") return &point->_PZ;
  if (name == "_PA") return &point->_PA;
  if (name == "_PB") return &point->_PB;
  if (name == "_PR") return &point->_PR;
  if (name == "_PH") return &point->_PH;
  if (name == "_PN") return &point->_PN;
  for (int i = 0; i < 2; ++i) {
    if (name == kPointKinds[i].name) {
      g_PointKindValues[i] = kPointKinds[i].value;
      return &g_PointKindValues[i];
    }
  }
  return nullptr;
}

bool SameFeatureSize(const FEATURE_GEOMETRY& a, const FEATURE_GEOMETRY& b) {
  const int compared[] = {FW_FD, FW_FL, FW_FW, FW_FH, FW_FB, FW_Fd};
  // Position words such as FW_FX are left out, so equal features at different places match. The
  // negated test makes a NaN count as a difference.
  for (int w : compared)
    if (!(std::fabs(a.words[w] - b.words[w]) < 1e-6)) return false;
  return true;
}

double* TRAJECTORY::FindVariable(const std::string& name) {
  if (name.empty() || name[0] != '_') return nullptr;
  for (int i = 0; i < count_; ++i)
    if (name == names_[i]) return &values_[i];
  return nullptr;
}

double* TRAJECTORY::ParseAssignment(TRAJECTORY* record, const char*& cursor) {
  if (!cursor) return nullptr;
  while (*cursor == ' ' || *cursor == '\n' || *cursor == '\r') ++cursor;
  const char* eq = std::strchr(cursor, '=');
  if (!eq) return nullptr;
  const char* end = eq;
  while (end > cursor + 1 && end[-1] == ' ') --end;
  // Only blanks before the '=' are cut, never the first character.
  std::string name(cursor, static_cast<size_t>(end - cursor));
  // The cursor moves on even when the name is unknown or record is null, so the caller can still
  // read the value. From " _DEPZ = 5" the name is "_DEPZ" and the cursor stops at " 5". Without a
  // '=' only leading blanks are skipped.
  cursor = eq + 1;
  return record ? record->FindVariable(name) : nullptr;
}

namespace {
const char* const kDrillingNames[] = {"_DEPZ", "_CHIP", "_PTOP", "_PBOT",
                                      "_GAPZ", "_KOFZ", "_MDEP", "_FWRK"};
const char* const kPocketNames[] = {"_VOLM", "_DEPZ", "_KOFR", "_CDIR", "_BEGN", "_FWRK",
                                    "_FINZ", "_USID", "_UBOT", "_FFIN", "_SFIN", "_RADP",
                                    "_PLNG", "_DMHL", "_ANHL", "_LRCP", "_FPLN", "_INDP"};
const char* const kContourNames[] = {"_CDIR", "_CORR", "_ENTR", "_LEN1", "_SEG1", "_ANG1",
                                     "_BET1", "_EXIT", "_LEN2", "_SEG2", "_ANG2", "_BET2"};
} // namespace

// The base class is built before v, but it only stores the address. The count must match both the
// name table and the size of v.
UNIVERSAL_DRILLING::UNIVERSAL_DRILLING() : TRAJECTORY(kDrillingNames, v, 8) {}
PARAMETERS* UNIVERSAL_DRILLING::Clone() const {
  // Building a new object makes the base point at the copy's own v; only the numbers are then
  // taken over. The copy has no parent, and the caller must delete it.
  auto* copy = new UNIVERSAL_DRILLING;
  std::memcpy(copy->v, v, sizeof v);
  return copy;
}
POCKET_MILLING::POCKET_MILLING() : TRAJECTORY(kPocketNames, v, 18) {}
PARAMETERS* POCKET_MILLING::Clone() const {
  auto* copy = new POCKET_MILLING;
  std::memcpy(copy->v, v, sizeof v);
  return copy;
}
CONTOUR_MILLING::CONTOUR_MILLING() : TRAJECTORY(kContourNames, v, 12) {}
PARAMETERS* CONTOUR_MILLING::Clone() const {
  auto* copy = new CONTOUR_MILLING;
  std::memcpy(copy->v, v, sizeof v);
  return copy;
}

// ---- cycle scope -----------------------------------------------------------

MANUFACTUR_FEATURE::~MANUFACTUR_FEATURE() {
  // These three must come from new and belong to this scope alone. Code that replaces one has to
  // delete the old object itself.
  delete feature;
  delete trajectory;
  delete point;
}

double* MANUFACTUR_FEATURE::FindCycleParam(const std::string& name) {
  return owner ? owner->GetParamValue(name) : nullptr;
}

double* MANUFACTUR_FEATURE::FindVariable(const std::string& name) {
  // The cycle's own parameters come first, so a row named like a feature, trajectory or point word
  // hides that word.
  if (double* value = FindCycleParam(name)) return value;
  if (feature) {
    if (double* value = FindFeatureVariable(feature, name)) return value;
  }
  if (trajectory) {
    if (double* value = trajectory->FindVariable(name)) return value;
  }
  if (point) {
    if (double* value = FindPointVariable(point, name)) return value;
  }
  return parent ? parent->FindVariable(name) : nullptr;
}

std::string* MANUFACTUR_FEATURE::FindText(const std::string& name) {
  return parent ? parent->FindText(name) : nullptr;
}
