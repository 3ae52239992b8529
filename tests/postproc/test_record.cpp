// The postprocessor record of an operation and its cycles' records, written
// and read through the document store over a real host document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/ui/UiDriver.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostProcessorRecord.h"
#include "shell/DocumentStore.h"
#include "shell/HostConnection.h"
#include "tests/support/HostDocumentFixture.h"

namespace {

using namespace zavek::host;

const std::u16string kOperation = u"Zavek.MILL.Mill.0";
const std::u16string kKey = PostProcessorRecordKey(kOperation);

// A fresh in-process host, connected as the add-in connects, with one new
// part document active.
class RecordTest : public testsupport::HostDocumentTest {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenHostDocument("pprec", false)); }
  void TearDown() override { CloseHostDocument(); }

  // Writes a record of the given values, all without names.
  static void WriteRecord(const std::u16string& key, std::vector<Variant> values) {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(key)));
    for (Variant& v : values) store.AppendValue(v);
    ASSERT_TRUE(store.Commit());
  }
  static Variant IntValue(int i) {
    Variant v;
    v.vt = VT_INT;
    v.intVal = i;
    return v;
  }
  // The values of a stored record, by position.
  static std::vector<Variant> ReadRecord(const std::u16string& key) {
    std::vector<Variant> values;
    CDocumentStore store;
    if (!store.OpenRecordForRead(Bstr(key))) return values;
    const int count = store.record()->Count();
    for (int i = 0; i < count; ++i) {
      Variant v;
      store.ReadNextValue(v);
      values.push_back(v);
    }
    return values;
  }
  bool HasRecord(const std::u16string& key) { return CDocumentStore().OpenRecordForRead(Bstr(key)); }

};

// A cycle as a postprocessor defines it: a whole-number row, a real row and
// a choice row, with their defaults.
std::unique_ptr<CYCLE_DEFINITION> MakeCycle(const char16_t* code) {
  auto cycle = std::make_unique<CYCLE_DEFINITION>();
  cycle->sCode = code;
  cycle->AddParamInt(u"_N", 3, u"n");
  cycle->AddParamDouble(u"_DEPZ", 0.5, u"depth");
  cycle->AddParamInt(u"_MODE", 0, u"mode");
  cycle->AddParamChoice(u"a");
  cycle->AddParamChoice(u"b");
  cycle->AddParamChoice(u"c");
  return cycle;
}

// A postprocessor of the given cycle codes, each with its definition's values.
void Define(CPostProcessor& pp, const std::u16string& name, std::initializer_list<const char16_t*> codes) {
  pp.name = name;
  pp.cycles.clear();
  for (const char16_t* code : codes) pp.cycles.push_back(MakeCycle(code));
}

TEST_F(RecordTest, WrittenRecordsReadBackIntoTheCurrentCycles) {
  CPostProcessor pp;
  Define(pp, u"ISO", {u"G81", u"G83", u"G84"});
  CYCLE_DEFINITION& g81 = *pp.cycles[0];
  g81.rows[0].sText = u"7.9";
  g81.rows[1].sText = u"2.5";
  g81.rows[2].nValue = 2;
  for (auto& row : pp.cycles[1]->rows) row.sText.clear();  // G83: no value at all
  ASSERT_TRUE(pp.Save(kKey));
  ASSERT_TRUE(pp.Save(kKey));  // stored twice: still one record of each key

  // The layout: name and cycle count; the rows part of each cycle with values.
  std::vector<Variant> record = ReadRecord(u"Zavek.MILL.Mill.0.PP");
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(Bstr(record[0].bstrVal, true).Utf16(), u"ISO");
  EXPECT_EQ(record[1].vt, VT_I4);
  EXPECT_EQ(record[1].lVal, 3);
  std::vector<Variant> rows = ReadRecord(u"Zavek.MILL.Mill.0.PP.G81");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].vt, VT_I4);
  EXPECT_EQ(rows[0].lVal, 3);
  const char16_t* texts[] = {u"7.9", u"2.5", u"3"};  // the choice row as its 1-based position
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[1 + 2 * i].vt, VT_INT);
    EXPECT_EQ(rows[1 + 2 * i].intVal, i);
    EXPECT_EQ(Bstr(rows[2 + 2 * i].bstrVal, true).Utf16(), texts[i]);
  }
  EXPECT_EQ(g81.rows[2].sText, u"3");
  EXPECT_FALSE(HasRecord(u"Zavek.MILL.Mill.0.PP.G83"));
  EXPECT_TRUE(HasRecord(u"Zavek.MILL.Mill.0.PP.G84"));
  int keys = 0;
  for (const std::u16string& key : doc->Storage()->Item(Variant(0))->Keys()) keys += key == kKey;
  EXPECT_EQ(keys, 1);

  // Read back into a fresh copy of a postprocessor that now has one cycle more.
  CPostProcessor fresh;
  Define(fresh, u"Other", {u"G81", u"G83", u"G84", u"G85"});
  fresh.cycles[1]->rows[0].sText = u"11";
  ASSERT_TRUE(fresh.Load(kKey));
  EXPECT_EQ(fresh.name, u"ISO");
  const CYCLE_DEFINITION& loaded = *fresh.cycles[0];
  EXPECT_EQ(loaded.rows[0].sText, u"7.9");
  EXPECT_EQ(loaded.rows[0].nValue, 7);
  EXPECT_DOUBLE_EQ(loaded.rows[1].dValue, 2.5);
  EXPECT_EQ(loaded.rows[2].nValue, 2);
  EXPECT_EQ(loaded.rows[3].sText, u"");
  EXPECT_EQ(fresh.cycles[1]->rows[0].sText, u"11");  // no record: keeps its values
  EXPECT_EQ(fresh.cycles[3]->rows[0].sText, u"3");   // never stored: its definition's values
}

TEST_F(RecordTest, CycleWithoutValuesLeavesNoRecordBehind) {
  CPostProcessor pp;
  Define(pp, u"", {u"G81"});
  ASSERT_TRUE(pp.Save(kKey));
  ASSERT_TRUE(HasRecord(kKey + u".G81"));
  for (auto& row : pp.cycles[0]->rows) row.sText.clear();
  ASSERT_TRUE(pp.Save(kKey));
  // The older record would bring back values the cycle no longer has.
  EXPECT_FALSE(HasRecord(kKey + u".G81"));

  CPostProcessor fresh;
  Define(fresh, u"ISO", {u"G81"});
  ASSERT_TRUE(fresh.Load(kKey));
  EXPECT_EQ(fresh.name, u"");  // stored without a name
  EXPECT_EQ(fresh.cycles[0]->rows[0].sText, u"3");
}

TEST_F(RecordTest, MissingRecordOrDocumentGivesFalseAndChangesNothing) {
  CPostProcessor pp;
  Define(pp, u"ISO", {u"G81"});
  pp.cycles[0]->rows[0].sText = u"5";
  EXPECT_FALSE(pp.Load(u"Zavek.MILL.Mill.7.PP"));
  EXPECT_EQ(pp.name, u"ISO");
  EXPECT_EQ(pp.cycles[0]->rows[0].sText, u"5");

  ASSERT_TRUE(doc->Close(false));
  doc = nullptr;
  EXPECT_FALSE(pp.Save(kKey));
  EXPECT_FALSE(pp.Load(kKey));
  EXPECT_EQ(pp.name, u"ISO");
}

TEST_F(RecordTest, ValueOfTheWrongTypeRaisesAndKeepsTheValues) {
  CPostProcessor pp;
  Define(pp, u"ISO", {u"G81"});
  pp.cycles[0]->rows[0].sText = u"5";
  pp.cycles[0]->rows[0].nValue = 5;

  // A cycle count that is no number.
  WriteRecord(kKey, {Variant(u"Stored"), Variant(u"abc")});
  EXPECT_THROW(pp.Load(kKey), ComError);
  EXPECT_EQ(pp.name, u"ISO");

  // A row index that is no number: the cycle's rows stay as they were.
  WriteRecord(kKey, {Variant(u"Stored"), Variant(1)});
  WriteRecord(kKey + u".G81", {Variant(2), IntValue(1), Variant(u"9"), Variant(u"x"), Variant(u"8")});
  EXPECT_THROW(pp.Load(kKey), ComError);
  EXPECT_EQ(pp.cycles[0]->rows[0].sText, u"5");
  EXPECT_EQ(pp.cycles[0]->rows[0].nValue, 5);
  EXPECT_EQ(pp.cycles[0]->rows[1].sText, u"0.5");

  // A name that is not a text is read as text; row indexes outside the rows are skipped.
  WriteRecord(kKey, {Variant(42), Variant(1)});
  WriteRecord(kKey + u".G81", {Variant(3), IntValue(1), Variant(u"1.25"), IntValue(50), Variant(u"x"),
                               IntValue(-1), Variant(u"y")});
  ASSERT_TRUE(pp.Load(kKey));
  EXPECT_EQ(pp.name, u"42");
  EXPECT_DOUBLE_EQ(pp.cycles[0]->rows[1].dValue, 1.25);
  EXPECT_EQ(pp.cycles[0]->rows[0].sText, u"");
}

TEST_F(RecordTest, CompositeCycleStoresItsChildrenBeneathItsRecord) {
  CPostProcessor pp;
  Define(pp, u"ISO", {u"G700"});
  CYCLE_DEFINITION& group = *pp.cycles[0];
  group.isGroup = true;
  for (const char16_t* code : {u"C0", u"C1", u"C2"}) {
    group.childCycles.push_back(MakeCycle(code));
    group.childCycles.back()->rows[0].sText = std::u16string(u"1") + code[1];  // "10", "11", "12"
  }
  ASSERT_TRUE(pp.Save(kKey));
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(kKey + u".G700")));
  const Variant& count = store.ReadNamedValue(Bstr(u"Ncycles"));
  EXPECT_EQ(count.vt, VT_INT);
  EXPECT_EQ(count.intVal, 3);
  EXPECT_TRUE(store.ReadNamedValue(Bstr(u"Version")).IsEmpty());
  for (const char16_t* code : {u"C0", u"C1", u"C2"}) EXPECT_TRUE(HasRecord(kKey + u".G700." + code));

  // Read into a group that now has two children: two are read.
  CPostProcessor fresh;
  Define(fresh, u"ISO", {u"G700"});
  fresh.cycles[0]->isGroup = true;
  fresh.cycles[0]->childCycles.push_back(MakeCycle(u"C0"));
  fresh.cycles[0]->childCycles.push_back(MakeCycle(u"C1"));
  ASSERT_TRUE(fresh.Load(kKey));
  EXPECT_EQ(fresh.cycles[0]->childCycles[0]->rows[0].nValue, 10);
  EXPECT_EQ(fresh.cycles[0]->childCycles[1]->rows[0].sText, u"11");
}

// Built-in cycles of records written before versions were stored get their
// texts moved to today's rows; the rapid-transition distance follows the tool.
TEST_F(RecordTest, OldRecordsOfBuiltInCyclesAreConverted) {
  struct Case {
    const char16_t* code;
    int storedRows;
    std::vector<std::u16string> expected;  // rows 0.. after loading
    int formulaRow;
  };
  const Case cases[] = {
      {u"G400EL", 12, {u"1", u"t0", u"t1", u"t2", u"t3", u"t4", u"t5", u"t6", u"t7", u"t8", u"t9", u"t10", u"t11"}, 14},
      {u"G401EL", 10, {u"1", u"t0", u"t1", u"t2", u"t3", u"t4", u"t5", u"t6", u"t7", u"t8", u"t9"}, 12},
      {u"G402EL", 9, {u"1", u"t0", u"t1", u"1", u"t3", u"1", u"t2", u"1", u"t4", u"t5", u"t6", u"t7", u"t8"}, 14},
      {u"G500EL", 18, {u"t0", u"t1", u"t2", u"t3", u"t4", u"t5", u"t6", u"t7", u"t8", u"t9", u"1", u"t10", u"t11",
                       u"t12", u"t13", u"t14", u"t15", u"t16", u"t17"}, -1},
      {u"G40X", 3, {u"t0", u"t1", u"t2"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Bstr(c.code).Utf8()));
    WriteRecord(kKey, {Variant(u"ISO"), Variant(1)});
    std::vector<Variant> values{Variant(c.storedRows)};
    for (int i = 0; i < c.storedRows; ++i) {
      values.push_back(IntValue(i));
      values.push_back(Variant(u"t" + Bstr(zavek::os::FormatInt(i)).Utf16()));
    }
    WriteRecord(kKey + u"." + c.code, values);

    CPostProcessor pp;
    pp.name = u"ISO";
    auto cycle = std::make_unique<CYCLE_DEFINITION>();
    cycle->sCode = c.code;
    cycle->AddParamInt(u"_KIND", 0, u"kind");  // a choice row
    cycle->AddParamChoice(u"one");
    cycle->AddParamChoice(u"two");
    for (int i = 1; i < 20; ++i) cycle->AddParamAuto(u"_R", u"row");
    cycle->nVersion = 0;
    pp.cycles.push_back(std::move(cycle));
    ASSERT_TRUE(pp.Load(kKey));
    const CYCLE_DEFINITION& loaded = *pp.cycles[0];
    EXPECT_EQ(loaded.nVersion, 171);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(loaded.rows[i].sText, c.expected[i]) << i;
    if (c.expected[0] == u"1") {
      EXPECT_EQ(loaded.rows[0].nValue, 0);
    }
    if (c.formulaRow >= 0) {
      EXPECT_EQ(loaded.rows[c.formulaRow].sText, u"2*_DIAM");
    }

    // Stored again with today's version.
    ASSERT_TRUE(pp.Save(kKey));
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForRead(Bstr(kKey + u"." + c.code)));
    const Variant& version = store.ReadNamedValue(Bstr(u"Version"));
    EXPECT_EQ(version.vt, VT_I4);
    EXPECT_EQ(version.lVal, 171);
  }

  // A current record still gets the formula of the rapid-transition distance.
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(kKey + u".G401EL")));
    store.AppendInt(1);
    Variant index = IntValue(12);
    store.AppendValue(index);
    store.AppendText(Bstr(u"30"));
    store.AppendInt(171, Bstr(u"Version"));
    ASSERT_TRUE(store.Commit());
  }
  CPostProcessor pp;
  Define(pp, u"ISO", {u"G401EL"});
  ASSERT_TRUE(pp.Load(kKey));
  EXPECT_EQ(pp.cycles[0]->rows[12].sText, u"2*_DIAM");
  EXPECT_EQ(pp.cycles[0]->rows[0].sText, u"");
}

} // namespace
