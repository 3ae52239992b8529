// Cylinder and cone data read from the faces of a part.
#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <TopExp_Explorer.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <vector>

#include "platform/host/FaceSurface.h"

using namespace zavek::host;

namespace {

std::vector<RoundFaceData> RoundFaces(const TopoDS_Shape& shape) {
  std::vector<RoundFaceData> out;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    RoundFaceData d;
    if (ReadRoundFace(e.Current(), d)) out.push_back(d);
  }
  return out;
}

// The face's z range (the axes here are vertical).
void ZRange(const RoundFaceData& d, double& low, double& high) {
  const double a = d.origin[2] + d.axisLow * d.axis[2], b = d.origin[2] + d.axisHigh * d.axis[2];
  low = std::min(a, b);
  high = std::max(a, b);
}

}  // namespace

// A plate 20 thick with a through hole d10, a countersink cone on it, and a
// boss d8 standing on the plate: two hole faces and one boss.
TEST(FaceSurface, HoleBossAndConeOfAPlate) {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(-50, -50, -20), 100, 100, 20).Shape();
  TopoDS_Shape drill = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -30), gp::DZ()), 5, 40).Shape();
  // Countersink: radius 8 at the top (z 0) down to 5 at z -3.
  TopoDS_Shape sink = BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 0, -3), gp::DZ()), 5, 8, 3).Shape();
  TopoDS_Shape boss = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(30, 30, 0), gp::DZ()), 4, 10).Shape();
  TopoDS_Shape part = BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(plate, drill).Shape(), sink).Shape();
  part = BRepAlgoAPI_Fuse(part, boss).Shape();

  int holes = 0, bosses = 0, cones = 0;
  for (const RoundFaceData& d : RoundFaces(part)) {
    double low, high;
    ZRange(d, low, high);
    EXPECT_NEAR(std::fabs(d.axis[2]), 1.0, 1e-9);
    if (d.kind == RoundSurfaceKind::Cylinder && std::fabs(d.radius - 5) < 1e-9) {
      ++holes;
      EXPECT_TRUE(d.concave);
      EXPECT_NEAR(low, -20, 1e-6);
      EXPECT_NEAR(high, -3, 1e-6);
    } else if (d.kind == RoundSurfaceKind::Cylinder) {
      ++bosses;
      EXPECT_NEAR(d.radius, 4, 1e-9);
      EXPECT_FALSE(d.concave);
      EXPECT_NEAR(low, 0, 1e-6);
      EXPECT_NEAR(high, 10, 1e-6);
    } else {
      ++cones;
      EXPECT_TRUE(d.concave);
      EXPECT_NEAR(std::fabs(d.halfAngle), std::atan(1.0) * 180 / M_PI, 1e-6);  // 3 across, 3 down
      EXPECT_NEAR(low, -3, 1e-6);
      EXPECT_NEAR(high, 0, 1e-6);
      EXPECT_NEAR(std::min(d.radiusLow, d.radiusHigh), 5, 1e-6);
      EXPECT_NEAR(std::max(d.radiusLow, d.radiusHigh), 8, 1e-6);
    }
  }
  EXPECT_GE(holes, 1);
  EXPECT_GE(bosses, 1);
  EXPECT_GE(cones, 1);
}

TEST(FaceSurface, PlanesAndNullShapesAreNoRoundFaces) {
  RoundFaceData d;
  d.radius = 7;
  EXPECT_FALSE(ReadRoundFace(TopoDS_Shape(), d));
  EXPECT_TRUE(RoundFaces(BRepPrimAPI_MakeBox(10, 10, 10).Shape()).empty());
  EXPECT_EQ(d.radius, 7);
  EXPECT_TRUE(PartRoundFaces(nullptr).empty());
}
