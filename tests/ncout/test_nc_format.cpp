#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "NcTestSupport.h"
#include "ncout/NcFormat.h"

namespace {

class NcFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOutputWorld(); }
  void TearDown() override { ResetOutputWorld(); }
};

std::string Str(const char* text) { return text ? std::string(text) : std::string("<null>"); }

TEST_F(NcFormatTest, AddressValueWritesTheFewestDecimals) {
  struct Case {
    const char* letter;
    double value;
    bool keepZero;
    const char* expected;
  } cases[] = {
      {"X", 12.5, false, "X12.5 "},   {"F", 1000, false, "F1000 "},  {"Z", -0.0004, false, "Z0 "},
      {"X", 1.23456, false, "X1.235 "}, {"F", 0, false, ""},        {"X", 0, false, "X0 "},
      {"Y", 0, false, "Y0 "},         {"I", 0, true, "I0 "},         {"R", -10, false, "R-10 "},
      {"X", -0.4, false, "X-0.4 "},   {"X", 2.25, false, "X2.25 "},  {"X", 0.9999, false, "X1 "},
      {"P", 30, false, "P30 "},       {"XY", 0, false, ""},          {"X", -0.0009, true, "X0 "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(FormatAddressValue(c.letter, c.value, c.keepZero)), c.expected) << c.letter << " " << c.value;
}

// A word of no number or of more digits than a control reads is never
// written: the word is left out and the writing of the program stops with
// one message naming the word.
TEST_F(NcFormatTest, AddressValueRefusesNonFiniteAndOversizedValues) {
  EXPECT_EQ(Str(FormatAddressValue("Z", 99999999.0, false)), "Z99999999 ");
  EXPECT_FALSE(ModalState.IsOutputFailed());
  struct Case {
    double value;
    const char* message;
  } cases[] = {
      {1e308, "Значение слова Z (1e+308) вне допустимого диапазона.\nПрограмма не сформирована."},
      {-1e9, "Значение слова Z (-1e+09) вне допустимого диапазона.\nПрограмма не сформирована."},
      {std::nan(""), "Значение слова Z (nan) вне допустимого диапазона.\nПрограмма не сформирована."},
      {-HUGE_VAL, "Значение слова Z (-inf) вне допустимого диапазона.\nПрограмма не сформирована."},
  };
  for (const Case& c : cases) {
    ResetProgramState();
    ModalState.ClearMessages();
    EXPECT_EQ(Str(FormatAddressValue("Z", c.value, false)), "");
    EXPECT_TRUE(ModalState.IsOutputFailed());
    EXPECT_EQ(ModalState.MessagesUtf8(), std::vector<std::string>{c.message});
  }
}

TEST_F(NcFormatTest, TemplateNumbersFollowTheirSpecifiers) {
  struct Case {
    const char* prefix;
    const char* specifier;
    double value;
    const char* expected;
  } cases[] = {
      {"A", "%5.3f", 12.5, "A12.5"},  {"A", "%5.3f", 2.0, "A2"},      {"A", "%5.3.f", 2.0, "A2."},
      {"", "%03f", 7, "007"},         {"", "%53f", 1.25, "1.25"},     {"", "%5.3f", -0.00001, "0"},
      {"", "%5.3m", 1.23456, "1.235"}, {"", "%53m", 1.23456, "1.235"}, {"", "%0m", 1, "<null>"},
      {"", "%5x3f", 1, "<null>"},     {"", "%5.x", 1, "<null>"},      {"", "%f", 1, "<null>"},
      {"", "%5af", 2.75, "3"},        {"", "%05.2f", 3.5, "00003.5"},  {"", "%0.3f", 0.25, "0.25"},
      {"", "%5.1f", -0.04, "0"},      {"", "%5.3f", -2.5, "-2.5"},     {"Q=", "%1.0n", 0, "Q=0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(FormatTemplateNumber(c.prefix, c.specifier, c.value)), c.expected)
        << c.specifier << " " << c.value;
}

// The counted form reads only its own characters: a prefix cut out of a
// longer line finds the word it ends with.
TEST_F(NcFormatTest, TemplateNumbersOfCountedTexts) {
  g_Alphabet.AddWord("X");
  g_Alphabet.CalculateMetric(0);
  const std::string line = "G01 X%5.3m Y%5.3m";
  const std::string_view prefix(line.data(), 5), specifier(line.data() + 5, 5);
  EXPECT_EQ(Str(FormatTemplateNumber(prefix, specifier, 2.0)), "G01 X2");
  EXPECT_EQ(Str(FormatTemplateNumber(prefix, specifier, 2.0)), "G01 ");  // X unchanged
  EXPECT_EQ(Str(FormatTemplateNumber(std::string_view("G01 X"), std::string_view("%5.3mYZ", 5), -1.25)),
            "G01 X-1.25");
  EXPECT_EQ(FormatTemplateNumber(std::string_view("X"), std::string_view("%5.3"), 1.0), nullptr);
}

TEST_F(NcFormatTest, AddressWordsSuppressUnchangedAndZeroValues) {
  g_Alphabet.AddWord("X");
  g_Alphabet.AddWord("G");
  g_Alphabet.CalculateMetric(0);
  EXPECT_EQ(Str(FormatTemplateNumber("G01 X", "%5.3m", 10)), "G01 X10");
  // The same value again: the word goes, the text before it stays.
  EXPECT_EQ(Str(FormatTemplateNumber("G01 X", "%5.3m", 10)), "G01 ");
  EXPECT_EQ(Str(FormatTemplateNumber("X", "%5.3m", 10)), "");
  // An 'f' field always writes and makes the next 'm' field write.
  EXPECT_EQ(Str(FormatTemplateNumber("X", "%5.3f", 10)), "X10");
  EXPECT_EQ(Str(FormatTemplateNumber("X", "%5.3m", 10)), "X10");
  // 'n' leaves out zero.
  EXPECT_EQ(Str(FormatTemplateNumber("G", "%2.0n", 0)), "");
  EXPECT_EQ(Str(FormatTemplateNumber("G", "%2.0n", 1)), "G1");
}

// A wall pass made of many elements each shorter than a thousandth along one
// axis: the word left out must not let the position written drift from the
// path, whatever the steps add up to.
TEST_F(NcFormatTest, SmallStepsOfAModalWordAddUpUntilWritten) {
  struct Run {
    const char* name;
    double step;  // per element
    int count;
    bool alternate;  // steps back and forth
  };
  const Run runs[] = {
      {"steps of 0.4 micron one way", 0.0004, 60, false},
      {"steps of 0.9 micron one way", 0.0009, 40, false},
      {"steps of 0.2 micron one way", 0.0002, 120, false},
      {"back and forth by 0.4 micron", 0.0004, 40, true},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ResetOutputWorld();
    g_Alphabet.AddWord("X");
    g_Alphabet.CalculateMetric(0);
    double value = 19.145;
    double written = value;
    ASSERT_EQ(Str(FormatTemplateNumber("X", "%5.3m", value)), "X19.145");
    int writes = 0;
    for (int k = 1; k <= run.count; ++k) {
      value += run.alternate && k % 2 == 0 ? -run.step : run.step;
      const std::string text = Str(FormatTemplateNumber("X", "%5.3m", value));
      if (!text.empty()) {
        ASSERT_EQ(text[0], 'X') << text;
        written = std::stod(text.substr(1));
        ++writes;
      }
      // what the controller holds: within the suppression threshold and the
      // rounding of the written text
      EXPECT_LT(std::fabs(value - written), 0.0015) << "after element " << k;
    }
    if (run.alternate) {
      EXPECT_EQ(writes, 0);
    }
  }
}

TEST_F(NcFormatTest, MetricScalesTheWrittenValue) {
  g_Alphabet.AddWord("X");
  g_Alphabet.SetMetric("X", "2");
  g_Alphabet.CalculateMetric(0);
  EXPECT_EQ(Str(FormatTemplateNumber("X", "%5.3m", 1.5)), "X3");
  EXPECT_EQ(Str(FormatTemplateNumber("X", "%5.3m", 1.5)), "");
}

TEST_F(NcFormatTest, TextFieldsPadToTheirWidthAndStayInTheLine) {
  EXPECT_EQ(Str(FormatTemplateText("A=", "%s", "abc")), "A=abc");
  EXPECT_EQ(Str(FormatTemplateText("", "%6s", "abc")), "abc   ");
  EXPECT_EQ(Str(FormatTemplateText("", "%2t", "abc")), "abc");
  for (const char* bad : {"%06s", "%-3s", "%1.5s", "%10000s", "s"})
    EXPECT_EQ(FormatTemplateText("", bad, "abc"), nullptr) << bad;
  EXPECT_EQ(FormatTemplateText(nullptr, "%s", "abc"), nullptr);
  EXPECT_EQ(FormatTemplateText("", "%s", nullptr), nullptr);
  // A width up to 9999 or a long text is cut at 511 bytes.
  EXPECT_EQ(std::strlen(FormatTemplateText("P", "%9999s", "abc")), 511u);
  const std::string longText(2000, 'a');
  EXPECT_EQ(std::strlen(FormatTemplateText("P", "%s", longText.c_str())), 511u);
}

TEST_F(NcFormatTest, TransliterationAndCapitals) {
  char buffer[kNcTextBufferSize];
  EXPECT_EQ(Str(TransliterateText(Cp("Щука").c_str(), buffer)), "Shchuka");
  EXPECT_EQ(Str(TransliterateText(Cp("объём").c_str(), buffer)), "obem");
  EXPECT_EQ(Str(TransliterateText(Cp("Ёж, ЭХО; юг").c_str(), buffer)), "Ezh, EHO; jug");
  EXPECT_EQ(TransliterateText("", buffer), nullptr);
  EXPECT_EQ(TransliterateText(nullptr, buffer), nullptr);
  EXPECT_EQ(Str(UpperCaseText(Cp("Деталь d1").c_str(), buffer)), "DETAL D1");
  EXPECT_EQ(Str(UpperCaseText(Cp("чаща").c_str(), buffer)), "CHASHCHA");
  EXPECT_EQ(Str(UpperCaseText("", buffer)), "");
  // Four-letter expansions never overflow nor split: 127 whole "shch" fit.
  std::string many;
  for (int i = 0; i < 200; ++i) many += Cp("щ");
  EXPECT_EQ(std::strlen(TransliterateText(many.c_str(), buffer)), 508u);
  EXPECT_EQ(std::strlen(UpperCaseText(std::string(600, 'a').c_str(), buffer)), 511u);
}

TEST_F(NcFormatTest, FrameNumbersOfDefaultTextAndTemplates) {
  CCadreISO frame;
  EXPECT_EQ(Str(frame.FrameNumberText(-1)), " ");
  EXPECT_EQ(ModalState.dFrameCounter, 0.0);
  EXPECT_FALSE(ModalState.isDefaultText);
  EXPECT_EQ(Str(frame.FrameNumberText(5)), " N001  ");
  EXPECT_TRUE(ModalState.isDefaultText);
  // Numbered once, the frame keeps its number while the counter grows.
  EXPECT_EQ(Str(frame.FrameNumberText(6)), " N001  ");
  EXPECT_EQ(ModalState.dFrameCounter, 2.0);

  EXPECT_EQ(Str(FormatFrameNumber("N%3f", 7)), "N7");
  EXPECT_EQ(Str(FormatFrameNumber("N%03f", 7)), "N007");
  EXPECT_EQ(Str(FormatFrameNumber("N", 7)), "");
  EXPECT_EQ(ModalState.dFrameCounter, 4.0);
  EXPECT_EQ(Str(FormatIntWord("T", 3, "%02d")), "T03 ");
  EXPECT_EQ(Str(FormatIntWord("T", 3, "%s")), "T3 ");  // not an integer format
}

TEST_F(NcFormatTest, LineBreaksBecomeBlanks) {
  std::string text = "a\r\nb\tc\x01";
  ReplaceLineBreaks(text);
  EXPECT_EQ(text, "a  b\tc ");
}

} // namespace
