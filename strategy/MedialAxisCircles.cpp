// Circles along a medial-axis path and the crescent arcs that cut between
// them, with their transitions and the clipping at junction circles.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "setup/SPID.h"
#include "strategy/MedialAxis.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"

using region_contour::AddLine;
using region_contour::NewArc;
using region_contour::NewContour;

namespace {

constexpr double kRise = 20.0;
// How near the part may come to a crossing's tool from below.
constexpr double kGraze = 0.02;

double Sq(double v) { return v * v; }

CContour* LineMove(double x1, double y1, double z1, double x2, double y2, double z2, bool rapid) {
  CContour* c = NewContour();
  AddLine(c, x1, y1, z1, x2, y2, z2, rapid ? 1 : 0);
  return c;
}

// Down from `over` at (x, y) to the level z: at rapid to `lift` over the
// level, then at feed.
void Descend(double x, double y, double over, double z, double lift, CNodeList& passes) {
  if (over > z + lift) passes.Append(LineMove(x, y, over, x, y, z + lift, true));
  passes.Append(LineMove(x, y, std::min(over, z + lift), x, y, z, false));
}

// Clockwise sweep of a +1 arc from its start to its end about its centre.
double ClockwiseSweep(double cx, double cy, double sx, double sy, double ex, double ey) {
  double a = std::atan2(sy - cy, sx - cx), b = std::atan2(ey - cy, ex - cx);
  double s = a - b;
  while (s < 0) s += 2 * g_Pi;
  while (s >= 2 * g_Pi) s -= 2 * g_Pi;
  return s;
}

void PointOnArc(const CElement* e, double t, double& x, double& y) {
  double a = std::atan2(e->sy - e->cy, e->sx - e->cx) - t;
  x = e->cx + e->radius * std::cos(a);
  y = e->cy + e->radius * std::sin(a);
}

CContour* ArcPiece(const CElement* e, double t0, double t1, double z) {
  if ((t1 - t0) * e->radius < g_Tolerance) return nullptr;
  double sx, sy, ex, ey;
  PointOnArc(e, t0, sx, sy);
  PointOnArc(e, t1, ex, ey);
  if (t0 == 0) {
    sx = e->sx;
    sy = e->sy;
  }
  CContour* c = NewContour();
  c->elements.Append(NewArc(e->cx, e->cy, e->radius, sx, sy, ex, ey, z, 1, 0));
  return c;
}

// The signed area of a closed loop of lines and arcs (+1 clockwise) is
// negative when it runs clockwise.
bool ClockwiseLoop(const CContour* c) {
  double area = 0;
  for (int i = 0; i < c->Count(); ++i) {
    const CElement* e = c->ElementAt(i);
    if (e->type == 'C') return e->direction > 0;
    area += e->sx * e->ey - e->ex * e->sy;
    if (e->type == 'A') {
      // the circular segment between the chord and the arc
      const double sweep = ClockwiseSweep(e->cx, e->cy, e->sx, e->sy, e->ex, e->ey);
      const double t = e->direction > 0 ? sweep : 2 * g_Pi - sweep;
      const double seg = e->radius * e->radius * (t - std::sin(t));
      area += e->direction > 0 ? -seg : seg;
    }
  }
  return area < 0;
}

// The part's top along the ways a clearing crosses over (the node's
// PartTopAlong): levels of like sections cross between like circles, and
// the top does not depend on the level, so each way is asked once for the
// part, the system and the tool radius. A change of any of them, or a new
// computation, forgets what was kept. Once the part's mesh has answered, a
// way whose floor lies above the part's box is not asked at all.
class CrossingTops {
 public:
  // The top along the way, or -infinity where the whole part stays below
  // `floor`.
  double Top(CRegionNode& node, double x1, double y1, double x2, double y2, double floor) {
    CSPID* setup = CurrentSPID();
    MbSolid* part = setup ? setup->pPartSolid : nullptr;
    const Owner owner{part,
                      {g_LSC.ox, g_LSC.oy, g_LSC.oz, g_LSC.X[0], g_LSC.X[1], g_LSC.X[2], g_LSC.Y[0], g_LSC.Y[1],
                       g_LSC.Y[2], g_LSC.Z[0], g_LSC.Z[1], g_LSC.Z[2]}};
    const Key key{node.toolRadius, x1, y1, x2, y2};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!(owner == owner_)) Reset(owner);
      if (answered_ && partTop_ + kBoxMargin < floor) return -std::numeric_limits<double>::infinity();
      auto it = tops_.find(key);
      if (it != tops_.end()) return it->second;
    }
    const double top = node.PartTopAlong(x1, y1, x2, y2);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(owner == owner_)) return top;
    tops_.emplace(key, top);
    if (!answered_ && std::isfinite(top) && part) {
      double maxX = NAN, maxY = NAN, maxZ = NAN, minX = NAN, minY = NAN, minZ = NAN;
      CMathFacade().SolidBoxLSC(part, maxX, maxY, maxZ, minX, minY, minZ);
      partTop_ = maxZ;
      answered_ = std::isfinite(maxZ);
    }
    return top;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    Reset(Owner());
  }

 private:
  struct Owner {
    const void* part = nullptr;
    std::array<double, 12> system{};
    bool operator==(const Owner& o) const { return part == o.part && system == o.system; }
  };
  using Key = std::array<double, 5>;
  // The mesh's triangles stand no higher than the part's exact box.
  static constexpr double kBoxMargin = 1e-3;
  void Reset(const Owner& owner) {
    tops_.clear();
    owner_ = owner;
    answered_ = false;
    partTop_ = NAN;
  }
  std::mutex mutex_;
  Owner owner_;
  std::map<Key, double> tops_;
  // the mesh gave a top (it is made), and the top of the part's box
  bool answered_ = false;
  double partTop_ = NAN;
};

CrossingTops& KeptCrossingTops() {
  static CrossingTops tops;
  return tops;
}

}  // namespace

void ForgetMedialAxisCrossings() { KeptCrossingTops().Forget(); }

// The segment runs inside the union of the cleared discs (each shrunk by a
// hair): the pieces of it inside the discs cover it from end to end.
bool MedialAxisBuilder::LinkInsideCleared(double x1, double y1, double x2, double y2) const {
  constexpr double kMargin = 1e-3;
  const double dx = x2 - x1, dy = y2 - y1, a = dx * dx + dy * dy;
  std::vector<std::pair<double, double>> inside;
  for (const MedialCircle& c : cleared) {
    const double r = c.r - kMargin;
    if (!(r > 0)) continue;
    const double fx = x1 - c.x, fy = y1 - c.y;
    if (a < 1e-18) {
      if (fx * fx + fy * fy < r * r) return true;
      continue;
    }
    // |f + t d|^2 = r^2
    const double b = fx * dx + fy * dy, cc = fx * fx + fy * fy - r * r, disc = b * b - a * cc;
    if (!(disc > 0)) continue;
    const double q = std::sqrt(disc);
    const double t0 = std::max(0.0, (-b - q) / a), t1 = std::min(1.0, (-b + q) / a);
    if (t1 > t0) inside.emplace_back(t0, t1);
  }
  if (a < 1e-18) return false;
  std::sort(inside.begin(), inside.end());
  double reach = 0;
  for (const auto& in : inside) {
    if (in.first > reach + 1e-12) return false;
    reach = std::max(reach, in.second);
    if (reach >= 1.0) return true;
  }
  return false;
}

bool MedialAxisBuilder::InsideCleared(const MedialCircle& c) const {
  for (const MedialCircle& k : cleared)
    if (std::hypot(c.x - k.x, c.y - k.y) + c.r <= k.r + 1e-6) return true;
  return false;
}

double MedialAxisBuilder::CrossingHeight(double x1, double y1, double x2, double y2, double z, double lift) const {
  const double over = z + lift;
  if (!node) return over;
  const double top = KeptCrossingTops().Top(*node, x1, y1, x2, y2, over - kGraze);
  if (std::isnan(top)) return std::max(over, node->safetyZ);
  // what stands between the ends (the material between two pockets) reaches
  // the lift: the tool crosses as high over it
  return top + kGraze > over ? top + lift : over;
}

void MedialAxisBuilder::RiseIfDown(double x, double y, double z, CNodeList& passes) {
  if (!down) return;
  passes.Append(LineMove(x, y, z, x, y, z + kRise, true));
  down = false;
}

void MedialAxisBuilder::ApproachAt(double x, double y, double z, double& curX, double& curY, CNodeList& passes) {
  if (down && LinkInsideCleared(curX, curY, x, y)) {
    // the way lies in material already cut: the tool stays down
    if (!SamePoint2D(curX, curY, x, y)) passes.Append(LineMove(curX, curY, z, x, y, z, false));
    down = false;
  } else {
    // a tool that is not down stands at the rise over its point
    const double over = CrossingHeight(curX, curY, x, y, z, kRise);
    const double from = down ? z : z + kRise;
    if (over > from) passes.Append(LineMove(curX, curY, from, curX, curY, over, true));
    down = false;
    passes.Append(LineMove(curX, curY, over, x, y, over, true));
    Descend(x, y, over, z, kRise, passes);
  }
  curX = x;
  curY = y;
}

void MedialAxisBuilder::WallPass(CContour* loop, bool island, double z, double& curX, double& curY,
                                 CNodeList& passes) {
  if (!loop || loop->Count() == 0) {
    region_contour::FreeContour(loop);
    return;
  }
  // the walls on the left: the boundary clockwise, an island counter-clockwise
  if (ClockwiseLoop(loop) == island) loop->Reverse();
  int best = 0;
  double bestD = 0;
  for (int i = 0; i < loop->Count(); ++i) {
    const CElement* e = loop->ElementAt(i);
    const double d = Sq(e->sx - curX) + Sq(e->sy - curY);
    if (i == 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  region_contour::StartAt(loop, best);
  double sx = 0, sy = 0, ex = 0, ey = 0;
  loop->GetStartPoint(sx, sy);
  loop->GetEndPoint(ex, ey);
  // the first pass of the node is entered by the level's links
  if (!passes.IsEmpty()) ApproachAt(sx, sy, z, curX, curY, passes);
  passes.Append(loop);
  curX = ex;
  curY = ey;
  down = true;
}

void MedialAxisBuilder::PlaceCircles(MedialPathRecord& path, double& curX, double& curY, CNodeList& passes,
                                     double z, double R) {
  if (path.branches.empty()) return;
  const MedialAxisSettings& set = CurrentMedialAxisSettings();
  path.circles.clear();
  path.runStarts.clear();
  MedialPoint p0 = path.branches.front()->First();
  double r0 = Clearance(p0.x, p0.y);
  path.circles.push_back({p0.x, p0.y, r0});
  path.runStarts.push_back(0);
  MedialPoint c = p0, q = p0;
  double rc = r0, rq = r0;
  bool J = false;
  const int nb = static_cast<int>(path.branches.size());
  for (int j = 0; j < nb; ++j) {
    MedialBranch* b = path.branches[static_cast<size_t>(j)];
    for (size_t k = 1; k < path.junctions.size(); ++k)
      if (path.junctions[k] == j && path.junctions[k - 1] == j - 1) J = true;
    if (j == nb - 1) J = true;
    MedialPoint Q{};
    double rQ = 0;
    if (J) {
      Q = b->First();
      rQ = Clearance(Q.x, Q.y);
      path.runStarts.push_back(static_cast<int>(path.circles.size()) - 1);
    }
    // straight branches are resampled at 40 points a millimetre
    if (b->points.size() == 2) {
      MedialPoint a = b->points[0], e = b->points[1];
      double d = std::hypot(e.x - a.x, e.y - a.y);
      if (d > 0.025) {
        long n = static_cast<long>(std::floor(40 * d + 0.5));
        if (n > 1 && n < 10000000) {
          b->points.clear();
          b->points.reserve(static_cast<size_t>(n) + 1);
          for (long i = 0; i <= n; ++i)
            b->points.push_back({a.x + (e.x - a.x) * double(i) / double(n), a.y + (e.y - a.y) * double(i) / double(n)});
          b->points.back() = e;
        }
      }
    }
    for (size_t i = 0; i < b->points.size(); ++i) {
      const MedialPoint p = b->points[i];
      double r = Clearance(p.x, p.y);
      if (r < set.Rmin + g_Tolerance) {
        path.circles.push_back({q.x, q.y, rq});
        break;
      }
      double s = set.step;
      if (r < 4 * R && R > 0) s = r * set.step / (4 * R);
      s = std::max(s, set.step / 2);
      double D = s - r + rc;
      if (J && i == 0 && Sq(c.x - Q.x) + Sq(c.y - Q.y) > D * D / 4) {
        path.circles.push_back({Q.x, Q.y, rQ});
        c = q = Q;
        rc = rq = rQ;
        J = false;
        i = static_cast<size_t>(-1);  // the walk starts again at the first point
        continue;
      }
      if (Sq(c.x - p.x) + Sq(c.y - p.y) > D * D) {
        path.circles.push_back({p.x, p.y, r});
        c = q;
        rc = rq;
      }
      q = p;
      rq = r;
    }
  }
  // the path's end: a circle there too, so that the area is cut to the end
  // of its axis (a slot to its round end)
  const MedialCircle& last = path.circles.back();
  if (rq >= set.Rmin + g_Tolerance && !SamePoint2D(last.x, last.y, q.x, q.y)) path.circles.push_back({q.x, q.y, rq});
  toolRadius = R;
  CirclesToPath(path, curX, curY, z, passes);
}

void MedialAxisBuilder::CirclesToPath(MedialPathRecord& path, double& curX, double& curY, double z,
                                      CNodeList& passes) {
  const MedialAxisSettings& set = CurrentMedialAxisSettings();
  cacheSet = false;
  bool first = true;
  if (openingCut && !path.circles.empty() &&
      SamePoint2D(path.circles.front().x, path.circles.front().y, opening.x, opening.y)) {
    first = false;
    openingCut = false;
  }
  double Ex = curX, Ey = curY;
  double cx = curX, cy = curY;
  struct Deferred {
    CContour* piece;
    MedialCircle circle;
  };
  std::vector<Deferred> listA, listB;
  auto isRunStart = [&](int i) {
    return std::find(path.runStarts.begin(), path.runStarts.end(), i) != path.runStarts.end();
  };
  const int passesBefore = passes.Count();
  // the circle before this one is cleared whole (its disc in `cleared` or
  // inside one there)
  bool prevCleared = false;
  for (size_t i = 0; i < path.circles.size(); ++i) {
    const MedialCircle ci = path.circles[i];
    if (i == 0) {
      if (isRunStart(0)) path.junctionCircles.push_back(ci);
      prevCleared = InsideCleared(ci);
      continue;
    }
    const MedialCircle prev = path.circles[i - 1];
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int n = 0;
    bool sameCircle = std::fabs(ci.x - prev.x) < g_Tolerance && std::fabs(ci.y - prev.y) < g_Tolerance &&
                      std::fabs(ci.r - prev.r) < g_Tolerance;
    if (!sameCircle && ci.r > g_Tolerance && prev.r > g_Tolerance)
      n = IntersectCircles(ci.x, ci.y, ci.r, prev.x, prev.y, prev.r, x1, y1, x2, y2);
    if (n < 2) {
      // a circle inside its predecessor is cleared with it
      if (!(std::hypot(ci.x - prev.x, ci.y - prev.y) + ci.r <= prev.r + 1e-9)) prevCleared = false;
      cx = Ex;
      cy = Ey;
      continue;
    }
    if (isRunStart(static_cast<int>(i))) path.junctionCircles.push_back(ci);
    // the crescent: the part of circle i outside its predecessor, clockwise from PA to PB
    double ax = x2, ay = y2, bx = x1, by = y1;
    auto midDist2 = [&](double sx, double sy, double ex, double ey) {
      double sw = ClockwiseSweep(ci.x, ci.y, sx, sy, ex, ey);
      double a = std::atan2(sy - ci.y, sx - ci.x) - sw / 2;
      return Sq(ci.x + ci.r * std::cos(a) - prev.x) + Sq(ci.y + ci.r * std::sin(a) - prev.y);
    };
    if (!(midDist2(ax, ay, bx, by) > midDist2(bx, by, ax, ay))) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    CContour* arc = NewContour();
    arc->elements.Append(NewArc(ci.x, ci.y, ci.r, ax, ay, bx, by, z, 1, 0));
    Ex = bx;
    Ey = by;
    CContour* pieceA = nullptr;
    CContour* pieceB = nullptr;
    if (!ClipAtJunctionCircle(arc, pieceA, pieceB, z)) {
      AddTransition(path, prev, arc, cx, cy, first, passes);
      first = false;
      cx = Ex;
      cy = Ey;
      // the whole crescent cut beside a cleared disc clears this one, when
      // it is no wider than the tool's radius (the band the tool sweeps
      // about the arc then takes all of it)
      if (prevCleared && std::hypot(ci.x - prev.x, ci.y - prev.y) + ci.r - prev.r <= toolRadius)
        cleared.push_back(ci);
      else
        prevCleared = false;
      continue;
    }
    prevCleared = false;
    region_contour::FreeContour(arc);
    if (!pieceA && !pieceB) break;
    if (pieceA) listA.push_back({pieceA, prev});
    if (pieceB) listB.push_back({pieceB, prev});
  }
  auto cutDeferred = [&](std::vector<Deferred>& list) {
    for (Deferred& d : list) {
      double ex = 0, ey = 0;
      d.piece->GetEndPoint(ex, ey);
      AddTransition(path, d.circle, d.piece, cx, cy, first, passes);
      cx = ex;
      cy = ey;
      first = false;
    }
    list.clear();
  };
  auto finish = [&]() {
    CContour* last = passes.Tail() ? passes.Tail()->As<CContour>() : nullptr;
    if (!last || last->Count() == 0) return;
    last->AppendLeadOutLine(set.Rmin / 2, last->EndTangent() * 180.0 / g_Pi);
    double x = 0, y = 0;
    last->GetEndPoint(x, y);
    // the rise waits for the way to the next path: it may stay down
    down = true;
    cx = x;
    cy = y;
  };
  cutDeferred(listA);
  if (passes.Count() > passesBefore) {
    finish();
    if (!listB.empty()) {
      first = true;
      cutDeferred(listB);
      finish();
    }
  }
  for (Deferred& d : listB) region_contour::FreeContour(d.piece);
  curX = cx;
  curY = cy;
}

bool MedialAxisBuilder::ClipAtJunctionCircle(CContour* arc, CContour*& pieceA, CContour*& pieceB, double z) {
  pieceA = pieceB = nullptr;
  const CElement* e = arc ? arc->ElementAt(0) : nullptr;
  if (!e) return false;
  const double s = CurrentMedialAxisSettings().step;
  const double ax = e->cx, ay = e->cy, r = e->radius;
  const double sweep = ClockwiseSweep(ax, ay, e->sx, e->sy, e->ex, e->ey);
  if (!cacheSet) {
    double mx, my;
    PointOnArc(e, sweep / 2, mx, my);
    double best = 1e6;
    for (MedialPathRecord* p : paths)
      for (const MedialCircle& X : p->junctionCircles) {
        double d2 = Sq(X.x - ax) + Sq(X.y - ay);
        if (!(Sq(X.r + s + r) > d2)) continue;
        if (!(d2 > Sq(X.x - mx) + Sq(X.y - my))) continue;
        if (d2 < best) {
          best = d2;
          cache = X;
          cacheSet = true;
        }
      }
    if (!cacheSet) return false;
  }
  // crossings with the junction circle grown by the step
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int n = IntersectCircles(ax, ay, r, cache.x, cache.y, cache.r + s, x1, y1, x2, y2);
  std::vector<double> ts;
  for (int k = 0; k < n && k < 2; ++k) {
    double px = k == 0 ? x1 : x2, py = k == 0 ? y1 : y2;
    double t = ClockwiseSweep(ax, ay, e->sx, e->sy, px, py);
    if (t > 2 * g_Pi - 1e-12) t = 0;
    if (t <= sweep + 1e-12) ts.push_back(std::min(t, sweep));
  }
  if (ts.size() == 1) {
    double hx, hy;
    PointOnArc(e, ts[0] / 2, hx, hy);
    if (Sq(hx - cache.x) + Sq(hy - cache.y) < Sq(cache.r) - g_Tolerance) return true;
  }
  if (!ts.empty()) {
    std::sort(ts.begin(), ts.end());
    pieceA = ArcPiece(e, 0, ts[0], z);
    if (ts.size() >= 2) pieceB = ArcPiece(e, ts[1], sweep, z);
  }
  return true;
}

void MedialAxisBuilder::AddTransition(MedialPathRecord&, const MedialCircle& prev, CContour* a, double& curX,
                                      double& curY, bool first, CNodeList& passes) {
  if (!a) return;
  CElement* e = a->ElementAt(0);
  if (!e) {
    region_contour::FreeContour(a);
    return;
  }
  const MedialAxisSettings& set = CurrentMedialAxisSettings();
  const double pcx = prev.x, pcy = prev.y, pr = prev.r;
  const double z = e->sz, Sx = e->sx, Sy = e->sy, ecx = e->cx, ecy = e->cy, ar = e->radius;
  double rr = set.rmax;
  if (rr > pr - g_Tolerance) rr = pr;
  if (rr > ar - g_Tolerance) rr = ar;

  if (first) {
    a->InsertLeadInArc(rr, a->StartTangent() * 180.0 / g_Pi, 1);
    double lx = 0, ly = 0;
    a->GetStartPoint(lx, ly);
    ApproachAt(lx, ly, z, curX, curY, passes);
    passes.Append(a);
    return;
  }
  // rounding arcs inside the previous circle (through the current point) and
  // inside the arc's circle (through its start), joined by their tangent
  if (!(rr > g_Tolerance) || !(pr > g_Tolerance) || !(ar > g_Tolerance)) {
    if (!SamePoint2D(curX, curY, Sx, Sy)) passes.Append(LineMove(curX, curY, z, Sx, Sy, z, false));
    passes.Append(a);
    return;
  }
  const double P1x = curX + (pcx - curX) * rr / pr, P1y = curY + (pcy - curY) * rr / pr;
  const double P2x = Sx + (ecx - Sx) * rr / ar, P2y = Sy + (ecy - Sy) * rr / ar;
  const double Vx = P1x - P2x, Vy = P1y - P2y, v = std::hypot(Vx, Vy);
  if (!(v > g_Tolerance)) {
    // both rounding circles coincide: the arc continues from where the tool is
    if (!SamePoint2D(curX, curY, Sx, Sy)) passes.Append(LineMove(curX, curY, z, Sx, Sy, z, false));
    passes.Append(a);
    return;
  }
  const double u = rr / v;
  const double T1x = P1x + u * Vy, T1y = P1y - u * Vx;
  const double T2x = P2x + u * Vy, T2y = P2y - u * Vx;
  // a long transition may go at rapid over the level, unless it runs in
  // the cleared discs: there the tool stays down
  const bool rapid = set.line && v >= set.lmin && !LinkInsideCleared(T1x, T1y, T2x, T2y);
  CContour* round1 = NewContour();
  round1->elements.Append(NewArc(P1x, P1y, rr, curX, curY, T1x, T1y, z, 1, 0));
  passes.Append(round1);
  // the crescent may start at T2 only where T2 lies on its own circle
  const bool t2OnArc = std::fabs(std::hypot(T2x - ecx, T2y - ecy) - ar) < g_Tolerance * 10;
  if (Sq(T2x - pcx) + Sq(T2y - pcy) > pr * pr && 2 * rr > pr && t2OnArc && e->type == 'A') {
    e->sx = T2x;
    e->sy = T2y;
    e->ReleaseUnit();
    passes.Append(LineMove(T1x, T1y, z, T2x, T2y, z, false));
  } else {
    if (rapid) {
      const double over = CrossingHeight(T1x, T1y, T2x, T2y, z, set.h);
      passes.Append(LineMove(T1x, T1y, z, T1x, T1y, over, true));
      passes.Append(LineMove(T1x, T1y, over, T2x, T2y, over, true));
      Descend(T2x, T2y, over, z, set.h, passes);
    } else {
      passes.Append(LineMove(T1x, T1y, z, T2x, T2y, z, false));
    }
    CContour* round2 = NewContour();
    round2->elements.Append(NewArc(P2x, P2y, rr, T2x, T2y, Sx, Sy, z, 1, 0));
    passes.Append(round2);
  }
  passes.Append(a);
}
