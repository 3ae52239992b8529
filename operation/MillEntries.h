#pragma once
// Helpers of the entries that CMill builds (operation/MillEntries.cpp): the
// spindle-speed-and-feed element at either end of an entry contour, and the
// link to the region nodes of the clearing strategies, whose first pass loop
// a ramp entry follows.
class CContour;
class CMill;
class CRegionNode;

// Appends an 'R' element (spindle speed and feed) at the contour's end
// point. Nothing for a null contour; an empty contour gets the host error
// message "ChangeFeed: пустой контур" and an 'R' element at the origin.
void ChangeFeed(CMill* operation, CContour* contour, double spindle, double feed);
// Inserts an 'R' element at the contour's start point as its first element;
// the empty contour as above with "InsertFeed: пустой контур".
void InsertFeed(CMill* operation, CContour* contour, double spindle, double feed);

// The region node's first pass loop (its own contour, not a copy), or null.
// The region-clearing layer installs the accessor; without one a ramp entry
// finds no pass loop.
using RegionFirstPassAccessor = CContour* (*)(CRegionNode* node);
void SetRegionFirstPassAccessor(RegionFirstPassAccessor accessor);
CContour* RegionFirstPass(CRegionNode* node);
