// The host's property-manager panels: controls by kind, the panel process
// and its request, the panel as the UI driver sees it, and a job script
// driving a panel.
#include <BRepPrimAPI_MakeBox.hxx>

#include <cmath>
#include <functional>
#include <sstream>

#include "HostTestSupport.h"
#include "platform/host/JobScript.h"
#include "platform/host/PropertyManager.h"
#include "platform/os/TextCodec.h"

namespace hosttest {
namespace {

using zavek::ui::ModalScript;
using zavek::ui::UiError;

// A panel's notification sink that logs every notification.
class LogSink final : public ComObjectBase<IPropertyManagerNotify> {
public:
    // Accepts every notification id, so the sink itself filters nothing out of the log.
    bool HandlesNotification(int) override { return true; }
    int OnFirstActivate() override { return Log("activate"); }
    // A test's onButton replaces the default answer entirely. Without it, OK and Cancel stop the
    // current process, which is what lets RunRequest return in Run; any other button is only
    // logged.
    int OnButtonClick(int id) override
    {
        Log("button " + std::to_string(id));
        if (onButton)
            onButton(id);
        else if (id == kPanelButtonOk || id == kPanelButtonCancel)
            Host().StopCurrentProcess(1, 0);
        return 1;
    }
    // The line is logged before onChange runs, so whatever the handler causes comes later in the
    // log: "changed Глубина = 1" stands before the "tab 1" that its handler triggers.
    int OnControlValueChanged(IPropertyControl* c) override
    {
        Log("changed " + Name(c) + " = " + Value(c));
        if (onChange)
            onChange(c);
        return 1;
    }
    int OnControlButton(IPropertyControl* c, int id) override { return Log("control button " + Name(c) + " " + std::to_string(id)); }
    // The query is logged whether or not the button is enabled. An accepted OK therefore leaves
    // two lines, "query 1" and then "button 1".
    int OnQueryEnabled(int id, int, int* enabled) override
    {
        *enabled = id == disabledButton ? 0 : 1;
        return Log("query " + std::to_string(id));
    }
    // Process activation and deactivation are answered but not logged, so the expected logs have
    // no lines for them.
    int OnProcessDeactivate() override { return 1; }
    int OnProcessActivate() override { return 1; }
    int OnControlHelp(int topic) override { return Log("help " + std::to_string(topic)); }
    int OnListSelect(IPropertyControl* c, int row, bool on) override
    {
        return Log("select " + Name(c) + " " + std::to_string(row) + (on ? " on" : " off"));
    }
    int OnListItemCheck(IPropertyControl* c, int row, bool on) override
    {
        return Log("check " + Name(c) + " " + std::to_string(row) + (on ? " on" : " off"));
    }
    int OnTabChanged(int tab) override { return Log("tab " + std::to_string(tab)); }

    // The first non-empty label wins: name, then caption, then tip. The combo has an empty caption
    // and the tip "Способ", so it is logged as "Способ".
    static std::string Name(IPropertyControl* c)
    {
        std::u16string n = !c->Name().empty() ? c->Name() : !c->Caption().empty() ? c->Caption() : c->Tip();
        return zavek::os::Utf16ToUtf8(n);
    }
    // Booleans are written as 1 or 0 here, so a ticked check box logs "= 1"; every other type goes
    // through ToUtf8, which turns 12.5 into "12.5".
    static std::string Value(IPropertyControl* c)
    {
        Variant v = c->Value();
        return v.vt == VT_BOOL ? (v.ToBool() ? "1" : "0") : v.ToUtf8();
    }
    // Returns 1 so that a handler can log and give its answer in a single return statement.
    int Log(const std::string& line)
    {
        log.push_back(line);
        return 1;
    }

    // Tests compare the whole vector, so order and repeats both count. It grows over successive
    // runs until a test clears it.
    std::vector<std::string> log;
    std::function<void(int)> onButton;
    std::function<void(IPropertyControl*)> onChange;
    // The one button id that OnQueryEnabled reports as disabled. The initial 0 matches neither OK
    // nor Cancel, so both start enabled.
    int disabledButton = 0;
};

template <class I>
ComPtr<I> AddControl(IPropertyTab* tab, int kind, const std::u16string& caption, const std::u16string& tip = u"")
{
    auto c = tab->Controls()->Add(kind);
    c->SetCaption(caption);
    c->SetTip(tip);
    return ComPtr<I>::QueryFrom(c.Get());
}

// Builds one panel with a control of each kind the tests need, and a sink that records what the
// panel reports. Tests change the controls, queue driver input through Run, and then check the log
// and the control state.
class PanelTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        doc = NewPart();
        ASSERT_TRUE(doc);
        manager = Host().CreatePropertyManager();
        // Scripts name the panel by the first line alone, "Проба", while the transcript shows the
        // line break as a space: "Проба (панель)".
        manager->SetCaption(u"Проба\n(панель)");
        tab = manager->Tabs()->Add(u"Параметры");
        depth = AddControl<IPropertyEdit>(tab.Get(), kControlRealEdit, u"Глубина", u"Глубина, мм");
        depth->SetRange(0, 100);
        count = AddControl<IPropertyEdit>(tab.Get(), kControlIntEdit, u"Число");
        cool = AddControl<IPropertyCheckBox>(tab.Get(), kControlCheckBox, u"Охлаждение");
        // The caption is left empty so that the tip is the only label a script can use to find
        // this control.
        mode = AddControl<IPropertyCombo>(tab.Get(), kControlCombo, u"", u"Способ");
        mode->AddItem(u"Минутная");
        mode->AddItem(u"На зуб");
        mode->SetListOnly(true);
        list = AddControl<IPropertyList>(tab.Get(), kControlList, u"Грани");
        list->SetCheckBoxes(true);
        list->AddRow(u"первая");
        list->AddRow(u"вторая");
        // Scripts press this bar button by its id, as "Грани/10653".
        list->ButtonBar()->AddButton(10653, 57451, u"Очистить список", nullptr);
        group = AddControl<IPropertyButtonGroup>(tab.Get(), kControlButtonGroup, u"Вращение");
        group->AddButton(10801, 0, u"Правое", nullptr);
        group->AddButton(10802, 0, u"Левое", nullptr);
        group->SetCheckMode(2);
        grid = AddControl<IPropertyGrid>(tab.Get(), kControlGrid, u"Таблица");
        // Rows 0 to 1 and columns 0 to 2 exist, and row 0 is the header. So "1:2" is the last
        // cell, "2:0" and "1:3" are outside the grid, and "0:1" is refused as header.
        grid->SetSize(2, 3);
        second = manager->Tabs()->Add(u"Ещё");
        // Because of the shared caption a bare "Число" is ambiguous, and scripts reach count as
        // "Параметры/Число".
        other = AddControl<IPropertyEdit>(second.Get(), kControlTextEdit, u"Число");   // same caption as count
        sink = MakeComObject<LogSink>();
    }
    void TearDown() override
    {
        sink = nullptr;
        HostTest::TearDown();
    }

    // One panel run: process, request, driver input, end.
    int Run(ModalScript script)
    {
        // The input has to be queued before the request runs, because RunRequest comes back only
        // once the panel has ended.
        driver.QueueModal(std::move(script));
        PanelProcessParam param;
        param.kind = kPanelProcessKind;
        param.propertyManager = manager.Get();
        // RunRequest throws when no process has begun, so this comes first; from here on both ways
        // out must call EndPanelProcess.
        Host().BeginPanelProcess(param, sink.Get());
        auto doc3d = ComPtr<IDocument3D>::QueryFrom(Host().TransferInterface(doc.Get(), 3, 103).Get());
        int result = -1;
        try {
            result = doc3d->RunRequest(0);
        } catch (...) {
            // Ends the process before passing the error on, so a refused script leaves no running
            // process behind for the next run in the same test.
            Host().EndPanelProcess(param);
            throw;
        }
        EXPECT_TRUE(Host().EndPanelProcess(param));
        return result;
    }
    static ModalScript Script() { return ModalScript::Panel("Проба"); }
    // A part with a box body: its faces can be picked.
    ComPtr<IDocument> BoxPart(std::vector<int>& faces)
    {
        // The value AddBody returns identifies the body to FaceIds, and the caller's vector is
        // overwritten with the ids of the box's six faces.
        auto part = NewPart();
        auto top = part->TopPart();
        int body = top->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");
        faces = top->FaceIds(body);
        return part;
    }

    ComPtr<IDocument> doc;
    ComPtr<IPropertyManager> manager;
    ComPtr<IPropertyTab> tab, second;
    ComPtr<IPropertyEdit> depth, count, other;
    ComPtr<IPropertyCheckBox> cool;
    ComPtr<IPropertyCombo> mode;
    ComPtr<IPropertyList> list;
    ComPtr<IPropertyButtonGroup> group;
    ComPtr<IPropertyGrid> grid;
    ComPtr<LogSink> sink;
};

TEST_F(PanelTest, ControlsAnswerOnlyTheInterfaceOfTheirKindAndCheckTheirValues)
{
    EXPECT_TRUE(depth);
    EXPECT_FALSE(ComPtr<IPropertyList>::QueryFrom(depth.Get()));
    EXPECT_FALSE(ComPtr<IPropertyImageCombo>::QueryFrom(mode.Get()));
    EXPECT_TRUE(ComPtr<IPropertyControl>::QueryFrom(list.Get()));
    // Compares object identity, not just the interface: the collection must hand back the control
    // that SetUp added first.
    EXPECT_TRUE(IsSameComObject(tab->Controls()->Item(Variant(0)).Get(), depth.Get()));
    EXPECT_THROW(tab->Controls()->Add(5), ComError);

    // Stores a valid value first, so that the check after the refused calls can show that none of
    // them altered it.
    depth->SetValue(Variant(12.5));
    EXPECT_DOUBLE_EQ(depth->Value().ToDouble(), 12.5);
    EXPECT_THROW(depth->SetValue(Variant(100.5)), ComError);   // outside the range
    EXPECT_THROW(depth->SetValue(Variant(u"abc")), ComError);
    EXPECT_THROW(depth->SetValue(Variant(std::nan(""))), ComError);   // no range test catches a NaN
    EXPECT_THROW(depth->SetValue(Variant(HUGE_VAL)), ComError);
    EXPECT_THROW(depth->SetRange(std::nan(""), 1), ComError);
    EXPECT_DOUBLE_EQ(depth->Value().ToDouble(), 12.5);
    EXPECT_THROW(mode->SetValue(Variant(u"Формула")), ComError);   // list only
    mode->SetValue(Variant(u"На зуб"));
    // Setting the text also moves the index: "Минутная" is item 0 and "На зуб" is item 1.
    EXPECT_EQ(mode->CurrentIndex(), 1);
    // SetUp already gave id 10801 to a button of this group, and a second one with the same id is
    // refused.
    EXPECT_THROW(group->AddButton(10801, 0, u"", nullptr), ComError);
    // The list has rows 0 and 1, so 2 is the first index past the end.
    EXPECT_THROW(list->RowChecked(2), ComError);

    // Rows from an array of texts replace the rows.
    SAFEARRAY* rows = SafeArrayCreateVector(VT_BSTR, 0, 1);
    int32_t i = 0;
    Bstr text(u" Грань: 1");
    // SafeArrayPutElement stores its own copy of a BSTR, so text still owns and frees its string.
    SafeArrayPutElement(rows, &i, text.GetBSTR());
    Variant v;
    v.AttachArray(rows);
    list->SetValue(v);
    EXPECT_EQ(list->RowCount(), 1);
    // The leading space must survive: row text is kept exactly as given.
    EXPECT_EQ(list->RowText(0), u" Грань: 1");

    // The default tab comes first and answers the getter without an index.
    EXPECT_EQ(manager->Tabs()->Count(), 3);
    EXPECT_EQ(manager->Tabs()->Item(Variant())->Caption(), u"");
    EXPECT_THROW(manager->SetPanelMode(4), ComError);
}

TEST_F(PanelTest, DriverInputReachesTheSinkInOrderAndOkStopsTheRun)
{
    auto script = Script();
    // Keys take several forms: a caption, tab/caption, list/button id, "/?" for help, or a tab's
    // own caption. A decimal comma is accepted, so "12,5" becomes 12.5. For the list, a row's text
    // or index selects it, and "+1" ticks row 1.
    script.Set("Глубина", "12,5")
        .Set("Параметры/Число", "7")
        .Check("Охлаждение", true)
        .Set("Способ", "На зуб")
        .Set("Грани", "вторая")
        .Set("Грани", "0")
        .Set("Грани", "+1")
        .Press("Грани/10653")
        .Set("Вращение", "10802")
        .Set("Таблица", "1:2=7,5 мм")
        .Press("Глубина/?")
        .Press("Ещё")
        .Ok();
    depth->SetHelpTopic(72000);
    EXPECT_EQ(Run(script), kPanelButtonOk);
    // Selecting row 0 after row 1 first reports "1 off" and then "0 on". The grid logs an empty
    // value because its texts live in cells. OK asks whether the button is enabled before it is
    // clicked.
    std::vector<std::string> expected = {"activate",
                                         "changed Глубина = 12.5",
                                         "changed Число = 7",
                                         "changed Охлаждение = 1",
                                         "changed Способ = На зуб",
                                         "select Грани 1 on",
                                         "select Грани 1 off",
                                         "select Грани 0 on",
                                         "check Грани 1 on",
                                         "control button Грани 10653",
                                         "control button Вращение 10802",
                                         "changed Таблица = ",
                                         "help 72000",
                                         "tab 2",
                                         "query 1",
                                         "button 1"};
    EXPECT_EQ(sink->log, expected);
    EXPECT_TRUE(group->ButtonChecked(10802));
    EXPECT_FALSE(group->ButtonChecked(10801));
    EXPECT_TRUE(list->RowChecked(1));
    EXPECT_EQ(grid->Cell(1, 2), u"7,5 мм");   // a cell takes the text as typed
    EXPECT_EQ(grid->CurrentRow(), 1);
    EXPECT_EQ(RunningPanelProcesses(), 0);
    EXPECT_EQ(sink->RefCount(), 1u);   // the host keeps no reference past the run
    EXPECT_NE(zavek::ui::TranscriptText().find("panel Проба [Проба (панель)] -> 1"), std::string::npos);
}

TEST_F(PanelTest, RefusedInputStopsTheRunAndChangesNothing)
{
    // These three states feed the cases below: count gives "disabled", cool gives "hidden", and
    // depth holds 3.0 so that a refused entry that got through would show.
    count->SetEnabled(false);
    cool->SetVisible(false);
    depth->SetValue(Variant(3.0));
    // One driver step and a piece of the error text it must cause.
    struct Case {
        const char* key;
        const char* value;
        const char* error;
    } cases[] = {
        {"Глубина", "101", "outside 0 .. 100"},
        {"Глубина", "1.2.3", "takes a number"},
        {"Глубина", "nan", "takes a number"},   // NaN passes every range test
        {"Глубина", "-inf", "takes a number"},
        {"Глубина", "1e999", "takes a number"},
        {"Параметры/Число", "5", "disabled"},
        {"Охлаждение", "1", "hidden"},
        {"Способ", "Формула", "no item"},
        {"Грани", "+7", "no row"},
        {"Таблица", "0:1=x", "below its header"},
        {"Таблица", "2:0=x", "no cell 2:0"},
        {"Таблица", "1:3=x", "no cell 1:3"},
        {"Таблица", "1=x", "takes <row>:<column>=<text>"},
        {"Число", "5", "names 2 controls"},   // one disabled, both shown
        {"Нет такого", "1", "no control \"Нет такого\""},
        {"@pick", "999", "no face 999"},
    };
    for (const auto& c : cases) {
        sink->log.clear();
        auto script = Script();
        // The OK step is there for the failing case: if the bad value were accepted, the run would
        // end normally and reach ADD_FAILURE.
        script.Set(c.key, c.value).Ok();
        try {
            Run(script);
            ADD_FAILURE() << c.key << " was taken";
        } catch (const UiError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        // Only the activation may be logged. A refused step sends no notification and the OK
        // behind it is never pressed.
        EXPECT_EQ(sink->log, std::vector<std::string>{"activate"}) << c.key;
        EXPECT_DOUBLE_EQ(depth->Value().ToDouble(), 3.0);
        // -1 means no current row, so the refused cell entries did not move into the grid either.
        EXPECT_EQ(grid->CurrentRow(), -1);
        EXPECT_EQ(RunningPanelProcesses(), 0);
    }
    // A panel left open when its input runs out, and a disabled bar button.
    auto open = Script();
    open.Set("Глубина", "4");
    EXPECT_THROW(Run(open), UiError);
    // OnQueryEnabled now answers 0 for OK, and pressing it must raise an error instead of closing
    // the panel.
    sink->disabledButton = kPanelButtonOk;
    auto disabled = Script();
    disabled.Ok();
    EXPECT_THROW(Run(disabled), UiError);
}

TEST_F(PanelTest, NothingReachesThePanelAfterItsProcessStopped)
{
    // Stops the process from inside a notification, while the driver still has a step to play.
    sink->onChange = [](IPropertyControl*) { Host().StopCurrentProcess(1, 0); };
    auto script = Script();
    script.Set("Глубина", "5").Set("Число", "3");
    EXPECT_THROW(Run(script), UiError);   // the second step finds the panel ended
    EXPECT_EQ(sink->log, (std::vector<std::string>{"activate", "changed Глубина = 5"}));
    EXPECT_THROW(Host().StopCurrentProcess(1, 0), ComError);   // no process any more
    // Without a process the request has nothing to run.
    auto doc3d = ComPtr<IDocument3D>::QueryFrom(Host().TransferInterface(doc.Get(), 3, 103).Get());
    EXPECT_THROW(doc3d->RunRequest(0), ComError);
    PanelProcessParam bad;
    EXPECT_THROW(Host().BeginPanelProcess(bad, sink.Get()), ComError);
}

TEST_F(PanelTest, TabChangesDuringTheProcessAreReported)
{
    // The handler switches tabs from within the panel, the case where the change does not come
    // from the driver. Two calls must give a single "tab 1".
    sink->onChange = [&](IPropertyControl*) {
        tab->SetExpanded(true);    // by the panel itself
        tab->SetExpanded(true);    // no change: no notification
    };
    auto script = Script();
    // Both expanding ("1") and collapsing ("0") the second tab report its index, hence "tab 2"
    // twice in the log.
    script.Set("Глубина", "1").Set("Ещё", "1").Set("Ещё", "0").Ok();
    Run(script);
    EXPECT_EQ(sink->log, (std::vector<std::string>{"activate", "changed Глубина = 1", "tab 1", "tab 2", "tab 2",
                                                   "query 1", "button 1"}));
    tab->SetExpanded(false);   // outside a process: nobody to tell
    EXPECT_EQ(sink->log.size(), 7u);
}

// The pick callbacks capture nothing and reach the test through these globals. This one holds a
// reference to the entity, so the tests set it to null when they are done.
ComPtr<IModelEntity> g_lastPicked;
// Shared by the whole file; a test that sets it to false has to restore it.
bool g_accept = true;

TEST_F(PanelTest, PicksGoThroughTheRequestCallbacksUntilTheProcessEnds)
{
    std::vector<int> faces;
    // Run transfers the member doc, so replacing it makes the panel run on the box part.
    doc = BoxPart(faces);
    ASSERT_EQ(faces.size(), 6u);
    auto doc3d = ComPtr<IDocument3D>::QueryFrom(Host().TransferInterface(doc.Get(), 3, 103).Get());
    ASSERT_TRUE(doc3d);
    // Run makes its own transfer of the same document. Getting the same object back is what lets
    // callbacks set here take effect there.
    EXPECT_TRUE(IsSameComObject(doc3d.Get(), Host().TransferInterface(doc.Get(), 3, 103).Get()));
    auto request = doc3d->RequestInfo(0);
    // The query result is tested before Type is called, because an object that is not a model
    // entity gives a null pointer.
    request->SetFilterCallback([](IUnknown* c) {
        auto e = ComPtr<IModelEntity>::QueryFrom(c);
        return g_accept && e && e->Type() == kObjectFace;
    });
    // The returned 3 is an easily recognised answer, read back through LastPickAnswer after the
    // run.
    request->SetPickCallback([](IUnknown* c) {
        g_lastPicked = ComPtr<IModelEntity>::QueryFrom(c);
        return 3;
    });
    request->SetPropertyManager(manager.Get());

    auto script = Script();
    script.Set("@pick", std::to_string(faces[2]).c_str()).Ok();
    g_accept = true;
    Run(script);
    ASSERT_TRUE(g_lastPicked);
    EXPECT_EQ(g_lastPicked->FaceId(), faces[2]);
    EXPECT_EQ(LastPickAnswer(), 3);
    // One object per face.
    EXPECT_TRUE(IsSameComObject(g_lastPicked.Get(), FaceEntity(doc.Get(), faces[2]).Get()));

    // The end of the process dropped the panel's callbacks: no picks.
    request = doc3d->RequestInfo(1);
    EXPECT_FALSE(request->PropertyManager());
    auto noCallbacks = Script();
    noCallbacks.Set("@pick", std::to_string(faces[0]).c_str()).Ok();
    EXPECT_THROW(Run(noCallbacks), UiError);

    // A face the filter refuses is not picked.
    g_lastPicked = nullptr;
    g_accept = false;
    // The callbacks must be set afresh, since the end of the earlier process dropped them. This
    // time the filter answers with g_accept, now false.
    request->SetFilterCallback([](IUnknown*) { return g_accept; });
    request->SetPickCallback([](IUnknown* c) {
        g_lastPicked = ComPtr<IModelEntity>::QueryFrom(c);
        return 3;
    });
    auto refused = Script();
    refused.Set("@pick", std::to_string(faces[0]).c_str()).Ok();
    try {
        Run(refused);
        ADD_FAILURE() << "the refused face was picked";
    } catch (const UiError& e) {
        // The text separates a refusal by the filter from an unknown id, which would say "no
        // face".
        EXPECT_NE(std::string(e.what()).find("cannot be picked now"), std::string::npos) << e.what();
    }
    // The pointer was cleared before the run, so null here proves that the pick callback was not
    // called for the refused face.
    EXPECT_FALSE(g_lastPicked);
    g_accept = true;
}

TEST_F(PanelTest, JobScriptStepsDriveAPanelThroughTheRunner)
{
    std::vector<int> faces;
    auto box = BoxPart(faces);
    ASSERT_TRUE(box->SaveAs(FromPath(Path("box.m3d"))));
    // Closed so that the document the command works on can only be the one the script opens from
    // disk.
    box->Close(false);
    box = nullptr;
    doc = nullptr;

    // Command 5 runs the test panel on the active document.
    JobHooks hooks;
    hooks.loadAddin = [](std::string&) { return true; };
    // Does the work of Run without queueing any input: the panel steps come from the job script.
    // The command number is ignored, and the callbacks are set before each process because its end
    // drops them.
    hooks.runCommand = [&](int, std::string& message) {
        auto active = Host().ActiveDocument();
        auto doc3d = ComPtr<IDocument3D>::QueryFrom(Host().TransferInterface(active.Get(), 3, 103).Get());
        auto request = doc3d->RequestInfo(0);
        request->SetFilterCallback([](IUnknown*) { return true; });
        request->SetPickCallback([](IUnknown* c) {
            g_lastPicked = ComPtr<IModelEntity>::QueryFrom(c);
            return 1;
        });
        PanelProcessParam param;
        param.kind = kPanelProcessKind;
        param.propertyManager = manager.Get();
        Host().BeginPanelProcess(param, sink.Get());
        int result = 0;
        try {
            result = doc3d->RunRequest(0);
        } catch (...) {
            Host().EndPanelProcess(param);
            throw;
        }
        Host().EndPanelProcess(param);
        // The runner writes this message to its output, where the test looks for "panel closed
        // with 1, depth 42".
        message = "panel closed with " + std::to_string(result) + ", depth " + depth->Value().ToUtf8();
        return true;
    };
    std::ostringstream out;
    JobRunner runner(JobOptions{}, hooks, out);
    // The panel lines stand before "command 5" because the panel's input must be waiting when the
    // command opens it. A pick with a control name chooses a list row, a pick with a bare number
    // chooses a face. dir is the folder where box.m3d was saved.
    runner.LoadText("open box.m3d\n"
                    "panel set \"Глубина\" 42\n"
                    "panel pick Грани первая\n"
                    "panel pick " + std::to_string(faces[4]) + "\n"
                    "panel ok\n"
                    "command 5\n"
                    "dump transcript\n",
                    "panel.job", dir);
    runner.Run();
    EXPECT_NE(out.str().find("panel closed with 1, depth 42"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("panel Проба [Проба (панель)] -> 1"), std::string::npos) << out.str();
    ASSERT_TRUE(g_lastPicked);
    EXPECT_EQ(g_lastPicked->FaceId(), faces[4]);
    g_lastPicked = nullptr;

    // A bad face id is refused when the script is read.
    EXPECT_THROW(ParseJobScript("panel pick x\npanel ok\n", "bad.job"), JobError);
}

} // namespace
} // namespace hosttest
