#pragma once
// Lead moves and the plunge path: the plane geometry of the lead arcs. The
// contour operations that add leads and build the plunge path are members of
// CContour (core/Contour.h, core/LeadMoves.cpp).
//
// Angles in degrees; a direction angle is the direction of travel (0 along
// +X, counter-clockwise positive). Side +1 or -1.

struct LeadArcGeometry {
  double cx = 0, cy = 0;  // centre
  double sx = 0, sy = 0;  // start
  double ex = 0, ey = 0;  // end
};

// Arc of radius r and sweep (90 for a quarter) that ends at (px, py)
// arriving in the direction `angle`; its element direction is `side`.
LeadArcGeometry LeadInArcGeometry(double px, double py, double r, double angle, int side, double sweep);
// Arc that starts at (px, py) leaving in the direction `angle`; its element
// direction is -side.
LeadArcGeometry LeadOutArcGeometry(double px, double py, double r, double angle, int side, double sweep);
