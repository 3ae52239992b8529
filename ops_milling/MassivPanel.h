#pragma once
// CMillPanel_MASSIV: the panel in which the user edits a toolpath array: the
// earlier operations to copy ("Исходные обработки") and the array's settings
// ("Параметры массива"). Its CMill_MASSIV part is the working copy of the
// edited operation.
#include "operation/MillPanel.h"
#include "ops_milling/Massiv.h"

class CMillPanel_MASSIV : public CMillPanel, public CMill_MASSIV {
 public:
  // The panel of the edited operation (not owned); the working copy starts
  // as a copy of it.
  explicit CMillPanel_MASSIV(CMill_MASSIV* edited);
  ~CMillPanel_MASSIV() override;

  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  int OnListItemCheck(zavek::host::IPropertyControl* control, int row, bool checked) override;
  bool FilterSelection(IUnknown* candidate) override;
  int OnObjectPicked(IUnknown* picked) override;
  void LoadWorkingCopy() override;
  void ApplyWorkingCopy() override;
  void BuildStrategyControls(zavek::host::IPropertyTab* tab) override;
  void FillMachineCycleList() override;
  void GetDisplayName() override;
  void FillPropertyRows() override;
  // After a count or a step changed: the copies at the new places and the
  // scene; the sources and the region stay.
  void RecalculatePlaces();

  CMill_MASSIV* pEditedMill = nullptr;  // not owned
  CNodeList listCandidates;              // CMill*, one per row of pListSources, not owned
  ComPtr<zavek::host::IPropertyList> pListSources;
  // "Способ": by hand or by an array feature of the model tree (the
  // region's mode value), and the list of those features.
  ComPtr<zavek::host::IPropertyCombo> pComboWay;
  ComPtr<zavek::host::IPropertyList> pListTreeArrays;
  // "Схема": elementary moves or machine cycles of the "Pattern" group; the
  // cycle list and " Параметры массива... " are the base's controls.
  ComPtr<zavek::host::IPropertyImageCombo> pComboArrayShema;
  // The grid of copies.
  ComPtr<zavek::host::IPropertyEdit> pEditCopiesX, pEditStepX, pEditCopiesY, pEditStepY;
};

// The edit of a toolpath array: its panel over a working copy; OK copies the
// values back. 1 for OK, 2 (or 0) otherwise, the operation then unchanged.
int EditMassivOperation(CMill_MASSIV* operation);
