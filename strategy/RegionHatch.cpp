// Zigzag and row hatching of a region node: parallel lines cut at the
// tool-centre boundary, grouped into columns, split round the islands and,
// for the zigzag, joined along the contours.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {
CMathFacade s_math;
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }

// Tool-centre boundary of a hatched node: T (kernel) and Tc (own), or false.
bool ToolCentreBoundary(CRegionNode& n, MbContour*& t, CContour*& tc) {
  CContour* b = n.GetBoundary();
  if (!b) return false;
  if (b->AllIsSour()) n.isReverse = 0;
  MbContour* c = s_math.ToMbContour(b, 1);
  if (!n.isToolCentre) {
    c = rk::OffsetContour(c, n.sideAllowance + n.toolRadius);
    if (!c) return false;
  } else if (n.sideAllowance > 0.001) {
    if (MbContour* o = rk::OffsetContour(c, n.sideAllowance)) c = o;
  }
  if (s_math.TestContourShape(c)) return false;
  t = s_math.RebuildContour(rk::OffsetContour(c, 0.0));
  if (!t) return false;
  if (!n.isReverse) s_math.ReverseContour(t);
  tc = ToOwn(t, n.z);
  return tc != nullptr;
}

// The outermost lines lie this far inside the boundary's extremes: enough
// for them to cross the boundary's sides cleanly, no more than the
// program's resolution (a wider strip along a wall at the extreme is
// material a tool centre on the boundary would take).
constexpr double kEdgeInset = 0.001;
// An extent up to this is a sliver: at most one line, a sliver's inset in.
constexpr double kSliver = 0.04;
constexpr double kSliverInset = 0.01;

void MakeLines(MbContour* k, CNodeList& out, bool alongY, bool zig, double step, double z, bool zigReverse) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  s_math.ContourBox(k, minX, maxX, minY, maxY);
  const double extent = alongY ? maxX - minX : maxY - minY;
  const double inset = extent > kSliver ? kEdgeInset : kSliverInset;
  double lo = (alongY ? minX : minY) + inset, hi = (alongY ? maxX : maxY) - inset;
  double tol = zig ? 1e-6 : 0.0;
  if (!(lo < hi + tol) || !(step > 0)) return;
  int m = static_cast<int>((hi - lo) / step + 0.5);
  // an area narrower than half a step: one line at its edge would leave the
  // far side, up to half a step, standing; a line on each edge cuts it all
  if (m == 0 && extent > kSliver) m = 1;
  double c = m > 0 ? (hi - lo) / m : 0;
  double s = zigReverse ? -1000.0 : 1000.0;
  for (int i = 0; i < 100000; ++i) {
    double o = lo + (i / 2) * 2 * c + (i % 2) * c;
    if (i > 0 && m == 0) break;
    if (!(o < hi + tol)) break;
    double from = (zig && i % 2 == 1) ? -s : s;
    CContour* l = NewContour();
    if (alongY) AddLine(l, o, from, z, o, -from, z, 0);
    else AddLine(l, from, o, z, -from, o, z, 0);
    out.Append(l);
  }
}
}  // namespace

void CRegionNode::MakeZigzagLinesX(MbContour* k, CNodeList& out) { MakeLines(k, out, false, true, step, z, isZigReverse); }
void CRegionNode::MakeZigzagLinesY(MbContour* k, CNodeList& out) { MakeLines(k, out, true, true, step, z, isZigReverse); }
void CRegionNode::MakeRowLinesX(MbContour* k, CNodeList& out) { MakeLines(k, out, false, false, step, z, isZigReverse); }
void CRegionNode::MakeRowLinesY(MbContour* k, CNodeList& out) { MakeLines(k, out, true, false, step, z, isZigReverse); }

namespace {
// A point where a piece meets the tool-centre boundary: its parameter there.
struct Crossing {
  double t = 0, x = 0, y = 0;
};
using Crossings = std::vector<Crossing>;

// mm the boundary may stand off a line before the material past it is left
constexpr double kBulge = 0.05;

bool InsideAnIsland(CRegionNode& n, double x, double y) {
  for (CNode* k = n.islandOffsets.Head(); k; k = k->next)
    if (C(k) && C(k)->ClassifyPoint(x, y, 0)) return true;
  return false;
}

// A point at most the edge inset off the boundary, on it: the nearest point
// of the boundary where the point is not already on it.
void OntoBoundary(MbContour* t, double& x, double& y) {
  if (s_math.PointOnContour(t, x, y)) return;
  s_math.PointAtParam(t, s_math.NearestParam(t, x, y), x, y);
}

// The outermost lines are cut the edge inset inside the boundary's extremes,
// where they cross its sides cleanly, and their pieces then run on the
// extreme itself: there the tool centre comes to the boundary, so that a
// wall along the extreme is taken up to the wall (a row a thousandth in
// leaves that strip the whole wall long). The shift of the line from
// (sx, sy) to (ex, ey) onto the extreme it was cut for, or 0 for a line
// between the extremes.
double OffsetToExtreme(MbContour* t, double sx, double sy, double ex, double ey) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  s_math.ContourBox(t, minX, maxX, minY, maxY);
  const bool alongY = std::fabs(sx - ex) < 1e-12;
  if (!alongY && std::fabs(sy - ey) >= 1e-12) return 0;
  const double lo = alongY ? minX : minY, hi = alongY ? maxX : maxY, o = alongY ? sx : sy;
  if (!(hi - lo > kSliver)) return 0;
  if (std::fabs(o - (lo + kEdgeInset)) < 1e-9) return lo - o;
  if (std::fabs(o - (hi - kEdgeInset)) < 1e-9) return hi - o;
  return 0;
}

// Step 1: lines cut at the boundary into pieces inside it; where the pieces
// meet the boundary into `crossings`.
void CutAtBoundary(CRegionNode& n, MbContour* t, CNodeList& lines, CNodeList& out, CContour* keepWhole,
                   Crossings* crossings = nullptr) {
  CNodeList pieces;
  for (CNode* p = lines.Head(); p; p = p->next) {
    CContour* line = C(p);
    if (line == keepWhole) {
      pieces.Append(CopyContour(line));
      continue;
    }
    MbContour* kl = s_math.ToMbContour(line, 1);
    CNodeList ta, tb;
    rk::ContourCrossParams(kl, t, ta, tb, false);
    ta.SortDoubles();
    if (ta.IsEmpty() || ta.Head()->Double() > g_Tolerance) ta.InsertDoubleBefore(0, s_math.ParamMin(kl));
    if (ta.Count() == 0) ta.AppendDouble(s_math.ParamMin(kl));
    ta.AppendDouble(s_math.ParamMax(kl));
    if (ta.Count() < 3) {
      pieces.Append(CopyContour(line));
      s_math.ReleaseContour(kl);
      continue;
    }
    CNodeList kept;
    const CElement* along = line->ElementAt(0);
    const double shift = along ? OffsetToExtreme(t, along->sx, along->sy, along->ex, along->ey) : 0;
    const bool alongY = along && std::fabs(along->sx - along->ex) < 1e-12;
    for (CNode* q = ta.Head(); q && q->next; q = q->next) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      s_math.PointAtParam(kl, q->Double(), x1, y1);
      s_math.PointAtParam(kl, q->next->Double(), x2, y2);
      if (SamePoint2D(x1, y1, x2, y2)) continue;
      if (s_math.ClassifyPoint(t, (x1 + x2) / 2, (y1 + y2) / 2) < 0) continue;
      if (shift != 0) {
        // the piece on the extreme; the ends that met the boundary meet it
        // there again (a piece that would shrink to a point stays in)
        double u1 = x1 + (alongY ? shift : 0), v1 = y1 + (alongY ? 0 : shift);
        double u2 = x2 + (alongY ? shift : 0), v2 = y2 + (alongY ? 0 : shift);
        if (s_math.PointOnContour(t, x1, y1)) OntoBoundary(t, u1, v1);
        if (s_math.PointOnContour(t, x2, y2)) OntoBoundary(t, u2, v2);
        if (!SamePoint2D(u1, v1, u2, v2)) x1 = u1, y1 = v1, x2 = u2, y2 = v2;
      }
      CContour* piece = NewContour();
      AddLine(piece, x1, y1, n.z, x2, y2, n.z, 0);
      kept.Append(piece);
      if (crossings)
        for (const auto& e : {std::make_pair(x1, y1), std::make_pair(x2, y2)})
          if (s_math.PointOnContour(t, e.first, e.second))
            crossings->push_back({s_math.NearestParam(t, e.first, e.second), e.first, e.second});
    }
    for (CNode* q = kept.Head(); q; q = q->next) C(q)->pieceCount = kept.Count();
    pieces.AppendList(kept);
    s_math.ReleaseContour(kl);
  }
  FreeContourList(lines);
  n.GroupPiecesIntoColumns(pieces, out);
}
}  // namespace

void CRegionNode::GroupPiecesIntoColumns(CNodeList& pieces, CNodeList& out) {
  int total = pieces.Count();
  int i = 0;
  while (i < total) {
    int k = 0;
    for (int j = i; j < total && k <= 0; ++j) k = C(pieces.NodeAt(j))->pieceCount;
    if (k <= 0) break;
    int len = 0;
    while (i + len < total && C(pieces.NodeAt(i + len))->pieceCount == k) ++len;
    int rows = static_cast<int>(len / double(k) + 1e-6);
    if (rows == 0) break;
    if (k == 1 && rows == total) {
      out.AppendList(pieces);
      pieces.Clear();
      return;
    }
    CNodeList grid;  // row-major, each row already in its reading direction
    bool forward = true;
    for (int r = 0; r < rows; ++r) {
      for (int m = 0; m < k; ++m) {
        int idx = i + r * k + (forward ? m : k - 1 - m);
        grid.Append(C(pieces.NodeAt(idx)));
      }
      if (cycleType != 2) forward = !forward;
    }
    for (int m = 0; m < k; ++m)
      for (int r = 0; r < rows; ++r) {
        CContour* p = C(grid.NodeAt(r * k + m));
        if (cycleType == 1 && k > 1 && m == k - 1) p->Reverse();
        if (r == rows - 1) p->pieceCount = -1;
        out.Append(p);
      }
    i += rows * k;
  }
  // pieces not grouped keep their order
  for (int j = i; j < total; ++j) out.Append(C(pieces.NodeAt(j)));
  pieces.Clear();
}

bool CRegionNode::SplitPassAtIslands(MbContour* pass, CNodeList& out) {
  CNodeList tp, ti, owner;
  int q = 0;
  for (CNode* n = islandOffsets.Head(); n; n = n->next) {
    MbContour* ki = s_math.ToMbContour(C(n), 1);
    CNodeList a, b;
    int cnt = rk::ContourCrossParams(pass, ki, a, b, false);
    if (cnt > 1) ++q;
    tp.AppendDoubles(a);
    ti.AppendDoubles(b);
  }
  if (tp.Count() < 2) return true;
  tp.SortDoublesWith(ti);
  double z0 = z;
  auto piece = [&](double t1, double t2) {
    CContour* c = ToOwn(rk::TrimContour(pass, t1, t2, true), z0);
    if (!c) c = NewContour();
    c->pieceCount = q + 1;
    out.Append(c);
  };
  int n = tp.Count();
  piece(s_math.ParamMin(pass), tp.Head()->Double());
  AppendIslandLoop(pass, out, tp.Head()->Double(), ti.Head()->Double());
  for (int j = 2; j < n - 1; j += 2) {
    piece(tp.NodeAt(j - 1)->Double(), tp.NodeAt(j)->Double());
    AppendIslandLoop(pass, out, tp.NodeAt(j)->Double(), ti.NodeAt(j)->Double());
  }
  piece(tp.Tail()->Double(), s_math.ParamMax(pass));
  return false;
}

void CRegionNode::AppendIslandLoop(MbContour* pass, CNodeList& out, double tPass, double tIsland) {
  double x = 0, y = 0;
  s_math.PointAtParam(pass, tPass, x, y);
  for (CNode* n = islandOffsets.Head(); n; n = n->next) {
    CContour* island = C(n);
    if (BypassedFlag(island) || !island->ClassifyPoint(x, y, 1)) continue;
    BypassedFlag(island) = 1;
    MbContour* ki = rk::OffsetContour(s_math.ToMbContour(island, 1), 0.0);
    if (!ki) continue;
    s_math.SetContourStart(ki, tIsland);
    CContour* loop = ToOwn(ki, z);
    if (!loop) continue;
    if (out.IsEmpty()) {
      out.Append(loop);
    } else {
      C(out.Tail())->AppendCopy(loop);
      FreeContour(loop);
    }
    return;
  }
}

void CRegionNode::LinkAlongContour(MbContour* k, CContour* prev, double tNext, double tPrev, bool sameColumn) {
  MbContour* fwd = rk::TrimContour(k, tNext, tPrev, true);
  MbContour* back = rk::TrimContour(k, tNext, tPrev, false);
  MbContour* use = back;
  if (fwd && (!back || s_math.ContourLength(fwd) < s_math.ContourLength(back))) use = fwd;
  if (!use) return;
  if (sameColumn || s_math.ContourLength(use) < 4 * toolRadius) {
    CContour* piece = ToOwn(use, z);
    if (!piece) return;
    piece->Reverse();
    prev->AppendCopy(piece);
    FreeContour(piece);
  }
}

namespace {
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  double u = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  u = u < 0 ? 0 : (u > 1 ? 1 : u);
  return std::hypot(px - ax - u * dx, py - ay - u * dy);
}

double DistanceToElement(const CElement* e, double x, double y);

// The material two tool centres `apart` mm apart on the boundary leave
// standing against the wall between them, where it is deepest (half way):
// the rows of a zigzag or of row passes that end on a wall leave this much
// of it between their ends on the side no link runs along (0.15 for a D10
// tool and a step of 2.5).
double CuspBetween(double apart, double toolRadius) {
  return std::sqrt(toolRadius * toolRadius + apart * apart / 4) - toolRadius;
}

// Whether the node's boundary nearest to (x, y), a point of its tool-centre
// boundary, is a side open to the stock: the tool passes there beyond the
// material, and what its ends leave between them is none.
bool AlongStockSide(CRegionNode& n, double x, double y) {
  CContour* b = n.GetBoundary();
  if (!b) return false;
  const CElement* nearest = nullptr;
  double best = 1e300;
  for (CNode* e = b->elements.Head(); e; e = e->next) {
    const double d = DistanceToElement(e->As<CElement>(), x, y);
    if (d < best) best = d, nearest = e->As<CElement>();
  }
  return nearest && nearest->isSour;
}

// The material a way along the tool-centre boundary between two tool
// centres stands off them: how far the boundary bulges off the straight way
// between them, and, along a wall, the cusp the two leave on it.
double StandOff(CRegionNode& n, MbContour* way, double bulge, double ax, double ay, double bx, double by) {
  double mx = 0, my = 0;
  s_math.PointAtParam(way, (s_math.ParamMin(way) + s_math.ParamMax(way)) / 2, mx, my);
  if (AlongStockSide(n, mx, my)) return bulge;
  return bulge + CuspBetween(std::hypot(bx - ax, by - ay), n.toolRadius);
}

// Two rows of a column meet the boundary on both sides; the zigzag links
// them on one side only. On the other side the rows leave material along
// the wall: the cusp between their ends, and more where the boundary
// between them bulges away from the straight way between them (the round
// end of a slot, a small round pocket). Where that stands off by kBulge or
// more, the later row runs out along the boundary to the earlier row's end
// and back. `row` ends at (fx, fy); (tx, ty) is the other row's end. The
// spur keeps to the side the link does not take: of the two ways round, the
// one that does not pass the linked end (lx, ly) when that lies on the
// boundary (in a small region the linked side may be the shorter way).
// A spur along `way` when the boundary there bulges off the way between the
// row ends and keeps off the islands; whether it was added.
bool AppendSpurAlong(CRegionNode& n, MbContour* way, CContour* row, double fx, double fy, double tx, double ty) {
  if (!way) return false;
  const double length = s_math.ContourLength(way);
  if (!(length > g_Tolerance) || length > 4 * n.toolRadius + n.step) return false;
  const double p0 = s_math.ParamMin(way), p1 = s_math.ParamMax(way);
  const int samples = std::max(8, static_cast<int>(std::ceil(length / 0.1)));
  double bulge = 0;
  for (int i = 1; i < samples; ++i) {
    double x = 0, y = 0;
    s_math.PointAtParam(way, p0 + (p1 - p0) * i / samples, x, y);
    // never along an island: the boundary there is no place for the tool
    if (InsideAnIsland(n, x, y)) return false;
    bulge = std::max(bulge, SegmentDistance(x, y, fx, fy, tx, ty));
  }
  if (StandOff(n, way, bulge, fx, fy, tx, ty) < kBulge) return false;
  CContour* piece = ToOwn(way, n.z);
  if (!piece || piece->Count() == 0) {
    FreeContour(piece);
    return false;
  }
  double sx = 0, sy = 0;
  piece->GetStartPoint(sx, sy);
  if (!SamePoint2DTol(sx, sy, fx, fy, 1e-3)) piece->Reverse();
  row->AppendCopy(piece);
  piece->Reverse();
  row->AppendCopy(piece);
  FreeContour(piece);
  return true;
}

void AppendBoundarySpur(CRegionNode& n, MbContour* t, CContour* row, double fx, double fy, double tx, double ty,
                        bool linked, double lx, double ly) {
  if (SamePoint2D(fx, fy, tx, ty)) return;
  const double t1 = s_math.NearestParam(t, fx, fy), t2 = s_math.NearestParam(t, tx, ty);
  MbContour* fwd = rk::TrimContour(t, t1, t2, true);
  MbContour* back = rk::TrimContour(t, t1, t2, false);
  MbContour* shorter = back;
  if (fwd && (!back || s_math.ContourLength(fwd) < s_math.ContourLength(back))) shorter = fwd;
  if (linked && fwd && back) {
    // the forward way from t1 runs over the parameters up to t2 (modulo the
    // closed boundary's period)
    const double period = s_math.ParamMax(t) - s_math.ParamMin(t);
    auto ahead = [period](double from, double to) {
      double d = std::fmod(to - from, period);
      return d < 0 ? d + period : d;
    };
    const double tl = s_math.NearestParam(t, lx, ly);
    if (period > 0 && !SamePoint2D(lx, ly, fx, fy) && !SamePoint2D(lx, ly, tx, ty)) {
      MbContour* unlinked = ahead(t1, tl) < ahead(t1, t2) ? back : fwd;
      // (where that side is too long for a spur, the shorter way still
      // reaches what lies between the link and the rows' ends)
      if (s_math.ContourLength(unlinked) <= 4 * n.toolRadius + n.step) {
        AppendSpurAlong(n, unlinked, row, fx, fy, tx, ty);
        return;
      }
    }
  }
  AppendSpurAlong(n, shorter, row, fx, fy, tx, ty);
}

// Distance of a point from a move at the level.
double DistanceToElement(const CElement* e, double x, double y) {
  if (e->type != 'A' && e->type != 'C') return SegmentDistance(x, y, e->sx, e->sy, e->ex, e->ey);
  const double d = std::fabs(std::hypot(x - e->cx, y - e->cy) - e->radius);
  if (e->type == 'C') return d;
  // on the arc's sweep when the point's angle lies between its ends in the
  // arc's sense; else the nearer end
  const double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx), a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
  const double a = std::atan2(y - e->cy, x - e->cx);
  auto ccw = [](double from, double to) {
    double v = std::fmod(to - from, 2 * M_PI);
    return v < 0 ? v + 2 * M_PI : v;
  };
  const bool inside = e->direction > 0 ? ccw(a1, a) <= ccw(a1, a0) : ccw(a0, a) <= ccw(a0, a1);
  if (inside) return d;
  return std::min(std::hypot(x - e->sx, y - e->sy), std::hypot(x - e->ex, y - e->ey));
}

// Inserts `way` and its reverse into the first pass standing at the way's
// start (an element's end or the first element's start); whether one was.
bool InsertOutAndBack(CNodeList& passes, CContour* way) {
  double wx = 0, wy = 0;
  way->GetStartPoint(wx, wy);
  for (CNode* p = passes.Head(); p; p = p->next) {
    CContour* pass = C(p);
    CElement* first = pass->ElementAt(0);
    if (!first) continue;
    const void* after = nullptr;
    bool atStart = SamePoint2DTol(first->sx, first->sy, wx, wy, 1e-3);
    if (!atStart)
      for (CNode* e = pass->elements.Head(); e && !after; e = e->next)
        if (SamePoint2DTol(e->As<CElement>()->ex, e->As<CElement>()->ey, wx, wy, 1e-3)) after = e->Ptr();
    if (!atStart && !after) continue;
    std::vector<CElement*> run;
    for (CNode* e = way->elements.Head(); e; e = e->next) run.push_back(e->As<CElement>()->Clone());
    CContour* back = CopyContour(way);
    back->Reverse();
    for (CNode* e = back->elements.Head(); e; e = e->next) run.push_back(e->As<CElement>()->Clone());
    FreeContour(back);
    if (atStart) {
      for (size_t i = run.size(); i-- > 0;) pass->elements.InsertBefore(0, run[i]);
    } else {
      for (CElement* e : run) {
        pass->elements.InsertAfter(after, e);
        after = e;
      }
    }
    return true;
  }
  return false;
}

// The rows meet the boundary at the crossings and the tool centre comes to
// the boundary there; between two crossings next to each other along it the
// boundary may stand off the straight way between them: the cap of a lobe
// lower than the area's top between two rows, the tip of a wedge between a
// wall and a grown island, a round side bulging between two rows of
// different columns; along a wall, the tool at the two crossings leaves the
// cusp between them even where the boundary runs straight. Where no pass or
// link already runs along such a stretch, the material past it stands, up
// to its stand-off wide: a pass standing at one of its ends runs out along
// it and back.
void SweepStandingStretches(CRegionNode& n, MbContour* t, Crossings& crossings, CNodeList& passes) {
  if (crossings.size() < 2) return;
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
  Crossings unique;
  for (const Crossing& c : crossings)
    if (unique.empty() || !SamePoint2D(unique.back().x, unique.back().y, c.x, c.y)) unique.push_back(c);
  if (unique.size() > 2 && SamePoint2D(unique.back().x, unique.back().y, unique.front().x, unique.front().y))
    unique.pop_back();
  if (unique.size() < 2) return;
  struct Box {
    double x0, x1, y0, y1;
  };
  std::vector<Box> boxes;
  for (CNode* p = passes.Head(); p; p = p->next) {
    Box b{0, 0, 0, 0};
    C(p)->GetBox(b.x0, b.x1, b.y0, b.y1);
    boxes.push_back(b);
  }
  std::vector<CContour*> ways;
  for (size_t i = 0; i < unique.size(); ++i) {
    const Crossing& a = unique[i];
    const Crossing& b = unique[(i + 1) % unique.size()];
    MbContour* way = rk::TrimContour(t, a.t, b.t, true);
    if (!way) continue;
    const double length = s_math.ContourLength(way);
    if (!(length > g_Tolerance)) continue;
    const double p0 = s_math.ParamMin(way), p1 = s_math.ParamMax(way);
    const int samples = std::max(8, static_cast<int>(std::ceil(length / 0.1)));
    std::vector<std::pair<double, double>> pts;
    double bulge = 0;
    for (int k = 1; k < samples; ++k) {
      double x = 0, y = 0;
      s_math.PointAtParam(way, p0 + (p1 - p0) * k / samples, x, y);
      pts.emplace_back(x, y);
      bulge = std::max(bulge, SegmentDistance(x, y, a.x, a.y, b.x, b.y));
    }
    if (StandOff(n, way, bulge, a.x, a.y, b.x, b.y) < kBulge) continue;
    bool clear = true, standing = false;
    for (const auto& q : pts) {
      if (InsideAnIsland(n, q.first, q.second)) {
        clear = false;
        break;
      }
      if (standing) continue;
      double nearest = 1e300;
      int j = 0;
      for (CNode* p = passes.Head(); p && nearest > kBulge; p = p->next, ++j) {
        const Box& bx = boxes[j];
        if (q.first < bx.x0 - kBulge || q.first > bx.x1 + kBulge || q.second < bx.y0 - kBulge ||
            q.second > bx.y1 + kBulge)
          continue;
        for (CNode* e = C(p)->elements.Head(); e && nearest > kBulge; e = e->next)
          if (!e->As<CElement>()->isSour) nearest = std::min(nearest, DistanceToElement(e->As<CElement>(), q.first, q.second));
      }
      if (nearest > kBulge) standing = true;
    }
    if (!clear || !standing) continue;
    CContour* w = ToOwn(way, n.z);
    if (!w || w->Count() == 0) {
      FreeContour(w);
      continue;
    }
    double sx = 0, sy = 0;
    w->GetStartPoint(sx, sy);
    if (!SamePoint2DTol(sx, sy, a.x, a.y, 1e-3)) w->Reverse();
    ways.push_back(w);
  }
  // inserted once all are found: the passes judged above are the rows and links alone
  for (CContour* w : ways) {
    if (!InsertOutAndBack(passes, w)) {
      w->Reverse();
      InsertOutAndBack(passes, w);
    }
    FreeContour(w);
  }
  crossings.clear();
}

void SplitAtIslands(CRegionNode& n, CNodeList& passes) {
  CNodeList split;
  for (CNode* p = passes.Head(); p; p = p->next) {
    MbContour* kp = s_math.ToMbContour(C(p), 0);
    if (n.SplitPassAtIslands(kp, split)) split.Append(CopyContour(C(p)));
    s_math.ReleaseContour(kp);
  }
  if (split.IsEmpty()) return;
  FreeContourList(passes);
  n.GroupPiecesIntoColumns(split, passes);
}
}  // namespace

void CRegionNode::AssembleRowPasses(MbContour* t, CNodeList& lines) {
  CNodeList grouped;
  Crossings crossings;
  CutAtBoundary(*this, t, lines, grouped, nullptr, &crossings);
  SplitAtIslands(*this, grouped);
  SweepStandingStretches(*this, t, crossings, grouped);
  lines.AppendList(grouped);
}

void CRegionNode::AssembleZigzagPasses(MbContour* t, CNodeList& lines) {
  CContour* border = nullptr;
  if (isBorderPass && !isChildrenFirst && !lines.IsEmpty() && C(lines.Head())->Count() > 1) {
    border = C(lines.Head());
    lines.RemoveAt(0);
  }
  CNodeList grouped;
  Crossings crossings;
  CutAtBoundary(*this, t, lines, grouped, nullptr, &crossings);
  SplitAtIslands(*this, grouped);
  // links along the boundary or an island
  for (CNode* p = grouped.Head(); p && p->next; p = p->next) {
    CContour* a = C(p);
    CContour* b = C(p->next);
    bool sameColumn = a->pieceCount == b->pieceCount && a->pieceCount != -1;
    double ex = 0, ey = 0, sx = 0, sy = 0;
    a->GetEndPoint(ex, ey);
    b->GetStartPoint(sx, sy);
    if (sameColumn) {
      // the side the zigzag does not link: from the later row's end back to
      // the earlier row's start
      double as = 0, ay0 = 0, be = 0, bey = 0;
      a->GetStartPoint(as, ay0);
      b->GetEndPoint(be, bey);
      if (s_math.PointOnContour(t, as, ay0) && s_math.PointOnContour(t, be, bey))
        AppendBoundarySpur(*this, t, b, be, bey, as, ay0, s_math.PointOnContour(t, ex, ey), ex, ey);
    }
    if (s_math.PointOnContour(t, ex, ey) && s_math.PointOnContour(t, sx, sy)) {
      LinkAlongContour(t, a, s_math.NearestParam(t, sx, sy), s_math.NearestParam(t, ex, ey), sameColumn);
    } else {
      for (CNode* i = islandOffsets.Head(); i; i = i->next) {
        MbContour* ki = s_math.ToMbContour(C(i), 1);
        if (s_math.PointOnContour(ki, ex, ey) && s_math.PointOnContour(ki, sx, sy))
          LinkAlongContour(ki, a, s_math.NearestParam(ki, sx, sy), s_math.NearestParam(ki, ex, ey), sameColumn);
      }
    }
  }
  SweepStandingStretches(*this, t, crossings, grouped);
  if (border) lines.Append(border);
  lines.AppendList(grouped);
}

void CRegionNode::RapidOverOpenIslands(CNodeList& list) {
  if (openIslandOffsets.IsEmpty()) return;
  for (CNode* p = list.Head(); p; p = p->next) {
    CContour* pass = C(p);
    for (CNode* e = pass->elements.Head(); e; e = e->next) {
      CElement* el = e->As<CElement>();
      if (el->type != 'L') continue;
      for (CNode* o = openIslandOffsets.Head(); o; o = o->next)
        if (C(o)->ClassifyPoint(el->sx, el->sy, 0) && C(o)->ClassifyPoint(el->ex, el->ey, 0)) el->isSour = 1;
    }
  }
}

void CRegionNode::BuildZigzag() {
  CContour* b = GetBoundary();
  if (!b) return;
  int n = OpenChainCount(b);
  if ((n == 1 && !b->AllIsSour()) || isIslandBypass) {
    isChildrenFirst = 0;
    cycleType = 1;
    BuildLoops();
    PruneEmptyChildren();
    AddIslandRings(nullptr);
    cycleType = 1;
    return;
  }
  MbContour* t = nullptr;
  CContour* tc = nullptr;
  if (!ToolCentreBoundary(*this, t, tc)) return;
  CNodeList p;
  if (isBorderPass && !isChildrenFirst) p.Append(CopyContour(tc));
  if (isAxisY) MakeZigzagLinesY(t, p);
  else MakeZigzagLinesX(t, p);
  AssembleZigzagPasses(t, p);
  if (isBorderPass && isChildrenFirst) {
    if (!p.IsEmpty()) {
      CContour* last = C(p.Tail());
      double ex = 0, ey = 0;
      last->GetEndPoint(ex, ey);
      if (s_math.PointOnContour(t, ex, ey)) {
        MbContour* kt = rk::OffsetContour(t, 0.0);
        if (kt) {
          s_math.SetContourStart(kt, s_math.NearestParam(kt, ex, ey));
          if (CContour* loop = ToOwn(kt, z)) p.Append(loop);
        }
      }
    } else {
      p.Append(CopyContour(tc));
    }
  }
  FreeContour(tc);
  passes.AppendList(p);
  RapidOverOpenIslands(passes);
  if (!passes.IsEmpty() && n > 1) AddLeadInArc(C(passes.Head()));
}

void CRegionNode::BuildRows() {
  CContour* b = GetBoundary();
  if (!b) return;
  int n = OpenChainCount(b);
  if (n == 0 || (n == 1 && !b->AllIsSour()) || isIslandBypass) {
    // the region is cleared by offset loops: it is built, ordered, linked and
    // collected as offset loops are
    isChildrenFirst = n == 0 ? 1 : 0;
    cycleType = 1;
    BuildLoops();
    if (isChildrenFirst) BuildChildrenByNearest();
    PruneEmptyChildren();
    AddIslandRings(nullptr);
    cycleType = 1;
    return;
  }
  MbContour* t = nullptr;
  CContour* tc = nullptr;
  if (!ToolCentreBoundary(*this, t, tc)) return;
  FreeContour(tc);
  CNodeList p;
  if (isAxisY) MakeRowLinesY(t, p);
  else MakeRowLinesX(t, p);
  AssembleRowPasses(t, p);
  passes.AppendList(p);
  RapidOverOpenIslands(passes);
  if (!passes.IsEmpty() && n > 1) AddLeadInArc(C(passes.Head()));
}
