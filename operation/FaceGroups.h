#pragma once
// Face groups of a machining region: connected host faces that the region
// turns into one offset sheet, with the shape measures that tell moved copies
// of a group apart, and the face keys that tie host faces to the faces of the
// kernel's part solid.
#include <string>
#include <vector>

#include "core/NodeList.h"
#include "platform/com/ComBase.h"

struct CFaceKey;
class CRegion3D;
class MbSolid;

// What the region asks of a host face of the part model (the face definition
// of the host's object model). Host face objects answer QueryInterface for it.
struct IRegionHostFace : IUnknown {
  static constexpr IID kIid = {0x7AA0E540, 0x0322, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
  // The name of the feature the face belongs to.
  virtual std::u16string FeatureName() = 0;
  virtual bool IsPlanar() = 0;
  virtual double Area() = 0;
  // Box of the face's surface: x1, y1, z1, x2, y2, z2 (world).
  virtual void SurfaceBox(double box[6]) = 0;
  // Parameter ranges of the surface and its point at (u, v) (world).
  virtual void ParamRanges(double& u0, double& u1, double& v0, double& v1) = 0;
  virtual void PointAt(double u, double v, double point[3]) = 0;
  // The faces share an edge.
  virtual bool IsConnected(IRegionHostFace* other) = 0;
  // The host's mesh of the face: points and their normals, x, y, z each.
  virtual void Mesh(std::vector<double>& points, std::vector<double>& normals) = 0;
};

// One point of a group's mesh, or a copy offset (x, y, z and a fourth value).
struct CGroupPoint {
  double x = 0, y = 0, z = 0, w = 0;
};

class CFaceGroup {
 public:
  CFaceGroup();
  ~CFaceGroup();
  CFaceGroup(const CFaceGroup&) = delete;
  CFaceGroup& operator=(const CFaceGroup&) = delete;

  // The distinct mesh points of the faces with their normals (matchable groups only).
  void CollectVertices();
  // Total area and the lower corner of the faces' box.
  void Measure();
  // Whether the other group is this group moved; the move is then appended
  // to listCopies.
  bool MatchCopy(CFaceGroup& other, bool flag = false);
  // Copies of the solid at every copy offset, appended to the list.
  void AddCopies(MbSolid* solid, CNodeList& list) const;
  // The faces of the group and of every nested group, one reference each.
  void CollectObjects(CNodeList& list) const;

  CNodeList listFaces;    // host faces, one reference each
  CNodeList listCopies;   // CGroupPoint*, owned: moves (dx, dy, dz, 0)
  CNodeList listPoints;   // CGroupPoint*, owned
  CNodeList listNormals;  // CGroupPoint*, owned
  double dArea = 0;
  double dRefX = 0, dRefY = 0, dRefZ = 0;
  bool isMatchable = true;
  int32_t nKind = 0;
  int32_t nOwnerType = 0;
  double dDistance = 0;
  double dAngle = 0;
  double dDiameter = 0;
  CNodeList listNested;  // CFaceGroup*, owned
};

// The host face interface of a face object held in a list; null when the
// object has none.
ComPtr<IRegionHostFace> HostFaceOf(IUnknown* object);
// Lower corner and upper corner of the boxes of the faces' surfaces.
void GetHostFacesBox(const CNodeList& faces, double& x1, double& y1, double& z1, double& x2, double& y2,
                     double& z2);
// The key of a host face: surface points at the lower ends, the upper ends
// and the middle of its parameter ranges. A new record (the caller frees it).
CFaceKey* MakeHostFaceKey(IUnknown* face);

// A picked feature or body of the host model: the boxes of its bodies.
struct IRegionHostFeature : IUnknown {
  static constexpr IID kIid = {0xEF4343FA, 0x985D, 0x4FE9, {0xAD, 0x5F, 0x43, 0x9B, 0xC8, 0xF9, 0x29, 0x58}};
  virtual int BodyCount() = 0;
  // Box of a body: x1, y1, z1, x2, y2, z2 (world); false when it has none.
  virtual bool BodyBox(int index, double box[6]) = 0;
};

// A picked point of the host model.
struct IRegionHostPoint : IUnknown {
  static constexpr IID kIid = {0x7AA0E540, 0x0320, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
  virtual void GetPoint(double& x, double& y, double& z) = 0;
};
