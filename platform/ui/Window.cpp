/*
 * Maps handles to window objects in one process-wide table and delivers messages by looking the
 * handle up there. A CWnd either registers its own window or is attached to one that another
 * object registered; member calls go through Target or SendMessage, so both kinds reach the same
 * live object. Parents and children refer to each other by handle, so a destroyed one is simply
 * not found. Before Create or Attach, text and state calls have no effect or give empty results.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <unordered_map>

namespace {

struct Registry {
  std::unordered_map<uintptr_t, CWnd*> windows;
  uintptr_t next = 0x10000;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

HWND RegisterWindow(CWnd* window) {
  Registry& r = TheRegistry();
  uintptr_t value = r.next;
  // The counter only moves forward, so handles run 0x10000, 0x10004, 0x10008 and a destroyed
  // window's number is not handed out again.
  r.next += 4;
  r.windows[value] = window;
  return reinterpret_cast<HWND>(value);
}

void UnregisterWindow(HWND handle) { TheRegistry().windows.erase(reinterpret_cast<uintptr_t>(handle)); }

}  // namespace

namespace zavek::ui {

CWnd* WindowFromHandle(HWND handle) {
  if (!handle) return nullptr;
  Registry& r = TheRegistry();
  auto it = r.windows.find(reinterpret_cast<uintptr_t>(handle));
  return it == r.windows.end() ? nullptr : it->second;
}

size_t LiveWindowCount() { return TheRegistry().windows.size(); }

}  // namespace zavek::ui

bool IsWindow(HWND handle) { return zavek::ui::WindowFromHandle(handle) != nullptr; }

LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* window = zavek::ui::WindowFromHandle(handle);
  if (!window) return 0;
  return window->WindowProc(message, wParam, lParam);
}

CWnd::CWnd() = default;

// An attached wrapper just lets go of the handle, since the window belongs to another object.
// During destruction the virtual call runs CWnd's own DestroyWindow, not an override in a derived
// class.
CWnd::~CWnd() {
  if (m_attached)
    m_hWnd = nullptr;
  else
    DestroyWindow();
}

bool CWnd::Create(CWnd* parent, int id, const std::u16string& text) {
  if (m_hWnd) return false;
  m_hWnd = RegisterWindow(this);
  m_attached = false;
  m_id = id;
  m_text = text;
  m_parent = nullptr;
  if (parent) {
    // Resolving through Target links the child to the real window when parent is an attached
    // wrapper. If the parent has no live window, the child becomes top-level and Create still
    // returns true.
    CWnd* p = parent->Target();
    if (p) {
      m_parent = p->m_hWnd;
      p->m_children.push_back(m_hWnd);
    }
  }
  return true;
}

void CWnd::DestroyWindow() {
  if (!m_hWnd || m_attached) return;
  HWND self = m_hWnd;
  // Children that are not owned lose their parent; owned ones die with us.
  for (HWND child : m_children) {
    CWnd* c = zavek::ui::WindowFromHandle(child);
    // With its parent handle cleared, an owned child destroyed below finds no parent and does not
    // call RemoveChild on this window.
    if (c) c->m_parent = nullptr;
  }
  m_children.clear();
  std::vector<std::unique_ptr<CWnd>> owned;
  // The list is moved to a local first, so m_owned is already empty while the children's
  // destructors run. This window stays registered until they are gone.
  owned.swap(m_owned);
  owned.clear();
  if (CWnd* p = zavek::ui::WindowFromHandle(m_parent)) p->RemoveChild(self);
  m_parent = nullptr;
  UnregisterWindow(self);
  m_hWnd = nullptr;
}

void CWnd::RemoveChild(HWND child) {
  m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
}

bool CWnd::Attach(HWND handle) {
  // A wrapper is not registered itself; it only borrows the handle, so several wrappers may name
  // one window.
  if (m_hWnd || !IsWindow(handle)) return false;
  m_hWnd = handle;
  m_attached = true;
  return true;
}

HWND CWnd::Detach() {
  // A window made by Create is not released here: it gets null back and keeps its handle.
  if (!m_attached) return nullptr;
  HWND h = m_hWnd;
  m_hWnd = nullptr;
  m_attached = false;
  return h;
}

// Gives the object whose fields count: this for a created window, the registered object for a
// wrapper. The result is null once a wrapper's window is destroyed, so callers check it on each
// call.
CWnd* CWnd::Target() const {
  if (!m_hWnd) return nullptr;
  if (!m_attached) return const_cast<CWnd*>(this);
  return zavek::ui::WindowFromHandle(m_hWnd);
}

void CWnd::AdoptChild(std::unique_ptr<CWnd> child, int id, const std::u16string& text) {
  // The registry stores the object's address, which stays the same when the unique_ptr then moves
  // into m_owned.
  child->Create(this, id, text);
  m_owned.push_back(std::move(child));
}

int CWnd::GetDlgCtrlID() const {
  CWnd* t = Target();
  return t ? t->m_id : 0;
}

CWnd* CWnd::GetParent() const {
  CWnd* t = Target();
  return t ? zavek::ui::WindowFromHandle(t->m_parent) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
  CWnd* t = Target();
  if (!t) return nullptr;
  // Children are searched in creation order, so the first one wins when ids are duplicated.
  // Grandchildren are not searched.
  for (HWND h : t->m_children) {
    CWnd* c = zavek::ui::WindowFromHandle(h);
    if (c && c->m_id == id) return c;
  }
  return nullptr;
}

std::vector<CWnd*> CWnd::Children() const {
  std::vector<CWnd*> out;
  CWnd* t = Target();
  if (!t) return out;
  for (HWND h : t->m_children)
    if (CWnd* c = zavek::ui::WindowFromHandle(h)) out.push_back(c);
  return out;
}

CWnd* CWnd::GetWindow(UINT relation) const {
  CWnd* t = Target();
  if (!t) return nullptr;
  if (relation == GW_CHILD) {
    auto kids = t->Children();
    return kids.empty() ? nullptr : kids.front();
  }
  if (relation == GW_OWNER) return GetParent();
  if (relation == GW_HWNDNEXT || relation == GW_HWNDPREV) {
    CWnd* p = GetParent();
    if (!p) return nullptr;
    auto sib = p->Children();
    // Siblings follow creation order. With children A, B, C, the next of B is C, while the
    // previous of A and the next of C are null.
    auto it = std::find(sib.begin(), sib.end(), t);
    if (it == sib.end()) return nullptr;
    if (relation == GW_HWNDNEXT) return (it + 1 == sib.end()) ? nullptr : *(it + 1);
    return it == sib.begin() ? nullptr : *(it - 1);
  }
  return nullptr;
}

// Going through the message lets WindowProc overrides and OnTextChanged see the change. The text
// travels as a zero-terminated pointer, so it ends at the first zero character.
void CWnd::SetWindowText(const std::u16string& text) {
  ::SendMessage(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::u16string CWnd::GetWindowText() const {
  CWnd* t = Target();
  return t ? t->m_text : std::u16string();
}

void CWnd::SetDlgItemText(int id, const std::u16string& text) {
  if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::u16string CWnd::GetDlgItemText(int id) const {
  CWnd* c = GetDlgItem(id);
  return c ? c->GetWindowText() : std::u16string();
}

void CWnd::EnableWindow(bool enable) { ::SendMessage(m_hWnd, WM_ENABLE, enable ? 1 : 0, 0); }

bool CWnd::IsWindowEnabled() const {
  CWnd* t = Target();
  return t && t->m_enabled;
}

void CWnd::ShowWindow(bool show) { ::SendMessage(m_hWnd, WM_SHOWWINDOW, show ? 1 : 0, 0); }

bool CWnd::IsWindowVisible() const {
  CWnd* t = Target();
  return t && t->m_visible;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
      m_text = text ? std::u16string(text) : std::u16string();
      OnTextChanged();
      return 1;
    }
    case WM_GETTEXT: {
      char16_t* buffer = reinterpret_cast<char16_t*>(lParam);
      size_t size = static_cast<size_t>(wParam);
      if (!buffer || size == 0) return 0;
      // One unit is kept for the terminator: a buffer of 4 units and the text HELLO give HEL plus
      // zero, and the result is 3.
      size_t n = std::min(m_text.size(), size - 1);
      std::copy(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(m_text.size());
    case WM_ENABLE:
      m_enabled = wParam != 0;
      return 0;
    case WM_SHOWWINDOW:
      m_visible = wParam != 0;
      return 0;
    case WM_COMMAND:
      // The result is inverted: 0 means the command was handled, 1 that it was not.
      return OnCommand(wParam, lParam) ? 0 : 1;
    case WM_NOTIFY: {
      LRESULT result = 0;
      // The returned bool is dropped; the sender sees only what the handler stores in result, or
      // 0.
      OnNotify(wParam, lParam, &result);
      return result;
    }
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      return 0;
  }
}

bool CWnd::OnCommand(WPARAM, LPARAM) { return false; }

bool CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return false; }

// Id and code share one value of 16 bits each: id 5 with EN_CHANGE (0x0300) gives 0x03000005.
// Without a live parent the message goes nowhere.
void CWnd::NotifyParent(UINT code) {
  CWnd* t = Target();
  if (!t) return;
  ::SendMessage(t->m_parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(t->m_id), code),
                reinterpret_cast<LPARAM>(t->m_hWnd));
}

LRESULT CWnd::NotifyParentEx(UINT code) {
  CWnd* t = Target();
  if (!t) return 0;
  // The header lives on this stack frame, so a handler may use the pointer only during the call.
  // It carries id and code uncut, which negative codes such as TCN_SELCHANGE need.
  NMHDR hdr{t->m_hWnd, static_cast<uintptr_t>(t->m_id), code};
  return ::SendMessage(t->m_parent, WM_NOTIFY, static_cast<WPARAM>(t->m_id), reinterpret_cast<LPARAM>(&hdr));
}
