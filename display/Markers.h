#pragma once
// Small face objects of fixed shape: the direction arrow that NC frames merge
// into their display meshes, and the two spherical point markers.
#include <cstdint>

#include "display/TessellationObject.h"

class CLSC;

// A four-sided pyramid without base: the arrow head of a move.
class CArrowFace : public CTessellationObjectFace {
public:
    // The arrow with its tip at (x, y, z) of the placement (a local system in
    // NC coordinates; null: NC itself) pointing towards its -Z; the arrow
    // length of the settings. With a host object already only the colour
    // (and the opaque transparency) change. No host call.
    void Build(double x, double y, double z, const CLSC* placement, std::int32_t color);
};

// A sphere of radius 0.75 about the NC origin (hole points).
class C3DPointFace : public CTessellationObjectFace {
public:
    C3DPointFace();
};

// A sphere of radius 5.0 about the NC origin (the initial point of the setup).
class C3DPointFace_SP : public CTessellationObjectFace {
public:
    C3DPointFace_SP();
};

// The marker tables: 192 points and normals (x, y, z) of a sphere of radius
// radius (1.5 or 5.0) in 45-degree steps, polar axis along X, every value
// kept to three decimals.
struct MarkerTable {
    double points[192][3];
    double normals[192][3];
};
const MarkerTable& GetMarkerTable(bool large);
