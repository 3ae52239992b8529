// The toolpath array's panel.
#include "ops_milling/MassivPanel.h"

#include <string>

#include "display/VisualScene.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "shell/HostConnection.h"

#include "operation/PanelControls.h"

using namespace zavek::host;

namespace {

using panelcontrols::AddControl;
using panelcontrols::Hide;
using panelcontrols::Same;

}  // namespace

// The assignment fills this panel's CMill_MASSIV part, so controls and event handlers work on the
// panel's own inherited fields while the edited operation stays untouched. With a null operation
// the constructor defaults remain.
CMillPanel_MASSIV::CMillPanel_MASSIV(CMill_MASSIV* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    CMill_MASSIV::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

CMillPanel_MASSIV::~CMillPanel_MASSIV() { listCandidates.Clear(); }

void CMillPanel_MASSIV::LoadWorkingCopy() {
  if (pEditedMill) CMill_MASSIV::operator=(*pEditedMill);
}

// The cast picks the CMill_MASSIV part out of the panel, so the operation's own assignment runs
// and no control or other panel state reaches the plan.
void CMillPanel_MASSIV::ApplyWorkingCopy() {
  if (pEditedMill) *pEditedMill = static_cast<const CMill_MASSIV&>(*this);
}

// ---------------------------------------------------------------- controls

void CMillPanel_MASSIV::BuildStrategyControls(IPropertyTab* tab) {
  if (pTabRegion) pTabRegion->SetCaption(u"Исходные обработки");
  if (pTabStrategy) pTabStrategy->SetCaption(u"Параметры массива");
  // The array has no reference faces, allowance or region of its own.
  Hide(pListFaces.Get());
  Hide(pEditPripusk.Get());
  Hide(pCheckShowRegion.Get());
  Hide(pCheckUseRegion.Get());

  // The earlier operations that computed without failure, the linked ones ticked.
  listCandidates.Clear();
  // Each candidate is appended to listCandidates and to the visible list in the same pass, so a
  // row's index is also its index in listCandidates; OnListItemCheck relies on this. Anything
  // skipped must be skipped in both.
  if (pTabRegion) {
    pListSources = AddControl<IPropertyList>(pTabRegion.Get(), kControlList, u"Обработки для копирования",
                                             u"Список обработок для копирования");
    pListSources->SetCheckBoxes(true);
    IMillPlan* plan = GetMillPlan();
    // A new array is not in the plan yet: every operation stands before it.
    for (int i = 0; plan && i < plan->GetTurnCount(); ++i) {
      CMill* candidate = plan->GetTurn(i);
      // The plan holds the edited operation, not this working copy, so the end of the earlier
      // operations is found by comparing with pEditedMill.
      if (!candidate || candidate == pEditedMill) break;
      if (candidate->isExclude || candidate->HasDiagnostic()) continue;
      listCandidates.Append(candidate);
      // The number shown is the plan position, not the row: if the second of three earlier
      // operations is excluded, the rows read 1 and 3, and row 1 stands for plan index 2.
      const int row = pListSources->AddRow(
          Bstr(zavek::os::FormatC(" %d. %s", i + 1, candidate->GetName().Utf8().c_str()))
              .Utf16());
      pListSources->SetRowChecked(row, listLinkedMill.Contains(candidate));
    }
  }

  // How the array is given: by hand (the grid and the G900EL rows) or by an
  // array feature of the model tree.
  pComboWay = AddControl<IPropertyCombo>(tab, kControlCombo, u"Способ", u"Способ задания параметров массива");
  pComboWay->SetListOnly(true);
  pComboWay->AddItem(u"вручную (Параметры массива)");
  pComboWay->AddItem(u"по массивам в дереве модели");
  // The mode serves directly as the combo index, so a stored value other than 0 or 1 falls back to
  // 0, by hand, before it is used.
  if (pRegion->indSposob < 0 || pRegion->indSposob > 1) pRegion->indSposob = 0;
  pComboWay->SetCurrentIndex(pRegion->indSposob);
  // The array features of the model tree (this host's parts have none).
  pListTreeArrays = AddControl<IPropertyList>(tab, kControlList, u"Опорные операции", u"Опорные операции дерева");
  pListTreeArrays->SetCheckBoxes(false);
  pListTreeArrays->SetEnabled(pRegion->indSposob == 1);

  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
  pComboArrayShema = AddControl<IPropertyImageCombo>(tab, kControlImageCombo, u"Схема", u"Схема удаления припуска");
  pComboArrayShema->SetListOnly(true);
  pComboArrayShema->AddImageItem(u"В элементарных движениях  ", 10005, g_ModuleHandle);
  pComboArrayShema->AddImageItem(u"В машинных циклах", 10006, g_ModuleHandle);
  if (indShema < 0 || indShema > 1) indShema = 0;
  pComboArrayShema->SetCurrentIndex(indShema);
  pComboCycles = AddControl<IPropertyCombo>(tab, kControlCombo, u"Список машинных циклов, поддерживаемых постпроцессором",
                                            u"Список машинных циклов, поддерживаемых постпроцессором");
  pComboCycles->SetListOnly(true);
  pButtonCycleParams = AddControl<IPropertyControl>(tab, kControlButton, u" Параметры массива... ", u"Параметры массива");
  // The base fills the cycle list once the strategy controls are built.

  // The grid of places the sources' moves are repeated at.
  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
  // Builds one grid field, setting the range before the value. Values travel as double, and the
  // integer kind turns them back into int32_t, so a count of 3 arrives as 3.0 and is shown as 3.
  auto edit = [&](int kind, const char16_t* caption, const char16_t* hint, double low, double high, double value) {
    ComPtr<IPropertyEdit> e = AddControl<IPropertyEdit>(tab, kind, caption, hint);
    e->SetRange(low, high);
    e->SetValue(kind == kControlIntEdit ? Variant(static_cast<int32_t>(value)) : Variant(value));
    return e;
  };
  // A count includes the place where the sources stand, hence the lower limit of 1. Counts 3 and 2
  // with steps 50 and 40 give X offsets 0, 50, 100 and Y offsets 0, 40: six places, five of them
  // copies.
  pEditCopiesX = edit(kControlIntEdit, u"Число копий по X", u"Число мест массива по оси X", 1, 1000, nCopiesX);
  pEditStepX = edit(kControlRealEdit, u"Шаг по X", u"Расстояние между копиями по оси X, мм", -100000, 100000, dStepX);
  pEditCopiesY = edit(kControlIntEdit, u"Число копий по Y", u"Число мест массива по оси Y", 1, 1000, nCopiesY);
  pEditStepY = edit(kControlRealEdit, u"Шаг по Y", u"Расстояние между копиями по оси Y, мм", -100000, 100000, dStepY);
  pCheckSubProg = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Вкл. подпрограммы", u"Использовать подпрограммы");
  pCheckSubProg->SetChecked(isSubProg);
}

// Runs again on a scheme change, so scheme 0 empties the list before adding its single entry, and
// the captions name the array instead of machine cycles. Scheme 1 leaves the filling to the base.
void CMillPanel_MASSIV::FillMachineCycleList() {
  if (!pComboCycles) return;
  if (indShema == 0) {
    pComboCycles->ClearItems();
    pComboCycles->SetEnabled(true);
    pComboCycles->AddItem(u"По концентрической сетке");
    if (indCycleElementar == 0) pComboCycles->SetCurrentIndex(0);
    pComboCycles->SetCaption(u"Массив");
    pComboCycles->SetTip(u"Массив");
    pComboCycles->SetHint(u"Массив");
  } else if (indShema == 1) {
    CMillPanel::FillMachineCycleList();
  }
}

void CMillPanel_MASSIV::GetDisplayName() {
  sNameMill = Bstr(u"Массив траекторий");
  if (pComboName) pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_MASSIV::FillPropertyRows() {
  Hide(pComboShema.Get());
  Hide(pCheckCorrectRadius.Get());
  if (pEditRcorrect) {
    pEditRcorrect->SetEnabled(true);
    pEditRcorrect->SetCaption(u"Радиус коррекции (параметр Rcorr - износ)");
  }
  if (pComboName) {
    pComboName->AddItem(u"Массив траекторий");
    pComboName->SetCurrentIndex(0);
  }
  if (pListSources && g_HostMajorVersion > 16) pListSources->SetCaption(u"Родительские обработки");
  SetHelpContext(kHelpTopicOperationPanel);
}

// ---------------------------------------------------------------- events

int CMillPanel_MASSIV::OnControlValueChanged(IPropertyControl* control) {
  CMillPanel::OnControlValueChanged(control);
  if (!control) return 1;
  if (Same(control, pComboWay.Get())) {
    const int index = pComboWay->CurrentIndex();
    // A negative index means nothing is selected; it and an unchanged choice are dropped before
    // any state changes.
    if (index < 0 || index == pRegion->indSposob) return 1;
    pRegion->indSposob = index;
    pListTreeArrays->SetEnabled(index == 1);
    return 1;
  }
  if (Same(control, pComboArrayShema.Get())) {
    const int index = pComboArrayShema->CurrentIndex();
    if (index < 0 || index == indShema) return 1;
    indShema = index;
    if (pCheckSubProg) pCheckSubProg->SetEnabled(indShema != 1);
    // indShema must already hold the new scheme here, because the list is chosen by it.
    FillMachineCycleList();
    RecalculatePath();
    return 1;
  }
  if (Same(control, pEditCopiesX.Get())) nCopiesX = control->Value().ToInt();
  else if (Same(control, pEditStepX.Get())) dStepX = control->Value().ToDouble();
  else if (Same(control, pEditCopiesY.Get())) nCopiesY = control->Value().ToInt();
  else if (Same(control, pEditStepY.Get())) dStepY = control->Value().ToDouble();
  else return 1;
  // Reached only from the four grid fields, since the final else returns for other controls. The
  // sources have not changed, so the full path computation is not requested here.
  RecalculatePlaces();
  return 1;
}

void CMillPanel_MASSIV::RecalculatePlaces() {
  RepeatAtPlaces();
  // The copies are new: the scene is made without first checking them.
  GetVisualScene()->Rebuild(static_cast<CSceneOperation*>(WorkingCopy()));
  if (pCheckShowStock && pCheckShowStock->Checked()) pRegion->ShowStock();
}

// Ticking a row links its operation as a source and clearing it removes the link. Both change what
// is copied, so the whole path is recomputed rather than just the places.
int CMillPanel_MASSIV::OnListItemCheck(IPropertyControl* control, int row, bool checked) {
  CMillPanel::OnListItemCheck(control, row, checked);
  if (!control || !Same(control, pListSources.Get()) || row < 0) return 1;
  CNode* node = listCandidates.FindNodeByIndex(row);
  CMill* source = node ? node->As<CMill>() : nullptr;
  if (!source) return 1;
  if (checked) {
    // The check keeps an already linked operation from being linked twice.
    if (!listLinkedMill.Contains(source)) listLinkedMill.Append(source);
  } else {
    listLinkedMill.Remove(source);
  }
  RecalculatePath();
  return 1;
}

// The array takes its input from the plan and has no reference faces, so each candidate in the
// model is refused and OnObjectPicked does nothing.
bool CMillPanel_MASSIV::FilterSelection(IUnknown*) { return false; }

int CMillPanel_MASSIV::OnObjectPicked(IUnknown*) { return 0; }

// ---------------------------------------------------------------- the edit

int EditMassivOperation(CMill_MASSIV* operation) {
  if (!operation) return 0;
  CMillPanel_MASSIV panel(operation);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
