/*
 * Holds an exclusive flock() lock on a file that already exists, with the open descriptor as the
 * sign that it is held. Acquire opens, locks and then checks that the path still leads to the same
 * file; Release closes and returns the object to its empty state, which destruction, move
 * assignment and a new Acquire go through first.
 */
#include "platform/os/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zavek::os {

namespace {

// Device and inode together identify a file. lstat looks at the name itself, so a symbolic link
// put at the path counts as another file.
bool SameFile(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        // The source is left with -1, so its destructor does not close the descriptor taken over
        // here.
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileLockResult FileLock::Acquire(const std::string& path, std::string* error)
{
    Release();
    // O_NONBLOCK keeps the open from waiting, as it would on a FIFO without a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(e);
        return e == ENOENT ? FileLockResult::Missing : FileLockResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            if (error)
                *error = path + " is locked by another holder";
            return FileLockResult::Busy;
        }
        if (error)
            *error = "cannot lock " + path + ": " + std::strerror(e);
        return FileLockResult::Failed;
    }
    // The holder before us may have removed or replaced the file between our
    // open and our flock: a lock on a file the path no longer names guards
    // nothing.
    if (!SameFile(fd, path)) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (error)
            *error = path + " was removed or replaced meanwhile";
        return FileLockResult::Missing;
    }
    fd_ = fd;
    path_ = path;
    return FileLockResult::Acquired;
}

bool FileLock::StillNamesLockedFile() const { return fd_ >= 0 && SameFile(fd_, path_); }

void FileLock::Release()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool IsFileLocked(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The probe may take the lock itself for a moment; the close below gives it back.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace zavek::os
