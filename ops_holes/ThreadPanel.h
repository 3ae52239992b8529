#pragma once
// CMillPanel_THREAD: the panel in which the user edits a thread-making
// operation. Beside the common tabs it lists the part's faces that can carry
// a thread of the chosen kind (internal or external), grouped by size, lets
// the user take whole groups or single faces as support faces, and edits the
// thread's diameter, hand, pitch, starts, approach and overrun. Its
// CMill_THREAD part is the working copy of the edited operation.
#include <string>
#include <vector>

#include "operation/MillPanel.h"
#include "ops_holes/Thread.h"

// The part's faces of one size that can carry a thread.
struct CThreadGroup {
  double diameter = 0;
  double coneAngle2 = 0;  // twice the cone's half-angle (0 for cylinders)
  double coneHeight = 0;  // the cone's height (0 for cylinders)
  int count = 0;
  int kind = 0;  // 0 cylinder, 1 cone
  bool isChecked = false;
  std::vector<ComPtr<IUnknown>> faces;
};

// The row of the group in the panel's list.
std::u16string ThreadGroupText(const CThreadGroup& group);

class CMillPanel_THREAD : public CMillPanel, public CMill_THREAD {
 public:
  explicit CMillPanel_THREAD(CMill_THREAD* edited);
  ~CMillPanel_THREAD() override;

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

  // The part's thread faces of the working copy's kind, grouped by size.
  void RecognizeThreads();
  void FillRecognizedList();
  // A group is checked when one of its faces is a support face.
  void UpdateGroupChecks();

  CMill_THREAD* pEditedMill = nullptr;  // not owned
  ComPtr<zavek::host::IPropertyCheckBox> pCheckExternal;
  ComPtr<zavek::host::IPropertyList> pListRecognized;
  ComPtr<zavek::host::IPropertyCombo> pComboNapr;
  ComPtr<zavek::host::IPropertyEdit> pEditDiametr, pEditStep, pEditNzahod, pEditVrezanie, pEditPerebeg;
  std::vector<CThreadGroup> groups;
  // The support faces remembered for each kind while the user switches.
  std::vector<ComPtr<IUnknown>> innerFaces, outerFaces;
};

// The edit of a thread-making operation: its panel over a working copy; OK
// copies the values back. 1 for OK, otherwise the operation is unchanged.
int EditThreadOperation(CMill_THREAD* operation);
