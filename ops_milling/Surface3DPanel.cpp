// The 3D-surface operation panel: the common tabs (the reference faces on
// the region tab), the approach length and the button that opens the rows of
// the G700EL cycle.
#include "ops_milling/Surface3DPanel.h"

#include <string>

#include "operation/PanelControls.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

using namespace zavek::host;

namespace {

using panelcontrols::AddControl;
using panelcontrols::Same;

constexpr char16_t kShortName[] = u"3D-поверхность";
constexpr char16_t kLongName[] = u"3D-обработка поверхности";

}  // namespace

CMillPanel_3DFACE::CMillPanel_3DFACE(CMill_3DFACE* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    CMill_3DFACE::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

CMillPanel_3DFACE::~CMillPanel_3DFACE() = default;

void CMillPanel_3DFACE::LoadWorkingCopy() {
  if (pEditedMill) CMill_3DFACE::operator=(*pEditedMill);
}

void CMillPanel_3DFACE::ApplyWorkingCopy() {
  if (pEditedMill) *pEditedMill = static_cast<const CMill_3DFACE&>(*this);
}

// ---------------------------------------------------------------- controls

void CMillPanel_3DFACE::BuildStrategyControls(IPropertyTab* tab) {
  // The machined surface is the picked faces themselves: no region to show
  // or to subtract from the stock.
  for (IPropertyControl* check : {static_cast<IPropertyControl*>(pCheckShowRegion.Get()),
                                  static_cast<IPropertyControl*>(pCheckUseRegion.Get())})
    if (check) check->SetVisible(false);
  pEditApproach =
      AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод по Z", u"Длина подвода инструмента по оси Z, мм");
  pEditApproach->SetRange(-100.0, 100.0);
  pEditApproach->SetValue(Variant(Vrezanie));
  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
  pButtonCycleParams = AddControl<IPropertyControl>(tab, kControlButton, u" Параметры цикла... ",
                                                    u"Параметры цикла фрезерование поверхности");
  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
}

// The panel names the operation by its long name and the tool's diameter
// (the computation's automatic name is the short one).
void CMillPanel_3DFACE::GetDisplayName() {
  sNameMill = Bstr(zavek::os::Utf16ToUtf8(kLongName) + zavek::os::FormatC(" d%g", 2 * Rcorrect));
  if (!pComboName) return;
  for (int i = 0; i < pComboName->ItemCount(); ++i)
    if (pComboName->ItemText(i) == sNameMill.Utf16()) pComboName->SetCurrentIndex(i);
  pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_3DFACE::FillPropertyRows() {
  if (pCheckCorrectRadius) pCheckCorrectRadius->SetVisible(false);
  if (pEditRcorrect) {
    pEditRcorrect->SetEnabled(true);
    pEditRcorrect->SetCaption(u"Радиус коррекции (параметр Rcorr)");
  }
  if (pComboName) {
    pComboName->AddItem(kShortName);
    pComboName->AddItem(kLongName);
    pComboName->SetCurrentIndex(0);
  }
  SetHelpContext(kHelpTopicOperationPanel);
}

// ---------------------------------------------------------------- events

int CMillPanel_3DFACE::OnControlValueChanged(IPropertyControl* control) {
  CMillPanel::OnControlValueChanged(control);
  if (control && Same(control, pEditApproach.Get())) {
    Vrezanie = control->Value().ToDouble();
    RecalculatePath();
  }
  return 1;
}

int CMillPanel_3DFACE::OnControlButton(IPropertyControl* control, int buttonId) {
  if (control && Same(control, pListFaces.Get()) && buttonId == kButtonClearList) {
    pRegion->ClearAndRecompute();
    if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, false);
    return 1;
  }
  if (control && Same(control, pButtonCycleParams.Get())) {
    // The rows of the built-in cycle only: with machine cycles the
    // operation has no rows of its own to edit.
    if (pParameters) pParameters->owner = WorkingCopy();
    G700EL.AttachFeatureScope(pParameters);
    if (indShema == 0 && indCycleElementar == 0 && G700EL.EditParams() == 1) RecalculatePath();
    return 1;
  }
  return CMillPanel::OnControlButton(control, buttonId);
}

// ---------------------------------------------------------------- the edit

int CMill_3DFACE::Edit() {
  CMillPanel_3DFACE panel(this);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
