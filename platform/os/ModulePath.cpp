/*
 * Asks the dynamic linker which module holds an address, falling back to the /proc/self/exe link
 * for the main program, and loads libraries and looks up their symbols.
 */
#include "platform/os/ModulePath.h"

#include "platform/os/Folders.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace zavek::os {

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating null, so the returned length bounds the string.
    return std::string(buf, size_t(n));
}

std::string ExecutableFolder()
{
    return FolderOf(ExecutablePath());
}

std::string ModulePathOf(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return std::string();
    // The main program's link map has an empty name.
    const char* name = map && map->l_name && map->l_name[0] ? map->l_name : nullptr;
    if (!name)
        return ExecutablePath();
    char resolved[PATH_MAX];
    if (realpath(name, resolved))
        return resolved;
    // When realpath fails, for instance because the file was deleted after loading, the linker's
    // own name is returned unresolved.
    return name;
}

void* LoadLibraryForGood(const std::string& path, std::string* error)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!library && error) {
        // dlerror clears its message when read, so it is called once and kept.
        const char* why = dlerror();
        *error = why ? why : "cannot load '" + path + "'";
    }
    return library;
}

void* LibrarySymbol(void* library, const char* name)
{
    // A null handle equals RTLD_DEFAULT in glibc, so without this check a failed load could yield
    // another library's symbol of the same name.
    return library && name ? dlsym(library, name) : nullptr;
}

std::string ModuleFolderOf(const void* address)
{
    return FolderOf(ModulePathOf(address));
}

} // namespace zavek::os
