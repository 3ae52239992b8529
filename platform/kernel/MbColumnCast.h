// The material of a solid along the vertical line through every cell centre
// of a grid, as a list of spans per cell (every piece of material the line
// passes through, from the bottom up), cast through the solid's triangulation:
// a part with overhangs, horizontal holes or pockets under a bridge keeps
// each of its spans, where MbSolidColumns gives the lowest and highest point
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/MbSpace.h"
#include "platform/kernel/MbZMap.h"

class MbSolid;

// Spans of material per cell of a grid (cells row by row, x fastest): the
// spans of cell k are levels[2 * first[k]] .. levels[2 * first[k + 1]], each a
// lower and an upper level, from the bottom up, apart from each other.
struct MbColumnSpans {
  MbColumnGrid grid;
  std::vector<std::uint32_t> first;  // Cells() + 1 entries
  std::vector<float> levels;

  std::size_t SpanCount(std::size_t cell) const { return first[cell + 1] - first[cell]; }
  const float* Spans(std::size_t cell) const { return levels.data() + 2 * static_cast<std::size_t>(first[cell]); }
  std::size_t TotalSpans() const { return levels.size() / 2; }
  // Makes the offsets of an empty field over the grid.
  void Reset(const MbColumnGrid& g) {
    grid = g;
    first.assign(g.Cells() + 1, 0);
    levels.clear();
  }
};

// Casts the vertical line through every cell centre of the grid through the
// solid's triangulation (made on a private copy within `deflection` of the
// faces), taken into the system of `into`. Where the line enters the solid
// (through a face turned downwards) a span starts, where it leaves it ends;
// a point exactly on an edge shared by two triangles counts for one of them.
// A line whose crossings do not pair up (a solid that is not closed) takes
// the one span from its lowest to its highest crossing. False when the solid
// is empty, the grid has no cells or the kernel fails.
bool MbSolidColumnSpans(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, double deflection,
                        MbColumnSpans& spans);
