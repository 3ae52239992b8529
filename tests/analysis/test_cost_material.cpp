// The material record behind the part variables "MTRL.": number and text
// keys, the mark and standard split from the name, the steel grade.
#include <gtest/gtest.h>

#include <string>

#include "postproc/ParametersMaterial.h"
#include "platform/os/TextCodec.h"

namespace {

using zavek::os::Cp1251ToUtf8;

// Returns the text found for a key as UTF-8, so it compares with the literals here. A null result
// becomes "<null>", which keeps a missing text distinct from an empty one.
std::string Text(MATERIAL& m, const char* key) {
  const std::string* text = m.TextByKey(key);
  return text ? Cp1251ToUtf8(*text) : std::string("<null>");
}

TEST(Material, NumberKeysAreExact) {
  MATERIAL m;
  ASSERT_TRUE(m.NumberByKey("HB"));
  EXPECT_EQ(*m.NumberByKey("HB"), 0);
  m.density = 7.85;
  ASSERT_TRUE(m.NumberByKey("Density"));
  EXPECT_EQ(*m.NumberByKey("Density"), 7.85);
  // Addresses are compared because unset numbers are all 0 here: a key leading to the wrong field
  // would still match by value.
  EXPECT_EQ(m.NumberByKey("HRC"), &m.HRC);
  EXPECT_EQ(m.NumberByKey("MCcode"), &m.mcCode);
  EXPECT_EQ(m.NumberByKey("SumLeg"), &m.sumLeg);
  // Each element symbol finds its own content, one-letter symbols only that letter.
  const struct { const char* key; int index; } elements[] = {
      {"C", 0}, {"Cr", 1}, {"Co", 16}, {"S", 9}, {"Sb", 22}, {"Vi", 23}, {"V", 15}, {"N", 11}, {"Ni", 2}};
  for (const auto& e : elements) EXPECT_EQ(m.NumberByKey(e.key), &m.elements[e.index]) << e.key;
  // Wrong case, a trailing blank, a longer word, the empty key and a text key must all give null,
  // not the nearest field.
  for (const char* bad : {"c", "Carbon", "hb", "HB ", "", "Density.", "sMaterial"})
    EXPECT_FALSE(m.NumberByKey(bad)) << bad;
}

TEST(Material, ResetClearsNumbersAndKeepsDerivedTexts) {
  MATERIAL m;
  m.name.Set(u"Сталь 45 ГОСТ 1050-2013");
  m.location.Set(u"Стали/Конструкционные");
  m.HB = 200;
  m.elements[0] = 0.45;
  m.gradeText = "45";
  // This read matters: it derives the mark while the name is still there. The standard, not read
  // until after Reset, survives through it too.
  ASSERT_EQ(Text(m, "sMark"), "Сталь 45");
  m.Reset();
  EXPECT_EQ(m.HB, 0);
  EXPECT_EQ(m.elements[0], 0);
  // The grade returns to unset, while the name, group and code texts below become empty, not null.
  EXPECT_FALSE(m.gradeText);
  EXPECT_EQ(Text(m, "sMaterial"), "");
  EXPECT_EQ(Text(m, "sGroup"), "");
  EXPECT_EQ(Text(m, "sMCcode"), "");
  EXPECT_EQ(Text(m, "sMark"), "Сталь 45");
  EXPECT_EQ(Text(m, "sGOST"), "ГОСТ 1050-2013");
  EXPECT_EQ(Text(m, "sLocation"), "Стали/Конструкционные");
}

TEST(Material, TextKeys) {
  struct Case {
    const char16_t* name;
    const char* mark;
    const char* standard;
    const char* grade;
  };
  // The mark is what precedes "ГОСТ", without the blanks between. With no standard there is no
  // mark either, yet "12Х18Н10Т" still serves whole as the grade.
  const Case cases[] = {
      {u"Сталь 45 ГОСТ 1050-2013", "Сталь 45", "ГОСТ 1050-2013", "45"},
      {u"Сталь 45   ГОСТ 1050-2013", "Сталь 45", "ГОСТ 1050-2013", "45"},
      {u"12Х18Н10Т", "<null>", "<null>", "12Х18Н10Т"},
      {u"Сплав Д16Т ГОСТ 4784-97", "Сплав Д16Т", "ГОСТ 4784-97", "Д16Т"},
      {u"ГОСТ 4784-97", "<null>", "ГОСТ 4784-97", "ГОСТ"},
      {u"", "<null>", "<null>", ""},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh record, since a mark once derived would outlive the next name.
    MATERIAL m;
    m.name.Set(c.name);
    const std::string name = zavek::os::Utf16ToUtf8(c.name);
    EXPECT_EQ(Text(m, "sMaterial"), name);
    EXPECT_EQ(Text(m, "sMark"), c.mark) << name;
    EXPECT_EQ(Text(m, "sGOST"), c.standard) << name;
    EXPECT_EQ(Cp1251ToUtf8(m.GradeText()), c.grade) << name;
  }
  MATERIAL m;
  EXPECT_EQ(Text(m, "sLocation"), "<null>");  // never set
  EXPECT_EQ(Text(m, "smark"), "<null>");
  EXPECT_EQ(Text(m, "HB"), "<null>");
}

TEST(Material, DerivedTextsStayOnceSet) {
  MATERIAL m;
  m.name.Set(u"Сталь 45 ГОСТ 1050-2013");
  // This first read fixes both mark and standard, so the "Сталь 20" name set next changes only
  // sMaterial.
  ASSERT_EQ(Text(m, "sMark"), "Сталь 45");
  m.name.Set(u"Сталь 20 ГОСТ 1050-88");
  EXPECT_EQ(Text(m, "sMark"), "Сталь 45");
  EXPECT_EQ(Text(m, "sGOST"), "ГОСТ 1050-2013");
  EXPECT_EQ(Text(m, "sMaterial"), "Сталь 20 ГОСТ 1050-88");  // the cached 8-bit copy follows the name
}

}  // namespace
