// A level's loops widened along the stock's sides where the tool does not
// reach them from within: what a D10 tool kept within the loop reaches,
// before and after, on a strip narrower than the tool along a side of the
// stock (a ledge beside the part's wall), where the areas added overlap, and
// on a loop whose sides the tool reaches everywhere (left as it was).
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ops_milling/ZLayersStockSides.h"
#include "ops_milling/ZLevelStockCorners.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace {

constexpr double kRadius = 5;
constexpr double kPi = 3.141592653589793;

CContour* Polygon(const std::vector<std::pair<double, double>>& points, double z) {
  CContour* c = (new CContour)->Init();
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& [x1, y1] = points[i];
    const auto& [x2, y2] = points[(i + 1) % points.size()];
    CElement* e = (new CElement)->Init(x1, y1, z, x2, y2, z, 'L', 0);
    e->cz = z;
    c->elements.Append(e);
  }
  c->zLevel = z;
  return c;
}

class StockSidesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  }
  void TearDown() override {
    for (CContour* c : owned) {
      c->Free();
      delete c;
    }
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
  }

  // A level's section of one loop (running the negative way, as the levels'
  // loops do) with the stock's outline as its second.
  CContour* Section(const std::vector<std::pair<double, double>>& loop, const std::vector<std::pair<double, double>>& stock) {
    CContour* section = (new CContour)->Init();
    CContour* k = Polygon(loop, -5);
    MbContour* m = math.ToMbContour(k, 0);
    if (m && m->Orientation() > 0) k->Reverse();
    math.ReleaseContour(m);
    k->kernelContour = nullptr;
    section->children.Append(k);
    section->AppendCopy(k);
    CContour* outline = (new CContour)->Init();
    CContour* s = Polygon(stock, -5);
    outline->children.Append(s);
    outline->AppendCopy(s);
    section->second = outline;
    section->zLevel = -5;
    owned.push_back(section);
    return section;
  }

  // Whether a tool of that radius kept within the section's loops reaches (x, y).
  bool Reaches(CContour* section, double x, double y, double radius = kRadius) {
    std::vector<MbContour*> loops;
    for (CNode* n = section->children.Head(); n; n = n->next) {
      MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
      loops.push_back(k->Duplicate());
      math.ReleaseContour(k);
      n->As<CContour>()->kernelContour = nullptr;
    }
    std::vector<MbRegion> centres, reach;
    EXPECT_TRUE(MbOffsetRegion({loops.begin(), loops.end()}, radius, centres));
    std::vector<const MbContour*> room;
    for (MbRegion& r : centres)
      for (MbContour* c : r) room.push_back(c);
    bool in = false;
    if (!room.empty() && MbOffsetRegion(room, -radius - 1e-3, reach))
      for (const MbRegion& r : reach) {
        bool here = r[0]->PointClassification(MbCartPoint(x, y), 1e-6) >= 0;
        for (size_t i = 1; i < r.size() && here; ++i)
          here = r[i]->PointClassification(MbCartPoint(x, y), 1e-6) <= 0;
        in = in || here;
      }
    for (std::vector<MbRegion>* set : {&centres, &reach})
      for (MbRegion& r : *set)
        for (MbContour* c : r) delete c;
    for (MbContour* k : loops) delete k;
    return in;
  }

  static void Widen(CContour* section, double radius = kRadius) {
    WidenAtStockCorners(section, section->second, radius);
    WidenAlongStockSides(section, section->second, radius);
  }

  CMathFacade math;
  std::vector<CContour*> owned;
};

const std::vector<std::pair<double, double>> kStock = {{0, 0}, {100, 0}, {100, 60}, {0, 60}};

TEST_F(StockSidesTest, AStripNarrowerThanTheToolAlongASideIsReachedFromOutside) {
  // the part stands from X 8 over Y 30..60: the ledge beside it along the
  // stock's side X 0 is 8 wide
  CContour* section = Section({{0, 0}, {100, 0}, {100, 30}, {8, 30}, {8, 60}, {0, 60}}, kStock);
  const std::vector<std::pair<double, double>> strip = {{4, 45}, {4, 59.5}, {7.5, 59.5}, {1, 35}, {7.9, 50}};
  for (const auto& [x, y] : strip) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  Widen(section);
  for (const auto& [x, y] : strip) EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
  // the part's walls stay walls
  EXPECT_FALSE(Reaches(section, 8.2, 45));
  EXPECT_FALSE(Reaches(section, 50, 30.2));
  EXPECT_TRUE(Reaches(section, 50, 20));
  // the widening is outside the stock only, and no wider than the tool
  EXPECT_TRUE(Reaches(section, -0.5, 45));
  EXPECT_FALSE(Reaches(section, -kRadius - 1, 45));
}

TEST_F(StockSidesTest, SidesTheToolReachesStayAsTheyAre) {
  // a block standing in the middle, 20 from every side of the stock
  CContour* section = Section({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, kStock);
  CContour* island = Polygon({{20, 20}, {20, 40}, {80, 40}, {80, 20}}, -5);
  section->children.Append(island);
  section->AppendCopy(island);
  // the stock's corners are widened for the tool to go round them; the
  // sides the tool runs along from within stay
  WidenAtStockCorners(section, section->second, kRadius);
  const int cornered = section->children.Head()->As<CContour>()->elements.Count();
  WidenAlongStockSides(section, section->second, kRadius);
  ASSERT_EQ(section->children.Count(), 2);
  EXPECT_EQ(section->children.Head()->As<CContour>()->elements.Count(), cornered);
  EXPECT_EQ(section->children.Tail()->As<CContour>()->elements.Count(), 4);
  EXPECT_FALSE(Reaches(section, -0.5, 30));  // not past the side
  EXPECT_TRUE(Reaches(section, 0.01, 30));
  EXPECT_TRUE(Reaches(section, 0.2, 0.2));  // round the corner
}

// Areas added close together overlap: at both ends of a short side between
// two walls (the strips the tool leaves at either end of a slot that opens
// onto the stock's side), and at the two corners of a stock narrower than
// the squares about them. Each was lost as a whole when they overlapped,
// leaving every strip and corner of the loop standing.
TEST_F(StockSidesTest, AreasAddedCloseTogetherAllWiden) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> loop, stock;
    std::vector<std::pair<double, double>> reached, walls;
  };
  const std::vector<Case> cases = {
      // the part stands over X 0..20 but for a slot 15 wide over Y 20..35;
      // the stock's side X 0 is the slot's end
      {"slot onto the side",
       {{0, 20}, {20, 20}, {20, 0}, {100, 0}, {100, 60}, {20, 60}, {20, 35}, {0, 35}},
       kStock,
       {{0.2, 20.2}, {0.2, 34.8}, {2, 20.5}},
       {{0.2, 19.8}, {0.2, 35.2}, {19.8, 19.8}}},
      // a stock 8 wide: the squares about its corners overlap
      {"narrow stock",
       {{0, 0}, {100, 0}, {100, 8}, {0, 8}},
       {{0, 0}, {100, 0}, {100, 8}, {0, 8}},
       {{0.2, 0.2}, {0.2, 7.8}, {99.8, 4}, {50, 0.2}, {-0.5, 4}, {-0.5, 0.2}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContour* section = Section(c.loop, c.stock);
    for (const auto& [x, y] : c.reached) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
    Widen(section);
    for (const auto& [x, y] : c.reached) EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
    // the part's walls stay walls
    for (const auto& [x, y] : c.walls) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  }
}

// An island of the part 8 from the stock's side X 0 (narrower than the
// tool): the tool kept within the level reaches the side beside it only from
// outside the stock. The loop alone, without the island in view, seemed to
// reach the side there and was not widened, and a widening that ended
// beside the island (for a strip further along the side) kept the tool's
// pass round the island off that side.
TEST_F(StockSidesTest, AnIslandNearerToASideThanTheToolWidensTheSideBesideIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> loop, island, reached;
  };
  const std::vector<std::pair<double, double>> island = {{8, 20}, {8, 30}, {20, 30}, {20, 20}};
  const std::vector<Case> cases = {
      {"island beside the side", {{0, 0}, {100, 0}, {100, 60}, {0, 60}}, island, {{1, 25}, {0.2, 22}, {2, 29}}},
      // the part stands from X 8 over Y 36..60 as well: the widening for the
      // strip beside it ended 5.5 short of it, beside the island
      {"island and a ledge beyond it",
       {{0, 0}, {100, 0}, {100, 36}, {8, 36}, {8, 60}, {0, 60}},
       island,
       {{1, 25}, {0.2, 22}, {2, 29}, {1, 32}, {1, 45}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContour* section = Section(c.loop, kStock);
    CContour* island = Polygon(c.island, -5);
    section->children.Append(island);
    section->AppendCopy(island);
    for (const auto& [x, y] : c.reached) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
    Widen(section);
    for (const auto& [x, y] : c.reached) EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
    // the island stays a wall, and the widening is no wider than the tool
    EXPECT_FALSE(Reaches(section, 8.2, 25));
    EXPECT_FALSE(Reaches(section, -kRadius - 1, 25));
  }
}

// The part's wall Y 30 meets the stock's side X 0, but the section of the
// part steps up a few microns off the side to Y 30.9 before it reaches it, as
// a slightly leaning wall's section does: the loop runs up the side to Y 30.9
// and turns along a step 5 microns long that lies on the stock too. That turn
// was taken for a corner of the stock: a square added about it outside the
// stock took the side's stretch beside the corner off the loop, the strip
// the tool leaves there was looked for along what remained of the side and
// not found, and the corner between the side and the wall stayed round.
TEST_F(StockSidesTest, AStepOfAWallBesideASideIsNoStockCorner) {
  CContour* section = Section({{0, 0},
                               {100, 0},
                               {100, 30},
                               {0.0067, 30},
                               {0.0067, 30.5},
                               {0.003, 30.5},
                               {0.003, 30.9},
                               {0.000005, 30.9},
                               {0, 30.9}},
                              kStock);
  const std::vector<std::pair<double, double>> corner = {{0.2, 29.8}, {1, 29}, {2, 29.6}, {0.1, 27}};
  for (const auto& [x, y] : corner) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  Widen(section);
  for (const auto& [x, y] : corner) EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
  // the part's wall stays a wall
  EXPECT_FALSE(Reaches(section, 50, 30.2));
  EXPECT_FALSE(Reaches(section, -0.5, 31.5));
}

}  // namespace

namespace {

// Whether two of the section's loops cross.
bool LoopsCross(CContour* section) {
  CMathFacade math;
  std::vector<MbContour*> loops;
  for (CNode* n = section->children.Head(); n; n = n->next) {
    MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
    loops.push_back(k ? k->Duplicate() : nullptr);
    math.ReleaseContour(k);
    n->As<CContour>()->kernelContour = nullptr;
  }
  bool cross = false;
  for (size_t i = 0; i < loops.size(); ++i)
    for (size_t j = i + 1; j < loops.size(); ++j) {
      std::vector<MbCrossing> x;
      if (loops[i] && loops[j]) loops[i]->Intersect(*loops[j], 1e-6, false, x);
      cross = cross || !x.empty();
    }
  for (MbContour* k : loops) delete k;
  return cross;
}

// The part over the stock's bottom side is a ledge 4.1 high whose corner at
// the side X 0 is rounded (radius 3), as on a level of a random corpus
// part: the level's open area above the ledge and the sliver under the
// rounding in the stock's corner are two loops. The band added outside the
// stock beside the sliver, carried past it by the tool's radius, and the one
// the open area gets where the ledge meets the side overlap: widened each on
// their own, the two loops crossed, the sliver's wall ran through the open
// area's band, and the open area's passes were kept off it and left a strip
// over the ledge's corner uncut. They are one loop now; the ledge stays.
TEST_F(StockSidesTest, LoopsWhoseWideningsOverlapBecomeOne) {
  const double r = 3.03, ledge = 4.11;
  CContour* section = Section({{0, ledge}, {100, ledge}, {100, 60}, {0, 60}}, kStock);
  std::vector<std::pair<double, double>> sliver = {{0, 0}, {0, r}};
  for (int i = 1; i < 8; ++i) {
    const double a = kPi + i * kPi / 16;  // the rounding from X 0 round to Y 0
    sliver.push_back({r + r * std::cos(a), r + r * std::sin(a)});
  }
  sliver.push_back({r, 0});
  CContour* corner = Polygon(sliver, -5);
  section->children.Append(corner);
  section->AppendCopy(corner);
  ASSERT_FALSE(LoopsCross(section));
  Widen(section);
  EXPECT_FALSE(LoopsCross(section));
  EXPECT_EQ(section->children.Count(), 1);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0.2, ledge + 0.2}, {1, ledge + 0.5}, {-0.5, ledge}})
    EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{2.5, 2.5}, {20, 2}, {5, ledge - 0.2}})
    EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
}

}  // namespace

namespace {

// The part's wall X 50 meets the stock's side Y 60, and the level's loop
// runs along that side in two lines that go straight on at X 45.295 (the
// sections the loop was made of split it there, as on a level of a random
// corpus part). The band outside the stock was laid beside the short line
// alone, 4.7 long: no tool fits in it, and the corner between the wall and
// the side stayed round. The two lines are one side now.
TEST_F(StockSidesTest, ASideSplitShortOfAWallIsOneSide) {
  CContour* section = Section({{0, 0}, {50, 0}, {50, 60}, {45.295, 60}, {0, 60}}, kStock);
  const std::vector<std::pair<double, double>> corner = {{49.8, 59.8}, {49, 59}, {48.5, 59.6}, {49.8, 57}};
  for (const auto& [x, y] : corner) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  Widen(section);
  for (const auto& [x, y] : corner) EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
  // the part's wall stays a wall
  EXPECT_FALSE(Reaches(section, 50.2, 50));
  EXPECT_FALSE(Reaches(section, 50.5, 59.5));
}

// A ledge under a block that stands on the stock's side, a little wider than
// the square the stock's corner is widened by: of the side beside the ledge
// the square leaves a stub 0.3 long up to the block's wall. The stub was too
// short for a band to be looked for along it, the square's edge stayed a
// wall, and the tool, kept off its corner, left the ledge's end under the
// block standing (a strip 0.9 wide with an end mill D20).
// The stock's side may lie a tenth of a micrometre off the block's wall on
// it, as the sections leave them: the stub then leans as much, and a band
// laid along the stub met the square's edge in a wedge that the union kept
// as a slit into the loop, a wall as well.
TEST_F(StockSidesTest, TheStubOfASideThatACornerSquareLeavesIsWidenedToo) {
  for (const double off : {0.0, 1e-7}) {
    const std::vector<std::pair<double, double>> stock = {{0, 0}, {100 + off, off}, {100 + off, 60}, {0, 60}};
    CContour* section = Section({{0, 0}, {100 + off, off}, {100, 5.8}, {90, 5.8}, {90, 60}, {0, 60}}, stock);
    const std::vector<std::pair<double, double>> end = {{99.8, 5.7}, {99.5, 5.75}, {99.95, 5.6}};
    for (const auto& [x, y] : end) EXPECT_FALSE(Reaches(section, x, y)) << off << ": " << x << " " << y;
    Widen(section);
    for (const auto& [x, y] : end) EXPECT_TRUE(Reaches(section, x, y)) << off << ": " << x << " " << y;
    // the block's wall stays a wall
    EXPECT_FALSE(Reaches(section, 95, 6.0)) << off;
    EXPECT_FALSE(Reaches(section, 100.5, 6.2)) << off;
  }
}

// A block standing on the stock's side, the floor beside it wide: the tool
// kept within the loop rounds off the corner between the block's wall and
// the side, and a band outside the stock is laid beside that corner. To reach
// into the corner the tool's centre stands a radius off the block's wall and
// a radius off the band's far end; the rounded-off stretch of a large tool is
// shorter than its radius, and a band that ended a radius and a little beyond
// it kept the centre out (the corner's end by the side stood, 0.75 mm wide,
// with an end mill D20). For the small tool the band was
// long enough.
TEST_F(StockSidesTest, TheCornerBetweenASideAndAWallMeetingItIsReachedFromOutside) {
  for (const double radius : {kRadius, 10.0}) {
    CContour* section = Section({{0, 0}, {100, 0}, {100, 60}, {5, 60}, {5, 40}, {0, 40}}, kStock);
    const std::vector<std::pair<double, double>> corner = {{0.2, 39.8}, {0.05, 39.5}, {0.5, 39.95}};
    for (const auto& [x, y] : corner) EXPECT_FALSE(Reaches(section, x, y, radius)) << radius << ": " << x << " " << y;
    Widen(section, radius);
    for (const auto& [x, y] : corner) EXPECT_TRUE(Reaches(section, x, y, radius)) << radius << ": " << x << " " << y;
    // the block's wall stays a wall, and the band is outside the stock only
    EXPECT_FALSE(Reaches(section, 2.5, 40.2, radius)) << radius;
    EXPECT_FALSE(Reaches(section, -0.5, 40.5, radius)) << radius;
    EXPECT_FALSE(Reaches(section, -radius - 1, 30, radius)) << radius;
  }
}

}  // namespace

namespace {

// A block of the part 4 x 4 in the stock's corner (0, 60), its corner
// chamfered: the chamfer leaves a loop of its own in the stock's corner. The
// square the corner is widened by, outside the stock, reaches along both of
// the block's sides on the stock, and the loops made one round it hold the
// block as an island that runs along the stock. Widened along the stock's
// sides as an area of its own, the island crossed the loop round it, the two
// were made one, and the block was lost from the level: the tool's centre
// came onto it (a wall between a slot onto the stock's side and a chamfered
// stock corner, cut by a whole radius of an end mill D20).
TEST_F(StockSidesTest, AnIslandThatACornersWideningClosesRoundStaysAWall) {
  CContour* section = Section({{0, 0}, {100, 0}, {100, 60}, {4, 60}, {4, 56}, {0, 56}}, kStock);
  CContour* chamfer = Polygon({{0, 60}, {0, 59}, {1, 60}}, -5);
  section->children.Append(chamfer);
  section->AppendCopy(chamfer);
  Widen(section);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{2, 58}, {0.2, 56.2}, {3.8, 59.8}, {3.8, 56.2}})
    EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  EXPECT_FALSE(LoopsCross(section));
  EXPECT_TRUE(Reaches(section, 50, 30));
  EXPECT_TRUE(Reaches(section, 0.2, 0.2));  // round the stock's corner
}

}  // namespace
