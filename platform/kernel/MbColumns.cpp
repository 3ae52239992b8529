// The vertical room taken by a solid as seen from above: prisms swept through
// the faces that look up, from below to above a height range.
#include "platform/kernel/MbSolidOps.h"

#include "platform/kernel/MbOcctPrivate.h"

#include <BRepBndLib.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Pnt2d.hxx>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Whether the face's outward normal has a part along `up` at every point of
// a grid over it (one normal for a plane: wherever its middle lies).
bool FaceLooksUp(const TopoDS_Face& face, const gp_Dir& up) {
  bool looks = true, any = false;
  MbGuard([&] {
    double u0, u1, v0, v1;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    const bool plane = BRep_Tool::Surface(face)->IsKind(STANDARD_TYPE(Geom_Plane));
    const double tol = BRep_Tool::Tolerance(face);
    const int n = plane ? 1 : 7;
    for (int i = 0; i <= n && looks; ++i)
      for (int j = 0; j <= n && looks; ++j) {
        const double u = plane ? 0.5 * (u0 + u1) : u0 + (u1 - u0) * i / n;
        const double v = plane ? 0.5 * (v0 + v1) : v0 + (v1 - v0) * j / n;
        if (!plane && BRepClass_FaceClassifier(face, gp_Pnt2d(u, v), tol).State() == TopAbs_OUT) continue;
        gp_Pnt p;
        gp_Dir d;
        if (!FaceNormalAt(face, u, v, p, d)) continue;
        any = true;
        looks = d.Dot(up) > 1e-3;
        if (plane) return;
      }
  });
  return looks && any;
}

TopoDS_Shape OneShape(const TopoDS_Shape& s) {
  if (s.IsNull() || s.ShapeType() != TopAbs_COMPOUND) return s;
  TopoDS_Iterator it(s);
  if (!it.More()) return TopoDS_Shape();
  TopoDS_Shape first = it.Value();
  it.Next();
  return it.More() ? s : OneShape(first);
}

}  // namespace

MbSolid* ColumnsThroughFaces(const MbSolid& solid, const MbVector3D& up, double low, double high, int maxFaces,
                             const MbSNameMaker& names, bool* failed) {
  TopoDS_Shape result;
  bool any = false, many = false;
  const bool ran = MbGuard([&] {
    const double length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    if (!(length > 1e-12) || !(high > low)) return;
    const gp_Dir dir(up.x, up.y, up.z);
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer ex(MbOcct::Shape(solid), TopAbs_FACE); ex.More(); ex.Next())
      if (FaceLooksUp(TopoDS::Face(ex.Current()), dir)) faces.push_back(TopoDS::Face(ex.Current()));
    if (maxFaces > 0 && faces.size() > static_cast<size_t>(maxFaces)) {
      many = true;
      return;
    }
    TopTools_ListOfShape prisms;
    for (const TopoDS_Face& face : faces) {
      Bnd_Box box;
      BRepBndLib::AddOptimal(face, box, Standard_False, Standard_False);
      if (box.IsVoid()) continue;
      double x0, y0, z0, x1, y1, z1;
      box.Get(x0, y0, z0, x1, y1, z1);
      double bottom = 1e300, top = -1e300;
      for (int k = 0; k < 8; ++k) {
        const double h = gp_XYZ(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0).Dot(dir.XYZ());
        bottom = std::min(bottom, h);
        top = std::max(top, h);
      }
      // The face moved down until its top is at `low`, then swept up past `high`.
      gp_Trsf down;
      down.SetTranslation(gp_Vec(dir) * (low - top));
      const TopoDS_Shape moved = face.Moved(TopLoc_Location(down));
      any = true;
      BRepPrimAPI_MakePrism prism(moved, gp_Vec(dir) * (high - low + top - bottom), Standard_True);
      if (!prism.IsDone()) return;
      prisms.Append(prism.Shape());
    }
    if (prisms.IsEmpty()) return;
    if (prisms.Extent() == 1) {
      result = prisms.First();
      return;
    }
    const TopoDS_Shape fused = FuseAll(prisms);
    if (!fused.IsNull()) result = OneShape(fused);
  });
  if (failed) *failed = (!ran || any || many) && result.IsNull();
  return result.IsNull() ? nullptr : MbOcct::NewSolid(result, names);
}
