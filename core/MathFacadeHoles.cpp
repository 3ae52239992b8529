// Gateway: cylindrical holes, cylinder bodies, extrusions in the NC system
// and link bodies.
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/CylinderHole.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"

// Holes are the concave cylindrical faces with axes parallel to NC Z (a boss
// or the outside of a round part is convex and no hole). Every record takes
// the top and the depth of its own first face.
void CMathFacade::FindCylindricalHoles(MbSolid* s, CNodeList& holes) {
  if (!s) return;
  MbMatrix3D into = LscIntoMatrix(g_LSC);
  std::vector<CCylinderHole*> found;
  for (size_t i = 0; i < s->GetFacesCount(); ++i) {
    const MbFace* f = s->GetFace(i);
    const MbSurface& sf = f->GetSurface();
    if (sf.Kind() != MbSurfaceKind::Cylinder || !(sf.GetRadius() > 0.001)) continue;
    const MbPlacement3D& pl = sf.GetPlacement();
    MbCartPoint3D o = WorldToLsc(pl.GetOrigin());
    MbCartPoint3D oz = WorldToLsc(pl.GetOrigin() + pl.GetAxisZ());
    if (!(std::fabs(std::fabs(oz.z - o.z) - 1.0) < g_Tolerance)) continue;
    // Concave: the face's normal points towards the axis.
    double u = sf.GetUMid(), v = sf.GetVMid();
    MbCartPoint3D p;
    MbVector3D n;
    if (!sf.PointOn(u, v, p) || !f->Normal(u, v, n)) continue;
    MbVector3D fromAxis = p - pl.GetOrigin();
    fromAxis = fromAxis + pl.GetAxisZ() * -Dot3D(fromAxis, pl.GetAxisZ());
    if (Dot3D(n, fromAxis) >= 0) continue;
    MbCube box;
    f->AddYourGabaritTo(box, &into);
    if (box.IsEmpty()) continue;
    double depth = box.pmax.z - box.pmin.z;
    CCylinderHole* h = new CCylinderHole;
    h->x = o.x;
    h->y = o.y;
    h->diameter = 2.0 * sf.GetRadius();
    h->diameter2 = 0;
    CCylinderHole* match = nullptr;
    for (CCylinderHole* k : found) {
      if (std::fabs(k->x - h->x) < g_Tolerance && std::fabs(k->y - h->y) < g_Tolerance) {
        match = k;
        break;
      }
    }
    if (match) {
      if (h->diameter > match->diameter2 && std::fabs(depth - match->depth) < 0.5) match->diameter2 = h->diameter;
      delete h;
      continue;
    }
    h->z = box.pmax.z;
    h->depth = depth;
    found.push_back(h);
  }
  for (CCylinderHole* h : found) holes.Append(h);
}

MbSolid* CMathFacade::MakeCylinderSolid(double x, double y, double z, double d, double h) {
  if (!(d >= 0.001) || !(std::fabs(h) >= 0.001)) return nullptr;
  MbPlacement3D place(MbCartPoint3D(x, y, z), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0));
  return RecordNewSolid(::MakeCylinderSolid(place, d / 2.0, h, MbSNameMaker(kNamesNew)));
}

MbSolid* CMathFacade::ExtrudeContourLSC(MbContour* c, double distance, double z, double angle) {
  if (!c) return nullptr;
  MbCartPoint3D origin = LscToWorld(0, 0, z);
  MbVector3D zAxis = LscToWorld(0, 0, 1) - LscToWorld(0, 0, 0);
  MbVector3D xAxis = LscToWorld(1, 0, 0) - LscToWorld(0, 0, 0);
  MbPlacement3D place(origin, zAxis, xAxis);
  MbSolid* r = nullptr;
  ExtrudeContour(place, *c, distance, -angle * g_Pi / 180.0, MbSNameMaker(kNamesNew), r);
  RecordNewSolid(r);
  // The contour is used up, recorded or not.
  g_ContourRegistry.Remove(c);
  delete c;
  return r;
}

MbSolid* CMathFacade::MakeLinkBody(double x1, double y1, double x2, double y2, double w, double z) {
  double len = std::hypot(x2 - x1, y2 - y1);
  // Coinciding ends give no direction across the link: no body.
  if (!(len > g_Tolerance) || !(w > 0)) return nullptr;
  double u = (y1 - y2) * w / len, v = (x1 - x2) * w / len;
  CContour* c = (new CContour)->Init();
  const double pts[4][4] = {{x1 + u, y1 - v, x2 + u, y2 - v},
                            {x2 + u, y2 - v, x2 - u, y2 + v},
                            {x2 - u, y2 + v, x1 - u, y1 + v},
                            {x1 - u, y1 + v, x1 + u, y1 - v}};
  for (const auto& p : pts) {
    CElement* e = new CElement;
    e->Init(p[0], p[1], z, p[2], p[3], z, 'L', 0);
    e->cz = z;
    c->elements.Append(e);
  }
  MbContour* k = ToMbContour(c, 1);
  MbSolid* body = ExtrudeContourLSC(k, kLinkBodyHeight, z, 0);
  c->kernelContour = nullptr;
  c->Free();
  delete c;
  return body;
}
