// Gateway: triangle meshes of faces and solids and their handling.
#include <vector>

#include "core/FaceTRNG.h"
#include "core/MathFacadeSolidInternal.h"

namespace {

// The registry holds untyped pointers, so p must be a mesh that Record stored as a CFaceTRNG;
// another type put in that registry would be cast wrongly here.
void DeleteMesh(void* p) {
  CFaceTRNG* m = static_cast<CFaceTRNG*>(p);
  m->FreeItems();
  delete m;
}

// ReleaseAll frees the meshes still recorded through this deleter.
const bool kDeleterInstalled = [] {
  CMathFacade::SetMeshDeleter(&DeleteMesh);
  return true;
}();

CFaceTRNG* Record(CFaceTRNG* m) {
  (void)kDeleterInstalled;
  // The deleter is set again at run time because the order of static initialisation between source
  // files is not fixed. Here it is in place before the mesh enters the registry.
  CMathFacade::SetMeshDeleter(&DeleteMesh);
  g_MeshRegistry.Append(m);
  return m;
}

void AddGrid(CFaceTRNG& mesh, const MbGrid& g) {
  // Both arrays are flat, nine doubles for a triangle (three corners of x, y, z): triangle 2
  // starts at index 18 and its second corner at 21.
  for (size_t t = 0; t < g.TrianglesCount(); ++t) {
    double p[9], n[9];
    for (int k = 0; k < 9; ++k) {
      p[k] = g.points[9 * t + k];
      n[k] = g.normals[9 * t + k];
    }
    mesh.AddTriangle(p, p + 3, p + 6, n, n + 3, n + 6);
  }
}

// All faces of the solid straight into the mesh (no per-face meshes are made
// and left behind).
void AddSolid(CFaceTRNG& mesh, const MbSolid& s) {
  std::vector<MbGrid> grids;
  // A failed triangulation leaves the mesh as it was, so SolidMesh still returns a recorded mesh,
  // only without triangles.
  if (!TriangulateSolid(s, MbMeshDefaultStep, grids)) return;
  for (const MbGrid& g : grids) AddGrid(mesh, g);
}

}  // namespace

CFaceTRNG* CMathFacade::NewMesh() { return Record(new CFaceTRNG); }

CFaceTRNG* CMathFacade::FaceMesh(const MbFace* face) {
  if (!face) return nullptr;
  CFaceTRNG* m = new CFaceTRNG;
  MbGrid g;
  // A failed triangulation gives an empty recorded mesh; null is returned for a null face alone.
  if (TriangulateFace(*face, MbMeshDefaultStep, g)) AddGrid(*m, g);
  return Record(m);
}

CFaceTRNG* CMathFacade::SolidMesh(MbSolid* s) {
  if (!s) return nullptr;
  CFaceTRNG* m = new CFaceTRNG;
  AddSolid(*m, *s);
  m->colour = static_cast<std::int32_t>(s->GetColor());
  return Record(m);
}

CFaceTRNG* CMathFacade::SolidsMesh(CNodeList& solids) {
  if (solids.IsEmpty()) return nullptr;
  // The whole list is checked before a mesh is made, so a null entry leaves no half-filled mesh in
  // the registry.
  for (CNode* n = solids.Head(); n; n = n->next)
    if (!n->Ptr()) return nullptr;
  CFaceTRNG* m = SolidMesh(static_cast<MbSolid*>(solids.Head()->Ptr()));
  // The first solid is already in the mesh. AddSolid sets no colour, so the colour of the first
  // solid stays for the whole mesh.
  for (CNode* n = solids.Head()->next; n; n = n->next) AddSolid(*m, *static_cast<MbSolid*>(n->Ptr()));
  return m;
}

void CMathFacade::MeshAddTriangles(CFaceTRNG* mesh, const double* v, const double* n, int count,
                                   const std::int32_t* colour) {
  if (!mesh || !v || !n) return;
  // The count is in vertices: 6 gives two triangles and reads 18 doubles from each array, and a
  // remainder of one or two vertices is dropped.
  for (int t = 0; t < count / 3; ++t) {
    const double* p = v + 9 * t;
    const double* q = n + 9 * t;
    mesh->AddTriangle(p, p + 3, p + 6, q, q + 3, q + 6);
    if (colour) mesh->colour = *colour;
  }
}

void CMathFacade::FreeMesh(CFaceTRNG* mesh) {
  // A mesh that is not in the registry is left alone, so a pointer freed earlier is not deleted
  // again. It leaves the registry before it is deleted, or ReleaseAll would meet a dangling
  // pointer.
  if (!mesh || !g_MeshRegistry.Contains(mesh)) return;
  g_MeshRegistry.Remove(mesh);
  DeleteMesh(mesh);
}

void CMathFacade::MeshToArrays(CFaceTRNG* mesh, double*& vertices, double*& normals, int& length,
                               std::int32_t& colour, double& transparency) {
  if (!mesh) return;
  mesh->ToArrays(vertices, normals, length, colour, transparency);
  // The mesh's own colour has the last word over what ToArrays put there.
  colour = mesh->colour;
}

void CMathFacade::MeshMoveLSC(CFaceTRNG* mesh, double dx, double dy, double dz) {
  if (mesh) mesh->MoveLSC(dx, dy, dz);
}

void CMathFacade::MeshRotateLSC(CFaceTRNG* mesh, double angle) {
  if (mesh) mesh->RotateLSC(angle);
}

void CMathFacade::SetMeshColor(CFaceTRNG* mesh, std::int32_t colour) {
  if (mesh) mesh->colour = colour;
}

void CMathFacade::SetMeshTransparency(CFaceTRNG* mesh, double transparency) {
  if (mesh) mesh->transparency = transparency;
}
