/*
 * Checks the in-memory tree (navigation, insertion, deletion, sorting, hit testing), its text form
 * and the key decisions, all without a window. Handle 0 has two meanings throughout: as a parent
 * it is the top level, as a result it means there is no such item. The text tests go from a tree
 * to tab-indented lines to code page 1251 bytes with CR LF, and back again. The trees are built by
 * appending, so the order of the calls is the order of the siblings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "OCX/Ramulo/RamuloKeys.h"
#include "OCX/Ramulo/TreeModel.h"
#include "OCX/Ramulo/TreeText.h"

using namespace zavek::ramulo;

namespace {

HTREEITEM_ID Add(TreeModel& t, HTREEITEM_ID parent, const std::u16string& text, int64_t data = 0) {
  TreeItemData d;
  d.text = text;
  d.data = data;
  return t.Insert(parent, kItemLast, d);
}

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

// Binary mode keeps CR LF as it is in the file; text mode could translate it on some platforms and
// hide a wrong line end.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A (B, C), D
struct SmallTree {
  // Every item starts collapsed, so B and C are not in the visible order until a test expands A.
  TreeModel t;
  HTREEITEM_ID a, b, c, d;
  SmallTree() {
    a = Add(t, 0, u"A");
    b = Add(t, a, u"B");
    c = Add(t, a, u"C");
    d = Add(t, 0, u"D");
  }
};

}  // namespace

TEST(RamuloTreeModel, RelationsAndInsertPositions) {
  SmallTree s;
  TreeModel& t = s.t;
  EXPECT_EQ(t.GetNext(0, kRelRoot), s.a);
  EXPECT_EQ(t.GetNext(s.a, kRelNext), s.d);
  EXPECT_EQ(t.GetNext(s.d, kRelPrevious), s.a);
  EXPECT_EQ(t.GetNext(s.c, kRelParent), s.a);
  EXPECT_EQ(t.GetNext(s.a, kRelChild), s.b);
  EXPECT_EQ(t.GetNext(s.b, kRelNext), s.c);
  EXPECT_EQ(t.GetNext(s.c, kRelNext), 0);
  // Collapsed A hides B and C from the visible order.
  EXPECT_EQ(t.GetNext(s.a, kRelNextVisible), s.d);
  t.Expand(s.a, kExpandExpand);
  EXPECT_EQ(t.GetNext(s.a, kRelNextVisible), s.b);
  // With A expanded the row above D is C, the last child of A, and not D's previous sibling A.
  EXPECT_EQ(t.GetNext(s.d, kRelPreviousVisible), s.c);

  TreeItemData x;
  x.text = u"First";
  HTREEITEM_ID first = t.Insert(s.a, kItemFirst, x);
  EXPECT_EQ(t.GetNext(s.a, kRelChild), first);
  x.text = u"afterB";
  HTREEITEM_ID afterB = t.Insert(s.a, s.b, x);
  EXPECT_EQ(t.GetNext(s.b, kRelNext), afterB);
  x.text = u"b-sorted";
  // Compared by character code "b-sorted" would come after "D", since small letters follow
  // capitals, so this position proves that case is ignored.
  HTREEITEM_ID sorted = t.Insert(0, kItemSort, x);
  EXPECT_EQ(t.GetNext(s.a, kRelNext), sorted);  // "A" < "b-sorted" < "D" without regard to case
}

TEST(RamuloTreeModel, BadHandlesFailWithoutHarm) {
  SmallTree s;
  TreeModel& t = s.t;
  TreeItemData x;
  x.text = u"X";
  // Three kinds of wrong handle: one never issued, a negative one, and an insert position constant
  // used where an item is expected.
  const HTREEITEM_ID bad[] = {12345, -7, kItemFirst};
  for (HTREEITEM_ID h : bad) {
    EXPECT_EQ(t.Insert(h, kItemLast, x), 0) << h;
    EXPECT_FALSE(t.Delete(h)) << h;
    EXPECT_EQ(t.GetNext(h, kRelNext), 0) << h;
    EXPECT_FALSE(t.SetCaret(h)) << h;
    EXPECT_FALSE(t.Expand(h, kExpandExpand)) << h;
    EXPECT_EQ(t.Get(h), nullptr) << h;
  }
  // insertAfter must be a child of the parent given.
  EXPECT_EQ(t.Insert(0, s.b, x), 0);
  // A deleted handle stays invalid: handles are never reused.
  ASSERT_TRUE(t.Delete(s.a));
  // Deleting A took its children along. Of the four items D remains, and with the new one added
  // below the count is 2.
  EXPECT_FALSE(t.IsItem(s.b));
  EXPECT_EQ(t.Insert(s.a, kItemLast, x), 0);
  EXPECT_NE(Add(t, 0, u"new"), s.a);
  EXPECT_EQ(t.Count(), 2u);
}

// The caret goes to the next sibling, else to the previous one, else to the parent. C was the only
// child left, so it falls back to A as parent; D was last at the top level, so it falls back to A
// as sibling.
TEST(RamuloTreeModel, DeletingTheCaretMovesItLikeTheTreeView) {
  SmallTree s;
  TreeModel& t = s.t;
  t.SetCaret(s.b);
  t.Delete(s.b);
  EXPECT_EQ(t.Caret(), s.c);  // next sibling
  t.Delete(s.c);
  EXPECT_EQ(t.Caret(), s.a);  // parent
  t.SetCaret(s.d);
  t.Delete(s.d);
  EXPECT_EQ(t.Caret(), s.a);  // previous sibling
  t.Delete(kItemRoot);
  EXPECT_EQ(t.Caret(), 0);
  EXPECT_EQ(t.Count(), 0u);
}

TEST(RamuloTreeModel, SortWithCallbackMovesOnlyTheAskedPair) {
  TreeModel t;
  HTREEITEM_ID ids[4];
  // All texts are equal, so only the data values 10 to 13 tell the items apart, and these are what
  // the callback receives.
  for (int i = 0; i < 4; ++i) ids[i] = Add(t, 0, u"op", 10 + i);
  // The plan's "move up" answers 1 only for (upper, lower): they swap.
  auto swap12 = [](int64_t x, int64_t y) { return (x == 11 && y == 12) ? 1 : 0; };
  // The callback is no consistent ordering: it answers 1 for (11, 12) but 0 for (12, 11). The sort
  // therefore has to ask with the upper item first and must not undo the swap, giving 10, 12, 11,
  // 13. A general sort algorithm that expects a strict ordering could not be relied on here.
  ASSERT_TRUE(t.SortChildren(0, swap12));
  const auto& top = t.Children(0);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0], ids[0]);
  EXPECT_EQ(top[1], ids[2]);
  EXPECT_EQ(top[2], ids[1]);
  EXPECT_EQ(top[3], ids[3]);
  EXPECT_FALSE(t.SortChildren(999, swap12));
}

TEST(RamuloTreeModel, HitTestFollowsTheRowLayout) {
  SmallTree s;
  TreeModel& t = s.t;
  // B and C have rows only while A is open.
  t.Expand(s.a, kExpandExpand);
  // Rows: A, B, C, D. Row 1 is B at depth 1.
  RowRect r;
  ASSERT_TRUE(t.RowOf(s.b, false, r));
  const int y = r.top + 3;
  // The x values come from the row's own rectangle, so the cases survive a change of indent or
  // icon width. Each lies a few pixels inside its zone.
  struct Case { int x; unsigned flags; HTREEITEM_ID item; } cases[] = {
      {2, kHitOnIndent, s.b},
      {r.buttonLeft + 2, kHitOnIndent, s.b},  // B has no children: no button
      {r.iconLeft + 2, kHitOnIcon, s.b},
      {r.labelLeft + 1, kHitOnLabel, s.b},
      {r.labelRight + 5, kHitOnRight, s.b},
  };
  for (const Case& c : cases) {
    HitTestResult h = t.HitTest(c.x, y, 300, 300, false);
    EXPECT_EQ(h.flags, c.flags) << c.x;
    EXPECT_EQ(h.item, c.item) << c.x;
  }
  RowRect ra;
  t.RowOf(s.a, false, ra);
  // Almost the same place as the second case above, but A has children, so here there is a button
  // to hit.
  EXPECT_EQ(t.HitTest(ra.buttonLeft + 3, 2, 300, 300, false).flags, kHitOnButton);
  // Four rows end at 4 * kRowHeight, so one pixel further is below the last item.
  EXPECT_EQ(t.HitTest(10, 4 * TreeModel::kRowHeight + 1, 300, 300, false).flags, kHitNowhere);
  EXPECT_EQ(t.HitTest(10, -1, 300, 300, false).flags, kHitAbove);
}

TEST(RamuloTreeText, SaveAndLoadRoundTripWithCrLf) {
  SmallTree s;
  std::string path = TempPath("ramulo_tree.txt");
  ASSERT_TRUE(SaveTreeFile(s.t, path));
  EXPECT_EQ(ReadAll(path), "A\r\n\tB\r\n\tC\r\nD\r\n");
  TreeModel back;
  ASSERT_TRUE(LoadTreeFile(back, path));
  EXPECT_EQ(CollectTreeLines(back), CollectTreeLines(s.t));
  HTREEITEM_ID a = back.GetNext(0, kRelRoot);
  EXPECT_EQ(back.Children(a).size(), 2u);
  std::remove(path.c_str());
}

TEST(RamuloTreeText, BuildingFromLines) {
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<std::u16string> expected;  // the lines collected afterwards
  } cases[] = {
      {"deeper than any level goes to the top", {u"A", u"\t\tB", u"\tC"}, {u"A", u"\tC", u"B"}},
      {"empty and tab-only lines skipped", {u"", u"A", u"\t\t", u"\tB", u"\t"}, {u"A", u"\tB"}},
      {"depth steps back", {u"A", u"\tB", u"\t\tC", u"D", u"\tE"}, {u"A", u"\tB", u"\t\tC", u"D", u"\tE"}},
      {"tabs inside the text stay", {u"A\tx"}, {u"A\tx"}},
  };
  // In the first case B has two tabs but no item at depth 1 to hang on, so it becomes a top item.
  // It doesn't take A's place as the current parent, though: C with its one tab still goes under
  // A, and is therefore collected before B.
  for (const Case& c : cases) {
    TreeModel t;
    BuildTreeFromLines(t, c.lines);
    EXPECT_EQ(CollectTreeLines(t), c.expected) << c.name;
    for (HTREEITEM_ID i : t.AllItems()) EXPECT_EQ(t.Get(i)->image, 0);
  }
}

TEST(RamuloTreeText, CyrillicSurvivesAsCodePage1251) {
  TreeModel t;
  Add(t, 0, u"План фрезерной обработки");
  std::string bytes = EncodeTreeText(CollectTreeLines(t));
  EXPECT_EQ(bytes.substr(0, 4), "\xCF\xEB\xE0\xED");  // "План" in 1251
  // A 1251 file with LF-only and CR LF line ends, last line without an end.
  std::vector<std::u16string> lines = DecodeTreeText("\xC0\r\n\t\xE1\n\xE2");
  // Line ends are dropped while the leading tab stays, as it carries the depth. Encoding, by
  // contrast, ends the last line with CR LF too.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"А", u"\tб", u"в"}));
  // A character without a 1251 code is written as '?', and nothing else is lost.
  EXPECT_EQ(EncodeTreeText({u"a\u4E2Db"}), "a?b\r\n");
}

TEST(RamuloTreeText, UnopenableFilesLeaveTheTreeAlone) {
  SmallTree s;
  EXPECT_FALSE(LoadTreeFile(s.t, TempPath("no_such_dir/none.txt")));
  // On Linux a directory can be opened for reading and only the read fails, so a successful open
  // alone is not enough to accept the path.
  EXPECT_FALSE(LoadTreeFile(s.t, ::testing::TempDir()));
  EXPECT_FALSE(SaveTreeFile(s.t, TempPath("no_such_dir/none.txt")));
  // A failed load must not have emptied the tree first.
  EXPECT_EQ(s.t.Count(), 4u);
}

TEST(RamuloKeys, KeyTable) {
  // In order: read-only, focus in the tree, the flag that Delete and F2 need, and a label edit in
  // progress, which Escape needs. Enter works without the third flag.
  KeyContext editable{false, true, true, false};
  struct Case { int vk; KeyContext ctx; KeyAction action; bool consumed; } cases[] = {
      {VK_RETURN_KEY, editable, KeyAction::FireBeforeLabelEdit, true},
      {VK_RETURN_KEY, {false, true, false, false}, KeyAction::FireBeforeLabelEdit, true},
      {VK_DELETE_KEY, editable, KeyAction::FireAfterLabelEdit, true},
      {VK_DELETE_KEY, {false, true, false, false}, KeyAction::None, false},
      {VK_F2_KEY, editable, KeyAction::StartLabelEdit, true},
      {VK_F2_KEY, {false, true, false, false}, KeyAction::None, false},
      {VK_ESCAPE_KEY, editable, KeyAction::None, false},
      {VK_ESCAPE_KEY, {false, true, true, true}, KeyAction::CancelLabelEdit, true},
      {VK_RETURN_KEY, {true, true, true, false}, KeyAction::None, false},   // read-only
      {VK_ESCAPE_KEY, {true, true, true, true}, KeyAction::None, false},    // read-only
      {VK_DELETE_KEY, {false, false, true, false}, KeyAction::None, false}, // focus elsewhere
      {'A', editable, KeyAction::None, false},
  };
  for (const Case& c : cases) {
    // In every row a key is consumed exactly when it has an action; all others must reach the
    // window unchanged.
    KeyDecision d = DecideKey(c.vk, c.ctx);
    EXPECT_EQ(d.action, c.action) << c.vk;
    EXPECT_EQ(d.consumed, c.consumed) << c.vk;
  }
}
