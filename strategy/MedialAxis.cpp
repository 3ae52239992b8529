/*
 * Clears a region by driving the tool along the curves halfway between its walls.
 * CRegionNode::MedialAxisClearing cuts the region into areas and hands them one by one to
 * ClearArea, which drives a MedialAxisBuilder: contours become integer segment sites, Build turns
 * their Voronoi diagram into branches, FindNeighbours links these, WalkPaths orders them into
 * paths, and PlaceCircles and the wall passes write to the node's passes. Those steps depend on
 * that order, and the builder must hold its contours before Build tests branches against them.
 * Sites and diagram vertices are in units of kMedialScale per millimetre, branch points in
 * millimetres once Build returns. The tool position curX, curY runs through all areas, so one
 * starts where the last ended.
 */
#include "strategy/MedialAxis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"

namespace bp = boost::polygon;

using region_contour::AddLine;
using region_contour::NewContour;

namespace {

CMathFacade s_math;

using Diagram = bp::voronoi_diagram<double>;
using Edge = Diagram::edge_type;
using Vertex = Diagram::vertex_type;
using IPoint = bp::point_data<std::int32_t>;
using ISegment = bp::segment_data<std::int32_t>;

// Boost starts edges and vertices with colour 0, so an edge without this mark was not reached from
// an infinite edge.
constexpr std::size_t kExterior = 1;
// From this many walls on, clearances look only at the walls near the point.
constexpr std::size_t kGridWalls = 64;

// Packs two numbers into one map key, x in the upper half and y in the lower. The cast to 32 bits
// before widening stops a negative y from spilling its sign into x: Key(1, -1) gives
// 0x00000001FFFFFFFF. Wider values lose their upper bits, so FindNeighbours may see two far cells
// as one, which only adds candidates that it compares afterwards anyway.
std::uint64_t Key(std::int64_t x, std::int64_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(y));
}

// Compares each axis by itself, so the tolerance is a square: with tol 0.01, points 0.009 apart in
// both x and y are the same although 0.0127 apart. A chain of such points may still have ends that
// differ.
bool Same(const MedialPoint& a, const MedialPoint& b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}

// Colours the edge, its twin and, through primary edges, everything reachable
// from its end vertex as exterior: a depth-first walk in the order of the
// recursive definition, held on an explicit stack.
void ColourExterior(const Edge* e0) {
  // One vertex whose edges are being visited. `cur` equals the vertex's incident edge both before
  // the first visit and after the full turn; `started` tells these two cases apart.
  struct Frame {
    const Vertex* v;
    const Edge* cur;
    bool started;
  };
  // Marks an edge pair and returns the vertex to go on from, or null where the walk stops: at an
  // edge already marked (which ends cycles), at infinity, or at a secondary edge. Secondary edges
  // run through an end point of a segment site, so walking through them would carry the colour to
  // the other side of a wall.
  auto enter = [](const Edge* e) -> const Vertex* {
    if (e->color() == kExterior) return nullptr;
    e->color(kExterior);
    e->twin()->color(kExterior);
    const Vertex* v = e->vertex1();
    if (!v || !e->is_primary()) return nullptr;
    v->color(kExterior);
    return v;
  };
  std::vector<Frame> stack;
  if (const Vertex* v = enter(e0)) stack.push_back({v, v->incident_edge(), false});
  while (!stack.empty()) {
    // This reference dies when the push below makes the stack grow, so the frame is moved on to
    // its next edge before `enter` and the push.
    Frame& f = stack.back();
    if (f.started && f.cur == f.v->incident_edge()) {
      stack.pop_back();
      continue;
    }
    const Edge* it = f.cur;
    f.started = true;
    f.cur = it->rot_next();
    if (const Vertex* w = enter(it)) stack.push_back({w, w->incident_edge(), false});
  }
}

// Points of the parabola between the focus `pt` and the segment (a, b) that
// lie between the two points of `out` (both ends kept; the last as it was):
// a chord is split at the arc point farthest from it while the arc deviates
// from the chord by more than maxDist.
void DiscretizeParabola(const MedialPoint& pt, const MedialPoint& a, const MedialPoint& b, double maxDist,
                        std::vector<MedialPoint>& out) {
  // Works in a frame with its origin at a, x along the segment and y across it, where lengths are
  // multiplied by the segment's length. That saves a square root; the way back divides by len2.
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double len2 = vx * vx + vy * vy;
  if (out.size() != 2 || !(len2 > 0)) return;
  auto project = [&](const MedialPoint& p) { return (p.x - a.x) * vx + (p.y - a.y) * vy; };
  const double px = pt.x - a.x, py = pt.y - a.y;
  // The focus in that frame. For a = (0, 0), b = (10, 0) and focus (5, 4) it is (50, 40).
  const double rotX = vx * px + vy * py;
  const double rotY = vx * py - vy * px;
  if (!(std::fabs(rotY) > 0)) return;  // the focus on the segment's line: a straight edge
  // The points equally far from the focus and from the x axis. With the focus at (50, 40), x = 50
  // gives 1600 / 80 = 20, which is 2 in site units: halfway between focus and segment.
  auto parabolaY = [&](double x) { return ((x - rotX) * (x - rotX) + rotY * rotY) / (rotY + rotY); };
  const MedialPoint last = out[1];
  out.pop_back();
  // The x values still to be reached, the nearest on top. A split pushes a nearer target; reaching
  // a target emits it and makes it the start of the next chord.
  std::vector<double> stack{project(last)};
  double curX = project(out[0]);
  double curY = parabolaY(curX);
  // Squared distances in the scaled frame are larger by len2, so the limit is scaled the same way.
  const double maxDist2 = maxDist * maxDist * len2;
  // Bounds the work should the splitting fail to settle.
  int guard = 0;
  while (!stack.empty() && ++guard < 100000) {
    double newX = stack.back();
    double newY = parabolaY(newX);
    double dx = newX - curX;
    bool split = false;
    double midX = 0;
    if (std::fabs(dx) > 0) {
      // The arc is farthest from the chord where its slope (x - rotX) / rotY equals the chord's
      // slope. In the example, the chord from x = 0 to 100 is level at 51.25, so midX is 50 and
      // the arc lies 31.25 below it, 3.125 in site units.
      midX = (newY - curY) / dx * rotY + rotX;
      double midY = parabolaY(midX);
      double dist = (newY - curY) * (midX - curX) - dx * (midY - curY);
      double den = (newY - curY) * (newY - curY) + dx * dx;
      // `dist` was a cross product; its square over the squared chord length is the squared
      // distance from the chord.
      dist = dist * dist / den;
      // A midpoint that rounding puts on either end would split the same chord again and again.
      split = dist > maxDist2 && std::isfinite(midX) && midX != curX && midX != newX;
    }
    if (split) {
      stack.push_back(midX);
    } else {
      stack.pop_back();
      out.push_back({(vx * newX - vy * newY) / len2 + a.x, (vx * newY + vy * newX) / len2 + a.y});
      curX = newX;
      curY = newY;
    }
  }
  // The end computed through the frame carries rounding, so the original vertex is put back:
  // branches are joined by comparing their ends.
  if (out.size() < 2) out.push_back(last);
  else out.back() = last;
}

// Differences of 32-bit coordinates need 33 bits and their products reach 2^64, which no 64-bit
// integer with a sign can hold. With 128 bits the tests below are exact.
__extension__ typedef __int128 Wide;

// Positive when c lies to the left of the way from a to b, zero when the three are in line.
Wide Cross(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t cx, std::int64_t cy) {
  return static_cast<Wide>(bx - ax) * (cy - ay) - static_cast<Wide>(by - ay) * (cx - ax);
}

int Sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Tells whether p lies on the segment only if p is already known to be in line with it; otherwise
// it says no more than that p is in the box.
bool OnBox(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px, std::int64_t py) {
  return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) && py <= std::max(ay, by);
}

// Two segment sites are valid Voronoi input together when they meet at most
// in one common end point and do not overlap there.
bool PairValid(const std::int32_t* s, const std::int32_t* t) {
  std::int64_t a[2] = {s[0], s[1]}, b[2] = {s[2], s[3]}, c[2] = {t[0], t[1]}, d[2] = {t[2], t[3]};
  auto eq = [](const std::int64_t* p, const std::int64_t* q) { return p[0] == q[0] && p[1] == q[1]; };
  // Two or more matches mean the same segment, in either direction, or one of no length: neither
  // can stand beside the other as a site.
  int shared = (eq(a, c) ? 1 : 0) + (eq(a, d) ? 1 : 0) + (eq(b, c) ? 1 : 0) + (eq(b, d) ? 1 : 0);
  if (shared >= 2) return false;
  if (shared == 1) {
    const std::int64_t* p = (eq(a, c) || eq(a, d)) ? a : b;  // the common point
    const std::int64_t* u = p == a ? b : a;
    const std::int64_t* v = (eq(p, c)) ? d : c;
    if (Cross(p[0], p[1], u[0], u[1], v[0], v[1]) != 0) return true;
    // Both segments are in line and share p, so they must leave it in opposite directions. With p
    // at 0, ends at 10 and -5 give -50 and pass; ends at 10 and 5 give 50 and overlap.
    Wide dot = static_cast<Wide>(u[0] - p[0]) * (v[0] - p[0]) + static_cast<Wide>(u[1] - p[1]) * (v[1] - p[1]);
    return dot < 0;
  }
  int o1 = Sign(Cross(a[0], a[1], b[0], b[1], c[0], c[1]));
  int o2 = Sign(Cross(a[0], a[1], b[0], b[1], d[0], d[1]));
  int o3 = Sign(Cross(c[0], c[1], d[0], d[1], a[0], a[1]));
  int o4 = Sign(Cross(c[0], c[1], d[0], d[1], b[0], b[1]));
  // Each segment has the ends of the other strictly on both sides: a true crossing.
  if (o1 * o2 < 0 && o3 * o4 < 0) return false;
  // What remains are touches, with an end of one segment on the other. This also catches segments
  // in line that overlap without a common end.
  if (o1 == 0 && OnBox(a[0], a[1], b[0], b[1], c[0], c[1])) return false;
  if (o2 == 0 && OnBox(a[0], a[1], b[0], b[1], d[0], d[1])) return false;
  if (o3 == 0 && OnBox(c[0], c[1], d[0], d[1], a[0], a[1])) return false;
  if (o4 == 0 && OnBox(c[0], c[1], d[0], d[1], b[0], b[1])) return false;
  return true;
}

}  // namespace

// One settings object serves the whole program, made at the first call. Callers get a reference,
// so a change applies to every area cleared later.
MedialAxisSettings& CurrentMedialAxisSettings() {
  static MedialAxisSettings s;
  return s;
}

// A finished diagram with its colours. It is shared as const between the kept list and the
// builders, whose branches point at its edges, so it must outlive them.
struct MedialDiagramHolder {
  Diagram vd;         // coloured: exterior edges marked
  // Set when the colour spread over all edges and tells nothing about inside and outside. Build
  // then takes the finite primary edges and sorts them by point tests instead.
  bool allExterior = false;
};

namespace {

// The diagrams of the sites built last, each kept with its sites. A diagram
// depends on its sites alone, so a builder whose sites are the same to the
// last unit takes the kept one (a level made again, or one that repeats
// another's region) and builds none; sites that differ in one unit are other
// sites. A few are kept, the sites of all of them bounded.
class KeptDiagrams {
 public:
  std::shared_ptr<const MedialDiagramHolder> Find(const std::vector<std::int32_t>& segments) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->segments == segments) {
        // A hit moves to the front, so the entries dropped from the back are those unused for
        // longest. splice relinks the node and copies nothing.
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().diagram;
      }
    return nullptr;
  }
  void Keep(const std::vector<std::int32_t>& segments, std::shared_ptr<const MedialDiagramHolder> diagram) {
    // A set of sites above the whole bound is not kept at all. So the loop below, which drops from
    // the back, stops at the latest when the new entry stands alone.
    if (segments.size() > kMaxValues) return;
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_front({segments, std::move(diagram)});
    values_ += segments.size();
    while (kept_.size() > kMaxDiagrams || values_ > kMaxValues) {
      // The size must be taken off while the entry still exists, so that values_ stays the sum
      // over the list.
      values_ -= kept_.back().segments.size();
      kept_.pop_back();
    }
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.clear();
    values_ = 0;
  }

 private:
  static constexpr std::size_t kMaxDiagrams = 16;
  static constexpr std::size_t kMaxValues = 4 * 20000;  // 20000 segment sites
  struct Kept {
    std::vector<std::int32_t> segments;
    std::shared_ptr<const MedialDiagramHolder> diagram;
  };
  // Guards the list and its sum together; each public method holds it while it touches either.
  std::mutex mutex_;
  std::list<Kept> kept_;
  // Sum of the lengths of the kept segment lists, four numbers to a segment.
  std::size_t values_ = 0;
};

KeptDiagrams& Diagrams() {
  static KeptDiagrams kept;
  return kept;
}

}  // namespace

// Releases the list's share of the diagrams. One that a builder has taken lives on until that
// builder lets go of it.
void ForgetMedialAxisDiagrams() { Diagrams().Forget(); }

// ------------------------------------------------------------------ builder

MedialAxisBuilder::MedialAxisBuilder() = default;

// The builder owns the kernel contours it was given through SetBoundaryContour and
// AddIslandContour, so callers must not release them as well.
MedialAxisBuilder::~MedialAxisBuilder() {
  if (boundaryK) s_math.ReleaseContour(boundaryK);
  for (MbContour* k : islandsK) s_math.ReleaseContour(k);
}

// Cuts toward zero to whole site units. Returns false and leaves the outputs alone when a value is
// not finite or beyond 32 bits; casting such a value would be undefined.
bool MedialAxisBuilder::Scale(double x, double y, std::int32_t& ox, std::int32_t& oy) {
  const double lim = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  double sx = std::trunc(x * kMedialScale), sy = std::trunc(y * kMedialScale);
  if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > lim || std::fabs(sy) > lim) return false;
  ox = static_cast<std::int32_t>(sx);
  oy = static_cast<std::int32_t>(sy);
  return true;
}

// Adds a point to the open chain. A failure is only noted in chainBad, so callers push on without
// checks and FlushChain reports it. `rec` marks a point at which Build drops the branches that end
// there.
void MedialAxisBuilder::PushPoint(double x, double y, bool rec) {
  ChainPoint p{0, 0, rec};
  if (!Scale(x, y, p.x, p.y)) {
    chainBad = true;
    return;
  }
  // Ends of neighbouring elements may differ in the last digits: points
  // within two units are one point, so the chain never has gaps or slivers.
  if (!chain.empty() && std::llabs(std::int64_t(chain.back().x) - p.x) <= 2 &&
      std::llabs(std::int64_t(chain.back().y) - p.y) <= 2) {
    // The earlier point stays, but a mark from either of the two must survive the merge.
    chain.back().recorded = chain.back().recorded || rec;
    return;
  }
  chain.push_back(p);
}

// Turns the collected chain into closed segment sites. Chain and error flag are emptied first, so
// the next contour starts fresh whatever the outcome. A false result means a point did not fit;
// too few points count as success.
bool MedialAxisBuilder::FlushChain() {
  std::vector<ChainPoint> c;
  c.swap(chain);
  bool bad = chainBad;
  chainBad = false;
  if (bad) return false;
  // The chain is a ring, so its end is merged with its start by the same two-unit rule as in
  // PushPoint. Without this the closing segment would be a sliver.
  while (c.size() > 1 && std::llabs(std::int64_t(c.back().x) - c.front().x) <= 2 &&
         std::llabs(std::int64_t(c.back().y) - c.front().y) <= 2) {
    c.front().recorded = c.front().recorded || c.back().recorded;
    c.pop_back();
  }
  if (c.size() < 3) return true;  // no area: nothing to add
  // Each point is joined to the next and the last to the first; n points give n sites of four
  // numbers.
  for (size_t i = 0; i < c.size(); ++i) {
    const ChainPoint& a = c[i];
    const ChainPoint& b = c[(i + 1) % c.size()];
    segments.insert(segments.end(), {a.x, a.y, b.x, b.y});
    if (a.recorded) recorded.insert(Key(a.x, a.y));
  }
  return true;
}

// Marks only the start of the line. The end is pushed unmarked because the next element's start
// falls on it and merges its own mark in.
void MedialAxisBuilder::AddLineSegment(const CElement* e, bool island, bool smooth) {
  PushPoint(e->sx, e->sy, smooth || island || e->markApprox);
  PushPoint(e->ex, e->ey, false);
}

// Replaces an arc by chords, with points going from its start in its own direction.
void MedialAxisBuilder::AddArcSegments(const CElement* e, bool island, bool smooth) {
  const double r = e->radius;
  double a = std::atan2(e->sy - e->cy, e->sx - e->cx), b = std::atan2(e->ey - e->cy, e->ex - e->cx);
  const int dir = e->direction >= 0 ? 1 : -1;  // +1 clockwise
  // The angle travelled, counted positive in either direction. Clockwise from 90 to 0 degrees
  // gives a - b = 90; clockwise from 0 to 90 gives -90, lifted to 270.
  double sweep = dir > 0 ? a - b : b - a;
  while (sweep < 0) sweep += 2 * g_Pi;
  while (sweep > 2 * g_Pi) sweep -= 2 * g_Pi;
  if (sweep * r < g_Tolerance) sweep = 2 * g_Pi;  // start on end: the whole circle
  double len = sweep * r;
  // Counter-clockwise arcs of the boundary are cut coarsely into thirds, all other arcs into
  // chords of about 0.1. A quarter circle of radius 5 is 7.85 long: ceil(78.5) = 79 chords, so n
  // is 80 points.
  double step = (!island && e->direction == -1) ? len / 3 : 0.1;
  int n = 2;
  if (step > 0 && std::isfinite(len)) n = std::max(2, static_cast<int>(std::ceil(len / step)) + 1);
  // Caps the points of one arc, and so the memory, for huge radii.
  n = std::min(n, 1000000);
  for (int i = 0; i < n - 1; ++i) {
    // The first point is taken from the element and not computed, so that it meets the end of the
    // element before it. Points inside the arc are marked: branches that end at the joint of two
    // chords come from the chords and not from a corner.
    double phi = a - dir * sweep * i / (n - 1);
    double x = i == 0 ? e->sx : e->cx + r * std::cos(phi), y = i == 0 ? e->sy : e->cy + r * std::sin(phi);
    PushPoint(x, y, i > 0 || smooth);
  }
  PushPoint(e->ex, e->ey, false);
  MedialPoint c{e->cx, e->cy};
  bool known = false;
  // Centres are collected once each and in millimetres, unlike the sites. WalkPaths uses them to
  // decide which dead ends are worth cutting.
  for (const MedialPoint& p : arcCentres)
    if (p.x == c.x && p.y == c.y) known = true;
  if (!known) arcCentres.push_back(c);
}

namespace {
// Makes two clockwise halves of a circle, the first from its left point over the top to the right,
// the second back below. The circle's own direction is not looked at.
void SplitCircle(const CElement* e, CElement& h1, CElement& h2) {
  h1.Init(e->cx - e->radius, e->cy, e->sz, e->cx + e->radius, e->cy, e->sz, 'A', 0);
  h2.Init(e->cx + e->radius, e->cy, e->sz, e->cx - e->radius, e->cy, e->sz, 'A', 0);
  for (CElement* h : {&h1, &h2}) {
    h->cx = e->cx;
    h->cy = e->cy;
    h->radius = e->radius;
    h->direction = 1;
  }
}
}  // namespace

// Adds the outer contour as sites. A start point is marked where the contour passes smoothly from
// the element before, since there is no corner for a branch to run into. A null or empty contour
// adds nothing and succeeds; Build then fails for want of sites.
bool MedialAxisBuilder::AddBoundary(CContour* boundary) {
  const int n = boundary ? boundary->Count() : 0;
  for (int i = 0; i < n; ++i) {
    const CElement* e = boundary->ElementAt(i);
    // The contour is closed, so the first element follows the last.
    const CElement* prev = boundary->ElementAt(i == 0 ? n - 1 : i - 1);
    if (!e) continue;
    double x1, y1, x2, y2;
    if (e->type == 'L') {
      // A line that cuts the circle of the arc before it at fewer than two points is tangent to
      // it. Two lines in a row are never taken as smooth here.
      bool smooth = prev && prev->type == 'A' &&
                    IntersectLineCircle(e->sx, e->sy, e->ex, e->ey, prev->cx, prev->cy, prev->radius, x1, y1, x2,
                                        y2) < 2;
      AddLineSegment(e, false, smooth);
    } else if (e->type == 'A') {
      bool smooth = false;
      // The same test from the arc's side: tangent line and circle, or tangent circles, meet at
      // fewer than two points.
      if (prev && prev->type == 'L')
        smooth = IntersectLineCircle(prev->sx, prev->sy, prev->ex, prev->ey, e->cx, e->cy, e->radius, x1, y1, x2,
                                     y2) < 2;
      else if (prev && prev->type == 'A')
        smooth = IntersectCircles(prev->cx, prev->cy, prev->radius, e->cx, e->cy, e->radius, x1, y1, x2, y2) < 2;
      AddArcSegments(e, false, smooth);
    } else if (e->type == 'C') {
      CElement h1, h2;
      SplitCircle(e, h1, h2);
      AddArcSegments(&h1, false, false);
      AddArcSegments(&h2, false, false);
    }
  }
  return FlushChain();
}

// Adds an island as sites. No tangency is tested, since for an island the start of each line is
// marked in any case.
bool MedialAxisBuilder::AddIsland(CContour* island) {
  const int n = island ? island->Count() : 0;
  for (int i = 0; i < n; ++i) {
    const CElement* e = island->ElementAt(i);
    if (!e) continue;
    if (e->type == 'L') {
      AddLineSegment(e, true, false);
    } else if (e->type == 'A') {
      AddArcSegments(e, true, false);
    } else if (e->type == 'C') {
      CElement h1, h2;
      SplitCircle(e, h1, h2);
      AddArcSegments(&h1, true, false);
      AddArcSegments(&h2, true, false);
    }
  }
  return FlushChain();
}

// Looks for a marked site point less than one unit away on both axes. Diagram vertices are doubles
// and the marks whole numbers, so up to four neighbours are tried: (10.3, 7) tests (10, 7) and
// (11, 7).
bool MedialAxisBuilder::IsRecorded(double x, double y) const {
  double fx = std::floor(x), fy = std::floor(y);
  for (double cx : {fx, fx + 1})
    for (double cy : {fy, fy + 1}) {
      if (!(std::fabs(cx - x) < 1.0) || !(std::fabs(cy - y) < 1.0)) continue;
      if (recorded.count(Key(static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy)))) return true;
    }
  return false;
}

// Crossing segments make the diagram undefined: every pair whose boxes meet
// (found through a grid over the sites) is tested exactly.
bool MedialAxisBuilder::SitesValid() const {
  const size_t n = segments.size() / 4;
  if (n == 0) return false;
  std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (size_t i = 0; i < n; ++i) {
    const std::int32_t* s = &segments[4 * i];
    minX = std::min<std::int64_t>({minX, s[0], s[2]});
    maxX = std::max<std::int64_t>({maxX, s[0], s[2]});
    minY = std::min<std::int64_t>({minY, s[1], s[3]});
    maxY = std::max<std::int64_t>({maxY, s[1], s[3]});
  }
  // About as many cells as sites, which keeps the pairs in a cell few when the sites are spread
  // evenly. 100 sites give 11 cells a side.
  const std::int64_t side = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n)))) + 1;
  // The added 1 makes side * cw exceed the extent, so the highest index stays below side: an
  // extent of 1000 over 11 cells gives cw = 91, and 1000 / 91 is 10.
  const std::int64_t cw = std::max<std::int64_t>(1, (maxX - minX) / side + 1);
  const std::int64_t ch = std::max<std::int64_t>(1, (maxY - minY) / side + 1);
  std::vector<std::vector<std::uint32_t>> cells(static_cast<size_t>(side * side));
  for (size_t i = 0; i < n; ++i) {
    const std::int32_t* s = &segments[4 * i];
    // A site is listed in all cells its box covers. Two sites that touch therefore share at least
    // the cell of the touching point.
    std::int64_t x0 = (std::min<std::int64_t>(s[0], s[2]) - minX) / cw, x1 = (std::max<std::int64_t>(s[0], s[2]) - minX) / cw;
    std::int64_t y0 = (std::min<std::int64_t>(s[1], s[3]) - minY) / ch, y1 = (std::max<std::int64_t>(s[1], s[3]) - minY) / ch;
    for (std::int64_t gx = x0; gx <= x1 && gx < side; ++gx)
      for (std::int64_t gy = y0; gy <= y1 && gy < side; ++gy)
        cells[static_cast<size_t>(gx * side + gy)].push_back(static_cast<std::uint32_t>(i));
  }
  // A pair that shares several cells is tested more than once, which costs time but cannot change
  // the answer.
  for (const auto& cell : cells)
    for (size_t a = 0; a < cell.size(); ++a)
      for (size_t b = a + 1; b < cell.size(); ++b)
        if (!PairValid(&segments[4 * size_t(cell[a])], &segments[4 * size_t(cell[b])])) return false;
  return true;
}

// Takes over the contour and adds its elements as walls for Clearance. Its sites are added
// separately, through AddBoundary.
void MedialAxisBuilder::SetBoundaryContour(MbContour* k) {
  boundaryK = k;
  AddWalls(k);
}

void MedialAxisBuilder::AddIslandContour(MbContour* k) {
  islandsK.push_back(k);
  AddWalls(k);
}

// Copies the elements into plain records, so that distances can be taken without going back to the
// kernel. The converted contour is only a means to that and is freed at the end.
void MedialAxisBuilder::AddWalls(MbContour* k) {
  CContour* own = k ? s_math.FromMbContour(k, 0) : nullptr;
  if (!own) return;
  for (CNode* n = own->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    Wall w{e->sx, e->sy, e->ex, e->ey, e->cx, e->cy, 0, e->direction >= 0 ? 1 : -1, 0, 0, 0, 0, 0, 0};
    w.minX = std::min(w.x1, w.x2);
    w.maxX = std::max(w.x1, w.x2);
    w.minY = std::min(w.y1, w.y2);
    w.maxY = std::max(w.y1, w.y2);
    // A radius above zero is what later tells an arc from a line. A full circle gets its end put
    // on its start, so its sweep comes out as zero and is then raised to a whole turn.
    if (e->type == 'A' || e->type == 'C') {
      w.r = e->radius;
      if (e->type == 'C') w.x2 = w.x1, w.y2 = w.y1;
      w.a = std::atan2(w.y1 - w.cy, w.x1 - w.cx);
      double b = std::atan2(w.y2 - w.cy, w.x2 - w.cx);
      w.sweep = w.dir > 0 ? w.a - b : b - w.a;
      while (w.sweep < 0) w.sweep += 2 * g_Pi;
      if (w.sweep * w.r < g_Tolerance) w.sweep = 2 * g_Pi;
      // The box of the whole circle, even for a short arc. It may be too large but never too
      // small, which Clearance needs when it rules out walls by their boxes.
      w.minX = w.cx - w.r;
      w.maxX = w.cx + w.r;
      w.minY = w.cy - w.r;
      w.maxY = w.cy + w.r;
    }
    walls.push_back(w);
  }
  // The new walls are not in the grid, so the next large query has to build it again.
  grid.made = false;
  region_contour::FreeContour(own);
}

// Squared distance to one wall; callers compare squares and take a single root at the end.
double MedialAxisBuilder::WallDistance2(const Wall& w, double x, double y) const {
  if (w.r > 0) {
    double p = std::atan2(y - w.cy, x - w.cx);
    double t = w.dir > 0 ? w.a - p : p - w.a;
    while (t < 0) t += 2 * g_Pi;
    while (t >= 2 * g_Pi) t -= 2 * g_Pi;
    // Within the arc's sweep the nearest point lies on the ray from the centre, elsewhere it is
    // one of the ends. For a clockwise quarter from (0, 5) to (5, 0) about the origin, (-3, 0)
    // lies 270 degrees on, past the 90 swept, and gets min(34, 64) = 34.
    if (t <= w.sweep) {
      double d = std::hypot(x - w.cx, y - w.cy) - w.r;
      return d * d;
    }
    return std::min((x - w.x1) * (x - w.x1) + (y - w.y1) * (y - w.y1),
                    (x - w.x2) * (x - w.x2) + (y - w.y2) * (y - w.y2));
  }
  double vx = w.x2 - w.x1, vy = w.y2 - w.y1, l2 = vx * vx + vy * vy;
  // A line of no length counts as its start point. The clamp below keeps the foot of the
  // perpendicular between the ends.
  double t = l2 > 0 ? ((x - w.x1) * vx + (y - w.y1) * vy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double px = w.x1 + t * vx - x, py = w.y1 + t * vy - y;
  return px * px + py * py;
}

// Builds the lookup for Clearance. It is const because the grid is a cache: it changes the speed
// of a query, not its result.
void MedialAxisBuilder::MakeWallGrid() const {
  grid = WallGrid();
  grid.made = true;
  grid.tried.assign(walls.size(), 0);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Wall& w : walls) {
    x0 = std::min(x0, w.minX);
    y0 = std::min(y0, w.minY);
    x1 = std::max(x1, w.maxX);
    y1 = std::max(y1, w.maxY);
  }
  const double size = std::max(x1 - x0, y1 - y0);
  // Square cells, about one per wall if the area were square. For 400 walls over 100 x 40 this
  // gives 20 a side, cells of 5, and a grid of 20 x 8.
  const int perSide = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(walls.size()))), 1, 256);
  // Without a usable extent there is no cell size, so all walls go to the list tried on each
  // query.
  if (!std::isfinite(size) || !(size > 0)) {
    for (size_t i = 0; i < walls.size(); ++i) grid.wideWalls.push_back(static_cast<std::uint32_t>(i));
    return;
  }
  grid.side = size / perSide;
  grid.x0 = x0;
  grid.y0 = y0;
  grid.nx = std::clamp(static_cast<int>(std::ceil((x1 - x0) / grid.side)), 1, perSide);
  grid.ny = std::clamp(static_cast<int>(std::ceil((y1 - y0) / grid.side)), 1, perSide);
  grid.cells.resize(static_cast<size_t>(grid.nx) * static_cast<size_t>(grid.ny));
  // The clamp puts a value on the upper edge of the grid into the last cell instead of one past
  // it.
  auto cell = [&](double v, double o, int n) {
    return std::clamp(static_cast<int>(std::floor((v - o) / grid.side)), 0, n - 1);
  };
  for (size_t i = 0; i < walls.size(); ++i) {
    const Wall& w = walls[i];
    const int i0 = cell(w.minX, x0, grid.nx), i1 = cell(w.maxX, x0, grid.nx);
    const int j0 = cell(w.minY, y0, grid.ny), j1 = cell(w.maxY, y0, grid.ny);
    // A wall whose box covers a quarter of the grid or more would fill many cells, so it is tried
    // on each query instead. On 20 x 8 = 160 cells that starts at 40 covered cells.
    if (4 * (i1 - i0 + 1) * (j1 - j0 + 1) >= grid.nx * grid.ny && grid.nx * grid.ny >= 4) {
      grid.wideWalls.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    for (int j = j0; j <= j1; ++j)
      for (int k = i0; k <= i1; ++k)
        grid.cells[static_cast<size_t>(j) * grid.nx + k].push_back(static_cast<std::uint32_t>(i));
  }
}

// The smallest distance to the walls, computed on their lines and arcs; the
// previous query's nearest wall first, then every wall whose box is nearer:
// of many walls, those in the cells about the point, ring by ring, until a
// ring lies farther than the nearest found.
double MedialAxisBuilder::Clearance(double x, double y) const {
  // Without walls the clearance is the same 1e6 that caps all other results.
  if (walls.empty()) return 1e6;
  // Queries tend to follow a branch, so the last nearest wall gives a tight first bound. The index
  // is checked before use.
  if (nearestWall >= walls.size()) nearestWall = 0;
  double best2 = WallDistance2(walls[nearestWall], x, y);
  auto tryWall = [&](size_t i) {
    const Wall& w = walls[i];
    // The distance to the box is never more than the distance to the wall inside it, so a box no
    // nearer than the best found rules its wall out without trigonometry.
    double bx = std::max({0.0, w.minX - x, x - w.maxX}), by = std::max({0.0, w.minY - y, y - w.maxY});
    if (bx * bx + by * by >= best2) return;
    double d2 = WallDistance2(w, x, y);
    if (d2 < best2) {
      best2 = d2;
      nearestWall = i;
    }
  };
  if (walls.size() < kGridWalls) {
    for (size_t i = 0; i < walls.size(); ++i) tryWall(i);
    return std::min(1e6, std::sqrt(best2));
  }
  if (!grid.made) MakeWallGrid();
  // Each query has its own number, so the marks of walls already tried need no clearing. When the
  // counter wraps to 0, old marks could match again, so they are wiped and counting restarts at 1.
  if (++grid.query == 0) {
    std::fill(grid.tried.begin(), grid.tried.end(), 0u);
    grid.query = 1;
  }
  for (std::uint32_t i : grid.wideWalls) tryWall(i);
  if (!grid.cells.empty() && std::isfinite(x) && std::isfinite(y)) {
    // the point's cell (the nearest one for a point off the grid); a cell k
    // rings out lies at least (k - 1) cells away
    const double fx = std::floor((x - grid.x0) / grid.side), fy = std::floor((y - grid.y0) / grid.side);
    const int ci = static_cast<int>(std::clamp(fx, 0.0, double(grid.nx - 1)));
    const int cj = static_cast<int>(std::clamp(fy, 0.0, double(grid.ny - 1)));
    // The number of rings that reaches the farthest edge of the grid: with 20 columns and the
    // point in column 3, 16 to the right.
    const int rings = std::max({ci, grid.nx - 1 - ci, cj, grid.ny - 1 - cj});
    auto tryCell = [&](int i, int j) {
      if (i < 0 || j < 0 || i >= grid.nx || j >= grid.ny) return;
      for (std::uint32_t w : grid.cells[static_cast<size_t>(j) * grid.nx + i])
        if (grid.tried[w] != grid.query) {
          grid.tried[w] = grid.query;
          tryWall(w);
        }
    };
    for (int k = 0; k <= rings; ++k) {
      // Nothing in ring k can be nearer than this; the small factor covers rounding at cell edges.
      // With cells of 5 and a best distance of 7, ring 2 (reach 5) is still searched and ring 3
      // (reach 10) ends the search.
      const double reach = (k - 1) * grid.side * (1 - 1e-9);
      if (k > 1 && reach * reach >= best2) break;
      for (int j = cj - k; j <= cj + k; ++j) {
        // The top and bottom rows of a ring are visited whole, the rows between only at their two
        // ends, since the inside belongs to earlier rings.
        if (j == cj - k || j == cj + k) {
          for (int i = ci - k; i <= ci + k; ++i) tryCell(i, j);
        } else {
          tryCell(ci - k, j);
          tryCell(ci + k, j);
        }
      }
    }
  } else {
    // Without cells or with a point that is not finite there is no cell to start from, so all
    // walls are tried.
    for (size_t i = 0; i < walls.size(); ++i) tryWall(i);
  }
  return std::min(1e6, std::sqrt(best2));
}

// Makes the branches from the collected sites: fetch or construct the diagram, colour the outside,
// then keep the edges that lie in the area. False means no branch was found or the sites were
// unusable, and ClearArea falls back to wall passes.
bool MedialAxisBuilder::Build() {
  if (segments.empty()) return false;
  // (kept diagrams are of valid sites only)
  std::shared_ptr<const MedialDiagramHolder> holder = Diagrams().Find(segments);
  if (!holder && !SitesValid()) return false;
  // Needed with a kept diagram too: cells name their site by index, and the index is looked up in
  // this list.
  std::vector<ISegment> sites;
  sites.reserve(segments.size() / 4);
  for (size_t i = 0; i + 3 < segments.size(); i += 4)
    sites.emplace_back(IPoint(segments[i], segments[i + 1]), IPoint(segments[i + 2], segments[i + 3]));
  if (!holder) {
    auto made = std::make_shared<MedialDiagramHolder>();
    Diagram& vd = made->vd;
    std::vector<IPoint> noPoints;
    bp::construct_voronoi(noPoints.begin(), noPoints.end(), sites.begin(), sites.end(), &vd);
    // An edge without a vertex at one end runs to infinity and so lies outside; the colour spreads
    // from there up to the walls.
    for (const Edge& e : vd.edges())
      if (!e.vertex0() || !e.vertex1()) ColourExterior(&e);
    made->allExterior = true;
    for (const Edge& e : vd.edges())
      if (e.color() != kExterior) {
        made->allExterior = false;
        break;
      }
    Diagrams().Keep(segments, made);
    holder = std::move(made);
  }
  const Diagram& vd = holder->vd;
  allExterior = holder->allExterior;

  // The index fits the list directly because no point sites were given; Boost numbers those before
  // the segments.
  auto segmentOf = [&](const Diagram::cell_type* c) { return sites[c->source_index()]; };
  // A point cell belongs to one end of a segment. Boost names the lower end the start point,
  // whatever the direction in which the segment was given.
  auto pointOf = [&](const Diagram::cell_type* c) {
    const ISegment& s = segmentOf(c);
    IPoint p = c->source_category() == bp::SOURCE_CATEGORY_SEGMENT_START_POINT ? bp::low(s) : bp::high(s);
    return MedialPoint{double(bp::x(p)), double(bp::y(p))};
  };

  double box[4] = {0, 0, 0, 0};  // the boundary's x0, x1, y0, y1
  if (boundaryK) s_math.ContourBox(boundaryK, box[0], box[1], box[2], box[3]);
  const Edge* lastTaken = nullptr;
  for (const Edge& e : vd.edges()) {
    bool candidate = e.is_primary() && (allExterior ? (e.vertex0() && e.vertex1()) : e.color() != kExterior);
    if (!candidate || !e.vertex0() || !e.vertex1()) continue;
    // Each edge is stored as two halves, one per direction. Only the last half taken is
    // remembered, which relies on twins following each other in the list.
    if (lastTaken && e.twin() == lastTaken) continue;
    lastTaken = &e;
    auto b = std::make_unique<MedialBranch>();
    // Points into the diagram, which is why the builder keeps hold of it below.
    b->edge = &e;
    b->points.push_back({e.vertex0()->x(), e.vertex0()->y()});
    b->points.push_back({e.vertex1()->x(), e.vertex1()->y()});
    // An edge between a point and a segment is a parabola and needs more points than its two ends.
    // The 0.1 passed there is in site units, as the conversion to millimetres comes later.
    if (!e.is_linear()) {
      // SampleCurvedEdge: the focus is the point site, the directrix the segment site
      const Diagram::cell_type* pc = e.cell()->contains_point() ? e.cell() : e.twin()->cell();
      const Diagram::cell_type* sc = e.cell()->contains_point() ? e.twin()->cell() : e.cell();
      if (pc->contains_point() && sc->contains_segment()) {
        const ISegment& s = segmentOf(sc);
        MedialPoint a{double(bp::x(bp::low(s))), double(bp::y(bp::low(s)))};
        MedialPoint z{double(bp::x(bp::high(s))), double(bp::y(bp::high(s)))};
        DiscretizeParabola(pointOf(pc), a, z, 0.1, b->points);
      }
    }
    const MedialPoint& p0 = b->points.front();
    const MedialPoint& p1 = b->points[1];
    // The middle of the first chord, not of the two ends: on a strongly curved branch the latter
    // could lie well off the curve and spoil the point tests.
    b->mid = {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    // Compared while the points are still in site units, as the marks are.
    if (IsRecorded(b->points.front().x, b->points.front().y) || IsRecorded(b->points.back().x, b->points.back().y))
      continue;
    double mx = b->mid.x / kMedialScale, my = b->mid.y / kMedialScale;
    if (allExterior && !s_math.PointInContour(boundaryK, mx, my)) continue;
    // A branch that leaves the boundary's box came from a diagram edge the
    // colouring took for inside (nearly parallel sites put vertices
    // kilometres away): it is not part of the area.
    if (boundaryK) {
      const double x0 = box[0], x1 = box[1], y0 = box[2], y1 = box[3];
      // A thousandth of the larger side, at least 0.001 mm: for a box of 100 x 40 it is 0.1. It
      // keeps branches that merely touch the box.
      const double margin = 1e-3 * std::max(1.0, std::max(x1 - x0, y1 - y0));
      bool outside = false;
      for (const MedialPoint& q : b->points) {
        const double qx = q.x / kMedialScale, qy = q.y / kMedialScale;
        if (qx < x0 - margin || qx > x1 + margin || qy < y0 - margin || qy > y1 + margin) outside = true;
      }
      if (outside || !s_math.PointInContour(boundaryK, mx, my)) continue;
    }
    bool inIsland = false;
    for (MbContour* k : islandsK)
      if (s_math.PointInContour(k, mx, my)) inIsland = true;
    if (inIsland) continue;
    // The index is the branch's place in allBranches, given only to accepted ones. The remaining
    // flags and the walk marks are looked up by it.
    b->index = static_cast<int>(allBranches.size());
    allBranches.push_back(std::move(b));
  }
  diagram = std::move(holder);
  // to millimetres
  for (auto& b : allBranches) {
    // Only the points are converted; `mid` stays in site units.
    for (MedialPoint& p : b->points) {
      p.x /= kMedialScale;
      p.y /= kMedialScale;
    }
    remaining.push_back(b.get());
  }
  remainingFlag.assign(allBranches.size(), 1);
  remainingCount = static_cast<int>(allBranches.size());
  return !allBranches.empty();
}

// ------------------------------------------------------------------ the walk

bool MedialAxisBuilder::InRemaining(const MedialBranch* b) const {
  // False for null, so callers need not test first. Removal clears a flag and leaves the
  // `remaining` list as it is.
  return b && remainingFlag[static_cast<size_t>(b->index)] != 0;
}

// Removing twice changes nothing, which keeps the count exact when WalkPaths moves branches from
// one path to another.
void MedialAxisBuilder::Remove(MedialBranch* b) {
  if (!InRemaining(b)) return;
  remainingFlag[static_cast<size_t>(b->index)] = 0;
  --remainingCount;
}

// Links branches that share an end point, in both directions. The order of each list matters,
// because NextBranchAtPoint takes the first neighbour that fits.
void MedialAxisBuilder::FindNeighbours() {
  const double tol = g_Tolerance;
  // Ends within the tolerance of each other lie in the same or neighbouring
  // cells of a grid of the tolerance's side: each branch is tried against
  // the branches with an end there, not against all (a dense area has
  // thousands of branches). Each list stays in the order of the branches.
  const double side = std::max(tol, 1e-9);
  auto cellOf = [&](const MedialPoint& p, std::int64_t& cx, std::int64_t& cy) {
    const double fx = std::floor(p.x / side), fy = std::floor(p.y / side);
    // Larger values, or ones that are not finite, have no exact cell number; such ends go to the
    // `unplaced` list.
    if (!(std::fabs(fx) < 1e15) || !(std::fabs(fy) < 1e15)) return false;
    cx = static_cast<std::int64_t>(fx);
    cy = static_cast<std::int64_t>(fy);
    return true;
  };
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
  std::vector<std::uint32_t> unplaced;  // an end no cell holds: tried against every branch
  for (size_t i = 0; i < allBranches.size(); ++i) {
    MedialBranch* b = allBranches[i].get();
    for (const MedialPoint* p : {&b->First(), &b->Last()}) {
      std::int64_t cx = 0, cy = 0;
      if (cellOf(*p, cx, cy)) cells[Key(cx, cy)].push_back(static_cast<std::uint32_t>(i));
      else unplaced.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::uint32_t> candidates;
  for (size_t i = 0; i < allBranches.size(); ++i) {
    MedialBranch* a = allBranches[i].get();
    candidates.clear();
    bool everyBranch = false;
    for (const MedialPoint* p : {&a->First(), &a->Last()}) {
      std::int64_t cx = 0, cy = 0;
      if (!cellOf(*p, cx, cy)) {
        everyBranch = true;
        continue;
      }
      // Two ends within the tolerance can lie on either side of a cell edge, so the eight cells
      // around are searched as well.
      for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          auto it = cells.find(Key(cx + dx, cy + dy));
          if (it == cells.end()) continue;
          // Each pair is handled once, from its lower index, and linked both ways below.
          for (std::uint32_t j : it->second)
            if (j > i) candidates.push_back(j);
        }
    }
    for (std::uint32_t j : unplaced)
      if (j > i) candidates.push_back(j);
    if (everyBranch)
      for (size_t j = i + 1; j < allBranches.size(); ++j) candidates.push_back(static_cast<std::uint32_t>(j));
    // A branch can turn up several times, through both its ends or several cells. Sorting also
    // gives the neighbours their fixed order.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (std::uint32_t j : candidates) {
      MedialBranch* b = allBranches[j].get();
      if (Same(a->First(), b->First(), tol) || Same(a->First(), b->Last(), tol) || Same(a->Last(), b->First(), tol) ||
          Same(a->Last(), b->Last(), tol)) {
        a->neighbours.push_back(b);
        b->neighbours.push_back(a);
      }
    }
  }
}

// Moves a branch to the end of a path and notes where side branches may leave. The first branch
// always counts, a later one from three neighbours on, since a plain link in a chain has two. If
// only the third of three branches has that many, the junctions are 0 and 2.
void MedialAxisBuilder::AppendBranch(MedialPathRecord& path, MedialBranch* b) {
  Remove(b);
  path.branches.push_back(b);
  if (path.branches.size() == 1) path.junctions.push_back(0);
  else if (b->neighbours.size() >= 3) path.junctions.push_back(static_cast<int>(path.branches.size()) - 1);
}

// Finds an unused branch that meets b at the point and turns it round if needed, so that paths run
// from First to Last throughout. A branch refused as a dead end may stay turned, which does no
// harm as both its ends are compared each time.
MedialBranch* MedialAxisBuilder::NextBranchAtPoint(MedialBranch* b, const MedialPoint& at) {
  const MedialPoint p = at;  // `at` may be a point of a branch reversed below
  for (MedialBranch* n : b->neighbours) {
    if (!InRemaining(n)) continue;
    if (Same(n->First(), p, g_Tolerance)) {
      // candidate as it stands
    } else if (Same(n->Last(), p, g_Tolerance)) {
      std::reverse(n->points.begin(), n->points.end());
    } else {
      continue;
    }
    // In the first pass, chains that lead nowhere are passed over and left to the second.
    if (deadEndFlag && IsDeadEndChain(n, b)) continue;
    return n;
  }
  return nullptr;
}

// A chain of single continuations that ends without a junction. A chain
// that closes into a ring is no dead end.
bool MedialAxisBuilder::IsDeadEndChain(MedialBranch* n, MedialBranch* from) const {
  // the branches this walk met, marked with its own stamp (a chain of
  // thousands of short branches is walked from each of its junctions)
  if (walkMarks.size() != allBranches.size()) walkMarks.assign(allBranches.size(), 0);
  // A new stamp makes all earlier marks void without clearing them. On wrap-around the marks are
  // wiped, so that an old one cannot match.
  if (++walkStamp == 0) {
    std::fill(walkMarks.begin(), walkMarks.end(), 0);
    walkStamp = 1;
  }
  std::vector<const MedialBranch*> seen;  // branches the marks cannot hold
  for (;;) {
    const size_t at = static_cast<size_t>(n->index);
    if (n->index >= 0 && at < allBranches.size() && allBranches[at].get() == n) {
      // Met before on this walk: the chain has closed into a ring.
      if (walkMarks[at] == walkStamp) return false;
      walkMarks[at] = walkStamp;
    } else {
      if (std::find(seen.begin(), seen.end(), n) != seen.end()) return false;
      seen.push_back(n);
    }
    MedialBranch* next = nullptr;
    int count = 0;
    // Neighbours shared with `from` meet at the end the walk came in by. Only those beyond the far
    // end count as continuations.
    for (MedialBranch* c : n->neighbours) {
      if (c == from) continue;
      if (std::find(from->neighbours.begin(), from->neighbours.end(), c) != from->neighbours.end()) continue;
      ++count;
      next = c;
    }
    // Nothing beyond means a dead end, more than one a junction; with exactly one the walk steps
    // on.
    if (count == 0) return true;
    if (count > 1) return false;
    from = n;
    n = next;
  }
}

// Tells whether the path has come back to one of its own junctions. The newest junction is left
// out, as it may be the last branch itself, whose own end would match: with junctions 0, 3 and 7,
// branches 0 and 3 are compared.
bool MedialAxisBuilder::ClosesLoop(MedialPathRecord& path) const {
  if (path.branches.empty() || path.junctions.size() < 2) return false;
  const MedialPoint& p = path.branches.back()->Last();
  for (size_t k = 0; k + 1 < path.junctions.size(); ++k) {
    MedialBranch* b = path.branches[static_cast<size_t>(path.junctions[k])];
    if (Same(p, b->First(), g_Tolerance) || Same(p, b->Last(), g_Tolerance)) return true;
  }
  return false;
}

// Finds a free branch leaving the path, trying its junctions from the start and at each the far
// end before the near one. The branch returned already begins at the junction.
MedialBranch* MedialAxisBuilder::NextUnvisitedBranch(MedialPathRecord& path) {
  for (int j : path.junctions) {
    MedialBranch* b = path.branches[static_cast<size_t>(j)];
    if (MedialBranch* n = NextBranchAtPoint(b, b->Last())) return n;
    if (MedialBranch* n = NextBranchAtPoint(b, b->First())) return n;
  }
  return nullptr;
}

// pathRecords owns the record, and the plain pointer stays good while that list grows because each
// record has its own allocation.
MedialPathRecord* MedialAxisBuilder::NewPath() {
  pathRecords.push_back(std::make_unique<MedialPathRecord>());
  MedialPathRecord* p = pathRecords.back().get();
  p->builder = this;
  p->branches.reserve(1000);
  p->circles.reserve(1000);
  return p;
}

// Orders the branches into paths. Loops and through ways come first, then the dead ends, of which
// only those that end at a corner or an arc centre are machined.
void MedialAxisBuilder::WalkPaths(MedialBranch* start, std::vector<MedialPathRecord*>& toMachine) {
  // Looks from the newest path back, so the walk resumes as near as possible to where it stopped.
  auto searchFirstPass = [this](std::vector<MedialPathRecord*>& list) -> MedialBranch* {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (MedialBranch* n = NextUnvisitedBranch(**it)) return n;
    return nullptr;
  };
  // first pass: depth first, dead ends left for later
  deadEndFlag = true;
  std::vector<MedialPathRecord*> firstPass;
  MedialPathRecord* path = NewPath();
  AppendBranch(*path, start);
  for (;;) {
    // A path ends when it closes a ring or finds no free branch; the next one then starts from a
    // junction of the paths so far.
    while (!ClosesLoop(*path)) {
      MedialBranch* last = path->branches.back();
      MedialBranch* n = NextBranchAtPoint(last, last->Last());
      if (!n) break;
      AppendBranch(*path, n);
    }
    firstPass.push_back(path);
    paths.push_back(path);
    if (remainingCount == 0) break;
    MedialBranch* n = searchFirstPass(firstPass);
    if (!n) break;
    path = NewPath();
    AppendBranch(*path, n);
  }
  // second pass: the dead ends
  deadEndFlag = false;
  std::vector<MedialPathRecord*> secondPass;
  if (remainingCount > 0) {
    // Dead ends are sought at the junctions of first-pass paths and followed to their end, without
    // a test for rings.
    for (MedialBranch* n = searchFirstPass(firstPass); n;) {
      path = NewPath();
      AppendBranch(*path, n);
      for (;;) {
        MedialBranch* last = path->branches.back();
        MedialBranch* m = NextBranchAtPoint(last, last->Last());
        if (!m) break;
        AppendBranch(*path, m);
      }
      secondPass.push_back(path);
      if (remainingCount == 0) break;
      n = searchFirstPass(firstPass);
    }
  }
  // dead ends that reach a vertex of the sites or an arc centre
  std::vector<MedialPathRecord*> extra;
  for (MedialPathRecord* p : secondPass) {
    const MedialPoint e = p->branches.back()->Last();
    bool use = false;
    for (const MedialPoint& c : arcCentres)
      if (SamePoint2DTol(e.x, e.y, c.x, c.y, 0.01)) use = true;
    // Testing the ends of the segments is enough, since each chain is a closed ring in which a
    // start is also another segment's end. Sites are scaled back to millimetres for this.
    for (size_t i = 0; !use && i + 3 < segments.size(); i += 4) {
      if (i == 0 && SamePoint2DTol(e.x, e.y, segments[0] / kMedialScale, segments[1] / kMedialScale, 0.01))
        use = true;
      if (SamePoint2DTol(e.x, e.y, segments[i + 2] / kMedialScale, segments[i + 3] / kMedialScale, 0.01)) use = true;
    }
    if (!use) continue;
    const MedialPoint s = p->branches.front()->First();
    MedialPathRecord* host = nullptr;
    for (MedialPathRecord* f : firstPass)
      if (f->open && Same(f->branches.back()->Last(), s, g_Tolerance)) {
        host = f;
        break;
      }
    if (host) {
      // The dead end continues a path that stops where it begins, so the tool need not come back
      // for it. Clearing `open` limits a path to one such extension.
      for (MedialBranch* b : p->branches) AppendBranch(*host, b);
      host->open = false;
    } else {
      paths.push_back(p);
      extra.push_back(p);
    }
  }
  // The machining order: first-pass paths, some now lengthened, then the dead ends that found no
  // host.
  toMachine = firstPass;
  toMachine.insert(toMachine.end(), extra.begin(), extra.end());
}

// ------------------------------------------------------------------ clearing

namespace {

// The areas the tool centre may reach: the boundary's inward offset (every
// loop of it) less the islands that cross it; each with the islands inside.
struct Area {
  // Owned by the area until ClearArea passes it to the builder and sets this to null.
  MbContour* outer = nullptr;
  std::vector<MbContour*> islands;
};

// Machines one area and leaves the tool's last position in curX and curY. Whatever fails on the
// way, the wall passes are still made.
void ClearArea(CRegionNode& node, Area& area, double& curX, double& curY) {
  MedialAxisSettings& set = CurrentMedialAxisSettings();
  const double z = node.z, R = node.toolRadius;
  MedialAxisBuilder mb;
  mb.node = &node;
  CContour* own = s_math.FromMbContour(area.outer, z);
  bool ok = own && mb.AddBoundary(own);
  // the walls of the area, for its last passes
  std::vector<CContour*> walls{own};
  for (MbContour* k : area.islands) {
    CContour* c = s_math.FromMbContour(k, z);
    // After a failure no more islands become sites, but each is still listed for the wall passes.
    // Index 0 is the outer wall, which is how wallPasses tells islands apart.
    ok = ok && c && mb.AddIsland(c);
    walls.push_back(c);
  }
  // Whatever the circles leave, and the whole of an area they cannot be
  // placed in, lies within the tool's radius of these loops.
  auto wallPasses = [&]() {
    for (size_t i = 0; i < walls.size(); ++i) mb.WallPass(walls[i], i > 0, z, curX, curY, node.passes);
    walls.clear();
    mb.RiseIfDown(curX, curY, z, node.passes);
  };
  // Ownership moves to the builder here. The area's pointers are dropped at once so that the
  // caller does not release them a second time.
  mb.SetBoundaryContour(area.outer);
  area.outer = nullptr;
  for (MbContour* k : area.islands) mb.AddIslandContour(k);
  area.islands.clear();
  if (!ok || !mb.Build()) {
    wallPasses();
    return;
  }

  // start: the branch start of largest clearance
  MedialBranch* start = nullptr;
  double C = -1;
  // Of equal clearances the first branch wins. Starting from -1 lets a clearance of zero count.
  for (MedialBranch* b : mb.remaining) {
    double c = mb.Clearance(b->First().x, b->First().y);
    if (c > C) {
      C = c;
      start = b;
    }
  }
  if (!start) {
    wallPasses();
    return;
  }
  // A copy, because the walk may turn branches round and with them what First means.
  const MedialPoint S = start->First();
  curX = S.x;
  curY = S.y;

  // opening spiral
  double r0 = R;
  if (node.operation)
    if (CParamPlungeZ* plunge = node.operation->GetPlungeZ())
      if (plunge->isHelix != 0) r0 = plunge->Diameter / 2;
  // The spiral opens from r0, half the helix diameter if the plunge is a helix and else the tool's
  // radius, out to the clearance C. Null means there was no room for it.
  if (CContour* spiral = BuildSpiralContour(s_math, S.x, S.y, z, r0, C, set.step, R, node.isReverse != 0)) {
    node.passes.Append(spiral);
    const int before = spiral->Count();
    spiral->AppendLeadOutArc(node.approachGap, spiral->EndTangent() * 180.0 / g_Pi, node.isReverse ? -1 : 1);
    // The lead-out can only be built on the spiral's end. If an arc was added, it is moved into a
    // contour of its own, so that it becomes a separate pass after the spiral.
    if (spiral->Count() > before) {
      CElement* arc = spiral->ElementAt(spiral->Count() - 1);
      spiral->elements.Remove(arc);
      CContour* lead = NewContour();
      lead->elements.Append(arc);
      node.passes.Append(lead);
    }
    double ex = 0, ey = 0;
    // The last pass is the lead-out if there is one, else the spiral; either way the tool stands
    // at its end.
    CContour* tail = node.passes.Tail()->As<CContour>();
    tail->GetEndPoint(ex, ey);
    curX = ex;
    curY = ey;
    // the spiral clears the disc of the start's clearance; the tool rises
    // from it only when the first path cannot be reached at the level
    mb.cleared.push_back({S.x, S.y, C});
    mb.down = true;
  } else if (C > set.Rmin + g_Tolerance) {
    // no room for the spiral: the area is opened by the full circle of the
    // start's clearance (the first circle of the first path, which its
    // crescents do not cut), clockwise as they run, from its point behind
    // the way the path leaves
    double dx = start->Last().x - S.x, dy = start->Last().y - S.y, d = std::hypot(dx, dy);
    // The direction in which the path leaves, made unit length. A branch that ends where it starts
    // has none, so the x axis serves.
    if (start->points.size() > 1 && d > g_Tolerance) {
      dx /= d;
      dy /= d;
    } else {
      dx = 1;
      dy = 0;
    }
    CContour* circle = NewContour();
    double px = S.x - C * dx, py = S.y - C * dy;
    for (int k = 1; k <= 4; ++k) {
      // a quarter turn clockwise: (u, v) -> (v, -u)
      const double ux = px - S.x, uy = py - S.y;
      // With the centre at the origin, C = 2 and the way along x, the points run (-2, 0), (0, 2),
      // (2, 0), (0, -2) and back.
      const double qx = S.x + uy, qy = S.y - ux;
      circle->elements.Append(region_contour::NewArc(S.x, S.y, C, px, py, qx, qy, z, 1, 0));
      px = qx;
      py = qy;
    }
    // Four quarter turns add up rounding, so the end is set by the same formula as the start and
    // the circle closes exactly.
    circle->elements.Tail()->As<CElement>()->ex = S.x - C * dx;
    circle->elements.Tail()->As<CElement>()->ey = S.y - C * dy;
    node.passes.Append(circle);
    curX = S.x - C * dx;
    curY = S.y - C * dy;
    mb.openingCut = true;
    mb.opening = {S.x, S.y, C};
    // the circle's tool sweeps its whole disc when it is no wider than the tool
    if (C <= R) mb.cleared.push_back({S.x, S.y, C});
  }

  // Must come before the walk, which moves from branch to branch through the neighbour lists
  // alone.
  mb.FindNeighbours();
  std::vector<MedialPathRecord*> toMachine;
  mb.WalkPaths(start, toMachine);
  for (MedialPathRecord* p : toMachine) mb.PlaceCircles(*p, curX, curY, node.passes, z, R);
  wallPasses();
}

}  // namespace

// Clears the node's region. It first builds the areas the tool's centre may move in, then machines
// them in turn; a missing boundary or one that leaves no room makes no passes.
void CRegionNode::MedialAxisClearing() {
  if (operation && operation->nTypeMill == kMillRework) return;
  CContour* b = GetBoundary();
  if (!b || b->Count() == 0) return;
  std::vector<MbContour*> outers;
  // The boundary is already a path for the tool's centre and is taken as it is. Otherwise it is
  // moved inward by radius plus allowance, 5.3 for 5 and 0.3, which can split a narrow region into
  // several loops.
  if (isToolCentre) {
    if (MbContour* k = s_math.ToMbContour(b, 1)) outers.push_back(k);
  } else {
    MbContour* k = s_math.ToMbContour(b, 1);
    if (!k) return;
    CNodeList loops;
    region_kernel::OffsetContourAll(k, toolRadius + sideAllowance, loops);
    s_math.ReleaseContour(k);
    for (CNode* n = loops.Head(); n; n = n->next)
      if (MbContour* o = n->As<MbContour>()) outers.push_back(o);
  }
  if (outers.empty()) return;
  std::vector<MbContour*> islands;
  for (CNode* n = islandOffsets.Head(); n; n = n->next)
    if (CContour* c = n->As<CContour>())
      if (c->Count() > 0)
        if (MbContour* k = s_math.ToMbContour(c, 1)) islands.push_back(k);

  // islands that cross an area cut it
  for (MbContour* isl : islands) {
    // The list is rebuilt for each island, so pieces cut by one island are tested against the
    // next. An area that an island covers whole yields no pieces and drops out.
    std::vector<MbContour*> next;
    for (MbContour* a : outers) {
      if (!s_math.ContoursCross(a, isl, true)) {
        next.push_back(a);
        continue;
      }
      CNodeList out;
      region_kernel::BooleanTwoContours(a, isl, -1, out);
      for (CNode* n = out.Head(); n; n = n->next) next.push_back(n->As<MbContour>());
      s_math.ReleaseContour(a);
    }
    outers.swap(next);
  }
  std::vector<Area> areas;
  for (MbContour* a : outers) {
    // An island that crossed has already shaped the outline, so only islands wholly inside are
    // attached. Each area gets its own copy, because its builder releases what it holds while
    // other areas may need the same island.
    Area area;
    area.outer = a;
    for (MbContour* isl : islands)
      if (!s_math.ContoursCross(a, isl, true) && s_math.ContourInContour(a, isl, false))
        area.islands.push_back(s_math.DuplicateContour(isl));
    areas.push_back(area);
  }
  for (MbContour* isl : islands) s_math.ReleaseContour(isl);

  double curX = 0, curY = 0;
  for (Area& area : areas) ClearArea(*this, area, curX, curY);
  // Frees only what was not handed on; ClearArea leaves the members it took over empty.
  for (Area& area : areas) {
    if (area.outer) s_math.ReleaseContour(area.outer);
    for (MbContour* k : area.islands) s_math.ReleaseContour(k);
  }
}
