// Display objects: the mesh base, faces and polylines.
#include "display/TessellationObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "core/VariantHelpers.h"
#include "display/HostView.h"
#include "platform/com/SafeArray.h"
#include "shell/Settings.h"

double g_DisplayTransparency = 0.5;

namespace {

void ToWorld(double p[3])
{
    g_LSC.LSCToWorld(p[0], p[1], p[2]);
}

void ToNC(double p[3])
{
    g_LSC.WorldToLSC(p[0], p[1], p[2]);
}

} // namespace

Variant MeshPointsVariant(const CCountedArray<MeshPoint>& points, double dx, double dy, double dz)
{
    // Written straight into the host's array (no zeroed copy in between).
    Variant result;
    // Three values a point must fit the 32-bit element count; beyond that the product would wrap
    // and the array would be too short for the loop.
    if (points.Count() > UINT32_MAX / 3)
        return result;
    // The elements start out unset, so the loop has to write every one: point 2 fills slots 6, 7
    // and 8. Tags are not passed on.
    SAFEARRAY* array = SafeArrayCreateVectorUnset(VT_R8, 0, points.Count() * 3);
    if (!array)
        return result;
    auto* values = static_cast<double*>(array->pvData);
    for (std::uint32_t i = 0; i < points.Count(); ++i) {
        values[3 * size_t{i}] = points[i].x + dx;
        values[3 * size_t{i} + 1] = points[i].y + dy;
        values[3 * size_t{i} + 2] = points[i].z + dz;
    }
    result.AttachArray(array);
    return result;
}

// ---------------------------------------------------------------- base

CTessellationObject::CTessellationObject()
{
    // position starts as the world place of the NC origin, the reference from which Translate
    // works out its first shift.
    ToWorld(position);
    transparency = g_DisplayTransparency;
}

CTessellationObject::~CTessellationObject()
{
    // An exception leaving a destructor would end the program, so a ComError from the host stops
    // here and the reference is still released below.
    try {
        HideHostObject();
    } catch (const ComError&) {
        // The host can no longer be asked (no application, a closed view):
        // the object is let go and the view drops it with its document.
    }
    hostObject.Reset();
    ClearMesh();
}

void CTessellationObject::Hide()
{
    HideHostObject();
}

void CTessellationObject::HideHostObject()
{
    if (!hostObject)
        return;
    // Without an active document the reference is kept, so a later Hide can still delete the
    // object from the view.
    if (DisplayActiveDocumentReference() == 0)
        return;
    hostObject->SetVisible(0, 0);
    hostObject->Delete();
    hostObject.Reset();
}

// The count is reset together with the arrays because mesh builders use it as the next index and
// ShowAt and the rotations read 0 as an empty mesh. The angles stay, so a rebuilt mesh counts as
// already turned to them.
void CTessellationObject::ClearMesh()
{
    vertices.Free();
    indices.Free();
    normals.Free();
    colors.Free();
    vertexCount = 0;
}

void CTessellationObject::SetVisible()
{
    if (hostObject)
        hostObject->SetVisible(0, 1);
}

void CTessellationObject::SetInvisible()
{
    if (hostObject)
        hostObject->SetVisible(0, 0);
}

// On return a host object exists. The exception covers both a missing factory and a factory that
// hands back no mesh.
void CTessellationObject::CreateHostObject()
{
    if (!TryCreateHostObject())
        throw ComError(E_POINTER, "no factory of temporary objects in the active 3D view");
}

bool CTessellationObject::TryCreateHostObject()
{
    // An existing object is reused, so the call can be repeated freely; after Hide has dropped it,
    // a new one is made.
    if (hostObject)
        return true;
    auto factory = DisplayObjectFactory();
    if (!factory)
        return false;
    hostObject = factory->CreateMesh();
    return static_cast<bool>(hostObject);
}

void CTessellationObject::AddVertexNC(double x, double y, double z)
{
    g_LSC.LSCToWorld(x, y, z);
    AddVertexWorld(x, y, z);
}

// Touches neither vertexCount nor indices: whoever adds vertices must keep both in step.
void CTessellationObject::AddVertexWorld(double x, double y, double z)
{
    vertices.Add(MeshPoint{x, y, z, 0});
}

void CTessellationObject::AddNormal(double x, double y, double z)
{
    normals.Add(MeshPoint{x, y, z, 0});
}

// Shifts by the difference between the target and the current position, both in world coordinates,
// so repeating a target moves nothing. Normals are directions and need no shift. Sending the
// result is up to the caller.
void CTessellationObject::Translate(const double target[3])
{
    double d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    for (std::uint32_t i = 0; i < vertices.Count(); ++i) {
        vertices[i].x += d[0];
        vertices[i].y += d[1];
        vertices[i].z += d[2];
    }
    for (int k = 0; k < 3; ++k)
        position[k] = target[k];
}

void CTessellationObject::MoveBy(double dx, double dy, double dz)
{
    // The step is given along the NC axes, which need not be parallel to the world's, so it is
    // added in NC and the sum converted back.
    double p[3] = {position[0], position[1], position[2]};
    ToNC(p);
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
    ToWorld(p);
    Translate(p);
    Show(color);
}

void CTessellationObject::MoveTo(double x, double y, double z)
{
    if (!hostObject)
        return;
    // The target is absolute: with an offset of (0, 0, 5), MoveTo(10, 0, 0) puts position at NC
    // (10, 0, 5), however often it is called.
    double p[3] = {x + offset[0], y + offset[1], z + offset[2]};
    ToWorld(p);
    Translate(p);
    Show(color);
}

// Takes effect at the next MoveTo, PlaceAt or ShowAt; nothing moves here.
void CTessellationObject::SetOffset(double dx, double dy, double dz)
{
    offset[0] = dx;
    offset[1] = dy;
    offset[2] = dz;
}

void CTessellationObject::PlaceAt(double x, double y, double z)
{
    double p[3] = {x + offset[0], y + offset[1], z + offset[2]};
    ToWorld(p);
    Translate(p);
}

void CTessellationObject::ShowAt(double x, double y, double z)
{
    if (vertexCount == 0)
        return;
    // Has to come first, since MoveTo returns at once without a host object.
    CreateHostObject();
    MoveTo(x, y, z);
}

// Works in polar form round position: each vertex goes to NC, its angle in the (a, b) plane grows
// by d, its radius and third coordinate stay, and it goes back to world. With d = pi/2 in the (x,
// y) plane, a vertex 2 away along x ends 2 away along y.
void CTessellationObject::RotateIn(int a, int b, double d)
{
    double p[3] = {position[0], position[1], position[2]};
    ToNC(p);
    for (std::uint32_t i = 0; i < vertices.Count(); ++i) {
        MeshPoint& v = vertices[i];
        double q[3] = {v.x, v.y, v.z};
        ToNC(q);
        double u = q[a] - p[a], w = q[b] - p[b];
        double phi = VectorAngle(0, 0, u, w);
        double rho = std::sqrt(u * u + w * w);
        q[a] = p[a] + rho * std::cos(phi + d);
        q[b] = p[b] + rho * std::sin(phi + d);
        ToWorld(q);
        v.x = q[0];
        v.y = q[1];
        v.z = q[2];
    }
}

void CTessellationObject::RotateX(double a)
{
    if (vertexCount == 0)
        return;
    // Only the difference from the last applied angle is turned: 0.5 followed by 0.7 turns by 0.2.
    // A skipped small change is not recorded, so a run of tiny steps adds up until it is large
    // enough to apply.
    double d = a - angleX;
    if (std::fabs(d) < g_Tolerance)
        return;
    angleX = a;
    RotateIn(1, 2, d);
    Show(color);
}

// Going from 0 to pi/2 takes a vertex lying along +z, at angle pi/2 in the (x, z) plane, to angle
// 0, which is +x.
void CTessellationObject::RotateY(double a)
{
    if (vertexCount == 0)
        return;
    double d = a - angleY;
    if (std::fabs(d) < g_Tolerance)
        return;
    angleY = a;
    // In the (x, z) plane the new angle is phi - d: a right-handed turn about Y.
    RotateIn(0, 2, -d);
    Show(color);
}

void CTessellationObject::RotateZ(double a)
{
    if (vertexCount == 0)
        return;
    double d = a - angleZ;
    if (std::fabs(d) < g_Tolerance)
        return;
    angleZ = a;
    RotateIn(0, 1, d);
    Show(color);
}

// The old mesh goes even when the new one is null, which leaves the object empty. Otherwise colour
// and transparency may also be replaced by the values the kernel call leaves in its arguments.
void CTessellationObject::SetTriangulation(CFaceTRNG* mesh)
{
    ClearMesh();
    if (!mesh)
        return;
    double* v = nullptr;
    double* n = nullptr;
    int length = 0;
    std::int32_t meshColor = color;
    double meshTransparency = transparency;
    CMathFacade().MeshToArrays(mesh, v, n, length, meshColor, meshTransparency);
    color = meshColor;
    transparency = meshTransparency;
    // A colour of 0 would stick, because ShowMesh never replaces it, so the colour from the
    // settings steps in.
    if (color == 0)
        color = static_cast<std::int32_t>(g_Settings.ColorMesh);
    // Storage for the mesh's points at once (a small mesh does not take a
    // growth step of a thousand).
    const auto points = static_cast<std::uint32_t>(std::max(length, 0) / 3);
    vertices.Reserve(points);
    normals.Reserve(points);
    indices.Reserve(points);
    colors.Reserve(points);
    for (int i = 0; i + 2 < length; i += 3) {
        AddVertexWorld(v[i], v[i + 1], v[i + 2]);
        AddNormal(n[i], n[i + 1], n[i + 2]);
    }
    // length counts doubles, three a point: 9 doubles make 3 points and the indices 0, 1, 2.
    vertexCount = length / 3;
    for (std::int32_t i = 0; i < vertexCount; ++i) {
        indices.AddInt(i);
        colors.AddInt(color);
    }
    // The two arrays filled by MeshToArrays belong to this method, which must free them with
    // delete[].
    delete[] v;
    delete[] n;
}

// Reads the vertices in stored order and ignores indices, so each three consecutive vertices must
// form a triangle. The count handed over is in vertices, not in doubles.
void CTessellationObject::BuildTriangulation(CFaceTRNG* mesh)
{
    std::uint32_t n = vertices.Count();
    if (!mesh || n == 0)
        return;
    double* v = new double[3 * n];
    double* nn = new double[3 * n];
    for (std::uint32_t i = 0; i < n; ++i) {
        v[3 * i] = vertices[i].x;
        v[3 * i + 1] = vertices[i].y;
        v[3 * i + 2] = vertices[i].z;
        // A mesh with fewer normals than vertices gets zero normals for the rest, so the array is
        // always filled.
        const MeshPoint* normal = i < normals.Count() ? &normals[i] : nullptr;
        nn[3 * i] = normal ? normal->x : 0;
        nn[3 * i + 1] = normal ? normal->y : 0;
        nn[3 * i + 2] = normal ? normal->z : 0;
    }
    std::int32_t c = color;
    CMathFacade().MeshAddTriangles(mesh, v, nn, static_cast<int>(n), &c);
    delete[] v;
    delete[] nn;
}

// Uses hostObject unchecked; the caller must have tested it.
void CTessellationObject::SendColorAndMaterials()
{
    hostObject->SetColor(color, ambient, diffuse, specularity, shininess, transparency, emission);
}

// ---------------------------------------------------------------- faces

void CTessellationObjectFace::Show(std::int32_t c)
{
    if (!hostObject)
        return;
    ShowMesh(c, MeshPointsVariant(vertices), MakeIntArrayVariant(indices), MeshPointsVariant(normals));
}

void CTessellationObjectFace::ShowMesh(std::int32_t c, const Variant& v, const Variant& i, const Variant& n)
{
    if (!hostObject)
        return;
    // Passing 0 to a coloured face sets its colour to 0, and from then on later calls cannot
    // change it through Show.
    if (color != 0)
        color = c;
    SendMesh(*hostObject, v, i, n, color, *this);
}

// The colour comes from c alone; m supplies the materials and its own colour is not read.
void CTessellationObjectFace::SendMesh(zavek::host::ITemporaryMesh& host, const Variant& v, const Variant& i,
                                       const Variant& n, std::int32_t c, const CTessellationObject& m)
{
    Variant unused;
    host.SetMesh(v, i, n, unused);
    host.SetColor(c, m.ambient, m.diffuse, m.specularity, m.shininess, m.transparency, m.emission);
    host.Enable(1);
    host.SetVisible(0, 1);
    host.Update(1, 0);
}

// ---------------------------------------------------------------- polylines

void CTessellationObjectEdge::Show(std::int32_t c)
{
    if (!hostObject)
        return;
    color = c;
    Variant v = MeshPointsVariant(vertices);
    Variant i = MakeIntArrayVariant(indices);
    Variant strips;
    if (!singleColor)
        strips = MakeIntArrayVariant(colors);
    // Overwrites the value taken at construction, and must do so before the materials are sent
    // below.
    transparency = 1.0;
    hostObject->SetPolyline(v, i, strips);
    SendColorAndMaterials();
    hostObject->SetLineWidth(Variant(static_cast<int>(lineWidth)));
    hostObject->Enable(1);
    hostObject->SetVisible(0, 1);
}

// Coordinates count only while there is no host object; to draw another line, Hide must first have
// dropped the old one.
void CTessellationObjectEdge::BuildLine(double x1, double y1, double z1, double x2, double y2, double z2,
                                        std::int32_t c)
{
    if (!hostObject) {
        ClearMesh();
        AddVertexNC(x1, y1, z1);
        AddVertexNC(x2, y2, z2);
        vertexCount = 2;
        // A strip is written as its number of points followed by their indices, here 2, 0, 1.
        indices.AddInt(2);
        indices.AddInt(0);
        indices.AddInt(1);
        CreateHostObject();
    }
    Show(c);
}

void CTessellationObjectEdge::BuildArc(const CCountedArray<CountedPoint3D>& points, std::int32_t c)
{
    if (!hostObject) {
        ClearMesh();
        std::int32_t n = static_cast<std::int32_t>(points.Count());
        vertexCount = n;
        indices.AddInt(n);
        for (std::int32_t k = 0; k < n; ++k) {
            indices.AddInt(k);
            AddVertexNC(points[static_cast<std::uint32_t>(k)].x, points[static_cast<std::uint32_t>(k)].y,
                        points[static_cast<std::uint32_t>(k)].z);
        }
        CreateHostObject();
    }
    Show(c);
}

void CTessellationObjectEdge::BuildPath(const CCountedArray<MeshPoint>& points)
{
    std::uint32_t n = points.Count();
    if (n == 0)
        return;
    if (!hostObject) {
        ClearMesh();
        vertexCount = static_cast<std::int32_t>(n);
        // Each run of equal tags becomes a strip with one colour. Three points with tags A, A, B
        // give the indices 2, 0, 1, 1, 2 and the colours A, B.
        for (std::uint32_t start = 0; start < n;) {
            std::uint32_t end = start + 1;
            while (end < n && points[end].tag == points[start].tag)
                ++end;
            indices.AddInt(static_cast<std::int32_t>(end - start));
            colors.AddInt(points[start].tag);
            for (std::uint32_t k = start; k < end; ++k)
                indices.AddInt(static_cast<std::int32_t>(k));
            start = end;
        }
        for (std::uint32_t k = 0; k < n; ++k)
            AddVertexNC(points[k].x, points[k].y, points[k].z);
        // Failure is allowed here: Show then does nothing, and the next BuildPath builds the mesh
        // again because there is still no host object.
        TryCreateHostObject();
    }
    Show(color);
}
