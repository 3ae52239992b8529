#pragma once
// The whole toolpath of milling out a circular hole as a pocket, in
// elementary moves: level by level a plunge at the centre (straight, helix or
// pendulum) and concentric rings of growing radius, then the finishing of the
// wall and of the bottom. The machining values come from the cycle's
// POCKET_MILLING trajectory record.
class CContour;
class CCycle_Auto;
class CMill;

// A new contour owned by the caller, in NC coordinates: from the safety plane
// down over the hole centre (x, y), the moves, and back up to the safety
// plane. zBase is the hole's bottom, D its diameter, depth the height of its
// top above zBase, vrez the approach length along Z. Null when the tool does
// not fit the hole or the values leave nothing to machine; three of the
// refusals show a message (see the source).
CContour* BuildHelicalHolePath(CMill* operation, CCycle_Auto* cycle, double x, double y, double zBase, double D,
                               double depth, double vrez);
