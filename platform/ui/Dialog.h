#pragma once
// MFC-style modal dialogs. A dialog's controls come from its template
// (registered by the module that owns the dialog) and/or are created by the
// dialog itself; DoModal runs OnInitDialog and then hands the dialog to the
// current UI driver, which sets controls and presses buttons until the
// dialog ends.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"

namespace zavek::ui {

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::u16string text;
  bool visible = true;
  bool enabled = true;
  bool readOnly = false;  // edits
};

struct DialogTemplate {
  UINT id = 0;
  std::u16string caption;
  std::vector<ControlTemplate> controls;
};

// Dialog templates by id, process-wide. Registering an id again replaces it.
void RegisterDialogTemplate(DialogTemplate dialogTemplate);
void UnregisterDialogTemplate(UINT id);
const DialogTemplate* FindDialogTemplate(UINT id);

// Creates a control of the kind as an owned child of parent.
CControl& CreateControl(CWnd& parent, const ControlTemplate& control);

}  // namespace zavek::ui

class CDialog;

// Data exchange between controls and members. With saveAndValidate the
// controls are read into the members; a text that is not a number is
// reported through a message box and Fail() ends the exchange.
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  // Reports nothing itself; ends the exchange (UpdateData returns false).
  [[noreturn]] void Fail();
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;
  int m_idLastControl = 0;
};

// Locale-free number exchange: '.' decimal point; blanks around the number are
// allowed, anything else is refused with "Введите число." and the member keeps
// its value.
void DDX_Text(CDataExchange* pDX, int id, double& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, std::u16string& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_CBString(CDataExchange* pDX, int id, std::u16string& value);
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);
// Range check after a save exchange: "Введите число от <min> до <max>." and Fail().
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);

// The text DDX writes for a double ("%.15g", '.' decimal point).
std::u16string FormatDialogDouble(double value);
// Parses a whole dialog text as a number (blanks around allowed).
bool ParseDialogDouble(const std::u16string& text, double& value);
bool ParseDialogInt(const std::u16string& text, int& value);

class CDialog : public CWnd, public zavek::ui::ModalTarget {
 public:
  // templateId: the dialog resource id (its template, when registered, makes
  // the controls at DoModal); parent: the owner window (may be null).
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Creates the window and its controls, runs OnInitDialog, asks the current
  // UI driver to play the user, records the run in the transcript and
  // destroys the window. Returns the end code (IDOK, IDCANCEL, ...). Throws
  // zavek::ui::UiError when the driver leaves the dialog open or fails.
  virtual INT_PTR DoModal();
  void EndDialog(int result);
  UINT GetTemplateId() const { return m_templateId; }
  CWnd* GetOwner() const { return m_owner; }
  bool IsRunning() const { return m_running; }

  // Controls -> members (true) or members -> controls (false); false when the
  // exchange failed.
  bool UpdateData(bool saveAndValidate = true);

  // Typed access to a control by id (null when missing or of another type).
  template <class T>
  T* Control(int id) const { return dynamic_cast<T*>(GetDlgItem(id)); }
  // Adds a control (dialogs without a template, or extra controls).
  CControl& AddControl(const zavek::ui::ControlTemplate& control);
  // The command handler for (control id, notification code).
  void MapCommand(int id, std::function<void()> handler, UINT code = BN_CLICKED);

  // ModalTarget
  Kind ModalKind() const override { return Kind::Dialog; }
  std::string ModalName() const override;
  std::u16string ModalCaption() const override { return GetWindowText(); }
  void SetControl(const std::string& control, const std::u16string& value) override;
  std::u16string GetControl(const std::string& control) const override;
  void Press(const std::string& control) override;
  bool IsFinished() const override { return m_ended; }

 protected:
  virtual bool OnInitDialog();  // UpdateData(false); true
  virtual void OnOK();          // UpdateData(true) then EndDialog(IDOK) when it succeeds
  virtual void OnCancel();      // EndDialog(IDCANCEL)
  virtual void DoDataExchange(CDataExchange* pDX);
  // Dispatches mapped commands; IDOK/IDCANCEL clicks go to OnOK/OnCancel.
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override { OnCancel(); }

 private:
  CControl* UserControl(const std::string& control, bool forInput) const;
  UINT m_templateId;
  CWnd* m_owner;
  bool m_running = false;
  bool m_ended = false;
  int m_result = IDCANCEL;
  std::map<std::pair<int, UINT>, std::function<void()>> m_commands;
};

// Open/save file dialog run through the UI driver.
class CFileDialog {
 public:
  CFileDialog(bool openFileDialog, const std::u16string& defaultExt = {}, const std::u16string& fileName = {},
              unsigned flags = 0, const std::u16string& filter = {}, CWnd* parent = nullptr);
  INT_PTR DoModal();  // IDOK or IDCANCEL
  std::u16string GetPathName() const { return m_path; }
  std::u16string GetFileName() const;  // the last path part
  zavek::ui::FileDialogRequest m_request;

 private:
  std::u16string m_path;
};

// Flags accepted (and kept only for the record) by CFileDialog.
constexpr unsigned OFN_READONLY = 0x00000001;
constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;
