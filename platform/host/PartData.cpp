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

int CountFaces(const TopoDS_Shape& shape)
{
    if (shape.IsNull())
        return 0;
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    return faces.Extent();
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
