// The plan tree through the real tree-control library: the window, the image
// list, the items of the plan, the popups and their commands.
#include "PlanTestSupport.h"
#include <sstream>

#include "platform/host/JobScript.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeViewClient.h"

using namespace shelltest;

namespace {

class PlanTreeTest : public PlanTest {
 protected:
  CTreeCtrl* Tree() { return GetPlanTree()->treeCtrl; }
  // A right click on an item: the control selects it, fires NodeClick and
  // shows the popup that the sink handed over.
  void RightClick(HTREEITEM item) {
    TVRECT r;
    r.item = item;
    ASSERT_EQ(SendMessage(Tree()->GetSafeHwnd(), TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), 1);
    SendMessage(Tree()->GetSafeHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(r.left + 1, r.top + 1));
  }
  std::vector<UINT> PopupIds() {
    std::vector<UINT> ids;
    for (const auto& e : zavek::ui::GetMenuEntries(GetPlanTree()->menuNode)) ids.push_back(e.separator ? 0 : e.id);
    return ids;
  }
};

}  // namespace

TEST_F(PlanTreeTest, TreeShowsThePlanAndMapsSelections) {
  OpenPart("a.m3d");
  for (unsigned c : {2u, 7u, 4u}) LIBRARYENTRY(c);
  ASSERT_NE(Tree(), nullptr);
  EXPECT_EQ(zavek::ui::TranscriptMessages(), std::vector<std::string>{});
  CPlanTree* tree = GetPlanTree();
  EXPECT_EQ(tree->hostWindow->GetWindowText(), u"ЗАВЕК.Фрезерная (2.5D)");
  EXPECT_EQ(GetTreeImageIndex(10201), 8);
  EXPECT_EQ(GetTreeImageIndex(10080), 34);
  EXPECT_EQ(GetTreeImageIndex(12345), 0);
  EXPECT_EQ(ImageList_GetImageCount(zavek::ui::TreeViewClient(Tree()->GetSafeHwnd()).GetImageList(TVSIL_NORMAL)), 35);

  HTREEITEM root = Tree()->GetRootItem();
  EXPECT_EQ(Tree()->GetItemText(root), u"План фрезерной обработки");
  CPLAN* plan = CurrentPlan();
  ASSERT_EQ(plan->GetTurnCount(), 3);
  // A sub-item stands for its operation; the root for the plan.
  HTREEITEM third = plan->GetTurn(2)->hItemMill;
  HTREEITEM sub = Tree()->GetChildItem(third);
  ASSERT_NE(sub, nullptr);
  Tree()->SelectItem(sub);
  EXPECT_EQ(tree->SelectedTreeItemToPlanIndex(), 4);
  Tree()->SelectItem(root);
  EXPECT_EQ(tree->SelectedTreeItemToPlanIndex(), 1000);
  tree->ClearSelection(-1);
  EXPECT_EQ(tree->SelectedTreeItemToPlanIndex(), -1);

  // The tree survives a release and is built again by the next command.
  LIBRARYENTRY(23);
  ASSERT_NE(Tree(), nullptr);
  EXPECT_EQ(CurrentPlan()->GetTurnCount(), 3);
  EXPECT_EQ(Tree()->GetCount(), 12u);  // the root, three operations with 3, 2 and 3 sub-items
}

TEST_F(PlanTreeTest, PopupsCommandsAndStates) {
  OpenPart("a.m3d");
  for (unsigned c : {2u, 7u, 4u}) LIBRARYENTRY(c);
  ASSERT_NE(Tree(), nullptr);
  CPlanTree* tree = GetPlanTree();
  CPLAN* plan = CurrentPlan();

  for (CMill* m : plan->turns) m->sDiagnostic = Bstr(u"");
  // The root's popup starts with "clear"; an operation's popup without a
  // diagnostic has no "what is wrong".
  tree->BuildPlanMenu();
  EXPECT_EQ(PopupIds(), (std::vector<UINT>{560, 501, 0, 550, 551, 552, 553, 0, 554}));
  tree->BuildOperationMenu(0);
  ASSERT_FALSE(PopupIds().empty());
  EXPECT_EQ(PopupIds().front(), 501u);
  plan->GetTurn(0)->sDiagnostic = Bstr(u"ошибка");
  tree->BuildOperationMenu(0);
  EXPECT_EQ(PopupIds().front(), 512u);
  plan->GetTurn(0)->sDiagnostic = Bstr(u"");
  tree->BuildOperationMenu(7);  // no such operation: no popup handed over
  EXPECT_EQ(tree->menuNode, nullptr);

  // States: first, last and excluded operations.
  struct Case {
    int id, index;
    bool enabled, checked;
  } cases[] = {{506, 2, false, false}, {507, 2, true, false},  {507, 4, false, false}, {508, 4, false, false},
               {509, 4, false, false}, {510, 4, true, false},  {505, 3, true, true}};
  for (const Case& c : cases) {
    VARIANT_BOOL enabled = VARIANT_TRUE;
    int32_t checked = 0;
    tree->GetCommandState(c.id, &enabled, &checked, c.index);
    EXPECT_EQ(enabled != 0, c.enabled) << c.id << " at " << c.index;
    EXPECT_EQ(checked != 0, c.checked) << c.id << " at " << c.index;
  }
  plan->GetTurn(1)->isExclude = true;
  VARIANT_BOOL enabled = VARIANT_TRUE;
  int32_t checked = 0;
  tree->GetCommandState(501, &enabled, &checked, 3);
  EXPECT_EQ(enabled, 0);
  tree->GetCommandState(503, &enabled, &checked, 3);
  EXPECT_EQ(checked, -1);
  plan->GetTurn(1)->isExclude = false;

  // Right click on the second operation and "move up": the plan and the tree follow.
  CMill* second = plan->GetTurn(1);
  driver.QueueMenuChoice(506);
  RightClick(second->hItemMill);
  driver.ExpectAllConsumed();
  ASSERT_NE(CurrentPlan(), nullptr);
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 1, 3}));
  EXPECT_EQ(Tree()->GetNextSiblingItem(second->hItemMill), CurrentPlan()->GetTurn(1)->hItemMill);
  EXPECT_EQ(g_IsBusy, 0);

  // While busy the popup offers nothing and a chosen command does nothing.
  g_IsBusy = 1;
  tree->treeEvents->OnMenuCommand(502);
  VARIANT_BOOL busyEnabled = VARIANT_TRUE;
  tree->treeEvents->OnMenuCommandUpdate(501, &busyEnabled, &checked);
  EXPECT_EQ(busyEnabled, VARIANT_FALSE);
  g_IsBusy = 0;
  EXPECT_EQ(Kinds().size(), 3u);

  // Insert below the selected operation from its popup submenu.
  driver.QueueMenuChoice(623);
  RightClick(CurrentPlan()->GetTurn(0)->hItemMill);
  driver.ExpectAllConsumed();
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 3, 1, 3}));
  EXPECT_EQ(Host().ModalBalance(), 0);
}

// The insert submenus offer the types 1 to 7; an array is appended from the
// toolbar only, so 528 and 628 insert nothing even with an operation picked.
TEST_F(PlanTreeTest, InsertSubmenusOfferNoArray) {
  OpenPart("a.m3d");
  for (unsigned c : {2u, 4u}) LIBRARYENTRY(c);
  ASSERT_NE(Tree(), nullptr);
  CPlanTree* tree = GetPlanTree();
  tree->BuildOperationMenu(0);
  for (HMENU submenu : {tree->menuInsertAbove, tree->menuInsertBelow}) {
    std::vector<UINT> ids;
    for (const auto& e : zavek::ui::GetMenuEntries(submenu)) ids.push_back(e.id);
    const UINT first = submenu == tree->menuInsertAbove ? 521 : 621;
    std::vector<UINT> expected;
    for (UINT k = 0; k < 7; ++k) expected.push_back(first + k);
    EXPECT_EQ(ids, expected);
  }

  Tree()->SelectItem(CurrentPlan()->GetTurn(0)->hItemMill);
  ASSERT_EQ(GetPlanTree()->SelectedTreeItemToPlanIndex(), 2);
  const int edits = g_editCount;
  for (unsigned command : {528u, 628u}) {
    SCOPED_TRACE(command);
    LIBRARYENTRY(command);
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 3}));
    EXPECT_EQ(g_editCount, edits);
    EXPECT_NE(std::string(LibraryCommandFailure()), "");
    tree->treeEvents->OnMenuCommand(static_cast<int>(command));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 3}));
  }
  // The sister commands do insert at the picked place.
  ASSERT_EQ(GetPlanTree()->SelectedTreeItemToPlanIndex(), 2);
  LIBRARYENTRY(623);
  EXPECT_EQ(Kinds(), (std::vector<int>{1, 3, 3}));
  EXPECT_EQ(Host().ModalBalance(), 0);
}

TEST_F(PlanTreeTest, WithoutTheLibraryThePlanWorksWithoutATree) {
  UnregisterTreeControls();
  SetRamuloLibraryPath("/nonexistent/libRamulo.so");
  OpenPart("a.m3d");
  LIBRARYENTRY(2);
  LIBRARYENTRY(4);
  EXPECT_EQ(Kinds(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Tree(), nullptr);
  // Every action re-reads the plan and tries the tree again.
  int missing = 0;
  for (const std::string& m : zavek::ui::TranscriptMessages()) missing += m == "Не обнаружен компонент Ramulo.ocx";
  EXPECT_GE(missing, 2);
  ASSERT_TRUE(RegisterTreeControls());
}

// A job's popup step: a right click on the item of that label, the command
// chosen from its popup; an item no tree shows, or a command its popup does
// not offer, stops the job at the step.
TEST_F(PlanTreeTest, JobPopupStepRightClicksAnItemAndChoosesACommand) {
  OpenPart("a.m3d");
  for (unsigned c : {2u, 7u, 4u}) LIBRARYENTRY(c);
  ASSERT_NE(Tree(), nullptr);
  CMill* second = CurrentPlan()->GetTurn(1);
  second->sNameMill = Bstr(u"Вторая");
  Tree()->SetItemText(second->hItemMill, u"Вторая");
  auto run = [&](const std::string& text) {
    std::ostringstream out;
    zavek::host::JobHooks hooks;
    hooks.lastFailure = [] { return std::string(LibraryCommandFailure()); };
    zavek::host::JobRunner runner({}, hooks, out);
    runner.LoadText(text, "popup.job", ".");
    std::string error;
    try {
      runner.Run();
    } catch (const zavek::host::JobError& e) {
      error = e.what();
    }
    return error;
  };
  EXPECT_EQ(run("popup \"Вторая\" 506\n"), "");
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 1, 3}));
  EXPECT_NE(run("popup \"Нет такой\" 506\n").find("no tree shows an item \"Нет такой\""), std::string::npos);
  const std::string refused = run("popup \"Вторая\" 560\n");
  EXPECT_NE(refused.find("popup.job:1"), std::string::npos) << refused;
  EXPECT_NE(refused.find("560"), std::string::npos) << refused;
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 1, 3}));
  EXPECT_EQ(Host().ModalBalance(), 0);
}
