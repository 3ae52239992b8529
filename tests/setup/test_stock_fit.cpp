// Catalogue models follow the variables the setup gives them: the stock
// shape fitted around the part becomes a stock solid of the part's box, and
// a tool whose diameter changes gets a body of the new diameter. The host
// builds the bodies again from the variables when the setup rebuilds them.
#include <gtest/gtest.h>

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>

#include "SetupTestSupport.h"
#include "core/MathFacade.h"
#include "platform/host/Generators.h"
#include "setup/LscHost.h"
#include "setup/SetupPanels.h"
#include "setup/SpidPanel.h"
#include "setup/TableObj.h"

using namespace setuptest;

namespace {

const std::string kStage = ZAVEK_STAGE_DIR;

struct Extent {
  double x0, y0, z0, x1, y1, z1;
};

// The box of the first body of a model file.
Extent ModelExtent(const std::string& path) {
  Extent e{};
  ComPtr<IDocument> m = Host().Documents()->Open(zavek::os::Utf8ToUtf16(path), false, true);
  EXPECT_TRUE(m) << path;
  if (!m) return e;
  Bnd_Box box;
  BRepBndLib::AddOptimal(m->TopPart()->Body(0), box, false, false);
  box.Get(e.x0, e.y0, e.z0, e.x1, e.y1, e.z1);
  m->Close(false);
  return e;
}

class StockFit : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    ASSERT_TRUE(zavek::os::FolderExists(kStage + "/STOCKS")) << "the catalogue is not built in " << kStage;
    SetAddinFolder(kStage);
  }
};

}  // namespace

TEST_F(StockFit, TheBoxStockFittedAroundThePartEnclosesIt) {
  // The part is larger than the catalogue's shape (100 x 80 x 30) every way.
  const double lo[3] = {-10, -20, -30}, hi[3] = {150, 100, 15};
  MbSolid* part = MbOcct::NewSolid(
      BRepPrimAPI_MakeBox(gp_Pnt(lo[0], lo[1], lo[2]), gp_Pnt(hi[0], hi[1], hi[2])).Shape(), MbSNameMaker());
  part->AddRef();
  CSPID* s = GetSPID();
  s->SposobBuildSource = 1;
  s->TableStock.LoadPredefined();
  s->TableStock.SelectDefaultShape(part);
  part->Release();
  ParamTool* shape = s->TableStock.Selected();
  ASSERT_TRUE(shape);
  ASSERT_EQ(shape->sToolName, u"Параллелепипед.m3d");

  EXPECT_EQ(s->LoadStock(), u"");
  ASSERT_TRUE(s->pStockSolid);
  EXPECT_TRUE(Messages().empty());
  // The shape's model is closed once the stock is read from it: what is
  // read below is the copy on disk, not a document left open.
  EXPECT_FALSE(Host().Documents()->Find(shape->sModelPath.Utf16()));
  double max[3], min[3];
  CMathFacade().SolidBoxLSC(s->pStockSolid, max[0], max[1], max[2], min[0], min[1], min[2]);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_LE(min[k], lo[k] + 1e-6);
    EXPECT_GE(max[k], hi[k] - 1e-6);
    // Fitted, not merely large: the stock is the part's box.
    EXPECT_NEAR(min[k], lo[k], 1e-6);
    EXPECT_NEAR(max[k], hi[k], 1e-6);
  }
  // The work-folder copy carries the fitted body; the catalogue keeps its own.
  const Extent copy = ModelExtent(shape->sModelPath.Utf8());
  EXPECT_NEAR(copy.x1 - copy.x0, 160, 1e-6);
  EXPECT_NEAR(copy.z1 - copy.z0, 45, 1e-6);
  const Extent catalogue = ModelExtent(kStage + "/STOCKS/Параллелепипед.m3d");
  EXPECT_NEAR(catalogue.x1 - catalogue.x0, 100, 1e-6);
  EXPECT_NEAR(catalogue.z1 - catalogue.z0, 30, 1e-6);

  // A stock file that is not there: the user is told and the caller gets
  // the same text, with no stock solid left.
  s->SposobBuildSource = 0;
  s->sFileModelSour = Bstr(u"/nonexistent/stock.m3d");
  EXPECT_EQ(s->LoadStock(), u"Не найден файл заготовки\n/nonexistent/stock.m3d");
  EXPECT_FALSE(s->pStockSolid);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Не найден файл заготовки\n/nonexistent/stock.m3d"});
}

TEST_F(StockFit, AToolWithANewDiameterGetsABodyOfThatDiameter) {
  ParamTool& t = GetSPID()->Tools[0];
  t.sToolName = t.sPsevName = Bstr(u"Фреза концевая D10 ГОСТ 17025-71");
  t.sFileName = Bstr(u"Фрезы концевые\\Фреза концевая D10 ГОСТ 17025-71.m3d");
  t.LoadModel();
  ASSERT_TRUE(t.isModelLoaded);
  Extent e = ModelExtent(t.sModelPath.Utf8());
  EXPECT_NEAR(e.x1 - e.x0, 10, 1e-6);
  t.FindSlot(Bstr(u"__D"))->Value = 16;
  t.FindSlot(Bstr(u"L"))->Value = 90;
  t.ApplyVariablesToModel();
  EXPECT_EQ(t.Diameter, 16.0);
  e = ModelExtent(t.sModelPath.Utf8());
  EXPECT_NEAR(e.x1 - e.x0, 16, 1e-6);
  EXPECT_NEAR(e.z1 - e.z0, 90, 1e-6);
  EXPECT_NEAR(e.z0, 0, 1e-6);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(StockFit, CatalogueModelsNameTheirGenerators) {
  struct Case {
    const char* file;
    const char16_t* generator;
  } cases[] = {
      {"STOCKS/Параллелепипед.m3d", u"box_stock"},
      {"STOCKS/Цилиндр.m3d", u"cylinder_stock"},
      {"TOOLS/Сверла/Сверло D8 ГОСТ 10902-77.m3d", u"drill"},
      {"DEVICES/Тиски станочные 125.m3d", u"vice"},
  };
  for (const Case& c : cases) {
    ComPtr<IDocument> m = Host().Documents()->Open(zavek::os::Utf8ToUtf16(kStage + "/" + c.file), false, true);
    ASSERT_TRUE(m) << c.file;
    EXPECT_EQ(m->TopPart()->Property(kGeneratorProperty), c.generator) << c.file;
    m->Close(false);
  }
}

// The stock set on its table page of the setup panel: the box shape fitted to
// the part, sized in its grid, turned a quarter about Z and raised. The setup
// keeps what the page set, its stock solid is that box, and the setup read
// back from the document holds the same shape and the same solid.
TEST_F(StockFit, TheStockPageSizesTurnsAndPlacesTheShapeAndTheDocumentKeepsIt) {
  const int savedVersion = g_HostMajorVersion;
  g_HostMajorVersion = 23;
  struct Restore {
    int version;
    ~Restore() {
      ReleaseLscHostObject();
      g_HostMajorVersion = version;
    }
  } restore{savedVersion};
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  ComPtr<ICoordinateSystem> world = doc->TopPart()->AddCoordinateSystem(u"Мир", o, x, z);
  ASSERT_TRUE(SetLscFromHost(g_LSC, world.Get()));
  CSPID* setup = GetSPID();
  setup->SavePartModel();
  ASSERT_TRUE(setup->pPartSolid);

  // The part's box is (-10, -20, -30) .. (50, 40, 0). Grid rows 1 to 3 are the
  // shape's length A, width B and height C.
  driver.QueueModal(zavek::ui::ModalScript::Panel("Выбор заготовки, инструментов, приспособлений,")
                        .Set("Способ задания заготовки", "10004")
                        .Set("Список форм заготовки", " Параллелепипед.m3d")
                        .Press("По габаритам детали")
                        .Expect("Форма заготовки/Смещение по осям: X", "20")
                        .Set("Параметры заготовки", "1:2=40")
                        .Set("Параметры заготовки", "2:2=70")
                        .Set("Параметры заготовки", "3:2=12")
                        .Set("Форма заготовки/Поворот вокруг осей: Z", "90")
                        .Set("Форма заготовки/Смещение по осям: Z", "5")
                        .Ok());
  ASSERT_EQ(RunSpidPanel(*setup), 1);
  driver.ExpectAllConsumed();

  auto expectShape = [](CSPID* s) {
    ASSERT_EQ(s->SposobBuildSource, 1);
    ParamTool* shape = s->TableStock.Selected();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->sToolName, u"Параллелепипед.m3d");
    EXPECT_DOUBLE_EQ(shape->CorrectX, 20);
    EXPECT_DOUBLE_EQ(shape->CorrectY, 10);
    EXPECT_DOUBLE_EQ(shape->CorrectZ, 5);
    EXPECT_DOUBLE_EQ(shape->AngleX, 0);
    EXPECT_DOUBLE_EQ(shape->AngleZ, 90);
    const struct {
      const char16_t* name;
      double value;
    } sizes[] = {{u"A", 40}, {u"B", 70}, {u"C", 12}};
    for (const auto& size : sizes) {
      const ParamToolVariable* v = shape->FindSlot(Bstr(size.name));
      ASSERT_TRUE(v);
      EXPECT_DOUBLE_EQ(v->Value, size.value);
    }
    // The stock solid: the length now runs along Y, the width along X; the
    // top face at the raised height.
    ASSERT_TRUE(s->pStockSolid);
    double max[3], min[3];
    s->GetStockBox(max[0], max[1], max[2], min[0], min[1], min[2]);
    const double lo[3] = {-15, -10, -7}, hi[3] = {55, 30, 5};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(min[k], lo[k], 1e-6);
      EXPECT_NEAR(max[k], hi[k], 1e-6);
    }
  };
  setup->LoadStock();
  expectShape(setup);
  EXPECT_TRUE(Messages().empty());

  setup->Save_SPID();
  ReleaseSPID();
  CSPID* again = GetSPID();
  ASSERT_TRUE(again->Load_SPID());
  expectShape(again);
}
