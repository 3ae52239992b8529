#pragma once
// The elementary trajectory of a drilling cycle: passes with chip breaking or
// chip removal, pauses and a dwell at the bottom, from the safety plane at
// the hole's centre and back.
class CCadreISO;
class CContour;
class CCycle_Auto;

// A new path (owned by the caller) for a matched two-arc hole profile, or
// null. Makes the cycle's UNIVERSAL_DRILLING record anew and sets its feed.
CContour* BuildDrillingPath(CCycle_Auto& cycle);
