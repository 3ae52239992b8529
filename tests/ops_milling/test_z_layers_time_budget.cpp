// A Z-level region whose solid computation runs out of its time budget is
// made in the plane: the operation still writes its program, says how its
// region was made and why, and the program keeps out of the part and clears
// what the pick asks for, as the program on the region's solids does.
#include "ZLevelIslandPocket.h"

#include <string>

namespace zltest {
namespace {

// The floors are picked with the island's side, so that the levels are made
// on the region's solids (floors alone are leveled in the plane first).
class ZLevelTimeBudgetTest : public ZLevelIslandPocketTest {
 protected:
  void SetUp() override {
    ZLevelIslandPocketTest::SetUp();
    savedLimit = RegionTimeLimit();
  }
  void TearDown() override {
    SetRegionTimeLimit(savedLimit);
    ZLevelIslandPocketTest::TearDown();
  }

  double savedLimit = 0;
};

TEST_F(ZLevelTimeBudgetTest, ARegionPastItsBudgetIsMadeInThePlaneAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(Pick(*op, true));
  bool computed = false;
  // With the whole budget the region's solids are made.
  const pathcheck::Report solids = Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_EQ(op->sDiagnostic.Utf8().find("плоским сечениям"), std::string::npos) << op->sDiagnostic.Utf8();
  EXPECT_TRUE(solids.Clean(0.995)) << solids.Print(3);

  // A budget that passes at once: the region of each level is made in the
  // plane, with a warning naming the reason.
  SetRegionTimeLimit(1e-9);
  op->pRegion->MarkChanged();
  op->ClearDiagnostic();
  const pathcheck::Report plane = Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  const std::string said = op->sDiagnostic.Utf8();
  EXPECT_EQ(said.rfind("Предупреждение:", 0), 0u) << said;
  EXPECT_NE(said.find("по плоским сечениям детали и заготовки"), std::string::npos) << said;
  EXPECT_NE(said.find("превышено время расчёта"), std::string::npos) << said;
  EXPECT_GT(plane.moves, 10);
  EXPECT_TRUE(plane.Clean(0.995)) << plane.Print(3);
}

}  // namespace
}  // namespace zltest
