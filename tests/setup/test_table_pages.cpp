// The fixture and machine-base pages of the setup panel: a fixture picked
// from a model file and placed, a machine part from the catalogue, a row
// deleted; the rows kept by OK, saved and read back, and shown in the view.
#include "SetupTestSupport.h"
#include "platform/host/View3D.h"
#include "setup/LscHost.h"
#include "setup/SetupPanels.h"
#include "setup/SpidPanel.h"
#include "setup/TableObj.h"
#include "shell/HostSelection.h"
#include "shell/Settings.h"

namespace setuptest {
namespace {

using zavek::ui::ModalScript;

bool ChooseTable(const Bstr& kind, Bstr& folder, Bstr& name, Bstr& ext, ParamToolVariable*, int32_t* count) {
  if (kind != u"Machine") return false;
  folder = Bstr(u"");
  name = Bstr(u"Стол");
  ext = Bstr(u".m3d");
  *count = 0;
  return true;
}

class TablePages : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
    g_Settings = SETTINGS();
    WriteModel(addin + "/MACHINES/Стол.m3d", {{u"A", 100, u"Длина"}});
    WriteModel(dir + "/Тиски.new.m3d", {{u"B", 125, u"Ширина"}, {u"K", 1, u"Скрытая%"}});
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    ComPtr<ICoordinateSystem> world = doc->TopPart()->AddCoordinateSystem(u"Мир", o, x, z);
    ASSERT_TRUE(SetLscFromHost(g_LSC, world.Get()));
    SetToolCatalogRunner(&ChooseTable);
    scene = DocumentScene(doc.Get());
  }
  void TearDown() override {
    scene.reset();
    SetToolCatalogRunner(nullptr);
    ReleaseLscHostObject();
    g_HostMajorVersion = savedVersion;
    g_IsBusy = 0;
    SetupTest::TearDown();
  }
  ModalScript Panel() { return ModalScript::Panel("Выбор заготовки, инструментов, приспособлений,"); }
  int savedVersion = 0;
  std::shared_ptr<Scene> scene;
};

}  // namespace

TEST_F(TablePages, FixtureFromFileAndMachinePartFromCatalogueAreKeptSavedAndShown) {
  CSPID* setup = GetSPID();
  driver.QueueModal(Panel()
                        .Press("Список приспособлений/10652")
                        .Set("Приспособления/Смещение по осям: Y", "25")
                        .Set("Приспособления/Поворот вокруг осей: Z", "90")
                        .Press("Список деталей/10651")
                        .Set("Станочная база/Смещение по осям: Z", "-40")
                        .Ok());
  driver.QueueFile(dir + "/Тиски.new.m3d");
  ASSERT_EQ(RunSpidPanel(*setup), 1);
  driver.ExpectAllConsumed();

  ASSERT_EQ(setup->TableGadgets.nRows, 1);
  const ParamTool* vise = setup->TableGadgets.ObjectAt(0);
  EXPECT_EQ(vise->sToolName, u"Тиски");  // the name up to its first '.'
  EXPECT_FALSE(vise->isFromCatalog);
  EXPECT_DOUBLE_EQ(vise->CorrectY, 25);
  EXPECT_DOUBLE_EQ(vise->AngleZ, 90);
  ASSERT_EQ(setup->TableMachine.nRows, 1);
  const ParamTool* table = setup->TableMachine.ObjectAt(0);
  EXPECT_EQ(table->sToolName, u"Стол");
  EXPECT_TRUE(table->isFromCatalog);
  EXPECT_DOUBLE_EQ(table->CorrectZ, -40);
  // What the pages showed stays shown: both models, six faces each.
  EXPECT_TRUE(setup->isShowFixtures);
  EXPECT_TRUE(setup->isShowMachineBase);
  EXPECT_EQ(scene->VisibleCount(), 12);

  // Saved with the setup and read back by a new setup object.
  setup->Save_SPID();
  ReleaseSPID();
  EXPECT_EQ(scene->Count(), 0);
  CSPID* again = GetSPID();
  ASSERT_TRUE(again->Load_SPID());
  ASSERT_EQ(again->TableGadgets.nRows, 1);
  EXPECT_EQ(again->TableGadgets.ObjectAt(0)->sToolName, u"Тиски");
  EXPECT_DOUBLE_EQ(again->TableGadgets.ObjectAt(0)->CorrectY, 25);
  ASSERT_EQ(again->TableMachine.nRows, 1);
  again->ToggleFixtures();
  again->ToggleMachineBase();
  EXPECT_EQ(scene->VisibleCount(), 12);
}

// The fixtures and machine-base pages take the setup's own display over
// while they are open and hand it back when the panel closes, by OK or by
// Cancel: what the setup showed is shown again, once, and the host selection
// the panel made is cleared.
TEST_F(TablePages, PagesTakeTheSetupsDisplayOverAndHandItBack) {
  CSPID* setup = GetSPID();
  driver.QueueModal(Panel()
                        .Press("Список приспособлений/10652")
                        .Press("Список деталей/10651")
                        .Ok());
  driver.QueueFile(dir + "/Тиски.new.m3d");
  ASSERT_EQ(RunSpidPanel(*setup), 1);
  driver.ExpectAllConsumed();
  ASSERT_TRUE(setup->isShowFixtures);
  ASSERT_TRUE(setup->isShowMachineBase);
  ASSERT_EQ(scene->VisibleCount(), 12);
  ComPtr<ICoordinateSystem> world = doc->TopPart()->CoordinateSystem(0);
  ASSERT_TRUE(world);
  setup->pLSC = world;  // the panel selects it while it runs

  struct Case {
    const char* name;
    const char* page;
    bool ok;
  } cases[] = {
      {"machine base, OK", "Станочная база", true},
      {"machine base, Cancel", "Станочная база", false},
      {"fixtures, OK", "Приспособления", true},
      {"fixtures, Cancel", "Приспособления", false},
      {"both pages, OK", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalScript script = Panel();
    if (*c.page) {
      script.Press(c.page);
    } else {
      script.Press("Приспособления");
      script.Press("Станочная база");
    }
    if (c.ok) script.Ok();
    else script.Cancel();
    driver.QueueModal(script);
    ASSERT_EQ(RunSpidPanel(*setup), c.ok ? 1 : 2);
    driver.ExpectAllConsumed();
    EXPECT_TRUE(setup->isShowFixtures);
    EXPECT_TRUE(setup->isShowMachineBase);
    EXPECT_EQ(scene->VisibleCount(), 12);
    EXPECT_EQ(ActiveSelectionManager()->SelectedCount(), 0);
  }
  // The setup's toggles still work on what it shows.
  setup->ToggleMachineBase();
  EXPECT_EQ(scene->VisibleCount(), 6);
  setup->ToggleMachineBase();
  EXPECT_EQ(scene->VisibleCount(), 12);
  setup->pLSC = nullptr;
}

TEST_F(TablePages, DeletingTheOnlyRowLeavesNoSelectionAndNoModel) {
  CSPID* setup = GetSPID();
  driver.QueueModal(Panel()
                        .Press("Список приспособлений/10652")
                        .Press("Список приспособлений/10653")
                        .Ok());
  driver.QueueFile(dir + "/Тиски.new.m3d");
  driver.QueueAnswer(IDOK, "Вы действительно хотите удалить из списка объект");
  ASSERT_EQ(RunSpidPanel(*setup), 1);
  driver.ExpectAllConsumed();
  EXPECT_EQ(setup->TableGadgets.nRows, 0);
  EXPECT_EQ(setup->TableGadgets.indObj, -1);
  EXPECT_EQ(scene->Count(), 0);  // the deleted row took its model along
}

TEST_F(TablePages, GridCellEditSetsTheShownVariableAndTheModelAndIsShownAgain) {
  // Slot 0 is hidden: grid row 1 is slot 1. A text that is no number changes
  // nothing; a number goes into the row, its model file and the grid.
  const std::string clamp = dir + "/Прихват.m3d";
  WriteModel(clamp, {{u"K", 1, u"Скрытая%"}, {u"L", 60, u"Длина"}, {u"W", 15, u"Ширина"}});
  CSPID* setup = GetSPID();
  driver.QueueModal(Panel()
                        .Press("Список приспособлений/10652")
                        .Set("Приспособления/Параметры приспособления", "1:2=abc")
                        .Expect("Приспособления/Смещение по осям: X", "0")
                        .Set("Приспособления/Параметры приспособления", "2:2= 22.5 ")
                        .Ok());
  driver.QueueFile(clamp);
  ASSERT_EQ(RunSpidPanel(*setup), 1);
  driver.ExpectAllConsumed();
  ASSERT_EQ(setup->TableGadgets.nRows, 1);
  const ParamTool* row = setup->TableGadgets.ObjectAt(0);
  ASSERT_EQ(row->Npv, 3);
  EXPECT_DOUBLE_EQ(row->Variables[0].Value, 1);
  EXPECT_DOUBLE_EQ(row->Variables[1].Value, 60);
  EXPECT_DOUBLE_EQ(row->Variables[2].Value, 22.5);
  const std::vector<ModelVariable> stored = ModelVariables(clamp);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_DOUBLE_EQ(stored[1].value, 60);
  EXPECT_DOUBLE_EQ(stored[2].value, 22.5);
  EXPECT_EQ(scene->VisibleCount(), 6);  // the fixture shown again after its edit
}

TEST_F(TablePages, PlacementFieldsAnswerOnlyForTheirOwnTableAndNeedASelectedRow) {
  ComPtr<IPropertyManager> manager = Host().CreatePropertyManager();
  ComPtr<IPropertyTab> fixturesTab = manager->Tabs()->Add(u"Приспособления");
  ComPtr<IPropertyTab> machineTab = manager->Tabs()->Add(u"Станочная база");
  CTableGadgets fixtures;
  CTableMachine machine;
  fixtures.BuildPage(fixturesTab.Get(), u"");
  machine.BuildPage(machineTab.Get(), u"");
  auto field = [](CTableObj& t, int k) { return ComPtr<IPropertyEdit>::QueryFrom(t.controls[3 + k].Get()); };
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(field(fixtures, k)->Id(), 20021 + k);
    EXPECT_EQ(field(machine, k)->Id(), 20031 + k);
  }
  // Without a selected row: the message, and nothing changes.
  driver.QueueAnswer(IDOK, "Объект не выбран");
  EXPECT_EQ(fixtures.OnControlChanged(field(fixtures, 1).Get()), 1);
  driver.ExpectAllConsumed();
  // With one: field 20022 is CorrectY of the row; the other page's field is not this table's.
  ParamTool* row = fixtures.AppendRow();
  row->sPsevName = Bstr(u"Плита");
  fixtures.indObj = 0;
  field(fixtures, 1)->SetValue(Variant(12.5));
  EXPECT_EQ(machine.OnControlChanged(field(fixtures, 1).Get()), 0);
  EXPECT_EQ(fixtures.OnControlChanged(field(machine, 1).Get()), 0);
  EXPECT_EQ(fixtures.OnControlChanged(field(fixtures, 1).Get()), 1);
  EXPECT_DOUBLE_EQ(row->CorrectY, 12.5);
  EXPECT_DOUBLE_EQ(row->CorrectX, 0);
  EXPECT_DOUBLE_EQ(row->CorrectZ, 0);
}

}  // namespace setuptest
