/*
 * Gathers a run of frames into a subprogram block and lets call frames replay it at other places.
 * The CSubProgram constructor sets the current program aside and empties the list; frames added to
 * the list afterwards become the block when BuildFrames moves them to output and puts the program
 * back. A call frame keeps a plain pointer to the subprogram and takes path, statistics and line
 * highlighting from its output, so the subprogram must outlive its calls. The origin shift and
 * rotation frames represent their travel as a line. Written frames use their template if there is
 * one and a default text otherwise.
 */
#include "ncout/SubProgram.h"

#include <cmath>
#include <cstdio>

#include "core/Globals.h"
#include "core/PlaneGeometry.h"
#include "display/Unit.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/Sampling.h"
#include "ncout/TemplateOutput.h"
#include "ncout/WordFrames.h"
#include "postproc/Alphabet.h"
#include "postproc/FrameTemplates.h"

namespace {

FRAME_TEMPLATE* KindTemplate(int kind) { return g_FrameTemplates[static_cast<size_t>(kind)].get(); }

const char16_t kRule[] = u"==================================";

int WriteDefaultLine(CCadreISO* frame, CNodeList& lines, int number, const std::string& word) {
  std::string text = frame->FrameNumberText(number);
  text += word;
  AppendOutputLine(frame, lines, text);
  return number + 1;
}

// A point of a path element back in frame coordinates: arcs keep their
// points in the order of their plane (Unit.h).
void FrameCoordinates(const CUnit* unit, const UnitPoint& p, double& x, double& y, double& z) {
  // Copied first, so that lines and arcs of other planes come back as stored.
  x = p.x;
  y = p.y;
  z = p.z;
  if (unit->Kind != 'A') return;
  // A stored (1, 2, 3) becomes (1, 3, 2) for index 0 and (2, 3, 1) for index 2.
  switch (static_cast<const CArcUnit*>(unit)->PlaneIndex) {
    case 0:  // (u, v) = (Y, X), across Z
      y = p.z;
      z = p.y;
      break;
    case 2:  // (u, v) = (Y, Z), across X
      x = p.y;
      y = p.z;
      z = p.x;
      break;
    default:
      break;
  }
}

} // namespace

// ---- subprogram ------------------------------------------------------------------

CSubProgram::CSubProgram(CNodeList& list) : nNumber(ModalState.nSubProgram) {
  // The member initializer has already taken the old value: a counter at 3 makes this subprogram 3
  // and the next one 4.
  ++ModalState.nSubProgram;
  for (CNode* node = list.Head(); node; node = node->next) held.Append(node->Ptr());
  list.Clear();
}

CSubProgram::~CSubProgram() {
  // The frames in output are owned and deleted here, whereas those in held are merely let go.
  for (CNode* node = output.Head(); node; node = node->next) delete node->As<CCadreISO>();
  output.Clear();
  held.Clear();
}

void CSubProgram::BuildFrames(CNodeList& list) {
  char number[32];
  // Number 2 and name ABC give " SUBPROGRAM2  (ABC)".
  std::snprintf(number, sizeof number, "%d  (", nNumber);
  std::u16string header = u" SUBPROGRAM";
  for (const char* c = number; *c; ++c) header += static_cast<char16_t>(*c);
  // The append needs a valid pointer even for zero characters, hence the substitute for a null
  // one.
  header.append(name.c_str() ? name.c_str() : u"", name.length());
  header += u")";

  // Five comment frames stand before the begin frame. SimulateStep skips exactly these by index,
  // so a change in their number must be made there too.
  output.Append(new CCadre_Comment(Bstr(u"")));
  output.Append(new CCadre_Comment(Bstr(kRule)));
  output.Append(new CCadre_Comment(Bstr(header)));
  output.Append(new CCadre_Comment(Bstr(kRule)));
  output.Append(new CCadre_Comment(Bstr(u"")));
  output.Append(new CCadre_BegSubProgram(nNumber));
  // The block has to leave the list before the held program returns to it; in the other order the
  // main program would end up inside the subprogram.
  for (CNode* node = list.Head(); node; node = node->next) output.Append(node->Ptr());
  list.Clear();
  for (CNode* node = held.Head(); node; node = node->next) list.Append(node->Ptr());
  held.Clear();
  output.Append(new CCadre_EndSubProgram(nNumber));
}

int CSubProgram::FirstFrameNumber() const {
  for (CNode* node = output.Head(); node; node = node->next) {
    const CCadreISO* frame = node->As<CCadreISO>();
    // Gives the number before the first numbered frame, so 11 yields 10. Frames without a number,
    // such as unnumbered comments, are passed over, and -1 means none has one yet.
    if (frame && frame->nFrame > 0) return frame->nFrame - 1;
  }
  return -1;
}

// Writes nothing itself: the text of the subprogram comes from the frames in output.
int CSubProgram::Write(CNodeList&, int) { return 0; }

// ---- begin and end of the block ----------------------------------------------------

CCadre_BegSubProgram::CCadre_BegSubProgram(int number) : nNumber(number), dNumber(number) {
  pTemplate = KindTemplate(FK_BegSubProg);
}

double* CCadre_BegSubProgram::FindVariable(const std::string& name) {
  if (NameIs(name, "_P")) return &dNumber;
  return CCadreISO::FindVariable(name);
}

int CCadre_BegSubProgram::Write(CNodeList& lines, int number) {
  if (FRAME_TEMPLATE* t = KindTemplate(FK_BegSubProg)) {
    // The first feed inside the subprogram is always written.
    int start = -1;
    double value = 0, scaled = 0;
    // The results are not used; the call is made for its effect on the F word and must precede the
    // template output.
    g_Alphabet.FindWord("F", start, value, 'f', scaled);
    WriteByTemplate(t, lines, number);
    return number;
  }
  char text[32];
  std::snprintf(text, sizeof text, "BEG_SUBPROG %d", nNumber);
  return WriteDefaultLine(this, lines, number, text);
}

CCadre_EndSubProgram::CCadre_EndSubProgram(int number) : dNumber(number) { pTemplate = KindTemplate(FK_EndSubProg); }

double* CCadre_EndSubProgram::FindVariable(const std::string& name) {
  if (NameIs(name, "_P")) return &dNumber;
  return CCadreISO::FindVariable(name);
}

int CCadre_EndSubProgram::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_EndSubProg), lines, number)) return number;
  return WriteDefaultLine(this, lines, number, "END_SUBPROG");
}

// ---- shift of the work origin -----------------------------------------------------

CCadre_G54::CCadre_G54(double x1, double y1, double z1, double x2, double y2, double z2, double shiftX,
                       double shiftY, double shiftZ)
    : dX(shiftX), dY(shiftY), dZ(shiftZ) {
  // The end points describe the travel, while dX, dY and dZ hold the shift that is written;
  // neither is derived from the other.
  X1 = x1;
  Y1 = y1;
  Z1 = z1;
  X2 = x2;
  Y2 = y2;
  Z2 = z2;
  pTemplate = KindTemplate(FK_Offset);
}

double* CCadre_G54::FindVariable(const std::string& name) {
  if (NameIs(name, "_dX")) return &dX;
  if (NameIs(name, "_dY")) return &dY;
  if (NameIs(name, "_dZ")) return &dZ;
  return CCadreISO::FindVariable(name);
}

void CCadre_G54::BuildUnits() {
  units.Reset(1);
  // NewStatistics measures this line, so BuildUnits has to run before it.
  units.Add(new CLineUnit(X1, Y1, Z1, X2, Y2, Z2, true));
}

int CCadre_G54::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_Offset), lines, number)) return number;
  std::string text = "G54 ";
  text += FormatAddressValue("X", dX, true);
  text += FormatAddressValue("Y", dY, true);
  text += FormatAddressValue("Z", dZ, true);
  return WriteDefaultLine(this, lines, number, text);
}

PATH_TOTALS* CCadre_G54::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  // The travel to the new place counts as idle travel, whatever its direction.
  totals->idleLength = units.Length3D();
  return totals;
}

// ---- rotation -------------------------------------------------------------------

double RotationDegrees(double angle) {
  // A half turn stays positive and other angles change sign: pi gives 180, pi / 2 gives -90. For
  // -pi the sign change also yields 180, so both half turns read the same.
  if (std::fabs(angle - g_Pi) < 1e-6) return angle * 180.0 / g_Pi;
  return angle * -180.0 / g_Pi;
}

CCadre_G73::CCadre_G73(double x1, double y1, double z1, double x2, double y2, double z2, double angle)
    : dAngle(angle) {
  X1 = x1;
  Y1 = y1;
  Z1 = z1;
  X2 = x2;
  Y2 = y2;
  Z2 = z2;
  pTemplate = KindTemplate(FK_Rotate);
}

double* CCadre_G73::FindVariable(const std::string& name) {
  // The template gets the angle as stored, in radians; RotationDegrees is applied just for the
  // default text.
  if (NameIs(name, "_A")) return &dAngle;
  return CCadreISO::FindVariable(name);
}

void CCadre_G73::BuildUnits() {
  // No line is made for a zero angle or for a start equal to the end. The return comes before
  // Reset, so units stays as it was.
  if (std::fabs(dAngle) < g_Tolerance || SamePoint3D(X1, Y1, Z1, X2, Y2, Z2)) return;
  units.Reset(1);
  units.Add(new CLineUnit(X1, Y1, Z1, X2, Y2, Z2, true));
}

int CCadre_G73::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_Rotate), lines, number)) return number;
  std::string text = "G73 ";
  text += FormatAddressValue("H", RotationDegrees(dAngle), true);
  return WriteDefaultLine(this, lines, number, text);
}

// ---- call -------------------------------------------------------------------------

CCadre_CallSubProgram::CCadre_CallSubProgram(double x, double y, double z, double angle, CSubProgram* subProgram,
                                             int callIndex)
    : pSubProgram(subProgram),
      nCallIndex(callIndex),
      dCount(callIndex + 1.0),
      dSubProgram(subProgram ? subProgram->nNumber : 0),
      dFirstFrame(-1.0),
      dPlaceX(x),
      dPlaceY(y),
      dPlaceZ(z),
      dPlaceAngle(angle) {
  // By now dCount holds the call number counted from 1, so index 0 gives 1, and dSubProgram is 0
  // when there is no subprogram.
  kind = 'P';
  pTemplate = KindTemplate(FK_CallSubProg);
}

double* CCadre_CallSubProgram::FindVariable(const std::string& name) {
  if (NameIs(name, "_P")) return &dSubProgram;
  if (NameIs(name, "_Count")) return &dCount;
  if (NameIs(name, "_Num")) return &dFirstFrame;
  return CCadreISO::FindVariable(name);
}

void CCadre_CallSubProgram::BuildUnits() {
  if (!pSubProgram) return;
  // Counted first to size the array. The block's frames must have built their elements already, as
  // nothing here builds them; with none, the call keeps its previous state.
  int count = 0;
  for (CNode* node = pSubProgram->output.Head(); node; node = node->next)
    if (CCadreISO* frame = node->As<CCadreISO>()) count += frame->units.Count;
  if (count <= 0) return;
  units.Reset(count);
  for (CNode* node = pSubProgram->output.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    if (!frame) continue;
    // Clones, because the call moves and turns its elements while the originals serve further
    // calls.
    for (int i = 0; i < frame->units.Count; ++i)
      if (CUnit* unit = frame->units.GetUnit(i)) units.Add(unit->Clone());
  }
  // Shift first, then turn. SimulateStep places the frame starts in the same order, so the two
  // must be changed together.
  units.Move(dPlaceX, dPlaceY, dPlaceZ);
  if (std::fabs(dPlaceAngle) > g_Tolerance) units.Rotate(dPlaceAngle);
  if (units.Count <= 0) return;
  const CUnit* first = units.GetUnit(0);
  const CUnit* last = units.GetUnit(units.Count - 1);
  // Taken from the placed elements. X1 and Y1 are also the centre of rotation in SimulateStep,
  // which therefore depends on BuildUnits having run.
  if (first) FrameCoordinates(first, first->Start, X1, Y1, Z1);
  if (last) FrameCoordinates(last, last->End, X2, Y2, Z2);
}

int CCadre_CallSubProgram::Write(CNodeList& lines, int number) {
  if (FRAME_TEMPLATE* t = KindTemplate(FK_CallSubProg)) {
    // Looked up at output time, since the frame numbers must exist by then; until the block is
    // numbered _Num reads -1.
    if (pSubProgram) dFirstFrame = pSubProgram->FirstFrameNumber();
    WriteByTemplate(t, lines, number);
    return number;
  }
  char text[48];
  // The default text shows the index from 0, unlike _Count: the first call of subprogram 3 reads
  // "CALL_SUBPROG 3, 0".
  std::snprintf(text, sizeof text, "CALL_SUBPROG %d, %d", pSubProgram ? pSubProgram->nNumber : 0, nCallIndex);
  return WriteDefaultLine(this, lines, number, text);
}

PATH_TOTALS* CCadre_CallSubProgram::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  if (!pSubProgram) return totals;
  // The block's own frames are measured rather than the clones, as shifting and turning leave
  // lengths unchanged.
  for (CNode* node = pSubProgram->output.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    if (!frame) continue;
    PATH_TOTALS* part = frame->NewStatistics();
    totals->workLength += part->workLength;
    totals->idleLength += part->idleLength;
    totals->idleTime += part->idleTime;
    delete part;
  }
  return totals;
}

void CCadre_CallSubProgram::SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) {
  if (!pSubProgram) {
    // Cleared so that BeginSimulation does not return the count of an earlier sampling.
    nSamples = 0;
    return;
  }
  // The base method steps through the cloned elements with this call's F and speedFactor, not with
  // those of the block's frames.
  CCadreISO::SampleMotion3D(samples);
}

int CCadre_CallSubProgram::BeginSimulation(ISimulationEngine* engine) {
  // Kept because SimulateStep receives no engine; without it the steps still advance but highlight
  // nothing.
  engine_ = engine;
  return CCadreISO::BeginSimulation(engine);
}

void CCadre_CallSubProgram::SimulateStep(const CountedPoint3D* sample, int step) {
  if (!pSubProgram || !sample) return;
  CNodeList& block = pSubProgram->output;
  auto unhighlightBlock = [&]() {
    if (!engine_ || !block.Head()) return;
    const CCadreISO* first = block.Head()->As<CCadreISO>();
    engine_->HighlightProgramLines(pListControl.Get(), first ? first->nFirstLine : 0, block.Count(), false);
  };
  // pending_ holds the block's frames not yet passed. The first step refills it, so a replay
  // starts from the beginning.
  if (step == 0) {
    pending_.Clear();
    int index = 0;
    for (CNode* node = block.Head(); node; node = node->next, ++index)
      if (index >= 5) pending_.Append(node->Ptr());
  }
  const double c = std::cos(dPlaceAngle), s = std::sin(dPlaceAngle);
  for (CNode* node = pending_.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    if (!frame) continue;
    // Brings the frame's start to the place of the call. With place (100, 0), centre (100, 0) and
    // a half turn, a start at (10, 0) is shifted to (110, 0) and turned to (90, 0). Z is shifted
    // only.
    double x = frame->X1 + dPlaceX, y = frame->Y1 + dPlaceY;
    const double z = frame->Z1 + dPlaceZ;
    RotatePoint2D(X1, Y1, x, y, c, s);
    // A frame is reached when the sample falls on its start; samples inside a move usually match
    // nothing and leave the highlight alone.
    if (std::fabs(x - sample->x) < 1e-6 && std::fabs(y - sample->y) < 1e-6 && std::fabs(z - sample->z) < 1e-6) {
      // The old highlight goes first, as clearing covers the block and would wipe the new one. The
      // frames before the reached one are then removed, while it stays at the head.
      unhighlightBlock();
      if (engine_) engine_->HighlightProgramLines(pListControl.Get(), frame->nFirstLine, frame->GetLineCount(), true);
      while (pending_.Head() && pending_.Head()->Ptr() != frame) pending_.Remove(pending_.Head()->Ptr());
      // The list has just been changed, so the walk must stop here.
      break;
    }
  }
  // With at most one frame left to reach, the block is done and its highlight is removed.
  if (pending_.Count() <= 1) unhighlightBlock();
}
