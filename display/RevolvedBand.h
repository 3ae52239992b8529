#pragma once
// Surfaces that path elements sweep about the NC Z axis, tessellated into a
// face: bands of triangles between two rings (z, r), 29 segments a ring.
#include <cstdint>

class CTessellationObject;

// cos and sin of k * 2 pi / 29, k = 0..29 (the last repeats the first); made
// on first use and kept.
double UnitCircleCos(int k);
double UnitCircleSin(int k);

// Appends the 58 triangles (174 vertices) between ring 1 (radius r1 at
// height z1) and ring 2, NC; normals point away from the axis. No host call.
void AddRevolvedBand(CTessellationObject& face, double z1, double r1, double z2, double r2);
// Rebuilds the face as the band of one segment (z, x) and shows it; the
// host error message "Obj==NULL" when the host makes no object.
void TessellateLineUnit(CTessellationObject& face, double z1, double x1, double z2, double x2, std::int32_t color);
// Rebuilds the face as the bands of the arc's chords (3 to 20 points, about
// one a millimetre) and shows it. dir +1 runs clockwise in (z, x).
void TessellateArcUnit(CTessellationObject& face, double zc, double xc, double radius, double zs, double xs, double ze,
                       double xe, std::int16_t dir, std::int32_t color);
// The number of points TessellateArcUnit puts on an arc of this length.
int ArcUnitPointCount(double length);
