#pragma once
// Launchers of the external solid converter ("ars/solid" beside the add-in):
// it converts a kernel model file, or extracts the solid with a given box,
// into an exchange file of the work folder.
//
// The converter is started with an argument vector (never through a shell),
// in the work folder, and killed when it runs longer than the configured
// timeout (10 s). The exchange file it is to write is deleted before it
// starts, and deleted again when it fails (cannot start, times out, ends
// with a non-zero status), so a caller never reads a stale or half-written
// file. A start failure shows "Не удалось запустить процесс\n" + program.
#include "platform/com/Bstr.h"

#include <string>

class MbSolid;

// The converter's program path.
std::string SolidConverterPath();

// Converts the model file at path into work folder + "/Model1.c3d" and sets
// path to that file (also when the converter failed; the file is then
// missing). Without a work folder path stays unchanged. True when the
// converter succeeded. A file whose bytes are those of a model file this
// process wrote (IsOwnModelFile) is copied there as it is: the converter
// would only read it and write it again.
bool RunSolidProcess(Bstr& path);

// Searches work folder + "/Model.c3d" for the solid with the box and writes
// it to work folder + "/ModelF.c3d", whose path goes to outPath (set first).
// The six numbers follow as arguments, each written with seven decimals.
bool RunSolidProcessBox(Bstr& outPath, double minX, double minY, double minZ, double maxX, double maxY,
                        double maxZ);

// How an offset in the converter ended.
enum class SolidOffsetRun { kDone, kNoConverter, kNoSolid, kFailed, kCrashed, kTimedOut };

// Thickens all faces of the solid by t1 along their normals or t2 against
// them (the kernel's ThickenFaces) in the converter, through model files of
// the user's temporary folder, so that a kernel crash on the offset ends the
// converter, never this process. kDone: result is the new solid (names of
// new solids). kNoConverter: there is no converter program, nothing was run.
// Otherwise result is null and reason says what went wrong: for kCrashed
// the number of the signal that ended the converter, for kFailed the
// converter's own reason or why it could not run. Timeout: g_SolidGateway.offsetTimeoutMs.
SolidOffsetRun RunSolidOffset(const MbSolid& solid, double t1, double t2, MbSolid*& result, std::string& reason);
