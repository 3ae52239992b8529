#pragma once
// CFaceTRNG: the plain triangle mesh that every body shown in the host's 3D
// view passes through: three vertex records, three normal records and three
// edge records per triangle (vertices are not shared), a colour and a
// transparency. Item records are allocated one by one and owned by the mesh
// whose arrays hold them; after Append two meshes point at the same items
// and only one of them may free them.
#include <cstddef>
#include <cstdint>
#include <vector>

struct CPointTRNG {
  double x = 0, y = 0, z = 0;
  double reserved = 0;
};

struct CNormlTRNG {
  double x = 0, y = 0, z = 0;
  double reserved = 0;
};

struct CEdge_TRNG {
  CPointTRNG* from = nullptr;
  CPointTRNG* to = nullptr;
  CNormlTRNG* normalFrom = nullptr;
  CNormlTRNG* normalTo = nullptr;
  void* reserved = nullptr;
};

struct CTrianTRNG {
  CPointTRNG* vertex[3] = {nullptr, nullptr, nullptr};
  CNormlTRNG* normal[3] = {nullptr, nullptr, nullptr};
  CEdge_TRNG* edge[3] = {nullptr, nullptr, nullptr};
  std::vector<CEdge_TRNG*> innerEdges;    // made empty, filled by no operation
  std::vector<CPointTRNG*> innerPoints;   // made empty, filled by no operation
  unsigned char flag = 0;
};

class CFaceTRNG {
 public:
  CFaceTRNG();
  ~CFaceTRNG() = default;  // frees no items: FreeItems does
  CFaceTRNG(const CFaceTRNG&) = delete;
  CFaceTRNG& operator=(const CFaceTRNG&) = delete;

  // Adds one triangle: vertex and normal records made, edges 1-2, 2-3, 3-1.
  void AddTriangle(const double p1[3], const double p2[3], const double p3[3], const double n1[3],
                   const double n2[3], const double n3[3]);
  // Deletes every item record; the arrays are emptied.
  void FreeItems();
  // Forgets the items without freeing them (they belong to another mesh).
  void ForgetItems();
  // Appends the other mesh's items (shared, not copied); other unchanged.
  void Append(const CFaceTRNG& other);
  // Moves every vertex by (dx, dy, dz) in the NC system (g_LSC).
  void MoveLSC(double dx, double dy, double dz);
  // Turns every vertex and every normal about the NC Z axis through the NC
  // origin by the angle (radians).
  void RotateLSC(double angle);
  // Flat copies (new[]; the caller delete[]s them): x, y, z per vertex and
  // per normal. An empty mesh gives length 0, allocates nothing and leaves
  // colour and transparency unwritten.
  void ToArrays(double*& vertices, double*& normals, int& length, std::int32_t& colour,
                double& transparency) const;
  std::size_t TrianglesCount() const { return triangles.size(); }

  std::vector<CPointTRNG*> vertices;
  std::vector<CNormlTRNG*> normals;
  std::vector<CEdge_TRNG*> edges;
  std::vector<CTrianTRNG*> triangles;
  std::int32_t colour = 0;
  double transparency = 1.0;
  std::vector<CEdge_TRNG*> edges2;  // made empty, filled by no operation
};
