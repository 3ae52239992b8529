#pragma once
// The add-in as the host program sees it: a shared library with the exports
// of the application-library protocol, called in the protocol's order:
// loading (the library's attach), LibInterfaceNotifyEntry, LIBRARYENTRY per
// command, unloading (its detach). Exports the library lacks are skipped,
// each with a note.
#include <string>
#include <vector>

class AddinModule {
public:
    ~AddinModule();

    // dlopen of the library (its static initialisers are its attach).
    bool Load(const std::string& path, std::string& error);
    // LibInterfaceNotifyEntry, then the library is known to the host under
    // its title (LIBRARYNAMEW), so that the host can run its commands.
    void Connect();
    // LIBRARYENTRY(command); false with a message when the library has none
    // or the command failed (its export LibraryCommandFailure says why).
    bool RunCommand(int command, std::string& message);
    // Why the library's latest command failed (LibraryCommandFailure);
    // empty when it did not or the library does not say.
    std::string LastFailure();
    // Forgets the library in the host and unloads it (its detach).
    void Unload();

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }
    // Notes about skipped exports, oldest first; TakeNotes empties the list.
    std::vector<std::string> TakeNotes();

private:
    void* Symbol(const char* name);
    void* handle_ = nullptr;
    std::string path_;
    std::vector<std::string> notes_;
};
