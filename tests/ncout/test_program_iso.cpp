// A hand-built frame list written through the sample ISO postprocessor, and
// the element chain and contour conversion that feed the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/Contour.h"
#include "core/Element.h"
#include "core/Exception.h"
#include "display/Unit.h"
#include "display/UnitChain.h"
#include "ncout/ContourFrames.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"

namespace {

using Strings = std::vector<std::string>;

// Writes hand-built frames through the sample ISO postprocessor and compares the text line by
// line, then checks the element chain and the turning of contour elements into frames. The first
// fixture loads the postprocessor, adopts the frames a test adds and passes the block number from
// one frame's write to the next. The contour fixture converts elements straight into a node list
// and looks at the frames instead of text. Both fixtures reset the shared output state before and
// after a test.
class SampleIsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    pp.name = u"ISO_Fanuc";
    pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
    ASSERT_TRUE(pp.Read());
    pp.InstallGlobals();
    ResetProgramState();
    g_Alphabet.CalculateMetric(0);
    scope.texts["_sNAMEOPER"] = Cp("Карман 1");
  }
  // The frames are plain pointers owned by the fixture. They go here, while the scope their parent
  // pointer refers to is still alive.
  void TearDown() override {
    for (CCadreISO* f : frames) delete f;
    ResetOutputWorld();
  }
  // Takes over the frame and gives back the same pointer with its own type, so a move can have
  // BuildUnits called on it in the same statement.
  template <class T>
  T* Add(T* frame) {
    frame->pScope->parent = &scope;
    frames.push_back(frame);
    return frame;
  }
  // Writes the frames in order from number 1; gives the number after the last.
  int WriteAll(Lines& out) {
    int number = 1;
    // A frame goes through all three steps before the next one starts, because the words it writes
    // depend on what earlier frames left in force: N12 has only Z5 since X and Y are unchanged.
    for (CCadreISO* f : frames) {
      f->FillModalValues();
      f->SetOutputValues();
      number = f->Write(out.list, number);
    }
    return number;
  }
  CPostProcessor pp;
  TestScope scope;
  std::vector<CCadreISO*> frames;
};

TEST_F(SampleIsoTest, HandBuiltProgramLineForLine) {
  Add(new CCadre_Head);
  Add(new CCadre_Safe);
  Add(new CCadre_Comment(u"Деталь"));
  Add(new CCadre_T(0, 3));
  Add(new CCadre_S_F(1000, 300));
  Add(new CCadre_M3);
  Add(new CCadre_LineG01(100000, 100000, 100000, 0, 0, 50, -1, true, false, false))->BuildUnits();
  Add(new CCadre_LineG01(0, 0, 50, 10, 0, -2, -1, false, false, false))->BuildUnits();
  Add(new CCadre_ArcG03(0, 0, 0, -2, 10, 10, 0, -2, 0, 10, -2, -1, false))->BuildUnits();
  // From (0, 10) at 90 degrees clockwise to (-10, 0) at 180 degrees is 270 degrees; an arc longer
  // than a half turn gets a negative R, so R-10. The G03 before it covers 90 degrees and keeps
  // R10.
  Add(new CCadre_ArcG02(0, 0, 0, -2, 10, 0, 10, -2, -10, 0, -2, -1, false))->BuildUnits();
  Add(new CCadre_F(150));
  Add(new CCadre_LineG01(-10, 0, -2, -10, 0, 5, -1, false, false, false))->BuildUnits();
  Add(new CCadre_G04(2));
  Add(new CCadre_M5);
  Add(new CCadre_M30);
  Add(new CCadre_End);

  Lines out;
  const int number = WriteAll(out);
  const Strings expected = {
      " %",  // "%" and the program number stand alone, unnumbered
      " O0001",
      " N1 G21 G17 G40 G49 G80 G90",
      " N2 (DETAL)",  // the comment frame's own text, not the operation's name
      " N3 T1 M06",
      " N4 G43 H1",
      " N5 S1000 F300",
      " N6 S1000 M03",
      " N7 G00 X0 Y0 Z50",
      " N8 G01 X10 Z-2",
      " N9 G03 X0 Y10 R10",
      " N10 G02 X-10 Y0 R-10",  // three quarters of a turn
      " N11 F150",
      " N12 G01 Z5",
      " N13 G04 P2",
      " N14 M05",
      " N15 M30",
      " %",
  };
  EXPECT_EQ(out.Utf8(), expected);
  // Fifteen blocks carry numbers, the tool frame alone taking two (N3 and N4), and the lines with
  // % and O0001 take none, so the next free number is 16.
  EXPECT_EQ(number, 16);
  EXPECT_FALSE(ModalState.isDefaultText);
  EXPECT_TRUE(ModalState.MessagesUtf8().empty());
  // Positions after the lines come from the address words.
  EXPECT_EQ(out.At(9)->X, 10.0);
  EXPECT_EQ(out.At(9)->Z, -2.0);
}

// After a tool change the sample writes the whole position of the next move,
// even where it equals the last one written; then only what changes.
TEST_F(SampleIsoTest, ToolChangeWritesTheWholePositionOfTheNextMove) {
  Add(new CCadre_T(0, 3));
  Add(new CCadre_LineG01(100000, 100000, 100000, 10, 20, 50, -1, true, false, false))->BuildUnits();
  Add(new CCadre_LineG01(10, 20, 50, 10, 20, 5, -1, true, false, false))->BuildUnits();
  Add(new CCadre_LineG01(10, 20, 5, 10, 20, 50, -1, true, false, false))->BuildUnits();
  Add(new CCadre_T(1, 3));
  // This move has no length and ends where N5 already stood, yet it comes out whole as N8 because
  // T2 precedes it. The one after it writes only X30.
  Add(new CCadre_LineG01(10, 20, 50, 10, 20, 50, -1, true, false, false))->BuildUnits();
  Add(new CCadre_LineG01(10, 20, 50, 30, 20, 50, -1, true, false, false))->BuildUnits();
  Lines out;
  WriteAll(out);
  const Strings expected = {
      " N1 T1 M06", " N2 G43 H1", " N3 G00 X10 Y20 Z50", " N4 G00 Z5", " N5 G00 Z50",
      " N6 T2 M06", " N7 G43 H2", " N8 G00 X10 Y20 Z50", " N9 G00 X30",
  };
  EXPECT_EQ(out.Utf8(), expected);
}

TEST(UnitChainTest, AddGetAndDestroy) {
  CUnitChain chain;
  std::vector<CUnit*> units;
  for (int k = 0; k < 3; ++k) {
    units.push_back(new CLineUnit(k, 0, 0, k + 1, 0, 0, false));
    chain.Add(units.back());
  }
  EXPECT_EQ(chain.Count, 3);
  EXPECT_EQ(chain.Units.Size(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(chain.GetUnit(k), units[k]);
  EXPECT_EQ(chain.GetUnit(-1), nullptr);
  // An index equal to the count is refused with an exception, while -1 above simply gives null. In
  // the message i is the index asked for and N the count.
  try {
    chain.GetUnit(3);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Utf8(), "Invalid index of array\ni=3 N=3\nSize of struct=8");
  }
  EXPECT_DOUBLE_EQ(chain.Length3D(), 3.0);
  chain.Move(0, 0, 1);
  EXPECT_EQ(units[0]->Start.z, 1.0);
  CUnitChain empty;
  EXPECT_EQ(empty.Length3D(), 0.0);
  empty.Rotate(1.0);  // nothing
  CUnitChain withNull;
  withNull.Add(nullptr);
  withNull.Add(new CLineUnit(0, 0, 0, 1, 1, 0, true));  // deleted once, the null slot skipped (ASan checks)
}

TEST(UnitChainTest, RotateTurnsClockwiseAboutTheFirstStart) {
  CUnitChain chain;
  chain.Add(new CLineUnit(1, 0, 0, 2, 0, 0, false));
  chain.Add(new CLineUnit(2, 0, 0, 2, 1, 0, false));
  // The pivot is (1, 0). The end (2, 1) lies at (1, 1) from it, a clockwise quarter turn makes
  // that (1, -1), and adding the pivot gives (2, -1).
  chain.Rotate(M_PI / 2);
  const CUnit* a = chain.GetUnit(0);
  const CUnit* b = chain.GetUnit(1);
  EXPECT_NEAR(a->Start.x, 1, 1e-12);
  EXPECT_NEAR(a->Start.y, 0, 1e-12);
  EXPECT_NEAR(a->End.x, 1, 1e-12);
  EXPECT_NEAR(a->End.y, -1, 1e-12);
  EXPECT_NEAR(b->End.x, 2, 1e-12);
  EXPECT_NEAR(b->End.y, -1, 1e-12);
}

class ContourFramesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOutputWorld(); }
  void TearDown() override {
    // The list does not own the frames, so they are deleted through its nodes before Clear drops
    // the nodes.
    for (CNode* n = frames.Head(); n; n = n->next) delete n->As<CCadreISO>();
    frames.Clear();
    ResetOutputWorld();
  }
  CElement* Element(char type, double sx, double sy, double ex, double ey) {
    elements.push_back(std::make_unique<CElement>());
    CElement* e = elements.back().get();
    e->Init(sx, sy, 0, ex, ey, 0, type, 0);
    return e;
  }
  CCadreISO* FrameAt(int i) { return frames.NodeAt(i)->As<CCadreISO>(); }
  std::vector<std::unique_ptr<CElement>> elements;
  CNodeList frames;
};

TEST_F(ContourFramesTest, ElementsBecomeFrames) {
  ElementToFrame(Element('L', 1, 1, 1, 1), frames);  // zero length: nothing
  CElement* arc = Element('A', 2, 2, 2, 2);
  ElementToFrame(arc, frames);
  EXPECT_EQ(frames.Count(), 0);

  // A full circle has equal start and end points, but unlike the arc above it is not skipped: it
  // becomes two half turns, (10, 0) to (-10, 0) and back.
  CElement* circle = Element('C', 10, 0, 10, 0);
  circle->direction = 1;
  circle->radius = 10;
  ElementToFrame(circle, frames);  // empty list: from the element's start
  ASSERT_EQ(frames.Count(), 2);
  auto* first = dynamic_cast<CCadre_ArcG02*>(FrameAt(0));
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->IsCounterClockwise());
  EXPECT_EQ(first->X2, -10.0);
  EXPECT_EQ(FrameAt(1)->X2, 10.0);
  // A half turn is shown (and written) as its two quarters.
  EXPECT_EQ(first->units.Count, 2);

  CElement* line = Element('L', 10, 0, 20, 5);
  ElementToFrame(line, frames);
  circle->direction = -1;
  ElementToFrame(circle, frames);  // after other frames: from the last end point
  ASSERT_EQ(frames.Count(), 5);
  auto* next = dynamic_cast<CCadre_ArcG02*>(FrameAt(3));
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->IsCounterClockwise());
  EXPECT_EQ(next->X1, 20.0);
  EXPECT_EQ(next->Y1, 5.0);
  EXPECT_EQ(next->X2, -20.0);  // opposite the centre (0, 0)
  EXPECT_EQ(next->Y2, -5.0);

  CElement* feed = Element('F', 0, 0, 0, 0);
  feed->feed = 400;
  ElementToFrame(feed, frames);
  ElementToFrame(feed, frames);  // the feed is already in force
  CElement* dwell = Element('P', 0, 0, 0, 0);
  dwell->radius = 3;
  ElementToFrame(dwell, frames);
  CElement* speed = Element('R', 0, 0, 0, 0);
  speed->spindle = 900;
  speed->feed = 200;
  ElementToFrame(speed, frames);
  ElementToFrame(Element('Q', 0, 0, 0, 0), frames);
  // Five frames stood before; the repeated feed and the Q element add nothing, so only the F, G04
  // and S F frames follow at 5, 6 and 7.
  ASSERT_EQ(frames.Count(), 8);
  EXPECT_NE(dynamic_cast<CCadre_F*>(FrameAt(5)), nullptr);
  EXPECT_EQ(dynamic_cast<CCadre_G04*>(FrameAt(6))->dwell, 3.0);
  EXPECT_EQ(dynamic_cast<CCadre_S_F*>(FrameAt(7))->S, 900.0);
}

TEST_F(ContourFramesTest, ContoursGetAnApproachMove) {
  CContour empty;
  ContourToFramesRapid(&empty, frames);
  EXPECT_EQ(frames.Count(), 0);

  CContour contour;
  auto* a = new CElement;
  a->Init(0, 0, 5, 10, 0, 5, 'L', 0);
  auto* b = new CElement;
  b->Init(10, 0, 5, 10, 10, 5, 'L', 0);
  contour.elements.Append(a);
  contour.elements.Append(b);
  ContourToFramesFeed(&contour, frames);
  ASSERT_EQ(frames.Count(), 3);
  CCadreISO* approach = FrameAt(0);
  EXPECT_FALSE(approach->isRapid);
  // The feed approach starts at X 1000 at the contour's own height of 5 and ends on the first
  // element's start; the rapid one further down starts at Z 1000 instead.
  EXPECT_EQ(approach->X1, 1000.0);
  EXPECT_EQ(approach->Z1, 5.0);
  EXPECT_EQ(approach->X2, 0.0);
  EXPECT_EQ(approach->units.Count, 1);
  ContourToFramesRapid(&contour, frames);
  EXPECT_TRUE(FrameAt(3)->isRapid);
  EXPECT_EQ(FrameAt(3)->Z1, 1000.0);
  contour.Free();
}

} // namespace
