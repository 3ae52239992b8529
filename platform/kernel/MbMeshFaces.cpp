#include "platform/kernel/MbMeshFaces.h"

#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_CylinderRangeSplitter.hxx>
#include <BRepMesh_DefaultRangeSplitter.hxx>
#include <BRepMesh_DelabellaBaseMeshAlgo.hxx>
#include <BRepMesh_DelabellaMeshAlgoFactory.hxx>
#include <BRepMesh_DelaunayNodeInsertionMeshAlgo.hxx>
#include <BRepMesh_FaceDiscret.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_SphereRangeSplitter.hxx>
#include <BRepMesh_TorusRangeSplitter.hxx>
#include <IMeshTools_MeshAlgoFactory.hxx>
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

// The sweep's algorithms by surface kind. OCCT's own choice for the sweep
// places the grid nodes of spheres, cones and tori before the sweep and then
// indexes the triangles' circumcircles for nodes inserted after it, of which
// there are none; planes get no grid, yet the same index. Here the same
// algorithms join the same points in the same order without that index, so
// the triangles are the same. Cylinders, which OCCT leaves to Watson's
// insertion, are swept too: their points are those of their edges alone
// (the splitter's grid across a cylinder is empty), the triangles are
// others over the same points; a few of their chords span two of the
// edges' steps and lie further off the surface than the deflection, which
// the caller is to split where it needs the deflection kept between the
// points. Other kinds keep OCCT's choice.
class SweepAlgoFactory : public IMeshTools_MeshAlgoFactory {
 public:
  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType kind,
                                      const IMeshTools_Parameters& parameters) const override {
    switch (kind) {
      case GeomAbs_Plane:
        if (!parameters.InternalVerticesMode) return occt_->GetAlgo(kind, parameters);
        return new Sweep<BRepMesh_DefaultRangeSplitter>;
      case GeomAbs_Cylinder:
        return GridFirst<BRepMesh_CylinderRangeSplitter>();
      case GeomAbs_Sphere:
        return GridFirst<BRepMesh_SphereRangeSplitter>();
      case GeomAbs_Cone:
        return GridFirst<BRepMesh_ConeRangeSplitter>();
      case GeomAbs_Torus:
        return GridFirst<BRepMesh_TorusRangeSplitter>();
      default:
        return occt_->GetAlgo(kind, parameters);
    }
  }

 private:
  template <class Splitter>
  using Sweep = BRepMesh_DelaunayNodeInsertionMeshAlgo<Splitter, BRepMesh_DelabellaBaseMeshAlgo>;
  template <class Splitter>
  static Handle(IMeshTools_MeshAlgo) GridFirst() {
    Sweep<Splitter>* algo = new Sweep<Splitter>;
    algo->SetPreProcessSurfaceNodes(Standard_True);
    return algo;
  }
  const Handle(IMeshTools_MeshAlgoFactory) occt_ = new BRepMesh_DelabellaMeshAlgoFactory;
};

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
  if (sweep) {
    // without OCCT's post-processing: the edges' polygons on the triangles
    // and each face's deflection measured again over its triangles
    Handle(BRepMesh_Context) context = new BRepMesh_Context(IMeshTools_MeshAlgoType_Delabella);
    context->SetFaceDiscret(new BRepMesh_FaceDiscret(new SweepAlgoFactory));
    context->SetPostProcessor(Handle(IMeshTools_ModelAlgo)());
    BRepMesh_IncrementalMesh mesh;
    mesh.SetShape(shape);
    mesh.ChangeParameters() = parameters;
    mesh.Perform(context);
    if (!mesh.IsDone()) return false;
  } else {
    BRepMesh_IncrementalMesh mesh(shape, parameters);
    if (!mesh.IsDone()) return false;
  }
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    const TopoDS_Face& face = TopoDS::Face(e.Current());
    if (!Bare(face)) continue;
    if (sweep) BRepMesh_IncrementalMesh(face, deflection, Standard_False, angle, Standard_False);
    if (Bare(face)) MeshWithoutPointEdges(face, deflection, angle);
  }
  return true;
}
