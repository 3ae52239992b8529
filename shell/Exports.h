#pragma once
// The exports of the application-library protocol, called by the host.
#include "platform/com/ComBase.h"

#define ZAVEK_EXPORT extern "C" __attribute__((visibility("default")))

ZAVEK_EXPORT unsigned LIBRARYID();
ZAVEK_EXPORT const char16_t* LIBRARYNAMEW();
ZAVEK_EXPORT int LibToolBarId(int first, int second);
ZAVEK_EXPORT int LibraryBmpBeginID(int type);
ZAVEK_EXPORT int LibIsOnApplication7();
ZAVEK_EXPORT int LibInterfaceNotifyEntry();
ZAVEK_EXPORT void LIBRARYENTRY(unsigned command);
// Why the last LIBRARYENTRY command failed (UTF-8, the text the user was
// shown); an empty text when it did what it was asked. The host program
// fails a job step on it.
ZAVEK_EXPORT const char* LibraryCommandFailure();
ZAVEK_EXPORT HRESULT DllRegisterServer();
ZAVEK_EXPORT HRESULT DllUnregisterServer();

// The registry key of the add-in (under HKEY_LOCAL_MACHINE).
inline constexpr char kAddinRegistryKey[] = "HKEY_LOCAL_MACHINE\\Software\\ASCON\\KOMPAS-3D\\AddIns\\Modul Zavek.Mill";
// The registry store file used by the two registration exports; empty: the
// store's default file. Tests point it elsewhere.
void SetRegistryStorePath(const std::string& path);
