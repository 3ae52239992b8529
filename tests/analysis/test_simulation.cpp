// Playback of frames on a box stock: the slot a flat end mill cuts, the
// stock against the kernel's Boolean result, rapid plunges, the shank and
// the tool holder running into material or a fixture, machine cycles, batch
// runs of every tick, and failures inside a timer step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Collision.h"
#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "core/Contour.h"
#include "core/Element.h"
#include "core/Exception.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "ncout/Cadre.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/WordFrames.h"
#include "platform/com/ComError.h"
#include "platform/host/HostApplication.h"
#include "platform/host/Timer.h"
#include "platform/host/View3D.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/kernel/MbZMap.h"
#include "platform/os/Folders.h"
#include "platform/ui/UiDriver.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"
#include "tests/analysis/SimulationTestSupport.h"
#include "tests/support/StockFaces.h"

namespace {

using namespace zavek::host;

constexpr double kPi = 3.14159265358979323846;

// A frame that runs a piece of test code when its turn begins.
class HookFrame : public CCadreISO {
public:
    explicit HookFrame(std::function<void()> hook) : hook_(std::move(hook)) {}
    int BeginSimulation(ISimulationEngine* engine) override
    {
        hook_();
        return CCadreISO::BeginSimulation(engine);
    }

private:
    std::function<void()> hook_;
};

class SimulationTest : public simtest::SimulationHostTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenSimulationHost("sim"));
        g_Settings.SimulationCell = 0.25;  // the grid's error bounds below scale with it
    }
    void TearDown() override { CloseSimulationHost(); }

    // A box stock 100 x 50 x 30 from the origin.
    static MbSolid* BoxStock()
    {
        return MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(100, 50, 30), MbSNameMaker(1));
    }
    // Prepares and runs the engine to the end in batch mode; the ticks made.
    int Run(SimulationEngine& engine, double speedFactor, MbSolid* stock = nullptr)
    {
        engine.SetFrames(program);
        engine.SetSpeedFactor(speedFactor);
        engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
        if (stock)
            engine.SetStock(stock);
        engine.GoToFrame(0);
        engine.Start();
        return HostTimers()->RunTimers(100000, 0);
    }
    std::vector<std::u16string> Errors(const std::u16string& text) const
    {
        std::vector<std::u16string> rows;
        for (size_t i = 0; i < messages.texts.size(); ++i)
            if (messages.texts[i].find(text) != std::u16string::npos)
                rows.push_back(messages.rows[i]);
        return rows;
    }
    // The triangles of the stock's display as the host's scene holds them
    // (corners and the normal of the first, world coordinates), the visible
    // tiles only.
    struct ShownTriangle {
        double p[3][3];
        double normal[3];
    };
    std::vector<ShownTriangle> StockTriangles(const SimulationEngine& engine) const
    {
        std::vector<ShownTriangle> out;
        std::shared_ptr<Scene> scene = DocumentScene(doc.Get());
        if (!scene)
            return out;
        for (ITemporaryMesh* object : engine.StockView().Objects()) {
            const SceneObject* o = scene->Find(object->Id());
            if (!o || !o->visible)
                continue;
            for (size_t k = 0; k + 2 < o->indices.size(); k += 3) {
                ShownTriangle tri{};
                for (int c = 0; c < 3; ++c)
                    for (int a = 0; a < 3; ++a)
                        tri.p[c][a] = o->vertices[3 * static_cast<size_t>(o->indices[k + c]) + a];
                for (int a = 0; a < 3; ++a)
                    tri.normal[a] = o->normals[3 * static_cast<size_t>(o->indices[k]) + a];
                out.push_back(tri);
            }
        }
        return out;
    }
    // The engine's display shows the surface of the tiles' meshes built
    // from its grid as it stands, each face once; a tile with material is
    // shown by some object, and a tile shown alone by its own mesh.
    void ExpectShowsGrid(const SimulationEngine& engine) const
    {
        std::shared_ptr<Scene> scene = DocumentScene(doc.Get());
        ASSERT_TRUE(scene);
        const SimulationStockView& view = engine.StockView();
        const SimulationStock& grid = engine.StockGrid();
        ASSERT_EQ(view.TileCount(), grid.TilesX() * grid.TilesY());
        SimulationStockView::Mesh expected;
        for (int t = 0; t < view.TileCount(); ++t) {
            SCOPED_TRACE("tile " + std::to_string(t));
            SimulationStockView::BuildTile(grid, t, expected);
            ITemporaryMesh* object = view.TileObject(t);
            const SceneObject* o = object ? scene->Find(object->Id()) : nullptr;
            ASSERT_EQ(o != nullptr, !expected.indices.empty());
            if (!o || !view.TileShownAlone(t))
                continue;
            EXPECT_EQ(o->vertices, expected.vertices);
            EXPECT_EQ(o->normals, expected.normals);
            EXPECT_EQ(o->indices, expected.indices);
        }
        testsupport::ExpectSameFaces(testsupport::ShownCellFaces(*scene, view, grid),
                                     testsupport::GridCellFaces(grid));
    }
    int DoneMessages() const
    {
        int n = 0;
        for (const std::string& m : zavek::ui::TranscriptMessages())
            if (m == "Обработка завершена")
                ++n;
        return n;
    }

    SimulationMessages messages;
};

// ---------------------------------------------------------------- material removal

TEST_F(SimulationTest, FlatEndMillCutsASlotOfTheExpectedVolume)
{
    struct Case {
        const char* name;
        double sx, sy, ex, ey, depth;  // level move at 30 - depth after a plunge at (sx, sy)
        double area;                   // of the slot outline inside the stock
    } cases[] = {
        {"along X", 20, 25, 70, 25, 5, 50 * 10 + kPi * 25},
        {"diagonal", 20, 10, 60, 40, 4, 50 * 10 + kPi * 25},
        {"plunge only", 50, 25, 50, 25, 8, kPi * 25},
        {"out over the edge", 40, 25, 120, 25, 3, 60 * 10 + kPi * 25 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CCadreISO* f : owned)
            delete f;
        owned.clear();
        program.arCadres.Free();
        messages.Clear();
        const double z = 30 - c.depth;
        Add(new CCadre_T(0, 5));
        Line(c.sx, c.sy, 60, c.sx, c.sy, 40, true);
        Line(c.sx, c.sy, 40, c.sx, c.sy, z, false);
        Line(c.sx, c.sy, z, c.ex, c.ey, z, false);
        Line(c.ex, c.ey, z, c.ex, c.ey, 60, true);
        Add(new CCadre_M30(), -1);
        MbSolid* box = BoxStock();
        SimulationEngine engine;
        Run(engine, 1e6, box);
        delete box;
        ASSERT_TRUE(engine.IsStopped());
        EXPECT_DOUBLE_EQ(engine.CutterDiameter(), 10);
        // Within one cell along the outline of the slot.
        const double perimeter = 2 * kPi * 5 + 2 * std::hypot(c.ex - c.sx, c.ey - c.sy);
        EXPECT_NEAR(engine.RemovedVolume(), c.area * c.depth, perimeter * c.depth * g_Settings.SimulationCell);
        EXPECT_NEAR(engine.StockGrid().Volume(), 100 * 50 * 30 - engine.RemovedVolume(), 1.0);
        EXPECT_TRUE(messages.rows.empty()) << (messages.rows.empty() ? "" : Exception(messages.rows[0]).Utf8());
    }
}

TEST_F(SimulationTest, ArcsAndHelicesCutAlongTheArcAtAnySpeed)
{
    // Down a helical half turn about (50, 25), then three level half turns:
    // the annulus 5 .. 15 about the centre, 4 deep.
    for (double speed : {1e6, 5.0}) {
        SCOPED_TRACE(speed);
        for (CCadreISO* f : owned)
            delete f;
        owned.clear();
        program.arCadres.Free();
        messages.Clear();
        Add(new CCadre_T(0, 5));
        Line(60, 25, 60, 60, 25, 40, true);
        Line(60, 25, 40, 60, 25, 28, false);
        Add(new CCadre_ArcG02(0, 50, 25, 28, 10, 60, 25, 28, 40, 25, 26, 600, false));
        Add(new CCadre_ArcG02(0, 50, 25, 26, 10, 40, 25, 26, 60, 25, 26, 600, false));
        Add(new CCadre_ArcG02(0, 50, 25, 26, 10, 60, 25, 26, 40, 25, 26, 600, false));
        Add(new CCadre_ArcG02(0, 50, 25, 26, 10, 40, 25, 26, 60, 25, 26, 600, false));
        Line(60, 25, 26, 60, 25, 60, true);
        MbSolid* box = BoxStock();
        SimulationEngine engine;
        Run(engine, speed, box);
        delete box;
        EXPECT_EQ(engine.SampleIndex(), engine.SampleCount());
        EXPECT_NEAR(engine.RemovedVolume(), kPi * 200 * 4, 2 * kPi * 20 * 4 * g_Settings.SimulationCell);
    }
}

TEST_F(SimulationTest, RapidMovesIntoTheStockAreRapidPlunges)
{
    struct Case {
        const char* name;
        double x1, y1, z1, x2, y2, z2;
        bool reported;
    } cases[] = {
        {"straight down", 20, 25, 40, 20, 25, 20, true},
        {"sideways and up, against X", 120, 25, 20, 60, 25, 22, true},
        {"above the stock", 20, 25, 40, 80, 25, 35, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CCadreISO* f : owned)
            delete f;
        owned.clear();
        program.arCadres.Free();
        messages.Clear();
        Add(new CCadre_T(0, 5));
        Line(c.x1, c.y1, 80, c.x1, c.y1, c.z1, true);
        CCadre_LineG01* move = Line(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, true);
        MbSolid* box = BoxStock();
        SimulationEngine engine;
        Run(engine, 1e6, box);
        delete box;
        const auto rows = Errors(kRapidPlungeText);
        if (c.reported) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], SimulationRowPrefix(true, move->nFrame) + kRapidPlungeText);
            EXPECT_GT(engine.RemovedVolume(), 1.0);
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
}

TEST_F(SimulationTest, TheStockMatchesTheBooleanResultOfTheSweptTool)
{
    g_Settings.SimulationCell = 0.5;
    Add(new CCadre_T(0, 5));
    Line(20, 25, 60, 20, 25, 40, true);
    Line(20, 25, 40, 20, 25, 25, false);
    Line(20, 25, 25, 70, 25, 25, false);
    Line(70, 25, 25, 70, 40, 25, false);
    Line(70, 40, 25, 70, 40, 60, true);
    Line(40, 10, 60, 40, 10, 40, true);
    Line(40, 10, 40, 40, 10, 22, false);
    Line(40, 10, 22, 40, 10, 60, true);
    Add(new CCadre_M30(), -1);
    MbSolid* box = BoxStock();
    SimulationEngine engine;
    Run(engine, 1e6, box);
    ASSERT_TRUE(engine.HasStock());
    EXPECT_TRUE(messages.rows.empty()) << (messages.rows.empty() ? "" : Exception(messages.rows[0]).Utf8());

    // The same cuts as solids: the slots' boxes and the tool at their ends.
    std::vector<MbSolid*> tools;
    auto cylinder = [&](double x, double y, double z) {
        tools.push_back(MakeCylinderSolid(MbPlacement3D(MbCartPoint3D(x, y, z), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0)),
                                          5, 60 - z, MbSNameMaker(1)));
    };
    cylinder(20, 25, 25);
    cylinder(70, 25, 25);
    cylinder(70, 40, 25);
    cylinder(40, 10, 22);
    tools.push_back(MakeBoxSolid(MbCartPoint3D(20, 20, 25), MbCartPoint3D(70, 30, 60), MbSNameMaker(1)));
    tools.push_back(MakeBoxSolid(MbCartPoint3D(65, 25, 25), MbCartPoint3D(75, 40, 60), MbSNameMaker(1)));
    MbSolid* expected = nullptr;
    ASSERT_EQ(BooleanResult(*box, std::vector<const MbSolid*>(tools.begin(), tools.end()), bo_Difference,
                            MbSNameMaker(1), expected),
              rt_Success);
    const SimulationStock& grid = engine.StockGrid();
    MbColumnGrid g;
    g.x0 = grid.X0();
    g.y0 = grid.Y0();
    g.nx = grid.Nx();
    g.ny = grid.Ny();
    g.cell = grid.Cell();
    std::vector<float> bottom(g.Cells()), top(g.Cells());
    ASSERT_TRUE(MbSolidColumns(*expected, MbMatrix3D(), g, bottom.data(), top.data()));
    // Columns differ only where a cell centre falls on the other side of
    // the outline: at most a band one cell wide along it.
    const double perimeter = 2 * 50 + 2 * 15 + 10 + 2 * kPi * 5 + 2 * kPi * 5;
    int differ = 0;
    for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) {
            const size_t k = static_cast<size_t>(j) * g.nx + i;
            if (std::fabs(grid.Top(i, j) - top[k]) > 1e-3 || std::fabs(grid.Bottom(i, j) - bottom[k]) > 1e-3)
                ++differ;
        }
    EXPECT_LT(differ, 2 * perimeter / g.cell);
    EXPECT_NEAR(grid.Volume(), expected->Volume(), perimeter * 8 * g.cell / 2);
    // The stock solid made from the grid holds the grid's volume.
    MbSolid* solid = engine.Stock();
    ASSERT_TRUE(solid);
    EXPECT_NEAR(CMathFacade().SolidVolume(solid), grid.Volume(), 1e-6 * grid.Volume());
    EXPECT_EQ(engine.Stock(), solid);  // kept while the grid stays
    // The display of the grid: the stock's box, the slot's floor inside it.
    ASSERT_TRUE(DisplayObjectFactory());
    {
        const std::vector<ShownTriangle> shown = StockTriangles(engine);
        ASSERT_FALSE(shown.empty());
        double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
        bool floor = false;
        for (const ShownTriangle& t : shown) {
            for (const auto& p : t.p)
                for (int a = 0; a < 3; ++a) {
                    box[a] = std::min(box[a], p[a]);
                    box[3 + a] = std::max(box[3 + a], p[a]);
                }
            floor |= std::fabs(t.p[0][2] - 25) < 1e-4 && std::fabs(t.p[1][2] - 25) < 1e-4 &&
                     std::fabs(t.p[2][2] - 25) < 1e-4 && t.p[0][0] > 20 && t.p[0][0] < 70;
        }
        EXPECT_NEAR(box[0], 0, 1e-6);
        EXPECT_NEAR(box[4], 50, 1e-6);
        EXPECT_NEAR(box[5], 30, 1e-6);
        EXPECT_TRUE(floor);
    }
    for (MbSolid* t : tools)
        delete t;
    delete expected;
    delete box;
}

// A T-slot cutter (a disc 3 high on a neck of diameter 4) under the
// overhang of a slot cut before by an end mill: the material above the disc
// stays in the grid, in the stock solid and in the display (the gap's
// ceiling faces down under it).
TEST_F(SimulationTest, ACutFromTheSideKeepsTheMaterialAboveTheTool)
{
    g_Settings.SimulationCell = 0.5;
    setup->tools[0].variables.push_back({"l", 3});
    setup->tools[0].variables.push_back({"d", 4});
    setup->tools[0].sToolName = Bstr(u"Т-образная");  // a position in use: the mill goes to the next
    ParamTool mill;
    mill.sPsevName = Bstr(u"Фреза 5");
    mill.sToolName = Bstr(u"Фреза");
    mill.variables.push_back({"Rcorr", 2.5});
    mill.variables.push_back({"L", 40});
    setup->tools.push_back(mill);
    Add(new CCadre_T(1, 5), 1);
    Line(-10, 25, 60, -10, 25, 13, true);
    Line(-10, 25, 13, 110, 25, 13, false);
    Line(110, 25, 13, 110, 25, 60, true);
    Add(new CCadre_T(0, 5));
    Line(110, 25, 60, 110, 25, 10, true);
    Line(110, 25, 10, -10, 25, 10, false);
    Line(-10, 25, 10, -10, 25, 60, true);
    Add(new CCadre_M30(), -1);
    MbSolid* box = BoxStock();
    SimulationEngine engine;
    Run(engine, 1e6, box);
    EXPECT_TRUE(messages.rows.empty()) << (messages.rows.empty() ? "" : Exception(messages.rows[0]).Utf8());
    const SimulationStock& grid = engine.StockGrid();
    ASSERT_TRUE(engine.HasStock());
    EXPECT_FLOAT_EQ(grid.Top(100, 50), 10.0f);  // (50.25, 25.25): the slot's floor
    EXPECT_FLOAT_EQ(grid.Top(100, 57), 30.0f);  // (50.25, 28.75): under the overhang
    ASSERT_TRUE(grid.Gaps(100, 57));
    EXPECT_FLOAT_EQ((*grid.Gaps(100, 57))[0][0], 10.0f);
    EXPECT_FLOAT_EQ((*grid.Gaps(100, 57))[0][1], 13.0f);
    EXPECT_NEAR(grid.Volume(), 100 * 50 * 30 - 100 * 5 * 20 - 100 * 5 * 3, 2 * 100 * 20 * 0.5);
    MbSolid* solid = engine.Stock();
    ASSERT_TRUE(solid);
    EXPECT_NEAR(CMathFacade().SolidVolume(solid), grid.Volume(), 1e-6 * grid.Volume());
    ASSERT_TRUE(DisplayObjectFactory());
    const std::vector<ShownTriangle> shown = StockTriangles(engine);
    ASSERT_FALSE(shown.empty());
    bool ceiling = false;
    for (const ShownTriangle& t : shown)
        ceiling |= std::fabs(t.p[0][2] - 13) < 1e-4 && std::fabs(t.p[1][2] - 13) < 1e-4 &&
                   std::fabs(t.p[2][2] - 13) < 1e-4 && t.p[0][0] > 10 && t.p[0][0] < 90 && t.normal[2] < -0.5;
    EXPECT_TRUE(ceiling);
    delete box;
}

// The tool's model after every tool change is the mesh of its own cylinder
// made afresh, however the tools before it went (one of the same radius and
// another length, the same tool again in a new engine, the same tool in an
// NC system moved and turned, the first system again).
TEST_F(SimulationTest, TheToolModelIsItsOwnCylinderAfterEveryToolChange)
{
    setup->tools[0].sToolName = Bstr(u"Фреза");
    for (const auto& [radius, length] : {std::pair{2.0, 30.0}, std::pair{5.0, 30.0}}) {
        ParamTool tool;
        tool.sToolName = Bstr(u"Фреза");
        tool.variables.push_back({"Rcorr", radius});
        tool.variables.push_back({"L", length});
        setup->tools.push_back(tool);
    }
    const CLSC start = g_LSC;
    CLSC turned;
    const double x[3] = {0.6, 0.8, 0}, y[3] = {-0.8, 0.6, 0}, z[3] = {0, 0, 1};
    ASSERT_TRUE(turned.SetFromAxes(10, -20, 5, x, y, z));
    const auto pointsOf = [](CModelTess* model) {
        std::vector<double> v;
        if (model && model->parts.Count() > 0 && model->parts[0]->faces.Count() > 0) {
            const CTessellationObjectFace* face = model->parts[0]->faces[0];
            for (std::uint32_t i = 0; i < face->vertices.Count(); ++i)
                v.insert(v.end(), {face->vertices[i].x, face->vertices[i].y, face->vertices[i].z});
        }
        return v;
    };
    struct Case {
        int tool;
        bool turn;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{0, false}, Case{0, false},
                         Case{0, true}, Case{2, true}, Case{2, false}}) {
        SCOPED_TRACE(::testing::Message() << "tool " << c.tool << (c.turn ? ", turned system" : ""));
        g_LSC = c.turn ? turned : start;
        SimulationEngine engine;
        engine.ChangeTool(c.tool);
        const std::vector<double> shown = pointsOf(engine.ToolModel());
        // The cylinder made and meshed here, placed as the engine's.
        CMathFacade math;
        MbSolid* body = math.ExtrudeContourLSC(math.MakeCircleContour(0, 0, engine.CutterDiameter() / 2, -1),
                                               engine.CutterLength(), 0, 0);
        ASSERT_TRUE(body);
        CModelTess own;
        CFaceTRNG* mesh = math.SolidMesh(body);
        own.SetTriangulation(mesh);
        math.FreeMesh(mesh);
        math.DeleteSolid(body);
        const std::vector<double> made = pointsOf(&own);
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(shown == made) << shown.size() / 3 << " vertices shown, " << made.size() / 3 << " made";
    }
    g_LSC = start;
}

// A tool change to a position whose model is missing keeps the model shown
// but cuts with the new tool's shape.
TEST_F(SimulationTest, AToolWithoutItsModelCutsWithItsOwnShape)
{
    setup->tools[0].sToolName = Bstr(u"Фреза");
    ParamTool small;
    small.sToolName = Bstr(u"Фреза");
    small.variables.push_back({"Rcorr", 2});
    small.variables.push_back({"L", 30});
    small.isModelMissing = true;
    setup->tools.push_back(small);
    SimulationEngine engine;
    engine.ChangeTool(0);
    CModelTess* shown = engine.ToolModel();
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(engine.CutterDiameter(), 10);
    engine.ChangeTool(1);
    EXPECT_EQ(engine.ToolModel(), shown);
    EXPECT_DOUBLE_EQ(engine.CutterDiameter(), 4);
    EXPECT_DOUBLE_EQ(engine.CutterLength(), 30);
}

TEST_F(SimulationTest, TheShankRunningIntoTheStockStopsTheRun)
{
    setup->tools[0].variables.push_back({"l", 10});  // cutting length 10 of 40
    Add(new CCadre_T(0, 5));
    Line(20, 25, 60, 20, 25, 40, true);
    CCadre_LineG01* deep = Line(20, 25, 40, 20, 25, 15, false);
    Line(20, 25, 15, 70, 25, 15, false);
    MbSolid* box = BoxStock();
    SimulationEngine engine;
    Run(engine, 1e6, box);
    delete box;
    EXPECT_TRUE(engine.IsStopped());
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_EQ(messages.rows[0], SimulationRowPrefix(true, deep->nFrame) + u"соударение \"инструмент-Заготовка\"");
    EXPECT_LT(engine.SampleIndex(), engine.SampleCount());
    EXPECT_EQ(DoneMessages(), 0);
}

// A run cuts its level feed moves when the display refreshes (or anything
// reads the grid): the stock, read between refreshes, at a pause and where
// the shank runs into material in the middle of a pass, is the stock of the
// same run cutting every sample at once (refreshing after every cut), bit
// for bit, and it stops at the same sample with the same message.
TEST_F(SimulationTest, LevelMovesCutAtTheRefreshLeaveTheStockOfEverySampleCut)
{
    setup->tools[0].variables.push_back({"l", 10});  // cutting length 10 of 40
    Add(new CCadre_T(0, 5));
    Line(10, 10, 60, 10, 10, 40, true);
    Line(10, 10, 40, 10, 10, 22, false);
    Line(10, 10, 22, 90, 10, 22, false);  // a slot from y 5 to 22 down to 22
    Line(90, 10, 22, 90, 17, 22, false);
    Line(90, 17, 22, 10, 17, 22, false);
    Line(10, 17, 22, 10, 17, 40, true);
    Line(10, 17, 40, 10, 10, 40, true);
    Line(10, 10, 40, 10, 10, 14, false);
    // Along it 8 lower (the shank stays above the slot's floor) and back.
    Line(10, 10, 14, 90, 10, 14, false);
    Add(new CCadre_ArcG02(0, 90, 13.5, 14, 3.5, 90, 10, 14, 90, 17, 14, 600, false));
    Line(90, 17, 14, 30, 17, 14, false);
    CCadreISO* out = Line(30, 17, 14, 30, 40, 14, false);  // out of the slot: the shank meets the top
    Add(new CCadre_M30(), -1);
    MbSolid* box = BoxStock();
    struct State {
        int index = 0, count = 0;
        bool stopped = false;
        double removed = 0;
        std::vector<float> tops;
        std::vector<std::u16string> messages;
    };
    // The run for the ticks (one engine runs at a time), paused there.
    auto play = [&](int interval, int ticks) {
        messages.Clear();
        SimulationEngine engine;
        engine.SetStockRefreshInterval(interval);
        engine.SetFrames(program);
        engine.SetSpeedFactor(5);
        engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
        engine.SetStock(box);
        engine.GoToFrame(0);
        engine.Start();
        HostTimers()->RunTimers(ticks, 0);
        State s;
        s.stopped = engine.IsStopped();
        if (!s.stopped) {
            engine.Pause();
            ExpectShowsGrid(engine);
        }
        s.index = engine.SampleIndex();
        s.count = engine.SampleCount();
        s.removed = engine.RemovedVolume();
        const ColumnLevels& tops = engine.StockGrid().Tops();
        s.tops.assign(tops.begin(), tops.end());
        engine.Stop();
        s.messages = messages.rows;
        return s;
    };
    const int samples = play(0, 0).count;
    ASSERT_GT(samples, 100);
    for (int ticks : {samples / 5, samples / 2, 1000000}) {
        SCOPED_TRACE(ticks);
        const State everySample = play(0, ticks), atRefresh = play(1000000000, ticks);
        EXPECT_EQ(atRefresh.stopped, everySample.stopped);
        ASSERT_EQ(atRefresh.index, everySample.index);
        ASSERT_EQ(atRefresh.tops.size(), everySample.tops.size());
        EXPECT_EQ(std::memcmp(atRefresh.tops.data(), everySample.tops.data(), atRefresh.tops.size() * sizeof(float)), 0);
        EXPECT_NEAR(atRefresh.removed, everySample.removed, 1e-6 * everySample.removed);
        EXPECT_GT(everySample.removed, 0);
        EXPECT_EQ(atRefresh.messages, everySample.messages);
        if (ticks < samples)
            continue;
        // Stopped short of the end, by the shank on the move out of the slot.
        EXPECT_TRUE(everySample.stopped);
        EXPECT_LT(everySample.index, samples);
        ASSERT_EQ(everySample.messages.size(), 1u);
        EXPECT_EQ(everySample.messages[0], SimulationRowPrefix(true, out->nFrame) + u"соударение \"инструмент-Заготовка\"");
    }
    delete box;
}

TEST_F(SimulationTest, MachineCyclesPlayTheirMotionFrames)
{
    Add(new CCadre_T(0, 5));
    // A cycle that machines a profile but has no motions says so: a
    // rectangle 10 x 10 at Z 0, 5 deep.
    auto* silent = new CCycle_Auto;
    silent->pProfile = std::make_unique<CYCLE_PROFILE>();
    CContour* square = (new CContour)->Init();
    const double corners[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        square->elements.Append((new CElement)->Init(corners[i][0], corners[i][1], 0, corners[i + 1][0],
                                                     corners[i + 1][1], 0, 'L', 0));
    square->zLevel = 5;
    silent->pProfile->InitWithContour(square);
    silent->nFrame = 2;
    owned.push_back(silent);
    program.arCadres.AddPtr(silent);
    auto* cycle = new CCycle_Auto;
    cycle->F = 600;
    cycle->AppendMotion(new CCadre_LineG01(30, 25, 40, 30, 25, 20, 600, false, true, false));
    cycle->AppendMotion(new CCadre_LineG01(30, 25, 20, 30, 25, 40, -1, true, true, false));
    cycle->nTool = 0;
    cycle->nFrame = 3;
    owned.push_back(cycle);
    program.arCadres.AddPtr(cycle);
    MbSolid* box = BoxStock();
    SimulationEngine engine;
    Run(engine, 1.0, box);
    delete box;
    EXPECT_EQ(engine.SampleCount(), cycle->nSamples);
    EXPECT_GT(cycle->nSamples, 40);  // 20 mm down at 0.25 mm per tick
    EXPECT_EQ(engine.SampleIndex(), engine.SampleCount());
    EXPECT_NEAR(engine.RemovedVolume(), kPi * 25 * 10, 2 * kPi * 5 * 10 * g_Settings.SimulationCell);
    ASSERT_EQ(messages.rows.size(), 1u);
    // Reported while the cycle begins, before it becomes the frame being
    // played: the number of the frame before it (N1) plus one.
    EXPECT_EQ(messages.rows[0], SimulationRowPrefix(false, 2) + kCycleNotSimulatedText);
}

// ---------------------------------------------------------------- collisions

CModelTess* CylindersModel(const std::vector<std::array<double, 3>>& cylinders)  // radius, from z, to z
{
    CMathFacade math;
    CNodeList solids;
    for (const auto& c : cylinders) {
        MbContour* circle = math.MakeCircleContour(0, 0, c[0], -1);
        solids.Append(math.ExtrudeContourLSC(circle, c[2] - c[1], c[1], 0));
    }
    CFaceTRNG* mesh = math.SolidsMesh(solids);
    auto* model = new CModelTess;
    model->SetTriangulation(mesh);
    math.FreeMesh(mesh);
    for (CNode* n = solids.Head(); n; n = n->next)
        math.DeleteSolid(n->As<MbSolid>());
    solids.Clear();
    return model;
}

CModelTess* BoxModel(double x1, double y1, double z1, double x2, double y2, double z2)
{
    CMathFacade math;
    MbSolid* box = MakeBoxSolid(MbCartPoint3D(x1, y1, z1), MbCartPoint3D(x2, y2, z2), MbSNameMaker(1));
    CFaceTRNG* mesh = math.SolidMesh(box);
    auto* model = new CModelTess;
    model->SetTriangulation(mesh);
    math.FreeMesh(mesh);
    delete box;
    model->ShowAt(0, 0, 0);
    model->CollectTriangles();
    return model;
}

TEST_F(SimulationTest, TheToolHolderTouchingAFixtureStopsTheRun)
{
    // A block beside the path, above the cutter and within the holder's reach.
    ParamTool* vice = setup->TableGadgets.AppendRow();
    vice->sPsevName = Bstr(u"Тиски");
    vice->pMesh = BoxModel(30, 32, 60, 50, 50, 80);
    ParamTool* base = setup->TableMachine.AppendRow();
    base->sPsevName = Bstr(u"Стол");
    base->pMesh = BoxModel(30, 32, 60, 50, 50, 80);  // touched too: fixtures come first

    struct Case {
        const char* name;
        double holderRadius;
        bool collides;
    } cases[] = {{"holder 30", 15, true}, {"cutter only", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CCadreISO* f : owned)
            delete f;
        owned.clear();
        program.arCadres.Free();
        messages.Clear();
        Add(new CCadre_T(0, 5));
        Line(10, 25, 35, 90, 25, 35, false);
        SimulationEngine engine;
        engine.SetToolModelFactory([&c](int, ParamTool&) {
            std::vector<std::array<double, 3>> parts = {{5, 0, 40}};
            if (c.holderRadius > 0)
                parts.push_back({c.holderRadius, 40, 80});
            return CylindersModel(parts);
        });
        Run(engine, 5.0);
        EXPECT_TRUE(engine.IsStopped());
        if (c.collides) {
            ASSERT_EQ(messages.rows.size(), 1u);
            EXPECT_EQ(messages.rows[0], u" Error: кадр N2 - соударение \"инструмент-Тиски\"");
            // Stopped at the block: the holder (radius 15, centre at y = 25)
            // reaches the block's corner (30, 32) from x = 30 - sqrt(176).
            ASSERT_GT(engine.SampleIndex(), 0);
            const SimulationSample* last = engine.SampleAt(engine.SampleIndex() - 1);
            EXPECT_NEAR(last->point.x, 30 - std::sqrt(176.0), 1.5);
            EXPECT_LT(engine.SampleIndex(), engine.SampleCount());
            EXPECT_EQ(DoneMessages(), 0);
        } else {
            EXPECT_TRUE(messages.rows.empty());
            EXPECT_EQ(engine.SampleIndex(), engine.SampleCount());
        }
    }
}

TEST(CollisionTest, TrianglePairs)
{
    auto tri = [](std::array<double, 9> v) {
        TessTriangle t;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                t.p[i][k] = v[i * 3 + k];
        t.ComputeBounds();
        return t;
    };
    const TessTriangle flat = tri({0, 0, 0, 10, 0, 0, 0, 10, 0});
    struct Case {
        const char* name;
        TessTriangle other;
        bool touch;
    } cases[] = {
        {"piercing", tri({2, 2, -5, 2, 2, 5, 4, 4, 5}), true},
        {"above", tri({2, 2, 1, 5, 2, 1, 2, 5, 1}), false},
        {"beside, crossing the plane", tri({20, 2, -5, 20, 2, 5, 22, 4, 5}), false},
        {"coplanar overlap", tri({1, 1, 0, 5, 1, 0, 1, 5, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrianglesIntersect(flat, c.other), c.touch);
    }
    EXPECT_TRUE(IntervalsOverlap(0, 1, 1, 2));  // within the tolerance
    EXPECT_FALSE(IntervalsOverlap(0, 1, 1.001, 2));
    EXPECT_FALSE(MeshesOverlap(nullptr, nullptr));
}

// ---------------------------------------------------------------- batch, timer step

TEST_F(SimulationTest, BatchModeRunsEveryTick)
{
    Add(new CCadre_T(0, 5));
    CCadre_LineG01* a = Line(0, 0, 50, 10, 0, 50, false);
    CCadre_LineG01* b = Line(10, 0, 50, 10, 10, 50, false);
    Add(new CCadre_M30(), -1);
    SimulationEngine engine;
    const int ticks = Run(engine, 1.0);
    // One tick per sample, one per frame begun, one that ends the run.
    const int samples = a->nSamples + b->nSamples;
    EXPECT_EQ(samples, 2 * 40);  // 600 mm/min: 0.25 mm per tick
    EXPECT_EQ(engine.SampleCount(), samples);
    EXPECT_EQ(ticks, samples + 3 + 1);
    EXPECT_TRUE(engine.IsStopped());
    EXPECT_FALSE(g_Simulation.active);
    EXPECT_EQ(HostTimers()->ActiveCount(), 0);
    EXPECT_EQ(DoneMessages(), 1);
    // A program without motion: the first tick ends it.
    for (CCadreISO* f : owned)
        delete f;
    owned.clear();
    program.arCadres.Free();
    Add(new CCadre_M30(), -1);
    SimulationEngine idle;
    EXPECT_EQ(Run(idle, 1.0), 1);
    EXPECT_EQ(idle.SampleCount(), 0);
    EXPECT_EQ(DoneMessages(), 2);
}

TEST_F(SimulationTest, FailuresInsideAStepAreShownAndEndTheRun)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* shown;
    } cases[] = {
        {"own exception", [] { throw Exception("Invalid index of array"); }, "Invalid index of array"},
        {"host error", [] { throw ComError(E_FAIL, std::string("host gone")); }, "host gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CCadreISO* f : owned)
            delete f;
        owned.clear();
        program.arCadres.Free();
        zavek::ui::ClearTranscript();
        Add(new CCadre_T(0, 5));
        Line(0, 0, 50, 10, 0, 50, false);
        Add(new HookFrame(c.fail));
        Line(10, 0, 50, 20, 0, 50, false);
        SimulationEngine engine;
        Run(engine, 1.0);
        EXPECT_TRUE(engine.IsStopped());
        EXPECT_FALSE(g_Simulation.inTick);
        const auto shown = zavek::ui::TranscriptMessages();
        ASSERT_EQ(shown.size(), 1u);  // once, not every 25 ms
        EXPECT_EQ(shown[0], c.shown);
    }
}

TEST_F(SimulationTest, ATickEnteredDuringAStepDoesNothing)
{
    SimulationEngine* running = nullptr;
    int before = -1, after = -2;
    Add(new CCadre_T(0, 5));
    Line(0, 0, 50, 10, 0, 50, false);
    Add(new HookFrame([&] {
        before = running->SampleIndex();
        SimulationTimerProc(nullptr, 0);  // a host call that dispatched the timer
        after = running->SampleIndex();
    }));
    Line(10, 0, 50, 20, 0, 50, false);
    SimulationEngine engine;
    running = &engine;
    Run(engine, 1.0);
    EXPECT_EQ(before, 40);
    EXPECT_EQ(after, before);
    EXPECT_EQ(engine.SampleIndex(), engine.SampleCount());
}

// Positioning at a row gives the stock as the frames before it left it:
// forwards, back again, and a run from there cuts the rest on top of it.
// ---------------------------------------------------------------- display

// Slots over several tiles at a speed that takes many samples: whether the
// display is refreshed after every cut or never during the run, the end of
// the run shows the grid as it stands.
TEST_F(SimulationTest, TheRunShowsItsLastStateHoweverRarelyItRefreshes)
{
    g_Settings.SimulationCell = 0.5;
    Add(new CCadre_T(0, 5));
    Line(5, 5, 50, 5, 5, 25, true);
    Line(5, 5, 25, 55, 5, 25, false);
    Line(55, 5, 25, 55, 35, 20, false);
    Line(55, 35, 20, 5, 35, 22, false);
    Line(5, 35, 22, 5, 35, 50, true);
    Add(new CCadre_M30(), -1);
    MbSolid* box = BoxStock();
    for (int interval : {0, 1000000000}) {
        SCOPED_TRACE(interval);
        SimulationEngine engine;
        engine.SetStockRefreshInterval(interval);
        engine.SetFrames(program);
        engine.SetSpeedFactor(20);
        engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
        engine.SetStock(box);
        engine.GoToFrame(0);
        const long long before = engine.StockView().TilesSent();
        engine.Start();
        HostTimers()->RunTimers(1000000, 0);
        ASSERT_TRUE(engine.IsStopped());
        ASSERT_GT(engine.RemovedVolume(), 0);
        ASSERT_GT(engine.SampleCount(), 20);
        const long long sent = engine.StockView().TilesSent() - before;
        // Never refreshed during the run: only the tiles cut, once, at its end.
        if (interval > 0)
            EXPECT_LE(sent, engine.StockGrid().TilesX() * engine.StockGrid().TilesY());
        else
            EXPECT_GT(sent, engine.StockGrid().TilesX() * engine.StockGrid().TilesY());
        ExpectShowsGrid(engine);
    }
    delete box;
}

// The tool model's host mesh follows the run at most once a screen frame,
// and stands where the run paused or ended however rarely it was sent; its
// vertices follow every move all the same (the collision tests read them).
TEST_F(SimulationTest, TheToolModelShowsWhereTheRunPausedOrEnded)
{
    g_Settings.SimulationCell = 0.5;
    Add(new CCadre_T(0, 5));
    Line(5, 5, 50, 5, 5, 25, true);
    Line(5, 5, 25, 55, 5, 25, false);
    Line(55, 5, 25, 55, 35, 20, false);
    Line(55, 35, 20, 5, 35, 50, true);
    Add(new CCadre_M30(), -1);
    MbSolid* box = BoxStock();
    std::shared_ptr<Scene> scene = DocumentScene(doc.Get());
    ASSERT_TRUE(scene);
    // The centre of the tool model's vertices: in the engine's mesh and as
    // the host shows it.
    auto centre = [](const std::vector<double>& v) {
        std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (size_t k = 0; k + 2 < v.size(); k += 3)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v[k + a]);
                hi[a] = std::max(hi[a], v[k + a]);
            }
        return std::array<double, 3>{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    };
    auto meshOf = [](CTessellationObject& face) {
        std::vector<double> v;
        for (std::uint32_t i = 0; i < face.vertices.Count(); ++i)
            v.insert(v.end(), {face.vertices[i].x, face.vertices[i].y, face.vertices[i].z});
        return v;
    };
    for (int interval : {0, 1000000000}) {
        SCOPED_TRACE(interval);
        messages.Clear();
        SimulationEngine engine;
        engine.SetStockRefreshInterval(interval);
        engine.SetFrames(program);
        engine.SetSpeedFactor(5);
        engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
        engine.SetStock(box);
        engine.GoToFrame(0);
        engine.Start();
        for (int part = 0; part < 2; ++part) {
            SCOPED_TRACE(part ? "ended" : "paused");
            if (part == 0) {
                HostTimers()->RunTimers(engine.SampleCount() / 2, 0);
                ASSERT_FALSE(engine.IsStopped());
                engine.Pause();
            } else {
                engine.Resume();
                HostTimers()->RunTimers(1000000, 0);
                ASSERT_TRUE(engine.IsStopped());
            }
            ASSERT_GT(engine.SampleIndex(), 1);
            const SimulationSample* at = engine.SampleAt(engine.SampleIndex() - 1);
            CModelTess* model = engine.ToolModel();
            ASSERT_TRUE(model && model->parts.Count() > 0 && model->parts[0]->faces.Count() > 0);
            CTessellationObjectFace* face = model->parts[0]->faces[0];
            ASSERT_TRUE(face->hostObject);
            const SceneObject* shown = scene->Find(face->hostObject->Id());
            ASSERT_TRUE(shown);
            const std::array<double, 3> host = centre(shown->vertices), own = centre(meshOf(*face));
            // The cylinder of radius 5 from the tip up 40: centred 20 above it.
            EXPECT_NEAR(own[0], at->point.x, 1e-9);
            EXPECT_NEAR(own[1], at->point.y, 1e-9);
            EXPECT_NEAR(own[2], at->point.z + 20, 1e-9);
            for (int a = 0; a < 3; ++a)
                EXPECT_DOUBLE_EQ(host[a], own[a]) << a;
        }
    }
    delete box;
}

// A pause shows what was cut so far, also between two refreshes.
TEST_F(SimulationTest, APauseShowsTheStockAsItStands)
{
    g_Settings.SimulationCell = 0.5;
    Add(new CCadre_T(0, 5));
    Line(5, 5, 50, 5, 5, 25, true);
    Line(5, 5, 25, 55, 35, 25, false);
    Add(new CCadre_M30(), -1);
    MbSolid* box = BoxStock();
    SimulationEngine engine;
    engine.SetStockRefreshInterval(1000000000);
    engine.SetFrames(program);
    engine.SetSpeedFactor(5);
    engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
    engine.SetStock(box);
    engine.GoToFrame(0);
    engine.Start();
    HostTimers()->RunTimers(engine.SampleCount() / 2, 0);
    ASSERT_FALSE(engine.IsStopped());
    ASSERT_GT(engine.RemovedVolume(), 0);
    engine.Pause();
    ExpectShowsGrid(engine);
    engine.Stop();
    delete box;
}

TEST_F(SimulationTest, GoToFrameGivesTheStockAsTheFramesBeforeItLeftIt)
{
    g_Settings.SimulationCell = 0.5;
    Add(new CCadre_T(0, 5));
    Line(20, 15, 60, 20, 15, 25, true);
    Line(20, 15, 25, 80, 15, 25, false);  // slot 1 along y = 15
    Line(80, 15, 25, 80, 35, 60, true);
    CCadreISO* second = Line(80, 35, 60, 80, 35, 20, true);
    Line(80, 35, 20, 20, 35, 20, false);  // slot 2 along y = 35
    CCadreISO* last = Line(20, 35, 20, 20, 35, 60, true);
    Add(new CCadre_M30(), -1);
    CNodeList lines;
    for (CCadreISO* f : owned) {
        auto* l = new ProgramLine;
        l->text = Bstr(u"N" + std::u16string(1, static_cast<char16_t>(u'0' + f->nFrame)));
        l->pFrame = f;
        lines.Append(l);
    }
    MbSolid* box = BoxStock();
    // The whole program played: the grid to compare with.
    SimulationEngine whole;
    Run(whole, 1e6, box);
    const double removedWhole = whole.RemovedVolume();
    ASSERT_GT(removedWhole, 0);

    setup->pStockSolid = box;  // a new engine takes the setup's stock
    SimulationEngine engine;
    engine.SetFrames(program);
    engine.SetLineList(&lines);
    engine.SetSpeedFactor(1e6);
    const int secondRow = second->nFrame - 1, lastRow = last->nFrame - 1;
    struct Step {
        int row;
        bool slot1, slot2;
    } steps[] = {{secondRow, true, false}, {lastRow, true, true}, {0, false, false}, {secondRow, true, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        engine.GoToFrame(s.row);
        const SimulationStock& g = engine.StockGrid();
        ASSERT_TRUE(engine.HasStock());
        EXPECT_EQ(g.Top(100, 30) < 26, s.slot1);  // (50.25, 15.25)
        EXPECT_EQ(g.Top(100, 70) < 21, s.slot2);  // (50.25, 35.25)
        EXPECT_NEAR(engine.StockGrid().Volume(), 100 * 50 * 30 - engine.RemovedVolume(), 1e-3);
    }
    // From the second slot's row to the end: the same stock as the whole run.
    engine.BindControls(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &messages);
    engine.Start();
    HostTimers()->RunTimers(100000, 0);
    EXPECT_NEAR(engine.StockGrid().Volume(), whole.StockGrid().Volume(), 1e-3);
    int differ = 0;
    for (int j = 0; j < whole.StockGrid().Ny(); ++j)
        for (int i = 0; i < whole.StockGrid().Nx(); ++i)
            differ += engine.StockGrid().Top(i, j) != whole.StockGrid().Top(i, j);
    EXPECT_EQ(differ, 0);
    setup->pStockSolid = nullptr;
    FreeProgramLines(lines);
    delete box;
}

TEST_F(SimulationTest, GoToFramePlacesTheToolAtTheFirstMatchingRow)
{
    CCadre_LineG01* first = Line(0, 0, 50, 10, 0, 50, false);
    CCadre_LineG01* second = Line(10, 0, 50, 20, 0, 50, false);
    CNodeList lines;
    auto line = [&](const char16_t* text, CCadreISO* frame, double x) {
        auto* l = new ProgramLine;
        l->text = Bstr(text);
        l->pFrame = frame;
        l->X = x;
        lines.Append(l);
    };
    line(u"G01 X10", first, 10);
    line(u"G01 X20", second, 20);
    line(u"G01 X10", second, 99);
    SimulationEngine engine;
    engine.SetFrames(program);
    engine.SetLineList(&lines);
    engine.GoToFrame(2);  // no list control: the row's own line
    EXPECT_EQ(engine.startFrameIndex, 1);
    EXPECT_DOUBLE_EQ(engine.toolRest[0], 99);
    engine.GoToFrame(-3);
    EXPECT_EQ(engine.startFrameIndex, 0);
    EXPECT_DOUBLE_EQ(engine.toolRest[0], 10);
    ASSERT_TRUE(engine.ToolModel());  // tool 0 of the setup
    FreeProgramLines(lines);
}

} // namespace
