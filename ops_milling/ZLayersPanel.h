#pragma once
// CMillPanel_Z_LAYERS: the panel in which the user edits a Z-level
// operation. Beside the common tabs of CMillPanel it offers the way the
// region is built (model faces or operations of the model tree), the depth
// limit, the approach length, the plunge record and the elementary schemes.
// Its CMill_Z_LAYERS part is the working copy of the edited operation.
#include "operation/MillPanel.h"
#include "ops_milling/ZLayers.h"

class CFaceGroup;

class CMillPanel_Z_LAYERS : public CMillPanel, public CMill_Z_LAYERS {
 public:
  // The panel of the edited operation (not owned); the working copy starts
  // as a copy of it.
  explicit CMillPanel_Z_LAYERS(CMill_Z_LAYERS* edited);
  ~CMillPanel_Z_LAYERS() override;

  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  int OnListSelect(zavek::host::IPropertyControl* control, int row, bool selected) override;
  int OnListItemCheck(zavek::host::IPropertyControl* control, int row, bool checked) override;
  int RefreshControls(int tab) override;
  void NotifyPlan() override;
  bool FilterSelection(IUnknown* candidate) override;
  int OnObjectPicked(IUnknown* picked) override;
  void LoadWorkingCopy() override;
  void ApplyWorkingCopy() override;
  void AddRegionTabControls(zavek::host::IPropertyTab* tab) override;
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  void FillMachineCycleList() override;
  void GetDisplayName() override;
  void FillPropertyRows() override;

  // The enable states of the region-method controls.
  void UpdateRegionMethodStates();
  // The vertex field: the picked vertex's NC height or "Объект не определен".
  void ShowDepthVertex();
  // The operations of the part's model tree that made bodies, offered for a
  // region built from them; ticked when the region holds them.
  void FillCandidateOperations();
  // The operation in or out of the region; true when it is in now.
  bool ToggleOperation(IUnknown* operation);
  // After the region's operations changed: recomputed, shown, the clear
  // button enabled exactly when the region holds operations.
  void OperationsChanged();
  // The features recognised on the part, listed by name with their counts
  // (region from faces only); the first held one made current.
  void FillFeatureGroups();
  // The group's own element and its nested like elements in the element list.
  void FillGroupElements(CFaceGroup* group);
  // Each group and element ticked when the region holds all of its faces.
  void RefreshFeatureTicks();
  // The faces in or out of the region's reference faces, selected or
  // unselected in the host.
  void TickFeatureFaces(const CNodeList& faces, bool in);

  CMill_Z_LAYERS* pEditedMill = nullptr;  // not owned
  ComPtr<zavek::host::IPropertyCombo> pComboSposob;
  ComPtr<zavek::host::IPropertyList> pListOperations;
  ComPtr<zavek::host::IPropertyListButtons> pOperationsButtons;
  ComPtr<zavek::host::IPropertyCheckBox> pCheckDifference;
  ComPtr<zavek::host::IPropertyList> pListGroups, pListElements;
  ComPtr<zavek::host::IPropertyCombo> pComboDepth;
  ComPtr<zavek::host::IPropertyEdit> pEditDepth, pEditVertex, pEditVrezanie;
  ComPtr<zavek::host::IPropertyControl> pButtonPlunge;
  CNodeList listCandidateOps;  // host objects, one reference each
  CNodeList listFeatureGroups;  // CFaceGroup*, owned
  CNodeList listGroupElements;  // CFaceGroup*, not owned
};

// The edit of a Z-level operation: its panel over a working copy, run in the
// host's property manager; OK copies the values back. 1 for OK, 2 (or 0)
// otherwise, the operation then unchanged.
int EditZLayersOperation(CMill_Z_LAYERS* operation);
