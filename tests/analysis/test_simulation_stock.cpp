// The column-grid stock: removed volumes of slots, pockets, ramps, helices,
// ball and bull-nose passes against their analytic volumes; the closed forms
// of the tool's envelope against a brute-force search; the shank meeting
// material; the grid made from solids by ray casting and turned back into a
// solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/SimulationStock.h"
#include "analysis/SimulationStockRuns.h"
#include "analysis/SimulationStockView.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/kernel/MbZMap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A box stock of columns 0..30 over [0, 100] x [0, 60].
SimulationStock BoxGrid(double cell)
{
    SimulationStock s;
    const int nx = static_cast<int>(std::lround(100 / cell)), ny = static_cast<int>(std::lround(60 / cell));
    EXPECT_TRUE(s.Init(0, 0, nx, ny, cell));
    std::fill(s.Tops().begin(), s.Tops().end(), 30.0f);
    return s;
}

CutterShape Tool(double radius, double corner, double cutting = 40, double length = 40)
{
    CutterShape t;
    t.radius = radius;
    t.cornerRadius = corner;
    t.cuttingLength = cutting;
    t.length = length;
    return t;
}

using Path = std::vector<std::array<double, 3>>;

double Cut(SimulationStock& s, const CutterShape& tool, const Path& path, bool* shank = nullptr)
{
    double removed = 0;
    for (size_t k = 1; k < path.size(); ++k) {
        const StockCutResult r = s.CutSegment(tool, path[k - 1].data(), path[k].data());
        removed += r.removedVolume;
        if (shank && r.shankHit)
            *shank = true;
    }
    return removed;
}

// A helix (or circle) about (cx, cy) of radius r from angle 0, turning
// `turns` times while descending from z0 to z1, in chords a quarter cell
// off the arc.
void AppendHelix(Path& p, double cx, double cy, double r, double z0, double z1, double turns, double cell)
{
    const double step = 2 * std::acos(1 - cell / 4 / r);
    const int n = static_cast<int>(std::ceil(2 * kPi * turns / step));
    for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const double a = 2 * kPi * turns * t;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z0 + (z1 - z0) * t});
    }
}

double LensArea(double r, double d) { return 2 * r * r * std::acos(d / (2 * r)) - d / 2 * std::sqrt(4 * r * r - d * d); }

TEST(SimulationStockTest, RemovedVolumesMatchTheAnalyticVolumes)
{
    const double cell = 0.1;
    struct Case {
        const char* name;
        CutterShape tool;
        Path path;
        double volume;     // analytic
        double perimeter;  // of the cut's outline: the error stays within one cell along it
        double depth;
    };
    std::vector<Case> cases;
    cases.push_back({"slot along X", Tool(5, 0), {{20, 30, 40}, {20, 30, 25}, {70, 30, 25}, {70, 30, 40}},
                     (50 * 10 + kPi * 25) * 5, 100 + 2 * kPi * 5, 5});
    cases.push_back({"diagonal slot", Tool(5, 0), {{20, 10, 40}, {20, 10, 26}, {60, 40, 26}, {60, 40, 40}},
                     (50 * 10 + kPi * 25) * 4, 100 + 2 * kPi * 5, 4});
    {
        // A pocket of five parallel passes 5 apart, each from its own plunge.
        Path p;
        for (int k = 0; k < 5; ++k) {
            const double y = 20 + 5 * k;
            p.push_back({20, y, 40});
            p.push_back({20, y, 27});
            p.push_back({70, y, 27});
            p.push_back({70, y, 40});
        }
        cases.push_back({"pocket", Tool(5, 0), p, (50 * 30 + 5 * kPi * 25 - 4 * LensArea(5, 5)) * 3,
                         100 + 2 * kPi * 5 + 40, 3});
    }
    // Flat end down a ramp of slope 0.1 from the top: per column the depth
    // at the farthest tip position that reaches it.
    cases.push_back({"ramp", Tool(5, 0), {{20, 30, 40}, {20, 30, 30}, {70, 30, 25}, {70, 30, 40}},
                     0.1 * (1250 * 10 + 100 * kPi * 25 / 2), 100 + 2 * kPi * 5, 5});
    {
        // Down a helix of radius 10 to 4 mm deep, then one turn at the
        // bottom: the annulus 5 .. 15 about the centre, 4 deep.
        Path p{{60, 30, 40}};
        AppendHelix(p, 50, 30, 10, 30, 26, 2, cell);
        AppendHelix(p, 50, 30, 10, 26, 26, 1, cell);
        p.push_back({60, 30, 40});
        cases.push_back({"helix", Tool(5, 0), p, kPi * (15 * 15 - 5 * 5) * 4, 2 * kPi * 20, 4});
    }
    {
        // Ball end 3 deep: the circular segment along the pass, a spherical
        // cap at both ends.
        const double seg = 25 * std::acos(2.0 / 5) - 2 * std::sqrt(21.0);
        cases.push_back({"ball-end pass", Tool(5, 5), {{20, 30, 40}, {20, 30, 27}, {70, 30, 27}, {70, 30, 40}},
                         50 * seg + kPi * 9 * (15 - 3) / 3, 100 + 2 * kPi * 5, 3});
    }
    {
        // Bull-nose R5 r2, 3 deep: a section of 22 + 2 pi, ends the solid of
        // revolution of its half profile.
        const double ends = 2 * kPi * (13.5 + 8 + 8.0 / 3 + 3 * kPi);
        cases.push_back({"bull-nose pass", Tool(5, 2), {{20, 30, 40}, {20, 30, 27}, {70, 30, 27}, {70, 30, 40}},
                         50 * (22 + 2 * kPi) + ends, 100 + 2 * kPi * 5, 3});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationStock s = BoxGrid(cell);
        const double before = s.Volume();
        const double removed = Cut(s, c.tool, c.path);
        EXPECT_NEAR(removed, before - s.Volume(), 1e-6 * before);
        EXPECT_NEAR(removed, c.volume, c.perimeter * c.depth * cell);
    }
}

TEST(SimulationStockTest, ClosedFormsMatchABruteForceSearchOfTheEnvelope)
{
    const CutterShape tools[] = {Tool(5, 0), Tool(5, 5), Tool(4, 1.5)};
    const double moves[][6] = {
        {0, 0, 10, 20, 5, 4},    // down a ramp
        {20, 5, 4, 0, 0, 10},    // up a ramp
        {0, 0, 5, 15, -3, 5},    // level
        {3, 3, 10, 3, 3, 2},     // plunge
        {0, 0, 0, 1, 0, 8},      // steep climb
    };
    for (const CutterShape& tool : tools)
        for (const auto& m : moves) {
            const double a[3] = {m[0], m[1], m[2]}, b[3] = {m[3], m[4], m[5]};
            for (double cx = -6; cx <= 26; cx += 2.07)
                for (double cy = -9; cy <= 11; cy += 1.93) {
                    // The lowest tool surface point over (cx, cy), over 20000 positions.
                    double brute = 1e300;
                    for (int k = 0; k <= 20000; ++k) {
                        const double t = k / 20000.0;
                        const double px = a[0] + t * (b[0] - a[0]), py = a[1] + t * (b[1] - a[1]);
                        const double rho = std::hypot(cx - px, cy - py);
                        if (rho > tool.radius)
                            continue;
                        const double core = tool.radius - tool.cornerRadius;
                        const double e = std::max(0.0, rho - core);
                        const double h = tool.cornerRadius - std::sqrt(std::max(0.0, tool.cornerRadius * tool.cornerRadius - e * e));
                        brute = std::min(brute, a[2] + t * (b[2] - a[2]) + h);
                    }
                    double z = 0;
                    const bool reached = LowestToolPoint(tool, a, b, cx, cy, z);
                    SCOPED_TRACE(testing::Message() << "tool " << tool.radius << "/" << tool.cornerRadius << " at "
                                                    << cx << ", " << cy << " move " << m[0] << "," << m[1] << ","
                                                    << m[2] << " -> " << m[3] << "," << m[4] << "," << m[5]);
                    ASSERT_EQ(reached, brute < 1e299);
                    if (reached) {
                        EXPECT_NEAR(z, brute, 2e-3);
                    }
                }
        }
}

// The grid after chains of random moves (level, sloped, vertical, zero
// length, along the rows; chains broken now and then) against lowering every
// column to the tool's lowest point above it, column by column, over raised
// bottoms and empty columns; for flat, ball and bull-nose ends, with a shank
// short enough to stand in the material.
TEST(SimulationStockTest, CutsMatchTheColumnByColumnEnvelope)
{
    const double cell = 0.1;
    const int nx = 200, ny = 150;
    const CutterShape tools[] = {Tool(2, 0, 40, 40), Tool(2.5, 2.5, 40, 40), Tool(1.5, 1.5, 3, 30),
                                 Tool(2, 0.8, 40, 40)};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(-2, 22), uy(-2, 17), uz(-4, 9), coin(0, 1);
    const bool wideBefore = SimulationStock::UseWideColumns(true);
    for (bool wide : {true, false})
    for (const CutterShape& tool : tools) {
        SimulationStock::UseWideColumns(wide);
        SCOPED_TRACE(std::string(wide ? "wide " : "narrow ") + std::to_string(tool.radius + tool.cornerRadius * 10));
        SimulationStock fast, slow;
        for (SimulationStock* s : {&fast, &slow}) {
            ASSERT_TRUE(s->Init(0, 0, nx, ny, cell));
            // Patches of raised bottoms the tool reaches and a few empty columns.
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const float bottom = (i / 13 + j / 11) % 3 == 0 ? 2.5f : -5.0f;
                    const float top = (i * 7 + j) % 17 == 0 ? bottom : static_cast<float>(6 + 2 * std::sin(i * 0.05) * std::cos(j * 0.07));
                    s->SetColumn(i, j, bottom, top);
                }
        }
        const int moves = tool.IsFlat() || tool.IsBall() ? 120 : 30;
        double at[3] = {ux(rng), uy(rng), uz(rng)};
        for (int m = 0; m < moves; ++m) {
            double to[3] = {ux(rng), uy(rng), uz(rng)};
            const double kind = coin(rng);
            if (kind < 0.15)
                to[2] = at[2];  // level
            else if (kind < 0.25)
                to[0] = at[0], to[1] = at[1];  // vertical
            else if (kind < 0.3)
                to[0] = at[0], to[1] = at[1], to[2] = at[2];  // none
            else if (kind < 0.7) {
                // short, like the moves of a finishing raster
                for (int c = 0; c < 3; ++c)
                    to[c] = at[c] + (to[c] - at[c]) * 0.05;
            }
            if (coin(rng) < 0.3)
                to[1] = at[1];  // along the rows of the grid, as a raster runs
            if (coin(rng) < 0.1)
                at[0] += 0.3;  // the chain breaks
            const StockCutResult cut = fast.CutSegment(tool, at, to);
            double expected = 0;
            // Material above the cutting length where the shank passes, before the cut.
            bool shankHit = false;
            if (tool.length > tool.cuttingLength) {
                const CutterShape shank = Tool(tool.radius, 0);
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i) {
                        double tip;
                        const float top = slow.Top(i, j);
                        shankHit = shankHit || (top > slow.Bottom(i, j) &&
                                                LowestToolPoint(shank, at, to, slow.CentreX(i), slow.CentreY(j), tip) &&
                                                top > tip + tool.cuttingLength + 1e-4);
                    }
            }
            EXPECT_EQ(cut.shankHit, shankHit) << "move " << m;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    double z;
                    const float top = slow.Top(i, j);
                    if (!LowestToolPoint(tool, at, to, slow.CentreX(i), slow.CentreY(j), z) || !(z < top - 1e-4) ||
                        !(top > slow.Bottom(i, j)))
                        continue;
                    const float lowered = static_cast<float>(std::max(z, static_cast<double>(slow.Bottom(i, j))));
                    expected += (top - lowered) * cell * cell;
                    slow.SetColumn(i, j, slow.Bottom(i, j), lowered);
                }
            EXPECT_NEAR(cut.removedVolume, expected, 1e-3 + 1e-4 * expected) << "move " << m;
            std::copy(to, to + 3, at);
        }
        int differ = 0;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                differ += std::fabs(fast.Top(i, j) - slow.Top(i, j)) > 1e-3f;
        EXPECT_EQ(differ, 0);
    }
    SimulationStock::UseWideColumns(wideBefore);
}

// Ball-end chains cut in one call (rows of a raster along X, wavy in Z,
// starting with a plunge, over raised bottoms and empty columns) leave the
// grid, the removed volume and the shank's verdict of the same moves cut one
// by one; with and without the wide columns.
TEST(SimulationStockTest, ChainsCutAsTheirMovesOneByOne)
{
    const double cell = 0.1;
    const int nx = 240, ny = 120;
    struct Case {
        const char* name;
        CutterShape tool;
        double depth;  // of the raster below the top
        bool zigzag;   // up and down by 3 mm from move to move (steep ridges and valleys)
    } cases[] = {
        {"ball", Tool(1.5, 1.5, 40, 40), 2, false},
        {"ball, zig-zag", Tool(1.5, 1.5, 40, 40), 2, true},
        {"ball, shank in the material", Tool(1.5, 1.5, 1, 30), 2, false},
        {"ball, shank above it", Tool(2, 2, 8, 30), 1, false},
        {"flat (moves one by one)", Tool(1.5, 0, 40, 40), 2, false},
    };
    const bool wideBefore = SimulationStock::UseWideColumns(true);
    for (bool wide : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", wide" : ", narrow"));
            SimulationStock::UseWideColumns(wide);
            SimulationStock chained, single;
            for (SimulationStock* s : {&chained, &single}) {
                ASSERT_TRUE(s->Init(0, 0, nx, ny, cell));
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i) {
                        const float bottom = (i / 13 + j / 11) % 5 == 0 ? 3.5f : -5.0f;
                        const float top = (i * 7 + j) % 23 == 0 ? bottom : 6.0f;
                        s->SetColumn(i, j, bottom, top);
                    }
            }
            double removedChained = 0, removedSingle = 0;
            bool shankChained = false, shankSingle = false;
            bool forward = true;
            for (double y = 1; y < 11; y += 0.7, forward = !forward) {
                Path p;
                const double x0 = forward ? -1 : 25, step = forward ? 0.37 : -0.37;
                p.push_back({x0, y, 9});
                for (int k = 0; k <= 70; ++k) {
                    const double x = x0 + k * step;
                    p.push_back({x, y, 6 - c.depth + (c.zigzag ? (k % 2 ? 1.5 : -1.5) : 1.2 * std::sin(x * 0.9) * std::cos(y * 0.5))});
                }
                p.push_back({p.back()[0], y, 9});
                const StockCutResult r =
                    chained.CutChain(c.tool, reinterpret_cast<const double(*)[3]>(p.data()), static_cast<int>(p.size()));
                removedChained += r.removedVolume;
                shankChained = shankChained || r.shankHit;
                bool shank = false;
                removedSingle += Cut(single, c.tool, p, &shank);
                shankSingle = shankSingle || shank;
                EXPECT_EQ(r.shankHit, shank) << "row " << y;
            }
            EXPECT_NEAR(removedChained, removedSingle, 1e-3 + 1e-5 * removedSingle);
            EXPECT_NEAR(chained.Volume(), single.Volume(), 1e-3 + 1e-5 * single.Volume());
            int differ = 0;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                    differ += std::fabs(chained.Top(i, j) - single.Top(i, j)) > 1e-3f;
            EXPECT_EQ(differ, 0);
            if (std::string(c.name).find("in the material") != std::string::npos) {
                EXPECT_TRUE(shankSingle);
            }
        }
    SimulationStock::UseWideColumns(wideBefore);
}

// Material in the column above what the tool's body reaches stays: a T-slot
// cutter under the overhang of a slot, a short tool cutting into a wall from
// the side (its holder meets the wall: reported as the shank is). The gaps count in the volume, a later cut from above takes the
// material over them, a cut through a gap's floor joins it to the bottom.
TEST(SimulationStockTest, CutsFromTheSideKeepTheMaterialAboveTheTool)
{
    const double cell = 0.1;
    // The T-slot cutter: a disc of radius 5 and 3 high on a neck of radius 2.
    CutterShape tSlot = Tool(5, 0, 3, 40);
    tSlot.shankRadius = 2;
    const CutterShape shortMill = Tool(2, 0, 8, 8);
    struct Case {
        const char* name;
        CutterShape tool;
        Path first;   // moves of a flat D5 slot before the tool (none: straight in)
        Path path;
        double gapVolume;  // taken out below material that stays
        double perimeter, depth;
        int row;           // of the cell looked at, x = 50
        float keptTop;
        std::array<float, 2> gap;
        bool shank;
    } cases[] = {
        {"T-slot under the overhang", tSlot, {{-10, 30, 40}, {-10, 30, 13}, {110, 30, 13}, {110, 30, 40}},
         {{-10, 30, 40}, {-10, 30, 10}, {110, 30, 10}, {110, 30, 40}}, 100 * 5 * 3, 200, 3, 340, 30.0f, {10, 13}, false},
        {"short tool into the wall", shortMill, {},
         {{-10, 32, 15}, {110, 32, 15}}, 100 * 4 * 8, 200, 8, 320, 30.0f, {15, 23}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationStock s = BoxGrid(cell);
        const double before = s.Volume();
        bool shank = false;
        if (!c.first.empty())
            Cut(s, Tool(2.5, 0, 40, 40), c.first);
        const double slot = before - s.Volume();
        const double removed = Cut(s, c.tool, c.path, &shank);
        EXPECT_EQ(shank, c.shank);
        EXPECT_NEAR(removed, before - slot - s.Volume(), 1e-6 * before);
        // The slot's own floor (first case) is lowered too: width 5, 3 deep.
        const double floor = c.first.empty() ? 0 : 100 * 5 * 3;
        EXPECT_NEAR(removed - floor, c.gapVolume, c.perimeter * c.depth * cell);
        // Above the cut the wall stands whole, the gap under it.
        const int i = 500, j = c.row;
        EXPECT_FLOAT_EQ(s.Top(i, j), c.keptTop);
        const auto* gaps = s.Gaps(i, j);
        ASSERT_TRUE(gaps);
        ASSERT_EQ(gaps->size(), 1u);
        EXPECT_NEAR((*gaps)[0][0], c.gap[0], 1e-4);
        EXPECT_NEAR((*gaps)[0][1], c.gap[1], 1e-4);
        // A ball end along the cut with its tip in the gap, with and without
        // the wide columns: the material above the gap goes, the top drops
        // to the gap's floor.
        const double mid = (c.gap[0] + c.gap[1]) / 2;
        for (bool wide : {true, false}) {
            SimulationStock b = s;
            const bool wideBefore = SimulationStock::UseWideColumns(wide);
            const double y = b.CentreY(j + 5), volume = b.Volume();
            const double taken = Cut(b, Tool(3, 3, 40, 60), {{-10, y, 60}, {-10, y, mid}, {110, y, mid}});
            SimulationStock::UseWideColumns(wideBefore);
            EXPECT_NEAR(taken, volume - b.Volume(), 1e-6 * volume);
            EXPECT_FLOAT_EQ(b.Top(i, j + 5), c.gap[0]);
            EXPECT_FALSE(b.Gaps(i, j + 5));
        }
        // A face mill from above down into the gap likewise.
        const double volumeBefore = s.Volume();
        const double faced = Cut(s, Tool(30, 0, 40, 60), {{50, 30, 60}, {50, 30, mid}});
        EXPECT_NEAR(faced, volumeBefore - s.Volume(), 1e-6 * volumeBefore);
        EXPECT_FLOAT_EQ(s.Top(i, j), c.gap[0]);
        EXPECT_FALSE(s.Gaps(i, j));
    }
    // Cut from the bottom up: the column's bottom rises instead.
    SimulationStock s = BoxGrid(cell);
    Cut(s, Tool(2, 0, 5, 5), {{-10, 30, -2}, {110, 30, -2}});
    EXPECT_FLOAT_EQ(s.Bottom(500, 300), 3.0f);
    EXPECT_FLOAT_EQ(s.Top(500, 300), 30.0f);
    EXPECT_FALSE(s.Gaps(500, 300));
    EXPECT_EQ(s.GapCells(), 0u);
}

// A grid whose columns all stand on one bottom keeps it as a single row: the
// same programs cut into it and into the full arrays leave the same columns
// bit for bit, gaps and the bottoms raised from below included (the row
// becomes full arrays then), and every tile shows the same mesh; the stock
// kept as runs comes back on its one bottom.
TEST(SimulationStockTest, ColumnsOnOneBottomCutAsTheFullArrays)
{
    const double cell = 0.1;
    CutterShape tSlot = Tool(5, 0, 3, 40);
    tSlot.shankRadius = 2;
    struct Case {
        const char* name;
        CutterShape tool;
        Path path;
        bool chain;        // cut as one chain (CutChain)
        bool stillOneRow;  // no bottom changed
    } cases[] = {
        {"flat levels across the plate", Tool(5, 0, 22, 72),
         {{-6, 5, 40}, {-6, 5, 28}, {106, 5, 28}, {106, 12, 28}, {-6, 12, 28}, {-6, 12, 24}, {106, 40, 24}}, false, true},
        {"ball raster as a chain", Tool(3, 3, 12, 60),
         {{-4, 20, 40}, {10, 20, 27}, {30, 20, 25.5}, {50, 20, 28}, {70, 20, 24}, {104, 20, 40}}, true, true},
        {"T-slot under the wall", tSlot, {{-10, 30, 40}, {-10, 30, 10}, {110, 30, 10}, {110, 30, 40}}, false, true},
        {"cut from the bottom up", Tool(2, 0, 5, 5), {{-10, 30, -2}, {50, 30, -2}, {50, 45, -2}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationStock full = BoxGrid(cell), row = BoxGrid(cell);
        row.CompactBottoms();
        float level = -1;
        ASSERT_TRUE(row.UniformBottom(level));
        EXPECT_EQ(level, 0.0f);
        EXPECT_FALSE(full.UniformBottom(level));
        EXPECT_LE(row.MemoryBytes() + (row.Nx() * (row.Ny() - 1) - 8) * sizeof(float), full.MemoryBytes());
        // The stock kept as runs comes back on its one bottom too.
        SimulationStockRuns kept;
        ASSERT_TRUE(kept.Keep(row));
        SimulationStock restored;
        ASSERT_TRUE(kept.Restore(restored));
        ASSERT_TRUE(restored.UniformBottom(level));
        double removed[3] = {0, 0, 0};
        SimulationStock* grids[3] = {&full, &row, &restored};
        for (int g = 0; g < 3; ++g)
            removed[g] = c.chain ? grids[g]->CutChain(c.tool, reinterpret_cast<const double(*)[3]>(c.path.data()),
                                                      static_cast<int>(c.path.size()))
                                       .removedVolume
                                 : Cut(*grids[g], c.tool, c.path);
        EXPECT_GT(removed[0], 0);
        for (int g = 1; g < 3; ++g) {
            SimulationStock& s = *grids[g];
            EXPECT_EQ(s.UniformBottom(level), c.stillOneRow);
            EXPECT_EQ(removed[g], removed[0]);
            EXPECT_EQ(s.Volume(), full.Volume());
            EXPECT_EQ(s.GapCells(), full.GapCells());
            int differ = 0;
            for (int j = 0; j < full.Ny(); ++j)
                for (int i = 0; i < full.Nx(); ++i) {
                    differ += s.Top(i, j) != full.Top(i, j) || s.Bottom(i, j) != full.Bottom(i, j);
                    const auto* a = s.Gaps(i, j);
                    const auto* b = full.Gaps(i, j);
                    differ += !a != !b || (a && *a != *b);
                }
            EXPECT_EQ(differ, 0);
            SimulationStockView::Mesh a, b;
            int meshesDiffer = 0;
            for (int t = 0; t < full.TilesX() * full.TilesY(); ++t) {
                SimulationStockView::BuildTile(s, t, a);
                SimulationStockView::BuildTile(full, t, b);
                meshesDiffer += a.vertices != b.vertices || a.normals != b.normals || a.indices != b.indices;
            }
            EXPECT_EQ(meshesDiffer, 0);
        }
    }
    // A column set on another bottom makes the arrays full; on the same
    // bottom it keeps the row.
    SimulationStock s = BoxGrid(1);
    s.CompactBottoms();
    float level = 0;
    s.SetColumn(3, 4, 0.0f, 12.0f);
    EXPECT_TRUE(s.UniformBottom(level));
    s.SetColumn(5, 6, 2.0f, 12.0f);
    EXPECT_FALSE(s.UniformBottom(level));
    EXPECT_EQ(s.Bottom(5, 6), 2.0f);
    EXPECT_EQ(s.Bottom(3, 4), 0.0f);
    EXPECT_EQ(s.Top(3, 4), 12.0f);
    EXPECT_EQ(s.Bottom(7, 8), 0.0f);
    // Bottoms that differ are not made one row.
    s.CompactBottoms();
    EXPECT_FALSE(s.UniformBottom(level));
}

TEST(SimulationStockTest, TheShankMeetsMaterialAboveTheCuttingLength)
{
    struct Case {
        const char* name;
        double depth;
        bool hit;
    } cases[] = {{"within the flutes", 8, false}, {"deeper than the flutes", 12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationStock s = BoxGrid(0.5);
        bool shank = false;
        const double z = 30 - c.depth;
        Cut(s, Tool(5, 0, 10, 60), {{-10, 30, z}, {50, 30, z}}, &shank);
        EXPECT_EQ(shank, c.hit);
        // The cut happens all the same.
        EXPECT_FLOAT_EQ(s.Top(80, 60), static_cast<float>(z));
    }
    // Dirty tiles: those the slot crossed, each once.
    SimulationStock s = BoxGrid(0.5);
    s.TakeDirtyTiles();
    Cut(s, Tool(5, 0), {{10, 10, 25}, {11, 10, 25}});
    std::vector<int> tiles = s.TakeDirtyTiles();
    EXPECT_FALSE(tiles.empty());
    EXPECT_LE(tiles.size(), 4u);
    EXPECT_TRUE(s.TakeDirtyTiles().empty());
    // The same slot cut deeper once its tiles were taken: the same tiles again.
    Cut(s, Tool(5, 0), {{10, 10, 20}, {11, 10, 20}});
    std::vector<int> again = s.TakeDirtyTiles();
    std::sort(tiles.begin(), tiles.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, tiles);
}

TEST(SimulationStockTest, RayCastColumnsOfSolidsAndTheSolidOfTheColumns)
{
    MbColumnGrid g;
    g.x0 = -10;
    g.y0 = -10;
    g.cell = 0.5;
    g.nx = 80;
    g.ny = 80;
    std::vector<float> bottom(g.Cells()), top(g.Cells());
    auto volume = [&] {
        double v = 0;
        for (size_t k = 0; k < top.size(); ++k)
            if (top[k] > bottom[k])
                v += (top[k] - bottom[k]) * g.cell * g.cell;
        return v;
    };
    MbSolid* box = MakeBoxSolid(MbCartPoint3D(-5, -5, 2), MbCartPoint3D(20, 15, 12), MbSNameMaker(1));
    // A cylinder with a square hole through it from its top to its bottom.
    MbSolid* cyl = MakeCylinderSolid(MbPlacement3D(), 9, 10, MbSNameMaker(1));
    MbSolid* hole = MakeBoxSolid(MbCartPoint3D(-3, -3, -1), MbCartPoint3D(3, 3, 11), MbSNameMaker(1));
    MbSolid* ring = nullptr;
    ASSERT_EQ(BooleanResult(*cyl, *hole, bo_Difference, MbSNameMaker(1), ring), rt_Success);
    struct Case {
        const char* name;
        const MbSolid* solid;
        double volume, perimeter, height;
    } cases[] = {
        {"box", box, 25 * 20 * 10, 90, 10},
        {"ring", ring, (kPi * 81 - 36) * 10, 2 * kPi * 9 + 24, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MbSolidColumns(*c.solid, MbMatrix3D(), g, bottom.data(), top.data()));
        EXPECT_NEAR(volume(), c.volume, c.perimeter * c.height * g.cell / 2);
        // The grid back as a solid holds the grid's volume.
        MbSolid* back = MbSolidFromColumns(g, bottom.data(), top.data());
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->Volume(), volume(), 1e-6 * volume());
        delete back;
        // More boxes than allowed: none.
        EXPECT_EQ(MbSolidFromColumns(g, bottom.data(), top.data(), 0), nullptr);
    }
    // Box: every column inside is whole, the centre of the ring is empty.
    ASSERT_TRUE(MbSolidColumns(*box, MbMatrix3D(), g, bottom.data(), top.data()));
    EXPECT_FLOAT_EQ(top[30 * 80 + 30], 12.0f);
    EXPECT_FLOAT_EQ(bottom[30 * 80 + 30], 2.0f);
    ASSERT_TRUE(MbSolidColumns(*ring, MbMatrix3D(), g, bottom.data(), top.data()));
    EXPECT_FALSE(top[20 * 80 + 20] > bottom[20 * 80 + 20]);  // the cell at (0.25, 0.25)
    EXPECT_FLOAT_EQ(top[20 * 80 + 33], 10.0f);                 // (6.75, 0.25): in the ring
    // No material: no solid.
    std::fill(top.begin(), top.end(), 0.0f);
    std::fill(bottom.begin(), bottom.end(), 0.0f);
    EXPECT_EQ(MbSolidFromColumns(g, bottom.data(), top.data()), nullptr);
    delete box;
    delete cyl;
    delete hole;
    delete ring;
}

// Level passes of a flat end leave runs of columns held at their level;
// whatever comes next over them (deeper levels, passes ending inside runs, a
// short tool leaving material above it, ball-end chains and moves, a column
// set by hand, a copy of the grid) finds the columns the narrow path leaves.
TEST(SimulationStockTest, LevelPassesLeaveTheColumnsOfTheNarrowPath)
{
    const double cell = 0.1;
    const int nx = 203, ny = 150;  // rows end in a part of a run
    SimulationStock wide, narrow;
    for (SimulationStock* s : {&wide, &narrow}) {
        ASSERT_TRUE(s->Init(0, 0, nx, ny, cell));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                // A patch of raised bottoms and a strip without material.
                const float bottom = i > 120 && i < 150 && j > 40 && j < 70 ? 4.0f : -5.0f;
                s->SetColumn(i, j, bottom, i / 8 == 17 && j < 30 ? bottom : 8.0f);
            }
    }
    const bool wideBefore = SimulationStock::UseWideColumns(true);
    int step = 0;
    auto both = [&](auto&& cut) {
        SCOPED_TRACE("step " + std::to_string(step++));
        SimulationStock::UseWideColumns(true);
        const StockCutResult a = cut(wide);
        SimulationStock::UseWideColumns(false);
        const StockCutResult b = cut(narrow);
        EXPECT_NEAR(a.removedVolume, b.removedVolume, 1e-4 * b.removedVolume + 1e-6);
        EXPECT_EQ(a.shankHit, b.shankHit);
    };
    auto segment = [&](const CutterShape& tool, std::array<double, 3> a, std::array<double, 3> b) {
        both([&](SimulationStock& s) { return s.CutSegment(tool, a.data(), b.data()); });
    };
    const CutterShape flat = Tool(2, 0), shortFlat = Tool(1.5, 0, 2, 2), ball = Tool(1.5, 1.5);
    // Zig-zag rows at three levels, the last ones ending inside runs.
    for (double z : {6.0, 5.0, 4.5})
        for (double y = 1; y < 15; y += 3)
            segment(flat, {z < 5 ? 3.33 : -3, y, z}, {z < 5 ? 17.77 : 23, y, z});
    SimulationStock copy = wide;
    EXPECT_EQ(std::vector<float>(copy.Tops().begin(), copy.Tops().end()),
              std::vector<float>(narrow.Tops().begin(), narrow.Tops().end()));
    // A short tool deep below the floor: material stays above it.
    segment(shortFlat, {2, 7, 1}, {18, 7.5, 1});
    EXPECT_GT(wide.GapCells(), 0u);
    EXPECT_EQ(wide.GapCells(), narrow.GapCells());
    segment(flat, {-3, 4, 3}, {23, 4, 3});
    // A ball-end chain along a row and a ball-end move across.
    const double chain[][3] = {{1, 10, 6}, {5, 10, 3.5}, {9, 10, 4}, {14, 10, 2.5}};
    both([&](SimulationStock& s) { return s.CutChain(ball, chain, 4); });
    segment(ball, {3, 2, 2}, {17, 13, 3.5});
    for (SimulationStock* s : {&wide, &narrow})
        s->SetColumn(40, 40, -5, 7);
    segment(flat, {-3, 4, 3.5}, {23, 4, 3.5});
    SimulationStock::UseWideColumns(wideBefore);
    // The ball's envelope in single precision on the wide path.
    int differ = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            differ += std::fabs(wide.Top(i, j) - narrow.Top(i, j)) > 1e-3f || wide.Bottom(i, j) != narrow.Bottom(i, j);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(wide.GapCells(), narrow.GapCells());
    EXPECT_NEAR(wide.Volume(), narrow.Volume(), 1e-5 * narrow.Volume());
}

// A prism along Z (an L-shaped plate with a through hole, turned about Z
// into the grid's system or square to it) fills its columns from its
// outline: every column is the one a ray through its centre finds, as with
// the same plate beside a cylinder outside the grid (no longer a prism: cast
// ray by ray), and the bottoms handed over in bands are the whole array's.
TEST(SimulationStockTest, PrismColumnsAreTheRayCastColumns)
{
    MbColumnGrid g;
    g.x0 = -20;
    g.y0 = -5;
    g.cell = 0.25;
    g.nx = 240;
    g.ny = 220;
    MbSolid* plate = MakeBoxSolid(MbCartPoint3D(0, 0, -3), MbCartPoint3D(40, 30, 4), MbSNameMaker(1));
    MbSolid* notch = MakeBoxSolid(MbCartPoint3D(25, 18, -5), MbCartPoint3D(45, 35, 6), MbSNameMaker(1));
    MbSolid* hole = MakeBoxSolid(MbCartPoint3D(8, 6, -5), MbCartPoint3D(14, 13, 6), MbSNameMaker(1));
    MbSolid* prism = nullptr;
    ASSERT_EQ(BooleanResult(*plate, std::vector<const MbSolid*>{notch, hole}, bo_Difference, MbSNameMaker(1), prism),
              rt_Success);
    MbSolid* cyl = MakeCylinderSolid(MbPlacement3D(MbCartPoint3D(120, 0, -3), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0)),
                                     2, 7, MbSNameMaker(1));
    MbSolid* beside = nullptr;
    ASSERT_EQ(BooleanResult(*prism, *cyl, bo_Union, MbSNameMaker(1), beside), rt_Success);
    // Turned, and square to the grid (runs of equal rows across the bands
    // of bottoms, rows that change between them), the bottoms as whole
    // arrays and a band of rows at a time.
    for (const MbMatrix3D& turn :
         {MbMatrix3D::Rotation(MbCartPoint3D(0, 0, 0), MbVector3D(0, 0, 1), 0.5), MbMatrix3D()}) {
        std::vector<float> pb(g.Cells()), pt(g.Cells()), rb(g.Cells()), rt(g.Cells());
        std::vector<float> bandBottoms(g.Cells(), std::nanf("")), bandTops(g.Cells());
        ASSERT_TRUE(MbSolidColumns(*prism, turn, g, pb.data(), pt.data()));
        ASSERT_TRUE(MbSolidColumns(*beside, turn, g, rb.data(), rt.data()));
        ASSERT_TRUE(MbSolidColumns(*prism, turn, g, bandTops.data(), [&](int j0, int j1, const float* rows) {
            std::copy_n(rows, static_cast<std::size_t>(j1 - j0) * g.nx,
                        bandBottoms.begin() + static_cast<std::ptrdiff_t>(j0) * g.nx);
        }));
        int inside = 0, differ = 0;
        for (std::size_t k = 0; k < g.Cells(); ++k) {
            const bool material = pt[k] > pb[k];
            inside += material;
            if (material != (rt[k] > rb[k]) || (material && (pt[k] != rt[k] || pb[k] != rb[k])))
                ++differ;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(std::memcmp(bandBottoms.data(), pb.data(), pb.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(bandTops.data(), pt.data(), pt.size() * sizeof(float)), 0);
        // (40 x 30 - 15 x 12 - 6 x 7) mm^2 in cells of 0.0625 mm^2, within the cells the outline crosses.
        EXPECT_NEAR(inside * g.cell * g.cell, 40 * 30 - 15 * 12 - 6 * 7, 180 * g.cell);
    }
    delete plate;
    delete notch;
    delete hole;
    delete prism;
    delete cyl;
    delete beside;
}

// The bottoms handed over a band of rows at a time are the whole arrays' bit
// for bit (the prism's rows and the ray casting's blocks, whose bands share a
// row), and a grid given them holds the same columns: one row of bottoms where
// they are all one level, the whole array where they are not.
TEST(SimulationStockTest, BottomsInBandsAreTheWholeArrays)
{
    MbSolid* box = MakeBoxSolid(MbCartPoint3D(-1, -1, -3), MbCartPoint3D(50, 50, 4), MbSNameMaker(1));
    MbSolid* plate = MakeBoxSolid(MbCartPoint3D(2, 1, -3), MbCartPoint3D(30, 40, 4), MbSNameMaker(1));
    MbSolid* hole = MakeBoxSolid(MbCartPoint3D(8, 6, -5), MbCartPoint3D(14, 13, 6), MbSNameMaker(1));
    MbSolid* foot = MakeBoxSolid(MbCartPoint3D(5, 5, -7), MbCartPoint3D(20, 33, -2), MbSNameMaker(1));
    MbSolid *prism = nullptr, *step = nullptr;
    ASSERT_EQ(BooleanResult(*plate, *hole, bo_Difference, MbSNameMaker(1), prism), rt_Success);
    ASSERT_EQ(BooleanResult(*plate, *foot, bo_Union, MbSNameMaker(1), step), rt_Success);
    MbSolid* ball = MakeSphereSolid(MbCartPoint3D(15, 5, 0), 9, MbSNameMaker(1));
    // A slot whose sides cross two runs of cells side by side (cells 33 and
    // 42 of runs of eight): the runs between level stretches are more than one.
    MbSolid* cutter = MakeBoxSolid(MbCartPoint3D(10.1, 6, -5), MbCartPoint3D(13, 30, 6), MbSNameMaker(1));
    MbSolid* slotted = nullptr;
    ASSERT_EQ(BooleanResult(*plate, *cutter, bo_Difference, MbSNameMaker(1), slotted), rt_Success);
    struct Case {
        const char* name;
        const MbSolid* solid;
        bool level;  // every bottom one level
    } cases[] = {
        {"box over the grid", box, true},
        {"plate with a hole", prism, true},
        {"plate with a slot", slotted, true},
        {"plate on a foot", step, false},
        {"ball", ball, false},
    };
    for (const Case& c : cases)
        for (int ny : {30, 129, 150}) {
            SCOPED_TRACE(std::string(c.name) + ", rows " + std::to_string(ny));
            const MbColumnGrid g = MakeColumnGrid(0, 0, 140, ny, 0.3);
            std::vector<float> bottom(g.Cells()), top(g.Cells()), bandTop(g.Cells());
            ASSERT_TRUE(MbSolidColumns(*c.solid, MbMatrix3D(), g, bottom.data(), top.data()));
            std::vector<float> banded(g.Cells(), std::nanf(""));
            SimulationStock fromBands, whole;
            ASSERT_TRUE(fromBands.InitForBottomRows(g.x0, g.y0, g.nx, g.ny, g.cell));
            ASSERT_TRUE(MbSolidColumns(*c.solid, MbMatrix3D(), g, bandTop.data(),
                                       [&](int j0, int j1, const float* rows) {
                                           ASSERT_TRUE(j0 >= 0 && j0 < j1 && j1 <= g.ny);
                                           std::copy_n(rows, static_cast<std::size_t>(j1 - j0) * g.nx,
                                                       banded.begin() + static_cast<std::ptrdiff_t>(j0) * g.nx);
                                           fromBands.SetBottomRows(j0, j1, rows);
                                       }));
            EXPECT_EQ(std::memcmp(banded.data(), bottom.data(), bottom.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(bandTop.data(), top.data(), top.size() * sizeof(float)), 0);
            std::copy(top.begin(), top.end(), fromBands.Tops().begin());
            ASSERT_TRUE(whole.Init(g.x0, g.y0, g.nx, g.ny, g.cell));
            std::copy(bottom.begin(), bottom.end(), whole.Bottoms().begin());
            std::copy(top.begin(), top.end(), whole.Tops().begin());
            whole.CompactBottoms();
            float a = 0, b = 0;
            EXPECT_EQ(fromBands.UniformBottom(a), c.level);
            EXPECT_EQ(whole.UniformBottom(b), c.level);
            if (c.level) {
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            }
            int differ = 0;
            for (int j = 0; j < g.ny; ++j)
                differ += std::memcmp(fromBands.BottomRow(j), whole.BottomRow(j), g.nx * sizeof(float)) != 0;
            EXPECT_EQ(differ, 0);
            EXPECT_DOUBLE_EQ(fromBands.Volume(), whole.Volume());
            // The rows a prism repeats told by flags, not written: the rows
            // taken from the flags are the whole arrays', a flag only where
            // the row is the one before, and a grid given them holds the
            // same columns; the bounds taking the flags are those found by
            // comparing the rows.
            std::vector<float> rowTop(g.Cells(), std::nanf("")), fromFlags(g.Cells(), std::nanf(""));
            std::vector<std::uint8_t> flags(static_cast<std::size_t>(g.ny), 0);
            SimulationStock fromRows;
            ASSERT_TRUE(fromRows.InitForBottomRows(g.x0, g.y0, g.nx, g.ny, g.cell));
            ASSERT_TRUE(MbSolidColumnRows(
                *c.solid, MbMatrix3D(), g, rowTop.data(), [&](int j0, int j1, const float* rows, const std::uint8_t* repeats) {
                    ASSERT_TRUE(j0 >= 0 && j0 < j1 && j1 <= g.ny);
                    for (int j = j0; j < j1; ++j) {
                        flags[static_cast<std::size_t>(j)] = repeats[j - j0];
                        const float* from = repeats[j - j0] ? &fromFlags[static_cast<std::size_t>(j - 1) * g.nx]
                                                            : rows + static_cast<std::size_t>(j - j0) * g.nx;
                        ASSERT_TRUE(j > 0 || !repeats[0]);
                        std::copy_n(from, g.nx, fromFlags.begin() + static_cast<std::ptrdiff_t>(j) * g.nx);
                    }
                    fromRows.SetBottomRows(j0, j1, rows, repeats);
                }));
            EXPECT_EQ(std::memcmp(fromFlags.data(), bottom.data(), bottom.size() * sizeof(float)), 0);
            // The tops of a told row are not written (still NaN), those of
            // the others are the whole array's.
            int told = 0, wrong = 0, written = 0, differs = 0;
            for (int j = 0; j < g.ny; ++j) {
                const std::size_t k = static_cast<std::size_t>(j) * g.nx;
                if (flags[static_cast<std::size_t>(j)]) {
                    ++told;
                    wrong += std::memcmp(&top[k], &top[k - g.nx], g.nx * sizeof(float)) != 0 ||
                             std::memcmp(&bottom[k], &bottom[k - g.nx], g.nx * sizeof(float)) != 0;
                    for (int i = 0; i < g.nx; ++i)
                        written += !std::isnan(rowTop[k + static_cast<std::size_t>(i)]);
                } else {
                    differs += std::memcmp(&rowTop[k], &top[k], g.nx * sizeof(float)) != 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(differs, 0);
            // The prisms repeat most of their rows.
            if (c.solid == box || c.solid == prism || c.solid == slotted) {
                EXPECT_GT(told, g.ny / 2);
            }
            // The grid gets the tops as the fill wrote them: a told row's
            // tops are left unset (NaN) for the bounds to take from the row
            // before.
            std::copy(rowTop.begin(), rowTop.end(), fromRows.Tops().begin());
            fromRows.CompactBottoms();
            EXPECT_EQ(fromRows.UniformBottom(a), c.level);
            differ = 0;
            for (int j = 0; j < g.ny; ++j)
                differ += std::memcmp(fromRows.BottomRow(j), whole.BottomRow(j), g.nx * sizeof(float)) != 0;
            EXPECT_EQ(differ, 0);
            std::vector<std::uint8_t> compared, taken;
            whole.MakeBounds(&compared);
            fromRows.MakeBounds(&taken, &flags);
            EXPECT_EQ(taken, compared);
            float wholeTop = 0, rowsTop = 0;
            const bool wholeLevel = whole.LevelOver(0, 0, 64, g.ny, wholeTop);
            EXPECT_EQ(fromRows.LevelOver(0, 0, 64, g.ny, rowsTop), wholeLevel);
            EXPECT_EQ(wholeTop, rowsTop);
            // Kept and given back, shown tile by tile, cut by a level pass
            // and by a ball: the whole grid's columns all along.
            SimulationStockRuns keptWhole, keptRows;
            ASSERT_TRUE(keptWhole.Keep(whole, &compared));
            ASSERT_TRUE(keptRows.Keep(fromRows, &taken));
            EXPECT_EQ(keptRows.RunCount(), keptWhole.RunCount());
            std::vector<float> tileWhole(64 * 64), tileRows(64 * 64);
            whole.CopyTops(10, g.ny / 3, 74, g.ny / 3 + 20, tileWhole.data(), 64);
            fromRows.CopyTops(10, g.ny / 3, 74, g.ny / 3 + 20, tileRows.data(), 64);
            EXPECT_EQ(tileRows, tileWhole);
            SimulationStock backWhole, backRows;
            ASSERT_TRUE(keptWhole.Restore(backWhole));
            ASSERT_TRUE(keptRows.Restore(backRows));
            const CutterShape flat = Tool(1.5, 0), ball = Tool(1.5, 1.5);
            const double p0[3] = {1, 0.4 * g.ny * g.cell, 0}, p1[3] = {38, 0.4 * g.ny * g.cell, 0};
            const double q0[3] = {3, 1, -1}, q1[3] = {35, 0.9 * g.ny * g.cell, 1};
            for (SimulationStock* s : {&whole, &fromRows, &backWhole, &backRows}) {
                s->CutSegment(flat, p0, p1);
                s->CutSegment(ball, q0, q1);
            }
            auto tops = [](const SimulationStock& s) {
                return std::vector<float>(s.Tops().begin(), s.Tops().end());
            };
            const std::vector<float> cut = tops(whole);
            EXPECT_EQ(tops(fromRows), cut);
            EXPECT_EQ(tops(backRows), tops(backWhole));
            EXPECT_EQ(tops(backWhole), cut);
            EXPECT_DOUBLE_EQ(fromRows.Volume(), whole.Volume());
        }
    for (MbSolid* s : {box, plate, hole, foot, prism, step, ball, cutter, slotted})
        delete s;
}

// A row equal to the one before it takes that row's bounds: a grid of blocks
// of equal rows (one of them with islands standing high, one on a raised
// bottom) is cut as the same grid whose rows all differ in a column no cut
// reaches, column for column, by level passes, a pass that ends inside the
// islands' runs and a ball-end move.
TEST(SimulationStockTest, RepeatedRowsCutAsRowsOfTheirOwn)
{
    const int nx = 800, ny = 300;
    auto make = [&](bool distinct) {
        SimulationStock s;
        EXPECT_TRUE(s.Init(0, 0, nx, ny, 0.1));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                float top = 10, bottom = 0;
                if (j >= 100 && j < 140 && (i / 37) % 3 == 0)
                    top = 14;  // islands
                if (j >= 200 && j < 230 && i >= 300 && i < 460)
                    bottom = 2;  // a raised bottom
                if (distinct && i == nx - 1)
                    top = 10 + 1e-3f * j;
                s.SetColumn(i, j, bottom, top);
            }
        return s;
    };
    SimulationStock repeated = make(false), distinct = make(true);
    const CutterShape flat = Tool(4, 0, 20, 30), ball = Tool(3, 3, 20, 30);
    struct Cut {
        const CutterShape& tool;
        double a[3], b[3];
    } cuts[] = {
        {flat, {3, 2, 9}, {60, 2, 9}},    {flat, {60, 2, 9}, {60, 28, 9}},  {flat, {60, 28, 9}, {3, 28, 9}},
        {flat, {5, 12, 8}, {55, 12, 8}},  {flat, {5, 12, 8}, {5, 21, 8}},   {flat, {33.3, 11, 7}, {33.3, 14, 7}},
        {flat, {10, 20.5, 6}, {47, 22, 6}}, {ball, {4, 5, 6}, {58, 25, 5}},
    };
    for (const Cut& c : cuts) {
        const StockCutResult r = repeated.CutSegment(c.tool, c.a, c.b);
        const StockCutResult d = distinct.CutSegment(c.tool, c.a, c.b);
        EXPECT_EQ(r.cellsChanged, d.cellsChanged);
        EXPECT_NEAR(r.removedVolume, d.removedVolume, 1e-9 * std::max(1.0, d.removedVolume));
    }
    int differ = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
            differ += repeated.Top(i, j) != distinct.Top(i, j) || repeated.Bottom(i, j) != distinct.Bottom(i, j);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(repeated.Volume(), 0);
}

} // namespace

// A grid made again in the same process takes the memory of the one before
// it (the tops of a large grid are kept for reuse): a cleared grid is all
// zero, a grid filled again holds only the new columns, and a grid made on
// one level after a cut one cuts as a fresh one does.
TEST(SimulationStockTest, AGridMadeAgainHoldsNothingOfTheOneBefore)
{
    const int nx = 1000, ny = 600;  // 2.4 MB of tops: mapped, kept when given back
    auto cutOnce = [](SimulationStock& s) {
        const double a[3] = {10, 30, 20}, b[3] = {90, 30, 20};
        return s.CutSegment(Tool(5, 0), a, b).removedVolume;
    };
    SimulationStock fresh = BoxGrid(0.1);
    const double removedFresh = cutOnce(fresh);
    const float* freshTops = std::as_const(fresh).Tops().data();
    std::vector<float> expected(freshTops, freshTops + static_cast<std::size_t>(nx) * ny);
    {
        SimulationStock old = BoxGrid(0.1);
        std::fill(old.Tops().begin(), old.Tops().end(), 55.0f);
        old.Clear();  // its tops go back, and are kept
        SimulationStock zeroed;
        ASSERT_TRUE(zeroed.Init(0, 0, nx, ny, 0.1));
        for (int j = 0; j < ny; j += 37)
            for (int i = 0; i < nx; i += 13)
                ASSERT_EQ(zeroed.Top(i, j), 0.0f) << i << " " << j;
        std::fill(zeroed.Tops().begin(), zeroed.Tops().end(), 55.0f);
    }  // given back again
    SimulationStock again;
    ASSERT_TRUE(again.InitOnLevel(0, 0, nx, ny, 0.1, 0.0f));
    std::fill(again.Tops().begin(), again.Tops().end(), 30.0f);
    EXPECT_DOUBLE_EQ(cutOnce(again), removedFresh);
    const float* tops = std::as_const(again).Tops().data();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), tops));
}

// A tile read alone reads the runs held level that its mesh reads (its own
// and those beside it) from their levels and leaves every run held level,
// still listed to be written out when the grid is read whole: a level pass
// over the columns left of a tile gives it its wall, and the grid read
// afterwards is the grid read after the pass.
TEST(SimulationStockTest, ATileReadAloneMeshesWhatItsRunsHold)
{
    SimulationStock held = BoxGrid(0.1), plain = BoxGrid(0.1);
    held.CompactBottoms();
    plain.CompactBottoms();
    // Columns 24 to 63 down to 7 over every row.
    const CutterShape flat = Tool(2, 0);
    const double a[3] = {4.4, -3, 7}, b[3] = {4.4, 63, 7};
    held.CutSegment(flat, a, b);
    plain.CutSegment(flat, a, b);
    (void)std::as_const(plain).Tops();
    const int tile = 5 * held.TilesX() + 2;  // columns 64 to 95
    SimulationStockView::Mesh alone, expected;
    SimulationStockView::BuildTile(held, tile, alone);
    held.DropWrittenLevelRuns();
    SimulationStockView::BuildTile(plain, tile, expected);
    EXPECT_EQ(alone.vertices, expected.vertices);
    EXPECT_EQ(alone.indices, expected.indices);
    const float* t = std::as_const(held).Tops().data();
    const float* u = std::as_const(plain).Tops().data();
    EXPECT_TRUE(std::equal(t, t + static_cast<std::size_t>(held.Nx()) * held.Ny(), u));
    EXPECT_EQ(held.Top(30, 10), 7.0f);
}

// A copy of a part of the tops reads the runs a level cut holds level from
// their levels and writes nothing into the grid: the tops in place stay as
// they were, and the copy is what the grid read whole holds, wherever the
// part begins and ends (runs cut across, the short run at a row's end, the
// grid's border).
TEST(SimulationStockTest, ACopyOfTopsReadsRunsHeldLevelWithoutWritingThem)
{
    const int nx = 203, ny = 90;
    SimulationStock held, plain;
    for (SimulationStock* s : {&held, &plain}) {
        ASSERT_TRUE(s->InitOnLevel(0, 0, nx, ny, 0.1, 0.0f));
        std::fill(s->Tops().begin(), s->Tops().end(), 30.0f);
        s->MakeBounds();
    }
    const CutterShape flat = Tool(2, 0), ball = Tool(1.5, 1.5);
    const double a[3] = {-1, 3, 7}, b[3] = {21.5, 3, 7};    // level over the rows 10 to 50, to the end
    const double c[3] = {4, 1, 12}, d[3] = {15, 8, 5};      // sloped across what the level left
    const double e[3] = {2.5, 6.5, 9}, f[3] = {2.5, 6.5, 9};  // a plunge at another level
    for (SimulationStock* s : {&held, &plain}) {
        s->CutSegment(flat, a, b);
        s->CutSegment(ball, c, d);
        s->CutSegment(flat, e, f);
    }
    (void)std::as_const(plain).Tops();
    const float* raw = static_cast<const float*>(held.TopsAddress());
    const std::vector<float> inPlace(raw, raw + static_cast<std::size_t>(nx) * ny);
    // Some tops in place are not what the grid holds: runs are held level.
    int stale = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            stale += inPlace[static_cast<std::size_t>(j) * nx + i] != plain.Top(i, j);
    ASSERT_GT(stale, 1000);
    struct Part {
        int i0, j0, i1, j1;
    };
    const Part parts[] = {{0, 0, nx, ny}, {23, 5, 65, 40}, {-3, -3, 9, 4}, {nx - 10, ny - 7, nx + 5, ny + 5},
                          {31, 49, 34, 52}, {195, 10, 203, 60}};
    for (const Part& p : parts) {
        const int i0 = std::max(p.i0, 0), j0 = std::max(p.j0, 0);
        const int i1 = std::min(p.i1, nx), j1 = std::min(p.j1, ny);
        const std::size_t stride = static_cast<std::size_t>(i1 - i0) + 3;
        std::vector<float> copy(stride * static_cast<std::size_t>(j1 - j0), -1.0f);
        held.CopyTops(p.i0, p.j0, p.i1, p.j1, copy.data(), stride);
        int differ = 0, padding = 0;
        for (int j = j0; j < j1; ++j) {
            for (int i = i0; i < i1; ++i)
                differ += copy[static_cast<std::size_t>(j - j0) * stride + (i - i0)] != plain.Top(i, j);
            for (std::size_t k = static_cast<std::size_t>(i1 - i0); k < stride; ++k)
                padding += copy[static_cast<std::size_t>(j - j0) * stride + k] != -1.0f;
        }
        EXPECT_EQ(differ, 0) << p.i0 << " " << p.j0;
        EXPECT_EQ(padding, 0) << p.i0 << " " << p.j0;
        EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), raw)) << p.i0 << " " << p.j0;
    }
    const float* t = std::as_const(held).Tops().data();
    const float* u = std::as_const(plain).Tops().data();
    EXPECT_TRUE(std::equal(t, t + static_cast<std::size_t>(nx) * ny, u));
}

// Level passes of a flat end read between the cuts (as the display reads
// the grid during a run) leave the same columns as the passes cut without
// a read, and so does a sloped or ball-end cut after them, which needs the
// columns the levels hold.
TEST(SimulationStockTest, ReadsBetweenLevelCutsChangeNoColumn)
{
    const CutterShape flat = Tool(5, 0), ball = Tool(3, 3);
    struct Cut {
        const CutterShape* tool;
        double a[3], b[3];
    };
    const Cut cuts[] = {
        {&flat, {10, 20, 25}, {90, 20, 25}},  // a level over the top
        {&flat, {10, 27, 25}, {90, 27, 25}},  // beside it, overlapping
        {&flat, {20, 24, 20}, {80, 24, 20}},  // lower, inside the first two
        {&flat, {50, 10, 25}, {50, 50, 25}},  // across them at the first level
        {&flat, {30, 35, 18}, {70, 35, 18}},  // partly over what the levels left
        {&ball, {15, 22, 21}, {85, 30, 19}},  // sloped, through runs held level
        {&flat, {10, 40, 15}, {90, 10, 15}},  // a level again
    };
    SimulationStock plain = BoxGrid(0.1), read = BoxGrid(0.1), tiled = BoxGrid(0.1);
    double removedPlain = 0, removedRead = 0;
    SimulationStockView::Mesh mesh;
    for (const Cut& c : cuts) {
        removedPlain += plain.CutSegment(*c.tool, c.a, c.b).removedVolume;
        removedRead += read.CutSegment(*c.tool, c.a, c.b).removedVolume;
        tiled.CutSegment(*c.tool, c.a, c.b);
        // Read as the display and the checks do.
        (void)std::as_const(read).Tops();
        EXPECT_GT(read.Volume(), 0);
        (void)read.Top(500, 240);
        // Tile by tile, as the display reads what changed.
        for (int t : tiled.TakeDirtyTiles())
            SimulationStockView::BuildTile(tiled, t, mesh);
        tiled.DropWrittenLevelRuns();
    }
    // The tiles read one at a time mesh as the same columns held nowhere level.
    SimulationStock columns = BoxGrid(0.1);
    const float* t = std::as_const(tiled).Tops().data();
    std::copy(t, t + static_cast<std::size_t>(tiled.Nx()) * tiled.Ny(), columns.Tops().begin());
    SimulationStockView::Mesh expected;
    int meshesDiffer = 0;
    for (int k = 0; k < tiled.TilesX() * tiled.TilesY(); ++k) {
        SimulationStockView::BuildTile(tiled, k, mesh);
        SimulationStockView::BuildTile(columns, k, expected);
        meshesDiffer += mesh.vertices != expected.vertices || mesh.indices != expected.indices;
    }
    EXPECT_EQ(meshesDiffer, 0);
    const float* a = std::as_const(plain).Tops().data();
    const float* b = std::as_const(read).Tops().data();
    const std::size_t cells = static_cast<std::size_t>(plain.Nx()) * plain.Ny();
    std::size_t differ = 0;
    const float* c = std::as_const(tiled).Tops().data();
    for (std::size_t k = 0; k < cells; ++k)
        differ += a[k] != b[k] || a[k] != c[k];
    EXPECT_EQ(differ, 0u);
    EXPECT_NEAR(removedRead, removedPlain, 1e-6 * removedPlain);
    EXPECT_NEAR(read.Volume(), plain.Volume(), 1e-9 * plain.Volume());
}

// A flat end's chain of moves at one level (the chords of an arc, a zig-zag
// crossing itself and leaving the grid) is cut as one region: the columns,
// bit for bit, the cells changed and the shank's report are those of its
// moves cut one by one, and every tile a changed column shows in is marked.
TEST(SimulationStockTest, LevelChainsLeaveTheColumnsOfTheirMoves)
{
    const double cell = 0.1;
    const int nx = 203, ny = 150;  // rows end in a part of a run
    auto make = [&](SimulationStock& s) {
        ASSERT_TRUE(s.Init(0, 0, nx, ny, cell));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                // A patch of raised bottoms, a strip without material, a post above the rest.
                const float bottom = i > 120 && i < 150 && j > 40 && j < 70 ? 4.0f : -5.0f;
                const float top = i / 8 == 17 && j < 30 ? bottom : (i > 60 && i < 70 && j > 90 && j < 100 ? 12.0f : 8.0f);
                s.SetColumn(i, j, bottom, top);
            }
    };
    Path arc, zigzag, across;
    // A quarter arc about (10, 7) of radius 5 in chords of about 1 mm, as
    // a sample of a corner is cut.
    for (int k = 0; k <= 8; ++k) {
        const double a = kPi / 2 * k / 8;
        arc.push_back({10 + 5 * std::cos(a), 7 + 5 * std::sin(a), 0});
    }
    for (int k = 0; k <= 12; ++k)
        zigzag.push_back({-3 + k * 2.1, k % 2 ? 13.5 : 1.5, 0});
    zigzag.push_back({4, 7, 0});  // back across its own moves
    zigzag.push_back({24, 7.2, 0});
    across = {{19.9, -4, 0}, {19.9, 19, 0}, {19.9, 19, 0}, {10, 19, 0}};
    struct Case {
        const char* name;
        CutterShape tool;
        const Path* path;
        double z;
    } cases[] = {
        {"arc", Tool(2, 0), &arc, 6},
        {"arc below the raised bottoms", Tool(5, 0), &arc, 3},
        {"zig-zag", Tool(2, 0), &zigzag, 6},
        {"zig-zag, the shank meets the post", Tool(1.5, 0, 2, 30), &zigzag, 5},
        {"zig-zag, the post above the body", Tool(1.5, 0, 2, 2), &zigzag, 5},
        {"along the last columns and out of the grid", Tool(1, 0), &across, 5.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationStock chained, single;
        make(chained);
        make(single);
        // A level over all of it first: runs held level under the chain.
        for (SimulationStock* s : {&chained, &single})
            for (double y = 0.5; y < 15; y += 3)
                s->CutSegment(Tool(2, 0), std::array<double, 3>{-3, y, 7.5}.data(), std::array<double, 3>{24, y, 7.5}.data());
        (void)chained.TakeDirtyTiles();
        const SimulationStock before = single;
        Path p = *c.path;
        for (auto& q : p)
            q[2] = c.z;
        const StockCutResult r = chained.CutChain(c.tool, reinterpret_cast<const double(*)[3]>(p.data()),
                                                  static_cast<int>(p.size()));
        StockCutResult one;
        for (size_t k = 1; k < p.size(); ++k) {
            const StockCutResult m = single.CutSegment(c.tool, p[k - 1].data(), p[k].data());
            one.removedVolume += m.removedVolume;
            one.cellsChanged += m.cellsChanged;
            one.shankHit = one.shankHit || m.shankHit;
        }
        EXPECT_GT(one.cellsChanged, 0);
        EXPECT_EQ(r.cellsChanged, one.cellsChanged);
        EXPECT_EQ(r.shankHit, one.shankHit);
        EXPECT_NEAR(r.removedVolume, one.removedVolume, 1e-6 * one.removedVolume);
        const std::vector<int> dirty = chained.TakeDirtyTiles();
        std::vector<char> marked(static_cast<std::size_t>(chained.TilesX() * chained.TilesY()), 0);
        for (int t : dirty)
            marked[static_cast<std::size_t>(t)] = 1;
        int differ = 0, unmarked = 0;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                differ += std::memcmp(&std::as_const(chained).Tops()[static_cast<std::size_t>(j) * nx + i],
                                      &std::as_const(single).Tops()[static_cast<std::size_t>(j) * nx + i], sizeof(float)) != 0 ||
                          chained.Bottom(i, j) != single.Bottom(i, j) ||
                          (chained.Gaps(i, j) == nullptr) != (single.Gaps(i, j) == nullptr);
                if (single.Top(i, j) == before.Top(i, j) && !single.Gaps(i, j))
                    continue;
                // The tiles of the cell and of its neighbours show it.
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        const int u = std::clamp(i + di, 0, nx - 1), v = std::clamp(j + dj, 0, ny - 1);
                        unmarked += !marked[static_cast<std::size_t>(v / SimulationStock::kTileCells * chained.TilesX() +
                                                                     u / SimulationStock::kTileCells)];
                    }
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(unmarked, 0);
        EXPECT_EQ(chained.GapCells(), single.GapCells());
    }
}

// Random level chains of a flat end (arcs in chords, zig-zags of short
// moves, points repeated, moves off the grid between moves on it) at
// falling levels over islands, raised bottoms, a strip without material and
// rows ending inside a run, with the tiles read between the chains: cut as
// chains they leave the columns, bit for bit, of their moves cut one by one,
// and the moves cut one by one leave those of the column-by-column path.
TEST(SimulationStockTest, RandomLevelChainsLeaveTheColumnsOfTheColumnByColumnPath)
{
    const double cell = 0.1;
    const int nx = 301, ny = 170;
    auto make = [&](SimulationStock& s) {
        ASSERT_TRUE(s.Init(0, 0, nx, ny, cell));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const bool island = (i / 40 + j / 30) % 4 == 1;
                const float bottom = i > 200 && i < 260 && j > 20 && j < 90 ? 2.0f : -5.0f;
                const float top = i / 8 == 25 && j > 100 ? bottom : (island ? 9.5f : 8.0f);
                s.SetColumn(i, j, bottom, top);
            }
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> ux(-3, 33), uy(-3, 20), unit(0, 1);
    SimulationStock chained, single, narrow;
    make(chained);
    make(single);
    make(narrow);
    SimulationStockView::Mesh mesh;
    const bool wideBefore = SimulationStock::UseWideColumns(true);
    int chains = 0;
    for (double z = 7.5; z > 0; z -= 0.75) {
        // A face over the whole grid at the level first: runs held level.
        for (SimulationStock* s : {&chained, &single, &narrow}) {
            SimulationStock::UseWideColumns(s != &narrow);
            for (double y = -1; y < 18; y += 1.6)
                s->CutSegment(Tool(1, 0), std::array<double, 3>{-2, y, z}.data(),
                              std::array<double, 3>{32, y, z}.data());
        }
        // The chains below it.
        const double zc = z - 0.4;
        for (int c = 0; c < 6; ++c, ++chains) {
            const CutterShape tool = Tool(0.5 + 2.5 * unit(rng), 0, c % 3 == 0 ? 1.2 : 40, 40);
            Path p;
            const double kind = unit(rng);
            if (kind < 0.4) {
                // An arc in chords of a tenth of a cell to two cells.
                const double cx = ux(rng), cy = uy(rng), r = 0.5 + 6 * unit(rng), a0 = 2 * kPi * unit(rng);
                const double sweep = (unit(rng) < 0.5 ? -1 : 1) * (0.3 + 5 * unit(rng));
                const int n = 2 + static_cast<int>(std::fabs(sweep) * r / (cell * (0.1 + 2 * unit(rng))));
                for (int k = 0; k <= std::min(n, 300); ++k) {
                    const double a = a0 + sweep * k / std::min(n, 300);
                    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), zc});
                }
            } else {
                p.push_back({ux(rng), uy(rng), zc});
                for (int k = 0; k < 20; ++k) {
                    const double step = unit(rng) < 0.5 ? 0.3 : 4;
                    std::array<double, 3> q = p.back();
                    q[0] += step * (2 * unit(rng) - 1);
                    q[1] += step * (2 * unit(rng) - 1);
                    if (unit(rng) < 0.15)
                        q = p.back();  // the same point again
                    else if (unit(rng) < 0.1)
                        q[1] = -20;  // off the grid and back
                    p.push_back(q);
                }
            }
            SCOPED_TRACE("chain " + std::to_string(chains) + " of " + std::to_string(p.size()) + " points");
            const StockCutResult r =
                chained.CutChain(tool, reinterpret_cast<const double(*)[3]>(p.data()), static_cast<int>(p.size()));
            StockCutResult one, col;
            for (size_t k = 1; k < p.size(); ++k) {
                SimulationStock::UseWideColumns(true);
                const StockCutResult m = single.CutSegment(tool, p[k - 1].data(), p[k].data());
                SimulationStock::UseWideColumns(false);
                const StockCutResult n = narrow.CutSegment(tool, p[k - 1].data(), p[k].data());
                one.removedVolume += m.removedVolume;
                one.cellsChanged += m.cellsChanged;
                one.shankHit = one.shankHit || m.shankHit;
                col.cellsChanged += n.cellsChanged;
                col.shankHit = col.shankHit || n.shankHit;
            }
            SimulationStock::UseWideColumns(true);
            EXPECT_EQ(r.cellsChanged, one.cellsChanged);
            EXPECT_EQ(r.shankHit, one.shankHit);
            EXPECT_EQ(one.shankHit, col.shankHit);
            EXPECT_NEAR(r.removedVolume, one.removedVolume, 1e-9 + 1e-6 * one.removedVolume);
            // The display reads what changed now and then.
            if (c % 2)
                for (SimulationStock* s : {&chained, &single}) {
                    for (int t : s->TakeDirtyTiles())
                        SimulationStockView::BuildTile(*s, t, mesh);
                    s->DropWrittenLevelRuns();
                }
        }
        int differ = 0, differNarrow = 0;
        const float* a = std::as_const(chained).Tops().data();
        const float* b = std::as_const(single).Tops().data();
        const float* n = std::as_const(narrow).Tops().data();
        for (std::size_t k = 0; k < static_cast<std::size_t>(nx) * ny; ++k) {
            differ += std::memcmp(a + k, b + k, sizeof(float)) != 0;
            differNarrow += std::memcmp(b + k, n + k, sizeof(float)) != 0;
        }
        EXPECT_EQ(differ, 0) << "level " << z;
        EXPECT_EQ(differNarrow, 0) << "level " << z;
    }
    SimulationStock::UseWideColumns(wideBefore);
}

// The rings of an offset pass, each straight side in samples (along the
// rows and along the columns, either way, some of them leaving the grid),
// diagonal steps from ring to ring and a corner in chords, at one level:
// many reaches per row, the samples of a side taken as one reach, the rows'
// spans apart (rings farther apart than the tool) or run together (closer).
// Cut as one chain they leave the columns, bit for bit, the cells changed
// and the tiles marked of their moves cut one by one.
TEST(SimulationStockTest, OffsetRingsInSamplesCutAsOneChainLeaveTheColumnsOfTheirMoves)
{
    const double cell = 0.1;
    const int nx = 301, ny = 173;  // rows end in a part of a run
    auto make = [&](SimulationStock& s) {
        ASSERT_TRUE(s.Init(0, 0, nx, ny, cell));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                s.SetColumn(i, j, i > 150 && i < 190 && j > 60 && j < 90 ? 3.0f : -5.0f, (i / 37 + j / 23) % 5 ? 8.0f : 6.5f);
    };
    // A straight move in samples of about `step` (the last one shorter).
    auto side = [](Path& p, double x, double y, double step) {
        const std::array<double, 3> a = p.back();
        const double len = std::hypot(x - a[0], y - a[1]);
        const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
        for (int k = 1; k <= n; ++k)
            p.push_back(k == n ? std::array<double, 3>{x, y, a[2]}
                               : std::array<double, 3>{a[0] + (x - a[0]) * k / n, a[1] + (y - a[1]) * k / n, a[2]});
    };
    struct Case {
        const char* name;
        double radius, stepOver, sample;
    } cases[] = {
        {"rings apart, long samples", 0.4, 1.1, 4.2},
        {"rings apart, short samples", 0.3, 0.9, 0.35},
        {"rings running together", 1.5, 0.5, 2.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationStock chained, single;
        make(chained);
        make(single);
        for (SimulationStock* s : {&chained, &single})
            for (double y = -1; y < 19; y += 1.6)
                s->CutSegment(Tool(1, 0), std::array<double, 3>{-2, y, 7.5}.data(), std::array<double, 3>{32, y, 7.5}.data());
        (void)chained.TakeDirtyTiles();
        const SimulationStock before = single;
        const double z = 5.25;
        Path p{{-1.5, -0.7, z}};
        // Out over the grid's edges first, then inwards ring by ring.
        for (double d = -1.5; d < 8; d += c.stepOver) {
            if (d > -1.5)
                side(p, d, d * 0.55 - 0.7 + 0.45 * d, c.sample);  // the step to the next ring
            const double x0 = d, x1 = 31.5 - d, y0 = p.back()[1], y1 = 17.8 - d;
            if (x0 >= x1 || y0 >= y1)
                break;
            side(p, x1, y0, c.sample);
            side(p, x1, y1, c.sample);
            // A corner in chords.
            for (int k = 1; k <= 6; ++k) {
                const double a = kPi / 2 * k / 6;
                p.push_back({x1 - 0.8 + 0.8 * std::cos(a), y1 + 0.8 * std::sin(a), z});
            }
            side(p, x0, y1 + 0.8, c.sample);
            side(p, x0, y0 + 0.3, c.sample);
            side(p, x0, y0 + 0.9, c.sample);  // back up the same column
        }
        ASSERT_GT(p.size(), 100u);
        const StockCutResult r =
            chained.CutChain(Tool(c.radius, 0), reinterpret_cast<const double(*)[3]>(p.data()), static_cast<int>(p.size()));
        StockCutResult one;
        for (size_t k = 1; k < p.size(); ++k) {
            const StockCutResult m = single.CutSegment(Tool(c.radius, 0), p[k - 1].data(), p[k].data());
            one.removedVolume += m.removedVolume;
            one.cellsChanged += m.cellsChanged;
        }
        EXPECT_GT(one.cellsChanged, 0);
        EXPECT_EQ(r.cellsChanged, one.cellsChanged);
        EXPECT_NEAR(r.removedVolume, one.removedVolume, 1e-6 * one.removedVolume);
        std::vector<char> marked(static_cast<std::size_t>(chained.TilesX() * chained.TilesY()), 0);
        for (int t : chained.TakeDirtyTiles())
            marked[static_cast<std::size_t>(t)] = 1;
        int differ = 0, unmarked = 0;
        const float* a = std::as_const(chained).Tops().data();
        const float* b = std::as_const(single).Tops().data();
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const std::size_t k = static_cast<std::size_t>(j) * nx + i;
                differ += std::memcmp(a + k, b + k, sizeof(float)) != 0;
                if (b[k] != before.Top(i, j))
                    unmarked += !marked[static_cast<std::size_t>(j / SimulationStock::kTileCells * chained.TilesX() +
                                                                 i / SimulationStock::kTileCells)];
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(unmarked, 0);
    }
}

// Whether a part of the grid stands at one top, as the runs tell it (their
// highest tops, the runs held level) or as the columns do: the answer the
// columns give, read one by one afterwards, at every stage (bounds not yet
// made, found level, lowered by level cuts without being written out, a
// dent in one column, a gap under the top) and for parts of every shape
// (a tile, a line of cells beside it, the grid's last partial run); the
// tiles taken a row of tiles at a time answer as their columns do too.
TEST(SimulationStockTest, PartsStandingAtOneTopAreThoseWhoseColumnsDo)
{
    auto TSlot = [] {
        CutterShape t = Tool(3, 0, 1, 40);
        t.shankRadius = 0.5;
        return t;
    };
    const int nx = 3 * SimulationStock::kTileCells + 5, ny = 2 * SimulationStock::kTileCells + 3;
    SimulationStock grid;
    ASSERT_TRUE(grid.InitOnLevel(0, 0, nx, ny, 0.5, -4.0f));
    std::fill(grid.Tops().begin(), grid.Tops().end(), 12.0f);
    const int parts[][4] = {{0, 0, 32, 32},  {31, 0, 32, 32},  {32, 31, 64, 32}, {64, 32, nx, ny}, {90, 0, nx, 8},
                            {0, 0, nx, ny},  {40, 40, 48, 41}, {8, 8, 16, 9},    {33, 10, 34, 60}, {0, 60, 96, ny},
                            {36, 30, 44, 34}, {32, 24, 64, 40}, {48, 24, 64, 40}};
    struct Stage {
        const char* what;
        CutterShape tool;
        double a[3], b[3];
        bool makeBounds;
    };
    const Stage stages[] = {
        {"as filled, no bounds", Tool(0, 0), {0, 0, 0}, {0, 0, 0}, false},
        {"bounds made", Tool(0, 0), {0, 0, 0}, {0, 0, 0}, true},
        {"a level pass over the middle", Tool(6, 0), {-8, 16, 9}, {60, 16, 9}, false},
        {"the level pass again, lower", Tool(6, 0), {-8, 16, 7}, {60, 16, 7}, false},
        {"a dent of one column", Tool(0.1, 0), {20.25, 16.25, 9}, {20.25, 16.25, 5}, false},
        {"a gap under the top", TSlot(), {30, 28, 3}, {50, 28, 3}, false},
        {"a dent in a tile still level", Tool(0.1, 0), {10.25, 32.75, 9}, {10.25, 32.75, 5}, false},
        {"a gap under a tile still level", TSlot(), {36, 31, 3}, {44, 31, 3}, false},
    };
    for (const Stage& st : stages) {
        SCOPED_TRACE(st.what);
        if (st.tool.radius > 0) {
            EXPECT_GT(grid.CutSegment(st.tool, st.a, st.b).cellsChanged, 0);
        }
        if (st.makeBounds)
            grid.MakeBounds();
        // The runs' answers first (reading the columns writes out the runs
        // held level).
        std::vector<std::pair<bool, float>> told;
        for (const auto& p : parts) {
            float top = 0;
            const bool level = grid.StandsAt(p[0], p[1], p[2], p[3], top);
            told.push_back({level, top});
        }
        // Every tile but the first (left out: not answered).
        const int tilesX = grid.TilesX(), tilesY = grid.TilesY();
        std::vector<std::uint8_t> wanted(tilesX), stands(tilesX);
        std::vector<float> tops(tilesX);
        std::vector<std::pair<bool, float>> tiles;
        for (int tj = 0; tj < tilesY; ++tj) {
            std::fill(wanted.begin(), wanted.end(), 1);
            wanted[0] = tj > 0;
            grid.TilesStandAt(tj, wanted.data(), tops.data(), stands.data());
            for (int ti = 0; ti < tilesX; ++ti)
                tiles.push_back({stands[ti] != 0, tops[ti]});
        }
        auto columnsStand = [&](int i0, int j0, int i1, int j1) {
            bool same = true;
            for (int j = j0; j < j1; ++j)
                for (int i = i0; i < i1; ++i)
                    same = same && !grid.Gaps(i, j) &&
                           std::memcmp(&std::as_const(grid).Tops()[static_cast<std::size_t>(j) * nx + i],
                                       &std::as_const(grid).Tops()[static_cast<std::size_t>(j0) * nx + i0],
                                       sizeof(float)) == 0;
            return same;
        };
        int level = 0;
        for (std::size_t k = 0; k < std::size(parts); ++k) {
            const auto& p = parts[k];
            SCOPED_TRACE("part " + std::to_string(k));
            const bool same = columnsStand(p[0], p[1], p[2], p[3]);
            EXPECT_EQ(told[k].first, same);
            if (same && told[k].first) {
                EXPECT_EQ(told[k].second, grid.Top(p[0], p[1]));
            }
            level += same;
        }
        int tilesLevel = 0;
        for (int tj = 0; tj < tilesY; ++tj)
            for (int ti = 0; ti < tilesX; ++ti) {
                SCOPED_TRACE("tile " + std::to_string(ti) + ", " + std::to_string(tj));
                const auto& t = tiles[static_cast<std::size_t>(tj * tilesX + ti)];
                const int i0 = ti * SimulationStock::kTileCells, j0 = tj * SimulationStock::kTileCells;
                const bool same = (ti > 0 || tj > 0) && columnsStand(i0, j0, std::min(nx, i0 + SimulationStock::kTileCells),
                                                             std::min(ny, j0 + SimulationStock::kTileCells));
                EXPECT_EQ(t.first, same);
                if (same && t.first) {
                    EXPECT_EQ(t.second, grid.Top(i0, j0));
                }
                tilesLevel += same;
            }
        EXPECT_GT(tilesLevel, 0);
        EXPECT_GT(level, 0);
        EXPECT_LT(level, static_cast<int>(std::size(parts)) + (st.tool.radius > 0 ? 0 : 1));
    }
    EXPECT_GT(grid.GapCells(), 0u);
}

// Level arcs of a flat end handed to a chain with their chords (either
// sense, radii below and far above the tool's, whole turns, ends across the
// angle where atan2 turns over, across tiles and off the grid, between
// straight moves): cut as arcs they lower exactly the columns whose centres
// lie within the tool's radius of the arc, and their chords, a quarter cell
// off the arc, differ from that only within a quarter cell of its edge.
TEST(SimulationStockTest, LevelArcsCutTheRegionTheirChordsApproach)
{
    const double cell = 0.1, sag = cell / 4;
    const int nx = 301, ny = 173;  // rows end in a part of a run
    auto make = [&](SimulationStock& s) {
        ASSERT_TRUE(s.Init(0, 0, nx, ny, cell));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                s.SetColumn(i, j, -5.0f, (i / 37 + j / 23) % 5 ? 8.0f : 9.5f);
    };
    struct Case {
        const char* name;
        double cx, cy, radius, start, sweep, tool;
        bool lines;  // straight moves into it and out of it
    } cases[] = {
        {"a quarter counter-clockwise", 12, 8, 6, 0.3, kPi / 2, 1.5, false},
        {"a quarter clockwise", 12, 8, 6, 2.0, -kPi / 2, 1.5, true},
        {"across the turn of the angles", 15, 9, 5, 2.9, 0.9, 2, false},
        {"back across it", 15, 9, 5, -2.8, -1.1, 2, true},
        {"three quarters", 14, 8, 4.5, 1.0, 1.5 * kPi, 1, false},
        {"radius below the tool's", 10, 9, 0.3, 0.5, 2.5, 2, false},
        {"radius near the tool's", 20, 9, 1.02, -1.0, 4.0, 1, true},
        {"large radius, off the grid", 15, -30, 40, kPi / 2 - 0.35, 0.7, 2.5, false},
        {"whole turn", 14, 9, 5.5, 0.7, 2 * kPi, 1.25, false},
        {"whole turn clockwise", 14, 9, 7, -0.2, -2 * kPi, 3, true},
        {"out over the grid's edges", 3, 2, 6, -1.0, 4.5, 1.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double z = 5;
        // Chords a quarter cell off the arc, as a sample of an arc is cut.
        const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(c.sweep) / (2 * std::acos(1 - sag / c.radius)))));
        auto at = [&](double a) { return std::array<double, 3>{c.cx + c.radius * std::cos(a), c.cy + c.radius * std::sin(a), z}; };
        Path p;
        if (c.lines)
            p.push_back({c.cx - 1.3, c.cy - 4.1, z});
        for (int k = 0; k <= n; ++k)
            p.push_back(at(c.start + c.sweep * k / n));
        if (c.lines)
            p.push_back({c.cx + 2.2, c.cy - 3.4, z});
        ChainArc arc;
        arc.first = c.lines ? 1 : 0;
        arc.last = arc.first + n;
        arc.cx = c.cx, arc.cy = c.cy, arc.radius = c.radius, arc.start = c.start, arc.sweep = c.sweep;
        SimulationStock asArc, asChords;
        make(asArc);
        make(asChords);
        const SimulationStock before = asArc;
        const CutterShape tool = Tool(c.tool, 0);
        const StockCutResult r = asArc.CutChain(tool, reinterpret_cast<const double(*)[3]>(p.data()),
                                                static_cast<int>(p.size()), &arc, 1);
        asChords.CutChain(tool, reinterpret_cast<const double(*)[3]>(p.data()), static_cast<int>(p.size()));
        // The distance of a point to the arc and to the straight moves.
        auto toArc = [&](double x, double y) {
            const double a = std::atan2(y - c.cy, x - c.cx);
            const double lo = c.sweep > 0 ? c.start : c.start + c.sweep;
            const double off = a - lo - 2 * kPi * std::floor((a - lo) / (2 * kPi));
            if (off <= std::fabs(c.sweep))
                return std::fabs(std::hypot(x - c.cx, y - c.cy) - c.radius);
            const std::array<double, 3> e0 = at(c.start), e1 = at(c.start + c.sweep);
            return std::min(std::hypot(x - e0[0], y - e0[1]), std::hypot(x - e1[0], y - e1[1]));
        };
        auto toMove = [](double x, double y, const std::array<double, 3>& a, const std::array<double, 3>& b) {
            const double dx = b[0] - a[0], dy = b[1] - a[1];
            const double t = std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            return std::hypot(x - a[0] - t * dx, y - a[1] - t * dy);
        };
        int changed = 0, wrong = 0, apart = 0, far = 0;
        double removed = 0;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const double x = (i + 0.5) * cell, y = (j + 0.5) * cell;
                const double d = c.lines ? std::min({toArc(x, y), toMove(x, y, p[0], p[1]), toMove(x, y, p[n + 1], p[n + 2])})
                                         : toArc(x, y);
                const float top = asArc.Top(i, j), was = before.Top(i, j);
                changed += top != was;
                removed += was - top;
                if (std::fabs(d - c.tool) > 1e-7)
                    wrong += top != (d < c.tool ? static_cast<float>(z) : was);
                if (top != asChords.Top(i, j)) {
                    ++apart;
                    far += std::fabs(d - c.tool) > sag + 1e-9;
                }
            }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(r.cellsChanged, changed);
        EXPECT_NEAR(r.removedVolume, removed * cell * cell, 1e-4 * r.removedVolume);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(far, 0) << apart << " columns apart";
    }
}

// A chain of more level moves than it cuts as one region at a time, all of
// them arcs but the steps from ring to ring: wherever its regions part, an
// arc stays whole, so the chain leaves the grid, bit for bit, its arcs cut
// one by one leave (as a run that cuts every sample at once).
TEST(SimulationStockTest, LongChainsOfArcsCutAsTheirArcsOneByOne)
{
    const double cell = 0.1;
    const int nx = 301, ny = 173;
    auto make = [&](SimulationStock& s) {
        ASSERT_TRUE(s.Init(0, 0, nx, ny, cell));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                s.SetColumn(i, j, -5.0f, 8.0f);
    };
    const double z = 5, cx = 15, cy = 8.5;
    Path p;
    std::vector<ChainArc> arcs;
    for (int ring = 0; ring < 3; ++ring) {
        // A turn in fine chords, then two in chords about a quarter cell off
        // the arc, as arcs of 13 or 5 chords (the last one shorter).
        const int chords = ring ? 36 : 1000, per = ring ? 5 : 13;
        const double radius = 3 + 1.7 * ring, start = 0.4 * ring;
        auto at = [&](int k) {
            const double a = start + 2 * kPi * k / chords;
            return std::array<double, 3>{cx + radius * std::cos(a), cy + radius * std::sin(a), z};
        };
        p.push_back(at(0));  // the step from the ring before
        for (int k = 0; k < chords; k += per) {
            const int e = std::min(chords, k + per);
            ChainArc a;
            a.first = static_cast<int>(p.size()) - 1;
            a.last = a.first + e - k;
            a.cx = cx, a.cy = cy, a.radius = radius;
            a.start = start + 2 * kPi * k / chords;
            a.sweep = 2 * kPi * (e - k) / chords;
            arcs.push_back(a);
            for (int q = k + 1; q <= e; ++q)
                p.push_back(at(q));
        }
    }
    ASSERT_GT(p.size(), 1030u);
    const CutterShape tool = Tool(0.5, 0);
    SimulationStock chained, oneByOne;
    make(chained);
    make(oneByOne);
    const StockCutResult r = chained.CutChain(tool, reinterpret_cast<const double(*)[3]>(p.data()),
                                              static_cast<int>(p.size()), arcs.data(), static_cast<int>(arcs.size()));
    StockCutResult one;
    auto add = [&](const StockCutResult& m) {
        one.removedVolume += m.removedVolume;
        one.cellsChanged += m.cellsChanged;
    };
    int next = 0;  // the first point not cut yet
    for (ChainArc a : arcs) {
        if (a.first > next)
            add(oneByOne.CutChain(tool, reinterpret_cast<const double(*)[3]>(p[next].data()), a.first - next + 1));
        const int first = a.first;
        a.last -= first;
        a.first = 0;
        add(oneByOne.CutChain(tool, reinterpret_cast<const double(*)[3]>(p[first].data()), a.last + 1, &a, 1));
        next = first + a.last;
    }
    EXPECT_GT(one.cellsChanged, 0);
    EXPECT_EQ(r.cellsChanged, one.cellsChanged);
    EXPECT_NEAR(r.removedVolume, one.removedVolume, 1e-6 * one.removedVolume);
    int differ = 0;
    const float* a = std::as_const(chained).Tops().data();
    const float* b = std::as_const(oneByOne).Tops().data();
    for (std::size_t k = 0; k < static_cast<std::size_t>(nx) * ny; ++k)
        differ += std::memcmp(a + k, b + k, sizeof(float)) != 0;
    EXPECT_EQ(differ, 0);
}
