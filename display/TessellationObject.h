#pragma once
// Display objects: meshes held by the add-in in world coordinates and
// mirrored into one temporary object of the host's 3D view each.
//
// Callers give NC coordinates (g_LSC); a point is converted to world once,
// when it enters a mesh. Colours are 0x00BBGGRR. A host transparency of 1.0
// draws an object fully opaque.
//
//   CTessellationObject        mesh arrays, placement, colour, host object
//   CTessellationObjectFace    triangle mesh (three vertices per triangle)
//   CTessellationObjectEdge    polylines (strips of points)
#include <cstdint>

#include "core/CountedArray.h"
#include "platform/com/ComBase.h"
#include "platform/host/HostApi.h"

class CFaceTRNG;

// A display vertex or normal. The tag is 0 in every mesh; path points handed
// to a polyline carry their colour in it.
struct MeshPoint {
    double x = 0, y = 0, z = 0;
    std::int32_t tag = 0;
};

// The points as the host takes them (x, y, z of each in order, moved by
// dx, dy, dz): VT_ARRAY|VT_R8 (VT_EMPTY when it cannot be made).
Variant MeshPointsVariant(const CCountedArray<MeshPoint>& points, double dx = 0, double dy = 0, double dz = 0);

// The transparency given to display objects made from now on (1 - p/100 of
// the simulation's percentage p); 0.5 at start.
extern double g_DisplayTransparency;

class CTessellationObject {
public:
    CTessellationObject();
    // Hides the host object (when it cannot be reached any more the object
    // is only let go) and frees the mesh.
    virtual ~CTessellationObject();
    CTessellationObject(const CTessellationObject&) = delete;
    CTessellationObject& operator=(const CTessellationObject&) = delete;

    // Deletes the host object from the view while a document is active (the
    // mesh stays); with no active document the host object stays.
    virtual void Hide();
    // Sends the mesh, colour and materials and makes the object visible;
    // nothing without host object.
    virtual void Show(std::int32_t color) = 0;

    // Deletes every vertex and normal and frees the arrays; host object,
    // placement and colour stay.
    void ClearMesh();
    void SetVisible();
    void SetInvisible();
    // Rigid moves (NC), then Show. MoveTo does nothing without host object.
    void MoveBy(double dx, double dy, double dz);
    void MoveTo(double x, double y, double z);
    void SetOffset(double dx, double dy, double dz);
    // Nothing for an empty mesh; otherwise creates the host object when
    // missing, then MoveTo.
    void ShowAt(double x, double y, double z);
    // The vertices moved as MoveTo moves them (with or without host object),
    // nothing sent: the host keeps showing the mesh where it was until the
    // next Show, MoveTo or ShowAt.
    void PlaceAt(double x, double y, double z);
    // Rotation to the absolute angle (radians) about the NC axis through
    // position, then Show. Nothing without vertices or within 1e-6 of the
    // angle last applied.
    void RotateX(double angle);
    void RotateY(double angle);
    void RotateZ(double angle);
    // Replaces the mesh by the kernel mesh's triangles (world coordinates).
    void SetTriangulation(CFaceTRNG* mesh);
    // Appends this mesh's triangles to the kernel mesh in this colour.
    void BuildTriangulation(CFaceTRNG* mesh);

    // Creates the host object when missing: ComError(E_POINTER) without a
    // factory of the active 3D view.
    void CreateHostObject();
    // The same, false (and nothing made) without a factory.
    bool TryCreateHostObject();
    // Appends an NC point as a world vertex (tag 0) with its index; and a
    // normal as it is.
    void AddVertexNC(double x, double y, double z);
    void AddVertexWorld(double x, double y, double z);
    void AddNormal(double x, double y, double z);

    ComPtr<zavek::host::ITemporaryMesh> hostObject;
    // The mesh, held by value: a vertex costs its 32 bytes, not a heap
    // record of its own and a pointer to it.
    CCountedArray<MeshPoint> vertices{1000};
    CCountedArray<std::int32_t> indices{1000};
    CCountedArray<MeshPoint> normals{1000};
    CCountedArray<std::int32_t> colors{1000};
    std::int32_t vertexCount = 0;
    double position[3] = {0, 0, 0};  // world
    double angleX = 0, angleY = 0, angleZ = 0;
    double offset[3] = {0, 0, 0};  // NC
    std::int32_t color = 0x6464FF;
    unsigned char singleColor = 0;
    double ambient = 0.5, diffuse = 0.6, specularity = 0.8, shininess = 0.8, transparency = 0.5, emission = 0.5;
    std::int32_t lineWidth = 1;
    unsigned char lscFlag = 1;

protected:
    // The host calls common to faces and polylines.
    void SendColorAndMaterials();
    // Hide of the base, also from the destructor.
    void HideHostObject();

private:
    void Translate(const double target[3]);
    // Turns every vertex by d in the NC plane of axes a, b (0 x, 1 y, 2 z).
    void RotateIn(int a, int b, double d);
};

class CTessellationObjectFace : public CTessellationObject {
public:
    // Sends the triangle mesh, colour and materials, enables, shows and
    // updates; a face whose colour is 0 keeps 0.
    void Show(std::int32_t color) override;
    // What Show sends, to any view object: the mesh given, the colour and
    // the face's materials; enabled, shown and updated.
    static void SendMesh(zavek::host::ITemporaryMesh& host, const Variant& vertices, const Variant& indices,
                         const Variant& normals, std::int32_t color, const CTessellationObject& materials);

protected:
    // Show with the mesh given (another face's, moved).
    void ShowMesh(std::int32_t color, const Variant& vertices, const Variant& indices, const Variant& normals);
};

class CTessellationObjectEdge : public CTessellationObject {
public:
    // Sends the polylines (with the strip colours unless singleColor is set),
    // colour, materials (always opaque) and line width; shows.
    void Show(std::int32_t color) override;
    virtual void SetAllVisible() { SetVisible(); }
    virtual void SetAllInvisible() { SetInvisible(); }

    // One strip of two NC points; creates the host object (E_POINTER
    // without factory) and shows. With a host object already: only shows.
    void BuildLine(double x1, double y1, double z1, double x2, double y2, double z2, std::int32_t color);
    // One strip through the points (x, y, z first in each record, NC).
    void BuildArc(const CCountedArray<CountedPoint3D>& points, std::int32_t color);
    // One strip per run of equal colours (tags) of the NC points (records
    // stay the caller's); without a factory the polyline stays undrawn.
    void BuildPath(const CCountedArray<MeshPoint>& points);
};
