#pragma once
// Files and folders: per-user temporary and settings folders, path joins,
// folder trees, whole-file reads and writes, atomic replacement.
#include <initializer_list>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavek::os {

// The user's temporary folder of the system: $TMPDIR (or /tmp) + "/zavek-<uid>".
// Created with mode 0700 when missing; an existing one must be a real folder
// (no symbolic link) owned by the user, and is narrowed to 0700. Empty (and
// *error set) when that cannot be had.
std::string UserTempFolder(std::string* error = nullptr);

// Makes a new empty file named prefix + six random letters or digits +
// suffix in the folder, never reusing an existing name. The mode is narrowed
// by the umask as for any new file. Its path, or empty (and *error set) when
// it cannot be made.
std::string MakeTempFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                         std::string* error = nullptr, unsigned mode = 0600);

// The user's settings folder: $XDG_CONFIG_HOME (or ~/.config) + "/zavek",
// created (with the missing parents) with mode 0700 when missing.
std::string UserSettingsFolder(std::string* error = nullptr);

// Joins path parts with single '/' between them; empty parts are skipped.
// A later part that starts with '/' is still appended (never replaces).
std::string JoinPath(std::string_view a, std::string_view b);
std::string JoinPath(std::initializer_list<std::string_view> parts);
// Folder part of a path without the trailing '/' ("/" for a file in the root,
// empty for a bare name).
std::string FolderOf(std::string_view path);
// Last part of a path.
std::string FileNameOf(std::string_view path);

bool PathExists(const std::string& path);
bool FileExists(const std::string& path);   // a regular file (links followed)
bool FolderExists(const std::string& path); // a folder (links followed)
// The last-write time of a regular file (links followed) in 100 ns ticks
// since the Unix epoch; false when there is no such file.
bool FileWriteTime(const std::string& path, long long& ticks);
// A regular file (links followed) that this process may run.
bool IsRunnableFile(const std::string& path);

// Makes the folder and its missing parents (new ones get the mode). True when
// the folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0700, std::string* error = nullptr);
// Removes a file or a folder with everything in it. Symbolic links inside are
// removed, never followed. True when nothing is left (also when it was missing).
bool RemoveTree(const std::string& path, std::string* error = nullptr);
// Removes a folder only when it is empty, in one step (a file that appears in
// it meanwhile keeps it); true when it is gone (also when it was missing).
bool RemoveEmptyFolder(const std::string& path, std::string* error = nullptr);
// Removes one file; true when it is gone (also when it was missing).
bool RemoveFile(const std::string& path, std::string* error = nullptr);
// Names in a folder (no "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& path);

// Whole-file read and write.
bool ReadFile(const std::string& path, std::string& data, std::string* error = nullptr);
bool WriteFile(const std::string& path, std::string_view data, std::string* error = nullptr);
// Reads the whole file when it holds at most maxBytes; a longer one is not
// read beyond that (false, *tooLarge set when given).
bool ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, std::string& data, bool* tooLarge = nullptr,
                  std::string* error = nullptr);
// Replaces the file atomically: the data goes to a new file beside it
// ("<name>.~" and 12 hex digits, locked with flock() by its writer until the
// rename), is flushed to disk and checked to hold every byte, and is renamed
// over the old one. Any write, flush, close or size fault fails the call and
// leaves the old file as it was; so does a path that names a folder. A
// replaced file keeps its permission bits. Temporaries of the same file that
// no live writer holds (those of a killed write) are removed first.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);
// Scratch folders: folders whose files live only as long as the run that
// made them (a session's work folder, removed when the session ends). A file
// replaced in one (WriteFileAtomic, CopyFile, FileReplacement) still goes in
// by one rename, so no reader sees it half written, but it is not flushed to
// disk first: a crash takes the run, and with it every use of its files.
// Folders are matched by path prefix at a '/' boundary.
void AddScratchFolder(const std::string& folder);
void RemoveScratchFolder(const std::string& folder);
// Whether the path lies inside a scratch folder (the folder itself included).
bool InScratchFolder(std::string_view path);
// Removes the temporaries of atomic writes of the file that no live writer
// holds; the number removed.
size_t RemoveStaleTempFiles(const std::string& path);

// The new contents of a file, made under the temporary name WriteFileAtomic
// uses and put in the file's place only by Commit: for writers that want a
// file name to write to (libraries that open files themselves). Until Commit
// the old file is untouched; a replacement dropped (or destroyed) removes its
// temporary, and one whose process was killed leaves a temporary that the
// next replacement of the same file removes.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the locked temporary beside the file (a replaced file's mode
    // kept). False (and *error set) for a path that names a folder or
    // another non-file, or when the temporary cannot be made.
    bool Begin(const std::string& path, std::string* error = nullptr);
    // The temporary's path and a descriptor open on it for writing (-1
    // before Begin and after Commit or Drop).
    const std::string& TempPath() const { return temp_; }
    int Descriptor() const { return fd_; }
    // Flushes the temporary to disk, checks that it holds expectedSize bytes
    // (any size when negative) and closes it cleanly, then renames it over
    // the file. On any failure the temporary goes and the old file stays.
    bool Commit(long long expectedSize, std::string* error = nullptr);
    // Removes the temporary; the old file stays as it was.
    void Drop();

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};
// Copies a file's contents (the target is replaced atomically).
bool CopyFile(const std::string& from, const std::string& to, std::string* error = nullptr);

} // namespace zavek::os
