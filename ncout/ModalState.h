#pragma once
// The NC output state: while frames are built, the machine state the program
// so far leaves (position, tool, spindle, feed, speed); while frames are
// written, the state of the writing (frame counter, template output mode,
// text register, loop index, messages). One instance, used on the host's
// user-interface thread only.
//
// The fields that the postprocessor reader and the formula evaluator share
// with the output (VERSION, CODING_CHAR, USE_PYTHON, EDM_ARTA, isDefaultText,
// isExport, isTemplateActive, sEvalError) live in the postprocessor's record
// (PostModalState()); here they are references to it, so both sides see one
// value.
#include <string>
#include <vector>

#include "core/NodeList.h"

struct MODAL_STATE {
  MODAL_STATE();
  ~MODAL_STATE();
  MODAL_STATE(const MODAL_STATE&) = delete;
  MODAL_STATE& operator=(const MODAL_STATE&) = delete;

  // Appends a message of the template output (8-bit text, code page 1251).
  void AddMessage(const std::string& cp1251);
  // The messages as UTF-8 texts, in order (for tests and reports).
  std::vector<std::string> MessagesUtf8() const;
  // Frees the message texts.
  void ClearMessages();
  // The program cannot be written as it stands (a formula without a value, a
  // number out of range, a bad format): the first such fault is kept and
  // added to the messages; the writing stops at the frame that met it.
  void FailOutput(const std::string& cp1251);
  bool IsOutputFailed() const { return !sOutputError.empty(); }

  double X, Y, Z;          // 100000.0 = no position known yet
  int nTool;               // -1 = no tool yet
  int nSpindle;            // 3 clockwise, 4 counter-clockwise, 5 stopped
  double S;                // spindle speed in force
  double F;                // feed in force
  int nSubProgram;         // number the next subprogram takes
  bool isLastRapid;        // the last move written as default text was rapid
  unsigned lostAxes;       // axes the next move writes in full (a tool change): 1 X, 2 Y, 4 Z
  // Straight moves in default text: where the last one ended, and the X Y Z
  // its words left the controller at (a word left out keeps the one before).
  double runEnd[3];
  double runWritten[3];
  double dFrameCounter;    // counter of numbered program lines
  bool isPrevNumbered;     // the last template line written was numbered
  bool& isExport;          // an export run is under way (kept by the reset)
  std::string sMode;       // "here" or "end"
  std::string sMemory;     // text register ("_sMEMSTR"), 8-bit
  std::string& sEvalError; // last formula evaluation error, 8-bit
  bool& isTemplateActive;  // a template output is under way
  std::string& VERSION;    // the postprocessor's "VERSION" (kept)
  std::string& CODING_CHAR;
  bool& isDefaultText;     // some frame fell back to its default text (kept)
  bool& USE_PYTHON;
  bool& EDM_ARTA;
  double dLoopIndex;       // 1-based pass of a repeated template line, else 0
  CNodeList messages;      // wide texts, owned (kept)
  std::string sOutputError; // the fault that stopped the writing, 8-bit; empty while none
  int nUnits;              // 0 mm, 1 inch, 2 cm (kept)
  double dUnits;           // the same as a number ("_INCH") (kept)
};

extern MODAL_STATE ModalState;

// Sets every field that has a reset value; the postprocessor values, the
// export flag, the messages and the unit code are kept.
void ResetProgramState(MODAL_STATE& state = ModalState);

// A tool change may leave the tool anywhere: the position written so far no
// longer holds, and the next move (default text or template) writes X, Y
// and Z whatever the values before.
void ForgetWrittenPosition(MODAL_STATE& state = ModalState);
// The axes a move writing default text must write in full (1 X, 2 Y, 4 Z);
// they count as written afterwards.
unsigned TakeLostAxes(unsigned axes = 7u, MODAL_STATE& state = ModalState);

constexpr double kNoPosition = 100000.0;

// The largest magnitude of a number written into the NC program: eight
// integer digits, what controls read in an address word.
constexpr double kMaxNcValue = 99999999.0;
