// The NC program of the plan: the assembly of the frames of every operation,
// the program written through the sample postprocessors (the add-in's own
// interpreter and the script run), and the NC program panel driven as the
// user would (units, encoding, saving, OK and cancel), also from the menu
// command.
#include <cmath>
#include <string>
#include <vector>

#include "PlanTestSupport.h"
#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/Element.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/FrameTemplates.h"
#include "postproc/PostProcessor.h"
#include "shell/Dispatcher.h"
#include "shell/DocumentStore.h"
#include "shell/Exports.h"
#include "shell/ProgramBuild.h"
#include "shell/ProgramPanel.h"
#include "shell/Settings.h"

using namespace shelltest;

namespace {

using Strings = std::vector<std::string>;
using zavek::ui::ModalScript;

std::string PostprocessorFile(const char* name) {
  return std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/" + name;
}

std::string Utf8(const Bstr& text) { return text.Utf8(); }

// An operation of the test: a rapid approach and two feed moves (a second
// level of them as a subprogram when asked), or an error after its first move.
class ProgramTurn : public CMill {
 public:
  ProgramTurn(const char16_t* name, double z) : level(z) {
    sNameMill = Bstr(name);
    Nshp = 1000;
    Spod = 100;
  }
  bool CreateContourPath() override {
    ClearFrames();
    if (isExclude) return false;
    AppendLineFrame(0, 0, 50, 0, 0, level + 2, -1, true, false, false, nullptr);
    AppendLineFrame(0, 0, level + 2, 10, 0, level, Spod, false, false, false, nullptr);
    if (failing) {
      ReportMessage(Bstr(u"Нет пути"), true);
      FinishFrames();
      return false;
    }
    AppendLineFrame(10, 0, level, 10, 10, level, Spod, false, false, false, nullptr);
    if (withSubProgram) {
      auto* sub = new CSubProgram(listCadres);
      AppendLineFrame(0, 0, level - 1, 5, 0, level - 1, Spod, false, false, false, nullptr);
      sub->BuildFrames(listCadres);
      listSubPrograms.Append(sub);
    }
    FinishFrames();
    return true;
  }
  double level;
  bool failing = false;
  bool withSubProgram = false;
};

// The setup link of the plan tests that also gives the setup its
// postprocessor whenever the setup is read again.
class ProgramSetupLink : public TestSetupLink {
 public:
  bool LoadLsc(CSPID& setup) override {
    setup.pPostProcessor = post;
    return TestSetupLink::LoadLsc(setup);
  }
  CPostProcessor* post = nullptr;
};

template <class T>
bool Is(CCadreISO* frame) {
  return dynamic_cast<T*>(frame) != nullptr;
}

std::string CommentText(CCadreISO* frame) {
  auto* comment = dynamic_cast<CCadre_Comment*>(frame);
  return comment ? Utf8(comment->sText) : "<not a comment>";
}

class ProgramTest : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    InstallProgramServices();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
    savedSettings = g_Settings;
    SETTINGS::SetPath(g_Settings.PythonPath, u"python3");
    programLink.stockBox[0] = -5;
    SetPlanSetupLink(&programLink);
    document = OpenPart("Корпус.m3d");
    document->TopPart()->SetProperty("name", u"Корпус");
    previousHandler = SetCoreMessageHandler([this](const std::u16string& text, const std::u16string& caption) {
      shown.push_back(zavek::os::Utf16ToUtf8(caption + u"|" + text));
    });
  }
  void TearDown() override {
    if (CSPID* setup = CurrentSPID()) setup->pPostProcessor = nullptr;
    ReleasePlanState();
    ResetPostProcessorGlobals();
    g_Alphabet.Clear();
    ModalState.VERSION.clear();
    ModalState.CODING_CHAR.clear();
    ModalState.USE_PYTHON = false;
    ModalState.isDefaultText = false;
    ModalState.ClearMessages();
    ModalState.nUnits = 0;
    ModalState.dUnits = 0;
    g_Settings = savedSettings;
    g_HostMajorVersion = savedVersion;
    SetCoreMessageHandler(previousHandler);
    PlanTest::TearDown();
  }
  // Reads a sample postprocessor and makes it the setup's.
  void UsePostprocessor(const char* name) {
    post.name = zavek::os::Utf8ToUtf16(std::string(name).substr(0, std::string(name).find('.')));
    post.path = zavek::os::Utf8ToUtf16(PostprocessorFile(name));
    ASSERT_TRUE(post.Read());
    post.InstallGlobals();
    programLink.post = &post;
    GetSPID()->pPostProcessor = &post;
  }
  // A plan of the test operations, computed.
  CPLAN* MakePlan(std::vector<CMill*> operations) {
    CPLAN* plan = GetPlan();
    for (CMill* m : operations) plan->turns.push_back(m);
    plan->DiagnosticRaschetPath();
    return plan;
  }
  Strings Rows(IPropertyList* list) {
    Strings rows;
    for (int i = 0; list && i < list->RowCount(); ++i) rows.push_back(zavek::os::Utf16ToUtf8(list->RowText(i)));
    return rows;
  }
  std::string ReadText(const std::string& path) {
    std::string data;
    zavek::os::ReadFile(path, data);
    return data;
  }

  ProgramSetupLink programLink;
  CoreMessageHandler previousHandler;
  Strings shown;  // messages of the NC output
  CPostProcessor post;
  ComPtr<IDocument> document;
  SETTINGS savedSettings;
  int savedVersion = 0;
};

// ---------------------------------------------------------------- assembly

TEST_F(ProgramTest, AssemblyOrderWithTheOwnInterpreter) {
  UsePostprocessor("ISO_Fanuc.py3");
  auto* first = new ProgramTurn(u"Черновая", -2);
  first->withSubProgram = true;
  auto* failed = new ProgramTurn(u"Чистовая", -4);
  failed->failing = true;
  auto* excluded = new ProgramTurn(u"Исключённая", -6);
  CPLAN* plan = MakePlan({first, failed, excluded});
  // Excluded after its frames were computed: the frames must stay out.
  excluded->isExclude = true;
  ASSERT_GT(excluded->listCadres.Count(), 0);
  ASSERT_TRUE(failed->HasDiagnostic());

  CPROGRAM program;
  program.BuildFromPlan();
  std::vector<CCadreISO*> frames;
  for (std::uint32_t i = 0; i < program.arCadres.Count(); ++i) frames.push_back(program.arCadres[i]);
  ASSERT_GT(frames.size(), 10u);

  // The head opens the program; the name comment, the safe start.
  EXPECT_TRUE(Is<CCadre_Head>(frames[0]));
  EXPECT_EQ(CommentText(frames[1]), "Корпус");
  EXPECT_TRUE(Is<CCadre_Safe>(frames[2]));
  // Each operation: its title comments, then its own frames in its order.
  size_t k = 3;
  auto expectTitle = [&](const char* name, const char* note) {
    const Strings expected = {"", "==================================", std::string(" ") + name,
                              "==================================", ""};
    for (const std::string& text : expected) EXPECT_EQ(CommentText(frames[k++]), text) << name;
    if (note) {
      EXPECT_EQ(CommentText(frames[k++]), note) << name;
    }
  };
  auto expectFrames = [&](CMill* m) {
    for (CNode* node = m->listCadres.Head(); node; node = node->next) {
      ASSERT_LT(k, frames.size());
      EXPECT_EQ(frames[k], node->As<CCadreISO>());
      EXPECT_EQ(frames[k++]->pOwner, m);
    }
  };
  expectTitle("Черновая", nullptr);
  expectFrames(first);
  expectTitle("Чистовая", "Ошибка");
  expectFrames(failed);
  expectTitle("Исключённая", "Исключена из расчета");
  // The closing frames, the subprogram's block, the End frame.
  EXPECT_EQ(CommentText(frames[k++]), "");
  EXPECT_TRUE(Is<CCadre_M5>(frames[k++]));
  EXPECT_TRUE(Is<CCadre_M30>(frames[k++]));
  const CSubProgram* sub = first->listSubPrograms.Head()->As<CSubProgram>();
  for (CNode* node = sub->output.Head(); node; node = node->next) EXPECT_EQ(frames[k++], node->As<CCadreISO>());
  ASSERT_EQ(k + 1, frames.size());
  ASSERT_TRUE(Is<CCadre_End>(frames[k]));
  EXPECT_EQ(frames[k]->pScope->parent, plan->GetPlanScope());
  EXPECT_EQ(frames[0]->pScope->parent, plan->GetPlanScope());

  // The program's own frames: everything that belongs to no operation and no subprogram.
  std::vector<CCadreISO*> own;
  for (CCadreISO* f : frames) {
    bool ofOperation = f->pOwner != nullptr;
    for (CNode* node = sub->output.Head(); node; node = node->next) ofOperation |= node->As<CCadreISO>() == f;
    if (!ofOperation) own.push_back(f);
  }
  ASSERT_EQ(program.arOwnCadres.Count(), own.size());
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(program.arOwnCadres[static_cast<std::uint32_t>(i)], own[i]);

  // The NC text by the postprocessor's own interpreter: no script run. The
  // failed operation keeps the program from being given out; the
  // intermediate code shows where it stands.
  EXPECT_EQ(program.assemblyFaults, std::vector<std::u16string>{u"Операция «Чистовая» не рассчитана: Нет пути"});
  CProgramTextList text, messages, intermediate;
  text.SetAll({u"old"});
  ASSERT_FALSE(program.WriteProgram(&text, &messages, &intermediate));
  EXPECT_TRUE(CPROGRAM::IsOwnOutput());
  EXPECT_EQ(text.Count(), 0);
  EXPECT_EQ(messages.Utf8(), Strings{"Операция «Чистовая» не рассчитана: Нет пути"});
  EXPECT_EQ(shown, Strings{"Модуль ЗАВЕК|Операция «Чистовая» не рассчитана: Нет пути\nПрограмма не сформирована."});
  const Strings lines = intermediate.Utf8();
  ASSERT_GT(lines.size(), 12u);
  // The postprocessor's head, then the part name and the safe start.
  EXPECT_EQ(lines[0], " %");
  EXPECT_EQ(lines[1], " O0001");
  EXPECT_EQ(lines[2], " N1 (KORPUS)");
  EXPECT_EQ(lines[3], " N2 G21 G17 G40 G49 G80 G90");
  auto find = [&](const std::string& part) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  // Title of the failed operation before its note, M05 and M30 before the
  // subprogram block, the closing percent sign last.
  EXPECT_LT(find("M30"), find("SUBPROGRAM1"));
  EXPECT_LT(find("CHISTOVAJA"), find("OSHIBKA"));
  EXPECT_GE(find("OSHIBKA"), 0);
  EXPECT_LT(find("M05"), find("M30"));
  EXPECT_EQ(lines.back().substr(lines.back().size() - 1), "%");
  program.DeleteOwnFrames();
}

// The layout a control expects of the sample ISO program: "%" alone and
// unnumbered opens and closes the file, the program number follows the
// opening "%", the main program ends with M30, a subprogram starts with its
// own unnumbered O-number and ends with M99; every other line is numbered in
// sequence.
TEST_F(ProgramTest, IsoSampleProgramLayout) {
  UsePostprocessor("ISO_Fanuc.py3");
  auto* first = new ProgramTurn(u"Черновая", -2);
  first->withSubProgram = true;
  MakePlan({first, new ProgramTurn(u"Чистовая", -4)});
  CPROGRAM program;
  program.BuildFromPlan();
  CProgramTextList text;
  ASSERT_TRUE(program.WriteProgram(&text, nullptr, nullptr));
  program.DeleteOwnFrames();
  Strings lines;
  for (const std::string& line : text.Utf8()) lines.push_back(line.substr(line.find_first_not_of(' ')));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "%");
  EXPECT_EQ(lines[1], "O0001");
  EXPECT_EQ(lines.back(), "%");
  int expectedNumber = 1;
  int m30 = -1, subStart = -1, m99 = -1;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line.find('%'), std::string::npos) << i << ": " << line;
    if (line[0] == 'O') {
      EXPECT_TRUE(i == 1 || (m30 >= 0 && subStart < 0)) << "program number at line " << i;
      if (i > 1) subStart = static_cast<int>(i);
      continue;
    }
    ASSERT_EQ(line.rfind("N" + std::to_string(expectedNumber) + " ", 0), 0u) << i << ": " << line;
    ++expectedNumber;
    if (line.find("M30") != std::string::npos) m30 = static_cast<int>(i);
    if (line.find("M99") != std::string::npos) m99 = static_cast<int>(i);
  }
  EXPECT_GT(m30, 1);
  EXPECT_GT(subStart, m30);
  EXPECT_EQ(m99, static_cast<int>(lines.size()) - 2);
}

// Setup planes the tool would rapid at through the stock, or that are no
// usable number (a damaged record, a NaN), keep the program from being
// written: no Z word of them reaches the NC program, the user is told why.
TEST_F(ProgramTest, SafetyPlanesBelowTheStockOrNotANumberWriteNoProgram) {
  UsePostprocessor("ISO_Fanuc.py3");
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  struct Case {
    double z0, z1;
    const char* fault;
  } cases[] = {
      {-50, 100, "Плоскость безопасности: Z -50 ниже верха заготовки (Z 0), ускоренные перемещения пройдут через материал"},
      {20, -1, "Плоскость отвода: Z -1 ниже верха заготовки (Z 0), ускоренные перемещения пройдут через материал"},
      {std::nan(""), 100, "Плоскость безопасности: Z nan вне допустимого диапазона (от -1000 до 1000)"},
      {20, 1e308, "Плоскость отвода: Z 1e+308 вне допустимого диапазона (от -1000 до 1000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    GetSPID()->SaftyZone.Z0 = c.z0;
    GetSPID()->SaftyZone.Z1 = c.z1;
    CPROGRAM program;
    program.BuildFromPlan();
    EXPECT_EQ(program.assemblyFaults, std::vector<std::u16string>{zavek::os::Utf8ToUtf16(c.fault)});
    CProgramTextList text, messages;
    EXPECT_FALSE(program.WriteProgram(&text, &messages, nullptr));
    EXPECT_EQ(text.Count(), 0);
    EXPECT_EQ(messages.Utf8(), Strings{c.fault});
    program.DeleteOwnFrames();
  }
  GetSPID()->SaftyZone.Z0 = 0;  // on the stock's top: allowed
  GetSPID()->SaftyZone.Z1 = 100;
  CPROGRAM program;
  program.BuildFromPlan();
  EXPECT_TRUE(program.assemblyFaults.empty());
  program.DeleteOwnFrames();
}

TEST_F(ProgramTest, AssemblyWithAnOlderPostprocessorCarriesTheStockBox) {
  UsePostprocessor("Classic_Old.py3");
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  CPROGRAM program;
  program.BuildFromPlan();
  ASSERT_GT(program.arCadres.Count(), 5u);
  auto* low = dynamic_cast<CCadre_STOCK_min*>(program.arCadres[1]);
  auto* high = dynamic_cast<CCadre_STOCK_max*>(program.arCadres[2]);
  ASSERT_TRUE(low && high);
  EXPECT_EQ(std::vector<double>({low->dX, low->dY, low->dZ, high->dX, high->dY, high->dZ}),
            std::vector<double>({-5, -20, -30, 10, 20, 0}));
  EXPECT_TRUE(Is<CCadre_Safe>(program.arCadres[3]));
  EXPECT_TRUE(Is<CCadre_M30>(program.arCadres[program.arCadres.Count() - 1]));
  program.DeleteOwnFrames();
}

TEST_F(ProgramTest, NoPlanOrAFailingHostLeavesTheProgramAlone) {
  CPROGRAM program;
  program.BuildFromPlan();  // no plan yet
  EXPECT_EQ(program.arCadres.Count(), 0u);
  UsePostprocessor("ISO_Fanuc.py3");
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  document->Close(false);
  EXPECT_THROW(program.BuildFromPlan(), ComError);
  EXPECT_EQ(program.arCadres.Count(), 0u);
  EXPECT_EQ(program.arOwnCadres.Count(), 0u);
}

// ---------------------------------------------------------------- the panel

TEST_F(ProgramTest, PanelShowsTheOwnOutputAndSavesTheProgramOnOk) {
  UsePostprocessor("ISO_Fanuc.py3");
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  CPROGRAM program;
  program.BuildFromPlan();
  CPROGRAM caller;
  caller = program;
  const std::string path = dir + "/out.nc";
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Press(" Сохранить в файл... ").Ok());
  driver.QueueFile(dir + "/out");
  {
    CPanelPROGRAM panel(&caller);
    EXPECT_EQ(panel.RunPanel(), 1);
    const Strings rows = Rows(panel.pProgramList.Get());
    ASSERT_GT(rows.size(), 5u);
    EXPECT_EQ(rows, Rows(panel.pIntermediateList.Get()));
    EXPECT_EQ(Rows(panel.pMessagesList.Get()), Strings{" OK!"});
    EXPECT_FALSE(panel.pViewCombo->Enabled());
    EXPECT_FALSE(panel.pIntermediateList->Visible());
    EXPECT_EQ(panel.pProgramList->Caption(), u"ISO_Fanuc");
    EXPECT_EQ(panel.pCodingCombo->Caption(), u"Внутренняя кодировка");
    // The file: UTF-8 by the postprocessor, no leading blanks, CR LF.
    std::string expected;
    for (const std::string& row : rows) expected += row.substr(row.find_first_not_of(' ')) + "\r\n";
    EXPECT_EQ(ReadText(path), expected);
    EXPECT_EQ(expected.rfind("%\r\nO0001\r\nN1 (KORPUS)\r\n", 0), 0u);
  }
  driver.ExpectAllConsumed();
  const auto& transcript = zavek::ui::Transcript();
  bool dialogSeen = false;
  for (const auto& entry : transcript)
    if (entry.kind == zavek::ui::TranscriptEntry::Kind::FileDialog) dialogSeen = true;
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(caller.arCadres.Count(), program.arCadres.Count());
}

TEST_F(ProgramTest, UnitsRewriteTheProgramAndCancelKeepsTheCallersRecord) {
  UsePostprocessor("ISO_Fanuc.py3");
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  CPROGRAM caller;
  caller.BuildFromPlan();
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Set("Ед. измерения", "дюймы").Cancel());
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Set("Ед. измерения", "см").Ok());
  {
    CPanelPROGRAM panel(&caller);
    EXPECT_EQ(panel.RunPanel(), 2);
    EXPECT_EQ(panel.nINCH, 1);
    EXPECT_EQ(Rows(panel.pMessagesList.Get()), Strings{" OK!"});  // once, after the rewrite
    panel.arOwnCadres.Free();  // the second run below still needs them
  }
  EXPECT_EQ(caller.nINCH, 0);
  EXPECT_EQ(ModalState.nUnits, 1);  // the output state keeps the last choice
  EXPECT_EQ(RunProgramPanel(caller), 1);
  EXPECT_EQ(caller.nINCH, 2);
  EXPECT_EQ(ModalState.nUnits, 2);
  // The panel took the assembly's frames with it; the caller's arrays forget them.
  EXPECT_EQ(caller.arOwnCadres.Count(), 0u);
  for (std::uint32_t i = 0; i < caller.arCadres.Count(); ++i) EXPECT_NE(caller.arCadres[i]->pOwner, nullptr);
  driver.ExpectAllConsumed();
}

TEST_F(ProgramTest, ScriptRunFromThePanelWithEncodingsAndWithoutAPostprocessor) {
  UsePostprocessor("Generic_V17.py3");
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  CPROGRAM caller;
  caller.BuildFromPlan();
  const std::string input = zavek::os::JoinPath(GetSPID()->sSessionFolder.Utf8(), "input.tmp");
  driver.QueueModal(ModalScript::Panel("Управляющая программа")
                        .Set("Внутренняя кодировка", "Heidenhain-like words")
                        .Press(" Сохранить в файл... ")
                        .Ok());
  driver.QueueFileCancel();
  {
    CPanelPROGRAM panel(&caller);
    EXPECT_EQ(panel.RunPanel(), 1);
    EXPECT_TRUE(panel.pViewCombo->Enabled());
    const Strings rows = Rows(panel.pProgramList.Get());
    ASSERT_GT(rows.size(), 3u);
    EXPECT_EQ(rows.front(), "%");
    bool heidenhain = false;
    for (const std::string& row : rows) heidenhain |= row.find(" L ") != std::string::npos;
    EXPECT_TRUE(heidenhain);
    EXPECT_NE(Rows(panel.pIntermediateList.Get()), rows);
    EXPECT_TRUE(zavek::os::FileExists(input));
    panel.arOwnCadres.Free();
  }
  EXPECT_EQ(caller.indCODE, 1);

  // Without a postprocessor: the caption says so, the run reports it, no program.
  GetSPID()->pPostProcessor = nullptr;
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Ok());
  CPanelPROGRAM bare(&caller);
  EXPECT_EQ(bare.RunPanel(), 1);
  EXPECT_EQ(bare.pProgramList->Caption(), u"Программа в кодах системы ЗАВЕК (не задана)");
  EXPECT_EQ(bare.pCodingCombo.Get(), nullptr);
  EXPECT_TRUE(Rows(bare.pProgramList.Get()).empty());
  EXPECT_EQ(shown, Strings{"Модуль ЗАВЕК|Не обнаружен постпроцессор\nНевозможно конвертировать программу"});
}

// A postprocessor script that fails (here cut off in the middle) leaves no
// program to save: the save button writes nothing over an existing file and
// says so; the command reports the failure.
TEST_F(ProgramTest, FailedScriptRunSavesNothing) {
  post.name = u"pp_truncated";
  post.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/pp_truncated.py3");
  ASSERT_TRUE(post.Read());
  post.InstallGlobals();
  programLink.post = &post;
  GetSPID()->pPostProcessor = &post;
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  CPROGRAM caller;
  caller.BuildFromPlan();
  const std::string path = dir + "/out.tap";
  ASSERT_TRUE(zavek::os::WriteFile(path, "an earlier program"));
  ClearCommandFailure();
  zavek::ui::ClearTranscript();
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Press(" Сохранить в файл... ").Ok());
  {
    CPanelPROGRAM panel(&caller);
    EXPECT_EQ(panel.RunPanel(), 1);
    EXPECT_TRUE(Rows(panel.pProgramList.Get()).empty());
  }
  driver.ExpectAllConsumed();  // no file dialog was opened
  EXPECT_EQ(ReadText(path), "an earlier program");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "|Постпроцессор завершился с ошибкой, код 1");
  EXPECT_EQ(zavek::ui::TranscriptMessages().back(), "Управляющая программа не сформирована: файл программы не записан");
  EXPECT_EQ(CommandFailure(), u"Управляющая программа не сформирована");
}

TEST_F(ProgramTest, OwnOutputIgnoresAnEncodingChoiceAndOddRecordValuesOpenThePanel) {
  // The sample ISO postprocessor with a second encoding name.
  const std::string path = dir + "/Two.py3";
  ASSERT_TRUE(zavek::os::WriteFile(path, "# Zavek_CODE_1 Second\n" + ReadText(PostprocessorFile("ISO_Fanuc.py3"))));
  post.name = u"Two";
  post.path = zavek::os::Utf8ToUtf16(path);
  ASSERT_TRUE(post.Read());
  post.InstallGlobals();
  GetSPID()->pPostProcessor = &post;
  MakePlan({new ProgramTurn(u"Черновая", -2)});
  CPROGRAM caller;
  caller.BuildFromPlan();
  // Values a damaged record may hold: no item is chosen, the panel still opens.
  caller.nINCH = 7;
  caller.indCODE = 5;
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Set("Внутренняя кодировка", "Second").Ok());
  CPanelPROGRAM panel(&caller);
  EXPECT_EQ(panel.RunPanel(), 1);
  EXPECT_EQ(panel.pUnitsCombo->CurrentIndex(), -1);
  // The own interpreter wrote the program: no script runs on a stale
  // "input.tmp", the program and its messages stay.
  const Strings rows = Rows(panel.pProgramList.Get());
  EXPECT_EQ(rows, Rows(panel.pIntermediateList.Get()));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(Rows(panel.pMessagesList.Get()), Strings{" OK!"});
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(caller.indCODE, 1);
}

// ---------------------------------------------------------------- the menu command

TEST_F(ProgramTest, MenuCommandWritesTheProgramAndStoresTheRecord) {
  UsePostprocessor("ISO_Fanuc.py3");
  LIBRARYENTRY(2);
  LIBRARYENTRY(4);
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 3}));
  const std::string path = dir + "/Корпус.nc";

  // Cancel: no file, no record.
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Cancel());
  LIBRARYENTRY(10);
  driver.ExpectAllConsumed();
  CDocumentStore probe;
  EXPECT_FALSE(probe.OpenRecordForRead(Bstr(kProgramRecordKey)));

  // The new operations cannot be computed (no feed, no stock): no program
  // can be written, and the command says so; an existing program file
  // stays as it was. Excluded, they no longer keep the program back.
  shown.clear();
  ASSERT_TRUE(zavek::os::WriteFile(path, "old program"));
  driver.QueueModal(ModalScript::Panel("Управляющая программа").Press(" Сохранить в файл... ").Ok());
  LIBRARYENTRY(10);
  driver.ExpectAllConsumed();
  EXPECT_EQ(ReadText(path), "old program");
  EXPECT_EQ(std::string(LibraryCommandFailure())
                .rfind("Управляющая программа не сформирована: Операция «Обработка» не рассчитана: Не задана подача", 0),
            0u)
      << LibraryCommandFailure();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Модуль ЗАВЕК|Операция «Обработка» не рассчитана: Не задана подача\n", 0), 0u) << shown[0];
  EXPECT_EQ(zavek::ui::TranscriptMessages().back(), "Управляющая программа не сформирована: файл программы не записан");
  for (CMill* m : CurrentPlan()->turns) m->isExclude = true;
  CurrentPlan()->DiagnosticRaschetPath();
  zavek::os::RemoveFile(path);
  shown.clear();

  // OK after saving in inches: the file and the record.
  driver.QueueModal(ModalScript::Panel("Управляющая программа")
                        .Set("Ед. измерения", "дюймы")
                        .Press(" Сохранить в файл... ")
                        .Ok());
  driver.QueueFile(path);
  LIBRARYENTRY(10);
  driver.ExpectAllConsumed();
  EXPECT_STREQ(LibraryCommandFailure(), "");
  EXPECT_TRUE(shown.empty()) << shown[0];
  const std::string text = ReadText(path);
  EXPECT_EQ(text.rfind("%\r\nO0001\r\nN1 (KORPUS)\r\n", 0), 0u) << text.substr(0, 60);
  EXPECT_NE(text.find("M30"), std::string::npos);
  CPROGRAM stored;
  EXPECT_TRUE(stored.Load());
  EXPECT_EQ(stored.nINCH, 1);
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(Host().ModalBalance(), 0);
}

}  // namespace
