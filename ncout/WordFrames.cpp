/*
 * Writes the frames that consist of one word, a comment, a tool change, a stock corner or a
 * marker. Most Write methods first offer the frame to the template of its kind and, if that is not
 * used, append a default text with a frame number through WriteDefaultWord; markers and stop
 * points have no default, and stock corners use no template. The running number is passed in and
 * the next free one returned, so callers must chain the result. Spindle and tool frames also
 * change ModalState when constructed, which makes the order of creation matter.
 */
#include "ncout/WordFrames.h"

#include <cmath>
#include <cstdio>

#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "platform/os/TextCodec.h"
#include "postproc/FrameTemplates.h"
#include "postproc/PostProcessor.h"

namespace {

// Lends the pointer held by g_FrameTemplates, null when the kind has no template. `kind` is not
// checked and must be a valid index.
FRAME_TEMPLATE* KindTemplate(int kind) { return g_FrameTemplates[static_cast<size_t>(kind)].get(); }

// N + the word, through AppendOutputLine; the next running number.
int WriteDefaultWord(CCadreISO* frame, CNodeList& lines, int number, const std::string& word) {
  std::string text = frame->FrameNumberText(number);
  text += word;
  AppendOutputLine(frame, lines, text);
  return number + 1;
}

// Line breaks are replaced because the result has to stay within a single program line.
std::string Cp1251OneLine(const std::u16string& text) {
  std::string out = zavek::os::Utf16ToCp1251(text);
  ReplaceLineBreaks(out);
  return out;
}

// Dividing by 60 turns seconds into minutes: a SpindleTime of 3 adds 0.05 of idle time.
PATH_TOTALS* SpindleTotals() {
  auto* totals = new PATH_TOTALS();
  totals->idleTime = NcFrameSettings().SpindleTime / 60.0;
  return totals;
}

} // namespace

// ---- comment -----------------------------------------------------------------

CCadre_Comment::CCadre_Comment(const Bstr& text) : sText(text) {
  // Converted once, here; a later change of sText does not reach the text that is written.
  text8_ = Cp1251OneLine(std::u16string(sText.c_str(), sText.length()));
}

// Hands out the address of the frame's own text, valid as long as the frame lives. A '%s' field
// naming this variable gets its text this way.
std::string* CCadre_Comment::FindText(const std::string& name) {
  if (NameIs(name, kCommentTextVariable)) return &text8_;
  return CCadreISO::FindText(name);
}

// A template has priority, an export without one leaves the comment out, and the default text goes
// in without a number, so the counter comes back unchanged.
int CCadre_Comment::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_Comm), lines, number)) return number;
  if (ModalState.isExport) return number;
  ModalState.isDefaultText = true;
  AppendOutputLine(this, lines, " ( " + text8_ + " )");
  return number;
}

// ---- spindle -------------------------------------------------------------------

#define ZAVEK_SPINDLE_FRAME(Class, Kind, Letter, State, Word)                       \
  Class::Class() {                                                                  \
    kind = Letter;                                                                  \
    nSpindle = State;                                                               \
    ModalState.nSpindle = State;                                                    \
    pTemplate = KindTemplate(Kind);                                                 \
  }                                                                                 \
  void Class::FillModalValues() { ModalState.nSpindle = State; }                    \
  int Class::Write(CNodeList& lines, int number) {                                  \
    nSpindle = State;                                                               \
    ModalState.nSpindle = State;                                                    \
    if (WriteByTemplate(KindTemplate(Kind), lines, number)) return number;          \
    return WriteDefaultWord(this, lines, number, Word);                             \
  }                                                                                 \
  PATH_TOTALS* Class::NewStatistics() { return SpindleTotals(); }

// The state is set on construction and again in Write: frames can be built well before they are
// written, and by then ModalState may hold the state of a later one. The template is also looked
// up anew for each write.
ZAVEK_SPINDLE_FRAME(CCadre_M3, FK_M03, '3', 3, "M03")
ZAVEK_SPINDLE_FRAME(CCadre_M4, FK_M04, '4', 4, "M04")
ZAVEK_SPINDLE_FRAME(CCadre_M5, FK_M05, '5', 5, "M05")
#undef ZAVEK_SPINDLE_FRAME

// ---- single words ----------------------------------------------------------------

#define ZAVEK_WORD_FRAME(Class, Kind, Letter, Word)                                 \
  Class::Class() {                                                                  \
    kind = Letter;                                                                  \
    pTemplate = KindTemplate(Kind);                                                 \
  }                                                                                 \
  int Class::Write(CNodeList& lines, int number) {                                  \
    if (WriteByTemplate(KindTemplate(Kind), lines, number)) return number;          \
    return WriteDefaultWord(this, lines, number, Word);                             \
  }

ZAVEK_WORD_FRAME(CCadre_M1, FK_M01, '0', "M01")
ZAVEK_WORD_FRAME(CCadre_M8, FK_M08, '8', "M08")
ZAVEK_WORD_FRAME(CCadre_M9, FK_M09, '9', "M09")
ZAVEK_WORD_FRAME(CCadre_M30, FK_M30, 'e', "M30")
#undef ZAVEK_WORD_FRAME

// ---- markers -----------------------------------------------------------------------

#define ZAVEK_MARKER_FRAME(Class, Kind)                                             \
  Class::Class() { pTemplate = KindTemplate(Kind); }                                \
  int Class::Write(CNodeList& lines, int number) {                                  \
    WriteByTemplate(KindTemplate(Kind), lines, number);                             \
    return number;                                                                  \
  }

ZAVEK_MARKER_FRAME(CCadre_NameOper, FK_NameOper)
ZAVEK_MARKER_FRAME(CCadre_BegOper, FK_BegOper)
ZAVEK_MARKER_FRAME(CCadre_EndOper, FK_EndOper)
ZAVEK_MARKER_FRAME(CCadre_Head, FK_Head)
ZAVEK_MARKER_FRAME(CCadre_End, FK_End)
#undef ZAVEK_MARKER_FRAME

int CCadre_NameOper::GetLineCount() { return pTemplate ? nLines : 0; }
// As for the operation name above: without a template the marker writes nothing, so it counts no
// lines whatever nLines holds.
int CCadre_BegOper::GetLineCount() { return pTemplate ? nLines : 0; }
int CCadre_EndOper::GetLineCount() { return pTemplate ? nLines : 0; }

CCadre_SP::CCadre_SP(double stop) : dStop(stop) { pTemplate = KindTemplate(FK_SP); }

// Returns the address of the member, so a formula reads the current value; other names go on to
// the base class.
double* CCadre_SP::FindVariable(const std::string& name) {
  if (NameIs(name, "_Tstop")) return &dStop;
  return CCadreISO::FindVariable(name);
}

// The result of WriteByTemplate is ignored because there is no default text to fall back on;
// without a template the number comes back unchanged.
int CCadre_SP::Write(CNodeList& lines, int number) {
  WriteByTemplate(KindTemplate(FK_SP), lines, number);
  return number;
}

// ---- tool change -----------------------------------------------------------------

CCadre_T::CCadre_T(int toolIndex, int spindleState) {
  // nTool counts from 0, the template variables from 1. Changing from index 2 to index 4 gives _T0
  // = 3 and _T = 5. The previous tool must be read from ModalState before the next line overwrites
  // it; an index of -1 there gives _T0 = 0.
  nTool = toolIndex;
  dT = toolIndex + 1.0;
  dT0 = ModalState.nTool + 1.0;
  ModalState.nTool = toolIndex;
  nSpindle = spindleState;
  ModalState.nSpindle = spindleState;
  pTemplate = KindTemplate(FK_T);
}

void CCadre_T::FillModalValues() {
  // For this version only the tool, S, F and the spindle state are carried over; for others the
  // base class decides.
  if (ModalState.VERSION == "18") {
    ModalState.nTool = nTool;
    ModalState.S = S;
    ModalState.F = F;
    ModalState.nSpindle = nSpindle;
  } else {
    CCadreISO::FillModalValues();
  }
}

double* CCadre_T::FindVariable(const std::string& name) {
  if (NameIs(name, "_T")) return &dT;
  if (NameIs(name, "_T0")) return &dT0;
  return CCadreISO::FindVariable(name);
}

int CCadre_T::Write(CNodeList& lines, int number) {
  number = WriteToolChange(lines, number);
  // Where the change leaves the tool is the control's affair: the next move
  // writes its whole position.
  ForgetWrittenPosition();
  return number;
}

// Without a template the change takes one line, or two when g_StringOffset has text, and each
// takes its own number.
int CCadre_T::WriteToolChange(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_T), lines, number)) return number;
  // The postprocessor's format is used only if it takes exactly one integer, the one argument
  // passed below; otherwise "T%d" replaces it. Index 4 then gives "T5".
  const std::string& format = IsSingleIntFormat(g_FormatT) ? g_FormatT : std::string("T%d");
  char word[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The word is cut at 127 characters, the buffer less its terminating zero.
  std::snprintf(word, sizeof(word), format.c_str(), nTool + 1);
#pragma GCC diagnostic pop
  number = WriteDefaultWord(this, lines, number, word);
  if (!g_StringOffset.empty()) {
    // The second line takes the next number of the counter; the frame keeps
    // the number of its first line.
    const int first = nFrame;
    // -1 is the value of a frame that has no number yet.
    nFrame = -1;
    number = WriteDefaultWord(this, lines, number, Cp1251OneLine(g_StringOffset));
    nFrame = first;
  }
  return number;
}

// Time grows with the distance between the tool positions: from index 1 to 4 with a ToolChangeTime
// of 10 it is 3 * 10 / 60 = 0.5. The start is ModalState.nTool at the moment of the call, so it
// must be asked before FillModalValues makes this tool the current one.
PATH_TOTALS* CCadre_T::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  totals->idleTime = std::abs(ModalState.nTool - nTool) * NcFrameSettings().ToolChangeTime / 60.0;
  return totals;
}

// ---- safe start, stock corners, synchronisation ------------------------------------

CCadre_Safe::CCadre_Safe() { pTemplate = KindTemplate(FK_Safe); }

// The default line takes a number even if the postprocessor's initial text is empty.
int CCadre_Safe::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_Safe), lines, number)) return number;
  return WriteDefaultWord(this, lines, number, Cp1251OneLine(g_StringInit));
}

namespace {
// Shared by both corners, which differ only in the word. The two blanks at its end separate it
// from the X address.
int WriteStockCorner(CCadreISO* frame, CNodeList& lines, int number, const char* word, double x, double y,
                     double z) {
  std::string text = frame->FrameNumberText(number);
  text += word;
  text += FormatAddressValue("X", x, false);
  text += FormatAddressValue("Y", y, false);
  text += FormatAddressValue("Z", z, false);
  AppendOutputLine(frame, lines, text);
  return number + 1;
}
} // namespace

// No template is looked up here or in Write, so pTemplate is not set by this class.
CCadre_STOCK_min::CCadre_STOCK_min(double x, double y, double z) : dX(x), dY(y), dZ(z) {}
int CCadre_STOCK_min::Write(CNodeList& lines, int number) {
  return WriteStockCorner(this, lines, number, "STOCK_MIN  ", dX, dY, dZ);
}

CCadre_STOCK_max::CCadre_STOCK_max(double x, double y, double z) : dX(x), dY(y), dZ(z) {}
int CCadre_STOCK_max::Write(CNodeList& lines, int number) {
  return WriteStockCorner(this, lines, number, "STOCK_MAX  ", dX, dY, dZ);
}

CCadre_G66::CCadre_G66() = default;

// The constructor leaves pTemplate alone; the template is chosen only here, and the default word
// is the postprocessor's synchronisation code.
int CCadre_G66::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_G42), lines, number)) return number;
  return WriteDefaultWord(this, lines, number, Cp1251OneLine(g_CodeSynchronNullSpindel));
}
