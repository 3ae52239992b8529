/*
 * Answers the host's calls into the add-in: its numbers and name, start-up, commands and
 * registration. LibInterfaceNotifyEntry connects to the host and sets up the services;
 * LIBRARYENTRY then checks the active document, passes the command on and leaves a failure text
 * that LibraryCommandFailure returns.
 */
#include "shell/Exports.h"

#include <string>

#include "platform/os/ModulePath.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/TextCodec.h"
#include "shell/AddinServices.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/HostConnection.h"
#include "shell/Resources.h"
#include "shell/Settings.h"

namespace {
std::string g_registryPath;
}

void SetRegistryStorePath(const std::string& path) { g_registryPath = path; }

unsigned LIBRARYID() { return kLibraryId; }

const char16_t* LIBRARYNAMEW() { return LoadLibraryString(kStringLibraryTitle); }

int LibToolBarId(int first, int second) { return (first != 0 && second == 0) ? kToolbarId : -1; }

// Types 0 to 3 give 1000, 2000, 3000 and 4000; anything else gives 0.
int LibraryBmpBeginID(int type) { return (type >= 0 && type <= 3) ? (type + 1) * 1000 : 0; }

int LibIsOnApplication7() { return 1; }

int LibInterfaceNotifyEntry() {
  ConnectToHost();
  // The version is checked here, once the host can be asked.
  CheckHostVersion(true);
  AttachHostServices();
  LoadSettings();
  InstallAddinServices();
  AdviseApplicationEvents();
  // The library's host text is read only from major version 17 on.
  if (g_HostMajorVersion <= 16 || !g_Api7Application) return 0;
  ComPtr<zavek::host::IApplicationLibrary> library = g_Api7Application->Library(LoadLibraryString(kStringLibraryTitle));
  if (library) g_LibraryHostName = Bstr(library->HostText());
  return 0;
}

void LIBRARYENTRY(unsigned command) {
  try {
    // Also false without an application, which is why g_Api7Application can be used unchecked
    // below.
    if (!CheckHostVersion(false) || g_IsBusy) return;
    ClearCommandFailure();
    ComPtr<zavek::host::IDocument> document = g_Api7Application->ActiveDocument();
    if (!document) {
      ShowHostMessage(LoadLibraryString(kStringNoDocuments));
      ReportCommandFailure(LoadLibraryString(kStringNoDocuments));
      return;
    }
    int type = document->Type();
    if (type == zavek::host::kDocumentAssembly) {
      ShowHostMessage(LoadLibraryString(kStringNotAPart));
      ReportCommandFailure(LoadLibraryString(kStringNotAPart));
      return;
    }
    if (type != zavek::host::kDocumentPart) return;
    ComPtr<zavek::host::IDocumentFrame> frame = document->Frame(0);
    // Repeated on each command; sinks that exist already are found and kept.
    if (frame) AdviseDocumentFrameEvents(document->Reference(), frame.Get());
    // The document's reference is given up before the command runs, as a command can take long or
    // change the active document.
    document = nullptr;
    RunCommand(command);
  } catch (const ComError& e) {
    ShowModuleMessage(e.Message());
    ReportCommandFailure(e.Message());
  }
}

const char* LibraryCommandFailure() {
  // Static, so the returned pointer stays valid after the return, until the next call replaces the
  // text.
  static std::string text;
  text = zavek::os::Utf16ToUtf8(CommandFailure());
  return text.c_str();
}

HRESULT DllRegisterServer() {
  zavek::os::RegistryStore store(g_registryPath);
  // A store that did not load or is damaged is left as it is, rather than saved over.
  if (!store.Load() || store.IsDamaged()) return E_UNEXPECTED;
  store.CreateKey(kAddinRegistryKey);
  std::string path = zavek::os::ModulePathOf(g_ModuleHandle);
  if (path.size() > 260) path.resize(260);
  store.SetString(kAddinRegistryKey, "Path", path);
  store.SetDword(kAddinRegistryKey, "AutoConnect", 1);
  return store.Save() ? S_OK : E_UNEXPECTED;
}

HRESULT DllUnregisterServer() {
  zavek::os::RegistryStore store(g_registryPath);
  if (!store.Load() || store.IsDamaged()) return E_UNEXPECTED;
  if (!store.DeleteKey(kAddinRegistryKey)) return E_UNEXPECTED;
  return store.Save() ? S_OK : E_UNEXPECTED;
}
