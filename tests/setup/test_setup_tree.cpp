// The setup's nodes in the plan tree.
#include <gtest/gtest.h>

#include "platform/host/PropertyManager.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"
#include "SetupTestSupport.h"
#include "shell/UiTextDictionary.h"

using namespace setuptest;

namespace {
// The accessor lambda captures nothing, so it reaches the test's tree through this pointer. The
// pointer is valid only while the test's parent window lives.
CTreeCtrl* g_tree = nullptr;
}

TEST_F(SetupTest, PlanTreeNodesOfTheSetup) {
  CWnd parent;
  parent.Create(nullptr, 0);
  CTreeCtrl* tree = &parent.CreateOwnedChild<CTreeCtrl>(7, u"");
  HTREEITEM root = tree->InsertItem(u"План", 0, 0, TVI_ROOT, TVI_LAST);
  g_tree = tree;
  // The second function maps a bitmap number to a tree image. Here it returns the number
  // unchanged, so no image list is needed.
  SetSetupTreeAccessor([] { return g_tree; }, [](int bitmap) { return bitmap; });

  CSPID s;
  s.Npositions = 3;
  s.Tools[1].sPsevName = Bstr(u"Сверло 8");
  s.InsertLscNode(tree);
  s.InsertStockNode(tree);
  EXPECT_EQ(tree->GetItemText(s.hLscNode), u"Система координат");
  EXPECT_EQ(tree->GetItemText(s.hLscPostNode), u"не задана");
  EXPECT_EQ(tree->GetItemText(s.hLscNameNode), u"ЛСК ЗАВЕК: не определена");
  // A child's item data holds the handle of the node it answers to, which need not be its direct
  // parent: the tool row below carries hStockNode, not hToolsNode.
  EXPECT_EQ(tree->GetItemData(s.hLscNameNode), reinterpret_cast<uintptr_t>(s.hLscNode));
  EXPECT_EQ(tree->GetChildItem(root), s.hLscNode);
  EXPECT_EQ(tree->GetItemText(s.hToolsNode), u"Инструменты: 3 позиций");
  // Labels count from 1, so Tools[1] is shown as "2.".
  EXPECT_EQ(tree->GetItemText(s.hToolNodes[1]), u"2.Сверло 8");
  EXPECT_EQ(tree->GetItemData(s.hToolNodes[2]), reinterpret_cast<uintptr_t>(s.hStockNode));

  s.Npositions = 0;
  s.UpdateToolsNode();
  EXPECT_EQ(tree->GetChildItem(s.hToolsNode), nullptr);
  EXPECT_EQ(tree->GetItemText(s.hToolsNode), u"Инструменты: 0 позиций");
  s.sNamePostProcessor = Bstr(u"LinuxCNC");
  s.ShowSetupError(u"Потеряна связь с ЛСК");
  // The latched error reaches the tree with this update, as a word added to the name node. The
  // postprocessor node shows the stored name, though no postprocessor was looked up.
  s.UpdateLscNode();
  EXPECT_EQ(tree->GetItemText(s.hLscPostNode), u"LinuxCNC");
  EXPECT_EQ(tree->GetItemText(s.hLscNameNode), u"ЛСК ЗАВЕК: не определена Ошибка");
  // Both are reset before parent goes out of scope and takes the tree with it, so that later tests
  // cannot reach a dead window.
  SetSetupTreeAccessor(nullptr, nullptr);
  g_tree = nullptr;
}

// The tool table of the setup panel: marks of where a model comes from,
// names translated head first, empty cells for corrections too small to count.
TEST_F(SetupTest, ToolListOfTheSetupPanel) {
  ComPtr<IPropertyManager> manager = NewPropertyManager();
  ComPtr<IPropertyTab> tab = manager->Tabs()->Add(u"Инструменты");
  auto list = ComPtr<IPropertyList>::QueryFrom(tab->Controls()->Add(kControlList).Get());
  ASSERT_TRUE(list);
  // Row 0 holds the headers and must survive a fill. The row after it stands for an earlier fill
  // and must go.
  list->AddRow(u"Поз. | Наименование | Износ | dL");
  list->AddRow(u"old row that goes");
  AddUiText(Bstr(u"Фреза концевая"), Bstr(u"End mill"));
  AddUiText(Bstr(u"Сверло"), Bstr(u"Drill"));
  AddUiText(Bstr(u"Метчик М6"), Bstr(u"Tap M6"));

  CSPID s;
  s.Npositions = 3;
  struct Position {
    const char16_t* name;
    bool fromCatalog, missing;
    double wear, correctZ;
  } positions[] = {
      {u"Фреза концевая (D10, z4)", true, false, 0.000001, 0.5},  // head translated, tail kept
      {u"Сверло ", false, false, -0.25, -0.000009},                 // no "(": one blank dropped
      {u"Метчик М6", false, true, 0, 2},                            // a translation of the whole name
  };
  for (int p = 0; p < 3; ++p) {
    ParamTool& t = s.Tools[p];
    t.sPsevName = Bstr(positions[p].name);
    t.isFromCatalog = positions[p].fromCatalog;
    t.isModelMissing = positions[p].missing;
    t.Wear = positions[p].wear;
    t.CorrectZ = positions[p].correctZ;
  }
  // current is a position counted from 0, while the list has the header in row 0, so position 1
  // selects row 2.
  int current = 1;
  s.FillToolList(*list.Get(), current);
  FreeUiTextDictionary();
  ASSERT_EQ(list->RowCount(), 4);
  EXPECT_EQ(list->RowText(0), u"Поз. | Наименование | Износ | dL");
  EXPECT_EQ(list->RowText(1), u"1 | End mill (D10, z4) |  | 0.5");
  // The star marks a model that is not from the catalogue. The wear of -0.25 is shown and
  // -0.000009 is left empty, so size counts and not sign.
  EXPECT_EQ(list->RowText(2), u"2 * | Drill | -0.25 | ");
  // This tool is neither from the catalogue nor has its model. The missing mark "!!!" takes the
  // place of the star.
  EXPECT_EQ(list->RowText(3), u"3 !!! | Tap M6 |  | 2");
  EXPECT_EQ(list->SelectedRow(), 2);
  EXPECT_EQ(current, 1);

  // A name without a translation stays as it is; no positions leave the headers.
  s.Tools[0].sPsevName = Bstr(u"Фреза (D10)");
  s.Npositions = 1;
  // Position 5 does not exist in a table of one, so no row is selected.
  current = 5;
  s.FillToolList(*list.Get(), current);
  ASSERT_EQ(list->RowCount(), 2);
  EXPECT_EQ(list->RowText(1), u"1 | Фреза (D10) |  | 0.5");
  EXPECT_EQ(list->SelectedRow(), -1);
  s.Npositions = 0;
  s.FillToolList(*list.Get(), current);
  EXPECT_EQ(list->RowCount(), 1);
}
