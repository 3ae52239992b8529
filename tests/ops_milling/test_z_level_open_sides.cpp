// A level's loops widened along their sides on which no wall of the part
// stands: what a D10 tool kept within the loops reaches, before and after,
// where a hole through the floor comes nearer to a wall than the tool is wide
// (the strip between them), where an open side meets a wall (the corner), and
// where nothing may change: the same shapes with part material beyond the
// side, material left only in a pocket's corners, and part material over the
// side that the sections at the level do not show; the allowance, and a lip of
// the part over the level beyond the side, as a section over the level and
// as a solid leaning out over the side by a few hundredths.
#include <gtest/gtest.h>

#include "LevelReach.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ops_milling/ZLevelOpenSides.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace {

constexpr double kRadius = 5;
constexpr double kZ = -10;

using Points = std::vector<std::pair<double, double>>;

CContour* Polygon(const Points& points) { return levelreach::Polygon(points, kZ); }

// A circle as two half arcs.
CContour* Circle(double cx, double cy, double r) {
  CContour* c = (new CContour)->Init();
  for (int half = 0; half < 2; ++half) {
    const double s = half == 0 ? 1 : -1;
    CElement* e = (new CElement)->Init(cx + s * r, cy, kZ, cx - s * r, cy, kZ, 'A', 0);
    e->cx = cx;
    e->cy = cy;
    e->cz = kZ;
    e->radius = r;
    e->direction = -1;
    c->elements.Append(e);
  }
  c->zLevel = kZ;
  return c;
}

struct Shape {
  enum Kind { kPolygon, kCircle } kind;
  Points points;  // the polygon's corners, or the circle's centre and (radius, 0)
};

Shape Rect(double x1, double y1, double x2, double y2) { return {Shape::kPolygon, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}}; }
Shape Round(double cx, double cy, double r) { return {Shape::kCircle, {{cx, cy}, {r, 0}}}; }

CContour* Make(const Shape& s) {
  return s.kind == Shape::kCircle ? Circle(s.points[0].first, s.points[0].second, s.points[1].first) : Polygon(s.points);
}

class OpenSidesTest : public levelreach::LevelLoopsTest {
 protected:

  CContour* Own(CContour* c) {
    owned.push_back(c);
    return c;
  }

  // A level's section of the loops, each running the negative way as the
  // levels' loops do.
  CContour* Section(const std::vector<Shape>& loops) {
    CContour* section = Own((new CContour)->Init());
    for (const Shape& s : loops) AddLoop(section, Make(s));
    section->zLevel = kZ;
    return section;
  }

  std::vector<const CContour*> Part(const std::vector<Shape>& loops) {
    std::vector<const CContour*> out;
    for (const Shape& s : loops) out.push_back(Own(Make(s)));
    return out;
  }

  // Whether a tool of kRadius kept within the section's loops reaches (x, y).
  bool Reaches(CContour* section, double x, double y) { return levelreach::Reaches(math, section, kRadius, x, y); }

};

// The column over a pocket's floor 0..100 x 0..60; the part's walls stand
// all round it (the part's section at the level: the plate round the pocket).
const Shape kColumn = Rect(0, 0, 100, 60);
const Shape kPlate = Rect(-20, -20, 120, 80);

struct Case {
  const char* name;
  std::vector<Shape> loops;  // the level's loops: the column and its islands
  std::vector<Shape> part;   // the part's section at the level
  Points reached;            // left standing before, reached after
  Points walls;              // the part's walls stay walls
};

// A hole of radius 10 through the floor 6 from a rib of the part across the
// pocket (and 6 from the pocket's wall Y 60 in the second case): the strip
// between them is narrower than the tool; the tool reaches it from over the
// hole. A step down at X 100 (no wall there: the column's side is open)
// meeting the wall Y 60: the tool rounds the corner off from within, and
// takes it from over the step.
TEST_F(OpenSidesTest, MaterialBesideAnOpenSideIsReachedFromOverIt) {
  const std::vector<Case> cases = {
      {"hole beside a rib",
       {kColumn, Round(40, 24, 10), Rect(10, 40, 90, 46)},
       {kPlate, kColumn, Rect(10, 40, 90, 46)},
       {{40, 39.5}, {40, 35}, {37, 37}, {43, 37}},
       {{40, 40.2}, {40, 45.8}}},
      {"hole beside the pocket's wall",
       {kColumn, Round(50, 44, 10)},
       {kPlate, kColumn},
       {{50, 59.5}, {50, 56}, {45, 58}},
       {{50, 60.2}}},
      {"open side meeting a wall",
       {kColumn},
       {Rect(-20, -20, 100, 80), Rect(0, 0, 100, 60)},
       {{99.8, 59.8}, {99, 59}, {101, 59}},
       {{99.8, 60.2}, {0.2, 59.8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContour* section = Section(c.loops);
    for (const auto& [x, y] : c.reached) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
    ZLevelOpenSides widening;
    widening.SetToolRadius(kRadius);
    widening.AddPartSection(Part(c.part));
    EXPECT_TRUE(widening.Run(section));
    for (const auto& [x, y] : c.reached) EXPECT_TRUE(Reaches(section, x, y)) << x << " " << y;
    for (const auto& [x, y] : c.walls) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  }
}

// The same strip with the part beyond every side (a boss where the hole was;
// the wall where the step was), a plain pocket whose corners are all the
// tool leaves, and the hole beside the rib with the part over the hole (a
// bridge above the level: the test over the area added says so): nothing
// changes.
TEST_F(OpenSidesTest, SidesWithThePartBeyondThemStayAsTheyAre) {
  const std::vector<Case> cases = {
      {"boss beside a rib",
       {kColumn, Round(40, 24, 10), Rect(10, 40, 90, 46)},
       {kPlate, kColumn, Rect(10, 40, 90, 46), Round(40, 24, 10)},
       {{40, 39.5}},
       {}},
      {"corners of a pocket", {kColumn}, {kPlate, kColumn}, {{99.8, 59.8}, {0.2, 0.2}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContour* section = Section(c.loops);
    const int elements = section->elements.Count();
    ZLevelOpenSides widening;
    widening.SetToolRadius(kRadius);
    widening.AddPartSection(Part(c.part));
    EXPECT_FALSE(widening.Run(section));
    EXPECT_EQ(section->elements.Count(), elements);
    for (const auto& [x, y] : c.reached) EXPECT_FALSE(Reaches(section, x, y)) << x << " " << y;
  }
  CContour* section = Section({kColumn, Round(40, 24, 10), Rect(10, 40, 90, 46)});
  ZLevelOpenSides widening;
  widening.SetToolRadius(kRadius);
  widening.AddPartSection(Part({kPlate, kColumn, Rect(10, 40, 90, 46)}));
  int asked = 0;
  widening.SetClearAbove([&](const std::vector<const CContour*>& outer) {
    asked += int(outer.size());
    return false;
  });
  EXPECT_FALSE(widening.Run(section));
  EXPECT_GT(asked, 0);
  EXPECT_FALSE(Reaches(section, 40, 39.5));
}

// With an allowance the part's walls grow by it: a strip the tool reaches
// from over the hole stops the allowance short of the rib.
TEST_F(OpenSidesTest, TheAllowanceKeepsTheWidenedAreaOffTheWalls) {
  CContour* section = Section({Rect(0, 0, 100, 60), Round(40, 24, 10), Rect(9, 39, 91, 47)});
  ZLevelOpenSides widening;
  widening.SetToolRadius(kRadius);
  widening.SetAllowance(1);
  widening.AddPartSection(Part({kPlate, kColumn, Rect(10, 40, 90, 46)}));
  EXPECT_TRUE(widening.Run(section));
  EXPECT_TRUE(Reaches(section, 40, 38.5));
  EXPECT_FALSE(Reaches(section, 40, 39.2));
}

// The step down at X 100 under a lip of the part over the level (X 100 to
// 103 along Y 40 to 60, a chamfer's upper end): the area added keeps out
// from under it, and the tool no longer goes past the side there.
TEST_F(OpenSidesTest, MaterialOverTheLevelKeepsTheWidenedAreaOut) {
  CContour* section = Section({kColumn});
  ZLevelOpenSides widening;
  widening.SetToolRadius(kRadius);
  widening.AddPartSection(Part({Rect(-20, -20, 100, 80), Rect(0, 0, 100, 60)}));
  widening.AddPartAbove(Part({Rect(100, 40, 103, 60)}));
  widening.Run(section);
  EXPECT_FALSE(Reaches(section, 101, 59));
  EXPECT_FALSE(Reaches(section, 100.5, 45));
  EXPECT_TRUE(Reaches(section, 99.8, 0.2));  // the other corner, open below it
}

}  // namespace

namespace {

// The part over the level as solids, judged as the operation judges the area
// added: its polygons extruded from just over the level up to the tool's
// reach meet none of them.
class SolidsOverTheLevel {
 public:
  explicit SolidsOverTheLevel(CMathFacade& math) : math_(math) {}
  void Add(double x1, double y1, double z1, double x2, double y2, double z2) {
    CContour* c = levelreach::Polygon({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, z1);
    solids_.push_back(math_.ExtrudeContourLSC(math_.ToMbContour(c, 1), z2 - z1, z1, 0));
    c->kernelContour = nullptr;
    c->Free();
    delete c;
  }
  bool Valid() const { return std::all_of(solids_.begin(), solids_.end(), [](MbSolid* s) { return s; }); }
  ZLevelOpenSides::ClearAbove Test() {
    return [this](const std::vector<const CContour*>& outer) {
      for (const CContour* c : outer) {
        MbContour* k = math_.ToMbContour(const_cast<CContour*>(c), 1);
        const_cast<CContour*>(c)->kernelContour = nullptr;
        MbSolid* prism = k ? math_.ExtrudeContourLSC(k, 20, kZ + 0.005, 0) : nullptr;
        const bool clear = prism && std::none_of(solids_.begin(), solids_.end(), [&](MbSolid* s) {
                             return math_.SolidsIntersect(prism, s, false);
                           });
        math_.DeleteSolid(prism);
        if (!clear) return false;
      }
      return true;
    };
  }

 private:
  CMathFacade& math_;
  std::vector<MbSolid*> solids_;
};

// The step down at X 100 meeting the wall Y 60, the wall standing straight
// over the level (the area added beyond the step runs along it and is kept),
// and the same with the step's side leaning out 0.03 mm over the level from
// 5 mm up (a lip X 100 to 100.03 along Y 40 to 60, thinner than the margin
// the area added was once proved clear by): the corner is left as it was,
// the tool passing no nearer the lip than the level's own loop lets it (the
// corner at Y 0 is widened still).
TEST_F(OpenSidesTest, AWallLeaningOutOverTheAreaAddedKeepsItOut) {
  for (const bool lip : {false, true}) {
    SCOPED_TRACE(lip ? "lip over the level" : "straight wall");
    SolidsOverTheLevel part(math);
    part.Add(-20, 60, kZ, 100, 80, 0);
    if (lip) part.Add(100, 40, kZ + 5, 100.03, 60, 0);
    ASSERT_TRUE(part.Valid());
    CContour* section = Section({kColumn});
    ZLevelOpenSides widening;
    widening.SetToolRadius(kRadius);
    widening.AddPartSection(Part({Rect(-20, -20, 100, 80), Rect(0, 0, 100, 60)}));
    widening.SetClearAbove(part.Test());
    EXPECT_TRUE(widening.Run(section));
    EXPECT_TRUE(Reaches(section, 99.8, 0.2));  // the other corner, no lip over it
    EXPECT_EQ(Reaches(section, 99, 59), !lip);
    EXPECT_EQ(Reaches(section, 100.01, 58), !lip);
  }
}

}  // namespace
