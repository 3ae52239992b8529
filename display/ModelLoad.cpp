// Host model files into model meshes: the part or assembly document is opened
// unseen, every face of its bodies tessellated by the host with its own colour
// and material, and the document closed.
#include <cstring>

#include "core/LSC.h"
#include "display/ModelTess.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "shell/HostConnection.h"

using zavek::host::IDocument;
using zavek::host::IPart;

namespace {

// The elements of a one-dimensional array VARIANT of the type; empty unless
// the count is a non-zero multiple of 3.
template <class T>
std::vector<T> ReadTriples(const VARIANT& v, VARTYPE type)
{
    // The elements are copied without conversion, so the caller must pair T with the type of the
    // same layout, as double with VT_R8 and int32_t with VT_I4.
    if (v.vt != (VT_ARRAY | type) || !v.parray || SafeArrayGetDim(v.parray) != 1)
        return {};
    uint64_t n = SafeArrayElementCount(v.parray);
    if (n == 0 || n % 3 != 0)
        return {};
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(v.parray, &data)) || !data)
        return {};
    std::vector<T> out(static_cast<const T*>(data), static_cast<const T*>(data) + n);
    SafeArrayUnaccessData(v.parray);
    return out;
}

std::u16string ModelPath(const std::u16string& fileName)
{
    std::u16string name = fileName;
    // Separators are unified first, so that a name starting with a backslash also counts as
    // absolute. Thus \a\b becomes /a/b and is returned as it is, while a\b becomes a/b and is
    // completed by MakeModuleFilePath.
    for (char16_t& c : name)
        if (c == u'\\')
            c = u'/';
    if (!name.empty() && name[0] == u'/')
        return name;
    return MakeModuleFilePath(name);
}

} // namespace

void TessellateHostFace(CTessellationObjectFace& face, IPart* part, int faceId)
{
    if (!part)
        return;
    // A face's own colour and material replace those it took from its part.
    zavek::host::FaceAppearanceData look;
    // When the host reports no appearance, the face keeps the colour and transparency that AddFace
    // gave it.
    if (part->FaceAppearance(faceId, look)) {
        face.color = look.color;
        face.ambient = look.ambient;
        face.diffuse = look.diffuse;
        face.specularity = look.specularity;
        face.shininess = look.shininess;
        face.transparency = look.transparency;
        face.emission = look.emission;
    }
    Variant vertices, indices, normals;
    if (!part->FaceTessellation(faceId, vertices, indices, normals))
        return;
    std::vector<double> v = ReadTriples<double>(vertices, VT_R8);
    std::vector<int32_t> idx = ReadTriples<int32_t>(indices, VT_I4);
    std::vector<double> n = ReadTriples<double>(normals, VT_R8);
    if (v.empty() || idx.empty() || n.empty())
        return;
    const size_t corners = v.size() / 3;
    // All indices are checked before the first vertex is added, so a bad one cannot leave a
    // half-built mesh. With 12 vertex values there are 4 corners and k may be 0 to 3; k = 3 also
    // needs 12 normal values, as it reads up to n[11].
    for (int32_t k : idx)
        if (k < 0 || static_cast<size_t>(k) >= corners || 3 * static_cast<size_t>(k) + 2 >= n.size())
            return;  // an index past the arrays: nothing rather than garbage
    for (int32_t k : idx) {
        double p[3] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
        double d[3] = {n[3 * k], n[3 * k + 1], n[3 * k + 2]};
        if (face.lscFlag) {
            // A direction must be turned but not shifted, and LSCToWorld does both. So the end
            // point p + d is converted as well and the difference taken, which cancels the shift:
            // with a pure shift of (10, 0, 0), p = (1, 0, 0) and d = (0, 0, 1) give (11, 0, 0) and
            // (11, 0, 1), and d stays (0, 0, 1). w must be formed before p is converted.
            double w[3] = {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
            g_LSC.LSCToWorld(p[0], p[1], p[2]);
            g_LSC.LSCToWorld(w[0], w[1], w[2]);
            for (int c = 0; c < 3; ++c)
                d[c] = w[c] - p[c];
        }
        // Shared corners are written out again for each triangle, so every three vertices in a row
        // form one triangle. CModelTess::CollectTriangles relies on this and does not read the
        // indices.
        face.AddVertexWorld(p[0], p[1], p[2]);
        face.AddNormal(d[0], d[1], d[2]);
        face.indices.AddInt(face.vertexCount++);
    }
}

bool CModelTessPart::LoadBody(IPart* part, int body)
{
    // Clears only the part's own mesh; faces already in the list stay, and new ones are added
    // after them.
    ClearMesh();
    if (!part)
        return true;
    for (int b = 0; b < part->BodyCount(); ++b) {
        if (body >= 0 && b != body)
            continue;
        for (int id : part->FaceIds(b)) {
            // The face joins the list before it is filled, so one whose tessellation fails remains
            // as an empty face.
            CTessellationObjectFace* face = AddFace();
            TessellateHostFace(*face, part, id);
        }
    }
    return true;
}

bool LoadModelTess(CModelTess& model, const std::u16string& fileName, bool rebuild)
{
    std::u16string path = ModelPath(fileName);
    if (path.empty()) {
        ShowHostError(u"!GetFileName");
        return false;
    }
    // Comes before the host is asked, so the old triangles are gone even when false is returned.
    model.FreeTriangles();
    if (!g_Api7Application)
        return false;
    auto documents = g_Api7Application->Documents();
    ComPtr<IDocument> document = documents->Find(path);
    // Remembered so that only a document opened by this call is closed at the end.
    const bool openedHere = !document;
    if (openedHere)
        document = documents->Open(path, false, true);
    if (!document)
        return false;
    auto addPart = [&model]() {
        auto* body = new CModelTessPart;
        // The model owns the part from here on. The list and partCount must grow together, because
        // the loops over the parts stop at the smaller of the two.
        model.parts.AddPtr(body);
        ++model.partCount;
        // These values must be set before LoadBody, since AddFace copies them into each face it
        // makes.
        body->SetLscFlag(model.lscFlag);
        body->SetColor(model.color);
        body->SetTransparency(model.transparency);
        return body;
    };
    const int type = document->Type();
    if (type == zavek::host::kDocumentPart) {
        if (ComPtr<IPart> part = document->TopPart()) {
            CModelTessPart* body = addPart();
            // Rebuilt before the faces are read, so that the tessellation comes from the rebuilt
            // model.
            if (rebuild)
                document->Rebuild();
            // Without a body number all bodies go into this one part.
            body->LoadBody(part.Get());
        }
    } else if (type == zavek::host::kDocumentAssembly) {
        // The components of the assembly, each a part of the model.
        if (ComPtr<IPart> top = document->TopPart()) {
            if (rebuild)
                document->Rebuild();
            for (int b = 0; b < top->BodyCount(); ++b)
                addPart()->LoadBody(top.Get(), b);
        }
    }
    if (openedHere)
        document->Close(false);
    return true;
}
