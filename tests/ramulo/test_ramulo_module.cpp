/*
 * Drives the toolbar-and-tree dialog, the tree control inside it, the error conversion, the
 * self-registration and the keyboard hook through COM calls and window messages. Events reach a
 * recording sink that turns each one into a line of text, so a test compares whole logs and
 * thereby also the order of events. The fixture creates the dialog window first, then connects the
 * sink and registers a resource bundle. The registration test changes state of the whole process,
 * the store path and the registered classes, and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <new>

#include "OCX/Ramulo/RamuloModule.h"
#include "OCX/Ramulo/TreeDlg.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/os/RegistryStore.h"
#include "tests/ramulo/RamuloTestSink.h"

using namespace zavek::ramulo;
using ramulo_test::RecordingSink;

namespace {

using Log = std::vector<std::string>;

// Goes from the source to its connection point container, from there to the point for iid, and
// advises the sink on it. The returned cookie is valid only for that same source and iid, so both
// must be passed again to Disconnect.
uint32_t Connect(IUnknown* source, const IID& iid, IDispatch* sink) {
  ComPtr<IConnectionPointContainer> cpc = ComPtr<IConnectionPointContainer>::QueryFrom(source);
  ComPtr<IConnectionPoint> cp;
  EXPECT_EQ(cpc->FindConnectionPoint(iid, cp.ReleaseAndGetAddressOf()), S_OK);
  uint32_t cookie = 0;
  EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
  return cookie;
}

void Disconnect(IUnknown* source, const IID& iid, uint32_t cookie) {
  ComPtr<IConnectionPointContainer> cpc = ComPtr<IConnectionPointContainer>::QueryFrom(source);
  ComPtr<IConnectionPoint> cp;
  cpc->FindConnectionPoint(iid, cp.ReleaseAndGetAddressOf());
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
}

struct TreeDlgFixture : ::testing::Test {
  ComPtr<CksTreeDlg> dlg = CksTreeDlg::Make();
  ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID__DksTreeDlgEvents);
  uint32_t cookie = 0;
  CWnd host;  // the container's window
  ResourceModule module = 0;

  void SetUp() override {
    ASSERT_TRUE(host.Create(nullptr, 1));
    HWND w = nullptr;
    ASSERT_EQ(dlg->CreateControlWindow(host.GetSafeHwnd(), 100, &w), S_OK);
    ASSERT_TRUE(IsWindow(w));
    cookie = Connect(dlg->GetUnknown(), DIID__DksTreeDlgEvents, sink.Get());
    auto bundle = std::make_shared<ResourceBundle>();
    // The 0 takes a place in the button list, so 3502 sits at index 2, not 1. 3501 and 3502 get
    // strings below while 0 and 700 get none, which the tooltip checks rely on.
    bundle->toolbars[6001] = ToolbarResource{16, 15, {3501, 0, 3502, 700}};
    bundle->namedToolbars[u"MAIN"] = ToolbarResource{16, 21, {3600}};
    // 100 characters, deliberately longer than the 79 that a tooltip keeps.
    bundle->strings[3501] = std::u16string(100, u'Ж');
    bundle->strings[3502] = u"Короткая\nподсказка";
    module = RegisterResourceBundle("zavek_test_toolbars", bundle);
  }
  void TearDown() override {
    Disconnect(dlg->GetUnknown(), DIID__DksTreeDlgEvents, cookie);
    // One test destroys the window itself before this runs, so both a second DestroyControlWindow
    // and an Unadvise after the window is gone have to work.
    dlg->DestroyControlWindow();
    UnregisterResourceBundle(module);
  }
  // The call itself returns S_OK even when nothing could be loaded; the outcome is only in the out
  // value. It starts as VARIANT_TRUE, so an expected VARIANT_FALSE proves that LoadToolBar wrote
  // it.
  VARIANT_BOOL Load(const Variant& resModule, const Variant& toolbarId) {
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(dlg->LoadToolBar(resModule, toolbarId, &ok), S_OK);
    return ok;
  }
  // SendMessage returns after the window has handled the message, so the rectangles can be read on
  // the next line.
  void Size(int w, int h) { SendMessage(dlg->Window(), WM_SIZE, 0, MAKELPARAM(w, h)); }
};

}  // namespace

TEST_F(TreeDlgFixture, LayoutWithAndWithoutToolbar) {
  Size(200, 300);
  EXPECT_FALSE(dlg->ToolBarRect().visible);
  EXPECT_EQ(dlg->TreeRect().top, 0);
  EXPECT_EQ(dlg->TreeRect().height, 300);
  EXPECT_EQ(dlg->Tree().ClientHeight(), 300);
  ASSERT_EQ(Load(Variant(static_cast<int>(module)), Variant(6001)), VARIANT_TRUE);
  // Shown at the next resize only.
  EXPECT_FALSE(dlg->ToolBarRect().visible);
  // The same size again is enough: the layout is recomputed for each WM_SIZE, not only when the
  // numbers change.
  Size(200, 300);
  // The height is asked from the toolbar so that the test doesn't depend on button metrics. With t
  // = 28, for example, the tree would start at 28 and be 272 high, the two together filling the
  // 300.
  int t = dlg->ToolBar().FixedHeight();
  EXPECT_TRUE(dlg->ToolBarRect().visible);
  EXPECT_EQ(dlg->ToolBarRect().height, t);
  EXPECT_EQ(dlg->ToolBarRect().width, 200);
  EXPECT_EQ(dlg->TreeRect().top, t);
  EXPECT_EQ(dlg->TreeRect().height, 300 - t);
  // The children: toolbar 2003 and tree 2002 with the tree dialog's styles.
  CWnd* dlgWnd = CWnd::FromHandle(dlg->Window());
  // Fatal on failure, because the next line dereferences the result.
  ASSERT_NE(dlgWnd->GetDlgItem(kTreeDlgTreeId), nullptr);
  EXPECT_EQ(dlgWnd->GetDlgItem(kTreeDlgTreeId)->GetSafeHwnd(), dlg->Tree().Window());
  ASSERT_NE(dlgWnd->GetDlgItem(kTreeDlgToolBarId), nullptr);
  EXPECT_EQ(dlg->Tree().Style(), kTreeDlgTreeStyle);
}

// The cases share one dialog and run in order, so the state builds up: the first two load toolbar
// 6001, the third replaces it with MAIN, and the six after it must fail without touching MAIN's
// single button.
TEST_F(TreeDlgFixture, LoadToolBarAcceptsOnlyRegisteredBundles) {
  struct Case {
    const char* name;
    Variant resModule;
    Variant toolbarId;
    VARIANT_BOOL expected;
  } cases[] = {
      {"handle as VT_I4", Variant(static_cast<int>(module)), Variant(6001), VARIANT_TRUE},
      {"handle as text", Variant(std::to_string(module)), Variant(6001), VARIANT_TRUE},
      {"named toolbar", Variant(static_cast<int>(module)), Variant(u"MAIN"), VARIANT_TRUE},
      {"any other number", Variant(123), Variant(6001), VARIANT_FALSE},
      {"a number as text", Variant(u"123"), Variant(6001), VARIANT_FALSE},
      {"a library file", Variant(u"/usr/lib/x86_64-linux-gnu/libc.so.6"), Variant(6001), VARIANT_FALSE},
      {"no module", Variant(), Variant(6001), VARIANT_FALSE},
      {"missing toolbar", Variant(static_cast<int>(module)), Variant(42), VARIANT_FALSE},
      {"toolbar id not a number", Variant(static_cast<int>(module)), Variant(static_cast<IDispatch*>(nullptr)),
       VARIANT_FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.resModule, c.toolbarId), c.expected) << c.name;
  // Failures keep the buttons already loaded (the last success was MAIN).
  ASSERT_EQ(dlg->ToolBar().Buttons().size(), 1u);
  EXPECT_EQ(dlg->ToolBar().Buttons()[0].id, 3600u);

  // By name: the bundle is "loaded" for the toolbar, and freed by the next LoadToolBar.
  auto other = std::make_shared<ResourceBundle>();
  other->toolbars[1] = ToolbarResource{16, 15, {4000}};
  ResourceModule second = RegisterResourceBundle("zavek_test_second", other);
  // After three successful loads by handle and this one by name the count is 1, so loads by handle
  // leave no count behind; only a load by name holds the bundle.
  EXPECT_EQ(Load(Variant(u"zavek_test_toolbars"), Variant(6001)), VARIANT_TRUE);
  EXPECT_EQ(ResourceBundleLoadCount(module), 1);
  EXPECT_EQ(Load(Variant(u"zavek_test_second"), Variant(1)), VARIANT_TRUE);
  EXPECT_EQ(ResourceBundleLoadCount(module), 0);
  EXPECT_EQ(ResourceBundleLoadCount(second), 1);
  // Destroying the window releases the bundle held by name. It has to come before the bundle is
  // unregistered, while its count can still be asked for.
  dlg->DestroyControlWindow();
  EXPECT_EQ(ResourceBundleLoadCount(second), 0);
  UnregisterResourceBundle(second);
}

TEST_F(TreeDlgFixture, ToolbarCommandsUpdatesAndTooltips) {
  ASSERT_EQ(Load(Variant(static_cast<int>(module)), Variant(6001)), VARIANT_TRUE);
  // The handler answers through the by-reference arguments: the second is the enabled state, the
  // third the check state. The expected log still shows &true &0 for 3502, so the sink writes its
  // line before calling the handler.
  sink->onEvent = [](DISPID id, std::vector<VARIANT*>& args) {
    if (id == DISPID_EV_BUTTONUPDATE && args[0]->lVal == 3502) {
      *static_cast<VARIANT_BOOL*>(args[1]->byref) = VARIANT_FALSE;
      *static_cast<int32_t*>(args[2]->byref) = 1;
    }
  };
  // The command id travels in the low word of wParam. The updates follow within the same call, so
  // the log is complete when SendMessage returns.
  SendMessage(dlg->Window(), WM_COMMAND, MAKEWPARAM(3501, 0), 0);
  // The command, then one update per button in the toolbar range (700 has none).
  EXPECT_EQ(sink->log, (Log{"1 3501", "2 3501 &true &0", "2 3502 &true &0"}));
  // Only 3502 was changed by the handler. 3501 keeps the values it was offered, since an
  // unanswered update leaves the defaults in force.
  const auto& buttons = dlg->ToolBar().Buttons();
  EXPECT_TRUE(buttons[0].enabled);
  EXPECT_FALSE(buttons[2].enabled);
  EXPECT_TRUE(buttons[2].checked);
  // Tooltips: the string of the command id, cut at 79 characters, line breaks kept.
  EXPECT_EQ(dlg->ToolBar().ToolTipText(3501), std::u16string(79, u'Ж'));
  // Ж is the single byte C6 in code page 1251, so the narrow text has the same 79 characters in 79
  // bytes.
  EXPECT_EQ(dlg->ToolBar().ToolTipTextAnsi(3501), std::string(79, '\xC6'));
  EXPECT_EQ(dlg->ToolBar().ToolTipText(3502), u"Короткая\nподсказка");
  // An id without a string gives an empty text, not an error.
  EXPECT_EQ(dlg->ToolBar().ToolTipText(0), u"");
  EXPECT_EQ(dlg->ToolBar().ToolTipText(700), u"");
}

TEST_F(TreeDlgFixture, TheEmbeddedTreeThroughTreeView) {
  ComPtr<IRamulo> tree;
  ASSERT_EQ(dlg->get_TreeView(tree.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(dlg->get_TreeView(nullptr), E_INVALIDARG);
  Variant viaDispatch;
  ASSERT_EQ(dlg->Invoke(DISPID_TREEDLG_TREEVIEW, DISPATCH_PROPERTYGET, nullptr, &viaDispatch), S_OK);
  ASSERT_EQ(viaDispatch.vt, VT_DISPATCH);
  // Compares object identity and not pointer values, since two interfaces of one COM object may
  // have different addresses.
  EXPECT_TRUE(IsSameComObject(viaDispatch.pdispVal, tree.Get()));
  OLE_HANDLE h = 0;
  tree->get_Handle(&h);
  EXPECT_EQ(WindowOfOleHandle(h), dlg->Tree().Window());
  // The tree's events go to whoever connected to its IRamulo.
  ComPtr<RecordingSink> treeSink = MakeComObject<RecordingSink>(DIID__DRamuloEvents);
  uint32_t c = Connect(tree.Get(), DIID__DRamuloEvents, treeSink.Get());
  TVINSERTSTRUCTW ins;
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT;
  ins.item.pszText = const_cast<char16_t*>(u"Root");
  // The message returns the new item's handle, which the expected log below repeats as text after
  // the # sign.
  LRESULT item = SendMessage(WindowOfOleHandle(h), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins));
  SendMessage(WindowOfOleHandle(h), TVM_SELECTITEM, TVGN_CARET, item);
  // Delivered as input and not sent, so that the message hook sees it. Event 5 in the log comes
  // from the selection above, event 1 from this Enter key.
  DeliverInputMessage(WindowOfOleHandle(h), WM_KEYDOWN, 0x0D, 0);
  EXPECT_EQ(treeSink->log, (Log{"5 #" + std::to_string(item), "1 &0"}));
  // The dialog does not pass the tree's events on; its own sink stays silent.
  EXPECT_TRUE(sink->log.empty());
  Disconnect(tree.Get(), DIID__DRamuloEvents, c);
}

// GuardMember is the border where C++ exceptions become HRESULTs, as none may cross a COM call. A
// dispatch code is added to 0x80040000, so 5 comes back as 0x80040005. A thrown int matches no
// known type and ends as E_UNEXPECTED.
TEST(RamuloModule, FailuresBecomeResultsWithErrorInformation) {
  struct Case {
    std::function<void()> thrower;
    HRESULT expected;
    std::u16string description;
  } cases[] = {
      {[] { throw DispatchException(5, u"Нет такого листа"); }, static_cast<HRESULT>(0x80040005u), u"Нет такого листа"},
      {[] { throw ComError(E_INVALIDARG, std::string("bad")); }, E_INVALIDARG, u"bad"},
      {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY, u"Out of memory."},
      {[] { throw 42; }, E_UNEXPECTED, u"Unexpected error."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that information left by the case before can't satisfy the checks.
    ClearRamuloErrorInfo();
    HRESULT hr = GuardMember(IID_IksTreeDlg, [&]() -> HRESULT {
      c.thrower();
      return S_OK;
    });
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(LastRamuloErrorInfo().code, c.expected);
    EXPECT_EQ(LastRamuloErrorInfo().iid, IID_IksTreeDlg);
    EXPECT_EQ(LastRamuloErrorInfo().description, c.description);
    EXPECT_EQ(LastRamuloErrorInfo().source, u"Ramulo");
  }
}

TEST(RamuloModule, RegistrationAndUnregistration) {
  const std::string path = std::string(::testing::TempDir()) + "ramulo_registry.txt";
  // A file left by an interrupted run would make the "nothing is written" checks fail.
  std::remove(path.c_str());
  SetRegistrationStorePath(path);
  // Reads the file anew at each call, so the checks see what really reached the disk and not a
  // cached state.
  auto registry = [&] {
    zavek::os::RegistryStore s(path);
    s.Load();
    return s;
  };
  CLSID clsid = GUID_NULL;

  // An injected failure of the type library step: nothing is written.
  InjectRegistrationFault(RegistrationFault::TypeLib);
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_TYPELIB);
  EXPECT_FALSE(registry().KeyExists(TypeLibKey()));
  // A failure of the class step: the type library stays registered, the classes do not.
  InjectRegistrationFault(RegistrationFault::Class);
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  EXPECT_TRUE(registry().KeyExists(TypeLibKey()));
  EXPECT_FALSE(registry().KeyExists(ClassKey(CLSID_ksTreeDlg)));

  // Succeeds without any reset, so an injected fault applies to one call only. It also shows that
  // registration can be repeated over the half-finished state left above.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  zavek::os::RegistryStore s = registry();
  std::string value;
  ASSERT_TRUE(s.GetString("Ramulo.RamuloCtrl.2\\CLSID", "", value));
  EXPECT_EQ(value, GuidToString(CLSID_ksTreeDlg));
  ASSERT_TRUE(s.GetString(ClassKey(CLSID_Ramulo) + "\\MiscStatus\\1", "", value));
  EXPECT_EQ(value, "131473");
  ASSERT_TRUE(s.GetString(ClassKey(CLSID_ksTreeDlg), "", value));
  EXPECT_EQ(value, "ksTreeDlg Control");
  ASSERT_TRUE(s.GetString(ClassKey(CLSID_RamuloPropPage) + "\\ProgID", "", value));
  EXPECT_EQ(value, "Ramulo.RamuloViewPropPage.2");
  EXPECT_TRUE(s.KeyExists(ClassKey(CLSID_Ramulo) + "\\Control"));
  // Only the controls carry the Control key; the property page is registered as a class with a
  // ProgID but is not offered as a control.
  EXPECT_FALSE(s.KeyExists(ClassKey(CLSID_RamuloPropPage) + "\\Control"));

  // The add-in's way in: the tree dialog by its ProgID, its window in a container.
  ASSERT_EQ(CLSIDFromProgID(std::string("Ramulo.RamuloCtrl.2"), &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ksTreeDlg);
  ComPtr<IksTreeDlg> dlg;
  ASSERT_EQ(CreateInstanceByProgID("Ramulo.RamuloCtrl.2", dlg), S_OK);
  // The window functions are on a separate interface of the same object, which a container has to
  // query for.
  ComPtr<IControlWindow> site = ComPtr<IControlWindow>::QueryFrom(dlg.Get());
  ASSERT_TRUE(site);
  CWnd host;
  host.Create(nullptr, 1);
  HWND w = nullptr;
  ASSERT_EQ(site->CreateControlWindow(host.GetSafeHwnd(), 5, &w), S_OK);
  ComPtr<IRamulo> tree;
  ASSERT_EQ(dlg->get_TreeView(tree.ReleaseAndGetAddressOf()), S_OK);
  OLE_HANDLE h = 0;
  tree->get_Handle(&h);
  EXPECT_TRUE(IsWindow(WindowOfOleHandle(h)));
  site->DestroyControlWindow();

  // Unregistration with an injected class failure: the type library is gone, the classes stay.
  InjectRegistrationFault(RegistrationFault::Class);
  // The type library is removed before the classes, so this failure leaves the classes without it.
  // The next call then stops at the missing library and can't finish the job; only registering
  // again gets out of that state.
  EXPECT_EQ(DllUnregisterServer(), SELFREG_E_CLASS);
  EXPECT_FALSE(registry().KeyExists(TypeLibKey()));
  EXPECT_TRUE(registry().KeyExists(ClassKey(CLSID_Ramulo)));
  // Without a registered type library unregistration stops at its first step.
  EXPECT_EQ(DllUnregisterServer(), SELFREG_E_TYPELIB);
  // Register again, then unregister: nothing of the library is left.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  s = registry();
  EXPECT_FALSE(s.KeyExists(TypeLibKey()));
  for (const CLSID& c : {CLSID_Ramulo, CLSID_ksTreeDlg, CLSID_RamuloPropPage, CLSID_ksTreeDlgPropPage})
    EXPECT_FALSE(s.KeyExists(ClassKey(c)));
  EXPECT_FALSE(s.KeyExists("Ramulo.RamuloCtrl.2"));
  EXPECT_EQ(CLSIDFromProgID(std::string("Ramulo.RamuloCtrl.2"), &clsid), CO_E_CLASSSTRING);

  // A store that cannot be written fails the first step.
  SetRegistrationStorePath(path + "/inside-a-file/registry.txt");
  // With an ordinary file at this path no folder can be created below it, whatever rights the user
  // has, so the write is sure to fail.
  std::ofstream(path) << "";
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_TYPELIB);
  SetRegistrationStorePath(std::string());
  std::remove(path.c_str());
  // Back to the in-process classes for other tests.
  EXPECT_EQ(ZavekRegisterClasses(), S_OK);
}

// The same key takes two routes. Delivered as input it passes the hook, where the control consumes
// it and fires event 1; sent to the window it bypasses the hook and arrives as the standard
// KeyDown event, -602, with key code 13.
TEST(RamuloModule, HookGivesKeysToTheControlFirst) {
  EXPECT_TRUE(IsMessageHookInstalled());
  ComPtr<CRamulo> control = CRamulo::Make();
  ASSERT_TRUE(control->CreateTreeWindow(nullptr, 0));
  ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID__DRamuloEvents);
  uint32_t c = Connect(control->GetUnknown(), DIID__DRamuloEvents, sink.Get());
  // Enter is consumed by the control's key handling: the window only sees WM_NULL.
  DeliverInputMessage(control->Window(), WM_KEYDOWN, 0x0D, 0);
  EXPECT_EQ(sink->log, (Log{"1 &0"}));
  // Sent straight to the window (no message loop), the key is a plain key.
  sink->log.clear();
  SendMessage(control->Window(), WM_KEYDOWN, 0x0D, 0);
  EXPECT_EQ(sink->log, (Log{"-602 &13 0"}));
  Disconnect(control->GetUnknown(), DIID__DRamuloEvents, c);
}
