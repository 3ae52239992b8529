/*
 * Checks how a postprocessor file becomes cycles, frame templates, tables and settings. Each test
 * writes the bytes to a temporary file, lets CPostProcessor::Read parse it and looks at the
 * members and the recorded messages. The version key decides the syntax: old files use BEGIN_CYCLE
 * blocks, 17 reads a part of the statements and 18 the full set. Read fills only the object;
 * InstallGlobals then publishes the result to the global state, which some tests check separately.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "TestScopes.h"

namespace {

namespace fs = std::filesystem;

std::string Cp(const char* utf8) { return zavek::os::Utf8ToCp1251(utf8); }

class ReaderTest : public ::testing::Test {
protected:
  // The process id and the test name make the folder unique, so tests running in parallel
  // processes do not overwrite each other's files.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zavek_pp_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // The error code overload keeps a failed removal from throwing out of the teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Writes the bytes to a file and reads it into pp.
  bool ReadBytes(const std::string& bytes, CPostProcessor& pp, const char* file = "test.py3") {
    const fs::path p = dir / file;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Read opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
    pp.name = u"test";
    pp.path = zavek::os::Utf8ToUtf16(p.string());
    return pp.Read();
  }
  // A version 18 file around a machine-cycle section.
  bool ReadSection(const std::string& statements, CPostProcessor& pp, const char* version = "18") {
    return ReadBytes(std::string("# VERSION ") + version + "\n# BEGIN_MACHINE_CYCLES\n" + statements +
                         "\n# END_MACHINE_CYCLES\n",
                     pp);
  }
  fs::path dir;
  // Takes over the message sink for the length of one test, so the counts below contain just that
  // test's messages.
  MessageRecorder recorder;
};

// A key is found at its first occurrence, even inside a longer word: VERSION matches in CONVERSION
// and yields 2. EDM_ARTA becomes true from the leading number of -3x. The numbered code names end
// at the first gap, so with 0 and 2 given only the first is kept.
TEST_F(ReaderTest, KeyLinesFollowTheSearchRule) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadBytes("# CONVERSION 2\n# VERSION 18\n# FILE_EXTENSION nc\n"
                        "# STRING_OFFSET_Z 5\n# STRING_OFFSET 1\n# USE_PYTHON 0\n# EDM_ARTA -3x\n"
                        "# Zavek_CODE_0 ISO\n# Zavek_CODE_2 Two\n",
                        pp));
  EXPECT_EQ(pp.VERSION, "2");  // found inside CONVERSION
  EXPECT_EQ(pp.FILE_EXTENSION, u"nc");
  EXPECT_TRUE(pp.EDM_ARTA);
  ASSERT_EQ(pp.encodingNames.size(), 1u);
  EXPECT_EQ(pp.encodingNames[0], u"ISO");
  // Old version: the default texts, with STRING_OFFSET found in STRING_OFFSET_Z.
  EXPECT_EQ(pp.sStringOffset, u"_Z 5");
  EXPECT_EQ(pp.sStringInit, u"G90 G40 G17");

  const std::string longValue(60, 'x');
  // Blanks before the value are skipped and the line end stops it, but at most 49 characters are
  // returned, here out of 60.
  EXPECT_EQ(CPostProcessor::ReadKey(u"KEY    " + std::u16string(60, u'x') + u"\r\nNEXT", u"KEY"),
            std::u16string(49, u'x'));
  EXPECT_EQ(CPostProcessor::ReadKey(u"VERSION 18 \n", u"VERSION"), u"18 ");
  EXPECT_EQ(CPostProcessor::ReadKey(u"nothing", u"VERSION"), u"");
}

// The version line takes 13 bytes, and 49987 blanks fill the text to exactly 50000. The extension
// key that follows lies wholly beyond the limit and is not seen.
TEST_F(ReaderTest, OnlyTheFirst50000BytesCount) {
  std::string text = "# VERSION 18\n";
  text += std::string(50000 - text.size(), ' ');
  text += "\n# FILE_EXTENSION late\n";
  CPostProcessor pp;
  ASSERT_TRUE(ReadBytes(text, pp));
  EXPECT_EQ(pp.FILE_EXTENSION, u"");
  EXPECT_EQ(pp.VERSION, "18");
}

// ReadKey keeps the trailing blank, and "18 " is not equal to "18". The file is therefore read as
// an old one: the BEGIN_CYCLE block counts, while the CYCLE statement and USE_PYTHON are ignored.
TEST_F(ReaderTest, TrailingBlankMakesAnOldVersion) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadBytes("VERSION 18 \nUSE_PYTHON 1\nBEGIN_MACHINE_CYCLES\nBEGIN_CYCLE G81 NAME Drill END_CYCLE\n"
                        "CYCLE(G82, a, b);\nEND_MACHINE_CYCLES\n",
                        pp));
  EXPECT_EQ(pp.VERSION, "18 ");
  EXPECT_FALSE(pp.USE_PYTHON);
  ASSERT_EQ(pp.cycles.size(), 1u);
  EXPECT_EQ(pp.cycles[0]->sCode, u"G81");
}

// The same body is stored once as UTF-8 with its coding key and once as code page 1251 without
// one, and both must give equal captions. The key's value is compared with case, so utf8 leaves
// the bytes to be read as 1251 and garbles the title.
TEST_F(ReaderTest, Utf8AndCp1251FilesGiveTheSameCaptions) {
  const std::string body = "BEGIN_MACHINE_CYCLES\r\nCYCLE(G81, Сверление, Drilling);\r\n"
                           "PARAM(_Z, O, Глубина, 5);\r\nEND_MACHINE_CYCLES\r\n";
  CPostProcessor utf8, ansi, lower;
  ASSERT_TRUE(ReadBytes("\xEF\xBB\xBF# CODING_CHAR UTF8\r\n# VERSION 17\r\n" + body, utf8, "u.py3"));
  ASSERT_TRUE(ReadBytes("# VERSION 17\r\n" + Cp(body.c_str()), ansi, "a.py3"));
  ASSERT_EQ(utf8.cycles.size(), 1u);
  ASSERT_EQ(ansi.cycles.size(), 1u);
  EXPECT_EQ(utf8.cycles[0]->sTitle, u"Сверление");
  EXPECT_EQ(utf8.cycles[0]->rows[0].sCaption, u"Глубина");
  EXPECT_EQ(utf8.cycles[0]->sTitle, ansi.cycles[0]->sTitle);
  EXPECT_EQ(utf8.cycles[0]->rows[0].sCaption, ansi.cycles[0]->rows[0].sCaption);
  EXPECT_EQ(utf8.CODING_CHAR, "UTF8");
  // Lower-case utf8 keeps code page 1251.
  ASSERT_TRUE(ReadBytes("# CODING_CHAR utf8\n# VERSION 17\n" + body, lower, "l.py3"));
  EXPECT_NE(lower.cycles[0]->sTitle, u"Сверление");
}

TEST_F(ReaderTest, MissingFileIsAnErrorAndChangesNothing) {
  CPostProcessor pp;
  pp.path = u"/nonexistent/zavek/none.py3";
  pp.FILE_EXTENSION = u"keep";
  EXPECT_FALSE(pp.Read());
  EXPECT_EQ(pp.FILE_EXTENSION, u"keep");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], u"Ошибка открытия файла постпроцессора");
}

// On Linux a directory can be opened for reading and fails only when it is read, so a successful
// open is not enough to accept the path.
TEST_F(ReaderTest, FolderIsAnErrorLikeAMissingFile) {
  CPostProcessor pp;
  pp.path = zavek::os::Utf8ToUtf16(dir.string());
  EXPECT_FALSE(pp.Read());
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], u"Ошибка открытия файла постпроцессора");
}

// A row in these blocks reads name, kind, caption, value. _F has no value, yet _M still starts a
// new row instead of being taken for it. The type Threading is stored under its longer name, the
// kind ODx becomes K, and a cycle without tool demands gets a single blank.
TEST_F(ReaderTest, OldCycleBlocks) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadBytes("VERSION 5\nBEGIN_MACHINE_CYCLES\n"
                        "BEGIN_CYCLE G81 NAME Drill TYPE Threading PARAMETERS\n_Z O Depth 5\n_F A Feed\n"
                        "_M D Mode 1 begin_list a b c end_list\nEND_CYCLE\n"
                        "BEGIN_CYCLE G82 NAME TYPE Drilling COMMENT \"two words\" END_CYCLE\n"
                        "BEGIN_CYCLE_GROUP G400 NAME Group PARAMETERS G81 ODx First 1 END_CYCLE\n"
                        "END_MACHINE_CYCLES\n",
                        pp));
  ASSERT_EQ(pp.cycles.size(), 3u);
  const CYCLE_DEFINITION& c = *pp.cycles[0];
  EXPECT_EQ(c.sCode, u"G81");
  EXPECT_EQ(c.sTitle, u"Drill");
  EXPECT_EQ(c.sType, u"Threading_Tap_Die");
  ASSERT_EQ(c.nRows, 3);
  EXPECT_EQ(c.rows[0].sName, u"_Z");
  EXPECT_EQ(c.rows[0].cKind, 'O');
  EXPECT_EQ(c.rows[0].sCaption, u"Depth");
  EXPECT_EQ(c.rows[0].sText, u"5");
  EXPECT_EQ(c.rows[1].sName, u"_F");
  EXPECT_EQ(c.rows[1].cKind, 'A');
  EXPECT_EQ(c.rows[1].sText, u"");
  EXPECT_EQ(c.rows[2].nChoices, 3);
  EXPECT_EQ(c.rows[2].sChoices[2], u"c");
  EXPECT_EQ(c.sToolDemands, u" ");
  EXPECT_EQ(pp.cycles[1]->sTitle, u"NAME");  // a keyword followed by a keyword keeps its own name
  EXPECT_EQ(pp.cycles[1]->sDescription, u"two words");
  EXPECT_TRUE(pp.cycles[2]->isGroup);
  EXPECT_EQ(pp.cycles[2]->rows[0].cKind, 'K');
  EXPECT_EQ(pp.cycles[0]->sPostProcessorName, u"test");
}

// The list offers c0 to c20. Twenty are stored, and the last one raises the message and ends the
// block, so the type after it stays empty.
TEST_F(ReaderTest, OldBlockChoiceOverflowEndsTheBlock) {
  std::string list;
  for (int i = 0; i < 21; ++i) list += " c" + std::to_string(i);
  CPostProcessor pp;
  ASSERT_TRUE(ReadBytes("VERSION 5\nBEGIN_MACHINE_CYCLES\nBEGIN_CYCLE G83 PARAMETERS _M D Mode 1 begin_list" + list +
                            " end_list TYPE Threading END_CYCLE\nEND_MACHINE_CYCLES\n",
                        pp));
  ASSERT_EQ(pp.cycles.size(), 1u);
  EXPECT_EQ(pp.cycles[0]->rows[0].nChoices, 20);
  EXPECT_EQ(pp.cycles[0]->sType, u"");  // TYPE was never reached
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], u"Переполнение списка для цикла G83.\nОшибка постпроцессора");
}

// FindCycle matches part of the type and counts only the matching cycles, so Drilling with index 1
// is the third cycle, and index 2 is past the end and gives null. CYCLE_PREPARE with two arguments
// is reported but its cycle is kept without a name, which is why an empty name finds it.
TEST_F(ReaderTest, FindCycleBySubstringAndIndex) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection("CYCLE(A, a, Drilling);\nCYCLE(B, b, Milling_Roughing);\nCYCLE(C, c, Drilling);\n"
                          "CYCLE_PREPARE(D, d);",
                          pp));
  EXPECT_EQ(pp.CountCycles(u"Drilling"), 2);
  EXPECT_EQ(pp.FindCycle(u"Drilling", 1), pp.cycles[2].get());
  EXPECT_EQ(pp.FindCycle(u"Drilling", 2), nullptr);
  EXPECT_EQ(pp.FindCycle(u"Milling", 0), pp.cycles[1].get());
  EXPECT_EQ(pp.FindCycleByName(u""), pp.cycles[3].get());
  EXPECT_TRUE(pp.cycles[3]->isPrepare);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], u"Ошибка постпроцессора.\nФункция CYCLE_PREPARE должна содержать минимум 3 значения");
}

// Choices belong to the last row read in the same cycle, so Early, which comes before any row, is
// dropped. The default 5 of _Z becomes nValue 5 and the text 6, though there are only two choices.
// The kinds are mapped: OD to K, OP to 1 and the unknown xyz to s. A fifth argument is the
// formula. PARAM with two arguments is reported and still leaves an empty row.
TEST_F(ReaderTest, CycleRowsAndChoicesFromStatements) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection("value(Early);\nCYCLE(G81, Drilling, Drilling, extra);\nPARAM(_Z, O, Depth, 5);\n"
                          "value(Up, 1, 2);\nvalue(Down, 1);\nPARAM(_K, OD, Key);\nPARAM(_P, OP, P, 0, _Z*2);\n"
                          "PARAM(_X, xyz, X);\nPARAM(_Q, i);\nCYCLE(G82, b, c);\nvalue(Lost);\nPARAM(_R, R, r);",
                          pp));
  ASSERT_EQ(pp.cycles.size(), 2u);
  const CYCLE_DEFINITION& c = *pp.cycles[0];
  EXPECT_EQ(c.sCode, u"G81");
  EXPECT_EQ(c.sType, u"Drilling");
  ASSERT_EQ(c.nRows, 5);
  EXPECT_EQ(c.rows[0].sName, u"_Z");
  EXPECT_EQ(c.rows[0].cKind, 'O');
  EXPECT_EQ(c.rows[0].sCaption, u"Depth");
  EXPECT_EQ(c.rows[0].nChoices, 2);
  EXPECT_EQ(c.rows[0].sChoices[0], u"Up");
  EXPECT_EQ(c.rows[0].nOutputNumbers[0], 1);
  EXPECT_EQ(c.rows[0].nCalcNumbers[0], 2);
  EXPECT_EQ(c.rows[0].nOutputNumbers[1], 1);
  EXPECT_EQ(c.rows[0].nCalcNumbers[1], 1);  // its index
  EXPECT_EQ(c.rows[0].sText, u"6");
  EXPECT_EQ(c.rows[0].nValue, 5);
  EXPECT_EQ(c.rows[1].cKind, 'K');
  EXPECT_EQ(c.rows[2].cKind, '1');
  EXPECT_EQ(c.rows[2].sFormula, u"_Z*2");
  EXPECT_EQ(c.rows[3].cKind, 's');
  EXPECT_EQ(c.rows[4].sName, u"");  // too few arguments: an empty row
  // The value before the first PARAM of the second cycle is dropped, not
  // added to the last row of the first cycle.
  EXPECT_EQ(c.rows[4].nChoices, 0);
  EXPECT_EQ(pp.cycles[1]->nRows, 1);
  EXPECT_EQ(pp.cycles[1]->rows[0].cKind, 'R');
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], u"Ошибка постпроцессора в цикле G81.\nФункция PARAM должна содержать минимум 3 значения");
}

// Of 52 rows 50 are kept, and the two refused ones give a message each. The late value must not
// attach itself to row 49, the last one stored. The second cycle keeps 20 of 21 choices and adds
// the third message.
TEST_F(ReaderTest, RowsAndChoicesAreBounded) {
  std::string text = "CYCLE(G81, a, b);\n";
  for (int i = 0; i < 52; ++i) text += "PARAM(_P" + std::to_string(i) + ", d, p);\n";
  text += "value(late);\nCYCLE(G82, a, b);\nPARAM(_L, d, l);\n";
  for (int i = 0; i < 21; ++i) text += "value(v" + std::to_string(i) + ");\n";
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection(text, pp));
  EXPECT_EQ(pp.cycles[0]->nRows, 50);
  EXPECT_EQ(pp.cycles[0]->rows[49].nChoices, 0);
  EXPECT_EQ(pp.cycles[1]->rows[0].nChoices, 20);
  ASSERT_EQ(recorder.messages.size(), 3u);
  EXPECT_EQ(recorder.messages[0], u"Ошибка постпроцессора в цикле G81.\nЦикл может содержать не более 50 параметров");
  EXPECT_EQ(recorder.messages[2], u"Переполнение списка для цикла G82.\nОшибка постпроцессора");
}

// CODE opens a template that takes the PRINT lines after it. G00 fills two entries with one shared
// template. An unknown code such as Foo closes the previous block, so its line is dropped instead
// of being added to G00, which keeps a single line.
TEST_F(ReaderTest, TemplatesAndArguments) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection("CODE(G01);\nPRINT('G01 X%f Y%f', _X2, _Y2);\nPRINT ('a,b', c);\n"
                          "PRINT('x' , 'y');\nPRINT(a,,b);\nPRINT(,b);\nPRINT(a,);\n"
                          "PRINT(select_from_table('T', _A, _B));\nFORMULA(t=, 1+2);\nPRINT_TBL(3, 'L%m', i);\n"
                          "PRINT_TBL(3);\nPRINT_CNT(detail);\nCODE(G00);\nPRINT(G0);\nCODE(Foo);\nPRINT(lost);\n"
                          "CODE(G01);\nPRINT(second);",
                          pp));
  ASSERT_TRUE(pp.frameTemplates[FK_G00_Point]);
  EXPECT_EQ(pp.frameTemplates[FK_G00_Point], pp.frameTemplates[FK_G00]);
  EXPECT_EQ(pp.frameTemplates[FK_G00]->lines.size(), 1u);
  // The second G01 block replaced the first.
  ASSERT_EQ(pp.frameTemplates[FK_G01]->lines.size(), 1u);
  EXPECT_EQ(pp.frameTemplates[FK_G01]->lines[0]->sFormat, "second");
  // Global state is untouched until the postprocessor is installed.
  EXPECT_FALSE(g_FrameTemplates[FK_G01]);
}

// Commas inside quotes do not split, and an empty argument between commas is kept as an empty
// name. Thirteen statements give ten lines, because PRINT_TBL without a format and the two blank
// PRINT calls add none.
TEST_F(ReaderTest, ArgumentSplittingAndLineKinds) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection("CODE(G01);\nPRINT('G01 X%f Y%f', _X2, _Y2);\nPRINT ('a,b', c);\n"
                          "PRINT('a' , 'b');\nPRINT(a,,b);\nPRINT(,b);\nPRINT(a,);\n"
                          "PRINT(select_from_table('T', _A, _B));\nFORMULA(t=, 1+2);\nPRINT_TBL(3, 'L%m', i);\n"
                          "PRINT_TBL(3);\nPRINT_CNT(detail);\nPRINT();\nPRINT(  );",
                          pp));
  const auto& lines = pp.frameTemplates[FK_G01]->lines;
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0]->sFormat, "G01 X%f Y%f");
  EXPECT_EQ(lines[0]->varNames, (std::vector<std::string>{"_X2", "_Y2"}));
  EXPECT_EQ(lines[1]->sFormat, "a,b");
  EXPECT_EQ(lines[1]->varNames, (std::vector<std::string>{"c"}));
  EXPECT_EQ(lines[2]->sFormat, "a");
  EXPECT_EQ(lines[2]->varNames, (std::vector<std::string>{"b"}));
  EXPECT_EQ(lines[3]->varNames, (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(lines[4]->sFormat, "");
  EXPECT_EQ(lines[4]->varNames, (std::vector<std::string>{"b"}));
  EXPECT_EQ(lines[5]->varNames, (std::vector<std::string>{""}));
  // The commas of the nested call turn into semicolons and the quotes into blanks, so the call
  // stays one argument and has the form that the table lookup accepts.
  EXPECT_EQ(lines[6]->sFormat, "select_from_table( T ; _A; _B)");
  EXPECT_TRUE(lines[7]->isMemory);
  EXPECT_EQ(lines[7]->sFormat, "t=%m");
  EXPECT_EQ(lines[8]->sRepeat, "3");
  EXPECT_EQ(lines[8]->sFormat, "L%m");
  EXPECT_TRUE(lines[9]->isDetail);
  EXPECT_EQ(lines[9]->sCondition, "1");
  EXPECT_EQ(lines[9]->sNumberFormat, "N%3f");
}

// FORMAT changes the defaults copied into lines read after it, so a keeps its numbering while b
// does not. The defaults outlive the block, as c under G02 shows. Entries are split at the equals
// sign with blanks trimmed, and bogus has none and is ignored.
TEST_F(ReaderTest, FormatDefaultsApplyToLaterLines) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection("CODE(G01);\nPRINT(a);\nFORMAT(number=0, %m=%6.2m, code = 7, format_number = N%04f, "
                          "output=end, print = _X2>0, bogus);\nPRINT(b);\nCODE(G02);\nPRINT(c);\n"
                          "FORMAT(number==1);",
                          pp));
  const TEMPLATE_LINE& a = *pp.frameTemplates[FK_G01]->lines[0];
  const TEMPLATE_LINE& b = *pp.frameTemplates[FK_G01]->lines[1];
  const TEMPLATE_LINE& c = *pp.frameTemplates[FK_G02]->lines[0];
  EXPECT_TRUE(a.isNumbered);
  EXPECT_FALSE(b.isNumbered);
  EXPECT_EQ(b.sFormatM, "%6.2m");
  EXPECT_EQ(b.nCode, 7);
  EXPECT_EQ(b.sNumberFormat, "N%04f");
  EXPECT_EQ(b.sOutput, "end");
  EXPECT_EQ(b.sCondition, "_X2>0");
  EXPECT_EQ(c.sNumberFormat, "N%04f");
}

// One text is read under both versions. Within a cycle, PRINT and PRINT_MEM go to lines, and
// PRINT_PNT, PRINT_END and PRINT_CNT to lists of their own; PRINT_TBL adds to none of these. CODE
// ends the cycle body, so the last PRINT belongs to the G01 template.
TEST_F(ReaderTest, CycleBodiesAndVersion17) {
  const std::string text = "ALPHABET(X, Y);\nCYCLE(G81, d, Drilling);\nTRAJECTORY(UNIVERSAL_DRILLING, _DEPZ=_FH, _PTOP=2);\n"
                           "FEATURE(HOLE);\nTOOL(DRILL);\nPATTERN(LINE);\nCOMMENT(c);\n"
                           "PRINT(G81 X%m, _FX);\nPRINT_PNT(X%m, _PX);\nPRINT_END(G80);\nPRINT_CNT(cnt);\n"
                           "PRINT_MEM(mem);\nPRINT_TBL(2, x);\nTABLE(T, t);\nROW(0, 10);\nCODE(G01);\nPRINT(x);";
  CPostProcessor v18, v17;
  ASSERT_TRUE(ReadSection(text, v18));
  ASSERT_TRUE(ReadSection(text, v17, "17"));
  const CYCLE_DEFINITION& c = *v18.cycles[0];
  EXPECT_EQ(c.sTrajectory, u"UNIVERSAL_DRILLING");
  EXPECT_EQ(c.trajectoryLines, (std::vector<std::u16string>{u"_DEPZ=_FH", u"_PTOP=2"}));
  EXPECT_EQ(c.sProfileDemands, u"HOLE");
  EXPECT_EQ(c.sToolDemands, u"DRILL");
  EXPECT_EQ(c.sPattern, u"LINE");
  EXPECT_EQ(c.sDescription, u"c");
  ASSERT_TRUE(c.pBodyTemplate);
  EXPECT_EQ(c.pBodyTemplate->lines.size(), 2u);
  EXPECT_TRUE(c.pBodyTemplate->lines[1]->isMemory);
  EXPECT_EQ(c.pBodyTemplate->linesPoint.size(), 1u);
  EXPECT_EQ(c.pBodyTemplate->linesEnd.size(), 1u);
  EXPECT_EQ(c.pBodyTemplate->linesContour.size(), 1u);
  EXPECT_EQ(v18.cycleTemplates.size(), 1u);
  EXPECT_EQ(v18.tables.size(), 1u);
  EXPECT_EQ(v18.alphabet.current.size(), 2u);
  EXPECT_TRUE(v18.frameTemplates[FK_G01]);
  // Version 17 reads cycles, rows and choices only.
  ASSERT_EQ(v17.cycles.size(), 1u);
  // TRAJECTORY is read in version 17 too, with its assignments.
  EXPECT_EQ(v17.cycles[0]->trajectoryLines.size(), 2u);
  EXPECT_FALSE(v17.cycles[0]->pBodyTemplate);
  EXPECT_TRUE(v17.tables.empty());
  EXPECT_TRUE(v17.alphabet.current.empty());
  EXPECT_FALSE(v17.frameTemplates[FK_G01]);
}

// TOOL takes its argument from the next bracket, which belongs to COMMENT, so both get x. CYCLES
// is read as CYCLE because only the beginning of the name has to match.
TEST_F(ReaderTest, StatementNamesAreFoundByPrefixAnywhere) {
  CPostProcessor pp;
  // A comment line "TOOL changes" starts a TOOL statement up to the next ");".
  ASSERT_TRUE(ReadSection("CYCLE(G81, a, b);\n# TOOL changes\nCOMMENT(x);\nCYCLES(G82, c, d);", pp));
  ASSERT_EQ(pp.cycles.size(), 2u);
  EXPECT_EQ(pp.cycles[0]->sToolDemands, u"x");
  // The scan goes on inside that statement and finds COMMENT as well.
  EXPECT_EQ(pp.cycles[0]->sDescription, u"x");
  EXPECT_EQ(pp.cycles[1]->sCode, u"G82");
}

// Read drops what an earlier call produced, so nothing doubles. The installed list holds pointers
// to the tables, and a deleted table must leave it or a lookup would follow a dangling pointer.
// The new tables become visible only with another InstallGlobals.
TEST_F(ReaderTest, ReadingTwiceGivesTheSameResult) {
  CPostProcessor pp;
  const std::string text = "CYCLE(G81, a, b);\nPARAM(_Z, d, z, 1);\nTABLE(T, t);\nROW(0, 1);\nROW(1, 2);";
  ASSERT_TRUE(ReadSection(text, pp));
  pp.InstallGlobals();
  ASSERT_TRUE(ReadSection(text, pp));
  EXPECT_EQ(pp.cycles.size(), 1u);
  EXPECT_EQ(pp.tables.size(), 1u);
  EXPECT_EQ(pp.cycles[0]->nRows, 1);
  // The tables left the installed list when they were deleted.
  EXPECT_TRUE(g_SelectTables.empty());
  pp.InstallGlobals();
  EXPECT_EQ(g_SelectTables.size(), 1u);
}

// A second file can be read while the first is in use: version, coding, templates, words and
// tables in the global state still come from current until something is installed or reset.
TEST_F(ReaderTest, ReadingAnotherPostprocessorLeavesTheInstalledOneAlone) {
  CPostProcessor current, other;
  ASSERT_TRUE(ReadSection("ALPHABET(X);\nCODE(G01);\nPRINT(G1);\nTABLE(T, t);\nROW(0, 1, 2);\nROW(1, 5, 6);", current));
  current.InstallGlobals();
  ASSERT_TRUE(ReadBytes("# VERSION 17\n# CODING_CHAR UTF8\n", other, "other.py3"));
  EXPECT_EQ(PostModalState().VERSION, "18");
  EXPECT_EQ(PostModalState().CODING_CHAR, "");
  ASSERT_TRUE(g_FrameTemplates[FK_G01]);
  EXPECT_EQ(g_FrameTemplates[FK_G01]->lines[0]->sFormat, "G1");
  EXPECT_EQ(g_Alphabet.current.size(), 1u);
  EXPECT_EQ(g_SelectTables.size(), 1u);
  ResetPostProcessorGlobals();
  EXPECT_FALSE(g_FrameTemplates[FK_G01]);
}

TEST_F(ReaderTest, BodyTemplatesOutliveTheGlobalsWhileACycleUsesThem) {
  CPostProcessor pp;
  ASSERT_TRUE(ReadSection("CYCLE(G81, a, b);\nPRINT(G81);", pp));
  pp.InstallGlobals();
  CYCLE_DEFINITION copy;
  // The assignment shares the body template instead of duplicating it. The steps below drop the
  // globals, the cycles and the template list in turn, so that the copy is left as the holder that
  // keeps it alive.
  copy = *pp.cycles[0];
  ResetPostProcessorGlobals();
  pp.cycles.clear();
  pp.cycleTemplates.clear();
  ASSERT_TRUE(copy.pBodyTemplate);
  EXPECT_EQ(copy.pBodyTemplate->lines[0]->sFormat, "G81");
}

// The text must contain exactly one conversion for an int. %s, %n, %ld, a second %d or none at all
// bring a message and the default T%d. An empty value takes the default silently, and %% is a
// literal sign that does not count.
TEST_F(ReaderTest, FormatTAcceptsOneIntegerConversion) {
  struct Case {
    const char* value;
    const char* expected;
    bool message;
  } cases[] = {{"", "T%d", false},      {"T%02d", "T%02d", false}, {"T%d M6", "T%d M6", false},
               {"T%s", "T%d", true},    {"T%d%d", "T%d", true},   {"T%n", "T%d", true},
               {"T100%%%i", "T100%%%i", false}, {"T", "T%d", true}, {"T%ld", "T%d", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    recorder.messages.clear();
    CPostProcessor pp;
    ASSERT_TRUE(ReadBytes(std::string("VERSION 5\nFORMAT_T ") + c.value + "\n", pp));
    pp.InstallGlobals();
    EXPECT_EQ(g_FormatT, c.expected);
    EXPECT_EQ(recorder.messages.size(), c.message ? 1u : 0u);
  }
}

TEST(CycleCopy, ChildrenAndTextsAreCopied) {
  CYCLE_DEFINITION source;
  source.sCode = u"G400";
  source.isGroup = true;
  source.AddParamInt(u"_N", 3, u"n");
  source.trajectoryLines.push_back(u"_DEPZ=1");
  for (int i = 0; i < 3; ++i) {
    source.childCycles.push_back(std::make_unique<CYCLE_DEFINITION>());
    source.childCycles.back()->sCode = u"C" + std::u16string(1, char16_t(u'0' + i));
  }
  auto copy = std::make_unique<CYCLE_DEFINITION>();
  *copy = source;
  // Destroying the source's children before the checks shows that the copy owns children of its
  // own.
  source.childCycles.clear();
  ASSERT_EQ(copy->childCycles.size(), 3u);
  EXPECT_EQ(copy->childCycles[2]->sCode, u"C2");
  EXPECT_EQ(copy->sCode, u"G400");
  EXPECT_EQ(copy->rows[0].sText, u"3");
  EXPECT_EQ(copy->trajectoryLines.size(), 1u);
  EXPECT_TRUE(copy->isGroup);
}

// Rows of a group name its child cycles, which are looked up in the postprocessor given by the
// provider. Here that is pp itself, so G81 has to stand before the group in the file. The child is
// a copy that takes the group's trajectory, GROUP_T, in place of its own. G99 is unknown and
// leaves an empty child, so children and rows keep matching indexes.
TEST_F(ReaderTest, CompositeCyclesGetTheirChildrenFromTheSetupPostprocessor) {
  CPostProcessor pp;
  SetSetupPostProcessorProvider([&pp]() { return &pp; });
  ASSERT_TRUE(ReadSection("CYCLE(G81, a, Drilling);\nTRAJECTORY(UNIVERSAL_DRILLING);\n"
                          "CYCLE_GROUP(G400, g, Drilling);\nFEATURE(HOLE);\nTRAJECTORY(GROUP_T);\n"
                          "PARAM(G81, s, first, 1);\nPARAM(G99, s, none, 0);",
                          pp));
  // The provider holds a reference to the local pp, so it has to be removed before pp is
  // destroyed.
  SetSetupPostProcessorProvider(nullptr);
  const CYCLE_DEFINITION& group = *pp.cycles[1];
  ASSERT_EQ(group.childCycles.size(), 2u);
  EXPECT_EQ(group.childCycles[0]->sCode, u"G81");
  EXPECT_EQ(group.childCycles[0]->sTrajectory, u"GROUP_T");
  EXPECT_EQ(group.childCycles[1]->sCode, u"");
}

} // namespace
