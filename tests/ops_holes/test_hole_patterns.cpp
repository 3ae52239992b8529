// Rows and rings of equally spaced holes and slots.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ops_holes/HolePatterns.h"
#include "postproc/Parameters.h"

namespace {

constexpr double kPi = M_PI;

// Features at points (z 0, height 10 unless given), each linked to its index.
struct Features {
  // The fixture owns the features here, while the list below is filled with plain pointers to
  // them.
  std::vector<std::unique_ptr<FEATURE_GEOMETRY>> records;
  std::vector<int> ids;
  CNodeList list;
  CNodeList result;
  // Each feature keeps a pointer into ids, so the vector must not reallocate. The reserve allows
  // up to 64 features per fixture; a larger test needs a larger reserve.
  Features() { ids.reserve(64); }
  // The destructor body runs before the fields are destroyed, so the patterns are released while
  // the features and indices they were built from still exist.
  ~Features() { FreeHolePatterns(result); }
  void Add(double x, double y, double z = 0, double h = 10, double axisAngle = 0) {
    ids.push_back(static_cast<int>(ids.size()));
    auto f = std::make_unique<FEATURE_GEOMETRY>();
    f->words[FW_FX] = x, f->words[FW_FY] = y, f->words[FW_FZ] = z, f->words[FW_FH] = h;
    f->words[FW_FA] = axisAngle;
    f->source = &ids.back();
    list.Append(f.get());
    records.push_back(std::move(f));
  }
  void AddPolar(double cx, double cy, double r, double degrees) {
    Add(cx + r * std::cos(degrees * kPi / 180), cy + r * std::sin(degrees * kPi / 180));
  }
  const CHolePattern& At(int i) const { return *result.NodeAt(i)->As<CHolePattern>(); }
  // Member nodes carry the source pointer of a feature, not the feature itself. Reading them as
  // int therefore gives the order in which the holes were added.
  std::vector<int> Members(int i) const {
    std::vector<int> out;
    for (CNode* n = At(i).members.Head(); n; n = n->next) out.push_back(*n->As<int>());
    return out;
  }
};

}  // namespace

TEST(CirclePatterns, RingsFoundInAngularOrder) {
  {  // three holes on r 50 about (10, 20)
    Features f;
    for (double a : {0.0, 120.0, 240.0}) f.AddPolar(10, 20, 50, a);
    FindCirclePatterns(f.list, f.result, 0);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_NEAR(f.At(0).x, 10, 1e-9);
    EXPECT_NEAR(f.At(0).y, 20, 1e-9);
    EXPECT_NEAR(f.At(0).radius, 50, 1e-9);
    EXPECT_NEAR(f.At(0).startAngle, 0, 1e-9);
    EXPECT_NEAR(f.At(0).step, 2 * kPi / 3, 1e-9);
    EXPECT_EQ(f.Members(0), (std::vector<int>{0, 1, 2}));
    EXPECT_NEAR(f.At(0).height, 10, 1e-12);
  }
  {  // square corners: one ring of four
    // Any three corners define the same circle about (5, 5), so a count of one also checks that
    // the ring is not reported once per triple.
    Features f;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}) f.Add(x, y);
    FindCirclePatterns(f.list, f.result, 0);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_EQ(f.At(0).members.Count(), 4);
    EXPECT_NEAR(f.At(0).step, kPi / 2, 1e-9);
  }
  {  // 10, 30, 350 degrees: the run wraps round through 0
    Features f;
    for (double a : {10.0, 30.0, 350.0}) f.AddPolar(0, 0, 40, a);
    FindCirclePatterns(f.list, f.result, 0);
    ASSERT_EQ(f.result.Count(), 1);
    // Sorted, the gaps are 20 degrees from 10 to 30, 320 from 30 to 350 and 20 from 350 to 10. The
    // run starts after the wide gap, at index 2, and its start angle stays 350 degrees rather than
    // -10.
    EXPECT_EQ(f.Members(0), (std::vector<int>{2, 0, 1}));
    EXPECT_NEAR(f.At(0).startAngle, 350 * kPi / 180, 1e-9);
    EXPECT_NEAR(f.At(0).step, 20 * kPi / 180, 1e-9);
  }
  {  // six holes of a ring listed in shuffled order
    Features f;
    for (double a : {120.0, 0.0, 300.0, 60.0, 240.0, 180.0}) f.AddPolar(85, 45, 20, a);
    FindCirclePatterns(f.list, f.result, 0);
    ASSERT_EQ(f.result.Count(), 1);
    // Angles 0, 60, 120, 180, 240 and 300 were added as indices 1, 3, 0, 5, 4 and 2, so members
    // follow the angle and not the input order.
    EXPECT_EQ(f.Members(0), (std::vector<int>{1, 3, 0, 5, 4, 2}));
    EXPECT_NEAR(f.At(0).radius, 20, 1e-9);
  }
}

TEST(CirclePatterns, NearMissesAreRejected) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 4>> holes;  // x, y, z, height
    // False for the evenly spaced collinear holes, because they do form a valid row and only the
    // ring search must reject them.
    bool line;                                  // also no row
  };
  // With s the sine of 60 degrees, (-r/2, r*s) lies at 120 degrees on the circle of radius r. The
  // case without equal chords uses 0, 90 and 210 degrees, which leaves gaps of 90, 120 and 150.
  const double r = 30, s = std::sqrt(3.0) / 2;
  const std::vector<Case> cases = {
      {"two holes", {{0, 0, 0, 10}, {10, 0, 0, 10}}, true},
      {"collinear: no ring", {{0, 0, 0, 10}, {10, 0, 0, 10}, {20, 0, 0, 10}}, false},
      {"no two chords equal", {{r, 0, 0, 10}, {0, r, 0, 10}, {-r * s, -r / 2, 0, 10}}, true},
      {"one hole at another level", {{r, 0, 0, 10}, {-r / 2, r * s, 0, 10}, {-r / 2, -r * s, -1, 10}}, true},
      {"one hole of another depth", {{r, 0, 0, 10}, {-r / 2, r * s, 0, 10}, {-r / 2, -r * s, 0, 11}}, true},
      {"row of unequal spacing", {{0, 0, 0, 10}, {10, 0, 0, 10}, {25, 0, 0, 10}}, true},
      {"row bent by 0.01", {{0, 0, 0, 10}, {10, 0, 0, 10}, {20, 0.01, 0, 10}}, true},
      {"row with a hole of another depth", {{0, 0, 0, 10}, {10, 0, 0, 10}, {20, 0, 0, 12}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Features f;
    for (const auto& h : c.holes) f.Add(h[0], h[1], h[2], h[3]);
    FindCirclePatterns(f.list, f.result, 0);
    // Both searches append to the same result, so the zero count below covers rings and rows
    // together. For the bent row this matters: its points also lie on a circle of radius about
    // 10000 with almost equal chords.
    if (c.line) FindLinePatterns(f.list, f.result);
    EXPECT_EQ(f.result.Count(), 0);
  }
}

TEST(CirclePatterns, SharedHoleGoesToTheLargerRing) {
  // A ring of six about the origin and a triangle that shares one of its
  // holes: the triangle keeps two holes and gives no pattern.
  Features f;
  for (double a : {0.0, 60.0, 120.0, 180.0, 240.0, 300.0}) f.AddPolar(0, 0, 20, a);
  // The triangle's third corner, at 180 degrees about (40, 0), is (20, 0), which is already hole 0
  // of the ring. Only the other two corners are added.
  f.AddPolar(40, 0, 20, 120);
  f.AddPolar(40, 0, 20, 240);
  FindCirclePatterns(f.list, f.result, 0);
  ASSERT_EQ(f.result.Count(), 1);
  EXPECT_EQ(f.At(0).members.Count(), 6);
}

TEST(CirclePatterns, SlotsByTheirAxes) {
  {  // one straight slot
    Features f;
    // With 1 as the last argument a single feature is enough: the pattern has radius 0 and takes
    // its start angle from the slot's axis.
    f.Add(5, 5, 0, 10, 0.7);
    FindCirclePatterns(f.list, f.result, 1);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_EQ(f.At(0).radius, 0);
    EXPECT_NEAR(f.At(0).startAngle, 0.7, 1e-12);
  }
  {  // two opposite slots
    Features f;
    f.Add(10, 0, 0, 10, 0);
    // The axis angle equals the slot's polar angle about the centre, so both slots point outwards
    // and two features are enough to fix the centre at the origin.
    f.Add(-10, 0, 0, 10, kPi);
    FindCirclePatterns(f.list, f.result, 1);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_NEAR(f.At(0).x, 0, 1e-9);
    EXPECT_NEAR(f.At(0).radius, 10, 1e-9);
    EXPECT_NEAR(f.At(0).step, kPi, 1e-9);
  }
  {  // four radial slots about (3, 4)
    Features f;
    for (int i = 0; i < 4; ++i) {
      const double a = i * kPi / 2;
      f.Add(3 + 15 * std::cos(a), 4 + 15 * std::sin(a), 0, 10, a);
    }
    FindCirclePatterns(f.list, f.result, 1);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_NEAR(f.At(0).x, 3, 1e-9);
    EXPECT_NEAR(f.At(0).y, 4, 1e-9);
    EXPECT_EQ(f.At(0).members.Count(), 4);
  }
}

TEST(LinePatterns, RowsFoundAndSplitAtAGap) {
  {
    Features f;
    for (double x : {0.0, 10.0, 20.0, 30.0}) f.Add(x, 5);
    FindLinePatterns(f.list, f.result);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_EQ(f.At(0).x, 0);
    EXPECT_EQ(f.At(0).y, 5);
    EXPECT_NEAR(f.At(0).startAngle, 0, 1e-12);
    EXPECT_NEAR(f.At(0).step, 10, 1e-6);
  }
  {
    Features f;
    // The row runs in list order: it starts at the first feature added, x 30, and heads towards
    // -x, hence the angle of pi.
    for (double x : {30.0, 20.0, 10.0, 0.0}) f.Add(x, 5);
    FindLinePatterns(f.list, f.result);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_EQ(f.At(0).x, 30);
    EXPECT_NEAR(f.At(0).startAngle, kPi, 1e-12);
    EXPECT_EQ(f.Members(0), (std::vector<int>{0, 1, 2, 3}));
  }
  {
    Features f;
    // All six holes are collinear, but the spacing of 20 between x 20 and x 40 breaks the step of
    // 10, giving two rows of three.
    for (double x : {0.0, 10.0, 20.0, 40.0, 50.0, 60.0}) f.Add(x, 0);
    FindLinePatterns(f.list, f.result);
    ASSERT_EQ(f.result.Count(), 2);
    EXPECT_EQ(f.Members(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.Members(1), (std::vector<int>{3, 4, 5}));
    EXPECT_NEAR(f.At(1).step, 10, 1e-6);
  }
  {  // a diagonal row among unrelated holes
    Features f;
    f.Add(100, -7);
    // Steps of (3, 4) give a spacing of 5. The hole added before the loop takes index 0, so the
    // row is 1 to 5.
    for (int i = 0; i < 5; ++i) f.Add(2 + 3.0 * i, 1 + 4.0 * i);
    f.Add(-40, 13);
    FindLinePatterns(f.list, f.result);
    ASSERT_EQ(f.result.Count(), 1);
    EXPECT_EQ(f.Members(0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_NEAR(f.At(0).step, 5, 1e-6);
  }
}
