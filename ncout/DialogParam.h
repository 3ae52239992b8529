#pragma once
// The parameter dialog of a machine cycle (resource 701): one list line per
// parameter row with an edit box or a drop-down list beside it, the value
// each row's formula gives, the cycle's description and notes. A composite
// cycle lists its child cycles with check boxes; pressing the list (a double
// click) opens the selected child's own dialog. The dialog works on a copy
// of the cycle and writes the copy back only on OK.
//
// Headless layout: the row editors are controls of the dialog itself, edit
// boxes 200 + row and drop-down lists 300 + row, so a UI driver reaches them
// by id; typing into an edit box counts as leaving it (the values are
// recalculated at once).
#include <string>
#include <vector>

#include "ncout/CycleAuto.h"
#include "platform/ui/Dialog.h"

constexpr int kDialogCycleParams = 701;
constexpr int kCycleParamList = 100;
constexpr int kCycleParamNote = 601;
constexpr int kCycleParamDescription = 701;
constexpr int kCycleParamEditBase = 200;
constexpr int kCycleParamComboBase = 300;

// Registers the template of dialog 701 with the ui layer (idempotent).
void RegisterCycleParamDialog();

// What a CListParam reports to the window that owns it.
class IListParamOwner {
 public:
  virtual ~IListParamOwner() = default;
  virtual void OnEditFocus(int controlId) = 0;
  virtual void OnEditKillFocus() = 0;
  virtual void OnListScroll(int firstVisible) = 0;
  virtual void OnComboSelChange() {}
  // A line's check box changed (composite cycles).
  virtual void OnItemCheckChanged(int item) { (void)item; }
  // A double click on the selected line.
  virtual void OnListDoubleClick() {}
};

// The list of a parameter dialog (and of the cost estimate's tools page).
// Besides the list view it keeps one check state per line. A UI driver sets
// "<row>" to select a line, "<row>,<0|1>" to set its check box, and presses
// the list to double-click the selected line.
class CListParam : public CListCtrl {
 public:
  IListParamOwner* pOwner = nullptr;  // not owned
  bool isToolsPage = false;

  bool GetCheck(int item) const;
  void SetCheck(int item, bool checked);
  // The first visible line; moving it places the owner's editors again.
  void Scroll(int firstVisible);
  int FirstVisible() const { return firstVisible_; }

  void UserSet(const std::u16string& value) override;
  void UserPress() override;

 private:
  std::vector<char> checks_;
  int firstVisible_ = 0;
};

// An owner-drawn drop-down list with up to five text columns per item.
class CCombo : public CComboBox {
 public:
  static constexpr int kColumns = 5;
  static constexpr int kItems = 200;
  // Adds the text in column 0 at the next index.
  int AddString(const std::u16string& text) { return AddItem(text); }
  int AddItem(const std::u16string& text, int column = 0);
  int SetCurSel(int index);
  const std::u16string& ItemText(int item, int column) const;

  int nColumns = 1;
  int nColumnWidths[kColumns] = {};
  int nCurSel = -1;
  int nLastItem = -1;

 private:
  std::vector<std::u16string> texts_ = std::vector<std::u16string>(kColumns * kItems);
};

class CDialogParam : public CDialog, public CCycle_Auto, public IListParamOwner {
 public:
  // cycle: the edited cycle (its working copy is made here; may be null for
  // a page that fills itself); parent: the owner window.
  CDialogParam(CCycle_Auto* cycle, CWnd* parent, UINT templateId = kDialogCycleParams);
  ~CDialogParam() override;

  // Column 3 of every row without choices and not automatic: its value, or
  // "Error" for a failed row (which sets the error flag).
  void ShowCalculatedValues();
  // Reads the controls back, evaluates the working copy strictly and shows
  // the values and the message of a failed row.
  void Recalculate();
  // Puts every editor beside its line when the list shows from line v on.
  void PlaceEditors(int firstVisible);
  // Opens the dialog of the selected child of a composite cycle.
  void OpenNestedCycle();
  // Makes the dialog a child window of parent (a page of another dialog)
  // with the controls of its template, and initialises it.
  void CreateAsChild(CWnd* parent, int id);

  bool HasError() const { return isError; }
  CListParam* List() const { return pList; }
  // The working copy.
  CCycle_Auto& WorkingCopy() { return *this; }

  // IListParamOwner
  void OnEditFocus(int controlId) override;
  void OnEditKillFocus() override;
  void OnListScroll(int firstVisible) override { PlaceEditors(firstVisible); }
  void OnItemCheckChanged(int item) override;
  void OnListDoubleClick() override { OpenNestedCycle(); }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Writes column 3 of row i; false when the row failed.
  bool ShowRowValue(int row);
  // The text of a row's value in column 3.
  virtual std::u16string FormatRowValue(const CycleParamSlot& row) const;
  void ShowNote();
  bool HasOkButton() const;

  CListParam* pList = nullptr;      // a child of the dialog
  std::vector<CEdit*> editors;      // children of the dialog, by row (null where none)
  std::vector<CCombo*> combos;      // children of the dialog, by row (null where none)
  CCycle_Auto* pEditedCycle = nullptr;  // not owned
  CWnd* pParentWindow = nullptr;        // not owned
  int nCurrentId = 0;
  bool isEditing = false;
  bool isInitialised = false;
  bool isError = false;
  bool isUpdatingChecks = false;
  int nEditLeft = 0, nEditWidth = 0, nRowHeight = 0;
  std::u16string sNote;
};
