// Triangulation of faces and solids, always on private deep copies: the
// shapes handed around stay without a mesh and are never changed. A face
// the mesher leaves bare for a point edge in its outline is meshed without
// that edge (MbMeshFaces).
#include "platform/kernel/MbMeshFaces.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Tool.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

namespace {

// Turns a face or a whole solid into plain arrays of points and normals, three corners to a
// triangle, with no corner shared between triangles. Both entry points copy the shape, mesh the
// copy and then read its triangles back through FaceGrid. The mesher stores its triangles in the
// shape it is given, so the copy has to come first.
void PushVec(std::vector<float>& v, double x, double y, double z) {
  v.push_back(static_cast<float>(x));
  v.push_back(static_cast<float>(y));
  v.push_back(static_cast<float>(z));
}

void FaceGrid(const TopoDS_Face& face, MbGrid& grid) {
  TopLoc_Location loc;
  Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
  if (tri.IsNull()) return;
  const gp_Trsf& tr = loc.Transformation();
  bool reversed = face.Orientation() == TopAbs_REVERSED;
  Handle(Geom_Surface) surf = BRep_Tool::Surface(face);  // location applied
  bool uv = tri->HasUVNodes() && !surf.IsNull();
  for (int t = 1; t <= tri->NbTriangles(); ++t) {
    int n[3];
    tri->Triangle(t).Get(n[0], n[1], n[2]);
    // Triangles follow the surface, not the face: on a reversed face (1, 2, 3) becomes (1, 3, 2),
    // which also turns the flat normal computed below.
    if (reversed) std::swap(n[1], n[2]);
    gp_Pnt p[3];
    for (int k = 0; k < 3; ++k) p[k] = tri->Node(n[k]).Transformed(tr);
    gp_Vec flat = gp_Vec(p[0], p[1]).Crossed(gp_Vec(p[0], p[2]));
    // A triangle without area keeps its near-zero vector, since Normalize throws on a zero length.
    if (flat.Magnitude() > 1e-300) flat.Normalize();
    for (int k = 0; k < 3; ++k) {
      gp_Vec nv = flat;
      // The surface's own normal shades smoothly across triangles; where it is undefined, as at a
      // cone's apex, the flat one stays.
      if (uv) {
        gp_Pnt2d q = tri->UVNode(n[k]);
        GeomLProp_SLProps props(surf, q.X(), q.Y(), 1, 1e-9);
        if (props.IsNormalDefined()) {
          nv = gp_Vec(props.Normal());
          if (reversed) nv.Reverse();
        }
      }
      PushVec(grid.points, p[k].X(), p[k].Y(), p[k].Z());
      PushVec(grid.normals, nv.X(), nv.Y(), nv.Z());
    }
  }
}

bool MeshCopy(const TopoDS_Shape& in, double deflection, TopoDS_Shape& copy) {
  // Geometry is copied but any existing mesh is not, so the triangles come from this deflection
  // alone.
  BRepBuilderAPI_Copy c(in, Standard_True, Standard_False);
  if (!c.IsDone()) return false;
  copy = c.Shape();
  return MbMeshFaces(copy, deflection > 0 ? deflection : MbMeshDefaultStep, 0.5, false);
}

}  // namespace

bool TriangulateFace(const MbFace& face, double deflection, MbGrid& grid) {
  grid = MbGrid();
  return MbGuard([&] {
    TopoDS_Shape copy;
    if (!MeshCopy(MbOcct::Face(face), deflection, copy)) return;
    FaceGrid(TopoDS::Face(copy), grid);
  });
}

bool TriangulateSolid(const MbSolid& solid, double deflection, std::vector<MbGrid>& grids) {
  grids.clear();
  const TopoDS_Shape& s = MbOcct::Shape(solid);
  if (s.IsNull()) return false;
  bool ok = MbGuard([&] {
    TopoDS_Shape copy;
    // Thrown rather than returned, so that the guard reports failure and the grids are cleared.
    if (!MeshCopy(s, deflection, copy)) throw Standard_Failure("mesh failed");
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(copy, TopAbs_FACE, faces);
    // Grid i - 1 belongs to face i of the map; a face without triangles keeps an empty grid, so
    // the positions still match.
    grids.resize(static_cast<size_t>(faces.Extent()));
    for (int i = 1; i <= faces.Extent(); ++i) FaceGrid(TopoDS::Face(faces(i)), grids[static_cast<size_t>(i - 1)]);
  });
  if (!ok) grids.clear();
  return ok;
}
