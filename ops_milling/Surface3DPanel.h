#pragma once
// CMillPanel_3DFACE: the panel in which the user edits a 3D-surface
// operation. Beside the common tabs of CMillPanel (the reference faces on
// the region tab) it takes the approach length and opens the rows of the
// G700EL cycle in the cycle parameter dialog. Its CMill_3DFACE part is the
// working copy of the edited operation.
#include "operation/MillPanel.h"
#include "ops_milling/Surface3D.h"

class CMillPanel_3DFACE : public CMillPanel, public CMill_3DFACE {
 public:
  // The panel of the edited operation (not owned); the working copy starts
  // as a copy of it.
  explicit CMillPanel_3DFACE(CMill_3DFACE* edited);
  ~CMillPanel_3DFACE() override;

  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  void LoadWorkingCopy() override;
  void ApplyWorkingCopy() override;
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  // "3D-поверхность d<diameter>" with the tool diameter 2 Rcorrect, the name
  // the calculation gives.
  void GetDisplayName() override;
  void FillPropertyRows() override;

  CMill_3DFACE* pEditedMill = nullptr;  // not owned
  ComPtr<zavek::host::IPropertyEdit> pEditApproach;
};
