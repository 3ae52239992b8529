// The setup object and its records over a real part document: defaults,
// copies, the coordinate-system and postprocessor link, the error latch,
// tool positions, deletion and the import of another part's tool table.
#include <gtest/gtest.h>

#include "core/LSC.h"
#include "postproc/PostProcessor.h"
#include "SetupTestSupport.h"
#include "shell/DocumentStore.h"

using namespace setuptest;

namespace {

// The base fixture supplies the part document and its folders. This one adds the LinuxCNC
// postprocessor to the test's own addin folder, so that a setup can find it by name. Tests save
// with one CSPID and load with another, so that values have to pass through the document's
// records.
class SetupRecords : public SetupTest {
 protected:
  // The base SetUp goes first, because the target path is built from addin after it has run.
  void SetUp() override {
    SetupTest::SetUp();
    ASSERT_TRUE(zavek::os::CopyFile(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/LinuxCNC.py3",
                                    addin + "/POSTPROCESSORS/LinuxCNC.py3"));
  }
  // Saves, closes and opens the part again, so that what a test reads next comes from the file and
  // not from the open document. doc then points to a new document object.
  void Reopen() {
    ASSERT_TRUE(doc->Save());
    ASSERT_TRUE(doc->Close(false));
    doc = Host().Documents()->Open(zavek::os::Utf8ToUtf16(partPath), true, false);
    ASSERT_TRUE(doc);
  }
  // The origin (5, 6, 7) is away from zero, so a loaded system can be told from a cleared one. The
  // axes stay parallel to the part's.
  ComPtr<ICoordinateSystem> AddLsc() {
    const double o[3] = {5, 6, 7}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    return doc->TopPart()->AddCoordinateSystem(u"ЛСК 1", o, x, z);
  }
  // rfind with start 0 can match only at the beginning, so this counts the messages that start
  // with head, whatever text follows it.
  static int Count(const std::vector<std::string>& messages, const std::string& head) {
    int n = 0;
    for (const std::string& m : messages) n += m.rfind(head, 0) == 0;
    return n;
  }
};

}  // namespace

TEST_F(SetupRecords, NewSetupCopiesAndAccessors) {
  CSPID s;
  EXPECT_EQ(s.Npositions, 10);
  EXPECT_EQ(s.InitialPoint.Z, 250.0);
  EXPECT_EQ(s.SaftyZone.Z0, 20.0);
  EXPECT_EQ(s.SaftyZone.Z1, 100.0);
  EXPECT_EQ(s.StepBezie, 0.01);
  EXPECT_EQ(s.indTool, -1);
  EXPECT_EQ(s.GetPostProcessor(), nullptr);
  EXPECT_EQ(s.PostProcessors.Count(), 1);
  // With 10 positions the valid indexes are 0 to 9. One step outside at either end gives null.
  for (int i : {-1, 10}) EXPECT_EQ(s.GetToolPosition(i), nullptr);
  EXPECT_EQ(s.GetToolPosition(9)->nIndex, 9);
  // Kinds outside the list give a null name, so a caller has to check before using it. Kind 3
  // still has a name, and it comes as CP1251 text.
  for (int k : {-1, 4}) {
    s.nSposobStock = k;
    EXPECT_EQ(s.GetStockKindName(), nullptr);
  }
  s.nSposobStock = 3;
  EXPECT_EQ(zavek::os::Cp1251ToUtf8(s.GetStockKindName()), "Отливка");

  // A copy takes the setup's values, finds its postprocessor in its own
  // list, and leaves what is not the setup's own alone.
  s.sNamePostProcessor = Bstr(u"LinuxCNC");
  // The search goes by sNamePostProcessor, so the name has to be set before this call.
  s.pPostProcessor = s.FindPostProcessor();
  ASSERT_NE(s.pPostProcessor, nullptr);
  s.pLSC = AddLsc();
  s.Npositions = 3;
  s.Tools[2].sToolName = Bstr(u"Сверло");
  s.InitialPoint.X = 11;
  s.StepBezie = 0.5;
  s.TableGadgets.AppendRow()->sToolName = Bstr(u"Тиски");
  CSPID copy;
  copy.sSessionFolder = Bstr(u"/keep");
  copy.isShowStock = true;
  copy = s;
  EXPECT_NE(copy.pPostProcessor, nullptr);
  // A pointer into the list of s would be left dangling once s is gone, so equal names are not
  // enough here.
  EXPECT_NE(copy.pPostProcessor, s.pPostProcessor);
  EXPECT_EQ(copy.pPostProcessor->name, u"LinuxCNC");
  EXPECT_EQ(copy.pLSC.Get(), s.pLSC.Get());
  EXPECT_EQ(copy.Npositions, 3);
  EXPECT_EQ(copy.Tools[2].sToolName, u"Сверло");
  // The source was set through InitialPoint.X and the copy is read through InitialX. Both must
  // give the same coordinate.
  EXPECT_EQ(copy.InitialX, 11.0);
  // The source holds 0.5, but assignment does not carry StepBezie over: the copy keeps its default
  // 0.01.
  EXPECT_EQ(copy.StepBezie, 0.01);
  EXPECT_EQ(copy.sSessionFolder, u"/keep");
  EXPECT_TRUE(copy.isShowStock);
  ASSERT_NE(copy.GetFixture(0), nullptr);
  EXPECT_NE(copy.GetFixture(0), s.GetFixture(0));
  // Self-assignment must not empty the setup, as it would if the target were cleared before the
  // source is read.
  copy = copy;
  EXPECT_EQ(copy.Npositions, 3);

  // The operations' list of positions.
  copy.tools.clear();
  ParamTool t;
  t.sPsevName = Bstr(u"Фреза");
  copy.tools.push_back(t);
  // The lower-case tools is a list apart from the Tools array. It holds one entry, so the count is
  // 1 although Npositions is still 3, and position 0 comes from this list.
  EXPECT_EQ(copy.GetToolCount(), 1);
  EXPECT_EQ(copy.GetToolPosition(0)->sPsevName, u"Фреза");
}

TEST_F(SetupRecords, RoundTripOfSetupCoordinateSystemAndTools) {
  ComPtr<ICoordinateSystem> lsc = AddLsc();
  {
    // The saving setup lives in this block and is gone before the reopening, so r below can get
    // its values from the document alone.
    CSPID s;
    s.sSessionFolder = Bstr(dir + "/work");
    ASSERT_TRUE(zavek::os::MakeFolders(s.sSessionFolder.Utf8()));
    s.SposobBuildSource = 2;  // no stock file
    s.sFileModelSour = Bstr(u"/stock.m3d");
    s.nSposobStock = 2;
    s.isRebuildStock = true;
    s.PripuskZ = 0.3;
    s.StepBezie = 0.02;
    s.SaftyZone.Z0 = 5;
    s.SaftyZone.Z1 = 60;
    s.isTolerance = true;
    s.Npositions = 3;
    for (int i = 0; i < 3; ++i) s.Tools[i].sPsevName = Bstr("T" + std::to_string(i));
    s.pLSC = lsc;
    s.sNamePostProcessor = Bstr(u"LinuxCNC");
    s.Save_SPID();
    s.Save_LSC_Zavek();
  }
  Reopen();
  {
    // Reads the records without CSPID, to pin down their layout: the count stands in the table's
    // record, and a row has a record of its own under that name.
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.TOOLS1")));
    EXPECT_EQ(store.ReadNamedValue(Bstr(u"Npositions")).ToInt(), 3);
    EXPECT_TRUE(CDocumentStore().OpenRecordForRead(Bstr(u"Zavek.MILL.TOOLS1.T2")));
  }
  CSPID r;
  r.sSessionFolder = Bstr(dir + "/work2");
  ASSERT_TRUE(zavek::os::MakeFolders(r.sSessionFolder.Utf8()));
  // Cleared first, so that a valid g_LSC below proves that Load_LSC_Zavek filled the global as
  // well as r.pLSC.
  g_LSC.Clear();
  ASSERT_TRUE(r.Load_LSC_Zavek());
  ASSERT_TRUE(r.pLSC);
  EXPECT_EQ(r.pLSC->Name(), u"ЛСК 1");
  EXPECT_TRUE(g_LSC.IsValid());
  EXPECT_EQ(g_LSC.ox, 5.0);
  ASSERT_NE(r.GetPostProcessor(), nullptr);
  EXPECT_EQ(r.GetPostProcessor()->VERSION, "18");
  ASSERT_TRUE(r.Load_SPID());
  EXPECT_EQ(r.SposobBuildSource, 2);
  EXPECT_EQ(r.sFileModelSour, u"/stock.m3d");
  EXPECT_EQ(r.nSposobStock, 2);
  EXPECT_TRUE(r.isRebuildStock);
  EXPECT_EQ(r.PripuskZ, 0.3);
  EXPECT_EQ(r.StepBezie, 0.02);
  EXPECT_EQ(r.SaftyZone.Z0, 5.0);
  EXPECT_EQ(r.SaftyZone.Z1, 60.0);
  EXPECT_TRUE(r.isTolerance);
  ASSERT_EQ(r.Npositions, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.Tools[i].nIndex, i);
    EXPECT_EQ(r.Tools[i].sPsevName, Bstr("T" + std::to_string(i)));
  }
  // The part went to the work folder and came back as a solid.
  EXPECT_TRUE(zavek::os::FileExists(dir + "/work2/Model.c3d"));
  EXPECT_NE(r.pPartSolid, nullptr);
  // The stock method without a file says so.
  EXPECT_EQ(Count(Messages(), "Не найден файл заготовки"), 1);

  // Clearing the plan deletes both records: a new setup keeps its defaults.
  EXPECT_TRUE(r.Delete_SPID());
  EXPECT_TRUE(r.Delete_LSC_Zavek());
  CSPID fresh;
  EXPECT_FALSE(fresh.Load_SPID());
  EXPECT_FALSE(fresh.Load_LSC_Zavek());
  EXPECT_EQ(fresh.Npositions, 10);
  EXPECT_EQ(fresh.SaftyZone.Z1, 100.0);
}

TEST_F(SetupRecords, LostCoordinateSystemAndMissingPostprocessor) {
  ComPtr<ICoordinateSystem> lsc = AddLsc();
  {
    CSPID s;
    s.pLSC = lsc;
    s.sNamePostProcessor = Bstr(u"Нет такого");
    s.Save_LSC_Zavek();
  }
  lsc = nullptr;
  ASSERT_EQ(doc->TopPart()->CoordinateSystemCount(), 1);
  // The part loses its coordinate system: the link is lost, once per setup.
  {
    // The part still has its one coordinate system. The loss is staged in the record, which says
    // isLSC but carries no link to a system.
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.LSC")));
    store.AppendBool(true, Bstr(u"isLSC"));
    store.AppendText(Bstr(u"Нет такого"), Bstr(u"sNamePostProcessor"));
    ASSERT_TRUE(store.Commit());
  }
  CSPID s;
  EXPECT_FALSE(s.HasSetupError());
  ASSERT_TRUE(s.Load_LSC_Zavek());
  // The second load meets the same lost link. It still returns true, but the error is already
  // latched in s and is not shown again.
  ASSERT_TRUE(s.Load_LSC_Zavek());
  EXPECT_FALSE(s.pLSC);
  EXPECT_TRUE(s.HasSetupError());
  EXPECT_EQ(s.sSetupError, u"Ошибка:\nПотеряна связь с ЛСК");
  std::vector<std::string> m = Messages();
  EXPECT_EQ(Count(m, "Ошибка:\nПотеряна связь с ЛСК"), 1);
  // This message has no latch: two loads of s give two of them.
  EXPECT_EQ(Count(m, "Не обнаружен постпроцессор Нет такого\nВсе обработки будут приняты в элементарных перемещениях"),
            2);
  EXPECT_EQ(s.GetPostProcessor(), nullptr);
  CSPID next;
  ASSERT_TRUE(next.Load_LSC_Zavek());
  // Messages() still includes the earlier ones, so 2 means one from s and one from next. The latch
  // belongs to the setup object, not to the program.
  EXPECT_EQ(Count(Messages(), "Ошибка:\nПотеряна связь с ЛСК"), 2);

  // Without a coordinate system: no link, no error.
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.LSC")));
    store.AppendBool(false, Bstr(u"isLSC"));
    store.AppendText(Bstr(u"LinuxCNC"), Bstr(u"sNamePostProcessor"));
    ASSERT_TRUE(store.Commit());
  }
  CSPID none;
  ASSERT_TRUE(none.Load_LSC_Zavek());
  EXPECT_FALSE(none.HasSetupError());
  // The postprocessor is found by name even when the setup has no coordinate system.
  EXPECT_NE(none.GetPostProcessor(), nullptr);
}

TEST_F(SetupRecords, StoredCountsBeyondTheSetupAndStockBesideThePart) {
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.TOOLS1")));
    store.AppendInt(150, Bstr(u"Npositions"));
    ASSERT_TRUE(store.Commit());
  }
  g_NoModelRefresh = 1;
  CSPID s;
  ASSERT_TRUE(s.LoadTools());
  // The stored 150 is cut to 100, the last usable index being 99. Without the limit a damaged
  // count would run past the positions.
  EXPECT_EQ(s.Npositions, 100);
  EXPECT_EQ(s.Tools[99].nIndex, 99);

  // A stock file stored relative to the part follows the part's folder.
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.SPID")));
    store.AppendText(Bstr(u"/old/place/stock.m3d"), Bstr(u"sFileModelSour"));
    // The relative path wins over the absolute one stored beside it, and its backslash becomes a
    // slash: "sub\stock.m3d" is read as dir + "/sub/stock.m3d".
    store.AppendText(Bstr(u"sub\\stock.m3d"), Bstr(u"sRefrModelSour"));
    ASSERT_TRUE(store.Commit());
  }
  s.sSessionFolder = Bstr(dir + "/work");
  ASSERT_TRUE(zavek::os::MakeFolders(s.sSessionFolder.Utf8()));
  ASSERT_TRUE(s.Load_SPID());
  EXPECT_EQ(s.sFileModelSour.Utf8(), dir + "/sub/stock.m3d");
  // This differs from a missing record, which leaves the default 100 in place.
  EXPECT_EQ(s.SaftyZone.Z1, 0.0);  // a record without the value reads 0
}

TEST_F(SetupRecords, ImportOfAnotherPartsToolTable) {
  const std::string other = dir + "/other.m3d";
  {
    // SaveTools takes no document. The table goes into the part just added, which is why doc has
    // to be made active again at the end of this block.
    ComPtr<IDocument> m = Host().Documents()->Add(kDocumentPart, true);
    CSPID s;
    s.Npositions = 2;
    s.Tools[1].sPsevName = Bstr(u"Развертка");
    s.SaveTools();
    ASSERT_TRUE(m->SaveAs(zavek::os::Utf8ToUtf16(other)));
    ASSERT_TRUE(m->Close(false));
    doc->Activate();
  }
  CSPID target;
  const int documents = OpenDocuments();
  // True does not mean that a table was read: an empty path gives it, and so does the junk file
  // below. The 10 positions checked after the next call show that neither call touched the target.
  EXPECT_TRUE(CSPID::ImportToolTable(&target, Bstr(u"")));
  EXPECT_FALSE(CSPID::ImportToolTable(&target, Bstr(partPath)));
  EXPECT_EQ(target.Npositions, 10);
  EXPECT_TRUE(CSPID::ImportToolTable(&target, Bstr(other)));
  EXPECT_EQ(target.Npositions, 2);
  EXPECT_EQ(target.Tools[1].sPsevName, u"Развертка");
  // The import has to close the part it opened, leave the user's part active and put
  // g_NoModelRefresh back to 0.
  EXPECT_EQ(OpenDocuments(), documents);
  EXPECT_EQ(Host().ActiveDocument()->PathName(), zavek::os::Utf8ToUtf16(partPath));
  EXPECT_EQ(g_NoModelRefresh, 0);

  // A part without a tool table, and a file that is no part document.
  const std::string bare = dir + "/bare.m3d";
  WriteModel(bare, {});
  EXPECT_FALSE(CSPID::ImportToolTable(&target, Bstr(bare)));
  EXPECT_EQ(target.Npositions, 2);
  ASSERT_TRUE(zavek::os::WriteFile(dir + "/junk.m3d", "not a document"));
  EXPECT_TRUE(CSPID::ImportToolTable(&target, Bstr(dir + "/junk.m3d")));
  std::vector<std::string> m = Messages();
  // Two imports returned false, for partPath and for bare, yet this message comes once.
  EXPECT_EQ(Count(m, "Файл не содержит Таблицу инструментов"), 1);
  EXPECT_EQ(Count(m, "Не удалось открыть файл"), 1);
}
