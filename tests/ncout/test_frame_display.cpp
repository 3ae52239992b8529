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
#include "ncout/Sampling.h"
#include "ncout/SubProgram.h"
#include "ncout/CycleAuto.h"
#include "core/Contour.h"
#include "core/Element.h"
#include "display/ModelTess.h"
#include <array>
#include <memory>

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
    if (arrows) { EXPECT_EQ(meshes[0].colour, NcFrameSettings().ColorRapidPath); }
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

namespace {

CContour* Rectangle(double x1, double y1, double x2, double y2, double z, double depth) {
  auto* c = (new CContour)->Init();
  const double p[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int i = 0; i < 4; ++i)
    c->elements.Append((new CElement)->Init(p[i][0], p[i][1], z, p[i + 1][0], p[i + 1][1], z, 'L', 0));
  c->zLevel = depth;
  return c;
}

CContour* Circle(double x, double y, double r, double z, double depth) {
  auto* c = (new CContour)->Init();
  CElement* e = (new CElement)->Init(x + r, y, z, x + r, y, z, 'C', 0);
  e->cx = x;
  e->cy = y;
  e->cz = z;
  e->radius = r;
  c->elements.Append(e);
  c->zLevel = depth;
  return c;
}

// A cycle of the type with the outer contour, islands and places.
std::unique_ptr<CCycle_Auto> Cycle(const char16_t* type, CContour* outer, std::vector<CContour*> islands,
                                   std::vector<std::array<double, 2>> places) {
  auto cycle = std::make_unique<CCycle_Auto>();
  cycle->SetType(type);
  cycle->pProfile = std::make_unique<CYCLE_PROFILE>();
  cycle->pProfile->InitWithContour(outer);
  for (CContour* island : islands) cycle->pProfile->islands.Append(island);
  for (const auto& p : places) {
    auto* point = new PROFILE_POINT;
    point->x = p[0];
    point->y = p[1];
    cycle->pProfile->points.Append(point);
  }
  return cycle;
}

}  // namespace

// Machine cycles show the volume they machine: a pocket less its island, a
// drilling cycle's hole at its base and at each of its places, in the cycle
// colour half transparent; a disabled cycle shows nothing; the display model
// is made once (one object in the view), and hiding and highlighting act on it.
TEST_F(FrameDisplay, CyclesShowTheVolumeTheyMachine) {
  const double kPi = 3.14159265358979323846;
  CMathFacade math;
  {
    auto pocket = Cycle(u"Milling", Rectangle(0, 0, 20, 10, -10, 10), {Circle(10, 5, 2, -10, 10)}, {});
    MbSolid* shape = pocket->BuildShapeSolid();
    ASSERT_TRUE(shape);
    EXPECT_NEAR(math.SolidVolume(shape), (200 - kPi * 4) * 10, 1.0);
    math.DeleteSolid(shape);
    CNodeList meshes;
    pocket->Tessellate(meshes);
    std::vector<MeshArrays> m = TakeMeshes(meshes);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].colour, 0xFFC8FF);
    EXPECT_DOUBLE_EQ(m[0].transparency, 0.5);

    // The display model: made once, then only shown again.
    pocket->SetUnitsColor();
    ASSERT_TRUE(pocket->DisplayModel());
    const int objects = scene->Count();
    EXPECT_GT(objects, 0);
    CNodeList again;
    pocket->Tessellate(again);
    EXPECT_TRUE(again.IsEmpty());
    pocket->SetUnitsColor();
    EXPECT_EQ(scene->Count(), objects);
    pocket->HighlightUnits();
    EXPECT_EQ(pocket->DisplayModel()->color, 0x00FF00);
    pocket->UnhighlightUnits();
    EXPECT_EQ(pocket->DisplayModel()->color, 0xFFC8FF);
    pocket->HideUnits();
    EXPECT_TRUE(pocket->isNoDisplay);
    pocket->HighlightUnits();  // hidden: stays as it is
    EXPECT_EQ(pocket->DisplayModel()->color, 0xFFC8FF);
  }
  EXPECT_EQ(scene->Count(), 0);  // the model left the view with its cycle

  auto drilling = Cycle(u"Drilling", Circle(0, 0, 5, -10, 10), {}, {{20, 0}, {40, 0}});
  MbSolid* holes = drilling->BuildShapeSolid();
  ASSERT_TRUE(holes);
  EXPECT_NEAR(math.SolidVolume(holes), 3 * kPi * 25 * 10, 3.0);
  math.DeleteSolid(holes);
  CNodeList meshes;
  drilling->Tessellate(meshes);
  std::vector<MeshArrays> m = TakeMeshes(meshes);
  ASSERT_EQ(m.size(), 1u);
  double minX = 1e9, maxX = -1e9;
  for (size_t i = 0; i + 2 < m[0].v.size(); i += 3) {
    minX = std::min(minX, m[0].v[i]);
    maxX = std::max(maxX, m[0].v[i]);
  }
  EXPECT_NEAR(minX, -5, 0.1);
  EXPECT_NEAR(maxX, 45, 0.1);

  drilling->isEnabled = false;
  drilling->Tessellate(meshes);
  EXPECT_TRUE(meshes.IsEmpty());
}

namespace {

// Counts the simulation's reports of cycles it cannot play.
class ReportCounter : public ISimulationEngine {
 public:
  void ShowToolFeedSpeed(double, double, int) override {}
  void ChangeTool(int) override {}
  void SetSpindleRunning(bool, int) override {}
  void ReportCycleNotSimulated() override { ++reports; }
  void HighlightProgramLines(IUnknown*, int, int, bool) override {}
  int reports = 0;
};

}  // namespace

// The machined volume of a pocket repeated at places: the pocket less its
// island at each place, also when a place is the base point itself (taking
// the copies off the volume would leave nothing there).
TEST_F(FrameDisplay, APocketAtItsPlacesIsItsVolumeAtEachOfThem) {
  CMathFacade math;
  auto pocket = Cycle(u"Milling", Rectangle(0, 0, 20, 10, -10, 10), {Circle(10, 5, 2, -10, 10)}, {{10, 5}, {50, 5}});
  pocket->pProfile->baseX = 10;
  pocket->pProfile->baseY = 5;
  MbSolid* shape = pocket->BuildShapeSolid();
  ASSERT_TRUE(shape);
  double max[3], min[3];
  math.SolidBoxLSC(shape, max[0], max[1], max[2], min[0], min[1], min[2]);
  EXPECT_NEAR(min[0], 0, 1e-6);
  EXPECT_NEAR(max[0], 60, 1e-6);
  EXPECT_NEAR(min[1], 0, 1e-6);
  EXPECT_NEAR(max[1], 10, 1e-6);
  EXPECT_NEAR(max[2] - min[2], 10, 1e-6);
  // Every part is the pocket less its island (the places are merged face by
  // face, so a place at the base counts once more): whole pockets, at least two.
  const double pocketVolume = (200 - 4 * std::acos(-1.0)) * 10;
  const double pockets = math.SolidVolume(shape) / pocketVolume;
  EXPECT_GE(pockets, 2 - 1e-3);
  EXPECT_NEAR(pockets, std::round(pockets), 1e-3);
  math.DeleteSolid(shape);
}

// A cycle the simulation cannot play in full says so: without motions when
// it machines a volume (at any place, a pattern cycle too), with motions when
// they keep farther from one of its places than from its base place; a cycle
// whose motions visit every place alike, or that machines nothing, says
// nothing.
TEST_F(FrameDisplay, ACycleWithPlacesIsPlayedAtEachOrReported) {
  struct Case {
    const char* what;
    const char16_t* type;
    bool pattern;
    bool emptyOuter;
    std::vector<std::array<double, 2>> motionEnds;  // motions ending at these points
    int reports;
  } cases[] = {
      {"pocket with a place at its base, no motions", u"Milling", false, false, {}, 1},
      {"pattern of holes, no motions", u"Pattern", true, false, {}, 1},
      {"profile without elements, no motions", u"Milling", false, true, {}, 0},
      {"motions at every place", u"Drilling", false, false, {{10, 5}, {50, 5}}, 0},
      {"motions at the base place only", u"Contouring", false, false, {{10, -5}, {10, 5}}, 1},
      {"motions round every place, 7 off the profile", u"Contouring", false, false, {{10, -7}, {50, -7}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cycle = Cycle(c.type, c.emptyOuter ? (new CContour)->Init() : Rectangle(0, 0, 20, 10, -10, 10), {},
                       {{10, 5}, {50, 5}});
    cycle->pProfile->baseX = 10;
    cycle->pProfile->baseY = 5;
    cycle->isPattern = c.pattern;
    double x = 10, y = 20;
    for (const auto& end : c.motionEnds) {
      cycle->AppendMotion(new CCadre_LineG01(x, y, 0, end[0], end[1], 0, 100, false, true, false));
      x = end[0];
      y = end[1];
    }
    ReportCounter engine;
    cycle->BeginSimulation(&engine);
    EXPECT_EQ(engine.reports, c.reports);
  }
}
