/*
 * Builds modal dialogs from registered templates, lets a driver operate them by control id, and
 * moves data between controls and members. DoModal creates the window, calls OnInitDialog to load
 * the controls, then passes the dialog to RunModalTarget. EndDialog only raises a flag, so the
 * window stays until DoModal regains control. Refused input travels as a private exception from
 * Fail to UpdateData, while a wrong control id or type leaves as UiError. CFileDialog stands apart
 * and wraps a single driver request.
 */
#include "platform/ui/Dialog.h"

#include <map>

#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

using zavek::ui::UiError;

namespace zavek::ui {

namespace {
// Built on first use, so static initialisers in other source files can register templates whatever
// their order.
std::map<UINT, DialogTemplate>& Templates() {
  static std::map<UINT, DialogTemplate> templates;
  return templates;
}
}  // namespace

void RegisterDialogTemplate(DialogTemplate dialogTemplate) {
  UINT id = dialogTemplate.id;
  Templates()[id] = std::move(dialogTemplate);
}

void UnregisterDialogTemplate(UINT id) { Templates().erase(id); }

// The pointer aims into the map and holds until this id is unregistered; registering the id again
// changes the object behind it.
const DialogTemplate* FindDialogTemplate(UINT id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

CControl& CreateControl(CWnd& parent, const ControlTemplate& c) {
  CControl* made = nullptr;
  switch (c.kind) {
    case ControlKind::Static: made = &parent.CreateOwnedChild<CStatic>(c.id, c.text); break;
    case ControlKind::Picture: made = &parent.CreateOwnedChild<CPictureCtrl>(c.id, c.text); break;
    case ControlKind::Edit: {
      CEdit& e = parent.CreateOwnedChild<CEdit>(c.id, c.text);
      e.SetReadOnly(c.readOnly);
      made = &e;
      break;
    }
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: made = &parent.CreateOwnedChild<CButton>(c.id, c.text, c.kind); break;
    case ControlKind::ComboBox: made = &parent.CreateOwnedChild<CComboBox>(c.id, c.text); break;
    case ControlKind::ListBox: made = &parent.CreateOwnedChild<CListBox>(c.id, c.text); break;
    case ControlKind::ListCtrl: made = &parent.CreateOwnedChild<CListCtrl>(c.id, c.text); break;
    case ControlKind::TreeCtrl: made = &parent.CreateOwnedChild<CTreeCtrl>(c.id, c.text); break;
    case ControlKind::TabCtrl: made = &parent.CreateOwnedChild<CTabCtrl>(c.id, c.text); break;
    case ControlKind::Group: made = &parent.CreateOwnedChild<CGroupBox>(c.id, c.text); break;
  }
  if (!c.visible) made->ShowWindow(false);
  if (!c.enabled) made->EnableWindow(false);
  return *made;
}

}  // namespace zavek::ui

// ---------------------------------------------------------------- numbers

std::u16string FormatDialogDouble(double value) {
  // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 shows as 0.3; the text may
  // read back as a slightly different double.
  return zavek::os::Utf8ToUtf16(zavek::os::FormatC("%.15g", value));
}

namespace {

// Blank text gives an empty string with ok true, so callers test for both.
std::string TrimmedAscii(const std::u16string& text, bool& ok) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
  while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
  std::string out;
  ok = true;
  for (size_t i = b; i < e; ++i) {
    // Tested before narrowing, because the cast could make a digit of a foreign character: U+0131
    // cut to its low byte is 0x31, the digit 1.
    if (text[i] > 0x7F) {
      ok = false;
      return {};
    }
    out += static_cast<char>(text[i]);
  }
  return out;
}

}  // namespace

bool ParseDialogDouble(const std::u16string& text, double& value) {
  bool ok = false;
  std::string s = TrimmedAscii(text, ok);
  if (!ok || s.empty()) return false;
  // Only plain decimal notation: no "inf", "nan" or hex forms.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  double v = 0;
  size_t used = 0;
  // used falls short of the length when the parse stops early. The output is set only after this
  // test, so a failure leaves the caller's value alone.
  if (!zavek::os::ParseDouble(s, v, &used) || used != s.size()) return false;
  value = v;
  return true;
}

bool ParseDialogInt(const std::u16string& text, int& value) {
  bool ok = false;
  std::string s = TrimmedAscii(text, ok);
  if (!ok || s.empty()) return false;
  // Parsed wide so that 2147483648 reaches the range test below and is refused instead of wrapping
  // to a negative int.
  long long v = 0;
  size_t used = 0;
  if (!zavek::os::ParseInt(s, v, &used) || used != s.size()) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------- data exchange

namespace {

// Thrown by Fail and caught in UpdateData. Its own type keeps refused input apart from UiError,
// which UpdateData lets through.
struct DataExchangeFailure {};

CWnd* ExchangeControl(CDataExchange* pDX, int id) {
  pDX->m_idLastControl = id;
  CWnd* c = pDX->m_pDlgWnd->GetDlgItem(id);
  if (!c) throw UiError("dialog " + pDX->m_pDlgWnd->ModalName() + " has no control " + std::to_string(id));
  return c;
}

template <class T>
T& ExchangeControlAs(CDataExchange* pDX, int id, const char* what) {
  T* c = dynamic_cast<T*>(ExchangeControl(pDX, id));
  if (!c) throw UiError("control " + std::to_string(id) + " of dialog " + pDX->m_pDlgWnd->ModalName() + " is not " + what);
  return *c;
}

// Does not return: Fail throws once ShowMessageBox is done. The DDX functions rely on this to skip
// the assignment that follows.
void FailNumber(CDataExchange* pDX, const std::u16string& message) {
  zavek::ui::ShowMessageBox(pDX->m_pDlgWnd->GetSafeHwnd(), message, pDX->m_pDlgWnd->GetWindowText(),
                            MB_OK | MB_ICONEXCLAMATION);
  pDX->Fail();
}

}  // namespace

void CDataExchange::Fail() { throw DataExchangeFailure{}; }

void DDX_Text(CDataExchange* pDX, int id, double& value) {
  CWnd* c = ExchangeControl(pDX, id);
  if (pDX->m_bSaveAndValidate) {
    double v = 0;
    if (!ParseDialogDouble(c->GetWindowText(), v)) FailNumber(pDX, u"Введите число.");
    value = v;
  } else {
    c->SetWindowText(FormatDialogDouble(value));
  }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  CWnd* c = ExchangeControl(pDX, id);
  if (pDX->m_bSaveAndValidate) {
    int v = 0;
    if (!ParseDialogInt(c->GetWindowText(), v)) FailNumber(pDX, u"Введите целое число.");
    value = v;
  } else {
    c->SetWindowText(zavek::os::Utf8ToUtf16(std::to_string(value)));
  }
}

void DDX_Text(CDataExchange* pDX, int id, std::u16string& value) {
  CWnd* c = ExchangeControl(pDX, id);
  if (pDX->m_bSaveAndValidate)
    value = c->GetWindowText();
  else
    c->SetWindowText(value);
}

// Loading turns nonzero values into BST_CHECKED, so a member holding 2 shows as checked; saving
// stores the result of GetCheck unchanged.
void DDX_Check(CDataExchange* pDX, int id, int& value) {
  CButton& b = ExchangeControlAs<CButton>(pDX, id, "a check box");
  if (pDX->m_bSaveAndValidate)
    value = b.GetCheck();
  else
    b.SetCheck(value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
  CComboBox& c = ExchangeControlAs<CComboBox>(pDX, id, "a combo box");
  if (pDX->m_bSaveAndValidate)
    index = c.GetCurSel();
  else
    c.SetCurSel(index);
}

// Saving takes the text of the selected row. Loading looks for an exact match and hands the
// result, found or not, to SetCurSel.
void DDX_CBString(CDataExchange* pDX, int id, std::u16string& value) {
  CComboBox& c = ExchangeControlAs<CComboBox>(pDX, id, "a combo box");
  if (pDX->m_bSaveAndValidate)
    value = c.GetItemText(c.GetCurSel());
  else
    c.SetCurSel(c.FindStringExact(-1, value));
}

void DDX_LBIndex(CDataExchange* pDX, int id, int& index) {
  CListBox& c = ExchangeControlAs<CListBox>(pDX, id, "a list box");
  if (pDX->m_bSaveAndValidate)
    index = c.GetCurSel();
  else
    c.SetCurSel(index);
}

// Call it after DDX_Text for the same control, because the number must already have been read.
// Both bounds are allowed values. The member is overwritten by then, so a failed check leaves it
// holding the out-of-range number.
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue) {
  if (!pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) return;
  FailNumber(pDX, u"Введите число от " + FormatDialogDouble(minValue) + u" до " + FormatDialogDouble(maxValue) + u".");
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue) {
  if (!pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) return;
  FailNumber(pDX, u"Введите целое число от " + zavek::os::Utf8ToUtf16(std::to_string(minValue)) + u" до " +
                      zavek::os::Utf8ToUtf16(std::to_string(maxValue)) + u".");
}

// ---------------------------------------------------------------- dialog

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_owner(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

std::string CDialog::ModalName() const { return std::to_string(m_templateId); }

// The window is created here on demand, without an owner; DoModal then finds it and creates none.
CControl& CDialog::AddControl(const zavek::ui::ControlTemplate& control) {
  if (!GetSafeHwnd()) Create(nullptr, 0);
  return zavek::ui::CreateControl(*this, control);
}

// A second handler for the same pair replaces the first. OnCommand looks here first, so a click
// handler for IDOK takes the place of OnOK.
void CDialog::MapCommand(int id, std::function<void()> handler, UINT code) {
  m_commands[{id, code}] = std::move(handler);
}

// Members set before the failing control keep their new values; the exchange is not rolled back.
bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const DataExchangeFailure&) {
    return false;
  }
  return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// An override that skips this version must load the controls itself; DoModal ignores the result.
bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  // On refused input the dialog stays open, so the entry can be corrected.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
}

bool CDialog::OnCommand(WPARAM wParam, LPARAM) {
  // The id is the low word and the notification code the high word: 0x00010002 is code 1 from
  // control 2.
  int id = static_cast<int>(LOWORD(wParam));
  UINT code = HIWORD(wParam);
  auto it = m_commands.find({id, code});
  if (it != m_commands.end()) {
    it->second();
    return true;
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return true;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

INT_PTR CDialog::DoModal() {
  if (m_running) throw UiError("dialog " + ModalName() + " is already running");
  // Controls a dialog added before DoModal stay; the template adds the rest.
  if (!GetSafeHwnd()) Create(m_owner, 0);
  const zavek::ui::DialogTemplate* tpl = zavek::ui::FindDialogTemplate(m_templateId);
  if (tpl) {
    if (GetWindowText().empty()) SetWindowText(tpl->caption);
    for (const auto& c : tpl->controls)
      if (!GetDlgItem(c.id)) zavek::ui::CreateControl(*this, c);
  }
  // Reset for each run, which also discards an EndDialog made before it; without one during the
  // run the result is IDCANCEL.
  m_running = true;
  m_ended = false;
  m_result = IDCANCEL;
  zavek::ui::TranscriptEntry entry;
  entry.kind = zavek::ui::TranscriptEntry::Kind::Dialog;
  entry.text = zavek::os::Utf8ToUtf16(ModalName());
  try {
    OnInitDialog();
    // Read after OnInitDialog, which may change the title or even end the dialog, in which case
    // the driver is skipped.
    entry.caption = GetWindowText();
    if (!m_ended) zavek::ui::RunModalTarget(*this);
  } catch (...) {
    // Restores the state for another run; a failed run does not reach the transcript call below.
    m_running = false;
    DestroyWindow();
    throw;
  }
  entry.answer = m_result;
  zavek::ui::RecordModalRun(std::move(entry));
  m_running = false;
  DestroyWindow();
  return m_result;
}

// Finds the control by its decimal id. Hidden or disabled controls refuse input but can still be
// read.
CControl* CDialog::UserControl(const std::string& control, bool forInput) const {
  int id = 0;
  if (!ParseDialogInt(zavek::os::Utf8ToUtf16(control), id))
    throw UiError("dialog " + ModalName() + ": \"" + control + "\" is not a control id");
  CControl* c = dynamic_cast<CControl*>(GetDlgItem(id));
  if (!c) throw UiError("dialog " + ModalName() + " has no control " + control);
  if (forInput && !c->IsWindowVisible()) throw UiError("dialog " + ModalName() + ": control " + control + " is hidden");
  if (forInput && !c->IsWindowEnabled()) throw UiError("dialog " + ModalName() + ": control " + control + " is disabled");
  return c;
}

void CDialog::SetControl(const std::string& control, const std::u16string& value) {
  UserControl(control, true)->UserSet(value);
}

std::u16string CDialog::GetControl(const std::string& control) const {
  // "<list id>:<row>:<column>": the text of a list cell.
  const size_t colon = control.find(':');
  if (colon != std::string::npos) {
    const size_t second = control.find(':', colon + 1);
    // For "1005:2:0" the colons are at 4 and 6, giving list 1005, row 2, column 0. Without a
    // second colon list stays null, and the || stops before the substr calls.
    int row = -1, column = -1;
    auto* list = second == std::string::npos ? nullptr
                                             : dynamic_cast<CListCtrl*>(UserControl(control.substr(0, colon), false));
    if (!list ||
        !ParseDialogInt(zavek::os::Utf8ToUtf16(control.substr(colon + 1, second - colon - 1)), row) ||
        !ParseDialogInt(zavek::os::Utf8ToUtf16(control.substr(second + 1)), column) || row < 0 ||
        row >= list->GetItemCount() || column < 0 || column >= list->GetColumnCount())
      throw UiError("dialog " + ModalName() + ": \"" + control + "\" is no cell of a list");
    return list->GetItemText(row, column);
  }
  return UserControl(control, false)->GetValueText();
}

void CDialog::Press(const std::string& control) {
  UserControl(control, true)->UserPress();
}

CFileDialog::CFileDialog(bool openFileDialog, const std::u16string& defaultExt, const std::u16string& fileName,
                         unsigned, const std::u16string& filter, CWnd* parent) {
  m_request.open = openFileDialog;
  m_request.defaultExt = defaultExt;
  m_request.fileName = fileName;
  m_request.filter = filter;
  // The handle is taken now, not in DoModal, so the owner's window should already exist when the
  // object is built.
  m_request.owner = parent ? parent->GetSafeHwnd() : nullptr;
}

INT_PTR CFileDialog::DoModal() {
  std::optional<std::u16string> path = zavek::ui::RunFileDialog(m_request);
  if (!path) return IDCANCEL;
  m_path = *path;
  // A name typed without an extension gets the default one.
  if (!m_request.defaultExt.empty()) {
    // A dot before the last slash belongs to a folder: "C:/a.b/report" with "txt" becomes
    // "C:/a.b/report.txt".
    size_t slash = m_path.find_last_of(u"/\\");
    size_t dot = m_path.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
      m_path += u"." + m_request.defaultExt;
  }
  return IDOK;
}

std::u16string CFileDialog::GetFileName() const {
  size_t slash = m_path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? m_path : m_path.substr(slash + 1);
}
