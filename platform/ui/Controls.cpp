/*
 * Holds the state behind headless dialog controls and lets it be changed in two ways. Programmatic
 * setters mostly change state silently, while UserSet and UserPress check the input, update the
 * state and then notify the parent, in that order, so a handler that reads the control back finds
 * the new value. The WindowProc overrides translate window messages into calls to the same methods
 * and pass what they don't handle to CControl. Lists, tabs and trees must keep their selection in
 * step with inserts and deletes. A CTreeCtrl also has an attached mode, in which its item methods
 * forward to a TreeViewClient instead of using the local maps.
 */
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/os/TextCodec.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TreeViewClient.h"
#include "platform/ui/UiDriver.h"

using zavek::ui::UiError;

namespace {

// Names the control by its dialog id, so the text of a UiError tells which control refused the
// operation.
std::string Describe(const CWnd& w) {
  return "control " + std::to_string(w.GetDlgCtrlID());
}

// Only turns text into a number; the callers check the result against their own item count.
bool ParseIndex(const std::u16string& text, int& value) { return ParseDialogInt(text, value); }

}  // namespace

// Default for controls that don't override it, such as static text, pictures and group boxes: any
// value is refused with an exception rather than ignored.
void CControl::UserSet(const std::u16string&) {
  throw UiError(Describe(*this) + " takes no value");
}

void CControl::UserPress() { throw UiError(Describe(*this) + " cannot be pressed"); }

// ---------------------------------------------------------------- edit

void CEdit::UserSet(const std::u16string& value) {
  // The read-only check stands only on this user path and comes first, so a refused edit keeps its
  // text and the parent hears nothing.
  if (m_readOnly) throw UiError(Describe(*this) + " is read-only");
  SetWindowText(value);
  NotifyParent(EN_CHANGE);
}

// EM_SETREADONLY sets the same flag as SetReadOnly, so a later UserSet obeys whichever of the two
// came last.
LRESULT CEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == EM_SETREADONLY) {
    m_readOnly = wParam != 0;
    return 1;
  }
  return CControl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- button

std::u16string CButton::GetValueText() const {
  // A push button has no state of its own to report, so its caption serves as its value.
  if (m_kind == ControlKind::Button) return GetWindowText();
  // Any nonzero check state reads as "1", including values other than BST_CHECKED stored through
  // SetCheck or BM_SETCHECK.
  return m_check ? u"1" : u"0";
}

// Changes a check box by pressing it instead of writing m_check, so the parent sees the same
// BN_CLICKED as for a click.
void CButton::UserSet(const std::u16string& value) {
  if (m_kind == ControlKind::Button) throw UiError(Describe(*this) + " is a push button: press it");
  int want = 0;
  if (!ParseIndex(value, want) || (want != 0 && want != 1))
    throw UiError(Describe(*this) + ": a check box takes 0 or 1, not \"" + zavek::os::Utf16ToUtf8(value) + "\"");
  // Both sides are reduced to on or off before comparing. A box already in the wanted state is
  // left alone, so setting "1" on a checked box sends no BN_CLICKED.
  if ((m_check != 0) != (want != 0)) UserPress();
}

// Updates the check state according to the kind and then sends BN_CLICKED. A push button has no
// state to change and goes straight to the notification.
void CButton::UserPress() {
  if (m_kind == ControlKind::CheckBox)
    m_check = m_check ? BST_UNCHECKED : BST_CHECKED;
  else if (m_kind == ControlKind::RadioButton) {
    // All radio buttons under the same parent form one group: checking one clears the others. The
    // cleared buttons send no notification of their own; only the pressed one does. Without a
    // parent there are no siblings to clear.
    if (CWnd* p = GetParent())
      for (CWnd* sib : p->Children())
        if (auto* b = dynamic_cast<CButton*>(sib); b && b != this && b->m_kind == ControlKind::RadioButton)
          b->m_check = BST_UNCHECKED;
    m_check = BST_CHECKED;
  }
  NotifyParent(BN_CLICKED);
}

LRESULT CButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK:
      return m_check;
    case BM_SETCHECK:
      // Stores the state as given: no click is simulated, radio siblings stay as they are and the
      // parent isn't told. BM_CLICK is the message that runs the full press.
      m_check = static_cast<int>(wParam);
      return 0;
    case BM_CLICK:
      UserPress();
      return 0;
    default:
      return CControl::WindowProc(message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- combo / list box

int CItemListCtrl::AddString(const std::u16string& text) {
  // m_items and m_data are parallel vectors, so every insert or erase must touch both at the same
  // index. New items start with data 0.
  m_items.push_back(text);
  m_data.push_back(0);
  return static_cast<int>(m_items.size()) - 1;
}

// An index outside 0..count appends instead of failing, and the index really used is returned.
int CItemListCtrl::InsertString(int index, const std::u16string& text) {
  if (index < 0 || index > GetCount()) index = GetCount();
  m_items.insert(m_items.begin() + index, text);
  m_data.insert(m_data.begin() + index, 0);
  // Keeps the selection on the same item: with item 2 selected, an insert at 1 moves it to 3. With
  // no selection m_sel is -1, which is below any valid index and so stays put.
  if (m_sel >= index) ++m_sel;
  return index;
}

// Returns the number of items left, or -1 when the index does not exist.
int CItemListCtrl::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return -1;
  m_items.erase(m_items.begin() + index);
  m_data.erase(m_data.begin() + index);
  // Deleting the selected item clears the selection rather than moving it to a neighbour; deleting
  // an earlier item shifts it down by one. The parent is not notified in either case.
  if (m_sel == index)
    m_sel = -1;
  else if (m_sel > index)
    --m_sel;
  return GetCount();
}

void CItemListCtrl::ResetContent() {
  m_items.clear();
  m_data.clear();
  m_sel = -1;
}

// The silent counterpart of UserSet: the selection changes without a message to the parent.
int CItemListCtrl::SetCurSel(int index) {
  if (index == -1) {
    m_sel = -1;
    return -1;
  }
  if (index < 0 || index >= GetCount()) return -1;
  m_sel = index;
  return index;
}

// Searches from the item after start to the end, then wraps round to the items up to and including
// start. With four items and start 1 the order is 2, 3, 0, 1. A start of -1 scans the whole list
// once, since the second loop then has nothing to do. The comparison is case-sensitive.
int CItemListCtrl::FindStringExact(int start, const std::u16string& text) const {
  for (int i = std::max(0, start + 1); i < GetCount(); ++i)
    if (m_items[static_cast<size_t>(i)] == text) return i;
  for (int i = 0; i <= std::min(start, GetCount() - 1); ++i)
    if (m_items[static_cast<size_t>(i)] == text) return i;
  return -1;
}

std::u16string CItemListCtrl::GetItemText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return m_items[static_cast<size_t>(index)];
}

void CItemListCtrl::SetItemData(int index, uintptr_t data) {
  if (index >= 0 && index < GetCount()) m_data[static_cast<size_t>(index)] = data;
}

uintptr_t CItemListCtrl::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return 0;
  return m_data[static_cast<size_t>(index)];
}

// The value is the text of the selected item; with no selection GetItemText rejects -1 and the
// result is empty.
std::u16string CItemListCtrl::GetValueText() const { return GetItemText(m_sel); }

// Item text wins over index: in a list holding "1" and "0", the value "1" selects index 0 because
// its text matches.
void CItemListCtrl::UserSet(const std::u16string& value) {
  int index = FindStringExact(-1, value);
  // The number is parsed only when no text matched, and it overwrites index, hence the second
  // range check. The exception leaves the old selection in place.
  if (index < 0 && (!ParseIndex(value, index) || index < 0 || index >= GetCount()))
    throw UiError(Describe(*this) + " has no item \"" + zavek::os::Utf16ToUtf8(value) + "\"");
  m_sel = index;
  // Sent even when the chosen item was already selected. The subclass supplies the code, because
  // combo and list boxes use different ones.
  NotifyParent(SelChangeCode());
}

// Combo box and list box messages share their handlers, so either control answers both families.
LRESULT CItemListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case CB_ADDSTRING:
    case LB_ADDSTRING: {
      // lParam carries a pointer to zero-terminated text; a null pointer adds an item with empty
      // text.
      const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
      return AddString(text ? std::u16string(text) : std::u16string());
    }
    case CB_GETCOUNT:
    case LB_GETCOUNT:
      return GetCount();
    case CB_GETCURSEL:
    case LB_GETCURSEL:
      return m_sel;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
      // Going through the signed intptr_t brings a -1 packed into the unsigned wParam back as -1,
      // which SetCurSel takes as a request to clear the selection.
      return SetCurSel(static_cast<int>(static_cast<intptr_t>(wParam)));
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
      ResetContent();
      return 0;
    default:
      return CControl::WindowProc(message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- list view

int CListCtrl::InsertColumn(int column, const std::u16string& heading, int, int) {
  if (column < 0 || column > GetColumnCount()) column = GetColumnCount();
  m_columns.insert(m_columns.begin() + column, heading);
  // Rows may hold fewer cells than there are columns, and missing cells read as empty. Only a row
  // that has a cell at this position needs a blank inserted to push its later cells along: a row
  // with one cell is untouched by an insert at column 1, but shifts for an insert at 0.
  for (Row& r : m_rows)
    if (static_cast<int>(r.cells.size()) > column) r.cells.insert(r.cells.begin() + column, std::u16string());
  return column;
}

bool CListCtrl::DeleteColumn(int column) {
  if (column < 0 || column >= GetColumnCount()) return false;
  m_columns.erase(m_columns.begin() + column);
  // Rows too short to reach the column have nothing to erase; in longer rows the later cells move
  // left together with their headings.
  for (Row& r : m_rows)
    if (static_cast<int>(r.cells.size()) > column) r.cells.erase(r.cells.begin() + column);
  return true;
}

std::u16string CListCtrl::GetColumnHeading(int column) const {
  if (column < 0 || column >= GetColumnCount()) return {};
  return m_columns[static_cast<size_t>(column)];
}

int CListCtrl::InsertItem(int index, const std::u16string& text) {
  if (index < 0 || index > GetItemCount()) index = GetItemCount();
  Row row;
  row.cells.push_back(text);
  m_rows.insert(m_rows.begin() + index, std::move(row));
  // Keeps the mark on the same row when the new row lands at or before it.
  if (m_sel >= index) ++m_sel;
  return index;
}

bool CListCtrl::SetItemText(int item, int subItem, const std::u16string& text) {
  if (item < 0 || item >= GetItemCount() || subItem < 0) return false;
  auto& cells = m_rows[static_cast<size_t>(item)].cells;
  // Grows the row on demand: writing subItem 3 into a row with one cell resizes it to four,
  // leaving cells 1 and 2 empty. The number of columns is not consulted.
  if (static_cast<int>(cells.size()) <= subItem) cells.resize(static_cast<size_t>(subItem) + 1);
  cells[static_cast<size_t>(subItem)] = text;
  return true;
}

std::u16string CListCtrl::GetItemText(int item, int subItem) const {
  if (item < 0 || item >= GetItemCount() || subItem < 0) return {};
  const auto& cells = m_rows[static_cast<size_t>(item)].cells;
  // A cell that was never written gives empty text, the same answer as for a row that doesn't
  // exist.
  return subItem < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(subItem)] : std::u16string();
}

bool CListCtrl::DeleteItem(int item) {
  if (item < 0 || item >= GetItemCount()) return false;
  m_rows.erase(m_rows.begin() + item);
  // The mark is cleared with its own row and moves down by one when an earlier row goes.
  if (m_sel == item)
    m_sel = -1;
  else if (m_sel > item)
    --m_sel;
  return true;
}

void CListCtrl::DeleteAllItems() {
  m_rows.clear();
  m_sel = -1;
}

bool CListCtrl::SetItemData(int item, uintptr_t data) {
  if (item < 0 || item >= GetItemCount()) return false;
  m_rows[static_cast<size_t>(item)].data = data;
  return true;
}

uintptr_t CListCtrl::GetItemData(int item) const {
  if (item < 0 || item >= GetItemCount()) return 0;
  return m_rows[static_cast<size_t>(item)].data;
}

// Returns the previous mark, not the new one. Any row that doesn't exist clears the mark, and the
// parent is not notified.
int CListCtrl::SetSelectionMark(int item) {
  int old = m_sel;
  m_sel = (item >= 0 && item < GetItemCount()) ? item : -1;
  return old;
}

std::u16string CListCtrl::GetValueText() const {
  return m_sel < 0 ? std::u16string() : zavek::os::Utf8ToUtf16(std::to_string(m_sel));
}

// Rows are chosen by index only; cell texts are not searched, unlike in the combo and list boxes.
void CListCtrl::UserSet(const std::u16string& value) {
  int index = -1;
  if (!ParseIndex(value, index) || index < 0 || index >= GetItemCount())
    throw UiError(Describe(*this) + " has no row \"" + zavek::os::Utf16ToUtf8(value) + "\"");
  m_sel = index;
  NotifyParentEx(LVN_ITEMCHANGED);
}

// ---------------------------------------------------------------- tree view

CTreeCtrl::Item* CTreeCtrl::Find(HTREEITEM item) {
  // Looks the handle up as a map key and never dereferences it, so a stale handle merely gives
  // null. The returned pointer stays valid until that item is erased, since std::map doesn't move
  // its nodes.
  auto it = m_items.find(item);
  return it == m_items.end() ? nullptr : &it->second;
}

const CTreeCtrl::Item* CTreeCtrl::Find(HTREEITEM item) const {
  auto it = m_items.find(item);
  return it == m_items.end() ? nullptr : &it->second;
}

bool CTreeCtrl::ItemExists(HTREEITEM item) const {
  if (IsAttached()) return Client().ItemExists(item);
  return item && m_items.count(item) != 0;
}

// Null and TVI_ROOT both mean the top level. A null result means that the parent is unknown.
std::vector<HTREEITEM>* CTreeCtrl::SiblingsOf(HTREEITEM parent) {
  if (!parent || parent == TVI_ROOT) return &m_roots;
  Item* p = Find(parent);
  return p ? &p->children : nullptr;
}

HTREEITEM CTreeCtrl::InsertItem(const std::u16string& text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM insertAfter) {
  if (IsAttached()) return Client().InsertItem(text, image, selectedImage, parent, insertAfter);
  // Top-level items are stored with a null parent, which the sibling lookups test to choose
  // m_roots.
  if (parent == TVI_ROOT) parent = nullptr;
  std::vector<HTREEITEM>* siblings = SiblingsOf(parent);
  if (!siblings) return nullptr;
  size_t pos = siblings->size();
  if (insertAfter == TVI_FIRST) {
    pos = 0;
  } else if (insertAfter && insertAfter != TVI_LAST) {
    // Places the item right behind insertAfter: with siblings A and B, inserting after A gives
    // position 1, between them. A handle that is not among these siblings leaves the position at
    // the end.
    auto it = std::find(siblings->begin(), siblings->end(), insertAfter);
    if (it != siblings->end()) pos = static_cast<size_t>(it - siblings->begin()) + 1;
  }
  // Handles are counter values, not addresses: the first is 0x100, the next 0x108. The counter is
  // never reset, not even when the tree is emptied, so an old handle doesn't come to mean a newer
  // item.
  HTREEITEM h = reinterpret_cast<HTREEITEM>(m_next);
  m_next += 8;
  siblings->insert(siblings->begin() + static_cast<std::ptrdiff_t>(pos), h);
  Item item;
  item.parent = parent;
  item.text = text;
  item.image = image;
  item.selectedImage = selectedImage;
  m_items.emplace(h, std::move(item));
  return h;
}

// Erases the descendants first and then the item itself. It doesn't unlink the item from its
// parent's list, so the caller must do that; the lists further down vanish with their owners. A
// selection inside the subtree is cleared without a notification.
void CTreeCtrl::EraseSubtree(HTREEITEM item) {
  Item* it = Find(item);
  if (!it) return;
  std::vector<HTREEITEM> kids = it->children;
  for (HTREEITEM k : kids) EraseSubtree(k);
  if (m_sel == item) m_sel = nullptr;
  m_items.erase(item);
}

bool CTreeCtrl::DeleteItem(HTREEITEM item) {
  if (IsAttached()) return Client().DeleteItem(item);
  if (item == TVI_ROOT) {
    m_items.clear();
    m_roots.clear();
    m_sel = nullptr;
    return true;
  }
  Item* it = Find(item);
  if (!it) return false;
  // Unlinking has to come before EraseSubtree, because the parent is read from the item that call
  // destroys. A handle left in the sibling list would still be returned by the navigation methods.
  std::vector<HTREEITEM>* siblings = SiblingsOf(it->parent);
  if (siblings) siblings->erase(std::remove(siblings->begin(), siblings->end(), item), siblings->end());
  EraseSubtree(item);
  return true;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
  if (IsAttached()) return Client().GetSelectedItem();
  return ItemExists(m_sel) ? m_sel : nullptr;
}

UINT CTreeCtrl::GetCount() const {
  if (IsAttached()) return Client().GetCount();
  return static_cast<UINT>(m_items.size());
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  if (IsAttached()) return Client().GetRootItem();
  return m_roots.empty() ? nullptr : m_roots.front();
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  if (IsAttached()) return Client().GetChildItem(item);
  // Null is accepted as the top level here, so the result is the first root item.
  if (item == nullptr || item == TVI_ROOT) return GetRootItem();
  const Item* it = Find(item);
  return (it && !it->children.empty()) ? it->children.front() : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  if (IsAttached()) return Client().GetNextSiblingItem(item);
  const Item* it = Find(item);
  if (!it) return nullptr;
  // The parent lookup is dereferenced without a test because a child never outlives its parent:
  // items are inserted only under an existing parent and removed with its whole subtree.
  const std::vector<HTREEITEM>& sib = it->parent ? Find(it->parent)->children : m_roots;
  auto pos = std::find(sib.begin(), sib.end(), item);
  return (pos == sib.end() || pos + 1 == sib.end()) ? nullptr : *(pos + 1);
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  if (IsAttached()) return Client().GetPrevSiblingItem(item);
  const Item* it = Find(item);
  if (!it) return nullptr;
  const std::vector<HTREEITEM>& sib = it->parent ? Find(it->parent)->children : m_roots;
  auto pos = std::find(sib.begin(), sib.end(), item);
  return (pos == sib.end() || pos == sib.begin()) ? nullptr : *(pos - 1);
}

// Gives null both for a top-level item and for an unknown handle; ItemExists tells them apart.
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
  if (IsAttached()) return Client().GetParentItem(item);
  const Item* it = Find(item);
  return it ? it->parent : nullptr;
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  if (IsAttached()) return Client().ItemHasChildren(item);
  const Item* it = Find(item);
  return it && !it->children.empty();
}

std::u16string CTreeCtrl::GetItemText(HTREEITEM item) const {
  if (IsAttached()) return Client().GetItemText(item);
  const Item* it = Find(item);
  return it ? it->text : std::u16string();
}

bool CTreeCtrl::SetItemText(HTREEITEM item, const std::u16string& text) {
  if (IsAttached()) return Client().SetItemText(item, text);
  Item* it = Find(item);
  if (!it) return false;
  it->text = text;
  return true;
}

// For an unknown item in the local tree the two output arguments are left unchanged, so check the
// result before using them.
bool CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (IsAttached()) return Client().GetItemImage(item, image, selectedImage);
  const Item* it = Find(item);
  if (!it) return false;
  image = it->image;
  selectedImage = it->selectedImage;
  return true;
}

bool CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (IsAttached()) return Client().SetItemImage(item, image, selectedImage);
  Item* it = Find(item);
  if (!it) return false;
  it->image = image;
  it->selectedImage = selectedImage;
  return true;
}

uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
  if (IsAttached()) return static_cast<uintptr_t>(Client().GetItemData(item));
  const Item* it = Find(item);
  return it ? it->data : 0;
}

bool CTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data) {
  if (IsAttached()) return Client().SetItemData(item, static_cast<LPARAM>(data));
  Item* it = Find(item);
  if (!it) return false;
  it->data = data;
  return true;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  if (IsAttached()) return Client().GetItemState(item, mask);
  const Item* it = Find(item);
  if (!it) return 0;
  UINT state = it->state;
  // The selection lives in m_sel, not in the item, so its flag is added when the state is read.
  if (item == m_sel) state |= TVIS_SELECTED;
  return state & mask;
}

bool CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  if (IsAttached()) return Client().SetItemState(item, state, mask);
  Item* it = Find(item);
  if (!it) return false;
  // Only bits inside mask change. In binary, state 0101 with mask 0110 and new bits 0010 keeps
  // 0001 and adds 0010, giving 0011.
  it->state = (it->state & ~mask) | (state & mask);
  return true;
}

// Changes only the stored flag and sends no notification. The code is compared as a whole, so any
// other value leaves the state alone, yet the result is still true for a known item.
bool CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (IsAttached()) return Client().Expand(item, code);
  Item* it = Find(item);
  if (!it) return false;
  if (code == TVE_EXPAND)
    it->state |= TVIS_EXPANDED;
  else if (code == TVE_COLLAPSE)
    it->state &= ~TVIS_EXPANDED;
  else if (code == TVE_TOGGLE)
    it->state ^= TVIS_EXPANDED;
  return true;
}

bool CTreeCtrl::SelectItem(HTREEITEM item) {
  if (IsAttached()) return Client().SelectItem(item);
  if (item && !ItemExists(item)) return false;
  // Selecting the current item again succeeds without a message, so the parent hears only about
  // real changes. The item is stored before the message goes out.
  if (item != m_sel) {
    m_sel = item;
    NotifyParentEx(TVN_SELCHANGEDW);
  }
  return true;
}

// Depth-first walk with an explicit stack instead of recursion. It uses only the public navigation
// methods, so it works for local and attached trees alike.
std::vector<std::pair<HTREEITEM, int>> CTreeCtrl::Walk() const {
  std::vector<std::pair<HTREEITEM, int>> out;
  std::vector<std::pair<HTREEITEM, int>> stack;
  auto pushChildren = [&](HTREEITEM first, int depth) {
    size_t mark = stack.size();
    for (HTREEITEM h = first; h; h = GetNextSiblingItem(h)) stack.emplace_back(h, depth);
    // Siblings are pushed in order and then reversed, so that the first one lies on top. With
    // roots A and B and children A1 and A2 under A, the result is A, A1, A2, B.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  pushChildren(GetRootItem(), 0);
  // An attached window could answer with a cycle; never walk more items than it has.
  const size_t limit = GetCount();
  while (!stack.empty() && out.size() < limit) {
    auto [h, depth] = stack.back();
    stack.pop_back();
    out.emplace_back(h, depth);
    pushChildren(GetChildItem(h), depth + 1);
  }
  return out;
}

void CTreeCtrl::UserSet(const std::u16string& value) {
  HTREEITEM found = nullptr;
  // Follows the path level by level. For "a/b" the first pass matches "a" among the roots and
  // moves to its children with start at 2; the second finds no further slash, so a match for "b"
  // is the result. At each level only the first sibling with the right text is followed.
  if (value.find(u'/') != std::u16string::npos) {
    HTREEITEM level = GetRootItem();
    size_t start = 0;
    for (size_t steps = 0; level && steps <= value.size(); ++steps) {
      size_t end = value.find(u'/', start);
      std::u16string part = value.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
      HTREEITEM next = nullptr;
      for (HTREEITEM h = level; h; h = GetNextSiblingItem(h))
        if (GetItemText(h) == part) {
          next = h;
          break;
        }
      if (!next) break;
      if (end == std::u16string::npos) {
        found = next;
        break;
      }
      level = GetChildItem(next);
      start = end + 1;
    }
  }
  // Also reached when a path led nowhere, so an item whose own text contains a slash can still be
  // found by that full text.
  if (!found)
    for (auto& [h, depth] : Walk())
      if (GetItemText(h) == value) {
        found = h;
        break;
      }
  if (!found) throw UiError(Describe(*this) + " has no item \"" + zavek::os::Utf16ToUtf8(value) + "\"");
  // Selecting through SelectItem means that no notification is sent if the item was already
  // selected.
  SelectItem(found);
}

std::u16string CTreeCtrl::GetValueText() const { return GetItemText(GetSelectedItem()); }

// In most messages the item handle is in lParam, but TVM_GETITEMSTATE carries it in wParam and the
// mask in lParam.
LRESULT CTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_INSERTITEMW: {
      auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
      if (!ins) return 0;
      const TVITEMW& it = ins->item;
      // A field counts only when its bit is set in mask; otherwise the text is empty and the
      // images are 0. A null hInsertAfter means the end of the list.
      HTREEITEM h = InsertItem((it.mask & TVIF_TEXT) && it.pszText ? std::u16string(it.pszText) : std::u16string(),
                               (it.mask & TVIF_IMAGE) ? it.iImage : 0,
                               (it.mask & TVIF_SELECTEDIMAGE) ? it.iSelectedImage : 0, ins->hParent,
                               ins->hInsertAfter ? ins->hInsertAfter : TVI_LAST);
      // Data and state need the new handle, so they are applied after the insert, and skipped if
      // the parent was unknown.
      if (h && (it.mask & TVIF_PARAM)) SetItemData(h, static_cast<uintptr_t>(it.lParam));
      if (h && (it.mask & TVIF_STATE)) SetItemState(h, it.state, it.stateMask);
      return reinterpret_cast<LRESULT>(h);
    }
    case TVM_DELETEITEM:
      return DeleteItem(reinterpret_cast<HTREEITEM>(lParam)) ? 1 : 0;
    case TVM_EXPAND:
      return Expand(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)) ? 1 : 0;
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(GetCount());
    case TVM_GETNEXTITEM: {
      HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
      switch (static_cast<UINT>(wParam)) {
        case TVGN_ROOT: return reinterpret_cast<LRESULT>(GetRootItem());
        case TVGN_NEXT: return reinterpret_cast<LRESULT>(GetNextSiblingItem(item));
        case TVGN_PREVIOUS: return reinterpret_cast<LRESULT>(GetPrevSiblingItem(item));
        case TVGN_PARENT: return reinterpret_cast<LRESULT>(GetParentItem(item));
        case TVGN_CHILD: return reinterpret_cast<LRESULT>(GetChildItem(item));
        case TVGN_CARET: return reinterpret_cast<LRESULT>(GetSelectedItem());
        default: return 0;
      }
    }
    case TVM_SELECTITEM:
      return SelectItem(reinterpret_cast<HTREEITEM>(lParam)) ? 1 : 0;
    case TVM_GETITEMSTATE:
      return static_cast<LRESULT>(GetItemState(reinterpret_cast<HTREEITEM>(wParam), static_cast<UINT>(lParam)));
    case TVM_GETITEMW: {
      auto* it = reinterpret_cast<TVITEMW*>(lParam);
      if (!it) return 0;
      const Item* item = Find(it->hItem);
      if (!item) return 0;
      if ((it->mask & TVIF_TEXT) && it->pszText && it->cchTextMax > 0) {
        // One place is kept for the terminating zero: with cchTextMax 4, "Folder" is cut to "Fol"
        // plus the zero.
        size_t n = std::min(item->text.size(), static_cast<size_t>(it->cchTextMax) - 1);
        std::copy(item->text.begin(), item->text.begin() + static_cast<std::ptrdiff_t>(n), it->pszText);
        it->pszText[n] = 0;
      }
      if (it->mask & TVIF_IMAGE) it->iImage = item->image;
      if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = item->selectedImage;
      if (it->mask & TVIF_PARAM) it->lParam = static_cast<LPARAM>(item->data);
      // Goes through GetItemState so that the selected flag is included; an empty stateMask asks
      // for all bits.
      if (it->mask & TVIF_STATE) it->state = GetItemState(it->hItem, it->stateMask ? it->stateMask : ~0u);
      return 1;
    }
    case TVM_SETITEMW: {
      auto* it = reinterpret_cast<const TVITEMW*>(lParam);
      if (!it || !ItemExists(it->hItem)) return 0;
      Item* item = Find(it->hItem);
      if ((it->mask & TVIF_TEXT) && it->pszText) item->text = it->pszText;
      if (it->mask & TVIF_IMAGE) item->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) item->selectedImage = it->iSelectedImage;
      if (it->mask & TVIF_PARAM) item->data = static_cast<uintptr_t>(it->lParam);
      if (it->mask & TVIF_STATE) SetItemState(it->hItem, it->state, it->stateMask);
      return 1;
    }
    default:
      return CControl::WindowProc(message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- tabs

int CTabCtrl::InsertItem(int index, const std::u16string& text) {
  if (index < 0 || index > GetItemCount()) index = GetItemCount();
  m_tabs.insert(m_tabs.begin() + index, text);
  // The first tab inserted becomes the current one, so a tab control with tabs has a selection.
  // Later inserts at or before the current tab shift m_sel to keep it on the same tab.
  if (m_sel < 0)
    m_sel = 0;
  else if (m_sel >= index)
    ++m_sel;
  return index;
}

bool CTabCtrl::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  m_tabs.erase(m_tabs.begin() + index);
  if (m_tabs.empty())
    m_sel = -1;
  else if (m_sel >= GetItemCount() || m_sel > index)
    m_sel = std::max(0, m_sel - 1);
  return true;
}

void CTabCtrl::DeleteAllItems() {
  m_tabs.clear();
  m_sel = -1;
}

std::u16string CTabCtrl::GetItemText(int index) const {
  if (index < 0 || index >= GetItemCount()) return {};
  return m_tabs[static_cast<size_t>(index)];
}

// Unlike CItemListCtrl::SetCurSel, -1 does not clear the selection but is refused like any other
// bad index. No notification is sent.
int CTabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount()) return -1;
  int old = m_sel;
  m_sel = index;
  return old;
}

std::u16string CTabCtrl::GetValueText() const {
  return m_sel < 0 ? std::u16string() : zavek::os::Utf8ToUtf16(std::to_string(m_sel));
}

// The first tab with an equal caption wins, and only without one is the value read as an index.
// TCN_SELCHANGE goes out even if that tab was already current.
void CTabCtrl::UserSet(const std::u16string& value) {
  int index = -1;
  for (int i = 0; i < GetItemCount(); ++i)
    if (m_tabs[static_cast<size_t>(i)] == value) {
      index = i;
      break;
    }
  if (index < 0 && (!ParseIndex(value, index) || index < 0 || index >= GetItemCount()))
    throw UiError(Describe(*this) + " has no tab \"" + zavek::os::Utf16ToUtf8(value) + "\"");
  m_sel = index;
  NotifyParentEx(TCN_SELCHANGE);
}
