/*
 * Turns typed calls into tree-view messages: a method packs its arguments into message parameters
 * or a stack structure, passes them through Send and casts the result back. The items, texts,
 * selection and images live in the window, while an object here holds just the handle. Copies
 * therefore act on the same tree, and methods that change the tree can still be const. Attach or
 * the constructor has to supply the window first, and an item handle is meaningful only to the
 * window that returned it.
 */
#pragma once
// A container's handle on a tree window that another library (or a dialog)
// made: every call is a tree-view message sent to that window
// (TreeViewTypes.h), so the container needs no link to the library that
// made it. A handle that names no window makes every call answer null, 0 or
// false. CTreeCtrl::Attach uses it too.
#include <string>

#include "platform/ui/TreeViewTypes.h"
#include "platform/ui/Window.h"

namespace zavek::ui {

class TreeViewClient {
 public:
  TreeViewClient() = default;
  explicit TreeViewClient(HWND window) : window_(window) {}
  void Attach(HWND window) { window_ = window; }
  // Gives up the handle without destroying the window; afterwards the client names no window until
  // the next Attach.
  HWND Detach() {
    HWND w = window_;
    window_ = nullptr;
    return w;
  }
  HWND GetSafeHwnd() const { return window_; }
  bool IsValid() const { return IsWindow(window_); }

  HTREEITEM InsertItem(const std::u16string& text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM insertAfter = TVI_LAST, LPARAM data = 0) const {
    // The structure's own initializers zero the fields not set here, and mask tells the window
    // which item fields to read. The address of this local travels in lParam, so the message has
    // to be handled before Send returns.
    TVINSERTSTRUCTW ins;
    ins.hParent = parent;
    ins.hInsertAfter = insertAfter;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = const_cast<char16_t*>(text.c_str());
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    ins.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  bool DeleteItem(HTREEITEM item) const { return Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) != 0; }
  // TVI_ROOT in place of an item handle stands for the whole tree, so no walk over the items is
  // needed.
  bool DeleteAllItems() const { return DeleteItem(TVI_ROOT); }
  unsigned GetCount() const { return static_cast<unsigned>(Send(TVM_GETCOUNT, 0, 0)); }

  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  // Returns the first top-level item; the other top-level items follow through GetNextSiblingItem.
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  bool ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }

  // Selects item (null: no item); the window reports the change its own way.
  bool SelectItem(HTREEITEM item) const {
    return Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool Expand(HTREEITEM item, UINT code) const {
    return Send(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool EnsureVisible(HTREEITEM item) const {
    return Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)) != 0;
  }
  // compare receives the items' lParam values, not their handles, so the data given to InsertItem
  // or SetItemData must be enough to order them. context is handed through as its third argument.
  bool SortChildrenCB(HTREEITEM parent, PFNTVCOMPARE compare, LPARAM context) const {
    TVSORTCB sort;
    sort.hParent = parent;
    sort.lpfnCompare = compare;
    sort.lParam = context;
    return Send(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)) != 0;
  }

  LPARAM GetItemData(HTREEITEM item) const {
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_PARAM;
    // A result of 0 can mean either stored data of 0 or a failed query; ItemExists tells the two
    // apart.
    return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? it.lParam : 0;
  }
  bool SetItemData(HTREEITEM item, LPARAM data) const {
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_PARAM;
    it.lParam = data;
    return Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)) != 0;
  }
  UINT GetItemState(HTREEITEM item, UINT mask) const {
    // The item goes in wParam and the mask in lParam, unlike the structure-based getters.
    return static_cast<UINT>(Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
  }
  // Only bits set in mask change. For example, state 0 with mask TVIS_BOLD (0x0010) clears bold
  // and leaves TVIS_EXPANDED (0x0020) alone.
  bool SetItemState(HTREEITEM item, UINT state, UINT mask) const {
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_STATE;
    it.state = state;
    it.stateMask = mask;
    return Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)) != 0;
  }
  // Texts up to 1023 characters.
  std::u16string GetItemText(HTREEITEM item) const {
    // The 1024 units include the terminating zero, which leaves 1023 for text. cchTextMax must
    // stay equal to the array size, as it is the limit the window is told.
    char16_t buffer[1024] = {};
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_TEXT;
    it.pszText = buffer;
    it.cchTextMax = 1024;
    return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? std::u16string(buffer) : std::u16string();
  }
  bool SetItemText(HTREEITEM item, const std::u16string& text) const {
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_TEXT;
    it.pszText = const_cast<char16_t*>(text.c_str());
    return Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)) != 0;
  }
  bool SetItemImage(HTREEITEM item, int image, int selectedImage) const {
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    it.iImage = image;
    it.iSelectedImage = selectedImage;
    return Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)) != 0;
  }
  bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    TVITEMW it;
    it.hItem = item;
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // On failure both output references keep the caller's values.
    if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return false;
    image = it.iImage;
    selectedImage = it.iSelectedImage;
    return true;
  }
  // True when item names an item of the window.
  bool ItemExists(HTREEITEM item) const {
    // The mask stays 0, so no field is asked for and just the success of the lookup counts.
    TVITEMW it;
    it.hItem = item;
    return item != nullptr && Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) != 0;
  }
  // Makes list the tree's image list of kind TVSIL_NORMAL or TVSIL_STATE;
  // returns the previous one.
  HIMAGELIST SetImageList(HIMAGELIST list, UINT kind) const {
    return reinterpret_cast<HIMAGELIST>(Send(TVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list)));
  }
  HIMAGELIST GetImageList(UINT kind) const {
    return reinterpret_cast<HIMAGELIST>(Send(TVM_GETIMAGELIST, kind, 0));
  }

 private:
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(window_, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

}  // namespace zavek::ui
