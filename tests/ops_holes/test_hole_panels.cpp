// The hole-making and thread-making panels through the queue UI driver: the
// recognised groups of the example part with holes, ticking a group takes
// its faces, the pre-drill list offers a later pocket's points, and the
// thread panel takes a group as support faces and computes the feed.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/DialogParam.h"
#include "operation/Region3D.h"
#include "ops_holes/Drill.h"
#include "ops_holes/DrillPanel.h"
#include "ops_holes/Thread.h"
#include "ops_holes/ThreadPanel.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "tests/operation/OperationTestSupport.h"
#include "tests/ops_holes/HoleTestSupport.h"

using namespace zavek::host;
using zavek::ui::ModalScript;

namespace {

class HolePanelTest : public holetest::HolePartTest {
 protected:
  void SetUp() override {
    HolePartTest::SetUp();
    AddTool(u"Сверло 8", 4.0);
    TopoDS_Shape shape;
    ASSERT_TRUE(holetest::ReadHolesPart(shape));
    doc->TopPart()->AddBody(shape, "holes");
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

namespace {

// Plays the user on the cycle parameter dialog: OK at once, and reads what
// the dialog showed for the depth row first.
class OkDriver : public zavek::ui::UiDriver {
 public:
  int MessageBox(const zavek::ui::MessageBoxRequest&) override { return IDOK; }
  std::optional<std::u16string> FileDialog(const zavek::ui::FileDialogRequest&) override { return std::nullopt; }
  UINT TrackMenu(const zavek::ui::MenuRequest&) override { return 0; }
  void RunModal(zavek::ui::ModalTarget& target) override {
    auto* dialog = dynamic_cast<CDialogParam*>(&target);
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < dialog->nRows; ++i)
      if (dialog->rows[i].sName == u"_ZDEP") depthShown = dialog->List()->GetItemText(i, 3);
    dialog->Press("1");
    closed = dialog->IsFinished();
    if (!closed) dialog->Press("2");
  }
  std::u16string depthShown;
  bool closed = false;
};

}  // namespace

// The operation panels' "Параметры цикла" button in the machine-cycle scheme:
// the shipped drilling and tapping cycles, whose depth row is "_FH", close
// with OK (the rows evaluate in the scope of the first hole), and the
// postprocessor's definition keeps its formula.
TEST_F(HolePanelTest, MachineCycleParametersCloseWithOk) {
  CPostProcessor pp;
  ASSERT_TRUE(holetest::ReadFanucAsSetupPost(pp));
  CMill_DRILL drill;
  CMill_THREAD thread;
  struct Case {
    const char* name;
    CMill* operation;
    const char16_t* kind;
    int cycle;
  } cases[] = {{"G81", &drill, u"Drilling", 0},
               {"G82", &drill, u"Drilling", 1},
               {"G83", &drill, u"Drilling", 2},
               {"G84", &thread, u"Threading_Tap_Die", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.operation->SetPostProcessorData(&pp);
    c.operation->nToolPosition = 0;
    c.operation->isQuiet = true;
    c.operation->indShema = 1;
    c.operation->indCycle = c.cycle;
    OkDriver ok;
    bool edited = false;
    {
      zavek::ui::ScopedUiDriver use(ok);
      if (c.operation == &drill) {
        CMillPanel_DRILL panel(&drill);
        edited = panel.EditCycleParams();
        ASSERT_EQ(panel.PostProcessor.FindCycle(c.kind, c.cycle)->FindParam(u"_ZDEP")->sText, u"_FH");
      } else {
        CMillPanel_THREAD panel(&thread);
        edited = panel.EditCycleParams();
      }
    }
    EXPECT_TRUE(ok.closed);
    EXPECT_TRUE(edited);
    EXPECT_NE(ok.depthShown, u"Error");
  }
}
