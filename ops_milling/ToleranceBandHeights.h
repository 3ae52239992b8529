// Section heights kept out of the bands where a plane comes within a loose
// vertex's or edge's tolerance (CMathFacade::ToleranceBandsLSC): there the
// faces' own sections give way to the kernel's general section, many times
// slower, which decides inside the tolerance how the faces meet.
#pragma once

#include <utility>
#include <vector>

// Vertices and edges of a tolerance above this (a tenth of a micron) are
// loose: solids made here hold 1e-7 mm, files from other systems microns.
constexpr double kLooseTolerance = 1e-4;
// A height inside a band is taken this far beyond its edges, where the
// faces' own sections hold; a band wider than kBandWidest (tolerances of
// tens of microns) is left as it is: sections beyond it would lie too far
// from the heights they stand for.
constexpr double kBandMargin = 1e-5;
constexpr double kBandWidest = 0.05;

// Each height inside one of the bands (ascending; kBandMargin added about
// them, joined where that makes them overlap) gives the two heights just
// beyond the band's edges in its place: both sides of it, as a height by a
// face's end or a vertex stands for the faces on either side.
void StepOverToleranceBands(const std::vector<std::pair<double, double>>& bands, std::vector<double>& heights);
