/*
 * Drives OutputFrameByTemplate with templates assembled in memory and compares the program lines
 * it writes, character by character. A test builds template lines, hands them to the fixture,
 * creates a frame whose end point feeds the formulas, and writes the one through the other.
 * Besides the text, the checks follow the running number passed by reference, the line counts kept
 * in the frame, and the global ModalState. Because ModalState and the word alphabet outlive a
 * single write, earlier output influences later output, so the fixture resets them around each
 * test and the order of writes inside a test matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "ncout/MotionFrames.h"
#include "ncout/TemplateOutput.h"
#include "ncout/WordFrames.h"

namespace {

using Strings = std::vector<std::string>;
using LineVector = std::vector<std::unique_ptr<TEMPLATE_LINE>>;

// Built with push_back because unique_ptr elements cannot be copied out of an initializer list.
LineVector Lines1(std::unique_ptr<TEMPLATE_LINE> a) {
  LineVector v;
  v.push_back(std::move(a));
  return v;
}
LineVector Lines3(std::unique_ptr<TEMPLATE_LINE> a, std::unique_ptr<TEMPLATE_LINE> b,
                  std::unique_ptr<TEMPLATE_LINE> c) {
  LineVector v;
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  v.push_back(std::move(c));
  return v;
}
// Such a line prints no N word and leaves the running number alone, so expected strings can show
// just the formatted text.
std::unique_ptr<TEMPLATE_LINE> Unnumbered(const std::string& format, std::vector<std::string> names = {}) {
  auto l = Line(format, std::move(names));
  l->isNumbered = false;
  return l;
}

class TemplateOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    for (const char* w : {"N", "G", "X", "Y", "Z", "F"}) g_Alphabet.AddWord(w);
    g_Alphabet.CalculateMetric(0);
  }
  void TearDown() override { ResetOutputWorld(); }

  // Takes over the lines and returns a pointer that stays valid for the whole test: the vector
  // holds each template through a unique_ptr, so its growth moves the pointers and not the
  // templates.
  FRAME_TEMPLATE* Make(LineVector lines) {
    templates.push_back(std::make_unique<FRAME_TEMPLATE>());
    for (auto& l : lines) templates.back()->lines.push_back(std::move(l));
    return templates.back().get();
  }
  // The end point must be set before SetOutputValues, which makes it available to formulas as _X2,
  // _Y2 and _Z2. The parent link lets the frame find names that live in the fixture's scope, such
  // as _sTXT.
  std::unique_ptr<CCadreISO> Frame(double x, double y, double z) {
    auto f = std::make_unique<CCadreISO>();
    f->X2 = x;
    f->Y2 = y;
    f->Z2 = z;
    f->SetOutputValues();
    f->pScope->parent = &scope;
    return f;
  }
  // Collects the lines of this call alone. The call is expected to return true even when a faulty
  // line stops the writing; that failure is read from ModalState instead.
  Strings Write(FRAME_TEMPLATE* t, CCadreISO* f, int& number, char event = '0') {
    Lines out;
    EXPECT_TRUE(OutputFrameByTemplate(t, f, out.list, number, event));
    return out.Utf8();
  }

  std::vector<std::unique_ptr<FRAME_TEMPLATE>> templates;
  // Frames keep a pointer to this scope, so it has to outlive them; they are locals of the test
  // bodies and go first.
  TestScope scope;
};

// Each written line starts with a blank that the format does not contain. Width acts differently
// on text and numbers: %5s pads "ab" to "ab   ", while %5.1f prints 10*2+1 as plain "21", without
// padding or a trailing zero.
TEST_F(TemplateOutputTest, FieldsAndLiterals) {
  struct Case {
    const char* format;
    std::vector<std::string> names;
    const char* expected;
  } cases[] = {
      {"G01 X%m Y%m Z%m", {"_X2", "_Y2", "_Z2"}, " G01 X10 Y0 Z-2.5"},
      {"A%f B%f C%f", {"_X2"}, " A10 B%f C%f"},  // surplus specifiers stay text
      {"% X%f 5%", {"_X2"}, " % X10 5%"},        // '%' before a blank or the end is text
      {"(%s) [%5s]", {"_sTXT", "ab"}, " (text) [ab   ]"},  // no text variable: the name itself
      {"%t|%T", {"_sRUS", "_sRUS"}, " Sverlo|SVERLO"},
      {"L %5.1f", {"_X2*2+1"}, " L 21"},         // a formula
      {"\\n", {}, " "},                           // an empty program line
  };
  scope.texts["_sTXT"] = "text";
  scope.texts["_sRUS"] = Cp("Сверло");
  for (const Case& c : cases) {
    g_Alphabet.CalculateMetric(0);
    FRAME_TEMPLATE* t = Make(Lines1(Unnumbered(c.format, c.names)));
    auto f = Frame(10, 0, -2.5);
    int number = 7;
    EXPECT_EQ(Write(t, f.get(), number), Strings{c.expected}) << c.format;
    EXPECT_EQ(number, 7);
  }
  EXPECT_TRUE(ModalState.MessagesUtf8().empty());
}

// The first frame prints all four words. The second repeats G01, Y0 and Z-2.5, so these vanish
// together with their blanks and only X20 is left. The third write has nothing but the same X20,
// so no line appears, and nLines drops to 0 because it describes the latest write.
TEST_F(TemplateOutputTest, ModalWordsLeaveNoLineAndNoBlank) {
  FRAME_TEMPLATE* g01 = Make(Lines1(Unnumbered("G01 X%m Y%m Z%m", {"_X2", "_Y2", "_Z2"})));
  FRAME_TEMPLATE* x = Make(Lines1(Unnumbered("X%m", {"_X2"})));
  auto a = Frame(10, 0, -2.5);
  auto b = Frame(20, 0, -2.5);
  int number = -1;
  Write(g01, a.get(), number);
  EXPECT_EQ(Write(g01, b.get(), number), Strings{" G01 X20"});
  Lines out;
  OutputFrameByTemplate(x, b.get(), out.list, number);
  EXPECT_EQ(out.list.Count(), 0);
  EXPECT_EQ(b->nLines, 0);
}

// Starting at 7, "A" takes 7 and prints it as N007 through its own format, "B" takes no number,
// and "C" takes 8 in the default format, which leaves 9 for the next frame. The frame counter ends
// at 2, matching the numbered lines and not the three written.
TEST_F(TemplateOutputTest, NumberingAndFrameNumber) {
  auto first = Line("A");
  first->sNumberFormat = "N%03f";
  FRAME_TEMPLATE* t = Make(Lines3(std::move(first), Unnumbered("B"), Line("C")));
  auto f = Frame(0, 0, 0);
  int number = 7;
  EXPECT_EQ(Write(t, f.get(), number), (Strings{" N007 A", " B", " N8 C"}));
  EXPECT_EQ(number, 9);
  EXPECT_EQ(f->nFrame, 8);  // one more than the number its first line printed
  EXPECT_EQ(f->nLines, 3);
  EXPECT_EQ(ModalState.dFrameCounter, 2.0);
  EXPECT_TRUE(ModalState.isPrevNumbered);  // the last line was numbered
  // Numbering off for previews.
  number = -1;
  EXPECT_EQ(Write(t, f.get(), number), (Strings{" A", " B", " C"}));
  EXPECT_EQ(number, -1);
}

// With X2 = 1 the condition _X2>5 is false, so that line is skipped, and a repeat of 0.4 gives no
// pass at all. The loop variable i runs 1, 2, 3 and must be gone afterwards, with the loop index
// back at 0.
TEST_F(TemplateOutputTest, ConditionsAndRepeats) {
  auto repeated = Unnumbered("L%f", {"i"});
  repeated->sRepeat = "3";
  auto hidden = Unnumbered("never");
  hidden->sCondition = "_X2>5";
  auto fraction = Unnumbered("fraction");
  fraction->sRepeat = "0.4";
  FRAME_TEMPLATE* t = Make(Lines3(std::move(repeated), std::move(hidden), std::move(fraction)));
  auto f = Frame(1, 0, 0);
  int number = 1;
  EXPECT_EQ(Write(t, f.get(), number), (Strings{" L1", " L2", " L3"}));
  EXPECT_EQ(ModalState.dLoopIndex, 0.0);
  EXPECT_EQ(scope.FindVariable("i"), nullptr);

  // A count from the file is capped.
  auto huge = Unnumbered("x");
  huge->sRepeat = "100000000";
  FRAME_TEMPLATE* big = Make(Lines1(std::move(huge)));
  Lines out;
  OutputFrameByTemplate(big, f.get(), out.list, number);
  // Reaching the cap just ends the repetition; it does not count as an output failure.
  EXPECT_EQ(out.list.Count(), kMaxTemplateRepeat);
  EXPECT_FALSE(ModalState.IsOutputFailed());
}

// A line is written only when its sOutput matches the current mode, and a skipped line uses up no
// number: HERE gets 1 in the first pass and END gets 2 in the second. The memory line goes to
// sMemory instead of the program, so it does not add to nLines.
TEST_F(TemplateOutputTest, OutputModesAndMemoryLines) {
  auto endLine = Line("END");
  endLine->sOutput = "end";
  auto memory = Line("M=%m", {"_X2"});
  memory->isMemory = true;
  FRAME_TEMPLATE* t = Make(Lines3(Line("HERE"), std::move(endLine), std::move(memory)));
  auto f = Frame(4, 0, 0);
  int number = 1;
  EXPECT_EQ(Write(t, f.get(), number), Strings{" N1 HERE"});
  EXPECT_EQ(ModalState.sMemory, " M=4");
  EXPECT_EQ(f->nLines, 1);
  ModalState.sMode = "end";
  // Cleared so that the check below proves the second pass filled it again.
  ModalState.sMemory.clear();
  EXPECT_EQ(Write(t, f.get(), number), Strings{" N2 END"});
  EXPECT_EQ(ModalState.sMemory, " M=4");  // memory lines apply in every mode, never numbered
  EXPECT_EQ(f->nLines, 1);                // kept from the first pass
  EXPECT_EQ(number, 3);
}

// The detail line prints no text of its own; at its place each child is written through the
// template installed for its kind. Numbering runs on through the children, 1 for BEGIN, 2 to 4 for
// them and 5 for END, and the parent's nLines counts all five.
TEST_F(TemplateOutputTest, DetailLinesWriteChildFramesInSequence) {
  InstallTemplate(FK_G01, Lines1(Line("G01 X%f", {"_X2"})));
  auto detail = Line("detail");
  detail->isDetail = true;
  FRAME_TEMPLATE* t = Make(Lines3(Line("BEGIN"), std::move(detail), Line("END")));
  auto parent = Frame(0, 0, 0);
  std::vector<std::unique_ptr<CCadre_LineG01>> children;
  for (int k = 1; k <= 3; ++k) {
    children.push_back(std::make_unique<CCadre_LineG01>(0, 0, 0, k, 0, 0, 100, false, false, false));
    parent->children.Add(children.back().get());
  }
  EXPECT_TRUE(TemplateHasDetailLine(t));
  EXPECT_FALSE(TemplateIsDetailOnly(t));
  int number = 1;
  EXPECT_EQ(Write(t, parent.get(), number),
            (Strings{" N1 BEGIN", " N2 G01 X1", " N3 G01 X2", " N4 G01 X3", " N5 END"}));
  EXPECT_EQ(number, 6);
  EXPECT_TRUE(children[0]->isInheritNumber);
  EXPECT_EQ(parent->nLines, 5);
}

// A line that cannot be written as it stands never prints a number in place
// of its field: the writing stops there with one message that names the
// postprocessor's line, the formula or specifier and the reason.
TEST_F(TemplateOutputTest, FaultyLinesStopTheWritingAndSayWhere) {
  // The brackets balance, so the syntax error expected here comes from the nesting depth alone.
  const std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  struct Case {
    const char* format;
    std::string formula;
    const char* reason;
    // Changes the finished line for faults that the format and formula cannot express, such as a
    // bad sFormatM, repeat count or condition.
    void (*adjust)(TEMPLATE_LINE&);
  } cases[] = {
      {"X%m", "_X2/0", "деление на ноль", nullptr},
      {"X%m", "(_X2+1", "синтаксическая ошибка", nullptr},
      {"X%m", "_X2+1)", "синтаксическая ошибка", nullptr},
      {"X%m", deep, "синтаксическая ошибка", nullptr},
      {"Z%m", "log(0)", "аргумент log не положительная величина", nullptr},
      {"F%m", "10^99999", "результат не является конечным числом", nullptr},
      {"Q%f", "nosuch", "неизвестная переменная", nullptr},
      {"Z%m", "_Z2", "вне допустимого диапазона", nullptr},  // the frame's Z is 1e308
      {"X%m", "_X2", "неправильный спецификатор формата", [](TEMPLATE_LINE& l) { l.sFormatM = "%1.999999m"; }},
      {"X%m", "_X2", "формат поля не задан", [](TEMPLATE_LINE& l) { l.sFormatM.clear(); }},
      {"(%99999s)", "_X2", "неправильный спецификатор формата", nullptr},
      {"R", "", "неизвестная переменная", [](TEMPLATE_LINE& l) { l.sRepeat = "nosuch"; }},
      {"C", "", "деление на ноль", [](TEMPLATE_LINE& l) { l.sCondition = "1/0"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.formula.substr(0, 20));
    // A failure persists and blocks later frames, so without these resets the following cases
    // would write nothing and their messages would add up.
    ResetProgramState();
    ModalState.ClearMessages();
    g_Alphabet.CalculateMetric(0);
    std::vector<std::string> names;
    if (!c.formula.empty()) names.push_back(c.formula);
    auto bad = Unnumbered(c.format, names);
    bad->nSourceLine = 42;
    if (c.adjust) c.adjust(*bad);
    // The good lines on both sides show where writing stops: "A" is kept, while "W" must not
    // appear although it is valid.
    FRAME_TEMPLATE* t = Make(Lines3(Unnumbered("A"), std::move(bad), Unnumbered("W%f", {"_X2"})));
    auto f = Frame(3, 0, 1e308);
    int number = 1;
    EXPECT_EQ(Write(t, f.get(), number), Strings{" A"});  // nothing from the faulty line on
    ASSERT_TRUE(ModalState.IsOutputFailed());
    const Strings messages = ModalState.MessagesUtf8();
    ASSERT_EQ(messages.size(), 1u);
    // A result of 0 from rfind with start position 0 means the message begins with this text.
    EXPECT_EQ(messages[0].rfind("Ошибка постпроцессора в строке 42: '" + std::string(c.format) + "'", 0), 0u)
        << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    // The next frame writes nothing either.
    EXPECT_TRUE(Write(t, f.get(), number).empty());
    EXPECT_EQ(ModalState.MessagesUtf8().size(), 1u);
  }
}

// Carriage return and line feed each become a blank, so "M30" from the comment stays inside the
// brackets and cannot become a program line of its own. Write returns the next free number, here 5
// after N4.
TEST_F(TemplateOutputTest, CommentTemplatesPrintTheirTextOnOneLine) {
  InstallTemplate(FK_Comm, Lines1(Line("(%T)", {kCommentTextVariable})));
  CCadre_Comment comment(u"Фреза 10\r\nM30");
  Lines out;
  EXPECT_EQ(comment.Write(out.list, 4), 5);
  EXPECT_EQ(out.Utf8(), Strings{" N4 (FREZA 10  M30)"});
  // A huge width never makes a line longer than 511 bytes.
  InstallTemplate(FK_Comm, Lines1(Line("(%9999s)", {kCommentTextVariable})));
  Lines wide;
  comment.Write(wide.list, 1);
  ASSERT_EQ(wide.list.Count(), 1);
  EXPECT_EQ(wide.At(0)->text.length(), 511u);
}

TEST_F(TemplateOutputTest, ExportRunsKeepBlanksAndPositionsComeFromTheWords) {
  FRAME_TEMPLATE* t = Make(Lines1(Unnumbered("G00 X%m", {"_X2"})));
  auto f = Frame(5, 6, 7);
  Lines out;
  int number = 1;
  OutputFrameByTemplate(t, f.get(), out.list, number);
  EXPECT_EQ(out.At(0)->X, 5.0);  // the X word's value
  EXPECT_EQ(out.At(0)->Y, 6.0);  // Y and Z words have no value yet: the end point
  EXPECT_EQ(out.At(0)->pFrame, f.get());
  // In this mode the two blanks of the format come out as they stand, with no leading blank added.
  ModalState.isExport = true;
  FRAME_TEMPLATE* e = Make(Lines1(Unnumbered("  P%f", {"_X2"})));
  Lines exported;
  OutputFrameByTemplate(e, f.get(), exported.list, number);
  EXPECT_EQ(exported.Utf8(), Strings{"  P5"});
}

// The override copies numbering and condition from the given line but leaves each line's format
// alone. A second override must not save again, or the restore would bring back the overridden
// values instead of the original ones.
TEST_F(TemplateOutputTest, OverrideAndRestoreLineLayout) {
  FRAME_TEMPLATE* t = Make(Lines3(Line("a"), Unnumbered("b"), Line("c")));
  auto contour = Unnumbered("x");
  contour->sCondition = "0";
  TemplateSaveAndOverrideLines(*t, *contour);
  for (auto& l : t->lines) {
    EXPECT_FALSE(l->isNumbered);
    EXPECT_EQ(l->sCondition, "0");
  }
  EXPECT_EQ(t->lines[0]->sFormat, "a");
  TemplateSaveAndOverrideLines(*t, *contour);  // the first saved values stay
  TemplateRestoreLines(*t);
  EXPECT_TRUE(t->lines[0]->isNumbered);
  EXPECT_FALSE(t->lines[1]->isNumbered);
  EXPECT_EQ(t->lines[2]->sCondition, "1");
  EXPECT_EQ(t->linesSaved.size(), 3u);
  auto detail = Line("d");
  detail->isDetail = true;
  FRAME_TEMPLATE* onlyDetail = Make(Lines1(std::move(detail)));
  EXPECT_TRUE(TemplateIsDetailOnly(onlyDetail));
  // A template without lines counts as detail-only, yet it has no detail line, so the two queries
  // must not be taken as one implying the other.
  EXPECT_TRUE(TemplateIsDetailOnly(Make(LineVector())));
  EXPECT_FALSE(TemplateHasDetailLine(Make(LineVector())));
}

} // namespace
