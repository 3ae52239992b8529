// Lead arcs and lines at the ends of a contour, and the plunge-milling path.
#include "core/LeadMoves.h"

#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/CountedArray.h"
#include "core/Globals.h"
#include "core/MathFacade.h"

namespace {
CMathFacade s_math;

double Rad(double degrees) { return degrees * g_Pi / 180; }

// Init leaves the centre's x and y, the radius and the direction at zero, so they are filled in
// afterwards. One z for both ends and the centre keeps the lead arc level.
CElement* ArcElement(const LeadArcGeometry& g, double z, double r, int direction, unsigned char isSour) {
  CElement* e = (new CElement)->Init(g.sx, g.sy, z, g.ex, g.ey, z, 'A', isSour);
  e->cx = g.cx;
  e->cy = g.cy;
  e->cz = z;
  e->radius = r;
  e->direction = direction;
  return e;
}

void FreeRecords(CNodeList& points) {
  for (CNode* n = points.Head(); n; n = n->next) delete n->As<CountedPoint3D>();
  points.Clear();
}

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}
}  // namespace

// angle is the travel direction in degrees at (px, py), where the arc ends. The centre lies a
// quarter turn to one side of it, and sweep sets how far back the start lies. For r 10, angle 0,
// side 1 and sweep 90 at (0, 0), t1 is -90 and the centre (0, -10); t2 is -180 and the start (-10,
// -10), a clockwise quarter.
LeadArcGeometry LeadInArcGeometry(double px, double py, double r, double angle, int side, double sweep) {
  LeadArcGeometry g;
  double t1 = Rad(side * 90.0 + angle - 180);
  g.cx = px + r * std::cos(t1);
  g.cy = py + r * std::sin(t1);
  double t2 = Rad((sweep - 90) * side + angle - 180);
  g.sx = g.cx + r * std::cos(t2);
  g.sy = g.cy + r * std::sin(t2);
  g.ex = px;
  g.ey = py;
  return g;
}

// Here the arc starts at (px, py) along angle. The same values give t1 = 90, centre (0, 10), t2 =
// 0 and end (10, 10), a counter-clockwise quarter, which is why MakeLeadOutArcSweep passes -side
// as the direction.
LeadArcGeometry LeadOutArcGeometry(double px, double py, double r, double angle, int side, double sweep) {
  LeadArcGeometry g;
  double t1 = Rad(side * 90.0 + angle);
  g.cx = px + r * std::cos(t1);
  g.cy = py + r * std::sin(t1);
  double t2 = Rad((sweep - 90) * side + angle);
  g.sx = px;
  g.sy = py;
  g.ex = g.cx + r * std::cos(t2);
  g.ey = g.cy + r * std::sin(t2);
  return g;
}

// ------------------------------------------------------------------ lead arcs

CElement* CContour::MakeLeadInArc(double r, double angle, int side) { return MakeLeadInArcSweep(r, angle, side, 90); }

CElement* CContour::MakeLeadInArcSweep(double r, double angle, int side, double sweep) {
  // The negated test also turns away a NaN radius.
  if (!(r >= g_Tolerance) || Count() == 0) return nullptr;
  const CElement* first = ElementAt(0);
  LeadArcGeometry g = LeadInArcGeometry(first->sx, first->sy, r, angle, side, sweep);
  return ArcElement(g, first->sz, r, side, first->isSour);
}

CElement* CContour::MakeLeadOutArc(double r, double angle, int side) {
  return MakeLeadOutArcSweep(r, angle, side, 90);
}

CElement* CContour::MakeLeadOutArcSweep(double r, double angle, int side, double sweep) {
  if (!(r >= g_Tolerance) || Count() == 0) return nullptr;
  const CElement* last = ElementAt(Count() - 1);
  LeadArcGeometry g = LeadOutArcGeometry(last->ex, last->ey, r, angle, side, sweep);
  return ArcElement(g, last->ez, r, -side, last->isSour);
}

void CContour::InsertLeadInArc(double r, double angle, int side) { InsertLeadInArcSweep(r, angle, side, 90); }

void CContour::InsertLeadInArcSweep(double r, double angle, int side, double sweep) {
  // The list takes the arc as its new element 0, so a further lead-in would join at the arc's
  // start.
  if (CElement* e = MakeLeadInArcSweep(r, angle, side, sweep)) elements.InsertBefore(0, e);
}

void CContour::AppendLeadOutArc(double r, double angle, int side) { AppendLeadOutArcSweep(r, angle, side, 90); }

void CContour::AppendLeadOutArcSweep(double r, double angle, int side, double sweep) {
  if (CElement* e = MakeLeadOutArcSweep(r, angle, side, sweep)) elements.Append(e);
}

// ------------------------------------------------------------------ lead lines

void CContour::InsertLeadInLine(double length, double angle) {
  if (!(length >= g_Tolerance) || Count() == 0) return;
  const CElement* first = ElementAt(0);
  // Half a turn back from the travel direction: length 5 at angle 0 before (0, 0) starts at (-5,
  // 0).
  double t = Rad(angle - 180);
  CElement* e = (new CElement)->Init(first->sx + length * std::cos(t), first->sy + length * std::sin(t), first->sz,
                                     first->sx, first->sy, first->sz, 'L', first->isSour);
  elements.InsertBefore(0, e);
}

void CContour::AppendLeadOutLine(double length, double angle) {
  if (!(length >= g_Tolerance) || Count() == 0) return;
  const CElement* last = ElementAt(Count() - 1);
  double t = Rad(angle);
  CElement* e = (new CElement)->Init(last->ex, last->ey, last->ez, last->ex + length * std::cos(t),
                                     last->ey + length * std::sin(t), last->ez, 'L', last->isSour);
  elements.Append(e);
}

// ------------------------------------------------------------------ plunge path

void CContour::SamplePoints(double step, CNodeList& points) {
  if (Count() == 0) return;
  double z = ElementAt(0)->sz;
  MbContour* k = s_math.ToMbContour(this, 1);
  s_math.ReverseContour(k);
  if (k && s_math.ContourLength(k) >= g_Tolerance) s_math.ContourPointsAtStep(k, step, points, z);
  s_math.ReleaseContour(k);
  // The contour may hold the very kernel object just released, and its pointer must not outlive
  // it.
  if (k == kernelContour) kernelContour = nullptr;
}

// Samples each element by itself; every point after the path's first moves over at retractZ, goes
// down, returns to the previous point at depth and lifts there. With points at x 0 and 5, z -10
// and retractZ 2, the second gives (0, 2) to (5, 2), down to (5, -10), back to (0, -10) and up to
// (0, 2). The caller owns the path, which may be empty.
CContour* CContour::MakePlungePath(double step, double retractZ) {
  CContour* path = (new CContour)->Init();
  // a step that is not positive gives no plunge points at all
  if (!(step > 0)) return path;
  // Kept across elements, so only the very first point of the path gets the lone lift, and a later
  // element links to the last point of the one before.
  bool firstPoint = true;
  double xp = 0, yp = 0;
  for (CNode* n = elements.Head(); n; n = n->next) {
    const CElement* src = n->As<CElement>();
    CContour one;
    one.Init();
    one.elements.Append(src->Clone());
    CNodeList pts;
    one.SamplePoints(step, pts);
    if (pts.IsEmpty()) {
      one.Free();
      continue;
    }
    bool curved = src->type == 'A' || src->type == 'C';
    MbContour* k = curved ? s_math.ToMbContour(&one, 1) : nullptr;
    // Detached so that freeing one leaves k alone; k is still needed for trimming and is released
    // after the point loop.
    one.kernelContour = nullptr;
    if (one.CloseWithLine()) {
      const CountedPoint3D* p0 = pts.Head()->As<CountedPoint3D>();
      // A copy, since FreeRecords deletes each record and a shared one would be deleted twice.
      pts.Append(new CountedPoint3D(*p0));
    }
    one.Free();
    CContour made;
    made.Init();
    auto line = [&](double x1, double y1, double z1, double x2, double y2, double z2, unsigned char isSour) {
      made.elements.Append((new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', isSour));
    };
    for (CNode* pn = pts.Head(); pn; pn = pn->next) {
      const CountedPoint3D* p = pn->As<CountedPoint3D>();
      double x = p->x, y = p->y, z = p->z;
      if (firstPoint) {
        line(x, y, z, x, y, retractZ, 1);
        firstPoint = false;
      } else {
        line(xp, yp, retractZ, x, y, retractZ, 1);
        line(x, y, retractZ, x, y, z, 0);
        if (!curved) {
          line(x, y, z, xp, yp, z, 0);
        } else if (k) {
          // On a curve the way back follows the element itself, cut from the new point to the
          // previous one.
          MbContour* piece = s_math.TrimContour(k, s_math.NearestParam(k, x, y), s_math.NearestParam(k, xp, yp), true);
          CContour* back = s_math.FromMbContour(piece, z);
          s_math.ReleaseContour(piece);
          if (back) made.AppendCopy(back);
          FreeContour(back);
        }
        line(xp, yp, z, xp, yp, retractZ, 1);
      }
      xp = x;
      yp = y;
    }
    s_math.ReleaseContour(k);
    FreeRecords(pts);
    path->AppendCopy(&made);
    made.Free();
  }
  return path;
}
