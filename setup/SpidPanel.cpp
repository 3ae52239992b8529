/*
 * Lets the user edit a setup on a property panel with seven tabs. CPanelSPID copies the caller's
 * setup into its own CSPID part, OnInitPanel fills the controls from that copy, and the
 * notification handlers write edits to it and redraw. OnButtonClick assigns the copy to the caller
 * on OK; on Cancel it reloads caller models that differ from the copy. Flags silence notifications
 * the panel causes itself, while NotifyPlan drops the previews and switches the setup's displays
 * back on. Tool positions count from 0 in Tools but from 1 in the table, whose row 0 is the
 * heading.
 */
#include "setup/SpidPanel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/MathFacade.h"
#include "display/ModelTess.h"
#include "platform/com/ComError.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SetupPanels.h"
#include "setup/SetupValues.h"
#include "postproc/ParametersPart.h"
#include "shell/HostConnection.h"
#include "shell/HostSelection.h"
#include "shell/Plan.h"
#include "shell/PlanTree.h"
#include "shell/Settings.h"

using namespace zavek::host;

namespace {

// Null until SetToolCatalogRunner gives one; without it the catalog button of the tool table
// returns and changes nothing.
ToolCatalogRunner g_ToolCatalog = nullptr;

// A program-wide guard of the tab handler: the panel's own collapsing of
// tabs is not taken for the user's.
bool g_TabHandlerFree = true;

constexpr int kHelpTopicToolTab = 71002;
constexpr int kHelpTopicInitialPoint = 71003;
constexpr int kHelpTopicFixtures = 71004;
constexpr int kHelpTopicSafety = 71005;

// Button ids.
constexpr int kFromFile = 10003;
constexpr int kPredefined = 10004;
constexpr int kFitToPart = 10807;
constexpr int kCopyTable = 10650;
constexpr int kFromCatalog = 10651;
constexpr int kToolFromFile = 10652;
// One id serves both the stock link button and the tool table's bar. OnControlButton finds out
// which control was pressed before it looks at the id, so the two do not clash; kFromFile is
// shared in the same way by two groups of the stock page.
constexpr int kRemove = 10653;
constexpr int kUp = 10654;
constexpr int kDown = 10655;
constexpr int kVariableTable = 10656;

// From major version 17 on the host gets other button images, fuller captions, a spacer tab and a
// first selection on the tool tab; older hosts take the other branch at each of these places.
bool NewHost() { return g_HostMajorVersion >= 17; }
// Older hosts get the button id as the image id, so there the newImage argument goes unused.
int Image(int id, int newImage) { return NewHost() ? newImage : id; }
// Null for newer hosts, where Group names the library through SetLibraryName instead.
const void* ImageModule() { return NewHost() ? nullptr : g_ModuleHandle; }

// Makes a control of the given kind and asks it for the interface T. A control that does not offer
// T ends in a ComError here, so callers can use the result untested.
template <class T>
ComPtr<T> Add(IPropertyTab* tab, int kind) {
  ComPtr<T> typed = ComPtr<T>::QueryFrom(tab->Controls()->Add(kind).Get());
  if (!typed) throw ComError(E_POINTER, "the host made no control of that kind");
  return typed;
}

void Texts(IPropertyControl* c, const std::u16string& name, const std::u16string& tip,
           const std::u16string& hint = std::u16string()) {
  c->SetName(name);
  c->SetCaption(name);
  c->SetTip(tip);
  // An empty hint means that the tip serves for both.
  c->SetHint(hint.empty() ? tip : hint);
}

void Rename(IPropertyControl* c, const std::u16string& name) {
  c->SetName(name);
  c->SetCaption(name);
}

ComPtr<IPropertyEdit> RealEdit(IPropertyTab* tab, const std::u16string& name, const std::u16string& tip,
                               const std::u16string& hint, double minimum, double maximum, double value) {
  ComPtr<IPropertyEdit> e = Add<IPropertyEdit>(tab, kControlRealEdit);
  Texts(e.Get(), name, tip, hint);
  e->SetRange(minimum, maximum);
  e->SetValue(Variant(value));
  return e;
}

ComPtr<IPropertyCheckBox> CheckBox(IPropertyTab* tab, const std::u16string& name, const std::u16string& tip,
                                   int checkedImage, int clearImage, bool value) {
  ComPtr<IPropertyCheckBox> c = Add<IPropertyCheckBox>(tab, kControlCheckBox);
  Texts(c.Get(), name, tip);
  c->SetImages(checkedImage, clearImage, g_ModuleHandle);
  c->SetChecked(value);
  return c;
}

// Buttons and images are paired by position, and the image iterator moves on even on older hosts,
// which do not use the value. The images list must therefore hold at least one entry per button;
// its end is not tested.
ComPtr<IPropertyButtonGroup> Group(IPropertyTab* tab, const std::u16string& name, const std::u16string& tip,
                                   std::initializer_list<std::pair<int, const char16_t*>> buttons,
                                   std::initializer_list<int> images) {
  ComPtr<IPropertyButtonGroup> g = Add<IPropertyButtonGroup>(tab, kControlButtonGroup);
  Texts(g.Get(), name, tip);
  auto image = images.begin();
  for (const auto& b : buttons) {
    g->AddButton(b.first, Image(b.first, *image++), b.second, ImageModule());
    if (NewHost()) g->SetLibraryName(g_LibraryHostName.Utf16());
  }
  return g;
}

// Compares object identity, as the same control can arrive through a different interface pointer.
// A null member matches nothing, so a control that was not made is passed over.
bool Is(IPropertyControl* control, IUnknown* member) { return member && IsSameComObject(control, member); }

std::u16string Number(double v) { return zavek::os::Utf8ToUtf16(zavek::os::FormatG(v)); }
std::u16string Int(long long v) { return zavek::os::Utf8ToUtf16(zavek::os::FormatInt(v)); }

// A number of a cell text as far as it forms one ("," taken as "."); 0 when
// the text does not begin with one.
double CellNumber(const std::u16string& text) {
  std::string s = zavek::os::Utf16ToUtf8(text);
  for (char& c : s)
    if (c == ',') c = '.';
  return zavek::os::AtoF(s);
}

std::u16string FormatPosition(const char16_t* format, int number) {
  std::u16string text = format;
  const size_t at = text.find(u"%d");
  // Only the first %d is replaced, so position 3 turns "№%d" into "№3"; a format without it comes
  // back unchanged.
  if (at != std::u16string::npos) text.replace(at, 2, Int(number));
  return text;
}

}  // namespace

void SetToolCatalogRunner(ToolCatalogRunner runner) { g_ToolCatalog = runner; }
ToolCatalogRunner CurrentCatalogRunner() { return g_ToolCatalog; }

// ---------------------------------------------------------------- life cycle

CPanelSPID::CPanelSPID(CSPID* setup) : pCaller(setup) {
  // The test comes before the copy below, which dereferences the pointer.
  if (!setup) throw ComError(E_POINTER, "no setup for the setup panel");
  // From here on the panel works on its own values; the caller's setup keeps them only through the
  // commit in OnButtonClick.
  CSPID::operator=(*setup);
  // -1 stands for no selected tool; otherwise this is the index in Tools, one less than the table
  // row.
  indTool = -1;
}

CPanelSPID::~CPanelSPID() {
  // NotifyPlan deletes the same objects and clears the pointers, so these deletes do nothing after
  // it and serve a panel that ends without it.
  delete pToolPreview;
  pToolPreview = nullptr;
  delete pSafetyPlaneTess;
  delete pRetractPlaneTess;
  pSafetyPlaneTess = pRetractPlaneTess = nullptr;
  // The working copy's display objects go with it; the setup keeps its own.
  HideStock();
  TableStock.DeletePreview();
}

// ---------------------------------------------------------------- build

bool CPanelSPID::OnInitPanel() {
  pPropertyManager->SetCaption(u"Модуль ЗАВЕК");
  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  if (!tabs) throw ComError(E_POINTER, "the panel has no tabs");
  // A tab that exists before the panel adds its own is hidden; when there is none the step is
  // skipped.
  if (ComPtr<IPropertyTab> first = tabs->Item(Variant())) first->SetVisible(false);
  if (NewHost()) {
    ComPtr<IPropertyTab> spacer = tabs->Add(u".......");
    spacer->Controls()->Add(kControlSeparator)->SetVisible(false);
  }
  static const char16_t* const kTabs[7] = {u"Форма заготовки",   u"Таблица инструментов", u"Исходная точка",
                                           u"Приспособления",    u"Зона безопасности",    u"Станочная база",
                                           u"Параметры детали"};
  static const int kBitmaps[7] = {10004, 10082, 10083, 10078, 10129, 10135, 10081};
  // pTabs counts from 0, while RefreshControls takes numbers from 1, so pTabs[3] is handled there
  // as case 4.
  for (int i = 0; i < 7; ++i) {
    pTabs[i] = tabs->Add(kTabs[i]);
    if (!pTabs[i]) throw ComError(E_POINTER, "the host made no tab");
    pTabs[i]->SetBitmap(kBitmaps[i], g_ModuleHandle);
    if (i == 2) pTabs[i]->SetVisible(false);  // the initial point cannot be edited
  }
  currentTab = 0;
  isToolTabVisited = 0;
  pTabs[0]->SetVisible(true);
  pTabs[0]->SetExpanded(true);
  GetPlanTree()->ShowControl();

  // ---- tab 1 "Форма заготовки"
  IPropertyTab* t1 = pTabs[0].Get();
  pStockMethod = Group(t1, u"Способ задания заготовки", u"Способ задания заготовки",
                       {{kFromFile, u"Из файла"}, {kPredefined, u"Предопределенные формы заготовки"}}, {57433, 57431});
  pStockMethod->SetCheckMode(2);
  // SposobBuildSource is 0 for a model file and 1 for a predefined shape. Any other value leaves
  // both buttons up, and neither set of stock controls is switched in further down.
  pStockMethod->SetButtonChecked(kFromFile, SposobBuildSource == 0);
  pStockMethod->SetButtonChecked(kPredefined, SposobBuildSource == 1);
  t1->Controls()->Add(kControlSeparator);
  pStockFile = Add<IPropertyEdit>(t1, kControlTextEdit);
  Texts(pStockFile.Get(), u"Файл модели", u"Файл модели заготовки");
  pStockFile->SetValue(Variant(sFileModelSour.Utf16()));
  pOpenFile = Group(t1, u"", u"Открыть файл", {{kFromFile, u"Открыть файл заготовки"}}, {57433});
  pRemoveLink = Group(t1, u"", u"Удалить ссылку на файл", {{kRemove, u"Удалить ссылку на файл"}}, {57448});
  SetHelpContext(kHelpTopicSetupPanel);
  // The stock shapes: the table's page with the size grid and the placement
  // (offsets and rotations) of the selected shape.
  TableStock.BuildPage(t1, u"");
  pFitToPart = Group(t1, u"", u"Настроить заготовку по габаритам детали",
                     {{kFitToPart, u"Настроить заготовку по габаритам детали"}}, {57450});
  // Stays hidden until ShowTableStockControls, because fitting changes the selected row of
  // TableStock and means nothing for a stock file.
  pFitToPart->SetVisible(false);
  pShowStock = CheckBox(t1, u"", u"Показать/скрыть заготовку", 10108, 10107, true);
  pRebuild = CheckBox(t1, u"Перестраивать модель", u"Перестраивать 3D-модель заготовки", 0, 0, isRebuildStock);
  t1->Controls()->Add(kControlSeparator);
  pStockKind = Add<IPropertyCombo>(t1, kControlCombo);
  Texts(pStockKind.Get(), u"Тип заготовки", u"Метод получения заготовки (для расчета режимов резания)");
  pStockKind->SetListOnly(true);
  for (const char16_t* kind : {u"Прокат", u"Поковка", u"Холодная вытяжка", u"Отливка"}) pStockKind->AddItem(kind);
  // Values outside 0 to 3 select nothing: 3 picks the fourth item, while 4 gives -1.
  pStockKind->SetCurrentIndex(nSposobStock >= 0 && nSposobStock < 4 ? nSposobStock : -1);
  if (SposobBuildSource == 0)
    ShowFileStockControls();
  else if (SposobBuildSource == 1)
    ShowTableStockControls();

  // ---- tab 2 "Таблица инструментов"
  IPropertyTab* t2 = pTabs[1].Get();
  pPositions = Add<IPropertyEdit>(t2, kControlIntEdit);
  Texts(pPositions.Get(), u"Число позиций", u"Число позиций");
  pPositions->SetHelpTopic(kHelpTopicToolTab);
  // Both limits are applied again in OnControlValueChanged, which clamps the entered number.
  pPositions->SetRange(0, kMaxToolPositions);
  pPositions->SetValue(Variant(static_cast<int>(Npositions)));
  pToolTable = Add<IPropertyList>(t2, kControlList);
  Texts(pToolTable.Get(), u"Таблица инструментов", u"Таблица инструментов");
  pToolTable->SetHelpTopic(kHelpTopicToolTab);
  pToolButtons = pToolTable->ButtonBar();
  if (!pToolButtons) throw ComError(E_POINTER, "the tool table has no button bar");
  const std::pair<int, int> kBar[] = {{kFromCatalog, 57445}, {kToolFromFile, 57433}, {kRemove, 57448}, {kUp, 57447},
                                      {kDown, 57446},        {kVariableTable, 57449}, {kCopyTable, 57419}};
  const char16_t* const kBarTips[] = {u"Добавить инструмент из Каталога", u"Добавить инструмент из файла",
                                      u"Удалить инструмент", u"Переместить вверх", u"Переместить вниз",
                                      u"Таблица переменных", u"Копировать таблицу инструментов из другого файла"};
  for (size_t i = 0; i < 7; ++i) {
    pToolButtons->AddButton(kBar[i].first, Image(kBar[i].first, kBar[i].second), kBarTips[i], ImageModule());
    // No tool is selected yet, so only copying a whole table is possible at first. OnListSelect
    // and UpdateVariableTableButton enable the other buttons.
    pToolButtons->SetButtonEnabled(kBar[i].first, kBar[i].first == kCopyTable);
  }
  pShowTool = CheckBox(t2, NewHost() ? u"Показать инструмент" : u"Показать/скрыть инструмент",
                       u"Показать/скрыть инструмент", 10124, 10123, true);
  pShowTool->SetHelpTopic(kHelpTopicToolTab);
  pToolParams = Add<IPropertyGrid>(t2, kControlGrid);
  Texts(pToolParams.Get(), u"Параметры инструмента", u"Параметры инструмента");
  pToolParams->SetHelpTopic(kHelpTopicToolTab);
  // Position -1 writes the headings alone.
  FillToolParameters(-1);

  // ---- tab 3 "Исходная точка"
  IPropertyTab* t3 = pTabs[2].Get();
  static const char16_t* const kInitial[3] = {u"Координаты исходной точки: X=", u" Y=", u" Z="};
  const double initial[3] = {InitialPoint.X, InitialPoint.Y, InitialPoint.Z};
  for (int k = 0; k < 3; ++k) {
    pInitial[k] = RealEdit(t3, kInitial[k], u"Координаты исходной точки (задаются в системе координат ЗАВЕК)",
                           u"Координаты исходной точки", -500.0, 500.0, initial[k]);
    pInitial[k]->SetHelpTopic(kHelpTopicInitialPoint);
  }
  pShowInitial = CheckBox(t3, NewHost() ? u"Показать Исходную точку" : u"", u"Показать/скрыть Исходную точку", 10128,
                          10127, false);
  pShowInitial->SetHelpTopic(kHelpTopicInitialPoint);

  // ---- tab 4 "Приспособления"
  pShowFixtures = CheckBox(pTabs[3].Get(), NewHost() ? u"Показать приспособления" : u"",
                           u"Показать/скрыть приспособления", 10126, 10125, true);
  pShowFixtures->SetHelpTopic(kHelpTopicFixtures);
  TableGadgets.BuildPage(pTabs[3].Get(), u"");

  // ---- tab 5 "Зона безопасности"
  IPropertyTab* t5 = pTabs[4].Get();
  const std::u16string safety = u"Координата Z плоскости безопасности", retract = u"Координата Z плоскости отвода";
  pSafetyPlane = RealEdit(t5, NewHost() ? u"Z плоскости безопасности" : safety, safety, safety, -1000.0, 1000.0,
                          SaftyZone.Z0);
  t5->Controls()->Add(kControlSeparator);
  pRetractPlane =
      RealEdit(t5, NewHost() ? u"Z плоскости отвода" : retract, retract, retract, -1000.0, 1000.0, SaftyZone.Z1);
  pShowPlanes = CheckBox(t5, NewHost() ? u"Показать плоскости" : u"", u"Показать/скрыть плоскости", 10130, 10129, false);
  pShowPlanes->SetHelpTopic(kHelpTopicSafety);

  // ---- tab 6 "Станочная база"
  pShowMachineBase = CheckBox(pTabs[5].Get(), NewHost() ? u"Показать станочную базу" : u"",
                              u"Показать/скрыть станочную базу", 10136, 10135, true);
  pShowMachineBase->SetHelpTopic(kHelpTopicSafety);
  TableMachine.BuildPage(pTabs[5].Get(), u"");

  ClearHostSelection();
  if (pRequest) pRequest->SetPrompt(u".....");
  if (pCaller) pCaller->SelectLSC();

  // ---- tab 7 "Параметры детали"
  IPropertyTab* t7 = pTabs[6].Get();
  pUpdateParams = t7->Controls()->Add(kControlButton);
  Texts(pUpdateParams.Get(), u" Обновить параметры", u"Обновить параметры детали");
  pPartParams = Add<IPropertyGrid>(t7, kControlGrid);
  if (!NewHost()) Texts(pPartParams.Get(), u"Список параметров", u"Список параметров");
  // One row for the headings. FillPartParameters lets the plan's parameters resize the grid;
  // without a plan the headings stay alone.
  pPartParams->SetSize(1, 3);
  const int widths[3] = {50, 100, 150};
  for (int c = 0; c < 3; ++c) pPartParams->SetColumnWidth(c, widths[c]);
  pPartParams->SetCell(0, 0, u"Имя");
  pPartParams->SetCell(0, 1, u"Значение");
  pPartParams->SetCell(0, 2, u"Комментарий");
  FillPartParameters();

  // Several of these controls were made with an empty or shorter name. Rename replaces name and
  // caption only, so the tips and hints given at creation remain.
  if (NewHost()) {
    Rename(pStockFile.Get(), u"Файл модели заготовки");
    Rename(pOpenFile.Get(), u"Открыть файл заготовки");
    Rename(pRemoveLink.Get(), u"Удалить ссылку на файл");
    Rename(pFitToPart.Get(), u"По габаритам детали");
    Rename(pShowStock.Get(), u"Показать заготовку");
    pPropertyManager->SetCaption(
        u"Выбор заготовки, инструментов, приспособлений,\nзадание точки смены инструмента и зоны безопасности");
  }
  return true;
}

// ---------------------------------------------------------------- part parameters page

namespace {
// The page's grid as the parameters write their rows (row 0 the header).
class GridVariableTable final : public IPartVariableTable {
 public:
  // Holds a reference only, so the grid has to outlive the adapter; FillPartParameters makes it on
  // the stack for one call.
  explicit GridVariableTable(IPropertyGrid& grid) : grid_(grid) {}
  // Three columns for name, value and comment, as in the headings OnInitPanel writes.
  void SetRowCount(int rows) override { grid_.SetSize(rows, 3); }
  void SetCell(int row, int column, const std::u16string& text) override { grid_.SetCell(row, column, text); }
  // Nothing to do, since each SetCell has already gone to the grid.
  void Update() override {}

 private:
  IPropertyGrid& grid_;
};
}  // namespace

void CPanelSPID::FillPartParameters() {
  CPLAN* plan = CurrentPlan();
  if (!pPartParams || !plan || !plan->partParameters) return;
  GridVariableTable table(*pPartParams);
  plan->partParameters->FillVariableTable(table);
}

void CPanelSPID::UpdatePartParameters() {
  CPLAN* plan = CurrentPlan();
  if (!plan || !plan->partParameters) return;
  // The parameters are read with the stock kind chosen on the panel; the
  // setup keeps its own.
  struct StockKindScope {
    CSPID* setup;
    int32_t saved;
    // Runs on every way out, so the setup gets its own stock kind back even when reading the
    // parameters throws. With kind 1 on the setup and 3 on the panel, the reading sees 3 and the
    // setup is back at 1 afterwards.
    ~StockKindScope() {
      if (setup) setup->nSposobStock = saved;
    }
  } scope{pCaller, pCaller ? pCaller->nSposobStock : 0};
  if (pCaller) pCaller->nSposobStock = nSposobStock;
  plan->ReadPartParameters(true);
  FillPartParameters();
}

// ---------------------------------------------------------------- stock page

void CPanelSPID::ShowFileStockControls() {
  pStockFile->SetVisible(true);
  pOpenFile->SetVisible(true);
  pRemoveLink->SetVisible(true);
  // Reads the current name, so callers that change sFileModelSour set it before calling this.
  pRemoveLink->SetEnabled(!sFileModelSour.empty());
  TableStock.HideControls();
  pFitToPart->SetVisible(false);
  pRebuild->SetVisible(true);
}

// Counterpart of ShowFileStockControls: every control shown there is hidden here and the other way
// round, so a switch in either direction leaves none of the other method's controls behind.
void CPanelSPID::ShowTableStockControls() {
  pStockFile->SetVisible(false);
  pOpenFile->SetVisible(false);
  pRemoveLink->SetVisible(false);
  TableStock.ShowControls();
  pFitToPart->SetVisible(true);
  pRebuild->SetVisible(false);
}

void CPanelSPID::RefreshStockDisplay() {
  // The old display goes first, even with the check box still on, because the shape may have
  // changed since it was shown.
  HideStock();
  // The working copy shows the stock while the check box is on; the setup
  // takes the display over when the panel closes (NotifyPlan).
  isShowStock = pShowStock && pShowStock->Checked();
  if (isShowStock) ShowStock();
  // Without a host, an open document or a 3D view there is nothing to redraw and the step is
  // skipped.
  if (g_Api7Application)
    if (ComPtr<IDocument> d = g_Api7Application->ActiveDocument())
      if (ComPtr<IView3D> view = d->View3D()) view->Update();
}

// ---------------------------------------------------------------- tool page

void CPanelSPID::FillToolTable() {
  if (!pToolTable) return;
  // The former value is restored at the end instead of 1, because callers such as AddToolFromFile
  // have already switched the events off and need them to stay off after this call.
  const uint8_t events = isToolRowEvents;
  isToolRowEvents = 0;
  pToolTable->RemoveAll();
  // The heading takes row 0, which is why the handlers subtract 1 from a row to get a position.
  pToolTable->AddRow(u"Поз. | Наименование | Износ | dL");
  FillToolList(*pToolTable, indTool);
  isToolRowEvents = events;
}

// Shows the visible variables of one tool and remembers in parameterSlots_ which variable each row
// stands for. With four variables and the second hidden, the slots are 0, 2, 3, and an edit of
// grid row 2 goes to Variables[2]. A position outside the table leaves the headings alone.
void CPanelSPID::FillToolParameters(int position) {
  parameterSlots_.clear();
  if (!pToolParams) return;
  const ParamTool* tool = position >= 0 && position < Npositions ? &Tools[position] : nullptr;
  if (tool)
    for (int k = 0; k < tool->Npv && k < kMaxToolVariables; ++k)
      if (!tool->Variables[k].IsHidden()) parameterSlots_.push_back(k);
  pToolParams->SetSize(static_cast<int>(parameterSlots_.size()) + 1, 3);
  pToolParams->SetCell(0, 0, u"Параметр");
  pToolParams->SetCell(0, 1, u"Имя");
  pToolParams->SetCell(0, 2, u"Значение");
  // A null tool leaves parameterSlots_ empty, so the loop does not reach the pointer.
  for (size_t r = 0; r < parameterSlots_.size(); ++r) {
    const ParamToolVariable& v = tool->Variables[parameterSlots_[r]];
    const int row = static_cast<int>(r) + 1;
    pToolParams->SetCell(row, 0, v.sNote.Utf16());
    pToolParams->SetCell(row, 1, v.sName.Utf16());
    pToolParams->SetCell(row, 2, Number(v.Value));
  }
}

// The button works only for a position whose tool has a variable table; with no selection,
// position -1, it is disabled.
void CPanelSPID::UpdateVariableTableButton(int position) {
  const bool has = position >= 0 && position < Npositions && Tools[position].hasVariableTable;
  pToolButtons->SetButtonEnabled(kVariableTable, has);
}

// Marks a row without running the tool branch of OnListSelect, since the row events are off
// meanwhile. A row outside the list, such as one past a shortened table, clears the selection with
// -1.
void CPanelSPID::SelectToolRow(int row) {
  const uint8_t events = isToolRowEvents;
  isToolRowEvents = 0;
  pToolTable->SetSelectedRow(row >= 0 && row < pToolTable->RowCount() ? row : -1);
  isToolRowEvents = events;
}

void CPanelSPID::ShowInitialPointMarker() {
  // Taken from the settings at each call, so a changed colour shows from the next drawing on.
  InitialPointMarker.color = static_cast<std::int32_t>(g_Settings.ColorRapidPath);
  InitialPointMarker.ShowAt(InitialPoint.X, InitialPoint.Y, InitialPoint.Z);
}

void CPanelSPID::RefreshView() {
  if (g_Api7Application)
    if (ComPtr<IDocument> d = g_Api7Application->ActiveDocument())
      if (ComPtr<IView3D> view = d->View3D()) view->Update();
}

void CPanelSPID::RefreshTableDisplay(CTableObj& table, bool shown) {
  // Rows whose mesh a change dropped get one again at their place.
  if (shown) table.BuildModels();
  else table.HideModels();
  if (g_Api7Application)
    if (ComPtr<IDocument> d = g_Api7Application->ActiveDocument())
      if (ComPtr<IView3D> view = d->View3D()) view->Update();
}

void CPanelSPID::ShowToolPreview() {
  // The old mesh goes before any test, so each early return below leaves the panel without a tool
  // preview and not with the former tool's.
  delete pToolPreview;
  pToolPreview = nullptr;
  if (!pShowTool || !pShowTool->Checked()) return;
  if (indTool < 0 || indTool >= Npositions) return;
  ParamTool& tool = Tools[indTool];
  tool.LoadModel();
  // Tested after LoadModel, so that the flag and the path are those it leaves.
  if (tool.isModelMissing || tool.sModelPath.empty()) return;
  // Owned by the panel: deleted by the next call, by NotifyPlan or by the destructor.
  pToolPreview = new CModelTess;
  LoadModelTess(*pToolPreview, tool.sModelPath.Utf16(), false);
  pToolPreview->MoveBy(-tool.CorrectX, -tool.CorrectY, -tool.CorrectZ);
  pToolPreview->ShowAt(0, 0, 0);
  pToolPreview->MoveBy(tool.CorrectX, tool.CorrectY, tool.CorrectZ);
}

void CPanelSPID::OnToolCellEdited(int row, int column, const std::u16string& text) {
  // Row 1 of the table is Tools[0]; the heading and rows past the number of positions are ignored.
  const int l = row - 1;
  if (l < 0 || l >= Npositions) return;
  ParamTool& tool = Tools[l];
  if (column == 1) {
    tool.sPsevName = Bstr(text);
  } else if (column == 2) {
    const double wear = CellNumber(text);
    // The wear may not exceed the radius less 0.01. With Rcorr 5, a wear of 4.9 is accepted, while
    // 4.995 brings the message and the tool keeps its former wear.
    if (wear > tool.Rcorr - 0.01)
      SetupMessageBox(u"Значение износа превышает радиус инструмента", 48);
    else
      tool.Wear = wear;
  } else if (column == 3) {
    tool.CorrectZ = CellNumber(text);
  }
  // The table is written again whichever column was edited, so a refused or only partly numeric
  // text is replaced by the stored value.
  FillToolTable();
}

void CPanelSPID::OnToolParameterEdited(int row, const std::u16string& text) {
  if (indTool < 0 || indTool >= Npositions) {
    SetupMessageBox(u"Инструмент не выбран", 48);
    return;
  }
  // Row 0 holds the headings and has no slot; row 1 belongs to the first slot.
  if (row < 1 || row > static_cast<int>(parameterSlots_.size())) return;
  ParamTool& tool = Tools[indTool];
  ParamToolVariable& v = tool.Variables[parameterSlots_[static_cast<size_t>(row - 1)]];
  // The order matters from here: the new value is applied to the model, the preview is made anew,
  // ReadFileModel follows, and the grid is filled last so that it shows the values the tool holds
  // after all of this.
  v.Value = v.ValueD = CellNumber(text);
  tool.ApplyVariablesToModel();
  ShowToolPreview();
  tool.ReadFileModel();
  FillToolParameters(indTool);
}

// Puts a model file chosen by the user into position l. Cancelling, picking the active document or
// naming a file that does not exist returns before Reset, so the position keeps its tool.
void CPanelSPID::AddToolFromFile(int l) {
  std::optional<std::u16string> path =
      g_Api7Application->ChooseFile(true, u"*.m3d,*.a3d", u"Модели (*.m3d)|*.m3d|Сборки (*.a3d)|*.a3d|", u"");
  if (!path) return;
  ComPtr<IDocument> active = g_Api7Application->ActiveDocument();
  if (active && *path == active->PathName()) {
    ShowHostMessage(u"Файл открыт в текущем окне");
    return;
  }
  if (!zavek::os::FileExists(zavek::os::Utf16ToUtf8(*path))) return;
  // Refilling the table below must not be taken for a selection by the user; the flag gets its
  // former value at the end.
  const uint8_t events = isToolRowEvents;
  isToolRowEvents = 0;
  ParamTool& tool = Tools[l];
  tool.nIndex = l;
  tool.Reset();
  // Each Reset in this code is followed by this assignment, so the tool knows its position
  // whatever Reset leaves in the field.
  tool.nIndex = l;
  tool.isFromCatalog = false;
  tool.sFileName = tool.sModelPath = Bstr(*path);
  std::string name = zavek::os::FileNameOf(zavek::os::Utf16ToUtf8(*path));
  // Cuts the last extension only: "mill.10.m3d" gives "mill.10". A dot in first place is kept, as
  // cutting there would leave an empty name.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  tool.sToolName = tool.sPsevName = Bstr(name);
  FillToolTable();
  if (!tool.CheckFileChanged(false)) tool.ReadFileModel();
  FillToolParameters(l);
  ShowToolPreview();
  if (active) {
    // The slash is part of the compared text, so a folder whose name merely begins alike does not
    // match. For the folder /parts, the file /parts/tools/a.m3d gives tools/a.m3d, while
    // /parts2/a.m3d gets no relative name here.
    const std::u16string folder = active->Folder() + u"/";
    if (path->compare(0, folder.size(), folder) == 0) tool.sRefrName = Bstr(path->substr(folder.size()));
  }
  isToolRowEvents = events;
}

// Swaps two positions, so moving a tool from 2 to 3 brings the former tool 3 to 2. The model files
// of both are then resolved afresh, and the selection follows the moved tool.
void CPanelSPID::MoveTool(int from, int to) {
  g_NoModelRefresh = 0;
  // Sets the flag back to 1 on every way out, including an exception from loading a model.
  struct Restore {
    ~Restore() { g_NoModelRefresh = 1; }
  } restore;
  if (!Tools[to].isModelLoaded && !Tools[to].sFileName.empty()) Tools[to].LoadModel();
  // The display objects move with their rows: taken out before the copies
  // (which would drop them) and put back after, so nothing is freed.
  CUnitChain* units[2] = {Tools[from].pUnits, Tools[to].pUnits};
  CModelTess* meshes[2] = {Tools[from].pMesh, Tools[to].pMesh};
  Tools[from].pUnits = Tools[to].pUnits = nullptr;
  Tools[from].pMesh = Tools[to].pMesh = nullptr;
  ParamTool keep(Tools[from]);
  Tools[from] = Tools[to];
  Tools[to] = keep;
  // Crossed over, since units[1] and meshes[1] came from the row "to", whose tool now sits in the
  // row "from".
  Tools[from].pUnits = units[1];
  Tools[to].pUnits = units[0];
  Tools[from].pMesh = meshes[1];
  Tools[to].pMesh = meshes[0];
  // The assignments may have carried the other row's index along, so both are set again.
  Tools[from].nIndex = from;
  Tools[to].nIndex = to;
  indTool = to;
  // Each end of the table has one direction only: with four positions, index 0 disables up and
  // index 3 disables down.
  pToolButtons->SetButtonEnabled(kUp, indTool >= 1);
  pToolButtons->SetButtonEnabled(kDown, indTool < Npositions - 1);
  for (int i : {from, to}) {
    if (!Tools[i].sModelPath.empty()) {
      // Both flags are cleared so that the file is resolved again for the new position and the
      // model is loaded again when next needed. A row without a model path is emptied instead.
      Tools[i].isModelLoaded = false;
      Tools[i].isFileResolved = false;
      Tools[i].ResolveModelFile(i);
    } else {
      Tools[i].Reset();
      Tools[i].nIndex = i;
    }
  }
  FillToolTable();
  ShowToolPreview();
}

// ---------------------------------------------------------------- notifications

int CPanelSPID::OnButtonClick(int buttonId) {
  // A further notification after OK is answered at once, so the commit does not run twice.
  if (nResult == 1) return 1;
  if (buttonId == kPanelButtonOk) {
    sRefrModelSour = Bstr(u"");
    if (g_Api7Application && !sFileModelSour.empty())
      if (ComPtr<IDocument> active = g_Api7Application->ActiveDocument()) {
        const std::u16string path = active->PathName();
        const std::u16string file = sFileModelSour.Utf16();
        const size_t at = file.find(path);
        if (at != std::u16string::npos) sRefrModelSour = Bstr(file.substr(at + path.size()));
      }
    // The commit is passed as a function for ConcreteButtonClick to run. The cast narrows the
    // panel to its CSPID part, so the controls and previews do not go into the setup.
    return ConcreteButtonClick(buttonId, [this] { *pCaller = static_cast<const CSPID&>(*this); });
  }
  if (buttonId == kPanelButtonCancel) {
    // There is no commit function here, so the edits stay in the working copy and end with it.
    ConcreteButtonClick(buttonId, nullptr);
    // The setup's models that the panel changed are read again.
    for (int i = 0; i < Npositions && i < kMaxToolPositions; ++i) {
      ParamTool* own = pCaller->GetToolPosition(i);
      // The setup's tool is compared with the edited one in the same position; equal tools keep
      // their loaded models.
      if (own && !own->IsSameAs(Tools[i])) {
        own->isFileResolved = false;
        own->isModelLoaded = false;
        own->LoadModel();
      }
    }
    pCaller->TableStock.ReloadChangedRows(TableStock);
    pCaller->TableGadgets.ReloadChangedRows(TableGadgets);
    pCaller->TableMachine.ReloadChangedRows(TableMachine);
    return 1;
  }
  return ConcreteButtonClick(buttonId, nullptr);
}

// Each table is asked first and answers true when the control is one of its own; its display is
// then redrawn and the search ends. What remains is compared with the panel's own controls, and an
// unknown control is accepted without effect.
int CPanelSPID::OnControlValueChanged(IPropertyControl* c) {
  if (!c) throw ComError(E_POINTER, "a notification without a control");
  if (TableStock.OnControlChanged(c)) {
    RefreshStockDisplay();
    return 1;
  }
  if (TableGadgets.OnControlChanged(c)) {
    // The assignment inside the call matters: it keeps the working copy's flag in step with the
    // check box, and NotifyPlan later decides by that flag.
    RefreshTableDisplay(TableGadgets, isShowFixtures = pShowFixtures->Checked());
    return 1;
  }
  if (TableMachine.OnControlChanged(c)) {
    RefreshTableDisplay(TableMachine, isShowMachineBase = pShowMachineBase->Checked());
    return 1;
  }
  if (Is(c, pShowFixtures.Get())) {
    RefreshTableDisplay(TableGadgets, isShowFixtures = pShowFixtures->Checked());
  } else if (Is(c, pShowMachineBase.Get())) {
    RefreshTableDisplay(TableMachine, isShowMachineBase = pShowMachineBase->Checked());
  } else if (Is(c, pShowStock.Get())) {
    RefreshStockDisplay();
  } else if (Is(c, pRebuild.Get())) {
    isRebuildStock = pRebuild->Checked();
    // Switching the option off leaves the present display standing.
    if (isRebuildStock) RefreshStockDisplay();
  } else if (Is(c, pStockKind.Get())) {
    nSposobStock = pStockKind->CurrentIndex();
  } else if (Is(c, pStockFile.Get())) {
    // The file is chosen with the open-file button; the edit shows it.
    pStockFile->SetValue(Variant(sFileModelSour.Utf16()));
  } else if (Is(c, pPositions.Get())) {
    const int n = pPositions->Value().ToInt();
    // Clamped to the table's limits, so -2 becomes 0 and a number above kMaxToolPositions becomes
    // that limit. Tools past the new end are not cleared here, but a selection among them is
    // dropped below.
    Npositions = n < 0 ? 0 : n > kMaxToolPositions ? kMaxToolPositions : n;
    if (indTool >= Npositions) indTool = -1;
    FillToolTable();
  } else if (Is(c, pShowTool.Get())) {
    ShowToolPreview();
  } else if (Is(c, pInitial[0].Get()) || Is(c, pInitial[1].Get()) || Is(c, pInitial[2].Get())) {
    // All three coordinates are read whichever edit changed, so the point matches the page as a
    // whole.
    InitialPoint.X = pInitial[0]->Value().ToDouble();
    InitialPoint.Y = pInitial[1]->Value().ToDouble();
    InitialPoint.Z = pInitial[2]->Value().ToDouble();
    HideInitialPoint();
    ShowInitialPointMarker();
    if (pToolPreview) pToolPreview->MoveTo(InitialPoint.X, InitialPoint.Y, InitialPoint.Z);
    RefreshView();
  } else if (Is(c, pShowInitial.Get())) {
    if (pShowInitial->Checked()) ShowInitialPointMarker();
    else HideInitialPoint();
    RefreshView();
  } else if (Is(c, pSafetyPlane.Get())) {
    // Stored first, as ShowSafetyPlanes draws from SaftyZone and not from the edits.
    SaftyZone.Z0 = pSafetyPlane->Value().ToDouble();
    ShowSafetyPlanes();
  } else if (Is(c, pRetractPlane.Get())) {
    SaftyZone.Z1 = pRetractPlane->Value().ToDouble();
    ShowSafetyPlanes();
  } else if (Is(c, pShowPlanes.Get())) {
    ShowSafetyPlanes();
  }
  return 1;
}

int CPanelSPID::OnListSelect(IPropertyControl* c, int row, bool selected) {
  if (!c) throw ComError(E_POINTER, "a notification without a control");
  if (!selected) return 1;
  // IsOtherControl is false for the same control, so the negation means that the event came from
  // the stock table's list.
  if (!IsOtherControl(c, TableStock.controls[0].Get())) {
    if (TableStock.ShowRow(c, row, selected) && TableStock.isListEvents) RefreshStockDisplay();
    return 1;
  }
  // These calls are made for their effect as well as their answer: a table that owns the list
  // shows the row, and only otherwise is the next one asked.
  if (TableGadgets.ShowRow(c, row, selected) || TableMachine.ShowRow(c, row, selected)) return 1;
  if (!Is(c, pToolTable.Get()) || !isToolRowEvents) return 1;
  for (int id : {kFromCatalog, kToolFromFile, kRemove}) pToolButtons->SetButtonEnabled(id, true);
  // Row 0, the heading, gives -1, and so does a row past the last position: with five positions,
  // row 5 gives 4 and row 6 gives -1. The buttons enabled above stay on in that case, and
  // OnControlButton answers a press with a message.
  indTool = row - 1 < Npositions ? row - 1 : -1;
  pToolButtons->SetButtonEnabled(kUp, indTool >= 1);
  pToolButtons->SetButtonEnabled(kDown, indTool >= 0 && indTool < Npositions - 1);
  if (indTool < 0) return 1;
  ParamTool& tool = Tools[indTool];
  if (tool.isModelMissing) {
    SetupMessageBox(u"Не найден файл инструмента: " + tool.sFileName.Utf16(), 48);
    return 1;
  }
  tool.LoadModel();
  // The variables of a catalog tool came from the catalog runner, so only a tool from a file is
  // read for them.
  if (!tool.isFromCatalog) tool.ReadFileModel();
  FillToolParameters(indTool);
  ShowToolPreview();
  UpdateVariableTableButton(indTool);
  return 1;
}

int CPanelSPID::OnControlButton(IPropertyControl* c, int id) {
  if (!c) throw ComError(E_POINTER, "a notification without a control");
  // Buttons of the two tables are recognised by either of their first two controls and passed on
  // to the table, whose models are then built or hidden to match its check box.
  if (!IsOtherControl(c, TableGadgets.controls[0].Get()) || !IsOtherControl(c, TableGadgets.controls[1].Get())) {
    TableGadgets.OnButton(c, id);
    RefreshTableDisplay(TableGadgets, isShowFixtures = pShowFixtures->Checked());
    return 1;
  }
  if (!IsOtherControl(c, TableMachine.controls[0].Get()) || !IsOtherControl(c, TableMachine.controls[1].Get())) {
    TableMachine.OnButton(c, id);
    RefreshTableDisplay(TableMachine, isShowMachineBase = pShowMachineBase->Checked());
    return 1;
  }
  if (Is(c, pStockMethod.Get())) {
    if (id == kFromFile) {
      SposobBuildSource = 0;
      ShowFileStockControls();
    } else if (id == kPredefined) {
      // Loaded only into an empty table, so returning to this method keeps the rows already there.
      if (TableStock.nRows == 0) TableStock.LoadPredefined();
      SposobBuildSource = 1;
      ShowTableStockControls();
      TableStock.CheckFilesChanged(true);
      TableStock.RefreshList();
    }
    RefreshStockDisplay();
  } else if (Is(c, pOpenFile.Get())) {
    std::optional<std::u16string> path =
        g_Api7Application->ChooseFile(true, u"*.m3d,*.a3d", u"Модели (*.m3d)|*.m3d|", u"");
    if (!path) return 1;
    ComPtr<IDocument> active = g_Api7Application->ActiveDocument();
    if (active && *path == active->PathName()) {
      ShowHostMessage(u"Файл открыт в текущем окне");
      return 1;
    }
    sFileModelSour = Bstr(*path);
    pStockFile->SetValue(Variant(*path));
    ShowFileStockControls();
    RefreshStockDisplay();
  } else if (Is(c, pRemoveLink.Get())) {
    // Nothing is touched before the user agrees. Both the full and the relative name are then
    // cleared, so the link does not survive in either.
    if (!AskHostYesNo(u"Вы действительно хотите удалить ссылку на файл заготовки?", u"Да", u"Отмена")) return 1;
    sFileModelSour = Bstr(u"");
    sRefrModelSour = Bstr(u"");
    pStockFile->SetValue(Variant(u""));
    ShowFileStockControls();
    RefreshStockDisplay();
  } else if (Is(c, pFitToPart.Get())) {
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    // The maxima come before the minima in both calls, and the six values have to keep that order.
    // The box is that of the caller's part solid, while the fitted row belongs to the working
    // copy.
    CMathFacade().SolidBoxLSC(pCaller->pPartSolid, maxX, maxY, maxZ, minX, minY, minZ);
    TableStock.FitSelectedToBox(maxX, maxY, maxZ, minX, minY, minZ);
    TableStock.RefreshList();
    RefreshStockDisplay();
  } else if (Is(c, pUpdateParams.Get())) {
    UpdatePartParameters();
  } else if (Is(c, pToolTable.Get())) {
    // Copying a table replaces the positions themselves, so it is the one button that needs
    // neither a number of positions nor a selection.
    if (Npositions == 0 && id != kCopyTable) {
      ShowHostMessage(u"Сначала задайте число позиций");
      return 1;
    }
    const int l = indTool, m = l + 1;
    // Refilling the table can lose the marked row, so it is set again from indTool, the value the
    // actions below use.
    if (pToolTable->SelectedRow() != m) SelectToolRow(m);
    if (l < 0 && id != kCopyTable) {
      ShowHostMessage(u"Выберите сначала позицию в списке");
      return 1;
    }
    switch (id) {
      case kFromCatalog: {
        if (!g_ToolCatalog) return 1;
        ParamTool& tool = Tools[l];
        Bstr folder(u""), name(tool.sToolName), ext(u"");
        // The runner gets the tool's own variables and their count to fill. A false answer ends
        // here, before the file, the flags and the name of the tool are changed.
        if (!g_ToolCatalog(Bstr(u"Tool"), folder, name, ext, tool.Variables, &tool.Npv)) return 1;
        tool.nIndex = l;
        // The flags describe the former file; cleared, they let the steps below start afresh for
        // the new one.
        tool.isModelMissing = tool.isFileResolved = tool.isModelLoaded = false;
        tool.isFromCatalog = true;
        tool.ReleaseUnits();
        // The parts are joined as they are, so the folder has to come with its closing separator
        // and the extension with its dot.
        tool.sFileName = Bstr(folder.Utf16() + name.Utf16() + ext.Utf16());
        tool.sToolName = tool.sPsevName = name;
        tool.sExt = ext;
        tool.CheckFileChanged(false);
        tool.LoadModel();
        FillToolTable();
        FillToolParameters(l);
        ShowToolPreview();
        UpdateVariableTableButton(l);
        break;
      }
      case kToolFromFile:
        AddToolFromFile(l);
        UpdateVariableTableButton(l);
        break;
      case kRemove:
        if (Tools[l].sFileName.empty()) {
          ShowHostMessage(FormatPosition(u"Инструмент в позиции №%d не установлен", m));
          return 1;
        }
        if (!AskHostYesNo(FormatPosition(u"Вы действительно хотите удалить инструмент из позиции №%d?", m), u"Да",
                          u"Отмена"))
          return 1;
        // The position itself remains, empty, and the tools after it keep their numbers.
        Tools[l].Reset();
        Tools[l].nIndex = l;
        FillToolParameters(l);
        // The selection goes one row up; removing the tool of the first position gives -1, no
        // selection.
        indTool = l - 1;
        FillToolTable();
        ShowToolPreview();
        pToolButtons->SetButtonEnabled(kVariableTable, false);
        break;
      case kUp:
      case kDown: {
        const int to = id == kUp ? l - 1 : l + 1;
        if (to < 0 || to >= Npositions) return 1;  // the button is disabled there
        // Only the tool being moved has to exist. An empty target is allowed: the tool goes there
        // and its former position becomes the empty one.
        if (Tools[l].sFileName.empty()) {
          ShowHostMessage(FormatPosition(u"Инструмент в позиции №%d не установлен", m));
          return 1;
        }
        MoveTool(l, to);
        break;
      }
      case kVariableTable:
        if (Tools[l].ChooseTableRow()) {
          // The preview below calls LoadModel, and the cleared flag tells it that the model has to
          // be loaded again for the chosen row.
          Tools[l].isModelLoaded = false;
          FillToolTable();
          FillToolParameters(l);
          ShowToolPreview();
        }
        break;
      case kCopyTable: {
        std::optional<std::u16string> path = g_Api7Application->ChooseFile(true, u"*.m3d", u"Модели (*.m3d)|*.m3d|", u"");
        if (!path) return 1;
        ComPtr<IDocument> active = g_Api7Application->ActiveDocument();
        if (active && *path == active->PathName()) {
          ShowHostMessage(u"Файл открыт в текущем окне");
          return 1;
        }
        // The import goes into the working copy, so the setup's own table stays as it was until
        // OK.
        if (CSPID::ImportToolTable(this, Bstr(*path))) {
          indTool = -1;
          // The import can change the number of positions, so the edit has to follow it.
          pPositions->SetValue(Variant(static_cast<int>(Npositions)));
          for (int i = 0; i < Npositions; ++i) Tools[i].CheckFileChanged(false);
          FillToolTable();
          ShowToolPreview();
        }
        break;
      }
      default:
        break;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- tabs

int CPanelSPID::RefreshControls(int n) {
  // True until the first call has stored its tab number, which is 1 or more; the collapsing is
  // therefore done once, on newer hosts.
  if (currentTab == 0 && NewHost()) {
    struct Collapsing {
      uint8_t& flag;
      ~Collapsing() { flag = 0; }
    } collapsing{isCollapsing};
    // Stops OnTabChanged from calling RefreshControls again because of the tabs collapsed here;
    // the object above clears the flag on any way out.
    isCollapsing = 1;
    for (int i = 1; i < 7; ++i) pTabs[i]->SetExpanded(false);
    pTabs[0]->SetExpanded(true);
  }
  currentTab = n;
  switch (n) {
    case 1:
      if (SposobBuildSource == 1) {
        TableStock.CheckFilesChanged(false);
        TableStock.RefreshList();
      }
      RefreshStockDisplay();
      break;
    case 2:
      if (indTool == -1) FillToolTable();
      if (NewHost() && !isToolTabVisited) {
        // On the first visit the first position is selected for the user. SelectToolRow stays
        // silent, so OnListSelect is called directly to load the tool and fill its page; without
        // positions it gets row 0 and stops after the buttons.
        indTool = Npositions > 0 ? 0 : -1;
        isToolTabVisited = 1;
        SelectToolRow(indTool + 1);
        OnListSelect(pToolTable.Get(), indTool + 1, true);
      }
      break;
    case 3:
      if (pRequest) pRequest->SetPrompt(u"Задайте координаты Исходной Точки");
      break;
    case 4:
      TableGadgets.RefreshList();
      RefreshTableDisplay(TableGadgets, pShowFixtures->Checked());
      TakeOverDisplay(isShowFixtures, &CSPID::isShowFixtures, &CSPID::ToggleFixtures);
      break;
    case 6:
      TableMachine.RefreshList();
      RefreshTableDisplay(TableMachine, pShowMachineBase->Checked());
      TakeOverDisplay(isShowMachineBase, &CSPID::isShowMachineBase, &CSPID::ToggleMachineBase);
      break;
    case 5:
      if (pRequest) pRequest->SetPrompt(u"Задайте границы зоны безопасности");
      break;
    default:
      break;
  }
  return 1;
}

int CPanelSPID::OnTabChanged(int index) {
  if (!g_TabHandlerFree) return 1;
  // The guard is given back on every way out.
  struct Guard {
    ~Guard() { g_TabHandlerFree = true; }
  } guard;
  // Set after the guard object exists, so the flag comes back even on an exception. Collapsing
  // tabs below can send this notification again, and the test at the top turns it away.
  g_TabHandlerFree = false;
  int changed = 0;
  // The changed tab is found by comparing with the states kept from the last notification. If only
  // tab 1 was open and the user opens tab 4, changed becomes 4, tab 1 is collapsed and
  // RefreshControls(4) follows. When several differ, the last one counts.
  for (int i = 0; i < 7; ++i)
    if (pTabs[i] && static_cast<uint8_t>(pTabs[i]->Expanded()) != tabStates[i]) changed = i + 1;
  // With no difference the index passed in is used, with 0 taken as the first tab.
  if (changed == 0) changed = index == 0 ? 1 : index;
  // Opening a tab closes the others; when the changed tab was closed, the others stay as they are.
  if (changed >= 1 && changed <= 7 && pTabs[changed - 1]->Expanded())
    for (int i = 0; i < 7; ++i)
      if (i != changed - 1) pTabs[i]->SetExpanded(false);
  // Taken after the collapsing, so the next call compares with the final state and does not count
  // the panel's own changes.
  for (int i = 0; i < 7; ++i) tabStates[i] = pTabs[i] && pTabs[i]->Expanded();
  if (!isCollapsing && changed >= 1 && changed <= 7) RefreshControls(changed);
  return 1;
}

// ---------------------------------------------------------------- displays and end

void CPanelSPID::ShowSafetyPlanes() {
  // Both planes are made anew each time, so a changed height leaves no plane at the old place and
  // a cleared check box leaves none at all.
  delete pSafetyPlaneTess;
  delete pRetractPlaneTess;
  pSafetyPlaneTess = pRetractPlaneTess = nullptr;
  if (pShowPlanes && pShowPlanes->Checked()) {
    auto make = [](double z, int32_t color) {
      // Held by unique_ptr until the bar is complete, so an exception on the way frees it; release
      // then hands it to the panel, which deletes it.
      auto bar = std::make_unique<CBarTess>();
      bar->SetTransparency(0.5);
      bar->SetSize(100, 100, 100);
      bar->ShowFirstFace(0, 0, z, color);
      return bar.release();
    };
    pSafetyPlaneTess = make(SaftyZone.Z0, 0xAA78FF);
    pRetractPlaneTess = make(SaftyZone.Z1, 0xFF78AA);
  }
  if (g_Api7Application)
    if (ComPtr<IDocument> d = g_Api7Application->ActiveDocument())
      if (ComPtr<IView3D> view = d->View3D()) view->Update();
}

void CPanelSPID::TakeOverDisplay(bool& shown, bool CSPID::*callerShown, void (CSPID::*toggle)()) {
  // Only the page's own models show while it is open: the setup's are
  // switched off, and NotifyPlan switches them on again.
  if (!pCaller) return;
  // With the copy off and the setup on, the copy's flag turns on and the setup's display is
  // toggled off. At a later visit the setup is already off, so the copy's flag stands as it is.
  if (!shown) shown = pCaller->*callerShown;
  if (pCaller->*callerShown) (pCaller->*toggle)();
}

// The answer depends on the panel alone: false for every object while no result is set, true
// afterwards.
bool CPanelSPID::FilterSelection(IUnknown*) { return nResult != 0; }

void CPanelSPID::NotifyPlan() {
  delete pToolPreview;
  pToolPreview = nullptr;
  ClearHostSelection();
  // What the panel showed stays shown: the setup switches on each display
  // the working copy has on and it has off.
  if (pCaller) {
    // These steps only switch on; a display that is off in the working copy and on in the setup is
    // left alone here.
    if (isShowLSC && !pCaller->isShowLSC) pCaller->ToggleLSC();
    if (isShowStock && !pCaller->isShowStock) pCaller->ToggleStock();
    if (isShowFixtures && !pCaller->isShowFixtures) pCaller->ToggleFixtures();
    if (isShowMachineBase && !pCaller->isShowMachineBase) pCaller->ToggleMachineBase();
    // The commit gave the setup's tables new rows, without the models the
    // old ones showed: what the setup shows gets its models again.
    if (pCaller->isShowFixtures) pCaller->TableGadgets.BuildModels();
    if (pCaller->isShowMachineBase) pCaller->TableMachine.BuildModels();
  }
  delete pSafetyPlaneTess;
  delete pRetractPlaneTess;
  pSafetyPlaneTess = pRetractPlaneTess = nullptr;
  HideInitialPoint();
  GetPlanTree()->ShowControl();
}

// ---------------------------------------------------------------- runs

int RunSpidPanel(CSPID& setup) {
  // The panel lives until RunPanel returns, and the pointer frees it with its previews even when
  // RunPanel throws.
  std::unique_ptr<CPanelSPID> panel = std::make_unique<CPanelSPID>(&setup);
  return panel->RunPanel();
}

// Needs a current setup, since the result of GetSPID is dereferenced at once.
int RunSpidPanel() { return RunSpidPanel(*GetSPID()); }
