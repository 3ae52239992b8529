// Display triangles of shapes from the kernel's face mesher on a private copy.
#include "platform/host/ShapeMesh.h"

#include <algorithm>
#include <cmath>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include "platform/kernel/MbMeshFaces.h"

namespace zavek::host {

// Turns a shape into flat-shaded triangles for display. DisplayDeflection derives a chord
// tolerance from the size of the shape, and MeshShape takes a tolerance, meshes a copy of the
// shape and adds the result to the caller's mesh. The 0 that DisplayDeflection gives for an empty
// or failing shape is refused by MeshShape, so the two can be chained without a check between
// them.
double DisplayDeflection(const TopoDS_Shape& shape)
{
    if (shape.IsNull())
        return 0;
    try {
        Bnd_Box box;
        BRepBndLib::Add(shape, box);
        if (box.IsVoid())
            return 0;
        // A box diagonal of 100 gives 0.2; a diagonal of 0.1 would give 0.0002 and is raised to
        // 0.001.
        return std::max(std::sqrt(box.SquareExtent()) * 0.002, 1e-3);
    } catch (const Standard_Failure&) {
        return 0;
    }
}

bool MeshShape(const TopoDS_Shape& shape, double deflection, ShapeMesh& out)
{
    // Written as a negation so that a NaN deflection is refused too.
    if (shape.IsNull() || !(deflection > 0))
        return false;
    // Triangles gather here first, so a failure halfway through the faces leaves out as it was.
    ShapeMesh made;
    try {
        BRepBuilderAPI_Copy copier(shape, Standard_True, Standard_False);
        if (!copier.IsDone())
            return false;
        TopoDS_Shape copy = copier.Shape();
        if (!MbMeshFaces(copy, deflection, 0.35, false))
            return false;
        for (TopExp_Explorer fx(copy, TopAbs_FACE); fx.More(); fx.Next()) {
            const TopoDS_Face& face = TopoDS::Face(fx.Current());
            TopLoc_Location location;
            Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
            if (mesh.IsNull())
                continue;
            // The triangulation follows the surface and ignores the face's orientation; swapping
            // two corners turns the computed normal outward.
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            gp_Trsf place = location.Transformation();
            for (int i = 1; i <= mesh->NbTriangles(); ++i) {
                int n[3];
                mesh->Triangle(i).Get(n[0], n[1], n[2]);
                if (reversed)
                    std::swap(n[1], n[2]);
                gp_Pnt p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = mesh->Node(n[k]).Transformed(place);
                // Corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1).
                gp_Vec normal = gp_Vec(p[0], p[1]).Crossed(gp_Vec(p[0], p[2]));
                if (normal.Magnitude() < 1e-12)
                    continue;  // a sliver shows nothing
                normal.Normalize();
                for (int k = 0; k < 3; ++k) {
                    made.indices.push_back(static_cast<int32_t>(made.vertices.size() / 3));
                    made.vertices.insert(made.vertices.end(), {p[k].X(), p[k].Y(), p[k].Z()});
                    made.normals.insert(made.normals.end(), {normal.X(), normal.Y(), normal.Z()});
                }
            }
        }
    } catch (const Standard_Failure&) {
        return false;
    }
    if (made.indices.empty())
        return false;
    // Taken before the vertices are appended: with 18 doubles (6 corners) already in out, new
    // index 0 becomes 6.
    int32_t base = static_cast<int32_t>(out.vertices.size() / 3);
    for (int32_t i : made.indices)
        out.indices.push_back(base + i);
    out.vertices.insert(out.vertices.end(), made.vertices.begin(), made.vertices.end());
    out.normals.insert(out.normals.end(), made.normals.begin(), made.normals.end());
    return true;
}

} // namespace zavek::host
