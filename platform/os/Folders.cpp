/*
 * Handles paths, files and folders through POSIX calls, with failures told by the result and an
 * optional message. Whole-file replacement goes through FileReplacement: Begin clears leftovers
 * and opens a locked temporary beside the target, the caller writes to its descriptor, and Commit
 * checks it and renames it over the target. Until that rename the target keeps its old content,
 * and Drop, which the destructor also runs, discards an unfinished temporary. A process-wide list
 * of scratch folders, guarded by a mutex, tells Commit where syncing to disk can be skipped.
 */
#include "platform/os/Folders.h"

#include "platform/os/FileLock.h"

#include "platform/os/Random.h"

#include <limits>
#include <mutex>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zavek::os {
namespace {

void SetError(std::string* error, const std::string& what, const std::string& path, int err)
{
    if (error)
        *error = what + " '" + path + "': " + std::strerror(err);
}

// HOME wins when it is an absolute path, else the user's password entry is asked. Empty when
// neither gives an absolute path.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return std::string();
}

// A single write may take fewer bytes than asked, so each round goes on from where the last one
// stopped; a call interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

// Below the top level each name is looked up in the parent folder already open, not through the
// whole path again; shown is the full path and serves only the messages. An entry that is already
// gone counts as removed.
bool RemoveTreeAt(int parentFd, const std::string& name, const std::string& shown, std::string* error)
{
    struct stat st {};
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        SetError(error, "cannot examine", shown, errno);
        return false;
    }
    // Symbolic links come here too, since the examination above does not follow them: the link
    // goes and its target stays.
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT)
            return true;
        SetError(error, "cannot remove", shown, errno);
        return false;
    }
    // O_DIRECTORY and O_NOFOLLOW make the open fail if the name has become a file or a link since
    // it was examined.
    int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open folder", shown, errno);
        return false;
    }
    // On success dir owns fd and closedir closes it; only after a failure must fd be closed by
    // hand.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        SetError(error, "cannot read folder", shown, errno);
        ::close(fd);
        return false;
    }
    // The names are gathered before anything is removed, because it is unspecified what readdir
    // returns for a folder that changes while it is read.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = true;
    // The call stands before "&& ok" so that the remaining names are still tried after a failure.
    // The folder itself is then kept, and error holds the last failure met.
    for (const auto& n : names)
        ok = RemoveTreeAt(dirfd(dir), n, shown + "/" + n, error) && ok;
    closedir(dir);
    if (!ok)
        return false;
    if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    SetError(error, "cannot remove folder", shown, errno);
    return false;
}

} // namespace

std::string JoinPath(std::string_view a, std::string_view b)
{
    return JoinPath({a, b});
}

// Empty parts are skipped and a single slash joins two parts: "a" and "b", or "a/" and "/b", both
// give "a/b". A later part that starts with a slash does not restart the path. Only one slash is
// taken off, so "a/" and "//b" give "a//b".
std::string JoinPath(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view p : parts) {
        if (p.empty())
            continue;
        if (out.empty()) {
            out = std::string(p);
            continue;
        }
        bool slashEnd = out.back() == '/';
        bool slashStart = p.front() == '/';
        if (slashEnd && slashStart)
            p.remove_prefix(1);
        else if (!slashEnd && !slashStart)
            out += '/';
        out += p;
    }
    return out;
}

// A path without a slash gives an empty string, which the callers here take as the current folder.
// "/a" gives "/", and "a/b/" gives "a/b".
std::string FolderOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

// A path that ends in a slash has an empty file name; FileReplacement::Begin refuses such a path.
std::string FileNameOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// lstat does not follow links, so a symbolic link whose target is gone exists here, while
// FileExists says no.
bool PathExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileWriteTime(const std::string& path, long long& ticks)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Ticks of 100 nanoseconds since the Unix epoch: 2 s and 500 ns give 20000000 + 5 = 20000005.
    ticks = static_cast<long long>(st.st_mtim.tv_sec) * 10000000LL + st.st_mtim.tv_nsec / 100;
    return true;
}

bool FolderExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRunnableFile(const std::string& path)
{
    struct stat st {};
    // The regular-file test is needed because folders usually carry the execute bit too. access()
    // judges by the real user id, not the effective one.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Makes the missing parents first by calling itself, until it meets a folder that exists or a path
// without a parent. The mode, less the umask, goes to each folder made here; existing ones keep
// theirs.
bool MakeFolders(const std::string& path, unsigned mode, std::string* error)
{
    if (path.empty()) {
        if (error)
            *error = "no folder given";
        return false;
    }
    if (FolderExists(path))
        return true;
    std::string parent = FolderOf(path);
    // The parent of "/" is "/" itself, so the comparison stops the recursion there.
    if (!parent.empty() && parent != path && !MakeFolders(parent, mode, error))
        return false;
    // EEXIST is no failure yet: another process may have made the folder since the check, or the
    // path ends in a slash, as "a/b/", and the call for its parent "a/b" has just made it.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        SetError(error, "cannot make folder", path, errno);
        return false;
    }
    // Tells a folder from something else that already has the name.
    if (!FolderExists(path)) {
        SetError(error, "not a folder", path, ENOTDIR);
        return false;
    }
    return true;
}

bool RemoveTree(const std::string& path, std::string* error)
{
    if (path.empty())
        return true;
    return RemoveTreeAt(AT_FDCWD, path, path, error);
}

bool RemoveEmptyFolder(const std::string& path, std::string* error)
{
    if (rmdir(path.c_str()) == 0 || errno == ENOENT)
        return true;
    SetError(error, "cannot remove", path, errno);
    return false;
}

bool RemoveFile(const std::string& path, std::string* error)
{
    if (unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    SetError(error, "cannot remove", path, errno);
    return false;
}

// A folder that cannot be opened gives the same empty list as one without entries. The names are
// sorted because readdir promises no order.
std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadFile(const std::string& path, std::string& data, std::string* error)
{
    return ReadFileUpTo(path, std::numeric_limits<std::uint64_t>::max(), data, nullptr, error);
}

// Reads until the end of the file instead of relying on a size asked beforehand. The caller's data
// is replaced only after a complete read; on failure it keeps what it held.
bool ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, std::string& data, bool* tooLarge,
                  std::string* error)
{
    if (tooLarge)
        *tooLarge = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open", path, errno);
        return false;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            // Tested before appending, so out never grows past the limit. A file of exactly
            // maxBytes passes: with a limit of 5, five bytes are accepted and a sixth fails.
            if (out.size() + std::uint64_t(n) > maxBytes) {
                ::close(fd);
                if (tooLarge)
                    *tooLarge = true;
                if (error)
                    *error = "'" + path + "' holds more than " + std::to_string(maxBytes) + " bytes";
                return false;
            }
            out.append(buf, size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            SetError(error, "cannot read", path, errno);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    data = std::move(out);
    return true;
}

// O_TRUNC empties an existing file at once, so a failed write leaves it incomplete.
// WriteFileAtomic is the one that keeps the old content until the new is whole.
bool WriteFile(const std::string& path, std::string_view data, std::string* error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, "cannot create", path, errno);
        return false;
    }
    bool ok = WriteAll(fd, data);
    int err = errno;
    // close can report a write error that the file system had put off. It counts only when the
    // writes succeeded, so an earlier error keeps its own code.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        SetError(error, "cannot write", path, err);
    return ok;
}

namespace {

constexpr const char kHexDigits[] = "0123456789abcdef";
constexpr size_t kTempTagLength = 12; // hex digits after ".~"

// A name "<file>.~" followed by kTempTagLength lower-case hex digits: the
// temporary of an atomic write of that file.
bool IsTempNameOf(const std::string& name, const std::string& file)
{
    // For "a.txt" the name must have 5 + 2 + 12 = 19 characters. The exact length keeps out the
    // temporaries of files whose names merely begin alike.
    if (name.size() != file.size() + 2 + kTempTagLength || name.compare(0, file.size(), file) != 0 ||
        name.compare(file.size(), 2, ".~") != 0)
        return false;
    for (size_t i = file.size() + 2; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

// Whether the path still names the file open as fd.
bool StillNamed(const std::string& path, int fd)
{
    struct stat byName {}, byFd {};
    return ::stat(path.c_str(), &byName) == 0 && fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
           byName.st_ino == byFd.st_ino;
}

} // namespace

// Returns how many leftovers were really removed; those that cannot be locked or unlinked are
// passed over silently.
size_t RemoveStaleTempFiles(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string file = FileNameOf(path);
    if (file.empty())
        return 0;
    size_t removed = 0;
    for (const std::string& name : ListFolder(folder.empty() ? "." : folder)) {
        if (!IsTempNameOf(name, file))
            continue;
        // JoinPath skips an empty folder, so a bare file name stays relative to the current
        // folder.
        const std::string temp = JoinPath(folder, name);
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A writer holds the lock on its temporary from creation to rename;
        // a free lock means that writer is gone.
        FileLock lock;
        // Acquire does not wait, so the temporary of a live writer gives Busy and stays. The
        // unlink happens with the lock held; a writer waiting for that lock in Begin then finds
        // the name gone and starts over.
        if (lock.Acquire(temp) == FileLockResult::Acquired && ::unlink(temp.c_str()) == 0)
            ++removed;
    }
    return removed;
}

FileReplacement::~FileReplacement()
{
    Drop();
}

// temp_ has a meaning only while fd_ is open. The name is removed before the close releases the
// lock, and a second call does nothing.
void FileReplacement::Drop()
{
    if (fd_ >= 0) {
        ::unlink(temp_.c_str());
        ::close(fd_);
    }
    fd_ = -1;
    temp_.clear();
}

bool FileReplacement::Begin(const std::string& path, std::string* error)
{
    Drop();
    path_ = path;
    if (FileNameOf(path).empty()) {
        if (error)
            *error = "no file name in '" + path + "'";
        return false;
    }
    // An existing folder (or anything else that is not a file) is never
    // replaced by a file.
    struct stat old {};
    // Looked up before the temporary is made; the permission bits found here are handed to the new
    // file at the end.
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        SetError(error, "cannot write", path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    RemoveStaleTempFiles(path);

    // Ten attempts cover both a name that is taken and a temporary lost to a clean-up; any other
    // error in creating the file ends the loop at once.
    for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
        // Each byte becomes two hex digits, so 6 bytes fill the 12 digits that IsTempNameOf
        // expects.
        unsigned char rnd[kTempTagLength / 2];
        if (!RandomBytes(rnd, sizeof(rnd))) {
            SetError(error, "cannot name a temporary file for", path, EIO);
            return false;
        }
        std::string temp = path + ".~";
        for (unsigned char b : rnd) {
            // High half first: the byte 0xa7 gives "a7".
            temp += kHexDigits[b >> 4];
            temp += kHexDigits[b & 15];
        }
        // O_EXCL makes the open fail when the name exists, so a file of another writer is never
        // opened here.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) {
                SetError(error, "cannot create", temp, errno);
                return false;
            }
            continue;
        }
        // Between the creation and the lock another writer's clean-up may
        // have taken the file for a leftover: then start over.
        if (flock(fd, LOCK_EX) != 0 || !StillNamed(temp, fd)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        temp_ = temp;
    }
    if (fd_ < 0) {
        SetError(error, "cannot create a temporary file for", path, EEXIST);
        return false;
    }
    // fchmod is not cut down by the umask, as the mode given to open is. Its failure does not fail
    // Begin.
    if (exists)
        fchmod(fd_, old.st_mode & 07777);
    return true;
}

namespace {

struct ScratchFolders {
    std::mutex lock;
    std::vector<std::string> folders;
};

ScratchFolders& Scratch()
{
    static ScratchFolders* s = new ScratchFolders;  // outlives every static writer
    return *s;
}

// A lone "/" is kept: "/a//" becomes "/a", but "/" stays "/".
std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

// Each folder is listed once however often it is added, so a single RemoveScratchFolder takes it
// off again.
void AddScratchFolder(const std::string& folder)
{
    const std::string f = WithoutTrailingSlash(folder);
    if (f.empty())
        return;
    ScratchFolders& s = Scratch();
    std::lock_guard<std::mutex> hold(s.lock);
    if (std::find(s.folders.begin(), s.folders.end(), f) == s.folders.end())
        s.folders.push_back(f);
}

void RemoveScratchFolder(const std::string& folder)
{
    const std::string f = WithoutTrailingSlash(folder);
    ScratchFolders& s = Scratch();
    std::lock_guard<std::mutex> hold(s.lock);
    s.folders.erase(std::remove(s.folders.begin(), s.folders.end(), f), s.folders.end());
}

// Compares text only, so the path must be spelled like the listed folder. The test for a slash
// keeps "/a/bc" out of "/a/b"; "/" needs its own case, because the character after it is not a
// slash.
bool InScratchFolder(std::string_view path)
{
    ScratchFolders& s = Scratch();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const std::string& f : s.folders)
        if (path.size() >= f.size() && path.compare(0, f.size(), f) == 0 &&
            (path.size() == f.size() || path[f.size()] == '/' || f == "/"))
            return true;
    return false;
}

// Finishes what Begin started; the caller must have written all the data to the descriptor. Up to
// and including the rename, any failure drops the temporary and leaves the target as it was. A
// negative expectedSize skips the size check.
bool FileReplacement::Commit(long long expectedSize, std::string* error)
{
    if (fd_ < 0) {
        if (error)
            *error = "cannot write '" + path_ + "': nothing was begun";
        return false;
    }
    bool ok = true;
    int err = 0;
    const bool scratch = InScratchFolder(path_);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file with missing content. Files in scratch folders go without this.
    if (!scratch && fsync(fd_) != 0) {
        ok = false;
        err = errno;
    }
    // What the disk holds now must be every byte.
    struct stat written {};
    if (ok && fstat(fd_, &written) != 0) {
        ok = false;
        err = errno;
    } else if (ok && expectedSize >= 0 && written.st_size != static_cast<off_t>(expectedSize)) {
        ok = false;
        err = EIO;
    }
    // The lock stays on a second descriptor until the rename: the first one's
    // close reports the last write errors of the file system.
    int lockFd = ok ? ::dup(fd_) : -1;
    if (ok && lockFd < 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        Drop();
        SetError(error, "cannot write", path_, err);
        return false;
    }
    // flock belongs to the open file description, which dup shares, so this close does not free
    // the lock. fd_ then takes the second descriptor, and Drop can clean up as before.
    const int closed = ::close(fd_);
    fd_ = lockFd;
    if (closed != 0) {
        // Saved first, as the calls inside Drop may change errno.
        err = errno;
        Drop();
        SetError(error, "cannot write", path_, err);
        return false;
    }
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        err = errno;
        Drop();
        SetError(error, "cannot write", path_, err);
        return false;
    }
    ::close(fd_);
    // The temporary name no longer exists; clearing both members keeps a later Drop from unlinking
    // it.
    fd_ = -1;
    temp_.clear();
    if (scratch)
        return true;
    // Make the rename itself durable.
    std::string folder = FolderOf(path_);
    // The new content is already in place under its name, so a failure to open or sync the folder
    // does not make Commit fail.
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error)
{
    FileReplacement replacement;
    if (!replacement.Begin(path, error))
        return false;
    // On an early return the destructor of replacement removes the temporary, after the message
    // has taken errno.
    if (!WriteAll(replacement.Descriptor(), data)) {
        SetError(error, "cannot write", path, errno);
        return false;
    }
    return replacement.Commit(static_cast<long long>(data.size()), error);
}

// The whole source is held in memory, and the target is not touched unless it was read completely.
// The source's permissions are not copied: an existing target's are handed on, a new one gets the
// default.
bool CopyFile(const std::string& from, const std::string& to, std::string* error)
{
    std::string data;
    return ReadFile(from, data, error) && WriteFileAtomic(to, data, error);
}

// Creates an empty file and returns its path with the file closed; removing it is left to the
// caller. An empty string means failure.
std::string MakeTempFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                         std::string* error, unsigned mode)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned char rnd[6];
        if (!RandomBytes(rnd, sizeof(rnd))) {
            SetError(error, "cannot name a temporary file in", folder, EIO);
            return std::string();
        }
        std::string name = prefix;
        // The remainder picks one of 26 letters and 10 digits: 40 % 36 = 4 gives 'e'.
        for (unsigned char b : rnd)
            name += letters[b % 36];
        std::string path = JoinPath(folder, name + suffix);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            SetError(error, "cannot create", path, errno);
            return std::string();
        }
    }
    SetError(error, "cannot create a temporary file in", folder, EEXIST);
    return std::string();
}

std::string UserTempFolder(std::string* error)
{
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, as the result would depend on the current folder.
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    // The user id keeps users apart in a shared base: id 1000 gives "/tmp/zavek-1000".
    std::string path = JoinPath(base, "zavek-" + std::to_string(getuid()));
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, "cannot make folder", path, errno);
        return std::string();
    }
    // The base may be shared by all users: accept only our own real folder.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the test below instead of
    // passing as the folder.
    if (lstat(path.c_str(), &st) != 0) {
        SetError(error, "cannot examine", path, errno);
        return std::string();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        if (error)
            *error = "'" + path + "' is not a folder of this user";
        return std::string();
    }
    // A folder left from before may have wider permissions; they are narrowed to the owner alone.
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
        SetError(error, "cannot restrict", path, errno);
        return std::string();
    }
    return path;
}

// XDG_CONFIG_HOME counts only as an absolute path; otherwise ".config" in the home folder is the
// base. Missing folders on the way are made for the owner only.
std::string UserSettingsFolder(std::string* error)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) {
            if (error)
                *error = "the user has no home folder";
            return std::string();
        }
        base = JoinPath(home, ".config");
    }
    std::string path = JoinPath(base, "zavek");
    if (!MakeFolders(path, 0700, error))
        return std::string();
    return path;
}

} // namespace zavek::os
