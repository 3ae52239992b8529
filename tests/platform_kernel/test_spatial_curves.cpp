// Spatial lines, arcs and contours of the kernel layer.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/kernel/MbCurve3D.h"

namespace {
constexpr double kPi = 3.141592653589793;
}

TEST(SpatialCurve, ArcSenseAboutItsNormal) {
  struct Case {
    MbVector3D normal;
    int sense;
    MbCartPoint3D p1, p2, mid;
    double length;
  } cases[] = {
      // counter-clockwise about +Z: the quarter through 45 degrees
      {{0, 0, 1}, 1, {1, 0, 0}, {0, 1, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}, kPi / 2},
      // clockwise about +Z: three quarters through 225 degrees
      {{0, 0, 1}, -1, {1, 0, 0}, {0, 1, 0}, {-std::sqrt(0.5), -std::sqrt(0.5), 0}, 3 * kPi / 2},
      // in the ZX plane (normal +Y): counter-clockwise from +Z towards +X
      {{0, 1, 0}, 1, {0, 0, 1}, {1, 0, 0}, {std::sqrt(0.5), 0, std::sqrt(0.5)}, kPi / 2},
      // sense 0 counts as positive; equal ends make a full turn
      {{0, 0, 1}, 0, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, 2 * kPi},
  };
  for (const Case& c : cases) {
    MbArc3D a({0, 0, 0}, c.p1, c.p2, c.sense, c.normal);
    MbCartPoint3D m;
    a.PointOn(a.GetTMid(), m);
    EXPECT_NEAR(m.x, c.mid.x, 1e-12);
    EXPECT_NEAR(m.y, c.mid.y, 1e-12);
    EXPECT_NEAR(m.z, c.mid.z, 1e-12);
    EXPECT_NEAR(a.Length(), c.length, 1e-12);
    MbCartPoint3D e = a.GetEnd();
    EXPECT_EQ(e.x, c.p2.x);
    EXPECT_EQ(e.z, c.p2.z);
  }
  // ends at different heights: a helical drift keeps both ends exact
  MbArc3D h({0, 0, 0}, {2, 0, 0}, {0, 2, 4}, 1);
  MbCartPoint3D m;
  h.PointOn(0.5, m);
  EXPECT_NEAR(m.z, 2, 1e-12);
  EXPECT_NEAR(std::hypot(m.x, m.y), 2, 1e-12);
}

TEST(SpatialCurve, ContourConnectionAndParameters) {
  MbContour3D c;
  c.AddSegment(new MbLineSegment3D({0, 0, 0}, {1, 0, 0}));
  c.AddSegment(new MbArc3D({1, 1, 0}, {1, 0, 0}, {2, 1, 0}, 1));
  EXPECT_TRUE(c.CheckConnection(1e-6));
  EXPECT_NEAR(c.Length(), 1 + kPi / 2, 1e-12);
  MbCartPoint3D p;
  c.PointOn(0.5, p);
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  c.PointOn(2, p);
  EXPECT_DOUBLE_EQ(p.x, 2);
  c.AddSegment(new MbLineSegment3D({2, 1, 2e-6}, {2, 5, 0}));
  EXPECT_FALSE(c.CheckConnection(1e-6));
  MbContour3D copy(c);
  EXPECT_EQ(copy.GetSegmentsCount(), 3u);

  MbVector3D x, y, z;
  ASSERT_TRUE(MbPlacementAxes({0, 0, 5}, x, y, z));
  EXPECT_NEAR(z.z, 1, 1e-12);
  EXPECT_NEAR(x.x * y.y - x.y * y.x, 1, 1e-12);  // right-handed
  EXPECT_FALSE(MbPlacementAxes({0, 0, 0}, x, y, z));
}
