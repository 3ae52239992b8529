// The wire-EDM values every operation carries: defaults, copy, record and
// the variables a wire-EDM postprocessor reads.
#include "ncout/ModalState.h"
#include "operation/Mill.h"
#include "platform/os/TextCodec.h"

namespace {

// Each row ties a record name and a postprocessor variable to one member, so copying, saving,
// loading and lookup walk the same table and a new row reaches all four.
struct EdmSlot {
  const char* stored;    // record name
  const char* variable;  // postprocessor variable
  double CMill::*value;
};

const EdmSlot kEdmSlots[] = {
    {"EDM_Gen", "_EDM_Gen", &CMill::EDM_Gen}, {"EDM_T", "_EDM_T", &CMill::EDM_T},
    {"EDM_Q", "_EDM_Q", &CMill::EDM_Q},       {"EDM_D", "_EDM_D", &CMill::EDM_D},
    {"EDM_W", "_EDM_W", &CMill::EDM_W},       {"EDM_L", "_EDM_L", &CMill::EDM_L},
    {"EDM_B", "_EDM_B", &CMill::EDM_B},       {"EDM_E", "_EDM_E", &CMill::EDM_E},
    {"EDM_P", "_EDM_P", &CMill::EDM_P},
};

}  // namespace

// Defaults are set by hand, not through the table, so a value added there needs its own line here.
void CMill::InitEdm() {
  EDM_Gen = 0;
  EDM_T = 100.0;
  EDM_Q = 25.0;
  EDM_D = 1.0;
  EDM_W = 1.0;
  EDM_L = 1.0;
  EDM_B = 5.0;
  EDM_E = 0.5;
  EDM_P = 0;
  sEdmGen = Bstr(u"");
}

void CMill::CopyEdm(const CMill& other) {
  for (const EdmSlot& slot : kEdmSlots) this->*slot.value = other.*slot.value;
}

void CMill::SaveEdm(CDocumentStore& store) {
  for (const EdmSlot& slot : kEdmSlots) store.AppendDouble(this->*slot.value, Bstr(slot.stored));
}

void CMill::LoadEdm(CDocumentStore& store) {
  for (const EdmSlot& slot : kEdmSlots) this->*slot.value = store.ReadNamedValue(Bstr(slot.stored)).ToDouble();
}

// Hands out the address of the member itself, so a write through it changes this operation; null
// means EDM_ARTA is off or no row has that name.
double* CMill::GetEdmVariable(const std::string& name) {
  if (!ModalState.EDM_ARTA) return nullptr;
  for (const EdmSlot& slot : kEdmSlots)
    if (name == slot.variable) return &(this->*slot.value);
  return nullptr;
}

std::string* CMill::GetEdmGenText(const std::string& name) {
  if (!ModalState.EDM_ARTA || name != "_EDM_GenStr") return nullptr;
  // Only 0 and 1 select a code; with another value sEdmGen keeps its earlier text.
  if (EDM_Gen == 0)
    sEdmGen = Bstr(u"I40");
  else if (EDM_Gen == 1)
    sEdmGen = Bstr(u"I00");
  // The converted text lives in a member so the returned pointer outlasts the call; the next
  // successful call overwrites it.
  edmGenText8_ = zavek::os::Utf16ToCp1251(sEdmGen.View());
  return &edmGenText8_;
}
