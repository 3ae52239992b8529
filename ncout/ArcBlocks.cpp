#include "ncout/ArcBlocks.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr int kMostPieces = 1024;

// How far a written coordinate may lie from the planned one: the rounding
// itself and a word left out because it changed by less than the
// resolution since it was last written.
double AxisError(double resolution) { return 1.5 * resolution; }

long Grid(double value, double resolution) { return std::lround(value / resolution); }

}  // namespace

void ArcBlockPlanner::SetArc(double ca, double cb, double radius, double sa, double sb, double sw, double ea,
                             double eb, double ew, bool counterClockwise) {
  ca_ = ca, cb_ = cb, radius_ = radius;
  sa_ = sa, sb_ = sb, sw_ = sw;
  ea_ = ea, eb_ = eb, ew_ = ew;
  ccw_ = counterClockwise;
}

double ArcBlockPlanner::SweepOf(double ca, double cb, double sa, double sb, double ea, double eb,
                                bool counterClockwise) {
  if (std::hypot(ea - sa, eb - sb) < 1e-9) return 0.0;
  const double start = std::atan2(sb - cb, sa - ca);
  const double end = std::atan2(eb - cb, ea - ca);
  double sweep = counterClockwise ? end - start : start - end;
  while (sweep < 0) sweep += kTwoPi;
  while (sweep >= kTwoPi) sweep -= kTwoPi;
  return sweep;
}

double ArcBlockPlanner::ChordDeviation(double radius, double sweep) {
  return radius * (1.0 - std::cos(sweep / 2));
}

bool ArcBlockPlanner::IsWellConditioned(double radius, double sweep, double resolution) {
  if (!(radius > 0) || !(sweep > 0) || sweep >= kTwoPi) return false;
  const double pointError = AxisError(resolution) * std::sqrt(2.0);  // in the plane
  const double radiusError = 0.5 * resolution;
  const double chord = 2 * radius * std::sin(sweep / 2);
  // The written ends apart, the chord's direction known.
  if (chord < 2 * pointError + resolution) return false;
  // The written half-chord within the written radius.
  if (chord / 2 + pointError > radius - radiusError) return false;
  // An error of the ends moves the rebuilt arc's middle by the error times
  // 1 + |tan(sweep / 2)| (the centre slides along the bisector, far near a
  // half turn); past a half turn the chord's direction turns the whole arc
  // about its short chord, by the error times 1 / |tan(sweep / 2)| more (far
  // near a full turn).
  const double t = std::fabs(std::tan(sweep / 2));
  double gain = 1.0 + t;
  if (sweep > kPi) gain += 1.0 / std::max(t, 1e-12);
  return gain <= 3.5;
}

void ArcBlockPlanner::AddPieces(int count, bool asArcs) {
  const double start = std::atan2(sb_ - cb_, sa_ - ca_);
  const double step = (ccw_ ? sweep_ : -sweep_) / count;
  for (int k = 1; k <= count; ++k) {
    ArcBlock block;
    block.isArc = asArcs;
    block.sweep = sweep_ / count;
    if (k == count) {
      block.a = ea_, block.b = eb_, block.w = ew_;
    } else {
      const double angle = start + step * k;
      block.a = ca_ + radius_ * std::cos(angle);
      block.b = cb_ + radius_ * std::sin(angle);
      block.w = sw_ + (ew_ - sw_) * k / count;
    }
    blocks_.push_back(block);
  }
}

void ArcBlockPlanner::Run() {
  blocks_.clear();
  sweep_ = SweepOf(ca_, cb_, sa_, sb_, ea_, eb_, ccw_);
  const double r = resolution_;
  const double planar = radius_ > 0 ? radius_ * sweep_ : std::hypot(ea_ - sa_, eb_ - sb_);
  const double length = std::hypot(planar, ew_ - sw_);
  const bool sameWrittenEnds = Grid(sa_, r) == Grid(ea_, r) && Grid(sb_, r) == Grid(eb_, r) &&
                               Grid(sw_, r) == Grid(ew_, r);
  // A move that writes no coordinate and goes nowhere: the next move carries on from its start.
  if (sameWrittenEnds && length < 4 * r) return;
  if (!(radius_ > 0) || sweep_ == 0.0 || ChordDeviation(radius_, sweep_) < r) {
    blocks_.push_back({false, ea_, eb_, ew_, sweep_});
    return;
  }
  if (IsWellConditioned(radius_, sweep_, r)) {
    blocks_.push_back({true, ea_, eb_, ew_, sweep_});
    return;
  }
  int count = std::max(2, static_cast<int>(std::ceil(sweep_ / (kPi / 2) - 1e-9)));
  for (; count <= kMostPieces; count *= 2) {
    const double piece = sweep_ / count;
    if (ChordDeviation(radius_, piece) < r) {
      AddPieces(count, false);
      return;
    }
    if (IsWellConditioned(radius_, piece, r)) {
      AddPieces(count, true);
      return;
    }
  }
  AddPieces(kMostPieces, false);
}
