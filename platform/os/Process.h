#pragma once
// External programs: started with an argument vector (never through a shell),
// their output read while they run, a timeout that kills the whole process group.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavek::os {

struct ProcessOptions {
    // The program: a path, or a bare name looked up in PATH. The child's
    // standard input is /dev/null.
    std::string program;
    // Arguments after the program name (argv[1..]); argv[0] is the program.
    std::vector<std::string> args;
    // Working folder of the child; empty keeps the caller's.
    std::string workingFolder;
    // Environment variables added to (or replacing in) the caller's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Milliseconds to wait; below 0 waits without a limit. On timeout the
    // child's whole process group is killed (SIGKILL).
    int timeoutMs = -1;
    // Bytes of each output stream (out, err) kept in memory; what the child
    // writes beyond is counted but not kept.
    std::size_t keepBytes = std::numeric_limits<std::size_t>::max();
    // When not empty, everything the child writes on both streams also goes to
    // this file (created anew, 0600) as it arrives, up to outputLimitBytes.
    std::string outputFile;
    // Bytes the child may write on both streams together; 0 is no limit. One
    // byte more and its whole process group is killed (SIGKILL).
    std::uint64_t outputLimitBytes = 0;
};

struct ProcessResult {
    bool started = false;   // false: the program could not be started (see error)
    std::string error;      // why it could not be started
    int exitStatus = -1;    // exit code when it exited normally
    bool signalled = false; // ended by a signal (also after a timeout)
    int signal = 0;         // that signal
    bool timedOut = false;  // the timeout ran out and the group was killed
    bool outputLimited = false; // the output limit was passed and the group was killed
    bool outputFileFailed = false; // the output file could not be written in full
    std::string out;        // captured standard output (at most keepBytes)
    std::string err;        // captured standard error (at most keepBytes)
    std::uint64_t outBytes = 0; // bytes written on standard output, kept or not
    std::uint64_t errBytes = 0; // bytes written on standard error, kept or not
    double wallSeconds = 0;     // from the start to the end of the program
    double cpuSeconds = 0;      // user and system time of the program and the children it waited for

    // Started, exited by itself, exit code 0.
    bool Succeeded() const { return started && !signalled && !timedOut && !outputLimited && exitStatus == 0; }
};

// Runs the program and waits for it (or for the timeout). Both output pipes are
// read while it runs, so large output never blocks it. The child runs in its own
// process group and is killed (SIGKILL) when the calling thread ends; a small
// guard process in that group kills the whole group when the host is gone, so
// a killed host leaves neither the script nor what the script started itself
// running. After the child has exited, output still held open by its own
// children is read for at most a short grace period.
ProcessResult RunProcess(const ProcessOptions& options);

// Starts the program without waiting (an editor, a viewer): its own session,
// standard streams on /dev/null, reaped by the system. False (with a reason in
// *error) when it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder = std::string(), std::string* error = nullptr);

// Splits text from an external program into lines: a line ends at CR, LF or
// CR LF alike; the last line counts even without an end; text that ends with
// a line end gives no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace zavek::os
