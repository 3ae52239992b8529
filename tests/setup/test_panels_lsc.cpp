// The coordinate-system panel: choosing a host coordinate system by name or by
// picking it, OK loading g_LSC and the setup, Cancel leaving both alone, and
// the postprocessor chosen in the panel not reaching the NC output's tables
// before the setup takes it over.
#include <cmath>

#include "SetupTestSupport.h"
#include "platform/host/PropertyManager.h"
#include "postproc/Alphabet.h"
#include "postproc/PostProcessor.h"
#include "setup/LscHost.h"
#include "setup/LscPanel.h"
#include "setup/SetupPanels.h"
#include "shell/DocumentStore.h"

namespace setuptest {
namespace {

using zavek::ui::ModalScript;
using zavek::ui::UiError;

class LscPanelTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
    const std::string pp = zavek::os::JoinPath(addin, "POSTPROCESSORS");
    ASSERT_TRUE(zavek::os::CopyFile(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3",
                                    zavek::os::JoinPath(pp, "ISO_Fanuc.py3")));
    ASSERT_TRUE(zavek::os::CopyFile(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/LinuxCNC.py3",
                                    zavek::os::JoinPath(pp, "LinuxCNC.py3")));
    const double o1[3] = {10, 20, 30}, x1[3] = {0, 1, 0}, z1[3] = {0, 0, 1};
    const double o2[3] = {0, 0, 100}, x2[3] = {1, 0, 0}, z2[3] = {0, 0, 1};
    csA = doc->TopPart()->AddCoordinateSystem(u"ЛСК-1", o1, x1, z1);
    csB = doc->TopPart()->AddCoordinateSystem(u"Стол", o2, x2, z2);
    ResetPostProcessorGlobals();
    g_Alphabet.Clear();
  }
  void TearDown() override {
    csA = csB = nullptr;
    ReleaseLscHostObject();
    ResetPostProcessorGlobals();
    g_Alphabet.Clear();
    g_HostMajorVersion = savedVersion;
    g_IsBusy = 0;
    SetupTest::TearDown();
  }
  ModalScript Panel() { return ModalScript::Panel("Система координат ЗАВЕК"); }

  int savedVersion = 0;
  ComPtr<ICoordinateSystem> csA, csB;
};

TEST_F(LscPanelTest, OkByNameLoadsTheSetupAndGlscAndTheRecordReadsBack) {
  CSPID* setup = GetSPID();
  driver.QueueModal(Panel().Set("Система координат", "ЛСК-1").Set("Система ЗАВЕК", "ISO_Fanuc").Ok());
  EXPECT_EQ(RunLscPanel(*setup), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(RunningPanelProcesses(), 0);
  ASSERT_TRUE(setup->pLSC);
  EXPECT_TRUE(IsSameComObject(setup->pLSC.Get(), csA.Get()));
  EXPECT_EQ(setup->sNamePostProcessor, u"ISO_Fanuc");
  // g_LSC: origin (10, 20, 30), X along world Y.
  ASSERT_TRUE(g_LSC.IsValid());
  EXPECT_EQ(g_LSC.hostObject, static_cast<void*>(csA.Get()));
  EXPECT_TRUE(IsSameComObject(LscHostObject().Get(), csA.Get()));
  double x = 10, y = 25, z = 33;
  ASSERT_TRUE(g_LSC.WorldToLSC(x, y, z));
  EXPECT_NEAR(x, 5, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  EXPECT_NEAR(z, 3, 1e-9);
  // The panel only read the postprocessor: the output takes it from the setup later.
  EXPECT_TRUE(g_Alphabet.current.empty());
  EXPECT_TRUE(g_SelectTables.empty());

  // What the plan stores after OK, read back by a fresh setup of the document.
  setup->Save_LSC_Zavek();
  ASSERT_TRUE(doc->Save());
  ReleaseSPID();
  g_LSC.Clear();
  CSPID* again = GetSPID();
  ASSERT_TRUE(again->Load_LSC_Zavek());
  ASSERT_TRUE(again->pLSC);
  EXPECT_EQ(again->pLSC->Name(), u"ЛСК-1");
  EXPECT_EQ(again->sNamePostProcessor, u"ISO_Fanuc");
}

TEST_F(LscPanelTest, CancelLeavesTheSetupGlscAndTheOutputAsTheyWere) {
  CSPID* setup = GetSPID();
  setup->pLSC = csB;
  setup->sNamePostProcessor = Bstr(u"LinuxCNC");
  ASSERT_TRUE(SetLscFromHost(g_LSC, csB.Get()));
  driver.QueueModal(Panel().Set("Система координат", "ЛСК-1").Set("Система ЗАВЕК", "ISO_Fanuc").Cancel());
  EXPECT_EQ(RunLscPanel(*setup), 2);
  EXPECT_TRUE(IsSameComObject(setup->pLSC.Get(), csB.Get()));
  EXPECT_EQ(setup->sNamePostProcessor, u"LinuxCNC");
  EXPECT_EQ(g_LSC.hostObject, static_cast<void*>(csB.Get()));
  EXPECT_DOUBLE_EQ(g_LSC.oz, 100);
  EXPECT_TRUE(g_Alphabet.current.empty());
  EXPECT_TRUE(g_SelectTables.empty());
  EXPECT_EQ(g_IsBusy, 0);
}

TEST_F(LscPanelTest, OkNeedsACoordinateSystemAndUnknownNamesAreRefused) {
  CSPID* setup = GetSPID();
  // Without a coordinate system OK cannot be pressed; a name in another
  // letter case matches nothing and the edit shows the current (none).
  driver.QueueModal(Panel().Set("Система координат", "лск-1").Ok());
  EXPECT_THROW(RunLscPanel(*setup), UiError);
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(RunningPanelProcesses(), 0);
  EXPECT_FALSE(setup->pLSC);
  EXPECT_FALSE(g_LSC.IsValid());
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Не обнаружена ЛСК с именем \"лск-1\"");

  // With one chosen, an unknown name keeps it.
  driver.QueueModal(Panel().Set("Система координат", "Стол").Set("Система координат", "нет такой").Ok());
  EXPECT_EQ(RunLscPanel(*setup), 1);
  EXPECT_TRUE(IsSameComObject(setup->pLSC.Get(), csB.Get()));
}

TEST_F(LscPanelTest, PickingChoosesReplacesAndDrops) {
  CSPID* setup = GetSPID();
  CPanel_LSC panel(setup);
  int enabled = -1;
  panel.OnQueryEnabled(kPanelButtonOk, 0, &enabled);
  EXPECT_EQ(enabled, 0);
  // Only coordinate systems may be picked while the panel is open.
  ComPtr<IModelEntity> face = FaceEntity(doc.Get(), doc->TopPart()->FaceIds(0).front());
  ASSERT_TRUE(face);
  EXPECT_FALSE(panel.FilterSelection(face.Get()));
  EXPECT_TRUE(panel.FilterSelection(csA.Get()));

  panel.OnObjectPicked(csA.Get());
  EXPECT_EQ(panel.CurrentLscName(), u"ЛСК-1");
  panel.OnObjectPicked(csB.Get());
  EXPECT_EQ(panel.CurrentLscName(), u"Стол");
  panel.OnQueryEnabled(kPanelButtonOk, 0, &enabled);
  EXPECT_EQ(enabled, 1);
  panel.OnObjectPicked(csB.Get());  // picked again: dropped
  EXPECT_FALSE(panel.pLSC);
  panel.OnQueryEnabled(kPanelButtonOk, 0, &enabled);
  EXPECT_EQ(enabled, 0);
  panel.OnObjectPicked(face.Get());  // not a coordinate system: nothing
  EXPECT_FALSE(panel.pLSC);
  // The setup saw none of it.
  EXPECT_FALSE(setup->pLSC);
}

}  // namespace
}  // namespace setuptest
