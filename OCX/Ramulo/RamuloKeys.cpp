/*
 * Maps a key and the control's state to an action, without performing it.
 */
#include "OCX/Ramulo/RamuloKeys.h"

namespace zavek::ramulo {

KeyDecision DecideKey(int vk, const KeyContext& c) {
  KeyDecision d;
  // A read-only control, or one without the focus, leaves every key to the tree view, even Escape
  // during a label edit.
  if (c.readOnly || !c.focusInside) return d;
  switch (vk) {
    case VK_RETURN_KEY:
      d = {KeyAction::FireBeforeLabelEdit, true};
      break;
    case VK_ESCAPE_KEY:
      if (c.editing) d = {KeyAction::CancelLabelEdit, true};
      break;
    case VK_DELETE_KEY:
      if (c.hasSelection) d = {KeyAction::FireAfterLabelEdit, true};
      break;
    case VK_F2_KEY:
      if (c.hasSelection) d = {KeyAction::StartLabelEdit, true};
      break;
    default:
      break;
  }
  return d;
}

}  // namespace zavek::ramulo
