// The cost estimate: the sheets' formulas over the plan's values, the tool
// cost table behind "Cins", the scope's name resolution and failures, the
// sheet records in the part document and the plan's batch parameters read
// from them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/CostDialog.h"
#include "analysis/CostModel.h"
#include "operation/Mill.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostServices.h"
#include "shell/DocumentStore.h"
#include "shell/Plan.h"
#include "shell/Settings.h"
#include "tests/support/HostDocumentFixture.h"

namespace {

// The plan's variables as the cost scope's parent answers them.
class PlanValues : public PARAMETERS {
 public:
  double* FindVariable(const std::string& name) override {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
  std::string* FindText(const std::string&) override { return nullptr; }
  std::map<std::string, double> values{{"_TOSN", 10}, {"_TVSP", 2}, {"_MZAG", 5}, {"_MDET", 3}, {"_DENS", 7.85}};
};

// Row name -> text the user typed, in any sheet.
using Texts = std::map<std::u16string, std::u16string>;

CycleParamSlot* FindRow(CostSheets& sheets, const std::u16string& name) {
  for (int i = 0; i < CostSheets::kSheetCount; ++i)
    if (CycleParamSlot* row = sheets.Sheet(i).FindParam(name)) return row;
  return nullptr;
}

struct FormulaCase {
  const char* what;
  Texts texts;
  std::map<std::string, double> plan;  // changes to the plan's values
  const char16_t* row;
  double expected;  // ignored when failing
  bool fails;
};

class CostFormulaTest : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(CostFormulaTest, RowValue) {
  const FormulaCase& c = GetParam();
  PlanValues plan;
  for (const auto& [name, value] : c.plan) plan.values[name] = value;
  CostSheets sheets(nullptr);
  sheets.scope.parent = &plan;
  for (const auto& [name, text] : c.texts) {
    CycleParamSlot* row = FindRow(sheets, name);
    ASSERT_TRUE(row) << zavek::os::Utf16ToUtf8(name);
    row->sText = text;
  }
  sheets.Calculate();
  CycleParamSlot* row = FindRow(sheets, c.row);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->isError, c.fails);
  if (!c.fails) {
    EXPECT_NEAR(row->dValue, c.expected, 1e-9);
  }
}

// Expected values: the captions' units (minutes, kg, roubles; the yearly
// sums in thousands of roubles; the time funds in hours).
const double kTsk = 12 + 30.0 / 500;
const double kCm = 37500 / (90 * 90 * 3.14 * 6 * 7.85 / 4) * 1000;
const double kCzrp = 233.10032812499998;
const double kCobr = 134.52624130434782;
const double kCceh = 46.23485507246377;
// No tools: "Cins" is 0.
const double kCsum = (5 * kCm - 2 * 18) + kCzrp + kCobr + kCceh;

INSTANTIATE_TEST_SUITE_P(
    Sheets, CostFormulaTest,
    ::testing::Values(
        FormulaCase{"piece time", {}, {}, u"Tsht", 12, false},
        FormulaCase{"piece-calculation time", {}, {}, u"Ts_k", kTsk, false},
        FormulaCase{"material price from the density", {}, {}, u"Cm", kCm, false},
        FormulaCase{"material with a plain price", {{u"Cm", u"140"}}, {}, u"Cmat", 664, false},
        FormulaCase{"wages", {}, {}, u"Czrp", kCzrp, false},
        FormulaCase{"equipment", {}, {}, u"Cobr", kCobr, false},
        FormulaCase{"shop overheads (Cyrillic names)", {}, {}, u"Cceh", kCceh, false},
        FormulaCase{"tool cost without tools", {}, {}, u"Cins_", 0, false},
        FormulaCase{"one part", {}, {}, u"Csum", kCsum, false},
        FormulaCase{"the batch", {}, {}, u"CsumN", kCsum * 500 / 1000, false},
        FormulaCase{"a sheet row shadows the plan's batch size", {{u"_NPAR", u"100"}}, {{"_NPAR", 7}}, u"Ts_k",
                    12.3, false},
        FormulaCase{"batch size 0", {{u"_NPAR", u"0"}}, {}, u"Ts_k", 0, true},
        FormulaCase{"Latin C for a Cyrillic name", {{u"\u0421_ceh", u"12*C_pm"}}, {}, u"\u0421_ceh", 0, true},
        FormulaCase{"a name no scope answers", {{u"Co", u"Nowhere*2"}}, {}, u"Co", 0, true},
        FormulaCase{"a plan without times", {}, {{"_TOSN", 0}}, u"Tsht", 2, false},
        // A failed row has no value: the rows that use it fail as well.
        FormulaCase{"a row after a failed one", {{u"Co", u"Nowhere*2"}}, {}, u"Cmat", 0, true},
        FormulaCase{"the totals after a failed row", {{u"_NPAR", u"0"}}, {}, u"Csum", 0, true},
        FormulaCase{"a sheet after a failed row", {{u"Ctrf", u"Nowhere"}}, {}, u"Czrp_", 0, true}),
    [](const ::testing::TestParamInfo<FormulaCase>& info) { return "Case" + std::to_string(info.index); });

TEST(CostModel, SelfReferenceIsACyclicDependency) {
  PlanValues plan;
  CostSheets sheets(nullptr);
  sheets.scope.parent = &plan;
  sheets.c2.FindParam(u"Cmat")->sText = u"Cmat+1";
  sheets.c2.CalculateParams(false);
  EXPECT_TRUE(sheets.c2.FindParam(u"Cmat")->isError);
  EXPECT_FALSE(sheets.c2.FindParam(u"Cm")->isError);
  // The message of the last row looked at.
  const std::string message = zavek::os::Cp1251ToUtf8(PostModalState().sEvalError);
  EXPECT_NE(message.find("Циклическая зависимость "), std::string::npos) << message;
  PostModalState().sEvalError.clear();
}

TEST(CostModel, CycleThroughAnotherSheetFails) {
  // C1's piece time asks C2's material cost, which asks the piece time.
  PlanValues plan;
  CostSheets sheets(nullptr);
  sheets.scope.parent = &plan;
  sheets.c2.FindParam(u"Cmat")->sText = u"Ts_k";
  sheets.c1.FindParam(u"Ts_k")->sText = u"Cmat";
  sheets.Calculate();
  EXPECT_TRUE(sheets.c1.FindParam(u"Ts_k")->isError);
  PostModalState().sEvalError.clear();
}

TEST(CostModel, ScopeAnswersNothingWhileAnErrorIsSet) {
  PlanValues plan;
  CostSheets sheets(nullptr);
  sheets.scope.parent = &plan;
  sheets.Calculate();
  PostModalState().sEvalError.clear();
  ASSERT_TRUE(sheets.scope.FindVariable("Tsht"));
  ASSERT_TRUE(sheets.scope.FindVariable("_TOSN"));  // the plan's, through the parent
  EXPECT_FALSE(sheets.scope.FindVariable("Nowhere"));
  PostModalState().sEvalError = "x";
  EXPECT_FALSE(sheets.scope.FindVariable("Tsht"));
  PostModalState().sEvalError.clear();
}

TEST(CostModel, SheetsAsBuilt) {
  CostSheets sheets(nullptr);
  const int rows[] = {6, 5, 9, 15, 11, 7};
  const char16_t* codes[] = {u"\u04211", u"\u04212", u"\u04213", u"\u04215", u"\u04216", u"\u04217"};
  for (int i = 0; i < CostSheets::kSheetCount; ++i) {
    CCycle_Auto& sheet = sheets.Sheet(i);
    EXPECT_EQ(sheet.nRows, rows[i]);
    EXPECT_EQ(sheet.sCode, codes[i]);
    EXPECT_EQ(sheet.sTitle, sheet.sDescription);
    EXPECT_EQ(sheet.sType, u"Calculate");
    for (int r = 0; r < sheet.nRows; ++r) {
      EXPECT_EQ(sheet.rows[r].cKind, 'd');
      EXPECT_EQ(sheet.rows[r].sCaption.substr(0, 1), u" ");
    }
  }
  // Texts of rows without a formula are their defaults printed with %g;
  // a row with a formula keeps its default value until evaluated.
  EXPECT_EQ(sheets.c1.FindParam(u"_NPAR")->sText, u"500");
  EXPECT_EQ(sheets.c3.FindParam(u"Ksoc")->sText, u"1.305");
  EXPECT_EQ(sheets.c6.FindParam(u"F_dceh")->sText, u"Fd*5");
  EXPECT_EQ(sheets.c6.FindParam(u"F_dceh")->dValue, 2070);
  EXPECT_EQ(sheets.c5.FindParam(u"C_kvt")->sCaption, u" Цена одного кВт\u00B7ч электроэнергии, руб");
  EXPECT_EQ(sheets.c5.FindParam(u"C_el")->sCaption.substr(0, 2), u" C");
  // No sheet answers a Latin spelling of a Cyrillic name.
  EXPECT_FALSE(sheets.c6.FindParam(u"C_pm"));
  EXPECT_TRUE(sheets.c6.FindParam(u"\u0421_pm"));
}

TEST(CostModel, CinsOnlyByItsExactName) {
  CostToolTable tools;
  tools.total = 12.5;
  ASSERT_TRUE(tools.FindCins("Cins"));
  EXPECT_EQ(*tools.FindCins("Cins"), 12.5);
  EXPECT_FALSE(tools.FindCins("Cins_"));
  EXPECT_FALSE(tools.FindCins("cins"));
  EXPECT_FALSE(tools.FindCins("Cin"));
}

// ---------------------------------------------------------------- with a host

// An operation with one feed move of `length` mm at 100 mm/min.
class FeedTurn : public CMill {
 public:
  FeedTurn(double length, int tool) : length_(length) {
    Nshp = 1000;
    Spod = 100;
    nToolPosition = tool;
  }
  bool CreateContourPath() override {
    ClearFrames();
    AppendLineFrame(0, 0, 0, length_, 0, 0, Spod, false, false, false, nullptr);
    return true;
  }

 private:
  double length_;
};

class CostDocumentTest : public testsupport::HostDocumentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenHostDocument("cost"));
    saved = g_Settings;
    g_Settings.SpindleTime = 0;
  }
  void TearDown() override {
    g_Settings = saved;
    CloseHostDocument();
  }
  static bool RecordExists(const std::u16string& key) {
    CDocumentStore store;
    return store.OpenRecordForRead(Bstr(key));
  }
  SETTINGS saved;
};

TEST_F(CostDocumentTest, ToolTotalsPerToolPosition) {
  CPLAN plan;
  plan.turns = {new FeedTurn(2000, 2), new FeedTurn(4000, 2), new FeedTurn(1000, 0), nullptr};
  for (CMill* m : plan.turns)
    if (m) m->CreateContourPath();
  CostToolTable tools;
  tools.plan = &plan;
  // Position 1 has no tool and so no row: the second row is position 2.
  tools.rows.resize(2);
  tools.rows[0].position = 0;
  tools.rows[0].hourlyRate = 60;
  tools.rows[1].position = 2;
  tools.rows[1].hourlyRate = 30;
  CostToolTotals(tools);
  EXPECT_NEAR(tools.rows[0].workTime, 10, 1e-9);
  EXPECT_NEAR(tools.rows[0].cost, 10, 1e-9);
  EXPECT_NEAR(tools.rows[1].workTime, 60, 1e-9);
  EXPECT_NEAR(tools.rows[1].lifeShare, 1.0, 1e-9);  // 20 + 40 minutes of a 60-minute tool life
  EXPECT_NEAR(tools.rows[1].cost, 30, 1e-9);
  EXPECT_NEAR(tools.total, 40, 1e-9);
  // A tool life of 0 counts the time but adds no share.
  plan.turns[0]->TT = 0;
  CostToolTotals(tools);
  EXPECT_NEAR(tools.rows[1].workTime, 60, 1e-9);
  EXPECT_NEAR(tools.rows[1].lifeShare, 40.0 / 60, 1e-9);
  // "Cins" computes the total when it is still 0.
  tools.total = 0;
  ASSERT_TRUE(tools.FindCins("Cins"));
  EXPECT_NEAR(*tools.FindCins("Cins"), 40, 1e-9);
  // The estimate's tool cost is that total.
  {
    CostSheets sheets(&plan);
    sheets.tools.rows = tools.rows;
    sheets.Calculate();
    EXPECT_NEAR(sheets.c7.FindParam(u"Cins_")->dValue, 40, 1e-9);
  }
  // Without a plan every time and cost is 0.
  tools.plan = nullptr;
  CostToolTotals(tools);
  EXPECT_EQ(tools.total, 0);
  EXPECT_EQ(tools.rows[1].workTime, 0);
}

TEST_F(CostDocumentTest, SheetsRoundTripThroughTheDocument) {
  double batch = 0, preparation = 0;
  LoadBatchParams(batch, preparation);
  EXPECT_EQ(batch, 500);
  EXPECT_EQ(preparation, 30);
  {
    CostSheets sheets(nullptr);
    sheets.c1.FindParam(u"_NPAR")->sText = u"100*5";
    sheets.c1.FindParam(u"_TPZK")->sText = u"45";
    sheets.c6.FindParam(u"\u0421_pm")->sText = u"175";
    sheets.c7.FindParam(u"Csum")->sText = u"";  // a row left empty
    EXPECT_TRUE(sheets.Save());
  }
  for (int i = 0; i < CostSheets::kSheetCount; ++i) EXPECT_TRUE(RecordExists(CostSheets::RecordKey(i)));
  EXPECT_FALSE(RecordExists(u"Zavek.TURN.C4"));
  EXPECT_TRUE(RecordExists(u"Zavek.TURN.C6.\u04216"));

  CostSheets loaded(nullptr);
  EXPECT_TRUE(loaded.Load());
  CostSheets built(nullptr);
  for (int i = 0; i < CostSheets::kSheetCount; ++i)
    for (int r = 0; r < built.Sheet(i).nRows; ++r) {
      const std::u16string& text = loaded.Sheet(i).rows[r].sText;
      const std::u16string& name = built.Sheet(i).rows[r].sName;
      if (name == u"_NPAR") EXPECT_EQ(text, u"100*5");
      else if (name == u"_TPZK") EXPECT_EQ(text, u"45");
      else if (name == u"\u0421_pm") EXPECT_EQ(text, u"175");
      else if (name == u"Csum") EXPECT_EQ(text, u"");
      else EXPECT_EQ(text, built.Sheet(i).rows[r].sText) << zavek::os::Utf16ToUtf8(name);
    }
  // The plan reads the numbers at the start of the stored texts; the sheet
  // evaluates the formula.
  LoadBatchParams(batch, preparation);
  EXPECT_EQ(batch, 100);
  EXPECT_EQ(preparation, 45);
  PlanValues plan;
  loaded.scope.parent = &plan;
  loaded.Calculate();
  EXPECT_EQ(loaded.c1.FindParam(u"_NPAR")->dValue, 500);
}

TEST_F(CostDocumentTest, DamagedRecordChangesNothing) {
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.TURN.C1")));
    ASSERT_TRUE(store.Commit());
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.TURN.C1.\u04211")));
    store.AppendText(Bstr(u"много"));  // the row count as a word
    ASSERT_TRUE(store.Commit());
  }
  CostSheets sheets(nullptr);
  EXPECT_FALSE(sheets.Load());
  EXPECT_EQ(sheets.c1.FindParam(u"_NPAR")->sText, u"500");
  EXPECT_EQ(sheets.c1.FindParam(u"Tosn")->sText, u"_TOSN");
  double batch = 0, preparation = 0;
  LoadBatchParams(batch, preparation);
  EXPECT_EQ(batch, 500);
  EXPECT_EQ(preparation, 30);
}

TEST_F(CostDocumentTest, WithoutADocumentTheDefaultsStand) {
  ASSERT_TRUE(doc->Close(false));
  doc = nullptr;
  double batch = 0, preparation = 0;
  LoadBatchParams(batch, preparation);
  EXPECT_EQ(batch, 500);
  EXPECT_EQ(preparation, 30);
  CostSheets sheets(nullptr);
  EXPECT_FALSE(sheets.Load());
  EXPECT_FALSE(sheets.Save());
}

TEST_F(CostDocumentTest, PlanReadsBatchParamsThroughItsService) {
  InstallCostServices();
  {
    CostSheets sheets(nullptr);
    sheets.c1.FindParam(u"_NPAR")->sText = u"250";
    ASSERT_TRUE(sheets.Save());
  }
  CPLAN plan;
  ASSERT_TRUE(plan.FindVariable("_NPAR"));
  EXPECT_EQ(*plan.FindVariable("_NPAR"), 250);
  EXPECT_EQ(*plan.FindVariable("_TPZK"), 30);
  GetPlanServices().loadBatchParams = nullptr;
}

}  // namespace

// The tools page: a rate typed for a tool with 30 minutes of work gives the
// cost at once, and the total grows by it; a text that is no number is 0.
TEST_F(CostDocumentTest, ToolsPageRatesGiveTheCosts) {
  CPLAN plan;
  plan.turns = {new FeedTurn(3000, 0), new FeedTurn(500, 1)};
  for (CMill* m : plan.turns) m->CreateContourPath();
  CWnd parent;
  parent.Create(nullptr, 0);
  CPageInst page(nullptr);
  page.tools.plan = &plan;
  page.tools.rows.resize(2);
  page.tools.rows[0].position = 0;
  page.tools.rows[1].position = 1;
  page.tools.rows[1].hourlyRate = 12;
  CostToolTotals(page.tools);
  page.CreateAsChild(&parent, 1);
  EXPECT_EQ(page.GetControl("100:0:2"), u"30.00");
  EXPECT_EQ(page.GetControl("101"), u" 1.00");  // 5 minutes at 12 per hour
  page.SetControl("500", u"60");
  EXPECT_EQ(page.GetControl("100:0:6"), u"30.00");
  EXPECT_EQ(page.GetControl("101"), u" 31.00");
  page.SetControl("501", u"много");
  EXPECT_EQ(page.GetControl("100:1:6"), u"0.00");
  EXPECT_EQ(page.GetControl("101"), u" 30.00");
  page.DestroyWindow();
  parent.DestroyWindow();
}
