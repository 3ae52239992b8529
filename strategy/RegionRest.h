#pragma once
// The rest contours of a level: what the tool cannot reach in the regions
// of a level (the corners its radius rounds off, the regions it cannot
// enter at all), as closed outlines at the level. The level driver fills
// them when it extracts the level's profiles instead of clearing it.
#include "core/NodeList.h"

class CContour;
class CRegion3D;
class CRegionNode;
class MbContour;

// The rest contours of the last profile extraction (CContour*, owned by the
// list until the next extraction empties it or they are handed on).
CNodeList& RestContours();
// Frees the rest contours and empties the list.
void ClearRestContours();

// Fills the rest contours from the region nodes of a level (the list is
// emptied first): every node's boundary becomes its swept outline; what the
// first closed region's initial boundary keeps outside it and no other
// closed region takes in becomes rest; rest that a ring or unfinished node
// covers goes; except for rework (region owner type 2), every node without
// passes adds its whole boundary.
void CollectRest(CRegion3D* region, CNodeList& nodes, double z);
// The recursive part: the piece less every node's boundary it crosses; a
// piece no node cuts into is kept (once).
void CollectRestPieces(MbContour* piece, const CNodeList& nodes, double z);
// Removes the rest contours lying inside the boundary of an island-bypass
// node or a node without a finishing pass.
void RemoveCoveredRest(CNodeList& nodes);
// Cuts the part islands (the section loops with the island mark) out of the
// rest contours.
void SubtractPartIslandsFromRest(const CNodeList& sectionLoops, double z);
