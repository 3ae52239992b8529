// The rework panel: the candidate parents, approach, schemes, name box and
// correction map to the operation through the queue UI driver; OK copies
// them back, Cancel leaves the operation as it was.
#include "ZLevelTestSupport.h"
#include "operation/MillPanel.h"
#include "ops_milling/ReworkPanel.h"
#include "platform/ui/UiDriver.h"

namespace zltest {
namespace {

using zavek::ui::ModalScript;

// Plan: the Z-level operation with one residual piece (position 0), the
// rework (position 1).
class ReworkPanelTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    parent = op;
    parent->nIndexInPlan = 0;
    piece = Box(10, 10, -6, 40, 30, 0);
    auto* pair = new PairRecord;
    pair->first = piece;
    pair->second = Box(-20, -20, -20, 120, 80, -6);
    parent->pRegion->listLayerPairs.Append(pair);
    rework = new CMill_REWORK();
    rework->nToolPosition = 0;
    rework->GetAutoRadius();
    rework->isQuiet = true;
    rework->nIndexInPlan = 1;
    plan->turns = {parent, rework};
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
  }
  void TearDown() override {
    plan->turns.clear();
    delete rework;
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    ZLevelTest::TearDown();
  }
  ModalScript Script() { return ModalScript::Panel("Фрезерная доработка"); }

  CMill_Z_LAYERS* parent = nullptr;
  CMill_REWORK* rework = nullptr;
  MbSolid* piece = nullptr;
  int savedVersion = 0;
};

TEST_F(ReworkPanelTest, OwnControlsMapToTheOperation) {
  driver.QueueModal(Script()
                        .Set("Родительские обработки", "+#0")
                        .Set("Подвод по Z", "-5")
                        .Set("Схема", u"Зигзаг  ")
                        .Ok());
  EXPECT_EQ(EditReworkOperation(rework), 1);
  EXPECT_TRUE(rework->listLinkedMill.Contains(static_cast<CMill*>(parent)));
  EXPECT_DOUBLE_EQ(rework->Vrezanie, -5);
  EXPECT_EQ(rework->indCycleElementar, 0);
  EXPECT_EQ(rework->nTypeMill, 2);
  EXPECT_EQ(g_IsBusy, 0);
  driver.ExpectAllConsumed();

  // Unticking and Cancel leave the operation; out-of-range input is refused.
  driver.QueueModal(Script().Set("Родительские обработки", "-#0").Set("Подвод по Z", "7").Cancel());
  EXPECT_EQ(EditReworkOperation(rework), 2);
  driver.QueueModal(Script().Set("Подвод по Z", "100,5").Ok());
  EXPECT_THROW(EditReworkOperation(rework), zavek::ui::UiError);
  EXPECT_TRUE(rework->listLinkedMill.Contains(static_cast<CMill*>(parent)));
  EXPECT_DOUBLE_EQ(rework->Vrezanie, -5);

  driver.QueueModal(Script().Set("Родительские обработки", "-#0").Ok());
  EXPECT_EQ(EditReworkOperation(rework), 1);
  EXPECT_TRUE(rework->listLinkedMill.IsEmpty());
  EXPECT_EQ(g_IsBusy, 0);
}

// The cycle-parameters button opens the rows of zigzag and offset loops;
// another stored scheme opens nothing.
TEST_F(ReworkPanelTest, CycleParametersOfTheOfferedSchemesOnly) {
  rework->indShema = 0;
  for (int scheme : {2, 3}) {
    rework->indCycleElementar = scheme;
    driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
    EXPECT_EQ(EditReworkOperation(rework), 1) << scheme;
    driver.ExpectAllConsumed();
  }
  rework->indCycleElementar = 0;
  driver.QueueModal(Script().Press(" Параметры цикла... ").Ok());
  driver.QueueModal(ModalScript::Dialog("").Cancel());
  EXPECT_EQ(EditReworkOperation(rework), 1);
  driver.ExpectAllConsumed();
}

TEST_F(ReworkPanelTest, CandidatesHighlightsAndRows) {
  rework->listLinkedMill.Append(static_cast<CMill*>(parent));
  {
    CMillPanel_REWORK panel(rework);
    driver.QueueModal(Script().Ok());
    ASSERT_EQ(panel.RunPanel(), 1);
    ASSERT_EQ(panel.pListParents->RowCount(), 1);
    EXPECT_EQ(panel.pListParents->RowText(0), u" 1. " + parent->GetName().Utf16());
    EXPECT_TRUE(panel.pListParents->RowChecked(0));
    EXPECT_EQ(panel.pListParents->Caption(), u"Родительские обработки");
    EXPECT_FALSE(panel.pListFaces->Visible());
    EXPECT_FALSE(panel.pEditPripusk->Visible());
    EXPECT_FALSE(panel.pComboShema->Visible());
    EXPECT_FALSE(panel.pCheckCorrectRadius->Visible());
    EXPECT_EQ(panel.pEditRcorrect->Caption(), u"Радиус коррекции (параметр Rcorr - износ)");
    ASSERT_EQ(panel.pComboName->ItemCount(), 1);
    ASSERT_EQ(panel.pComboCycles->ItemCount(), 2);
    EXPECT_EQ(panel.pComboCycles->ItemText(1), u"Эквидистантная");
    EXPECT_EQ(panel.pComboCycles->CurrentIndex(), 1);
    EXPECT_EQ(panel.pButtonPlunge->Caption(), u" Врезание по Z ");

    // The region and stock tabs show the free pieces of the ticked parents.
    panel.RefreshControls(kTabRegion);
    EXPECT_EQ(panel.highlights.size(), 1u);
    panel.RefreshControls(kTabTool);
    EXPECT_TRUE(panel.highlights.empty());
    panel.RefreshControls(kTabStock);
    EXPECT_EQ(panel.highlights.size(), 1u);
    EXPECT_FALSE(panel.FilterSelection(nullptr));
  }

  // Once an earlier operation has machined the piece the parent is no row;
  // an older host keeps the list's first caption.
  g_HostMajorVersion = 16;
  parent->listZlevelWork.Clear();
  auto* earlier = new CMill_REWORK();
  earlier->listZlevelWork.Append(piece);
  plan->turns = {parent, earlier, rework};
  earlier->nIndexInPlan = 1;
  rework->nIndexInPlan = 2;
  {
    CMillPanel_REWORK panel(rework);
    driver.QueueModal(Script().Ok());
    ASSERT_EQ(panel.RunPanel(), 1);
    EXPECT_EQ(panel.pListParents->RowCount(), 0);
    EXPECT_EQ(panel.pListParents->Caption(), u"Обработки, содержащие остаточный материал");
  }
  plan->turns = {parent, rework};
  delete earlier;
}

}  // namespace
}  // namespace zltest
