// zavek: the host program. Opens part documents (importing STEP files), loads
// the add-in from its own folder, calls its exports in the protocol's order
// and runs a job script that plays the user's part.
//
// The add-in reaches the host only through libkhost.so, which lies beside
// this program: it dlopens it from the program's folder and calls its export
// CreateKompasObject (see platform/host/HostApi.h). This program links the
// same library, so both see one host.
#include "AddinModule.h"
#include "BuildInfo.h"

#include "platform/host/HostApplication.h"
#include "platform/host/JobScript.h"
#include "platform/os/Folders.h"
#include "platform/os/HeapSettings.h"
#include "platform/os/NumberText.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace zavek::host;

namespace {

// Follows the /proc/self/exe link, so the result is the folder of the executable, not the current
// folder. Falls back to "." when the link cannot be read or yields no folder.
std::string ProgramFolder()
{
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for the one set below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string folder = zavek::os::FolderOf(buf);
    return folder.empty() ? std::string(".") : folder;
}

void PrintHelp()
{
    std::printf("zavek %s: milling CAM host program\n\n"
                "usage: zavek [options] <job-file>\n"
                "  --batch               run timers as fast as possible (every tick at once)\n"
                "  --out <folder>        output folder, ${OUT} in the job (default: the current folder)\n"
                "  --strict              every message box needs an answer in the job\n"
                "  --times               print each step's wall and CPU time (all threads) after it\n"
                "  --no-addin            run without loading the add-in\n"
                "  --host-version <v>    the host version the add-in sees (default 23.0.0.0)\n"
                "  --help, --version\n\n"
                "The add-in (%s) is loaded from the program's folder when the job first needs it\n"
                "('addin load' or a command step).\n\n%s",
                ZAVEK_VERSION_TEXT, ZAVEK_ADDIN_FILE, JobRunner::Help().c_str());
}

// Reads up to four numbers separated by dots; missing ones become 0, so "23.1" gives 23, 1, 0, 0.
// A fifth number fails, since text is then left over after the loop. On false, v may already be
// partly overwritten.
bool ParseVersion(const std::string& text, int v[4])
{
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        v[i] = 0;
        if (pos >= text.size())
            continue;
        long long n = 0;
        size_t used = 0;
        // used is the number of characters the number took, which moves pos to the dot behind it.
        // The upper bound keeps the later cast to int in range.
        if (!zavek::os::ParseInt(text.substr(pos), n, &used) || n < 0 || n > 100000)
            return false;
        v[i] = static_cast<int>(n);
        pos += used;
        if (pos < text.size()) {
            if (text[pos] != '.')
                return false;
            ++pos;
        }
    }
    return pos >= text.size();
}

} // namespace

// Exit status: 0 for a finished job, help or version; 1 when loading or running the job throws; 2
// for bad arguments or an output folder that cannot be made.
int main(int argc, char** argv)
{
    zavek::os::KeepFreedHeapMemory();
    JobOptions options;
    options.stageFolder = ProgramFolder();
    std::string job;
    bool useAddin = true;
    int version[4] = {23, 0, 0, 0};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and steps it past the value, so the loop does not read that
        // value again as an option or as the job file. Ends the program with 2 when no argument
        // follows.
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zavek: %s needs a value (see --help)\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return 0;
        } else if (a == "--version") {
            std::printf("zavek %s\n", ZAVEK_VERSION_TEXT);
            return 0;
        } else if (a == "--batch") {
            options.batch = true;
        } else if (a == "--strict") {
            options.strict = true;
        } else if (a == "--times") {
            options.times = true;
        } else if (a == "--no-addin") {
            useAddin = false;
        } else if (a == "--out") {
            options.outFolder = value("--out");
        } else if (a == "--host-version") {
            if (!ParseVersion(value("--host-version"), version)) {
                std::fprintf(stderr, "zavek: --host-version takes numbers like 23.0.0.0\n");
                return 2;
            }
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "zavek: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        } else if (job.empty()) {
            job = a;
        } else {
            std::fprintf(stderr, "zavek: one job file only (see --help)\n");
            return 2;
        }
    }
    if (job.empty()) {
        std::fprintf(stderr, "zavek: no job file given (see --help)\n");
        return 2;
    }
    std::string error;
    if (!zavek::os::MakeFolders(options.outFolder, 0755, &error)) {
        std::fprintf(stderr, "zavek: cannot make the output folder %s: %s\n", options.outFolder.c_str(),
                     error.c_str());
        return 2;
    }
    // An absolute path keeps naming the same folder even if the current folder changes later.
    options.outFolder = AbsolutePath(options.outFolder);

    HostApplication& host = Host();
    // Set before the runner exists, because a job step may load the add-in at any time and it must
    // then find this version.
    host.SetVersion(version[0], version[1], version[2], version[3]);

    AddinModule addin;
    std::string addinPath = zavek::os::JoinPath(ProgramFolder(), ZAVEK_ADDIN_FILE);
    JobHooks hooks;
    if (useAddin) {
        // The hooks hold references to addin and addinPath, which outlive the runner. Connect
        // follows only a successful Load; on failure, message is left as Load set it. With
        // --no-addin all three hooks stay unset.
        hooks.loadAddin = [&](std::string& message) {
            if (!addin.Load(addinPath, message))
                return false;
            addin.Connect();
            message = "add-in: " + addinPath + " (loaded, connected)";
            for (const auto& n : addin.TakeNotes())
                message += "\nnote: " + n;
            return true;
        };
        hooks.runCommand = [&](int command, std::string& message) { return addin.RunCommand(command, message); };
        hooks.lastFailure = [&] { return addin.LastFailure(); };
    }

    int status = 0;
    std::cout << "zavek " << ZAVEK_VERSION_TEXT << ": job " << job << "\n";
    try {
        // The runner lives inside the try block, so it is destroyed before the host shuts down,
        // after an exception too.
        JobRunner runner(options, hooks, std::cout);
        runner.Load(job);
        runner.Run();
        std::cout << "job done\n";
    } catch (const JobError& e) {
        // Pushes out the buffered job output first, so the error text on stderr appears after the
        // steps that led to it.
        std::cout.flush();
        std::fprintf(stderr, "zavek: %s\n", e.what());
        status = 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::fprintf(stderr, "zavek: %s: %s\n", job.c_str(), e.what());
        status = 1;
    }
    // The host closes: its sinks hear it, documents close without saving,
    // then the add-in is unloaded (its detach).
    host.Shutdown();
    // Reached after failed jobs as well. Unloading before Shutdown would remove the add-in's code
    // while the host still has sinks to notify.
    addin.Unload();
    return status;
}
