#pragma once
// Random machined parts for the tests: a block cut from its top and sides the
// way a shop would (pockets with and without floor fillets and drafted walls,
// islands, steps, slots, holes of every kind, chamfers, thin walls,
// overhangs and roofs over side cavities, horizontal holes, side features on
// tall parts), then turned by quarter turns about the axes and moved.
//
// A seed names one part on every machine: the draws come from the splitmix64
// generator below (no library distributions) and every size is rounded to
// 0.001 mm. A draw whose Boolean fails, or whose solid is not valid, or whose
// face count leaves 50..500, is dropped and the next draw of the same seed's
// generator is tried.
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <string>
#include <vector>

namespace randompart {

// splitmix64: a tiny generator whose output is fixed by its seed alone.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  double Unit();                           // [0, 1)
  double Uniform(double lo, double hi);    // [lo, hi), rounded to 0.001
  int Integer(int lo, int hi);             // lo..hi, both included
  bool Chance(double p) { return Unit() < p; }

 private:
  uint64_t state_;
};

enum class Feature {
  Pocket,            // rectangular, corners rounded or sharp, flat floor
  FilletedPocket,    // its floor meets its walls in fillets
  DraftedPocket,     // walls leaning out
  Boss,              // an island standing on a pocket's floor
  Step,              // a step down one side or corner of the top
  OpenSlot,          // across the part
  ClosedSlot,        // round ends
  ThroughHole,
  BlindHole,         // flat or drill-pointed bottom
  CounterboredHole,
  Chamfer,           // on the block's edges
  ThinWall,          // two pockets or a pocket and a side 1..3 mm apart
  Overhang,          // a groove along a side under the top: a ledge hangs over it
  SlabOverCavity,    // a cavity open from one side under a roof
  HorizontalHole,    // from a side, through or blind
  SideFeature,       // a pocket or slot in a side of a tall part
};
constexpr int kFeatureKinds = 16;
const char* FeatureName(Feature feature);

struct RandomPart {
  uint64_t seed = 0;
  TopoDS_Shape shape;          // in the world, turned and moved
  int faces = 0;
  double volume = 0;
  double size[3] = {0, 0, 0};  // the block's length, width and height
  bool tall = false;           // height above the smaller side: side features
  std::vector<Feature> features;  // as made, one entry per feature
  // The NC axes in the world: the block's own X and its top's outer normal.
  double axisX[3] = {1, 0, 0}, axisZ[3] = {0, 0, 1};
  double shift[3] = {0, 0, 0};  // where the block's corner went
  int draws = 0;                // draws of the seed tried, this one included
  std::vector<std::string> dropped;  // why the earlier draws were dropped
  std::string error;            // set when no draw gave a valid part

  bool Ok() const { return error.empty() && !shape.IsNull(); }
  int Count(Feature f) const;
  std::string Describe() const;  // one line: faces, volume, axes, features
};

class RandomPartMaker {
 public:
  void SetSeed(uint64_t seed) { seed_ = seed; }
  void SetMaxDraws(int draws) { maxDraws_ = draws; }
  void SetFaceRange(int least, int most) { leastFaces_ = least; mostFaces_ = most; }
  bool Run();
  const RandomPart& Result() const { return part_; }

 private:
  uint64_t seed_ = 1;
  int maxDraws_ = 12;
  int leastFaces_ = 50, mostFaces_ = 500;
  RandomPart part_;
};

}  // namespace randompart
