#include "ncout/Program.h"

#include <unordered_map>
#include <utility>

#include "core/CoreMessages.h"
#include "ncout/Cadre.h"
#include "ncout/ExternalPost.h"
#include "ncout/ModalState.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "platform/com/Variant.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/PostServices.h"
#include "shell/DocumentStore.h"

std::vector<std::string> CProgramTextList::Utf8() const {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::u16string& item : items) out.push_back(zavek::os::Utf16ToUtf8(item));
  return out;
}

namespace {

void CopyArray(CCountedArray<CCadreISO*>& to, const CCountedArray<CCadreISO*>& from) {
  if (&to == &from) return;
  to.Free();
  for (std::uint32_t i = 0; i < from.Count(); ++i) to.AddPtr(from[i]);
}

// How often each frame is to leave an array.
using FrameCounts = std::unordered_map<const CCadreISO*, std::uint32_t>;

// Takes out of the array, for each frame counted, as many of its first
// occurrences as counted; the others keep their order. One pass however many
// frames leave (removing them one at a time moves the rest once per frame).
void RemoveFrames(CCountedArray<CCadreISO*>& array, FrameCounts counts) {
  if (counts.empty() || array.Count() == 0) return;
  std::vector<CCadreISO*> kept;
  kept.reserve(array.Count());
  for (std::uint32_t i = 0; i < array.Count(); ++i) {
    auto found = counts.find(array[i]);
    if (found != counts.end() && found->second > 0) {
      --found->second;
      continue;
    }
    kept.push_back(array[i]);
  }
  array.Free();
  for (CCadreISO* frame : kept) array.AddPtr(frame);
}

// A record value of the expected type, or the standard conversion of
// another; false (field unchanged) for a missing or unconvertible value.
bool ReadValue(CDocumentStore& store, const char16_t* name, VARTYPE type, Variant& out) {
  const Variant& value = store.ReadNamedValue(Bstr(name));
  if (value.vt == VT_EMPTY) return false;
  out = value;
  if (out.vt == type) return true;
  return SUCCEEDED(out.ChangeType(type));
}

void ReadInt(CDocumentStore& store, const char16_t* name, std::int32_t& field) {
  Variant v;
  if (ReadValue(store, name, VT_I4, v)) field = v.lVal;
}

void ReadDouble(CDocumentStore& store, const char16_t* name, double& field) {
  Variant v;
  if (ReadValue(store, name, VT_R8, v)) field = v.dblVal;
}

void ReadBool(CDocumentStore& store, const char16_t* name, bool& field) {
  const Variant& value = store.ReadNamedValue(Bstr(name));
  if (value.vt == VT_BOOL) {
    field = value.boolVal != 0;
    return;
  }
  Variant v;
  if (ReadValue(store, name, VT_BOOL, v)) field = v.boolVal == VARIANT_TRUE;
}

} // namespace

CPROGRAM::CPROGRAM() = default;

CPROGRAM::~CPROGRAM() {
  arCadres.Free();
  arOwnCadres.Free();
  arPathCadres.Free();
  arPathParents.Free();
}

CPROGRAM& CPROGRAM::operator=(const CPROGRAM& other) {
  if (this == &other) return *this;
  CopyArray(arCadres, other.arCadres);
  CopyArray(arOwnCadres, other.arOwnCadres);
  CopyArray(arPathCadres, other.arPathCadres);
  CopyArray(arPathParents, other.arPathParents);
  KoffVelosity = other.KoffVelosity;
  Transparency = other.Transparency;
  Accuracy = other.Accuracy;
  isToolHide = other.isToolHide;
  isPathHide = other.isPathHide;
  indCODE = other.indCODE;
  nINCH = other.nINCH;
  assemblyFaults = other.assemblyFaults;
  return *this;
}

// ---- record --------------------------------------------------------------------

bool CPROGRAM::Load() {
  CDocumentStore store;
  if (!store.OpenRecordForRead(Bstr(kProgramRecordKey))) return false;
  ReadInt(store, u"nINCH", nINCH);
  ReadDouble(store, u"Transparency", Transparency);
  ReadDouble(store, u"Accuracy", Accuracy);
  ReadDouble(store, u"KoffVelosity", KoffVelosity);
  ReadBool(store, u"isToolHide", isToolHide);
  ReadBool(store, u"isPathHide", isPathHide);
  ReadInt(store, u"indCODE", indCODE);
  ModalState.nUnits = nINCH;
  ModalState.dUnits = nINCH;
  return true;
}

bool CPROGRAM::Save() {
  CDocumentStore store;
  if (!store.OpenRecordForWrite(Bstr(kProgramRecordKey))) return false;
  store.AppendInt(nINCH, Bstr(u"nINCH"));
  store.AppendDouble(Transparency, Bstr(u"Transparency"));
  store.AppendDouble(Accuracy, Bstr(u"Accuracy"));
  store.AppendDouble(KoffVelosity, Bstr(u"KoffVelosity"));
  store.AppendBool(isToolHide, Bstr(u"isToolHide"));
  store.AppendBool(isPathHide, Bstr(u"isPathHide"));
  store.AppendInt(indCODE, Bstr(u"indCODE"));
  return store.Commit();
}

// ---- assembly ------------------------------------------------------------------

namespace {
ProgramAssembler g_programAssembler = nullptr;
}  // namespace

void SetProgramAssembler(ProgramAssembler assembler) { g_programAssembler = assembler; }

void CPROGRAM::BuildFromPlan() {
  if (g_programAssembler) g_programAssembler(*this);
}

void CPROGRAM::BeginAssembly() {
  arCadres.Free();
  ResetProgramState();
  g_Alphabet.CalculateMetric(0);
}

void CPROGRAM::AppendHeaderFrames(CNodeList& programList, const std::u16string& partName, const double* stockMin,
                                  const double* stockMax) {
  if (ModalState.VERSION == "18") {
    // The head opens the program ("%" and the program number on the usual
    // controls): nothing may come before it, the part name follows.
    programList.Append(new CCadre_Head());
    programList.Append(new CCadre_Comment(Bstr(partName)));
    programList.Append(new CCadre_Safe());
    return;
  }
  programList.Append(new CCadre_Comment(Bstr(partName)));
  const double zero[3] = {0, 0, 0};
  if (!stockMin) stockMin = zero;
  if (!stockMax) stockMax = zero;
  programList.Append(new CCadre_STOCK_min(stockMin[0], stockMin[1], stockMin[2]));
  programList.Append(new CCadre_STOCK_max(stockMax[0], stockMax[1], stockMax[2]));
  programList.Append(new CCadre_Safe());
}

void CPROGRAM::FinishAssembly(CNodeList& programList, const CNodeList& operationFrames,
                              const CNodeList& subPrograms) {
  if (CNode* tail = programList.Tail()) {
    const CCadreISO* last = tail->As<CCadreISO>();
    ModalState.X = last->X2;
    ModalState.Y = last->Y2;
    ModalState.Z = last->Z2;
  }
  programList.Append(new CCadre_Comment(Bstr(u"")));
  programList.Append(new CCadre_M5());
  programList.Append(new CCadre_M30());

  CCadreISO* previous = nullptr;
  for (CNode* node = programList.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    if (previous && frame->nTool == -1) frame->nTool = previous->nTool;
    previous = frame;
  }

  arCadres.Free();
  for (CNode* node = programList.Head(); node; node = node->next) arCadres.AddPtr(node->As<CCadreISO>());
  // The program's own frames: those of the list that belong to no operation.
  FrameCounts ofOperations;
  ofOperations.reserve(static_cast<size_t>(operationFrames.Count()));
  for (CNode* node = operationFrames.Head(); node; node = node->next) ++ofOperations[node->As<CCadreISO>()];
  CCountedArray<CCadreISO*> own(kProgramArrayStep);
  CopyArray(own, arCadres);
  RemoveFrames(own, std::move(ofOperations));
  for (std::uint32_t i = 0; i < own.Count(); ++i) arOwnCadres.AddPtr(own[i]);

  for (CNode* node = subPrograms.Head(); node; node = node->next) {
    const CSubProgram* sub = node->As<CSubProgram>();
    if (!sub) continue;
    for (CNode* f = sub->output.Head(); f; f = f->next) arCadres.AddPtr(f->As<CCadreISO>());
  }

  if (ModalState.VERSION == "18") {
    PARAMETERS* planScope = GetPlanScope();
    auto* end = new CCadre_End();
    end->pScope->parent = planScope;
    arCadres.AddPtr(end);
    arOwnCadres.AddPtr(end);
    for (CNode* node = programList.Head(); node; node = node->next) {
      CCadreISO* frame = node->As<CCadreISO>();
      if (frame->pScope && !frame->pScope->parent) frame->pScope->parent = planScope;
    }
  }
}

void CPROGRAM::DeleteOwnFrames() {
  ReleasePathMotions();
  // The frames are gone from the program as well.
  FrameCounts own;
  own.reserve(arOwnCadres.Count());
  for (std::uint32_t i = 0; i < arOwnCadres.Count(); ++i) ++own[arOwnCadres[i]];
  RemoveFrames(arCadres, std::move(own));
  for (std::uint32_t i = 0; i < arOwnCadres.Count(); ++i) delete arOwnCadres[i];
  arOwnCadres.Free();
}

void CPROGRAM::ReleasePathMotions() {
  for (std::uint32_t i = 0; i < arPathCadres.Count(); ++i) {
    CCadreISO* motion = arPathCadres[i];
    CCadreISO* parent = arPathParents[i];
    // A frame that owns its children (a machine cycle) may have deleted
    // them itself; only motions still under their frame are deleted here.
    bool present = false;
    for (std::uint32_t k = 0; parent && k < parent->children.Count(); ++k)
      if (parent->children[k] == motion) present = true;
    if (!present) continue;
    parent->children.RemovePoint(motion);
    delete motion;
  }
  arPathCadres.Free();
  arPathParents.Free();
}

// ---- output --------------------------------------------------------------------

bool CPROGRAM::IsOwnOutput() {
  return ModalState.VERSION == "18" && !ModalState.isDefaultText && !ModalState.USE_PYTHON;
}

void CPROGRAM::OutputFrames(CNodeList& lines) {
  ResetProgramState();
  int number = 1;
  struct CallLine {
    ProgramLine* line;
    CCadreISO* frame;
  };
  std::vector<CallLine> calls;
  for (std::uint32_t i = 0; i < arCadres.Count(); ++i) {
    CCadreISO* frame = arCadres[i];
    frame->nLines = 0;
    // The output copies of every frame, also of the subprogram blocks' frames
    // that no operation pass has refreshed.
    frame->SetOutputValues();
    number = frame->Write(lines, number);
    if (frame->kind == 'P' && lines.Tail()) calls.push_back({lines.Tail()->As<ProgramLine>(), frame});
    // A frame that cannot be written ends the program there.
    if (ModalState.IsOutputFailed()) return;
  }
  if (IsOwnOutput()) {
    ModalState.sMode = "end";
    for (std::uint32_t i = 0; i < arCadres.Count() && !ModalState.IsOutputFailed(); ++i)
      number = arCadres[i]->Write(lines, number);
    if (ModalState.IsOutputFailed()) return;
  }
  int sum = 0;
  for (std::uint32_t i = 0; i < arCadres.Count(); ++i) {
    arCadres[i]->nFirstLine = sum;
    sum += arCadres[i]->GetLineCount();
  }
  // A call's "_Num" is known only once its subprogram's frames are numbered:
  // the call is written once more (text discarded) to take it.
  for (const CallLine& call : calls) {
    if (call.line->text.length() == 0) continue;
    CNodeList scratch;
    call.frame->Write(scratch, call.frame->nFrame - 1);
    FreeProgramLines(scratch);
  }
}

bool CPROGRAM::WriteProgram(IProgramTextList* program, IProgramTextList* messages, IProgramTextList* intermediate) {
  ModalState.isDefaultText = false;
  ModalState.ClearMessages();
  CNodeList lines;
  OutputFrames(lines);
  std::vector<std::u16string> texts;
  texts.reserve(static_cast<size_t>(lines.Count()));
  for (CNode* node = lines.Head(); node; node = node->next) {
    const Bstr& t = node->As<ProgramLine>()->text;
    texts.emplace_back(t.c_str() ? t.c_str() : u"", t.length());
  }
  bool written = false;
  if (!assemblyFaults.empty()) {
    // A program without the moves of an operation it names is never given
    // out as the plan's program.
    if (program) program->Clear();
    std::u16string text;
    for (const std::u16string& fault : assemblyFaults) {
      ModalState.AddMessage(zavek::os::Utf16ToCp1251(fault));
      text += fault + u"\n";
    }
    ShowCoreMessage(text + u"Программа не сформирована.", kModuleCaption);
  } else if (ModalState.IsOutputFailed()) {
    // Nothing of a program that could not be written is shown or run
    // through the script; the messages say why.
    if (program) program->Clear();
    ShowCoreMessage(zavek::os::Cp1251ToUtf16(ModalState.sOutputError), kModuleCaption);
  } else if (IsOwnOutput()) {
    // The texts are all the program list needs: the lines go first.
    FreeProgramLines(lines);
    if (program) program->SetAll(texts);
    if (messages && ModalState.messages.IsEmpty()) messages->Add(u" OK!");
    written = true;
  } else {
    // The postprocessor reads the lines from its input file: they are not
    // kept beside the program it writes.
    const bool input = WriteInputTmp(lines);
    FreeProgramLines(lines);
    if (input) {
      written = RunExternalPostprocessor(program, messages);
      if (written) ReadPathTmp();
    }
  }
  if (messages && !ModalState.messages.IsEmpty()) {
    if (messages->Count() > 0 && messages->Text(0).find(u"OK!") != std::u16string::npos) messages->Clear();
    for (CNode* node = ModalState.messages.Head(); node; node = node->next) {
      const Bstr& m = node->String();
      messages->Add(std::u16string(m.c_str() ? m.c_str() : u"", m.length()));
    }
  }
  FreeProgramLines(lines);
  if (intermediate) intermediate->SetAll(texts);
  return written;
}

ProgramPanelFramesGuard::ProgramPanelFramesGuard(CPROGRAM& program) : program_(program) {
  for (std::uint32_t i = 0; i < program.arOwnCadres.Count(); ++i) own_.push_back(program.arOwnCadres[i]);
}

ProgramPanelFramesGuard::~ProgramPanelFramesGuard() {
  FrameCounts own;
  own.reserve(own_.size());
  for (CCadreISO* frame : own_) ++own[frame];
  RemoveFrames(program_.arCadres, std::move(own));
  program_.arOwnCadres.Free();
  program_.arPathCadres.Free();
  program_.arPathParents.Free();
}
