// The external postprocessor run: "input.tmp", the interpreter started on the
// postprocessor file in the work folder, "output.tmp", the console text and
// "path.tmp", end to end with the sample script and with failing scripts;
// the program file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/CoreMessages.h"
#include "ncout/ExternalPost.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/WordFrames.h"
#include "platform/os/Folders.h"
#include "setup/SPID.h"
#include "shell/Settings.h"

namespace {

using Strings = std::vector<std::string>;

std::string Resource(const char* name) {
  return std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/" + name;
}

class ExternalPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    previousHandler = SetCoreMessageHandler([this](const std::u16string& text, const std::u16string& caption) {
      shown.push_back(zavek::os::Utf16ToUtf8(caption + u"|" + text));
    });
    previousPython = g_Settings;
    SETTINGS::SetPath(g_Settings.PythonPath, u"python3");
    folder = GetSPID()->sSessionFolder.Utf8();
    ASSERT_TRUE(zavek::os::FolderExists(folder));
  }
  void TearDown() override {
    program.DeleteOwnFrames();
    for (CCadreISO* f : frames) delete f;
    GetSPID()->pPostProcessor = nullptr;
    ReleaseSPID();
    zavek::os::RemoveTree(folder);  // the test's own files in it too
    g_Settings = previousPython;
    PostprocessorTimeoutMs() = kPostprocessorTimeoutMs;
    ExportTimeoutMs() = kExportTimeoutMs;
    SetCoreMessageHandler(previousHandler);
    ResetOutputWorld();
  }
  void UsePostprocessor(const std::string& path) {
    pp.path = zavek::os::Utf8ToUtf16(path);
    ASSERT_TRUE(pp.Read());
    pp.InstallGlobals();
    GetSPID()->pPostProcessor = &pp;
  }
  // A script of the test as the setup's postprocessor.
  void UseScript(const std::string& body) {
    const std::string path = zavek::os::JoinPath(folder, "script_fixture.py3");
    ASSERT_TRUE(zavek::os::WriteFile(path, "# VERSION 17\n" + body));
    UsePostprocessor(path);
  }
  // Twelve frames of default text: a comment and moves.
  void AddMoves() {
    ResetProgramState();
    frames.push_back(new CCadre_Comment(Bstr(u"Деталь")));
    for (int i = 0; i < 11; ++i)
      frames.push_back(new CCadre_LineG01(i, 0, 5, i + 1, i % 2 ? 3 : 0, -1, 100, i % 3 == 0, false, false));
    for (CCadreISO* f : frames) {
      f->BuildUnits();
      program.arCadres.AddPtr(f);
    }
  }
  std::string File(const char* name) {
    std::string data;
    zavek::os::ReadFile(zavek::os::JoinPath(folder, name), data);
    return data;
  }

  CoreMessageHandler previousHandler;
  SETTINGS previousPython;
  std::vector<std::string> shown;
  std::string folder;
  CPostProcessor pp;
  CPROGRAM program;
  std::vector<CCadreISO*> frames;
  CProgramTextList text, messages, intermediate;
};

TEST_F(ExternalPostTest, SampleScriptEndToEnd) {
  UsePostprocessor(Resource("Generic_V17.py3"));
  AddMoves();
  ASSERT_TRUE(program.WriteProgram(&text, &messages, &intermediate)) << (shown.empty() ? "" : shown[0]);
  EXPECT_TRUE(shown.empty());
  // The intermediate code went to input.tmp without leading blanks, CR LF.
  const std::string input = File(kInputTmp);
  EXPECT_EQ(input.rfind("( Деталь )\r\nN001  G00", 0), std::string::npos);  // 8-bit, not UTF-8
  EXPECT_EQ(input.rfind(Cp("( Деталь )") + "\r\nN001  G00", 0), 0u) << input.substr(0, 40);
  ASSERT_EQ(intermediate.Count(), 12);
  // The program: numbered blocks between the percent signs.
  const Strings lines = text.Utf8();
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines.front(), "%");
  EXPECT_EQ(lines[1], "( Деталь )");
  EXPECT_EQ(lines[2].rfind("N10 G00", 0), 0u) << lines[2];
  EXPECT_EQ(lines[13], "M30");
  EXPECT_EQ(messages.Utf8(), Strings{"15 blocks written"});
  // path.tmp (lines ended by CR): each motion under the frame that made it,
  // tagged with the frame's number of the intermediate code.
  CCadreISO* tenth = program.arCadres[10];
  ASSERT_EQ(tenth->nFrame, 10);
  ASSERT_EQ(tenth->children.Count(), 1u);
  EXPECT_DOUBLE_EQ(tenth->children[0]->X2, 10.0);
  EXPECT_TRUE(tenth->children[0]->isRapid);
  EXPECT_DOUBLE_EQ(program.arCadres[11]->X1, 10.0);

  // The encoding index reaches the script: dialect 1 writes L moves.
  program.indCODE = 1;
  ASSERT_TRUE(program.RunExternalPostprocessor(&text, &messages));
  EXPECT_EQ(text.Utf8()[2].rfind("N10 L FMAX", 0), 0u) << text.Utf8()[2];
  // Reading path.tmp again replaces the earlier motions.
  program.ReadPathTmp();
  EXPECT_EQ(tenth->children.Count(), 1u);
}

// A plunge at its own feed and the pass after it, with no feed frame
// between them: the pass's feed reaches the script's program and the motions
// it reports for display, each under the frame that made it.
TEST_F(ExternalPostTest, PassAfterAPlungeKeepsItsFeedThroughTheScript) {
  UsePostprocessor(Resource("Generic_V17.py3"));
  ResetProgramState();
  frames = {new CCadre_LineG01(0, 0, 50, 0, 0, 3, -1, true, false, false),
            new CCadre_LineG01(0, 0, 3, 0, 0, -8, 50, false, false, false),
            new CCadre_LineG01(0, 0, -8, 40, 0, -8, 100, false, false, false),
            new CCadre_LineG01(40, 0, -8, 40, 20, -8, 100, false, false, false)};
  for (CCadreISO* f : frames) {
    f->BuildUnits();
    program.arCadres.AddPtr(f);
  }
  ASSERT_TRUE(program.WriteProgram(&text, &messages, &intermediate)) << (shown.empty() ? "" : shown[0]);
  const Strings lines = text.Utf8();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "N20 G01  Z-8 F50");
  EXPECT_EQ(lines[3], "N30 G01  X40 F100");
  EXPECT_EQ(lines[4], "N40 G01  Y20");
  for (size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(frames[i]->children.Count(), 1u);
    EXPECT_DOUBLE_EQ(frames[i]->children[0]->X2, frames[i]->X2);
    EXPECT_DOUBLE_EQ(frames[i]->children[0]->F, i == 1 ? 50.0 : 100.0);
  }
}

// A formula of the postprocessor without a value: no program at all (no
// line of it, no script run), one message that names the file's line.
TEST_F(ExternalPostTest, FormulaErrorOfTheOwnOutputWritesNoProgram) {
  UsePostprocessor(std::string(ZAVEK_TEST_DATA_DIR) + "/pp_formula_error.py3");
  ResetProgramState();
  frames = {new CCadre_LineG01(0, 0, 50, 0, 0, 3, -1, true, false, false),
            new CCadre_LineG01(0, 0, 3, 10, 0, -8, 50, false, false, false), new CCadre_M30};
  for (CCadreISO* f : frames) {
    f->BuildUnits();
    program.arCadres.AddPtr(f);
  }
  text.SetAll({u"old program"});
  EXPECT_FALSE(program.WriteProgram(&text, &messages, &intermediate));
  EXPECT_EQ(text.Count(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Модуль ЗАВЕК|Ошибка постпроцессора в строке 14: 'G01 X%m Y%m Z%m F%m'\n_X2/0 - деление на ноль", 0),
            0u)
      << shown[0];
  const Strings listed = messages.Utf8();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].find("строке 14"), std::string::npos);
  EXPECT_FALSE(zavek::os::FileExists(zavek::os::JoinPath(folder, kInputTmp)));
}

TEST_F(ExternalPostTest, FailedRunsNeverShowAProgram) {
  AddMoves();
  struct Case {
    const char* name;
    std::string script;
    const char* message;
    int timeoutMs;  // only the sleeper gets a short limit: a loaded machine starts Python slowly
  } cases[] = {
      {"exit 1 after half a program",
       "import sys\nopen('output.tmp','w').write('G01 X1\\n')\nsys.stderr.write('boom\\n')\nsys.exit(1)\n",
       "код 1", kPostprocessorTimeoutMs},
      {"no output.tmp, a stale one was there", "print('done')\n", "Возможные причины:\n", kPostprocessorTimeoutMs},
      {"sleeps past the limit", "import time\ntime.sleep(30)\n", "либо слишком длинная", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostprocessorTimeoutMs() = c.timeoutMs;
    UseScript(c.script);
    shown.clear();
    text.SetAll({u"old program"});
    ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, kOutputTmp), "G00 X99\r\n"));
    ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, kInputTmp), "G00 X1\r\n"));
    EXPECT_FALSE(program.RunExternalPostprocessor(&text, &messages));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
    for (const std::string& line : text.Utf8()) EXPECT_EQ(line.find("X99"), std::string::npos);
  }
  // The failing script's console text is kept as the messages.
  PostprocessorTimeoutMs() = kPostprocessorTimeoutMs;
  UseScript(cases[0].script);
  program.RunExternalPostprocessor(&text, &messages);
  EXPECT_EQ(messages.Utf8(), Strings{"boom"});
  EXPECT_EQ(text.Count(), 0);
}

// A script that never stops printing costs the host no more than the part
// of its console kept for the messages: it is stopped at the limit, its
// console (up to the limit) is in the console file, and no program is shown.
TEST_F(ExternalPostTest, ConsoleFloodStopsTheScript) {
  AddMoves();
  UseScript("import sys\nopen('output.tmp','w').write('G01 X1\\n')\nwhile True:\n  sys.stdout.write('x' * 999 + '\\n')\n");
  text.SetAll({u"old program"});
  EXPECT_FALSE(program.RunExternalPostprocessor(&text, &messages));
  EXPECT_EQ(text.Count(), 0);
  ASSERT_EQ(shown.size(), 1u);
  const std::string console = zavek::os::JoinPath(folder, kConsoleTmp);
  EXPECT_EQ(shown[0], "|" + zavek::os::Utf16ToUtf8(kConsoleFloodText) + console);
  EXPECT_EQ(File(kConsoleTmp).size(), kConsoleLimitBytes);
  // The messages hold the kept start of the console, not all of it.
  EXPECT_GT(messages.Count(), 0);
  EXPECT_LE(static_cast<size_t>(messages.Count()) * 1000, kConsoleKeptBytes + 1000);
  EXPECT_EQ(messages.Utf8()[0], std::string(999, 'x'));
}

// The program file a script leaves is read only up to a bound: one byte more
// and nothing of it is read, and the run fails naming the file.
TEST_F(ExternalPostTest, OutputTmpIsReadOnlyUpToItsBound) {
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, kOutputTmp), "G00 X1\r\nG01 X2"));  // 14 bytes
  bool tooLarge = true;
  text.SetAll({u"old program"});
  EXPECT_TRUE(ReadOutputTmp(&text, &tooLarge, 14));
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(text.Utf8(), (Strings{"G00 X1", "G01 X2"}));
  EXPECT_FALSE(ReadOutputTmp(&text, &tooLarge, 13));
  EXPECT_TRUE(tooLarge);
  EXPECT_EQ(text.Count(), 0);

  // A script that leaves a (sparse) file past the bound.
  AddMoves();
  UseScript("with open('output.tmp', 'wb') as f:\n  f.write(b'G01 X1\\r\\n')\n  f.truncate(" +
            std::to_string(kOutputTmpLimitBytes + 1) + ")\n");
  text.SetAll({u"old program"});
  shown.clear();
  EXPECT_FALSE(program.RunExternalPostprocessor(&text, &messages));
  EXPECT_EQ(text.Count(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "|" + zavek::os::Utf16ToUtf8(kOutputTooLargeText) + zavek::os::JoinPath(folder, kOutputTmp));
}

// The numbers of the script's program are held to what the own output
// writes: a word without a finite value, or with more digits than a word
// holds, fails the run with the own output's text; comments are not words.
TEST_F(ExternalPostTest, ScriptNumbersNoMachineTakesFailTheProgram) {
  struct Case {
    const char* line;
    const char* fault;  // empty: the line can be written
  } cases[] = {
      {"N10 G01 X1.5 Y-2 Z3 F100", ""},
      {"N20 G01 X1.5E-3 Y.5 Z-0.25", ""},
      {"T99999999 O0001 %", ""},
      {"(Xnan Y1e400 are only words of a comment) G01 X1", ""},
      {"G01 X1 ; Ynan", ""},
      {"MSG INFO BANANA NAN INFINITE", ""},
      {"G01 Xnan Y1", "Значение слова X (nan) вне допустимого диапазона.\nПрограмма не сформирована."},
      {"G01 X1 Y1e400", "Значение слова Y (inf) вне допустимого диапазона."},
      {"G01X1Z-inf", "Значение слова Z (-inf) вне допустимого диапазона."},
      {"G01 X1 F123456789", "Значение слова F (1.23457e+08) вне допустимого диапазона."},
      {"G01 X1 Y-1E+999", "Значение слова Y (-inf) вне допустимого диапазона."},
      {"G01 XNAN", "Значение слова X (nan)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string fault = zavek::os::Cp1251ToUtf8(ScriptNumberFault(c.line));
    if (*c.fault == 0) EXPECT_EQ(fault, "");
    else EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
  }

  // End to end: the script exits 0 with such a program.
  AddMoves();
  UseScript("open('output.tmp','w').write('%\\nN10 G01 Xnan Y1e400\\nM30\\n')\nprint('done')\n");
  ASSERT_FALSE(program.WriteProgram(&text, &messages, &intermediate));
  EXPECT_EQ(text.Count(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Модуль ЗАВЕК|Значение слова X (nan) вне допустимого диапазона.\nПрограмма не сформирована.");
  const Strings listed = messages.Utf8();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back(), "Значение слова X (nan) вне допустимого диапазона.\nПрограмма не сформирована.");
}

// An export script that never ends is stopped at the export limit, not
// after hours.
TEST_F(ExternalPostTest, ExportRunHasALimit) {
  EXPECT_LE(kExportTimeoutMs, 10 * kPostprocessorTimeoutMs);
  ExportTimeoutMs() = 700;
  UseScript("import time\ntime.sleep(60)\n");
  EXPECT_FALSE(program.RunExternalPostprocessor(nullptr, nullptr, true));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("либо слишком длинная"), std::string::npos) << shown[0];
}

TEST_F(ExternalPostTest, NothingToRunWith) {
  AddMoves();
  EXPECT_FALSE(program.RunExternalPostprocessor(&text, &messages));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Модуль ЗАВЕК|Не обнаружен постпроцессор\nНевозможно конвертировать программу");
  UsePostprocessor(Resource("Generic_V17.py3"));
  SETTINGS::SetPath(g_Settings.PythonPath, u"/no/such/python3");
  shown.clear();
  EXPECT_FALSE(program.RunExternalPostprocessor(&text, &messages));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Модуль ЗАВЕК|Не удалось запустить процесс\n/no/such/python3");
}

TEST_F(ExternalPostTest, OwnOutputLeavesInputAlone) {
  UsePostprocessor(Resource("ISO_Fanuc.py3"));
  ResetProgramState();
  frames.push_back(new CCadre_Head);
  frames.push_back(new CCadre_M30);
  for (CCadreISO* f : frames) program.arCadres.AddPtr(f);
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, kInputTmp), "keep"));
  ASSERT_TRUE(program.WriteProgram(&text, &messages, &intermediate));
  EXPECT_EQ(File(kInputTmp), "keep");
  EXPECT_EQ(text.Utf8(), (Strings{" %", " O0001", " N1 M30"}));
  EXPECT_EQ(messages.Utf8(), Strings{" OK!"});
  EXPECT_EQ(intermediate.items, text.items);
}

TEST_F(ExternalPostTest, ExchangeFileRules) {
  EXPECT_EQ(SplitExchangeLines("A\r\nB"), (Strings{"A", "B"}));
  EXPECT_EQ(SplitExchangeLines("A\rB\n\nC\r\n"), (Strings{"A", "B", "", "C"}));
  EXPECT_EQ(SplitExchangeLines(std::string("A\nB\0C\n", 6)), (Strings{"A", "B"}));
  EXPECT_EQ(PostprocessorArguments(u"/pp/Генерик.py3", false, 2, false, "/w"), Strings{"/pp/Генерик.py3"});
  EXPECT_EQ(PostprocessorArguments(u"/pp/a.py3", true, 2, true, "/w"), (Strings{"/pp/a.py3", "2", "/w"}));
  EXPECT_DOUBLE_EQ(PathUnitFactor(1), 25.40038);
  EXPECT_DOUBLE_EQ(PathUnitFactor(2), 10.0);
  EXPECT_DOUBLE_EQ(PathUnitFactor(0), 1.0);

  // input.tmp: leading blanks dropped, CR LF.
  ModalState.VERSION = "17";
  CNodeList lines;
  auto* line = new ProgramLine;
  line->text = Bstr(u"   G01 X10");
  lines.Append(line);
  ASSERT_TRUE(WriteInputTmp(lines));
  EXPECT_EQ(File(kInputTmp), "G01 X10\r\n");
  FreeProgramLines(lines);

  // Console text: one message per line, whatever the line ends.
  AppendProcessMessages(&messages, "OK!\r\nsecond\rthird");
  EXPECT_EQ(messages.Utf8(), (Strings{"OK!", "second", "third"}));
}

TEST_F(ExternalPostTest, PathTmpMotions) {
  ResetProgramState();
  auto* frame = new CCadre_LineG01(5, 9, 7, 0, 0, 0, 100, false, false, false);
  auto* next = new CCadre_LineG01(0, 0, 0, 1, 1, 1, 100, false, false, false);
  frame->nFrame = 12;
  frames = {frame, next};
  for (CCadreISO* f : frames) program.arCadres.AddPtr(f);
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, kPathTmp),
                                   "N12 G01 X1 Y2 Z3 F100\rN12 G00 Z50\rN12 G04\rN99 G01 X1\rN-1 G01 X4\r"));
  program.ReadPathTmp();
  ASSERT_EQ(frame->children.Count(), 2u);
  CCadreISO* feed = frame->children[0];
  EXPECT_FALSE(feed->isRapid);
  EXPECT_DOUBLE_EQ(feed->X1, 5);
  EXPECT_DOUBLE_EQ(feed->Y1, 0);
  EXPECT_DOUBLE_EQ(feed->Z1, 7);
  EXPECT_DOUBLE_EQ(feed->Z2, 3);
  EXPECT_DOUBLE_EQ(feed->F, 100);
  CCadreISO* rapid = frame->children[1];
  EXPECT_TRUE(rapid->isRapid);
  EXPECT_DOUBLE_EQ(rapid->Z1, 3);
  EXPECT_DOUBLE_EQ(rapid->Z2, 50);
  EXPECT_DOUBLE_EQ(frame->Z2, 50);
  EXPECT_DOUBLE_EQ(next->X1, 1);
  EXPECT_DOUBLE_EQ(next->Y1, 2);
  EXPECT_DOUBLE_EQ(next->Z1, 50);

  // Inches: X1 is 25.40038 mm.
  ModalState.nUnits = 1;
  program.ReadPathTmp();
  ASSERT_EQ(frame->children.Count(), 2u);
  EXPECT_DOUBLE_EQ(frame->children[0]->X2, 25.40038);
  ModalState.nUnits = 0;
}

TEST_F(ExternalPostTest, ProgramFileEncodings) {
  text.SetAll({u"  N1 (Деталь)", u"N2 M30"});
  const std::string path = zavek::os::JoinPath(folder, "prog.nc");
  struct Case {
    const char* coding;
    std::string expected;
  } cases[] = {
      {"UTF8", "N1 (Деталь)\r\nN2 M30\r\n"},
      {"utf8", "N1 (Деталь)\r\nN2 M30\r\n"},
      {"Utf8", Cp("N1 (Деталь)") + "\r\nN2 M30\r\n"},
  };
  for (const Case& c : cases) {
    ModalState.CODING_CHAR = c.coding;
    ASSERT_TRUE(SaveProgramFile(path, &text));
    std::string data;
    ASSERT_TRUE(zavek::os::ReadFile(path, data));
    EXPECT_EQ(data, c.expected) << c.coding;
  }
  EXPECT_FALSE(SaveProgramFile(zavek::os::JoinPath(folder, "no/such/folder/prog.nc"), &text));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "|Ошибка сохранения программы в файл");
  ModalState.CODING_CHAR.clear();
}

} // namespace
