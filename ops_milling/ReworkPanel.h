#pragma once
// CMillPanel_REWORK: the panel in which the user edits a rework. Beside the
// common tabs of CMillPanel it offers the earlier operations that still
// leave residual material (the parents to tick), the approach length, the
// plunge record and the two elementary schemes. Its CMill_REWORK part is the
// working copy of the edited operation.
#include <vector>

#include "operation/MillPanel.h"
#include "ops_milling/Rework.h"

class CModelTess;

class CMillPanel_REWORK : public CMillPanel, public CMill_REWORK {
 public:
  // The panel of the edited operation (not owned); the working copy starts
  // as a copy of it.
  explicit CMillPanel_REWORK(CMill_REWORK* edited);
  // Deletes the highlights.
  ~CMillPanel_REWORK() override;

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
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  void FillMachineCycleList() override;
  void GetDisplayName() override;
  void FillPropertyRows() override;

  // Highlights the free residual pieces of one operation.
  void HighlightPieces(CMill* parent);
  // Highlights the pieces of every ticked row.
  void HighlightTicked();
  // Deletes every highlight.
  void RemoveHighlights();

  CMill_REWORK* pEditedMill = nullptr;  // not owned
  CNodeList listCandidates;              // CMill*, one per row of pListParents, not owned
  ComPtr<zavek::host::IPropertyList> pListParents;
  ComPtr<zavek::host::IPropertyEdit> pEditVrezanie;
  ComPtr<zavek::host::IPropertyControl> pButtonPlunge;
  std::vector<CModelTess*> highlights;   // owned
};

// The edit of a rework: its panel over a working copy; OK copies the values
// back. 1 for OK, 2 (or 0) otherwise, the operation then unchanged.
int EditReworkOperation(CMill_REWORK* operation);
