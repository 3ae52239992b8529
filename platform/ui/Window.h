#pragma once
// Headless windows. Every window object registers itself under a fresh
// handle (never reused); a handle is only ever looked up in the registry, so a
// stale or foreign handle is detected instead of dereferenced. Messages go to
// the object registered for a handle through SendMessage.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/WinTypes.h"

class CWnd;

namespace zavek::ui {

// The window registered under handle, or null (null, unknown or destroyed).
CWnd* WindowFromHandle(HWND handle);
// Number of live registered windows (tests check that dialogs clean up).
size_t LiveWindowCount();

}  // namespace zavek::ui

// True when handle names a live window.
bool IsWindow(HWND handle);
// Calls the window's WindowProc; 0 for a handle that names no live window.
LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Window texts are UTF-16 (char16_t).
class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Registers the window under a new handle as child `id` of parent (parent
  // may be null for a top-level window). The parent does not own it.
  // Returns false when the window already exists.
  virtual bool Create(CWnd* parent, int id, const std::u16string& text = {});
  // Unregisters the window (and destroys the children it owns).
  virtual void DestroyWindow();

  // Wraps a window that another object registered: member calls then act on
  // that window (CWnd's members act on it directly; an attached CTreeCtrl
  // sends it tree-view messages). Attach fails (false) on a handle that names no live
  // window or when this object already has a window.
  bool Attach(HWND handle);
  HWND Detach();
  bool IsAttached() const { return m_attached; }

  // The handle, or null when this object is neither created nor attached.
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }
  // The live window object: this, or the window an attached wrapper names.
  static CWnd* FromHandle(HWND handle) { return zavek::ui::WindowFromHandle(handle); }

  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  // The direct child with that id, or null.
  CWnd* GetDlgItem(int id) const;
  // GW_CHILD: first child; GW_HWNDNEXT / GW_HWNDPREV: sibling; GW_OWNER: parent.
  CWnd* GetWindow(UINT relation) const;
  std::vector<CWnd*> Children() const;

  void SetWindowText(const std::u16string& text);
  std::u16string GetWindowText() const;
  void SetDlgItemText(int id, const std::u16string& text);
  std::u16string GetDlgItemText(int id) const;

  void EnableWindow(bool enable = true);
  bool IsWindowEnabled() const;
  void ShowWindow(bool show);
  bool IsWindowVisible() const;

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Creates a child window of type T owned by this window (destroyed with it).
  template <class T, class... Args>
  T& CreateOwnedChild(int id, const std::u16string& text, Args&&... args) {
    auto child = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *child;
    AdoptChild(std::move(child), id, text);
    return ref;
  }

 protected:
  // Message dispatch. The base answers WM_SETTEXT, WM_GETTEXT,
  // WM_GETTEXTLENGTH, WM_ENABLE, WM_SHOWWINDOW, WM_COMMAND (OnCommand),
  // WM_NOTIFY (OnNotify) and WM_CLOSE (OnClose); others give 0.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // A control's notification (id, code). true when handled.
  virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
  virtual bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void OnClose() {}
  // Hooks for controls whose text is derived from their state.
  virtual void OnTextChanged() {}

  // Sends WM_COMMAND(id, code) to the parent (controls notify this way).
  void NotifyParent(UINT code);
  // Sends WM_NOTIFY with NMHDR{this, id, code} to the parent.
  LRESULT NotifyParentEx(UINT code);

  HWND m_hWnd = nullptr;

 private:
  friend LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM);
  void AdoptChild(std::unique_ptr<CWnd> child, int id, const std::u16string& text);
  CWnd* Target() const;  // the live object this wrapper acts on (may be null)
  void RemoveChild(HWND child);

  bool m_attached = false;
  int m_id = 0;
  HWND m_parent = nullptr;
  std::u16string m_text;
  bool m_enabled = true;
  bool m_visible = true;
  std::vector<HWND> m_children;
  std::vector<std::unique_ptr<CWnd>> m_owned;
};
