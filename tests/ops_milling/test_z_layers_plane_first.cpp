// Flat floors are leveled in the plane first, the region's pieces put off:
// the program keeps out of the part and clears the floors, and the stock the
// step leaves (the next step's) is still the stock less what it cut.
#include "ZLevelIslandPocket.h"

#include <string>

namespace zltest {
namespace {

class ZLevelPlaneFirstTest : public ZLevelIslandPocketTest {
 protected:
  void TearDown() override {
    plan->turns.clear();
    delete next;
    ZLevelIslandPocketTest::TearDown();
  }

  CMill_Z_LAYERS* next = nullptr;
};

// What a floors pick removes: the 2 mm over the plate and the pocket less
// the island.
constexpr double kRemoved = 100.0 * 80 * 2 + 60.0 * 40 * 8 - M_PI * 8 * 8 * 8;

TEST_F(ZLevelPlaneFirstTest, FloorsAreLeveledInThePlaneAndTheNextStepTakesTheirResult) {
  ASSERT_NO_FATAL_FAILURE(Pick(*op, false));
  bool computed = false;
  const pathcheck::Report report = Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  EXPECT_GT(report.moves, 10);
  EXPECT_TRUE(report.Clean(0.995)) << report.Print(3);
  EXPECT_TRUE(op->pRegion->PiecesPending());

  // A second step over the same floors works on what the first left: there
  // is nothing more to cut.
  next = new CMill_Z_LAYERS();
  next->nToolPosition = 0;
  next->GetAutoRadius();
  next->isQuiet = true;
  next->nIndexInPlan = 1;
  plan->turns = {op, next};
  ASSERT_NO_FATAL_FAILURE(Pick(*next, false));
  ASSERT_TRUE(Compute(*next, computed).moves == 0);
  EXPECT_TRUE(computed);
  EXPECT_NE(next->sDiagnostic.Utf8().find("уже снят"), std::string::npos) << next->sDiagnostic.Utf8();
  EXPECT_FALSE(op->pRegion->PiecesPending());
  EXPECT_EQ(op->pRegion->listPieces.IsEmpty(), false);
  const double stockVolume = s_stock->Volume();
  ASSERT_TRUE(op->pRegion->ResultSolid());
  EXPECT_NEAR(op->pRegion->ResultSolid()->Volume(), stockVolume - kRemoved, 1.0);
  ASSERT_TRUE(next->pRegion->pSourceSolid);
  EXPECT_NEAR(next->pRegion->pSourceSolid->Volume(), stockVolume - kRemoved, 1.0);
}

TEST_F(ZLevelPlaneFirstTest, PiecesPutOffAreMadeWhenTheOperationHandsThemOut) {
  ASSERT_NO_FATAL_FAILURE(Pick(*op, false));
  bool computed = false;
  Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  ASSERT_TRUE(op->pRegion->PiecesPending());
  CNodeList pieces;
  op->AppendRegionPieces(pieces);
  EXPECT_FALSE(op->pRegion->PiecesPending());
  EXPECT_FALSE(pieces.IsEmpty());
  EXPECT_EQ(pieces.Count(), op->pRegion->listPieces.Count());
}

TEST_F(ZLevelPlaneFirstTest, AWallAmongThePicksKeepsTheLevelsOnTheRegionsSolids) {
  ASSERT_NO_FATAL_FAILURE(Pick(*op, true));
  bool computed = false;
  const pathcheck::Report report = Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_TRUE(report.Clean(0.995)) << report.Print(3);
  EXPECT_FALSE(op->pRegion->PiecesPending());
  EXPECT_FALSE(op->pRegion->listPieces.IsEmpty());
}

}  // namespace
}  // namespace zltest
