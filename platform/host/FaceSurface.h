#pragma once
// Cylinder and cone data of a part's faces, as hole and thread recognition
// reads them: the surface kind, radius, cone half-angle, the placement of the
// axis, the extent of the face along its axis and whether the material lies
// outside the axis (a hole, not a boss). World coordinates.
#include <vector>

#include <TopoDS_Shape.hxx>

#include "platform/com/ComBase.h"

namespace zavek::host {

struct IPart;

enum class RoundSurfaceKind { None, Cylinder, Cone };

struct RoundFaceData {
  RoundSurfaceKind kind = RoundSurfaceKind::None;
  double radius = 0;      // cylinder radius; cone radius at the placement origin
  double halfAngle = 0;   // cone half-angle in degrees, signed (0 for a cylinder)
  double origin[3] = {};  // a point of the axis
  double axis[3] = {};    // unit axis direction of the surface
  // The face's extent along the axis, measured from the origin: low <= high.
  double axisLow = 0;
  double axisHigh = 0;
  // The face's radius at axisLow and at axisHigh (equal for a cylinder).
  double radiusLow = 0;
  double radiusHigh = 0;
  // True when the material lies outside the axis (the face's normal points
  // towards the axis): a hole face. A boss is false.
  bool concave = false;
  int faceId = 0;  // the part's stable face id (0 when read from a bare face)
};

// The data of one face; false (out untouched) for a face that is no
// cylinder or cone, a null shape, or a surface the kernel cannot read.
bool ReadRoundFace(const TopoDS_Shape& face, RoundFaceData& out);

// The data of a face of a part document given as the host's model object
// (IModelEntity of type face); false for anything else.
bool ReadRoundFaceOf(IUnknown* faceObject, RoundFaceData& out);

// Every cylindrical and conical face of the part's bodies, in body order and
// face-id order within a body, with its stable id.
std::vector<RoundFaceData> PartRoundFaces(IPart* part);

}  // namespace zavek::host
