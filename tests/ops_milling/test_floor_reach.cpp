// Whether a tool from above reaches a floor: a block with one feature cut,
// the floor the feature leaves judged for a D10 end mill.
#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <TopoDS_Shape.hxx>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/ToolClearance.h"
#include "ops_milling/FloorReach.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolid.h"

namespace {

struct Cut {
  double x1, y1, z1, x2, y2, z2;
};

struct ReachCase {
  const char* name;
  Cut cut;         // out of the block 0..100 x 0..60 x -20..0
  double floorZ;   // the floor the cut leaves
  bool stockOver;  // the stock still has material over the floor
  bool reached;
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

class FloorReachTest : public ::testing::TestWithParam<ReachCase> {
 protected:
  void SetUp() override {
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  }
  void TearDown() override {
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
  }
};

TEST_P(FloorReachTest, ToolStandsOnTheFloorOnlyWhereItFitsAndComesFromAbove) {
  const ReachCase& c = GetParam();
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -20), gp_Pnt(100, 60, 0)).Shape();
  const TopoDS_Shape cut =
      BRepPrimAPI_MakeBox(gp_Pnt(c.cut.x1, c.cut.y1, c.cut.z1), gp_Pnt(c.cut.x2, c.cut.y2, c.cut.z2)).Shape();
  std::unique_ptr<MbSolid> part(MbOcct::NewSolid(BRepAlgoAPI_Cut(block, cut).Shape(), MbSNameMaker()));
  ASSERT_TRUE(part);
  CMathFacade math;
  const MbFace* floor = nullptr;
  for (size_t i = 0; i < part->GetFacesCount() && !floor; ++i) {
    double box[6], nx = 0, ny = 0, nz = 0;
    if (math.FaceBoxLSC(part->GetFace(i), box) && std::fabs(box[2] - c.floorZ) < 1e-6 &&
        std::fabs(box[5] - c.floorZ) < 1e-6 && math.FaceNormalLSC(part->GetFace(i), nx, ny, nz) && nz > 0.5)
      floor = part->GetFace(i);
  }
  ASSERT_NE(floor, nullptr);
  std::vector<double> triangles;
  ASSERT_TRUE(math.FaceTrianglesLSC(floor, 0.1, triangles));
  std::unique_ptr<CToolClearance> clearance(math.ToolClearanceLSC(part.get()));
  ASSERT_TRUE(clearance && clearance->Ok());
  FloorReachQuery q;
  q.triangles = &triangles;
  q.z = c.floorZ;
  q.radius = 5;
  q.top = 2;
  EXPECT_EQ(ToolReachesFloor(q, *clearance, [&](double, double) { return c.stockOver; }), c.reached);
}

INSTANTIATE_TEST_SUITE_P(
    Floors, FloorReachTest,
    ::testing::Values(
        ReachCase{"pocket", {20, 20, -8, 60, 50, 1}, -8, true, true},
        ReachCase{"pocketCutBefore", {20, 20, -8, 60, 50, 1}, -8, false, false},
        // 6 mm across: a D10 tool fits nowhere on the floor
        ReachCase{"narrowSlot", {20, 10, -8, 26, 50, 1}, -8, true, false},
        // a tunnel from the side under the part's own material
        ReachCase{"underCeiling", {20, -1, -12, 60, 30, -4}, -12, true, false},
        // a step 3 mm wide along the side: the tool stands half beside it
        ReachCase{"narrowLedgeAtTheSide", {-1, -1, -6, 3, 61, 1}, -6, true, true}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

}  // namespace
