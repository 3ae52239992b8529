// The Z-level operation panel: its own controls (region method, depth limit,
// approach, elementary schemes) map to the operation's fields through the
// queue UI driver; OK copies them back, Cancel and refused input leave the
// operation as it was.
#include "ZLevelTestSupport.h"
#include "operation/MillPanel.h"
#include "ops_milling/ZLayersPanel.h"
#include "platform/ui/UiDriver.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>
#include <vector>

#include "operation/RegionSetup.h"
#include "platform/kernel/MbOcctPrivate.h"

namespace zltest {
namespace {

using zavek::ui::ModalScript;
using namespace zavek::host;

class ZLevelPanelTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
  }
  void TearDown() override {
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    ZLevelTest::TearDown();
  }
  ModalScript Script() { return ModalScript::Panel("Фрезерование на Z-уровнях"); }
  int savedVersion = 0;
};

TEST_F(ZLevelPanelTest, OwnControlsMapToTheOperation) {
  driver.QueueModal(Script()
                        .Set("Глубина обработки", u"На расстояние ")
                        .Set("Значение глубины", "12,5")
                        .Set("Подвод по Z", "3")
                        .Set("Список циклов", u"Построчная")
                        .Check("Вычитать деталь", true)   // disabled with the face method: refused below
                        .Ok());
  EXPECT_THROW(EditZLayersOperation(op), zavek::ui::UiError);
  EXPECT_EQ(op->indDepth, 0);   // the run failed: nothing came back

  driver.QueueModal(Script()
                        .Set("Глубина обработки", u"На расстояние ")
                        .Set("Значение глубины", "12,5")
                        .Set("Подвод по Z", "3")
                        .Set("Список циклов", u"Построчная")
                        .Set("Способ построения", u"по операциям дерева")
                        .Check("Вычитать деталь", true)
                        .Ok());
  EXPECT_EQ(EditZLayersOperation(op), 1);
  EXPECT_EQ(op->indDepth, 1);
  EXPECT_DOUBLE_EQ(op->Depth, 12.5);
  EXPECT_DOUBLE_EQ(op->Vrezanie, 3);
  EXPECT_EQ(op->indCycleElementar, 2);
  EXPECT_EQ(op->indShema, 0);
  EXPECT_EQ(op->pRegion->indSposob, 1);
  EXPECT_TRUE(op->pRegion->isDifferenceDetail);
  EXPECT_EQ(g_IsBusy, 0);
  driver.ExpectAllConsumed();
}

// The features recognised on the part: listed by name and count, a ticked
// feature's faces join the reference faces, an unticked element's leave.
TEST_F(ZLevelPanelTest, RecognisedFeaturesPickTheirFaces) {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -20), gp_Pnt(100, 80, 0)).Shape();
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeBox(gp_Pnt(10, 10, -8), gp_Pnt(40, 40, 1)).Shape()).Shape();
  for (double x : {60.0, 80.0})
    plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 40, -6), gp_Dir(0, 0, 1)), 3, 7).Shape())
                .Shape();
  ComPtr<IPart> part = doc->TopPart();
  part->AddBody(plate, "Плита");
  static MbSolid* s_solid = nullptr;
  s_solid = MbOcct::NewSolid(plate, MbSNameMaker());
  CMathFacade().RecordSolid(s_solid);   // released with the test's solids
  RegionSetupAccess access;
  access.partSolid = [] { return s_solid; };
  SetRegionSetupAccess(access);
  struct Probe : CMillPanel_Z_LAYERS {
    using CMillPanel_Z_LAYERS::CMillPanel_Z_LAYERS;
    int OnListItemCheck(IPropertyControl* c, int row, bool checked) override {
      const int r = CMillPanel_Z_LAYERS::OnListItemCheck(c, row, checked);
      held.push_back(pRegion->listFaces.Count());
      return r;
    }
    bool OnInitPanel() override {
      const bool r = CMillPanel_Z_LAYERS::OnInitPanel();
      for (int i = 0; i < pListGroups->RowCount(); ++i) groups.push_back(pListGroups->RowText(i));
      return r;
    }
    std::vector<int> held;
    std::vector<std::u16string> groups;
  };
  driver.QueueModal(Script()
                        .Set("@group", "Карман")
                        .Set("@group", "Отверстие глухое")
                        .Set("Распознанные группы элементов", u"2")   // its elements listed
                        .Set("Элементы группы", u"-1")
                        .Ok());
  Probe panel(op);
  panel.LoadWorkingCopy();
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(panel.groups, (std::vector<std::u16string>{u" Карман - 1 шт.", u" Внешняя область - 1 шт.",
                                                       u" Отверстие глухое - 2 шт."}));
  // Pocket: floor and four walls; two holes: wall and floor each; one hole out again.
  EXPECT_EQ(panel.held, (std::vector<int>{5, 9, 7}));
  EXPECT_EQ(op->pRegion->listFaces.Count(), 7);
  ComPtr<ISelectionManager> selection = ComPtr<ISelectionManager>::QueryFrom(doc.Get());
  EXPECT_EQ(selection->SelectedCount(), 7);
  // A feature the part does not have is refused by name.
  driver.QueueModal(Script().Set("@group", "Фаска 1*45").Ok());
  EXPECT_THROW(EditZLayersOperation(op), zavek::ui::UiError);
  SetRegionSetupAccess(RegionSetupAccess());
}

// A region built from operations of the model tree: the bodies' operations
// are offered, ticked or picked in and out of the region.
TEST_F(ZLevelPanelTest, RegionFromOperationsOfTheModelTree) {
  ComPtr<IPart> part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -20), gp_Pnt(100, 80, 0)).Shape(), "Основание");
  part->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(10, 10, 0), gp_Pnt(40, 40, 5)).Shape(), "Бобышка");
  const std::string boss = "feature " + std::to_string(part->BodyId(1));
  struct Probe : CMillPanel_Z_LAYERS {
    using CMillPanel_Z_LAYERS::CMillPanel_Z_LAYERS;
    int OnListItemCheck(IPropertyControl* c, int row, bool checked) override {
      const int r = CMillPanel_Z_LAYERS::OnListItemCheck(c, row, checked);
      held.push_back(pRegion->listFeatures.Count());
      return r;
    }
    int OnObjectPicked(IUnknown* picked) override {
      const int r = CMillPanel_Z_LAYERS::OnObjectPicked(picked);
      held.push_back(pRegion->listFeatures.Count());
      rowTicked = pListOperations->RowChecked(1);
      offered = pListOperations->RowCount();
      return r;
    }
    std::vector<int> held;
    bool rowTicked = false;
    int offered = 0;
  };
  driver.QueueModal(Script()
                        .Set("Способ построения", u"по операциям дерева")
                        .Set("Опорные операции", u"+Бобышка")
                        .Set("Опорные операции", u"-Бобышка")
                        .Set("@pick", boss.c_str())
                        .Ok());
  Probe panel(op);
  panel.LoadWorkingCopy();
  EXPECT_EQ(panel.RunPanel(), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(panel.offered, 2);
  EXPECT_EQ(panel.held, (std::vector<int>{1, 0, 1}));
  EXPECT_TRUE(panel.rowTicked);
  ASSERT_EQ(op->pRegion->listFeatures.Count(), 1);
  EXPECT_TRUE(IsSameComObject(op->pRegion->listFeatures.Head()->ComObject(),
                              part->ModelObject(kObjectFeature, part->BodyId(1)).Get()));
  // The operation in the region is the host's selection.
  ComPtr<ISelectionManager> selection = ComPtr<ISelectionManager>::QueryFrom(doc.Get());
  ASSERT_EQ(selection->SelectedCount(), 1);
  EXPECT_EQ(selection->SelectedObject(0)->Type(), kObjectFeature);
  // A face cannot be picked while the region is made from operations.
  driver.QueueModal(Script().Set("@pick", std::to_string(part->FaceIds(0)[0]).c_str()).Ok());
  EXPECT_THROW(EditZLayersOperation(op), zavek::ui::UiError);
}

TEST_F(ZLevelPanelTest, CancelAndRefusedValuesLeaveTheOperation) {
  op->Vrezanie = 1.5;
  driver.QueueModal(Script().Set("Подвод по Z", "7").Set("Список циклов", u"Зигзаг  ").Cancel());
  EXPECT_EQ(EditZLayersOperation(op), 2);
  EXPECT_DOUBLE_EQ(op->Vrezanie, 1.5);
  EXPECT_EQ(op->indCycleElementar, 1);

  // A negative depth or approach is no input the panel takes.
  for (const char* control : {"Значение глубины", "Подвод по Z"}) {
    driver.QueueModal(Script().Set("Глубина обработки", u"На расстояние ").Set(control, "-1").Ok());
    EXPECT_THROW(EditZLayersOperation(op), zavek::ui::UiError) << control;
    EXPECT_EQ(op->indDepth, 0) << control;
    EXPECT_DOUBLE_EQ(op->Vrezanie, 1.5) << control;
    EXPECT_EQ(g_IsBusy, 0);
  }
}

TEST_F(ZLevelPanelTest, PanelStatesFollowTheOperation) {
  op->indShema = 0;
  op->indDepth = 2;
  op->Rcorrect = 4;
  CMillPanel_Z_LAYERS panel(op);
  driver.QueueModal(Script().Set("Вкл. автоматическое именование", "1").Ok());
  EXPECT_EQ(panel.RunPanel(), 1);
  EXPECT_EQ(panel.pListFaces->Caption(), u"Опорные грани");
  EXPECT_TRUE(panel.pListFaces->Enabled());
  EXPECT_FALSE(panel.pListOperations->Enabled());
  EXPECT_FALSE(panel.pEditDepth->Enabled());
  EXPECT_TRUE(panel.pEditVertex->Enabled());
  EXPECT_EQ(panel.pEditVertex->Value().ToUtf8(), "Объект не определен");
  EXPECT_TRUE(panel.pButtonPlunge->Enabled());
  ASSERT_EQ(panel.pComboCycles->ItemCount(), 4);
  EXPECT_EQ(panel.pComboCycles->ItemText(1), u"Эквидистантная");
  EXPECT_EQ(panel.pComboName->ItemText(4), u"Z-уровни: Зигзаг");
  EXPECT_EQ(panel.pEditRcorrect->Caption(), u"Радиус коррекции (параметр Rcorr минус износ)");
  // The caption names the operation (as it was when the panel opened) and
  // its kind.
  EXPECT_EQ(panel.pPropertyManager->Caption(), u"Фрезерование на Z-уровнях\n(Тип обработки - Фрезерование на Z-уровнях)");
  // The automatic name comes from the correction radius.
  EXPECT_EQ(op->sNameMill.Utf8(), "Фрезерование d8");
}

}  // namespace
}  // namespace zltest
