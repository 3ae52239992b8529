/*
 * Builds small fixed meshes as plain triangle lists in which each corner has its own vertex,
 * normal and index. The sphere markers scale a table of rounded values that is computed once and
 * then shared; the arrow is computed from the settings when it is built.
 */
#include "display/Markers.h"

#include <cmath>

#include "core/Globals.h"
#include "core/LSC.h"
#include "shell/Settings.h"

namespace {

double Round3(double v)
{
    // For example -0.0004 becomes -0.4, rounds to -0 and is returned as 0.
    double r = std::round(v * 1000.0) / 1000.0;
    return r == 0 ? 0.0 : r;  // no negative zero
}

MarkerTable MakeTable(double radius)
{
    MarkerTable t{};
    const double step = g_Pi / 4;
    int k = 0;
    auto corner = [&](int thetaStep, int phiStep) {
        double theta = thetaStep * step;
        // Step 8 wraps to step 0, so the last sector closes on exactly the same points as the
        // first.
        double phi = (phiStep % 8) * step;
        double n[3] = {std::cos(theta), std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi)};
        for (int c = 0; c < 3; ++c) {
            t.points[k][c] = Round3(radius * n[c]);
            t.normals[k][c] = Round3(n[c]);
        }
        ++k;
    };
    for (int band = 0; band < 4; ++band) {
        int a = 4 - band, b = a - 1;  // polar angles in steps of 45 degrees, from the -X pole
        // Each of the 4 x 8 patches gives two triangles, so k ends at 4 * 8 * 6 = 192, the size of
        // the tables. Band 0 runs from 180 to 135 degrees, band 3 from 45 to 0.
        for (int j = 0; j < 8; ++j) {
            corner(a, j);
            corner(a, j + 1);
            corner(b, j + 1);
            corner(a, j);
            corner(b, j + 1);
            corner(b, j);
        }
    }
    return t;
}

void BuildMarker(CTessellationObject& face, const MarkerTable& table, double scale)
{
    face.ClearMesh();
    for (int i = 0; i < 192; ++i) {
        face.AddVertexNC(table.points[i][0] * scale, table.points[i][1] * scale, table.points[i][2] * scale);
        face.AddNormal(table.normals[i][0], table.normals[i][1], table.normals[i][2]);
        face.indices.AddInt(face.vertexCount++);
    }
    face.transparency = 1.0;
}

} // namespace

const MarkerTable& GetMarkerTable(bool large)
{
    static const MarkerTable small = MakeTable(1.5);
    static const MarkerTable big = MakeTable(5.0);
    return large ? big : small;
}

C3DPointFace::C3DPointFace()
{
    // The table is rounded before it is scaled: 1.5 * cos(45 degrees) is kept as 1.061 and becomes
    // 0.5305 here.
    BuildMarker(*this, GetMarkerTable(false), 0.5);
}

C3DPointFace_SP::C3DPointFace_SP()
{
    BuildMarker(*this, GetMarkerTable(true), 1.0);
}

void CArrowFace::Build(double x, double y, double z, const CLSC* placement, std::int32_t c)
{
    if (!hostObject) {
        ClearMesh();
        double length = g_Settings.ArrowLength;
        // Distance of the base corners from the axis: a length of 10 gives about 1.305.
        double f = length * std::sin(g_Pi / 24);
        double e = z + length;
        const double corners[12][3] = {
            {x, y - f, e}, {x - f, y, e}, {x, y, z},  //
            {x + f, y, e}, {x, y - f, e}, {x, y, z},  //
            {x + f, y, e}, {x, y + f, e}, {x, y, z},  //
            {x - f, y, e}, {x, y + f, e}, {x, y, z},
        };
        // Storage for the twelve points, not for a growth step of a thousand.
        vertices.Reserve(12);
        normals.Reserve(12);
        indices.Reserve(12);
        for (const auto& p : corners) {
            // A copy, because LSCToWorld changes its arguments in place and the corners are const.
            double q[3] = {p[0], p[1], p[2]};
            if (placement)
                placement->LSCToWorld(q[0], q[1], q[2]);
            AddVertexNC(q[0], q[1], q[2]);
            AddNormal(0, 0, 0);
            indices.AddInt(vertexCount++);
        }
    }
    transparency = 1.0;
    color = c;
}
