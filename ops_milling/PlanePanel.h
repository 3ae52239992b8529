#pragma once
// CMillPanel_PLANE: the panel in which the user edits a plane facing. Beside
// the common tabs of CMillPanel it takes the single reference face, the
// approach length, the plunge record and the three elementary schemes. Its
// CMill_PLANE part is the working copy of the edited operation.
#include "operation/MillPanel.h"
#include "ops_milling/Plane.h"

class CMillPanel_PLANE : public CMillPanel, public CMill_PLANE {
 public:
  // The panel of the edited operation (not owned); the working copy starts
  // as a copy of it.
  explicit CMillPanel_PLANE(CMill_PLANE* edited);
  ~CMillPanel_PLANE() override;

  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  int RefreshControls(int tab) override;
  bool FilterSelection(IUnknown* candidate) override;
  int OnObjectPicked(IUnknown* picked) override;
  void LoadWorkingCopy() override;
  void ApplyWorkingCopy() override;
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  void FillMachineCycleList() override;
  void GetDisplayName() override;
  void FillPropertyRows() override;

  CMill_PLANE* pEditedMill = nullptr;  // not owned
  ComPtr<zavek::host::IPropertyEdit> pEditVrezanie;
  ComPtr<zavek::host::IPropertyControl> pButtonPlunge;
};

// The edit of a plane facing: its panel over a working copy; OK copies the
// values back. 1 for OK, 2 (or 0) otherwise, the operation then unchanged.
int EditPlaneOperation(CMill_PLANE* operation);
