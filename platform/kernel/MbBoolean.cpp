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

namespace {

// One run of the Boolean with points closer than eps taken as one. False
// when the kept pieces do not all link into closed loops: two ends that
// should meet came out further apart than eps (an arc whose end lies a
// little off its own circle meets another curve there a little off its
// end), and the result would lack the loops they belong to.
bool BooleanAt(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b, int op,
               std::vector<MbRegion>& regions, double eps) {
  // For every curve: its set, and whether the region of its set lies on its
  // left (the loop runs counter-clockwise at an even depth among the loops
  // of its set, or clockwise at an odd one).
  struct CurveInfo {
    int set;
    bool interiorLeft;
  };
  std::vector<CurveInfo> info;
  std::vector<const MbCurve*> curves[2];
  std::vector<int> curveId[2];  // index in info of each curve of a set
  for (int s = 0; s < 2; ++s)
    for (const MbContour* c : s == 0 ? a : b)
      for (size_t i = 0; i < c->GetSegmentsCount(); ++i) curves[s].push_back(c->GetSegment(i));
  // (the winding of points about each set, for the loops' depths and for
  // the pieces' sides)
  const mbarr::RayIndex ray[2] = {mbarr::RayIndex(curves[0]), mbarr::RayIndex(curves[1])};
  mbarr::Arrangement arr(eps);
  for (int s = 0; s < 2; ++s) {
    for (const MbContour* c : s == 0 ? a : b) {
      MbCartPoint m;
      c->GetSegment(0)->PointOn(0.5, m);
      // parity of the other loops round this one: the ray count of all loops
      // less this loop's own count
      int own = 0;
      for (size_t i = 0; i < c->GetSegmentsCount(); ++i) own += mbarr::CurveWinding(*c->GetSegment(i), m);
      int depth = ray[s].Winding(m) - own;
      bool left = (c->Orientation() > 0) == (depth % 2 == 0);
      for (size_t i = 0; i < c->GetSegmentsCount(); ++i) {
        curveId[s].push_back(static_cast<int>(info.size()));
        info.push_back({s, left});
        arr.AddCurve(c->GetSegment(i), static_cast<int>(info.size()) - 1);
      }
    }
  }
  if (info.empty()) return true;
  arr.Split();
  mbarr::NearIndex near[2] = {mbarr::NearIndex(curves[0]), mbarr::NearIndex(curves[1])};
  std::map<std::pair<int, int>, std::vector<int>> kept;
  std::vector<mbarr::Piece>& pieces = arr.Pieces();
  // the pieces between each pair of vertices, either way (sorted by the pair)
  std::vector<std::pair<std::pair<int, int>, int>> between(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) between[i] = {std::minmax(pieces[i].v0, pieces[i].v1), static_cast<int>(i)};
  std::sort(between.begin(), between.end());
  // A piece of the other set between the same two vertices, its middle with
  // this one's: the two run along each other from end to end.
  auto hasTwin = [&](const mbarr::Piece& p, int other) {
    const std::pair<int, int> ends = std::minmax(p.v0, p.v1);
    for (auto it = std::lower_bound(between.begin(), between.end(), std::make_pair(ends, -1));
         it != between.end() && it->first == ends; ++it) {
      const mbarr::Piece& q = pieces[size_t(it->second)];
      if (info[arr.TagOf(q)].set == other && q.mid.IsSame(p.mid, 4 * eps)) return true;
    }
    return false;
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    mbarr::Piece& p = pieces[i];
    p.keep = false;
    const CurveInfo& own = info[arr.TagOf(p)];
    const int other = 1 - own.set;
    // status of the two sides of the piece in its own set and in the other
    bool inOwnL = own.interiorLeft, inOwnR = !own.interiorLeft;
    bool inOtherL, inOtherR;
    double dist = 0;
    int k = near[other].Nearest(p.mid, eps, dist);
    // A middle within eps of the other set's curve with no piece of it
    // between the same vertices: the curves graze here and part further on,
    // past eps before this piece ends (a wall's section fitted twice by
    // slightly different arcs). The other curve's piece runs on to other
    // vertices and is judged by where its own middle lies; judging this one
    // as its twin kept both, and the kept pieces did not link. Which side of
    // the other set this middle lies on tells what it is.
    if (k >= 0 && !hasTwin(p, other)) k = -1;
    if (k >= 0) {
      // on a curve of the other set: coincident pieces; its region lies on
      // our left when it runs our way with its region on its left, or the
      // other way with it on its right
      const MbCurve* oc = curves[other][k];
      double u = 0;
      oc->NearestParam(p.mid, u);
      MbVector t1, t2;
      arr.CurveOf(p).Tangent(0.5 * (p.t0 + p.t1), t1);
      oc->Tangent(oc->NearestParam(p.mid, dist), t2);
      bool same = Dot(t1, t2) > 0;
      bool otherLeft = info[curveId[other][k]].interiorLeft;
      inOtherL = same == otherLeft;
      inOtherR = !inOtherL;
    } else {
      inOtherL = inOtherR = (ray[other].Winding(p.mid) & 1) != 0;
    }
    bool inAL = own.set == 0 ? inOwnL : inOtherL, inAR = own.set == 0 ? inOwnR : inOtherR;
    bool inBL = own.set == 0 ? inOtherL : inOwnL, inBR = own.set == 0 ? inOtherR : inOwnR;
    bool resL = Result(op, inAL, inBL), resR = Result(op, inAR, inBR);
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
  std::vector<MbContour*> loops, open;
  arr.Link(loops, &open);
  if (!open.empty()) {
    for (MbContour* c : loops) delete c;
    for (MbContour* c : open) delete c;
    return false;
  }
  MbNestLoops(loops, regions, eps);
  return true;
}

}  // namespace

bool MbBooleanContours(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b, int op,
                       std::vector<MbRegion>& regions, double eps) {
  if (op != mbBooleanUnion && op != mbBooleanDifference && op != mbBooleanIntersection) return false;
  for (const auto* set : {&a, &b})
    for (const MbContour* c : *set)
      if (!c || !c->IsClosed() || MbContourIsDegenerate(*c, eps)) return false;
  // Ends that miss each other by a little more than eps are joined by a
  // coarser run; up to a tenth of a micron, far below what any path keeps.
  constexpr double kCoarsest = 1e-4;
  for (double e = eps;; e *= 10) {
    if (BooleanAt(a, b, op, regions, e)) return true;
    if (e * 10 > std::max(kCoarsest, eps) * (1 + 1e-9)) return false;
  }
}
