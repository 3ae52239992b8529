// The Z-level region made in the plane: which areas each level keeps for a
// pick, judged by their area and by points that must and must not lie in
// them, on plates built here (a pocket with an island, an island's walls
// alone, a tunnel under a roof, a pocket whose walls reach over the top, a
// boss whose side a leaning plane cuts off) and on a piece of a random
// machined part whose levels none of them part as it does.
#include <gtest/gtest.h>

#include <Bnd_Box.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <Geom_BSplineCurve.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ops_milling/ZLayerRecord.h"
#include "ops_milling/ZLayers.h"
#include "ops_milling/ZLevelPlaneRegion.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolid.h"
#include "tests/support/RandomPart.h"
#include "tests/support/ShapeFile.h"
#include "tests/ops_milling/ZLevelTestSupport.h"

namespace {

using zltest::Box;

struct FaceBox {
  double box[6];
  double nz;
};

class ZLevelPlaneRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  }
  void TearDown() override {
    for (ZLayer* layer : layers) delete layer;
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
  }

  // Faces of the part whose NC box and normal pass the test.
  std::vector<int> Faces(MbSolid* part, const std::function<bool(const FaceBox&)>& test) {
    std::vector<int> faces;
    for (int i = 0; i < math.FaceCount(part); ++i) {
      FaceBox f{};
      double nx = 0, ny = 0;
      if (!math.FaceBoxLSC(math.FaceAt(part, i), f.box) || !math.FaceNormalLSC(math.FaceAt(part, i), nx, ny, f.nz))
        continue;
      if (test(f)) faces.push_back(i);
    }
    return faces;
  }

  // The part's flat faces facing up at height z.
  std::vector<int> FloorsAt(MbSolid* part, double z) {
    return Faces(part, [z](const FaceBox& f) {
      return std::fabs(f.box[5] - z) < 1e-6 && f.box[5] - f.box[2] < 1e-6 && f.nz > 0.5;
    });
  }

  bool Run(MbSolid* part, MbSolid* stock, std::vector<int> picked, double levelStep = 1000) {
    ZLevelPlaneRegion region;
    region.SetPart(part);
    region.SetStock(stock);
    region.SetPickedFaces(std::move(picked));
    region.SetLift(0.05);
    ZLevelParams p;
    p.levelStep = levelStep;
    const bool ok = region.Run(p);
    failure = region.Failure();
    sections = region.PartSections();
    layers = region.TakeLayers();
    return ok;
  }

  // The sections of level z over every layer.
  std::vector<CContour*> At(double z) {
    std::vector<CContour*> sections;
    for (ZLayer* layer : layers)
      for (size_t i = 0; i < layer->levels.size(); ++i)
        if (std::fabs(layer->levels[i] - z) < 1e-6) sections.push_back(layer->levelContours.NodeAt(int(i))->As<CContour>());
    return sections;
  }

  // Area of the level's sections (the region inside an odd number of loops).
  double Area(double z) {
    double area = 0;
    for (CContour* section : At(z)) {
      for (CNode* n = section->children.Head(); n; n = n->next) {
        MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
        int depth = 0;
        for (CNode* m = section->children.Head(); m; m = m->next)
          if (m != n && math.ToMbContour(m->As<CContour>(), 0)->ContourInside(*k, 1e-6) >= 0) ++depth;
        area += (depth % 2 ? -1 : 1) * std::fabs(k->OrientedArea());
      }
    }
    return area;
  }

  // Whether the point lies in the area of level z.
  bool Holds(double z, double x, double y) {
    for (CContour* section : At(z)) {
      int inside = 0;
      for (CNode* n = section->children.Head(); n; n = n->next)
        if (math.PointInContour(math.ToMbContour(n->As<CContour>(), 0), x, y)) ++inside;
      if (inside % 2) return true;
    }
    return false;
  }

  // Random part `seed` in an NC system of its own axes whose origin lies on
  // the part's top (recorded with the gateway; null when it is not made).
  MbSolid* RandomPartInNc(uint64_t seed, MbSolid** stock = nullptr) {
    randompart::RandomPartMaker maker;
    maker.SetSeed(seed);
    if (!maker.Run() || !maker.Result().Ok()) return nullptr;
    const randompart::RandomPart& random = maker.Result();
    const double* ax = random.axisX;
    const double* az = random.axisZ;
    const double ay[3] = {az[1] * ax[2] - az[2] * ax[1], az[2] * ax[0] - az[0] * ax[2], az[0] * ax[1] - az[1] * ax[0]};
    Bnd_Box box;
    BRepBndLib::AddOptimal(random.shape, box, false, false);
    double lo[3], hi[3];
    box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    double nlo[3] = {1e300, 1e300, 1e300}, nhi[3] = {-1e300, -1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
      const double p[3] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
      const double* axes[3] = {ax, ay, az};
      for (int a = 0; a < 3; ++a) {
        const double v = p[0] * axes[a][0] + p[1] * axes[a][1] + p[2] * axes[a][2];
        nlo[a] = std::min(nlo[a], v);
        nhi[a] = std::max(nhi[a], v);
      }
    }
    g_LSC.SetFromAxes(nhi[2] * az[0], nhi[2] * az[1], nhi[2] * az[2], ax, ay, az);
    MbSolid* part = MbOcct::NewSolid(random.shape, MbSNameMaker());
    if (!part) return nullptr;
    math.RecordSolid(part);
    if (stock) *stock = Box(nlo[0], nlo[1], nlo[2] - nhi[2], nhi[0], nhi[1], 2);
    return part;
  }

  CMathFacade math;
  std::vector<ZLayer*> layers;
  std::u16string failure;
  size_t sections = 0;  // the part's, in the last run
};

// The plate 140 x 100 x 20 (top at Z 0) with a pocket 60 x 50, 8 deep, and a
// round island of radius 8 standing in it; the stock 2 mm over the top.
MbSolid* PocketWithIsland(CMathFacade& math) {
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(-20, -20, -20, 120, 80, 0), Box(20, 15, -8, 80, 65, 1), text, 0);
  MbSolid* island = math.MakeCylinderSolid(50, 40, -8, 16, 8);
  return math.BooleanUnion(part, island, text, 0);
}

TEST_F(ZLevelPlaneRegionTest, EveryFaceKeepsTheTopAndThePocketAroundItsIsland) {
  MbSolid* part = PocketWithIsland(math);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(-20, -20, -20, 120, 80, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  // the top layer over the whole stock, the pocket down to its floor
  EXPECT_NEAR(Area(0), 140 * 100, 0.1);
  EXPECT_NEAR(Area(-8), 60 * 50 - M_PI * 64, 0.5);
  EXPECT_FALSE(Holds(-8, 50, 40));  // the island
  EXPECT_TRUE(Holds(-8, 25, 20));
  EXPECT_TRUE(At(-20).empty());  // under the plate's body nothing is open
}

TEST_F(ZLevelPlaneRegionTest, IslandWallsAloneLeaveTheIslandOut) {
  // the pick that gave a plunge through the island: the island's wall only
  MbSolid* part = PocketWithIsland(math);
  const std::vector<int> wall = Faces(part, [](const FaceBox& f) {
    return f.box[0] > 41 && f.box[3] < 59 && f.box[5] - f.box[2] > 1;
  });
  ASSERT_FALSE(wall.empty());
  ASSERT_TRUE(Run(part, Box(-20, -20, -20, 120, 80, 2), wall));
  EXPECT_NEAR(Area(-8), 60 * 50 - M_PI * 64, 0.5);
  for (double z : {0.0, -8.0}) EXPECT_FALSE(Holds(z, 50, 40)) << z;
}

TEST_F(ZLevelPlaneRegionTest, PickedPocketWallsKeepTheTopOverThePocketOnly) {
  // floor and walls of the pocket: over the plate's top only the room over
  // the pocket is cut (over the island too), as the walls run on up
  MbSolid* part = PocketWithIsland(math);
  const std::vector<int> pocket = Faces(part, [](const FaceBox& f) {
    const bool inPocket = f.box[0] > 19 && f.box[3] < 81 && f.box[1] > 14 && f.box[4] < 66;
    const bool island = f.box[0] > 41 && f.box[3] < 59;
    return inPocket && !island && f.box[2] < -7;
  });
  ASSERT_FALSE(pocket.empty());
  ASSERT_TRUE(Run(part, Box(-20, -20, -20, 120, 80, 2), pocket));
  EXPECT_NEAR(Area(-8), 60 * 50 - M_PI * 64, 0.5);
  EXPECT_TRUE(Holds(0, 30, 30));
  EXPECT_TRUE(Holds(0, 50, 40));
  EXPECT_FALSE(Holds(0, 0, 0));  // the top of the plate beside the pocket
}

TEST_F(ZLevelPlaneRegionTest, ATunnelUnderARoofIsNotEnteredFromAbove) {
  // a tunnel along Y through the plate, 10 high, under 10 of roof: its floor
  // picked alone is reached only from the side
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 60, 0), Box(20, -1, -20, 80, 61, -10), text, 0);
  ASSERT_NE(part, nullptr);
  const std::vector<int> floor = Faces(part, [](const FaceBox& f) {
    return std::fabs(f.box[5] + 20) < 1e-6 && f.box[5] - f.box[2] < 1e-6 && f.nz > 0.5;
  });
  ASSERT_EQ(floor.size(), 1u);
  Run(part, Box(0, 0, -30, 100, 60, 2), floor);
  for (double z = -20; z <= 0.5; z += 0.5) EXPECT_FALSE(Holds(z, 50, 30)) << z;
}

TEST_F(ZLevelPlaneRegionTest, ALedgeFarAboveAFloorKeepsTheToolsHolderFromUnderIt) {
  // a floor at Z-90 beside a column 20 wide whose top juts out 30 over the
  // floor at Z-10 to 0: 80 over the floor, far past the tool's reach, and
  // the holder over the tool's reach cannot pass under it either
  Bstr text(u"");
  MbSolid* part = math.BooleanUnion(Box(0, 0, -100, 100, 60, -90), Box(0, 0, -90, 20, 60, 0), text, 0);
  part = math.BooleanUnion(part, Box(20, 0, -10, 50, 60, 0), text, 0);
  ASSERT_NE(part, nullptr);
  const std::vector<int> floor = FloorsAt(part, -90);
  ASSERT_EQ(floor.size(), 1u);
  ASSERT_TRUE(Run(part, Box(0, 0, -100, 100, 60, 2), floor)) << std::string(failure.begin(), failure.end());
  EXPECT_TRUE(Holds(-90, 75, 30));
  for (double x : {25.0, 35.0, 45.0}) EXPECT_FALSE(Holds(-90, x, 30)) << x;
  EXPECT_NEAR(Area(-90), 50 * 60, 1);
}

TEST_F(ZLevelPlaneRegionTest, FloorsAlonePickedClearEverythingOpenDownToTheLowest) {
  // a pocket 30 x 40 with its floor at Z-10 picked alone, and beside it a
  // hole of radius 6 down to Z-20 whose floor is not picked: the hole is
  // open from above down to the pocket's floor and is cleared as deep
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 60, 0), Box(10, 10, -10, 40, 50, 1), text, 0);
  part = math.BooleanDifference(part, math.MakeCylinderSolid(70, 30, -20, 12, 21), text, 0);
  ASSERT_NE(part, nullptr);
  const std::vector<int> floor = FloorsAt(part, -10);
  ASSERT_EQ(floor.size(), 1u);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), floor)) << std::string(failure.begin(), failure.end());
  EXPECT_TRUE(Holds(-10, 25, 30));
  EXPECT_TRUE(Holds(-10, 70, 30));
  EXPECT_FALSE(Holds(-10, 90, 30));
  EXPECT_NEAR(Area(-10), 30 * 40 + M_PI * 36, 0.5);
}

// Two pockets side by side whose floors lie closer than the hundredth a
// face's points are judged to: the upper floor belongs to its own level.
// Judged at the level under it, where the material under that floor closes
// its room, the upper pocket was kept at neither level and stood uncut.
TEST_F(ZLevelPlaneRegionTest, FloorsAHairApartEachKeepTheirOwnPocket) {
  for (double gap : {0.008, 0.006}) {
    SCOPED_TRACE(gap);
    Bstr text(u"");
    MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 60, 0), Box(10, 10, -10, 40, 50, 1), text, 0);
    part = math.BooleanDifference(part, Box(60, 10, -10 - gap, 90, 50, 1), text, 0);
    ASSERT_NE(part, nullptr);
    std::vector<int> floors = FloorsAt(part, -10);
    for (int f : FloorsAt(part, -10 - gap)) floors.push_back(f);
    ASSERT_EQ(floors.size(), 2u);
    ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), floors)) << std::string(failure.begin(), failure.end());
    EXPECT_TRUE(Holds(-10, 25, 30));
    EXPECT_TRUE(Holds(-10, 75, 30));
    EXPECT_TRUE(Holds(-10 - gap, 75, 30));
    EXPECT_FALSE(Holds(-10 - gap, 25, 30));
    for (ZLayer* layer : layers) delete layer;
    layers.clear();
  }
}

TEST_F(ZLevelPlaneRegionTest, AFenceUnderTheMiddleOfAWideFloorKeepsWhatLiesOverIt) {
  // a pocket 180 x 180, 8 deep, and under its floor a cavity open to the
  // plate's bottom whose walls end at Z-15: their tops part the levels
  // above into what lies over the cavity and what does not. The floor is
  // meshed by two triangles whose corners and centres all lie off the
  // cavity, the step puts the next level down above the cavity's top, and
  // the room over the cavity is machined all the same.
  Bstr text(u"");
  MbSolid* plate = math.BooleanDifference(Box(0, 0, -30, 200, 200, 0), Box(10, 10, -8, 190, 190, 1), text, 0);
  MbSolid* part = math.BooleanDifference(plate, Box(140, 20, -31, 180, 50, -15), text, 0);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 200, 200, 2), Faces(part, [](const FaceBox&) { return true; }), 3))
      << std::string(failure.begin(), failure.end());
  EXPECT_NEAR(Area(-8), 180 * 180, 0.5);
  EXPECT_NEAR(Area(0), 200 * 200, 0.5);
  for (double z : {0.0, -8.0}) {
    EXPECT_TRUE(Holds(z, 160, 35)) << z;  // over the cavity
    EXPECT_TRUE(Holds(z, 100, 100)) << z;
  }
  EXPECT_FALSE(Holds(-20, 160, 35));  // in the cavity, under the floor's slab
  // one piece, not two parted by the cavity's outline: a tool kept in each
  // would leave a ring along it
  for (double z : {0.0, -8.0}) {
    size_t loops = 0;
    for (CContour* section : At(z)) loops += size_t(section->children.Count());
    EXPECT_EQ(loops, 1u) << z;
  }
}

// A round rod of radius r standing on z, h tall; a positive taper (degrees)
// narrows it upwards.
MbSolid* Rod(CMathFacade& math, double x, double y, double z, double r, double h, double taper = 0) {
  CContour* circle = (new CContour)->Init();
  CElement* full = (new CElement)->Init(x + r, y, z, x + r, y, z, 'C', 0);
  full->cx = x;
  full->cy = y;
  full->cz = z;
  full->radius = r;
  full->direction = -1;
  circle->elements.Append(full);
  MbSolid* rod = math.ExtrudeContourLSC(math.ToMbContour(circle, 1), h, z, taper);
  circle->Free();
  delete circle;
  return rod;
}

// Walls that end under the part's material send up nothing that parts the
// levels above them: the plate 100 x 80 x 30 (top at Z 0) with a pocket
// 60 x 50, 10 deep, every face picked, and under the pocket's floor or in
// the plate's side what ends there. Each leaves, when taken for a wall
// going on up, a piece holding no point of a picked face over its outline
// (a disc too small for the floor's points, the notch of the side), and the
// tool kept out of it leaves a ring of its radius round it.
struct CappedWallCase {
  const char* name;
  std::function<MbSolid*(CMathFacade&, MbSolid*)> cut;  // plate in, part out
  double x, y;  // a point over what ends, open at every level of the pocket
  double lowest;  // the lowest level that must hold it
};

TEST_F(ZLevelPlaneRegionTest, WallsEndingUnderMaterialPartNothingAboveThem) {
  const CappedWallCase cases[] = {
      {"a hole 0.8 across drilled from below, ending 5 under the floor",
       [](CMathFacade& m, MbSolid* plate) {
         Bstr text(u"");
         return m.BooleanDifference(plate, m.MakeCylinderSolid(50.5, 40.5, -31, 0.8, 16), text, 0);
       },
       50.5, 40.5, -10},
      {"a hole 12 across drilled from below, its point narrowing to 0.8 under the floor",
       [](CMathFacade& m, MbSolid* plate) {
         Bstr text(u"");
         MbSolid* part = m.BooleanDifference(plate, m.MakeCylinderSolid(50.5, 40.5, -31, 12, 13), text, 0);
         const double taper = std::atan(5.6 / 3) * 180 / M_PI;
         return part ? m.BooleanDifference(part, Rod(m, 50.5, 40.5, -18, 6, 3, taper), text, 0) : nullptr;
       },
       50.5, 40.5, -10},
      {"a notch 0.6 wide, 0.8 deep cut into the plate's side below its top",
       [](CMathFacade& m, MbSolid* plate) {
         Bstr text(u"");
         return m.BooleanDifference(plate, Box(40.2, -1, -25, 40.8, 0.8, -20), text, 0);
       },
       40.5, 0.4, 0},
  };
  for (const CappedWallCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (ZLayer* layer : layers) delete layer;
    layers.clear();
    Bstr text(u"");
    MbSolid* plate = math.BooleanDifference(Box(0, 0, -30, 100, 80, 0), Box(20, 15, -10, 80, 65, 1), text, 0);
    ASSERT_NE(plate, nullptr);
    MbSolid* part = c.cut(math, plate);
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 80, 2), Faces(part, [](const FaceBox&) { return true; }), 3))
        << std::string(failure.begin(), failure.end());
    EXPECT_NEAR(Area(0), 100 * 80, 0.1);
    EXPECT_NEAR(Area(-10), 60 * 50, 0.1);
    std::vector<double> levels;
    for (ZLayer* layer : layers) levels.insert(levels.end(), layer->levels.begin(), layer->levels.end());
    ASSERT_FALSE(levels.empty());
    for (double z : levels) {
      if (z < c.lowest - 1e-6 || z < -10 - 1e-6) continue;
      EXPECT_TRUE(Holds(z, c.x, c.y)) << z;
      size_t loops = 0;
      for (CContour* section : At(z)) loops += size_t(section->children.Count());
      EXPECT_EQ(loops, 1u) << z;  // no island where the wall ends
    }
  }
}

TEST_F(ZLevelPlaneRegionTest, AWallPickedAloneKeepsWhatLiesAlongTheMiddleOfIt) {
  // the part's wall at Y20 runs X0 to 100, meshed by two long triangles
  // whose corners and centres all lie off the stock X72 to 92 in front of
  // it; the room there is open down to the wall's foot and is machined
  MbSolid* part = Box(0, 20, -30, 100, 60, 0);
  const std::vector<int> wall = Faces(part, [](const FaceBox& f) {
    return std::fabs(f.box[1] - 20) < 1e-6 && std::fabs(f.box[4] - 20) < 1e-6;
  });
  ASSERT_EQ(wall.size(), 1u);
  ASSERT_TRUE(Run(part, Box(72, 0, -30, 92, 60, 2), wall)) << std::string(failure.begin(), failure.end());
  EXPECT_TRUE(Holds(-30, 82, 10));
  EXPECT_NEAR(Area(-30), 20 * 20, 0.1);
}

TEST_F(ZLevelPlaneRegionTest, ABossTopsChamferLeavesNoSliverOutOfTheLevelsOverIt) {
  // a round boss of radius 8 in a pocket 60 x 50, 10 deep, its top at Z-5
  // broken by a chamfer 0.02 high: the fences of the chamfer's and the
  // wall's tops part a ring 0.02 wide off the levels over the boss, too
  // narrow for a point of the chamfer to lie in it. Left out, it stood as
  // an island round the boss's top and the tool kept its radius off it.
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 80, 0), Box(20, 15, -10, 80, 65, 1), text, 0);
  part = math.BooleanUnion(part, Rod(math, 50, 40, -10, 8, 4.98), text, 0);
  part = math.BooleanUnion(part, Rod(math, 50, 40, -5.02, 8, 0.02, 45), text, 0);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 80, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  for (double z : {0.0, -5.0}) {
    SCOPED_TRACE(z);
    EXPECT_NEAR(Area(z), z == 0 ? 100 * 80 : 60 * 50, 0.01);
    EXPECT_TRUE(Holds(z, 50 + 7.99, 40));
    size_t loops = 0;
    for (CContour* section : At(z)) loops += size_t(section->children.Count());
    EXPECT_EQ(loops, 1u);
  }
}

TEST_F(ZLevelPlaneRegionTest, AHoleInAFloorIsOpenUnderTheFloor) {
  // a pocket 60 x 50 with its floor at Z-5 and in the floor a hole of
  // radius 6 down to Z-20: a section through the floor's own plane filled
  // the hole, and the hole stood over every level under the floor
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 80, 0), Box(20, 15, -5, 80, 65, 1), text, 0);
  part = math.BooleanDifference(part, math.MakeCylinderSolid(50, 40, -20, 12, 15), text, 0);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 80, 2), Faces(part, [](const FaceBox&) { return true; }), 3))
      << std::string(failure.begin(), failure.end());
  std::vector<double> levels;
  for (ZLayer* layer : layers) levels.insert(levels.end(), layer->levels.begin(), layer->levels.end());
  size_t under = 0;
  for (double z : levels) {
    if (z > -5 - 1e-6) continue;
    ++under;
    EXPECT_TRUE(Holds(z, 50, 40)) << z;
    EXPECT_NEAR(Area(z), M_PI * 36, 0.5) << z;
  }
  EXPECT_GE(under, 5u);
}

TEST_F(ZLevelPlaneRegionTest, MaterialAFewMicronsOverAFloorIsCutAtItsLevelAndHigherIsKeptOut) {
  // a pocket 80 x 40 with its floor at Z-10 picked; along its left wall a
  // strip 10 wide stands 3 microns over the floor (where faces meet a floor
  // a hair apart), along its right wall a shelf 10 wide stands 8 microns
  // over it: the tool at the floor's level takes the strip within half the
  // 0.01 mm the paths are checked to, and keeps off the shelf
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 60, 0), Box(10, 10, -10, 90, 50, 1), text, 0);
  part = math.BooleanUnion(part, Box(10, 10, -10, 20, 50, -9.997), text, 0);
  part = math.BooleanUnion(part, Box(80, 10, -10, 90, 50, -9.992), text, 0);
  ASSERT_NE(part, nullptr);
  const std::vector<int> floor = FloorsAt(part, -10);
  ASSERT_EQ(floor.size(), 1u);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), floor)) << std::string(failure.begin(), failure.end());
  EXPECT_TRUE(Holds(-10, 50, 30));
  EXPECT_TRUE(Holds(-10, 15, 30));
  EXPECT_FALSE(Holds(-10, 85, 30));
  EXPECT_NEAR(Area(-10), 70 * 40, 0.5);
}

TEST_F(ZLevelPlaneRegionTest, AFreeFormWallIsOutlinedWithinMicrons) {
  // a pocket 10 deep under an arch of a B-spline wall: the level's outline
  // follows the wall within a few microns (fitted within the system's
  // approximation accuracy of a tenth, the tool ran up to that far into it)
  TColgp_Array1OfPnt knots(1, 5);
  const double arch[5][2] = {{90, 10}, {70, 25}, {50, 45}, {30, 32}, {10, 10}};
  for (int i = 0; i < 5; ++i) knots.SetValue(i + 1, gp_Pnt(arch[i][0], arch[i][1], -10));
  Handle(Geom_BSplineCurve) spline = GeomAPI_PointsToBSpline(knots).Curve();
  const TopoDS_Edge curved = BRepBuilderAPI_MakeEdge(spline);
  BRepBuilderAPI_MakeWire wire(curved);
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(10, 10, -10), gp_Pnt(10, 5, -10)));
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(10, 5, -10), gp_Pnt(90, 5, -10)));
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(90, 5, -10), gp_Pnt(90, 10, -10)));
  const TopoDS_Shape room = BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(wire.Wire()).Face(), gp_Vec(0, 0, 11)).Shape();
  MbSolid* cut = MbOcct::NewSolid(room, MbSNameMaker());
  ASSERT_NE(cut, nullptr);
  math.RecordSolid(cut);
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 60, 0), cut, text, 0);
  ASSERT_NE(part, nullptr);
  const std::vector<int> floor = FloorsAt(part, -10);
  ASSERT_EQ(floor.size(), 1u);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), floor)) << std::string(failure.begin(), failure.end());
  const std::vector<CContour*> level = At(-10);
  ASSERT_FALSE(level.empty());
  double worst = 0;
  for (int i = 50; i <= 950; ++i) {
    const gp_Pnt p = spline->Value(spline->FirstParameter() + (spline->LastParameter() - spline->FirstParameter()) * i / 1000);
    double nearest = 1e300;
    for (CContour* section : level)
      for (CNode* n = section->children.Head(); n; n = n->next)
        nearest = std::min(nearest, math.ToMbContour(n->As<CContour>(), 0)->DistanceToPoint(MbCartPoint(p.X(), p.Y())));
    worst = std::max(worst, nearest);
  }
  EXPECT_LT(worst, 0.004);
}

TEST_F(ZLevelPlaneRegionTest, ANarrowPieceOverASlopeMeshedByLongTrianglesIsKept) {
  // a plate whose side slopes down at 45 degrees from X40 (Z0) to X60
  // (Z-20), meshed by two long triangles, and two holes bored from under it
  // up to Z-5.3 and Z-5.8: the part's outlines just under the holes' tops
  // cross the slope 0.5 apart and their fences part off the room over that
  // strip of it at the levels above, too narrow for a grid point and with
  // no corner or centre of the triangles in it. Left out, it stood as an
  // island the tool kept its radius off.
  Bstr text(u"");
  BRepBuilderAPI_MakePolygon side(gp_Pnt(40, -1, 0), gp_Pnt(101, -1, 0), gp_Pnt(101, -1, -20), gp_Pnt(60, -1, -20), true);
  const TopoDS_Shape wedge = BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(side.Wire()).Face(), gp_Vec(0, 62, 0)).Shape();
  MbSolid* cut = MbOcct::NewSolid(wedge, MbSNameMaker());
  math.RecordSolid(cut);
  MbSolid* part = math.BooleanDifference(Box(0, 0, -30, 100, 60, 0), cut, text, 0);
  part = math.BooleanDifference(part, math.MakeCylinderSolid(10, 30, -31, 6, 25.7), text, 0);
  part = math.BooleanDifference(part, math.MakeCylinderSolid(25, 30, -31, 6, 25.2), text, 0);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  // the strip runs X45.3 to 45.8 (the holes' outlines 0.005 under their tops)
  EXPECT_TRUE(Holds(0, 45.55, 30));
  EXPECT_NEAR(Area(0), 100 * 60, 0.01);
}

// A pocket of a random machined part (seed 3) cut out with the room round
// it, in its NC system: its walls, drafted and rounded at the corners, are
// faces that end a few tenths of a micron apart, and their fences run that
// far apart and cross. The slivers between them are dropped; the pieces on
// either side, united again, kept the slivers as holes, and the tool kept
// its radius off them (0.4 short of the pocket's wall all round).
TEST_F(ZLevelPlaneRegionTest, FencesAHairApartLeaveNoSliverHolesInTheLevelsOverThem) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/plane-region-drafted-pocket.brep", shape));
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  ASSERT_TRUE(Run(part, Box(236, -2, -15, 268, 43, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  EXPECT_NEAR(Area(0), 32 * 45, 0.01);
  size_t levels = 0;
  for (ZLayer* layer : layers)
    for (size_t i = 0; i < layer->levels.size(); ++i, ++levels) {
      const CContour* section = layer->levelContours.NodeAt(int(i))->As<CContour>();
      for (CNode* n = section->children.Head(); n; n = n->next)
        EXPECT_GT(std::fabs(math.ToMbContour(n->As<CContour>(), 0)->OrientedArea()), 1.0) << layer->levels[i];
    }
  EXPECT_GE(levels, 4u);
}

// Two bars across a pocket 40 x 40, 20 deep, 0.2 micron apart, their tops
// at Z-10 and Z-12: the fences of their walls part the level of the higher
// bar's top along both sides of the hair between them, and the sliver
// between the fences, dropped, ran right across the pocket. The pieces on
// either side united into two, and the tool kept its radius off the hair
// on both (patches 4 to 5 mm wide all along it).
TEST_F(ZLevelPlaneRegionTest, FencesAHairApartAcrossAPocketLeaveItOnePiece) {
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(-20, -20, -30, 60, 60, 0), Box(0, 0, -20, 40, 40, 1), text, 0);
  part = math.BooleanUnion(part, Box(0, 10, -20, 40, 20, -10), text, 0);
  part = math.BooleanUnion(part, Box(0, 20.0002, -20, 40, 30, -12), text, 0);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(-20, -20, -30, 60, 60, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  size_t loops = 0;
  for (CContour* section : At(-10)) loops += size_t(section->children.Count());
  EXPECT_EQ(loops, 1u);
  EXPECT_NEAR(Area(-10), 40 * 40, 0.01);
  EXPECT_TRUE(Holds(-10, 20, 20.0001));
}

// A shelf 40 x 40 at Z-10 whose half X > 20 drops into a deep pocket, the
// pocket's wall under the shelf's edge leaning in by t a millimetre of
// depth, and two bosses in the pocket with their tops 0.016 apart: the
// fences of the pocket's outline under the two tops run 0.016 t apart
// (a micron or two) along the shelf's edge, and the Booleans that part
// the level over it leave no sliver between them. Both sides kept, their
// union stayed two pieces a hair apart, and the tool kept its radius off
// both sides of the gap (a patch in each corner where it met a wall).
TEST_F(ZLevelPlaneRegionTest, FencesAMicronApartWithNoSliverBetweenLeaveTheLevelOnePiece) {
  for (double t : {1e-4, 2e-4, 3e-4}) {
    Bstr text(u"");
    MbSolid* part = math.BooleanDifference(Box(-20, -20, -40, 60, 60, 0), Box(0, 0, -10, 40, 40, 1), text, 0);
    BRepBuilderAPI_MakePolygon outline(gp_Pnt(20 - t, 0, -9), gp_Pnt(40, 0, -9), gp_Pnt(40, 0, -30),
                                       gp_Pnt(20 + 20 * t, 0, -30), true);
    MbSolid* pocket = MbOcct::NewSolid(
        BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(outline.Wire()).Face(), gp_Vec(0, 40, 0)).Shape(),
        MbSNameMaker());
    ASSERT_NE(pocket, nullptr);
    math.RecordSolid(pocket);
    part = math.BooleanDifference(part, pocket, text, 0);
    part = math.BooleanUnion(part, Box(28, 10, -30, 32, 14, -10.5), text, 0);
    part = math.BooleanUnion(part, Box(28, 26, -30, 32, 30, -10.516), text, 0);
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(Run(part, Box(-20, -20, -40, 60, 60, 2), Faces(part, [](const FaceBox&) { return true; })))
        << std::string(failure.begin(), failure.end());
    size_t loops = 0;
    for (CContour* section : At(-10)) loops += size_t(section->children.Count());
    EXPECT_EQ(loops, 1u) << t;
    EXPECT_NEAR(Area(-10), 40 * 40, 0.01) << t;
    for (ZLayer* layer : layers) delete layer;
    layers.clear();
  }
}

// As above, the bars 0.8 micron apart, and a block over both from X 20 on
// with its top at Z-11: the hair between the bars runs from the pocket's
// wall to the block, and the sliver dropped there left a notch that far
// into the level, the tool kept its radius off both its sides.
TEST_F(ZLevelPlaneRegionTest, FencesAHairApartLeaveNoNotchInTheLevelOverThem) {
  Bstr text(u"");
  MbSolid* part = math.BooleanDifference(Box(-20, -20, -30, 60, 60, 0), Box(0, 0, -20, 40, 40, 1), text, 0);
  part = math.BooleanUnion(part, Box(0, 10, -20, 40, 20, -10), text, 0);
  part = math.BooleanUnion(part, Box(0, 20.0008, -20, 40, 30, -12), text, 0);
  part = math.BooleanUnion(part, Box(20, 15, -20, 40, 35, -11), text, 0);
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(Run(part, Box(-20, -20, -30, 60, 60, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  size_t loops = 0;
  for (CContour* section : At(-10)) loops += size_t(section->children.Count());
  EXPECT_EQ(loops, 1u);
  EXPECT_NEAR(Area(-10), 40 * 40, 0.01);
  for (double x : {1.0, 10.0, 19.0}) EXPECT_TRUE(Holds(-10, x, 20.0004)) << x;
}

// Walls of one face sectioned at two heights part the levels by loops that
// run a micron or less apart, and the Booleans leave slivers between them
// that the next wall's loop could not part (no level was made). The
// fixture is a piece of a random machined part (seed 33 of the corpus),
// every face picked, machined from its side: the part cut down to NC X-112
// to -94, Y up to 304 and Z-25 up to its top at Z 0, in world coordinates.
// Its NC system has X along the world's Z and Z along the world's X, its
// origin on the whole part's top.
TEST_F(ZLevelPlaneRegionTest, SliversBetweenNearlyCoincidentWallLoopsAreDropped) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/zlevel-walls-sectioned-twice.brep", shape));
  const double ax[3] = {0, 0, 1}, ay[3] = {0, -1, 0}, az[3] = {1, 0, 0};
  g_LSC.SetFromAxes(311.8760007, 0, 0, ax, ay, az);
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  math.SolidBoxLSC(part, maxX, maxY, maxZ, minX, minY, minZ);
  MbSolid* stock = Box(minX, minY, minZ, maxX, maxY, 2);
  ASSERT_TRUE(Run(part, stock, Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  // the level that could not be parted, and the top
  EXPECT_FALSE(At(-18.505).empty());
  EXPECT_GT(Area(0), 0);
}

// A round boss on a plate, drafted 5 degrees, its side cut off by a plane
// that leans 10 degrees out over the plate. At every height the corner where
// the plane meets the cone sticks out of the sections at all other heights
// (higher, the cone is narrower; lower, the plane cuts more off), and
// neither face is sectioned between its ends: the material over a level
// holds that edge only where the part is sectioned along it.
TEST_F(ZLevelPlaneRegionTest, TheMaterialOverALevelHoldsAnEdgeBetweenTwoMovingFaces) {
  const double draft = std::tan(5 * M_PI / 180), lean = std::tan(10 * M_PI / 180);
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -40), gp_Pnt(100, 80, -20)).Shape();
  const TopoDS_Shape cone =
      BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(50, 40, -20), gp_Dir(0, 0, 1)), 20, 20 - 20 * draft, 20).Shape();
  // the room X > 58 + (Z + 20) tan 10
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(58, 0, -20), gp_Dir(0, 1, 0)), std::atan(lean));
  const TopoDS_Shape away =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(58, -10, -60), gp_Pnt(160, 90, 40)).Shape(), tilt).Shape();
  const TopoDS_Shape shape = BRepAlgoAPI_Fuse(plate, BRepAlgoAPI_Cut(cone, away).Shape()).Shape();
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  ASSERT_TRUE(Run(part, Box(0, 0, -40, 100, 80, 2), Faces(part, [](const FaceBox&) { return true; })))
      << std::string(failure.begin(), failure.end());
  ASSERT_FALSE(At(-20).empty());
  EXPECT_TRUE(Holds(-20, 80, 70));
  // the edge at height h, on the side Y > 40, and a point of the material
  // 0.3 inside it in X and Y
  for (double h = -19.9; h < -0.1; h += 0.2) {
    const double x = 58 + (h + 20) * lean, r = 20 - (h + 20) * draft;
    const double y = 40 + std::sqrt(r * r - (x - 50) * (x - 50));
    EXPECT_FALSE(Holds(-20, x - 0.3, y - 0.3)) << "the edge at Z" << h << ": X" << x << " Y" << y;
  }
}

// How far the outward normal turns under and over the horizontal across a
// curved face, on solids whose face of that kind is known: a cylinder
// leaning 1 degree cut to the quarter on either side of its lean, a lying
// cylinder, a cone about Z, the upper half of a ball, a quarter of a torus's
// tube over its outer rim.
TEST_F(ZLevelPlaneRegionTest, TheNormalsRiseIsBoundedOverCurvedFaces) {
  const double lean = M_PI / 180, s = std::sin(lean), c = std::cos(lean);
  const gp_Ax2 leaning(gp_Pnt(0, 0, 0), gp_Dir(s, 0, c), gp_Dir(c, 0, -s));
  const gp_Ax2 leaningBack(gp_Pnt(0, 0, 0), gp_Dir(s, 0, c), gp_Dir(0, 1, 0));  // the quarter from +Y to -X'
  const struct {
    const char* what;
    TopoDS_Shape shape;
    MbSurfaceKind kind;
    double least, greatest;
  } cases[] = {
      {"quarter cylinder on its lean", BRepPrimAPI_MakeCylinder(leaning, 5, 100, M_PI / 2).Shape(),
       MbSurfaceKind::Cylinder, -s, 0},
      {"quarter cylinder off its lean", BRepPrimAPI_MakeCylinder(leaningBack, 5, 100, M_PI / 2).Shape(),
       MbSurfaceKind::Cylinder, 0, s},
      {"lying cylinder", BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), 4, 50).Shape(),
       MbSurfaceKind::Cylinder, -1, 1},
      {"cone about Z", BRepPrimAPI_MakeCone(10, 5, 10).Shape(), MbSurfaceKind::Cone, 5 / std::sqrt(125.0),
       5 / std::sqrt(125.0)},
      {"upper half ball", BRepPrimAPI_MakeSphere(6, 0, M_PI / 2).Shape(), MbSurfaceKind::Sphere, 0, 1},
      {"outer upper quarter of a torus", BRepPrimAPI_MakeTorus(10, 2, 0, M_PI / 2).Shape(), MbSurfaceKind::Torus, 0,
       1},
  };
  for (const auto& k : cases) {
    MbSolid* solid = MbOcct::NewSolid(k.shape, MbSNameMaker());
    ASSERT_NE(solid, nullptr) << k.what;
    math.RecordSolid(solid);
    int found = 0;
    for (int i = 0; i < math.FaceCount(solid); ++i) {
      const MbFace* face = math.FaceAt(solid, i);
      if (face->GetSurface().Kind() != k.kind) continue;
      ++found;
      double least = 0, greatest = 0;
      ASSERT_TRUE(math.FaceRiseLSC(face, least, greatest)) << k.what;
      EXPECT_NEAR(least, k.least, 1e-9) << k.what;
      EXPECT_NEAR(greatest, k.greatest, 1e-9) << k.what;
    }
    EXPECT_EQ(found, 1) << k.what;
  }
}

// Material over a pocket's floor that bulges out between its faces' ends,
// widest halfway up: a rod lying across the pocket, a ball half out of its
// wall. The floor's level keeps out of what lies over it at the widest.
TEST_F(ZLevelPlaneRegionTest, MaterialBulgingOverAFloorBetweenItsEndsIsKeptOut) {
  const TopoDS_Shape plate = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -20), gp_Pnt(100, 60, 0)).Shape(),
                                             BRepPrimAPI_MakeBox(gp_Pnt(20, 10, -12), gp_Pnt(80, 50, 1)).Shape())
                                 .Shape();
  const struct {
    const char* what;
    TopoDS_Shape bulge;
    double x, y;        // a point under the bulge, near its widest
    double clearY;      // beside it, at the same X
  } cases[] = {
      {"rod", BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(15, 30, -6), gp_Dir(1, 0, 0)), 4, 70).Shape(), 50, 33.7, 35},
      {"ball", BRepPrimAPI_MakeSphere(gp_Pnt(50, 10, -6), 5).Shape(), 50, 14.7, 16},
  };
  for (const auto& k : cases) {
    MbSolid* part = MbOcct::NewSolid(BRepAlgoAPI_Fuse(plate, k.bulge).Shape(), MbSNameMaker());
    ASSERT_NE(part, nullptr) << k.what;
    math.RecordSolid(part);
    const std::vector<int> floor = FloorsAt(part, -12);
    ASSERT_EQ(floor.size(), 1u) << k.what;
    ASSERT_TRUE(Run(part, Box(0, 0, -20, 100, 60, 2), floor)) << k.what << std::string(failure.begin(), failure.end());
    EXPECT_FALSE(Holds(-12, k.x, k.y)) << k.what;
    EXPECT_TRUE(Holds(-12, k.x, k.clearY)) << k.what;
    for (ZLayer* layer : layers) delete layer;
    layers.clear();
  }
}

// Which faces bound a convex body with the material outside it (a hole's
// cylinder and a hollow ball's sphere; not a rod, a ball, a hole's cone or
// planes), and at what height the normal of a face on a level cylinder or
// on a sphere turns from up to down (their axes and centres at Z-10): a
// hole looks down above it, a rod under it.
TEST_F(ZLevelPlaneRegionTest, HollowFacesAndWhereFacesTurnDownAreToldFromTheirSurfaceAndSide) {
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(20, 20, 0)).Shape();
  const gp_Ax2 lying(gp_Pnt(-30, 0, -10), gp_Dir(1, 0, 0));
  const gp_Ax2 upright(gp_Pnt(0, 0, -30), gp_Dir(0, 0, 1));
  const struct {
    const char* what;
    TopoDS_Shape shape;
    MbSurfaceKind kind;
    bool hollow;
    bool turns, downAbove;
  } cases[] = {
      {"lying hole", BRepAlgoAPI_Cut(block, BRepPrimAPI_MakeCylinder(lying, 4, 60).Shape()).Shape(),
       MbSurfaceKind::Cylinder, true, true, true},
      {"lying rod", BRepPrimAPI_MakeCylinder(lying, 4, 60).Shape(), MbSurfaceKind::Cylinder, false, true, false},
      {"upright hole", BRepAlgoAPI_Cut(block, BRepPrimAPI_MakeCylinder(upright, 4, 60).Shape()).Shape(),
       MbSurfaceKind::Cylinder, true, false, false},
      {"hollow ball", BRepAlgoAPI_Cut(block, BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, -10), 5).Shape()).Shape(),
       MbSurfaceKind::Sphere, true, true, true},
      {"ball", BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, -10), 5).Shape(), MbSurfaceKind::Sphere, false, true, false},
      {"lying cone's hole", BRepAlgoAPI_Cut(block, BRepPrimAPI_MakeCone(lying, 6, 2, 60).Shape()).Shape(),
       MbSurfaceKind::Cone, false, false, false},
  };
  for (const auto& k : cases) {
    MbSolid* solid = MbOcct::NewSolid(k.shape, MbSNameMaker());
    ASSERT_NE(solid, nullptr) << k.what;
    math.RecordSolid(solid);
    int found = 0;
    for (int i = 0; i < math.FaceCount(solid); ++i) {
      const MbFace* face = math.FaceAt(solid, i);
      const bool curved = face->GetSurface().Kind() == k.kind;
      found += curved;
      EXPECT_EQ(math.FaceHollowConvex(face), curved && k.hollow) << k.what << ", face " << i;
      double height = 0;
      bool downAbove = !k.downAbove;
      EXPECT_EQ(math.FaceTurnHeightLSC(face, height, downAbove), curved && k.turns) << k.what << ", face " << i;
      if (!(curved && k.turns)) continue;
      EXPECT_NEAR(height, -10, 1e-9) << k.what;
      EXPECT_EQ(downAbove, k.downAbove) << k.what;
    }
    EXPECT_GE(found, 1) << k.what;
  }
}

// A plate whose outer wall at X 100 leans 5 degrees out over its foot, a
// lying hole R4 through it (axis Y30 Z-15, from X80), and a pocket with
// upright walls whose floor at Z-25 is picked: no level lies within the
// hole's heights. The hole is no pair with itself, and the overhang's runs
// up to the hole's floor lie under the overhang's top, where its section
// holds them: the hole adds the sections at its ends alone. Under the
// overhang the level keeps out of the material; beyond its top it is open.
TEST_F(ZLevelPlaneRegionTest, ALyingHoleThroughAnOverhangIsSectionedAtItsEndsAlone) {
  const double lean = 5 * M_PI / 180;
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(100, 0, -30), gp_Dir(0, 1, 0)), lean);  // the room X > 100 + (Z + 30) tan 5
  const TopoDS_Shape away =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(100, -10, -80), gp_Pnt(200, 70, 40)).Shape(), tilt).Shape();
  const TopoDS_Shape plate = BRepAlgoAPI_Cut(
      BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -30), gp_Pnt(120, 60, 0)).Shape(), away).Shape(),
      BRepPrimAPI_MakeBox(gp_Pnt(10, 10, -25), gp_Pnt(50, 50, 1)).Shape());
  const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(80, 30, -15), gp_Dir(1, 0, 0)), 4, 50).Shape();
  size_t plain = 0;
  for (bool holed : {false, true}) {
    MbSolid* part = MbOcct::NewSolid(holed ? BRepAlgoAPI_Cut(plate, hole).Shape() : plate, MbSNameMaker());
    ASSERT_NE(part, nullptr);
    math.RecordSolid(part);
    ASSERT_TRUE(Run(part, Box(0, 0, -30, 125, 60, 2), FloorsAt(part, -25))) << std::string(failure.begin(), failure.end());
    ASSERT_FALSE(At(-25).empty());
    EXPECT_FALSE(Holds(-25, 101.0, 30)) << holed;
    EXPECT_TRUE(Holds(-25, 104.0, 30)) << holed;
    if (!holed) plain = sections;
    for (ZLayer* layer : layers) delete layer;
    layers.clear();
  }
  EXPECT_LE(sections, plain + 4);
}

// A pocket whose wall at X 40 leans 10 degrees back as it rises (the pocket
// widening up), a lying hole R4 through it (axis Y30 Z-10) and levels at most
// 5 mm apart (Z-8 and -12 in the hole). Over the hole's roof the wall stands on it in a wedge
// beside the hole's mouth: at Y33.2 from Z-7.6 to -7.24 over X37.75, between
// the level's section (in the hole) and the one over the hole's top (where
// the wall has leant back past that point). The level keeps out of it.
TEST_F(ZLevelPlaneRegionTest, TheWedgeOverALyingHolesRoofUnderADraftedWallIsKeptOutOfTheLevelsInTheHole) {
  const double lean = 10 * M_PI / 180;
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(40, 0, -20), gp_Dir(0, 1, 0)), -lean);  // the wall X 40 - (Z + 20) tan 10
  const TopoDS_Shape wall =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-60, -10, -60), gp_Pnt(40, 70, 40)).Shape(), tilt).Shape();
  const TopoDS_Shape pocket =
      BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(20, 10, -20), gp_Pnt(90, 50, 5)).Shape(), wall).Shape();
  const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-1, 30, -10), gp_Dir(1, 0, 0)), 4, 60).Shape();
  const TopoDS_Shape shape =
      BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -30), gp_Pnt(100, 60, 0)).Shape(), pocket).Shape(),
                      hole)
          .Shape();
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), FloorsAt(part, -20), 5)) << std::string(failure.begin(), failure.end());
  ASSERT_FALSE(At(-8).empty());
  EXPECT_FALSE(Holds(-8, 37.75, 33.2));
  EXPECT_TRUE(Holds(-8, 38.35, 33.2));
  // under the hole the wall's section at the level holds the wedge
  ASSERT_FALSE(At(-16).empty());
  EXPECT_FALSE(Holds(-16, 37.75, 33.2));
  EXPECT_FALSE(Holds(-16, 38.35, 33.2));
}

// The same pocket and hole with levels at most 2 mm apart (two of them in
// the hole under its axis at Z-10). The hole's face looks down only
// above its axis, so its pair with the drafted wall is followed from the
// axis up alone, whatever levels lie under it: the hole costs the sections
// of its upper half, and the levels keep out of the wedge over its roof.
TEST_F(ZLevelPlaneRegionTest, ALyingHolesPairWithADraftedWallIsFollowedOverItsUpperHalfAlone) {
  const double lean = 10 * M_PI / 180;
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(40, 0, -20), gp_Dir(0, 1, 0)), -lean);
  const TopoDS_Shape wall =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-60, -10, -60), gp_Pnt(40, 70, 40)).Shape(), tilt).Shape();
  const TopoDS_Shape pocket =
      BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(20, 10, -20), gp_Pnt(90, 50, 5)).Shape(), wall).Shape();
  const TopoDS_Shape plate =
      BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -30), gp_Pnt(100, 60, 0)).Shape(), pocket).Shape();
  const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-1, 30, -10), gp_Dir(1, 0, 0)), 4, 60).Shape();
  size_t plain = 0;
  for (bool holed : {false, true}) {
    MbSolid* part = MbOcct::NewSolid(holed ? BRepAlgoAPI_Cut(plate, hole).Shape() : plate, MbSNameMaker());
    ASSERT_NE(part, nullptr);
    math.RecordSolid(part);
    ASSERT_TRUE(Run(part, Box(0, 0, -30, 100, 60, 2), FloorsAt(part, -20), 2))
        << std::string(failure.begin(), failure.end());
    if (!holed) {
      plain = sections;
      for (ZLayer* layer : layers) delete layer;
      layers.clear();
    }
  }
  // (the levels 20/11 mm apart) the wedge lies over the level under the
  // axis too; beside it the hole is open up into the pocket
  const double under = -120.0 / 11, over = -100.0 / 11;
  ASSERT_FALSE(At(under).empty());
  EXPECT_FALSE(Holds(under, 37.75, 33.2));
  EXPECT_TRUE(Holds(under, 38.35, 33.2));
  ASSERT_FALSE(At(over).empty());
  EXPECT_FALSE(Holds(over, 37.75, 33.2));
  // the upper half: samples every 0.5 mm over 4 mm, the rim in the drafted
  // wall over 4 mm (about 40 heights at 5 microns); both halves cost half
  // as much again
  EXPECT_LE(sections, plain + 55);
}

// The same pocket and hole with levels at most 2 mm apart, the plate's
// outer wall at X 0 (where the hole opens) upright or overhanging by 5
// degrees. The hole's rim in the outer wall lies far from the drafted
// wall the hole pairs with: an overhang's rim moves from height to height,
// but its heights bound nothing of that pair, and the overhang's own runs
// over the hole are held by its top section, so it costs no more sections
// than the upright wall, whose rim stays put.
TEST_F(ZLevelPlaneRegionTest, ALyingHolesRimFarFromTheWallItPairsWithIsNotFollowed) {
  const double lean = 10 * M_PI / 180;
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(40, 0, -20), gp_Dir(0, 1, 0)), -lean);
  const TopoDS_Shape wall =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-60, -10, -60), gp_Pnt(40, 70, 40)).Shape(), tilt).Shape();
  const TopoDS_Shape pocket =
      BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(20, 10, -20), gp_Pnt(90, 50, 5)).Shape(), wall).Shape();
  const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-10, 30, -10), gp_Dir(1, 0, 0)), 4, 70).Shape();
  size_t upright = 0;
  for (double outer : {0.0, 5.0}) {
    gp_Trsf over;
    over.SetRotation(gp_Ax1(gp_Pnt(0, 0, -30), gp_Dir(0, 1, 0)), -outer * M_PI / 180);  // the room X < -(Z + 30) tan a
    const TopoDS_Shape away =
        BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-100, -10, -80), gp_Pnt(0, 70, 40)).Shape(), over).Shape();
    const TopoDS_Shape plate = BRepAlgoAPI_Cut(
        BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -30), gp_Pnt(100, 60, 0)).Shape(),
                         BRepPrimAPI_MakeBox(gp_Pnt(-5, 0, -30), gp_Pnt(0, 60, 0)).Shape())
            .Shape(),
        away).Shape();
    MbSolid* part = MbOcct::NewSolid(BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(plate, pocket).Shape(), hole).Shape(),
                                     MbSNameMaker());
    ASSERT_NE(part, nullptr);
    math.RecordSolid(part);
    ASSERT_TRUE(Run(part, Box(-5, 0, -30, 100, 60, 2), FloorsAt(part, -20), 2))
        << std::string(failure.begin(), failure.end());
    const double under = -120.0 / 11;
    ASSERT_FALSE(At(under).empty()) << outer;
    EXPECT_FALSE(Holds(under, 37.75, 33.2)) << outer;
    EXPECT_TRUE(Holds(under, 38.35, 33.2)) << outer;
    if (outer == 0) upright = sections;
    for (ZLayer* layer : layers) delete layer;
    layers.clear();
  }
  EXPECT_LE(sections, upright + 6);
}

// The random part of seed 149 in a stock 2 mm wider than it on every side,
// its up-facing flat faces picked: the material
// over its levels from Z-14.1 to -15.6 unites the sections of a drafted wall
// at many heights into a staircase of steps a fraction of a micron tall,
// whose offsets by the tool's radius grazed one another until the offset
// lost the level's loop (the rows scheme left those levels out).
TEST_F(ZLevelPlaneRegionTest, LevelsOverADraftedWallOffsetByTheToolsRadius) {
  MbSolid* stock = nullptr;
  MbSolid* part = RandomPartInNc(149, &stock);
  ASSERT_NE(part, nullptr);
  double x1, y1, z1, x0, y0, z0;  // the stock 2 mm wider on every side
  math.SolidBoxLSC(stock, x1, y1, z1, x0, y0, z0);
  stock = Box(x0 - 2, y0 - 2, z0, x1 + 2, y1 + 2, z1);
  ASSERT_TRUE(Run(part, stock, Faces(part, [](const FaceBox& f) { return f.box[5] - f.box[2] < 1e-6 && f.nz > 0.5; })))
      << std::string(failure.begin(), failure.end());
  size_t offset = 0;
  for (ZLayer* layer : layers)
    for (size_t i = 0; i < layer->levels.size(); ++i) {
      if (layer->levels[i] > -14 || layer->levels[i] < -16) continue;
      const CContour* section = layer->levelContours.NodeAt(int(i))->As<CContour>();
      for (CNode* n = section->children.Head(); n; n = n->next) {
        const MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
        if (std::fabs(k->OrientedArea()) < 1000) continue;
        for (bool right : {false, true}) {
          std::vector<MbContour*> other, main;
          double dropped = 0;
          MbOffsetContour(*k, 5, right, 0, other, main, MbPrecision::Point, &dropped);
          EXPECT_LT(dropped, 0.01) << "Z" << layer->levels[i] << (right ? " right" : " left");
          for (MbContour* c : other) delete c;
          for (MbContour* c : main) delete c;
          ++offset;
        }
      }
    }
  EXPECT_GT(offset, 0u);
}

// A plate with a pocket whose conical wall narrows downward (radius 10 at its
// floor at Z-20, 20 at the top) and three square pockets beside it with
// their floors at Z-1, -4 and -10. The levels over the floors are found
// first, then those of the step between them, sectioned at heights the
// first ones were not (Z-2.5 between the sections at the floors of Z-1 and
// Z-4). Each level's area reaches out no further than the wall just over
// it, though the material over the floors was united before.
TEST_F(ZLevelPlaneRegionTest, TheLevelsOfTheStepOverADraftedWallFollowItsSectionsOverThem) {
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -30), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape cone = BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(40, 40, -20), gp_Dir(0, 0, 1)), 10, 20.5, 21).Shape();
  TopoDS_Shape shape = BRepAlgoAPI_Cut(plate, cone).Shape();
  const struct {
    double y0, y1, floor;
  } pockets[] = {{20, 60, -10}, {65, 75, -4}, {5, 15, -1}};
  for (const auto& p : pockets)
    shape = BRepAlgoAPI_Cut(shape, BRepPrimAPI_MakeBox(gp_Pnt(80, p.y0, p.floor), gp_Pnt(110, p.y1, 1)).Shape()).Shape();
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  ASSERT_TRUE(Run(part, Box(0, 0, -30, 120, 80, 2), Faces(part, [](const FaceBox& f) {
                    return f.box[5] - f.box[2] < 1e-6 && f.nz > 0.5;
                  }), 1.5))
      << std::string(failure.begin(), failure.end());
  size_t checked = 0;
  for (ZLayer* layer : layers)
    for (double z : layer->levels) {
      if (!(z > -19.9 && z < -0.1)) continue;
      // the wall's radius just over the level
      const double r = 10 + 0.5 * (z + 20.005);
      EXPECT_TRUE(Holds(z, 40 + r - 0.02, 40)) << "Z" << z;
      EXPECT_FALSE(Holds(z, 40 + r + 0.02, 40)) << "Z" << z;
      EXPECT_FALSE(Holds(z, 40, 40 - r - 0.02)) << "Z" << z;
      ++checked;
    }
  EXPECT_GE(checked, 5u);
}

// The random part of seed 88, machined from its bottom: a lying hole cuts the corner of
// a wall off from Z-3.574 down, and over the levels under it the corner
// juts out furthest at that height. A plane through the corner's vertex
// runs round the hole; the tool kept 0.030 short of the corner (a gouge).
TEST_F(ZLevelPlaneRegionTest, SectionsTakenBesideAVertexShowWhatMeetsThere) {
  MbSolid* part = RandomPartInNc(88);
  ASSERT_NE(part, nullptr);
  // the tool's centre at Z-8.36 where it came into the corner
  const MbCartPoint centre(292.664, 288.941);
  std::vector<CMathFacade::SectionQuery> queries;
  for (double h : math.OutlineSectionHeightsLSC(part, 0.005))
    if (h > -8.36 && h < 0) queries.push_back({part, 100000, h});
  double nearest = 1e9;
  for (CContour* section : math.SectionContours(queries)) {
    if (!section) continue;
    CNodeList loops;
    SplitSectionIntoLoops(section, loops);
    for (CNode* n = loops.Head(); n; n = n->next) {
      CContour* loop = n->As<CContour>();
      if (MbContour* k = math.ToMbContour(loop, 0)) nearest = std::min(nearest, k->DistanceToPoint(centre));
      loop->Free();
      delete loop;
    }
    loops.Clear();
    section->Free();
    delete section;
  }
  EXPECT_LT(nearest, 4.975);
}

// The public part nist_ftc_07 in the plane: its drafted pocket's corners are
// cylinders, and just under Z-118.34 the plane meets them near their ends.
// There the middle of a corner's section curve lay half a micron off the
// middle of its arc between the ends, the arc was taken the other way
// round, the loop crossed itself, and the material over the levels under
// it held a disc at each of the eight corners (patches of 5 mm2 left at
// Z-124.46).
TEST_F(ZLevelPlaneRegionTest, SectionArcsNearTheEndsOfAFaceKeepTheirTurn) {
  // machined along the file's Y, from its top at Y 12.7
  const double ax[3] = {1, 0, 0}, ay[3] = {0, 0, -1}, az[3] = {0, 1, 0};
  g_LSC.SetFromAxes(0, 12.7, 0, ax, ay, az);
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadStepFile(ZAVEK_TEST_DATA_DIR "/nist_ftc_07_asme1_rd.stp", shape));
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  std::vector<CMathFacade::SectionQuery> queries;
  for (double h : {-118.34795, -118.34657, -118.34240, -118.34123}) queries.push_back({part, 100000, h});
  int loopsSeen = 0;
  for (CContour* section : math.SectionContours(queries)) {
    ASSERT_NE(section, nullptr);
    CNodeList loops;
    SplitSectionIntoLoops(section, loops);
    for (CNode* n = loops.Head(); n; n = n->next) {
      CContour* loop = n->As<CContour>();
      MbContour* k = math.ToMbContour(loop, 0);
      ASSERT_NE(k, nullptr);
      EXPECT_FALSE(k->HasSelfIntersections(1e-6)) << "a loop of " << k->GetSegmentsCount() << " pieces";
      ++loopsSeen;
      math.ReleaseContour(k);
      loop->kernelContour = nullptr;
      loop->Free();
      delete loop;
    }
    loops.Clear();
    section->Free();
    delete section;
  }
  EXPECT_GE(loopsSeen, 4 * 10);
}

// The lip at a floor's rim (see PartWithALipAtAFloorsRim): the sections a
// hair under the floor showed its edge back from X 60 (0.0115 at 1e-4
// under it), and the levels under the floor held that much of the lip.
TEST_F(ZLevelPlaneRegionTest, TheMaterialOverALevelHoldsTheEdgeOfALipAtAFloorsRim) {
  MbSolid* part = MbOcct::NewSolid(zltest::PartWithALipAtAFloorsRim(), MbSNameMaker());
  ASSERT_NE(part, nullptr);
  math.RecordSolid(part);
  ASSERT_TRUE(Run(part, Box(-20, -20, -20, 120, 80, 2), Faces(part, [](const FaceBox&) { return true; }), 4))
      << std::string(failure.begin(), failure.end());
  size_t under = 0;
  for (ZLayer* layer : layers)
    for (double z : layer->levels) {
      if (z > -4.3) continue;
      ++under;
      EXPECT_TRUE(Holds(z, 59.99, 40)) << z;
      EXPECT_FALSE(Holds(z, 60.002, 40)) << z;
    }
  EXPECT_GE(under, 3u);
}

TEST_F(ZLevelPlaneRegionTest, PicksNotOnThePartAreReported) {
  MbSolid* part = PocketWithIsland(math);
  EXPECT_FALSE(Run(part, Box(-20, -20, -20, 120, 80, 2), {9999, -1}));
  EXPECT_NE(failure.find(u"выбранных граней нет"), std::u16string::npos);
  EXPECT_TRUE(layers.empty());
}

TEST_F(ZLevelPlaneRegionTest, LevelsFollowTheStepAndStopAtTheFloors) {
  MbSolid* part = PocketWithIsland(math);
  ASSERT_TRUE(Run(part, Box(-20, -20, -20, 120, 80, 2), Faces(part, [](const FaceBox&) { return true; }), 3));
  std::vector<double> levels;
  for (ZLayer* layer : layers) levels.insert(levels.end(), layer->levels.begin(), layer->levels.end());
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  // the top 2 mm in one level to the plate's top, the pocket's 8 in three
  const std::vector<double> expected = {-8, -16.0 / 3, -8.0 / 3, 0};
  ASSERT_EQ(levels.size(), expected.size());
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], expected[i], 1e-6);
}

}  // namespace

namespace {

// A block whose side holds a drafted pocket beside a ledge at Z-10.424, its
// floors and walls picked (every face but those facing down). The pocket's
// walls end at several heights (Z-10.424, -12.996, -15.414), and the fences
// of those tops leave a band a few tenths wide along its wall on the levels
// over them, its sides a hair off those of the piece kept on the level below
// (the Boolean of the two fails). The band leads down into the pocket as
// that piece does; left out, it stood as an island the tool kept its radius
// off, and a patch of the ledge next to the pocket was left standing.
TEST_F(ZLevelPlaneRegionTest, BandsAlongADraftedWallBetweenItsFencesAreKept) {
  MbSolid* stock = nullptr;
  MbSolid* part = RandomPartInNc(94, &stock);
  ASSERT_NE(part, nullptr);
  // every face but those facing down, as the pick of floors and walls gives them
  const std::set<int> down = {3,   19,  20,  22,  27,  31,  35,  39,  55,  57,  62,  66,  67,  81,
                              86,  88,  94,  95,  115, 121, 125, 131, 133, 135, 147, 184, 185, 186};
  std::vector<int> picked;
  for (int i = 0; i < math.FaceCount(part); ++i)
    if (!down.count(i)) picked.push_back(i);
  ASSERT_EQ(math.FaceCount(part), 214);
  ASSERT_TRUE(Run(part, stock, picked, 20)) << std::string(failure.begin(), failure.end());
  double ledge = 0;
  for (ZLayer* layer : layers)
    for (double z : layer->levels)
      if (std::fabs(z + 10.424) < 1e-3) ledge = z;
  ASSERT_LT(ledge, 0);
  for (double y : {-85.0, -90.0, -95.0}) EXPECT_TRUE(Holds(ledge, 306.4, y)) << y;
}

}  // namespace
