#pragma once
// Helpers shared by the operation panels: a control made on a tab with its
// caption, tip and hint, and the tests on the control a notification names.
#include <string>

#include "platform/com/ComBase.h"
#include "platform/com/ComError.h"
#include "platform/host/HostApi.h"

namespace panelcontrols {

// A new control of the kind on the tab, as the interface T; a host that
// makes none, or one of another kind, is an error of the host.
template <class T>
ComPtr<T> AddControl(zavek::host::IPropertyTab* tab, int kind, const std::u16string& caption,
                     const std::u16string& tip, const std::u16string& hint) {
  ComPtr<zavek::host::IPropertyControls> controls = tab->Controls();
  if (!controls) throw ComError(E_POINTER, "a tab of the operation panel has no controls");
  ComPtr<zavek::host::IPropertyControl> control = controls->Add(kind);
  if (!control) throw ComError(E_POINTER, "the host made no control");
  control->SetCaption(caption);
  control->SetTip(tip);
  control->SetHint(hint);
  ComPtr<T> typed = ComPtr<T>::QueryFrom(control.Get());
  if (!typed) throw ComError(E_NOINTERFACE, "a control of the operation panel has another kind");
  return typed;
}

template <class T>
ComPtr<T> AddControl(zavek::host::IPropertyTab* tab, int kind, const std::u16string& caption,
                     const std::u16string& tipAndHint) {
  return AddControl<T>(tab, kind, caption, tipAndHint, tipAndHint);
}

// True when the notified control is the panel's member (COM identity).
inline bool Same(zavek::host::IPropertyControl* control, IUnknown* member) {
  return member && IsSameComObject(control, member);
}

inline void Hide(zavek::host::IPropertyControl* control) {
  if (control) control->SetVisible(false);
}

}  // namespace panelcontrols
