// Point queries of the gateway against solids and faces.
#include <gtest/gtest.h>

#include "core/MathFacade.h"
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

}  // namespace
