/*
 * Moves heights out of the widened bands: the lower edge replaces the height, the upper is
 * appended.
 */
#include "ops_milling/ToleranceBandHeights.h"

#include <algorithm>

void StepOverToleranceBands(const std::vector<std::pair<double, double>>& bands, std::vector<double>& heights) {
  std::vector<std::pair<double, double>> wide;
  for (const auto& b : bands) {
    const double lo = b.first - kBandMargin, hi = b.second + kBandMargin;
    if (!wide.empty() && lo <= wide.back().second)
      wide.back().second = std::max(wide.back().second, hi);
    else
      wide.emplace_back(lo, hi);
  }
  std::vector<double> added;
  for (double& h : heights) {
    // Joined bands are disjoint, so only the last one starting at or below h can hold it.
    auto it = std::upper_bound(wide.begin(), wide.end(), h,
                               [](double v, const std::pair<double, double>& b) { return v < b.first; });
    if (it == wide.begin()) continue;
    --it;
    if (!(h > it->first && h < it->second) || it->second - it->first > kBandWidest) continue;
    h = it->first;
    added.push_back(it->second);
  }
  // Growing the vector inside the loop would invalidate its iterators; the result may be unsorted
  // and hold duplicates.
  heights.insert(heights.end(), added.begin(), added.end());
}
