// zavek: the host program. For now it loads the add-in from its own folder and
// reports what it found; the job-script runner grows here with the host layer.
#include "BuildInfo.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string path(buf);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void PrintHelp()
{
    std::printf("zavek %s: milling CAM host program\n"
                "usage: zavek [--help] [--version]\n",
                ZAVEK_VERSION_TEXT);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zavek %s\n", ZAVEK_VERSION_TEXT);
            return 0;
        }
        std::fprintf(stderr, "zavek: unknown argument '%s' (see --help)\n", argv[i]);
        return 2;
    }

    std::string addin = ProgramFolder() + "/" + ZAVEK_ADDIN_FILE;
    void* module = dlopen(addin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "zavek: cannot load the add-in %s: %s\n", addin.c_str(), dlerror());
        return 1;
    }
    std::printf("zavek %s\nadd-in: %s (loaded)\n", ZAVEK_VERSION_TEXT, addin.c_str());
    dlclose(module);
    return 0;
}
