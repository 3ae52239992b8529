#pragma once
// Controls of headless dialogs, addressed by id inside their dialog. Each
// control can also be operated "as the user would" (UserSet/UserPress): the
// value changes and the parent gets the notification a real click or typing
// would send. The UI driver works through these.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/TreeViewClient.h"
#include "platform/ui/TreeViewTypes.h"
#include "platform/ui/Window.h"

enum class ControlKind { Static, Picture, Edit, Button, CheckBox, RadioButton, ComboBox, ListBox, ListCtrl, TreeCtrl, TabCtrl, Group };

class CControl : public CWnd {
 public:
  virtual ControlKind Kind() const = 0;
  // The value as text: edit text, check "0"/"1", list: selected index, tab: index.
  virtual std::u16string GetValueText() const { return GetWindowText(); }
  // Sets the value as the user would and notifies the parent. Throws
  // zavek::ui::UiError when the control cannot take the value.
  virtual void UserSet(const std::u16string& value);
  // Presses the control as the user would (buttons, check boxes).
  virtual void UserPress();
};

class CStatic : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::Static; }
};

// A picture box: holds an image reference (a bitmap id or a file path).
class CPictureCtrl : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::Picture; }
  void SetBitmapId(int id) { m_bitmapId = id; }
  int GetBitmapId() const { return m_bitmapId; }
  void SetImagePath(const std::u16string& path) { m_imagePath = path; }
  const std::u16string& GetImagePath() const { return m_imagePath; }

 private:
  int m_bitmapId = 0;
  std::u16string m_imagePath;
};

class CEdit : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::Edit; }
  void SetReadOnly(bool readOnly = true) { m_readOnly = readOnly; }
  bool IsReadOnly() const { return m_readOnly; }
  // Typing replaces the text and sends EN_CHANGE; a read-only edit refuses.
  void UserSet(const std::u16string& value) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_readOnly = false;
};

// Push button, check box or radio button.
class CButton : public CControl {
 public:
  explicit CButton(ControlKind kind = ControlKind::Button) : m_kind(kind) {}
  ControlKind Kind() const override { return m_kind; }
  int GetCheck() const { return m_check; }
  void SetCheck(int state) { m_check = state; }
  std::u16string GetValueText() const override;
  // Check boxes: "0"/"1" (a click when the state differs); push buttons refuse.
  void UserSet(const std::u16string& value) override;
  // Push: BN_CLICKED to the parent; check box: toggles first; radio: checks.
  void UserPress() override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  ControlKind m_kind;
  int m_check = BST_UNCHECKED;
};

// Items with a current selection (combo box, list box).
class CItemListCtrl : public CControl {
 public:
  int AddString(const std::u16string& text);
  int InsertString(int index, const std::u16string& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetCurSel() const { return m_sel; }
  // -1 clears the selection; an index out of range gives -1 (CB_ERR) and changes nothing.
  int SetCurSel(int index);
  int FindStringExact(int start, const std::u16string& text) const;
  std::u16string GetItemText(int index) const;
  void SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;
  std::u16string GetValueText() const override;
  // An item text (exact), else a decimal index; sends the selection-change code.
  void UserSet(const std::u16string& value) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual UINT SelChangeCode() const = 0;

 private:
  std::vector<std::u16string> m_items;
  std::vector<uintptr_t> m_data;
  int m_sel = -1;
};

class CComboBox : public CItemListCtrl {
 public:
  ControlKind Kind() const override { return ControlKind::ComboBox; }
  void GetLBText(int index, std::u16string& text) const { text = GetItemText(index); }

 protected:
  UINT SelChangeCode() const override { return CBN_SELCHANGE; }
};

class CListBox : public CItemListCtrl {
 public:
  ControlKind Kind() const override { return ControlKind::ListBox; }
  void GetText(int index, std::u16string& text) const { text = GetItemText(index); }

 protected:
  UINT SelChangeCode() const override { return LBN_SELCHANGE; }
};

// List view in report mode: columns, rows of cell texts, item data, one selection.
class CListCtrl : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::ListCtrl; }
  int InsertColumn(int column, const std::u16string& heading, int format = 0, int width = -1);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
  std::u16string GetColumnHeading(int column) const;
  // Removes the column and its cells; false for a column that does not exist.
  bool DeleteColumn(int column);
  // Inserts a row (index clamped to the end); returns its index.
  int InsertItem(int index, const std::u16string& text);
  bool SetItemText(int item, int subItem, const std::u16string& text);
  std::u16string GetItemText(int item, int subItem) const;
  bool DeleteItem(int item);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(m_rows.size()); }
  bool SetItemData(int item, uintptr_t data);
  uintptr_t GetItemData(int item) const;
  // The selected row or -1.
  int GetSelectionMark() const { return m_sel; }
  int SetSelectionMark(int item);
  void SetBkColor(COLORREF c) { m_bk = c; }
  void SetTextBkColor(COLORREF c) { m_textBk = c; }
  COLORREF GetBkColor() const { return m_bk; }
  COLORREF GetTextBkColor() const { return m_textBk; }
  std::u16string GetValueText() const override;
  // A row index in decimal; sends LVN_ITEMCHANGED.
  void UserSet(const std::u16string& value) override;

 private:
  struct Row {
    std::vector<std::u16string> cells;
    uintptr_t data = 0;
  };
  std::vector<std::u16string> m_columns;
  std::vector<Row> m_rows;
  int m_sel = -1;
  COLORREF m_bk = 0xFFFFFF;
  COLORREF m_textBk = 0xFFFFFF;
};

// Tree view. Item handles are issued per control and checked on every call:
// a stale or foreign handle gives null/false, never a crash. A CTreeCtrl
// attached to another tree window (Attach) keeps no items of its own: every
// member call becomes a tree-view message to that window (TreeViewClient.h),
// so it drives a tree that another library made as well as one of a dialog.
class CTreeCtrl : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::TreeCtrl; }
  HTREEITEM InsertItem(const std::u16string& text, int image = 0, int selectedImage = 0,
                       HTREEITEM parent = TVI_ROOT, HTREEITEM insertAfter = TVI_LAST);
  HTREEITEM InsertItem(const std::u16string& text, HTREEITEM parent, HTREEITEM insertAfter = TVI_LAST) {
    return InsertItem(text, 0, 0, parent, insertAfter);
  }
  // Deletes the item and its subtree; TVI_ROOT deletes everything.
  bool DeleteItem(HTREEITEM item);
  bool DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  bool ItemExists(HTREEITEM item) const;
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  bool ItemHasChildren(HTREEITEM item) const;
  std::u16string GetItemText(HTREEITEM item) const;
  bool SetItemText(HTREEITEM item, const std::u16string& text);
  bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  bool SetItemImage(HTREEITEM item, int image, int selectedImage);
  uintptr_t GetItemData(HTREEITEM item) const;
  bool SetItemData(HTREEITEM item, uintptr_t data);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  bool SetItemState(HTREEITEM item, UINT state, UINT mask);
  bool Expand(HTREEITEM item, UINT code);
  HTREEITEM GetSelectedItem() const;
  // Selects (null clears); sends TVN_SELCHANGEDW to the parent when it changes.
  bool SelectItem(HTREEITEM item);
  UINT GetCount() const;
  // The items in display order (depth first), with their depth.
  std::vector<std::pair<HTREEITEM, int>> Walk() const;
  // The first item, depth first, whose text is value; a text path "a/b/c" of
  // texts from the root also works. Selects it.
  void UserSet(const std::u16string& value) override;
  std::u16string GetValueText() const override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Item {
    HTREEITEM parent = nullptr;
    std::vector<HTREEITEM> children;
    std::u16string text;
    int image = 0, selectedImage = 0;
    uintptr_t data = 0;
    UINT state = 0;
  };
  zavek::ui::TreeViewClient Client() const { return zavek::ui::TreeViewClient(m_hWnd); }
  Item* Find(HTREEITEM item);
  const Item* Find(HTREEITEM item) const;
  std::vector<HTREEITEM>* SiblingsOf(HTREEITEM parent);
  void EraseSubtree(HTREEITEM item);
  std::map<HTREEITEM, Item> m_items;
  std::vector<HTREEITEM> m_roots;
  HTREEITEM m_sel = nullptr;
  uintptr_t m_next = 0x100;
};

// Tab control: tab captions and the current tab.
class CTabCtrl : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::TabCtrl; }
  int InsertItem(int index, const std::u16string& text);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(m_tabs.size()); }
  std::u16string GetItemText(int index) const;
  int GetCurSel() const { return m_sel; }
  // Returns the previous selection, -1 when the index is out of range.
  int SetCurSel(int index);
  std::u16string GetValueText() const override;
  // A tab caption or a decimal index; sends TCN_SELCHANGE.
  void UserSet(const std::u16string& value) override;

 private:
  std::vector<std::u16string> m_tabs;
  int m_sel = -1;
};

class CGroupBox : public CControl {
 public:
  ControlKind Kind() const override { return ControlKind::Group; }
};
