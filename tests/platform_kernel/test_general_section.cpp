// The general section of faces whose curves with the plane come out only
// when approximated: three swept spline walls of a Z-level region's piece
// (a random corpus part's wall and the walls of the room over its floors
// beside it), cut by a plane across them. Unapproximated, the middle wall
// gives no curve and the loop through the walls does not close.
#include <gtest/gtest.h>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"

namespace {

double Apart(const MbCartPoint3D& a, const MbCartPoint3D& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(KernelGeneralSection, SweptSplineWallsGiveEveryCurveOfTheirChain) {
  TopoDS_Shape walls;
  BRep_Builder builder;
  ASSERT_TRUE(BRepTools::Read(walls, ZAVEK_TEST_DATA_DIR "/section-swept-spline-walls.brep", builder));
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(walls, MbSNameMaker(611)));
  ASSERT_TRUE(solid);
  const MbPlacement3D plane({0, 0, 182.4239}, {0, 0, 1}, {1, 0, 0});
  std::vector<MbSectionCurve> curves;
  ASSERT_TRUE(SectionCurves(*solid, plane, 0.001, curves));
  ASSERT_EQ(curves.size(), 3u);
  // one chain from (84.139, 10.035) through (79.969, 13.228) and (79.5, 13.262)
  // to (79.466, 13.263): only its two ends meet no other curve
  std::vector<MbCartPoint3D> ends;
  double length = 0;
  for (const MbSectionCurve& c : curves) {
    EXPECT_EQ(c.kind, MbSectionCurve::FreeForm);
    ends.push_back(c.begin);
    ends.push_back(c.end);
    ASSERT_TRUE(c.planar);
    length += c.planar->Length();
  }
  int loose = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    bool met = false;
    for (size_t j = 0; j < ends.size(); ++j) met = met || ((j ^ 1) != i && j != i && Apart(ends[i], ends[j]) < 1e-5);
    if (!met) ++loose;
  }
  EXPECT_EQ(loose, 2);
  EXPECT_NEAR(length, 5.510 + 0.470 + 0.0345, 0.01);
}

}  // namespace
