// The Z-level computation: the strategy values, the checks, the machining
// levels and sections of every region piece, and the passes of each layer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "core/ToolClearance.h"
#include "ncout/CycleAuto.h"
#include "operation/Region3D.h"
#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/LevelVolume.h"
#include "operation/RegionSetup.h"
#include "ops_milling/FloorReach.h"
#include "ops_milling/LowSliverOpening.h"
#include "ops_milling/SizeGuard.h"
#include "ops_milling/SweptLevel.h"
#include "ops_milling/ZLayerRecord.h"
#include "ops_milling/ZLayers.h"
#include "ops_milling/ZLayersStockSides.h"
#include "ops_milling/ZLevelPlaneRegion.h"
#include "ops_milling/ZLevelStockCorners.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "platform/os/Threads.h"
#include "setup/SPID.h"
#include "shell/ProgramBuild.h"
#include "strategy/MedialAxis.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"
#include "strategy/RegionRest.h"

namespace {

CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }

// Area (mm2) a level's section must lose to material above it before the
// level is cut down to what is open from above (sections of vertical walls
// at two heights differ by far less).
constexpr double kOverhangArea = 0.01;
// Pieces of a level face over a level that the area open from above holds,
// narrower on average than this, are what two outlines of one edge leave
// between them (the face's and a section's): they stay open.
constexpr double kFaceSliverWidth = 1e-3;
// Face ends closer than this to a level are judged by the level's own section.
constexpr double kEndGap = 0.01;
// Height above a level at which the material just over it is judged.
constexpr double kFloorGap = 0.005;
// How far over a piece's top the part is looked for: past the allowance's
// rounding, short of material a level above would show.
constexpr double kCoverGap = 0.05;
// A move whose tool comes deeper into the part than this cuts it.
constexpr double kCutTolerance = 0.01;
// A level whose passes come this little into the part is made anew with
// the tool kept that much (and the tolerance) further off the walls.
constexpr double kMaxKeptOff = 0.1;
// How far a floor may rise across its face (mm), and its normal's NC Z fall
// short of one.
constexpr double kFlatFloor = 1e-6;
// The program's resolution: offsets of a level that lose more of their
// length than this leave a stretch of its passes out.
constexpr double kOutputResolution = 0.001;

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

void FreeContourList(CNodeList& list) {
  for (CNode* n = list.Head(); n; n = n->next) FreeContour(C(n));
  list.Clear();
}

// The layers the copies of a layer were found as, taken out of it: it keeps
// its own place (and any copy found as no layer of its own).
std::vector<ZLayer*> DetachCopies(ZLayer* layer) {
  std::vector<ZLayer*> detached;
  std::vector<ZLayerCopy> kept;
  for (size_t k = 0; k < layer->copies.size(); ++k) {
    ZLayerCopy copy = layer->copies[k];
    if (k > 0 && copy.own) {
      detached.push_back(copy.own);
      continue;
    }
    kept.push_back(copy);
  }
  layer->copies = kept;
  return detached;
}

// Whether a layer of the list has passes.
bool AnyLayerPath(const CNodeList& layers) {
  for (const CNode* n = layers.Head(); n; n = n->next)
    if (n->As<ZLayer>()->path) return true;
  return false;
}

// Widens a level's loops round the stock's corners and along the stock's
// sides the tool does not reach from within, for every scheme: a strip
// between a part wall and a side narrower than the tool, and the corner
// where such a strip meets the next side, are otherwise no room for the
// tool's centre, and the material on them stays.
void WidenAtStock(CContour* section, double toolRadius) {
  WidenAtStockCorners(section, section->second, toolRadius);
  WidenAlongStockSides(section, section->second, toolRadius);
}

// Keeps a value for the scope and puts the old one back when it is left.
template <class T>
class KeepValue {
 public:
  KeepValue(T& target) : target_(target), saved_(target) {}
  ~KeepValue() { target_ = saved_; }
  KeepValue(const KeepValue&) = delete;
  KeepValue& operator=(const KeepValue&) = delete;

 private:
  T& target_;
  T saved_;
};

CElement* AddRapid(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2) {
  return region_contour::AddLine(c, x1, y1, z1, x2, y2, z2, 1);
}

// A move that does not start where the one before it ended would leave the
// control to bridge the gap by a feed move of its own through whatever lies
// between: the gap becomes a planned link instead, up to the retract height,
// across, rapid down to the safe height above the uncut level and on at feed.
template <class SafeAt>
void BridgeGaps(CContour* path, double retract, SafeAt safeAt) {
  std::vector<CElement*> seq;
  CElement* prev = nullptr;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    const bool move = e->type == 'L' || e->type == 'A' || e->type == 'C';
    if (move && prev && !SamePoint3DTol(prev->ex, prev->ey, prev->ez, e->sx, e->sy, e->sz, 1e-4)) {
      const double top = std::max({retract, prev->ez, e->sz});
      const double down = std::max(safeAt(e->sx, e->sy), e->sz);
      CElement* link[4] = {
          (new CElement)->Init(prev->ex, prev->ey, prev->ez, prev->ex, prev->ey, top, 'L', 1),
          (new CElement)->Init(prev->ex, prev->ey, top, e->sx, e->sy, top, 'L', 1),
          (new CElement)->Init(e->sx, e->sy, top, e->sx, e->sy, down, 'L', 1),
          (new CElement)->Init(e->sx, e->sy, down, e->sx, e->sy, e->sz, 'L', 0)};
      for (CElement* l : link) {
        if (SamePoint3DTol(l->sx, l->sy, l->sz, l->ex, l->ey, l->ez, 1e-9)) delete l;
        else seq.push_back(l);
      }
    }
    if (move) prev = e;
    seq.push_back(e);
  }
  path->elements.Clear();
  for (CElement* e : seq) path->elements.Append(e);
}

// Two sections are equal when their loops pair off as equal contours.
bool SameSections(const CContour* a, const CContour* b) {
  CContour* ca = a->Clone();
  CContour* cb = b->Clone();
  CNodeList la, lb;
  SplitSectionIntoLoops(ca, la);
  SplitSectionIntoLoops(cb, lb);
  bool same = la.Count() == lb.Count() && la.Count() > 0;
  for (CNode* n = la.Head(); same && n; n = n->next) {
    bool found = false;
    for (CNode* m = lb.Head(); !found && m; m = m->next) found = C(n)->Equals(C(m));
    same = found;
  }
  FreeContourList(la);
  FreeContourList(lb);
  FreeContour(ca);
  FreeContour(cb);
  return same;
}

// Two level contours are equal when their loops are equal in order.
bool SameLevels(CContour* a, CContour* b) {
  if (a->children.Count() != b->children.Count() || a->children.IsEmpty()) return false;
  for (CNode *n = a->children.Head(), *m = b->children.Head(); n && m; n = n->next, m = m->next)
    if (!C(n)->Equals(C(m))) return false;
  return true;
}

// The section of a solid at height z (a sheet of the given half-size), or null.
CContour* SectionAt(CMathFacade& math, MbSolid* solid, double halfSize, double z) {
  if (!solid) return nullptr;
  MbSolid* sheet = math.MakeSectionPlane(halfSize, z);
  CContour* section = sheet ? math.SectionContour(solid, sheet, z) : nullptr;
  math.DeleteSolid(sheet);
  if (section && section->Count() == 0) {
    FreeContour(section);
    section = nullptr;
  }
  return section;
}

// Sections asked for ahead and computed together (the kernel shares them out
// among threads), each computed once however often it is asked for or taken.
// One not asked for ahead is computed when taken.
class SectionStore {
 public:
  explicit SectionStore(CMathFacade& math) : math_(math) {}
  ~SectionStore() {
    for (auto& e : entries_) FreeContour(e.second.section);
  }
  SectionStore(const SectionStore&) = delete;
  SectionStore& operator=(const SectionStore&) = delete;

  void Ask(MbSolid* solid, double halfSize, double z) {
    if (solid && std::isfinite(z)) entries_.emplace(Key{solid, halfSize, z}, Entry{});
  }
  // Computes together what was asked for and is not computed yet.
  void Compute() {
    std::vector<CMathFacade::SectionQuery> queries;
    std::vector<Entry*> waiting;
    for (auto& e : entries_)
      if (!e.second.computed) {
        queries.push_back({std::get<0>(e.first), std::get<1>(e.first), std::get<2>(e.first)});
        waiting.push_back(&e.second);
      }
    if (queries.empty()) return;
    std::vector<CContour*> found = math_.SectionContours(queries);
    for (size_t i = 0; i < queries.size(); ++i) {
      CContour* section = found[i];
      if (section && section->Count() == 0) {
        FreeContour(section);
        section = nullptr;
      }
      waiting[i]->section = section;
      waiting[i]->computed = true;
    }
  }
  // What SectionAt gives for the same arguments; the caller owns it.
  CContour* Take(MbSolid* solid, double halfSize, double z) {
    if (!std::isfinite(z)) return SectionAt(math_, solid, halfSize, z);
    Entry& e = entries_[Key{solid, halfSize, z}];
    if (!e.computed) {
      e.section = SectionAt(math_, solid, halfSize, z);
      e.computed = true;
    }
    return e.section ? e.section->Clone() : nullptr;
  }

 private:
  using Key = std::tuple<MbSolid*, double, double>;
  struct Entry {
    CContour* section = nullptr;
    bool computed = false;
  };
  CMathFacade& math_;
  std::map<Key, Entry> entries_;
};

// How far above a level the outline of the material is taken: clear of the
// level's own flat faces, and well inside the depth the path checks allow.
constexpr double kToolBottomGap = 0.002;
// The most it may be raised to keep clear of the tolerance of the edges at
// the level (a plane within an edge's tolerance meets the edge: the pocket's
// rim at the level shows as an island, or open pieces of the faces below).
constexpr double kMaxBottomGap = 0.008;

// How far above level z the outline is taken: twice the tolerance of the
// level edges lying there (within the most the gap may be), at least
// kToolBottomGap. Edges that rise from the level are crossed by the plane
// as they should be.
double BottomGap(const std::vector<MbEdgeSpan>& spans, double z) {
  double tolerance = 0;
  for (const MbEdgeSpan& s : spans)
    if (s.tolerance > tolerance && s.high - s.low <= 2 * s.tolerance && s.low - s.tolerance <= z + kMaxBottomGap &&
        s.high + s.tolerance >= z)
      tolerance = s.tolerance;
  return std::min(kMaxBottomGap, std::max(kToolBottomGap, 2 * tolerance));
}

// The piece's edges with their heights in the NC system.
std::vector<MbEdgeSpan> NcEdgeSpans(const MbSolid* piece) {
  double ox = 0, oy = 0, oz = 0, ux = 0, uy = 0, uz = 1;
  g_LSC.LSCToWorld(ox, oy, oz);
  g_LSC.LSCToWorld(ux, uy, uz);
  return piece ? EdgeSpans(*piece, MbCartPoint3D(ox, oy, oz), MbVector3D(ux - ox, uy - oy, uz - oz))
               : std::vector<MbEdgeSpan>{};
}

// The material overhanging a level is known between the piece's sections to
// within this.
constexpr double kOutlineDeflection = 0.005;

// Whether every loop of a section closes. A plane through the edge of a face
// that ends at that height, within the edge's tolerance, meets the face in
// open pieces: such a section outlines nothing.
bool SectionCloses(const CContour* section) {
  CContour* copy = section->Clone();
  CNodeList loops;
  SplitSectionIntoLoops(copy, loops);
  bool closed = !loops.IsEmpty();
  for (CNode* n = loops.Head(); n && closed; n = n->next) {
    CContour* loop = C(n);
    if (loop->Count() == 1 && loop->elements.Head()->As<CElement>()->type == 'C') continue;
    double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
    loop->GetStartPoint3D(sx, sy, sz);
    loop->GetEndPoint3D(ex, ey, ez);
    closed = SamePoint2DTol(sx, sy, ex, ey, 1e-4);
  }
  FreeContourList(loops);
  FreeContour(copy);
  return closed;
}

// Raises over a height at which a section is taken again when its loops do
// not close.
constexpr double kSectionRetries[] = {0.003, 0.006};

// The section of a solid at height z whose loops close, taken again a little
// higher where they do not (material a little higher narrows what is open
// below it all the same). Null when there is none, or none that closes
// (then *broken is set).
CContour* ClosedSectionAt(SectionStore& store, MbSolid* solid, double halfSize, double z, bool* broken = nullptr) {
  if (broken) *broken = false;
  CContour* section = store.Take(solid, halfSize, z);
  for (double raise : kSectionRetries) {
    if (!section || SectionCloses(section)) return section;
    FreeContour(section);
    section = store.Take(solid, halfSize, z + raise);
  }
  if (section && !SectionCloses(section)) {
    FreeContour(section);
    section = nullptr;
    if (broken) *broken = true;
  }
  return section;
}

// A loop narrower than this on average (its area no more than half this
// times its length) runs along a face and back and encloses no area: a sheet
// of no volume, its two sides the tolerance of a point apart or snapped onto
// each other, or a sliver of material thinner than the section's fit, its
// curve fitted by its chord.
constexpr double kNoAreaWidth = 1e-5;

// Material thinner than this between two open areas of a level's section
// at the tool's bottom, and lower than kMaxBottomGap over the level, is not
// kept as a wall of the level (see LowSliverOpening).
constexpr double kSliverWidth = 0.2;

// Whether two sections have the same elements in the plane.
bool SamePlaneElements(const CContour* a, const CContour* b) {
  if (a->Count() != b->Count()) return false;
  for (const CNode *n = a->elements.Head(), *m = b->elements.Head(); n && m; n = n->next, m = m->next) {
    const CElement* e = n->As<CElement>();
    const CElement* f = m->As<CElement>();
    if (e->type != f->type || !SamePoint2DTol(e->sx, e->sy, f->sx, f->sy, 1e-7) ||
        !SamePoint2DTol(e->ex, e->ey, f->ex, f->ey, 1e-7))
      return false;
  }
  return true;
}

// The section of a piece taken `at` over level z (at under kMaxBottomGap)
// with the slivers of material opened that stand between its open areas no
// higher than kMaxBottomGap over the level: the tool's bottom at the level
// cuts into them no deeper than it may. Takes the section; gives it back
// as it was where nothing is opened.
CContour* OpenLowSlivers(SectionStore& store, MbSolid* piece, CContour* section, double z, double at) {
  if (!section || !(at < kMaxBottomGap - 1e-9)) return section;
  CContour* high = store.Take(piece, 100000, z + kMaxBottomGap);
  if (high && SectionCloses(high) && !SamePlaneElements(section, high)) {
    LowSliverOpening opening;
    opening.SetSection(section);
    opening.SetHigher(high);
    opening.SetWidth(kSliverWidth);
    opening.SetLeastArea(kOverhangArea);
    if (opening.Run()) {
      FreeContour(section);
      section = opening.TakeResult();
    }
  }
  FreeContour(high);
  return section;
}

// The section of a piece that the passes of level z are computed on, at the
// lifted height z + lift. A wall that leans into the material it bounds (a
// drafted wall, a fillet running into the floor, a cone widening downwards)
// reaches furthest where the tool's bottom meets it, at the level itself:
// the section is taken there, `gap` above the level, and carried up to the
// lifted height; where its loops do not close, at the most the gap may be.
// Where that fails the section at the lifted height serves. With asked true
// it only asks the store for the section it takes first.
CContour* LevelSection(SectionStore& store, MbSolid* piece, double z, double lift, bool atToolBottom, double gap,
                       bool* broken, bool asked = false) {
  if (asked) {
    store.Ask(piece, 100000, atToolBottom && gap < lift ? z + gap : z + lift);
    if (atToolBottom && gap < kMaxBottomGap && kMaxBottomGap < lift) store.Ask(piece, 100000, z + kMaxBottomGap);
    return nullptr;
  }
  if (atToolBottom)
    for (double at : {gap, kMaxBottomGap}) {
      if (!(at < lift)) break;
      CContour* section = store.Take(piece, 100000, z + at);
      if (section && SectionCloses(section)) {
        section = OpenLowSlivers(store, piece, section, z, at);
        section->Move(0, 0, lift - at);
        return section;
      }
      FreeContour(section);
    }
  return ClosedSectionAt(store, piece, 100000, z + lift, broken);
}

}  // namespace

// The levels of a piece from its face levels kept, top down: the space
// between two of them divided evenly within the level step, the finishing
// level above the bottom, and the bottom itself; the top is never machined.
std::vector<double> MachiningLevels(const std::vector<double>& kept, double bottom, const ZLevelParams& p) {
  const double top = kept.front();
  std::vector<double> levels;
  for (size_t i = 0; i + 1 < kept.size(); ++i) {
    const double upper = kept[i], lower = kept[i + 1], d = upper - lower;
    int n = static_cast<int>(std::min(d / p.levelStep + 0.5, 1e6));
    if (n < 1) n = 1;
    if (d / n > p.levelStep) ++n;
    for (int k = 1; k < n; ++k) levels.push_back(upper - k * d / n);
    levels.push_back(lower);
  }
  // the finishing level above the bottom
  const double lastStep = levels.size() >= 2 ? levels[levels.size() - 2] - bottom : top - bottom;
  if (!levels.empty() && p.bottomAllowance > 0.001 && p.bottomAllowance < lastStep - 0.001) {
    levels.back() = bottom + p.bottomAllowance;
    levels.push_back(bottom);
  }
  // the bottom is always a level
  bool hasBottom = false;
  for (auto it = levels.rbegin(); it != levels.rend() && !hasBottom; ++it) hasBottom = std::fabs(*it - bottom) < g_Tolerance;
  if (!hasBottom) levels.push_back(bottom);
  return levels;
}

namespace {

// Whether a plane at height h keeps clear of twice the tolerance of every
// edge lying flat across it (a plane within an edge's tolerance meets the
// edge, and its section does not close).
bool ClearOfFlatEdges(const std::vector<MbEdgeSpan>& spans, double h) {
  return std::none_of(spans.begin(), spans.end(), [h](const MbEdgeSpan& s) {
    return s.high - s.low <= 2 * s.tolerance && s.low - 2 * s.tolerance <= h && h <= s.high + 2 * s.tolerance;
  });
}

// How far under a face's end (and under the level above) the piece is cut:
// as near as the edges there allow, since a horizontal hole seen d under its
// top still opens sqrt(2 r d) wide.
double UnderEnd(const std::vector<MbEdgeSpan>& spans, double h) { return BottomGap(spans, h - kMaxBottomGap); }

// The heights between level z and the level above it (or the piece's top)
// at which the piece is cut to narrow what is open from above:
// - where its faces end, lifted as the levels are, and just over the end (a
//   corner at the end reaches out there, not a lift higher);
// - just under each end and under the level above, not lifted: a face that
//   widens the part upwards (the chamfer under a flange) reaches furthest at
//   its upper end, and where that end lies on a level or on a flat face, a
//   plane through it does not show it;
// - the outline heights between the ends, where an edge between two moving
//   faces reaches out (a horizontal hole through a drafted or curved wall).
std::vector<double> NarrowingHeights(const std::vector<double>& ends, const std::vector<double>& outline,
                                     const std::vector<MbEdgeSpan>& spans, double above, double z, double lift) {
  std::vector<double> heights;
  auto under = [&](double h) {
    const double at = h - UnderEnd(spans, h);
    if (at > z + kEndGap) heights.push_back(at);
  };
  under(above);
  for (double h : ends) {
    if (!(h < above - kEndGap && h > z + kEndGap)) continue;
    heights.push_back(h + lift);
    if (lift > 2 * kMaxBottomGap) heights.push_back(h + BottomGap(spans, h));
    under(h);
  }
  // An outline height near an end is seen by the end's sections, unless it
  // lies nearer the end than they do: a corner at the end that runs out fast
  // as the plane nears it (two faces meeting at a sharp angle) reaches
  // several times the gap further than the end's sections show.
  for (double h : outline) {
    if (!(h < above - kEndGap && h > z + kEndGap)) continue;
    const bool seen = std::any_of(ends.begin(), ends.end(), [&](double e) {
      const double gap = h > e ? BottomGap(spans, e) : UnderEnd(spans, e);
      return std::fabs(e - h) < kEndGap && !(std::fabs(e - h) < gap && ClearOfFlatEdges(spans, h));
    });
    if (!seen) heights.push_back(h);
  }
  return heights;
}

// Asks the store for the sections the contours of the levels are made of
// (ComputeLayers takes them): the piece where its faces end between two
// levels, just above each level and at each level; the stock at each level.
void AskLevelSections(SectionStore& store, MbSolid* piece, MbSolid* stock, const std::vector<double>& levels,
                      const std::vector<double>& ends, const std::vector<double>& outline,
                      const std::vector<MbEdgeSpan>& spans, double top, double lift, bool atToolBottom) {
  double above = top;
  for (double z : levels) {
    for (double h : NarrowingHeights(ends, outline, spans, above, z, lift)) store.Ask(piece, 100000, h);
    above = z;
    const double gap = BottomGap(spans, z);
    if (lift > kFloorGap) store.Ask(piece, 100000, z + std::max(kFloorGap, gap));
    LevelSection(store, piece, z, lift, atToolBottom, gap, nullptr, true);
    store.Ask(stock, 100000, z + lift);
  }
}

// The outline of the stock at a level: the stock's section loops that lie
// inside no other loop.
CContour* StockOutline(CMathFacade& math, CContour* stockSection, double level) {
  CContour* outline = (new CContour)->Init();
  outline->zLevel = level;
  if (!stockSection) return outline;
  CNodeList loops;
  SplitSectionIntoLoops(stockSection, loops);
  for (CNode* n = loops.Head(); n; n = n->next) {
    bool inside = false;
    for (CNode* m = loops.Head(); !inside && m; m = m->next)
      inside = m != n && math.ContourOverlaps(C(m), C(n));
    if (inside) {
      FreeContour(C(n));
      continue;
    }
    outline->children.Append(C(n));
    outline->AppendCopy(C(n));
  }
  loops.Clear();
  return outline;
}

}  // namespace

// ---------------------------------------------------------------- layer record

ZLayer::ZLayer() { copies.push_back(ZLayerCopy()); }

ZLayer::~ZLayer() { Free(); }

void ZLayer::Free() {
  FreeContourList(levelContours);
  for (ZLayerCopy& copy : copies) delete copy.own;
  copies.clear();
  FreeContour(path);
  path = nullptr;
  workPoints.clear();
  FreeContourList(displayContours);
  for (CNode* n = residual.Head(); n; n = n->next) {
    PairRecord* pair = n->As<PairRecord>();
    DeletePairSolid(pair);
    delete pair;
  }
  residual.Clear();
  levels.clear();
  volumes.clear();
  brokenOffsets.clear();
  failedLevels.clear();
}

void PlaceAtCopy(CContour* contour, const ZLayerCopy& copy) {
  contour->Move(copy.dx, copy.dy, copy.dz);
  if (std::fabs(copy.angle) >= g_Tolerance)
    contour->Rotate(copy.dx + copy.pivotX, copy.dy + copy.pivotY, std::cos(copy.angle), std::sin(copy.angle));
}

namespace {
// Whether line b goes on straight from where line a ends.
bool GoesOnStraight(const CElement* a, const CElement* b) {
  if (a->type != 'L' || b->type != 'L' || !SamePoint2DTol(a->ex, a->ey, b->sx, b->sy, 1e-6)) return false;
  const double ux = a->ex - a->sx, uy = a->ey - a->sy, wx = b->ex - a->sx, wy = b->ey - a->sy;
  const double lw = std::hypot(wx, wy);
  if (std::hypot(ux, uy) < 1e-9 || std::hypot(b->ex - b->sx, b->ey - b->sy) < 1e-9 || lw < 1e-9) return false;
  if (ux * (b->ex - b->sx) + uy * (b->ey - b->sy) <= 0) return false;
  return std::fabs(wx * uy - wy * ux) / lw < 1e-6;  // the joint's distance from the line of the outer ends
}

// Lines of a loop that go on straight one from the other become one line: a
// side of the stock or a wall is split where two faces of a piece meet on
// it, and a piece of it shorter than the tool beside a wall reads as a wall
// of its own, keeping the tool out of the corner.
void MergeStraightRuns(CContour* loop) {
  // line `kept` takes the far end of `gone` (which goes on from it when
  // `after`, else leads into it) and, when gone was the longer, its face
  auto absorb = [loop](CElement* kept, CElement* gone, bool after) {
    if (gone->ChordLength2() > kept->ChordLength2()) kept->sourceFace = gone->sourceFace;
    if (after) {
      kept->ex = gone->ex, kept->ey = gone->ey, kept->ez = gone->ez;
    } else {
      kept->sx = gone->sx, kept->sy = gone->sy, kept->sz = gone->sz;
    }
    kept->cached = 0;
    loop->elements.Remove(gone);
    delete gone;
  };
  for (CNode* n = loop->elements.Head(); n && n->next;) {
    if (GoesOnStraight(n->As<CElement>(), n->next->As<CElement>()))
      absorb(n->As<CElement>(), n->next->As<CElement>(), true);
    else
      n = n->next;
  }
  // the last line on into the first
  while (loop->Count() > 2) {
    CElement* last = loop->elements.Tail()->As<CElement>();
    CElement* first = loop->elements.Head()->As<CElement>();
    if (!GoesOnStraight(last, first)) break;
    absorb(first, last, false);
  }
}
}  // namespace

void SplitSectionIntoLoops(CContour* section, CNodeList& loops) {
  if (!section) return;
  CNodeList rest;
  rest.AppendList(section->elements);
  section->elements.Clear();
  const double tol = 1e-4;
  while (!rest.IsEmpty()) {
    CElement* first = rest.Head()->As<CElement>();
    rest.Remove(first);
    CContour* loop = (new CContour)->Init();
    loop->zLevel = section->zLevel;
    loop->elements.Append(first);
    if (first->type != 'C') {
      for (;;) {
        CElement* last = loop->elements.Tail()->As<CElement>();
        CElement* head = loop->elements.Head()->As<CElement>();
        // The element that goes on from the chain's end is the one whose end
        // lies nearest it (the first of equals): an element shorter than the
        // tolerance (the tip of a sliver) lies within it with the element
        // beyond it, and passing it by left the loop a gap and the element
        // a loop of its own.
        CElement* next = nullptr;
        bool forward = true;
        double nearest = std::numeric_limits<double>::infinity();
        for (CNode* p = rest.Head(); p; p = p->next) {
          CElement* e = p->As<CElement>();
          if (e->type == 'C') continue;
          const double ds = Distance2D(e->sx, e->sy, last->ex, last->ey);
          const double de = Distance2D(e->ex, e->ey, last->ex, last->ey);
          const double d = std::min(ds, de);
          if (d <= tol && d < nearest) {
            next = e;
            forward = ds <= de;
            nearest = d;
            if (d == 0) break;  // none can lie nearer
          }
        }
        const double closing = Distance2D(last->ex, last->ey, head->sx, head->sy);
        if (loop->Count() > 1 && closing <= tol && !(nearest < closing)) break;
        if (!next) break;
        if (!forward) next->Reverse();
        rest.Remove(next);
        // the ends the tolerance joins are joined by a line, so that each
        // element of the loop starts where the one before it ends
        if (!SamePoint2D(last->ex, last->ey, next->sx, next->sy))
          region_contour::AddLine(loop, last->ex, last->ey, last->ez, next->sx, next->sy, next->sz, last->isSour);
        loop->elements.Append(next);
      }
      region_contour::CloseWithLine(loop);
      MergeStraightRuns(loop);
    }
    loops.Append(loop);
  }
}

// ---------------------------------------------------------------- strategy values

CCycle_Auto* CMill_Z_LAYERS::ElementarCycle(int scheme) {
  switch (scheme) {
    case 0:
      return &G400EL;
    case 1:
      return &G401EL;
    case 2:
      return &G402EL;
    case 3:
      return &G403EL;
    default:
      return nullptr;
  }
}

ZLevelParams CMill_Z_LAYERS::ReadParams(int scheme) {
  ZLevelParams p;
  p.scheme = scheme;
  CCycle_Auto* cycle = ElementarCycle(scheme);
  if (!cycle) return p;  // the profile collection: the fixed values
  cycle->CalculateParams(false);
  auto i = [cycle](int row) { return cycle->rows[row].nValue; };
  auto d = [cycle](int row) { return cycle->rows[row].dValue; };
  p.extent = i(0);
  p.levelStep = d(1);
  p.overlap = d(2);
  if (scheme == 0 || scheme == 2) {
    p.border = i(3);
    p.direction = i(4);
    p.startFlag = i(5) == 0;
    p.axis = i(6);
    p.zigDirection = i(7);
    p.sideAllowance = d(8);
    p.bottomAllowance = d(9);
    p.finishSpindle = d(10);
    p.finishFeed = d(11);
    p.approachGap = d(12);
    p.levelPass = i(13);
    p.rapidMinDist = d(14);
  } else if (scheme == 1) {
    p.direction = i(3);
    p.startFlag = i(4) == 0;
    p.sideAllowance = d(5);
    p.bottomAllowance = d(6);
    p.finishSpindle = d(7);
    p.finishFeed = d(8);
    p.approachGap = d(9);
    p.plungeStep = d(10);
    p.levelPass = i(11);
    p.rapidMinDist = d(12);
  } else {
    p.direction = i(3);
    p.startFlag = 1;
    p.sideAllowance = d(4);
    p.bottomAllowance = d(5);
    p.finishSpindle = d(6);
    p.finishFeed = d(7);
    p.approachGap = d(8);
    p.levelPass = i(9);
  }
  return p;
}

// ---------------------------------------------------------------- computation

void CMill_Z_LAYERS::Elementar(int scheme) {
  if (scheme < -1 || scheme > 3) return;
  ZLevelParams p = ReadParams(scheme);

  if (p.overlap < 0.01 || p.overlap > 1.99) {
    ReportMessage(Bstr(u"Коэффициент перекрытия радиуса фрезы должен быть от 0.01 до 2"), true);
    return;
  }
  if (p.plungeStep > 0.001 && (p.plungeStep < 0.1 || p.plungeStep > 2)) {
    ReportMessage(Bstr(u"Коэффициент перекрытия радиуса фрезы для плунжерной обработки должен быть от 0.1 до 2"), true);
    return;
  }
  // A level step of zero (or less) would make the number of levels infinite.
  if (!(p.levelStep >= 0.001)) {
    ReportMessage(Bstr(u"Максимальное расстояние между Z-уровнями должно быть больше нуля"), true);
    return;
  }
  // A fine step over a tall stock makes more levels than memory holds: the
  // levels are counted from the stock's height before any is made.
  if (pRegion && pRegion->pSourceSolid) {
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    CMathFacade().SolidBoxLSC(pRegion->pSourceSolid, maxX, maxY, maxZ, minX, minY, minZ);
    const double levels = std::max(0.0, maxZ - minZ) / p.levelStep + 1;
    const double pieces = std::max(1, pRegion->listPieces.Count());
    const std::u16string refusal =
        OversizeRefusal(u"Шаг между Z-уровнями слишком мал", levels * pieces * kBytesPerZLevel);
    if (!refusal.empty()) {
      ReportMessage(Bstr(refusal), true);
      return;
    }
  }
  if (p.sideAllowance > g_Tolerance || p.bottomAllowance > g_Tolerance) {
    if (p.finishSpindle < 0.1) p.finishSpindle = Nshp;
    if (p.finishFeed < 0.1) p.finishFeed = Spod;
  }
  ParamTool* tool = MillTool(nToolPosition);
  if (tool && !tool->sFileName.empty()) {
    if (Rcorrect < 0.001) {
      ReportMessage(Bstr(u"Параметр инструмента Rcorr должен быть больше нуля"), true);
      return;
    }
  } else {
    if (isQuiet) {
      ReportMessage(Bstr(u"Инструмент не задан"), true);
      return;
    }
    if (Rcorrect < 0.001) return;
  }

  if (nTypeMill != kMillRework && isAutoName)
    sNameMill = Bstr(zavek::os::FormatC("Фрезерование d%g", 2 * Rcorrect));
  const double step = Rcorrect * p.overlap;
  varDEPT = step;
  if (scheme == 3) {
    // the medial-axis clearing reads its settings from the G403EL rows
    MedialAxisSettings& hsm = CurrentMedialAxisSettings();
    hsm.step = step;
    hsm.Rmin = G403EL.rows[10].dValue;
    hsm.rmax = G403EL.rows[11].dValue;
    hsm.line = G403EL.rows[12].nValue != 0;
    hsm.h = G403EL.rows[13].dValue;
    hsm.lmin = G403EL.rows[14].dValue;
    ForgetMedialAxisCrossings();
  }

  KeepValue<bool> keepSubProg(isSubProg);
  if (scheme == -1 || !pRegion || pRegion->listPieces.Count() == 1) isSubProg = false;
  pCycleElementar = scheme >= 0 ? ElementarCycle(scheme) : nullptr;

  ClearRegionPlungePoints();
  CNodeList layers;
  // Layers given up take what their levels machined out of the region with
  // them; layers handed over leave it there.
  auto freeLayers = [&](bool handedOver = false) {
    for (CNode* n = layers.Head(); n; n = n->next) {
      ZLayer* layer = n->As<ZLayer>();
      if (!handedOver && pRegion) pRegion->DropLevelVolumes(layer->volumes);
      delete layer;
    }
    layers.Clear();
  };
  // The levels and their passes are made while the guess that the part
  // stays out of the pieces is proved; a false guess stops this computation
  // before anything of it leaves the layers.
  auto guessRefuted = [&] {
    if (!pRegion || pRegion->PartOutConfirmed()) return false;
    partOutRefuted_ = true;
    freeLayers();
    ClearRegionPlungePoints();
    return true;
  };
  // The levels made in the plane first are given up (and made again on the
  // region's solids) where they fail, give no pass, cut the part or leave
  // something to say.
  auto refusePlaneFirst = [&] {
    freeLayers();
    ClearRegionPlungePoints();
    planeFirstRefused_ = true;
  };
  if (planeFirst_) {
    std::u16string failure;
    if (!ComputePlaneLayers(p, layers, &failure) || !planeReason_.empty()) return refusePlaneFirst();
  } else if (!(planeRegion_ ? ComputePlaneLayers(p, layers) : ComputeLayers(p, layers))) {
    if (guessRefuted()) return;
    freeLayers();
    ClearRegionPlungePoints();
    // levels the region's solids cannot outline are made in the plane
    if (planeRegion_ || planeReason_.empty() || !ComputePlaneLayers(p, layers)) {
      freeLayers();
      return;
    }
    planeRegion_ = true;
  }
  for (CNode* n = layers.Head(); n; n = n->next) ComputePasses(p, n->As<ZLayer>());
  if (guessRefuted()) return;
  if (planeFirst_ && !AnyLayerPath(layers)) return refusePlaneFirst();
  // Levels on the region's solids of which not one gave a pass leave the
  // picked faces as they are: the levels are made in the plane.
  if (scheme >= 0 && !planeRegion_ && !AnyLayerPath(layers) && nTypeMill != kMillRework && pRegion &&
      !pRegion->listFaces.IsEmpty()) {
    freeLayers();
    ClearRegionPlungePoints();
    planeReason_ = u"уровни по объёмной области не дали ни одного прохода";
    if (!ComputePlaneLayers(p, layers)) return;  // the failure is reported
    planeRegion_ = true;
    for (CNode* n = layers.Head(); n; n = n->next) ComputePasses(p, n->As<ZLayer>());
  }
  // Levels on the region's solids that come to no picked floor a tool
  // reaches lost the material over it (a work sheet that lost the floor, a
  // piece cut short): the levels are made in the plane, and the warning
  // names the floor. Where they cannot be, the solids' levels stay and the
  // floor is said to be left.
  if (scheme >= 0 && !planeRegion_ && nTypeMill != kMillRework && indDepth == 0 && pRegion &&
      !pRegion->listFaces.IsEmpty()) {
    const double missed = ReachedFloorWithoutLevel(p, layers);
    if (!std::isnan(missed)) {
      const std::u16string lost = zavek::os::Utf8ToUtf16(
          zavek::os::FormatC("уровни по объёмной области не дошли до выбранного дна на Z%.3f", missed));
      const std::u16string reason = planeReason_;
      const bool subtracted = pRegion->isPartSubtracted;
      planeReason_ = lost;
      CNodeList planeLayers;
      std::u16string failure;
      if (ComputePlaneLayers(p, planeLayers, &failure)) {
        freeLayers();
        ClearRegionPlungePoints();
        layers.AppendList(planeLayers);
        planeLayers.Clear();
        planeRegion_ = true;
        for (CNode* n = layers.Head(); n; n = n->next) ComputePasses(p, n->As<ZLayer>());
      } else {
        ReportWarning(Bstr(u"Область обработки по плоским сечениям не построена (" + lost + u"; " + failure + u")"));
        planeReason_ = reason;
        pRegion->isPartSubtracted = subtracted;
      }
    }
  }
  // No move may come into the part. Where one made on the region's solids
  // does (a region that holds part material), the levels are made in the
  // plane; a level whose moves still would is left out, said where, and a
  // path with no level left is not written. (Safety planes below the
  // stock's top run every path through it: the program refuses them, with
  // that reason.)
  bool planesRefused = false;
  if (CSPID* setup = GetSPID()) {
    double box[6] = {0, 0, 0, 0, 0, -1e300};  // min x, y, z, max x, y, z
    setup->GetStockBox(box[3], box[4], box[5], box[0], box[1], box[2]);
    std::vector<std::u16string> faults;
    CheckSafetyPlanes(*setup, box[5] > -1e299 ? box : nullptr, faults);
    planesRefused = !faults.empty();
  }
  if (planeFirst_ && planesRefused) return refusePlaneFirst();
  if (scheme >= 0 && !planesRefused) {
    double depth = 0;
    std::vector<ZLayer*> cutting;
    std::u16string cut = FirstCutOfLayers(layers, kCutTolerance, &depth, &cutting);
    if (!cut.empty() && planeFirst_) return refusePlaneFirst();
    if (!cut.empty() && !planeRegion_) {
      // Where the plane sections cannot be made, the levels of the region's
      // solids stay, those that cut left out.
      ClearRegionPlungePoints();
      const std::u16string reason = planeReason_;
      const bool subtracted = pRegion->isPartSubtracted;
      planeReason_ = u"траектория по объёмной области задевала деталь " + cut;
      CNodeList planeLayers;
      std::u16string failure;
      if (ComputePlaneLayers(p, planeLayers, &failure)) {
        freeLayers();
        layers.AppendList(planeLayers);
        planeLayers.Clear();
        planeRegion_ = true;
        for (CNode* n = layers.Head(); n; n = n->next) ComputePasses(p, n->As<ZLayer>());
        cutting.clear();
        cut = FirstCutOfLayers(layers, kCutTolerance, &depth, &cutting);
      } else {
        ReportWarning(Bstr(u"Область обработки по плоским сечениям не построена (" + planeReason_ + u"; " + failure +
                           u")"));
        planeReason_ = reason;
        pRegion->isPartSubtracted = subtracted;
      }
    }
    if (!cut.empty()) {
      LevelGuard guard;
      std::unique_ptr<CToolClearance> clearance;
      if (MbSolid* part = RegionPartSolid()) clearance.reset(CMathFacade().ToolClearanceLSC(part));
      guard.clearance = clearance.get();
      guard.tool = ClearanceTool();
      guard.tolerance = std::max(kCutTolerance, 2 * (clearance ? clearance->Deflection() : 0));
      const double retractZ = RetractZ;
      for (ZLayer* layer : cutting) {
        // A layer that cuts at one of its places is machined at each place
        // on its own: its copies become layers of their own, next to it,
        // each guarded where it lies.
        const ZLayer* after = layer;
        for (ZLayer* own : DetachCopies(layer)) {
          layers.InsertAfter(after, own);
          after = own;
          GuardLayerPasses(p, own, guard);
        }
        GuardLayerPasses(p, layer, guard);
      }
      RetractZ = retractZ;
      if (!AnyLayerPath(layers)) {
        freeLayers();
        ClearRegionPlungePoints();
        ReportMessage(Bstr(u"Траектория задевает деталь " + cut + u": программа не построена"), true);
        return;
      }
      for (const std::u16string& text : guard.left) ReportWarning(Bstr(text));
    }
  }
  // A program without a move is no result: the operation says so.
  if (scheme >= 0 && !AnyLayerPath(layers)) {
    freeLayers();
    ClearRegionPlungePoints();
    std::u16string text = u"Траектория не построена: ни на одном Z-уровне области обработки нет места для фрезы";
    if (planeRegion_) text += u" (область рассчитана по плоским сечениям детали и заготовки: " + planeReason_ + u")";
    ReportMessage(Bstr(text), true);
    return;
  }
  // what the passes of the layers kept have to say, once each
  for (CNode* n = layers.Head(); n; n = n->next) {
    const ZLayer* layer = n->As<ZLayer>();
    if (planeFirst_ && (!layer->failedLevels.empty() || !layer->brokenOffsets.empty())) return refusePlaneFirst();
    for (double z : layer->failedLevels)
      ReportWarning(Bstr(zavek::os::FormatC(
          "Сечение уровня Z%.3f не образует замкнутых контуров: проходы уровня не построены", z)));
    for (const auto& [z, length] : layer->brokenOffsets)
      ReportWarning(Bstr(zavek::os::FormatC(
          "Смещённые контуры уровня Z%.3f не замкнулись: отброшено %.3f мм, проходы уровня могут быть неполными", z,
          length)));
  }
  if (planeRegion_ && !planeFirst_)
    ReportWarning(Bstr(u"Область обработки рассчитана по плоским сечениям детали и заготовки на уровнях (" +
                       planeReason_ + u")"));
  ClearRegionPlungePoints();

  if (scheme == -1) {
    for (CNode* n = listCycleProfiles.Head(); n; n = n->next) n->As<CYCLE_PROFILE>()->Move(0, 0, -dZlevel);
    HandOver(layers, false);
    freeLayers(true);
    return;
  }
  for (CNode* n = layers.Head(); n;) {
    CNode* next = n->next;
    ZLayer* layer = n->As<ZLayer>();
    if (!layer->path) {
      layers.Remove(layer);
      pRegion->DropLevelVolumes(layer->volumes);
      delete layer;
    }
    n = next;
  }
  OutputLayers(p, layers);
  HandOver(layers, isSubProg);
  freeLayers(true);
}

namespace {

// The passes ask the part's clearance mesh (made once, kept by the kernel)
// of their leads and hops: it is made on a thread of its own while the levels
// are sectioned, and waited for before they go on.
class PartMeshAhead {
 public:
  explicit PartMeshAhead(MbSolid* part) {
    if (!part) return;
    part->IsClosed();  // the solid's own caches made here, not on both threads at once
    try {
      thread_ = std::thread([part] {
        try {
          const std::unique_ptr<CToolClearance> made(CMathFacade().ToolClearanceLSC(part));
        } catch (const std::exception&) {  // out of memory: the passes make it when they ask
        }
      });
    } catch (const std::system_error&) {  // no thread: the passes make it when they ask
    }
  }
  ~PartMeshAhead() {
    if (thread_.joinable()) thread_.join();
  }
  PartMeshAhead(const PartMeshAhead&) = delete;
  PartMeshAhead& operator=(const PartMeshAhead&) = delete;

 private:
  std::thread thread_;
};

}  // namespace

bool CMill_Z_LAYERS::ComputeLayers(const ZLevelParams& p, CNodeList& layers) {
  if (!pRegion) return false;
  const PartMeshAhead mesh(RegionPartSolid());
  CMathFacade math;
  const double lift = dZlevel;
  const bool atToolBottom = nTypeMill != kMillRework;
  MbSolid* stock = pRegion->pSourceSolid;
  MbSolid* partSolid = RegionPartSolid();
  double stockTop = std::numeric_limits<double>::infinity();
  if (stock) {
    double maxX = 0, maxY = 0, minX = 0, minY = 0, minZ = 0;
    math.SolidBoxLSC(stock, maxX, maxY, stockTop, minX, minY, minZ);
  }

  // 1. Each piece's face levels, top down, and the heights where its faces
  // end. A piece without face levels ends the computation there.
  struct PiecePlan {
    MbSolid* piece = nullptr;
    MbSolid* companion = nullptr;
    std::vector<double> face;   // the bottom raised by a tenth of the tolerance
    std::vector<double> ends;
    std::vector<double> outline;  // where curved edges and corners reach out between the ends
    std::vector<MbEdgeSpan> spans;
    std::vector<double> levels;
  };
  std::vector<PiecePlan> plans;
  bool complete = true;
  CNode* companionNode = pRegion->listWorkSurfaces.Head();
  for (CNode* pn = pRegion->listPieces.Head(); pn;
       pn = pn->next, companionNode = companionNode ? companionNode->next : nullptr) {
    PiecePlan plan;
    plan.piece = pn->As<MbSolid>();
    plan.companion = companionNode ? companionNode->As<MbSolid>() : nullptr;
    CNodeList faceList;
    math.CollectFaceLevels(plan.piece, plan.companion, faceList);
    if (faceList.IsEmpty()) {
      complete = false;
      break;
    }
    for (CNode* n = faceList.Head(); n; n = n->next) plan.face.push_back(n->Double());
    faceList.Clear();
    plan.face.back() += g_Tolerance / 10;
    CNodeList all;
    math.CollectFaceLevels(plan.piece, nullptr, all);
    for (CNode* n = all.Head(); n; n = n->next) plan.ends.push_back(n->Double());
    all.Clear();
    plan.spans = NcEdgeSpans(plan.piece);
    plan.outline = math.OutlineSectionHeightsLSC(plan.piece, kOutlineDeflection);
    plans.push_back(std::move(plan));
  }

  // The sections of every piece are asked for at once: those of its face
  // levels, and those its levels need if every face level stays a level
  // (as a rule they do); what the levels kept need besides is asked for
  // once they are known.
  SectionStore store(math);
  for (const PiecePlan& plan : plans) {
    for (size_t i = 1; i < plan.face.size(); ++i) store.Ask(plan.piece, 1000, plan.face[i] + lift);
    AskLevelSections(store, plan.piece, stock, MachiningLevels(plan.face, plan.face.back(), p), plan.ends,
                     plan.outline, plan.spans, plan.face.front(), lift, atToolBottom);
  }
  store.Compute();

  // 2. Levels below the top without a section, or with the same section as
  // the level below them, go. 3.-5. The levels between those kept.
  // Two levels closer than the lift are told apart by no section at the
  // lifted heights (both lie above the upper one), though the lower one's
  // passes, computed at the tool's bottom, keep off the upper floor: both
  // stay.
  for (PiecePlan& plan : plans) {
    const std::vector<double>& face = plan.face;
    std::vector<double> kept{face.front()};
    CContour* previous = nullptr;
    for (size_t i = 1; i < face.size(); ++i) {
      CContour* section = store.Take(plan.piece, 1000, face[i] + lift);
      if (!section) continue;
      if (previous && kept.size() > 1 && kept.back() - face[i] > lift && SameSections(previous, section))
        kept.pop_back();
      FreeContour(previous);
      previous = section;
      kept.push_back(face[i]);
    }
    FreeContour(previous);
    plan.levels = MachiningLevels(kept, face.back(), p);
    AskLevelSections(store, plan.piece, stock, plan.levels, plan.ends, plan.outline, plan.spans, face.front(), lift,
                     atToolBottom);
  }
  store.Compute();

  for (const PiecePlan& plan : plans) {
    MbSolid* piece = plan.piece;
    const double top = plan.face.front();
    const std::vector<double>& ends = plan.ends;
    const std::vector<double>& outline = plan.outline;
    const std::vector<MbEdgeSpan>& spans = plan.spans;

    // 6. The level contours with their loops and the stock outline.
    auto* layer = new ZLayer();
    // the tool reaches a level only where the piece is open at every height
    // above it: material overhanging a level is a wall of it. Between two
    // levels the piece is judged where its faces end (the ends of drafted
    // or curved walls, the top of an opening under a wall).
    region_kernel::OpenFromAbove open(kOverhangArea);
    // the highest height whose section does not close (none: -infinity)
    double brokenAt = -std::numeric_limits<double>::infinity();
    // the highest level whose section closes but encloses no area (each of
    // its loops runs along a face and back): it outlines nothing and goes.
    // Where a solid piece narrows to a point or an edge (the bottom of a cone
    // lying on its side) the material a hair over it is a sliver thinner
    // than the section's fit, whose curve then runs on the face it starts
    // from; a piece of no volume is no sound region at all
    double hollowAt = -std::numeric_limits<double>::infinity();
    // The piece's level faces (floors of the part under it, roofs over it),
    // highest first. The sections that judge a face's height are taken a
    // hair off it, and there the material can lie well short of where it
    // reaches at the face: the corner where the rim of a hole opening
    // through a floor meets a wall runs fast along the wall as the plane
    // leaves the floor. Each face is taken out of the area open below it
    // once the levels pass under it.
    std::vector<CMathFacade::LevelFace> levelFaces = math.LevelFacesLSC(piece);
    std::stable_sort(levelFaces.begin(), levelFaces.end(),
                     [](const CMathFacade::LevelFace& a, const CMathFacade::LevelFace& b) { return a.z > b.z; });
    // a section's loops as its children, for the narrowing
    const auto adoptLoops = [](CContour* section) {
      CNodeList loops;
      SplitSectionIntoLoops(section, loops);
      for (CNode* n = loops.Head(); n; n = n->next) section->children.Append(C(n));
      loops.Clear();
    };
    // A piece whose top lies under the part (a slot under an overhang that
    // opens only through the stock's side) is no room a tool coming from
    // above reaches: the part's material right over the top is taken out of
    // what is open there.
    if (top < stockTop - kEndGap && partSolid) {
      if (CContour* cover = SectionAt(math, partSolid, 100000, top + kCoverGap)) {
        CContour* outlineAtTop = SectionAt(math, stock, 100000, top + kCoverGap);
        if (outlineAtTop) {
          adoptLoops(outlineAtTop);
          adoptLoops(cover);
          open.Narrow(outlineAtTop);  // the first narrowing: all of the stock is open
          open.Exclude(cover, kFaceSliverWidth);
          FreeContour(outlineAtTop);
        }
        FreeContour(cover);
      }
    }
    size_t nextFace = 0;
    double above = top;
    for (double z : plan.levels) {
      const double gap = BottomGap(spans, z);
      std::vector<CContour*> cuts;
      for (double h : NarrowingHeights(ends, outline, spans, above, z, lift)) {
        bool broken = false;
        CContour* cut = ClosedSectionAt(store, piece, 100000, h, &broken);
        if (broken) brokenAt = std::max(brokenAt, h);
        if (!cut) continue;
        adoptLoops(cut);
        cuts.push_back(cut);
      }
      open.NarrowAll(cuts);
      for (CContour* cut : cuts) FreeContour(cut);
      // the faces over the level (those within kEndGap of it are its own);
      // the piece's top is no material
      for (; nextFace < levelFaces.size() && levelFaces[nextFace].z > z + kEndGap; ++nextFace) {
        const CMathFacade::LevelFace& face = levelFaces[nextFace];
        if (!(face.z < top - kEndGap)) continue;
        adoptLoops(face.edges);
        open.Exclude(face.edges, kFaceSliverWidth);
      }
      above = z;
      // just above the level: a fillet at a floor's edge reaches further in
      // under the section height, where a flat tool bottom meets it
      if (lift > kFloorGap) {
        bool broken = false;
        CContour* low = ClosedSectionAt(store, piece, 100000, z + std::max(kFloorGap, gap), &broken);
        if (broken) brokenAt = std::max(brokenAt, z);
        if (atToolBottom) low = OpenLowSlivers(store, piece, low, z, std::max(kFloorGap, gap));
        if (low) {
          adoptLoops(low);
          open.Narrow(low);
          FreeContour(low);
        }
      }
      bool broken = false;
      CContour* section = LevelSection(store, piece, z, lift, atToolBottom, gap, &broken);
      if (broken) brokenAt = std::max(brokenAt, z);
      if (!section) continue;
      CContour* stockSection = store.Take(stock, 100000, z + lift);
      section->second = StockOutline(math, stockSection, z);
      FreeContour(stockSection);
      CNodeList loops;
      SplitSectionIntoLoops(section, loops);
      // a loop that runs along a face and back encloses no area: it outlines
      // nothing of the level (a sheet of no volume in the piece) and goes;
      // the level stays when another loop encloses an area
      bool encloses = false;
      for (CNode* n = loops.Head(); n; n = n->next) {
        CContour* loop = C(n);
        MbContour* k = math.ToMbContour(loop, 0);
        const bool area = k && !k->IsEmpty() && std::fabs(k->OrientedArea()) > kNoAreaWidth / 2 * k->Length();
        const bool hollow = k && !area;
        if (area) encloses = true;
        if (k && math.IsContourPositive(k)) loop->Reverse();
        math.ReleaseContour(k);
        if (hollow) {
          FreeContour(loop);
          continue;
        }
        section->children.Append(loop);
        section->AppendCopy(loop);
      }
      loops.Clear();
      if (!encloses) {
        hollowAt = std::max(hollowAt, z);
        FreeContour(section);
        continue;
      }
      if (open.Apply(section, z + lift) && section->children.IsEmpty()) {
        FreeContour(section);
        continue;
      }
      WidenAtStock(section, Rcorrect);
      section->zLevel = z;
      layer->levelContours.Append(section);
      layer->levels.push_back(z);
    }
    for (CMathFacade::LevelFace& face : levelFaces) FreeContour(face.edges);
    // A height whose section does not close can neither outline a level nor
    // tell what overhangs the levels below it, and a level whose section
    // encloses nothing in a piece of no volume (thinner on average than a
    // loop that encloses no area) was taken of no sound piece: no level of
    // the piece is sound, and the operation says where it failed.
    if (brokenAt > -std::numeric_limits<double>::infinity() ||
        (hollowAt > -std::numeric_limits<double>::infinity() &&
         !(math.SolidVolume(piece) > kNoAreaWidth / 2 * math.SolidArea(piece)))) {
      delete layer;
      const Bstr text(brokenAt > -std::numeric_limits<double>::infinity()
                          ? zavek::os::FormatC("Невозможно построить сечение области обработки на высоте Z%.3f", brokenAt)
                          : zavek::os::FormatC("Сечение области обработки на высоте Z%.3f не ограничивает площади",
                                               hollowAt));
      if (nTypeMill == kMillRework || !pRegion || pRegion->listFaces.IsEmpty())
        ReportMessage(text, true);
      else
        planeReason_ = text.Utf16();
      return false;
    }

    layer->companion = plan.companion;
    layer->piece = piece;
    layer->top = top;
    // 7. A copy of an earlier layer only adds its place there; the earlier
    // layer keeps it, should its place need it machined on its own.
    ZLayer* earlier = nullptr;
    if (isSubProg)
      for (CNode* n = layers.Head(); n && !earlier; n = n->next)
        if (IsLayerCopy(layer, n->As<ZLayer>())) earlier = n->As<ZLayer>();
    if (earlier) {
      earlier->copies.back().own = layer;
      continue;
    }
    layers.Append(layer);
  }
  if (const auto& filter = ZLevelSolidLayersFilter()) filter(layers);
  return complete;
}

namespace {

// Indices of the part's faces that the region's picked host faces are.
std::vector<int> PickedFaceIndices(CRegion3D& region, MbSolid* part) {
  CNodeList keys;
  for (CNode* n = region.listFaces.Head(); n; n = n->next)
    if (CFaceKey* key = MakeHostFaceKey(n->ComObject())) keys.Append(key);
  std::vector<int> faces = part ? MatchingFaceIndices(part, keys) : std::vector<int>();
  for (CNode* n = keys.Head(); n; n = n->next) delete n->As<CFaceKey>();
  keys.Clear();
  return faces;
}

// Without a length of its own a tool reaches this high above its tip.
constexpr double kDefaultToolReach = 50.0;

}  // namespace

MbToolShape CMill_Z_LAYERS::ClearanceTool() {
  MbToolShape tool;
  tool.radius = Rcorrect;
  tool.length = ToolReach();
  if (ParamTool* t = MillTool(nToolPosition))
    if (double* r = t->FindVariable("r"); r && *r > 0) tool.cornerRadius = std::min(*r, Rcorrect);
  return tool;
}

std::u16string CMill_Z_LAYERS::FirstCutOfLayers(CNodeList& layers, double tolerance, double* deepest,
                                                std::vector<ZLayer*>* cutting) {
  MbSolid* part = RegionPartSolid();
  if (!part) return {};
  CMathFacade math;
  std::unique_ptr<CToolClearance> clearance(math.ToolClearanceLSC(part));
  const MbToolShape tool = ClearanceTool();
  // deeper than the tolerance, and than the mesh the clearance goes by
  tolerance = std::max(tolerance, 2 * (clearance ? clearance->Deflection() : 0));
  MbClearanceHit worst;
  // whether the moves cut the part; the deepest cut so far into worst
  auto cuts = [&](const CContour& moves) {
    std::vector<MbClearanceHit> hits;
    if (clearance) hits = clearance->CheckContour(moves, tool, tolerance);
    bool cut = false;
    size_t i = 0;
    for (CNode* m = moves.elements.Head(); m; m = m->next, ++i) {
      MbClearanceHit hit = i < hits.size() ? hits[i] : MbClearanceHit{};
      if (!clearance || i >= hits.size() || !hit.known || std::isnan(hit.depth))
        hit.depth = std::numeric_limits<double>::infinity();
      if (!(hit.depth > tolerance)) continue;
      cut = true;
      if (hit.depth > worst.depth) worst = hit;
    }
    return cut;
  };
  for (CNode* n = layers.Head(); n; n = n->next) {
    ZLayer* layer = n->As<ZLayer>();
    if (!layer->path) continue;
    // the moves at every place of the layer: a copy's place may have a wall
    // near it that the first place has not
    bool cut = cuts(*layer->path);
    for (size_t k = 1; k < layer->copies.size(); ++k) {
      CContour* placed = layer->path->Clone();
      PlaceAtCopy(placed, layer->copies[k]);
      if (cuts(*placed)) cut = true;
      FreeContour(placed);
    }
    if (cut && cutting) cutting->push_back(layer);
  }
  if (deepest) *deepest = worst.depth;
  if (!(worst.depth > tolerance)) return {};
  if (std::isinf(worst.depth)) return u"(расчёт зазора до детали не удался)";
  return zavek::os::Utf8ToUtf16(
      zavek::os::FormatC("у X%.3f Y%.3f Z%.3f на %.3f мм", worst.x, worst.y, worst.z, worst.depth));
}

double CMill_Z_LAYERS::ToolReach() {
  if (ParamTool* tool = MillTool(nToolPosition))
    for (const char* name : {"L", "l"})
      if (double* v = tool->FindVariable(name); v && *v > 0) return *v;
  return kDefaultToolReach;
}

bool CMill_Z_LAYERS::PlaneLevelsFirst() {
  // Flat floors facing up, cleared by an elementary scheme: the sections of
  // the part and the stock in the level planes outline such levels as the
  // region's solids do, at a fraction of the Booleans' cost. Walls are left
  // to the solids (their levels in the plane leave patches by the walls'
  // blends). Where the levels in the plane still fail, the solids make them
  // (see CreateContourPath).
  if (nTypeMill != kMillZLayers || indShema != 0 || !pRegion || pRegion->indSposob != 0 ||
      pRegion->listFaces.IsEmpty() || !listLinkedMill.IsEmpty())
    return false;
  MbSolid* part = RegionPartSolid();
  if (!part) return false;
  const std::vector<int> picked = PickedFaceIndices(*pRegion, part);
  if (picked.size() != size_t(pRegion->listFaces.Count())) return false;
  CMathFacade math;
  for (int i : picked) {
    const MbFace* face = i >= 0 && size_t(i) < part->GetFacesCount() ? part->GetFace(size_t(i)) : nullptr;
    double box[6], nx = 0, ny = 0, nz = 0;
    if (!face || face->GetSurface().Kind() != MbSurfaceKind::Plane || !math.FaceBoxLSC(face, box) ||
        box[5] - box[2] > kFlatFloor || !math.FaceNormalLSC(face, nx, ny, nz) || !(nz > 1 - kFlatFloor))
      return false;
  }
  return true;
}

double CMill_Z_LAYERS::ReachedFloorWithoutLevel(const ZLevelParams& p, const CNodeList& layers) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  MbSolid* part = pRegion ? RegionPartSolid() : nullptr;
  MbSolid* stock = pRegion ? pRegion->pSourceSolid : nullptr;
  if (!part || !stock) return none;
  CMathFacade math;
  double box[6];  // max x, y, z, then min x, y, z
  math.SolidBoxLSC(stock, box[0], box[1], box[2], box[3], box[4], box[5]);
  const double top = box[2];
  std::vector<double> levels;
  for (const CNode* n = layers.Head(); n; n = n->next) {
    const ZLayer* layer = n->As<ZLayer>();
    for (double z : layer->levels)
      for (const ZLayerCopy& copy : layer->copies) levels.push_back(z + copy.dz);
  }
  // A level serves a floor from its height up to the allowances over it.
  constexpr double kNear = 0.01;
  const double allowance = std::max(0.0, p.bottomAllowance);
  const double above = std::max(0.0, pRegion->Pripusk) + allowance + kNear;
  std::unique_ptr<CToolClearance> clearance;
  for (int i : PickedFaceIndices(*pRegion, part)) {
    const MbFace* face = i >= 0 && size_t(i) < part->GetFacesCount() ? part->GetFace(size_t(i)) : nullptr;
    double fbox[6], nx = 0, ny = 0, nz = 0;
    if (!face || face->GetSurface().Kind() != MbSurfaceKind::Plane || !math.FaceBoxLSC(face, fbox) ||
        fbox[5] - fbox[2] > kFlatFloor || !math.FaceNormalLSC(face, nx, ny, nz) || !(nz > 1 - kFlatFloor))
      continue;
    const double h = fbox[2];
    if (!(h < top - kNear)) continue;
    if (std::any_of(levels.begin(), levels.end(), [&](double z) { return z >= h - kNear && z <= h + above; }))
      continue;
    std::vector<double> xyz;
    if (!math.FaceTrianglesLSC(face, 0.1, xyz)) continue;
    if (!clearance) clearance.reset(math.ToolClearanceLSC(part));
    if (!clearance) return none;
    // the stock has material over the floor where the tool stands
    const double over = h + allowance + std::min(0.5, 0.5 * (top - h - allowance));
    const auto stockOver = [&](double x, double y) {
      double wx = x, wy = y, wz = over;
      g_LSC.LSCToWorld(wx, wy, wz);
      return math.PointInSolid(stock, wx, wy, wz);
    };
    FloorReachQuery q;
    q.triangles = &xyz;
    q.z = h + allowance;
    q.radius = Rcorrect + std::max(0.0, pRegion->Pripusk);
    q.top = top;
    if (ToolReachesFloor(q, *clearance, stockOver)) return h;
  }
  return none;
}

bool CMill_Z_LAYERS::ComputePlaneLayers(const ZLevelParams& p, CNodeList& layers, std::u16string* failure) {
  if (!pRegion) return false;
  MbSolid* part = RegionPartSolid();
  const PartMeshAhead mesh(part);
  ZLevelPlaneRegion plane;
  plane.SetPart(part);
  plane.SetStock(pRegion->pSourceSolid);
  plane.SetPickedFaces(PickedFaceIndices(*pRegion, part));
  plane.SetAllowance(pRegion->Pripusk);
  plane.SetLift(dZlevel);
  pRegion->isPartSubtracted = false;
  if (!plane.Run(p)) {
    if (failure)
      *failure = plane.Failure();
    else
      ReportMessage(Bstr(planeReason_ + u"; " + plane.Failure()), true);
    return false;
  }
  for (const std::u16string& warning : plane.Warnings())
    planeReason_ += (planeReason_.empty() ? u"" : u"; ") + warning;
  for (ZLayer* layer : plane.TakeLayers()) {
    for (CNode* n = layer->levelContours.Head(); n; n = n->next) WidenAtStock(C(n), Rcorrect);
    layers.Append(layer);
  }
  return true;
}

namespace {

// Where the move of the contour that comes deepest into the part, deeper
// than the tolerance, does so ("у X.. Y.. Z.. на .. мм"), and where that
// move starts (*fromX, *fromY); empty when none does. Without a clearance
// every move counts as a cut. *depth: how deep that move comes (infinite
// when unknown).
std::u16string DeepestCut(const CContour& moves, const CToolClearance* clearance, const MbToolShape& tool,
                          double tolerance, double* fromX, double* fromY, double* depth) {
  const std::u16string unknown = u"(расчёт зазора до детали не удался)";
  *depth = std::numeric_limits<double>::infinity();
  const CElement* first = moves.elements.IsEmpty() ? nullptr : moves.elements.Head()->As<CElement>();
  if (first) *fromX = first->sx, *fromY = first->sy;
  if (!clearance) return unknown;
  const std::vector<MbClearanceHit> hits = clearance->CheckContour(moves, tool, tolerance);
  if (hits.size() != size_t(moves.elements.Count())) return unknown;
  MbClearanceHit worst;
  size_t i = 0;
  for (CNode* m = moves.elements.Head(); m; m = m->next, ++i) {
    const MbClearanceHit& hit = hits[i];
    if (!hit.known || std::isnan(hit.depth)) return unknown;
    if (!(hit.depth > tolerance && hit.depth > worst.depth)) continue;
    worst = hit;
    *fromX = m->As<CElement>()->sx;
    *fromY = m->As<CElement>()->sy;
  }
  *depth = worst.depth;
  if (!(worst.depth > tolerance)) return {};
  return zavek::os::Utf8ToUtf16(
      zavek::os::FormatC("у X%.3f Y%.3f Z%.3f на %.3f мм", worst.x, worst.y, worst.z, worst.depth));
}

// The passes of one level made ahead, beside the other levels of its layer,
// with what the computation left for the region and its plunge points: the
// level computed in turn takes them over where it asks for the same.
struct LevelAhead {
  bool ready = false;
  double approach = 0;
  CContour* result = nullptr;
  unsigned char failure = 0;
  double lost = 0;  // what its offsets could not close into loops
  RegionLevelOutput output;
  CNodeList plunges;  // RegionPoint*, owned

  LevelAhead() = default;
  LevelAhead(const LevelAhead&) = delete;
  LevelAhead& operator=(const LevelAhead&) = delete;
  ~LevelAhead() { Drop(); }
  void Drop() {
    region_contour::FreeContour(result);
    result = nullptr;
    for (CLevelVolume* v : output.volumes) delete v;
    for (RegionPointRecord* r : output.endPoints) delete r;
    output = RegionLevelOutput();
    FreePointList(plunges);
    ready = false;
  }
  // Hands everything over as the computation itself would have left it:
  // the volumes and end points to the region, the plunge points to the
  // thread's list, the offsets' loss to the thread's tally.
  CContour* TakeInto(CRegion3D& region, unsigned char& levelFailure) {
    if (output.recorded) {
      ClearRestContours();
      region.BeginLevelVolumes();
      for (CLevelVolume* v : output.volumes) region.AddLevelVolume(v);
      for (RegionPointRecord* r : output.endPoints) region.listLayerPoints.Append(r);
    }
    output = RegionLevelOutput();
    RegionPlungePoints().AppendList(plunges);
    plunges.Clear();
    region_kernel::OffsetLoss::Add(lost);
    levelFailure = failure;
    CContour* taken = result;
    result = nullptr;
    ready = false;
    return taken;
  }
};

}  // namespace

void CMill_Z_LAYERS::GuardLayerPasses(const ZLevelParams& p, ZLayer* layer, LevelGuard& guard) {
  FreeContour(layer->path);
  layer->path = nullptr;
  layer->workPoints.clear();
  FreeContourList(layer->displayContours);
  pRegion->DropLevelVolumes(layer->volumes);
  layer->volumes.clear();
  layer->brokenOffsets.clear();
  layer->failedLevels.clear();
  ComputePasses(p, layer, &guard);
}

void CMill_Z_LAYERS::ComputePasses(const ZLevelParams& p, ZLayer* layer, LevelGuard* guard) {
  // the levels of a layer offset the same outlines: each offset made once
  region_kernel::OffsetMemo offsets;
  if (layer->copies.size() >= 3) OrderLayerCopies(layer);
  pCurrentPiece = layer->piece;
  const double lift = dZlevel;
  const int count = layer->levelContours.Count();

  // Repeats: a level whose contour equals the previous distinct one.
  std::vector<bool> repeat(size_t(count), false);
  CContour* distinct = nullptr;
  int index = 0;
  for (CNode* n = layer->levelContours.Head(); n; n = n->next, ++index) {
    C(n)->zLevel = layer->levels[size_t(index)];
    if (distinct && SameLevels(distinct, C(n)))
      repeat[size_t(index)] = true;
    else
      distinct = C(n);
  }

  CSPID* setup = GetSPID();
  const double z0 = setup ? setup->SaftyZone.Z0 : 0.0;
  double approach = std::min(layer->top + Vrezanie, z0) + lift;
  double retract = z0;

  // Heights a descent may reach by rapid: the clearance above the deepest
  // level cut so far whose moves swept the tool's whole disc there (corners
  // a level leaves stand up to the level above it), else above the top.
  std::vector<SweptLevel> cutLevels;
  // The height found at a place over the first `levels` levels cut: the
  // descents of a level that repeats the one above come at its places, and
  // only the levels cut since are looked at there.
  struct ClearAt {
    size_t levels;
    double z;
  };
  using Place = std::pair<double, double>;
  std::map<Place, ClearAt> clearAtPlace;
  auto bringUp = [&](const Place& at, ClearAt& known) {
    ClearAt now = known;
    for (size_t i = cutLevels.size(); i > known.levels; --i)
      if (cutLevels[i - 1].CoversDisc(at.first, at.second)) {
        now.z = cutLevels[i - 1].Z() + Vrezanie;
        break;
      }
    now.levels = cutLevels.size();
    known = now;
  };
  auto clearAt = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return layer->top + Vrezanie;
    auto it = clearAtPlace.try_emplace({x, y}, ClearAt{0, layer->top + Vrezanie}).first;
    bringUp(it->first, it->second);
    return it->second.z;
  };
  // The places of a path looked at before its descents are judged, side by
  // side where there are many (each place on its own entry; one that fails
  // there is looked at again when asked for).
  auto clearAtAll = [&](const std::vector<Place>& places) {
    std::vector<std::map<Place, ClearAt>::iterator> stale;
    for (const Place& at : places) {
      if (!std::isfinite(at.first) || !std::isfinite(at.second)) continue;
      auto it = clearAtPlace.try_emplace(at, ClearAt{0, layer->top + Vrezanie}).first;
      if (it->second.levels < cutLevels.size()) stale.push_back(it);
    }
    std::sort(stale.begin(), stale.end(), [](const auto& a, const auto& b) { return std::less<const void*>()(&*a, &*b); });
    stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
    constexpr size_t kPlacesPerThread = 8, kWorkers = 8;
    if (stale.size() < 2 * kPlacesPerThread) return;
    zavek::os::ForEachOnThreads(stale.size(), std::min(kWorkers, stale.size() / kPlacesPerThread), [&](size_t k) {
      try {
        bringUp(stale[k]->first, stale[k]->second);
      } catch (const std::exception&) {  // out of memory: left to the one asking
      }
    });
  };
  // The approach height (lifted) a level path needs so that none of its
  // rapid descents, nor an entry that starts above the level, goes below
  // those heights; the path's own approach when it needs none higher.
  auto neededApproach = [&](const CContour* levelPath, double levelZ, double levelApproach) {
    std::vector<Place> places;
    bool first = true;
    for (CNode* m = levelPath->elements.Head(); m; m = m->next) {
      const CElement* e = m->As<CElement>();
      if (e->type != 'L' && e->type != 'A' && e->type != 'C' && e->type != 'S') continue;
      if (first && e->sz > levelZ + 1e-6) places.emplace_back(e->sx, e->sy);
      first = false;
      if (e->type == 'L' && e->isSour && e->sz > e->ez + 1e-6) places.emplace_back(e->ex, e->ey);
    }
    clearAtAll(places);
    double needed = levelApproach;
    first = true;
    for (CNode* m = levelPath->elements.Head(); m; m = m->next) {
      const CElement* e = m->As<CElement>();
      if (e->type != 'L' && e->type != 'A' && e->type != 'C' && e->type != 'S') continue;
      if (first && e->sz > levelZ + 1e-6) {
        const double clear = clearAt(e->sx, e->sy) + lift;
        if (clear > e->sz + 1e-6) needed = std::max(needed, clear);
      }
      first = false;
      if (e->type == 'L' && e->isSour && e->sz > e->ez + 1e-6) {
        const double clear = clearAt(e->ex, e->ey) + lift;
        if (clear > e->ez + 1e-6) needed = std::max(needed, clear);
      }
    }
    return needed;
  };

  // A path moved down to a level of the same outline takes along the ways
  // it crosses over the part at a height of its own (above the level, under
  // the safety plane): each was judged clear at the height it was made for.
  // Moved, it is clear when none of them meets the part there.
  std::unique_ptr<CToolClearance> hopClearance;
  bool hopClearanceMade = false;
  auto hopsClear = [&](const CContour* moved) {
    CContour hops;
    hops.Init();
    for (CNode* m = moved->elements.Head(); m; m = m->next) {
      const CElement* e = m->As<CElement>();
      if (e->type != 'L' || !e->isSour || e->sz > z0 + lift - 1e-6 || e->ez > z0 + lift - 1e-6) continue;
      if (SamePoint2D(e->sx, e->sy, e->ex, e->ey)) continue;
      CElement* hop = e->Clone();
      hop->Move(0, 0, -lift);
      hops.elements.Append(hop);
    }
    bool clear = true;
    if (!hops.elements.IsEmpty()) {
      MbSolid* part = RegionPartSolid();
      if (part && !hopClearanceMade) {
        hopClearanceMade = true;
        CMathFacade math;
        hopClearance.reset(math.ToolClearanceLSC(part));
      }
      if (part && !hopClearance) clear = false;
      if (part && hopClearance) {
        MbToolShape tool;
        tool.radius = Rcorrect;
        tool.length = ToolReach();
        const double tolerance = std::max(kCutTolerance, 2 * hopClearance->Deflection());
        for (const MbClearanceHit& hit : hopClearance->CheckContour(hops, tool, tolerance))
          if (!hit.known || std::isnan(hit.depth) || hit.depth > tolerance) clear = false;
      }
    }
    hops.Free();
    return clear;
  };

  CContour* joined = (new CContour)->Init();
  CContour* path = nullptr;
  bool firstPath = true;
  double previousLevel = layer->top;
  // what the levels of this computation machine follows what the region holds
  pRegion->BeginLevelVolumes();
  const int volumesBefore = pRegion->listLayerVolumes.Count();
  std::vector<RegionPointRecord> levelPoints;  // of the last computed or reused level

  // The passes of a level over the given section from the given approach
  // height: what CreateRegionPath is handed.
  auto levelParams = [&](size_t at, double fromApproach) {
    const bool isBottom = int(at) == count - 1;
    RegionPathParams rp;
    int mode = p.extent;
    if (isBottom && mode == 2) mode = 0;
    if (isBottom && mode == 4) mode = 1;
    rp.mode = mode;
    rp.z = layer->levels[at] + lift;
    rp.levelShift = lift;
    rp.zApproach = fromApproach;
    rp.clearance = Vrezanie;
    rp.approachGap = p.approachGap;
    rp.rapidMinDist = p.rapidMinDist;
    rp.step = Rcorrect * p.overlap;
    rp.toolRadius = Rcorrect;
    rp.cycleType = p.scheme;
    rp.isReverse = static_cast<unsigned char>(p.direction != 0);
    rp.isAxisY = static_cast<unsigned char>(p.axis != 0);
    rp.isZigReverse = static_cast<unsigned char>(p.zigDirection != 0);
    rp.orderFlag = static_cast<unsigned char>(p.startFlag != 0);
    rp.sideAllowance = (isBottom && p.bottomAllowance > 0.001) ? 0.0 : p.sideAllowance;
    rp.finishSpindle = p.finishSpindle;
    rp.finishFeed = p.finishFeed;
    rp.isBorderPass = static_cast<unsigned char>(p.border != 0);
    rp.plungeStepFactor = p.plungeStep;
    return rp;
  };
  // The levels of the layer that are not repeats are computed side by side
  // first, each from the approach the level above leaves when it is placed
  // (the levels above placed, as a rule); in turn each level takes its
  // passes over where it asks for them from that approach, and computes
  // them itself otherwise. (The profile extraction hands its contours to
  // the operation: its levels run in turn.)
  std::vector<LevelAhead> ahead(static_cast<size_t>(count));
  if (p.scheme >= 0 && p.scheme <= 3 && pRegion) {
    std::vector<size_t> wanted;
    double expected = approach;
    size_t at = 0;
    for (CNode* n = layer->levelContours.Head(); n; n = n->next, ++at) {
      const bool isBottom = int(at) == count - 1;
      if (p.extent == 1 && isBottom && p.bottomAllowance > 0.001) break;
      if (!repeat[at] || (p.extent == 2 && isBottom) || p.extent == 4) {
        ahead[at].approach = expected;
        wanted.push_back(at);
      }
      if (p.extent != 4 || isBottom) expected = layer->levels[at] + Vrezanie + lift;
    }
    std::vector<CContour*> sections;
    for (CNode* n = layer->levelContours.Head(); n; n = n->next) sections.push_back(C(n));
    constexpr size_t kWorkers = 8;
    if (wanted.size() >= 2)
      zavek::os::ForEachOnThreads(wanted.size(), kWorkers, [&](size_t w) {
        LevelAhead& a = ahead[wanted[w]];
        CContour* level = sections[wanted[w]];
        try {
          RegionPathParams rp = levelParams(wanted[w], a.approach);
          rp.stockSection = level->second;
          rp.output = &a.output;
          // (the thread's own list: empty between computations)
          ClearRegionPlungePoints();
          region_kernel::OffsetLoss loss;
          a.result = CreateRegionPath(pRegion, level, layer->companion, a.failure, rp);
          a.lost = loss.Dropped();
          a.plunges.AppendList(RegionPlungePoints());
          RegionPlungePoints().Clear();
          a.ready = true;
        } catch (const std::exception&) {  // out of memory: computed in turn
          ClearRegionPlungePoints();
          a.Drop();
        }
      });
  }

  index = 0;
  for (CNode* n = layer->levelContours.Head(); n; n = n->next, ++index) {
    CContour* level = C(n);
    const double z = layer->levels[size_t(index)];
    const bool isBottom = index == count - 1;
    if (p.extent == 1 && isBottom && p.bottomAllowance > 0.001) break;

    bool reused = false;
    bool made = false;      // the level's passes computed here (its volumes the region's last)
    double dropped = 0;     // what the level's offsets could not close into loops, of the path kept
    double levelApproach = approach;
    const size_t pointsBefore = layer->workPoints.size();
    if (repeat[size_t(index)] && path) {
      const double diff = z - previousLevel;
      CContour* moved = path->Clone();
      moved->MoveKeepLevel(0, 0, diff, z0 + lift);
      // A path that would descend by rapid into what the levels above left
      // is computed anew with its approach raised.
      const bool clear = neededApproach(moved, z + lift, -1e300) < -1e299 && hopsClear(moved);
      region_contour::FreeContour(moved);
      if (!clear) repeat[size_t(index)] = false;
    }
    if (repeat[size_t(index)] && path) {
      const double diff = z - previousLevel;
      // The path stays lifted: its moves at the safety plane stay there.
      path->MoveKeepLevel(0, 0, diff, z0 + lift);
      for (RegionPointRecord& point : levelPoints) {
        point.z += diff;
        layer->workPoints.push_back(point);
      }
      reused = true;
    }

    // The passes of the level over the given section (the level's own, or
    // one area of it) from the given approach height: the height they came
    // to need goes into *usedApproach, what their offsets could not close
    // into *lost; their plunge points join the layer's.
    auto makePath = [&](CContour* section, double fromApproach, double* usedApproach, double* lost,
                        double keptOff = 0) {
      RegionPathParams rp = levelParams(size_t(index), fromApproach);
      rp.toolRadius += keptOff;
      unsigned char failure = 0;
      ClearRegionPlungePoints();
      pRegion->pLevelSection = level->second;
      // the passes made ahead serve where they were made for this section
      // from this approach (the same in every bit)
      LevelAhead* made = nullptr;
      if (section == level && keptOff == 0 && size_t(index) < ahead.size() && ahead[size_t(index)].ready &&
          std::memcmp(&ahead[size_t(index)].approach, &fromApproach, sizeof fromApproach) == 0)
        made = &ahead[size_t(index)];
      auto levelPath = [&] {
        region_kernel::OffsetLoss loss;
        pRegion->BeginLevelVolumes();
        CContour* result = nullptr;
        if (made) {
          result = made->TakeInto(*pRegion, failure);
          made = nullptr;
        } else {
          result = CreateRegionPath(pRegion, section, layer->companion, failure, rp);
        }
        *lost = loss.Dropped();
        return result;
      };
      *usedApproach = fromApproach;
      CContour* result = levelPath();
      const double needed = result ? neededApproach(result, z + lift, fromApproach) : fromApproach;
      if (needed > fromApproach + 1e-6) {
        region_contour::FreeContour(result);
        ClearRegionPlungePoints();
        pRegion->DropLastLevelVolumes();
        rp.zApproach = *usedApproach = std::min(needed, z0 + lift);
        result = levelPath();
      }
      if (failure && (layer->failedLevels.empty() || layer->failedLevels.back() != z))
        layer->failedLevels.push_back(z);
      pRegion->pLevelSection = nullptr;
      levelPoints.clear();
      for (CNode* m = RegionPlungePoints().Head(); m; m = m->next) {
        const RegionPoint* rpnt = m->As<RegionPoint>();
        if (!rpnt) continue;
        RegionPointRecord record;
        record.x = rpnt->x;
        record.y = rpnt->y;
        record.z = rpnt->z;
        record.tag = rpnt->tag;
        levelPoints.push_back(record);
        layer->workPoints.push_back(record);
      }
      ClearRegionPlungePoints();
      if (result && result->Count() == 0) {
        region_contour::FreeContour(result);
        result = nullptr;
      }
      // a level without passes machines nothing
      if (!result) pRegion->DropLastLevelVolumes();
      return result;
    };
    // The moves of a level path (the way from the level before, down, its
    // passes and up again) join the layer's path where the guard finds none
    // of them cutting the part; else where the move that would cut does so
    // comes back, and *leftX, *leftY where it starts, *cutDepth how deep.
    auto placePath = [&](const CContour* levelPath, double pathApproach, double* leftX, double* leftY,
                         double* cutDepth = nullptr) {
      CContour* lowered = levelPath->Clone();
      lowered->Move(0, 0, -lift);
      double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
      lowered->GetStartPoint3D(sx, sy, sz);
      lowered->GetEndPoint3D(ex, ey, ez);
      CContour* moves = (new CContour)->Init();
      if (!firstPath) {
        double jx = 0, jy = 0, jz = 0;
        joined->GetEndPoint3D(jx, jy, jz);
        if (jz < retract - 1e-9) AddRapid(moves, jx, jy, jz, jx, jy, retract);
        AddRapid(moves, jx, jy, retract, sx, sy, retract);
      }
      if (isBottom && p.bottomAllowance > 0.001) {
        CElement* feed = (new CElement)->Init(sx, sy, retract, sx, sy, retract, 'R', 0);
        feed->spindle = p.finishSpindle;
        feed->feed = p.finishFeed;
        moves->elements.Append(feed);
      }
      // rapid only down to the level cut last (plus the clearance); below
      // that the material is uncut and the tool goes down at feed
      const double safeZ = std::min(std::max(pathApproach - lift, clearAt(sx, sy)), retract);
      if (sz < safeZ - 1e-6) {
        if (std::fabs(retract - safeZ) > 1e-9) AddRapid(moves, sx, sy, retract, sx, sy, safeZ);
        region_contour::AddLine(moves, sx, sy, safeZ, sx, sy, sz, 0);
      } else {
        AddRapid(moves, sx, sy, retract, sx, sy, sz);
      }
      BridgeGaps(lowered, retract, [&](double x, double y) {
        return std::min(std::max(pathApproach - lift, clearAt(x, y)), retract);
      });
      moves->AppendCopy(lowered);
      const double levelRetract = p.levelPass == 1 && !isBottom ? z + Vrezanie : z0;
      AddRapid(moves, ex, ey, ez, ex, ey, levelRetract);
      *leftX = sx;
      *leftY = sy;
      double depth = 0;
      const std::u16string cut = guard ? DeepestCut(*moves, guard->clearance, guard->tool, guard->tolerance, leftX,
                                                    leftY, &depth)
                                       : std::u16string();
      if (cutDepth) *cutDepth = depth;
      if (cut.empty()) {
        cutLevels.emplace_back(z, Rcorrect);
        cutLevels.back().AddPath(*lowered);
        joined->AppendCopy(moves);
        approach = z + Vrezanie + lift;
        retract = levelRetract;
        firstPath = false;
      }
      region_contour::FreeContour(moves);
      region_contour::FreeContour(lowered);
      return cut;
    };
    // what is said of a level (or one area of it) left standing
    auto leftText = [&](const std::u16string& cut, bool area, double x, double y) {
      const std::string where =
          area ? zavek::os::FormatC(": проход участка уровня не построен, участок оставлен у X%.3f Y%.3f Z%.3f", x,
                                    y, z)
               : zavek::os::FormatC(": проход уровня не построен, оставлен участок у X%.3f Y%.3f Z%.3f", x, y, z);
      return u"Траектория задевает деталь " + cut + zavek::os::Utf8ToUtf16(where);
    };

    const double approachBefore = approach;
    if (!reused || (p.extent == 2 && isBottom) || p.extent == 4) {
      region_contour::FreeContour(path);
      made = true;
      path = makePath(level, approach, &levelApproach, &dropped);
    }

    if (path && (p.extent != 4 || isBottom)) {
      double leftX = 0, leftY = 0, depth = 0;
      std::u16string cut = placePath(path, levelApproach, &leftX, &leftY, &depth);
      // Passes that come a little into the part (a wall the level's outline
      // shows a few hundredths short: a sharp edge it passes near, a face
      // the section misses by its tolerance) are made anew with the tool
      // kept that much further off every wall of the level; they replace
      // the level's where they keep clear, and the warning says by how much.
      if (!cut.empty() && depth <= kMaxKeptOff) {
        layer->workPoints.resize(pointsBefore);
        if (made) pRegion->DropLastLevelVolumes();
        const double keptOff = depth + guard->tolerance;
        const std::vector<RegionPointRecord> ownPoints = levelPoints;
        double keptApproach = approachBefore, keptLost = 0;
        CContour* kept = makePath(level, approachBefore, &keptApproach, &keptLost, keptOff);
        double keptX = 0, keptY = 0, keptDepth = 0;
        if (kept && placePath(kept, keptApproach, &keptX, &keptY, &keptDepth).empty()) {
          guard->left.push_back(u"Траектория задевала деталь " + cut +
                                zavek::os::Utf8ToUtf16(zavek::os::FormatC(
                                    ": проходы уровня Z%.3f отведены от стенок на %.3f мм", z, keptOff)));
          region_contour::FreeContour(path);
          path = kept;
          made = true;
          levelApproach = keptApproach;
          dropped = keptLost;
          cut.clear();
        } else {
          region_contour::FreeContour(kept);
          // the level is left as its own passes had it
          layer->workPoints.resize(pointsBefore);
          levelPoints = ownPoints;
          if (kept) pRegion->DropLastLevelVolumes();
          made = false;
        }
      }
      if (!cut.empty()) {
        // What the level machined and where it plunged go with its moves.
        layer->workPoints.resize(pointsBefore);
        if (made) pRegion->DropLastLevelVolumes();
        dropped = 0;
        std::vector<CContour*> areas = SplitSectionIntoAreas(level);
        if (areas.size() < 2) {
          // The level is left standing; the levels below take the way from
          // the level before it. The place said is where the move that would
          // cut starts.
          guard->left.push_back(leftText(cut, false, leftX, leftY));
          for (CContour* area : areas) region_contour::FreeContour(area);
        } else {
          // A level of areas apart is machined area by area, each from the
          // level's approach and reached over the safety plane: an area
          // whose moves would cut is left standing and said where, the
          // others keep their passes. The next level of the same outline is
          // made anew.
          region_contour::FreeContour(path);
          path = nullptr;
          for (CContour* area : areas) {
            double areaApproach = approachBefore, areaLost = 0;
            const size_t areaPoints = layer->workPoints.size();
            CContour* areaPath = makePath(area, approachBefore, &areaApproach, &areaLost);
            if (areaPath) {
              retract = std::max(retract, z0);
              const std::u16string areaCut = placePath(areaPath, areaApproach, &leftX, &leftY);
              if (areaCut.empty()) {
                dropped += areaLost;
              } else {
                guard->left.push_back(leftText(areaCut, true, leftX, leftY));
                layer->workPoints.resize(areaPoints);
                pRegion->DropLastLevelVolumes();
              }
            }
            region_contour::FreeContour(areaPath);
            region_contour::FreeContour(area);
          }
        }
      }
    }
    if (dropped > kOutputResolution) layer->brokenOffsets.push_back({z, dropped});
    previousLevel = z;
  }
  region_contour::FreeContour(path);
  RetractZ = retract;
  int volume = 0;
  for (CNode* n = pRegion->listLayerVolumes.Head(); n; n = n->next)
    if (volume++ >= volumesBefore) layer->volumes.push_back(n->As<CLevelVolume>());

  if (joined->Count() > 0 && !firstPath) {
    layer->path = joined;
    // A rework machined this parent's piece: it is used for the operations
    // after it.
    if (nTypeMill == kMillRework && layer->piece && !listZlevelWork.Contains(layer->piece))
      listZlevelWork.Append(layer->piece);
  } else {
    FreeContour(joined);
    layer->workPoints.clear();
  }
  // Display contours the clearing left in the region belong to this layer.
  layer->displayContours.AppendList(pRegion->listLayerContours);
  pRegion->listLayerContours.Clear();
  for (RegionPointRecord& point : layer->workPoints) point.z -= lift;

  // The material each level removed is kept in the region as outlines;
  // its solids are made when asked for (CRegion3D::LayerSolids).
}
