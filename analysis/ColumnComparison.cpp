#include "analysis/ColumnComparison.h"
#include "analysis/AxisNormals.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/SimulationStock.h"
#include "core/LSC.h"
#include "display/TessellationObject.h"

namespace {

// a less b (both sorted, apart) appended to out; pieces not longer than
// `thinnest` are left out.
void Subtract(const float* a, std::size_t na, const float* b, std::size_t nb, double thinnest,
              std::vector<float>& out)
{
    auto emit = [&](float lo, float hi) {
        if (hi - lo > thinnest)
            out.insert(out.end(), {lo, hi});
    };
    std::size_t k = 0;
    for (std::size_t s = 0; s < na; ++s) {
        const float lo = a[2 * s], hi = a[2 * s + 1];
        while (k < nb && b[2 * k + 1] <= lo)
            ++k;
        float from = lo;
        for (std::size_t m = k; m < nb && b[2 * m] < hi && from < hi; ++m) {
            if (b[2 * m] > from)
                emit(from, b[2 * m]);
            from = std::max(from, b[2 * m + 1]);
        }
        if (from < hi)
            emit(from, hi);
    }
}

bool SameGrid(const MbColumnGrid& a, const MbColumnGrid& b)
{
    return a.nx == b.nx && a.ny == b.ny && a.x0 == b.x0 && a.y0 == b.y0 && a.cell == b.cell;
}

// The field of a less b, cell by cell.
void Difference(const MbColumnSpans& a, const MbColumnSpans& b, double thinnest, MbColumnSpans& out)
{
    out.Reset(a.grid);
    const std::size_t cells = a.grid.Cells();
    for (std::size_t k = 0; k < cells; ++k) {
        Subtract(a.Spans(k), a.SpanCount(k), b.Spans(k), b.SpanCount(k), thinnest, out.levels);
        out.first[k + 1] = static_cast<std::uint32_t>(out.levels.size() / 2);
    }
    out.levels.shrink_to_fit();
}

// Quads into a face: NC corners to world vertices, one of the six axis
// directions as the normal of the two triangles.
class QuadWriter {
public:
    // Without a face only counts the quads.
    explicit QuadWriter(CTessellationObjectFace* face) : face_(face)
    {
        NcAxisNormalsInWorld(normals_);
    }
    // Corners counter-clockwise seen from outside; normals 0 -x, 1 +x, 2 -y,
    // 3 +y, 4 up, 5 down.
    void Quad(const double p[4][3], int normal)
    {
        ++quads_;
        if (!face_)
            return;
        static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
        double w[4][3];
        for (int k = 0; k < 4; ++k) {
            w[k][0] = p[k][0];
            w[k][1] = p[k][1];
            w[k][2] = p[k][2];
            g_LSC.LSCToWorld(w[k][0], w[k][1], w[k][2]);
        }
        const double* n = normals_[normal];
        for (int c : kOrder) {
            face_->AddVertexWorld(w[c][0], w[c][1], w[c][2]);
            face_->AddNormal(n[0], n[1], n[2]);
            face_->indices.AddInt(face_->vertexCount++);
            face_->colors.AddInt(face_->color);
        }
    }
    // A level quad over x [xa, xb], y [ya, yb] at z, facing up or down.
    void Level(double xa, double xb, double ya, double yb, double z, bool up)
    {
        const double p[4][3] = {{xa, ya, z}, {xb, ya, z}, {xb, yb, z}, {xa, yb, z}};
        const double q[4][3] = {{xa, ya, z}, {xa, yb, z}, {xb, yb, z}, {xb, ya, z}};
        Quad(up ? p : q, up ? 4 : 5);
    }
    // A wall in the plane x = at (alongX false) or y = at over [a, b] along the
    // other axis, from lo up to hi, facing the positive axis or the negative.
    void Wall(bool alongX, double at, double a, double b, double lo, double hi, bool positive)
    {
        double p[4][3];
        // Corners in the order (a, lo), (b, lo), (b, hi), (a, hi) face +x for
        // a wall across X and -y for one across Y; the other side reversed.
        const double corner[4][2] = {{a, lo}, {b, lo}, {b, hi}, {a, hi}};
        const bool forward = alongX ? !positive : positive;
        for (int k = 0; k < 4; ++k) {
            const auto& c = corner[forward ? k : 3 - k];
            p[k][0] = alongX ? c[0] : at;
            p[k][1] = alongX ? at : c[0];
            p[k][2] = c[1];
        }
        Quad(p, alongX ? (positive ? 3 : 2) : (positive ? 1 : 0));
    }
    std::size_t Quads() const { return quads_; }

private:
    CTessellationObjectFace* face_;
    double normals_[6][3];
    std::size_t quads_ = 0;
};

// A piece of wall or level found along a line of cells.
struct Piece {
    float lo, hi;
    int side;  // 0 / 1: facing the negative / the positive axis
    int at;    // the cell along the line
    bool operator<(const Piece& o) const { return std::tie(side, lo, hi, at) < std::tie(o.side, o.lo, o.hi, o.at); }
};

// Runs of the pieces (sorted) of equal side and levels over consecutive cells.
template <class F>
void ForEachRun(const std::vector<Piece>& pieces, const F& run)
{
    for (std::size_t s = 0; s < pieces.size();) {
        std::size_t e = s + 1;
        while (e < pieces.size() && pieces[e].side == pieces[s].side && pieces[e].lo == pieces[s].lo &&
               pieces[e].hi == pieces[s].hi && pieces[e].at == pieces[e - 1].at + 1)
            ++e;
        run(pieces[s], pieces[e - 1].at);
        s = e;
    }
}

} // namespace

bool ColumnComparison::Run(const MbColumnSpans& stock, const MbColumnSpans& part)
{
    excess_ = gouges_ = shown_ = MbColumnSpans();
    excessVolume_ = gougeVolume_ = 0;
    if (!SameGrid(stock.grid, part.grid) || stock.first.size() != stock.grid.Cells() + 1 ||
        part.first.size() != part.grid.Cells() + 1)
        return false;
    Difference(stock, part, tolerance_, excess_);
    Difference(part, stock, tolerance_, gouges_);
    Difference(stock, excess_, 0, shown_);
    excessVolume_ = ColumnSpansVolume(excess_);
    gougeVolume_ = ColumnSpansVolume(gouges_);
    return true;
}

MbColumnGrid ColumnComparison::GridOver(const SimulationStock& stock, const double box[4])
{
    MbColumnGrid g;
    g.cell = stock.Cell();
    if (stock.IsEmpty())
        return g;
    const double c = stock.Cell();
    g.x0 = stock.X0();
    g.y0 = stock.Y0();
    g.nx = stock.Nx();
    g.ny = stock.Ny();
    // A box that cannot be a part's, or one so far from the stock that the
    // grid over both would hold more cells than a stock may: the stock's own.
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(box[k]) || std::fabs(box[k] - (k % 2 ? stock.Y0() : stock.X0())) > 1e6 * c)
            return g;
    const int i0 = std::min(0, static_cast<int>(std::floor((box[0] - stock.X0()) / c)));
    const int j0 = std::min(0, static_cast<int>(std::floor((box[1] - stock.Y0()) / c)));
    const int i1 = std::max(stock.Nx(), static_cast<int>(std::ceil((box[2] - stock.X0()) / c)));
    const int j1 = std::max(stock.Ny(), static_cast<int>(std::ceil((box[3] - stock.Y0()) / c)));
    if (static_cast<double>(i1 - i0) * (j1 - j0) > kMostComparisonCells)
        return g;
    g.x0 = stock.X0() + i0 * c;
    g.y0 = stock.Y0() + j0 * c;
    g.nx = i1 - i0;
    g.ny = j1 - j0;
    return g;
}

MbColumnSpans ColumnComparison::StockSpans(const SimulationStock& stock, const MbColumnGrid& over)
{
    MbColumnSpans f;
    f.Reset(over);
    if (stock.IsEmpty() || !(over.cell > 0))
        return f;
    const int di = static_cast<int>(std::lround((stock.X0() - over.x0) / over.cell));
    const int dj = static_cast<int>(std::lround((stock.Y0() - over.y0) / over.cell));
    const float* tops = stock.Tops().data();
    const bool gaps = stock.GapCells() > 0;
    f.levels.reserve(2 * static_cast<std::size_t>(stock.Nx()) * stock.Ny());
    for (int j = 0; j < over.ny; ++j) {
        const int sj = j - dj;
        const float* bottoms = sj >= 0 && sj < stock.Ny() ? stock.BottomRow(sj) : nullptr;
        for (int i = 0; i < over.nx; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * over.nx + i;
            const int si = i - di;
            if (bottoms && si >= 0 && si < stock.Nx()) {
                const float bottom = bottoms[si], top = tops[static_cast<std::size_t>(sj) * stock.Nx() + si];
                if (top > bottom) {
                    float from = bottom;
                    if (gaps)
                        if (const auto* g = stock.Gaps(si, sj))
                            for (const auto& gap : *g) {
                                f.levels.insert(f.levels.end(), {from, gap[0]});
                                from = gap[1];
                            }
                    f.levels.insert(f.levels.end(), {from, top});
                }
            }
            f.first[k + 1] = static_cast<std::uint32_t>(f.levels.size() / 2);
        }
    }
    f.levels.shrink_to_fit();
    return f;
}

double ColumnSpansVolume(const MbColumnSpans& field)
{
    double sum = 0;
    for (std::size_t s = 0; s < field.TotalSpans(); ++s)
        sum += static_cast<double>(field.levels[2 * s + 1]) - field.levels[2 * s];
    return sum * field.grid.cell * field.grid.cell;
}

namespace {

// The quads of the field's material into the writer.
void WriteSpans(const MbColumnSpans& field, QuadWriter& out)
{
    const MbColumnGrid& g = field.grid;
    std::vector<Piece> pieces;
    std::vector<float> wall;
    auto cell = [&](int i, int j) { return static_cast<std::size_t>(j) * g.nx + i; };
    // Tops (side 1) and bottoms (side 0): the runs of equal level along each
    // row, a run carried on over the rows after it while they hold the same
    // run (a rectangle of cells at one level is one quad).
    struct Run {
        int side;
        float level;
        int i0, i1;
        int j0;  // the first row of the rectangle
        bool Before(const Run& o) const
        {
            return std::tie(side, level, i0, i1) < std::tie(o.side, o.level, o.i0, o.i1);
        }
    };
    std::vector<Run> open, runs, next;
    auto flush = [&](const Run& r, int j1) {
        out.Level(g.x0 + r.i0 * g.cell, g.x0 + (r.i1 + 1) * g.cell, g.y0 + r.j0 * g.cell, g.y0 + (j1 + 1) * g.cell,
                  r.level, r.side == 1);
    };
    for (int j = 0; j <= g.ny; ++j) {
        runs.clear();
        if (j < g.ny) {
            pieces.clear();
            for (int i = 0; i < g.nx; ++i) {
                const std::size_t k = cell(i, j);
                const float* s = field.Spans(k);
                for (std::size_t n = 0; n < field.SpanCount(k); ++n) {
                    pieces.push_back({s[2 * n], s[2 * n], 0, i});
                    pieces.push_back({s[2 * n + 1], s[2 * n + 1], 1, i});
                }
            }
            std::sort(pieces.begin(), pieces.end());
            ForEachRun(pieces, [&](const Piece& p, int last) { runs.push_back({p.side, p.lo, p.at, last, j}); });
        }
        // Both lists in the order of side, level and cells: a run of the row
        // above that this row repeats goes on, the others end there.
        next.clear();
        std::size_t a = 0, b = 0;
        while (a < open.size() || b < runs.size()) {
            if (b == runs.size() || (a < open.size() && open[a].Before(runs[b]))) {
                flush(open[a++], j - 1);
            } else if (a == open.size() || runs[b].Before(open[a])) {
                next.push_back(runs[b++]);
            } else {
                next.push_back(open[a++]);
                ++b;
            }
        }
        std::swap(open, next);
    }
    // Walls between neighbours: across X at the lines x0 + b * cell (b from 0
    // to nx), along the cells of Y; then across Y.
    auto walls = [&](bool acrossX) {
        const int lines = acrossX ? g.nx : g.ny, along = acrossX ? g.ny : g.nx;
        for (int b = 0; b <= lines; ++b) {
            pieces.clear();
            for (int a = 0; a < along; ++a) {
                // The cell before the line and the cell after it (none outside).
                const bool hasBefore = b > 0, hasAfter = b < lines;
                const std::size_t before = hasBefore ? (acrossX ? cell(b - 1, a) : cell(a, b - 1)) : 0;
                const std::size_t after = hasAfter ? (acrossX ? cell(b, a) : cell(a, b)) : 0;
                const float* sb = hasBefore ? field.Spans(before) : nullptr;
                const float* sa = hasAfter ? field.Spans(after) : nullptr;
                const std::size_t nb = hasBefore ? field.SpanCount(before) : 0;
                const std::size_t na = hasAfter ? field.SpanCount(after) : 0;
                if (nb + na == 0)
                    continue;
                // Material before the line that the cell after lacks faces the
                // positive axis; the other way round the negative.
                wall.clear();
                Subtract(sb, nb, sa, na, 0, wall);
                for (std::size_t n = 0; n < wall.size(); n += 2)
                    pieces.push_back({wall[n], wall[n + 1], 1, a});
                wall.clear();
                Subtract(sa, na, sb, nb, 0, wall);
                for (std::size_t n = 0; n < wall.size(); n += 2)
                    pieces.push_back({wall[n], wall[n + 1], 0, a});
            }
            std::sort(pieces.begin(), pieces.end());
            const double at = (acrossX ? g.x0 : g.y0) + b * g.cell;
            const double start = acrossX ? g.y0 : g.x0;
            ForEachRun(pieces, [&](const Piece& p, int last) {
                out.Wall(!acrossX, at, start + p.at * g.cell, start + (last + 1) * g.cell, p.lo, p.hi, p.side == 1);
            });
        }
    };
    walls(true);
    walls(false);
}

} // namespace

std::size_t ColumnSpansModel(const MbColumnSpans& field, CTessellationObjectFace& face)
{
    const MbColumnGrid& g = field.grid;
    if (g.nx <= 0 || g.ny <= 0 || field.TotalSpans() == 0)
        return 0;
    // Counted first: the face's arrays are made once at their size.
    QuadWriter count(nullptr);
    WriteSpans(field, count);
    const std::size_t vertices = face.vertices.Count() + 6 * count.Quads();
    if (vertices > 0x7FFFFFF0u)
        return 0;
    const auto n = static_cast<std::uint32_t>(vertices);
    face.vertices.Reserve(n);
    face.normals.Reserve(n);
    face.indices.Reserve(n);
    face.colors.Reserve(n);
    QuadWriter out(&face);
    WriteSpans(field, out);
    return 2 * out.Quads();
}
