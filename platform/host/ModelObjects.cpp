// The model objects of a part: one COM object per face, edge, vertex and
// feature (body) of a document, found by type and stable id. The objects keep
// only their document's reference number and their id, and look the shape up
// on every call: a closed document or a deleted body makes the calls fail
// (ComError E_FAIL) and Feature() answer null.
#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"
#include "platform/host/ModelEdges.h"

#include "platform/kernel/MbMeshFaces.h"
#include "platform/os/TextCodec.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <cmath>

namespace zavek::host {

namespace {

// Runs an Open CASCADE call; its failure becomes ComError(E_FAIL).
template <class F>
auto Guard(const char* what, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const Standard_Failure& e) {
        // GetMessageString may be null, and adding a null pointer to a std::string is undefined,
        // so a failure without text gives just the prefix, such as "the face's area: ".
        throw ComError(E_FAIL, std::string(what) + ": " + (e.GetMessageString() ? e.GetMessageString() : ""));
    }
}

// Any type but face and edge maps to vertices, so the answer means something only for face, edge
// and vertex objects. Shape() finds the body first and checks the position, which stops sketches
// and features from being read as vertices.
TopAbs_ShapeEnum ShapeKind(int type)
{
    switch (type) {
    case kObjectFace:
        return TopAbs_FACE;
    case kObjectEdge:
        return TopAbs_EDGE;
    default:
        return TopAbs_VERTEX;
    }
}

// What the objects of one type share: identity, document, the body they lie in.
template <class... Extra>
class ModelObjectBase : public ComObjectBase<IModelEntity, Extra...> {
public:
    // The document is kept as a number because its modelObjects_ map holds these objects by
    // ComPtr. A counted pointer back to the document would form a cycle that keeps both alive.
    ModelObjectBase(int document, int type, int id) : document_(document), type_(type), id_(id) {}

    int Type() override { return type_; }
    int Id() override { return id_; }
    // 0 stands for "not a face"; the other types share this method through the base class.
    int FaceId() override { return type_ == kObjectFace ? id_ : 0; }
    ComPtr<IDocument> Document() override
    {
        auto doc = OpenDocument();
        return doc ? ComPtr<IDocument>(doc.Get()) : nullptr;
    }
    // Goes from the object to the body that holds it and then through DocumentImpl::ModelObject,
    // so callers get the same cached feature object each time. A sketch gets null because FindBody
    // finds no body for it.
    ComPtr<IRegionHostFeature> Feature() override
    {
        auto doc = OpenDocument();
        if (!doc)
            return nullptr;
        int position = 0;
        const BodyData* body = FindBody(*doc, position);
        if (!body)
            return nullptr;
        return ComPtr<IRegionHostFeature>::QueryFrom(doc->ModelObject(kObjectFeature, body->id).Get());
    }
    // Calls by name are not offered: callers must use the typed interfaces.
    HRESULT GetIDsOfNames(const char16_t*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

protected:
    // A document can still be found by its number when it is no longer open, so both conditions
    // are checked here. The other methods rely on this and test for null only.
    ComPtr<DocumentImpl> OpenDocument() const
    {
        auto doc = Host().FindByReference(document_);
        return doc && doc->IsOpen() ? doc : nullptr;
    }
    // For a face, edge or vertex, position becomes its 1-based place among the body's subshapes of
    // that kind, which Shape() uses as the map index. For a sketch or a feature it is 0, which is
    // no valid index.
    const BodyData* FindBody(DocumentImpl& doc, int& position) const
    {
        const PartData& data = doc.Data();
        switch (type_) {
        case kObjectFace:
            return data.FindFace(id_, position);
        case kObjectEdge:
            return data.FindEdge(id_, position);
        case kObjectVertex:
            return data.FindVertex(id_, position);
        case kObjectSketch:
            position = 0;
            return nullptr;   // a sketch belongs to no body
        default:
            position = 0;
            // A feature carries the id of its body, so the object's own id is the key here.
            return data.FindBody(id_);
        }
    }
    // The body holding the object; ComError(E_FAIL) when it is gone.
    const BodyData& Body(int& position) const
    {
        // The result refers to the document's own data. Use it within the current call and look it
        // up again after any change to the part.
        auto doc = OpenDocument();
        if (!doc)
            throw ComError(E_FAIL, "the model object's document is closed");
        const BodyData* body = FindBody(*doc, position);
        if (!body)
            throw ComError(E_FAIL, "the model object is no longer in the part");
        return *body;
    }
    // The face, edge or vertex itself.
    TopoDS_Shape Shape() const
    {
        int position = 0;
        const BodyData& body = Body(position);
        return Guard("the model object's shape", [&] {
            // The stored position is meaningful only if SubShapeMap lists the subshapes in the
            // same order as the body's id lists.
            const auto map = SubShapeMap(body.shape, ShapeKind(type_));
            // Map keys run from 1 to Extent(). The check covers a shape with fewer subshapes than
            // the ids expect, and also position 0, which a feature would bring here.
            if (position < 1 || position > map->Extent())
                throw ComError(E_FAIL, "the model object is no longer in the part");
            return map->FindKey(position);
        });
    }

    int document_;
    int type_;
    int id_;
};

// Each call finds the edge again through Shape() and hands it to the functions in edges, so no
// TopoDS_Edge outlives a call. Once the document is closed or the body is gone, the calls throw
// ComError.
class EdgeObject final : public ModelObjectBase<IHostCurve> {
public:
    EdgeObject(int document, int id) : ModelObjectBase(document, kObjectEdge, id) {}
    int CurveKind() override { return edges::CurveKind(Edge()); }
    void ParamRange(double& t0, double& t1) override { edges::ParamRange(Edge(), t0, t1); }
    void PointAt(double t, double point[3]) override { edges::PointAt(Edge(), t, point); }
    bool Circle(double& radius, double centre[3], double axis[3]) override
    {
        return edges::Circle(Edge(), radius, centre, axis);
    }
    std::vector<double> Polyline(double accuracy) override { return edges::Polyline(Edge(), accuracy); }

private:
    TopoDS_Edge Edge() const { return TopoDS::Edge(Shape()); }
};

// A sketch: its edges are edge objects of the part.
class SketchObject final : public ModelObjectBase<IHostEdgeOwner> {
public:
    SketchObject(int document, int id) : ModelObjectBase(document, kObjectSketch, id) {}
    // A closed document or a deleted sketch gives an empty list here, not a ComError as in
    // FaceObject::Edges().
    std::vector<ComPtr<IModelEntity>> Edges() override
    {
        std::vector<ComPtr<IModelEntity>> edges;
        auto doc = OpenDocument();
        const SketchData* sketch = doc ? doc->Data().FindSketch(Id()) : nullptr;
        if (!sketch)
            return edges;
        for (int edgeId : sketch->edges.edgeIds)
            if (auto edge = doc->ModelObject(kObjectEdge, edgeId))
                edges.push_back(edge);
        return edges;
    }
};

class VertexObject final : public ModelObjectBase<IRegionHostPoint> {
public:
    VertexObject(int document, int id) : ModelObjectBase(document, kObjectVertex, id) {}
    void GetPoint(double& x, double& y, double& z) override
    {
        // Fetched outside the Guard below because Shape() has its own. The three outputs are
        // written only after both steps succeed.
        TopoDS_Shape shape = Shape();
        gp_Pnt p = Guard("the vertex's point", [&] { return BRep_Tool::Pnt(TopoDS::Vertex(shape)); });
        x = p.X();
        y = p.Y();
        z = p.Z();
    }
};

void BoxOf(const TopoDS_Shape& shape, double box[6])
{
    Guard("the box of a shape", [&] {
        Bnd_Box b;
        // The two false flags leave out any stored triangulation and the shape tolerances, so the
        // box follows the exact geometry whether or not the shape was meshed.
        BRepBndLib::AddOptimal(shape, b, false, false);
        if (b.IsVoid())
            throw ComError(E_FAIL, "the shape has no box");
        // The order is the three minima, then the three maxima: a 10 x 20 x 5 block with a corner
        // at the origin gives about 0, 0, 0, 10, 20, 5.
        b.Get(box[0], box[1], box[2], box[3], box[4], box[5]);
        return 0;
    });
}

class FeatureObject final : public ModelObjectBase<IRegionHostFeature> {
public:
    FeatureObject(int document, int id) : ModelObjectBase(document, kObjectFeature, id) {}
    // A feature answers itself, without the base class's way through ModelObject, but still null
    // once its body is gone or the document is closed.
    ComPtr<IRegionHostFeature> Feature() override
    {
        auto doc = OpenDocument();
        return doc && doc->Data().FindBody(id_) ? ComPtr<IRegionHostFeature>(this) : nullptr;
    }
    // A feature of this host has one body: the body it stands for.
    int BodyCount() override
    {
        auto doc = OpenDocument();
        return doc && doc->Data().FindBody(id_) ? 1 : 0;
    }
    bool BodyBox(int index, double box[6]) override
    {
        int position = 0;
        // The index counts from 0 and BodyCount() is at most 1, so 0 is the one valid index.
        if (index != 0)
            return false;
        // Outside the try on purpose of the result: a missing body throws ComError, while a body
        // whose box cannot be computed answers false.
        const BodyData& body = Body(position);
        try {
            BoxOf(body.shape, box);
            return true;
        } catch (const ComError&) {
            return false;
        }
    }
};

class FaceObject final : public ModelObjectBase<IRegionHostFace, IHostEdgeOwner> {
public:
    FaceObject(int document, int id) : ModelObjectBase(document, kObjectFace, id) {}

    // The face's edges in the order its wires list them, each once.
    std::vector<ComPtr<IModelEntity>> Edges() override
    {
        int position = 0;
        const BodyData& body = Body(position);
        TopoDS_Face face = Face();
        auto doc = OpenDocument();
        std::vector<ComPtr<IModelEntity>> out;
        Guard("the edges of the face", [&] {
            const auto all = SubShapeMap(body.shape, TopAbs_EDGE);
            // The map keeps a shape once, whatever its orientation. The side of a full cylinder
            // shows why: its wire runs over the seam edge twice, yet the result has three edges,
            // the seam and two circles.
            TopTools_IndexedMapOfShape mine;
            TopExp::MapShapes(face, TopAbs_EDGE, mine);
            for (int i = 1; i <= mine.Extent(); ++i) {
                // Finds the edge's place in the whole body, since ids are stored per body and not
                // per face. FindIndex gives 0 for an edge that is not there.
                const int k = all->FindIndex(mine.FindKey(i));
                if (k < 1 || k > int(body.edgeIds.size()))
                    continue;
                // Map indices start at 1 and the id list at 0: the edge at index 3 has the id
                // edgeIds[2].
                if (auto edge = doc->ModelObject(kObjectEdge, body.edgeIds[k - 1]))
                    out.push_back(edge);
            }
            return 0;
        });
        return out;
    }

    // A face has no name of its own; this is the name of its body, converted from UTF-8.
    std::u16string FeatureName() override
    {
        int position = 0;
        return os::Utf8ToUtf16(Body(position).name);
    }
    // Judged by the kind of surface, not by its form: a B-spline surface that happens to be flat
    // answers false.
    bool IsPlanar() override
    {
        TopoDS_Face face = Face();
        return Guard("the face's surface",
                     [&] { return BRepAdaptor_Surface(face).GetType() == GeomAbs_Plane; });
    }
    double Area() override
    {
        TopoDS_Face face = Face();
        return Guard("the face's area", [&] {
            GProp_GProps props;
            BRepGProp::SurfaceProperties(face, props);
            // For surface properties the "mass" is the area, in the square of the model's length
            // unit.
            return props.Mass();
        });
    }
    // Unlike BodyBox, this throws ComError when the face has no box.
    void SurfaceBox(double box[6]) override { BoxOf(Face(), box); }
    void ParamRanges(double& u0, double& u1, double& v0, double& v1) override
    {
        TopoDS_Face face = Face();
        Guard("the face's parameter ranges", [&] {
            // These are the bounds of the trimmed face, not of its underlying surface, which may
            // be infinite. The rectangle can still contain parameters that lie outside the face's
            // outline.
            BRepTools::UVBounds(face, u0, u1, v0, v1);
            return 0;
        });
    }
    void PointAt(double u, double v, double point[3]) override
    {
        TopoDS_Face face = Face();
        // Evaluates the surface without testing the face's outline, so parameters inside a hole
        // still give a point.
        gp_Pnt p = Guard("a point of the face", [&] { return BRepAdaptor_Surface(face).Value(u, v); });
        point[0] = p.X();
        point[1] = p.Y();
        point[2] = p.Z();
    }
    bool IsConnected(IRegionHostFace* other) override
    {
        // Only faces of this host's parts can share an edge with this one.
        auto entity = ComPtr<IModelEntity>::QueryFrom(other);
        // A face does not count as connected to itself.
        if (!entity || entity->Type() != kObjectFace || entity.Get() == static_cast<IModelEntity*>(this))
            return false;
        auto doc = OpenDocument();
        // Looks up the other face's id in this document and compares identities. Face 7 of another
        // document has the same id but is a different object, so it is refused. Only then is the
        // cast to FaceObject below valid, as ModelObject makes a FaceObject for each face id.
        auto same = doc ? doc->ModelObject(kObjectFace, entity->Id()) : nullptr;
        if (!same || !IsSameComObject(entity.Get(), same.Get()))
            return false;
        TopoDS_Face mine = Face();
        TopoDS_Face theirs = static_cast<FaceObject*>(same.Get())->Face();
        return Guard("the edges of two faces", [&] {
            // Faces are connected when they share the very same edge, in either direction.
            // Touching at a vertex, or having separate edges that merely coincide, does not count.
            TopTools_IndexedMapOfShape a, b;
            TopExp::MapShapes(mine, TopAbs_EDGE, a);
            TopExp::MapShapes(theirs, TopAbs_EDGE, b);
            for (int i = 1; i <= a.Extent(); ++i)
                if (b.Contains(a.FindKey(i)))
                    return true;
            return false;
        });
    }
    // Appends three numbers per mesh node to each list without clearing them, so entry i of
    // normals belongs to entry i of points when both start out equally long. Triangles are not
    // passed on.
    void Mesh(std::vector<double>& points, std::vector<double>& normals) override
    {
        TopoDS_Face face = Face();
        Guard("the face's mesh", [&] {
            // Meshed as a private copy: the part's shapes stay untouched.
            TopoDS_Face copy = TopoDS::Face(BRepBuilderAPI_Copy(face, true, false).Shape());
            MbMeshFaces(copy, 0.1, 0.5, false);
            TopLoc_Location location;
            Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(copy, location);
            // A face that got no mesh adds nothing and is not an error.
            if (mesh.IsNull())
                return 0;
            BRepGProp_Face surface(copy);
            const gp_Trsf& move = location.Transformation();
            for (int i = 1; i <= mesh->NbNodes(); ++i) {
                // Nodes are stored in the triangulation's own frame; the face's location brings
                // them to their place in the part.
                gp_Pnt p = mesh->Node(i).Transformed(move);
                points.insert(points.end(), {p.X(), p.Y(), p.Z()});
                // Stays zero when the mesh has no surface parameters; it is still appended, which
                // keeps both lists in step.
                gp_Vec n(0, 0, 0);
                if (mesh->HasUVNodes()) {
                    gp_Pnt2d uv = mesh->UVNode(i);
                    gp_Pnt q;
                    surface.Normal(uv.X(), uv.Y(), q, n);   // the face's orientation applied
                }
                double length = n.Magnitude();
                // Normal() does not give a unit vector, and where the surface degenerates, as at a
                // cone's tip, it can be almost zero. Such a vector is left as it is, since
                // dividing by its length would give meaningless numbers.
                if (length > 1e-12)
                    n /= length;
                normals.insert(normals.end(), {n.X(), n.Y(), n.Z()});
            }
            return 0;
        });
    }

private:
    TopoDS_Face Face() const { return TopoDS::Face(Shape()); }
};

} // namespace

// Answers one and the same object for a type and id for as long as its cache entry stays, which
// IsConnected relies on when it compares identities. Null means a closed document, an unknown type
// or an id that is not in the part.
ComPtr<IModelEntity> DocumentImpl::ModelObject(int type, int id)
{
    if (!open_)
        return nullptr;
    int position = 0;
    // The part is asked before the cache, so a cached object whose body or sketch has since been
    // deleted is not handed out again.
    switch (type) {
    case kObjectFace:
        if (!data_.FindFace(id, position))
            return nullptr;
        break;
    case kObjectEdge:
        if (!data_.FindEdge(id, position))
            return nullptr;
        break;
    case kObjectVertex:
        if (!data_.FindVertex(id, position))
            return nullptr;
        break;
    case kObjectFeature:
        if (!data_.FindBody(id))
            return nullptr;
        break;
    case kObjectSketch:
        if (!data_.FindSketch(id))
            return nullptr;
        break;
    case kObjectCoordinateSystem:
        if (!data_.FindCoordinateSystem(id))
            return nullptr;
        // Coordinate systems come from their own function and do not enter the cache below.
        return ComPtr<IModelEntity>(CoordinateSystemObject(id).Get());
    default:
        return nullptr;
    }
    // The type is part of the key so that, say, face 5 and edge 5 would be two entries.
    auto key = std::make_pair(type, id);
    auto it = modelObjects_.find(key);
    if (it != modelObjects_.end())
        return it->second;
    ComPtr<IModelEntity> object;
    switch (type) {
    case kObjectFace:
        object = ComPtr<IModelEntity>(MakeComObject<FaceObject>(reference_, id).Get());
        break;
    case kObjectEdge:
        object = ComPtr<IModelEntity>(MakeComObject<EdgeObject>(reference_, id).Get());
        break;
    case kObjectVertex:
        object = ComPtr<IModelEntity>(MakeComObject<VertexObject>(reference_, id).Get());
        break;
    case kObjectSketch:
        object = ComPtr<IModelEntity>(MakeComObject<SketchObject>(reference_, id).Get());
        break;
    // Only features get here, since the first switch has returned for the other types not listed.
    // A new type needs a case in both switches, or it would become a FeatureObject.
    default:
        object = ComPtr<IModelEntity>(MakeComObject<FeatureObject>(reference_, id).Get());
        break;
    }
    // The map holds a reference of its own, so the object lives on after callers release theirs.
    modelObjects_[key] = object;
    return object;
}

} // namespace zavek::host
