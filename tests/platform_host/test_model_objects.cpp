// Model objects of a part: one object per face, edge, vertex and feature, the
// interfaces each answers, picks in a panel, and references to them in the
// document storage across save and reopen.
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <GProp_GProps.hxx>
#include <TopLoc_Location.hxx>
#include <gp_Trsf.hxx>

#include <sqlite3.h>

#include <cmath>

#include "HostTestSupport.h"
#include "platform/host/PartData.h"
#include "platform/host/PropertyManager.h"
#include "tests/support/ShapeFile.h"

using namespace hosttest;

namespace {

using zavek::ui::ModalScript;

// A sink that stops the process on OK and keeps what the request's pick gave.
class PickSink final : public ComObjectBase<IPropertyManagerNotify> {
public:
    bool HandlesNotification(int) override { return true; }
    int OnFirstActivate() override { return 1; }
    int OnButtonClick(int id) override
    {
        // Either button ends the process that Pick started with BeginPanelProcess. The scripted OK
        // arrives here, and that is how a queued script brings the run to its end.
        if (id == kPanelButtonOk || id == kPanelButtonCancel)
            Host().StopCurrentProcess(1, 0);
        return 1;
    }
    int OnControlValueChanged(IPropertyControl*) override { return 1; }
    int OnControlButton(IPropertyControl*, int) override { return 1; }
    int OnQueryEnabled(int, int, int* enabled) override
    {
        *enabled = 1;
        return 1;
    }
    int OnProcessDeactivate() override { return 1; }
    int OnProcessActivate() override { return 1; }
    int OnControlHelp(int) override { return 1; }
    int OnListSelect(IPropertyControl*, int, bool) override { return 1; }
    int OnListItemCheck(IPropertyControl*, int, bool) override { return 1; }
    int OnTabChanged(int) override { return 1; }
};

// Filled by the pick callback in Pick, which empties it first. It is shared by the whole file and
// holds references, so a test that closes its document clears it beforehand; otherwise picked
// objects of a closed document would stay alive.
std::vector<ComPtr<IUnknown>> g_picked;

// Shared fixture: BoxPart gives a part whose sizes differ on the three axes, so a mixed-up axis
// shows in the results, and Pick drives a selection through the panel rather than reading objects
// straight from the part.
class ModelObjectTest : public HostTest {
protected:
    // A part with a box body 10 x 20 x 30 named "box".
    ComPtr<IDocument> BoxPart()
    {
        auto doc = NewPart();
        doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");
        return doc;
    }
    // Picks the objects (the panel's "@pick" texts) in the document's 3D view.
    void Pick(IDocument* doc, const std::vector<std::string>& picks)
    {
        // The order in here matters: the request gets its callbacks and the panel manager, the
        // script is queued, the panel process begins, and then the request runs. The results are
        // left in g_picked in the order of the picks.
        g_picked.clear();
        auto manager = Host().CreatePropertyManager();
        manager->SetCaption(u"Выбор");
        auto doc3d = ComPtr<IDocument3D>::QueryFrom(Host().TransferInterface(doc, 3, 103).Get());
        auto request = doc3d->RequestInfo(0);
        // A candidate passes the filter when it answers IModelEntity, so whatever reaches the pick
        // callback can be compared with what ModelObject returns.
        request->SetFilterCallback([](IUnknown* c) { return static_cast<bool>(ComPtr<IModelEntity>::QueryFrom(c)); });
        request->SetPickCallback([](IUnknown* c) {
            g_picked.emplace_back(c);
            return 3;
        });
        request->SetPropertyManager(manager.Get());
        // The script holds one "@pick" entry for each text, in order, followed by OK. It has to be
        // queued before RunRequest, because the test's own code does not get control back until
        // that call returns.
        auto script = ModalScript::Panel("Выбор");
        for (const auto& p : picks)
            script.Set("@pick", p.c_str());
        driver.QueueModal(script.Ok());
        auto sink = MakeComObject<PickSink>();
        PanelProcessParam param;
        param.kind = kPanelProcessKind;
        param.propertyManager = manager.Get();
        Host().BeginPanelProcess(param, sink.Get());
        // BeginPanelProcess must be matched by EndPanelProcess even when the run throws, or the
        // next Pick would start with a panel process still open. The exception is passed on so
        // that the test still fails.
        try {
            doc3d->RunRequest(0);
        } catch (...) {
            Host().EndPanelProcess(param);
            throw;
        }
        Host().EndPanelProcess(param);
    }
};

bool Write(IDocument* doc, const std::vector<Variant>& values)
{
    // WriteRecord takes a name for each value, so the vector is sized from the values. A single
    // space is used for each, since these tests read values back by index.
    std::vector<std::u16string> names(values.size(), u" ");
    return WriteRecord(FirstItem(doc, true).Get(), u"Objects", values, names);
}

Variant Dispatch(IUnknown* object)
{
    // The query to IDispatch gives the value the dispatch type, which is also what the tests
    // expect when they read a stored object back.
    return Variant(ComPtr<IDispatch>::QueryFrom(object).Get());
}

} // namespace

TEST_F(ModelObjectTest, OneObjectPerModelObjectAnsweringTheInterfacesOfItsType)
{
    auto doc = BoxPart();
    auto part = doc->TopPart();
    // Edges and vertices shared between faces count once: six faces with four edges each make 24
    // uses, and two faces meet at each edge, leaving 12. The 8 vertices are the corners.
    ASSERT_EQ(part->EdgeIds(0).size(), 12u);
    ASSERT_EQ(part->VertexIds(0).size(), 8u);
    // The three flags say which region interface the object must answer. An edge has none of them
    // set, so it must refuse all three while still being a model object.
    struct Case {
        int type;
        int id;
        bool face, point, feature;
    } cases[] = {
        {kObjectFace, part->FaceIds(0)[0], true, false, false},
        {kObjectEdge, part->EdgeIds(0)[0], false, false, false},
        {kObjectVertex, part->VertexIds(0)[0], false, true, false},
        {kObjectFeature, part->BodyId(0), false, false, true},
    };
    // The body's own object, fetched once as the common answer: the face, the edge and the vertex
    // must name it as their feature, and the feature object must name itself.
    auto feature = part->ModelObject(kObjectFeature, part->BodyId(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto object = part->ModelObject(c.type, c.id);
        ASSERT_TRUE(object);
        EXPECT_EQ(object.Get(), part->ModelObject(c.type, c.id).Get());   // the same object every time
        EXPECT_EQ(object->Type(), c.type);
        EXPECT_EQ(object->Id(), c.id);
        // FaceId repeats the id for a face and is 0 for other types, so a caller can tell from it
        // alone whether it holds a face.
        EXPECT_EQ(object->FaceId(), c.type == kObjectFace ? c.id : 0);
        EXPECT_TRUE(IsSameComObject(object->Document().Get(), doc.Get()));
        EXPECT_TRUE(IsSameComObject(object->Feature().Get(), feature.Get()));
        EXPECT_TRUE(ComPtr<IDispatch>::QueryFrom(object.Get()));
        EXPECT_EQ(static_cast<bool>(ComPtr<IRegionHostFace>::QueryFrom(object.Get())), c.face);
        EXPECT_EQ(static_cast<bool>(ComPtr<IRegionHostPoint>::QueryFrom(object.Get())), c.point);
        EXPECT_EQ(static_cast<bool>(ComPtr<IRegionHostFeature>::QueryFrom(object.Get())), c.feature);
        EXPECT_FALSE(ComPtr<ICoordinateSystem>::QueryFrom(object.Get()));
        // An id the part does not have gives a null object rather than an exception.
        EXPECT_FALSE(part->ModelObject(c.type, 9999));
    }
    // The helper's route to a face and the part's own lookup must end at one object. Identity is
    // compared through IsSameComObject because the two may come back as different interface
    // pointers.
    EXPECT_TRUE(IsSameComObject(FaceEntity(doc.Get(), part->FaceIds(0)[0]).Get(),
                                part->ModelObject(kObjectFace, part->FaceIds(0)[0]).Get()));

    // A coordinate system is a model object too, with its own interface.
    double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    auto cs = part->AddCoordinateSystem(u"ЛСК", o, x, z);
    auto csObject = part->ModelObject(kObjectCoordinateSystem, cs->Id());
    ASSERT_TRUE(csObject);
    EXPECT_TRUE(IsSameComObject(csObject.Get(), cs.Get()));
    // A coordinate system belongs to no body, so its feature is null, unlike the four types above.
    EXPECT_FALSE(csObject->Feature());
    // Were the two ids equal, a query for ICoordinateSystem would succeed on any model object, and
    // the refusal checked in the loop above could not hold.
    EXPECT_NE(ICoordinateSystem::kIid, IModelEntity::kIid);
}

TEST_F(ModelObjectTest, FacesVerticesAndFeaturesAnswerFromTheirShapes)
{
    auto doc = BoxPart();
    auto part = doc->TopPart();
    std::vector<ComPtr<IRegionHostFace>> faces;
    for (int id : part->FaceIds(0))
        faces.push_back(ComPtr<IRegionHostFace>::QueryFrom(part->ModelObject(kObjectFace, id).Get()));
    // The face at z = 30: planar, 10 x 20, connected with the four walls only.
    size_t top = faces.size();
    // The box is laid out as minimum x, y, z and then maximum x, y, z. The top face has both z
    // values at 30, while a wall runs from 0 to 30 and matches on b[5] alone. An index still equal
    // to faces.size() means that no face was found.
    for (size_t i = 0; i < faces.size(); ++i) {
        double b[6];
        faces[i]->SurfaceBox(b);
        if (std::fabs(b[2] - 30) < 1e-6 && std::fabs(b[5] - 30) < 1e-6)
            top = i;
    }
    ASSERT_LT(top, faces.size());
    auto& face = faces[top];
    EXPECT_EQ(face->FeatureName(), u"box");
    EXPECT_TRUE(face->IsPlanar());
    EXPECT_NEAR(face->Area(), 200, 1e-6);
    double u0, u1, v0, v1, p[3];
    face->ParamRanges(u0, u1, v0, v1);
    // The middle of both parameter ranges on a planar rectangle is its centre, here (5, 10, 30),
    // whichever way the parameters run along the sides.
    face->PointAt(0.5 * (u0 + u1), 0.5 * (v0 + v1), p);
    EXPECT_NEAR(p[0], 5, 1e-6);
    EXPECT_NEAR(p[1], 10, 1e-6);
    EXPECT_NEAR(p[2], 30, 1e-6);
    // The loop also asks about the face itself and the opposite face. With four walls touching it,
    // a total of 4 requires both of those to answer no.
    int connected = 0;
    for (auto& other : faces)
        connected += face->IsConnected(other.Get()) ? 1 : 0;
    EXPECT_EQ(connected, 4);
    std::vector<double> points, normals;
    face->Mesh(points, normals);
    // Three doubles make a point, so 12 is the least that covers the four corners of a rectangle.
    // The normals run parallel to the points, which lets one index serve both arrays below.
    ASSERT_GE(points.size(), 12u);
    ASSERT_EQ(points.size(), normals.size());
    for (size_t i = 0; i < points.size(); i += 3) {
        EXPECT_NEAR(points[i + 2], 30, 1e-6);
        EXPECT_NEAR(normals[i + 2], 1, 1e-9);   // outward
    }

    auto vertex = ComPtr<IRegionHostPoint>::QueryFrom(part->ModelObject(kObjectVertex, part->VertexIds(0)[0]).Get());
    double vx, vy, vz;
    vertex->GetPoint(vx, vy, vz);
    // Compared without a tolerance: the corners are built from these very numbers, so each
    // coordinate must be one end of its side.
    EXPECT_TRUE((vx == 0 || vx == 10) && (vy == 0 || vy == 20) && (vz == 0 || vz == 30));

    auto feature = ComPtr<IRegionHostFeature>::QueryFrom(part->ModelObject(kObjectFeature, part->BodyId(0)).Get());
    EXPECT_EQ(feature->BodyCount(), 1);
    double box[6];
    // Body indexes start at 0. With a single body, index 1 is out of range and gives false rather
    // than an exception.
    ASSERT_TRUE(feature->BodyBox(0, box));
    EXPECT_NEAR(box[3] - box[0], 10, 1e-6);
    EXPECT_NEAR(box[5] - box[2], 30, 1e-6);
    EXPECT_FALSE(feature->BodyBox(1, box));

    // A removed body takes its objects with it: no feature, calls fail.
    auto faceObject = part->ModelObject(kObjectFace, part->FaceIds(0)[0]);
    part->RemoveBody(0);
    // The objects outlive the body because the test still holds them. Questions about belonging
    // get an empty answer, a null feature or a count of 0, while questions about geometry throw
    // ComError, having no shape to answer from.
    EXPECT_FALSE(faceObject->Feature());
    EXPECT_EQ(feature->BodyCount(), 0);
    EXPECT_THROW(face->Area(), ComError);
    EXPECT_THROW(vertex->GetPoint(vx, vy, vz), ComError);
}

// Two bodies of one shape, the second moved: the map of a body's faces is
// made once and kept, and the faces of each body answer from their own
// body's place, never from the other's kept map.
TEST_F(ModelObjectTest, FacesOfAMovedCopyAnswerFromTheirOwnBody)
{
    auto doc = NewPart();
    auto part = doc->TopPart();
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 20, 30).Shape();
    gp_Trsf move;
    // The shift of 100 is far more than the width of 10, so the x ranges 0 to 10 and 100 to 110
    // cannot overlap, and a face answering from the wrong body is caught by its box.
    move.SetTranslation(gp_Vec(100, 0, 0));
    part->AddBody(box, "box");
    // Moved gives a shape that shares the underlying geometry and topology with the first and
    // differs in its location. A kept map found by that shared part alone would therefore serve
    // both bodies, which the two pointer comparisons below rule out.
    part->AddBody(box.Moved(TopLoc_Location(move)), "moved");
    EXPECT_EQ(SubShapeMap(part->Body(1), TopAbs_FACE).get(), SubShapeMap(part->Body(1), TopAbs_FACE).get());
    EXPECT_NE(SubShapeMap(part->Body(0), TopAbs_FACE).get(), SubShapeMap(part->Body(1), TopAbs_FACE).get());
    std::vector<ComPtr<IRegionHostFace>> faces;
    for (int b = 0; b < 2; ++b)
        for (int id : part->FaceIds(b))
            faces.push_back(ComPtr<IRegionHostFace>::QueryFrom(part->ModelObject(kObjectFace, id).Get()));
    ASSERT_EQ(faces.size(), 12u);
    for (size_t i = 0; i < faces.size(); ++i) {
        // The faces were collected body by body, six from each, so indexes 0 to 5 belong to the
        // box at 0 and 6 to 11 to the copy at 100.
        const double x0 = i < 6 ? 0 : 100;
        double b[6];
        faces[i]->SurfaceBox(b);
        EXPECT_GE(b[0], x0 - 1e-6) << i;
        EXPECT_LE(b[3], x0 + 10 + 1e-6) << i;
        // The count runs over all 12 faces, not just the six of one body. A total of 4 thus also
        // shows that a face is not taken as connected with the walls of the other body, although
        // the two share their underlying shape.
        int connected = 0;
        for (auto& other : faces)
            connected += faces[i]->IsConnected(other.Get()) ? 1 : 0;
        EXPECT_EQ(connected, 4) << i;  // the walls round it in its own body
    }
}

TEST_F(ModelObjectTest, PickedObjectsStoredInARecordAreTheSameObjectsAfterReopen)
{
    auto doc = BoxPart();
    auto part = doc->TopPart();
    // Indexes away from the start of each list, so that a lookup falling back to the first object
    // of a type would be noticed.
    int face = part->FaceIds(0)[3], edge = part->EdgeIds(0)[5], vertex = part->VertexIds(0)[6];
    double o[3] = {1, 2, 3}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    auto cs = part->AddCoordinateSystem(u"ЛСК", o, x, z);
    // A face is picked by its bare id, while the other types put their kind before it. The order
    // here fixes the record's indexes: face 0, edge 1, vertex 2, feature 3, with the coordinate
    // system added afterwards as 4.
    Pick(doc.Get(), {std::to_string(face), "edge " + std::to_string(edge), "vertex " + std::to_string(vertex),
                     "feature " + std::to_string(part->BodyId(0))});
    ASSERT_EQ(g_picked.size(), 4u);
    EXPECT_TRUE(IsSameComObject(g_picked[0].Get(), part->ModelObject(kObjectFace, face).Get()));
    std::vector<Variant> values;
    for (auto& p : g_picked)
        values.push_back(Dispatch(p.Get()));
    values.push_back(Dispatch(cs.Get()));
    g_picked.clear();
    ASSERT_TRUE(Write(doc.Get(), values));

    std::string path = Path("objects.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    ASSERT_TRUE(doc->Close(false));
    // The remaining references to the first session's objects are dropped before the file is
    // opened again, so the comparisons below rest on what was read from the file and not on
    // objects kept alive from before.
    values.clear();
    doc = nullptr;
    part = nullptr;
    cs = nullptr;

    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    auto againPart = again->TopPart();
    auto record = FirstItem(again.Get(), false)->Record(Variant(u"Objects"));
    ASSERT_TRUE(record);
    // Face, edge and vertex are looked up by the ids noted before saving, so those ids must
    // survive the reopen. The feature and the coordinate system are looked up by the ids they have
    // in the reopened part.
    struct Expected {
        int type, id;
    } expected[] = {{kObjectFace, face},
                    {kObjectEdge, edge},
                    {kObjectVertex, vertex},
                    {kObjectFeature, againPart->BodyId(0)},
                    {kObjectCoordinateSystem, againPart->CoordinateSystem(0)->Id()}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Variant v = record->Read(Variant(i));
        // Has to stop this test on failure, since pdispVal on the next line holds a pointer only
        // when the type is VT_DISPATCH.
        ASSERT_EQ(v.vt, VT_DISPATCH);
        EXPECT_TRUE(IsSameComObject(v.pdispVal, againPart->ModelObject(expected[i].type, expected[i].id).Get()));
    }
    // Picked again in the reopened document: still that one object.
    Pick(again.Get(), {"vertex " + std::to_string(vertex)});
    ASSERT_EQ(g_picked.size(), 1u);
    // Index 2 is the vertex. The picking route and the storage route must lead to the same object.
    EXPECT_TRUE(IsSameComObject(g_picked[0].Get(), record->Read(Variant(2)).pdispVal));
    g_picked.clear();
}

TEST_F(ModelObjectTest, ObjectsOfAnotherDocumentOrGoneFromThePartAreRefused)
{
    auto doc = BoxPart();
    auto other = BoxPart();
    // The record starts with one known number, so a refused write that had changed anything would
    // show in the count or in the value.
    ASSERT_TRUE(Write(doc.Get(), {Variant(7)}));
    auto record = FirstItem(doc.Get(), false)->Record(Variant(u"Objects"));
    auto foreign = other->TopPart()->ModelObject(kObjectFace, other->TopPart()->FaceIds(0)[0]);
    Variant va, na;
    // The first element could be stored and the second could not. The pair tests that a write is
    // all or nothing: storing the 1 before refusing the face would replace the 7.
    MakeArrays({Variant(1), Dispatch(foreign.Get())}, {u" ", u" "}, va, na);
    try {
        record->Write(u"S", va, na);
        ADD_FAILURE() << "a face of another document was stored";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Error(), E_INVALIDARG);
        EXPECT_NE(e.Message().find(u"another document"), std::u16string::npos);
    }
    EXPECT_EQ(record->Count(), 1);   // the record is as it was
    EXPECT_EQ(record->Read(Variant(0)).lVal, 7);

    // An object of the document no longer in its part, and no object at all.
    auto own = doc->TopPart()->ModelObject(kObjectVertex, doc->TopPart()->VertexIds(0)[0]);
    doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(1, 1, 1).Shape(), "small");
    doc->TopPart()->RemoveBody(0);
    Variant vb, nb;
    MakeArrays({Dispatch(own.Get())}, {u" "}, vb, nb);
    EXPECT_THROW(record->Write(u"S", vb, nb), ComError);
    Variant vc, nc;
    // A value of dispatch type with a null pointer, which is different from an empty value. The
    // write has to refuse it, and the 7 must still be there after all three attempts.
    MakeArrays({Variant(static_cast<IDispatch*>(nullptr))}, {u" "}, vc, nc);
    EXPECT_THROW(record->Write(u"S", vc, nc), ComError);
    EXPECT_EQ(record->Read(Variant(0)).lVal, 7);
}

TEST_F(ModelObjectTest, StoredReferencesOfRemovedObjectsReadAsEmpty)
{
    auto doc = BoxPart();
    auto part = doc->TopPart();
    int face = part->FaceIds(0)[0];
    part->AddBody(BRepPrimAPI_MakeBox(1, 1, 1).Shape(), "small");
    // Taken from the second body, which stays when body 0 is removed. Its index in the part
    // changes then, but its id must still find it.
    int kept = part->FaceIds(1)[0];
    ASSERT_TRUE(Write(doc.Get(), {Dispatch(part->ModelObject(kObjectFace, face).Get()),
                                  Dispatch(part->ModelObject(kObjectFace, kept).Get())}));
    part->RemoveBody(0);
    auto record = FirstItem(doc.Get(), false)->Record(Variant(u"Objects"));
    // The lost reference keeps its place in the record: index 0 reads as empty without an error,
    // and the surviving face is still found at index 1 rather than moving up.
    EXPECT_EQ(record->Read(Variant(0)).vt, VT_EMPTY);
    EXPECT_EQ(record->Read(Variant(1)).vt, VT_DISPATCH);
}

TEST_F(ModelObjectTest, DocumentsWithoutEdgeAndVertexIdsStillOpen)
{
    // A document as written before edges and vertices had ids: a coordinate
    // system stored as an object (no kind text), no edge or vertex tables.
    auto doc = BoxPart();
    double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    auto cs = doc->TopPart()->AddCoordinateSystem(u"ЛСК", o, x, z);
    ASSERT_TRUE(Write(doc.Get(), {Dispatch(cs.Get())}));
    std::string path = Path("old.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    // The document is closed and released before the file is opened directly through SQLite, so
    // the host is not using the database while its tables are dropped.
    ASSERT_TRUE(doc->Close(false));
    doc = nullptr;
    cs = nullptr;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The counters for the next ids go together with the tables, so opening the file finds neither
    // the stored ids nor a number to continue from.
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP TABLE edges; DROP TABLE vertices; "
                           "DELETE FROM document WHERE key IN ('next_edge_id', 'next_vertex_id')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the host opens the file again, so this connection holds no lock on it.
    sqlite3_close(db);

    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    auto part = again->TopPart();
    // The ids must have been made anew from the body's shape: the full 12 edges and 8 vertices are
    // listed, and a vertex can be looked up by such an id.
    EXPECT_EQ(part->EdgeIds(0).size(), 12u);
    EXPECT_EQ(part->VertexIds(0).size(), 8u);
    EXPECT_TRUE(part->ModelObject(kObjectVertex, part->VertexIds(0)[0]));
    Variant v = FirstItem(again.Get(), false)->Record(Variant(u"Objects"))->Read(Variant(0));
    ASSERT_EQ(v.vt, VT_DISPATCH);
    EXPECT_TRUE(IsSameComObject(v.pdispVal, part->CoordinateSystem(0).Get()));
}

namespace {

// The document's selection: single objects and arrays of them (of dispatch,
// unknown or variant elements) select and unselect the document's own model
// objects once each; other values and other documents' objects are ignored.
TEST_F(ModelObjectTest, SelectionHoldsTheDocumentsOwnObjectsOnceEach)
{
    auto doc = BoxPart();
    auto other = BoxPart();
    // The document itself answers the selection interface, so each document has its own selection.
    // The check on the other document further down relies on this.
    auto selection = ComPtr<ISelectionManager>::QueryFrom(doc.Get());
    ASSERT_TRUE(selection);
    auto part = doc->TopPart();
    auto face = part->ModelObject(kObjectFace, part->FaceIds(0)[0]);
    auto face2 = part->ModelObject(kObjectFace, part->FaceIds(0)[1]);
    auto feature = part->ModelObject(kObjectFeature, part->BodyId(0));
    auto foreign = other->TopPart()->ModelObject(kObjectFace, other->TopPart()->FaceIds(0)[0]);

    // Select returns how many objects it newly added, not whether they are selected now. Hence 1
    // the first time, and 0 for a repeat, a foreign object or a plain number.
    EXPECT_EQ(selection->Select(Dispatch(face.Get())), 1);
    EXPECT_EQ(selection->Select(Dispatch(face.Get())), 0);   // once
    EXPECT_EQ(selection->Select(Dispatch(foreign.Get())), 0);
    EXPECT_EQ(selection->Select(Variant(5)), 0);
    // An array of a face already selected, another face and the feature.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    const IDispatch* items[] = {face.Get(), face2.Get(), feature.Get()};
    for (int32_t i = 0; i < 3; ++i) {
        Variant item = Dispatch(const_cast<IDispatch*>(items[i]));
        // SafeArrayPutElement stores a copy of the variant, so the item can go out of scope at the
        // end of each pass.
        ASSERT_EQ(SafeArrayPutElement(array, &i, static_cast<VARIANT*>(&item)), S_OK);
    }
    Variant value;
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = array;
    // Of the three elements the first face is already selected, so two are added and the total
    // becomes 3. One element being skipped does not stop the others.
    EXPECT_EQ(selection->Select(value), 2);
    ASSERT_EQ(selection->SelectedCount(), 3);
    // The selection keeps the order of adding: the face selected singly stays at 0, and the
    // feature, last in the array, is at 2. An index equal to the count gives null.
    EXPECT_EQ(selection->SelectedObject(0).Get(), face.Get());
    EXPECT_EQ(selection->SelectedObject(2)->Type(), kObjectFeature);
    EXPECT_EQ(selection->SelectedObject(3).Get(), nullptr);
    EXPECT_EQ(ComPtr<ISelectionManager>::QueryFrom(other.Get())->SelectedCount(), 0);

    // Unselect counts in the same way: 1 when the object was there, 0 when it is already gone,
    // with the other two left as they were.
    EXPECT_EQ(selection->Unselect(Dispatch(face2.Get())), 1);
    EXPECT_EQ(selection->Unselect(Dispatch(face2.Get())), 0);
    ASSERT_EQ(selection->SelectedCount(), 2);
    selection->UnselectAll();
    EXPECT_EQ(selection->SelectedCount(), 0);
}

} // namespace

// A part whose one body is a drafted wall's B-spline face with a degenerated
// edge of no length in its outline: the mesher leaves that face bare.
class PointEdgeFaceTest : public ModelObjectTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because NewPart needs the host it prepares. A failed
        // assertion in SetUp keeps the test body from running, so the tests can rely on the part
        // having exactly one face.
        ModelObjectTest::SetUp();
        ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/clearance-spline-face-point-edge.brep", wall));
        doc = NewPart();
        part = doc->TopPart();
        part->AddBody(wall, "wall");
        ASSERT_EQ(part->FaceIds(0).size(), 1u);
        id = part->FaceIds(0)[0];
    }
    // The shape as read from the file, kept as the reference for area and distance. It is added to
    // the part without being moved, so its coordinates can be compared directly with the part's
    // meshes.
    TopoDS_Shape wall;
    ComPtr<IDocument> doc;
    ComPtr<IPart> part;
    int id = 0;
};

// The view's model of the face: triangles over the whole face, each corner's
// normal of unit length.
TEST_F(PointEdgeFaceTest, TessellatedForTheViewOverTheWholeFace)
{
    Variant vertices, indices, normals;
    ASSERT_TRUE(part->FaceTessellation(id, vertices, indices, normals));
    // The element types are checked before pvData is cast, because reading the raw memory as
    // double or int32_t is valid only for arrays of those types.
    ASSERT_EQ(vertices.vt, VT_ARRAY | VT_R8);
    ASSERT_EQ(indices.vt, VT_ARRAY | VT_I4);
    const auto* v = static_cast<const double*>(vertices.parray->pvData);
    const auto* k = static_cast<const int32_t*>(indices.parray->pvData);
    const auto* n = static_cast<const double*>(normals.parray->pvData);
    // This counts indices, not points: three in a row make a triangle, and a point used by several
    // triangles appears several times.
    const size_t corners = indices.parray->rgsabound[0].cElements;
    ASSERT_GT(corners, 0u);
    double area = 0;
    for (size_t t = 0; t + 2 < corners; t += 3) {
        // An index counts points while the array holds single coordinates, hence the factor 3:
        // index 7 starts at double 21 and takes 21, 22 and 23.
        const double* a = v + 3 * k[t];
        const double* b = v + 3 * k[t + 1];
        const double* c = v + 3 * k[t + 2];
        const gp_Pnt p(a[0], a[1], a[2]);
        // Half the length of the cross product of two sides is the triangle's area. The sum over
        // the triangles is compared with the exact face below.
        area += 0.5 * gp_Vec(p, gp_Pnt(b[0], b[1], b[2])).Crossed(gp_Vec(p, gp_Pnt(c[0], c[1], c[2]))).Magnitude();
        EXPECT_NEAR(std::hypot(n[3 * k[t]], n[3 * k[t] + 1], n[3 * k[t] + 2]), 1, 1e-9);
    }
    GProp_GProps props;
    BRepGProp::SurfaceProperties(wall, props);
    // For surface properties, Mass is the area. Flat triangles only approximate a curved face, so
    // 1 % is allowed, while an uncovered region or one covered twice would exceed that if it were
    // larger.
    EXPECT_NEAR(area, props.Mass(), 0.01 * props.Mass());
}

// The face object's mesh, whose points the face groups compare: points on
// the face, each with a normal of unit length.
TEST_F(PointEdgeFaceTest, TheFaceObjectsMeshHasPointsOnTheFace)
{
    auto face = ComPtr<IRegionHostFace>::QueryFrom(part->ModelObject(kObjectFace, id).Get());
    ASSERT_TRUE(face);
    std::vector<double> points, normals;
    face->Mesh(points, normals);
    // Nine doubles are three points, the least that can make a triangle, so an empty mesh cannot
    // pass by skipping the loop.
    ASSERT_GE(points.size(), 9u);
    ASSERT_EQ(points.size(), normals.size());
    for (size_t i = 0; i < points.size(); i += 3) {
        // Measures the shortest distance from the mesh point to the real face. This catches points
        // that lie in the surface's parameter range but outside the face's outline, which a test
        // against the surface alone would accept.
        BRepExtrema_DistShapeShape distance(
            BRepBuilderAPI_MakeVertex(gp_Pnt(points[i], points[i + 1], points[i + 2])).Vertex(), wall);
        ASSERT_TRUE(distance.IsDone());
        EXPECT_LT(distance.Value(), 0.1) << "point " << i / 3;
        EXPECT_NEAR(std::hypot(normals[i], normals[i + 1], normals[i + 2]), 1, 1e-9) << "point " << i / 3;
    }
}
