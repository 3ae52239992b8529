#pragma once
// CreateRegionPath: the clearing toolpath of one Z level of a machining
// region. The section's closed loops (its child contours) become trees of
// region nodes; each node is filled by the chosen elementary cycle (zigzag,
// offset loops or rows), finished along its walls, linked and entered; all
// moves of the level come back as one contour.
#include <vector>

class CContour;
class CLevelVolume;
class CRegion3D;
class CParamPlungeZ;
class MbSolid;
struct RegionPointRecord;

// What a level computation leaves for the region (the machined volumes of
// its nodes and the finishing pieces' end points), kept apart when the level
// is computed beside others: the caller hands them to the region in the
// levels' order. `recorded` tells whether the computation came that far.
struct RegionLevelOutput {
  bool recorded = false;
  std::vector<CLevelVolume*> volumes;         // owned until handed over
  std::vector<RegionPointRecord*> endPoints;  // owned until handed over
};

// The values of the elementary cycle and of the level, in the order the
// Z-level operation hands them over.
struct RegionPathParams {
  int mode = 0;               // _VOLM: 0 rough and finish, 1 rough only, 2..4 finishing volumes
  double z = 0;               // level
  double levelShift = 0;      // Z shift of the level values
  double zApproach = 0;       // height of plunges and re-entries
  double clearance = 0;       // clearance above the level top
  double approachGap = 0;     // _RADP
  double rapidMinDist = 0;    // lmin
  double step = 0;            // R x _KOFR
  double toolRadius = 0;      // R
  int cycleType = 1;          // 0 zigzag, 1 offset loops, 2 rows, 3 medial axis, -1 profile extraction
  unsigned char isReverse = 0;     // _DIRR
  unsigned char isAxisY = 0;       // axis
  unsigned char isZigReverse = 0;  // dir_zig
  unsigned char orderFlag = 0;     // order / _BEGN
  double sideAllowance = 0;   // _USID
  double finishSpindle = 0;   // _SFIN
  double finishFeed = 0;      // _FFIN
  unsigned char isBorderPass = 0;  // border
  double plungeStepFactor = 0;     // plung
  // The stock's outline at the level (null: the region's pLevelSection).
  CContour* stockSection = nullptr;
  // Where the level's volumes and end points go (null: into the region).
  RegionLevelOutput* output = nullptr;
  // The entry record the level's entries read and write (null: the
  // operation's): levels computed side by side each need their own copy.
  CParamPlungeZ* entryRecord = nullptr;
};

// The moves of the level (a new contour owned by the caller), or null. The
// region (may be null) gives the owning operation, the stock of the step and
// takes the level's plunge points; the level solid is handed to every node.
// The safety plane and the initial point come from the setup. Null with
// failure 1: the section has a loop that does not close, which outlines no
// area to clear; null with failure 0: the level has nothing to clear, or no
// room for the tool.
CContour* CreateRegionPath(CRegion3D* region, CContour* section, MbSolid* levelSolid, unsigned char& failure,
                           const RegionPathParams& p);

// The areas of a section each as a section of its own (new contours owned by
// the caller, in the order of their outer loops): an outer loop with the
// islands that belong to it, nested as CreateRegionPath nests them, and every
// element of the section (the reference outline the walls are judged by).
// A loop inside an island is the outer loop of an area of its own.
std::vector<CContour*> SplitSectionIntoAreas(const CContour* section);

// The stock's outline at the level being computed on this thread: the one
// given to CreateRegionPath, else the region's (null without either).
CContour* LevelStockSection(const CRegion3D* region);
