#pragma once
// Advisory lock on a work folder, so that a process cleaning up the folders
// of earlier runs leaves alone the folders of runs that are still alive.
// The lock is a small file in the folder held with flock(): it is released
// by the kernel when its holder ends, however it ends.
#include <string>

#include "platform/os/FileLock.h"

namespace zavek::os {

// Name of the lock file inside a locked folder.
inline constexpr const char kFolderLockFileName[] = "lock";

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { Release(false); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& other) noexcept = default;
    FolderLock& operator=(FolderLock&& other) noexcept = default;

    // Takes the lock of the folder (creating its lock file). False when the
    // file cannot be made, another holder has it, or the lock file was
    // removed while the lock was being taken.
    bool Acquire(const std::string& folder, std::string* error = nullptr);
    // Releases the lock; with removeFile the lock file goes too.
    void Release(bool removeFile = false);
    bool IsHeld() const { return lock_.IsHeld(); }
    const std::string& Folder() const { return folder_; }

private:
    FileLock lock_;  // of the folder's lock file
    std::string folder_;
};

// True when some live holder (this process included) has the folder's lock.
// A folder without a lock file is not locked.
bool IsFolderLocked(const std::string& folder);

} // namespace zavek::os
