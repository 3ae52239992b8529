#pragma once
// The UI driver: every modal element (message box, file dialog, modal dialog,
// panel, popup menu) asks the process-wide current driver for its input. In tests the
// driver is a programmable queue (QueueUiDriver); the host program drives it
// from its job script. Every modal element shown is also written to the
// transcript.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/WinTypes.h"

namespace zavek::ui {

// An input the driver cannot give: an unexpected modal element, a control
// that does not exist or cannot take the value, a dialog left open.
class UiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT flags = MB_OK;                  // MB_* button set and icon
  std::vector<std::u16string> buttons;  // custom button captions, when the caller gives them
};

struct FileDialogRequest {
  HWND owner = nullptr;
  bool open = true;           // open or save
  std::u16string title;
  std::u16string filter;      // "text (*.ext)|*.ext|..."
  std::u16string defaultExt;  // without the dot
  std::u16string fileName;    // initial file name or path
};

struct MenuRequest {
  HWND owner = nullptr;
  HMENU menu = nullptr;  // its entries: GetMenuEntries (Menu.h)
  int x = 0, y = 0;
};

// A modal dialog or panel, as the driver sees it: controls named by a text key
// (a dialog's control id in decimal, a panel's control name).
class ModalTarget {
 public:
  enum class Kind { Dialog, Panel };
  virtual ~ModalTarget() = default;
  virtual Kind ModalKind() const = 0;
  // A dialog: its template id in decimal ("1501"); a panel: its name.
  virtual std::string ModalName() const = 0;
  virtual std::u16string ModalCaption() const = 0;
  // Set a control as the user would (edit text, check "0"/"1", list item text
  // or index, tab index) and let the element react. Throws UiError for an
  // unknown, disabled or hidden control or a value the control cannot take.
  virtual void SetControl(const std::string& control, const std::u16string& value) = 0;
  virtual std::u16string GetControl(const std::string& control) const = 0;
  // Press a button (or the like) as the user would. Throws UiError as above.
  virtual void Press(const std::string& control) = 0;
  // True once the element has ended (a dialog after EndDialog).
  virtual bool IsFinished() const = 0;
};

class UiDriver {
 public:
  virtual ~UiDriver() = default;
  // The answer code (IDOK, IDCANCEL, IDYES, ...).
  virtual int MessageBox(const MessageBoxRequest& request) = 0;
  // The chosen path, or nothing for cancel.
  virtual std::optional<std::u16string> FileDialog(const FileDialogRequest& request) = 0;
  // Plays the user's part on a modal dialog or panel until it has finished.
  virtual void RunModal(ModalTarget& target) = 0;
  // The command id chosen from a popup menu, 0 for dismissing it.
  virtual UINT TrackMenu(const MenuRequest& request) = 0;
};

// The current driver; by default a driver that refuses every modal element
// with UiError (a headless process has no user to ask).
UiDriver& CurrentDriver();
// Sets the current driver (null: back to the refusing default). The caller
// keeps ownership. Returns the previous one (null when it was the default).
UiDriver* SetCurrentDriver(UiDriver* driver);

class ScopedUiDriver {
 public:
  explicit ScopedUiDriver(UiDriver& driver) : m_previous(SetCurrentDriver(&driver)) {}
  ~ScopedUiDriver() { SetCurrentDriver(m_previous); }
  ScopedUiDriver(const ScopedUiDriver&) = delete;
  ScopedUiDriver& operator=(const ScopedUiDriver&) = delete;

 private:
  UiDriver* m_previous;
};

// ---------------------------------------------------------------- transcript

struct TranscriptEntry {
  enum class Kind { Message, FileDialog, Dialog, Panel, Menu };
  Kind kind = Kind::Message;
  std::u16string caption;  // message caption, file dialog title, dialog caption
  std::u16string text;     // message text, file name, dialog/panel name
  UINT flags = 0;          // message box flags
  int answer = 0;          // answer code; for file dialogs IDOK or IDCANCEL; dialogs their end code;
                           // menus the chosen command id (0: dismissed)
  std::u16string result;   // chosen path; the chosen menu command's text
};

// Every modal element shown in this process, in order.
const std::vector<TranscriptEntry>& Transcript();
void ClearTranscript();
// The texts of the message boxes in the transcript (UTF-8), for checks.
std::vector<std::string> TranscriptMessages();
// "message [caption] text -> answer" lines (UTF-8), one per entry; a menu is
// "menu -> id text" or "menu -> cancel".
std::string TranscriptText();
// Records a dialog or panel run (ShowMessageBox, RunFileDialog and CDialog
// record themselves; the host's panels call this).
void RecordModalRun(TranscriptEntry entry);

// ---------------------------------------------------------------- front doors

// Shows a message box through the current driver and records it; returns the
// answer code.
int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                   UINT flags, const std::vector<std::u16string>& buttons = {});
// Runs a file dialog through the current driver and records it.
std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request);
// Shows a popup menu through the current driver and records it; returns the
// chosen command id (0: dismissed). Throws UiError when the driver chooses an
// id that is no enabled command of the menu (or of its submenus).
UINT RunPopupMenu(const MenuRequest& request);
// Runs a modal dialog or panel through the current driver and records it;
// throws UiError when the driver returns with the element still open.
void RunModalTarget(ModalTarget& target);

// ---------------------------------------------------------------- queue driver

// One step of a scripted modal run.
struct ModalStep {
  // Expect: the control's value text must be the value ("!<text>": must
  // not be that text); a mismatch ends the run with UiError.
  enum class Op { Set, Press, Expect };
  Op op = Op::Press;
  std::string control;
  std::u16string value;
};

// The script of one dialog or panel: checked against the element shown
// (expectName empty: any of that kind), then its steps in order.
struct ModalScript {
  ModalTarget::Kind kind = ModalTarget::Kind::Dialog;
  std::string expectName;
  std::vector<ModalStep> steps;

  static ModalScript Dialog(std::string name) { return {ModalTarget::Kind::Dialog, std::move(name), {}}; }
  static ModalScript Panel(std::string name) { return {ModalTarget::Kind::Panel, std::move(name), {}}; }
  ModalScript& Set(std::string control, std::u16string value);
  ModalScript& Set(std::string control, const char* utf8Value);
  ModalScript& Check(std::string control, bool checked);
  ModalScript& Press(std::string control);
  ModalScript& Expect(std::string control, const char* utf8Value);
  ModalScript& Ok() { return Press("1"); }
  ModalScript& Cancel() { return Press("2"); }
};

// Answers modal elements from one queue, in order. A modal element whose
// kind does not match the head of the queue, or that finds the queue empty,
// throws UiError naming the element - except that a message box with only an
// OK button is acknowledged by itself when the head is no message answer
// (switch that off with SetRequireAnswerForPlainMessages).
class QueueUiDriver : public UiDriver {
 public:
  // Message answer; expectText (UTF-8, optional) must occur in the text shown.
  void QueueAnswer(int answer, std::string expectText = {});
  // File dialog: a path (UTF-8), or Cancel.
  void QueueFile(std::string pathUtf8);
  void QueueFileCancel();
  void QueueModal(ModalScript script);
  // Popup menu: the command to choose, or dismissing the menu.
  void QueueMenuChoice(UINT commandId);
  void QueueMenuCancel();
  // A popup that the caller opens now, ahead of the input queued for what its
  // command then shows.
  void QueueMenuChoiceFirst(UINT commandId);

  void SetRequireAnswerForPlainMessages(bool require) { m_strictPlain = require; }
  size_t Pending() const { return m_queue.size(); }
  // Throws UiError when answers are left over (a test's final check).
  void ExpectAllConsumed() const;

  int MessageBox(const MessageBoxRequest& request) override;
  std::optional<std::u16string> FileDialog(const FileDialogRequest& request) override;
  void RunModal(ModalTarget& target) override;
  UINT TrackMenu(const MenuRequest& request) override;

 private:
  struct Item {
    enum class Kind { Answer, File, Modal, Menu } kind = Kind::Answer;
    int answer = 0;  // message answer; menu command id (0: dismiss)
    std::string expectText;
    std::optional<std::u16string> path;
    ModalScript script;
  };
  static std::string Describe(const Item& item);
  std::deque<Item> m_queue;
  bool m_strictPlain = false;
};

}  // namespace zavek::ui
