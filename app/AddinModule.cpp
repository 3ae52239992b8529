/*
 * Loads the add-in's shared library and drives it through exported functions looked up by name.
 * Load comes first, Connect then registers the library's title and command entry with the host,
 * and RunCommand calls that entry directly. They share handle_, which is null while nothing is
 * loaded. Exports missed by Symbol are collected as notes until TakeNotes empties the list.
 */
#include "AddinModule.h"

#include "platform/host/HostApplication.h"

#include <dlfcn.h>

#include <string>

using namespace zavek::host;

namespace {
typedef int (*NotifyEntryFn)();
typedef void (*LibraryEntryFn)(unsigned int);
typedef const char16_t* (*LibraryNameFn)();
} // namespace

AddinModule::~AddinModule()
{
    Unload();
}

bool AddinModule::Load(const std::string& path, std::string& error)
{
    // A second call succeeds without looking at the path; another library needs Unload first.
    if (handle_)
        return true;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error = e ? e : "dlopen failed";
        return false;
    }
    path_ = path;
    return true;
}

void* AddinModule::Symbol(const char* name)
{
    if (!handle_)
        return nullptr;
    dlerror();
    void* p = dlsym(handle_, name);
    if (!p)
        notes_.push_back(std::string("the add-in has no export ") + name + "; skipped");
    return p;
}

void AddinModule::Connect()
{
    if (auto notify = reinterpret_cast<NotifyEntryFn>(Symbol("LibInterfaceNotifyEntry")))
        notify();
    std::u16string title = u"Zavek_Mill";
    if (auto name = reinterpret_cast<LibraryNameFn>(Symbol("LIBRARYNAMEW"))) {
        const char16_t* text = name();
        if (text && *text)
            title = text;
    }
    // Looked up without Symbol, so a missing entry leaves no note here and registered commands do
    // nothing.
    auto entry = reinterpret_cast<LibraryEntryFn>(dlsym(handle_, "LIBRARYENTRY"));
    Host().RegisterLibrary(title, FromPath(path_), [entry](int command) {
        if (entry)
            entry(static_cast<unsigned int>(command));
    });
}

bool AddinModule::RunCommand(int command, std::string& message)
{
    if (!handle_) {
        message = "the add-in is not loaded";
        return false;
    }
    auto entry = reinterpret_cast<LibraryEntryFn>(Symbol("LIBRARYENTRY"));
    if (!entry) {
        message = "note: the add-in has no export LIBRARYENTRY; command " + std::to_string(command) + " skipped";
        // Symbol has just added a note about the same export; it is removed because the message
        // already says so.
        notes_.pop_back();
        return true;
    }
    entry(static_cast<unsigned int>(command));
    // A command that could not do what it was asked says why.
    typedef const char* (*CommandFailureFn)();
    if (auto failure = reinterpret_cast<CommandFailureFn>(dlsym(handle_, "LibraryCommandFailure"))) {
        const char* text = failure();
        if (text && *text) {
            message = "command " + std::to_string(command) + " failed: " + text;
            return false;
        }
    }
    return true;
}

std::string AddinModule::LastFailure()
{
    typedef const char* (*CommandFailureFn)();
    if (!handle_)
        return {};
    auto failure = reinterpret_cast<CommandFailureFn>(dlsym(handle_, "LibraryCommandFailure"));
    const char* text = failure ? failure() : nullptr;
    // The text is copied, so it stays valid after the library is unloaded.
    return text ? std::string(text) : std::string();
}

void AddinModule::Unload()
{
    if (!handle_)
        return;
    // The registered callback holds a pointer into the library, so it must go before dlclose.
    Host().UnregisterLibraries();
    dlclose(handle_);
    handle_ = nullptr;
}

std::vector<std::string> AddinModule::TakeNotes()
{
    std::vector<std::string> n;
    n.swap(notes_);
    return n;
}
