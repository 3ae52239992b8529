#pragma once
// Elementary trajectories of pocket-milling cycles: roughing level by level,
// wall finishing level by level and a bottom pass, with plunges, lead arcs
// and rapid moves, from the safety plane above the pocket and back. Each
// builder makes the cycle's POCKET_MILLING record anew, sets the cycle's
// feed and returns a new path (owned by the caller) or null.
class CContour;
class CCycle_Auto;

CContour* BuildRectPocketPath(CCycle_Auto& cycle);
CContour* BuildCircPocketPath(CCycle_Auto& cycle);
CContour* BuildSlotPocketPath(CCycle_Auto& cycle);
CContour* BuildCircSlotPocketPath(CCycle_Auto& cycle);
