/*
 * Holds the state shared by NC program frames and turns a frame into program lines. A new frame
 * starts from the current modal position, feed and spindle speed; its geometry is copied into
 * separate output values, and a template reads those by name while writing. Parents write their
 * children in order, passing the running number from one to the next. Finished text goes into a
 * list of lines, each pointing back to its frame.
 */
#include "ncout/Cadre.h"

#include <cstdio>

#include "display/Unit.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/TemplateOutput.h"
#include "platform/os/TextCodec.h"
#include "postproc/FrameTemplates.h"

NC_FRAME_SETTINGS& NcFrameSettings() {
  static NC_FRAME_SETTINGS settings;
  return settings;
}

void FreeProgramLines(CNodeList& lines) {
  for (CNode* node = lines.Head(); node; node = node->next) delete node->As<ProgramLine>();
  lines.Clear();
}

// Pure ASCII text that fits the stack buffer is widened byte by byte; the first byte of 0x80 or
// above, or a longer text, sends the whole string through the code page conversion instead.
Bstr NcLineText(const std::string& cp1251) {
  char16_t wide[kNcTextBufferSize];
  if (cp1251.size() < kNcTextBufferSize) {
    size_t k = 0;
    for (; k < cp1251.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(cp1251[k]);
      if (c >= 0x80) break;
      wide[k] = c;
    }
    if (k == cp1251.size()) return Bstr(std::u16string_view(wide, k));
  }
  return Bstr(zavek::os::Cp1251ToUtf16(cp1251));
}

void AppendOutputLine(CCadreISO* frame, CNodeList& lines, const std::string& text) {
  if (ModalState.isExport) return;
  auto* line = new ProgramLine;
  line->text = NcLineText(text);
  line->pFrame = frame;
  lines.Append(line);
}

CCadreISO::CCadreISO()
    : F(ModalState.F),
      S(ModalState.S),
      outX1(ModalState.X),
      outX2(ModalState.X),
      outZ1(ModalState.Z),
      outZ2(ModalState.Z),
      outF(ModalState.F),
      X1(ModalState.X),
      Y1(ModalState.Y),
      Z1(ModalState.Z),
      X2(ModalState.X),
      Y2(ModalState.Y),
      Z2(ModalState.Z) {
  pScope = new CODE_PARAMETERS(this, nullptr);
}

CCadreISO::~CCadreISO() {
  delete pScope;
  children.Free();
}

// Speed or feed below 1e-6 counts as not given and takes the modal value, while the spindle is
// overwritten regardless.
void CCadreISO::FillModalValues() {
  if (S < 1e-6) S = ModalState.S;
  if (F < 1e-6) F = ModalState.F;
  nSpindle = ModalState.nSpindle;
}

void CCadreISO::SetOutputValues() {
  outX1 = X1;
  outX2 = X2;
  outZ1 = Z1;
  outZ2 = Z2;
  outF = F;
}

// X, Z and feed resolve to the output copies, so they are current only after SetOutputValues; Y
// and S resolve to the frame's own fields. Unknown names give null.
double* CCadreISO::FindVariable(const std::string& name) {
  if (name.size() == 3 && name[0] == '_') {
    const char axis = name[1], end = name[2];
    if (end == '2') {
      if (axis == 'X') return &outX2;
      if (axis == 'Y') return &Y2;
      if (axis == 'Z') return &outZ2;
    } else if (end == '1') {
      if (axis == 'X') return &outX1;
      if (axis == 'Y') return &Y1;
      if (axis == 'Z') return &outZ1;
    }
  } else if (NameIs(name, "_S")) {
    return &S;
  } else if (NameIs(name, "_F")) {
    return &outF;
  } else if (NameIs(name, "_M345")) {
    return &M345;
  }
  return nullptr;
}

std::string* CCadreISO::FindText(const std::string&) { return nullptr; }

int CCadreISO::GetLineCount() { return pTemplate ? nLines : 1; }

void CCadreISO::CollectUnits(CCountedArray<CUnit*>& array) {
  if (isNoDisplay) return;
  for (int i = 0; i < units.Count; ++i) array.Add(*units.Units.At(i));
}

void CCadreISO::AppendTo(CNodeList& list) { list.Append(this); }

int CCadreISO::Write(CNodeList&, int) { return 0; }

void CCadreISO::HighlightUnits() { units.Highlight(); }
void CCadreISO::UnhighlightUnits() { units.Unhighlight(); }

// The output copies stay where they were until SetOutputValues runs again.
void CCadreISO::Move(double dx, double dy, double dz) {
  X1 += dx;
  Y1 += dy;
  Z1 += dz;
  X2 += dx;
  Y2 += dy;
  Z2 += dz;
  units.Move(dx, dy, dz);
}

PATH_TOTALS* CCadreISO::NewStatistics() { return new PATH_TOTALS(); }

const char* CCadreISO::FrameNumberText(int number) {
  char* buffer = NcTextBuffer();
  if (number == -1) {
    buffer[0] = ' ';
    buffer[1] = 0;
    return buffer;
  }
  ModalState.dFrameCounter += 1.0;
  ModalState.isDefaultText = true;
  // The number is assigned once and kept on later calls. Adding 0.1 keeps the cast from truncating
  // a counter just under a whole number: 7.0 gives 7, written as N007.
  if (nFrame == -1) nFrame = static_cast<int>(ModalState.dFrameCounter + 0.1);
  std::snprintf(buffer, kNcTextBufferSize, " N%03d  ", nFrame);
  return buffer;
}

int CCadreISO::WriteChildFrames(CNodeList& lines, int number) {
  for (std::uint32_t k = 0; k < children.Count(); ++k) {
    CCadreISO* child = children[k];
    if (!child) continue;
    child->isInheritNumber = true;
    // Must precede Write, or the child's template would read stale coordinates.
    child->SetOutputValues();
    number = child->Write(lines, number);
  }
  return number;
}

void CCadreISO::OverrideTemplateLines(const TEMPLATE_LINE& line) {
  if (pTemplate) TemplateSaveAndOverrideLines(*pTemplate, line);
}

void CCadreISO::RestoreTemplateLines() {
  if (pTemplate) TemplateRestoreLines(*pTemplate);
}

// Children get this frame's parent scope, not this frame's scope, so they look outward from the
// same level as it does.
void CCadreISO::ShareScopeWithChildren() {
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* child = children[k]) child->pScope->parent = pScope->parent;
}

bool CCadreISO::WriteByTemplate(FRAME_TEMPLATE* frameTemplate, CNodeList& lines, int& number) {
  // Without a template nothing is changed, and the caller learns that no output was made.
  if (!frameTemplate) return false;
  pTemplate = frameTemplate;
  OutputFrameByTemplate(frameTemplate, this, lines, number, '0');
  return true;
}
