// Many points asked whether they lie within a distance of one planar
// contour: the contour's segments are sorted once into a grid of cells, so a
// point is measured against the few segments near it only.
#pragma once

#include <vector>

class MbContour;
class MbCurve;

class ContourNearness {
 public:
  // The contour is not owned and must stay unchanged while this is used.
  ContourNearness(const MbContour* contour, double reach);
  // Some segment comes closer than the reach to (x, y); an empty contour
  // counts as near everywhere (as its distance reads 0).
  bool Near(double x, double y) const;

 private:
  std::vector<const MbCurve*> segs_;
  double reach_;
  double x0_ = 0, y0_ = 0, cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<int> first_;  // of each cell (and one past the last): its run in items_
  std::vector<int> items_;  // segment indices, cell by cell
  std::vector<int> wide_;   // segments over too many cells to file in each
};
