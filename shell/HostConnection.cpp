/*
 * Holds the connection to the host and the services built on it: version check, messages, strings,
 * file paths and number texts. ConnectToHost loads the host library and fills the two global
 * interfaces; AttachHostServices then needs the application to attach the main window and route
 * core messages. ReleaseHost and LibraryDetach undo this. The message functions fall back to the
 * add-in's own message box while there is no application.
 */
#include "shell/HostConnection.h"

#include <algorithm>

#include "core/CoreMessages.h"
#include "platform/com/ComError.h"
#include "platform/os/ModulePath.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "shell/Resources.h"
#include "shell/UiTextDictionary.h"

using namespace zavek::host;

// Also the mark of an established connection: while it is set, neither connect function connects
// again.
ComPtr<IKompasObject> g_Api5Object;
ComPtr<IApplication> g_Api7Application;
int32_t g_HostMajorVersion = 0;
// An address inside this module, from which the module's own path and folder are found.
const void* g_ModuleHandle = &g_HostMajorVersion;
CWnd g_HostMainWindow;
uint8_t g_IsBusy = 0;
Bstr g_LibraryHostName;

namespace {
constexpr char16_t kQuestionCaption[] = u"Модуль ЗАВЕК. Фрезерная обработка";
}

// ---------------------------------------------------------------- connection

bool ConnectToHostObject(IUnknown* hostObject) {
  if (g_Api5Object) return true;
  if (!hostObject) return false;
  ComPtr<IKompasObject> api5;
  HRESULT hr = hostObject->QueryInterface(IKompasObject::kIid, reinterpret_cast<void**>(api5.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) {
    // An object without this interface is an ordinary "no"; any other failure is raised as a
    // ComError.
    if (hr == E_NOINTERFACE) return false;
    throw ComError(hr, "host object: no API5 interface");
  }
  g_Api5Object = api5;
  if (!g_Api7Application) g_Api7Application = g_Api5Object->Application7();
  return g_Api7Application != nullptr;
}

bool ConnectToHost() {
  if (g_Api5Object) return g_Api7Application != nullptr;
  std::string folder = zavek::os::ExecutableFolder();
  if (folder.empty()) return false;
  std::string path = folder + "/libkhost.so";
  // Kept loaded: the host objects live in this library.
  void* library = zavek::os::LoadLibraryForGood(path);
  if (!library) return false;
  auto create = reinterpret_cast<CreateKompasObjectFn>(zavek::os::LibrarySymbol(library, "CreateKompasObject"));
  if (!create) return false;
  IUnknown* object = create();
  if (!object) return false;
  bool connected = false;
  try {
    connected = ConnectToHostObject(object);
  } catch (...) {
    object->Release();
    throw;
  }
  // Gives back the reference that create() returned, as the catch branch does on an exception. The
  // connection lives on through the globals' own references.
  object->Release();
  return connected;
}

void AttachHostServices() {
  if (!g_Api7Application) return;
  if (!g_HostMainWindow.GetSafeHwnd()) g_HostMainWindow.Attach(g_Api7Application->MainWindow());
  SetCoreMessageHandler([](const std::u16string& text, const std::u16string& caption) {
    // Checked at each message, since the application may have been released after the handler was
    // set.
    if (!g_Api7Application) return;
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, caption.empty() ? kModuleCaption : caption,
                                  MB_OK | MB_ICONEXCLAMATION);
  });
}

void ReleaseHost() {
  SetCoreMessageHandler(nullptr);
  g_Api7Application = nullptr;
  // Detached, not destroyed: the main window belongs to the host.
  g_HostMainWindow.Detach();
  FreeUiTextDictionary();
}

// ReleaseHost alone leaves g_Api5Object set, and ConnectToHost then answers false without trying.
// Clearing it here makes a new connection possible.
void LibraryDetach() {
  ReleaseHost();
  g_Api5Object = nullptr;
}

bool IsHostVersionAccepted(int major, int, int release, int) {
  // 15 with release 2 passes, 15 with release 1 does not, and from 16 on every release does.
  return major >= 16 || (major == 15 && release == 2);
}

// Also refreshes g_HostMajorVersion, on which AskHostYesNo bases its choice of dialog. It becomes
// 0 without an application.
bool CheckHostVersion(bool showMessage) {
  if (!g_Api7Application) {
    g_HostMajorVersion = 0;
    return false;
  }
  int major = 0, minor = 0, release = 0, build = 0;
  g_Api7Application->GetVersion(major, minor, release, build);
  g_HostMajorVersion = major;
  bool accepted = IsHostVersionAccepted(major, minor, release, build);
  if (!accepted && showMessage) ShowHostError(u"Приложение должно работать в версии КОМПАС-3D не ниже V16.1");
  return accepted;
}

// ---------------------------------------------------------------- messages

void ShowHostMessage(const std::u16string& text) {
  if (g_Api7Application)
    g_Api7Application->ShowMessage(zavek::os::Utf16ToCp1251(text));
  else
    zavek::ui::ShowMessageBox(nullptr, text, kModuleCaption, MB_OK | MB_ICONINFORMATION);
}

void ShowHostError(const std::u16string& text) {
  if (g_Api7Application)
    g_Api7Application->ShowError(zavek::os::Utf16ToCp1251(text));
  else
    zavek::ui::ShowMessageBox(nullptr, text, kModuleCaption, MB_OK | MB_ICONERROR);
}

bool AskHostYesNo(const std::u16string& text, const std::u16string& confirmCaption,
                  const std::u16string& cancelCaption, CWnd* parent) {
  if (!g_Api7Application)
    return zavek::ui::ShowMessageBox(parent ? parent->GetSafeHwnd() : nullptr, text, kQuestionCaption,
                                     MB_OKCANCEL | MB_ICONQUESTION, {confirmCaption, cancelCaption}) == IDOK;
  // Before major version 17 the host's own question is used, and the captions and the parent have
  // no effect.
  if (g_HostMajorVersion < 17) return g_Api7Application->AskYesNo(zavek::os::Utf16ToCp1251(text)) == 1;
  HWND owner = parent && parent->GetSafeHwnd() ? parent->GetSafeHwnd() : g_Api7Application->MainWindow();
  // The two captions name the OK and Cancel buttons. Only OK counts as yes, so any other way of
  // leaving the box is a no.
  return g_Api7Application->MessageBox(owner, text, kQuestionCaption, MB_OKCANCEL | MB_ICONQUESTION,
                                       {confirmCaption, cancelCaption}) == IDOK;
}

void ShowDebugText(const std::u16string& text) { zavek::ui::ShowMessageBox(nullptr, text, u" ", MB_OK); }

void ShowModuleMessage(const std::u16string& text) {
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, MB_OK | MB_ICONEXCLAMATION);
  else
    zavek::ui::ShowMessageBox(nullptr, text, kModuleCaption, MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------- strings and files

const char16_t* LoadLibraryString(int id) {
  // Shared by all calls: the next one overwrites the text, so a caller that needs it longer must
  // copy it. Texts are cut to 259 characters plus the end mark.
  static char16_t buffer[260];
  std::u16string text;
  if (g_Api7Application) text = g_Api7Application->ModuleString(g_ModuleHandle, id);
  // The add-in's own resources step in when the host is absent or has no text for the id.
  if (text.empty()) text = ResourceString(id);
  size_t n = std::min(text.size(), sizeof(buffer) / sizeof(buffer[0]) - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return buffer;
}

std::u16string MakeModuleFilePath(std::u16string_view fileName) {
  std::string folder = zavek::os::ModuleFolderOf(g_ModuleHandle);
  if (folder.empty()) return {};
  return zavek::os::Utf8ToUtf16(folder) + u"/" + std::u16string(fileName);
}

bool MakeModuleFilePath(char16_t* buffer, const char16_t* fileName, size_t bufferSize) {
  if (!buffer || bufferSize == 0) return false;
  buffer[0] = 0;
  std::u16string path = MakeModuleFilePath(std::u16string_view(fileName ? fileName : u""));
  // The path is written whole or not at all: a buffer of 1024 takes up to 1023 characters, and on
  // failure it holds an empty text.
  if (path.empty() || path.size() + 1 > bufferSize) return false;
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return true;
}

std::u16string GetModuleFolder(const void* module) {
  std::string folder = zavek::os::ModuleFolderOf(module);
  if (folder.empty()) {
    ShowHostError(u"Error:\nPath for Zavek-modul not found");
    return {};
  }
  return zavek::os::Utf8ToUtf16(folder);
}

void OpenHelp(int topic) {
  char16_t path[1024];
  if (!MakeModuleFilePath(path, u"Zavek_Mill.chm", 1024)) return;
  if (g_Api7Application) g_Api7Application->OpenHelp(path, 1, topic);
}

int FindObjectIndex(IUnknown* object, int typeCode) {
  // Only type code 85 is searched, among the coordinate systems of the active document's top part;
  // everything else gives -1.
  if (!object || !g_Api7Application || typeCode != 85) return -1;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  if (!document) return -1;
  ComPtr<IPart> part = document->TopPart();
  if (!part) return -1;
  // COM promises equal pointers only for IUnknown, so both objects are asked for it and compared
  // by that when the direct comparison fails.
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf())))) return -1;
  int count = part->CoordinateSystemCount();
  for (int i = 0; i < count; ++i) {
    ComPtr<ICoordinateSystem> cs = part->CoordinateSystem(i);
    if (!cs) continue;
    if (static_cast<IUnknown*>(cs.Get()) == object) return i;
    ComPtr<IUnknown> other;
    if (SUCCEEDED(cs->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(other.ReleaseAndGetAddressOf()))) &&
        other.Get() == identity.Get())
      return i;
  }
  return -1;
}

// ---------------------------------------------------------------- number texts

std::u16string NormalizeNumberText(std::u16string_view text) {
  std::u16string out;
  bool point = false;
  for (char16_t c : text) {
    if (c == u',') c = u'.';
    if ((c >= u'0' && c <= u'9') || c == u'-') {
      out += c;
    } else if (c == u'.' && !point) {
      point = true;
      out += c;
    } else {
      // Cut here: a text with anything left over is not a number.
      return {};
    }
  }
  return out;
}

// For "D=12,5" the result is 2 and the text becomes "D=12.5". Commas before the first digit stay,
// a minus sign is not part of the position, and a text without digits is returned unchanged with
// npos.
size_t SkipToNumber(std::string& text) {
  size_t pos = text.find_first_of("0123456789");
  if (pos == std::string::npos) return pos;
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), ',', '.');
  return pos;
}

// Changes the first comma only, as a number has one separator; PointToComma works the same way in
// reverse.
void CommaToPoint(std::string& text) {
  size_t pos = text.find(',');
  if (pos != std::string::npos) text[pos] = '.';
}

void PointToComma(std::string& text) {
  size_t pos = text.find('.');
  if (pos != std::string::npos) text[pos] = ',';
}

// An empty text is blank too; a tab is not.
bool IsBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}
