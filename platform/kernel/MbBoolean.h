// Booleans of sets of closed planar line-and-arc contours, with the nesting
// of the result into regions.
//
// A set of contours stands for the region of the points that lie inside an
// odd number of its contours (so a contour inside another is a hole of it;
// the direction of the input contours does not matter). The contours of one
// set may touch but must not cross each other.
//
// Method: both sets are split at all their meeting points (and every curve
// at each vertex within eps of it); the side of a piece where its own set's
// region lies follows from its loop's direction and depth; its middle is
// classified against the other set (on it: by the direction of the other
// curve there); a piece is kept when the result differs on its two sides and
// turned so that the result lies on its left; coincident pieces are kept
// once; the kept pieces are linked into simple loops, nested into regions.
#pragma once

#include <vector>

#include "platform/kernel/MbContour.h"

// Operation codes.
enum MbBooleanOp {
  mbBooleanUnion = 1,          // A or B
  mbBooleanDifference = -1,    // A and not B
  mbBooleanIntersection = -2,  // A and B
};

// One region of a result: its outer boundary first (counter-clockwise), then
// its holes (clockwise). The contours belong to whoever holds the region.
using MbRegion = std::vector<MbContour*>;

// The Boolean of the sets a and b. Regions are appended to `regions`, the
// largest outer boundary first; the caller owns their contours. The inputs
// are only read. Returns false, appending nothing, when a contour of either
// set is not closed or encloses no area (MbContourIsDegenerate), or for an
// unknown operation code. An empty result is a success.
bool MbBooleanContours(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b, int op,
                       std::vector<MbRegion>& regions, double eps = MbPrecision::Point);

// A closed contour that encloses no area: |area| <= eps x length (empty
// contours included).
bool MbContourIsDegenerate(const MbContour& c, double eps = MbPrecision::Point);

// Nests loops that run with their region on the left (outer boundaries
// counter-clockwise, holes clockwise) into regions: each hole goes to the
// smallest outer boundary around it; a hole with none around it is deleted.
// Takes ownership of the loops.
void MbNestLoops(std::vector<MbContour*>& loops, std::vector<MbRegion>& regions, double eps = MbPrecision::Point);
