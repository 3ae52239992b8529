#pragma once
// Reading STEP files. The STEP translator can crash or hang on a damaged
// file (a mistyped entity name is enough), so the host never runs it in its
// own process: ImportStepFile starts the solid converter on the file, which
// reads it with ReadStepFile and hands the shape back as a BREP file.
#include <TopoDS_Shape.hxx>

#include <string>

namespace zavek::host {

// Reads a STEP file into one shape through the solid converter ("ars/solid"
// beside the host library); false with an error naming the file when the
// file cannot be read, the converter fails, crashes, or runs out of time.
bool ImportStepFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// Reads a STEP file in this process (the converter's side of the import).
bool ReadStepFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// The shape as a binary BREP file, and back; false with an error on failure.
bool WriteShapeFile(const TopoDS_Shape& shape, const std::string& pathUtf8, std::string& error);
bool ReadShapeFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// The converter the import starts; empty for the one beside the host library.
// Tests and tools built outside the installation layout set their own.
void SetStepConverter(const std::string& program);
// How long one import may take, in milliseconds (default ten minutes).
void SetStepImportTimeout(int milliseconds);

} // namespace zavek::host
