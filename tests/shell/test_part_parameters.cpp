// The part parameters read from the host part: properties, mass from the
// solid and the density, dimensions with tolerances, roughness signs, the
// steel table, and the plan's scope that ends with them.
#include <BRepPrimAPI_MakeBox.hxx>

#include "PlanTestSupport.h"
#include "platform/os/TextCodec.h"
#include "postproc/ParametersPart.h"

using namespace shelltest;

namespace {

std::string Cp(const char* utf8) { return zavek::os::Utf8ToCp1251(utf8); }

struct Table : IPartVariableTable {
  void SetRowCount(int rows) override { cells.assign(rows, std::vector<std::u16string>(3)); }
  void SetCell(int row, int column, const std::u16string& text) override { cells.at(row).at(column) = text; }
  void Update() override { ++updates; }
  std::vector<std::vector<std::u16string>> cells;
  int updates = 0;
};

class PartParametersTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    doc = NewPart();
    part = doc->TopPart();
    part->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(10, 20, 30)).Shape(), "box");
    part->AddVariable(u"L1", 7, u"длина выступа");
    part->SetProperty("name", u"Плита");
    part->SetProperty("material", u"Сталь 40Х ГОСТ 4543-71");
    part->SetProperty("density", u"7.85");
    part->SetProperty("roughness", u"Ra 6,3");
    part->SetProperty("roughness signs", u"Ra 3,2;Rz 20;Ra 1,6");
    part->SetProperty("dimensions", u"L 50;L 30 -0.1 0.05;L 0;L 12;D 20 -0,1 0,05");
  }
  double* Number(const char* name) { return params.FindVariable(Cp(name)); }

  ComPtr<IDocument> doc;
  ComPtr<IPart> part;
  DETAIL_PARAMETERS params;
};

TEST_F(PartParametersTest, PropertiesMassDimensionsAndRoughness) {
  EXPECT_FALSE(params.ReadFromModel(false));  // no reference book was read
  // Mass of a 10 x 20 x 30 box of 7.85 g/cm3, in kg.
  ASSERT_NE(Number("MODEL.Mass"), nullptr);
  EXPECT_NEAR(*Number("MODEL.Mass"), 6000 * 7.85 / 1e6, 1e-9);
  EXPECT_DOUBLE_EQ(*Number("MODEL.Density"), 7.85);
  EXPECT_DOUBLE_EQ(*Number("MODEL.RGH"), 6.3);
  // The model's variable takes "L1": the first linear dimension is skipped,
  // a zero one too, each using up its number.
  EXPECT_DOUBLE_EQ(*Number("MODEL.L1"), 7);
  EXPECT_DOUBLE_EQ(*Number("MODEL.L2"), 30);
  EXPECT_EQ(Number("MODEL.L3"), nullptr);
  EXPECT_DOUBLE_EQ(*Number("MODEL.L4"), 12);
  EXPECT_DOUBLE_EQ(*Number("MODEL.D1"), 20);
  EXPECT_DOUBLE_EQ(*Number("MODEL.D1.l"), -0.1);
  EXPECT_DOUBLE_EQ(*Number("MODEL.D1.h"), 0.05);
  EXPECT_NEAR(*Number("MODEL.D1.t"), 0.15, 1e-12);
  EXPECT_NEAR(*Number("MODEL.L2.t"), 0.15, 1e-12);
  for (const char* none : {"MODEL.D1.", "MODEL.D1.x", "MODEL.D1.hh", "MODEL.Name", "D1", "MODEL.L1.h"})
    EXPECT_EQ(Number(none), nullptr) << none;
  EXPECT_DOUBLE_EQ(*Number("MODEL.Ra1"), 3.2);
  EXPECT_DOUBLE_EQ(*Number("MODEL.Rz1"), 20);
  EXPECT_DOUBLE_EQ(*Number("MODEL.Ra2"), 1.6);
  // Texts.
  ASSERT_NE(params.FindText("MODEL.Name"), nullptr);
  EXPECT_EQ(*params.FindText("MODEL.Name"), Cp("Плита"));
  EXPECT_EQ(params.FindText("MODEL.Mark"), nullptr);  // an empty designation makes no variable
  // The table of the setup panel.
  Table table;
  params.FillVariableTable(table);
  EXPECT_EQ(table.updates, 1);
  ASSERT_EQ(table.cells.size(), params.Variables().Count() + 1);
  bool found = false;
  for (const auto& row : table.cells)
    if (row[0] == u"D1") {
      found = true;
      EXPECT_EQ(row[1], u"20 (-0.1; 0.05)");
      EXPECT_EQ(row[2], u"диаметральный размер");
    }
  EXPECT_TRUE(found);
}

TEST_F(PartParametersTest, SteelTableAndMaterialRecord) {
  params.ReadFromModel(false);
  EXPECT_DOUBLE_EQ(*Number("MODEL.GrGOST4543"), 1);
  EXPECT_DOUBLE_EQ(*Number("MODEL.HB"), 217);
  EXPECT_DOUBLE_EQ(*Number("MODEL.SigmV"), 980);
  ASSERT_NE(Number("MTRL.C"), nullptr);
  EXPECT_DOUBLE_EQ(*Number("MTRL.C"), 0.4);
  EXPECT_DOUBLE_EQ(*Number("MTRL.Density"), 7.85);
  EXPECT_DOUBLE_EQ(*Number("MTRL.HB"), 217);
  ASSERT_NE(params.FindText("MTRL.sMaterial"), nullptr);
  EXPECT_EQ(*params.FindText("MTRL.sMaterial"), Cp("Сталь 40Х ГОСТ 4543-71"));
  // MC codes: a letter, digits and a point.
  params.sMCcode = u"K3.2";
  params.ReadFromModel(false);
  EXPECT_DOUBLE_EQ(*Number("MODEL.MCcode"), 432);
  params.sMCcode = u"P1";
  params.ReadFromModel(false);
  EXPECT_EQ(Number("MODEL.MCcode"), nullptr);
  // A reading again rebuilds the list, never doubles it.
  const size_t count = params.Variables().Count();
  params.ReadFromModel(false);
  EXPECT_EQ(params.Variables().Count(), count);
}

TEST_F(PartParametersTest, PlanScopeEndsWithThePartAndKeepsTheMaterialValues) {
  CPLAN plan;
  plan.ReadPartParameters(false);
  double value = 0;
  ASSERT_TRUE(EvaluateParameterExpression(plan.GetPlanScope(), &value, "MODEL.D1+MTRL.HB", true));
  EXPECT_DOUBLE_EQ(value, 20 + 217);
  EXPECT_DOUBLE_EQ(plan.partValues.HB, 217);
  EXPECT_EQ(plan.partValues.sMaterial.Utf16(), u"Сталь 40Х ГОСТ 4543-71");
  // A mass set on the part by hand wins over the computed one.
  part->SetProperty("mass", u"2,5");
  plan.ReadPartParameters(false);
  ASSERT_TRUE(EvaluateParameterExpression(plan.GetPlanScope(), &value, "MODEL.Mass", true));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

// A part without a density of its own weighs what the reference book's
// density of its material gives: the host leaves its mass empty then.
TEST_F(PartParametersTest, MassFromTheBooksDensity) {
  struct Reader {
    static bool Read(const std::u16string&, MATERIAL* material) {
      material->density = 2.7;
      return true;
    }
  };
  MaterialBookReaderFunction saved = MaterialBookReader();
  MaterialBookReader() = &Reader::Read;
  part->SetProperty("density", u"");
  part->SetProperty("material", u"АМг6");
  part->SetProperty("material.location", u"book:АМг6");
  ASSERT_TRUE(part->Property("mass").empty());
  params.ReadFromModel(true);
  MaterialBookReader() = saved;
  EXPECT_DOUBLE_EQ(*Number("MODEL.Density"), 2.7);
  EXPECT_NEAR(*Number("MODEL.Mass"), 6000 * 2.7 / 1e6, 1e-9);
  // Without any density the part has no mass to give.
  part->SetProperty("material.location", u"");
  part->SetProperty("material", u"");
  DETAIL_PARAMETERS none;
  none.ReadFromModel(true);
  EXPECT_EQ(none.FindVariable(Cp("MODEL.Mass")), nullptr);
}

}  // namespace
