// Gateway: faces of a solid read in the NC system (boxes, directions and
// triangles) for the computations that work level by level in the plane.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/MathFacadeSolidInternal.h"
#include "platform/kernel/MbToleranceBands.h"

bool CMathFacade::FaceBoxLSC(const MbFace* face, double box[6]) {
  if (!face) return false;
  const MbMatrix3D into = LscIntoMatrix(g_LSC);
  MbCube cube;
  face->AddYourGabaritTo(cube, &into);
  if (cube.IsEmpty()) return false;
  box[0] = cube.pmin.x;
  box[1] = cube.pmin.y;
  box[2] = cube.pmin.z;
  box[3] = cube.pmax.x;
  box[4] = cube.pmax.y;
  box[5] = cube.pmax.z;
  return true;
}

bool CMathFacade::FaceNormalLSC(const MbFace* face, double& nx, double& ny, double& nz) {
  if (!face) return false;
  const MbSurface& s = face->GetSurface();
  MbVector3D n;
  if (!face->Normal(s.GetUMid(), s.GetVMid(), n)) return false;
  const MbVector3D local = LscIntoMatrix(g_LSC).TransformVector(n);
  nx = local.x;
  ny = local.y;
  nz = local.z;
  return true;
}

bool CMathFacade::FaceSectionsStraightLSC(const MbFace* face) {
  if (!face) return false;
  const MbSurface& s = face->GetSurface();
  switch (s.Kind()) {
    case MbSurfaceKind::Plane:
      return true;
    case MbSurfaceKind::Cylinder:
    case MbSurfaceKind::Cone: {
      const MbVector3D axis = Normalized3D(s.GetPlacement().GetAxisZ());
      return std::fabs(std::fabs(Dot3D(axis, LscAxisZ())) - 1.0) < 1e-9;
    }
    default:
      return false;
  }
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// The least of a cos t + b sin t over [t0, t1].
double LeastOfWave(double a, double b, double t0, double t1) {
  if (!(t1 - t0 < 2 * kPi)) return -std::hypot(a, b);
  double least = std::min(a * std::cos(t0) + b * std::sin(t0), a * std::cos(t1) + b * std::sin(t1));
  // the wave is least where (cos t, sin t) runs against (a, b)
  const double at = std::atan2(-b, -a);
  for (double t = at + 2 * kPi * std::floor((t0 - at) / (2 * kPi)); t <= t1; t += 2 * kPi)
    if (t >= t0) least = std::min(least, -std::hypot(a, b));
  return least;
}

}  // namespace

bool CMathFacade::FaceRiseLSC(const MbFace* face, double& least, double& greatest) {
  least = -1;
  greatest = 1;
  if (!face) return false;
  const MbSurface& s = face->GetSurface();
  const MbVector3D up = LscAxisZ();
  bool ok = true;
  auto rise = [&](double u, double v) {
    MbVector3D n;
    if (!face->Normal(u, v, n)) {
      ok = false;
      return 0.0;
    }
    return Dot3D(n, up);
  };
  const double u0 = s.GetUMin(), u1 = s.GetUMax(), v0 = s.GetVMin(), v1 = s.GetVMax();
  constexpr double kFit = 1e-9;  // how near the waves fitted to the normals must come at other points
  switch (s.Kind()) {
    case MbSurfaceKind::Plane: {
      const double r = rise(s.GetUMid(), s.GetVMid());
      if (!ok) return false;
      least = greatest = r;
      return true;
    }
    case MbSurfaceKind::Cylinder:
    case MbSurfaceKind::Cone: {
      // the normal turns round the axis with u alone, its rise a cos u +
      // b sin u + c (away from a cone's apex)
      const double v = s.GetVMid(), va = 0.75 * v0 + 0.25 * v1, vb = 0.25 * v0 + 0.75 * v1;
      const double r0 = rise(0, v), r1 = rise(0.5 * kPi, v), r2 = rise(kPi, v);
      const double c = 0.5 * (r0 + r2), a = 0.5 * (r0 - r2), b = r1 - c;
      const double check = rise(1.5 * kPi, va), other = rise(0.25 * kPi, vb);
      if (!ok || std::fabs(check - (c - b)) > kFit || std::fabs(other - (c + (a + b) * std::sqrt(0.5))) > kFit)
        return false;
      least = c + LeastOfWave(a, b, u0, u1);
      greatest = c - LeastOfWave(-a, -b, u0, u1);
      return true;
    }
    case MbSurfaceKind::Sphere:
    case MbSurfaceKind::Torus: {
      // the normal at (u, v) rises cos v (a cos u + b sin u) + c sin v
      const double h = std::sqrt(0.5);
      const double a = rise(0, 0), b = rise(0.5 * kPi, 0), c = (rise(0, 0.25 * kPi) - a * h) / h;
      const double check = rise(kPi, 0.25 * kPi), other = rise(0.25 * kPi, -kPi / 3);
      if (!ok || std::fabs(check - (-a * h + c * h)) > kFit ||
          std::fabs(other - (0.5 * (a + b) * h - c * std::sqrt(0.75))) > kFit)
        return false;
      // over u the bracket keeps between its least and greatest; each bound
      // taken as a wave in v bounds the rise whichever sign cos v has
      const double low = LeastOfWave(a, b, u0, u1), high = -LeastOfWave(-a, -b, u0, u1);
      least = std::min(LeastOfWave(low, c, v0, v1), LeastOfWave(high, c, v0, v1));
      greatest = -std::min(LeastOfWave(-low, -c, v0, v1), LeastOfWave(-high, -c, v0, v1));
      return true;
    }
    default:
      return false;
  }
}

bool CMathFacade::FaceHollowConvex(const MbFace* face) {
  if (!face) return false;
  const MbSurface& s = face->GetSurface();
  const bool cylinder = s.Kind() == MbSurfaceKind::Cylinder;
  if (!cylinder && s.Kind() != MbSurfaceKind::Sphere) return false;
  MbCartPoint3D p;
  MbVector3D n;
  const double u = s.GetUMid(), v = s.GetVMid();
  if (!s.PointOn(u, v, p) || !face->Normal(u, v, n)) return false;
  // from the axis (the centre) out to the point
  const MbVector3D axis = Normalized3D(s.GetPlacement().GetAxisZ());
  MbVector3D out = p - s.GetPlacement().GetOrigin();
  if (cylinder) out = out + axis * -Dot3D(out, axis);
  const double length = Length3D(out);
  // the face's orientation is one over the whole face: its normal points in
  // towards the axis everywhere or nowhere
  return length > 1e-9 && Dot3D(n, out) < -0.5 * length;
}

bool CMathFacade::FaceTurnHeightLSC(const MbFace* face, double& height, bool& downAbove) {
  if (!face) return false;
  const MbSurface& s = face->GetSurface();
  const bool cylinder = s.Kind() == MbSurfaceKind::Cylinder;
  if (!cylinder && s.Kind() != MbSurfaceKind::Sphere) return false;
  const MbVector3D up = LscAxisZ();
  if (cylinder && std::fabs(Dot3D(Normalized3D(s.GetPlacement().GetAxisZ()), up)) > 1e-9) return false;
  // the normal at a point runs along the point's offset from the axis (the
  // centre), out or in by the face's side: its rise is that offset's height
  // over the axis, over the radius, or its opposite
  MbCartPoint3D p;
  MbVector3D n;
  const double u = s.GetUMid(), v = s.GetVMid();
  if (!s.PointOn(u, v, p) || !face->Normal(u, v, n)) return false;
  const MbCartPoint3D& centre = s.GetPlacement().GetOrigin();
  MbVector3D out = p - centre;
  if (cylinder) out = out + Normalized3D(s.GetPlacement().GetAxisZ()) * -Dot3D(out, Normalized3D(s.GetPlacement().GetAxisZ()));
  const double length = Length3D(out);
  if (!(length > 1e-9)) return false;
  const double side = Dot3D(n, out) / length;
  if (std::fabs(std::fabs(side) - 1) > 1e-6) return false;
  downAbove = side < 0;
  height = LscIntoMatrix(g_LSC).TransformPoint(centre).z;
  return true;
}

std::vector<double> CMathFacade::OutlineHeightsLSC(const MbSolid* solid, double deflection,
                                                   const std::vector<const MbFace*>* faces,
                                                   std::vector<PlanBox>* where) {
  if (where) where->clear();
  if (!solid) return {};
  double ox = 0, oy = 0, oz = 0, ux = 0, uy = 0, uz = 1;
  g_LSC.LSCToWorld(ox, oy, oz);
  g_LSC.LSCToWorld(ux, uy, uz);
  std::vector<MbCube> from;
  std::vector<double> heights = OutlineHeights(*solid, MbCartPoint3D(ox, oy, oz), MbVector3D(ux - ox, uy - oy, uz - oz),
                                               deflection, faces, where ? &from : nullptr);
  if (!where) return heights;
  // the NC box of each world box's corners (a box that came out empty stays
  // all the plane)
  const MbMatrix3D into = LscIntoMatrix(g_LSC);
  for (const MbCube& c : from) {
    PlanBox b;
    if (!c.IsEmpty()) {
      b = {1e300, 1e300, -1e300, -1e300};
      for (double x : {c.pmin.x, c.pmax.x})
        for (double y : {c.pmin.y, c.pmax.y})
          for (double z : {c.pmin.z, c.pmax.z}) {
            const MbCartPoint3D p = into.TransformPoint(MbCartPoint3D(x, y, z));
            b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
          }
    }
    where->push_back(b);
  }
  return heights;
}

std::vector<std::pair<double, double>> CMathFacade::ToleranceBandsLSC(const MbSolid* solid, double least) {
  if (!solid) return {};
  double ox = 0, oy = 0, oz = 0, ux = 0, uy = 0, uz = 1;
  g_LSC.LSCToWorld(ox, oy, oz);
  g_LSC.LSCToWorld(ux, uy, uz);
  return ToleranceBands(*solid, MbCartPoint3D(ox, oy, oz), MbVector3D(ux - ox, uy - oy, uz - oz), least);
}

std::vector<double> CMathFacade::OutlineSectionHeightsLSC(const MbSolid* solid, double deflection,
                                                          const std::vector<const MbFace*>* faces,
                                                          std::vector<PlanBox>* where) {
  // far above the tolerance of a part's vertices and far under what a path
  // keeps to; much nearer, the plane cuts the edges round the vertex into
  // pieces that short, and the level's offsets break on them
  constexpr double kHair = 1e-3;
  std::vector<PlanBox> boxes;
  const std::vector<double> heights = OutlineHeightsLSC(solid, deflection, faces, where ? &boxes : nullptr);
  const std::vector<double> vertices = deflection > 0 ? OutlineHeightsLSC(solid, 0, faces) : heights;
  std::vector<double> out;
  if (where) where->clear();
  for (size_t i = 0; i < heights.size(); ++i) {
    const double h = heights[i];
    const bool vertex =
        std::any_of(vertices.begin(), vertices.end(), [h](double v) { return std::fabs(v - h) < 1e-6; });
    for (double at : vertex ? std::vector<double>{h + kHair, h - kHair} : std::vector<double>{h}) {
      out.push_back(at);
      if (where) where->push_back(boxes[i]);
    }
  }
  return out;
}

bool CMathFacade::FaceTrianglesLSC(const MbFace* face, double deflection, std::vector<double>& xyz,
                                   std::vector<double>* normals) {
  xyz.clear();
  if (normals) normals->clear();
  if (!face) return false;
  MbGrid grid;
  if (!TriangulateFace(*face, deflection, grid)) return false;
  const MbMatrix3D into = LscIntoMatrix(g_LSC);
  xyz.reserve(grid.points.size());
  for (size_t i = 0; i + 2 < grid.points.size(); i += 3) {
    const MbCartPoint3D p = into.TransformPoint(MbCartPoint3D(grid.points[i], grid.points[i + 1], grid.points[i + 2]));
    xyz.push_back(p.x);
    xyz.push_back(p.y);
    xyz.push_back(p.z);
    if (!normals) continue;
    const MbVector3D n = i + 2 < grid.normals.size()
                             ? into.TransformVector(MbVector3D(grid.normals[i], grid.normals[i + 1], grid.normals[i + 2]))
                             : MbVector3D(0, 0, 0);
    normals->push_back(n.x);
    normals->push_back(n.y);
    normals->push_back(n.z);
  }
  return !xyz.empty();
}
