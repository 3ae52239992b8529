// The toolpath driver, the variables, the messages and the plan-tree items
// of an operation.
#include <gtest/gtest.h>

#include <cmath>

#include "OperationTestSupport.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "shell/Settings.h"

using namespace optest;

namespace {

// Checks a milling operation from its default fields to the frames it contributes to an NC
// program. Path tests fill contours, put the operation in plan->turns and run
// DiagnosticRaschetPath or plan->Recalculate; the result lands in listCadres, where the first
// nHeadCadres frames are the header and the motion frames follow. The modes, the tool and the
// neighbours in the plan decide what those frames hold, and a refused computation leaves text in
// sDiagnostic instead. plan->turns holds plain pointers to operations on the test's stack.
// ModalState and g_Settings are shared by everything, so a test that switches a flag there
// switches it back.
template <class T>
int CountFrames(const CMill& m) {
  int n = 0;
  for (CNode* node = m.listCadres.Head(); node; node = node->next)
    if (dynamic_cast<T*>(node->As<CCadreISO>())) ++n;
  return n;
}
CCadreISO* FrameAt(const CMill& m, int i) { return m.listCadres.NodeAt(i)->As<CCadreISO>(); }

TEST_F(OperationTest, FreshOperationDefaults) {
  CMill m;
  EXPECT_EQ(m.indPerehod, 2);
  EXPECT_EQ(m.nToolPosition, -1);
  EXPECT_DOUBLE_EQ(m.TT, 60.0);
  EXPECT_DOUBLE_EQ(m.Fver, 50.0);
  // The default formulas name variables of the tool; they are read only when indSpod or indNshp is
  // 2, as CuttingModes shows.
  EXPECT_EQ(m.sSpod, "TOOL.FEED");
  EXPECT_EQ(m.sNshp, "TOOL.SPIN");
  EXPECT_EQ(m.sNameMill, u"Обработка");
  EXPECT_TRUE(m.isUseRegion && m.isAutoTool && m.isCooler && m.isAutoRadius && m.isShowPath && m.isAutoName);
  EXPECT_FALSE(m.isExclude || m.isM04 || m.isBegOper || m.isSubProg || m.isCorrectRadius);
  EXPECT_EQ(m.pParameters->parent, &plan->scope);
  EXPECT_DOUBLE_EQ(m.EDM_T, 100.0);
}

TEST_F(OperationTest, CopySharesSettingsButNotResults) {
  TestMill a;
  a.sNameMill = Bstr(u"A");
  a.EDM_W = 3;
  a.Rcorrect = 2;
  a.ReportWarning(Bstr(u"x"));
  TestMill::Line(a.NewContour(), 0, 0, 0, 5, 0, 0);
  // Gives the source a result, so that the empty list of the copy further down proves results are
  // left behind.
  a.listCadres.Append(new CCadre_M1());
  // Self-assignment has to be a no-op: an assignment that dropped the target's results first would
  // lose the frame just appended.
  a = a;  // nothing
  EXPECT_EQ(a.listCadres.Count(), 1);
  TestMill b;
  b.Copy(a);
  EXPECT_EQ(b.sNameMill.ShareCount(), a.sNameMill.ShareCount());
  // Equal counts alone would also hold for two separate buffers with a count of 1 each; at least 2
  // shows that both names use one buffer.
  EXPECT_GE(b.sNameMill.ShareCount(), 2);
  b.sNameMill = Bstr(u"B");
  // Assigning to the copy's name must detach it from the shared buffer and not write through to
  // the source.
  EXPECT_EQ(a.sNameMill, u"A");
  EXPECT_DOUBLE_EQ(b.EDM_W, 3);
  EXPECT_DOUBLE_EQ(b.Rcorrect, 2);
  EXPECT_EQ(b.listCadres.Count(), 0);
  EXPECT_FALSE(b.HasDiagnostic());
  EXPECT_NE(b.pParameters, a.pParameters);
  // The variables of a scope point at fields of their own operation. A scope taken over from the
  // source would let a formula in the copy change the source's radius.
  EXPECT_EQ(b.pParameters->FindVariable("_RCOR"), &b.Rcorrect);
}

TEST_F(OperationTest, AutoRadiusFromTheTool) {
  AddTool(u"Фреза 10", 5, 0.2);
  CMill m;
  m.Rcorrect = 1;
  m.GetAutoRadius();  // no tool position
  EXPECT_DOUBLE_EQ(m.Rcorrect, 1);
  m.nToolPosition = 0;
  m.isAutoRadius = false;
  m.GetAutoRadius();
  EXPECT_DOUBLE_EQ(m.Rcorrect, 1);
  m.isAutoRadius = true;
  m.GetAutoRadius();
  // Both a tool position and isAutoRadius are needed before the radius is replaced; with either
  // one lacking it stayed 1 above. The tool's radius 5 less its 0.2 gives 4.8.
  EXPECT_DOUBLE_EQ(m.Rcorrect, 4.8);
}

TEST_F(OperationTest, CuttingModes) {
  CMill m;
  m.indSpod = 1;
  m.nzzz = 4;
  m.Szzz = 0.05;
  m.indNshp = 1;
  m.Vcut = 100;
  m.Rcorrect = 5;
  // The spindle mode also brings the feed up to date: Spod is right below without a call to
  // ApplyFeedMode, because a feed per tooth depends on the speed.
  m.ApplySpindleMode();
  // Speed from cutting speed in m/min and radius in mm: 100 * 1000 / (2 * pi * 5), about 3183.1
  // rpm. The feed is then 4 teeth * 0.05 mm * 3183.1, about 636.6 mm/min.
  EXPECT_NEAR(m.Nshp, 100 * 500 / M_PI / 5, 1e-9);
  EXPECT_NEAR(m.Spod, 4 * 0.05 * m.Nshp, 1e-9);
  // So small a radius counts as none. Dividing by it would ask for some 318310 rpm; the speed
  // becomes 0 instead.
  m.Rcorrect = 0.05;
  m.ApplySpindleMode();
  EXPECT_DOUBLE_EQ(m.Nshp, 0);
  // Formulas read the tool's named variables; a missing one fails loudly.
  AddTool(u"Фреза", 5);
  m.nToolPosition = 0;
  m.indSpod = 2;
  m.indNshp = 2;
  m.ApplySpindleMode();
  m.ApplyFeedMode();
  EXPECT_DOUBLE_EQ(m.Nshp, 2000);
  EXPECT_DOUBLE_EQ(m.Spod, 300);
  m.sSpod = "TOOL.NOFEED";
  m.ApplyFeedMode();
  auto messages = Messages();
  // Exactly one message: neither the speed of 0 nor the two formulas that worked reported
  // anything.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Ошибка вычисления формулы. Инструмент не содержит параметр NOFEED\nЗадайте подачу вручную");
}

TEST_F(OperationTest, HeaderFramesAndToolChanges) {
  AddTool(u"Фреза", 5);
  TestMill first, second;
  first.nToolPosition = second.nToolPosition = 0;
  // Starts from a value other than the default 2, so that the checks below show whether the
  // recalculation wrote the field.
  first.indPerehod = 1;
  second.indPerehod = 1;
  second.isBegOper = true;
  plan->turns = {&first, &second};
  plan->Recalculate();
  EXPECT_TRUE(first.baseResult);
  ASSERT_EQ(first.listCadres.Count(), 4);  // name, tool, S F, M3
  EXPECT_TRUE(dynamic_cast<CCadre_NameOper*>(FrameAt(first, 0)));
  EXPECT_TRUE(dynamic_cast<CCadre_T*>(FrameAt(first, 1)));
  EXPECT_TRUE(dynamic_cast<CCadre_S_F*>(FrameAt(first, 2)));
  EXPECT_TRUE(dynamic_cast<CCadre_M3*>(FrameAt(first, 3)));
  EXPECT_EQ(first.nHeadCadres, 4);
  EXPECT_EQ(first.indPerehod, 2);  // the tool changed
  // Both operations use tool position 0, so the second needs no tool frame and its indPerehod
  // stays 1.
  EXPECT_EQ(CountFrames<CCadre_T>(second), 0);
  EXPECT_EQ(CountFrames<CCadre_BegOper>(second), 1);
  EXPECT_EQ(second.indPerehod, 1);
  // A name not found in a frame's scope is looked up in the operation's scope next, and from there
  // in the plan's.
  EXPECT_EQ(FrameAt(second, 0)->pScope->parent, second.pParameters);

  first.indShema = 1;  // cycles: the next operation changes the tool again
  second.isM04 = true;
  plan->Recalculate();
  EXPECT_EQ(CountFrames<CCadre_T>(second), 1);
  EXPECT_EQ(CountFrames<CCadre_M4>(second), 1);
  EXPECT_EQ(second.indPerehod, 2);
}

TEST_F(OperationTest, NoFeedStopsBeforeTheHeader) {
  TestMill m;
  // A feed of 0.005 already counts as missing, so the check is not a plain comparison with 0. The
  // input field is set too, since a recalculation takes the feed from it.
  m.SpodInput = m.Spod = 0.005;
  plan->turns = {&m};
  m.isQuiet = false;
  EXPECT_FALSE(m.CreateContourPath());
  EXPECT_EQ(m.listCadres.Count(), 0);
  EXPECT_EQ(m.sDiagnostic, u"Ошибка:\nНе задана подача");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Ошибка:\nНе задана подача");
  // In the plan's recalculation the same report stays quiet.
  m.DiagnosticRaschetPath(0);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(m.HasDiagnostic());
  // DiagnosticRaschetPath silences the message boxes only while it runs and puts the flag back, so
  // later direct calls can show boxes again.
  EXPECT_FALSE(m.isQuiet);
}

TEST_F(OperationTest, ModesMissingAtTheStartOfARecalculation) {
  // The speed left from before is 0; the modes then give the input's.
  TestMill m;
  // Only the working value is cleared; NshpInput keeps its usable speed, which is why frames still
  // come out below.
  m.Nshp = 0;
  plan->turns = {&m};
  m.DiagnosticRaschetPath(0);
  // Unlike texts that go through ReportMessage, this one carries no heading line.
  EXPECT_EQ(m.sDiagnostic, u"Не заданы режимы резания");
  EXPECT_GT(m.listCadres.Count(), 0);
}

// A spindle speed of 0 (given, or from a cutting speed without a tool
// radius) is refused the way a missing feed is: no header, no moves, so
// that no program starts the spindle without an S word and cuts.
TEST_F(OperationTest, NoSpindleSpeedStopsBeforeTheHeader) {
  struct Case {
    const char* name;
    int mode;
    double input, cuttingSpeed, radius;
  } cases[] = {{"speed 0", 0, 0, 0, 5}, {"negative speed", 0, -100, 0, 5}, {"cutting speed, no radius", 1, 0, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMill m;
    // Mode 0 takes the speed from NshpInput, mode 1 works it out from Vcut and Rcorrect; each case
    // spoils the source its mode reads.
    m.indNshp = c.mode;
    m.NshpInput = c.input;
    m.Vcut = c.cuttingSpeed;
    m.Rcorrect = c.radius;
    // Keeps the automatic tool and radius from replacing the radius that the case sets.
    m.isAutoTool = m.isAutoRadius = false;
    plan->turns = {&m};
    m.DiagnosticRaschetPath(0);
    EXPECT_EQ(m.listCadres.Count(), 0);
    EXPECT_EQ(m.FailureText(), u"Не задана частота вращения шпинделя");
    // The operation ends with this pass of the loop; the plan must not keep a pointer to it.
    plan->turns.clear();
  }
}

TEST_F(OperationTest, ExcludedOperationKeepsItsDiagnostic) {
  TestMill m;
  m.ReportWarning(Bstr(u"старое"));
  m.isExclude = true;
  m.listCadres.Append(new CCadre_M1());
  // An excluded operation still takes its index in the plan and loses its old frames, but the text
  // of the last report stays as it was.
  m.DiagnosticRaschetPath(3);
  EXPECT_EQ(m.nIndexInPlan, 3);
  EXPECT_EQ(m.listCadres.Count(), 0);
  EXPECT_EQ(m.sDiagnostic, u"Предупреждение:\nстарое");
}

TEST_F(OperationTest, PathToFrames) {
  TestMill m;
  plan->turns = {&m};
  CContour* c = m.NewContour();
  // The last argument marks a rapid move, and the element's lead arrives in the frame as nMark.
  TestMill::Line(c, 0, 0, 0, 10, 0, 0, true)->lead = 7;
  TestMill::Line(c, 10, 0, 0, 10, 0.0005, 0);  // too short: no frame
  CElement* arc = TestMill::Line(c, 10, 0, 0, 0, 10, 0);
  arc->type = 'A';
  arc->radius = 10;
  // Direction 1 selects the ArcG02 frame.
  arc->direction = 1;
  CElement* circle = TestMill::Element(c, 'C');
  // A full circle is written as two halves. The first ends at the previous point mirrored in the
  // centre: (0, 10) about (5, 0) gives (2*5 - 0, 2*0 - 10) = (10, -10). The second returns to the
  // starting point.
  circle->cx = 5, circle->radius = 5;
  circle->ex = 0, circle->ey = 10;
  TestMill::Element(c, 'M');
  CElement* r = TestMill::Element(c, 'R');
  // Zero means no new value. With both at zero nothing changes, so the element gets the speed and
  // feed in force and writes no frame; the next one changes the speed and does write one.
  r->spindle = 0;
  r->feed = 0;
  CElement* r2 = TestMill::Element(c, 'R');
  r2->spindle = 1500;
  r2->feed = 0;
  m.DiagnosticRaschetPath(0);
  ASSERT_FALSE(m.HasDiagnostic());
  const int head = m.nHeadCadres;
  // Seven elements give six frames: line, arc, two half circles, M1 and S/F. The 0.0005 line and
  // the first 'R' element add none, while the circle adds two.
  ASSERT_EQ(m.listCadres.Count(), head + 6);
  auto* line = dynamic_cast<CCadre_LineG01*>(FrameAt(m, head));
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->isRapid);
  EXPECT_EQ(line->nMark, 7);
  EXPECT_TRUE(dynamic_cast<CCadre_ArcG02*>(FrameAt(m, head + 1)));
  EXPECT_FALSE(FrameAt(m, head + 1)->kind == 'x');
  // The circle: two arcs from the previous point (0, 10) through (10, 0).
  EXPECT_DOUBLE_EQ(FrameAt(m, head + 2)->X2, 10);
  EXPECT_DOUBLE_EQ(FrameAt(m, head + 2)->Y2, -10);
  EXPECT_DOUBLE_EQ(FrameAt(m, head + 3)->Y2, 10);
  EXPECT_TRUE(dynamic_cast<CCadre_M1*>(FrameAt(m, head + 4)));
  EXPECT_DOUBLE_EQ(r->spindle, 1000);  // filled with the values in force, no frame
  EXPECT_DOUBLE_EQ(r->feed, 200);
  auto* sf = dynamic_cast<CCadre_S_F*>(FrameAt(m, head + 5));
  ASSERT_TRUE(sf);
  for (CNode* n = m.listCadres.Head(); n; n = n->next) {
    EXPECT_EQ(n->As<CCadreISO>()->pOwner, &m);
    EXPECT_EQ(n->As<CCadreISO>()->pScope->parent, m.pParameters);
  }
}

TEST_F(OperationTest, CircleAtTheStartBeginsAtItsOwnStart) {
  TestMill m;
  CContour* c = m.NewContour();
  CElement* circle = TestMill::Element(c, 'C');
  // With no element before it, the circle starts at its own point (10, 5). Mirrored in the centre
  // (5, 5), that puts the end of the first half at (0, 5).
  circle->sx = circle->ex = 10;
  circle->sy = circle->ey = 5;
  circle->cx = 5, circle->cy = 5, circle->radius = 5;
  CNodeList frames;
  m.PathToFrames(c, frames);
  ASSERT_EQ(frames.Count(), 2);
  EXPECT_DOUBLE_EQ(frames.Head()->As<CCadreISO>()->X1, 10);
  EXPECT_DOUBLE_EQ(frames.Head()->As<CCadreISO>()->X2, 0);
  // The list does not delete what it holds, and these frames belong to no operation, so the test
  // frees them.
  for (CNode* n = frames.Head(); n; n = n->next) delete n->As<CCadreISO>();
}

TEST_F(OperationTest, ArcsBecomeLinesWhenTheSettingsAskForIt) {
  g_Settings.isAllArcsToLines = 1;
  TestMill m;
  CNodeList frames;
  CElement source;
  source.lead = 3;
  // Returns null because no single arc frame exists; the chords are appended to the list that was
  // passed in.
  EXPECT_EQ(m.AppendArcFrame(0, 0, 0, 0, 10, 10, 0, 0, 0, 10, 0, false, 100, false, false, false, &frames, &source),
            nullptr);
  // Reset before the ASSERT, which leaves the test at once when it fails and would skip a reset
  // placed after it.
  g_Settings.isAllArcsToLines = 0;
  ASSERT_GT(frames.Count(), 2);
  for (CNode* n = frames.Head(); n; n = n->next) {
    EXPECT_TRUE(dynamic_cast<CCadre_LineG01*>(n->As<CCadreISO>()));
    // Each chord carries the mark of the element it came from, just as an unbroken frame would.
    EXPECT_EQ(n->As<CCadreISO>()->nMark, 3);
    delete n->As<CCadreISO>();
  }
  // The setting is off again, so the null here comes from the 0.0005 arc being dropped, like the
  // short line in PathToFrames. Null list and source are accepted on this path.
  EXPECT_EQ(m.AppendArcFrame(0, 0, 0, 0, 0.0005, 1, 0, 0, 0, 1, 0, true, 100, false, false, false, nullptr, nullptr),
            nullptr);
}

TEST_F(OperationTest, FinishFramesShiftsStopsAndCountsToolLife) {
  AddTool(u"Фреза", 5).CorrectZ = 2;
  TestMill a, b;
  a.nToolPosition = b.nToolPosition = 0;
  a.isAutoRadius = b.isAutoRadius = false;
  a.isM01end = true;
  a.CorrectLx = a.CorrectLy = a.CorrectLz = 0.00005;
  b.isCorrectLz = true;
  // Operation a: 40 min of cutting at 200 mm/min, then b: 30 min.
  TestMill::Line(a.NewContour(), 0, 0, 0, 8000, 0, 0);
  // At 200 mm/min the two moves take 10 and 20 minutes. After a's 40 the tool stands at 50 and
  // then at 70, so the limit of 60 falls within the second move.
  CContour* cb = b.NewContour();
  TestMill::Line(cb, 0, 0, 0, 2000, 0, 0);
  TestMill::Line(cb, 2000, 0, 0, 6000, 0, 0);
  plan->turns = {&a, &b};
  plan->isSTOP = true;
  plan->Recalculate();
  EXPECT_TRUE(dynamic_cast<CCadre_M1*>(a.listCadres.Tail()->As<CCadreISO>()));
  CCadreISO* move = FrameAt(a, a.nHeadCadres);
  EXPECT_DOUBLE_EQ(move->X1, 0);  // a shift of 0.00005 moves nothing
  EXPECT_DOUBLE_EQ(move->Z1, 0);
  EXPECT_DOUBLE_EQ(FrameAt(b, b.nHeadCadres)->Z1, 2);  // the tool's length correction
  EXPECT_NEAR(a.Trab, 40, 1e-9);
  EXPECT_EQ(CountFrames<CCadre_SP>(a), 0);
  // b crosses 60 minutes in its second move: one stop before it.
  ASSERT_EQ(CountFrames<CCadre_SP>(b), 1);
  CCadreISO* stop = FrameAt(b, b.nHeadCadres + 1);
  ASSERT_TRUE(dynamic_cast<CCadre_SP*>(stop));
  // dStop and Tstop give the minutes cut in this operation before the stop, here the 10 of its
  // first move, not the 50 on the tool.
  EXPECT_NEAR(dynamic_cast<CCadre_SP*>(stop)->dStop, 10, 1e-9);
  // The stop is inserted after the moves were made, yet it needs an owner like every other frame.
  EXPECT_EQ(stop->pOwner, &b);
  EXPECT_NEAR(b.Tstop, 10, 1e-9);
  EXPECT_NEAR(b.Trab, 30, 1e-9);

  // A third operation on that tool counts from the stop: 20 + 30 < 60.
  TestMill c;
  c.nToolPosition = 0;
  TestMill::Line(c.NewContour(), 0, 0, 0, 6000, 0, 0);
  plan->turns.push_back(&c);
  plan->Recalculate();
  EXPECT_EQ(CountFrames<CCadre_SP>(c), 0);
}

TEST_F(OperationTest, CollectAndTitleComments) {
  TestMill m;
  m.sNameMill = Bstr(u"Чистовая");
  plan->turns = {&m};
  TestMill::Line(m.NewContour(), 0, 0, 0, 10, 0, 0);
  m.DiagnosticRaschetPath(0);
  CNodeList program;
  auto* head = new CCadre_Comment(Bstr(u"голова"));
  head->X2 = 1, head->Y2 = 2, head->Z2 = 3;
  program.Append(head);
  m.AppendTitleComments(program);
  // The title comments take over the end point of the program's last frame as the modal position,
  // here the head's Z of 3.
  EXPECT_DOUBLE_EQ(ModalState.Z, 3);
  // The head and five title frames; a further call adds five more, which makes the 11 below.
  ASSERT_EQ(program.Count(), 6);
  EXPECT_EQ(program.NodeAt(3)->As<CCadre_Comment>()->sText, u" Чистовая");
  EXPECT_EQ(program.NodeAt(2)->As<CCadre_Comment>()->sText.length(), 34u);
  // a warning leaves the operation's moves standing: no error mark
  m.ReportWarning(Bstr(u"x"));
  m.AppendTitleComments(program);
  EXPECT_EQ(program.Count(), 11);
  m.ReportMessage(Bstr(u"x"), true);
  m.AppendTitleComments(program);
  EXPECT_EQ(program.Tail()->As<CCadre_Comment>()->sText, u"Ошибка");
  m.isExclude = true;
  m.AppendTitleComments(program);
  // The error is still recorded, but exclusion takes precedence over it in the closing line.
  EXPECT_EQ(program.Tail()->As<CCadre_Comment>()->sText, u"Исключена из расчета");
  for (CNode* n = program.Head(); n; n = n->next) delete n->As<CCadreISO>();
  // The list still points at the frames just deleted, so it is emptied before it is used again.
  program.Clear();
  m.CollectFrames(program);
  EXPECT_EQ(program.Count(), m.listCadres.Count());
}

TEST_F(OperationTest, VariablesTable) {
  AddTool(u"Фреза 10", 5).Diameter = 10;
  TestMill prev, m, excluded, next;
  // Positions are stored from 0 but the variables count from 1: 2, 0 and 3 become _TPRV 3, _TPOS 1
  // and _TNXT 4.
  prev.nToolPosition = 2;
  m.nToolPosition = 0;
  // Skipped in the search for the next tool; if it counted, _TNXT would be 6.
  excluded.isExclude = true;
  excluded.nToolPosition = 5;
  next.nToolPosition = 3;
  plan->turns = {&prev, &m, &excluded, &next};
  // No recalculation runs in this test, so the index that locates the neighbours is set by hand.
  m.nIndexInPlan = 1;
  m.Rcorrect = 5;
  m.Nshp = 1000;
  m.isM04 = true;
  m.indSpod = 1;
  m.Szzz = 0.04;

  struct Case {
    const char* name;
    double value;
  } cases[] = {{"_TPOS", 1}, {"_TPRV", 3}, {"_TNXT", 4}, {"_DIAM", 10}, {"_RCOR", 5},  {"_SPIN", 1000},
               {"_TIME", 60}, {"_F_TP", 1}, {"_F_ZZ", 0.04}, {"_SDIR", 4}, {"_INDP", 1}, {"_FVER", 50},
               {"TOOL._EXIS", 1}, {"TOOL._DIAM", 10}, {"TOOL.FEED", 300}, {"PLANVAR", 7}};
  for (const Case& c : cases) {
    double* v = m.pParameters->FindVariable(c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.name;
  }
  // Reading the variable works it out and stores it in Vcut: 2 * pi * 5 mm * 1000 rpm / 1000,
  // about 31.4159 m/min.
  EXPECT_NEAR(*m.GetVariable("_VCUT"), 31.4159, 1e-3);
  EXPECT_NEAR(m.Vcut, 31.4159, 1e-3);
  *m.GetVariable("_FEED") = 25;
  // The returned pointer leads into the operation itself, so a formula that assigns to _FEED
  // changes the feed.
  EXPECT_DOUBLE_EQ(m.Spod, 25);
  *m.GetVariable("_DIAM") = 99;
  // _DIAM is a derived value; writing 99 to it does not come back as a radius of 49.5.
  EXPECT_DOUBLE_EQ(m.Rcorrect, 5);
  EXPECT_EQ(m.GetVariable("_feed"), nullptr);  // case matters

  EXPECT_EQ(m.GetVariable("TOOL.NONE"), nullptr);
  EXPECT_EQ(m.pParameters->sError, u"Инструмент не содержит параметр NONE");
  // The EDM variables can be found only while ModalState.EDM_ARTA is on.
  EXPECT_EQ(m.GetVariable("_EDM_T"), nullptr);
  ModalState.EDM_ARTA = true;
  ASSERT_TRUE(m.GetVariable("_EDM_T"));
  EXPECT_DOUBLE_EQ(*m.GetVariable("_EDM_T"), 100);
  ASSERT_TRUE(m.GetStringVariable("_EDM_GenStr"));
  EXPECT_EQ(*m.GetStringVariable("_EDM_GenStr"), "I40");
  ModalState.EDM_ARTA = false;

  ASSERT_TRUE(m.GetStringVariable("_sNAMEOPER"));
  EXPECT_EQ(*m.GetStringVariable("_sNAMEOPER"), std::string("\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xEA\xE0"));  // Обработка
  ASSERT_TRUE(m.GetStringVariable("TOOL.sName"));
  // Eight bytes for the eight characters of the tool's name, one byte each; UTF-8 would need 13,
  // as the five Cyrillic letters take two each.
  EXPECT_EQ(m.GetStringVariable("_sNAMETOOL")->size(), 8u);
  EXPECT_EQ(m.GetStringVariable("_sOTHER"), nullptr);

  CMill bare;
  // Without a tool the stored position is -1, which the count from 1 turns into 0.
  EXPECT_DOUBLE_EQ(*bare.GetVariable("_TPOS"), 0);
  EXPECT_DOUBLE_EQ(*bare.GetVariable("_TPRV"), 0);
  EXPECT_EQ(bare.GetVariable("TOOL.FEED"), nullptr);
  EXPECT_EQ(bare.GetStringVariable("_sNAMETOOL"), nullptr);
}

TEST_F(OperationTest, TotalsAndCachedVariables) {
  TestMill m;
  plan->turns = {&m};
  CContour* c = m.NewContour();
  TestMill::Line(c, 0, 0, 0, 100, 0, 0, true);
  TestMill::Line(c, 100, 0, 0, 500, 0, 0);
  m.DiagnosticRaschetPath(0);
  PATH_TOTALS* t = m.ComputeTotals();
  EXPECT_NEAR(t->workLength, 400, 1e-9);
  // Only the cutting move counts as work: 400 mm at 200 mm/min is 2 minutes. The rapid 100 mm goes
  // to the idle length.
  EXPECT_NEAR(t->workTime, 2, 1e-9);
  EXPECT_NEAR(t->idleLength, 100, 1e-9);
  // ComputeTotals hands over a new object each time, and the caller deletes it.
  delete t;
  EXPECT_NEAR(*m.GetVariable("_LRAB"), 400, 1e-9);
  EXPECT_NEAR(*m.GetVariable("_TRAB"), 2, 1e-9);
  m.isExclude = true;
  t = m.ComputeTotals();
  // The frames of the last computation are still in the list; exclusion alone brings the totals to
  // zero.
  EXPECT_DOUBLE_EQ(t->workLength + t->idleTime, 0);
  delete t;
}

TEST_F(OperationTest, MessagesAndPlanTreeItems) {
  AddTool(u"Фреза 10", 5);
  TestMill m;
  m.ReportMessage(Bstr(u"первое"), true);
  m.ReportMessage(Bstr(u"Не задана подача"), true);
  EXPECT_EQ(m.sDiagnostic, u"Ошибка:\nпервое\nНе задана подача");
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  m.ClearDiagnostic();
  EXPECT_EQ(zavek::ui::Transcript().back().caption, u"Модуль ЗАВЕК");
  EXPECT_EQ(zavek::ui::Transcript().back().flags & 0xF0u, 48u);
  m.isQuiet = true;
  m.ReportWarning(Bstr(u"тихо"));
  // Quiet mode holds back the box only; the diagnostic is still recorded.
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(m.sDiagnostic, u"Предупреждение:\nтихо");
  m.isQuiet = false;
  m.ClearDiagnostic();

  CTreeCtrl* t = tree->tree;
  m.nToolPosition = 0;
  m.Nshp = 1000;
  m.Spod = 250;
  m.Rcorrect = 5;
  m.InsertTreeItems(t, nullptr);
  m.InsertTreeItems(t, nullptr);  // once only
  EXPECT_EQ(t->GetCount(), 4u);
  EXPECT_EQ(t->GetItemText(m.hItemMill), u"Обработка");
  EXPECT_EQ(tree->Image(m.hItemMill), 10201);
  // The tool item's data is the handle of the operation's item, which leads from the child back to
  // its operation.
  EXPECT_EQ(t->GetItemData(m.hItemTool), reinterpret_cast<uintptr_t>(m.hItemMill));
  EXPECT_EQ(t->GetItemText(m.hItemTool), u"T1  Фреза 10");
  EXPECT_EQ(t->GetItemText(m.hItemModes), u"S=1000 об/мин, F=250.0 мм/мин");
  // Rcorrect is 5 here, but the text shows 0 as long as isCorrectRadius is off.
  EXPECT_EQ(t->GetItemText(m.hItemCorrect), u"Коррекция: r=0");
  m.isCorrectRadius = true;
  m.Rcorrect = 4.5;
  m.ReportWarning(Bstr(u"x"));
  m.UpdateTreeItems();
  EXPECT_EQ(t->GetItemText(m.hItemCorrect), u"Коррекция: r=4.5");
  EXPECT_EQ(tree->Image(m.hItemMill), 10401);
  m.ToggleExclude();
  // The warning is still recorded, yet the image for an excluded operation wins over the one for a
  // warning.
  EXPECT_EQ(tree->Image(m.hItemMill), 10501);
  m.nToolPosition = -1;
  m.Rcorrect = 0;
  m.UpdateTreeItems();
  EXPECT_EQ(t->GetItemText(m.hItemTool), u"T  (не задано)");
  EXPECT_EQ(t->GetItemText(m.hItemModes), u"(не используются)");

  // Machine-cycle suffix.
  auto cycle = std::make_unique<CYCLE_DEFINITION>();
  cycle->SetCode(u"G81");
  cycle->SetType(u"Drilling");
  m.PostProcessor.cycles.push_back(std::move(cycle));
  m.sCycleType = Bstr(u"Drilling");
  m.indShema = 1;
  // The suffix needs both a non-zero indShema and a cycle of the postprocessor whose type equals
  // sCycleType; its code is then shown.
  EXPECT_EQ(m.GetCycleCodeSuffix(), u", [G81]");
  m.UpdateTreeItems();
  EXPECT_EQ(t->GetItemText(m.hItemMill), u"Обработка, [G81]");
  m.indShema = 0;
  EXPECT_EQ(m.GetCycleCodeSuffix(), u"");

  // EDM modes.
  ModalState.EDM_ARTA = true;
  m.Spod = 2;
  m.EDM_Gen = 1;
  m.UpdateTreeItems();
  EXPECT_EQ(t->GetItemText(m.hItemModes), u"F2 I00 T100 Q25 D1 W1 L1 B5 E0.5");
  ModalState.EDM_ARTA = false;

  TestMill array, drill;
  array.nTypeMill = kMillMassiv;
  drill.nTypeMill = kMillDrill;
  array.InsertTreeItems(t, m.hItemMill);
  drill.InsertTreeItems(t, nullptr);
  // The kind of operation decides which child items exist: an array gets no tool item, and a
  // drilling operation gets modes but no correction. Code that uses these handles must expect
  // null.
  EXPECT_EQ(array.hItemTool, nullptr);
  EXPECT_NE(drill.hItemModes, nullptr);
  EXPECT_EQ(drill.hItemCorrect, nullptr);

  tree->hasControl = false;
  m.sNameMill = Bstr(u"без дерева");
  m.UpdateTreeItems();  // nothing without a control
  EXPECT_EQ(t->GetItemText(m.hItemMill), u"Обработка");
  // The toggle returns the new state; showing the path is on by default, so the first call gives
  // false.
  EXPECT_FALSE(m.ToggleShowPath());
  EXPECT_TRUE(m.ToggleShowPath());
}

}  // namespace

// One computation can report several times; the diagnostic keeps every
// report under the gravest heading, while each box shows only its own.
TEST_F(OperationTest, LaterReportsKeepTheEarlierOnes) {
  struct Report {
    const char16_t* text;
    bool isError;
  };
  struct Case {
    std::vector<Report> reports;
    const char16_t* diagnostic;
  };
  // The rules behind the cases: one error anywhere turns the heading into the error one, texts
  // keep the order of their first report, and a repeated text is not added again. Repeats are
  // compared as whole texts, so a text of two lines is recognised as well.
  const Case cases[] = {
      {{{u"уровень 1", false}, {u"уровень 2", false}}, u"Предупреждение:\nуровень 1\nуровень 2"},
      {{{u"нет пути", true}, {u"заходит в деталь", false}}, u"Ошибка:\nнет пути\nзаходит в деталь"},
      {{{u"заходит в деталь", false}, {u"нет пути", true}}, u"Ошибка:\nнет пути\nзаходит в деталь"},
      {{{u"а", false}, {u"б", false}, {u"а", false}}, u"Предупреждение:\nа\nб"},
      {{{u"а", false}, {u"а", true}}, u"Ошибка:\nа"},
      {{{u"две\nстроки", false}, {u"две\nстроки", false}}, u"Предупреждение:\nдве\nстроки"},
  };
  TestMill m;
  for (const Case& c : cases) {
    // One operation serves all cases, so the texts of the case before must go first.
    m.ClearDiagnostic();
    // The list of shown messages keeps growing across the cases, so each case counts from where it
    // began.
    const size_t shownBefore = Messages().size();
    for (const Report& r : c.reports) m.ReportMessage(Bstr(r.text), r.isError);
    EXPECT_EQ(m.sDiagnostic, c.diagnostic);
    const auto shown = Messages();
    // A repeated text still shows its box, although the diagnostic takes it only once.
    ASSERT_EQ(shown.size(), shownBefore + c.reports.size());
    const Report& last = c.reports.back();
    EXPECT_EQ(shown.back(), Bstr(std::u16string(last.isError ? u"Ошибка:\n" : u"Предупреждение:\n") + last.text).Utf8());
  }
  // a failure stays a failure: the NC program's comment gives every report
  m.ClearDiagnostic();
  m.ReportMessage(Bstr(u"нет пути"), true);
  m.ReportWarning(Bstr(u"заходит в деталь"));
  // For the program's comment the heading is dropped and the line breaks become spaces, leaving a
  // single line.
  EXPECT_EQ(m.FailureText(), u"нет пути заходит в деталь");
}
