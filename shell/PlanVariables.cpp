// The variables that the plan answers to postprocessor templates, cycle
// parameters and formulas (the PLAN_PARAMETERS scope).
#include <cstring>
#include <ctime>

#include "core/Globals.h"
#include "ncout/ModalState.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "setup/SPID.h"
#include "shell/Plan.h"
#include "shell/Settings.h"

namespace {

// FindVariable hands out addresses of modifiable doubles, so pi needs a variable of its own; a
// write through the pointer does not reach g_Pi.
double g_planPi = g_Pi;

// A cached value is asked again while it is still (about) zero.
bool NeedsValue(double value) { return value < g_Tolerance; }

bool IsRowName(const std::string& name) {
  // The length of 5 guarantees a character at offset 4, where the callers start reading the index.
  return name.size() >= 5 && (name.find("TOOL") != std::string::npos || name.find("FIXT") != std::string::npos);
}

}  // namespace

std::string PlanDateText(int day, int month, int year) { return zavek::os::FormatC("%02d-%02d-%d", day, month, year); }
std::string PlanTimeText(int hour, int minute) { return zavek::os::FormatC("%02d:%02d", hour, minute); }

void CPLAN::ClearCachedValues() {
  // Zero marks these values as not yet read, and FindVariable asks for them again on the next
  // request. The stock box has its own flag because a coordinate of 0 is a valid value.
  for (double& v : stockBox) v = 0;
  blankMass = partMass = partDensity = rapidFeed = mainTime = auxTime = batchSize = preparationTime = fixtureCount =
      0;
  stockBoxValid = 0;
}

// Cuts the buffer at the first dot, or leaves it whole if there is none, and turns the number
// before it from counting from 1 to counting from 0: "3" gives 2. Text without leading digits
// gives -1. The callers rely on the cut, because they find the member name behind the terminator
// written here.
int CPLAN::ParseItemIndex(char* cursor) {
  char* end = cursor;
  while (*end && *end != '.') ++end;
  *end = 0;
  // "i" stands for the current loop index, rounded because it is kept as a double: 2.0 gives 2
  // after the cast, and index 1.
  if (std::strcmp(cursor, "i") == 0) return static_cast<int>(ModalState.dLoopIndex + 0.5) - 1;
  // Leading digits with an optional sign; anything else ends the number.
  const char* p = cursor;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 1000000000LL) break;  // far past any table
  }
  return static_cast<int>(negative ? -value : value) - 1;
}

// ---------------------------------------------------------------- numbers

double* CPLAN::FindRowVariable(bool fixture, int index, const std::string& member) {
  CSPID* setup = GetSPID();
  if (!setup) return nullptr;
  ParamTool* row = fixture ? GetPlanSetupLink().GetFixture(*setup, index) : setup->GetToolPosition(index);
  if (!row) return nullptr;
  if (!fixture) {
    if (member == "_EXIS") {
      // Having a file name is enough to count as existing; without one the stored value is
      // returned unchanged.
      if (!row->sFileName.empty()) row->ExistsValue = 1.0;
      return &row->ExistsValue;
    }
    if (member == "_DIAM") return &row->Diameter;
    if (member == "_TYPE") return &row->TypeValue;
  } else {
    if (member == "_XPOS") return &row->CorrectX;
    if (member == "_YPOS") return &row->CorrectY;
    if (member == "_ZPOS") return &row->CorrectZ;
  }
  if (double* value = row->FindVariable(member)) return value;
  planScope->SetError(u"Инструмент не содержит параметра " + zavek::os::Cp1251ToUtf16(member));
  return nullptr;
}

// Answers with the address of a member instead of a value, and with null for a name it does not
// know. Cached values are fetched on first request. A service that is not set leaves its value as
// it stands, and the pointer is returned all the same.
double* CPLAN::FindVariable(const std::string& name) {
  if (name == "M_PI" || name == "_M_PI") return &g_planPi;
  if (name == "_M__E") return &e;
  if (name == "_M_RD") return &radToDeg;
  if (name == "_M_DR") return &degToRad;
  // Known only inside a loop, where the index is above zero.
  if (name == "i") return ModalState.dLoopIndex > 0 ? &ModalState.dLoopIndex : nullptr;
  if (name == "_INCH") return &ModalState.dUnits;

  PlanServices& services = GetPlanServices();
  if (name == "_FMAX") {
    // A result below the tolerance is not kept as an answer: the next request asks again.
    if (NeedsValue(rapidFeed)) rapidFeed = g_Settings.RapidSpeed;
    return &rapidFeed;
  }
  if (name == "_MZAG") {
    if (NeedsValue(blankMass) && services.blankMass) blankMass = services.blankMass();
    return &blankMass;
  }
  if (name == "_MDET") {
    if (NeedsValue(partMass) && services.partMass) partMass = services.partMass();
    return &partMass;
  }
  if (name == "_DENS") {
    if (NeedsValue(partDensity) && services.partDensity) partDensity = services.partDensity();
    return &partDensity;
  }
  if (name == "_TOSN" || name == "_TVSP") {
    double& value = name == "_TOSN" ? mainTime : auxTime;
    // One call fills both times, whichever was asked for. The other is then normally at hand when
    // its own name comes up.
    if (NeedsValue(value) && services.sumOperationTimes) services.sumOperationTimes(mainTime, auxTime);
    return &value;
  }
  if (name == "_NPAR" || name == "_TPZK") {
    double& value = name == "_NPAR" ? batchSize : preparationTime;
    if (NeedsValue(value) && services.loadBatchParams) services.loadBatchParams(batchSize, preparationTime);
    return &value;
  }

  static const char* const kStockNames[] = {"_STX1", "_STY1", "_STZ1", "_STX2", "_STY2", "_STZ2"};
  for (int k = 0; k < 6; ++k) {
    if (name != kStockNames[k]) continue;
    // One reading serves the six names. NeedsValue would not do here, since stock coordinates may
    // be zero or negative.
    if (!stockBoxValid) {
      if (CSPID* setup = GetSPID()) GetPlanSetupLink().GetStockBox(*setup, stockBox);
      stockBoxValid = 1;
    }
    return &stockBox[k];
  }

  if (name == "_NPOS" || name == "_ZTOP" || name == "_ZSAF" || name == "_ST_T" || name == "_NFIX") {
    CSPID* setup = GetSPID();
    if (!setup) return nullptr;
    if (name == "_ZTOP") return &setup->SaftyZone.Z1;
    if (name == "_ZSAF") return &setup->SaftyZone.Z0;
    if (name == "_NPOS") {
      // Read anew on each request, as are the stock kind and the fixture count. The member only
      // gives the number an address as a double.
      toolPositionsValue = setup->GetToolCount();
      return &toolPositionsValue;
    }
    if (name == "_ST_T") {
      stockKindValue = GetPlanSetupLink().GetStockKind(*setup);
      return &stockKindValue;
    }
    fixtureCount = GetPlanSetupLink().GetFixtureCount(*setup);
    return &fixtureCount;
  }

  if (!IsRowName(name)) return nullptr;
  const bool fixture = name.find("TOOL") == std::string::npos;
  std::string text = name;
  // Must be settled before ParseItemIndex, which overwrites the dot with a terminator.
  const bool hasMember = text.find('.', 4) != std::string::npos;
  const int index = ParseItemIndex(&text[4]);
  if (!hasMember) return nullptr;
  // Takes what follows that terminator: "TOOL3._DIAM" has become "TOOL3", index 2, and the member
  // is "_DIAM".
  const std::string member(text.c_str() + std::strlen(text.c_str()) + 1);
  return FindRowVariable(fixture, index, member);
}

// ---------------------------------------------------------------- texts

std::string* CPLAN::FindRowText(bool fixture, int index, const std::string& member) {
  CSPID* setup = GetSPID();
  if (!setup) return nullptr;
  ParamTool* row = fixture ? GetPlanSetupLink().GetFixture(*setup, index) : setup->GetToolPosition(index);
  if (!row) return nullptr;
  if (member == "sName") {
    // Tool and fixture texts share this one buffer, so the next row text overwrites it. A caller
    // that needs two of them must copy the first.
    rowText_ = zavek::os::Utf16ToCp1251(row->sPsevName.Utf16());
    return &rowText_;
  }
  if (member == "sMark" || member == "sGOST") {
    rowText_ = zavek::os::Utf16ToCp1251(GetPlanSetupLink().GetRowText(*setup, fixture, index, member));
    return &rowText_;
  }
  return nullptr;
}

std::string* CPLAN::FindText(const std::string& name) {
  if (name == "_sMEMSTR") return &ModalState.sMemory;
  if (name == "_sDATE" || name == "_sTIME") {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (!local) return nullptr;
    if (name == "_sDATE") {
      // std::tm counts months from 0 and years from 1900.
      dateText = PlanDateText(local->tm_mday, local->tm_mon + 1, local->tm_year + 1900);
      return &dateText;
    }
    timeText = PlanTimeText(local->tm_hour, local->tm_min);
    return &timeText;
  }
  if (name == "_sPOST" || name == "_sExt" || name == "_sST_TYPE") {
    CSPID* setup = GetSPID();
    if (!setup) return nullptr;
    if (name == "_sST_TYPE") {
      stockKindText = zavek::os::Utf16ToCp1251(GetPlanSetupLink().GetStockKindName(*setup));
      return &stockKindText;
    }
    CPostProcessor* post = setup->GetPostProcessor();
    if (!post) return nullptr;
    if (name == "_sPOST") {
      postText_ = zavek::os::Utf16ToCp1251(post->name);
      return &postText_;
    }
    extText_ = zavek::os::Utf16ToCp1251(post->FILE_EXTENSION);
    return &extText_;
  }
  if (!IsRowName(name)) return nullptr;
  // Splits the name in the same way as FindVariable; a change to the row syntax has to be made in
  // both.
  const bool fixture = name.find("TOOL") == std::string::npos;
  std::string text = name;
  const bool hasMember = text.find('.', 4) != std::string::npos;
  const int index = ParseItemIndex(&text[4]);
  if (!hasMember) return nullptr;
  const std::string member(text.c_str() + std::strlen(text.c_str()) + 1);
  return FindRowText(fixture, index, member);
}

// ---------------------------------------------------------------- part parameters

bool CPLAN::ReadPartParameters(bool full) {
  // The values go into the parameter object, are read there and come back whether or not
  // ReadFromModel reports success, so a field it leaves alone keeps its old value. A new field has
  // to be added to both copies. partParameters must be set before the call.
  DETAIL_PARAMETERS& p = *partParameters;
  p.sMaterial = partValues.sMaterial.Utf16();
  p.sGroup = partValues.sGroup.Utf16();
  p.sMCcode = partValues.sMCcode.Utf16();
  p.highDateTime = partValues.highDateTime;
  p.lowDateTime = partValues.lowDateTime;
  p.HB = partValues.HB;
  p.HRC = partValues.HRC;
  p.KVMet = partValues.KVMet;
  p.XMat = partValues.XMat;
  p.KShl = partValues.KShl;
  p.SigmV = partValues.SigmV;
  const bool readNow = p.ReadFromModel(full);
  partValues.sMaterial = Bstr(p.sMaterial);
  partValues.sGroup = Bstr(p.sGroup);
  partValues.sMCcode = Bstr(p.sMCcode);
  partValues.highDateTime = p.highDateTime;
  partValues.lowDateTime = p.lowDateTime;
  partValues.HB = p.HB;
  partValues.HRC = p.HRC;
  partValues.KVMet = p.KVMet;
  partValues.XMat = p.XMat;
  partValues.KShl = p.KShl;
  partValues.SigmV = p.SigmV;
  // Masses and density follow the part.
  blankMass = partMass = partDensity = 0;
  // The masses and density have just been zeroed, so their next request in FindVariable goes to
  // the services again.
  return readNow;
}
