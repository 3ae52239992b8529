// Offsets of planar contours: raw offset, split at self-crossings, trimmed.
#include "platform/kernel/MbOffset.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/kernel/MbArrangement.h"
#include "platform/kernel/MbBoolean.h"

namespace {
constexpr double kPi = 3.141592653589793;
// Gaps between the ends of kept pieces up to this many times the point
// precision are closed by lines (see Arrangement::Link).
constexpr double kBridge = 1e3;

// One shifted source segment: a line, an arc, or a point when it collapses.
struct Shifted {
  bool line = true;
  bool point = false;
  // an arc of radius below the distance, shifted past its centre: every
  // point of it comes nearer than the distance to the source arc itself, so
  // it never bounds the offset (its ends still anchor the joins)
  bool inverted = false;
  MbCartPoint S, E;  // shifted start and end
  MbCartPoint centre;
  double radius = 0;
  int sense = 1;
};

MbVector LeftNormal(const MbVector& t) { return {-t.y, t.x}; }

// s = +1 left, -1 right.
Shifted Shift(const MbCurve& c, double d, int s, double eps) {
  Shifted r;
  if (c.IsStraight()) {
    MbVector t;
    c.Tangent(0, t);
    MbVector n = LeftNormal(t) * (s * d);
    r.S = c.GetStart() + n;
    r.E = c.GetEnd() + n;
    return r;
  }
  const MbArc& a = static_cast<const MbArc&>(c);
  r.line = false;
  r.centre = a.GetCentre();
  r.sense = a.Sense();
  double rr = a.GetRadius() - s * a.Sense() * d;
  double a0 = a.StartAngle(), a1 = a0 + a.Sweep();
  double ar = std::fabs(rr);
  double flip = rr < 0 ? kPi : 0.0;
  r.inverted = rr < 0;
  r.radius = ar;
  r.S = MbCartPoint(r.centre.x + ar * std::cos(a0 + flip), r.centre.y + ar * std::sin(a0 + flip));
  r.E = c.IsClosed() ? r.S : MbCartPoint(r.centre.x + ar * std::cos(a1 + flip), r.centre.y + ar * std::sin(a1 + flip));
  if (ar * std::fabs(a.Sweep()) < eps) {
    r.point = true;
    r.E = r.S;
  }
  return r;
}

MbCurve* MakeCurve(const Shifted& s, bool fullCircle) {
  if (s.point) return nullptr;
  if (s.line) {
    if (s.S.IsSame(s.E, 1e-12)) return nullptr;
    return new MbLineSegment(s.S, s.E);
  }
  if (fullCircle) {
    MbCurve* c = new MbArc(s.centre, s.radius, s.S, s.S, s.sense);
    return c;
  }
  if (s.S.IsSame(s.E, 1e-12)) return nullptr;
  return new MbArc(s.centre, s.radius, s.S, s.E, s.sense);
}

// Join of the shifted end E and the shifted start S about the source vertex V.
MbCurve* MakeJoin(const MbCartPoint& V, const MbCartPoint& E, const MbCartPoint& S, double d, int s, double eps) {
  if (E.IsSame(S, eps)) return nullptr;
  double dv = std::max(E.DistanceToPoint(V), S.DistanceToPoint(V));
  if (std::fabs(dv - d) > 1e3 * eps + 1e-9 * d) return new MbLineSegment(E, S);  // not about one vertex
  double aE = std::atan2(E.y - V.y, E.x - V.x), aS = std::atan2(S.y - V.y, S.x - V.x);
  double ccw = NormalizeAngle(aS - aE);
  // both ends on one ray from the vertex (ends a little off their circles):
  // an arc between them would be a whole circle
  if (ccw < 1e-9 || ccw > 2 * kPi - 1e-9) return new MbLineSegment(E, S);
  int sense;
  if (ccw < kPi - 1e-9) {
    sense = 1;
  } else if (ccw > kPi + 1e-9) {
    sense = -1;
  } else {
    sense = -s;  // a cusp: round it on the offset side
  }
  return new MbArc(V, d, E, S, sense);
}

// Half circle about the end V of an open source from its left shifted point P
// round the front (clockwise) to the right shifted point.
MbCurve* MakeCap(const MbCartPoint& V, const MbCartPoint& P, double d, double eps) {
  if (d < eps) return nullptr;
  MbCartPoint Q(2 * V.x - P.x, 2 * V.y - P.y);
  return new MbArc(V, d, P, Q, -1);
}

struct Raw {
  std::vector<std::unique_ptr<MbCurve>> curves;
  std::vector<int> tags;  // side of the source the curve was shifted to
  std::vector<std::unique_ptr<MbCurve>> mended;  // source elements made continuous
  void Add(MbCurve* c, int tag) {
    if (!c) return;
    curves.emplace_back(c);
    tags.push_back(tag);
  }
  const MbCurve* Mended(MbCurve* c) {
    mended.emplace_back(c);
    return c;
  }
};

// Arcs fitted to sections can end off their own circles: the curve runs to
// its circle's point at the end angle while the next element starts at the
// stored end. Up to this far the offset's own tolerance of doubtful pieces
// bridges that; farther, the arc is taken to its circle's points and the
// gaps are closed by lines, so that the offset sees one continuous outline.
constexpr double kArcEndOffCircle = 5e-4;

void AddSourceSegment(const MbCurve* c, Raw& raw, std::vector<const MbCurve*>& segs) {
  if (c->IsStraight() || c->IsClosed()) {
    segs.push_back(c);
    return;
  }
  const MbArc& a = static_cast<const MbArc&>(*c);
  const MbCartPoint& o = a.GetCentre();
  const double r = a.GetRadius(), a0 = a.StartAngle(), a1 = a0 + a.Sweep();
  const MbCartPoint gs(o.x + r * std::cos(a0), o.y + r * std::sin(a0));
  const MbCartPoint ge(o.x + r * std::cos(a1), o.y + r * std::sin(a1));
  const bool offStart = gs.DistanceToPoint(c->GetStart()) > kArcEndOffCircle;
  const bool offEnd = ge.DistanceToPoint(c->GetEnd()) > kArcEndOffCircle;
  if (!offStart && !offEnd) {
    segs.push_back(c);
    return;
  }
  auto onCircle = std::make_unique<MbArc>(o, r, gs, ge, a.Sense());
  if (onCircle->IsClosed() || std::fabs(onCircle->Sweep() - a.Sweep()) > 1e-9) {
    segs.push_back(c);  // a sweep of nearly a whole turn: left as it is
    return;
  }
  if (offStart) segs.push_back(raw.Mended(new MbLineSegment(c->GetStart(), gs)));
  segs.push_back(raw.Mended(onCircle.release()));
  if (offEnd) segs.push_back(raw.Mended(new MbLineSegment(ge, c->GetEnd())));
}

// A staircase of fine steps (the union of a sloped wall's sections at many
// heights: steps a micrometre wide and a fraction of one tall) turns each
// protruding corner's join into a quarter of a circle of the distance's
// radius, and the joins of neighbouring corners cross one another at angles
// of about their spacing over the distance: their crossings are no surer
// than the tolerance over that angle, longer than the pieces between them,
// and the linking lost the loop. The offset of such a stretch is all but the
// offset of the chord over its protruding corners: where an offset leaves
// pieces out, the chord is taken instead of the steps wherever that moves
// the offset by no more than this fraction of the tolerance.
constexpr double kFineStepShare = 0.25;
// Farther in front of a corner than this times the tolerance a chord stands
// over a notch, not a step, and is not taken.
constexpr double kFineStepDepth = 1e3;

// Whether the chord from pts[a] to pts[b] may stand for the points between
// them in an offset by d to the side s with round joins. With every point
// behind the chord (away from the side), the offset of the points lies
// between the chord's offset and the arcs about its ends, which fall short of
// it by at most d - sqrt(d^2 - w^2 / 4) over a chord w long; nor does it lie
// nearer than the deepest point behind. A point in front of the chord moves
// the offset by as much.
bool ChordServes(const std::vector<MbCartPoint>& pts, size_t a, size_t b, double d, int s, double tol,
                 double depth) {
  const MbCartPoint& A = pts[a];
  MbVector u = pts[b] - A;
  const double w = u.Length();
  if (!(w > 0)) return false;
  u = u * (1.0 / w);
  double front = 0, behind = 0;
  for (size_t m = a + 1; m < b; ++m) {
    const double h = s * Cross(u, pts[m] - A);
    front = std::max(front, h);
    behind = std::max(behind, -h);
    if (front > tol || behind > depth) return false;
  }
  const double arcs = w < 2 * d ? d - std::sqrt(d * d - 0.25 * w * w) : behind;
  return std::min(behind, arcs) <= tol;
}

// The closed loop with its runs of lines cut down to the chords that may
// stand for them (ChordServes) in its offset by d to the side s, or null
// where no line goes. Each run keeps its ends; a loop of lines alone keeps
// the start of its first line.
std::unique_ptr<MbContour> FineStepsCut(const MbContour& src, double d, int s, double eps) {
  const size_t n = src.GetSegmentsCount();
  if (n < 3) return nullptr;
  const double tol = kFineStepShare * eps, depth = kFineStepDepth * eps;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i)
    if (!src.GetSegment(i)->IsStraight()) {
      start = (i + 1) % n;
      break;
    }
  std::vector<MbCurve*> out;
  bool cut = false;
  std::vector<MbCartPoint> pts;      // of the current run of lines
  std::vector<const MbCurve*> lines;  // lines[i] runs from pts[i] to pts[i + 1]
  std::vector<size_t> kept;           // points of the run kept, in order
  auto flush = [&]() {
    for (size_t j = 0; j + 1 < kept.size(); ++j) {
      if (kept[j + 1] == kept[j] + 1) {
        out.push_back(lines[kept[j]]->Duplicate());
      } else {
        out.push_back(new MbLineSegment(pts[kept[j]], pts[kept[j + 1]]));
        cut = true;
      }
    }
    pts.clear();
    lines.clear();
    kept.clear();
  };
  for (size_t k = 0; k < n; ++k) {
    const MbCurve* c = src.GetSegment((start + k) % n);
    if (!c->IsStraight()) {
      flush();
      out.push_back(c->Duplicate());
      continue;
    }
    if (pts.empty()) {
      pts.push_back(c->GetStart());
      kept.push_back(0);
    }
    lines.push_back(c);
    pts.push_back(c->GetEnd());
    const size_t q = pts.size() - 1;
    while (kept.size() >= 2 && ChordServes(pts, kept[kept.size() - 2], q, d, s, tol, depth)) kept.pop_back();
    kept.push_back(q);
  }
  flush();
  auto res = std::make_unique<MbContour>(out);
  if (!cut) return nullptr;
  return res;
}

// Builds the raw offset; with `sharp` line-line corners on the outer side are mitred.
void BuildRaw(const MbContour& src, double d, int s, bool sharp, double eps, bool closed, Raw& raw,
              std::vector<const MbCurve*>& source) {
  std::vector<const MbCurve*> segs;
  for (size_t i = 0; i < src.GetSegmentsCount(); ++i) {
    const MbCurve* c = src.GetSegment(i);
    if (c->Length() >= eps) AddSourceSegment(c, raw, segs);
  }
  source.insert(source.end(), segs.begin(), segs.end());
  size_t n = segs.size();
  if (n == 0) return;
  std::vector<Shifted> sh(n);
  for (size_t i = 0; i < n; ++i) sh[i] = Shift(*segs[i], d, s, eps);
  bool single = n == 1 && closed;
  // joins: joinAfter[i] joins segment i and i + 1 (the last and the first when closed)
  std::vector<char> mitred(n, 0);
  if (sharp) {
    for (size_t i = 0; i < n; ++i) {
      size_t j = i + 1;
      if (j == n) {
        if (!closed || n < 2) break;
        j = 0;
      }
      if (!sh[i].line || !sh[j].line) continue;
      MbVector ta, tb;
      segs[i]->Tangent(1, ta);
      segs[j]->Tangent(0, tb);
      double cr = Cross(ta, tb);
      if (cr * s >= -1e-9) continue;  // not an outer corner
      MbVector w = sh[j].S - sh[i].S;
      double den = Cross(ta, tb);
      double u = Cross(w, tb) / den;
      MbCartPoint X = sh[i].S + ta * u;
      if (X.DistanceToPoint(segs[i]->GetEnd()) > 10 * d) continue;
      sh[i].E = X;
      sh[j].S = X;
      mitred[i] = 1;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!sh[i].inverted) raw.Add(MakeCurve(sh[i], segs[i]->IsClosed()), s);
    size_t j = i + 1;
    if (j == n) {
      if (!closed || single) break;
      j = 0;
    }
    if (mitred[i]) continue;
    const MbCartPoint& V = segs[i]->GetEnd();
    raw.Add(MakeJoin(V, sh[i].E, sh[j].S, d, s, eps), s);
  }
}

double AbsArea(const MbContour* c) { return std::fabs(c->OrientedArea()); }

// True when every point of the curve between t0 and t1 comes nearer than
// `limit` to the source: the points of that part lie within half its length
// of its middle point, so a middle point nearer than limit less that half
// length covers it; a part that is not covered so is halved, down to `depth`.
// The halves of a part lie near its own middle: the source curve that told
// one judgement is tried first at the next (`witness`).
bool Buried(const MbCurve& c, double t0, double t1, const mbarr::NearIndex& near, double limit, int depth,
            int& witness) {
  MbCartPoint mid;
  c.PointOn(0.5 * (t0 + t1), mid);
  const int closer = near.Closer(mid, limit - 0.5 * c.Length() * (t1 - t0), limit, witness);
  if (closer == 2) return true;
  if (closer == 0) return false;  // the middle point itself is not near enough
  if (depth == 0) return false;
  double tm = 0.5 * (t0 + t1);
  return Buried(c, t0, tm, near, limit, depth - 1, witness) && Buried(c, tm, t1, near, limit, depth - 1, witness);
}

bool Buried(const MbCurve& c, double t0, double t1, const mbarr::NearIndex& near, double limit, int depth) {
  int witness = -1;
  return Buried(c, t0, t1, near, limit, depth, witness);
}

// Halvings of a raw curve in the test above. A section of a sloped or
// curved wall can be a staircase of steps a few micrometres long: the joins
// about its vertices are a fan of arcs of the tool's radius a few
// micrometres apart, each crossing every other, and each buried by no more
// than a few micrometres. Only parts of about that length tell them buried.
constexpr int kBuriedDepth = 16;

// Parts of the curve between t0 and t1 that are not shown nearer than
// `limit` to the source everywhere, appended to `kept` as parameter ranges
// (adjacent ones merged): a part whose middle is nearer than limit less half
// its length is buried; one whose middle is not nearer than limit is kept
// whole; the rest is halved, down to `depth`. Empty exactly when Buried.
//
// Every point of a part lies within half its length of its middle, so the
// source curves its halvings can find lie within limit and that half of the
// middle. A halved part shorter than kGatherShare of the limit gathers those
// (at a staircase, the few steps about a join's end among the hundreds of
// the index) and its halves look among them alone (`among`; null: the whole
// index), handing them on narrowed again. A longer part's reach takes in
// many steps of a sectioned fillet and its few halvings would not repay the
// gathering. Where more than kMostGathered lie within reach the index's own
// walk is the cheaper, and the halves try again only once their length has
// shrunk by kGatherAgain (`gather`: the length below which a part gathers).
// (`scratch` keeps the sets, one a depth.)
constexpr double kGatherShare = 0.01;
constexpr double kGatherAgain = 4;
constexpr size_t kMostGathered = 48;

void UnburiedParts(const MbCurve& c, double t0, double t1, const mbarr::NearIndex& near,
                   const mbarr::NearIndex::Gathered* among, double gather, double limit, int depth,
                   std::vector<std::pair<double, double>>& kept, int& witness,
                   std::vector<mbarr::NearIndex::Gathered>& scratch) {
  MbCartPoint mid;
  c.PointOn(0.5 * (t0 + t1), mid);
  const double half = 0.5 * c.Length() * (t1 - t0);
  const int closer = among ? near.Closer(mid, limit - half, limit, witness, *among)
                           : near.Closer(mid, limit - half, limit, witness);
  if (closer == 2) return;
  if (closer == 0 || depth == 0) {
    if (!kept.empty() && kept.back().second == t0)
      kept.back().second = t1;
    else
      kept.push_back({t0, t1});
    return;
  }
  const double tm = 0.5 * (t0 + t1);
  mbarr::NearIndex::Gathered& inner = scratch[size_t(depth) - 1];
  const double reach = limit + half + 1e-9 * (1 + limit + std::fabs(mid.x) + std::fabs(mid.y));
  const mbarr::NearIndex::Gathered* next = nullptr;
  if (among) {
    mbarr::NearIndex::Narrow(*among, mid, reach, inner);
    next = &inner;
  } else if (half < gather) {
    if (near.Gather(mid, reach, kMostGathered, inner))
      next = &inner;
    else
      gather = half / kGatherAgain;
  }
  UnburiedParts(c, t0, tm, near, next, gather, limit, depth - 1, kept, witness, scratch);
  UnburiedParts(c, tm, t1, near, next, gather, limit, depth - 1, kept, witness, scratch);
}

// Leaves out the raw curves that come nearer than the distance to the source
// everywhere, by a margin well above the tolerance: no piece of them is ever
// kept, and no kept piece ends where they cross it (a point there is nearer
// than the distance too). Where a fine polyline turns tighter than the
// distance (a fillet sectioned into short lines, offset past its centre)
// every shifted line and join crosses every other, and the crossings alone
// grow with the square of the lines' number.
//
// Joins are cut down the same way to their parts that are not buried: at a
// staircase of steps a few micrometres long (a section of a sloped or
// curved wall) the joins are a fan of arcs of the distance's radius, each
// crossing every other, and buried but for micrometres at their ends.
void DropBuried(Raw& raw, const mbarr::NearIndex& near, double d, double eps) {
  const double limit = d - std::max(1e3 * eps, 1e-9 * d);
  if (limit <= 0) return;
  std::vector<std::unique_ptr<MbCurve>> curves;
  std::vector<int> tags;
  std::vector<std::pair<double, double>> kept;
  std::vector<mbarr::NearIndex::Gathered> scratch(kBuriedDepth);
  for (size_t i = 0; i < raw.curves.size(); ++i) {
    MbCurve& c = *raw.curves[i];
    kept.clear();
    if (c.IsStraight() || c.IsClosed()) {
      if (Buried(c, 0.0, 1.0, near, limit, kBuriedDepth)) continue;
    } else {
      int witness = -1;
      UnburiedParts(c, 0.0, 1.0, near, nullptr, kGatherShare * limit, limit, kBuriedDepth, kept, witness, scratch);
      if (kept.empty()) continue;
    }
    if (kept.empty() || (kept.size() == 1 && kept[0].first == 0.0 && kept[0].second == 1.0)) {
      curves.push_back(std::move(raw.curves[i]));
      tags.push_back(raw.tags[i]);
      continue;
    }
    for (const std::pair<double, double>& k : kept) {
      std::unique_ptr<MbCurve> part(c.Duplicate());
      part->Trim(k.first, k.second);
      curves.push_back(std::move(part));
      tags.push_back(raw.tags[i]);
    }
  }
  raw.curves = std::move(curves);
  raw.tags = std::move(tags);
}

// Keeps the split pieces on the right side (`sideOk`) whose middle is at
// least d from the source. A piece whose middle comes nearer than d only by
// the source's own imprecision (an arc fitted to a section ends a few
// micrometres off its circle, so the short join about that end dips below d
// by as much) is kept as well where it bridges a gap: where a run of such
// pieces leads from a vertex at which more kept pieces end than start to one
// at which more start than end. Without it the loop through the gap would
// not close and all of it would be lost.
template <class SideOk>
void SelectPieces(mbarr::Arrangement& arr, const mbarr::NearIndex& near, double d, double eps, SideOk sideOk) {
  const double margin = std::max(1e3 * eps, 1e-9 * d);
  std::vector<mbarr::Piece>& pieces = arr.Pieces();
  const size_t nv = static_cast<size_t>(arr.VertexCount());
  std::vector<int> excess(nv, 0);  // kept pieces ending less kept pieces starting
  std::vector<std::vector<int>> doubtfulFrom(nv);
  bool anyDoubtful = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    mbarr::Piece& p = pieces[i];
    p.keep = false;
    const bool nearer = near.AnyCloser(p.mid, d - eps);
    if (nearer && near.AnyCloser(p.mid, d - margin)) continue;
    if (!sideOk(p)) continue;
    if (nearer) {
      doubtfulFrom[p.v0].push_back(static_cast<int>(i));
      anyDoubtful = true;
      continue;
    }
    p.keep = true;
    --excess[p.v0];
    ++excess[p.v1];
  }
  if (!anyDoubtful) return;
  // shortest runs of doubtful pieces (a few at most) from each vertex with
  // an excess to one with a lack
  constexpr int kMaxRun = 6;
  std::vector<int> via(nv, -1), depth(nv, -1), seen;
  std::vector<int> queue;
  for (size_t v0 = 0; v0 < nv; ++v0) {
    while (excess[v0] > 0 && !doubtfulFrom[v0].empty()) {
      for (int v : seen) {
        depth[v] = -1;
        via[v] = -1;
      }
      seen.assign(1, static_cast<int>(v0));
      depth[v0] = 0;
      queue.assign(1, static_cast<int>(v0));
      int found = -1;
      for (size_t q = 0; q < queue.size() && found < 0; ++q) {
        int v = queue[q];
        if (depth[v] >= kMaxRun) continue;
        for (int i : doubtfulFrom[v]) {
          const mbarr::Piece& p = pieces[i];
          if (p.keep || depth[p.v1] >= 0) continue;
          depth[p.v1] = depth[v] + 1;
          via[p.v1] = i;
          seen.push_back(p.v1);
          if (excess[p.v1] < 0) {
            found = p.v1;
            break;
          }
          queue.push_back(p.v1);
        }
      }
      if (found < 0) break;
      for (int v = found; v != static_cast<int>(v0);) {
        mbarr::Piece& p = pieces[via[v]];
        p.keep = true;
        v = p.v0;
      }
      --excess[v0];
      ++excess[found];
    }
  }
}

// The vertex a piece of the arrangement runs from, and the one it runs to.
int RunsFrom(const mbarr::Piece& p) { return p.reversed ? p.v1 : p.v0; }
int RunsTo(const mbarr::Piece& p) { return p.reversed ? p.v0 : p.v1; }

// How many kept pieces reach and leave each vertex, and the kept pieces
// that leave it, in their order.
struct KeptEnds {
  std::vector<int> in, out;
  std::vector<std::vector<int>> leaving;
  explicit KeptEnds(const mbarr::Arrangement& arr)
      : in(static_cast<size_t>(arr.VertexCount()), 0),
        out(static_cast<size_t>(arr.VertexCount()), 0),
        leaving(static_cast<size_t>(arr.VertexCount())) {
    const std::vector<mbarr::Piece>& pieces = arr.Pieces();
    for (size_t i = 0; i < pieces.size(); ++i) {
      const mbarr::Piece& p = pieces[i];
      if (!p.keep) continue;
      ++out[RunsFrom(p)];
      ++in[RunsTo(p)];
      leaving[RunsFrom(p)].push_back(static_cast<int>(i));
    }
  }
};

// Leaves out the second of two kept pieces that run between the same two
// vertices the same way with their middles within `bridge` of each other,
// where more kept pieces leave the first vertex than reach it or more reach
// the second than leave it: one stretch of the offset found twice (the last
// micrometre of a shifted line and the first of the join that grazes it, or
// two raw curves that overlap for a micrometre). The linking would take one,
// or turn from one into the other and lose the loop, and count the rest as
// left out. (Two loops that touch at both vertices leave them balanced and
// keep both.)
bool DropDoubles(mbarr::Arrangement& arr, double bridge) {
  bool dropped = false;
  std::vector<mbarr::Piece>& pieces = arr.Pieces();
  KeptEnds ends(arr);
  std::vector<int>& in = ends.in;
  std::vector<int>& out = ends.out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    mbarr::Piece& p = pieces[i];
    if (!p.keep) continue;
    const int a = RunsFrom(p), b = RunsTo(p);
    if (a == b) continue;
    // the pieces before it that leave a and are still kept
    for (int q : ends.leaving[a]) {
      if (q >= static_cast<int>(i)) break;
      if (!pieces[q].keep || RunsTo(pieces[q]) != b || pieces[q].mid.DistanceToPoint(p.mid) > bridge) continue;
      if (out[a] <= in[a] && in[b] <= out[b]) continue;
      p.keep = false;
      dropped = true;
      --out[a];
      --in[b];
      break;
    }
  }
  return dropped;
}

// Leaves out the kept pieces that lead from a fork to a dead end: a piece
// whose end no kept piece leaves, from a vertex that another kept piece
// leaves too (or, the other way round, one whose start no kept piece
// reaches, into a vertex that another kept piece reaches too), where its
// middle comes nearer than the distance, if only by a hair. Such spurs come
// where a raw curve grazes another: the last micrometre of a shifted line
// runs on past its crossing with the join beside it (a join about the end
// of a tiny arc shifted past its centre), nearer than the distance but not
// by the tolerance. Left in, the linking can turn into one at the fork and
// lose the loop it belongs to.
void DropSpurs(mbarr::Arrangement& arr, const mbarr::NearIndex& near, double d) {
  const double nearer = d - 1e-9 * std::max(1.0, d);
  std::vector<mbarr::Piece>& pieces = arr.Pieces();
  const size_t nv = static_cast<size_t>(arr.VertexCount());
  KeptEnds ends(arr);
  std::vector<int>& in = ends.in;
  std::vector<int>& out = ends.out;
  std::vector<std::vector<int>> at(nv);  // kept pieces by their vertices
  std::vector<int> work;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const mbarr::Piece& p = pieces[i];
    if (!p.keep) continue;
    at[RunsFrom(p)].push_back(static_cast<int>(i));
    at[RunsTo(p)].push_back(static_cast<int>(i));
    work.push_back(static_cast<int>(i));
  }
  while (!work.empty()) {
    mbarr::Piece& p = pieces[work.back()];
    work.pop_back();
    if (!p.keep) continue;
    const int a = RunsFrom(p), b = RunsTo(p);
    const bool forward = out[b] == 0 && out[a] > 1;
    const bool backward = in[a] == 0 && in[b] > 1;
    if ((!forward && !backward) || !near.AnyCloser(p.mid, nearer)) continue;
    p.keep = false;
    --out[a];
    --in[b];
    for (int v : {a, b})
      for (int q : at[v])
        if (pieces[q].keep) work.push_back(q);
  }
}

// The longest run DropRunsFoundTwice leaves out, in bridges.
constexpr double kRunFoundTwice = 10;

// Leaves out the runs of kept pieces that lead from a fork (a vertex that
// more kept pieces leave than reach) to a meeting (one that more reach than
// leave) through vertices that as many kept pieces reach as leave, where
// every piece of the run comes nearer than the distance, if only by a hair,
// and the run is no longer than `longest`. Such runs come where the raw
// curves about source vertices micrometres apart (arcs of a tool's radius
// swept along a path, offset by that radius again) cross at grazing angles:
// past its crossing one curve runs on a hair inside the other, along the
// stretch the other gives, from the same fork to the same meeting. Left in,
// the linking can turn into it at the fork and lose the loop. True when a
// run was left out.
bool DropRunsFoundTwice(mbarr::Arrangement& arr, const mbarr::NearIndex& near, double d, double longest) {
  bool dropped = false;
  const double nearer = d - 1e-9 * std::max(1.0, d);
  constexpr int kMaxRunPieces = 64, kMaxSteps = 4096;
  std::vector<mbarr::Piece>& pieces = arr.Pieces();
  const size_t nv = static_cast<size_t>(arr.VertexCount());
  KeptEnds ends(arr);
  std::vector<int>& in = ends.in;
  std::vector<int>& out = ends.out;
  const std::vector<std::vector<int>>& leaving = ends.leaving;
  // depth-first through kept pieces nearer than d, from the fork to a meeting
  std::vector<int> run;
  std::vector<char> onRun(nv, 0);
  int steps = 0;  // of one fork's search
  std::function<int(int, double)> walk = [&](int v, double length) -> int {
    if (static_cast<int>(run.size()) >= kMaxRunPieces || ++steps > kMaxSteps) return -1;
    for (int r : leaving[v]) {
      const mbarr::Piece& p = pieces[r];
      if (!p.keep || length + p.length > longest) continue;
      const int w = RunsTo(p);
      if (onRun[w] || !near.AnyCloser(p.mid, nearer)) continue;
      run.push_back(r);
      if (in[w] > out[w]) return w;
      onRun[w] = 1;
      const int end = walk(w, length + p.length);
      onRun[w] = 0;
      if (end >= 0) return end;
      run.pop_back();
    }
    return -1;
  };
  for (size_t a = 0; a < nv; ++a) {
    while (out[a] > in[a]) {
      run.clear();
      steps = 0;
      onRun[a] = 1;
      const int b = walk(static_cast<int>(a), 0);
      onRun[a] = 0;
      if (b < 0) break;
      dropped = true;
      for (int r : run) {
        pieces[r].keep = false;
        --out[RunsFrom(pieces[r])];
        --in[RunsTo(pieces[r])];
      }
    }
  }
  return dropped;
}

double TotalLength(const std::vector<MbContour*>& cs) {
  double s = 0;
  for (const MbContour* c : cs) s += c->Length();
  return s;
}

// The length of the left-out pieces that do not run along the linked loops
// and chains, every point of them within the bridge of one: a stretch of the
// offset that two runs of pieces between the same two vertices make (two
// joins of a staircase of steps and the arc beside them, micrometres apart),
// linked once, leaves the other run out, and the result lacks nothing there.
double LengthNotAlong(const mbarr::Arrangement& arr, const std::vector<int>& leftOut,
                      const std::vector<MbContour*>& loops, const std::vector<MbContour*>& chains, double bridge) {
  if (leftOut.empty()) return 0;
  std::vector<const MbCurve*> linked;
  for (const std::vector<MbContour*>* set : {&loops, &chains})
    for (const MbContour* k : *set)
      for (size_t i = 0; i < k->GetSegmentsCount(); ++i) linked.push_back(k->GetSegment(i));
  const std::vector<mbarr::Piece>& pieces = arr.Pieces();
  double lost = 0;
  if (linked.empty()) {
    for (int q : leftOut) lost += pieces[q].length;
    return lost;
  }
  const mbarr::NearIndex near(linked);
  for (int q : leftOut) {
    const mbarr::Piece& p = pieces[q];
    if (!Buried(arr.CurveOf(p), p.t0, p.t1, near, bridge, kBuriedDepth)) lost += p.length;
  }
  return lost;
}

// Links the kept pieces (Arrangement::Link) once the spurs are left out.
// Where that leaves pieces out, the stretches and runs found twice
// (DropDoubles, DropRunsFoundTwice) are left out too and the pieces linked
// again; that linking is kept where it leaves nothing out or links more than
// the first by over the bridge (elsewhere the first stands: a fan of joins
// at a staircase of steps leaves pieces out either way).
// Returns the length left out that the result lacks (see LengthNotAlong).
double LinkPieces(mbarr::Arrangement& arr, const mbarr::NearIndex& near, double d, double bridge,
                  std::vector<MbContour*>& loops, std::vector<MbContour*>* chains) {
  DropSpurs(arr, near, d);
  std::vector<MbContour*> l, c;
  std::vector<int> out;
  double lost = arr.Link(l, chains ? &c : nullptr, bridge, &out);
  bool relink = false;
  if (lost > 0) {
    relink = DropDoubles(arr, bridge);
    relink = DropRunsFoundTwice(arr, near, d, kRunFoundTwice * bridge) || relink;
  }
  if (relink) {
    DropSpurs(arr, near, d);
    std::vector<MbContour*> l2, c2;
    std::vector<int> out2;
    const double again = arr.Link(l2, chains ? &c2 : nullptr, bridge, &out2);
    if (again == 0 || TotalLength(l2) + TotalLength(c2) > TotalLength(l) + TotalLength(c) + bridge) {
      l.swap(l2);
      c.swap(c2);
      out.swap(out2);
      lost = again;
    }
    for (MbContour* k : l2) delete k;
    for (MbContour* k : c2) delete k;
  }
  if (lost > 0) lost = LengthNotAlong(arr, out, l, c, bridge);
  loops.insert(loops.end(), l.begin(), l.end());
  if (chains) chains->insert(chains->end(), c.begin(), c.end());
  return lost;
}

}  // namespace

namespace {

// One offset of the source (see OffsetCore); returns the length its linking
// left out.
double OffsetPass(const MbContour& src, double d, int s, bool sharp, double eps, bool closed, int orient,
                  bool oneSide, std::vector<MbContour*>& loops, std::vector<MbContour*>& chains) {
  Raw raw;
  std::vector<const MbCurve*> source, unused;
  BuildRaw(src, d, s, sharp, eps, closed, raw, source);
  if (raw.curves.empty()) return 0;
  if (!oneSide) {
    BuildRaw(src, d, -s, false, eps, closed, raw, unused);
    if (!closed) {
      // round caps about both ends, from one side to the other
      const MbCurve* f = source.front();
      const MbCurve* l = source.back();
      raw.Add(MakeCap(l->GetEnd(), Shift(*l, d, 1, eps).E, d, eps), 0);
      raw.Add(MakeCap(f->GetStart(), Shift(*f, d, -1, eps).S, d, eps), 0);
    }
  }
  mbarr::NearIndex near(source);
  DropBuried(raw, near, d, eps);
  mbarr::Arrangement arr(eps);
  for (size_t i = 0; i < raw.curves.size(); ++i) arr.AddCurve(raw.curves[i].get(), raw.tags[i]);
  arr.Split();
  std::unique_ptr<mbarr::RayIndex> ray;
  if (closed && orient != 0) ray = std::make_unique<mbarr::RayIndex>(source);
  SelectPieces(arr, near, d, eps, [&](const mbarr::Piece& p) {
    return arr.TagOf(p) == s && (!ray || (ray->Winding(p.mid) != 0) == (s == orient));
  });
  return LinkPieces(arr, near, d, kBridge * eps, loops, closed ? nullptr : &chains);
}

void FreeContours(std::vector<MbContour*>& cs) {
  for (MbContour* c : cs) delete c;
  cs.clear();
}

// Offset loops (closed source) or chains (open source) to the side s.
void OffsetCore(const MbContour& src, double d, int s, bool sharp, double eps, std::vector<MbContour*>& loops,
                std::vector<MbContour*>& chains, int& orient, double& dropped) {
  const bool closed = src.IsClosed();
  orient = closed ? src.Orientation() : 0;
  // For a simple closed source the shifted curves of one side suffice: a
  // point of them that comes nearer than d to another part of the source
  // does so where they cross themselves. Open, self-touching or crossing
  // sources need the curves of both sides (and round caps at the ends).
  bool oneSide = closed && orient != 0 && !src.HasSelfIntersections(eps);
  std::vector<MbContour*> l, c;
  double lost = OffsetPass(src, d, s, sharp, eps, closed, orient, oneSide, l, c);
  // Where the linking left pieces out, the loop is offset again with its
  // fine steps cut (FineStepsCut; round joins on one side only, and the cut
  // loop still simple), and that offset taken where it leaves out less.
  if (lost > 0 && oneSide && !sharp) {
    std::unique_ptr<MbContour> cut = FineStepsCut(src, d, s, eps);
    if (cut && !cut->HasSelfIntersections(eps)) {
      std::vector<MbContour*> l2, c2;
      const double again = OffsetPass(*cut, d, s, sharp, eps, closed, orient, oneSide, l2, c2);
      if (again < lost) {
        l.swap(l2);
        c.swap(c2);
        lost = again;
      }
      FreeContours(l2);
      FreeContours(c2);
    }
  }
  loops.insert(loops.end(), l.begin(), l.end());
  chains.insert(chains.end(), c.begin(), c.end());
  dropped += lost;
}

}  // namespace

bool MbOffsetContour(const MbContour& src, double d, bool right, int /*option*/, std::vector<MbContour*>& other,
                     std::vector<MbContour*>& main, double eps, double* dropped) {
  if (src.IsEmpty() || !std::isfinite(d)) return false;
  if (d < 0) {
    d = -d;
    right = !right;
  }
  if (d < eps) {
    main.push_back(src.Duplicate());
    return true;
  }
  std::vector<MbContour*> loops, chains;
  int orient = 0;
  double lost = 0;
  OffsetCore(src, d, right ? -1 : 1, false, eps, loops, chains, orient, lost);
  if (dropped) *dropped += lost;
  auto byArea = [](const MbContour* a, const MbContour* b) { return AbsArea(a) > AbsArea(b); };
  if (src.IsClosed()) {
    std::vector<MbContour*> same, opposite;
    for (MbContour* c : loops) (orient == 0 || c->Orientation() == orient ? same : opposite).push_back(c);
    std::stable_sort(same.begin(), same.end(), byArea);
    std::stable_sort(opposite.begin(), opposite.end(), byArea);
    main.insert(main.end(), same.begin(), same.end());
    other.insert(other.end(), opposite.begin(), opposite.end());
    return !loops.empty();
  }
  // open: chains in the order of the source (by the source parameter nearest to their start)
  std::vector<std::pair<double, MbContour*>> ordered;
  for (MbContour* c : chains) {
    const MbCartPoint* p = c->StartPoint();
    ordered.push_back({p ? src.NearestParam(*p) : 0.0, c});
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::pair<double, MbContour*>& a, const std::pair<double, MbContour*>& b) {
                     return a.first < b.first;
                   });
  for (auto& pr : ordered) main.push_back(pr.second);
  std::stable_sort(loops.begin(), loops.end(), byArea);
  other.insert(other.end(), loops.begin(), loops.end());
  return !chains.empty() || !loops.empty();
}

MbContour* MbOffsetContourSharp(const MbContour& src, double d, double eps, double* dropped) {
  if (src.IsEmpty() || !std::isfinite(d)) return nullptr;
  int s = d < 0 ? -1 : 1;
  d = std::fabs(d);
  if (d < eps) return src.Duplicate();
  std::vector<MbContour*> loops, chains;
  int orient = 0;
  double lost = 0;
  OffsetCore(src, d, s, true, eps, loops, chains, orient, lost);
  if (dropped) *dropped += lost;
  MbContour* best = nullptr;
  if (src.IsClosed()) {
    for (MbContour* c : loops)
      if ((orient == 0 || c->Orientation() == orient) && (!best || AbsArea(c) > AbsArea(best))) best = c;
  } else if (chains.size() == 1) {
    best = chains[0];
  }
  for (MbContour* c : loops)
    if (c != best) delete c;
  for (MbContour* c : chains)
    if (c != best) delete c;
  return best;
}

bool MbOffsetRegion(const std::vector<const MbContour*>& loops, double d, std::vector<MbRegion>& regions,
                    double eps, double* dropped) {
  if (!std::isfinite(d)) return false;
  std::vector<const MbContour*> src;
  for (const MbContour* c : loops)
    if (c && c->IsClosed() && !MbContourIsDegenerate(*c, eps)) src.push_back(c);
  if (src.empty()) return false;
  // depth of each loop among the others: even depths bound the region from outside
  std::vector<int> depth(src.size(), 0);
  for (size_t i = 0; i < src.size(); ++i)
    for (size_t j = 0; j < src.size(); ++j) {
      if (i == j) continue;
      const MbCurve* c = src[i]->GetSegment(0);
      MbCartPoint m;
      c->PointOn(0.5, m);
      if (src[j]->GetBox().Contains(m, eps) && src[j]->WindingNumber(m) != 0) ++depth[i];
    }
  bool shrink = d > 0;
  double ad = std::fabs(d);
  if (ad < eps) return MbBooleanContours(src, {}, mbBooleanUnion, regions, eps);
  std::vector<std::unique_ptr<MbContour>> flipped;
  std::vector<const MbContour*> oriented(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const MbContour* c = src[i];
    int want = depth[i] % 2 == 0 ? 1 : -1;  // region on the left
    if (c->Orientation() != want) {
      flipped.emplace_back(c->Duplicate());
      flipped.back()->Inverse();
      c = flipped.back().get();
    }
    oriented[i] = c;
  }
  const int side = shrink ? 1 : -1;
  // one offset of the loops; returns the length its linking left out
  auto pass = [&](const std::vector<const MbContour*>& set, std::vector<MbContour*>& out) {
    Raw raw;
    std::vector<const MbCurve*> source;
    for (const MbContour* c : set) BuildRaw(*c, ad, side, false, eps, true, raw, source);
    if (raw.curves.empty()) return 0.0;
    mbarr::NearIndex near(source);
    DropBuried(raw, near, ad, eps);
    mbarr::Arrangement arr(eps);
    for (const auto& c : raw.curves) arr.AddCurve(c.get(), 0);
    arr.Split();
    mbarr::RayIndex ray(source);
    SelectPieces(arr, near, ad, eps,
                 [&](const mbarr::Piece& p) { return ((ray.Winding(p.mid) & 1) != 0) == shrink; });
    return LinkPieces(arr, near, ad, kBridge * eps, out, nullptr);
  };
  std::vector<MbContour*> out;
  double lost = pass(oriented, out);
  // Where the linking left pieces out, the loops are offset again with
  // their fine steps cut (FineStepsCut) where a cut loop stays simple and
  // meets no other loop, and that offset taken where it leaves out less.
  if (lost > 0) {
    std::vector<std::unique_ptr<MbContour>> cuts;
    std::vector<const MbContour*> cutLoops = oriented;
    for (size_t i = 0; i < oriented.size(); ++i) {
      std::unique_ptr<MbContour> cut = FineStepsCut(*oriented[i], ad, side, eps);
      if (!cut || cut->HasSelfIntersections(eps)) continue;
      bool meets = false;
      std::vector<MbCrossing> xs;
      for (size_t j = 0; j < oriented.size() && !meets; ++j) {
        if (j == i || !cut->GetBox().Intersects(oriented[j]->GetBox(), eps)) continue;
        cut->Intersect(*oriented[j], eps, true, xs);
        meets = !xs.empty();
      }
      if (meets) continue;
      cutLoops[i] = cut.get();
      cuts.push_back(std::move(cut));
    }
    if (!cuts.empty()) {
      std::vector<MbContour*> again;
      const double lostAgain = pass(cutLoops, again);
      if (lostAgain < lost) {
        out.swap(again);
        lost = lostAgain;
      }
      FreeContours(again);
    }
  }
  if (dropped) *dropped += lost;
  MbNestLoops(out, regions, eps);
  return true;
}
