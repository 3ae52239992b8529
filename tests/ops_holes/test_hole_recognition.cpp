// Hole recognition on the example part with holes: a row of four through
// holes d10, a ring of six blind holes d8 (10 deep), a blind hole d12 (12
// deep), a counterbored hole (d8.5 through, d14 6 deep) and a through hole
// d20, on a block 20 thick whose top is the NC z 0.
#include <gtest/gtest.h>


#include <TopExp_Explorer.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/CylinderHole.h"
#include "core/LSC.h"
#include "ops_holes/HoleOrder.h"
#include "ops_holes/HoleRecognition.h"
#include "platform/os/TextCodec.h"
#include "tests/ops_holes/HoleTestSupport.h"

using zavek::host::ReadRoundFace;

namespace {

class HolesPart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TopoDS_Shape shape;
    ASSERT_TRUE(holetest::ReadHolesPart(shape));
    faces_ = new std::vector<RoundFaceData>;
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
      RoundFaceData d;
      if (ReadRoundFace(e.Current(), d)) faces_->push_back(d);
    }
  }
  static void TearDownTestSuite() {
    delete faces_;
    faces_ = nullptr;
  }
  void SetUp() override {
    // NC origin on the top face of the block.
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    ASSERT_TRUE(g_LSC.SetFromAxes(0, 0, 20, x, y, z));
  }
  void TearDown() override { g_LSC.Clear(); }

  static std::vector<RoundFaceData>* faces_;
};
std::vector<RoundFaceData>* HolesPart::faces_ = nullptr;

struct Records {
  CNodeList list;
  ~Records() { FreeHoles(list); }
  const CCylinderHole* At(double x, double y) const {
    for (CNode* n = list.Head(); n; n = n->next) {
      const CCylinderHole* h = n->As<CCylinderHole>();
      if (std::fabs(h->x - x) < 1e-6 && std::fabs(h->y - y) < 1e-6) return h;
    }
    return nullptr;
  }
};

}  // namespace

TEST_F(HolesPart, DrilledHolesMergeCoaxialFaces) {
  Records r;
  HoleRecordsFromFaces(*faces_, false, r.list);
  ASSERT_EQ(r.list.Count(), 13);
  struct Expect {
    const char* what;
    double x, y, diameter, depth, diameter2;
  };
  const Expect expected[] = {
      {"row, through", 20, 12, 10, 20, 0},       {"row, through", 65, 12, 10, 20, 0},
      {"ring, blind", 105, 45, 8, 10, 0},        {"ring, blind", 75, 45 - 20 * std::sqrt(3.0) / 2, 8, 10, 0},
      {"blind", 20, 60, 12, 12, 0},              {"counterbored", 45, 60, 8.5, 20, 14},
      {"large, through", 45, 35, 20, 20, 0},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::string(e.what) + " at " + std::to_string(e.x) + ", " + std::to_string(e.y));
    const CCylinderHole* h = r.At(e.x, e.y);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->z, 0, 1e-6);
    EXPECT_NEAR(h->diameter, e.diameter, 1e-6);
    EXPECT_NEAR(h->depth, e.depth, 1e-6);
    EXPECT_NEAR(h->diameter2, e.diameter2, 1e-6);
  }
  // Through holes reach the bottom of the block, blind ones do not.
  int through = 0;
  for (CNode* n = r.list.Head(); n; n = n->next) through += std::fabs(n->As<CCylinderHole>()->depth - 20) < 1e-6;
  EXPECT_EQ(through, 6);
}

TEST_F(HolesPart, MilledHolesKeepEveryFace) {
  Records r;
  HoleRecordsFromFaces(*faces_, true, r.list);
  EXPECT_EQ(r.list.Count(), 14);
  int atCounterbore = 0;
  for (CNode* n = r.list.Head(); n; n = n->next) {
    const CCylinderHole* h = n->As<CCylinderHole>();
    if (std::fabs(h->x - 45) < 1e-6 && std::fabs(h->y - 60) < 1e-6) {
      ++atCounterbore;
      EXPECT_NEAR(h->depth, h->diameter > 10 ? 6 : 14, 1e-6);
    }
  }
  EXPECT_EQ(atCounterbore, 2);
}

TEST_F(HolesPart, GroupsOfEqualSize) {
  const std::vector<CHoleGroup> groups = RecognizeHoleGroups(*faces_, true);
  std::map<double, int> counts;
  for (const CHoleGroup& g : groups) {
    EXPECT_EQ(g.kind, 0);
    EXPECT_EQ(g.count, static_cast<int>(g.points.size()));
    EXPECT_EQ(g.points.size(), g.faceIds.size());
    counts[std::round(g.diameter * 10) / 10] = g.count;
  }
  EXPECT_EQ(counts, (std::map<double, int>{{8, 6}, {10, 4}, {8.5, 1}, {12, 1}, {14, 1}, {20, 1}}));
  for (const CHoleGroup& g : groups)
    if (std::fabs(g.diameter - 10) < 1e-6) {
      // The row in nearest-neighbour order from its first hole.
      std::vector<double> xs;
      for (const CHoleGroupPoint& p : g.points) xs.push_back(p.x);
      EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()) || std::is_sorted(xs.rbegin(), xs.rend()));
      EXPECT_EQ(zavek::os::Utf16ToUtf8(HoleGroupText(g)), " d10 - 4 шт.");
      EXPECT_NEAR(g.points[0].z, -10, 1e-6);  // the middle of the through hole
    }
}

// A boss, a hole pointing sideways and a cone narrowing upwards are no holes;
// a countersink is a hole whose diameter is its top diameter.
TEST_F(HolesPart, FacesThatAreNoHoles) {
  RoundFaceData f;
  f.kind = zavek::host::RoundSurfaceKind::Cylinder;
  f.radius = 4;
  f.axis[2] = 1;
  f.origin[2] = 20;
  f.axisLow = -5, f.axisHigh = 0;
  f.radiusLow = f.radiusHigh = 4;
  double d, second;
  f.concave = false;
  EXPECT_FALSE(HoleFaceParameters(f, d, second));
  f.concave = true;
  EXPECT_TRUE(HoleFaceParameters(f, d, second));
  EXPECT_EQ(d, 8);
  f.axis[2] = 0, f.axis[0] = 1;
  EXPECT_FALSE(HoleFaceParameters(f, d, second));

  RoundFaceData cone = f;
  cone.kind = zavek::host::RoundSurfaceKind::Cone;
  cone.axis[0] = 0, cone.axis[2] = -1;  // axis downwards
  cone.halfAngle = 45;
  cone.axisLow = 0, cone.axisHigh = 3;  // from z 20 down to z 17
  cone.radiusLow = 8, cone.radiusHigh = 5;
  EXPECT_TRUE(HoleFaceParameters(cone, d, second));
  EXPECT_EQ(d, 16);
  EXPECT_EQ(second, 45);
  std::swap(cone.radiusLow, cone.radiusHigh);
  EXPECT_FALSE(HoleFaceParameters(cone, d, second));
}
