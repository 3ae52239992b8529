// The plunge record in the document, the plunge dialog and the dialog of the
// additional frames, driven through the queue UI driver.
#include <gtest/gtest.h>

#include <string>

#include "OperationTestSupport.h"
#include "operation/PlungeDialog.h"
#include "operation/PlungeRecord.h"
#include "platform/com/ComError.h"

using namespace optest;
using zavek::ui::ModalScript;

namespace {

class PlungeTest : public OperationTest {};

// Compares every field with exact equality. That works because the tests only store and copy
// values, with no arithmetic in between. A field added to CParamPlungeZ has to be added here too,
// or a lost value would pass unnoticed.
bool SameRecord(const CParamPlungeZ& a, const CParamPlungeZ& b) {
  return a.isHelix == b.isHelix && a.Angle == b.Angle && a.Diameter == b.Diameter && a.Direction == b.Direction &&
         a.isOwnFeed == b.isOwnFeed && a.Feed == b.Feed && a.isSegments == b.isSegments &&
         a.SegmentsPerTurn == b.SegmentsPerTurn && a.isHelixNotRamp == b.isHelixNotRamp &&
         a.isHalfCircleLead == b.isHalfCircleLead && a.LeadOffset == b.LeadOffset &&
         a.LoweringLength == b.LoweringLength && a.isLoweringFeed == b.isLoweringFeed &&
         a.LoweringFeed == b.LoweringFeed;
}

TEST_F(PlungeTest, RecordRoundTripThroughThePartDocument) {
  // isHalfCircleLead and LeadOffset are left at their defaults here, so the final comparison says
  // nothing about whether those two are stored.
  CParamPlungeZ saved;
  saved.isHelix = 1;
  saved.Angle = 3.5;
  saved.Diameter = 12;
  saved.Direction = 0;
  saved.isOwnFeed = 0;
  saved.Feed = 75;
  saved.isSegments = 1;
  saved.SegmentsPerTurn = 6;
  saved.LoweringLength = 1.5;
  saved.isLoweringFeed = 0;
  saved.LoweringFeed = 30;
  saved.isHelixNotRamp = 0;  // not stored
  {
    // The block ends the writing store's life before a second store opens the same record for
    // reading.
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"K")));
    // A foreign entry ahead of the plunge values: loading must still find its own values with
    // other data in the record.
    store.AppendInt(7, Bstr(u"other"));
    EXPECT_TRUE(saved.Save(store));
    EXPECT_TRUE(saved.SaveLowering(store));
  }
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"K")));
  CParamPlungeZ loaded;
  EXPECT_TRUE(loaded.Load(store));
  EXPECT_TRUE(loaded.LoadLowering(store));
  CParamPlungeZ expected = saved;
  // The 0 set in the saved record does not come back; a freshly loaded record has 1 here.
  expected.isHelixNotRamp = 1;
  EXPECT_TRUE(SameRecord(loaded, expected));

  // a record without the lowering keeps the defaults; "Z.isN" above 1 reads as 0;
  // a value that does not convert raises the conversion's error
  {
    CDocumentStore w;
    ASSERT_TRUE(w.OpenRecordForWrite(Bstr(u"OLD")));
    w.AppendInt(2, Bstr(u"Z.isN"));
    // Text where Load expects the angle as a number, which makes the conversion fail.
    w.AppendText(Bstr(u"крутой"), Bstr(u"Z.A"));
  }
  CDocumentStore r;
  ASSERT_TRUE(r.OpenRecordForRead(Bstr(u"OLD")));
  CParamPlungeZ old;
  // Starts at 1 so that the order of reading shows: had "Z.isN" been read before the angle failed,
  // its 2 would have turned this into 0.
  old.isSegments = 1;
  EXPECT_THROW(old.Load(r), ComError);
  EXPECT_EQ(old.isSegments, 1);  // read after the angle
  CParamPlungeZ lowering;
  EXPECT_TRUE(lowering.LoadLowering(r));
  EXPECT_TRUE(SameRecord(lowering, CParamPlungeZ()));
  {
    // Writes the same record again without the bad angle. The Load below then succeeds, so opening
    // for write does not keep the earlier entries.
    CDocumentStore w;
    ASSERT_TRUE(w.OpenRecordForWrite(Bstr(u"OLD")));
    w.AppendInt(2, Bstr(u"Z.isN"));
  }
  ASSERT_TRUE(r.OpenRecordForRead(Bstr(u"OLD")));
  EXPECT_TRUE(old.Load(r));
  // Still 1 from before the failed load, so the 0 can only come from reading the stored 2.
  EXPECT_EQ(old.isSegments, 0);
}

TEST_F(PlungeTest, DialogEditsACopyAndOkCopiesEveryValueBack) {
  CParamPlungeZ source;
  source.isHalfCircleLead = 0;
  source.LeadOffset = 2;
  // The script is queued before DoModal, which plays it. Order matters inside it: switch 100 opens
  // the helix fields 101 to 105, and 104 opens the count in 105, so each switch comes before the
  // fields it enables.
  driver.QueueModal(ModalScript::Dialog("800")
                        .Check("100", true)
                        .Set("101", "4.5")
                        .Set("102", "8")
                        .Set("103", u"0")
                        .Check("104", true)
                        .Set("105", "12")
                        .Check("106", false)
                        .Set("108", "1.25")
                        .Set("110", "15")
                        .Ok());
  CDialog_PlungeZ dialog(&source);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(source.isHelix, 1);
  EXPECT_EQ(source.Angle, 4.5);
  EXPECT_EQ(source.Diameter, 8);
  EXPECT_EQ(source.Direction, 0);
  EXPECT_EQ(source.isSegments, 1);
  EXPECT_EQ(source.SegmentsPerTurn, 12);
  EXPECT_EQ(source.isOwnFeed, 0);
  EXPECT_EQ(source.LoweringLength, 1.25);
  EXPECT_EQ(source.LoweringFeed, 15);
  EXPECT_EQ(source.isHalfCircleLead, 0);  // values the dialog does not show stay
  EXPECT_EQ(source.LeadOffset, 2);
  driver.ExpectAllConsumed();

  // cancel after changes leaves the record as it was
  CParamPlungeZ before = source;
  // The record now holds angle 4.5 with the helix on, so either edit leaking through Cancel would
  // show in the comparison.
  driver.QueueModal(ModalScript::Dialog("800").Set("101", "9").Check("100", false).Cancel());
  CDialog_PlungeZ again(&source);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_TRUE(SameRecord(source, before));
}

TEST_F(PlungeTest, DialogEnablesItsFieldsByTheSwitches) {
  CParamPlungeZ source;  // helix off, own feed on, lowering feed on
  // Closes the feed field 107 for the second script below.
  source.isOwnFeed = 0;
  // with the helix off its fields cannot be edited; the helix switch opens them,
  // the segments switch the count
  driver.QueueModal(ModalScript::Dialog("800").Set("101", "3"));
  CDialog_PlungeZ closed(&source);
  // The error raised by the disabled field leaves DoModal, so these scripts need no Ok or Cancel.
  // The same source serves all four dialogs, since edits reach it only through Ok.
  EXPECT_THROW(closed.DoModal(), zavek::ui::UiError);

  driver.QueueModal(ModalScript::Dialog("800").Set("107", "3"));
  CDialog_PlungeZ noFeed(&source);
  EXPECT_THROW(noFeed.DoModal(), zavek::ui::UiError);

  // With the helix on, 101 accepts its value; the count in 105 is still closed because switch 104
  // is off.
  driver.QueueModal(ModalScript::Dialog("800").Check("100", true).Set("101", "3").Set("105", "4"));
  CDialog_PlungeZ noSegments(&source);
  EXPECT_THROW(noSegments.DoModal(), zavek::ui::UiError);

  driver.QueueModal(ModalScript::Dialog("800")
                        .Check("100", true)
                        .Check("104", true)
                        .Set("105", "4")
                        .Check("106", true)
                        .Set("107", "60")
                        .Ok());
  CDialog_PlungeZ open(&source);
  EXPECT_EQ(open.DoModal(), IDOK);
  EXPECT_EQ(source.SegmentsPerTurn, 4);
  EXPECT_EQ(source.Feed, 60);
}

TEST_F(PlungeTest, DialogChecksItsValuesBeforeClosing) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> sets;  // after helix on, segments on
    bool helix;
    std::string message;  // empty: accepted
  };
  // The cases sit on both sides of each limit: 2 and 100 segments pass, 1 and 101 do not. A
  // lowering feed of 0 is accepted with a length of 0.001 but refused with 0.002, so the feed is
  // checked only for a length above 0.001. Helix values of 0 pass while the helix is off, whereas
  // the plunge feed is checked even then.
  const Case cases[] = {
      {{{"101", "0.4"}}, true, "Угол спирали должен быть не менее 0.5"},
      {{{"102", "0.09"}}, true, "Диаметр спирали должен быть не менее 0.1"},
      {{{"105", "1"}}, true, "Число отрезков на витке спирали должно быть от 2 до 100"},
      {{{"105", "101"}}, true, "Число отрезков на витке спирали должно быть от 2 до 100"},
      {{{"105", "2"}}, true, ""},
      {{{"105", "100"}}, true, ""},
      {{{"101", "0"}, {"102", "0"}}, false, ""},
      {{{"107", "0.05"}}, false, "Подача должна быть не менее 0.1"},
      {{{"108", "0.001"}, {"110", "0"}}, false, ""},
      {{{"108", "0.002"}, {"110", "0"}}, false, "Подача доп. опускания должна быть не менее 0.1"},
      {{{"101", "abc"}}, true, "Введите число."},
  };
  for (const Case& k : cases) {
    // Messages of the previous case would otherwise break the count of exactly one below.
    zavek::ui::ClearTranscript();
    CParamPlungeZ source;
    source.isHelix = k.helix;
    // Keeps the count field 105 open in the cases that have the helix on.
    source.isSegments = 1;
    ModalScript script = ModalScript::Dialog("800");
    for (const auto& [id, value] : k.sets) {
      // with the helix off its fields are disabled: the record brings the values
      if (!k.helix && id == "101") source.Angle = std::stod(value);
      else if (!k.helix && id == "102") source.Diameter = std::stod(value);
      else script.Set(id, value.c_str());
    }
    script.Ok();
    // A refused Ok shows its message and does not close the dialog, so the script needs a second
    // way out. The IDCANCEL result then proves that Ok was refused.
    if (!k.message.empty()) script.Cancel();  // the dialog stayed open
    driver.QueueModal(script);
    CParamPlungeZ before = source;
    CDialog_PlungeZ dialog(&source);
    const INT_PTR result = dialog.DoModal();
    auto messages = Messages();
    if (k.message.empty()) {
      EXPECT_EQ(result, IDOK) << k.sets[0].first << "=" << k.sets[0].second;
      // The streamed text is evaluated only when the check fails, so messages[0] is not touched on
      // an empty list.
      EXPECT_TRUE(messages.empty()) << messages[0];
    } else {
      EXPECT_EQ(result, IDCANCEL) << k.message;
      ASSERT_EQ(messages.size(), 1u) << k.message;
      // Looks for the expected text inside the message, so other text around it does not matter.
      EXPECT_NE(messages[0].find(k.message), std::string::npos) << messages[0];
      EXPECT_TRUE(SameRecord(source, before));
    }
  }
}

TEST_F(PlungeTest, AdditionalFramesDialogSwitchesBegOperAndEndOper) {
  TestMill op;
  // Starts on so that clearing box 102 has a visible effect.
  op.isEndOper = true;
  driver.QueueModal(ModalScript::Dialog("801").Check("101", true).Check("102", false).Ok());
  CDialog_DopParam dialog(&op);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(op.isBegOper);
  EXPECT_FALSE(op.isEndOper);
  // Clears the box that the first dialog set; after Cancel the operation must still have isBegOper
  // on.
  driver.QueueModal(ModalScript::Dialog("801").Check("101", false).Cancel());
  CDialog_DopParam cancelled(&op);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_TRUE(op.isBegOper);
  const auto* t = zavek::ui::FindDialogTemplate(kDialogDopParam);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->caption, u"Дополнительные параметры обработки");
}

}  // namespace
