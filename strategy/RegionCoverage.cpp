#include "strategy/RegionCoverage.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "platform/os/WorkerPool.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionGuard.h"
#include "strategy/RegionKernel.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {

CMathFacade s_math;

// Feed samples of the level in cells of the tool radius, for nearest queries.
// The samples' storage is kept between levels (a level has tens of thousands
// of samples): the index takes the thread's buffers while it lives.
class CutIndex {
 public:
  CutIndex(const CContour* path, double z, double cell) : cell_(cell) {
    Buffers& kept = KeptBuffers();
    buffers_.samples.swap(kept.samples);
    buffers_.grouped.swap(kept.grouped);
    buffers_.start.swap(kept.start);
    buffers_.samples.clear();
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->isSour || std::fabs(e->sz - z) > 1e-6 || std::fabs(e->ez - z) > 1e-6) continue;
      if (e->type == 'L') {
        double len = std::hypot(e->ex - e->sx, e->ey - e->sy);
        int k = std::max(1, int(std::ceil(len / 0.25)));
        for (int i = 0; i <= k; ++i) Add(e->sx + (e->ex - e->sx) * i / k, e->sy + (e->ey - e->sy) * i / k);
      } else if (e->type == 'A' || e->type == 'C') {
        double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx), a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
        double sweep = e->direction > 0 ? a0 - a1 : a1 - a0;
        while (sweep < 0) sweep += 2 * M_PI;
        if (e->type == 'C' || sweep < 1e-9) sweep = 2 * M_PI;
        int k = std::max(4, int(std::ceil(sweep * e->radius / 0.25)));
        for (int i = 0; i <= k; ++i) {
          double phi = a0 - (e->direction > 0 ? 1 : -1) * sweep * i / k;
          Add(e->cx + e->radius * std::cos(phi), e->cy + e->radius * std::sin(phi));
        }
      }
    }
  }
  ~CutIndex() {
    Buffers& kept = KeptBuffers();
    kept.samples.swap(buffers_.samples);
    kept.grouped.swap(buffers_.grouped);
    kept.start.swap(buffers_.start);
  }
  CutIndex(const CutIndex&) = delete;
  CutIndex& operator=(const CutIndex&) = delete;
  // Frees the thread's kept buffers.
  static void DropKept() { KeptBuffers() = Buffers(); }

  bool Near(double x, double y, double d) const {
    long i = Key(x), j = Key(y);
    int reach = int(std::ceil(d / cell_));
    // The point's own cell first: a point of a cut pass near by is found
    // there as a rule (any point within d answers).
    if (NearIn(i, j, x, y, d)) return true;
    // A cell whose square lies farther than d holds no sample within d (the
    // margin covers the rounding of a sample's cell).
    const double margin = 1e-9 * (std::fabs(x) + std::fabs(y) + cell_) + 1e-9;
    const double farSq = d * d * (1 + 1e-9);
    for (long a = i - reach; a <= i + reach; ++a) {
      const double gapX = std::max({0.0, a * cell_ - x - margin, x - (a + 1) * cell_ - margin});
      for (long b = j - reach; b <= j + reach; ++b) {
        if (a == i && b == j) continue;
        const double gapY = std::max({0.0, b * cell_ - y - margin, y - (b + 1) * cell_ - margin});
        if (gapX * gapX + gapY * gapY > farSq * (1 + 1e-9)) continue;
        if (NearIn(a, b, x, y, d)) return true;
      }
    }
    return false;
  }
  // Groups the samples by cell: a table of the cells over the samples' box
  // (each cell's samples one after the other), or, for a box of too many
  // cells, the samples sorted by cell. Which sample of a cell comes first
  // does not matter: any one within the distance answers.
  void Sort() {
    std::vector<Sample>& samples = buffers_.samples;
    if (samples.empty()) return;
    long minI = Key(samples[0].x), maxI = minI, minJ = Key(samples[0].y), maxJ = minJ;
    for (const Sample& e : samples) {
      const long i = Key(e.x), j = Key(e.y);
      minI = std::min(minI, i), maxI = std::max(maxI, i);
      minJ = std::min(minJ, j), maxJ = std::max(maxJ, j);
    }
    const double cells = (double(maxI) - double(minI) + 1) * (double(maxJ) - double(minJ) + 1);
    if (!(cells <= double(kMaxCells))) {
      std::sort(samples.begin(), samples.end(), [this](const Sample& p, const Sample& q) {
        return std::make_pair(Key(p.x), Key(p.y)) < std::make_pair(Key(q.x), Key(q.y));
      });
      return;
    }
    minI_ = minI, minJ_ = minJ;
    rows_ = maxI - minI + 1, columns_ = maxJ - minJ + 1;
    std::vector<unsigned>& start = buffers_.start;
    start.assign(size_t(rows_ * columns_) + 1, 0);
    for (const Sample& e : samples) ++start[Cell(Key(e.x), Key(e.y)) + 1];
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    std::vector<Sample>& grouped = buffers_.grouped;
    grouped.resize(samples.size());
    // start[c + 1] is where cell c ends: each cell is filled from its end
    // back to its start, after which start[c + 1] is where it begins
    for (const Sample& e : samples) grouped[--start[Cell(Key(e.x), Key(e.y)) + 1]] = e;
    for (size_t c = 0; c + 1 < start.size(); ++c) start[c] = start[c + 1];
    start.back() = static_cast<unsigned>(samples.size());
    grouped_ = true;
  }

 private:
  struct Sample {
    double x, y;
  };
  struct Buffers {
    std::vector<Sample> samples, grouped;
    std::vector<unsigned> start;
  };
  static Buffers& KeptBuffers() {
    static thread_local Buffers kept;
    return kept;
  }
  static constexpr long kMaxCells = 1L << 22;
  long Key(double v) const { return long(std::floor(v / cell_)); }
  size_t Cell(long a, long b) const { return size_t((a - minI_) * columns_ + (b - minJ_)); }
  bool NearIn(long a, long b, double x, double y, double d) const {
    const Sample* it = nullptr;
    const Sample* last = nullptr;
    if (grouped_) {
      if (a < minI_ || a >= minI_ + rows_ || b < minJ_ || b >= minJ_ + columns_) return false;
      const size_t c = Cell(a, b);
      it = buffers_.grouped.data() + buffers_.start[c];
      last = buffers_.grouped.data() + buffers_.start[c + 1];
    } else {
      const std::vector<Sample>& samples = buffers_.samples;
      const auto key = std::make_pair(a, b);
      auto lo = std::lower_bound(samples.begin(), samples.end(), key, [this](const Sample& e, const std::pair<long, long>& k) {
        return std::make_pair(Key(e.x), Key(e.y)) < k;
      });
      auto hi = lo;
      while (hi != samples.end() && std::make_pair(Key(hi->x), Key(hi->y)) == key) ++hi;
      it = samples.data() + (lo - samples.begin());
      last = samples.data() + (hi - samples.begin());
    }
    // Squared distances decide all but the points within a hair of d, which
    // are measured as exactly as before.
    if (!(d >= 0)) return false;
    const double dd = d * d, nearSq = dd * (1 - 1e-9), farSq = dd * (1 + 1e-9);
    for (; it != last; ++it) {
      const double dx = it->x - x, dy = it->y - y, sq = dx * dx + dy * dy;
      if (sq < nearSq) return true;
      if (sq > farSq) continue;
      if (std::hypot(dx, dy) <= d) return true;
    }
    return false;
  }
  void Add(double x, double y) { buffers_.samples.push_back({x, y}); }
  double cell_;
  Buffers buffers_;
  bool grouped_ = false;
  // the cell table: grouped[start[c] .. start[c + 1]) lie in cell c
  long minI_ = 0, minJ_ = 0, rows_ = 0, columns_ = 0;
};

// A kept thread leaving a run gives its buffers back, as a thread made for
// the run did when it ended (a level's samples and cell table).
const zavek::os::WorkerPool::Leaving s_dropKeptBuffers(&CutIndex::DropKept);

// The loops of the tool-centre area's edge: the outline moved in, less the
// grown islands that cross it; grown islands inside it are loops of their
// own; then the loops of the pieces moved in by `stepIn` again and again.
// `walls`: how many of the loops put out first lie along walls (the outer
// edges and then `holes` loops round grown islands).
void AreaEdges(CContour* outline, const std::vector<CContour*>& islands, double d, double stepIn,
               std::vector<MbContour*>& out, size_t& walls, size_t& holeCount) {
  MbContour* kb = s_math.ToMbContour(outline, 1);
  CNodeList inner;
  rk::OffsetContourAll(kb, d, inner);
  std::vector<MbContour*> pieces;
  for (CNode* n = inner.Head(); n; n = n->next)
    if (s_math.IsContourClosed(n->As<MbContour>())) pieces.push_back(n->As<MbContour>());
  // the grown islands, one at a time: a union would lose the small pieces
  // of the area enclosed between islands whose grown outlines touch; where
  // grown islands overlap, the guard of the level cuts the traced loop
  std::vector<MbContour*> grown;
  for (CContour* i : islands) {
    MbContour* ki = s_math.ToMbContour(i, 1);
    if (MbContour* g = rk::OffsetContour(ki, -d)) grown.push_back(g);
  }
  std::vector<MbContour*> holes;
  for (MbContour* g : grown) {
    std::vector<MbContour*> next;
    for (MbContour* p : pieces) {
      if (rk::ContoursCross(p, g)) {
        CNodeList parts;
        rk::BooleanTwoContours(p, g, -1, parts);
        for (CNode* q = parts.Head(); q; q = q->next) next.push_back(q->As<MbContour>());
      } else if (s_math.ContourInContour(g, p, false)) {
        // the piece lies inside the grown island: nothing of it is left
      } else {
        if (s_math.ContourInContour(p, g, false)) holes.push_back(g);
        next.push_back(p);
      }
    }
    pieces.swap(next);
  }
  out.insert(out.end(), pieces.begin(), pieces.end());
  out.insert(out.end(), holes.begin(), holes.end());
  walls = pieces.size() + holes.size();
  holeCount = holes.size();
  // loops further in, a tool radius apart, for what lies deeper than the
  // edge's reach
  std::vector<MbContour*> level = pieces;
  for (int depth = 0; depth < 200 && !level.empty(); ++depth) {
    std::vector<MbContour*> next;
    for (MbContour* k : level) {
      CNodeList in;
      rk::OffsetContourAll(k, stepIn, in);
      for (CNode* n = in.Head(); n; n = n->next)
        if (s_math.IsContourClosed(n->As<MbContour>())) next.push_back(n->As<MbContour>());
    }
    out.insert(out.end(), next.begin(), next.end());
    level.swap(next);
  }
}

// The outline of a region open to the stock, its stock sides moved out by
// `d`: the tool-centre area then runs a tool radius past them, so that the
// corners where a wall meets a stock side are cut to the side. Null for a
// closed outline (or where the outline cannot be grown).
CContour* PastStockSides(const CContour* outline, double d) {
  bool open = false;
  for (CNode* n = outline->elements.Head(); n; n = n->next) open = open || n->As<CElement>()->isSour;
  if (!open) return nullptr;
  MbContour* grown = s_math.ToMbContour(const_cast<CContour*>(outline), 1);
  if (!grown) return nullptr;
  for (CNode* n = outline->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!e->isSour) continue;
    double ux = e->ex - e->sx, uy = e->ey - e->sy, l = std::hypot(ux, uy);
    if (l < 1e-6) continue;
    // the side's outer normal: the one whose point off its middle is outside
    double nx = uy / l, ny = -ux / l, mx = (e->sx + e->ex) / 2, my = (e->sy + e->ey) / 2;
    if (s_math.ClassifyPoint(grown, mx + 1e-3 * nx, my + 1e-3 * ny) > 0) nx = -nx, ny = -ny;
    CContour* strip = NewContour();
    const double px = d * nx, py = d * ny;
    AddLine(strip, e->sx, e->sy, 0, e->ex, e->ey, 0, 0);
    AddLine(strip, e->ex, e->ey, 0, e->ex + px, e->ey + py, 0, 0);
    AddLine(strip, e->ex + px, e->ey + py, 0, e->sx + px, e->sy + py, 0, 0);
    AddLine(strip, e->sx + px, e->sy + py, 0, e->sx, e->sy, 0, 0);
    MbContour* ks = s_math.ToMbContour(strip, 1);
    FreeContour(strip);
    CNodeList united;
    if (ks && rk::BooleanTwoContours(grown, ks, 1, united) == 1) grown = united.Head()->As<MbContour>();
  }
  CContour* c = ToOwn(grown, outline->zLevel);
  if (c) c->zLevel = outline->zLevel;
  return c;
}

}  // namespace

RegionCoverage::~RegionCoverage() {
  for (Region& r : regions_) {
    FreeContour(r.outline);
    for (CContour* i : r.islands) FreeContour(i);
  }
}

void RegionCoverage::AddRegion(const CContour* outline, const std::vector<const CContour*>& islands) {
  if (!outline || outline->elements.IsEmpty()) return;
  for (CNode* n = outline->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->isSour && e->type != 'L') return;  // a curved stock side: the area past it is not traced
  }
  Region r;
  r.outline = CopyContour(outline);
  for (const CContour* i : islands) r.islands.push_back(CopyContour(i));
  regions_.push_back(r);
}

namespace {

// Moves up to the height above the material, over, down to the approach
// height and at feed down to the level, from the path's end to (x, y).
void EnterAt(CContour* path, double x, double y, double z, double safeZ, double approachZ) {
  if (path->Count() > 0) {
    double px = 0, py = 0, pz = 0;
    path->GetEndPoint3D(px, py, pz);
    const double top = std::max({safeZ, pz, approachZ});
    AddLine(path, px, py, pz, px, py, top, 1);
    AddLine(path, px, py, top, x, y, top, 1);
    if (top > approachZ) AddLine(path, x, y, top, x, y, approachZ, 1);
  }
  AddLine(path, x, y, approachZ, x, y, z, 0);
}

// Whether a cut of the level comes near the sample at t of the edge k (at
// x, y). Along a wall the material to take is the tool radius past the
// edge: a strip of it left wider than a cusp between passes (a wall that
// runs with the rows of a zigzag a little past the last row) asks for the
// loop, so the cut is looked for about the point a tool radius off the edge
// towards the wall. [t0, t1] is the edge's parameter range.
bool CutNear(MbContour* k, bool wall, bool hole, double t, double t0, double t1, double x, double y,
             const CutIndex& cuts, double R) {
  if (!wall) return cuts.Near(x, y, 0.7 * R);
  double qx = 0, qy = 0;
  s_math.PointAtParam(k, std::min(t + (t1 - t0) * 1e-4, t1), qx, qy);
  const double tx = qx - x, ty = qy - y, tl = std::hypot(tx, ty);
  if (!(tl > 1e-12)) return cuts.Near(x, y, 0.7 * R);
  double nx = -ty / tl, ny = tx / tl;
  const bool inside = s_math.ClassifyPoint(k, x + 1e-3 * nx, y + 1e-3 * ny) > 0;
  if (inside != hole) nx = -nx, ny = -ny;  // towards the wall
  return cuts.Near(x + R * nx, y + R * ny, R + 0.3);
}

// Sharp corners of the area's edge next to a wall that no cut reaches (a
// pass rounding the corner off, as the smooth passes do): the material in
// the wall's corner stays. Each gets a short pass along the edge into the
// corner and out. The number of passes added.
int AddCornerPasses(CContour* path, MbContour* edge, const RegionWallGuard& guard, const CutIndex& cuts, double R,
                    double a, double z, double safeZ, double approachZ) {
  CContour* loop = ToOwn(edge, z);
  if (!loop) return 0;
  std::vector<const CElement*> lines;
  for (CNode* n = loop->elements.Head(); n; n = n->next) lines.push_back(n->As<CElement>());
  int added = 0;
  const size_t count = lines.size();
  for (size_t i = 0; count >= 2 && i < count; ++i) {
    const CElement* in = lines[i];
    const CElement* out = lines[(i + 1) % count];
    if (in->type != 'L' || out->type != 'L') continue;
    const double li = std::hypot(in->ex - in->sx, in->ey - in->sy), lo = std::hypot(out->ex - out->sx, out->ey - out->sy);
    if (li < 1e-6 || lo < 1e-6) continue;
    const double ix = (in->ex - in->sx) / li, iy = (in->ey - in->sy) / li;
    const double ox = (out->ex - out->sx) / lo, oy = (out->ey - out->sy) / lo;
    if (ix * ox + iy * oy > std::cos(20 * M_PI / 180)) continue;  // no corner
    const double vx = in->ex, vy = in->ey;
    if (cuts.Near(vx, vy, 0.3)) continue;
    if (!guard.Allows(vx, vy, R + a - 1e-5) || guard.Allows(vx, vy, R + a + 0.05)) continue;  // off the wall
    const double back = std::min(R, li), ahead = std::min(R, lo);
    EnterAt(path, vx - back * ix, vy - back * iy, z, safeZ, approachZ);
    AddLine(path, vx - back * ix, vy - back * iy, z, vx, vy, z, 0);
    AddLine(path, vx, vy, z, vx + ahead * ox, vy + ahead * oy, z, 0);
    ++added;
  }
  FreeContour(loop);
  return added;
}

}  // namespace

int RegionCoverage::Complete(CContour* path, const RegionWallGuard& guard, double R, double a, double z,
                             double safeZ, double approachZ) const {
  if (!path || regions_.empty() || !(R > 0)) return 0;
  CutIndex cuts(path, z, R);
  cuts.Sort();
  int added = 0;
  for (const Region& r : regions_) {
    std::vector<MbContour*> edges;
    size_t walls = 0, holes = 0;
    CContour* outline = PastStockSides(r.outline, 2 * R + a);
    AreaEdges(outline ? outline : r.outline, r.islands, R + a, R, edges, walls, holes);
    FreeContour(outline);
    for (size_t index = 0; index < edges.size(); ++index) {
      MbContour* k = edges[index];
      double length = s_math.ContourLength(k);
      if (!(length > 1e-6)) continue;
      double t0 = s_math.ParamMin(k), t1 = s_math.ParamMax(k);
      int samples = std::max(8, int(std::ceil(length / std::min(R / 10, 0.25))));
      const bool wall = index < walls, hole = wall && index >= walls - holes;
      // A sample is missing where no cut comes near it and the guard allows
      // the tool there; the cuts are looked up first, as most samples of a
      // cleared level have one near by and the guard's test costs more.
      bool needed = false;
      for (int i = 0; i < samples && !needed; ++i) {
        double x = 0, y = 0;
        const double t = t0 + (t1 - t0) * i / samples;
        s_math.PointAtParam(k, t, x, y);
        if (CutNear(k, wall, hole, t, t0, t1, x, y, cuts, R)) continue;
        needed = guard.Allows(x, y, R + a - 1e-5);
      }
      if (!needed) {
        added += AddCornerPasses(path, k, guard, cuts, R, a, z, safeZ, approachZ);
        continue;
      }
      CContour* loop = ToOwn(k, z);
      if (!loop || loop->elements.IsEmpty()) {
        FreeContour(loop);
        continue;
      }
      double sx = 0, sy = 0, px = 0, py = 0, pz = 0;
      loop->GetStartPoint(sx, sy);
      if (path->Count() > 0) {
        path->GetEndPoint3D(px, py, pz);
        const double top = std::max({safeZ, pz, approachZ});
        AddLine(path, px, py, pz, px, py, top, 1);
        AddLine(path, px, py, top, sx, sy, top, 1);
        if (top > approachZ) AddLine(path, sx, sy, top, sx, sy, approachZ, 1);
      }
      AddLine(path, sx, sy, approachZ, sx, sy, z, 0);
      for (CNode* n = loop->elements.Head(); n; n = n->next) n->As<CElement>()->isSour = 0;
      path->AppendCopy(loop);
      FreeContour(loop);
      ++added;
    }
  }
  return added;
}
