#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "OCX/Ramulo/Ramulo.h"
#include "OCX/Ramulo/RamuloModule.h"
#include "OCX/Ramulo/TreeText.h"
#include "platform/com/SafeArray.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiDriver.h"
#include "tests/ramulo/RamuloTestSink.h"

using namespace zavek::ramulo;
using ramulo_test::RecordingSink;

namespace {

std::string Item(HTREEITEM_ID id) { return "#" + std::to_string(id); }

// A control with its window and a recording sink connected through the
// connection point, as a container connects it; and helpers that send the
// tree-view messages a container sends.
struct ControlFixture : ::testing::Test {
  ComPtr<CRamulo> control = CRamulo::Make();
  ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID__DRamuloEvents);
  uint32_t cookie = 0;
  HWND hwnd = nullptr;

  void SetUp() override {
    ASSERT_TRUE(control->CreateTreeWindow(nullptr, 0));
    hwnd = control->Window();
    ComPtr<IConnectionPointContainer> cpc = ComPtr<IConnectionPointContainer>::QueryFrom(control.Get());
    ASSERT_TRUE(cpc);
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__DRamuloEvents, cp.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(cp->Advise(sink.Get(), &cookie), S_OK);
  }
  void TearDown() override {
    ComPtr<IConnectionPointContainer> cpc = ComPtr<IConnectionPointContainer>::QueryFrom(control.Get());
    ComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(DIID__DRamuloEvents, cp.ReleaseAndGetAddressOf());
    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  }

  HTREEITEM_ID Insert(HTREEITEM_ID parent, const char16_t* text, LPARAM data = 0) {
    TVINSERTSTRUCTW ins;
    ins.hParent = parent ? ItemOf(parent) : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<char16_t*>(text);
    ins.item.lParam = data;
    return static_cast<HTREEITEM_ID>(SendMessage(hwnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  LRESULT Send(UINT msg, WPARAM w, HTREEITEM_ID item) { return SendMessage(hwnd, msg, w, reinterpret_cast<LPARAM>(ItemOf(item))); }
  // A point on the label of a visible item.
  LPARAM LabelPoint(HTREEITEM_ID item) {
    TVRECT r;
    r.item = ItemOf(item);
    EXPECT_EQ(SendMessage(hwnd, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), 1);
    return MAKELPARAM(r.left + 2, r.top + 2);
  }
  LPARAM ButtonPoint(HTREEITEM_ID item) {
    TVRECT r;
    r.item = ItemOf(item);
    SendMessage(hwnd, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    RowRect row;
    control->Tree().RowOf(item, false, row);
    return MAKELPARAM(row.buttonLeft + 4, r.top + 2);
  }
  void Input(HWND target, UINT msg, WPARAM w, LPARAM l) { DeliverInputMessage(target, msg, w, l); }
  void Key(int vk) {
    Input(hwnd, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    Input(hwnd, WM_KEYUP, static_cast<WPARAM>(vk), 0);
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> l;
    l.swap(sink->log);
    return l;
  }
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(ControlFixture, TreeViewMessagesFromAContainer) {
  HTREEITEM_ID root = Insert(0, u"План фрезерной обработки");
  HTREEITEM_ID a = Insert(root, u"A", 11);
  HTREEITEM_ID b = Insert(root, u"B", 22);
  ASSERT_NE(root, 0);
  EXPECT_EQ(SendMessage(hwnd, TVM_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(Send(TVM_GETNEXTITEM, TVGN_ROOT, 0), root);
  EXPECT_EQ(Send(TVM_GETNEXTITEM, TVGN_CHILD, root), a);
  EXPECT_EQ(Send(TVM_GETNEXTITEM, TVGN_NEXT, a), b);

  // Item data and state
  TVITEMW it;
  it.hItem = ItemOf(b);
  it.mask = TVIF_PARAM;
  ASSERT_EQ(SendMessage(hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)), 1);
  EXPECT_EQ(it.lParam, 22);
  it.mask = TVIF_PARAM | TVIF_TEXT;
  it.lParam = 99;
  it.pszText = const_cast<char16_t*>(u"Б");
  ASSERT_EQ(SendMessage(hwnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)), 1);
  char16_t buffer[2] = {};
  it.mask = TVIF_TEXT | TVIF_PARAM;
  it.pszText = buffer;
  it.cchTextMax = 2;
  SendMessage(hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  EXPECT_EQ(std::u16string(buffer), u"Б");
  EXPECT_EQ(it.lParam, 99);

  // Expand quietly: no event; select: NodeClick.
  EXPECT_EQ(Send(TVM_EXPAND, TVE_EXPAND, root), 1);
  EXPECT_EQ(Send(TVM_GETITEMSTATE, 0, 0), 0);  // not an item
  EXPECT_EQ(SendMessage(hwnd, TVM_GETITEMSTATE, static_cast<WPARAM>(root), TVIS_EXPANDED), static_cast<LRESULT>(TVIS_EXPANDED));
  EXPECT_EQ(Send(TVM_SELECTITEM, TVGN_CARET, a), 1);
  EXPECT_EQ(TakeLog(), (Log{"5 " + Item(a)}));

  // Sort the root's children with a callback: the move-up swap.
  TVSORTCB sort;
  sort.hParent = ItemOf(root);
  sort.lpfnCompare = [](LPARAM x, LPARAM y, LPARAM) { return (x == 11 && y == 99) ? 1 : 0; };
  EXPECT_EQ(SendMessage(hwnd, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)), 1);
  EXPECT_EQ(Send(TVM_GETNEXTITEM, TVGN_CHILD, root), b);

  // Deleting the selected item (now the last child) moves the selection to its parent.
  EXPECT_EQ(Send(TVM_DELETEITEM, 0, a), 1);
  EXPECT_EQ(TakeLog(), (Log{"5 " + Item(root)}));

  // Every stale or made-up handle fails with 0 and changes nothing.
  const HTREEITEM_ID bad[] = {a, 0x7777777, -5};
  for (HTREEITEM_ID h : bad) {
    EXPECT_EQ(Send(TVM_DELETEITEM, 0, h), 0);
    EXPECT_EQ(Send(TVM_EXPAND, TVE_EXPAND, h), 0);
    EXPECT_EQ(Send(TVM_SELECTITEM, TVGN_CARET, h), 0);
    EXPECT_EQ(Send(TVM_GETNEXTITEM, TVGN_NEXT, h), 0);
    EXPECT_EQ(Insert(h, u"x"), 0);
    TVITEMW g;
    g.hItem = ItemOf(h);
    g.mask = TVIF_PARAM;
    EXPECT_EQ(SendMessage(hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&g)), 0);
    EXPECT_EQ(SendMessage(hwnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&g)), 0);
  }
  EXPECT_EQ(SendMessage(hwnd, TVM_GETCOUNT, 0, 0), 2);
  EXPECT_TRUE(TakeLog().empty());
  // Everything goes with TVI_ROOT.
  EXPECT_EQ(SendMessage(hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)), 1);
  EXPECT_EQ(SendMessage(hwnd, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlFixture, ClicksExpandAndCollapse) {
  HTREEITEM_ID a = Insert(0, u"A");
  HTREEITEM_ID b = Insert(a, u"B");
  HTREEITEM_ID d = Insert(0, u"D");
  // Click on D's label: mouse down, selection, mouse up, click.
  LPARAM pd = LabelPoint(d);
  Input(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pd);
  Input(hwnd, WM_LBUTTONUP, 0, pd);
  std::string xy = std::to_string(GET_X_LPARAM(pd)) + " " + std::to_string(GET_Y_LPARAM(pd));
  EXPECT_EQ(TakeLog(), (Log{"-605 1 0 " + xy, "5 " + Item(d), "-607 1 0 " + xy, "-600"}));
  // Click on A's expand button: Expand; again: Collapse. No selection change.
  LPARAM pa = ButtonPoint(a);
  Input(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, pa);
  Input(hwnd, WM_LBUTTONUP, MK_SHIFT, pa);
  Log l = TakeLog();
  ASSERT_EQ(l.size(), 4u);
  std::string axy = std::to_string(GET_X_LPARAM(pa)) + " " + std::to_string(GET_Y_LPARAM(pa));
  EXPECT_EQ(l, (Log{"-605 1 1 " + axy, "4 " + Item(a), "-607 1 1 " + axy, "-600"}));
  // Select B, then collapse A with the keyboard: Collapse, then the selection moves to A.
  Send(TVM_SELECTITEM, TVGN_CARET, b);
  TakeLog();
  Input(hwnd, WM_KEYDOWN, 0x25, 0);  // left on B: to the parent A
  Input(hwnd, WM_KEYDOWN, 0x25, 0);  // left on A: collapse
  EXPECT_EQ(TakeLog(), (Log{"-602 &37 0", "5 " + Item(a), "-602 &37 0", "3 " + Item(a)}));
  // Double click on A's label: DblClick, then Expand; no Click for that button-up.
  LPARAM pa2 = LabelPoint(a);
  Input(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, pa2);
  Input(hwnd, WM_LBUTTONUP, 0, pa2);
  l = TakeLog();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "-601");
  EXPECT_EQ(l[1], "4 " + Item(a));
  EXPECT_EQ(l[2].substr(0, 4), "-607");
}

TEST_F(ControlFixture, KeysWithAndWithoutReadOnly) {
  HTREEITEM_ID a = Insert(0, u"A");
  // No selection: Enter still asks for a label edit, Delete and F2 go on to the tree.
  Key(0x0D);
  Key(0x2E);
  EXPECT_EQ(TakeLog(), (Log{"1 &0", "-604 &13 0", "-602 &46 0", "-604 &46 0"}));
  Send(TVM_SELECTITEM, TVGN_CARET, a);
  TakeLog();
  Key(0x2E);  // Delete: AfterLabelEdit with an empty text; the key is consumed
  Key(0x71);  // F2: the label editor opens
  EXPECT_EQ(TakeLog(), (Log{"2 &0 &\"\"", "-604 &46 0", "-604 &113 0"}));
  ASSERT_NE(control->LabelEditBox(), nullptr);
  // Keys typed into the edit box belong to the control: Enter still fires, Escape closes.
  Input(control->LabelEditBox(), WM_KEYDOWN, 0x0D, 0);
  Input(control->LabelEditBox(), WM_KEYDOWN, 0x1B, 0);
  EXPECT_EQ(control->LabelEditBox(), nullptr);
  EXPECT_EQ(TakeLog(), (Log{"1 &0"}));
  EXPECT_EQ(control->Tree().Get(a)->text, u"A");
  // What a handler answers changes nothing.
  sink->onEvent = [](DISPID id, std::vector<VARIANT*>& args) {
    if (id == DISPID_EV_AFTERLABELEDIT) {
      *static_cast<int16_t*>(args[0]->byref) = 1;
      BSTR* s = static_cast<BSTR*>(args[1]->byref);
      SysFreeString(*s);
      *s = SysAllocString(u"new");
    }
  };
  Key(0x2E);
  EXPECT_EQ(control->Tree().Get(a)->text, u"A");
  EXPECT_EQ(control->Tree().Count(), 1u);
  sink->onEvent = nullptr;
  TakeLog();

  // Read-only: the four keys reach the tree view as stock key events only.
  ASSERT_EQ(control->put_ReadOnly(VARIANT_TRUE), S_OK);
  for (int vk : {0x0D, 0x2E, 0x71, 0x1B}) Key(vk);
  EXPECT_EQ(TakeLog(), (Log{"-602 &13 0", "-604 &13 0", "-602 &46 0", "-604 &46 0", "-602 &113 0", "-604 &113 0",
                            "-602 &27 0", "-604 &27 0"}));
  EXPECT_EQ(control->LabelEditBox(), nullptr);
  // A KeyDown handler that clears the key code stops the tree's own handling.
  HTREEITEM_ID b = Insert(0, u"B");
  sink->onEvent = [](DISPID id, std::vector<VARIANT*>& args) {
    if (id == DISPID_EV_KEYDOWN) *static_cast<int16_t*>(args[0]->byref) = 0;
  };
  Input(hwnd, WM_KEYDOWN, 0x28, 0);  // down
  EXPECT_EQ(control->Tree().Caret(), a);
  sink->onEvent = nullptr;
  Input(hwnd, WM_KEYDOWN, 0x28, 0);
  EXPECT_EQ(control->Tree().Caret(), b);
}

namespace {
struct MenuFixture : ControlFixture {
  zavek::ui::QueueUiDriver driver;
  std::unique_ptr<zavek::ui::ScopedUiDriver> scope;
  HMENU menu = nullptr, sub = nullptr;
  void SetUp() override {
    ControlFixture::SetUp();
    scope = std::make_unique<zavek::ui::ScopedUiDriver>(driver);
    menu = CreatePopupMenu();
    sub = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 501, u"Редактировать");
    AppendMenu(menu, MF_SEPARATOR, 0);
    AppendMenu(menu, MF_STRING, 503, u"Исключить из расчета");
    AppendMenu(sub, MF_STRING, 521, u"Фрезерование на Z-уровнях");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"Вставить обработку сверху");
    AppendMenu(menu, MF_STRING, 9000, u"outside the command range");
  }
  void TearDown() override {
    DestroyMenu(menu);
    scope.reset();
    ControlFixture::TearDown();
  }
};
}  // namespace

TEST_F(MenuFixture, RightClickShowsTheMenuWithUpdatesThenTheCommand) {
  HTREEITEM_ID a = Insert(0, u"A");
  HTREEITEM_ID d = Insert(0, u"D");
  control->SetContextMenu(OleHandleOf(menu));
  // The handler disables 501 and checks 503; 521 stays as proposed.
  sink->onEvent = [](DISPID id, std::vector<VARIANT*>& args) {
    if (id != DISPID_EV_MENUCOMMANDUPDATE) return;
    if (args[0]->lVal == 501) *static_cast<VARIANT_BOOL*>(args[1]->byref) = VARIANT_FALSE;
    if (args[0]->lVal == 503) *static_cast<int32_t*>(args[2]->byref) = -1;
  };
  driver.QueueMenuChoice(521);
  LPARAM p = LabelPoint(d);
  std::string xy = std::to_string(GET_X_LPARAM(p)) + " " + std::to_string(GET_Y_LPARAM(p));
  Input(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, p);
  Input(hwnd, WM_RBUTTONUP, 0, p);
  EXPECT_EQ(TakeLog(), (Log{"-605 2 0 " + xy, "5 " + Item(d), "8 501 &true &0", "8 503 &true &0",
                            "8 521 &true &0", "7 521", "-607 2 0 " + xy, "-600"}));
  EXPECT_EQ(GetMenuState(menu, 501, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(GetMenuState(menu, 503, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(GetMenuState(sub, 521, MF_BYCOMMAND), 0u);  // left untouched: enabled, unchecked
  EXPECT_EQ(GetMenuState(menu, 9000, MF_BYCOMMAND), 0u);  // outside the range: no update event
  EXPECT_EQ(control->RedrawCount(), 1);
  driver.ExpectAllConsumed();

  // A disabled command cannot be chosen.
  driver.QueueMenuChoice(501);
  EXPECT_THROW(Input(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, LabelPoint(a)), zavek::ui::UiError);
  TakeLog();

  // Right click on the selected item: NodeClick again; the menu is dismissed.
  sink->onEvent = nullptr;
  driver.QueueMenuCancel();
  Input(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, LabelPoint(a));
  Log l = TakeLog();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[1], "5 " + Item(a));
  // The keyboard's context menu comes at the last mouse position.
  driver.QueueMenuChoice(503);
  Input(hwnd, WM_CONTEXTMENU, 0, MAKELPARAM(-1, -1));
  l = TakeLog();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.front(), "5 " + Item(a));
  EXPECT_EQ(l.back(), "7 503");
}

TEST_F(MenuFixture, NoMenuAndNoEventOffTheItems) {
  HTREEITEM_ID a = Insert(0, u"A");
  Insert(a, u"B");
  control->SetContextMenu(OleHandleOf(menu));
  // On the expand button and below the last row: only the stock mouse events.
  Input(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, ButtonPoint(a));
  Input(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 300));
  Log l = TakeLog();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].substr(0, 6), "-605 2");
  EXPECT_EQ(l[1].substr(0, 6), "-605 2");
  // A destroyed menu is not shown; the click still selects.
  DestroyMenu(sub);
  HMENU gone = CreatePopupMenu();
  DestroyMenu(gone);
  control->SetContextMenu(OleHandleOf(gone));
  Input(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, LabelPoint(a));
  l = TakeLog();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1], "5 " + Item(a));
  EXPECT_EQ(driver.Pending(), 0u);
}

TEST_F(ControlFixture, AutomationThroughTheInterfaceAndDispatch) {
  OLE_HANDLE h = 0;
  ASSERT_EQ(control->get_Handle(&h), S_OK);
  EXPECT_EQ(WindowOfOleHandle(h), hwnd);
  EXPECT_EQ(control->get_Handle(nullptr), E_INVALIDARG);

  HTREEITEM_ID a = 0, b = 0, bad = 5;
  Bstr textA(u"A"), textB(u"B");
  ASSERT_EQ(control->AddItem(0, textA.GetBSTR(), 1, 2, kItemLast, &a), S_OK);
  ASSERT_EQ(control->AddItem(a, textB.GetBSTR(), 0, 0, kItemLast, &b), S_OK);
  EXPECT_EQ(control->Tree().Get(a)->selectedImage, 2);
  // Unknown handles: E_INVALIDARG with error information, and nothing added.
  ClearRamuloErrorInfo();
  EXPECT_EQ(control->AddItem(0x123456, textB.GetBSTR(), 0, 0, kItemLast, &bad), E_INVALIDARG);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(LastRamuloErrorInfo().code, E_INVALIDARG);
  EXPECT_EQ(LastRamuloErrorInfo().source, u"Ramulo");
  EXPECT_EQ(control->AddItem(0, textB.GetBSTR(), 0, 0, b, &bad), E_INVALIDARG);  // b is not a top-level item
  HTREEITEM_ID next = -1;
  EXPECT_EQ(control->GetNextItem(0x123456, ksTVGN_NEXT, &next), E_INVALIDARG);
  EXPECT_EQ(control->GetNextItem(a, static_cast<RamuloNextItemEnum>(42), &next), E_INVALIDARG);
  EXPECT_EQ(control->Tree().Count(), 2u);
  ASSERT_EQ(control->GetNextItem(a, ksTVGN_CHILD, &next), S_OK);
  EXPECT_EQ(next, b);

  // Items through IDispatch: get gives lines, put of a VT_I4 empties the tree.
  Variant items;
  ASSERT_EQ(control->Invoke(DISPID_RAMULO_ITEMS, DISPATCH_PROPERTYGET, nullptr, &items), S_OK);
  ASSERT_EQ(items.vt, VT_ARRAY | VT_BSTR);
  int32_t lo = -1, hi = -1;
  SafeArrayGetLBound(items.parray, 1, &lo);
  SafeArrayGetUBound(items.parray, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  Variant number(7);
  DISPPARAMS put{&number, nullptr, 1, 0};
  ASSERT_EQ(control->Invoke(DISPID_RAMULO_ITEMS, DISPATCH_PROPERTYPUT, &put, nullptr), S_OK);
  Variant empty;
  control->get_Items(&empty);
  EXPECT_EQ(empty.vt, VT_EMPTY);
  // A single BSTR is one top-level item; an array with lower bound 3 counts every element.
  Variant one(u"\t\tone");
  ASSERT_EQ(control->put_Items(one), S_OK);
  EXPECT_EQ(control->Tree().Count(), 1u);
  SAFEARRAY* arr = SafeArrayCreateVector(VT_BSTR, 3, 2);
  int32_t i3 = 3, i4 = 4;
  Bstr x(u"X"), y(u"\tY");
  SafeArrayPutElement(arr, &i3, x.GetBSTR());
  SafeArrayPutElement(arr, &i4, y.GetBSTR());
  Variant list;
  list.AttachArray(arr);
  // Put through IDispatch by name.
  DISPID itemsId = 0;
  ASSERT_EQ(control->GetIDsOfNames(u"items", &itemsId), S_OK);
  DISPPARAMS put2{&list, nullptr, 1, 0};
  ASSERT_EQ(control->Invoke(itemsId, DISPATCH_PROPERTYPUT, &put2, nullptr), S_OK);
  EXPECT_EQ(CollectTreeLines(control->Tree()), (std::vector<std::u16string>{u"X", u"\tY"}));

  // ReadOnly and Handle through IDispatch; wrong argument counts fail cleanly.
  Variant t(true);
  DISPPARAMS putRo{&t, nullptr, 1, 0};
  ASSERT_EQ(control->Invoke(DISPID_RAMULO_READONLY, DISPATCH_PROPERTYPUT, &putRo, nullptr), S_OK);
  EXPECT_TRUE(control->IsReadOnly());
  Variant handle;
  ASSERT_EQ(control->Invoke(DISPID_RAMULO_HANDLE, DISPATCH_PROPERTYGET, nullptr, &handle), S_OK);
  EXPECT_EQ(handle.lVal, h);
  EXPECT_EQ(control->Invoke(DISPID_RAMULO_ADDITEM, DISPATCH_METHOD, &putRo, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(control->Invoke(6000, DISPATCH_METHOD, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(control->InterfaceSupportsErrorInfo(IID_IRamulo), S_OK);
}

TEST_F(ControlFixture, FilesThroughTheInterface) {
  std::string path = std::string(::testing::TempDir()) + "ramulo_items.txt";
  Bstr name(path);
  Variant lines(u"Заготовка");
  control->put_Items(lines);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(control->SaveToFile(name.GetBSTR(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  control->put_Items(Variant(1));
  ASSERT_EQ(control->LoadFromFile(name.GetBSTR(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(control->Tree().Get(control->Tree().GetNext(0, kRelRoot))->text, u"Заготовка");
  Bstr missing(std::string(::testing::TempDir()) + "none/x.txt");
  ASSERT_EQ(control->LoadFromFile(missing.GetBSTR(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(control->Tree().Count(), 1u);
  EXPECT_EQ(control->SaveToFile(name.GetBSTR(), nullptr), E_INVALIDARG);
  std::remove(path.c_str());
}

TEST(RamuloControl, WithoutAWindowMembersDoNothing) {
  ComPtr<CRamulo> control = CRamulo::Make();
  Bstr text(u"A");
  HTREEITEM_ID item = 5;
  EXPECT_EQ(control->AddItem(0, text.GetBSTR(), 0, 0, kItemLast, &item), S_OK);
  EXPECT_EQ(item, 0);
  OLE_HANDLE h = 1;
  control->get_Handle(&h);
  EXPECT_EQ(h, 0);
  HWND w = nullptr;
  ASSERT_EQ(control->CreateControlWindow(nullptr, 7, &w), S_OK);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(control->Style() & 0x7u, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
  EXPECT_EQ(control->CreateControlWindow(nullptr, 7, &w), E_UNEXPECTED);
  control->DestroyControlWindow();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(CRamulo::FromWindow(w), nullptr);
}
