/*
 * Implements a COM tree view control that joins an item tree, a window and an event source. Window
 * messages reach OnMessage, which offers them first to OnTreeMessage for the tree view protocol
 * and then turns mouse, key and command messages into caret moves, expansion and container events.
 * Automation callers reach the same tree through the IRamulo methods, directly or by way of
 * Invoke. The caret, the label edit box and the button bits are shared by these paths, so changes
 * to them go through a few common helpers. The tree lives only as long as the window: tree members
 * called without one do nothing and mostly still return S_OK.
 */
#include "OCX/Ramulo/Ramulo.h"

#include "OCX/Ramulo/RamuloKeys.h"
#include "OCX/Ramulo/TreeText.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/os/TextCodec.h"

namespace zavek::ramulo {

namespace {

// Holds an entry for a control from CreateTreeWindow until DestroyTreeWindow, which lets
// FromWindow get from a window handle back to its control.
std::map<HWND, CRamulo*>& Controls() {
  static std::map<HWND, CRamulo*> controls;
  return controls;
}

const DispName kNames[] = {
    {u"Handle", DISPID_RAMULO_HANDLE},         {u"AddItem", DISPID_RAMULO_ADDITEM},
    {u"SetContextMenu", DISPID_RAMULO_SETCONTEXTMENU}, {u"SetImageList", DISPID_RAMULO_SETIMAGELIST},
    {u"GetNextItem", DISPID_RAMULO_GETNEXTITEM}, {u"LoadFromFile", DISPID_RAMULO_LOADFROMFILE},
    {u"SaveToFile", DISPID_RAMULO_SAVETOFILE},   {u"Items", DISPID_RAMULO_ITEMS},
    {u"ReadOnly", DISPID_RAMULO_READONLY},
};

// Both ends of the range count. Ids outside it get neither a MenuCommandUpdate nor a MenuCommand
// event.
bool IsMenuCommand(UINT id) { return id >= static_cast<UINT>(ksTVGN_IDM_MIN) && id <= static_cast<UINT>(ksTVGN_IDM_MAX); }

// The length comes from SysStringLen, which is 0 for a null BSTR, so a null name gives an empty
// path.
std::string PathOf(BSTR name) {
  return os::Utf16ToUtf8(std::u16string_view(name ? name : u"", SysStringLen(name)));
}

}  // namespace

LRESULT CLoadedTreeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return owner_->OnMessage(message, wParam, lParam);
}

CRamulo::CRamulo() : window_(this), events_(GetUnknown(), this, DIID__DRamuloEvents) {}

// Sinks are disconnected before the window goes, so that messages arriving during the teardown
// have no container to call.
CRamulo::~CRamulo() {
  events_.DisconnectAll();
  DestroyTreeWindow();
}

CRamulo* CRamulo::FromWindow(HWND window) {
  auto it = Controls().find(window);
  return it == Controls().end() ? nullptr : it->second;
}

bool CRamulo::CreateTreeWindow(CWnd* parent, int id, uint32_t style) {
  if (Window()) return false;
  if (!window_.Create(parent, id, u"")) return false;
  // Buttons, lines and lines at the root are added to whatever style the caller asks for.
  style_ = style | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;
  Controls()[Window()] = this;
  return true;
}

// Can be called repeatedly: without a window it returns at once. The edit box is a child of the
// tree window and is closed first, and the table entry is removed while Window() still gives the
// handle it is filed under. Items and image lists are dropped too, but the context menu and the
// read-only flag stay for a window created later.
void CRamulo::DestroyTreeWindow() {
  if (!Window()) return;
  EndLabelEdit(true);
  Controls().erase(Window());
  window_.DestroyWindow();
  tree_.Clear();
  imageLists_.clear();
}

HIMAGELIST CRamulo::ImageList(UINT kind) const {
  auto it = imageLists_.find(kind);
  return it == imageLists_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- events

void CRamulo::FireItemEvent(DISPID id, HTREEITEM_ID item) { events_.Fire(id, {VarI8(item)}); }

void CRamulo::FireNodeClick(HTREEITEM_ID item) { FireItemEvent(DISPID_EV_NODECLICK, item); }

void CRamulo::FireMouse(DISPID id, short button, short shift, int x, int y) {
  events_.Fire(id, {VarI2(button), VarI2(shift), VarI4(x), VarI4(y)});
}

void CRamulo::FireMenuCommandUpdate(HMENU popup, int position, UINT id) {
  // The handler answers by writing through the two references. If nobody answers, the defaults
  // stand and the entry becomes enabled and unchecked, whatever state it had before.
  VARIANT_BOOL enabled = VARIANT_TRUE;
  int32_t checked = 0;
  events_.Fire(DISPID_EV_MENUCOMMANDUPDATE,
               {VarI4(static_cast<int32_t>(id)), VarRefBool(&enabled), VarRefI4(&checked)});
  // Addressed by position, because the same command id may also occur elsewhere in the menu and a
  // search by id would stop at the first match.
  EnableMenuItem(popup, static_cast<UINT>(position), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  CheckMenuItem(popup, static_cast<UINT>(position), MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// ---------------------------------------------------------------- tree behaviour

void CRamulo::ChangeCaret(HTREEITEM_ID item) {
  // The caret is read back from the tree after the change, so NodeClick reports where it really
  // landed. Nothing fires when the caret stays put or is cleared.
  HTREEITEM_ID before = tree_.Caret();
  if (!tree_.SetCaret(item)) return;
  if (tree_.Caret() != before && tree_.Caret() != 0) FireNodeClick(tree_.Caret());
}

// An item of 0 or kItemRoot stands for the whole tree. A label edit is closed first if its item is
// about to vanish, and if the deletion leaves the caret on another item, that item gets a
// NodeClick.
void CRamulo::DeleteItems(HTREEITEM_ID item, bool* ok) {
  HTREEITEM_ID before = tree_.Caret();
  if (editItem_ && (item == 0 || item == kItemRoot || tree_.IsItem(editItem_))) {
    bool inside = item == 0 || item == kItemRoot;
    // Walks up from the edited item while the parent links still exist. With item 7 under 5 under
    // 2, deleting 2 visits 7, 5 and 2 and closes the edit; deleting an unrelated item 9 runs out
    // of parents and leaves it open.
    for (HTREEITEM_ID p = editItem_; p != 0 && !inside; p = tree_.Parent(p)) inside = p == item;
    if (inside) EndLabelEdit(true);
  }
  *ok = tree_.Delete(item);
  if (*ok && tree_.Caret() != before && tree_.Caret() != 0) FireNodeClick(tree_.Caret());
}

// A caret inside a collapsed item moves to that item.
void CRamulo::ProgramExpandCaretCheck(HTREEITEM_ID item) {
  if (tree_.IsExpanded(item)) return;
  // Starts at the caret's parent, so a caret already on the collapsed item does not move.
  // ChangeCaret then fires NodeClick for the new caret.
  for (HTREEITEM_ID p = tree_.Parent(tree_.Caret()); p != 0; p = tree_.Parent(p)) {
    if (p == item) {
      ChangeCaret(item);
      return;
    }
  }
}

// Used for the mouse and keyboard. An action that leaves the item as it was, such as expanding an
// expanded one, fires nothing. On a collapse the Collapse event comes first, then any NodeClick
// from moving the caret out of the hidden branch.
void CRamulo::UserExpand(HTREEITEM_ID item, unsigned action) {
  bool changed = false;
  if (!tree_.Expand(item, action, &changed) || !changed) return;
  FireItemEvent(tree_.IsExpanded(item) ? DISPID_EV_EXPAND : DISPID_EV_COLLAPSE, item);
  ProgramExpandCaretCheck(item);
}

// Only one label is edited at a time, so an open edit is closed first. The item then becomes the
// caret, which can fire NodeClick. Null is returned for an unknown item, without a window, or when
// the box cannot be created; in that last case the caret has already moved.
HWND CRamulo::EditLabel(HTREEITEM_ID item) {
  const TreeItemData* d = tree_.Get(item);
  if (!d || !Window()) return nullptr;
  EndLabelEdit(true);
  ChangeCaret(item);
  editBox_ = std::make_unique<CEdit>();
  if (!editBox_->Create(&window_, 1, d->text)) {
    editBox_.reset();
    return nullptr;
  }
  // Set only once the box exists, and reset by EndLabelEdit, so a nonzero editItem_ goes with an
  // open box.
  editItem_ = item;
  return editBox_->GetSafeHwnd();
}

// Nobody takes the edited text: the label keeps its text either way.
void CRamulo::EndLabelEdit(bool) {
  if (!editBox_) return;
  editBox_->DestroyWindow();
  editBox_.reset();
  editItem_ = 0;
}

void CRamulo::ContextMenuAt(int x, int y) {
  HitTestResult hit = tree_.HitTest(x, y, width_, height_, ImageList(TVSIL_STATE) != nullptr);
  // The expand button is left out of the mask, so a right click on it opens no menu, and neither
  // does one on empty space.
  const unsigned onRow = kHitOnIcon | kHitOnLabel | kHitOnIndent | kHitOnStateIcon | kHitOnRight;
  if (!hit.item || (hit.flags & onRow) == 0) return;
  // ChangeCaret is silent when the caret does not change, so the event is fired directly in that
  // case. The container thus gets a NodeClick before every menu and can choose the menu for the
  // item.
  if (hit.item == tree_.Caret()) FireNodeClick(hit.item);
  else ChangeCaret(hit.item);
  // The container may have set or replaced the menu in its NodeClick handler.
  HMENU menu = menu_;
  if (!menu || !IsMenu(menu)) return;
  HWND self = Window();
  // Handlers run while the menu is up and may release the container's last reference; this one
  // keeps the object alive until the method ends.
  ComPtr<IUnknown> hold(GetUnknown());
  UINT chosen = zavek::ui::TrackPopupMenuWith(menu, x, y, self, [this](HMENU popup) {
    // A copy of the entries, so the loop is not disturbed when a handler changes the menu. The
    // index i is the position that FireMenuCommandUpdate passes on.
    std::vector<zavek::ui::MenuEntry> entries = zavek::ui::GetMenuEntries(popup);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].separator || entries[i].submenu || !IsMenuCommand(entries[i].id)) continue;
      FireMenuCommandUpdate(popup, static_cast<int>(i), entries[i].id);
    }
  });
  ++redraws_;
  // The window may have been destroyed while the menu was shown, hence the saved handle and the
  // check. The choice is sent with a zero high word and no control handle, the form that the
  // WM_COMMAND case below turns into a MenuCommand event.
  if (chosen != 0 && IsWindow(self)) ::SendMessage(self, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

// Shift gives 1 and Control gives 2, so both held together give 3.
short CRamulo::ShiftState(WPARAM flags) {
  return static_cast<short>(((flags & MK_SHIFT) ? 1 : 0) | ((flags & MK_CONTROL) ? 2 : 0));
}

// button is a bit: 1 left, 2 right, 4 middle. Clearing its double-click bit here lets the release
// that follows count as a Click again.
void CRamulo::ButtonDown(int button, WPARAM wParam, int x, int y) {
  buttonState_ |= button;
  FireMouse(DISPID_EV_MOUSEDOWN, static_cast<short>(button), ShiftState(wParam), x, y);
  dblClkState_ &= ~button;
}

void CRamulo::ButtonUp(int button, WPARAM wParam, int x, int y) {
  // A release with no press on record, for example one begun in another window, fires nothing.
  if (buttonState_ == 0) return;
  buttonState_ &= ~button;
  FireMouse(DISPID_EV_MOUSEUP, static_cast<short>(button), ShiftState(wParam), x, y);
  // Click needs a release inside the client area that does not end a double click. In a 200 by 100
  // window x = 199 is inside and x = 200 is not. Press, release, double click, release therefore
  // gives one Click and one DblClick.
  if (!(dblClkState_ & button) && x >= 0 && y >= 0 && x < width_ && y < height_)
    events_.Fire(DISPID_EV_CLICK, {});
  dblClkState_ &= ~button;
}

void CRamulo::OnKeyDownInTree(int vk) {
  HTREEITEM_ID caret = tree_.Caret();
  switch (vk) {
    case 0x26:  // up
      // With no caret yet, up and down both start at the root item.
      if (caret) ChangeCaret(tree_.GetNext(caret, kRelPreviousVisible));
      else ChangeCaret(tree_.GetNext(0, kRelRoot));
      break;
    case 0x28:  // down
      if (caret) ChangeCaret(tree_.GetNext(caret, kRelNextVisible));
      else ChangeCaret(tree_.GetNext(0, kRelRoot));
      break;
    case 0x24:  // home
      ChangeCaret(tree_.GetNext(0, kRelRoot));
      break;
    case 0x23:  // end
      ChangeCaret(tree_.GetNext(0, kRelLastVisible));
      break;
    case 0x25:  // left: collapse, else go to the parent
      if (!caret) break;
      // Works in steps: on an expanded item the first press collapses it, and the next one moves
      // to its parent. A collapsed top-level item has no parent, and nothing happens.
      if (tree_.IsExpanded(caret)) UserExpand(caret, kExpandCollapse);
      else if (tree_.Parent(caret)) ChangeCaret(tree_.Parent(caret));
      break;
    case 0x27:  // right: expand, else go to the first child
      // An item without children ignores the key. Otherwise the first press expands it and the
      // second moves to its first child.
      if (!caret || !tree_.HasChildren(caret)) break;
      if (!tree_.IsExpanded(caret)) UserExpand(caret, kExpandExpand);
      else ChangeCaret(tree_.GetNext(caret, kRelChild));
      break;
    case 0x6B:  // numeric +
      if (caret) UserExpand(caret, kExpandExpand);
      break;
    case 0x6D:  // numeric -
      if (caret) UserExpand(caret, kExpandCollapse);
      break;
    default:
      break;  // Enter, Delete, F2, Escape and the rest: nothing in a plain tree view
  }
}

bool CRamulo::PreTranslateKey(HWND target, UINT message, WPARAM wParam) {
  if (message != WM_KEYDOWN || !Window()) return false;
  KeyContext c;
  c.readOnly = readOnly_;
  // Climbs from the window receiving the key through its parents, so that focus in any child of
  // the tree counts as inside.
  for (CWnd* w = CWnd::FromHandle(target); w; w = w->GetParent()) {
    if (w->GetSafeHwnd() == Window()) {
      c.focusInside = true;
      break;
    }
  }
  if (!c.focusInside && editBox_ && target == editBox_->GetSafeHwnd()) c.focusInside = true;
  c.hasSelection = tree_.Caret() != 0;
  c.editing = editBox_ != nullptr;
  // DecideKey picks the action from the key and the context gathered above; this method only
  // carries it out.
  KeyDecision d = DecideKey(static_cast<int>(wParam), c);
  // The events and the caret change below can run container code that drops the last reference.
  ComPtr<IUnknown> hold(GetUnknown());
  switch (d.action) {
    case KeyAction::FireBeforeLabelEdit: {
      int16_t cancel = 0;
      events_.Fire(DISPID_EV_BEFORELABELEDIT, {VarRefI2(&cancel)});
      break;
    }
    case KeyAction::FireAfterLabelEdit: {
      int16_t cancel = 0;
      BSTR text = SysAllocString(u"");
      // The string is passed by reference, so a handler may put another in its place. What is
      // freed afterwards is whatever text points to then.
      events_.Fire(DISPID_EV_AFTERLABELEDIT, {VarRefI2(&cancel), VarRefBstr(&text)});
      SysFreeString(text);
      break;
    }
    case KeyAction::CancelLabelEdit:
      EndLabelEdit(true);
      break;
    case KeyAction::StartLabelEdit:
      EditLabel(tree_.Caret());
      break;
    case KeyAction::None:
      break;
  }
  return d.consumed;
}

// ---------------------------------------------------------------- window procedure

LRESULT CRamulo::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Nearly every case below fires events, and a handler may release the control; this reference
  // keeps the members valid until the message is done.
  ComPtr<IUnknown> hold(GetUnknown());
  bool handled = false;
  // Tree view messages are answered first. The rest fall through to the switch, where lParam is
  // read as a signed point, since a mouse position can be negative.
  LRESULT r = OnTreeMessage(message, wParam, lParam, &handled);
  if (handled) return r;
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_SIZE:
      // The mask undoes the sign extension of the coordinate macros: a width of 40000 is read as
      // -25536 and becomes 40000 again.
      SetClientSize(GET_X_LPARAM(lParam) & 0xFFFF, GET_Y_LPARAM(lParam) & 0xFFFF);
      return 0;
    case WM_MOUSEMOVE:
      lastX_ = x, lastY_ = y;
      FireMouse(DISPID_EV_MOUSEMOVE, static_cast<short>(buttonState_), ShiftState(wParam), x, y);
      return 0;
    case WM_LBUTTONDOWN: {
      lastX_ = x, lastY_ = y;
      // MouseDown fires before the hit test, so the test sees the tree as the handler left it.
      ButtonDown(1, wParam, x, y);
      HitTestResult hit = tree_.HitTest(x, y, width_, height_, ImageList(TVSIL_STATE) != nullptr);
      // The button toggles the item without moving the caret to it, though a collapse may still do
      // so through UserExpand.
      if (hit.flags & kHitOnButton) UserExpand(hit.item, kExpandToggle);
      else if (hit.flags & (kHitOnIcon | kHitOnLabel | kHitOnStateIcon)) ChangeCaret(hit.item);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      lastX_ = x, lastY_ = y;
      // Windows sends this message in place of the second WM_LBUTTONDOWN, so the press is recorded
      // here; otherwise ButtonUp would ignore the release. The double-click bit then keeps that
      // release from firing Click.
      buttonState_ |= 1;
      events_.Fire(DISPID_EV_DBLCLICK, {});
      dblClkState_ |= 1;
      HitTestResult hit = tree_.HitTest(x, y, width_, height_, ImageList(TVSIL_STATE) != nullptr);
      if (hit.flags & (kHitOnButton | kHitOnIcon | kHitOnLabel | kHitOnStateIcon))
        UserExpand(hit.item, kExpandToggle);
      return 0;
    }
    case WM_RBUTTONDOWN:
      lastX_ = x, lastY_ = y;
      ButtonDown(2, wParam, x, y);
      ContextMenuAt(x, y);
      return 0;
    case WM_MBUTTONDOWN:
      lastX_ = x, lastY_ = y;
      ButtonDown(4, wParam, x, y);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      lastX_ = x, lastY_ = y;
      ButtonUp(message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4, wParam, x, y);
      return 0;
    case WM_CONTEXTMENU:
      // The position (-1, -1) means that the menu was asked for by keyboard, so the last known
      // mouse position is used.
      if (x == -1 && y == -1) ContextMenuAt(lastX_, lastY_);
      else ContextMenuAt(x, y);
      return 0;
    case WM_KEYDOWN: {
      int16_t code = static_cast<int16_t>(wParam);
      // The key code goes out by reference: a handler can set it to 0 to suppress the key, or to
      // another code, which is then acted on instead.
      events_.Fire(DISPID_EV_KEYDOWN, {VarRefI2(&code), VarI2(0)});
      if (code != 0) OnKeyDownInTree(code);
      return 0;
    }
    case WM_KEYUP: {
      int16_t code = static_cast<int16_t>(wParam);
      events_.Fire(DISPID_EV_KEYUP, {VarRefI2(&code), VarI2(0)});
      return 0;
    }
    case WM_CHAR: {
      int16_t code = static_cast<int16_t>(wParam);
      events_.Fire(DISPID_EV_KEYPRESS, {VarRefI2(&code)});
      return 0;
    }
    case WM_COMMAND: {
      UINT id = LOWORD(wParam);
      // Menu commands only (no control handle, code 0); commands of child
      // controls are left alone.
      if (lParam == 0 && HIWORD(wParam) == 0 && IsMenuCommand(id))
        events_.Fire(DISPID_EV_MENUCOMMAND, {VarI4(static_cast<int32_t>(id))});
      return 0;
    }
    case WM_NOTIFY:
      return 0;
    default:
      // Anything not handled above gets the window's default treatment.
      return window_.BaseWindowProc(message, wParam, lParam);
  }
}

LRESULT CRamulo::OnTreeMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  // handled is cleared only in the default case, so a 0 returned from any other case is the real
  // answer and OnMessage looks no further. A state image list takes up room in a row and is
  // therefore passed to the geometry calls.
  const bool stateImages = ImageList(TVSIL_STATE) != nullptr;
  switch (message) {
    case TVM_INSERTITEMW: {
      auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
      if (!ins) return 0;
      const TVITEMW& it = ins->item;
      // Fields whose mask bit is missing keep the defaults of TreeItemData.
      TreeItemData d;
      if ((it.mask & TVIF_TEXT) && it.pszText) d.text = it.pszText;
      if (it.mask & TVIF_IMAGE) d.image = it.iImage;
      if (it.mask & TVIF_SELECTEDIMAGE) d.selectedImage = it.iSelectedImage;
      if (it.mask & TVIF_PARAM) d.data = it.lParam;
      // Only bits named in the mask are taken: state 0x22 with mask 0x20 stores 0x20.
      if (it.mask & TVIF_STATE) d.state = it.state & it.stateMask;
      // A null insert position means after the last sibling.
      HTREEITEM_ID after = ins->hInsertAfter ? ItemIdOf(ins->hInsertAfter) : kItemLast;
      return static_cast<LRESULT>(tree_.Insert(ItemIdOf(ins->hParent), after, d));
    }
    case TVM_DELETEITEM: {
      bool ok = false;
      DeleteItems(ItemIdOf(reinterpret_cast<HTREEITEM>(lParam)), &ok);
      return ok ? 1 : 0;
    }
    case TVM_EXPAND: {
      HTREEITEM_ID item = ItemIdOf(reinterpret_cast<HTREEITEM>(lParam));
      // Unlike UserExpand, this fires no Expand or Collapse event. Collapsing a branch that holds
      // the caret still moves it and fires NodeClick.
      if (!tree_.Expand(item, static_cast<unsigned>(wParam))) return 0;
      ProgramExpandCaretCheck(item);
      return 1;
    }
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(tree_.Count());
    case TVM_GETNEXTITEM:
      return static_cast<LRESULT>(tree_.GetNext(ItemIdOf(reinterpret_cast<HTREEITEM>(lParam)),
                                                static_cast<unsigned>(wParam)));
    case TVM_SELECTITEM: {
      HTREEITEM_ID item = ItemIdOf(reinterpret_cast<HTREEITEM>(lParam));
      if (item != 0 && !tree_.IsItem(item)) return 0;
      switch (static_cast<UINT>(wParam)) {
        case TVGN_CARET:
          // Clearing the caret goes straight to the tree and raises no event.
          if (item == 0) {
            tree_.SetCaret(0);
            return 1;
          }
          ChangeCaret(item);
          return 1;
        case TVGN_DROPHILITE:
          return tree_.SetDropHilite(item) ? 1 : 0;
        case TVGN_FIRSTVISIBLE:
          return tree_.SetFirstVisible(item) ? 1 : 0;
        default:
          return 0;
      }
    }
    case TVM_GETITEMW: {
      auto* it = reinterpret_cast<TVITEMW*>(lParam);
      if (!it) return 0;
      HTREEITEM_ID item = ItemIdOf(it->hItem);
      const TreeItemData* d = tree_.Get(item);
      if (!d) return 0;
      if ((it->mask & TVIF_TEXT) && it->pszText && it->cchTextMax > 0) {
        // cchTextMax includes the terminating zero. A ten-character label read into a buffer of 5
        // yields 4 characters and the zero; the check for a positive size keeps the subtraction
        // from wrapping.
        size_t n = std::min(d->text.size(), static_cast<size_t>(it->cchTextMax) - 1);
        d->text.copy(it->pszText, n);
        it->pszText[n] = 0;
      }
      if (it->mask & TVIF_IMAGE) it->iImage = d->image;
      if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = d->selectedImage;
      if (it->mask & TVIF_PARAM) it->lParam = static_cast<LPARAM>(d->data);
      if (it->mask & TVIF_STATE) it->state = tree_.StateOf(item) & it->stateMask;
      return 1;
    }
    case TVM_SETITEMW: {
      auto* it = reinterpret_cast<const TVITEMW*>(lParam);
      if (!it) return 0;
      HTREEITEM_ID item = ItemIdOf(it->hItem);
      TreeItemData* d = tree_.GetMutable(item);
      if (!d) return 0;
      if ((it->mask & TVIF_TEXT) && it->pszText) d->text = it->pszText;
      if (it->mask & TVIF_IMAGE) d->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) d->selectedImage = it->iSelectedImage;
      if (it->mask & TVIF_PARAM) d->data = it->lParam;
      if (it->mask & TVIF_STATE) {
        // State goes through SetState with its mask, so bits outside the mask keep their value. If
        // the expanded bit is involved, the item may now be collapsed over the caret, hence the
        // check.
        tree_.SetState(item, it->state, it->stateMask);
        if (it->stateMask & TVIS_EXPANDED) ProgramExpandCaretCheck(item);
      }
      return 1;
    }
    case TVM_GETITEMSTATE:
      // This message carries the item in wParam and the wanted bits in lParam.
      return static_cast<LRESULT>(tree_.StateOf(ItemIdOf(reinterpret_cast<HTREEITEM>(wParam))) &
                                  static_cast<UINT>(lParam));
    case TVM_SORTCHILDREN:
      return tree_.SortChildrenByText(ItemIdOf(reinterpret_cast<HTREEITEM>(lParam)), wParam != 0) ? 1 : 0;
    case TVM_SORTCHILDRENCB: {
      auto* cb = reinterpret_cast<const TVSORTCB*>(lParam);
      if (!cb || !cb->lpfnCompare) return 0;
      // The caller's function gets the two values supplied by SortChildren plus its own sort
      // parameter, unchanged.
      PFNTVCOMPARE compare = cb->lpfnCompare;
      LPARAM sortParam = cb->lParam;
      return tree_.SortChildren(ItemIdOf(cb->hParent),
                                [compare, sortParam](int64_t a, int64_t b) {
                                  return compare(static_cast<LPARAM>(a), static_cast<LPARAM>(b), sortParam);
                                })
                 ? 1
                 : 0;
    }
    case TVM_ENSUREVISIBLE:
      return tree_.EnsureVisible(ItemIdOf(reinterpret_cast<HTREEITEM>(lParam))) ? 1 : 0;
    case TVM_SETIMAGELIST: {
      UINT kind = static_cast<UINT>(wParam);
      if (kind != TVSIL_NORMAL && kind != TVSIL_STATE) return 0;
      // The previous list goes back to the caller and is not destroyed here. A null list is stored
      // as such, and ImageList then answers as if none had been set.
      HIMAGELIST old = ImageList(kind);
      imageLists_[kind] = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(ImageList(static_cast<UINT>(wParam)));
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (!info) return 0;
      HitTestResult h = tree_.HitTest(info->pt.x, info->pt.y, width_, height_, stateImages);
      info->flags = h.flags;
      info->hItem = ItemOf(h.item);
      return static_cast<LRESULT>(h.item);
    }
    case TVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<TVRECT*>(lParam);
      RowRect row;
      // The item is named inside the structure that also receives the answer, so it is read before
      // the edges are written. An item without a row to show gives 0.
      if (!rect || !tree_.IsItem(ItemIdOf(rect->item)) || !tree_.RowOf(ItemIdOf(rect->item), stateImages, row))
        return 0;
      rect->top = row.top;
      rect->bottom = row.bottom;
      // A nonzero wParam asks for the label alone, 0 for the full width of the row.
      rect->left = wParam ? row.labelLeft : 0;
      rect->right = wParam ? row.labelRight : width_;
      return 1;
    }
    case TVM_EDITLABELW:
      return reinterpret_cast<LRESULT>(EditLabel(ItemIdOf(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_ENDEDITLABELNOW: {
      // Noted before the edit is closed, since afterwards there is no telling whether one was
      // open.
      bool open = editBox_ != nullptr;
      EndLabelEdit(wParam != 0);
      return open ? 1 : 0;
    }
    case TVM_GETEDITCONTROL:
      return reinterpret_cast<LRESULT>(LabelEditBox());
    default:
      *handled = false;
      return 0;
  }
}

// ---------------------------------------------------------------- IRamulo

void CRamulo::CheckItemArg(HTREEITEM_ID item, bool allowNone, const char16_t* what) const {
  // An item of 0 passes when allowNone is set; any other value must name an existing item, or a
  // ComError naming the calling member is thrown.
  if (allowNone && item == 0) return;
  if (!tree_.IsItem(item)) throw ComError(E_INVALIDARG, std::u16string(what) + u": no such tree item");
}

HRESULT CRamulo::get_Handle(OLE_HANDLE* ItemId) {
  if (!ItemId) return E_INVALIDARG;
  *ItemId = OleHandleOf(Window());
  return S_OK;
}

HRESULT CRamulo::AddItem(HTREEITEM_ID PatentItemID, BSTR ItemText, int32_t NImage, int32_t NSelectImage,
                         HTREEITEM_ID HInsertAfter, HTREEITEM_ID* ItemId) {
  if (!ItemId) return E_INVALIDARG;
  *ItemId = 0;
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    // Without a window the call succeeds, and the item id stays 0.
    if (!Window()) return S_OK;
    if (PatentItemID != kItemRoot) CheckItemArg(PatentItemID, true, u"AddItem");
    // First, last and sort are positions, not items, and skip the check.
    if (HInsertAfter != kItemFirst && HInsertAfter != kItemLast && HInsertAfter != kItemSort) {
      CheckItemArg(HInsertAfter, true, u"AddItem");
      // The parent may be given as kItemRoot or 0 for the top level, where Parent returns 0, so
      // both are compared as 0. Inserting under 5 after an item whose parent is 3 is refused.
      if (HInsertAfter != 0 && tree_.Parent(HInsertAfter) != (PatentItemID == kItemRoot ? 0 : PatentItemID))
        throw ComError(E_INVALIDARG, u"AddItem: the item to insert after is not a child of the parent");
    }
    TreeItemData d;
    // The stored length is used, so a null BSTR gives an empty label and embedded zeros are kept.
    d.text.assign(ItemText ? ItemText : u"", SysStringLen(ItemText));
    d.image = NImage;
    d.selectedImage = NSelectImage;
    *ItemId = tree_.Insert(PatentItemID, HInsertAfter, d);
    return S_OK;
  });
}

HRESULT CRamulo::SetContextMenu(OLE_HANDLE Val) {
  menu_ = MenuOfOleHandle(Val);
  return S_OK;
}

HRESULT CRamulo::SetImageList(OLE_HANDLE Val, int32_t NImageListType) {
  // A zero handle is ignored, so a list cannot be removed this way; TVM_SETIMAGELIST with a null
  // list does that.
  if (Val == 0 || !Window()) return S_OK;
  if (NImageListType != static_cast<int32_t>(TVSIL_NORMAL) && NImageListType != static_cast<int32_t>(TVSIL_STATE)) {
    SetRamuloErrorInfo(IID_IRamulo, E_INVALIDARG, u"SetImageList: unknown image list kind");
    return E_INVALIDARG;
  }
  imageLists_[static_cast<UINT>(NImageListType)] = ImageListOfOleHandle(Val);
  return S_OK;
}

HRESULT CRamulo::GetNextItem(HTREEITEM_ID HItem, RamuloNextItemEnum NCode, HTREEITEM_ID* NextItemId) {
  if (!NextItemId) return E_INVALIDARG;
  *NextItemId = 0;
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    // Checked before the window, so an unknown code is an error even when there is no tree to ask.
    if (NCode < ksTVGN_ROOT || NCode > ksTVGN_CARET) throw ComError(E_INVALIDARG, u"GetNextItem: unknown relation code");
    if (!Window()) return S_OK;
    // Siblings, parent and visible neighbours need a real starting item. A child may also be asked
    // of the root or of 0, and the remaining codes do not have their item checked.
    switch (NCode) {
      case ksTVGN_NEXT: case ksTVGN_PREVIOUS: case ksTVGN_PARENT:
      case ksTVGN_NEXTVISIBLE: case ksTVGN_PREVIOUSVISIBLE:
        CheckItemArg(HItem, false, u"GetNextItem");
        break;
      case ksTVGN_CHILD:
        if (HItem != kItemRoot) CheckItemArg(HItem, true, u"GetNextItem");
        break;
      default:
        break;
    }
    *NextItemId = tree_.GetNext(HItem, static_cast<unsigned>(NCode));
    return S_OK;
  });
}

HRESULT CRamulo::LoadFromFile(BSTR FileName, VARIANT_BOOL* Result) {
  if (!Result) return E_INVALIDARG;
  *Result = VARIANT_FALSE;
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    // No window or an empty name is not an error: the call returns S_OK with Result false, just as
    // when LoadTreeFile reports failure.
    if (!Window() || SysStringLen(FileName) == 0) return S_OK;
    // The edited item may not survive the load, so the edit ends before the tree is touched.
    EndLabelEdit(true);
    if (LoadTreeFile(tree_, PathOf(FileName))) *Result = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CRamulo::SaveToFile(BSTR FileName, VARIANT_BOOL* Result) {
  if (!Result) return E_INVALIDARG;
  *Result = VARIANT_FALSE;
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    if (!Window() || SysStringLen(FileName) == 0) return S_OK;
    if (SaveTreeFile(tree_, PathOf(FileName))) *Result = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CRamulo::get_Items(VARIANT* pVal) {
  if (!pVal) return E_INVALIDARG;
  VariantInit(pVal);
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    std::vector<std::u16string> lines = CollectTreeLines(tree_);
    // An empty tree leaves the result as an empty variant, not as an array of length zero.
    if (lines.empty()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(lines.size()));
    if (!array) throw std::bad_alloc();
    for (size_t i = 0; i < lines.size(); ++i) {
      Bstr text(lines[i]);
      int32_t index = static_cast<int32_t>(i);
      // SafeArrayPutElement stores its own copy of the string, so text can free its own on each
      // pass.
      HRESULT hr = SafeArrayPutElement(array, &index, text.GetBSTR());
      if (FAILED(hr)) {
        // Until it is put into pVal the array belongs to this method, and must be destroyed before
        // the throw.
        SafeArrayDestroy(array);
        throw ComError(hr);
      }
    }
    // Set only once all lines are in, so a failure part way leaves pVal empty.
    pVal->vt = VT_ARRAY | VT_BSTR;
    pVal->parray = array;
    return S_OK;
  });
}

HRESULT CRamulo::put_Items(VARIANT newVal) {
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    const VARIANT* v = &newVal;
    // Script callers may pass a reference to another variant; one such level is unwrapped.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    std::vector<std::u16string> lines;
    // A plain string counts as a single line. A value that is neither a string nor a
    // one-dimensional string array leaves the list empty, and the tree is then built from no
    // lines.
    if (v->vt == VT_BSTR) {
      lines.emplace_back(v->bstrVal ? v->bstrVal : u"", SysStringLen(v->bstrVal));
    } else if (v->vt == (VT_ARRAY | VT_BSTR) && SafeArrayGetDim(v->parray) == 1) {
      int32_t lo = 0, hi = -1;
      SafeArrayGetLBound(v->parray, 1, &lo);
      SafeArrayGetUBound(v->parray, 1, &hi);
      // The counter is 64 bits wide so that it can step past an upper bound of 2147483647. The
      // starting bounds 0 and -1 make the loop run zero times if they are not replaced.
      for (int64_t i = lo; i <= hi; ++i) {
        int32_t index = static_cast<int32_t>(i);
        BSTR element = nullptr;
        CheckHr(SafeArrayGetElement(v->parray, &index, &element));
        Bstr text(element, false);
        lines.push_back(text.Utf16());
      }
    }
    // The tree is touched only after every element has been read, so an error in the array leaves
    // the old items in place.
    if (!Window()) return S_OK;
    EndLabelEdit(true);
    BuildTreeFromLines(tree_, lines);
    return S_OK;
  });
}

HRESULT CRamulo::get_ReadOnly(VARIANT_BOOL* pVal) {
  if (!pVal) return E_INVALIDARG;
  *pVal = readOnly_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CRamulo::put_ReadOnly(VARIANT_BOOL newVal) {
  readOnly_ = newVal != VARIANT_FALSE;
  return S_OK;
}

HRESULT CRamulo::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  // The events interface is the only one offered. By COM rules the pointer handed out carries a
  // reference, hence the AddRef.
  if (iid != DIID__DRamuloEvents) return CONNECT_E_NOCONNECTION;
  *point = &events_;
  events_.AddRef();
  return S_OK;
}

HRESULT CRamulo::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IRamulo ? S_OK : S_FALSE;
}

HRESULT CRamulo::CreateControlWindow(HWND parent, int id, HWND* window) {
  if (window) *window = nullptr;
  CWnd* p = nullptr;
  if (parent) {
    // A null parent is allowed, but a given handle must belong to a known CWnd. A control that
    // already has its window answers E_UNEXPECTED and keeps it.
    p = CWnd::FromHandle(parent);
    if (!p) return E_INVALIDARG;
  }
  if (Window()) return E_UNEXPECTED;
  if (!CreateTreeWindow(p, id)) return E_FAIL;
  if (window) *window = Window();
  return S_OK;
}

HRESULT CRamulo::DestroyControlWindow() {
  DestroyTreeWindow();
  return S_OK;
}

HRESULT CRamulo::GetControlWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = Window();
  return S_OK;
}

// ---------------------------------------------------------------- IDispatch

HRESULT CRamulo::GetIDsOfNames(const char16_t* name, DISPID* id) {
  return LookupDispName(kNames, sizeof(kNames) / sizeof(kNames[0]), name, id);
}

// Late-bound entry: unpacks the arguments, calls the same methods as direct callers, and packs the
// answer into out. Errors thrown while unpacking go to GuardMember like those from the members.
HRESULT CRamulo::Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) {
  return GuardMember(IID_IRamulo, [&]() -> HRESULT {
    InvokeArgs a(params);
    Variant out;
    HRESULT hr = S_OK;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // The count must match exactly, so arguments cannot be left out.
    auto need = [&](uint32_t n) {
      if (a.Count() != n) throw ComError(DISP_E_BADPARAMCOUNT);
    };
    switch (id) {
      case DISPID_RAMULO_HANDLE: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        need(0);
        OLE_HANDLE h = 0;
        hr = get_Handle(&h);
        out = Variant(static_cast<int>(h));
        break;
      }
      case DISPID_RAMULO_ADDITEM: {
        need(5);
        Bstr text = a.Text(1);
        HTREEITEM_ID item = 0;
        // Arguments are numbered in the order of the method's parameters: 0 is the parent, 1 the
        // text, 4 the item to insert after.
        hr = AddItem(a.Int64(0), text.GetBSTR(), a.Int(2), a.Int(3), a.Int64(4), &item);
        // Item ids are 64 bits wide, so the type and value are set directly.
        out.vt = VT_I8;
        out.llVal = item;
        break;
      }
      case DISPID_RAMULO_SETCONTEXTMENU:
        need(1);
        hr = SetContextMenu(a.Int(0));
        break;
      case DISPID_RAMULO_SETIMAGELIST:
        need(2);
        hr = SetImageList(a.Int(0), a.Int(1));
        break;
      case DISPID_RAMULO_GETNEXTITEM: {
        need(2);
        HTREEITEM_ID item = 0;
        hr = GetNextItem(a.Int64(0), static_cast<RamuloNextItemEnum>(a.Int(1)), &item);
        out.vt = VT_I8;
        out.llVal = item;
        break;
      }
      case DISPID_RAMULO_LOADFROMFILE:
      case DISPID_RAMULO_SAVETOFILE: {
        need(1);
        Bstr name = a.Text(0);
        VARIANT_BOOL ok = VARIANT_FALSE;
        hr = id == DISPID_RAMULO_LOADFROMFILE ? LoadFromFile(name.GetBSTR(), &ok) : SaveToFile(name.GetBSTR(), &ok);
        out = Variant(ok != VARIANT_FALSE);
        break;
      }
      case DISPID_RAMULO_ITEMS:
        // Property writes return at once, since they have no value to pack.
        if (put) {
          need(1);
          Variant value(a.At(0));
          return put_Items(value);
        }
        need(0);
        hr = get_Items(out.GetAddress());
        break;
      case DISPID_RAMULO_READONLY:
        if (put) {
          need(1);
          return put_ReadOnly(a.Bool(0) ? VARIANT_TRUE : VARIANT_FALSE);
        }
        need(0);
        {
          VARIANT_BOOL v = VARIANT_FALSE;
          hr = get_ReadOnly(&v);
          out = Variant(v != VARIANT_FALSE);
        }
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // result may be null when the caller wants no value, and is left untouched on failure. Detach
    // hands the content over, so out does not free it.
    if (SUCCEEDED(hr) && result) {
      VariantClear(result);
      *result = out.Detach();
    }
    return hr;
  });
}

}  // namespace zavek::ramulo
