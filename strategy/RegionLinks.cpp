// Links between the passes of a region node, its entries and plunges, the
// lead-in arcs, open-chain extensions and loop entries, and the preparation
// of open boundaries.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreMessages.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "core/ToolClearance.h"
#include "operation/Mill.h"
#include "operation/MillEntries.h"
#include "operation/PlungeRecord.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbSolid.h"
#include "setup/SPID.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {
CMathFacade s_math;
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }
CRegionNode* N(CNode* n) { return n ? n->As<CRegionNode>() : nullptr; }

void Rapid(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2) {
  AddLine(c, x1, y1, z1, x2, y2, z2, 1);
}
void Feed(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2) {
  AddLine(c, x1, y1, z1, x2, y2, z2, 0);
}
// A vertical feed move down into the level: at the plunge record's own feed
// when the operation has one, the cutting feed restored after it.
void Plunge(CMill* op, CContour* c, double x, double y, double zTop, double z) {
  const CParamPlungeZ* rec = op ? op->GetPlungeZ() : nullptr;
  const bool ownFeed = rec && rec->isOwnFeed && std::fabs(op->Spod - rec->Feed) >= 0.01;
  if (ownFeed) ChangeFeed(op, c, op->Nshp, rec->Feed);
  Feed(c, x, y, zTop, x, y, z);
  if (ownFeed) ChangeFeed(op, c, op->Nshp, op->Spod);
}
CContour* StockOutline(CMill* op) { return op ? LevelStockSection(op->pRegion) : nullptr; }
int CrossCount(MbContour* a, MbContour* b) {
  CNodeList ta, tb;
  return rk::ContourCrossParams(a, b, ta, tb, false);
}

// A pendulum swings along X to both sides of its point. At the first pass's
// start, as a rule a corner of the area the tool centre may take, half of
// that swing lies outside the area: the moves the wall guard then cuts off
// leave the tool to leave the material between swings. The swing is turned
// along the pass's first move and set ahead by half its width, so that it
// runs between the pass's start and a point on that move; its lead-in, a
// feed move at the approach height, goes too: the tool comes down to where
// the swing begins. (cx, cy) becomes the point where the pendulum ends.
void AlignPendulum(CContour* entry, const CParamPlungeZ& rec, const CContour* pass, double& cx, double& cy) {
  if (!entry || !pass || !rec.isSegments || std::clamp(rec.SegmentsPerTurn, 2, 100) != 2) return;
  double dx = 0, dy = 0;
  for (CNode* n = pass->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    const double len = std::hypot(e->ex - e->sx, e->ey - e->sy);
    if (e->type != 'L' || len < 1e-6) continue;
    dx = (e->ex - e->sx) / len;
    dy = (e->ey - e->sy) / len;
    break;
  }
  if (dx == 0 && dy == 0) return;
  const double half = rec.Diameter / 2;
  for (CNode* n = entry->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type != 'L' && e->type != 'A') continue;  // feed changes
    if (e->type == 'L' && std::fabs(e->sz - e->ez) < 1e-9) {
      entry->elements.Remove(e);
      delete e;
    }
    break;
  }
  entry->Rotate(cx, cy, dx, -dy);
  entry->Move(half * dx, half * dy, 0);
  cx += half * dx;
  cy += half * dy;
}

// A closed pass turned to start at its element start nearest to (x, y). The
// spindle and feed change in front of it (a finishing pass's) stays in
// front, moved to the new start: the pass is cut at its own values from its
// first move.
void StartNearest(CContour* o, double x, double y) {
  std::vector<CElement*> changes;
  while (o->Count() > 0 && o->elements.Head()->As<CElement>()->type == 'R') {
    changes.push_back(o->elements.Head()->As<CElement>());
    o->elements.RemoveAt(0);
  }
  if (o->Count() > 1) StartAt(o, o->NearestElementStart(x, y));
  double sx = 0, sy = 0, sz = 0;
  if (o->Count() > 0) o->GetStartPoint3D(sx, sy, sz);
  for (size_t k = changes.size(); k-- > 0;) {
    CElement* e = changes[k];
    if (o->Count() > 0) {
      e->sx = e->ex = sx;
      e->sy = e->ey = sy;
      e->sz = e->ez = sz;
    }
    o->elements.InsertBefore(0, e);
  }
}
}  // namespace

// ------------------------------------------------------------ links

void CRegionNode::BuildLinks() {
  int n = passes.Count();
  if (n == 0) return;
  FreeContourList(links);
  CContour* b = GetBoundary();
  if (!b || OpenChainCount(b) != 1) {
    int i = 1;
    for (CNode* a = passes.Head(); a && a->next; a = a->next, ++i) {
      double x = 0, y = 0;
      C(a)->GetEndPoint(x, y);
      BuildLink(i, C(a->next), x, y, links);
    }
    if (cycleType == 0 || !isChildrenFirst)
      for (CNode* c = children.Head(); c; c = c->next) N(c)->BuildLinks();
    return;
  }
  for (CNode* na = passes.Head(); na && na->next; na = na->next) {
    CContour* a = C(na);
    CContour* pb = C(na->next);
    double ex = 0, ey = 0, px = 0, py = 0;
    a->GetEndPoint(ex, ey);
    pb->GetStartPoint(px, py);
    if (SamePoint2D(ex, ey, px, py)) {
      links.Append(nullptr);
      continue;
    }
    CContour* h = nullptr;
    double mx = (ex + px) / 2, my = (ey + py) / 2;
    for (CNode* c = islandOffsets.Head(); c && !h; c = c->next)
      if (C(c)->ClassifyPoint(mx, my, 0)) h = C(c);
    CContour* link = NewContour();
    if (a->pieceCount < 2) {
      if (h || HasLeadsFlag(pb) || Distance2D(ex, ey, px, py) > rapidMinDist || cycleType == 2) {
        if (operation && !b->AllIsSour()) {
          AddLeadInArc(pb);
          pb->GetStartPoint(px, py);
        }
        Rapid(link, ex, ey, z, ex, ey, Hs());
        Rapid(link, ex, ey, Hs(), px, py, Hs());
        Rapid(link, px, py, Hs(), px, py, zApproach);
        Plunge(operation, link, px, py, zApproach, z);
      } else {
        Feed(link, ex, ey, z, px, py, z);
      }
    } else if (!h) {
      Feed(link, ex, ey, z, px, py, z);
    } else {
      MbContour* kh = s_math.ToMbContour(h, 1);
      double te = s_math.NearestParam(kh, ex, ey), tp = s_math.NearestParam(kh, px, py);
      MbContour* back = rk::TrimContour(kh, te, tp, false);
      MbContour* fwd = rk::TrimContour(kh, te, tp, true);
      MbContour* use = fwd && (!back || s_math.ContourLength(fwd) < s_math.ContourLength(back)) ? fwd : back;
      if (CContour* piece = ToOwn(use, z)) {
        FreeContour(link);
        link = piece;
      }
    }
    links.Append(link);
  }
  if (cycleType != 1 || !isChildrenFirst)
    for (CNode* c = children.Head(); c; c = c->next) N(c)->BuildLinks();
}

// The tool-centre area of the node's root: its outline moved in by the tool
// radius and the side allowance (as it is for a tool-centre outline).
MbContour* CRegionNode::ToolCentreArea() {
  CRegionNode* root = GetRoot();
  CContour* b = root->GetBoundary();
  if (!b) return nullptr;
  MbContour* k = s_math.ToMbContour(b, 1);
  double d = root->isToolCentre ? root->sideAllowance : root->toolRadius + root->sideAllowance;
  return d > 1e-9 ? rk::OffsetContour(k, d) : k;
}

// A feed link keeps the swept tool in the area already allowed to it: the
// tool centre never crosses an island grown by the tool radius nor leaves
// the tool-centre area. Crossings at the ends of the link (which lie on
// those contours) do not count. `skip` is a contour the path runs along.
bool CRegionNode::IsFeedPathClear(MbContour* g, MbContour* skip) {
  if (!g) return false;
  double t0 = s_math.ParamMin(g), t1 = s_math.ParamMax(g);
  double sx = 0, sy = 0, ex = 0, ey = 0;
  s_math.PointAtParam(g, t0, sx, sy);
  s_math.PointAtParam(g, t1, ex, ey);
  auto crossesInside = [&](MbContour* k) {
    CNodeList ta, xy;
    rk::ContourCrossPoints(g, k, ta, xy, true);
    for (CNode* q = xy.Head(); q && q->next; q = q->next->next) {
      double qx = q->Double(), qy = q->next->Double();
      if (Distance2D(qx, qy, sx, sy) > 1e-3 && Distance2D(qx, qy, ex, ey) > 1e-3) return true;
    }
    return false;
  };
  CRegionNode* root = GetRoot();
  std::vector<MbContour*> islandsK;
  for (CNode* c = root->islandOffsets.Head(); c; c = c->next) islandsK.push_back(s_math.ToMbContour(C(c), 1));
  MbContour* area = ToolCentreArea();
  bool clear = area != nullptr;
  for (MbContour* ki : islandsK)
    if (clear && ki != skip && crossesInside(ki)) clear = false;
  if (clear && area != skip && crossesInside(area)) clear = false;
  const int n = 16;
  for (int i = 1; i < n && clear; ++i) {
    double px = 0, py = 0;
    s_math.PointAtParam(g, t0 + (t1 - t0) * i / n, px, py);
    if (!CContour::ClassifyPointMb(area, px, py, 2)) clear = false;
    for (MbContour* ki : islandsK)
      if (clear && CContour::ClassifyPointMb(ki, px, py, 0)) clear = false;
  }
  for (MbContour* ki : islandsK) s_math.ReleaseContour(ki);
  return clear;
}

bool CRegionNode::IsFeedLinkClear(double x1, double y1, double x2, double y2) {
  MbContour* g = rk::MakeLineContour(x1, y1, x2, y2);
  bool clear = IsFeedPathClear(g, nullptr);
  s_math.ReleaseContour(g);
  return clear;
}

// A feed link along the island that both points lie on (the shorter way
// round), when that way is clear; else null.
CContour* CRegionNode::FeedLinkAroundIsland(double x1, double y1, double x2, double y2) {
  for (CNode* c = GetRoot()->islandOffsets.Head(); c; c = c->next) {
    MbContour* ki = s_math.ToMbContour(C(c), 1);
    if (!s_math.PointOnContour(ki, x1, y1) || !s_math.PointOnContour(ki, x2, y2)) continue;
    double t1 = s_math.NearestParam(ki, x1, y1), t2 = s_math.NearestParam(ki, x2, y2);
    MbContour* fwd = rk::TrimContour(ki, t1, t2, true);
    MbContour* back = rk::TrimContour(ki, t1, t2, false);
    if (fwd && back && s_math.ContourLength(back) < s_math.ContourLength(fwd)) std::swap(fwd, back);
    for (MbContour* way : {fwd, back}) {
      if (!way || !IsFeedPathClear(way, ki)) continue;
      CContour* piece = ToOwn(way, z);
      if (!piece) continue;
      double sx = 0, sy = 0;
      piece->GetStartPoint(sx, sy);
      if (!SamePoint2D(sx, sy, x1, y1)) piece->Reverse();
      return piece;
    }
  }
  return nullptr;
}

namespace {

// How far the bodies tested against the part stand above the level and
// inside the tool: a floor at the level or a wall the tool runs along only
// touches them.
constexpr double kContact = 1e-3;

// The setup's part solid, or null.
MbSolid* SetupPart() {
  CSPID* setup = CurrentSPID();
  return setup ? setup->pPartSolid : nullptr;
}

// The body (deleted here) leaves the part alone; a body not made does not.
bool BodyMissesPart(MbSolid* body, MbSolid* part) {
  if (!body) return false;
  const bool hit = s_math.SolidsIntersect(body, part, false);
  s_math.DeleteSolid(body);
  return !hit;
}

// What the part's mesh in the NC system (made once per part and system,
// kept by the kernel) tells of a body; the exact intersection answers where
// it cannot tell.
template <class Ask>
MbBodyVerdict MeshVerdict(MbSolid* part, const Ask& ask) {
  std::unique_ptr<CToolClearance> mesh(s_math.ToolClearanceLSC(part));
  if (!mesh || !mesh->Ok()) return MbBodyVerdict::Unknown;
  return ask(*mesh);
}

bool Decided(MbBodyVerdict v, bool& misses) {
  if (v == MbBodyVerdict::Unknown) return false;
  misses = v == MbBodyVerdict::Clear;
  return true;
}

bool LinkBodyMisses(MbSolid* part, double x1, double y1, double x2, double y2, double w, double z) {
  bool misses = false;
  if (std::hypot(x2 - x1, y2 - y1) > g_Tolerance && w > 0 &&
      Decided(MeshVerdict(part, [&](const CToolClearance& m) {
                return m.BoxVerdict(x1, y1, x2, y2, w, z, z + CMathFacade::kLinkBodyHeight);
              }),
              misses))
    return misses;
  return BodyMissesPart(s_math.MakeLinkBody(x1, y1, x2, y2, w, z), part);
}

}  // namespace

bool CRegionNode::LinkBodyMissesPart(double x1, double y1, double x2, double y2) {
  MbSolid* part = SetupPart();
  return !part || LinkBodyMisses(part, x1, y1, x2, y2, toolRadius - kContact, z + kContact);
}

bool CRegionNode::HopMissesPart(double x1, double y1, double x2, double y2, double top) {
  MbSolid* part = SetupPart();
  if (!part) return true;
  // as tall above the top as the link body across
  constexpr double kAbove = 50;
  const double height = top - z + kAbove;
  // the move across first: what stands between is what the tool may meet
  return LinkBodyMisses(part, x1, y1, x2, y2, toolRadius - kContact, top + kContact) &&
         ToolAtPointMissesPart(x1, y1, z, height) && ToolAtPointMissesPart(x2, y2, z, height);
}

double CRegionNode::PartTopAlong(double x1, double y1, double x2, double y2) {
  MbSolid* part = SetupPart();
  if (!part) return -std::numeric_limits<double>::infinity();
  std::unique_ptr<CToolClearance> mesh(s_math.ToolClearanceLSC(part));
  if (!mesh || !mesh->Ok()) return std::numeric_limits<double>::quiet_NaN();
  CElement line;
  line.Init(x1, y1, z, x2, y2, z, 'L', 0);
  // a wall the tool runs along at the level, within the mesh's tolerance
  // of the tool, stays out
  return mesh->TopUnder(line, toolRadius - std::max(kContact, 2 * mesh->Deflection()));
}

bool CRegionNode::ToolAtPointMissesPart(double x, double y, double zz, double height) {
  MbSolid* part = SetupPart();
  if (!part) return true;
  const double r = toolRadius - kContact, bottom = zz + kContact;
  bool misses = false;
  if (2 * r >= 0.001 && height >= 0.001 &&
      Decided(MeshVerdict(part, [&](const CToolClearance& m) {
                return m.CylinderVerdict(x, y, r, bottom, bottom + height);
              }),
              misses))
    return misses;
  MbSolid* body = s_math.MakeCylinderSolid(x, y, bottom, 2 * r, height);
  if (body) s_math.TransformFromLSC(body, g_LSC);
  return BodyMissesPart(body, part);
}

void CRegionNode::CompleteLinks() {
  if (passes.Count() >= 2 && links.Count() != passes.Count() - 1) {
    // this node's own links only: its children keep theirs
    CNodeList kept;
    kept.AppendList(children);
    children.Clear();
    BuildLinks();
    children.AppendList(kept);
  }
  for (CNode* c = children.Head(); c; c = c->next) N(c)->CompleteLinks();
}

void CRegionNode::BuildFirstEntry(double x, double y) {
  if (passes.IsEmpty()) return;
  if (x < -100000 && y < -100000) C(passes.Head())->GetStartPoint(x, y);
  BuildLink(0, C(passes.Head()), x, y, entries);
}

// Whether a link from inside a sub-region may stay at the level: it keeps
// off the loops of the root (the outermost runs at the tool radius from the
// walls). A link of a child of the root may begin or end on them.
bool CRegionNode::KeepsInsideRootLoops(MbContour* g, KernelCopies& kernel) {
  if (!parent) return true;
  CRegionNode* root = GetRoot();
  if (root->passes.IsEmpty()) return false;
  const bool nearRoot = parent == root;
  const int first = CrossCount(g, kernel.Of(C(root->passes.Head())));
  if (first != 0 && !(nearRoot && first < 2)) return false;
  const int last = CrossCount(g, kernel.Of(C(root->passes.Tail())));
  return last == 0 || (nearRoot && last < 2);
}

// The link at the level from the tool at (x, y) to the start P0 of pass i;
// `made` stays false when the tool has to go over instead. A straight line
// that meets the pass before P0 stops where it first meets it and runs on
// along the pass, the shorter way, to P0.
CContour* CRegionNode::DirectLink(int i, CContour* o, double x, double y, double p0x, double p0y, bool& made) {
  made = false;
  CRegionNode* root = GetRoot();
  KernelCopies kernel;
  MbContour* g = rk::MakeLineContour(x, y, p0x, p0y);
  auto done = [&](CContour* link) {
    s_math.ReleaseContour(g);
    made = link != nullptr;
    return link;
  };
  int islandCrossings = 0;
  for (CNode* c = root->islandOffsets.Head(); c; c = c->next)
    if (!KernelCopies::Apart(C(c), g, g_Tolerance)) islandCrossings += CrossCount(g, kernel.Of(C(c)));
  if (islandCrossings >= 2) return done(nullptr);
  if (i == 1 && CrossCount(g, kernel.Of(C(passes.Head()))) >= 2) return done(nullptr);
  // where the line meets the pass other than at P0, nearest to the tool first
  MbContour* ko = kernel.Of(o);
  double mx = p0x, my = p0y, meetAt = 2;
  {
    CNodeList tg, xy;
    rk::ContourCrossPoints(g, ko, tg, xy, false);
    CNode* t = tg.Head();
    for (CNode* q = xy.Head(); q && q->next && t; q = q->next->next, t = t->next) {
      const double qx = q->Double(), qy = q->next->Double();
      if (Distance2D(qx, qy, p0x, p0y) <= 1e-6 || t->Double() >= meetAt) continue;
      meetAt = t->Double();
      mx = qx;
      my = qy;
    }
  }
  const bool meets = meetAt < 2;
  if (isFinishNode) {
    // a finishing piece is reached at the level only where it begins
    if (meets || !LinkBodyMissesPart(x, y, p0x, p0y)) return done(nullptr);
    CContour* l = NewContour();
    Feed(l, x, y, z, p0x, p0y, z);
    return done(l);
  }
  MbContour* line = meets ? rk::MakeLineContour(x, y, mx, my) : g;
  const bool straightPart = Distance2D(x, y, mx, my) > 1e-6;
  auto release = [&] {
    if (line != g) s_math.ReleaseContour(line);
  };
  if (straightPart && !KeepsInsideRootLoops(line, kernel)) {
    release();
    return done(nullptr);
  }
  CContour* v = NewContour();
  if (straightPart) Feed(v, x, y, z, mx, my, z);
  if (meets) {
    const double t1 = s_math.NearestParam(ko, mx, my), t2 = s_math.NearestParam(ko, p0x, p0y);
    MbContour* way = nullptr;
    if (IsClosed(o)) {
      MbContour* fwd = rk::TrimContour(ko, t1, t2, true);
      MbContour* back = rk::TrimContour(ko, t1, t2, false);
      way = fwd && (!back || s_math.ContourLength(fwd) <= s_math.ContourLength(back)) ? fwd : back;
    } else {
      way = rk::TrimContour(ko, std::min(t1, t2), std::max(t1, t2), true);
    }
    CContour* along = ToOwn(way, z);
    if (!along) {
      FreeContour(v);
      release();
      return done(nullptr);
    }
    double sx = 0, sy = 0;
    along->GetStartPoint(sx, sy);
    if (!SamePoint2D(sx, sy, mx, my)) along->Reverse();
    for (CNode* e = along->elements.Head(); e; e = e->next) e->As<CElement>()->isSour = 0;
    v->AppendCopy(along);
    FreeContour(along);
  }
  bool keep;
  if (parent) {
    keep = !straightPart || CrossCount(line, kernel.Of(root->GetBoundary())) <= 1;
  } else {
    MbContour* kb = kernel.Of(GetBoundary());
    MbContour* tc = isToolCentre ? kb : rk::OffsetContour(kb, toolRadius);
    const double cx = (x + mx) / 2, cy = (y + my) / 2;
    keep = tc && CContour::ClassifyPointMb(tc, cx, cy, 0);
    if (!keep) {
      // over the material between, at the approach height, where the tool
      // rising, crossing and coming down leaves the part alone; else over
      // at the safe height
      FreeContour(v);
      release();
      if (!HopMissesPart(x, y, p0x, p0y, zApproach)) return done(nullptr);
      CContour* l = NewContour();
      Rapid(l, x, y, z, x, y, zApproach);
      Rapid(l, x, y, zApproach, p0x, p0y, zApproach);
      Plunge(operation, l, p0x, p0y, zApproach, z);
      return done(l);
    }
  }
  // the tool's body along the straight part stays off the part
  if (keep && straightPart) keep = LinkBodyMissesPart(x, y, mx, my);
  release();
  if (!keep) {
    FreeContour(v);
    return done(nullptr);
  }
  return done(v);
}

void CRegionNode::BuildLink(int i, CContour* o, double x, double y, CNodeList& target) {
  if (!GetBoundary() || !o) {
    target.Append(nullptr);
    return;
  }
  double p0x = 0, p0y = 0;
  o->GetStartPoint(p0x, p0y);
  if (cycleType == 0 || cycleType == 2) {
    if (SamePoint2D(x, y, p0x, p0y)) {
      target.Append(nullptr);
      return;
    }
    CContour* l = NewContour();
    CContour* around = nullptr;
    bool straight = cycleType == 0 && Distance2D(x, y, p0x, p0y) < 3 * toolRadius && IsFeedLinkClear(x, y, p0x, p0y);
    if (!straight && cycleType == 0 && Distance2D(x, y, p0x, p0y) < 3 * toolRadius)
      around = FeedLinkAroundIsland(x, y, p0x, p0y);
    if (straight) {
      Feed(l, x, y, z, p0x, p0y, z);
    } else if (around) {
      FreeContour(l);
      l = around;
    } else {
      double down = cycleType == 0 ? Hq() : zApproach;
      Rapid(l, x, y, z, x, y, Hs());
      Rapid(l, x, y, Hs(), p0x, p0y, Hs());
      Rapid(l, p0x, p0y, Hs(), p0x, p0y, down);
      Plunge(operation, l, p0x, p0y, down, z);
    }
    target.Append(l);
    return;
  }
  // offset loops and medial axis
  if (CloseWithLine(o) && o->Count() > 1) {
    StartNearest(o, x, y);
    o->GetStartPoint(p0x, p0y);
  }
  if (isChildrenFirst && i > 0) {
    CContour* l = NewContour();
    Feed(l, x, y, z, p0x, p0y, z);
    target.Append(l);
    return;
  }
  double d = Distance2D(x, y, p0x, p0y);
  if (d < 1e-6) {
    target.Append(nullptr);
    return;
  }
  if (d < 2 * (Hq() - z + toolRadius)) {
    bool made = false;
    CContour* l = DirectLink(i, o, x, y, p0x, p0y, made);
    if (made) {
      target.Append(l);
      return;
    }
  }
  // rapid link with a plunge
  double mx = -10001, my = -10001;
  if (IsClosed(o)) FindEntryPoint(o, x, y, approachGap, mx, my);
  else {
    mx = p0x;
    my = p0y;
  }
  if (mx < -10000 && my < -10000) {
    isPlungeNeeded = 1;
    mx = p0x;
    my = p0y;
  }
  CContour* helix = nullptr;
  if (isPlungeNeeded && operation) {
    CParamPlungeZ* rec = RegionEntryRecord(operation);
    // down to the level itself, as the straight plunge goes
    if (!isIslandBypass && CheckHelixFits(this, mx, my, rec))
      helix = operation->BuildHelixEntry(this, mx, my, zApproach, zApproach - z, rec);
  }
  CContour* l = NewContour();
  Rapid(l, x, y, z, x, y, Hs());
  Rapid(l, x, y, Hs(), mx, my, Hs());
  Rapid(l, mx, my, Hs(), mx, my, Hq());
  if (helix) {
    l->AppendCopy(helix);
    FreeContour(helix);
  } else {
    Plunge(operation, l, mx, my, Hq(), z);
  }
  if (!SamePoint2D(mx, my, p0x, p0y)) Feed(l, mx, my, z, p0x, p0y, z);
  RegionPoint* pt = new RegionPoint;
  pt->x = mx;
  pt->y = my;
  pt->z = z;
  plungePoints.Append(pt);
  target.Append(l);
}

void CRegionNode::FindEntryPoint(CContour* o, double x, double y, double c, double& ox, double& oy) {
  double r = std::max(toolRadius, step) + (c < 0 ? 1e-4 : c);
  if (r < toolRadius) r = toolRadius;
  CNodeList refs;
  if (parent) GetRoot()->CollectLoopEnds(refs);
  CNode* on = passes.Find(o);
  if (on && on->prev) refs.Append(C(on->prev));
  if (refs.IsEmpty()) return;
  double sx = 0, sy = 0;
  o->GetStartPoint(sx, sy);
  MbContour* ko = s_math.ToMbContour(o, 1);
  CRegionNode* root = GetRoot();
  // the root's outline, its grown islands and the loops met converted once
  // for all the candidate points
  KernelCopies kernel;
  auto acceptable = [&](double px, double py) {
    if (!parent) return true;
    MbContour* g = rk::MakeLineContour(sx, sy, px, py);
    MbContour* kb = kernel.Of(root->GetBoundary());
    bool ok = CrossCount(g, kb) < 2;
    int n = 0;
    for (CNode* ci = root->islandOffsets.Head(); ci; ci = ci->next)
      if (!kernel.Apart(C(ci), g, g_Tolerance)) n += CrossCount(g, kernel.Of(C(ci)));
    s_math.ReleaseContour(g);
    return ok && n < 2;
  };
  double best = 1e9;
  bool found = false;
  MbContour* circle = rk::MakeCircle(sx, sy, r);
  for (int pass = 0; pass < 2 && !found; ++pass) {
    MbContour* probe = pass == 0 ? circle : rk::OffsetContour(ko, -r);
    if (!probe) break;
    for (CNode* rn = refs.Head(); rn; rn = rn->next) {
      // a loop whose box lies off the probe's has no point on it
      if (kernel.Apart(C(rn), probe, g_Tolerance)) continue;
      MbContour* kr = kernel.Of(C(rn));
      CNodeList ta, xy;
      rk::ContourCrossPoints(kr, probe, ta, xy, true);
      for (CNode* q = xy.Head(); q && q->next; q = q->next->next) {
        double dx = q->Double(), dy = q->next->Double();
        if (pass == 0) {
          MbContour* g = rk::MakeLineContour(x, y, dx, dy);
          bool crosses = CrossCount(g, ko) > 0;
          s_math.ReleaseContour(g);
          if (crosses) continue;
        }
        double d = pass == 0 ? Distance2D(x, y, dx, dy) : Distance2D(sx, sy, dx, dy);
        if (d < best && acceptable(dx, dy)) {
          best = d;
          ox = dx;
          oy = dy;
          found = true;
        }
      }
    }
  }
}

bool CRegionNode::CheckHelixFits(CRegionNode* node, double x, double y, CParamPlungeZ* rec) {
  if (!rec || (rec->isSegments && rec->SegmentsPerTurn == 2) || !rec->isHelix) return false;
  double rho = rec->Diameter / 2 + node->sideAllowance + (node->isToolCentre ? 0 : node->toolRadius);
  CRegionNode* root = node->GetRoot();
  MbContour* circle = rk::MakeCircle(x, y, rho);
  MbContour* kb = s_math.ToMbContour(root->GetBoundary(), 1);
  bool crossing = CrossCount(circle, kb) > 0;
  for (CNode* c = root->islandOffsets.Head(); c && !crossing; c = c->next) {
    MbContour* ki = s_math.ToMbContour(C(c), 1);
    crossing = CrossCount(circle, ki) > 0;
    s_math.ReleaseContour(ki);
  }
  bool allInside = true;
  for (CNode* e = root->GetBoundary()->elements.Head(); e && allInside; e = e->next)
    allInside = Distance2D(e->As<CElement>()->sx, e->As<CElement>()->sy, x, y) < rho - g_Tolerance;
  rec->isHelixNotRamp = (!crossing && !allInside) ? 1 : 0;
  s_math.ReleaseContour(kb);
  s_math.ReleaseContour(circle);
  return true;
}

void CRegionNode::BuildPlunge(CRegionNode* node, double x, double y, bool first) {
  if (!node) return;
  if (!node->GetBoundary() || node->passes.IsEmpty() || !node->operation || !C(node->passes.Head())) {
    node->entries.InsertBefore(0, nullptr);
    return;
  }
  CMill* op = node->operation;
  CParamPlungeZ* rec = RegionEntryRecord(op);
  bool ownFeed = rec && rec->isOwnFeed && std::fabs(op->Spod - rec->Feed) >= 0.01;
  double p0x = 0, p0y = 0;
  C(node->passes.Head())->GetStartPoint(p0x, p0y);
  CContour* bi = node->boundaryInitial;
  bool initialOpen = bi && !bi->AllIsSour() ? false : bi != nullptr;
  if (bi) {
    initialOpen = false;
    for (CNode* e = bi->elements.Head(); e; e = e->next) initialOpen = initialOpen || e->As<CElement>()->isSour;
  }
  int chains = OpenChainCount(node->GetBoundary());
  bool closed = (!initialOpen && chains != 1) ||
                (node->cycleType == 1 ? node->isChildrenFirst != 0 : chains == 0);
  double zz = node->z;
  double hs = node->Hs(), hq = node->Hq();
  CContour* entry = nullptr;
  double plungeX = p0x, plungeY = p0y;
  if (closed) {
    double cx = p0x, cy = p0y;
    CRegionNode* used = node;
    if (node->cycleType != 0 && node->isChildrenFirst) {
      if (CRegionNode* leaf = node->FindChildrenFirstLeaf()) used = leaf;
      node->FirstPassStart(cx, cy);
      p0x = cx;
      p0y = cy;
    }
    bool tested = false;
    if (first) {
      tested = CheckHelixFits(used, cx, cy, rec);
      if (rec && rec->isHelix) {
        // A helix, pendulum or ramp goes down to the level of the first pass,
        // as a straight plunge does: stopped short by the section lift it
        // left the pass to start with a descent of its own and cut its last
        // turn and its lead-out at a height no pass is at.
        entry = op->BuildHelixEntry(used, cx, cy, node->zApproach, node->zApproach - zz, rec);
        if (entry && entry->Count() == 0) {
          FreeContour(entry);
          entry = nullptr;
        }
        if (entry) AlignPendulum(entry, *rec, C(used->passes.Head()), cx, cy);
      }
      if (!entry) {
        // a straight plunge, also where neither helix nor ramp could be made
        entry = op->BuildStraightEntry(p0x, p0y, zz, node->zApproach - zz, rec);
        cx = p0x;
        cy = p0y;
      }
    } else {
      tested = !node->isIslandBypass && CheckHelixFits(node, cx, cy, rec);
      CContour* helix = tested ? op->BuildHelixEntry(node, cx, cy, node->zApproach, node->zApproach - zz, rec)
                               : nullptr;
      entry = NewContour();
      if (helix) {
        double wx = cx, wy = cy, wz = 0;
        helix->GetStartPoint3D(wx, wy, wz);
        Rapid(entry, x, y, zz, x, y, hs);
        Rapid(entry, x, y, hs, wx, wy, hs);
        Rapid(entry, wx, wy, hs, wx, wy, node->zApproach);
        entry->AppendCopy(helix);
        FreeContour(helix);
      } else {
        Rapid(entry, x, y, zz, x, y, hs);
        Rapid(entry, x, y, hs, p0x, p0y, hs);
        Rapid(entry, p0x, p0y, hs, p0x, p0y, node->zApproach);
        if (ownFeed) ChangeFeed(op, entry, op->Nshp, rec->Feed);
        Feed(entry, p0x, p0y, node->zApproach, p0x, p0y, zz);
        if (ownFeed) ChangeFeed(op, entry, op->Nshp, op->Spod);
        cx = p0x;
        cy = p0y;
      }
    }
    if (entry && !SamePoint2D(cx, cy, p0x, p0y)) {
      // from the plunge point to the first pass
      CContour* target = C((used == node ? node : used)->passes.Head());
      if (target) target->elements.InsertBefore(0, (new CElement)->Init(cx, cy, zz, p0x, p0y, zz, 'L', 0));
    }
    plungeX = cx;
    plungeY = cy;
    (void)tested;
    (used == node ? node : used)->entries.InsertBefore(0, entry);
  } else {
    double t = (node->cycleType == 1 || node->cycleType == 3) ? node->approachGap + node->toolRadius
               : node->GetBoundary()->AllIsSour()                ? node->approachGap
                                                                 : 0.0;
    double ax = p0x, ay = p0y;
    CContour* b = node->GetBoundary();
    CContour* fp = C(node->passes.Head());
    if (b->AllIsSour()) {
      if (!node->isIslandBypass) {
        if (fp->Count() == 1 && fp->ElementAt(0)->type == 'C') {
          node->AddLeadInArc(fp);
          fp->GetStartPoint(p0x, p0y);
          ax = p0x;
          ay = p0y;
        } else {
          if (!node->isChildrenFirst && IsClosed(fp)) {
            double minX = 0, maxX = 0, minY = 0, maxY = 0;
            b->GetBox(minX, maxX, minY, maxY);
            StartAt(fp, fp->NearestElementStart(maxX, maxY));
            fp->GetStartPoint(p0x, p0y);
          }
          double phi = fp->StartTangent();
          ax = p0x + t * std::cos(phi - g_Pi);
          ay = p0y + t * std::sin(phi - g_Pi);
        }
      }
    } else if (chains != 1) {
      CContour* bc = CopyContour(b);
      StartAfterIsSour(bc);
      CContour* sour = NewContour();
      for (CNode* e = bc->elements.Head(); e; e = e->next)
        if (e->As<CElement>()->isSour) sour->elements.Append(e->As<CElement>()->Clone());
      CNodeList list;
      SplitIntoChains(sour, list, true);
      double bx = 0, by = 0;
      bc->GetStartPoint(bx, by);
      CContour* chain = nullptr;
      for (CNode* c = list.Head(); c && !chain; c = c->next)
        if (C(c)->HasVertexAt(bx, by)) chain = C(c);
      if (chain) {
        double d = chain->StartTangent(), e = chain->EndTangent(), dir;
        if (std::fabs(d - e) < 1e-6) {
          dir = d - g_Pi;
        } else {
          double e2 = e - g_Pi;
          if (e2 < 1e-6) e2 += 2 * g_Pi;
          dir = (e2 + d) / 2;
          if (d > e2) dir -= g_Pi;
        }
        ax = p0x + t * std::cos(dir);
        ay = p0y + t * std::sin(dir);
        CContour* stock = StockOutline(op);
        bool bad = node->boundaryInitial && node->boundaryInitial->ClassifyPoint(ax, ay, 2);
        if (!bad && stock && op->nTypeMill != kMillRework) bad = stock->ClassifyPoint(ax, ay, 2);
        if (bad) {
          ax = p0x - t * std::cos(dir);
          ay = p0y - t * std::sin(dir);
        }
      } else if (node->cycleType != 1) {
        ShowCoreMessage(u"Не определена точка врезания");
      }
      FreeContourList(list);
      FreeContour(sour);
      FreeContour(bc);
    }
    entry = NewContour();
    if (!first) {
      Rapid(entry, x, y, zz, x, y, hs);
      Rapid(entry, x, y, hs, ax, ay, hs);
      Rapid(entry, ax, ay, hs, ax, ay, hq);
    }
    // the feed change to the plunge feed goes in front of the descent: after
    // the rapids, or as the entry's first element when there are none
    if (ownFeed && !first) ChangeFeed(op, entry, op->Nshp, rec->Feed);
    Feed(entry, ax, ay, hq, ax, ay, zz);
    if (ownFeed && first) InsertFeed(op, entry, op->Nshp, rec->Feed);
    if (ownFeed) ChangeFeed(op, entry, op->Nshp, op->Spod);
    Feed(entry, ax, ay, zz, p0x, p0y, zz);
    entry->elements.Tail()->As<CElement>()->markDescent = 1;
    node->entries.InsertBefore(0, entry);
    plungeX = ax;
    plungeY = ay;
  }
  RegionPoint* pt = new RegionPoint;
  pt->x = plungeX;
  pt->y = plungeY;
  pt->z = zz;
  node->plungePoints.Append(pt);
}

// ------------------------------------------------------------ leads and loop entries

double CRegionNode::AddLeadInArc(CContour* pass) {
  double a = approachGap;
  if (cycleType != 1 && toolRadius > step) a += toolRadius - step;
  if (a < 0.001) return 0.001;
  double phi = pass->StartTangent() * 180.0 / g_Pi;
  CElement* plus = MakeLeadInArc(pass, a, phi, 1);
  CElement* minus = MakeLeadInArc(pass, a, phi, -1);
  CContour* stock = StockOutline(operation);
  CElement* chosen = nullptr;
  if (plus && minus && stock) {
    plus->lead = minus->lead = 1;
    MbContour* ks = s_math.ToMbContour(stock, 1);
    MbContour* c1 = rk::MakeCircle(plus->sx, plus->sy, toolRadius + 0.1);
    MbContour* c2 = rk::MakeCircle(minus->sx, minus->sy, toolRadius + 0.1);
    bool in1 = s_math.ContourInContour(ks, c1, false), in2 = s_math.ContourInContour(ks, c2, false);
    if (in1) chosen = in2 ? nullptr : minus;
    else if (in2) chosen = plus;
    else
      chosen = s_math.DistanceToContour(ks, plus->sx, plus->sy) > s_math.DistanceToContour(ks, minus->sx, minus->sy)
                   ? plus
                   : minus;
    s_math.ReleaseContour(c1);
    s_math.ReleaseContour(c2);
    s_math.ReleaseContour(ks);
  }
  if (chosen) pass->elements.InsertBefore(0, chosen);
  if (plus != chosen) delete plus;
  if (minus != chosen) delete minus;
  return 0;
}

CContour* CRegionNode::ExtendOpenChain(bool atEnd, CContour* c) {
  if (!c || c->Count() == 0) return c;
  double px = 0, py = 0;
  if (atEnd) c->GetEndPoint(px, py);
  else c->GetStartPoint(px, py);
  MbContour* k = nullptr;
  if (isRingWide)
    for (CNode* a = areas.Head(); a && !k; a = a->next)
      if (C(a)->ClassifyPoint(px, py, 0)) k = rk::OffsetContour(s_math.ToMbContour(C(a), 1), toolRadius / 2);
  if (k) {
    double b = 2 * toolRadius + approachGap;
    MbContour* circle = rk::MakeCircle(px, py, b);
    CNodeList tk, tc;
    rk::ContourCrossParams(k, circle, tk, tc, false);
    if (tk.Count() >= 2) {
      tk.SortDoubles();
      double d = tk.Head()->Double(), e = tk.Tail()->Double();
      double l = s_math.NearestParam(k, px, py);
      double gx = 0, gy = 0;
      s_math.PointAtParam(k, 0, gx, gy);
      double g = Distance2D(px, py, gx, gy);
      double h = b > g ? (atEnd ? d : e) : (atEnd ? e : d);
      if (!atEnd && l > h) std::swap(l, h);
      if (CContour* piece = ToOwn(rk::TrimContour(k, l, h, true), c->zLevel)) {
        if (atEnd) {
          c->AppendCopy(piece);
          FreeContour(piece);
        } else {
          piece->AppendCopy(c);
          FreeContour(c);
          c = piece;
        }
      }
    }
    return c;
  }
  if (atEnd) AppendLeadOutLine(c, 1000, c->EndTangent() * 180.0 / g_Pi);
  else InsertLeadInLine(c, 1000, c->StartTangent() * 180.0 / g_Pi);
  return c;
}

bool CRegionNode::IsRectangular() const {
  CContour* b = GetBoundary();
  if (!b || !islandOffsets.IsEmpty()) return false;
  std::string t;
  for (CNode* e = b->elements.Head(); e; e = e->next) t += e->As<CElement>()->type;
  return t == "LLLL" || t == "LALALALA" || t == "ALALALAL";
}

void CRegionNode::AddLoopEntryAndExit(CNodeList& loops) {
  CRegionNode* root = GetRoot();
  if (parent ? !root->islandOffsets.IsEmpty() : !islands.IsEmpty()) return;
  if (loops.IsEmpty()) return;
  CContour* last = C(loops.Tail());
  CContour* firstLoop = C(loops.Head());
  double a = approachGap;
  CElement* l0 = last->ElementAt(0);
  if (!l0) return;
  if (last->Count() == 1 && l0->type == 'C') {
    double r = l0->radius, cx = l0->cx, cy = l0->cy, sx = l0->sx, sy = l0->sy;
    CElement* entry;
    if (r < toolRadius + 1e-6) {
      entry = NewArc(cx + r / 2, cy, r / 2, cx, cy, sx, sy, z, l0->direction, 0);
    } else {
      double k = a / r;
      entry = (new CElement)->Init((k * cx + sx) / (k + 1), (k * cy + sy) / (k + 1), z, sx, sy, z, 'L', 0);
    }
    entry->markDescent = 1;
    last->elements.InsertBefore(0, entry);
    CElement* f = firstLoop->ElementAt(firstLoop == last ? 1 : 0);
    if (!f) return;
    double rho = f->radius;
    double e = a <= rho / 2 + 1e-6 ? a : rho / 2;
    if (e < g_Tolerance) return;
    CElement* exit = NewArc(f->sx - e, f->sy, e, f->sx, f->sy, f->sx - e, f->sy - f->direction * e, z, f->direction, 0);
    exit->markDescent = 1;
    firstLoop->elements.Append(exit);
    return;
  }
  if (IsRectangular()) {
    double cx = 0, cy = 0;
    GetBoundary()->GetCentroid(cx, cy);
    double sx = l0->sx, sy = l0->sy;
    if (isIslandTouching) {
      double dist = Distance2D(cx, cy, sx, sy);
      if (dist > g_Tolerance) {
        double k = a / dist;
        cx = (k * cx + sx) / (k + 1);
        cy = (k * cy + sy) / (k + 1);
      }
    }
    if (SamePoint2D(cx, cy, sx, sy)) return;
    CElement* entry = (new CElement)->Init(cx, cy, z, sx, sy, z, 'L', 0);
    entry->markDescent = 1;
    last->elements.InsertBefore(0, entry);
  }
}

// ------------------------------------------------------------ open boundaries, nested regions

bool CRegionNode::PrepareOpenBoundary(double r) {
  CContour* b = boundary;
  if (!b || b->Count() == 0) return false;
  StartAfterIsSour(b);
  CContour* a = NewContour();
  CContour* w = NewContour();
  for (CNode* e = b->elements.Head(); e; e = e->next)
    (e->As<CElement>()->isSour ? a : w)->elements.Append(e->As<CElement>()->Clone());
  b->allIsSour = w->Count() == 0 ? 1 : 0;
  if (a->Count() == 0) {
    b->someIsSour = 0;
    FreeContour(a);
    FreeContour(w);
    return false;
  }
  CNodeList open, walls;
  SplitIntoChains(a, open, true);
  SplitIntoChains(w, walls, true);
  FreeContour(a);
  FreeContour(w);
  int chains = OpenChainCount(b);
  double c = (cycleType == 1 || chains == 1) ? r : r + step;
  if (b->allIsSour) {
    c = 2 * r - step;
    if (islandOffsets.Count() == 1) {
      MbContour* ki = s_math.ToMbContour(C(islandOffsets.Head()), 1);
      MbContour* kb = s_math.ToMbContour(b, 1);
      if (s_math.ContoursDistance(ki, kb) < r + g_Tolerance || rk::ContoursCross(ki, kb)) c = r;
    }
  }
  CNodeList kept;
  for (CNode* n = open.Head(); n; n = n->next) {
    bool closedChain = IsClosed(C(n));
    MbContour* k = s_math.ToMbContour(C(n), closedChain ? 1 : 0);
    MbContour* o = rk::OffsetContour(k, -c);
    if (o && (!walls.IsEmpty() || s_math.IsContourClosed(o))) {
      if (CContour* oc = ToOwn(o, z)) {
        oc->SetAllIsSour();
        kept.Append(oc);
      }
    }
  }
  if (!kept.IsEmpty()) {
    CContour* nb = NewContour();
    nb->zLevel = b->zLevel;
    int i = 0;
    CElement* closing = nullptr;
    for (CNode* n = kept.Head(); n; n = n->next, ++i) {
      nb->AppendCopy(C(n));
      if (walls.IsEmpty()) continue;
      double ex = 0, ey = 0;
      nb->GetEndPoint(ex, ey);
      CContour* best = nullptr;
      double bd = 1e9;
      for (CNode* wn = walls.Head(); wn; wn = wn->next) {
        double sx = 0, sy = 0;
        C(wn)->GetStartPoint(sx, sy);
        double d = Distance2D(ex, ey, sx, sy);
        if (d < bd) {
          bd = d;
          best = C(wn);
        }
      }
      double sx = 0, sy = 0;
      best->GetStartPoint(sx, sy);
      if (!SamePoint2D(ex, ey, sx, sy)) AddLine(nb, ex, ey, z, sx, sy, z, 1);
      nb->AppendCopy(best);
      double wx = 0, wy = 0, nx = 0, ny = 0;
      best->GetEndPoint(wx, wy);
      CContour* nextOpen = n->next ? C(n->next) : C(kept.Head());
      nextOpen->GetStartPoint(nx, ny);
      if (!SamePoint2D(wx, wy, nx, ny)) {
        CElement* line = (new CElement)->Init(wx, wy, z, nx, ny, z, 'L', 1);
        if (n->next) nb->elements.Append(line);
        else closing = line;
      }
    }
    if (closing) nb->elements.InsertBefore(0, closing);
    nb->allIsSour = b->allIsSour;
    nb->closedByLine = b->closedByLine;
    SetBoundary(nb);
  }
  FreeContourList(kept);
  FreeContourList(open);
  FreeContourList(walls);
  return false;
}

bool CRegionNode::IsInsideIsland(CContour* c) {
  if (!c || islandOffsets.IsEmpty()) return false;
  MbContour* k = s_math.ToMbContour(c, 1);
  CContour* o = ToOwn(rk::OffsetContour(k, 1.15 * toolRadius), z);
  s_math.ReleaseContour(k);
  if (!o) return false;
  bool inside = false;
  for (CNode* n = islandOffsets.Head(); n && !inside; n = n->next) inside = C(n)->AllPointsInside(o, true);
  FreeContour(o);
  return inside;
}
