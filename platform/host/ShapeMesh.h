#pragma once
// Display triangles of a shape, as the host's view tessellates its models:
// a private copy is meshed (the shape and its geometry get no mesh), and
// every triangle comes with its own three corners and the outward normal of
// its face at each corner.
#include <cstdint>
#include <vector>

#include <TopoDS_Shape.hxx>

namespace zavek::host {

struct ShapeMesh {
    std::vector<double> vertices;   // x, y, z per corner
    std::vector<int32_t> indices;   // 3 per triangle
    std::vector<double> normals;    // x, y, z per corner
    int TriangleCount() const { return static_cast<int>(indices.size() / 3); }
};

// The chord deflection for showing a model of this extent: 0.2 % of its box
// diagonal, at least 0.001. 0 for an empty shape.
double DisplayDeflection(const TopoDS_Shape& shape);
// Appends the triangles of the shape's faces meshed with the deflection;
// false (nothing appended) when meshing fails or gives no triangle.
bool MeshShape(const TopoDS_Shape& shape, double deflection, ShapeMesh& out);

} // namespace zavek::host
