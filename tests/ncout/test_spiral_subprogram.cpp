// The helix frame and the subprogram frames: default texts, variables,
// ownership of the parked and repeated frames, display elements and totals,
// and a program with a subprogram written through the sample ISO
// postprocessor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/Globals.h"
#include "display/Unit.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/SpiralFrame.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "postproc/PostServices.h"

namespace {

using Strings = std::vector<std::string>;

// Checks the helix frame and the subprogram block, from single default texts up to a whole program
// written through the sample ISO postprocessor. A helix frame holds its moves as children and
// writes them between its opening and closing lines, or where a template puts them. A subprogram
// parks the frames already in an operation's list, lets the repeated ones be collected there,
// wraps these into its own output and puts the parked ones back. Call frames point to the
// subprogram, so they are destroyed before it. Subprogram numbers come from the shared modal
// state, which is reset around each test.
class SpiralTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOutputWorld(); }
  void TearDown() override { ResetOutputWorld(); }

  // The helix of the default-text example with three moves; its half turn
  // is written as two quarters (a half turn is ill-conditioned in R form).
  static CCadre_BegCylinderSpiral* ExampleSpiral(double x0 = 20, double y0 = 15, double dir = 0.0) {
    // The caller owns the helix, and the helix owns the moves added to it. The moves start at the
    // centre (20, 15) and run at radius 4, half of D. Passing another centre does not shift them,
    // as their points are fixed.
    auto* spiral = new CCadre_BegCylinderSpiral(x0, y0, 2, 8, -10, 5, dir, 4.55, 0);
    spiral->AddChild(new CCadre_LineG01(20, 15, 2, 24, 15, 2, 100, false, false, false));
    spiral->AddChild(new CCadre_ArcG02(0, 20, 15, 0, 4, 24, 15, 0, 16, 15, -5, 100, false));
    spiral->AddChild(new CCadre_LineG01(16, 15, -5, 20, 15, -8, 100, false, false, false));
    return spiral;
  }
};

TEST_F(SpiralTest, DefaultBlockAroundTheMoves) {
  std::unique_ptr<CCadre_BegCylinderSpiral> spiral(ExampleSpiral());
  ModalState.dFrameCounter = 6;
  Lines out;
  EXPECT_EQ(spiral->Write(out.list, 7), 9);
  const Strings lines = out.Utf8();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], " N007  BEG_SPIRAL_CYLINDER X0=20 Y0=15 Z0=2 D=8 H=-10 nwraps=5 dir=1 A=4.55 ");
  EXPECT_EQ(lines[1].rfind(" N008  G01", 0), 0u) << lines[1];
  // Clockwise from (24, 15) about (20, 15), the first quarter ends at (20, 11), and half of the
  // drop from 0 to -5 gives Z-2.5.
  EXPECT_EQ(lines[2].rfind(" N009  G02  X20 Y11 Z-2.5 R4 ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind(" N010  G02  X16 Y15 Z-5 R4 ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[5], " N007  END_SPIRAL");
  // Cleared so that the true below is shown to come from GetLineCount, which goes through the
  // default text as well.
  ModalState.isDefaultText = false;
  EXPECT_EQ(spiral->GetLineCount(), 6);
  EXPECT_TRUE(ModalState.isDefaultText);
}

TEST_F(SpiralTest, DefaultWordsAtTheEdges) {
  struct Case {
    double x0, y0, dir;
    const char* expected;
  } cases[] = {
      {0, 0, 0.0, " BEG_SPIRAL_CYLINDER X0=0 Y0=0 Z0=2 D=8 H=-10 nwraps=5 dir=1 A=4.55 "},
      {0.0005, 3, 0.0, " BEG_SPIRAL_CYLINDER Y0=3 Z0=2 D=8 H=-10 nwraps=5 dir=1 A=4.55 "},
      {1, 1, 1.0, " BEG_SPIRAL_CYLINDER X0=1 Y0=1 Z0=2 D=8 H=-10 nwraps=5 dir=0 A=4.55 "},
      {1, 1, std::nan(""), " BEG_SPIRAL_CYLINDER X0=1 Y0=1 Z0=2 D=8 H=-10 nwraps=5 dir=0 A=4.55 "},
  };
  // Zero in both coordinates prints both words, while 0.0005 beside Y0=3 is left out. Direction 0
  // prints dir=1; 1 and a NaN both print dir=0.
  for (const Case& c : cases) {
    ResetProgramState();
    std::unique_ptr<CCadre_BegCylinderSpiral> spiral(ExampleSpiral(c.x0, c.y0, c.dir));
    Lines out;
    // Unnumbered: the first line has a single blank, the rest are numbered.
    EXPECT_EQ(spiral->Write(out.list, -1), 1);
    const Strings lines = out.Utf8();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], c.expected);
    EXPECT_EQ(lines[5].rfind(" N00", 0), 0u) << lines[5];
  }
}

TEST_F(SpiralTest, VariablesArcModeAndMove) {
  struct Case {
    double radius, mode;
  } cases[] = {{0, 0}, {2, 1}, {1.5, 2}};
  for (const Case& c : cases) {
    CCadre_BegCylinderSpiral spiral(0, 0, 0, 8, -10, 2, 1.0, 3, c.radius);
    EXPECT_EQ(*spiral.FindVariable("_arc"), c.mode);
  }
  std::unique_ptr<CCadre_BegCylinderSpiral> spiral(ExampleSpiral(20, 15, 1.0));
  EXPECT_EQ(*spiral->FindVariable("_dir"), -1.0);
  // The value is the digit of the arc's G code: 3 for direction 1 and 2 for direction 0, which the
  // template test prints as DIR2.
  EXPECT_EQ(*spiral->FindVariable("_dir_iso"), 3.0);
  // Names match only in full: a beginning shared with _dir and _dir_iso finds nothing.
  EXPECT_EQ(spiral->FindVariable("_di"), nullptr);
  spiral->Move(10, -5, 1);
  // Move shifts the helix and its children; the variables read below are refreshed here: 20 + 10 =
  // 30, 15 - 5 = 10 and 2 + 1 = 3.
  spiral->SetOutputValues();
  EXPECT_EQ(*spiral->FindVariable("_X0"), 30.0);
  EXPECT_EQ(*spiral->FindVariable("_Y0"), 10.0);
  EXPECT_EQ(*spiral->FindVariable("_Z0"), 3.0);
  EXPECT_EQ(spiral->children[0]->X1, 30.0);
  // Totals are the moves' (lengths of the three children).
  std::unique_ptr<PATH_TOTALS> totals(spiral->NewStatistics());
  EXPECT_NEAR(totals->workLength, 4 + spiral->children[1]->units.Length3D() + 5, 1e-9);
}

TEST_F(SpiralTest, OneFrameThroughTemplateOrMovesOnly) {
  // A template of its own: the helix is one block with the moves as details.
  auto head = Line("SPIRAL X%m Y%m D%m DIR%n", {"_X0", "_Y0", "_D", "_dir_iso"});
  // An empty line marked as detail holds the place where the moves' own lines go.
  auto detail = Line("");
  detail->isDetail = true;
  std::vector<std::unique_ptr<TEMPLATE_LINE>> lines;
  lines.push_back(std::move(head));
  lines.push_back(std::move(detail));
  lines.push_back(Line("SPIRAL END"));
  InstallTemplate(FK_SpiralCyl, std::move(lines));
  EXPECT_FALSE(SpiralWrittenAsMoves());
  std::unique_ptr<CCadre_BegCylinderSpiral> spiral(ExampleSpiral());
  spiral->SetOutputValues();
  Lines out;
  spiral->Write(out.list, 1);
  const Strings text = out.Utf8();
  ASSERT_EQ(text.size(), 6u);
  EXPECT_NE(text[0].find("SPIRAL X20"), std::string::npos) << text[0];
  EXPECT_NE(text[0].find("DIR2"), std::string::npos) << text[0];
  EXPECT_NE(text[1].find("G01"), std::string::npos) << text[1];
  EXPECT_NE(text[5].find("SPIRAL END"), std::string::npos) << text[5];

  // The sample ISO postprocessor prints details only: no helix frame is made.
  CPostProcessor pp;
  pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
  ASSERT_TRUE(pp.Read());
  pp.InstallGlobals();
  EXPECT_TRUE(SpiralWrittenAsMoves());
}

// ---- subprograms ---------------------------------------------------------------

class SubProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOutputWorld(); }
  void TearDown() override { ResetOutputWorld(); }
};

std::string CommentText(CCadreISO* frame) {
  auto* c = dynamic_cast<CCadre_Comment*>(frame);
  if (!c) return "<not a comment>";
  return zavek::os::Utf16ToUtf8(std::u16string(c->sText.c_str(), c->sText.length()));
}

TEST_F(SubProgramTest, BlockTakesTheRepeatedFramesAndGivesTheParkedOnesBack) {
  CNodeList list;
  CCadre_M3 before1;
  CCadre_M8 before2;
  list.Append(&before1);
  list.Append(&before2);
  // Building the object takes the next number from the modal state, moving that on to 2, and parks
  // the two frames, which leaves the list empty for the repeated ones.
  CSubProgram sub(list);
  EXPECT_EQ(sub.nNumber, 1);
  EXPECT_EQ(ModalState.nSubProgram, 2);
  EXPECT_EQ(list.Count(), 0);
  sub.name = Bstr(u"Карман");
  auto* move = new CCadre_LineG01(0, 0, 0, 10, 0, 0, 100, false, false, false);
  list.Append(move);
  // Whatever the list holds now goes into the block, then the parked frames return in their old
  // order. They are locals here, so neither the list nor the block may delete them.
  sub.BuildFrames(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.NodeAt(0)->Ptr(), &before1);
  EXPECT_EQ(list.NodeAt(1)->Ptr(), &before2);
  // Five comment frames, the begin frame at 5, the move at 6 and the end frame at 7.
  ASSERT_EQ(sub.output.Count(), 8);
  EXPECT_EQ(CommentText(sub.output.NodeAt(0)->As<CCadreISO>()), "");
  EXPECT_EQ(CommentText(sub.output.NodeAt(1)->As<CCadreISO>()), "==================================");
  EXPECT_EQ(CommentText(sub.output.NodeAt(2)->As<CCadreISO>()), " SUBPROGRAM1  (Карман)");
  EXPECT_NE(dynamic_cast<CCadre_BegSubProgram*>(sub.output.NodeAt(5)->As<CCadreISO>()), nullptr);
  EXPECT_EQ(sub.output.NodeAt(6)->Ptr(), move);
  EXPECT_NE(dynamic_cast<CCadre_EndSubProgram*>(sub.output.Tail()->As<CCadreISO>()), nullptr);

  // Without a name and without frames: seven frames.
  CNodeList empty;
  CSubProgram bare(empty);
  bare.BuildFrames(empty);
  EXPECT_EQ(bare.nNumber, 2);
  EXPECT_EQ(bare.output.Count(), 7);
  EXPECT_EQ(CommentText(bare.output.NodeAt(2)->As<CCadreISO>()), " SUBPROGRAM2  ()");
}

TEST_F(SubProgramTest, DefaultTexts) {
  CNodeList list;
  ModalState.nSubProgram = 3;
  CSubProgram sub(list);
  sub.BuildFrames(list);
  struct Case {
    CCadreISO* frame;
    const char* expected;
  };
  // Declared after the subprogram, so the call frame that points to it is destroyed first.
  std::vector<std::unique_ptr<CCadreISO>> owned;
  auto own = [&](CCadreISO* f) {
    owned.emplace_back(f);
    return f;
  };
  // The last three arguments of a G54 frame are the offsets printed. A G73 angle prints in degrees
  // with its sign turned, but a half turn prints as H180 and not H-180.
  const Case cases[] = {
      {own(new CCadre_BegSubProgram(3)), " N012  BEG_SUBPROG 3"},
      {own(new CCadre_CallSubProgram(0, 0, 0, 0, &sub, 0)), " N012  CALL_SUBPROG 3, 0"},
      {own(new CCadre_G54(0, 0, 0, 10, -5.5, 0, 10, -5.5, 0)), " N012  G54 X10 Y-5.5 Z0 "},
      {own(new CCadre_G54(0, 0, 0, 0, 0, 0, 0, 0, 0)), " N012  G54 X0 Y0 Z0 "},
      {own(new CCadre_G73(0, 0, 0, 0, 0, 0, g_Pi / 2)), " N012  G73 H-90 "},
      {own(new CCadre_G73(0, 0, 0, 0, 0, 0, -g_Pi / 2)), " N012  G73 H90 "},
      {own(new CCadre_G73(0, 0, 0, 0, 0, 0, g_Pi)), " N012  G73 H180 "},
      {own(new CCadre_EndSubProgram()), " N012  END_SUBPROG"},
  };
  for (const Case& c : cases) {
    ModalState.dFrameCounter = 11;
    Lines out;
    EXPECT_EQ(c.frame->Write(out.list, 12), 13);
    ASSERT_EQ(out.Utf8().size(), 1u);
    EXPECT_EQ(out.Utf8()[0], c.expected);
  }
  auto* call = static_cast<CCadre_CallSubProgram*>(cases[1].frame);
  EXPECT_EQ(*call->FindVariable("_P"), 3.0);
  EXPECT_EQ(*call->FindVariable("_Count"), 1.0);
  EXPECT_EQ(*call->FindVariable("_Num"), -1.0);
  EXPECT_EQ(*cases[0].frame->FindVariable("_P"), 3.0);
  EXPECT_EQ(*cases[2].frame->FindVariable("_dY"), -5.5);
  EXPECT_EQ(*cases[4].frame->FindVariable("_A"), g_Pi / 2);
  // "_Num": the number before the first numbered frame of the block.
  EXPECT_EQ(sub.FirstFrameNumber(), -1);
  // Index 5 is the begin frame. With no number given yet the answer was -1; with 20 it is 20 - 1 =
  // 19.
  sub.output.NodeAt(5)->As<CCadreISO>()->nFrame = 20;
  EXPECT_EQ(sub.FirstFrameNumber(), 19);
}

TEST_F(SubProgramTest, CallElementsAtThePlaceAndTotals) {
  CNodeList list;
  CSubProgram sub(list);
  auto* move = new CCadre_LineG01(0, 0, 0, 10, 0, 0, 100, false, false, false);
  // The call copies elements, so the move needs its own element before the call builds from it.
  move->BuildUnits();
  list.Append(move);
  sub.BuildFrames(list);

  CCadre_CallSubProgram straight(100, 50, 0, 0, &sub, 0);
  straight.BuildUnits();
  ASSERT_EQ(straight.units.Count, 1);
  EXPECT_DOUBLE_EQ(straight.X1, 100);
  EXPECT_DOUBLE_EQ(straight.Y1, 50);
  EXPECT_DOUBLE_EQ(straight.X2, 110);

  // Turned clockwise for a positive angle, about the first start point.
  CCadre_CallSubProgram turned(100, 50, 0, g_Pi / 2, &sub, 0);
  turned.BuildUnits();
  // The move's (10, 0) turned clockwise by a quarter becomes (0, -10), and the place (100, 50)
  // makes it (100, 40).
  EXPECT_NEAR(turned.X2, 100, 1e-9);
  EXPECT_NEAR(turned.Y2, 40, 1e-9);
  // The subprogram's element is not changed by the copies.
  EXPECT_DOUBLE_EQ(move->units.GetUnit(0)->End.x, 10);

  std::unique_ptr<PATH_TOTALS> totals(turned.NewStatistics());
  EXPECT_DOUBLE_EQ(totals->workLength, 10);
  EXPECT_DOUBLE_EQ(totals->workTime, 0);

  // A shift along Y counts its whole travel as idle travel.
  CCadre_G54 shift(0, 0, 5, 0, 20, 5, 0, 20, 0);
  shift.BuildUnits();
  std::unique_ptr<PATH_TOTALS> idle(shift.NewStatistics());
  EXPECT_DOUBLE_EQ(idle->idleLength, 20);

  // No element without a rotation or a travel; a call of a block without
  // elements keeps its points.
  CCadre_G73 still(1, 2, 3, 1, 2, 3, 1.0);
  still.BuildUnits();
  EXPECT_EQ(still.units.Count, 0);
  CNodeList none;
  CSubProgram empty(none);
  empty.BuildFrames(none);
  // The call is placed at X 1, but with no element to take a point from it ends up with the modal
  // 7.
  ModalState.X = 7;
  CCadre_CallSubProgram idleCall(1, 1, 1, 0, &empty, 0);
  idleCall.BuildUnits();
  EXPECT_EQ(idleCall.units.Count, 0);
  EXPECT_EQ(idleCall.X1, 7);
}

// A program with one subprogram reached at two places through G54-style
// offsets, written through the sample ISO postprocessor.
TEST_F(SubProgramTest, CallsWithOffsetsThroughTheSampleIsoPostprocessor) {
  CPostProcessor pp;
  pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
  ASSERT_TRUE(pp.Read());
  pp.InstallGlobals();
  TestScope plan;
  plan.texts["_sNAMEOPER"] = Cp("Плита");
  // The provider refers to the local scope, so it has to be removed before the test ends.
  SetPlanScopeProvider([&plan] { return static_cast<PARAMETERS*>(&plan); });

  CPROGRAM program;
  program.BeginAssembly();
  CNodeList programList, operationFrames, ops, subs;
  program.AppendHeaderFrames(programList, u"Плита", nullptr, nullptr);
  ops.Append(new CCadre_T(0, 3));
  ops.Append(new CCadre_S_F(1200, 300));
  ops.Append(new CCadre_M3);
  // Parks the tool, speed and spindle frames, so only the two moves appended next go into the
  // block.
  auto* sub = new CSubProgram(ops);
  sub->name = Bstr(u"Отверстие");
  subs.Append(sub);
  ops.Append(new CCadre_LineG01(0, 0, 2, 0, 0, -5, 80, false, false, false));
  ops.Append(new CCadre_LineG01(0, 0, -5, 0, 0, 2, -1, true, false, false));
  sub->BuildFrames(ops);
  // The block's frames are not in ops, so the loop further down does not reach them and they get
  // their parent scope here.
  for (CNode* n = sub->output.Head(); n; n = n->next) n->As<CCadreISO>()->pScope->parent = &plan;
  ops.Append(new CCadre_G54(0, 0, 2, 10, 0, 2, 10, 0, 0));
  ops.Append(new CCadre_CallSubProgram(10, 0, 0, 0, sub, 0));
  ops.Append(new CCadre_G54(10, 0, 2, 10, 20, 2, 10, 20, 0));
  ops.Append(new CCadre_CallSubProgram(10, 20, 0, 0, sub, 0));
  // Offsets are absolute, so the last one goes back to 0, 0, 0 to cancel the shift.
  ops.Append(new CCadre_G54(10, 20, 2, 10, 20, 2, 0, 0, 0));
  for (CNode* n = ops.Head(); n; n = n->next) {
    CCadreISO* f = n->As<CCadreISO>();
    f->BuildUnits();
    f->pScope->parent = &plan;
    f->FillModalValues();
    f->SetOutputValues();
    // Both lists point to the same frame; it is deleted once, through ops.
    programList.Append(f);
    operationFrames.Append(f);
  }
  program.FinishAssembly(programList, operationFrames, subs);
  // Own frames: head, name, safe, closing comment, M05, M30 and End.
  EXPECT_EQ(program.arOwnCadres.Count(), 7u);

  Lines out;
  program.OutputFrames(out.list);
  EXPECT_TRUE(CPROGRAM::IsOwnOutput());
  const Strings expected = {
      " %", " O0001", " N1 (PLITA)", " N2 G21 G17 G40 G49 G80 G90",
      " N3 T1 M06", " N4 G43 H1", " N5 S1200 F300", " N6 S1200 M03",
      " N7 G52 X10 Y0 Z0", " N8 M98 P1 L1", " N9 G52 X10 Y20 Z0", " N10 M98 P1 L1",
      " N11 G52 X0 Y0 Z0", " N12 ()", " N13 M05", " N14 M30",
      " N15 ()", " N16 (==================================)", " N17 ( SUBPROGRAM1  (OTVERSTIE))",
      " N18 (==================================)",
      " N19 ()", " O1", " N20 G01 X0 Y0 Z-5 F80", " N21 G00 Z2",
      " N22 M99", " %",
  };

  EXPECT_EQ(out.Utf8(), expected);
  // Line indexes follow the written lines; the call's "_Num" was refreshed.
  EXPECT_EQ(program.arCadres[0]->nFirstLine, 0);
  // Twenty-two numbered lines and four without a number make 26, so the closing % is at index 25.
  EXPECT_EQ(program.arCadres[program.arCadres.Count() - 1]->nFirstLine, static_cast<int>(expected.size()) - 1);

  SetPlanScopeProvider(nullptr);
  // Three owners are cleared in turn: the program's own seven frames, the operation's frames, and
  // the subprogram with its output. The call frames go before the subprogram they point to.
  program.DeleteOwnFrames();
  for (CNode* n = ops.Head(); n; n = n->next) delete n->As<CCadreISO>();
  delete sub;
}

} // namespace
