#pragma once
// SimulationStock: the stock of a simulation run as a grid of material
// columns along NC Z (a Z-map). Every cell of the grid holds one column of
// material from its bottom to its top, sampled at the cell's centre; a cell
// without material has top <= bottom. The tool takes material away by
// lowering the tops of the columns its swept volume covers: the lowest point
// of the tool's envelope above each cell centre is computed in closed form
// for flat, ball and bull-nose ends moving along a straight segment, so a
// step costs the cells it covers and no kernel call.
//
// The tool's body reaches up to its whole length (above the cutting length
// only within the shank's radius): where material stands higher than that
// over a cell, or a narrower neck passes under an overhang (a T-slot cutter),
// the cut takes out an interval below the top and the column keeps the
// material above it; such a column holds gaps, listed per cell.
//
// The grid is divided into square tiles; a cut marks the tiles whose columns
// changed, so that the display can rebuild only those.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// Memory for large arrays of levels: mapped from the system with its pages
// in place (one call instead of a fault per page at the first touch); small
// ones from the heap.
void* AllocateLevels(std::size_t bytes);
void FreeLevels(void* p, std::size_t bytes) noexcept;

// Memory for the large arrays kept per run of a grid's rows: mapped with
// its pages in place as the levels' (never kept for the next grid); small
// ones from the heap.
void* AllocateRunArray(std::size_t bytes);
void FreeRunArray(void* p, std::size_t bytes) noexcept;

// An allocator of such memory whose new elements are left unset: an array
// filled right after it is made is not cleared first.
template <class T, void* (*Allocate)(std::size_t), void (*Free)(void*, std::size_t) noexcept>
struct UnsetAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U, Allocate, Free>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U, Allocate, Free>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { Free(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using ColumnLevels = std::vector<float, UnsetAllocator<float, AllocateLevels, FreeLevels>>;
template <class T>
using RunArray = std::vector<T, UnsetAllocator<T, AllocateRunArray, FreeRunArray>>;

// The cutting shape of a tool, tip at the NC position, axis along NC Z.
struct CutterShape {
    double radius = 0;         // half the diameter
    double cornerRadius = 0;   // 0: flat end; radius: ball end; between: bull-nose
    double cuttingLength = 0;  // fluted length above the tip
    double length = 0;         // whole length; above the cutting length the shank does not cut
    double shankRadius = 0;    // of the part above the cutting length (0: the radius)

    bool IsBall() const { return cornerRadius >= radius - 1e-9 && radius > 0; }
    bool IsFlat() const { return !(cornerRadius > 1e-9); }
};

// Points first..last of a chain (first < last) that lie on one arc in a
// plane of constant Z, as the chords of it: the centre (cx, cy), the radius,
// the angle of points[first] about the centre and the signed sweep from it
// to points[last] (counter-clockwise positive, at most a whole turn).
struct ChainArc {
    int first = 0, last = 0;
    double cx = 0, cy = 0, radius = 0, start = 0, sweep = 0;
};

// What one cut did.
struct StockCutResult {
    double removedVolume = 0;   // mm^3 taken away
    bool shankHit = false;      // material stood above the cutting length of the tool in its way (or
                                // above its whole length, where the holder is)
    int cellsChanged = 0;
};

class SimulationStock {
public:
    static constexpr int kTileCells = 32;
    static constexpr int kChunkCells = 8;

    // Whether cuts may lower eight columns at a time where the processor
    // allows (on by default; the narrower path gives the same grid). Returns
    // the previous setting. For tests and benchmarks.
    static bool UseWideColumns(bool on);

    // An empty grid of nx x ny cells of the size from (x0, y0) (the corner
    // of cell (0, 0)); false when the sizes are not positive or the grid would
    // be larger than maxCells. With `clear` false the columns are left unset,
    // for a caller that fills every one of them next.
    bool Init(double x0, double y0, int nx, int ny, double cell, std::size_t maxCells = 60000000, bool clear = true);
    bool IsEmpty() const { return nx_ == 0 || ny_ == 0; }
    void Clear();

    int Nx() const { return nx_; }
    int Ny() const { return ny_; }
    double Cell() const { return cell_; }
    double X0() const { return x0_; }
    double Y0() const { return y0_; }
    double CentreX(int i) const { return x0_ + (i + 0.5) * cell_; }
    double CentreY(int j) const { return y0_ + (j + 0.5) * cell_; }

    float Top(int i, int j) const
    {
        SettleForRead();
        return top_[Index(i, j)];
    }
    float Bottom(int i, int j) const { return BottomAt(Index(i, j)); }
    // The bottoms of row j (Nx of them).
    const float* BottomRow(int j) const { return bottom_.data() + (bottomUniform_ ? 0 : Index(0, j)); }
    // Whether every column has the same bottom, bit for bit (then kept as a
    // single row), and that level.
    bool UniformBottom(float& level) const
    {
        if (bottomUniform_)
            level = bottom_[0];
        return bottomUniform_;
    }
    // Keeps the bottoms as a single row where they are all equal (a stock
    // as given is mostly flat underneath); for a caller that has just filled
    // the arrays. Nothing changes in what the grid holds.
    void CompactBottoms();
    // A grid whose columns all stand on one level: the tops are left unset,
    // for a caller that fills every one of them next (Init otherwise).
    bool InitOnLevel(double x0, double y0, int nx, int ny, double cell, float bottom,
                     std::size_t maxCells = 60000000);
    // A grid whose tops are left unset and whose bottoms come a band of rows
    // at a time (SetBottomRows), for a caller that fills every column next:
    // bottoms all on one level never take more than a single row.
    bool InitForBottomRows(double x0, double y0, int nx, int ny, double cell, std::size_t maxCells = 60000000);
    // The bottoms of rows [j0, j1) (Nx each, x fastest); rows given again
    // replace those given before.
    void SetBottomRows(int j0, int j1, const float* bottoms);
    // The same with a flag per row: repeats[j - j0] != 0 where row j holds the
    // bottoms of row j - 1 (not given in `bottoms`: that row is not read), and
    // the tops of row j - 1 too (a caller that has not written them passes
    // the same flags to MakeBounds as knownRepeats).
    void SetBottomRows(int j0, int j1, const float* bottoms, const std::uint8_t* repeats);
    bool HasMaterial(int i, int j) const
    {
        SettleForRead();
        return top_[Index(i, j)] > BottomAt(Index(i, j));
    }
    // A whole column from bottom to top (any gaps of it are filled).
    void SetColumn(int i, int j, float bottom, float top);
    // The gaps of the column (lower, upper level each, from the bottom up,
    // strictly between its bottom and top); null when it has none.
    const std::vector<std::array<float, 2>>* Gaps(int i, int j) const;
    // Cells whose column holds gaps.
    std::size_t GapCells() const { return gaps_.size(); }
    // The most gaps any column holds.
    std::size_t MaxGaps() const;
    // The arrays as the ray casting fills them (row by row, x fastest).
    // Whole columns: any gaps are dropped; the bottoms are made a full
    // array again (BottomRow reads them without that).
    ColumnLevels& Tops()
    {
        Settle();
        boundsStale_ = true;
        lastCut_ = false;
        gaps_.clear();
        return top_;
    }
    ColumnLevels& Bottoms()
    {
        Settle();
        boundsStale_ = true;
        lastCut_ = false;
        gaps_.clear();
        ExpandBottoms();
        return bottom_;
    }
    const ColumnLevels& Tops() const
    {
        SettleForRead();
        return top_;
    }

    // Volume of material: the sum of the columns' heights less their gaps
    // times the cell area.
    double Volume() const;
    // Box of the material (min x, y, z, max x, y, z of the columns); false
    // without material.
    bool MaterialBox(double box[6]) const;

    // Takes away what the tool sweeps moving straight from a to b (NC tip
    // positions). The shank test looks at the columns before they are cut.
    StockCutResult CutSegment(const CutterShape& tool, const double a[3], const double b[3]);
    // Takes away what the tool sweeps moving through the points in turn
    // (count points, count - 1 moves): the same grid as CutSegment move by
    // move. A ball-end chain along the rows (one Y, X rising or falling) is
    // cut row by row in one pass, the level moves of a flat end as one
    // swept region; any other chain move by move. The arcs (by their first
    // points, apart) name runs of chords: where the level moves of a flat
    // end are cut as one region, such a run takes the arc's own reach (the
    // annulus about its centre within its angles and the discs about its
    // ends, per row in closed form), within the chords' distance from it.
    StockCutResult CutChain(const CutterShape& tool, const double (*points)[3], int count,
                            const ChainArc* arcs = nullptr, int arcCount = 0);
    // Whether a flat end moving at the level z with its tip within the box
    // (x0, y0)-(x1, y1) can do nothing but lower columns to z: by the bounds
    // of the tiles within its reach, no column there stands above its
    // cutting length or its body, and no column holds gaps. Such moves never
    // meet the shank, and they leave the same grid in any order, one by one
    // or as one chain. False where the bounds cannot tell (before the first
    // cut or MakeBounds).
    bool LevelCutClear(const CutterShape& tool, double z, double x0, double y0, double x1, double y1);

    // Whether every column of the cells [i0, i1) x [j0, j1) stands at one
    // top, bit for bit, as the runs held level over them show without
    // reading the columns (the runs of eight whole, no gaps); then that top.
    // False where the runs cannot tell (before the first cut or MakeBounds,
    // runs not held level, tops that differ).
    bool LevelOver(int i0, int j0, int i1, int j1, float& top) const;
    // Whether every column of the cells [i0, i1) x [j0, j1) is whole (no
    // gaps) and stands at one top, bit for bit; then that top. The highest
    // top of each run is compared first and the runs held level are read
    // from their level, so the columns are read only in runs that reach the
    // top and are not held level; nothing is written out.
    bool StandsAt(int i0, int j0, int i1, int j1, float& top) const;
    // StandsAt over each tile ti of the row of tiles tj with wanted[ti] set:
    // stands[ti] whether it does, tops[ti] the top then (the others are set
    // to 0). The tiles of whole runs are followed row by row together, each
    // row's bounds read in one pass along memory rather than a line per row
    // of every tile.
    void TilesStandAt(int tj, const std::uint8_t* wanted, float* tops, std::uint8_t* stands) const;
    // The tops of the cells [i0, i1) x [j0, j1) (within the grid) into out,
    // row j at out + (j - j0) * stride, column i at (i - i0) in it: the runs
    // held level read from their level, nothing written into the grid (for
    // a reader of one part of the grid at a time, as the display's tiles).
    void CopyTops(int i0, int j0, int i1, int j1, float* out, std::size_t stride) const;
    // Where the tops lie, for a prefetch only (runs held level may not be
    // written out).
    const void* TopsAddress() const { return top_.data(); }
    // The tops as they lie, nothing written out: right after MakeBounds,
    // those of the rows its rowRepeats does not flag are all in place (the
    // rows it flags are the row before's).
    const float* TopsAsLaid() const { return top_.data(); }
    // The list of the runs held level whose tops are not in place, rid of
    // those written out or settled since (it grows with them otherwise)
    // once they are at least half of it.
    void DropWrittenLevelRuns() const;
    // The bounds of the runs that cuts read (the first cut makes them
    // otherwise): the runs of a stock as given, found level, show as such.
    // With rowRepeats, a flag per row of the pass that made them: the row's
    // tops and bottoms equal those of the row before, bit for bit (left
    // empty where the bounds were made already). knownRepeats (a flag per
    // row, or empty) tells rows known to be so already, whose tops need not
    // be in place (as SetBottomRows' repeats tell them): the pass takes them
    // without reading them, their level runs held level with the tops not
    // written, the other runs' tops copied from the row before.
    void MakeBounds(std::vector<std::uint8_t>* rowRepeats = nullptr,
                    const std::vector<std::uint8_t>* knownRepeats = nullptr)
    {
        if (rowRepeats)
            rowRepeats->clear();
        if (boundsStale_ && !IsEmpty())
            UpdateBounds(rowRepeats, knownRepeats);
    }

    // Tiles whose columns changed since the last TakeDirtyTiles.
    int TilesX() const { return (nx_ + kTileCells - 1) / kTileCells; }
    int TilesY() const { return (ny_ + kTileCells - 1) / kTileCells; }
    std::vector<int> TakeDirtyTiles();
    void MarkAllDirty();

    // Memory the grid holds (bytes).
    std::size_t MemoryBytes() const;

private:
    std::size_t Index(int i, int j) const { return static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_) + i; }
    // The cell index of the first column of a run of eight (by its index).
    std::size_t RunStart(std::size_t run) const
    {
        const std::size_t j = run / static_cast<std::size_t>(chunksX_);
        return Index(static_cast<int>(run - j * static_cast<std::size_t>(chunksX_)) * kChunkCells, static_cast<int>(j));
    }
    void MarkDirty(int i0, int j0, int i1, int j1);
    // The highest top of every run of kTileCells cells of a row: runs whose
    // highest top lies below the tool are passed over whole.
    void UpdateBounds(std::vector<std::uint8_t>* rowRepeats = nullptr,
                      const std::vector<std::uint8_t>* knownRepeats = nullptr);
    void UpdateChunk(int chunk, int j);
    // A ball-end chain along the rows (CutChain), row by row; false, with
    // the grid untouched, where it must be cut move by move.
    bool CutRowChain(const CutterShape& tool, const double (*points)[3], int count, StockCutResult& result);
    // A flat-end chain whose points all lie at one level (CutChain), as one
    // swept region: per row the union of the moves' reaches, cut once. The
    // same grid as move by move (a level cut lowers a column to the level
    // however often it passes; the arcs' runs of chords as the arcs); false,
    // with the grid untouched, where it must be cut move by move (gaps,
    // material above the tool's body, no eight-wide path).
    bool CutLevelChain(const CutterShape& tool, const double (*points)[3], int count, StockCutResult& result,
                       const ChainArc* arcs = nullptr, int arcCount = 0);

    // An empty grid of the sizes, its arrays not made yet; false as Init.
    bool Layout(double x0, double y0, int nx, int ny, double cell, std::size_t maxCells);
    float BottomAt(std::size_t k) const { return bottom_[bottomUniform_ ? 0 : k]; }
    // The bottoms as a full array again.
    void ExpandBottoms();

    double x0_ = 0, y0_ = 0, cell_ = 0;
    int nx_ = 0, ny_ = 0;
    // The tops of the runs held level (below) are written out when read.
    mutable ColumnLevels top_;
    // The bottoms: a full array, or a single row where they are all equal
    // (kRowPad more at its end, for the eight-wide loads at a row's end).
    static constexpr std::size_t kRowPad = 8;
    ColumnLevels bottom_;
    bool bottomUniform_ = false;
    // Runs held level: every column of such a run stands at the run's
    // highest level (chunkMax_). A flag per run: 2 where the tops are in
    // place (runs found level when the bounds are made, as the flat top of a
    // stock), 1 where a level cut lowered them all to one level, above all
    // their bottoms, without writing them; the runs flagged 1 are listed
    // (some may have been written out since). Before anything but a level
    // cut reads the tops, the runs flagged 1 are written out and flagged 2
    // (still level, their tops now in place: the next level cut takes them
    // from their level again, however often the display reads the grid);
    // before anything but a cut changes them, every flag is dropped. So the
    // levels of a pocket cost a level per run instead of a pass over its
    // columns.
    mutable RunArray<std::uint8_t> runLevel_;
    mutable std::vector<std::uint32_t> levelRuns_;  // run indices (a grid has fewer than 2^32 runs)
    // The runs of the list written out or settled since it was last rid of
    // them (a run held level again after it counts twice: it only hastens
    // the next clean-up).
    mutable std::size_t staleLevelRuns_ = 0;
    mutable bool levelMarked_ = false;  // runs may be flagged 2
    void Settle() const
    {
        if (!levelRuns_.empty() || levelMarked_)
            SettleAll();
    }
    void SettleAll() const;
    void SettleForRead() const
    {
        if (!levelRuns_.empty())
            WriteOutLevelRuns();
    }
    void WriteOutLevelRuns() const;
    // A bound of the highest run of every tile (cuts only lower the runs, so
    // it holds until the bounds are made again); made tight when found above
    // a level. Whether the tile stands above the level.
    std::vector<float> tileMax_;
    bool TileAbove(int ti, int tj, float level);
    // Whether a tile of the tiles ti0..ti1 of the row of tiles tj stands above the level.
    bool BandAbove(int ti0, int ti1, int tj, float level);
    // Writes out the runs held level over the cells whose centres lie in the
    // box (x0, y0)-(x1, y1), grown by a cell, and drops their flags.
    void SettleBox(double x0, double y0, double x1, double y1) const;
    // Writes out one run's tops if they are not in place and drops its flag.
    void SettleRun(std::size_t run) const;
    RunArray<float> chunkMax_;
    // The highest bottom of every run: where it lies below the tool the
    // bottoms need not be read.
    RunArray<float> chunkBottomMax_;
    int chunksX_ = 0;
    bool boundsStale_ = true;
    std::vector<std::uint8_t> dirty_;
    // The end of the last cut and its tool: a ball-end cut that starts where
    // the last one ended finds the ball at its start already taken away.
    bool lastCut_ = false;
    double lastEnd_[3] = {0, 0, 0};
    double lastRadius_ = 0, lastCorner_ = 0;
    std::vector<int> dirtyList_;
    // The tiles ti0..ti1 of the row of tiles tj that the last MarkDirty
    // marked (tj -1: none): still dirty until the tiles are taken, so the
    // next rows of a cut within them need not look again.
    int markedTj_ = -1, markedTi0_ = 0, markedTi1_ = -1;
    // Lowers the top of column k to z (above its bottom), dropping the gaps
    // above z; the material taken away (mm of column).
    double LowerColumn(std::size_t k, float z);
    // Takes [lo, hi] (hi below the top) out of column k: its bottom rises
    // where lo reaches it, else a gap is added (merged with those it meets);
    // the material taken away (mm of column).
    double CutColumnGap(std::size_t k, float lo, float hi);
    // The gaps of the columns that hold any, by cell index; a flag per run
    // of the rows for the runs holding such a column.
    std::unordered_map<std::size_t, std::vector<std::array<float, 2>>> gaps_;
    RunArray<std::uint8_t> runGaps_;
    // A move of a chain along the rows: the centre's ends in the (x, z)
    // plane, its slope and downward normal there, its lower tip level.
    struct ChainSegment {
        double xa, xb, za, slope, nx, nz, zLow;
    };
    std::vector<ChainSegment> chainScratch_;
    std::vector<float> chainLevels_;
    std::vector<double> chainArrays_;  // the lowest level of a chain over each column of a row
    std::vector<ChainArc> levelArcs_;  // the arcs of the level run a chain cuts
    std::vector<std::array<int, 2>> levelSpans_;  // a row's reaches of the moves of a level chain
    std::vector<std::uint64_t> levelCover_;  // the columns they cover, a bit each
};

// The lowest point, above (cx, cy), of the envelope of the tool moving from
// a to b (tip positions); false when the envelope does not reach over the
// point. Exposed for the tests of the closed forms.
bool LowestToolPoint(const CutterShape& tool, const double a[3], const double b[3], double cx, double cy, double& z);
