#pragma once
// Where code lives: the shared object holding an address, the running program.
#include <string>

namespace zavek::os {

// Full path of the shared object (or the program) that contains the address;
// empty when the address belongs to no loaded module.
std::string ModulePathOf(const void* address);
// Folder of that module (no trailing '/'); empty when unknown.
std::string ModuleFolderOf(const void* address);

// Loads a shared library that stays loaded, its symbols resolved now and
// visible to the libraries loaded after it. Null (and *error set) when it
// cannot be loaded.
void* LoadLibraryForGood(const std::string& path, std::string* error = nullptr);
// The address of an exported symbol of a loaded library; null when missing.
void* LibrarySymbol(void* library, const char* name);

// Full path of the running program and its folder.
std::string ExecutablePath();
std::string ExecutableFolder();

} // namespace zavek::os
