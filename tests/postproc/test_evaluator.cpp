/*
 * Checks how formula texts are evaluated against a scope of named values, first alone and then
 * through the rows of a cycle. EvaluateParameterExpression returns whether it succeeded, writes
 * the result only then, and may leave an error text in the scope. Cycle rows hold formulas
 * themselves, so a name can start another evaluation and rows can refer to each other in a circle.
 * The last two tests use the global modal state for errors and the template flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/CycleDefinition.h"
#include "postproc/Parameters.h"
#include "postproc/PostServices.h"
#include "TestScopes.h"

namespace {

// The modal state holds its error text as code page 1251 bytes, while the scope's sError is
// UTF-16, so only the former needs this conversion.
std::string Cp(const char* utf8) { return zavek::os::Utf8ToCp1251(utf8); }

// A failure comes in two kinds: with an error text, when the scope must also set hasError, and
// without one, when hasError must stay false.
struct EvalCase {
  const char* formula;
  bool ok;
  double value;             // expected result when ok (or the untouched preset)
  const char16_t* error;    // expected scope error text when not ok (null: none written)
};

class EvaluatorTest : public ::testing::Test {
protected:
  // big exceeds b by 0.0000005, which is within the comparison tolerance, and bad holds a NaN to
  // show that a variable cannot bring one into a result.
  MapScope scope{{{"a", 5}, {"b", 3}, {"c", 2}, {"d", 4}, {"x", 1}, {"zero", 0}, {"big", 3.0000005}, {"bad", std::nan("")}}};
};

TEST_F(EvaluatorTest, FormulasGiveTheirValuesAndErrors) {
  // Powers group from the left, so 2^3^2 is 8^2 = 64, and a leading sign binds first, so -2^2 is
  // 4. A sign may follow + or - but not * or ^: 2--3 is 5, 2*-3 fails. Nothing is skipped as
  // unneeded: x ? b : 1/0 fails on the division and 0 && nosuch on the name. The tolerance accepts
  // 1 == 1.0000005 but not 1 == 1.000002.
  const EvalCase cases[] = {
      {"2+3*4^2", true, 50, nullptr},
      {"2^3^2", true, 64, nullptr},
      {"-2^2", true, 4, nullptr},
      {"10/4", true, 2.5, nullptr},
      {"7-2-1", true, 4, nullptr},
      {"(a+b)", true, 8, nullptr},
      {"(a+b)*(c+d)", true, 48, nullptr},
      {"((a))", true, 5, nullptr},
      {"a > b ? 1 : 2", true, 1, nullptr},
      {"a>b?1:2", true, 1, nullptr},
      {"b > a ? 1 : 2", true, 2, nullptr},
      {"(a > b) ? 1 : 2", true, 1, nullptr},
      {"big > b ? 1 : 2", true, 2, nullptr},  // within the tolerance
      {"x ? 5", true, 5, nullptr},
      {"zero ? 5", false, 0, nullptr},
      {"x ? b : 1/0", false, 0, u"деление на ноль"},
      {"1 == 1.0000005", true, 1, nullptr},
      {"1 == 1.000002", true, 0, nullptr},
      {"1 < 1.0000005", true, 0, nullptr},
      {"1 <= 1.0000005", true, 1, nullptr},
      {"1 != 1.0000005", true, 0, nullptr},
      {"1 >= 1.0000005", true, 1, nullptr},
      {"2 > 1", true, 1, nullptr},
      {"1 && 0 || 1", true, 1, nullptr},
      {"0 && nosuch", false, 0, nullptr},
      {"0 || 0", true, 0, nullptr},
      {"2*-3", false, 0, u"синтаксическая ошибка"},
      {"2^-1", false, 0, u"синтаксическая ошибка"},
      {"2*(-3)", true, -6, nullptr},
      {"-3*2", true, -6, nullptr},
      {"2--3", true, 5, nullptr},
      {"2+-3", true, -1, nullptr},
      {"2 * 3", true, 6, nullptr},
      {"2+", false, 0, u"синтаксическая ошибка"},
      {"$1", false, 0, u"синтаксическая ошибка"},
      {"1/0.0000005", false, 0, u"деление на ноль"},
      {"sqrt(0)", false, 0, u"аргумент sqrt отрицательная величина"},
      {"sqrt(4)", true, 2, nullptr},
      {"inv(0)", true, 1, nullptr},
      {"inv(0.0000001)", true, 0, nullptr},
      {"floor(-1.5)", true, -2, nullptr},
      {"ceil(1.2)", true, 2, nullptr},
      {"abs(-2)", true, 2, nullptr},
      {"sin()", true, 0, nullptr},
      {"-sin(0)+exp(0)", true, 1, nullptr},
      {"cos(0)*log(1)+atan(0)+asin(0)+tan(0)", true, 0, nullptr},
      {"(a>b)*2", false, 0, u"синтаксическая ошибка"},
      {"a>b", true, 1, nullptr},
      {"nosuch+1", false, 0, nullptr},
      {"foo(2)", false, 0, nullptr},
      {"(1+2", false, 0, u"синтаксическая ошибка"},
      {"1+2)", false, 0, u"синтаксическая ошибка"},
      // No value that is not a finite number.
      {"log(0)", false, 0, u"аргумент log не положительная величина"},
      {"log(-1)", false, 0, u"аргумент log не положительная величина"},
      {"asin(2)", false, 0, u"аргумент asin вне отрезка [-1, 1]"},
      {"10^99999", false, 0, u"результат не является конечным числом"},
      {"exp(1000)", false, 0, u"результат не является конечным числом"},
      {"big*10^300*10^300", false, 0, u"результат не является конечным числом"},
      {"bad+1", false, 0, u"результат не является конечным числом"},  // a variable that holds no number
      {"1e-5", false, 0, nullptr},
      {".", true, 0, nullptr},
      {"+.5", true, 0.5, nullptr},
      {"  (a+b)  ", true, 8, nullptr},
      {"-a^2", true, 25, nullptr},
  };
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(c.formula);
    // The scope serves all the cases, so an error left by one formula would be taken for the next
    // one's.
    scope.sError.clear();
    scope.hasError = false;
    double result = -777.0;
    const bool ok = EvaluateParameterExpression(&scope, &result, c.formula, true);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_NEAR(result, c.value, 1e-12);
    } else {
      EXPECT_EQ(result, -777.0);  // a failure leaves the result as set
    }
    if (c.error) {
      EXPECT_TRUE(scope.hasError);
      EXPECT_EQ(scope.sError, std::u16string(c.error));
    } else if (!c.ok) {
      EXPECT_FALSE(scope.hasError);
    }
  }
}

// Success does not mean that a value was written, so a caller has to preset the result before
// evaluating a text that may be blank.
TEST_F(EvaluatorTest, EmptyFormulaSucceedsAndKeepsTheResult) {
  double result = 42.0;
  EXPECT_TRUE(EvaluateParameterExpression(&scope, &result, "", true));
  EXPECT_EQ(result, 42.0);
  EXPECT_TRUE(EvaluateParameterExpression(&scope, &result, "   ", true));
  EXPECT_EQ(result, 42.0);
}

// One hundred groups of 1 plus the final 0 give 100; one group more on the same level is refused.
TEST_F(EvaluatorTest, AtMostOneHundredGroupsPerLevel) {
  std::string hundred, hundredOne;
  for (int i = 0; i < 100; ++i) hundred += "(1)+";
  hundred += "0";
  hundredOne = "(1)+" + hundred;
  double result = 0.0;
  EXPECT_TRUE(EvaluateParameterExpression(&scope, &result, hundred, true));
  EXPECT_EQ(result, 100.0);
  EXPECT_FALSE(EvaluateParameterExpression(&scope, &result, hundredOne, true));
}

// Brackets and conditionals can each nest without end, so both need a depth limit to fail cleanly
// instead of exhausting the stack. Fifty levels must still pass: a is 5, times 2 gives 10.
TEST_F(EvaluatorTest, DeepNestingFailsAsSyntaxError) {
  const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  double result = 0.0;
  EXPECT_FALSE(EvaluateParameterExpression(&scope, &result, "2*" + deep, true));
  EXPECT_EQ(scope.sError, u"синтаксическая ошибка");
  std::string chain;
  for (int i = 0; i < 5000; ++i) chain += "1?";
  chain += "1";
  EXPECT_FALSE(EvaluateParameterExpression(&scope, &result, chain, true));
  // Ordinary nesting still works.
  const std::string fine = std::string(50, '(') + "a" + std::string(50, ')') + "*2";
  EXPECT_TRUE(EvaluateParameterExpression(&scope, &result, fine, true));
  EXPECT_EQ(result, 10.0);
}

// The cell's value is put into the formula as text before it is parsed. Cell 5; 10 holds 3 and
// gives 2*3 = 6, but cell 5; 20 holds -3 and gives 2*-3, which is a syntax error.
TEST_F(EvaluatorTest, SelectFromTableIsSubstitutedAndTheTextKept) {
  SELECT_TABLE table;
  table.name = u"T";
  for (auto values : {std::vector<double>{0, 10, 20}, std::vector<double>{5, 3, -3}}) {
    auto row = std::make_unique<TABLE_ROW>(3);
    row->values = values;
    table.rows.push_back(std::move(row));
  }
  table.BuildArrays();
  const auto saved = g_SelectTables;
  // The list holds a pointer to a local table, so the old list has to be restored before the table
  // goes out of scope.
  g_SelectTables = {&table};
  double result = 0.0;
  const std::string formula = "2*select_from_table(T; 5; 10)";
  EXPECT_TRUE(EvaluateParameterExpression(&scope, &result, formula, true));
  EXPECT_EQ(result, 6.0);
  EXPECT_EQ(formula, "2*select_from_table(T; 5; 10)");
  EXPECT_FALSE(EvaluateParameterExpression(&scope, &result, "2*select_from_table(T; 5; 20)", true));
  EXPECT_EQ(scope.sError, u"синтаксическая ошибка");
  EXPECT_FALSE(EvaluateParameterExpression(&scope, &result, "select_from_table(T; 5)", true));
  g_SelectTables = saved;
}

// _A and _B refer to each other and must fail instead of recursing for ever. _C and _D have the
// same text but form no circle: each is 8/2 = 4, and the sum is 8. Detection therefore cannot go
// by equal text.
TEST(CycleRowsEvaluation, CyclicRowsFailAndSharedTextsEvaluate) {
  CYCLE_DEFINITION cycle;
  cycle.AddParamAuto(u"_A", u"A");
  cycle.rows[0].cKind = 'd';
  cycle.rows[0].sText = u"_B+1";
  cycle.AddParamAuto(u"_B", u"B");
  cycle.rows[1].cKind = 'd';
  cycle.rows[1].sText = u"_A+1";
  cycle.AddParamAuto(u"_C", u"C");
  cycle.rows[2].cKind = 'd';
  cycle.rows[2].sText = u"_FD/2";
  cycle.AddParamAuto(u"_D", u"D");
  cycle.rows[3].cKind = 'd';
  cycle.rows[3].sText = u"_FD/2";
  MapScope operation({{"_FD", 8}});
  cycle.AttachFeatureScope(&operation);

  PostModalState().sEvalError.clear();
  double result = 0.0;
  EXPECT_FALSE(EvaluateParameterExpression(cycle.pFeature.get(), &result, "_A", true));
  EXPECT_EQ(PostModalState().sEvalError, Cp("Циклическая зависимость "));

  result = 0.0;
  EXPECT_TRUE(EvaluateParameterExpression(cycle.pFeature.get(), &result, "_C+_D", true));
  EXPECT_EQ(result, 8.0);
}

// The chosen index picks nOutputNumbers while a template is active and nCalcNumbers otherwise,
// here 3 and 4. An index outside the two choices gives 0. The template flag is global, so it is
// switched off again.
TEST(CycleRowsEvaluation, ChoiceRowsGiveTheirNumbersWithinBounds) {
  CYCLE_DEFINITION cycle;
  cycle.AddParamInt(u"_DIR", 0, u"Direction");
  cycle.AddParamChoice(u"Up");
  cycle.AddParamChoice(u"Down");
  cycle.rows[0].nOutputNumbers[1] = 3;
  cycle.rows[0].nCalcNumbers[1] = 4;
  cycle.rows[0].nValue = 1;
  cycle.AttachFeatureScope(nullptr);
  double* v = cycle.GetParamValue("_DIR");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 4.0);
  PostModalState().isTemplateActive = true;
  EXPECT_EQ(*cycle.GetParamValue("_DIR"), 3.0);
  PostModalState().isTemplateActive = false;
  cycle.rows[0].nValue = 25;  // outside the choices: nothing outside them is read
  EXPECT_EQ(*cycle.GetParamValue("_DIR"), 0.0);
  cycle.rows[0].nValue = -1;
  EXPECT_EQ(*cycle.GetParamValue("_DIR"), 0.0);
}

} // namespace
