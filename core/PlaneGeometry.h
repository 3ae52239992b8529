#pragma once
// Points, lines and circles in the plane and in space, all measured against
// the one global tolerance g_Tolerance (core/Globals.h).
#include "core/CountedArray.h"
#include "core/Globals.h"

class CContour;
class CMathFacade;

bool SamePoint2D(double x1, double y1, double x2, double y2);
bool SamePoint2DTol(double x1, double y1, double x2, double y2, double tol);
bool SamePoint3D(double x1, double y1, double z1, double x2, double y2, double z2);
bool SamePoint3DTol(double x1, double y1, double z1, double x2, double y2, double z2, double tol);
double Distance2D(double x1, double y1, double x2, double y2);
double SquaredDistance2D(double x1, double y1, double x2, double y2);
double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2);
double SquaredDistance3D(double x1, double y1, double z1, double x2, double y2, double z2);

// Turns (x, y) about (cx, cy); with c = cos a, s = sin a the turn is clockwise by a.
void RotatePoint2D(double cx, double cy, double& x, double& y, double c, double s);

// Direction of the vector from point 1 to point 2 in [0, 2 pi).
double VectorAngle(double x1, double y1, double x2, double y2);

// Distance of (px, py) from the line through the two points; a negative
// length is replaced by the distance of the two points.
double DistancePointToLine(double px, double py, double x1, double y1, double x2, double y2, double length);

// One of the two centres of the circle of radius r through both points.
// Refuses (false, outputs untouched) a radius <= 0 and a chord longer than
// the diameter by g_Tolerance or more; a chord up to g_Tolerance longer
// counts as the diameter.
bool ArcCentreByChord(double x1, double y1, double x2, double y2, double r, double& cx, double& cy);

// 1 with the crossing, 0 for parallel lines, -1 for the same line.
int IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                   double& x, double& y);
// Line a x + b y + c = 0 and the circle of radius r about the origin: 0, 1 or
// 2 points. A negative norm is computed as sqrt(a^2 + b^2).
int IntersectLineCircleAtOrigin(double a, double b, double c, double r, double& x1, double& y1, double& x2,
                                double& y2, double norm = -1.0);
int IntersectLineCircle(double x1, double y1, double x2, double y2, double cx, double cy, double r,
                        double& ox1, double& oy1, double& ox2, double& oy2, double norm = -1.0);
int IntersectCircles(double x1, double y1, double r1, double x2, double y2, double r2, double& ox1,
                     double& oy1, double& ox2, double& oy2, double norm = -1.0);
bool PointOnSegment(double x1, double y1, double x2, double y2, double px, double py, double length);
void CircleBy3Points(double x1, double y1, double x2, double y2, double x3, double y3, double& cx, double& cy,
                     double& r);
void CircleBy3PointsSq(double x1, double y1, double x2, double y2, double x3, double y3, double& cx,
                       double& cy, double& r2);
bool Collinear3Points(double x1, double y1, double x2, double y2, double x3, double y3);

// The same intersections appending their points to a point array (records
// x, y, 0, 0); they return the count.
int IntersectLinesToArray(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                          double y4, CCountedArray<CountedPoint>& points);
int IntersectLineCircleToArray(double x1, double y1, double x2, double y2, double cx, double cy, double r,
                               CCountedArray<CountedPoint>& points);
int IntersectCirclesToArray(double x1, double y1, double r1, double x2, double y2, double r2,
                            CCountedArray<CountedPoint>& points);

void ScaleVector3f(float out[3], const float v[3], float divisor);

// Spiral about (cx, cy) at height z from the start radius out to the final
// radius, ended by a full circle of the final radius (two half circles); a
// new contour owned by the caller. Null when the final radius does not exceed
// the start radius by more than g_Tolerance, and null (with nothing built)
// for a step <= 0, a start radius below g_Tolerance, a negative tool size or
// a value that is not finite.
CContour* BuildSpiralContour(CMathFacade& facade, double cx, double cy, double z, double r0, double rFinal,
                             double step, double toolSize, bool clockwise);
