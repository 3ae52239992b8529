#pragma once
// The add-in's connection to the host, its globals and the small host helpers
// every other part of the add-in uses to show messages, ask questions, find
// files beside the library, open the help and clean number texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/CoreMessages.h"
#include "platform/com/Bstr.h"
#include "platform/host/HostApi.h"
#include "platform/ui/Window.h"

// ---------------------------------------------------------------- globals

// The host object (API5 generation); null until ConnectToHost succeeds.
extern ComPtr<zavek::host::IKompasObject> g_Api5Object;
// The host application (API7 generation); null until ConnectToHost succeeds.
extern ComPtr<zavek::host::IApplication> g_Api7Application;
// The host's major version, written by every CheckHostVersion call (0 while unknown).
extern int32_t g_HostMajorVersion;
// The add-in's own module: an address inside libZavek_Mill.so.
extern const void* g_ModuleHandle;
// Attached to the host's main window while connected; parent of the add-in's dialogs.
extern CWnd g_HostMainWindow;
// Set while a synchronisation, the first-use actions or a host panel run.
extern uint8_t g_IsBusy;

// Keeps g_IsBusy set for its lifetime and restores the previous value, also
// when an exception leaves the scope.
class BusyScope {
 public:
  BusyScope() : previous_(g_IsBusy) { g_IsBusy = 1; }
  ~BusyScope() { g_IsBusy = previous_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  uint8_t previous_;
};
// On hosts above 16: the text the host keeps for this library.
extern Bstr g_LibraryHostName;

// The add-in's message caption.
// kModuleCaption: core/CoreMessages.h

// ---------------------------------------------------------------- connection

// Finds the host's API library "libkhost.so" in the running program's folder,
// calls its CreateKompasObject and keeps the host object and its application.
// Does nothing when already connected. Returns true when connected. A missing
// library or export leaves both globals null; a failed interface query other
// than E_NOINTERFACE throws ComError. The library stays loaded for the life of
// the process (the objects it made live in it).
bool ConnectToHost();
// The same from a host object already at hand (what CreateKompasObject gave).
bool ConnectToHostObject(IUnknown* hostObject);
// Connects the core's message sink to the host's message box and attaches
// g_HostMainWindow to the host's main window (done by LibInterfaceNotifyEntry).
void AttachHostServices();
// Releases the per-action host interfaces and the application, disconnects the
// core's message sink, detaches the main window and frees the text dictionary.
// g_Api5Object stays until the library is unloaded.
void ReleaseHost();
// Releases everything of the host, g_Api5Object included: the last step of
// the library's unload (UnloadLibrary, shell/AddinServices.h).
void LibraryDetach();

// Accepts major 16 or later, or 15 when the third number is 2.
bool IsHostVersionAccepted(int major, int minor, int release, int build);
// Asks the host its version, stores the major in g_HostMajorVersion and
// applies IsHostVersionAccepted. Without a host: false. When refused and
// showMessage is set, shows the host error message
// "Приложение должно работать в версии КОМПАС-3D не ниже V16.1".
bool CheckHostVersion(bool showMessage);

// ---------------------------------------------------------------- messages

// A host message with the text in the host's 8-bit code page.
void ShowHostMessage(const std::u16string& text);
// A host error message.
void ShowHostError(const std::u16string& text);
// A yes/no question: below host 17 the host's own question, from 17 on the
// application's message box (caption "Модуль ЗАВЕК. Фрезерная обработка",
// flags 33, the two button captions). parent may be null (the host's main
// window then owns the box). True when confirmed.
bool AskHostYesNo(const std::u16string& text, const std::u16string& confirmCaption,
                  const std::u16string& cancelCaption, CWnd* parent = nullptr);
// A plain message box with the caption " " (dumps, failures of external programs).
void ShowDebugText(const std::u16string& text);
// A message of the add-in through the host's message box: caption
// "Модуль ЗАВЕК", style 48 (exclamation, OK).
void ShowModuleMessage(const std::u16string& text);

// ---------------------------------------------------------------- strings and files

// The library's string `id` (through the host, else the add-in's own table).
// One static buffer shared by all calls: the next call overwrites it, so
// callers copy the text at once. Empty text for an unknown id.
const char16_t* LoadLibraryString(int id);
// The folder of the library file followed by fileName, into buffer (size in
// characters, terminator included). False (buffer empty) when the library path
// is unknown or the result does not fit.
bool MakeModuleFilePath(char16_t* buffer, const char16_t* fileName, size_t bufferSize);
// The same without a size limit; empty when the library path is unknown.
std::u16string MakeModuleFilePath(std::u16string_view fileName);
// The folder of the module holding that address, no trailing '/'. When it
// cannot be had: the host error message "Error:\nPath for Zavek-modul not
// found" and an empty text.
std::u16string GetModuleFolder(const void* module);
// The help file "Zavek_Mill.chm" beside the library, opened by the host at the topic.
void OpenHelp(int topic);
// The position of a host object among the part's objects of a type (85:
// local coordinate systems), or -1.
int FindObjectIndex(IUnknown* object, int typeCode);

// ---------------------------------------------------------------- number texts

// Every ',' becomes '.'; a text of digits, '-' and one decimal point is kept;
// any other text becomes empty.
std::u16string NormalizeNumberText(std::u16string_view text);
// The position of the first digit (npos when none); from there on every ','
// becomes '.'.
size_t SkipToNumber(std::string& text);
// The first ',' becomes '.'.
void CommaToPoint(std::string& text);
// The first '.' becomes ','.
void PointToComma(std::string& text);
// True when the text is empty or only blanks.
bool IsBlankText(std::string_view text);
