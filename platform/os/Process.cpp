#include "platform/os/Process.h"

#include "platform/os/Clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// Reads what is available; false at end of file or on an error.
bool ReadSome(int fd, std::string& into)
{
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            into.append(buf, size_t(n));
            if (size_t(n) < sizeof(buf))
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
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

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, errWrite.Get(), 2);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str());
    setup.ResetSignals(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&setup.attr, 0); // its own process group

    std::vector<std::string> argv;
    argv.push_back(options.program);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = MakeEnvironment(options.environment);
    std::vector<char*> argvp = Pointers(argv), envp = Pointers(env);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, options.program.c_str(), &setup.actions, &setup.attr,
                          argvp.data(), envp.data());
    outWrite.Close();
    errWrite.Close();
    if (rc != 0) {
        result.error = "cannot start '" + options.program + "': " + std::strerror(rc);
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

    for (;;) {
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
            bool isOut = fds[i].fd == outRead.Get();
            if (!ReadSome(fds[i].fd, isOut ? result.out : result.err))
                (isOut ? outRead : errRead).Close();
        }

        if (!childDone) {
            int status = 0;
            pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) {
                if (r == pid)
                    SetStatus(result, status);
                childDone = true;
                graceEnd = MonotonicMs() + kGraceMs;
            }
        }
    }
    if (!childDone) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        SetStatus(result, status);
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
