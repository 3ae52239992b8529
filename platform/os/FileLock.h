#pragma once
// Advisory exclusive lock on an existing file, held with flock() on a
// descriptor of its own: the kernel releases it when the holder ends, however
// it ends, and closing other descriptors of the same file (a database closing
// its own) does not release it.
#include <string>

namespace zavek::os {

enum class FileLockResult {
    Acquired,
    Busy,     // another holder (another process, or another lock in this one) has it
    Missing,  // no file at the path, or it was replaced while the lock was being taken
    Failed,   // the file cannot be opened or locked
};

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    // Takes the lock of the file at path without waiting. Acquired only when
    // the locked file is still the one the path names afterwards.
    FileLockResult Acquire(const std::string& path, std::string* error = nullptr);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // True while the path still names the locked file (it was not removed
    // or replaced meanwhile).
    bool StillNamesLockedFile() const;

private:
    int fd_ = -1;
    std::string path_;
};

// True when some live holder (this process included) has the lock of the
// file at path. A missing file is not locked.
bool IsFileLocked(const std::string& path);

} // namespace zavek::os
