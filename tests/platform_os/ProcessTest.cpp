#include "platform/os/Clock.h"
#include "platform/os/Folders.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zavek::os;

namespace {

ProcessResult Sh(const std::string& script, int timeoutMs = 30000)
{
    ProcessOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    o.timeoutMs = timeoutMs;
    return RunProcess(o);
}

// True once the process is gone or only a zombie waiting for its parent.
bool ProcessEnded(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' ||
           text[paren + 2] == 'X';
}

// Waits (a bounded number of times) for the process to end: up to 30 s, as
// on a loaded machine the guard of a killed host takes seconds to be run.
bool EndsSoon(long pid)
{
    for (int i = 0; i < 3000; ++i) {
        if (ProcessEnded(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The pid a script wrote into the file, once it is there.
long WaitForPid(const std::string& pidFile)
{
    for (int i = 0; i < 1000; ++i) {
        std::string text;
        if (ReadFile(pidFile, text) && !text.empty() && text.back() == '\n')
            return std::atol(text.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// A host process (a fork of this one) runs the shell script, which writes a
// pid into the file; once it is there the host is killed. The pid (0 when
// the script wrote none).
long PidOfAKilledHostsScript(const std::string& script, const std::string& pidFile)
{
    RemoveFile(pidFile);
    const pid_t host = fork();
    if (host < 0)
        return 0;
    if (host == 0) {
        ProcessOptions o;
        o.program = "/bin/sh";
        o.args = {"-c", script};
        o.timeoutMs = 120000;
        RunProcess(o);
        _exit(0);
    }
    const long pid = WaitForPid(pidFile);
    kill(host, SIGKILL);
    int status = 0;
    waitpid(host, &status, 0);
    return pid;
}

// Processes (zombies included) whose parent is this one.
size_t ChildCount()
{
    size_t count = 0;
    for (const std::string& name : ListFolder("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string text;
        if (!ReadFile("/proc/" + name + "/stat", text))
            continue;
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos || paren + 4 >= text.size())
            continue;
        if (std::atol(text.c_str() + paren + 4) == long(getpid()))
            ++count;
    }
    return count;
}

} // namespace

TEST(Process, CapturesOutputErrorAndExitCode)
{
    ProcessResult r = Sh("echo out line; echo err line >&2; exit 3");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.signalled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.out, "out line\n");
    EXPECT_EQ(r.err, "err line\n");
}

TEST(Process, ArgumentsAreNeverShellText)
{
    ProcessOptions o;
    o.program = "printf";
    o.args = {"%s|", "a b", "$(echo no)", "; rm -rf x", "'q'"};
    ProcessResult r = RunProcess(o);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "a b|$(echo no)|; rm -rf x|'q'|");
}

TEST(Process, WorkingFolderAndEnvironment)
{
    std::string folder = UserTempFolder();
    ASSERT_FALSE(folder.empty());
    ProcessOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "pwd; echo \"$ZAVEK_TEST_VALUE\"; echo \"$HOME\""};
    o.workingFolder = folder;
    o.environment = {{"ZAVEK_TEST_VALUE", "x=1 y"}, {"HOME", "/nowhere"}};
    ProcessResult r = RunProcess(o);
    ASSERT_TRUE(r.Succeeded()) << r.error << r.err;
    EXPECT_EQ(SplitLines(r.out), (std::vector<std::string>{folder, "x=1 y", "/nowhere"}));
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock)
{
    // 1 MB on stdout and 1 MB on stderr, interleaved: either pipe alone fills
    // far beyond its buffer while the other is being written.
    ProcessResult r = Sh("i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' a; "
                         "head -c 65536 /dev/zero | tr '\\0' b >&2; i=$((i+1)); done");
    ASSERT_TRUE(r.Succeeded()) << r.error << r.err.substr(0, 200);
    EXPECT_EQ(r.out, std::string(1 << 20, 'a'));
    EXPECT_EQ(r.err, std::string(1 << 20, 'b'));
}

// What is kept in memory is capped whatever the child writes; the file gets
// everything up to the limit; one byte beyond the limit kills the group.
TEST(Process, OutputIsCappedStreamedToTheFileAndLimited)
{
    const std::string file = JoinPath(UserTempFolder(), "console-" + std::to_string(getpid()) + ".txt");
    struct Case {
        const char* name;
        std::string script;
        std::uint64_t limit;
        bool limited;
        std::uint64_t fileBytes;
    } cases[] = {
        // 256 KiB on stdout and 256 KiB on stderr, within the limit.
        {"within the limit",
         "head -c 262144 /dev/zero | tr '\\0' a; head -c 262144 /dev/zero | tr '\\0' b >&2", 1 << 20, false,
         1 << 19},
        // A script that never stops printing (the flood of a broken postprocessor).
        {"endless output", "while :; do echo 0123456789abcdef; done", 3 << 20, true, 3 << 20},
        {"endless output on stderr", "yes errrrrrrrrrrrrrr >&2", 1 << 20, true, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions o;
        o.program = "/bin/sh";
        o.args = {"-c", c.script};
        o.timeoutMs = 60000;
        o.keepBytes = 1000;
        o.outputFile = file;
        o.outputLimitBytes = c.limit;
        ProcessResult r = RunProcess(o);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.outputLimited, c.limited);
        EXPECT_EQ(r.Succeeded(), !c.limited);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.outputFileFailed);
        EXPECT_LE(r.out.size(), 1000u);
        EXPECT_LE(r.err.size(), 1000u);
        EXPECT_EQ(r.out.size() + r.err.size() > 0, true);
        if (c.limited)
            EXPECT_GT(r.outBytes + r.errBytes, c.limit);
        else
            EXPECT_EQ(r.outBytes + r.errBytes, c.fileBytes);
        std::string data;
        ASSERT_TRUE(ReadFile(file, data));
        EXPECT_EQ(data.size(), c.fileBytes);
        // The file starts as the kept text starts, and only holds what the
        // child wrote.
        const std::string& kept = r.out.empty() ? r.err : r.out;
        EXPECT_EQ(data.compare(0, kept.size(), kept), 0);
    }
    RemoveFile(file);

    ProcessOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "echo x"};
    o.outputFile = "/no/such/folder-zavek/console.txt";
    ProcessResult r = RunProcess(o);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("/no/such/folder-zavek/console.txt"), std::string::npos) << r.error;
}

// The host killed while it waits for its script (no chance to clean up):
// the script must not live on.
TEST(Process, ChildEndsWithAKilledCaller)
{
    const std::string pidFile = JoinPath(UserTempFolder(), "script-" + std::to_string(getpid()) + ".pid");
    const long script = PidOfAKilledHostsScript("echo $$ > '" + pidFile + "'; exec sleep 60", pidFile);
    ASSERT_GT(script, 0) << "the script never started";
    EXPECT_TRUE(EndsSoon(script)) << "the script " << script << " outlived its killed host";
    if (!ProcessEnded(script))
        kill(pid_t(script), SIGKILL);
    RemoveFile(pidFile);
}

// What the script starts itself goes with a killed host too, whether it
// waits for it or has already left it behind.
TEST(Process, ChildrenOfTheScriptEndWithAKilledCaller)
{
    struct Case {
        const char* name;
        const char* tail; // after the sleeping child is started
    } cases[] = {{"the script waits for it", "wait"}, {"the script still runs", "exec sleep 60"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pidFile = JoinPath(UserTempFolder(), "child-" + std::to_string(getpid()) + ".pid");
        const long child =
            PidOfAKilledHostsScript(std::string("sleep 60 & echo $! > '") + pidFile + "'; " + c.tail, pidFile);
        ASSERT_GT(child, 0) << "the script never started its child";
        EXPECT_TRUE(EndsSoon(child)) << "the script's child " << child << " outlived the killed host";
        if (!ProcessEnded(child))
            kill(pid_t(child), SIGKILL);
        RemoveFile(pidFile);
    }
}

// A finished run leaves no guard behind: nothing of the host's is waiting.
TEST(Process, NoGuardOutlivesARun)
{
    const size_t before = ChildCount();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Sh("exit 0").Succeeded());
    EXPECT_FALSE(Sh("sleep 30", 200).Succeeded());
    EXPECT_EQ(ChildCount(), before);
}

TEST(Process, TimeoutKillsChildAndGrandchild)
{
    std::string folder = UserTempFolder();
    std::string pidFile = JoinPath(folder, "grandchild-" + std::to_string(getpid()) + ".pid");
    RemoveFile(pidFile);
    std::int64_t t0 = MonotonicMs();
    ProcessResult r = Sh("sleep 60 & echo $! > '" + pidFile + "'; echo started; sleep 60", 500);
    std::int64_t elapsed = MonotonicMs() - t0;
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.signalled);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "started\n"); // output before the kill is kept
    EXPECT_LT(elapsed, 10000);

    std::string text;
    ASSERT_TRUE(ReadFile(pidFile, text));
    long grandchild = std::atol(text.c_str());
    ASSERT_GT(grandchild, 0);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = ProcessEnded(grandchild);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the grandchild " << grandchild << " survived the timeout";
    RemoveFile(pidFile);
}

TEST(Process, ExitsNormallyWithinTimeout)
{
    ProcessResult r = Sh("exit 0", 5000);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_FALSE(r.timedOut);
}

// The program's own time: a child that spins shows CPU time, one that sleeps
// shows its wall time and next to none of the CPU's.
TEST(Process, TimesOfTheProgram)
{
    ProcessResult busy = Sh("i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done", 30000);
    ASSERT_TRUE(busy.Succeeded());
    EXPECT_GT(busy.cpuSeconds, 0.05);
    EXPECT_GE(busy.wallSeconds, 0.0);
    ProcessResult idle = Sh("sleep 0.3", 30000);
    ASSERT_TRUE(idle.Succeeded());
    EXPECT_GE(idle.wallSeconds, 0.29);
    EXPECT_LT(idle.cpuSeconds, idle.wallSeconds);
}

TEST(Process, BackgroundChildHoldingThePipeDoesNotHangTheCaller)
{
    std::int64_t t0 = MonotonicMs();
    ProcessResult r = Sh("sleep 5 & echo done");
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "done\n");
    EXPECT_LT(MonotonicMs() - t0, 4000);
}

TEST(Process, SignalledChild)
{
    ProcessResult r = Sh("kill -TERM $$");
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.signalled);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_FALSE(r.timedOut);
}

TEST(Process, MissingProgramOrFolderIsNotStarted)
{
    ProcessOptions o;
    o.program = "/no/such/program-zavek";
    ProcessResult r = RunProcess(o);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("/no/such/program-zavek"), std::string::npos);

    o.program = "no-such-program-zavek-in-path";
    EXPECT_FALSE(RunProcess(o).started);

    o.program = "/bin/true";
    o.workingFolder = "/no/such/folder-zavek";
    r = RunProcess(o);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("/no/such/folder-zavek"), std::string::npos);

    std::string error;
    EXPECT_FALSE(StartDetached("/no/such/program-zavek", {}, "", &error));
    EXPECT_FALSE(error.empty());
}

TEST(Process, StartDetachedRuns)
{
    std::string file = JoinPath(UserTempFolder(), "detached-" + std::to_string(getpid()));
    RemoveFile(file);
    ASSERT_TRUE(StartDetached("/bin/sh", {"-c", "echo hi > '" + file + "'"}));
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i) {
        std::string text;
        seen = ReadFile(file, text) && text == "hi\n";
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    RemoveFile(file);
}

TEST(SplitLines, AnyLineEndAndLastLineWithoutEnd)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb\r\n\r\n", {"a", "", "b", ""}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}}, // LF then CR: two ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(SplitLines(c.text), c.lines);
    }
}
