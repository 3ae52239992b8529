// The 3D view's temporary objects: meshes and polylines through VARIANT
// arrays, malformed arrays refused without change, deletion, objects of a
// closed document, the scene dump, the OBJ export and the job steps.
#include "HostTestSupport.h"

#include "platform/host/JobScript.h"
#include "platform/host/View3D.h"

#include <sstream>

using namespace hosttest;

namespace {

// Builds a zero-based VT_R8 array and hands it to a Variant. SafeArrayPutElement takes the index
// and the value by address, so the loop counter is a signed 32-bit integer and each value is first
// put in a local.
Variant Doubles(const std::vector<double>& values)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(values.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
        double v = values[static_cast<size_t>(i)];
        SafeArrayPutElement(a, &i, &v);
    }
    Variant r;
    r.AttachArray(a);
    return r;
}

// As Doubles, but with VT_I4 elements. The element type matters: the same numbers passed as
// doubles are refused as indices.
Variant Ints(const std::vector<int32_t>& values)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<uint32_t>(values.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
        int32_t v = values[static_cast<size_t>(i)];
        SafeArrayPutElement(a, &i, &v);
    }
    Variant r;
    r.AttachArray(a);
    return r;
}

// Three corners as flat x, y, z: (0,0,0), (10,0,0) and (0,5,2). Their bounding box therefore runs
// from 0 0 0 to 10 5 2, as the dump test expects.
const std::vector<double> kTriangle = {0, 0, 0, 10, 0, 0, 0, 5, 2};

class View3DTest : public HostTest {
protected:
    // The base SetUp runs first because NewPart needs the host it prepares. The fatal assertions
    // keep a test body from running with a null scene or factory.
    void SetUp() override
    {
        HostTest::SetUp();
        doc = NewPart();
        scene = DocumentScene(doc.Get());
        ASSERT_TRUE(scene);
        factory = doc->TemporaryObjects();
        ASSERT_TRUE(factory);
    }
    ComPtr<IDocument> doc;
    std::shared_ptr<Scene> scene;
    ComPtr<ITemporaryObjects> factory;
};

} // namespace

TEST_F(View3DTest, MeshAndPolylineReachTheSceneAndTheDump)
{
    auto mesh = factory->CreateMesh();
    // Nine normal values give one normal to each of the three vertices.
    mesh->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Doubles({0, 0, 1, 0, 0, 1, 0, 0, 1}), Variant());
    // The fifth number after the colour is the one the dump prints as transparency, here 1.
    mesh->SetColor(0x6464FF, 0.5, 0.6, 0.8, 0.8, 1.0, 0.5);
    mesh->Enable(1);
    mesh->SetVisible(0, 1);
    auto line = factory->CreateMesh();
    // Each strip is a point count followed by that many vertex indices: 2 takes vertices 0 1, then
    // 3 takes 1 2 3. Two strips need two colours.
    line->SetPolyline(Doubles({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}), Ints({2, 0, 1, 3, 1, 2, 3}),
                      Ints({0x0096FF, 0x780096}));
    line->SetLineWidth(Variant(2));

    EXPECT_EQ(scene->Count(), 2);
    // The polyline was never made visible, so it counts as an object but not as a visible one.
    EXPECT_EQ(scene->VisibleCount(), 1);
    EXPECT_EQ(scene->DumpText(),
              "scene: 2 object(s), 1 visible\n"
              "  object 1 mesh: vertices 3, triangles 1, colour 0x6464FF, transparency 1, visible, box 0.000 0.000 "
              "0.000 .. 10.000 5.000 2.000\n"
              "  object 2 polyline: vertices 4, strips 2, width 2, strip colours 0x0096FF 0x780096, colour "
              "0x000000, transparency 1, hidden, box 0.000 0.000 0.000 .. 3.000 0.000 0.000\n");

    EXPECT_TRUE(mesh->Delete());
    EXPECT_EQ(scene->Count(), 1);
    // Once deleted, the handle refuses further calls, a second Delete included.
    EXPECT_THROW(mesh->SetVisible(0, 1), ComError);
    EXPECT_THROW(mesh->Delete(), ComError);
}

TEST_F(View3DTest, MalformedArraysAreRefusedAndChangeNothing)
{
    auto mesh = factory->CreateMesh();
    mesh->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant());
    struct Case {
        Variant vertices, indices, normals;
        const char* what;
    };
    // Each case breaks one rule and keeps the other arrays valid. The first has four coordinates
    // but indices of 0 only; the second uses index 3 where three vertices allow 0 to 2; the last
    // gives three normal values where nine are needed.
    Case cases[] = {
        {Doubles({0, 0, 0, 1}), Ints({0, 0, 0}), Variant(), "coordinates not in threes"},
        {Doubles(kTriangle), Ints({0, 1, 3}), Variant(), "index past the vertices"},
        {Doubles(kTriangle), Ints({0, 1, -1}), Variant(), "negative index"},
        {Doubles(kTriangle), Ints({0, 1}), Variant(), "indices not in threes"},
        {Doubles(kTriangle), Doubles({0, 1, 2}), Variant(), "indices of the wrong type"},
        {Variant(), Ints({0, 1, 2}), Variant(), "no vertices"},
        {Doubles(kTriangle), Ints({0, 1, 2}), Doubles({0, 0, 1}), "too few normals"},
    };
    // Caught by hand rather than with EXPECT_THROW so that the error code can be checked too, with
    // the case named on failure.
    for (auto& c : cases) {
        try {
            mesh->SetMesh(c.vertices, c.indices, c.normals, Variant());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Error(), E_INVALIDARG) << c.what;
        }
    }
    // The mesh set before the loop still has its one triangle, so no refused call replaced it.
    EXPECT_EQ(scene->Find(mesh->Id())->TriangleCount(), 1);

    auto line = factory->CreateMesh();
    // The strip announces four points but only three indices follow.
    EXPECT_THROW(line->SetPolyline(Doubles(kTriangle), Ints({4, 0, 1, 2}), Variant()), ComError);  // runs past the end
    // One strip is given two colours.
    EXPECT_THROW(line->SetPolyline(Doubles(kTriangle), Ints({2, 0, 1}), Ints({1, 2})), ComError);  // colours
    EXPECT_THROW(line->SetLineWidth(Variant(-1)), ComError);
    // An object keeps the kind Empty until a call with geometry is accepted.
    EXPECT_EQ(scene->Find(line->Id())->kind, SceneObject::Kind::Empty);
}

TEST_F(View3DTest, ObjectsOfAClosedDocumentAreGone)
{
    auto mesh = factory->CreateMesh();
    auto view = doc->View3D();
    ASSERT_TRUE(view);
    view->Update();
    EXPECT_EQ(scene->ViewUpdates(), 1);
    doc->Close(false);
    // The test's shared pointer keeps the scene alive, so it can still be asked for its count
    // after the document has closed.
    EXPECT_EQ(scene->Count(), 0);
    // Differs from a second Delete in an open document, which throws.
    EXPECT_TRUE(mesh->Delete());  // nothing left to delete
    EXPECT_THROW(mesh->SetVisible(0, 1), ComError);
    EXPECT_THROW(factory->CreateMesh(), ComError);
    EXPECT_THROW(view->Update(), ComError);

    // A drawing has no 3D view, and both getters return null instead of throwing.
    auto drawing = Host().Documents()->Add(kDocumentDrawing, true);
    EXPECT_FALSE(drawing->TemporaryObjects());
    EXPECT_FALSE(drawing->View3D());
}

TEST_F(View3DTest, ExportWritesVisibleObjectsWithColours)
{
    auto mesh = factory->CreateMesh();
    mesh->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant());
    // Colours hold red in the lowest byte, so 0x0000FF is written as 1 0 0 in the export.
    mesh->SetColor(0x0000FF, 0, 0, 0, 0, 1, 0);
    mesh->SetVisible(0, 1);
    auto line = factory->CreateMesh();
    // Both strips use vertex 1. The export gives a vertex one colour and the later strip wins, so
    // vertex 0 is blue while vertices 1 and 2 are green.
    line->SetPolyline(Doubles({0, 0, 0, 1, 0, 0, 2, 0, 0}), Ints({2, 0, 1, 2, 1, 2}), Ints({0xFF0000, 0x00FF00}));
    line->SetVisible(0, 1);
    // Never made visible, so it must be missing from both the file and the count in its header.
    auto hidden = factory->CreateMesh();
    hidden->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant());

    std::string error;
    ASSERT_TRUE(scene->ExportObj(Path("scene.obj"), error)) << error;
    std::string text;
    ASSERT_TRUE(zavek::os::ReadFile(Path("scene.obj"), text));
    // OBJ indices start at 1 and run on through the whole file: after the mesh's three vertices,
    // the polyline's vertices 0 to 2 become 4 to 6.
    EXPECT_EQ(text,
              "# 3D view: 2 visible temporary object(s)\n"
              "o object1_mesh\n"
              "v 0 0 0 1.0000 0.0000 0.0000\n"
              "v 10 0 0 1.0000 0.0000 0.0000\n"
              "v 0 5 2 1.0000 0.0000 0.0000\n"
              "f 1 2 3\n"
              "o object2_polyline\n"
              "v 0 0 0 0.0000 0.0000 1.0000\n"
              "v 1 0 0 0.0000 1.0000 0.0000\n"
              "v 2 0 0 0.0000 1.0000 0.0000\n"
              "l 4 5\n"
              "l 5 6\n");
}

TEST_F(View3DTest, JobStepsDumpAndExportTheScene)
{
    auto mesh = factory->CreateMesh();
    mesh->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant());
    mesh->SetVisible(0, 1);
    std::ostringstream out;
    JobOptions options;
    options.outFolder = dir;
    JobRunner runner(options, {}, out);
    // The script opens no document, so its steps work on the part made in SetUp.
    runner.LoadText("dump scene\nexport scene ${OUT}/v.obj\n", "t.job", dir);
    runner.Run();
    EXPECT_NE(out.str().find("scene: 1 object(s), 1 visible\n  object 1 mesh: vertices 3, triangles 1"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("exported scene (1 visible object(s))"), std::string::npos);
    std::string text;
    EXPECT_TRUE(zavek::os::ReadFile(Path("v.obj"), text));
    // An unknown export kind is refused while parsing, before any step can run.
    EXPECT_THROW(ParseJobScript("export bodies x\n", "t.job"), JobError);
}

TEST_F(View3DTest, AHandleFollowsItsObjectWhileOthersComeAndGo)
{
    auto first = factory->CreateMesh();
    auto second = factory->CreateMesh();
    // Four vertices and two triangles, deliberately more than the mesh that replaces them, so
    // leftovers would show.
    first->SetMesh(Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), Ints({0, 1, 2, 1, 3, 2}), Variant(), Variant());
    // Another object leaving the scene leaves this one's handle working.
    EXPECT_TRUE(second->Delete());
    first->SetVisible(0, 1);
    // A smaller mesh replaces the larger one whole.
    first->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant());
    // Read before the object is removed below; the pointer is not used after that.
    const SceneObject* o = scene->Find(first->Id());
    ASSERT_TRUE(o);
    // Replacing the mesh keeps the visibility set earlier.
    EXPECT_TRUE(o->visible);
    EXPECT_EQ(o->vertices, kTriangle);
    EXPECT_EQ(o->indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(o->normals.empty());
    // Taken out by the scene itself: the handle knows it.
    EXPECT_TRUE(scene->Remove(first->Id()));
    // Removal through the scene has the same effect on the handle as its own Delete: both changes
    // are refused.
    EXPECT_THROW(first->SetVisible(0, 0), ComError);
    EXPECT_THROW(first->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant()), ComError);
    // A new object after it works through its own handle.
    auto third = factory->CreateMesh();
    third->SetMesh(Doubles(kTriangle), Ints({0, 1, 2}), Variant(), Variant());
    EXPECT_EQ(scene->Find(third->Id())->TriangleCount(), 1);
}
