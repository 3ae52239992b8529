/*
 * Keeps popup menus in a process-wide registry keyed by handle and shows them through the UI
 * driver. AppendMenu fills a menu, Locate finds entries by position or command id for the
 * functions that read or change them, and Track serves both ways of showing one. Track first runs
 * the optional initialisation over the menu and its submenus, then asks RunPopupMenu for the
 * choice. Because such a callback can change or destroy menus, the steps after it look the handle
 * up again.
 */
#include "platform/ui/Menu.h"

#include <map>
#include <memory>

#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"

using zavek::ui::kMenuItemMissing;
using zavek::ui::MenuEntry;

namespace {

struct Menu {
  std::vector<MenuEntry> entries;
};

struct MenuRegistry {
  std::map<uintptr_t, std::shared_ptr<Menu>> menus;
  // Image list handles start at 0x300000, so with steps of 4 the two kinds stay apart for the
  // first 262,144 menus.
  uintptr_t next = 0x200000;
};

MenuRegistry& Registry() {
  static MenuRegistry registry;
  return registry;
}

// AppendMenu refuses only a menu placed directly in itself, so a loop such as A in B in A is
// possible; this limit ends the recursion over it.
constexpr int kMaxDepth = 32;

std::shared_ptr<Menu> Find(HMENU h) {
  if (!h) return nullptr;
  auto& menus = Registry().menus;
  auto it = menus.find(reinterpret_cast<uintptr_t>(h));
  return it == menus.end() ? nullptr : it->second;
}

// A position counts in this menu alone, while an id is searched depth first and the first match
// wins. The pointer aims into the entry vector, so appending to that menu or destroying it can
// invalidate it.
MenuEntry* Locate(HMENU h, UINT item, UINT flags, int depth = 0) {
  std::shared_ptr<Menu> m = Find(h);
  if (!m || depth > kMaxDepth) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->entries.size() ? &m->entries[item] : nullptr;
  for (MenuEntry& e : m->entries) {
    if (!e.separator && !e.submenu && e.id == item) return &e;
    if (e.submenu)
      if (MenuEntry* s = Locate(e.submenu, item, flags, depth + 1)) return s;
  }
  return nullptr;
}

// Disabled entries report MF_GRAYED, even when they were set with MF_DISABLED.
UINT StateBits(const MenuEntry& e) {
  return (e.enabled ? 0 : MF_GRAYED) | (e.checked ? MF_CHECKED : 0) | (e.separator ? MF_SEPARATOR : 0) |
         (e.submenu ? MF_POPUP : 0);
}

// Calls init for h and then for each of its submenus, depth first.
void InitAll(HMENU h, int position, const std::function<void(HMENU, int)>& init, int depth) {
  if (!IsMenu(h) || depth > kMaxDepth) return;
  init(h, position);
  std::shared_ptr<Menu> m = Find(h);
  if (!m) return;
  // Collected before recursing, because a nested init may append to or destroy this menu while its
  // entries are being walked.
  std::vector<std::pair<HMENU, int>> subs;
  for (size_t i = 0; i < m->entries.size(); ++i)
    if (m->entries[i].submenu) subs.emplace_back(m->entries[i].submenu, static_cast<int>(i));
  for (auto& [sub, pos] : subs) InitAll(sub, pos, init, depth + 1);
}

UINT Track(HMENU menu, int x, int y, HWND owner, const std::function<void(HMENU, int)>& init) {
  std::shared_ptr<Menu> keep = Find(menu);
  if (!keep) return 0;
  if (init) InitAll(menu, 0, init, 0);
  if (!IsMenu(menu)) return 0;  // destroyed while it was being initialised
  zavek::ui::MenuRequest request;
  request.owner = owner;
  request.menu = menu;
  request.x = x;
  request.y = y;
  return zavek::ui::RunPopupMenu(request);
}

}  // namespace

HMENU CreatePopupMenu() {
  MenuRegistry& r = Registry();
  uintptr_t value = r.next;
  r.next += 4;
  r.menus[value] = std::make_shared<Menu>();
  return reinterpret_cast<HMENU>(value);
}

bool DestroyMenu(HMENU menu) {
  std::shared_ptr<Menu> m = Find(menu);
  if (!m) return false;
  // Removed before the submenus, so a loop of menus ends when it comes back to a handle already
  // gone; m keeps the entries readable meanwhile.
  Registry().menus.erase(reinterpret_cast<uintptr_t>(menu));
  for (const MenuEntry& e : m->entries)
    if (e.submenu) DestroyMenu(e.submenu);
  return true;
}

bool IsMenu(HMENU menu) { return Find(menu) != nullptr; }

bool AppendMenu(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const std::u16string& text) {
  std::shared_ptr<Menu> m = Find(menu);
  if (!m) return false;
  MenuEntry e;
  // The separator flag wins over MF_POPUP, and the id and text are then dropped.
  if (flags & MF_SEPARATOR) {
    e.separator = true;
  } else if (flags & MF_POPUP) {
    HMENU sub = reinterpret_cast<HMENU>(idOrSubmenu);
    if (!IsMenu(sub) || sub == menu) return false;
    e.submenu = sub;
    e.text = text;
  } else {
    e.id = static_cast<UINT>(idOrSubmenu);
    e.text = text;
  }
  e.enabled = (flags & (MF_GRAYED | MF_DISABLED)) == 0;
  e.checked = (flags & MF_CHECKED) != 0;
  m->entries.push_back(std::move(e));
  return true;
}

int GetMenuItemCount(HMENU menu) {
  std::shared_ptr<Menu> m = Find(menu);
  return m ? static_cast<int>(m->entries.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  if (position < 0) return kMenuItemMissing;
  const MenuEntry* e = Locate(menu, static_cast<UINT>(position), MF_BYPOSITION);
  if (!e || e->submenu) return kMenuItemMissing;
  return e->separator ? 0 : e->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  if (position < 0) return nullptr;
  const MenuEntry* e = Locate(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return e ? e->submenu : nullptr;
}

// flags carries both the way item is looked up and the new state; with neither MF_GRAYED nor
// MF_DISABLED set, the item becomes enabled.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  MenuEntry* e = Locate(menu, item, flags);
  if (!e) return kMenuItemMissing;
  UINT old = StateBits(*e) & MF_GRAYED;
  e->enabled = (flags & (MF_GRAYED | MF_DISABLED)) == 0;
  return old;
}

UINT CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  MenuEntry* e = Locate(menu, item, flags);
  if (!e) return kMenuItemMissing;
  UINT old = StateBits(*e) & MF_CHECKED;
  e->checked = (flags & MF_CHECKED) != 0;
  return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuEntry* e = Locate(menu, item, flags);
  return e ? StateBits(*e) : kMenuItemMissing;
}

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const void*) {
  std::function<void(HMENU, int)> init;
  if (!(flags & TPM_NONOTIFY))
    init = [owner](HMENU popup, int position) {
      ::SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(position, 0));
    };
  UINT chosen = Track(menu, x, y, owner, init);
  // With TPM_RETURNCMD the owner gets no WM_COMMAND. TPM_NONOTIFY drops it too, yet a choice then
  // still returns 1.
  if (flags & TPM_RETURNCMD) return static_cast<int>(chosen);
  if (chosen == 0) return 0;
  if (!(flags & TPM_NONOTIFY)) ::SendMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return 1;
}

namespace zavek::ui {

std::vector<MenuEntry> GetMenuEntries(HMENU menu) {
  std::shared_ptr<Menu> m = Find(menu);
  return m ? m->entries : std::vector<MenuEntry>();
}

bool SetMenuItemBitmap(HMENU menu, UINT id, int bitmap) {
  MenuEntry* e = Locate(menu, id, MF_BYCOMMAND);
  if (!e) return false;
  e->bitmap = bitmap;
  return true;
}

bool FindMenuCommand(HMENU menu, UINT id, MenuEntry* entry) {
  const MenuEntry* e = Locate(menu, id, MF_BYCOMMAND);
  if (!e) return false;
  if (entry) *entry = *e;
  return true;
}

// Submenus are counted too, each being a menu of its own in the registry.
size_t LiveMenuCount() { return Registry().menus.size(); }

UINT TrackPopupMenuWith(HMENU menu, int x, int y, HWND owner, const std::function<void(HMENU)>& initPopup) {
  std::function<void(HMENU, int)> init;
  // Capturing by reference works because Track finishes with init before it returns.
  if (initPopup) init = [&initPopup](HMENU popup, int) { initPopup(popup); };
  return Track(menu, x, y, owner, init);
}

}  // namespace zavek::ui
