#pragma once
// Shapes from outside data. The STEP translator can crash or hang on a
// damaged file (a mistyped entity name is enough), and the BREP reader
// trusts its bytes, so the host never runs them on unchecked data in its own
// process: it starts the solid converter on the file, which reads it (and
// walks the shape) and hands the shape back as a BREP file of its own.
#include <TopoDS_Shape.hxx>

#include <string>

namespace zavek::host {

// Reads a STEP file into one shape through the solid converter ("ars/solid"
// beside the host library); false with an error naming the file when the
// file cannot be read, the converter fails, crashes, or runs out of time.
// The shape is the part's body (see PartBodyOf).
bool ImportStepFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// The material of a shape read from a file: a file can carry loose curves and
// points beside its solids (lines drawn on a face, marks of a datum), which
// are no material of the part, and a Boolean refuses a tool made of a solid
// and curves together. When the shape has faces, its loose wires, edges and
// vertices go and a compound left with one item becomes that item; a shape
// with nothing loose (or with no faces at all) comes back as it is.
TopoDS_Shape PartBodyOf(const TopoDS_Shape& shape);

// Reads a STEP file in this process (the converter's side of the import).
bool ReadStepFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// Reads binary BREP bytes that carry no check value (bodies of documents
// written before they had one) through the solid converter, which reads and
// walks the shape and writes it again; false with an error when the bytes
// fail there or the converter crashes or runs out of time.
bool ReadUncheckedShape(const std::string& bytes, TopoDS_Shape& shape, std::string& error);

// Reads a BREP file in this process and walks the whole shape (every sub-shape
// and its geometry), so that damaged data fails here (the converter's side).
bool ReadAndWalkShapeFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// The shape as a binary BREP file, and back; false with an error on failure.
bool WriteShapeFile(const TopoDS_Shape& shape, const std::string& pathUtf8, std::string& error);
bool ReadShapeFile(const std::string& pathUtf8, TopoDS_Shape& shape, std::string& error);

// The converter the import starts; empty for the one beside the host library.
// Tests and tools built outside the installation layout set their own.
void SetStepConverter(const std::string& program);
// How long one import may take, in milliseconds (default ten minutes).
void SetStepImportTimeout(int milliseconds);

} // namespace zavek::host
