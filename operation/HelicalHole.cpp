/*
 * Builds the tool centre path that mills a round hole: rings growing outwards level by level, then
 * passes along the wall, then the bottom. The path is laid out in a local frame with the hole's
 * axis at X0 Y0 and its bottom at Z0, and MovePath shifts it to the real place at the end. One set
 * of rings and one wall contour are made once and copied to each level by AppendMoved. The cycle's
 * trajectory values choose the stages, steps, direction and plunge.
 */
#include "operation/HelicalHole.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "ncout/CycleAuto.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "postproc/CycleDefinition.h"
#include "postproc/Parameters.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"

namespace {

CMathFacade s_math;

// A value of the cycle's trajectory record; 0 when there is none.
double TrajectoryValue(CCycle_Auto* cycle, const char* name) {
  // A missing record reads the same as a stored zero, and the builder turns some zeros into
  // defaults: a zero finz or depz means the full depth in one step.
  if (!cycle || !cycle->pFeature || !cycle->pFeature->trajectory) return 0;
  const double* v = cycle->pFeature->trajectory->FindVariable(name);
  return v ? *v : 0;
}

CElement* Add(CContour* c, CElement* e) {
  c->elements.Append(e);
  return e;
}

CElement* Line(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2, bool rapid) {
  return Add(c, (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', rapid ? 1 : 0));
}

CElement* HalfArc(CContour* c, double sx, double sy, double ex, double ey, double cx, double cy, double z,
                  double r, int direction) {
  CElement* e = (new CElement)->Init(sx, sy, z, ex, ey, z, 'A', 0);
  e->cx = cx;
  e->cy = cy;
  e->radius = r;
  e->direction = direction;
  return Add(c, e);
}

// A feed change only ('F'), at the point.
void FeedChange(CContour* c, double x, double y, double z, double feed) {
  CElement* e = Add(c, (new CElement)->Init(x, y, z, x, y, z, 'F', 0));
  e->feed = feed;
}

// Accepts null, so the builder can pass a wall it never made.
void Free(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

void EndPoint(CContour* c, double& x, double& y, double& z) { c->GetEndPoint3D(x, y, z); }

// Appends copies of the source's elements moved by dz.
void AppendMoved(CContour* target, const CContour* source, double dz) {
  for (CNode* n = source->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>()->Clone();
    e->Move(0, 0, dz);
    target->elements.Append(e);
  }
}

// Moves a path; the helix marker 'S' carries the helix in its centre and end
// X fields, so only its point moves.
void MovePath(CContour* c, double dx, double dy, double dz) {
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type == 'S') {
      e->sx += dx;
      e->sy += dy;
      e->sz += dz;
      e->ey = e->sy;
      e->ez = e->sz;
    } else {
      e->Move(dx, dy, dz);
    }
  }
}

double Degrees(double radians) { return radians * 180.0 / g_Pi; }

}  // namespace

// Returns a new contour that the caller owns, or null when the parameters are refused, the tool
// does not fit or no stage has work. zBase is the bottom of the hole, and vrez is the clearance
// kept above a level before feeding down.
CContour* BuildHelicalHolePath(CMill* op, CCycle_Auto* cycle, double x, double y, double zBase, double D,
                               double depth, double vrez) {
  if (!op) return nullptr;
  auto value = [&](const char* name) { return TrajectoryValue(cycle, name); };
  const int volume = static_cast<int>(value("_VOLM"));
  double depz = value("_DEPZ"), kofr = value("_KOFR");
  const int cdir = static_cast<int>(value("_CDIR"));
  const double fwrk = value("_FWRK");
  double finz = value("_FINZ"), usid = value("_USID"), ubot = value("_UBOT"), radp = value("_RADP");
  int plunge = static_cast<int>(value("_PLNG"));
  const double dmhl = value("_DMHL"), anhl = value("_ANHL"), lrcp = value("_LRCP"), fpln = value("_FPLN");
  const double R = op->Rcorrect;
  const double hR = D / 2;

  if (plunge > 1 && anhl < 0.5) {
    ShowModuleMessage(u"Угол спирали должен быть не менее 0.5");
    return nullptr;
  }
  if (plunge == 2 && dmhl < 0.2 * R) {
    ShowModuleMessage(u"Диаметр спирали должен быть не менее 0.1 радиуса фрезы");
    return nullptr;
  }
  // Keeps the radius of the lead arcs larger than the wall allowance: usid 0.5 with radp 0.2 gives
  // 1.2.
  if (usid > radp) radp = radp + usid + 0.5;
  if (usid + R > hR) return nullptr;
  // The factor is checked only where roughing will run; the other modes fall back to 0.5 below, as
  // they still need a ring step.
  if (volume < 2 && (kofr < 0.1 || kofr > 2)) {
    ShowModuleMessage(u"Коэфф.радиуса фрезы должен быть не менее 0.1");
    return nullptr;
  }
  if (kofr < 0.1) kofr = 0.5;
  const double step = R * kofr;
  const double dist = hR - usid - R;
  // Must follow the computation of dist: the rings still leave the side allowance, while the zeros
  // switch off the wall and bottom stages.
  if (volume == 1) usid = ubot = 0;
  // a hole without height leaves nothing to machine (and no level step)
  if (!(depth > 1e-4)) return nullptr;
  if (finz < 1e-4) finz = depth;
  if (depz < 1e-4) depz = depth;
  // no ring fits (also without a radial step)
  if (!(step > 0) || !(dist / step >= 1)) return nullptr;
  // The number of rings is rounded down and the step stretched so that the last ring lands exactly
  // on dist. With D 40, R 5, no allowance and kofr 0.8, dist is 15 and step is 4, so 3 rings stand
  // 5 apart. The real step is therefore equal to or larger than the one asked for.
  const int n = static_cast<int>(std::floor(dist / step));
  double s = dist / n;
  bool reverse = false;
  switch (cdir) {
    case 0: reverse = op->isM04; break;
    case 1: reverse = !op->isM04; break;
    case 2: reverse = true; break;
    default: break;
  }
  const int sgn = reverse ? -1 : 1;
  // A negative step mirrors the rings, so they start and end on the negative X side; radii below
  // need the absolute value.
  s *= sgn;
  // A helix or segment too small to run becomes a straight plunge in feed. Mode 0 also goes
  // straight down, but in rapid.
  if ((plunge == 2 && dmhl < 0.1) || (plunge == 3 && lrcp < 0.1)) plunge = 1;
  const bool ownPlunge = fpln >= 0.1 && std::fabs(fpln - fwrk) >= 0.1;

  CParamPlungeZ rec;
  rec.Angle = anhl;
  rec.Diameter = dmhl;
  rec.Direction = reverse ? 1 : 0;
  rec.Feed = fpln;
  rec.isOwnFeed = ownPlunge ? 1 : 0;
  rec.isSegments = 0;
  // Mode 3 goes through the same helix builder as mode 2, with lrcp in the place of the diameter.
  if (plunge == 3) {
    rec.isSegments = 1;
    rec.SegmentsPerTurn = 2;
    rec.Diameter = lrcp;
  }
  // The plunge helix stays within the room the tool centre has in the hole
  // (a wider one would cut the wall).
  rec.Diameter = std::min(rec.Diameter, 2 * dist);

  // the rings of one level (local frame, level 0)
  CContour* rings = (new CContour)->Init();
  {
    double px = 0;
    const int dir = reverse ? 1 : -1;
    // Each ring is two half arcs, so no arc ends where it starts, and a straight feed move leads
    // to the next. With a step of 5 the rings run at 5, 10 and 15; the last one with R 5 reaches
    // 20, the hole's radius less the allowance.
    for (int k = 1; k <= n; ++k) {
      const double r = k * s;
      Line(rings, px, 0, 0, r, 0, 0, false);
      HalfArc(rings, r, 0, -r, 0, 0, 0, 0, std::fabs(r), dir);
      HalfArc(rings, -r, 0, r, 0, 0, 0, 0, std::fabs(r), dir);
      px = r;
    }
    rings->AppendLeadOutArc(radp, Degrees(rings->EndTangent()), sgn);
  }
  double ringEndX = 0, ringEndY = 0;
  rings->GetEndPoint(ringEndX, ringEndY);

  CContour* path = (new CContour)->Init();
  // the plunge of a level from zTop to zBottom at the centre, after the tool
  // stands above (px, py) at zTop
  auto plungeAt = [&](double px, double py, double zTop, double zBottom, bool toCentre) {
    // Straight plunges go down on the axis, so a tool standing elsewhere is first brought there
    // when toCentre is set. The roughing loop has already returned to the centre and passes false.
    if (plunge < 2) {
      if (ownPlunge) FeedChange(path, px, py, zTop, fpln);
      if (toCentre && (std::fabs(px) > g_Tolerance || std::fabs(py) > g_Tolerance))
        Line(path, px, py, zTop, 0, 0, zTop, true);
      Line(path, 0, 0, zTop, 0, 0, zBottom, plunge == 0);
      if (ownPlunge) FeedChange(path, 0, 0, zBottom, fwrk);
      return;
    }
    CContour* entry = op->BuildHelixEntry(nullptr, 0, 0, zTop, zTop - zBottom, &rec, true, false);
    if (!entry) return;
    double ex = 0, ey = 0, ez = 0;
    // The helix begins off the axis, so the tool goes straight to its start point at the upper
    // level.
    entry->GetStartPoint3D(ex, ey, ez);
    Line(path, px, py, zTop, ex, ey, zTop, true);
    path->AppendCopy(entry);
    Free(entry);
    if (ownPlunge) {
      double qx = 0, qy = 0, qz = 0;
      EndPoint(path, qx, qy, qz);
      FeedChange(path, qx, qy, qz, fwrk);
    }
  };

  // roughing
  if (volume < 2) {
    // Depth 10, depz 4 and ubot 0.5 give levels 6, 2 and 0.5; the last is cut short to leave the
    // bottom allowance. From the second level on, the tool lifts by vrez and returns to the centre
    // before plunging. The loop ends after 500 levels at the latest.
    double zPrev = depth, p = 0, q = 0, zNext = depth;
    int i = 0;
    do {
      if (i > 0) {
        Line(path, p, q, zPrev, p, q, zPrev + vrez, true);
        Line(path, p, q, zPrev + vrez, 0, 0, zPrev + vrez, true);
      }
      zNext = std::max(zPrev - depz, ubot);
      plungeAt(0, 0, zPrev + vrez, zNext, false);
      p = ringEndX;
      q = ringEndY;
      zPrev = zNext;
      AppendMoved(path, rings, zNext);
      ++i;
    } while (zNext > ubot + g_Tolerance && i < 500);
  }

  // the wall
  CContour* wall = nullptr;
  double wx = 0, wy = 0;
  if (usid > 1e-4 || volume == 3) {
    // The hole's circle is drawn at its real place and offset by the tool radius in the kernel,
    // then shifted back to the local frame to join the rings.
    CContour circle;
    circle.Init();
    HalfArc(&circle, x + hR, y, x - hR, y, x, y, zBase, hR, 1);
    HalfArc(&circle, x - hR, y, x + hR, y, x, y, zBase, hR, 1);
    MbContour* k = s_math.ToMbContour(&circle, 1);
    MbContour* inner = s_math.OffsetContour(k, R, 0, 0);
    wall = inner ? s_math.FromMbContour(inner, 0) : nullptr;
    s_math.ReleaseContour(inner);
    s_math.ReleaseContour(k);
    circle.Free();
    if (wall && wall->Count() == 0) {
      Free(wall);
      wall = nullptr;
    }
    if (wall) {
      wall->Move(-x, -y, 0);
      if (reverse) {
        wall->Reverse();
        wall->Rotate(0, 0, -1, 0);
      }
      wall->InsertLeadInArc(radp, Degrees(wall->StartTangent()), -sgn);
      wall->AppendLeadOutArc(radp, Degrees(wall->EndTangent()), sgn);
      wall->GetStartPoint(wx, wy);
      // This descent becomes the wall's first element, so every copy feeds from zf + vrez down to
      // zf. The rapid moves in the loop stop at zf + vrez for that reason, and the bottom stage
      // leaves this element out.
      wall->elements.InsertBefore(0, (new CElement)->Init(wx, wy, vrez, wx, wy, 0, 'L', 0));
      double p = 0, q = 0, cz = depth + vrez;
      if (path->Count() > 0) EndPoint(path, p, q, cz);
      double zf = depth;
      do {
        zf -= finz;
        // With depth 10, finz 4 and ubot 0, the clamp gives passes at 6, 2 and 0.
        if (volume != 4) zf = std::max(zf, ubot);
        Line(path, p, q, cz, p, q, zf + vrez, true);
        Line(path, p, q, zf + vrez, wx, wy, zf + vrez, true);
        AppendMoved(path, wall, zf);
        EndPoint(path, p, q, cz);
      } while (zf > ubot + g_Tolerance);
    }
  }

  // the bottom
  if (volume != 3 && ubot > 1e-4) {
    double p = 0, q = 0, zc = depth;
    const bool started = path->Count() > 0;
    if (started) {
      EndPoint(path, p, q, zc);
      Line(path, p, q, zc, p, q, zc + vrez, true);
    }
    plungeAt(p, q, zc + vrez, 0, true);
    AppendMoved(path, rings, 0);
    if (wall) {
      double ex = 0, ey = 0, ez = 0;
      EndPoint(path, ex, ey, ez);
      Line(path, ex, ey, 0, wx, wy, 0, false);
      // the tool is at the wall's start already: the wall without its descent
      for (CNode* e = wall->elements.Head() ? wall->elements.Head()->next : nullptr; e; e = e->next)
        path->elements.Append(e->As<CElement>()->Clone());
    }
  }
  // The path holds only copies of their elements, so both can go.
  Free(wall);
  Free(rings);

  // Happens, for example, with volume 2 and neither a side nor a bottom allowance.
  if (path->Count() == 0) {
    Free(path);
    return nullptr;
  }
  double ex = 0, ey = 0, ez = 0;
  EndPoint(path, ex, ey, ez);
  Line(path, ex, ey, ez, ex, ey, ez + vrez, true);
  Line(path, ex, ey, ez + vrez, 0, 0, ez + vrez, true);
  Line(path, 0, 0, ez + vrez, 0, 0, depth + vrez, true);
  // The Z0 of the safety zone is an absolute height, so the approach and the final retract are
  // added after the shift. The approach ends at the centre, vrez above the hole, which is where
  // each of the stages begins when it comes first.
  MovePath(path, x, y, zBase);
  const double z0 = GetSPID() ? GetSPID()->SaftyZone.Z0 : 0.0;
  const double top = zBase + depth + vrez;
  path->elements.InsertBefore(0, (new CElement)->Init(x, y, z0, x, y, top, 'L', 1));
  Line(path, x, y, top, x, y, z0, true);
  return path;
}
