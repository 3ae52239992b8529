// Clearance of a milling tool against a part: how deep the part's material
// comes into the room a tool with a vertical axis sweeps along a move, and
// the highest material under a horizontal path.
//
// The part is triangulated once (a private deep copy of its shape, so the
// part itself is never changed) with a fine deflection; the triangles are
// kept in the NC system and indexed in a uniform grid seen from above. The
// queries are exact on the triangles: the only errors are the mesh's
// deflection and the allowance of arcs and sloped moves (split into pieces
// until they are within a quarter of the deflection); both are bounded by
// Deflection(), so that a part surface the tool only touches (a floor it
// stands on, a wall at the tool radius) reports a depth of at most
// Deflection(). Callers take `depth > tolerance` as a cut with a tolerance
// above Deflection().
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/kernel/MbSolid.h"
#include "platform/kernel/MbSpace.h"

// The tool: radius, corner radius (0 flat end, radius for a ball, between for
// a bull nose) and the height above the tip up to which the tool and its
// shank (of the same radius) take room; above that nothing.
struct MbToolShape {
  double radius = 0;
  double cornerRadius = 0;
  double length = 0;
};

enum class MbToolMoveKind { Line, Arc };

// A move of the tool tip in the NC system (z up, the tool axis vertical): a
// line from (x0, y0, z0) to (x1, y1, z1), or an arc (a helix when z changes)
// about the vertical axis through (cx, cy) from the start to the end, z
// linear in the angle. An arc whose start and end coincide in XY is a full
// turn when fullTurn is set, and nothing otherwise.
struct MbToolMove {
  MbToolMoveKind kind = MbToolMoveKind::Line;
  double x0 = 0, y0 = 0, z0 = 0;
  double x1 = 0, y1 = 0, z1 = 0;
  double cx = 0, cy = 0;
  bool clockwise = false;
  bool fullTurn = false;

  static MbToolMove Line(double x0, double y0, double z0, double x1, double y1, double z1);
  static MbToolMove Arc(double x0, double y0, double z0, double x1, double y1, double z1, double cx, double cy,
                        bool clockwise, bool fullTurn = false);
};

// A horizontal path seen from above: a segment or an arc (same conventions
// as MbToolMove).
struct MbToolMove2D {
  MbToolMoveKind kind = MbToolMoveKind::Line;
  double x0 = 0, y0 = 0;
  double x1 = 0, y1 = 0;
  double cx = 0, cy = 0;
  bool clockwise = false;
  bool fullTurn = false;

  static MbToolMove2D Segment(double x0, double y0, double x1, double y1);
  static MbToolMove2D Arc(double x0, double y0, double x1, double y1, double cx, double cy, bool clockwise,
                          bool fullTurn = false);
};

// The answer of a penetration query. depth: how far the deepest material
// lies inside the tool's surface (horizontally from the side, vertically
// from the bottom or from the top at `length`), 0 when no material comes
// into the tool; a tool wholly inside the material reports the largest
// depth its shape has (min(radius, length / 2) for a flat end); (x, y, z): that
// material point; t: the move's parameter (0 at the start, 1 at the end)
// where the tool meets it. hit: depth above numerical noise.
// known is false when the question could not be answered (a clearance
// object that failed to build, a bad tool or move): then hit is set and
// depth is infinite, so that an unanswered move never passes as clear.
struct MbClearanceHit {
  bool hit = false;
  double depth = 0;
  double x = 0, y = 0, z = 0;
  double t = 0;
  bool known = true;
};

// What the mesh tells of a body against the part: the part's material
// takes room inside it, it stays clear of the material, or the part's
// surface passes too close to the body's for the mesh to tell.
enum class MbBodyVerdict { Clear, Meets, Unknown };

class MbToolClearance {
 public:
  // Triangulates a deep copy of the part with the deflection and takes the
  // triangles into the system of `into` (the NC system). The last few meshes
  // made are kept: another clearance of the same part (the same shape, held),
  // system and deflection shares one (every operation of a plan asks anew). A failure of the
  // kernel, a face left without triangles or an empty part leaves an object
  // with Ok() false whose queries answer `known == false`; a failed mesh is
  // kept as well, and the next clearance of the same part fails at once.
  MbToolClearance(const MbSolid& part, const MbMatrix3D& into, double deflection = 0.003);
  ~MbToolClearance();
  MbToolClearance(const MbToolClearance&) = delete;
  MbToolClearance& operator=(const MbToolClearance&) = delete;

  bool Ok() const;
  // How many meshes the clearances have made so far, all threads together
  // (one that shares a kept mesh or failure makes none). For tests.
  static std::size_t MeshesMade();
  // The bound of the depth reported where the part only touches the tool:
  // the mesh's deflection plus the allowance of arcs and sloped moves.
  double Deflection() const;
  // The part is a closed solid: a tool wholly inside its material is found
  // too (else only where the part's surface comes into the tool).
  bool Closed() const;
  std::size_t TrianglesCount() const;
  // Box of the part in the NC system (empty when not Ok()).
  MbCube Box() const;

  // exactAbove: the depth under which the caller takes no move as a cut.
  // Depths above it are answered as without it; a move that comes no deeper
  // answers at most that depth (0 or a depth found on the way), its search
  // cut short.
  MbClearanceHit Penetration(const MbToolMove& move, const MbToolShape& tool, double exactAbove = 0) const;
  // The penetration of every move, in order; the moves are shared among up
  // to `threads` threads (0: as many as the machine has, at most 8). The
  // answers do not depend on the threads.
  std::vector<MbClearanceHit> Penetrations(const std::vector<MbToolMove>& moves, const MbToolShape& tool,
                                           std::size_t threads = 0, double exactAbove = 0) const;
  // The highest z of part material within `radius` (seen from above) of the
  // path; -infinity when there is none. NaN when not Ok() or for bad input.
  double TopUnder(const MbToolMove2D& path, double radius) const;
  // The point lies inside the part's material (a closed part only; false
  // otherwise).
  bool Inside(double x, double y, double z) const;
  // Vertical prisms in the NC system from zlo up to zhi: over the rectangle
  // of the half width about the segment from (x0, y0) to (x1, y1) (ends
  // square, at the segment's ends), and over the disc. Meets and Clear are
  // certain: the triangles decide only where the part's surface lies
  // farther from the body's than the mesh's error, or deeper inside it than
  // that error and a hundredth of a millimetre (Unknown otherwise, and for
  // an open part or bad input).
  MbBodyVerdict BoxVerdict(double x0, double y0, double x1, double y1, double halfWidth, double zlo,
                           double zhi) const;
  MbBodyVerdict CylinderVerdict(double x, double y, double radius, double zlo, double zhi) const;

 private:
  struct Data;
  static void Make(Data& data, const MbSolid& part, const MbMatrix3D& into, double deflection);
  std::shared_ptr<const Data> d_;  // shared with later clearances of the same part
};
