// The visualisation scene (runs of approach marks, highlight round trips,
// per-operation calls, release) and the display of path elements.
#include "DisplayTestSupport.h"

#include "core/FaceTRNG.h"
#include "core/MathFacade.h"
#include "display/Unit.h"
#include "display/UnitChain.h"
#include "display/VisualScene.h"

using namespace displaytest;

namespace {

// An operation of frames: each frame gives two points and, when asked, one
// triangle mesh.
class FakeOperation : public CSceneOperation {
public:
    explicit FakeOperation(std::vector<unsigned char> marks, int32_t meshColour = 0)
        : marks_(std::move(marks)), meshColour_(meshColour) {}
    bool SceneIsExcluded() override { return excluded; }
    bool SceneShowsPath() override { return showPath; }
    bool SceneIsQuiet() override { return false; }
    bool SceneContourPoints(CCountedArray<MeshPoint>&) override { return false; }
    int SceneFrameCount() override { return static_cast<int>(marks_.size()); }
    unsigned char SceneFrameMark(int i) override { return marks_[static_cast<size_t>(i)]; }
    void SceneFramePoints(int i, CCountedArray<MeshPoint>& points) override
    {
        int32_t colour = i % 2 ? 0x0096FF : 0x780096;
        points.Add(MeshPoint{double(i), 0, 0, colour});
        points.Add(MeshPoint{double(i), 1, 0, colour});
    }
    void SceneFrameMeshes(int i, CNodeList& meshes) override
    {
        ++meshCalls;
        if (!meshColour_)
            return;
        CMathFacade f;
        CFaceTRNG* mesh = f.NewMesh();
        const double v[9] = {double(i), 0, 0, double(i) + 1, 0, 0, double(i), 1, 0};
        const double n[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        f.MeshAddTriangles(mesh, v, n, 3, &meshColour_);
        meshes.Append(mesh);
    }
    bool excluded = false;
    bool showPath = true;
    int meshCalls = 0;
    void SetMark(int i, unsigned char mark) { marks_[static_cast<size_t>(i)] = mark; }

private:
    std::vector<unsigned char> marks_;
    int32_t meshColour_;
};

class SceneTest : public DisplayTest {
protected:
    void TearDown() override
    {
        ReleaseVisualScene();
        SetScenePlanSource(nullptr);
        DisplayTest::TearDown();
    }
    int Polylines() const
    {
        int n = 0;
        for (const auto& [id, o] : scene->Objects())
            n += o.kind == SceneObject::Kind::Polyline;
        return n;
    }
};

} // namespace

TEST_F(SceneTest, RunsOfApproachMarksBecomePolylines)
{
    FakeOperation op({1, 1, 0, 0, 1});
    CVisualScene* vs = GetVisualScene();
    vs->Build(&op);
    ASSERT_EQ(vs->paths.Count(), 3);
    EXPECT_EQ(vs->paths.NodeAt(0)->As<ScenePolyline>()->vertexCount, 4);
    EXPECT_EQ(vs->paths.NodeAt(1)->As<ScenePolyline>()->vertexCount, 4);
    EXPECT_EQ(vs->paths.NodeAt(2)->As<ScenePolyline>()->vertexCount, 2);
    EXPECT_EQ(Polylines(), 3);
    int updates = scene->ViewUpdates();
    EXPECT_GE(updates, 1);

    vs->Clear();
    EXPECT_EQ(scene->Count(), 0);
    EXPECT_EQ(vs->paths.Count(), 0);
    EXPECT_GT(scene->ViewUpdates(), updates);
}

TEST_F(SceneTest, HighlightRoundTripTouchesOnlyItsOperation)
{
    FakeOperation a({0, 0}, 0x123456), b({0}, 0x654321);
    SetScenePlanSource([&] { return std::vector<CSceneOperation*>{&a, nullptr, &b}; });
    CVisualScene* vs = GetVisualScene();
    vs->Build(nullptr);
    ASSERT_EQ(vs->paths.Count(), 2);
    ASSERT_EQ(vs->models.Count(), 3);  // one mesh per frame
    EXPECT_EQ(scene->Count(), 5);
    auto* pathA = vs->paths.NodeAt(0)->As<ScenePolyline>();
    auto* pathB = vs->paths.NodeAt(1)->As<ScenePolyline>();
    auto* modelA = vs->models.NodeAt(0)->As<SceneModel>();
    auto* modelB = vs->models.NodeAt(2)->As<SceneModel>();
    EXPECT_EQ(modelA->baseColor, 0x123456);
    const SceneObject* hostPathA = scene->Find(pathA->hostObject->Id());
    const SceneObject* hostModelA = scene->Find(modelA->parts[0]->faces[0]->hostObject->Id());
    const SceneObject* hostModelB = scene->Find(modelB->parts[0]->faces[0]->hostObject->Id());
    ASSERT_EQ(hostPathA->stripColors.size(), 2u);

    vs->HighlightOperation(&a);
    EXPECT_TRUE(hostPathA->stripColors.empty());
    EXPECT_EQ(hostPathA->color, 0x00FF00);
    EXPECT_EQ(hostModelA->color, 0x00FF00);
    EXPECT_EQ(hostModelB->color, 0x654321);
    EXPECT_EQ(pathB->singleColor, 0);

    vs->UnhighlightOperation(&a);
    EXPECT_EQ(hostPathA->stripColors, (std::vector<int32_t>{0x780096, 0x0096FF}));
    EXPECT_EQ(hostModelA->color, 0x123456);

    vs->SetOperationColor(&b, 0x0000FF);
    EXPECT_EQ(hostModelB->color, 0x0000FF);

    vs->HideOperation(&a);
    EXPECT_FALSE(hostPathA->visible);
    EXPECT_TRUE(scene->Find(pathB->hostObject->Id())->visible);
    vs->HideAll();
    EXPECT_EQ(scene->VisibleCount(), 0);
    vs->ShowAll();
    EXPECT_EQ(scene->VisibleCount(), 5);

    // Null does nothing anywhere.
    vs->HideOperation(nullptr);
    vs->HighlightOperation(nullptr);
    vs->UnhighlightOperation(nullptr);
    vs->SetOperationColor(nullptr, 1);
    EXPECT_EQ(scene->VisibleCount(), 5);
}

// The plan's scene put off until the view is painted: nothing reaches the
// view before (unless an operation is recoloured, which shows at once), the
// view of another document does not take it, and the painted view holds
// what a build made at once, then hidden, shown, recoloured, rebuilt or
// cleared in the same steps, holds.
TEST_F(SceneTest, BuildPutOffUntilPaintedShowsWhatABuildAtOnceShows)
{
    FakeOperation a({1, 0}, 0x123456), b({0}, 0x654321);
    SetScenePlanSource([&] { return std::vector<CSceneOperation*>{&a, &b}; });
    enum Step { HideAll, ShowAll, HideA, HighlightB, BuildA, Clear };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool madeAtOnce;  // objects in the view before it is painted
        bool pending;     // a build still put off then
    } cases[] = {
        {"as built", {}, false, true},
        {"hidden", {HideAll}, false, true},
        {"hidden and shown", {HideAll, ShowAll}, false, true},
        {"one hidden", {HideA, HideA}, false, true},
        {"shown, then one hidden", {HideAll, ShowAll, HideA}, false, true},
        {"one hidden, then all", {HideA, HideAll}, false, true},
        {"highlighted", {HideA, HighlightB}, true, false},
        {"one operation built", {HideAll, BuildA}, true, false},
        {"cleared", {HideA, Clear}, false, false},
    };
    // The view's objects in the order they were made, without their ids.
    const auto view = [&] {
        std::string text;
        for (const auto& [id, o] : scene->Objects())
            text += std::string(KindName(o.kind)) + " " + std::to_string(o.VertexCount()) + " " +
                    std::to_string(o.color) + " " + std::to_string(o.stripColors.size()) + " " +
                    (o.visible ? "shown" : "hidden") + "\n";
        return text;
    };
    const auto steps = [&](CVisualScene* vs, const std::vector<Step>& list) {
        for (Step step : list) {
            switch (step) {
            case HideAll: vs->HideAll(); break;
            case ShowAll: vs->ShowAll(); break;
            case HideA: vs->HideOperation(&a); break;
            case HighlightB: vs->HighlightOperation(&b); break;
            case BuildA: vs->Build(&a); break;
            case Clear: vs->Clear(); break;
            }
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVisualScene* vs = GetVisualScene();
        vs->Build(nullptr);
        steps(vs, c.steps);
        const std::string atOnce = view();
        ReleaseVisualScene();
        ASSERT_EQ(scene->Count(), 0);

        vs = GetVisualScene();
        vs->BuildWhenShown();
        steps(vs, c.steps);
        EXPECT_EQ(scene->Count() > 0, c.madeAtOnce);
        EXPECT_EQ(vs->BuildPending(), c.pending);
        ShowPendingVisualScene(doc->Reference() + 1);
        EXPECT_EQ(scene->Count() > 0, c.madeAtOnce);
        ShowPendingVisualScene(doc->Reference());
        EXPECT_FALSE(vs->BuildPending());
        EXPECT_EQ(view(), atOnce);
        ReleaseVisualScene();
    }
}

TEST_F(SceneTest, SelectionOfOperationsAndRelease)
{
    FakeOperation excluded({0}), hidden({0});
    excluded.excluded = true;
    hidden.showPath = false;
    SetScenePlanSource([&] { return std::vector<CSceneOperation*>{&excluded, &hidden}; });
    GetVisualScene()->Build(nullptr);
    EXPECT_EQ(GetVisualScene()->paths.Count(), 0);
    EXPECT_EQ(GetVisualScene()->models.Count(), 0);
    GetVisualScene()->Build(&hidden);  // one operation not recalculated quietly is shown all the same
    EXPECT_EQ(GetVisualScene()->paths.Count(), 1);
    EXPECT_EQ(scene->Count(), 1);

    ReleaseVisualScene();
    EXPECT_EQ(scene->Count(), 0);  // its objects left the view
    ReleaseVisualScene();
    EXPECT_EQ(GetVisualScene()->paths.Count(), 0);
}

TEST_F(SceneTest, PathElementsDrawThemselves)
{
    SetTurnedLSC();
    auto* line = new CLineUnit(0, 0, 0, 10, 0, 0, false);
    auto* rapid = new CLineUnit(10, 0, 0, 10, 0, 5, true);
    auto* arc = new CArcUnit(0, 0, 10, 0, 10, 10, 0, 1, false, 0, 0, 0);
    CUnitChain chain;
    chain.Add(line);
    chain.Add(rapid);
    chain.Add(arc);
    rapid->Highlight();
    chain.SetColor(0x780096);
    ASSERT_EQ(scene->Count(), 3);
    const SceneObject* l = scene->Find(line->Polyline->hostObject->Id());
    const SceneObject* r = scene->Find(rapid->Polyline->hostObject->Id());
    const SceneObject* a = scene->Find(arc->Polyline->hostObject->Id());
    EXPECT_EQ(l->color, 0x780096);
    EXPECT_EQ(r->color, 0x00FF00);  // highlighted wins over rapid
    EXPECT_EQ(a->StripCount(), 1);
    EXPECT_GT(a->VertexCount(), 2);
    // The segment's ends in world coordinates of the turned NC system (NC X along world Y).
    EXPECT_EQ(l->vertices, (std::vector<double>{100, 50, 20, 100, 60, 20}));

    chain.HideDisplay();
    EXPECT_EQ(scene->VisibleCount(), 0);
    chain.ShowDisplay();
    EXPECT_EQ(scene->VisibleCount(), 3);

    line->Tessellate(0xFF);
    EXPECT_EQ(scene->Find(line->RevolvedFace->hostObject->Id())->VertexCount(), 174);
    line->HideFace();
    chain.HidePolylines();
    EXPECT_EQ(scene->Count(), 0);

    EXPECT_EQ(CLineUnit(0, 0, 0, 2, 0, 10.5, false).GetMacroText(), "LineSeg( 0,0, 10.5,2, 1 );\n");
    EXPECT_EQ(CArcUnit(0, 0, 10, 0, 10, 10, 0, 1, false, 0, 0, 0).GetMacroText(),
              "ArcByPoint( 0,0, 10, 0,10, 10,0, -1, 1 );\n");

    // A copy draws on its own objects.
    std::unique_ptr<CUnit> copy(line->Clone());
    EXPECT_FALSE(copy->Polyline);
}

// A build that finds what the scene shows already (the program panel after
// the plan was shown) shows the same objects again, as a new build leaves
// them; anything changed since makes them anew.
TEST_F(SceneTest, TheSameContentIsShownAgainNotMadeAgain)
{
    FakeOperation a({0, 0, 1}, 0x123456), b({0, 0}, 0x654321);
    SetScenePlanSource([&] { return std::vector<CSceneOperation*>{&a, &b}; });
    CVisualScene* vs = GetVisualScene();
    vs->Build(nullptr);
    ASSERT_EQ(vs->models.Count(), 5);
    ASSERT_EQ(a.meshCalls, 3);
    auto* model = vs->models.NodeAt(0)->As<SceneModel>();
    // A model keeps storage for its own triangle only.
    const CTessellationObjectFace* face = model->parts[0]->faces[0];
    EXPECT_EQ(face->vertices.Capacity(), face->vertices.Count());
    EXPECT_EQ(face->normals.Capacity(), face->normals.Count());
    const int hostModel = model->parts[0]->faces[0]->hostObject->Id();
    const int hostPath = vs->paths.NodeAt(0)->As<ScenePolyline>()->hostObject->Id();

    // Left as it was built, nothing is sent to the view again.
    const int sent = scene->Find(hostModel)->updates;
    const std::vector<double> pathVertices = scene->Find(hostPath)->vertices;
    vs->Build(nullptr);
    EXPECT_EQ(a.meshCalls, 3);
    EXPECT_EQ(scene->Find(hostModel)->updates, sent);
    EXPECT_EQ(scene->Find(hostPath)->vertices, pathVertices);

    vs->SetOperationColor(&a, 0x0000FF);
    vs->HideAll();
    vs->Build(nullptr);
    EXPECT_EQ(a.meshCalls, 3);  // nothing tessellated again
    EXPECT_GT(scene->Find(hostModel)->updates, sent);
    ASSERT_EQ(vs->models.Count(), 5);
    EXPECT_EQ(vs->models.NodeAt(0)->As<SceneModel>(), model);
    EXPECT_EQ(scene->VisibleCount(), scene->Count());
    EXPECT_EQ(scene->Find(hostModel)->color, 0x123456);
    const SceneObject* path = scene->Find(hostPath);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->stripColors, (std::vector<int32_t>{0x780096, 0x0096FF}));
    EXPECT_EQ(vs->paths.NodeAt(0)->As<ScenePolyline>()->singleColor, 0);

    // Another approach mark, another selection, or a cleared scene: made anew.
    a.SetMark(0, 1);
    vs->Build(nullptr);
    EXPECT_EQ(a.meshCalls, 6);
    EXPECT_EQ(vs->paths.Count(), 4);
    vs->Build(&b);
    EXPECT_EQ(vs->models.Count(), 2);
    EXPECT_EQ(a.meshCalls, 6);
    vs->Clear();
    vs->Build(&b);
    EXPECT_EQ(vs->models.Count(), 2);
    EXPECT_EQ(scene->Count(), 3);
}

// An operation known to have changed is made anew at once, and what it shows
// is remembered as what a build would have found.
TEST_F(SceneTest, ARebuildMakesTheSceneAnewAndRemembersWhatItShows)
{
    FakeOperation a({0, 0, 1}, 0x123456);
    CVisualScene* vs = GetVisualScene();
    vs->Build(&a);
    ASSERT_EQ(a.meshCalls, 3);
    const int paths = vs->paths.Count(), models = vs->models.Count();
    const int objects = scene->Count();
    vs->Rebuild(&a);
    EXPECT_EQ(a.meshCalls, 6);
    EXPECT_EQ(vs->paths.Count(), paths);
    EXPECT_EQ(vs->models.Count(), models);
    EXPECT_EQ(scene->Count(), objects);  // the old objects left the view
    vs->Build(&a);
    EXPECT_EQ(a.meshCalls, 6);
    a.SetMark(0, 1);
    vs->Rebuild(&a);
    EXPECT_EQ(a.meshCalls, 9);
    EXPECT_GT(vs->paths.Count(), paths);
    vs->Build(&a);
    EXPECT_EQ(a.meshCalls, 9);
}

// The transparency that the simulation sets for new display objects changes
// nothing the scene shows (opaque polylines, models in their meshes' own
// transparency): the scene built before is shown again, and a scene made
// anew under the other transparency shows the same materials.
TEST_F(SceneTest, ATransparencyForNewObjectsLeavesTheSceneAsBuilt)
{
    const double before = g_DisplayTransparency;
    FakeOperation a({0, 0, 1}, 0x123456);
    SetScenePlanSource([&] { return std::vector<CSceneOperation*>{&a}; });
    CVisualScene* vs = GetVisualScene();
    g_DisplayTransparency = 0.5;
    vs->Build(nullptr);
    ASSERT_EQ(a.meshCalls, 3);
    auto materials = [&] {
        std::vector<std::vector<double>> m;
        for (const auto& [id, o] : scene->Objects())
            m.emplace_back(o.material, o.material + 6);
        return m;
    };
    const auto shown = materials();
    const auto* model = vs->models.NodeAt(0)->As<SceneModel>();

    g_DisplayTransparency = 1.0;
    vs->Build(nullptr);
    EXPECT_EQ(a.meshCalls, 3);
    EXPECT_EQ(vs->models.NodeAt(0)->As<SceneModel>(), model);
    EXPECT_EQ(materials(), shown);

    vs->Clear();
    vs->Build(nullptr);
    EXPECT_EQ(a.meshCalls, 6);
    EXPECT_EQ(materials(), shown);
    g_DisplayTransparency = before;
}
