// The toolpath array: its new values, copy and factory, its record, and the
// computation that checks the source operations and sets the section lift.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ncout/MotionFrames.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "ops_milling/Massiv.h"
#include "ops_milling/MassivPanel.h"
#include "ops_milling/SizeGuard.h"
#include "operation/Region3D.h"
#include "platform/host/View3D.h"
#include "platform/ui/UiDriver.h"
#include "shell/Plan.h"
#include "tests/operation/OperationTestSupport.h"

namespace {

class MassivTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    AddTool(u"Фреза 10", 5.0);
    for (auto& source : sources) {
      source = std::make_unique<CMill>();
      source->isQuiet = true;
    }
    array = std::make_unique<CMill_MASSIV>();
    array->isQuiet = true;
    array->nToolPosition = 0;
    plan->turns = {sources[0].get(), sources[1].get(), array.get(), sources[2].get()};
    for (size_t i = 0; i < plan->turns.size(); ++i) plan->turns[i]->nIndexInPlan = int(i);
  }
  void TearDown() override {
    plan->turns.clear();
    array.reset();
    for (auto& source : sources) source.reset();
    OperationTest::TearDown();
  }

  int Count(bool (*test)(CCadreISO*)) {
    int n = 0;
    for (CNode* node = array->listCadres.Head(); node; node = node->next) n += test(node->As<CCadreISO>()) ? 1 : 0;
    return n;
  }
  static bool IsEnd(CCadreISO* f) { return dynamic_cast<CCadre_EndOper*>(f) != nullptr; }
  static bool IsMove(CCadreISO* f) {
    return dynamic_cast<CCadre_LineG01*>(f) != nullptr || dynamic_cast<CCadre_ArcG02*>(f) != nullptr;
  }

  std::unique_ptr<CMill> sources[3];  // plan positions 0, 1 and 3
  std::unique_ptr<CMill_MASSIV> array;  // plan position 2
};

struct RowDefault {
  const char16_t* name;
  const char16_t* text;
};

}  // namespace

TEST_F(MassivTest, NewOperationValuesCopyAndFactory) {
  CMill_MASSIV fresh;
  EXPECT_EQ(fresh.nTypeMill, 8);
  EXPECT_EQ(fresh.sNameMill.Utf8(), "Массив траекторий");
  EXPECT_EQ(fresh.sNameDefault.Utf8(), "Массив траекторий");
  EXPECT_EQ(fresh.sCycleType.Utf8(), "Pattern");
  EXPECT_FALSE(fresh.isUseRegion);
  EXPECT_EQ(fresh.indCycleElementar, 0);
  EXPECT_DOUBLE_EQ(fresh.dZlevel, 0.05);
  EXPECT_EQ(fresh.G900EL.pParentScope, static_cast<PARAMETERS*>(fresh.pParameters));
  ASSERT_EQ(fresh.G900EL.nRows, 6);
  const RowDefault rows[] = {{u"sp", u"0"}, {u"h", u"3"}, {u"A", u"5"}, {u"dir", u"1"}, {u"inp", u"0"}, {u"rad", u"0"}};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fresh.G900EL.rows[i].sName, rows[i].name) << i;

  // The copy takes the base values and the rows, and reads its own scope.
  auto* source = new CMill_MASSIV();
  source->Vrezanie = 4;
  source->isEndOper = true;
  source->listLinkedMill.Append(sources[0].get());
  source->G900EL.rows[1].sText = u"7.5";
  fresh = *source;
  delete source;
  EXPECT_DOUBLE_EQ(fresh.Vrezanie, 4);
  EXPECT_TRUE(fresh.isEndOper);
  EXPECT_TRUE(fresh.listLinkedMill.Contains(sources[0].get()));
  EXPECT_EQ(fresh.G900EL.rows[1].sText, u"7.5");
  EXPECT_EQ(fresh.G900EL.pParentScope, static_cast<PARAMETERS*>(fresh.pParameters));
  fresh = fresh;
  EXPECT_EQ(fresh.G900EL.rows[1].sText, u"7.5");

  RegisterMassivOperation();
  ASSERT_TRUE(IsTurnClassRegistered(8));
  std::unique_ptr<CMill> made(CPLAN::CreateTurnClass(8));
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<CMill_MASSIV*>(made.get()), nullptr);
  EXPECT_EQ(made->nTypeMill, 8);
}

TEST_F(MassivTest, RecordKeepsSourcesButNotTheCycleRows) {
  {
    CMill_MASSIV m;
    m.listLinkedMill.Append(sources[1].get());
    m.listLinkedMill.Append(sources[0].get());
    m.isEndOper = true;
    m.G900EL.rows[1].sText = u"9";
    m.G900EL.rows[3].sText = u"0";
    ASSERT_TRUE(m.Save(2));
  }
  CMill_MASSIV r;
  ASSERT_TRUE(r.Load(2));
  EXPECT_EQ(r.nTypeMill, 8);
  // Without a grid in the record: one place.
  EXPECT_EQ(r.nCopiesX, 1);
  EXPECT_EQ(r.nCopiesY, 1);
  EXPECT_TRUE(r.isEndOper);
  ASSERT_EQ(r.listLinkedMill.Count(), 2);
  EXPECT_EQ(r.listLinkedMill.Head()->As<CMill>(), sources[1].get());
  EXPECT_EQ(r.listLinkedMill.Head()->next->As<CMill>(), sources[0].get());
  CMill_MASSIV defaults;
  for (int i = 0; i < defaults.G900EL.nRows; ++i) EXPECT_EQ(r.G900EL.rows[i].sText, defaults.G900EL.rows[i].sText) << i;

  // The rows are no postprocessor variables either.
  std::u16string text = u"x";
  r.AppendCycleVariables(&r.G900EL, text);
  EXPECT_EQ(text, u"x");
}

TEST_F(MassivTest, ComputationChecksSourcesAndSetsTheSectionLift) {
  // Excluded: nothing computed, the links stay.
  array->listLinkedMill.Append(sources[0].get());
  array->isExclude = true;
  EXPECT_FALSE(array->CreateContourPath());
  EXPECT_TRUE(array->listCadres.IsEmpty());
  EXPECT_EQ(array->listLinkedMill.Count(), 1);
  array->isExclude = false;

  // No sources.
  array->listLinkedMill.Clear();
  EXPECT_FALSE(array->CreateContourPath());
  EXPECT_NE(array->sDiagnostic.Utf8().find("Не указаны исходные обработки"), std::string::npos);

  // Only usable sources before the array raise the lift: an excluded one, a
  // failed one and one placed after the array are skipped.
  sources[0]->dZlevel = 0.2;
  sources[1]->dZlevel = 0.3;
  sources[2]->dZlevel = 0.9;
  for (auto& s : sources) array->listLinkedMill.Append(s.get());
  EXPECT_TRUE(array->CreateContourPath());
  EXPECT_TRUE(array->sDiagnostic.empty());
  EXPECT_NEAR(array->dZlevel, 0.3001, 1e-12);
  sources[1]->isExclude = true;
  EXPECT_TRUE(array->CreateContourPath());
  EXPECT_NEAR(array->dZlevel, 0.2001, 1e-12);
  sources[0]->sDiagnostic = Bstr(u"ошибка");
  EXPECT_TRUE(array->CreateContourPath());
  EXPECT_NEAR(array->dZlevel, 0.0001, 1e-12);
  EXPECT_EQ(array->listLinkedMill.Count(), 3);

  // A source deleted from the plan leaves the links.
  plan->turns = {sources[0].get(), array.get()};
  EXPECT_TRUE(array->CreateContourPath());
  ASSERT_EQ(array->listLinkedMill.Count(), 1);
  EXPECT_EQ(array->listLinkedMill.Head()->As<CMill>(), sources[0].get());
  plan->turns = {array.get()};
  EXPECT_FALSE(array->CreateContourPath());
  EXPECT_TRUE(array->listLinkedMill.IsEmpty());
}

TEST_F(MassivTest, FramesHoldNoMovesOnlyTheEnd) {
  array->listLinkedMill.Append(sources[0].get());
  for (bool end : {false, true}) {
    array->isEndOper = end;
    ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
    EXPECT_EQ(Count(&IsMove), 0);
    EXPECT_EQ(Count(&IsEnd), end ? 1 : 0);
    EXPECT_EQ(array->nHeadCadres, 0);
  }
}

TEST_F(MassivTest, GridIsStoredWithTheRecord) {
  {
    CMill_MASSIV m;
    m.nCopiesX = 2;
    m.nCopiesY = 3;
    m.dStepX = 100;
    m.dStepY = -80.5;
    ASSERT_TRUE(m.Save(1));
  }
  CMill_MASSIV r;
  ASSERT_TRUE(r.Load(1));
  EXPECT_EQ(r.nCopiesX, 2);
  EXPECT_EQ(r.nCopiesY, 3);
  EXPECT_DOUBLE_EQ(r.dStepX, 100);
  EXPECT_DOUBLE_EQ(r.dStepY, -80.5);
  CMill_MASSIV copy;
  copy = r;
  EXPECT_EQ(copy.nCopiesY, 3);
  EXPECT_DOUBLE_EQ(copy.dStepY, -80.5);
}

// The moves of a source repeated at the other places of a 2 x 3 grid: copies
// of their own, moved there, or one subprogram called at each place.
TEST_F(MassivTest, GridRepeatsTheSourcesMovesWithFramesOfItsOwn) {
  CMill& source = *sources[0];
  source.listCadres.Append(new CCadre_S_F(1000, 100));
  source.listCadres.Append(new CCadre_LineG01(0, 0, 5, 10, 0, -2, 50, false, false, false));
  source.listCadres.Append(new CCadre_ArcG02(0, 10, 5, -2, 5, 10, 0, -2, 10, 10, -2, 100, false));
  source.listCadres.Append(new CCadre_Comment(Bstr(u"не повторяется")));
  array->listLinkedMill.Append(&source);
  array->nCopiesX = 2;
  array->nCopiesY = 3;
  array->dStepX = 100;
  array->dStepY = 80;

  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
  EXPECT_EQ(Count(&IsMove), 5 * 2);
  std::vector<std::pair<double, double>> lineStarts;
  for (CNode* n = array->listCadres.Head(); n; n = n->next) {
    for (CNode* s = source.listCadres.Head(); s; s = s->next) EXPECT_NE(n->Ptr(), s->Ptr());
    EXPECT_EQ(dynamic_cast<CCadre_Comment*>(n->As<CCadreISO>()), nullptr);
    if (auto* line = dynamic_cast<CCadre_LineG01*>(n->As<CCadreISO>())) {
      lineStarts.emplace_back(line->X1, line->Y1);
      EXPECT_DOUBLE_EQ(line->Z2, -2);
    }
    if (auto* arc = dynamic_cast<CCadre_ArcG02*>(n->As<CCadreISO>())) {
      EXPECT_DOUBLE_EQ(arc->XC - arc->X1, 0);  // the centre moves with the arc
      EXPECT_DOUBLE_EQ(arc->YC - arc->Y1, 5);
    }
  }
  EXPECT_EQ(lineStarts, (std::vector<std::pair<double, double>>{{100, 0}, {0, 80}, {100, 80}, {0, 160}, {100, 160}}));
  EXPECT_TRUE(array->listSubPrograms.IsEmpty());

  // With subprograms: the moves once, in a subprogram of the array, and a
  // call after a shift at each other place; the shift is taken back.
  array->isSubProg = true;
  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
  EXPECT_EQ(Count(&IsMove), 0);
  ASSERT_EQ(array->listSubPrograms.Count(), 1);
  CSubProgram* sub = array->listSubPrograms.Head()->As<CSubProgram>();
  int subMoves = 0;
  for (CNode* n = sub->output.Head(); n; n = n->next) {
    subMoves += IsMove(n->As<CCadreISO>()) ? 1 : 0;
    for (CNode* s = source.listCadres.Head(); s; s = s->next) EXPECT_NE(n->Ptr(), s->Ptr());
  }
  EXPECT_EQ(subMoves, 2);
  std::vector<std::pair<double, double>> shifts;
  int calls = 0;
  for (CNode* n = array->listCadres.Head(); n; n = n->next) {
    if (auto* shift = dynamic_cast<CCadre_G54*>(n->As<CCadreISO>())) shifts.emplace_back(shift->dX, shift->dY);
    if (auto* call = dynamic_cast<CCadre_CallSubProgram*>(n->As<CCadreISO>())) {
      EXPECT_EQ(call->pSubProgram, sub);
      ++calls;
    }
  }
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(shifts, (std::vector<std::pair<double, double>>{{100, 0}, {0, 80}, {100, 80}, {0, 160}, {100, 160}, {0, 0}}));

  // The source's own frames are untouched; one place makes no copies.
  EXPECT_EQ(source.listCadres.Count(), 4);
  array->nCopiesX = array->nCopiesY = 1;
  ASSERT_TRUE(array->CreateContourPath());
  EXPECT_TRUE(array->listSubPrograms.IsEmpty());
  EXPECT_EQ(Count(&IsMove), 0);
}

namespace {
PATH_TOTALS Totals(const CNodeList& frames) {
  PATH_TOTALS sum;
  for (CNode* n = frames.Head(); n; n = n->next) {
    PATH_TOTALS* part = n->As<CCadreISO>()->NewStatistics();
    sum.workLength += part->workLength;
    sum.idleLength += part->idleLength;
    delete part;
  }
  return sum;
}
}  // namespace

// Reached through subprograms, the copies are still drawn, played and
// counted: each call carries its copy's path elements at its place, each
// shift its travel, and the totals are those of the copies written out plus
// the shift travel there and back.
TEST_F(MassivTest, SubprogramCopiesHavePathElementsAndCount) {
  CMill& source = *sources[0];
  source.listCadres.Append(new CCadre_LineG01(0, 0, 5, 10, 0, -2, 50, false, false, false));
  source.listCadres.Append(new CCadre_LineG01(10, 0, -2, 10, 30, -2, 50, false, false, false));
  source.listCadres.Append(new CCadre_LineG01(10, 30, -2, 10, 30, 5, -1, true, false, false));
  array->listLinkedMill.Append(&source);
  array->nCopiesX = 2;
  array->dStepX = 100;
  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
  const PATH_TOTALS plain = Totals(array->listCadres);
  ASSERT_GT(plain.workLength, 0);

  array->isSubProg = true;
  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
  std::vector<CCadre_CallSubProgram*> calls;
  std::vector<CCadre_G54*> shifts;
  for (CNode* n = array->listCadres.Head(); n; n = n->next) {
    if (auto* call = dynamic_cast<CCadre_CallSubProgram*>(n->As<CCadreISO>())) calls.push_back(call);
    if (auto* shift = dynamic_cast<CCadre_G54*>(n->As<CCadreISO>())) shifts.push_back(shift);
  }
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(shifts.size(), 2u);
  // The copy's elements at the second place: from (100, 0, 5) to (110, 30, 5).
  ASSERT_EQ(calls[0]->units.Count, 3);
  EXPECT_DOUBLE_EQ(calls[0]->X1, 100);
  EXPECT_DOUBLE_EQ(calls[0]->Y1, 0);
  EXPECT_DOUBLE_EQ(calls[0]->Z1, 5);
  EXPECT_DOUBLE_EQ(calls[0]->X2, 110);
  EXPECT_DOUBLE_EQ(calls[0]->Y2, 30);
  EXPECT_DOUBLE_EQ(calls[0]->Z2, 5);
  for (CCadre_G54* shift : shifts) EXPECT_EQ(shift->units.Count, 1);
  const PATH_TOTALS called = Totals(array->listCadres);
  EXPECT_NEAR(called.workLength, plain.workLength, 1e-9);
  EXPECT_NEAR(called.idleLength, plain.idleLength + 200, 1e-9);  // out to x 100 and back
}

// The copies keep the coolant of their source: switched on before the copied
// moves of a source with coolant and off after them, in the program and in a
// subprogram alike; a source without coolant gives no coolant frames.
TEST_F(MassivTest, CopiesKeepTheCoolantOfTheirSource) {
  CMill& source = *sources[0];
  source.listCadres.Append(new CCadre_M8());
  source.listCadres.Append(new CCadre_LineG01(0, 0, 5, 10, 0, -2, 50, false, false, false));
  source.listCadres.Append(new CCadre_M9());
  array->listLinkedMill.Append(&source);
  array->nCopiesX = 3;
  array->dStepX = 100;
  for (bool cooler : {false, true})
    for (bool subprogram : {false, true}) {
      SCOPED_TRACE(testing::Message() << (cooler ? "coolant" : "dry") << (subprogram ? ", subprogram" : ""));
      source.isCooler = cooler;
      array->isSubProg = subprogram;
      ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
      // The coolant state at every copied move, and at the end.
      const CNodeList& frames =
          subprogram ? array->listSubPrograms.Head()->As<CSubProgram>()->output : array->listCadres;
      bool on = false;
      int moves = 0, switches = 0;
      for (CNode* n = frames.Head(); n; n = n->next) {
        CCadreISO* f = n->As<CCadreISO>();
        if (dynamic_cast<CCadre_M8*>(f)) on = true, ++switches;
        if (dynamic_cast<CCadre_M9*>(f)) on = false, ++switches;
        if (IsMove(f)) {
          ++moves;
          EXPECT_EQ(on, cooler);
        }
      }
      EXPECT_EQ(moves, subprogram ? 1 : 2);
      EXPECT_FALSE(on);
      EXPECT_EQ(switches, cooler ? 2 : 0);  // once on and off, not around every copy
    }
}

// The refusal names the estimate and the memory there is; what fits passes.
TEST(SizeGuard, RefusesWhatDoesNotFitWithTheEstimate) {
  constexpr double kGb = 1024.0 * 1024.0 * 1024.0;
  const std::uint64_t usable = std::uint64_t(8) << 30;
  EXPECT_EQ(OversizeRefusal(u"Массив", 7.9 * kGb, usable), u"");
  EXPECT_EQ(OversizeRefusal(u"Массив", 8.0 * kGb, usable), u"");
  EXPECT_EQ(OversizeRefusal(u"Массив", 82.5 * kGb, usable),
            u"Массив: потребуется около 82.5 ГБ памяти, доступно 8.0 ГБ. Расчёт не выполнен.");
  EXPECT_NE(OversizeRefusal(u"Массив", 1.0, 0), u"");
}

// A grid no machine holds is refused before a copy is made, with the
// estimate; the sources keep their moves and a grid that fits still works.
TEST_F(MassivTest, GridBeyondTheMachinesMemoryIsRefusedWithTheEstimate) {
  CMill& source = *sources[0];
  for (int i = 0; i < 40; ++i) source.listCadres.Append(new CCadre_LineG01(i, 0, 5, i + 1, 0, -2, 50, false, false, false));
  array->listLinkedMill.Append(&source);
  struct Case {
    int nx, ny;
    bool subprograms;
  } cases[] = {{30000, 30000, false}, {2000000, 2000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << (c.subprograms ? " with subprograms" : ""));
    array->nCopiesX = c.nx;
    array->nCopiesY = c.ny;
    array->isSubProg = c.subprograms;
    EXPECT_FALSE(array->CreateContourPath());
    const std::string diagnostic = array->sDiagnostic.Utf8();
    EXPECT_NE(diagnostic.find("Массив траекторий слишком велик: потребуется около "), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find(" ГБ памяти, доступно "), std::string::npos) << diagnostic;
    EXPECT_TRUE(array->listCadres.IsEmpty());
    EXPECT_TRUE(array->listSubPrograms.IsEmpty());
    EXPECT_EQ(source.listCadres.Count(), 40);
  }
  array->isSubProg = false;
  array->nCopiesX = 3;
  array->nCopiesY = 1;
  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();
  EXPECT_EQ(Count(&IsMove), 80);
}

namespace {

// The moves of an operation's frames: kind, start and end in XY.
std::vector<std::array<double, 5>> MovesOf(CMill& mill) {
  std::vector<std::array<double, 5>> moves;
  for (CNode* n = mill.listCadres.Head(); n; n = n->next) {
    const CCadreISO* f = n->As<CCadreISO>();
    const double kind = dynamic_cast<const CCadre_ArcG02*>(f) ? 2 : dynamic_cast<const CCadre_LineG01*>(f) ? 1 : 0;
    if (kind > 0) moves.push_back({kind, f->X1, f->Y1, f->X2, f->Y2});
  }
  return moves;
}

// A source that counts its computations and keeps the frames it was given.
struct CountingSource : CMill {
  bool CreateContourPath() override {
    ++computed;
    return true;
  }
  int computed = 0;
};

}  // namespace

// A count or a step changed in the array's panel moves the copies only:
// neither the sources nor the array's own checks (links, lift, region) are
// computed again, and the copies are those a whole computation makes for
// the new grid. Sources that changed since the last check are checked again.
TEST_F(MassivTest, PanelCountsAndStepsMoveTheCopiesWithoutComputingTheSources) {
  using zavek::ui::ModalScript;
  auto counting = std::make_unique<CountingSource>();
  CountingSource& source = *counting;
  source.isQuiet = true;
  source.nIndexInPlan = 0;
  plan->turns[0] = &source;
  sources[0] = std::move(counting);
  source.listCadres.Append(new CCadre_S_F(1000, 100));
  source.listCadres.Append(new CCadre_LineG01(0, 0, 5, 10, 0, -2, 50, false, false, false));
  source.listCadres.Append(new CCadre_ArcG02(0, 10, 5, -2, 5, 10, 0, -2, 10, 10, -2, 100, false));
  const std::vector<std::array<double, 5>> sourceMoves = MovesOf(source);
  array->listLinkedMill.Append(&source);
  array->nCopiesX = 2;
  array->nCopiesY = 2;
  array->dStepX = 100;
  array->dStepY = 80;
  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();

  struct Probe : CMillPanel_MASSIV {
    using CMillPanel_MASSIV::CMillPanel_MASSIV;
    bool CreateContourPath() override {
      ++whole;
      return CMillPanel_MASSIV::CreateContourPath();
    }
    int OnControlValueChanged(zavek::host::IPropertyControl* c) override {
      const int before = whole;
      const int r = CMillPanel_MASSIV::OnControlValueChanged(c);
      wholeInChanges += whole - before;
      moves.push_back(MovesOf(*this));
      return r;
    }
    int whole = 0, wholeInChanges = 0;
    std::vector<std::vector<std::array<double, 5>>> moves;
  };
  driver.QueueModal(ModalScript::Panel("")
                        .Set("Число копий по X", u"3")
                        .Set("Шаг по Y", u"-40")
                        .Set("Число копий по Y", u"1")
                        .Ok());
  Probe panel(array.get());
  panel.LoadWorkingCopy();
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(source.computed, 0);
  // (The strategy tab computes the array once as it opens.)
  EXPECT_EQ(panel.wholeInChanges, 0);
  EXPECT_EQ(MovesOf(source), sourceMoves);
  ASSERT_EQ(panel.moves.size(), 3u);
  EXPECT_EQ(panel.moves[0].size(), 2u * 5);  // 3 x 2 places, the first one the source's
  EXPECT_EQ(panel.moves[1].size(), 2u * 5);
  EXPECT_EQ(panel.moves[2].size(), 2u * 2);  // 3 x 1

  // Each state of the panel is what a whole computation gives for its grid.
  const struct {
    int nx, ny;
    double stepY;
  } grids[] = {{3, 2, 80}, {3, 2, -40}, {3, 1, -40}};
  for (size_t g = 0; g < 3; ++g) {
    array->nCopiesX = grids[g].nx;
    array->nCopiesY = grids[g].ny;
    array->dStepY = grids[g].stepY;
    ASSERT_TRUE(array->CreateContourPath());
    EXPECT_EQ(panel.moves[g], MovesOf(*array)) << g;
  }

  // Sources computed again, excluded or unlinked since the check: the whole
  // computation runs.
  source.listCadres.Append(new CCadre_LineG01(10, 10, -2, 0, 10, -2, 50, false, false, false));
  array->nCopiesX = 2;
  ASSERT_TRUE(array->RepeatAtPlaces());
  EXPECT_EQ(MovesOf(*array).size(), 3u * 1);
  source.isExclude = true;
  array->RepeatAtPlaces();
  EXPECT_TRUE(MovesOf(*array).empty());
  source.isExclude = false;
  ASSERT_TRUE(array->RepeatAtPlaces());
  EXPECT_EQ(MovesOf(*array).size(), 3u * 1);
  array->listLinkedMill.Clear();
  EXPECT_FALSE(array->RepeatAtPlaces());
  EXPECT_NE(array->sDiagnostic.Utf8().find("Не указаны исходные обработки"), std::string::npos);
  EXPECT_EQ(source.computed, 0);
}

// The array's panel: "Способ" keeps the region's mode value, "Схема" the
// output scheme with the "Pattern" cycles, " Параметры массива... " opens
// the G900EL rows; Cancel of the panel changes nothing.
TEST_F(MassivTest, PanelWayAndSchemeGroupsAndTheArrayParameters) {
  using zavek::ui::ModalScript;
  const int savedVersion = g_HostMajorVersion;
  g_HostMajorVersion = 23;
  struct Probe : CMillPanel_MASSIV {
    using CMillPanel_MASSIV::CMillPanel_MASSIV;
    int OnControlValueChanged(zavek::host::IPropertyControl* c) override {
      const int r = CMillPanel_MASSIV::OnControlValueChanged(c);
      if (pListTreeArrays) treeListEnabled = pListTreeArrays->Enabled();
      if (pComboCycles) cyclesAfterScheme.push_back(pComboCycles->ItemCount() ? pComboCycles->ItemText(0) : u"");
      return r;
    }
    bool treeListEnabled = false;
    std::vector<std::u16string> cyclesAfterScheme;
  };
  driver.QueueModal(ModalScript::Panel("")
                        .Set("Способ", u"по массивам в дереве модели")
                        .Set("Схема", u"В машинных циклах")
                        .Set("Схема", u"В элементарных движениях  ")
                        .Press(" Параметры массива... ")
                        .Ok());
  driver.QueueModal(ModalScript::Dialog("").Set("201", "4").Ok());
  Probe panel(array.get());
  panel.LoadWorkingCopy();
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_TRUE(panel.treeListEnabled);
  ASSERT_FALSE(panel.cyclesAfterScheme.empty());
  EXPECT_EQ(panel.cyclesAfterScheme.back(), u"По концентрической сетке");
  EXPECT_EQ(array->pRegion->indSposob, 1);
  EXPECT_EQ(array->indShema, 0);
  array->G900EL.CalculateParams(false);
  EXPECT_DOUBLE_EQ(array->G900EL.rows[1].dValue, 4);

  // Cancel leaves the operation as it was.
  driver.QueueModal(ModalScript::Panel("")
                        .Set("Способ", u"вручную (Параметры массива)")
                        .Set("Схема", u"В машинных циклах")
                        .Cancel());
  EXPECT_EQ(EditMassivOperation(array.get()), 2);
  driver.ExpectAllConsumed();
  EXPECT_EQ(array->pRegion->indSposob, 1);
  EXPECT_EQ(array->indShema, 0);
  g_HostMajorVersion = savedVersion;
}

namespace {

// The array as the scene would read it without knowing that copies repeat
// one another: every frame's meshes asked for and tessellated.
class EveryFrameTessellated : public CSceneOperation {
 public:
  explicit EveryFrameTessellated(CMill& mill) : mill_(mill) {}
  bool SceneIsExcluded() override { return mill_.SceneIsExcluded(); }
  bool SceneShowsPath() override { return mill_.SceneShowsPath(); }
  bool SceneIsQuiet() override { return mill_.SceneIsQuiet(); }
  bool SceneContourPoints(CCountedArray<MeshPoint>& points) override { return mill_.SceneContourPoints(points); }
  int SceneFrameCount() override { return mill_.SceneFrameCount(); }
  unsigned char SceneFrameMark(int frame) override { return mill_.SceneFrameMark(frame); }
  void SceneFramePoints(int frame, CCountedArray<MeshPoint>& points) override {
    mill_.SceneFramePoints(frame, points);
  }
  void SceneFrameMeshes(int frame, CNodeList& meshes) override { mill_.SceneFrameMeshes(frame, meshes); }

 private:
  CMill& mill_;
};

// The meshes the host's view shows, in the order they were made: their
// vertices, normals, indices and colour.
std::vector<double> ViewMeshes(zavek::host::IDocument* document) {
  std::vector<double> out;
  for (const auto& [id, o] : zavek::host::DocumentScene(document)->Objects()) {
    if (o.kind != zavek::host::SceneObject::Kind::Mesh) continue;
    out.insert(out.end(), o.vertices.begin(), o.vertices.end());
    out.insert(out.end(), o.normals.begin(), o.normals.end());
    out.insert(out.end(), o.indices.begin(), o.indices.end());
    out.push_back(o.color);
    out.push_back(o.visible);
  }
  return out;
}

// The vertices the scene's models keep themselves.
size_t KeptVertices(CVisualScene& scene) {
  size_t n = 0;
  for (CNode* node = scene.models.Head(); node; node = node->next) {
    const SceneModel* model = node->As<SceneModel>();
    for (std::uint32_t p = 0; p < model->parts.Count(); ++p)
      for (std::uint32_t f = 0; f < model->parts[p]->faces.Count(); ++f)
        n += model->parts[p]->faces[f]->vertices.Count();
  }
  return n;
}

}  // namespace

// The grid's copies are placements of the second place's copy: the scene
// moves that copy's models to every later place instead of tessellating each
// frame again, and shows exactly what tessellating every frame shows.
TEST_F(MassivTest, SceneShowsLaterCopiesAsTheSecondPlacesModelsMoved) {
  CMill& first = *sources[0];
  CMill& second = *sources[1];
  first.listCadres.Append(new CCadre_S_F(1000, 100));
  first.listCadres.Append(new CCadre_LineG01(0, 0, 5, 40, 0, -2, 50, false, false, false));
  first.listCadres.Append(new CCadre_ArcG02(0, 40, 20, -2, 20, 40, 0, -2, 60, 20, -2, 100, false));
  first.listCadres.Append(new CCadre_LineG01(60, 20, -2, 60, 20, 30, 0, true, false, false));
  second.listCadres.Append(new CCadre_LineG01(5, 5, 30, 5, 45, -1, 80, false, false, false));
  second.isCooler = true;
  array->listLinkedMill.Append(&first);
  array->listLinkedMill.Append(&second);
  array->nCopiesX = 4;
  array->nCopiesY = 3;
  array->dStepX = 100;
  array->dStepY = -80;
  ASSERT_TRUE(array->CreateContourPath()) << array->sDiagnostic.Utf8();

  // Two runs a place at eleven places; from the third place on, each frame
  // names its copy at the second place and the move from there.
  const auto& runs = array->CopyRuns();
  ASSERT_EQ(runs.size(), 22u);
  EXPECT_EQ(runs[0].earlier, -1);
  EXPECT_EQ(runs[1].earlier, -1);
  for (size_t r = 2; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].earlier, runs[r % 2].first) << r;
    EXPECT_EQ(runs[r].count, runs[r % 2].count) << r;
  }
  const int frames = array->SceneFrameCount();
  int repeated = 0;
  for (int i = 0; i < frames; ++i) {
    int earlier = -1;
    double d[3] = {0, 0, 0};
    if (!array->SceneFrameRepeats(i, earlier, d[0], d[1], d[2])) continue;
    ++repeated;
    ASSERT_LT(earlier, i);
    CNode* a = array->listCadres.FindNodeByIndex(i);
    CNode* b = array->listCadres.FindNodeByIndex(earlier);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(typeid(*a->As<CCadreISO>()), typeid(*b->As<CCadreISO>())) << i;
    EXPECT_NEAR(a->As<CCadreISO>()->X2 - b->As<CCadreISO>()->X2, d[0], 1e-9) << i;
    EXPECT_NEAR(a->As<CCadreISO>()->Y2 - b->As<CCadreISO>()->Y2, d[1], 1e-9) << i;
    EXPECT_EQ(d[2], 0);
  }
  EXPECT_EQ(repeated, 10 * (runs[0].count + runs[1].count));

  CVisualScene* scene = GetVisualScene();
  scene->Build(array.get());
  const int models = scene->models.Count();
  const size_t kept = KeptVertices(*scene);
  const std::vector<double> moved = ViewMeshes(doc.Get());
  // Recoloured and shown again, the copies follow their models.
  scene->HighlightOperation(array.get());
  scene->UnhighlightOperation(array.get());
  EXPECT_EQ(ViewMeshes(doc.Get()), moved);
  scene->Clear();
  EveryFrameTessellated plain(*array);
  scene->Build(&plain);
  ASSERT_GT(models, 11);
  EXPECT_EQ(scene->models.Count(), models);
  // The copies keep no triangles: of the eleven places, only the models of
  // the first one (the grid's second place) do.
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(kept * 11, KeptVertices(*scene));
  const std::vector<double> tessellated = ViewMeshes(doc.Get());
  ASSERT_EQ(moved.size(), tessellated.size());
  for (size_t i = 0; i < moved.size(); ++i) ASSERT_NEAR(moved[i], tessellated[i], 1e-9) << i;
  scene->Clear();

  // A stop put in among the copies (a tool-life stop) leaves the runs
  // behind: the frames are no placements of one another any more.
  array->listCadres.InsertBefore(3, new CCadre_M1());
  int earlier = -1;
  double d[3];
  for (int i = 0; i < array->SceneFrameCount(); ++i)
    EXPECT_FALSE(array->SceneFrameRepeats(i, earlier, d[0], d[1], d[2])) << i;
}
