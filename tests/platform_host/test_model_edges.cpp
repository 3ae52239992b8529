// The curves of a part's edges and the edges of its faces, as the host's
// model objects hand them out, and the job step that picks edges by height.
#include "HostTestSupport.h"

#include "platform/host/JobScript.h"

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>

#include <array>
#include <cmath>
#include <set>
#include <sstream>

using namespace hosttest;

namespace {

// A block 40 x 30 x 10 with a cylinder of radius 6 standing on it up to Z 18.
TopoDS_Shape BlockWithPin()
{
    return BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(40, 30, 10).Shape(),
                            BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, 15, 10), gp_Dir(0, 0, 1)), 6, 8).Shape())
        .Shape();
}

} // namespace

TEST_F(HostTest, EdgesHandOutTheirCurves)
{
    auto doc = NewPart();
    auto part = doc->TopPart();
    ASSERT_EQ(part->AddBody(BlockWithPin(), "block"), 0);
    int lines = 0, circles = 0;
    for (int id : part->EdgeIds(0)) {
        auto curve = ComPtr<IHostCurve>::QueryFrom(part->ModelObject(kObjectEdge, id).Get());
        ASSERT_TRUE(curve);
        double t0 = 0, t1 = 0, s[3], e[3];
        curve->ParamRange(t0, t1);
        curve->PointAt(t0, s);
        curve->PointAt(t1, e);
        double radius = 0, centre[3], axis[3];
        const int kind = curve->CurveKind();
        if (kind == 0) {
            ++lines;
            EXPECT_FALSE(curve->Circle(radius, centre, axis));
            continue;
        }
        ASSERT_EQ(kind, 2);   // the pin's two circles (seam edges are lines)
        ++circles;
        ASSERT_TRUE(curve->Circle(radius, centre, axis));
        EXPECT_NEAR(radius, 6, 1e-9);
        EXPECT_NEAR(centre[0], 20, 1e-9);
        EXPECT_NEAR(std::fabs(axis[2]), 1, 1e-12);
        EXPECT_NEAR(s[0], e[0], 1e-9);   // closed
        // The polyline runs on the circle, its chords within the accuracy.
        const std::vector<double> p = curve->Polyline(0.05);
        ASSERT_GE(p.size(), 3u * 8);
        ASSERT_EQ(p.size() % 3, 0u);
        for (size_t i = 0; i + 5 < p.size(); i += 3) {
            EXPECT_NEAR(std::hypot(p[i] - 20, p[i + 1] - 15), 6, 1e-9);
            const double mx = (p[i] + p[i + 3]) / 2 - 20, my = (p[i + 1] + p[i + 4]) / 2 - 15;
            EXPECT_LE(6 - std::hypot(mx, my), 0.05 + 1e-9);
        }
    }
    EXPECT_EQ(circles, 2);
    EXPECT_GE(lines, 12);

    // The top face of the block: its four outer edges and the pin's foot circle.
    for (int id : part->FaceIds(0)) {
        double box[6];
        ComPtr<IRegionHostFace>::QueryFrom(part->ModelObject(kObjectFace, id).Get())->SurfaceBox(box);
        if (std::fabs(box[2] - 10) > 1e-6 || std::fabs(box[5] - 10) > 1e-6 || box[3] - box[0] < 39)
            continue;
        auto owner = ComPtr<IHostEdgeOwner>::QueryFrom(part->ModelObject(kObjectFace, id).Get());
        ASSERT_TRUE(owner);
        auto edges = owner->Edges();
        ASSERT_EQ(edges.size(), 5u);
        std::set<int> kinds;
        for (auto& edge : edges) {
            EXPECT_EQ(edge->Type(), kObjectEdge);
            kinds.insert(ComPtr<IHostCurve>::QueryFrom(edge.Get())->CurveKind());
        }
        EXPECT_EQ(kinds, (std::set<int>{0, 2}));
    }
}

TEST_F(HostTest, JobPicksEdgesByHeight)
{
    auto doc = NewPart();
    ASSERT_EQ(doc->TopPart()->AddBody(BlockWithPin(), "block"), 0);
    ASSERT_TRUE(doc->SaveAs(FromPath(Path("edges.m3d"))));
    doc->Close(false);
    auto run = [&](const std::string& text, std::string& out) {
        std::ostringstream stream;
        JobOptions options;
        options.outFolder = dir;
        try {
            JobRunner runner(options, {}, stream);
            runner.LoadText(text, "test.job", dir);
            runner.Run();
        } catch (const JobError& e) {
            out = stream.str();
            return e.Line();
        }
        out = stream.str();
        return 0;
    };
    auto closeAll = [] {
        while (Host().Documents()->Count() > 0)
            Host().Documents()->Item(0)->Close(false);
    };
    std::string out;
    // The pin's top circle alone at 18; at 10 the block's top outline and the pin's foot.
    for (auto [z, count] : {std::pair{"18", 1}, {"10", 5}, {"10.004 0.01", 5}}) {
        SCOPED_TRACE(z);
        run(std::string("open edges.m3d\npanel pick edges at-z ") + z + "\npanel cancel\n", out);
        EXPECT_NE(out.find("picked " + std::to_string(count) + " edge(s):"), std::string::npos) << out;
        closeAll();
    }
    EXPECT_EQ(run("open edges.m3d\npanel pick edges at-z 3\npanel cancel\n", out), 2);
    closeAll();
    EXPECT_EQ(run("panel pick edges at 3\n", out), 1);
    EXPECT_EQ(run("panel pick edge x\n", out), 1);
}

// A sketch modelled by a job step: its straight edges are edge objects the
// sketch hands out in order; the sketch and a stored reference to it come
// back from the saved document with the same ids and points.
TEST_F(HostTest, SketchesHandOutTheirEdgesAndSurviveASave)
{
    std::ostringstream stream;
    JobOptions options;
    options.outFolder = dir;
    {
        JobRunner runner(options, {}, stream);
        runner.LoadText("sketch \"Паз\" 0 0 5  10 0 5  10 10 5\n"
                        "sketch Рамка closed 0 0 0  1 0 0  1 1 0\n",
                        "test.job", dir);
        EXPECT_THROW(runner.Run(), JobError);   // no document open yet
    }
    auto doc = NewPart();
    auto part = doc->TopPart();
    ASSERT_EQ(part->AddBody(BlockWithPin(), "block"), 0);
    {
        JobRunner runner(options, {}, stream);
        runner.LoadText("sketch \"Паз\" 0 0 5  10 0 5  10 10 5\n"
                        "sketch Рамка closed 0 0 0  1 0 0  1 1 0\n",
                        "test.job", dir);
        runner.Run();
    }
    EXPECT_NE(stream.str().find("added as sketch 1"), std::string::npos) << stream.str();
    ASSERT_EQ(part->SketchIds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(part->SketchName(1), u"Паз");
    EXPECT_EQ(part->AddSketch(u"точка", {1, 1, 1, 1, 1, 1}, false), 0);   // no edge
    auto edgesOf = [](IPart* p, int sketch) {
        auto owner = ComPtr<IHostEdgeOwner>::QueryFrom(p->ModelObject(kObjectSketch, sketch).Get());
        EXPECT_TRUE(owner);
        std::vector<std::array<double, 6>> out;
        for (auto& edge : owner ? owner->Edges() : std::vector<ComPtr<IModelEntity>>{}) {
            auto curve = ComPtr<IHostCurve>::QueryFrom(edge.Get());
            EXPECT_EQ(curve->CurveKind(), 0);
            EXPECT_FALSE(edge->Feature());   // a sketch edge belongs to no body
            double t0 = 0, t1 = 0, s[3], e[3];
            curve->ParamRange(t0, t1);
            curve->PointAt(t0, s);
            curve->PointAt(t1, e);
            out.push_back({s[0], s[1], s[2], e[0], e[1], e[2]});
        }
        return out;
    };
    const auto open = edgesOf(part.Get(), 1);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1], (std::array<double, 6>{10, 0, 5, 10, 10, 5}));
    const auto closed = edgesOf(part.Get(), 2);
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[2], (std::array<double, 6>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(part->ModelObject(kObjectSketch, 1)->Type(), kObjectSketch);
    EXPECT_FALSE(part->ModelObject(kObjectSketch, 1)->Feature());

    // A stored reference to the sketch, saved and reopened.
    auto disp = ComPtr<IDispatch>::QueryFrom(part->ModelObject(kObjectSketch, 2).Get());
    ASSERT_TRUE(disp);
    ASSERT_TRUE(WriteRecord(FirstItem(doc.Get(), true).Get(), u"Zavek.MILL.Sketch", {Variant(disp.Get())}, {u" "}));
    const std::string path = Path("sketch.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    doc->Close(false);
    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    Variant stored = FirstItem(again.Get(), false)->Record(Variant(u"Zavek.MILL.Sketch"))->Read(Variant(0));
    ASSERT_EQ(stored.vt, VT_DISPATCH);
    EXPECT_TRUE(IsSameComObject(stored.pdispVal, again->TopPart()->ModelObject(kObjectSketch, 2).Get()));
    auto reread = again->TopPart();
    EXPECT_EQ(reread->SketchIds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(reread->SketchName(2), u"Рамка");
    EXPECT_EQ(edgesOf(reread.Get(), 1), open);
    EXPECT_EQ(edgesOf(reread.Get(), 2), closed);
    // New edges do not reuse the sketches' ids.
    const int next = reread->AddSketch(u"ещё", {0, 0, 0, 5, 0, 0}, false);
    auto owner = ComPtr<IHostEdgeOwner>::QueryFrom(reread->ModelObject(kObjectSketch, next).Get());
    ASSERT_TRUE(owner);
    auto sketchEdge = ComPtr<IHostEdgeOwner>::QueryFrom(reread->ModelObject(kObjectSketch, 1).Get())->Edges()[0];
    EXPECT_NE(owner->Edges()[0]->Id(), sketchEdge->Id());
    again->Close(false);
}

// Arcs in a sketch: the job step makes an arc edge from the point before
// through its middle point to its end (one flat, one tilted); the edges come
// back the same from the saved document, and arcs that cannot be made are
// refused.
TEST_F(HostTest, SketchArcsRunThroughTheirMiddlePointsAndSurviveASave)
{
    auto doc = NewPart();
    auto part = doc->TopPart();
    std::ostringstream stream;
    JobOptions options;
    options.outFolder = dir;
    {
        JobRunner runner(options, {}, stream);
        runner.LoadText("sketch Дуги closed 0 0 5  10 0 5  arc 15 5 5  10 10 5  arc 5 15 1  0 10 5\n", "test.job", dir);
        runner.Run();
    }
    ASSERT_EQ(part->SketchIds(), (std::vector<int>{1}));
    struct Edge {
        int kind;
        std::array<double, 9> points;   // start, middle of the range, end
        bool operator==(const Edge& o) const
        {
            if (kind != o.kind)
                return false;
            for (int i = 0; i < 9; ++i)
                if (std::fabs(points[i] - o.points[i]) > 1e-9)
                    return false;
            return true;
        }
    };
    auto edgesOf = [](IPart* p) {
        std::vector<Edge> out;
        auto owner = ComPtr<IHostEdgeOwner>::QueryFrom(p->ModelObject(kObjectSketch, 1).Get());
        EXPECT_TRUE(owner);
        for (auto& edge : owner ? owner->Edges() : std::vector<ComPtr<IModelEntity>>{}) {
            auto curve = ComPtr<IHostCurve>::QueryFrom(edge.Get());
            double t0 = 0, t1 = 0;
            Edge e{curve->CurveKind(), {}};
            curve->ParamRange(t0, t1);
            curve->PointAt(t0, &e.points[0]);
            curve->PointAt(0.5 * (t0 + t1), &e.points[3]);
            curve->PointAt(t1, &e.points[6]);
            out.push_back(e);
        }
        return out;
    };
    const std::vector<Edge> edges = edgesOf(part.Get());
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[0].kind, 0);
    // The flat arc: from (10, 0) through (15, 5) to (10, 10), about +Z.
    EXPECT_TRUE((edges[1] == Edge{1, {10, 0, 5, 15, 5, 5, 10, 10, 5}}));
    {
        auto curve = ComPtr<IHostCurve>::QueryFrom(
            ComPtr<IHostEdgeOwner>::QueryFrom(part->ModelObject(kObjectSketch, 1).Get())->Edges()[1].Get());
        double radius = 0, centre[3], axis[3];
        ASSERT_TRUE(curve->Circle(radius, centre, axis));
        EXPECT_NEAR(radius, 5, 1e-9);
        EXPECT_NEAR(centre[0], 10, 1e-9);
        EXPECT_NEAR(centre[1], 5, 1e-9);
        EXPECT_NEAR(axis[2], 1, 1e-9);
    }
    // The tilted arc ends where asked and passes through its middle point
    // (the middle of its range, as the point is halfway along it).
    EXPECT_EQ(edges[2].kind, 1);
    EXPECT_TRUE((edges[2] == Edge{1, {10, 10, 5, 5, 15, 1, 0, 10, 5}}));
    EXPECT_EQ(edges[3].kind, 0);

    const std::string path = Path("arcs.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    doc->Close(false);
    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    EXPECT_TRUE(edgesOf(again->TopPart().Get()) == edges);

    // Arcs that cannot be made: through-points on the line of their ends,
    // at an end of the chain, side by side, or between two equal ends.
    auto reread = again->TopPart();
    EXPECT_EQ(reread->AddSketch(u"прямая", {0, 0, 0, 5, 0, 0, 10, 0, 0}, false, {1}), 0);
    EXPECT_EQ(reread->AddSketch(u"конец", {0, 0, 0, 5, 5, 0, 10, 0, 0}, false, {2}), 0);
    EXPECT_EQ(reread->AddSketch(u"подряд", {0, 0, 0, 5, 5, 0, 6, 6, 0, 10, 0, 0}, false, {1, 2}), 0);
    EXPECT_EQ(reread->AddSketch(u"круг", {0, 0, 0, 5, 5, 0, 0, 0, 0}, false, {1}), 0);
    EXPECT_EQ(reread->SketchIds(), (std::vector<int>{1}));
    // A closed sketch of two points and an arc is a half disc: arc and line.
    const int half = reread->AddSketch(u"полукруг", {0, 0, 0, 5, 5, 0, 10, 0, 0}, true, {1});
    ASSERT_GT(half, 0);
    EXPECT_EQ(ComPtr<IHostEdgeOwner>::QueryFrom(reread->ModelObject(kObjectSketch, half).Get())->Edges().size(), 2u);
    again->Close(false);
}
