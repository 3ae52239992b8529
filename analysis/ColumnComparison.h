#pragma once
// ColumnComparison: the simulated stock against the part, column by column on
// the stock's grid. Both are given as the spans of material along the
// vertical line through each cell centre (the stock from its columns less
// their gaps, the part from its triangulation cast through the same
// centres); per cell, the excess is the stock's material outside the part,
// the gouges the part's material the stock no longer holds, and the stock
// shown is the stock less the excess. A piece thinner than the tolerance is
// no difference: a face the tool left on the part's surface is not shown as
// a sliver of excess or gouge.
//
// Each result is a field of spans on the same grid; ColumnSpansModel turns
// one into a display model.
#include "platform/kernel/MbColumnCast.h"

class CTessellationObjectFace;
class SimulationStock;

// Thinnest piece of material counted as excess or gouge (mm).
constexpr double kComparisonTolerance = 0.0015;
// Most cells of a grid grown over the part (as many as a stock's grid may hold).
constexpr double kMostComparisonCells = 60e6;

class ColumnComparison {
public:
    void SetTolerance(double t) { tolerance_ = t; }
    // The two fields, on the same grid. False (results empty) when their
    // grids differ.
    bool Run(const MbColumnSpans& stock, const MbColumnSpans& part);

    const MbColumnSpans& Excess() const { return excess_; }
    const MbColumnSpans& Gouges() const { return gouges_; }
    const MbColumnSpans& Shown() const { return shown_; }
    // mm^3
    double ExcessVolume() const { return excessVolume_; }
    double GougeVolume() const { return gougeVolume_; }

    // The stock's material (its columns less their gaps) on `over`: a grid
    // of the stock's cell size whose cells lie on the stock's (its corner a
    // whole number of cells from the stock's); cells outside the stock hold
    // none.
    static MbColumnSpans StockSpans(const SimulationStock& stock, const MbColumnGrid& over);
    // The stock's grid grown by whole cells until it covers the box
    // (min x, y, max x, y, NC); the stock's own grid for a box that is not
    // finite or that would make it hold more than kMostComparisonCells.
    static MbColumnGrid GridOver(const SimulationStock& stock, const double box[4]);

private:
    double tolerance_ = kComparisonTolerance;
    MbColumnSpans excess_, gouges_, shown_;
    double excessVolume_ = 0, gougeVolume_ = 0;
};

// The material of a field as a block mesh on the face (NC through g_LSC to
// world, three vertices per triangle in the face's colour): the tops and the
// bottoms of the spans, one quad per rectangle of cells at one level (runs
// along a row carried over the rows that repeat them), and a wall wherever a
// span stands beside less material of the next cell (the walls of one level
// along a line of cells as one quad). Appends to what
// the face holds; the number of triangles added.
std::size_t ColumnSpansModel(const MbColumnSpans& field, CTessellationObjectFace& face);

// Material volume of a field (mm^3).
double ColumnSpansVolume(const MbColumnSpans& field);
