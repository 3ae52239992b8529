// The plane facing panel.
#include "ops_milling/PlanePanel.h"

#include <string>

#include "operation/PlungeDialog.h"
#include "operation/Region3D.h"
#include "shell/HostConnection.h"

#include "operation/PanelControls.h"

using namespace zavek::host;

namespace {

using panelcontrols::AddControl;

using panelcontrols::Same;

}  // namespace

CMillPanel_PLANE::CMillPanel_PLANE(CMill_PLANE* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    CMill_PLANE::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

CMillPanel_PLANE::~CMillPanel_PLANE() = default;

void CMillPanel_PLANE::LoadWorkingCopy() {
  if (pEditedMill) CMill_PLANE::operator=(*pEditedMill);
}

// Only the CMill_PLANE part is assigned back, through the cast; the panel's controls and state
// stay behind.
void CMillPanel_PLANE::ApplyWorkingCopy() {
  if (pEditedMill) *pEditedMill = static_cast<const CMill_PLANE&>(*this);
}

// ---------------------------------------------------------------- controls

void CMillPanel_PLANE::BuildStrategyControls(IPropertyTab* tab) {
  // On the first build the plunge button does not exist yet, so the list filling skips it through
  // its null check, and the button's state is set separately once it is created.
  FillMachineCycleList();
  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
  pEditVrezanie = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод по Z", u"Длина подвода инструмента по оси Z, мм");
  pEditVrezanie->SetRange(-100.0, 100.0);
  pEditVrezanie->SetValue(Variant(Vrezanie));
  pButtonPlunge = AddControl<IPropertyControl>(tab, kControlButton, u" Врезание по Z... ", u"Параметры врезания по Z");
  pButtonPlunge->SetEnabled(indShema != 1);
}

// Chooses the cycle list by scheme and keeps the plunge button in step: enabled for elementary
// moves, disabled for machine cycles, whose list comes from the base.
void CMillPanel_PLANE::FillMachineCycleList() {
  if (!pComboCycles) return;
  if (indShema == 0) {
    pComboCycles->ClearItems();
    pComboCycles->SetEnabled(true);
    for (const char16_t* item : {u"Зигзаг  ", u"Эквидистантная", u"Построчная"}) pComboCycles->AddItem(item);
    // An index outside the list (a stored HSM scheme) selects nothing.
    if (indCycleElementar >= 0 && indCycleElementar <= 2) pComboCycles->SetCurrentIndex(indCycleElementar);
    pComboCycles->SetTip(u"Список циклов в элементарных движениях");
    pComboCycles->SetHint(u"Список циклов в элементарных движениях");
    if (pButtonPlunge) pButtonPlunge->SetEnabled(true);
  } else if (indShema == 1) {
    CMillPanel::FillMachineCycleList();
    if (pButtonPlunge) pButtonPlunge->SetEnabled(false);
  }
}

void CMillPanel_PLANE::GetDisplayName() {
  sNameMill = Bstr(u"Плоскость");
  if (pComboName) pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_PLANE::FillPropertyRows() {
  if (pCheckCorrectRadius) pCheckCorrectRadius->SetVisible(false);
  if (pEditRcorrect) {
    pEditRcorrect->SetEnabled(true);
    pEditRcorrect->SetCaption(u"Радиус коррекции (параметр Rcorr - износ)");
  }
  if (pComboName) {
    pComboName->AddItem(u"Плоскость");
    pComboName->AddItem(u"Фрезерование плоскости");
    pComboName->SetCurrentIndex(0);
  }
  SetHelpContext(kHelpTopicOperationPanel);
}

// ---------------------------------------------------------------- events

int CMillPanel_PLANE::OnControlValueChanged(IPropertyControl* control) {
  CMillPanel::OnControlValueChanged(control);
  if (control && Same(control, pEditVrezanie.Get())) {
    Vrezanie = control->Value().ToDouble();
    RecalculatePath();
  }
  return 1;
}

int CMillPanel_PLANE::OnControlButton(IPropertyControl* control, int buttonId) {
  // The facing offers the first three schemes only: a stored HSM scheme has
  // no rows to edit here.
  if (control && Same(control, pButtonCycleParams.Get()) && indShema == 0 &&
      (indCycleElementar < 0 || indCycleElementar > 2))
    return 1;
  // The early return has to stand before this call, so that for a stored scheme outside 0 to 2 the
  // cycle parameter button never reaches the base handler.
  CMillPanel::OnControlButton(control, buttonId);
  if (control && Same(control, pButtonPlunge.Get())) {
    // The dialog is given the working copy's plunge record itself, and the path is recomputed only
    // after OK.
    CDialog_PlungeZ dialog(&ParamPlungeZ);
    if (dialog.DoModal() == IDOK) RecalculatePath();
  }
  return 1;
}

int CMillPanel_PLANE::RefreshControls(int tab) { return CMillPanel::RefreshControls(tab); }

bool CMillPanel_PLANE::FilterSelection(IUnknown* candidate) {
  if (nResult != 0) return true;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(candidate);
  // Faces are picked on the region tab only; nothing else is taken.
  return entity && nActiveTab == kTabRegion && entity->Type() == kObjectFace;
}

// Checks the tab and the entity type itself, without relying on FilterSelection. Once the panel
// has a result, picks are answered with 1 and change nothing.
int CMillPanel_PLANE::OnObjectPicked(IUnknown* picked) {
  if (nResult != 0) return 1;
  if (nActiveTab != kTabRegion || !picked) return 0;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(picked);
  if (!entity || entity->Type() != kObjectFace) return 0;
  // The face is converted through the application object when there is one; otherwise the entity
  // itself is used. A failed conversion ends the pick before the region is touched.
  ComPtr<IUnknown> face = g_Api7Application ? g_Api7Application->TransferInterface(entity.Get(), 2, 0)
                                            : ComPtr<IUnknown>(static_cast<IUnknown*>(entity.Get()));
  if (!face) return 0;
  // The answer is not used: whether the face was added, removed or refused, the steps below run on
  // the list as it now stands.
  PickSingleFace(*pRegion, face.Get());
  // The region has to be recomputed before it is shown, since the pick may have changed the face
  // it is built from.
  pRegion->RaschetRegion();
  if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
  Redraw();
  // Clearing is offered only while a face is listed, so removing the single face by a second pick
  // also disables the button.
  if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());
  return 3;
}

// ---------------------------------------------------------------- the edit

int EditPlaneOperation(CMill_PLANE* operation) {
  if (!operation) return 0;
  CMillPanel_PLANE panel(operation);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
