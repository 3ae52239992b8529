#pragma once
// The library module: class factories of the two controls and their
// property pages, self-registration into the class registry and the
// registry store, and the message hook that gives every input message to
// the controls' key handling first.
#include <string>

#include "platform/com/ComBase.h"
#include "platform/os/RegistryStore.h"
#include "platform/ui/WinTypes.h"

namespace zavek::ramulo {

constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// Registry keys written by registration.
std::string ClassKey(const CLSID& clsid);    // "CLSID\\{...}"
std::string TypeLibKey();                     // "TypeLib\\{...}\\1.0"

// The store registration writes to: by default the user's registry file
// (RegistryStore default path); tests and installers may point it elsewhere
// (null: back to the default).
void SetRegistrationStorePath(const std::string& path);

// A failure to inject into the next registration or unregistration: the
// given step fails as if the store could not be written.
enum class RegistrationFault { None, TypeLib, Class };
void InjectRegistrationFault(RegistrationFault fault);

// The library's own strings (string table).
const char16_t* RamuloString(int id);

// The message hook: true while installed (from module start to module end).
bool IsMessageHookInstalled();
// The library's message pre-translation: walks from window up through its
// parents to a tree control and gives the message to its key handling;
// true when the message was consumed.
bool RamuloPreTranslateMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers an input message as the thread's message loop would with the
// hook installed: consumed messages become WM_NULL (both parameters 0)
// before they reach the window.
LRESULT DeliverInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zavek::ramulo

// Exports of the library.
extern "C" {
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
// Makes the four classes available in this process's class registry only.
HRESULT ZavekRegisterClasses();
}
