// Material removal: the stock is a grid of material columns along NC Z; the
// tool lowers the columns it sweeps from one sample to the next. Straight
// elements are cut as one piece; arcs and helices are followed through
// points close enough that their chords stay within a quarter cell of the
// arc. The display is a mesh per tile of the grid, rebuilt for the tiles
// whose columns changed; the stock solid is made from the grid when asked.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "core/LSC.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "display/Unit.h"
#include "shell/Settings.h"

namespace {

// Largest grid the stock may take (cells); a larger stock gets larger cells.
constexpr double kMaxStockCells = 40e6;

// The material of a column from the bottom up: its bottom to its top less
// its gaps; none when it is empty.
std::vector<std::array<double, 2>> MaterialOf(const SimulationStock& grid, int i, int j)
{
    std::vector<std::array<double, 2>> pieces;
    if (!grid.HasMaterial(i, j))
        return pieces;
    double from = grid.Bottom(i, j);
    if (const auto* gaps = grid.Gaps(i, j))
        for (const auto& gap : *gaps) {
            pieces.push_back({from, gap[0]});
            from = gap[1];
        }
    pieces.push_back({from, grid.Top(i, j)});
    return pieces;
}

double GridCell()
{
    const double cell = g_Settings.SimulationCell;
    return cell > 0 && std::isfinite(cell) ? cell : kDefaultStockCell;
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
    grid.Clear();
    initialGrid.Clear();
    stockFrame = -1;
    removedVolume = 0;
    delete pStockModel;
    pStockModel = nullptr;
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
    if (!grid.Init(box[0], box[1], nx, ny, cell, 60000000, false))
        return;
    if (!math.SolidColumnsLSC(stock, grid.X0(), grid.Y0(), nx, ny, cell, grid.Bottoms().data(),
                              grid.Tops().data())) {
        grid.Clear();
        return;
    }
    initialGrid = grid;
    stockFrame = 0;
    grid.MarkAllDirty();
    RebuildStockModel();
}

MbSolid* SimulationEngine::Stock()
{
    if (grid.IsEmpty())
        return nullptr;
    if (!stockSolidCurrent) {
        math.DeleteSolid(pStock);
        pStock = math.SolidFromColumnsLSC(grid.X0(), grid.Y0(), grid.Nx(), grid.Ny(), grid.Cell(),
                                          std::as_const(grid).Bottoms().data(), std::as_const(grid).Tops().data());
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

void SimulationEngine::RebuildStockModel()
{
    if (grid.IsEmpty() || !DisplayObjectFactory()) {
        grid.TakeDirtyTiles();
        return;
    }
    const int tilesX = grid.TilesX(), tilesY = grid.TilesY();
    CModelTessPart* part = nullptr;
    if (!pStockModel) {
        pStockModel = new CModelTess;
        part = new CModelTessPart;
        pStockModel->parts.AddPtr(part);
        pStockModel->partCount = 1;
        for (int t = 0; t < tilesX * tilesY; ++t)
            part->AddFace();
        pStockModel->SetColor(static_cast<std::int32_t>(g_Settings.ColorRegionStock));
        pStockModel->SetTransparency(1.0 - transparency / 100.0);
        grid.MarkAllDirty();
    }
    part = pStockModel->parts[0];
    const std::int32_t colour = static_cast<std::int32_t>(g_Settings.ColorRegionStock);
    const double c = grid.Cell();
    for (int tile : grid.TakeDirtyTiles()) {
        CTessellationObjectFace* face = part->faces[static_cast<std::uint32_t>(tile)];
        face->ClearMesh();
        const int ti = tile % tilesX, tj = tile / tilesX;
        const int i0 = ti * SimulationStock::kTileCells, j0 = tj * SimulationStock::kTileCells;
        const int i1 = std::min(grid.Nx(), i0 + SimulationStock::kTileCells);
        const int j1 = std::min(grid.Ny(), j0 + SimulationStock::kTileCells);
        auto quad = [&](const double p[4][3], double nx, double ny, double nz) {
            // The normal as a world direction.
            double o[3] = {0, 0, 0}, n[3] = {nx, ny, nz};
            g_LSC.LSCToWorld(o[0], o[1], o[2]);
            g_LSC.LSCToWorld(n[0], n[1], n[2]);
            for (int k : {0, 1, 2, 0, 2, 3}) {
                face->AddVertexNC(p[k][0], p[k][1], p[k][2]);
                face->AddNormal(n[0] - o[0], n[1] - o[1], n[2] - o[2]);
                face->indices.AddInt(face->vertexCount++);
                face->colors.AddInt(colour);
            }
        };
        for (int j = j0; j < j1; ++j) {
            const double y = grid.Y0() + j * c;
            // Tops and bottoms: one quad per run of equal columns.
            for (int i = i0; i < i1;) {
                if (!grid.HasMaterial(i, j)) {
                    ++i;
                    continue;
                }
                int e = i;
                const bool gapped = grid.Gaps(i, j) != nullptr;
                while (!gapped && e + 1 < i1 && grid.HasMaterial(e + 1, j) && grid.Top(e + 1, j) == grid.Top(i, j) &&
                       grid.Bottom(e + 1, j) == grid.Bottom(i, j) && !grid.Gaps(e + 1, j))
                    ++e;
                const double xa = grid.X0() + i * c, xb = grid.X0() + (e + 1) * c;
                const double zt = grid.Top(i, j), zb = grid.Bottom(i, j);
                const double top[4][3] = {{xa, y, zt}, {xb, y, zt}, {xb, y + c, zt}, {xa, y + c, zt}};
                const double bottom[4][3] = {{xa, y, zb}, {xa, y + c, zb}, {xb, y + c, zb}, {xb, y, zb}};
                quad(top, 0, 0, 1);
                quad(bottom, 0, 0, -1);
                if (gapped)
                    for (const auto& gap : *grid.Gaps(i, j)) {
                        // The gap's floor faces up, its ceiling down.
                        const double floor[4][3] = {
                            {xa, y, gap[0]}, {xb, y, gap[0]}, {xb, y + c, gap[0]}, {xa, y + c, gap[0]}};
                        const double ceiling[4][3] = {
                            {xa, y, gap[1]}, {xa, y + c, gap[1]}, {xb, y + c, gap[1]}, {xb, y, gap[1]}};
                        quad(floor, 0, 0, 1);
                        quad(ceiling, 0, 0, -1);
                    }
                i = e + 1;
            }
            // Walls of each column above its neighbours on the four sides.
            for (int i = i0; i < i1; ++i) {
                if (!grid.HasMaterial(i, j))
                    continue;
                const double zt = grid.Top(i, j), zb = grid.Bottom(i, j);
                const double x = grid.X0() + i * c;
                const int di[4] = {-1, 1, 0, 0}, dj[4] = {0, 0, -1, 1};
                for (int s = 0; s < 4; ++s) {
                    const int ni = i + di[s], nj = j + dj[s];
                    const bool inside = ni >= 0 && nj >= 0 && ni < grid.Nx() && nj < grid.Ny();
                    // The wall: the column's material less the neighbour's,
                    // piece by piece where either holds gaps.
                    std::vector<std::array<double, 2>> pieces;
                    if (grid.Gaps(i, j) || (inside && grid.Gaps(ni, nj))) {
                        pieces = MaterialOf(grid, i, j);
                        if (inside)
                            for (const auto& m : MaterialOf(grid, ni, nj)) {
                                std::vector<std::array<double, 2>> rest;
                                for (const auto& piece : pieces) {
                                    if (m[1] <= piece[0] || m[0] >= piece[1]) {
                                        rest.push_back(piece);
                                        continue;
                                    }
                                    if (m[0] > piece[0])
                                        rest.push_back({piece[0], m[0]});
                                    if (m[1] < piece[1])
                                        rest.push_back({m[1], piece[1]});
                                }
                                pieces.swap(rest);
                            }
                    } else {
                        double low = zb;
                        if (inside && grid.HasMaterial(ni, nj))
                            low = std::max(zb, static_cast<double>(grid.Top(ni, nj)));
                        if (zt > low)
                            pieces.push_back({low, zt});
                    }
                    for (const auto& piece : pieces) {
                    if (!(piece[1] > piece[0]))
                        continue;
                    double p[4][3];
                    switch (s) {
                    case 0: // -x
                        p[0][0] = p[1][0] = p[2][0] = p[3][0] = x;
                        p[0][1] = y + c, p[1][1] = y, p[2][1] = y, p[3][1] = y + c;
                        break;
                    case 1: // +x
                        p[0][0] = p[1][0] = p[2][0] = p[3][0] = x + c;
                        p[0][1] = y, p[1][1] = y + c, p[2][1] = y + c, p[3][1] = y;
                        break;
                    case 2: // -y
                        p[0][1] = p[1][1] = p[2][1] = p[3][1] = y;
                        p[0][0] = x, p[1][0] = x + c, p[2][0] = x + c, p[3][0] = x;
                        break;
                    default: // +y
                        p[0][1] = p[1][1] = p[2][1] = p[3][1] = y + c;
                        p[0][0] = x + c, p[1][0] = x, p[2][0] = x, p[3][0] = x + c;
                        break;
                    }
                    p[0][2] = p[1][2] = piece[0];
                    p[2][2] = p[3][2] = piece[1];
                    quad(p, di[s], dj[s], 0);
                    }
                }
            }
        }
        face->color = colour;
        face->transparency = 1.0 - transparency / 100.0;
        if (face->vertexCount > 0) {
            // The vertices are in place: the face stands at the NC origin.
            if (face->TryCreateHostObject())
                face->MoveTo(0, 0, 0);
        } else {
            face->Hide();
        }
    }
}

// ---------------------------------------------------------------- cutting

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
            const double* prev = from;
            for (size_t k = arcIndex + 1; k < b && k < arcPoints.size(); ++k) {
                shankClear &= CutPiece(prev, arcPoints[k].data(), cut);
                prev = arcPoints[k].data();
            }
            shankClear &= CutPiece(prev, to, cut);
            // Where the sample lies short of that point, the point stays ahead.
            arcIndex = bestD < 1e-12 ? b : b - 1;
        } else {
            shankClear &= CutPiece(from, to, cut);
        }
    } else {
        shankClear &= CutPiece(from, to, cut);
    }
    if (!replaying)
        stockFrame = -1;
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
    RebuildStockModel();
    // A cut at rapid speed, unless the move is a straight retract upwards.
    const double dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const bool retract = std::fabs(dx) < 0.001 && std::fabs(dy) < 0.001 && dz > 0.001;
    if (unit && unit->Rapid && !retract)
        AddError(kRapidPlungeText);
}
