#pragma once
// The items of a tree view: handles, parents, ordered children, texts,
// images, item data and states, the caret and the drop highlight, and the
// row layout used for hit tests. No window and no events: the controls that
// own a model fire their events around its calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zavek::ramulo {

// The handle of a tree item as the automation interface passes it (0: none).
typedef int64_t HTREEITEM_ID;

// Special handles, with the values of the tree-view protocol.
constexpr HTREEITEM_ID kItemRoot = -0x10000;   // TVI_ROOT: the invisible root
constexpr HTREEITEM_ID kItemFirst = -0x0FFFF;  // TVI_FIRST
constexpr HTREEITEM_ID kItemLast = -0x0FFFE;   // TVI_LAST
constexpr HTREEITEM_ID kItemSort = -0x0FFFD;   // TVI_SORT

// Relation codes of GetNextItem (TVGN_*).
enum RelationCode : unsigned {
  kRelRoot = 0, kRelNext = 1, kRelPrevious = 2, kRelParent = 3, kRelChild = 4,
  kRelFirstVisible = 5, kRelNextVisible = 6, kRelPreviousVisible = 7,
  kRelDropHilite = 8, kRelCaret = 9, kRelLastVisible = 10,
};

// Item state bits (TVIS_*).
enum ItemStateBits : unsigned {
  kStateSelected = 0x0002, kStateCut = 0x0004, kStateDropHilited = 0x0008,
  kStateBold = 0x0010, kStateExpanded = 0x0020, kStateExpandedOnce = 0x0040,
  kStateOverlayMask = 0x0F00, kStateImageMask = 0xF000,
};

// Expand actions (TVE_*).
enum ExpandAction : unsigned {
  kExpandCollapse = 1, kExpandExpand = 2, kExpandToggle = 3, kExpandCollapseReset = 0x8000,
};

// Hit-test results (TVHT_*).
enum HitFlags : unsigned {
  kHitNowhere = 0x0001, kHitOnIcon = 0x0002, kHitOnLabel = 0x0004, kHitOnIndent = 0x0008,
  kHitOnButton = 0x0010, kHitOnRight = 0x0020, kHitOnStateIcon = 0x0040,
  kHitAbove = 0x0100, kHitBelow = 0x0200, kHitToRight = 0x0400, kHitToLeft = 0x0800,
};

struct TreeItemData {
  std::u16string text;
  int image = 0;
  int selectedImage = 0;
  int64_t data = 0;       // the caller's item data (lParam)
  unsigned state = 0;     // ItemStateBits other than kStateSelected (that one is the caret)
  int children = -1;      // the caller's child count hint; -1: count the real children
};

struct HitTestResult {
  HTREEITEM_ID item = 0;
  unsigned flags = kHitNowhere;
};

// Pixel geometry of one row (client coordinates).
struct RowRect {
  int top = 0, bottom = 0;
  int buttonLeft = 0, stateLeft = 0, iconLeft = 0, labelLeft = 0, labelRight = 0;
};

class TreeModel {
 public:
  // Row layout constants: fixed so that hit tests are deterministic.
  static constexpr int kRowHeight = 16;
  static constexpr int kIndent = 19;
  static constexpr int kImageWidth = 16;
  static constexpr int kCharWidth = 7;
  static constexpr int kLabelPadding = 4;

  TreeModel() = default;

  // True for a handle of an existing item (never for 0 or a special handle).
  bool IsItem(HTREEITEM_ID item) const;
  size_t Count() const { return items_.size(); }

  // Inserts under parent (0 or kItemRoot: top level) after insertAfter (an
  // existing child of parent, kItemFirst, kItemLast, kItemSort or 0 = last).
  // Returns the new handle, or 0 when parent or insertAfter is not valid.
  HTREEITEM_ID Insert(HTREEITEM_ID parent, HTREEITEM_ID insertAfter, const TreeItemData& item);
  // Deletes an item with its descendants; 0 or kItemRoot deletes everything.
  // The caret moves as the tree view moves it: to the next sibling, else the
  // parent, else the previous sibling. False for an unknown handle.
  bool Delete(HTREEITEM_ID item);
  void Clear();

  const TreeItemData* Get(HTREEITEM_ID item) const;
  TreeItemData* GetMutable(HTREEITEM_ID item);
  // Full state of an item including kStateSelected when it has the caret
  // and kStateDropHilited when it is the drop target; 0 for unknown items.
  unsigned StateOf(HTREEITEM_ID item) const;
  // Sets the bits of mask to those of state (kStateSelected and
  // kStateDropHilited are not settable this way: they follow the caret and
  // the drop target). False for an unknown item.
  bool SetState(HTREEITEM_ID item, unsigned state, unsigned mask);
  bool HasChildren(HTREEITEM_ID item) const;  // real children or the caller's hint
  bool IsExpanded(HTREEITEM_ID item) const;

  HTREEITEM_ID Parent(HTREEITEM_ID item) const;  // 0 for top-level or unknown items
  const std::vector<HTREEITEM_ID>& Children(HTREEITEM_ID parent) const;  // 0/kItemRoot: top level
  int Depth(HTREEITEM_ID item) const;  // 0 for top-level items
  // The relation query of the tree view; 0 when there is no such item or
  // the handle is not valid for the relation.
  HTREEITEM_ID GetNext(HTREEITEM_ID item, unsigned code) const;

  HTREEITEM_ID Caret() const { return caret_; }
  // Moves the caret (0: none) and makes it visible by expanding its
  // ancestors quietly. False for an unknown item.
  bool SetCaret(HTREEITEM_ID item);
  HTREEITEM_ID DropHilite() const { return dropHilite_; }
  bool SetDropHilite(HTREEITEM_ID item);
  // The item at the top of the view (scrolling).
  HTREEITEM_ID FirstVisible() const;
  bool SetFirstVisible(HTREEITEM_ID item);
  // Expands all ancestors of item quietly and scrolls it into view.
  bool EnsureVisible(HTREEITEM_ID item);

  // Changes the expanded state; returns true when the action applied (the
  // item has children, or the action collapses). *changed tells whether the
  // state changed. No notification: callers decide.
  bool Expand(HTREEITEM_ID item, unsigned action, bool* changed = nullptr);

  // Sorts the children of parent by text without regard to case (recursive
  // when asked). False for an unknown parent.
  bool SortChildrenByText(HTREEITEM_ID parent, bool recurse);
  // Sorts the children of parent with a comparison of their item data: a
  // stable merge sort in which the right-hand element goes first only when
  // compare(left, right) > 0.
  bool SortChildren(HTREEITEM_ID parent, const std::function<int(int64_t, int64_t)>& compare);

  // Items in display order whose ancestors are all expanded.
  std::vector<HTREEITEM_ID> VisibleItems() const;
  // Every item in display order (expanded or not).
  std::vector<HTREEITEM_ID> AllItems() const;
  // Layout of a visible item's row; false when item is not visible.
  // stateImages: whether a state image list is set (adds a column).
  bool RowOf(HTREEITEM_ID item, bool stateImages, RowRect& rect) const;
  HitTestResult HitTest(int x, int y, int clientWidth, int clientHeight, bool stateImages) const;

 private:
  struct Node {
    TreeItemData item;
    HTREEITEM_ID parent = 0;
    std::vector<HTREEITEM_ID> children;
  };
  std::vector<HTREEITEM_ID>& ChildList(HTREEITEM_ID parent);
  void CollectVisible(HTREEITEM_ID parent, bool all, std::vector<HTREEITEM_ID>& out) const;
  void EraseSubtree(HTREEITEM_ID item);
  bool IsInSubtree(HTREEITEM_ID item, HTREEITEM_ID top) const;
  int VisibleIndex(HTREEITEM_ID item) const;

  std::unordered_map<HTREEITEM_ID, Node> items_;
  std::vector<HTREEITEM_ID> top_;
  HTREEITEM_ID nextId_ = 0x1000;
  HTREEITEM_ID caret_ = 0;
  HTREEITEM_ID dropHilite_ = 0;
  HTREEITEM_ID firstVisible_ = 0;
};

// Case-insensitive comparison of tree texts (Latin and Cyrillic letters).
int CompareTextNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace zavek::ramulo
