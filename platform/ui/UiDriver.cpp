/*
 * Routes message boxes, file dialogs, popup menus and modal runs to one process-wide driver, and
 * supplies a refusing driver and a queue-fed one. The message, file and menu front doors append a
 * transcript entry, ask the driver, then fill in the answer. Modal runs hand the target to the
 * driver and check afterwards that it has finished. QueueUiDriver takes inputs from the front of
 * its queue, so they must be queued in the order in which the elements will appear. Unusable input
 * surfaces as UiError.
 */
#include "platform/ui/UiDriver.h"

#include "platform/os/TextCodec.h"
#include "platform/ui/Menu.h"

namespace zavek::ui {

namespace {

std::string U8(const std::u16string& s) { return os::Utf16ToUtf8(s); }

// Fallback while no driver is set: it throws instead of returning a default answer, so a process
// without a user neither waits nor silently takes a choice.
class RefusingDriver : public UiDriver {
 public:
  int MessageBox(const MessageBoxRequest& r) override {
    throw UiError("no UI driver to answer the message \"" + U8(r.text) + "\"");
  }
  std::optional<std::u16string> FileDialog(const FileDialogRequest& r) override {
    throw UiError(std::string("no UI driver to answer the ") + (r.open ? "open" : "save") + " file dialog");
  }
  void RunModal(ModalTarget& t) override {
    throw UiError("no UI driver to run " + std::string(t.ModalKind() == ModalTarget::Kind::Dialog ? "dialog " : "panel ") +
                  t.ModalName());
  }
  UINT TrackMenu(const MenuRequest&) override { throw UiError("no UI driver to answer the popup menu"); }
};

RefusingDriver g_refusing;
// Not owned. Null selects g_refusing, so a driver must be unset before it is destroyed.
UiDriver* g_current = nullptr;
std::vector<TranscriptEntry> g_transcript;

const char* KindWord(ModalTarget::Kind k) { return k == ModalTarget::Kind::Dialog ? "dialog" : "panel"; }

}  // namespace

UiDriver& CurrentDriver() { return g_current ? *g_current : g_refusing; }

// Returning null for the default lets a caller pass the result straight back to restore the
// earlier state, which is how ScopedUiDriver nests.
UiDriver* SetCurrentDriver(UiDriver* driver) {
  UiDriver* previous = g_current;
  g_current = driver;
  return previous;
}

// This is the live list, not a snapshot: references to its entries may dangle once another element
// is recorded or the list is cleared.
const std::vector<TranscriptEntry>& Transcript() { return g_transcript; }
void ClearTranscript() { g_transcript.clear(); }
void RecordModalRun(TranscriptEntry entry) { g_transcript.push_back(std::move(entry)); }

std::vector<std::string> TranscriptMessages() {
  std::vector<std::string> out;
  for (const auto& e : g_transcript)
    if (e.kind == TranscriptEntry::Kind::Message) out.push_back(U8(e.text));
  return out;
}

// A message captioned "Save" with text "Done" and answer 1 gives "message [Save] Done -> 1". For
// dialogs and panels the name comes before the bracketed caption.
std::string TranscriptText() {
  std::string out;
  for (const auto& e : g_transcript) {
    switch (e.kind) {
      case TranscriptEntry::Kind::Message:
        out += "message [" + U8(e.caption) + "] " + U8(e.text) + " -> " + std::to_string(e.answer);
        break;
      case TranscriptEntry::Kind::FileDialog:
        out += "file [" + U8(e.caption) + "] " + U8(e.text) + " -> " + (e.answer == IDOK ? U8(e.result) : "cancel");
        break;
      case TranscriptEntry::Kind::Dialog:
      case TranscriptEntry::Kind::Panel:
        out += std::string(e.kind == TranscriptEntry::Kind::Dialog ? "dialog " : "panel ") + U8(e.text) + " [" +
               U8(e.caption) + "] -> " + std::to_string(e.answer);
        break;
      case TranscriptEntry::Kind::Menu:
        out += "menu -> " + (e.answer == 0 ? std::string("cancel") : std::to_string(e.answer) + " " + U8(e.result));
        break;
    }
    out += '\n';
  }
  return out;
}

int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags,
                   const std::vector<std::u16string>& buttons) {
  MessageBoxRequest request{owner, text, caption, flags, buttons};
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::Message;
  entry.caption = caption;
  entry.text = text;
  entry.flags = flags;
  // Recorded before the answer, so that a refused message is still in the transcript.
  g_transcript.push_back(entry);
  // An index is kept rather than a reference, because the driver may show further elements that
  // grow the vector and move its entries. The size check below covers a transcript cleared in the
  // meantime.
  size_t index = g_transcript.size() - 1;
  int answer = CurrentDriver().MessageBox(request);
  if (index < g_transcript.size()) g_transcript[index].answer = answer;
  return answer;
}

std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) {
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::FileDialog;
  entry.caption = request.title;
  entry.text = request.fileName;
  g_transcript.push_back(entry);
  size_t index = g_transcript.size() - 1;
  std::optional<std::u16string> path = CurrentDriver().FileDialog(request);
  if (index < g_transcript.size()) {
    // A missing path means cancel and is stored as IDCANCEL with an empty result; TranscriptText
    // relies on the answer, not on the result, to tell the two apart.
    g_transcript[index].answer = path ? IDOK : IDCANCEL;
    g_transcript[index].result = path ? *path : std::u16string();
  }
  return path;
}

UINT RunPopupMenu(const MenuRequest& request) {
  TranscriptEntry entry;
  entry.kind = TranscriptEntry::Kind::Menu;
  g_transcript.push_back(entry);
  size_t index = g_transcript.size() - 1;
  UINT chosen = CurrentDriver().TrackMenu(request);
  // Stays empty when the menu is dismissed (id 0), so no lookup is made and the recorded text is
  // empty. Any other id must be found in the menu and be enabled, as a user could not pick it
  // otherwise.
  MenuEntry command;
  if (chosen != 0) {
    if (!FindMenuCommand(request.menu, chosen, &command))
      throw UiError("popup menu: no command " + std::to_string(chosen));
    if (!command.enabled) throw UiError("popup menu: command " + std::to_string(chosen) + " is disabled");
  }
  if (index < g_transcript.size()) {
    g_transcript[index].answer = static_cast<int>(chosen);
    g_transcript[index].result = command.text;
  }
  return chosen;
}

void RunModalTarget(ModalTarget& target) {
  CurrentDriver().RunModal(target);
  // A driver may return normally with the element still open, as QueueUiDriver does when a
  // script's steps run out, so the check is made here for whichever driver is current.
  if (!target.IsFinished())
    throw UiError(std::string(KindWord(target.ModalKind())) + " " + target.ModalName() +
                  " is still open after its input ran out");
}

// ---------------------------------------------------------------- scripts

ModalScript& ModalScript::Set(std::string control, std::u16string value) {
  steps.push_back({ModalStep::Op::Set, std::move(control), std::move(value)});
  return *this;
}

// Converts UTF-8 and forwards to the UTF-16 overload; a null value sets empty text.
ModalScript& ModalScript::Set(std::string control, const char* utf8Value) {
  return Set(std::move(control), os::Utf8ToUtf16(utf8Value ? utf8Value : ""));
}

ModalScript& ModalScript::Check(std::string control, bool checked) {
  return Set(std::move(control), checked ? u"1" : u"0");
}

// A leading "!" is stored as part of the value and interpreted only when QueueUiDriver::RunModal
// plays the step. Unlike Set, this needs a non-null value.
ModalScript& ModalScript::Expect(std::string control, const char* utf8Value) {
  steps.push_back({ModalStep::Op::Expect, std::move(control), zavek::os::Utf8ToUtf16(utf8Value)});
  return *this;
}

ModalScript& ModalScript::Press(std::string control) {
  steps.push_back({ModalStep::Op::Press, std::move(control), {}});
  return *this;
}

// ---------------------------------------------------------------- queue driver

void QueueUiDriver::QueueAnswer(int answer, std::string expectText) {
  Item item;
  item.kind = Item::Kind::Answer;
  item.answer = answer;
  item.expectText = std::move(expectText);
  m_queue.push_back(std::move(item));
}

void QueueUiDriver::QueueFile(std::string pathUtf8) {
  Item item;
  item.kind = Item::Kind::File;
  item.path = os::Utf8ToUtf16(pathUtf8);
  m_queue.push_back(std::move(item));
}

// Leaves path unset, which FileDialog returns as cancel. QueueFile("") differs: it yields a path
// that is present but empty.
void QueueUiDriver::QueueFileCancel() {
  Item item;
  item.kind = Item::Kind::File;
  m_queue.push_back(std::move(item));
}

void QueueUiDriver::QueueModal(ModalScript script) {
  Item item;
  item.kind = Item::Kind::Modal;
  item.script = std::move(script);
  m_queue.push_back(std::move(item));
}

void QueueUiDriver::QueueMenuChoice(UINT commandId) {
  Item item;
  item.kind = Item::Kind::Menu;
  // Kept in the answer field shared with message answers; TrackMenu casts it back to UINT.
  item.answer = static_cast<int>(commandId);
  m_queue.push_back(std::move(item));
}

void QueueUiDriver::QueueMenuCancel() { QueueMenuChoice(0); }

// Goes to the front, so repeated calls are served in reverse: queueing 5 and then 7 this way makes
// the next popup choose 7.
void QueueUiDriver::QueueMenuChoiceFirst(UINT commandId) {
  Item item;
  item.kind = Item::Kind::Menu;
  item.answer = static_cast<int>(commandId);
  m_queue.push_front(std::move(item));
}

// Words an item for error messages, so that a mismatch shows what the queue held instead of the
// input needed.
std::string QueueUiDriver::Describe(const Item& item) {
  switch (item.kind) {
    case Item::Kind::Answer: return "a message answer " + std::to_string(item.answer);
    case Item::Kind::File: return item.path ? "a file \"" + U8(*item.path) + "\"" : "a file dialog cancel";
    case Item::Kind::Modal:
      return std::string("a ") + KindWord(item.script.kind) + " script" +
             (item.script.expectName.empty() ? "" : " for " + item.script.expectName);
    case Item::Kind::Menu:
      return item.answer == 0 ? std::string("a menu cancel") : "a menu choice " + std::to_string(item.answer);
  }
  return {};
}

// Reports by throwing, so call it as an explicit last step rather than from a destructor.
void QueueUiDriver::ExpectAllConsumed() const {
  if (!m_queue.empty())
    throw UiError(std::to_string(m_queue.size()) + " UI input(s) left unused, next: " + Describe(m_queue.front()));
}

int QueueUiDriver::MessageBox(const MessageBoxRequest& request) {
  // Plain means there is nothing to decide: the button set is MB_OK and at most one custom caption
  // is given. MB_OK with two custom captions is a real question and needs a queued answer.
  bool plain = (request.flags & MB_TYPEMASK) == MB_OK && request.buttons.size() <= 1;
  if (m_queue.empty() || m_queue.front().kind != Item::Kind::Answer) {
    // The queue is left untouched, so a file or script at its head still waits for its own
    // element. If an answer is at the head, even a plain message consumes it.
    if (plain && !m_strictPlain) return IDOK;
    throw UiError("unexpected message \"" + U8(request.text) + "\" [" + U8(request.caption) + "]: " +
                  (m_queue.empty() ? std::string("no answer queued") : "the queue holds " + Describe(m_queue.front())));
  }
  Item item = std::move(m_queue.front());
  m_queue.pop_front();
  // The expected text is matched as a UTF-8 substring. The answer has already left the queue, so a
  // mismatch uses it up.
  if (!item.expectText.empty() && U8(request.text).find(item.expectText) == std::string::npos)
    throw UiError("message \"" + U8(request.text) + "\" does not contain the expected \"" + item.expectText + "\"");
  return item.answer;
}

std::optional<std::u16string> QueueUiDriver::FileDialog(const FileDialogRequest& request) {
  if (m_queue.empty() || m_queue.front().kind != Item::Kind::File)
    throw UiError(std::string("unexpected ") + (request.open ? "open" : "save") + " file dialog: " +
                  (m_queue.empty() ? std::string("no file queued") : "the queue holds " + Describe(m_queue.front())));
  Item item = std::move(m_queue.front());
  m_queue.pop_front();
  return item.path;
}

void QueueUiDriver::RunModal(ModalTarget& target) {
  std::string what = std::string(KindWord(target.ModalKind())) + " " + target.ModalName();
  // Kind and name are both checked before anything is removed, so a mismatch leaves the script
  // queued and Describe can still name it.
  if (m_queue.empty() || m_queue.front().kind != Item::Kind::Modal || m_queue.front().script.kind != target.ModalKind())
    throw UiError("unexpected " + what + ": " +
                  (m_queue.empty() ? std::string("nothing queued") : "the queue holds " + Describe(m_queue.front())));
  const ModalScript& head = m_queue.front().script;
  if (!head.expectName.empty() && head.expectName != target.ModalName())
    throw UiError("unexpected " + what + ": the queue holds " + Describe(m_queue.front()));
  // The script is moved out and its item popped before the first step, because a step may open
  // another element that must find its own input at the head. The head reference is not valid
  // after the pop.
  ModalScript script = std::move(m_queue.front().script);
  m_queue.pop_front();
  for (const ModalStep& step : script.steps) {
    // Checked before each step, so an element that ends early fails at the first step it can no
    // longer take.
    if (target.IsFinished()) {
      // A button that closes the dialog with OK itself leaves the script's
      // closing OK nothing to do.
      if (&step == &script.steps.back() && step.op == ModalStep::Op::Press && step.control == "1" &&
          target.ModalKind() == ModalTarget::Kind::Dialog)
        break;
      throw UiError(what + " has ended before its step on control " + step.control);
    }
    if (step.op == ModalStep::Op::Set) {
      target.SetControl(step.control, step.value);
    } else if (step.op == ModalStep::Op::Expect) {
      const std::u16string shown = target.GetControl(step.control);
      const bool negated = !step.value.empty() && step.value[0] == u'!';
      const std::u16string text = negated ? step.value.substr(1) : step.value;
      // Throws when equality and negation agree. For "!abc" a shown "abc" gives true == true and
      // fails, while "x" passes; for plain "abc" a shown "x" gives false == false and fails.
      if ((shown == text) == negated)
        throw UiError(what + ": control " + step.control + " shows \"" + U8(shown) + "\", expected " +
                      (negated ? "anything but \"" : "\"") + U8(text) + "\"");
    } else
      target.Press(step.control);
  }
}

// The request is ignored here; RunPopupMenu checks the returned id against the menu. 0 means
// dismissed.
UINT QueueUiDriver::TrackMenu(const MenuRequest&) {
  if (m_queue.empty() || m_queue.front().kind != Item::Kind::Menu)
    throw UiError("unexpected popup menu: " +
                  (m_queue.empty() ? std::string("nothing queued") : "the queue holds " + Describe(m_queue.front())));
  UINT chosen = static_cast<UINT>(m_queue.front().answer);
  m_queue.pop_front();
  return chosen;
}

}  // namespace zavek::ui
