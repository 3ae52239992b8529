/*
 * Turns moves, feeds, speeds and dwells into NC program lines, and straight moves and arcs also
 * into path elements. Making a feed, speed, line or arc frame puts its values or end position into
 * ModalState for the frames made after it. Later Write tries the template of the kind and, if that
 * declines, builds default text and returns the next number. Default text leaves out words that
 * ModalState shows to be in force, so frames have to be written in program order. An arc is
 * planned in plane coordinates and may come out as several arc or straight blocks.
 */
#include "ncout/MotionFrames.h"

#include <cmath>

#include "core/Globals.h"
#include "display/Unit.h"
#include "ncout/ArcBlocks.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/TemplateOutput.h"
#include "postproc/FrameTemplates.h"

namespace {

// The pointer is borrowed from g_FrameTemplates, and kind must be a valid index into it. The Write
// methods look the template up again through here instead of using pTemplate, so they follow what
// the table holds at that moment.
FRAME_TEMPLATE* KindTemplate(int kind) { return g_FrameTemplates[static_cast<size_t>(kind)].get(); }

void AddWord(std::string& text, const char* letter, double value, bool keepZero) {
  text += FormatAddressValue(letter, value, keepZero);
}

// The default text of a straight move from 1 to 2: "G00"/"G01" and the end
// words that changed (all of them for a full move, the lost ones too), the
// feed where it differs from the one in force.
int WriteStraightText(CCadreISO* frame, bool full, unsigned lost, CNodeList& lines, int number) {
  std::string text = frame->FrameNumberText(number);
  text += frame->isRapid ? "G00  " : "G01  ";
  bool any = false;
  const double start[3] = {frame->X1, frame->Y1, frame->Z1}, end[3] = {frame->X2, frame->Y2, frame->Z2};
  static const char* const kLetters[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    // Within a run of straight moves the controller stands where the words
    // written last put it: steps each too small to write add up until they
    // are written. A move that starts elsewhere follows some other frame:
    // the controller is taken to stand at its start.
    double& written = ModalState.runWritten[axis];
    // The test is exact: only a start equal to the stored end continues the run. Otherwise the
    // small steps held back so far are dropped.
    if (ModalState.runEnd[axis] != start[axis]) written = start[axis];
    // Let X move by 1 and Y by 0.0006 in each move, from Y 0. The first move leaves Y out. The
    // second ends at Y 0.0012: its own step is still 0.0006, but the distance to the written 0 is
    // 0.0012, so Y is written.
    const bool write = full || (lost & (1u << axis)) || std::fabs(end[axis] - start[axis]) > 0.001 ||
                       std::fabs(end[axis] - written) > 0.001;
    if (write) {
      AddWord(text, kLetters[axis], end[axis], false);
      written = end[axis];
      any = true;
    }
    // Updated for axes left out as well, so the next move is seen as a continuation while
    // runWritten lags behind by the steps not yet written.
    ModalState.runEnd[axis] = end[axis];
  }
  // A move too small for any word still gets its X, so the line does not consist of the G code
  // alone.
  if (!any) {
    AddWord(text, "X", frame->X2, false);
    ModalState.runWritten[0] = frame->X2;
  }
  // A feed move writes its feed whenever it differs from the one in force:
  // a pass after a plunge carries its own feed even when no feed frame was
  // put between them.
  if (!frame->isRapid && std::fabs(frame->F - ModalState.F) > 0.001) AddWord(text, "F", frame->F, false);
  // Read by WriteArcBlock, which repeats the feed on a feed arc after a rapid move.
  ModalState.isLastRapid = frame->isRapid;
  ModalState.F = frame->F;
  AppendOutputLine(frame, lines, text);
  return number + 1;
}

// Plane coordinates (a, b) and the across coordinate w of a point: (X, Y | Z),
// (Z, X | Y), (Y, Z | X) in the planes XY, ZX, YZ.
void ToPlane(int plane, double x, double y, double z, double& a, double& b, double& w) {
  // The axes follow each other in the cycle X, Y, Z, so one meaning of counter-clockwise serves
  // all three planes. In plane 1 the point X 5 Y 0 Z 20 becomes a 20, b 5, w 0. Any plane other
  // than 1 or 2 is taken as XY.
  switch (plane) {
    case 1: a = z, b = x, w = y; break;
    case 2: a = y, b = z, w = x; break;
    default: a = x, b = y, w = z; break;
  }
}

// Must stay the exact inverse of ToPlane, or planned blocks would come back with their axes
// exchanged: a 20, b 5, w 0 in plane 1 gives X 5 Y 0 Z 20 again.
void FromPlane(int plane, double a, double b, double w, double& x, double& y, double& z) {
  switch (plane) {
    case 1: z = a, x = b, y = w; break;
    case 2: y = a, z = b, x = w; break;
    default: x = a, y = b, z = w; break;
  }
}

// The planner sees only (a, b | w) and needs no knowledge of the plane. BuildUnits and Write both
// plan through here, so the path elements and the written blocks come from the same division of
// the arc.
ArcBlockPlanner PlanOf(const CCadre_ArcG02& arc) {
  double ca, cb, cw, sa, sb, sw, ea, eb, ew;
  ToPlane(arc.nPlane, arc.XC, arc.YC, arc.ZC, ca, cb, cw);
  ToPlane(arc.nPlane, arc.X1, arc.Y1, arc.Z1, sa, sb, sw);
  ToPlane(arc.nPlane, arc.X2, arc.Y2, arc.Z2, ea, eb, ew);
  ArcBlockPlanner plan;
  plan.SetArc(ca, cb, arc.R, sa, sb, sw, ea, eb, ew, arc.IsCounterClockwise());
  plan.Run();
  return plan;
}

// The path element of an arc (block) from 1 to 2 about the arc's centre.
CUnit* NewArcUnit(const CCadre_ArcG02& arc, double x1, double y1, double z1, double x2, double y2, double z2) {
  // XY goes in as (Y, X), the reverse of ToPlane's order, while the other planes go in as (Z, X)
  // and (Y, Z). Exchanging two axes mirrors the turn, so clockwise is -1 in plane 0 but 1 in
  // planes 1 and 2.
  const bool g02 = !arc.IsCounterClockwise();
  switch (arc.nPlane) {
    case 0:
      return new CArcUnit(arc.YC, arc.XC, arc.R, y1, x1, y2, x2, g02 ? -1 : 1, arc.isRapid, 0, z1, z2);
    case 1:
      return new CArcUnit(arc.ZC, arc.XC, arc.R, z1, x1, z2, x2, g02 ? 1 : -1, arc.isRapid, 1, y1, y2);
    case 2:
      return new CArcUnit(arc.YC, arc.ZC, arc.R, y1, z1, y2, z2, g02 ? 1 : -1, arc.isRapid, 2, x1, x2);
    default:
      return nullptr;
  }
}

} // namespace

namespace {

// The frame of a path element of the ZX half-plane (u = Z, v = X).
CCadreISO* MakeUnitFrame(const CUnit& unit) {
  // Kind decides the cast, so only a CArcUnit may carry 'A'; any other element becomes a straight
  // move. The feed of -1 passed below is not above 0 and so sets no feed of its own.
  if (unit.Kind == 'A') {
    const auto& arc = static_cast<const CArcUnit&>(unit);
    const UnitPoint &c = arc.Centre, &s = arc.Start, &e = arc.End;
    // Direction 1 is clockwise, matching what NewArcUnit gives for G02 in plane 1.
    if (arc.Direction == 1)
      return new CCadre_ArcG02(kPlaneZX, c.V(), c.U(), arc.Radius, s.V(), s.U(), e.V(), e.U(), -1, arc.Rapid);
    return new CCadre_ArcG03(kPlaneZX, c.V(), c.U(), arc.Radius, s.V(), s.U(), e.V(), e.U(), -1, arc.Rapid);
  }
  return new CCadre_LineG01(kPlaneZX, unit.Start.V(), unit.Start.U(), unit.End.V(), unit.End.U(), -1, unit.Rapid,
                            false, false);
}

// The constant is there for its initialiser, which registers the maker during static
// initialisation; the comma expression then yields true.
const bool kUnitFrameMakerInstalled = (SetUnitFrameMaker(&MakeUnitFrame), true);

} // namespace

// ---- feed, speed, dwell, point ----------------------------------------------

CCadre_F::CCadre_F(double feed) {
  F = feed;
  // In force at once for the frames built next. Write sets it again, because by then the state
  // follows the writing.
  ModalState.F = feed;
  pTemplate = KindTemplate(FK_F);
}

void CCadre_F::FillModalValues() { ModalState.F = F; }

int CCadre_F::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_F), lines, number)) return number;
  std::string text = FrameNumberText(number);
  // With F 200 in force from here, a following feed move of 200 leaves its F word out.
  ModalState.F = F;
  AddWord(text, "F", F, false);
  AppendOutputLine(this, lines, text);
  return number + 1;
}

CCadre_S::CCadre_S(double speed) {
  S = speed;
  ModalState.S = speed;
  pTemplate = KindTemplate(FK_S);
}

void CCadre_S::FillModalValues() { ModalState.S = S; }

int CCadre_S::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_S), lines, number)) return number;
  std::string text = FrameNumberText(number);
  ModalState.S = S;
  AddWord(text, "S", S, false);
  AppendOutputLine(this, lines, text);
  return number + 1;
}

CCadre_S_F::CCadre_S_F(double speed, double feed) {
  S = speed;
  F = feed;
  ModalState.S = speed;
  ModalState.F = feed;
  pTemplate = KindTemplate(FK_SF);
}

void CCadre_S_F::FillModalValues() {
  ModalState.S = S;
  ModalState.F = F;
}

// In default text both values share one line, so the pair uses one number where two separate
// frames would use two.
int CCadre_S_F::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_SF), lines, number)) return number;
  std::string text = FrameNumberText(number);
  ModalState.S = S;
  AddWord(text, "S", S, false);
  ModalState.F = F;
  AddWord(text, "F", F, false);
  AppendOutputLine(this, lines, text);
  return number + 1;
}

CCadre_G04::CCadre_G04(double dwellSeconds) : dwell(dwellSeconds) { pTemplate = KindTemplate(FK_G04); }

double* CCadre_G04::FindVariable(const std::string& name) {
  // Hands out the live field, so a template works on the frame's own dwell and not on a copy.
  if (NameIs(name, "_P")) return &dwell;
  return CCadreISO::FindVariable(name);
}

int CCadre_G04::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(KindTemplate(FK_G04), lines, number)) return number;
  std::string text = FrameNumberText(number);
  text += "G04  ";
  AddWord(text, "P", dwell, false);
  AppendOutputLine(this, lines, text);
  return number + 1;
}

PATH_TOTALS* CCadre_G04::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  // Seconds become minutes: a dwell of 30 counts as 0.5.
  totals->idleTime = dwell / 60.0;
  return totals;
}

CCadre_Point2D::CCadre_Point2D(double x, double y) {
  X2 = x;
  Y2 = y;
  pTemplate = KindTemplate(FK_G00_Point);
}

int CCadre_Point2D::Write(CNodeList& lines, int number) {
  TakeLostAxes(1u | 2u);  // X and Y are written here, Z stays lost
  if (WriteByTemplate(KindTemplate(FK_G00_Point), lines, number)) return number;
  std::string text = FrameNumberText(number);
  text += "G00  ";
  AddWord(text, "X", X2, true);
  AddWord(text, "Y", Y2, true);
  AppendOutputLine(this, lines, text);
  return number + 1;
}

// ---- straight move ------------------------------------------------------------

CCadre_LineG01::CCadre_LineG01(double x1, double y1, double z1, double x2, double y2, double z2, double feed,
                               bool rapid, bool full, bool hidden)
    : isFullXYZ(full) {
  X1 = x1;
  Y1 = y1;
  Z1 = z1;
  X2 = x2;
  Y2 = y2;
  Z2 = z2;
  if (feed > 0) F = feed;
  isRapid = rapid;
  isNoDisplay = hidden;
  // The position in force moves on as soon as the frame is built. The feed does not: ModalState.F
  // changes only when the move is written.
  ModalState.X = x2;
  ModalState.Y = y2;
  ModalState.Z = z2;
  kind = 'L';
  pTemplate = KindTemplate(rapid ? FK_G00 : FK_G01);
}

CCadre_LineG01::CCadre_LineG01(ZXPlaneTag, double x1, double z1, double x2, double z2, double feed, bool rapid,
                               bool full, bool hidden)
    : CCadre_LineG01(x1, 0.0, z1, x2, 0.0, z2, feed, rapid, full, hidden) {}

CCadre_LineG01::~CCadre_LineG01() = default;

void CCadre_LineG01::BuildUnits() {
  units.Reset(1);
  units.Add(new CLineUnit(X1, Y1, Z1, X2, Y2, Z2, isRapid));
}

int CCadre_LineG01::Write(CNodeList& lines, int number) {
  // Taken before the template is tried, so the marks are used up whichever way the move is
  // written. Left standing, they would force full words on a later move.
  const unsigned lost = TakeLostAxes();
  if (WriteByTemplate(KindTemplate(isRapid ? FK_G00 : FK_G01), lines, number)) return number;
  return WriteStraightText(this, isFullXYZ, lost, lines, number);
}

PATH_TOTALS* CCadre_LineG01::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  const double length = std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1) + (Z2 - Z1) * (Z2 - Z1));
  (isRapid ? totals->idleLength : totals->workLength) = length;
  return totals;
}

// ---- arcs -----------------------------------------------------------------------

CCadre_ArcG02::CCadre_ArcG02(int plane, double xc, double yc, double zc, double r, double x1, double y1,
                             double z1, double x2, double y2, double z2, double feed, bool rapid)
    : CCadre_ArcG02(false, plane, xc, yc, zc, r, x1, y1, z1, x2, y2, z2, feed, rapid) {}

CCadre_ArcG02::CCadre_ArcG02(ZXPlaneTag, double xc, double zc, double r, double x1, double z1, double x2,
                             double z2, double feed, bool rapid)
    : CCadre_ArcG02(false, kPlaneZX, xc, zc, r, x1, z1, x2, z2, feed, rapid) {}

CCadre_ArcG02::CCadre_ArcG02(bool g03, int plane, double xc, double yc, double zc, double r, double x1,
                             double y1, double z1, double x2, double y2, double z2, double feed, bool rapid)
    : isG03(g03) {
  X1 = x1;
  Y1 = y1;
  Z1 = z1;
  X2 = x2;
  Y2 = y2;
  Z2 = z2;
  InitArc(plane, xc, yc, zc, r, feed, rapid);
  ModalState.X = x2;
  ModalState.Y = y2;
  ModalState.Z = z2;
}

CCadre_ArcG02::CCadre_ArcG02(bool g03, ZXPlaneTag, double xc, double zc, double r, double x1, double z1,
                             double x2, double z2, double feed, bool rapid)
    : isG03(g03) {
  X1 = x1;
  Z1 = z1;
  X2 = x2;
  Z2 = z2;
  // Y1 and Y2 stay at the position in force.
  InitArc(1, xc, Y1, zc, r, feed, rapid);
  // ModalState.Y is left as it is, since the arc is given no Y of its own.
  ModalState.X = x2;
  ModalState.Z = z2;
}

// The ends and isG03 must be set before this call: outXC takes X1, and the template depends on the
// turn. Planes 0, 1 and 2 give the codes 17, 18 and 19.
void CCadre_ArcG02::InitArc(int plane, double xc, double yc, double zc, double r, double feed, bool rapid) {
  nPlane = plane;
  planeCode = plane + 17;
  XC = xc;
  YC = yc;
  ZC = zc;
  R = r;
  signedR = r;
  outXC = X1;
  if (feed > 0) F = feed;
  isRapid = rapid;
  angle = 0;
  kind = 'A';
  pTemplate = KindTemplate(isG03 ? FK_G03 : FK_G02);
}

CCadre_ArcG02::~CCadre_ArcG02() = default;

// Copies the centre X into outXC, the field that answers _X0; until the first call it holds the
// start X from InitArc.
void CCadre_ArcG02::SetOutputValues() {
  CCadreISO::SetOutputValues();
  outXC = XC;
}

// Values that depend on the start or the sweep are worked out at each lookup, since Write changes
// the ends from block to block. A pointer kept across blocks would still show the earlier value.
double* CCadre_ArcG02::FindVariable(const std::string& name) {
  if (NameIs(name, "_R")) {
    signedR = ArcSignedRadius(this);
    return &signedR;
  }
  if (NameIs(name, "_X0")) return &outXC;
  if (NameIs(name, "_Y0")) return &YC;
  if (NameIs(name, "_Z0")) return &ZC;
  if (NameIs(name, "_I")) {
    // The centre relative to the start: XC 10 and X1 4 give 6.
    I = XC - X1;
    return &I;
  }
  if (NameIs(name, "_J")) {
    J = YC - Y1;
    return &J;
  }
  if (NameIs(name, "_K")) {
    K = ZC - Z1;
    return &K;
  }
  if (NameIs(name, "_PLN")) {
    K = ZC - Z1;
    return &planeCode;
  }
  if (NameIs(name, "_ANG") || NameIs(name, "_X3") || NameIs(name, "_Y3") || NameIs(name, "_Z3")) {
    ArcSweepValues(this);
    if (NameIs(name, "_ANG")) return &angle;
    if (NameIs(name, "_X3")) return &X3;
    if (NameIs(name, "_Y3")) return &Y3;
    return &Z3;
  }
  return CCadreISO::FindVariable(name);
}

void CCadre_ArcG02::BuildUnits() {
  // Reset comes before the plane check, so a plane outside 0 to 2 leaves no elements to be added.
  units.Reset(1);
  if (nPlane < 0 || nPlane > 2) return;
  const ArcBlockPlanner plan = PlanOf(*this);
  const std::vector<ArcBlock>& blocks = plan.Blocks();
  units.Reset(static_cast<int>(blocks.size() > 0 ? blocks.size() : 1));
  double x1 = X1, y1 = Y1, z1 = Z1;
  for (const ArcBlock& block : blocks) {
    double x2, y2, z2;
    FromPlane(nPlane, block.a, block.b, block.w, x2, y2, z2);
    CUnit* unit = block.isArc ? NewArcUnit(*this, x1, y1, z1, x2, y2, z2)
                              : new CLineUnit(x1, y1, z1, x2, y2, z2, isRapid);
    if (unit) units.Add(unit);
    // A block gives its end only, so the next element has to start there for the path to stay
    // joined.
    x1 = x2, y1 = y2, z1 = z2;
  }
}

double CCadre_ArcG02::Sweep() const {
  // Set only while Write goes through blocks; at -1 the angle is computed from the centre and the
  // ends. An unknown plane gives 0, which leaves the sign of the R word unchanged.
  if (blockSweep >= 0) return blockSweep;
  if (nPlane < 0 || nPlane > 2) return 0.0;
  double ca, cb, cw, sa, sb, sw, ea, eb, ew;
  ToPlane(nPlane, XC, YC, ZC, ca, cb, cw);
  ToPlane(nPlane, X1, Y1, Z1, sa, sb, sw);
  ToPlane(nPlane, X2, Y2, Z2, ea, eb, ew);
  return ArcBlockPlanner::SweepOf(ca, cb, sa, sb, ea, eb, isG03);
}

// An arc written in blocks can give no line at all or several, so the count taken by Write is
// used.
int CCadre_ArcG02::GetLineCount() { return isWrittenInBlocks ? nLines : CCadreISO::GetLineCount(); }

int CCadre_ArcG02::Write(CNodeList& lines, int number) {
  const ArcBlockPlanner plan = PlanOf(*this);
  const std::vector<ArcBlock>& blocks = plan.Blocks();
  // A single arc block is the arc itself, so its fields go out unchanged. A plane outside 0 to 2
  // also goes this way, as FromPlane would treat it as XY.
  if (nPlane < 0 || nPlane > 2 || (blocks.size() == 1 && blocks[0].isArc)) {
    isWrittenInBlocks = false;
    return WriteArcBlock(lines, number);
  }
  // The blocks one after another, each from the end of the one before.
  const int countBefore = lines.Count();
  FRAME_TEMPLATE* const ownTemplate = pTemplate;
  // The block writers and FindVariable read the frame's own fields, so each block is lent to them
  // in turn and the arc's ends are put back after the loop.
  const double sx = X1, sy = Y1, sz = Z1, ex = X2, ey = Y2, ez = Z2;
  // Each block numbered on its own; the frame keeps the first block's number.
  int firstNumber = nFrame;
  // Without blocks the loop does not run: no line is added and number goes back as it came.
  for (const ArcBlock& block : blocks) {
    FromPlane(nPlane, block.a, block.b, block.w, X2, Y2, Z2);
    // Makes Sweep() answer for the block. A 270 degree arc written as two blocks of 135 gets a
    // positive R in both, where the whole arc would get a negative one.
    blockSweep = block.sweep;
    SetOutputValues();
    if (&block != &blocks.front()) nFrame = -1;
    number = block.isArc ? WriteArcBlock(lines, number) : WriteLineBlock(lines, number);
    // Read after the write, which may have given the frame its number.
    if (&block == &blocks.front()) firstNumber = nFrame;
    X1 = X2, Y1 = Y2, Z1 = Z2;
    // Leaves the loop and not the method, so the fields are restored after a fault too.
    if (ModalState.IsOutputFailed()) break;
  }
  nFrame = firstNumber;
  X1 = sx, Y1 = sy, Z1 = sz, X2 = ex, Y2 = ey, Z2 = ez;
  // Has to be negative again, or Sweep() would go on answering with the last block's angle.
  blockSweep = -1;
  pTemplate = ownTemplate;
  SetOutputValues();
  // The growth of the list is the line count; in "end" mode nLines keeps its earlier value.
  if (ModalState.sMode != "end") nLines = lines.Count() - countBefore;
  isWrittenInBlocks = true;
  return number;
}

int CCadre_ArcG02::WriteLineBlock(CNodeList& lines, int number) {
  const unsigned lost = TakeLostAxes();
  if (WriteByTemplate(KindTemplate(isRapid ? FK_G00 : FK_G01), lines, number)) return number;
  return WriteStraightText(this, false, lost, lines, number);
}

int CCadre_ArcG02::WriteArcBlock(CNodeList& lines, int number) {
  const unsigned lost = TakeLostAxes();
  if (WriteByTemplate(KindTemplate(isG03 ? FK_G03 : FK_G02), lines, number)) return number;
  std::string text = FrameNumberText(number);
  text += isG03 ? "G03  " : "G02  ";
  AddWord(text, "X", X2, false);
  AddWord(text, "Y", Y2, false);
  // X and Y are written in every plane, Z only if it changes by more than 0.0001 or a tool change
  // left it lost.
  if ((lost & 4u) || std::fabs(Z1 - Z2) > 0.0001) AddWord(text, "Z", Z2, false);
  // Format 0 writes the radius, whose sign tells the longer arc from the shorter. Other formats
  // write the centre as offsets from the start, in the two axes of the plane: centre X 10 Y 5 and
  // start X 0 Y 5 give I 10 and J 0.
  if (NcFrameSettings().ArcFormat == 0) {
    AddWord(text, "R", ArcSignedRadius(this), false);
  } else {
    switch (nPlane) {
      case 0:
        AddWord(text, "I", XC - X1, true);
        AddWord(text, "J", YC - Y1, true);
        break;
      case 1:
        AddWord(text, "I", XC - X1, true);
        AddWord(text, "K", ZC - Z1, true);
        break;
      case 2:
        AddWord(text, "J", YC - Y1, true);
        AddWord(text, "K", ZC - Z1, true);
        break;
      default:
        break;
    }
  }
  // A feed arc after a rapid move repeats F even when it is unchanged. Otherwise a difference
  // above 0.001 is needed, and that brings the word on a rapid arc as well.
  if ((!isRapid && ModalState.isLastRapid) || std::fabs(F - ModalState.F) > 0.001) AddWord(text, "F", F, false);
  ModalState.isLastRapid = false;
  ModalState.F = F;
  AppendOutputLine(this, lines, text);
  return number + 1;
}

void CCadre_ArcG02::Move(double dx, double dy, double dz) {
  CCadreISO::Move(dx, dy, dz);
  // The centre has to follow the same shift as the ends, or R and the centre offsets would no
  // longer fit them.
  XC += dx;
  YC += dy;
  ZC += dz;
}

PATH_TOTALS* CCadre_ArcG02::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  // Measured on the path elements, so it counts only what BuildUnits has put there.
  const double length = units.Length3D();
  (isRapid ? totals->idleLength : totals->workLength) = length;
  return totals;
}

CCadre_ArcG03::CCadre_ArcG03(int plane, double xc, double yc, double zc, double r, double x1, double y1,
                             double z1, double x2, double y2, double z2, double feed, bool rapid)
    : CCadre_ArcG02(true, plane, xc, yc, zc, r, x1, y1, z1, x2, y2, z2, feed, rapid) {}

CCadre_ArcG03::CCadre_ArcG03(ZXPlaneTag, double xc, double zc, double r, double x1, double z1, double x2,
                             double z2, double feed, bool rapid)
    : CCadre_ArcG02(true, kPlaneZX, xc, zc, r, x1, z1, x2, z2, feed, rapid) {}

// ---- arc values ------------------------------------------------------------------

void ArcSweepValues(CCadre_ArcG02* arc) {
  if (!arc) return;
  const double sweep = arc->Sweep();
  arc->angle = sweep * 180.0 / g_Pi;
  double ca, cb, cw, sa, sb, sw;
  ToPlane(arc->nPlane, arc->XC, arc->YC, arc->ZC, ca, cb, cw);
  ToPlane(arc->nPlane, arc->X1, arc->Y1, arc->Z1, sa, sb, sw);
  // Half the sweep is added to the start's angle, or taken off for clockwise. In XY, with centre
  // 0,0, R 10, start 10,0 and end 0,10, counter-clockwise sweeps 90 degrees and the middle lies at
  // 45, so X3 and Y3 are about 7.071. Clockwise sweeps 270 and both are about -7.071.
  const double middle = std::atan2(sb - cb, sa - ca) + (arc->IsCounterClockwise() ? sweep : -sweep) / 2;
  const double ma = ca + arc->R * std::cos(middle), mb = cb + arc->R * std::sin(middle);
  // The axis across the plane takes the ends' mean.
  double x, y, z;
  FromPlane(arc->nPlane, ma, mb, 0.0, x, y, z);
  switch (arc->nPlane) {
    case 0:
      arc->X3 = x, arc->Y3 = y;
      break;
    case 1:
      arc->X3 = x, arc->Y3 = (arc->Y1 + arc->Y2) / 2;
      break;
    default:
      arc->X3 = (arc->X1 + arc->X2) / 2, arc->Y3 = y;
      break;
  }
  arc->Z3 = (arc->Z1 + arc->Z2) / 2;
  arc->isMiddleComputed = true;
}

double ArcSignedRadius(CCadre_ArcG02* arc) {
  // The margin keeps an exact half turn positive when rounding puts its sweep slightly above pi. R
  // 10 over 270 degrees gives -10, over 180 degrees 10; a null arc gives 0.
  if (arc && arc->R > 0 && arc->Sweep() > g_Pi + 1e-6) return -arc->R;
  return arc ? arc->R : 0.0;
}
