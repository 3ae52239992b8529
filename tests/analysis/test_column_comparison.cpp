// The simulated stock against the part, column by column: what is left over,
// what was cut into the part and the stock shown, by value; and the block
// meshes that show them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ColumnComparison.h"
#include "analysis/SimulationStock.h"
#include "display/TessellationObject.h"
#include "platform/kernel/MbColumnCast.h"
#include "platform/kernel/MbSolidOps.h"

namespace {

using Spans = std::vector<std::pair<float, float>>;

Spans CellSpans(const MbColumnSpans& f, int i, int j)
{
    const std::size_t k = static_cast<std::size_t>(j) * f.grid.nx + i;
    Spans out;
    for (std::size_t n = 0; n < f.SpanCount(k); ++n)
        out.push_back({f.Spans(k)[2 * n], f.Spans(k)[2 * n + 1]});
    return out;
}

// A field of the given spans per cell (row by row).
MbColumnSpans Field(int nx, int ny, double cell, const std::vector<Spans>& cells)
{
    MbColumnSpans f;
    f.Reset(MakeColumnGrid(0, 0, nx, ny, cell));
    for (std::size_t k = 0; k < cells.size(); ++k) {
        for (const auto& s : cells[k])
            f.levels.insert(f.levels.end(), {s.first, s.second});
        f.first[k + 1] = static_cast<std::uint32_t>(f.levels.size() / 2);
    }
    return f;
}

void ExpectSpans(const Spans& got, const Spans& expected, double tolerance = 1e-5)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
        EXPECT_NEAR(got[n].first, expected[n].first, tolerance) << n;
        EXPECT_NEAR(got[n].second, expected[n].second, tolerance) << n;
    }
}

std::unique_ptr<MbSolid> PocketedPart()
{
    // 20 x 20 x 10 with a pocket 10 x 10, 5 deep, in the middle.
    std::unique_ptr<MbSolid> block(MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(20, 20, 10), MbSNameMaker(1)));
    std::unique_ptr<MbSolid> pocket(MakeBoxSolid(MbCartPoint3D(5, 5, 5), MbCartPoint3D(15, 15, 11), MbSNameMaker(1)));
    MbSolid* part = nullptr;
    EXPECT_EQ(BooleanResult(*block, *pocket, bo_Difference, MbSNameMaker(1), part), rt_Success);
    return std::unique_ptr<MbSolid>(part);
}

TEST(ColumnComparison, APocketCutShortAndAColumnCutTooDeep)
{
    // The stock at 0.5 mm over the part: the pocket cut 1 mm short (floor at
    // 6 instead of 5), one column outside it cut 0.5 mm into the part's top.
    // Then the same stock given over half the part only: the part's material
    // beyond the stock is cut away as far as the stock goes.
    auto part = PocketedPart();
    ASSERT_TRUE(part);
    for (int width : {40, 20}) {
        SCOPED_TRACE(width);
        SimulationStock stock;
        ASSERT_TRUE(stock.Init(0, 0, width, 40, 0.5));
        for (int j = 0; j < 40; ++j)
            for (int i = 0; i < width; ++i) {
                const bool inPocket = i >= 10 && i < 30 && j >= 10 && j < 30;
                stock.SetColumn(i, j, 0, inPocket ? 6.0f : 10.0f);
            }
        stock.SetColumn(2, 3, 0, 9.5f);
        const double box[4] = {0, 0, 20, 20};
        const MbColumnGrid over = ColumnComparison::GridOver(stock, box);
        EXPECT_EQ(over.nx, 40);
        EXPECT_EQ(over.ny, 40);
        MbColumnSpans partSpans;
        ASSERT_TRUE(MbSolidColumnSpans(*part, MbMatrix3D(), over, 0.0005, partSpans));
        ColumnComparison c;
        ASSERT_TRUE(c.Run(ColumnComparison::StockSpans(stock, over), partSpans));

        const double pocketInStock = (width == 40 ? 10.0 : 5.0) * 10;  // mm^2 of the pocket's floor
        const double beyond = width == 40 ? 0 : 10.0 * 20 * 10 - 5.0 * 10 * 5;
        EXPECT_NEAR(c.ExcessVolume(), pocketInStock * 1, 1e-3);
        EXPECT_NEAR(c.GougeVolume(), 0.25 * 0.5 + beyond, 1e-3);
        ExpectSpans(CellSpans(c.Excess(), 12, 12), {{5, 6}});
        ExpectSpans(CellSpans(c.Shown(), 12, 12), {{0, 5}});
        ExpectSpans(CellSpans(c.Gouges(), 12, 12), {});
        ExpectSpans(CellSpans(c.Gouges(), 2, 3), {{9.5f, 10}});
        ExpectSpans(CellSpans(c.Shown(), 2, 3), {{0, 9.5f}});
        ExpectSpans(CellSpans(c.Excess(), 2, 3), {});
        ExpectSpans(CellSpans(c.Shown(), 0, 0), {{0, 10}});
        ExpectSpans(CellSpans(c.Excess(), 0, 0), {});
        ExpectSpans(CellSpans(c.Gouges(), 0, 0), {});
        // Beyond the stock the part is all gouge and nothing is shown.
        ExpectSpans(CellSpans(c.Gouges(), 35, 35), width == 40 ? Spans{} : Spans{{0, 10}});
        ExpectSpans(CellSpans(c.Shown(), 35, 35), width == 40 ? Spans{{0, 10}} : Spans{});
    }
}

TEST(ColumnComparison, SpansAgainstSpansCellByCell)
{
    // One cell each: stock, part, then the excess, the gouges and the stock
    // shown that they give (tolerance 0.0015).
    struct Case {
        const char* what;
        Spans stock, part, excess, gouges, shown;
    } cases[] = {
        {"equal", {{0, 10}}, {{0, 10}}, {}, {}, {{0, 10}}},
        {"within the tolerance", {{0, 10.001f}}, {{-0.001f, 10}}, {}, {}, {{0, 10.001f}}},
        {"left over above", {{0, 12}}, {{0, 10}}, {{10, 12}}, {}, {{0, 10}}},
        {"cut below the part", {{0, 9}}, {{0, 10}}, {}, {{9, 10}}, {{0, 9}}},
        {"a gap cut into the part", {{0, 4}, {6, 10}}, {{0, 10}}, {}, {{4, 6}}, {{0, 4}, {6, 10}}},
        {"the part's hole not cut", {{0, 10}}, {{0, 3}, {7, 10}}, {{3, 7}}, {}, {{0, 3}, {7, 10}}},
        {"no stock", {}, {{0, 10}}, {}, {{0, 10}}, {}},
        {"no part", {{0, 12}}, {}, {{0, 12}}, {}, {}},
        {"a sliver over, a gouge under", {{1, 10.001f}}, {{0, 10}}, {}, {{0, 1}}, {{1, 10.001f}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        ColumnComparison c;
        ASSERT_TRUE(c.Run(Field(1, 1, 2, {t.stock}), Field(1, 1, 2, {t.part})));
        ExpectSpans(CellSpans(c.Excess(), 0, 0), t.excess);
        ExpectSpans(CellSpans(c.Gouges(), 0, 0), t.gouges);
        ExpectSpans(CellSpans(c.Shown(), 0, 0), t.shown);
        double excess = 0, gouges = 0;
        for (const auto& s : t.excess)
            excess += s.second - s.first;
        for (const auto& s : t.gouges)
            gouges += s.second - s.first;
        EXPECT_NEAR(c.ExcessVolume(), excess * 4, 1e-4);
        EXPECT_NEAR(c.GougeVolume(), gouges * 4, 1e-4);
    }
    // Fields of different grids are not compared.
    ColumnComparison c;
    EXPECT_FALSE(c.Run(Field(1, 1, 2, {{{0, 1}}}), Field(1, 1, 1, {{{0, 1}}})));
    EXPECT_EQ(c.Excess().TotalSpans(), 0u);
}

TEST(ColumnComparison, StockSpansFollowTheColumnsAndTheirGaps)
{
    // A stock whose cutter passed under an overhang leaves a gap in the
    // columns it crossed: the stock's spans hold it.
    SimulationStock stock;
    ASSERT_TRUE(stock.Init(1, 2, 20, 4, 0.5));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 20; ++i)
            stock.SetColumn(i, j, -5, 10);
    // A T-slot cutter: its disc (radius 2, 1 high) on a neck of radius 0.5
    // below material taller than its cutting length takes out an interval.
    CutterShape tslot;
    tslot.radius = 2;
    tslot.cuttingLength = 1;
    tslot.length = 30;
    tslot.shankRadius = 0.5;
    const double a[3] = {-3, 3, 2}, b[3] = {14, 3, 2};
    stock.CutSegment(tslot, a, b);
    ASSERT_GT(stock.GapCells(), 0u);
    const double box[4] = {0, 2, 11, 4};
    const MbColumnGrid over = ColumnComparison::GridOver(stock, box);
    EXPECT_EQ(over.x0, 0);
    EXPECT_EQ(over.nx, 22);
    EXPECT_EQ(over.ny, 4);
    // A box that is not finite, or one too far off to grow the grid over,
    // leaves the stock's own grid.
    for (const double far : {std::nan(""), 1e9}) {
        const double off[4] = {0, 2, far, 4};
        const MbColumnGrid own = ColumnComparison::GridOver(stock, off);
        EXPECT_EQ(own.x0, 1);
        EXPECT_EQ(own.nx, 20);
        EXPECT_EQ(own.ny, 4);
    }
    const MbColumnSpans f = ColumnComparison::StockSpans(stock, over);
    double volume = 0;
    for (std::size_t n = 0; n < f.TotalSpans(); ++n)
        volume += f.levels[2 * n + 1] - f.levels[2 * n];
    EXPECT_NEAR(volume * 0.25, stock.Volume(), 1e-3);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
            Spans expected;
            float from = stock.Bottom(i, j);
            if (const auto* gaps = stock.Gaps(i, j))
                for (const auto& g : *gaps) {
                    expected.push_back({from, g[0]});
                    from = g[1];
                }
            if (stock.HasMaterial(i, j))
                expected.push_back({from, stock.Top(i, j)});
            ExpectSpans(CellSpans(f, i + 2, j), expected, 0);
        }
    ExpectSpans(CellSpans(f, 0, 0), {});
    ExpectSpans(CellSpans(f, 1, 3), {});
}

// The volume a closed triangle mesh bounds (divergence theorem) and whether
// every triangle turns as its normal says.
struct MeshCheck {
    double volume = 0;
    int misturned = 0;
    int triangles = 0;
};

MeshCheck Check(const CTessellationObjectFace& face)
{
    MeshCheck m;
    // Taken from a point off every plane of the mesh, so that a face missing
    // anywhere changes the sum.
    const MeshPoint o{-3.1, 5.3, -7.7, 0};
    auto from = [&o](const MeshPoint& p) { return MeshPoint{p.x - o.x, p.y - o.y, p.z - o.z, 0}; };
    for (std::uint32_t v = 0; v + 2 < face.vertices.Count(); v += 3) {
        const MeshPoint a = from(face.vertices[v]), b = from(face.vertices[v + 1]), c = from(face.vertices[v + 2]);
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const MeshPoint& given = face.normals[v];
        if (n[0] * given.x + n[1] * given.y + n[2] * given.z <= 0)
            ++m.misturned;
        m.volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6;
        ++m.triangles;
    }
    return m;
}

TEST(ColumnComparison, ModelsAreClosedBlocksOfTheirMaterial)
{
    // Small fields by hand (the quads merged over rectangles of one level),
    // then fields of random spans: every mesh is closed and turned outwards,
    // bounding exactly the field's volume.
    struct Case {
        const char* what;
        int nx, ny;
        std::vector<Spans> cells;
        int triangles;
    } cases[] = {
        {"one column", 1, 1, {{{0, 1}}}, 12},
        {"two equal columns", 2, 1, {{{0, 1}}, {{0, 1}}}, 12},
        {"a square of four equal columns", 2, 2, {{{0, 1}}, {{0, 1}}, {{0, 1}}, {{0, 1}}}, 12},
        {"an L of three", 2, 2, {{{0, 1}}, {{0, 1}}, {{0, 1}}, {}}, 20},
        {"a step", 2, 1, {{{0, 1}}, {{0, 2}}}, 20},
        {"a column over another", 1, 1, {{{0, 1}, {2, 3}}}, 24},
        {"none", 2, 2, {{}, {}, {}, {}}, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const MbColumnSpans f = Field(t.nx, t.ny, 0.5, t.cells);
        CTessellationObjectFace face;
        EXPECT_EQ(ColumnSpansModel(f, face), static_cast<std::size_t>(t.triangles));
        const MeshCheck m = Check(face);
        EXPECT_EQ(m.triangles, t.triangles);
        EXPECT_EQ(m.misturned, 0);
        EXPECT_NEAR(m.volume, ColumnSpansVolume(f), 1e-9);
    }
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int nx = 1 + next(7), ny = 1 + next(6);
        std::vector<Spans> cells(static_cast<std::size_t>(nx) * ny);
        for (Spans& s : cells) {
            float at = static_cast<float>(next(3));
            for (int n = next(3); n > 0; --n) {
                const float hi = at + 1 + next(3);
                s.push_back({at, hi});
                at = hi + 1 + next(2);
            }
        }
        const MbColumnSpans f = Field(nx, ny, 0.25, cells);
        CTessellationObjectFace face;
        ColumnSpansModel(f, face);
        const MeshCheck m = Check(face);
        EXPECT_EQ(m.misturned, 0);
        EXPECT_NEAR(m.volume, ColumnSpansVolume(f), 1e-9);
        EXPECT_EQ(face.indices.Count(), face.vertices.Count());
        EXPECT_EQ(face.normals.Count(), face.vertices.Count());
    }
}

} // namespace
