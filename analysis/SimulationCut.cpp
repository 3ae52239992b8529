// Material removal: the stock is a grid of material columns along NC Z; the
// tool lowers the columns it sweeps from one sample to the next. Straight
// elements are cut as one piece; arcs and helices are followed through
// points close enough that their chords stay within a quarter cell of the
// arc (a level arc of a flat end is cut as the arc itself where its chords
// would be cut as one region). The display (SimulationStockView) is a host mesh per tile of the grid,
// sent again for the tiles whose columns changed, at most once a screen frame
// during a run; the stock solid is made from the grid when asked.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "core/LSC.h"
#include "display/HostView.h"
#include "display/Unit.h"
#include "platform/os/Clock.h"
#include "platform/os/Memory.h"
#include "shell/Settings.h"

namespace {

// Largest grid the stock may take (cells); a larger stock gets larger cells.
constexpr double kMaxStockCells = 40e6;

double GridCell()
{
    const double cell = g_Settings.SimulationCell;
    return cell > 0 && std::isfinite(cell) ? cell : kDefaultStockCell;
}

// The circle of the points where they all lie on one, in a plane of
// constant Z, within a millionth of a millimetre (radius 0 where not).
ChainArc CircleOfPoints(const std::vector<std::array<double, 3>>& p)
{
    ChainArc c;
    const std::size_t n = p.size();
    if (n < 3)
        return c;
    for (const auto& q : p)
        if (q[2] != p[0][2] || !std::isfinite(q[0]) || !std::isfinite(q[1]))
            return c;
    // Three points a third of the way apart (a whole circle ends where it starts).
    const std::array<double, 3>& a = p[0];
    const std::array<double, 3>& b = p[n / 3];
    const std::array<double, 3>& e = p[2 * n / 3];
    const double bx = b[0] - a[0], by = b[1] - a[1], ex = e[0] - a[0], ey = e[1] - a[1];
    const double d = 2 * (bx * ey - by * ex);
    if (!(std::fabs(d) > 1e-12))
        return c;
    const double b2 = bx * bx + by * by, e2 = ex * ex + ey * ey;
    const double ux = (ey * b2 - by * e2) / d, uy = (bx * e2 - ex * b2) / d;
    const double cx = a[0] + ux, cy = a[1] + uy, radius = std::hypot(ux, uy);
    const double tol = 1e-6 + 1e-9 * radius;
    for (const auto& q : p)
        if (!(std::fabs(std::hypot(q[0] - cx, q[1] - cy) - radius) <= tol))
            return c;
    c.cx = cx;
    c.cy = cy;
    c.radius = radius;
    return c;
}

// The arc of the circle through the points in turn (the first to the last,
// each step less than a half turn the same way), the points those of it;
// false where they leave the circle or turn back.
bool ArcThrough(const ChainArc& circle, const std::vector<std::array<double, 3>>& p, ChainArc& arc)
{
    if (!(circle.radius > 0) || p.size() < 2)
        return false;
    const double tol = 1e-6 + 1e-9 * circle.radius;
    double sweep = 0;
    int sense = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const double x = p[k][0] - circle.cx, y = p[k][1] - circle.cy;
        if (!(std::fabs(std::hypot(x, y) - circle.radius) <= tol) || p[k][2] != p[0][2])
            return false;
        if (k == 0)
            continue;
        const double px = p[k - 1][0] - circle.cx, py = p[k - 1][1] - circle.cy;
        const double step = std::atan2(px * y - py * x, px * x + py * y);
        if (step == 0)
            continue;
        const int s = step > 0 ? 1 : -1;
        if (sense && s != sense)
            return false;
        sense = s;
        sweep += step;
    }
    constexpr double kTurn = 2 * 3.14159265358979323846;
    if (!sense || std::fabs(sweep) > kTurn + 1e-9)
        return false;
    arc = circle;
    arc.first = 0;
    arc.last = static_cast<int>(p.size()) - 1;
    arc.start = std::atan2(p[0][1] - circle.cy, p[0][0] - circle.cx);
    arc.sweep = std::clamp(sweep, -kTurn, kTurn);
    return true;
}

} // namespace

void SimulationEngine::SetCutter(double diameter, double length)
{
    cutter = CutterShape();
    cutter.radius = diameter > 0 ? diameter / 2 : 0;
    cutter.length = length > 0 ? length : 0;
    cutter.cuttingLength = cutter.length;
    cutter.shankRadius = cutter.radius;
}

void SimulationEngine::ReleaseStockSolid()
{
    math.DeleteSolid(pStock);
    pStock = nullptr;
    stockSolidCurrent = false;
}

void SimulationEngine::SetStock(MbSolid* stock)
{
    ReleaseStockSolid();
    heldMoves.clear();
    heldArcs.clear();
    grid.Clear();
    initialGrid.Clear();
    stockFrame = -1;
    removedVolume = 0;
    stockView.Clear();
    if (!stock)
        return;
    double box[6] = {0, 0, 0, 0, 0, 0};
    math.SolidBoxLSC(stock, box[3], box[4], box[5], box[0], box[1], box[2]);
    const double sx = box[3] - box[0], sy = box[4] - box[1];
    if (!(sx > 0) || !(sy > 0))
        return;
    double cell = GridCell();
    if (sx / cell * (sy / cell) > kMaxStockCells)
        cell = std::sqrt(sx * sy / kMaxStockCells);
    const int nx = std::max(1, static_cast<int>(std::ceil(sx / cell - 1e-9)));
    const int ny = std::max(1, static_cast<int>(std::ceil(sy / cell - 1e-9)));
    // What the plan's computation and an earlier run freed goes back first:
    // the grid's arrays come on top of what is in use.
    zavek::os::ReturnFreeMemory();
    // The bottoms come a band of rows at a time: a stock on one level (as a
    // box) never holds a whole array of them.
    if (!grid.InitForBottomRows(box[0], box[1], nx, ny, cell, 60000000))
        return;
    bool bottoms = false;
    // The rows the fill repeats (a prism's rows that cross its outline where
    // the row before does: every row of a box) come as flags, their bottoms
    // not copied.
    std::vector<std::uint8_t> filledRepeats(static_cast<std::size_t>(ny), 0);
    if (!math.SolidColumnRowsLSC(stock, grid.X0(), grid.Y0(), nx, ny, cell, grid.Tops().data(),
                                 [&](int j0, int j1, const float* rows, const std::uint8_t* repeats) {
                                     grid.SetBottomRows(j0, j1, rows, repeats);
                                     for (int j = std::max(j0, 0); j < std::min(j1, ny); ++j)
                                         filledRepeats[static_cast<std::size_t>(j)] = repeats[j - j0];
                                     bottoms = true;
                                 }) ||
        !bottoms) {
        grid.Clear();
        return;
    }
    grid.CompactBottoms();
    // The bounds the display and the first cut read, made here: their pass
    // over the rows takes those the fill repeats and tells which rows repeat
    // the row before, so the stock kept as runs does not read the rows again.
    std::vector<std::uint8_t> rowRepeats;
    grid.MakeBounds(&rowRepeats, &filledRepeats);
    filledRepeats = std::vector<std::uint8_t>();
    initialGrid.Keep(grid, &rowRepeats);
    stockFrame = 0;
    grid.MarkAllDirty();
    RefreshStockDisplay(true);
}

MbSolid* SimulationEngine::Stock()
{
    CutHeldMoves();
    if (grid.IsEmpty())
        return nullptr;
    if (!stockSolidCurrent) {
        math.DeleteSolid(pStock);
        // The bottoms as a full array (the grid may keep them as one row).
        std::vector<float> bottoms(static_cast<std::size_t>(grid.Nx()) * grid.Ny());
        for (int j = 0; j < grid.Ny(); ++j)
            std::copy_n(grid.BottomRow(j), grid.Nx(), bottoms.begin() + static_cast<std::ptrdiff_t>(j) * grid.Nx());
        pStock = math.SolidFromColumnsLSC(grid.X0(), grid.Y0(), grid.Nx(), grid.Ny(), grid.Cell(), bottoms.data(),
                                          std::as_const(grid).Tops().data());
        bottoms = std::vector<float>();
        // A surface too finely shaped for a solid of boxes: the columns taken
        // together in squares of 2, 4, ... cells, each square from the lowest
        // bottom to the highest top of its columns (no material is lost).
        for (int k = 2; !pStock && k <= 64; k *= 2) {
            const int nx = (grid.Nx() + k - 1) / k, ny = (grid.Ny() + k - 1) / k;
            std::vector<float> bottom(static_cast<size_t>(nx) * ny), top(bottom.size());
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    float lo = 0, hi = 0;
                    bool any = false;
                    for (int jj = j * k; jj < std::min(grid.Ny(), (j + 1) * k); ++jj)
                        for (int ii = i * k; ii < std::min(grid.Nx(), (i + 1) * k); ++ii)
                            if (grid.HasMaterial(ii, jj)) {
                                lo = any ? std::min(lo, grid.Bottom(ii, jj)) : grid.Bottom(ii, jj);
                                hi = any ? std::max(hi, grid.Top(ii, jj)) : grid.Top(ii, jj);
                                any = true;
                            }
                    bottom[static_cast<size_t>(j) * nx + i] = lo;
                    top[static_cast<size_t>(j) * nx + i] = hi;
                }
            pStock = math.SolidFromColumnsLSC(grid.X0(), grid.Y0(), nx, ny, grid.Cell() * k, bottom.data(), top.data());
        }
        // Gaps cut below the tops: taken out of the solid layer by layer
        // (the first gap of every column, then the second, ...). Where the
        // kernel fails the solid keeps the gaps' material.
        const std::size_t layers = pStock ? grid.MaxGaps() : 0;
        for (std::size_t layer = 0; layer < layers; ++layer) {
            std::vector<float> bottom(std::as_const(grid).Tops().size(), 0.0f), top(bottom.size(), 0.0f);
            for (int j = 0; j < grid.Ny(); ++j)
                for (int i = 0; i < grid.Nx(); ++i)
                    if (const auto* gaps = grid.Gaps(i, j))
                        if (gaps->size() > layer) {
                            const std::size_t k = static_cast<std::size_t>(j) * grid.Nx() + i;
                            bottom[k] = (*gaps)[layer][0];
                            top[k] = (*gaps)[layer][1];
                        }
            MbSolid* cut = math.SolidFromColumnsLSC(grid.X0(), grid.Y0(), grid.Nx(), grid.Ny(), grid.Cell(),
                                                   bottom.data(), top.data());
            if (!cut)
                continue;
            Bstr text;
            if (MbSolid* rest = math.BooleanDifference(pStock, cut, text, 0))
                pStock = rest;
            math.DeleteSolid(cut);
        }
        stockSolidCurrent = true;
    }
    return pStock;
}

// ---------------------------------------------------------------- display

void SimulationEngine::RefreshStockDisplay(bool now)
{
    if (grid.IsEmpty()) {
        grid.TakeDirtyTiles();
        return;
    }
    if (!now && zavek::os::MonotonicMs() - lastStockRefresh < stockRefreshGap)
        return;
    // The moves held back first (the refresh's own time is taken after them).
    CutHeldMoves();
    const std::int64_t time = zavek::os::MonotonicMs();
    lastStockRefresh = time;
    if (stockView.IsEmpty()) {
        stockView.SetColor(static_cast<std::int32_t>(g_Settings.ColorRegionStock));
        stockView.SetOpacity(1.0 - transparency / 100.0);
    }
    // Without a 3D view the tiles wait for one; a view that shows none of
    // them yet gets them all.
    if (!DisplayObjectFactory())
        return;
    if (stockView.TileCount() != grid.TilesX() * grid.TilesY())
        grid.MarkAllDirty();
    // The runs found level show the tiles that stand level without reading
    // their columns (the first cut would make the bounds all the same).
    grid.MakeBounds();
    stockView.Update(grid, grid.TakeDirtyTiles());
    // The next refresh comes a screen frame after this one ended, and no
    // sooner than twice the time this one took: a display slower than the
    // screen takes at most a third of a run.
    const std::int64_t end = zavek::os::MonotonicMs();
    lastStockRefresh = end;
    stockRefreshGap = stockRefreshMs > 0 ? std::max<std::int64_t>(stockRefreshMs, 2 * (end - time)) : 0;
}

// ---------------------------------------------------------------- cutting

bool SimulationEngine::HoldLevelMoves(const std::array<double, 3>* points, std::size_t count, const ChainArc* arc)
{
    if (count < 2 || !cutter.IsFlat()) {
        CutHeldMoves();
        return false;
    }
    const double z = points[0][2];
    double box[4] = {points[0][0], points[0][1], points[0][0], points[0][1]};
    for (std::size_t k = 0; k < count; ++k) {
        if (points[k][2] != z) {
            CutHeldMoves();
            return false;
        }
        box[0] = std::min(box[0], points[k][0]), box[1] = std::min(box[1], points[k][1]);
        box[2] = std::max(box[2], points[k][0]), box[3] = std::max(box[3], points[k][1]);
    }
    // The chain goes on where the moves held last end, at their level, with their tool.
    const bool goesOn = !heldMoves.empty() && heldMoves.back() == points[0] && heldTool.radius == cutter.radius &&
                        heldTool.cornerRadius == cutter.cornerRadius && heldTool.cuttingLength == cutter.cuttingLength &&
                        heldTool.length == cutter.length && heldTool.shankRadius == cutter.shankRadius;
    // A bound on the chain's length: a row's reaches of it stay few.
    constexpr std::size_t kMostHeld = 4096;
    if (!goesOn || heldMoves.size() + count > kMostHeld)
        CutHeldMoves();
    // An arc's own reach lies out past its chords' by their distance from it
    // (at most a quarter cell, CutStock): the box takes that in.
    const double bulge = arc ? grid.Cell() / 2 : 0;
    if (!grid.LevelCutClear(cutter, z, box[0] - bulge, box[1] - bulge, box[2] + bulge, box[3] + bulge)) {
        CutHeldMoves();
        return false;
    }
    if (heldMoves.empty()) {
        heldMoves.push_back(points[0]);
        heldTool = cutter;
    }
    if (arc) {
        heldArcs.push_back(*arc);
        heldArcs.back().first = static_cast<int>(heldMoves.size()) - 1;
        heldArcs.back().last = heldArcs.back().first + static_cast<int>(count) - 1;
    }
    heldMoves.insert(heldMoves.end(), points + 1, points + count);
    return true;
}

bool SimulationEngine::CutHeldMoves() const
{
    // The grid's readers are const; the moves held back are part of what it holds.
    auto* self = const_cast<SimulationEngine*>(this);
    if (heldMoves.size() < 2) {
        self->heldMoves.clear();
        self->heldArcs.clear();
        return false;
    }
    const StockCutResult r =
        self->grid.CutChain(heldTool, reinterpret_cast<const double(*)[3]>(heldMoves.data()),
                            static_cast<int>(heldMoves.size()), heldArcs.data(), static_cast<int>(heldArcs.size()));
    self->heldMoves.clear();
    self->heldArcs.clear();
    if (!(r.cellsChanged > 0))
        return false;
    self->removedVolume += r.removedVolume;
    self->stockSolidCurrent = false;
    return true;
}

bool SimulationEngine::CutPiece(const double from[3], const double to[3], bool& cut)
{
    const StockCutResult r = grid.CutSegment(cutter, from, to);
    if (r.cellsChanged > 0) {
        cut = true;
        removedVolume += r.removedVolume;
    }
    return !r.shankHit;
}

void SimulationEngine::CutStock(const SimulationSample& sample, const double from[3])
{
    if (grid.IsEmpty() || !(cutter.radius > 0))
        return;
    const double to[3] = {sample.point.x, sample.point.y, sample.point.z};
    bool cut = false, shankClear = true;
    const CUnit* unit = sample.unit;
    // A run's feed moves may wait for the display's next refresh (HoldLevelMoves).
    const bool mayHold = !replaying && unit && !unit->Rapid;
    bool held = false;
    auto cutPiece = [&] {
        const std::array<double, 3> piece[2] = {{from[0], from[1], from[2]}, {to[0], to[1], to[2]}};
        held = mayHold && HoldLevelMoves(piece, 2);
        if (held)
            return;
        CutHeldMoves();
        shankClear &= CutPiece(from, to, cut);
    };
    if (unit && unit->Kind == 'A') {
        // The arc divided once, so that no chord leaves it by more than a
        // quarter cell; the piece of it from the previous sample to this one.
        if (unit != arcUnit) {
            arcUnit = unit;
            arcIndex = 0;
            arcPoints.clear();
            const double radius = static_cast<const CArcUnit*>(unit)->Radius;
            const double sag = grid.Cell() / 4;
            const double step = radius > sag ? std::max(1e-3, 2 * std::sqrt(2 * radius * sag - sag * sag)) : radius;
            CCountedArray<CountedPoint3D> raw(64);
            unit->Discretize3D(raw, std::max(step, 1e-3), false);
            for (std::uint32_t k = 0; k < raw.Count(); ++k)
                arcPoints.push_back({raw[k].x, raw[k].y, raw[k].z});
            arcCircle = CircleOfPoints(arcPoints);
        }
        if (arcPoints.size() >= 2) {
            // The arc is played forwards: the piece ends at the point after
            // the last one reached that lies nearest to the sample (a whole
            // circle played in one sample ends at its last point, not its first).
            size_t b = arcIndex + 1;
            double bestD = 1e300;
            for (size_t k = arcIndex + 1; k < arcPoints.size(); ++k) {
                const double d = std::pow(arcPoints[k][0] - to[0], 2) + std::pow(arcPoints[k][1] - to[1], 2) +
                                 std::pow(arcPoints[k][2] - to[2], 2);
                if (d <= bestD) {
                    bestD = d;
                    b = k;
                }
            }
            // The pieces of the arc from the previous sample to this one, as
            // one chain (a flat end at one level cuts them as one region).
            arcPiece.clear();
            arcPiece.push_back({from[0], from[1], from[2]});
            for (size_t k = arcIndex + 1; k < b && k < arcPoints.size(); ++k)
                arcPiece.push_back(arcPoints[k]);
            arcPiece.push_back({to[0], to[1], to[2]});
            // A level arc is cut as itself where its chords are cut as one region.
            ChainArc arc;
            const bool onArc = ArcThrough(arcCircle, arcPiece, arc);
            held = mayHold && HoldLevelMoves(arcPiece.data(), arcPiece.size(), onArc ? &arc : nullptr);
            if (!held) {
                CutHeldMoves();
                const StockCutResult r =
                    grid.CutChain(cutter, reinterpret_cast<const double(*)[3]>(arcPiece.data()),
                                  static_cast<int>(arcPiece.size()), onArc ? &arc : nullptr, onArc ? 1 : 0);
                if (r.cellsChanged > 0) {
                    cut = true;
                    removedVolume += r.removedVolume;
                }
                shankClear &= !r.shankHit;
            }
            // Where the sample lies short of that point, the point stays ahead.
            arcIndex = bestD < 1e-12 ? b : b - 1;
        } else {
            cutPiece();
        }
    } else {
        cutPiece();
    }
    if (!replaying)
        stockFrame = -1;
    if (held) {
        // Cut when the display's next refresh is due, and shown then.
        if (zavek::os::MonotonicMs() - lastStockRefresh >= stockRefreshGap && CutHeldMoves())
            RefreshStockDisplay(false);
        return;
    }
    if (!shankClear && messages && !replaying) {
        // Material above the cutting length: the shank runs into the stock.
        messages->AddError(playedFrameNumber,
                           SimulationRowPrefix(true, playedFrameNumber) + u"соударение \"инструмент-" + kStockName +
                               u"\"",
                           true);
        stockCollision = true;
    }
    if (!cut)
        return;
    stockSolidCurrent = false;
    if (replaying)
        return;
    RefreshStockDisplay(false);
    // A cut at rapid speed, unless the move is a straight retract upwards.
    const double dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const bool retract = std::fabs(dx) < 0.001 && std::fabs(dy) < 0.001 && dz > 0.001;
    if (unit && unit->Rapid && !retract)
        AddError(kRapidPlungeText);
}
