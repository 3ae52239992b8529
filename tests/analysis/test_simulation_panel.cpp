// The simulation panel run through the queue UI driver: a run played to its
// end on batch timers with its messages listed, cancel in the middle of a run,
// and the buttons that need an engine first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "analysis/SimulationEngine.h"
#include "analysis/SimulationPanel.h"
#include "core/MathFacade.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/WordFrames.h"
#include "platform/host/HostApplication.h"
#include "platform/host/Timer.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/Settings.h"
#include "tests/analysis/SimulationTestSupport.h"

namespace {

using namespace zavek::host;
using zavek::ui::ModalScript;

constexpr char kButtons[] = "Управление процессом визуализации";

std::vector<std::string> Rows(IPropertyList* list) {
  std::vector<std::string> rows;
  for (int i = 0; list && i < list->RowCount(); ++i) rows.push_back(zavek::os::Utf16ToUtf8(list->RowText(i)));
  return rows;
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  int n = 0;
  for (const std::string& t : texts) n += t.find(text) != std::string::npos;
  return n;
}

class SimulationPanelTest : public simtest::SimulationHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenSimulationHost("simpanel"));
    setup->pStockSolid = nullptr;
    // A rapid plunge into a box stock 100 x 50 x 30, then a cut along X.
    Add(new CCadre_T(0, 5));
    Add(new CCadre_LineG01(20, 25, 60, 20, 25, 25, -1, true, true, false));
    Add(new CCadre_LineG01(20, 25, 25, 70, 25, 25, 600, false, true, false));
    Add(new CCadre_LineG01(70, 25, 25, 70, 25, 60, -1, true, true, false));
    Add(new CCadre_M30(), -1);
    program.KoffVelosity = 1000;
  }
  void TearDown() override { CloseSimulationHost(); }
};

TEST_F(SimulationPanelTest, StartPlaysTheRunToItsEndAndOkKeepsTheSpeedFactor) {
  driver.QueueModal(ModalScript::Panel("").Set("Коэфф. скорости", "250").Set(kButtons, "10051").Ok());
  CPanelVISUAL panel(&program);
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  // The program text is listed; the run ended by itself on the batch timers.
  EXPECT_GT(panel.pProgramList->RowCount(), 3);
  EXPECT_EQ(Count(zavek::ui::TranscriptMessages(), "Обработка завершена"), 1);
  EXPECT_EQ(HostTimers()->ActiveCount(), 0);
  EXPECT_EQ(panel.Engine(), nullptr);
  EXPECT_FALSE(g_Simulation.active);
  // The idle controls are editable again after the run.
  EXPECT_TRUE(panel.pSpeedEdit->Enabled());
  EXPECT_TRUE(panel.pTransparencyEdit->Enabled());
  EXPECT_EQ(Rows(panel.pMessagesList.Get()).size(), panel.messages.rows.size());
  EXPECT_DOUBLE_EQ(program.KoffVelosity, 250);
  EXPECT_EQ(GetPlanServices().runVisualPanel, &RunVisualPanel);
}

TEST_F(SimulationPanelTest, CancelDuringARunStopsAndReleasesTheEngine) {
  HostTimers()->SetBatchMode(false);  // the run stays on after the start
  bool runningAtCancel = false;
  struct Probe : CPanelVISUAL {
    using CPanelVISUAL::CPanelVISUAL;
    bool* seen = nullptr;
    int OnButtonClick(int id) override {
      if (id == kPanelButtonCancel) *seen = Engine() && Engine()->IsRunning() && HostTimers()->ActiveCount() == 1;
      return CPanelVISUAL::OnButtonClick(id);
    }
  };
  driver.QueueModal(ModalScript::Panel("").Set("Коэфф. скорости", "250").Set(kButtons, "10051").Cancel());
  Probe panel(&program);
  panel.seen = &runningAtCancel;
  EXPECT_EQ(panel.RunPanel(), 2);
  driver.ExpectAllConsumed();
  EXPECT_TRUE(runningAtCancel);
  EXPECT_EQ(panel.Engine(), nullptr);
  EXPECT_EQ(HostTimers()->ActiveCount(), 0);
  EXPECT_EQ(g_Simulation.runningEngine, nullptr);
  EXPECT_FALSE(g_Simulation.active);
  EXPECT_EQ(Count(zavek::ui::TranscriptMessages(), "Обработка завершена"), 0);
  // Cancel leaves the caller's record as it was.
  EXPECT_DOUBLE_EQ(program.KoffVelosity, 1000);
}

TEST_F(SimulationPanelTest, PauseAndStopWithoutAnEngineAskForAProgramRowFirst) {
  driver.QueueModal(ModalScript::Panel("").Set(kButtons, "10052").Set(kButtons, "10053").Ok());
  CPanelVISUAL panel(&program);
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(Count(zavek::ui::TranscriptMessages(), "Выберите сначала кадр программы"), 2);
}

TEST_F(SimulationPanelTest, ARowSelectedPositionsTheToolAndTheStartResetsTheRow) {
  struct Probe : CPanelVISUAL {
    using CPanelVISUAL::CPanelVISUAL;
    int startFrame = -1, rowBeforeStart = -1;
    int OnControlButton(IPropertyControl* control, int id) override {
      if (id == kVisualButtonStart) {
        rowBeforeStart = SelectedRow();
        if (Engine()) startFrame = Engine()->startFrameIndex;
      }
      return CPanelVISUAL::OnControlButton(control, id);
    }
  };
  driver.QueueModal(ModalScript::Panel("").Set("Управляющая программа", "#2").Set(kButtons, "10051").Ok());
  Probe panel(&program);
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(panel.rowBeforeStart, 2);
  EXPECT_GT(panel.startFrame, 0);     // the engine stood at the selected row's frame
  EXPECT_EQ(panel.SelectedRow(), 0);  // the start resets the row
}

TEST_F(SimulationPanelTest, TheStockIsExportedAndComparedBetweenRuns) {
  // The run's stock 100 x 50 x 30 over a part 25 high: the cut at Z 25 just
  // reaches the part.
  g_Settings.SimulationCell = 0.5;
  CSPID* setup = GetSPID();
  MbSolid* stock = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 30), MbSNameMaker(1));
  MbSolid* part = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 25), MbSNameMaker(1));
  setup->pStockSolid = stock;
  setup->pPartSolid = part;
  const std::string target = dir + "/simpanel-stock.step";
  std::remove(target.c_str());
  struct Probe : CPanelVISUAL {
    using CPanelVISUAL::CPanelVISUAL;
    bool compared = false, exportDisabledWhileRunning = false;
    int OnControlButton(IPropertyControl* control, int id) override {
      const int r = CPanelVISUAL::OnControlButton(control, id);
      if (id == kVisualButtonCompare && Engine()) compared = Engine()->ExcessModel() != nullptr;
      return r;
    }
  };
  // The run plays to its end on the batch timers; the two buttons work
  // again once it has ended.
  driver.QueueModal(ModalScript::Panel("")
                        .Set(kButtons, "10160")  // no engine yet: a row first
                        .Set(kButtons, "10051")
                        .Set(kButtons, "10160")
                        .Set(kButtons, "10161")
                        .Ok());
  driver.QueueFile(target);
  Probe panel(&program);
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(Count(zavek::ui::TranscriptMessages(), "Выберите сначала кадр программы"), 1);
  EXPECT_TRUE(panel.compared);
  struct stat st {};
  EXPECT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  std::remove(target.c_str());
  setup->pStockSolid = nullptr;
  setup->pPartSolid = nullptr;
  delete stock;
  delete part;
}

}  // namespace
