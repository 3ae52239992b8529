/*
 * Holds the items of a tree view apart from any window: their text, state and order, the caret and
 * the scroll position, and the geometry that turns rows into rectangles and points into items.
 * Nodes are kept by id, each with an ordered list of its children, and the top items have a list
 * of their own. Display rows are not stored: VisibleItems walks the expanded branches anew for
 * each query, and RowOf and HitTest count rows in that walk. Caret, drop highlight and first
 * visible item are single ids, which Delete has to repair when their item goes.
 */
#include "OCX/Ramulo/TreeModel.h"

#include <algorithm>

namespace zavek::ramulo {

namespace {
const std::vector<HTREEITEM_ID> kNoChildren;

// Folds ASCII letters and the Cyrillic capitals 0x0400 to 0x042F. Ж (0x0416) plus 32 gives ж
// (0x0436), and Ё (0x0401) plus 80 gives ё (0x0451). Other characters stay as they are, so their
// case still counts.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 32);  // А..Я
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 80);  // Ѐ..Џ
  return c;
}
}  // namespace

// Orders by folded code unit, not by the alphabet: ё (0x0451) sorts after я (0x044F). When one
// text is the beginning of the other, the shorter comes first.
int CompareTextNoCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool TreeModel::IsItem(HTREEITEM_ID item) const { return item > 0 && items_.count(item) != 0; }

// An unknown parent makes at() throw, so callers check the id first. The const Children gives an
// empty list instead.
std::vector<HTREEITEM_ID>& TreeModel::ChildList(HTREEITEM_ID parent) {
  if (parent == 0 || parent == kItemRoot) return top_;
  return items_.at(parent).children;
}

const std::vector<HTREEITEM_ID>& TreeModel::Children(HTREEITEM_ID parent) const {
  if (parent == 0 || parent == kItemRoot) return top_;
  auto it = items_.find(parent);
  return it == items_.end() ? kNoChildren : it->second.children;
}

HTREEITEM_ID TreeModel::Insert(HTREEITEM_ID parent, HTREEITEM_ID insertAfter, const TreeItemData& item) {
  // Both ways to name the root are stored as 0, because the walks up through Parent stop at 0.
  if (parent == kItemRoot) parent = 0;
  if (parent != 0 && !IsItem(parent)) return 0;
  std::vector<HTREEITEM_ID>& list = ChildList(parent);
  size_t pos;
  if (insertAfter == kItemLast || insertAfter == 0) {
    pos = list.size();
  } else if (insertAfter == kItemFirst) {
    pos = 0;
  } else if (insertAfter == kItemSort) {
    // Passes texts that are smaller or equal, so a new item lands behind its equals: "B" inserted
    // into a, b, d goes to position 2. The list is expected to be in text order already.
    pos = 0;
    while (pos < list.size() && CompareTextNoCase(items_.at(list[pos]).item.text, item.text) <= 0) ++pos;
  } else {
    auto it = std::find(list.begin(), list.end(), insertAfter);
    if (it == list.end()) return 0;  // not a child of that parent
    pos = static_cast<size_t>(it - list.begin()) + 1;
  }
  HTREEITEM_ID id = nextId_++;
  Node node;
  node.item = item;
  // These two bits are not stored in items. StateOf adds them from caret_ and dropHilite_, and a
  // stored copy would stay set after the caret moves on.
  node.item.state &= ~(kStateSelected | kStateDropHilited);
  node.parent = parent;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), id);
  items_.emplace(id, std::move(node));
  if (firstVisible_ == 0) firstVisible_ = top_.empty() ? 0 : top_.front();
  return id;
}

// An item counts as part of its own subtree.
bool TreeModel::IsInSubtree(HTREEITEM_ID item, HTREEITEM_ID top) const {
  for (HTREEITEM_ID p = item; p != 0; p = Parent(p))
    if (p == top) return true;
  return false;
}

void TreeModel::EraseSubtree(HTREEITEM_ID item) {
  auto it = items_.find(item);
  if (it == items_.end()) return;
  // The child list is moved out first, since erasing the node destroys it. Taking the item out of
  // its parent's list is left to the caller.
  std::vector<HTREEITEM_ID> children = std::move(it->second.children);
  items_.erase(it);
  for (HTREEITEM_ID c : children) EraseSubtree(c);
}

bool TreeModel::Delete(HTREEITEM_ID item) {
  if (item == 0 || item == kItemRoot) {
    Clear();
    return true;
  }
  if (!IsItem(item)) return false;
  HTREEITEM_ID parent = Parent(item);
  std::vector<HTREEITEM_ID>& list = ChildList(parent);
  auto pos = std::find(list.begin(), list.end(), item);
  // The neighbours are read before the list changes. A caret inside the deleted subtree goes to
  // the next sibling, else to the parent, else to the previous sibling. With top items A, B, C,
  // deleting B moves it to C and deleting C moves it to B; the last child of A gives it to A even
  // if it has a previous sibling.
  HTREEITEM_ID next = (pos + 1 != list.end()) ? *(pos + 1) : 0;
  HTREEITEM_ID prev = (pos != list.begin()) ? *(pos - 1) : 0;
  if (caret_ != 0 && IsInSubtree(caret_, item)) caret_ = next ? next : (parent ? parent : prev);
  if (dropHilite_ != 0 && IsInSubtree(dropHilite_, item)) dropHilite_ = 0;
  // Like the two checks above, this follows parent links and so must run before EraseSubtree
  // removes the nodes.
  bool topGone = firstVisible_ != 0 && IsInSubtree(firstVisible_, item);
  list.erase(pos);
  EraseSubtree(item);
  if (parent != 0) {
    Node& p = items_.at(parent);
    // Without this, a parent that lost its last child would show a child inserted later as already
    // open.
    if (p.children.empty()) p.item.state &= ~kStateExpanded;
  }
  if (topGone) firstVisible_ = 0;
  if (firstVisible_ == 0 && !top_.empty()) firstVisible_ = top_.front();
  return true;
}

void TreeModel::Clear() {
  items_.clear();
  top_.clear();
  caret_ = dropHilite_ = firstVisible_ = 0;
}

const TreeItemData* TreeModel::Get(HTREEITEM_ID item) const {
  if (item <= 0) return nullptr;
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : &it->second.item;
}

TreeItemData* TreeModel::GetMutable(HTREEITEM_ID item) {
  if (item <= 0) return nullptr;
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : &it->second.item;
}

unsigned TreeModel::StateOf(HTREEITEM_ID item) const {
  const TreeItemData* d = Get(item);
  if (!d) return 0;
  unsigned s = d->state;
  if (item == caret_) s |= kStateSelected;
  if (item == dropHilite_) s |= kStateDropHilited;
  return s;
}

bool TreeModel::SetState(HTREEITEM_ID item, unsigned state, unsigned mask) {
  TreeItemData* d = GetMutable(item);
  if (!d) return false;
  // Caret and drop highlight can't be changed by way of state bits; SetCaret and SetDropHilite do
  // that.
  mask &= ~(kStateSelected | kStateDropHilited);
  d->state = (d->state & ~mask) | (state & mask);
  return true;
}

bool TreeModel::HasChildren(HTREEITEM_ID item) const {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  // A count of zero or more set on the item overrides the real list: 1 makes an item without
  // inserted children expandable, and 0 hides children that exist. A negative count means the list
  // decides.
  if (it->second.item.children >= 0) return it->second.item.children > 0;
  return !it->second.children.empty();
}

bool TreeModel::IsExpanded(HTREEITEM_ID item) const {
  const TreeItemData* d = Get(item);
  return d && (d->state & kStateExpanded) != 0;
}

HTREEITEM_ID TreeModel::Parent(HTREEITEM_ID item) const {
  auto it = items_.find(item);
  return it == items_.end() ? 0 : it->second.parent;
}

int TreeModel::Depth(HTREEITEM_ID item) const {
  int d = 0;
  for (HTREEITEM_ID p = Parent(item); p != 0; p = Parent(p)) ++d;
  return d;
}

// Lists each item before its children. Without all, a collapsed item is listed but its subtree is
// skipped, even where items inside it are marked expanded.
void TreeModel::CollectVisible(HTREEITEM_ID parent, bool all, std::vector<HTREEITEM_ID>& out) const {
  for (HTREEITEM_ID c : Children(parent)) {
    out.push_back(c);
    if (all || IsExpanded(c)) CollectVisible(c, all, out);
  }
}

std::vector<HTREEITEM_ID> TreeModel::VisibleItems() const {
  std::vector<HTREEITEM_ID> out;
  CollectVisible(0, false, out);
  return out;
}

std::vector<HTREEITEM_ID> TreeModel::AllItems() const {
  std::vector<HTREEITEM_ID> out;
  CollectVisible(0, true, out);
  return out;
}

// Gives -1 for an unknown item and for one below a collapsed parent. Each call builds the whole
// list of visible items, so its cost grows with the tree.
int TreeModel::VisibleIndex(HTREEITEM_ID item) const {
  std::vector<HTREEITEM_ID> v = VisibleItems();
  auto it = std::find(v.begin(), v.end(), item);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

HTREEITEM_ID TreeModel::GetNext(HTREEITEM_ID item, unsigned code) const {
  // These relations do not depend on item, so they are answered before it is checked.
  switch (code) {
    case kRelRoot:
      return top_.empty() ? 0 : top_.front();
    case kRelCaret:
      return caret_;
    case kRelDropHilite:
      return dropHilite_;
    case kRelFirstVisible:
      return FirstVisible();
    case kRelLastVisible: {
      std::vector<HTREEITEM_ID> v = VisibleItems();
      return v.empty() ? 0 : v.back();
    }
    default:
      break;
  }
  // The root is not an item and would fail the check below, so its first child is answered here.
  if (code == kRelChild && (item == 0 || item == kItemRoot)) return top_.empty() ? 0 : top_.front();
  if (!IsItem(item)) return 0;
  switch (code) {
    case kRelNext:
    case kRelPrevious: {
      const std::vector<HTREEITEM_ID>& list = Children(Parent(item));
      auto pos = std::find(list.begin(), list.end(), item);
      if (code == kRelNext) return (pos + 1 != list.end()) ? *(pos + 1) : 0;
      return pos != list.begin() ? *(pos - 1) : 0;
    }
    case kRelParent:
      return Parent(item);
    case kRelChild: {
      const std::vector<HTREEITEM_ID>& list = Children(item);
      return list.empty() ? 0 : list.front();
    }
    case kRelNextVisible:
    case kRelPreviousVisible: {
      std::vector<HTREEITEM_ID> v = VisibleItems();
      auto pos = std::find(v.begin(), v.end(), item);
      // An item below a collapsed parent has no row and therefore no visible neighbours.
      if (pos == v.end()) return 0;
      if (code == kRelNextVisible) return (pos + 1 != v.end()) ? *(pos + 1) : 0;
      return pos != v.begin() ? *(pos - 1) : 0;
    }
    default:
      return 0;
  }
}

bool TreeModel::SetCaret(HTREEITEM_ID item) {
  if (item != 0 && !IsItem(item)) return false;
  caret_ = item;
  // Selecting an item also expands its ancestors; 0 just clears the caret.
  if (item != 0) EnsureVisible(item);
  return true;
}

bool TreeModel::SetDropHilite(HTREEITEM_ID item) {
  if (item != 0 && !IsItem(item)) return false;
  dropHilite_ = item;
  return true;
}

// The stored item may have been hidden by a collapse. The first top item then stands in for it,
// but the stored id is kept, so the old position returns when the branch is expanded again.
HTREEITEM_ID TreeModel::FirstVisible() const {
  if (firstVisible_ != 0 && VisibleIndex(firstVisible_) >= 0) return firstVisible_;
  return top_.empty() ? 0 : top_.front();
}

bool TreeModel::SetFirstVisible(HTREEITEM_ID item) {
  if (!IsItem(item)) return false;
  // FirstVisible ignores an item without a row, so all its ancestors have to be expanded.
  for (HTREEITEM_ID p = Parent(item); p != 0; p = Parent(p)) items_.at(p).item.state |= kStateExpanded;
  firstVisible_ = item;
  return true;
}

bool TreeModel::EnsureVisible(HTREEITEM_ID item) {
  if (!IsItem(item)) return false;
  for (HTREEITEM_ID p = Parent(item); p != 0; p = Parent(p))
    items_.at(p).item.state |= kStateExpanded | kStateExpandedOnce;
  // The view has no height of its own: scrolling up to the item is enough.
  int idx = VisibleIndex(item), top = VisibleIndex(FirstVisible());
  // With row 5 at the top, an item in row 2 becomes the new top, while one in row 9 changes
  // nothing.
  if (idx >= 0 && top >= 0 && idx < top) firstVisible_ = item;
  return true;
}

bool TreeModel::Expand(HTREEITEM_ID item, unsigned action, bool* changed) {
  if (changed) *changed = false;
  TreeItemData* d = GetMutable(item);
  if (!d) return false;
  // The low two bits pick the operation; a value other than collapse, expand or toggle fails.
  unsigned op = action & 0x3;
  bool expanded = (d->state & kStateExpanded) != 0;
  bool want = expanded;
  if (op == kExpandCollapse) want = false;
  else if (op == kExpandExpand) want = true;
  else if (op == kExpandToggle) want = !expanded;
  else return false;
  if (want && !HasChildren(item)) return false;
  // Expanding an item that is already open succeeds but leaves changed false, so the caller can
  // tell a real change from a repeated request.
  if (want != expanded) {
    if (want) d->state |= kStateExpanded | kStateExpandedOnce;
    else d->state &= ~kStateExpanded;
    if (changed) *changed = true;
  }
  if (!want && (action & kExpandCollapseReset)) d->state &= ~kStateExpandedOnce;
  return true;
}

bool TreeModel::SortChildrenByText(HTREEITEM_ID parent, bool recurse) {
  if (parent != 0 && parent != kItemRoot && !IsItem(parent)) return false;
  std::vector<HTREEITEM_ID>& list = ChildList(parent);
  // The stable sort keeps items with equal folded text in their present order.
  std::stable_sort(list.begin(), list.end(), [this](HTREEITEM_ID a, HTREEITEM_ID b) {
    return CompareTextNoCase(items_.at(a).item.text, items_.at(b).item.text) < 0;
  });
  if (recurse)
    for (HTREEITEM_ID c : std::vector<HTREEITEM_ID>(list)) SortChildrenByText(c, true);
  return true;
}

namespace {
// Sorts the range from lo up to, but not including, hi; tmp must be as long as v. The indexes stay
// in range whatever cmp answers, which std::sort does not promise for an inconsistent comparison.
// On a tie the left element goes first, so equal items keep their order. For 3, 1, 2 mid is 1, and
// the halves 3 and 1, 2 merge into 1, 2, 3.
void MergeSort(std::vector<HTREEITEM_ID>& v, size_t lo, size_t hi, std::vector<HTREEITEM_ID>& tmp,
               const std::function<int(HTREEITEM_ID, HTREEITEM_ID)>& cmp) {
  if (hi - lo < 2) return;
  size_t mid = lo + (hi - lo) / 2;
  MergeSort(v, lo, mid, tmp, cmp);
  MergeSort(v, mid, hi, tmp, cmp);
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) tmp[k++] = cmp(v[i], v[j]) > 0 ? v[j++] : v[i++];
  while (i < mid) tmp[k++] = v[i++];
  while (j < hi) tmp[k++] = v[j++];
  std::copy(tmp.begin() + static_cast<std::ptrdiff_t>(lo), tmp.begin() + static_cast<std::ptrdiff_t>(hi),
            v.begin() + static_cast<std::ptrdiff_t>(lo));
}
}  // namespace

bool TreeModel::SortChildren(HTREEITEM_ID parent, const std::function<int(int64_t, int64_t)>& compare) {
  if (parent != 0 && parent != kItemRoot && !IsItem(parent)) return false;
  if (!compare) return false;
  std::vector<HTREEITEM_ID> list = ChildList(parent);  // a copy: compare may call back
  std::vector<HTREEITEM_ID> tmp(list.size());
  MergeSort(list, 0, list.size(), tmp, [&](HTREEITEM_ID a, HTREEITEM_ID b) {
    return compare(items_.at(a).item.data, items_.at(b).item.data);
  });
  // The comparison may have changed the tree; keep only a consistent result.
  if (parent != 0 && parent != kItemRoot && !IsItem(parent)) return false;
  std::vector<HTREEITEM_ID>& now = ChildList(parent);
  // Sorting both copies by id compares which children there are, not their order. If compare added
  // a child to this parent, the lists differ, and the present order is left alone.
  std::vector<HTREEITEM_ID> a = now, b = list;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) return false;
  now = std::move(list);
  return true;
}

// Gives the row in view coordinates, with the first visible item at 0. An item two rows above it
// gets a top of -2 * kRowHeight. Only an item without a row fails; the height of the view is not
// considered.
bool TreeModel::RowOf(HTREEITEM_ID item, bool stateImages, RowRect& rect) const {
  int idx = VisibleIndex(item), top = VisibleIndex(FirstVisible());
  if (idx < 0 || top < 0) return false;
  const TreeItemData* d = Get(item);
  int depth = Depth(item);
  rect.top = (idx - top) * kRowHeight;
  rect.bottom = rect.top + kRowHeight;
  // Lines at root: every level, the top one included, has a button column.
  rect.buttonLeft = depth * kIndent;
  rect.stateLeft = rect.buttonLeft + kIndent;
  // Without state images this column has no width, so HitTest can't report a state icon.
  rect.iconLeft = rect.stateLeft + (stateImages ? kImageWidth : 0);
  rect.labelLeft = rect.iconLeft + kImageWidth + 3;
  rect.labelRight = rect.labelLeft + static_cast<int>(d->text.size()) * kCharWidth + 2 * kLabelPadding;
  return true;
}

// Outside the client area the flags add up, so a point above and to the left gets both. A width or
// height of 0 switches off the test for the right or lower edge.
HitTestResult TreeModel::HitTest(int x, int y, int clientWidth, int clientHeight, bool stateImages) const {
  HitTestResult r;
  r.flags = 0;
  if (y < 0) r.flags |= kHitAbove;
  if (clientHeight > 0 && y >= clientHeight) r.flags |= kHitBelow;
  if (x < 0) r.flags |= kHitToLeft;
  if (clientWidth > 0 && x >= clientWidth) r.flags |= kHitToRight;
  if (r.flags != 0) return r;
  std::vector<HTREEITEM_ID> v = VisibleItems();
  int top = VisibleIndex(FirstVisible());
  // y is not negative here, so the division rounds down: with row 2 at the top, y equal to
  // kRowHeight falls in row 3.
  int row = top + y / kRowHeight;
  if (top < 0 || row >= static_cast<int>(v.size())) {
    r.flags = kHitNowhere;
    return r;
  }
  r.item = v[static_cast<size_t>(row)];
  RowRect rc;
  RowOf(r.item, stateImages, rc);
  // The columns are tested from left to right, so each test needs only the right edge of its
  // column. Where the item has no children, the button column counts as indent.
  if (x < rc.buttonLeft) r.flags = kHitOnIndent;
  else if (x < rc.stateLeft) r.flags = HasChildren(r.item) ? kHitOnButton : kHitOnIndent;
  else if (x < rc.iconLeft) r.flags = kHitOnStateIcon;
  else if (x < rc.labelLeft) r.flags = kHitOnIcon;
  else if (x < rc.labelRight) r.flags = kHitOnLabel;
  else r.flags = kHitOnRight;
  return r;
}

}  // namespace zavek::ramulo
