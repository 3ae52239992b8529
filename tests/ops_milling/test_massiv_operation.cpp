// The toolpath array: its new values, copy and factory, its record, and the
// computation that checks the source operations and sets the section lift.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "ops_milling/Massiv.h"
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
