/*
 * Sweeps profile segments and arcs round the Z axis into triangle meshes of 29 facets a turn.
 * Rings take their points from one shared table of cosines and sines, are converted to world
 * coordinates and are appended to the face band by band; an arc is first cut into chords, one band
 * each. Both Tessellate functions clear the mesh, append, create the host object and only then
 * call Show, which does nothing without that object.
 */
#include "display/RevolvedBand.h"

#include <cmath>

#include "core/CheckedArray.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/PlaneGeometry.h"
#include "display/TessellationObject.h"
#include "shell/HostConnection.h"

namespace {

struct UnitCircle {
    CCheckedArray<double> cosines, sines;
    UnitCircle()
    {
        cosines.Create(30);
        sines.Create(30);
        for (int k = 0; k < 30; ++k) {
            double a = k * 2 * g_Pi / 29;
            *cosines.At(k) = std::cos(a);
            *sines.At(k) = std::sin(a);
        }
        // The ring closes exactly.
        *cosines.At(29) = *cosines.At(0);
        *sines.At(29) = *sines.At(0);
    }
};

UnitCircle& Circle()
{
    static UnitCircle circle;
    return circle;
}

} // namespace

double UnitCircleCos(int k)
{
    return *Circle().cosines.At(k);
}

double UnitCircleSin(int k)
{
    return *Circle().sines.At(k);
}

void AddRevolvedBand(CTessellationObject& face, double z1, double r1, double z2, double r2)
{
    double p1[30][3], p2[30][3], n[30][3];
    double dr = r1 - r2, dz = z2 - z1;
    double len = std::sqrt(dr * dr + dz * dz);
    // Two coinciding rings have no direction: their normals are radial.
    double s = len > 0 ? dr / len : 0.0;
    // The clamp keeps rounding in s * s, on a flat ring where s is 1 or -1, from handing sqrt a
    // negative number.
    double c = std::sqrt(std::fmax(0.0, 1 - s * s));
    // A normal is a direction, so whatever shift LSCToWorld gives the origin is taken off each
    // converted normal.
    double origin[3] = {0, 0, 0};
    g_LSC.LSCToWorld(origin[0], origin[1], origin[2]);
    for (int k = 0; k < 30; ++k) {
        double ck = UnitCircleCos(k), sk = UnitCircleSin(k);
        double a[3] = {r1 * ck, r1 * sk, z1}, b[3] = {r2 * ck, r2 * sk, z2}, m[3] = {c * ck, c * sk, s};
        g_LSC.LSCToWorld(a[0], a[1], a[2]);
        g_LSC.LSCToWorld(b[0], b[1], b[2]);
        g_LSC.LSCToWorld(m[0], m[1], m[2]);
        for (int i = 0; i < 3; ++i) {
            p1[k][i] = a[i];
            p2[k][i] = b[i];
            n[k][i] = m[i] - origin[i];
        }
    }
    // Corners are not shared: each call adds a vertex, a normal and an index equal to the old
    // vertexCount, so further bands continue the numbering. On entry vertexCount must equal the
    // number of vertices.
    auto corner = [&](const double* p, const double* normal) {
        face.AddVertexWorld(p[0], p[1], p[2]);
        face.AddNormal(normal[0], normal[1], normal[2]);
        face.indices.AddInt(face.vertexCount++);
    };
    for (int k = 0; k < 29; ++k) {
        corner(p1[k], n[k]);
        corner(p1[k + 1], n[k + 1]);
        corner(p2[k + 1], n[k + 1]);
    }
    for (int k = 0; k < 29; ++k) {
        corner(p1[k], n[k]);
        corner(p2[k + 1], n[k + 1]);
        corner(p2[k], n[k]);
    }
}

void TessellateLineUnit(CTessellationObject& face, double z1, double x1, double z2, double x2, std::int32_t color)
{
    face.ClearMesh();
    AddRevolvedBand(face, z1, x1, z2, x2);
    face.CreateHostObject();
    if (!face.hostObject) {
        ShowHostError(u"Obj==NULL");
        return;
    }
    face.Show(color);
}

int ArcUnitPointCount(double length)
{
    // A length of 7.6 gives 7 points and 1.2 is raised to 3; above 20 the spacing grows instead of
    // the count.
    double q = length > 20 ? length / 20 : 1.0;
    double count = std::floor(length / q + 1e-9);  // 21 / 1.05 is 20, not 19.999...
    int n = count < 3 ? 3 : static_cast<int>(count);
    return n;
}

void TessellateArcUnit(CTessellationObject& face, double zc, double xc, double radius, double zs, double xs, double ze,
                       double xe, std::int16_t dir, std::int32_t color)
{
    face.ClearMesh();
    double ts = VectorAngle(zc, xc, zs, xs);
    double te = VectorAngle(zc, xc, ze, xe);
    // With dir 1 the angle grows from ts. From 350 to 10 degrees the plain difference is 340, but
    // the way through 0 is 20, so the complement is taken.
    double w = std::fabs(te - ts);
    if ((ts < te && dir == -1) || (ts > te && dir == 1))
        w = 2 * g_Pi - w;
    int n = ArcUnitPointCount(w * radius);
    double h = w / (n - 1) * dir;
    double prevZ = 0, prevX = 0;
    for (int i = 0; i < n; ++i) {
        double t = ts + i * h;
        double z = zc + radius * std::cos(t), x = xc + radius * std::sin(t);
        if (i > 0)
            AddRevolvedBand(face, prevZ, prevX, z, x);
        prevZ = z;
        prevX = x;
    }
    face.CreateHostObject();
    if (!face.hostObject)
        return;
    face.Show(color);
}
