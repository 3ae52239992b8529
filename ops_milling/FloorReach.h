#pragma once
// FloorReach: whether a tool coming from above can stand on a floor of the
// part and cut the stock over it.
//
// The tool reaches a floor where a vertical cylinder of its radius, from a
// hair over the floor up to the stock's top, holds no material of the part
// and its disc overlaps the floor: the centre lies on the floor or less than
// a radius off it (a floor narrower than the tool between walls that step
// back above it is reached from beside it). The centres are tried on a grid
// over the floor grown by the radius, those on the floor first.
#include <functional>
#include <vector>

class CToolClearance;

struct FloorReachQuery {
  // The floor's triangles in the NC system, nine coordinates each.
  const std::vector<double>* triangles = nullptr;
  double z = 0;       // the floor's NC height
  double radius = 0;  // of the tool, the side allowance added
  double top = 0;     // the stock's top
};

// True when some centre's cylinder is clear of the part (certain, by the
// clearance's mesh) and stockOver(x, y) holds there: the stock has material
// over the floor at that centre. A failed clearance reaches nothing.
bool ToolReachesFloor(const FloorReachQuery& q, const CToolClearance& clearance,
                      const std::function<bool(double x, double y)>& stockOver);
