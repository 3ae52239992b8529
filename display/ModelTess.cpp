/*
 * Keeps a model as a tree of parts and faces and passes each display call down it: the model calls
 * its parts, and each part calls its faces. Triangles for collision tests are a separate copy of
 * the face vertices, made by CollectTriangles, which then updates the box from their bounds. That
 * copy does not follow later changes of the faces, so it has to be collected again. The rectangles
 * at the end build their own two-triangle meshes.
 */
#include "display/ModelTess.h"

#include <algorithm>

void TessTriangle::ComputeBounds()
{
    for (int k = 0; k < 3; ++k) {
        // The start values lie beyond the expected coordinates, so the first corner replaces both.
        // Corners with x of 2, 5 and 3 give min 2 and max 5. The result holds for coordinates
        // within +-1e9.
        min[k] = 1e9;
        max[k] = -1e9;
        for (const auto& corner : p) {
            min[k] = std::min(min[k], corner[k]);
            max[k] = std::max(max[k], corner[k]);
        }
    }
}

// ---------------------------------------------------------------- part

CModelTessPart::CModelTessPart() = default;

CModelTessPart::~CModelTessPart()
{
    // The list holds plain pointers, so the part deletes its faces itself before freeing the list.
    for (std::uint32_t i = 0; i < faces.Count(); ++i)
        delete faces[i];
    faces.Free();
}

CTessellationObjectFace* CModelTessPart::AddFace()
{
    auto* face = new CTessellationObjectFace;
    // Copied once at creation; later changes reach the face through the part's setters.
    face->lscFlag = lscFlag;
    face->color = color;
    face->transparency = transparency;
    faces.AddPtr(face);
    ++faceCount;
    return face;
}

// Applies a call or an assignment to each face: FOR_FACES(color = c) ends in faces[i]->color = c.
// The argument is pasted into the loop, so it must not use a variable named i of its own.
#define FOR_FACES(call)                                                                       \
    for (std::int32_t i = 0; i < faceCount && static_cast<std::uint32_t>(i) < faces.Count(); ++i) \
    faces[static_cast<std::uint32_t>(i)]->call

void CModelTessPart::SetColor(std::int32_t c)
{
    // Kept in the part as well, so that faces added later by AddFace start with the same colour.
    color = c;
    FOR_FACES(color = c);
}
void CModelTessPart::SetTransparency(double t)
{
    transparency = t;
    FOR_FACES(transparency = t);
}
void CModelTessPart::SetLscFlag(unsigned char flag)
{
    lscFlag = flag;
    FOR_FACES(lscFlag = flag);
}
// This and the calls below reach the faces only; the part's own mesh is left alone.
void CModelTessPart::SetVisible() { FOR_FACES(SetVisible()); }
void CModelTessPart::SetInvisible() { FOR_FACES(SetInvisible()); }
void CModelTessPart::MoveTo(double x, double y, double z) { FOR_FACES(MoveTo(x, y, z)); }
void CModelTessPart::MoveBy(double dx, double dy, double dz) { FOR_FACES(MoveBy(dx, dy, dz)); }
void CModelTessPart::RotateX(double a) { FOR_FACES(RotateX(a)); }
void CModelTessPart::RotateY(double a) { FOR_FACES(RotateY(a)); }
void CModelTessPart::RotateZ(double a) { FOR_FACES(RotateZ(a)); }
void CModelTessPart::SetOffset(double dx, double dy, double dz) { FOR_FACES(SetOffset(dx, dy, dz)); }
void CModelTessPart::ShowAt(double x, double y, double z) { FOR_FACES(ShowAt(x, y, z)); }
void CModelTessPart::PlaceAt(double x, double y, double z) { FOR_FACES(PlaceAt(x, y, z)); }

#undef FOR_FACES

// ---------------------------------------------------------------- model

CModelTess::CModelTess() = default;

CModelTess::~CModelTess()
{
    // Triangles are separate copies, so they are freed on their own. Deleting a part then deletes
    // its faces.
    FreeTriangles();
    for (std::uint32_t i = 0; i < parts.Count(); ++i)
        delete parts[i];
    parts.Free();
}

#define FOR_PARTS(call)                                                                       \
    for (std::int32_t i = 0; i < partCount && static_cast<std::uint32_t>(i) < parts.Count(); ++i) \
    parts[static_cast<std::uint32_t>(i)]->call

void CModelTess::SetColor(std::int32_t c)
{
    color = c;
    FOR_PARTS(SetColor(c));
}
void CModelTess::SetTransparency(double t)
{
    transparency = t;
    FOR_PARTS(SetTransparency(t));
}
void CModelTess::SetLscFlag(unsigned char flag)
{
    lscFlag = flag;
    FOR_PARTS(SetLscFlag(flag));
}
void CModelTess::SetVisible() { FOR_PARTS(SetVisible()); }
void CModelTess::SetInvisible() { FOR_PARTS(SetInvisible()); }
void CModelTess::MoveTo(double x, double y, double z) { FOR_PARTS(MoveTo(x, y, z)); }
void CModelTess::MoveBy(double dx, double dy, double dz) { FOR_PARTS(MoveBy(dx, dy, dz)); }
void CModelTess::RotateX(double a) { FOR_PARTS(RotateX(a)); }
void CModelTess::RotateY(double a) { FOR_PARTS(RotateY(a)); }
void CModelTess::RotateZ(double a) { FOR_PARTS(RotateZ(a)); }
void CModelTess::SetOffset(double dx, double dy, double dz) { FOR_PARTS(SetOffset(dx, dy, dz)); }
void CModelTess::ShowAt(double x, double y, double z) { FOR_PARTS(ShowAt(x, y, z)); }
void CModelTess::PlaceAt(double x, double y, double z) { FOR_PARTS(PlaceAt(x, y, z)); }

#undef FOR_PARTS

void CModelTess::SetTriangulation(CFaceTRNG* mesh)
{
    auto* part = new CModelTessPart;
    parts.AddPtr(part);
    // Set, not raised, so the model must have no parts yet: with an earlier part in the list, the
    // loops would stop before the new one.
    partCount = 1;
    CTessellationObjectFace* face = part->AddFace();
    face->SetTriangulation(mesh);
    // Read after the mesh is set, so that part and model take the colour the face has then.
    part->color = face->color;
    color = part->color;
    FreeTriangles();
}

void CModelTess::FreeTriangles()
{
    // The box is not reset here; it keeps its last values until UpdateBox runs.
    for (std::uint32_t i = 0; i < triangles.Count(); ++i)
        delete triangles[i];
    triangles.Free();
}

void CModelTess::CollectTriangles()
{
    FreeTriangles();
    for (std::int32_t pi = 0; pi < partCount && static_cast<std::uint32_t>(pi) < parts.Count(); ++pi) {
        CModelTessPart* part = parts[static_cast<std::uint32_t>(pi)];
        for (std::int32_t fi = 0; fi < part->faceCount && static_cast<std::uint32_t>(fi) < part->faces.Count(); ++fi) {
            CTessellationObjectFace* face = part->faces[static_cast<std::uint32_t>(fi)];
            // Steps through whole triangles only: with 7 vertices v takes 0 and 3, and the last
            // vertex is ignored. Writing v + 2 on the left avoids an unsigned underflow when there
            // are fewer than two vertices.
            for (std::uint32_t v = 0; v + 2 < face->vertices.Count(); v += 3) {
                auto* t = new TessTriangle;
                for (int c = 0; c < 3; ++c) {
                    const MeshPoint* p = &face->vertices[v + static_cast<std::uint32_t>(c)];
                    t->p[c][0] = p->x;
                    t->p[c][1] = p->y;
                    t->p[c][2] = p->z;
                }
                // A face with too few normals still gives its triangles, whose normal then stays
                // (0, 0, 0).
                if (v < face->normals.Count()) {
                    t->normal[0] = face->normals[v].x;
                    t->normal[1] = face->normals[v].y;
                    t->normal[2] = face->normals[v].z;
                }
                // Must come before UpdateBox, which reads only these bounds and not the corners.
                t->ComputeBounds();
                triangles.AddPtr(t);
            }
        }
    }
    UpdateBox();
}

void CModelTess::UpdateBox()
{
    for (int k = 0; k < 3; ++k) {
        box[k] = 1e9;
        box[k + 3] = -1e9;
    }
    for (std::uint32_t i = 0; i < triangles.Count(); ++i)
        for (int k = 0; k < 3; ++k) {
            // Minima sit at k and maxima at k + 3: x ranges of 0 to 2 and 1 to 5 give box[0] = 0
            // and box[3] = 5.
            box[k] = std::min(box[k], triangles[i]->min[k]);
            box[k + 3] = std::max(box[k + 3], triangles[i]->max[k]);
        }
}

// ---------------------------------------------------------------- rectangles

void CPlaneFace::BuildMesh(std::int32_t c)
{
    ClearMesh();
    double w = width / 2, h = height / 2;
    // Two triangles share the diagonal from (w, -h) to (-w, h), and both run counterclockwise seen
    // from +Z. A 10 x 4 rectangle has w = 5 and h = 2.
    const double corners[6][2] = {{w, -h}, {-w, h}, {-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (const auto& p : corners) {
        AddVertexNC(p[0], p[1], 0);
        AddNormal(0, 1, 0);
        indices.AddInt(vertexCount++);
    }
    // The host object is created after the mesh is complete, and shown last.
    CreateHostObject();
    Show(c);
}

void CBarTess::SetSize(double a, double b, double c)
{
    sizes[0] = a;
    sizes[1] = b;
    sizes[2] = c;
    // Planes i and i + 3 are opposite sides of equal size: 10, 20, 5 gives 10 x 20 for planes 0
    // and 3, 10 x 5 for 1 and 4, and 20 x 5 for 2 and 5. Only the sizes are stored; a mesh takes
    // them at its next BuildMesh.
    const double wh[6][2] = {{a, b}, {a, c}, {b, c}, {a, b}, {a, c}, {b, c}};
    for (int i = 0; i < 6; ++i) {
        planes[i].width = wh[i][0];
        planes[i].height = wh[i][1];
    }
}

void CBarTess::SetTransparency(double t)
{
    for (auto& p : planes)
        p.transparency = t;
}

void CBarTess::ShowFirstFace(double x, double y, double z, std::int32_t c)
{
    // Needs the sizes from SetSize. The mesh is built anew about the origin each time, so it has
    // to be moved afterwards.
    planes[0].BuildMesh(c);
    planes[0].MoveTo(x, y, z);
}
