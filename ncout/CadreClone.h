#pragma once
// Copies of frames for an operation that repeats another one's moves (the
// toolpath array): every copy is a frame of its own, owned by whoever holds
// it, never a frame shared between two operations.
#include "ncout/Cadre.h"

// A new frame with the kind and the values of frame, its path elements built,
// moved by dx, dy, dz; the output state follows it as it follows the frames
// an operation makes. Null for a frame whose kind is not a move or a cutting
// value (tool changes, comments, cycles, subprograms): those are not repeated.
CCadreISO* CloneMotionFrame(const CCadreISO& frame, double dx = 0, double dy = 0, double dz = 0);
