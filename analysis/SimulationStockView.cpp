#include "analysis/SimulationStockView.h"
#include "analysis/AxisNormals.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/SimulationStock.h"
#include "core/LSC.h"
#include "core/VariantHelpers.h"
#include "display/HostView.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"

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
// of the six axis directions as the normal of all four. The corners go to
// the world as g_LSC.LSCToWorld takes them, term for term (the same
// vertices), without a call per corner.
class TileWriter {
public:
    explicit TileWriter(SimulationStockView::Mesh& mesh) : mesh_(mesh)
    {
        NcAxisNormalsInWorld(normals_);
        valid_ = g_LSC.IsValid();
        std::copy_n(g_LSC.cof, 9, cof_);
        det_ = g_LSC.det;
        origin_[0] = g_LSC.ox, origin_[1] = g_LSC.oy, origin_[2] = g_LSC.oz;
    }
    // Normals: 0 -x, 1 +x, 2 -y, 3 +y, 4 up, 5 down.
    void Quad(const double p[4][3], int normal)
    {
        const auto base = static_cast<std::int32_t>(mesh_.vertices.size() / 3);
        double v[12], n[12];
        const double* axis = normals_[normal];
        for (int k = 0; k < 4; ++k) {
            const double px = p[k][0], py = p[k][1], pz = p[k][2];
            double* w = v + 3 * k;
            if (valid_) {
                w[0] = (cof_[0] * px + cof_[1] * py + cof_[2] * pz) / det_ + origin_[0];
                w[1] = (cof_[3] * px + cof_[4] * py + cof_[5] * pz) / det_ + origin_[1];
                w[2] = (cof_[7] * px + cof_[8] * py + cof_[6] * pz) / det_ + origin_[2];
            } else {
                w[0] = px, w[1] = py, w[2] = pz;
            }
            n[3 * k] = axis[0], n[3 * k + 1] = axis[1], n[3 * k + 2] = axis[2];
        }
        const std::int32_t t[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
        mesh_.vertices.insert(mesh_.vertices.end(), v, v + 12);
        mesh_.normals.insert(mesh_.normals.end(), n, n + 12);
        mesh_.indices.insert(mesh_.indices.end(), t, t + 6);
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
    bool valid_ = false;
    double cof_[9], det_ = 1, origin_[3];
};


// What BuildWholeColumns keeps from tile to tile (no allocation per tile
// once it has grown).
struct WholeColumnsScratch {
    // Rectangles still open: the runs of the last row.
    struct Rect {
        int ia, ib, ja;
        float top, bottom;
    };
    std::vector<Rect> open, next;
    // A wall along x open at a column: the row it starts at and its levels.
    struct Strip {
        int ja = -1;
        float z0 = 0, z1 = 0;
    };
    // Per layer of the walls (above and below the neighbour) and side.
    Strip strips[2][2][SimulationStock::kTileCells];
    std::vector<int> openStrips[2][2], nextStrips[2][2], candidates[2];
    // The tops of the tile and of the columns beside it.
    std::vector<float> tops;
};

// A row of the tops a tile reads, by the grid's column index.
struct TopRow {
    const float* at;  // the tops of the row from column `from` on
    int from;
    float operator[](int i) const { return at[i - from]; }
};

// Whether two rows (tops ta, tb and bottoms ba, bb) hold the same columns
// over [ia, ib), bit for bit: equal rows have no walls between them and the
// same runs. Null bottoms: the grid's bottoms are all one level.
bool SameRows(const float* ta, const float* tb, const float* ba, const float* bb, int ia, int ib)
{
    int i = ia;
#if defined(__SSE2__)
    // Four columns at a time.
    __m128i wide = _mm_setzero_si128();
    if (ba) {
        for (; i + 4 <= ib; i += 4) {
            const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ta + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(tb + i)));
            const __m128i y = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ba + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bb + i)));
            wide = _mm_or_si128(wide, _mm_or_si128(x, y));
        }
    } else {
        for (; i + 4 <= ib; i += 4)
            wide = _mm_or_si128(wide, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ta + i)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(tb + i))));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    std::uint32_t diff = 0;
    for (; i < ib; ++i) {
        std::uint32_t x, y;
        std::memcpy(&x, ta + i, sizeof x);
        std::memcpy(&y, tb + i, sizeof y);
        diff |= x ^ y;
        if (ba) {
            std::memcpy(&x, ba + i, sizeof x);
            std::memcpy(&y, bb + i, sizeof y);
            diff |= x ^ y;
        }
    }
    return diff == 0;
}

// A tile of whole columns (none in it or next to it holds gaps), read straight from the arrays,
// its faces merged where they lie in one plane: tops and bottoms into
// rectangles of equal columns (runs along the rows, continued over the rows
// where a run of the same extent and levels follows), walls into strips
// along the tile's rows (the -y and +y sides) and columns (-x and +x).
// Walls stand only where neighbours differ: between two equal rows there is
// none, and along a row only at the ends of its runs; a row equal to the one
// before it (the neighbours beside the tile included) continues every
// rectangle and strip of that row, so it is passed over whole.
void BuildWholeColumns(const SimulationStock& grid, int i0, int j0, int i1, int j1, TileWriter& out,
                       WholeColumnsScratch& scratch)
{
    float level = 0;
    const bool uniform = grid.UniformBottom(level);
    const int nx = grid.Nx(), ny = grid.Ny();
    // The tile's columns and those beside it, the runs held level read
    // from their levels (the grid's tops are not written for the display).
    const int ta = std::max(0, i0 - 1), tb = std::min(nx, i1 + 1);
    const int ua = std::max(0, j0 - 1), ub = std::min(ny, j1 + 1);
    const std::size_t stride = static_cast<std::size_t>(tb - ta);
    scratch.tops.resize(stride * static_cast<std::size_t>(ub - ua));
    grid.CopyTops(ta, ua, tb, ub, scratch.tops.data(), stride);
    const double c = grid.Cell(), gx = grid.X0(), gy = grid.Y0();
    auto X = [&](int i) { return gx + i * c; };
    auto Y = [&](int j) { return gy + j * c; };
    auto topRow = [&](int j) { return TopRow{scratch.tops.data() + static_cast<std::size_t>(j - ua) * stride, ta}; };
    auto bottomRow = [&](int j) { return grid.BottomRow(j); };
    // The rows compared: bottoms only where they differ from column to column.
    auto same = [&](int j, int ia, int ib) {
        return SameRows(topRow(j).at, topRow(j - 1).at, uniform ? nullptr : bottomRow(j) + ta,
                        uniform ? nullptr : bottomRow(j - 1) + ta, ia - ta, ib - ta);
    };
    // The wall of the cell on side s, the column's material the
    // neighbour's does not cover: layer 0 from the higher of its bottom and
    // the neighbour's top up to its top (the whole column beside an empty
    // one), layer 1 from its bottom up to the neighbour's bottom where that
    // lies higher; false where there is none.
    auto wall = [&](int i, int j, int s, int layer, float& z0, float& z1) {
        const float top = topRow(j)[i];
        const float bottom = bottomRow(j)[i];
        if (!(top > bottom))
            return false;
        z0 = bottom;
        z1 = top;
        const int ni = i + kSideI[s], nj = j + kSideJ[s];
        const bool inside = ni >= 0 && nj >= 0 && ni < nx && nj < ny;
        const float nextTop = inside ? topRow(nj)[ni] : 0.0f;
        const float nextBottom = inside ? bottomRow(nj)[ni] : 0.0f;
        if (inside && nextTop > nextBottom) {
            if (layer == 0)
                z0 = std::max(z0, nextTop);
            else
                z1 = std::min(z1, nextBottom);
        } else if (layer == 1) {
            return false;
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
    // On one bottom level no column stands below its neighbour's bottom:
    // the walls of layer 1 are all empty.
    const int layers = uniform ? 1 : 2;
    // The x-walls of a row read the columns beside the tile too.
    const int wa = std::max(0, i0 - 1), wb = std::min(nx, i1 + 1);
    using Rect = WholeColumnsScratch::Rect;
    using Strip = WholeColumnsScratch::Strip;
    std::vector<Rect>& open = scratch.open;
    std::vector<Rect>& next = scratch.next;
    open.clear();
    // Walls along x open per column: the row they start at and their levels;
    // the columns of the open ones in order, per side.
    Strip(&strips)[2][2][SimulationStock::kTileCells] = scratch.strips;
    for (auto& layer : strips)
        for (auto& side : layer)
            for (Strip& s : side)
                s = Strip();
    auto& openStrips = scratch.openStrips;
    auto& nextStrips = scratch.nextStrips;
    std::vector<int>* candidates = scratch.candidates;
    for (auto& layer : openStrips)
        for (auto& side : layer)
            side.clear();
    // Whether each row of the tile, and the row after it, equals the row
    // before it over the tile's columns.
    bool sameAsBefore[SimulationStock::kTileCells + 1];
    for (int j = j0; j <= j1; ++j)
        sameAsBefore[j - j0] = j > 0 && j < ny && same(j, i0, i1);
    for (int j = j0; j < j1; ++j) {
        const TopRow t = topRow(j);
        const float* b = bottomRow(j);
        // A row equal to the one before it, the columns beside the tile
        // included, continues its rectangles and x-walls.
        const bool repeated = j > j0 && sameAsBefore[j - j0] && same(j, wa, i0) && same(j, i1, wb);
        if (!repeated) {
            // Tops and bottoms: the runs of equal columns, each continuing the
            // open rectangle of the same extent and levels; the ends of the runs
            // are where the x-walls may stand.
            next.clear();
            candidates[0].clear();
            candidates[1].clear();
            std::size_t o = 0;
            for (int i = i0; i < i1;) {
                if (!(t[i] > b[i])) {
                    ++i;
                    continue;
                }
                int e = i + 1;
                while (e < i1 && t[e] == t[i] && b[e] == b[i])
                    ++e;
                candidates[0].push_back(i);
                candidates[1].push_back(e - 1);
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
        }
        // Walls facing -y and +y: strips along the row, none towards an
        // equal row.
        for (int s = 2; s < 4; ++s) {
            if (sameAsBefore[s == 2 ? j - j0 : j + 1 - j0])
                continue;
            const double y = s == 2 ? Y(j) : Y(j + 1);
            if (uniform) {
                // On one bottom level: the column above the level and above
                // the neighbour's top (the level where the row beside lies
                // outside the grid).
                const int nj = s == 2 ? j - 1 : j + 1;
                const bool beside = nj >= 0 && nj < ny;
                const TopRow nt = beside ? topRow(nj) : t;
                auto low = [&](int i) { return beside ? std::max(level, nt[i]) : level; };
                for (int i = i0; i < i1;) {
                    const float z1 = t[i], z0 = low(i);
                    if (!(z1 > level) || !(z1 > z0)) {
                        ++i;
                        continue;
                    }
                    int e = i + 1;
                    while (e < i1 && t[e] > level && t[e] == z1 && low(e) == z0)
                        ++e;
                    out.Wall(s, y, s == 2 ? X(i) : X(e), s == 2 ? X(e) : X(i), z0, z1);
                    i = e;
                }
                continue;
            }
            for (int layer = 0; layer < layers; ++layer)
                for (int i = i0; i < i1;) {
                    float z0 = 0, z1 = 0;
                    if (!wall(i, j, s, layer, z0, z1)) {
                        ++i;
                        continue;
                    }
                    int e = i + 1;
                    float w0 = 0, w1 = 0;
                    while (e < i1 && wall(e, j, s, layer, w0, w1) && w0 == z0 && w1 == z1)
                        ++e;
                    out.Wall(s, y, s == 2 ? X(i) : X(e), s == 2 ? X(e) : X(i), z0, z1);
                    i = e;
                }
        }
        if (repeated)
            continue;
        // Walls facing -x and +x: strips along the columns, over the rows;
        // the open strips and the row's run ends in the order of the columns.
        for (int layer = 0; layer < layers; ++layer)
            for (int s = 0; s < 2; ++s) {
                const std::vector<int>& was = openStrips[layer][s];
                const std::vector<int>& at = candidates[s];
                std::vector<int>& now = nextStrips[layer][s];
                now.clear();
                std::size_t a = 0, w = 0;
                while (a < at.size() || w < was.size()) {
                    const int i = w < was.size() && (a >= at.size() || was[w] <= at[a]) ? was[w] : at[a];
                    const bool candidate = a < at.size() && at[a] == i;
                    a += candidate;
                    w += w < was.size() && was[w] == i;
                    Strip& strip = strips[layer][s][i - i0];
                    float z0 = 0, z1 = 0;
                    const bool here = candidate && wall(i, j, s, layer, z0, z1);
                    if (strip.ja >= 0 && (!here || z0 != strip.z0 || z1 != strip.z1)) {
                        const double x = s == 0 ? X(i) : X(i + 1);
                        out.Wall(s, x, s == 0 ? Y(j) : Y(strip.ja), s == 0 ? Y(strip.ja) : Y(j), strip.z0, strip.z1);
                        strip.ja = -1;
                    }
                    if (here && strip.ja < 0)
                        strip = {j, z0, z1};
                    if (strip.ja >= 0)
                        now.push_back(i);
                }
                openStrips[layer][s].swap(now);
            }
    }
    for (const Rect& r : open)
        flat(r.ia, r.ib, r.ja, j1, r.top, r.bottom);
    for (int layer = 0; layer < 2; ++layer)
        for (int s = 0; s < 2; ++s)
            for (int i : openStrips[layer][s]) {
                const Strip& strip = strips[layer][s][i - i0];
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
        // A tile inside the grid whose columns and those around it all stand
        // at one top on one bottom level, as the runs held level show: the
        // top and the bottom of its square, no walls (what the merged faces
        // come to) without reading its columns.
        float top = 0, bottom = 0;
        if (i0 > 0 && j0 > 0 && i1 < grid.Nx() && j1 < grid.Ny() && grid.UniformBottom(bottom) &&
            grid.LevelOver(i0 - 1, j0 - 1, i1 + 1, j1 + 1, top) && top > bottom) {
            BuildLevelBlock(grid, i0, j0, i1, j1, top, bottom, mesh);
            return;
        }
        static thread_local WholeColumnsScratch scratch;
        BuildWholeColumns(grid, i0, j0, i1, j1, out, scratch);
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
                    // Above the neighbour's top, and below its bottom.
                    double low = zb;
                    if (inside && grid.HasMaterial(ni, nj)) {
                        low = std::max(zb, static_cast<double>(grid.Top(ni, nj)));
                        const double under = std::min(zt, static_cast<double>(grid.Bottom(ni, nj)));
                        if (under > zb)
                            pieces.push_back({zb, under});
                    }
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

void SimulationStockView::BuildLevelBlock(const SimulationStock& grid, int i0, int j0, int i1, int j1, float top,
                                          float bottom, Mesh& mesh)
{
    mesh.Clear();
    if (grid.IsEmpty() || !(top > bottom) || i0 >= i1 || j0 >= j1)
        return;
    TileWriter out(mesh);
    const double c = grid.Cell();
    const double xa = grid.X0() + i0 * c, xb = grid.X0() + i1 * c;
    const double ya = grid.Y0() + j0 * c, yb = grid.Y0() + j1 * c;
    const double zt = top, zb = bottom;
    const double upper[4][3] = {{xa, ya, zt}, {xb, ya, zt}, {xb, yb, zt}, {xa, yb, zt}};
    const double lower[4][3] = {{xa, ya, zb}, {xa, yb, zb}, {xb, yb, zb}, {xb, ya, zb}};
    out.Quad(upper, 4);
    out.Quad(lower, 5);
    // Beyond the grid's border nothing covers the columns: a wall from the
    // bottom to the top, facing out.
    if (i0 == 0)
        out.Wall(0, xa, yb, ya, zb, zt);
    if (i1 == grid.Nx())
        out.Wall(1, xb, ya, yb, zb, zt);
    if (j0 == 0)
        out.Wall(2, ya, xa, xb, zb, zt);
    if (j1 == grid.Ny())
        out.Wall(3, yb, xb, xa, zb, zt);
}

SimulationStockView::~SimulationStockView()
{
    try {
        Clear();
    } catch (const ComError&) {
        // The host's view is gone: the tiles go with it.
    }
}

void SimulationStockView::Release(int level, int node)
{
    ComPtr<zavek::host::ITemporaryMesh>& object = nodes_[level][static_cast<std::size_t>(node)];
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
    for (int level = 0; level <= kBlockLevels; ++level) {
        for (int n = 0; n < static_cast<int>(nodes_[level].size()) && shown_ > 0; ++n)
            Release(level, n);
        nodes_[level].clear();
        wanted_[level].clear();
    }
    tileCurrent_.clear();
    tileDirty_.clear();
    tileTop_.clear();
    tileTopFound_.clear();
    tilesX_ = tilesY_ = 0;
    shown_ = 0;
}

void SimulationStockView::Layout(int tilesX, int tilesY)
{
    tilesX_ = tilesX;
    tilesY_ = tilesY;
    for (int level = 0; level <= kBlockLevels; ++level) {
        const auto n = static_cast<std::size_t>(NodesX(level)) * static_cast<std::size_t>(NodesY(level));
        nodes_[level].assign(n, ComPtr<zavek::host::ITemporaryMesh>());
        wanted_[level].assign(n, 0);
    }
    tileCurrent_.assign(nodes_[0].size(), 0);
    tileDirty_.assign(nodes_[0].size(), 0);
    tileTop_.assign(nodes_[0].size(), std::numeric_limits<float>::quiet_NaN());
    tileTopFound_.assign(nodes_[0].size(), 1);
}


namespace {

// Asks for the columns a tile's mesh reads (its own and those beside it)
// to be brought into the cache.
void PrefetchTile(const SimulationStock& grid, int tile)
{
    const int tilesX = grid.TilesX();
    if (tile < 0 || tile >= tilesX * grid.TilesY())
        return;
    const int ti = tile % tilesX, tj = tile / tilesX;
    const int i0 = std::max(0, ti * SimulationStock::kTileCells - 1);
    const int i1 = std::min(grid.Nx(), (ti + 1) * SimulationStock::kTileCells + 1);
    const int j0 = std::max(0, tj * SimulationStock::kTileCells - 1);
    const int j1 = std::min(grid.Ny(), (tj + 1) * SimulationStock::kTileCells + 1);
    float level = 0;
    const bool uniform = grid.UniformBottom(level);
    const float* tops = static_cast<const float*>(grid.TopsAddress());
    constexpr int kLine = 64 / sizeof(float);
    for (int j = j0; j < j1; ++j) {
        const float* t = tops + static_cast<std::size_t>(j) * static_cast<std::size_t>(grid.Nx());
        const float* b = grid.BottomRow(j);
        for (int i = i0; i < i1 + kLine; i += kLine) {
            const int at = std::min(i, i1 - 1);
            __builtin_prefetch(t + at);
            if (!uniform)
                __builtin_prefetch(b + at);
        }
    }
}

}  // namespace

namespace {

// Sets the variant's array over the values themselves (nothing copied); the
// array is made once and set over the next values after.
template <class T>
void AimArray(Variant& target, std::vector<T>& values)
{
    constexpr VARTYPE type = std::is_same<T, double>::value ? VT_R8 : VT_I4;
    if (values.size() > UINT32_MAX) {
        target.Clear();
        return;
    }
    const auto count = static_cast<std::uint32_t>(values.size());
    void* data = values.empty() ? nullptr : values.data();
    if (target.vt == (VT_ARRAY | type) && target.parray && SafeArraySetVectorOver(target.parray, count, data) >= 0)
        return;
    target.Clear();
    if (SAFEARRAY* array = SafeArrayCreateVectorOver(type, 0, count, data))
        target.AttachArray(array);
}

// Leaves the variant's array over no values.
void ReleaseArray(Variant& target)
{
    if (target.vt & VT_ARRAY && target.parray && SafeArraySetVectorOver(target.parray, 0, nullptr) < 0)
        target.Clear();
}

}  // namespace

namespace {

constexpr int kTile = SimulationStock::kTileCells;

// The top all the columns of a tile stand at, whole, on the grid's one
// bottom level; NaN where they do not.
float TileTop(const SimulationStock& grid, int tile)
{
    float top = 0, bottom = 0;
    const int tilesX = grid.TilesX();
    const int i0 = tile % tilesX * kTile, j0 = tile / tilesX * kTile;
    if (grid.UniformBottom(bottom) && grid.StandsAt(i0, j0, i0 + kTile, j0 + kTile, top) && top > bottom)
        return top;
    return std::numeric_limits<float>::quiet_NaN();
}

bool SameLevel(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

float SimulationStockView::TopOf(const SimulationStock& grid, int tile) const
{
    const auto t = static_cast<std::size_t>(tile);
    if (!tileTopFound_[t]) {
        tileTop_[t] = TileTop(grid, tile);
        tileTopFound_[t] = 1;
    }
    return tileTop_[t];
}

void SimulationStockView::FindTileTops(const SimulationStock& grid, const std::vector<int>& tiles)
{
    float bottom = 0;
    if (!grid.UniformBottom(bottom))
        return;  // TopOf finds none standing
    const int count = TileCount();
    rowListed_.assign(static_cast<std::size_t>(tilesY_), 0);
    for (int tile : tiles)
        if (tile >= 0 && tile < count)
            rowListed_[static_cast<std::size_t>(tile / tilesX_)] = 1;
    rowWanted_.resize(static_cast<std::size_t>(tilesX_));
    rowStands_.resize(static_cast<std::size_t>(tilesX_));
    rowTops_.resize(static_cast<std::size_t>(tilesX_));
    for (int tj = 0; tj < tilesY_; ++tj) {
        if (!rowListed_[static_cast<std::size_t>(tj)])
            continue;
        const std::size_t first = static_cast<std::size_t>(tj) * static_cast<std::size_t>(tilesX_);
        for (int ti = 0; ti < tilesX_; ++ti)
            rowWanted_[static_cast<std::size_t>(ti)] = tileTopFound_[first + ti] ? 0 : 1;
        grid.TilesStandAt(tj, rowWanted_.data(), rowTops_.data(), rowStands_.data());
        for (int ti = 0; ti < tilesX_; ++ti) {
            if (!rowWanted_[static_cast<std::size_t>(ti)])
                continue;
            const float top = rowTops_[static_cast<std::size_t>(ti)];
            tileTop_[first + ti] =
                rowStands_[static_cast<std::size_t>(ti)] && top > bottom ? top : std::numeric_limits<float>::quiet_NaN();
            tileTopFound_[first + ti] = 1;
        }
    }
}

bool SimulationStockView::LevelBlock(const SimulationStock& grid, int level, int x, int y, float& top,
                                     float& bottom) const
{
    if (!grid.UniformBottom(bottom))
        return false;
    const int tx0 = x << level, ty0 = y << level;
    const int tx1 = std::min(tilesX_, (x + 1) << level), ty1 = std::min(tilesY_, (y + 1) << level);
    top = TopOf(grid, ty0 * tilesX_ + tx0);
    if (!(top > bottom))
        return false;
    for (int ty = ty0; ty < ty1; ++ty)
        for (int tx = tx0; tx < tx1; ++tx)
            if (!SameLevel(TopOf(grid, ty * tilesX_ + tx), top))
                return false;
    // The cells around the block, where the grid has any.
    const int nx = grid.Nx(), ny = grid.Ny();
    const int i0 = tx0 * kTile, j0 = ty0 * kTile, i1 = std::min(nx, tx1 * kTile), j1 = std::min(ny, ty1 * kTile);
    // A line of them lying in tiles found standing at the top needs no
    // reading.
    auto cellsAtTop = [&](int ia, int ja, int ib, int jb) {
        ia = std::max(ia, 0), ja = std::max(ja, 0), ib = std::min(ib, nx), jb = std::min(jb, ny);
        bool known = true;
        for (int ty = ja / kTile; ty <= (jb - 1) / kTile && known; ++ty)
            for (int tx = ia / kTile; tx <= (ib - 1) / kTile && known; ++tx) {
                const auto t = static_cast<std::size_t>(ty) * tilesX_ + tx;
                known = tileTopFound_[t] && SameLevel(tileTop_[t], top);
            }
        float level = 0;
        return known || (grid.StandsAt(ia, ja, ib, jb, level) && SameLevel(level, top));
    };
    return (j0 == 0 || cellsAtTop(i0 - 1, j0 - 1, i1 + 1, j0)) && (j1 == ny || cellsAtTop(i0 - 1, j1, i1 + 1, j1 + 1)) &&
           (i0 == 0 || cellsAtTop(i0 - 1, j0, i0, j1)) && (i1 == nx || cellsAtTop(i1, j0, i1 + 1, j1));
}

void SimulationStockView::Decompose(const SimulationStock& grid, int level, int x, int y)
{
    if (x >= NodesX(level) || y >= NodesY(level))
        return;
    const int tx0 = x << level, ty0 = y << level;
    const int tx1 = std::min(tilesX_, (x + 1) << level), ty1 = std::min(tilesY_, (y + 1) << level);
    bool changed = false;
    for (int ty = ty0; ty < ty1 && !changed; ++ty)
        for (int tx = tx0; tx < tx1 && !changed; ++tx)
            changed = tileDirty_[static_cast<std::size_t>(ty) * tilesX_ + tx] != 0;
    if (level == 0) {
        plan_.push_back({0, ty0 * tilesX_ + tx0, 0, 0, changed});
        return;
    }
    const int node = y * NodesX(level) + x;
    // A level block none of whose tiles changed (nor the cells around it:
    // they mark its tiles) shows as it is.
    if (!changed && nodes_[level][static_cast<std::size_t>(node)]) {
        plan_.push_back({level, node, 0, 0, false});
        return;
    }
    float top = 0, bottom = 0;
    if (LevelBlock(grid, level, x, y, top, bottom)) {
        plan_.push_back({level, node, top, bottom, true});
        return;
    }
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            Decompose(grid, level - 1, 2 * x + dx, 2 * y + dy);
}

bool SimulationStockView::Update(const SimulationStock& grid, const std::vector<int>& tiles)
{
    if (tiles.empty())
        return true;
    ComPtr<zavek::host::ITemporaryObjects> factory = DisplayObjectFactory();
    if (!factory)
        return false;
    if (tilesX_ != grid.TilesX() || tilesY_ != grid.TilesY() || TileCount() != tilesX_ * tilesY_) {
        Clear();
        Layout(grid.TilesX(), grid.TilesY());
    }
    const int count = TileCount();
    constexpr int top = kBlockLevels;
    // The blocks of the top level holding the tiles, each once.
    std::vector<int> blocks;
    std::vector<std::uint8_t>& listed = wanted_[top];
    for (int tile : tiles) {
        if (tile < 0 || tile >= count)
            continue;
        tileDirty_[static_cast<std::size_t>(tile)] = 1;
        const int block = (tile / tilesX_ >> top) * NodesX(top) + (tile % tilesX_ >> top);
        if (!listed[static_cast<std::size_t>(block)]) {
            listed[static_cast<std::size_t>(block)] = 1;
            blocks.push_back(block);
        }
    }
    for (int block : blocks)
        listed[static_cast<std::size_t>(block)] = 0;
    for (int tile : tiles)
        if (tile >= 0 && tile < count)
            tileTopFound_[static_cast<std::size_t>(tile)] = 0;
    FindTileTops(grid, tiles);
    for (int block : blocks) {
        const int bx = block % NodesX(top), by = block / NodesX(top);
        plan_.clear();
        Decompose(grid, top, bx, by);
        for (const Piece& p : plan_)
            wanted_[p.level][static_cast<std::size_t>(p.node)] = 1;
        // What showed the block before and shows it no more leaves the view
        // (the tiles of a level block are shown by the block's mesh).
        for (int level = 0; level <= top; ++level) {
            const int span = 1 << (top - level);
            for (int y = by * span; y < std::min(NodesY(level), (by + 1) * span); ++y)
                for (int x = bx * span; x < std::min(NodesX(level), (bx + 1) * span); ++x) {
                    const auto n = static_cast<std::size_t>(y) * static_cast<std::size_t>(NodesX(level)) + x;
                    if (wanted_[level][n])
                        continue;
                    Release(level, static_cast<int>(n));
                    if (level == 0)
                        tileCurrent_[n] = 0;
                }
        }
        for (std::size_t at = 0; at < plan_.size(); ++at) {
            const Piece& p = plan_[at];
            wanted_[p.level][static_cast<std::size_t>(p.node)] = 0;
            if (p.level == 0 && !p.changed && tileCurrent_[static_cast<std::size_t>(p.node)])
                continue;
            if (p.level > 0 && !p.changed)
                continue;
            // The next tile's rows are on their way while this one is built:
            // a tile reads a line or two of each of its rows, far apart in memory.
            if (at + 1 < plan_.size() && plan_[at + 1].level == 0)
                PrefetchTile(grid, plan_[at + 1].node);
            int covered = 1;
            if (p.level == 0) {
                BuildTile(grid, p.node, scratch_);
                tileCurrent_[static_cast<std::size_t>(p.node)] = 1;
            } else {
                const int x = p.node % NodesX(p.level), y = p.node / NodesX(p.level);
                const int tx0 = x << p.level, ty0 = y << p.level;
                const int tx1 = std::min(tilesX_, (x + 1) << p.level), ty1 = std::min(tilesY_, (y + 1) << p.level);
                covered = (tx1 - tx0) * (ty1 - ty0);
                BuildLevelBlock(grid, tx0 * kTile, ty0 * kTile, std::min(grid.Nx(), tx1 * kTile),
                                std::min(grid.Ny(), ty1 * kTile), p.top, p.bottom, scratch_);
            }
            tilesSent_ += covered;
            Send(*factory, p.level, p.node);
        }
    }
    for (int tile : tiles)
        if (tile >= 0 && tile < count)
            tileDirty_[static_cast<std::size_t>(tile)] = 0;
    // The tiles read the runs held level from their levels: the list is rid
    // only of the runs the cuts settled.
    grid.DropWrittenLevelRuns();
    return true;
}

bool SimulationStockView::Send(zavek::host::ITemporaryObjects& factory, int level, int node)
{
    if (scratch_.indices.empty()) {
        Release(level, node);
        return true;
    }
    ComPtr<zavek::host::ITemporaryMesh>& object = nodes_[level][static_cast<std::size_t>(node)];
    const bool made = !object;
    if (made) {
        object = factory.CreateMesh();
        if (!object)
            return false;
        ++shown_;
    }
    ++meshesSent_;
    // The host copies the mesh out of the scratch arrays themselves during
    // the call; the arrays point at nothing outside it.
    AimArray(vertexArray_, scratch_.vertices);
    AimArray(normalArray_, scratch_.normals);
    AimArray(indexArray_, scratch_.indices);
    const Variant unused;
    try {
        object->SetMesh(vertexArray_, indexArray_, normalArray_, unused);
    } catch (...) {
        for (Variant* a : {&vertexArray_, &normalArray_, &indexArray_})
            ReleaseArray(*a);
        throw;
    }
    for (Variant* a : {&vertexArray_, &normalArray_, &indexArray_})
        ReleaseArray(*a);
    // A mesh shown before keeps its colour, opacity and visibility (the
    // setters below send them to every mesh shown).
    if (made) {
        SendMaterials(*object);
        object->Enable(1);
        object->SetVisible(0, visible_ ? 1 : 0);
    }
    object->Update(1, 0);
    return true;
}

void SimulationStockView::SendMaterials(zavek::host::ITemporaryMesh& object) const
{
    object.SetColor(color_, 0.5, 0.6, 0.8, 0.8, opacity_, 0.5);
}

void SimulationStockView::SetColor(std::int32_t color)
{
    color_ = color;
    for (zavek::host::ITemporaryMesh* object : Objects())
        SendMaterials(*object);
}

void SimulationStockView::SetOpacity(double opacity)
{
    opacity_ = opacity;
    for (zavek::host::ITemporaryMesh* object : Objects())
        SendMaterials(*object);
}

void SimulationStockView::SetVisible(bool visible)
{
    visible_ = visible;
    for (zavek::host::ITemporaryMesh* object : Objects())
        object->SetVisible(0, visible ? 1 : 0);
}

zavek::host::ITemporaryMesh* SimulationStockView::TileObject(int tile) const
{
    if (tile < 0 || tile >= TileCount())
        return nullptr;
    if (auto* own = nodes_[0][static_cast<std::size_t>(tile)].Get())
        return own;
    const int tx = tile % tilesX_, ty = tile / tilesX_;
    for (int level = 1; level <= kBlockLevels; ++level)
        if (auto* block = nodes_[level][static_cast<std::size_t>((ty >> level) * NodesX(level) + (tx >> level))].Get())
            return block;
    return nullptr;
}

bool SimulationStockView::TileShownAlone(int tile) const
{
    return tile >= 0 && tile < TileCount() && nodes_[0][static_cast<std::size_t>(tile)];
}

std::vector<zavek::host::ITemporaryMesh*> SimulationStockView::Objects() const
{
    std::vector<zavek::host::ITemporaryMesh*> objects;
    objects.reserve(static_cast<std::size_t>(shown_));
    for (const auto& level : nodes_)
        for (const auto& object : level)
            if (object)
                objects.push_back(object.Get());
    return objects;
}
