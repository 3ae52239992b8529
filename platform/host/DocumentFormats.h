#pragma once
// The file formats a part document is read from and written to besides the
// host's own part file: kernel model files (".c3d", read as a new part) and
// STEP (".step", ".stp", written when a document is saved under such a name).
#include <string>
#include <vector>

#include <TopoDS_Shape.hxx>

namespace zavek::host {

// The format a document is saved in, chosen by the extension of the target
// name (any case).
enum class SaveFormat { Part, Step, Pdf, Svg, Unknown };
SaveFormat SaveFormatOf(const std::string& pathUtf8);

// The solids of a kernel model file; false with an error for a missing,
// foreign or damaged file or one without solids.
bool ReadKernelModelBodies(const std::string& pathUtf8, std::vector<TopoDS_Shape>& bodies, std::string& error);

// The bodies as one STEP file (AP214, each body a root). The old file is
// replaced only by a whole STEP file that is all on disk; any failure (a full
// disk, a missing folder) leaves it as it was and no half file.
bool WriteStepBodies(const std::vector<TopoDS_Shape>& bodies, const std::string& pathUtf8, std::string& error);

} // namespace zavek::host
