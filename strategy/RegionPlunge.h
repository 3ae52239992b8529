#pragma once
// Entry moves of the region clearing: the vertical plunge and the helix
// that bring the tool down to a level, and the plunge points of the level.
#include "core/NodeList.h"

class CContour;
class CMill;
class CParamPlungeZ;
class CRegionNode;

// The plunge points (RegionPoint*) merged over the levels of the operation
// being computed; ClearRegionPlungePoints frees them.
CNodeList& RegionPlungePoints();
void ClearRegionPlungePoints();

// A straight plunge at (x, y) from z + h down to z (feed from the record
// when it has its own feed); a new contour.
CContour* RegionStraightEntry(CMill* operation, double x, double y, double z, double h,
                              const CParamPlungeZ* record);
// A helix about (x, y) from zTop down by depth, made of half-circle arcs
// whose height falls evenly; null when the record's angle or diameter is too
// small for a helix.
CContour* RegionHelixEntry(CMill* operation, CRegionNode* node, double x, double y, double zTop, double depth,
                           const CParamPlungeZ* record);
// A spindle-speed-and-feed element at the start or the end of the contour.
void RegionInsertFeed(CContour* c, double spindle, double feed);
void RegionChangeFeed(CContour* c, double spindle, double feed);
