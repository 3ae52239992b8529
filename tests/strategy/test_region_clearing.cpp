// Region clearing of one level on sections built in code: a rectangular
// pocket with a round island, an L-shaped pocket, a slot narrower than the
// tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbContour.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"
#include "tests/strategy/LoopFixtures.h"

using namespace region_contour;

namespace {

CMathFacade g_math;
constexpr double kZ = -5.0;
constexpr double kR = 5.0;

using loop_fixtures::Pt;
CContour* Polygon(const std::vector<Pt>& pts) { return loop_fixtures::Polygon(pts, kZ); }
CContour* Circle(double cx, double cy, double r) { return loop_fixtures::Circle(cx, cy, r, kZ); }

// A section: the loops as children; the outer walls also as its own
// elements (the outline of the part at the level).
CContour* Section(std::vector<CContour*> loops) {
  CContour* s = NewContour();
  s->zLevel = kZ;
  for (CContour* l : loops) {
    s->children.Append(l);
    s->AppendCopy(l);
  }
  return s;
}

// rough only unless a test asks for the finishing pass
RegionPathParams Params(int cycle) { return loop_fixtures::LevelParams(cycle, kZ, kR); }

// Feed moves at the level (no rapid, no vertical move, no feed change).
std::vector<CElement*> CuttingMoves(CContour* path) {
  std::vector<CElement*> r;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if ((e->type == 'L' || e->type == 'A' || e->type == 'C') && !e->isSour && std::fabs(e->sz - kZ) < 1e-6 &&
        std::fabs(e->ez - kZ) < 1e-6)
      r.push_back(e);
  }
  return r;
}

// Distance of a point from the region (positive inside, outer loop minus islands).
double DepthInside(const std::vector<CContour*>& loops, double x, double y) {
  double best = 1e9;
  for (size_t i = 0; i < loops.size(); ++i) {
    MbContour* k = g_math.ToMbContour(loops[i], 1);
    double d = g_math.DistanceToContour(k, x, y);
    int cls = g_math.ClassifyPoint(k, x, y);
    bool inRegion = i == 0 ? cls >= 0 : cls <= 0;
    best = std::min(best, inRegion ? d : -d);
    g_math.ReleaseContour(k);
  }
  return best;
}

void SamplePoints(CElement* e, std::vector<Pt>& pts) {
  pts.push_back({e->sx, e->sy});
  double mx = 0, my = 0;
  e->MidPoint(mx, my);
  pts.push_back({mx, my});
  pts.push_back({e->ex, e->ey});
}

class RegionClearingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (CContour* c : keep) FreeContour(c);
    ClearRegionPlungePoints();
    g_math.ReleaseAllContours();
  }
  CContour* Run(CContour* section, const RegionPathParams& p, CRegion3D* region = nullptr) {
    keep.push_back(section);
    failure = 9;
    CContour* r = CreateRegionPath(region, section, nullptr, failure, p);
    if (r) keep.push_back(r);
    return r;
  }
  std::vector<CContour*> keep;
  unsigned char failure = 0;  // of the last Run
};

std::vector<Pt> Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
std::vector<Pt> LShape() { return {{0, 0}, {80, 0}, {80, 30}, {30, 30}, {30, 70}, {0, 70}}; }

// ------------------------------------------------------------------ offset loops

TEST_F(RegionClearingTest, OffsetLoopsStayInsideTheRegionLessTheToolRadius) {
  struct Case {
    const char* name;
    std::vector<Pt> outer;
    bool island;
  };
  for (const Case& c : {Case{"pocket with island", Rect(0, 0, 100, 60), true}, Case{"L pocket", LShape(), false}}) {
    SCOPED_TRACE(c.name);
    std::vector<CContour*> loops{Polygon(c.outer)};
    if (c.island) loops.push_back(Circle(50, 30, 10));
    std::vector<CContour*> copies;
    for (CContour* l : loops) copies.push_back(CopyContour(l));
    for (CContour* l : copies) keep.push_back(l);
    CContour* path = Run(Section(loops), Params(1));
    ASSERT_NE(path, nullptr);
    std::vector<CElement*> cuts = CuttingMoves(path);
    ASSERT_GT(cuts.size(), 8u);
    int arcs = 0, lines = 0;
    for (CElement* e : cuts) {
      (e->type == 'L' ? lines : arcs)++;
      std::vector<Pt> pts;
      SamplePoints(e, pts);
      for (const Pt& q : pts) EXPECT_GE(DepthInside(copies, q.x, q.y), kR - 1e-3) << q.x << " " << q.y;
    }
    EXPECT_GT(lines, 0);
    if (c.island) {
      EXPECT_GT(arcs, 0);  // arcs stay arcs round the island
    }
  }
}

TEST_F(RegionClearingTest, LoopsOfARectangleFollowEachOtherAtTheStep) {
  CRegionNode node(Polygon(Rect(0, 0, 100, 60)));
  node.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0, 0);
  node.isTopLevel = 1;
  node.BuildLoops();
  ASSERT_GE(node.passes.Count(), 4);
  // first loop at R from the wall, then every loop one step in
  double minX, maxX, minY, maxY;
  std::vector<double> lefts;
  for (CNode* n = node.passes.Head(); n; n = n->next) {
    n->As<CContour>()->GetBox(minX, maxX, minY, maxY);
    lefts.push_back(minX);
  }
  EXPECT_NEAR(lefts[0], kR, 1e-6);
  for (size_t i = 1; i < lefts.size(); ++i) EXPECT_NEAR(lefts[i] - lefts[i - 1], 3.0, 1e-6) << i;
  // the innermost loop leaves less than a step of material in the middle (60 wide pocket)
  EXPECT_GT(lefts.back(), 30 - 3 - kR);
  // links join every pair of loops
  node.BuildLinks();
  EXPECT_EQ(node.links.Count(), node.passes.Count() - 1);
}

TEST_F(RegionClearingTest, SlotNarrowerThanTheToolGivesNothing) {
  for (int cycle : {0, 1, 2}) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(Run(Section({Polygon(Rect(0, 0, 100, 8))}), Params(cycle)), nullptr);
    EXPECT_EQ(failure, 0);  // no room is no failure
  }
}

TEST_F(RegionClearingTest, DegenerateSectionsGiveNothingAndNeverCrash) {
  RegionPathParams p = Params(1);
  EXPECT_EQ(CreateRegionPath(nullptr, nullptr, nullptr, failure, p), nullptr);
  EXPECT_EQ(Run(NewContour(), p), nullptr);  // no loops
  EXPECT_EQ(failure, 0);
  CContour* open = NewContour();
  AddLine(open, 0, 0, kZ, 50, 0, kZ, 0);
  AddLine(open, 50, 0, kZ, 50, 50, kZ, 0);
  EXPECT_EQ(Run(Section({open}), p), nullptr);  // a loop that does not close
  EXPECT_EQ(failure, 1);  // says it failed
  // a sliver and an island touching the wall: valid passes or nothing
  CContour* r = Run(Section({Polygon(Rect(0, 0, 100, 10.02)), Circle(50, 5, 5)}), p);
  if (r) {
    EXPECT_GT(r->Count(), 0);
  }
  r = Run(Section({Polygon(Rect(0, 0, 100, 60)), Circle(50, 10, 10)}), p);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(CuttingMoves(r).size(), 0u);
}

// A pocket 100 x 60 whose bottom wall steps up by 0.05 halfway along, the two
// halves not joined (a section that broke there): its offsets cannot close,
// and the tally of the level says how much of them was left out; the same
// pocket with its wall whole loses nothing. A kept offset asked for again
// adds its loss again, and a tally inside another counts for both.
TEST_F(RegionClearingTest, OffsetsThatCannotCloseAreTalliedForTheLevel) {
  auto pocket = [](double step) {
    CContour* c = NewContour();
    AddLine(c, 0, 0, kZ, 50, 0, kZ, 0);
    AddLine(c, 50, step, kZ, 100, step, kZ, 0);
    AddLine(c, 100, step, kZ, 100, 60, kZ, 0);
    AddLine(c, 100, 60, kZ, 0, 60, kZ, 0);
    AddLine(c, 0, 60, kZ, 0, 0, kZ, 0);
    c->zLevel = kZ;
    return c;
  };
  for (int cycle : {0, 1}) {
    SCOPED_TRACE(cycle);
    double whole = -1, broken = -1;
    {
      region_kernel::OffsetLoss loss;
      ASSERT_NE(Run(Section({pocket(0)}), Params(cycle)), nullptr);
      whole = loss.Dropped();
    }
    {
      region_kernel::OffsetLoss loss;
      Run(Section({pocket(0.05)}), Params(cycle));
      broken = loss.Dropped();
    }
    EXPECT_EQ(whole, 0);
    // at least the loop at the tool's radius from the walls: 90 x 50
    EXPECT_GT(broken, 2 * (90 + 50) - 1);
  }
  keep.push_back(pocket(0.05));
  MbContour* k = g_math.ToMbContour(keep.back(), 1);
  ASSERT_NE(k, nullptr);
  region_kernel::OffsetLoss outer;
  double once = 0;
  {
    region_kernel::OffsetMemo memo;
    region_kernel::OffsetLoss inner;
    EXPECT_EQ(region_kernel::OffsetContour(k, kR), nullptr);
    once = inner.Dropped();
    EXPECT_EQ(region_kernel::OffsetContour(k, kR), nullptr);
    EXPECT_DOUBLE_EQ(inner.Dropped(), 2 * once);
  }
  EXPECT_GT(once, 2 * (90 + 50) - 1);
  EXPECT_DOUBLE_EQ(outer.Dropped(), 2 * once);
}

// ------------------------------------------------------------------ zigzag and rows

TEST_F(RegionClearingTest, ZigzagRowsLieInsideTheRegionAndAlternate) {
  std::vector<CContour*> copies{Polygon(Rect(0, 0, 100, 60)), Circle(50, 30, 10)};
  for (CContour* l : copies) keep.push_back(l);
  CContour* path = Run(Section({CopyContour(copies[0]), CopyContour(copies[1])}), Params(0));
  ASSERT_NE(path, nullptr);
  std::vector<CElement*> cuts = CuttingMoves(path);
  ASSERT_GT(cuts.size(), 10u);
  int towardsPlus = 0, towardsMinus = 0;
  for (CElement* e : cuts) {
    std::vector<Pt> pts;
    SamplePoints(e, pts);
    for (const Pt& q : pts) EXPECT_GE(DepthInside(copies, q.x, q.y), kR - 1e-3) << q.x << " " << q.y;
    if (e->type == 'L' && std::fabs(e->sy - e->ey) < 1e-9 && std::fabs(e->ex - e->sx) > 5)
      (e->ex > e->sx ? towardsPlus : towardsMinus)++;
  }
  EXPECT_GT(towardsPlus, 2);
  EXPECT_GT(towardsMinus, 2);
}

TEST_F(RegionClearingTest, HatchLinesAreSpacedEvenlyWithinTheStep) {
  CRegionNode node(Polygon(Rect(0, 0, 100, 60)));
  node.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 0, 0, 0, 0, 0, 0, 0);
  MbContour* k = g_math.ToMbContour(node.boundary, 1);
  CNodeList lines;
  node.MakeZigzagLinesX(k, lines);
  ASSERT_GE(lines.Count(), 2);
  std::vector<double> ys;
  for (CNode* n = lines.Head(); n; n = n->next) ys.push_back(n->As<CContour>()->ElementAt(0)->sy);
  // the outermost lines within the program's resolution of the extremes
  EXPECT_NEAR(ys.front(), 0.001, 1e-9);
  EXPECT_NEAR(ys.back(), 59.999, 1e-6);
  for (size_t i = 1; i < ys.size(); ++i) {
    EXPECT_LE(ys[i] - ys[i - 1], 3.0 + 1e-9);
    EXPECT_NEAR(ys[i] - ys[i - 1], ys[1] - ys[0], 1e-9);
  }
  // an extent below half a step gets a line on each edge (one line would
  // leave its far side standing); a mere sliver gets one line
  CNodeList two, one;
  CRegionNode thin(Polygon(Rect(0, 0, 100, 1.2)));
  thin.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 0, 0, 0, 0, 0, 0, 0);
  thin.MakeZigzagLinesX(g_math.ToMbContour(thin.boundary, 1), two);
  ASSERT_EQ(two.Count(), 2);
  EXPECT_NEAR(two.Head()->As<CContour>()->ElementAt(0)->sy, 0.001, 1e-9);
  EXPECT_NEAR(two.Tail()->As<CContour>()->ElementAt(0)->sy, 1.199, 1e-9);
  CRegionNode sliver(Polygon(Rect(0, 0, 100, 0.03)));
  sliver.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 0, 0, 0, 0, 0, 0, 0);
  sliver.MakeZigzagLinesX(g_math.ToMbContour(sliver.boundary, 1), one);
  EXPECT_EQ(one.Count(), 1);
  FreeContourList(lines);
  FreeContourList(two);
  FreeContourList(one);
}

// Distance of a point from a move at the level (an arc sampled finely).
double DistanceToMove(const CElement* e, double x, double y) {
  if (e->type == 'L') {
    const double dx = e->ex - e->sx, dy = e->ey - e->sy, l2 = dx * dx + dy * dy;
    double u = l2 > 0 ? ((x - e->sx) * dx + (y - e->sy) * dy) / l2 : 0;
    u = std::max(0.0, std::min(1.0, u));
    return std::hypot(x - e->sx - u * dx, y - e->sy - u * dy);
  }
  const double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx), a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
  double sweep = e->direction > 0 ? a0 - a1 : a1 - a0;
  while (sweep < 0) sweep += 2 * M_PI;
  if (e->type == 'C' || sweep < 1e-9) sweep = 2 * M_PI;
  double best = 1e9;
  for (int i = 0; i <= 720; ++i) {
    const double phi = a0 - (e->direction > 0 ? 1 : -1) * sweep * i / 720;
    best = std::min(best, std::hypot(x - e->cx - e->radius * std::cos(phi), y - e->cy - e->radius * std::sin(phi)));
  }
  return best;
}

template <class Moves>
double DistanceToMoves(const Moves& moves, double x, double y) {
  double best = 1e9;
  for (const CElement* e : moves) best = std::min(best, DistanceToMove(e, x, y));
  return best;
}

// A closed pocket hatched along X or along Y: its outermost rows run at the
// tool radius off the walls across them, so the material against those
// walls, which a tool centre on the boundary takes, is taken (a row a
// hundredth further in leaves a strip the length of the wall).
TEST_F(RegionClearingTest, ZigzagOfAClosedPocketTakesTheWallsAcrossItsRows) {
  constexpr double kW = 80, kH = 43, kOff = 0.004;  // the material tested lies kOff off the wall
  for (unsigned char axisY : {0, 1}) {
    SCOPED_TRACE(axisY ? "rows along Y" : "rows along X");
    RegionPathParams p = Params(0);
    p.isAxisY = axisY;
    CContour* path = Run(Section({Polygon(Rect(0, 0, kW, kH))}), p);
    ASSERT_NE(path, nullptr);
    std::vector<CElement*> cuts = CuttingMoves(path);
    ASSERT_GT(cuts.size(), 4u);
    // along the two walls the rows end on: every point a tool radius
    // and a little clear of the corners
    const double length = axisY ? kH : kW;
    for (double u = kR + 1; u <= length - kR - 1; u += 0.5)
      for (double side : {kOff, (axisY ? kW : kH) - kOff}) {
        const double x = axisY ? side : u, y = axisY ? u : side;
        EXPECT_LE(DistanceToMoves(cuts, x, y), kR) << x << " " << y;
      }
  }
}

// The walls a closed pocket's rows end on: the zigzag links two rows along
// the wall on one side, and on the other their ends leave a cusp against it
// (0.22 deep half way for a step of 3 and a D10 tool), which the later row
// runs out along the wall and back to take.
TEST_F(RegionClearingTest, ZigzagOfAClosedPocketTakesTheWallsItsRowsEndOn) {
  constexpr double kW = 80, kH = 43, kOff = 0.004;  // the material tested lies kOff off the wall
  for (unsigned char axisY : {0, 1}) {
    SCOPED_TRACE(axisY ? "rows along Y" : "rows along X");
    RegionPathParams p = Params(0);
    p.isAxisY = axisY;
    CContour* path = Run(Section({Polygon(Rect(0, 0, kW, kH))}), p);
    ASSERT_NE(path, nullptr);
    std::vector<CElement*> cuts = CuttingMoves(path);
    ASSERT_GT(cuts.size(), 4u);
    const double length = axisY ? kW : kH;
    for (double side : {kOff, (axisY ? kH : kW) - kOff}) {
      // the point of the wall farthest from every tool centre
      double worst = 0, at = 0;
      for (double u = kR + 1; u <= length - kR - 1; u += 0.25) {
        const double d = DistanceToMoves(cuts, axisY ? u : side, axisY ? side : u);
        if (d > worst) worst = d, at = u;
      }
      EXPECT_LE(worst, kR + 0.01) << "wall at " << side << ", at " << at;
    }
  }
}

// The zigzag of a node whose boundary is the tool centres' own area (step
// 3, the rows along X): its feed moves.
std::vector<const CElement*> ZigzagOfToolCentreArea(CRegionNode& node, unsigned char zigReverse) {
  node.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 0, 0, 0, zigReverse, 0, 0, 0);
  node.isToolCentre = 1;
  node.isTopLevel = 1;
  node.BuildZigzag();
  std::vector<const CElement*> moves;
  for (CNode* n = node.passes.Head(); n; n = n->next)
    for (CNode* e = n->As<CContour>()->elements.Head(); e; e = e->next)
      if (!e->As<CElement>()->isSour) moves.push_back(e->As<CElement>());
  return moves;
}

// A slot's tool-centre area open to the stock at both ends (x 0 and 40),
// walls along its sides (y 0 and 21). Rows along Y end on the walls: the
// cusps between their ends are taken there. Rows along X end on the open
// sides, beyond the material: only the links run along those.
TEST_F(RegionClearingTest, ZigzagTakesTheCuspsOnWallsAndLeavesTheOpenSidesAlone) {
  constexpr double kW = 40, kH = 21;
  auto slot = [&]() {
    CContour* area = Polygon(Rect(0, 0, kW, kH));
    area->ElementAt(1)->isSour = 1;
    area->ElementAt(3)->isSour = 1;
    return area;
  };
  {
    SCOPED_TRACE("rows along Y, ending on the walls");
    CRegionNode node(slot());
    node.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 0, 0, 1, 0, 0, 0, 0);
    node.isToolCentre = 1;
    node.isTopLevel = 1;
    node.BuildZigzag();
    std::vector<const CElement*> moves;
    for (CNode* n = node.passes.Head(); n; n = n->next)
      for (CNode* e = n->As<CContour>()->elements.Head(); e; e = e->next)
        if (!e->As<CElement>()->isSour) moves.push_back(e->As<CElement>());
    ASSERT_FALSE(moves.empty());
    for (double wall : {0.0, kH}) {
      double worst = 0, at = 0;
      for (double x = 0.5; x <= kW - 0.5; x += 0.25) {
        // the wall itself lies a tool radius past the area's side
        const double d = DistanceToMoves(moves, x, wall == 0 ? -kR : kH + kR);
        if (d > worst) worst = d, at = x;
      }
      EXPECT_LE(worst, kR + 0.01) << "wall at " << wall << ", at " << at;
    }
  }
  {
    SCOPED_TRACE("rows along X, ending on the open sides");
    CRegionNode node(slot());
    const std::vector<const CElement*> moves = ZigzagOfToolCentreArea(node, 0);
    ASSERT_FALSE(moves.empty());
    double along = 0;  // length of the moves on the open sides
    for (const CElement* e : moves)
      for (double side : {0.0, kW})
        if (e->type == 'L' && std::fabs(e->sx - side) < 1e-6 && std::fabs(e->ex - side) < 1e-6)
          along += std::fabs(e->ey - e->sy);
    // the links: half of each side
    EXPECT_LE(along, kH + 1e-6);
  }
}

// A slot's tool-centre area open to the stock at both ends (x 0 and kW),
// its walls along the rows of the zigzag and of row passes (y 0 and kH).
// The outermost rows run on the area's sides themselves: the tool takes the
// walls' faces (a row a thousandth in leaves that strip the slot long), and
// no move leaves the area.
TEST_F(RegionClearingTest, HatchOfASlotTakesTheWallsAlongItsRows) {
  constexpr double kW = 51.027, kH = 7.254;
  for (bool zig : {true, false}) {
    SCOPED_TRACE(zig ? "zigzag" : "rows");
    CContour* area = Polygon(Rect(0, 0, kW, kH));
    area->ElementAt(1)->isSour = 1;
    area->ElementAt(3)->isSour = 1;
    CRegionNode node(area);
    node.SetParams(1, kZ, 2, 1, 1, 5, 2.5, kR, zig ? 0 : 2, 0, 0, 0, 0, 0, 0);
    node.isToolCentre = 1;
    node.isTopLevel = 1;
    if (zig) node.BuildZigzag();
    else node.BuildRows();
    std::vector<const CElement*> moves;
    for (CNode* n = node.passes.Head(); n; n = n->next)
      for (CNode* e = n->As<CContour>()->elements.Head(); e; e = e->next)
        if (!e->As<CElement>()->isSour) moves.push_back(e->As<CElement>());
    ASSERT_FALSE(moves.empty());
    for (double wall : {-kR, kH + kR}) {
      double worst = 0, at = 0;
      for (double x = 0; x <= kW; x += 0.25) {
        const double d = DistanceToMoves(moves, x, wall);
        if (d > worst) worst = d, at = x;
      }
      EXPECT_LE(worst, kR + 1e-6) << "wall at " << wall << ", at " << at;
    }
    for (const CElement* e : moves)
      for (double y : {e->sy, e->ey}) {
        EXPECT_GE(y, -1e-6);
        EXPECT_LE(y, kH + 1e-6);
      }
  }
}

// A tool-centre area smaller than a step (the corner of a pocket between a
// boss and two walls): two rows, linked along the boundary on one side.
// The later row's spur runs back along the other side, where the area juts
// out past the rows' ends; here that side is the longer way round, and a
// spur taking the shorter one would only retrace the link, leaving the
// material beyond the jutting corner.
TEST_F(RegionClearingTest, ZigzagSpurOfASmallAreaRunsAlongTheSideTheLinkMisses) {
  const std::vector<Pt> area{{1.15, 0},    {1.473, 0.996}, {1.365, 1.805}, {1.193, 1.961},
                             {0.882, 2.083}, {0.64, 2.083},  {0, 1.48},      {0.325, 0.668}};
  CRegionNode node(Polygon(area));
  const std::vector<const CElement*> moves = ZigzagOfToolCentreArea(node, 0);
  ASSERT_FALSE(moves.empty());
  // the tool centre comes to every corner of the area
  for (const Pt& q : area) EXPECT_LE(DistanceToMoves(moves, q.x, q.y), 0.01) << q.x << " " << q.y;
}

// Tool-centre areas whose boundary stands off the straight way between two
// neighbouring row ends: the tip of a lobe lower than the area's top, between
// two rows (the tip of a wedge between a wall and a grown island), and a side
// bulging out between two rows. The tool centre must come to the tip: a
// tenth of a millimetre short leaves that much of the wall standing past it.
TEST_F(RegionClearingTest, ZigzagComesToTipsBetweenItsRows) {
  struct Case {
    const char* name;
    std::vector<Pt> area;
    std::vector<Pt> tips;
  };
  const std::vector<Case> cases{
      {"wedge tip between two rows",
       {{0, 0}, {30, 0}, {30, 7.2}, {26, 6.6}, {20, 6.6}, {19, 5.2}, {11, 5.2}, {10, 12}, {0, 12}},
       {{30, 7.2}, {26, 6.6}, {20, 6.6}}},
      {"side bulging between two rows of different columns",
       {{0, 0}, {30, 0}, {30, 3.5}, {30.3, 4}, {30.6, 4.5}, {30.3, 5}, {30, 5.5}, {30, 12}, {22, 12}, {22, 4.8},
        {8, 4.8}, {8, 12}, {0, 12}},
       {{30.6, 4.5}}},
  };
  for (const Case& c : cases)
    for (unsigned char zigReverse : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (zigReverse ? ", reversed" : ""));
      CRegionNode node(Polygon(c.area));
      const std::vector<const CElement*> moves = ZigzagOfToolCentreArea(node, zigReverse);
      ASSERT_FALSE(moves.empty());
      for (const Pt& q : c.tips) EXPECT_LE(DistanceToMoves(moves, q.x, q.y), 0.05) << q.x << " " << q.y;
      // and no move leaves the area
      MbContour* k = g_math.ToMbContour(node.boundary, 1);
      for (const CElement* e : moves) {
        double mx = 0, my = 0;
        const_cast<CElement*>(e)->MidPoint(mx, my);
        EXPECT_GE(g_math.ClassifyPoint(k, mx, my), 0) << mx << " " << my;
      }
    }
}

// A tool-centre area run round one circle in two arcs, cut off by a chord
// (the floor of a small counterbore, the circle split where a neighbour's
// outline meets it): the zigzag's boundary is that area whichever arc
// sweeps past half a turn, and its rows reach every side of it, the
// circle's far side too.
TEST_F(RegionClearingTest, ZigzagOfAnAreaRoundOneCircleReachesAllOfIt) {
  constexpr double kRadius = 6;
  auto at = [](double degrees) {
    return Pt{kRadius * std::cos(degrees * M_PI / 180), kRadius * std::sin(degrees * M_PI / 180)};
  };
  for (double split : {0.0, 170.0}) {
    SCOPED_TRACE(::testing::Message() << "arc split at " << split);
    const Pt a = at(225), b = at(-45), s = at(split);
    CContour* area = NewContour();
    AddLine(area, a.x, a.y, kZ, b.x, b.y, kZ, 0);
    area->elements.Append(NewArc(0, 0, kRadius, b.x, b.y, s.x, s.y, kZ, -1, 0));
    area->elements.Append(NewArc(0, 0, kRadius, s.x, s.y, a.x, a.y, kZ, -1, 0));
    CRegionNode node(area);
    const std::vector<const CElement*> moves = ZigzagOfToolCentreArea(node, 0);
    ASSERT_FALSE(moves.empty());
    for (double degrees = -45; degrees <= 225; degrees += 15) {
      const Pt q = at(degrees);
      EXPECT_LE(DistanceToMoves(moves, q.x, q.y), 1.5) << degrees << " degrees";
    }
    EXPECT_LE(DistanceToMoves(moves, 0, kRadius), 0.01);
    for (const CElement* e : moves) {
      double mx = 0, my = 0;
      const_cast<CElement*>(e)->MidPoint(mx, my);
      EXPECT_LE(std::hypot(mx, my), kRadius + 1e-6) << mx << " " << my;
      EXPECT_GE(my, a.y - 1e-6) << mx << " " << my;
    }
  }
}

TEST_F(RegionClearingTest, RowsOfAClosedPocketFallBackToLoops) {
  CRegionNode node(Polygon(Rect(0, 0, 100, 60)));
  node.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 2, 0, 0, 0, 0, 0, 0);
  node.isTopLevel = 1;
  node.BuildRows();
  EXPECT_EQ(node.cycleType, 1);
  EXPECT_EQ(node.isChildrenFirst, 1);
  EXPECT_GT(node.passes.Count(), 0);
}

TEST_F(RegionClearingTest, ColumnGroupingReadsRowsAsColumns) {
  CRegionNode node(Polygon(Rect(0, 0, 10, 10)));
  node.cycleType = 0;
  CNodeList pieces, out;
  // two rows of two pieces: a b / c d
  std::vector<CContour*> made;
  for (int i = 0; i < 4; ++i) {
    CContour* c = NewContour();
    AddLine(c, i, 0, 0, i, 1, 0, 0);
    c->pieceCount = 2;
    made.push_back(c);
    pieces.Append(c);
  }
  node.GroupPiecesIntoColumns(pieces, out);
  ASSERT_EQ(out.Count(), 4);
  // column 0: a, then d (row 1 read backwards); column 1: b, c
  EXPECT_EQ(out.NodeAt(0)->As<CContour>(), made[0]);
  EXPECT_EQ(out.NodeAt(1)->As<CContour>(), made[3]);
  EXPECT_EQ(out.NodeAt(2)->As<CContour>(), made[1]);
  EXPECT_EQ(out.NodeAt(3)->As<CContour>(), made[2]);
  EXPECT_EQ(made[3]->pieceCount, -1);
  EXPECT_EQ(made[2]->pieceCount, -1);
  FreeContourList(out);
}

// ------------------------------------------------------------------ finishing, links, entries

TEST_F(RegionClearingTest, FinishingPassRunsOnTheWallAtTheToolRadius) {
  CRegionNode node(Polygon(Rect(0, 0, 100, 60)));
  node.islands.Append(Circle(50, 30, 10));
  node.SetParams(2, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0, 0);
  node.isTopLevel = 1;
  node.BuildIslandOffsets();
  node.BuildFinishingPass(3000, 200);
  ASSERT_EQ(node.children.Count(), 1);
  CRegionNode* fin = node.LastChild();
  EXPECT_TRUE(fin->isFinishNode);
  ASSERT_EQ(fin->passes.Count(), 2);  // the wall and the island
  // the 'R' element leads the first piece
  EXPECT_EQ(fin->passes.Head()->As<CContour>()->ElementAt(0)->type, 'R');
  MbContour* wall = g_math.ToMbContour(node.boundary, 1);
  MbContour* island = g_math.ToMbContour(node.islands.Head()->As<CContour>(), 1);
  int k = 0;
  for (CNode* n = fin->passes.Head(); n; n = n->next, ++k) {
    int onDistance = 0;
    for (CNode* e = n->As<CContour>()->elements.Head(); e; e = e->next) {
      CElement* el = e->As<CElement>();
      if (el->type == 'R' || el->lead) continue;
      double mx = 0, my = 0;
      el->MidPoint(mx, my);
      double d = g_math.DistanceToContour(k == 0 ? wall : island, mx, my);
      if (std::fabs(d - kR) < 1e-6) ++onDistance;
    }
    EXPECT_GE(onDistance, k == 0 ? 4 : 1) << k;
  }
}

// The finishing piece of one wall, rebuilt by the kernel: a side cut into
// pieces in line (and a sliver) is one move, and so is a straight lead with
// the side it runs into; a round wall in quarters is one arc from its start
// round to where a full turn would begin again, and one arc on; an open chain keeps its own sense, region on its
// left, except in rework, where it runs counter-clockwise as rebuilt.
// Walls: the sides not open to the stock; leads of 6 (straight) or of 1
// (arcs) where the tool may leave the wall.
TEST_F(RegionClearingTest, FinishingPieceIsTheKernelsRebuiltCopy) {
  struct Case {
    const char* name;
    std::vector<Pt> outline;
    std::vector<int> open;  // sides open to the stock (side i from corner i)
    int millType;
    Pt start, end;  // of the piece, within 2 (the end of a lead arc)
    int lines;      // line moves of the piece
    double round = 0;  // a round pocket about (50, 30) of this radius in four quarters, for the outline
    int arcs = 0;      // then the piece's arcs round the pocket
  } cases[] = {
      // a block in the corner of the square, the region round it: the wall
      // turns right, so the chain with its chord runs clockwise
      {"round a block", {{20, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 20}, {20, 20}}, {0, 1, 2, 3}, kMillZLayers,
       {-6, 25}, {25, -6}, 2},
      {"rework round a block", {{20, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 20}, {20, 20}}, {0, 1, 2, 3}, kMillRework,
       {25, 0}, {0, 25}, 2},
      // the region in a corner of the walls: counter-clockwise either way
      {"rework in a corner", {{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {0, 1}, kMillRework, {20, 15}, {5, 0}, 2},
      // a closed wall whose lower side comes in three pieces and a sliver,
      // begun in the middle of the upper side
      {"a side in pieces",
       {{0, 0}, {30, 0}, {30.0000001, 0}, {70, 0}, {100, 0}, {100, 60}, {0, 60}},
       {},
       kMillZLayers,
       {50, 55},
       {50, 55},
       5},
      // begun in the middle of the first quarter
      {"a round wall in quarters", {}, {}, kMillZLayers, {50 + 15 / std::sqrt(2.0), 30 + 15 / std::sqrt(2.0)},
       {50 + 15 / std::sqrt(2.0), 30 + 15 / std::sqrt(2.0)}, 0, 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContour* outline = Polygon(c.outline);
    if (c.round > 0) {
      const double r = c.round;
      const Pt q[] = {{50 + r, 30}, {50, 30 + r}, {50 - r, 30}, {50, 30 - r}};
      for (int i = 0; i < 4; ++i)
        outline->elements.Append(NewArc(50, 30, r, q[i].x, q[i].y, q[(i + 1) % 4].x, q[(i + 1) % 4].y, kZ, -1, 0));
    }
    for (int i : c.open) outline->ElementAt(i)->isSour = 1;
    CRegionNode node(outline);
    CMill op;
    op.nTypeMill = c.millType;
    node.SetParams(2, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0, 0);
    node.operation = &op;
    node.isTopLevel = 1;
    node.BuildFinishingPass(3000, 200);
    ASSERT_EQ(node.children.Count(), 1);
    CRegionNode* fin = node.LastChild();
    ASSERT_EQ(fin->passes.Count(), 1);
    CContour* piece = fin->passes.Head()->As<CContour>();
    ASSERT_GE(piece->Count(), 2);
    const CElement* first = piece->ElementAt(1);  // after the feed change
    const CElement* last = piece->ElementAt(piece->Count() - 1);
    EXPECT_TRUE(SamePoint2DTol(first->sx, first->sy, c.start.x, c.start.y, 2)) << first->sx << " " << first->sy;
    EXPECT_TRUE(SamePoint2DTol(last->ex, last->ey, c.end.x, c.end.y, 2)) << last->ex << " " << last->ey;
    int lines = 0, arcs = 0;
    for (CNode* n = piece->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      lines += e->type == 'L';
      arcs += e->type == 'A' && std::fabs(e->radius - (c.round - kR)) < 1e-6;
    }
    EXPECT_EQ(lines, c.lines);
    if (c.round > 0) {
      EXPECT_EQ(arcs, c.arcs);
    }
  }
}

TEST_F(RegionClearingTest, EntriesLinksAndPlungePointsOfALevel) {
  CMill op;
  RegionPathParams p = Params(1);
  p.mode = 0;
  p.sideAllowance = 0.5;
  std::vector<CContour*> copies{Polygon(Rect(0, 0, 100, 60)), Circle(50, 30, 10)};
  for (CContour* l : copies) keep.push_back(l);
  CContour* path = Run(Section({CopyContour(copies[0]), CopyContour(copies[1])}), p, op.pRegion);
  ASSERT_NE(path, nullptr);
  int descents = 0, linkMarks = 0, finishing = 0, feedChanges = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    descents += e->markDescent;
    linkMarks += e->markLink;
    finishing += e->markPass;
    feedChanges += e->type == 'R';
  }
  EXPECT_GT(descents, 0);
  EXPECT_GT(linkMarks, 0);
  EXPECT_GT(finishing, 0);
  EXPECT_EQ(feedChanges, 1);
  // the path is connected: every move starts where the previous one ended
  CElement* prev = nullptr;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type == 'R') continue;
    if (prev) {
      EXPECT_TRUE(SamePoint3DTol(prev->ex, prev->ey, prev->ez, e->sx, e->sy, e->sz, 1e-6))
          << prev->ex << "," << prev->ey << "," << prev->ez << " -> " << e->sx << "," << e->sy << "," << e->sz;
    }
    prev = e;
  }
  CNodeList& points = RegionPlungePoints();
  ASSERT_GT(points.Count(), 0);
  for (CNode* n = points.Head(); n; n = n->next) {
    RegionPoint* q = n->As<RegionPoint>();
    EXPECT_GE(DepthInside(copies, q->x, q->y), kR - 1e-3) << q->x << " " << q->y;
  }
}

// ------------------------------------------------------------------ tree walks, leads

TEST_F(RegionClearingTest, NearestNodeSkipsBypassNodesAndPrefersTheFirstOfEquals) {
  CNodeList nodes;
  CRegionNode* a = new CRegionNode(Polygon(Rect(0, 0, 10, 10)));
  CRegionNode* b = new CRegionNode(Polygon(Rect(20, 0, 30, 10)));
  CRegionNode* bypass = new CRegionNode(Polygon(Rect(40, 0, 50, 10)));
  bypass->isIslandBypass = 1;
  nodes.Append(bypass);
  nodes.Append(a);
  nodes.Append(b);
  EXPECT_EQ(NearestRegionNode(nodes, 41, 1), b);  // the bypass node is nearer but skipped
  EXPECT_EQ(NearestRegionNode(nodes, 9, 1), a);
  CNodeList only;
  only.Append(bypass);
  EXPECT_EQ(NearestRegionNode(only, 0, 0), bypass);
  CNodeList none;
  EXPECT_EQ(NearestRegionNode(none, 0, 0), nullptr);
  for (CNode* n = nodes.Head(); n; n = n->next) delete n->As<CRegionNode>();
}

TEST_F(RegionClearingTest, RectangleTestReadsElementTypesOnly) {
  struct Case {
    std::vector<Pt> pts;
    bool rect;
  };
  for (const Case& c : {Case{Rect(0, 0, 10, 10), true}, Case{{{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}}, false},
                        Case{{{0, 0}, {10, 0}, {5, 10}, {0, 10}}, true}}) {
    CRegionNode n(Polygon(c.pts));
    EXPECT_EQ(n.IsRectangular(), c.rect);
  }
  CRegionNode withIsland(Polygon(Rect(0, 0, 10, 10)));
  withIsland.islandOffsets.Append(Circle(5, 5, 1));
  EXPECT_FALSE(withIsland.IsRectangular());
}

TEST_F(RegionClearingTest, LoopEntryOfASmallInnermostCircleIsAHalfCircleFromItsCentre) {
  CRegionNode n(Polygon(Rect(0, 0, 40, 40)));
  n.SetParams(1, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 1, 0, 0);
  CNodeList loops;
  loops.Append(Circle(20, 20, 15));
  loops.Append(Circle(20, 20, 3));
  n.AddLoopEntryAndExit(loops);
  CElement* entry = loops.Tail()->As<CContour>()->ElementAt(0);
  ASSERT_EQ(entry->type, 'A');
  EXPECT_NEAR(entry->sx, 20, 1e-9);
  EXPECT_NEAR(entry->sy, 20, 1e-9);
  EXPECT_NEAR(entry->radius, 1.5, 1e-9);
  EXPECT_EQ(entry->markDescent, 1);
  CElement* exit = loops.Head()->As<CContour>()->elements.Tail()->As<CElement>();
  EXPECT_EQ(exit->markDescent, 1);
  EXPECT_NEAR(exit->radius, 1.0, 1e-9);
  FreeContourList(loops);
}

TEST_F(RegionClearingTest, PlungePointMergeOnlyLowersTheStoredLevel) {
  CRegionNode n(Polygon(Rect(0, 0, 10, 10)));
  n.zSection = 0;
  auto add = [&](double x, double y, double z) {
    RegionPoint* p = new RegionPoint;
    p->x = x;
    p->y = y;
    p->z = z;
    n.plungePoints.Append(p);
  };
  add(1, 1, -5);
  CNodeList w;
  n.MergePlungePoints(w);
  FreePointList(n.plungePoints);
  add(1, 1, -3);
  add(2, 2, 4);
  n.MergePlungePoints(w);
  ASSERT_EQ(w.Count(), 2);
  EXPECT_DOUBLE_EQ(w.Head()->As<RegionPoint>()->z, -5);
  EXPECT_DOUBLE_EQ(w.Tail()->As<RegionPoint>()->z, 0);  // min(zSection, z)
  FreePointList(w);
}

}  // namespace

// A stem 2.42 wide hangs into a pocket with fillets of r 2.95 beside it, and
// a boss of r 1.645 stands off its corner: the boss grown by the tool's
// radius nearly closes the corner, and the room the tool's centre has there
// is a sliver 0.12 x 0.3 mm cut off the rest. From it the D10 tool still
// reaches 4 mm2 of the corner under the fillet. The stem hangs from the
// pocket's wall (the sliver is a piece of the region split by the grown
// boss, not a region too small for the tool) or from an island (the sliver
// is a hole in the union of the two grown islands). The loops stay clear of
// the walls.
TEST_F(RegionClearingTest, ASliverOfRoomForTheToolCentreIsStillCleared) {
  auto arcTo = [](CContour* c, double cx, double cy, double sx, double sy, double ex, double ey, int dir) {
    c->elements.Append(NewArc(cx, cy, std::hypot(sx - cx, sy - cy), sx, sy, ex, ey, kZ, dir, 0));
  };
  // the material's outline from (-20, 8.14) round the stem to (4.70, 20),
  // then on to close it as a pocket (air on the left) or as an island; the
  // right fillet meets the wall x 4.70 at a corner
  const double fx = 4.7914, fy = 5.1866, fr = fx - 1.83;
  const double top = fy + std::sqrt(fr * fr - (fx - 4.70) * (fx - 4.70));
  auto stem = [&](bool island) {
    CContour* o = NewContour();
    const int dir = island ? 1 : -1;
    if (island) {
      AddLine(o, -20, 8.14, kZ, -3.5433, 8.14, kZ, 0);
      arcTo(o, -3.5433, 5.1867, -3.5433, 8.14, -0.59, 5.1867, dir);
      AddLine(o, -0.59, 5.1867, kZ, -0.59, 3.33, kZ, 0);
      AddLine(o, -0.59, 3.33, kZ, 1.83, 3.33, kZ, 0);
      AddLine(o, 1.83, 3.33, kZ, 1.83, 5.1866, kZ, 0);
      arcTo(o, fx, fy, 1.83, fy, 4.70, top, dir);
      AddLine(o, 4.70, top, kZ, 4.70, 20, kZ, 0);
      AddLine(o, 4.70, 20, kZ, -20, 20, kZ, 0);
      AddLine(o, -20, 20, kZ, -20, 8.14, kZ, 0);
    } else {
      AddLine(o, -20, -20, kZ, 40, -20, kZ, 0);
      AddLine(o, 40, -20, kZ, 40, 20, kZ, 0);
      AddLine(o, 40, 20, kZ, 4.70, 20, kZ, 0);
      AddLine(o, 4.70, 20, kZ, 4.70, top, kZ, 0);
      arcTo(o, fx, fy, 4.70, top, 1.83, fy, dir);
      AddLine(o, 1.83, 5.1866, kZ, 1.83, 3.33, kZ, 0);
      AddLine(o, 1.83, 3.33, kZ, -0.59, 3.33, kZ, 0);
      AddLine(o, -0.59, 3.33, kZ, -0.59, 5.1867, kZ, 0);
      arcTo(o, -3.5433, 5.1867, -0.59, 5.1867, -3.5433, 8.14, dir);
      AddLine(o, -3.5433, 8.14, kZ, -20, 8.14, kZ, 0);
      AddLine(o, -20, 8.14, kZ, -20, -20, kZ, 0);
    }
    o->zLevel = kZ;
    return o;
  };
  const Pt corner{3.63, 6.32};  // under the right fillet, 0.33 off it
  for (bool island : {false, true}) {
    SCOPED_TRACE(island ? "stem of an island" : "stem of the wall");
    std::vector<CContour*> loops;
    if (island) loops.push_back(Polygon(Rect(-40, -30, 40, 40)));
    loops.push_back(stem(island));
    loops.push_back(Circle(13.055, 1.03, 1.645));
    std::vector<CContour*> copies;
    for (CContour* l : loops) copies.push_back(CopyContour(l));
    for (CContour* l : copies) keep.push_back(l);
    CContour* path = Run(Section(loops), Params(1));
    ASSERT_NE(path, nullptr);
    double nearest = 1e9;
    for (CElement* e : CuttingMoves(path)) {
      CNodeList samples;
      e->SamplePoints(0.02, samples);
      for (CNode* n = samples.Head(); n; n = n->next) {
        const CountedPoint3D* q = n->As<CountedPoint3D>();
        nearest = std::min(nearest, std::hypot(q->x - corner.x, q->y - corner.y));
        EXPECT_GE(DepthInside(copies, q->x, q->y), kR - 1e-3) << q->x << " " << q->y;
        delete q;
      }
      samples.Clear();
    }
    EXPECT_LT(nearest, kR - 0.5);
  }
}
