#pragma once
// CMillPanel_DRILL: the panel in which the user edits a hole-making
// operation. Beside the common tabs of CMillPanel it takes the hole faces,
// the depth of the holes, the recognition of every hole of the part, the
// order, the helix diameter, the approach and the overrun. Its CMill_DRILL
// part is the working copy of the edited operation.
#include <vector>

#include "operation/MillPanel.h"
#include "ops_holes/Drill.h"
#include "ops_holes/HoleRecognition.h"

class CMillPanel_DRILL : public CMillPanel, public CMill_DRILL {
 public:
  explicit CMillPanel_DRILL(CMill_DRILL* edited);
  ~CMillPanel_DRILL() override;

  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  int OnListItemCheck(zavek::host::IPropertyControl* control, int row, bool checked) override;
  int RefreshControls(int tab) override;
  void NotifyPlan() override;
  bool FilterSelection(IUnknown* candidate) override;
  int OnObjectPicked(IUnknown* picked) override;
  void LoadWorkingCopy() override;
  void ApplyWorkingCopy() override;
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  void FillMachineCycleList() override;
  void GetDisplayName() override;
  void FillPropertyRows() override;

  // The part's holes grouped by size, and the list of them.
  void RecognizeGroups();
  // resync: the same-size flags follow the ticks too (after the user changed
  // the reference faces).
  void FillGroupList(bool resync = false);
  // A group is ticked when every face of it is a reference face; with flags
  // set, the same-size flags are cleared, and with every hole taken the
  // reference faces of ticked groups get theirs.
  void SyncGroupTicks(bool flags);
  // The later operations that offer pre-drill points, and the list of them.
  void FillPreDrillList();

  CMill_DRILL* pEditedMill = nullptr;  // not owned
  ComPtr<zavek::host::IPropertyCombo> pComboDepth;
  ComPtr<zavek::host::IPropertyEdit> pEditDepth;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckRecognizeAll;
  ComPtr<zavek::host::IPropertyEdit> pEditDmill;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckSort;
  ComPtr<zavek::host::IPropertyEdit> pEditVrezanie;
  ComPtr<zavek::host::IPropertyEdit> pEditPerebeg;
  ComPtr<zavek::host::IPropertyList> pListGroups;
  ComPtr<zavek::host::IPropertyList> pListPreDrill;
  std::vector<CHoleGroup> groups;
  std::vector<CMill*> preDrillEntries;  // not owned, one per row of pListPreDrill
};

// The edit of a hole-making operation: its panel over a working copy; OK
// copies the values back. 1 for OK, otherwise the operation is unchanged.
int EditDrillOperation(CMill_DRILL* operation);
