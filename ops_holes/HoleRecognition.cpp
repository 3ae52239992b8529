/*
 * Turns round faces of the part into hole data in NC coordinates. A face counts when its axis is
 * parallel to NC Z and it is concave, and a cone must also widen upwards. HoleRecordsFromFaces
 * builds drilling records and can merge coaxial faces, while RecognizeHoleGroups collects faces of
 * equal size for a list whose rows HoleGroupText words. All of it depends on the current g_LSC, so
 * results go stale when that system changes.
 */
#include "ops_holes/HoleRecognition.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/CylinderHole.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "ops_holes/HoleOrder.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

using zavek::host::RoundSurfaceKind;

namespace {

// Upper limit for the width of a cone still named a chamfer; exactly 5 is already a cone.
constexpr double kChamferLimit = 5.0;

void ToNc(double& x, double& y, double& z) { g_LSC.WorldToLSC(x, y, z); }

// The NC Z component of the face's axis.
double AxisZ(const RoundFaceData& f) {
  // The axis is a direction but WorldToLSC maps points, so two points are mapped and subtracted,
  // which cancels the shift of the origin.
  double ox = f.origin[0], oy = f.origin[1], oz = f.origin[2];
  double ax = ox + f.axis[0], ay = oy + f.axis[1], az = oz + f.axis[2];
  ToNc(ox, oy, oz);
  ToNc(ax, ay, az);
  return az - oz;
}

// The point of the axis at a parameter along it, in NC coordinates.
void AxisPoint(const RoundFaceData& f, double t, double& x, double& y, double& z) {
  x = f.origin[0] + f.axis[0] * t;
  y = f.origin[1] + f.axis[1] * t;
  z = f.origin[2] + f.axis[2] * t;
  ToNc(x, y, z);
}

// Radius at the top and at the bottom of the face (NC z).
void TopBottomRadius(const RoundFaceData& f, double& top, double& bottom) {
  // radiusHigh belongs to the high end of the axis parameter, which is the top only if the axis
  // points up in NC.
  const bool up = AxisZ(f) > 0;
  top = up ? f.radiusHigh : f.radiusLow;
  bottom = up ? f.radiusLow : f.radiusHigh;
}

// Accepts both axis directions, +1 and -1, and relies on the axis vector having unit length.
bool Vertical(const RoundFaceData& f) { return std::fabs(std::fabs(AxisZ(f)) - 1.0) < g_Tolerance; }

std::string Num(double v) { return zavek::os::FormatC("%g", v); }

}  // namespace

// On false the outputs may be unset, so callers must test the result before reading them.
bool HoleFaceParameters(const RoundFaceData& face, double& diameter, double& second) {
  if (face.kind == RoundSurfaceKind::None || !face.concave || !Vertical(face)) return false;
  if (face.kind == RoundSurfaceKind::Cylinder) {
    diameter = 2.0 * face.radius;
    second = 0;
    return true;
  }
  double top, bottom;
  TopBottomRadius(face, top, bottom);
  if (!(top > bottom + g_Tolerance)) return false;  // narrows upwards: no hole entry
  diameter = 2.0 * top;
  second = std::fabs(face.halfAngle);
  return true;
}

// x and y come from the low end of the axis alone, which is right only for an axis parallel to NC
// Z. top and bottom are sorted, so the axis may point either way.
void HoleFaceExtent(const RoundFaceData& face, double& x, double& y, double& top, double& bottom) {
  double x1, y1, z1, x2, y2, z2;
  AxisPoint(face, face.axisLow, x1, y1, z1);
  AxisPoint(face, face.axisHigh, x2, y2, z2);
  x = x1, y = y1;
  top = std::max(z1, z2);
  bottom = std::min(z1, z2);
}

void HoleRecordsFromFaces(const std::vector<RoundFaceData>& faces, bool separately, CNodeList& out) {
  struct Made {
    CCylinderHole* hole;
    double bottom;
  };
  // Keeps each record's bottom beside it, because the record itself stores only z and depth. match
  // points into this vector and is used only before the next push_back.
  std::vector<Made> made;
  for (const RoundFaceData& f : faces) {
    double diameter, second;
    if (!HoleFaceParameters(f, diameter, second)) continue;
    double x, y, top, bottom;
    HoleFaceExtent(f, x, y, top, bottom);
    Made* match = nullptr;
    if (!separately)
      for (Made& m : made)
        if (std::fabs(m.hole->x - x) < g_Tolerance && std::fabs(m.hole->y - y) < g_Tolerance) match = &m;
    if (match) {
      CCylinderHole* h = match->hole;
      const double oldTop = h->z;
      // Example: a face of diameter 20 from 0 to -5, then one of 10 from -5 to -30. The second is
      // lower, so diameter becomes 10, diameter2 at least 20, and depth 0 + 30 = 30. The opposite
      // face order ends the same.
      if (bottom < match->bottom - g_Tolerance) {
        // The lower face is the drilled one; the wider one above is the step.
        h->diameter2 = std::max(h->diameter2, h->diameter);
        h->diameter = diameter;
        match->bottom = bottom;
      } else {
        h->diameter2 = std::max(h->diameter2, diameter);
      }
      h->z = std::max(oldTop, top);
      h->depth = h->z - match->bottom;
      continue;
    }
    CCylinderHole* h = new CCylinderHole;
    h->x = x;
    h->y = y;
    h->z = top;
    h->depth = top - bottom;
    h->diameter = diameter;
    made.push_back({h, bottom});
    out.Append(h);
  }
}

std::vector<CHoleGroup> RecognizeHoleGroups(const std::vector<RoundFaceData>& faces, bool sort) {
  std::vector<CHoleGroup> groups;
  for (const RoundFaceData& f : faces) {
    if (f.kind == RoundSurfaceKind::None || !f.concave || !Vertical(f)) continue;
    double x, y, top, bottom;
    HoleFaceExtent(f, x, y, top, bottom);
    const int kind = f.kind == RoundSurfaceKind::Cylinder ? 0 : 1;
    double diameter = 2.0 * f.radius, angle2 = 0, height = 0;
    if (kind == 1) {
      double rTop, rBottom;
      TopBottomRadius(f, rTop, rBottom);
      if (!(rTop > rBottom + g_Tolerance)) continue;
      diameter = 2.0 * rTop;
      angle2 = 2.0 * std::fabs(f.halfAngle);
      height = top - bottom;
    }
    CHoleGroup* group = nullptr;
    for (CHoleGroup& g : groups)
      if (g.kind == kind && std::fabs(g.diameter - diameter) < g_Tolerance &&
          std::fabs(g.coneAngle2 - angle2) < g_Tolerance && std::fabs(g.coneHeight - height) < g_Tolerance) {
        group = &g;
        break;
      }
    if (!group) {
      // emplace_back may move the groups, so the pointer is taken from back() afterwards.
      groups.emplace_back();
      group = &groups.back();
      group->diameter = diameter;
      group->coneAngle2 = angle2;
      group->coneHeight = height;
      group->kind = kind;
    }
    // count, points and faceIds grow together; entry i of both vectors belongs to the same face.
    ++group->count;
    group->points.push_back({x, y, (top + bottom) / 2.0});
    group->faceIds.push_back(f.faceId);
  }
  if (sort)
    for (CHoleGroup& g : groups) {
      std::vector<std::array<double, 2>> pts;
      for (const CHoleGroupPoint& p : g.points) pts.push_back({p.x, p.y});
      std::vector<CHoleGroupPoint> points;
      std::vector<int> ids;
      // The tour starts at the group's first point, and the same index moves point and id, which
      // keeps them paired.
      for (size_t i : NearestNeighbourTour(pts, false)) {
        points.push_back(g.points[i]);
        ids.push_back(g.faceIds[i]);
      }
      g.points = points;
      g.faceIds = ids;
    }
  return groups;
}

std::u16string HoleGroupText(const CHoleGroup& g) {
  std::string text;
  if (g.kind == 0) {
    text = " d" + Num(g.diameter);
  } else {
    const double half = std::fabs(g.coneAngle2) / 2.0;
    // Horizontal width of the cone wall. Diameter 12, angle 90 and height 1 give 1, worded as
    // chamfer 1*45. With height 6 the width reaches the radius, so the cone runs to a point and is
    // worded as a cone d12.
    const double size = g.coneHeight * std::tan(half * M_PI / 180.0);
    if (size < kChamferLimit && size < g.diameter / 2.0 - g_Tolerance)
      text = " Фаска " + Num(size) + "*" + Num(half);
    else
      text = " Конус d" + Num(g.diameter);
  }
  text += " - " + std::to_string(g.count) + " шт.";
  return zavek::os::Utf8ToUtf16(text);
}
