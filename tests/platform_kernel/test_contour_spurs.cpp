// Spurs of closed contours: a stretch that runs out and straight back along
// itself goes, and with it the wall a tool would keep its radius off.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContourSpurs.h"
#include "platform/kernel/MbOffset.h"

namespace {

using Pt = MbCartPoint;

// Lines through the points, closed.
std::unique_ptr<MbContour> Polygon(const std::vector<Pt>& pts) {
  auto c = std::make_unique<MbContour>();
  for (size_t i = 0; i < pts.size(); ++i) c->AddSegment(new MbLineSegment(pts[i], pts[(i + 1) % pts.size()]));
  return c;
}

double OffsetArea(const MbContour& loop, double d) {
  std::vector<MbRegion> regions;
  if (!MbOffsetRegion({&loop}, d, regions)) return -1;
  double area = 0;
  for (MbRegion& r : regions)
    for (MbContour* c : r) {
      area += c->OrientedArea();
      delete c;
    }
  return area;
}

// Outlines of a 10 x 10 square (or of an L-shaped piece of it) with spurs
// running into it from the bottom side, as a union leaves where it kept
// both sides of a seam between two pieces, each beside the outline without
// them.
TEST(KernelContourSpurs, SpursGoAndTheOutlineAndTheRoomWithinItStay) {
  struct Case {
    const char* name;
    std::unique_ptr<MbContour> spurred, clean;
    int removed;
  };
  std::vector<Case> cases;
  const std::vector<Pt> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  cases.push_back({"out and back in one line each",
                   Polygon({{0, 0}, {5, 0}, {5, 6}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}), Polygon(square), 2});
  cases.push_back({"out in two lines, back in three",
                   Polygon({{0, 0}, {5, 0}, {5, 2}, {5, 6}, {5, 4}, {5, 1}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}),
                   Polygon(square), 5});
  cases.push_back({"back short of where it went out, on along a side",
                   Polygon({{0, 0}, {5, 0}, {5, 6}, {5, 3}, {10, 3}, {10, 10}, {0, 10}}),
                   Polygon({{0, 0}, {5, 0}, {5, 3}, {10, 3}, {10, 10}, {0, 10}}), 1});
  cases.push_back({"a line of no length at its tip",
                   Polygon({{0, 0}, {5, 0}, {5, 6}, {5, 6}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}), Polygon(square), 3});
  cases.push_back({"the contour starting at its tip",
                   Polygon({{5, 6}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}), Polygon(square), 2});
  cases.push_back({"two spurs, one from the other's foot",
                   Polygon({{0, 0}, {3, 0}, {3, 4}, {3, 0}, {3, 5}, {3, 0}, {10, 0}, {10, 10}, {0, 10}}),
                   Polygon(square), 4});
  {
    // out along an arc and back along it
    auto c = std::make_unique<MbContour>();
    c->AddSegment(new MbLineSegment({0, 0}, {5, 0}));
    c->AddSegment(new MbArc({5, 3}, 3, {5, 0}, {8, 3}, 1));
    c->AddSegment(new MbArc({5, 3}, 3, {8, 3}, {5, 0}, -1));
    c->AddSegment(new MbLineSegment({5, 0}, {10, 0}));
    c->AddSegment(new MbLineSegment({10, 0}, {10, 10}));
    c->AddSegment(new MbLineSegment({10, 10}, {0, 10}));
    c->AddSegment(new MbLineSegment({0, 10}, {0, 0}));
    cases.push_back({"along an arc", std::move(c), Polygon(square), 2});
  }
  cases.push_back({"a hair wide",
                   Polygon({{0, 0}, {5, 0}, {5, 6}, {5 + 2e-7, 0}, {10, 0}, {10, 10}, {0, 10}}), Polygon(square), 2});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MbDropSpurs(*c.spurred), c.removed);
    ASSERT_TRUE(c.spurred->IsClosed());
    EXPECT_TRUE(c.spurred->CheckConnection(1e-9));
    EXPECT_NEAR(c.spurred->Length(), c.clean->Length(), 1e-6);
    EXPECT_NEAR(c.spurred->OrientedArea(), c.clean->OrientedArea(), 1e-6);
    for (size_t i = 0; i < c.spurred->GetSegmentsCount(); ++i)
      for (double t : {0.0, 0.3, 0.5, 0.9}) {
        Pt p;
        c.spurred->GetSegment(i)->PointOn(t, p);
        EXPECT_LT(c.clean->DistanceToPoint(p), 1e-6) << "at " << p.x << " " << p.y;
      }
    // a tool of radius 1 reaches all the room the outline without spurs leaves it
    EXPECT_NEAR(OffsetArea(*c.spurred, 1), OffsetArea(*c.clean, 1), 1e-6);
  }
}

// A notch of some width, a corner however sharp, and a contour that is all
// spur are left as they are.
TEST(KernelContourSpurs, NotchesCornersAndAllSpurContoursStay) {
  const std::vector<std::vector<Pt>> kept{
      {{0, 0}, {5, 0}, {5, 6}, {5.01, 0}, {10, 0}, {10, 10}, {0, 10}},  // a notch 0.01 wide at its foot
      {{0, 0}, {10, 0}, {0, 0.001}},                                     // a sharp triangle
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
  };
  for (const std::vector<Pt>& pts : kept) {
    auto c = Polygon(pts);
    EXPECT_EQ(MbDropSpurs(*c), 0);
    EXPECT_EQ(c->GetSegmentsCount(), pts.size());
  }
  auto there = Polygon({{0, 0}, {5, 0}, {10, 0}});  // out and back, nothing else
  EXPECT_EQ(MbDropSpurs(*there), 0);
  EXPECT_EQ(there->GetSegmentsCount(), 3u);
}

}  // namespace
