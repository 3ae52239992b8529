#include "analysis/SimulationStockView.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "analysis/SimulationStock.h"
#include "core/LSC.h"
#include "core/VariantHelpers.h"
#include "display/HostView.h"
#include "platform/com/ComError.h"

namespace {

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

// The four sides of a cell: -x, +x, -y, +y.
constexpr int kSideI[4] = {-1, 1, 0, 0}, kSideJ[4] = {0, 0, -1, 1};

// The quads of one tile into a mesh: NC corners to world vertices, one
// of the six axis directions as the normal of all four.
class TileWriter {
public:
    explicit TileWriter(SimulationStockView::Mesh& mesh) : mesh_(mesh)
    {
        static const double kAxes[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
        double o[3] = {0, 0, 0};
        g_LSC.LSCToWorld(o[0], o[1], o[2]);
        for (int a = 0; a < 6; ++a) {
            double n[3] = {kAxes[a][0], kAxes[a][1], kAxes[a][2]};
            g_LSC.LSCToWorld(n[0], n[1], n[2]);
            for (int k = 0; k < 3; ++k)
                normals_[a][k] = n[k] - o[k];
        }
    }
    // Normals: 0 -x, 1 +x, 2 -y, 3 +y, 4 up, 5 down.
    void Quad(const double p[4][3], int normal)
    {
        const auto base = static_cast<std::int32_t>(mesh_.vertices.size() / 3);
        for (int k = 0; k < 4; ++k) {
            double x = p[k][0], y = p[k][1], z = p[k][2];
            g_LSC.LSCToWorld(x, y, z);
            mesh_.vertices.insert(mesh_.vertices.end(), {x, y, z});
            mesh_.normals.insert(mesh_.normals.end(), normals_[normal], normals_[normal] + 3);
        }
        mesh_.indices.insert(mesh_.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }

    // A wall facing side s (0 -x, 1 +x, 2 -y, 3 +y) in the plane x = at
    // (sides 0, 1) or y = at (2, 3), from `from` to `to` along it (in the
    // order that faces it out) and from z0 up to z1.
    void Wall(int s, double at, double from, double to, double z0, double z1)
    {
        double p[4][3];
        for (int k = 0; k < 4; ++k) {
            const double along = k == 0 || k == 3 ? from : to;
            p[k][0] = s < 2 ? at : along;
            p[k][1] = s < 2 ? along : at;
            p[k][2] = k < 2 ? z0 : z1;
        }
        Quad(p, s);
    }
    // The wall of the cell at (x, y) (its corner, size c) on side s from z0
    // up to z1, facing out.
    void Wall(double x, double y, double c, int s, double z0, double z1)
    {
        double p[4][3];
        switch (s) {
        case 0:
            p[0][0] = p[1][0] = p[2][0] = p[3][0] = x;
            p[0][1] = y + c, p[1][1] = y, p[2][1] = y, p[3][1] = y + c;
            break;
        case 1:
            p[0][0] = p[1][0] = p[2][0] = p[3][0] = x + c;
            p[0][1] = y, p[1][1] = y + c, p[2][1] = y + c, p[3][1] = y;
            break;
        case 2:
            p[0][1] = p[1][1] = p[2][1] = p[3][1] = y;
            p[0][0] = x, p[1][0] = x + c, p[2][0] = x + c, p[3][0] = x;
            break;
        default:
            p[0][1] = p[1][1] = p[2][1] = p[3][1] = y + c;
            p[0][0] = x + c, p[1][0] = x, p[2][0] = x, p[3][0] = x + c;
            break;
        }
        p[0][2] = p[1][2] = z0;
        p[2][2] = p[3][2] = z1;
        Quad(p, s);
    }

private:
    SimulationStockView::Mesh& mesh_;
    double normals_[6][3];
};


// A tile of whole columns (none in it or next to it holds gaps), read straight from the arrays,
// its faces merged where they lie in one plane: tops and bottoms into
// rectangles of equal columns (runs along the rows, continued over the rows
// where a run of the same extent and levels follows), walls into strips
// along the tile's rows (the -y and +y sides) and columns (-x and +x).
void BuildWholeColumns(const SimulationStock& grid, int i0, int j0, int i1, int j1, TileWriter& out)
{
    const float* tops = grid.Tops().data();
    const float* bottoms = grid.Bottoms().data();
    const int nx = grid.Nx(), ny = grid.Ny();
    const double c = grid.Cell(), gx = grid.X0(), gy = grid.Y0();
    auto X = [&](int i) { return gx + i * c; };
    auto Y = [&](int j) { return gy + j * c; };
    auto has = [&](std::size_t k) { return tops[k] > bottoms[k]; };
    // The wall of the cell on side s: from the higher of its bottom and the
    // neighbour's top up to its top; false where there is none.
    auto wall = [&](int i, int j, int s, float& z0, float& z1) {
        const std::size_t k = static_cast<std::size_t>(j) * nx + i;
        if (!has(k))
            return false;
        z0 = bottoms[k];
        z1 = tops[k];
        const int ni = i + kSideI[s], nj = j + kSideJ[s];
        if (ni >= 0 && nj >= 0 && ni < nx && nj < ny) {
            const std::size_t n = static_cast<std::size_t>(nj) * nx + ni;
            if (has(n))
                z0 = std::max(z0, tops[n]);
        }
        return z1 > z0;
    };
    auto flat = [&](int ia, int ib, int ja, int jb, double zt, double zb) {
        const double xa = X(ia), xb = X(ib), ya = Y(ja), yb = Y(jb);
        const double top[4][3] = {{xa, ya, zt}, {xb, ya, zt}, {xb, yb, zt}, {xa, yb, zt}};
        const double bottom[4][3] = {{xa, ya, zb}, {xa, yb, zb}, {xb, yb, zb}, {xb, ya, zb}};
        out.Quad(top, 4);
        out.Quad(bottom, 5);
    };
    // Rectangles still open: the runs of the last row.
    struct Rect {
        int ia, ib, ja;
        float top, bottom;
    };
    std::vector<Rect> open, next;
    // Walls along x open per column: the row they start at and their levels.
    struct Strip {
        int ja = -1;
        float z0 = 0, z1 = 0;
    };
    Strip strips[2][SimulationStock::kTileCells];
    for (int j = j0; j < j1; ++j) {
        const float* t = tops + static_cast<std::size_t>(j) * nx;
        const float* b = bottoms + static_cast<std::size_t>(j) * nx;
        next.clear();
        std::size_t o = 0;
        for (int i = i0; i < i1;) {
            if (!(t[i] > b[i])) {
                ++i;
                continue;
            }
            int e = i + 1;
            while (e < i1 && t[e] == t[i] && b[e] == b[i])
                ++e;
            // The open rectangles left of the run are closed.
            while (o < open.size() && open[o].ia < i) {
                flat(open[o].ia, open[o].ib, open[o].ja, j, open[o].top, open[o].bottom);
                ++o;
            }
            if (o < open.size() && open[o].ia == i && open[o].ib == e && open[o].top == t[i] &&
                open[o].bottom == b[i]) {
                next.push_back(open[o]);
                ++o;
            } else {
                next.push_back({i, e, j, t[i], b[i]});
            }
            i = e;
        }
        for (; o < open.size(); ++o)
            flat(open[o].ia, open[o].ib, open[o].ja, j, open[o].top, open[o].bottom);
        open.swap(next);
        // Walls facing -y and +y: strips along the row.
        for (int s = 2; s < 4; ++s) {
            const double y = s == 2 ? Y(j) : Y(j + 1);
            for (int i = i0; i < i1;) {
                float z0 = 0, z1 = 0;
                if (!wall(i, j, s, z0, z1)) {
                    ++i;
                    continue;
                }
                int e = i + 1;
                float w0 = 0, w1 = 0;
                while (e < i1 && wall(e, j, s, w0, w1) && w0 == z0 && w1 == z1)
                    ++e;
                out.Wall(s, y, s == 2 ? X(i) : X(e), s == 2 ? X(e) : X(i), z0, z1);
                i = e;
            }
        }
        // Walls facing -x and +x: strips along the columns, over the rows.
        for (int s = 0; s < 2; ++s)
            for (int i = i0; i < i1; ++i) {
                Strip& strip = strips[s][i - i0];
                float z0 = 0, z1 = 0;
                const bool here = wall(i, j, s, z0, z1);
                if (strip.ja >= 0 && (!here || z0 != strip.z0 || z1 != strip.z1)) {
                    const double x = s == 0 ? X(i) : X(i + 1);
                    out.Wall(s, x, s == 0 ? Y(j) : Y(strip.ja), s == 0 ? Y(strip.ja) : Y(j), strip.z0, strip.z1);
                    strip.ja = -1;
                }
                if (here && strip.ja < 0)
                    strip = {j, z0, z1};
            }
    }
    for (const Rect& r : open)
        flat(r.ia, r.ib, r.ja, j1, r.top, r.bottom);
    for (int s = 0; s < 2; ++s)
        for (int i = i0; i < i1; ++i) {
            const Strip& strip = strips[s][i - i0];
            if (strip.ja < 0)
                continue;
            const double x = s == 0 ? X(i) : X(i + 1);
            out.Wall(s, x, s == 0 ? Y(j1) : Y(strip.ja), s == 0 ? Y(strip.ja) : Y(j1), strip.z0, strip.z1);
        }
}

} // namespace

void SimulationStockView::BuildTile(const SimulationStock& grid, int tile, Mesh& mesh)
{
    mesh.Clear();
    const int tilesX = grid.TilesX();
    if (grid.IsEmpty() || tile < 0 || tile >= tilesX * grid.TilesY())
        return;
    TileWriter out(mesh);
    const double c = grid.Cell();
    const int ti = tile % tilesX, tj = tile / tilesX;
    const int i0 = ti * SimulationStock::kTileCells, j0 = tj * SimulationStock::kTileCells;
    const int i1 = std::min(grid.Nx(), i0 + SimulationStock::kTileCells);
    const int j1 = std::min(grid.Ny(), j0 + SimulationStock::kTileCells);
    // Whole columns in the tile and around it (the walls read the
    // neighbours): the merged faces; the mesh of a tile never depends on
    // gaps elsewhere in the grid.
    bool gaps = false;
    if (grid.GapCells() > 0)
        for (int j = std::max(0, j0 - 1); j < std::min(grid.Ny(), j1 + 1) && !gaps; ++j)
            for (int i = std::max(0, i0 - 1); i < std::min(grid.Nx(), i1 + 1) && !gaps; ++i)
                gaps = grid.Gaps(i, j) != nullptr;
    if (!gaps) {
        BuildWholeColumns(grid, i0, j0, i1, j1, out);
        return;
    }
    std::vector<std::array<double, 2>> pieces, rest;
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
            out.Quad(top, 4);
            out.Quad(bottom, 5);
            if (gapped)
                for (const auto& gap : *grid.Gaps(i, j)) {
                    // The gap's floor faces up, its ceiling down.
                    const double floor[4][3] = {
                        {xa, y, gap[0]}, {xb, y, gap[0]}, {xb, y + c, gap[0]}, {xa, y + c, gap[0]}};
                    const double ceiling[4][3] = {
                        {xa, y, gap[1]}, {xa, y + c, gap[1]}, {xb, y + c, gap[1]}, {xb, y, gap[1]}};
                    out.Quad(floor, 4);
                    out.Quad(ceiling, 5);
                }
            i = e + 1;
        }
        // Walls of each column above its neighbours on the four sides.
        for (int i = i0; i < i1; ++i) {
            if (!grid.HasMaterial(i, j))
                continue;
            const double zt = grid.Top(i, j), zb = grid.Bottom(i, j);
            const double x = grid.X0() + i * c;
            for (int s = 0; s < 4; ++s) {
                const int ni = i + kSideI[s], nj = j + kSideJ[s];
                const bool inside = ni >= 0 && nj >= 0 && ni < grid.Nx() && nj < grid.Ny();
                // The wall: the column's material less the neighbour's,
                // piece by piece where either holds gaps.
                pieces.clear();
                if (grid.Gaps(i, j) || (inside && grid.Gaps(ni, nj))) {
                    pieces = MaterialOf(grid, i, j);
                    if (inside)
                        for (const auto& m : MaterialOf(grid, ni, nj)) {
                            rest.clear();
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
                for (const auto& piece : pieces)
                    if (piece[1] > piece[0])
                        out.Wall(x, y, c, s, piece[0], piece[1]);
            }
        }
    }
}

SimulationStockView::~SimulationStockView()
{
    try {
        Clear();
    } catch (const ComError&) {
        // The host's view is gone: the tiles go with it.
    }
}

void SimulationStockView::Release(int tile)
{
    ComPtr<zavek::host::ITemporaryMesh>& object = tiles_[static_cast<std::size_t>(tile)];
    if (!object)
        return;
    ComPtr<zavek::host::ITemporaryMesh> gone = object;
    object.Reset();
    --shown_;
    // With no active document the host keeps its objects until it closes.
    if (DisplayActiveDocumentReference() == 0)
        return;
    gone->SetVisible(0, 0);
    gone->Delete();
}

void SimulationStockView::Clear()
{
    for (int t = 0; t < TileCount() && shown_ > 0; ++t)
        Release(t);
    tiles_.clear();
    shown_ = 0;
}

bool SimulationStockView::Update(const SimulationStock& grid, const std::vector<int>& tiles)
{
    if (tiles.empty())
        return true;
    ComPtr<zavek::host::ITemporaryObjects> factory = DisplayObjectFactory();
    if (!factory)
        return false;
    const int count = grid.TilesX() * grid.TilesY();
    if (TileCount() != count) {
        Clear();
        tiles_.resize(static_cast<std::size_t>(count));
    }
    for (int tile : tiles) {
        if (tile < 0 || tile >= count)
            continue;
        BuildTile(grid, tile, scratch_);
        ++tilesSent_;
        if (scratch_.indices.empty()) {
            Release(tile);
            continue;
        }
        ComPtr<zavek::host::ITemporaryMesh>& object = tiles_[static_cast<std::size_t>(tile)];
        if (!object) {
            object = factory->CreateMesh();
            if (!object)
                continue;
            ++shown_;
        }
        Variant v = MakeDoubleArrayVariant(scratch_.vertices);
        Variant n = MakeDoubleArrayVariant(scratch_.normals);
        Variant i = MakeIntArrayVariant(scratch_.indices);
        Variant unused;
        object->SetMesh(v, i, n, unused);
        SendMaterials(*object);
        object->Enable(1);
        object->SetVisible(0, visible_ ? 1 : 0);
        object->Update(1, 0);
    }
    return true;
}

void SimulationStockView::SendMaterials(zavek::host::ITemporaryMesh& object) const
{
    object.SetColor(color_, 0.5, 0.6, 0.8, 0.8, opacity_, 0.5);
}

void SimulationStockView::SetColor(std::int32_t color)
{
    color_ = color;
    for (const auto& object : tiles_)
        if (object)
            SendMaterials(*object);
}

void SimulationStockView::SetOpacity(double opacity)
{
    opacity_ = opacity;
    for (const auto& object : tiles_)
        if (object)
            SendMaterials(*object);
}

void SimulationStockView::SetVisible(bool visible)
{
    visible_ = visible;
    for (const auto& object : tiles_)
        if (object)
            object->SetVisible(0, visible ? 1 : 0);
}

zavek::host::ITemporaryMesh* SimulationStockView::TileObject(int tile) const
{
    return tile >= 0 && tile < TileCount() ? tiles_[static_cast<std::size_t>(tile)].Get() : nullptr;
}
