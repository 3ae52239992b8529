/*
 * Decides whether two triangle meshes touch by ever finer tests. MeshesOverlap compares the model
 * boxes, keeps the triangles that reach the common box, compares bounds pair by pair and passes
 * the remaining pairs to TrianglesIntersect. That one looks for a separating plane with
 * PlaneSideTest, where true means separated. Nothing is stored between calls and the meshes are
 * just read.
 */
#include "analysis/Collision.h"

#include <algorithm>
#include <vector>

namespace {

bool Inside(double v, double lo, double hi)
{
    return v > lo - kCollisionTolerance && v < hi + kCollisionTolerance;
}

void Cross(const double a[3], const double b[3], double r[3])
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

// Positive on the side of the plane through P that n points to, negative on the other; the value
// is the distance times the length of n.
double DotFrom(const double n[3], const double P[3], const double X[3])
{
    return n[0] * (X[0] - P[0]) + n[1] * (X[1] - P[1]) + n[2] * (X[2] - P[2]);
}

bool BoundsMeet(const TessTriangle& t, const double box[6])
{
    for (int k = 0; k < 3; ++k)
        if (!IntervalsOverlap(t.min[k], t.max[k], box[k], box[k + 3]))
            return false;
    return true;
}

} // namespace

bool IntervalsOverlap(double p0, double p1, double q0, double q1)
{
    // Testing the two lower ends is enough: when ranges overlap, the larger lower end lies in the
    // other range. For [2, 3] and [0, 5], q0 = 0 fails but p0 = 2 lies in [0, 5].
    return Inside(q0, p0, p1) || Inside(p0, q0, q1);
}

bool BoxesOverlap(const double a[6], const double b[6])
{
    for (int k = 0; k < 3; ++k)
        if (!IntervalsOverlap(a[k], a[k + 3], b[k], b[k + 3]))
            return false;
    return true;
}

bool TriangleBoundsOverlap(const TessTriangle& a, const TessTriangle& b)
{
    for (int k = 0; k < 3; ++k)
        if (!IntervalsOverlap(a.min[k], a.max[k], b.min[k], b.max[k]))
            return false;
    return true;
}

bool PlaneSideTest(const double P[3], const double Q[3], const double R[3], const double S[3], const double T[3],
                   const double U[3], int pattern)
{
    const double q[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    const double r[3] = {R[0] - P[0], R[1] - P[1], R[2] - P[2]};
    double n[3];
    Cross(q, r, n);
    const double d1 = DotFrom(n, P, S), d2 = DotFrom(n, P, T), d3 = DotFrom(n, P, U);
    const double tol = kCollisionTolerance;
    auto above = [tol](double d) { return d > tol; };
    auto below = [tol](double d) { return d < tol; };
    // The pattern says how S, T and U divide between the triangles: 0 has all three from one
    // triangle, 1 has S against T and U, 3 has S and T against U. Both orientations are accepted
    // because the direction of n depends on the vertex order.
    switch (pattern) {
    case 0:
        return (above(d1) && above(d2) && above(d3)) || (below(d1) && below(d2) && below(d3));
    case 1:
        return (above(d1) && below(d2) && below(d3)) || (below(d1) && above(d2) && above(d3));
    case 3:
        return (above(d1) && above(d2) && below(d3)) || (below(d1) && below(d2) && above(d3));
    default:
        return false;
    }
}

bool TrianglesIntersect(const TessTriangle& A, const TessTriangle& B)
{
    const double* a0 = A.p[0];
    const double* a1 = A.p[1];
    const double* a2 = A.p[2];
    const double* b0 = B.p[0];
    const double* b1 = B.p[1];
    const double* b2 = B.p[2];
    struct Test {
        const double *P, *Q, *R, *S, *T, *U;
        int pattern;
    };
    // One row for each choice of three of the six vertices as the plane: 1 + 9 + 9 + 1 = 20. The
    // other three go to S, T, U with the vertices of A first, which the patterns rely on. In the
    // second row the plane holds a0, a1 and b0, and separates when a2 lies opposite b1 and b2.
    const Test tests[20] = {
        {a0, a1, a2, b0, b1, b2, 0}, {a0, a1, b0, a2, b1, b2, 1}, {a0, a1, b1, a2, b0, b2, 1},
        {a0, a1, b2, a2, b0, b1, 1}, {a0, a2, b0, a1, b1, b2, 1}, {a0, a2, b1, a1, b0, b2, 1},
        {a0, a2, b2, a1, b0, b1, 1}, {a0, b0, b1, a1, a2, b2, 3}, {a0, b0, b2, a1, a2, b1, 3},
        {a0, b1, b2, a1, a2, b0, 3}, {a1, a2, b0, a0, b1, b2, 1}, {a1, a2, b1, a0, b0, b2, 1},
        {a1, a2, b2, a0, b0, b1, 1}, {a1, b0, b1, a0, a2, b2, 3}, {a1, b0, b2, a0, a2, b1, 3},
        {a1, b1, b2, a0, a2, b0, 3}, {a2, b0, b1, a0, a1, b2, 3}, {a2, b0, b2, a0, a1, b1, 3},
        {a2, b1, b2, a0, a1, b0, 3}, {b0, b1, b2, a0, a1, a2, 0},
    };
    for (const Test& t : tests)
        if (PlaneSideTest(t.P, t.Q, t.R, t.S, t.T, t.U, t.pattern))
            return false;
    return true;
}

bool MeshesOverlap(const CModelTess* a, const CModelTess* b)
{
    if (!a || !b || !BoxesOverlap(a->box, b->box))
        return false;
    // The overlap box: per axis B's minimum where it lies in A's range, else
    // A's minimum; the smaller maximum.
    double box[6];
    for (int k = 0; k < 3; ++k) {
        // With A from 0 to 10 and B from 4 to 20 on an axis, the common range is 4 to 10; with the
        // two swapped, A's own minimum 4 is taken and the result is the same.
        box[k] = Inside(b->box[k], a->box[k], a->box[k + 3]) ? b->box[k] : a->box[k];
        box[k + 3] = std::min(a->box[k + 3], b->box[k + 3]);
    }
    std::vector<const TessTriangle*> ca, cb;
    for (std::uint32_t i = 0; i < a->triangles.Count(); ++i)
        if (BoundsMeet(*a->triangles[i], box))
            ca.push_back(a->triangles[i]);
    if (ca.empty())
        return false;
    for (std::uint32_t i = 0; i < b->triangles.Count(); ++i)
        if (BoundsMeet(*b->triangles[i], box))
            cb.push_back(b->triangles[i]);
    // The cheap bounds test runs first because the number of pairs is the product of both lists:
    // 200 and 300 candidates make up to 60000. The first touching pair ends the search.
    for (const TessTriangle* ta : ca)
        for (const TessTriangle* tb : cb)
            if (TriangleBoundsOverlap(*ta, *tb) && TrianglesIntersect(*ta, *tb))
                return true;
    return false;
}
