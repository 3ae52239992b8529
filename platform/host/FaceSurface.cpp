/*
 * Recognises cylindrical and conical faces and reduces each to an axis, its span along that axis,
 * the radii at both ends and a flag that tells a hole from a boss. ReadRoundFace does the geometry
 * on a bare shape; ReadRoundFaceOf and PartRoundFaces fetch shapes from a part by stable face id,
 * pass them through it and then add the id. Results grow in a local record that is handed over on
 * success.
 */
#include "platform/host/FaceSurface.h"

#include <algorithm>
#include <cmath>

#include <BRepAdaptor_Surface.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>

#include "platform/host/HostApi.h"

namespace zavek::host {

namespace {

// Extent of the face's vertices and of a grid of its surface points along the
// axis; the points come from the face's parameter range, which for a
// cylinder or cone spans the face's own height.
void AxisExtent(const BRepAdaptor_Surface& s, const gp_Ax1& axis, double& low, double& high) {
  // Starts inverted so that the first sample sets both bounds. A NaN sample changes neither, so
  // without a usable sample low stays above high and ReadRoundFace rejects the face.
  low = 1e300;
  high = -1e300;
  const double u0 = s.FirstUParameter(), u1 = s.LastUParameter();
  const double v0 = s.FirstVParameter(), v1 = s.LastVParameter();
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 1; ++j) {
      const gp_Pnt p = s.Value(u0 + (u1 - u0) * i / 4.0, j ? v1 : v0);
      const double t = gp_Vec(axis.Location(), p).Dot(gp_Vec(axis.Direction()));
      low = std::min(low, t);
      high = std::max(high, t);
    }
}

}  // namespace

bool ReadRoundFace(const TopoDS_Shape& shape, RoundFaceData& out) {
  if (shape.IsNull() || shape.ShapeType() != TopAbs_FACE) return false;
  try {
    const TopoDS_Face& face = TopoDS::Face(shape);
    // The true limits the parameter range to the face's bounds; the bare surface is unbounded
    // along v.
    BRepAdaptor_Surface s(face, true);
    RoundFaceData d;
    gp_Ax1 axis;
    double semi = 0;
    if (s.GetType() == GeomAbs_Cylinder) {
      const gp_Cylinder c = s.Cylinder();
      d.kind = RoundSurfaceKind::Cylinder;
      d.radius = c.Radius();
      axis = c.Axis();
    } else if (s.GetType() == GeomAbs_Cone) {
      const gp_Cone c = s.Cone();
      d.kind = RoundSurfaceKind::Cone;
      d.radius = c.RefRadius();
      semi = c.SemiAngle();
      d.halfAngle = semi * 180.0 / M_PI;
      axis = c.Axis();
    } else {
      return false;
    }
    AxisExtent(s, axis, d.axisLow, d.axisHigh);
    if (!(d.axisHigh >= d.axisLow)) return false;
    // The radius changes by tan(semi) per unit of axis: radius 5 at 45 degrees and axisLow -2
    // gives 3. A cylinder keeps semi 0, so both ends equal its radius.
    d.radiusLow = d.radius + d.axisLow * std::tan(semi);
    d.radiusHigh = d.radius + d.axisHigh * std::tan(semi);
    const gp_Pnt o = axis.Location();
    const gp_Dir a = axis.Direction();
    d.origin[0] = o.X(), d.origin[1] = o.Y(), d.origin[2] = o.Z();
    d.axis[0] = a.X(), d.axis[1] = a.Y(), d.axis[2] = a.Z();
    // Concavity: the face normal (with the face's orientation) at a middle
    // point against the direction from the axis to that point.
    const double um = 0.5 * (s.FirstUParameter() + s.LastUParameter());
    const double vm = 0.5 * (s.FirstVParameter() + s.LastVParameter());
    BRepLProp_SLProps props(s, um, vm, 1, 1e-7);
    if (!props.IsNormalDefined()) return false;
    gp_Vec n(props.Normal());
    // The adaptor's normal belongs to the surface and ignores the face's orientation, so a
    // reversed face needs the flip.
    if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
    gp_Vec fromAxis(o, props.Value());
    // Dropping the part along the axis leaves the radial direction; otherwise a cone's tilted
    // normal and a distant origin could turn the sign.
    fromAxis -= gp_Vec(a) * fromAxis.Dot(gp_Vec(a));
    d.concave = n.Dot(fromAxis) < 0;
    out = d;
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool ReadRoundFaceOf(IUnknown* faceObject, RoundFaceData& out) {
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(faceObject);
  if (!entity || entity->FaceId() == 0) return false;
  ComPtr<IDocument> document = entity->Document();
  ComPtr<IPart> part = document ? document->TopPart() : nullptr;
  if (!part) return false;
  RoundFaceData d;
  // An id the part no longer has gives a null shape, which ReadRoundFace refuses.
  if (!ReadRoundFace(part->FaceById(entity->FaceId()), d)) return false;
  d.faceId = entity->FaceId();
  out = d;
  return true;
}

std::vector<RoundFaceData> PartRoundFaces(IPart* part) {
  std::vector<RoundFaceData> out;
  if (!part) return out;
  for (int b = 0; b < part->BodyCount(); ++b) {
    for (int id : part->FaceIds(b)) {
      RoundFaceData d;
      if (!ReadRoundFace(part->FaceById(id), d)) continue;
      d.faceId = id;
      out.push_back(d);
    }
  }
  return out;
}

}  // namespace zavek::host
