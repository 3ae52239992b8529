#pragma once
// Popup menus by handle: items with command ids, texts, separators,
// submenus, enabled and checked states. Showing a menu asks the UI driver
// for the user's choice: the menu appears to the driver as a modal element
// of kind Dialog named "menu"; pressing a command id (in decimal) chooses
// that command, pressing "cancel" (or "0") dismisses the menu. Disabled,
// missing and separator entries cannot be pressed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/WinTypes.h"

namespace zavek::ramulo {

typedef uint32_t MenuHandle;  // 0: no menu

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
constexpr UINT kMenuItemMissing = 0xFFFFFFFFu;

// The name under which the UI driver sees a popup menu.
constexpr const char* kMenuModalName = "menu";

struct MenuEntry {
  UINT id = 0;
  std::u16string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  MenuHandle submenu = 0;
  int bitmap = 0;  // a bitmap resource id shown beside the text (0: none)
};

MenuHandle CreatePopupMenu();
// Destroys the menu and its submenus; false for a handle that is no menu.
bool DestroyMenu(MenuHandle menu);
bool IsMenu(MenuHandle menu);
// flags: MF_STRING, MF_SEPARATOR or MF_POPUP (idOrSubmenu is then the
// submenu), with MF_GRAYED/MF_DISABLED and MF_CHECKED.
bool AppendMenu(MenuHandle menu, UINT flags, uintptr_t idOrSubmenu, const std::u16string& text = {});
int GetMenuItemCount(MenuHandle menu);  // -1 for no menu
// By command id (searched through submenus) or MF_BYPOSITION. Return the
// previous state (MF_GRAYED / MF_CHECKED bits), kMenuItemMissing when there
// is no such item.
UINT EnableMenuItem(MenuHandle menu, UINT item, UINT flags);
UINT CheckMenuItem(MenuHandle menu, UINT item, UINT flags);
UINT GetMenuState(MenuHandle menu, UINT item, UINT flags);
bool SetMenuItemBitmap(MenuHandle menu, UINT id, int bitmap);
std::vector<MenuEntry> GetMenuEntries(MenuHandle menu);

// Shows menu at (x, y) for owner. Before the choice, initPopup is called for
// the menu and then for each submenu, depth first (as each popup would be
// initialised when it opens). Returns the chosen command id, 0 when the
// menu was dismissed or is no menu. The driver's UiError passes through.
UINT TrackPopupMenu(MenuHandle menu, int x, int y, HWND owner,
                    const std::function<void(MenuHandle)>& initPopup);

}  // namespace zavek::ramulo
