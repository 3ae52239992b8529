#pragma once
// Whole models shown as groups of face meshes: CModelTess holds parts
// (CModelTessPart), each a list of faces, and the triangle list with bounds
// that collision tests read. CPlaneFace and CBarTess are the rectangles of
// the setup's safety levels.
#include <cstdint>

#include <string>

#include "display/TessellationObject.h"

class CFaceTRNG;

// One triangle of a model (world): corners, the first corner's normal and
// the bounds (0 when made).
struct TessTriangle {
    double p[3][3] = {};
    double normal[3] = {};
    double min[3] = {}, max[3] = {};
    // min / max of the three corners (start +1e9 / -1e9).
    void ComputeBounds();
};

class CModelTessPart : public CTessellationObjectFace {
public:
    CModelTessPart();
    ~CModelTessPart() override;

    // Own field, then each face's (nothing is sent).
    void SetColor(std::int32_t c);
    void SetTransparency(double t);
    void SetLscFlag(unsigned char flag);
    void SetVisible();
    void SetInvisible();
    void MoveTo(double x, double y, double z);
    void MoveBy(double dx, double dy, double dz);
    void RotateX(double a);
    void RotateY(double a);
    void RotateZ(double a);
    void SetOffset(double dx, double dy, double dz);
    void ShowAt(double x, double y, double z);
    void PlaceAt(double x, double y, double z);
    // A new face, owned, with the part's lscFlag, colour and transparency.
    CTessellationObjectFace* AddFace();
    // One face per face of the host part's bodies (of the one body `body`
    // when it is 0 or more), tessellated by the host (TessellateHostFace);
    // the part's own mesh is cleared. True.
    bool LoadBody(zavek::host::IPart* part, int body = -1);

    CCountedArray<CTessellationObjectFace*> faces{10};
    std::int32_t faceCount = 0;
};

class CModelTess : public CTessellationObjectFace {
public:
    CModelTess();
    ~CModelTess() override;

    void SetColor(std::int32_t c);
    void SetTransparency(double t);
    void SetLscFlag(unsigned char flag);
    void SetVisible();
    void SetInvisible();
    void MoveTo(double x, double y, double z);
    void MoveBy(double dx, double dy, double dz);
    void RotateX(double a);
    void RotateY(double a);
    void RotateZ(double a);
    void SetOffset(double dx, double dy, double dz);
    // Creates the missing host objects and shows every non-empty face.
    void ShowAt(double x, double y, double z);
    // Every face's vertices moved there, nothing sent (ShowAt sends them).
    void PlaceAt(double x, double y, double z);

    // On a new model: one part with one face made from the kernel mesh.
    void SetTriangulation(CFaceTRNG* mesh);
    // Rebuilds the triangles and the box from the faces.
    void CollectTriangles();
    // The box from the triangles' bounds (+1e9 / -1e9 without triangles).
    void UpdateBox();
    void FreeTriangles();

    double box[6] = {0, 0, 0, 0, 0, 0};  // min x, y, z, max x, y, z (world)
    CCountedArray<CModelTessPart*> parts{10};
    std::int32_t partCount = 0;
    CCountedArray<TessTriangle*> triangles{100};
};

// Reads a host model file (a path relative to the add-in's folder or
// absolute) into a newly made model: a part document gives one part with the
// faces of all its bodies, an assembly one part per component (each body of
// its top part is a component). The document is opened unseen and read-only
// and closed again (a document that is already open is read and left open).
// rebuild: the host rebuilds the model first. False when the path cannot be
// made or the file not opened; true with no parts for a document of another
// type.
bool LoadModelTess(CModelTess& model, const std::u16string& fileName, bool rebuild);

// Fills the face from the host's tessellation of the part's face (world
// coordinates; a face flagged as NC takes the vertices and normals from NC);
// a face the host gave a colour and material of its own takes them. Arrays
// of the wrong type or size leave the face empty. The face is not shown.
void TessellateHostFace(CTessellationObjectFace& face, zavek::host::IPart* part, int faceId);

// A rectangle of width x height in the NC XY plane, centred on the origin.
class CPlaneFace : public CTessellationObjectFace {
public:
    CPlaneFace(double w = 0, double h = 0) : width(w), height(h) {}
    // Two triangles at z = 0, normals (0, 1, 0); creates the host object and shows.
    void BuildMesh(std::int32_t c);

    double width, height;
};

// Three sizes and six planes (the sides of a box).
class CBarTess : public CTessellationObjectFace {
public:
    // Planes (a, b), (a, c), (b, c), (a, b), (a, c), (b, c).
    void SetSize(double a, double b, double c);
    // Transparency of the six planes (not of the bar).
    void SetTransparency(double t);
    // The first plane built and moved to (x, y, z).
    void ShowFirstFace(double x, double y, double z, std::int32_t c);

    double sizes[3] = {0, 0, 0};
    CPlaneFace planes[6];
};
