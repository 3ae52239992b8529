// The heights along a direction where a plane comes within a vertex's or
// an edge's own tolerance: there the faces' own sections leave the plane to
// the general section, which decides inside the tolerance how the faces
// meet.
#pragma once

#include <utility>
#include <vector>

#include "platform/kernel/MbSolid.h"

// The bands [low, high] (heights along the direction from the origin, world
// coordinates) of the solid's vertices and curved edges whose tolerance
// exceeds `least`: a vertex's height +- its tolerance, and the heights where
// a curved edge turns back along the direction (its highest or lowest point
// between its ends) +- the edge's tolerance. Bands that overlap are joined;
// ascending. Empty when the solid cannot be read.
std::vector<std::pair<double, double>> ToleranceBands(const MbSolid& solid, const MbCartPoint3D& origin,
                                                      const MbVector3D& direction, double least);
