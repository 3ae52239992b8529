// The 3D-surface panel: the approach within its limits, the G700EL rows in
// the cycle parameter dialog (elementary moves only), the name that follows
// the tool's diameter, the controls it hides, and the emptying of the picked
// faces; OK copies the working copy back, Cancel leaves the operation.
#include <BRepPrimAPI_MakeBox.hxx>

#include <memory>
#include <string>

#include "ZLevelTestSupport.h"
#include "ops_milling/Surface3DPanel.h"
#include "platform/ui/UiDriver.h"

namespace zltest {
namespace {

using zavek::ui::ModalScript;
using namespace zavek::host;

class Surface3DPanelTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    owned = std::make_unique<CMill_3DFACE>();
    surface = owned.get();
    surface->nToolPosition = 0;
    surface->GetAutoRadius();
    surface->isQuiet = true;
    plan->turns = {surface};
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
  }
  void TearDown() override {
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    ZLevelTest::TearDown();
  }
  // The panel's caption carries the operation's name, which the test changes.
  ModalScript Script() { return ModalScript::Panel(""); }
  std::unique_ptr<CMill_3DFACE> owned;
  CMill_3DFACE* surface = nullptr;
  int savedVersion = 0;
};

TEST_F(Surface3DPanelTest, ApproachWithinItsLimits) {
  driver.QueueModal(Script().Set("Подвод по Z", "-5").Ok());
  EXPECT_EQ(surface->Edit(), 1);
  driver.ExpectAllConsumed();
  EXPECT_DOUBLE_EQ(surface->Vrezanie, -5);
  EXPECT_EQ(surface->nTypeMill, 5);

  for (const char* refused : {"100,5", "-100,5"}) {
    SCOPED_TRACE(refused);
    driver.QueueModal(Script().Set("Подвод по Z", refused).Ok());
    EXPECT_THROW(surface->Edit(), zavek::ui::UiError);
    EXPECT_DOUBLE_EQ(surface->Vrezanie, -5);
  }
  driver.QueueModal(Script().Set("Подвод по Z", "100").Cancel());
  EXPECT_EQ(surface->Edit(), 2);
  EXPECT_DOUBLE_EQ(surface->Vrezanie, -5);
  EXPECT_EQ(g_IsBusy, 0);
}

// The strategy rows are the cycle's, edited in its dialog; with machine
// cycles the button opens nothing.
TEST_F(Surface3DPanelTest, CycleRowsInTheParameterDialog) {
  surface->indShema = 0;
  surface->indCycleElementar = 0;
  driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
  driver.QueueModal(ModalScript::Dialog("").Set("200", "3").Ok());
  EXPECT_EQ(surface->Edit(), 1);
  driver.ExpectAllConsumed();
  surface->G700EL.CalculateParams(false);
  EXPECT_DOUBLE_EQ(surface->G700EL.rows[kG700Step].dValue, 3);

  // A cancelled dialog, and a panel cancelled after a confirmed one, keep the rows.
  driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
  driver.QueueModal(ModalScript::Dialog("").Set("200", "4").Cancel());
  EXPECT_EQ(surface->Edit(), 1);
  driver.QueueModal(Script().Press(" Параметры цикла... ").Cancel());
  driver.QueueModal(ModalScript::Dialog("").Set("200", "5").Ok());
  EXPECT_EQ(surface->Edit(), 2);
  driver.ExpectAllConsumed();
  surface->G700EL.CalculateParams(false);
  EXPECT_DOUBLE_EQ(surface->G700EL.rows[kG700Step].dValue, 3);

  surface->indShema = 1;
  driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
  EXPECT_EQ(surface->Edit(), 1);
  driver.ExpectAllConsumed();
}

TEST_F(Surface3DPanelTest, ControlsAndTheNameThatFollowsTheTool) {
  AddTool(u"Фреза 6", 3.0);
  {
    CMillPanel_3DFACE panel(surface);
    driver.QueueModal(Script().Ok());
    ASSERT_EQ(panel.RunPanel(), 1);
    EXPECT_FALSE(panel.pCheckShowRegion->Visible());
    EXPECT_FALSE(panel.pCheckUseRegion->Visible());
    EXPECT_FALSE(panel.pComboShema);  // no scheme selector of the base panel
    ASSERT_TRUE(panel.pButtonCycleParams);
    EXPECT_EQ(panel.pButtonCycleParams->Caption(), u" Параметры цикла... ");
    EXPECT_EQ(panel.pEditApproach->Caption(), u"Подвод по Z");
    EXPECT_FALSE(panel.pCheckCorrectRadius->Visible());
    EXPECT_TRUE(panel.pEditRcorrect->Enabled());
    EXPECT_EQ(panel.pEditRcorrect->Caption(), u"Радиус коррекции (параметр Rcorr)");
    ASSERT_EQ(panel.pComboName->ItemCount(), 2);
    EXPECT_EQ(panel.pComboName->ItemText(0), u"3D-поверхность");
    EXPECT_EQ(panel.pComboName->ItemText(1), u"3D-обработка поверхности");
  }
  // The cycle's rows are not on the panel itself.
  driver.QueueModal(Script().Set(" шаг вдоль главного параметра поверхности, мм*", "2").Ok());
  EXPECT_THROW(surface->Edit(), zavek::ui::UiError);

  // With the automatic name, the properties tab names the operation by its
  // long name and the diameter of the tool chosen (the computation's own
  // automatic name is the short one, tested with the operation).
  surface->isAutoName = true;
  driver.QueueModal(Script()
                        .Set("Таблица инструментов", "1")
                        .Set("Свойства/статистика", "1")
                        .Expect("Имя обработки", "3D-обработка поверхности d6")
                        .Ok());
  EXPECT_EQ(surface->Edit(), 1);
  EXPECT_EQ(surface->sNameMill.Utf16(), u"3D-обработка поверхности d6");
  driver.QueueModal(Script()
                        .Set("Таблица инструментов", "0")
                        .Set("Свойства/статистика", "1")
                        .Expect("Имя обработки", "3D-обработка поверхности d10")
                        .Ok());
  EXPECT_EQ(surface->Edit(), 1);
  EXPECT_EQ(surface->sNameMill.Utf16(), u"3D-обработка поверхности d10");
  driver.ExpectAllConsumed();
}

TEST_F(Surface3DPanelTest, ClearButtonEmptiesThePickedFaces) {
  auto part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(40, 30, 10).Shape(), "Блок");
  const std::vector<int> faces = part->FaceIds(0);
  CMillPanel_3DFACE panel(surface);
  driver.QueueModal(Script()
                        .Set("@pick", std::to_string(faces[0]).c_str())
                        .Set("@pick", std::to_string(faces[1]).c_str())
                        .Press("Поверхности детали/10653")
                        .Ok());
  ASSERT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_TRUE(panel.pRegion->listFaces.IsEmpty());
  EXPECT_EQ(panel.pListFaces->RowCount(), 0);
  EXPECT_FALSE(panel.pFacesButtons->ButtonEnabled(kButtonClearList));
}

}  // namespace
}  // namespace zltest
