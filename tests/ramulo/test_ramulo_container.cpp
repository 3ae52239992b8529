// The tree driven the way the add-in's plan window drives it: the tree
// dialog made by ProgID, the embedded tree's window handle taken through
// TreeView and Handle, items by tree-view messages, the popup handed over
// from the NodeClick handler.
#include <gtest/gtest.h>

#include "OCX/Ramulo/RamuloInterfaces.h"
#include "OCX/Ramulo/RamuloModule.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeViewClient.h"
#include "platform/ui/UiDriver.h"
#include "tests/ramulo/RamuloTestSink.h"

using namespace zavek::ramulo;
using ramulo_test::RecordingSink;
using zavek::ui::TreeViewClient;

namespace {

LPARAM g_moveA = 0, g_moveB = 0;
int CompareForMove(LPARAM a, LPARAM b, LPARAM) { return (a == g_moveA && b == g_moveB) ? 1 : 0; }

}  // namespace

TEST(RamuloContainer, PlanTreeRoundTrip) {
  ASSERT_EQ(ZavekRegisterClasses(), S_OK);
  ComPtr<IksTreeDlg> dlg;
  ASSERT_EQ(CreateInstanceByProgID("Ramulo.RamuloCtrl.2", dlg), S_OK);
  CWnd host;
  ASSERT_TRUE(host.Create(nullptr, 1, u"ЗАВЕК.Фрезерная (2.5D)"));
  ComPtr<IControlWindow> site = ComPtr<IControlWindow>::QueryFrom(dlg.Get());
  ASSERT_EQ(site->CreateControlWindow(host.GetSafeHwnd(), 1, nullptr), S_OK);
  ComPtr<IRamulo> ramulo;
  ASSERT_EQ(dlg->get_TreeView(ramulo.ReleaseAndGetAddressOf()), S_OK);
  OLE_HANDLE handle = 0;
  ASSERT_EQ(ramulo->get_Handle(&handle), S_OK);
  ASSERT_EQ(ramulo->put_ReadOnly(VARIANT_FALSE), S_OK);
  TreeViewClient tree(WindowOfOleHandle(handle));
  ASSERT_TRUE(tree.IsValid());

  // Root, two nodes whose data is their own handle, one sub-item per node.
  HTREEITEM root = tree.InsertItem(u"План фрезерной обработки", 0, 0);
  HTREEITEM op1 = tree.InsertItem(u"Фрезерование на Z-уровнях", 8, 8, root);
  tree.SetItemData(op1, reinterpret_cast<LPARAM>(op1));
  HTREEITEM op2 = tree.InsertItem(u"Фрезерование плоскости", 10, 10, root);
  tree.SetItemData(op2, reinterpret_cast<LPARAM>(op2));
  HTREEITEM sub2 = tree.InsertItem(u"Инструмент", 32, 32, op2, TVI_LAST, reinterpret_cast<LPARAM>(op2));
  ASSERT_NE(sub2, nullptr);
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_TRUE(tree.Expand(root, TVE_EXPAND));
  EXPECT_TRUE(tree.Expand(op2, TVE_EXPAND));
  EXPECT_EQ(tree.GetItemState(op2, TVIS_EXPANDED), TVIS_EXPANDED);

  // The sink hands over a popup for whatever node is clicked.
  HMENU popup = nullptr;
  ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID__DRamuloEvents);
  std::vector<LPARAM> clickedNodes;
  sink->onEvent = [&](DISPID id, std::vector<VARIANT*>&) {
    if (id != DISPID_EV_NODECLICK) return;
    clickedNodes.push_back(tree.GetItemData(tree.GetSelectedItem()));
    if (popup) DestroyMenu(popup);
    popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 506, u"Переместить вверх");
    ramulo->SetContextMenu(OleHandleOf(popup));
  };
  ComPtr<IConnectionPointContainer> cpc = ComPtr<IConnectionPointContainer>::QueryFrom(ramulo.Get());
  ComPtr<IConnectionPoint> cp;
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__DRamuloEvents, cp.ReleaseAndGetAddressOf()), S_OK);
  uint32_t cookie = 0;
  ASSERT_EQ(cp->Advise(sink.Get(), &cookie), S_OK);

  // A right click on the sub-item of the second node: NodeClick (its data is
  // the node), the fresh popup, the chosen command.
  zavek::ui::QueueUiDriver driver;
  zavek::ui::ScopedUiDriver scope(driver);
  driver.QueueMenuChoice(506);
  TVRECT r;
  r.item = sub2;
  ASSERT_EQ(SendMessage(tree.GetSafeHwnd(), TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), 1);
  DeliverInputMessage(tree.GetSafeHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(r.left + 1, r.top + 1));
  ASSERT_EQ(clickedNodes.size(), 1u);
  EXPECT_EQ(clickedNodes[0], reinterpret_cast<LPARAM>(op2));
  ASSERT_GE(sink->log.size(), 3u);
  EXPECT_EQ(sink->log.back(), "7 506");
  driver.ExpectAllConsumed();

  // Move up: the second node goes before the first.
  g_moveA = reinterpret_cast<LPARAM>(op1);
  g_moveB = reinterpret_cast<LPARAM>(op2);
  ASSERT_TRUE(tree.SortChildrenCB(root, CompareForMove, 0));
  EXPECT_EQ(tree.GetChildItem(root), op2);
  EXPECT_EQ(tree.GetNextSiblingItem(op2), op1);

  // Delete an operation node with its sub-item; the selection moves on.
  clickedNodes.clear();
  EXPECT_TRUE(tree.DeleteItem(op2));
  EXPECT_EQ(tree.GetCount(), 2u);
  ASSERT_EQ(clickedNodes.size(), 1u);
  EXPECT_EQ(clickedNodes[0], reinterpret_cast<LPARAM>(op1));
  // Stale handles do nothing.
  EXPECT_FALSE(tree.DeleteItem(sub2));
  EXPECT_FALSE(tree.SetItemData(op2, 1));
  EXPECT_EQ(tree.GetItemText(op2), u"");
  EXPECT_EQ(tree.GetItemText(op1), u"Фрезерование на Z-уровнях");

  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  ramulo->SetContextMenu(0);
  DestroyMenu(popup);
  tree.Detach();
  site->DestroyControlWindow();
  EXPECT_FALSE(IsWindow(WindowOfOleHandle(handle)));
}
