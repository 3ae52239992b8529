// Spurs of closed contours: stretches where a contour runs out along a curve
// and straight back along it. A spur bounds the same region on both its
// sides (it encloses nothing), but whatever follows the contour takes it for
// a wall: a tool kept its radius off it leaves the room round it uncut.
#pragma once

#include "platform/kernel/MbContour.h"

// Drops the spurs of a closed contour, within eps: of two neighbouring
// curves (or two with only curves no longer than eps between them, which
// are removed with the spur) the one that runs back along the other is
// removed and the other cut to where it ends (both removed where they are
// as long), until none is left. Returns the number of curves removed; a contour that encloses no
// area (all spur, MbContourIsDegenerate) is left as it is.
int MbDropSpurs(MbContour& loop, double eps = MbPrecision::Point);
