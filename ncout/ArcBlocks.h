#pragma once
// The blocks an arc move is written as. The NC text gives an arc by its end
// point and its radius (or its centre) rounded to the output resolution; the
// controller rebuilds the arc from those rounded numbers. Where the rebuilt
// arc would not be the planned one, or the controller would refuse it (the
// end point equal to the start, the half-chord longer than the radius), the
// arc is written as several arcs of at most a quarter turn, or as straight
// moves where it does not leave its chord by the resolution.
//
// Plane coordinates (a, b) are (X, Y), (Z, X), (Y, Z) for the planes XY, ZX,
// YZ; the across coordinate w (Z, Y, X) goes linearly with the swept angle
// (a helix). Counter-clockwise in (a, b) is G03.
#include <vector>

// One block: a straight or circular piece ending at (a, b, w); an arc piece
// sweeps `sweep` radians about the arc's centre.
struct ArcBlock {
  bool isArc = true;
  double a = 0, b = 0, w = 0;
  double sweep = 0;
};

class ArcBlockPlanner {
 public:
  // The output resolution: 0.001 (three decimals) unless set.
  void SetResolution(double resolution) { resolution_ = resolution; }
  void SetArc(double ca, double cb, double radius, double sa, double sb, double sw, double ea, double eb, double ew,
              bool counterClockwise);
  void Run();

  // The blocks in order, the last ending at the arc's end; empty when the
  // whole move is shorter than the resolution (nothing to write).
  const std::vector<ArcBlock>& Blocks() const { return blocks_; }
  // The swept angle of the whole arc, radians in [0, 2 pi); 0 when the end is
  // the start.
  double Sweep() const { return sweep_; }

  // The swept angle of an arc from its centre, ends and direction.
  static double SweepOf(double ca, double cb, double sa, double sb, double ea, double eb, bool counterClockwise);
  // How far an arc of that radius and sweep leaves its chord.
  static double ChordDeviation(double radius, double sweep);
  // True when an arc piece of that radius and sweep, written in R form with
  // ends and radius rounded to the resolution, is read back by a controller
  // as the same arc: the rounded half-chord never exceeds the rounded
  // radius, the rounded ends never coincide, and the rounding moves the
  // rebuilt arc no more than a few times the rounding itself (not so near a
  // half or a full turn).
  static bool IsWellConditioned(double radius, double sweep, double resolution);

 private:
  void AddPieces(int count, bool asArcs);

  double resolution_ = 0.001;
  double ca_ = 0, cb_ = 0, radius_ = 0;
  double sa_ = 0, sb_ = 0, sw_ = 0, ea_ = 0, eb_ = 0, ew_ = 0;
  bool ccw_ = true;
  double sweep_ = 0;
  std::vector<ArcBlock> blocks_;
};
