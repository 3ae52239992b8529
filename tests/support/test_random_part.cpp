// The random machined parts of the Z-level corpus: a seed gives one part,
// always the same one; the parts are valid single solids of 50 to 500 faces
// lying in their block as placed by the axes they report; across a few seeds
// every kind of feature turns up, in every kind of placement.
#include <gtest/gtest.h>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <Bnd_Box.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <gp_Trsf.hxx>

#include <set>
#include <vector>

#include "tests/support/RandomPart.h"

using namespace randompart;

namespace {

RandomPart Make(uint64_t seed) {
  RandomPartMaker maker;
  maker.SetSeed(seed);
  EXPECT_TRUE(maker.Run()) << maker.Result().Describe();
  return maker.Result();
}

int Count(const TopoDS_Shape& s, TopAbs_ShapeEnum kind) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(s, kind, map);
  return map.Extent();
}

// The seeds the corpus's tests start with.
const std::vector<RandomPart>& FirstSeeds() {
  static const std::vector<RandomPart> parts = [] {
    std::vector<RandomPart> p;
    for (uint64_t seed = 1; seed <= 20; ++seed) p.push_back(Make(seed));
    return p;
  }();
  return parts;
}

}  // namespace

// The generator is splitmix64 itself: its published first outputs for seed 0.
TEST(RandomPartTest, DrawsAreSplitmix64) {
  Random r(0);
  EXPECT_EQ(r.Next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(r.Next(), 0x6e789e6aa1b965f4ull);
  EXPECT_EQ(r.Next(), 0x06c45d188009454full);
  Random a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    const double u = a.Uniform(-3, 7);
    ASSERT_GE(u, -3);
    ASSERT_LE(u, 7);
    ASSERT_EQ(u, b.Uniform(-3, 7));
    const int k = a.Integer(2, 5);
    ASSERT_TRUE(k >= 2 && k <= 5);
    b.Integer(2, 5);
  }
}

TEST(RandomPartTest, SameSeedGivesTheSamePart) {
  for (uint64_t seed : {3ull, 11ull, 987654321ull}) {
    const RandomPart a = Make(seed), b = Make(seed);
    ASSERT_TRUE(a.Ok() && b.Ok());
    EXPECT_EQ(a.faces, b.faces) << seed;
    EXPECT_EQ(a.volume, b.volume) << seed;
    EXPECT_EQ(a.features, b.features) << seed;
    EXPECT_EQ(a.draws, b.draws) << seed;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a.axisX[i], b.axisX[i]);
      EXPECT_EQ(a.axisZ[i], b.axisZ[i]);
      EXPECT_EQ(a.shift[i], b.shift[i]);
    }
    const RandomPart other = Make(seed + 1);
    EXPECT_TRUE(other.faces != a.faces || other.volume != a.volume) << seed;
  }
}

TEST(RandomPartTest, SeedsGiveValidSolidsInTheirPlacedBlock) {
  for (const RandomPart& p : FirstSeeds()) {
    ASSERT_TRUE(p.Ok()) << p.Describe();
    EXPECT_TRUE(BRepCheck_Analyzer(p.shape).IsValid()) << p.Describe();
    EXPECT_EQ(Count(p.shape, TopAbs_SOLID), 1) << p.Describe();
    EXPECT_EQ(Count(p.shape, TopAbs_SHELL), 1) << p.Describe();
    EXPECT_EQ(Count(p.shape, TopAbs_FACE), p.faces) << p.Describe();
    EXPECT_GE(p.faces, 50) << p.Describe();
    EXPECT_LE(p.faces, 500) << p.Describe();
    EXPECT_GT(p.volume, 0.2 * p.size[0] * p.size[1] * p.size[2]) << p.Describe();
    EXPECT_LT(p.volume, p.size[0] * p.size[1] * p.size[2]) << p.Describe();
    // Taken back by the axes and the shift it reports, the part fills the
    // block from 0 to its size: its top is at the block's height.
    const gp_XYZ x(p.axisX[0], p.axisX[1], p.axisX[2]), z(p.axisZ[0], p.axisZ[1], p.axisZ[2]), y = z.Crossed(x);
    gp_Trsf toWorld;
    toWorld.SetValues(x.X(), y.X(), z.X(), p.shift[0], x.Y(), y.Y(), z.Y(), p.shift[1], x.Z(), y.Z(), z.Z(), p.shift[2]);
    const TopoDS_Shape local = BRepBuilderAPI_Transform(p.shape, toWorld.Inverted(), true).Shape();
    Bnd_Box box;
    BRepBndLib::AddOptimal(local, box, false, false);
    double lo[3], hi[3];
    box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(lo[i], -1e-3) << p.Describe();
      EXPECT_LT(hi[i], p.size[i] + 1e-3) << p.Describe();
      EXPECT_GT(hi[i] - lo[i], 0.5 * p.size[i]) << p.Describe();
    }
  }
}

TEST(RandomPartTest, EveryFeatureAndPlacementTurnsUpAcrossSeeds) {
  std::set<Feature> seen;
  std::set<std::vector<double>> ups;
  int tall = 0, flat = 0, redrawn = 0;
  for (const RandomPart& p : FirstSeeds()) {
    seen.insert(p.features.begin(), p.features.end());
    ups.insert({p.axisZ[0], p.axisZ[1], p.axisZ[2]});
    (p.tall ? tall : flat) += 1;
    redrawn += p.draws > 1;
  }
  for (int k = 0; k < kFeatureKinds; ++k) EXPECT_TRUE(seen.count(Feature(k))) << FeatureName(Feature(k));
  EXPECT_GE(ups.size(), 4u);
  EXPECT_GT(tall, 0);
  EXPECT_GT(flat, 0);
  EXPECT_LT(redrawn, 10);  // dropped draws stay the exception
}
