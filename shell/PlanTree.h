#pragma once
// The plan tree window: the tree dialog control of the tree-control library
// (ProgID "Ramulo.RamuloCtrl.2") in a window captioned "ЗАВЕК.Фрезерная
// (2.5D)". The add-in fills the control's tree window with tree-view messages
// (a CTreeCtrl attached to it); through the control's automation interface it
// only reads the window handle, switches read-only off and hands over the
// popup of the selected node. The control's events reach the plan through
// ATreeCtrlEvent (shell/EventSinks.h).
//
// The library is loaded by path (LoadComClassLibrary) from the add-in's
// folder, else from the program's folder; the add-in does not link it.
// Without it the add-in shows "Не обнаружен компонент Ramulo.ocx" and works
// without a tree.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OCX/Ramulo/RamuloInterfaces.h"
#include "operation/PlanLink.h"
#include "platform/ui/Controls.h"

class ATreeCtrlEvent;

// Bitmap ids of the tree's images in image-list order.
extern std::vector<int32_t> g_TreeImageIds;

// Popup command ids.
enum PlanTreeCommand : int {
  kCmdEdit = 501,
  kCmdDelete = 502,
  kCmdExclude = 503,
  kCmdShowPath = 505,
  kCmdMoveUp = 506,
  kCmdMoveDown = 507,
  kCmdDeleteFollowing = 508,
  kCmdExcludeFollowing = 509,
  kCmdIncludeFollowing = 510,
  kCmdResultModel = 511,
  kCmdWhatIsWrong = 512,
  kCmdShowLsc = 550,
  kCmdShowStock = 551,
  kCmdShowFixtures = 552,
  kCmdShowMachineBase = 553,
  kCmdPlanSketch = 554,
  kCmdClearPlan = 560,
};

constexpr char16_t kPlanTreeCaption[] = u"ЗАВЕК.Фрезерная (2.5D)";
constexpr char16_t kPlanRootText[] = u"План фрезерной обработки";

class CPlanTree final : public IPlanTreeWindow {
 public:
  CPlanTree() = default;
  ~CPlanTree() override;
  CPlanTree(const CPlanTree&) = delete;
  CPlanTree& operator=(const CPlanTree&) = delete;

  // IPlanTreeWindow
  CTreeCtrl* GetTreeControl() override { return treeCtrl; }
  int GetTreeImageIndex(int bitmapId) override;

  // Opens the window and the control; nothing when the control exists.
  void Create();
  // Deletes every item and inserts the root item.
  void FillRoot();
  // The plan index of the item with the caret: 1000 root, 0 coordinate
  // system, 1 stock, i + 2 operation i, -1 none.
  int SelectedTreeItemToPlanIndex();
  void ClearSelection(int index);
  void DeleteItem(HTREEITEM item);
  // Moves the item whose data is itemA directly behind the one whose data is itemB.
  void MoveItemAfter(HTREEITEM itemA, HTREEITEM itemB);
  // The state of popup command id for the node of plan index.
  void GetCommandState(int id, VARIANT_BOOL* enabled, int32_t* checked, int index);
  void BuildPlanMenu();
  void BuildSetupMenu();
  void BuildOperationMenu(int i);
  void ResetContextMenus();
  void BuildImageList();
  // Shows the control again (after a panel or a dialog hid it).
  void ShowControl();
  // True while the plan changes the tree's items itself: the tree's
  // selection events then start no commands.
  bool IsChangingItems() const { return changing_ > 0; }

  std::unique_ptr<CWnd> hostWindow;       // the docked window hosting the control
  ComPtr<zavek::ramulo::IksTreeDlg> treeDialog;
  ComPtr<zavek::ramulo::IControlWindow> controlSite;
  ComPtr<zavek::ramulo::IRamulo> treeRamulo;
  CTreeCtrl treeView;  // attached to the control's tree window
  HMENU menuInsertAbove = nullptr, menuInsertBelow = nullptr, menuNode = nullptr;
  CTreeCtrl* treeCtrl = nullptr;
  HIMAGELIST imageList = nullptr;
  HTREEITEM selectedItem = nullptr;
  ComPtr<ATreeCtrlEvent> treeEvents;

 private:
  friend class TreeChange;
  void AppendCommonItems(HMENU menu);
  void HandOver(HMENU menu);
  int changing_ = 0;
};

CPlanTree* GetPlanTree();
// The plan tree when it exists, without making one.
CPlanTree* CurrentPlanTree();
void ReleasePlanTree();
int GetTreeImageIndex(int bitmapId);
int ComparePlanTreeItems(LPARAM data1, LPARAM data2, LPARAM context);

// The path of the tree-control library; empty: "libRamulo.so" in the add-in's
// folder, else in the program's folder.
void SetRamuloLibraryPath(const std::string& path);
