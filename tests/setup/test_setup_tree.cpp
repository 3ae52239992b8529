// The setup's nodes in the plan tree.
#include <gtest/gtest.h>

#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"
#include "SetupTestSupport.h"

using namespace setuptest;

namespace {
CTreeCtrl* g_tree = nullptr;
}

TEST_F(SetupTest, PlanTreeNodesOfTheSetup) {
  CWnd parent;
  parent.Create(nullptr, 0);
  CTreeCtrl* tree = &parent.CreateOwnedChild<CTreeCtrl>(7, u"");
  HTREEITEM root = tree->InsertItem(u"План", 0, 0, TVI_ROOT, TVI_LAST);
  g_tree = tree;
  SetSetupTreeAccessor([] { return g_tree; }, [](int bitmap) { return bitmap; });

  CSPID s;
  s.Npositions = 3;
  s.Tools[1].sPsevName = Bstr(u"Сверло 8");
  s.InsertLscNode(tree);
  s.InsertStockNode(tree);
  EXPECT_EQ(tree->GetItemText(s.hLscNode), u"Система координат");
  EXPECT_EQ(tree->GetItemText(s.hLscPostNode), u"не задана");
  EXPECT_EQ(tree->GetItemText(s.hLscNameNode), u"ЛСК ЗАВЕК: не определена");
  EXPECT_EQ(tree->GetItemData(s.hLscNameNode), reinterpret_cast<uintptr_t>(s.hLscNode));
  EXPECT_EQ(tree->GetChildItem(root), s.hLscNode);
  EXPECT_EQ(tree->GetItemText(s.hToolsNode), u"Инструменты: 3 позиций");
  EXPECT_EQ(tree->GetItemText(s.hToolNodes[1]), u"2.Сверло 8");
  EXPECT_EQ(tree->GetItemData(s.hToolNodes[2]), reinterpret_cast<uintptr_t>(s.hStockNode));

  s.Npositions = 0;
  s.UpdateToolsNode();
  EXPECT_EQ(tree->GetChildItem(s.hToolsNode), nullptr);
  EXPECT_EQ(tree->GetItemText(s.hToolsNode), u"Инструменты: 0 позиций");
  s.sNamePostProcessor = Bstr(u"LinuxCNC");
  s.ShowSetupError(u"Потеряна связь с ЛСК");
  s.UpdateLscNode();
  EXPECT_EQ(tree->GetItemText(s.hLscPostNode), u"LinuxCNC");
  EXPECT_EQ(tree->GetItemText(s.hLscNameNode), u"ЛСК ЗАВЕК: не определена Ошибка");
  SetSetupTreeAccessor(nullptr, nullptr);
  g_tree = nullptr;
}
