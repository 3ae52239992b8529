// The operation panel: construction and the seven tabs with their controls.
#include "operation/MillPanel.h"

#include <string>

#include "display/ModelTess.h"
#include "display/VisualScene.h"
#include "ncout/ModalState.h"
#include "operation/PanelControls.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/UiTextDictionary.h"

using namespace zavek::host;

// Builds the operation panel in the host's property manager and fills it from the working copy's
// fields. OnInitPanel has the host make the tabs, runs one builder per tab, then fills the face
// list, computes the region and hides a stock that was on display. Values flow from the inherited
// CMill fields into the controls, and the builders also pull some selection indices back into
// range in those fields. The control pointers are kept in members for the later handlers, and some
// stay null for certain operation types. Hosts from version 17 on get other captions, images and,
// in places, another control order.
bool g_TabChangeEnabled = true;

namespace {

// The one version test behind every layout difference here, so captions, images and control order
// switch together at 17.
bool Host17() { return g_HostMajorVersion >= 17; }

// The caption of older hosts, or the one of hosts from 17 on.
std::u16string V17(const std::u16string& older, const std::u16string& newer) { return Host17() ? newer : older; }

std::u16string Translated(const std::u16string& text) { return TranslateUiText(Bstr(text)).Utf16(); }

using panelcontrols::AddControl;

void AddSeparator(IPropertyTab* tab) { AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"", u""); }

// The image of a panel button: the add-in's bitmap (its id) below host 17,
// the host's image from 17 on.
int ButtonImage(int id) {
  // Below 17 the button id doubles as the bitmap id: kButtonClearList gives 10653 there and 57451
  // from 17 on.
  if (!Host17()) return id;
  switch (id) {
    case kButtonClearList: return 57451;
    case kButtonPreviousResult: return 57427;
    case kButtonOpenModel: return 57433;
    case kButtonSpindleLeft: return 57439;
    case kButtonSpindleRight: return 57438;
    // An id without a case keeps its own number on both kinds of host, so a new button needs a
    // case here to get a host image.
    default: return id;
  }
}
// Must agree with ButtonImage: a null module goes with the host's image numbers, the add-in's
// module with its own bitmap ids.
const void* ButtonModule() { return Host17() ? nullptr : g_ModuleHandle; }

// Adds one image button to a group. From 17 on no module handle goes with the button, and the
// group is given the library's host name instead, again after each button.
void AddGroupButton(IPropertyButtonGroup* group, int id, int image, const std::u16string& tip) {
  group->AddButton(id, image, tip, ButtonModule());
  if (Host17()) group->SetLibraryName(g_LibraryHostName.Utf16());
}

}  // namespace

CMillPanel::CMillPanel() = default;

CMillPanel::~CMillPanel() {
  // Comes first so that no region refresh still due can fire on a panel that is being taken apart.
  CancelRegionRefresh();
  delete pToolModel;
  pToolModel = nullptr;
  // The scene must not keep objects of the working copy past its life.
  try {
    // A ComError from the scene ends only this cleanup; the steps after the try block still run,
    // and that error does not leave the destructor.
    CVisualScene* scene = GetVisualScene();
    // The cast goes through CMill, the virtual base, to get the pointer type that the scene
    // objects hold as their owner.
    CSceneOperation* self = static_cast<CSceneOperation*>(static_cast<CMill*>(this));
    bool owned = false;
    // One owned object is enough, because Clear is called on the scene as a whole. Both scans
    // therefore stop at the first hit, and a hit among the paths skips the models.
    for (CNode* n = scene->paths.Head(); n && !owned; n = n->next) owned = n->As<ScenePolyline>()->owner == self;
    for (CNode* n = scene->models.Head(); n && !owned; n = n->next) owned = n->As<SceneModel>()->owner == self;
    // A build put off replaces them before the view is painted.
    if (owned && !scene->BuildPending()) scene->Clear();
  } catch (const ComError&) {
    // The view is gone; the scene's objects went with it.
  }
  // Takes back the list control that BuildRegionTab lent to the region, so the region no longer
  // refers to a control of this panel.
  if (pRegion) pRegion->pFaceList = nullptr;
  listResidualOps.Clear();
}

// Takes the MillPanelTab number, 1 to 7, not the host's tab index; TabNumberOfHostIndex turns one
// into the other. Any other number gives null, and so does a tab not built yet.
IPropertyTab* CMillPanel::TabAt(int number) {
  switch (number) {
    case kTabRegion: return pTabRegion.Get();
    case kTabStock: return pTabStock.Get();
    case kTabTool: return pTabTool.Get();
    case kTabStrategy: return pTabStrategy.Get();
    case kTabModes: return pTabModes.Get();
    case kTabCorrection: return pTabCorrection.Get();
    case kTabProperties: return pTabProperties.Get();
    default: return nullptr;
  }
}

// Read from the global output state, not from the operation, so the same operation gets wire-EDM
// or milling controls depending on that flag.
bool CMillPanel::IsEdmMode() const { return ModalState.EDM_ARTA; }

// Runs after LoadWorkingCopy, since the builders read the working copy's fields. The order inside
// matters: tabs first, then their controls, then the steps that write into those controls. A
// missing tab is reported by a ComError, so the only value returned is true.
bool CMillPanel::OnInitPanel() {
  nSelectedFrame = 0;
  pPropertyManager->SetPanelMode(3);
  // The caption has two lines: the operation's name, then its type in brackets.
  pPropertyManager->SetCaption(sNameMill.Utf16() + u"\n(Тип обработки - " + sNameDefault.Utf16() + u")");
  if (pRequest) pRequest->SetPrompt(sNameMill.Utf16());

  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  if (!tabs) throw ComError(E_POINTER, "the operation panel has no tabs");
  // The extra first tab holds one hidden separator and is not stored in a member, so TabAt does
  // not know it. It moves the seven real tabs one place further in the host's order.
  if (Host17()) {
    ComPtr<IPropertyTab> lead = tabs->Add(u".......");
    if (!lead) throw ComError(E_POINTER, "the host made no tab");
    ComPtr<IPropertyControl> separator = AddControl<IPropertyControl>(lead.Get(), kControlSeparator, u"", u"", u"");
    separator->SetVisible(false);
  }
  // Holds the address of the member, so the loop below can store each new tab straight into the
  // panel.
  struct TabSpec {
    ComPtr<IPropertyTab>* member;
    const char16_t* caption;
    int bitmap;
  };
  // The row order is the order of the tabs in the host and follows MillPanelTab from 1 to 7; a row
  // moved here would break that match.
  const TabSpec specs[] = {
      {&pTabRegion, u"Область обработки", 10073},      {&pTabStock, u"Заготовка", 10004},
      {&pTabTool, u"Инструмент", 10077},               {&pTabStrategy, u"Стратегия", 10076},
      {&pTabModes, u"Режимы резания", 10079},          {&pTabCorrection, u"Коррекция инструмента", 10080},
      {&pTabProperties, u"Свойства/статистика", 10081},
  };
  for (const TabSpec& spec : specs) {
    *spec.member = tabs->Add(spec.caption);
    // Checked at once because the next call, and later the builder of this tab, use the pointer
    // without a test.
    if (!*spec.member) throw ComError(E_POINTER, "the host made no tab");
    (*spec.member)->SetBitmap(spec.bitmap, g_ModuleHandle);
  }
  // Tab numbers start at 1, so 0 means that none of the seven is active yet.
  nActiveTab = 0;

  // The builders rely on all seven tab pointers being set by the loop above.
  BuildRegionTab();
  BuildStockTab();
  BuildToolTab();
  BuildStrategyTab();
  BuildModesTab();
  BuildCorrectionTab();
  BuildPropertiesTab();

  // Called after the builders because its base version sets the help topic for every control, so
  // the controls have to exist.
  FillPropertyRows();

  // Needs the list that BuildRegionTab handed to the region; without one the call would fill
  // nothing. pRegion itself must be set by now.
  FillRegionFaceList(*pRegion);
  pRegion->RaschetRegion();

  CSPID* setup = GetSPID();
  if (setup) setup->SelectLSC();
  // The test of setup comes first, so a missing setup gives false and the block below never
  // touches a null pointer.
  isStockShownAtStart = setup && setup->isShowStock;
  // The display state is remembered in isStockShownAtStart before the stock is hidden. This agrees
  // with the show-stock box, which BuildStockTab leaves unchecked.
  if (isStockShownAtStart) {
    setup->isShowStock = false;
    setup->HideStock();
  }
  // In this mode BuildModesTab returns before making its own feed field, so the pointer test
  // covers the case where BuildEdmControls made none.
  if (IsEdmMode() && pEditSpod) pEditSpod->SetCaption(u"Подача, F, мм/мин");
  return true;
}

// ---------------------------------------------------------------- region tab

void CMillPanel::BuildRegionTab() {
  IPropertyTab* tab = pTabRegion.Get();
  // The operation's own controls are added before the common ones, which puts them at the top of
  // the tab.
  AddRegionTabControls(tab);
  pListFaces = AddControl<IPropertyList>(tab, kControlList,
                                         nTypeMill == kMillZLayers ? u"Опорные грани" : u"Поверхности детали",
                                         u"Список опорных граней");
  // From here on the region holds the list too, which lets FillRegionFaceList work from the region
  // alone. The destructor ends this link.
  pRegion->pFaceList = ComPtr<IUnknown>(static_cast<IUnknown*>(pListFaces.Get()));
  pFacesButtons = pListFaces->ButtonBar();
  if (!pFacesButtons) throw ComError(E_POINTER, "the face list has no button bar");
  pFacesButtons->AddButton(kButtonClearList, ButtonImage(kButtonClearList), u"Очистить список", ButtonModule());
  // Clearing makes sense only with faces in the list, so the button starts disabled for an empty
  // region.
  pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());

  pEditPripusk = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Припуск", u"Припуск для всех поверхностей, мм");
  pEditPripusk->SetWidth(6);
  pEditPripusk->SetValue(Variant(pRegion->Pripusk));

  pCheckShowRegion = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, V17(u"", u"Показать область обработки"),
                                                   u"Показать/скрыть область обработки");
  pCheckShowRegion->SetImages(10108, 0, g_ModuleHandle);
  // Showing the region is a matter of this panel only and starts switched on; the box below it
  // instead reflects the stored field isUseRegion.
  pCheckShowRegion->SetChecked(true);

  pCheckUseRegion = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, V17(u"", u"Вычитать из заготовки"),
                                                  u"Включить область обработки в расчет результата обработки");
  pCheckUseRegion->SetImages(10109, 10110, g_ModuleHandle);
  pCheckUseRegion->SetChecked(isUseRegion);
}

// ---------------------------------------------------------------- stock tab

void CMillPanel::BuildStockTab() {
  IPropertyTab* tab = pTabStock.Get();
  pButtonsSourceForm = AddControl<IPropertyButtonGroup>(
      tab, kControlButtonGroup, V17(u"", u"Способ задания заготовки"), u"Способ задания заготовки");
  pButtonsSourceForm->SetCheckMode(2);
  AddGroupButton(pButtonsSourceForm.Get(), kButtonPreviousResult, ButtonImage(kButtonPreviousResult),
                 u"Использовать результат предыдущей обработки");
  AddGroupButton(pButtonsSourceForm.Get(), kButtonOpenModel, ButtonImage(kButtonOpenModel),
                 u"Открыть модель заготовки");
  // The two buttons mirror one field: 0 presses the previous-result button, 1 the open-model
  // button, and any other value leaves both up.
  pButtonsSourceForm->SetButtonChecked(kButtonPreviousResult, SposobSourceForma == 0);
  pButtonsSourceForm->SetButtonChecked(kButtonOpenModel, SposobSourceForma == 1);

  AddSeparator(tab);
  pEditStockFile = AddControl<IPropertyEdit>(tab, kControlTextEdit, u"Файл модели", u"Файл модели заготовки");
  pEditStockFile->SetWidth(70);
  // The path cannot be typed; the field only displays sFileModelSour.
  pEditStockFile->SetReadOnly(true);
  pEditStockFile->SetValue(Variant(sFileModelSour));

  pButtonOpenStock =
      AddControl<IPropertyButtonGroup>(tab, kControlButtonGroup, V17(u"", u"Открыть файл"), u"Открыть файл");
  pButtonOpenStock->SetCheckMode(0);
  // This id is also used in the source-form group, and kButtonClearList likewise in the face
  // list's bar. A handler has to look at the control as well as the button id.
  AddGroupButton(pButtonOpenStock.Get(), kButtonOpenModel, ButtonImage(kButtonOpenModel), u"Открыть файл");
  pButtonDeleteStock = AddControl<IPropertyButtonGroup>(tab, kControlButtonGroup, V17(u"", u"Удалить ссылку на файл"),
                                                        u"Удалить ссылку на файл");
  pButtonDeleteStock->SetCheckMode(0);
  // Picks its host image here because ButtonImage would give 57451, the image of the face list's
  // clear button; below 17 both use the same bitmap.
  AddGroupButton(pButtonDeleteStock.Get(), kButtonClearList, Host17() ? 57448 : kButtonClearList,
                 u"Удалить ссылку на файл");

  pCheckShowStock = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, V17(u"", u"Показать заготовку"),
                                                  u"Показать/скрыть заготовку");
  pCheckShowStock->SetImages(10108, 0, g_ModuleHandle);
  pCheckShowStock->SetChecked(false);
  // Comes after the last stock control is made, so the update finds them all in place.
  UpdateStockControls();

  // Rework and massiv operations get no residual list, so pListResidual stays null for them.
  if (nTypeMill != kMillRework && nTypeMill != kMillMassiv) {
    AddSeparator(tab);
    FillResidualList(tab);
  }
}

// Offers the earlier operations whose residual material can still be taken over. An operation
// qualifies when it is active, has no diagnostic, and has at least one region face that no
// operation between it and this one uses.
void CMillPanel::FillResidualList(IPropertyTab* tab) {
  // Cleared before the plan is asked for, so a missing plan leaves an empty list and no stale
  // pointers.
  listResidualOps.Clear();
  IMillPlan* plan = GetMillPlan();
  if (!plan) return;
  // Stops at this operation's own index, so only operations placed before it are looked at, and
  // never past the end of the plan.
  for (int i = 0; i < plan->GetTurnCount() && i < nIndexInPlan; ++i) {
    CMill* other = plan->GetTurn(i);
    if (!other || other == WorkingCopy() || other->isExclude || other->HasDiagnostic()) continue;
    if (!other->pRegion || other->pRegion->listFaces.IsEmpty()) continue;
    // At least one of its faces must not be used already by an operation
    // placed before this one (its residual material is still there).
    bool freeFace = false;
    for (CNode* f = other->pRegion->listFaces.Head(); f && !freeFace; f = f->next) {
      bool used = false;
      // Looks only between the two operations: with this one at index 5 and the candidate at 2,
      // indices 3 and 4 are searched. A candidate directly before this one has no such operations,
      // so its first face already counts as free.
      for (int j = i + 1; j < nIndexInPlan && !used; ++j) {
        CMill* later = plan->GetTurn(j);
        if (later && later->pRegion && later->pRegion->listFaces.FindComObject(ComPtr<IUnknown>(f->ComObject()))) used = true;
      }
      freeFace = !used;
    }
    if (!freeFace) continue;
    // The control is made on the first operation that qualifies. With none, the tab shows no empty
    // list and pListResidual stays null, which users of the pointer must expect.
    if (!pListResidual) {
      pListResidual = AddControl<IPropertyList>(tab, kControlList, u"Добавить остаточный материал",
                                                u"Список обработок, содержащих остаточный материал");
      pListResidual->SetCheckBoxes(true);
    }
    // Appended in step with the row below, so the n-th row stands for the n-th entry of
    // listResidualOps; adding one without the other would link the wrong operation.
    listResidualOps.Append(other);
    // Plan indices start at 0 but the user sees numbers from 1: index 0 is shown as " 1. " and the
    // name.
    int row = pListResidual->AddRow(
        Bstr(zavek::os::FormatC(" %d. %s", i + 1, other->GetName().Utf8().c_str())).Utf16());
    pListResidual->SetRowChecked(row, listLinkedMill.Contains(other));
  }
}

// ---------------------------------------------------------------- tool tab

void CMillPanel::BuildToolTab() {
  IPropertyTab* tab = pTabTool.Get();
  pListTools = AddControl<IPropertyList>(tab, kControlList, u"Таблица инструментов",
                                         u"Выберите инструментальную позицию из таблицы инструментов");
  FillToolList();
  // The list must be filled first, as the position is checked against its row count. A position
  // outside the table selects nothing.
  if (nToolPosition >= 0 && nToolPosition < pListTools->RowCount()) pListTools->SetSelectedRow(nToolPosition);

  // May be null when the position has no tool; the name and file fields are then filled with an
  // empty text.
  ParamTool* tool = MillTool(nToolPosition);
  // Kept as a lambda because controls appear in the order they are added: the name goes above the
  // NC list from 17 on and below it on older hosts.
  auto addToolName = [&] {
    pEditToolName = AddControl<IPropertyEdit>(tab, kControlTextEdit, u"Инструмент", u"Инструмент");
    pEditToolName->SetWidth(40);
    pEditToolName->SetReadOnly(true);
    pEditToolName->SetValue(Variant(tool ? tool->sPsevName : Bstr(u"")));
  };
  if (Host17()) addToolName();
  pListProgram = AddControl<IPropertyList>(tab, kControlList, u"Траектория обработки в G-кодах",
                                           u"Траектория обработки в G-кодах");
  if (!Host17()) {
    addToolName();
    AddSeparator(tab);
  }
  pEditToolFile = AddControl<IPropertyEdit>(tab, kControlTextEdit, V17(u"Файл модели", u"Файл модели инструмента"),
                                            u"Файл модели инструмента");
  pEditToolFile->SetWidth(60);
  pEditToolFile->SetReadOnly(true);
  pEditToolFile->SetValue(Variant(tool ? tool->sFileName : Bstr(u"")));
  pEditToolFile->SetVisible(false);
}

// ---------------------------------------------------------------- strategy tab

void CMillPanel::BuildStrategyTab() {
  IPropertyTab* tab = pTabStrategy.Get();
  // Must precede the combo: such operations get only the first scheme, so a stored index 1 would
  // have no item to point at.
  if (isElementaryOnly) indShema = 0;
  // For the two types without a scheme, pComboShema, pComboCycles and pButtonCycleParams stay
  // null, so later code has to test them.
  const bool withScheme = nTypeMill != kMill3DFace && nTypeMill != kMillMassiv;
  if (withScheme) {
    pComboShema = AddControl<IPropertyImageCombo>(tab, kControlImageCombo, u"Схема", u"Схема удаления припуска");
    pComboShema->SetListOnly(true);
    pComboShema->AddImageItem(Translated(u"В элементарных движениях  "), 10005, g_ModuleHandle);
    if (!isElementaryOnly) pComboShema->AddImageItem(Translated(u"В машинных циклах"), 10006, g_ModuleHandle);
    // Also corrects the working copy: with two schemes in the combo, a stored 2 becomes 0.
    if (indShema < 0 || indShema >= pComboShema->ItemCount()) indShema = 0;
    pComboShema->SetCurrentIndex(indShema);
    pComboCycles = AddControl<IPropertyCombo>(tab, kControlCombo, V17(u" ", u"Список циклов"),
                                              u"Список машинных циклов, поддерживаемых постпроцессором");
    pComboCycles->SetListOnly(true);
    pButtonCycleParams = AddControl<IPropertyControl>(tab, kControlButton, u" Параметры цикла... ", u"Параметры цикла");
  }
  // The operation's own controls land between the scheme controls and the transition combo.
  BuildStrategyControls(tab);
  AddSeparator(tab);

  pComboPerehod = AddControl<IPropertyImageCombo>(
      tab, kControlImageCombo, V17(u" Способ перехода", u"Способ перехода с предыдущей обработки"),
      u"Способ перехода с предыдущей обработки", u"Способ перехода с предыдущей обработкии");
  pComboPerehod->SetListOnly(true);
  pComboPerehod->AddImageItem(u"Напрямую", 10015, g_ModuleHandle);
  pComboPerehod->AddImageItem(u"Через плоскость безопасности ", 10016, g_ModuleHandle);
  pComboPerehod->AddImageItem(u"Через Исходную точку", 10017, g_ModuleHandle);
  // Unlike the scheme index, an index out of range is left as it is in the field and simply not
  // selected.
  if (indPerehod >= 0 && indPerehod < pComboPerehod->ItemCount()) pComboPerehod->SetCurrentIndex(indPerehod);
  {
    IMillPlan* plan = GetMillPlan();
    // The search starts at the place just before this operation. The first operation of the plan
    // has none, so the index test keeps -1 from being passed.
    CMill* previous = plan && nIndexInPlan > 0 ? plan->PrevActiveTurn(nIndexInPlan - 1) : nullptr;
    // The way of passing over from the previous operation can be chosen only if that operation
    // uses the same tool position; with another tool, or no previous operation, the combo is
    // disabled.
    pComboPerehod->SetEnabled(previous && previous->nToolPosition == nToolPosition);
    pComboPerehod->SetVisible(false);
  }

  if (nTypeMill == kMillZLayers || nTypeMill == kMillDrill) {
    pCheckSubProg = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Вкл. подпрограммы", u"Использовать подпрограммы");
    pCheckSubProg->SetChecked(isSubProg);
    // Scheme 1 is the machine cycles, the second item of the scheme combo; subprograms cannot be
    // switched there.
    pCheckSubProg->SetEnabled(indShema != 1);
  }
  pButtonDopParam =
      AddControl<IPropertyControl>(tab, kControlButton, u" Доп. параметры... ", u"Дополнительные параметры");

  // Left until the end so that the operation's own strategy controls already exist when the
  // virtual FillMachineCycleList runs.
  if (pComboCycles) {
    FillCycleCombo();
    // With elementary moves the operation lists its own schemes.
    if (indShema == 0) FillMachineCycleList();
  }
}

// Fills the combo with the postprocessor's cycles of the operation's group and selects the stored
// one. pComboCycles must exist. Without a named postprocessor it returns early, leaving the combo
// empty and visible.
void CMillPanel::FillCycleCombo() {
  if (PostProcessor.name.empty()) return;
  const std::u16string group = sCycleType.Utf16();
  const int n = PostProcessor.CountCycles(group);
  int added = 0;
  for (int i = 0; i < n; ++i) {
    CYCLE_DEFINITION* cycle = PostProcessor.FindCycle(group, i);
    // A gap in the postprocessor's cycles is skipped, so the number added can be smaller than n.
    if (!cycle) continue;
    pComboCycles->AddItem(cycle->GetTitle());
    ++added;
  }
  // With n = 3, the valid indices are 0 to 2 and a stored 3 becomes 0. With n = 0 the index also
  // becomes 0, and the next test keeps it from being selected in an empty combo.
  if (indCycle > n - 1 || indCycle < 0) indCycle = 0;
  if (indCycle < pComboCycles->ItemCount()) pComboCycles->SetCurrentIndex(indCycle);
  // Only the machine-cycle scheme hides an empty combo; in scheme 0 it stays, because the
  // operation puts its own schemes there afterwards.
  const bool hide = indShema == 1 && added == 0;
  pComboCycles->SetVisible(!hide);
  // An operation may offer its schemes in a control of its own.
  if (pComboShema) pComboShema->SetVisible(!hide);
}

// ---------------------------------------------------------------- cutting modes tab

void CMillPanel::BuildModesTab() {
  IPropertyTab* tab = pTabModes.Get();
  // Wire EDM replaces the whole tab: none of the feed, spindle, cooling and M01 controls below are
  // made, so their pointers are not set here.
  if (IsEdmMode()) {
    BuildEdmControls(tab);
    return;
  }
  // Evaluated before the fields are made, so Spod and Nshp already hold the formula results when
  // they are shown. A value that comes from a formula is read-only in its field.
  if (isSpod) EvaluateFeedFormula();
  if (isNshp) EvaluateSpindleFormula();

  pEditSpod = AddControl<IPropertyEdit>(tab, kControlRealEdit, V17(u"s, мм/мин", u"Подача, s, мм/мин"),
                                        u"Подача минутная, s, мм/мин");
  pEditSpod->SetWidth(10);
  pEditSpod->SetRange(0, 10000);
  pEditSpod->SetValue(Variant(Spod));
  pEditSpod->SetReadOnly(isSpod);
  pComboSpodMode = AddControl<IPropertyCombo>(tab, kControlCombo, u"", u"Способ задания подачи");
  pComboSpodMode->SetWidth(9);
  pComboSpodMode->SetListOnly(true);
  pComboSpodMode->AddItem(V17(u"Минутная", u"Минутная подача"));
  pComboSpodMode->AddItem(V17(u"На зуб", u"Подача на зуб"));
  pComboSpodMode->AddItem(u"Формула");
  // The index follows the item order above: 0 per minute, 1 per tooth, 2 formula. Anything else
  // falls back to 0 in the working copy as well.
  if (indSpod < 0 || indSpod > 2) indSpod = 0;
  pComboSpodMode->SetCurrentIndex(indSpod);
  pEditSzzz = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"sz, мм/зуб", u"Подача на зуб, s, мм/зуб");
  pEditSzzz->SetWidth(7);
  pEditSzzz->SetRange(0, 10000);
  pEditSzzz->SetValue(Variant(Szzz));
  pEditNzzz = AddControl<IPropertyEdit>(tab, kControlIntEdit, u"Число зубьев", u"Число зубьев");
  pEditNzzz->SetWidth(4);
  pEditNzzz->SetRange(0, 1000);
  // Cast to int so that the Variant carries an integer for this integer field.
  pEditNzzz->SetValue(Variant(static_cast<int>(nzzz)));
  pEditSpodFormula = AddControl<IPropertyEdit>(tab, kControlTextEdit, u"", u"Выражение для подачи");
  pEditSpodFormula->SetWidth(30);
  pEditSpodFormula->SetValue(Variant(Bstr(sSpod)));
  // Called once all the feed controls exist and indSpod is in range.
  ShowFeedMode();

  AddSeparator(tab);
  pButtonsSpindle = AddControl<IPropertyButtonGroup>(tab, kControlButtonGroup, V17(u"", u"Направление вращения"),
                                                     u"Направление вращения шпинделя");
  pButtonsSpindle->SetCheckMode(2);
  AddGroupButton(pButtonsSpindle.Get(), kButtonSpindleLeft, ButtonImage(kButtonSpindleLeft),
                 u"Левое вращение шпинделя");
  AddGroupButton(pButtonsSpindle.Get(), kButtonSpindleRight, ButtonImage(kButtonSpindleRight),
                 u"Правое вращение шпинделя");
  // Both buttons come from the one flag isM04, so exactly one of them starts pressed: left when it
  // is set, right when not.
  pButtonsSpindle->SetButtonChecked(kButtonSpindleLeft, isM04);
  pButtonsSpindle->SetButtonChecked(kButtonSpindleRight, !isM04);
  if (Host17()) {
    pButtonsSpindle->SetButtonText(kButtonSpindleLeft, u"Левое");
    pButtonsSpindle->SetButtonText(kButtonSpindleRight, u"Правое");
  }
  pEditNshp = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Nшп, об/мин", u"Частота вращения шпинделя, Nшп, об/мин",
                                        u"Частота врашения шпинделя, Nшп, об/мин");
  pEditNshp->SetWidth(10);
  pEditNshp->SetRange(0, 50000);
  pEditNshp->SetValue(Variant(Nshp));
  pEditNshp->SetReadOnly(isNshp);
  pComboNshpMode = AddControl<IPropertyCombo>(tab, kControlCombo, u"", u"Способ задания частоты вращения шпинделя");
  pComboNshpMode->SetWidth(8);
  pComboNshpMode->SetListOnly(true);
  pComboNshpMode->AddItem(V17(u"Nшп", u"Частота шпинделя Nшп"));
  pComboNshpMode->AddItem(V17(u"Vрез", u"Скорость резания Vрез"));
  pComboNshpMode->AddItem(u"Формула");
  // Same fallback as for the feed: 0 is the spindle frequency, 1 the cutting speed, 2 the formula.
  if (indNshp < 0 || indNshp > 2) indNshp = 0;
  pComboNshpMode->SetCurrentIndex(indNshp);
  pEditVcut = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Vрез, м/мин", u"Скорость резания, Vрез, м/мин");
  pEditVcut->SetWidth(7);
  pEditVcut->SetRange(0, 10000);
  pEditVcut->SetValue(Variant(Vcut));
  pEditNshpFormula = AddControl<IPropertyEdit>(tab, kControlTextEdit, u"", u"Выражение для частоты шпинделя");
  pEditNshpFormula->SetWidth(30);
  pEditNshpFormula->SetValue(Variant(Bstr(sNshp)));
  ShowSpindleMode();

  AddSeparator(tab);
  pCheckCooler = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Вкл. охлаждение", u"Включить охлаждение");
  pCheckCooler->SetChecked(isCooler);
  AddSeparator(tab);
  pCheckM01end = AddControl<IPropertyCheckBox>(tab, kControlCheckBox,
                                               Translated(V17(u"Вкл. M01 в конце", u"Вкл. останов M01 в конце")),
                                               Translated(u"Вкл. M01 в конце"));
  pCheckM01end->SetChecked(isM01end);
}

// ---------------------------------------------------------------- correction tab

void CMillPanel::BuildCorrectionTab() {
  IPropertyTab* tab = pTabCorrection.Get();
  pCheckCorrectRadius = AddControl<IPropertyCheckBox>(
      tab, kControlCheckBox, V17(u"Коррекция на радиус", u"Вкл. коррекцию на радиус"), u"Включить коррекцию на радиус");
  pCheckCorrectRadius->SetChecked(isCorrectRadius);
  pCheckAutoRadius =
      AddControl<IPropertyCheckBox>(tab, kControlCheckBox, V17(u"auto", u"Автоопределение радиуса коррекции"),
                                    u"Автоматическое определение радиуса коррекции по параметрам инструмента");
  pCheckAutoRadius->SetChecked(isAutoRadius);
  // Radius correction governs this box, the radius and the side: with isCorrectRadius off all
  // three are disabled but still show their stored values.
  pCheckAutoRadius->SetEnabled(isCorrectRadius);
  pEditRcorrect = AddControl<IPropertyEdit>(
      tab, kControlRealEdit, u"", u"Радиус коррекции, мм (определяется значением параметра Rcorr инструмента)",
      u"Радиус коррекции, мм");
  pEditRcorrect->SetWidth(7);
  pEditRcorrect->SetRange(0, 500);
  pEditRcorrect->SetValue(Variant(Rcorrect));
  // With correction and auto both on, the radius is enabled but cannot be typed; with auto off it
  // can be edited.
  pEditRcorrect->SetReadOnly(isAutoRadius);
  pEditRcorrect->SetEnabled(isCorrectRadius);
  pComboDirRcorrect = AddControl<IPropertyCombo>(tab, kControlCombo, u"", u"Сторона коррекции");
  pComboDirRcorrect->AddItem(u"Коррекция справа");
  pComboDirRcorrect->AddItem(u"Коррекция слева");
  pComboDirRcorrect->SetListOnly(true);
  pComboDirRcorrect->SetWidth(16);
  // The item order gives the meaning of DirRcorrect: 0 is right, 1 is left. Other values select
  // nothing.
  if (DirRcorrect >= 0 && DirRcorrect < 2) pComboDirRcorrect->SetCurrentIndex(DirRcorrect);
  pComboDirRcorrect->SetEnabled(isCorrectRadius);
  pComboDirRcorrect->SetVisible(false);

  AddSeparator(tab);
  pEditCorrectLz =
      AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Смещение траектории по Z", u"Смещение траектории по Z, мм");
  pEditCorrectLz->SetWidth(7);
  pEditCorrectLz->SetRange(-1000, 1000);
  // This shift of the path is the operation's own value and stays editable whether or not the Z
  // correction below is switched on.
  pEditCorrectLz->SetValue(Variant(CorrectLz));
  AddSeparator(tab);
  pCheckCorrectLz = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Вкл. коррекцию по Z ", u"Включить коррекцию по Z");
  pCheckCorrectLz->SetChecked(isCorrectLz);
  pEditToolLength = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Коррекция на длину", u"Коррекция на длину, мм");
  pEditToolLength->SetWidth(7);
  pEditToolLength->SetRange(-1000, 1000);
  ParamTool* tool = MillTool(nToolPosition);
  // The length belongs to the tool at the current position, not to the operation, so it is shown
  // read-only, and as 0 when there is no tool.
  pEditToolLength->SetValue(Variant(tool ? tool->CorrectZ : 0.0));
  pEditToolLength->SetReadOnly(true);
  // Despite the similar names, isCorrectLz governs this length field here and not the CorrectLz
  // shift above.
  pEditToolLength->SetEnabled(isCorrectLz);
}

// ---------------------------------------------------------------- properties tab

void CMillPanel::BuildPropertiesTab() {
  IPropertyTab* tab = pTabProperties.Get();
  pCheckAutoName = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, V17(u"auto", u"Вкл. автоматическое именование"),
                                                 u"Автоматическое наименование");
  pCheckAutoName->SetChecked(isAutoName);
  pComboName = AddControl<IPropertyCombo>(tab, kControlCombo, V17(u"", u"Имя обработки"),
                                          u"Введите или отредактируйте наименование", u"Наименование");
  // The user may type a name of their own instead of choosing one from the list.
  pComboName->SetListOnly(false);
  pComboName->SetWidth(44);
  pComboName->SetValue(Variant(sNameMill));
  // An automatic name must not be edited by hand, so the combo opens only when isAutoName is off.
  pComboName->SetEnabled(!isAutoName);
  if (!Host17()) AddSeparator(tab);
  // The captions run the other way round here: older hosts get the title, hosts from 17 on get
  // none.
  pGridStatistics = AddControl<IPropertyGrid>(tab, kControlGrid, V17(u"Статистика траектории", u""),
                                              V17(u"Статистика траектории", u""));
  // Seven rows are one heading row plus the six quantities named below; a new quantity needs the
  // size, the array and the loop bound changed together.
  pGridStatistics->SetSize(7, 2);
  pGridStatistics->SetColumnWidth(0, 250);
  pGridStatistics->SetColumnWidth(1, 95);
  pGridStatistics->SetCell(0, 0, u"Параметр");
  pGridStatistics->SetCell(0, 1, u"Значение");
  const char16_t* rows[] = {u"Длина рабочего пути, мм",        u"Длина холостого пути, мм",
                            u"Общая длина пути, мм",           u"Время рабочих перемещений, мин",
                            u"Время холостых перемещений, мин", u"Основное время Tосн, мин"};
  // Row 0 holds the headings, so quantity r goes to row r + 1. Only the names are written here;
  // the value column is left for FillStatisticsGrid.
  for (int r = 0; r < 6; ++r) pGridStatistics->SetCell(r + 1, 0, rows[r]);
}
