#include "strategy/RegionKernel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace region_kernel {
namespace {

CMathFacade s_math;

MbContour* Keep(MbContour* c) {
  s_math.RecordContour(c);
  return c;
}

void FreeAll(std::vector<MbContour*>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i) delete v[i];
  v.clear();
}

bool Usable(const MbContour* k) { return k && !k->IsEmpty(); }

// A gateway result that holds nothing is no result.
MbContour* NonEmpty(MbContour* r) {
  if (r && r->IsEmpty()) {
    s_math.ReleaseContour(r);
    return nullptr;
  }
  return r;
}

}  // namespace

void PutBits(std::vector<std::uint64_t>& key, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  key.push_back(bits);
}

namespace {
thread_local OffsetMemo* s_offsetMemo = nullptr;  // a memo serves its own thread only
thread_local OffsetLoss* s_offsetLoss = nullptr;  // so does a tally

// A coordinate, radius or sweep of a memo key: rounded to 2^-40 (about a
// picometre), so that the same loop made again with its last bits rounded
// otherwise gives the same key. A rounded value is a word below 2^63; a
// value too large to scale is that word's mark followed by its bits.
void PutRounded(std::vector<std::uint64_t>& key, double v) {
  constexpr double kScale = 1099511627776.0;           // 2^40
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 62;
  if (!(std::fabs(v) < 4194304.0)) {  // 2^22: beyond it the scaled value leaves 62 bits
    key.push_back(kHalf << 1);
    PutBits(key, v);
    return;
  }
  key.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(std::nearbyint(v * kScale))) + kHalf);
}

// Everything an offset of k by d depends on: the distance, the tolerance and
// each segment's geometry. An arc is known by its centre, radius, ends and
// sweep; its start angle is left out, as the same arc can be made with one
// that differs by a turn (-pi against +pi) or in its last bits.
std::vector<std::uint64_t> OffsetKey(const MbContour* k, double d) {
  std::vector<std::uint64_t> key;
  const size_t n = k->GetSegmentsCount();
  key.reserve(2 + 9 * n);
  PutBits(key, d);
  PutBits(key, g_Tolerance);
  for (size_t i = 0; i < n; ++i) {
    const MbCurve* c = k->GetSegment(i);
    PutRounded(key, c->GetStart().x);
    PutRounded(key, c->GetStart().y);
    PutRounded(key, c->GetEnd().x);
    PutRounded(key, c->GetEnd().y);
    if (c->IsStraight()) {
      key.push_back(0);
      continue;
    }
    const MbArc* a = static_cast<const MbArc*>(c);
    key.push_back(a->IsClosed() ? 2 : 1);
    PutRounded(key, a->GetCentre().x);
    PutRounded(key, a->GetCentre().y);
    PutRounded(key, a->GetRadius());
    PutRounded(key, a->Sweep());
  }
  return key;
}
}  // namespace

OffsetMemo::OffsetMemo() : previous_(s_offsetMemo) { s_offsetMemo = this; }

OffsetMemo::~OffsetMemo() {
  s_offsetMemo = previous_;
  for (auto& entry : kept_) delete entry.second.offset;
  for (auto& entry : runs_) {
    FreeAll(entry.second.other);
    FreeAll(entry.second.main);
  }
}

const OffsetMemo::Loops& OffsetMemo::Run(const MbContour& k, double distance, bool right) {
  std::vector<std::uint64_t> key = OffsetKey(&k, distance);
  key.push_back(right ? 1 : 0);
  auto found = runs_.find(key);
  if (found != runs_.end()) return found->second;
  Loops loops;
  MbOffsetContour(k, distance, right, 0, loops.other, loops.main, MbPrecision::Point, &loops.dropped);
  return runs_.emplace(std::move(key), std::move(loops)).first->second;
}

OffsetMemo* OffsetMemo::Current() { return s_offsetMemo; }

bool OffsetMemo::Find(const std::vector<std::uint64_t>& key, MbContour*& copy, double& dropped) const {
  auto found = kept_.find(key);
  if (found == kept_.end()) return false;
  copy = found->second.offset ? s_math.DuplicateContour(found->second.offset) : nullptr;
  dropped = found->second.dropped;
  return true;
}

void OffsetMemo::Keep(std::vector<std::uint64_t> key, const MbContour* offset, double dropped) {
  kept_.emplace(std::move(key), Kept{offset ? offset->Duplicate() : nullptr, dropped});
}

OffsetLoss::OffsetLoss() : previous_(s_offsetLoss) { s_offsetLoss = this; }

OffsetLoss::~OffsetLoss() {
  s_offsetLoss = previous_;
  Add(dropped_);
}

void OffsetLoss::Add(double length) {
  if (s_offsetLoss && length > 0) s_offsetLoss->dropped_ += length;
}

MbContour* OffsetContour(MbContour* k, double d) {
  if (!Usable(k) || !std::isfinite(d)) return nullptr;
  OffsetMemo* memo = OffsetMemo::Current();
  double dropped = 0;
  if (!memo) {
    MbContour* r = NonEmpty(s_math.OffsetContour(k, d, 0, 0, &dropped));
    OffsetLoss::Add(dropped);
    return r;
  }
  std::vector<std::uint64_t> key = OffsetKey(k, d);
  MbContour* r = nullptr;
  if (!memo->Find(key, r, dropped)) {
    if (g_Tolerance == MbPrecision::Point) {
      // the gateway's offset: the first main loop, else the first other one
      const OffsetMemo::Loops& run = memo->Run(*k, std::fabs(d), d < 0);
      const std::vector<MbContour*>& from = run.main.empty() ? run.other : run.main;
      r = from.empty() ? nullptr : NonEmpty(s_math.DuplicateContour(from.front()));
      dropped = run.dropped;
    } else {
      r = NonEmpty(s_math.OffsetContour(k, d, 0, 0, &dropped));
    }
    memo->Keep(std::move(key), r, dropped);
  }
  OffsetLoss::Add(dropped);
  return r;
}

MbContour* OffsetContourAlt(MbContour* k, double d) {
  if (!Usable(k) || !std::isfinite(d)) return nullptr;
  double dropped = 0;
  MbContour* r = NonEmpty(s_math.OffsetContourAlt(k, d, 0, false, &dropped));
  OffsetLoss::Add(dropped);
  return r;
}

int OffsetContourAll(MbContour* k, double d, CNodeList& out) {
  if (!Usable(k) || !std::isfinite(d)) return 0;
  if (OffsetMemo* memo = OffsetMemo::Current(); memo && d > 0) {
    const OffsetMemo::Loops& run = memo->Run(*k, d, false);
    OffsetLoss::Add(run.dropped);
    for (MbContour* c : run.main) out.Append(s_math.DuplicateContour(c));
    return static_cast<int>(run.main.size());
  }
  std::vector<MbContour*> other, main;
  double dropped = 0;
  MbOffsetContour(*k, d, false, 0, other, main, MbPrecision::Point, &dropped);
  OffsetLoss::Add(dropped);
  FreeAll(other);
  for (MbContour* c : main) out.Append(Keep(c));
  return static_cast<int>(main.size());
}

MbContour* OffsetCurve(MbContour* k, double d) { return OffsetContour(k, d); }

MbContour* TrimContour(MbContour* k, double t1, double t2, bool forward) {
  if (!Usable(k)) return nullptr;
  return s_math.TrimContour(k, t1, t2, forward);
}

int ContourCrossParams(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& tb, bool touch) {
  if (!Usable(a) || !Usable(b)) return 0;
  return s_math.ContourCrossParams(a, b, ta, tb, touch);
}

int ContourCrossPoints(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& xy, bool touch) {
  if (!Usable(a) || !Usable(b)) return 0;
  std::vector<MbCrossing> x;
  a->Intersect(*b, g_Tolerance, touch, x);
  for (const MbCrossing& c : x) {
    ta.AppendDouble(c.t1);
    xy.AppendDouble(c.p.x);
    xy.AppendDouble(c.p.y);
  }
  return static_cast<int>(x.size());
}

bool ContoursCross(MbContour* a, MbContour* b) {
  if (!Usable(a) || !Usable(b)) return false;
  return s_math.ContoursCross(a, b, false);
}

bool ContourOverlaps(MbContour* a, MbContour* b) {
  if (!Usable(a) || !Usable(b)) return false;
  return s_math.ContourInContour(a, b, false);
}

int BooleanTwoContours(MbContour* a, MbContour* b, int op, CNodeList& out) {
  if (!Usable(a) || !Usable(b)) return 0;
  std::vector<MbRegion> regions;
  if (!MbBooleanContours({a}, {b}, op, regions)) return 0;
  int n = 0;
  for (MbRegion& r : regions) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (i == 0 && r[i]) {
        out.Append(Keep(r[i]));
        ++n;
      } else {
        delete r[i];
      }
    }
  }
  return n;
}

MbContour* MakeLineContour(double x1, double y1, double x2, double y2) {
  MbContour* k = new MbContour();
  k->AddSegment(new MbLineSegment(MbCartPoint(x1, y1), MbCartPoint(x2, y2)));
  return Keep(k);
}

MbContour* MakeCircle(double x, double y, double r) {
  MbContour* k = s_math.MakeCircleContour(x, y, r, -1);
  if (k->Orientation() < 0) k->Inverse();
  return Keep(k);
}

namespace {

// Pieces of one side are joined when their joint lies this near the side.
constexpr double kJoinTolerance = 1e-9;

// The area of a set of loops by their nesting: a loop inside an even number
// of the others bounds material of the set, an odd one a hole.
double LoopSetArea(const std::vector<MbContour*>& loops) {
  double area = 0;
  for (size_t i = 0; i < loops.size(); ++i) {
    if (loops[i]->IsEmpty()) continue;
    MbCartPoint m;
    loops[i]->GetSegment(0)->PointOn(0.5, m);
    int depth = 0;
    for (size_t j = 0; j < loops.size(); ++j)
      if (j != i && !loops[j]->IsEmpty() && loops[j]->PointClassification(m, MbPrecision::Point) == mbInside)
        ++depth;
    const double a = std::fabs(loops[i]->OrientedArea());
    area += depth % 2 == 0 ? a : -a;
  }
  return area;
}

}  // namespace

OpenFromAbove::~OpenFromAbove() { FreeAll(open_); }

namespace {

// The section's closed loops, copies owned by the caller; false when a loop
// does not close (a gap anywhere along it counts).
bool SectionLoops(CContour* section, std::vector<MbContour*>* own) {
  bool broken = false;
  for (CNode* n = section->children.Head(); n; n = n->next) {
    CContour* loop = n->As<CContour>();
    MbContour* k = s_math.ToMbContour(loop, 0);
    if (!Usable(k) || !s_math.IsClosedConnected(k)) broken = true;
    else if (!MbContourIsDegenerate(*k)) own->push_back(k->Duplicate());
    s_math.ReleaseContour(k);
    loop->kernelContour = nullptr;
  }
  if (broken) FreeAll(*own);
  return !broken;
}

// The common area of two loop sets; false when the kernel could not cut them.
// Each cut leaves the sides split where the other set met them; the pieces
// of one line or arc are joined again, or an area cut height after height
// grew by some pieces each time and every further cut went the slower.
bool IntersectLoops(const std::vector<MbContour*>& one, const std::vector<MbContour*>& other,
                    std::vector<MbContour*>* cut) {
  std::vector<MbRegion> regions;
  std::vector<const MbContour*> a(one.begin(), one.end()), b(other.begin(), other.end());
  if (!MbBooleanContours(a, b, mbBooleanIntersection, regions)) return false;
  for (MbRegion& r : regions)
    for (MbContour* k : r) {
      if (!k) continue;
      MbContour* joined = k->Rebuilt(kJoinTolerance);
      if (joined && joined->IsClosed() && !MbContourIsDegenerate(*joined)) {
        delete k;
        k = joined;
      } else {
        delete joined;
      }
      cut->push_back(k);
    }
  return true;
}

}  // namespace

bool OpenFromAbove::Narrow(CContour* section, double* lost) {
  if (!section) return false;
  std::vector<MbContour*> own;
  // a loop that does not close: the section cannot be judged, and the area
  // open above stays as it was
  if (!SectionLoops(section, &own)) return false;
  if (!started_) {
    started_ = true;
    open_.swap(own);
    return false;
  }
  if (own.empty()) return false;
  std::vector<MbContour*> cut;
  if (!IntersectLoops(own, open_, &cut)) {
    failed_ = true;
    FreeAll(own);
    return false;
  }
  if (lost) *lost = LoopSetArea(own) - LoopSetArea(cut);
  FreeAll(own);
  FreeAll(open_);
  open_ = cut;
  return true;
}

bool OpenFromAbove::NarrowAll(const std::vector<CContour*>& sections) {
  bool narrowed = false;
  size_t i = 0;
  for (; i < sections.size() && !started_; ++i) narrowed = Narrow(sections[i]) || narrowed;
  // The sections' common area first (each has a few tens of sides), then
  // the area open above cut once with it: the area may hold thousands of
  // sides, and each cut with it costs by them. The sections of nearby
  // heights cross each other within their fitting, so every cut adds the
  // pieces between the crossings: they are cut in pairs, then the pairs'
  // areas in pairs, and so on, or each cut would pay again for all the
  // pieces the cuts before it left.
  std::vector<std::vector<MbContour*>> sets;
  bool cut = !open_.empty();
  const size_t first = i;
  for (; cut && i < sections.size(); ++i) {
    if (!sections[i]) continue;
    std::vector<MbContour*> own;
    if (SectionLoops(sections[i], &own) && !own.empty()) sets.push_back(std::move(own));
  }
  const bool taken = !sets.empty();
  while (cut && sets.size() > 1) {
    size_t kept = 0;
    for (size_t k = 0; k < sets.size(); k += 2) {
      if (cut && k + 1 < sets.size()) {
        std::vector<MbContour*> both;
        cut = IntersectLoops(sets[k], sets[k + 1], &both) && !both.empty();
        FreeAll(sets[k]);
        FreeAll(sets[k + 1]);
        sets[kept++].swap(both);
        FreeAll(both);
      } else if (cut) {
        sets[kept++].swap(sets[k]);
      }
    }
    for (size_t k = kept; k < sets.size(); ++k) FreeAll(sets[k]);
    sets.resize(kept);
  }
  if (cut && taken) {
    // nothing left open: judged one at a time, as the area then is
    std::vector<MbContour*> area;
    cut = IntersectLoops(sets.front(), open_, &area) && !area.empty();
    if (cut) open_.swap(area);
    FreeAll(area);
  }
  for (std::vector<MbContour*>& set : sets) FreeAll(set);
  if (cut) return narrowed || taken;
  // A cut that fails, or sections with nothing in common, are judged one
  // at a time as they come, the area open above as it was.
  for (i = first; i < sections.size(); ++i) narrowed = Narrow(sections[i]) || narrowed;
  return narrowed;
}

bool OpenFromAbove::Exclude(CContour* material, double sliverWidth) {
  if (!material || !started_ || open_.empty()) return false;
  std::vector<MbContour*> own;
  bool broken = false;
  for (CNode* n = material->children.Head(); n; n = n->next) {
    CContour* loop = n->As<CContour>();
    MbContour* k = s_math.ToMbContour(loop, 0);
    if (!Usable(k) || !k->IsClosed()) broken = true;
    else if (!MbContourIsDegenerate(*k)) own.push_back(k->Duplicate());
    s_math.ReleaseContour(k);
    loop->kernelContour = nullptr;
  }
  if (broken || own.empty()) {
    FreeAll(own);
    return false;
  }
  // What of the material lies in the open area: as a rule nothing, or
  // slivers along the boundaries the two share (a floor's edge over a wall
  // the sections show as well), which stay.
  std::vector<MbRegion> inside;
  std::vector<const MbContour*> a(open_.begin(), open_.end()), b(own.begin(), own.end());
  const bool met = MbBooleanContours(a, b, mbBooleanIntersection, inside);
  FreeAll(own);
  if (!met) return false;
  auto sliver = [sliverWidth](const MbContour* k) {
    return !k || !(std::fabs(k->OrientedArea()) > 1e-6) || MbContourIsDegenerate(*k, 0.5 * sliverWidth);
  };
  std::vector<MbContour*> held;
  for (MbRegion& r : inside) {
    const bool keep = !r.empty() && !sliver(r[0]);
    for (size_t i = 0; i < r.size(); ++i) {
      // a sliver hole of a piece kept is taken out with it
      if (keep && (i == 0 || !sliver(r[i])))
        held.push_back(r[i]);
      else
        delete r[i];
    }
  }
  if (held.empty()) return false;
  std::vector<MbRegion> regions;
  std::vector<const MbContour*> c(held.begin(), held.end());
  const bool cut = MbBooleanContours(a, c, mbBooleanDifference, regions);
  FreeAll(held);
  if (!cut) return false;
  FreeAll(open_);
  for (MbRegion& r : regions)
    for (MbContour* k : r)
      if (k) open_.push_back(k);
  return true;
}

bool OpenFromAbove::Apply(CContour* section, double z) {
  double lost = 0;
  if (!Narrow(section, &lost) || !(lost > minLoss_)) return false;
  section->DeleteElements();
  for (CNode* n = section->children.Head(); n; n = n->next) {
    CContour* c = n->As<CContour>();
    c->Free();
    delete c;
  }
  section->children.Clear();
  for (MbContour* k : open_) {
    CContour* loop = s_math.FromMbContour(k, z);
    if (!loop) continue;
    // the loops of a level run the negative way
    if (k->Orientation() > 0) loop->Reverse();
    loop->zLevel = z;
    section->children.Append(loop);
    section->AppendCopy(loop);
  }
  return true;
}

}  // namespace region_kernel
