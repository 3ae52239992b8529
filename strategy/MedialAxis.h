#pragma once
// Medial-axis clearing (elementary cycle G403EL, the HSM scheme): the area
// that the tool centre may reach in a region node is cleared along its
// medial axis. The axis comes from the Voronoi diagram of the tool-centre
// boundary and the island offsets (Boost.Polygon, integer segment sites),
// is cut into branches, opened by a spiral around its point of largest
// clearance, walked into paths and cut by crescents of circles placed along
// each path (MedialAxisCircles.cpp); a pass along every wall loop of the
// area ends it.
//
// Scaled coordinates: a millimetre value v becomes trunc(v x 10000) (0.1
// micrometre per unit), which must fit a 32-bit signed integer.
//
// One clearing runs at a time: the settings are process-wide.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/NodeList.h"

class CContour;
class CElement;
class CRegionNode;
class MbContour;
struct MedialDiagramHolder;

// Settings of the medial-axis clearing, written by the Z-level operation from
// its G403EL cycle before it computes a level.
struct MedialAxisSettings {
  double step = 1.0;   // nominal advance of circles, spiral pitch, growth of junction circles
  double Rmin = 0.5;   // no circle below this clearance; lead-out length Rmin / 2
  double rmax = 1.0;   // largest radius of transition arcs
  bool line = false;   // transitions between arcs may be rapid
  double h = 1.0;      // lift of a rapid transition
  double lmin = 4.0;   // shortest transition made as a rapid
};
MedialAxisSettings& CurrentMedialAxisSettings();
// The part's tops along the ways crossed over the levels are kept from one
// level to the next for the part and system they were found for; a new
// computation starts without them.
void ForgetMedialAxisCrossings();
// The diagrams of the latest sites are kept (each with its sites, the
// newest few): a builder with the same sites takes the kept one.
void ForgetMedialAxisDiagrams();

constexpr double kMedialScale = 10000.0;

struct MedialPoint {
  double x = 0, y = 0;
};

struct MedialCircle {
  double x = 0, y = 0, r = 0;
};

// One kept edge of the medial axis.
struct MedialBranch {
  const void* edge = nullptr;          // the diagram edge it was made from
  std::vector<MedialPoint> points;     // scaled until converted, then millimetres
  MedialPoint mid;                     // midpoint of the first segment (scaled)
  std::vector<MedialBranch*> neighbours;
  int index = 0;                       // position in the builder's branch list
  MedialPoint& First() { return points.front(); }
  MedialPoint& Last() { return points.back(); }
};

class MedialAxisBuilder;

// One path of branches to machine.
struct MedialPathRecord {
  std::vector<MedialBranch*> branches;
  MedialAxisBuilder* builder = nullptr;
  std::vector<MedialCircle> circles;
  std::vector<int> runStarts;          // indices into circles
  std::vector<MedialCircle> junctionCircles;
  std::vector<int> junctions;          // positions of junction branches
  bool open = true;
};

class MedialAxisBuilder {
 public:
  MedialAxisBuilder();
  ~MedialAxisBuilder();
  MedialAxisBuilder(const MedialAxisBuilder&) = delete;
  MedialAxisBuilder& operator=(const MedialAxisBuilder&) = delete;

  // ---- sites. A loop's elements become one closed chain of scaled points
  // (consecutive equal points merged, the chain closed on its first point).
  // False when a coordinate cannot be scaled.
  bool AddBoundary(CContour* boundary);
  bool AddIsland(CContour* island);
  void AddLineSegment(const CElement* e, bool island, bool smooth);
  void AddArcSegments(const CElement* e, bool island, bool smooth);

  // ---- kernel contours for clearances and inside tests (the builder
  // releases them).
  void SetBoundaryContour(MbContour* k);
  void AddIslandContour(MbContour* k);

  // The diagram and its branches in millimetres (the remaining set). False
  // when the sites are not valid Voronoi input (crossing segments) or no
  // branch is kept.
  bool Build();

  // Smallest of 1e6 and the distances to the boundary and every island.
  double Clearance(double x, double y) const;

  // ---- the walk
  void FindNeighbours();
  void AppendBranch(MedialPathRecord& path, MedialBranch* b);
  MedialBranch* NextBranchAtPoint(MedialBranch* b, const MedialPoint& p);
  MedialBranch* NextUnvisitedBranch(MedialPathRecord& path);
  bool IsDeadEndChain(MedialBranch* n, MedialBranch* from) const;
  bool ClosesLoop(MedialPathRecord& path) const;
  // Orders the branches into paths (first pass, second pass, dead ends);
  // the paths to machine in order.
  void WalkPaths(MedialBranch* start, std::vector<MedialPathRecord*>& toMachine);

  // ---- circles and moves (MedialAxisCircles.cpp)
  void PlaceCircles(MedialPathRecord& path, double& curX, double& curY, CNodeList& passes, double z, double R);
  void CirclesToPath(MedialPathRecord& path, double& curX, double& curY, double z, CNodeList& passes);
  bool ClipAtJunctionCircle(CContour* arc, CContour*& pieceA, CContour*& pieceB, double z);
  void AddTransition(MedialPathRecord& path, const MedialCircle& prev, CContour* a, double& curX, double& curY,
                     bool first, CNodeList& passes);

  // Results and working data, readable by tests.
  std::vector<std::int32_t> segments;       // x1, y1, x2, y2 per segment site
  std::vector<MedialPoint> arcCentres;      // millimetres
  std::vector<std::unique_ptr<MedialBranch>> allBranches;
  std::vector<MedialBranch*> remaining;     // every kept branch, in order
  int remainingCount = 0;                   // branches not yet on a path
  std::vector<std::unique_ptr<MedialPathRecord>> pathRecords;  // owner of every path
  std::vector<MedialPathRecord*> paths;     // the builder's path list
  bool allExterior = false;
  bool deadEndFlag = false;
  bool cacheSet = false;
  MedialCircle cache;
  // A circle cut already (the area was opened by it, the current point is
  // on it): a path that starts with it joins its first crescent on at the
  // level.
  bool openingCut = false;
  MedialCircle opening;
  // Tool-centre discs cleared so far in the area (the opening and the
  // circles whose crescents were cut whole after a cleared one): a tool
  // centre inside one of them has only cut material under its disc.
  std::vector<MedialCircle> cleared;
  double toolRadius = 0;
  // The tool stands at the level where the last path left it (after its
  // lead-out): the next path is reached at the level when the way lies in
  // the cleared discs, else over a rise.
  bool down = false;
  // The node the moves are made for (not owned): a rise goes over the part
  // it finds between the rise's ends. Null: the rise is not checked.
  CRegionNode* node = nullptr;
  // The height at which the tool crosses from (x1, y1) to (x2, y2) over the
  // level z: `lift` over the level where the part stays under it within the
  // tool's radius of the way, else `lift` over the part's highest material
  // there; the safety plane where that cannot be told.
  double CrossingHeight(double x1, double y1, double x2, double y2, double z, double lift) const;
  bool LinkInsideCleared(double x1, double y1, double x2, double y2) const;
  bool InsideCleared(const MedialCircle& c) const;
  // The rise of a tool left down, when it is.
  void RiseIfDown(double x, double y, double z, CNodeList& passes);
  // The way from the current point down to (x, y) at the level: at the level
  // through the cleared discs when the tool is down, else over a rise.
  void ApproachAt(double x, double y, double z, double& curX, double& curY, CNodeList& passes);
  // One loop of the tool-centre walls as the area's last pass (takes `loop`):
  // started at its vertex nearest the current point, with the walls on its
  // left as the crescents run. The circles stop where the clearance falls
  // below Rmin, short of every corner and of every piece narrower than
  // 2 Rmin; this pass takes what they leave by the walls.
  void WallPass(CContour* loop, bool island, double z, double& curX, double& curY, CNodeList& passes);

 private:
  struct ChainPoint {
    std::int32_t x, y;
    bool recorded;
  };
  bool Scale(double x, double y, std::int32_t& ox, std::int32_t& oy);
  void PushPoint(double x, double y, bool recorded);
  bool FlushChain();
  bool IsRecorded(double x, double y) const;
  bool SitesValid() const;
  void Remove(MedialBranch* b);
  bool InRemaining(const MedialBranch* b) const;
  MedialPathRecord* NewPath();

  // the walls as lines and arcs for fast clearances
  struct Wall {
    double x1, y1, x2, y2;  // a line, or an arc's ends
    double cx, cy, r;       // r > 0: an arc about (cx, cy)
    int dir;                // arc direction, +1 clockwise
    double a, sweep;        // arc start angle and sweep
    double minX, minY, maxX, maxY;
  };
  void AddWalls(MbContour* k);
  std::vector<Wall> walls;
  mutable size_t nearestWall = 0;  // the last query's nearest wall, tried first
  // Square cells over the walls' boxes, each with the walls whose box meets
  // it (a wall whose box meets a quarter of them or more is in `wideWalls`);
  // made at the first clearance of many walls, dropped when a wall is added.
  struct WallGrid {
    bool made = false;
    double x0 = 0, y0 = 0, side = 0;
    int nx = 0, ny = 0;
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<std::uint32_t> wideWalls;
    // per wall: the query that tried it last (a wall lies in several cells)
    std::vector<unsigned> tried;
    unsigned query = 0;
  };
  mutable WallGrid grid;
  void MakeWallGrid() const;
  double WallDistance2(const Wall& w, double x, double y) const;
  std::vector<ChainPoint> chain;
  bool chainBad = false;
  std::unordered_set<std::uint64_t> recorded;
  MbContour* boundaryK = nullptr;
  std::vector<MbContour*> islandsK;
  std::vector<unsigned char> remainingFlag;  // per branch index
  mutable std::vector<unsigned> walkMarks;  // per branch index: the stamp of the dead-end walk that met it
  mutable unsigned walkStamp = 0;
  std::shared_ptr<const MedialDiagramHolder> diagram;  // shared with the kept diagrams
};

