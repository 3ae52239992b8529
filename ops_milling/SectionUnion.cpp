#include "ops_milling/SectionUnion.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbOffset.h"

namespace {

// How far the sets are grown before they are united again: the first is
// below what any path keeps to, the last still far below a tool's radius.
constexpr double kGrowths[] = {0.001, 0.01, 0.05};

void Flatten(std::vector<MbRegion>& regions, std::vector<MbContour*>& out) {
  for (MbRegion& r : regions)
    for (MbContour* k : r)
      if (k) out.push_back(k);
  regions.clear();
}

void FreeAll(std::vector<MbContour*>& loops) {
  for (MbContour* k : loops) delete k;
  loops.clear();
}

std::vector<const MbContour*> View(const std::vector<MbContour*>& loops) { return {loops.begin(), loops.end()}; }

// The area of a set's region: a loop inside an odd number of the others is
// a hole.
double Area(const std::vector<const MbContour*>& loops) {
  double area = 0;
  for (size_t i = 0; i < loops.size(); ++i) {
    const MbContour& k = *loops[i];
    if (k.IsEmpty()) continue;
    MbCartPoint m;
    k.GetSegment(0)->PointOn(0.5, m);
    int depth = 0;
    for (size_t j = 0; j < loops.size(); ++j)
      if (j != i && loops[j]->PointClassification(m, 1e-9) == mbInside) ++depth;
    area += (depth % 2 == 0 ? 1 : -1) * std::fabs(k.OrientedArea());
  }
  return area;
}

// Whether the point lies inside the loops' region by more than eps.
bool Inside(const std::vector<MbContour*>& loops, const MbCartPoint& p, double eps) {
  int count = 0;
  for (const MbContour* k : loops) {
    const MbRect& box = k->GetBox();
    if (p.x < box.left - eps || p.x > box.right + eps || p.y < box.bottom - eps || p.y > box.top + eps) continue;
    const MbLocation where = k->PointClassification(p, eps);
    if (where == mbOn) return false;
    if (where == mbInside) ++count;
  }
  return count % 2 == 1;
}

// Whether the grown loops hold every loop of the set: the ends and middles
// of its segments lie inside them (a loop the offset lost, or a hole it
// opened where material was, fails it) and they cover no less area.
bool Holds(const std::vector<MbContour*>& grown, const std::vector<const MbContour*>& set, double d) {
  for (const MbContour* k : set)
    for (size_t i = 0; i < k->GetSegmentsCount(); ++i) {
      const MbCurve* c = k->GetSegment(i);
      MbCartPoint m;
      c->PointOn(0.5, m);
      if (!Inside(grown, c->GetStart(), 0.1 * d) || !Inside(grown, m, 0.1 * d)) return false;
    }
  return Area(View(grown)) >= Area(set) - 1e-9;
}

// The set's loops each cut at its pinches (owned); false when none is.
bool SplitPinched(const std::vector<const MbContour*>& set, std::vector<MbContour*>& out) {
  bool split = false;
  for (const MbContour* k : set) {
    const size_t before = out.size();
    SplitLoopAtPinches(*k, out);
    split = split || out.size() != before + 1;
  }
  return split;
}

}  // namespace

void SplitLoopAtPinches(const MbContour& loop, std::vector<MbContour*>& out) {
  std::vector<MbCurve*> segs;
  for (size_t i = 0; i < loop.GetSegmentsCount(); ++i) segs.push_back(loop.GetSegment(i)->Duplicate());
  std::vector<std::vector<MbCurve*>> loops;
  for (bool cut = true; cut;) {
    cut = false;
    // the ends of segments i and j are one point: i+1..j are a loop
    for (size_t i = 0; i < segs.size() && !cut; ++i)
      for (size_t j = i + 1; j < segs.size() && !cut; ++j) {
        if (!segs[i]->GetEnd().IsSame(segs[j]->GetEnd(), MbPrecision::Point)) continue;
        loops.emplace_back(segs.begin() + long(i) + 1, segs.begin() + long(j) + 1);
        segs.erase(segs.begin() + long(i) + 1, segs.begin() + long(j) + 1);
        cut = true;
      }
  }
  loops.push_back(segs);
  for (const std::vector<MbCurve*>& l : loops) {
    auto* c = new MbContour(l);
    // (a cut there and back again bounds nothing)
    if (MbContourIsDegenerate(*c)) delete c;
    else out.push_back(c);
  }
}

SectionUnion::~SectionUnion() { Clear(); }

void SectionUnion::Clear() {
  FreeAll(loops_);
  way_ = Way::Exact;
  slack_ = 0;
}

void SectionUnion::SetLoops(std::vector<const MbContour*> a, std::vector<const MbContour*> b) {
  a_ = std::move(a);
  b_ = std::move(b);
}

std::vector<MbContour*> SectionUnion::TakeLoops() {
  std::vector<MbContour*> loops;
  loops.swap(loops_);
  return loops;
}

bool SectionUnion::Run() {
  Clear();
  for (const auto* set : {&a_, &b_})
    for (const MbContour* k : *set)
      if (!k) return false;
  if (a_.empty() || b_.empty()) {
    for (const MbContour* k : a_.empty() ? b_ : a_) loops_.push_back(k->Duplicate());
    return true;
  }
  std::vector<MbRegion> regions;
  if (MbBooleanContours(a_, b_, mbBooleanUnion, regions)) {
    Flatten(regions, loops_);
    return true;
  }
  // the same regions in simple loops
  std::vector<MbContour*> split[2];
  const bool pinched = SplitPinched(a_, split[0]) | SplitPinched(b_, split[1]);
  const std::vector<const MbContour*> a = View(split[0]), b = View(split[1]);
  bool done = pinched && MbBooleanContours(a, b, mbBooleanUnion, regions);
  if (done) Flatten(regions, loops_);
  // both sets grown alike stay as near each other as they were (the outline
  // of a curved wall at two heights a micron apart): then one of them alone
  // is grown, clear of the other
  for (size_t i = 0; !done && i < std::size(kGrowths); ++i)
    for (Grow grow : {Grow::Both, Grow::First, Grow::Second})
      if (!done) done = Grown(a, b, kGrowths[i], grow);
  FreeAll(split[0]);
  FreeAll(split[1]);
  if (!done) Box();
  return true;
}

bool SectionUnion::Grown(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b, double d,
                         Grow grow) {
  std::vector<MbContour*> grown[2];
  bool ok = true;
  for (int s = 0; s < 2 && ok; ++s) {
    const std::vector<const MbContour*>& set = s == 0 ? a : b;
    if ((s == 0 && grow == Grow::Second) || (s == 1 && grow == Grow::First)) {
      for (const MbContour* k : set) grown[s].push_back(k->Duplicate());
      continue;
    }
    std::vector<MbRegion> regions;
    ok = MbOffsetRegion(set, -d, regions);
    Flatten(regions, grown[s]);
    ok = ok && Holds(grown[s], set, d);
  }
  std::vector<MbRegion> regions;
  ok = ok && MbBooleanContours(View(grown[0]), View(grown[1]), mbBooleanUnion, regions);
  FreeAll(grown[0]);
  FreeAll(grown[1]);
  if (!ok) {
    for (MbRegion& r : regions) FreeAll(r);
    return false;
  }
  Flatten(regions, loops_);
  way_ = Way::Grown;
  slack_ = d;
  return true;
}

void SectionUnion::Box() {
  MbRect box;
  for (const auto* set : {&a_, &b_})
    for (const MbContour* k : *set) box.Include(k->GetBox());
  // (grown so that no point of the sets lies on it)
  const double d = kGrowths[std::size(kGrowths) - 1];
  box.left -= d;
  box.bottom -= d;
  box.right += d;
  box.top += d;
  const MbCartPoint corners[4] = {{box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}};
  auto* loop = new MbContour;
  for (int i = 0; i < 4; ++i) loop->AddSegment(new MbLineSegment(corners[i], corners[(i + 1) % 4]));
  loops_.push_back(loop);
  way_ = Way::Box;
  slack_ = 0.5 * std::hypot(box.right - box.left, box.top - box.bottom);
}
