// The add-in as one piece: what the connection installs into the setup, the
// postprocessor layer, the machining region and the lower layers' settings,
// and the unload that releases it all in order.
#include <BRepPrimAPI_MakeBox.hxx>

#include <algorithm>

#include "PlanTestSupport.h"
#include "core/SolidGateway.h"
#include "ncout/Cadre.h"
#include "operation/RegionSetup.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "setup/ParamTool.h"
#include "setup/SetupPlanLink.h"
#include "shell/AddinServices.h"
#include "shell/Settings.h"

namespace shelltest {
namespace {

int g_spidPanels = 0;
int g_lscPanels = 0;
ComPtr<ICoordinateSystem> g_pickedLsc;

int SpidPanel(CSPID&) {
  ++g_spidPanels;
  return 2;
}
int LscPanel(CSPID& setup) {
  ++g_lscPanels;
  setup.pLSC = g_pickedLsc;
  return 1;
}

class WiringTest : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    g_spidPanels = g_lscPanels = 0;
    doc = OpenPart("part.m3d");
    doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(-10, -20, -30), gp_Pnt(50, 40, 0)).Shape(), "part");
    const double origin[3] = {0, 0, 0}, axisX[3] = {1, 0, 0}, axisZ[3] = {0, 0, 1};
    g_pickedLsc = doc->TopPart()->AddCoordinateSystem(u"NC", origin, axisX, axisZ);
    ASSERT_TRUE(doc->Save());
    // What the host calls once the library is loaded.
    EXPECT_EQ(LibInterfaceNotifyEntry(), 0);
    g_SolidGateway.hostMajorVersion = 18;  // model files are read directly (no converter in the tests)
    SetSetupPanelRunners(&SpidPanel, &LscPanel);
  }
  void TearDown() override {
    SetSetupPanelRunners(nullptr, nullptr);
    g_pickedLsc = nullptr;
    doc = nullptr;
    PlanTest::TearDown();
    g_Settings = SETTINGS();
    NcFrameSettings() = NC_FRAME_SETTINGS();
    g_SolidGateway.approxAccuracy = 0.1;
    g_SolidGateway.hostMajorVersion = 23;
  }
  bool Shown(const std::string& text) {
    std::vector<std::string> messages = zavek::ui::TranscriptMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
  }
  ComPtr<IDocument> doc;
};

TEST_F(WiringTest, PlanActionsReachTheSetupThroughItsLinkAndPanels) {
  EXPECT_EQ(&GetPlanSetupLink(), static_cast<CPlanSetupLink*>(&SetupPlanLink()));
  // No coordinate system yet: the setup action stops at the plan's guard.
  ExecutePlanAction(-1, 0, -1);
  EXPECT_TRUE(Shown("Задайте систему координат ЗАВЕК"));
  EXPECT_EQ(g_spidPanels, 0);

  // The coordinate-system panel picks one; the setup keeps it, stores it and
  // shows it in the plan tree.
  ExecutePlanAction(-1, 30, -1);
  EXPECT_EQ(g_lscPanels, 1);
  CSPID* setup = CurrentSPID();
  ASSERT_TRUE(setup);
  EXPECT_TRUE(IsLscSet());
  EXPECT_NE(setup->hLscNode, nullptr);
  ASSERT_TRUE(CurrentPlanTree());
  EXPECT_EQ(CurrentPlanTree()->treeCtrl->GetItemText(setup->hLscNode), u"Система координат");

  // Now the setup panel runs, on a setup whose part solid came from the part
  // (through the host's kernel model file); the tests have no stock catalogue.
  zavek::ui::ClearTranscript();
  ExecutePlanAction(-1, 0, -1);
  EXPECT_FALSE(Shown("Задайте систему координат ЗАВЕК"));
  EXPECT_EQ(g_spidPanels, 1);
  setup = CurrentSPID();
  ASSERT_TRUE(setup);
  ASSERT_TRUE(setup->pPartSolid);
  // The machining region reads the same solids.
  EXPECT_TRUE(RegionSetupConnected());
  EXPECT_EQ(RegionPartSolid(), setup->pPartSolid);
  EXPECT_EQ(RegionStockSolid(), setup->pStockSolid);
  EXPECT_EQ(RegionPartModel(), setup->pPartModel);
  // Without a stock solid the plan's stock box stays as it was.
  double box[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(GetPlanSetupLink().GetStockBox(*setup, box));
  EXPECT_EQ(box[3], 4);

  // The plan record keeps the coordinate system: a new read of the document finds it.
  SynchronizeWithModel();
  EXPECT_TRUE(IsLscSet());
}

TEST_F(WiringTest, SetupHooksFollowThePlanAndTheSetup) {
  CSPID* setup = GetSPID();
  CPostProcessor post;
  setup->SetPostProcessor(&post);
  EXPECT_EQ(GetSetupPostProcessor(), &post);
  setup->SetPostProcessor(nullptr);
  EXPECT_EQ(GetSetupPostProcessor(), nullptr);
  ReleaseSPID();
  EXPECT_EQ(GetSetupPostProcessor(), nullptr);

  // The tool-record layout is the plan's.
  GetPlan()->VersionTool = 17;
  EXPECT_EQ(VersionTool(), 17);
  VersionTool() = 18;
  EXPECT_EQ(CurrentPlan()->VersionTool, 18);
}

TEST_F(WiringTest, SettingsReachTheFramesAndTheKernelGateway) {
  // At connection: the host's version, and the settings as they were read.
  EXPECT_EQ(NcFrameSettings().ArcFormat, g_Settings.ArcFormat);
  g_Settings.ArcFormat = 1;
  g_Settings.SpindleTime = 0.5;
  g_Settings.ToolChangeTime = 4;
  g_Settings.ColorFeedPath = 0x010203;
  g_Settings.RapidSpeed = 7;
  g_Settings.ApproxAccuracy = 0.02;
  g_Settings.ColorRapidPath = 0x040506;
  g_Settings.ColorPathMarked = 0x070809;
  g_Settings.isNoRapidArrows = 1;
  Host().SetVersion(21, 0, 0, 0);
  CheckHostVersion(false);
  ApplySettingsToLayers();
  const NC_FRAME_SETTINGS& nc = NcFrameSettings();
  EXPECT_EQ(nc.ArcFormat, 1);
  EXPECT_EQ(nc.SpindleTime, 0.5);
  EXPECT_EQ(nc.ToolChangeTime, 4);
  EXPECT_EQ(nc.ColorFeedPath, 0x010203);
  EXPECT_EQ(nc.RapidSpeed, 7);
  EXPECT_EQ(nc.ApproxAccuracy, 0.02);
  EXPECT_EQ(nc.ColorRapidPath, 0x040506);
  EXPECT_EQ(nc.ColorPathMarked, 0x070809);
  EXPECT_EQ(nc.isNoRapidArrows, 1);
  EXPECT_EQ(g_SolidGateway.approxAccuracy, 0.02);
  EXPECT_EQ(g_SolidGateway.hostMajorVersion, 21);
}

TEST_F(WiringTest, UnloadReleasesPlanSetupSinksAndHost) {
  ExecutePlanAction(-1, 30, -1);
  ASSERT_TRUE(CurrentPlan() && CurrentSPID() && CurrentPlanTree());
  const std::string folder = CurrentSPID()->sSessionFolder.Utf8();
  ASSERT_TRUE(zavek::os::FolderExists(folder));
  ASSERT_FALSE(g_EventSinks.empty());
  ASSERT_GT(Host().SinkCount(), 0u);

  UnloadLibrary();
  EXPECT_EQ(CurrentPlan(), nullptr);
  EXPECT_EQ(CurrentSPID(), nullptr);
  EXPECT_EQ(CurrentPlanTree(), nullptr);
  EXPECT_FALSE(zavek::os::FolderExists(folder));
  EXPECT_TRUE(g_EventSinks.empty());
  EXPECT_EQ(Host().SinkCount(), 0u);
  EXPECT_FALSE(g_Api5Object);
  EXPECT_FALSE(g_Api7Application);
  EXPECT_EQ(g_HostMainWindow.GetSafeHwnd(), nullptr);
}

TEST(AddinUnload, WithoutAConnectionMakesNoHostCall) {
  LibraryDetach();
  Host().Reset();
  zavek::ui::ClearTranscript();
  const int documents = Host().Documents()->Count();
  UnloadLibrary();
  EXPECT_TRUE(Host().Log().empty());
  EXPECT_TRUE(zavek::ui::TranscriptMessages().empty());
  EXPECT_EQ(Host().SinkCount(), 0u);
  EXPECT_EQ(Host().ModalBalance(), 0);
  EXPECT_EQ(Host().Documents()->Count(), documents);
  EXPECT_FALSE(g_Api5Object);
  EXPECT_EQ(CurrentPlan(), nullptr);
  EXPECT_EQ(CurrentSPID(), nullptr);
}

}  // namespace
}  // namespace shelltest
