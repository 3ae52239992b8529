// The catalogues the build lays out beside the add-in: every model opens as
// a part document with one valid body sized by its variables, carries the
// variables the setup reads, and loads into a tool position or a setup table.
#include <gtest/gtest.h>

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <Bnd_Box.hxx>

#include <algorithm>
#include <cmath>
#include <map>

#include "SetupTestSupport.h"
#include "platform/os/Process.h"
#include "setup/TableObj.h"

using namespace setuptest;

namespace {

// Opens the staged catalogue models and loads them through the setup's own rows and tables, then
// runs the generator on small sources. The sizes and variables in kModels are checked on the
// documents directly; the later tests go through ParamTool, with the fixture pointing the add-in
// folder at the stage. A loaded tool works on a copy in the session folder, so changes are looked
// for there while the staged file must keep its values. The generator runs as a separate process
// and is judged by exit status, error text and output file.
const std::string kStage = ZAVEK_STAGE_DIR;

// A width of 0 leaves X and Y unchecked, as for the box stock, whose sides of 100 and 80 differ.
// The height is compared for every model.
struct CatalogueModel {
  // The leading folder also selects the extra checks: TOOLS/ and STOCKS/ each have their own rule
  // for the origin.
  const char* file;  // below the stage folder
  // Variables the model must carry, with their values.
  std::map<std::u16string, double> values;
  // Size of the body's box along X (= Y) and Z.
  double width, height;
};

// The end mill without a size in its name is expected at 10 by 72 here, as stored in the file; a
// row that loads it gets the first size of its table, 6.
const CatalogueModel kModels[] = {
    {"TOOLS/Фрезы концевые/Фреза концевая D6 ГОСТ 17025-71.m3d", {{u"__D", 6}, {u"L", 57}}, 6, 57},
    {"TOOLS/Фрезы концевые/Фреза концевая D10 ГОСТ 17025-71.m3d", {{u"__D", 10}, {u"L", 72}}, 10, 72},
    {"TOOLS/Фрезы концевые/Фреза концевая D16 ГОСТ 17025-71.m3d", {{u"__D", 16}, {u"L", 92}}, 16, 92},
    {"TOOLS/Фрезы концевые/Фреза концевая ГОСТ 17025-71.m3d", {{u"__D", 10}, {u"L", 72}}, 10, 72},
    {"TOOLS/Фрезы сферические/Фреза сферическая D8.m3d", {{u"__D", 8}, {u"r", 4}, {u"L", 63}}, 8, 63},
    {"TOOLS/Сверла/Сверло D8 ГОСТ 10902-77.m3d", {{u"__D", 8}, {u"L", 117}}, 8, 117},
    {"DEVICES/Тиски станочные 125.m3d", {{u"A", 250}, {u"B", 125}}, 0, 100},
    {"MACHINES/Стол станка 630x400.m3d", {{u"A", 630}, {u"B", 400}}, 0, 80},
    {"STOCKS/Параллелепипед.m3d", {{u"A", 100}, {u"B", 80}, {u"C", 30}}, 0, 30},
    {"STOCKS/Цилиндр.m3d", {{u"D", 100}, {u"H", 50}}, 100, 50},
};

class Catalogue : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so an unbuilt catalogue gives
    // this message and not a string of failed opens.
    ASSERT_TRUE(zavek::os::FolderExists(kStage + "/TOOLS")) << "the catalogue is not built in " << kStage;
    // Set after the base SetUp, so that the stage replaces any add-in folder chosen there.
    SetAddinFolder(kStage);
  }
};

}  // namespace

TEST_F(Catalogue, EveryModelOpensWithItsBodyAndVariables) {
  for (const CatalogueModel& m : kModels) {
    SCOPED_TRACE(m.file);
    ComPtr<IDocument> model = Host().Documents()->Open(zavek::os::Utf8ToUtf16(kStage + "/" + m.file), false, true);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->Type(), kDocumentPart);
    ComPtr<IPart> part = model->TopPart();
    ASSERT_EQ(part->BodyCount(), 1);
    const TopoDS_Shape body = part->Body(0);
    EXPECT_TRUE(BRepCheck_Analyzer(body).IsValid());
    Bnd_Box box;
    // The two flags turn off triangulation and shape tolerances, so the box follows the exact
    // geometry; a box padded by tolerances could miss the 1e-4 limit.
    BRepBndLib::AddOptimal(body, box, false, false);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    EXPECT_NEAR(z1 - z0, m.height, 1e-4);
    if (m.width > 0) {
      EXPECT_NEAR(x1 - x0, m.width, 1e-4);
      EXPECT_NEAR(y1 - y0, m.width, 1e-4);
    }
    for (const auto& [name, value] : m.values) {
      ComPtr<IVariable> v = part->VariableByName(name);
      ASSERT_TRUE(v) << zavek::os::Utf16ToUtf8(name);
      EXPECT_EQ(v->Value(), value);
      EXPECT_FALSE(v->Note().empty());
    }
    // A row has a limited number of variable slots and drops what does not fit, so a larger model
    // would lose variables on loading.
    EXPECT_LE(part->VariableCount(), kMaxToolVariables);
    EXPECT_FALSE(part->Property("name").empty());
    // Tools stand on their tip at the origin; every tool gives the
    // operations its feed, spindle speed and (hidden) type.
    if (std::string(m.file).rfind("TOOLS/", 0) == 0) {
      EXPECT_NEAR(z0, 0, 1e-4);
      for (const char16_t* name : {u"FEED", u"SPIN", u"TYPE_"}) EXPECT_TRUE(part->VariableByName(name));
      // The % at the end of a note is the mark that makes a variable hidden.
      EXPECT_EQ(part->VariableByName(u"TYPE_")->Note().back(), u'%');
    }
    // Stock shapes have their origin at the centre of the top face.
    if (std::string(m.file).rfind("STOCKS/", 0) == 0) {
      EXPECT_NEAR(z1, 0, 1e-4);
      // Opposite ends cancel when the shape is centred: a length of 100 runs from -50 to 50.
      EXPECT_NEAR(x0 + x1, 0, 1e-4);
      EXPECT_NEAR(y0 + y1, 0, 1e-4);
    }
    model->Close(false);
  }
}

TEST_F(Catalogue, ToolsLoadIntoToolPositionsWithTheirSizes) {
  struct Case {
    const char16_t* file;  // as the catalogue dialog hands it back
    double diameter, corner;
    const char16_t* gost;
  } cases[] = {
      {u"Фрезы концевые\\Фреза концевая D6 ГОСТ 17025-71.m3d", 6, 0, u"ГОСТ 17025-71"},
      {u"Фрезы концевые\\Фреза концевая D10 ГОСТ 17025-71.m3d", 10, 0, u"ГОСТ 17025-71"},
      {u"Фрезы концевые\\Фреза концевая D16 ГОСТ 17025-71.m3d", 16, 0, u"ГОСТ 17025-71"},
      {u"Фрезы сферические\\Фреза сферическая D8.m3d", 8, 4, u""},
      {u"Сверла\\Сверло D8 ГОСТ 10902-77.m3d", 8, 0, u"ГОСТ 10902-77"},
  };
  CSPID* s = GetSPID();
  int position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(c.file));
    ParamTool& t = s->Tools[position];
    std::u16string name = c.file;
    // Leaves the bare model name: the folder goes with the backslash, then the four characters of
    // ".m3d".
    name = name.substr(name.find(u'\\') + 1);
    name = name.substr(0, name.size() - 4);
    t.sToolName = t.sPsevName = Bstr(name);
    t.sFileName = Bstr(c.file);
    t.LoadModel();
    ASSERT_TRUE(t.isModelLoaded);
    EXPECT_FALSE(t.isModelMissing);
    // Positions count from 0 but the copies from 1, so Tools[0] gets Tool_1.m3d.
    EXPECT_EQ(t.sModelPath.Utf8(), s->sSessionFolder.Utf8() + "/Tool_" + std::to_string(position + 1) + ".m3d");
    EXPECT_EQ(t.Diameter, c.diameter);
    EXPECT_EQ(t.Rcorr, c.diameter / 2);
    EXPECT_EQ(t.CorrectionRadius(), c.diameter / 2);
    // Only the ball mill has a corner radius, 4 for its diameter of 8.
    EXPECT_EQ(t.CornerR, c.corner);
    EXPECT_GT(t.nType, 0);
    ASSERT_TRUE(t.FindVariable("FEED"));
    EXPECT_GT(*t.FindVariable("FEED"), 0);
    // The designation is taken out of sPsevName, set above; a name without one gives an empty
    // string.
    t.GetGostDesignation();
    EXPECT_EQ(t.sGOST, c.gost);
    ++position;
  }
  EXPECT_TRUE(Messages().empty());

  // A changed diameter goes into the position's copy of the model and comes
  // back as the tool's size; the catalogue file keeps its own.
  ParamTool& t = s->Tools[1];
  t.FindSlot(Bstr(u"__D"))->Value = 12;
  // Setting the slot alone does not touch the model; this call writes the copy and then refreshes
  // Diameter from it.
  t.ApplyVariablesToModel();
  EXPECT_EQ(t.Diameter, 12.0);
  EXPECT_EQ(ModelVariables(kStage + "/TOOLS/Фрезы концевые/Фреза концевая D10 ГОСТ 17025-71.m3d")[0].value, 10.0);
}

TEST_F(Catalogue, StandardToolChoosesItsSizeFromTheVariableTable) {
  ParamTool& t = GetSPID()->Tools[0];
  t.sToolName = t.sPsevName = Bstr(u"Фреза концевая ГОСТ 17025-71");
  t.sFileName = Bstr(u"Фрезы концевые\\Фреза концевая ГОСТ 17025-71.m3d");
  t.LoadModel();
  ASSERT_TRUE(t.hasVariableTable);
  EXPECT_EQ(t.Diameter, 6.0);  // a row without values of its own takes the table's first size
  // Queued before ChooseTableRow, because the dialog opens inside that call and needs its answer
  // ready.
  driver.QueueModal(zavek::ui::ModalScript::Dialog("VariableTable").Set("row", "4").Ok());  // D16
  ASSERT_TRUE(t.ChooseTableRow());
  EXPECT_EQ(t.sTableRow, u"D16");
  EXPECT_EQ(t.Diameter, 16.0);
  // The length changes along with the diameter, since a table row sets both.
  EXPECT_EQ(*t.FindVariable("L"), 92.0);
}

TEST_F(Catalogue, StockShapesFitAroundThePart) {
  CTableStock stocks;
  stocks.LoadPredefined();
  std::vector<std::u16string> names;
  for (int i = 0; i < stocks.nRows; ++i) names.push_back(stocks.ObjectAt(i)->sToolName.Utf16());
  // Sorted so that the comparison does not depend on the order in which the folder was read.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Параллелепипед.m3d", u"Цилиндр.m3d"}));

  // The part is the box (-10, -20, -30) .. (50, 40, 0).
  MbSolid* solid =
      MbOcct::NewSolid(BRepPrimAPI_MakeBox(gp_Pnt(-10, -20, -30), gp_Pnt(50, 40, 0)).Shape(), MbSNameMaker());
  // Holds a reference of the test's own while the stock table uses the solid.
  solid->AddRef();
  stocks.SelectDefaultShape(solid);
  solid->Release();
  ParamTool* shape = stocks.Selected();
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->sToolName, u"Параллелепипед.m3d");
  shape->LoadModel();
  ASSERT_TRUE(shape->isModelLoaded);
  std::vector<ModelVariable> v = ModelVariables(shape->sModelPath.Utf8());
  ASSERT_EQ(v.size(), 3u);
  // The sizes are the part's extents without allowance: 50 - (-10) = 60, 40 - (-20) = 60 and 0 -
  // (-30) = 30.
  EXPECT_EQ(v[0].value, 60.0);
  EXPECT_EQ(v[1].value, 60.0);
  EXPECT_EQ(v[2].value, 30.0);
}

TEST_F(Catalogue, FixturesAndMachinePartsLoadIntoTheirTables) {
  CTableGadgets fixtures;
  CTableMachine machine;
  struct Case {
    CTableObj* table;
    const char16_t* file;
    const char16_t* firstVariable;
  } cases[] = {{&fixtures, u"Тиски станочные 125.m3d", u"A"}, {&machine, u"Стол станка 630x400.m3d", u"A"}};
  for (const Case& c : cases) {
    ParamTool* row = c.table->AppendRow();
    row->sToolName = row->sPsevName = Bstr(c.file);
    // No folder in front, as both models lie directly in their catalogue's folder.
    row->sFileName = Bstr(c.file);
    row->LoadModel();
    ASSERT_TRUE(row->isModelLoaded) << zavek::os::Utf16ToUtf8(c.file);
    EXPECT_GT(row->Npv, 3);
    EXPECT_EQ(row->Variables[0].sName, c.firstVariable);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Catalogue, GeneratorRefusesFaultySourcesAndWritesNothing) {
  const std::string generator = zavek::os::FolderOf(kStage) + "/tools/make_catalogue";
  ASSERT_TRUE(zavek::os::FileExists(generator));
  const std::string good =
      "kind Tool\ngenerator flat_end_mill\nvar __D 10 Диаметр\nvar l 20\nvar L 60\nvar d 10\n";
  struct Case {
    // An empty error means the source must be accepted; otherwise the text has to occur somewhere
    // in the error output.
    std::string source, place, error;
  } cases[] = {
      {good, "TOOLS/a.m3d", ""},
      {good + "var l 5\n", "TOOLS/b.m3d", "line 7: the variable l is given twice"},
      {"kind Tool\ngenerator flat_end_mill\nvar __D 1O\n", "TOOLS/c.m3d", "line 3: '1O' is not a number"},
      {good, "STOCKS/d.m3d", "belongs in the folder TOOLS"},
      {good, "TOOLS/x/y/z/e.m3d", "too deep"},
      {"kind Tool\ngenerator drill\nvar __D 8\n", "TOOLS/f.m3d", "needs the variable l"},
      {"kind Tool\ngenerator flat_end_mill\nvar __D 10\nvar l 20\nvar L 10\nvar d 10\n", "TOOLS/g.m3d",
       "L must be longer"},
      {"kind Stock\ngenerator box_stock\nvar A 1\nvar B 1\nvar C 1\ntable A\n", "STOCKS/h.m3d", "at least one row"},
      {good + "shell rm -rf /\n", "TOOLS/i.m3d", "unknown statement 'shell'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    // The source file is overwritten for each case, but every case has its own output path, so the
    // accepted model cannot be mistaken for the output of a refused one.
    const std::string source = dir + "/model.model", output = dir + "/out/" + c.place;
    ASSERT_TRUE(zavek::os::WriteFile(source, c.source));
    zavek::os::ProcessOptions run;
    run.program = generator;
    run.args = {source, output};
    // In a sanitizer build a leak report would change the exit status checked below.
    run.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    run.timeoutMs = 60000;
    const zavek::os::ProcessResult r = zavek::os::RunProcess(run);
    if (c.error.empty()) {
      EXPECT_TRUE(r.Succeeded()) << r.err;
      EXPECT_TRUE(zavek::os::FileExists(output));
    } else {
      // Exactly 1, so that a crash or a timeout does not pass as a refusal.
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      EXPECT_FALSE(zavek::os::PathExists(output));
    }
  }
}
