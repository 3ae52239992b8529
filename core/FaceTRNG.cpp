/*
 * Collects triangles as separately allocated records, moves or turns them in the NC system and
 * hands them out as flat arrays. AddTriangle keeps normals parallel to vertices, which ToArrays
 * relies on when it pairs them by index. Moves and turns take each record into NC coordinates and
 * back through g_LSC. They act on the records themselves, so after Append they show in both
 * meshes.
 */
#include "core/FaceTRNG.h"

#include <cmath>

#include "core/LSC.h"

CFaceTRNG::CFaceTRNG() {
  normals.reserve(1000);
  edges.reserve(1000);
  triangles.reserve(1000);
}

void CFaceTRNG::AddTriangle(const double p1[3], const double p2[3], const double p3[3], const double n1[3],
                            const double n2[3], const double n3[3]) {
  const double* p[3] = {p1, p2, p3};
  const double* n[3] = {n1, n2, n3};
  CTrianTRNG* t = new CTrianTRNG;
  for (int k = 0; k < 3; ++k) {
    CPointTRNG* v = new CPointTRNG{p[k][0], p[k][1], p[k][2], 0};
    CNormlTRNG* m = new CNormlTRNG{n[k][0], n[k][1], n[k][2], 0};
    vertices.push_back(v);
    normals.push_back(m);
    t->vertex[k] = v;
    t->normal[k] = m;
  }
  for (int k = 0; k < 3; ++k) {
    int j = (k + 1) % 3;
    CEdge_TRNG* e = new CEdge_TRNG{t->vertex[k], t->vertex[j], t->normal[k], t->normal[j], nullptr};
    edges.push_back(e);
    t->edge[k] = e;
  }
  triangles.push_back(t);
}

// Of the meshes sharing items after Append, one calls this and the others ForgetItems; otherwise
// records are deleted twice.
void CFaceTRNG::FreeItems() {
  for (CPointTRNG* p : vertices) delete p;
  for (CNormlTRNG* p : normals) delete p;
  for (CEdge_TRNG* p : edges) delete p;
  for (CTrianTRNG* p : triangles) delete p;
  ForgetItems();
}

void CFaceTRNG::ForgetItems() {
  vertices.clear();
  normals.clear();
  edges.clear();
  triangles.clear();
  edges2.clear();
}

void CFaceTRNG::Append(const CFaceTRNG& other) {
  if (&other == this) return;
  vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  edges.insert(edges.end(), other.edges.begin(), other.edges.end());
  triangles.insert(triangles.end(), other.triangles.begin(), other.triangles.end());
}

// While g_LSC is invalid its transforms leave points unchanged, so the shift then runs along the
// world axes.
void CFaceTRNG::MoveLSC(double dx, double dy, double dz) {
  for (CPointTRNG* p : vertices) {
    g_LSC.WorldToLSC(p->x, p->y, p->z);
    p->x += dx;
    p->y += dy;
    p->z += dz;
    g_LSC.LSCToWorld(p->x, p->y, p->z);
  }
}

namespace {
// nx is kept aside because the new y still needs the old x. Positive angles turn
// counter-clockwise: 90 degrees takes (1, 0) to (0, 1).
void TurnAboutZ(double& x, double& y, double c, double s) {
  double nx = x * c - y * s;
  double ny = x * s + y * c;
  x = nx;
  y = ny;
}
}  // namespace

void CFaceTRNG::RotateLSC(double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  for (CPointTRNG* p : vertices) {
    g_LSC.WorldToLSC(p->x, p->y, p->z);
    TurnAboutZ(p->x, p->y, c, s);
    g_LSC.LSCToWorld(p->x, p->y, p->z);
  }
  // Normals are directions: turned by the rotation part alone (the NC
  // origin's image is subtracted on both sides).
  double ox = 0, oy = 0, oz = 0;
  g_LSC.WorldToLSC(ox, oy, oz);
  double wx = 0, wy = 0, wz = 0;
  g_LSC.LSCToWorld(wx, wy, wz);
  // With parallel axes and the NC origin at (100, 0, 0), the normal (1, 0, 0) maps to (-99, 0, 0);
  // subtracting the origin's image (-100, 0, 0) gives (1, 0, 0) again.
  for (CNormlTRNG* n : normals) {
    double x = n->x, y = n->y, z = n->z;
    g_LSC.WorldToLSC(x, y, z);
    x -= ox;
    y -= oy;
    z -= oz;
    TurnAboutZ(x, y, c, s);
    g_LSC.LSCToWorld(x, y, z);
    n->x = x - wx;
    n->y = y - wy;
    n->z = z - wz;
  }
}

// length counts doubles, not vertices: two triangles have 6 vertices and give 18.
void CFaceTRNG::ToArrays(double*& v, double*& n, int& length, std::int32_t& col, double& transp) const {
  length = static_cast<int>(3 * vertices.size());
  if (vertices.empty()) return;
  v = new double[static_cast<size_t>(length)];
  n = new double[static_cast<size_t>(length)];
  for (size_t i = 0; i < vertices.size(); ++i) {
    v[3 * i] = vertices[i]->x;
    v[3 * i + 1] = vertices[i]->y;
    v[3 * i + 2] = vertices[i]->z;
    const CNormlTRNG* m = i < normals.size() ? normals[i] : nullptr;
    n[3 * i] = m ? m->x : 0;
    n[3 * i + 1] = m ? m->y : 0;
    n[3 * i + 2] = m ? m->z : 0;
  }
  col = colour;
  transp = transparency;
}
