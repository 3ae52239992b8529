#pragma once
// SweptLevel: the ground the tool's disc swept at one height along the feed
// moves of a level, kept as the moves' own lines and arcs, and whether the
// disc of the tool at a point lies in it.
//
// The answer is exact, not sampled: the disc counts as swept only when no
// point of it lies farther than the radius (plus 1e-6) from every move, so
// no crescent at its rim and no sliver between two passes is left unseen.
// It is decided on the boundaries: the disc lies in the swept ground when
// its rim does and no piece of the ground's boundary (the offsets of the
// moves and their end caps) runs inside it uncovered by another move.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

class CContour;

class SweptLevel {
 public:
  // A move closer than this to every point of the disc, beyond the radius,
  // still sweeps it.
  static constexpr double kTolerance = 1e-6;

  SweptLevel(double z, double radius);

  // The feed moves of the path ('L', 'A', 'C') that run at the height
  // (within 1e-4); rapids, helices and moves at other heights are left out.
  void AddPath(const CContour& path);
  void AddLine(double x1, double y1, double x2, double y2);
  // An arc about (cx, cy) of radius r from angle `start`, turning by `sweep`
  // radians (counter-clockwise when positive; +-2*pi is a full circle).
  void AddArc(double cx, double cy, double r, double start, double sweep);

  double Z() const { return z_; }
  double Radius() const { return radius_; }
  bool Empty() const { return moves_.empty(); }

  // Whether every point of the tool's disc about (x, y) lies within the
  // radius (plus kTolerance) of one of the moves. Moves with a coordinate
  // beyond a kilometre or not a number are left out; a disc there, or one of
  // no radius, is never swept.
  bool CoversDisc(double x, double y) const;

  // A line (arc false: from (x1, y1) to (x2, y2)) or an arc about (cx, cy)
  // of radius r from angle a0 counter-clockwise by sweep (0 < sweep <= 2 pi).
  struct Curve {
    bool arc = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double cx = 0, cy = 0, r = 0, a0 = 0, sweep = 0;
  };

 private:
  void Add(const Curve& c);
  // Whether a move comes within `reach` of the point (of those in the
  // point's own cells: a quick answer, never a wrong one).
  bool ThroughPoint(double x, double y, double reach) const;
  std::vector<const Curve*> Near(double x, double y, double reach) const;
  long Key(double v) const;

  double z_;
  double radius_;
  double cell_;
  std::vector<Curve> moves_;
  // the moves by the square cells of side cell_ their boxes meet
  std::map<std::pair<long, long>, std::vector<std::size_t>> cells_;
};
