// Calculation of a cycle's rows: single values as the scope asks for them,
// the whole calculation with and without the strict rule, formulas applied to
// the rows, trajectory assignments, obligatory rows and pattern detection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os/TextCodec.h"
#include "postproc/CycleDefinition.h"
#include "postproc/PostServices.h"
#include "TestScopes.h"

namespace {

std::string Cp(const char* utf8) { return zavek::os::Utf8ToCp1251(utf8); }

// A 'd' row with the given text.
void AddRow(CYCLE_DEFINITION& cycle, const char16_t* name, const char16_t* text, char kind = 'd') {
  cycle.AddParamDouble(name, 0, name);
  cycle.rows[cycle.nRows - 1].sText = text;
  cycle.rows[cycle.nRows - 1].cKind = kind;
}

TEST(CycleCalculation, SingleValuesByKindAndMode) {
  CYCLE_DEFINITION cycle;
  cycle.AddParamInt(u"_DIR", 1, u"dir");
  cycle.AddParamChoice(u"Up");
  cycle.AddParamChoice(u"Down");
  cycle.rows[0].nOutputNumbers[0] = 1;
  cycle.rows[0].nCalcNumbers[0] = 2;
  cycle.rows[0].nOutputNumbers[1] = 3;
  cycle.rows[0].nCalcNumbers[1] = 4;
  cycle.AddParamInt(u"_N", 0, u"n");
  cycle.rows[1].sText = u"2.9999999";
  cycle.AddParamAuto(u"_AUTO", u"auto");
  cycle.rows[2].sFormula = u"7";
  cycle.AttachFeatureScope(nullptr);

  PostModalState().isTemplateActive = true;
  EXPECT_EQ(*cycle.GetParamValue("_DIR"), 3.0);
  PostModalState().isTemplateActive = false;
  EXPECT_EQ(*cycle.GetParamValue("_DIR"), 4.0);
  cycle.rows[0].sText.clear();  // no choice made: the first one
  EXPECT_EQ(*cycle.GetParamValue("_DIR"), 2.0);
  EXPECT_EQ(cycle.rows[0].nValue, 0);

  EXPECT_DOUBLE_EQ(*cycle.GetParamValue("_N"), 2.9999999);
  EXPECT_EQ(cycle.rows[1].nValue, 3);
  EXPECT_EQ(*cycle.GetParamValue("_N"), 3.0);
  EXPECT_EQ(cycle.GetParamValue("_NONE"), nullptr);

  cycle.isStrict = true;
  EXPECT_EQ(cycle.GetParamValue("_AUTO"), nullptr);
  EXPECT_EQ(cycle.GetParamValue("_DIR"), nullptr);
  EXPECT_EQ(*cycle.GetParamValue("_N"), 3.0);
  cycle.isStrict = false;

  // The automatic row evaluates its formula in a calculation.
  cycle.CalculateParams(false);
  EXPECT_EQ(cycle.rows[2].dValue, 7.0);
}

TEST(CycleCalculation, StrictStopsAtTheFirstFailure) {
  MapScope operation;
  CYCLE_DEFINITION cycle;
  AddRow(cycle, u"A", u"1");
  AddRow(cycle, u"B", u"1/0");
  AddRow(cycle, u"C", u"2");
  cycle.AttachFeatureScope(&operation);

  cycle.CalculateParams(true);
  EXPECT_NE(cycle.pFeature.get(), nullptr);
  EXPECT_EQ(cycle.pFeature->parent, &operation);  // a fresh scope under the same parent
  EXPECT_EQ(PostModalState().sEvalError, Cp("Ошибка вычисления B"));
  EXPECT_TRUE(cycle.rows[1].isError);
  EXPECT_FALSE(cycle.rows[2].isEvaluated);
  EXPECT_FALSE(cycle.isStrict);

  cycle.CalculateParams(false);
  EXPECT_TRUE(cycle.rows[2].isEvaluated);
  EXPECT_EQ(cycle.rows[2].dValue, 2.0);
  EXPECT_EQ(PostModalState().sEvalError, "");  // the last row succeeded
}

TEST(CycleCalculation, CyclicRowNamesItself) {
  CYCLE_DEFINITION cycle;
  AddRow(cycle, u"_A", u"_A+1");
  cycle.AttachFeatureScope(nullptr);
  cycle.CalculateParams(false);
  EXPECT_EQ(PostModalState().sEvalError, Cp("Циклическая зависимость _A"));
  EXPECT_TRUE(cycle.rows[0].isError);
}

TEST(CycleCalculation, FormulasReplaceRowTexts) {
  MessageRecorder recorder;
  CYCLE_DEFINITION cycle;
  cycle.SetCode(u"G81");
  AddRow(cycle, u"_X", u"5");
  cycle.rows[0].sFormula = u"2*3";
  AddRow(cycle, u"_Y", u"5");
  cycle.rows[1].sFormula = u"0";
  AddRow(cycle, u"_Z", u"  ");
  cycle.rows[2].sFormula = u"1/0";
  AddRow(cycle, u"_W", u"4");
  cycle.rows[3].sFormula = u"";
  cycle.AttachFeatureScope(nullptr);
  cycle.CheckFormulas();
  EXPECT_EQ(cycle.rows[0].sText, u"6");
  EXPECT_EQ(cycle.rows[1].sText, u"5");
  EXPECT_EQ(cycle.rows[1].dValue, 0.0);
  EXPECT_FALSE(cycle.rows[2].isError);  // a blank row is not looked at
  EXPECT_EQ(cycle.rows[3].sText, u"4");  // an empty formula gives 0 without error
  EXPECT_TRUE(recorder.messages.empty());

  AddRow(cycle, u"_V", u"1");
  cycle.rows[4].sFormula = u"1/0";
  cycle.CheckFormulas();
  EXPECT_TRUE(cycle.rows[4].isError);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], u"Ошибка вычисления в цикле G81\n_V:  1/0\n");
}

TEST(CycleCalculation, ObligatoryRowsWithoutValue) {
  CYCLE_DEFINITION cycle;
  AddRow(cycle, u"_A", u"0", 'O');
  AddRow(cycle, u"_B", u"2", 'O');
  AddRow(cycle, u"_C", u"", 'K');
  AddRow(cycle, u"_D", u"-3 mm", 'O');
  AddRow(cycle, u"_E", u"", 'd');
  AddRow(cycle, u"_F", u"", 'O');
  cycle.AddParamChoice(u"one");  // an obligatory choice row is never listed
  EXPECT_EQ(cycle.MissingParamsText(), u"_A, _C, _D");
}

TEST(CycleCalculation, TrajectoryAssignments) {
  MapScope operation({{"_ZDEP", 12}});
  CYCLE_DEFINITION cycle;
  AddRow(cycle, u"_RPLN", u"2");
  cycle.trajectoryLines = {u"_DEPZ=_ZDEP", u"_PTOP = _RPLN*2", u"_NOPE=1", u"_KOFZ=1/0"};
  cycle.AttachFeatureScope(&operation);
  cycle.EvaluateTrajectoryParams();  // no record yet: nothing
  cycle.pFeature->trajectory = new UNIVERSAL_DRILLING;
  *cycle.pFeature->trajectory->FindVariable("_KOFZ") = 0.5;
  cycle.EvaluateTrajectoryParams();
  EXPECT_EQ(*cycle.pFeature->trajectory->FindVariable("_DEPZ"), 12.0);
  EXPECT_EQ(*cycle.pFeature->trajectory->FindVariable("_PTOP"), 4.0);
  EXPECT_EQ(*cycle.pFeature->trajectory->FindVariable("_KOFZ"), 0.5);
}

TEST(CycleCalculation, PatternsAndCompositeCalculation) {
  CYCLE_DEFINITION group;
  group.isGroup = true;
  for (const char16_t* pattern : {u"LINE", u"CIRCLE|LINE", u""}) {
    group.childCycles.push_back(group.NewCycle());
    group.childCycles.back()->sPattern = pattern;
  }
  // Pattern children ahead of a plain one still make the group a pattern cycle.
  EXPECT_TRUE(group.DetectPattern());
  EXPECT_TRUE(group.isPattern);
  EXPECT_TRUE(group.ChildAt(0)->isPattern);
  EXPECT_TRUE(group.ChildAt(1)->isPattern);
  EXPECT_FALSE(group.ChildAt(2)->isPattern);
  // No child with a pattern: only the group's own text counts.
  for (auto& child : group.childCycles) child->sPattern = u"";
  EXPECT_FALSE(group.DetectPattern());
  EXPECT_FALSE(group.isPattern);
  group.childCycles.back()->sPattern = u"CIRCLE";
  EXPECT_TRUE(group.DetectPattern());
  group.sPattern = u"LINE CIRCLE";
  group.childCycles.back()->sPattern = u"";
  EXPECT_TRUE(group.DetectPattern());
  EXPECT_TRUE(group.isPattern);

  // A composite cycle calculates its children only.
  AddRow(*group.childCycles[1], u"_A", u"3");
  group.AttachFeatureScope(nullptr);
  group.CalculateParams(false);
  EXPECT_EQ(group.ChildAt(1)->rows[0].dValue, 3.0);
}

} // namespace
