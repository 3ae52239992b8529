/*
 * Keeps popup menus in one table from handle to entry list, and shows a menu by handing the UI
 * driver a modal target. Functions taking a menu handle look it up afresh, so an unknown or
 * destroyed handle is answered with a failure value rather than a stale pointer. Changes to one
 * entry find it by command id through nested submenus, or by position in the named menu alone.
 * Showing a menu first runs the caller's callback over it and its submenus, then lets the driver
 * press a command id, and returns that id.
 */
#include "OCX/Ramulo/PopupMenu.h"

#include <map>
#include <memory>

#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"

namespace zavek::ramulo {

namespace {

struct Menu {
  std::vector<MenuEntry> entries;
};

std::map<MenuHandle, std::shared_ptr<Menu>>& Menus() {
  static std::map<MenuHandle, std::shared_ptr<Menu>> menus;
  return menus;
}
// Handles count up and are not reused after a menu is destroyed, so an old handle does not soon
// name a different menu.
MenuHandle g_nextMenu = 0x2000;

// The shared pointer lets a caller go on reading the entries after the menu has left the table.
std::shared_ptr<Menu> Find(MenuHandle h) {
  auto it = Menus().find(h);
  return it == Menus().end() ? nullptr : it->second;
}

// Searches by command depth first, and the first match wins. Separators and submenu entries never
// match, since their id stays 0. The depth limit ends the search when submenus contain each other.
// The pointer returned goes into the entry vector, so it must not be kept across an append.
MenuEntry* Locate(MenuHandle h, UINT item, UINT flags, int depth = 0) {
  std::shared_ptr<Menu> m = Find(h);
  if (!m || depth > 32) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->entries.size() ? &m->entries[item] : nullptr;
  for (MenuEntry& e : m->entries) {
    if (!e.separator && !e.submenu && e.id == item) return &e;
    if (e.submenu)
      if (MenuEntry* s = Locate(e.submenu, item, flags, depth + 1)) return s;
  }
  return nullptr;
}

UINT StateBits(const MenuEntry& e) {
  return (e.enabled ? 0 : MF_GRAYED) | (e.checked ? MF_CHECKED : 0) | (e.separator ? MF_SEPARATOR : 0) |
         (e.submenu ? MF_POPUP : 0);
}

// init may change or destroy menus, so the menu is looked up after the call, and submenu handles
// are copied out before the recursion runs more callbacks.
void InitAll(MenuHandle h, const std::function<void(MenuHandle)>& init, int depth) {
  if (!IsMenu(h) || depth > 32) return;
  if (init) init(h);
  std::shared_ptr<Menu> m = Find(h);
  if (!m) return;
  std::vector<MenuHandle> subs;
  for (const MenuEntry& e : m->entries)
    if (e.submenu) subs.push_back(e.submenu);
  for (MenuHandle s : subs) InitAll(s, init, depth + 1);
}

// The menu as the UI driver sees it.
class MenuTarget : public zavek::ui::ModalTarget {
 public:
  explicit MenuTarget(MenuHandle menu) : menu_(menu) {}
  Kind ModalKind() const override { return Kind::Dialog; }
  std::string ModalName() const override { return kMenuModalName; }
  std::u16string ModalCaption() const override { return {}; }
  void SetControl(const std::string& control, const std::u16string&) override {
    throw zavek::ui::UiError("a popup menu has no control \"" + control + "\" to set");
  }
  std::u16string GetControl(const std::string& control) const override {
    long long id = 0;
    if (!os::ParseInt(control, id) || id <= 0) return {};
    const MenuEntry* e = Locate(menu_, static_cast<UINT>(id), MF_BYCOMMAND);
    return e ? e->text : std::u16string();
  }
  void Press(const std::string& control) override {
    if (control == "cancel" || control == "0") {
      finished_ = true;
      return;
    }
    long long id = 0;
    size_t used = 0;
    // The whole text must be a number: "12x" is refused, not taken as 12. Each refusal throws
    // before chosen_ and finished_ change.
    if (!os::ParseInt(control, id, &used) || used != control.size() || id <= 0)
      throw zavek::ui::UiError("popup menu: \"" + control + "\" is no command id");
    const MenuEntry* e = Locate(menu_, static_cast<UINT>(id), MF_BYCOMMAND);
    if (!e) throw zavek::ui::UiError("popup menu: no command " + control);
    if (!e->enabled) throw zavek::ui::UiError("popup menu: command " + control + " is disabled");
    chosen_ = e->id;
    finished_ = true;
  }
  bool IsFinished() const override { return finished_; }
  UINT Chosen() const { return chosen_; }

 private:
  MenuHandle menu_;
  UINT chosen_ = 0;
  bool finished_ = false;
};

}  // namespace

MenuHandle CreatePopupMenu() {
  MenuHandle h = g_nextMenu++;
  Menus()[h] = std::make_shared<Menu>();
  return h;
}

bool DestroyMenu(MenuHandle menu) {
  std::shared_ptr<Menu> m = Find(menu);
  if (!m) return false;
  // Erased before its submenus, so a loop of menus ends: the second visit finds nothing and
  // returns.
  Menus().erase(menu);
  for (const MenuEntry& e : m->entries)
    if (e.submenu) DestroyMenu(e.submenu);
  return true;
}

bool IsMenu(MenuHandle menu) { return Find(menu) != nullptr; }

bool AppendMenu(MenuHandle menu, UINT flags, uintptr_t idOrSubmenu, const std::u16string& text) {
  std::shared_ptr<Menu> m = Find(menu);
  if (!m) return false;
  MenuEntry e;
  if (flags & MF_SEPARATOR) {
    e.separator = true;
  } else if (flags & MF_POPUP) {
    MenuHandle sub = static_cast<MenuHandle>(idOrSubmenu);
    if (!IsMenu(sub) || sub == menu) return false;
    e.submenu = sub;
    e.text = text;
  } else {
    e.id = static_cast<UINT>(idOrSubmenu);
    e.text = text;
  }
  // Either flag disables the entry, and StateBits later reports both as MF_GRAYED.
  e.enabled = (flags & (MF_GRAYED | MF_DISABLED)) == 0;
  e.checked = (flags & MF_CHECKED) != 0;
  m->entries.push_back(std::move(e));
  return true;
}

int GetMenuItemCount(MenuHandle menu) {
  std::shared_ptr<Menu> m = Find(menu);
  return m ? static_cast<int>(m->entries.size()) : -1;
}

UINT EnableMenuItem(MenuHandle menu, UINT item, UINT flags) {
  MenuEntry* e = Locate(menu, item, flags);
  if (!e) return kMenuItemMissing;
  UINT old = StateBits(*e) & MF_GRAYED;
  e->enabled = (flags & (MF_GRAYED | MF_DISABLED)) == 0;
  return old;
}

UINT CheckMenuItem(MenuHandle menu, UINT item, UINT flags) {
  MenuEntry* e = Locate(menu, item, flags);
  if (!e) return kMenuItemMissing;
  UINT old = StateBits(*e) & MF_CHECKED;
  e->checked = (flags & MF_CHECKED) != 0;
  return old;
}

UINT GetMenuState(MenuHandle menu, UINT item, UINT flags) {
  MenuEntry* e = Locate(menu, item, flags);
  return e ? StateBits(*e) : kMenuItemMissing;
}

bool SetMenuItemBitmap(MenuHandle menu, UINT id, int bitmap) {
  MenuEntry* e = Locate(menu, id, MF_BYCOMMAND);
  if (!e) return false;
  e->bitmap = bitmap;
  return true;
}

std::vector<MenuEntry> GetMenuEntries(MenuHandle menu) {
  std::shared_ptr<Menu> m = Find(menu);
  return m ? m->entries : std::vector<MenuEntry>();
}

UINT TrackPopupMenu(MenuHandle menu, int, int, HWND, const std::function<void(MenuHandle)>& initPopup) {
  std::shared_ptr<Menu> keep = Find(menu);  // alive while it is shown
  if (!keep) return 0;
  InitAll(menu, initPopup, 0);
  if (!IsMenu(menu)) return 0;  // destroyed while it was being initialised
  // The target holds only the handle, so each press sees the entries as they are at that moment.
  MenuTarget target(menu);
  zavek::ui::RunModalTarget(target);
  return target.Chosen();
}

}  // namespace zavek::ramulo
