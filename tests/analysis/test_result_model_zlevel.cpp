// "Создать 3D-модель результата" of a Z-level operation: the result of its
// region (the stock of the step less the pieces it removes) written as STEP
// reads back as one valid solid of that volume.
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>

#include "../ops_milling/ZLevelTestSupport.h"
#include "analysis/ResultModel.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "tests/support/ShapeFile.h"

namespace zltest {
namespace {

TEST_F(ZLevelTest, RegionResultAsStepIsTheStockLessTheRemovedPieces) {
  ASSERT_NO_FATAL_FAILURE(MakePlate({{10, 10, 40, 40, 8, 25, 25, 5}, {55, 10, 90, 60, 12}}));
  CMathFacade math;
  double removed = 0;
  for (CNode* n = op->pRegion->listPieces.Head(); n; n = n->next) removed += math.SolidVolume(n->As<MbSolid>());
  const double stock = math.SolidVolume(op->pRegion->pSourceSolid);
  op->pRegion->RaschetResult();
  ASSERT_TRUE(op->pRegion->pResultSolid);

  const std::string path = dir + "/zlevel-result.step";
  ASSERT_TRUE(SaveResultToPart(op, zavek::os::Utf8ToUtf16(path)));
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadStepFile(path, shape));
  int solids = 0;
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
  EXPECT_EQ(solids, 1);
  EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props);
  EXPECT_GT(removed, 1000.0);
  EXPECT_NEAR(props.Mass(), stock - removed, (stock - removed) * 0.01);
}

}  // namespace
}  // namespace zltest
