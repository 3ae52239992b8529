/*
 * Runs a panel window with a toolbar above an embedded tree and offers it to COM clients by direct
 * calls and through Invoke. Window messages arrive in OnMessage by way of CTreeDlgWindow: sizes go
 * to Layout, and toolbar commands are fired as events, after which the client is asked for the
 * state of the buttons. The toolbar takes its buttons and tooltips from a registered resource
 * bundle and gives back a module that was loaded for it by name. The tree object lives as long as
 * the control, while its window comes and goes with the panel.
 */
#include "OCX/Ramulo/TreeDlg.h"

#include "platform/com/ComError.h"
#include "platform/os/TextCodec.h"

namespace zavek::ramulo {

namespace {
const DispName kNames[] = {
    {u"TreeView", DISPID_TREEDLG_TREEVIEW},
    {u"LoadToolBar", DISPID_TREEDLG_LOADTOOLBAR},
};
bool IsToolbarCommand(UINT id) {
  return id >= static_cast<UINT>(ksTVGN_IDCM_MIN) && id <= static_cast<UINT>(ksTVGN_IDCM_MAX);
}
constexpr size_t kToolTipMax = 79;
}  // namespace

// ---------------------------------------------------------------- toolbar

bool CExternalToolBar::LoadFrom(ResourceModule module, bool ownsModule, int id, const std::u16string* name) {
  // The shared pointer keeps the bundle alive, and with it the resource that res points into,
  // until the method returns.
  std::shared_ptr<const ResourceBundle> bundle = FindResourceBundle(module);
  const ToolbarResource* res = nullptr;
  if (bundle) {
    if (name) {
      auto it = bundle->namedToolbars.find(*name);
      if (it != bundle->namedToolbars.end()) res = &it->second;
    } else {
      auto it = bundle->toolbars.find(id);
      if (it != bundle->toolbars.end()) res = &it->second;
    }
  }
  // The toolbar keeps the module it was given (and frees it later when it
  // loaded it itself), whether the resource was there or not.
  module_ = module;
  ownsModule_ = ownsModule;
  // On failure the earlier buttons and height stay, but tooltips are already looked up in the new
  // module.
  if (!res) return false;
  buttons_.clear();
  for (uint32_t b : res->buttons) buttons_.push_back(Button{b, true, false});
  imageHeight_ = res->imageHeight;
  return true;
}

// Clearing the flag makes a second call do nothing, so DestroyAll, LoadToolBar and the destructor
// can all call it. module_ is kept, so tooltips still resolve while the bundle is registered.
void CExternalToolBar::ReleaseModule() {
  if (ownsModule_) FreeResourceBundle(module_);
  ownsModule_ = false;
}

std::u16string CExternalToolBar::ToolTipText(uint32_t id) const {
  if (id == 0) return {};
  std::shared_ptr<const ResourceBundle> bundle = FindResourceBundle(module_);
  if (!bundle) return {};
  auto it = bundle->strings.find(static_cast<int>(id));
  if (it == bundle->strings.end()) return {};
  return it->second.substr(0, kToolTipMax);
}

std::string CExternalToolBar::ToolTipTextAnsi(uint32_t id) const {
  // Cut once more after the conversion, because the limit here counts bytes and not UTF-16 units.
  std::string text = os::Utf16ToCp1251(ToolTipText(id));
  return text.substr(0, kToolTipMax);
}

// ---------------------------------------------------------------- the control

LRESULT CTreeDlgWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return owner_->OnMessage(message, wParam, lParam);
}

CksTreeDlg::CksTreeDlg()
    : window_(this), tree_(CRamulo::Make()), events_(GetUnknown(), this, DIID__DksTreeDlgEvents) {}

CksTreeDlg::~CksTreeDlg() {
  events_.DisconnectAll();
  DestroyAll();
}

// Takes the child windows down before the panel that is their parent. It also cleans up after a
// creation that failed halfway. The toolbar's button list is not emptied, so a window created
// later shows the same buttons.
void CksTreeDlg::DestroyAll() {
  tree_->DestroyTreeWindow();
  toolbar_.ReleaseModule();
  toolbar_.DestroyWindow();
  window_.DestroyWindow();
  toolbarRect_ = treeRect_ = ChildRect();
}

HRESULT CksTreeDlg::CreateControlWindow(HWND parent, int id, HWND* window) {
  if (window) *window = nullptr;
  CWnd* p = nullptr;
  if (parent) {
    p = CWnd::FromHandle(parent);
    if (!p) return E_INVALIDARG;
  }
  // One window at a time: it has to be destroyed before another can be created.
  if (Window()) return E_UNEXPECTED;
  if (!window_.Create(p, id, u"")) return E_FAIL;
  style_ = kTreeDlgWindowStyle;
  bool ok = toolbar_.Create(&window_, kTreeDlgToolBarId, u"") &&
            tree_->CreateTreeWindow(&window_, kTreeDlgTreeId, kTreeDlgTreeStyle);
  if (!ok) {
    DestroyAll();
    return E_FAIL;
  }
  // Starting size; later WM_SIZE messages replace it.
  Layout(300, 400);
  if (window) *window = Window();
  return S_OK;
}

HRESULT CksTreeDlg::DestroyControlWindow() {
  DestroyAll();
  return S_OK;
}

HRESULT CksTreeDlg::GetControlWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = Window();
  return S_OK;
}

void CksTreeDlg::Layout(int width, int height) {
  int t = 0;
  if (toolbar_.GetSafeHwnd() && toolbar_.HasButtons()) {
    t = toolbar_.FixedHeight();
    toolbar_.ShowWindow(true);
    toolbarRect_ = ChildRect{0, 0, width, t, true};
  } else {
    if (toolbar_.GetSafeHwnd()) toolbar_.ShowWindow(false);
    toolbarRect_.visible = false;
  }
  // With the default image height of 15 the toolbar takes 15 + 7 + 4 = 26, so a panel of 300 by
  // 400 leaves the tree a height of 374. A panel lower than its toolbar gives the tree height 0,
  // not a negative one.
  int h = std::max(0, height - t);
  treeRect_ = ChildRect{0, t, width, h, true};
  tree_->SetClientSize(width, h);
}

// Asks the client about one button after another: the event carries enabled and checked by
// reference, and the values found there afterwards are stored. A client that leaves them alone
// gets an enabled, unchecked button.
void CksTreeDlg::RefreshButtons() {
  // An event handler may cause another command; the flag keeps that from starting a refresh inside
  // this one.
  if (refreshing_ || !toolbar_.HasButtons()) return;
  refreshing_ = true;
  ComPtr<IUnknown> hold(GetUnknown());
  // Works on a copy of the ids, since a handler may load another toolbar and replace the button
  // vector during the event. For the same reason the button is searched again by id after each
  // event.
  std::vector<uint32_t> ids;
  for (const auto& b : toolbar_.Buttons()) ids.push_back(b.id);
  for (uint32_t id : ids) {
    if (!IsToolbarCommand(id)) continue;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    int32_t checked = 0;
    events_.Fire(DISPID_EV_BUTTONUPDATE,
                 {VarI4(static_cast<int32_t>(id)), VarRefBool(&enabled), VarRefI4(&checked)});
    for (auto& b : toolbar_.MutableButtons()) {
      if (b.id == id) {
        b.enabled = enabled != VARIANT_FALSE;
        b.checked = checked != 0;
      }
    }
  }
  refreshing_ = false;
}

LRESULT CksTreeDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A handler may release the last outside reference during an event; this one keeps the object
  // alive until the message is done.
  ComPtr<IUnknown> hold(GetUnknown());
  switch (message) {
    case WM_SIZE:
      // The mask undoes the sign extension of the macros: a width of 40000 comes out as -25536 and
      // is turned back into 40000.
      Layout(GET_X_LPARAM(lParam) & 0xFFFF, GET_Y_LPARAM(lParam) & 0xFFFF);
      return 0;
    case WM_COMMAND: {
      UINT id = LOWORD(wParam);
      if (IsToolbarCommand(id)) events_.Fire(DISPID_EV_TOOLBARCOMMAND, {VarI4(static_cast<int32_t>(id))});
      // Runs for every command id, in the toolbar range or not.
      RefreshButtons();
      return 0;
    }
    default:
      return window_.BaseWindowProc(message, wParam, lParam);
  }
}

HRESULT CksTreeDlg::get_TreeView(IRamulo** Tree) {
  if (!Tree) return E_INVALIDARG;
  *Tree = tree_.Get();
  (*Tree)->AddRef();
  return S_OK;
}

HRESULT CksTreeDlg::LoadToolBar(VARIANT ResModule, VARIANT ToolbarId, VARIANT_BOOL* Result) {
  if (!Result) return E_INVALIDARG;
  *Result = VARIANT_FALSE;
  return GuardMember(IID_IksTreeDlg, [&]() -> HRESULT {
    // The previous module is given back first, even if the new load then fails; the old buttons
    // stay in that case.
    toolbar_.ReleaseModule();
    const VARIANT* rm = &ResModule;
    if (rm->vt == (VT_BYREF | VT_VARIANT) && rm->pvarVal) rm = rm->pvarVal;
    ResourceModule module = 0;
    bool owns = false;
    switch (rm->vt) {
      case VT_I4: module = rm->lVal; break;
      case VT_INT: module = rm->intVal; break;
      case VT_UI4: module = static_cast<ResourceModule>(rm->ulVal); break;
      case VT_UINT: module = static_cast<ResourceModule>(rm->uintVal); break;
      // Other types are tried as a number first and as a bundle name second, so a string that
      // converts to a number is taken as a handle. Only a module loaded by name is owned and must
      // be freed.
      default: {
        Variant v;
        if (SUCCEEDED(VariantChangeType(&v, rm, 0, VT_I8))) {
          module = static_cast<ResourceModule>(v.llVal);
        } else if (SUCCEEDED(VariantChangeType(&v, rm, 0, VT_BSTR))) {
          module = LoadResourceBundle(Bstr(v.bstrVal, true).Utf8());
          owns = module != 0;
        }
      }
    }
    // Only registered resource bundles count as modules.
    if (module == 0 || !FindResourceBundle(module)) {
      if (owns) FreeResourceBundle(module);
      // A toolbar that can't be loaded is no COM error: the call succeeds and Result stays false.
      return S_OK;
    }
    const VARIANT* tid = &ToolbarId;
    if (tid->vt == (VT_BYREF | VT_VARIANT) && tid->pvarVal) tid = tid->pvarVal;
    bool loaded = false;
    if (tid->vt == VT_BSTR) {
      // Taking the length from the BSTR keeps embedded nulls in the name, and a null BSTR becomes
      // an empty name.
      std::u16string name(tid->bstrVal ? tid->bstrVal : u"", SysStringLen(tid->bstrVal));
      loaded = toolbar_.LoadFrom(module, owns, 0, &name);
    } else {
      Variant v;
      if (FAILED(VariantChangeType(&v, tid, 0, VT_I4))) {
        // LoadFrom has not taken over the module yet, so the load made above has to be undone
        // here.
        if (owns) FreeResourceBundle(module);
        return S_OK;
      }
      loaded = toolbar_.LoadFrom(module, owns, v.lVal, nullptr);
    }
    *Result = loaded ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CksTreeDlg::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (iid != DIID__DksTreeDlgEvents) return CONNECT_E_NOCONNECTION;
  *point = &events_;
  events_.AddRef();
  return S_OK;
}

HRESULT CksTreeDlg::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IksTreeDlg ? S_OK : S_FALSE;
}

HRESULT CksTreeDlg::GetIDsOfNames(const char16_t* name, DISPID* id) {
  return LookupDispName(kNames, sizeof(kNames) / sizeof(kNames[0]), name, id);
}

HRESULT CksTreeDlg::Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) {
  return GuardMember(IID_IksTreeDlg, [&]() -> HRESULT {
    InvokeArgs a(params);
    // Neither member can be assigned, so any put flag is refused before the id is looked at.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
      case DISPID_TREEDLG_TREEVIEW: {
        if (a.Count() != 0) return DISP_E_BADPARAMCOUNT;
        if (result) {
          // Clearing first releases what the caller's variant held; the variant then gets its own
          // reference to the tree.
          VariantClear(result);
          result->vt = VT_DISPATCH;
          result->pdispVal = static_cast<IDispatch*>(tree_.Get());
          result->pdispVal->AddRef();
        }
        return S_OK;
      }
      case DISPID_TREEDLG_LOADTOOLBAR: {
        if (a.Count() != 2) return DISP_E_BADPARAMCOUNT;
        Variant module(a.At(0)), toolbar(a.At(1));
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = LoadToolBar(module, toolbar, &ok);
        if (SUCCEEDED(hr) && result) {
          VariantClear(result);
          result->vt = VT_BOOL;
          result->boolVal = ok;
        }
        return hr;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  });
}

}  // namespace zavek::ramulo
