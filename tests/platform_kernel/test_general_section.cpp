// The general section of faces whose curves with the plane come out only
// when approximated: three swept spline walls of a Z-level region's piece
// (a random corpus part's wall and the walls of the room over its floors
// beside it), cut by a plane across them. Unapproximated, the middle wall
// gives no curve and the loop through the walls does not close. And a blind
// hole that a channel across it opens at one side: its wall's section is an
// arc beside the channel, a whole circle above and below it, nothing under
// the hole's floor.
#include <gtest/gtest.h>


#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/support/ShapeFile.h"

namespace {

std::unique_ptr<MbSolid> ReadSolid(const char* path, int names) {
  TopoDS_Shape shape;
  EXPECT_TRUE(testsupport::ReadBRepFile(path, shape));
  if (shape.IsNull()) return nullptr;
  return std::unique_ptr<MbSolid>(MbOcct::NewSolid(shape, MbSNameMaker(names)));
}

double Apart(const MbCartPoint3D& a, const MbCartPoint3D& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(KernelGeneralSection, SweptSplineWallsGiveEveryCurveOfTheirChain) {
  std::unique_ptr<MbSolid> solid = ReadSolid(ZAVEK_TEST_DATA_DIR "/section-swept-spline-walls.brep", 611);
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

// The piece round the hole: the hole's axis at (32.119, -344.138), radius
// 5.56, its floor at z -20.584, its top in the piece's top at z 0; the
// channel's axis along y at x 38.527, z -14.244, radius 3.078. Where the
// channel's wall comes nearer the hole's axis than the hole's radius
// (z -17.203 to -11.285), the hole's wall is left of the channel's wall.
double HoleArcLength(double z) {
  const double r = 5.56, apart = 38.527 - 32.119, channel = 3.078, dz = z + 14.244;
  if (std::fabs(dz) >= channel) return 2 * M_PI * r;
  const double wall = apart - std::sqrt(channel * channel - dz * dz);
  if (wall >= r) return 2 * M_PI * r;
  return r * (2 * M_PI - 2 * std::acos(wall / r));
}

TEST(KernelGeneralSection, AHoleOpenedByAChannelIsAnArcBesideItAndAWholeCircleElsewhere) {
  std::unique_ptr<MbSolid> solid = ReadSolid(ZAVEK_TEST_DATA_DIR "/section-hole-under-cross-channel.brep", 613);
  ASSERT_TRUE(solid);
  struct Case {
    double z;
    int kind;  // -1: no curve of the hole
  };
  const Case cases[] = {
      {-0.5, MbSectionCurve::Circle},  {-11.2, MbSectionCurve::Circle}, {-11.4, MbSectionCurve::Arc},
      {-12.0, MbSectionCurve::Arc},    {-15.19, MbSectionCurve::Arc},   {-17.1, MbSectionCurve::Arc},
      {-17.3, MbSectionCurve::Circle}, {-17.5, MbSectionCurve::Circle}, {-19.9, MbSectionCurve::Circle},
      {-20.5, MbSectionCurve::Circle}, {-20.7, -1},
  };
  std::vector<MbSectionTask> tasks;
  for (const Case& c : cases) {
    MbSectionTask t;
    t.solid = solid.get();
    t.plane = MbPlacement3D({0, 0, c.z}, {0, 0, 1}, {1, 0, 0});
    tasks.push_back(std::move(t));
  }
  SectionCurvesOfTasks(tasks, 0.001);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.z);
    std::vector<MbSectionCurve> alone;
    ASSERT_TRUE(SectionCurves(*solid, tasks[i].plane, 0.001, alone));
    ASSERT_TRUE(tasks[i].ok);
    for (const std::vector<MbSectionCurve>* curves : {&alone, &tasks[i].curves}) {
      std::vector<const MbSectionCurve*> hole;
      for (const MbSectionCurve& s : *curves)
        if (s.kind != MbSectionCurve::Line && s.kind != MbSectionCurve::FreeForm && std::fabs(s.radius - 5.56) < 1e-6 &&
            Apart(s.centre, MbCartPoint3D(32.119, -344.138, c.z)) < 1e-6)
          hole.push_back(&s);
      if (c.kind < 0) {
        EXPECT_TRUE(hole.empty());
        continue;
      }
      ASSERT_EQ(hole.size(), 1u);
      EXPECT_EQ(hole[0]->kind, c.kind);
      ASSERT_TRUE(hole[0]->planar);
      EXPECT_NEAR(hole[0]->planar->Length(), HoleArcLength(c.z), 1e-4);
    }
  }
}

}  // namespace
