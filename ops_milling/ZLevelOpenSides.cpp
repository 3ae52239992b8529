#include "ops_milling/ZLevelOpenSides.h"

#include "ops_milling/ZLevelStockWidening.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbOffset.h"

namespace {

using zlevel_stock::Loops;
using zlevel_stock::View;

// Material left of less area than this (mm2) is none.
constexpr double kLeftArea = 0.05;
// A left area this near a side lies on it.
constexpr double kTouch = 0.01;
// How far beyond a side (past the allowance) the part is looked for.
constexpr double kProbe = 0.05;
// The spacing of the probes along a side.
constexpr double kSample = 0.5;
// The area added reaches this much beyond the tool's radius, so that the
// tool's centre comes over the left material with room to spare.
constexpr double kRoom = 0.5;
// The area added is judged this far inside its outline against the part
// over it: its outline runs along the part's walls, and its polygon's chords
// stray from its arcs by less (kChordSag). A wall leaning out over the area
// by more than this is met (the tool would pass that much nearer the part
// than the level's own loops let it).
constexpr double kClearGap = 1e-3;
// How far the chords of the area's polygon stray from its arcs at most.
constexpr double kChordSag = 2e-4;

void Free(Loops& loops) { zlevel_stock::FreeLoops(loops); }
void Free(std::vector<MbRegion>& regions) { zlevel_stock::FreeRegions(regions); }
Loops Flat(std::vector<MbRegion>& regions) { return zlevel_stock::Flattened(regions); }

double Area(const MbRegion& r) {
  double a = 0;
  for (size_t i = 0; i < r.size(); ++i) a += (i == 0 ? 1 : -1) * std::fabs(r[i]->OrientedArea());
  return a;
}

// Kernel copies of the closed loops among the contours.
Loops KernelLoops(CMathFacade& math, const std::vector<const CContour*>& contours) {
  Loops out;
  for (const CContour* c : contours) {
    CContour* own = const_cast<CContour*>(c);
    MbContour* k = math.ToMbContour(own, 0);
    if (k && k->IsClosed() && !MbContourIsDegenerate(*k)) out.push_back(k->Duplicate());
    math.ReleaseContour(k);
    own->kernelContour = nullptr;
  }
  return out;
}

// Whether the point lies inside an odd number of the loops.
bool Inside(const Loops& loops, const MbCartPoint& p) {
  int inside = 0;
  for (const MbContour* k : loops) {
    const MbRect& box = k->GetBox();
    if (p.x < box.left || p.x > box.right || p.y < box.bottom || p.y > box.top) continue;
    if (k->PointClassification(p, 1e-7) == mbInside) ++inside;
  }
  return inside % 2 == 1;
}

// Points on the loops' sides beyond which, `probe` out of the area, no
// material of the part lies, inside the stock (when it is given).
std::vector<MbCartPoint> OpenPoints(const Loops& area, const std::vector<Loops>& part, const Loops& stock,
                                    double probe) {
  std::vector<MbCartPoint> open;
  for (const MbContour* k : area)
    for (size_t s = 0; s < k->GetSegmentsCount(); ++s) {
      const double length = k->GetSegment(s)->Length();
      const int n = std::max(1, int(std::ceil(length / kSample)));
      for (int i = 0; i < n; ++i) {
        const double t = double(s) + (i + 0.5) / n;
        MbCartPoint p;
        MbVector v;
        k->PointOn(t, p);
        k->Tangent(t, v);
        const double l = v.Length();
        if (!(l > 1e-12)) continue;
        const MbVector normal(-v.y / l * probe, v.x / l * probe);
        const MbCartPoint a = p + normal, b = p - normal;
        const bool inA = Inside(area, a), inB = Inside(area, b);
        if (inA == inB) continue;
        const MbCartPoint beyond = inA ? b : a;
        if (!stock.empty() && !Inside(stock, beyond)) continue;
        if (std::none_of(part.begin(), part.end(), [&](const Loops& section) { return Inside(section, beyond); }))
          open.push_back(p);
      }
    }
  return open;
}

// The loop as a polygon through points on it whose chords stray from its
// arcs by at most kChordSag (its lines stay whole).
CContour* Polygon(const MbContour& k) {
  std::vector<MbCartPoint> points;
  for (size_t s = 0; s < k.GetSegmentsCount(); ++s) {
    const MbCurve* segment = k.GetSegment(s);
    int n = 1;
    if (!dynamic_cast<const MbLineSegment*>(segment)) {
      const double curvature = std::fabs(segment->Curvature(0.5));
      const double chord = curvature > 1e-12 ? std::sqrt(8 * kChordSag / curvature) : kSample;
      n = std::max(2, int(std::ceil(segment->Length() / std::min(chord, kSample))));
    }
    for (int i = 0; i < n; ++i) {
      MbCartPoint p;
      k.PointOn(double(s) + double(i) / n, p);
      points.push_back(p);
    }
  }
  CContour* c = (new CContour)->Init();
  for (size_t i = 0; i < points.size(); ++i) {
    const MbCartPoint& a = points[i];
    const MbCartPoint& b = points[(i + 1) % points.size()];
    c->elements.Append((new CElement)->Init(a.x, a.y, 0, b.x, b.y, 0, 'L', 0));
  }
  return c;
}

}  // namespace

bool ZLevelOpenSides::Run(CContour* section) {
  if (!section || section->children.IsEmpty() || !(radius_ > 0)) return false;
  CMathFacade math;
  std::vector<const CContour*> children;
  for (CNode* n = section->children.Head(); n; n = n->next) children.push_back(n->As<CContour>());
  Loops area = KernelLoops(math, children);
  // the part's material, grown by the allowance (where that fails nothing
  // is widened)
  bool grown = true;
  const auto material = [&](const std::vector<const CContour*>& loops) {
    Loops k = KernelLoops(math, loops);
    if (allowance_ > 1e-9 && !k.empty()) {
      std::vector<MbRegion> wider;
      grown = MbOffsetRegion(View(k), -allowance_, wider) && grown;
      Free(k);
      k = Flat(wider);
    }
    return k;
  };
  std::vector<Loops> part;
  for (const std::vector<const CContour*>& loops : part_) part.push_back(material(loops));
  Loops stock = KernelLoops(math, stock_);
  struct Cleanup {
    Loops& area;
    std::vector<Loops>& part;
    Loops& stock;
    ~Cleanup() {
      Free(area);
      Free(stock);
      for (Loops& p : part) Free(p);
    }
  } cleanup{area, part, stock};
  if (area.size() != children.size() || !grown) return false;

  // what the tool reaches from within the loops: its centres' room grown
  // back by its radius (a little more: the cusps of the passes)
  std::vector<MbRegion> centres, reach, left;
  if (!MbOffsetRegion(View(area), radius_, centres)) return false;
  Loops room = Flat(centres);
  const bool back = room.empty() || MbOffsetRegion(View(room), -(radius_ + 1e-3), reach);
  Free(room);
  Loops reached = Flat(reach);
  const bool ok = back && MbBooleanContours(View(area), View(reached), mbBooleanDifference, left);
  Free(reached);
  if (!ok) {
    Free(left);
    return false;
  }
  // the material left that lies on an open side
  const std::vector<MbCartPoint> open = OpenPoints(area, part, stock, allowance_ + kProbe);
  Loops candidates;
  for (MbRegion& r : left) {
    const bool onOpen = !r.empty() && Area(r) > kLeftArea &&
                        std::any_of(open.begin(), open.end(),
                                    [&](const MbCartPoint& p) { return r[0]->DistanceToPoint(p) < kTouch; });
    if (onOpen) {
      candidates.insert(candidates.end(), r.begin(), r.end());
      r.clear();
    }
  }
  Free(left);
  if (candidates.empty()) return false;

  // the room about that material that is free of the part, inside the
  // stock and outside the loops
  std::vector<MbRegion> about;
  bool made = MbOffsetRegion(View(candidates), -(radius_ + kRoom), about);
  Loops added = Flat(about);
  for (const std::vector<const CContour*>& loops : above_) part.push_back(material(loops));
  made = made && grown;
  for (const Loops& solid : part) {
    if (!made || solid.empty()) continue;
    std::vector<MbRegion> rest;
    made = MbBooleanContours(View(added), View(solid), mbBooleanDifference, rest);
    Free(added);
    added = Flat(rest);
  }
  if (made && !added.empty() && !stock.empty()) {
    std::vector<MbRegion> within;
    made = MbBooleanContours(View(added), View(stock), mbBooleanIntersection, within);
    Free(added);
    added = Flat(within);
  }
  std::vector<MbRegion> outside;
  made = made && !added.empty() && MbBooleanContours(View(added), View(area), mbBooleanDifference, outside);
  Free(added);
  if (!made) Free(outside);
  // of it, the pieces beside the loops (not those beyond a wall thinner than
  // the tool), over which the part stands nowhere within the tool's reach
  Loops kept;
  double gained = 0;
  for (MbRegion& r : outside) {
    if (r.empty() || Area(r) < kLeftArea) continue;
    if (std::none_of(area.begin(), area.end(),
                     [&](const MbContour* c) { return r[0]->DistanceToContour(*c, 1e-7) < kTouch; }))
      continue;
    if (clearAbove_) {
      std::vector<MbRegion> inner;
      bool clear = MbOffsetRegion({r[0]}, kClearGap, inner);
      std::vector<CContour*> outer;
      for (MbRegion& q : inner)
        if (!q.empty()) outer.push_back(Polygon(*q[0]));
      Free(inner);
      clear = clear && (outer.empty() || clearAbove_({outer.begin(), outer.end()}));
      for (CContour* c : outer) {
        c->Free();
        delete c;
      }
      if (!clear) continue;
    }
    gained += Area(r);
    kept.insert(kept.end(), r.begin(), r.end());
    r.clear();
  }
  Free(outside);
  Free(candidates);
  if (!(gained > kLeftArea)) {
    Free(kept);
    return false;
  }
  std::vector<MbRegion> united;
  const bool joined = MbBooleanContours(View(area), View(kept), mbBooleanUnion, united);
  Free(kept);
  if (!joined || united.empty()) {
    Free(united);
    return false;
  }

  // the loops of the widened area replace the section's, running the
  // negative way as the levels' loops do
  const CContour* first = children.front();
  const double z = first->elements.IsEmpty() ? first->zLevel : first->elements.Head()->As<CElement>()->sz;
  const double zLevel = first->zLevel;
  std::vector<CContour*> loops;
  bool whole = true;  // a loop lost would take an island's material in
  for (MbRegion& r : united)
    for (MbContour* k : r) {
      CContour* loop = whole ? math.FromMbContour(k, z) : nullptr;
      whole = whole && loop;
      if (!loop) continue;
      MbContour* w = math.ToMbContour(loop, 0);
      if (w && math.IsContourPositive(w)) loop->Reverse();
      math.ReleaseContour(w);
      loop->kernelContour = nullptr;
      loop->zLevel = zLevel;
      for (CNode* n = loop->elements.Head(); n; n = n->next) n->As<CElement>()->isSour = 0;
      loops.push_back(loop);
    }
  Free(united);
  if (!whole || loops.empty()) {
    for (CContour* loop : loops) {
      loop->Free();
      delete loop;
    }
    return false;
  }
  for (CNode* n = section->children.Head(); n; n = n->next) {
    n->As<CContour>()->Free();
    delete n->As<CContour>();
  }
  section->children.Clear();
  section->DeleteElements();
  for (CContour* loop : loops) {
    section->children.Append(loop);
    section->AppendCopy(loop);
  }
  return true;
}
