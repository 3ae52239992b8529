#pragma once
// CRegionNode: one node of the region-clearing tree of a Z level. A node
// holds a sub-region (its boundary, the islands inside it and their offsets
// by the tool radius), the passes that clear it, the moves into and between
// those passes, and child nodes for the sub-regions into which it falls
// apart while it is cleared.
//
// All geometry is 2D in NC coordinates at the node's level. A positive
// offset distance moves a closed contour inwards, a negative one outwards,
// boundaries and islands alike.
//
// Nodes live only within one level computation (CreateRegionPath).
#include <cstdint>
#include <map>
#include <vector>

#include "core/Contour.h"
#include "core/NodeList.h"

class CLevelVolume;
class CMill;
class MbContour;
class MbSolid;
class CParamPlungeZ;
namespace region_contour {
class KernelCopies;
}

// A point record: the plunge points of a level, the end points of
// finishing pieces.
struct RegionPoint {
  double x = 0, y = 0, z = 0;
  int tag = 0;
};

class CRegionNode {
 public:
  explicit CRegionNode(CContour* boundaryContour);
  ~CRegionNode();
  CRegionNode(const CRegionNode&) = delete;
  CRegionNode& operator=(const CRegionNode&) = delete;

  // ---- boundary and parameters
  void OwnBoundary();
  void SetBoundary(CContour* c);
  void SetInitialBoundary(CContour* c);
  CContour* GetBoundary() const { return boundaryOverride ? boundaryOverride : boundary; }
  void SetParams(int mode, double z, double zApproach, double clearance, double approachGap, double rapidMinDist,
                 double step, double toolRadius, int cycleType, unsigned char isReverse, unsigned char isAxisY,
                 unsigned char isZigReverse, unsigned char orderFlag, double sideAllowance,
                 unsigned char isBorderPass);
  // Takes the other node's solid, operation and parameters (the order flag
  // only when this node is no island-bypass node).
  void TakeParams(const CRegionNode& other);
  CRegionNode* GetRoot();
  CRegionNode* LastChild() const;

  // ---- island offsets
  void BuildIslandOffsets();
  void BuildIslandOffsetsWithAllowance();
  void BuildOpenIslandOffsets();
  void MergeIslandOffsets();
  // Copies of the islands that bound the tool in c: those whose element
  // starts lie strictly inside c and those whose offset by the tool radius
  // reaches into c; never the islands inside cutAway (the grown island c was
  // cut free of).
  void CopyIslandsInside(CContour* c, const CNodeList& source, const CContour* cutAway = nullptr);

  // ---- tree queries and walks
  double DistanceToStart(double x, double y);
  bool LastPassEnd(double& x, double& y);
  void FirstPassStart(double& x, double& y);
  CRegionNode* FindChildrenFirstLeaf();
  void MarkElements();
  void CollectPasses(CContour* target);
  void CollectPassesOwnFirst(CContour* target);
  void CollectRowPasses(CContour* target) { CollectPassesOwnFirst(target); }
  void CollectLoopEnds(CNodeList& list);
  void PruneEmptyChildren();
  void CollectEndPoints(CNodeList& list);
  void MergePlungePoints(CNodeList& list);
  // The boundary's marks against the node's solid and the reference outline
  // (nothing for a tool-centre boundary): with reduce, open stretches too
  // narrow for the tool count as wall; with clearWhenClosed, a boundary whose
  // initial copy has no open element stays closed all round; with withPart,
  // a side on the setup's part solid is a wall too.
  void MarkBoundaryIsSour(MbContour* k, bool reduce, bool clearWhenClosed, bool withPart);
  // Every pass (of the subtree, finishing nodes apart) becomes a plunge-
  // milling path with plunges plungeStepFactor x R apart; nothing below a
  // factor of 0.01.
  void ApplyPlungeMilling();

  // ---- what the node machined (strategy/RegionVolume.cpp)
  // The boundary becomes the outline the tool swept: the tool-centre contour
  // grown back by the tool radius (corners rounded by it). Nothing when the
  // initial boundary is open all round.
  void SweptOutline();
  // The contour offset inwards by the side allowance, as a new contour (a
  // copy when the offset fails); the node's side allowance becomes 0.
  CContour* ShrinkByAllowance(const CContour* c);
  // The volume the node machined at its level (its solid made when asked
  // for), or null: no passes, or the swept outline is the initial boundary
  // and no island lost its offset. The caller owns it.
  CLevelVolume* MachinedVolume(double taper);

  // ---- open boundaries, nested regions
  bool PrepareOpenBoundary(double r);
  bool IsInsideIsland(CContour* c);

  // ---- offset loops and finishing pass
  void BuildLoops();
  void BuildChildrenByNearest();
  bool SplitByOffset(double a, double b, double z, CNodeList& newNodes, CNodeList& replaced);
  // The room the tool's centre has inside what the islands grown by the
  // tool radius cover: where an island's outline bends round a space the
  // tool fits in and leaves it a mouth narrower than the tool (a hole
  // breaking out of a boss's side, a chamber behind a narrow neck), or where
  // grown islands close round such a space, they hold a hole that no pass of
  // the region reaches. Each hole inside the region's tool-centre area
  // becomes a node of its own (appended), with the hole as its tool-centre
  // boundary.
  void SplitOffIslandRooms(double z, CNodeList& newNodes);
  void AddIslandRings(CContour* q);
  void BuildFinishingPass(double spindle, double feed);

  // ---- medial axis (strategy/MedialAxis.cpp)
  void MedialAxisClearing();

  // ---- zigzag and rows
  void BuildZigzag();
  void BuildRows();
  void MakeZigzagLinesX(MbContour* k, CNodeList& out);
  void MakeZigzagLinesY(MbContour* k, CNodeList& out);
  void MakeRowLinesX(MbContour* k, CNodeList& out);
  void MakeRowLinesY(MbContour* k, CNodeList& out);
  void AssembleZigzagPasses(MbContour* k, CNodeList& lines);
  void AssembleRowPasses(MbContour* k, CNodeList& lines);
  void GroupPiecesIntoColumns(CNodeList& pieces, CNodeList& out);
  bool SplitPassAtIslands(MbContour* pass, CNodeList& out);
  void AppendIslandLoop(MbContour* pass, CNodeList& out, double tPass, double tIsland);
  void LinkAlongContour(MbContour* k, CContour* prev, double tNext, double tPrev, bool sameColumn);
  void RapidOverOpenIslands(CNodeList& list);

  // ---- links, entries, plunges
  void BuildLinks();
  // Links for every node of the subtree that has passes without them (the
  // children cleared before their parent's own passes get theirs here).
  void CompleteLinks();
  void BuildFirstEntry(double x, double y);
  // The link into pass i (o, the pass itself) from the tool at (x, y).
  void BuildLink(int i, CContour* o, double x, double y, CNodeList& target);
  void FindEntryPoint(CContour* pass, double x, double y, double c, double& ox, double& oy);
  // Feed links that keep the swept tool inside the tool-centre area and off
  // the islands grown by the tool radius.
  MbContour* ToolCentreArea();
  bool IsFeedPathClear(MbContour* path, MbContour* along);
  bool IsFeedLinkClear(double x1, double y1, double x2, double y2);
  CContour* FeedLinkAroundIsland(double x1, double y1, double x2, double y2);
  // The body the tool sweeps along a straight link at the node's level (a
  // box of its width up from the level) leaves the setup's part solid alone.
  bool LinkBodyMissesPart(double x1, double y1, double x2, double y2);
  // The tool standing at a point of the level, up to `height` above it,
  // leaves the setup's part solid alone.
  bool ToolAtPointMissesPart(double x, double y, double z, double height);
  // The tool rising at (x1, y1) from the level to `top`, moving across at
  // that height and coming down at (x2, y2) leaves the setup's part alone.
  bool HopMissesPart(double x1, double y1, double x2, double y2, double top);
  // The highest material of the setup's part within the tool's radius (less
  // the part mesh's tolerance) of the line seen from above: -infinity where
  // there is none or no part is given, NaN when it cannot be told.
  double PartTopAlong(double x1, double y1, double x2, double y2);
  // The link at the level from (x, y) into pass i (o), which starts at
  // (p0x, p0y), for offset loops and the medial axis; `made` false: the
  // tool has to go over.
  CContour* DirectLink(int i, CContour* o, double x, double y, double p0x, double p0y, bool& made);
  // A sub-region's link line crosses the root's first and last loops at most
  // where it begins or ends (a child of the root) or not at all.
  bool KeepsInsideRootLoops(MbContour* line, region_contour::KernelCopies& kernel);
  static bool CheckHelixFits(CRegionNode* node, double x, double y, CParamPlungeZ* record);
  static void BuildPlunge(CRegionNode* node, double x, double y, bool first);

  // ---- approach arcs and loop entries
  double AddLeadInArc(CContour* pass);
  CContour* ExtendOpenChain(bool atEnd, CContour* c);
  bool IsRectangular() const;
  void AddLoopEntryAndExit(CNodeList& loops);

  // ---- fields
  double distToPoint = 0;
  unsigned char isToolCentre = 0;
  unsigned char isPartlyOpen = 0;
  unsigned char isIslandBypass = 0;
  unsigned char isRingWide = 0;
  unsigned char isFinishAllowed = 1;
  unsigned char isFirstLoopKept = 1;
  CRegionNode* parent = nullptr;
  CMill* operation = nullptr;          // not owned
  CContour* boundary = nullptr;        // owned
  CContour* boundaryOverride = nullptr;  // owned
  CContour* boundaryInitial = nullptr;   // owned
  CNodeList islands;             // CContour*, owned
  CNodeList islandOffsets;       // CContour*, owned
  CNodeList openIslands;         // CContour*, owned
  CNodeList openIslandOffsets;   // CContour*, owned
  CNodeList areas;               // CContour*, owned
  MbSolid* partSolid = nullptr;  // not owned
  CNodeList passes;              // CContour*, owned
  CNodeList entries;             // CContour* or null, owned
  CNodeList links;               // CContour* or null, owned
  CNodeList children;            // CRegionNode*, owned
  int mode = 0;
  double z = 0;
  double zApproach = 0;
  double clearance = 0;
  double approachGap = 0;
  double rapidMinDist = 0;
  double step = 0;
  double toolRadius = 0;
  double sideAllowance = 0;
  double plungeStepFactor = 0;
  double layerDepth = 0;
  double zSection = 0;
  unsigned char isReverse = 0;
  unsigned char isAxisY = 0;
  unsigned char isZigReverse = 0;
  unsigned char isChildrenFirst = 0;
  unsigned char isBorderPass = 0;
  int cycleType = 0;
  unsigned char isPlungeNeeded = 0;
  unsigned char isTopLevel = 0;
  CContour* lastPiece = nullptr;  // owned
  int nPasses = 0;
  int nChildren = 0;
  unsigned char isIslandNear = 0;
  unsigned char isFinishNode = 0;
  unsigned char isIslandTouching = 0;
  CNodeList endPoints;    // RegionPoint*, owned
  CNodeList plungePoints; // RegionPoint*, owned

  // Where the entries of the level take the safety plane and the stock
  // outline from when no operation is given (values of the level driver).
  double safetyZ = 0;

 private:
  void OwnPart(CContour* target);
  void CollectSubtree(CContour* target, bool ownFirst);
  void OffsetList(const CNodeList& source, double d, CNodeList& target, bool touchTest);
  CRegionNode* MakeChild(CContour* b);
  double Hs() const;
  double Hq() const;
};

// While one lives, an island outline grown by a distance (the region nodes
// grow the same islands by the same distances again and again as the
// regions split) is computed once and copied after: same outline (element
// by element, bit for bit), same distance and level, same result.
class IslandOffsetMemo {
 public:
  IslandOffsetMemo();
  ~IslandOffsetMemo();
  IslandOffsetMemo(const IslandOffsetMemo&) = delete;
  IslandOffsetMemo& operator=(const IslandOffsetMemo&) = delete;
  // The memo in force, or null.
  static IslandOffsetMemo* Current();
  // A copy of the grown outline kept for the key; false when there is none.
  bool Find(const std::vector<std::uint64_t>& key, CContour*& copy) const;
  // Keeps a copy of the grown outline (null: the offset gave none).
  void Keep(std::vector<std::uint64_t> key, const CContour* grown);

 private:
  IslandOffsetMemo* previous_;
  std::map<std::vector<std::uint64_t>, CContour*> kept_;
};

// The node of the list to machine next from the point, or null.
CRegionNode* NearestRegionNode(CNodeList& nodes, double x, double y);

// Frees every point record of the list and empties it.
void FreePointList(CNodeList& points);
