#pragma once
// Identifiers of the tree-control library: type library, interfaces, event
// interfaces, classes, ProgIDs, dispatch ids, enumerations and the command
// id ranges.
#include <cstdint>

#include "platform/com/ComBase.h"

namespace zavek::ramulo {

// Type library RamuloLib 1.0
constexpr GUID LIBID_RamuloLib = {0x575FCDDC, 0x32E8, 0x4388, {0xB6, 0x3B, 0xDB, 0xA9, 0xB3, 0x55, 0xD5, 0x81}};
constexpr uint16_t kTypeLibMajor = 1;
constexpr uint16_t kTypeLibMinor = 0;
constexpr uint32_t kTypeLibLocale = 0x409;
constexpr const char16_t* kTypeLibHelpString = u"Ramulo ActiveX Control module";
constexpr const char16_t* kTypeLibHelpFile = u"Ramulo.hlp";

// The tree view control (coclass Ramulo)
constexpr GUID IID_IRamulo = {0xF8328F9C, 0x4406, 0x42EB, {0xA5, 0xA6, 0xB9, 0x19, 0x55, 0x9C, 0xDA, 0x71}};
constexpr GUID DIID__DRamuloEvents = {0x112856D1, 0x2C59, 0x4E73, {0x85, 0xF4, 0x73, 0x9D, 0xF6, 0x5D, 0xBF, 0x59}};
constexpr GUID CLSID_Ramulo = {0xD0FCCCCB, 0x3BAA, 0x4A23, {0x81, 0x45, 0x64, 0xB4, 0x78, 0x01, 0x87, 0x39}};
constexpr GUID CLSID_RamuloPropPage = {0xC12694D4, 0xB7FC, 0x4C8F, {0x99, 0x67, 0x09, 0x73, 0xCC, 0x8D, 0x33, 0xC7}};
constexpr const char16_t* kProgIdRamulo = u"Ramulo.RamuloViewCtrl.2";
constexpr const char16_t* kProgIdRamuloPropPage = u"Ramulo.RamuloViewPropPage.2";

// The tree dialog control (coclass ksTreeDlg)
constexpr GUID IID_IksTreeDlg = {0x9AB0260E, 0xA1D2, 0x4BE5, {0xB7, 0xEC, 0x0A, 0xE3, 0x5B, 0x71, 0xA6, 0x76}};
constexpr GUID DIID__DksTreeDlgEvents = {0x89A58858, 0x70D6, 0x4787, {0xAA, 0x53, 0x4C, 0xE4, 0xE7, 0xC7, 0x79, 0xEA}};
constexpr GUID CLSID_ksTreeDlg = {0x718E4ED9, 0x10AA, 0x4B45, {0xBE, 0x95, 0x71, 0x47, 0xC1, 0xC0, 0x95, 0x77}};
constexpr GUID CLSID_ksTreeDlgPropPage = {0x8F5D6DF7, 0x237F, 0x4D72, {0xB1, 0x4B, 0x17, 0xC8, 0xE9, 0xA3, 0x4D, 0x17}};
constexpr const char16_t* kProgIdTreeDlg = u"Ramulo.RamuloCtrl.2";
constexpr const char16_t* kProgIdTreeDlgPropPage = u"Ramulo.RamuloDlgPropPage.2";

// String table of the library
constexpr int IDS_RAMULO = 1;                 // "Ramulo Control"
constexpr int IDS_RAMULO_PPG = 2;             // "Ramulo Property Page"
constexpr int IDS_KSTREEDLG = 3;              // "ksTreeDlg Control"
constexpr int IDS_KSTREEDLG_PPG = 4;          // "ksTreeDlg Property Page"
constexpr int IDS_RAMULO_PPG_CAPTION = 200;   // "General"
constexpr int IDS_KSTREEDLG_PPG_CAPTION = 300;  // "General"

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
constexpr uint32_t kControlMiscStatus = 0x20191;

// IRamulo dispatch ids
enum RamuloDispId : DISPID {
  DISPID_RAMULO_HANDLE = 1,
  DISPID_RAMULO_ADDITEM = 2,
  DISPID_RAMULO_SETCONTEXTMENU = 3,
  DISPID_RAMULO_SETIMAGELIST = 4,
  DISPID_RAMULO_GETNEXTITEM = 5,
  DISPID_RAMULO_LOADFROMFILE = 6,
  DISPID_RAMULO_SAVETOFILE = 7,
  DISPID_RAMULO_ITEMS = 8,
  DISPID_RAMULO_READONLY = 9,
};

// _DRamuloEvents dispatch ids (the negative ones are the stock events)
enum RamuloEventId : DISPID {
  DISPID_EV_BEFORELABELEDIT = 1,
  DISPID_EV_AFTERLABELEDIT = 2,
  DISPID_EV_COLLAPSE = 3,
  DISPID_EV_EXPAND = 4,
  DISPID_EV_NODECLICK = 5,
  DISPID_EV_MENUCOMMAND = 7,
  DISPID_EV_MENUCOMMANDUPDATE = 8,
  DISPID_EV_CLICK = -600,
  DISPID_EV_DBLCLICK = -601,
  DISPID_EV_KEYDOWN = -602,
  DISPID_EV_KEYPRESS = -603,
  DISPID_EV_KEYUP = -604,
  DISPID_EV_MOUSEDOWN = -605,
  DISPID_EV_MOUSEMOVE = -606,
  DISPID_EV_MOUSEUP = -607,
};

// IksTreeDlg dispatch ids and _DksTreeDlgEvents dispatch ids
enum TreeDlgDispId : DISPID {
  DISPID_TREEDLG_TREEVIEW = 1,
  DISPID_TREEDLG_LOADTOOLBAR = 2,
};
enum TreeDlgEventId : DISPID {
  DISPID_EV_TOOLBARCOMMAND = 1,
  DISPID_EV_BUTTONUPDATE = 2,
};

// RamuloIDEnum: command id ranges
enum RamuloIDEnum : int32_t {
  ksTVGN_IDM_MIN = 500,    // context menu commands of the tree
  ksTVGN_IDM_MAX = 3500,
  ksTVGN_IDCM_MIN = 3501,  // toolbar commands of the tree dialog
  ksTVGN_IDCM_MAX = 6500,
};

// RamuloNextItemEnum: the relation codes of GetNextItem
enum RamuloNextItemEnum : int32_t {
  ksTVGN_ROOT = 0,
  ksTVGN_NEXT = 1,
  ksTVGN_PREVIOUS = 2,
  ksTVGN_PARENT = 3,
  ksTVGN_CHILD = 4,
  ksTVGN_FIRSTVISIBLE = 5,
  ksTVGN_NEXTVISIBLE = 6,
  ksTVGN_PREVIOUSVISIBLE = 7,
  ksTVGN_DROPHILITE = 8,
  ksTVGN_CARET = 9,
};

// Child window ids inside the tree dialog control
constexpr int kTreeDlgTreeId = 2002;
constexpr int kTreeDlgToolBarId = 2003;

}  // namespace zavek::ramulo
