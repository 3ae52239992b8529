// The union of a part's sections over a level: exact where the loops unite
// as they stand, larger (never smaller) where they do not, so the tool is
// kept out of every point of either set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ops_milling/SectionUnion.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbCurve.h"
#include "tests/platform_kernel/ContourText.h"

namespace {

using Set = std::vector<std::unique_ptr<MbContour>>;

std::unique_ptr<MbContour> Rect(double x0, double y0, double x1, double y1) {
  auto c = std::make_unique<MbContour>();
  const MbCartPoint p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) c->AddSegment(new MbLineSegment(p[i], p[(i + 1) % 4]));
  return c;
}

std::vector<const MbContour*> View(const Set& set) {
  std::vector<const MbContour*> v;
  for (const auto& c : set) v.push_back(c.get());
  return v;
}

// Whether p lies inside the loops' region (odd parity) by more than eps.
bool Inside(const std::vector<MbContour*>& loops, const MbCartPoint& p, double eps) {
  int count = 0;
  for (const MbContour* k : loops) {
    const MbLocation where = k->PointClassification(p, eps);
    if (where == mbOn) return false;
    if (where == mbInside) ++count;
  }
  return count % 2 == 1;
}

// Every segment's start and middle of the set lies inside the union, or on
// its boundary where the union is exact.
void ExpectHolds(const std::vector<MbContour*>& united, const Set& set, bool exact) {
  for (const auto& k : set)
    for (size_t i = 0; i < k->GetSegmentsCount(); ++i) {
      const MbCurve* c = k->GetSegment(i);
      MbCartPoint m;
      c->PointOn(0.5, m);
      for (const MbCartPoint& p : {c->GetStart(), m}) {
        if (exact && !Inside(united, p, 1e-6)) {
          bool on = false;
          for (const MbContour* u : united) on = on || u->PointClassification(p, 1e-6) == mbOn;
          EXPECT_TRUE(on) << p.x << " " << p.y;
        } else if (!exact) {
          EXPECT_TRUE(Inside(united, p, 1e-9)) << p.x << " " << p.y;
        }
      }
    }
}

double Area(const std::vector<MbContour*>& loops) {
  double area = 0;
  for (const MbContour* k : loops) area += k->OrientedArea();  // holes run clockwise
  return area;
}

struct Freed {
  std::vector<MbContour*> loops;
  ~Freed() {
    for (MbContour* k : loops) delete k;
  }
};

TEST(SectionUnion, PinchedSectionsAreCutAtThePinchAndUnitedExactly) {
  auto sets = contourtext::ReadSets(ZAVEK_TEST_DATA_DIR "/section-union-pinched.txt");
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[0].size(), 3u);
  ASSERT_EQ(sets[1].size(), 3u);
  // as they stand the loops do not unite
  std::vector<MbRegion> plain;
  ASSERT_FALSE(MbBooleanContours(View(sets[0]), View(sets[1]), mbBooleanUnion, plain));

  SectionUnion u;
  u.SetLoops(View(sets[0]), View(sets[1]));
  ASSERT_TRUE(u.Run());
  EXPECT_EQ(u.How(), SectionUnion::Way::Exact);
  EXPECT_EQ(u.Slack(), 0);
  Freed united{u.TakeLoops()};
  ASSERT_FALSE(united.loops.empty());
  ExpectHolds(united.loops, sets[0], true);
  ExpectHolds(united.loops, sets[1], true);
  // both sets: the block less the small hole, the pocket and the round hole
  // beside it (the first set's pinched loop runs round it clockwise, the
  // second joins it to the pocket by a neck 0.03 mm wide); the union is the
  // first (its pocket's sides lie 0.006 mm inside the second's)
  const double pocket = 1298.52912 + 2 * M_PI * 4.382 * 4.382;
  EXPECT_NEAR(Area(united.loops), 3551.60754 - 22.0451871 - pocket, 1e-3);
  EXPECT_TRUE(Inside(united.loops, {-72.0, -114.5}, 1e-6));
  EXPECT_TRUE(Inside(united.loops, {-30.0, -110.0}, 1e-6));
  for (const MbCartPoint& hole : {MbCartPoint{-42.792, -72.59}, MbCartPoint{-53.758, -74.3}, MbCartPoint{-30.0, -90.0},
                                  MbCartPoint{-73.0, -114.5}})
    EXPECT_FALSE(Inside(united.loops, hole, 1e-6)) << hole.x << " " << hole.y;
}

TEST(SectionUnion, OutlinesAHairApartAreUnitedWithOneOfThemGrown) {
  // a wall's ring at two heights 0.002 apart, fitted differently: both
  // grown alike stay as near each other, and the union was the box over the
  // whole room inside the ring
  auto sets = contourtext::ReadSets(ZAVEK_TEST_DATA_DIR "/section-union-curved-wall-twice.txt");
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[0].size(), 2u);
  ASSERT_EQ(sets[1].size(), 2u);
  std::vector<MbRegion> plain;
  ASSERT_FALSE(MbBooleanContours(View(sets[0]), View(sets[1]), mbBooleanUnion, plain));

  SectionUnion u;
  u.SetLoops(View(sets[0]), View(sets[1]));
  ASSERT_TRUE(u.Run());
  EXPECT_EQ(u.How(), SectionUnion::Way::Grown);
  EXPECT_LE(u.Slack(), 0.05);
  Freed united{u.TakeLoops()};
  ExpectHolds(united.loops, sets[0], false);
  ExpectHolds(united.loops, sets[1], false);
  EXPECT_FALSE(Inside(united.loops, {0, 0}, 1e-6));
  EXPECT_FALSE(Inside(united.loops, {-120, 80}, 1e-6));
  EXPECT_NEAR(std::fabs(Area(united.loops)), 65791.5 - 54972.4, 0.06 * 2 * (2 * 305 + 2 * 216));
}

TEST(SectionUnion, LoopsThatUniteAreUnitedExactly) {
  // overlapping squares, disjoint ones, one inside the other's hole
  Set a1, b1, a2, b2, a3, b3;
  a1.push_back(Rect(0, 0, 10, 10));
  b1.push_back(Rect(5, 5, 15, 15));
  a2.push_back(Rect(0, 0, 10, 10));
  b2.push_back(Rect(20, 0, 30, 10));
  a3.push_back(Rect(0, 0, 30, 30));
  a3.push_back(Rect(10, 10, 20, 20));
  b3.push_back(Rect(12, 12, 18, 18));
  const struct {
    const char* name;
    const Set& a;
    const Set& b;
    double area;
  } cases[] = {{"overlapping", a1, b1, 175}, {"disjoint", a2, b2, 200}, {"in a hole", a3, b3, 900 - 100 + 36}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SectionUnion u;
    u.SetLoops(View(c.a), View(c.b));
    ASSERT_TRUE(u.Run());
    EXPECT_EQ(u.How(), SectionUnion::Way::Exact);
    EXPECT_EQ(u.Slack(), 0);
    Freed united{u.TakeLoops()};
    EXPECT_NEAR(Area(united.loops), c.area, 1e-6);
    ExpectHolds(united.loops, c.a, true);
    ExpectHolds(united.loops, c.b, true);
  }
}

TEST(SectionUnion, WhatNeitherWayUnitesIsCoveredByTheBoxOfBoth) {
  // a loop that does not close fails the Boolean and is left out by the
  // offset: only the box keeps it covered
  Set a, b;
  a.push_back(Rect(0, 0, 10, 10));
  auto open = std::make_unique<MbContour>();
  open->AddSegment(new MbLineSegment({11, 0}, {12, 0}));
  open->AddSegment(new MbLineSegment({12, 0}, {12, 10}));
  open->AddSegment(new MbLineSegment({12, 10}, {11, 10}));
  b.push_back(std::move(open));
  SectionUnion u;
  u.SetLoops(View(a), View(b));
  ASSERT_TRUE(u.Run());
  EXPECT_EQ(u.How(), SectionUnion::Way::Box);
  Freed united{u.TakeLoops()};
  ASSERT_EQ(united.loops.size(), 1u);
  const MbRect& box = united.loops[0]->GetBox();
  EXPECT_LT(box.left, 0);
  EXPECT_GT(box.right, 12);
  EXPECT_LT(box.bottom, 0);
  EXPECT_GT(box.top, 10);
  EXPECT_LT(box.right - box.left, 12.2);
  EXPECT_GE(u.Slack(), 0.5 * std::hypot(12.0, 10.0));
  ExpectHolds(united.loops, a, false);
  ExpectHolds(united.loops, b, false);
}

TEST(SectionUnion, AnEmptySetGivesTheOtherAndANullLoopFails) {
  Set a, none;
  a.push_back(Rect(0, 0, 10, 10));
  SectionUnion u;
  u.SetLoops(View(none), View(a));
  ASSERT_TRUE(u.Run());
  Freed united{u.TakeLoops()};
  EXPECT_NEAR(Area(united.loops), 100, 1e-9);
  u.SetLoops(View(a), {nullptr});
  EXPECT_FALSE(u.Run());
}

}  // namespace
