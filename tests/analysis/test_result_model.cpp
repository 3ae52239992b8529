// Result models saved as host files: the simulation's stock and an
// operation's region result written as STEP read back as one valid solid of
// the stock less the removed volume; the part format; nothing without a
// solid; a target the host cannot write reported; the temporary kernel file
// never left behind; and the stock-to-part comparison, also as the
// simulation shows it.
#include <gtest/gtest.h>

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>

#include <string>
#include <sys/stat.h>

#include "analysis/ResultModel.h"
#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "display/ModelTess.h"
#include "display/HostView.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/MotionFrames.h"
#include "ncout/ModalState.h"
#include "ncout/Program.h"
#include "ncout/WordFrames.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/host/HostApplication.h"
#include "platform/host/Timer.h"
#include "platform/host/View3D.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/Settings.h"
#include "tests/analysis/SimulationTestSupport.h"
#include "tests/support/ShapeFile.h"

namespace {

using namespace zavek::host;

constexpr double kPi = 3.14159265358979323846;

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct StepContent {
  int solids = 0;
  bool valid = false;
  double volume = 0;
};

StepContent ReadStep(const std::string& path) {
  StepContent c;
  TopoDS_Shape shape;
  EXPECT_TRUE(testsupport::ReadStepFile(path, shape));
  if (shape.IsNull()) return c;
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++c.solids;
  c.valid = BRepCheck_Analyzer(shape).IsValid();
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props);
  c.volume = props.Mass();
  return c;
}

// An operation whose region result is given by the test.
class ResultTurn : public CMill {
 public:
  bool CreateContourPath() override { return true; }
  int Edit() override { return 1; }
};

class ResultModelTest : public simtest::SimulationHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenSimulationHost("result"));
    g_Settings.SimulationCell = 0.25;
  }
  void TearDown() override { CloseSimulationHost(); }
  std::string Out(const char* name) const { return dir + "/" + name; }
  std::string WorkFile(const char* name) const { return setup->sSessionFolder.Utf8() + "/" + name; }
  int Messages(const std::string& text) const {
    int n = 0;
    for (const std::string& m : zavek::ui::TranscriptMessages())
      if (m.find(text) != std::string::npos) ++n;
    return n;
  }

  SimulationMessages messages;
};

TEST_F(ResultModelTest, SimulationStockAsStepIsTheStockLessTheRemovedVolume) {
  Add(new CCadre_T(0, 5));
  Line(20, 25, 60, 20, 25, 40, true);
  Line(20, 25, 40, 20, 25, 24, false);
  Line(20, 25, 24, 70, 25, 24, false);
  Line(70, 25, 24, 70, 25, 60, true);
  Add(new CCadre_M30(), -1);
  MbSolid* box = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 30), MbSNameMaker(1));
  SimulationEngine engine;
  engine.SetFrames(program);
  engine.SetSpeedFactor(1e6);
  engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
  engine.SetStock(box);
  delete box;
  engine.GoToFrame(0);
  engine.Start();
  HostTimers()->RunTimers(100000, 0);
  ASSERT_GT(engine.RemovedVolume(), 1000.0);

  for (const char* name : {"stock.step", "stock.STP"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(engine.ExportResult(zavek::os::Utf8ToUtf16(Out(name))));
    StepContent c = ReadStep(Out(name));
    EXPECT_EQ(c.solids, 1);
    EXPECT_TRUE(c.valid);
    const double expected = 100.0 * 50 * 30 - engine.RemovedVolume();
    EXPECT_NEAR(c.volume, expected, expected * 0.01);
    EXPECT_FALSE(FileExists(WorkFile("pResult.c3d")));
  }
}

TEST_F(ResultModelTest, RegionResultAsStepOrPartAndNothingWithoutAResult) {
  CMathFacade math;
  ResultTurn turn;
  // No result computed yet: nothing written, nothing said.
  zavek::ui::ClearTranscript();
  EXPECT_FALSE(SaveResultToPart(&turn, zavek::os::Utf8ToUtf16(Out("none.step"))));
  EXPECT_FALSE(FileExists(Out("none.step")));
  EXPECT_TRUE(zavek::ui::TranscriptMessages().empty());

  // A 100 x 50 x 30 stock with a 40 x 20 x 10 pocket taken away.
  MbSolid* stock = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 30), MbSNameMaker(1));
  MbSolid* pocket = MakeBoxSolid(MbCartPoint3D(30, 15, 20), MbCartPoint3D(70, 35, 31), MbSNameMaker(1));
  Bstr text(u"");
  turn.pRegion->pResultSolid = math.BooleanDifference(stock, pocket, text, 1);
  ASSERT_TRUE(turn.pRegion->pResultSolid);
  ASSERT_TRUE(SaveResultToPart(&turn, zavek::os::Utf8ToUtf16(Out("result.step"))));
  StepContent c = ReadStep(Out("result.step"));
  EXPECT_EQ(c.solids, 1);
  EXPECT_TRUE(c.valid);
  EXPECT_NEAR(c.volume, 100.0 * 50 * 30 - 40.0 * 20 * 10, 1.0);

  // The host's own part format: opened again, one body in the stock colour.
  ASSERT_TRUE(SaveResultToPart(&turn, zavek::os::Utf8ToUtf16(Out("result.m3d"))));
  auto part = Host().Documents()->Open(zavek::os::Utf8ToUtf16(Out("result.m3d")), false, true);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->TopPart()->BodyCount(), 1);
  EXPECT_FALSE(part->TopPart()->Property("color").empty());
  part->Close(false);

  // A name the host cannot write as a part: reported, no file, no leftovers.
  zavek::ui::ClearTranscript();
  EXPECT_FALSE(SaveResultToPart(&turn, zavek::os::Utf8ToUtf16(Out("result.txt"))));
  EXPECT_FALSE(FileExists(Out("result.txt")));
  EXPECT_EQ(Messages("Не удалось сохранить файл результата"), 1);
  EXPECT_FALSE(FileExists(WorkFile("pResult.c3d")));
  EXPECT_EQ(Host().Documents()->Count(), 1);  // only the test's own part is open

  math.DeleteSolid(turn.pRegion->pResultSolid);
  turn.pRegion->pResultSolid = nullptr;
  delete stock;
  delete pocket;
}

TEST_F(ResultModelTest, ComparisonFindsTheExcessAndTheGouges) {
  CMathFacade math;
  MbSolid* part = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 20), MbSNameMaker(1));
  // A stock 2 mm too high everywhere and cut 1 mm into the part over 10 x 50.
  MbSolid* high = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 22), MbSNameMaker(1));
  MbSolid* cut = MakeBoxSolid(MbCartPoint3D(0, 0, 19), MbCartPoint3D(10, 50, 23), MbSNameMaker(1));
  Bstr text(u"");
  MbSolid* stock = math.BooleanDifference(high, cut, text, 1);
  ASSERT_TRUE(stock);
  StockComparison c = CompareStockWithPart(math, stock, part);
  EXPECT_NEAR(c.excessVolume, 90.0 * 50 * 2, 1.0);
  EXPECT_NEAR(c.gougeVolume, 10.0 * 50 * 1, 1.0);
  StockComparison none = CompareStockWithPart(math, nullptr, part);
  EXPECT_EQ(none.excess, nullptr);
  EXPECT_EQ(none.gouges, nullptr);
  math.DeleteSolid(c.excess);
  math.DeleteSolid(c.gouges);
  math.DeleteSolid(stock);
  delete part;
  delete high;
  delete cut;
}

TEST_F(ResultModelTest, SimulationShowsTheExcessAndTheGougesUntilTheNextStart) {
  // A 10 mm cutter along Y = 25 from X 20 to 70 at Z 24 in a 100 x 50 x 30
  // stock over a part 25 high: 5 mm left above the part, 1 mm cut into it.
  Add(new CCadre_T(0, 5));
  Line(20, 25, 60, 20, 25, 40, true);
  Line(20, 25, 40, 20, 25, 24, false);
  Line(20, 25, 24, 70, 25, 24, false);
  Line(70, 25, 24, 70, 25, 60, true);
  Add(new CCadre_M30(), -1);
  MbSolid* box = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 30), MbSNameMaker(1));
  MbSolid* part = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 25), MbSNameMaker(1));
  ASSERT_TRUE(DisplayObjectFactory());
  SimulationEngine engine;
  engine.SetFrames(program);
  engine.SetSpeedFactor(1e6);
  engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
  engine.SetStock(box);
  engine.GoToFrame(0);
  engine.Start();
  HostTimers()->RunTimers(100000, 0);

  // Without a part nothing is compared.
  engine.CompareWithPart();
  EXPECT_EQ(engine.ExcessModel(), nullptr);
  EXPECT_EQ(engine.GougeModel(), nullptr);

  setup->pPartSolid = part;
  engine.CompareWithPart();
  const double slot = 50.0 * 10 + kPi * 25;  // the cutter's track seen from above
  EXPECT_NEAR(engine.GougeVolume(), slot * 1, slot * 0.05);
  EXPECT_NEAR(engine.ExcessVolume(), 100.0 * 50 * 5 - slot * 5, 100.0 * 50 * 5 * 0.02);
  ASSERT_TRUE(engine.ExcessModel());
  ASSERT_TRUE(engine.GougeModel());
  EXPECT_EQ(engine.ExcessModel()->color, 0xFF6464);
  EXPECT_EQ(engine.GougeModel()->color, 0x6464FF);
  // The gouges lie in the slot, below the part's top.
  engine.GougeModel()->CollectTriangles();
  EXPECT_NEAR(engine.GougeModel()->box[2], 24, 0.3);
  EXPECT_NEAR(engine.GougeModel()->box[5], 25, 1e-3);
  EXPECT_GT(engine.GougeModel()->box[0], 14);
  EXPECT_LT(engine.GougeModel()->box[3], 76);

  // The stock's meshes give way to the comparison; a positioning removes
  // the comparison again and shows them.
  const std::shared_ptr<Scene> scene = DocumentScene(doc.Get());
  ASSERT_TRUE(scene);
  auto stockShown = [&](bool visible) {
    ASSERT_FALSE(engine.StockView().Objects().empty());
    for (ITemporaryMesh* object : engine.StockView().Objects()) {
      const SceneObject* o = scene->Find(object->Id());
      ASSERT_TRUE(o);
      EXPECT_EQ(o->visible, visible);
    }
  };
  stockShown(false);
  engine.GoToFrame(0);
  EXPECT_EQ(engine.ExcessModel(), nullptr);
  EXPECT_EQ(engine.GougeModel(), nullptr);
  stockShown(true);
  setup->pPartSolid = nullptr;
  delete part;
  delete box;
}

}  // namespace
