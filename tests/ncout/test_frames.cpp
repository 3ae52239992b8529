/*
 * Checks the text, line numbers, statistics and geometry of program frames by building frames and
 * comparing their output with literal strings. A new frame picks up values such as position and
 * feed from the global ModalState; SetOutputValues then prepares its named variables, and Write
 * appends lines and returns the next running number. Writing default text changes ModalState in
 * turn, so the order of statements within a test matters: whether a word appears depends on the
 * frames written before. Path elements are covered in both directions, as the source of frames and
 * as what BuildUnits makes from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "display/Unit.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"

namespace {

using Strings = std::vector<std::string>;

// The tests change globals such as ModalState, NcFrameSettings() and g_Alphabet, so the reset runs
// on both sides of a test and no feed, tool or template carries over into the next one.
class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOutputWorld(); }
  void TearDown() override { ResetOutputWorld(); }

  // The default text of one frame written with the running number.
  std::string Text(CCadreISO& frame, int number = 7) {
    Lines out;
    // Must come before Write: variables such as _X0 still hold the start point until the output
    // values are set.
    frame.SetOutputValues();
    const int next = frame.Write(out.list, number);
    EXPECT_EQ(out.list.Count(), 1);
    lastNext = next;
    // EXPECT_EQ does not end the function, so a frame that wrote nothing still gets here; the
    // count test keeps index 0 from being read in an empty list.
    return out.list.Count() ? out.Utf8()[0] : std::string();
  }
  // What the last Write returned: 8 after the default 7, and 0 after the unnumbered form with -1.
  int lastNext = 0;
};

TEST_F(FramesTest, OutputStateResetAndNewFrames) {
  ModalState.VERSION = "18";
  ModalState.AddMessage("m");
  ModalState.F = 5;
  ModalState.X = 1;
  // Clears the feed and position set above but keeps VERSION and the messages. The frame built
  // next therefore has no known position and a feed of 0.
  ResetProgramState();
  CCadreISO frame;
  EXPECT_EQ(frame.X1, kNoPosition);
  EXPECT_EQ(frame.Z2, kNoPosition);
  EXPECT_EQ(frame.F, 0.0);
  EXPECT_EQ(frame.S, 0.0);
  EXPECT_EQ(ModalState.VERSION, "18");
  EXPECT_EQ(ModalState.messages.Count(), 1);
  EXPECT_EQ(ModalState.sMode, "here");
  EXPECT_EQ(ModalState.nSubProgram, 1);
}

TEST_F(FramesTest, BaseVariablesAreExactNames) {
  CCadreISO frame;
  frame.X2 = 3;
  frame.SetOutputValues();
  ASSERT_NE(frame.FindVariable("_X2"), nullptr);
  EXPECT_EQ(*frame.FindVariable("_X2"), 3.0);
  EXPECT_EQ(*frame.FindVariable("_M345"), 5.0);
  // Both shorter and longer relatives of real names must miss, so a lookup by prefix would fail
  // here.
  for (const char* name : {"_X", "_X22", "_M34", "_M3456", "X2", ""}) EXPECT_EQ(frame.FindVariable(name), nullptr);
  // The frame scope asks the frame first.
  EXPECT_EQ(frame.pScope->FindVariable("_X2"), &frame.outX2);
  EXPECT_EQ(frame.GetLineCount(), 1);
}

TEST_F(FramesTest, StraightMoveDefaultTexts) {
  // The feed in force differs from the frame's 300 and the last move counts as rapid; either is a
  // reason to write F.
  ModalState.F = 5000;
  ModalState.isLastRapid = true;
  CCadre_LineG01 feed(0, 0, 5, 10, 0, 5, 300, false, false, false);
  // Y stays 0 and Z stays 5, so only X is written. The printed N001 comes from the frame counter,
  // not from the 7 passed in, which only drives the returned number.
  EXPECT_EQ(Text(feed), " N001  G01  X10 F300 ");
  EXPECT_EQ(lastNext, 8);
  EXPECT_EQ(ModalState.F, 300.0);
  EXPECT_FALSE(ModalState.isLastRapid);
  // After a feed move a changed feed is written too (the pass after a
  // plunge), an unchanged one is not.
  CCadre_LineG01 next(10, 0, 5, 10, 20, 5, 500, false, false, false);
  EXPECT_EQ(Text(next), " N002  G01  Y20 F500 ");
  CCadre_LineG01 same(10, 20, 5, 0, 20, 5, 500, false, false, false);
  EXPECT_EQ(Text(same, -1), " G01  X0 ");
  CCadre_LineG01 still(10, 20, 5, 10, 20, 5, 500, false, false, false);
  // Start and end are the same point, yet the line is not left without an axis word: X is written
  // anyway.
  EXPECT_EQ(Text(still, -1), " G01  X10 ");
  // The second flag asks for the whole position, so X10 and Y20 appear although only Z changes,
  // from 5 to 0.
  CCadre_LineG01 full(10, 20, 5, 10, 20, 0, -1, true, true, false);
  EXPECT_EQ(full.F, 500.0);  // feed -1 keeps the feed in force
  EXPECT_EQ(Text(full, -1), " G00  X10 Y20 Z0 ");
  EXPECT_TRUE(ModalState.isLastRapid);
  EXPECT_EQ(full.kind, 'L');
}

// A tool change may leave the tool anywhere: the next move writes its whole
// position once, then only what changes again.
TEST_F(FramesTest, ToolChangeMakesTheNextMoveWriteItsWholePosition) {
  // The written tool line is thrown away; the helper is called for what the change does to the
  // shared state.
  auto change = [](int tool) {
    Lines out;
    CCadre_T t(tool, 3);
    t.SetOutputValues();
    t.Write(out.list, -1);
  };
  CCadre_LineG01 down(10, 20, 50, 10, 20, 5, -1, true, false, false);
  EXPECT_EQ(Text(down, -1), " G00  Z5 ");
  change(1);
  CCadre_LineG01 up(10, 20, 5, 10, 20, 50, -1, true, false, false);
  EXPECT_EQ(Text(up, -1), " G00  X10 Y20 Z50 ");
  CCadre_LineG01 along(10, 20, 50, 30, 20, 50, -1, true, false, false);
  EXPECT_EQ(Text(along, -1), " G00  X30 ");
  // The point move writes X and Y; Z is still to be written by the next move.
  change(2);
  CCadre_Point2D point(30, 20);
  EXPECT_EQ(Text(point, -1), " G00  X30 Y20 ");
  // Start and end coincide, so Z50 can only come from the tool change, which the point move before
  // it left partly unanswered.
  CCadre_LineG01 same(30, 20, 50, 30, 20, 50, -1, true, false, false);
  EXPECT_EQ(Text(same, -1), " G00  Z50 ");
  change(0);
  // Z is 50 at the centre, start and end, so it would normally be left out; the pending tool
  // change forces it into the arc's line as well.
  CCadre_ArcG02 arc(0, 0, 0, 50, 10, 10, 0, 50, 0, 10, 50, 300, false);
  EXPECT_EQ(Text(arc, -1), " G02  X0 Y10 Z50 R-10 F300 ");
}

TEST_F(FramesTest, ArcDefaultTextsInBothFormats) {
  struct Case {
    bool g03;
    int arcFormat;
    bool lastRapid;
    double feedInForce;
    const char* expected;
  } cases[] = {
      {false, 0, false, 300, " G02  X0 Y10 R-10 "},
      {true, 0, false, 300, " G03  X0 Y10 R10 "},
      {false, 1, false, 300, " G02  X0 Y10 I-10 J0 "},
      {true, 1, false, 300, " G03  X0 Y10 I-10 J0 "},
      {true, 0, false, 5000, " G03  X0 Y10 R10 F300 "},  // an arc writes a changed feed
      {true, 0, true, 300, " G03  X0 Y10 R10 F300 "},   // and its feed after a rapid move
  };
  for (const Case& c : cases) {
    NcFrameSettings().ArcFormat = c.arcFormat;
    ModalState.isLastRapid = c.lastRapid;
    ModalState.F = c.feedInForce;
    // A G03 frame is held through the G02 type, which is its base class.
    std::unique_ptr<CCadre_ArcG02> arc;
    if (c.g03) arc = std::make_unique<CCadre_ArcG03>(0, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 300, false);
    else arc = std::make_unique<CCadre_ArcG02>(0, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 300, false);
    arc->BuildUnits();
    EXPECT_EQ(Text(*arc, -1), c.expected);
    EXPECT_EQ(arc->kind, 'A');
  }
}

TEST_F(FramesTest, PathElementsOfTheZXHalfPlaneMakeTheirFramesAtTheFeedInForce) {
  ModalState.F = 250;
  struct Case {
    std::unique_ptr<CUnit> unit;
    char kind;
    bool rapid, g03;
    double x1, z1, x2, z2;
  } cases[3] = {
      {std::make_unique<CLineUnit>(5, 10, 0, 20, false), 'L', false, false, 10, 5, 20, 0},
      {std::make_unique<CLineUnit>(0, 20, 30, 20, true), 'L', true, false, 20, 0, 20, 30},
      {std::make_unique<CArcUnit>(0, 10, 10, 10, 10, 0, 20, -1, false), 'A', false, true, 10, 10, 20, 0},
  };
  // The first number of each element point becomes the frame's Z and the second its X: the line
  // from (5,10) to (0,20) gives X1=10, Z1=5, X2=20, Z2=0. The elements are given no feed, so the
  // frame takes the 250 from ModalState.
  for (Case& c : cases) {
    std::unique_ptr<CCadreISO> frame(c.unit->CreateCadre());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->kind, c.kind);
    EXPECT_EQ(frame->isRapid, c.rapid);
    EXPECT_EQ(frame->F, 250.0);
    const double got[4] = {frame->X1, frame->Z1, frame->X2, frame->Z2}, want[4] = {c.x1, c.z1, c.x2, c.z2};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << c.kind << " " << k;
    EXPECT_DOUBLE_EQ(frame->Y1, 0);
    if (c.kind == 'A') {
      auto* arc = static_cast<CCadre_ArcG02*>(frame.get());
      EXPECT_EQ(arc->IsCounterClockwise(), c.g03);
      EXPECT_DOUBLE_EQ(arc->XC, 10);
      EXPECT_DOUBLE_EQ(arc->ZC, 0);
      EXPECT_DOUBLE_EQ(arc->R, 10);
    }
  }
  // Same geometry as the arc in the table with direction 1 instead of -1, which alone turns G03
  // into G02.
  CArcUnit clockwise(0, 10, 10, 10, 10, 0, 20, 1, false);
  std::unique_ptr<CCadreISO> g02(clockwise.CreateCadre());
  ASSERT_TRUE(g02);
  EXPECT_FALSE(static_cast<CCadre_ArcG02*>(g02.get())->IsCounterClockwise());
}

TEST_F(FramesTest, ArcVariablesAndPlanes) {
  CCadre_ArcG02 xy(0, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 300, false);
  xy.BuildUnits();
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_R"), -10.0);
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_ANG"), 270.0);
  // The middle of the arc: half of 270 degrees clockwise from angle 0 is -135 degrees, where both
  // coordinates are -10/sqrt(2).
  EXPECT_NEAR(*xy.FindVariable("_X3"), -10 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(*xy.FindVariable("_Y3"), -10 / std::sqrt(2.0), 1e-9);
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_I"), -10.0);
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_J"), 0.0);
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_PLN"), 17.0);
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_X0"), 10.0);  // the start x until the output values are set
  xy.SetOutputValues();
  EXPECT_DOUBLE_EQ(*xy.FindVariable("_X0"), 0.0);
  PATH_TOTALS* totals = xy.NewStatistics();
  // 270 degrees is 1.5 pi, times radius 10 gives 15 pi.
  EXPECT_NEAR(totals->workLength, 15 * M_PI, 1e-9);
  delete totals;

  // ZX plane: clockwise in (Z, X); Y stays where it is.
  ModalState.Y = 4;
  CCadre_ArcG02 zx(kPlaneZX, 0, 0, 5, 5, 0, 0, 5, 100, false);
  zx.BuildUnits();
  EXPECT_DOUBLE_EQ(*zx.FindVariable("_PLN"), 18.0);
  EXPECT_EQ(zx.Y1, 4.0);
  EXPECT_EQ(zx.units.GetUnit(0)->Direction, 1);
  EXPECT_DOUBLE_EQ(*zx.FindVariable("_K"), -0.0);
  NcFrameSettings().ArcFormat = 1;
  EXPECT_EQ(Text(zx, -1), " G02  X0 Y4 Z5 I-5 K0 F100 ");
}

TEST_F(FramesTest, ArcWithoutPathElementsIsWrittenSafely) {
  CCadre_ArcG03 arc(0, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 300, false);
  EXPECT_EQ(arc.units.Count, 0);
  EXPECT_EQ(Text(arc, -1), " G03  X0 Y10 R10 F300 ");
  CCadre_ArcG03 odd(7, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 300, false);  // no such plane: no element
  // No F here, because the arc written just before already put 300 in force.
  EXPECT_EQ(Text(odd, -1), " G03  X0 Y10 R10 ");
  EXPECT_DOUBLE_EQ(*odd.FindVariable("_ANG"), 0.0);
}

TEST_F(FramesTest, ValueFramesDwellAndPoint) {
  // The constructor itself puts the feed in force; the check below runs before anything is
  // written.
  CCadre_F f(250);
  EXPECT_EQ(ModalState.F, 250.0);
  EXPECT_EQ(Text(f, -1), " F250 ");
  CCadre_S s(1200);
  EXPECT_EQ(Text(s, -1), " S1200 ");
  CCadre_S_F sf(800, 120.5);
  EXPECT_EQ(Text(sf, -1), " S800 F120.5 ");
  CCadre_F zero(0);
  EXPECT_EQ(Text(zero, -1), " ");
  CCadre_G04 dwell(30);
  EXPECT_EQ(Text(dwell, -1), " G04  P30 ");
  EXPECT_EQ(*dwell.FindVariable("_P"), 30.0);
  PATH_TOTALS* totals = dwell.NewStatistics();
  // Idle time is in minutes: a dwell of 30 seconds is 30/60.
  EXPECT_DOUBLE_EQ(totals->idleTime, 0.5);
  delete totals;

  ModalState.X = 1;
  ModalState.Y = 2;
  ModalState.Z = 3;
  CCadre_Point2D point(0, 5);
  EXPECT_EQ(Text(point, -1), " G00  X0 Y5 ");
  // Writing the point move leaves X and Y in ModalState as they were, so a new frame starts at 1,
  // 2 and not at 0, 5.
  CCadreISO after;
  EXPECT_EQ(after.X1, 1.0);
  EXPECT_EQ(after.Y1, 2.0);

  CCadre_LineG01 rapid(0, 0, 0, 30, 40, 0, -1, true, false, false);
  totals = rapid.NewStatistics();
  EXPECT_DOUBLE_EQ(totals->idleLength, 50.0);
  EXPECT_DOUBLE_EQ(totals->workLength, 0.0);
  delete totals;
}

TEST_F(FramesTest, WordFrameDefaultTexts) {
  struct Case {
    std::unique_ptr<CCadreISO> frame;
    const char* expected;
    char kind;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<CCadre_M3>(), " M03", '3'});
  cases.push_back({std::make_unique<CCadre_M4>(), " M04", '4'});
  cases.push_back({std::make_unique<CCadre_M5>(), " M05", '5'});
  cases.push_back({std::make_unique<CCadre_M1>(), " M01", '0'});
  cases.push_back({std::make_unique<CCadre_M8>(), " M08", '8'});
  cases.push_back({std::make_unique<CCadre_M9>(), " M09", '9'});
  cases.push_back({std::make_unique<CCadre_M30>(), " M30", 'e'});
  cases.push_back({std::make_unique<CCadre_Safe>(), " G90 G40 G17", '0'});
  cases.push_back({std::make_unique<CCadre_G66>(), " G66", '0'});
  cases.push_back({std::make_unique<CCadre_STOCK_min>(0, -5, 0.5), " STOCK_MIN  X0 Y-5 Z0.5 ", '0'});
  cases.push_back({std::make_unique<CCadre_STOCK_max>(100, 50, 20), " STOCK_MAX  X100 Y50 Z20 ", '0'});
  for (Case& c : cases) {
    EXPECT_EQ(Text(*c.frame, -1), c.expected);
    EXPECT_EQ(lastNext, 0);  // the preview's running number -1 plus one
    EXPECT_EQ(c.frame->kind, c.kind);
  }
  CCadre_M3 numbered;
  // Still N001: the writes with -1 above did not advance the frame counter.
  EXPECT_EQ(Text(numbered, 4), " N001  M03");
  EXPECT_EQ(lastNext, 5);
  EXPECT_EQ(ModalState.nSpindle, 3);
}

TEST_F(FramesTest, ToolChange) {
  // Tool indexes count from zero while the written number counts from one, so index 0 gives T1. A
  // previous number of 0 means no tool came before.
  CCadre_T first(0, 3);
  EXPECT_EQ(first.dT, 1.0);
  EXPECT_EQ(first.dT0, 0.0);
  EXPECT_EQ(*first.FindVariable("_T"), 1.0);
  EXPECT_EQ(ModalState.nTool, 0);
  EXPECT_EQ(ModalState.nSpindle, 3);
  Lines out;
  g_StringOffset = u"G43 H1\r\n";
  // The offset text takes a numbered line of its own, so the running number goes from 1 to 3. Its
  // CR and LF each become a blank.
  EXPECT_EQ(first.Write(out.list, 1), 3);
  EXPECT_EQ(out.Utf8(), (Strings{" N001  T1", " N002  G43 H1  "}));

  NcFrameSettings().ToolChangeTime = 12;
  // Construction order matters: b reads its previous tool from the state a left, index 2, and so
  // reports 3.
  CCadre_T a(2, 3), b(5, 3);
  EXPECT_EQ(*b.FindVariable("_T0"), 3.0);
  PATH_TOTALS* ta = a.NewStatistics();
  PATH_TOTALS* tb = b.NewStatistics();
  EXPECT_DOUBLE_EQ(ta->idleTime, 3 * 12 / 60.0);
  EXPECT_DOUBLE_EQ(tb->idleTime, 0.0);
  delete ta;
  delete tb;
}

TEST_F(FramesTest, CommentsAndMarkers) {
  CCadre_Comment comment(u"Деталь\nM30");
  Lines out;
  // Comments carry no number, so the 3 comes back unchanged; the line break inside the text
  // becomes a blank to keep it on one line.
  EXPECT_EQ(comment.Write(out.list, 3), 3);
  EXPECT_EQ(out.Utf8(), Strings{" ( Деталь M30 )"});
  EXPECT_TRUE(ModalState.isDefaultText);
  ModalState.isExport = true;
  Lines exported;
  // During export the comment writes no line at all.
  EXPECT_EQ(comment.Write(exported.list, 3), 3);
  EXPECT_EQ(exported.list.Count(), 0);
  ModalState.isExport = false;

  CCadre_NameOper name;
  Lines none;
  EXPECT_EQ(name.Write(none.list, 9), 9);
  EXPECT_EQ(none.list.Count(), 0);
  EXPECT_EQ(name.GetLineCount(), 0);
  CCadre_M3 m3;
  EXPECT_EQ(m3.GetLineCount(), 1);
  CCadre_SP stop(1.5);
  EXPECT_EQ(*stop.FindVariable("_Tstop"), 1.5);
  EXPECT_EQ(stop.Write(none.list, 9), 9);
}

TEST_F(FramesTest, TemplatesTakeOverAndLeaveTheStateAlone) {
  for (const char* w : {"G", "X", "F"}) g_Alphabet.AddWord(w);
  g_Alphabet.CalculateMetric(0);
  // Installed before the frame is built, since the frame already has its template after
  // construction. The lambda is called on the spot because a vector of unique_ptr cannot be filled
  // from an initializer list.
  InstallTemplate(FK_G01, [] {
    std::vector<std::unique_ptr<TEMPLATE_LINE>> v;
    v.push_back(Line("G01 X%m F%m", {"_X2", "_F"}));
    return v;
  }());
  ModalState.F = 100;
  CCadre_LineG01 feed(0, 0, 0, 10, 0, 0, 300, false, false, false);
  EXPECT_NE(feed.pTemplate, nullptr);
  Lines out;
  feed.SetOutputValues();
  EXPECT_EQ(feed.Write(out.list, 1), 2);
  EXPECT_EQ(out.Utf8(), Strings{" N1 G01 X10 F300"});
  EXPECT_EQ(ModalState.F, 100.0);  // a template write leaves the state alone
  EXPECT_FALSE(ModalState.isDefaultText);
  EXPECT_EQ(feed.GetLineCount(), 1);
  // A rapid move without a G00 template falls back to its default text.
  CCadre_LineG01 rapid(10, 0, 0, 10, 0, 9, -1, true, false, false);
  EXPECT_EQ(Text(rapid, 2), " N002  G00  Z9 ");  // the counter counts template lines too
  EXPECT_TRUE(ModalState.isDefaultText);
}

TEST_F(FramesTest, MovingFrames) {
  CCadre_ArcG02 arc(0, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 300, false);
  arc.BuildUnits();
  // The shift must reach the frame and the elements already built from it: X1 becomes 10+1, Z2
  // becomes 0+3, and the element's start follows.
  arc.Move(1, 2, 3);
  EXPECT_EQ(arc.XC, 1.0);
  EXPECT_EQ(arc.YC, 2.0);
  EXPECT_EQ(arc.X1, 11.0);
  EXPECT_EQ(arc.Z2, 3.0);
  const CUnit* unit = arc.units.GetUnit(0);
  EXPECT_EQ(unit->Start.x, 11.0);  // plane 0: element x is frame X
  EXPECT_EQ(unit->Start.z, 2.0);   // element z is frame Y
  CCountedArray<CUnit*> collected;
  arc.CollectUnits(collected);
  EXPECT_EQ(collected.Count(), 1u);
  // The last flag keeps the frame's elements out of the collection, so the count stays at 1 even
  // after BuildUnits.
  CCadre_LineG01 hidden(0, 0, 0, 1, 0, 0, 100, false, false, true);
  hidden.BuildUnits();
  hidden.CollectUnits(collected);
  EXPECT_EQ(collected.Count(), 1u);
}

} // namespace
