#pragma once
// Popup menus by handle: items with command ids, texts, separators,
// submenus, enabled and checked states. A handle is a number issued by the
// menu registry (never reused, fits 32 bits); it is looked up there and never
// dereferenced, so a stale or foreign handle is detected. Showing a menu asks
// the UI driver for the user's choice (UiDriver::TrackMenu) and records it in
// the transcript; a disabled, missing or separator entry cannot be chosen.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/WinTypes.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// TrackPopupMenu flags (alignment flags are accepted and have no effect)
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
// Destroys the menu and its submenus; false for a handle that is no menu.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
// flags: MF_STRING, MF_SEPARATOR or MF_POPUP (idOrSubmenu is then the
// submenu's handle as a number), with MF_GRAYED/MF_DISABLED and MF_CHECKED.
// A submenu must be a live menu other than menu itself.
bool AppendMenu(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const std::u16string& text = {});
int GetMenuItemCount(HMENU menu);  // -1 for no menu
// The command id at position; 0 for a separator, 0xFFFFFFFF for a submenu
// or no such item.
UINT GetMenuItemID(HMENU menu, int position);
// The submenu at position, or null.
HMENU GetSubMenu(HMENU menu, int position);
// By command id (searched through submenus) or MF_BYPOSITION. Return the
// previous state (MF_GRAYED / MF_CHECKED bits), 0xFFFFFFFF when there is no
// such item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags);
// MF_GRAYED, MF_CHECKED, MF_SEPARATOR and MF_POPUP bits, 0xFFFFFFFF for no item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

// Shows menu at (x, y) for owner. Before the choice, owner gets
// WM_INITMENUPOPUP for the menu and then for each submenu, depth first
// (wParam: the popup, lParam: its position in its parent); TPM_NONOTIFY
// leaves those out. With TPM_RETURNCMD the chosen command id is returned
// (0: dismissed); otherwise owner gets WM_COMMAND(id, 0) for a choice and the
// result is nonzero when there was one. 0 for a handle that is no menu. The
// driver's UiError passes through.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const void* rect = nullptr);

namespace zavek::ui {

constexpr UINT kMenuItemMissing = 0xFFFFFFFFu;

struct MenuEntry {
  UINT id = 0;
  std::u16string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  HMENU submenu = nullptr;
  int bitmap = 0;  // a bitmap resource id shown beside the text (0: none)
};

// A copy of the menu's entries (empty for no menu).
std::vector<MenuEntry> GetMenuEntries(HMENU menu);
bool SetMenuItemBitmap(HMENU menu, UINT id, int bitmap);
// The entry of command id, searched through submenus; false when there is none.
bool FindMenuCommand(HMENU menu, UINT id, MenuEntry* entry);
// Number of live menus (tests check that menus are destroyed).
size_t LiveMenuCount();

// Menu handles pass through automation as 32-bit values.
inline int32_t MenuHandleValue(HMENU menu) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(menu)); }
inline HMENU MenuFromHandleValue(int32_t value) {
  return reinterpret_cast<HMENU>(static_cast<intptr_t>(static_cast<uint32_t>(value)));
}

// Shows menu like TrackPopupMenu with TPM_RETURNCMD, except that the menu
// and its submenus are initialised by calling initPopup (depth first) instead
// of sending WM_INITMENUPOPUP. Returns the chosen command id, 0 when the menu
// was dismissed or is no menu (or was destroyed while being initialised).
UINT TrackPopupMenuWith(HMENU menu, int x, int y, HWND owner, const std::function<void(HMENU)>& initPopup);

}  // namespace zavek::ui
