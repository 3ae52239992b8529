// The 3D-surface operation panel: the common tabs (the reference faces on
// the region tab) and the rows of the G700EL cycle with the approach length.
#include <string>

#include "operation/MillPanel.h"
#include "operation/PanelControls.h"
#include "ops_milling/Surface3D.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

using namespace zavek::host;

namespace {

using panelcontrols::AddControl;
using panelcontrols::Same;

class CMillPanel_3DFACE : public CMillPanel, public CMill_3DFACE {
 public:
  explicit CMillPanel_3DFACE(CMill_3DFACE* edited) : pEditedMill(edited) {
    if (pEditedMill) {
      CMill_3DFACE::operator=(*pEditedMill);
      sNameDefault = pEditedMill->sNameDefault;
    }
  }
  void LoadWorkingCopy() override {
    if (pEditedMill) CMill_3DFACE::operator=(*pEditedMill);
  }
  void ApplyWorkingCopy() override {
    if (pEditedMill) *pEditedMill = static_cast<const CMill_3DFACE&>(*this);
  }
  void GetDisplayName() override {
    sNameMill = Bstr(u"3D-поверхность");
    if (pComboName) pComboName->SetValue(Variant(sNameMill));
  }
  void FillPropertyRows() override {
    if (pComboName) {
      pComboName->AddItem(u"3D-поверхность");
      pComboName->AddItem(u"3D-обработка поверхности");
      pComboName->SetCurrentIndex(0);
    }
    SetHelpContext(kHelpTopicOperationPanel);
  }
  void BuildStrategyControls(IPropertyTab* tab) override {
    for (int row : {kG700Step, kG700dN, kG700nN}) {
      const CycleParamSlot& r = G700EL.rows[row];
      ComPtr<IPropertyEdit> edit =
          AddControl<IPropertyEdit>(tab, row == kG700nN ? kControlIntEdit : kControlRealEdit, r.sCaption, r.sCaption);
      edit->SetValue(Variant(Bstr(r.sText)));
      rowEdits[row] = edit;
    }
    for (int row : {kG700Param, kG700Dir1}) {
      const CycleParamSlot& r = G700EL.rows[row];
      ComPtr<IPropertyCombo> combo = AddControl<IPropertyCombo>(tab, kControlCombo, r.sCaption, r.sCaption);
      combo->SetListOnly(true);
      for (int k = 0; k < r.nChoices; ++k) combo->AddItem(r.sChoices[k]);
      const int index = r.nValue;
      if (index >= 0 && index < r.nChoices) combo->SetCurrentIndex(index);
      rowCombos[row] = combo;
    }
    pEditApproach = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод", u"Длина подвода к началу прохода, мм");
    pEditApproach->SetValue(Variant(Vrezanie));
  }
  int OnControlValueChanged(IPropertyControl* control) override {
    CMillPanel::OnControlValueChanged(control);
    if (!control) return 1;
    bool changed = false;
    for (int row = 0; row < 5; ++row) {
      if (rowEdits[row] && Same(control, rowEdits[row].Get())) {
        G700EL.rows[row].sText = zavek::os::Utf8ToUtf16(zavek::os::FormatG(control->Value().ToDouble()));
        changed = true;
      }
      if (rowCombos[row] && Same(control, rowCombos[row].Get())) {
        G700EL.rows[row].nValue = rowCombos[row]->CurrentIndex();
        changed = true;
      }
    }
    if (Same(control, pEditApproach.Get())) {
      Vrezanie = control->Value().ToDouble();
      changed = true;
    }
    if (changed) RecalculatePath();
    return 1;
  }

  CMill_3DFACE* pEditedMill = nullptr;
  ComPtr<IPropertyEdit> rowEdits[5];
  ComPtr<IPropertyCombo> rowCombos[5];
  ComPtr<IPropertyEdit> pEditApproach;
};

}  // namespace

int CMill_3DFACE::Edit() {
  CMillPanel_3DFACE panel(this);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
