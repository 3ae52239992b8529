/*
 * Turns a recognised pocket outline into a tool trajectory, for a rectangle, a circle, a straight
 * slot or a slot bent along an arc. Each builder reads the cycle's numbers into a Pocket, refuses
 * tools that do not fit, then draws two flat contours around the origin: P clears the area from
 * the centre outwards and W follows the wall. Levels copies them to the needed depths, adds
 * plunges and lifts, and turns the result back to the pocket's place. Reading, checking and Adjust
 * must come before drawing, because the path uses the adjusted step, lead radius and direction.
 * Null means no path.
 */
#include "strategy/PocketTrajectory.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "ncout/CycleAuto.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "strategy/CycleProfile.h"

namespace {

CMathFacade s_math;

double Degrees(double radians) { return radians * 180.0 / g_Pi; }

// Accepts null, so builders can pass a W that OffsetInside failed to make.
void Free(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

CElement* Line(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2, bool rapid) {
  CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', rapid ? 1 : 0);
  c->elements.Append(e);
  return e;
}

// Arcs are drawn at z 0 and get their depth later from AppendMoved. Direction -1 runs
// counter-clockwise and 1 clockwise, as the rectangle's corner arcs and their mirrored form show.
void Arc(CContour* c, double sx, double sy, double ex, double ey, double cx, double cy, double r, int direction) {
  CElement* e = (new CElement)->Init(sx, sy, 0, ex, ey, 0, 'A', 0);
  e->cx = cx;
  e->cy = cy;
  e->radius = r;
  e->direction = direction;
  c->elements.Append(e);
}

// The element starts and ends at the same point, so it sets a feed without breaking the chain of
// positions that GetEndPoint3D is used to follow.
void FeedChange(CContour* c, double x, double y, double z, double feed) {
  CElement* e = (new CElement)->Init(x, y, z, x, y, z, 'F', 0);
  e->feed = feed;
  c->elements.Append(e);
}

// Works on clones, so one contour at z 0 can serve for many levels. skipFirst leaves out the first
// element, which in a finished wall pass is the vertical descent.
void AppendMoved(CContour* target, const CContour* source, double dz, bool skipFirst = false) {
  for (CNode* n = source->elements.Head(); n; n = n->next) {
    if (skipFirst && n == source->elements.Head()) continue;
    CElement* e = n->As<CElement>()->Clone();
    e->Move(0, 0, dz);
    target->elements.Append(e);
  }
}

// The contour offset inwards by dist (counter-clockwise, at z 0), or null.
CContour* OffsetInside(CContour* c, double dist) {
  MbContour* k = s_math.ToMbContour(c, 1);
  if (!k) return nullptr;
  MbContour* o = s_math.OffsetContour(k, dist, 0, 0);
  CContour* result = o ? s_math.FromMbContour(o, 0) : nullptr;
  s_math.ReleaseContour(o);
  s_math.ReleaseContour(k);
  // An empty offset is turned into null, so callers have one failure to test for.
  if (result && result->Count() == 0) {
    Free(result);
    result = nullptr;
  }
  return result;
}

// Starts a closed loop in the middle of its element `index`.
void StartAtMidpointOf(CContour* c, int index) {
  if (c->Count() == 0) return;
  // With elements a b c d and index 2, the order becomes c d a b, then c1 c2 d a b after the
  // split, and finally c2 d a b c1. The loop stays closed and gains one element.
  c->StartAt(index);
  CElement* first = c->ElementAt(0);
  double mx = 0, my = 0;
  first->MidPoint(mx, my);
  CElement* second = first->SplitAt(mx, my);
  c->elements.InsertAfterIndex(0, second);
  c->StartAt(1);
}

int LargestRadiusElement(const CContour* c) {
  int best = 0;
  // Starting below zero lets a straight element, counted as radius 0, win when there are no arcs.
  // On equal radii the earlier element is kept, and an empty contour gives 0.
  double radius = -1;
  for (int i = 0; i < c->Count(); ++i) {
    const CElement* e = c->ElementAt(i);
    const double r = (e->type == 'A' || e->type == 'C') ? e->radius : 0;
    if (r > radius) {
      radius = r;
      best = i;
    }
  }
  return best;
}

void ShowCycleMessage(const CCycle_Auto& cycle, const std::u16string& line) {
  ShowModuleMessage(u"Цикл " + cycle.GetTitle() + line);
}

// Everything one pocket build shares.
struct Pocket {
  explicit Pocket(CCycle_Auto& c) : cycle(c) {}
  CCycle_Auto& cycle;
  // D is the height the levels start from, with the finished floor at z 0. The value a is the
  // clearance added above a level for rapid moves, R is the tool radius and m the angle removed
  // while drawing.
  double D = 0, a = 0, R = 0, m = 0;
  // volm selects the passes in Levels: 0 clears and then finishes wall and floor where an
  // allowance is left, 1 only clears, 2 only finishes where an allowance is left, and 3 cuts the
  // wall alone. plng 0 plunges at rapid, 1 straight at feed, 2 on a helix and 3 on a segmented
  // ramp.
  int volm = 0, cdir = 0, plng = 0;
  // U is the allowance left on the wall and B the one left on the floor. depz is the depth of a
  // clearing level and finz that of a wall pass.
  double depz = 0, kofr = 0, fwrk = 0, finz = 0, U = 0, B = 0, radp = 0, dmhl = 0, anhl = 0, lrcp = 0, fpln = 0;
  bool reversed = false, ownFeed = false;
  int d = 1;
  CParamPlungeZ entry;

  double Value(const char* name) const { return CycleTrajectoryValue(cycle, name); }
  // The small addition keeps a value such as 1.9999995 from being cut down to 1.
  static int Int(double v) { return static_cast<int>(v + 1e-6); }

  // Steps 2 and the read part: the record, the feed and the numbers.
  void Read() {
    ReadPocketMillingParams(cycle);
    fwrk = Value("_FWRK");
    cycle.F = fwrk;
    volm = Int(Value("_VOLM"));
    depz = Value("_DEPZ");
    kofr = Value("_KOFR");
    cdir = Int(Value("_CDIR"));
    finz = Value("_FINZ");
    U = Value("_USID");
    B = Value("_UBOT");
    radp = Value("_RADP");
    plng = Int(Value("_PLNG"));
    dmhl = Value("_DMHL");
    anhl = Value("_ANHL");
    lrcp = Value("_LRCP");
    fpln = Value("_FPLN");
    R = cycle.dToolRadius;
    a = cycle.dVrez;
    // The profile and its outer contour must exist by now, as nothing here tests them.
    D = cycle.pProfile->outer->zLevel;
  }

  // A slot's helix must fit between its walls; otherwise a straight plunge.
  void FitHelix(double slotRadius) {
    // Half the helix diameter plus the tool radius is how far the cutter reaches from the centre.
    // With dmhl 10, R 5, slotRadius 9 and U 0.5, 10 exceeds 8.5 and the plunge becomes straight.
    // Slot builders call this before CheckPlunge, so a helix given up here is no longer tested for
    // angle and diameter.
    if (plng == 2 && dmhl / 2 + R > slotRadius - U) {
      ShowCycleMessage(cycle, u"\nНевозможно применить врезание по спирали.\nДиаметр фрезы больше ширины паза.");
      plng = 1;
    }
  }

  // The checks of the plunge angle and helix diameter.
  bool CheckPlunge() const {
    if (plng > 1 && anhl < 0.5) {
      ShowCycleMessage(cycle, u"\nУгол спирали должен быть не менее 0.5");
      return false;
    }
    if (plng == 2 && dmhl < 0.2 * R) {
      ShowCycleMessage(cycle, u"\nДиаметр спирали должен быть не менее 0.1 радиуса фрезы");
      return false;
    }
    return true;
  }

  bool CheckStepOver(double low, double high) const {
    // Only modes that clear the area are refused for a bad step. The others still draw P with it,
    // so Adjust replaces a step factor that is too small.
    if (volm < 2 && (kofr < low || kofr > high)) {
      ShowCycleMessage(cycle, u"\nКоэфф.радиуса фрезы должен быть от 0.01 до 2");
      return false;
    }
    return true;
  }

  // Step 4: lead radius, plunge, direction and entry record, depths.
  void Adjust(double kofrFallback) {
    // Makes the lead arc wider than the allowance on the wall: U 1 with radp 0.5 gives 2.
    if (U > radp) radp = radp + U + 0.5;
    // CheckPlunge has already refused a helix diameter below 0.2 * R, so the first test matters
    // only for R under 0.5. A ramp shorter than 0.1 also becomes a straight plunge.
    if ((plng == 2 && dmhl < 0.1) || (plng == 3 && lrcp < 0.1)) plng = 1;
    // 0 follows the owner's isM04 flag and 1 takes its opposite, while 2 and other values ignore
    // it. Without an owner, 0 gives the normal direction and 1 the reversed one.
    switch (cdir) {
      case 0: reversed = cycle.pOwner && cycle.pOwner->isM04; break;
      case 1: reversed = !(cycle.pOwner && cycle.pOwner->isM04); break;
      case 2: reversed = true; break;
      default: reversed = false; break;
    }
    d = reversed ? -1 : 1;
    // A plunge feed below 0.1, or within 0.1 of the working feed, counts as not given, and then no
    // feed changes are written.
    ownFeed = !(fpln < 0.1 || std::fabs(fpln - fwrk) < 0.1);
    entry = CParamPlungeZ();
    entry.Angle = anhl;
    entry.Diameter = dmhl;
    entry.Direction = reversed ? 1 : 0;
    entry.isOwnFeed = ownFeed ? 1 : 0;
    entry.Feed = fpln;
    entry.isSegments = 0;
    // The ramp goes through the same helix builder as plng 2, with two segments per turn and lrcp
    // in place of the diameter.
    if (plng == 3) {
      entry.isSegments = 1;
      entry.SegmentsPerTurn = 2;
      entry.Diameter = lrcp;
    }
    // Keeps the step between rings above zero when CheckStepOver did not look at it, for example
    // kofr 0 with volm 3.
    if (kofr < kofrFallback) kofr = 0.5;
    // A missing level depth means the full depth in one go. Without this, a zero depth would
    // repeat the same level until the loop limit.
    if (depz < 1e-4) depz = D;
    if (finz < 1e-4) finz = D;
  }

  // The outline in the local frame: centred at the base point, turned by -m.
  CContour* LocalOutline() const {
    // The caller owns the clone. The move comes first because the rotation is about the origin,
    // and Levels undoes the two in the opposite order.
    CContour* c = cycle.pProfile->outer->Clone();
    c->Move(-cycle.pProfile->baseX, -cycle.pProfile->baseY, 0);
    c->Rotate(0, 0, std::cos(m), std::sin(m));
    return c;
  }

  // The plunge at the centre from zTop down to zBottom; the tool stands
  // above (px, py) at zTop. toCentre: a rapid to the centre first.
  void Plunge(CContour* T, double px, double py, double zTop, double depth, double zBottom, bool toCentre) {
    if (plng < 2) {
      // The plunge feed is set before the descent and the working feed restored at the bottom, so
      // the level path that follows is not cut at the plunge feed.
      if (ownFeed) FeedChange(T, px, py, zTop, fpln);
      if (toCentre) Line(T, px, py, zTop, 0, 0, zTop, true);
      Line(T, 0, 0, zTop, 0, 0, zBottom, plng == 0);
      if (ownFeed) FeedChange(T, 0, 0, zBottom, fwrk);
      return;
    }
    CContour* helix = cycle.pOwner ? cycle.pOwner->BuildHelixEntry(nullptr, 0, 0, zTop, depth, &entry, true, false)
                                   : nullptr;
    if (!helix || helix->Count() == 0) {
      Free(helix);
      return;
    }
    double hx = 0, hy = 0, hz = 0;
    helix->GetStartPoint3D(hx, hy, hz);
    // The helix does not begin at the centre, so the tool is first taken to its start point at
    // zTop, whatever toCentre says.
    Line(T, px, py, zTop, hx, hy, zTop, true);
    T->AppendCopy(helix);
    Free(helix);
    // The helix got its own feed through the entry record, so only the return to the working feed
    // is written here.
    if (ownFeed) {
      double x = 0, y = 0, z = 0;
      T->GetEndPoint3D(x, y, z);
      FeedChange(T, x, y, z, fwrk);
    }
  }

  // Steps 5 (ending) to 9 with the level path P and the wall pass W (both in
  // the local frame at z 0; W without its lead arcs and descent yet).
  CContour* Levels(CContour* P, CContour* W, bool wallFromCentre) {
    CContour* T = (new CContour)->Init();
    // cx, cy and cz follow where the last pass left the tool, and the next block starts its moves
    // there.
    double cx = 0, cy = 0, cz = D;
    double px = 0, py = 0, pz = 0;
    P->GetEndPoint3D(px, py, pz);
    if (volm == 0 || volm == 1) {
      double zPrev = D, z = D;
      int k = 0;
      do {
        if (k > 0) {
          // The tool lifts clear of the level just cut before it crosses to the centre, where the
          // next plunge starts.
          Line(T, cx, cy, cz, cx, cy, zPrev + a, true);
          Line(T, cx, cy, zPrev + a, 0, 0, zPrev + a, true);
        }
        // The last level is shortened to end on the floor allowance: D 10, depz 4 and B 1 give 6,
        // 2 and 1. With a at 2, the second plunge starts at 8 and goes down 6.
        z = std::max(zPrev - depz, B);
        Plunge(T, 0, 0, zPrev + a, zPrev - z + a, z, false);
        AppendMoved(T, P, z);
        cx = px;
        cy = py;
        cz = z;
        zPrev = z;
        ++k;
      } while (z > B + 1e-6 && k < 500);
    }
    // When only clearing, zero allowances switch off both finishing blocks below. The levels have
    // already stopped at the old B, and P was drawn clear of the old U. This changes the Pocket,
    // so Levels is meant to run once for it.
    if (volm == 1) U = B = 0;

    if (W && (U > 1e-4 || volm == 3)) {
      // No clearing pass was made, so the tool is taken to be above the centre at D + a.
      if (T->Count() == 0) {
        cx = cy = 0;
        cz = D + a;
      }
      double wx = 0, wy = 0, wz = 0, ex = 0, ey = 0, ez = 0;
      W->GetStartPoint3D(wx, wy, wz);
      W->GetEndPoint3D(ex, ey, ez);
      double z = D;
      int k = 0;
      do {
        z -= finz;
        if (volm != 4) z = std::max(z, B);
        if (wallFromCentre && volm == 3) cx = cy = 0;
        Line(T, cx, cy, cz, cx, cy, z + a, true);
        // W begins with its own descent from a to 0, which AppendMoved shifts to run from z + a to
        // z, so this rapid ends exactly where that descent starts.
        Line(T, cx, cy, z + a, wx, wy, z + a, true);
        AppendMoved(T, W, z);
        cx = ex;
        cy = ey;
        cz = z;
        ++k;
      } while (z > B + 1e-6 && k < 500);
    }

    if (B > 1e-4 && volm != 3) {
      if (T->Count() > 0) Line(T, cx, cy, cz, cx, cy, cz + a, true);
      if (plng < 2) {
        Plunge(T, cx, cy, cz + a, cz + a, 0, volm != 4);
      } else {
        // With the tool resting at B, a drop of a + B from cz + a ends at 0: B 1 and a 2 go from 3
        // down by 3.
        Plunge(T, cx, cy, cz + a, a + B, 0, true);
      }
      AppendMoved(T, P, 0);
      if (W) {
        double ex = 0, ey = 0, ez = 0, wx = 0, wy = 0, wz = 0;
        T->GetEndPoint3D(ex, ey, ez);
        W->GetStartPoint3D(wx, wy, wz);
        // The tool is at the wall's start at the bottom: the wall without
        // its descent.
        Line(T, ex, ey, ez, wx, wy, 0, false);
        AppendMoved(T, W, 0, true);
      }
    }

    // Happens, for example, with volm 2 when neither wall nor floor has an allowance.
    if (T->Count() == 0) {
      Free(T);
      return nullptr;
    }
    double ex = 0, ey = 0, ez = 0;
    T->GetEndPoint3D(ex, ey, ez);
    // The tool leaves through the middle of the pocket: a short lift, a move to the centre, then
    // straight up above the top, away from the walls.
    Line(T, ex, ey, ez, ex, ey, ez + a, true);
    Line(T, ex, ey, ez + a, 0, 0, ez + a, true);
    Line(T, 0, 0, ez + a, 0, 0, D + a, true);
    // The negated sine reverses the turn made in LocalOutline. Rotation comes before the move
    // because it is about the local origin.
    RotateTrajectory(T, 0, 0, std::cos(m), -std::sin(m));
    MoveTrajectory(T, cycle.pProfile->baseX, cycle.pProfile->baseY, cycle.pProfile->baseZ);
    CSPID* setup = GetSPID();
    // The safety height is in final coordinates, so its moves are added only after the path has
    // been turned and moved. Without a setup it is 0.
    const double z0 = setup ? setup->SaftyZone.Z0 : 0.0;
    double sx = 0, sy = 0, sz = 0;
    for (CNode* n = T->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      // A plunge with its own feed may put an F element first, so the search takes the first real
      // motion as the point to approach.
      if (e->type == 'L' || e->type == 'A') {
        sx = e->sx;
        sy = e->sy;
        sz = e->sz;
        break;
      }
    }
    T->elements.InsertBefore(0, (new CElement)->Init(sx, sy, z0, sx, sy, sz, 'L', 1));
    T->GetEndPoint3D(ex, ey, ez);
    Line(T, ex, ey, ez, ex, ey, z0, true);
    return T;
  }

  // Step 7a: direction, start (by the builder), lead arcs and the descent.
  void FinishWall(CContour* W) const {
    // The builder must have set direction and start point already, since both arcs take their
    // angle from the tangents at the ends. The two arcs get opposite signs of d.
    W->InsertLeadInArc(radp, Degrees(W->StartTangent()), -d);
    W->AppendLeadOutArc(radp, Degrees(W->EndTangent()), d);
    double sx = 0, sy = 0;
    W->GetStartPoint(sx, sy);
    // Added after the lead-in arc so that the descent lands on the arc's start, away from the
    // wall. It must stay a single first element, because the floor pass skips exactly one.
    W->elements.InsertBefore(0, (new CElement)->Init(sx, sy, a, sx, sy, 0, 'L', 0));
  }

  void LeadOut(CContour* P) const { P->AppendLeadOutArc(radp, Degrees(P->EndTangent()), d); }
};

// Offset loops of a slot or circular slot, innermost first in the result.
void OffsetLoops(CContour* Q, double first, double step, int limit, bool retry, std::vector<CContour*>& loops) {
  // Loops are stored from the outline inwards and the builders read them from the back, so cutting
  // runs from the middle outwards. The caller frees them. With first 4 and step 2 the offsets are
  // 4, 6 and 8, and with retry 9.99 is tried if 10 fails.
  CContour* previous = Q;
  double dist = first;
  for (int k = 0; k < limit; ++k) {
    CContour* loop = OffsetInside(previous, dist);
    if (!loop && retry) loop = OffsetInside(previous, dist - 0.01);
    if (!loop) break;
    loops.push_back(loop);
    previous = loop;
    dist = step;
    if (loop->TestShape()) break;
  }
}

}  // namespace

// ---- rectangle ------------------------------------------------------------------

CContour* BuildRectPocketPath(CCycle_Auto& cycle) {
  if (!cycle.isEnabled || !cycle.pProfile) return nullptr;
  // This must succeed before the feature is used below, as the pointer is not tested here.
  if (!MatchRectangle(cycle, false)) return nullptr;
  const FEATURE_GEOMETRY* f = cycle.pFeature->feature;
  Pocket p(cycle);
  const double l = f->words[FW_FR];
  const double h = f->words[FW_FL] - 2 * l, g = f->words[FW_FW] - 2 * l;
  p.m = f->words[FW_FA];
  p.Read();
  const double R = p.R, U = p.U;
  if (!p.CheckPlunge()) return nullptr;
  // Both sides must hold the tool diameter, both wall allowances and 2 more. With R 5 and U 0.5
  // the smallest side is 13.
  if (2 * R + 2 + 2 * U - 1e-6 > 2 * l + h || 2 * R + 2 + 2 * U - 1e-6 > 2 * l + g) return nullptr;
  if (!p.CheckStepOver(0.1, 2)) return nullptr;
  p.Adjust(0.01);

  // K is the corner radius left for the tool centre, or 0 when the tool is larger than the corner.
  const double K = std::max(0.0, l - R);
  const double A = h / 2 + l - R - U, Bs = g / 2 + l - R - U;
  const double s0 = R * p.kofr;
  if (!(Bs > 0) || !(s0 > 0)) return nullptr;
  // Rounding up keeps the real step at or below the wanted one. A 100 by 60 pocket with corner
  // radius 10, R 5, U 0 and kofr 1.4 has Bs 25 and s0 7, giving 4 rings 6.25 apart. S is then 20,
  // and the last ring reaches x 45 and y 25.
  const int n = std::max(1, static_cast<int>(std::ceil(Bs / s0)));
  const double step = Bs / n;
  const double S = A - n * step;
  const double A1 = A - K, B1 = Bs - K;
  CContour* P = (new CContour)->Init();
  Line(P, 0, 0, 0, S, 0, 0, false);
  double xPrev = S, yPrev = 0;
  for (int k = 1; k <= n; ++k) {
    const double x = S + k * step, y = k * step;
    // Corner arcs are centred on A1 and B1, so sides are cut short there once a ring passes those
    // limits. x - A1 equals y - B1, so one radius fits both axes. In the example B1 is 20, and
    // only the last ring, at y 25, gets arcs, of radius 5.
    const double Xp = std::min(xPrev, A1), X = std::min(x, A1), c = std::min(y, B1);
    const double o = y - B1;
    const bool arcs = o > 1e-6;
    Line(P, Xp, yPrev, 0, Xp, y, 0, false);
    Line(P, Xp, y, 0, -X, y, 0, false);
    if (arcs) Arc(P, -A1, y, -x, B1, -A1, B1, o, -1);
    Line(P, -x, c, 0, -x, -c, 0, false);
    if (arcs) Arc(P, -x, -B1, -A1, -y, -A1, -B1, o, -1);
    Line(P, -X, -y, 0, X, -y, 0, false);
    if (arcs) Arc(P, A1, -y, x, -B1, A1, -B1, o, -1);
    Line(P, x, -c, 0, x, c, 0, false);
    if (arcs) Arc(P, x, B1, A1, y, A1, B1, o, -1);
    xPrev = x;
    yPrev = y;
  }
  // The last ring joined its top side at Xp, which may lie short of A1. Running one step past A1
  // closes that gap before the tool leaves.
  Line(P, A1, yPrev, 0, A1 - step, yPrev, 0, false);
  // Mirroring in x flips the cutting direction yet keeps the path running from the centre
  // outwards, which reversing the order would not. It must precede LeadOut, which uses the final
  // tangent.
  if (p.reversed) {
    for (CNode* node = P->elements.Head(); node; node = node->next) {
      CElement* e = node->As<CElement>();
      e->sx = -e->sx;
      e->ex = -e->ex;
      e->cx = -e->cx;
      if (e->type == 'A') e->direction = 1;
      e->ReleaseUnit();
    }
  }
  p.LeadOut(P);

  CContour* outline = p.LocalOutline();
  // The offset leaves out U, so the wall pass removes the allowance that the rings left.
  CContour* W = OffsetInside(outline, R);
  Free(outline);
  if (W) {
    if (p.reversed) W->Reverse();
    W->StartAtLongestMidpoint();
    p.FinishWall(W);
  }
  CContour* T = p.Levels(P, W, false);
  Free(P);
  Free(W);
  return T;
}

// ---- circle -----------------------------------------------------------------------

CContour* BuildCircPocketPath(CCycle_Auto& cycle) {
  // The cycle stays disabled unless the profile proves to be a single circle without islands.
  cycle.isEnabled = false;
  CYCLE_PROFILE* profile = cycle.pProfile.get();
  if (!profile || !profile->outer || profile->islands.Count() != 0) return nullptr;
  if (profile->outer->Count() != 1 || profile->outer->ElementAt(0)->type != 'C') return nullptr;
  cycle.isEnabled = true;
  const double r = profile->outer->ElementAt(0)->radius;
  Pocket p(cycle);
  p.m = 0;
  p.Read();
  const double R = p.R, U = p.U;
  if (!p.CheckPlunge()) return nullptr;
  if (2 * R + 2 + 2 * U > r) return nullptr;
  if (!p.CheckStepOver(0.01, 2)) return nullptr;
  p.Adjust(0.1);

  const double reach = r - U - R;
  // Rounding down makes the step equal to or larger than the wanted one: r 30, U 1, R 5 and kofr
  // 0.5 give reach 24 and 9 rings about 2.67 apart.
  const int n = static_cast<int>(std::floor(reach / (R * p.kofr)));
  if (n < 1) return nullptr;
  const double step = reach / n;
  // A reversed path steps out along negative x and runs its half circles clockwise.
  const double sign = p.reversed ? -1 : 1;
  const int direction = p.reversed ? 1 : -1;
  CContour* P = (new CContour)->Init();
  double previous = 0;
  for (int k = 1; k <= n; ++k) {
    const double rk = k * step;
    Line(P, sign * previous, 0, 0, sign * rk, 0, 0, false);
    Arc(P, sign * rk, 0, -sign * rk, 0, 0, 0, rk, direction);
    Arc(P, -sign * rk, 0, sign * rk, 0, 0, 0, rk, direction);
    previous = rk;
  }
  p.LeadOut(P);

  CContour* outline = p.LocalOutline();
  CContour* W = OffsetInside(outline, R);
  Free(outline);
  if (W) {
    if (p.reversed) {
      W->Reverse();
      // Half a turn moves the wall's start across the centre, matching the side on which reversed
      // rings begin.
      W->Rotate(0, 0, -1, 0);
    }
    p.FinishWall(W);
  }
  CContour* T = p.Levels(P, W, false);
  Free(P);
  Free(W);
  return T;
}

// ---- slot ---------------------------------------------------------------------------

CContour* BuildSlotPocketPath(CCycle_Auto& cycle) {
  CYCLE_PROFILE* profile = cycle.pProfile.get();
  if (!cycle.isEnabled || !profile || !profile->outer || profile->islands.Count() != 0) return nullptr;
  if (!cycle.pFeature || !cycle.pFeature->feature) return nullptr;
  const FEATURE_GEOMETRY* f = cycle.pFeature->feature;
  const double r = f->words[FW_FR];
  const double Lc = f->words[FW_FL] - 2 * r;
  Pocket p(cycle);
  p.m = f->words[FW_FA];
  p.Read();
  const double R = p.R, U = p.U;
  p.FitHelix(r);
  if (!p.CheckPlunge()) return nullptr;
  if (R + U - 1e-6 > r) return nullptr;
  if (!p.CheckStepOver(0.1 - 1e-6, 2 + 1e-6)) return nullptr;
  p.Adjust(0.1);
  const double step = R * p.kofr;

  CContour* Q = p.LocalOutline();
  std::vector<CContour*> loops;
  OffsetLoops(Q, R + U, std::fabs(step), 10, true, loops);
  CContour* P = (new CContour)->Init();
  double ex = 0, ey = 0;
  const double startY = p.reversed ? r : -r;
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    CContour* loop = *it;
    if (p.reversed) loop->Reverse();
    // For a slot lying along x, the element starting nearest this point is the lower straight
    // side, or the upper one when reversed. Starting at its middle puts the step between loops
    // near the centre line.
    StartAtMidpointOf(loop, loop->NearestElementStart(-Lc, startY));
    double sx = 0, sy = 0;
    loop->GetStartPoint(sx, sy);
    Line(P, ex, ey, 0, sx, sy, 0, false);
    P->AppendCopy(loop);
    P->GetEndPoint(ex, ey);
  }
  // A lone loop with fewer than four elements gets no lead-out arc. A full slot outline has four,
  // and five after the split. The test reads the loops, so it must come before they are freed.
  if (!(loops.size() == 1 && loops[0]->Count() < 4) && P->Count() > 0) p.LeadOut(P);
  for (CContour* loop : loops) Free(loop);
  if (P->Count() == 0) {
    Free(P);
    Free(Q);
    return nullptr;
  }

  CContour* W = OffsetInside(Q, R);
  Free(Q);
  if (W) {
    if (p.reversed) W->Reverse();
    StartAtMidpointOf(W, W->NearestElementStart(-Lc, p.reversed ? R : -R));
    p.FinishWall(W);
  }
  CContour* T = p.Levels(P, W, true);
  Free(P);
  Free(W);
  return T;
}

// ---- circular slot ---------------------------------------------------------------

CContour* BuildCircSlotPocketPath(CCycle_Auto& cycle) {
  cycle.isEnabled = false;
  CYCLE_PROFILE* profile = cycle.pProfile.get();
  if (!profile || !profile->outer || profile->islands.Count() != 0) return nullptr;
  CContour* outline = profile->outer;
  if (outline->Count() != 4) return nullptr;
  for (int i = 0; i < 4; ++i)
    if (outline->ElementAt(i)->type != 'A') return nullptr;
  // Caps and the inner and outer arcs, as the recogniser finds them.
  const double r0 = outline->ElementAt(0)->radius, r1 = outline->ElementAt(1)->radius;
  const double r2 = outline->ElementAt(2)->radius, r3 = outline->ElementAt(3)->radius;
  double cap = 0;
  int inner = 0, outer = 0;
  // Opposite arcs of equal radius are the end caps, and the smaller of the other two is the inner
  // arc. Radii 5, 40, 5, 50 give cap 5, inner 1 and outer 3. If neither pair matches, cap stays 0
  // and the width test below ends the build.
  if (std::fabs(r0 - r2) < g_Tolerance) {
    cap = r0;
    inner = 1;
    outer = 3;
    if (r1 > r3) std::swap(inner, outer);
  } else if (std::fabs(r1 - r3) < g_Tolerance) {
    cap = r1;
    inner = 0;
    outer = 2;
    if (r0 > r2) std::swap(inner, outer);
  }
  cycle.isEnabled = true;
  double ix = 0, iy = 0, ox = 0, oy = 0;
  outline->ElementAt(inner)->MidPoint(ix, iy);
  outline->ElementAt(outer)->MidPoint(ox, oy);
  Pocket p(cycle);
  // The local x axis points from the inner arc to the outer one, and the origin lies midway
  // between them. The base point is written to the profile because LocalOutline and Levels read it
  // there.
  p.m = VectorAngle(ix, iy, ox, oy);
  profile->baseX = (ix + ox) / 2;
  profile->baseY = (iy + oy) / 2;
  p.Read();
  const double R = p.R, U = p.U;
  p.FitHelix(cap);
  if (!p.CheckPlunge()) return nullptr;
  if (R + U > cap) return nullptr;
  if (!p.CheckStepOver(0.1, 2)) return nullptr;
  p.Adjust(0.1);
  const double step = R * p.kofr;

  CContour* Q = p.LocalOutline();
  std::vector<CContour*> loops;
  OffsetLoops(Q, R + U, std::fabs(step), 500, false, loops);
  CContour* P = (new CContour)->Init();
  double ex = 0, ey = 0;
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    CContour* loop = *it;
    if (p.reversed) loop->Reverse();
    // The largest radius belongs to the outer arc, so loops start in its middle.
    StartAtMidpointOf(loop, LargestRadiusElement(loop));
    double sx = 0, sy = 0;
    loop->GetStartPoint(sx, sy);
    Line(P, ex, ey, 0, sx, sy, 0, false);
    P->AppendCopy(loop);
    P->GetEndPoint(ex, ey);
  }
  for (CContour* loop : loops) Free(loop);
  if (P->Count() == 0) {
    Free(P);
    Free(Q);
    return nullptr;
  }
  p.LeadOut(P);

  CContour* W = OffsetInside(Q, p.volm == 2 ? R + U : R);
  Free(Q);
  if (W) {
    if (p.reversed) W->Reverse();
    StartAtMidpointOf(W, LargestRadiusElement(W));
    p.FinishWall(W);
  }
  CContour* T = p.Levels(P, W, false);
  Free(P);
  Free(W);
  return T;
}
