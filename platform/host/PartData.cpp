#include "platform/host/PartData.h"

#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

namespace zavek::host {

bool IsStorableType(uint16_t type)
{
    switch (type) {
    case kStoredEmpty:
    case kStoredI4:
    case kStoredR8:
    case kStoredBstr:
    case kStoredDispatch:
    case kStoredBool:
    case kStoredUi4:
    case kStoredInt:
    case kStoredUint:
        return true;
    default:
        return false;
    }
}

StoredRecord* StorageItemData::Find(const std::u16string& key)
{
    for (auto& r : records)
        if (r.key == key)
            return &r;
    return nullptr;
}

const StoredRecord* StorageItemData::Find(const std::u16string& key) const
{
    for (auto& r : records)
        if (r.key == key)
            return &r;
    return nullptr;
}

namespace {

int CountShapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind)
{
    if (shape.IsNull())
        return 0;
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    return map.Extent();
}

const BodyData* FindIn(const std::vector<BodyData>& bodies, std::vector<int> BodyData::*ids, int id, int& position)
{
    for (const auto& b : bodies) {
        const auto& list = b.*ids;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == id) {
                position = static_cast<int>(i) + 1;
                return &b;
            }
    }
    position = 0;
    return nullptr;
}

} // namespace

int CountFaces(const TopoDS_Shape& shape)
{
    return CountShapes(shape, TopAbs_FACE);
}

int CountEdges(const TopoDS_Shape& shape)
{
    return CountShapes(shape, TopAbs_EDGE);
}

int CountVertices(const TopoDS_Shape& shape)
{
    return CountShapes(shape, TopAbs_VERTEX);
}

void PartData::NumberEdgesAndVertices(BodyData& body)
{
    body.edgeIds.clear();
    body.vertexIds.clear();
    int edges = CountEdges(body.shape), vertices = CountVertices(body.shape);
    for (int i = 0; i < edges; ++i)
        body.edgeIds.push_back(nextEdgeId++);
    for (int i = 0; i < vertices; ++i)
        body.vertexIds.push_back(nextVertexId++);
}

const BodyData* PartData::FindFace(int id, int& position) const
{
    return FindIn(bodies, &BodyData::faceIds, id, position);
}

const BodyData* PartData::FindEdge(int id, int& position) const
{
    return FindIn(bodies, &BodyData::edgeIds, id, position);
}

const BodyData* PartData::FindVertex(int id, int& position) const
{
    return FindIn(bodies, &BodyData::vertexIds, id, position);
}

const BodyData* PartData::FindBody(int id) const
{
    for (const auto& b : bodies)
        if (b.id == id)
            return &b;
    return nullptr;
}

const CoordinateSystemData* PartData::FindCoordinateSystem(int id) const
{
    for (const auto& c : coordinateSystems)
        if (c.id == id)
            return &c;
    return nullptr;
}

int PartData::AddBody(const TopoDS_Shape& shape, const std::string& name)
{
    BodyData body;
    body.id = nextBodyId++;
    body.name = name;
    body.shape = shape;
    int n = CountFaces(shape);
    body.faceIds.reserve(n);
    for (int i = 0; i < n; ++i)
        body.faceIds.push_back(nextFaceId++);
    NumberEdgesAndVertices(body);
    bodies.push_back(std::move(body));
    return bodies.back().id;
}

int PartData::AddCoordinateSystem(CoordinateSystemData cs)
{
    cs.id = nextCoordinateSystemId++;
    coordinateSystems.push_back(std::move(cs));
    return coordinateSystems.back().id;
}

VariableData* PartData::FindVariable(const std::u16string& name)
{
    for (auto& v : variables)
        if (v.name == name)
            return &v;
    return nullptr;
}

} // namespace zavek::host
