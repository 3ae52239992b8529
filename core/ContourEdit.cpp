// Contour editing: healing and closing, chains and loops, start points,
// splits at crossings and coverage tests.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Contour.h"
#include "core/ContourNearness.h"
#include "core/CountedArray.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"

namespace {
CMathFacade s_math;

// The element must be out of use by its list, or about to be, since nothing here unlinks it. A
// null pointer is accepted.
void DeleteElement(CElement* e) {
  if (!e) return;
  e->ReleaseUnit();
  delete e;
}

// A snapshot of the pointers, so callers can delete, reorder or reverse elements while walking it.
// Changes to the vector reach the list through SetElements.
std::vector<CElement*> ToVector(const CNodeList& l) {
  std::vector<CElement*> v;
  v.reserve(l.Count());
  for (CNode* n = l.Head(); n; n = n->next) v.push_back(n->As<CElement>());
  return v;
}

// The callers hand back pointers taken from this same list, so this relies on Clear dropping the
// list's nodes and leaving the elements alive.
void SetElements(CNodeList& l, const std::vector<CElement*>& v) {
  l.Clear();
  for (CElement* e : v) l.Append(e);
}

// Each coordinate differs by less than tol.
bool Near3(double x1, double y1, double z1, double x2, double y2, double z2, double tol) {
  return std::fabs(x1 - x2) < tol && std::fabs(y1 - y2) < tol && std::fabs(z1 - z2) < tol;
}

CElement* NewLine(double sx, double sy, double sz, double ex, double ey, double ez, unsigned char isSour) {
  return (new CElement)->Init(sx, sy, sz, ex, ey, ez, 'L', isSour);
}

// A kernel copy (counter-clockwise, recorded) of a contour holding a copy of one element.
MbContour* ElementCopy(const CElement* e) {
  // The clone belongs to the temporary contour and goes with its Free, so the element itself is
  // untouched. The kernel contour is the caller's to release.
  CContour one;
  one.Init();
  one.elements.Append(e->Clone());
  MbContour* k = s_math.ToMbContour(&one, 1);
  one.Free();
  return k;
}
}  // namespace

// ------------------------------------------------------------------ healing

void CContour::HealGaps() {
  // Works in three passes: drop point-like lines, compute a shared joint for each pair of
  // neighbours, then move all ends onto the joints and refit the arcs' centres. A contour of one
  // element is left as it is.
  if (Count() < 2) return;
  std::vector<CElement*> v;
  for (CElement* e : ToVector(elements)) {
    if (e->type == 'L' && std::fabs(e->sx - e->ex) < 0.001 && std::fabs(e->sy - e->ey) < 0.001 &&
        std::fabs(e->sz - e->ez) < 0.001)
      DeleteElement(e);
    else
      v.push_back(e);
  }
  // The list still holds the deleted lines until it is refilled here, so this comes before
  // anything else reads it.
  SetElements(elements, v);
  const size_t n = v.size();
  if (n == 0) return;  // every element was a leftover
  // whether each arc is the larger part of its circle, from its own geometry
  std::vector<char> major(n, 0);
  // Has to run before the ends move, because the length depends on them. With radius 10 half the
  // circle is about 31.4, so an arc of length 40 is marked and one of length 20 is not.
  for (size_t i = 0; i < n; ++i)
    if (v[i]->type == 'A') major[i] = v[i]->Length() > g_Pi * v[i]->radius;
  // Joint i lies between element i - 1 and element i, at the mean of the two ends. The index
  // wraps, so for i = 0 the neighbour is the last element and the contour's two outer ends also
  // meet at their mean. Heights are not changed.
  std::vector<double> jx(n + 1), jy(n + 1);
  for (size_t i = 0; i < n; ++i) {
    const CElement* prev = v[(i + n - 1) % n];
    jx[i] = (prev->ex + v[i]->sx) / 2;
    jy[i] = (prev->ey + v[i]->sy) / 2;
  }
  jx[n] = jx[0];
  jy[n] = jy[0];
  for (size_t i = 0; i < n; ++i) {
    CElement* e = v[i];
    e->ReleaseUnit();
    e->sx = jx[i];
    e->sy = jy[i];
    e->ex = jx[i + 1];
    e->ey = jy[i + 1];
    if (e->type != 'A' || e->markApprox) continue;
    // The radius is kept and the centre recomputed from the new chord, with h being half the
    // chord's length.
    double mx = (e->sx + e->ex) / 2, my = (e->sy + e->ey) / 2;
    double h = Distance2D(e->sx, e->sy, mx, my), R = e->radius;
    if (h <= 0) continue;  // both ends on one point: no chord to refit on
    // ends moved farther apart than the diameter have no circle of this
    // radius through them: the centre goes to the chord's middle as well
    if (std::fabs(R - h) <= 1e-6 || R < h) {
      e->cx = mx;
      e->cy = my;
      continue;
    }
    // The checks above guarantee R > h, so the root is real. Example: ends (0,0) and (6,0) with
    // radius 5 give h = 3 and d = 4. A positive direction on a minor arc puts the centre at
    // (3,-4), right of the chord, and a major arc flips it to (3,4).
    double d = std::sqrt(R * R - h * h);
    int s = e->direction;
    if (major[i]) s = -s;
    // unit normal to the right of the chord, seen from start to end
    double ux = (e->ex - e->sx) / (2 * h), uy = (e->ey - e->sy) / (2 * h);
    double k = s > 0 ? d : -d;
    e->cx = mx + uy * k;
    e->cy = my - ux * k;
  }
}

bool CContour::CloseWithLine() {
  // Three outcomes: ends that already coincide return true with nothing added, a gap within 1e-4
  // is bridged by a line, and a wider gap returns false with the contour unchanged.
  if (Count() == 0) return false;
  CElement* first = ElementAt(0);
  CElement* last = ElementAt(Count() - 1);
  if (SamePoint3D(last->ex, last->ey, last->ez, first->sx, first->sy, first->sz)) return true;
  // a wider tolerance for this test alone: the global one is read by the
  // levels computed on other threads meanwhile
  if (!SamePoint3DTol(last->ex, last->ey, last->ez, first->sx, first->sy, first->sz, 1e-4)) return false;
  // The line runs from the last end to the first start, so appending it keeps the elements in
  // order along the contour.
  elements.Append(NewLine(last->ex, last->ey, last->ez, first->sx, first->sy, first->sz, 0));
  closedByLine = 1;
  return true;
}

// ------------------------------------------------------------------ chains

CContour* CContour::ExtractChain(CNodeList& used) {
  // Grows a chain from the first element, at its end only. The result holds clones, while the
  // originals go into `used` and also stay in this contour's list, so the caller must remove and
  // delete them. An empty contour gives null.
  if (Count() == 0) return nullptr;
  std::vector<CElement*> all = ToVector(elements);
  std::vector<CElement*> chain{all[0]};
  std::vector<CElement*> others(all.begin() + 1, all.end());
  // Index of the first continuation of the chain end among the others (it
  // is turned round when it is met by its end), or -1.
  auto search = [&]() -> int {
    const CElement* end = chain.back();
    for (size_t i = 0; i < others.size(); ++i) {
      CElement* p = others[i];
      // Circles never join a chain, and a chain never mixes isSour marks, so a change of mark ends
      // it.
      if (p->type == 'C' || end->type == 'C' || p->isSour != end->isSour) continue;
      // The first element in list order that fits wins, not the nearest one. Its start is tried
      // before its end.
      if (Near3(p->sx, p->sy, p->sz, end->ex, end->ey, end->ez, 0.01)) return static_cast<int>(i);
      if (Near3(p->ex, p->ey, p->ez, end->ex, end->ey, end->ez, 0.01)) {
        p->Reverse();
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  bool firstSearch = true;
  while (!others.empty()) {
    int i = search();
    if (i < 0 && firstSearch) {
      // try the chain's first element the other way round
      flipped = 1;
      // The second element is turned as well, and a failed search reverses nothing, so turning
      // both back restores the original state exactly. This is tried for the first link alone;
      // later the chain already has a fixed direction.
      chain[0]->Reverse();
      others[0]->Reverse();
      i = search();
      if (i < 0) {
        chain[0]->Reverse();
        others[0]->Reverse();
        flipped = 0;
      }
    }
    firstSearch = false;
    if (i < 0) break;
    CElement* p = others[i];
    others.erase(others.begin() + i);
    const CElement* end = chain.back();
    // The search accepts gaps up to 0.01 per coordinate, so a gap of, say, 0.005 gets a short line
    // here to keep the chain continuous. That line is not marked isSour.
    if (!SamePoint3DTol(p->sx, p->sy, p->sz, end->ex, end->ey, end->ez, 1e-6))
      chain.push_back(NewLine(end->ex, end->ey, end->ez, p->sx, p->sy, p->sz, 0));
    chain.push_back(p);
  }
  CContour* r = (new CContour)->Init();
  r->flipped = flipped;
  // Bridging lines are listed in `used` too, although they were never in this contour, so that
  // whoever deletes the used elements frees them as well.
  for (CElement* e : chain) {
    r->elements.Append(e->Clone());
    used.Append(e);
  }
  return r;
}

// Empties this contour: each round takes out at least its first element, so the loop ends. The
// chains put into `out` are new contours that the caller owns. With `startAtFirst` the chains
// start in list order; without it each round first looks for an element with a free end.
void CContour::SplitIntoChains(CNodeList& out, bool startAtFirst) {
  while (Count() > 0) {
    if (!startAtFirst) {
      std::vector<CElement*> v = ToVector(elements);
      // Tells whether some other element has an end at the point. The element itself is skipped,
      // or its own end would match.
      auto matched = [&](size_t self, double x, double y, double z) {
        for (size_t j = 0; j < v.size(); ++j)
          if (j != self && (SamePoint3D(x, y, z, v[j]->sx, v[j]->sy, v[j]->sz) ||
                            SamePoint3D(x, y, z, v[j]->ex, v[j]->ey, v[j]->ez)))
            return true;
        return false;
      };
      // A free start is preferred, and the second loop runs only when no element has one. If
      // neither loop finds anything, pick stays at v.size() and the order is left alone, as in a
      // closed contour.
      size_t pick = v.size();
      for (size_t i = 0; i < v.size() && pick == v.size(); ++i)
        if (!matched(i, v[i]->sx, v[i]->sy, v[i]->sz)) pick = i;
      for (size_t i = 0; i < v.size() && pick == v.size(); ++i)
        if (!matched(i, v[i]->ex, v[i]->ey, v[i]->ez)) pick = i;
      // Chains grow from their end only, so starting in the middle of an open run would cut it in
      // two. Moving the free element to the front avoids that.
      if (pick < v.size() && pick > 0) {
        std::swap(v[0], v[pick]);
        SetElements(elements, v);
      }
    }
    CNodeList used;
    CContour* chain = ExtractChain(used);
    out.Append(chain);
    // The chain holds clones, so the originals can be deleted here.
    for (CNode* n = used.Head(); n; n = n->next) {
      elements.Remove(n->Ptr());
      DeleteElement(n->As<CElement>());
    }
  }
}

// Each circle becomes a loop of its own. The other elements are linked greedily, nearest end
// first, then healed and closed, and those that cannot be closed are discarded. The loops hold
// clones and this contour keeps its elements, though some may have been reversed on the way.
void CContour::SplitIntoLoops(CNodeList& out, RelatedFaces related) {
  std::vector<CElement*> loose;
  for (CElement* e : ToVector(elements)) {
    if (e->type == 'C') {
      CContour* c = (new CContour)->Init();
      c->elements.Append(e->Clone());
      out.Append(c);
    } else {
      loose.push_back(e);
    }
  }
  CNodeList loops;
  while (!loose.empty()) {
    std::vector<CElement*> loop{loose.front()};
    loose.erase(loose.begin());
    for (;;) {
      const CElement* cur = loop.back();
      CNodeList faces;
      if (cur->sourceFace) faces.Append(cur->sourceFace);
      // The callback can widen the set of faces on which the next element may lie. Without it the
      // next element must come from the same source face, and elements without a face link only
      // among themselves.
      if (related && cur->sourceFace) related(cur, faces);
      // The loop's own start competes with the candidates: one that is no closer than the start is
      // refused, which ends the loop. For a single element this is its own squared chord.
      double closing = SquaredDistance2D(cur->ex, cur->ey, loop.front()->sx, loop.front()->sy);
      int best = -1;
      double bestD = 0;
      for (size_t i = 0; i < loose.size(); ++i) {
        const CElement* p = loose[i];
        bool faceOk = cur->sourceFace ? (p->sourceFace && faces.Contains(p->sourceFace)) : !p->sourceFace;
        if (!faceOk) continue;
        double d = std::fmin(SquaredDistance2D(cur->ex, cur->ey, p->sx, p->sy),
                             SquaredDistance2D(cur->ex, cur->ey, p->ex, p->ey));
        // The distances are squared, so the limit of 0.1 means a gap of about 0.316.
        if (d < 0.1 && d < closing && (best < 0 || d < bestD)) {
          best = static_cast<int>(i);
          bestD = d;
        }
      }
      if (best < 0) break;
      CElement* p = loose[best];
      loose.erase(loose.begin() + best);
      // The candidate may have been met by its far end, so it is turned to continue from the
      // current end. On a tie it stays as it is.
      if (SquaredDistance2D(cur->ex, cur->ey, p->ex, p->ey) < SquaredDistance2D(cur->ex, cur->ey, p->sx, p->sy))
        p->Reverse();
      loop.push_back(p);
    }
    CContour* c = (new CContour)->Init();
    for (CElement* e : loop) c->elements.Append(e->Clone());
    loops.Append(c);
  }
  for (CNode* n = loops.Head(); n; n = n->next) {
    CContour* c = n->As<CContour>();
    // Healing comes first, since it brings the ends together that CloseWithLine then tests. It can
    // remove every element, hence the count check, and it skips a single element, so a lone open
    // line fails to close and is dropped.
    c->HealGaps();
    if (c->Count() == 0 || !c->CloseWithLine()) {
      c->Free();
      delete c;
    } else {
      out.Append(c);
    }
  }
}

// ------------------------------------------------------------------ start points

void CContour::StartAt(int index) {
  // Rotates the order and keeps the sequence: A B C D with index 2 becomes C D A B. Index 0 or one
  // out of range changes nothing.
  int n = Count();
  if (index < 0 || index >= n || index == 0) return;
  std::vector<CElement*> v = ToVector(elements);
  std::vector<CElement*> r(v.begin() + index, v.end());
  r.insert(r.end(), v.begin(), v.begin() + index);
  SetElements(elements, r);
}

void CContour::StartAtPoint(double x, double y) {
  if (Count() == 0) return;
  int i = 0, found = -1;
  for (CNode* n = elements.Head(); n && found < 0; n = n->next, ++i)
    if (n->As<CElement>()->ContainsPoint(x, y)) found = i;
  if (found < 0) return;  // a point off the contour changes nothing
  StartAt(found);
  CElement* first = ElementAt(0);
  if (SamePoint2D(first->sx, first->sy, x, y)) return;
  // the first element splits at the point: its piece up to the point goes last
  CElement* rest = first->SplitAt(x, y);
  // first now runs from its old start to the point, rest from the point on
  CNode* head = elements.Head();
  // The head node takes over the second piece and the first piece moves to the end. A line from 0
  // to 10 cut at 4 leaves 4 to 10 at the head and 0 to 4 last.
  head->SetPtr(rest);
  elements.Append(first);
}

void CContour::StartAfterIsSour() {
  // Looks for the first marked element followed by an unmarked one, with the last followed by the
  // first. Marks 0 1 1 0 start at index 3 and become 0 0 1 1. If all marks are equal, nothing
  // changes.
  int n = Count();
  for (int i = 1; i <= n; ++i)
    if (ElementAt(i - 1)->isSour && !ElementAt(i % n)->isSour) {
      StartAt(i % n);
      return;
    }
}

void CContour::StartAtLongestMidpoint() {
  if (Count() == 0) return;
  CElement* longest = nullptr;
  int i = LongestElement(longest);
  // The longest element goes to the front, is split in the middle, and a rotation by one then puts
  // its second half first and its first half last. A line from 0 to 10 leaves the contour starting
  // and ending at 5.
  StartAt(i);
  CElement* first = ElementAt(0);
  double mx = 0, my = 0;
  first->MidPoint(mx, my);
  CElement* second = first->SplitAt(mx, my);
  elements.InsertAfterIndex(0, second);
  StartAt(1);
}

void CContour::KeepFirstHalf() {
  int n = Count();
  // Rounds down: 4 elements keep 2, 5 keep 2 and 1 keeps none, as long as g_Tolerance is below
  // 0.5. The rest are removed from the tail and deleted.
  int k = static_cast<int>(n * 0.5 + g_Tolerance);
  while (Count() > k) {
    CElement* e = ElementAt(Count() - 1);
    elements.RemoveAt(Count() - 1);
    DeleteElement(e);
  }
}

// ------------------------------------------------------------------ splits

namespace {
// Splits the first element of the list that contains the point (and does
// not have it as an end when `skipEnds`), inserting the new piece after it.
// With `all` every such element is split.
void SplitElementsAt(CNodeList& elements, double x, double y, bool skipEnds, bool all) {
  for (CNode* n = elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (!e->ContainsPoint(x, y)) continue;
    if (skipEnds && (SamePoint2D(e->sx, e->sy, x, y) || SamePoint2D(e->ex, e->ey, x, y))) continue;
    CElement* piece = e->SplitAt(x, y);
    elements.InsertAfter(e, piece);
    n = n->next;  // the new piece: it does not contain the point inside
    if (!all) return;
  }
}
}  // namespace

// Splits this contour's elements where the other one crosses it; the other's elements are not
// changed. Without crossings no points are collected, so nothing is split.
void CContour::SplitAtCrossings(CContour* other) {
  if (Count() == 0 || !other) return;
  MbContour* ka = s_math.ToMbContour(this, 1);
  MbContour* kb = s_math.ToMbContour(other, 1);
  CNodeList ta, tb;
  std::vector<std::pair<double, double>> pts;
  if (ka && kb && s_math.ContourCrossParams(ka, kb, ta, tb, true) > 0) {
    for (CNode* n = ta.Head(); n; n = n->next) {
      double x = 0, y = 0;
      s_math.PointAtParam(ka, n->Double(), x, y);
      pts.emplace_back(x, y);
    }
    for (CNode* n = other->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (ClassifyPointMb(ka, e->sx, e->sy, 1)) pts.emplace_back(e->sx, e->sy);
    }
  }
  s_math.ReleaseContour(ka);
  s_math.ReleaseContour(kb);
  // The cached pointer may be the contour just released, so it is cleared to keep later calls from
  // using it.
  if (ka == kernelContour) kernelContour = nullptr;
  if (kb == other->kernelContour) other->kernelContour = nullptr;
  std::vector<std::pair<double, double>> keep;
  // Of points closer together than the tolerance the last one stays. Points on an element's start
  // are dropped, because a split there would yield an empty piece.
  for (size_t i = 0; i < pts.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < pts.size() && !later; ++j)
      later = std::fabs(pts[i].first - pts[j].first) < g_Tolerance &&
              std::fabs(pts[i].second - pts[j].second) < g_Tolerance;
    if (later) continue;
    bool vertex = false;
    for (CNode* n = elements.Head(); n && !vertex; n = n->next)
      vertex = SamePoint2D(n->As<CElement>()->sx, n->As<CElement>()->sy, pts[i].first, pts[i].second);
    if (!vertex) keep.push_back(pts[i]);
  }
  for (const auto& p : keep) SplitElementsAt(elements, p.first, p.second, false, false);
}

bool CContour::SplitAtSelfCrossings() {
  if (Count() == 0) return false;
  int before = Count();
  MbContour* k = s_math.ToMbContour(this, 1);
  CNodeList xs;
  s_math.ContourSelfCrossings(k, xs);
  s_math.ReleaseContour(k);
  if (k == kernelContour) kernelContour = nullptr;
  for (CNode* n = xs.Head(); n; n = n->next) {
    // The crossing records are owned here and deleted after use. Every element through the point
    // is split, since a self-crossing lies on more than one, but those that merely end there are
    // skipped.
    CrossPoint2D* p = n->As<CrossPoint2D>();
    SplitElementsAt(elements, p->x, p->y, true, true);
    delete p;
  }
  return Count() > before;
}

// Samples the start and the middle of each element of the other contour and requires both to lie
// within the tolerance of this contour's line. An empty other contour counts as covered if the
// kernel contour could be built.
bool CContour::Covers(const CContour* other) {
  if (!other) return false;
  MbContour* k = s_math.ToMbContour(this, 1);
  bool covers = k != nullptr;
  for (CNode* n = other->elements.Head(); n && covers; n = n->next) {
    const CElement* e = n->As<CElement>();
    double mx = 0, my = 0;
    e->MidPoint(mx, my);
    if (s_math.DistanceToContour(k, e->sx, e->sy) > g_Tolerance || s_math.DistanceToContour(k, mx, my) > g_Tolerance)
      covers = false;
  }
  s_math.ReleaseContour(k);
  if (k == kernelContour) kernelContour = nullptr;
  return covers;
}

bool CContour::PointOnIsSour(double x, double y) {
  for (CNode* n = elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!e->isSour) continue;
    // Each marked element is measured through a contour of its own, so a point near an unmarked
    // neighbour does not count.
    MbContour* k = ElementCopy(e);
    bool on = k && s_math.DistanceToContour(k, x, y) < g_Tolerance;
    s_math.ReleaseContour(k);
    if (on) return true;
  }
  return false;
}

// ------------------------------------------------------------------ isSour marks

namespace {
// The three test points of an element: start, end and middle. A full circle
// has no end of its own: a point at 45 degrees on it stands in.
void TestPoints(const CElement* e, double pts[3][3]) {
  pts[0][0] = e->sx, pts[0][1] = e->sy, pts[0][2] = e->sz;
  pts[1][0] = e->ex, pts[1][1] = e->ey, pts[1][2] = e->ez;
  if (e->type == 'C') {
    const double d = e->radius * std::sqrt(2.0) / 2;
    pts[1][0] = e->cx + d, pts[1][1] = e->cy + d;
  }
  // MidPoint gives x and y only, so the height is taken as the mean of both ends.
  e->MidPoint(pts[2][0], pts[2][1]);
  pts[2][2] = (e->sz + e->ez) / 2;
}

// Decides whether a point counts as lying on material. The pointers are borrowed, and the island
// contours are released by MarkIsSour, not by this struct.
struct MaterialTest {
  MbSolid* solid;
  const ContourNearness* reference;
  MbSolid* partSolid;
  std::vector<MbContour*> islands;

  // The coordinates are passed by value, so converting them to world coordinates does not disturb
  // the caller's point.
  bool OnSolidSurface(MbSolid* s, double x, double y, double z) const {
    if (!s) return false;
    g_LSC.LSCToWorld(x, y, z);
    return s_math.PointOnSolid(s, x, y, z);
  }
  // An island hit is enough by itself. Otherwise the reference contour, when given, replaces the
  // solid and ignores z, and the part solid is accepted as a further surface in both cases.
  bool Passes(const double p[3]) const {
    for (MbContour* k : islands)
      if (s_math.ClassifyPoint(k, p[0], p[1]) >= 0) return true;
    bool on = reference ? reference->Near(p[0], p[1]) : OnSolidSurface(solid, p[0], p[1], p[2]);
    return on || OnSolidSurface(partSolid, p[0], p[1], p[2]);
  }
};

CContour* NewContour() { return (new CContour)->Init(); }

void FreeContours(CNodeList& l) {
  for (CNode* n = l.Head(); n; n = n->next) {
    n->As<CContour>()->Free();
    delete n->As<CContour>();
  }
  l.Clear();
}

void ChainEnds(const CContour* c, double& sx, double& sy, double& ex, double& ey) {
  c->GetStartPoint(sx, sy);
  c->GetEndPoint(ex, ey);
}

// Distance from a point to a chain, through a kernel copy.
double DistanceToChain(CContour* c, double x, double y) {
  // Without a kernel contour the huge distance loses every minimum and never passes as a narrow
  // gap.
  MbContour* k = s_math.ToMbContour(c, 0);
  double d = k ? s_math.DistanceToContour(k, x, y) : 1e300;
  s_math.ReleaseContour(k);
  if (k == c->kernelContour) c->kernelContour = nullptr;
  return d;
}
}  // namespace

// Sets isSour on each element from three test points, then optionally clears it again on stretches
// too narrow for the tool. The chains are built from clones, so the marks are carried back by
// comparing geometry.
void CContour::MarkIsSour(MbSolid* solid, MbContour* reference, double toolDistance, bool reduce, bool keep,
                          MbSolid* partSolid, const CNodeList* islands) {
  if ((!solid && !reference) || Count() == 0) return;
  // every element's points are measured against the reference: its
  // segments are filed by place once
  std::optional<ContourNearness> near;
  if (reference) near.emplace(reference, g_Tolerance);
  MaterialTest test{solid, near ? &*near : nullptr, partSolid, {}};
  if (islands)
    for (CNode* n = islands->Head(); n; n = n->next)
      if (CContour* i = n->As<CContour>(); i && i->Count() > 0) {
        MbContour* k = s_math.ToMbContour(i, 1);
        // Detaching the kernel contour leaves the test as its sole holder until the release at the
        // end.
        if (k == i->kernelContour) i->kernelContour = nullptr;
        if (k) test.islands.push_back(k);
      }

  // 1. marks, 2. the open and the material elements as work contours
  CContour* open = NewContour();
  CContour* material = NewContour();
  bool prevEnd = false, first = true;
  const CElement* prev = nullptr;
  unsigned char runValue = 0;
  for (CNode* n = elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (prev && prev->markApprox && e->markApprox) {
      e->isSour = runValue;  // inside a run of approximating pieces: the run's first mark
      prev = e;
      continue;
    }
    double pts[3][3];
    TestPoints(e, pts);
    // Neighbouring elements share a joint, so the previous end's result is reused and each joint
    // is tested once.
    const bool startOn = first ? test.Passes(pts[0]) : prevEnd;
    const bool endOn = test.Passes(pts[1]);
    const bool midOn = test.Passes(pts[2]);
    first = false;
    prevEnd = endOn;
    // One failing point of the three is enough for 1. With `keep` that value is stored as it is,
    // without it the opposite.
    unsigned char sour = startOn && endOn && midOn ? 0 : 1;
    e->isSour = keep ? sour : static_cast<unsigned char>(1 - sour);
    runValue = e->isSour;
    prev = e;
    (e->isSour ? open : material)->elements.Append(e->Clone());
  }
  CNodeList openChains, materialChains;
  open->SplitIntoChains(openChains, true);
  const int n = openChains.Count();
  bool wrap = false;

  // 3. open stretches too narrow for the tool count as material
  if (reduce && !AllIsSour() && material->Count() > 0) {
    bool go = true;
    // With at most one open chain, the material is first offset by the tool distance as a trial.
    // The reduction goes ahead only if the result is closed and connected.
    if (n <= 1) {
      double x = 0, y = 0, z = 0;
      GetStartPoint3D(x, y, z);
      MbContour* km = s_math.ToMbContour(material, 1);
      if (km == material->kernelContour) material->kernelContour = nullptr;
      MbContour* off = km ? s_math.OffsetContour(km, toolDistance, z, 0) : nullptr;
      go = off && s_math.IsClosedConnected(off);
      s_math.ReleaseContour(off);
      s_math.ReleaseContour(km);
    }
    if (go) {
      material->SplitIntoChains(materialChains, true);
      std::vector<CContour*> chains;
      for (CNode* c = openChains.Head(); c; c = c->next) chains.push_back(c->As<CContour>());
      double fsx = 0, fsy = 0, fex = 0, fey = 0, lsx = 0, lsy = 0, lex = 0, ley = 0;
      if (n > 1) {
        ChainEnds(chains.front(), fsx, fsy, fex, fey);
        ChainEnds(chains.back(), lsx, lsy, lex, ley);
        // The contour may start inside an open stretch, which then shows up as both the first and
        // the last chain. Marks 1 0 1 0 1 give three chains but two stretches, so the last chain
        // is not considered separately.
        wrap = SamePoint2D(fsx, fsy, lex, ley);
      }
      const int considered = wrap ? n - 1 : n;
      for (int i = 0; i < considered; ++i) {
        double sx = 0, sy = 0, ex = 0, ey = 0;
        ChainEnds(chains[static_cast<size_t>(i)], sx, sy, ex, ey);
        // the last chain runs on into the first: one stretch from the
        // last chain's start to the first chain's end
        if (wrap && i == 0) sx = lsx, sy = lsy;
        CContour* before = nullptr;  // the material chain that ends at the stretch's start
        CContour* after = nullptr;   // the one that starts at its end
        for (CNode* m = materialChains.Head(); m; m = m->next) {
          CContour* c = m->As<CContour>();
          double msx = 0, msy = 0, mex = 0, mey = 0;
          ChainEnds(c, msx, msy, mex, mey);
          if (!before && SamePoint2D(mex, mey, sx, sy)) before = c;
          if (!after && SamePoint2D(msx, msy, ex, ey)) after = c;
        }
        // A stretch without material on both sides has no width to measure and keeps its marks.
        if (!before || !after) continue;
        const double toAfter = DistanceToChain(after, sx, sy), toBefore = DistanceToChain(before, ex, ey);
        double q = std::min(toAfter, toBefore);
        // Both distances vanish when one material chain borders the stretch on both sides, since
        // each end then lies on it. The straight distance between the ends is used instead.
        if (toAfter < g_Tolerance && toBefore < g_Tolerance) q = Distance2D(sx, sy, ex, ey);
        // With a tool distance of 5 the limit is 10.005: a stretch 8 wide is cleared, one 12 wide
        // stays open.
        if (q >= 2.001 * toolDistance) continue;
        auto clear = [&](const CContour* chain) {
          for (CNode* c = chain->elements.Head(); c; c = c->next)
            for (CNode* m = elements.Head(); m; m = m->next) {
              CElement* e = m->As<CElement>();
              if (e->isSour && e->SameGeometry(c->As<CElement>())) e->isSour = 0;
            }
        };
        clear(chains[static_cast<size_t>(i)]);
        if (wrap && i == 0) clear(chains.back());
      }
    }
  }

  // 4. summary
  UpdateIsSourFlags();
  // Counts the open stretches found in step 2, including those cleared in step 3. A stretch
  // running over the contour's start counts once if step 3 detected it.
  pieceCount = wrap ? n - 1 : n;
  FreeContours(openChains);
  FreeContours(materialChains);
  // Splitting has emptied the open contour, but the material one still holds its clones when step
  // 3 was skipped.
  for (CContour* c : {open, material}) {
    c->Free();
    delete c;
  }
  for (MbContour* k : test.islands) s_math.ReleaseContour(k);
}
