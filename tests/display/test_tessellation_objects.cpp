// Display objects through the host's 3D view: meshes in world coordinates of
// a turned NC system, show/hide round trips, moves and rotations, polyline
// strips and colours, arrows and markers, revolved bands and model meshes.
#include "DisplayTestSupport.h"

#include <cmath>

#include "core/FaceTRNG.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "display/Markers.h"
#include "display/ModelTess.h"
#include "display/RevolvedBand.h"
#include "display/TessellationObject.h"

using namespace displaytest;

namespace {

void ExpectPoint(const MeshPoint* p, double x, double y, double z)
{
    EXPECT_NEAR(p->x, x, 1e-9);
    EXPECT_NEAR(p->y, y, 1e-9);
    EXPECT_NEAR(p->z, z, 1e-9);
}

// A path point record (NC) with its colour.
MeshPoint P(double x, double y, double z, int32_t colour)
{
    return MeshPoint{x, y, z, colour};
}

struct Points {
    CCountedArray<MeshPoint> a{10};
};

} // namespace

TEST_F(DisplayTest, MarkerShowsInWorldAndVanishesOnHide)
{
    SetTurnedLSC();
    C3DPointFace marker;
    ASSERT_EQ(marker.vertexCount, 192);
    EXPECT_FALSE(marker.hostObject);
    EXPECT_DOUBLE_EQ(marker.transparency, 1.0);
    ExpectPoint(&marker.vertices[0], 100 + 0, 50 - 0.75, 20);  // NC (-0.75, 0, 0): the -X pole

    marker.ShowAt(10, 0, 0);  // NC X is world Y
    const SceneObject& o = Only();
    EXPECT_EQ(o.kind, SceneObject::Kind::Mesh);
    EXPECT_TRUE(o.visible);
    EXPECT_EQ(o.TriangleCount(), 64);
    double lo[3], hi[3];
    ASSERT_TRUE(o.Box(lo, hi));
    const double centre[3] = {100, 60, 20};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], centre[k] - 0.75, 1e-9);
        EXPECT_NEAR(hi[k], centre[k] + 0.75, 1e-9);
    }
    marker.SetInvisible();
    EXPECT_EQ(scene->VisibleCount(), 0);
    marker.SetVisible();
    EXPECT_EQ(scene->VisibleCount(), 1);

    marker.Hide();
    EXPECT_EQ(scene->Count(), 0);
    EXPECT_FALSE(marker.hostObject);
    EXPECT_EQ(marker.vertexCount, 192);  // the mesh stays

    C3DPointFace_SP big;
    big.ShowAt(0, 0, 0);
    ASSERT_TRUE(Only().Box(lo, hi));
    EXPECT_NEAR(hi[2] - lo[2], 10.0, 1e-9);
}

TEST_F(DisplayTest, HideWithoutActiveDocumentKeepsTheObjectAndTheDestructorNeverThrows)
{
    auto* marker = new C3DPointFace;
    marker->ShowAt(0, 0, 0);
    ASSERT_EQ(scene->Count(), 1);
    doc->Close(false);  // no active document now
    marker->Hide();
    EXPECT_TRUE(marker->hostObject);
    g_Api7Application.Reset();
    EXPECT_THROW(marker->Hide(), ComError);  // no application: E_POINTER
    delete marker;                           // lets the object go quietly
}

TEST_F(DisplayTest, MovesAndRotationsWorkInNcCoordinates)
{
    SetTurnedLSC();
    CPlaneFace plane(4, 2);
    plane.BuildMesh(0x123456);
    int id = Only().id;
    plane.MoveTo(0, 0, 50);
    // The rectangle lies at NC z = 50, centred on the NC origin.
    double lo[3], hi[3];
    ASSERT_TRUE(scene->Find(id)->Box(lo, hi));
    EXPECT_NEAR(lo[2], 70, 1e-9);
    EXPECT_NEAR(hi[2], 70, 1e-9);
    EXPECT_NEAR(lo[0], 100 - 1, 1e-9);  // NC Y (half height 1) runs along world -X
    EXPECT_NEAR(hi[1], 50 + 2, 1e-9);   // NC X (half width 2) along world Y
    EXPECT_EQ(scene->Find(id)->color, 0x123456);

    // Turn about NC Z by 90 degrees: NC (2, -1) goes to (1, 2).
    int updates = scene->Find(id)->updates;
    plane.RotateZ(g_Pi / 2);
    EXPECT_EQ(scene->Find(id)->updates, updates + 1);
    double p[3] = {plane.vertices[0].x, plane.vertices[0].y, plane.vertices[0].z};
    g_LSC.WorldToLSC(p[0], p[1], p[2]);
    EXPECT_NEAR(p[0], 1, 1e-9);
    EXPECT_NEAR(p[1], 2, 1e-9);
    EXPECT_NEAR(p[2], 50, 1e-9);
    plane.RotateZ(g_Pi / 2 + 1e-7);  // within the tolerance: not even shown again
    EXPECT_EQ(scene->Find(id)->updates, updates + 1);
    EXPECT_DOUBLE_EQ(plane.angleZ, g_Pi / 2);

    // MoveBy shifts without host object too; MoveTo then does nothing.
    plane.Hide();
    plane.MoveBy(1, 0, 0);
    double q[3] = {plane.position[0], plane.position[1], plane.position[2]};
    g_LSC.WorldToLSC(q[0], q[1], q[2]);
    EXPECT_NEAR(q[0], 1, 1e-9);
    plane.MoveTo(5, 5, 5);
    EXPECT_DOUBLE_EQ(plane.position[0], 100.0);
    EXPECT_EQ(scene->Count(), 0);

    // An empty object is never sent.
    CPlaneFace empty;
    empty.ShowAt(0, 0, 0);
    EXPECT_EQ(scene->Count(), 0);
    EXPECT_NO_THROW(empty.RotateX(1.0));
    EXPECT_DOUBLE_EQ(empty.angleX, 0.0);
}

TEST_F(DisplayTest, PathStripsFollowColourRuns)
{
    const int32_t A = 0x780096, B = 0x0096FF;
    Points pts;
    const int32_t tags[] = {A, A, B, B, B, A};
    for (int i = 0; i < 6; ++i)
        pts.a.Add(P(i, 0, 0, tags[i]));
    CTessellationObjectEdge path;
    path.transparency = 0.3;
    path.BuildPath(pts.a);
    const std::vector<int32_t> indices = {2, 0, 1, 3, 2, 3, 4, 1, 5};
    EXPECT_EQ(std::vector<int32_t>(path.indices.Items(), path.indices.Items() + path.indices.Count()), indices);
    const SceneObject& o = Only();
    EXPECT_EQ(o.kind, SceneObject::Kind::Polyline);
    EXPECT_EQ(o.indices, indices);
    EXPECT_EQ(o.stripColors, (std::vector<int32_t>{A, B, A}));
    EXPECT_EQ(o.color, 0x6464FF);
    EXPECT_DOUBLE_EQ(o.material[4], 1.0);  // polylines are opaque

    path.singleColor = 1;
    path.Show(0x00FF00);
    EXPECT_TRUE(Only().stripColors.empty());
    EXPECT_EQ(Only().color, 0x00FF00);
    path.singleColor = 0;
    path.Show(0x00FF00);
    EXPECT_EQ(Only().stripColors.size(), 3u);

    CTessellationObjectEdge none;
    CCountedArray<MeshPoint> empty;
    none.BuildPath(empty);
    EXPECT_EQ(scene->Count(), 1);
    EXPECT_EQ(none.vertexCount, 0);
}

TEST_F(DisplayTest, LinesWithoutFactoryFailButPathsStayUndrawn)
{
    CTessellationObjectEdge line;
    line.BuildLine(0, 0, 0, 1, 0, 0, 0xFF);
    line.BuildLine(5, 5, 5, 6, 6, 6, 0xAA);  // only shown again in the new colour
    EXPECT_EQ(Only().vertices, (std::vector<double>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Only().color, 0xAA);

    doc->Close(false);
    CTessellationObjectEdge other;
    try {
        other.BuildLine(0, 0, 0, 1, 0, 0, 0xFF);
        ADD_FAILURE() << "no factory: E_POINTER expected";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    Points pts;
    pts.a.Add(P(0, 0, 0, 1));
    CTessellationObjectEdge path;
    EXPECT_NO_THROW(path.BuildPath(pts.a));
    EXPECT_FALSE(path.hostObject);
    EXPECT_EQ(path.vertexCount, 1);
}

TEST_F(DisplayTest, ArrowHeadGeometry)
{
    CArrowFace arrow;
    arrow.Build(0, 0, 0, nullptr, 0x00FF00);
    ASSERT_EQ(arrow.vertexCount, 12);
    const double f = 5.0 * std::sin(g_Pi / 24);
    EXPECT_NEAR(f, 0.6526, 1e-4);
    for (uint32_t i = 0; i < 12; ++i) {
        const MeshPoint* v = &arrow.vertices[i];
        if (i % 3 == 2) {
            ExpectPoint(v, 0, 0, 0);  // the tip
        } else {
            EXPECT_DOUBLE_EQ(v->z, 5.0);
            EXPECT_NEAR(std::hypot(v->x, v->y), f, 1e-12);
        }
        ExpectPoint(&arrow.normals[i], 0, 0, 0);
    }
    EXPECT_EQ(arrow.color, 0x00FF00);

    // A placement turns the arrow: its local -Z runs along the motion.
    CLSC placement;
    CMathFacade().SetLSCFromPoints(placement, 10, 0, 0, 0, 0, 0);  // arrow at (10,0,0) of a move to (0,0,0)
    CArrowFace along;
    along.Build(0, 0, 0, &placement, 1);
    ExpectPoint(&along.vertices[2], 10, 0, 0);
    EXPECT_NEAR(along.vertices[0].x, 15, 1e-9);  // the base lies 5 behind the tip
}

TEST_F(DisplayTest, RevolvedBands)
{
    CTessellationObjectFace band;
    AddRevolvedBand(band, 0, 5, 10, 5);  // a cylinder
    ASSERT_EQ(band.vertexCount, 174);
    ExpectPoint(&band.vertices[0], 5, 0, 0);
    ExpectPoint(&band.vertices[1], 5 * UnitCircleCos(1), 5 * UnitCircleSin(1), 0);
    ExpectPoint(&band.vertices[2], 5 * UnitCircleCos(1), 5 * UnitCircleSin(1), 10);
    ExpectPoint(&band.vertices[173], 5 * UnitCircleCos(28), 5 * UnitCircleSin(28), 10);
    ExpectPoint(&band.normals[1], UnitCircleCos(1), UnitCircleSin(1), 0);
    EXPECT_DOUBLE_EQ(UnitCircleCos(29), UnitCircleCos(0));

    band.ClearMesh();
    AddRevolvedBand(band, 3, 2, 3, 8);  // a flat ring, r1 < r2
    ExpectPoint(&band.normals[0], 0, 0, -1);
    band.ClearMesh();
    AddRevolvedBand(band, 3, 1, 3, 1);  // two equal rings: radial normals, no NaN
    ExpectPoint(&band.normals[0], 1, 0, 0);

    struct Case {
        double length;
        int points;
    };
    for (Case c : {Case{0.5, 3}, {7.9, 7}, {20, 20}, {21, 20}, {500, 20}})
        EXPECT_EQ(ArcUnitPointCount(c.length), c.points) << c.length;

    // The band's direction +1 runs towards growing angles: from pi/2 to 0
    // that is three quarters (47.1 mm, 20 points); -1 is the quarter (15.7 mm, 15 points).
    CTessellationObjectFace arc;
    TessellateArcUnit(arc, 0, 0, 10, 0, 10, 10, 0, -1, 0xFF);
    EXPECT_EQ(arc.vertexCount, 14 * 174);
    EXPECT_EQ(Only().TriangleCount(), 14 * 58);
    TessellateArcUnit(arc, 0, 0, 10, 0, 10, 10, 0, 1, 0xFF);
    EXPECT_EQ(arc.vertexCount, 19 * 174);
    EXPECT_EQ(scene->Count(), 1);  // the same host object, sent again
}

TEST_F(DisplayTest, ModelFromSolidMesh)
{
    SetTurnedLSC();
    CMathFacade facade;
    MbSolid* cylinder = facade.MakeCylinderSolid(0, 0, 0, 20, 10);
    ASSERT_TRUE(cylinder);
    CFaceTRNG* mesh = facade.SolidMesh(cylinder);
    ASSERT_TRUE(mesh);
    mesh->colour = 0;
    CModelTess model;
    model.SetTriangulation(mesh);
    ASSERT_EQ(model.partCount, 1);
    CTessellationObjectFace* face = model.parts[0]->faces[0];
    EXPECT_EQ(face->color, static_cast<int32_t>(g_Settings.ColorMesh));  // colour 0 takes the settings' colour
    EXPECT_EQ(model.color, face->color);
    EXPECT_EQ(face->colors.Count(), static_cast<uint32_t>(face->vertexCount));
    EXPECT_EQ(face->vertexCount, static_cast<int>(mesh->TrianglesCount() * 3));

    model.CollectTriangles();
    EXPECT_EQ(model.triangles.Count(), mesh->TrianglesCount());
    // The box (world) of a cylinder of diameter 20 and height 10 on the NC origin.
    double sizeX = model.box[3] - model.box[0], sizeZ = model.box[5] - model.box[2];
    EXPECT_NEAR(sizeX, 20, 0.5);
    EXPECT_NEAR(sizeZ, 10, 1e-6);

    model.SetColor(0x00FF00);
    EXPECT_EQ(scene->Count(), 0);  // nothing sent yet
    model.ShowAt(0, 0, 0);
    EXPECT_EQ(Only().color, 0x00FF00);
    EXPECT_EQ(Only().TriangleCount(), static_cast<int>(mesh->TrianglesCount()));

    // The object's mesh goes back into a kernel mesh.
    CFaceTRNG* copy = facade.NewMesh();
    face->BuildTriangulation(copy);
    EXPECT_EQ(copy->TrianglesCount(), mesh->TrianglesCount());
    EXPECT_EQ(copy->colour, 0x00FF00);
    facade.FreeMesh(copy);
    facade.FreeMesh(mesh);
    facade.DeleteSolid(cylinder);

    CModelTess empty;
    empty.CollectTriangles();
    EXPECT_EQ(empty.box[0], 1e9);
    EXPECT_EQ(empty.box[3], -1e9);
}

TEST_F(DisplayTest, BarShowsItsFirstPlane)
{
    CBarTess bar;
    bar.SetSize(100, 100, 100);
    bar.SetTransparency(0.5);
    bar.ShowFirstFace(0, 0, 50, 0xFF);
    double lo[3], hi[3];
    ASSERT_TRUE(Only().Box(lo, hi));
    EXPECT_DOUBLE_EQ(lo[0], -50);
    EXPECT_DOUBLE_EQ(hi[1], 50);
    EXPECT_DOUBLE_EQ(lo[2], 50);
    EXPECT_DOUBLE_EQ(Only().material[4], 0.5);
}
