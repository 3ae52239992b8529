// Columns of material along a Z axis: the kernel side of a height-field
// stock. A solid is turned into one column per cell of a regular grid by
// casting a vertical ray through each cell centre; a grid of columns is turned
// back into a solid bounded by the columns' tops, bottoms and walls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/kernel/MbSolid.h"
#include "platform/kernel/MbSpace.h"

// A grid of nx x ny square cells of the size, its corner at (x0, y0).
struct MbColumnGrid {
  double x0 = 0, y0 = 0, cell = 0;
  int nx = 0, ny = 0;
  std::size_t Cells() const { return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny); }
};

inline MbColumnGrid MakeColumnGrid(double x0, double y0, int nx, int ny, double cell) {
  return MbColumnGrid{x0, y0, cell, nx, ny};
}

// Fills bottom and top (nx * ny values each, x fastest) with the lowest and
// the highest point where the vertical line through each cell centre meets
// the solid, taken into the system of `into`. A line that misses the solid
// gets bottom = top. A prism along Z (vertical plane sides, plane caps at its
// lowest and highest level) is filled row by row from its outline. Else a
// block of cells whose corner rays meet the same two plane faces, and over
// which no other face lies, is filled from its corners (exact for planes);
// other blocks are divided down to single cells. False when the solid is
// empty or the kernel fails.
bool MbSolidColumns(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* bottom,
                    float* top);

// Rows [j0, j1) of the bottoms (x fastest), valid during the call.
using MbColumnBottoms = std::function<void(int j0, int j1, const float* bottom)>;
// The same columns, the bottoms handed over a band of rows at a time instead
// of filling a whole array (a stock on one level keeps a single row of
// them). A band may be handed again where the casting starts over: the last
// one handed holds. After a failure the bands handed mean nothing.
bool MbSolidColumns(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* top,
                    const MbColumnBottoms& bottoms);

// Rows [j0, j1) of the bottoms as above, with a flag per row: repeats[k] != 0
// where row j0 + k holds the tops and the bottoms of the row before it, bit
// for bit; such a row's bottoms are not written in the band (they are the row
// before's), nor its tops in the array. Valid during the call.
using MbColumnBottomRows =
    std::function<void(int j0, int j1, const float* bottom, const std::uint8_t* repeats)>;
// The same columns, the rows a prism repeats told instead of copied (a box
// writes its first row of bottoms once, and the tops of a row only where it
// is not told).
bool MbSolidColumnRows(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* top,
                       const MbColumnBottomRows& bottoms);

// A solid of the columns (cells with top above bottom), made straight from
// the grid: the tops of the rectangles of columns of equal top, the bottoms of
// those of equal bottom (runs along each row merged with the same runs of the
// rows after it) and the walls where neighbouring columns differ, sharing
// their vertices and edges; one solid per piece of material (columns that meet
// through faces), a compound when there are several. Null without material,
// for a column that is not finite, when the kernel fails or when the
// rectangles of tops or of bottoms are more than maxBoxes.
MbSolid* MbSolidFromColumns(const MbColumnGrid& grid, const float* bottom, const float* top,
                            std::size_t maxBoxes = 20000);
