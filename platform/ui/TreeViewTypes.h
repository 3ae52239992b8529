#pragma once
// Tree-view messages, item structures and codes: what a tree window answers
// (CTreeCtrl in Controls.h, the tree-control library's tree window) and what
// a container sends to one (TreeViewClient.h). Header only, so a container
// can drive a tree window that another library made without linking it.
#include <cstdint>

#include "platform/ui/WinTypes.h"

// ---------------------------------------------------------------- messages
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;       // lParam: item (TVI_ROOT: all)
constexpr UINT TVM_EXPAND = TV_FIRST + 2;           // wParam: TVE_*, lParam: item
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;      // wParam: label only; lParam: TVRECT* (in: item in .item)
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;     // wParam: TVSIL_*
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;     // wParam: TVSIL_*, lParam: HIMAGELIST; returns the previous one
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;     // wParam: TVGN_*, lParam: item
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;      // wParam: TVGN_CARET, lParam: item
constexpr UINT TVM_GETEDITCONTROL = TV_FIRST + 15;  // the open label edit box or 0
constexpr UINT TVM_HITTEST = TV_FIRST + 17;         // lParam: TVHITTESTINFO*
constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;    // wParam: recurse, lParam: parent (TVI_ROOT: top level)
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;   // lParam: item
constexpr UINT TVM_SORTCHILDRENCB = TV_FIRST + 21;  // lParam: TVSORTCB*
constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22; // wParam: discard the text
constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;    // wParam: item, lParam: state mask
constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;     // lParam: TVINSERTSTRUCTW*
constexpr UINT TVM_GETITEMW = TV_FIRST + 62;        // lParam: TVITEMW*
constexpr UINT TVM_SETITEMW = TV_FIRST + 63;        // lParam: TVITEMW*
constexpr UINT TVM_EDITLABELW = TV_FIRST + 65;      // lParam: item; returns the edit box or 0

// Relations for TVM_GETNEXTITEM and TVM_SELECTITEM
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;
constexpr UINT TVGN_LASTVISIBLE = 0x000A;

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;
constexpr UINT TVE_COLLAPSERESET = 0x8000;

constexpr UINT TVSIL_NORMAL = 0;
constexpr UINT TVSIL_STATE = 2;

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_CUT = 0x0004;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr UINT TVIS_OVERLAYMASK = 0x0F00;
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;

// TVI_ROOT, TVI_FIRST, TVI_LAST: the special insert positions
inline HTREEITEM TviSpecial(intptr_t v) { return reinterpret_cast<HTREEITEM>(v); }
#define TVI_ROOT TviSpecial(-0x10000)
#define TVI_FIRST TviSpecial(-0x0FFFF)
#define TVI_LAST TviSpecial(-0x0FFFE)

// Styles of a tree window
constexpr uint32_t TVS_HASBUTTONS = 0x0001;
constexpr uint32_t TVS_HASLINES = 0x0002;
constexpr uint32_t TVS_LINESATROOT = 0x0004;
constexpr uint32_t TVS_EDITLABELS = 0x0008;
constexpr uint32_t TVS_DISABLEDRAGDROP = 0x0010;
constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;

// Hit-test results
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;
constexpr UINT TVHT_TORIGHT = 0x0400;
constexpr UINT TVHT_TOLEFT = 0x0800;

// Notification codes a tree window sends to its parent
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_RCLICK = static_cast<UINT>(-5);
constexpr UINT TVN_SELCHANGEDW = static_cast<UINT>(-451);
constexpr UINT TVN_ITEMEXPANDEDW = static_cast<UINT>(-455);

// ---------------------------------------------------------------- structures

struct TVITEMW {
  UINT mask = 0;
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  UINT stateMask = 0;
  char16_t* pszText = nullptr;  // TVM_SETITEMW: the text; TVM_GETITEMW: buffer of cchTextMax units
  int cchTextMax = 0;
  int iImage = 0;
  int iSelectedImage = 0;
  LPARAM lParam = 0;
};

struct TVINSERTSTRUCTW {
  HTREEITEM hParent = nullptr;       // null or TVI_ROOT: a root item
  HTREEITEM hInsertAfter = nullptr;  // TVI_FIRST, TVI_LAST or a sibling
  TVITEMW item;
};

struct TVPOINT {
  int x = 0;
  int y = 0;
};

struct TVRECT {
  HTREEITEM item = nullptr;  // in: the item whose row is asked for
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct TVHITTESTINFO {
  TVPOINT pt;                 // client coordinates
  UINT flags = 0;             // out: TVHT_*
  HTREEITEM hItem = nullptr;  // out
};

// Comparison of two items' data for TVM_SORTCHILDRENCB: > 0 puts lParam1's
// item after lParam2's item; the sort is stable otherwise.
typedef int (*PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
struct TVSORTCB {
  HTREEITEM hParent = nullptr;
  PFNTVCOMPARE lpfnCompare = nullptr;
  LPARAM lParam = 0;
};
