#pragma once
// CksTreeDlg: the tree dialog control, a panel with an optional toolbar
// above one embedded tree view control (CRamulo).
#include <memory>
#include <string>
#include <vector>

#include "OCX/Ramulo/Ramulo.h"
#include "OCX/Ramulo/ResourceBundles.h"

namespace zavek::ramulo {

class CksTreeDlg;

// The toolbar: buttons loaded from a resource bundle.
class CExternalToolBar : public CWnd {
 public:
  struct Button {
    uint32_t id = 0;  // 0: separator
    bool enabled = true;
    bool checked = false;
  };
  ~CExternalToolBar() override { ReleaseModule(); }
  // Loads toolbar resource id (or the one called *name when name is given) of module;
  // ownsModule: the module was loaded for this toolbar and is freed with it.
  bool LoadFrom(ResourceModule module, bool ownsModule, int id, const std::u16string* name);
  void ReleaseModule();
  const std::vector<Button>& Buttons() const { return buttons_; }
  std::vector<Button>& MutableButtons() { return buttons_; }
  bool HasButtons() const { return !buttons_.empty(); }
  int FixedHeight() const { return imageHeight_ + 7 + 4; }
  ResourceModule Module() const { return module_; }
  bool OwnsModule() const { return ownsModule_; }
  // The tooltip of a button: string id of the module, at most 79 characters.
  std::u16string ToolTipText(uint32_t id) const;
  // The same for an 8-bit request (code page 1251), at most 79 bytes.
  std::string ToolTipTextAnsi(uint32_t id) const;

 private:
  std::vector<Button> buttons_;
  int imageHeight_ = 15;
  ResourceModule module_ = 0;
  bool ownsModule_ = false;
};

class CTreeDlgWindow : public CWnd {
 public:
  explicit CTreeDlgWindow(CksTreeDlg* owner) : owner_(owner) {}
  LRESULT BaseWindowProc(UINT m, WPARAM w, LPARAM l) { return CWnd::WindowProc(m, w, l); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CksTreeDlg* owner_;
};

struct ChildRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = false;
};

// Styles of the embedded tree window.
constexpr uint32_t kTreeDlgTreeStyle = 0x50810037;
constexpr uint32_t kTreeDlgWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

class CksTreeDlg : public ComObjectBase<IksTreeDlg, IConnectionPointContainer, ISupportErrorInfo, IControlWindow> {
 public:
  static ComPtr<CksTreeDlg> Make() { return MakeComObject<CksTreeDlg>(); }
  CksTreeDlg();
  ~CksTreeDlg() override;

  HRESULT GetIDsOfNames(const char16_t* name, DISPID* id) override;
  HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) override;
  HRESULT get_TreeView(IRamulo** Tree) override;
  HRESULT LoadToolBar(VARIANT ResModule, VARIANT ToolbarId, VARIANT_BOOL* Result) override;
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
  HRESULT CreateControlWindow(HWND parent, int id, HWND* window) override;
  HRESULT DestroyControlWindow() override;
  HRESULT GetControlWindow(HWND* window) override;

  HWND Window() const { return window_.GetSafeHwnd(); }
  uint32_t Style() const { return style_; }
  CRamulo& Tree() { return *tree_; }
  CExternalToolBar& ToolBar() { return toolbar_; }
  const ChildRect& ToolBarRect() const { return toolbarRect_; }
  const ChildRect& TreeRect() const { return treeRect_; }
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Layout(int width, int height);
  void RefreshButtons();
  void DestroyAll();

  CTreeDlgWindow window_;
  CExternalToolBar toolbar_;
  ComPtr<CRamulo> tree_;
  uint32_t style_ = 0;
  ChildRect toolbarRect_, treeRect_;
  bool refreshing_ = false;
  EventConnectionPoint events_;
};

}  // namespace zavek::ramulo
