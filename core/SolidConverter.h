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

// The converter's program path.
std::string SolidConverterPath();

// Converts the model file at path into work folder + "/Model1.c3d" and sets
// path to that file (also when the converter failed; the file is then
// missing). Without a work folder path stays unchanged. True when the
// converter succeeded.
bool RunSolidProcess(Bstr& path);

// Searches work folder + "/Model.c3d" for the solid with the box and writes
// it to work folder + "/ModelF.c3d", whose path goes to outPath (set first).
// The six numbers follow as arguments, each written with seven decimals.
bool RunSolidProcessBox(Bstr& outPath, double minX, double minY, double minZ, double maxX, double maxY,
                        double maxZ);
