/*
 * Keeps the one plan tree: it finds and loads the COM class of the tree control, hosts the control
 * in a docked window, and works on its native tree window through treeView. Create has to succeed
 * before the item methods do anything, because they test treeCtrl and return when it is null.
 * Changes to the items run under a TreeChange, so that the resulting selection events can be told
 * from the user's. Tree items, operations and popup commands are tied together by the plan index,
 * in which operation i is i + 2. The popup menus are rebuilt for a node and belong to the tree
 * object, while the control is only lent a handle.
 */
#include "shell/PlanTree.h"

#include <algorithm>

#include "operation/Mill.h"
#include "platform/com/ClassRegistry.h"
#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeViewClient.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/UiTextDictionary.h"

using namespace zavek::ramulo;

std::vector<int32_t> g_TreeImageIds;

namespace {

// Owned here: GetPlanTree makes the object on demand and ReleasePlanTree deletes it.
CPlanTree* g_planTree = nullptr;
std::string g_ramuloPath;
// The two items of a running MoveItemAfter, read by the sort callback. Both are null outside that
// call.
HTREEITEM g_moveItemA = nullptr, g_moveItemB = nullptr;

constexpr char kTreeDialogProgId[] = "Ramulo.RamuloCtrl.2";
constexpr int kPlanWindowId = 0x5A7E;
// The position in this table is the image index: 10550 is image 0, 10230 is 1 and 10071 is 2.
// Inserting an id in the middle shifts the ones behind it, so callers should ask GetTreeImageIndex
// instead of using fixed numbers.
constexpr int kTreeImageTable[] = {10550, 10230, 10071, 10072, 10200, 10082, 10123, 10083, 10201, 10202, 10203, 10204,
                                   10205, 10206, 10207, 10208, 10401, 10402, 10403, 10404, 10405, 10406, 10407, 10408,
                                   10501, 10502, 10503, 10504, 10505, 10506, 10507, 10508, 10077, 10079, 10080};
constexpr char16_t kRamuloMissing[] = u"Не обнаружен компонент Ramulo.ocx";

IPlanTreeWindow* PlanTreeForOperations() { return GetPlanTree(); }

// The tree dialog's class: registered already, or loaded from the library file.
bool EnsureTreeControlClasses() {
  CLSID clsid;
  if (SUCCEEDED(CLSIDFromProgID(std::string(kTreeDialogProgId), &clsid))) return true;
  std::vector<std::string> candidates;
  if (!g_ramuloPath.empty()) {
    // A path that was set replaces the default search; the two folders are then not tried.
    candidates.push_back(g_ramuloPath);
  } else {
    std::string addin = zavek::os::ModuleFolderOf(g_ModuleHandle);
    if (!addin.empty()) candidates.push_back(addin + "/libRamulo.so");
    std::string program = zavek::os::ExecutableFolder();
    // When the program and the add-in share a folder, the same file is not tried twice.
    if (!program.empty() && program != addin) candidates.push_back(program + "/libRamulo.so");
  }
  for (const std::string& path : candidates) {
    if (!zavek::os::FileExists(path)) continue;
    // Loading the library is not enough: the ProgID must resolve afterwards, otherwise the next
    // candidate is tried.
    if (LoadComClassLibrary(path) == S_OK && SUCCEEDED(CLSIDFromProgID(std::string(kTreeDialogProgId), &clsid)))
      return true;
  }
  return false;
}

ComPtr<IksTreeDlg> CreateTreeDialog() {
  if (!EnsureTreeControlClasses()) return {};
  ComPtr<IksTreeDlg> dialog;
  if (FAILED(CreateInstanceByProgID(kTreeDialogProgId, dialog))) return {};
  return dialog;
}


}  // namespace

// Counts the plan's own changes of the tree's items.
class TreeChange {
 public:
  // A counter rather than a flag, so that changes can nest: an inner one takes it from 1 to 2 and
  // back to 1, and IsChangingItems stays true until the outer one ends. The destructor counts down
  // on early returns as well.
  explicit TreeChange(CPlanTree& tree) : tree_(tree) { ++tree_.changing_; }
  ~TreeChange() { --tree_.changing_; }

 private:
  CPlanTree& tree_;
};

void SetRamuloLibraryPath(const std::string& path) { g_ramuloPath = path; }

// Makes the object only; the window appears when Create is called. The accessor through which
// operations reach the tree is installed once and calls back here, so it also works after
// ReleasePlanTree, by making a new tree.
CPlanTree* GetPlanTree() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    SetPlanTreeAccessor(&PlanTreeForOperations);
  }
  if (!g_planTree) g_planTree = new CPlanTree();
  return g_planTree;
}

CPlanTree* CurrentPlanTree() { return g_planTree; }

void ReleasePlanTree() {
  CPlanTree* tree = g_planTree;
  // Cleared before the delete, so that CurrentPlanTree answers null while the destructor runs.
  g_planTree = nullptr;
  delete tree;
}

int GetTreeImageIndex(int bitmapId) {
  auto it = std::find(g_TreeImageIds.begin(), g_TreeImageIds.end(), bitmapId);
  // An unknown id gives 0, which is also the index of the first image in the table.
  return it == g_TreeImageIds.end() ? 0 : static_cast<int>(it - g_TreeImageIds.begin());
}

int CPlanTree::GetTreeImageIndex(int bitmapId) { return ::GetTreeImageIndex(bitmapId); }

CPlanTree::~CPlanTree() {
  // The order of the teardown matters. The events go first, so that closing the control cannot
  // call back into a half-destroyed tree. The menus go while treeRamulo can still be told to drop
  // its handle, and treeView lets go of the native window before the control's site destroys it.
  // The hosting window follows its content, and the image list goes last because the tree draws
  // from it.
  if (treeEvents) {
    treeEvents->Disconnect();
    treeEvents = nullptr;
  }
  ResetContextMenus();
  treeCtrl = nullptr;
  if (treeView.GetSafeHwnd()) treeView.Detach();
  treeRamulo = nullptr;
  if (controlSite) {
    controlSite->DestroyControlWindow();
    controlSite = nullptr;
  }
  treeDialog = nullptr;
  if (hostWindow) {
    hostWindow->DestroyWindow();
    hostWindow.reset();
  }
  if (imageList) {
    ImageList_Destroy(imageList);
    imageList = nullptr;
  }
}

// ---------------------------------------------------------------- window and control

void CPlanTree::Create() {
  if (treeDialog) return;
  if (!g_ActiveDocument) return;
  ComPtr<zavek::host::IDocumentFrame> frame = g_ActiveDocument->Frame(0);
  if (!frame) return;

  ComPtr<IksTreeDlg> dialog = CreateTreeDialog();
  if (!dialog) dialog = CreateTreeDialog();
  if (!dialog) {
    ShowHostMessage(kRamuloMissing);
    return;
  }
  ComPtr<IControlWindow> site = ComPtr<IControlWindow>::QueryFrom(dialog.Get());
  if (!site) {
    ShowHostMessage(kRamuloMissing);
    return;
  }
  // The docked window of the document's frame that hosts the control.
  auto window = std::make_unique<CWnd>();
  HWND mainWindow = g_Api7Application ? g_Api7Application->MainWindow() : nullptr;
  // Until the control window exists, everything is held in locals. A failure up to that point
  // leaves the members untouched, and Create can be called again.
  if (!window->Create(CWnd::FromHandle(mainWindow), kPlanWindowId, TranslateUiText(Bstr(kPlanTreeCaption)).Utf16()))
    return;
  HWND controlWindow = nullptr;
  if (FAILED(site->CreateControlWindow(window->GetSafeHwnd(), 1, &controlWindow))) {
    window->DestroyWindow();
    return;
  }
  hostWindow = std::move(window);
  controlSite = site;
  treeDialog = dialog;
  hostWindow->ShowWindow(true);

  ComPtr<IRamulo> ramulo;
  if (FAILED(treeDialog->get_TreeView(ramulo.ReleaseAndGetAddressOf())) || !ramulo) return;
  OLE_HANDLE handle = 0;
  if (FAILED(ramulo->get_Handle(&handle)) || handle == 0) return;
  treeRamulo = ramulo;
  if (!treeView.Attach(WindowOfOleHandle(handle))) return;
  // Points at the member treeView and owns nothing. It is set only after Attach has succeeded,
  // which is why the other methods use it as their test for a working tree. BuildImageList needs
  // it as well, to hand the list over.
  treeCtrl = &treeView;
  BuildImageList();
  treeRamulo->put_ReadOnly(VARIANT_FALSE);
  treeEvents = ATreeCtrlEvent::Create(treeRamulo.Get());
}

void CPlanTree::BuildImageList() {
  // Ids and images are emptied together and refilled in step, so that a position in g_TreeImageIds
  // stays the image index when this runs again.
  g_TreeImageIds.clear();
  if (imageList) {
    ImageList_Destroy(imageList);
    imageList = nullptr;
  }
  // 16-bit colour with a mask; light grey (0xC0C0C0) is the transparent colour.
  imageList = ImageList_Create(16, 16, 0x0010 | ILC_MASK, 4, 0);
  for (int id : kTreeImageTable) {
    zavek::ui::ImageListAddBitmap(imageList, id, 1);
    g_TreeImageIds.push_back(id);
  }
  if (treeCtrl) zavek::ui::TreeViewClient(treeCtrl->GetSafeHwnd()).SetImageList(imageList, TVSIL_NORMAL);
}

void CPlanTree::ShowControl() {
  if (hostWindow && treeDialog) hostWindow->ShowWindow(true);
}

// ---------------------------------------------------------------- items

void CPlanTree::FillRoot() {
  if (!treeCtrl) return;
  TreeChange change(*this);
  treeCtrl->DeleteAllItems();
  // Both image indices, normal and selected, are 0: the first entry of kTreeImageTable.
  treeCtrl->InsertItem(TranslateUiText(Bstr(kPlanRootText)).Utf16(), 0, 0, TVI_ROOT, TVI_LAST);
}

int CPlanTree::SelectedTreeItemToPlanIndex() {
  if (!treeCtrl) return -1;
  HTREEITEM item = treeCtrl->GetSelectedItem();
  selectedItem = item;
  if (!item) return -1;
  if (item == treeCtrl->GetRootItem()) return 1000;
  // The item data holds the handle under which the setup link and the operations know their node,
  // so that is what gets compared. The root is answered before this, without looking at its data.
  HTREEITEM node = reinterpret_cast<HTREEITEM>(treeCtrl->GetItemData(item));
  if (!node) return -1;
  if (CSPID* setup = CurrentSPID()) {
    CPlanSetupLink& link = GetPlanSetupLink();
    if (node == link.GetLscNode(*setup)) return 0;
    if (node == link.GetStockNode(*setup)) return 1;
  }
  if (CPLAN* plan = CurrentPlan())
    for (int i = 0; i < plan->GetTurnCount(); ++i)
      if (plan->turns[static_cast<size_t>(i)]->hItemMill == node) return i + 2;
  return -1;
}

void CPlanTree::ClearSelection(int index) {
  // Only -1, the index for no node, clears the selection; other values leave it as it is.
  if (!treeCtrl || index != -1) return;
  TreeChange change(*this);
  treeCtrl->SelectItem(nullptr);
}

void CPlanTree::DeleteItem(HTREEITEM item) {
  if (!treeCtrl || !item) return;
  TreeChange change(*this);
  treeCtrl->DeleteItem(item);
}

// Sort callback, which is given the items' data rather than the items. It answers 1, "the first
// belongs behind the second", only for the moved pair in the order A, B, and calls other pairs
// equal.
int ComparePlanTreeItems(LPARAM data1, LPARAM data2, LPARAM) {
  return (reinterpret_cast<HTREEITEM>(data1) == g_moveItemA && reinterpret_cast<HTREEITEM>(data2) == g_moveItemB)
             ? 1
             : 0;
}

void CPlanTree::MoveItemAfter(HTREEITEM itemA, HTREEITEM itemB) {
  // itemA is used both as a tree item, to find the parent, and as item data, in the callback. An
  // operation's item must therefore carry its own handle as its data.
  if (!treeCtrl || !itemA || !itemB) return;
  TreeChange change(*this);
  g_moveItemA = itemA;
  g_moveItemB = itemB;
  // The operations' items are siblings: sort their parent's children.
  HTREEITEM parent = treeCtrl->GetParentItem(itemA);
  zavek::ui::TreeViewClient(treeCtrl->GetSafeHwnd())
      .SortChildrenCB(parent ? parent : TVI_ROOT, &ComparePlanTreeItems, 0);
  g_moveItemA = g_moveItemB = nullptr;
}

// ---------------------------------------------------------------- commands and menus

void CPlanTree::GetCommandState(int id, VARIANT_BOOL* enabled, int32_t* checked, int index) {
  if (index == 1000 || index < 2) {
    CSPID* setup = CurrentSPID();
    // The four show commands are consecutive, so the difference is the number of the shown thing:
    // 552 - 550 gives 2 for the fixtures. New ids in between would break this.
    if (!setup || id < kCmdShowLsc || id > kCmdShowMachineBase) return;
    if (GetPlanSetupLink().IsShown(*setup, id - kCmdShowLsc) && checked) *checked = -1;
    return;
  }
  CPLAN* plan = CurrentPlan();
  CMill* turn = plan ? plan->GetTurn(index - 2) : nullptr;
  if (!turn) return;
  const int i = index - 2;
  // With four operations last is 3, so plan index 5 (i = 3) has nothing following it, and moving
  // down and the two "following" commands are disabled.
  const int last = plan->GetTurnCount() - 1;
  switch (id) {
    case kCmdEdit:
      // This also covers a CStoredTurn, whose constructor sets isExclude.
      if (turn->isExclude && enabled) *enabled = 0;
      break;
    case kCmdExclude:
      if (turn->isExclude && checked) *checked = -1;
      break;
    case kCmdShowPath:
      if (turn->isShowPath && checked) *checked = -1;
      break;
    case kCmdMoveUp:
      if (i == 0 && enabled) *enabled = 0;
      break;
    case kCmdMoveDown:
    case kCmdDeleteFollowing:
    case kCmdExcludeFollowing:
      if (i == last && enabled) *enabled = 0;
      break;
    default:
      break;
  }
}

void CPlanTree::ResetContextMenus() {
  for (HMENU* m : {&menuNode, &menuInsertAbove, &menuInsertBelow}) {
    if (*m) DestroyMenu(*m);  // a submenu destroyed with its popup is simply gone
    *m = nullptr;
  }
  // The control must not keep the handle of a menu that has been destroyed.
  if (treeRamulo) treeRamulo->SetContextMenu(0);
}

namespace {
void AppendItem(HMENU menu, UINT id, const char16_t* text, int bitmap = 0) {
  AppendMenu(menu, MF_STRING, id, TranslateUiText(Bstr(text)).Utf16());
  if (bitmap) zavek::ui::SetMenuItemBitmap(menu, id, bitmap);
}
}  // namespace

void CPlanTree::AppendCommonItems(HMENU menu) {
  AppendItem(menu, kCmdEdit, u"Редактировать", 10657);
  AppendMenu(menu, MF_SEPARATOR, 0);
  AppendItem(menu, kCmdShowLsc, u"Показать ЛСК");
  AppendItem(menu, kCmdShowStock, u"Показать заготовку");
  AppendItem(menu, kCmdShowFixtures, u"Показать приспособления");
  AppendItem(menu, kCmdShowMachineBase, u"Показать станочную базу");
  AppendMenu(menu, MF_SEPARATOR, 0);
  AppendItem(menu, kCmdPlanSketch, u"Создать эскиз плана обработки");
}

// Passes the handle only. The menu stays the property of this object and lives until the next
// ResetContextMenus.
void CPlanTree::HandOver(HMENU menu) {
  if (treeRamulo) treeRamulo->SetContextMenu(OleHandleOf(menu));
}

void CPlanTree::BuildPlanMenu() {
  ResetContextMenus();
  menuNode = CreatePopupMenu();
  AppendItem(menuNode, kCmdClearPlan, u"Очистить План обработки", 10658);
  AppendCommonItems(menuNode);
  HandOver(menuNode);
}

void CPlanTree::BuildSetupMenu() {
  ResetContextMenus();
  menuNode = CreatePopupMenu();
  AppendCommonItems(menuNode);
  HandOver(menuNode);
}

// i is the operation's own index from 0, not the plan index that GetCommandState takes.
void CPlanTree::BuildOperationMenu(int i) {
  ResetContextMenus();
  menuInsertAbove = CreatePopupMenu();
  menuInsertBelow = CreatePopupMenu();
  static const char16_t* const kInsertTexts[] = {u"Фрезерование на Z-уровнях", u"Фрезерная доработка",
                                                 u"Фрезерование плоскости",    u"Фрезерование по контуру",
                                                 u"3D-обработка поверхности",  u"Обработка отверстий",
                                                 u"Нарезание резьбы"};
  // Types 1 to 7 only: no command inserts an array (type 8) into the plan's
  // middle, so the submenus do not offer one.
  for (int k = 0; k < 7; ++k) {
    // The command id carries both side and type: 521 to 527 insert above, 621 to 627 below. For k
    // = 2 that gives 523 and 623, both with bitmap 10203.
    AppendItem(menuInsertAbove, static_cast<UINT>(521 + k), kInsertTexts[k], 10201 + k);
    AppendItem(menuInsertBelow, static_cast<UINT>(621 + k), kInsertTexts[k], 10201 + k);
  }
  CPLAN* plan = CurrentPlan();
  CMill* turn = plan ? plan->GetTurn(i) : nullptr;
  // Without an operation nothing is handed over, and the control is left without a popup. The two
  // submenus wait in their members for the next reset.
  if (!turn) return;
  menuNode = CreatePopupMenu();
  if (turn->HasDiagnostic()) {
    AppendItem(menuNode, kCmdWhatIsWrong, u"Что неверно?");
    AppendMenu(menuNode, MF_SEPARATOR, 0);
  }
  AppendItem(menuNode, kCmdEdit, u"Редактировать", 10657);
  AppendMenu(menuNode, MF_SEPARATOR, 0);
  AppendItem(menuNode, kCmdDelete, u"Удалить", 10658);
  AppendItem(menuNode, kCmdExclude, u"Исключить из расчета");
  AppendItem(menuNode, kCmdShowPath, u"Показать траекторию");
  AppendMenu(menuNode, MF_SEPARATOR, 0);
  // From here on the submenus belong to menuNode and are destroyed along with it.
  AppendMenu(menuNode, MF_POPUP, reinterpret_cast<uintptr_t>(menuInsertAbove),
             TranslateUiText(Bstr(u"Вставить обработку сверху")).Utf16());
  AppendMenu(menuNode, MF_POPUP, reinterpret_cast<uintptr_t>(menuInsertBelow),
             TranslateUiText(Bstr(u"Вставить обработку снизу")).Utf16());
  AppendMenu(menuNode, MF_SEPARATOR, 0);
  AppendItem(menuNode, kCmdMoveUp, u"Переместить вверх", 10659);
  AppendItem(menuNode, kCmdMoveDown, u"Переместить вниз", 10660);
  AppendMenu(menuNode, MF_SEPARATOR, 0);
  AppendItem(menuNode, kCmdDeleteFollowing, u"Удалить последующие");
  AppendItem(menuNode, kCmdExcludeFollowing, u"Исключить последующие");
  AppendItem(menuNode, kCmdIncludeFollowing, u"Включить последующие");
  AppendMenu(menuNode, MF_SEPARATOR, 0);
  AppendItem(menuNode, kCmdResultModel, u"Создать 3D-модель результата");
  HandOver(menuNode);
}
