/*
 * Checks the word alphabet, the lookup in select tables and the chain of scopes that resolves a
 * variable name. The alphabet tests use a local ALPHABET, while the chain test also reads the
 * global g_Alphabet and therefore swaps its lists out and back. Scopes and tables are joined by
 * raw pointers, so parents, rows and lists are built first and stay alive as locals until the last
 * lookup. A name that no scope knows gives null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "postproc/Alphabet.h"
#include "postproc/CycleDefinition.h"
#include "postproc/Parameters.h"
#include "TestScopes.h"

namespace {

TEST(Alphabet, WordsAreAddedOnceAndFoundAtTheEnd) {
  ALPHABET a;
  for (const char* w : {"X", "Y", "Z"}) a.AddWord(w);
  for (const char* w : {"X", "\r\nA", "G", "G9", "Z1", "AX"}) a.AddWord(w);
  ASSERT_EQ(a.current.size(), 8u);
  EXPECT_EQ(a.current[3]->word, "A");
  EXPECT_EQ(a.current[0]->value, 1e10);

  int start = -1;
  double value = 12.5, scaled = 0.0;
  // The word must end the text, trailing blanks aside. value goes in as 12.5 and comes out as the
  // number the word held before, 1e10; the word and scaled both receive 12.5 times the scale, here
  // 1.
  ASSERT_STREQ(a.FindWord("G01 X ", start, value, 'm', scaled), "X");
  EXPECT_EQ(start, 4);
  EXPECT_EQ(scaled, 12.5);
  EXPECT_EQ(value, 1e10);  // the previous value
  EXPECT_EQ(a.current[0]->value, 12.5);
  // A match must begin after start, and X stands at 4 itself. Later searches set start back to -1
  // because a hit moves it.
  start = 4;
  value = 1.0;
  EXPECT_EQ(a.FindWord("G01 X ", start, value, 'm', scaled), nullptr);
  start = -1;
  EXPECT_STREQ(a.FindWord("G9", start, value, 'm', scaled), "G9");
  start = -1;
  EXPECT_STREQ(a.FindWord("N1 Z1", start, value, 'm', scaled), "Z1");
  start = -1;
  EXPECT_STREQ(a.FindWord("N1 Z", start, value, 'm', scaled), "Z");
  start = -1;
  EXPECT_STREQ(a.FindWord("AX", start, value, 'f', scaled), "AX");
  EXPECT_EQ(a.FindCurrentWord("AX")->value, 100000.0);
}

// The longest word that ends the text and begins after the start wins; the
// word index follows every change of the list, also one made directly.
TEST(Alphabet, FindWordFollowsTheListAndTheStart) {
  ALPHABET a;
  // These words take indexes 0 to 4, so the X9 pushed below lands at 5. The byte 0xC4 is negative
  // where char is signed, so it must not be used directly as a subscript.
  for (const char* w : {"X", "AX", "\xC4X", "G", "G9"}) a.AddWord(w);
  int start = 0;
  double value = 1.0, scaled = 0.0;
  EXPECT_STREQ(a.FindWord("AX", start, value, 'm', scaled), "X");  // "AX" begins at 0, not after it
  EXPECT_EQ(start, 1);
  start = -1;
  EXPECT_STREQ(a.FindWord("G01 \xC4X  ", start, value, 'm', scaled), "\xC4X");
  EXPECT_EQ(start, 4);
  start = -1;
  EXPECT_EQ(a.FindWord("X9", start, value, 'm', scaled), nullptr);
  EXPECT_EQ(a.FindWord("   ", start, value, 'm', scaled), nullptr);

  // Words pushed straight into the list are found; a longer later word wins.
  a.current.push_back(std::make_unique<ADDRESS_WORD>("X9", 1e10));
  a.saved.push_back(std::make_unique<ADDRESS_WORD>("X9", 1e10));
  start = -1;
  EXPECT_STREQ(a.FindWord("X9", start, value, 'm', scaled), "X9");
  EXPECT_NE(a.FindCurrentWord("X9"), nullptr);
  // Equally long words: the first in list order.
  a.current.push_back(std::make_unique<ADDRESS_WORD>("X9", 1e10));
  EXPECT_EQ(a.FindCurrentWord("X9"), a.current[5].get());

  // Lists swapped or emptied and refilled with other words of the same count.
  ALPHABET b;
  b.AddWord("Y");
  std::swap(a.current, b.current);
  start = -1;
  EXPECT_STREQ(a.FindWord("G01 Y", start, value, 'm', scaled), "Y");
  EXPECT_EQ(a.FindCurrentWord("X"), nullptr);
  EXPECT_STREQ(b.GetWord("G9", value), "G9");
  a.current.clear();
  // Z replaces Y while the count stays 1, so an index that compared only the number of words would
  // go on finding Y.
  a.current.push_back(std::make_unique<ADDRESS_WORD>("Z", 1e10));
  start = -1;
  EXPECT_EQ(a.FindWord("G01 Y", start, value, 'm', scaled), nullptr);
  EXPECT_STREQ(a.FindWord("G01 Z", start, value, 'm', scaled), "Z");
  a.Clear();
  EXPECT_EQ(a.GetWord("Z", value), nullptr);
}

// Only X gets a usable scale: 0 and an unknown name fall back to 1, and Q is not in the alphabet.
// A found word stores the scaled number, so 3.0 becomes 6.0, and that is what SaveAndReset and
// Restore carry.
TEST(Alphabet, MetricScalesSaveAndRestore) {
  ALPHABET a;
  a.AddWord("X");
  a.AddWord("Y");
  a.AddWord("Z");
  a.SetMetric("X", "2");
  a.SetMetric("Y", "0");
  a.SetMetric("Q", "5");
  a.SetMetric("Z", "nosuch");
  MapScope plan;
  EXPECT_EQ(a.CalculateMetric(7, &plan), 7);
  EXPECT_EQ(a.current[0]->scale, 2.0);
  EXPECT_EQ(a.current[1]->scale, 1.0);
  EXPECT_EQ(a.current[2]->scale, 1.0);
  EXPECT_EQ(a.current[0]->value, 100000.0);
  int start = -1;
  double value = 3.0, scaled = 0.0;
  a.FindWord("X", start, value, 'm', scaled);
  EXPECT_EQ(scaled, 6.0);
  a.SaveAndReset();
  EXPECT_EQ(a.current[0]->value, 100000.0);
  EXPECT_EQ(a.saved[0]->value, 6.0);
  a.Restore();
  EXPECT_EQ(a.current[0]->value, 6.0);
  double got = 0.0;
  EXPECT_STREQ(a.GetWord("X", got), "X");
  EXPECT_EQ(got, 6.0);
}

// Builds a table from plain lists. The first list is the heading, whose numbers after the first
// become column keys; the others begin with their row key. BuildArrays must follow the last row
// because it derives the keys from the rows.
SELECT_TABLE MakeTable(std::initializer_list<std::vector<double>> rows) {
  SELECT_TABLE t;
  t.name = u"T";
  for (const auto& values : rows) {
    auto row = std::make_unique<TABLE_ROW>(static_cast<int>(values.size()));
    row->values = values;
    t.rows.push_back(std::move(row));
  }
  t.BuildArrays();
  return t;
}

// The nearest key wins in each direction. For 9; 12 the row key 5 is nearer than 15 and the column
// key 10 nearer than 20, giving 1. For 10; 15 both distances tie and the first keys win, again 1.
// Arguments may be formulas: 2*7 counts as 14.
TEST(SelectTables, NearestCellWithoutInterpolation) {
  SELECT_TABLE t = MakeTable({{0, 10, 20}, {5, 1, 2}, {15, 3, 4}});
  EXPECT_EQ(t.columnKeys, (std::vector<double>{10, 20}));
  MapScope scope;
  std::vector<SELECT_TABLE*> list{&t};
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"T; 9; 12", true, 1},    {"T; 14; 19", true, 4}, {"T; 10; 15", true, 1},
               {"'T', 9, 12", false, 0}, {"T; 9", false, 0},     {"U; 9; 12", false, 0},
               {"T; nosuch; 1", false, 0}, {" T ; 2*7 ; 19", true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double r = -1.0;
    EXPECT_EQ(SelectFromTable(list, &r, c.text, true, &scope), c.ok);
    EXPECT_EQ(r, c.ok ? c.value : -1.0);
  }
  double r = -1.0;
  EXPECT_FALSE(SelectFromTable(list, &r, "T; 9; 12", true, nullptr));

  // The heading has one key for three cells, so the missing keys are filled with 0. The column
  // value 0.1 is nearest to the first of these zeros, which selects the second cell, 2.
  SELECT_TABLE shortHead = MakeTable({{0, 10}, {5, 1, 2, 3}});
  EXPECT_EQ(shortHead.columnKeys, (std::vector<double>{10, 0, 0}));
  EXPECT_EQ(shortHead.Lookup(5, 0.1), 2.0);
  SELECT_TABLE empty = MakeTable({{0, 10}});
  std::vector<SELECT_TABLE*> emptyList{&empty};
  EXPECT_FALSE(SelectFromTable(emptyList, &r, "T; 1; 1", true, &scope));
}

struct Frame : FRAME_VARIABLE_OWNER {
  double x2 = 7.0;
  double* FindVariable(const std::string& name) override { return name == "_X2" ? &x2 : nullptr; }
};

TEST(Scopes, ChainOrderFrameParentsThenAlphabet) {
  ALPHABET saved;
  // CODE_PARAMETERS falls back to the global alphabet, so its words are parked here while the test
  // fills empty lists of its own.
  std::swap(saved.current, g_Alphabet.current);
  std::swap(saved.saved, g_Alphabet.saved);
  g_Alphabet.AddWord("_X2");
  g_Alphabet.AddWord("Q");
  g_Alphabet.current[1]->value = 3.0;

  MapScope detail({{"MODEL.a", 1}});
  MapScope plan({{"_ZSAF", 5}}, &detail);
  plan.texts["_sPOST"] = "iso";
  Frame frame;
  CODE_PARAMETERS scope(&frame, &plan);
  EXPECT_EQ(*scope.FindVariable("_X2"), 7.0);  // the frame wins over the word
  EXPECT_EQ(*scope.FindVariable("_ZSAF"), 5.0);
  EXPECT_EQ(*scope.FindVariable("MODEL.a"), 1.0);
  EXPECT_EQ(*scope.FindVariable("Q"), 3.0);
  EXPECT_EQ(scope.FindVariable("nosuch"), nullptr);
  EXPECT_EQ(*scope.FindText("_sPOST"), "iso");
  CODE_PARAMETERS orphan(nullptr);
  EXPECT_EQ(orphan.FindText("_sPOST"), nullptr);

  g_Alphabet.Clear();
  std::swap(saved.current, g_Alphabet.current);
  std::swap(saved.saved, g_Alphabet.saved);
}

// A name may come from the cycle's rows, the attached records or the parent scope. A record that
// is not set adds nothing: _HOLE is null until feature exists, and _CIRCLE until point does. Case
// matters in _FD, _Fd and _fd.
TEST(Scopes, CycleScopeRowsFeatureTrajectoryPoint) {
  CYCLE_DEFINITION cycle;
  cycle.AddParamDouble(u"_FD", 9.0, u"own diameter");
  MapScope operation({{"_FEED", 100}});
  cycle.AttachFeatureScope(&operation);
  MANUFACTUR_FEATURE& f = *cycle.pFeature;
  EXPECT_EQ(f.FindVariable("_HOLE"), nullptr);
  f.feature = new FEATURE_GEOMETRY;
  f.feature->words[FW_FD] = 4.0;
  f.feature->words[FW_Fd] = 2.0;
  EXPECT_EQ(*f.FindVariable("_FD"), 9.0);  // the row hides the feature word
  EXPECT_EQ(*f.FindVariable("_Fd"), 2.0);
  EXPECT_EQ(f.FindVariable("_fd"), nullptr);
  EXPECT_EQ(*f.FindVariable("_HOLE"), 10.0);
  EXPECT_EQ(*f.FindVariable("_CONTOUR"), 61.0);
  EXPECT_EQ(f.FindVariable("_CIRCLE"), nullptr);
  f.point = new FEATURE_POINT;
  EXPECT_EQ(*f.FindVariable("_CIRCLE"), 71.0);
  f.trajectory = new POCKET_MILLING;
  *f.trajectory->FindVariable("_DEPZ") = 2.0;
  EXPECT_EQ(*f.FindVariable("_DEPZ"), 2.0);
  EXPECT_EQ(*f.FindVariable("_FEED"), 100.0);
  EXPECT_EQ(*cycle.FindVariable("_child"), 0.0);
  EXPECT_EQ(f.FindText("x"), nullptr);

  // The clone keeps the concrete type and the values but has no parent, and the caller deletes it.
  PARAMETERS* clone = f.trajectory->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(*clone->FindVariable("_DEPZ"), 2.0);
  EXPECT_EQ(clone->parent, nullptr);
  EXPECT_NE(dynamic_cast<POCKET_MILLING*>(clone), nullptr);
  delete clone;
  EXPECT_EQ(f.Clone(), nullptr);
}

// ParseAssignment returns the variable's address and leaves the cursor just past the equals sign,
// ready for the expression. With no name it returns null but still passes the sign; with no sign
// the cursor stays where it was.
TEST(Scopes, TrajectoryAssignmentsAndFeatureSizes) {
  UNIVERSAL_DRILLING t;
  const char* text = "   _KOFZ   = 0.5";
  const char* cursor = text;
  EXPECT_EQ(TRAJECTORY::ParseAssignment(&t, cursor), &t.v[5]);
  EXPECT_STREQ(cursor, " 0.5");
  cursor = "= 3";
  EXPECT_EQ(TRAJECTORY::ParseAssignment(&t, cursor), nullptr);
  EXPECT_STREQ(cursor, " 3");
  cursor = "_KOFZ 0.5";
  EXPECT_EQ(TRAJECTORY::ParseAssignment(&t, cursor), nullptr);
  EXPECT_STREQ(cursor, "_KOFZ 0.5");

  FEATURE_GEOMETRY a, b;
  a.words[FW_FX] = 5;
  a.words[FW_FR] = 1;
  // FW_FX and FW_FR do not count as size, while a difference of 1e-6 in FW_FH does.
  EXPECT_TRUE(SameFeatureSize(a, b));
  b.words[FW_FH] = 1e-6;
  EXPECT_FALSE(SameFeatureSize(a, b));
}

} // namespace
