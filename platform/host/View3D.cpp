// The 3D view's scene of temporary objects, its factory, its update, the
// dump and the export.
#include "platform/host/View3D.h"

#include <algorithm>

#include "platform/com/SafeArray.h"
#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"

namespace zavek::host {

// ---------------------------------------------------------------- objects

int SceneObject::StripCount() const
{
    if (kind != Kind::Polyline)
        return 0;
    int strips = 0;
    // Each strip is its count followed by that many indices, so the walk jumps by count + 1: 3 0 1
    // 2 2 4 5 goes from 0 to 4 to 7 and gives two strips. It relies on SetPolyline having checked
    // the counts.
    for (size_t i = 0; i < indices.size(); i += static_cast<size_t>(indices[i]) + 1)
        ++strips;
    return strips;
}

// Both ends start at the first vertex, so no sentinel values are needed; min and max are left
// unset when false is returned.
bool SceneObject::Box(double min[3], double max[3]) const
{
    if (vertices.size() < 3)
        return false;
    for (int k = 0; k < 3; ++k)
        min[k] = max[k] = vertices[k];
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], vertices[i + k]);
            max[k] = std::max(max[k], vertices[i + k]);
        }
    return true;
}

const char* KindName(SceneObject::Kind kind)
{
    switch (kind) {
    case SceneObject::Kind::Mesh: return "mesh";
    case SceneObject::Kind::Polyline: return "polyline";
    default: return "empty";
    }
}

// ---------------------------------------------------------------- scene

int Scene::Add()
{
    // Ids only grow, so the id of a removed object never comes back and a handle that holds it
    // cannot reach a newer object. The entry starts as a hidden object of kind Empty.
    int id = nextId_++;
    objects_[id].id = id;
    return id;
}

SceneObject* Scene::Find(int id)
{
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

const SceneObject* Scene::Find(int id) const
{
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

bool Scene::Remove(int id)
{
    if (objects_.erase(id) == 0)
        return false;
    // Handles compare this count to know that their cached pointer may be stale; taking an object
    // out without counting it would leave them with a dangling pointer.
    ++removals_;
    return true;
}

int Scene::VisibleCount() const
{
    int n = 0;
    for (const auto& [id, o] : objects_)
        n += o.visible ? 1 : 0;
    return n;
}

int Scene::Add2D(Sketch2DObject object)
{
    // Ids are positions from 1; that holds because single sketch objects are not taken out, only
    // all of them in Close.
    object.id = static_cast<int>(sketch_.size()) + 1;
    sketch_.push_back(object);
    return object.id;
}

void Scene::Close()
{
    // Counts all objects as removed, so pointers kept from Find are known to be stale. A second
    // call adds 0 here.
    removals_ += objects_.size();
    objects_.clear();
    sketch_.clear();
    closed_ = true;
}

namespace {

std::string ColorText(int32_t color)
{
    // The low byte is red, so pure red prints as 0x0000FF.
    return os::FormatC("0x%06X", static_cast<unsigned>(color));
}

std::string Fixed(double v)
{
    return os::FormatFixed(v, 3);
}

} // namespace

std::string Scene::DumpText() const
{
    std::string s = "scene: " + std::to_string(objects_.size()) + " object(s), " + std::to_string(VisibleCount()) +
                    " visible\n";
    // The map is walked in id order, so the text does not depend on the order in which the objects
    // were changed.
    for (const auto& [id, o] : objects_) {
        s += "  object " + std::to_string(id) + " " + KindName(o.kind) + ": vertices " +
             std::to_string(o.VertexCount());
        if (o.kind == SceneObject::Kind::Mesh)
            s += ", triangles " + std::to_string(o.TriangleCount());
        if (o.kind == SceneObject::Kind::Polyline) {
            s += ", strips " + std::to_string(o.StripCount()) + ", width " + std::to_string(o.lineWidth);
            if (!o.stripColors.empty()) {
                s += ", strip colours";
                for (int32_t c : o.stripColors)
                    s += " " + ColorText(c);
            }
        }
        // This is the value that the pictures use as opacity: 1 is solid, 0 is not drawn.
        s += ", colour " + ColorText(o.color) + ", transparency " + os::FormatG(o.material[4]);
        s += o.visible ? ", visible" : ", hidden";
        double lo[3], hi[3];
        if (o.Box(lo, hi))
            s += ", box " + Fixed(lo[0]) + " " + Fixed(lo[1]) + " " + Fixed(lo[2]) + " .. " + Fixed(hi[0]) + " " +
                 Fixed(hi[1]) + " " + Fixed(hi[2]);
        s += "\n";
    }
    if (!sketch_.empty()) {
        int arcs = 0;
        for (const auto& o : sketch_)
            arcs += o.arc ? 1 : 0;
        s += "sketch: " + std::to_string(sketch_.size() - arcs) + " segment(s), " + std::to_string(arcs) + " arc(s)\n";
    }
    return s;
}

bool Scene::ExportObj(const std::string& path, std::string& error) const
{
    std::string s = "# 3D view: " + std::to_string(VisibleCount()) + " visible temporary object(s)\n";
    int base = 0;  // vertices written so far
    for (const auto& [id, o] : objects_) {
        // Skipped before base grows, because the vertex numbers in the file count written vertices
        // only.
        if (!o.visible || o.VertexCount() == 0)
            continue;
        s += "o object" + std::to_string(id) + "_" + KindName(o.kind) + "\n";
        int n = o.VertexCount();
        // The colour of each vertex: the object's, or its strip's.
        std::vector<int32_t> colours(static_cast<size_t>(n), o.color);
        if (o.kind == SceneObject::Kind::Polyline && !o.stripColors.empty()) {
            size_t strip = 0;
            // A vertex takes the colour of the strip that names it; where two strips share a
            // vertex, the later one wins.
            for (size_t i = 0; i < o.indices.size() && strip < o.stripColors.size(); ++strip) {
                size_t count = static_cast<size_t>(o.indices[i]);
                for (size_t k = 1; k <= count; ++k)
                    colours[static_cast<size_t>(o.indices[i + k])] = o.stripColors[strip];
                i += count + 1;
            }
        }
        for (int v = 0; v < n; ++v) {
            // Red lies in the lowest byte, so 0x0000FF is written as 1.0000 0.0000 0.0000.
            uint32_t c = static_cast<uint32_t>(colours[static_cast<size_t>(v)]);
            s += "v " + os::FormatG(o.vertices[3 * v]) + " " + os::FormatG(o.vertices[3 * v + 1]) + " " +
                 os::FormatG(o.vertices[3 * v + 2]) + " " + os::FormatFixed((c & 0xFF) / 255.0, 4) + " " +
                 os::FormatFixed(((c >> 8) & 0xFF) / 255.0, 4) + " " + os::FormatFixed(((c >> 16) & 0xFF) / 255.0, 4) +
                 "\n";
        }
        if (o.kind == SceneObject::Kind::Mesh) {
            // OBJ numbers vertices from 1 through the whole file: after an object of 4 vertices
            // base is 4, and index 0 of the next one becomes 5.
            for (size_t t = 0; t + 2 < o.indices.size(); t += 3)
                s += "f " + std::to_string(base + o.indices[t] + 1) + " " + std::to_string(base + o.indices[t + 1] + 1) +
                     " " + std::to_string(base + o.indices[t + 2] + 1) + "\n";
        } else {
            for (size_t i = 0; i < o.indices.size();) {
                size_t count = static_cast<size_t>(o.indices[i]);
                // A line needs two points; a shorter strip is left out, yet its count and indices
                // are still stepped over below.
                if (count >= 2) {
                    s += "l";
                    for (size_t k = 1; k <= count; ++k)
                        s += " " + std::to_string(base + o.indices[i + k] + 1);
                    s += "\n";
                }
                i += count + 1;
            }
        }
        base += n;
    }
    return os::WriteFileAtomic(path, s, &error);
}

// ---------------------------------------------------------------- reading arrays

namespace {

// The elements of a one-dimensional VARIANT array, read in place (the array
// stays locked while the view lives); empty for VT_EMPTY where allowed.
template <class T>
class ArrayView {
public:
    ArrayView(const VARIANT& value, VARTYPE type, const char* what, bool emptyAllowed)
    {
        if (value.vt == VT_EMPTY && emptyAllowed)
            return;
        // The type must match exactly, since the elements are read in place as T without
        // conversion; an array passed by reference is refused as well.
        if (value.vt != (VT_ARRAY | type) || !value.parray || SafeArrayGetDim(value.parray) != 1)
            throw ComError(E_INVALIDARG, std::string(what) + ": a one-dimensional array of the right type is expected");
        const uint64_t n = SafeArrayElementCount(value.parray);
        // Nothing is locked for an array without elements, so array_ stays null and the destructor
        // has nothing to release. Such an array passes even where VT_EMPTY does not.
        if (n == 0)
            return;
        void* data = nullptr;
        const HRESULT hr = SafeArrayAccessData(value.parray, &data);
        if (hr < 0 || !data)
            throw ComError(E_INVALIDARG, std::string(what) + ": the array cannot be read");
        array_ = value.parray;
        data_ = static_cast<const T*>(data);
        size_ = static_cast<size_t>(n);
    }
    ~ArrayView()
    {
        if (array_)
            SafeArrayUnaccessData(array_);
    }
    ArrayView(const ArrayView&) = delete;
    ArrayView& operator=(const ArrayView&) = delete;

    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const { return data_[i]; }
    // Into the target, reusing its memory.
    void CopyTo(std::vector<T>& target) const { target.assign(begin(), end()); }

private:
    SAFEARRAY* array_ = nullptr;
    const T* data_ = nullptr;
    size_t size_ = 0;
};

struct Coordinates : ArrayView<double> {
    Coordinates(const VARIANT& value, const char* what, bool emptyAllowed)
        : ArrayView<double>(value, VT_R8, what, emptyAllowed)
    {
        // When this throws, the base is already built, so its destructor still unlocks the array.
        if (size() % 3 != 0)
            throw ComError(E_INVALIDARG, std::string(what) + ": the number of values is not a multiple of 3");
    }
};

// A handle to one scene object: it holds the id and the shared scene, and each call but Id and
// Delete goes through Live, so a deleted object or a closed document raises an error instead of
// touching freed memory.
class TemporaryMeshImpl final : public ComObjectBase<ITemporaryMesh> {
public:
    TemporaryMeshImpl(std::shared_ptr<Scene> scene, int id) : scene_(std::move(scene)), id_(id) {}

    bool SetMesh(const VARIANT& vertices, const VARIANT& indices, const VARIANT& normals, const VARIANT&) override
    {
        SceneObject& o = Live();
        // Checked where they lie, then copied once into the object's arrays.
        const Coordinates v(vertices, "mesh vertices", false);
        const ArrayView<int32_t> idx(indices, VT_I4, "mesh indices", false);
        const Coordinates n(normals, "mesh normals", true);
        if (idx.size() % 3 != 0)
            throw ComError(E_INVALIDARG, "mesh indices: the number of indices is not a multiple of 3");
        // The export and the pictures use the indices without a check, so they must be proved
        // here.
        CheckIndices(idx.begin(), idx.end(), v.size() / 3);
        if (!n.empty() && n.size() != v.size())
            throw ComError(E_INVALIDARG, "mesh normals: one normal per vertex is expected");
        // Nothing is written to the object before this point, so a refused call leaves the old
        // shape as it was.
        o.kind = SceneObject::Kind::Mesh;
        v.CopyTo(o.vertices);
        idx.CopyTo(o.indices);
        n.CopyTo(o.normals);
        // Colours of an earlier polyline would otherwise stay with the mesh.
        o.stripColors.clear();
        return true;
    }
    bool SetPolyline(const VARIANT& vertices, const VARIANT& indices, const VARIANT& stripColors) override
    {
        SceneObject& o = Live();
        const Coordinates v(vertices, "polyline vertices", false);
        const ArrayView<int32_t> idx(indices, VT_I4, "polyline indices", false);
        const ArrayView<int32_t> colours(stripColors, VT_I4, "strip colours", true);
        size_t strips = 0;
        for (size_t i = 0; i < idx.size(); ++strips) {
            // The count must fit in what follows it: in 2 0 1 3 4 the second count is 3 at
            // position 3, but only 5 - 3 - 1 = 1 value is left, so it is refused. This comes
            // before the range is formed, as CheckIndices reads all of it.
            if (idx[i] < 0 || static_cast<size_t>(idx[i]) > idx.size() - i - 1)
                throw ComError(E_INVALIDARG, "polyline indices: a strip runs past the end of the indices");
            size_t count = static_cast<size_t>(idx[i]);
            CheckIndices(idx.begin() + i + 1, idx.begin() + i + 1 + count, v.size() / 3);
            i += count + 1;
        }
        if (!colours.empty() && colours.size() != strips)
            throw ComError(E_INVALIDARG, "strip colours: one colour per strip is expected");
        o.kind = SceneObject::Kind::Polyline;
        v.CopyTo(o.vertices);
        idx.CopyTo(o.indices);
        o.normals.clear();
        colours.CopyTo(o.stripColors);
        return true;
    }
    bool SetColor(int32_t color, double ambient, double diffuse, double specularity, double shininess,
                  double transparency, double emission) override
    {
        SceneObject& o = Live();
        o.color = color;
        // The order must match SceneObject::material, whose readers pick values by position. The
        // values are not limited here; the picture clamps the one it uses.
        double m[6] = {ambient, diffuse, specularity, shininess, transparency, emission};
        std::copy(m, m + 6, o.material);
        return true;
    }
    bool SetLineWidth(const VARIANT& width) override
    {
        SceneObject& o = Live();
        Variant w(width);
        if (w.ChangeType(VT_I4) < 0 || w.lVal < 0)
            throw ComError(E_INVALIDARG, "line width: a non-negative integer is expected");
        o.lineWidth = w.lVal;
        return true;
    }
    void Enable(int flag) override { Live().enabled = flag != 0; }
    // This flag decides whether the object is counted as visible, exported and drawn; a new object
    // is hidden until it is set.
    void SetVisible(int64_t, int visible) override { Live().visible = visible != 0; }
    bool Delete() override
    {
        if (scene_->IsClosed())
            return true;  // the view and its objects are gone already
        // On an open scene a second Delete finds no object under the id and throws.
        if (!scene_->Remove(id_))
            throw ComError(E_FAIL, "the temporary object was deleted");
        return true;
    }
    bool Update(int, int) override
    {
        ++Live().updates;
        return true;
    }
    int Id() override { return id_; }

private:
    // The object in the scene: looked up once and kept while nothing has
    // been taken out of the scene since.
    SceneObject& Live()
    {
        if (scene_->IsClosed())
            throw ComError(E_FAIL, "the document of the temporary object is closed");
        // Adding objects does not move the others in a std::map, so only removals force a new
        // lookup. A lookup that finds nothing leaves object_ null, so later calls look again and
        // throw too.
        if (!object_ || removals_ != scene_->Removals()) {
            object_ = scene_->Find(id_);
            removals_ = scene_->Removals();
        }
        if (!object_)
            throw ComError(E_FAIL, "the temporary object was deleted");
        return *object_;
    }
    template <class It>
    static void CheckIndices(It first, It last, size_t vertexCount)
    {
        // One pass without a branch per index, so that it runs on whole
        // vectors: a negative index, widened and taken unsigned, lies past
        // any count of vertices too.
        const uint64_t count = vertexCount;
        bool outside = false;
        for (It i = first; i != last; ++i)
            outside |= static_cast<uint64_t>(static_cast<int64_t>(*i)) >= count;
        if (outside)
            throw ComError(E_INVALIDARG, "an index lies outside the vertices");
    }

    // Shared, so the scene can outlive its document and a handle kept too long can still ask
    // IsClosed.
    std::shared_ptr<Scene> scene_;
    int id_;
    SceneObject* object_ = nullptr;
    std::uint64_t removals_ = 0;
};

class TemporaryObjectsImpl final : public ComObjectBase<ITemporaryObjects> {
public:
    explicit TemporaryObjectsImpl(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
    ComPtr<ITemporaryMesh> CreateMesh() override
    {
        if (scene_->IsClosed())
            throw ComError(E_FAIL, "the document is closed");
        // Only an empty, hidden entry is made; the caller gives it a shape and shows it through
        // the handle.
        int id = scene_->Add();
        return ComPtr<ITemporaryMesh>(MakeComObject<TemporaryMeshImpl>(scene_, id).Get());
    }

private:
    std::shared_ptr<Scene> scene_;
};

class View3DImpl final : public ComObjectBase<IView3D> {
public:
    explicit View3DImpl(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
    bool Update() override
    {
        if (scene_->IsClosed())
            throw ComError(E_FAIL, "the document is closed");
        // The call draws nothing; it is only counted.
        scene_->NoteViewUpdate();
        return true;
    }

private:
    std::shared_ptr<Scene> scene_;
};

} // namespace

ComPtr<ITemporaryObjects> MakeTemporaryObjects(const std::shared_ptr<Scene>& scene)
{
    return ComPtr<ITemporaryObjects>(MakeComObject<TemporaryObjectsImpl>(scene).Get());
}

ComPtr<IView3D> MakeView3D(const std::shared_ptr<Scene>& scene)
{
    return ComPtr<IView3D>(MakeComObject<View3DImpl>(scene).Get());
}

std::shared_ptr<Scene> DocumentScene(IDocument* document)
{
    // A null document or one of another class gives null here, and so a null scene.
    auto* impl = dynamic_cast<DocumentImpl*>(document);
    return impl ? impl->Scene3D() : nullptr;
}

std::shared_ptr<Scene> PaintedScene(IDocument* document)
{
    auto* impl = dynamic_cast<DocumentImpl*>(document);
    if (!impl || !impl->Scene3D())
        return nullptr;
    if (impl->IsOpen()) {
        const int reference = impl->Reference();
        impl->Host().RaiseFrameEvent(reference, 6, [](IDocumentFrameNotify* s) { s->BeginScenePaint(); });
        impl->Host().RaiseFrameEvent(reference, 7, [](IDocumentFrameNotify* s) { s->EndScenePaint(); });
    }
    // The sinks have run by now, so the scene holds what they added while they were called.
    return impl->Scene3D();
}

} // namespace zavek::host
