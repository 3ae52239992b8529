#pragma once
// Part document files (".m3d"): one SQLite database per document.
//
// Saving makes the whole document in memory in one transaction, reads it
// back there through the reader's own checks, writes it into a new file beside
// the target, compares the file with what was written and renames it over the
// target only then, so a failed, interrupted or damaged save leaves the
// previous file as it was.
// Loading checks the file's application id, format version and integrity and
// reads everything into a fresh PartData; a foreign or damaged file is
// refused with a message and the caller's data stays untouched.
//
// A sketch is kept as its name and closed flag (sketches), its points in
// order (sketch_points), the indices of the points its arcs pass through
// (sketch_arcs; a file without that table has straight sketches only) and
// the stable ids of its edges (sketch_edges). Loading builds the edges again
// from the points and arcs; a count that does not match the stored ids
// refuses the file.
#include "platform/host/PartData.h"

#include <chrono>
#include <functional>
#include <string>

namespace zavek::host {

// The application id stamped into every part document ('ZKM3').
constexpr int kPartFileApplicationId = 0x5A4B4D33;
// The newest format version this build writes and reads.
constexpr int kPartFileVersion = 1;

// Reads the part document at path into part. On failure part is unchanged
// and error holds a message naming the file.
bool LoadPartFile(const std::string& path, PartData& part, std::string& error);

// True when path is a file that says it is a part document (header and
// application id; its content is not checked).
bool IsPartFile(const std::string& path);

// Writes part to path (atomically replacing any earlier file). Saves of one
// document by several processes take turns; a save that waited longer than
// the save wait for another process's one fails naming that process's id.
bool SavePartFile(const std::string& path, const PartData& part, std::string& error);

// Test hook: called at each stage of a save ("open", "schema", "bodies",
// "storage", "commit", "written" (the temporary file just written), "rename");
// answering false fails the save there as a crash or a full disk would. Pass
// an empty function to remove it.
void SetSaveFaultHook(std::function<bool(const char* stage)> hook);

// How long a save waits for a save of the same document by another process
// (30 s unless set; tests shorten it).
void SetSaveLockWait(std::chrono::milliseconds wait);

} // namespace zavek::host
