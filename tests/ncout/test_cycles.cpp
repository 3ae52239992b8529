// Machine cycles as frames: the built-in elementary cycles, copies and
// composite cycles, profiles and hole points, statistics, and the cycle
// output as intermediate text and through the sample ISO postprocessor.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/CycleAuto.h"
#include "ncout/CycleBuiltin.h"
#include "ncout/MotionFrames.h"
#include "ncout/Sampling.h"
#include "postproc/PostServices.h"

namespace {

using Strings = std::vector<std::string>;

// The type comes first here but after the coordinates in Init. The caller receives a bare pointer
// and hands it on to a contour's list.
CElement* NewElement(char type, double sx, double sy, double sz, double ex, double ey, double ez) {
  auto* e = new CElement;
  e->Init(sx, sy, sz, ex, ey, ez, type, 0);
  return e;
}

// A closed square of line elements at the height z.
CContour* Square(double x0, double y0, double size, double z) {
  // The edges run from (x0, y0) along +x, +y, -x and -y, each starting where the previous one
  // ended. The expected program lines below depend on this order and on the starting corner.
  auto* c = new CContour;
  c->elements.Append(NewElement('L', x0, y0, z, x0 + size, y0, z));
  c->elements.Append(NewElement('L', x0 + size, y0, z, x0 + size, y0 + size, z));
  c->elements.Append(NewElement('L', x0 + size, y0 + size, z, x0, y0 + size, z));
  c->elements.Append(NewElement('L', x0, y0 + size, z, x0, y0, z));
  c->zLevel = z;
  return c;
}

// A hole contour: one circle around (x, y) at the depth z, its level -depth.
CContour* Hole(double x, double y, double z, double level) {
  // The circle starts and ends at the same point, (x + 2, y), so the centre and radius have to be
  // set separately after Init.
  auto* c = new CContour;
  CElement* e = NewElement('C', x + 2, y, z, x + 2, y, z);
  e->cx = x;
  e->cy = y;
  e->cz = z;
  e->radius = 2;
  c->elements.Append(e);
  // The level is independent of the element height: the drilling test passes z 0 with level -15,
  // and the cycle text then shows _Z0=-15.
  c->zLevel = level;
  return c;
}

void AddPoint(CYCLE_PROFILE& profile, double x, double y, double z) {
  auto* p = new PROFILE_POINT;
  p->x = x;
  p->y = y;
  p->z = z;
  profile.points.Append(p);
}

// ---- built-in cycles -------------------------------------------------------

struct BuiltinCase {
  // A plain function pointer lets one table hold cycles of different classes; each row gets its
  // instance from Make.
  std::unique_ptr<CCycle_Auto> (*make)();
  const char16_t* code;
  int rows;
  int row;             // a row checked by position
  const char16_t* name;
  char kind;
  const char16_t* text;
  int choices;
};

// Gives each concrete cycle class the same signature, returning the base pointer, so that it fits
// BuiltinCase::make.
template <class T>
std::unique_ptr<CCycle_Auto> Make() {
  return std::make_unique<T>();
}

TEST(BuiltinCycles, HeadersAndRowsByPosition) {
  // Classes listed more than once have a different row checked each time. Leading spaces in names
  // such as "  lmin" belong to the name and must stay as they are.
  const BuiltinCase cases[] = {
      {Make<CCycle_G800EL>, u"G800EL", 2, 0, u"t", 'A', u"", 0},
      {Make<CCycle_G801EL>, u"G801EL", 1, 0, u"P2", 'd', u"0", 0},
      {Make<CCycle_G802EL>, u"G802EL", 8, 1, u"_CHIP", 'i', u"1", 2},
      {Make<CCycle_G802EL>, u"G802EL", 8, 7, u" retr", 'd', u"0", 0},
      {Make<CCycle_G803EL>, u"G803EL", 9, 8, u"Nsegm", 'i', u"30", 0},
      {Make<CCycle_G804EL>, u"G804EL", 15, 5, u"K", 'd', u"0.85", 0},
      {Make<CCycle_G804EL>, u"G804EL", 15, 11, u"inp", 'i', u"0", 2},
      {Make<CCycle_G805EL>, u"G805EL", 13, 0, u"_VOLM", 'i', u"0", 5},
      {Make<CCycle_G805EL>, u"G805EL", 13, 11, u"_ANHL", 'd', u"2.5", 0},
      {Make<CCycle_G400EL>, u"G400EL", 15, 3, u"  border", 'i', u"0", 2},
      {Make<CCycle_G400EL>, u"G400EL", 15, 14, u"  lmin", 'd', u"2*_DIAM", 0},
      {Make<CCycle_G401EL>, u"G401EL", 13, 12, u"  lmin", 'd', u"2*_DIAM", 0},
      {Make<CCycle_G402EL>, u"G402EL", 15, 14, u"  lmin", 'd', u"2*_DIAM", 0},
      {Make<CCycle_G403EL>, u"G403EL", 15, 14, u"  lmin", 'd', u"0.75*_DIAM", 0},
      {Make<CCycle_G403EL>, u"G403EL", 15, 12, u"  line", 'i', u"1", 2},
      {Make<CCycle_G900EL>, u"G900EL", 6, 5, u"rad", 'd', u"0", 0},
  };
  for (const BuiltinCase& c : cases) {
    std::unique_ptr<CCycle_Auto> cycle = c.make();
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(c.code));
    EXPECT_EQ(cycle->sCode, c.code);
    EXPECT_EQ(cycle->sType, u"Elementar");
    EXPECT_EQ(cycle->sFootnote, u" * - обязательный параметр");
    EXPECT_EQ(cycle->kind, 'U');
    EXPECT_EQ(cycle->nVersion, 171);
    EXPECT_FALSE(cycle->isGroup || cycle->isPrepare || cycle->isPattern);
    EXPECT_TRUE(cycle->sProfileDemands.empty() && cycle->sPostProcessorName.empty());
    EXPECT_EQ(cycle->nRows, c.rows);
    // Only the stored text is compared here, so a formula such as 2*_DIAM is expected unevaluated.
    const CycleParamSlot& row = cycle->rows[c.row];
    EXPECT_EQ(row.sName, c.name);
    EXPECT_EQ(row.cKind, c.kind);
    EXPECT_EQ(row.sText, c.text);
    EXPECT_EQ(row.nChoices, c.choices);
    EXPECT_EQ(cycle->MissingParamsText(), u"");
  }
}

TEST(BuiltinCycles, ValuesChoicesAndFormulas) {
  CCycle_G802EL g802;
  EXPECT_EQ(g802.rows[1].nValue, 1);
  EXPECT_EQ(g802.rows[1].sChoices[1], u"с удалением стружки");
  EXPECT_EQ(g802.sTitle, u"Цикл многопроходного сверления");

  CCycle_G400EL g400;
  EXPECT_EQ(g400.sTitle, u"Цикл фрезерования на Z-уровнях по схеме \"Зигзаг\"");
  // The lookup compares the whole name: without its two leading spaces the row is not found.
  EXPECT_EQ(g400.FindParam(u"lmin"), nullptr);
  EXPECT_EQ(g400.FindParam(u"  lmin"), &g400.rows[14]);
  EXPECT_EQ(g400.rows[14].dValue, 0.0);
  EXPECT_EQ(g400.rows[10].dValue, 1000.0);
  // "_DIAM" comes from the operation through the cycle's scope.
  TestScope operation;
  operation.vars["_DIAM"] = 12;
  g400.AttachFeatureScope(&operation);
  // The scope has to be attached first, since the formula 2*_DIAM needs the operation's 12. The
  // result 24 lands in both dValue and nValue, where dValue was 0 before.
  g400.CalculateParams(false);
  EXPECT_EQ(g400.rows[14].dValue, 24.0);
  EXPECT_EQ(g400.rows[14].nValue, 24);
  EXPECT_FALSE(g400.rows[14].isError);

  // An elementary cycle makes no motions of its own and counts as one cycle.
  g400.BuildUnits();
  EXPECT_EQ(g400.MotionCount(), 0u);
  // NewStatistics returns a bare pointer that the caller owns, hence the unique_ptr here and in
  // the later tests.
  std::unique_ptr<PATH_TOTALS> totals(g400.NewStatistics());
  EXPECT_EQ(totals->nCycles, 1);
  EXPECT_EQ(totals->workLength, 0.0);
}

// ---- copies, composites, profile -------------------------------------------

TEST(CycleFrames, CopiesMakeTheirOwnChildrenAndDropMotions) {
  // Held by pointer so that the source can be destroyed before the copy's children are read again.
  auto source = std::make_unique<CCycle_Auto>();
  source->SetCode(u"GRP");
  source->isGroup = true;
  for (int i = 0; i < 3; ++i) {
    source->AddParamInt(i == 0 ? u"G81" : i == 1 ? u"G82" : u"G83", 1, u"c");
    // Children run parallel to the rows: child i takes its code from the name of row i, giving
    // G81, G82 and G83.
    source->childCycles.push_back(source->NewCycle());
    source->childCycles.back()->SetCode(source->rows[i].sName);
  }
  CCycle_Auto copy;
  // The target gets a motion before the assignment, so the zero count afterwards shows that
  // assigning discards motions the target already had.
  copy.AppendMotion(new CCadre_LineG01(0, 0, 0, 1, 0, 0, 100, false, false, false));
  copy = *source;
  EXPECT_EQ(copy.MotionCount(), 0u);
  ASSERT_EQ(copy.childCycles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(copy.ChildCycle(i), nullptr);
    EXPECT_NE(copy.ChildAt(i), source->ChildAt(i));
  }
  // With the source gone, reading G83 from the copy shows that its children do not depend on the
  // source's objects.
  source.reset();
  EXPECT_EQ(copy.ChildCycle(2)->sCode, u"G83");

  // Only enabled children are appended, and they learn they are children.
  copy.ChildCycle(1)->isEnabled = false;
  CNodeList list;
  copy.AppendTo(list);
  ASSERT_EQ(list.Count(), 2);
  // The list is read as CCadreISO, so the child is cast to that base before the addresses are
  // compared. The first entry is child 0; child 1 was skipped and keeps dChild 0.
  EXPECT_EQ(list.Head()->As<CCadreISO>(), static_cast<CCadreISO*>(copy.ChildCycle(0)));
  EXPECT_EQ(*copy.ChildCycle(0)->FindVariable("_child"), 1.0);
  EXPECT_EQ(copy.ChildCycle(1)->dChild, 0.0);
  std::unique_ptr<PATH_TOTALS> totals(copy.NewStatistics());
  EXPECT_EQ(totals->nCycles, 0);
}

TEST(CycleFrames, ProfileCopyMoveAndContourFeature) {
  CYCLE_PROFILE profile;
  profile.InitWithContour(Square(0, 0, 10, -5));
  profile.islands.Append(Square(2, 2, 2, -3));
  profile.baseX = 1;
  // A nonzero flag, so that the 0 expected in the cycle's copy shows that SetProfile does not
  // carry it over, while baseX is carried.
  profile.baseFlag = 7;
  AddPoint(profile, 5, 6, -1);

  CCycle_Auto cycle;
  // A null outer scope is accepted here; the _F and _P variables read below are still found
  // through pFeature.
  cycle.AttachFeatureScope(nullptr);
  // Without a profile the call fails and also disables the cycle. The successful call further down
  // has to switch isEnabled back on.
  EXPECT_FALSE(cycle.SetContourFeature());  // no profile yet
  EXPECT_FALSE(cycle.isEnabled);
  cycle.SetProfile(&profile);
  ASSERT_TRUE(cycle.pProfile);
  EXPECT_NE(cycle.pProfile->outer, profile.outer);
  EXPECT_EQ(cycle.pProfile->baseFlag, 0);
  EXPECT_EQ(cycle.pProfile->points.Count(), 1);

  // Move shifts the elements of the cycle's outer contour and islands, but not the base point.
  cycle.Move(1, 1, 1);
  EXPECT_EQ(cycle.pProfile->outer->ElementAt(0)->sx, 1.0);
  EXPECT_EQ(profile.outer->ElementAt(0)->sx, 0.0);  // the copy is the cycle's own
  EXPECT_EQ(cycle.pProfile->baseX, 1.0);            // base point and points stay
  EXPECT_EQ(cycle.X2, ModalState.X + 1);

  // The first island is the contour, at the level of the outer contour.
  EXPECT_TRUE(cycle.SetContourFeature());
  EXPECT_TRUE(cycle.isEnabled);
  EXPECT_EQ(*cycle.pFeature->FindVariable("_FT"), 61.0);
  // The island began at x 2 and z -3, and the move by 1 makes that 3 and -2. _FH is -5, the outer
  // contour's level, not the island's own -3.
  EXPECT_EQ(*cycle.pFeature->FindVariable("_FX"), 3.0);
  EXPECT_EQ(*cycle.pFeature->FindVariable("_FZ"), -2.0);
  EXPECT_EQ(*cycle.pFeature->FindVariable("_FH"), -5.0);

  HOLE_PATTERN pattern;
  pattern.x = 4;
  pattern.radius = 9;
  // Null entries are enough here because only the number of holes is read: two entries give _PN 2.
  pattern.holes.Append(nullptr);
  pattern.holes.Append(nullptr);
  cycle.SetFeaturePoint(pattern);
  EXPECT_EQ(*cycle.pFeature->FindVariable("_PT"), 71.0);
  EXPECT_EQ(*cycle.pFeature->FindVariable("_PR"), 9.0);
  EXPECT_EQ(*cycle.pFeature->FindVariable("_PN"), 2.0);
}

TEST(CycleFrames, HolePointsMergeWithinATenth) {
  CCycle_Auto cycle;
  CYCLE_PROFILE profile;
  // The tolerance applies to each axis, not to the distance: offsets of 0.05 and 0.09 from the
  // known point are about 0.103 apart, yet the two still merge.
  profile.baseX = 0.05;
  profile.baseY = 0.09;
  profile.baseZ = -8;
  // An x offset of exactly 0.1 is no longer within the tolerance, so this point is added as a
  // second one.
  AddPoint(profile, 0.1, 0, -8);
  cycle.SetProfile(&profile);

  CNodeList points;
  auto* known = new PROFILE_POINT{0, 0, -5, 0, 0};
  points.Append(known);
  cycle.CollectHolePoints(points);  // no motions: nothing gathered
  EXPECT_EQ(points.Count(), 1);
  cycle.AppendMotion(new CCadre_LineG01(0, 0, 0, 0, 0, -8, 100, false, false, false));
  cycle.CollectHolePoints(points);
  ASSERT_EQ(points.Count(), 2);
  // Merging adds no point but changes the known one: its z goes from -5 to the base point's -8.
  EXPECT_EQ(known->z, -8.0);
  EXPECT_EQ(points.Tail()->As<PROFILE_POINT>()->x, 0.1);
  // The list does not free what its nodes point to, so the points are deleted by hand. The nodes
  // themselves stay valid while the loop steps on.
  for (CNode* n = points.Head(); n; n = n->next) delete n->As<PROFILE_POINT>();

  std::unique_ptr<PATH_TOTALS> totals(cycle.NewStatistics());
  EXPECT_EQ(totals->nCycles, 0);
  // The single motion runs from z 0 to z -8, which makes the work length 8. A cycle with its own
  // motions is not counted in nCycles here, unlike the elementary one above.
  EXPECT_DOUBLE_EQ(totals->workLength, 8.0);
}

// The path lines of a cycle are its motion frames', where the frames are now;
// a composite cycle shows its enabled children's only.
TEST(CycleFrames, PathLinesComeFromTheMotionFrames) {
  // Copies the samples into plain arrays that can be compared by value, then releases them with
  // FreeSamples. The coordinates must be copied before that call.
  auto sampled = [](CCadreISO& frame) {
    CCountedArray<CountedPoint3D*> points(8);
    frame.SamplePoints(points);
    std::vector<std::array<double, 3>> xyz;
    for (std::uint32_t i = 0; i < points.Count(); ++i) xyz.push_back({points[i]->x, points[i]->y, points[i]->z});
    FreeSamples(points);
    return xyz;
  };
  using Points = std::vector<std::array<double, 3>>;
  CCycle_Auto drill;
  EXPECT_TRUE(sampled(drill).empty());  // no motions, no lines
  drill.AppendMotion(new CCadre_LineG01(5, 5, 10, 5, 5, 2, -1, true, false, false));
  drill.AppendMotion(new CCadre_LineG01(5, 5, 2, 5, 5, -8, 100, false, false, false));
  // Each frame contributes both of its ends, so the point (5, 5, 2) shared by the two motions
  // appears twice.
  EXPECT_EQ(sampled(drill), (Points{{5, 5, 10}, {5, 5, 2}, {5, 5, 2}, {5, 5, -8}}));
  drill.Move(1, 0, 0);
  EXPECT_EQ(sampled(drill), (Points{{6, 5, 10}, {6, 5, 2}, {6, 5, 2}, {6, 5, -8}}));

  CCycle_Auto group;
  group.isGroup = true;
  // The motions are given to the children only; the group has none of its own, so every sampled
  // point comes from a child.
  for (double x : {0.0, 20.0}) {
    group.childCycles.push_back(group.NewCycle());
    group.ChildCycle(group.childCycles.size() - 1)
        ->AppendMotion(new CCadre_LineG01(x, 0, 0, x, 0, -3, 100, false, false, false));
  }
  EXPECT_EQ(sampled(group), (Points{{0, 0, 0}, {0, 0, -3}, {20, 0, 0}, {20, 0, -3}}));
  group.ChildCycle(0)->isEnabled = false;
  EXPECT_EQ(sampled(group), (Points{{20, 0, 0}, {20, 0, -3}}));
}

// ---- output ----------------------------------------------------------------

class CycleOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    // The provider and the sink both capture this fixture. TearDown has to detach them before the
    // fixture is destroyed, or later output would call into a dead object.
    SetSetupPostProcessorProvider([this] { return &pp; });
    oldSink = SetPostMessageSink([this](PostMessageKind, const std::u16string& text) { messages.push_back(text); });
  }
  void TearDown() override {
    SetSetupPostProcessorProvider(nullptr);
    SetPostMessageSink(oldSink);
    ResetOutputWorld();
  }
  // A definition of the postprocessor and the operation's copy of it.
  CCycle_Auto& Define(const char16_t* code, const char16_t* type) {
    auto definition = std::make_unique<CYCLE_DEFINITION>();
    definition->SetCode(code);
    definition->SetType(type);
    definition->AddParamDouble(u"_DEPZ", 12.5, u"depth");
    definition->AddParamAuto(u"_AUTO", u"auto");
    definition->AddParamDouble(u"_EMPTY", 0, u"empty");
    // Clears the text of row 2, _EMPTY, since the rows are numbered in the order they were added.
    // The cycle line still prints it as _EMPTY=0.
    definition->rows[2].sText.clear();
    definition->AddParamInt(u"_DIR", 1, u"dir");
    definition->AddParamChoice(u"up");
    definition->AddParamChoice(u"down");
    definition->rows[3].sText = u"2";
    pp.cycles.push_back(std::move(definition));
    // The definition was moved into the list, so the copy is taken from there. Later changes to
    // the definition in pp do not alter this copy, or the reverse.
    cycle = *pp.cycles.back();
    cycle.sOperationVars = u"_T=3";
    // Attaching comes before calculating, so that the row formulas can see the operation's
    // variables.
    cycle.AttachFeatureScope(&operation);
    cycle.CalculateParams(false);
    return cycle;
  }
  CPostProcessor pp;
  // Declared before cycle, which is attached to it; members are destroyed in reverse order, so the
  // scope outlives the cycle.
  TestScope operation;
  CCycle_Auto cycle;
  PostMessageSink oldSink;
  std::vector<std::u16string> messages;
};

TEST_F(CycleOutputTest, MillingDefaultTextWithBorderAndIsland) {
  Define(u"G400", u"Milling");
  cycle.sProfileDemands = u"POCKET_RECT";
  CYCLE_PROFILE profile;
  profile.InitWithContour(Square(0, 0, 10, -5));
  profile.islands.Append(Square(4, 4, 2, -5));
  cycle.SetProfile(&profile);
  NcFrameSettings().ArcFormat = 1;

  Lines out;
  const int next = cycle.Write(out.list, 1);
  // The CYCLE, CONT and G80 lines carry a fixed N001, while the motion frames are numbered. Within
  // a contour a coordinate is written only when it changes, so the edge to (10, 0) is just X10.
  const Strings expected = {
      " N001  CYCLE G400  _DEPZ=12.5  _EMPTY=0 _DIR=2  _T=3",
      " N001  CONT=Border _Xmin=0 _Ymin=0 _Xmax=10 _Ymax=10 ",
      " N003  G00  X0 Y0 Z-5 ",
      " N004  G01  X10 ",
      " N005  G01  Y10 ",
      " N006  G01  X0 ",
      " N007  G01  Y0 ",
      " N001  CONT=Island _Xmin=4 _Ymin=4 _Xmax=6 _Ymax=6 ",
      " N009  G00  X4 Y4 Z-5 ",  // every contour starts with a full approach
      " N010  G01  X6 ",
      " N011  G01  Y6 ",
      " N012  G01  X4 ",
      " N013  G01  Y4 ",
      " N001  G80",
  };
  EXPECT_EQ(out.Utf8(), expected);
  EXPECT_EQ(next, 15);  // contour frames from number + 2, islands one further on
  EXPECT_EQ(cycle.GetLineCount(), static_cast<int>(expected.size()));
  EXPECT_EQ(NcFrameSettings().ArcFormat, 1);  // restored after the block
  EXPECT_TRUE(messages.empty());

  // A preparation cycle writes its CYCLE line only.
  cycle.isPrepare = true;
  Lines prepare;
  EXPECT_EQ(cycle.Write(prepare.list, 20), 21);
  EXPECT_EQ(prepare.list.Count(), 1);
  EXPECT_EQ(cycle.GetLineCount(), 1);
}

TEST_F(CycleOutputTest, SingleContourMillingMachinesItsIsland) {
  Define(u"G500", u"Milling");
  cycle.sTrajectory = u"CONTOUR_MILLING";
  CYCLE_PROFILE profile;
  profile.InitWithContour(Square(0, 0, 10, -5));
  profile.islands.Append(Square(4, 4, 2, -5));
  profile.isSingleContour = true;
  cycle.SetProfile(&profile);
  Lines out;
  cycle.Write(out.list, 1);
  const Strings lines = out.Utf8();
  // The eight lines are CYCLE, CONT, the approach, four edges and G80. The border's bounds of 4 to
  // 6 are the island's, so the outer square is not written at all.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], " N001  CONT=Border _Xmin=4 _Ymin=4 _Xmax=6 _Ymax=6 ");
  EXPECT_EQ(lines[7], " N001  G80");
  EXPECT_EQ(cycle.GetLineCount(), 8);
}

TEST_F(CycleOutputTest, DrillingDefaultTextAndNumbers) {
  Define(u"G81", u"Drilling");
  CYCLE_PROFILE profile;
  profile.InitWithContour(Hole(10, 20, 0, -15));
  AddPoint(profile, 30, 20, 0);
  AddPoint(profile, 0, 40, 0);
  cycle.SetProfile(&profile);

  Lines out;
  // Four lines advance the number from 5 to 9, although each line's text shows N001. The first
  // point is the centre of the hole's circle, followed by the two profile points.
  EXPECT_EQ(cycle.Write(out.list, 5), 9);
  const Strings expected = {
      " N001  CYCLE G81  _DEPZ=12.5  _EMPTY=0 _DIR=2  _T=3_Z0=-15 _Depth=-15 ",
      " N001  G00 X10 Y20 G79",
      " N001  G00 X30 Y20 G79",
      " N001  G00 X0 Y40 G79",
  };
  EXPECT_EQ(out.Utf8(), expected);
  EXPECT_EQ(cycle.GetLineCount(), 4);

  // Without frame numbers only the first line is written.
  Lines plain;
  // A negative number turns numbering off and is returned unchanged. The line also lacks the _Z0
  // and _Depth tail of the numbered form.
  EXPECT_EQ(cycle.Write(plain.list, -1), -1);
  EXPECT_EQ(plain.Utf8(), Strings{" CYCLE G81  _DEPZ=12.5  _EMPTY=0 _DIR=2  _T=3"});

  // An export run writes nothing.
  ModalState.isExport = true;
  Lines none;
  EXPECT_EQ(cycle.Write(none.list, 7), 7);
  EXPECT_EQ(none.list.Count(), 0);
  ModalState.isExport = false;

  // A version "18" postprocessor without a body: default text, and the
  // program then needs the external postprocessor.
  ModalState.VERSION = "18";
  // Cleared first, so that finding it true afterwards is the doing of this Write.
  ModalState.isDefaultText = false;
  Lines v18;
  cycle.Write(v18.list, 1);
  EXPECT_EQ(v18.list.Count(), 4);
  EXPECT_TRUE(ModalState.isDefaultText);
}

TEST_F(CycleOutputTest, UnknownCodesAndDisabledChildren) {
  Define(u"G81", u"Drilling");
  CCycle_Auto stranger;
  stranger.SetCode(u"G99");
  stranger.SetType(u"Drilling");
  Lines out;
  // Code G99 is not among the postprocessor's cycles, so the number comes back unchanged and one
  // message reaches the sink.
  EXPECT_EQ(stranger.Write(out.list, 3), 3);
  EXPECT_EQ(out.list.Count(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], u"Неверный код цикла в постпроцессоре");

  // A composite cycle writes its enabled children in row order.
  CCycle_Auto group;
  group.isGroup = true;
  for (int i = 0; i < 2; ++i) {
    // Each child is first created by the group, then overwritten with the postprocessor's
    // definition, which brings its code and rows.
    group.childCycles.push_back(group.NewCycle());
    *group.childCycles.back() = *pp.cycles[0];
  }
  group.ChildCycle(0)->isEnabled = false;
  Lines children;
  EXPECT_EQ(group.Write(children.list, 1), 2);  // no profile: the number moves on, nothing written
  EXPECT_EQ(children.list.Count(), 0);
  group.ChildCycle(0)->isEnabled = true;
  Lines both;
  // Unnumbered output needs no profile: each of the two enabled children writes just its CYCLE
  // line.
  EXPECT_EQ(group.Write(both.list, -1), -1);
  EXPECT_EQ(both.list.Count(), 2);
}

TEST_F(CycleOutputTest, MillingBodyWritesContourThroughItsLine) {
  Define(u"P1", u"Milling");
  auto body = std::make_shared<FRAME_TEMPLATE>();
  body->lines.push_back(Line("POCKET D%5.3f", {"_DEPZ"}));
  // The empty format makes this line a layout holder: it prints no text itself, but its isNumbered
  // setting is applied to the contour frames.
  auto contourLine = Line("");
  contourLine->isNumbered = false;
  body->linesContour.push_back(std::move(contourLine));
  body->linesEnd.push_back(Line("END"));
  // The body goes to the definition in pp after the cycle was copied from it. Write still uses it,
  // so the template is taken from the postprocessor and not from the operation's copy.
  pp.cycles.back()->pBodyTemplate = body;
  // The lines are built in a lambda called on the spot, because unique_ptr cannot be copied out of
  // an initializer list.
  InstallTemplate(FK_G01, [] {
    std::vector<std::unique_ptr<TEMPLATE_LINE>> l;
    l.push_back(Line("G1 X%5.3f Y%5.3f", {"_X2", "_Y2"}));
    return l;
  }());
  ModalState.VERSION = "18";
  CYCLE_PROFILE profile;
  profile.InitWithContour(Square(0, 0, 10, -5));
  cycle.SetProfile(&profile);

  Lines out;
  const int next = cycle.Write(out.list, 1);
  // The contour frames take the layout of the body's contour line: unnumbered.
  const Strings expected = {" N1 POCKET D12.5", " G1 X0 Y0", " G1 X10 Y0", " G1 X10 Y10", " G1 X0 Y10",
                            " G1 X0 Y0",        " N2 END"};
  EXPECT_EQ(out.Utf8(), expected);
  // Only POCKET and END use up numbers, so the next one is 3. The five unnumbered contour frames
  // still count in nLines, which gives 7.
  EXPECT_EQ(next, 3);
  EXPECT_EQ(cycle.nLines, 7);
  EXPECT_EQ(cycle.GetLineCount(), 7);
  EXPECT_FALSE(ModalState.isDefaultText);
  // The G01 template keeps its own layout afterwards.
  EXPECT_TRUE(g_FrameTemplates[FK_G01]->lines[0]->isNumbered);
}

class SampleIsoCycleTest : public CycleOutputTest {
 protected:
  // The base SetUp comes first because it resets the globals; run after InstallGlobals, it would
  // wipe what the sample postprocessor had installed.
  void SetUp() override {
    CycleOutputTest::SetUp();
    pp.name = u"ISO_Fanuc";
    pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) +
                                     "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
    ASSERT_TRUE(pp.Read());
    pp.InstallGlobals();
    ResetProgramState();
    g_Alphabet.CalculateMetric(0);
  }
  void Drill(const char16_t* code, int retract) {
    CYCLE_DEFINITION* definition = pp.FindCycleByName(code);
    // A failed ASSERT only leaves this helper, not the calling test, which would go on with the
    // cycle as it was.
    ASSERT_NE(definition, nullptr);
    cycle = *definition;
    // The text holds the choice counted from 1 and nValue the same choice counted from 0, so both
    // must be set together: retract 98 gives "1" and 0, 99 gives "2" and 1.
    cycle.rows[0].sText = retract == 98 ? u"1" : u"2";
    cycle.rows[0].nValue = retract == 98 ? 0 : 1;
    cycle.AttachFeatureScope(&operation);
    CYCLE_PROFILE profile;
    profile.InitWithContour(Hole(10, 20, 0, -10));
    profile.baseX = 10;
    profile.baseY = 20;
    AddPoint(profile, 10, 20, 0);  // the base point again: written once
    AddPoint(profile, 30, 20, 0);
    AddPoint(profile, 30, 45.5, 0);
    cycle.SetProfile(&profile);
    // The hole's depth, as matching the profile gives it: the samples drill
    // to the depth of the hole unless the user enters another.
    if (!cycle.pFeature->feature) cycle.pFeature->feature = new FEATURE_GEOMETRY();
    // The depth is stored as a positive 10, while the expected blocks show it as Z-10.
    cycle.pFeature->feature->words[FW_FH] = 10;
  }
};

TEST_F(SampleIsoCycleTest, DrillingCyclesLineForLine) {
  struct Case {
    const char16_t* code;
    int retract;
    const char* first;
  };
  const Case cases[] = {
      {u"G81", 98, " N1 G98 G81 X10 Y20 Z-10 R2 F100"},
      {u"G81", 99, " N1 G99 G81 X10 Y20 Z-10 R2 F100"},
      {u"G82", 98, " N1 G98 G82 X10 Y20 Z-10 R2 P500 F100"},
      {u"G83", 99, " N1 G99 G83 X10 Y20 Z-10 R2 Q5 F80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case starts from a fresh program state; otherwise X, Y or other words left over from
    // the previous case could be missing from the first block.
    ResetProgramState();
    g_Alphabet.CalculateMetric(0);
    Drill(c.code, c.retract);
    Lines out;
    const int next = cycle.Write(out.list, 1);
    // After X10 Y20 the next hole changes only X and the last only Y, so one word each is enough.
    // With G80 that makes four numbered lines, and the next number is 5.
    const Strings expected = {c.first, " N2 X30", " N3 Y45.5", " N4 G80"};
    EXPECT_EQ(out.Utf8(), expected);
    EXPECT_EQ(next, 5);
    EXPECT_EQ(cycle.nLines, 4);
    EXPECT_EQ(cycle.GetLineCount(), 4);
    EXPECT_FALSE(ModalState.isDefaultText);
    EXPECT_TRUE(ModalState.MessagesUtf8().empty());
  }
}

} // namespace
