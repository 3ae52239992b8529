#pragma once
// The tree view control's own key handling, decided before the tree view
// sees a key: Enter asks for a label edit, Delete for the removal of the
// selected item, F2 opens the label editor and Escape closes it.

namespace zavek::ramulo {

constexpr int VK_RETURN_KEY = 0x0D;
constexpr int VK_ESCAPE_KEY = 0x1B;
constexpr int VK_DELETE_KEY = 0x2E;
constexpr int VK_F2_KEY = 0x71;

enum class KeyAction {
  None,              // the key goes on to the tree view
  FireBeforeLabelEdit,
  CancelLabelEdit,   // end label editing and discard the text
  FireAfterLabelEdit,
  StartLabelEdit,    // start editing the selected item's label
};

struct KeyDecision {
  KeyAction action = KeyAction::None;
  bool consumed = false;
};

struct KeyContext {
  bool readOnly = false;
  bool focusInside = false;  // the focus is the control's window or one of its children
  bool hasSelection = false;
  bool editing = false;      // a label edit box is open
};

// The decision for a WM_KEYDOWN of virtual key vk.
KeyDecision DecideKey(int vk, const KeyContext& context);

}  // namespace zavek::ramulo
