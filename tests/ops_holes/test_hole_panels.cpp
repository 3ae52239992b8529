// The hole-making and thread-making panels through the queue UI driver: the
// recognised groups of the example part with holes, ticking a group takes
// its faces, the pre-drill list offers a later pocket's points, and the
// thread panel takes a group as support faces and computes the feed.
#include <gtest/gtest.h>

#include <STEPControl_Reader.hxx>

#include <new>
#include <string>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "operation/Region3D.h"
#include "ops_holes/Drill.h"
#include "ops_holes/DrillPanel.h"
#include "ops_holes/Thread.h"
#include "ops_holes/ThreadPanel.h"
#include "platform/host/LeakCheck.h"
#include "tests/operation/OperationTestSupport.h"

using namespace zavek::host;
using zavek::ui::ModalScript;

namespace {

class HolePanelTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 20, ax, ay, az);
    AddTool(u"Сверло 8", 4.0);
    [[maybe_unused]] zavek::host::ScopedLeakCheckOff leaks;
    STEPControl_Reader reader;
    const std::string path = std::string(ZAVEK_STAGE_DIR) + "/examples/parts/holes.step";
    ASSERT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
    reader.TransferRoots();
    doc->TopPart()->AddBody(reader.OneShape(), "holes");
  }
  void TearDown() override {
    plan->turns.clear();
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
    OperationTest::TearDown();
  }
};

}  // namespace

// The groups of the part: the row of four d10, the ring of six d8, and the
// single holes; ticking the d8 row takes its six faces, unticking it again
// in a later edit removes them.
TEST_F(HolePanelTest, DrillPanelTakesGroupsAndPreDrillPoints) {
  CMill_DRILL drill;
  drill.nToolPosition = 0;
  drill.isQuiet = true;
  // A later pocket with two plunge points.
  optest::TestMill pocket;
  pocket.sNameMill = Bstr(u"Карман");
  for (double x : {30.0, 60.0}) new (pocket.NewWorkRecord(sizeof(RegionPointRecord))) RegionPointRecord{x, 40, -8, 0};
  plan->turns = {&drill, &pocket};
  drill.nIndexInPlan = 0;
  pocket.nIndexInPlan = 1;
  driver.QueueModal(ModalScript::Panel("Отверстия")
                        .Set("Распознанные отверстия на детали", "+ d8 - 6 шт.")
                        .Set("Точки засверливания", "+ Карман  2 т.")
                        .Ok());
  EXPECT_EQ(EditDrillOperation(&drill), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(drill.pRegion->listFaces.Count(), 6);
  EXPECT_EQ(drill.sameSizeFlags.Count(), 6);
  for (CNode* n = drill.pRegion->listFaces.Head(); n; n = n->next) {
    RoundFaceData face;
    ASSERT_TRUE(ReadRoundFaceOf(n->ComObject(), face));
    EXPECT_NEAR(face.radius, 4, 1e-6);
  }
  ASSERT_EQ(drill.linkedOperations.Count(), 1);
  EXPECT_EQ(drill.linkedOperations.Head()->As<CMill>(), &pocket);

  driver.QueueModal(ModalScript::Panel(drill.sNameMill.Utf8().c_str())
                        .Set("Распознанные отверстия на детали", "- d8 - 6 шт.")
                        .Set("Точки засверливания", "- Карман  2 т.")
                        .Ok());
  EXPECT_EQ(EditDrillOperation(&drill), 1);
  EXPECT_EQ(drill.pRegion->listFaces.Count(), 0);
  EXPECT_EQ(drill.linkedOperations.Count(), 0);
}

// The thread panel lists the hole cylinders for an internal thread and
// takes the ticked group; the feed follows pitch, starts and speed; a hole
// face cannot be picked for an external thread.
TEST_F(HolePanelTest, ThreadPanelTakesAGroupAndComputesTheFeed) {
  CMill_THREAD thread;
  thread.nToolPosition = 0;
  thread.isQuiet = true;
  plan->turns = {&thread};
  driver.QueueModal(ModalScript::Panel("Нарезание резьбы")
                        .Set("Распознанные поверхности на детали", "+ Цилиндр d8.5 - 1 шт.")
                        .Set("Диаметр резьбы", "10")
                        .Set("Шаг", "2")
                        .Set("Число заходов", "2")
                        .Ok());
  EXPECT_EQ(EditThreadOperation(&thread), 1);
  driver.ExpectAllConsumed();
  ASSERT_EQ(thread.pRegion->listFaces.Count(), 1);
  EXPECT_EQ(thread.Diametr, 10);
  EXPECT_EQ(thread.Step, 2);
  EXPECT_EQ(thread.Nzahod, 2);
  EXPECT_EQ(thread.Spod, 2 * 2 * 100);
  EXPECT_EQ(thread.sNameMill.Utf8(), "Резьба M10-2");

  // External threads: no hole cylinder is listed, and the hole faces
  // picked before come back when the switch goes back.
  driver.QueueModal(
      ModalScript::Panel(thread.sNameMill.Utf8().c_str()).Set("Внешняя резьба", "1").Set("Внешняя резьба", "0").Ok());
  EXPECT_EQ(EditThreadOperation(&thread), 1);
  EXPECT_TRUE(thread.isVnutr);
  EXPECT_EQ(thread.pRegion->listFaces.Count(), 1);
  driver.QueueModal(ModalScript::Panel(thread.sNameMill.Utf8().c_str()).Set("Внешняя резьба", "1").Ok());
  EXPECT_EQ(EditThreadOperation(&thread), 1);
  EXPECT_FALSE(thread.isVnutr);
  EXPECT_EQ(thread.pRegion->listFaces.Count(), 0);
}
