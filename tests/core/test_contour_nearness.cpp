// Points near a contour told by its grid of cells: the same answer as the
// contour's own distance, for every point and reach.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/ContourNearness.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"

namespace {

// A staircase of `steps` steps of 0.01 mm up a slope, an arc over its top
// end, back down by one long line: most segments fill a cell or two, the
// line crosses the whole grid.
std::unique_ptr<MbContour> Staircase(int steps) {
  auto k = std::make_unique<MbContour>();
  MbCartPoint p(0, 0);
  for (int i = 0; i < steps; ++i) {
    const MbCartPoint a(p.x + 0.01, p.y), b(p.x + 0.01, p.y + 0.007);
    k->AddSegment(new MbLineSegment(p, a));
    k->AddSegment(new MbLineSegment(a, b));
    p = b;
  }
  const MbCartPoint top(p.x, p.y + 2);
  k->AddSegment(new MbArc(MbCartPoint(p.x, p.y + 1), 1, p, top, 1));
  k->AddSegment(new MbLineSegment(top, MbCartPoint(0, 0)));
  return k;
}

TEST(ContourNearnessTest, TellsWhatTheContoursDistanceTells) {
  struct Case {
    const char* name;
    std::unique_ptr<MbContour> contour;
    double reach;
  };
  std::vector<Case> cases;
  cases.push_back({"a fine staircase, a hair's reach", Staircase(300), 1e-3});
  cases.push_back({"a fine staircase, a tool's reach", Staircase(300), 0.5});
  auto circle = std::make_unique<MbContour>();
  circle->AddSegment(new MbArc(MbCartPoint(5, 5), 2));
  cases.push_back({"one circle", std::move(circle), 1e-3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContourNearness near(c.contour.get(), c.reach);
    std::vector<MbCartPoint> points;
    // about each segment's ends and middle, just within and just beyond the reach
    for (size_t i = 0; i < c.contour->GetSegmentsCount(); ++i) {
      const MbCurve* s = c.contour->GetSegment(i);
      MbCartPoint m;
      s->PointOn(0.5, m);
      for (const MbCartPoint& at : {s->GetStart(), s->GetEnd(), m})
        for (double f : {0.999, 1.001})
          for (double dx : {-1.0, 0.0, 1.0})
            for (double dy : {-1.0, 0.0, 1.0})
              points.push_back(MbCartPoint(at.x + dx * f * c.reach, at.y + dy * f * c.reach));
    }
    // and a grid over the contour's box and round it
    const MbRect& b = c.contour->GetBox();
    for (double x = b.left - 1; x <= b.right + 1; x += 0.0731)
      for (double y = b.bottom - 1; y <= b.top + 1; y += 0.0693) points.push_back(MbCartPoint(x, y));
    int within = 0, differ = 0;
    for (const MbCartPoint& p : points) {
      const bool expected = c.contour->DistanceToPoint(p) < c.reach;
      within += expected;
      if (near.Near(p.x, p.y) != expected && ++differ <= 5) ADD_FAILURE() << p.x << " " << p.y;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(within, 0);
    EXPECT_LT(within, static_cast<int>(points.size()));
  }
  // an empty contour reads as distance 0: near everywhere
  MbContour empty;
  EXPECT_TRUE(ContourNearness(&empty, 1e-3).Near(100, -100));
}

}  // namespace
