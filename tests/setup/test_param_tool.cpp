// The tool and setup-object record: defaults, comparison, copies with their
// display objects, and its record in a real part document.
#include <gtest/gtest.h>

#include "display/ModelTess.h"
#include "display/UnitChain.h"
#include "SetupTestSupport.h"
#include "shell/DocumentStore.h"

using namespace setuptest;

TEST(ParamToolRecord, DefaultsComparisonAndCopies) {
  ParamTool a;
  EXPECT_EQ(a.sExt, u".m3d");
  EXPECT_EQ(a.sCatalogDir, u"\\TOOLS\\");
  EXPECT_EQ(a.sKind, u"Tool");
  EXPECT_EQ(a.M34, 3);
  EXPECT_EQ(a.ToolPrice, 3500.0);
  EXPECT_EQ(a.ToolNorm, 10.0);
  EXPECT_TRUE(a.isFromCatalog);
  EXPECT_EQ(a.Npv, 0);

  a.sToolName = Bstr(u"Фреза");
  a.variables.push_back({"D", 10.0});
  ParamTool b(a);
  struct Case {
    double delta;
    bool same;
  } cases[] = {{0.0001, true}, {0.00011, false}};
  for (const Case& c : cases) {
    b.Variables[0].Value = 10.0 + c.delta;
    EXPECT_EQ(a.IsSameAs(b), c.same) << c.delta;
  }
  ParamTool none;  // Npv 0: names and isFromCatalog only
  none.sToolName = Bstr(u"Фреза");
  b.sToolName = Bstr(u"Фреза");
  EXPECT_TRUE(none.IsSameAs(b));
  b.isFromCatalog = false;
  EXPECT_FALSE(none.IsSameAs(b));

  // Display objects stay with the row that built them: copies never share
  // them (no double delete), and assigning a row drops the target's own.
  a.pMesh = new CModelTess();
  a.pUnits = new CUnitChain();
  ParamTool c(a);
  EXPECT_EQ(c.pMesh, nullptr);
  EXPECT_EQ(c.pUnits, nullptr);
  c.pMesh = new CModelTess();
  c = a;
  EXPECT_EQ(c.pMesh, nullptr);
  EXPECT_EQ(c.sToolName, u"Фреза");
  a = a;
  EXPECT_NE(a.pMesh, nullptr);
  a.Reset();
  EXPECT_EQ(a.pMesh, nullptr);
  EXPECT_EQ(a.sToolName, u"");
}

TEST(ParamToolRecord, VariableListOfTheOperations) {
  ParamTool t;
  for (int i = 0; i < 35; ++i) t.variables.push_back({"v" + std::to_string(i), double(i)});
  EXPECT_EQ(t.Npv, 30);
  EXPECT_EQ(t.variables.size(), 30);
  ASSERT_NE(t.FindVariable("v29"), nullptr);
  EXPECT_EQ(*t.FindVariable("v29"), 29.0);
  EXPECT_EQ(t.FindVariable("v30"), nullptr);
  t.TypeValue = 4;
  EXPECT_EQ(t.nType, 4.0);
}

class ToolStorage : public SetupTest {};

TEST_F(ToolStorage, RecordRoundTripThroughTheSavedDocument) {
  ParamTool t;
  t.Position = 7;
  t.isFromCatalog = false;
  t.sToolName = Bstr(u"Сверло");
  t.sPsevName = Bstr(u"Сверло 8");
  t.sFileName = Bstr(u"/elsewhere/drill.m3d");
  t.nTimeFileHigh = 12;
  t.nTimeFileLow = -5;
  t.AngleZ = 90;
  t.CorrectX = 1.5;
  t.Wear = 0.1;
  t.M34 = 4;
  t.ToolPrice = 4000;
  t.ToolNorm = 12.5;
  t.variables.push_back({"d_centr", 8});
  t.variables.push_back({"angle_side", 118});
  t.Variables[1].Form = Bstr(u"100+18");
  t.Variables[1].ValueD = 120;
  VersionTool() = 17;
  t.Save(Bstr(u"Zavek.MILL.TOOLS1.T0"));
  EXPECT_EQ(VersionTool(), 18);
  ASSERT_TRUE(doc->Save());
  ASSERT_TRUE(doc->Close(false));
  doc = Host().Documents()->Open(zavek::os::Utf8ToUtf16(partPath), true, false);
  ASSERT_TRUE(doc);

  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.TOOLS1.T0")));
    // 18 values, two for the plain variable, four for the formula, then the
    // price and the hourly rate.
    EXPECT_EQ(store.record()->Count(), 18 + 2 + 4 + 2);
    EXPECT_EQ(store.record()->NameAt(18), u"n0");
    EXPECT_EQ(store.record()->NameAt(22), u"f1");
    EXPECT_EQ(store.record()->NameAt(24), u"ToolPrice");
    EXPECT_EQ(store.record()->NameAt(25), u"ToolNorm");
  }
  ParamTool r;
  ASSERT_TRUE(r.Load(Bstr(u"Zavek.MILL.TOOLS1.T0")));
  EXPECT_EQ(r.Position, 7);
  EXPECT_FALSE(r.isFromCatalog);
  EXPECT_EQ(r.sPsevName, u"Сверло 8");
  EXPECT_EQ(r.sFileName, u"/elsewhere/drill.m3d");  // no sRefrName: the stored path stays
  EXPECT_EQ(r.nTimeFileLow, -5);
  EXPECT_EQ(r.AngleZ, 90.0);
  EXPECT_EQ(r.M34, 4);
  EXPECT_EQ(r.ToolPrice, 4000.0);
  EXPECT_EQ(r.ToolNorm, 12.5);
  ASSERT_EQ(r.Npv, 2);
  EXPECT_TRUE(r.Variables[1].isFormValid);
  EXPECT_EQ(r.Variables[1].Value, 118.0);
  EXPECT_EQ(r.d_centr, 8.0);
  EXPECT_EQ(r.Diameter, 8.0);
  EXPECT_EQ(r.Rcorr, 4.0);
  EXPECT_EQ(r.angle_side, 118.0);
  EXPECT_FALSE(r.Load(Bstr(u"Zavek.MILL.TOOLS1.T9")));
}

TEST_F(ToolStorage, OlderLayoutsDamagedCountsAndFallbacks) {
  auto write = [](std::vector<std::pair<const char16_t*, Variant>> values) {
    CDocumentStore s;
    ASSERT_TRUE(s.OpenRecordForWrite(Bstr(u"T")));
    for (auto& v : values) s.AppendNamedValue(v.second, Bstr(v.first));
    ASSERT_TRUE(s.Commit());
  };
  // A row of an older document (layout 17) with a formula that does not
  // evaluate: its fallback value is taken. M34 missing gives 3.
  write({{u"Npv", Variant(3)}, {u"sName0", Variant(u"Rcorr")}, {u"Value0", Variant(5.0)},
         {u"sName1", Variant(u"d_centr")}, {u"Value1", Variant(8.0)},
         {u"sName2", Variant(u"x")}, {u"Value2", Variant(1.0)}, {u"Form2", Variant(u"nosuch+1")},
         {u"D2", Variant(2.5)}});
  VersionTool() = 17;
  g_NoModelRefresh = 1;
  ParamTool r;
  ASSERT_TRUE(r.Load(Bstr(u"T")));
  EXPECT_EQ(r.M34, 3);
  ASSERT_EQ(r.Npv, 3);
  EXPECT_EQ(r.Variables[0].sName, u"Rcorr");
  EXPECT_EQ(r.Variables[2].Value, 2.5);
  EXPECT_FALSE(r.Variables[2].isFormValid);
  EXPECT_EQ(r.Rcorr, 4.0);  // the later d_centr overrides the radius
  EXPECT_EQ(r.Diameter, 8.0);
  VersionTool() = 18;

  // A count beyond the 30 slots reads 30; "__D" alone gives the diameter.
  write({{u"Npv", Variant(1000)}, {u"M34", Variant(0)}, {u"n0", Variant(u"__D")}, {u"v0", Variant(12.0)}});
  ParamTool d;
  ASSERT_TRUE(d.Load(Bstr(u"T")));
  EXPECT_EQ(d.Npv, 30);
  EXPECT_EQ(d.M34, 3);
  EXPECT_EQ(d.Diameter, 12.0);
  EXPECT_EQ(d.Rcorr, 6.0);
  // A value of the wrong kind raises the host call failure.
  write({{u"Position", Variant(u"abc")}});
  EXPECT_THROW(d.Load(Bstr(u"T")), ComError);
}

// The price and hourly rate of the cost estimate: a record written before
// they were kept, or one holding no price, leaves the tool's own.
TEST_F(ToolStorage, PriceAndRateOfOlderOrDamagedRecordsKeepTheTools) {
  g_NoModelRefresh = 1;
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, Variant>> values;
    double price, rate;
  } cases[] = {
      {"older record", {{u"Npv", Variant(0)}}, 3500, 10},
      {"stored", {{u"ToolPrice", Variant(0.0)}, {u"ToolNorm", Variant(7.5)}}, 0, 7.5},
      {"negative", {{u"ToolPrice", Variant(-100.0)}, {u"ToolNorm", Variant(-1.0)}}, 3500, 10},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CDocumentStore s;
      ASSERT_TRUE(s.OpenRecordForWrite(Bstr(u"T")));
      for (auto& v : c.values) s.AppendNamedValue(v.second, Bstr(v.first));
      ASSERT_TRUE(s.Commit());
    }
    ParamTool r;
    ASSERT_TRUE(r.Load(Bstr(u"T")));
    EXPECT_EQ(r.ToolPrice, c.price);
    EXPECT_EQ(r.ToolNorm, c.rate);
  }
}
