// The plan totals (per operation, per tool and for the plan, and the plan's
// main and idle times the postprocessor reads) and the statistics dialog run
// as the user would, from the plan action and from the menu command.
#include <string>
#include <vector>

#include "../shell/PlanTestSupport.h"
#include "analysis/Statistics.h"
#include "operation/Mill.h"
#include "platform/os/TextCodec.h"
#include "shell/Settings.h"

using namespace shelltest;

namespace {

using Strings = std::vector<std::string>;
using zavek::ui::ModalScript;

// An operation of the test: a rapid plunge of `rapid` mm and one feed move of
// `feed` mm at its own feed (or an error, when failing).
class StatTurn : public CMill {
 public:
  StatTurn() : StatTurn(u"Обработка", 40, 100, 100, 0) {}
  StatTurn(const char16_t* name, double rapidLength, double feedLength, double feedRate, int tool)
      : rapid(rapidLength), feed(feedLength) {
    sNameMill = Bstr(name);
    Nshp = 1000;
    Spod = feedRate;
    nToolPosition = tool;
  }
  bool CreateContourPath() override {
    ClearFrames();
    if (isExclude) return false;
    if (failing) {
      ReportMessage(Bstr(u"Нет пути"), true);
      return false;
    }
    ++computations;
    AppendLineFrame(0, 0, 50, 0, 0, 50 - rapid, -1, true, false, false, nullptr);
    AppendLineFrame(0, 0, 50 - rapid, feed, 0, 50 - rapid, Spod, false, false, false, nullptr);
    return true;
  }
  int Edit() override { return 1; }
  double rapid, feed;
  bool failing = false;
  int computations = 0;
};

// The menu's operations: kind 1 as the default StatTurn, kind 3 a longer one.
CMill* MakeRoughTurn() { return new StatTurn(u"Черновая", 40, 100, 100, 0); }
CMill* MakeFinishTurn() { return new StatTurn(u"Чистовая", 20, 300, 200, 1); }

// A queue driver that keeps the table of every statistics dialog it ran, as
// the dialog shows it when the script has played.
class TableDriver : public zavek::ui::QueueUiDriver {
 public:
  void RunModal(zavek::ui::ModalTarget& target) override {
    QueueUiDriver::RunModal(target);
    auto* dialog = dynamic_cast<CDialog*>(&target);
    // The dialog has no cancel button: a script that leaves it open ends
    // with the close box.
    if (dialog && !dialog->IsFinished()) dialog->SendMessage(WM_CLOSE);
    CListCtrl* list = dialog ? dialog->Control<CListCtrl>(100) : nullptr;
    Table table;
    if (list) {
      for (int c = 0; c < list->GetColumnCount(); ++c)
        table.headers.push_back(zavek::os::Utf16ToUtf8(list->GetColumnHeading(c)));
      for (int r = 0; r < list->GetItemCount(); ++r) {
        Strings row;
        for (int c = 0; c < list->GetColumnCount(); ++c)
          row.push_back(zavek::os::Utf16ToUtf8(list->GetItemText(r, c)));
        table.rows.push_back(row);
      }
    }
    table.note = zavek::os::Utf16ToUtf8(target.GetControl("102"));
    tables.push_back(table);
  }
  struct Table {
    Strings headers;
    std::vector<Strings> rows;
    std::string note;
  };
  std::vector<Table> tables;
};

class StatisticsTest : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    InstallStatisticsServices();
    savedSettings = g_Settings;
    g_Settings.RapidSpeed = 10;  // m/min: 1 mm of rapid takes 0.0001 min
    g_Settings.SpindleTime = 0;
    previousDriver = zavek::ui::SetCurrentDriver(&tables);
    document = OpenPart("Корпус.m3d");
  }
  void TearDown() override {
    zavek::ui::SetCurrentDriver(previousDriver);
    g_Settings = savedSettings;
    PlanTest::TearDown();
  }
  CPLAN* MakePlan(std::vector<CMill*> operations) {
    CPLAN* plan = GetPlan();
    for (CMill* m : operations) plan->turns.push_back(m);
    plan->DiagnosticRaschetPath();
    return plan;
  }

  SETTINGS savedSettings;
  TableDriver tables;
  zavek::ui::UiDriver* previousDriver = nullptr;
  ComPtr<IDocument> document;
};

// ---------------------------------------------------------------- totals

TEST_F(StatisticsTest, TotalsPerOperationPerToolAndForThePlan) {
  auto* rough = new StatTurn(u"Черновая", 40, 100, 100, 0);
  auto* finish = new StatTurn(u"Чистовая", 20, 300, 200, 1);
  auto* again = new StatTurn(u"Доработка", 10, 50, 100, 0);
  auto* excluded = new StatTurn(u"Исключённая", 10, 1000, 100, 0);
  auto* failed = new StatTurn(u"С ошибкой", 10, 1000, 100, 1);
  failed->failing = true;
  CPLAN* plan = MakePlan({rough, finish, again, excluded, failed});
  excluded->isExclude = true;
  ASSERT_TRUE(failed->HasDiagnostic());

  const PlanTotals totals = ComputePlanTotals(*plan);
  ASSERT_EQ(totals.turns.size(), 5u);
  struct Expected {
    TurnTotalsState state;
    double workLength, idleLength, workTime, idleTime;
  };
  const Expected expected[] = {
      {TurnTotalsState::Counted, 100, 40, 1.0, 0.004},
      {TurnTotalsState::Counted, 300, 20, 1.5, 0.002},
      {TurnTotalsState::Counted, 50, 10, 0.5, 0.001},
      {TurnTotalsState::Excluded, 0, 0, 0, 0},
      {TurnTotalsState::Failed, 0, 0, 0, 0},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TurnTotals& row = totals.turns[i];
    EXPECT_EQ(row.index, static_cast<int>(i));
    EXPECT_EQ(row.operation, plan->turns[i]);
    EXPECT_EQ(row.state, expected[i].state);
    EXPECT_NEAR(row.totals.workLength, expected[i].workLength, 1e-9);
    EXPECT_NEAR(row.totals.idleLength, expected[i].idleLength, 1e-9);
    EXPECT_NEAR(row.totals.workTime, expected[i].workTime, 1e-9);
    EXPECT_NEAR(row.totals.idleTime, expected[i].idleTime, 1e-9);
  }
  EXPECT_NEAR(totals.sum.workLength, 450, 1e-9);
  EXPECT_NEAR(totals.sum.idleLength, 70, 1e-9);
  EXPECT_NEAR(totals.sum.workTime, 3.0, 1e-9);
  EXPECT_NEAR(totals.sum.idleTime, 0.007, 1e-9);
  // Tool 0 holds the first and third operations; the excluded and failed
  // ones add nothing to their tools.
  ASSERT_EQ(totals.perTool.size(), 2u);
  EXPECT_NEAR(totals.perTool.at(0).workLength, 150, 1e-9);
  EXPECT_NEAR(totals.perTool.at(0).workTime, 1.5, 1e-9);
  EXPECT_NEAR(totals.perTool.at(0).idleLength, 50, 1e-9);
  EXPECT_NEAR(totals.perTool.at(1).workLength, 300, 1e-9);
  EXPECT_NEAR(totals.perTool.at(1).idleTime, 0.002, 1e-9);

  // "_TOSN" holds working plus idle time, "_TVSP" idle time alone; the first
  // request of either computes both, and they stay cached.
  double* idle = plan->FindVariable("_TVSP");
  ASSERT_TRUE(idle);
  EXPECT_NEAR(*idle, 0.007, 1e-9);
  EXPECT_NEAR(plan->mainTime, 3.007, 1e-9);
  EXPECT_NEAR(*plan->FindVariable("_TOSN"), 3.007, 1e-9);
  rough->Spod = 50;
  plan->DiagnosticRaschetPath();
  EXPECT_NEAR(*plan->FindVariable("_TOSN"), 3.007, 1e-9);
}

TEST_F(StatisticsTest, EmptyPlanHasZeroTotals) {
  CPLAN* plan = MakePlan({});
  const PlanTotals totals = ComputePlanTotals(*plan);
  EXPECT_TRUE(totals.turns.empty());
  EXPECT_TRUE(totals.perTool.empty());
  EXPECT_EQ(totals.sum.workTime, 0);
  double mainTime = -1, idleTime = -1;
  SumOperationTimes(*plan, mainTime, idleTime);
  EXPECT_EQ(mainTime, 0);
  EXPECT_EQ(idleTime, 0);
}

// ---------------------------------------------------------------- the dialog

TEST_F(StatisticsTest, DialogShowsARowPerOperationAndTheSumRow) {
  auto* rough = new StatTurn(u"Черновая", 40, 100, 100, 0);
  auto* finish = new StatTurn(u"Чистовая", 20, 300, 200, -1);
  auto* excluded = new StatTurn(u"Исключённая", 10, 1000, 100, 0);
  auto* failed = new StatTurn(u"С ошибкой", 10, 1000, 100, 1);
  failed->failing = true;
  excluded->isExclude = true;
  rough->Tstop = 0.75;
  finish->Tstop = 0;
  CPLAN* plan = MakePlan({rough, finish, excluded, failed});
  plan->isSTOP = 1;

  tables.QueueModal(ModalScript::Dialog("1400").Ok());
  plan->ShowStatistics();
  tables.ExpectAllConsumed();
  ASSERT_EQ(tables.tables.size(), 1u);
  const TableDriver::Table& table = tables.tables[0];
  EXPECT_EQ(table.headers, (Strings{"№", "Обработка", "Поз.", "S, об(м)/мин", "F, мм/об", "T, мин", "Lраб, мм",
                                    "Lуск, мм", "Tраб, мин", "Tуск, мин", "Tосн, мин", "SP, мин"}));
  const std::vector<Strings> rows = {
      {"1", "Черновая", "1", "1000", "100", "60", "100.00", "40.00", "1.00", "0.00", "1.00", "0.75"},
      // No tool position shows 0; a zero stop time shows nothing.
      {"2", "Чистовая", "0", "1000", "200", "60", "300.00", "20.00", "1.50", "0.00", "1.50", ""},
      {"3", "Исключённая", "1", "1000", "100", "60", "---------", "---------", "---------", "---------", "исключена",
       ""},
      {"4", "С ошибкой", "2", "1000", "100", "60", "---------", "---------", "---------", "---------", "ошибка", ""},
      {" ", "СУММА", "", "", "", "", "400.00", "60.00", "2.50", "0.01", "2.51", ""},
  };
  EXPECT_EQ(table.rows, rows);
  EXPECT_EQ(table.note,
            "Статистика не учитывает станочные циклы, для которых постпроцессор не генерирует траекторию, "
            "отключенные обработки и обработки с ошибками");
  // The working and idle times the postprocessor reads from the operation.
  EXPECT_NEAR(rough->Trab, 1.0, 1e-9);
  EXPECT_NEAR(rough->Thol, 0.004, 1e-9);
  EXPECT_EQ(zavek::ui::Transcript().back().text, u"1400");
  EXPECT_EQ(zavek::ui::Transcript().back().caption, u"Статистика по всем обработкам");
}

TEST_F(StatisticsTest, ElementaryMotionsToggleRefillsAndOkStoresTheOptions) {
  auto* cycles = new StatTurn(u"Циклом", 40, 100, 100, 0);
  auto* moves = new StatTurn(u"Движениями", 20, 300, 200, 1);
  cycles->indShema = 1;
  CPLAN* plan = MakePlan({cycles, moves});
  const int before = cycles->computations;

  // Ticked: every operation counted in elementary moves; the note changes.
  tables.QueueModal(ModalScript::Dialog("1400").Press("101").Check("103", true).Ok());
  plan->ShowStatistics();
  ASSERT_EQ(tables.tables.size(), 1u);
  EXPECT_EQ(tables.tables[0].note, "Статистика не учитывает отключенные обработки и обработки с ошибками");
  EXPECT_EQ(plan->isElementStat, 1);
  EXPECT_EQ(plan->isSTOP, 1);
  // Opening and the toggle each recomputed the plan, and so did giving the
  // operation its own output scheme back on closing.
  EXPECT_EQ(cycles->computations - before, 3);
  EXPECT_EQ(cycles->indShema, 1);
  EXPECT_EQ(moves->indShema, 0);

  // Unticked twice and closed without OK: 101 is stored at once, 103 is not.
  tables.QueueModal(ModalScript::Dialog("1400").Press("101").Press("101").Check("103", false));
  plan->ShowStatistics();
  EXPECT_EQ(plan->isElementStat, 1);
  EXPECT_EQ(plan->isSTOP, 1);
  EXPECT_EQ(cycles->indShema, 1);
  tables.ExpectAllConsumed();
}

TEST_F(StatisticsTest, MenuCommandOpensTheDialogOverTheStoredPlan) {
  RegisterTurnClass(1, &MakeRoughTurn);
  RegisterTurnClass(3, &MakeFinishTurn);
  LIBRARYENTRY(2);
  LIBRARYENTRY(4);
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 3}));
  tables.QueueModal(ModalScript::Dialog("1400").Ok());
  LIBRARYENTRY(21);
  tables.ExpectAllConsumed();
  ASSERT_EQ(tables.tables.size(), 1u);
  const std::vector<Strings>& rows = tables.tables[0].rows;
  // The operations made from the menu have no cutting modes in this setup
  // without tools: their computation fails, and the sums leave them out.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Strings(rows[0].begin(), rows[0].begin() + 3), (Strings{"1", "Черновая", "1"}));
  EXPECT_EQ(rows[0][10], "ошибка");
  EXPECT_EQ(Strings(rows[1].begin(), rows[1].begin() + 3), (Strings{"2", "Чистовая", "2"}));
  EXPECT_EQ(Strings(rows[2].begin() + 6, rows[2].begin() + 11),
            (Strings{"0.00", "0.00", "0.00", "0.00", "0.00"}));
}

TEST_F(StatisticsTest, ButtonsWithoutTheirServicesSayTheyAreMissing) {
  MakePlan({new StatTurn()});
  StatisticsServices installed = GetStatisticsServices();
  GetStatisticsServices() = StatisticsServices();
  // The cost estimate keeps the dialog open; the setup sheet closes it first.
  tables.QueueModal(ModalScript::Dialog("1400").Press("703").Press("702"));
  tables.QueueAnswer(IDOK, "Экспресс-расчет затрат");
  tables.QueueAnswer(IDOK, "Карта наладки");
  GetPlan()->ShowStatistics();
  GetStatisticsServices() = installed;
  tables.ExpectAllConsumed();
}

}  // namespace
