#pragma once
// A disk that fills up, for tests that have no root to mount a small one:
// within the scope no file of this process can grow past the limit (the
// soft RLIMIT_FSIZE), so a write beyond it stops short and the next one fails
// (EFBIG), as on a full disk. SIGXFSZ is ignored meanwhile, so the process
// sees the error instead of ending. The soft limit goes back afterwards; an
// unprivileged process may raise it again up to the hard limit.
#include <csignal>
#include <sys/resource.h>

namespace zavek::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        if (old_.rlim_max != RLIM_INFINITY && bytes > old_.rlim_max)
            limited.rlim_cur = old_.rlim_max;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test then proves nothing).
    bool Active() const { return active_; }

private:
    rlimit old_ {};
    void (*oldHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace zavek::test
