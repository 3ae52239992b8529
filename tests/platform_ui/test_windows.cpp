/*
 * Checks windows reached through handles, wrappers attached to windows they did not create, a tree
 * control, and the conversion of dialog numbers. Handles to destroyed windows or deleted items
 * must be recognised and refused, giving null, zero or false. A tree control attached to a foreign
 * window keeps no items itself but works on that window by messages, so the last test compares
 * both ends after its changes.
 */
#include <gtest/gtest.h>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

TEST(Windows, HandlesAreCheckedAndNeverReused) {
  // Declared outside the block so that the handle is still held after the window has been
  // destroyed with its CWnd.
  HWND stale = nullptr;
  {
    CWnd w;
    ASSERT_TRUE(w.Create(nullptr, 5, u"окно"));
    stale = w.GetSafeHwnd();
    EXPECT_TRUE(IsWindow(stale));
    SendMessage(stale, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"новое"));
    EXPECT_EQ(w.GetWindowText(), u"новое");
    char16_t buf[4];
    // The size counts the terminating zero: four units hold three characters of "новое", and the
    // result 3 leaves the zero out.
    EXPECT_EQ(SendMessage(stale, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buf)), 3);
    EXPECT_EQ(std::u16string(buf), u"нов");
  }
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_EQ(SendMessage(stale, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(uintptr_t{0x12345}), WM_CLOSE, 0, 0), 0);
  CWnd fresh;
  fresh.Create(nullptr, 0);
  // With a new handle value for the new window, an old handle kept somewhere cannot reach it by
  // accident.
  EXPECT_NE(fresh.GetSafeHwnd(), stale);
}

TEST(Windows, AttachedWrapperActsOnTheRealWindowAndChildrenAreWalkable) {
  CWnd main;
  main.Create(nullptr, 0, u"главное");
  CEdit& a = main.CreateOwnedChild<CEdit>(1, u"a");
  main.CreateOwnedChild<CEdit>(2, u"b");
  CWnd wrapper;
  ASSERT_TRUE(wrapper.Attach(main.GetSafeHwnd()));
  wrapper.SetWindowText(u"изменено");
  EXPECT_EQ(main.GetWindowText(), u"изменено");
  EXPECT_EQ(wrapper.GetDlgItem(2)->GetWindowText(), u"b");
  // The walk gives back the very object created as the child, which the pointer comparison checks,
  // and ends with null after the last sibling.
  CWnd* first = main.GetWindow(GW_CHILD);
  ASSERT_EQ(first, &a);
  EXPECT_EQ(first->GetWindow(GW_HWNDNEXT)->GetDlgCtrlID(), 2);
  EXPECT_EQ(first->GetWindow(GW_HWNDNEXT)->GetWindow(GW_HWNDNEXT), nullptr);
  EXPECT_EQ(wrapper.Detach(), main.GetSafeHwnd());
  EXPECT_TRUE(IsWindow(main.GetSafeHwnd()));  // detaching does not destroy
  CWnd bad;
  EXPECT_FALSE(bad.Attach(reinterpret_cast<HWND>(uintptr_t{0x999})));
}

TEST(Windows, TreeControlChecksItemHandlesAndAnswersMessages) {
  CWnd parent;
  parent.Create(nullptr, 0);
  CTreeCtrl& tree = parent.CreateOwnedChild<CTreeCtrl>(7, u"");
  HTREEITEM root = tree.InsertItem(u"План");
  HTREEITEM b = tree.InsertItem(u"b", root);
  // TVI_FIRST places this item before "b", although "b" was inserted earlier. The message below
  // then inserts after "a", giving the order a, между, b.
  HTREEITEM a = tree.InsertItem(u"a", root, TVI_FIRST);
  TVINSERTSTRUCTW ins;
  ins.hParent = root;
  ins.hInsertAfter = a;
  char16_t text[] = u"между";
  // The mask names the members that are filled in; the rest of the item is left unset.
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = text;
  ins.item.lParam = 77;
  auto mid = reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(tree.GetChildItem(root), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), mid);
  EXPECT_EQ(tree.GetNextSiblingItem(mid), b);
  EXPECT_EQ(tree.GetItemData(mid), 77u);
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(b))), root);
  // The path consists of item texts joined by '/', starting at the top level, and the item it
  // leads to becomes the selection.
  tree.UserSet(u"План/между");
  EXPECT_EQ(tree.GetSelectedItem(), mid);
  // Deleting the root takes all its descendants, so the count drops to zero, the selection is
  // cleared and the handles a, b and mid go stale.
  EXPECT_TRUE(tree.DeleteItem(root));
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  // Stale handles are refused, not followed.
  EXPECT_FALSE(tree.SetItemText(mid, u"x"));
  EXPECT_EQ(tree.GetNextSiblingItem(a), nullptr);
  EXPECT_FALSE(tree.DeleteItem(b));
  EXPECT_THROW(tree.UserSet(u"нет"), zavek::ui::UiError);
}

// Apart from blanks around it, the whole text must be a finite decimal number with a point. A
// decimal comma, trailing letters, hex notation, a full-width digit, and values too large for a
// double, such as 1e999, are all refused.
TEST(Windows, DialogNumberTextIsLocaleFree) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {{u"0.001", true, 0.001}, {u" -3.25 ", true, -3.25}, {u"1e3", true, 1000}, {u"1,5", false, 0},
               {u"", false, 0},         {u"12a", false, 0},       {u"inf", false, 0},  {u"nan", false, 0},
               {u"0x10", false, 0},     {u"１", false, 0},        {u"1e999", false, 0}, {u"-1e400", false, 0}};
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(ParseDialogDouble(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
  EXPECT_EQ(FormatDialogDouble(0.1), u"0.1");
  EXPECT_EQ(FormatDialogDouble(12345.5), u"12345.5");
  int i = 0;
  // 99999999999 is beyond the range of a 32-bit int and must be refused, not cut down.
  EXPECT_FALSE(ParseDialogInt(u"99999999999", i));
  EXPECT_TRUE(ParseDialogInt(u" -12 ", i));
  EXPECT_EQ(i, -12);
}

namespace {
// A tree window made elsewhere that is no CTreeCtrl: it answers the
// tree-view messages by handing them to a tree control it keeps inside.
class ForeignTreeWindow : public CWnd {
 public:
  ForeignTreeWindow() { m_inner.Create(nullptr, 0); }
  CTreeCtrl& Inner() { return m_inner; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Only the 0x100 message numbers from TV_FIRST on are counted and passed to the inner tree;
    // all others take the normal window path.
    if (message >= TV_FIRST && message < TV_FIRST + 0x100) {
      ++messages;
      return m_inner.SendMessage(message, wParam, lParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

 public:
  int messages = 0;

 private:
  CTreeCtrl m_inner;
};
}  // namespace

TEST(Windows, AttachedTreeControlDrivesTheOtherWindowByMessages) {
  ForeignTreeWindow foreign;
  ASSERT_TRUE(foreign.Create(nullptr, 3));
  CTreeCtrl tree;
  // The window behind this handle is not a CTreeCtrl object, so the wrapper can reach the items
  // only by sending messages.
  ASSERT_TRUE(tree.Attach(foreign.GetSafeHwnd()));
  HTREEITEM root = tree.InsertItem(u"План", 1, 2);
  HTREEITEM a = tree.InsertItem(u"a", root);
  HTREEITEM b = tree.InsertItem(u"b", 5, 6, root);
  ASSERT_NE(b, nullptr);
  EXPECT_GT(foreign.messages, 0);
  // The items live in the other window, none in the wrapper.
  EXPECT_EQ(foreign.Inner().GetCount(), 3u);
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_EQ(foreign.Inner().GetItemText(b), u"b");
  EXPECT_TRUE(tree.SetItemData(a, 42));
  EXPECT_EQ(foreign.Inner().GetItemData(a), 42u);
  EXPECT_EQ(tree.GetItemData(a), 42u);
  int image = 0, selected = 0;
  ASSERT_TRUE(tree.GetItemImage(b, image, selected));
  // Checks both images at once: 5 * 10 + 6 = 56.
  EXPECT_EQ(image * 10 + selected, 56);
  EXPECT_TRUE(tree.Expand(root, TVE_EXPAND));
  EXPECT_EQ(tree.GetItemState(root, TVIS_EXPANDED), TVIS_EXPANDED);
  EXPECT_EQ(tree.GetChildItem(root), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), b);
  EXPECT_EQ(tree.GetParentItem(b), root);
  EXPECT_TRUE(tree.ItemHasChildren(root));
  EXPECT_TRUE(tree.ItemExists(a));
  // Each item comes with its depth, parents before their children: the root at 0, then a and b at
  // 1.
  EXPECT_EQ(tree.Walk(), (std::vector<std::pair<HTREEITEM, int>>{{root, 0}, {a, 1}, {b, 1}}));
  tree.UserSet(u"План/b");
  EXPECT_EQ(foreign.Inner().GetSelectedItem(), b);
  EXPECT_EQ(tree.GetValueText(), u"b");
  EXPECT_EQ(tree.GetItemState(b, TVIS_SELECTED), TVIS_SELECTED);
  EXPECT_TRUE(tree.DeleteItem(a));
  EXPECT_FALSE(tree.ItemExists(a));
  EXPECT_FALSE(tree.SetItemText(a, u"x"));
  EXPECT_THROW(tree.UserSet(u"a"), zavek::ui::UiError);
  EXPECT_EQ(tree.Detach(), foreign.GetSafeHwnd());
  // Detached and uncreated, the wrapper has items of its own again (none);
  // attached to a window that has gone, every call answers nothing.
  EXPECT_EQ(tree.GetCount(), 0u);
  // Detaching leaves the other window's items alone: of the three inserted, only the deleted "a"
  // is missing.
  EXPECT_EQ(foreign.Inner().GetCount(), 2u);
  // Attached again so that the window can be destroyed while the wrapper still holds its handle.
  ASSERT_TRUE(tree.Attach(foreign.GetSafeHwnd()));
  foreign.DestroyWindow();
  EXPECT_EQ(tree.InsertItem(u"c"), nullptr);
  EXPECT_EQ(tree.GetRootItem(), nullptr);
  EXPECT_TRUE(tree.Walk().empty());
  tree.Detach();
}
