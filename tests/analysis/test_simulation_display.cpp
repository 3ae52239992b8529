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
#include <tuple>
#include <iterator>
#include <utility>
#include <vector>

#include "analysis/SimulationStock.h"
#include "analysis/SimulationStockRuns.h"
#include "analysis/SimulationStockView.h"
#include "core/LSC.h"
#include "platform/host/View3D.h"
#include "tests/support/HostDocumentFixture.h"
#include "tests/support/StockFaces.h"

namespace {

using namespace zavek::host;
using testsupport::CellFace;
using testsupport::CellFacesOf;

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
    // The view shows the surface the tiles' meshes built from the grid as it
    // stands show, each face once, whether in the tiles' own meshes or in
    // those of level blocks; a tile with material is shown by some object.
    void ExpectShowsGrid(const SimulationStockView& view, const SimulationStock& grid) const
    {
        ASSERT_EQ(view.TileCount(), grid.TilesX() * grid.TilesY());
        int nonEmpty = 0;
        SimulationStockView::Mesh expected;
        for (int t = 0; t < view.TileCount(); ++t) {
            SimulationStockView::BuildTile(grid, t, expected);
            nonEmpty += !expected.indices.empty();
            EXPECT_EQ(view.TileObject(t) != nullptr, !expected.indices.empty()) << "tile " << t;
            // A tile shown alone shows its own mesh.
            if (view.TileShownAlone(t)) {
                const SimulationStockView::Mesh shown = Shown(view, t);
                EXPECT_EQ(shown.vertices, expected.vertices) << "tile " << t;
                EXPECT_EQ(shown.indices, expected.indices) << "tile " << t;
            }
        }
        EXPECT_GT(nonEmpty, 0);
        testsupport::ExpectSameFaces(testsupport::ShownCellFaces(*scene, view, grid),
                                     testsupport::GridCellFaces(grid));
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
    // A view made once from the final grid shows the same surface.
    SimulationStockView full;
    grid.MarkAllDirty();
    ASSERT_TRUE(full.Update(grid, grid.TakeDirtyTiles()));
    testsupport::ExpectSameFaces(testsupport::ShownCellFaces(*scene, full, grid),
                                 testsupport::ShownCellFaces(*scene, cutByCut, grid));
    for (int t = 0; t < full.TileCount(); ++t) {
        SCOPED_TRACE("tile " + std::to_string(t));
        if (full.TileShownAlone(t) && cutByCut.TileShownAlone(t)) {
            EXPECT_EQ(Shown(full, t).vertices, Shown(cutByCut, t).vertices);
            EXPECT_EQ(Shown(full, t).indices, Shown(cutByCut, t).indices);
        }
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

// Tiles standing level show in one mesh per level block, split back into
// smaller blocks and tiles where a cut changes them (or a column beside the
// block) and merged again where they come back to one level: after every
// step the view shows the grid's surface, each face once, in far fewer
// meshes than tiles, and a step sends only the blocks it touched.
TEST_F(SimulationDisplayTest, LevelBlocksSplitWhereCutAndMergeWhenLevelAgain)
{
    // 20 x 12 tiles at 0.1 mm on one bottom level: blocks of 8 x 8 tiles,
    // the last column of them 4 tiles wide.
    SimulationStock grid;
    ASSERT_TRUE(grid.InitOnLevel(0, 0, 20 * kTile, 12 * kTile, 0.1, -5.0f));
    std::fill(grid.Tops().begin(), grid.Tops().end(), 10.0f);
    grid.MakeBounds();
    const int tiles = grid.TilesX() * grid.TilesY();
    SimulationStockView view;
    auto refresh = [&] {
        const long long meshes = view.MeshesSent();
        EXPECT_TRUE(view.Update(grid, grid.TakeDirtyTiles()));
        ExpectShowsGrid(view, grid);
        return view.MeshesSent() - meshes;
    };
    grid.MarkAllDirty();
    EXPECT_EQ(refresh(), 6);
    EXPECT_EQ(view.MeshCount(), 6);
    EXPECT_EQ(view.TilesSent(), tiles);
    const double size[2] = {20 * kTile * 0.1, 12 * kTile * 0.1};
    const CutterShape flat = Tool(6, 0);
    // A level facing the whole top: the blocks again, at the new level.
    auto face = [&](double z) {
        for (double y = -2; y < size[1] + 6; y += 10) {
            const double a[3] = {-7, y, z}, b[3] = {size[0] + 7, y, z};
            grid.CutSegment(flat, a, b);
        }
    };
    face(8);
    EXPECT_EQ(refresh(), 6);
    EXPECT_EQ(view.MeshCount(), 6);
    // A plunge inside tile (10, 3): its block of 8 splits into its blocks of
    // 4, the one holding the plunge into blocks of 2 and its tiles.
    const double p0[3] = {10.5 * kTile * 0.1, 3.5 * kTile * 0.1, 20}, p1[3] = {p0[0], p0[1], 3};
    EXPECT_GT(grid.CutSegment(Tool(1, 0), p0, p1).cellsChanged, 0);
    const int plunged = 3 * grid.TilesX() + 10;
    const long long sent = refresh();
    EXPECT_TRUE(view.TileShownAlone(plunged));
    EXPECT_LT(sent, 16);
    EXPECT_LT(view.MeshCount(), 20);
    // One column beside the first block, in the second one: the first block
    // splits too (its tile at the edge shows a wall towards the dent), the
    // other blocks are not sent.
    const double d0[3] = {(8 * kTile + 0.5) * 0.1, 10.05, 20}, d1[3] = {d0[0], d0[1], 7};
    EXPECT_EQ(grid.CutSegment(Tool(0.04, 0), d0, d1).cellsChanged, 1);
    refresh();
    EXPECT_TRUE(view.TileShownAlone(3 * grid.TilesX() + 7));
    EXPECT_TRUE(view.TileShownAlone(3 * grid.TilesX() + 8));
    // A facing above the plunge's floor keeps the blocks around the plunge
    // split; one below it makes the whole grid level again: the blocks merge.
    face(6);
    refresh();
    EXPECT_TRUE(view.TileShownAlone(plunged));
    face(2);
    EXPECT_EQ(refresh(), 6);
    EXPECT_EQ(view.MeshCount(), 6);
    EXPECT_FALSE(view.TileShownAlone(plunged));
    // A view made once from the grid as it stands shows the same meshes.
    SimulationStockView full;
    grid.MarkAllDirty();
    ASSERT_TRUE(full.Update(grid, grid.TakeDirtyTiles()));
    EXPECT_EQ(full.MeshCount(), 6);
    testsupport::ExpectSameFaces(testsupport::ShownCellFaces(*scene, full, grid),
                                 testsupport::ShownCellFaces(*scene, view, grid));
    // Colour, opacity and visibility reach the blocks' meshes too.
    view.SetVisible(false);
    for (ITemporaryMesh* object : view.Objects())
        EXPECT_FALSE(scene->Find(object->Id())->visible);
}

// The same faces worked out cell by cell from the columns.
std::vector<CellFace> CellFacesOfColumns(const SimulationStock& g, int tile)
{
    auto material = [&](int i, int j) {
        std::vector<std::array<float, 2>> pieces;
        if (i < 0 || j < 0 || i >= g.Nx() || j >= g.Ny() || !g.HasMaterial(i, j))
            return pieces;
        float from = g.Bottom(i, j);
        if (const auto* gaps = g.Gaps(i, j))
            for (const auto& gap : *gaps) {
                pieces.push_back({from, gap[0]});
                from = gap[1];
            }
        pieces.push_back({from, g.Top(i, j)});
        return pieces;
    };
    std::vector<CellFace> faces;
    const int ti = tile % g.TilesX(), tj = tile / g.TilesX();
    for (int j = tj * kTile; j < std::min(g.Ny(), (tj + 1) * kTile); ++j)
        for (int i = ti * kTile; i < std::min(g.Nx(), (ti + 1) * kTile); ++i) {
            const auto mine = material(i, j);
            for (const auto& p : mine) {
                faces.push_back({4, i, j, p[1], p[1]});
                faces.push_back({5, i, j, p[0], p[0]});
            }
            const int di[4] = {-1, 1, 0, 0}, dj[4] = {0, 0, -1, 1};
            for (int s = 0; s < 4; ++s) {
                // The column's material the neighbour's does not cover.
                std::vector<std::array<float, 2>> rest = mine;
                for (const auto& m : material(i + di[s], j + dj[s])) {
                    std::vector<std::array<float, 2>> left;
                    for (const auto& p : rest) {
                        if (m[1] <= p[0] || m[0] >= p[1]) {
                            left.push_back(p);
                            continue;
                        }
                        if (m[0] > p[0])
                            left.push_back({p[0], m[0]});
                        if (m[1] < p[1])
                            left.push_back({m[1], p[1]});
                    }
                    rest.swap(left);
                }
                for (const auto& p : rest) {
                    if (!(p[1] > p[0]))
                        continue;
                    if (s < 2)
                        faces.push_back({s, s == 0 ? i : i + 1, j, p[0], p[1]});
                    else
                        faces.push_back({s, s == 2 ? j : j + 1, i, p[0], p[1]});
                }
            }
        }
    std::sort(faces.begin(), faces.end());
    return faces;
}

TEST_F(SimulationDisplayTest, ATilesMeshCoversExactlyTheFacesOfItsColumns)
{
    // Columns in blocks of a few levels, so that rows repeat within a tile
    // and runs end inside, on and beside the tile edges; empty columns; a
    // bottom that rises under part of them, or all on one bottom level (kept
    // as one row); then cuts, a gap among them.
    for (const bool oneLevel : {false, true}) {
        SCOPED_TRACE(oneLevel ? "one bottom level" : "bottoms of two levels");
        SimulationStock grid;
        ASSERT_TRUE(grid.Init(0, 0, 100, 75, 0.5));
        for (int j = 0; j < grid.Ny(); ++j)
            for (int i = 0; i < grid.Nx(); ++i) {
                const int block = (i / 7) * 3 + (j / 5) * 5;
                float top = 20.0f + static_cast<float>(block % 4);
                const float bottom = !oneLevel && (i / 11 + j / 13) % 3 == 0 ? 1.0f : 0.0f;
                if ((i / 9 + j / 6) % 5 == 4)
                    top = bottom;  // no material
                if (i >= 64 && i < 96 && j < 32)
                    top = 25.0f;  // a tile all of one column
                grid.SetColumn(i, j, bottom, top);
            }
        grid.SetColumn(64, 31, 0.0f, 24.0f);  // but for its corner, seen from beside it
        grid.SetColumn(63, 10, 0.0f, 26.0f);  // and a column beside it higher
        grid.SetColumn(96, 20, 0.0f, 25.0f);
        grid.CompactBottoms();
        float level = 0;
        EXPECT_EQ(grid.UniformBottom(level), oneLevel);
        struct Stage {
            const char* what;
            CutterShape tool;
            std::array<double, 3> a, b;
        };
        const Stage stages[] = {
            {"as set", Tool(0, 0), {0, 0, 0}, {0, 0, 0}},
            {"a ball pass sloping over the blocks", Tool(3, 3), {3, 30, 23}, {47, 20, 18}},
            {"a flat slot along a tile edge", Tool(2, 0), {10, 16, 21}, {40, 16, 21}},
            {"a T-slot under the tops", Tool(4, 0, 3, 40, 1.5), {-6, 24, 10}, {20, 24, 10}},
        };
        for (const Stage& st : stages) {
            SCOPED_TRACE(st.what);
            if (st.tool.radius > 0) {
                EXPECT_GT(grid.CutSegment(st.tool, st.a.data(), st.b.data()).cellsChanged, 0);
            }
            int checked = 0;
            for (int t = 0; t < grid.TilesX() * grid.TilesY(); ++t) {
                SCOPED_TRACE("tile " + std::to_string(t));
                SimulationStockView::Mesh mesh;
                SimulationStockView::BuildTile(grid, t, mesh);
                const std::vector<CellFace> expected = CellFacesOfColumns(grid, t);
                const std::vector<CellFace> got = CellFacesOf(mesh, grid);
                EXPECT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got == expected);
                if (!(got == expected)) {
                    // The first few faces missing from the mesh and those it has too many.
                    std::vector<CellFace> missing, extra;
                    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                                        std::back_inserter(missing));
                    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                                        std::back_inserter(extra));
                    for (const auto* faces : {&missing, &extra})
                        for (size_t k = 0; k < std::min<size_t>(3, faces->size()); ++k) {
                            const CellFace& f = (*faces)[k];
                            ADD_FAILURE() << (faces == &missing ? "missing" : "extra") << " normal " << f.normal
                                          << " at " << f.a << ", " << f.b << ", z " << f.z0 << " to " << f.z1;
                        }
                }
                checked += !expected.empty();
            }
            EXPECT_GT(checked, 4);
        }
        EXPECT_GT(grid.GapCells(), 0u);
    }
}

// A tile whose columns and those around it the runs held level show at one
// top is meshed without reading its columns: the same mesh as the merged
// faces of its columns give, and none where a column beside it differs
// (a cut ending on the tile's edge, a ball-end cut, the grid's border).
TEST(SimulationStockViewTest, TilesSeenLevelFromTheirRunsMeshAsTheirColumns)
{
    const int nx = 7 * kTile + 5, ny = 5 * kTile;
    SimulationStock held;
    ASSERT_TRUE(held.InitOnLevel(0, 0, nx, ny, 0.1, -3.0f));
    std::fill(held.Tops().begin(), held.Tops().end(), 10.0f);
    held.MakeBounds();
    float level = 0;
    EXPECT_TRUE(held.LevelOver(kTile - 1, kTile - 1, 2 * kTile + 1, 2 * kTile + 1, level));
    EXPECT_EQ(level, 10.0f);
    EXPECT_FALSE(held.LevelOver(nx - 9, 0, nx, 8, level));  // the row's last run is not whole
    const CutterShape flat = Tool(2, 0), ball = Tool(1.5, 1.5);
    // Columns 24 to 63 cut down to 7 along the whole grid: the tile from
    // column 64 on has a wall towards them.
    const double a[3] = {4.4, -3, 7}, b[3] = {4.4, ny * 0.1 + 3, 7};
    held.CutSegment(flat, a, b);
    const double c[3] = {9, 4, 6}, d[3] = {19, 4, 6};
    held.CutSegment(flat, c, d);
    const double e[3] = {20, 13, 8}, f[3] = {21, 14, 8.5};
    held.CutSegment(ball, e, f);
    // A dent of a few columns inside a tile (columns 128 to 159, rows 96 to
    // 127): its runs still reach the level with their other columns but are
    // no longer held level.
    const double g[3] = {14.45, 11.25, 9.99}, h[3] = {14.47, 11.25, 9.99};
    EXPECT_GT(held.CutSegment(Tool(0.5, 0.5), g, h).cellsChanged, 0);
    EXPECT_FALSE(held.LevelOver(4 * kTile - 1, 3 * kTile - 1, 5 * kTile + 1, 4 * kTile + 1, level));
    SimulationStock read;  // the same columns, no runs held level
    ASSERT_TRUE(read.InitOnLevel(0, 0, nx, ny, 0.1, -3.0f));
    const float* tops = std::as_const(held).Tops().data();
    std::copy(tops, tops + static_cast<std::size_t>(nx) * ny, read.Tops().begin());
    EXPECT_FALSE(read.LevelOver(0, 0, 8, 8, level));
    EXPECT_FALSE(held.LevelOver(2 * kTile - 1, 0, 3 * kTile + 1, kTile, level));
    int seen = 0, differ = 0;
    SimulationStockView::Mesh fromRuns, fromColumns;
    for (int t = 0; t < held.TilesX() * held.TilesY(); ++t) {
        const int ti = t % held.TilesX(), tj = t / held.TilesX();
        seen += held.LevelOver(ti * kTile - 1, tj * kTile - 1, (ti + 1) * kTile + 1, (tj + 1) * kTile + 1, level);
        SimulationStockView::BuildTile(held, t, fromRuns);
        SimulationStockView::BuildTile(read, t, fromColumns);
        differ += fromRuns.vertices != fromColumns.vertices || fromRuns.normals != fromColumns.normals ||
                  fromRuns.indices != fromColumns.indices;
    }
    EXPECT_GE(seen, 3);
    EXPECT_EQ(differ, 0);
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

// Runs of every length from one column up, ending anywhere along the rows
// (also a column or two before a row's end), some continued into the next
// row: kept and restored column for column.
TEST(SimulationStockRunsTest, RunsOfAnyLengthComeBackColumnForColumn)
{
    SimulationStock grid;
    ASSERT_TRUE(grid.Init(0, 0, 37, 23, 0.5));
    int length = 1, left = 1;
    float top = 5;
    for (int j = 0; j < grid.Ny(); ++j)
        for (int i = 0; i < grid.Nx(); ++i) {
            if (--left < 0) {
                length = length % 11 + 1;
                left = length - 1;
                top += 0.25f;
            }
            grid.SetColumn(i, j, j % 5 == 4 && i > 30 ? -1.0f : -2.0f, top);
        }
    SimulationStockRuns kept;
    ASSERT_TRUE(kept.Keep(grid));
    EXPECT_GT(kept.RunCount(), 100u);
    SimulationStock back;
    ASSERT_TRUE(kept.Restore(back));
    EXPECT_TRUE(std::as_const(back).Tops() == std::as_const(grid).Tops());
    EXPECT_TRUE(back.Bottoms() == grid.Bottoms());
}

// Rows that repeat the row before them, bit for bit, in bands of several runs
// each (runs continued from one row's end into the next), and rows a single
// bit away from the row before (a top of -0 where the row before has +0, a
// bottom one step of a float lower, the last column's top): kept and restored
// column for column.
TEST(SimulationStockRunsTest, RepeatedRowsAndRowsABitApartComeBackColumnForColumn)
{
    SimulationStock grid;
    ASSERT_TRUE(grid.Init(0, 0, 41, 30, 0.5));
    for (int j = 0; j < grid.Ny(); ++j)
        for (int i = 0; i < grid.Nx(); ++i) {
            const int band = j / 6;
            float top = i < 7 + band ? 4.0f : i < 20 ? 0.0f : i < 33 - band ? 2.5f : 4.0f;
            float bottom = -3.0f;
            if (j == 9 && i >= 7 && i < 20)
                top = -0.0f;
            if (j == 14 && i == 12)
                bottom = std::nextafter(-3.0f, -4.0f);
            if (j == 21 && i == grid.Nx() - 1)
                top = std::nextafter(4.0f, 5.0f);
            grid.SetColumn(i, j, bottom, top);
        }
    // The rows the bounds' pass finds repeated: those of a band after its
    // first, not those a bit apart from the row before, nor the row after one.
    std::vector<std::uint8_t> repeats;
    grid.MakeBounds(&repeats);
    ASSERT_EQ(repeats.size(), static_cast<size_t>(grid.Ny()));
    for (int j = 0; j < grid.Ny(); ++j) {
        const bool apart = j == 9 || j == 10 || j == 14 || j == 15 || j == 21 || j == 22;
        EXPECT_EQ(repeats[static_cast<size_t>(j)] != 0, j % 6 != 0 && !apart) << "row " << j;
    }
    std::vector<std::uint8_t> none;
    grid.MakeBounds(&none);
    EXPECT_TRUE(none.empty());  // made already
    const std::vector<float> tops(std::as_const(grid).Tops().begin(), std::as_const(grid).Tops().end());
    // Kept comparing the rows, kept from the pass's flags.
    const std::vector<std::uint8_t>* const flagSets[] = {nullptr, &repeats};
    for (const std::vector<std::uint8_t>* flags : flagSets) {
        SCOPED_TRACE(flags ? "flags" : "compared");
        SimulationStockRuns kept;
        ASSERT_TRUE(kept.Keep(grid, flags));
        EXPECT_LT(kept.RunCount(), static_cast<size_t>(5 * grid.Ny()));
        SimulationStock back;
        ASSERT_TRUE(kept.Restore(back));
        const std::vector<float> restored(std::as_const(back).Tops().begin(), std::as_const(back).Tops().end());
        ASSERT_EQ(restored.size(), tops.size());
        int differ = 0;
        for (size_t k = 0; k < tops.size(); ++k)
            differ += std::signbit(restored[k]) != std::signbit(tops[k]) || restored[k] != tops[k];
        EXPECT_EQ(differ, 0);
        EXPECT_TRUE(back.Bottoms() == grid.Bottoms());
    }
}
