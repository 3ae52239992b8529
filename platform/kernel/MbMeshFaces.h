// For the kernel layer's .cpp files and the host, which hold OCCT shapes:
// meshing a shape (a private copy) so that a face the mesher leaves bare for
// a point edge in its outline is meshed all the same.
#pragma once

#include <TopoDS_Shape.hxx>

// Meshes the shape as BRepMesh_IncrementalMesh does with these settings.
// A face left without triangles whose outline holds a degenerated edge of
// next to no length in the face's parameters as well (so that the outline
// stays closed without it) is meshed again without that edge, alone, and
// takes those triangles. False where the
// mesher reports it did not run; a face that stays bare is left bare for
// the caller to find.
bool MbMeshFaces(const TopoDS_Shape& shape, double deflection, double angle, bool parallel);
