#include "platform/kernel/MbMeshFaces.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Poly_Triangulation.hxx>
#include <Precision.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>

#include <cmath>

namespace {

bool Bare(const TopoDS_Face& face) {
  TopLoc_Location loc;
  const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
  return tri.IsNull() || tri->NbTriangles() == 0;
}

// A degenerated edge whose curve in the face's parameters is a sliver next
// to the face's own span (a millionth of the diagonal of its parameters'
// box, through its ends and its middle): without it the outline stays
// closed. An edge along a pole spans the parameters across.
bool PointEdge(const TopoDS_Edge& edge, const TopoDS_Face& face, double span) {
  if (!BRep_Tool::Degenerated(edge)) return false;
  double first = 0, last = 0;
  const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, first, last);
  if (curve.IsNull()) return false;
  const gp_Pnt2d a = curve->Value(first), m = curve->Value(0.5 * (first + last)), b = curve->Value(last);
  const double most = 1e-6 * span;
  return a.Distance(b) <= most && a.Distance(m) <= most;
}

// The face meshed alone without its point edges; false where it has none or
// stays bare.
bool MeshWithoutPointEdges(const TopoDS_Face& face, double deflection, double angle) {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const double span = std::hypot(u1 - u0, v1 - v0);
  if (!(span > 0) || !std::isfinite(span)) return false;
  BRepTools_ReShape reshape;
  bool any = false;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    if (PointEdge(edge, face, span)) reshape.Remove(edge), any = true;
  }
  if (!any) return false;
  const TopoDS_Shape made = reshape.Apply(face);
  if (made.IsNull() || made.ShapeType() != TopAbs_FACE) return false;
  const TopoDS_Face without = TopoDS::Face(made);
  BRepMesh_IncrementalMesh mesh(without, deflection, Standard_False, angle, Standard_False);
  if (!mesh.IsDone() || Bare(without)) return false;
  TopLoc_Location loc;
  const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(without, loc);
  // the triangles lie in the frame of the face's own surface
  if (!loc.IsEqual(face.Location())) return false;
  BRep_Builder().UpdateFace(face, tri);
  return true;
}

}  // namespace

bool MbMeshFaces(const TopoDS_Shape& shape, double deflection, double angle, bool parallel,
                 MbMeshTriangulator triangulator) {
  const bool sweep = triangulator == MbMeshTriangulator::Delabella;
  IMeshTools_Parameters parameters;
  parameters.Deflection = deflection;
  parameters.Angle = angle;
  parameters.Relative = Standard_False;
  parameters.InParallel = parallel ? Standard_True : Standard_False;
  parameters.MeshAlgo = sweep ? IMeshTools_MeshAlgoType_Delabella : IMeshTools_MeshAlgoType_DEFAULT;
  BRepMesh_IncrementalMesh mesh(shape, parameters);
  if (!mesh.IsDone()) return false;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    const TopoDS_Face& face = TopoDS::Face(e.Current());
    if (!Bare(face)) continue;
    if (sweep) BRepMesh_IncrementalMesh(face, deflection, Standard_False, angle, Standard_False);
    if (Bare(face)) MeshWithoutPointEdges(face, deflection, angle);
  }
  return true;
}
