// Geometry of the line and arc path elements that elements and frames carry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/CountedArray.h"
#include "core/Globals.h"
#include "display/Unit.h"

namespace {
// An arc in plane coordinates (u, v) with plane index 0 and y = 0.
std::unique_ptr<CArcUnit> ArcUV(double cu, double cv, double r, double su, double sv, double eu, double ev,
                                int dir) {
  // Direction 1 runs clockwise from start to end and -1 counter-clockwise, with u to the right and
  // v up.
  return std::make_unique<CArcUnit>(cu, cv, r, su, sv, eu, ev, dir, false, 0, 0.0, 0.0);
}
}  // namespace

TEST(PathUnit, SurfaceNamesOfTurningProfiles) {
  struct Case {
    double sz, sx, ez, ex;
    const char* name;
  } lines[] = {{0, 5, 10, 5, g_TextCylinder}, {3, 0, 3, 8, g_TextPlane}, {0, 0, 4, 3, g_TextCone}};
  // Each end is given as z along the turning axis, then x as the distance from it. A constant x of
  // 5 sweeps a cylinder, a constant z of 3 a plane, and a line that changes both a cone.
  for (const Case& c : lines) EXPECT_STREQ(CLineUnit(c.sz, c.sx, c.ez, c.ex, false).SurfaceName, c.name);
  // The centre's distance from the axis decides the name: 0 gives a sphere, 2 a torus.
  EXPECT_STREQ(CArcUnit(7, 0, 1, 7, 1, 8, 0, 1, false).SurfaceName, g_TextSphere);
  EXPECT_STREQ(CArcUnit(7, 2, 1, 7, 3, 8, 2, 1, false).SurfaceName, g_TextTorus);
  EXPECT_STREQ(CLineUnit(0, 0, 0, 1, 1, 1, false).SurfaceName, "");
}

TEST(PathUnit, ArcLengthsFollowTheDirection) {
  auto cw = ArcUV(0, 0, 10, 0, 10, 10, 0, 1);
  // A quarter of a circle of radius 10 is 10 * pi / 2 = 15.708; the same ends taken the other way
  // leave three quarters, 47.124.
  EXPECT_NEAR(cw->Length2D(), 15.708, 1e-3);
  auto ccw = ArcUV(0, 0, 10, 0, 10, 10, 0, -1);
  EXPECT_NEAR(ccw->Length2D(), 47.124, 1e-3);
  EXPECT_EQ(ccw->Length3D(), ccw->Length2D());
  // Equal ends mean an arc of no length, not a full circle, and its discretisation still yields
  // two coinciding points.
  auto zero = ArcUV(0, 0, 10, 10, 0, 10, 0, 1);
  EXPECT_EQ(zero->Length2D(), 0);
  CCountedArray<CountedPoint> pts(4);
  zero->Discretize2D(pts, 1, true);
  ASSERT_EQ(pts.Count(), 2u);
  EXPECT_EQ(pts[0].x, pts[1].x);
  EXPECT_EQ(pts[0].y, pts[1].y);
  EXPECT_DOUBLE_EQ(cw->Curvature(), 0.1);
  EXPECT_NEAR(cw->StartAngle(), 0, 1e-12);  // at (0, 10) going clockwise: towards +u
  EXPECT_NEAR(ccw->StartAngle(), g_Pi, 1e-12);
}

TEST(PathUnit, BoundingBoxesAndOffsets) {
  auto far = ArcUV(2000000, 0, 1, 2000001, 0, 2000000, 1, -1);
  // Both arcs lie beyond a million from the origin, where the expected bound is plus or minus
  // 1000000 and not the arc's own edge.
  EXPECT_EQ(far->BoundingBox().minU, 1000000);
  auto low = ArcUV(-2000000, 0, 1, -1999999, 0, -2000000, 1, -1);
  EXPECT_EQ(low->BoundingBox().maxU, -1000000);
  auto quarter = ArcUV(0, 0, 5, 5, 0, 0, 5, -1);
  UnitBox b = quarter->BoundingBox();
  EXPECT_NEAR(b.maxU, 5, 1e-12);
  EXPECT_NEAR(b.maxV, 5, 1e-12);

  auto cw = ArcUV(0, 0, 5, 0, 5, 5, 0, 1);
  // Left of clockwise travel is outwards, so the radius grows from 5 to 7. An offset of -5 would
  // shrink it to 0, and the result is null.
  std::unique_ptr<CUnit> o(cw->Offset(true, 2));
  ASSERT_TRUE(o);
  EXPECT_EQ(static_cast<CArcUnit*>(o.get())->Radius, 7);
  EXPECT_EQ(o->Source, cw.get());
  EXPECT_EQ(cw->Offset(true, -5), nullptr);
  // Line ends are given as x, y, z: the plane's u is z and its v is x.
  CLineUnit l(0, 0, 0, 0, 0, 10, false);  // u from 0 to 10 at v = 0
  std::unique_ptr<CUnit> lo(l.Offset(true, 1));
  EXPECT_DOUBLE_EQ(lo->Start.V(), 1);  // left of travel along +u is +v
  EXPECT_DOUBLE_EQ(lo->End.U(), 10);
}

TEST(PathUnit, Discretisation) {
  CLineUnit l(0, 0, 0, 0, 0, 1, false);  // plane length 1 along u
  CCountedArray<CountedPoint> a(4), b(4);
  l.Discretize2D(a, 0.3, true);
  EXPECT_EQ(a.Count(), 3u);
  // With false the points begin one step in, at 0.3, and finish on the line's end after a shorter
  // last step: 0.3, 0.6, 0.9, 1.
  l.Discretize2D(b, 0.3, false);
  ASSERT_EQ(b.Count(), 4u);
  EXPECT_NEAR(b[0].x, 0.3, 1e-12);
  EXPECT_NEAR(b[2].x, 0.9, 1e-12);
  EXPECT_EQ(b[3].x, 1);
  CCountedArray<CountedPoint> c(4);
  l.Discretize2D(c, 0, false);  // no step: the two ends, never an endless walk
  EXPECT_EQ(c.Count(), 2u);
  auto arc = ArcUV(0, 0, 10, 10, 0, 0, 10, -1);
  CCountedArray<CountedPoint> d(8);
  // The quarter is 15.708 long, so a step of 5 does not divide it evenly; five points split it
  // into four equal parts of pi / 8.
  arc->Discretize2D(d, 5, true);
  ASSERT_EQ(d.Count(), 5u);
  EXPECT_NEAR(std::atan2(d[1].y, d[1].x), g_Pi / 8, 1e-12);
  // The tag carries the address of the unit the point was taken from.
  EXPECT_EQ(d[0].tag, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(arc.get())));
}

TEST(PathUnit, CarriersContainmentAndIntersections) {
  CLineUnit a(0, 0, 0, 0, 0, 10, false), b(0, 0, 5, 0, 0, 2, false);
  EXPECT_FALSE(a.IsSameCarrier(b));  // opposite directions
  EXPECT_TRUE(a.ContainsPoint(5, 0));
  EXPECT_FALSE(a.ContainsPoint(11, 0));
  auto arc = ArcUV(0, 0, 5, 5, 0, -5, 0, -1);  // upper half, counter-clockwise
  EXPECT_TRUE(arc->ContainsPoint(0, 5));
  // (0, -5) is on the full circle but outside the arc's sweep.
  EXPECT_FALSE(arc->ContainsPoint(0, -5));
  CCountedArray<CountedPoint> pts(4);
  CLineUnit cross(-10, 0, 0, 10, 0, 0, false);  // u = 0 from v = -10 to 10
  arc->Intersect(&cross, pts);
  ASSERT_EQ(pts.Count(), 1u);  // (0, -5) is not on the upper half
  EXPECT_NEAR(pts[0].y, 5, 1e-12);
  // A null unit adds nothing and leaves the points already gathered in place.
  arc->Intersect(nullptr, pts);
  EXPECT_EQ(pts.Count(), 1u);
}

TEST(PathUnit, MoveAndRotateByPlane) {
  auto arc0 = ArcUV(0, 0, 10, 0, 10, 10, 0, 1);
  // a start at frame (X 10, Y 0): element x = 10, z = 0
  arc0->Start = {10, 7, 0};
  // A quarter turn in the plane takes x 10, z 0 to x 0, z -10.
  arc0->Rotate(0, 0, 0, 1);
  EXPECT_NEAR(arc0->Start.x, 0, 1e-12);
  EXPECT_NEAR(arc0->Start.z, -10, 1e-12);
  EXPECT_EQ(arc0->Start.y, 7);  // across coordinate stays
  // The second amount goes to z and the third to the across coordinate y: x 0 + 1, z -10 + 2, y 7
  // + 3.
  arc0->Move(1, 2, 3);
  EXPECT_NEAR(arc0->Start.x, 1, 1e-12);
  EXPECT_NEAR(arc0->Start.z, -8, 1e-12);
  EXPECT_EQ(arc0->Start.y, 10);
  std::unique_ptr<CUnit> c(arc0->Clone());
  EXPECT_EQ(c->Start.z, arc0->Start.z);
  EXPECT_EQ(static_cast<CArcUnit*>(c.get())->Radius, 10);
}
