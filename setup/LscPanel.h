#pragma once
// CPanel_LSC: the coordinate-system panel. The user chooses the NC
// coordinate system of the job (a local coordinate system of the active part,
// picked in the 3D view or named in the edit) and the postprocessor. The
// panel's CSPID part is a working copy of the setup taken when the panel is
// built: OK assigns it back and loads the chosen system into g_LSC, Cancel
// drops it.
#include "operation/BasePanel.h"
#include "setup/SPID.h"

class CPanel_LSC : public CBasePanel3D, public CSPID {
 public:
  explicit CPanel_LSC(CSPID* setup);
  ~CPanel_LSC() override;

  // OK (only with a coordinate system whose axes are independent), Cancel, Help.
  int OnButtonClick(int buttonId) override;
  // The name edit (a coordinate system by its exact name) and the postprocessor list.
  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  // OK is enabled only while the working copy has a coordinate system.
  int OnQueryEnabled(int buttonId, int reserved, int* enabled) override;
  int OnControlHelp(int helpTopic) override { return OpenControlHelp(helpTopic); }
  bool OnInitPanel() override;
  void NotifyPlan() override;
  // While the panel is open only coordinate systems may be picked.
  bool FilterSelection(IUnknown* candidate) override;
  // A coordinate system picked: it becomes the working copy's; picked again
  // it is dropped.
  int OnObjectPicked(IUnknown* picked) override;

  // The name of the working copy's coordinate system ("" without one).
  std::u16string CurrentLscName() const;

  ComPtr<zavek::host::IPropertyEdit> pNameEdit;
  ComPtr<zavek::host::IPropertyCombo> pPostList;
  CSPID* pCaller;

 private:
  void ShowCurrentName();
  // Reads the chosen postprocessor to check it; what the NC output uses
  // changes only when the plan takes over the setup after OK.
  void CheckChosenPostProcessor();
};
