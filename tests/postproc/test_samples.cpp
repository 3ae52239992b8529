/*
 * Checks the shipped sample postprocessors twice over: as Python scripts that python3 must accept,
 * and as definitions that CPostProcessor must read into the expected versions, frame templates,
 * cycles and tables. The tests of single samples load a file through the fixture's Read and then
 * compare the filled object, with ExpectOwnOutputFile holding what the two full version 18 samples
 * have in common. The version 17 sample is also run as a process on a small program, and its
 * output files are compared byte for byte. InstallGlobals copies a postprocessor's settings into
 * process-wide variables, so the tests that call it put those back before they end. A python3 that
 * can be started by name is needed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/os/Process.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "TestScopes.h"

namespace {

namespace fs = std::filesystem;

fs::path SampleDir() { return fs::path(ZAVEK_TEST_DATA_DIR) / ".." / ".." / "resources" / "POSTPROCESSORS"; }

// Binary mode keeps every carriage return, which the line-end checks and the exact output
// comparisons rely on. A file that can't be opened gives an empty string, not an error, so a
// caller comparing two files must first know that one exists.
std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SampleTest : public ::testing::Test {
protected:
  // Name and path must be set before pp.Read(), which takes no arguments. The name is the file
  // name without folder and extension: "sample/sample.py3" gives "sample", while the path keeps
  // the subfolder.
  bool Read(const char* file, CPostProcessor& pp) {
    pp.name = zavek::os::Utf8ToUtf16(fs::path(file).stem().string());
    pp.path = zavek::os::Utf8ToUtf16((SampleDir() / file).string());
    return pp.Read();
  }
  // GoogleTest builds a new fixture for each test, so the list starts empty and a message found at
  // the end belongs to the sample just read.
  MessageRecorder recorder;
};

TEST_F(SampleTest, SamplesAreTidyPythonScripts) {
  // The iterator doesn't descend into subfolders, so sample/sample.py3 is not counted here and has
  // its own test. The final count keeps the loop from passing on an empty folder, and must be
  // changed when a sample is added or removed.
  int count = 0;
  for (const auto& entry : fs::directory_iterator(SampleDir())) {
    if (entry.path().extension() != ".py3") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    const std::string text = FileText(entry.path());
    EXPECT_LE(text.size(), kPostProcessorMaxBytes);
    EXPECT_EQ(text.find(" \n"), std::string::npos) << "trailing blank";
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this is a "begins
    // with" test that doesn't scan the whole text.
    EXPECT_EQ(text.rfind("# VERSION ", 0), 0u) << "key lines come first";
    zavek::os::ProcessOptions options;
    options.program = "python3";
    // compile() only parses the script and runs none of it; a syntax error or bad UTF-8 ends
    // python3 with a failure code. With -c the first extra argument is sys.argv[1], here the
    // sample's path.
    options.args = {"-c", "import sys; compile(open(sys.argv[1], encoding='utf-8').read(), sys.argv[1], 'exec')",
                    entry.path().string()};
    options.timeoutMs = 30000;
    const zavek::os::ProcessResult result = zavek::os::RunProcess(options);
    EXPECT_TRUE(result.Succeeded()) << result.error << result.err;
  }
  EXPECT_EQ(count, 4);
}

// An ASSERT that fails in here leaves only this function, and the calling test goes on with its
// own checks.
void ExpectOwnOutputFile(const CPostProcessor& pp) {
  EXPECT_EQ(pp.VERSION, "18");
  EXPECT_FALSE(pp.USE_PYTHON);
  EXPECT_EQ(pp.CODING_CHAR, "UTF8");
  // Every frame kind the add-in writes has a template, so nothing falls back
  // to the intermediate code.
  for (int kind : {FK_Head, FK_Safe, FK_Comm, FK_NameOper, FK_BegOper, FK_EndOper, FK_T, FK_S, FK_F, FK_SF,
                   FK_G42, FK_G00_Point, FK_G00, FK_G01, FK_G02, FK_G03, FK_G04, FK_SP, FK_M01, FK_M03, FK_M04,
                   FK_M05, FK_M08, FK_M09, FK_M30, FK_Offset, FK_Rotate, FK_CallSubProg, FK_BegSubProg,
                   FK_EndSubProg, FK_SpiralCyl, FK_End}) {
    SCOPED_TRACE(FrameKindName(kind));
    // Must be an ASSERT: the next line dereferences the template.
    ASSERT_TRUE(pp.frameTemplates[kind]);
    EXPECT_FALSE(pp.frameTemplates[kind]->lines.empty());
  }
  EXPECT_TRUE(pp.frameTemplates[FK_SpiralCyl]->lines[0]->isDetail);
  // A comment frame prints its own text; the operation's name has its own kind.
  EXPECT_EQ(pp.frameTemplates[FK_Comm]->lines[0]->varNames, (std::vector<std::string>{"_sCOMMENT"}));
  EXPECT_EQ(pp.frameTemplates[FK_NameOper]->lines[0]->varNames, (std::vector<std::string>{"_sNAMEOPER"}));
  // G81, G82, G83 and the pattern group G81P (its children are of their own
  // kind, so that they are not offered alone).
  ASSERT_EQ(pp.CountCycles(u"Drilling"), 4);
  // The index counts within the type, from 0, so 3 is the last of the four drilling cycles; the
  // loop below covers the three before it.
  EXPECT_TRUE(pp.FindCycle(u"Drilling", 3)->isGroup);
  EXPECT_EQ(pp.FindCycleByName(u"G81L")->sPattern, u"LINE");
  EXPECT_EQ(pp.FindCycleByName(u"G81C")->sPattern, u"CIRCLE");
  EXPECT_EQ(pp.CountCycles(u"Threading_Tap_Die"), 1);
  for (int i = 0; i < 3; ++i) {
    const CYCLE_DEFINITION& c = *pp.FindCycle(u"Drilling", i);
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(c.sCode));
    // The cast is there only to call FindParam on a const cycle; nothing is changed through the
    // result.
    const CycleParamSlot* ret = const_cast<CYCLE_DEFINITION&>(c).FindParam(u"_RET");
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->nChoices, 2);
    EXPECT_EQ(ret->sChoices[0], u"G98");
    // Choice texts and output numbers run in parallel: position 0 is G98, and position 1 puts out
    // 99.
    EXPECT_EQ(ret->nOutputNumbers[1], 99);
    ASSERT_TRUE(c.pBodyTemplate);
    EXPECT_EQ(c.pBodyTemplate->linesEnd.size(), 1u);
    EXPECT_EQ(c.sTrajectory, u"UNIVERSAL_DRILLING");
  }
  EXPECT_EQ(pp.FindCycleByName(u"G83")->sTitle, u"Глубокое сверление G83");
  EXPECT_EQ(pp.alphabet.current.size(), 18u);
  ASSERT_EQ(pp.tables.size(), 1u);
  EXPECT_EQ(pp.tables[0]->name, u"TapPitch");
  EXPECT_EQ(pp.tables[0]->dataRowCount, 7);
}

TEST_F(SampleTest, IsoFile) {
  CPostProcessor pp;
  ASSERT_TRUE(Read("ISO_Fanuc.py3", pp));
  ExpectOwnOutputFile(pp);
  EXPECT_EQ(pp.FILE_EXTENSION, u"nc");
  EXPECT_EQ(pp.encodingNames, (std::vector<std::u16string>{u"ISO"}));
  EXPECT_EQ(pp.frameTemplates[FK_G01]->lines[0]->sFormat, "G01 X%m Y%m Z%m F%m");
  EXPECT_EQ(pp.frameTemplates[FK_G01]->lines[0]->sNumberFormat, "N%1f");
  EXPECT_TRUE(pp.frameTemplates[FK_G01]->lines[0]->isNumbered);
  // The pocket cycle: rectangles and circles, its trajectory numbers from its rows.
  ASSERT_EQ(pp.CountCycles(u"Milling"), 1);
  const CYCLE_DEFINITION& pocket = *pp.FindCycle(u"Milling", 0);
  EXPECT_EQ(pocket.sCode, u"G400");
  EXPECT_EQ(pocket.sProfileDemands, u"POCKET_RECT|POCKET_CIRC");
  EXPECT_EQ(pocket.sTrajectory, u"POCKET_MILLING");
  EXPECT_EQ(pocket.trajectoryLines.size(), 4u);
  EXPECT_EQ(pocket.nRows, 5);
  ASSERT_TRUE(pocket.pBodyTemplate);
  ASSERT_EQ(pocket.pBodyTemplate->lines.size(), 1u);
  EXPECT_TRUE(pocket.pBodyTemplate->linesEnd.empty());
  // The table serves formulas once installed.
  pp.InstallGlobals();
  MapScope scope;
  double pitch = 0.0;
  // Looks up 10 in the TapPitch table and expects 1.5. The expression reaches the table through
  // the globals, not through pp.
  EXPECT_TRUE(EvaluateParameterExpression(&scope, &pitch, "select_from_table(TapPitch; 10; 0)", true));
  EXPECT_EQ(pitch, 1.5);
  // The tables and the alphabet are cleared separately from the reset, so that nothing of this
  // sample is left for later tests in the same process.
  ResetPostProcessorGlobals();
  g_SelectTables.clear();
  g_Alphabet.Clear();
  EXPECT_TRUE(recorder.messages.empty());
}

// The sample that "Создать..." of the postprocessor list opens: shipped in
// its own folder, a whole postprocessor of its own output that writes
// programs without falling back to the script.
TEST_F(SampleTest, NewPostprocessorSampleIsShippedAndReads) {
  const fs::path staged = fs::path(ZAVEK_STAGE_DIR) / "POSTPROCESSORS" / "sample" / "sample.py3";
  // Stops here if the staged copy is missing, since FileText would return an empty text for it.
  ASSERT_TRUE(fs::exists(staged));
  EXPECT_EQ(FileText(staged), FileText(SampleDir() / "sample" / "sample.py3"));
  CPostProcessor pp;
  ASSERT_TRUE(Read("sample/sample.py3", pp));
  EXPECT_EQ(pp.VERSION, "18");
  EXPECT_FALSE(pp.USE_PYTHON);
  for (int kind : {FK_Head, FK_T, FK_SF, FK_G00, FK_G01, FK_G02, FK_G03, FK_M03, FK_M05, FK_M30, FK_End}) {
    SCOPED_TRACE(FrameKindName(kind));
    ASSERT_TRUE(pp.frameTemplates[kind]);
    EXPECT_FALSE(pp.frameTemplates[kind]->lines.empty());
  }
  ASSERT_EQ(pp.CountCycles(u"Drilling"), 1);
  EXPECT_EQ(pp.FindCycle(u"Drilling", 0)->sCode, u"G81");
  EXPECT_TRUE(recorder.messages.empty());
  // A tidy Python script, as the other samples.
  zavek::os::ProcessOptions options;
  options.program = "python3";
  options.args = {"-c", "import sys; compile(open(sys.argv[1], encoding='utf-8').read(), sys.argv[1], 'exec')",
                  staged.string()};
  options.timeoutMs = 30000;
  EXPECT_TRUE(zavek::os::RunProcess(options).Succeeded());
  ResetPostProcessorGlobals();
  g_SelectTables.clear();
  g_Alphabet.Clear();
}

TEST_F(SampleTest, LinuxCncFile) {
  CPostProcessor pp;
  ASSERT_TRUE(Read("LinuxCNC.py3", pp));
  ExpectOwnOutputFile(pp);
  EXPECT_EQ(pp.FILE_EXTENSION, u"ngc");
  EXPECT_FALSE(pp.frameTemplates[FK_G01]->lines[0]->isNumbered);
  EXPECT_EQ(pp.frameTemplates[FK_EndSubProg]->lines[0]->sFormat, "o%n endsub");
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SampleTest, Version17FileRunsAsAScript) {
  CPostProcessor pp;
  ASSERT_TRUE(Read("Generic_V17.py3", pp));
  EXPECT_EQ(pp.VERSION, "17");
  EXPECT_EQ(pp.FILE_EXTENSION, u"tap");
  EXPECT_EQ(pp.encodingNames.size(), 2u);
  ASSERT_EQ(pp.cycles.size(), 4u);
  EXPECT_EQ(pp.CountCycles(u"Milling"), 1);
  EXPECT_EQ(pp.cycles[3]->sType, u"Threading_Tap_Die");
  EXPECT_EQ(pp.cycles[2]->sProfileDemands, u"POCKET_RECT|POCKET_CIRC");
  EXPECT_EQ(pp.cycles[2]->rows[1].cKind, 'A');
  EXPECT_EQ(pp.cycles[2]->rows[1].sFormula, u"_ZDEP/2");
  // This version brings no frame templates; its output comes from running the script, as below.
  EXPECT_FALSE(pp.frameTemplates[FK_G01]);

  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path work = fs::temp_directory_path() / ("zavek_pp_v17_" + std::to_string(::getpid()));
  fs::create_directories(work);
  // The temporary stream is closed at the end of this statement, so the input is complete on disk
  // before the script starts.
  std::ofstream(work / "input.tmp", std::ios::binary) << "( Setup )\r\nN1 G00 X10 Y20 Z5\r\nN2 G01 Z-1 F100\r\nN3 M05\r\n";
  zavek::os::ProcessOptions options;
  options.program = "python3";
  options.args = {(SampleDir() / "Generic_V17.py3").string(), "0"};
  // The script finds input.tmp and leaves output.tmp and path.tmp in its working folder.
  options.workingFolder = work.string();
  options.timeoutMs = 30000;
  const zavek::os::ProcessResult result = zavek::os::RunProcess(options);
  EXPECT_TRUE(result.Succeeded()) << result.err;
  // Blocks are renumbered in tens, N1 to N10 and N3 to N30, while the comment line, the percent
  // signs and the added M30 get no number. In path.tmp, N2 repeats X10 Y20 from the block before,
  // and N3 is absent because it moves nothing.
  EXPECT_EQ(FileText(work / "output.tmp"), "%\r\n( Setup )\r\nN10 G00 X10 Y20 Z5\r\nN20 G01 Z-1 F100\r\nN30 M05\r\nM30\r\n%\r\n");
  // The motions carry the frame numbers of the intermediate code, not the
  // block numbers of the program.
  EXPECT_EQ(FileText(work / "path.tmp"),
            "N1 G00 X10.000 Y20.000 Z5.000 F0.0\rN2 G01 X10.000 Y20.000 Z-1.000 F100.0\r");
  // With an error code passed in, a failed removal doesn't throw, so leftovers can't fail the
  // test.
  std::error_code ec;
  fs::remove_all(work, ec);
}

TEST_F(SampleTest, OldFormatFile) {
  CPostProcessor pp;
  ASSERT_TRUE(Read("Classic_Old.py3", pp));
  EXPECT_EQ(pp.VERSION, "12");
  ASSERT_EQ(pp.cycles.size(), 3u);
  const CYCLE_DEFINITION& drill = *pp.cycles[0];
  EXPECT_EQ(drill.sCode, u"G81");
  EXPECT_EQ(drill.sTitle, u"Drilling G81");
  EXPECT_EQ(drill.sToolDemands, u"DRILL");
  EXPECT_EQ(drill.nRows, 4);
  EXPECT_EQ(drill.rows[0].nChoices, 2);
  EXPECT_EQ(drill.rows[0].sCaption, u"Return plane");
  EXPECT_EQ(pp.cycles[1]->sType, u"Threading_Tap_Die");
  EXPECT_EQ(pp.cycles[1]->rows[2].cKind, 'A');
  EXPECT_TRUE(pp.cycles[2]->isGroup);
  EXPECT_EQ(pp.cycles[2]->rows[1].cKind, 'K');
  pp.InstallGlobals();
  EXPECT_EQ(g_FormatT, "T%02d M06");
  EXPECT_EQ(g_StringInit, u"G90 G40 G17 G80");
  EXPECT_EQ(g_StringOffset, u"G43 H1");
  // Children come from the setup's postprocessor.
  SetSetupPostProcessorProvider([&pp]() { return &pp; });
  pp.cycles[2]->CreateChildCycles();
  // The provider holds a reference to the local pp, so it is taken out before the ASSERT below can
  // leave the test.
  SetSetupPostProcessorProvider(nullptr);
  ASSERT_EQ(pp.cycles[2]->childCycles.size(), 2u);
  EXPECT_EQ(pp.cycles[2]->childCycles[1]->sTitle, u"Tapping G84");
  // A child takes its title from the cycle it was made from, but shares the trajectory of its
  // group.
  EXPECT_EQ(pp.cycles[2]->childCycles[1]->sTrajectory, pp.cycles[2]->sTrajectory);
  // These strings were overwritten by InstallGlobals and outlive the test, so they are set back by
  // hand.
  g_FormatT = "T%d";
  g_StringInit = u"G90 G40 G17";
  g_StringOffset.clear();
  EXPECT_TRUE(recorder.messages.empty());
}

} // namespace
