#pragma once
// The 3D view of a host document: the scene of its temporary objects
// (triangle meshes and polylines that an add-in shows), the factory that
// makes them, the view's update, a text dump and an export for viewing.
// Host-side: the add-in reaches these only through HostApi.h.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostApi.h"

namespace zavek::host {

// One temporary object as the view holds it.
struct SceneObject {
    enum class Kind { Empty, Mesh, Polyline };

    int id = 0;
    Kind kind = Kind::Empty;
    std::vector<double> vertices;       // x, y, z per vertex
    std::vector<int32_t> indices;       // mesh: 3 per triangle; polyline: count, indices per strip
    std::vector<double> normals;        // mesh: x, y, z per vertex (or none)
    std::vector<int32_t> stripColors;   // polyline: one per strip, or none (the object's colour)
    int32_t color = 0;
    // ambient, diffuse, specularity, shininess, transparency, emission
    double material[6] = {0, 0, 0, 0, 1.0, 0};
    int lineWidth = 1;
    bool enabled = false;
    bool visible = false;
    int updates = 0;

    int VertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int TriangleCount() const { return kind == Kind::Mesh ? static_cast<int>(indices.size() / 3) : 0; }
    int StripCount() const;
    // The box of the vertices; false for an object without vertices.
    bool Box(double min[3], double max[3]) const;
};

const char* KindName(SceneObject::Kind kind);

// One 2D object drawn into the document: a segment (x1 y1 x2 y2) or an arc
// (centre x y, radius, start x y, end x y, direction) with its line style.
struct Sketch2DObject {
    int id = 0;
    bool arc = false;
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
    int direction = 0;
    int style = 0;
};

// The temporary objects of one document's 3D view, by id in creation order.
class Scene {
public:
    // A new empty object; its id.
    int Add();
    // The live object of the id, or null.
    SceneObject* Find(int id);
    const SceneObject* Find(int id) const;
    // Takes the object out; false when there is none.
    bool Remove(int id);
    // Objects taken out so far (Remove, Close): a pointer from Find stays
    // valid while this count is unchanged (the objects never move).
    std::uint64_t Removals() const { return removals_; }
    const std::map<int, SceneObject>& Objects() const { return objects_; }
    int Count() const { return static_cast<int>(objects_.size()); }
    int VisibleCount() const;
    // Redraws of the view (IView3D::Update).
    int ViewUpdates() const { return viewUpdates_; }
    void NoteViewUpdate() { ++viewUpdates_; }
    // 2D objects drawn into the document: the new one's id.
    int Add2D(Sketch2DObject object);
    const std::vector<Sketch2DObject>& Sketch() const { return sketch_; }
    // The document closed: every object is gone and no new one is made.
    void Close();
    bool IsClosed() const { return closed_; }

    // "scene: N object(s)" and one line per object: id, kind, counts,
    // colour, transparency, width, visibility and box (3 decimals).
    std::string DumpText() const;
    // Writes the visible objects as a Wavefront OBJ file (vertex colours
    // after the coordinates; meshes as faces, polylines as lines; one group
    // per object). False with error when the file cannot be written.
    bool ExportObj(const std::string& pathUtf8, std::string& error) const;

private:
    std::map<int, SceneObject> objects_;
    std::vector<Sketch2DObject> sketch_;
    int nextId_ = 1;
    int viewUpdates_ = 0;
    std::uint64_t removals_ = 0;
    bool closed_ = false;
};

// The factory and the view of a scene (the document objects hand them out).
ComPtr<ITemporaryObjects> MakeTemporaryObjects(const std::shared_ptr<Scene>& scene);
ComPtr<IView3D> MakeView3D(const std::shared_ptr<Scene>& scene);

// The scene of a host document; null for a document of another host or one
// without a 3D view.
std::shared_ptr<Scene> DocumentScene(IDocument* document);
// The scene of a host document as its view paints it: the document frame's
// sinks hear first that the scene is painted (notices 6 and 7), so that an
// add-in shows what it keeps until then. This host has no screen: its view
// is painted when something looks at it (a picture, an export or a dump of
// the scene), not on a redraw.
std::shared_ptr<Scene> PaintedScene(IDocument* document);

} // namespace zavek::host
