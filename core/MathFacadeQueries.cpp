// Point queries of the gateway against solids and faces.
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"
#include "platform/kernel/MbCurve3D.h"
#include "platform/kernel/MbSolidOps.h"

bool CMathFacade::PointInSolid(MbSolid* s, double x, double y, double z) {
  if (!s) return false;
  // The mutex is recursive, so a caller that already holds SolidLock can ask without blocking
  // itself.
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  if (s->GetFacesCount() == 0) return false;
  // The classification gives 1 for inside and 0 for on the boundary, so a point on a face does not
  // count as inside; PointOnSolid asks for that case.
  return s->PointClassification(MbCartPoint3D(x, y, z), g_Tolerance) == 1;
}

std::vector<SpacePoint> CMathFacade::PointsInsideSolid(MbSolid* s, int count) {
  std::vector<SpacePoint> out;
  if (!s || count <= 0) return out;
  // The leading colons reach the kernel's free function; the bare name would find this method.
  for (const MbCartPoint3D& p : ::PointsInsideSolid(*s, size_t(count))) out.push_back({p.x, p.y, p.z});
  return out;
}

bool CMathFacade::PointOnSolid(MbSolid* s, double x, double y, double z) {
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  if (s->GetFacesCount() == 0) return false;
  return s->PointClassification(MbCartPoint3D(x, y, z), g_Tolerance) == 0;
}

bool CMathFacade::PointOnFaceSurface(const MbFace* face, double x, double y, double z, double tolerance) {
  if (!face) return false;
  const MbSurface& surface = face->GetSurface();
  const MbCartPoint3D p(x, y, z);
  double u = 0, v = 0;
  // The point is measured to the face's surface, and the face's edges are not asked about. Squares
  // are compared to spare the root: offsets of 0.003 and 0.004 give 0.000025, within 0.0001 for a
  // tolerance of 0.01.
  if (!surface.NearPointProjection(p, u, v)) return false;
  MbCartPoint3D foot;
  if (!surface.PointOn(u, v, foot)) return false;
  const double dx = foot.x - x, dy = foot.y - y, dz = foot.z - z;
  return dx * dx + dy * dy + dz * dz <= tolerance * tolerance;
}

bool CMathFacade::CurveCrossesFaces(MbCurve3D* curve, MbSolid* s) {
  if (!curve || !s || s->GetFacesCount() == 0) return false;
  return CurveMeetsFaces(*curve, *s, g_Tolerance);
}

bool CMathFacade::FacePointInSolid(MbSolid* a, MbSolid* b) {
  if (!a || !b) return false;
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  if (a->GetFacesCount() == 0) return false;
  // One point stands for the whole of a: the parameter middle of its first face's surface. A false
  // answer therefore does not prove that the solids are apart. Lying on the boundary of b counts
  // as inside.
  const MbSurface& surface = a->GetFace(0)->GetSurface();
  MbCartPoint3D p;
  if (!surface.PointOn(surface.GetUMid(), surface.GetVMid(), p)) return false;
  const int where = b->PointClassification(p, 1e-6);
  return where == 1 || where == 0;
}
