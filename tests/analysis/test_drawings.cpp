// The setup sheet and the operation sketch drawn from a plan (their tables
// and texts, PDF and SVG content read back as text), the process-planning
// export's directive file and names, and the materials reference-book client
// without a server.
#include <cstdio>
#include <string>
#include <vector>

#include "../shell/PlanTestSupport.h"
#include "analysis/ExportTP.h"
#include "postproc/ParametersMaterial.h"
#include "analysis/MaterialBook.h"
#include "analysis/SetupSheet.h"
#include "analysis/Sketch.h"
#include "analysis/Statistics.h"
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/host/Drawing.h"
#include "platform/os/Folders.h"
#include "platform/os/Process.h"
#include "platform/os/TextCodec.h"
#include "shell/Dispatcher.h"
#include "shell/Settings.h"
#include "tests/support/FileSizeLimit.h"

using namespace shelltest;
using zavek::host::Drawing;
using zavek::host::DrawingOf;
using zavek::host::DrawingTable;

namespace {

std::string U8(const std::u16string& s) { return zavek::os::Utf16ToUtf8(s); }

// An operation of the test: one feed move of `length` mm at its feed.
class SheetTurn : public CMill {
 public:
  SheetTurn(double spindle, double feed, int tool, double length = 100) : length_(length) {
    sNameMill = Bstr(u"Обработка");
    Nshp = spindle;
    Spod = feed;
    nToolPosition = tool;
  }
  bool CreateContourPath() override {
    ClearFrames();
    if (isExclude) return false;
    if (failing) {
      ReportMessage(Bstr(u"Нет пути"), true);
      return false;
    }
    AppendLineFrame(0, 0, 10, length_, 0, 10, Spod, false, false, false, nullptr);
    return true;
  }
  int Edit() override { return 1; }
  bool failing = false;

 private:
  double length_;
};

std::string PdfText(const std::string& path) {
  zavek::os::ProcessOptions options;
  options.program = "/usr/bin/pdftotext";
  options.args = {"-layout", path, "-"};
  options.timeoutMs = 20000;
  zavek::os::ProcessResult result = zavek::os::RunProcess(options);
  return result.started && result.exitStatus == 0 ? result.out : std::string();
}

std::string FileText(const std::string& path) {
  std::string bytes;
  zavek::os::ReadFile(path, bytes);
  return bytes;
}

class DrawingsTest : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    savedSettings = g_Settings;
    g_Settings.RapidSpeed = 10;
    g_Settings.SpindleTime = 0;
    g_Settings.ToolChangeTime = 0;
    document = OpenPart("Корпус.m3d");
    setup = GetSPID();
    ASSERT_TRUE(setup);
    setup->tools.clear();
  }
  void TearDown() override {
    g_Settings = savedSettings;
    document = nullptr;
    PlanTest::TearDown();
  }
  CPLAN* MakePlan(std::vector<CMill*> operations) {
    CPLAN* plan = GetPlan();
    for (CMill* m : operations) plan->turns.push_back(m);
    plan->DiagnosticRaschetPath();
    return plan;
  }
  // The position the tool went to.
  int AddTool(const char16_t* name, double rcorr) {
    ParamTool tool;
    tool.sToolName = Bstr(name);
    tool.sPsevName = Bstr(name);
    tool.Rcorr = rcorr;
    setup->tools.push_back(tool);
    for (int j = 0; j < setup->GetToolCount(); ++j)
      if (setup->GetToolPosition(j)->sPsevName.Utf16() == name) return j;
    return -1;
  }
  static std::vector<std::vector<std::string>> Cells(const DrawingTable& table) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : table.Rows()) {
      rows.emplace_back();
      for (const auto& cell : row.cells) rows.back().push_back(U8(cell.text));
    }
    return rows;
  }

  SETTINGS savedSettings;
  ComPtr<IDocument> document;
  CSPID* setup = nullptr;
};

// ---------------------------------------------------------------- setup sheet

TEST_F(DrawingsTest, SetupSheetTableHoldsEveryCountedOperationAndTheTotal) {
  const int mill = AddTool(u"Фреза 10", 5);
  const int drill = AddTool(u"Сверло", 0.05);
  ASSERT_GE(mill, 0);
  ASSERT_GE(drill, 0);
  auto* first = new SheetTurn(1200.4, 350.26, mill, 350.26);  // one minute of feed
  auto* excluded = new SheetTurn(800, 100, 1);
  excluded->isExclude = true;
  auto* failed = new SheetTurn(800, 100, 1);
  failed->failing = true;
  auto* second = new SheetTurn(500, 100, drill, 50);  // half a minute
  CPLAN* plan = MakePlan({first, excluded, failed, second});

  ComPtr<IDocument> sheet = DrawSetupSheet(*plan);
  ASSERT_TRUE(sheet);
  Drawing* drawing = DrawingOf(sheet.Get());
  ASSERT_TRUE(drawing);
  EXPECT_EQ(U8(g_Api7Application->ActiveDocument()->Name()), U8(sheet->Name()));
  ASSERT_EQ(drawing->tables.size(), 1u);
  const DrawingTable& table = drawing->tables[0];
  const std::vector<std::vector<std::string>> expected = {
      {"T", "Инструмент", "n, об/мин", "s, мм/мин", "t, мин"},
      {std::to_string(mill + 1), "Фреза 10 d10", "1200", "350.3", "1.00"},
      {std::to_string(drill + 1), "Сверло", "500", "100.0", "0.50"},
      {"", "", "", "", ""},
      {"время обработки, мин", "1.50"},
  };
  EXPECT_EQ(Cells(table), expected);
  const int rows = 4;
  EXPECT_DOUBLE_EQ(table.y, 8.0 * rows + 20.0);
  EXPECT_NEAR(table.Rows()[0].cells[1].width, 114.7, 1e-9);
  EXPECT_EQ(table.Rows()[4].cells.size(), 2u);  // the label's cell spans the first four columns
  EXPECT_EQ(table.Rows()[4].cells[0].alignment, 2);

  // PDF and SVG read back as text.
  const std::string pdf = dir + "/sheet.pdf", svg = dir + "/sheet.svg";
  ASSERT_TRUE(sheet->SaveAs(zavek::os::Utf8ToUtf16(pdf)));
  ASSERT_TRUE(sheet->SaveAs(zavek::os::Utf8ToUtf16(svg)));
  const std::string text = PdfText(pdf);
  for (const char* s : {"Инструмент", "Фреза 10 d10", "1200", "350.3", "1.50", "время обработки, мин", "Масса детали"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  const std::string svgText = FileText(svg);
  for (const char* s : {">Фреза 10 d10</text>", ">1.50</text>", ">n, об/мин</text>"})
    EXPECT_NE(svgText.find(s), std::string::npos) << s;
  sheet->Close(false);
}

TEST_F(DrawingsTest, SetupSheetOfAPlanWithoutCountedOperations) {
  auto* excluded = new SheetTurn(800, 100, 0);
  excluded->isExclude = true;
  CPLAN* plan = MakePlan({excluded});
  ComPtr<IDocument> sheet = DrawSetupSheet(*plan);
  Drawing* drawing = DrawingOf(sheet.Get());
  ASSERT_TRUE(drawing);
  const DrawingTable& table = drawing->tables.at(0);
  EXPECT_DOUBLE_EQ(table.y, 36.0);
  ASSERT_EQ(table.RowCount(), 3);
  EXPECT_EQ(U8(table.Rows()[2].cells.back().text), "0.00");
  // Texts: the part-mass text ends with a blank, the blank-mass text does not.
  bool partMass = false, blankMass = false;
  for (const auto& t : drawing->texts) {
    const std::string s = U8(t.text);
    if (s.rfind("Масса детали ", 0) == 0) partMass = s.back() == ' ';
    if (s.rfind("Масса заготовки ", 0) == 0) blankMass = s.back() != ' ';
  }
  EXPECT_TRUE(partMass);
  EXPECT_TRUE(blankMass);
  sheet->Close(false);
}

// ---------------------------------------------------------------- operation sketch

TEST_F(DrawingsTest, SketchNumbersAndRoughness) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12.0, "12 "}, {2.25, "2.25 "}, {0.0005, "-"}, {0.001, "-"}, {-0.5, "-0.5 "}};
  for (const Case& c : cases) EXPECT_EQ(U8(SketchNumber(c.value)), c.text) << c.value;
  EXPECT_EQ(U8(SketchRoughnessText(nullptr)), "Ra3,2");
  const double r = 6.3, tiny = 0.0005;
  EXPECT_EQ(U8(SketchRoughnessText(&r)), "Ra6,3 ");
  EXPECT_EQ(U8(SketchRoughnessText(&tiny)), "");
}

TEST_F(DrawingsTest, SketchOfAnEmptyPlanIsRefused) {
  CPLAN* plan = MakePlan({});
  const int documents = Host().Documents()->Count();
  EXPECT_FALSE(MakeOperationSketch(*plan, {}));
  EXPECT_EQ(Host().Documents()->Count(), documents);
  bool shown = false;
  for (const std::string& m : zavek::ui::TranscriptMessages()) shown |= m.find("План обработки не содержит переходов") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(DrawingsTest, SketchSavedUnderFileNamesIsClosedAndThePartIsActiveAgain) {
  CPLAN* plan = MakePlan({new SheetTurn(1000, 100, 0)});
  const int documents = Host().Documents()->Count();
  const std::string pdf = dir + "/Эскиз.pdf", svg = dir + "/Эскиз.svg";
  ASSERT_TRUE(MakeOperationSketch(*plan, {zavek::os::Utf8ToUtf16(pdf), zavek::os::Utf8ToUtf16(svg)}));
  EXPECT_EQ(Host().Documents()->Count(), documents);
  EXPECT_EQ(U8(g_Api7Application->ActiveDocument()->Name()), U8(document->Name()));
  const std::string svgText = FileText(svg);
  for (const char* s : {">ПИ</text>", ">Инструмент</text>", ">Корпус</text>", ">Ra3,2</text>"})
    EXPECT_NE(svgText.find(s), std::string::npos) << s;
  EXPECT_NE(PdfText(pdf).find("Корпус"), std::string::npos);
}

// ---------------------------------------------------------------- export

TEST(ExportNames, DocumentSetFolderAndSafeStems) {
  EXPECT_EQ(U8(DocumentSetFolder(u"/a/plans.old/part.xml")), "/a/plans.old/part");
  EXPECT_EQ(U8(DocumentSetFolder(u"/a/plans.old/part")), "/a/plans.old/part_");
  EXPECT_EQ(U8(DocumentSetFolder(u"/a/b/.xml")), "/a/b/.xml_");
  struct Case {
    const char16_t* name;
    const char* stem;
  } cases[] = {{u"Корпус", "Корпус"}, {u"../up", ".._up"}, {u"/etc/passwd", "_etc_passwd"},
               {u"..", "_.."}, {u".", "_."}, {u"a\\b", "a_b"}};
  for (const Case& c : cases) EXPECT_EQ(U8(SafeFileStem(c.name)), c.stem) << c.stem;
}

TEST(ExportNames, DirectivesAreKeywordsInTheFirst1024BytesInAFixedOrder) {
  ExportDirectives d = ParseExportDirectives("CopyProgram ../../x.nc\nUpdateXML /etc/passwd\n");
  EXPECT_TRUE(d.updateXml);
  EXPECT_TRUE(d.copyProgram);
  EXPECT_FALSE(d.copyModel);
  EXPECT_FALSE(d.createSketches);
  d = ParseExportDirectives(std::string(1020, ' ') + "Copy3Dmodel");
  EXPECT_FALSE(d.copyModel);  // beyond the bytes read
  d = ParseExportDirectives("copy3dmodel createallsketches");
  EXPECT_FALSE(d.copyModel);  // case-sensitive
  EXPECT_FALSE(d.createSketches);
}

// ---------------------------------------------------------------- materials book

TEST_F(DrawingsTest, MaterialBookWithoutAServerChangesNothing) {
  UnregisterMaterialBookServer();
  struct Restore {
    ~Restore() { RegisterMaterialBookServer(); }
  } restore;
  IntegratorEx client;
  EXPECT_FALSE(client.Connect(u"", nullptr));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.Texts().Count(), 0u);
  EXPECT_THROW(client.GetMaterialInfo(u"loc"), IntegratorException);

  MATERIAL material;
  material.name.Set(u"Сталь 45");
  material.density = 7.85;
  zavek::ui::ClearTranscript();
  EXPECT_FALSE(ReadMaterialFromBook(u"Материалы/Стали/Сталь 45", &material));
  const auto messages = zavek::ui::TranscriptMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Не удалось установить соединение со справочником материалов"), std::string::npos);
  EXPECT_EQ(U8(*material.name.Wide()), "Сталь 45");
  EXPECT_DOUBLE_EQ(material.density, 7.85);
}

// The client's whole sequence against the host's reference book: connect
// and configure it in order, ask for a material, let it go.
TEST_F(DrawingsTest, MaterialBookIsConfiguredAskedAndReleasedInOrder) {
  // A shared localisation folder with Russian and English texts.
  const std::string common = dir + "/common";
  const std::string folder = common + "/ASCON Shared/Localization/";
  ASSERT_TRUE(zavek::os::MakeFolders(folder + "ru-RU"));
  ASSERT_TRUE(zavek::os::MakeFolders(folder + "en-US"));
  ASSERT_TRUE(zavek::os::WriteFile(folder + "ru-RU/Ascon.Common.xml",
                                   "<r><item id=\"Error_NotConnectedToIntegrator\">Нет связи</item></r>"));
  ASSERT_TRUE(zavek::os::WriteFile(folder + "en-US/Ascon.Common.xml",
                                   "<r><item id=\"Error_NotConnectedToIntegrator\">Not connected</item></r>"));
  // The module's own texts keep the shared folder as the texts' folder.
  ASSERT_TRUE(zavek::os::WriteFile(folder + "ru-RU/Zavek_Mill.xml", "<r><item id=\"m\">модуль</item></r>"));
  ASSERT_TRUE(zavek::os::WriteFile(folder + "en-US/Zavek_Mill.xml", "<r><item id=\"m\">module</item></r>"));
  ASSERT_EQ(setenv("CommonProgramFiles", common.c_str(), 1), 0);
  // A book without a localisation folder takes the client's language and
  // folder.
  MaterialBookServerBehaviour behaviour;
  behaviour.language = u"en-US";
  ASSERT_EQ(RegisterMaterialBookServer(behaviour), S_OK);
  {
    IntegratorEx client;
    ASSERT_TRUE(client.Connect(u"/cfg/book.cfg", nullptr));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(U8(client.Texts().Language()), "ru-RU");
    EXPECT_EQ(U8(client.Texts().Text(u"Error_NotConnectedToIntegrator")), "Нет связи");
    EXPECT_EQ(U8(client.Texts().Text(u"m")), "модуль");
    const std::vector<std::string> configured = {"Create",
                                                 "Settings",
                                                 "SetConfigurationFile /cfg/book.cfg",
                                                 "Entries",
                                                 "Application",
                                                 "LocalizationFolder",
                                                 "SetLanguage ru-RU",
                                                 "SetLocalizationFolder " + folder,
                                                 "SetModuleName Zavek_Mill",
                                                 "Apply 0",
                                                 "Language"};
    EXPECT_EQ(MaterialBookServerLog(), configured);

    MATERIAL material;
    material.name.Set(u"Сталь 45");
    EXPECT_TRUE(client.ReadMaterialProperties(u"Материалы/Стали/Сталь 45", &material));
    EXPECT_DOUBLE_EQ(material.density, 7.85);
    EXPECT_EQ(U8(*material.location.Wide()), "Материалы/Стали/Сталь 45");
    // A material the book does not know leaves the record as it was.
    material.density = 1.5;
    EXPECT_FALSE(client.ReadMaterialProperties(u"Материалы/Стали/Сталь 999", &material));
    EXPECT_DOUBLE_EQ(material.density, 1.5);
    EXPECT_FALSE(client.ReadMaterialProperties(u"Материалы/Стали/Сталь 45", nullptr));
    EXPECT_EQ(MaterialBookServerLog().back(), "FindMaterial Материалы/Стали/Сталь 999");

    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(MaterialBookServerLog().back(), "Release");
    EXPECT_EQ(MaterialBookServerObjects(), 0);
    EXPECT_THROW(client.GetMaterialInfo(u"Материалы/Стали/Сталь 45"), IntegratorException);
  }

  // A book that already has its localisation folder keeps it and its
  // language: the texts follow the book's language.
  behaviour.localizationFolder = u"/book/own";
  ASSERT_EQ(RegisterMaterialBookServer(behaviour), S_OK);
  {
    IntegratorEx client;
    ASSERT_TRUE(client.Connect(u"/cfg/book.cfg", nullptr));
    const std::vector<std::string> configured = {"Create",        "Settings", "SetConfigurationFile /cfg/book.cfg",
                                                 "Entries",       "Application", "LocalizationFolder",
                                                 "SetModuleName Zavek_Mill", "Apply 0", "Language"};
    EXPECT_EQ(MaterialBookServerLog(), configured);
    EXPECT_EQ(U8(client.Texts().Language()), "en-US");
    EXPECT_EQ(U8(client.Texts().Text(u"Error_NotConnectedToIntegrator")), "Not connected");
    EXPECT_EQ(U8(client.Texts().Text(u"m")), "module");
  }
  // A language given by the caller is not compared with the book's.
  ASSERT_EQ(RegisterMaterialBookServer(behaviour), S_OK);
  {
    IntegratorEx client;
    const std::u16string russian = u"ru-RU";
    ASSERT_TRUE(client.Connect(u"/cfg/book.cfg", &russian));
    const std::vector<std::string> configured = {"Create",        "Settings", "SetConfigurationFile /cfg/book.cfg",
                                                 "Entries",       "Application", "LocalizationFolder",
                                                 "SetModuleName Zavek_Mill", "Apply 0"};
    EXPECT_EQ(MaterialBookServerLog(), configured);
    EXPECT_EQ(U8(client.Texts().Text(u"Error_NotConnectedToIntegrator")), "Нет связи");
  }
  EXPECT_EQ(MaterialBookServerObjects(), 0);  // the destructor let it go
  unsetenv("CommonProgramFiles");
  RegisterMaterialBookServer();
}

// A book that fails any step of the connection leaves nothing held: the
// client is not connected and the server's objects are all gone.
TEST_F(DrawingsTest, MaterialBookFailingAnyConfiguringStepIsNotConnected) {
  for (const char* call : {"Create", "Settings", "SetConfigurationFile", "Entries", "Application",
                           "LocalizationFolder", "SetLanguage", "SetModuleName", "Apply", "Language"}) {
    SCOPED_TRACE(call);
    MaterialBookServerBehaviour behaviour;
    behaviour.language = u"en-US";
    behaviour.failingCall = call;
    ASSERT_EQ(RegisterMaterialBookServer(behaviour), S_OK);
    IntegratorEx client;
    EXPECT_FALSE(client.Connect(u"/cfg/book.cfg", nullptr));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(MaterialBookServerObjects(), 0);
    // The failed call was made, and the book was let go after it.
    const std::vector<std::string> log = MaterialBookServerLog();
    ASSERT_FALSE(log.empty());
    const bool created = std::string(call) != "Create";
    EXPECT_EQ(log.back(), created ? "Release" : "Create");
    EXPECT_EQ(log[log.size() - (created ? 2 : 1)].rfind(call, 0), 0u);
    EXPECT_THROW(client.GetMaterialInfo(u"Материалы/Стали/Сталь 45"), IntegratorException);
  }
  RegisterMaterialBookServer();
}

// A material picked from the book gives the part without a density of its
// own the book's density, so the setup sheet shows the part's mass; one the
// book does not know gives none, and the part's own density stands.
TEST_F(DrawingsTest, PickedMaterialGivesThePartItsMass) {
  ASSERT_EQ(RegisterMaterialBookServer(), S_OK);
  CMathFacade math;
  setup->pPartSolid = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 100, 20), MbSNameMaker(1));
  math.RecordSolid(setup->pPartSolid);
  ComPtr<zavek::host::IPart> part = document->TopPart();
  ASSERT_TRUE(part);
  struct Case {
    const char* name;
    const char16_t* material;
    const char16_t* location;
    const char16_t* density;  // the part's own, empty: none
    const char* mass;
  } cases[] = {
      {"steel from the book", u"Сталь 45", u"Материалы/Стали/Сталь 45", u"", "Масса детали 1.57 кг "},
      {"aluminium from the book", u"Д16Т", u"Материалы/Алюминиевые сплавы/Д16Т", u"", "Масса детали 0.56 кг "},
      {"not in the book", u"Сплав X", u"Материалы/Прочие/Сплав X", u"", "Масса детали 0.00 кг "},
      {"the part's own density stands", u"Сталь 45", u"Материалы/Стали/Сталь 45", u"2.0", "Масса детали 0.40 кг "},
  };
  auto* turn = new SheetTurn(800, 100, 0);
  CPLAN* plan = MakePlan({turn});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    part->SetProperty("material", c.material);
    part->SetProperty("material.location", c.location);
    part->SetProperty("density", c.density);
    zavek::ui::ClearTranscript();
    plan->partParameters->ReadFromModel(true);
    for (const std::string& m : zavek::ui::TranscriptMessages())
      EXPECT_EQ(m.find("Не удалось установить соединение"), std::string::npos) << m;
    ComPtr<IDocument> sheet = DrawSetupSheet(*plan);
    Drawing* drawing = DrawingOf(sheet.Get());
    ASSERT_TRUE(drawing);
    std::string mass;
    for (const auto& t : drawing->texts)
      if (U8(t.text).rfind("Масса детали ", 0) == 0) mass = U8(t.text);
    EXPECT_EQ(mass, c.mass);
    sheet->Close(false);
    document->Activate();
  }
  math.DeleteSolid(setup->pPartSolid);
  setup->pPartSolid = nullptr;
}

TEST(MaterialBookTexts, ItemsByIdWithLineBreaksAndLaterItemsWinning) {
  LocalTexts texts;
  texts.ReadText(
      "<?xml version=\"1.0\"?><root>"
      "<item id=\"Error_CommunicationWithIntegrator\">Нет связи\\nсо справочником</item>"
      "<item id=\"\">empty id</item><item>no id</item>"
      "<item id=\"k\">first</item><item id=\"k\">second &amp; last</item>"
      "<items id=\"other\">not an item</items></root>");
  EXPECT_EQ(texts.Count(), 2u);
  EXPECT_EQ(U8(texts.Text(u"Error_CommunicationWithIntegrator")), "Нет связи\nсо справочником");
  EXPECT_EQ(U8(texts.Text(u"k")), "second & last");
  EXPECT_EQ(U8(texts.Text(u"Error_NotConnectedToIntegrator")), "Error_NotConnectedToIntegrator");
}

}  // namespace

namespace {

// An export script whose directive file names places outside the document
// set; it also leaves the XML it was given, marked.
constexpr char kHostileScript[] = R"(# VERSION 18
# USE_PYTHON 1
# FILE_EXTENSION xml
MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
ALPHABET(N, G, X, Y, Z, F, S, T, M);
FORMAT(number=0, format_number=N%1f, %m=%1.3m, %n=%1.0n, %f=%1.3f);
CODE(NameOper);
PRINT('<operation name="%T"/>', _sNAMEOPER);
END_MACHINE_CYCLES
"""
import os, sys
folder = sys.argv[-1]
with open(os.path.join(folder, "output.tmp"), "a", newline="") as f:
    f.write("<!-- merged -->\r\n")
with open(os.path.join(folder, "path.tmp"), "w", newline="") as f:
    f.write("UpdateXML ../../escape.xml\nCopy3Dmodel /tmp/zavek-export-abs.m3d\nCopyProgram ../up.nc\n"
            "CreateAllSketches /tmp/zavek-export-sketch.pdf\n")
)";

}  // namespace

TEST_F(DrawingsTest, DirectivesCannotPlaceFilesOutsideTheDocumentSet) {
  if (!zavek::os::PathExists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  CPLAN* plan = MakePlan({new SheetTurn(1000, 100, 0)});
  const std::string script = dir + "/hostile.py3";
  ASSERT_TRUE(zavek::os::WriteFile(script, kHostileScript));
  SetExportScriptPath(zavek::os::Utf8ToUtf16(script));
  const std::string sets = dir + "/sets";
  ASSERT_TRUE(zavek::os::MakeFolders(sets + "/deeper"));
  const std::string target = sets + "/deeper/plan.xml";
  ASSERT_TRUE(zavek::os::WriteFile(target, "<?xml version=\"1.0\"?>\r\n<root/>\r\n"));

  const std::u16string error = ExportDocuments(*plan, zavek::os::Utf8ToUtf16(target));
  SetExportScriptPath(u"");
  // The XML updated in place, the model in the set folder under the part's
  // name, nothing where the directive file pointed.
  EXPECT_NE(FileText(target).find("<!-- merged -->"), std::string::npos) << U8(error);
  EXPECT_TRUE(zavek::os::PathExists(sets + "/deeper/plan/Корпус.m3d"));
  // The Cyrillic name unchanged in the sketch's name, in Latin letters in the program's.
  EXPECT_TRUE(zavek::os::PathExists(sets + "/deeper/plan/Эскиз 0 (Корпус).pdf"));
  EXPECT_TRUE(zavek::os::PathExists(sets + "/deeper/plan/Korpus.nc")) << U8(error);
  for (const std::string& outside :
       {dir + "/escape.xml", sets + "/escape.xml", std::string("/tmp/zavek-export-abs.m3d"), sets + "/up.nc",
        std::string("/tmp/zavek-export-sketch.pdf"),
        sets + "/deeper/up.nc"})
    EXPECT_FALSE(zavek::os::PathExists(outside)) << outside;
}

// The whole set asked for again on a disk that fills up: the export says it
// failed, and every file of the earlier set (model, sketch, program) keeps its
// bytes, with no temporary or half file left in the set's folder. The disk
// takes the small files (the XML, the program) but not the model or the
// sketch.
TEST_F(DrawingsTest, ADocumentSetOnAFullDiskKeepsTheEarlierSet) {
  if (!zavek::os::PathExists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  CPLAN* plan = MakePlan({new SheetTurn(1000, 100, 0)});
  const std::string script = dir + "/whole-set.py3";
  ASSERT_TRUE(zavek::os::WriteFile(script, kHostileScript));
  SetExportScriptPath(zavek::os::Utf8ToUtf16(script));
  const std::string target = dir + "/plan.xml";
  const std::string set = dir + "/plan";
  ASSERT_TRUE(zavek::os::WriteFile(target, "<?xml version=\"1.0\"?>\r\n<root/>\r\n"));
  std::u16string error = ExportDocuments(*plan, zavek::os::Utf8ToUtf16(target));
  ASSERT_EQ(U8(error), "");
  const std::vector<std::string> names = zavek::os::ListFolder(set);
  ASSERT_EQ(names.size(), 4u);  // the model, the sketch as PDF and SVG, the program
  std::vector<std::string> earlier;
  size_t large = 0;
  for (const std::string& name : names) {
    earlier.push_back(FileText(set + "/" + name));
    large += earlier.back().size() > 2000;
  }
  ASSERT_GE(large, 2u);  // the model and the sketch do not fit

  {
    zavek::test::FileSizeLimit full(2000);
    ASSERT_TRUE(full.Active());
    error = ExportDocuments(*plan, zavek::os::Utf8ToUtf16(target));
  }
  SetExportScriptPath(u"");
  EXPECT_NE(U8(error), "");
  ASSERT_EQ(zavek::os::ListFolder(set), names);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string now = FileText(set + "/" + names[i]);
    EXPECT_TRUE(now == earlier[i]) << names[i] << ": " << now.size() << " bytes instead of " << earlier[i].size();
  }
}

TEST_F(DrawingsTest, ResultModelAndSketchActionsAreWired) {
  auto* turn = new SheetTurn(1000, 100, 0);
  CPLAN* plan = MakePlan({turn});
  CMathFacade math;
  MbSolid* box = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(10, 20, 30), MbSNameMaker(1));
  turn->pRegion->pResultSolid = math.CopySolid(box);
  delete box;

  // "Создать 3D-модель результата": the save dialog's name picks the format.
  const std::string step = dir + "/result.step";
  driver.QueueFile(step);
  plan->SaveTurnResultModel(0);
  EXPECT_TRUE(zavek::os::PathExists(step)) << testing::PrintToString(zavek::ui::TranscriptMessages());
  driver.QueueFileCancel();
  plan->SaveTurnResultModel(0);  // cancelled: nothing more
  EXPECT_EQ(CommandFailure(), u"");
  math.DeleteSolid(turn->pRegion->pResultSolid);
  turn->pRegion->pResultSolid = nullptr;
  // Without a result nothing is written and the command fails.
  driver.QueueFile(dir + "/none.step");
  plan->SaveTurnResultModel(0);
  EXPECT_FALSE(zavek::os::PathExists(dir + "/none.step"));
  EXPECT_EQ(CommandFailure(), u"Не удалось сохранить файл результата");
  ClearCommandFailure();

  // The plan's sketch: a visible drawing left active.
  const int documents = Host().Documents()->Count();
  ASSERT_TRUE(GetPlanServices().makeOperationSketch);
  GetPlanServices().makeOperationSketch();
  ASSERT_EQ(Host().Documents()->Count(), documents + 1);
  ComPtr<IDocument> sketch = g_Api7Application->ActiveDocument();
  ASSERT_TRUE(DrawingOf(sketch.Get()));
  EXPECT_TRUE(sketch->Visible());
  EXPECT_EQ(DrawingOf(sketch.Get())->tables.size(), 1u);
  sketch->Close(false);
  for (const std::string& m : zavek::ui::TranscriptMessages()) EXPECT_EQ(m.find("недоступна"), std::string::npos) << m;
}

// A new XML is written from the frames themselves: an operation's name with
// XML's special characters is escaped there as the script escapes it when it
// merges into an existing one; other lines stay as they are.
TEST(ExportNames, OperationNamesAreEscapedInTheXml) {
  const struct {
    std::u16string line, expected;
  } cases[] = {
      {u"<operation name=\"A<B & \"C\"\"/>", u"<operation name=\"A&lt;B &amp; &quot;C&quot;\"/>"},
      {u"  <operation name=\"Фрезерование d10\" />", u"  <operation name=\"Фрезерование d10\" />"},
      {u"<operation name=\"a>b\"/>", u"<operation name=\"a&gt;b\"/>"},
      {u"<machining>", u"<machining>"},
      {u"<note>A<B</note>", u"<note>A<B</note>"},
      {u"<operation name=\"open", u"<operation name=\"open"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(EscapeExportOperationName(c.line)), U8(c.expected)) << U8(c.line);
}
