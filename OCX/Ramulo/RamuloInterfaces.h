#pragma once
// The interfaces of the tree-control library as a container sees them.
// Header only: containers include it without linking the library and
// create the controls by ProgID through the class registry.
#include <cstdint>

#include "OCX/Ramulo/RamuloIds.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"
#include "platform/com/ComInterfaces.h"
#include "platform/com/Variant.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeViewTypes.h"
#include "platform/ui/WinTypes.h"

namespace zavek::ramulo {

typedef int64_t HTREEITEM_ID;
typedef int32_t OLE_HANDLE;  // a window, menu or image list handle as 32 bits

// Window handles pass through automation as 32-bit values.
inline OLE_HANDLE OleHandleOf(HWND window) {
  return static_cast<OLE_HANDLE>(reinterpret_cast<intptr_t>(window));
}
inline HWND WindowOfOleHandle(OLE_HANDLE handle) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<uint32_t>(handle)));
}
// So do menus (SetContextMenu) and image lists (SetImageList).
inline OLE_HANDLE OleHandleOf(HMENU menu) { return zavek::ui::MenuHandleValue(menu); }
inline HMENU MenuOfOleHandle(OLE_HANDLE handle) { return zavek::ui::MenuFromHandleValue(handle); }
inline OLE_HANDLE OleHandleOf(HIMAGELIST list) { return zavek::ui::ImageListHandleValue(list); }
inline HIMAGELIST ImageListOfOleHandle(OLE_HANDLE handle) { return zavek::ui::ImageListFromHandleValue(handle); }

// Handles of the automation interface (HTREEITEM_ID) and of the tree window
// (HTREEITEM) are the same numbers.
inline int64_t ItemIdOf(HTREEITEM item) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(item)); }
inline HTREEITEM ItemOf(int64_t id) { return reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(id)); }

// The tree view control's interface (dual: the methods, and IDispatch with
// the dispatch ids of RamuloIds.h).
struct IRamulo : IDispatch {
  static constexpr IID kIid = IID_IRamulo;
  using BaseInterface = IDispatch;

  virtual HRESULT get_Handle(OLE_HANDLE* ItemId) = 0;
  virtual HRESULT AddItem(HTREEITEM_ID PatentItemID, BSTR ItemText, int32_t NImage, int32_t NSelectImage,
                          HTREEITEM_ID HInsertAfter, HTREEITEM_ID* ItemId) = 0;
  virtual HRESULT SetContextMenu(OLE_HANDLE Val) = 0;
  virtual HRESULT SetImageList(OLE_HANDLE Val, int32_t NImageListType) = 0;
  virtual HRESULT GetNextItem(HTREEITEM_ID HItem, RamuloNextItemEnum NCode, HTREEITEM_ID* NextItemId) = 0;
  virtual HRESULT LoadFromFile(BSTR FileName, VARIANT_BOOL* Result) = 0;
  virtual HRESULT SaveToFile(BSTR FileName, VARIANT_BOOL* Result) = 0;
  virtual HRESULT get_Items(VARIANT* pVal) = 0;
  virtual HRESULT put_Items(VARIANT newVal) = 0;
  virtual HRESULT get_ReadOnly(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_ReadOnly(VARIANT_BOOL newVal) = 0;
};

// The tree dialog control's interface.
struct IksTreeDlg : IDispatch {
  static constexpr IID kIid = IID_IksTreeDlg;
  using BaseInterface = IDispatch;

  virtual HRESULT get_TreeView(IRamulo** Tree) = 0;
  virtual HRESULT LoadToolBar(VARIANT ResModule, VARIANT ToolbarId, VARIANT_BOOL* Result) = 0;
};

// In-place activation of a control in a container's window: the container
// asks the control to make its window as a child of its own.
struct IControlWindow : IUnknown {
  static constexpr IID kIid = {0x3E6C1A52, 0x7D1B, 0x4F0E, {0x9A, 0x43, 0x5B, 0x21, 0xC8, 0x0D, 0x6E, 0x19}};
  // Creates the control's window as child id of parent (parent may be null).
  // Fails with E_UNEXPECTED when the window exists already.
  virtual HRESULT CreateControlWindow(HWND parent, int id, HWND* window) = 0;
  virtual HRESULT DestroyControlWindow() = 0;
  virtual HRESULT GetControlWindow(HWND* window) = 0;
};

// Error information of the last failed automation call on this thread.
struct RamuloErrorInfo {
  HRESULT code = S_OK;
  IID iid = GUID_NULL;
  std::u16string source;
  std::u16string description;
  std::u16string helpFile;
  uint32_t helpContext = 0;
};

}  // namespace zavek::ramulo
