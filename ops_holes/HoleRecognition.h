#pragma once
// Hole faces of the part: cylinders and cones whose axis is parallel to the
// NC Z axis and whose material lies outside the axis. Hole records made from
// them (coaxial faces merged into one stepped or counterbored hole when the
// hole is drilled) and the part's holes grouped by size.
#include <vector>

#include "core/NodeList.h"
#include "platform/host/FaceSurface.h"

using zavek::host::RoundFaceData;

// Diameter and second value (0 for a cylinder, the cone's half-angle in
// degrees for a cone) of a hole face: its axis is parallel to NC Z (a cone
// must widen upwards, as a chamfer or countersink does) and it is concave.
// False for anything else.
bool HoleFaceParameters(const RoundFaceData& face, double& diameter, double& second);

// The face's top and bottom in NC z and its axis point in NC x, y.
void HoleFaceExtent(const RoundFaceData& face, double& x, double& y, double& top, double& bottom);

// Appends a CCylinderHole (owned by the list) per hole face: x, y of the axis,
// top, depth, diameter (a cone: its larger diameter). With separately unset a
// face on the axis of a record already made widens that record (the higher
// top, the lower bottom; the diameter of the lowest face, the largest
// diameter as the second one).
void HoleRecordsFromFaces(const std::vector<RoundFaceData>& faces, bool separately, CNodeList& out);

struct CHoleGroupPoint {
  double x = 0, y = 0, z = 0;  // middle of the face's axis, NC coordinates
};

// The holes of the part of one size.
struct CHoleGroup {
  double diameter = 0;
  double coneAngle2 = 0;  // twice the cone's half-angle (0 for cylinders)
  double coneHeight = 0;  // the cone's height (0 for cylinders)
  int count = 0;
  int kind = 0;  // 0 cylinder, 1 cone
  bool isChecked = false;
  std::vector<CHoleGroupPoint> points;
  std::vector<int> faceIds;  // one per point
};

// Every hole face of the part grouped by size (cylinders by diameter, cones
// by diameter, angle and height, each within 1e-6), the points of each group
// in nearest-neighbour order when sort is set.
std::vector<CHoleGroup> RecognizeHoleGroups(const std::vector<RoundFaceData>& faces, bool sort);

// The row of the group in the panel's list.
std::u16string HoleGroupText(const CHoleGroup& group);
