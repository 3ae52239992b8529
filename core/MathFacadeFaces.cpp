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

std::vector<double> CMathFacade::OutlineHeightsLSC(const MbSolid* solid, double deflection) {
  if (!solid) return {};
  double ox = 0, oy = 0, oz = 0, ux = 0, uy = 0, uz = 1;
  g_LSC.LSCToWorld(ox, oy, oz);
  g_LSC.LSCToWorld(ux, uy, uz);
  return OutlineHeights(*solid, MbCartPoint3D(ox, oy, oz), MbVector3D(ux - ox, uy - oy, uz - oz), deflection);
}

std::vector<std::pair<double, double>> CMathFacade::ToleranceBandsLSC(const MbSolid* solid, double least) {
  if (!solid) return {};
  double ox = 0, oy = 0, oz = 0, ux = 0, uy = 0, uz = 1;
  g_LSC.LSCToWorld(ox, oy, oz);
  g_LSC.LSCToWorld(ux, uy, uz);
  return ToleranceBands(*solid, MbCartPoint3D(ox, oy, oz), MbVector3D(ux - ox, uy - oy, uz - oz), least);
}

std::vector<double> CMathFacade::OutlineSectionHeightsLSC(const MbSolid* solid, double deflection) {
  // far above the tolerance of a part's vertices and far under what a path
  // keeps to; much nearer, the plane cuts the edges round the vertex into
  // pieces that short, and the level's offsets break on them
  constexpr double kHair = 1e-3;
  const std::vector<double> heights = OutlineHeightsLSC(solid, deflection);
  const std::vector<double> vertices = deflection > 0 ? OutlineHeightsLSC(solid, 0) : heights;
  std::vector<double> out;
  for (double h : heights) {
    const bool vertex =
        std::any_of(vertices.begin(), vertices.end(), [h](double v) { return std::fabs(v - h) < 1e-6; });
    if (!vertex) {
      out.push_back(h);
      continue;
    }
    out.push_back(h + kHair);
    out.push_back(h - kHair);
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
