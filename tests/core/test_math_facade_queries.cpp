// Point queries of the gateway against solids and faces.
#include <gtest/gtest.h>

#include "core/MathFacade.h"
#include "platform/kernel/MbCurve3D.h"
#include "platform/kernel/MbSolidOps.h"

namespace {

const MbSNameMaker kNames(502);

TEST(MathFacadeQueries, PointsAgainstABox) {
  CMathFacade gw;
  MbSolid* box = MakeBoxSolid({0, 0, 0}, {10, 20, 30}, kNames);
  gw.RecordSolid(box);
  struct Case {
    double x, y, z;
    bool in, on;
  } cases[] = {
      {5, 5, 5, true, false},      // inside
      {10, 5, 5, false, true},     // on a face
      {0, 0, 0, false, true},      // on a corner
      {11, 5, 5, false, false},    // outside
      {5, 5, 30.5, false, false},  // above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
    EXPECT_EQ(gw.PointInSolid(box, c.x, c.y, c.z), c.in);
    EXPECT_EQ(gw.PointOnSolid(box, c.x, c.y, c.z), c.on);
  }
  EXPECT_FALSE(gw.PointInSolid(nullptr, 5, 5, 5));
  EXPECT_FALSE(gw.PointOnSolid(nullptr, 0, 0, 0));

  // The surface of a face is unbounded: a point far out in its plane lies on it.
  const MbFace* face = nullptr;
  for (int i = 0; i < gw.FaceCount(box); ++i) {
    const MbFace* f = gw.FaceAt(box, i);
    if (gw.PointOnFaceSurface(f, 5, 5, 30, 1e-6)) face = f;
  }
  ASSERT_TRUE(face);
  EXPECT_TRUE(gw.PointOnFaceSurface(face, 500, -70, 30, 1e-6));
  EXPECT_FALSE(gw.PointOnFaceSurface(face, 5, 5, 30.01, 1e-3));
  EXPECT_TRUE(gw.PointOnFaceSurface(face, 5, 5, 30.01, 0.02));
  EXPECT_FALSE(gw.PointOnFaceSurface(nullptr, 5, 5, 30, 1));

  // A point of one solid's face inside or on another.
  MbSolid* inner = MakeBoxSolid({2, 2, 2}, {4, 4, 4}, kNames);
  MbSolid* touching = MakeBoxSolid({10, 0, 0}, {20, 20, 30}, kNames);
  MbSolid* apart = MakeBoxSolid({50, 0, 0}, {60, 20, 30}, kNames);
  for (MbSolid* s : {inner, touching, apart}) gw.RecordSolid(s);
  EXPECT_TRUE(gw.FacePointInSolid(inner, box));
  EXPECT_FALSE(gw.FacePointInSolid(apart, box));
  EXPECT_FALSE(gw.FacePointInSolid(nullptr, box));
  EXPECT_FALSE(gw.FacePointInSolid(box, nullptr));
  gw.ReleaseAll();
}

// Spatial curves against the faces of a box 10 x 20 x 30: a line through
// it, one wholly inside, one outside, one touching an edge; arcs crossing a
// face and passing it by.
TEST(MathFacadeQueries, CurvesAgainstTheFacesOfABox) {
  CMathFacade gw;
  MbSolid* box = MakeBoxSolid({0, 0, 0}, {10, 20, 30}, kNames);
  gw.RecordSolid(box);
  struct Case {
    const char* name;
    MbCurve3D* curve;
    bool meets;
  } cases[] = {
      {"through", new MbLineSegment3D({-5, 5, 5}, {15, 5, 5}), true},
      {"inside", new MbLineSegment3D({2, 2, 2}, {8, 18, 28}), false},
      {"outside", new MbLineSegment3D({11, 0, 0}, {11, 20, 30}), false},
      {"along an edge", new MbLineSegment3D({10, 20, -5}, {10, 20, 40}), true},
      // Arcs in the plane z 5 about (15, 10): radius 6 reaches x 9, inside
      // the box; radius 4 stays beyond x 10.
      {"arc into a face", new MbArc3D({15, 10, 5}, {15, 16, 5}, {15, 4, 5}, 1, {0, 0, 1}), true},
      {"arc clear", new MbArc3D({15, 10, 5}, {15, 14, 5}, {15, 6, 5}, 1, {0, 0, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gw.CurveCrossesFaces(c.curve, box), c.meets);
    delete c.curve;
  }
  EXPECT_FALSE(gw.CurveCrossesFaces(nullptr, box));
  gw.ReleaseAll();
}

}  // namespace
