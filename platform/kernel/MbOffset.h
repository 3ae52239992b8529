// Offsets (equidistant contours) of planar line-and-arc contours.
//
// Method: every segment is shifted by the distance to the chosen side (lines
// stay lines, arcs stay arcs about the same centre); consecutive shifted
// segments are joined by arcs about the source vertex; this raw offset is
// split at all its self-crossings; the pieces that come closer to the source
// than the distance (and, for a closed source, the pieces on the wrong side
// of it) are dropped; the rest are linked into loops or chains.
//
// Results keep the direction of the source. A region that splits gives
// several loops; a region that vanishes gives none.
#pragma once

#include <vector>

#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"

// Offset of a contour by the distance d >= 0 to the left of its direction of
// travel, or to the right when `right` is set (a negative d turns the side
// over). For a counter-clockwise closed contour the left side is inside.
//
// Results (new contours owned by the caller) go to two sets:
//  - main: for a closed source the loops that run the same way as the
//    source (the outer boundaries of the offset region), largest area first;
//    for an open source the offset chains in the order of the source;
//  - other: for a closed source the loops that run against the source (holes
//    that an outward offset closes off), largest area first; for an open
//    source the closed loops, if any.
// `option` is accepted for the callers' flag; the results do not depend on it.
// A distance below eps gives a copy of the source in main. Returns true when
// at least one result was made.
//
// Pieces of the trimmed offset that could not be linked into a loop (for a
// closed source) are left out; their length is added to *dropped when it is
// given, here and in the two functions below: more than a hair of it means
// the result lacks a stretch of its boundary.
bool MbOffsetContour(const MbContour& src, double d, bool right, int option, std::vector<MbContour*>& other,
                     std::vector<MbContour*>& main, double eps = MbPrecision::Point, double* dropped = nullptr);

// Second offset method: the signed distance d (> 0 left, < 0 right), sharp
// (mitred) corners where two lines meet on the outer side of a corner, round
// joins elsewhere. Gives the largest loop of the main set (the only chain of
// an open source when it does not break), or null. The caller owns it.
MbContour* MbOffsetContourSharp(const MbContour& src, double d, double eps = MbPrecision::Point,
                                double* dropped = nullptr);

// Offset of a region given by its loops (outer boundaries and islands, in any
// direction: a loop inside an odd number of others is a hole) by the
// distance d: d > 0 shrinks the region (pockets: the outer boundary moves
// in, the islands grow), d < 0 grows it. The result regions (outer boundary
// counter-clockwise first, then its holes clockwise; largest first) are
// appended; the caller owns their contours. Loops that are not closed or
// enclose no area are left out; false when no loop is left. A region that
// vanishes gives no region and true.
bool MbOffsetRegion(const std::vector<const MbContour*>& loops, double d, std::vector<MbRegion>& regions,
                    double eps = MbPrecision::Point, double* dropped = nullptr);
