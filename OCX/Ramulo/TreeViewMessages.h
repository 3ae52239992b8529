#pragma once
// Tree-view messages, structures and codes that the tree controls answer
// beyond the core set of the ui layer (platform/ui/WinTypes.h, Controls.h).
// Header only: a container that drives a tree window includes it without
// linking the control library. Item handles are HTREEITEM values of the
// window; TVI_ROOT, TVI_FIRST and TVI_LAST come from the ui layer.
#include <cstdint>

#include "platform/ui/Controls.h"
#include "platform/ui/WinTypes.h"

namespace zavek::ramulo {

// ---------------------------------------------------------------- messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_SIZE = 0x0005;            // lParam: MAKELPARAM(width, height)
constexpr UINT WM_CONTEXTMENU = 0x007B;     // lParam: screen point, (-1, -1) from the keyboard
constexpr UINT WM_KEYDOWN = 0x0100;         // wParam: virtual key
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;            // wParam: character
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;       // wParam: MK_* flags, lParam: MAKELPARAM(x, y)
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;

constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;

constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                                   ((static_cast<uint32_t>(high) & 0xFFFFu) << 16)));
}
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(lp & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }

// Tree-view messages not in the ui layer's core set
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;      // wParam: label only; lParam: TVRECT* (in: item in .item)
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;     // wParam: TVSIL_*
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;     // wParam: TVSIL_*, lParam: image list handle; returns the previous one
constexpr UINT TVM_GETEDITCONTROL = TV_FIRST + 15;  // the open label edit box or 0
constexpr UINT TVM_HITTEST = TV_FIRST + 17;         // lParam: TVHITTESTINFO*
constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;    // wParam: recurse, lParam: parent (TVI_ROOT: top level)
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;   // lParam: item
constexpr UINT TVM_SORTCHILDRENCB = TV_FIRST + 21;  // lParam: TVSORTCB*
constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22; // wParam: discard the text
constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;    // wParam: item, lParam: state mask
constexpr UINT TVM_EDITLABELW = TV_FIRST + 65;      // lParam: item; returns the edit box or 0

constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_LASTVISIBLE = 0x000A;
constexpr UINT TVE_COLLAPSERESET = 0x8000;
constexpr UINT TVSIL_NORMAL = 0;
constexpr UINT TVSIL_STATE = 2;

constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_CHILDREN = 0x0040;
constexpr UINT TVIS_CUT = 0x0004;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr UINT TVIS_OVERLAYMASK = 0x0F00;
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;

// Window styles of a tree window
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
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

// Notification codes a tree window sends about itself
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_RCLICK = static_cast<UINT>(-5);
constexpr UINT TVN_ITEMEXPANDEDW = static_cast<UINT>(-455);

// Handles of the automation interface (HTREEITEM_ID) and of the window
// (HTREEITEM) are the same numbers.
inline int64_t ItemIdOf(HTREEITEM item) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(item)); }
inline HTREEITEM ItemOf(int64_t id) { return reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(id)); }

}  // namespace zavek::ramulo
