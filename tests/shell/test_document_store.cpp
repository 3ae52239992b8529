#include <cmath>
#include <stdexcept>

#include "ShellTestSupport.h"
#include "core/CoreMessages.h"
#include "shell/DocumentStore.h"

using namespace shelltest;

namespace {

class StoreTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    doc = NewPart();
    ASSERT_TRUE(doc);
  }
  // Writes three positional and two named values under key.
  void WriteSample(const char16_t* key, int first) {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(key)));
    store.AppendInt(first);
    store.AppendDouble(2.5);
    store.AppendText(Bstr(u"текст"));
    store.AppendBool(true, Bstr(u"flag"));
    store.AppendInt(77, Bstr(u"count"));
    ASSERT_TRUE(store.Commit());
  }
  ComPtr<IDocument> doc;
};

}  // namespace

TEST_F(StoreTest, RoundTripByPositionAndByName) {
  WriteSample(u"Zavek.MILL.PLAN", 1);
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.PLAN")));
  EXPECT_EQ(store.ReadNextInt(), 1);
  EXPECT_DOUBLE_EQ(store.ReadNextDouble(), 2.5);
  EXPECT_EQ(store.ReadNextText().Utf8(), "текст");
  // Named values in any order, and they still hold positions 3 and 4.
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"count")).lVal, 77);
  const Variant& flag = store.ReadNamedValue(Bstr(u"flag"));
  EXPECT_EQ(flag.vt, VT_BOOL);
  EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
  EXPECT_TRUE(store.ReadNextBool());
  EXPECT_EQ(store.ReadNextInt(), 77);
  // Past the end: empty values read as 0, false and "".
  EXPECT_EQ(store.ReadNextInt(), 0);
  EXPECT_FALSE(store.ReadNextBool());
  EXPECT_EQ(store.ReadNextText().Utf8(), "");
  // The record is in the add-in's section.
  auto record = doc->Storage()->Item(Variant(0))->Record(Variant(u"Zavek.MILL.PLAN"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Section(), u"5S7R9G.Zavek.Turn.01");
}

TEST_F(StoreTest, RewriteReplacesMissingKeysAndDeletes) {
  WriteSample(u"K", 1);
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    store.AppendInt(2);
    ASSERT_TRUE(store.Commit());
  }
  CDocumentStore reader;
  ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
  EXPECT_EQ(reader.ReadNextInt(), 2);
  EXPECT_EQ(reader.ReadNamedValue(Bstr(u"count")).vt, VT_EMPTY);
  // A key never written: false, readIndex unchanged.
  reader.ReadNextInt();
  int index = reader.readIndex();
  EXPECT_FALSE(reader.OpenRecordForRead(Bstr(u"never")));
  EXPECT_EQ(reader.readIndex(), index);
  EXPECT_TRUE(reader.DeleteRecord(Bstr(u"K")));
  EXPECT_TRUE(reader.DeleteRecord(Bstr(u"not there")));
  EXPECT_FALSE(CDocumentStore().OpenRecordForRead(Bstr(u"K")));
}

TEST_F(StoreTest, OldRecordStaysUntilCommitAndEmptyWriteLeavesEmptyRecord) {
  WriteSample(u"K", 1);
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    store.AppendInt(5);
    // Not committed yet: readers still see the old record whole.
    CDocumentStore reader;
    ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
    EXPECT_EQ(reader.ReadNextInt(), 1);
    EXPECT_EQ(reader.ReadNamedValue(Bstr(u"count")).lVal, 77);
  }  // the destructor commits what is pending
  CDocumentStore reader;
  ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
  EXPECT_EQ(reader.ReadNextInt(), 5);
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
  }
  ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
  EXPECT_EQ(reader.record()->Count(), 0);
}

TEST_F(StoreTest, ExceptionDropsPendingValues) {
  WriteSample(u"K", 1);
  try {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    store.AppendInt(99);
    throw std::runtime_error("writer failed half-way");
  } catch (const std::runtime_error&) {
  }
  CDocumentStore reader;
  ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
  EXPECT_EQ(reader.ReadNextInt(), 1);
  EXPECT_EQ(reader.ReadNamedValue(Bstr(u"count")).lVal, 77);
}

TEST_F(StoreTest, FailedCommitIsReportedAndChangesNothing) {
  WriteSample(u"K", 1);
  Variant date;
  date.vt = VT_DATE;  // a type the host does not store
  date.date = 1.0;
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    store.AppendInt(3);
    store.AppendValue(date);
    EXPECT_THROW(store.Commit(), ComError);
    EXPECT_TRUE(store.HasPendingWrite());
    store.DiscardPending();
  }
  // A new key whose write fails leaves no record behind.
  Variant date2;
  date2.vt = VT_DATE;
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"NEW")));
    store.AppendValue(date2);
    EXPECT_THROW(store.Commit(), ComError);
    store.DiscardPending();
  }
  EXPECT_FALSE(CDocumentStore().OpenRecordForRead(Bstr(u"NEW")));
  // A failure in the destructor's commit is reported, not thrown.
  std::vector<std::u16string> reported;
  CoreMessageHandler old = SetCoreMessageHandler(
      [&](const std::u16string& text, const std::u16string&) { reported.push_back(text); });
  {
    Variant date3;
    date3.vt = VT_DATE;
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    store.AppendValue(date3);
  }
  SetCoreMessageHandler(old);
  ASSERT_EQ(reported.size(), 1u);
  CDocumentStore reader;
  ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
  EXPECT_EQ(reader.ReadNextInt(), 1);
}

TEST_F(StoreTest, NoDocumentRaisesAndCommitNeedsAnOpenKey) {
  ASSERT_TRUE(doc->Close(false));
  CDocumentStore store;
  try {
    store.OpenRecordForRead(Bstr(u"K"));
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  EXPECT_THROW(store.OpenRecordForWrite(Bstr(u"K")), ComError);
  EXPECT_THROW(store.Commit(), ComError);
}

// A value that is no finite number (a safety plane of NaN) is never stored:
// the record keeps its old values, the user is told which value it was, and
// the document can still be saved.
TEST_F(StoreTest, NonFiniteValuesAreNeverStoredAndTheDocumentStaysSaveable) {
  WriteSample(u"K", 1);
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    zavek::ui::ClearTranscript();
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    store.AppendInt(5);
    store.AppendDouble(bad, Bstr(u"SaftyZone.Z0"));
    EXPECT_FALSE(store.Commit());
    EXPECT_EQ(zavek::ui::TranscriptMessages(),
              std::vector<std::string>{"Значение SaftyZone.Z0 записи K не является конечным числом: запись не сохранена"});
    store.DiscardPending();
  }
  CDocumentStore reader;
  ASSERT_TRUE(reader.OpenRecordForRead(Bstr(u"K")));
  EXPECT_EQ(reader.ReadNextInt(), 1);
  EXPECT_TRUE(doc->SaveAs(FromPath(dir + "/nan.m3d")));
}
