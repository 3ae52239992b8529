// The operation record through the document store over a real part document.
#include <gtest/gtest.h>

#include "OperationTestSupport.h"
#include "operation/Region3D.h"
#include "platform/com/ComError.h"
#include "postproc/PostProcessorRecord.h"
#include "shell/DocumentStore.h"

using namespace optest;

namespace {

// A postprocessor with named cycles of one type.
void MakePostProcessor(CPostProcessor& pp, const std::u16string& name, std::initializer_list<const char16_t*> codes) {
  pp.name = name;
  // Emptied first, so the same object can be filled again with another list, as the test of the
  // new cycle index does with current.
  pp.cycles.clear();
  for (const char16_t* code : codes) {
    auto cycle = std::make_unique<CYCLE_DEFINITION>();
    cycle->SetCode(code);
    cycle->SetType(u"Drilling");
    cycle->rows[0].sName = u"Depth";
    cycle->rows[0].cKind = 'd';
    // Must agree with the number of rows filled above, here just rows[0].
    cycle->nRows = 1;
    pp.cycles.push_back(std::move(cycle));
  }
}

// Writes a record holding just the given values, so a test can leave some out or give them odd
// contents. The store is local and gone before the caller loads. A failed ASSERT leaves only this
// helper; the calling test runs on.
void WriteRecord(const std::u16string& key, std::vector<std::pair<const char16_t*, Variant>> values) {
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForWrite(Bstr(key)));
  for (auto& [name, value] : values) store.AppendNamedValue(value, Bstr(name));
  ASSERT_TRUE(store.Commit());
}

// Gives each test a setup bound to the postprocessor ISO with the cycles G81 at index 0 and G83 at
// index 1. The base SetUp has to run first because setup is used right after it. The setup holds a
// plain pointer to current, so a test that refills current changes what later loads see.
class RecordTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    MakePostProcessor(current, u"ISO", {u"G81", u"G83"});
    setup->pPostProcessor = &current;
  }
  CPostProcessor current;
};

TEST_F(RecordTest, EveryValueAndSubRecordRoundTrips) {
  TestMill linked0, linked2;
  linked0.nIndexInPlan = 0;
  linked2.nIndexInPlan = 2;
  TestMill placeholder;
  // A link is stored as a position in plan->turns, so nIndexInPlan of the linked operations has to
  // match their places here. The placeholder takes position 1, which leaves a gap between the
  // linked positions 0 and 2.
  plan->turns = {&linked0, &placeholder, &linked2};
  {
    TestMill m;
    m.sCycleType = Bstr(u"Drilling");
    m.SetPostProcessorData(&current);
    // Written into the operation's own PostProcessor and not into current. cycles[1] is G83, the
    // cycle that indCycle = 1 selects below, so finding 12.5 after loading shows that the value
    // came from the record.
    m.PostProcessor.cycles[1]->rows[0].sText = u"12.5";
    m.isUseRegion = false;
    m.isAutoName = false;
    m.sNameMill = Bstr(u"Черновая");
    m.isExclude = true;
    m.SposobSourceForma = 0;
    m.sFileModelSour = Bstr(u"/a/stock.m3d");
    m.sRefrModelSour = Bstr(u"ref");
    m.indShema = 1;
    m.indCycle = 1;
    m.indCycleElementar = 3;
    m.indNapr = true;
    m.isShowPath = false;
    m.indPerehod = 1;
    m.isSubProg = m.isBegOper = m.isEndOper = true;
    m.isAutoTool = false;
    m.nToolPosition = 4;
    m.isM01 = true;
    // The entered value and the one in force differ on purpose, 321 against 999, so the checks can
    // tell which of them was stored.
    m.SpodInput = 321;
    m.Spod = 999;  // in force: not stored
    m.indSpod = 1;
    m.Szzz = 0.07;
    m.nzzz = 3;
    m.sSpod = "TOOL.FEED*2";
    m.NshpInput = 1500;
    m.indNshp = 1;
    m.Vcut = 120;
    m.sNshp = "TOOL.SPIN/2";
    m.isM04 = true;
    m.isCooler = false;
    m.isM01end = true;
    m.TT = 90;
    m.EDM_Gen = 1;
    m.EDM_T = 150;
    m.EDM_W = 2.5;
    m.EDM_P = 30;
    m.isCorrectRadius = true;
    m.isAutoRadius = false;
    m.Rcorrect = 4.5;
    m.PlaneCorrect = 2;
    m.DirRcorrect = 1;
    m.isCorrectLx = m.isCorrectLy = m.isCorrectLz = true;
    m.CorrectLz = -1.25;
    // Linked in the order 2, 0, against the plan's order, so the check after loading shows that
    // the list's own order is kept.
    m.listLinkedMill.Append(&linked2);
    m.listLinkedMill.Append(&linked0);
    m.pRegion->Pripusk = 0.3;
    m.pRegion->isDifferenceDetail = true;
    ASSERT_TRUE(m.Save(3));
    EXPECT_DOUBLE_EQ(m.Spod, 321);  // the entered values are put back in force
    EXPECT_DOUBLE_EQ(m.Nshp, 1500);
  }  // the record reaches the document when the operation goes

  TestMill r;
  // Set by hand before Load, to the type of the cycles in current; the checks below do not count
  // on the record to bring it back.
  r.sCycleType = Bstr(u"Drilling");
  ASSERT_TRUE(r.Load(3));
  EXPECT_FALSE(r.isUseRegion);
  EXPECT_FALSE(r.isAutoName);
  EXPECT_EQ(r.sNameMill, u"Черновая");
  EXPECT_TRUE(r.isExclude);
  EXPECT_EQ(r.sFileModelSour, u"/a/stock.m3d");
  EXPECT_EQ(r.sRefrModelSour, u"ref");
  EXPECT_EQ(r.indShema, 1);
  EXPECT_EQ(r.indCycle, 1);
  EXPECT_EQ(r.indCycleElementar, 3);
  EXPECT_TRUE(r.indNapr);
  EXPECT_FALSE(r.isShowPath);
  EXPECT_EQ(r.indPerehod, 1);
  EXPECT_TRUE(r.isSubProg && r.isBegOper && r.isEndOper && r.isM01 && r.isM04 && r.isM01end);
  EXPECT_FALSE(r.isAutoTool);
  EXPECT_EQ(r.nToolPosition, 4);
  EXPECT_DOUBLE_EQ(r.Spod, 321);
  EXPECT_DOUBLE_EQ(r.SpodInput, 321);
  EXPECT_EQ(r.indSpod, 1);
  EXPECT_DOUBLE_EQ(r.Szzz, 0.07);
  EXPECT_EQ(r.nzzz, 3);
  EXPECT_EQ(r.sSpod, "TOOL.FEED*2");
  EXPECT_DOUBLE_EQ(r.NshpInput, 1500);
  EXPECT_EQ(r.indNshp, 1);
  EXPECT_DOUBLE_EQ(r.Vcut, 120);
  EXPECT_EQ(r.sNshp, "TOOL.SPIN/2");
  EXPECT_FALSE(r.isCooler);
  EXPECT_DOUBLE_EQ(r.TT, 90);
  EXPECT_DOUBLE_EQ(r.EDM_Gen, 1);
  EXPECT_DOUBLE_EQ(r.EDM_T, 150);
  EXPECT_DOUBLE_EQ(r.EDM_W, 2.5);
  EXPECT_DOUBLE_EQ(r.EDM_P, 30);
  // EDM_E was not assigned on the saved operation, so 0.5 is a default that must hold through
  // saving and loading.
  EXPECT_DOUBLE_EQ(r.EDM_E, 0.5);
  EXPECT_TRUE(r.isCorrectRadius);
  EXPECT_FALSE(r.isAutoRadius);
  EXPECT_DOUBLE_EQ(r.Rcorrect, 4.5);
  EXPECT_EQ(r.PlaneCorrect, 2);
  EXPECT_EQ(r.DirRcorrect, 1);
  EXPECT_TRUE(r.isCorrectLx && r.isCorrectLy && r.isCorrectLz);
  EXPECT_DOUBLE_EQ(r.CorrectLz, -1.25);
  ASSERT_EQ(r.listLinkedMill.Count(), 2);
  // Compared by address: loading has to find the live operations in plan->turns, not make new
  // ones.
  EXPECT_EQ(r.listLinkedMill.NodeAt(0)->Ptr(), &linked2);
  EXPECT_EQ(r.listLinkedMill.NodeAt(1)->Ptr(), &linked0);
  EXPECT_DOUBLE_EQ(r.pRegion->Pripusk, 0.3);
  EXPECT_TRUE(r.pRegion->isDifferenceDetail);
  // ".PP": the copy with its cycle's stored row value.
  EXPECT_EQ(r.PostProcessor.name, u"ISO");
  ASSERT_EQ(r.PostProcessor.cycles.size(), 2u);
  EXPECT_EQ(r.PostProcessor.cycles[1]->rows[0].sText, u"12.5");

  // The record and its sub-records are in the document.
  CDocumentStore store;
  // The key ends in the number given to Save, here 3; the sub-records add their suffix to the same
  // key.
  EXPECT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.3")));
  // The code of the chosen cycle is stored beside its index: indCycle 1 gives cycles[1], which is
  // G83. Loading needs it to find the cycle again when the postprocessor's list has changed order.
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"sGkode")).ToBstr(), u"G83");
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"Spod")).ToDouble(), 321);
  // The presence of this value tells loading that the stored isAutoRadius counts; a record without
  // it leaves the default, as the test of old records shows.
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"isExistAutoRadius")).Type(), VT_BOOL);
  EXPECT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.3.ELM")));
  EXPECT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.3.RGN")));
  EXPECT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.3.PP")));

  // Removing the record.
  EXPECT_TRUE(r.RemoveRecord(3));
  TestMill gone;
  EXPECT_FALSE(gone.Load(3));
}

TEST_F(RecordTest, SavingAgainWritesTheLastValues) {
  {
    TestMill m;
    m.sNameMill = Bstr(u"первое");
    ASSERT_TRUE(m.Save(0));
    m.sNameMill = Bstr(u"второе");
    // The second Save comes while the operation is still alive, before its record has reached the
    // document, and must replace the values of the first.
    ASSERT_TRUE(m.Save(0));
  }
  TestMill r;
  ASSERT_TRUE(r.Load(0));
  EXPECT_EQ(r.sNameMill, u"второе");
}

TEST_F(RecordTest, MissingRecordLeavesTheOperationAlone) {
  TestMill r;
  r.sNameMill = Bstr(u"как было");
  EXPECT_FALSE(r.Load(7));
  EXPECT_EQ(r.sNameMill, u"как было");
  // 2 is the value the operation had from construction. A failed Load must not reset or overwrite
  // fields on its way out.
  EXPECT_EQ(r.indPerehod, 2);
}

TEST_F(RecordTest, OldAndSparseRecordsTakeTheirDefaults) {
  WriteRecord(u"Zavek.MILL.Mill.0", {{u"sNameMill", Variant(u"старая")},
                                     {u"isAutoRadius", Variant(false)},
                                     {u"isSpod", Variant(true)},
                                     {u"indSpod", Variant(0)},
                                     {u"TT", Variant(0.0)}});
  TestMill z;
  ASSERT_TRUE(z.Load(0));
  EXPECT_TRUE(z.isAutoRadius);  // no "isExistAutoRadius": the default stays
  EXPECT_EQ(z.indSpod, 2);      // a feed formula wins over the stored mode
  EXPECT_EQ(z.sNshp, "TOOL.SPIN");
  EXPECT_EQ(z.sSpod, "TOOL.FEED");
  // The stored zero is not taken as it is: it becomes 60 here and 45 for the drilling operation
  // below, from the same record.
  EXPECT_DOUBLE_EQ(z.TT, 60.0);

  TestMill drill;
  // The type must be set before Load, since the value put in place of a zero TT depends on it.
  drill.nTypeMill = kMillDrill;
  ASSERT_TRUE(drill.Load(0));
  EXPECT_DOUBLE_EQ(drill.TT, 45.0);
}

TEST_F(RecordTest, DamagedLinkCountsLinkOnlyWhatTheRecordHolds) {
  TestMill op0, op1;
  plan->turns = {&op0, &op1};
  // "Nind" far beyond the values, "p0" missing, "p1" naming position 1 twice.
  WriteRecord(u"Zavek.MILL.Mill.5",
              {{u"Nind", Variant(1000000000)}, {u"p1", Variant(1)}, {u"p2", Variant(1)}, {u"p3", Variant(99)}});
  TestMill m;
  ASSERT_TRUE(m.Load(5));
  // Of all that Nind announces, one link remains: p0 is missing, p1 links op1, p2 repeats it and
  // is dropped, and p3 names position 99 in a plan of two.
  ASSERT_EQ(m.listLinkedMill.Count(), 1);
  EXPECT_EQ(m.listLinkedMill.Head()->Ptr(), &op1);
}

TEST_F(RecordTest, ValueOfTheWrongKindRaisesTheConversionError) {
  WriteRecord(u"Zavek.MILL.Mill.0", {{u"nToolPosition", Variant(u"не число")}});
  TestMill m;
  // A stored text that is no number throws out of Load instead of giving false; false is the
  // answer for a missing record, so callers have to handle the two cases apart.
  EXPECT_THROW(m.Load(0), ComError);
}

TEST_F(RecordTest, ChangedPostprocessorDropsCyclesWithOneNotice) {
  {
    CPostProcessor old;
    MakePostProcessor(old, u"OLD", {u"G81"});
    TestMill a, b;
    for (TestMill* m : {&a, &b}) {
      m->sCycleType = Bstr(u"Drilling");
      m->SetPostProcessorData(&old);
      m->indShema = 1;
    }
    // b is turned to elementary moves, so of the two saved operations just a uses a cycle and has
    // something to lose when the postprocessor changes.
    b.indShema = 0;
    b.indCycle = 0;
    ASSERT_TRUE(a.Save(0));
    ASSERT_TRUE(b.Save(1));
  }
  plan->notice = true;  // the plan re-reads its operations
  TestMill a, b, c;
  a.sCycleType = b.sCycleType = Bstr(u"Drilling");
  // The record names OLD while the setup now holds ISO, so indShema goes from 1 to 0 and the
  // operation takes a copy of ISO.
  ASSERT_TRUE(a.Load(0));
  ASSERT_TRUE(b.Load(1));
  EXPECT_EQ(a.indShema, 0);
  EXPECT_EQ(a.indCycle, 0);
  EXPECT_EQ(a.PostProcessor.name, u"ISO");
  EXPECT_EQ(b.PostProcessor.name, u"ISO");
  // The second cycle operation of the plan shows no second notice.
  c.sCycleType = Bstr(u"Drilling");
  // a was loaded but not saved again, so record 0 still describes a cycle operation under OLD and
  // c meets the same change. Only the notice must not come twice.
  ASSERT_TRUE(c.Load(0));
  const auto& transcript = zavek::ui::Transcript();
  int notices = 0;
  for (const auto& entry : transcript)
    if (entry.text == u"Постпроцессор был изменен.\nОбработки приняты в элементарных перемещениях") {
      ++notices;
      EXPECT_EQ(entry.caption, u"Модуль ЗАВЕК");
      // Looks at bits 4 to 7 alone: they must hold 64, while the lower four bits may have any
      // value.
      EXPECT_EQ(entry.flags & 0xF0u, 64u);
    }
  EXPECT_EQ(notices, 1);
}

TEST_F(RecordTest, StoredCycleCodeFindsItsNewIndex) {
  {
    TestMill m;
    m.sCycleType = Bstr(u"Drilling");
    m.SetPostProcessorData(&current);
    m.indShema = 1;
    m.indCycle = 1;  // G83
    ASSERT_TRUE(m.Save(0));
    m.indCycle = 0;  // G81
    m.sNameMill = Bstr(u"вторая");
    // A second operation whose code the postprocessor no longer has.
  }
  // The postprocessor now lists G83 first.
  MakePostProcessor(current, u"ISO", {u"G83", u"G85", u"G81"});
  TestMill r;
  r.sCycleType = Bstr(u"Drilling");
  ASSERT_TRUE(r.Load(0));
  EXPECT_EQ(r.indCycle, 0);

  WriteRecord(u"Zavek.MILL.Mill.1", {{u"indShema", Variant(1)}, {u"indCycle", Variant(2)},
                                     {u"sGkode", Variant(u"G99")}});
  TestMill s;
  s.sCycleType = Bstr(u"Drilling");
  ASSERT_TRUE(s.Load(1));
  // G99 is not in the list, so no index can be found by code and the stored one, 2, stays in
  // force.
  EXPECT_EQ(s.indCycle, 2);
}

TEST_F(RecordTest, BindingWithoutCyclesOffersElementaryMovesOnly) {
  TestMill m;
  m.SetPostProcessorData(nullptr);
  // No postprocessor and one without cycles come to the same: elementary moves only. The flag is
  // worked out anew at each binding, so binding current afterwards clears it.
  EXPECT_TRUE(m.isElementaryOnly);
  CPostProcessor bare;
  bare.name = u"BARE";
  m.SetPostProcessorData(&bare);
  EXPECT_TRUE(m.isElementaryOnly);
  EXPECT_EQ(m.PostProcessor.name, u"BARE");
  m.SetPostProcessorData(&current);
  EXPECT_FALSE(m.isElementaryOnly);
}

TEST_F(RecordTest, MissingStockFileIsReportedAndLoadingGoesOn) {
  WriteRecord(u"Zavek.MILL.Mill.0",
              {{u"SposobSourceForma", Variant(1)}, {u"sFileModelSour", Variant(u"/nowhere/stock.m3d")},
               {u"sNameMill", Variant(u"с заготовкой")}});
  TestMill m;
  // Load still answers true: a missing stock file costs one message, and the other values are read
  // all the same.
  ASSERT_TRUE(m.Load(0));
  EXPECT_EQ(m.sNameMill, u"с заготовкой");
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Не найден файл исходной формы\n/nowhere/stock.m3d");
}

}  // namespace
