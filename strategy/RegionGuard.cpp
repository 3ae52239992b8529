#include "strategy/RegionGuard.h"

#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/PlaneGeometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A move whose samples keep the clearance within this is left whole; where a
// move is cut, its ends are put just clear of the limit.
constexpr double kSampleTolerance = 1e-5;
constexpr double kEdgeMargin = 1e-6;
// How far an arc's end may lie off its circle before the arc is no arc.
constexpr double kArcEndTolerance = 5e-3;
// Samples of a move looked at together through their box.
constexpr int kRun = 16;
// Runs per span tried off the region at once.
constexpr int kRunsPerSpan = 64;

// Sweep of an arc in radians (direction +1 clockwise); a full turn when the
// ends meet.
double Sweep(double a0, double a1, int direction, bool full) {
  double s = direction > 0 ? a0 - a1 : a1 - a0;
  while (s < 0) s += 2 * kPi;
  while (s > 2 * kPi) s -= 2 * kPi;
  if (full || s < 1e-9) s = 2 * kPi;
  return s;
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

bool IsMove(const CElement* e) { return e->type == 'L' || e->type == 'A' || e->type == 'C'; }

// The points of one move at t in [0, 1] (z linear along it); an arc's start
// angle and sweep are worked out once.
class MoveSampler {
 public:
  explicit MoveSampler(const CElement* e) : e_(e) {
    if (e->type == 'L') return;
    a0_ = std::atan2(e->sy - e->cy, e->sx - e->cx);
    const double a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
    turn_ = (e->direction > 0 ? 1 : -1) * Sweep(a0_, a1, e->direction, e->type == 'C');
  }
  void At(double t, double& x, double& y, double& z) const {
    const CElement* e = e_;
    z = e->sz + (e->ez - e->sz) * t;
    if (e->type == 'L') {
      x = e->sx + (e->ex - e->sx) * t;
      y = e->sy + (e->ey - e->sy) * t;
      return;
    }
    double phi = a0_ - turn_ * t;
    x = e->cx + e->radius * std::cos(phi);
    y = e->cy + e->radius * std::sin(phi);
  }

  // A box holding every point At gives from t0 to t1 (false: none worked out).
  bool Box(double t0, double t1, double box[4]) const {
    double x0, y0, x1, y1, z;
    At(t0, x0, y0, z);
    At(t1, x1, y1, z);
    double grow = 1e-9;
    if (e_->type != 'L') {
      // an arc's points lie within its sagitta of the chord
      const double angle = std::fabs(turn_) * (t1 - t0);
      if (!(angle < kPi / 2) || !(e_->radius > 0)) return false;
      grow = e_->radius * (1 - std::cos(angle / 2)) + 1e-6;
    }
    box[0] = std::min(x0, x1) - grow, box[1] = std::min(y0, y1) - grow;
    box[2] = std::max(x0, x1) + grow, box[3] = std::max(y0, y1) + grow;
    return true;
  }

 private:
  const CElement* e_;
  double a0_ = 0, turn_ = 0;
};

void PointAt(const CElement* e, double t, double& x, double& y, double& z) { MoveSampler(e).At(t, x, y, z); }

double MoveLength(const CElement* e) {
  double planar;
  if (e->type == 'L') {
    planar = std::hypot(e->ex - e->sx, e->ey - e->sy);
  } else {
    double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx), a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
    planar = Sweep(a0, a1, e->direction, e->type == 'C') * e->radius;
  }
  return std::hypot(planar, e->ez - e->sz);
}

// The piece of a move from t0 to t1 as a new element.
CElement* PieceOf(const CElement* e, double t0, double t1) {
  double x0, y0, z0, x1, y1, z1;
  PointAt(e, t0, x0, y0, z0);
  PointAt(e, t1, x1, y1, z1);
  CElement* p = e->Clone();
  p->sx = x0, p->sy = y0, p->sz = z0, p->ex = x1, p->ey = y1, p->ez = z1;
  if (p->type == 'C') p->type = 'A';
  p->ReleaseUnit();
  p->cached = 0;
  return p;
}

}  // namespace

int MendArcs(CContour* path) {
  if (!path) return 0;
  int split = 0;
  std::vector<CElement*> out;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if ((e->type != 'A' && e->type != 'C') || e->radius <= 0) {
      out.push_back(e);
      continue;
    }
    // an arc whose ends are off its circle has no one shape: the straight
    // move between its ends is what a controller could follow
    const double rs = std::hypot(e->sx - e->cx, e->sy - e->cy), re = std::hypot(e->ex - e->cx, e->ey - e->cy);
    if (std::fabs(rs - e->radius) > kArcEndTolerance || std::fabs(re - e->radius) > kArcEndTolerance) {
      if (e->type == 'C') e->ex = e->sx, e->ey = e->sy;
      e->type = 'L';
      e->direction = 0;
      e->ReleaseUnit();
      e->cached = 0;
      ++split;
      out.push_back(e);
      continue;
    }
    double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx), a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
    double sweep = Sweep(a0, a1, e->direction, e->type == 'C');
    int k = int(std::ceil(sweep / (kPi / 2) - 1e-6));
    if (k <= 1) {
      out.push_back(e);
      continue;
    }
    ++split;
    for (int i = 0; i < k; ++i) {
      CElement* p = PieceOf(e, double(i) / k, double(i + 1) / k);
      if (i == 0) p->sx = e->sx, p->sy = e->sy, p->sz = e->sz;
      if (i + 1 == k) p->ex = e->ex, p->ey = e->ey, p->ez = e->ez;
      // the centre on the chord's bisector, as near the planned one as can be
      double mx = (p->sx + p->ex) / 2, my = (p->sy + p->ey) / 2;
      double ux = p->ex - p->sx, uy = p->ey - p->sy, chord = std::hypot(ux, uy);
      if (chord > 1e-9) {
        double nx = -uy / chord, ny = ux / chord;
        double off = (e->cx - mx) * nx + (e->cy - my) * ny;
        p->cx = mx + off * nx;
        p->cy = my + off * ny;
        p->radius = std::hypot(p->sx - p->cx, p->sy - p->cy);
      }
      out.push_back(p);
    }
    delete e;
  }
  path->elements.Clear();
  for (CElement* e : out) path->elements.Append(e);
  return split;
}

void RegionWallGuard::AddOutline(const CContour* outline) { Add(outline, false); }
void RegionWallGuard::AddIsland(const CContour* island) { Add(island, true); }

void RegionWallGuard::Add(const CContour* c, bool island) {
  if (!c || c->elements.IsEmpty()) return;
  Wall w;
  w.island = island;
  w.closed = true;
  w.minX = w.minY = 1e300;
  w.maxX = w.maxY = -1e300;
  auto box = [&w](double x, double y) {
    w.minX = std::min(w.minX, x), w.maxX = std::max(w.maxX, x);
    w.minY = std::min(w.minY, y), w.maxY = std::max(w.maxY, y);
  };
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!IsMove(e)) continue;
    // the flattened loop, for the inside test
    if (e->type == 'L') {
      w.polygon.push_back(e->sx);
      w.polygon.push_back(e->sy);
    } else {
      double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx), a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
      double sweep = Sweep(a0, a1, e->direction, e->type == 'C');
      int k = std::max(4, int(std::ceil(sweep / (2 * kPi) * 128)));
      for (int i = 0; i < k; ++i) {
        double x, y, z;
        PointAt(e, double(i) / k, x, y, z);
        w.polygon.push_back(x);
        w.polygon.push_back(y);
      }
    }
    if (e->isSour && !island) {
      w.closed = false;  // a stock-side element: no wall, and the tool may leave there
      w.open.push_back(Piece{'L', e->sx, e->sy, e->ex, e->ey, e->cx, e->cy, e->radius, e->direction});
      w.openMinX = std::min({w.openMinX, e->sx, e->ex}), w.openMaxX = std::max({w.openMaxX, e->sx, e->ex});
      w.openMinY = std::min({w.openMinY, e->sy, e->ey}), w.openMaxY = std::max({w.openMaxY, e->sy, e->ey});
      continue;
    }
    Piece p{e->type == 'L' ? 'L' : 'A', e->sx, e->sy, e->ex, e->ey, e->cx, e->cy, e->radius, e->direction};
    if (e->type == 'C') p.ex = p.sx, p.ey = p.sy;
    p.Prepare();
    w.pieces.push_back(p);
    // the piece's own box: an arc's whole circle would make a nearly
    // straight arc of a large radius (a fitted curve) take the loop for one
    // far wider than it is, and the level's outline for a pocket inside it
    box(p.x0, p.y0);
    box(p.x1, p.y1);
  }
  if (w.pieces.empty()) return;
  IndexPolygon(w);
  IndexPieces(w);
  walls_.push_back(std::move(w));
  islandCells_.clear();  // the index no longer holds every wall
}

void RegionWallGuard::Seal() {
  outlineWalls_.clear();
  islandCells_.clear();
  islandFirstX_.assign(walls_.size(), 0);
  islandFirstY_.assign(walls_.size(), 0);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300, extent = 0;
  unsigned islands = 0;
  for (unsigned i = 0; i < walls_.size(); ++i) {
    const Wall& w = walls_[i];
    if (!w.island) {
      outlineWalls_.push_back(i);
      continue;
    }
    ++islands;
    minX = std::min(minX, w.minX), maxX = std::max(maxX, w.maxX);
    minY = std::min(minY, w.minY), maxY = std::max(maxY, w.maxY);
    extent += std::max(w.maxX - w.minX, w.maxY - w.minY);
  }
  // few islands: each test looks at all of them, as without the index
  if (islands < 8 || !(maxX >= minX && maxY >= minY) || !std::isfinite(maxX - minX) || !std::isfinite(maxY - minY))
    return;
  const double span = std::max(maxX - minX, maxY - minY);
  islandCellSize_ = std::max({extent / islands, span / 256, 1e-3});
  islandX0_ = minX, islandY0_ = minY;
  islandCellsX_ = Cell(maxX, minX, islandCellSize_, 1u << 10) + 1;
  islandCellsY_ = Cell(maxY, minY, islandCellSize_, 1u << 10) + 1;
  islandCells_.assign(size_t(islandCellsX_) * islandCellsY_, {});
  for (unsigned i = 0; i < walls_.size(); ++i) {
    const Wall& w = walls_[i];
    if (!w.island) continue;
    const unsigned ix0 = Cell(w.minX, islandX0_, islandCellSize_, islandCellsX_);
    const unsigned ix1 = Cell(w.maxX, islandX0_, islandCellSize_, islandCellsX_);
    const unsigned iy0 = Cell(w.minY, islandY0_, islandCellSize_, islandCellsY_);
    const unsigned iy1 = Cell(w.maxY, islandY0_, islandCellSize_, islandCellsY_);
    islandFirstX_[i] = ix0, islandFirstY_[i] = iy0;
    for (unsigned iy = iy0; iy <= iy1; ++iy)
      for (unsigned ix = ix0; ix <= ix1; ++ix) islandCells_[size_t(iy) * islandCellsX_ + ix].push_back(i);
  }
}

// Bands across Y, each listing the polygon's edges that reach into it: an
// inside test at y looks only at the edges of y's band, which hold every edge
// the crossing rule counts there.
void RegionWallGuard::IndexPolygon(Wall& w) {
  const std::vector<double>& poly = w.polygon;
  const size_t n = poly.size() / 2;
  w.bands.clear();
  w.polyMinX = w.polyMinY = 1e300;
  w.polyMaxX = w.polyMaxY = -1e300;
  for (size_t i = 0; i < n; ++i) {
    w.polyMinX = std::min(w.polyMinX, poly[2 * i]), w.polyMaxX = std::max(w.polyMaxX, poly[2 * i]);
    w.polyMinY = std::min(w.polyMinY, poly[2 * i + 1]), w.polyMaxY = std::max(w.polyMaxY, poly[2 * i + 1]);
  }
  if (n < 16) return;  // few edges: all of them are tested
  const double y0 = w.polyMinY, y1 = w.polyMaxY;
  if (!(y1 > y0)) return;
  const size_t count = std::min<size_t>(n / 2, 4096);
  w.bandY0 = y0;
  w.bandStep = (y1 - y0) / count;
  w.bands.assign(count, {});
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double a = std::min(poly[2 * i + 1], poly[2 * j + 1]), b = std::max(poly[2 * i + 1], poly[2 * j + 1]);
    const size_t first = Band(w, a), last = Band(w, b);
    for (size_t k = first; k <= last; ++k) w.bands[k].push_back(static_cast<unsigned>(i));
  }
}

size_t RegionWallGuard::Band(const Wall& w, double y) {
  const double k = std::floor((y - w.bandY0) / w.bandStep);
  if (!(k > 0)) return 0;
  return std::min(static_cast<size_t>(k), w.bands.size() - 1);
}

void RegionWallGuard::Piece::Prepare() {
  if (type == 'L') {
    x0 = std::min(sx, ex), x1 = std::max(sx, ex), y0 = std::min(sy, ey), y1 = std::max(sy, ey);
    return;
  }
  a0 = std::atan2(sy - cy, sx - cx);
  const double a1 = std::atan2(ey - cy, ex - cx);
  sweep = Sweep(a0, a1, direction, SamePoint2D(sx, sy, ex, ey));
  endOff = std::max(std::fabs(std::hypot(sx - cx, sy - cy) - r), std::fabs(std::hypot(ex - cx, ey - cy) - r));
  // The box of every point the distance is measured to: the ends, the
  // circle's points in their directions and its points at the quarters the
  // sweep passes (a quarter a hair beyond the sweep taken too), grown past
  // the rounding of the angles and of the circle's points.
  x0 = std::min(sx, ex), x1 = std::max(sx, ex), y0 = std::min(sy, ey), y1 = std::max(sy, ey);
  const auto take = [this](double x, double y) {
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  take(cx + r * std::cos(a0), cy + r * std::sin(a0));
  take(cx + r * std::cos(a1), cy + r * std::sin(a1));
  const double quarters[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int k = 0; k < 4; ++k) {
    double along = direction > 0 ? a0 - k * (kPi / 2) : k * (kPi / 2) - a0;
    while (along < 0) along += 2 * kPi;
    while (along > 2 * kPi) along -= 2 * kPi;
    if (along <= sweep + 1e-6 || along >= 2 * kPi - 1e-6)
      take(cx + r * quarters[k][0], cy + r * quarters[k][1]);
  }
  const double grow = 1e-9 * (1 + std::fabs(cx) + std::fabs(cy) + r);
  x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
}

double RegionWallGuard::PieceDistance(const Piece& p, double x, double y) {
  if (p.type == 'L') return SegmentDistance(x, y, p.sx, p.sy, p.ex, p.ey);
  const double a0 = p.a0, sweep = p.sweep;
  double a = std::atan2(y - p.cy, x - p.cx);
  // is the direction to the point within the arc's sweep?
  double along = p.direction > 0 ? a0 - a : a - a0;
  while (along < 0) along += 2 * kPi;
  while (along > 2 * kPi) along -= 2 * kPi;
  if (along <= sweep) return std::fabs(std::hypot(x - p.cx, y - p.cy) - p.r);
  return std::min(std::hypot(x - p.sx, y - p.sy), std::hypot(x - p.ex, y - p.ey));
}

// A piece whose box is farther than the clearance cannot come nearer: its
// distance is not worked out. Nor is an arc's where the point's distance from
// its circle, less how far the arc's ends lie off the circle, keeps the
// clearance: no point of the arc, its ends included, can be nearer.
bool RegionWallGuard::PieceNear(const Piece& p, double x, double y, double clearance, double reach) {
  if (x < p.x0 - reach || x > p.x1 + reach || y < p.y0 - reach || y > p.y1 + reach) return false;
  return PieceNearInBox(p, x, y, clearance);
}

bool RegionWallGuard::PieceNearInBox(const Piece& p, double x, double y, double clearance) {
  if (p.type != 'L' && std::fabs(std::hypot(x - p.cx, y - p.cy) - p.r) - p.endOff > clearance + 1e-7) return false;
  return PieceDistance(p, x, y) < clearance;
}

unsigned RegionWallGuard::Cell(double v, double v0, double size, unsigned count) {
  const double k = std::floor((v - v0) / size);
  if (!(k > 0)) return 0;
  return k >= count - 1 ? count - 1 : static_cast<unsigned>(k);
}

// A grid over the wall's box, each cell listing the pieces whose box reaches
// into it: a point looks only at the cells its clearance reaches.
void RegionWallGuard::IndexPieces(Wall& w) {
  w.cells.clear();
  if (w.pieces.size() < 24) return;  // few pieces: all of them are looked at
  const double extent = std::max(w.maxX - w.minX, w.maxY - w.minY);
  if (!(extent > 0)) return;
  w.cellSize = std::max(extent / 64, 2.0);
  w.cellsX = Cell(w.maxX, w.minX, w.cellSize, 1u << 20) + 1;
  w.cellsY = Cell(w.maxY, w.minY, w.cellSize, 1u << 20) + 1;
  w.cells.assign(size_t(w.cellsX) * w.cellsY, {});
  for (unsigned i = 0; i < w.pieces.size(); ++i) {
    const Piece& p = w.pieces[i];
    const unsigned ix0 = Cell(p.x0, w.minX, w.cellSize, w.cellsX), ix1 = Cell(p.x1, w.minX, w.cellSize, w.cellsX);
    const unsigned iy0 = Cell(p.y0, w.minY, w.cellSize, w.cellsY), iy1 = Cell(p.y1, w.minY, w.cellSize, w.cellsY);
    for (unsigned iy = iy0; iy <= iy1; ++iy)
      for (unsigned ix = ix0; ix <= ix1; ++ix)
        w.cells[size_t(iy) * w.cellsX + ix].push_back({p.x0, p.x1, p.y0, p.y1, i, ix0, iy0});
  }
}

bool RegionWallGuard::Near(const Wall& w, double x, double y, double clearance) {
  const double reach = clearance + 1e-6;
  if (w.cells.empty()) {
    for (const Piece& p : w.pieces)
      if (PieceNear(p, x, y, clearance, reach)) return true;
    return false;
  }
  // the cells of the point's reach, a little wider; a piece listed in several
  // of them is looked at in the first only
  const double span = reach + 1e-3;
  const unsigned ix0 = Cell(x - span, w.minX, w.cellSize, w.cellsX), ix1 = Cell(x + span, w.minX, w.cellSize, w.cellsX);
  const unsigned iy0 = Cell(y - span, w.minY, w.cellSize, w.cellsY), iy1 = Cell(y + span, w.minY, w.cellSize, w.cellsY);
  for (unsigned iy = iy0; iy <= iy1; ++iy)
    for (unsigned ix = ix0; ix <= ix1; ++ix)
      for (const Wall::CellEntry& c : w.cells[size_t(iy) * w.cellsX + ix]) {
        if (std::max(c.cellX, ix0) != ix || std::max(c.cellY, iy0) != iy) continue;
        if (x < c.x0 - reach || x > c.x1 + reach || y < c.y0 - reach || y > c.y1 + reach) continue;
        if (PieceNearInBox(w.pieces[c.piece], x, y, clearance)) return true;
      }
  return false;
}

double RegionWallGuard::OpenDistance(const Wall& w, double x, double y) {
  double best = 1e300;
  for (const Piece& p : w.open) best = std::min(best, SegmentDistance(x, y, p.sx, p.sy, p.ex, p.ey));
  return best;
}

bool RegionWallGuard::InsidePolygon(const Wall& w, double x, double y) {
  const std::vector<double>& poly = w.polygon;
  const size_t n = poly.size() / 2;
  const auto crosses = [&](size_t i, size_t j) {
    double xi = poly[2 * i], yi = poly[2 * i + 1], xj = poly[2 * j], yj = poly[2 * j + 1];
    return (yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi;
  };
  // Off the loop's box no edge is crossed (above or below it), or every edge
  // that spans y is, and they come in pairs (left or right of it).
  if (n == 0 || !(y >= w.polyMinY && y <= w.polyMaxY) || x < w.polyMinX - 1e-6 || x > w.polyMaxX + 1e-6) return false;
  bool in = false;
  if (!w.bands.empty()) {
    // An edge is counted only where y lies between its ends' Y, and so in a
    // band it is listed in.
    for (unsigned i : w.bands[Band(w, y)]) in = crosses(i, i == 0 ? n - 1 : i - 1) != in;
    return in;
  }
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    if (crosses(i, j)) in = !in;
  return in;
}

bool RegionWallGuard::AllowsByWall(const Wall& w, double x, double y, double clearance, bool& outlineSeen,
                                   bool& insideSomeOutline) const {
  bool nearBox = x > w.minX - clearance && x < w.maxX + clearance && y > w.minY - clearance &&
                 y < w.maxY + clearance;
  if (nearBox && Near(w, x, y, clearance)) return false;
  if (w.island) {
    if (x > w.minX && x < w.maxX && y > w.minY && y < w.maxY && InsidePolygon(w, x, y)) {
      // a region of its own inside the island (a pocket in a boss) is open to the tool
      bool nested = false;
      for (const Wall& o : walls_)
        nested = nested || (!o.island && o.minX >= w.minX && o.maxX <= w.maxX && o.minY >= w.minY &&
                            o.maxY <= w.maxY && InsidePolygon(o, x, y));
      if (!nested) return false;
    }
  } else if (w.closed) {
    outlineSeen = true;
    if (!insideSomeOutline && InsidePolygon(w, x, y)) insideSomeOutline = true;
  } else {
    // an open outline: the tool may pass out over its stock sides, no
    // farther than the clearance
    outlineSeen = true;
    if (!insideSomeOutline &&
        (InsidePolygon(w, x, y) || (!w.open.empty() && OpenDistance(w, x, y) <= clearance + 1e-3)))
      insideSomeOutline = true;
  }
  return true;
}

bool RegionWallGuard::Allows(double x, double y, double clearance) const {
  bool outlineSeen = false, insideSomeOutline = false;
  if (islandCells_.empty()) {
    for (const Wall& w : walls_)
      if (!AllowsByWall(w, x, y, clearance, outlineSeen, insideSomeOutline)) return false;
    return !outlineSeen || insideSomeOutline;
  }
  // The answer does not depend on the order of the walls: the outlines, then
  // only the islands whose box, widened by the clearance, may hold the point
  // (an island farther off is neither near nor around it).
  for (unsigned i : outlineWalls_)
    if (!AllowsByWall(walls_[i], x, y, clearance, outlineSeen, insideSomeOutline)) return false;
  // (widened a little past the rounding of x less the clearance)
  const double widen = clearance > 0 ? clearance : 0.0;
  const double reach = widen + 1e-6 * (1 + std::fabs(x) + std::fabs(y) + widen);
  const unsigned ix0 = Cell(x - reach, islandX0_, islandCellSize_, islandCellsX_);
  const unsigned ix1 = Cell(x + reach, islandX0_, islandCellSize_, islandCellsX_);
  const unsigned iy0 = Cell(y - reach, islandY0_, islandCellSize_, islandCellsY_);
  const unsigned iy1 = Cell(y + reach, islandY0_, islandCellSize_, islandCellsY_);
  for (unsigned iy = iy0; iy <= iy1; ++iy)
    for (unsigned ix = ix0; ix <= ix1; ++ix)
      for (unsigned i : islandCells_[size_t(iy) * islandCellsX_ + ix]) {
        // an island listed in several cells is looked at in the first only
        if (std::max(islandFirstX_[i], ix0) != ix || std::max(islandFirstY_[i], iy0) != iy) continue;
        if (!AllowsByWall(walls_[i], x, y, clearance, outlineSeen, insideSomeOutline)) return false;
      }
  return !outlineSeen || insideSomeOutline;
}

bool RegionWallGuard::PieceBoxNear(const Wall& w, double x0, double y0, double x1, double y1, double reach) {
  const auto near = [&](const auto& p) {
    return p.x0 <= x1 + reach && p.x1 >= x0 - reach && p.y0 <= y1 + reach && p.y1 >= y0 - reach;
  };
  if (w.cells.empty()) return std::any_of(w.pieces.begin(), w.pieces.end(), near);
  const unsigned ix0 = Cell(x0 - reach, w.minX, w.cellSize, w.cellsX), ix1 = Cell(x1 + reach, w.minX, w.cellSize, w.cellsX);
  const unsigned iy0 = Cell(y0 - reach, w.minY, w.cellSize, w.cellsY), iy1 = Cell(y1 + reach, w.minY, w.cellSize, w.cellsY);
  for (unsigned iy = iy0; iy <= iy1; ++iy)
    for (unsigned ix = ix0; ix <= ix1; ++ix)
      for (const Wall::CellEntry& c : w.cells[size_t(iy) * w.cellsX + ix])
        if (near(c)) return true;
  return false;
}

bool RegionWallGuard::LoopNear(const Wall& w, double x0, double y0, double x1, double y1, double reach) {
  const std::vector<double>& poly = w.polygon;
  const size_t n = poly.size() / 2;
  const auto near = [&](size_t i, size_t j) {
    const double xi = poly[2 * i], yi = poly[2 * i + 1], xj = poly[2 * j], yj = poly[2 * j + 1];
    return std::min(xi, xj) <= x1 + reach && std::max(xi, xj) >= x0 - reach && std::min(yi, yj) <= y1 + reach &&
           std::max(yi, yj) >= y0 - reach;
  };
  if (!w.bands.empty()) {
    // an edge reaching the box's span of Y is listed in a band of that span
    for (size_t k = Band(w, y0 - reach), last = Band(w, y1 + reach); k <= last; ++k)
      for (unsigned i : w.bands[k])
        if (near(i, i == 0 ? n - 1 : i - 1)) return true;
    return false;
  }
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    if (near(i, j)) return true;
  return false;
}

// A box no piece comes near is clear of the walls; one off an island's loop
// box is out of the island; and the inside test gives one answer over a box
// no edge of the loop comes near (its edges cross a line through any point
// of the box on the same side of it, and the rounding of a crossing is far
// below the margin): the answer at a corner holds for the whole box.
bool RegionWallGuard::AllowsBox(double x0, double y0, double x1, double y1, double clearance) const {
  constexpr double kMargin = 1e-5;
  const double reach = clearance + 1e-6 + 1e-3;
  bool outlineSeen = false, insideSomeOutline = false;
  for (const Wall& w : walls_) {
    if (x0 <= w.maxX + reach && x1 >= w.minX - reach && y0 <= w.maxY + reach && y1 >= w.minY - reach &&
        PieceBoxNear(w, x0, y0, x1, y1, reach))
      return false;
    if (w.island) {
      if (x0 <= w.polyMaxX + kMargin && x1 >= w.polyMinX - kMargin && y0 <= w.polyMaxY + kMargin &&
          y1 >= w.polyMinY - kMargin)
        return false;
      continue;
    }
    outlineSeen = true;
    if (!insideSomeOutline && !LoopNear(w, x0, y0, x1, y1, kMargin) && InsidePolygon(w, x0, y0))
      insideSomeOutline = true;
  }
  return !outlineSeen || insideSomeOutline;
}

// A point is allowed only inside an outline's loop (not off the loop's box,
// see InsidePolygon) or within the clearance and its rounding of the
// outline's stock-side lines: a box farther than that from both boxes of
// every outline holds no allowed point.
bool RegionWallGuard::RefusesBox(double x0, double y0, double x1, double y1, double clearance) const {
  constexpr double kMargin = 1e-5;
  // how far the box lies from another box (0 where they meet)
  const auto apart = [&](double bx0, double by0, double bx1, double by1) {
    return std::max({bx0 - x1, x0 - bx1, by0 - y1, y0 - by1, 0.0});
  };
  bool outlineSeen = false;
  for (const Wall& w : walls_) {
    if (w.island) continue;
    outlineSeen = true;
    if (!(apart(w.polyMinX, w.polyMinY, w.polyMaxX, w.polyMaxY) > 1e-6 + kMargin)) return false;
    if (!w.open.empty() && !(apart(w.openMinX, w.openMinY, w.openMaxX, w.openMaxY) > clearance + 1e-3 + kMargin))
      return false;
  }
  return outlineSeen;
}

int RegionWallGuard::Apply(CContour* path, double clearance, double safeZ, double approachZ) const {
  if (!path || walls_.empty()) return 0;
  int cut = 0;
  std::vector<CElement*> out;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (IsMove(e) && e->isSour && e->ez < safeZ - 1e-6 && !Allows(e->ex, e->ey, clearance - kSampleTolerance)) {
      // a rapid that ends below the safety plane where the tool may not be
      // (the descent ahead of a cut move the guard takes away): the gap it
      // leaves is lifted over like any other
      ++cut;
      delete e;
      continue;
    }
    if (!IsMove(e) || e->isSour) {
      out.push_back(e);
      continue;
    }
    const double length = MoveLength(e);
    const MoveSampler move(e);
    const int steps = std::max(1, int(std::ceil(length / 0.2)));
    std::vector<bool> ok(size_t(steps) + 1);
    bool all = true;
    // the samples by runs: a run whose box is shown clear is not sampled,
    // nor one whose box lies off the region (its samples all fail; a span
    // of runs is tried so at once, as a move that leaves the region runs
    // far off as a rule)
    for (int first = 0; first <= steps; first += kRun) {
      const int last = std::min(steps, first + kRun - 1);
      double box[4];
      if (first % (kRun * kRunsPerSpan) == 0) {
        const int spanLast = std::min(steps, first + kRun * kRunsPerSpan - 1);
        if (spanLast > last && move.Box(double(first) / steps, double(spanLast) / steps, box) &&
            RefusesBox(box[0], box[1], box[2], box[3], clearance - kSampleTolerance)) {
          all = false;
          first = spanLast + 1 - kRun;
          continue;
        }
      }
      if (last > first && move.Box(double(first) / steps, double(last) / steps, box)) {
        if (AllowsBox(box[0], box[1], box[2], box[3], clearance - kSampleTolerance)) {
          for (int i = first; i <= last; ++i) ok[size_t(i)] = true;
          continue;
        }
        if (RefusesBox(box[0], box[1], box[2], box[3], clearance - kSampleTolerance)) {
          all = false;
          continue;
        }
      }
      for (int i = first; i <= last; ++i) {
        double x, y, z;
        move.At(double(i) / steps, x, y, z);
        ok[size_t(i)] = Allows(x, y, clearance - kSampleTolerance);
        all = all && ok[size_t(i)];
      }
    }
    if (all) {
      out.push_back(e);
      continue;
    }
    ++cut;
    // the allowed stretches, their ends found by bisection
    auto edge = [&](double tIn, double tOut) {
      for (int k = 0; k < 30; ++k) {
        double m = (tIn + tOut) / 2, x, y, z;
        move.At(m, x, y, z);
        (Allows(x, y, clearance + kEdgeMargin) ? tIn : tOut) = m;
      }
      return tIn;
    };
    int i = 0;
    while (i <= steps) {
      if (!ok[size_t(i)]) {
        ++i;
        continue;
      }
      int j = i;
      while (j + 1 <= steps && ok[size_t(j + 1)]) ++j;
      double t0 = double(i) / steps, t1 = double(j) / steps;
      if (i > 0) t0 = edge(t0, double(i - 1) / steps);
      if (j < steps) t1 = edge(t1, double(j + 1) / steps);
      if (t1 - t0 > 1e-9 && (t1 - t0) * length > 1e-3) out.push_back(PieceOf(e, t0, t1));
      i = j + 1;
    }
    delete e;
  }
  // the gaps left become lifts over the material: up to the safety plane,
  // across, rapid down to the approach height and on at feed; a rapid that
  // started where a cut move ended is taken up into the lift
  std::vector<CElement*> joined;
  CElement* prev = nullptr;
  for (CElement* e : out) {
    if (IsMove(e) && prev && !SamePoint3DTol(prev->ex, prev->ey, prev->ez, e->sx, e->sy, e->sz, 1e-4)) {
      const bool rapid = e->isSour != 0;
      const double tx = rapid ? e->ex : e->sx, ty = rapid ? e->ey : e->sy, tz = rapid ? e->ez : e->sz;
      const double top = std::max({safeZ, prev->ez, tz});
      const double down = std::max(approachZ, tz);
      CElement* link[4] = {(new CElement)->Init(prev->ex, prev->ey, prev->ez, prev->ex, prev->ey, top, 'L', 1),
                           (new CElement)->Init(prev->ex, prev->ey, top, tx, ty, top, 'L', 1),
                           (new CElement)->Init(tx, ty, top, tx, ty, down, 'L', 1),
                           (new CElement)->Init(tx, ty, down, tx, ty, tz, 'L', 0)};
      for (CElement* l : link) {
        if (SamePoint3DTol(l->sx, l->sy, l->sz, l->ex, l->ey, l->ez, 1e-9)) {
          delete l;
          continue;
        }
        l->markLink = 1;
        joined.push_back(l);
        prev = l;
      }
      if (rapid) {
        delete e;
        continue;
      }
    }
    if (IsMove(e)) prev = e;
    joined.push_back(e);
  }
  // a level that lost its first entry is entered at feed from the approach
  // height
  for (size_t i = 0; i < joined.size(); ++i) {
    CElement* e = joined[i];
    if (!IsMove(e)) continue;
    if (e->isSour) {
      // rapids ahead of the first cut (left over from cut moves) go
      delete e;
      joined.erase(joined.begin() + long(i));
      --i;
      continue;
    }
    if (e->sz < approachZ - 1e-6) {
      CElement* down = (new CElement)->Init(e->sx, e->sy, approachZ, e->sx, e->sy, e->sz, 'L', 0);
      down->markDescent = 1;
      joined.insert(joined.begin() + long(i), down);
    }
    break;
  }
  // a spindle or feed change stays where the tool is when it comes (the
  // level's start is taken from its first element: one left at a cut-away
  // point would send the tool down into the material there)
  const CElement* at = nullptr;
  for (size_t i = 0; i < joined.size(); ++i) {
    CElement* e = joined[i];
    if (IsMove(e)) {
      at = e;
      continue;
    }
    if (at) {
      e->sx = e->ex = at->ex, e->sy = e->ey = at->ey, e->sz = e->ez = at->ez;
      continue;
    }
    for (size_t j = i + 1; j < joined.size(); ++j)
      if (IsMove(joined[j])) {
        const CElement* m = joined[j];
        e->sx = e->ex = m->sx, e->sy = e->ey = m->sy, e->sz = e->ez = m->sz;
        break;
      }
  }
  path->elements.Clear();
  for (CElement* e : joined) path->elements.Append(e);
  return cut;
}
