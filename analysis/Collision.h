#pragma once
// Collision of the tool model with the setup's fixtures and machine parts,
// tested on the triangle meshes the display models hold (CModelTess with its
// TessTriangle list and bounds, rebuilt by CModelTess::CollectTriangles):
// boxes limit the candidates, twenty separating-plane tests decide for a
// pair of triangles. Surfaces are tested, not volumes: a tool wholly inside
// an object without touching its surface is no collision.
#include "display/ModelTess.h"

// The tolerance of the interval and side tests (g_Tolerance).
constexpr double kCollisionTolerance = 1e-6;

// Ranges [p0, p1] and [q0, q1] overlap when q0 lies strictly inside
// (p0 - tol, p1 + tol) or p0 strictly inside (q0 - tol, q1 + tol).
bool IntervalsOverlap(double p0, double p1, double q0, double q1);
// Boxes (min x, y, z, max x, y, z) overlapping on all three axes.
bool BoxesOverlap(const double a[6], const double b[6]);
// Triangle bounds overlapping on all three axes.
bool TriangleBoundsOverlap(const TessTriangle& a, const TessTriangle& b);

// n = (Q - P) x (R - P); d1, d2, d3 = n.(S - P), n.(T - P), n.(U - P);
// "above" is d > 1e-6, "below" d < 1e-6 (values near zero count as below).
// Pattern 0: all above or all below; 1: d1 on one side, d2 and d3 on the
// other; 3: d1 and d2 on one side, d3 on the other; others: never.
bool PlaneSideTest(const double P[3], const double Q[3], const double R[3], const double S[3], const double T[3],
                   const double U[3], int pattern);
// True when the triangles touch: none of the twenty separating planes
// (both face planes, the planes through an edge of one and a vertex of the
// other) separates them.
bool TrianglesIntersect(const TessTriangle& a, const TessTriangle& b);
// True when some triangle of A touches some triangle of B; false when either
// is missing or their boxes do not meet. Only triangles whose bounds meet the
// overlap box of the two models are paired.
bool MeshesOverlap(const CModelTess* a, const CModelTess* b);
