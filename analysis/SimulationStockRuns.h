#pragma once
// SimulationStockRuns: a column grid kept compactly, as runs of equal
// columns (bottom and top) in the grid's row order, for the stock as it was
// given: a run goes back to it without the second full grid a copy would
// hold. A box stock is a run per row or less; a stock whose columns all
// differ is kept as its two arrays, never larger than a copy.
#include <cstddef>
#include <cstdint>
#include <vector>

class SimulationStock;

class SimulationStockRuns {
public:
    // Keeps the grid's columns; false (and nothing kept) for an empty grid
    // or one whose columns hold gaps (a stock as given has none). With
    // rowRepeats (a flag per row, as SimulationStock::MakeBounds gives them
    // for the grid as it stands), a flagged row is taken as equal to the row
    // before it without comparing them.
    bool Keep(const SimulationStock& grid, const std::vector<std::uint8_t>* rowRepeats = nullptr);
    // The grid as it was kept (its cells, origin and columns, no gaps, every
    // tile to be shown again); false, with the grid untouched, when nothing
    // is kept.
    bool Restore(SimulationStock& grid) const;
    bool IsEmpty() const { return nx_ == 0; }
    void Clear();
    std::size_t MemoryBytes() const;
    std::size_t RunCount() const { return runs_.size(); }

private:
    struct Run {
        std::uint32_t count;
        float bottom, top;
    };
    double x0_ = 0, y0_ = 0, cell_ = 0;
    int nx_ = 0, ny_ = 0;
    std::vector<Run> runs_;
    // Where runs would take more room than the columns themselves.
    std::vector<float> bottoms_, tops_;
};
