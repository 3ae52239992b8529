#pragma once
// CMillPanel_CONTOUR: the panel in which the user edits a contour operation.
// Beside the common tabs of CMillPanel it takes the picked contour objects
// (edges and faces, on the region tab), the allowance, the direction, the
// lead-in and overrun, the start vertex, the plunge record, the correction
// side and the Z repeats of the repeat cycle. Its CMill_CONTOUR part is the
// working copy of the edited operation.
#include "operation/MillPanel.h"
#include "ops_milling/Contour.h"

class CMillPanel_CONTOUR : public CMillPanel, public CMill_CONTOUR {
 public:
  explicit CMillPanel_CONTOUR(CMill_CONTOUR* edited);
  ~CMillPanel_CONTOUR() override;

  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  bool FilterSelection(IUnknown* candidate) override;
  int OnObjectPicked(IUnknown* picked) override;
  void LoadWorkingCopy() override;
  void ApplyWorkingCopy() override;
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  void GetDisplayName() override;
  void FillPropertyRows() override;

  // Adds the object to the picked ones, or removes it when it is one of them.
  void ToggleObject(IUnknown* object);
  void FillObjectList();
  void ShowVertex();
  void UpdateStrategyControls();

  CMill_CONTOUR* pEditedMill = nullptr;  // not owned
  ComPtr<zavek::host::IPropertyEdit> pEditAllowance;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckDirection;
  ComPtr<zavek::host::IPropertyCombo> pComboLeadIn, pComboLeadInAngle;
  ComPtr<zavek::host::IPropertyEdit> pEditLeadIn, pEditLeadInAngle;
  ComPtr<zavek::host::IPropertyCombo> pComboOverrun, pComboOverrunAngle;
  ComPtr<zavek::host::IPropertyEdit> pEditOverrun, pEditOverrunAngle;
  ComPtr<zavek::host::IPropertyEdit> pEditVertex;
  ComPtr<zavek::host::IPropertyControl> pButtonPlunge;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckG42;
  ComPtr<zavek::host::IPropertyEdit> pEditRepeatsZ, pEditStepZ;
};

// The edit of a contour operation: its panel over a working copy; OK copies
// the values back. 1 for OK, 2 (or 0) otherwise.
int EditContourOperation(CMill_CONTOUR* operation);
