/*
 * Locks a folder through a small file inside it. Acquire makes sure that the file exists, leaves
 * the locking to FileLock and turns its results into a bool and a message about the folder;
 * Release can remove the file as well.
 */
#include "platform/os/FolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zavek::os {

namespace {

std::string LockPath(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder + kFolderLockFileName
                                                   : folder + "/" + kFolderLockFileName;
}

} // namespace

bool FolderLock::Acquire(const std::string& folder, std::string* error)
{
    Release(false);
    const std::string path = LockPath(folder);
    // Only creates the file: FileLock opens nothing but existing files, and does so on a
    // descriptor of its own.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    // The holder that had the lock before may have removed the lock file (and
    // then the folder) meanwhile: the lock then guards nothing.
    switch (lock_.Acquire(path, error)) {
        case FileLockResult::Acquired:
            folder_ = folder;
            return true;
        case FileLockResult::Busy:
            if (error)
                *error = "the folder is in use: " + folder;
            return false;
        case FileLockResult::Missing:
            if (error)
                *error = "the lock file of " + folder + " was removed meanwhile";
            return false;
        // The message that FileLock wrote is kept.
        case FileLockResult::Failed:
            return false;
    }
    return false;
}

void FolderLock::Release(bool removeFile)
{
    if (!lock_.IsHeld())
        return;
    // Unlinked before the unlock: afterwards another holder could have locked this file and would
    // lose its name.
    if (removeFile)
        ::unlink(LockPath(folder_).c_str());
    lock_.Release();
    folder_.clear();
}

bool IsFolderLocked(const std::string& folder) { return IsFileLocked(LockPath(folder)); }

} // namespace zavek::os
