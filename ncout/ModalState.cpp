/*
 * Holds the output state that frame building and program writing share, with the rules for
 * resetting it. A reset also clears sEvalError and isTemplateActive, which refer to the
 * postprocessor's record, so its readers see that change too. A tool change marks all three axes
 * lost, and later moves take the marks for the axes they write.
 */
#include "ncout/ModalState.h"

#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/PostServices.h"

MODAL_STATE ModalState;

MODAL_STATE::MODAL_STATE()
    : isExport(PostModalState().isExport),
      sEvalError(PostModalState().sEvalError),
      isTemplateActive(PostModalState().isTemplateActive),
      VERSION(PostModalState().VERSION),
      CODING_CHAR(PostModalState().CODING_CHAR),
      isDefaultText(PostModalState().isDefaultText),
      USE_PYTHON(PostModalState().USE_PYTHON),
      EDM_ARTA(PostModalState().EDM_ARTA) {
  ResetProgramState(*this);
  // ResetProgramState leaves these fields alone, so they get their first values here.
  isExport = false;
  nUnits = 0;
  dUnits = 0.0;
  sMode = "here";
}

MODAL_STATE::~MODAL_STATE() { ClearMessages(); }

void MODAL_STATE::AddMessage(const std::string& cp1251) {
  messages.AppendString(Bstr(zavek::os::Cp1251ToUtf16(cp1251)));
}

std::vector<std::string> MODAL_STATE::MessagesUtf8() const {
  std::vector<std::string> out;
  for (CNode* node = messages.Head(); node; node = node->next)
    out.push_back(zavek::os::Utf16ToUtf8(std::u16string(node->String().c_str(), node->String().length())));
  return out;
}

void MODAL_STATE::ClearMessages() { messages.FreeStrings(); }

void MODAL_STATE::FailOutput(const std::string& cp1251) {
  if (!sOutputError.empty()) return;
  // IsOutputFailed() tests for a non-empty text, so an empty one is replaced to count as a fault
  // too.
  sOutputError = cp1251.empty() ? std::string("?") : cp1251;
  AddMessage(sOutputError);
}

void ResetProgramState(MODAL_STATE& state) {
  state.X = state.Y = state.Z = kNoPosition;
  state.nTool = -1;
  state.nSpindle = 5;
  state.S = 0.0;
  state.F = 0.0;
  state.nSubProgram = 1;
  state.isLastRapid = false;
  state.lostAxes = 0;
  for (int axis = 0; axis < 3; ++axis) state.runEnd[axis] = state.runWritten[axis] = kNoPosition;
  state.dFrameCounter = 0.0;
  state.isPrevNumbered = false;
  state.sMode = "here";
  state.sMemory.clear();
  state.sEvalError.clear();
  state.isTemplateActive = false;
  state.dLoopIndex = 0.0;
  state.sOutputError.clear();
}

void ForgetWrittenPosition(MODAL_STATE& state) {
  state.lostAxes = 7u;
  g_Alphabet.ForgetValues({"X", "Y", "Z"});
}

unsigned TakeLostAxes(unsigned axes, MODAL_STATE& state) {
  const unsigned lost = state.lostAxes & axes;
  // With lostAxes 7 and axes 3 the result is 3 and 4 stays set: Z is still owed to a later move.
  state.lostAxes &= ~axes;
  return lost;
}
