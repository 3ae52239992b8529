#pragma once
// Iso-parametric passes on a face: the tool follows curves of constant
// surface parameter, stepped along the main parameter so that neighbouring
// passes lie no farther apart than the step, back and forth, with the tool
// placed on the surface for its real shape (ball or flat end) and kept off
// the faces around (positions that would cut into them are left out).
#include <functional>
#include <vector>

#include "core/NodeList.h"

class CContour;

// A triangle of the faces the tool must stay off (world).
struct IsoTriangle {
  double a[3], b[3], c[3];
};

// A face for the passes: its parameter box, its points and unit outward
// normals (world). `onFace` (optional) tells whether a parameter point lies
// inside the face's boundary.
struct IsoFace {
  double u0 = 0, u1 = 1, v0 = 0, v1 = 1;
  std::function<bool(double u, double v, double p[3])> point;
  std::function<bool(double u, double v, double n[3])> normal;
  std::function<bool(double u, double v)> onFace;
  // The face's own triangles (world; optional): a straight link between two
  // tool positions must keep the tool off the face itself too.
  std::vector<IsoTriangle> mesh;
  // Whether the face's surface comes within the distance of a world point
  // (optional): the ball's centre along a straight link keeps the radius
  // from the surface itself, not only from its mesh.
  std::function<bool(const double p[3], double distance)> nearSurface;
};

struct IsoParams {
  double step = 2.5;        // largest distance between neighbouring passes
  bool mainIsU = true;      // passes at constant u (else constant v)
  bool reverse = false;     // from the high end of the main parameter
  double toolRadius = 5;
  bool flatEnd = false;     // flat end mill (else ball end)
  double allowance = 0;     // left on the surface, along its normal
  double accuracy = 0.1;    // chord error of a pass
  double safeZ = 50;        // NC height of the retracts
  double approach = 1.5;    // feed length of a descent
  // Whether the straight move between two tool tips (NC) keeps the tool off
  // the part; without it no two tool positions are joined straight.
  std::function<bool(const double a[3], const double b[3])> straightClear;
};

// The tool tip (NC) for a surface point and its outward normal (world).
void IsoToolTip(const IsoParams& p, const double point[3], const double normal[3], double tip[3]);
// The tool at this tip (NC) cuts into none of the triangles.
bool IsoToolClear(const IsoParams& p, const double tip[3], const std::vector<IsoTriangle>& obstacles);

// The passes on the face as one path of tool tip positions in NC
// coordinates (a new contour; null when nothing could be placed). Every pass
// is a run of feed lines; passes and the pieces of a pass that the
// obstacles interrupt are joined by a straight feed line when they are less
// than twice the tool's diameter apart and the move is clear (`straightClear`
// and the tool's shape against the face and the obstacles all along), else
// along the face's edge between two passes when the tool can follow it, else
// by a retract through the safety height.
CContour* IsoParamPasses(const IsoFace& face, const IsoParams& params, const std::vector<IsoTriangle>& obstacles);
