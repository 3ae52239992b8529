// The stock's display as tiles of host meshes: after any moves, the tiles
// sent one cut at a time hold exactly what a full rebuild of the final grid
// holds (walls of a neighbouring tile included), untouched tiles are not sent
// again (a run's display: test_simulation.cpp). The stock as given kept as
// runs of equal columns gives back the same columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/SimulationStock.h"
#include "analysis/SimulationStockRuns.h"
#include "analysis/SimulationStockView.h"
#include "core/LSC.h"
#include "platform/host/View3D.h"
#include "tests/support/HostDocumentFixture.h"

namespace {

using namespace zavek::host;

constexpr int kTile = SimulationStock::kTileCells;

CutterShape Tool(double radius, double corner, double cutting = 40, double length = 40, double shank = 0)
{
    CutterShape t;
    t.radius = radius;
    t.cornerRadius = corner;
    t.cuttingLength = cutting;
    t.length = length;
    t.shankRadius = shank;
    return t;
}

class SimulationDisplayTest : public testsupport::HostDocumentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenHostDocument("simdisplay"));
        g_LSC.Clear();
        scene = DocumentScene(doc.Get());
        ASSERT_TRUE(scene);
    }
    void TearDown() override
    {
        scene.reset();
        CloseHostDocument();
    }

    // What the scene holds for a tile of the view: empty where the tile
    // shows nothing.
    SimulationStockView::Mesh Shown(const SimulationStockView& view, int tile) const
    {
        SimulationStockView::Mesh m;
        ITemporaryMesh* object = view.TileObject(tile);
        const SceneObject* o = object ? scene->Find(object->Id()) : nullptr;
        if (!o)
            return m;
        EXPECT_TRUE(o->visible);
        m.vertices = o->vertices;
        m.normals = o->normals;
        m.indices = o->indices;
        return m;
    }
    // Every tile of the view against the mesh built from the grid as it stands.
    void ExpectShowsGrid(const SimulationStockView& view, const SimulationStock& grid) const
    {
        ASSERT_EQ(view.TileCount(), grid.TilesX() * grid.TilesY());
        int nonEmpty = 0;
        for (int t = 0; t < view.TileCount(); ++t) {
            SCOPED_TRACE("tile " + std::to_string(t));
            SimulationStockView::Mesh expected;
            SimulationStockView::BuildTile(grid, t, expected);
            const SimulationStockView::Mesh shown = Shown(view, t);
            nonEmpty += !expected.indices.empty();
            EXPECT_EQ(shown.vertices, expected.vertices);
            EXPECT_EQ(shown.normals, expected.normals);
            EXPECT_EQ(shown.indices, expected.indices);
        }
        EXPECT_GT(nonEmpty, 0);
    }

    std::shared_ptr<Scene> scene;
};

// A 60 x 43 mm box at 0.5 mm: 120 x 86 columns, 4 x 3 tiles, the last
// column and row of tiles partial.
SimulationStock Box()
{
    SimulationStock s;
    EXPECT_TRUE(s.Init(0, 0, 120, 86, 0.5));
    std::fill(s.Tops().begin(), s.Tops().end(), 30.0f);
    return s;
}

TEST_F(SimulationDisplayTest, TilesSentCutByCutEqualAFullRebuild)
{
    // Moves that touch a few tiles each: x of the tile edge between tiles 0
    // and 1 is 16 mm (column 32), y of the first row of tiles ends at 16 mm.
    struct Move {
        const char* what;
        CutterShape tool;
        std::array<double, 3> a, b;
    };
    const Move moves[] = {
        // Ends at column 31: the wall of column 32 (the next tile) shows more.
        {"flat slot ending at a tile edge", Tool(2, 0), {4, 8, 25}, {13.9, 8, 25}},
        {"plunge on the corner of four tiles", Tool(3, 0), {16, 16, 40}, {16, 16, 20}},
        {"ball pass sloping across the partial tiles", Tool(3, 3), {10, 40, 28}, {59, 30, 22}},
        {"bull-nose pass along a tile edge", Tool(2.5, 1), {20, 32, 26}, {55, 32, 26}},
        {"second pass over the first slot, deeper", Tool(2, 0), {6, 8, 18}, {12, 8, 18}},
        // A T-slot cutter under the material: a gap in the columns.
        {"T-slot under the top", Tool(4, 0, 3, 40, 1.5), {-6, 24, 22}, {30, 24, 22}},
    };
    SimulationStock grid = Box();
    SimulationStockView cutByCut;
    grid.MarkAllDirty();
    ASSERT_TRUE(cutByCut.Update(grid, grid.TakeDirtyTiles()));
    const long long first = cutByCut.TilesSent();
    EXPECT_EQ(first, grid.TilesX() * grid.TilesY());
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        const StockCutResult r = grid.CutSegment(m.tool, m.a.data(), m.b.data());
        EXPECT_GT(r.cellsChanged, 0);
        const std::vector<int> dirty = grid.TakeDirtyTiles();
        EXPECT_LT(dirty.size(), static_cast<size_t>(grid.TilesX() * grid.TilesY()));
        ASSERT_TRUE(cutByCut.Update(grid, dirty));
        // After every cut the view shows the grid as it stands.
        ExpectShowsGrid(cutByCut, grid);
    }
    ASSERT_GT(grid.GapCells(), 0u);
    // Only the tiles the cuts touched were sent again.
    EXPECT_LT(cutByCut.TilesSent() - first, static_cast<long long>(std::size(moves)) * grid.TilesX() * grid.TilesY());
    // A view made once from the final grid shows the same meshes.
    SimulationStockView full;
    grid.MarkAllDirty();
    ASSERT_TRUE(full.Update(grid, grid.TakeDirtyTiles()));
    for (int t = 0; t < full.TileCount(); ++t) {
        SCOPED_TRACE("tile " + std::to_string(t));
        EXPECT_EQ(Shown(full, t).vertices, Shown(cutByCut, t).vertices);
        EXPECT_EQ(Shown(full, t).indices, Shown(cutByCut, t).indices);
    }
}

TEST_F(SimulationDisplayTest, ATileLeftWithoutMaterialLeavesTheView)
{
    SimulationStock grid;
    ASSERT_TRUE(grid.Init(0, 0, 2 * kTile, kTile, 0.5));
    std::fill(grid.Tops().begin(), grid.Tops().end(), 5.0f);
    SimulationStockView view;
    grid.MarkAllDirty();
    ASSERT_TRUE(view.Update(grid, grid.TakeDirtyTiles()));
    ASSERT_TRUE(view.TileObject(0));
    const int id = view.TileObject(0)->Id();
    const int before = scene->Count();
    // The whole first tile cut down to its bottom.
    for (int j = 0; j < kTile; ++j)
        for (int i = 0; i < kTile; ++i)
            grid.SetColumn(i, j, 0, 0);
    ASSERT_TRUE(view.Update(grid, grid.TakeDirtyTiles()));
    EXPECT_FALSE(view.TileObject(0));
    EXPECT_FALSE(scene->Find(id));
    EXPECT_EQ(scene->Count(), before - 1);
    ExpectShowsGrid(view, grid);  // the second tile shows its wall towards the first
    view.Clear();
    EXPECT_EQ(scene->Count(), before - 2);
}

TEST(SimulationStockRunsTest, TheStockAsGivenComesBackColumnForColumn)
{
    struct Case {
        const char* what;
        bool varied;  // every column differs: kept as arrays
    } cases[] = {{"box", false}, {"sloped top", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulationStock grid;
        ASSERT_TRUE(grid.Init(5, -3, 300, 200, 0.25));
        for (int j = 0; j < grid.Ny(); ++j)
            for (int i = 0; i < grid.Nx(); ++i)
                grid.SetColumn(i, j, -2.0f, c.varied ? static_cast<float>(10 + 0.001 * i + 0.1 * j) : 10.0f);
        // A hole through the box: runs of empty columns in the rows.
        for (int j = 50; j < 60; ++j)
            for (int i = 100; i < 140; ++i)
                grid.SetColumn(i, j, 0.0f, 0.0f);
        SimulationStockRuns kept;
        ASSERT_TRUE(kept.Keep(grid));
        const size_t arrays = grid.Bottoms().size() * 2 * sizeof(float);
        if (c.varied)
            EXPECT_LE(kept.MemoryBytes(), arrays);
        else
            EXPECT_LT(kept.MemoryBytes(), arrays / 100);
        SimulationStock back;
        ASSERT_TRUE(back.Init(0, 0, 4, 4, 1));
        ASSERT_TRUE(kept.Restore(back));
        EXPECT_EQ(back.Nx(), grid.Nx());
        EXPECT_EQ(back.Ny(), grid.Ny());
        EXPECT_DOUBLE_EQ(back.X0(), 5);
        EXPECT_DOUBLE_EQ(back.Y0(), -3);
        EXPECT_DOUBLE_EQ(back.Cell(), 0.25);
        EXPECT_TRUE(std::as_const(back).Tops() == std::as_const(grid).Tops());
        EXPECT_TRUE(back.Bottoms() == grid.Bottoms());
        EXPECT_EQ(back.TakeDirtyTiles().size(), static_cast<size_t>(back.TilesX() * back.TilesY()));
    }
    // A grid with gaps is not kept, and an empty one is not restored.
    SimulationStock gapped;
    ASSERT_TRUE(gapped.Init(0, 0, 40, 40, 0.5));
    std::fill(gapped.Tops().begin(), gapped.Tops().end(), 30.0f);
    const double a[3] = {-5, 10, 10}, b[3] = {25, 10, 10};
    gapped.CutSegment(Tool(4, 0, 3, 40, 1.5), a, b);
    ASSERT_GT(gapped.GapCells(), 0u);
    SimulationStockRuns none;
    EXPECT_FALSE(none.Keep(gapped));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.Restore(gapped));
    EXPECT_GT(gapped.GapCells(), 0u);
}

} // namespace
