#pragma once
// The plunge dialog (resource 800, "Параметры врезания по Z"), which edits a
// CParamPlungeZ from an operation panel, and the dialog of the additional
// start and end frames of an operation (resource 801, "Дополнительные
// параметры обработки").
#include "operation/PlungeRecord.h"
#include "platform/ui/Dialog.h"

class CMill;

constexpr int kDialogPlungeZ = 800;
constexpr int kDialogDopParam = 801;

// Registers the templates of dialogs 800 and 801 with the ui layer (idempotent).
void RegisterPlungeDialogs();

// The dialog works on its own copy of the record; OK (after the checks)
// copies all fourteen values into the source, Cancel leaves it unchanged.
class CDialog_PlungeZ : public CDialog, public virtual CParamPlungeZ {
 public:
  explicit CDialog_PlungeZ(CParamPlungeZ* source);

  void OnHelixClicked();
  void OnSegmentsClicked();
  void OnOwnFeedClicked();
  void OnLoweringFeedClicked();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

 private:
  void Enable(int id, bool enable);
  bool Checked(int id) const;
  void UpdateEnabling();
  CParamPlungeZ* m_source;
};

// Check boxes 101 and 102 for the operation's isBegOper and isEndOper.
class CDialog_DopParam : public CDialog {
 public:
  explicit CDialog_DopParam(CMill* operation);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  CMill* m_operation;
};
