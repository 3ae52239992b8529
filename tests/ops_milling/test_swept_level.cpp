// The ground a level's moves swept with the tool's disc, and whether the disc
// at a point lies in it: a rapid descent there would otherwise meet the
// stock the level left, however thin a crescent or sliver of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/Contour.h"
#include "core/Element.h"
#include "ops_milling/SweptLevel.h"
#include "strategy/RegionContour.h"

namespace {

constexpr double kR = 5;

struct DiscCase {
  const char* what;
  std::function<void(SweptLevel&)> moves;
  double x, y;
  bool covered;
};

// Zigzag passes along X at a stepover of 3 across y 0..12, joined at their
// ends by the stepover moves: the ground runs from y -5 to 17, x -5 to 45.
void Zigzag(SweptLevel& level) {
  for (int i = 0; i <= 4; ++i) {
    const double y = 3.0 * i;
    level.AddLine(i % 2 ? 40 : 0, y, i % 2 ? 0 : 40, y);
    if (i < 4) level.AddLine(i % 2 ? 0 : 40, y, i % 2 ? 0 : 40, y + 3);
  }
}

// The arc about (cx, cy) from (sx, sy) to (ex, ey), clockwise when cw.
void ArcBetween(SweptLevel& level, double cx, double cy, double r, double sx, double sy, double ex, double ey,
                bool cw) {
  const double a0 = std::atan2(sy - cy, sx - cx), a1 = std::atan2(ey - cy, ex - cx);
  double sweep = cw ? a0 - a1 : a1 - a0;
  while (sweep <= 0) sweep += 2 * M_PI;
  level.AddArc(cx, cy, r, a0, cw ? -sweep : sweep);
}

}  // namespace

// Discs a few micrometres or tenths of a millimetre outside the swept ground:
// at the rim, between two passes, round a pin the passes left, inside a
// circular pass. A test that samples the disc (its centre, a ring at half
// the radius and its rim 2 um in, arcs as chords) takes every uncovered case
// here for swept but the two past the zigzag's edges.
TEST(SweptLevelTest, ThinStockWithinTheDiscIsSeenAndSweptDiscsPass) {
  const DiscCase cases[] = {
      // one pass along X: its own disc anywhere along it, and no farther
      {"on a pass", [](SweptLevel& l) { l.AddLine(-20, 0, 20, 0); }, 3, 0, true},
      {"at a pass's end", [](SweptLevel& l) { l.AddLine(-20, 0, 20, 0); }, 20, 0, true},
      {"a crescent 0.1 um deep at the rim", [](SweptLevel& l) { l.AddLine(-20, 0, 20, 0); }, 0, 1e-7, true},
      {"a crescent 1 um deep and more", [](SweptLevel& l) { l.AddLine(-20, 0, 20, 0); }, 0, 3e-6, false},
      {"a crescent 0.1 mm deep", [](SweptLevel& l) { l.AddLine(-20, 0, 20, 0); }, 0, 1e-4, false},
      {"a crescent past a pass's end", [](SweptLevel& l) { l.AddLine(-20, 0, 20, 0); }, 20.001, 0, false},
      // two passes 10.0002 apart: a sliver 0.2 um wide along y 0.3, between
      // the samples of a disc about the origin
      {"a sliver between two passes",
       [](SweptLevel& l) {
         l.AddLine(-20, 0.3 - 5.0001, 20, 0.3 - 5.0001);
         l.AddLine(-20, 0.3 + 5.0001, 20, 0.3 + 5.0001);
       },
       0, 0, false},
      {"two passes 10 apart",
       [](SweptLevel& l) {
         l.AddLine(-20, 0.3 - 5, 20, 0.3 - 5);
         l.AddLine(-20, 0.3 + 5, 20, 0.3 + 5);
       },
       0, 0, true},
      // a circle of radius 5.0003 sweeps round a pin of stock 0.6 um across
      {"a pin left inside a circular pass", [](SweptLevel& l) { l.AddArc(0, 0, 5.0003, 0, 2 * M_PI); }, 1, 0.7, false},
      {"the pin, the circle cut twice",
       [](SweptLevel& l) {
         l.AddArc(0, 0, 5.0003, 0, 2 * M_PI);
         l.AddArc(0, 0, 5.0003, 1, -2 * M_PI);
       },
       1, 0.7, false},
      // the pin 1.56 mm from the middle of a square of the disc's box 2.5 mm
      // across, the pass 1.56 mm from that middle: the square's corner
      // (1.77 mm out) reaches the pin
      {"the pin 0.2 mm from the disc's centre", [](SweptLevel& l) { l.AddArc(0, 0, 5.0003, 0, 2 * M_PI); }, 0.15,
       0.15, false},
      {"a circle about its centre", [](SweptLevel& l) { l.AddArc(0, 0, 4.9, 0, 2 * M_PI); }, 1, 0.7, true},
      // a circular pass of radius 20: only discs on it are swept; arcs stay
      // arcs, so neither side of it gains or loses the sag of chords
      {"on a circular pass in two arcs",
       [](SweptLevel& l) {
         l.AddArc(0, 0, 20, 0, M_PI);
         l.AddArc(0, 0, 20, M_PI, M_PI);
       },
       -20, 0, true},
      {"a hair inside a circular pass", [](SweptLevel& l) { l.AddArc(0, 0, 20, 0, 2 * M_PI); }, 0, -19.9995, false},
      {"a hair outside a circular pass", [](SweptLevel& l) { l.AddArc(0, 0, 20, 0, 2 * M_PI); }, 0, -20.0005, false},
      {"past a quarter arc's end", [](SweptLevel& l) { l.AddArc(0, 0, 20, 0, M_PI / 2); }, 20, -0.001, false},
      {"at a quarter arc's end", [](SweptLevel& l) { l.AddArc(0, 0, 20, 0, M_PI / 2); }, 20, 0, true},
      // zigzag passes: inside the ground, at its edges, past them
      {"inside zigzag passes", Zigzag, 17.3, 6.1, true},
      {"at the zigzag's first pass", Zigzag, 0, 0, true},
      {"at the zigzag's corner", Zigzag, 40, 12, true},
      {"past the zigzag's last pass", Zigzag, 20, 12.01, false},
      {"past the zigzag's start", Zigzag, -0.01, 6, false},
      {"no moves near", [](SweptLevel& l) { l.AddLine(100, 100, 120, 100); }, 0, 0, false},
  };
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(c.what);
    SweptLevel level(-3, kR);
    c.moves(level);
    EXPECT_EQ(level.CoversDisc(c.x, c.y), c.covered);
  }
}

// A level's path gives its feed moves at its height, arcs in either sense
// and full circles; rapids and moves at other heights sweep nothing there.
TEST(SweptLevelTest, APathGivesItsFeedMovesAtTheLevel) {
  const double z = -3;
  CContour* path = region_contour::NewContour();
  region_contour::AddLine(path, 0, 0, 10, 0, 0, z, 1);   // rapid down
  region_contour::AddLine(path, 0, 0, z, 30, 0, z, 0);    // pass
  // a clockwise half circle from (30, 0) to (30, -20) about (30, -10)
  path->elements.Append(region_contour::NewArc(30, -10, 10, 30, 0, 30, -20, z, 1, 0));
  region_contour::AddLine(path, 30, -20, z, 30, -20, z - 5, 0);      // down to the next level
  region_contour::AddLine(path, 30, -20, z - 5, 0, -20, z - 5, 0);   // a pass below
  region_contour::AddLine(path, 0, -20, z - 5, 0, -20, 10, 1);       // rapid up
  region_contour::AddLine(path, 0, -40, 10, 30, -40, 10, 1);         // rapid across

  SweptLevel level(z, kR);
  level.AddPath(*path);
  EXPECT_TRUE(level.CoversDisc(15, 0));
  EXPECT_TRUE(level.CoversDisc(40, -10));   // on the half circle's far side
  EXPECT_FALSE(level.CoversDisc(20, -10));  // its inner side: the half circle's ground ends at radius 5
  EXPECT_FALSE(level.CoversDisc(15, -20));  // the pass below
  EXPECT_FALSE(level.CoversDisc(15, -40));  // the rapid
  EXPECT_FALSE(level.CoversDisc(0, 0.01));
  region_contour::FreeContour(path);
}

// A small tool along a long diagonal pass: the pass is entered in the cells
// it runs through, not in every cell of its box (millions for this one).
TEST(SweptLevelTest, ASmallToolAlongALongDiagonalPass) {
  SweptLevel level(0, 0.05);
  level.AddLine(0, 0, 800, 600);
  EXPECT_TRUE(level.CoversDisc(400, 300));
  EXPECT_TRUE(level.CoversDisc(800, 600));
  EXPECT_FALSE(level.CoversDisc(400, 300.01));
}

// Points and moves that are not numbers, or beyond any part, and a tool of
// no radius: nothing is taken for swept.
TEST(SweptLevelTest, BadValuesSweepNothing) {
  const double nan = std::nan("");
  SweptLevel level(0, kR);
  level.AddLine(-20, 0, 20, 0);
  level.AddLine(nan, 0, 20, 0);
  level.AddArc(0, 1e300, 5, 0, 1);
  level.AddArc(0, 0, nan, 0, 1);
  EXPECT_TRUE(level.CoversDisc(0, 0));
  EXPECT_FALSE(level.CoversDisc(nan, 0));
  EXPECT_FALSE(level.CoversDisc(0, 1e300));
  EXPECT_FALSE(level.CoversDisc(0, 1e-4));
  for (double radius : {0.0, -1.0, nan}) {
    SweptLevel none(0, radius);
    none.AddLine(-20, 0, 20, 0);
    EXPECT_FALSE(none.CoversDisc(0, 0)) << radius;
  }
}

// A level by a wall's corner (its moves within reach of
// the disc, as the program wrote them): two passes down a wall, a pass round
// a corner of radius 10 and the stubs of another region. The next level's
// descent there came down at rapid 0.1 mm into the stock these moves left
// 0.16 mm deep at the disc's rim; the sampled test took the disc for swept.
TEST(SweptLevelTest, TheStockLeftByAWallsCornerOfALevel) {
  SweptLevel level(-10.161, kR);
  level.AddLine(494.648, -285.528, 495.648, -285.528);
  level.AddLine(495.648, -285.528, 495.648, -284.538);
  level.AddLine(495.648, -284.538, 495.148, -284.538);
  ArcBetween(level, 495.1489, -279.538, 5, 495.148, -284.538, 494.725, -284.52, true);
  level.AddLine(494.725, -284.52, 494.621, -284.52);
  level.AddLine(494.648, -285.538, 495.648, -285.538);
  level.AddLine(495.648, -285.538, 495.648, -284.538);
  level.AddLine(486.43, -162.757, 486.43, -281.042);
  level.AddLine(491.43, -162.757, 491.43, -275.661);
  ArcBetween(level, 500.648, -279.5376, 10, 491.43, -275.661, 495.148, -271.186, true);
  EXPECT_FALSE(level.CoversDisc(490.071, -280.056));
  EXPECT_FALSE(level.CoversDisc(490.071, -279.9));
  EXPECT_TRUE(level.CoversDisc(488.93, -200));   // between the two passes down the wall
  EXPECT_TRUE(level.CoversDisc(491.43, -275.661));  // where the corner's pass starts
}

// Dense paths (a high-speed level's moves a fraction of a millimetre long,
// hundreds of them within reach of the disc) are judged as the same moves
// made whole: thin stock is seen, swept discs pass.
TEST(SweptLevelTest, DensePathsAreJudgedAsTheirMovesWhole) {
  const auto line = [](SweptLevel& l, double x1, double y1, double x2, double y2) {
    const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(x2 - x1, y2 - y1) / 0.2)));
    for (int k = 0; k < n; ++k)
      l.AddLine(x1 + (x2 - x1) * k / n, y1 + (y2 - y1) * k / n, x1 + (x2 - x1) * (k + 1) / n,
                y1 + (y2 - y1) * (k + 1) / n);
  };
  const auto circle = [](SweptLevel& l, double r) {
    constexpr int n = 300;
    for (int k = 0; k < n; ++k) l.AddArc(0, 0, r, 2 * M_PI * k / n, 2 * M_PI / n);
  };
  const auto zigzag = [&](SweptLevel& l) {
    for (int i = 0; i <= 4; ++i) {
      const double y = 3.0 * i;
      line(l, i % 2 ? 40 : 0, y, i % 2 ? 0 : 40, y);
      if (i < 4) line(l, i % 2 ? 0 : 40, y, i % 2 ? 0 : 40, y + 3);
    }
  };
  const DiscCase cases[] = {
      {"on a pass", [&](SweptLevel& l) { line(l, -20, 0, 20, 0); }, 3, 0, true},
      {"a crescent 1 um deep", [&](SweptLevel& l) { line(l, -20, 0, 20, 0); }, 0, 3e-6, false},
      {"a crescent past a pass's end", [&](SweptLevel& l) { line(l, -20, 0, 20, 0); }, 20.001, 0, false},
      {"a sliver between two passes",
       [&](SweptLevel& l) {
         line(l, -20, 0.3 - 5.0001, 20, 0.3 - 5.0001);
         line(l, -20, 0.3 + 5.0001, 20, 0.3 + 5.0001);
       },
       0, 0, false},
      {"two passes 10 apart",
       [&](SweptLevel& l) {
         line(l, -20, 0.3 - 5, 20, 0.3 - 5);
         line(l, -20, 0.3 + 5, 20, 0.3 + 5);
       },
       0, 0, true},
      {"a pin left inside a circular pass", [&](SweptLevel& l) { circle(l, 5.0003); }, 1, 0.7, false},
      {"a circle about its centre", [&](SweptLevel& l) { circle(l, 4.9); }, 1, 0.7, true},
      {"inside zigzag passes", zigzag, 17.3, 6.1, true},
      {"at the zigzag's corner", zigzag, 40, 12, true},
      {"past the zigzag's last pass", zigzag, 20, 12.01, false},
      {"past the zigzag's start", zigzag, -0.01, 6, false},
  };
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(c.what);
    SweptLevel level(-3, kR);
    c.moves(level);
    EXPECT_EQ(level.CoversDisc(c.x, c.y), c.covered);
  }
}
