#include "platform/os/Process.h"

#include "platform/os/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zavek::os {
namespace {

// Output that the child's own children still hold open after it has exited is
// read for this long at most.
constexpr int kGraceMs = 500;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

std::vector<std::string> MakeEnvironment(const std::vector<std::pair<std::string, std::string>>& add)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& kv : add)
            replaced = replaced || kv.first == name;
        if (!replaced)
            env.push_back(std::move(entry));
    }
    for (const auto& kv : add)
        env.push_back(kv.first + "=" + kv.second);
    return env;
}

// Children started by StartDetached are reaped here, lazily.
std::vector<pid_t>& DetachedChildren()
{
    static std::vector<pid_t> pids;
    return pids;
}

void ReapDetached()
{
    auto& pids = DetachedChildren();
    for (size_t i = 0; i < pids.size();) {
        int status = 0;
        pid_t r = waitpid(pids[i], &status, WNOHANG);
        if (r == pids[i] || (r < 0 && errno == ECHILD))
            pids.erase(pids.begin() + long(i));
        else
            ++i;
    }
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Default signal dispositions and an empty signal mask in the child,
    // whatever the caller has set up for itself.
    void ResetSignals(short extraFlags)
    {
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, short(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

std::string CheckStartable(const std::string& program, const std::string& workingFolder)
{
    if (program.empty())
        return "no program given";
    if (!workingFolder.empty()) {
        struct stat st {};
        if (stat(workingFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "working folder '" + workingFolder + "' does not exist";
    }
    return std::string();
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    p.reserve(texts.size() + 1);
    for (auto& t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Where the bytes of the child's two streams go: kept up to a size, copied
// to the output file, counted against the limit.
class OutputSink {
public:
    OutputSink(const ProcessOptions& options, ProcessResult& result) : m_options(options), m_result(result) {}

    // Takes a piece of one stream; false once the limit has been passed.
    bool Take(bool isOut, const char* data, size_t size)
    {
        std::uint64_t& count = isOut ? m_result.outBytes : m_result.errBytes;
        std::string& kept = isOut ? m_result.out : m_result.err;
        const std::uint64_t limit = m_options.outputLimitBytes;
        const std::uint64_t total = m_result.outBytes + m_result.errBytes;
        size_t allowed = size;
        if (limit > 0 && total + size > limit)
            allowed = size_t(limit > total ? limit - total : 0);
        if (kept.size() < m_options.keepBytes)
            kept.append(data, std::min(allowed, m_options.keepBytes - kept.size()));
        WriteToFile(data, allowed);
        count += size;
        return !(limit > 0 && m_result.outBytes + m_result.errBytes > limit);
    }

    Fd file;

private:
    void WriteToFile(const char* data, size_t size)
    {
        while (file.Get() >= 0 && size > 0) {
            ssize_t n = ::write(file.Get(), data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_result.outputFileFailed = true;
                file.Close();
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }

    const ProcessOptions& m_options;
    ProcessResult& m_result;
};

enum class ReadState { Open, Closed, OverLimit };

// Reads what is available of one stream into the sink.
ReadState ReadSome(int fd, bool isOut, OutputSink& sink)
{
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            if (!sink.Take(isOut, buf, size_t(n)))
                return ReadState::OverLimit;
            if (size_t(n) < sizeof(buf))
                return ReadState::Open;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadState::Open;
        return ReadState::Closed;
    }
}

// The file a program name stands for: a name with a slash as it is, a bare
// name the first executable of that name in PATH. Empty when there is none.
std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::string();
        dirs.remove_prefix(colon + 1);
    }
}

// The child between fork and exec: only async-signal-safe calls. A failure
// is reported to the parent as its errno over the report pipe.
[[noreturn]] void ExecChild(pid_t parent, int outFd, int errFd, int reportFd, int goRead, int goWrite,
                            const char* folder, const char* file, char* const* argv, char* const* envp)
{
    auto fail = [reportFd]() {
        int e = errno;
        ssize_t ignored = ::write(reportFd, &e, sizeof(e));
        (void)ignored;
        _exit(127);
    };
    setpgid(0, 0);
    // The child ends with the host: a killed host leaves no script behind.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();
    if (getppid() != parent)
        _exit(127); // the host is already gone
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
        fail();
    if (folder && chdir(folder) != 0)
        fail();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The program starts only once the host has set the group's guard up:
    // started before it, what the program starts itself would outlive a host
    // killed in between. End of file here means the host is gone.
    ::close(goWrite);
    char go;
    ssize_t n;
    while ((n = ::read(goRead, &go, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1)
        _exit(127);
    execve(file, argv, envp);
    fail();
}

// The guard of a child's process group, between fork and its end: only
// async-signal-safe calls. It joins the group and waits on the lifeline, whose
// write end only the host holds. End of file there means the host is gone
// (killed, whatever signal): the whole group goes, so what the child started
// itself does not outlive the host either. On a normal end the host kills
// the guard itself.
[[noreturn]] void GuardGroup(pid_t group, int lifeline)
{
    if (dup2(lifeline, 0) < 0)
        _exit(127);
    // No stream of the host or of the child is held open here.
    if (close_range(1, ~0U, 0) != 0)
        for (int fd = 1; fd < 1024; ++fd)
            ::close(fd);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        sigaction(sig, &ignore, nullptr);
    // In the child's group, so that killing the host's group spares it.
    setpgid(0, group);
    char c;
    ssize_t n;
    while ((n = ::read(0, &c, 1)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        kill(-group, SIGKILL);
    _exit(0);
}

// Starts the guard of the group; -1 when it cannot be started (the child
// then still ends with the host, its own children may not).
pid_t StartGroupGuard(pid_t group, Fd& lifelineWrite)
{
    Fd lifelineRead;
    if (!MakePipe(lifelineRead, lifelineWrite))
        return -1;
    const pid_t guard = fork();
    if (guard == 0)
        GuardGroup(group, lifelineRead.Get());
    if (guard < 0)
        lifelineWrite.Close();
    else
        setpgid(guard, group);
    return guard;
}

void StopGroupGuard(pid_t guard, Fd& lifelineWrite)
{
    if (guard <= 0)
        return;
    kill(guard, SIGKILL);
    int status = 0;
    while (waitpid(guard, &status, 0) < 0 && errno == EINTR) {
    }
    lifelineWrite.Close();
}

void SetStatus(ProcessResult& result, int status)
{
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalled = true;
        result.signal = WTERMSIG(status);
    }
}

void SetTimes(ProcessResult& result, const struct rusage& usage, std::int64_t startMs)
{
    result.wallSeconds = double(MonotonicMs() - startMs) / 1000;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

ProcessResult RunProcess(const ProcessOptions& options)
{
    ProcessResult result;
    ReapDetached();
    result.error = CheckStartable(options.program, options.workingFolder);
    if (!result.error.empty())
        return result;

    Fd outRead, outWrite, errRead, errWrite;
    if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) {
        result.error = std::string("cannot make pipes: ") + std::strerror(errno);
        return result;
    }

    OutputSink sink(options, result);
    if (!options.outputFile.empty()) {
        sink.file.Reset(::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (sink.file.Get() < 0) {
            result.error = "cannot create '" + options.outputFile + "': " + std::strerror(errno);
            return result;
        }
    }
    const std::string file = FindProgram(options.program);
    if (file.empty()) {
        result.error = "cannot start '" + options.program + "': " + std::strerror(ENOENT);
        return result;
    }
    Fd reportRead, reportWrite, goRead, goWrite;
    if (!MakePipe(reportRead, reportWrite) || !MakePipe(goRead, goWrite)) {
        result.error = std::string("cannot make pipes: ") + std::strerror(errno);
        return result;
    }

    std::vector<std::string> argv;
    argv.push_back(options.program);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = MakeEnvironment(options.environment);
    std::vector<char*> argvp = Pointers(argv), envp = Pointers(env);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        ExecChild(parent, outWrite.Get(), errWrite.Get(), reportWrite.Get(), goRead.Get(), goWrite.Get(),
                  options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(), file.c_str(),
                  argvp.data(), envp.data());
    outWrite.Close();
    errWrite.Close();
    reportWrite.Close();
    if (pid < 0) {
        result.error = "cannot start '" + options.program + "': " + std::strerror(errno);
        return result;
    }
    setpgid(pid, pid); // also here: the group exists before it may be killed
    Fd lifeline;
    const pid_t guard = StartGroupGuard(pid, lifeline);
    struct GuardStop {
        pid_t guard;
        Fd& lifeline;
        ~GuardStop() { StopGroupGuard(guard, lifeline); }
    } guardStop{guard, lifeline};
    // The child may start its program now. The host still holds the read
    // end, so the byte is written even where the child has already failed.
    const char go = 1;
    while (::write(goWrite.Get(), &go, 1) < 0 && errno == EINTR) {
    }
    goWrite.Close();
    goRead.Close();
    int childErrno = 0;
    ssize_t got;
    while ((got = ::read(reportRead.Get(), &childErrno, sizeof(childErrno))) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof(childErrno))) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.error = "cannot start '" + options.program + "': " + std::strerror(childErrno);
        return result;
    }
    result.started = true;
    fcntl(outRead.Get(), F_SETFL, O_NONBLOCK);
    fcntl(errRead.Get(), F_SETFL, O_NONBLOCK);

    const std::int64_t start = MonotonicMs();
    const std::int64_t deadline = options.timeoutMs >= 0 ? start + options.timeoutMs : -1;
    std::int64_t graceEnd = -1;
    bool childDone = false;
    bool killed = false;
    bool overLimit = false;

    for (;;) {
        if (overLimit && !killed) {
            // Too much output: the whole group goes, like on a timeout.
            kill(-pid, SIGKILL);
            killed = true;
            result.outputLimited = true;
            if (childDone)
                break;
        }
        bool outOpen = outRead.Get() >= 0, errOpen = errRead.Get() >= 0;
        std::int64_t now = MonotonicMs();
        if (childDone && (!(outOpen || errOpen) || now >= graceEnd))
            break;
        if (deadline >= 0 && now >= deadline && !killed) {
            // Timeout: the whole group goes, grandchildren included.
            kill(-pid, SIGKILL);
            killed = true;
            result.timedOut = !childDone;
            if (childDone)
                break; // only leftover grandchildren held the pipes
        }

        pollfd fds[2];
        nfds_t n = 0;
        if (outOpen)
            fds[n++] = pollfd{outRead.Get(), POLLIN, 0};
        if (errOpen)
            fds[n++] = pollfd{errRead.Get(), POLLIN, 0};
        int wait = childDone ? int(graceEnd - now) : 20;
        if (deadline >= 0 && !killed)
            wait = int(std::min<std::int64_t>(wait, std::max<std::int64_t>(0, deadline - now)));
        if (wait < 0)
            wait = 0;
        int pr = poll(n ? fds : nullptr, n, wait);
        if (pr < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; pr > 0 && i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            const bool isOut = fds[i].fd == outRead.Get();
            const ReadState state = ReadSome(fds[i].fd, isOut, sink);
            if (state != ReadState::Open)
                (isOut ? outRead : errRead).Close();
            if (state == ReadState::OverLimit)
                overLimit = true;
        }

        if (!childDone) {
            int status = 0;
            struct rusage usage {};
            pid_t r = wait4(pid, &status, killed ? 0 : WNOHANG, &usage);
            if (r == pid || (r < 0 && errno != EINTR)) {
                if (r == pid) {
                    SetStatus(result, status);
                    SetTimes(result, usage, start);
                }
                childDone = true;
                graceEnd = MonotonicMs() + kGraceMs;
            }
        }
    }
    if (!childDone) {
        int status = 0;
        struct rusage usage {};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        SetStatus(result, status);
        SetTimes(result, usage, start);
    }
    return result;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder, std::string* error)
{
    ReapDetached();
    std::string why = CheckStartable(program, workingFolder);
    if (!why.empty()) {
        if (error)
            *error = why;
        return false;
    }
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str());
    setup.ResetSignals(POSIX_SPAWN_SETSID);

    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp = Pointers(argv);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argvp.data(), environ);
    if (rc != 0) {
        if (error)
            *error = "cannot start '" + program + "': " + std::strerror(rc);
        return false;
    }
    DetachedChildren().push_back(pid);
    return true;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

} // namespace zavek::os
