// For the kernel layer's .cpp files and the host, which hold OCCT shapes:
// meshing a shape (a private copy) so that a face the mesher leaves bare for
// a point edge in its outline is meshed all the same.
#pragma once

#include <TopoDS_Shape.hxx>

// How the mesher joins a face's points into triangles: OCCT's Watson
// insertion (its default) or its Delabella sweep, which makes a face's first
// triangulation several times faster; the points and the deflection checks
// that add to them are the same, so the triangles keep to the deflection
// alike, but are not the same triangles.
enum class MbMeshTriangulator { Watson, Delabella };

// Meshes the shape as BRepMesh_IncrementalMesh does with these settings.
// A face left without triangles whose outline holds a degenerated edge of
// next to no length in the face's parameters as well (so that the outline
// stays closed without it) is meshed again without that edge, alone, and
// takes those triangles. False where the
// mesher reports it did not run; a face that stays bare is left bare for
// the caller to find. A face the Delabella sweep leaves bare is meshed
// again alone by Watson's insertion. The sweep leaves out OCCT's
// post-processing: the shape's edges get no polygons on the triangles and
// the triangulations no measured deflection (for a private copy whose
// triangles alone are read).
bool MbMeshFaces(const TopoDS_Shape& shape, double deflection, double angle, bool parallel,
                 MbMeshTriangulator triangulator = MbMeshTriangulator::Watson);
