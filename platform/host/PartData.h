#pragma once
// The content of a host part document, as plain data: what a ".m3d" file
// holds and what the document objects of the host show to the add-in.
// Nothing here knows about COM; the document objects convert on the way out.
#include <TopAbs_ShapeEnum.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/FaceAppearance.h"

namespace zavek::host {

// Variant type codes a stored value may carry (the numbers of the VARIANT
// type tags, so that they convert one to one).
enum StoredType : uint16_t {
    kStoredEmpty = 0,
    kStoredI4 = 3,
    kStoredR8 = 5,
    kStoredBstr = 8,
    kStoredDispatch = 9,   // a model object of the part: its id in `integer`, its kind in `text`
                           // (kStoredKind...; empty: a coordinate system, as older files have it)
    kStoredBool = 11,
    kStoredUi4 = 19,
    kStoredInt = 22,
    kStoredUint = 23,
};

// One value of a storage record. Integers and booleans use `integer`
// (booleans as -1 / 0, the VARIANT_TRUE / VARIANT_FALSE convention),
// doubles `real`, texts `text` (UTF-16).
struct StoredValue {
    uint16_t type = kStoredEmpty;
    int64_t integer = 0;
    double real = 0.0;
    std::u16string text;

    static StoredValue I4(int32_t v) { StoredValue s; s.type = kStoredI4; s.integer = v; return s; }
    static StoredValue Int(int32_t v) { StoredValue s; s.type = kStoredInt; s.integer = v; return s; }
    static StoredValue Ui4(uint32_t v) { StoredValue s; s.type = kStoredUi4; s.integer = v; return s; }
    static StoredValue Uint(uint32_t v) { StoredValue s; s.type = kStoredUint; s.integer = v; return s; }
    static StoredValue Bool(bool v) { StoredValue s; s.type = kStoredBool; s.integer = v ? -1 : 0; return s; }
    static StoredValue R8(double v) { StoredValue s; s.type = kStoredR8; s.real = v; return s; }
    static StoredValue Text(std::u16string v) { StoredValue s; s.type = kStoredBstr; s.text = std::move(v); return s; }

    bool operator==(const StoredValue& o) const
    {
        return type == o.type && integer == o.integer && real == o.real && text == o.text;
    }
    bool operator!=(const StoredValue& o) const { return !(*this == o); }
};

// Kinds of the model objects a kStoredDispatch value refers to.
constexpr char16_t kStoredKindCoordinateSystem[] = u"";
constexpr char16_t kStoredKindFace[] = u"face";
constexpr char16_t kStoredKindEdge[] = u"edge";
constexpr char16_t kStoredKindVertex[] = u"vertex";
constexpr char16_t kStoredKindFeature[] = u"feature";
constexpr char16_t kStoredKindSketch[] = u"sketch";

// True for the type codes a record can keep.
bool IsStorableType(uint16_t type);

// A record of the document storage: an ordered list of named values in a section.
struct StoredRecord {
    std::u16string key;
    std::u16string section;
    std::vector<std::u16string> names;   // one per value
    std::vector<StoredValue> values;
};

// One item of the storage collection: records by key, in the order they were added.
struct StorageItemData {
    std::vector<StoredRecord> records;
    // A value of one counter of the whole process, taken anew whenever a
    // record is added or removed: a record's position found while it holds
    // is still the record's (a copy of the item holds the same records).
    uint64_t layout = NewLayout();

    StoredRecord* Find(const std::u16string& key);
    const StoredRecord* Find(const std::u16string& key) const;
    // The position of the first record of the key, or records.size().
    size_t IndexOf(const std::u16string& key) const;
    void RecordsChanged() { layout = NewLayout(); }
    static uint64_t NewLayout();
};

// A body of the part: an OCCT shape plus the stable ids of its faces, in the
// order TopExp::MapShapes(shape, TopAbs_FACE) lists them.
struct BodyData {
    int id = 0;                       // stable within the document
    std::string name;
    TopoDS_Shape shape;
    std::vector<int> faceIds;         // faceIds[i] names face i + 1 of the face map
    std::vector<int> edgeIds;         // likewise for the edge map
    std::vector<int> vertexIds;       // likewise for the vertex map
};

// A local coordinate system: origin and two axes (X and Z), in millimetres.
struct CoordinateSystemData {
    int id = 0;
    std::u16string name;
    double origin[3] = {0, 0, 0};
    double axisX[3] = {1, 0, 0};
    double axisZ[3] = {0, 0, 1};
};

// A sketch of the part: a chain of points (world coordinates, x, y, z per
// point), closed or open, joined by straight lines, except where a point is
// listed in `arcs`: that point is passed through by a circular arc from the
// point before it to the point after it. Its edges live in `edges`, a body of
// its own (id -id, no faces or vertices), so that they are found like body
// edges.
struct SketchData {
    int id = 0;
    std::u16string name;
    std::vector<double> points;
    std::vector<int> arcs;   // indices of through-points, ascending
    bool closed = false;
    BodyData edges;
};

// A model variable: name, note (marks and formula live in the note), value
// and the expression the host keeps for it (may be empty).
struct VariableData {
    std::u16string name;
    std::u16string note;
    double value = 0.0;
    std::u16string expression;
};

// The part's variable table: columns name variables, each row has a
// designation and one value per column.
struct VariableTableData {
    std::vector<std::u16string> columns;
    std::vector<std::u16string> rowDesignations;
    std::vector<std::vector<double>> rows;   // rows[r].size() == columns.size()

    bool Empty() const { return columns.empty() && rows.empty(); }
};

// Everything a part document holds.
struct PartData {
    int documentType = 4;                        // 4 part, 5 assembly
    std::vector<BodyData> bodies;
    int nextBodyId = 1;
    int nextFaceId = 1;
    int nextEdgeId = 1;
    int nextVertexId = 1;
    std::vector<CoordinateSystemData> coordinateSystems;
    int nextCoordinateSystemId = 1;
    std::vector<SketchData> sketches;
    int nextSketchId = 1;
    std::vector<VariableData> variables;
    VariableTableData variableTable;
    std::map<std::string, std::u16string> properties;   // "name", "designation", "material", "density", ...
    std::map<int, FaceAppearanceData> faceAppearance;  // by face id: the faces given a colour of their own
    std::vector<StorageItemData> storage;

    // Adds a body and gives its faces, edges and vertices new stable ids;
    // returns the body id.
    int AddBody(const TopoDS_Shape& shape, const std::string& name);
    // Gives the edges and vertices of a body new stable ids (a body read from
    // a file that has none).
    void NumberEdgesAndVertices(BodyData& body);
    // The body holding the face, edge or vertex of a stable id, with the
    // sub-shape's position in the body's map (from 1); null when none.
    const BodyData* FindFace(int id, int& position) const;
    const BodyData* FindEdge(int id, int& position) const;
    const BodyData* FindVertex(int id, int& position) const;
    const BodyData* FindBody(int id) const;
    const CoordinateSystemData* FindCoordinateSystem(int id) const;
    // Adds a coordinate system with a new id; returns the id.
    int AddCoordinateSystem(CoordinateSystemData cs);
    VariableData* FindVariable(const std::u16string& name);
    // Adds a sketch with a new id and new edge ids; returns the id, 0 when
    // the points give no edge or an arc cannot be made.
    int AddSketch(const std::u16string& name, const std::vector<double>& points, bool closed,
                  const std::vector<int>& arcs = {});
    const SketchData* FindSketch(int id) const;
};

// Builds a sketch's edges (its `edges` shape) from its points: one straight
// edge per pair of distinct successive points, one arc edge per through-point
// (from the point before it through it to the point after it), and a closing
// line when the sketch is closed. The number of edges made; 0 when an arc
// cannot be made (a through-point at either end of the chain, next to
// another one, or on the line of its arc's ends).
int BuildSketchEdges(SketchData& sketch);

// The map of a shape's sub-shapes of one kind (TopExp::MapShapes), kept for
// the few shapes asked for last: a body's faces, edges or vertices are found
// by their positions without mapping the whole body again for each (the
// region's set-up asks whether each two faces of a part share an edge). The
// shape is the key itself (its TShape, location and orientation), so no
// other shape can take its place while the map is kept. Safe across threads.
std::shared_ptr<const TopTools_IndexedMapOfShape> SubShapeMap(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind);

// Number of faces, edges and vertices of a shape as the maps count them.
int CountFaces(const TopoDS_Shape& shape);
int CountEdges(const TopoDS_Shape& shape);
int CountVertices(const TopoDS_Shape& shape);

} // namespace zavek::host
