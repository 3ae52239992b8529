// The operation panel: an operation edited through its panel with the queue
// UI driver. Values land in the working copy, OK copies them back, Cancel
// leaves the operation as it was; picks, the allowance check, the feed and
// spindle modes, the NC preview and the statistics.
#include <BRepPrimAPI_MakeBox.hxx>

#include <cmath>
#include <string>

#include "OperationTestSupport.h"
#include "display/VisualScene.h"
#include "operation/MillPanel.h"
#include "operation/Region3D.h"
#include "platform/host/PropertyManager.h"
#include "platform/os/NumberText.h"

namespace optest {
namespace {

using zavek::ui::ModalScript;

// An operation kind with CMill as a virtual base (as every operation class
// has it): after the base it turns its contours into frames.
class PanelMill : public virtual CMill {
 public:
  PanelMill() {
    nTypeMill = kMillZLayers;
    sNameMill = Bstr(u"Проба");
    sNameDefault = Bstr(u"Пробная обработка");
    NshpInput = Nshp = 1000;
    SpodInput = Spod = 200;
  }
  ~PanelMill() override { FreeContours(); }
  PanelMill& operator=(const PanelMill& other) {
    CMill::operator=(other);
    FreeContours();
    for (CContour* c : other.contours) contours.push_back(c->Clone());
    return *this;
  }
  bool CreateContourPath() override {
    if (!CMill::CreateContourPath()) return false;
    for (CContour* c : contours) PathToFrames(c, listCadres);
    FinishFrames();
    return true;
  }
  void AddSquare(double z) {
    CContour* c = (new CContour)->Init();
    const double p[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    for (int i = 0; i < 4; ++i) c->elements.Append((new CElement)->Init(p[i][0], p[i][1], z, p[i + 1][0], p[i + 1][1], z, 'L', 0));
    contours.push_back(c);
  }
  void FreeContours() {
    for (CContour* c : contours) {
      c->Free();
      delete c;
    }
    contours.clear();
  }
  std::vector<CContour*> contours;
};

class PanelOfMill : public CMillPanel, public PanelMill {
 public:
  explicit PanelOfMill(PanelMill* edited) : edited_(edited) {}
  void LoadWorkingCopy() override { PanelMill::operator=(*edited_); }
  void ApplyWorkingCopy() override { *edited_ = static_cast<const PanelMill&>(*this); }

 private:
  PanelMill* edited_;
};

class MillPanelTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
    AddTool(u"Фреза 10", 5.0);
    op.nToolPosition = 0;
    op.Rcorrect = 5.0;
    op.isQuiet = true;
    plan->turns = {&op};
  }
  void TearDown() override {
    plan->turns.clear();
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    OperationTest::TearDown();
  }
  ModalScript Script() { return ModalScript::Panel("Проба"); }
  // Edits op in a new panel; the panel stays for inspection.
  int Edit(ModalScript script) {
    panel = std::make_unique<PanelOfMill>(&op);
    panel->LoadWorkingCopy();
    driver.QueueModal(std::move(script));
    return panel->RunPanel();
  }
  // A face of a box in the part, by index.
  std::vector<int> BoxFaces() {
    auto part = doc->TopPart();
    return part->FaceIds(part->AddBody(BRepPrimAPI_MakeBox(10, 10, 10).Shape(), "box"));
  }

  int savedVersion = 0;
  PanelMill op;
  std::unique_ptr<PanelOfMill> panel;
};

ModalScript& Edits(ModalScript& s) {
  return s.Set("Припуск", "1,5")
      .Check("Вкл. охлаждение", false)
      .Set("Nшп, об/мин", "1500")
      .Set("Подача, s, мм/мин", "320")
      .Check("Вкл. автоматическое именование", false)
      .Set("Имя обработки", u"Чистовая");
}

TEST_F(MillPanelTest, OkCopiesTheWorkingCopyBack) {
  ModalScript s = Script();
  EXPECT_EQ(Edit(Edits(s).Ok()), 1);
  EXPECT_DOUBLE_EQ(op.pRegion->Pripusk, 1.5);
  EXPECT_FALSE(op.isCooler);
  EXPECT_DOUBLE_EQ(op.Nshp, 1500);
  EXPECT_DOUBLE_EQ(op.NshpInput, 1500);
  EXPECT_DOUBLE_EQ(op.Spod, 320);
  EXPECT_FALSE(op.isAutoName);
  EXPECT_EQ(op.sNameMill.Utf8(), "Чистовая");
  EXPECT_EQ(g_IsBusy, 0);
  EXPECT_EQ(panel->pPropertyManager->Caption(), u"Проба\n(Тип обработки - Пробная обработка)");
  EXPECT_EQ(panel->pPropertyManager->PanelMode(), 3);
  driver.ExpectAllConsumed();
}

TEST_F(MillPanelTest, CancelLeavesTheOperationAndDropsTheWorkingCopysDisplay) {
  op.AddSquare(-2);
  ModalScript s = Script();
  // Opening the correction tab recomputes the working copy's path and shows it.
  EXPECT_EQ(Edit(Edits(s).Set("Коррекция инструмента", "1").Cancel()), 2);
  EXPECT_DOUBLE_EQ(op.pRegion->Pripusk, 0);
  EXPECT_TRUE(op.isCooler);
  EXPECT_DOUBLE_EQ(op.Nshp, 1000);
  EXPECT_DOUBLE_EQ(op.Spod, 200);
  EXPECT_EQ(op.sNameMill.Utf8(), "Проба");
  EXPECT_TRUE(op.listCadres.IsEmpty());   // the working copy computed, not the operation
  EXPECT_FALSE(panel->listCadres.IsEmpty());
  EXPECT_FALSE(GetVisualScene()->paths.IsEmpty());
  panel.reset();
  // The scene keeps nothing of the dropped working copy.
  EXPECT_TRUE(GetVisualScene()->paths.IsEmpty());
  EXPECT_TRUE(GetVisualScene()->models.IsEmpty());
}

TEST_F(MillPanelTest, AllowanceOutsideZeroTo500IsRefusedAndKept) {
  struct Case {
    const char* text;
    bool taken;
  };
  const Case cases[] = {{"500", false}, {"499.999", true}, {"-0.001", false}, {"0", true}, {"-0.0000005", true}};
  for (const Case& c : cases) {
    zavek::ui::ClearTranscript();
    const double before = 3.0;
    op.pRegion->Pripusk = before;
    EXPECT_EQ(Edit(Script().Set("Припуск", c.text).Ok()), 1) << c.text;
    double entered = 0;
    zavek::os::ParseDouble(c.text, entered);
    EXPECT_DOUBLE_EQ(op.pRegion->Pripusk, c.taken ? entered : before) << c.text;
    const bool refused = zavek::ui::TranscriptText().find("Припуск должен быть от 0 до 500") != std::string::npos;
    EXPECT_EQ(refused, !c.taken) << c.text;
    // A refused value does not stay in the edit either.
    if (!c.taken) {
      EXPECT_DOUBLE_EQ(panel->pEditPripusk->Value().ToDouble(), before) << c.text;
    }
  }
}

TEST_F(MillPanelTest, PickedFacesLandInTheRegionsFaceList) {
  std::vector<int> faces = BoxFaces();
  const std::string f1 = std::to_string(faces[1]), f3 = std::to_string(faces[3]);
  EXPECT_EQ(Edit(Script().Set("@pick", f1.c_str()).Set("@pick", f3.c_str()).Set("@pick", f1.c_str()).Ok()), 1);
  EXPECT_EQ(LastPickAnswer(), 3);
  // The face picked twice left the list again; the other one stays.
  ASSERT_EQ(op.pRegion->listFaces.Count(), 1);
  auto face = ComPtr<IModelEntity>::QueryFrom(op.pRegion->listFaces.Head()->ComObject());
  ASSERT_TRUE(face);
  EXPECT_EQ(face->FaceId(), faces[3]);
  EXPECT_EQ(panel->pListFaces->RowCount(), 1);
  EXPECT_TRUE(panel->pFacesButtons->ButtonEnabled(kButtonClearList));
  // The operation's region keeps no control of the panel.
  EXPECT_FALSE(op.pRegion->pFaceList);

  // The clear button empties the list; Cancel keeps the operation's face.
  EXPECT_EQ(Edit(Script().Press("Опорные грани/10653").Cancel()), 2);
  EXPECT_EQ(panel->pRegion->listFaces.Count(), 0);
  EXPECT_FALSE(panel->pFacesButtons->ButtonEnabled(kButtonClearList));
  EXPECT_EQ(op.pRegion->listFaces.Count(), 1);
}

// The reference faces are the host's selection: a pick selects, a second
// pick unselects, the clear button clears, the region tab selects them all
// again when it opens; the face list names each face's feature.
TEST_F(MillPanelTest, ReferenceFacesAreTheHostsSelection) {
  std::vector<int> faces = BoxFaces();
  const std::string f1 = std::to_string(faces[1]), f3 = std::to_string(faces[3]);
  ComPtr<ISelectionManager> selection = ComPtr<ISelectionManager>::QueryFrom(doc.Get());
  ASSERT_TRUE(selection);
  struct Seen {
    std::vector<int> counts;
  };
  static Seen* seen = nullptr;
  Seen record;
  seen = &record;
  struct Probe : PanelOfMill {
    using PanelOfMill::PanelOfMill;
    int OnObjectPicked(IUnknown* picked) override {
      const int r = PanelOfMill::OnObjectPicked(picked);
      seen->counts.push_back(ComPtr<ISelectionManager>::QueryFrom(
                                 zavek::host::Host().ActiveDocument().Get())->SelectedCount());
      return r;
    }
  };
  auto probe = std::make_unique<Probe>(&op);
  probe->LoadWorkingCopy();
  driver.QueueModal(Script().Set("@pick", f1.c_str()).Set("@pick", f3.c_str()).Set("@pick", f1.c_str()).Ok());
  EXPECT_EQ(probe->RunPanel(), 1);
  EXPECT_EQ(record.counts, (std::vector<int>{1, 2, 1}));
  ASSERT_EQ(selection->SelectedCount(), 1);
  EXPECT_EQ(selection->SelectedObject(0)->FaceId(), faces[3]);
  EXPECT_EQ(probe->pListFaces->RowText(0), u" Грань: box");

  // The region tab opened again selects the operation's faces anew.
  selection->UnselectAll();
  EXPECT_EQ(Edit(Script().Set("Заготовка", "1").Set("Область обработки", "1").Ok()), 1);
  ASSERT_EQ(selection->SelectedCount(), 1);
  EXPECT_EQ(selection->SelectedObject(0)->FaceId(), faces[3]);
  // The clear button clears the selection too.
  EXPECT_EQ(Edit(Script().Press("Опорные грани/10653").Cancel()), 2);
  EXPECT_EQ(selection->SelectedCount(), 0);
  seen = nullptr;
}

TEST_F(MillPanelTest, PicksAreTakenOnlyOnTheRegionTabAndPassWhileClosing) {
  std::vector<int> faces = BoxFaces();
  ComPtr<IModelEntity> face = FaceEntity(doc.Get(), faces[0]);
  ASSERT_TRUE(face);
  EXPECT_EQ(Edit(Script().Set("Режимы резания", "1").Ok()), 1);
  // After the run nResult is 1: everything passes, picks do nothing.
  EXPECT_TRUE(panel->FilterSelection(face.Get()));
  EXPECT_EQ(panel->OnObjectPicked(face.Get()), 1);
  panel->nResult = 0;
  EXPECT_EQ(panel->nActiveTab, kTabModes);
  EXPECT_FALSE(panel->FilterSelection(face.Get()));
  EXPECT_EQ(panel->OnObjectPicked(face.Get()), 0);
  panel->nActiveTab = kTabRegion;
  EXPECT_TRUE(panel->FilterSelection(face.Get()));
  EXPECT_EQ(panel->OnObjectPicked(nullptr), 0);
  const int timersBefore = HostTimers()->ActiveCount();
  EXPECT_EQ(panel->OnObjectPicked(face.Get()), 3);
  EXPECT_EQ(panel->pRegion->listFaces.Count(), 1);
  // The region is computed once the picks pause, not per pick: a second
  // pick (the face unpicked) leaves one refresh due.
  EXPECT_TRUE(panel->pRegion->IsChanged());
  EXPECT_EQ(panel->OnObjectPicked(face.Get()), 3);
  EXPECT_EQ(HostTimers()->ActiveCount(), timersBefore + 1);
  HostTimers()->RunTimers(0, 2000);
  EXPECT_FALSE(panel->pRegion->IsChanged());
  EXPECT_EQ(HostTimers()->ActiveCount(), timersBefore);
  // A refresh still due when the panel ends is dropped with it.
  EXPECT_EQ(panel->OnObjectPicked(face.Get()), 3);
  panel->NotifyPlan();
  EXPECT_EQ(HostTimers()->ActiveCount(), timersBefore);
}

TEST_F(MillPanelTest, TabsOpenOneAtATime) {
  EXPECT_EQ(Edit(Script().Set("Режимы резания", "1").Set("Свойства/статистика", "1").Ok()), 1);
  EXPECT_EQ(panel->nActiveTab, kTabProperties);
  EXPECT_EQ(panel->nPanelTab, kTabProperties);
  EXPECT_TRUE(panel->pTabProperties->Expanded());
  EXPECT_FALSE(panel->pTabModes->Expanded());
  EXPECT_FALSE(panel->pTabRegion->Expanded());
}

TEST_F(MillPanelTest, FeedPerToothAndSpindleFromCuttingSpeed) {
  EXPECT_EQ(Edit(Script()
                     .Set("Способ задания подачи", u"Подача на зуб")
                     .Set("sz, мм/зуб", "0.05")
                     .Set("Число зубьев", "4")
                     .Ok()),
            1);
  EXPECT_EQ(op.indSpod, 1);
  EXPECT_NEAR(op.Spod, 200.0, 1e-9);   // 4 x 0.05 x 1000
  EXPECT_TRUE(panel->pEditSpod->ReadOnly());

  op.Vcut = 0;
  EXPECT_EQ(Edit(Script()
                     .Set("Способ задания частоты вращения шпинделя", u"Скорость резания Vрез")
                     .Set("Vрез, м/мин", "100")
                     .Ok()),
            1);
  EXPECT_EQ(op.indNshp, 1);
  EXPECT_NEAR(op.Nshp, 3183.1, 0.05);   // 100 x 500 / pi / 5
  // The feed per tooth follows the speed.
  EXPECT_NEAR(op.Spod, 4 * 0.05 * op.Nshp, 1e-9);

  // Without a correction radius the speed is 0, with the message.
  op.Rcorrect = 0;
  op.isAutoRadius = false;
  zavek::ui::ClearTranscript();
  EXPECT_EQ(Edit(Script().Set("Vрез, м/мин", "120").Ok()), 1);
  EXPECT_DOUBLE_EQ(op.Nshp, 0);
  EXPECT_NE(zavek::ui::TranscriptText().find("Не задан диаметр инструмента"), std::string::npos);
}

TEST_F(MillPanelTest, ToolListAndNcPreview) {
  AddTool(u"Сверло", 0.05);
  op.AddSquare(-2);
  EXPECT_EQ(Edit(Script().Set("Таблица инструментов", "1").Ok()), 1);
  EXPECT_EQ(op.nToolPosition, 1);
  EXPECT_EQ(panel->pListTools->RowText(0), u"Поз.1 - d10 Фреза 10");
  EXPECT_EQ(panel->pListTools->RowText(1), u"Поз.2 - Сверло");

  // The tool tab recomputes the working copy and previews its NC text.
  panel->nResult = 0;
  panel->nPanelTab = kTabRegion;
  panel->nToolPosition = 0;
  panel->RefreshControls(kTabTool);
  ASSERT_FALSE(panel->listCadres.IsEmpty());
  const int rows = panel->pListProgram->RowCount();
  ASSERT_GT(rows, 0);
  bool hasMove = false;
  for (int r = 0; r < rows; ++r)
    hasMove = hasMove || panel->pListProgram->RowText(r).find(u"X10") != std::u16string::npos;
  EXPECT_TRUE(hasMove);
  EXPECT_EQ(panel->pListProgram->Caption(), u"Траектория, в мм");
  EXPECT_EQ(panel->pListTools->SelectedRow(), 0);

  // A preview row marks the frame that wrote it; a row past every line
  // keeps the frame marked before.
  int lastWriting = -1, index = 0;
  for (CNode* n = panel->listCadres.Head(); n; n = n->next, ++index)
    if (n->As<CCadreISO>()->GetLineCount() > 0) lastWriting = index;
  panel->nSelectedFrame = 0;
  panel->OnListSelect(panel->pListProgram.Get(), rows - 1, true);
  EXPECT_EQ(panel->nSelectedFrame, lastWriting);
  panel->nSelectedFrame = 3;
  panel->OnListSelect(panel->pListProgram.Get(), 0, true);   // the program's head line
  EXPECT_EQ(panel->nSelectedFrame, 3);
  panel->nSelectedFrame = 3;
  panel->OnListSelect(panel->pListProgram.Get(), 100000, true);
  EXPECT_EQ(panel->nSelectedFrame, 3);

  // Statistics of the working copy's path.
  panel->RefreshControls(kTabProperties);
  double work = 0;
  ASSERT_TRUE(zavek::os::ParseDouble(Bstr(panel->pGridStatistics->Cell(1, 1)).Utf8(), work));
  EXPECT_GE(work, 40.0 - 1e-6);
}

TEST_F(MillPanelTest, SetupWithoutToolPositions) {
  setup->tools.clear();
  op.nToolPosition = -1;
  EXPECT_EQ(Edit(Script().Ok()), 1);
  EXPECT_EQ(panel->pListTools->RowCount(), 0);
  panel->nResult = 0;
  panel->ShowProgramPreview();
  ASSERT_GT(panel->pListProgram->RowCount(), 0);
  EXPECT_EQ(panel->pListProgram->RowText(0), u"Инструмент не выбран");
}

TEST_F(MillPanelTest, OkTwiceAndTheStockDisplayFlagComesBack) {
  setup->isShowStock = true;
  EXPECT_EQ(Edit(Script().Ok()), 1);
  EXPECT_TRUE(setup->isShowStock);   // hidden for the run, shown again after it
  EXPECT_EQ(panel->OnButtonClick(kPanelButtonOk), 1);   // a second OK is ignored
  EXPECT_EQ(panel->nResult, 1);
}

}  // namespace
}  // namespace optest
