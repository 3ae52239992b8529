// The setup tables: their records, the stock shapes that follow the
// catalogue folder, the default shape fitted around the part, deep copies
// and the work-folder copies of their models.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>

#include "SetupTestSupport.h"
#include "shell/DocumentStore.h"

using namespace setuptest;

class SetupTables : public SetupTest {};

TEST_F(SetupTables, RecordsOfTheTables) {
  CTableGadgets saved;
  saved.AppendRow()->sToolName = Bstr(u"Тиски");
  saved.AppendRow()->sToolName = Bstr(u"Прихват");
  saved.ObjectAt(1)->CorrectX = 12;
  saved.indObj = 1;
  ASSERT_TRUE(saved.Save());
  CTableMachine empty;
  ASSERT_TRUE(empty.Save());

  CTableGadgets loaded;
  ASSERT_TRUE(loaded.Load());
  ASSERT_EQ(loaded.nRows, 2);
  EXPECT_EQ(loaded.indObj, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded.ObjectAt(i)->nIndex, i);
    EXPECT_EQ(loaded.ObjectAt(i)->sKind, u"Device");
    EXPECT_EQ(loaded.ObjectAt(i)->sCatalogDir, u"\\DEVICES\\");
  }
  EXPECT_EQ(loaded.Selected()->CorrectX, 12.0);
  EXPECT_EQ(loaded.ObjectAt(2), nullptr);
  EXPECT_EQ(loaded.ObjectAt(-1), nullptr);
  {
    CDocumentStore s;
    ASSERT_TRUE(s.OpenRecordForRead(Bstr(u"Zavek.MILL.BASE")));
    EXPECT_EQ(s.ReadNamedValue(Bstr(u"Nobjects")).ToInt(), 0);
    EXPECT_EQ(s.ReadNamedValue(Bstr(u"indObj")).ToInt(), -1);
    EXPECT_EQ(s.record()->Count(), 2);
  }
  // A missing record leaves the rows as they are.
  CTableStock stock;
  stock.AppendRow();
  EXPECT_FALSE(stock.Load());
  EXPECT_EQ(stock.nRows, 1);

  // Deep copies: new row objects, their meshes stay with the source.
  CTableGadgets copy;
  copy = loaded;
  ASSERT_EQ(copy.nRows, 2);
  EXPECT_NE(copy.ObjectAt(0), loaded.ObjectAt(0));
  EXPECT_EQ(copy.indObj, 1);
  EXPECT_EQ(copy.ObjectAt(1)->CorrectX, 12.0);

  // A damaged count reads as no rows; a stored selection outside the rows
  // selects nothing.
  {
    CDocumentStore s;
    ASSERT_TRUE(s.OpenRecordForWrite(Bstr(u"Zavek.MILL.GADGET")));
    s.AppendInt(-4, Bstr(u"Nobjects"));
    s.AppendInt(7, Bstr(u"indObj"));
    ASSERT_TRUE(s.Commit());
  }
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.nRows, 0);
  EXPECT_EQ(loaded.Selected(), nullptr);
}

// A row count beyond the row records the document holds is damage: the
// table reads nothing (its rows stay as they were), the user is told, and a
// count of a billion allocates nothing.
TEST_F(SetupTables, ACountBeyondTheRowRecordsLoadsNothing) {
  CTableGadgets saved;
  saved.AppendRow()->sToolName = Bstr(u"Тиски");
  saved.AppendRow()->sToolName = Bstr(u"Прихват");
  ASSERT_TRUE(saved.Save());
  ASSERT_TRUE(doc->Save());
  ASSERT_TRUE(doc->Close(false));
  {
    std::string sql;
    ASSERT_TRUE(zavek::os::ReadFile(std::string(ZAVEK_TEST_DATA_DIR) + "/table-counts-damaged.sql", sql));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(partPath.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
  }
  doc = Host().Documents()->Open(zavek::os::Utf8ToUtf16(partPath), true, false);
  ASSERT_TRUE(doc);
  doc->Activate();

  CTableGadgets loaded;
  loaded.AppendRow()->sToolName = Bstr(u"прежняя");
  loaded.indObj = 0;
  EXPECT_FALSE(loaded.Load());
  ASSERT_EQ(loaded.nRows, 1);
  EXPECT_EQ(loaded.ObjectAt(0)->sToolName, u"прежняя");
  EXPECT_EQ(loaded.indObj, 0);
  std::vector<std::string> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("Zavek.MILL.GADGET"), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("повреждена"), std::string::npos) << m[0];

  // One more than there are, and the largest count a record can hold; the
  // right count still loads.
  for (int32_t count : {3, INT32_MAX, 2}) {
    {
      CDocumentStore s;
      ASSERT_TRUE(s.OpenRecordForWrite(Bstr(u"Zavek.MILL.GADGET")));
      s.AppendInt(count, Bstr(u"Nobjects"));
      s.AppendInt(1, Bstr(u"indObj"));
      ASSERT_TRUE(s.Commit());
    }
    CTableGadgets again;
    EXPECT_EQ(again.Load(), count == 2) << count;
    EXPECT_EQ(again.nRows, count == 2 ? 2 : 0) << count;
  }
}

TEST_F(SetupTables, StockShapesFollowTheCatalogueFolder) {
  const std::string stocks = addin + "/STOCKS";
  WriteModel(stocks + "/Параллелепипед.m3d", {{u"A", 1, u""}, {u"B", 1, u""}, {u"C", 1, u""}, {u"H", 1, u""}});
  WriteModel(stocks + "/Цилиндр.m3d", {{u"D", 1, u""}, {u"H", 1, u""}});
  ASSERT_TRUE(zavek::os::WriteFile(stocks + "/.svn", "x"));
  ASSERT_TRUE(zavek::os::WriteFile(stocks + "/a.b", "x"));
  CTableStock t;
  t.LoadPredefined();
  ASSERT_EQ(t.nRows, 2);
  EXPECT_EQ(t.ObjectAt(1)->sToolName, u"Цилиндр.m3d");

  // The default shape is fitted around the part's box; its model is copied
  // into the work folder of the setup.
  CSPID& s = *GetSPID();
  const std::string work = s.sSessionFolder.Utf8();
  s.InitDefaultStock();
  ASSERT_NE(s.pPartSolid, nullptr);
  EXPECT_EQ(s.SposobBuildSource, 1);
  ParamTool* shape = s.TableStock.Selected();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->sToolName, u"Параллелепипед.m3d");
  EXPECT_NEAR(shape->CorrectX, 20, 1e-6);
  EXPECT_NEAR(shape->CorrectY, 10, 1e-6);
  EXPECT_NEAR(shape->CorrectZ, 0, 1e-6);
  EXPECT_NEAR(shape->FindSlot(Bstr(u"A"))->Value, 60, 1e-6);
  EXPECT_NEAR(shape->FindSlot(Bstr(u"C"))->Value, 30, 1e-6);
  EXPECT_NEAR(shape->FindSlot(Bstr(u"H"))->Value, 30, 1e-6);
  EXPECT_NE(s.pStockSolid, nullptr);
  EXPECT_TRUE(zavek::os::FileExists(work + "/Stock_1.m3d"));
  EXPECT_TRUE(zavek::os::FileExists(work + "/Stock.c3d"));
  EXPECT_TRUE(zavek::os::FileExists(work + "/Model.c3d"));
  // A second call keeps the stock as it is.
  s.SposobBuildSource = 0;
  s.InitDefaultStock();
  EXPECT_EQ(s.SposobBuildSource, 0);

  // Saved shapes keep their values; a shape whose file left the catalogue is
  // dropped; every row takes its place's index.
  s.TableStock.ObjectAt(0)->CorrectZ = 7;
  s.TableStock.ObjectAt(1)->AngleZ = 90;
  ASSERT_TRUE(s.TableStock.Save());
  ASSERT_TRUE(zavek::os::RemoveFile(stocks + "/Параллелепипед.m3d"));
  WriteModel(stocks + "/Конус.m3d", {});
  CTableStock back;
  g_NoModelRefresh = 1;
  ASSERT_TRUE(back.Load());
  ASSERT_EQ(back.nRows, 2);
  EXPECT_EQ(back.ObjectAt(0)->sToolName, u"Конус.m3d");
  EXPECT_EQ(back.ObjectAt(1)->sToolName, u"Цилиндр.m3d");
  EXPECT_EQ(back.ObjectAt(1)->AngleZ, 90.0);
  EXPECT_EQ(back.ObjectAt(1)->nIndex, 1);
  EXPECT_EQ(back.ObjectAt(0)->CorrectZ, 0.0);
}

TEST_F(SetupTables, NoDefaultShapeInTheCatalogue) {
  CSPID s;
  s.sSessionFolder = Bstr(dir + "/work");
  ASSERT_TRUE(zavek::os::MakeFolders(s.sSessionFolder.Utf8()));
  s.InitDefaultStock();
  EXPECT_EQ(s.TableStock.indObj, -1);
  EXPECT_EQ(s.pStockSolid, nullptr);
  std::vector<std::string> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "Не найден файл Параллелепипед.m3d");
  EXPECT_EQ(m[1], "Не найден файл заготовки\n");
}

TEST_F(SetupTables, WorkFolderCopiesOfAKind) {
  const std::string f = dir + "/work";
  ASSERT_TRUE(zavek::os::MakeFolders(f));
  for (const char* n : {"Device_1.m3d", "Device_2.a3d", "Tool_1.m3d", "Device_3.txt", "Device.m3d"})
    ASSERT_TRUE(zavek::os::WriteFile(f + "/" + n, "x"));
  CTableGadgets t;
  DeleteKindCopies(t, f);
  EXPECT_EQ(zavek::os::ListFolder(f), (std::vector<std::string>{"Device.m3d", "Device_3.txt", "Tool_1.m3d"}));
}
