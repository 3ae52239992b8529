#include "ops_milling/ZLevelPlaneRegion.h"
#include "ops_milling/ToleranceBandHeights.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <cstdio>
#include <cstdlib>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "ops_milling/ZLayerRecord.h"
#include "ops_milling/ZLayers.h"
#include "ops_milling/SectionUnion.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbContourSpurs.h"
#include "platform/kernel/MbOffset.h"
#include "platform/kernel/MbSolid.h"
#include "platform/os/NumberText.h"
#include "platform/os/Threads.h"
#include "platform/os/TextCodec.h"

namespace {

using Loops = std::vector<MbContour*>;  // owned

// Sections are taken this far to either side of the height where a face
// ends: a plane through the end itself can lie in a flat face.
constexpr double kEndOffset = 0.005;
// How far off the plane of a flat face the part's sections at its height
// are taken.
constexpr double kNearFace = 1e-4;
// Height above a level from which the material over it counts: the tool
// standing at the level cuts this deep into what lies lower (the foot of a
// blend rising from the floor, a strip a few microns tall where faces meet a
// floor a hair apart), half the 0.01 mm the paths are checked to; kept out,
// such a strip along a slot as wide as the tool kept the tool out of it.
constexpr double kFloorGap = 0.005;
// Free-form curves of the part's sections are fitted by arcs this close: the
// tool runs along them, and where a face rises from a floor at a shallow
// angle, a fit a little inside the material lies over parts of it a little
// higher (the system's approximation accuracy, for the output's arcs, is
// a tenth of a millimetre).
constexpr double kOutlineAccuracy = 0.002;
// Sections that unite only grown by this much (a micron: the outline of a
// curved wall at two heights a hair apart) keep the tool that much further
// off the part, far inside the tolerances of the paths: nothing to tell.
constexpr double kSlackUntold = 0.002;
// Between the ends of a face whose sections do not move straight (a fillet,
// a sphere, a cylinder lying on its side) a section every this many mm, at
// the multiples of it: the faces share these heights, so that a part of many
// such faces is not sectioned at heights of each of its own.
constexpr double kSampleStep = 0.5;
// Raises (and lowers) of a height whose section does not close.
constexpr double kRetries[] = {0.003, -0.003, 0.007, -0.007, 0.013};
// A point of a picked face belongs to a piece when it lies this far inside it.
constexpr double kPointTolerance = 0.01;
// How far a picked face's points are moved off it into the air.
constexpr double kOffFace = 0.05;
constexpr double kDeflection = 0.05;
// The material over a level is known between the edges' sections to within
// this.
constexpr double kOutlineDeflection = 0.005;
// Between two sections a run of material up from a point either reaches
// down to the lower one or begins on a face that looks down (its outward
// normal under the horizontal): where no face looks down, the lower section
// holds every section up to the next one. A face whose normal turns under
// (over) the horizontal so little that across its height it moves out by
// no more than this (mm) counts as looking up (down) alone.
constexpr double kLeastBulge = 1e-4;
// Step of the grid of points that stand for the flat and gently sloped
// triangles of a picked face: a piece of a level the tool can work in
// holds a disc of the tool's radius, and a disc of this radius holds a
// point of the grid. The steep triangles get points this far apart along
// their edges.
constexpr double kGridStep = 1.0;
// A triangle whose normal has at least this share upwards or downwards
// gets the grid's points.
constexpr double kFlatShare = 0.2;
// Area (mm2) a face's triangle must share with a piece to lie over it.
constexpr double kOverlapArea = 1e-3;
constexpr double kHalfSize = 100000;

void FreeLoops(Loops& loops) {
  for (MbContour* k : loops) delete k;
  loops.clear();
}

Loops CopyLoops(const Loops& loops) {
  Loops copy;
  copy.reserve(loops.size());
  for (const MbContour* k : loops) copy.push_back(k->Duplicate());
  return copy;
}

std::vector<const MbContour*> View(const Loops& loops) { return {loops.begin(), loops.end()}; }

void Flatten(std::vector<MbRegion>& regions, Loops& out) {
  for (MbRegion& r : regions)
    for (MbContour* k : r)
      if (k) out.push_back(k);
  regions.clear();
}

void FreeRegions(std::vector<MbRegion>& regions) {
  for (MbRegion& r : regions) FreeLoops(r);
  regions.clear();
}

// A loop of a level's area (a piece's outline or a hole of it) enclosing no
// more than this (mm2), or narrower on average (twice its area over its
// length, mm), is a sliver: Booleans leave them along curves of both their
// sets that nearly coincide (the walls of one face sectioned at two heights).
constexpr double kSliverArea = 1e-6;
constexpr double kSliverWidth = 1e-3;

bool Sliver(const MbContour& loop) {
  return !(std::fabs(loop.OrientedArea()) > kSliverArea) || MbContourIsDegenerate(loop, 0.5 * kSliverWidth);
}

// The pieces without their slivers (`from` kept in step with them): too thin
// for any tool, and too thin for a later Boolean to link their loops, which
// then fails on the whole level. With `dropped` given, the pieces that are
// slivers go there (and their `from` to droppedFrom).
void DropSlivers(std::vector<MbRegion>& pieces, std::vector<int>& from, std::vector<MbRegion>* dropped = nullptr,
                 std::vector<int>* droppedFrom = nullptr) {
  size_t kept = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    MbRegion& r = pieces[i];
    if (r.empty() || Sliver(*r[0])) {
      if (dropped && !r.empty()) {
        dropped->push_back(std::move(r));
        droppedFrom->push_back(from[i]);
      }
      FreeLoops(r);
      continue;
    }
    for (size_t h = r.size(); h-- > 1;)
      if (Sliver(*r[h])) {
        delete r[h];
        r.erase(r.begin() + static_cast<std::ptrdiff_t>(h));
      }
    if (kept != i) {
      pieces[kept] = std::move(r);
      from[kept] = from[i];
    }
    ++kept;
  }
  pieces.resize(kept);
  from.resize(kept);
}

// The Boolean of two loop sets into `out` (owned); false when it fails.
bool Combine(const Loops& a, const Loops& b, MbBooleanOp op, Loops& out) {
  out.clear();
  if (b.empty()) {
    if (op != mbBooleanIntersection) out = CopyLoops(a);
    return true;
  }
  if (a.empty()) {
    if (op == mbBooleanUnion) out = CopyLoops(b);
    return true;
  }
  std::vector<MbRegion> regions;
  if (!MbBooleanContours(View(a), View(b), op, regions)) return false;
  Flatten(regions, out);
  return true;
}

// The union of two loop sets into `out` (owned). Where they do not unite as
// they stand the union is made larger (the tool keeps further off the part)
// and `slack` grows to how far it may reach beyond them.
bool Unite(const Loops& a, const Loops& b, Loops& out, double& slack) {
  SectionUnion united;
  united.SetLoops(View(a), View(b));
  if (!united.Run()) return false;
  out = united.TakeLoops();
  slack = std::max(slack, united.Slack());
  return true;
}

// The loops of a section (owned copies); false when one does not close.
// With `faces` given, `onFaces` gets for each loop whether all its length
// lies on those faces.
bool SectionLoops(CMathFacade& math, CContour* section, Loops& out, const std::vector<const void*>* faces = nullptr,
                  std::vector<bool>* onFaces = nullptr) {
  CNodeList loops;
  SplitSectionIntoLoops(section, loops);
  bool closed = true;
  for (CNode* n = loops.Head(); n; n = n->next) {
    CContour* loop = n->As<CContour>();
    MbContour* k = math.ToMbContour(loop, 0);
    if (!k || !k->IsClosed()) {
      closed = false;
    } else if (!MbContourIsDegenerate(*k)) {
      out.push_back(k->Duplicate());
      if (faces && onFaces) {
        bool all = true;
        for (CNode* m = loop->elements.Head(); m && all; m = m->next)
          all = std::find(faces->begin(), faces->end(), m->As<CElement>()->sourceFace) != faces->end();
        onFaces->push_back(all);
      }
    }
    math.ReleaseContour(k);
    loop->kernelContour = nullptr;
    loop->Free();
    delete loop;
  }
  loops.Clear();
  if (!closed) {
    FreeLoops(out);
    if (onFaces) onFaces->clear();
  }
  return closed;
}

// Sections of a solid by height, computed side by side as they are asked
// for; a height whose loops do not close is taken again a little off it
// (material a few microns away outlines the same within the tolerances the
// paths keep).
class HeightSections {
 public:
  HeightSections(CMathFacade& math, MbSolid* solid, std::vector<const void*> faces = {})
      : math_(math), solid_(solid), faces_(std::move(faces)) {}
  ~HeightSections() {
    for (auto& e : entries_) {
      FreeLoops(e.second.loops);
      FreeLoops(e.second.material);
    }
  }
  HeightSections(const HeightSections&) = delete;
  HeightSections& operator=(const HeightSections&) = delete;

  // Computes the sections at the heights not known yet; false (with the
  // height that failed in `brokenAt`) when one cannot be made to close.
  bool Add(const std::vector<double>& heights, double& brokenAt) {
    std::vector<double> todo;
    for (double h : heights)
      if (std::isfinite(h) && !Find(h)) todo.push_back(h);
    std::sort(todo.begin(), todo.end());
    todo.erase(std::unique(todo.begin(), todo.end(), [](double a, double b) { return b - a < kSame; }), todo.end());
    std::vector<std::pair<double, Entry>> made(todo.size());
    std::vector<size_t> left(todo.size());
    for (size_t i = 0; i < todo.size(); ++i) {
      made[i].first = todo[i];
      left[i] = i;
    }
    for (size_t round = 0; !left.empty(); ++round) {
      if (round > std::size(kRetries)) {
        brokenAt = made[left.front()].first;
        for (auto& m : made) FreeLoops(m.second.loops);
        return false;
      }
      const double shift = round == 0 ? 0.0 : kRetries[round - 1];
      std::vector<CMathFacade::SectionQuery> queries;
      for (size_t i : left) queries.push_back({solid_, kHalfSize, made[i].first + shift});
      std::vector<CContour*> sections = math_.SectionContours(queries, kOutlineAccuracy);
      std::vector<size_t> again;
      for (size_t j = 0; j < left.size(); ++j) {
        CContour* section = sections[j];
        Entry& e = made[left[j]].second;
        const bool ok = section && (section->Count() == 0 || SectionLoops(math_, section, e.loops, &faces_, &e.onFaces));
        if (!ok) again.push_back(left[j]);
        if (section) {
          section->Free();
          delete section;
        }
      }
      left.swap(again);
    }
    for (auto& m : made) entries_.emplace(m.first, std::move(m.second));
    order_.clear();
    for (const auto& e : entries_) order_.push_back(&e);
    return true;
  }
  // The heights known, ascending, with their loops.
  size_t Count() const { return order_.size(); }
  double HeightAt(size_t i) const { return order_[i]->first; }
  const Loops& LoopsAt(size_t i) const { return order_[i]->second.loops; }
  // Material a hair off section i that it does not show (the loops, taken
  // over): the unions of the sections take it in with that section.
  void AddMaterial(size_t i, Loops loops) {
    Loops& material = entries_.find(order_[i]->first)->second.material;
    material.insert(material.end(), loops.begin(), loops.end());
  }
  const Loops& MaterialAt(size_t i) const { return order_[i]->second.material; }
  // Whether all the length of loop j of section i lies on the faces given.
  bool LoopOnFaces(size_t i, size_t j) const {
    const std::vector<bool>& on = order_[i]->second.onFaces;
    return j < on.size() && on[j];
  }
  // Index of the section at height h (Count() for none).
  size_t IndexOf(double h) const {
    const auto it = std::lower_bound(order_.begin(), order_.end(), h - kSame,
                                     [](const Node* n, double v) { return n->first < v; });
    return it != order_.end() && std::fabs((*it)->first - h) < kSame ? size_t(it - order_.begin()) : order_.size();
  }
  // The first index at or above h.
  size_t FirstFrom(double h) const {
    return size_t(std::lower_bound(order_.begin(), order_.end(), h - kSame,
                                   [](const Node* n, double v) { return n->first < v; }) -
                  order_.begin());
  }

 private:
  static constexpr double kSame = 1e-6;
  struct Entry {
    Loops loops;
    std::vector<bool> onFaces;
    Loops material;  // see AddMaterial
  };
  using Node = std::pair<const double, Entry>;
  bool Find(double h) const {
    auto it = entries_.lower_bound(h - kSame);
    return it != entries_.end() && std::fabs(it->first - h) < kSame;
  }
  CMathFacade& math_;
  MbSolid* solid_;
  std::vector<const void*> faces_;
  std::map<double, Entry> entries_;
  std::vector<const Node*> order_;
};

// Unions of the sections over spans of heights: a tree that halves the span
// of the heights from node to node, each node keeping the union of the
// sections within its part of the span, made when first asked for. Sections
// are only ever added, so a node whose part has as many sections as when it
// was made still holds their union: the levels' areas computed again with
// more sections (the final levels after the candidates) unite again only
// the parts of the span that gained sections.
class UnionTree {
 public:
  explicit UnionTree(const HeightSections& sections) : sections_(sections) {}
  ~UnionTree() { FreeLoops(above_); }
  UnionTree(const UnionTree&) = delete;
  UnionTree& operator=(const UnionTree&) = delete;

  // The union of the sections [a, b) into `out` (owned); `slack` gets how
  // far it may reach beyond them where they did not unite as they stand.
  bool Query(size_t a, size_t b, Loops& out, double& slack) {
    out.clear();
    slack = 0;
    if (a >= b || b > sections_.Count()) return true;
    Span();
    bool ok = true;
    Collect(*root_, a, b, out, ok, slack);
    if (!ok) FreeLoops(out);
    return ok;
  }

  // Starts the unions of a set of levels, top down, and makes the unions
  // Above asks for when it is asked with the starts given in turn, side by
  // side on threads: a node's union needs its halves' alone, so the nodes
  // are made a depth of the tree at a time, the deepest first. A node that
  // cannot be made there (out of memory) is left to be made when asked for.
  void Prepare(const std::vector<size_t>& starts) {
    aboveMade_ = false;
    FreeLoops(above_);
    const size_t n = sections_.Count();
    if (n == 0) return;
    Span();
    std::vector<std::vector<Node*>> byDepth;
    std::vector<Node*> wanted;
    // the node and all below it not made yet
    std::function<void(Node&, size_t)> want = [&](Node& node, size_t depth) {
      if (node.wanted || Valid(node)) return;
      node.wanted = true;
      wanted.push_back(&node);
      if (byDepth.size() <= depth) byDepth.resize(depth + 1);
      byDepth[depth].push_back(&node);
      if (Count(node) < 2 || !Halves(node)) return;
      want(*node.half[0], depth + 1);
      want(*node.half[1], depth + 1);
    };
    // the nodes Collect unites for the sections [a, b)
    std::function<void(Node&, size_t, size_t, size_t)> cover = [&](Node& node, size_t depth, size_t a, size_t b) {
      const size_t i0 = First(node.lo), i1 = First(node.hi);
      if (i1 <= a || b <= i0 || i0 == i1) return;
      if ((a <= i0 && i1 <= b) || !Halves(node)) return want(node, depth);
      cover(*node.half[0], depth + 1, a, b);
      cover(*node.half[1], depth + 1, a, b);
    };
    bool made = false;
    size_t from = 0;
    for (size_t a : starts) {
      const size_t b = made && a <= from ? from : n;
      if (a < b && b <= n) cover(*root_, 0, a, b);
      made = true;
      from = a;
    }
    for (Node* node : wanted) node->wanted = false;
    constexpr size_t kWorkers = 8;
    for (size_t depth = byDepth.size(); depth-- > 0;) {
      const std::vector<Node*>& nodes = byDepth[depth];
      zavek::os::ForEachOnThreads(nodes.size(), kWorkers, [&](size_t i) {
        Node& node = *nodes[i];
        try {
          Made(node);
        } catch (const std::exception&) {
          node.Clear();
        }
      });
    }
  }

  // The union of the sections [a, n), the material over a level. The levels
  // go down: where a lies at or below the start of the union asked for last,
  // that union is united with the sections between alone (one union with
  // the material over the level above, where the tree's parts would all be
  // united again); where that does not unite exactly, the tree makes it.
  bool Above(size_t a, Loops& out, double& slack) {
    out.clear();
    slack = 0;
    bool ok = false;
    if (aboveMade_ && a <= aboveFrom_) {
      Loops between;
      double betweenSlack = 0, unitedSlack = 0;
      ok = Query(a, aboveFrom_, between, betweenSlack) && Unite(above_, between, out, unitedSlack) &&
           unitedSlack == 0;
      FreeLoops(between);
      if (ok) slack = std::max(aboveSlack_, betweenSlack);
      else FreeLoops(out);
    }
    if (!ok && !Query(a, sections_.Count(), out, slack)) return false;
    FreeLoops(above_);
    above_ = CopyLoops(out);
    aboveFrom_ = a;
    aboveSlack_ = slack;
    aboveMade_ = true;
    return true;
  }

 private:
  struct Node {
    double lo = 0, hi = 0;  // the heights [lo, hi)
    bool made = false;
    size_t count = 0;  // the sections in it when made
    bool ok = true;
    double slack = 0;
    Loops loops;
    const Node* same = nullptr;  // the half that holds all its sections
    std::unique_ptr<Node> half[2];  // lower, upper
    bool wanted = false;  // (while Prepare lists the nodes)
    ~Node() { FreeLoops(loops); }
    void Clear() {
      FreeLoops(loops);
      made = false;
      ok = true;
      slack = 0;
      same = nullptr;
    }
  };

  // The number of sections below height h.
  size_t First(double h) const {
    size_t lo = 0, hi = sections_.Count();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (sections_.HeightAt(mid) < h) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  size_t Count(const Node& node) const { return First(node.hi) - First(node.lo); }
  bool Valid(const Node& node) const { return node.made && node.count == Count(node); }
  static const Node& Held(const Node& node) { return node.same ? *node.same : node; }

  // The root's span grown (doubled, the old root one half of the new) until
  // it holds every section.
  void Span() {
    const size_t n = sections_.Count();
    if (n == 0) return;
    const double low = sections_.HeightAt(0), high = sections_.HeightAt(n - 1);
    if (!root_) {
      root_ = std::make_unique<Node>();
      root_->lo = low - 1;
      root_->hi = high + 1;
    }
    while (low < root_->lo || high >= root_->hi) {
      auto grown = std::make_unique<Node>();
      const double size = root_->hi - root_->lo;
      const bool up = high >= root_->hi;
      grown->lo = up ? root_->lo : root_->lo - size;
      grown->hi = up ? root_->hi + size : root_->hi;
      auto other = std::make_unique<Node>();
      other->lo = up ? root_->hi : grown->lo;
      other->hi = up ? grown->hi : root_->lo;
      grown->half[up ? 0 : 1] = std::move(root_);
      grown->half[up ? 1 : 0] = std::move(other);
      root_ = std::move(grown);
    }
  }

  // Makes the node's halves where they are not there yet; false where its
  // span cannot be halved (never with sections a micron apart or more).
  static bool Halves(Node& node) {
    const double mid = 0.5 * (node.lo + node.hi);
    if (!(mid > node.lo && mid < node.hi)) return false;
    for (int k = 0; k < 2; ++k)
      if (!node.half[k]) {
        node.half[k] = std::make_unique<Node>();
        node.half[k]->lo = k == 0 ? node.lo : mid;
        node.half[k]->hi = k == 0 ? mid : node.hi;
      }
    return true;
  }

  const Node& Made(Node& node) {
    if (Valid(node)) return node;
    node.Clear();
    node.made = true;
    const size_t i0 = First(node.lo), count = First(node.hi) - i0;
    node.count = count;
    if (count == 0) return node;
    if (count == 1) {
      node.loops = CopyLoops(sections_.LoopsAt(i0));
      // material that does not unite with its section as they stand is
      // left out rather than made larger
      Loops united;
      if (!sections_.MaterialAt(i0).empty() &&
          Combine(node.loops, sections_.MaterialAt(i0), mbBooleanUnion, united)) {
        FreeLoops(node.loops);
        node.loops.swap(united);
      }
      return node;
    }
    if (!Halves(node)) {
      node.ok = false;
      return node;
    }
    const Node& low = Held(Made(*node.half[0]));
    const Node& high = Held(Made(*node.half[1]));
    const size_t lowCount = Count(*node.half[0]);
    if (lowCount == 0 || lowCount == count) {
      node.same = lowCount == 0 ? &high : &low;
      node.ok = node.same->ok;
      node.slack = node.same->slack;
      return node;
    }
    node.slack = std::max(low.slack, high.slack);
    node.ok = low.ok && high.ok && Unite(low.loops, high.loops, node.loops, node.slack);
    return node;
  }

  void Collect(Node& node, size_t a, size_t b, Loops& out, bool& ok, double& slack) {
    if (!ok) return;
    const size_t i0 = First(node.lo), i1 = First(node.hi);
    if (i1 <= a || b <= i0 || i0 == i1) return;
    if ((a <= i0 && i1 <= b) || !Halves(node)) {
      const Node& made = Held(Made(node));
      if (!(a <= i0 && i1 <= b)) ok = false;
      Loops united;
      slack = std::max(slack, made.slack);
      ok = ok && made.ok && Unite(out, made.loops, united, slack);
      FreeLoops(out);
      out.swap(united);
      return;
    }
    Collect(*node.half[0], a, b, out, ok, slack);
    Collect(*node.half[1], a, b, out, ok, slack);
  }

  const HeightSections& sections_;
  std::unique_ptr<Node> root_;
  // the union Above made last: of the sections [aboveFrom_, n)
  bool aboveMade_ = false;
  size_t aboveFrom_ = 0;
  double aboveSlack_ = 0;
  Loops above_;
};

struct Point3 {
  double x, y, z;
};

// A picked face's triangles and their corners' normals.
struct FaceMesh {
  std::vector<double> points, normals;  // nine values per triangle
};

// Triangle t (its first value's index) of the mesh clipped to low <= z <=
// high, and the sum of its corners' normals; false when it misses the slab.
bool ClippedTriangle(const FaceMesh& mesh, size_t t, double low, double high, std::vector<Point3>& poly,
                     double normal[3]) {
  const std::vector<double>& triangles = mesh.points;
  const Point3 v[3] = {{triangles[t], triangles[t + 1], triangles[t + 2]},
                       {triangles[t + 3], triangles[t + 4], triangles[t + 5]},
                       {triangles[t + 6], triangles[t + 7], triangles[t + 8]}};
  const double zmin = std::min({v[0].z, v[1].z, v[2].z}), zmax = std::max({v[0].z, v[1].z, v[2].z});
  if (zmax < low || zmin > high) return false;
  poly.assign(v, v + 3);
  for (int side = 0; side < 2 && !poly.empty(); ++side) {
    std::vector<Point3> next;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point3& p = poly[i];
      const Point3& q = poly[(i + 1) % poly.size()];
      const double dp = side == 0 ? p.z - low : high - p.z;
      const double dq = side == 0 ? q.z - low : high - q.z;
      if (dp >= 0) next.push_back(p);
      if ((dp >= 0) != (dq >= 0)) {
        const double f = dp / (dp - dq);
        next.push_back({p.x + f * (q.x - p.x), p.y + f * (q.y - p.y), p.z + f * (q.z - p.z)});
      }
    }
    poly.swap(next);
  }
  if (poly.empty()) return false;
  normal[0] = normal[1] = normal[2] = 0;
  for (size_t c = 0; c < 3 && t + 3 * c + 2 < mesh.normals.size(); ++c)
    for (int k = 0; k < 3; ++k) normal[k] += mesh.normals[t + 3 * c + k];
  return true;
}

// Points of the face's triangles between two heights: the corners and
// centre of each triangle clipped to the slab.
void SlabPoints(const FaceMesh& mesh, double low, double high, std::vector<Point3>& out) {
  std::vector<Point3> poly;
  double n[3];
  for (size_t t = 0; t + 8 < mesh.points.size(); t += 9) {
    if (!ClippedTriangle(mesh, t, low, high, poly, n)) continue;
    // the points are moved off the face into the air beside it (in the
    // plane only: a floor's points stay at their height), so that a wall's
    // points fall on its open side and not on the material's side of the
    // fences its top makes
    double nx = n[0], ny = n[1];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0) {
      nx *= kOffFace / length;
      ny *= kOffFace / length;
    }
    Point3 centre{0, 0, 0};
    for (const Point3& p : poly) {
      out.push_back({p.x + nx, p.y + ny, p.z});
      centre.x += p.x / poly.size();
      centre.y += p.y / poly.size();
      centre.z += p.z / poly.size();
    }
    out.push_back({centre.x + nx, centre.y + ny, centre.z});
  }
}

// The points of a square grid of the step lying in the triangles of the
// slab that look up or down: a large flat face is meshed by a few long
// triangles, and a piece of a level over the middle of it (parted off by a
// fence below) holds none of their corners or centres.
void SlabGridPoints(const FaceMesh& mesh, double low, double high, double step, std::vector<Point3>& out) {
  std::vector<Point3> poly;
  double n[3];
  for (size_t t = 0; t + 8 < mesh.points.size(); t += 9) {
    if (!ClippedTriangle(mesh, t, low, high, poly, n)) continue;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || std::fabs(n[2]) < kFlatShare * length) continue;
    double x0 = poly[0].x, x1 = x0, y0 = poly[0].y, y1 = y0;
    for (const Point3& p : poly) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    // the clipped triangle is convex: a point is in it when it lies on
    // one side of all its edges
    double turn = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point3& p = poly[i];
      const Point3& q = poly[(i + 1) % poly.size()];
      turn += p.x * q.y - q.x * p.y;
    }
    const std::vector<double>& v = mesh.points;
    const double z = 0.5 * (std::min({v[t + 2], v[t + 5], v[t + 8]}) + std::max({v[t + 2], v[t + 5], v[t + 8]}));
    for (double gx = std::ceil(x0 / step) * step; gx <= x1; gx += step)
      for (double gy = std::ceil(y0 / step) * step; gy <= y1; gy += step) {
        bool in = true;
        for (size_t i = 0; i < poly.size() && in; ++i) {
          const Point3& p = poly[i];
          const Point3& q = poly[(i + 1) % poly.size()];
          in = ((q.x - p.x) * (gy - p.y) - (q.y - p.y) * (gx - p.x)) * turn >= 0;
        }
        if (in) out.push_back({gx, gy, std::clamp(z, low, high)});
      }
  }
}

// Points every step along the edges of the face's steep triangles clipped
// to the slab, moved off the face into the air as SlabPoints moves them: a
// wall is meshed by a few long triangles, and a piece of a level that runs
// along the middle of one (parted off by the walls across its ends) holds
// none of their corners or centres.
void SlabWallPoints(const FaceMesh& mesh, double low, double high, double step, std::vector<Point3>& out) {
  std::vector<Point3> poly;
  double n[3];
  for (size_t t = 0; t + 8 < mesh.points.size(); t += 9) {
    if (!ClippedTriangle(mesh, t, low, high, poly, n)) continue;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || std::fabs(n[2]) >= kFlatShare * length) continue;
    const double nx = n[0] * kOffFace / length, ny = n[1] * kOffFace / length;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point3& p = poly[i];
      const Point3& q = poly[(i + 1) % poly.size()];
      const int count = static_cast<int>(std::ceil(std::hypot(q.x - p.x, q.y - p.y) / step));
      for (int c = 1; c < count; ++c) {
        const double f = double(c) / count;
        out.push_back({p.x + f * (q.x - p.x) + nx, p.y + f * (q.y - p.y) + ny, p.z + f * (q.z - p.z)});
      }
    }
  }
}

bool RegionHolds(const MbRegion& region, const MbRect& box, const Point3& p) {
  if (p.x < box.left - kPointTolerance || p.x > box.right + kPointTolerance || p.y < box.bottom - kPointTolerance ||
      p.y > box.top + kPointTolerance)
    return false;
  const MbCartPoint q(p.x, p.y);
  // strictly inside: a point on a piece's side (a wall's end at a corner,
  // on the fence the next wall makes) tells nothing of the piece
  if (region.empty() || region[0]->PointClassification(q, kPointTolerance) <= 0) return false;
  for (size_t i = 1; i < region.size(); ++i)
    if (region[i]->PointClassification(q, kPointTolerance) >= 0) return false;
  return true;
}

bool BoxesMeet(const MbRect& a, const MbRect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Whether the region and the loops share more than a hair's area. Where
// the Boolean cannot tell (sides of the two a hair apart over a long way, as
// the sheets of one drafted wall's fences at its several tops leave them on
// the levels above), the region drawn in by a micron, then by ten, is asked:
// it keeps nearly all of its area and none of its sides lies on the loops'.
bool SharesArea(const MbRegion& region, const Loops& loops) {
  constexpr double kShared = 1e-6;  // mm2
  const auto common = [&](const MbRegion& r, double& area) {
    std::vector<MbRegion> out;
    const bool ok = MbBooleanContours(View(r), View(loops), mbBooleanIntersection, out);
    area = 0;
    for (const MbRegion& q : out)
      for (const MbContour* c : q) area += c->OrientedArea();
    FreeRegions(out);
    return ok;
  };
  double area = 0;
  if (common(region, area)) return area > kShared;
  for (double in : {1e-3, 1e-2}) {
    std::vector<MbRegion> drawn;
    bool told = MbOffsetRegion(View(region), in, drawn);
    bool shares = false;
    for (const MbRegion& r : drawn) {
      if (!told || shares) break;
      told = common(r, area);
      shares = told && area > kShared;
    }
    FreeRegions(drawn);
    if (told) return shares;
  }
  return false;
}

// Whether the part of a triangle of the face that looks up or down within
// the slab lies over the region by more than a hair (its projection and the
// region share area): a narrow piece over a sloping face meshed by long
// triangles (the room over a strip of a lying cylinder between two fences)
// holds none of their corners, centres or grid points.
bool LiesOverFace(const FaceMesh& mesh, double low, double high, const MbRegion& region, const MbRect& box) {
  std::vector<Point3> poly;
  double n[3];
  for (size_t t = 0; t + 8 < mesh.points.size(); t += 9) {
    if (!ClippedTriangle(mesh, t, low, high, poly, n)) continue;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || std::fabs(n[2]) < kFlatShare * length || poly.size() < 3) continue;
    MbRect bounds{poly[0].x, poly[0].y, poly[0].x, poly[0].y};
    double turn = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point3& p = poly[i];
      const Point3& q = poly[(i + 1) % poly.size()];
      bounds.left = std::min(bounds.left, p.x);
      bounds.right = std::max(bounds.right, p.x);
      bounds.bottom = std::min(bounds.bottom, p.y);
      bounds.top = std::max(bounds.top, p.y);
      turn += p.x * q.y - q.x * p.y;
    }
    if (!(std::fabs(turn) > 2 * kOverlapArea) || !BoxesMeet(bounds, box)) continue;
    if (turn < 0) std::reverse(poly.begin(), poly.end());
    MbContour outline;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point3& p = poly[i];
      const Point3& q = poly[(i + 1) % poly.size()];
      if (std::hypot(q.x - p.x, q.y - p.y) > 1e-9) outline.AddSegment(new MbLineSegment({p.x, p.y}, {q.x, q.y}));
    }
    if (outline.GetSegmentsCount() < 3) continue;
    std::vector<MbRegion> common;
    double area = 0;
    if (MbBooleanContours(View(region), {&outline}, mbBooleanIntersection, common))
      for (const MbRegion& c : common)
        for (const MbContour* k : c) area += k->OrientedArea();
    FreeRegions(common);
    if (area > kOverlapArea) return true;
  }
  return false;
}

// The loop as a level contour at height z, running the negative way. Its
// elements are walls all round (isSour 0), the stock's sides as well, as
// the sections of the region's solids give them: the tool stays within the
// stock's outline.
CContour* LevelLoop(CMathFacade& math, MbContour* k, double z) {
  CContour* loop = math.FromMbContour(k, z);
  if (!loop) return nullptr;
  if (k->Orientation() > 0) loop->Reverse();
  loop->zLevel = z;
  for (CNode* n = loop->elements.Head(); n; n = n->next) n->As<CElement>()->isSour = 0;
  // lines that go on one another in one direction with the same mark are
  // one line (the sections the loop was made of split its sides)
  auto straightOn = [](const CElement* a, const CElement* b) {
    if (a->type != 'L' || b->type != 'L' || a->isSour != b->isSour) return false;
    const double ux = a->ex - a->sx, uy = a->ey - a->sy, vx = b->ex - b->sx, vy = b->ey - b->sy;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu < 1e-9 || lv < 1e-9) return false;
    return std::fabs(ux * vy - uy * vx) / (lu * lv) < 1e-9 && ux * vx + uy * vy > 0;
  };
  // a runs on into b: a takes b's end, b goes
  auto join = [&](CElement* a, CElement* b) {
    a->ex = b->ex;
    a->ey = b->ey;
    a->ez = b->ez;
    a->cached = 0;
    loop->elements.Remove(b);
    delete b;
  };
  for (CNode* n = loop->elements.Head(); n && n->next;) {
    if (straightOn(n->As<CElement>(), n->next->As<CElement>()))
      join(n->As<CElement>(), n->next->As<CElement>());
    else
      n = n->next;
  }
  if (loop->elements.Count() > 2) {
    CElement* last = loop->elements.Tail()->As<CElement>();
    CElement* first = loop->elements.Head()->As<CElement>();
    if (straightOn(last, first)) join(last, first);
  }
  return loop;
}


// Whether the region holds no disc of radius r (it lies within r of its
// boundary everywhere).
bool Narrower(const MbRegion& region, double r) {
  double area = 0, length = 0;
  for (size_t i = 0; i < region.size(); ++i) {
    area += (i == 0 ? 1 : -1) * std::fabs(region[i]->OrientedArea());
    length += region[i]->Length();
  }
  if (area > r * length) return false;
  std::vector<MbRegion> shrunk;
  const bool ok = MbOffsetRegion(View(region), r, shrunk);
  const bool none = shrunk.empty();
  FreeRegions(shrunk);
  return ok && none;
}

// Whether a stretch of a's boundary runs on b's (the two share a side).
bool SharesSide(const MbRegion& a, const MbRegion& b) {
  if (a.empty() || b.empty() || !BoxesMeet(a[0]->GetBox(), b[0]->GetBox())) return false;
  for (const MbContour* k : a)
    for (size_t s = 0; s < k->GetSegmentsCount(); ++s) {
      MbCartPoint m;
      k->GetSegment(s)->PointOn(0.5, m);
      for (const MbContour* c : b)
        if (c->PointClassification(m, kPointTolerance) == mbOn) return true;
    }
  return false;
}

// The open area of every level and which of its pieces are kept.
struct LevelAreas {
  std::vector<std::vector<MbRegion>> areas;
  std::vector<std::vector<bool>> keep;
  std::vector<std::vector<int>> from;  // the piece of the level's open area before the fences
  // per level: the slivers the fences parted off, and the piece of the open
  // area each is of
  std::vector<std::vector<MbRegion>> hairs;
  std::vector<std::vector<int>> hairFrom;
  // per level: the pieces of the open area before the fences parted them
  std::vector<std::vector<MbRegion>> whole;
  // per level: how far the outline of the material over it may reach beyond
  // the part's sections (0 where they united as they stand)
  std::vector<double> slack;
  LevelAreas() = default;
  LevelAreas(const LevelAreas&) = delete;
  LevelAreas& operator=(const LevelAreas&) = delete;
  ~LevelAreas() {
    for (auto& a : areas) FreeRegions(a);
    for (auto& h : hairs) FreeRegions(h);
    for (auto& w : whole) FreeRegions(w);
  }
  // The area and number of loops kept at level k.
  std::pair<double, size_t> Kept(size_t k) const {
    double area = 0;
    size_t loops = 0;
    for (size_t j = 0; j < areas[k].size(); ++j)
      if (keep[k][j])
        for (const MbContour* c : areas[k][j]) {
          area += c->OrientedArea();
          ++loops;
        }
    return {area, loops};
  }
};

// A picked wall goes on up from where it ends, as the solid region's sheet
// does: a loop of the part's section just under a picked wall's top that
// runs on picked faces all round parts the area of every level above it
// into what lies inside and outside of it, up to where the sheet runs into
// the part's material (the end of a hole drilled from below, the roof over
// a cavity: the hole's outline parts nothing in the pocket above its end).
struct Fence {
  double top;
  Loops loops;               // not owned (the sections')
  std::vector<double> ends;  // per loop: the height at which its sheet ends
};

// Whether the point lies inside the section's material by more than the
// tolerance (inside an odd number of its loops and on none).
bool InMaterial(const Loops& section, const MbCartPoint& p) {
  int inside = 0;
  for (const MbContour* k : section) {
    const MbRect& box = k->GetBox();
    if (p.x < box.left - kPointTolerance || p.x > box.right + kPointTolerance || p.y < box.bottom - kPointTolerance ||
        p.y > box.top + kPointTolerance)
      continue;
    const MbLocation where = k->PointClassification(p, kPointTolerance);
    if (where == mbOn) return false;
    if (where == mbInside) ++inside;
  }
  return inside % 2 == 1;
}

// The lowest height of the part's sections from index `from` up to
// `highest` at which the loop runs into the material: there the sheet the
// loop's wall sends up ends (infinity when it does not). Where any of it is
// covered (the end of a hole or of a letter cut into a side wall) the sheet
// is no longer closed round and parts nothing above.
double SheetEnd(const HeightSections& part, size_t from, double highest, const MbContour& loop) {
  std::vector<MbCartPoint> points;
  for (size_t s = 0; s < loop.GetSegmentsCount(); ++s)
    for (double f : {0.0, 0.5}) {
      MbCartPoint p;
      loop.PointOn(double(s) + f, p);
      points.push_back(p);
    }
  for (size_t i = from; i < part.Count() && part.HeightAt(i) <= highest; ++i) {
    const Loops& section = part.LoopsAt(i);
    if (std::any_of(points.begin(), points.end(), [&](const MbCartPoint& p) { return InMaterial(section, p); }))
      return part.HeightAt(i);
  }
  return std::numeric_limits<double>::infinity();
}

// A face's box and how its outward normal turns over it.
struct FaceSlope {
  const MbFace* face;
  double box[6];
  bool down;  // may look down by more than kLeastBulge shows
  bool up;    // may look up alike
  bool straight;
  bool hollow;  // see CMathFacade::FaceHollowConvex
  double downLow, downHigh;  // the heights it may look down between
  double upLow, upHigh;      // and up
};

FaceSlope MakeFaceSlope(CMathFacade& math, const MbFace* face, const double box[6]) {
  FaceSlope f{face, {}, true, true, math.FaceSectionsStraightLSC(face), math.FaceHollowConvex(face),
              box[2], box[5], box[2], box[5]};
  std::copy(box, box + 6, f.box);
  double turn = 0;
  bool downAbove = false;
  if (math.FaceTurnHeightLSC(face, turn, downAbove)) {
    (downAbove ? f.downLow : f.upLow) = std::max(box[2], turn);
    (downAbove ? f.upHigh : f.downHigh) = std::min(box[5], turn);
  }
  double least = -1, greatest = 1;
  math.FaceRiseLSC(face, least, greatest);
  // how far the face moves out across its height (no less than the end
  // sections' offset: a level face moves out by its whole width)
  const double span = std::max(box[5] - box[2], kEndOffset);
  f.down = least < 0 && span * -least > kLeastBulge * std::sqrt(std::max(0.0, 1 - least * least));
  f.up = greatest > 0 && span * greatest > kLeastBulge * std::sqrt(std::max(0.0, 1 - greatest * greatest));
  return f;
}

// A face looking down whose outline may have to be followed by sections
// between its ends.
struct FaceUnderMaterial {
  const MbFace* face;
  bool straight;
  double low, high;  // the face's ends
  bool outlined;     // `outline` made (when first needed)
  std::vector<double> outline;  // the heights that bound its edges' outlines
  std::vector<CMathFacade::PlanBox> where;  // the edges each one bounds
};

// A face looking down with one looking up over its box: a run of material
// up from a point that begins on the one and ends on the other between two
// sections lies over both boxes, between the heights low and high.
struct FacePair {
  size_t down;       // of the faces looking down
  double low, high;
  double xy[4];      // where the two boxes meet: x and y from, x and y to
  double tops[2];    // of the two faces
};

struct FacesUnderMaterial {
  std::vector<FaceUnderMaterial> faces;
  std::vector<FacePair> pairs;
};

// Where a face looks down, material over it begins between two sections;
// still, a run of material up from a point either reaches the upper
// section or ends on a face that looks up, so what begins between two
// sections and holds neither lies on a face looking down and under one
// looking up, both over the same point and between the two heights. A
// hollow face is no pair with itself: a run that begins on it leaves its
// body there, and the face lies all inside the body's stretch of the line.
FacesUnderMaterial FindFacesUnderMaterial(const std::vector<FaceSlope>& faces) {
  // every face end has sections this far either side of it, so that two
  // faces further apart in height than twice that never lie between the
  // same two sections (given some room)
  constexpr double kApart = 4 * kEndOffset;
  constexpr double kMargin = 1e-3;
  FacesUnderMaterial out;
  for (const FaceSlope& d : faces) {
    if (!d.down) continue;
    const size_t at = out.faces.size();
    bool paired = false;
    for (const FaceSlope& u : faces) {
      if (!u.up || (&u == &d && d.hollow) ||
          !(u.box[0] < d.box[3] + kMargin && d.box[0] < u.box[3] + kMargin && u.box[1] < d.box[4] + kMargin &&
            d.box[1] < u.box[4] + kMargin))
        continue;
      // (a run begins where its lower face looks down, under where its
      // upper one looks up, and over the section by the upper face's end)
      const double low = std::max({d.downLow, u.box[2] - kApart}) - kEndOffset;
      const double high = std::min({d.downHigh, u.upHigh + kApart}) + kEndOffset;
      if (!(low < high)) continue;
      out.pairs.push_back({at,
                           low,
                           high,
                           {std::max(d.box[0], u.box[0]) - kMargin, std::max(d.box[1], u.box[1]) - kMargin,
                            std::min(d.box[3], u.box[3]) + kMargin, std::min(d.box[4], u.box[4]) + kMargin},
                           {d.box[5], u.box[5]}});
      paired = true;
    }
    if (paired) out.faces.push_back({d.face, d.straight, d.box[2], d.box[5], false, {}, {}});
  }
  return out;
}

// The heights moved off the planes of the level faces and out of the loose
// tolerance bands. A plane through a flat face outlines the face, holes in
// it filled (a hole's top in a floor stood as material over all the levels
// under it): the sections are taken a hair either side of such heights (a
// drafted face ending there is widest there). A plane within a loose
// vertex's or curved edge's tolerance is sectioned by the general section,
// which decides there how the faces meet: the heights inside such a band
// are taken just beyond either side of it.
void SettleHeights(const std::vector<double>& levelFaces, const std::vector<std::pair<double, double>>& bands,
                   std::vector<double>& heights) {
  for (size_t i = 0, n = heights.size(); i < n; ++i)
    for (double f : levelFaces)
      if (std::fabs(heights[i] - f) < kNearFace) {
        heights[i] = f - kNearFace;
        heights.push_back(f + kNearFace);
        break;
      }
  StepOverToleranceBands(bands, heights);
}

struct PlaneInput {
  CMathFacade& math;
  HeightSections& part;
  HeightSections& stock;
  const std::vector<FaceMesh>& picked;
  const std::vector<double>& faceHeights;  // face ends
  MbSolid* solid;
  FacesUnderMaterial& underMaterial;
  const std::vector<double>& levelFaces;
  const std::vector<std::pair<double, double>>& bands;
  const std::vector<double>& wallTops;
  double partTop;
  double allowance;
  double lift;
  // Every face picked is a floor: all the room open from above down to the
  // lowest of them is cleared, over a face picked or not.
  bool floorsOnly;
  // the unions of the part's sections, kept from one set of levels to the
  // next
  std::unique_ptr<UnionTree> unions = nullptr;
};

std::u16string Text(const char* format, double z) {
  return zavek::os::Utf8ToUtf16(zavek::os::FormatC(format, z));
}

// The part's level faces (floors and roofs) are material at their heights
// that the sections a hair off them can miss: where a hole opens through a
// floor, or a lip thins out to a floor's edge, the material's edge runs
// fast as the plane leaves the floor. Each face is sectioned a hair off its
// material's side, and what the face holds beyond that section (but for
// slivers along the edges the two share) is material of that section. A
// face whose section cannot be made adds nothing.
void AddLevelFaces(CMathFacade& math, MbSolid* part, HeightSections& sections) {
  std::vector<CMathFacade::LevelFace> faces = math.LevelFacesLSC(part, kOutlineAccuracy);
  std::vector<double> heights;
  for (const CMathFacade::LevelFace& face : faces) heights.push_back(face.z + (face.up ? -kNearFace : kNearFace));
  double brokenAt = 0;
  if (!sections.Add(heights, brokenAt))
    for (double h : heights) sections.Add({h}, brokenAt);
  for (size_t i = 0; i < faces.size(); ++i) {
    const size_t at = sections.IndexOf(heights[i]);
    Loops face, beyond;
    if (at < sections.Count() && SectionLoops(math, faces[i].edges, face) &&
        Combine(face, sections.LoopsAt(at), mbBooleanDifference, beyond)) {
      Loops kept;
      for (MbContour* k : beyond)
        if (Sliver(*k))
          delete k;
        else
          kept.push_back(k);
      if (!kept.empty()) sections.AddMaterial(at, std::move(kept));
    } else {
      FreeLoops(beyond);
    }
    FreeLoops(face);
  }
  for (CMathFacade::LevelFace& face : faces) {
    face.edges->Free();
    delete face.edges;
  }
}

// Whether the part's section i holds all of the rectangle (x and y from, x
// and y to) but slivers: a loop of the section whose box meets it, copied
// (a loop keeps its box and lengths in caches it fills when first asked:
// sections are read side by side on threads).
bool SectionHolds(const HeightSections& part, size_t i, const double xy[4]) {
  Loops near;
  bool around = false;
  for (const MbContour* k : part.LoopsAt(i)) {
    const MbRect& b = k->GetBox();
    if (b.right < xy[0] || b.left > xy[2] || b.top < xy[1] || b.bottom > xy[3]) continue;
    around = around || (b.left <= xy[0] && b.bottom <= xy[1] && b.right >= xy[2] && b.top >= xy[3]);
    near.push_back(k->Duplicate());
  }
  bool held = false;
  if (around) {
    const MbCartPoint corners[4] = {{xy[0], xy[1]}, {xy[2], xy[1]}, {xy[2], xy[3]}, {xy[0], xy[3]}};
    Loops box{new MbContour};
    for (int c = 0; c < 4; ++c) box[0]->AddSegment(new MbLineSegment(corners[c], corners[(c + 1) % 4]));
    Loops rest;
    held = Combine(box, near, mbBooleanDifference, rest) &&
           std::all_of(rest.begin(), rest.end(), [](const MbContour* k) { return !(std::fabs(k->OrientedArea()) > kSliverArea); });
    FreeLoops(rest);
    FreeLoops(box);
  }
  FreeLoops(near);
  return held;
}

// The heights between the ends of the faces looking down where the material
// over the levels can begin on one and end on a face looking up over it
// between the sections there are: a pair's run lies over both faces' boxes,
// so a section over a level that holds where the boxes meet (the level's
// own, those either side of the top of the pair's heights or of either
// face) holds the pair's runs for that level and every level under it.
std::vector<double> FollowedHeights(PlaneInput& in, const std::vector<double>& levels) {
  const std::vector<FacePair>& pairs = in.underMaterial.pairs;
  std::vector<double> from(pairs.size(), std::numeric_limits<double>::infinity());
  for (size_t i = 0; i < in.part.Count(); ++i)
    for (const MbContour* k : in.part.LoopsAt(i)) k->GetBox();  // (its cache filled here, on one thread)
  zavek::os::ForEachOnThreads(pairs.size(), 8, [&](size_t p) {
    const FacePair& pair = pairs[p];
    std::map<size_t, bool> held;  // by section
    for (double z : levels) {
      const double bottom = z + kFloorGap;
      if (!(bottom < pair.high)) continue;
      bool holds = false;
      const size_t first = in.part.FirstFrom(bottom);
      for (double at : {bottom, pair.high, pair.tops[0], pair.tops[1]}) {
        // the sections either side of the height (an overhang reaches out
        // furthest just under its top)
        const size_t above = in.part.FirstFrom(std::max(at, bottom));
        for (size_t i : {above, above - 1}) {
          if (holds || i < first || i >= in.part.Count() || in.part.HeightAt(i) > in.partTop) continue;
          auto it = held.find(i);
          if (it == held.end()) it = held.emplace(i, SectionHolds(in.part, i, pair.xy)).first;
          holds = it->second;
        }
        if (holds) break;
      }
      if (holds) break;
      from[p] = bottom;
    }
  });
  std::vector<std::vector<std::pair<double, double>>> ranges(in.underMaterial.faces.size());
  for (size_t p = 0; p < pairs.size(); ++p)
    if (std::isfinite(from[p])) ranges[pairs[p].down].emplace_back(std::max(pairs[p].low, from[p]), pairs[p].high);
  std::vector<double> heights;
  for (size_t k = 0; k < ranges.size(); ++k) {
    if (ranges[k].empty()) continue;
    FaceUnderMaterial& f = in.underMaterial.faces[k];
    // the faces' own samples bound their curved edges; a corner where two
    // of them meet between their ends reaches out further, and so does an
    // edge between two faces that both move from height to height (a lying
    // hole's rim in a curved wall), between the samples of either face
    if (!f.outlined) {
      const std::vector<const MbFace*> one{f.face};
      f.outline = in.math.OutlineSectionHeightsLSC(in.solid, 0, &one, &f.where);
      std::vector<CMathFacade::PlanBox> where;
      for (double h : in.math.OutlineSectionHeightsLSC(in.solid, kOutlineDeflection, &one, &where)) f.outline.push_back(h);
      f.where.insert(f.where.end(), where.begin(), where.end());
      f.outlined = true;
    }
    // an edge bounds the pair's runs only where it passes over the pair's
    // boxes (a lying hole's rim at the far wall bounds nothing of its pair
    // with the near one)
    for (size_t p = 0; p < pairs.size(); ++p) {
      if (pairs[p].down != k || !std::isfinite(from[p])) continue;
      const double* xy = pairs[p].xy;
      const double low = std::max(pairs[p].low, from[p]), high = pairs[p].high;
      for (size_t i = 0; i < f.outline.size(); ++i) {
        const CMathFacade::PlanBox& b = f.where[i];
        if (f.outline[i] > low && f.outline[i] < high && b.x0 <= xy[2] && b.x1 >= xy[0] && b.y0 <= xy[3] &&
            b.y1 >= xy[1])
          heights.push_back(f.outline[i]);
      }
    }
    std::sort(ranges[k].begin(), ranges[k].end());
    std::vector<std::pair<double, double>> joined;
    for (const auto& r : ranges[k])
      if (!joined.empty() && r.first <= joined.back().second)
        joined.back().second = std::max(joined.back().second, r.second);
      else
        joined.push_back(r);
    for (const auto& r : joined) {
      heights.push_back(r.first);
      heights.push_back(r.second);
      // (the ends have sections of their own beside them)
      const double low = std::max(r.first, f.low + kEndOffset), high = std::min(r.second, f.high - kEndOffset);
      if (!f.straight)
        for (double h = std::ceil(low / kSampleStep) * kSampleStep; h < high; h += kSampleStep) heights.push_back(h);
    }
  }
  SettleHeights(in.levelFaces, in.bands, heights);
  const double lowest = levels.back() + kFloorGap - 1e-9;
  heights.erase(std::remove_if(heights.begin(), heights.end(),
                               [&](double h) { return !(h >= lowest && h <= in.partTop); }),
                heights.end());
  return heights;
}

// The areas of the levels (top down); false with the failure's text.
bool ComputeAreas(PlaneInput& in, const std::vector<double>& levels, LevelAreas& out, std::u16string& failure) {
  // the part's sections each level's outline needs: its floor gap, and the
  // face ends and samples over it
  std::vector<double> heights;
  const double lowest = levels.back() + kFloorGap - 1e-9;
  for (double h : in.faceHeights)
    if (h >= lowest && h <= in.partTop) heights.push_back(h);
  for (double z : levels) {
    heights.push_back(z + kFloorGap);
  }
  for (double t : in.wallTops) heights.push_back(t - kEndOffset);
  double brokenAt = 0;
  if (!in.part.Add(heights, brokenAt) || !in.part.Add(FollowedHeights(in, levels), brokenAt)) {
    failure = Text("Невозможно построить сечение детали на высоте Z%.3f", brokenAt);
    return false;
  }
  std::vector<double> stockHeights;
  for (double z : levels) stockHeights.push_back(z + in.lift);
  if (!in.stock.Add(stockHeights, brokenAt)) {
    failure = Text("Невозможно построить сечение заготовки на высоте Z%.3f", brokenAt);
    return false;
  }
  std::vector<Fence> fences;
  for (double t : in.wallTops) {
    const size_t i = in.part.IndexOf(t - kEndOffset);
    if (i == in.part.Count()) continue;
    Fence fence{t, {}, {}};
    const size_t above = in.part.FirstFrom(t + 0.5 * kEndOffset);
    for (size_t j = 0; j < in.part.LoopsAt(i).size(); ++j)
      if (in.part.LoopOnFaces(i, j)) {
        fence.loops.push_back(in.part.LoopsAt(i)[j]);
        fence.ends.push_back(SheetEnd(in.part, above, levels.front(), *in.part.LoopsAt(i)[j]));
      }
    if (!fence.loops.empty()) fences.push_back(std::move(fence));
  }

  // the stock less all the part's material over each level (over the
  // tool's reach its holder takes no less room than the tool), parted by
  // the fences below the level
  if (!in.unions) in.unions = std::make_unique<UnionTree>(in.part);
  UnionTree& unions = *in.unions;
  std::vector<size_t> starts;
  for (double z : levels) starts.push_back(in.part.FirstFrom(z + kFloorGap));
  unions.Prepare(starts);
  out.areas.assign(levels.size(), {});
  out.keep.assign(levels.size(), {});
  out.from.assign(levels.size(), {});
  for (auto& h : out.hairs) FreeRegions(h);
  out.hairs.assign(levels.size(), {});
  out.hairFrom.assign(levels.size(), {});
  for (auto& w : out.whole) FreeRegions(w);
  out.whole.assign(levels.size(), {});
  out.slack.assign(levels.size(), 0);
  for (size_t k = 0; k < levels.size(); ++k) {
    const double z = levels[k];
    Loops shadow;
    double slack = 0;
    if (!unions.Above(in.part.FirstFrom(z + kFloorGap), shadow, slack)) {
      FreeLoops(shadow);
      failure = Text("Невозможно объединить сечения детали над уровнем Z%.3f", z);
      return false;
    }
    out.slack[k] = slack;
    // the stock less the material, grown by the allowance; false with the
    // failure's text (the loops are taken over)
    const Loops& stock = in.stock.LoopsAt(in.stock.IndexOf(z + in.lift));
    auto openArea = [&](Loops material, std::vector<MbRegion>& open) {
      if (in.allowance > 1e-9 && !material.empty()) {
        std::vector<MbRegion> grown;
        const bool ok = MbOffsetRegion(View(material), -in.allowance, grown);
        FreeLoops(material);
        Flatten(grown, material);
        if (!ok) {
          FreeLoops(material);
          failure = Text("Невозможно увеличить сечение детали на припуск на уровне Z%.3f", z);
          return false;
        }
      }
      const bool ok =
          MbBooleanContours(View(stock), View(material), material.empty() ? mbBooleanUnion : mbBooleanDifference, open);
      FreeLoops(material);
      if (!ok) {
        FreeRegions(open);
        failure = Text("Невозможно вычесть сечение детали из сечения заготовки на уровне Z%.3f", z);
      }
      return ok;
    };
    std::vector<MbRegion> open;
    if (!openArea(std::move(shadow), open)) return false;
    std::vector<int> from(open.size());  // the piece of the open area each piece is of
    for (size_t i = 0; i < from.size(); ++i) from[i] = int(i);
    DropSlivers(open, from);
    for (const MbRegion& piece : open) out.whole[k].push_back(CopyLoops(piece));
    for (const Fence& fence : fences) {
      if (!(fence.top < z + kFloorGap)) continue;
      Loops standing;  // not owned: the loops whose sheets reach the level
      for (size_t j = 0; j < fence.loops.size(); ++j)
        if (z < fence.ends[j]) standing.push_back(fence.loops[j]);
      if (standing.empty()) continue;
      std::vector<MbRegion> parted;
      std::vector<int> partedFrom;
      bool split = true;
      for (size_t i = 0; i < open.size(); ++i) {
        for (MbBooleanOp op : {mbBooleanIntersection, mbBooleanDifference}) {
          std::vector<MbRegion> piece;
          if (split) split = MbBooleanContours(View(open[i]), View(standing), op, piece);
          for (MbRegion& q : piece) {
            parted.push_back(std::move(q));
            partedFrom.push_back(from[i]);
          }
        }
      }
      FreeRegions(open);
      open.swap(parted);
      from.swap(partedFrom);
      if (!split) {
        FreeRegions(open);
        failure = Text("Невозможно разделить область обработки на уровне Z%.3f", z);
        return false;
      }
      DropSlivers(open, from, &out.hairs[k], &out.hairFrom[k]);
    }
    for (size_t i = 0; i < open.size(); ++i) {
      out.areas[k].push_back(std::move(open[i]));
      out.from[k].push_back(from[i]);
    }
  }

  // the pieces that lead down to the picked faces, from the bottom up
  for (size_t k = levels.size(); k-- > 0;) {
    const std::vector<MbRegion>& here = out.areas[k];
    out.keep[k].assign(here.size(), false);
    // a face at the next level down belongs to that level; of two levels
    // closer than twice the tolerance each keeps the faces nearer to it (the
    // upper one's floors, lying on the bound, went to the lower level, where
    // the material under them closes their room, and to neither piece)
    const auto bound = [&](size_t i) {
      return levels[i] + std::min(kPointTolerance, 0.5 * (levels[i - 1] - levels[i]));
    };
    const double high = k == 0 ? std::numeric_limits<double>::infinity() : bound(k);
    const double low = k + 1 == levels.size() ? -std::numeric_limits<double>::infinity() : bound(k + 1);
    std::vector<Point3> points;
    for (const FaceMesh& mesh : in.picked) SlabPoints(mesh, low, high, points);
    std::vector<Point3> grid;  // made when the corners and centres keep a piece out
    bool gridMade = false;
    Loops below;  // not owned
    if (k + 1 < levels.size())
      for (size_t j = 0; j < out.areas[k + 1].size(); ++j)
        if (out.keep[k + 1][j])
          for (MbContour* c : out.areas[k + 1][j]) below.push_back(c);
    for (size_t j = 0; j < here.size(); ++j) {
      const MbRegion& region = here[j];
      const MbRect& box = region[0]->GetBox();
      bool kept = std::any_of(points.begin(), points.end(),
                              [&](const Point3& pt) { return RegionHolds(region, box, pt); });
      if (!kept && std::any_of(below.begin(), below.end(),
                               [&](const MbContour* c) { return BoxesMeet(box, c->GetBox()); }))
        kept = SharesArea(region, below);
      if (!kept) {
        if (!gridMade) {
          for (const FaceMesh& mesh : in.picked) {
            SlabGridPoints(mesh, low, high, kGridStep, grid);
            SlabWallPoints(mesh, low, high, kGridStep, grid);
          }
          gridMade = true;
        }
        kept = std::any_of(grid.begin(), grid.end(), [&](const Point3& pt) { return RegionHolds(region, box, pt); });
      }
      if (!kept)
        kept = std::any_of(in.picked.begin(), in.picked.end(),
                           [&](const FaceMesh& mesh) { return LiesOverFace(mesh, low, high, region, box); });
      if (!kept && in.floorsOnly && k + 1 == levels.size()) kept = true;
      out.keep[k][j] = kept;
    }
    // a piece too narrow for a point of a face to lie in it (a sliver
    // between the fences of wall tops close above each other, or of a wall
    // top and the face over it) is kept where it shares a side with a kept
    // piece of the same open area: left out, it stands in what is kept as an
    // island the tool keeps its radius off, and walls of thin rings part the
    // rest into pieces no tool enters
    std::vector<int> narrow(here.size(), -1);  // -1 not known yet
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t j = 0; j < here.size(); ++j) {
        if (out.keep[k][j]) continue;
        if (narrow[j] < 0) narrow[j] = Narrower(here[j], kOffFace + kPointTolerance) ? 1 : 0;
        if (narrow[j] == 0) continue;
        for (size_t i = 0; i < here.size() && !out.keep[k][j]; ++i)
          if (out.keep[k][i] && out.from[k][i] == out.from[k][j] && SharesSide(here[j], here[i])) out.keep[k][j] = true;
        grown = grown || out.keep[k][j];
      }
    }
    // where a fence leaves pieces kept on both its sides it parts nothing:
    // they are one piece again
    std::vector<MbRegion> merged;
    std::vector<bool> mergedKeep;
    std::vector<int> mergedFrom;
    std::vector<MbRegion>& pieces = out.areas[k];
    std::vector<bool> done(pieces.size(), false);
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (done[j]) continue;
      std::vector<size_t> same;
      if (out.keep[k][j])
        for (size_t i = j; i < pieces.size(); ++i)
          if (!done[i] && out.keep[k][i] && out.from[k][i] == out.from[k][j]) same.push_back(i);
      if (same.size() < 2) {
        done[j] = true;
        merged.push_back(std::move(pieces[j]));
        mergedKeep.push_back(out.keep[k][j]);
        mergedFrom.push_back(out.from[k][j]);
        continue;
      }
      // every piece of the open piece is kept: it is the open piece itself.
      // The union of its pieces can leave two of them apart, where two
      // fences a hair apart (the walls of two tops 2e-6 off one another)
      // parted no sliver between them, and the tool kept its radius off both
      // sides of the gap, leaving the corners where it met the walls uncut.
      const int f = out.from[k][j];
      if (size_t(std::count(out.from[k].begin(), out.from[k].end(), f)) == same.size() && f >= 0 &&
          size_t(f) < out.whole[k].size()) {
        for (size_t i : same) {
          FreeLoops(pieces[i]);
          done[i] = true;
        }
        merged.push_back(CopyLoops(out.whole[k][size_t(f)]));
        mergedKeep.push_back(true);
        mergedFrom.push_back(f);
        continue;
      }
      Loops all = CopyLoops(pieces[same[0]]);
      bool ok = true;
      for (size_t n = 1; n < same.size() && ok; ++n) {
        Loops next;
        ok = Combine(all, pieces[same[n]], mbBooleanUnion, next);
        FreeLoops(all);
        all.swap(next);
      }
      // the slivers the fences parted off the same open piece go in with
      // them: where one ran right across the piece (or in from its side),
      // the pieces on either side united into two a hair apart (or with a
      // notch a hair wide), and the tool kept its radius off both sides of
      // the gap; a sliver with no kept piece beside it is dropped below
      Loops hairs;  // not owned
      for (size_t h = 0; h < out.hairs[k].size(); ++h)
        if (out.hairFrom[k][h] == out.from[k][j])
          for (MbContour* c : out.hairs[k][h]) hairs.push_back(c);
      if (ok && !hairs.empty()) {
        Loops next;
        if (Combine(all, hairs, mbBooleanUnion, next)) {
          FreeLoops(all);
          all.swap(next);
        } else {
          FreeLoops(next);
        }
      }
      std::vector<MbRegion> united;
      const Loops none;
      if (ok && MbBooleanContours(View(all), View(none), mbBooleanUnion, united)) {
        // pieces parted by fences a hair apart (walls of one drafted face
        // that end at heights a few tenths of a micron apart) lost the
        // slivers between the fences, and unite leaving holes along them
        // that the tool would keep its radius off
        std::vector<int> unitedFrom(united.size(), out.from[k][j]);
        // a side two pieces share whose two copies lie a hair apart (3e-6,
        // over the union's tolerance) is kept twice: the outline runs out
        // along the one and straight back along the other, a spur the tool
        // would keep its radius off as off a wall
        for (MbRegion& u : united)
          for (MbContour* c : u) MbDropSpurs(*c, 0.5 * kSliverWidth);
        DropSlivers(united, unitedFrom);
        for (size_t i : same) {
          FreeLoops(pieces[i]);
          done[i] = true;
        }
        for (MbRegion& u : united) {
          merged.push_back(std::move(u));
          mergedKeep.push_back(true);
          mergedFrom.push_back(out.from[k][j]);
        }
        FreeLoops(all);
      } else {
        FreeLoops(all);
        FreeRegions(united);
        for (size_t i : same) {
          done[i] = true;
          merged.push_back(std::move(pieces[i]));
          mergedKeep.push_back(true);
          mergedFrom.push_back(out.from[k][i]);
        }
      }
    }
    pieces.swap(merged);
    out.keep[k] = mergedKeep;
    out.from[k] = mergedFrom;

  }
  return true;
}

}  // namespace

ZLevelPlaneRegion::~ZLevelPlaneRegion() {
  for (ZLayer* layer : layers_) delete layer;
}

std::vector<ZLayer*> ZLevelPlaneRegion::TakeLayers() {
  std::vector<ZLayer*> layers;
  layers.swap(layers_);
  return layers;
}

bool ZLevelPlaneRegion::Run(const ZLevelParams& p) {
  for (ZLayer* layer : layers_) delete layer;
  layers_.clear();
  failure_.clear();
  warnings_.clear();
  partSections_ = 0;
  CMathFacade math;
  if (!part_ || !stock_) {
    failure_ = u"Область обработки не определена";
    return false;
  }
  double sMaxX = 0, sMaxY = 0, top = 0, sMinX = 0, sMinY = 0, stockBottom = 0;
  math.SolidBoxLSC(stock_, sMaxX, sMaxY, top, sMinX, sMinY, stockBottom);
  double pMaxX = 0, pMaxY = 0, partTop = 0, pMinX = 0, pMinY = 0, partBottom = 0;
  math.SolidBoxLSC(part_, pMaxX, pMaxY, partTop, pMinX, pMinY, partBottom);

  // 1. The part's faces: where they end, where their sections bulge, the
  // flat floors; the picked faces' lowest point, wall tops and triangles.
  const int faceCount = math.FaceCount(part_);
  std::vector<bool> isPicked(static_cast<size_t>(std::max(faceCount, 0)), false);
  for (int i : picked_)
    if (i >= 0 && i < faceCount) isPicked[static_cast<size_t>(i)] = true;
  std::vector<double> faceHeights, flats, wallTops;
  std::vector<double> levelFaces;  // heights of the faces that lie in a horizontal plane
  bool floorsOnly = true;
  std::vector<FaceMesh> picked;
  std::vector<const void*> pickedFaces;
  std::vector<FaceSlope> slopes;
  double bottom = std::numeric_limits<double>::infinity();
  for (int i = 0; i < faceCount; ++i) {
    const MbFace* face = math.FaceAt(part_, i);
    double box[6];
    if (!math.FaceBoxLSC(face, box)) continue;
    for (double end : {box[2], box[5]}) {
      faceHeights.push_back(end - kEndOffset);
      faceHeights.push_back(end + kEndOffset);
    }
    slopes.push_back(MakeFaceSlope(math, face, box));
    double nx = 0, ny = 0, nz = 0;
    if (box[5] - box[2] < 0.001 && math.FaceNormalLSC(face, nx, ny, nz) && nz > 0.5) flats.push_back(box[5]);
    if (box[5] - box[2] < 1e-6) levelFaces.push_back(box[5]);
    if (!isPicked[static_cast<size_t>(i)]) continue;
    pickedFaces.push_back(face);
    if (box[5] - box[2] >= 0.001) wallTops.push_back(box[5]);
    if (!(box[5] - box[2] < 0.001 && nz > 0.5)) floorsOnly = false;
    bottom = std::min(bottom, box[2]);
    FaceMesh mesh;
    if (math.FaceTrianglesLSC(face, kDeflection, mesh.points, &mesh.normals)) picked.push_back(std::move(mesh));
  }
  FacesUnderMaterial underMaterial = FindFacesUnderMaterial(slopes);
  const std::vector<std::pair<double, double>> bands = math.ToleranceBandsLSC(part_, kLooseTolerance);
  SettleHeights(levelFaces, bands, faceHeights);
  if (picked.empty() || !std::isfinite(bottom)) {
    failure_ = u"Область обработки не определена: выбранных граней нет на детали";
    return false;
  }
  bottom = std::max(bottom, stockBottom);
  if (!(bottom < top - 1e-3)) {
    failure_ = u"Область обработки не определена";
    return false;
  }
  std::sort(wallTops.begin(), wallTops.end());
  wallTops.erase(std::unique(wallTops.begin(), wallTops.end(), [](double a, double b) { return b - a < 1e-6; }),
                 wallTops.end());

  HeightSections partSections(math, part_, pickedFaces), stockSections(math, stock_);
  AddLevelFaces(math, part_, partSections);
  PlaneInput in{math,      partSections, stockSections, picked,  faceHeights, part_,     underMaterial,
                levelFaces, bands,        wallTops,      partTop, allowance_,  lift_,     floorsOnly};

  // 2. The levels: the top, the floors that change what is kept, the bottom,
  // with the levels the step puts between them.
  std::sort(flats.begin(), flats.end(), std::greater<double>());
  std::vector<double> candidates;
  for (double f : flats)
    if (f > bottom + 1e-3 && f < top - 1e-3 && (candidates.empty() || f < candidates.back() - 1e-3))
      candidates.push_back(f);
  candidates.push_back(bottom);
  std::vector<double> kept{top};
  if (candidates.size() > 1) {
    LevelAreas trial;
    if (!ComputeAreas(in, candidates, trial, failure_)) return false;
    for (size_t k = 0; k + 1 < candidates.size(); ++k) {
      const auto a = trial.Kept(k), b = trial.Kept(k + 1);
      if (std::fabs(a.first - b.first) > 0.01 || a.second != b.second) kept.push_back(candidates[k]);
    }
  }
  kept.push_back(bottom);
  const std::vector<double> levels = MachiningLevels(kept, bottom, p);
  LevelAreas areas;
  if (levels.empty() || !ComputeAreas(in, levels, areas, failure_)) {
    if (failure_.empty()) failure_ = u"Область обработки не определена";
    return false;
  }

  partSections_ = partSections.Count();
  for (size_t k = 0; k < levels.size(); ++k)
    if (areas.slack[k] > kSlackUntold)
      warnings_.push_back(zavek::os::Utf8ToUtf16(
          zavek::os::FormatC("сечения детали над уровнем Z%.3f объединены с запасом до %.3f мм", levels[k], areas.slack[k])));

  // 3. Columns: the kept pieces that lie over each other from one level to
  // the next are machined as one layer, as the pieces of the region's
  // solids are (a piece inside another's hole, such as the room over a
  // pocket within the room over the part's top, is a layer of its own).
  std::vector<std::vector<int>> column(levels.size());
  std::vector<int> parent;
  std::function<int(int)> root = [&](int i) { return parent[size_t(i)] == i ? i : parent[size_t(i)] = root(parent[size_t(i)]); };
  for (size_t k = 0; k < levels.size(); ++k) {
    column[k].assign(areas.areas[k].size(), -1);
    for (size_t j = 0; j < areas.areas[k].size(); ++j)
      if (areas.keep[k][j]) {
        column[k][j] = int(parent.size());
        parent.push_back(int(parent.size()));
      }
  }
  for (size_t k = 0; k + 1 < levels.size(); ++k)
    for (size_t j = 0; j < areas.areas[k].size(); ++j) {
      if (column[k][j] < 0) continue;
      const MbRegion& upper = areas.areas[k][j];
      for (size_t i = 0; i < areas.areas[k + 1].size(); ++i) {
        if (column[k + 1][i] < 0 || root(column[k][j]) == root(column[k + 1][i])) continue;
        const MbRegion& lower = areas.areas[k + 1][i];
        if (!BoxesMeet(upper[0]->GetBox(), lower[0]->GetBox())) continue;
        std::vector<MbRegion> common;
        double area = 0;
        if (MbBooleanContours(View(upper), View(lower), mbBooleanIntersection, common))
          for (const MbRegion& q : common)
            for (const MbContour* c : q) area += c->OrientedArea();
        FreeRegions(common);
        if (area > 1e-6) parent[size_t(root(column[k][j]))] = root(column[k + 1][i]);
      }
    }

  // 4. The level contours of each column, the columns in the order their
  // first pieces come from the top down.
  std::vector<int> order;
  for (size_t k = 0; k < levels.size(); ++k)
    for (int c : column[k])
      if (c >= 0 && std::find(order.begin(), order.end(), root(c)) == order.end()) order.push_back(root(c));
  for (int which : order) {
    auto layer = std::make_unique<ZLayer>();
    layer->top = top;
    for (size_t k = 0; k < levels.size(); ++k) {
      const double z = levels[k];
      const double at = z + lift_;
      const Loops& stock = stockSections.LoopsAt(stockSections.IndexOf(at));
      CContour* section = nullptr;
      for (size_t j = 0; j < areas.areas[k].size(); ++j) {
        if (column[k][j] < 0 || root(column[k][j]) != which) continue;
        if (!section) section = (new CContour)->Init();
        for (MbContour* c : areas.areas[k][j]) {
          CContour* loop = LevelLoop(math, c, at);
          if (!loop) continue;
          section->children.Append(loop);
          section->AppendCopy(loop);
        }
      }
      if (!section) continue;
      CContour* outline = (new CContour)->Init();
      outline->zLevel = z;
      for (MbContour* c : stock) {
        bool inside = false;
        for (MbContour* d : stock)
          if (d != c && d->ContourInside(*c, 1e-6) >= 0) inside = true;
        if (inside) continue;
        if (CContour* loop = math.FromMbContour(c, at)) {
          outline->children.Append(loop);
          outline->AppendCopy(loop);
        }
      }
      section->second = outline;
      section->zLevel = z;
      layer->levelContours.Append(section);
      layer->levels.push_back(z);
    }
    if (!layer->levelContours.IsEmpty()) layers_.push_back(layer.release());
  }
  if (layers_.empty()) {
    failure_ = u"Область обработки не определена";
    return false;
  }
  return true;
}
