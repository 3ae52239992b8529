// The plane facing panel: its own controls (approach, schemes, name box,
// correction) map to the operation through the queue UI driver; OK copies
// them back, Cancel and refused input leave the operation as it was.
#include "ZLevelTestSupport.h"
#include "operation/MillPanel.h"
#include "ops_milling/PlanePanel.h"
#include "platform/ui/UiDriver.h"

namespace zltest {
namespace {

using zavek::ui::ModalScript;

class PlanePanelTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    delete op;
    plane = new CMill_PLANE();
    op = plane;
    op->nToolPosition = 0;
    op->GetAutoRadius();
    op->isQuiet = true;
    plan->turns = {op};
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
  }
  void TearDown() override {
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    ZLevelTest::TearDown();
  }
  ModalScript Script() { return ModalScript::Panel("Плоскость"); }
  CMill_PLANE* plane = nullptr;
  int savedVersion = 0;
};

TEST_F(PlanePanelTest, OwnControlsMapToTheOperation) {
  driver.QueueModal(Script().Set("Подвод по Z", "-5").Set("Список циклов", u"Построчная").Ok());
  EXPECT_EQ(EditPlaneOperation(plane), 1);
  EXPECT_DOUBLE_EQ(plane->Vrezanie, -5);  // an approach from below the start is allowed
  EXPECT_EQ(plane->indCycleElementar, 2);
  EXPECT_EQ(plane->nTypeMill, 3);
  EXPECT_EQ(g_IsBusy, 0);
  driver.ExpectAllConsumed();

  // Cancel and a value out of the approach limits leave the operation.
  driver.QueueModal(Script().Set("Подвод по Z", "7").Set("Список циклов", u"Зигзаг  ").Cancel());
  EXPECT_EQ(EditPlaneOperation(plane), 2);
  driver.QueueModal(Script().Set("Подвод по Z", "100,5").Ok());
  EXPECT_THROW(EditPlaneOperation(plane), zavek::ui::UiError);
  EXPECT_DOUBLE_EQ(plane->Vrezanie, -5);
  EXPECT_EQ(plane->indCycleElementar, 2);
  EXPECT_EQ(g_IsBusy, 0);
}

// The cycle-parameters button opens the rows of the three offered schemes;
// a stored HSM scheme opens nothing.
TEST_F(PlanePanelTest, CycleParametersOfTheOfferedSchemesOnly) {
  plane->indShema = 0;
  plane->indCycleElementar = 3;
  driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
  EXPECT_EQ(EditPlaneOperation(plane), 1);
  driver.ExpectAllConsumed();

  plane->indCycleElementar = 1;
  driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
  driver.QueueModal(ModalScript::Dialog("").Set("201", "3").Ok());
  EXPECT_EQ(EditPlaneOperation(plane), 1);
  driver.ExpectAllConsumed();
  plane->G401EL.CalculateParams(false);
  EXPECT_DOUBLE_EQ(plane->G401EL.rows[1].dValue, 3);
}

TEST_F(PlanePanelTest, PanelStatesFollowTheOperation) {
  struct Case {
    int scheme, elementar;
    bool plungeEnabled;
    int selected;
  } cases[] = {{0, 1, true, 1}, {0, 3, true, -1}, {1, 1, false, -2}};
  for (const Case& c : cases) {
    plane->indShema = c.scheme;
    plane->indCycleElementar = c.elementar;
    CMillPanel_PLANE panel(plane);
    driver.QueueModal(Script().Ok());
    ASSERT_EQ(panel.RunPanel(), 1) << c.elementar;
    EXPECT_EQ(panel.pButtonPlunge->Enabled(), c.plungeEnabled) << c.scheme;
    if (c.scheme == 0) {
      ASSERT_EQ(panel.pComboCycles->ItemCount(), 3);
      EXPECT_EQ(panel.pComboCycles->ItemText(0), u"Зигзаг  ");
      EXPECT_EQ(panel.pComboCycles->ItemText(2), u"Построчная");
      EXPECT_EQ(panel.pComboCycles->CurrentIndex(), c.selected) << c.elementar;
    }
    EXPECT_FALSE(panel.pCheckCorrectRadius->Visible());
    EXPECT_TRUE(panel.pEditRcorrect->Enabled());
    EXPECT_EQ(panel.pEditRcorrect->Caption(), u"Радиус коррекции (параметр Rcorr - износ)");
    ASSERT_EQ(panel.pComboName->ItemCount(), 2);
    EXPECT_EQ(panel.pComboName->ItemText(1), u"Фрезерование плоскости");
    EXPECT_EQ(panel.pEditVrezanie->Caption(), u"Подвод по Z");
  }
}

}  // namespace
}  // namespace zltest
