// An operation as the visual scene sees it: CMill answers CSceneOperation,
// so the plan's scene shows its frames (runs by approach mark), its frame
// meshes, and the path contour of a contour-milling operation.
#include "OperationTestSupport.h"
#include "display/VisualScene.h"
#include "ncout/MotionFrames.h"

namespace optest {
namespace {

class MillSceneTest : public OperationTest {
 protected:
  void TearDown() override {
    ReleaseVisualScene();
    SetScenePlanSource(nullptr);
    OperationTest::TearDown();
  }
};

// One straight move per mark, with that mark.
void AddFrames(CMill& mill, const std::vector<int>& marks) {
  double x = 0;
  for (int mark : marks) {
    CCadre_LineG01* frame = mill.AppendLineFrame(x, 0, 10, x + 50, 0, 10, 300, false, true, false, nullptr);
    ASSERT_TRUE(frame);
    frame->nMark = mark;
    x += 50;
  }
}

TEST_F(MillSceneTest, OperationIsASceneOperationAndItsFramesMakeRunsByMark) {
  CMill mill;
  AddFrames(mill, {1, 1, 0, 0, 1});
  CSceneOperation* scene = dynamic_cast<CSceneOperation*>(&mill);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->SceneFrameCount(), 5);
  EXPECT_EQ(scene->SceneFrameMark(2), 0);
  EXPECT_EQ(scene->SceneFrameMark(4), 1);
  EXPECT_EQ(scene->SceneFrameMark(5), 0);  // past the end

  SetScenePlanSource([&] { return std::vector<CSceneOperation*>{scene}; });
  GetVisualScene()->Build(nullptr);
  EXPECT_EQ(GetVisualScene()->paths.Count(), 3);

  // Excluded or hidden operations are left out of the plan's scene.
  mill.isShowPath = false;
  GetVisualScene()->Build(nullptr);
  EXPECT_EQ(GetVisualScene()->paths.Count(), 0);
  mill.isShowPath = true;
  mill.isExclude = true;
  GetVisualScene()->Build(nullptr);
  EXPECT_EQ(GetVisualScene()->paths.Count(), 0);
}

TEST_F(MillSceneTest, ContourMillingShowsItsPathContourInOneRun) {
  CMill mill;
  AddFrames(mill, {1, 0, 1});
  mill.pPath = new CContour();
  for (int i = 0; i < 3; ++i) {
    auto* e = new CElement();
    e->type = 'L';
    e->sx = i * 10;
    e->ex = i * 10 + 10;
    e->isSour = i == 0;
    mill.pPath->elements.Append(e);
  }
  CCountedArray<MeshPoint> points(10);
  mill.nTypeMill = kMillZLayers;  // only contour milling keeps its path as a contour
  EXPECT_FALSE(mill.SceneContourPoints(points));
  mill.nTypeMill = kMillContour;
  ASSERT_TRUE(mill.SceneContourPoints(points));
  ASSERT_EQ(points.Count(), 6u);
  EXPECT_EQ(points[0].tag, NcFrameSettings().ColorRapidPath);
  EXPECT_EQ(points[5].tag, NcFrameSettings().ColorFeedPath);
  EXPECT_DOUBLE_EQ(points[5].x, 30);
  points.Free();

  GetVisualScene()->Build(&mill);
  EXPECT_EQ(GetVisualScene()->paths.Count(), 1);
}

}  // namespace
}  // namespace optest
