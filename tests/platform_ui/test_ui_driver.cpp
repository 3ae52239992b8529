/*
 * Runs message boxes, file dialogs and a complete dialog without a user, by queueing answers and
 * scripts in a driver that the modal calls consult. Queued items are used strictly in order, and
 * an element that finds no item, or one of another kind, throws UiError. What was shown and
 * answered goes to a transcript that the tests read back. The dialog tests need the template
 * registered before DoModal, and the scripted steps then act on its controls as a user would.
 */
#include <gtest/gtest.h>

#include "platform/os/TextCodec.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiDriver.h"

using namespace zavek::ui;

namespace {

std::string U8(const std::u16string& s) { return zavek::os::Utf16ToUtf8(s); }

class UiTest : public ::testing::Test {
 protected:
  // The transcript is not part of the fixture, so entries from an earlier test would upset the
  // counts and texts compared here.
  void SetUp() override { ClearTranscript(); }
  // Declared before scope, which refers to it: members are destroyed in reverse order, so the
  // scope ends while the driver still exists.
  QueueUiDriver driver;
  ScopedUiDriver scope{driver};
};

// A small dialog with every kind of exchanged value and one handler.
struct Values {
  double length = 2.5;
  int count = 3;
  int flag = 1;
  int choice = 1;
  std::u16string name = u"деталь";
};

// Keeps a reference to the caller's Values, which must therefore outlive the dialog. A click on
// check box 20 runs OnFlag, which enables combo box 30 only while the box is unchecked.
class TestDialog : public CDialog {
 public:
  explicit TestDialog(Values& v) : CDialog(4242), m_v(v) {
    MapCommand(20, [this] { OnFlag(); });
  }
  int flagClicks = 0;

 protected:
  bool OnInitDialog() override {
    // The strings have to be in the list before the base call loads the values, because choice is
    // an index into them: 1 selects the second string.
    Control<CComboBox>(30)->AddString(u"первый");
    Control<CComboBox>(30)->AddString(u"второй");
    CDialog::OnInitDialog();
    // Brings the combo box into line with the check box value just loaded. The counter is then
    // cleared, so that flagClicks counts only what happens once the dialog is running.
    OnFlag();
    flagClicks = 0;
    return true;
  }
  // Serves both directions: pDX decides whether the members are loaded into the controls or the
  // controls are read back into the members.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 10, m_v.length);
    DDX_Text(pDX, 11, m_v.count);
    DDX_Check(pDX, 20, m_v.flag);
    DDX_CBIndex(pDX, 30, m_v.choice);
    DDX_Text(pDX, 40, m_v.name);
  }
  void OnFlag() {
    ++flagClicks;
    GetDlgItem(30)->EnableWindow(Control<CButton>(20)->GetCheck() == 0);
  }

 private:
  Values& m_v;
};

// The id must match the one TestDialog passes to its base. In each row the first flag is false for
// the hidden control 60 and the last is true for the read-only control 50; neither takes part in
// the data exchange, and both serve the refusal cases.
void RegisterTestTemplate() {
  DialogTemplate t;
  t.id = 4242;
  t.caption = u"Проба";
  t.controls = {{10, ControlKind::Edit, u"", true, true, false},
                {11, ControlKind::Edit, u"", true, true, false},
                {20, ControlKind::CheckBox, u"флаг", true, true, false},
                {30, ControlKind::ComboBox, u"", true, true, false},
                {40, ControlKind::Edit, u"", true, true, false},
                {50, ControlKind::Edit, u"только чтение", true, true, true},
                {60, ControlKind::CheckBox, u"скрыт", false, true, false},
                {IDOK, ControlKind::Button, u"OK", true, true, false},
                {IDCANCEL, ControlKind::Button, u"Отмена", true, true, false}};
  RegisterDialogTemplate(t);
}

}  // namespace

TEST_F(UiTest, AnswersAreConsumedInOrderAcrossKinds) {
  // The second argument is text that must occur in the message shown, here the first word of the
  // question.
  driver.QueueAnswer(IDYES, "первый");
  driver.QueueFile("/tmp/a.nc");
  driver.QueueAnswer(IDNO);
  driver.QueueFileCancel();
  EXPECT_EQ(ShowMessageBox(nullptr, u"первый вопрос", u"Модуль", MB_YESNO), IDYES);
  // A plain OK message needs no answer and does not consume the next item.
  EXPECT_EQ(ShowMessageBox(nullptr, u"сообщение", u"Модуль", MB_OK), IDOK);
  EXPECT_EQ(RunFileDialog({}).value(), u"/tmp/a.nc");
  EXPECT_EQ(ShowMessageBox(nullptr, u"второй", u"Модуль", MB_OKCANCEL), IDNO);
  EXPECT_FALSE(RunFileDialog({}).has_value());
  EXPECT_EQ(driver.Pending(), 0u);
  // Three messages and two file dialogs make five entries; TranscriptMessages gives the message
  // texts alone.
  ASSERT_EQ(Transcript().size(), 5u);
  EXPECT_EQ(TranscriptMessages(), (std::vector<std::string>{"первый вопрос", "сообщение", "второй"}));
  EXPECT_NE(TranscriptText().find("-> cancel"), std::string::npos);
}

TEST_F(UiTest, UnexpectedModalElementsRaiseClearErrors) {
  // Nothing queued for a question.
  try {
    ShowMessageBox(nullptr, u"Удалить операцию?", u"Модуль", MB_OKCANCEL);
    FAIL();
  } catch (const UiError& e) {
    EXPECT_NE(std::string(e.what()).find("Удалить операцию?"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("no answer queued"), std::string::npos);
  }
  // Wrong kind at the head of the queue: nothing is consumed.
  driver.QueueFile("/x");
  EXPECT_THROW(ShowMessageBox(nullptr, u"?", u"", MB_YESNO), UiError);
  EXPECT_EQ(driver.Pending(), 1u);
  // The file queued above is still waiting, so the check for leftovers must throw.
  EXPECT_THROW(driver.ExpectAllConsumed(), UiError);
  // The expected text must occur in the message.
  QueueUiDriver other;
  other.QueueAnswer(IDOK, "нужный текст");
  ScopedUiDriver inner(other);
  EXPECT_THROW(ShowMessageBox(nullptr, u"другой текст", u"", MB_OKCANCEL), UiError);
  // Strict mode: a plain message needs an answer too.
  other.SetRequireAnswerForPlainMessages(true);
  EXPECT_THROW(ShowMessageBox(nullptr, u"сообщение", u"", MB_OK), UiError);
}

TEST_F(UiTest, DefaultDriverRefusesEveryModalElement) {
  // Passing null brings back the default driver, which refuses even a plain OK message. The
  // previous driver is returned and put back at the end.
  UiDriver* mine = SetCurrentDriver(nullptr);
  EXPECT_THROW(ShowMessageBox(nullptr, u"x", u"", MB_OK), UiError);
  EXPECT_THROW(RunFileDialog({}), UiError);
  SetCurrentDriver(mine);
}

TEST_F(UiTest, DialogRunExchangesDataThroughTheDriver) {
  RegisterTestTemplate();
  Values v;
  // The order of steps matters: the combo box is disabled while the flag is set, so box 20 must be
  // cleared before 30 can be set. Blanks around the number are accepted, and "первый" is the first
  // string, so choice becomes 0.
  driver.QueueModal(ModalScript::Dialog("4242")
                        .Set("10", " 12.75 ")
                        .Set("11", "7")
                        .Check("20", false)
                        .Set("30", "первый")
                        .Set("40", "корпус")
                        .Ok());
  size_t windowsBefore = LiveWindowCount();
  TestDialog dlg(v);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(v.length, 12.75);
  EXPECT_EQ(v.count, 7);
  EXPECT_EQ(v.flag, 0);
  EXPECT_EQ(v.choice, 0);
  EXPECT_EQ(U8(v.name), "корпус");
  // Clearing the check box is the one click; the OnFlag call made during initialisation is not
  // counted.
  EXPECT_EQ(dlg.flagClicks, 1);
  // The dialog object is still alive here, so its windows must have gone when DoModal ended, not
  // in the destructor.
  EXPECT_EQ(LiveWindowCount(), windowsBefore);
  ASSERT_FALSE(Transcript().empty());
  EXPECT_EQ(Transcript().back().kind, TranscriptEntry::Kind::Dialog);
  EXPECT_EQ(U8(Transcript().back().caption), "Проба");
  EXPECT_EQ(Transcript().back().answer, IDOK);
}

TEST_F(UiTest, BadNumberIsReportedAndKeepsTheDialogOpen) {
  RegisterTestTemplate();
  Values v;
  // "1,5" is not a number here: the message shows, OK does not end the dialog,
  // the member keeps its value; then the user cancels.
  driver.QueueModal(ModalScript::Dialog("4242").Set("10", "1,5").Ok().Set("10", "abc").Ok().Cancel());
  TestDialog dlg(v);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_DOUBLE_EQ(v.length, 2.5);
  // One message for each of the two OK presses. They are plain messages, so the script queues no
  // answers for them.
  EXPECT_EQ(TranscriptMessages(), (std::vector<std::string>{"Введите число.", "Введите число."}));
}

TEST_F(UiTest, DriverRefusesControlsAUserCouldNotOperate) {
  RegisterTestTemplate();
  Values v;  // flag set: the combo box starts disabled
  // The fragment must occur in the error text, so each case fails for its own reason. The script
  // that only sets control 10 never closes the dialog, and the last one names a dialog other than
  // the one that opens.
  struct Case {
    ModalScript script;
    const char* fragment;
  } cases[] = {
      {ModalScript::Dialog("4242").Set("30", "второй"), "disabled"},
      {ModalScript::Dialog("4242").Set("50", "x"), "read-only"},
      {ModalScript::Dialog("4242").Check("60", true), "hidden"},
      {ModalScript::Dialog("4242").Set("99", "x"), "no control 99"},
      {ModalScript::Dialog("4242").Set("20", "2"), "0 or 1"},
      {ModalScript::Dialog("4242").Press("10"), "cannot be pressed"},
      {ModalScript::Dialog("4242").Set("10", "1"), "still open"},
      {ModalScript::Dialog("1501").Ok(), "unexpected dialog 4242"},
  };
  for (auto& c : cases) {
    // A driver for each case keeps whatever a failed script leaves queued away from the next one.
    QueueUiDriver d;
    d.QueueModal(c.script);
    ScopedUiDriver s(d);
    size_t windowsBefore = LiveWindowCount();
    TestDialog dlg(v);
    try {
      dlg.DoModal();
      ADD_FAILURE() << c.fragment;
    } catch (const UiError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
    // The error leaves DoModal as an exception, and the dialog's windows must be gone in that case
    // too.
    EXPECT_EQ(LiveWindowCount(), windowsBefore);
  }
}
