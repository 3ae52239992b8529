/*
 * Holds a part's data and hands out the stable ids by which faces, edges, vertices, sketches and
 * coordinate systems are found again. Adding a body counts its distinct sub-shapes and draws an id
 * for each from running counters. The place of an id in its list, counted from 1, is the key of
 * that sub-shape in the map SubShapeMap returns, so both must keep the traversal order of
 * TopExp::MapShapes. Sketches are turned into edges first and numbered from the same edge counter
 * as bodies. Lookups return pointers into the lists, which adding or removing entries can
 * invalidate.
 */
#include "platform/host/PartData.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRep_Builder.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pnt.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>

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

// Gives a number that differs on each call within the process, starting at 1. Relaxed ordering is
// enough because only the uniqueness of the number matters, not the order of other memory
// accesses.
uint64_t StorageItemData::NewLayout()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Returns records.size() when the key is absent, so the result must be compared with the size
// before it is used as an index.
size_t StorageItemData::IndexOf(const std::u16string& key) const
{
    size_t i = 0;
    while (i < records.size() && records[i].key != key)
        ++i;
    return i;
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

struct KeptSubShapeMap {
    // Keeping the shape itself, not just its address, holds its geometry alive, so a new shape
    // cannot turn up at the same address and match an old entry.
    TopoDS_Shape shape;
    TopAbs_ShapeEnum kind;
    std::shared_ptr<const TopTools_IndexedMapOfShape> map;
};
std::mutex g_subShapeMapsMutex;
std::list<KeptSubShapeMap> g_subShapeMaps;  // the latest first
constexpr size_t kKeptSubShapeMaps = 8;

} // namespace

// Returns the numbered sub-shapes of one kind, from a small cache if the same shape was asked for
// recently. The map is shared and const; holders keep it alive after it leaves the cache.
std::shared_ptr<const TopTools_IndexedMapOfShape> SubShapeMap(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind)
{
    {
        std::lock_guard<std::mutex> lock(g_subShapeMapsMutex);
        for (auto it = g_subShapeMaps.begin(); it != g_subShapeMaps.end(); ++it)
            if (it->kind == kind && it->shape.IsEqual(shape)) {
                // Moves the entry to the front without copying it. The iterator stays valid
                // through splice, so it can still be read in the next line.
                g_subShapeMaps.splice(g_subShapeMaps.begin(), g_subShapeMaps, it);
                return it->map;
            }
    }
    // Built without the lock, so a large shape does not hold up other threads. Two threads that
    // miss together may both build a map; the numbering is the same, so either can be used.
    auto map = std::make_shared<TopTools_IndexedMapOfShape>();
    if (!shape.IsNull())
        TopExp::MapShapes(shape, kind, *map);
    std::lock_guard<std::mutex> lock(g_subShapeMapsMutex);
    g_subShapeMaps.push_front({shape, kind, map});
    // At most one entry was added, so dropping one from the back, the least recently used,
    // restores the limit of 8.
    if (g_subShapeMaps.size() > kKeptSubShapeMaps)
        g_subShapeMaps.pop_back();
    return map;
}

namespace {

int CountShapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind)
{
    if (shape.IsNull())
        return 0;
    // The indexed map takes a shared sub-shape once, so a plain box has 12 edges and 8 vertices
    // although each edge belongs to two faces. This gives the same count as the map from
    // SubShapeMap.
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    return map.Extent();
}

// The common search behind FindFace, FindEdge and FindVertex; the member pointer selects the id
// list. The position starts at 1 to fit the map keys: in the list 4, 5, 6 the id 6 gives 3.
// Without a match it is 0 and the result is null.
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

// Needs body.shape to be set already. Existing ids are discarded and new ones drawn, so calling it
// again for a body makes its earlier edge and vertex ids unknown.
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

namespace {
int BuildSketchEdgesUnguarded(SketchData& sketch);
}  // namespace

const BodyData* PartData::FindEdge(int id, int& position) const
{
    if (const BodyData* body = FindIn(bodies, &BodyData::edgeIds, id, position))
        return body;
    // Reached when no body has the id; FindIn has then set position to 0, which stands if the
    // sketches have no match either. For a sketch edge the result is the sketch's own edges
    // record, not an entry of bodies.
    for (const auto& sketch : sketches)
        for (size_t i = 0; i < sketch.edges.edgeIds.size(); ++i)
            if (sketch.edges.edgeIds[i] == id) {
                position = static_cast<int>(i + 1);
                return &sketch.edges;
            }
    return nullptr;
}

// Turns geometry exceptions into the result 0 and drops the shape, so a caller handles one kind of
// failure.
int BuildSketchEdges(SketchData& sketch)
{
    try {
        return BuildSketchEdgesUnguarded(sketch);
    } catch (const Standard_Failure&) {
        sketch.edges.shape.Nullify();
        return 0;
    }
}

namespace {
int BuildSketchEdgesUnguarded(SketchData& sketch)
{
    sketch.edges.shape.Nullify();
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    const int n = static_cast<int>(sketch.points.size() / 3);
    auto point = [&sketch](int i) {
        return gp_Pnt(sketch.points[3 * i], sketch.points[3 * i + 1], sketch.points[3 * i + 2]);
    };
    // A through-point needs a point on each side that is no through-point.
    for (size_t k = 0; k < sketch.arcs.size(); ++k) {
        const int i = sketch.arcs[k];
        // A through-point cannot be the first or last point, and the list must ascend with a gap
        // of at least one point. With five points, arcs 1 and 3 pass, while 1 and 2, 3 and 1, or 4
        // are refused.
        if (i <= 0 || i >= n - 1 || (k > 0 && sketch.arcs[k - 1] >= i - 1))
            return 0;
    }
    // The corners of the chain; through[k] is the through-point of the
    // segment from corner k to corner k + 1 (none for a line).
    std::vector<gp_Pnt> corners;
    std::vector<std::optional<gp_Pnt>> through;
    std::optional<gp_Pnt> pending;
    size_t nextArc = 0;
    // Splits the points into corners and through-points, keeping through one shorter than corners.
    // Example: points 0 to 3 with arc 1 give corners 0, 2, 3 and through-points 1 and none, that
    // is an arc and then a line.
    for (int i = 0; i < n; ++i) {
        if (nextArc < sketch.arcs.size() && sketch.arcs[nextArc] == i) {
            pending = point(i);
            ++nextArc;
            continue;
        }
        if (pending) {
            corners.push_back(point(i));
            through.push_back(pending);
            pending.reset();
        } else if (corners.empty() || corners.back().Distance(point(i)) > 1e-6) {
            // A point within 1e-6 of the last corner is dropped, as it would make a line of no
            // length. The end of an arc is not filtered here, because its through-point needs a
            // partner; coinciding ends are refused later.
            if (!corners.empty())
                through.emplace_back();
            corners.push_back(point(i));
        }
    }
    const bool anyArc = !sketch.arcs.empty();
    // Closing adds a line back to the first corner unless the chain already ends there. Two
    // corners close only when an arc is present, as two lines would run over each other.
    if (sketch.closed && (corners.size() > 2 || (anyArc && corners.size() == 2)) &&
        corners.back().Distance(corners.front()) > 1e-6) {
        corners.push_back(corners.front());
        through.emplace_back();
    }
    // Shared vertices keep the edges connected.
    std::vector<TopoDS_Vertex> vertices;
    for (size_t i = 0; i < corners.size(); ++i) {
        // In a closed sketch the last corner reuses the first vertex, so the ends meet in one
        // vertex and not in two at the same spot.
        const bool wraps = sketch.closed && i + 1 == corners.size() && i > 0 &&
                           corners[i].Distance(corners.front()) <= 1e-6;
        vertices.push_back(wraps ? vertices.front() : BRepBuilderAPI_MakeVertex(corners[i]).Vertex());
    }
    int made = 0;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        if (through[i]) {
            if (corners[i].Distance(corners[i + 1]) <= 1e-6)
                return 0;
            GC_MakeArcOfCircle arc(corners[i], *through[i], corners[i + 1]);
            // Fails when the three points give no circle, for instance when they lie on a line;
            // the sketch is then refused as a whole.
            if (!arc.IsDone())
                return 0;
            BRepBuilderAPI_MakeEdge edge(arc.Value(), vertices[i], vertices[i + 1]);
            if (!edge.IsDone())
                return 0;
            builder.Add(compound, edge.Edge());
            ++made;
            continue;
        }
        BRepBuilderAPI_MakeEdge edge(vertices[i], vertices[i + 1]);
        if (!edge.IsDone())
            continue;
        builder.Add(compound, edge.Edge());
        ++made;
    }
    // Set only on success, together with the shape. The negated sketch id marks the record: sketch
    // 3 has edges record -3.
    sketch.edges.id = -sketch.id;
    sketch.edges.name.clear();
    sketch.edges.shape = compound;
    return made;
}
}  // namespace

int PartData::AddSketch(const std::u16string& name, const std::vector<double>& points, bool closed,
                        const std::vector<int>& arcs)
{
    SketchData sketch;
    sketch.id = nextSketchId;
    sketch.name = name;
    sketch.points = points;
    sketch.arcs = arcs;
    sketch.closed = closed;
    // The sketch id is taken from the counter only after the edges exist, so a refused sketch uses
    // up no id and leaves the part unchanged.
    if (BuildSketchEdges(sketch) == 0)
        return 0;
    ++nextSketchId;
    // Counted from the finished compound, so the ids follow the order of its edge map, as they do
    // for bodies.
    const int n = CountEdges(sketch.edges.shape);
    for (int i = 0; i < n; ++i)
        sketch.edges.edgeIds.push_back(nextEdgeId++);
    sketches.push_back(std::move(sketch));
    return sketches.back().id;
}

const SketchData* PartData::FindSketch(int id) const
{
    for (const auto& s : sketches)
        if (s.id == id)
            return &s;
    return nullptr;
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

// Returns the body's id, not its index. Ids come from counters that only move forward here, so the
// ids of a removed body are not given out again.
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

// Takes the record by value and overwrites whatever id it carried. The id is read back from the
// list because cs has been moved from.
int PartData::AddCoordinateSystem(CoordinateSystemData cs)
{
    cs.id = nextCoordinateSystemId++;
    coordinateSystems.push_back(std::move(cs));
    return coordinateSystems.back().id;
}

// Matches the exact name, case included, and returns the first hit or null. The pointer is good
// until the variable list changes.
VariableData* PartData::FindVariable(const std::u16string& name)
{
    for (auto& v : variables)
        if (v.name == name)
            return &v;
    return nullptr;
}

} // namespace zavek::host
