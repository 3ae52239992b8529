#include "analysis/SimulationStockRuns.h"

#include <algorithm>
#include <cstring>

#include "analysis/SimulationStock.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The end of the run of columns equal to column i (bottom and top, as
// floats compare) along a row of nx.
std::size_t RunEnd(const float* b, const float* t, std::size_t i, std::size_t nx)
{
    std::size_t e = i + 1;
#if defined(__SSE2__)
    const __m128 vb = _mm_set1_ps(b[i]), vt = _mm_set1_ps(t[i]);
    for (; e + 4 <= nx; e += 4) {
        const __m128 same = _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(b + e), vb), _mm_cmpeq_ps(_mm_loadu_ps(t + e), vt));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(same));
        if (mask != 0xF)
            return e + static_cast<std::size_t>(__builtin_ctz(~mask & 0xFu));
    }
#endif
    while (e < nx && b[e] == b[i] && t[e] == t[i])
        ++e;
    return e;
}

} // namespace

void SimulationStockRuns::Clear()
{
    nx_ = ny_ = 0;
    x0_ = y0_ = cell_ = 0;
    runs_.clear();
    runs_.shrink_to_fit();
    bottoms_.clear();
    bottoms_.shrink_to_fit();
    tops_.clear();
    tops_.shrink_to_fit();
}

bool SimulationStockRuns::Keep(const SimulationStock& grid, const std::vector<std::uint8_t>* rowRepeats)
{
    Clear();
    if (grid.IsEmpty() || grid.GapCells() > 0)
        return false;
    // The rows flagged as repeats need not have their tops in place (a stock
    // as given holds them level without writing them): they are taken from
    // the row before's runs, never read.
    const bool flagged = rowRepeats && rowRepeats->size() == static_cast<std::size_t>(grid.Ny());
    const float* top = flagged ? grid.TopsAsLaid() : grid.Tops().data();
    const std::size_t nx = static_cast<std::size_t>(grid.Nx());
    const std::size_t cells = nx * static_cast<std::size_t>(grid.Ny());
    const std::size_t limit = cells * 2 * sizeof(float) / sizeof(Run);
    // Runs along the rows, continued from the end of a row into the next. A
    // row equal to the one before it, bit for bit (a stock as given repeats
    // its rows), has that row's run ends: a comparison instead of the scan.
    const std::size_t rowBytes = nx * sizeof(float);
    std::vector<std::size_t> ends;
    std::vector<std::pair<float, float>> levels;  // the bottom and top of each of those runs
    bool runs = true;
    for (int j = 0; j < grid.Ny() && runs; ++j) {
        const float* b = grid.BottomRow(j);
        const float* t = top + static_cast<std::size_t>(j) * nx;
        const bool repeats =
            j > 0 && (flagged ? (*rowRepeats)[static_cast<std::size_t>(j)] != 0
                              : (b == grid.BottomRow(j - 1) || std::memcmp(b, grid.BottomRow(j - 1), rowBytes) == 0) &&
                                    std::memcmp(t, t - nx, rowBytes) == 0);
        if (!repeats) {
            ends.clear();
            levels.clear();
        }
        for (std::size_t i = 0, n = 0; i < nx; ++n) {
            const std::size_t e = repeats ? ends[n] : RunEnd(b, t, i, nx);
            if (!repeats) {
                ends.push_back(e);
                levels.emplace_back(b[i], t[i]);
            }
            const float bottom = levels[n].first, level = levels[n].second;
            if (i == 0 && !runs_.empty() && runs_.back().bottom == bottom && runs_.back().top == level &&
                runs_.back().count <= UINT32_MAX - e) {
                runs_.back().count += static_cast<std::uint32_t>(e);
            } else if (runs_.size() >= limit) {
                runs = false;
                break;
            } else {
                runs_.push_back({static_cast<std::uint32_t>(e - i), bottom, level});
            }
            i = e;
        }
    }
    if (!runs) {
        runs_.clear();
        runs_.shrink_to_fit();
        bottoms_.resize(cells);
        for (int j = 0; j < grid.Ny(); ++j)
            std::copy_n(grid.BottomRow(j), nx, bottoms_.begin() + static_cast<std::ptrdiff_t>(j * nx));
        const float* all = grid.Tops().data();  // every top in place
        tops_.assign(all, all + cells);
    } else {
        runs_.shrink_to_fit();
    }
    x0_ = grid.X0();
    y0_ = grid.Y0();
    cell_ = grid.Cell();
    nx_ = grid.Nx();
    ny_ = grid.Ny();
    return true;
}

bool SimulationStockRuns::Restore(SimulationStock& grid) const
{
    if (IsEmpty())
        return false;
    const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
    // Runs all on one bottom (bit for bit) give a grid on that level.
    bool level = bottoms_.empty() && !runs_.empty();
    for (const Run& r : runs_)
        level = level && std::memcmp(&r.bottom, &runs_[0].bottom, sizeof r.bottom) == 0;
    if (level ? !grid.InitOnLevel(x0_, y0_, nx_, ny_, cell_, runs_[0].bottom, cells)
              : !grid.Init(x0_, y0_, nx_, ny_, cell_, cells, false))
        return false;
    float* top = grid.Tops().data();
    if (!bottoms_.empty()) {
        std::copy(bottoms_.begin(), bottoms_.end(), grid.Bottoms().data());
        std::copy(tops_.begin(), tops_.end(), top);
    } else {
        float* bottom = level ? nullptr : grid.Bottoms().data();
        // A row inside the run that holds the row before too (the rows of a
        // box) is told to the bounds rather than written: its runs held
        // level with their tops not in place.
        const std::size_t nx = static_cast<std::size_t>(nx_);
        std::vector<std::uint8_t> repeats(static_cast<std::size_t>(ny_), 0);
        bool told = false;
        std::size_t k = 0;
        for (const Run& r : runs_) {
            if (bottom)
                std::fill_n(bottom + k, r.count, r.bottom);
            const std::size_t end = k + r.count;
            // Rows j0 .. j1 - 1 lie in this run whole; from the second on each
            // repeats the one before.
            const std::size_t j0 = (k + nx - 1) / nx, j1 = end / nx;
            if (j1 >= j0 + 2) {
                std::fill_n(top + k, j0 * nx + nx - k, r.top);
                std::fill(repeats.begin() + static_cast<std::ptrdiff_t>(j0 + 1),
                          repeats.begin() + static_cast<std::ptrdiff_t>(j1), std::uint8_t(1));
                std::fill_n(top + j1 * nx, end - j1 * nx, r.top);
                told = true;
            } else {
                std::fill_n(top + k, r.count, r.top);
            }
            k = end;
        }
        if (told)
            grid.MakeBounds(nullptr, &repeats);
    }
    grid.MarkAllDirty();
    return true;
}

std::size_t SimulationStockRuns::MemoryBytes() const
{
    return runs_.capacity() * sizeof(Run) + (bottoms_.capacity() + tops_.capacity()) * sizeof(float);
}
