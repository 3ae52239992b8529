// Booleans of contour sets and the nesting of loops into regions.
#include "platform/kernel/MbBoolean.h"

#include <algorithm>
#include <map>

#include "platform/kernel/MbArrangement.h"

namespace {

bool Result(int op, bool inA, bool inB) {
  switch (op) {
    case mbBooleanUnion:
      return inA || inB;
    case mbBooleanIntersection:
      return inA && inB;
    default:
      return inA && !inB;
  }
}

// A point of the loop that lies off the other contour (middles of the
// segments, then their starts); false when every tried point is on it.
bool InsideOf(const MbContour& outer, const MbContour& loop, double eps) {
  for (size_t i = 0; i < loop.GetSegmentsCount(); ++i) {
    const MbCurve* c = loop.GetSegment(i);
    MbCartPoint m;
    c->PointOn(0.5, m);
    MbLocation l = outer.PointClassification(m, eps);
    if (l != mbOn) return l == mbInside;
  }
  for (size_t i = 0; i < loop.GetSegmentsCount(); ++i) {
    MbLocation l = outer.PointClassification(loop.GetSegment(i)->GetStart(), eps);
    if (l != mbOn) return l == mbInside;
  }
  return false;
}

}  // namespace

bool MbContourIsDegenerate(const MbContour& c, double eps) {
  if (c.IsEmpty()) return true;
  return std::fabs(c.OrientedArea()) <= eps * c.Length();
}

void MbNestLoops(std::vector<MbContour*>& loops, std::vector<MbRegion>& regions, double eps) {
  std::vector<MbContour*> outers, holes;
  for (MbContour* c : loops) (c->OrientedArea() > 0 ? outers : holes).push_back(c);
  loops.clear();
  // smallest first for the search of the parent
  std::sort(outers.begin(), outers.end(),
            [](const MbContour* a, const MbContour* b) { return a->OrientedArea() < b->OrientedArea(); });
  std::vector<MbRegion> byOuter(outers.size());
  for (size_t i = 0; i < outers.size(); ++i) byOuter[i].push_back(outers[i]);
  for (MbContour* h : holes) {
    double ha = -h->OrientedArea();
    const MbRect& hb = h->GetBox();
    bool placed = false;
    for (size_t i = 0; i < outers.size() && !placed; ++i) {
      if (outers[i]->OrientedArea() <= ha) continue;
      const MbRect& ob = outers[i]->GetBox();
      if (hb.left < ob.left - eps || hb.right > ob.right + eps || hb.bottom < ob.bottom - eps ||
          hb.top > ob.top + eps)
        continue;
      if (InsideOf(*outers[i], *h, eps)) {
        byOuter[i].push_back(h);
        placed = true;
      }
    }
    if (!placed) delete h;
  }
  for (size_t i = byOuter.size(); i-- > 0;) {
    MbRegion& r = byOuter[i];
    std::sort(r.begin() + 1, r.end(),
              [](const MbContour* a, const MbContour* b) { return a->OrientedArea() < b->OrientedArea(); });
    regions.push_back(std::move(r));
  }
}

bool MbBooleanContours(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b, int op,
                       std::vector<MbRegion>& regions, double eps) {
  if (op != mbBooleanUnion && op != mbBooleanDifference && op != mbBooleanIntersection) return false;
  for (const auto* set : {&a, &b})
    for (const MbContour* c : *set)
      if (!c || !c->IsClosed() || MbContourIsDegenerate(*c, eps)) return false;
  mbarr::Arrangement arr(eps);
  std::vector<const MbCurve*> curvesA, curvesB;
  MbRect box;
  for (int s = 0; s < 2; ++s) {
    for (const MbContour* c : s == 0 ? a : b) {
      for (size_t i = 0; i < c->GetSegmentsCount(); ++i) {
        const MbCurve* k = c->GetSegment(i);
        (s == 0 ? curvesA : curvesB).push_back(k);
        arr.AddCurve(k, s);
      }
      box.Include(c->GetBox());
    }
  }
  if (curvesA.empty() && curvesB.empty()) return true;
  arr.Split();
  mbarr::RayIndex rayA(curvesA), rayB(curvesB);
  double size = std::max(box.right - box.left, box.top - box.bottom);
  const double delta = std::max(8 * eps, 1e-12 * size);
  std::map<std::pair<int, int>, std::vector<int>> kept;
  std::vector<mbarr::Piece>& pieces = arr.Pieces();
  for (size_t i = 0; i < pieces.size(); ++i) {
    mbarr::Piece& p = pieces[i];
    p.keep = false;
    const MbCurve& c = arr.CurveOf(p);
    MbVector t;
    c.Tangent(0.5 * (p.t0 + p.t1), t);
    MbVector n(-t.y * delta, t.x * delta);
    MbCartPoint L = p.mid + n, R = p.mid - n;
    bool resL = Result(op, (rayA.Winding(L) & 1) != 0, (rayB.Winding(L) & 1) != 0);
    bool resR = Result(op, (rayA.Winding(R) & 1) != 0, (rayB.Winding(R) & 1) != 0);
    if (resL == resR) continue;
    p.keep = true;
    p.reversed = resR;
    // coincident pieces of the two sets: keep one
    int sv = p.reversed ? p.v1 : p.v0, ev = p.reversed ? p.v0 : p.v1;
    std::vector<int>& same = kept[{sv, ev}];
    for (int q : same)
      if (pieces[q].mid.IsSame(p.mid, 4 * eps)) {
        p.keep = false;
        break;
      }
    if (p.keep) same.push_back(static_cast<int>(i));
  }
  std::vector<MbContour*> loops;
  arr.Link(loops, nullptr);
  MbNestLoops(loops, regions, eps);
  return true;
}
