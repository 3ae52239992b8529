// Model files of tool and table rows: the work-folder copy of a catalogue
// model, the model opened invisibly, the variables exchanged with their
// note marks, formulas, the variable table, and the designations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "SetupTestSupport.h"
#include "platform/os/FolderLock.h"

using namespace setuptest;

namespace {

class ModelFiles : public SetupTest {
 protected:
  // A catalogue tool at a position of the setup.
  ParamTool& CatalogueTool(int index, const char16_t* file) {
    ParamTool& t = GetSPID()->Tools[index];
    t.sToolName = Bstr(u"Фреза");
    t.sFileName = Bstr(file);
    return t;
  }
};

}  // namespace

TEST_F(ModelFiles, CatalogueModelIsCopiedOpenedInvisiblyAndExchangesVariables) {
  WriteModel(addin + "/TOOLS/mill.m3d", {{u"D", 10, u"Диаметр"},
                                        {u"Rcorr", 5, u"Радиус {=D/2}"},
                                        {u"L", 70, u"Длина*"},
                                        {u"K", 3, u"Скрытая%"},
                                        {u"isRotated", 0, u""}});
  CSPID* s = GetSPID();
  ParamTool& t = CatalogueTool(4, u"mill.m3d");
  t.variables.push_back({"D", 12});
  t.variables.push_back({"L", 99});
  t.variables.push_back({"K", 8});
  const int documents = OpenDocuments();
  t.LoadModel();
  const std::string copy = s->sSessionFolder.Utf8() + "/Tool_5.m3d";
  EXPECT_EQ(t.sModelPath.Utf8(), copy);
  EXPECT_TRUE(t.isModelLoaded);
  EXPECT_EQ(OpenDocuments(), documents);  // opened and closed again
  EXPECT_EQ(Host().ActiveDocument().Get(), doc.Get());
  // The row's values went into the copy, except reference and hidden ones;
  // the catalogue file is never written.
  std::vector<ModelVariable> v = ModelVariables(copy);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].value, 12.0);
  EXPECT_EQ(v[2].value, 70.0);
  EXPECT_EQ(v[3].value, 3.0);
  EXPECT_EQ(ModelVariables(addin + "/TOOLS/mill.m3d")[0].value, 10.0);
  // ... and the model's variables came back with their notes and formulas.
  ASSERT_EQ(t.Npv, 5);
  EXPECT_EQ(t.Variables[1].sNote, u"Радиус {=D/2}");
  EXPECT_EQ(t.Variables[1].Form, u"D/2");
  EXPECT_TRUE(t.Variables[2].IsReference());
  EXPECT_TRUE(t.Variables[3].IsHidden());
  EXPECT_EQ(t.Rcorr, 5.0);
  EXPECT_EQ(t.Diameter, 10.0);
  EXPECT_FALSE(t.isRotated);
  // Loaded once: a second call opens nothing.
  t.Variables[0].Value = 20;
  t.LoadModel();
  EXPECT_EQ(ModelVariables(copy)[0].value, 12.0);

  // Writing into the model: a changed reference variable is refused with
  // its message; a formula is evaluated.
  t.Variables[0].Value = 16;
  t.Variables[1].Form = Bstr(u"3+4");
  t.Variables[2].Value = 71;
  t.ApplyVariablesToModel();
  v = ModelVariables(copy);
  EXPECT_EQ(v[0].value, 16.0);
  EXPECT_EQ(v[1].value, 7.0);
  EXPECT_EQ(v[2].value, 70.0);
  std::vector<std::string> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], "Значения справочных переменных изменить нельзя");
}

// A tool's catalogue file looked at again: read when it was written since
// the last look (reported on request), reported and marked when it is gone,
// found again when it is back; other catalogues are not looked at.
TEST_F(ModelFiles, ChangedCatalogueFileIsNoticedAndReadAgain) {
  const std::string file = addin + "/TOOLS/mill.m3d";
  WriteModel(file, {{u"Rcorr", 5, u"Радиус"}});
  ParamTool& t = CatalogueTool(0, u"mill.m3d");
  t.isFromCatalog = true;
  t.sCatalogDir = ToolsCatalogDir();
  auto messages = [] {
    std::vector<std::string> m = zavek::ui::TranscriptMessages();
    zavek::ui::ClearTranscript();
    return m;
  };
  messages();
  EXPECT_TRUE(t.CheckFileChanged(false));  // never looked at: read
  EXPECT_TRUE(t.isModelLoaded);
  EXPECT_DOUBLE_EQ(t.Rcorr, 5);
  EXPECT_FALSE(t.CheckFileChanged(true));  // unchanged
  EXPECT_TRUE(messages().empty());

  // The catalogue model written again, a minute later, with a new variable
  // (the row keeps its own values of the variables it has).
  WriteModel(file, {{u"Rcorr", 6, u"Радиус"}, {u"L", 80, u"Длина"}});
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec += 60;
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_TRUE(t.CheckFileChanged(true));
  ASSERT_EQ(t.Npv, 2);
  EXPECT_DOUBLE_EQ(t.Variables[1].Value, 80);
  EXPECT_EQ(messages(), std::vector<std::string>{"Файл\nmill.m3d\nбыл изменен"});

  // Gone: reported and marked, nothing read; back: found again.
  ASSERT_TRUE(zavek::os::RemoveFile(file));
  EXPECT_FALSE(t.CheckFileChanged(true));
  EXPECT_TRUE(t.isModelMissing);
  std::vector<std::string> gone = messages();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].rfind("Не найден файл:\n", 0), 0u) << gone[0];
  WriteModel(file, {{u"Rcorr", 7, u"Радиус"}});
  EXPECT_TRUE(t.CheckFileChanged(false));
  EXPECT_FALSE(t.isModelMissing);
  EXPECT_TRUE(t.isModelLoaded);

  // A row of another catalogue is not looked at.
  ParamTool stock;
  stock.sToolName = Bstr(u"Параллелепипед");
  stock.sFileName = Bstr(u"missing.m3d");
  stock.sCatalogDir = Bstr(u"\\STOCKS\\");
  EXPECT_FALSE(stock.CheckFileChanged(true));
  EXPECT_FALSE(stock.isModelMissing);
  EXPECT_TRUE(messages().empty());
}

TEST_F(ModelFiles, NotesFormulasAndTheSlotLimit) {
  std::vector<ModelVariable> many;
  for (int i = 0; i < 35; ++i) many.push_back({u"v" + zavek::os::Utf8ToUtf16(std::to_string(i)), double(i), u""});
  many[0].note = u"{ab}";
  many[1].note = u"Диаметр {=D/2}";
  many[2].note = u"{  x*2 }";
  many[3].note = u"}{";
  WriteModel(addin + "/TOOLS/many.m3d", many);
  ParamTool& t = CatalogueTool(0, u"many.m3d");
  t.LoadModel();
  ASSERT_EQ(t.Npv, 30);
  EXPECT_EQ(t.Variables[0].Form, u"b");
  EXPECT_EQ(t.Variables[1].Form, u"D/2");
  EXPECT_EQ(t.Variables[2].Form, u"x*2 ");
  EXPECT_EQ(t.Variables[3].Form, u"");
  EXPECT_EQ(t.Variables[29].sName, u"v29");
}

TEST_F(ModelFiles, MissingAndUnsafeCatalogueNames) {
  ASSERT_TRUE(zavek::os::WriteFile(dir + "/secret.m3d", "x"));
  struct Case {
    const char16_t* file;
  } cases[] = {{u"nosuch.m3d"}, {u"..\\..\\secret.m3d"}, {u"../secret.m3d"}};
  int index = 0;
  for (const Case& c : cases) {
    zavek::ui::ClearTranscript();
    ParamTool& t = CatalogueTool(index++, c.file);
    t.LoadModel();
    EXPECT_TRUE(t.isModelMissing);
    EXPECT_TRUE(t.sModelPath.empty());
    // Later loads open nothing and say nothing more.
    t.LoadModel();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Не найден файл\n" + Bstr(c.file).Utf8());
  }
  for (const std::string& name : zavek::os::ListFolder(GetSPID()->sSessionFolder.Utf8()))
    EXPECT_EQ(name, zavek::os::kFolderLockFileName) << "nothing copied into the work folder";
}

TEST_F(ModelFiles, VariableTableRowThatMatchesTheRowBest) {
  WriteModel(addin + "/TOOLS/table.m3d", {{u"D", 6, u""}, {u"L", 50, u""}, {u"Z", 2, u""}}, {u"D", u"L"},
             {u"Ф6", u"Ф8", u"Ф10"}, {{6, 50}, {8, 60}, {10, 70}});
  ParamTool& t = CatalogueTool(0, u"table.m3d");
  t.variables.push_back({"L", 60});  // D is a column the row lacks: a table row is chosen
  t.LoadModel();
  EXPECT_TRUE(t.hasVariableTable);
  ASSERT_EQ(t.Npv, 3);
  EXPECT_EQ(t.Variables[0].Value, 8.0);
  EXPECT_EQ(t.Variables[1].Value, 60.0);
}

TEST_F(ModelFiles, PickedFileIsReadWithoutChangingItAndDesignations) {
  const std::string picked = dir + "/picked.m3d";
  WriteModel(picked, {{u"d_centr", 8, u""}, {u"TYPE_", 2.7, u""}});
  ParamTool t;
  t.isFromCatalog = false;
  t.sToolName = Bstr(u"Сверло");
  t.sPsevName = Bstr(u"Сверло ГОСТ 10902-77 тип 2");
  t.sMark = Bstr(u"2300-7055");
  t.sFileName = Bstr(picked);
  t.GetFullDesignation();
  EXPECT_TRUE(t.isModelLoaded);
  EXPECT_EQ(t.sModelPath.Utf8(), picked);
  EXPECT_EQ(t.Diameter, 8.0);
  EXPECT_EQ(t.nType, 2.0);
  EXPECT_EQ(t.sGOST, u"ГОСТ 10902-77");
  EXPECT_EQ(t.sFullName, u"Сверло 2300-7055 ГОСТ 10902-77");
  ParamTool plain;
  plain.sPsevName = Bstr(u"Фреза");
  plain.GetFullDesignation();
  plain.GetGostDesignation();
  EXPECT_EQ(plain.sFullName, u"Фреза");
  EXPECT_EQ(plain.sGOST, u"");
}

TEST_F(ModelFiles, WorkFolderIsPrivateAndUnderTheHostsTemporaryFolder) {
  const std::string folder = GetSPID()->sSessionFolder.Utf8();
  EXPECT_EQ(zavek::os::FolderOf(folder), dir + "/temp/TEMP_Zavek_MILL");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* n : {"Tool_1.m3d", "Stock_2.m3d", "Device_1.a3d", "Base_3.m3d", "SF_1.c3d", "Model.c3d",
                        "input.tmp", "Stock.c3d", "pResult.stp"})
    ASSERT_TRUE(zavek::os::WriteFile(folder + "/" + n, "x"));
  // Its copies are scratch files of the session (put in place without a
  // flush to disk); the folder beside it and the part's own folder are not.
  EXPECT_TRUE(zavek::os::InScratchFolder(folder + "/Tool_1.m3d"));
  EXPECT_FALSE(zavek::os::InScratchFolder(zavek::os::FolderOf(folder) + "/NC_other/Tool_1.m3d"));
  EXPECT_FALSE(zavek::os::InScratchFolder(dir + "/part.m3d"));
  ReleaseSPID();
  EXPECT_FALSE(zavek::os::PathExists(folder));
  EXPECT_FALSE(zavek::os::InScratchFolder(folder + "/Tool_1.m3d"));
}

TEST_F(ModelFiles, CleanUpSparesWorkFoldersOfLiveRuns) {
  const std::string parent = zavek::os::FolderOf(GetSPID()->sSessionFolder.Utf8());
  const std::string live = parent + "/NC_{11111111-2222-3333-4444-555555555555}";
  const std::string stale = parent + "/NC_{66666666-7777-8888-9999-AAAAAAAAAAAA}";
  ASSERT_TRUE(zavek::os::MakeFolders(live, 0700));
  ASSERT_TRUE(zavek::os::MakeFolders(stale, 0700));
  ASSERT_TRUE(zavek::os::WriteFile(live + "/Model1.c3d", "x"));
  ASSERT_TRUE(zavek::os::WriteFile(stale + "/Model1.c3d", "x"));
  // The live folder's run holds its lock, as another process's setup does.
  zavek::os::FolderLock other;
  ASSERT_TRUE(other.Acquire(live));

  ReleaseSPID();
  GetSPID();  // a new work folder: earlier runs' folders are cleaned up
  EXPECT_TRUE(zavek::os::FileExists(live + "/Model1.c3d"));
  EXPECT_FALSE(zavek::os::PathExists(stale));
  other.Release(true);
}

TEST_F(ModelFiles, ModelTheRowLeavesAsItIsIsNeitherRebuiltNorSaved) {
  WriteModel(addin + "/TOOLS/mill.m3d", {{u"D", 10, u"Диаметр"}, {u"L", 70, u"Длина*"}});
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> rowValues;
    bool saved;
    double diameter;  // in the copy afterwards
  } cases[] = {
      {"a row without values of its own", {}, false, 10},
      {"a row with the model's own values", {{"D", 10}}, false, 10},
      {"a reference variable refused", {{"L", 99}}, false, 10},
      {"a changed diameter", {{"D", 12}}, true, 12},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParamTool& t = CatalogueTool(index, u"mill.m3d");
    for (const auto& v : c.rowValues) t.variables.push_back({v.first, v.second});
    // The copy made first and dated back, so that a save shows in its time.
    t.ResolveModelFile(index);
    t.isFileResolved = true;
    const std::string copy = t.sModelPath.Utf8();
    ASSERT_FALSE(copy.empty());
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    const int documents = OpenDocuments();
    t.LoadModel();
    EXPECT_TRUE(t.isModelLoaded);
    EXPECT_EQ(OpenDocuments(), documents);
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec != 1000000000, c.saved);
    std::vector<ModelVariable> v = ModelVariables(copy);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].value, c.diameter);
    EXPECT_EQ(v[1].value, 70.0);
    EXPECT_EQ(t.Variables[0].Value, c.diameter);
    ++index;
  }
}
