#pragma once
// The bytes of a shape as the kernel's binary BREP writes it (no meshes), to
// tell whether two shapes are the same geometry: equal shapes give equal bytes.
#include <string>

#include <TopoDS_Shape.hxx>

// False (out empty) for a null shape or when the writer fails.
bool MbShapeBytes(const TopoDS_Shape& shape, std::string& out);
