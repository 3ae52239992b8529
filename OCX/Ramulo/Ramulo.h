#pragma once
// CRamulo: the tree view control. Its window is a headless tree window that
// answers the tree-view messages (platform/ui/TreeViewTypes.h); its automation
// interface is IRamulo; its events (_DRamuloEvents) go to the sinks of its
// connection point. Input (mouse, keys) arrives as window messages; keys
// first pass the library's message pre-translation (RamuloModule.h).
#include <map>
#include <memory>

#include "OCX/Ramulo/RamuloCom.h"
#include "OCX/Ramulo/RamuloInterfaces.h"
#include "OCX/Ramulo/TreeModel.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeViewTypes.h"

namespace zavek::ramulo {

class CRamulo;

// The tree window of a CRamulo: every message goes to the control.
class CLoadedTreeView : public CWnd {
 public:
  explicit CLoadedTreeView(CRamulo* owner) : owner_(owner) {}
  LRESULT BaseWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::WindowProc(message, wParam, lParam);
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CRamulo* owner_;
};

// Style of the tree window: WS_CHILD | WS_VISIBLE | WS_BORDER, to which
// creation adds the buttons and lines styles.
constexpr uint32_t kRamuloWindowStyle = 0x50800000;

class CRamulo : public ComObjectBase<IRamulo, IConnectionPointContainer, ISupportErrorInfo, IControlWindow> {
 public:
  static ComPtr<CRamulo> Make() { return MakeComObject<CRamulo>(); }
  CRamulo();
  ~CRamulo() override;

  // IDispatch
  HRESULT GetIDsOfNames(const char16_t* name, DISPID* id) override;
  HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) override;
  // IRamulo
  HRESULT get_Handle(OLE_HANDLE* ItemId) override;
  HRESULT AddItem(HTREEITEM_ID PatentItemID, BSTR ItemText, int32_t NImage, int32_t NSelectImage,
                  HTREEITEM_ID HInsertAfter, HTREEITEM_ID* ItemId) override;
  HRESULT SetContextMenu(OLE_HANDLE Val) override;
  HRESULT SetImageList(OLE_HANDLE Val, int32_t NImageListType) override;
  HRESULT GetNextItem(HTREEITEM_ID HItem, RamuloNextItemEnum NCode, HTREEITEM_ID* NextItemId) override;
  HRESULT LoadFromFile(BSTR FileName, VARIANT_BOOL* Result) override;
  HRESULT SaveToFile(BSTR FileName, VARIANT_BOOL* Result) override;
  HRESULT get_Items(VARIANT* pVal) override;
  HRESULT put_Items(VARIANT newVal) override;
  HRESULT get_ReadOnly(VARIANT_BOOL* pVal) override;
  HRESULT put_ReadOnly(VARIANT_BOOL newVal) override;
  // IConnectionPointContainer
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
  // IControlWindow
  HRESULT CreateControlWindow(HWND parent, int id, HWND* window) override;
  HRESULT DestroyControlWindow() override;
  HRESULT GetControlWindow(HWND* window) override;

  // ---- the C++ side (the tree dialog control, the module, tests)
  // Creates the tree window as child id of parent with the given style.
  bool CreateTreeWindow(CWnd* parent, int id, uint32_t style = kRamuloWindowStyle);
  // Destroys the window; its items go with it.
  void DestroyTreeWindow();
  HWND Window() const { return window_.GetSafeHwnd(); }
  uint32_t Style() const { return style_; }
  void SetClientSize(int width, int height) { width_ = width; height_ = height; }
  int ClientWidth() const { return width_; }
  int ClientHeight() const { return height_; }
  const TreeModel& Tree() const { return tree_; }
  bool IsReadOnly() const { return readOnly_; }
  HMENU ContextMenu() const { return menu_; }
  HWND LabelEditBox() const { return editBox_ ? editBox_->GetSafeHwnd() : nullptr; }
  HTREEITEM_ID LabelEditItem() const { return editItem_; }
  int RedrawCount() const { return redraws_; }
  // The image list of kind TVSIL_NORMAL or TVSIL_STATE (null when none).
  HIMAGELIST ImageList(UINT kind) const;

  // The control whose tree window is window (null when none).
  static CRamulo* FromWindow(HWND window);
  // The control's key handling before the window sees a WM_KEYDOWN sent to
  // target; true when the key was consumed.
  bool PreTranslateKey(HWND target, UINT message, WPARAM wParam);
  // The window procedure.
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT OnTreeMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
  void ChangeCaret(HTREEITEM_ID item);
  void DeleteItems(HTREEITEM_ID item, bool* ok);
  void UserExpand(HTREEITEM_ID item, unsigned action);
  void ProgramExpandCaretCheck(HTREEITEM_ID item);
  HWND EditLabel(HTREEITEM_ID item);
  void EndLabelEdit(bool discard);
  void ContextMenuAt(int x, int y);
  void OnKeyDownInTree(int vk);
  void ButtonDown(int button, WPARAM wParam, int x, int y);
  void ButtonUp(int button, WPARAM wParam, int x, int y);
  static short ShiftState(WPARAM mouseFlags);

  void FireNodeClick(HTREEITEM_ID item);
  void FireItemEvent(DISPID id, HTREEITEM_ID item);
  void FireMenuCommandUpdate(HMENU popup, int position, UINT id);
  void FireMouse(DISPID id, short button, short shift, int x, int y);

  void CheckItemArg(HTREEITEM_ID item, bool allowNone, const char16_t* what) const;

  CLoadedTreeView window_;
  TreeModel tree_;
  HMENU menu_ = nullptr;
  bool readOnly_ = false;
  uint32_t style_ = 0;
  int width_ = 300, height_ = 400;
  std::map<UINT, HIMAGELIST> imageLists_;
  std::unique_ptr<CEdit> editBox_;
  HTREEITEM_ID editItem_ = 0;
  int buttonState_ = 0, dblClkState_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int redraws_ = 0;
  EventConnectionPoint events_;
};

}  // namespace zavek::ramulo
