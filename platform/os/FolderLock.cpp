#include "platform/os/FolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zavek::os {

namespace {

std::string LockPath(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder + kFolderLockFileName
                                                   : folder + "/" + kFolderLockFileName;
}

} // namespace

FolderLock::~FolderLock() { Release(false); }

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        Release(false);
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

bool FolderLock::Acquire(const std::string& folder, std::string* error)
{
    Release(false);
    const std::string path = LockPath(folder);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = "the folder is in use: " + folder;
        ::close(fd);
        return false;
    }
    // The holder that had the lock before may have removed the lock file (and
    // then the folder) between our open and our flock: a lock on a file that
    // is no longer the folder's lock file guards nothing.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        if (error)
            *error = "the lock file of " + folder + " was removed meanwhile";
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    folder_ = folder;
    return true;
}

void FolderLock::Release(bool removeFile)
{
    if (fd_ < 0)
        return;
    if (removeFile)
        ::unlink(LockPath(folder_).c_str());
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    folder_.clear();
}

bool IsFolderLocked(const std::string& folder)
{
    int fd = ::open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace zavek::os
