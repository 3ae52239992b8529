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

private:
    SimulationStockView::Mesh& mesh_;
    double normals_[6][3];
};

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
            const int di[4] = {-1, 1, 0, 0}, dj[4] = {0, 0, -1, 1};
            for (int s = 0; s < 4; ++s) {
                const int ni = i + di[s], nj = j + dj[s];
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
                    out.Quad(p, s);
                }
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
