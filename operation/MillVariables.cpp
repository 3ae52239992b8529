// The variables an operation answers to its scope (postprocessor templates,
// cycle formulas, feed and spindle formulas) and its totals.
#include <cmath>
#include <cstring>

#include "ncout/Cadre.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "shell/Settings.h"

namespace {

constexpr char kToolPrefix[] = "TOOL.";

// The parameter name of a "TOOL." name: the text after the prefix; false
// when the name does not contain it.
bool ToolParameterName(const std::string& name, std::string& parameter) {
  // The prefix is searched for anywhere in the name, so "TOOL._DIAM" gives "_DIAM", and text in
  // front of the prefix is dropped.
  const size_t at = name.find(kToolPrefix);
  if (at == std::string::npos) return false;
  parameter = name.substr(at + std::strlen(kToolPrefix));
  return true;
}

}  // namespace

// Answers the address of a member, not a copy, so the pointer depends on the life of the operation
// or its tool. Integers and derived values are first put into var members because the result must
// point to a double; these are refreshed only when the name is asked for again.
double* CMill::GetVariable(const std::string& name) {
  IMillPlan* plan = nullptr;
  if (NameIs(name, "_TPOS")) {
    // Tool positions count from 0 inside and from 1 outside: position 0 is answered as 1.
    varTPOS = nToolPosition + 1;
    return &varTPOS;
  }
  if (NameIs(name, "_TPRV")) {
    // PrevActiveTurn also considers the position it is given, so the search starts one before this
    // operation. Without a plan or an active neighbour, varTPRV keeps its last value; "_TNXT"
    // works the same way in the other direction.
    if ((plan = GetMillPlan()))
      if (CMill* prev = plan->PrevActiveTurn(nIndexInPlan - 1)) varTPRV = prev->nToolPosition + 1;
    return &varTPRV;
  }
  if (NameIs(name, "_TNXT")) {
    if ((plan = GetMillPlan()))
      if (CMill* next = plan->NextActiveTurn(nIndexInPlan + 1)) varTNXT = next->nToolPosition + 1;
    return &varTNXT;
  }
  if (NameIs(name, "_DIAM")) {
    varDIAM = 2 * Rcorrect;
    return &varDIAM;
  }
  if (NameIs(name, "_RCOR")) return &Rcorrect;
  if (NameIs(name, "_FEED")) return &Spod;
  if (NameIs(name, "_FVER")) {
    UpdatePlungeFeed();
    return &Fver;
  }
  if (NameIs(name, "_SPIN")) return &Nshp;
  if (NameIs(name, "_DEPT")) return &varDEPT;
  if (NameIs(name, "_STOP")) return &Tstop;
  if (NameIs(name, "_TIME")) return &TT;
  if (NameIs(name, "_TRAB") || NameIs(name, "_THOL") || NameIs(name, "_LRAB") || NameIs(name, "_LHOL")) {
    // The second and third letters choose the total: "_TRAB" gives Trab, "_LHOL" gives Lhol.
    double* value = name[1] == 'T' ? (name[2] == 'R' ? &Trab : &Thol) : (name[2] == 'R' ? &Lrab : &Lhol);
    // A total below 1e-6 counts as not computed. One pass over the frames then fills all four
    // members, and later requests use the kept values.
    if (*value < 1e-6) {
      PATH_TOTALS* totals = ComputeTotals();
      Trab = totals->workTime;
      Thol = totals->idleTime;
      Lrab = totals->workLength;
      Lhol = totals->idleLength;
      delete totals;
    }
    return value;
  }
  if (NameIs(name, "_F_TP")) {
    varF_TP = indSpod;
    return &varF_TP;
  }
  if (NameIs(name, "_S_TP")) {
    varS_TP = indNshp;
    return &varS_TP;
  }
  if (NameIs(name, "_F_ZZ")) {
    varF_ZZ = Szzz;
    return &varF_ZZ;
  }
  if (NameIs(name, "_VCUT")) {
    // Cutting speed is pi times diameter times spindle speed over 1000, with 0.002 joining the 2
    // of the diameter and the 1000. Radius 10 and speed 1000 give about 62.8. The result stays in
    // Vcut, so it is not derived again while it is nonzero.
    if (Vcut < 1e-6) Vcut = M_PI * 0.002 * Rcorrect * Nshp;
    varVCUT = Vcut;
    return &varVCUT;
  }
  if (NameIs(name, "_VREZ")) return &Vrezanie;
  if (NameIs(name, "_SDIR")) {
    // The numbers are those of the spindle codes M03 and M04.
    varSDIR = isM04 ? 4.0 : 3.0;
    return &varSDIR;
  }
  if (NameIs(name, "_INDP")) {
    plan = GetMillPlan();
    varINDP = plan ? plan->ActiveTurnOrdinal(this) : -1;
    return &varINDP;
  }

  // From here on a tool is needed; a negative position ends the search, for EDM names too.
  if (nToolPosition < 0) return nullptr;
  std::string parameter;
  if (!ToolParameterName(name, parameter)) return GetEdmVariable(name);

  if (ParamTool* tool = MillTool(nToolPosition)) {
    if (parameter == "_EXIS") {
      if (!tool->sFileName.empty()) tool->ExistsValue = 1.0;
      return &tool->ExistsValue;
    }
    if (parameter == "_DIAM") return &tool->Diameter;
    if (parameter == "_Wx") return &tool->CorrectX;
    if (parameter == "_Wy") return &tool->CorrectY;
    if (parameter == "_Wz") return &tool->CorrectZ;
    if (parameter == "_TYPE") return &tool->TypeValue;
    if (double* value = tool->FindVariable(parameter)) return value;
  }
  // Reached both when the tool lacks the parameter and when there is no tool at the position. The
  // error is noted in the scope, yet the EDM variables are still tried, by the name without its
  // prefix.
  if (pParameters)
    pParameters->SetError(u"Инструмент не содержит параметр " + zavek::os::Cp1251ToUtf16(parameter));
  return GetEdmVariable(parameter);
}

std::string* CMill::GetStringVariable(const std::string& name) {
  if (NameIs(name, "_sNAMEOPER")) {
    // The converted name is reused while both strings give the same BSTR pointer.
    if (nameTextSource_.IsNull() || nameTextSource_.GetBSTR() != sNameMill.GetBSTR()) {
      nameText8_ = zavek::os::Utf16ToCp1251(sNameMill.View());
      nameTextSource_ = sNameMill;
    }
    return &nameText8_;
  }
  ParamTool* tool = MillTool(nToolPosition);
  if (NameIs(name, "_sNAMETOOL") && tool) {
    // Both spellings of the tool name share this buffer, so the next request overwrites the text
    // behind an earlier pointer.
    toolText8_ = zavek::os::Utf16ToCp1251(tool->sPsevName.View());
    return &toolText8_;
  }
  if (nToolPosition < 0) return nullptr;
  std::string parameter;
  if (ToolParameterName(name, parameter)) {
    if (tool && parameter == "sName") {
      toolText8_ = zavek::os::Utf16ToCp1251(tool->sPsevName.View());
      return &toolText8_;
    }
    return GetEdmGenText(parameter);
  }
  return GetEdmGenText(name);
}

// The caller owns the result and deletes it. An excluded operation or one with a diagnostic gets
// the totals as constructed, without the spindle time.
PATH_TOTALS* CMill::ComputeTotals() {
  auto* totals = new PATH_TOTALS();
  if (HasDiagnostic() || isExclude) return totals;
  double feed = Spod;
  for (CNode* node = listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    // A feed stays in force until another frame sets one. With Spod 200, a frame of length 50 and
    // F 100 takes 0.5, and a following frame of length 100 without F takes 1.0, not 0.5.
    if (frame->F > 1e-6) feed = frame->F;
    PATH_TOTALS* own = frame->NewStatistics();
    if (!own) continue;
    if (feed > 1e-6) {
      totals->workLength += own->workLength;
      totals->workTime += own->workLength / feed;
    }
    totals->idleLength += own->idleLength;
    totals->idleTime += own->idleTime;
    totals->nCycles += own->nCycles;
    delete own;
  }
  // Needs the full idle length, so it comes after the loop: length 6000 at RapidSpeed 12 adds 0.5.
  if (g_Settings.RapidSpeed > 1e-6) totals->idleTime += totals->idleLength * 0.001 / g_Settings.RapidSpeed;
  totals->idleTime += 2 * g_Settings.SpindleTime / 60.0;
  return totals;
}
