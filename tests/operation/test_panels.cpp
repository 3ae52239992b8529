// The panel bases: the run sequence, the busy flag on every way out, the
// host's notifications, the request object's pick callbacks and the help
// topics.
#include <BRepPrimAPI_MakeBox.hxx>

#include <functional>
#include <stdexcept>

#include "OperationTestSupport.h"
#include "operation/BasePanel.h"
#include "platform/host/PropertyManager.h"

namespace optest {
namespace {

using zavek::ui::ModalScript;
using zavek::ui::UiError;

// A panel with one tab: an edit, a check box, a push button.
class TestPanel : public CBasePanel3D {
 public:
  // Builds the tab and keeps the control pointers that the handlers compare against. The log entry
  // comes before the refusal, so a refused run still leaves "init" behind.
  bool OnInitPanel() override {
    log.push_back("init");
    if (!initAnswer) return false;
    // Must equal the name in Script(), by which the driver's input finds this panel; the scripts
    // address the controls by their captions in the same way.
    pPropertyManager->SetCaption(u"Тест");
    auto tab = pPropertyManager->Tabs()->Add(u"Параметры");
    auto edit = tab->Controls()->Add(kControlRealEdit);
    edit->SetCaption(u"Припуск");
    pEdit = ComPtr<IPropertyEdit>::QueryFrom(edit.Get());
    pCheck = ComPtr<IPropertyCheckBox>::QueryFrom(tab->Controls()->Add(kControlCheckBox).Get());
    pCheck->SetCaption(u"Показать");
    auto button = tab->Controls()->Add(kControlButton);
    button->SetCaption(u"Дважды");
    pButton = button;
    // Comes after the controls are added, since the help test expects the topic on each of them.
    if (helpTopic) SetHelpContext(helpTopic);
    return true;
  }
  int OnControlValueChanged(IPropertyControl* control) override {
    // Pointers to different interfaces of one COM object may differ, so identity is asked through
    // IsSameComObject and not with ==. A change from anything but the edit is logged as "check".
    log.push_back(IsSameComObject(control, pEdit.Get()) ? "edit " + control->Value().ToUtf8() : "check");
    // Thrown after logging, from inside a host notification, to show that the run cleans up on
    // this way out too.
    if (throwOnChange) throw std::runtime_error("notification failed");
    return 1;
  }
  int OnControlButton(IPropertyControl* control, int) override {
    if (IsSameComObject(control, pButton.Get())) {
      // OK pressed twice in one go: the working values go back once.
      OnButtonClick(kPanelButtonOk);
      OnButtonClick(kPanelButtonOk);
    }
    return 1;
  }
  // Serves two kinds of panel. With concrete unset the base handles the button; with it set
  // ConcreteButtonClick does, and the lambda stands in for copying the working values back, so
  // applied counts how often that happens.
  int OnButtonClick(int id) override {
    log.push_back("button " + std::to_string(id));
    if (!concrete) return CBasePanel3D::OnButtonClick(id);
    return ConcreteButtonClick(id, [this] { ++applied; });
  }
  int OnControlHelp(int topic) override { return OpenControlHelp(topic); }
  int RefreshControls(int tab) override {
    log.push_back("refresh " + std::to_string(tab));
    return 1;
  }
  void NotifyPlan() override { log.push_back("notify plan"); }
  // Lets only faces through; a candidate that is not a model entity gives a null pointer and is
  // turned down before its type is asked.
  bool FilterSelection(IUnknown* candidate) override {
    auto entity = ComPtr<IModelEntity>::QueryFrom(candidate);
    return entity && entity->Type() == kObjectFace;
  }
  // Reads the face straight from the picked object, relying on FilterSelection to admit nothing
  // but faces. The answer 3 is a marker that the pick test looks for in LastPickAnswer.
  int OnObjectPicked(IUnknown* picked) override {
    picks.push_back(ComPtr<IModelEntity>::QueryFrom(picked)->FaceId());
    return 3;
  }

  std::vector<std::string> log;
  std::vector<int> picks;
  bool initAnswer = true;
  bool concrete = false;
  bool throwOnChange = false;
  int helpTopic = 0;
  int applied = 0;
  ComPtr<IPropertyEdit> pEdit;
  ComPtr<IPropertyCheckBox> pCheck;
  ComPtr<IPropertyControl> pButton;
};

class PanelBaseTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    // The host version is a global shared by all tests, so it is saved here and put back in
    // TearDown; the version test changes it.
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
  }
  void TearDown() override {
    // Cleared here as well, so a test that fails halfway does not leave the busy flag set for the
    // next one.
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    OperationTest::TearDown();
  }
  int savedVersion = 0;
  ModalScript Script() { return ModalScript::Panel("Тест"); }
};

TEST_F(PanelBaseTest, RunTakesTheDriverInputAndOkAnswersOne) {
  TestPanel panel;
  driver.QueueModal(Script().Set("Припуск", "0,5").Check("Показать", true).Ok());
  EXPECT_EQ(panel.RunPanel(), 1);
  // The order is part of the check: tab 1 is refreshed before any input arrives, and the plan is
  // notified after the button. The input "0,5" with a decimal comma reaches the handler as 0.5.
  EXPECT_EQ(panel.log, (std::vector<std::string>{"init", "refresh 1", "edit 0.5", "check", "button 1", "notify plan"}));
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(panel.nRef.load(), 1);   // the host gave back every reference
  EXPECT_EQ(RunningPanelProcesses(), 0);
  EXPECT_EQ(g_CurrentPanel3D, &panel);
  EXPECT_EQ(panel.pPropertyManager->PanelMode(), 1);
  EXPECT_EQ(panel.pRequest->Prompt(), kDefaultPanelCaption);
  EXPECT_NE(zavek::ui::TranscriptText().find("panel Тест [Тест] -> 1"), std::string::npos);
}

TEST_F(PanelBaseTest, CancelAndRefusedInitAnswerOtherThanOne) {
  {
    TestPanel base;   // the base leaves nResult 0 on cancel
    driver.QueueModal(Script().Cancel());
    EXPECT_EQ(base.RunPanel(), 0);
  }
  {
    TestPanel concrete;
    concrete.concrete = true;
    driver.QueueModal(Script().Cancel());
    // The same Cancel gives 2 through ConcreteButtonClick and 0 through the base, and the working
    // values are not applied.
    EXPECT_EQ(concrete.RunPanel(), 2);
    EXPECT_EQ(concrete.applied, 0);
  }
  {
    TestPanel refused;
    refused.initAnswer = false;
    EXPECT_EQ(refused.RunPanel(), 0);
    EXPECT_EQ(refused.log, std::vector<std::string>{"init"});   // no process, no clean-up
    EXPECT_EQ(g_IsBusy, 0);
  }
  // Two scripts were queued for three runs: the refused panel must not use one up.
  driver.ExpectAllConsumed();
  EXPECT_EQ(g_IsBusy, 0);
}

TEST_F(PanelBaseTest, OkPressedTwiceAppliesTheWorkingValuesOnce) {
  TestPanel panel;
  panel.concrete = true;
  // The script has no Ok() of its own; the button's handler sends OK twice. The run must end with
  // 1 and applied must stop at 1.
  driver.QueueModal(Script().Press("Дважды"));
  EXPECT_EQ(panel.RunPanel(), 1);
  EXPECT_EQ(panel.applied, 1);
}

TEST_F(PanelBaseTest, AnExceptionInANotificationClearsTheBusyFlagAndEndsTheProcess) {
  // Made on the heap so that it can be deleted in mid-test and g_CurrentPanel3D checked
  // afterwards.
  auto* panel = new TestPanel;
  panel->throwOnChange = true;
  driver.QueueModal(Script().Set("Припуск", "1").Ok());
  EXPECT_THROW(panel->RunPanel(), std::runtime_error);
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(RunningPanelProcesses(), 0);
  // Checked before the delete: a count above 1 would mean that the host still holds the panel.
  EXPECT_EQ(panel->nRef.load(), 1);
  EXPECT_EQ(panel->log.back(), "notify plan");   // the clean-up ran all the same
  delete panel;
  // The panel is gone: the request's callbacks reach nothing.
  EXPECT_EQ(g_CurrentPanel3D, nullptr);

  // Without an active document the run fails before any process, busy clear.
  doc->Close(false);
  TestPanel orphan;
  EXPECT_THROW(orphan.RunPanel(), ComError);
  EXPECT_EQ(g_IsBusy, 0);
}

TEST_F(PanelBaseTest, PicksReachThePanelThroughTheRequestObject) {
  auto part = doc->TopPart();
  std::vector<int> faces = part->FaceIds(part->AddBody(BRepPrimAPI_MakeBox(10, 10, 10).Shape(), "box"));
  TestPanel panel;
  driver.QueueModal(Script()
                        .Set("@pick", std::to_string(faces[1]).c_str())
                        .Set("@pick", std::to_string(faces[3]).c_str())
                        .Ok());
  EXPECT_EQ(panel.RunPanel(), 1);
  // Both picks must arrive, in script order, as face ids of the box.
  EXPECT_EQ(panel.picks, (std::vector<int>{faces[1], faces[3]}));
  EXPECT_EQ(LastPickAnswer(), 3);
}

TEST_F(PanelBaseTest, FirstActivationRefreshesTabOneFromHost21On) {
  for (int version : {20, 21}) {
    g_HostMajorVersion = version;
    TestPanel panel;
    panel.OnFirstActivate();
    // The second call must do nothing: from host 21 on there is one refresh, not two. On host 20
    // there is none, yet isActivated still becomes 1.
    panel.OnFirstActivate();
    std::vector<std::string> expected;
    if (version > 20) expected.push_back("refresh 1");
    EXPECT_EQ(panel.log, expected) << version;
    EXPECT_EQ(panel.isActivated, 1);
  }
}

TEST_F(PanelBaseTest, HelpTopicsReachEveryControlAndTheHelpRequest) {
  TestPanel panel;
  panel.helpTopic = kHelpTopicOperationPanel;
  panel.concrete = true;
  driver.QueueModal(Script().Press("Показать/?").Press("8").Ok());
  EXPECT_EQ(panel.RunPanel(), 1);
  auto tabs = panel.pPropertyManager->Tabs();
  for (int t = 0; t < tabs->Count(); ++t) {
    auto controls = tabs->Item(Variant(t))->Controls();
    for (int i = 0; i < controls->Count(); ++i)
      EXPECT_EQ(controls->Item(Variant(i))->HelpTopic(), kHelpTopicOperationPanel);
  }
  const auto& log = Host().Log();
  auto has = [&](const std::string& end) {
    for (const auto& line : log)
      if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("Zavek_Mill.chm command 1 topic 72000"));
  EXPECT_TRUE(has("Zavek_Mill.chm command 1 topic 1"));
}

TEST_F(PanelBaseTest, QueryInterfaceAnswersTheNotificationInterfacesOnly) {
  TestPanel panel;
  void* object = nullptr;
  for (const IID& iid : {IUnknown::kIid, IKompasNotify::kIid, IPropertyManagerNotify::kIid}) {
    ASSERT_EQ(panel.QueryInterface(iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IPropertyManagerNotify*>(&panel));
    // Each successful QueryInterface adds a reference, given back here; the count of 1 at the end
    // depends on it.
    panel.Release();
  }
  EXPECT_EQ(panel.QueryInterface(IPropertyManager::kIid, &object), E_NOINTERFACE);
  // object still held the panel's address from the loop, so null here shows that the refusal
  // itself cleared it.
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(panel.nRef.load(), 1);
}

}  // namespace
}  // namespace optest
