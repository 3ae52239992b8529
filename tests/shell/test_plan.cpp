// The dispatcher, the plan's actions, its record and synchronisation, its
// variables and the host event sinks, over a real host part document.
#include "PlanTestSupport.h"
#include "ncout/MotionFrames.h"
#include "platform/host/View3D.h"
#include "core/Exception.h"
#include "ncout/ModalState.h"
#include "platform/os/TextCodec.h"
#include "shell/DocumentStore.h"
#include "shell/Exports.h"
#include "shell/Settings.h"

using namespace shelltest;

namespace {

std::vector<std::string> Messages() { return zavek::ui::TranscriptMessages(); }

// The positions of the operation records the active document holds.
std::vector<int> MillRecords() {
  std::vector<int> positions;
  for (int i = 0; i < 8; ++i) {
    CDocumentStore store;
    if (store.OpenRecordForRead(MillRecordKey(i))) positions.push_back(i);
  }
  return positions;
}

bool HasMessage(const std::string& text) {
  for (const std::string& m : Messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Dispatch, CommandTable) {
  struct Case {
    unsigned command;
    int selected;
    bool run;
    int kind, action, index;
    bool done;
  } cases[] = {
      {1, -1, true, -1, 0, -1, true},     {4, -1, true, 3, 1, -1, true},      {9, -1, true, 8, 1, -1, true},
      {10, -1, true, -1, 13, -1, true},   {12, -1, true, -1, 15, -1, true},   {15, 1, true, -1, 0, -1, false},
      {15, 1000, true, -1, 30, -1, false}, {15, 0, true, -1, 30, -1, false},  {15, -1, true, -1, 2, -3, false},
      {15, 4, true, -1, 2, 2, false},     {21, -1, true, -1, 24, -1, false},  {22, -1, true, -1, 25, -1, false},
      {23, -1, true, -1, 22, -1, false},  {30, -1, true, -1, 30, -1, true},   {111, -1, true, -1, 111, -1, false},
      {116, 3, true, 1, 6, 1, false},     {621, 2, true, 1, 1, 1, false},     {521, 2, true, 1, 1, 0, false},
      {521, 1, false, 0, 0, 0, false},    {527, 3, true, 7, 1, 1, false},     {528, 2, false, 0, 0, 0, false},
      {540, 2, true, -1, 26, 0, false},   {641, 2, true, -1, 27, 1, false},   {530, 5, false, 0, 0, 0, false},
      {729, 5, false, 0, 0, 0, false},    {13, -1, false, 0, 0, 0, false},    {777, -1, false, 0, 0, 0, false},
      {627, 2, true, 7, 1, 1, false},     {628, 2, false, 0, 0, 0, false},    {628, 5, false, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    CommandDispatch d = DispatchForCommand(c.command, c.selected);
    EXPECT_EQ(d.runAction, c.run) << c.command;
    if (!c.run || !d.runAction) continue;
    EXPECT_EQ(d.kind, c.kind) << c.command;
    EXPECT_EQ(d.action, c.action) << c.command;
    EXPECT_EQ(d.index, c.index) << c.command;
    EXPECT_EQ(d.commandDone, c.done) << c.command;
  }
  EXPECT_TRUE(DispatchForCommand(23, -1).synchronize);
  EXPECT_TRUE(DispatchForCommand(777, -1).synchronize);
  EXPECT_TRUE(DispatchForCommand(50, -1).openHelp);
  EXPECT_TRUE(DispatchForCommand(116, 2).clearSelection);
}

TEST_F(PlanTest, EntryRefusesWithoutPartOrWhileBusy) {
  LIBRARYENTRY(4);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Нет открытых документов"}));
  zavek::ui::ClearTranscript();
  Host().Documents()->Add(kDocumentAssembly, true)->Activate();
  LIBRARYENTRY(4);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Документ не является деталью"}));

  OpenPart("a.m3d");
  zavek::ui::ClearTranscript();
  g_IsBusy = 1;
  LIBRARYENTRY(4);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(CurrentPlan(), nullptr);
  EXPECT_EQ(g_editCount, 0);
  g_IsBusy = 0;
}

TEST_F(PlanTest, NewOperationsAreWrittenAndReadBack) {
  ComPtr<IDocument> doc = OpenPart("a.m3d");
  LIBRARYENTRY(2);  // Z-level
  LIBRARYENTRY(7);  // holes
  LIBRARYENTRY(4);  // plane: appended
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 6, 3}));
  EXPECT_EQ(Host().ModalBalance(), 0);
  EXPECT_TRUE(Messages().empty());

  // The record: name, count, kinds, count of states, states, named values.
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.PLAN")));
  EXPECT_EQ(store.ReadNextText().Utf16(), doc->Name());
  EXPECT_EQ(store.ReadNextInt(), 3);
  VARIANT kind;
  VariantInit(&kind);
  store.ReadNextValue(kind);
  EXPECT_EQ(kind.vt, VT_INT);
  EXPECT_EQ(kind.intVal, 1);
  EXPECT_EQ(store.ReadNextInt(), 6);
  EXPECT_EQ(store.ReadNextInt(), 3);
  EXPECT_EQ(store.ReadNextInt(), 5);
  EXPECT_EQ(store.record()->Count(), 2 + 3 + 1 + 5 + 14);
  EXPECT_EQ(store.record()->NameAt(11), u"VersionTool");
  EXPECT_EQ(store.record()->NameAt(24), u"DP.SigmV");

  // Released and read again: the same plan from the document.
  ReleasePlanState();
  LIBRARYENTRY(23);
  EXPECT_EQ(Kinds(), (std::vector<int>{1, 6, 3}));
  EXPECT_EQ(g_IsBusy, 0);
}

TEST_F(PlanTest, CancelledEditorAndGuardsChangeNothing) {
  OpenPart("a.m3d");
  g_editAnswer = 2;
  LIBRARYENTRY(2);
  EXPECT_EQ(g_editCount, 1);
  EXPECT_TRUE(Kinds().empty());
  CDocumentStore store;
  EXPECT_FALSE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.PLAN")));

  // No coordinate system: only that message; then no stock.
  g_editAnswer = 1;
  link.hasLsc = false;
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(10);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Задайте систему координат ЗАВЕК"}));
  EXPECT_EQ(CommandFailure(), u"Задайте систему координат ЗАВЕК");  // the command failed
  link.hasLsc = true;
  link.stockFile.clear();
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(2);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Задайте заготовку"}));
  EXPECT_EQ(CommandFailure(), u"Задайте заготовку");
  EXPECT_EQ(g_editCount, 1);
  // A kind without a class says so and adds nothing.
  link.stockFile = u"stock.m3d";
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(3);
  EXPECT_TRUE(HasMessage("Фрезерная доработка"));
  EXPECT_TRUE(Kinds().empty());
}

TEST_F(PlanTest, ProgramActionExceptionIsShownAndNextCommandWorks) {
  OpenPart("a.m3d");
  LIBRARYENTRY(10);
  EXPECT_TRUE(HasMessage("Не создано ни одной обработки"));
  EXPECT_EQ(Host().ModalBalance(), 0);
  LIBRARYENTRY(2);
  EXPECT_EQ(Kinds(), (std::vector<int>{1}));
  // The simulation refuses a rapid speed outside 0.1 to 1000 m/min.
  const double before = g_Settings.RapidSpeed;
  g_Settings.RapidSpeed = 0.05;
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(12);
  EXPECT_TRUE(HasMessage("Некорректное значение ускоренной подачи"));
  g_Settings.RapidSpeed = before;
}

TEST_F(PlanTest, DeleteMoveAndFollowingActionsKeepRecordsInStep) {
  OpenPart("a.m3d");
  for (unsigned c : {2u, 7u, 4u}) LIBRARYENTRY(c);
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 6, 3}));

  // Move the second up: kinds and records follow.
  ExecutePlanAction(-1, 8, 1);
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 1, 3}));
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(Host().ModalBalance(), 0);
  ExecutePlanAction(-1, 9, 1);
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 3, 1}));

  // Delete refused, then confirmed: the last index loses its record.
  driver.QueueAnswer(IDCANCEL);
  ExecutePlanAction(-1, 3, 0);
  EXPECT_EQ(Kinds().size(), 3u);
  driver.QueueAnswer(IDOK, "Вы действительно хотите удалить обработку?");
  ExecutePlanAction(-1, 3, 0);
  EXPECT_EQ(Kinds(), (std::vector<int>{3, 1}));
  EXPECT_EQ(MillRecords(), (std::vector<int>{0, 1}));

  // Exclude the following, then delete them.
  ExecutePlanAction(-1, 11, 0);
  ASSERT_EQ(Kinds().size(), 2u);
  EXPECT_TRUE(CurrentPlan()->GetTurn(1)->isExclude);
  driver.QueueAnswer(IDOK);
  ExecutePlanAction(-1, 10, 0);
  EXPECT_EQ(Kinds(), (std::vector<int>{3}));
  EXPECT_EQ(MillRecords(), (std::vector<int>{0}));

  // Clear: refused changes nothing; confirmed leaves an empty plan record.
  driver.QueueAnswer(IDCANCEL);
  ExecutePlanAction(-1, 28, -1);
  EXPECT_EQ(Kinds().size(), 1u);
  driver.QueueAnswer(IDOK);
  ExecutePlanAction(-1, 28, -1);
  EXPECT_TRUE(Kinds().empty());
  EXPECT_TRUE(MillRecords().empty());
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.PLAN")));
  store.ReadNextText();
  EXPECT_EQ(store.ReadNextInt(), 0);
  EXPECT_EQ(Host().ModalBalance(), 0);
  driver.ExpectAllConsumed();
}

TEST_F(PlanTest, SynchronisationFollowsTheActiveDocument) {
  ComPtr<IDocument> a = OpenPart("a.m3d");
  LIBRARYENTRY(2);
  ComPtr<IDocument> b = OpenPart("b.m3d");
  LIBRARYENTRY(7);
  LIBRARYENTRY(4);
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 3}));
  EXPECT_EQ(CurrentPlan()->syncDocumentName, b->Name());
  a->Activate();
  LIBRARYENTRY(2);
  EXPECT_EQ(Kinds(), (std::vector<int>{1, 1}));
  EXPECT_EQ(CurrentPlan()->syncDocumentName, a->Name());

  // A plan read from one document never writes its record into another.
  b->Activate();
  EXPECT_FALSE(CurrentPlan()->Save());
  a->Activate();
  EXPECT_TRUE(CurrentPlan()->Save());
  b->Activate();
  LIBRARYENTRY(23);
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 3}));
}

TEST_F(PlanTest, RecordReadsExpandedStatesAndSkipsUnknownKinds) {
  OpenPart("a.m3d");
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.PLAN")));
    store.AppendText(Bstr(u"old name"));
    store.AppendInt(3);
    for (int k : {1, 9, 6}) store.AppendInt(k);
    store.AppendInt(3);
    for (int s : {32, 0, 32}) store.AppendInt(s);
    store.AppendInt(18, Bstr(u"VersionTool"));
    store.AppendBool(true, Bstr(u"isSTOP"));
    store.AppendText(Bstr(u"Сталь 45"), Bstr(u"DP.sMaterial"));
    store.AppendDouble(2.5, Bstr(u"DP.HRC"));
    ASSERT_TRUE(store.Commit());
  }
  CPLAN plan;
  ASSERT_TRUE(plan.Load());
  EXPECT_EQ(plan.documentName, u"old name");
  EXPECT_EQ(plan.turnKinds, (std::vector<int32_t>{1, 9, 6}));
  EXPECT_EQ(plan.expandedFlags, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(plan.VersionTool, 18);
  EXPECT_EQ(plan.isSTOP, 1);
  EXPECT_EQ(plan.isElementStat, 0);
  EXPECT_EQ(plan.partValues.sMaterial.Utf16(), u"Сталь 45");
  EXPECT_DOUBLE_EQ(plan.partValues.HRC, 2.5);

  EXPECT_EQ(plan.loadProblem, u"неизвестный вид операции 9 (операция 2)");

  // The synchronisation leaves the unknown kind out and says so.
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(23);
  EXPECT_EQ(Kinds(), (std::vector<int>{1, 6}));
  EXPECT_TRUE(HasMessage("Запись плана обработки повреждена: неизвестный вид операции 9 (операция 2)"));
  EXPECT_NE(std::string(LibraryCommandFailure()), "");
}

// A plan record whose values do not hold together is read as far as it goes
// and reported; the program, statistics and simulation commands then say
// why they do nothing, and so does a command number nobody knows.
TEST_F(PlanTest, DamagedRecordsAndUnknownCommandsAreReported) {
  OpenPart("a.m3d");
  struct Case {
    const char* name;
    std::vector<Variant> values;
    const char* problem;
  } cases[] = {
      {"count beyond any plan", {Variant(Bstr(u"a.m3d")), Variant(1000000000)}, "неверное число операций"},
      {"negative count", {Variant(Bstr(u"a.m3d")), Variant(-3)}, "неверное число операций"},
      {"count as text", {Variant(Bstr(u"a.m3d")), Variant(Bstr(u"три"))}, "неверное число операций"},
      {"record ends early", {Variant(Bstr(u"a.m3d")), Variant(5), Variant(1), Variant(6)},
       "не прочитана операция 3 из 5"},
      {"kind as text", {Variant(Bstr(u"a.m3d")), Variant(1), Variant(Bstr(u"x"))},
       "не прочитана операция 1 из 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CDocumentStore store;
      ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.PLAN")));
      for (const Variant& v : c.values) {
        Variant copy = v;
        store.AppendValue(copy);
      }
      ASSERT_TRUE(store.Commit());
    }
    CPLAN plan;
    ASSERT_TRUE(plan.Load());
    EXPECT_EQ(zavek::os::Utf16ToUtf8(plan.loadProblem), c.problem);
    EXPECT_LE(plan.turnKinds.size(), 2u);
    for (unsigned command : {10u, 21u, 12u}) {
      SCOPED_TRACE(command);
      ReleasePlanState();
      zavek::ui::ClearTranscript();
      LIBRARYENTRY(command);
      EXPECT_TRUE(HasMessage(std::string("Запись плана обработки повреждена: ") + c.problem));
      EXPECT_EQ(std::string(LibraryCommandFailure()).rfind("Запись плана обработки повреждена", 0), 0u)
          << LibraryCommandFailure();
      EXPECT_EQ(Host().ModalBalance(), 0);
    }
  }
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(999);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Неизвестная команда 999: команда не выполнена"});
  EXPECT_EQ(std::string(LibraryCommandFailure()), "Неизвестная команда 999: команда не выполнена");
  // An insertion into the plan without a place picked in its tree.
  LIBRARYENTRY(521);
  EXPECT_EQ(std::string(LibraryCommandFailure()), "Команда 521 не выполнена: не выбрано место в плане обработки");
  // A command that works clears the failure.
  LIBRARYENTRY(23);
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(2);
  EXPECT_STREQ(LibraryCommandFailure(), "");
}

// Counts beyond the values the record holds (or below zero) never make the
// plan allocate or read past the record: a damaged operation count is named as
// the plan's load problem, a damaged count of tree flags only drops the flags.
TEST_F(PlanTest, RecordCountsAreBoundByItsValues) {
  OpenPart("a.m3d");
  struct Case {
    int32_t kinds, flags;
    bool damaged;
  } cases[] = {{1000000000, 0, true}, {2, 1000000000, false}, {-1, 0, true}, {3, 0, true}, {2, 1, false}};
  for (const Case& c : cases) {
    {
      CDocumentStore store;
      ASSERT_TRUE(store.OpenRecordForWrite(Bstr(u"Zavek.MILL.PLAN")));
      store.AppendText(Bstr(u"name"));
      store.AppendInt(c.kinds);
      store.AppendInt(1);
      store.AppendInt(6);
      store.AppendInt(c.flags);
      store.AppendInt(32, Bstr(u"VersionTool"));
      ASSERT_TRUE(store.Commit());
    }
    CPLAN plan;
    plan.Load();
    SCOPED_TRACE(std::to_string(c.kinds) + " " + std::to_string(c.flags));
    EXPECT_EQ(plan.loadProblem.empty(), !c.damaged) << zavek::os::Utf16ToUtf8(plan.loadProblem);
    EXPECT_LE(plan.turnKinds.size(), 3u);
    if (!c.damaged) { EXPECT_EQ(plan.turnKinds, (std::vector<int32_t>{1, 6})); }
    EXPECT_LE(plan.expandedFlags.size(), 1u);
  }
}

TEST_F(PlanTest, BusyFlagAndModalWorkEndWhenAnActionThrows) {
  OpenPart("a.m3d");
  LIBRARYENTRY(2);
  struct ThrowingTurn : TestTurn {
    int Edit() override { throw Exception("сбой редактора"); }
  };
  RegisterTurnClass(3, []() -> CMill* { return new ThrowingTurn(); });
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(4);
  EXPECT_TRUE(HasMessage("сбой редактора"));
  EXPECT_EQ(Kinds(), (std::vector<int>{1}));
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(Host().ModalBalance(), 0);
}

TEST_F(PlanTest, VariablesOfThePlan) {
  OpenPart("a.m3d");
  CPLAN* plan = GetPlan();
  CSPID* setup = GetSPID();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(plan->FindVariable("M_PI"), plan->FindVariable("_M_PI"));
  EXPECT_DOUBLE_EQ(*plan->FindVariable("_M_RD"), 180.0 / M_PI);
  EXPECT_EQ(plan->FindVariable("M_PIX"), nullptr);
  EXPECT_EQ(plan->FindVariable("_ZTOP"), &setup->SaftyZone.Z1);

  // Rows count from 1; "i" follows the output state's loop value; a member
  // the row lacks names itself in the scope's error.
  link.fixtures.resize(3);
  link.fixtures[1].CorrectY = 7;
  link.fixtures[2].sPsevName = Bstr(u"Тиски");
  EXPECT_EQ(plan->FindVariable("FIXT2._YPOS"), &link.fixtures[1].CorrectY);
  EXPECT_DOUBLE_EQ(*plan->FindVariable("_NFIX"), 3);
  EXPECT_EQ(*plan->FindText("FIXT3.sName"), std::string("\xD2\xE8\xF1\xEA\xE8"));
  EXPECT_EQ(plan->FindText("FIXT0.sName"), nullptr);
  EXPECT_EQ(plan->FindVariable("FIXT1"), nullptr);
  const double loop = ModalState.dLoopIndex;
  ModalState.dLoopIndex = 2.0;
  EXPECT_EQ(plan->FindVariable("FIXTi._YPOS"), &link.fixtures[1].CorrectY);
  ModalState.dLoopIndex = loop;
  EXPECT_EQ(plan->FindVariable("FIXT1.Rk"), nullptr);
  EXPECT_EQ(plan->planScope->sError, u"Инструмент не содержит параметра Rk");
  // Tool rows answer their own members.
  if (ParamTool* tool = setup->GetToolPosition(1)) {
    tool->Diameter = 12;
    EXPECT_EQ(plan->FindVariable("TOOL2._DIAM"), &tool->Diameter);
  }
  EXPECT_EQ(plan->FindVariable("TOOL1000._DIAM"), nullptr);

  // The stock box is computed once; the settings clear it.
  EXPECT_DOUBLE_EQ(*plan->FindVariable("_STY1"), -20);
  EXPECT_DOUBLE_EQ(*plan->FindVariable("_STX2"), 10);
  EXPECT_EQ(link.stockBoxCalls, 1);
  plan->ClearCachedValues();
  link.stockBox[0] = -11;
  EXPECT_DOUBLE_EQ(*plan->FindVariable("_STX1"), -11);
  EXPECT_EQ(link.stockBoxCalls, 2);

  EXPECT_EQ(PlanDateText(5, 3, 2024), "05-03-2024");
  EXPECT_EQ(PlanTimeText(9, 7), "09:07");
  char name[] = "TOOL12.sName";
  EXPECT_EQ(CPLAN::ParseItemIndex(name + 4), 11);
  EXPECT_STREQ(name + 7, "sName");
}

// The plan's scene reaches the view when the host paints it (a picture, an
// export or a dump of the view), or as its document gives the active view
// up; a refresh alone sends nothing.
TEST_F(PlanTest, ThePlansSceneIsMadeWhenTheViewIsPainted) {
  ComPtr<IDocument> doc = OpenPart("a.m3d");
  LIBRARYENTRY(4);
  ASSERT_EQ(Kinds().size(), 1u);
  CMill* turn = CurrentPlan()->GetTurn(0);
  ASSERT_TRUE(turn->AppendLineFrame(0, 0, 10, 50, 0, 10, 300, false, true, false, nullptr));
  // The polylines of a document's view (one per run of the path), painted or not.
  const auto polylines = [](const std::shared_ptr<zavek::host::Scene>& scene) {
    int n = 0;
    for (const auto& [id, o] : scene->Objects()) n += o.kind == zavek::host::SceneObject::Kind::Polyline;
    return n;
  };
  const std::shared_ptr<zavek::host::Scene> view = zavek::host::DocumentScene(doc.Get());
  RefreshVisualScene();
  EXPECT_EQ(view->Count(), 0);
  EXPECT_EQ(polylines(zavek::host::PaintedScene(doc.Get())), 1);

  // Another run of the path: the view keeps the first build until the
  // document is deactivated.
  CCadre_LineG01* frame = turn->AppendLineFrame(50, 0, 10, 50, 50, 10, 300, false, true, false, nullptr);
  ASSERT_TRUE(frame);
  frame->nMark = 1;
  RefreshVisualScene();
  EXPECT_EQ(polylines(view), 1);
  ComPtr<IDocument> other = OpenPart("b.m3d");
  EXPECT_EQ(polylines(view), 2);
  EXPECT_EQ(zavek::host::PaintedScene(other.Get())->Count(), 0);
}

TEST_F(PlanTest, EventSinksReleaseThePlanAndIgnoreBusySaves) {
  ComPtr<IDocument> doc = OpenPart("a.m3d");
  LIBRARYENTRY(2);
  ASSERT_NE(CurrentPlan(), nullptr);
  const int reference = doc->Reference();
  EXPECT_NE(FindEvent(kSourceDocumentFrame, reference, -1, doc->Frame(0).Get()), nullptr);
  EXPECT_NE(FindEvent(kSourceDocument, reference, -1, nullptr), nullptr);

  // Before a save while busy: nothing released; not busy: everything.
  g_IsBusy = 1;
  Host().RaiseDocumentEvent(reference, 6, [](IDocumentFileNotify* s) { s->BeginSaveDocument(u""); });
  EXPECT_NE(CurrentPlan(), nullptr);
  g_IsBusy = 0;
  Host().RaiseDocumentEvent(reference, 6, [](IDocumentFileNotify* s) { s->BeginSaveDocument(u""); });
  EXPECT_EQ(CurrentPlan(), nullptr);
  EXPECT_EQ(g_IsBusy, 0);

  // The frame's redraw flags.
  Host().RaiseFrameEvent(reference, 1, [](IDocumentFrameNotify* s) { EXPECT_TRUE(s->BeginRedraw()); });
  EXPECT_EQ(g_FrameBusy, 1);
  Host().RaiseFrameEvent(reference, 2, [](IDocumentFrameNotify* s) { s->EndRedraw(); });
  EXPECT_EQ(g_FrameBusy, 0);

  // Closing the document releases the plan and drops its sinks; the next
  // command reads the plan again from the active document.
  LIBRARYENTRY(2);
  ASSERT_EQ(Kinds().size(), 2u);
  ComPtr<IDocument> other = OpenPart("b.m3d");
  doc->Close(true);
  EXPECT_EQ(CurrentPlan(), nullptr);
  EXPECT_EQ(CurrentSPID(), nullptr);
  for (CBaseEvent* sink : g_EventSinks) EXPECT_NE(sink->documentKey, reference);
  LIBRARYENTRY(4);
  EXPECT_EQ(Kinds(), (std::vector<int>{3}));
}

// An operation the plan names but whose record is gone has none of the
// user's values: it stays in its place, excluded, and the user is told.
TEST_F(PlanTest, OperationWithoutItsRecordIsExcludedAndReported) {
  OpenPart("a.m3d");
  LIBRARYENTRY(2);
  LIBRARYENTRY(4);
  ASSERT_EQ(MillRecords(), (std::vector<int>{0, 1}));
  CDocumentStore().DeleteRecord(MillRecordKey(0));
  ReleasePlanState();
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(23);
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 3}));
  EXPECT_TRUE(CurrentPlan()->turns[0]->isExclude);
  EXPECT_FALSE(CurrentPlan()->turns[1]->isExclude);
  EXPECT_TRUE(HasMessage("Запись операции 1 плана обработки не найдена: операция исключена из расчета."));
  EXPECT_EQ(std::string(LibraryCommandFailure()),
            "Запись операции 1 плана обработки не найдена: операция исключена из расчета.");
}

// An operation record cut short (its values stop part-way) would read as
// defaults: the operation stays in its place, excluded, the user is told
// which value is missing, and the damaged record is written back as it was.
TEST_F(PlanTest, OperationWithADamagedRecordIsExcludedReportedAndKept) {
  OpenPart("a.m3d");
  LIBRARYENTRY(2);
  LIBRARYENTRY(4);
  ASSERT_EQ(MillRecords(), (std::vector<int>{0, 1}));
  std::vector<Variant> values;
  std::vector<std::u16string> names;
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForRead(MillRecordKey(0)));
    ASSERT_GT(store.ValueCount(), 20);
    for (int i = 0; i < 20; ++i) {
      values.push_back(store.record()->Read(Variant(i)));
      names.push_back(store.record()->NameAt(i));
    }
    ASSERT_EQ(names[19], u"Spod");
    ASSERT_TRUE(store.OpenRecordForWrite(MillRecordKey(0)));
    for (int i = 0; i < 20; ++i) {
      Variant v = values[i];
      store.AppendNamedValue(v, Bstr(names[i]));
    }
    ASSERT_TRUE(store.Commit());
  }
  ReleasePlanState();
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(23);
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 3}));
  EXPECT_TRUE(CurrentPlan()->turns[0]->isExclude);
  EXPECT_FALSE(CurrentPlan()->turns[1]->isExclude);
  const std::string text =
      "Запись операции 1 плана обработки повреждена: нет значения isSpod (значений в записи: 20).\n"
      "Операция исключена из расчета, запись сохранена без изменений.";
  EXPECT_TRUE(HasMessage(text));
  EXPECT_EQ(std::string(LibraryCommandFailure()), text);
  // Saving the plan's operations leaves the damaged record as it stands.
  for (size_t i = 0; i < CurrentPlan()->turns.size(); ++i) CurrentPlan()->turns[i]->Save(static_cast<int>(i));
  ReleasePlanState();
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(MillRecordKey(0)));
  ASSERT_EQ(store.ValueCount(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(store.record()->NameAt(i), names[i]);
}

namespace {
// An operation that counts its computations and the subprogram number the
// program state gives it, and takes one subprogram number itself.
class CountingTurn : public shelltest::TestTurn {
 public:
  bool CreateContourPath() override {
    ++computed;
    seenSubProgram = ModalState.nSubProgram++;
    return true;
  }
  int computed = 0;
  int seenSubProgram = -1;
};
}  // namespace

// Appending an operation computes it and the one before it, from the program
// state the earlier ones left; any other change computes the whole plan.
TEST_F(PlanTest, AppendedOperationComputesOnlyTheEndOfThePlan) {
  ComPtr<IDocument> doc = OpenPart("a.m3d");
  CPLAN* plan = GetPlan();
  std::vector<CountingTurn*> t;
  auto append = [&] {
    t.push_back(new CountingTurn());
    plan->turns.push_back(t.back());
    plan->DiagnosticRaschetPath(t.back());
  };
  append();
  append();
  append();
  append();
  std::vector<int> counts;
  for (CountingTurn* m : t) counts.push_back(m->computed);
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 1}));
  // Each saw the subprogram number a computation of the whole plan gives it.
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i]->seenSubProgram, 1 + static_cast<int>(i)) << i;

  // An operation inserted before the end, or appended after another change,
  // computes everything.
  plan->ForgetComputedTurns();
  append();
  counts.clear();
  for (CountingTurn* m : t) counts.push_back(m->computed);
  EXPECT_EQ(counts, (std::vector<int>{3, 3, 3, 2, 1}));
  const int before = t[0]->computed;
  t.push_back(new CountingTurn());
  plan->turns.insert(plan->turns.begin(), t.back());
  plan->DiagnosticRaschetPath(t.back());
  EXPECT_EQ(t[0]->computed, before + 1);
  EXPECT_EQ(t.back()->seenSubProgram, 1);
}

// An operation whose kind has no class in this build survives the plan's
// next save unchanged: its records move with it to its new position, and a
// sub-record left at that position by another operation does not join it.
TEST_F(PlanTest, OperationOfAnUnknownKindSurvivesSaves) {
  OpenPart("a.m3d");
  auto writeRecord = [](const std::u16string& key, std::vector<std::pair<std::u16string, Variant>> values) {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(key)));
    for (auto& [name, value] : values) {
      Variant v(value);
      store.AppendNamedValue(v, Bstr(name));
    }
    ASSERT_TRUE(store.Commit());
  };
  writeRecord(u"Zavek.MILL.PLAN", {{u" ", Variant(Bstr(u"a"))}, {u" ", Variant(3)}, {u" ", Variant(1)},
                                    {u" ", Variant(7)}, {u" ", Variant(3)}, {u" ", Variant(0)}});
  writeRecord(u"Zavek.MILL.Mill.1", {{u"sNameMill", Variant(Bstr(u"Резьба М8"))}, {u"Pitch", Variant(1.25)},
                                      {u" ", Variant(Bstr(u"позиционное"))}});
  writeRecord(u"Zavek.MILL.Mill.1.ELM", {{u"G900EL", Variant(Bstr(u"1;2;3"))}});
  writeRecord(u"Zavek.MILL.Mill.10", {{u"other", Variant(1)}});  // another position, not a sub-record
  writeRecord(u"Zavek.MILL.Mill.0.RGN", {{u"stale", Variant(1)}});

  LIBRARYENTRY(23);
  ASSERT_EQ(Kinds(), (std::vector<int>{1, 7, 3}));
  EXPECT_EQ(CurrentPlan()->GetTurn(1)->GetName().Utf16(), u"Резьба М8");

  ExecutePlanAction(-1, 8, 1);  // moved up: saved at position 0
  EXPECT_EQ(Kinds(), (std::vector<int>{7, 1, 3}));
  {
    CPLAN reread;
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.turnKinds, (std::vector<int32_t>{7, 1, 3}));
  }
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.0")));
  ASSERT_EQ(store.ValueCount(), 3);
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"sNameMill")).ToBstr().Utf16(), u"Резьба М8");
  EXPECT_DOUBLE_EQ(store.ReadNamedValue(Bstr(u"Pitch")).ToDouble(), 1.25);
  EXPECT_EQ(store.record()->Read(Variant(2)).ToBstr().Utf16(), u"позиционное");
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.0.ELM")));
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"G900EL")).ToBstr().Utf16(), u"1;2;3");
  EXPECT_FALSE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.0.RGN")));
  EXPECT_TRUE(store.OpenRecordForRead(Bstr(u"Zavek.MILL.Mill.10")));

  // It is never computed and its editor refuses.
  EXPECT_TRUE(CurrentPlan()->GetTurn(0)->isExclude);
  EXPECT_EQ(CurrentPlan()->GetTurn(0)->Edit(), 0);
}

// An operation that cannot be computed stays in the plan with its error mark,
// and the command that made or edited it says which one and why, and fails.
TEST_F(PlanTest, OperationThatCannotBeComputedFailsItsCommand) {
  OpenPart("a.m3d");
  const std::string failure = "Операция «Обработка» не рассчитана: Не задана подача";
  g_editFeed = 0;
  zavek::ui::ClearTranscript();
  LIBRARYENTRY(2);
  ASSERT_EQ(Kinds(), (std::vector<int>{1}));
  EXPECT_TRUE(CurrentPlan()->turns[0]->HasDiagnostic());
  EXPECT_EQ(MillRecords(), (std::vector<int>{0}));
  EXPECT_EQ(std::string(LibraryCommandFailure()), failure);
  EXPECT_TRUE(HasMessage(failure));

  // Edited with a feed: computed, the command succeeds.
  g_editFeed = 100;
  zavek::ui::ClearTranscript();
  ClearCommandFailure();
  ExecutePlanAction(1, 2, 0);
  EXPECT_FALSE(CurrentPlan()->turns[0]->HasDiagnostic());
  EXPECT_STREQ(LibraryCommandFailure(), "");
  EXPECT_TRUE(Messages().empty());
}

// The setup's OK saves the part and loads the stock: either failing fails
// the command with what the user was shown; a cancelled panel is no failure.
TEST_F(PlanTest, SetupThatCannotSaveThePartOrLoadTheStockFailsItsCommand) {
  OpenPart("a.m3d");
  struct Case {
    int answer;
    std::u16string part, stock, failure;
  };
  const Case cases[] = {
      {1, u"Не удалось сохранить файл детали", u"", u"Не удалось сохранить файл детали"},
      {1, u"", u"Не найден файл заготовки\nstock.m3d", u"Не найден файл заготовки\nstock.m3d"},
      {1, u"Не удалось сохранить файл детали", u"Не найден файл заготовки", u"Не удалось сохранить файл детали"},
      {1, u"", u"", u""},
      {2, u"Не удалось сохранить файл детали", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(c.failure));
    link.spidAnswer = c.answer;
    link.partFailure = c.part;
    link.stockFailure = c.stock;
    ClearCommandFailure();
    LIBRARYENTRY(1);
    EXPECT_EQ(CommandFailure(), c.failure);
  }
}
