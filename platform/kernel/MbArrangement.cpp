// Splitting of curve sets at their meeting points, linking of pieces into
// loops, and the nearness and winding indexes.
#include "platform/kernel/MbArrangement.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <tuple>

namespace mbarr {
namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;
constexpr double kHalfPi = kPi / 2;

// ------------------------------------------------------------ ray crossings

// Signed crossing of the ray from p towards +x with a y-monotone piece from
// P to Q (half-open in y); `rightOf` tells whether the piece passes to the
// right of p at its height.
template <class RightOf>
int PieceCross(const MbCartPoint& P, const MbCartPoint& Q, const MbCartPoint& p, RightOf rightOf) {
  if (P.y == Q.y) return 0;
  bool up = Q.y > P.y;
  double lo = up ? P.y : Q.y, hi = up ? Q.y : P.y;
  if (p.y < lo || p.y >= hi) return 0;
  if (rightOf()) return up ? 1 : -1;
  return 0;
}

int LineWinding(const MbCartPoint& P, const MbCartPoint& Q, const MbCartPoint& p) {
  // the line passes right of p when p lies left of the upward direction
  return PieceCross(P, Q, p, [&] {
    double cr = Cross(Q - P, p - P);
    return Q.y > P.y ? cr > 0 : cr < 0;
  });
}

// The arc is cut at its leftmost and rightmost points into y-monotone pieces.
// Whether a piece passes right of p is decided by the side of the centre and
// the squared distance to it, which stays exact near the extreme points.
int ArcWinding(const MbArc& a, const MbCartPoint& p) {
  const MbCartPoint c = a.GetCentre();
  const double r = a.GetRadius(), s = a.Sweep();
  const double dx = p.x - c.x, dy0 = p.y - c.y;
  const double d2 = dx * dx + dy0 * dy0, r2 = r * r;
  double cur = a.StartAngle();
  const double end = cur + s;
  MbCartPoint P = a.GetStart();
  int w = 0;
  for (int guard = 0; guard < 8; ++guard) {
    double next = s > 0 ? kHalfPi + (std::floor((cur - kHalfPi) / kPi) + 1) * kPi
                        : kHalfPi + (std::ceil((cur - kHalfPi) / kPi) - 1) * kPi;
    bool last = s > 0 ? next >= end : next <= end;
    double pieceEnd = last ? end : next;
    MbCartPoint Q = last ? a.GetEnd() : MbCartPoint(c.x + r * std::cos(next), c.y + r * std::sin(next));
    bool rightHalf = std::cos(0.5 * (cur + pieceEnd)) >= 0;
    w += PieceCross(P, Q, p, [&] { return rightHalf ? (dx < 0 || d2 < r2) : (dx < 0 && d2 > r2); });
    if (last) break;
    cur = next;
    P = Q;
  }
  return w;
}

double Angle(const MbVector& v) { return std::atan2(v.y, v.x); }

}  // namespace

int CurveWinding(const MbCurve& c, const MbCartPoint& p) {
  const MbRect& b = c.GetBox();
  if (p.y < b.bottom || p.y > b.top || b.right <= p.x) return 0;
  if (c.IsStraight()) return LineWinding(c.GetStart(), c.GetEnd(), p);
  return ArcWinding(static_cast<const MbArc&>(c), p);
}

// ------------------------------------------------------------ arrangement

int Arrangement::AddCurve(const MbCurve* c, int tag) {
  curves_.push_back({c, tag});
  return static_cast<int>(curves_.size()) - 1;
}

int Arrangement::AddPoint(const MbCartPoint& p) {
  pts_.push_back(p);
  return static_cast<int>(pts_.size()) - 1;
}

// Points closer than eps in both coordinates become one vertex.
void Arrangement::ClusterPoints() {
  size_t n = pts_.size();
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  // cells of eps: points closer than that lie in the same or neighbouring
  // cells; the points by cell (column, row, index)
  const double cell = eps_ > 0 ? eps_ : 1e-12;
  struct Cell {
    int64_t i, j;
    int k;
    bool operator<(const Cell& o) const { return std::tie(i, j, k) < std::tie(o.i, o.j, o.k); }
  };
  std::vector<Cell> cells(n);
  for (size_t k = 0; k < n; ++k)
    cells[k] = {static_cast<int64_t>(std::floor(pts_[k].x / cell)), static_cast<int64_t>(std::floor(pts_[k].y / cell)),
                static_cast<int>(k)};
  std::vector<Cell> sorted = cells;
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 0; k < n; ++k) {
    const Cell& c = cells[k];
    for (int64_t di = -1; di <= 1; ++di)
      for (auto it = std::lower_bound(sorted.begin(), sorted.end(), Cell{c.i + di, c.j - 1, -1});
           it != sorted.end() && it->i == c.i + di && it->j <= c.j + 1; ++it) {
        const int o = it->k;
        if (o >= static_cast<int>(k) || !pts_[o].IsSame(pts_[k], eps_)) continue;
        int ra = find(o), rb = find(static_cast<int>(k));
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      }
  }
  cluster_.assign(n, -1);
  vpts_.clear();
  std::vector<int> vertexOfRoot(n, -1);
  for (size_t k = 0; k < n; ++k) {
    int r = find(static_cast<int>(k));
    if (vertexOfRoot[r] < 0) {
      vertexOfRoot[r] = static_cast<int>(vpts_.size());
      vpts_.push_back(pts_[r]);
    }
    cluster_[k] = vertexOfRoot[r];
  }
}

void Arrangement::Split() {
  size_t n = curves_.size();
  splits_.assign(n, {});
  pts_.clear();
  pieces_.clear();
  std::vector<int> ends(n);
  for (size_t i = 0; i < n; ++i) {
    splits_[i].reserve(4);
    splits_[i].push_back({0.0, AddPoint(curves_[i].c->GetStart())});
    ends[i] = AddPoint(curves_[i].c->GetEnd());
  }
  // Sweep over x: pairs of curves whose boxes meet.
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return curves_[a].c->GetBox().left < curves_[b].c->GetBox().left; });
  std::vector<int> active;
  for (int i : order) {
    const MbRect& bi = curves_[i].c->GetBox();
    for (size_t k = 0; k < active.size();) {
      if (curves_[active[k]].c->GetBox().right < bi.left - eps_) {
        active[k] = active.back();
        active.pop_back();
      } else {
        ++k;
      }
    }
    for (int j : active) {
      if (!curves_[j].c->GetBox().Intersects(bi, eps_)) continue;
      MbCrossing xs[4];
      int m = IntersectCurves(*curves_[i].c, *curves_[j].c, eps_, xs);
      for (int q = 0; q < m; ++q) {
        int pid = AddPoint(xs[q].p);
        splits_[i].push_back({xs[q].t1, pid});
        splits_[j].push_back({xs[q].t2, pid});
      }
    }
    active.push_back(i);
  }
  for (size_t i = 0; i < n; ++i) splits_[i].push_back({1.0, ends[i]});
  ClusterPoints();
  // A vertex that lies within eps of a curve splits it there, also when the
  // curve does not cross anything at that point (the twin of a curve that
  // runs along it within eps gets the same vertices).
  {
    std::vector<const MbCurve*> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = curves_[i].c;
    NearIndex near(all);
    std::vector<std::vector<char>> has(n);
    std::vector<int> hits;
    std::vector<char> onCurve;
    for (size_t v = 0; v < vpts_.size(); ++v) {
      near.Within(vpts_[v], eps_, hits);
      for (int i : hits) {
        bool known = false;
        for (const SplitPoint& sp : splits_[i]) known = known || cluster_[sp.point] == static_cast<int>(v);
        if (known) continue;
        double d = 0;
        double t = curves_[i].c->NearestParam(vpts_[v], d);
        if (t <= 0.0 || t >= 1.0) continue;
        pts_.push_back(vpts_[v]);
        cluster_.push_back(static_cast<int>(v));
        splits_[i].insert(splits_[i].end() - 1, {t, static_cast<int>(pts_.size()) - 1});
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    std::vector<SplitPoint>& sp = splits_[i];
    // t = 0 and t = 1 stay first and last
    std::sort(sp.begin() + 1, sp.end() - 1, [](const SplitPoint& a, const SplitPoint& b) { return a.t < b.t; });
    const MbCurve& c = *curves_[i].c;
    double L = c.Length();
    size_t cur = 0;
    for (size_t k = 1; k < sp.size(); ++k) {
      bool lastOne = k + 1 == sp.size();
      if (!lastOne && (sp[k].t <= 0.0 || sp[k].t >= 1.0)) continue;  // at an end: the end's own split serves
      int va = cluster_[sp[cur].point], vb = cluster_[sp[k].point];
      double len = (sp[k].t - sp[cur].t) * L;
      if (va == vb && len <= 4 * eps_) continue;
      if (va == vb && !lastOne) {
        // the curve comes back to the same vertex within eps: keep it whole
        // only when it truly runs away and back (a loop of its own)
        MbCartPoint m;
        c.PointOn(0.5 * (sp[k].t + sp[cur].t), m);
        if (m.IsSame(vpts_[va], 2 * eps_)) continue;
      }
      Piece p;
      p.curve = static_cast<int>(i);
      p.t0 = sp[cur].t;
      p.t1 = sp[k].t;
      p.v0 = va;
      p.v1 = vb;
      p.length = len;
      c.PointOn(0.5 * (p.t0 + p.t1), p.mid);
      pieces_.push_back(p);
      cur = k;
    }
  }
}

namespace {
struct Dir {
  double angle;      // direction of travel
  double curvature;  // signed, positive turning left
};
}  // namespace

double Arrangement::Link(std::vector<MbContour*>& loops, std::vector<MbContour*>* open, double bridge,
                         std::vector<int>* leftOut) const {
  int nv = static_cast<int>(vpts_.size());
  std::vector<std::vector<int>> out(static_cast<size_t>(nv));
  std::vector<int> indeg(static_cast<size_t>(nv), 0);
  std::vector<Dir> startDir(pieces_.size()), endDir(pieces_.size());
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& p = pieces_[i];
    if (!p.keep) continue;
    out[StartV(p)].push_back(static_cast<int>(i));
    ++indeg[EndV(p)];
    const MbCurve& c = CurveOf(p);
    MbVector a, b;
    c.Tangent(p.t0, a);
    c.Tangent(p.t1, b);
    double k0 = c.Curvature(p.t0), k1 = c.Curvature(p.t1);
    if (!p.reversed) {
      startDir[i] = {Angle(a), k0};
      endDir[i] = {Angle(b), k1};
    } else {
      startDir[i] = {Angle(-b), -k1};
      endDir[i] = {Angle(-a), -k0};
    }
  }
  std::vector<char> used(pieces_.size(), 0);
  // Next piece after `cur` at its end vertex: the first outgoing piece met
  // when turning clockwise from the reversed incoming direction.
  auto choose = [&](int cur, int startPiece, int startVertex) {
    int v = EndV(pieces_[cur]);
    double back = endDir[cur].angle + kPi;
    int best = -1;
    double bestCw = 0, bestK = 0;
    auto consider = [&](int q) {
      double cw = std::fmod(back - startDir[q].angle, kTwoPi);
      if (cw < 0) cw += kTwoPi;
      if (cw < 1e-9 || cw > kTwoPi - 1e-9) cw = kTwoPi;  // straight back
      double k = startDir[q].curvature;
      if (best < 0 || cw < bestCw - 1e-9 || (std::fabs(cw - bestCw) <= 1e-9 && k > bestK)) {
        best = q;
        bestCw = cw;
        bestK = k;
      }
    };
    for (int q : out[v])
      if (!used[q]) consider(q);
    if (v == startVertex && startPiece >= 0) consider(startPiece);
    return best;
  };
  std::vector<int> chain;
  auto trace = [&](int first, bool needsClosure) {
    chain.clear();
    chain.push_back(first);
    used[first] = 1;
    int startVertex = StartV(pieces_[first]);
    int cur = first;
    bool closed = false;
    for (;;) {
      int nxt = choose(cur, needsClosure ? first : -1, startVertex);
      if (nxt < 0) break;
      if (nxt == first) {
        closed = true;
        break;
      }
      used[nxt] = 1;
      chain.push_back(nxt);
      cur = nxt;
    }
    if (!closed && !needsClosure && EndV(pieces_[cur]) == startVertex) closed = true;
    return closed;
  };
  std::vector<int> stackPieces;
  std::vector<int> posOfVertex(static_cast<size_t>(nv), -1);
  auto emitLoops = [&]() {
    // split at repeated vertices into simple loops
    stackPieces.clear();
    std::vector<int> touched;
    int v0 = StartV(pieces_[chain[0]]);
    posOfVertex[v0] = 0;
    touched.push_back(v0);
    for (int q : chain) {
      stackPieces.push_back(q);
      int e = EndV(pieces_[q]);
      int k = posOfVertex[e];
      if (k >= 0 && k < static_cast<int>(stackPieces.size())) {
        std::vector<int> sub(stackPieces.begin() + k, stackPieces.end());
        for (int r : sub) posOfVertex[StartV(pieces_[r])] = -1;
        stackPieces.resize(static_cast<size_t>(k));
        posOfVertex[e] = k;  // the vertex stays the start of what follows
        if (MbContour* c = BuildContour(sub, true)) loops.push_back(c);
      } else {
        posOfVertex[e] = static_cast<int>(stackPieces.size());
        touched.push_back(e);
      }
    }
    for (int v : touched) posOfVertex[v] = -1;
    for (int q : stackPieces) posOfVertex[StartV(pieces_[q])] = -1;
  };
  if (open) {
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (!pieces_[i].keep || used[i] || indeg[StartV(pieces_[i])] != 0) continue;
      trace(static_cast<int>(i), false);
      if (MbContour* c = BuildContour(chain, false)) open->push_back(c);
    }
  }
  std::vector<std::vector<int>> unclosed;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (!pieces_[i].keep || used[i]) continue;
    bool closed = trace(static_cast<int>(i), true);
    if (closed) {
      emitLoops();
    } else if (open) {
      if (MbContour* c = BuildContour(chain, false)) open->push_back(c);
    } else {
      unclosed.push_back(chain);
    }
  }
  // Chains that stop short of a piece that would go on (a gap left by a
  // crossing or a join judged a hair nearer than allowed): each is followed
  // by the chain whose start lies nearest its end within `bridge`, until the
  // run comes back to its own start.
  double lost = 0;
  std::vector<char> taken(unclosed.size(), 0);
  auto startOf = [&](size_t k) { return vpts_[StartV(pieces_[unclosed[k].front()])]; };
  auto endOf = [&](size_t k) { return vpts_[EndV(pieces_[unclosed[k].back()])]; };
  for (size_t a = 0; a < unclosed.size(); ++a) {
    if (taken[a]) continue;
    taken[a] = 1;
    std::vector<size_t> run{a};
    bool closed = false;
    while (bridge > 0) {
      const MbCartPoint e = endOf(run.back());
      double best = bridge;
      int next = -1;
      if (e.DistanceToPoint(startOf(a)) <= best) best = e.DistanceToPoint(startOf(a));
      for (size_t b = 0; b < unclosed.size(); ++b) {
        if (taken[b]) continue;
        double dist = e.DistanceToPoint(startOf(b));
        if (dist < best) {
          best = dist;
          next = static_cast<int>(b);
        }
      }
      if (next < 0) {
        closed = e.DistanceToPoint(startOf(a)) <= bridge;
        break;
      }
      taken[static_cast<size_t>(next)] = 1;
      run.push_back(static_cast<size_t>(next));
    }
    MbContour* c = nullptr;
    if (closed) {
      std::vector<std::vector<int>> parts;
      for (size_t k : run) parts.push_back(unclosed[k]);
      c = BuildBridged(parts);
    }
    if (c) {
      loops.push_back(c);
      continue;
    }
    for (size_t k : run)
      for (int q : unclosed[k]) {
        lost += pieces_[q].length;
        if (leftOut) leftOut->push_back(q);
      }
  }
  return lost;
}

MbContour* Arrangement::BuildBridged(const std::vector<std::vector<int>>& chains) const {
  std::vector<MbCurve*> segs;
  const MbCartPoint* prevEnd = nullptr;
  MbCartPoint last;
  std::vector<std::unique_ptr<MbContour>> parts;
  for (const std::vector<int>& ch : chains) {
    parts.emplace_back(BuildContour(ch, false));
    if (!parts.back()) parts.pop_back();
  }
  if (parts.empty()) return nullptr;
  for (size_t k = 0; k <= parts.size(); ++k) {
    const MbContour& part = *parts[k % parts.size()];
    const MbCartPoint s = part.GetSegment(0)->GetStart();
    if (prevEnd && !last.IsSame(s, 1e-12)) segs.push_back(new MbLineSegment(last, s));
    if (k == parts.size()) break;
    for (size_t i = 0; i < part.GetSegmentsCount(); ++i) segs.push_back(part.GetSegment(i)->Duplicate());
    last = part.GetSegment(part.GetSegmentsCount() - 1)->GetEnd();
    prevEnd = &last;
  }
  MbContour* res = new MbContour(segs);
  double len = res->Length();
  if (len <= 4 * eps_ || std::fabs(res->OrientedArea()) <= eps_ * len) {
    delete res;
    return nullptr;
  }
  return res;
}

MbContour* Arrangement::BuildContour(const std::vector<int>& chainIn, bool closed) const {
  if (chainIn.empty()) return nullptr;
  // consecutive pieces of one curve (of a full circle also across its seam)
  auto joins = [&](int a, int b) {
    const Piece& p = pieces_[a];
    const Piece& q = pieces_[b];
    if (p.curve != q.curve || p.reversed != q.reversed) return false;
    if (p.reversed ? p.t0 == q.t1 : p.t1 == q.t0) return true;
    if (!CurveOf(p).IsClosed()) return false;
    return p.reversed ? (p.t0 == 0.0 && q.t1 == 1.0) : (p.t1 == 1.0 && q.t0 == 0.0);
  };
  std::vector<int> chain = chainIn;
  size_t n = chain.size();
  if (closed && n > 1) {
    size_t start = 0;
    while (start < n && joins(chain[(start + n - 1) % n], chain[start])) ++start;
    if (start == n) start = 0;  // one whole curve split at points of its own
    std::rotate(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(start), chain.end());
  }
  std::vector<MbCurve*> segs;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j + 1 < n && joins(chain[j], chain[j + 1])) ++j;
    const Piece& a = pieces_[chain[i]];
    const Piece& b = pieces_[chain[j]];
    const MbCurve& src = CurveOf(a);
    double lo = a.reversed ? b.t0 : a.t0;
    double hi = a.reversed ? a.t1 : b.t1;
    const MbCartPoint& ps = vpts_[StartV(a)];
    const MbCartPoint& pe = vpts_[EndV(b)];
    MbCurve* c = nullptr;
    if (hi <= lo && src.IsClosed()) {
      // a run across the seam of a full circle; with its ends at one point,
      // all of the circle (from wherever the chain started on it), which a
      // trim to [lo, hi] would leave without length
      const MbArc& arc = static_cast<const MbArc&>(src);
      int sense = arc.Sense() * (a.reversed ? -1 : 1);
      segs.push_back(new MbArc(arc.GetCentre(), arc.GetRadius(), ps, ps.IsSame(pe, eps_) ? ps : pe, sense));
      i = j + 1;
      continue;
    }
    c = src.Duplicate();
    if (lo > 0.0 || hi < 1.0) c->Trim(lo, hi);
    if (a.reversed) c->Inverse();
    if (c->IsStraight()) {
      static_cast<MbLineSegment*>(c)->SetPoints(ps, pe);
    } else if (!c->IsClosed()) {
      static_cast<MbArc*>(c)->SetStartPoint(ps);
      static_cast<MbArc*>(c)->SetEndPoint(pe);
    }
    segs.push_back(c);
    i = j + 1;
  }
  MbContour* res = new MbContour(segs);
  double len = res->Length();
  if (len <= 4 * eps_ || (closed && std::fabs(res->OrientedArea()) <= eps_ * len)) {
    delete res;
    return nullptr;
  }
  return res;
}

// ------------------------------------------------------------ box tree

BoxTree::BoxTree(const std::vector<MbRect>& boxes) : boxes_(boxes) {
  if (boxes_.empty()) return;
  items_.resize(boxes_.size());
  std::iota(items_.begin(), items_.end(), 0);
  nodes_.reserve(boxes_.size());
  Build(items_, 0, static_cast<int>(items_.size()), boxes_);
}

int BoxTree::Build(std::vector<int>& ids, int lo, int hi, const std::vector<MbRect>& boxes) {
  constexpr int kLeaf = 4;
  const int self = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  MbRect box, centres;
  for (int q = lo; q < hi; ++q) {
    const MbRect& b = boxes[ids[q]];
    box.Include(b);
    centres.Include(MbCartPoint(0.5 * (b.left + b.right), 0.5 * (b.bottom + b.top)));
  }
  nodes_[self].box = box;
  if (hi - lo <= kLeaf) {
    nodes_[self].first = lo;
    nodes_[self].count = hi - lo;
    return self;
  }
  const bool alongX = centres.right - centres.left >= centres.top - centres.bottom;
  const int mid = lo + (hi - lo) / 2;
  std::nth_element(ids.begin() + lo, ids.begin() + mid, ids.begin() + hi, [&](int a, int b) {
    const MbRect& p = boxes[a];
    const MbRect& q = boxes[b];
    return alongX ? p.left + p.right < q.left + q.right : p.bottom + p.top < q.bottom + q.top;
  });
  const int l = Build(ids, lo, mid, boxes);
  const int r = Build(ids, mid, hi, boxes);
  nodes_[self].left = l;
  nodes_[self].right = r;
  return self;
}

// ------------------------------------------------------------ nearness

namespace {
std::vector<MbRect> BoxesOf(const std::vector<const MbCurve*>& curves) {
  std::vector<MbRect> boxes;
  boxes.reserve(curves.size());
  for (const MbCurve* c : curves) boxes.push_back(c->GetBox());
  return boxes;
}
}  // namespace

NearIndex::NearIndex(const std::vector<const MbCurve*>& curves) : curves_(curves) {
  for (const MbCurve* c : curves_) box_.Include(c->GetBox());
  size_t n = curves_.size();
  if (n == 0) return;
  double w = std::max(box_.right - box_.left, 1e-9), h = std::max(box_.top - box_.bottom, 1e-9);
  cell_ = std::sqrt(w * h / static_cast<double>(n)) * 1.5;
  cell_ = std::max({cell_, w / 2048, h / 2048, 1e-9});
  nx_ = std::max(1, static_cast<int>(std::ceil(w / cell_)));
  ny_ = std::max(1, static_cast<int>(std::ceil(h / cell_)));
  firstCell_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const MbRect& b = curves_[k]->GetBox();
    int i0, j0, i1, j1;
    CellRange(b.left, b.bottom, b.right, b.top, i0, j0, i1, j1);
    firstCell_[k] = {i0, j0};
  }
  tree_ = BoxTree(BoxesOf(curves_));
}

void NearIndex::CellRange(double x0, double y0, double x1, double y1, int& i0, int& j0, int& i1,
                          int& j1) const {
  auto cl = [](double v, int hi) { return static_cast<int>(std::min(std::max(v, 0.0), static_cast<double>(hi))); };
  i0 = cl(std::floor((x0 - box_.left) / cell_), nx_ - 1);
  i1 = cl(std::floor((x1 - box_.left) / cell_), nx_ - 1);
  j0 = cl(std::floor((y0 - box_.bottom) / cell_), ny_ - 1);
  j1 = cl(std::floor((y1 - box_.bottom) / cell_), ny_ - 1);
}

bool NearIndex::AnyCloser(const MbCartPoint& p, double r) const {
  if (curves_.empty() || r <= 0) return false;
  return tree_.Near(p, r, false, [&](int k) { return curves_[k]->DistanceToPoint(p) < r; });
}

namespace {
// One curve's part in NearIndex::Closer: found becomes 2 (and the witness
// the curve) where it lies nearer than near, 1 where it is the first nearer
// than far; true once found is 2.
bool JudgeCloser(const MbCurve& c, int k, const MbCartPoint& p, double near, double far, int& witness, int& found) {
  const double d = c.DistanceToPoint(p);
  if (d < near) {
    witness = k;
    found = 2;
  } else if (d < far && found == 0) {
    witness = k;
    found = 1;
  }
  return found == 2;
}
}  // namespace

int NearIndex::Closer(const MbCartPoint& p, double near, double far, int& witness) const {
  if (curves_.empty() || far <= 0) return 0;
  int found = 0;
  const auto judge = [&](int k) { return JudgeCloser(*curves_[k], k, p, near, far, witness, found); };
  // the witness measured as the walk would: only within reach of its box
  if (witness >= 0 && witness < static_cast<int>(curves_.size()) &&
      curves_[witness]->GetBox().DistanceTo(p) < far && judge(witness))
    return 2;
  // once a curve is known closer than far, only one closer than near
  // tells more
  double r = found == 1 ? near : far;
  if (r <= 0) return found;
  tree_.Near(p, r, false, [&](int k) {
    const bool done = judge(k);
    if (found == 1) r = near;
    return done;
  });
  return found;
}

bool NearIndex::Gather(const MbCartPoint& p, double r, size_t most, Gathered& set) const {
  set.Clear();
  if (curves_.empty() || !(r > 0)) return true;
  return !tree_.Near(p, r, false, [&](int k) {
    if (set.ids.size() == most) return true;
    set.ids.push_back(k);
    set.boxes.push_back(curves_[k]->GetBox());
    return false;
  });
}

namespace {
// Whether b.DistanceTo(p) < r (r > 0), told by the squared distance where
// that is clear of r's square by far more than its rounding.
struct BoxReach {
  BoxReach(const MbCartPoint& at, double r) : p(at), r(r), in2(r * r * (1 - 1e-12)), out2(r * r * (1 + 1e-12)) {}
  bool operator()(const MbRect& b) const {
    const double dx = p.x < b.left ? b.left - p.x : (p.x > b.right ? p.x - b.right : 0.0);
    const double dy = p.y < b.bottom ? b.bottom - p.y : (p.y > b.top ? p.y - b.top : 0.0);
    const double q = dx * dx + dy * dy;
    if (q < in2) return true;
    if (q >= out2) return false;
    return b.DistanceTo(p) < r;
  }
  MbCartPoint p;
  double r, in2, out2;
};
}  // namespace

void NearIndex::Narrow(const Gathered& from, const MbCartPoint& p, double r, Gathered& to) {
  to.Clear();
  if (!(r > 0)) return;
  const BoxReach within(p, r);
  for (size_t i = 0; i < from.ids.size(); ++i)
    if (within(from.boxes[i])) {
      to.ids.push_back(from.ids[i]);
      to.boxes.push_back(from.boxes[i]);
    }
}

int NearIndex::Closer(const MbCartPoint& p, double near, double far, int& witness, const Gathered& among) const {
  if (curves_.empty() || far <= 0) return 0;
  int found = 0;
  const auto judge = [&](int k) { return JudgeCloser(*curves_[k], k, p, near, far, witness, found); };
  const int told = witness;
  if (told >= 0 && told < static_cast<int>(curves_.size()) && curves_[told]->GetBox().DistanceTo(p) < far &&
      judge(told))
    return 2;
  if (found == 1 && near <= 0) return found;
  BoxReach within(p, found == 1 ? near : far);
  for (size_t i = 0; i < among.ids.size(); ++i) {
    const int k = among.ids[i];
    if (k == told || !within(among.boxes[i])) continue;
    if (judge(k)) return 2;
    if (found == 1 && within.r != near) {
      if (near <= 0) return found;
      within = BoxReach(p, near);
    }
  }
  return found;
}

void NearIndex::Within(const MbCartPoint& p, double r, std::vector<int>& out) const {
  out.clear();
  if (curves_.empty() || r <= 0) return;
  tree_.Near(p, r, false, [&](int k) {
    if (curves_[k]->DistanceToPoint(p) < r) out.push_back(k);
    return false;
  });
  std::sort(out.begin(), out.end());
}

int NearIndex::Nearest(const MbCartPoint& p, double r, double& dist) const {
  int best = -1;
  dist = r;
  if (curves_.empty() || r <= 0 || box_.DistanceTo(p) >= r) return -1;
  // among equally near curves the first of the grid's order: the first
  // cell of the query's square that the curve's box covers, then the index
  int i0, j0, i1, j1;
  CellRange(p.x - r, p.y - r, p.x + r, p.y + r, i0, j0, i1, j1);
  const bool byIndex = static_cast<double>(i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<double>(curves_.size());
  auto key = [&](int k) {
    if (byIndex) return std::make_tuple(0, 0, k);
    return std::make_tuple(std::max(j0, firstCell_[k].second), std::max(i0, firstCell_[k].first), k);
  };
  std::tuple<int, int, int> bestKey;
  tree_.Near(p, dist, true, [&](int k) {
    double d = curves_[k]->DistanceToPoint(p);
    if (d < dist) {
      dist = d;
      best = k;
      bestKey = key(k);
    } else if (d == dist && best >= 0 && key(k) < bestKey) {
      best = k;
      bestKey = key(k);
    }
    return false;
  });
  return best;
}

double NearIndex::Distance(const MbCartPoint& p) const {
  double best = 1e300;
  tree_.Near(p, best, false, [&](int k) {
    best = std::min(best, curves_[k]->DistanceToPoint(p));
    return false;
  });
  return best;
}

// ------------------------------------------------------------ winding

RayIndex::RayIndex(const std::vector<const MbCurve*>& curves) : curves_(curves), tree_(BoxesOf(curves)) {}

int RayIndex::Winding(const MbCartPoint& p) const {
  int w = 0;
  tree_.Ray(p, [&](int k) { w += CurveWinding(*curves_[k], p); });
  return w;
}

}  // namespace mbarr
