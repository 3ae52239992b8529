#pragma once
// Face groups of a machining region: connected host faces that the region
// turns into one offset sheet, with the shape measures that tell moved copies
// of a group apart, and the face keys that tie host faces to the faces of the
// kernel's part solid.
#include <string>
#include <vector>

#include "core/NodeList.h"
#include "platform/com/ComBase.h"
#include "platform/host/HostApi.h"

struct CFaceKey;
class CRegion3D;
class MbSolid;

// The host interfaces the region asks of picked faces, features and points.
using zavek::host::IRegionHostFace;
using zavek::host::IRegionHostFeature;
using zavek::host::IRegionHostPoint;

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
  // The same, done when a match first needs them (the faces are meshed for
  // nothing when the group has no other group to match).
  void CollectVerticesWhenMatched() { verticesPending_ = true; }
  // Total area and the lower corner of the faces' box.
  void Measure();
  // Whether the other group is this group moved; the move is then appended
  // to listCopies.
  bool MatchCopy(CFaceGroup& other, bool flag = false);
  // Copies of the solid at every copy offset, appended to the list.
  void AddCopies(MbSolid* solid, CNodeList& list) const;
  // The faces of the group and of every nested group, one reference each.
  void CollectObjects(CNodeList& list) const;
  // Keys of the group's faces (CFaceKey*, in the order of listFaces, faces
  // without a key left out), asked of the host once per group: a group lives
  // for one computation of the region.
  CNodeList& HostFaceKeys();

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

 private:
  bool verticesPending_ = false;
  bool keysMade_ = false;
  CNodeList keys_;  // CFaceKey*, owned
};

// The label under which a feature list shows a recognised group, e.g.
// " Карман" or " Фаска 2*45".
std::u16string FeatureGroupLabel(const CFaceGroup& group);

// The host face interface of a face object held in a list; null when the
// object has none.
ComPtr<IRegionHostFace> HostFaceOf(IUnknown* object);
// Lower corner and upper corner of the boxes of the faces' surfaces.
void GetHostFacesBox(const CNodeList& faces, double& x1, double& y1, double& z1, double& x2, double& y2,
                     double& z2);
// The key of a host face: surface points at the lower ends, the upper ends
// and the middle of its parameter ranges. A new record (the caller frees it).
CFaceKey* MakeHostFaceKey(IUnknown* face);
