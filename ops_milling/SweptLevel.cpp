#include "ops_milling/SweptLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Contour.h"
#include "core/Element.h"

namespace {

using Curve = SweptLevel::Curve;

constexpr double kTwoPi = 2 * M_PI;

// The angle taken into [0, 2 pi).
double Turn(double a) {
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}

bool Within(const Curve& c, double angle) { return Turn(angle - c.a0) <= c.sweep; }

double SegmentDistance(double x1, double y1, double x2, double y2, double x, double y) {
  const double dx = x2 - x1, dy = y2 - y1, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((x - x1) * dx + (y - y1) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(x - x1 - t * dx, y - y1 - t * dy);
}

// The distance of the point from the curve (the nearest point of an arc is
// its radial projection where that falls within the arc, else an end).
double Distance(const Curve& c, double x, double y) {
  if (!c.arc) return SegmentDistance(c.x1, c.y1, c.x2, c.y2, x, y);
  const double dx = x - c.cx, dy = y - c.cy, d = std::hypot(dx, dy);
  if (d < 1e-12) return c.r;
  if (Within(c, std::atan2(dy, dx))) return std::fabs(d - c.r);
  return std::min(std::hypot(x - c.x1, y - c.y1), std::hypot(x - c.x2, y - c.y2));
}

// A bound that Distance never comes below, cheaper to work out: from an
// arc's whole circle, from a line's box; less a margin far above the
// rounding of either (an arc's ends lie on its circle only to the rounding
// of their sines and cosines). Callers that find the point beyond their
// limit by it need not work out the distance.
double DistanceAtLeast(const Curve& c, double x, double y) {
  if (c.arc) {
    const double d = std::hypot(x - c.cx, y - c.cy);
    if (d < 1e-12) return 0;
    return std::fabs(d - c.r) - 1e-9 * (1 + std::fabs(x) + std::fabs(y) + std::fabs(c.cx) + std::fabs(c.cy) + c.r);
  }
  const double ex = std::max({std::min(c.x1, c.x2) - x, x - std::max(c.x1, c.x2), 0.0});
  const double ey = std::max({std::min(c.y1, c.y2) - y, y - std::max(c.y1, c.y2), 0.0});
  return std::max(ex, ey) - 1e-9 * (1 + std::fabs(x) + std::fabs(y) + std::fabs(c.x1) + std::fabs(c.y1));
}

// Parameters: 0..1 along a line, 0..sweep along an arc.
double End(const Curve& c) { return c.arc ? c.sweep : 1.0; }
// Length per unit of parameter.
double Scale(const Curve& c) { return c.arc ? c.r : std::hypot(c.x2 - c.x1, c.y2 - c.y1); }

void PointAt(const Curve& c, double t, double& x, double& y) {
  if (c.arc) {
    x = c.cx + c.r * std::cos(c.a0 + t);
    y = c.cy + c.r * std::sin(c.a0 + t);
  } else {
    x = c.x1 + t * (c.x2 - c.x1);
    y = c.y1 + t * (c.y2 - c.y1);
  }
}

Curve MakeArc(double cx, double cy, double r, double a0, double sweep) {
  const double x1 = cx + r * std::cos(a0), y1 = cy + r * std::sin(a0);
  const double x2 = cx + r * std::cos(a0 + sweep), y2 = cy + r * std::sin(a0 + sweep);
  return Curve{true, x1, y1, x2, y2, cx, cy, r, a0, sweep};
}

Curve MakeLine(double x1, double y1, double x2, double y2) { return Curve{false, x1, y1, x2, y2}; }

struct Box {
  double x0, y0, x1, y1;
  bool Meets(const Box& o, double gap) const {
    return x0 <= o.x1 + gap && o.x0 <= x1 + gap && y0 <= o.y1 + gap && o.y0 <= y1 + gap;
  }
};

Box BoxOf(const Curve& c) {
  Box b{std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2), std::max(c.y1, c.y2)};
  if (!c.arc) return b;
  for (int k = 0; k < 4; ++k)
    if (Within(c, k * M_PI / 2)) {
      const double x = c.cx + c.r * std::cos(k * M_PI / 2), y = c.cy + c.r * std::sin(k * M_PI / 2);
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  return b;
}

// The parameters in (0, End) where the curve crosses the circle about (qx, qy) of radius s.
void CircleCrossings(const Curve& c, double qx, double qy, double s, std::vector<double>& out) {
  if (c.arc) {
    const double dx = qx - c.cx, dy = qy - c.cy, d = std::hypot(dx, dy);
    if (d < 1e-12 || d > c.r + s || d < std::fabs(c.r - s)) return;
    const double base = std::atan2(dy, dx);
    const double half = std::acos(std::clamp((d * d + c.r * c.r - s * s) / (2 * d * c.r), -1.0, 1.0));
    for (double a : {base - half, base + half}) {
      const double t = Turn(a - c.a0);
      if (t < c.sweep) out.push_back(t);
    }
    return;
  }
  const double dx = c.x2 - c.x1, dy = c.y2 - c.y1, fx = c.x1 - qx, fy = c.y1 - qy;
  const double a = dx * dx + dy * dy, b = 2 * (fx * dx + fy * dy), k = fx * fx + fy * fy - s * s;
  if (!(a > 0)) return;
  const double disc = b * b - 4 * a * k;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  for (double t : {(-b - root) / (2 * a), (-b + root) / (2 * a)})
    if (t > 0 && t < 1) out.push_back(t);
}

// The parameters in (0, End) where the curve crosses the line through (px, py) along the unit (vx, vy).
void LineCrossings(const Curve& c, double px, double py, double vx, double vy, std::vector<double>& out) {
  const double nx = -vy, ny = vx;
  if (c.arc) {
    const double rhs = -((c.cx - px) * nx + (c.cy - py) * ny) / c.r;
    if (rhs < -1 || rhs > 1) return;
    const double psi = std::atan2(ny, nx), half = std::acos(rhs);
    for (double a : {psi - half, psi + half}) {
      const double t = Turn(a - c.a0);
      if (t < c.sweep) out.push_back(t);
    }
    return;
  }
  const double h1 = (c.x1 - px) * nx + (c.y1 - py) * ny, h2 = (c.x2 - px) * nx + (c.y2 - py) * ny;
  if (h1 == h2) return;
  const double t = h1 / (h1 - h2);
  if (t > 0 && t < 1) out.push_back(t);
}

// Where the curve may cross the boundary of the ground the move sweeps with
// a disc of radius s (the boundary lies on these lines and circles).
void LevelCrossings(const Curve& c, const Curve& move, double s, std::vector<double>& out) {
  CircleCrossings(c, move.x1, move.y1, s, out);
  CircleCrossings(c, move.x2, move.y2, s, out);
  if (move.arc) {
    CircleCrossings(c, move.cx, move.cy, move.r + s, out);
    if (move.r > s) CircleCrossings(c, move.cx, move.cy, move.r - s, out);
    return;
  }
  const double l = std::hypot(move.x2 - move.x1, move.y2 - move.y1);
  if (!(l > 1e-12)) return;
  const double ux = (move.x2 - move.x1) / l, uy = (move.y2 - move.y1) / l;
  LineCrossings(c, move.x1 - s * uy, move.y1 + s * ux, ux, uy, out);
  LineCrossings(c, move.x1 + s * uy, move.y1 - s * ux, ux, uy, out);
}

// Whether the curves LevelCrossings cuts by may come within `reach` of the
// point: a piece of curve no point of which lies farther than `reach` from
// the point has no crossing with the move's boundary otherwise.
bool MayCross(const Curve& move, double s, double px, double py, double reach) {
  constexpr double kSlack = 1e-6;
  const double most = reach + kSlack;
  auto nearCircle = [&](double cx, double cy, double r) { return std::fabs(std::hypot(px - cx, py - cy) - r) <= most; };
  if (nearCircle(move.x1, move.y1, s) || nearCircle(move.x2, move.y2, s)) return true;
  if (move.arc)
    return nearCircle(move.cx, move.cy, move.r + s) || (move.r > s && nearCircle(move.cx, move.cy, move.r - s));
  const double l = std::hypot(move.x2 - move.x1, move.y2 - move.y1);
  if (!(l > 1e-12)) return false;
  // the offset lines, s either side of the move's line
  const double h = ((px - move.x1) * -(move.y2 - move.y1) + (py - move.y1) * (move.x2 - move.x1)) / l;
  return std::fabs(h - s) <= most || std::fabs(h + s) <= most;
}

// The curves the boundary of the ground the move sweeps with a disc of
// radius rho lies on: the offsets of the move and the half circles about its
// ends that face away from it (the other halves lie inside the ground).
void Boundary(const Curve& move, double rho, std::vector<Curve>& out) {
  if (move.arc) {
    out.push_back(MakeArc(move.cx, move.cy, move.r + rho, move.a0, move.sweep));
    if (move.r > rho) out.push_back(MakeArc(move.cx, move.cy, move.r - rho, move.a0, move.sweep));
    if (move.sweep < kTwoPi) {
      out.push_back(MakeArc(move.x1, move.y1, rho, move.a0 - M_PI, M_PI));
      out.push_back(MakeArc(move.x2, move.y2, rho, move.a0 + move.sweep, M_PI));
    }
    return;
  }
  const double l = std::hypot(move.x2 - move.x1, move.y2 - move.y1);
  if (!(l > 1e-12)) {
    out.push_back(MakeArc(move.x1, move.y1, rho, 0, kTwoPi));
    return;
  }
  const double ux = (move.x2 - move.x1) / l, uy = (move.y2 - move.y1) / l, a = std::atan2(uy, ux);
  out.push_back(MakeLine(move.x1 - rho * uy, move.y1 + rho * ux, move.x2 - rho * uy, move.y2 + rho * ux));
  out.push_back(MakeLine(move.x1 + rho * uy, move.y1 - rho * ux, move.x2 + rho * uy, move.y2 - rho * ux));
  out.push_back(MakeArc(move.x1, move.y1, rho, a + M_PI / 2, M_PI));
  out.push_back(MakeArc(move.x2, move.y2, rho, a - M_PI / 2, M_PI));
}

}  // namespace

SweptLevel::SweptLevel(double z, double radius)
    : z_(z), radius_(radius), cell_(radius > 0 && radius < 1e6 ? std::max(2 * radius, 0.1) : 1.0) {}

long SweptLevel::Key(double v) const { return static_cast<long>(std::floor(v / cell_)); }

void SweptLevel::AddPath(const CContour& path) {
  for (CNode* n = path.elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->isSour || std::fabs(e->sz - z_) > 1e-4 || std::fabs(e->ez - z_) > 1e-4) continue;
    if (e->type == 'L') {
      AddLine(e->sx, e->sy, e->ex, e->ey);
      continue;
    }
    if ((e->type != 'A' && e->type != 'C') || !(e->radius > 1e-9)) continue;
    const double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx);
    double sweep = kTwoPi;
    if (e->type == 'A') {
      // +1 turns clockwise; an arc whose ends meet is a full turn
      const double a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
      sweep = e->direction > 0 ? a0 - a1 : a1 - a0;
      while (sweep <= 1e-12) sweep += kTwoPi;
      if (e->direction > 0) sweep = -sweep;
    }
    AddArc(e->cx, e->cy, e->radius, a0, sweep);
  }
}

void SweptLevel::AddLine(double x1, double y1, double x2, double y2) { Add(MakeLine(x1, y1, x2, y2)); }

void SweptLevel::AddArc(double cx, double cy, double r, double start, double sweep) {
  if (sweep < 0) {
    start += sweep;
    sweep = -sweep;
  }
  sweep = std::min(sweep, kTwoPi);
  Curve c = MakeArc(cx, cy, r, Turn(start), sweep);
  if (!(r * sweep > 1e-9)) c = MakeLine(c.x1, c.y1, c.x2, c.y2);
  Add(c);
}

void SweptLevel::Add(const Curve& c) {
  // a move with a coordinate beyond a kilometre (or none) is no move of a part
  for (double v : {c.x1, c.y1, c.x2, c.y2, c.cx, c.cy, c.r})
    if (!(std::fabs(v) < 1e6)) return;
  const size_t index = moves_.size();
  moves_.push_back(c);
  // the move in pieces no longer than a cell, each entered in the cells its
  // box meets (an arc's piece bulges from its chord by less than its length)
  const double length = Scale(c) * End(c);
  const int pieces = std::max(1, static_cast<int>(std::ceil(length / cell_)));
  const double grow = c.arc ? length / pieces : 0;
  std::vector<std::pair<long, long>> keys;
  double px = c.x1, py = c.y1;
  for (int i = 1; i <= pieces; ++i) {
    double qx, qy;
    PointAt(c, End(c) * i / pieces, qx, qy);
    for (long a = Key(std::min(px, qx) - grow); a <= Key(std::max(px, qx) + grow); ++a)
      for (long b = Key(std::min(py, qy) - grow); b <= Key(std::max(py, qy) + grow); ++b) keys.push_back({a, b});
    px = qx;
    py = qy;
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const auto& key : keys) cells_[key].push_back(index);
}

bool SweptLevel::ThroughPoint(double x, double y, double reach) const {
  for (long a = Key(x - reach); a <= Key(x + reach); ++a)
    for (long b = Key(y - reach); b <= Key(y + reach); ++b) {
      auto it = cells_.find({a, b});
      if (it == cells_.end()) continue;
      for (size_t i : it->second)
        if (!(DistanceAtLeast(moves_[i], x, y) > reach) && Distance(moves_[i], x, y) <= reach) return true;
    }
  return false;
}

std::vector<const SweptLevel::Curve*> SweptLevel::Near(double x, double y, double reach) const {
  thread_local std::vector<size_t> seen;
  seen.clear();
  for (long a = Key(x - reach); a <= Key(x + reach); ++a)
    for (long b = Key(y - reach); b <= Key(y + reach); ++b) {
      auto it = cells_.find({a, b});
      if (it != cells_.end())
        for (size_t i : it->second)
          if (!(DistanceAtLeast(moves_[i], x, y) > reach)) seen.push_back(i);
    }
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  std::vector<const Curve*> near;
  near.reserve(seen.size());
  for (size_t i : seen)
    if (Distance(moves_[i], x, y) <= reach) near.push_back(&moves_[i]);
  return near;
}

bool SweptLevel::CoversDisc(double x, double y) const {
  const double R = radius_;
  if (!(std::fabs(x) < 1e6) || !(std::fabs(y) < 1e6) || !(R > 0 && R < 1e6)) return false;
  // The boundary of the ground swept with a disc grown by the tolerance is
  // judged against the ground swept with one grown by half of it: a piece
  // of boundary is never covered by its own move or a copy of it.
  const double rho = R + kTolerance, cover = R + kTolerance / 2;
  if (ThroughPoint(x, y, cover - R)) return true;
  const std::vector<const Curve*> near = Near(x, y, R + rho);
  if (near.empty()) return false;

  // Quick answers: a move through the centre sweeps all of the disc; points
  // of the disc outside the ground leave stock.
  for (const Curve* m : near)
    if (Distance(*m, x, y) <= cover - R) return true;
  // The near moves by the cells of a grid over the disc's box, each listed
  // in the cells its box widened by rho meets: a point of the disc is tried
  // against its cell's moves only, in their order here (a move off the cell
  // lies farther than rho from the point).
  constexpr int kSide = 8;
  const double gx0 = x - R, gy0 = y - R, side = 2 * R / kSide;
  auto gridCell = [&](double v, double v0) {
    const double k = std::floor((v - v0) / side);
    return k < 0 ? 0 : k > kSide - 1 ? kSide - 1 : static_cast<int>(k);
  };
  // the cells' lists one after another: cell c's from start[c] to start[c + 1]
  std::vector<const Curve*> gridMoves;
  std::vector<std::uint32_t> gridStart;
  if (near.size() > 32) {
    struct Span {
      int ix0, ix1, iy0, iy1;
    };
    std::vector<Span> spans(near.size(), Span{0, -1, 0, -1});
    gridStart.assign(kSide * kSide + 1, 0);
    const double widen = rho + 1e-7 * (1 + R);
    for (size_t k = 0; k < near.size(); ++k) {
      const Box b = BoxOf(*near[k]);
      if (b.x1 + widen < gx0 || b.y1 + widen < gy0 || b.x0 - widen > x + R || b.y0 - widen > y + R) continue;
      Span& sp = spans[k];
      sp = {gridCell(b.x0 - widen, gx0), gridCell(b.x1 + widen, gx0), gridCell(b.y0 - widen, gy0),
            gridCell(b.y1 + widen, gy0)};
      for (int iy = sp.iy0; iy <= sp.iy1; ++iy)
        for (int ix = sp.ix0; ix <= sp.ix1; ++ix) ++gridStart[size_t(iy * kSide + ix) + 1];
    }
    for (size_t c = 0; c < kSide * kSide; ++c) gridStart[c + 1] += gridStart[c];
    gridMoves.resize(gridStart.back());
    std::vector<std::uint32_t> fill(gridStart.begin(), gridStart.end() - 1);
    for (size_t k = 0; k < near.size(); ++k) {
      const Span& sp = spans[k];
      for (int iy = sp.iy0; iy <= sp.iy1; ++iy)
        for (int ix = sp.ix0; ix <= sp.ix1; ++ix) gridMoves[fill[size_t(iy * kSide + ix)]++] = near[k];
    }
  }
  struct Moves {
    const Curve* const* first;
    const Curve* const* last;
    const Curve* const* begin() const { return first; }
    const Curve* const* end() const { return last; }
  };
  // the moves that may come within rho of the point
  auto reaching = [&](double px, double py) {
    if (gridStart.empty() || !(px >= gx0 && px <= x + R && py >= gy0 && py <= y + R))
      return Moves{near.data(), near.data() + near.size()};
    const size_t c = size_t(gridCell(py, gy0) * kSide + gridCell(px, gx0));
    return Moves{gridMoves.data() + gridStart[c], gridMoves.data() + gridStart[c + 1]};
  };
  auto swept = [&](double px, double py) {
    for (const Curve* m : reaching(px, py))
      if (!(DistanceAtLeast(*m, px, py) > rho) && Distance(*m, px, py) <= rho) return true;
    return false;
  };
  if (!swept(x, y)) return false;
  const int count = std::max(16, static_cast<int>(std::ceil(kTwoPi * R / 0.5)));
  for (int i = 0; i < count; ++i)
    if (!swept(x + R * std::cos(kTwoPi * i / count), y + R * std::sin(kTwoPi * i / count))) return false;

  // Squares over the disc's box, each lying whole within the cover of one
  // move (its centre nearer to the move than the cover less its half
  // diagonal), prove the disc swept; a square that lies in no one move's
  // cover is split in four, one off the disc is left out. Passes that
  // overlap with room to spare prove it in a few dozen squares; a disc
  // swept only just (or not at all) runs out of squares and is judged on
  // the boundaries below. The margin keeps the proof clear of the rounding
  // in the judgement below, so both give the same answer.
  {
    const double margin = 1e-9 * (1 + std::fabs(x) + std::fabs(y) + R);
    const double limit = cover - margin;
    struct Square {
      double cx, cy, half;
      int depth;
    };
    constexpr int kFirst = 4, kDeepest = 4;
    int budget = 192;
    std::vector<Square> squares;
    squares.reserve(64);
    for (int j = 0; j < kFirst; ++j)
      for (int i = 0; i < kFirst; ++i)
        squares.push_back({x - R + (2 * i + 1) * R / kFirst, y - R + (2 * j + 1) * R / kFirst, R / kFirst, 0});
    const Curve* hint = nullptr;
    auto holds = [&](const Curve* m, const Square& q, double diagonal) {
      return DistanceAtLeast(*m, q.cx, q.cy) + diagonal < limit && Distance(*m, q.cx, q.cy) + diagonal < limit;
    };
    bool proved = true;
    while (proved && !squares.empty()) {
      const Square q = squares.back();
      squares.pop_back();
      const double ox = std::max(std::fabs(q.cx - x) - q.half, 0.0), oy = std::max(std::fabs(q.cy - y) - q.half, 0.0);
      if (std::hypot(ox, oy) > R + margin) continue;
      const double diagonal = q.half * M_SQRT2 * (1 + 1e-12);
      bool held = hint && holds(hint, q, diagonal);
      if (!held)
        for (const Curve* m : reaching(q.cx, q.cy))
          if (holds(m, q, diagonal)) {
            hint = m;
            held = true;
            break;
          }
      if (held) continue;
      if (q.depth == kDeepest || --budget < 0) {
        proved = false;
        break;
      }
      const double h = q.half / 2;
      for (double sy : {-h, h})
        for (double sx : {-h, h}) squares.push_back({q.cx + sx, q.cy + sy, h, q.depth + 1});
    }
    if (proved) return true;
  }

  // The rim of the disc, then every piece of the ground's boundary that
  // runs inside the disc, must be covered. Both are taken in pieces no
  // longer than a quarter of the radius: a piece whose middle lies deep
  // enough in one move's ground lies in it whole (every point of it is
  // within half its length of its middle). The others are cut at every
  // crossing with the boundary of a move's ground; each span keeps one
  // answer, found at its middle. An uncovered run longer than the tolerance
  // is stock left.
  std::vector<Curve> curves{MakeArc(x, y, R, 0, kTwoPi)};
  for (const Curve* m : near) Boundary(*m, rho, curves);
  struct Piece {
    const Curve* curve;
    double t0, t1;
  };
  std::vector<Piece> pieces;
  const double step = R / 4;
  auto addPieces = [&](const Curve& c, double t0, double t1) {
    const int n = std::max(1, static_cast<int>(std::ceil((t1 - t0) * Scale(c) / step)));
    for (int k = 0; k < n; ++k) pieces.push_back({&c, t0 + (t1 - t0) * k / n, t0 + (t1 - t0) * (k + 1) / n});
  };
  std::vector<double> cuts;
  addPieces(curves[0], 0, kTwoPi);
  for (size_t i = 1; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    if (Distance(c, x, y) > R) continue;
    cuts.assign({0.0, End(c)});
    CircleCrossings(c, x, y, R, cuts);
    std::sort(cuts.begin(), cuts.end());
    for (size_t k = 1; k < cuts.size(); ++k) {
      double px, py;
      PointAt(c, 0.5 * (cuts[k - 1] + cuts[k]), px, py);
      if (cuts[k] > cuts[k - 1] && std::hypot(px - x, py - y) <= R) addPieces(c, cuts[k - 1], cuts[k]);
    }
  }

  std::vector<Box> nearBoxes;
  nearBoxes.reserve(near.size());
  for (const Curve* m : near) nearBoxes.push_back(BoxOf(*m));
  std::vector<const Curve*> movers;
  const Curve* last = nullptr;  // the move that covered the piece or span before
  auto covers = [&](const Curve* m, double px, double py, double grow) {
    if (DistanceAtLeast(*m, px, py) + grow >= cover || Distance(*m, px, py) + grow >= cover) return false;
    last = m;
    return true;
  };
  auto covered = [&](double px, double py, double grow) {
    if (last && covers(last, px, py, grow)) return true;
    for (const Curve* m : reaching(px, py))
      if (covers(m, px, py, grow)) return true;
    return false;
  };
  for (const Piece& piece : pieces) {
    const Curve& c = *piece.curve;
    const bool rim = piece.curve == &curves[0];
    const double scale = Scale(c), half = 0.5 * (piece.t1 - piece.t0) * scale;
    double mx, my;
    PointAt(c, 0.5 * (piece.t0 + piece.t1), mx, my);
    if (covered(mx, my, half)) continue;
    const Box box{mx - half, my - half, mx + half, my + half};
    movers.clear();
    for (size_t i = 0; i < near.size(); ++i)
      if (nearBoxes[i].Meets(box, cover) && MayCross(*near[i], cover, mx, my, half)) movers.push_back(near[i]);
    cuts.clear();
    if (!rim) CircleCrossings(c, x, y, R, cuts);
    for (const Curve* m : movers) LevelCrossings(c, *m, cover, cuts);
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](double t) { return !(t > piece.t0 && t < piece.t1); }),
               cuts.end());
    cuts.push_back(piece.t0);
    cuts.push_back(piece.t1);
    std::sort(cuts.begin(), cuts.end());
    double run = 0;
    for (size_t k = 1; k < cuts.size(); ++k) {
      if (!(cuts[k] > cuts[k - 1])) continue;
      double px, py;
      PointAt(c, 0.5 * (cuts[k - 1] + cuts[k]), px, py);
      if ((!rim && std::hypot(px - x, py - y) > R) || covered(px, py, 0)) {
        run = 0;
        continue;
      }
      run += (cuts[k] - cuts[k - 1]) * scale;
      if (run > kTolerance) return false;
    }
  }
  return true;
}
