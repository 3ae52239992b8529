// The cost-estimate dialog: pages over working copies of the sheets, OK
// stores them and hands the batch values to the plan, Cancel changes
// nothing, a failed row fails the rows that use it, the tools page's rates.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/CostDialog.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "shell/DocumentStore.h"
#include "shell/Plan.h"
#include "tests/support/HostDocumentFixture.h"

namespace {

using zavek::ui::ModalTarget;
using zavek::ui::UiError;

class FunctionDriver : public zavek::ui::UiDriver {
 public:
  std::function<void(CDialogCalculate&)> play;
  int MessageBox(const zavek::ui::MessageBoxRequest&) override { return IDOK; }
  std::optional<std::u16string> FileDialog(const zavek::ui::FileDialogRequest&) override { return std::nullopt; }
  UINT TrackMenu(const zavek::ui::MenuRequest&) override { return 0; }
  void RunModal(ModalTarget& target) override {
    auto* dialog = dynamic_cast<CDialogCalculate*>(&target);
    ASSERT_NE(dialog, nullptr);
    play(*dialog);
  }
};

class CostDialogTest : public testsupport::HostDocumentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenHostDocument("costdialog"));
    g_CostPageIndex = 0;
  }
  void TearDown() override {
    ReleasePlan();
    CloseHostDocument();
  }
  void Run(std::function<void(CDialogCalculate&)> play) {
    driver.play = std::move(play);
    zavek::ui::ScopedUiDriver use(driver);
    RunCostEstimate(nullptr);
  }
  static bool RecordExists(const char16_t* key) {
    CDocumentStore store;
    return store.OpenRecordForRead(Bstr(key));
  }
  FunctionDriver driver;
};

TEST_F(CostDialogTest, CancelChangesNothing) {
  CPLAN* plan = GetPlan();
  plan->batchSize = 7;
  plan->preparationTime = 3;
  Run([](CDialogCalculate& d) {
    d.SetControl("0/203", u"100");
    d.SetControl("0/204", u"60");
    d.SetControl("100", u"6");
    d.Press("2");
  });
  for (const char16_t* key : {u"Zavek.TURN.C1", u"Zavek.TURN.C7"}) EXPECT_FALSE(RecordExists(key));
  EXPECT_EQ(plan->batchSize, 7);
  EXPECT_EQ(plan->preparationTime, 3);
}

TEST_F(CostDialogTest, OkStoresTheSheetsAndTheLastPage) {
  Run([](CDialogCalculate& d) {
    EXPECT_EQ(d.GetControl("0/100:3:3"), u"500.000");  // the default batch size
    d.SetControl("0/203", u"100");
    EXPECT_THROW(d.SetControl("6/200", u"1"), UiError);  // a page not shown takes no input
    d.SetControl("100", u"6");
    EXPECT_THROW(d.GetControl("0/203"), UiError);
    d.Press("1");
  });
  for (const char16_t* key : {u"Zavek.TURN.C1", u"Zavek.TURN.C2", u"Zavek.TURN.C3", u"Zavek.TURN.C5",
                              u"Zavek.TURN.C6", u"Zavek.TURN.C7"})
    EXPECT_TRUE(RecordExists(key)) << zavek::os::Utf16ToUtf8(key);
  EXPECT_EQ(GetPlan()->batchSize, 100);
  EXPECT_EQ(GetPlan()->preparationTime, 30);
  // The next opening shows the last page and the stored text.
  Run([](CDialogCalculate& d) {
    EXPECT_EQ(d.GetControl("100"), u"6");
    d.SetControl("100", u"0");
    EXPECT_EQ(d.GetControl("0/203"), u"100");
    d.Press("2");
  });
}

TEST_F(CostDialogTest, AFailedRowFailsTheRowsUsingIt) {
  Run([](CDialogCalculate& d) {
    d.SetControl("0/200", u"Nowhere");
    EXPECT_EQ(d.GetControl("0/100:0:3"), u"Error");
    // A page switch recalculates every page: the piece time and the totals
    // fail with it instead of going on from 0.
    d.SetControl("100", u"6");
    EXPECT_EQ(d.GetControl("6/100:5:3"), u"Error");
    d.SetControl("100", u"0");
    EXPECT_EQ(d.GetControl("0/100:2:3"), u"Error");
    // Mended, the row and the rows after it have values again.
    d.SetControl("0/200", u"_TOSN");
    d.SetControl("100", u"6");
    d.SetControl("100", u"0");
    EXPECT_EQ(d.GetControl("0/100:2:3"), u"0.000");  // a plan without operations
    // Without a density the material price fails, and the material cost with it.
    d.SetControl("100", u"1");
    EXPECT_EQ(d.GetControl("1/100:2:3"), u"Error");
    EXPECT_EQ(d.GetControl("1/100:4:3"), u"Error");
    d.Press("2");
  });
}

// Prices and rates typed on the tools page are the document's: saved,
// closed and opened again, the page shows them. A price or rate below 0 is
// refused as a bad row of a parameter page is: "Error" where its cost would
// be, the total and the sheets using "Cins" fail, OK keeps the dialog open
// and nothing of it is stored.
TEST_F(CostDialogTest, ToolPricesAndRatesAreKeptAndNegativeOnesRefused) {
  CSPID* setup = GetSPID();
  setup->Npositions = 2;
  setup->Tools[0].sToolName = Bstr(u"Фреза");
  setup->Tools[1].sToolName = Bstr(u"Сверло");
  Run([](CDialogCalculate& d) {
    d.SetControl("100", u"3");
    EXPECT_EQ(d.GetControl("3/400"), u"3500");
    d.SetControl("3/400", u"4000");
    d.SetControl("3/501", u"12.5");
    const std::u16string total = d.GetControl("3/101");
    for (const char* box : {"3/400", "3/501"}) {
      SCOPED_TRACE(box);
      d.SetControl(box, u"-250");
      EXPECT_EQ(d.GetControl(std::string(box) == "3/400" ? "3/100:0:6" : "3/100:1:6"), u"Error");
      EXPECT_EQ(d.GetControl("3/101"), u" Error");
      d.SetControl("100", u"6");
      EXPECT_EQ(d.GetControl("6/100:2:3"), u"Error");  // the tool cost of the totals
      d.Press("1");  // refused: the dialog stays
      ASSERT_TRUE(d.IsWindowVisible());
      d.SetControl("100", u"3");
      d.SetControl(box, std::string(box) == "3/400" ? u"4000" : u"12.5");
      EXPECT_EQ(d.GetControl("3/101"), total);
    }
    d.Press("1");
  });
  const std::string path = dir + "/priced.m3d";
  ASSERT_TRUE(doc->SaveAs(zavek::os::Utf8ToUtf16(path)));
  ReleasePlan();
  ReleaseSPID();
  ASSERT_TRUE(doc->Close(false));
  doc = zavek::host::Host().Documents()->Open(zavek::os::Utf8ToUtf16(path), true, false);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(GetSPID()->LoadTools());
  Run([](CDialogCalculate& d) {
    d.SetControl("100", u"3");
    EXPECT_EQ(d.GetControl("3/400"), u"4000");
    EXPECT_EQ(d.GetControl("3/401"), u"3500");
    EXPECT_EQ(d.GetControl("3/500"), u"10");
    EXPECT_EQ(d.GetControl("3/501"), u"12.5");
    d.Press("2");
  });
}

}  // namespace
