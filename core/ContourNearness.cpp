/*
 * Answers nearness queries by measuring a point against the segments filed in a single grid cell.
 * The constructor sizes the grid, files each segment by its box and flattens the cells into one
 * index array. Near tries the wide segments first and then the point's own cell. Growing the boxes
 * by the reach is what makes one cell enough.
 */
#include "core/ContourNearness.h"

#include <algorithm>
#include <cmath>

#include "platform/kernel/MbContour.h"

namespace {
// A segment over more cells than this is measured for every point.
constexpr long kMostCells = 64;
}  // namespace

ContourNearness::ContourNearness(const MbContour* contour, double reach) : reach_(reach) {
  if (!contour) return;
  for (size_t i = 0; i < contour->GetSegmentsCount(); ++i) segs_.push_back(contour->GetSegment(i));
  if (segs_.empty()) return;
  // each segment filed under every cell its box, grown by the reach and a
  // margin over the rounding of the distances, overlaps
  const double grow = reach_ + 1e-9 * (1 + std::fabs(reach_));
  MbRect all;
  for (const MbCurve* c : segs_) all.Include(c->GetBox());
  x0_ = all.left - grow;
  y0_ = all.bottom - grow;
  const double w = all.right - all.left + 2 * grow, h = all.top - all.bottom + 2 * grow;
  const double side = std::sqrt(static_cast<double>(segs_.size()));
  // Aims at about one cell per segment: 100 segments over 50 by 20 give cells of side 5, so 10 by
  // 4. The 1e-9 keeps the side above zero.
  cell_ = std::max({w, h, 1e-9}) / std::max(1.0, side);
  nx_ = std::max(1, static_cast<int>(std::ceil(w / cell_)));
  ny_ = std::max(1, static_cast<int>(std::ceil(h / cell_)));
  const auto column = [this](double x) { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, nx_ - 1); };
  const auto row = [this](double y) { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, ny_ - 1); };
  std::vector<std::vector<int>> cells(static_cast<size_t>(nx_) * static_cast<size_t>(ny_));
  for (size_t i = 0; i < segs_.size(); ++i) {
    const MbRect& b = segs_[i]->GetBox();
    const int i0 = column(b.left - grow), i1 = column(b.right + grow);
    const int j0 = row(b.bottom - grow), j1 = row(b.top + grow);
    // A block of 8 by 8 cells is still filed, 9 by 8 goes to the wide list.
    if (static_cast<long>(i1 - i0 + 1) * (j1 - j0 + 1) > kMostCells) {
      wide_.push_back(static_cast<int>(i));
      continue;
    }
    for (int j = j0; j <= j1; ++j)
      for (int k = i0; k <= i1; ++k) cells[static_cast<size_t>(j) * nx_ + k].push_back(static_cast<int>(i));
  }
  first_.reserve(cells.size() + 1);
  for (const std::vector<int>& c : cells) {
    first_.push_back(static_cast<int>(items_.size()));
    items_.insert(items_.end(), c.begin(), c.end());
  }
  // The extra entry closes the last cell's run, so Near can read first_[cell + 1] for every cell.
  first_.push_back(static_cast<int>(items_.size()));
}

bool ContourNearness::Near(double x, double y) const {
  if (segs_.empty()) return true;
  const MbCartPoint p(x, y);
  const auto closer = [&](int i) {
    double d = 0;
    segs_[static_cast<size_t>(i)]->NearestParam(p, d);
    return d < reach_;
  };
  for (int i : wide_)
    if (closer(i)) return true;
  const double u = (x - x0_) / cell_, v = (y - y0_) / cell_;
  // Outside the grid no segment is within reach. The negated test also turns away NaN before the
  // casts to int.
  if (!(u >= 0 && v >= 0 && u < nx_ && v < ny_)) return false;
  const size_t cell = static_cast<size_t>(static_cast<int>(v)) * nx_ + static_cast<size_t>(static_cast<int>(u));
  for (int q = first_[cell]; q < first_[cell + 1]; ++q)
    if (closer(items_[static_cast<size_t>(q)])) return true;
  return false;
}
