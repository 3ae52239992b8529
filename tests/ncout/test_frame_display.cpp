// NC frames in the 3D view: the direction arrows of straight moves and
// work-origin shifts (where, in which colour, from which length), and the
// display of a frame's path elements switched on, off and taken out of the
// view, with its host 2D objects.
#include "NcTestSupport.h"
#include "tests/display/DisplayTestSupport.h"

#include <cmath>

#include "core/FaceTRNG.h"
#include "core/MathFacade.h"
#include "display/Unit.h"
#include "ncout/MotionFrames.h"
#include "ncout/SubProgram.h"

namespace {

struct MeshArrays {
  std::vector<double> v;
  std::int32_t colour = 0;
  double transparency = 0;
};

// The meshes of the list (freed here) as arrays.
std::vector<MeshArrays> TakeMeshes(CNodeList& meshes) {
  std::vector<MeshArrays> out;
  CMathFacade facade;
  for (CNode* n = meshes.Head(); n; n = n->next) {
    auto* mesh = n->As<CFaceTRNG>();
    double *v = nullptr, *nn = nullptr;
    int length = 0;
    MeshArrays a;
    facade.MeshToArrays(mesh, v, nn, length, a.colour, a.transparency);
    a.v.assign(v, v + length);
    delete[] v;
    delete[] nn;
    facade.FreeMesh(mesh);
    out.push_back(std::move(a));
  }
  meshes.Clear();
  return out;
}

class FrameDisplay : public displaytest::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ResetOutputWorld();
    ModalState.X = ModalState.Y = ModalState.Z = 0;
  }
  void TearDown() override {
    NcFrameSettings() = NC_FRAME_SETTINGS();
    DisplayTest::TearDown();
  }
};

}  // namespace

TEST_F(FrameDisplay, StraightMovesGetAnArrowNearTheirEndInTheirColour) {
  NC_FRAME_SETTINGS& s = NcFrameSettings();
  struct Case {
    double length;
    bool rapid;
    int mark;
    int noRapidArrows;
    int arrows;
    std::int32_t colour;
  };
  const Case cases[] = {
      {12.0, false, 0, 0, 0, 0},                  // too short
      {13.0, false, 0, 0, 1, s.ColorFeedPath},
      {40.0, true, 0, 0, 1, s.ColorRapidPath},
      {40.0, true, 0, 1, 0, 0},                   // rapid arrows switched off
      {40.0, false, -1, 1, 1, s.ColorPathMarked},
      {40.0, true, -1, 0, 1, s.ColorPathMarked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.rapid ? " rapid" : " feed") << " mark " << c.mark);
    s.isNoRapidArrows = c.noRapidArrows;
    // Along +Y from (5, 0, 2).
    CCadre_LineG01 move(5, 0, 2, 5, c.length, 2, 100, c.rapid, false, false);
    move.nMark = c.mark;
    CNodeList list;
    move.Tessellate(list);
    std::vector<MeshArrays> meshes = TakeMeshes(list);
    ASSERT_EQ(static_cast<int>(meshes.size()), c.arrows);
    if (!c.arrows) continue;
    EXPECT_EQ(meshes[0].colour, c.colour);
    EXPECT_EQ(meshes[0].transparency, 1.0);
    // The tip at (g x end + start) / (g + 1) with g = 12 / length + 1.5;
    // the head reaches back from it towards the start, off the move's line
    // by at most its half width.
    const double g = 12.0 / c.length + 1.5, tipY = g * c.length / (g + 1);
    double minY = 1e9, maxY = -1e9, off = 0;
    for (size_t i = 0; i + 2 < meshes[0].v.size(); i += 3) {
      minY = std::min(minY, meshes[0].v[i + 1]);
      maxY = std::max(maxY, meshes[0].v[i + 1]);
      off = std::max(off, std::hypot(meshes[0].v[i] - 5, meshes[0].v[i + 2] - 2));
    }
    EXPECT_NEAR(maxY, tipY, 1e-9);
    EXPECT_NEAR(minY, tipY - g_Settings.ArrowLength, 1e-9);
    EXPECT_LT(off, g_Settings.ArrowLength);
  }
}

TEST_F(FrameDisplay, ShiftsOfMoreThan15GetARapidArrow) {
  for (const auto& [distance, arrows] : {std::pair{15.0, 0}, std::pair{15.01, 1}}) {
    CCadre_G54 shift(0, 0, 0, distance, 0, 0, distance, 0, 0);
    CNodeList list;
    shift.Tessellate(list);
    std::vector<MeshArrays> meshes = TakeMeshes(list);
    ASSERT_EQ(static_cast<int>(meshes.size()), arrows) << distance;
    if (arrows) EXPECT_EQ(meshes[0].colour, NcFrameSettings().ColorRapidPath);
  }
}

TEST_F(FrameDisplay, PathElementsShowHideAndLeaveTheView) {
  {
    CCadre_LineG01 feed(0, 0, 0, 30, 0, 0, 100, false, false, false);
    CCadre_LineG01 rapid(30, 0, 0, 30, 0, 50, 0, true, false, false);
    CCadre_LineG01 hidden(30, 0, 50, 0, 0, 50, 0, true, false, true);
    for (CCadreISO* f : {static_cast<CCadreISO*>(&feed), static_cast<CCadreISO*>(&rapid),
                         static_cast<CCadreISO*>(&hidden)})
      f->BuildUnits();

    feed.SetUnitsColor();
    rapid.SetUnitsColor();
    ASSERT_EQ(scene->Count(), 2);
    EXPECT_EQ(scene->VisibleCount(), 2);
    std::vector<std::int32_t> colours;
    for (const auto& [id, o] : scene->Objects()) colours.push_back(o.color);
    EXPECT_EQ(colours, (std::vector<std::int32_t>{static_cast<std::int32_t>(g_Settings.ColorFeedPath),
                                                  static_cast<std::int32_t>(g_Settings.ColorRapidPath)}));

    feed.HideUnits();
    EXPECT_EQ(scene->VisibleCount(), 1);
    feed.ShowUnits();
    EXPECT_EQ(scene->VisibleCount(), 2);
    rapid.HideUnitPolylines();  // out of the view
    EXPECT_EQ(scene->Count(), 1);

    // Host 2D objects in the (z, x) plane: style 2, 3 for a rapid move; none
    // for a frame without display.
    feed.CreateHostObjects();
    rapid.CreateHostObjects();
    hidden.CreateHostObjects();
    ASSERT_EQ(scene->Sketch().size(), 2u);
    EXPECT_EQ(scene->Sketch()[0].style, 2);
    EXPECT_EQ(scene->Sketch()[1].style, 3);
    EXPECT_EQ(scene->Sketch()[0].values[3], 30.0);  // end v = x
    EXPECT_EQ(feed.units.GetUnit(0)->HostObjectId, 1);
  }
  EXPECT_EQ(scene->Count(), 0);  // the frames took their objects with them
}
