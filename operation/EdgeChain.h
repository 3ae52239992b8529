#pragma once
// Chains of edges of a solid and the face key.
//
// A chain is a run of edges of one solid, each joined to the next at an end;
// the free edges of a sheet give its boundary chains. The kind of a boundary
// chain is the way its sheet is extended past it: 1 straight along NC +Z, 0
// along the sheet's own surfaces. Chains do not own the edges they list: the
// edges belong to the edge set of the solid, which the chain keeps alive.
#include <functional>
#include <vector>
#include <memory>

#include "core/NodeList.h"

class CContour;
class MbCurveEdge;
class MbEdgeSet;
class MbFace;
class MbSolid;

class CEdgeChain {
 public:
  CEdgeChain();
  ~CEdgeChain();
  CEdgeChain(const CEdgeChain&) = delete;
  CEdgeChain& operator=(const CEdgeChain&) = delete;

  // An end of the first edge meets an end of the last one; false when empty.
  bool EndsTouch() const;
  // Every wall face of this chain is among the other chain's adjacent faces
  // (true without walls).
  bool FacesWithin(const CEdgeChain& other) const;
  // A planar sheet spanned by the chain (registered); null unless the chain
  // has edges and is planar.
  MbSolid* MakeCapSolid() const;
  // Switches the way the chain reads the edges that run against their curves
  // in their faces (their curves taken the other way round); a second call
  // turns them back.
  void FlipEdgeCurves();
  // Feature preparation against the part solid the chain was gathered from:
  // the projection on the NC XY plane at the chain's level, the adjacent
  // faces, the walls standing on the chain, the cap face closing it below,
  // heights, diameter and the feature kind (1 pocket, 2 open walls, 11 blind
  // hole, 21 through hole, 22 outer region).
  void Prepare(MbSolid* part);
  // Relates open walls of this chain to the other chain, at whose edges they
  // end: a slope (3), a chamfer (4, 41 round) with its width and angle, or a
  // fillet (5, 51 round). Always false.
  bool MatchWall(CEdgeChain& other);
  // One new key per wall face appended to the list (the caller frees them).
  void CollectFaceKeys(CNodeList& keys) const;

  CNodeList listEdges;     // const MbCurveEdge*, in chain order
  CNodeList listAdjacent;  // const MbFace*
  CNodeList listWalls;     // const MbFace*
  const MbFace* pCap = nullptr;
  int32_t nKind = 0;
  double dWallDistance = 0;
  double dWallAngle = 0;
  double dTopZ = 0, dBottomZ = 0;  // NC
  double FirstPoint[3] = {0, 0, 0};  // world
  double dAbsArea = 0, dSignedArea = 0, dLength = 0;
  double dDiameter = 0;
  bool isPlanar = false;
  bool isCapFound = false;
  CContour* pProjection = nullptr;  // owned
  bool isMixedOrientation = false;
  bool isCurvesFlipped = false;  // FlipEdgeCurves in force
  const MbSolid* pPart = nullptr;  // the solid Prepare read the faces of

  // The edge set of the solid the chain was collected from.
  std::shared_ptr<MbEdgeSet> edgeSet;
};

// A face identified by three points of its surface (world): at the lower ends
// of both parameter ranges, at the upper ends, at the middle; then the face.
// The nine doubles come first: the kernel gateway compares keys by them.
struct CFaceKey {
  double Low[3] = {0, 0, 0};
  double High[3] = {0, 0, 0};
  double Mid[3] = {0, 0, 0};
  void* pFace = nullptr;  // kernel face, or a host face object (one reference) where the owner says so
};
// The same record, or all nine coordinates within g_Tolerance.
bool FaceKeysEqual(const CFaceKey* a, const CFaceKey* b);

// ---- kernel operations on chains (operation/EdgeChain.cpp)

// Gathers the solid's free edges (or, with the horizontal flag, its planar
// edges whose ends differ in NC Z by less than 0.1) into chains appended to
// the list (new CEdgeChain records, the caller frees them); the number of
// edges gathered, 0 for null.
int CollectEdgeChains(MbSolid* solid, CNodeList& chains, bool horizontal);
// The feature chains of a part solid in the order a feature list shows
// them (pockets, open walls, outer regions, blind and through holes, slopes,
// chamfers, fillets, the rest), each prepared and related to its
// neighbours, only those with faces; appended to the list (the caller frees
// them). -1 and nothing appended when a chain has more than 1000 edges.
int RecognizeFeatureChains(MbSolid* part, CNodeList& chains);
// Frees every chain of the list and empties it.
void FreeEdgeChains(CNodeList& chains);
// Fills the measures of a chain: planarity, kind (extension mode), top and
// bottom Z, signed and absolute area about NC Z, length, first point.
void MeasureEdgeChain(CEdgeChain& chain);
// The solid extended by the distance past the chain's edges: mode 1 straight
// along NC +Z, mode 0 along its surfaces. The input solid is deleted (when
// registered); a new registered solid or null.
MbSolid* ExtendSolidEdges(MbSolid* solid, const CEdgeChain& chain, double distance, int mode);
// The same, the input solid left as it is (the kernel extends a copy of its
// own).
MbSolid* ExtendedSolidEdges(const MbSolid* solid, const CEdgeChain& chain, double distance, int mode);
// The same as work for another thread, the solid given when it runs: the
// chain's edges and the NC axis are taken here, on the calling thread; the
// work calls the kernel only and gives an unregistered solid or null (the
// caller registers it). The chain's edge set must outlive the work.
std::function<MbSolid*(const MbSolid&)> SolidEdgesExtension(const CEdgeChain& chain, double distance, int mode);
// Whether the sheet can be extended past the chain along its surfaces
// without running below the chain into the other solid. Sets the chain's
// kind to 0 when the extension can be made; then calls whenExtended (if
// any) before it looks for the other solid beside the extension.
bool ChainExtensionIsClear(MbSolid* other, MbSolid* sheet, double distance, CEdgeChain& chain,
                           const std::function<void()>& whenExtended = nullptr);

// ---- small solid helpers the region needs beside the gateway
// Merges the faces of the solid that lie on one surface, in place.
void UnifySolidFaces(MbSolid*& solid);
// Turns the sheet over in place.
void ReverseSolidShell(MbSolid* solid);
// The world point lies inside the solid (the gateway's PointInSolid).
bool PointInSolid(MbSolid* solid, double x, double y, double z);
// Indices of the faces of the solid whose three key points match a key.
std::vector<int> MatchingFaceIndices(MbSolid* solid, CNodeList& keys);
