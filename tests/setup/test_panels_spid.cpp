// The setup panel run through the UI driver: a stock shape fitted to the part
// and moved by its offsets, the safety zone, a tool taken from the catalogue
// into position 1; OK assigns the working copy, Cancel drops it. The tool
// table's wear check.
#include "SetupTestSupport.h"
#include "platform/host/PropertyManager.h"
#include "setup/LscHost.h"
#include "setup/SetupPanels.h"
#include "setup/SpidPanel.h"
#include "shell/Plan.h"

namespace setuptest {
namespace {

using zavek::ui::ModalScript;
using zavek::ui::UiError;

// The catalogue dialog as the user answers it: the model "Фреза" of the
// catalogue's root folder.
bool ChooseCutter(const Bstr& kind, Bstr& folder, Bstr& name, Bstr& ext, ParamToolVariable*, int32_t* count) {
  if (kind != u"Tool") return false;
  folder = Bstr(u"");
  name = Bstr(u"Фреза");
  ext = Bstr(u".m3d");
  *count = 0;
  return true;
}

class SpidPanelTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
    WriteModel(addin + "/STOCKS/Параллелепипед.m3d", {{u"A", 1, u""}, {u"B", 1, u""}, {u"C", 1, u""}, {u"H", 1, u""}});
    WriteModel(addin + "/TOOLS/Фреза.m3d", {{u"Rcorr", 5, u"Радиус"}, {u"L", 60, u"Длина"}});
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    ComPtr<ICoordinateSystem> world = doc->TopPart()->AddCoordinateSystem(u"Мир", o, x, z);
    ASSERT_TRUE(SetLscFromHost(g_LSC, world.Get()));
    SetToolCatalogRunner(&ChooseCutter);
  }
  void TearDown() override {
    SetToolCatalogRunner(nullptr);
    ReleaseLscHostObject();
    g_HostMajorVersion = savedVersion;
    g_IsBusy = 0;
    SetupTest::TearDown();
  }
  ModalScript Panel() { return ModalScript::Panel("Выбор заготовки, инструментов, приспособлений,"); }
  int savedVersion = 0;
};

TEST_F(SpidPanelTest, OkAssignsStockSafetyZoneAndCatalogueTool) {
  CSPID* setup = GetSPID();
  setup->SavePartModel();
  ASSERT_TRUE(setup->pPartSolid);
  driver.QueueModal(Panel()
                        .Set("Способ задания заготовки", "10004")
                        .Set("Список форм заготовки", "0")
                        .Press("По габаритам детали")
                        .Set("Форма заготовки/Смещение по осям: Z", "5")
                        .Set("Z плоскости безопасности", "1000")
                        .Set("Z плоскости отвода", "150")
                        .Check("Показать плоскости", true)
                        .Set("Число позиций", "3")
                        .Set("Таблица инструментов", "1")
                        .Press("Таблица инструментов/10651")
                        .Ok());
  EXPECT_EQ(RunSpidPanel(*setup), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(RunningPanelProcesses(), 0);

  EXPECT_EQ(setup->SposobBuildSource, 1);
  const ParamTool* shape = setup->TableStock.Selected();
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->sToolName, u"Параллелепипед.m3d");
  // The part's box (-10, -20, -30) .. (50, 40, 0): centre of the top face,
  // then the offset along Z typed in the panel.
  EXPECT_DOUBLE_EQ(shape->CorrectX, 20);
  EXPECT_DOUBLE_EQ(shape->CorrectY, 10);
  EXPECT_DOUBLE_EQ(shape->CorrectZ, 5);
  const ParamToolVariable* a = const_cast<ParamTool*>(shape)->FindSlot(Bstr(u"A"));
  const ParamToolVariable* c = const_cast<ParamTool*>(shape)->FindSlot(Bstr(u"C"));
  ASSERT_TRUE(a && c);
  EXPECT_DOUBLE_EQ(a->Value, 60);
  EXPECT_DOUBLE_EQ(c->Value, 30);

  EXPECT_DOUBLE_EQ(setup->SaftyZone.Z0, 1000);
  EXPECT_DOUBLE_EQ(setup->SaftyZone.Z1, 150);

  EXPECT_EQ(setup->Npositions, 3);
  const ParamTool& tool = setup->Tools[0];
  EXPECT_EQ(tool.sToolName, u"Фреза");
  EXPECT_EQ(tool.sFileName, u"Фреза.m3d");
  EXPECT_TRUE(tool.isFromCatalog);
  EXPECT_FALSE(tool.isModelMissing);
  EXPECT_EQ(const_cast<ParamTool&>(tool).CorrectionRadius(), 5);
  EXPECT_TRUE(setup->Tools[1].sFileName.empty());

  // What the plan stores after OK reads back.
  setup->Save_SPID();
  ReleaseSPID();
  CSPID* again = GetSPID();
  ASSERT_TRUE(again->Load_SPID());
  EXPECT_DOUBLE_EQ(again->SaftyZone.Z0, 1000);
  EXPECT_EQ(again->Npositions, 3);
  EXPECT_EQ(again->Tools[0].sToolName, u"Фреза");
}

TEST_F(SpidPanelTest, CancelAndRefusedInputLeaveTheSetupAsItWas) {
  CSPID* setup = GetSPID();
  setup->SaftyZone.Z0 = 20;
  setup->Npositions = 10;
  driver.QueueModal(Panel().Set("Z плоскости безопасности", "50").Set("Число позиций", "5").Cancel());
  EXPECT_EQ(RunSpidPanel(*setup), 2);
  EXPECT_DOUBLE_EQ(setup->SaftyZone.Z0, 20);
  EXPECT_EQ(setup->Npositions, 10);

  // A value outside the edit's limits is refused by the panel; the run ends
  // with the busy flag clear and the setup untouched.
  // Neither is a number that no limit can catch (NaN compares false with
  // both ends of the range), for the safety plane or the stock's offsets.
  for (const char* control : {"Z плоскости безопасности", "Форма заготовки/Смещение по осям: Z"})
    for (const char* value : {"1000.5", "nan", "inf", "-1e999"}) {
      driver.QueueModal(Panel()
                            .Set("Способ задания заготовки", "10004")
                            .Set("Список форм заготовки", "0")
                            .Set(control, value)
                            .Ok());
      EXPECT_THROW(RunSpidPanel(*setup), UiError) << control << " " << value;
      EXPECT_EQ(g_IsBusy, 0);
      EXPECT_EQ(RunningPanelProcesses(), 0);
      EXPECT_DOUBLE_EQ(setup->SaftyZone.Z0, 20);
    }
}

// The part parameters page: the plan's parameters at once, read again from
// the model by its button; the setup keeps its own stock kind.
TEST_F(SpidPanelTest, PartParametersPageShowsThePlanAndReadsTheModelAgain) {
  CSPID* setup = GetSPID();
  setup->nSposobStock = 0;
  doc->TopPart()->SetProperty("name", u"Плита");
  CPLAN* plan = GetPlan();
  plan->ReadPartParameters(false);
  doc->TopPart()->SetProperty("name", u"Корпус");

  struct Probe : CPanelSPID {
    using CPanelSPID::CPanelSPID;
    // The value of the row named "Name" in the table.
    std::u16string NameCell() {
      for (int r = 1; r < pPartParams->RowCount(); ++r)
        if (pPartParams->Cell(r, 0) == u"Name") return pPartParams->Cell(r, 1);
      return u"(none)";
    }
    bool OnInitPanel() override {
      const bool built = CPanelSPID::OnInitPanel();
      header = pPartParams->Cell(0, 0) + u"|" + pPartParams->Cell(0, 1) + u"|" + pPartParams->Cell(0, 2);
      atStart = NameCell();
      return built;
    }
    int OnControlButton(zavek::host::IPropertyControl* c, int id) override {
      const int r = CPanelSPID::OnControlButton(c, id);
      if (Is(c, pUpdateParams.Get())) {
        afterUpdate = NameCell();
        setupKindAfter = pCaller->nSposobStock;
      }
      return r;
    }
    static bool Is(zavek::host::IPropertyControl* a, zavek::host::IPropertyControl* b) {
      return a && b && IsSameComObject(a, b);
    }
    std::u16string header, atStart, afterUpdate;
    int setupKindAfter = -1;
  };
  driver.QueueModal(Panel().Set("Тип заготовки", "Холодная вытяжка").Press(" Обновить параметры").Cancel());
  Probe panel(setup);
  EXPECT_EQ(panel.RunPanel(), 2);
  driver.ExpectAllConsumed();
  EXPECT_EQ(panel.header, u"Имя|Значение|Комментарий");
  EXPECT_EQ(panel.atStart, u"Плита");
  EXPECT_EQ(panel.afterUpdate, u"Корпус");
  EXPECT_EQ(panel.setupKindAfter, 0);  // given back after the reading
  EXPECT_EQ(panel.nSposobStock, 2);
  ASSERT_NE(plan->partParameters->FindText("MODEL.Name"), nullptr);
  EXPECT_EQ(*plan->partParameters->FindText("MODEL.Name"), zavek::os::Utf8ToCp1251("Корпус"));
  ReleasePlan();
}

// The panel shows the NC coordinate system as the host's only selection
// while it runs, and leaves nothing selected when it closes (OK or Cancel).
TEST_F(SpidPanelTest, TheNcCoordinateSystemIsSelectedInTheHostWhileThePanelRuns) {
  CSPID* setup = GetSPID();
  setup->pLSC = doc->TopPart()->CoordinateSystem(0);
  ASSERT_TRUE(setup->pLSC);
  ComPtr<ISelectionManager> selection = ComPtr<ISelectionManager>::QueryFrom(doc.Get());
  ASSERT_TRUE(selection);
  // The selection as the panel shows it, seen as the driver gets the panel.
  struct SelectionSpy : zavek::ui::QueueUiDriver {
    ISelectionManager* selection = nullptr;
    int count = -1, type = -1;
    void RunModal(zavek::ui::ModalTarget& target) override {
      count = selection->SelectedCount();
      type = count > 0 ? selection->SelectedObject(0)->Type() : -1;
      QueueUiDriver::RunModal(target);
    }
  } spy;
  spy.selection = selection.Get();
  zavek::ui::UiDriver* previousDriver = zavek::ui::SetCurrentDriver(&spy);
  ComPtr<IPart> part = doc->TopPart();
  ComPtr<IDispatch> face = ComPtr<IDispatch>::QueryFrom(part->ModelObject(kObjectFace, part->FaceIds(0)[0]).Get());
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    EXPECT_EQ(selection->Select(Variant(face.Get())), 1);
    spy.QueueModal(ok ? Panel().Ok() : Panel().Cancel());
    EXPECT_EQ(RunSpidPanel(*setup), ok ? 1 : 2);
    EXPECT_EQ(spy.count, 1);
    EXPECT_EQ(spy.type, kObjectCoordinateSystem);
    EXPECT_EQ(selection->SelectedCount(), 0);
  }
  zavek::ui::SetCurrentDriver(previousDriver);
  setup->pLSC = nullptr;
}

TEST_F(SpidPanelTest, ToolButtonsNeedPositionsAndASelectedRow) {
  CSPID* setup = GetSPID();
  setup->Npositions = 0;
  driver.QueueModal(Panel().Press("Таблица инструментов/10650").Cancel());
  driver.QueueFileCancel();
  EXPECT_EQ(RunSpidPanel(*setup), 2);
  // The other buttons start disabled: the driver cannot press them.
  driver.QueueModal(Panel().Press("Таблица инструментов/10651").Cancel());
  EXPECT_THROW(RunSpidPanel(*setup), UiError);
  EXPECT_EQ(g_IsBusy, 0);
}

TEST_F(SpidPanelTest, WearAboveTheRadiusLessAHundredthIsRefused) {
  CSPID* setup = GetSPID();
  CPanelSPID panel(setup);
  panel.Tools[0].Rcorr = 5;
  struct Case {
    const char16_t* text;
    double expected;
    bool refused;
  } cases[] = {{u"4.995", 0, true}, {u"4,98", 4.98, false}, {u"1", 1, false}, {u"5.5", 1, true}};
  for (const Case& c : cases) {
    const size_t before = Messages().size();
    panel.OnToolCellEdited(1, 2, c.text);
    EXPECT_DOUBLE_EQ(panel.Tools[0].Wear, c.expected);
    EXPECT_EQ(Messages().size(), before + (c.refused ? 1 : 0));
  }
  // Rows outside the positions change nothing.
  panel.OnToolCellEdited(0, 2, u"2");
  panel.OnToolCellEdited(panel.Npositions + 1, 3, u"7");
  EXPECT_DOUBLE_EQ(panel.Tools[0].Wear, 1);
  EXPECT_DOUBLE_EQ(setup->Tools[0].Wear, 0);  // the working copy only
}

}  // namespace
}  // namespace setuptest
