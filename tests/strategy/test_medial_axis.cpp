// Medial-axis clearing: the axis of simple pockets, circles and crescents
// inside the region less the tool radius, degenerate regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "strategy/MedialAxis.h"
#include "strategy/RegionContour.h"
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

CContour* Section(const std::vector<CContour*>& loops) {
  CContour* s = NewContour();
  s->zLevel = kZ;
  for (CContour* l : loops) {
    s->children.Append(CopyContour(l));
    s->AppendCopy(l);
  }
  return s;
}

std::vector<Pt> Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
std::vector<Pt> LShape() { return {{0, 0}, {80, 0}, {80, 30}, {30, 30}, {30, 70}, {0, 70}}; }

// Distance of a point from the walls, positive inside the region (outer loop less islands).
double DepthInside(const std::vector<CContour*>& loops, double x, double y) {
  double best = 1e9;
  for (size_t i = 0; i < loops.size(); ++i) {
    MbContour* k = g_math.ToMbContour(loops[i], 1);
    double d = g_math.DistanceToContour(k, x, y);
    int cls = g_math.ClassifyPoint(k, x, y);
    bool in = i == 0 ? cls >= 0 : cls <= 0;
    best = std::min(best, in ? d : -d);
    g_math.ReleaseContour(k);
  }
  return best;
}

// Points along a line or arc (+1 turns clockwise).
std::vector<Pt> Samples(const CElement* e) {
  std::vector<Pt> r;
  if (e->type == 'L') {
    for (int i = 0; i <= 4; ++i) r.push_back({e->sx + (e->ex - e->sx) * i / 4, e->sy + (e->ey - e->sy) * i / 4});
    return r;
  }
  double a = std::atan2(e->sy - e->cy, e->sx - e->cx), b = std::atan2(e->ey - e->cy, e->ex - e->cx);
  double sweep = e->direction > 0 ? a - b : b - a;
  while (sweep < 0) sweep += 2 * M_PI;
  if (e->type == 'C' || sweep < 1e-9) sweep = 2 * M_PI;
  for (int i = 0; i <= 16; ++i) {
    double phi = a - (e->direction > 0 ? 1 : -1) * sweep * i / 16;
    r.push_back({e->cx + e->radius * std::cos(phi), e->cy + e->radius * std::sin(phi)});
  }
  return r;
}

void DefaultSettings(double step) {
  MedialAxisSettings& s = CurrentMedialAxisSettings();
  s = MedialAxisSettings();
  s.step = step;
  s.Rmin = 0.5;
  s.rmax = 1.5;
  s.lmin = 3.75;
}

RegionPathParams Params() {
  RegionPathParams p;
  p.z = kZ;
  p.zApproach = 2;
  p.clearance = 1;
  p.approachGap = 1;
  p.rapidMinDist = 5;
  p.toolRadius = kR;
  p.step = 0.4 * kR;
  p.cycleType = 3;
  p.orderFlag = 1;
  p.mode = 1;
  return p;
}

class MedialAxisTest : public ::testing::Test {
 protected:
  void SetUp() override { DefaultSettings(0.4 * kR); }
  void TearDown() override {
    for (CContour* c : keep) FreeContour(c);
    ClearRegionPlungePoints();
    g_math.ReleaseAllContours();
    CurrentMedialAxisSettings() = MedialAxisSettings();
  }
  CContour* Run(const std::vector<CContour*>& loops, const RegionPathParams& p) {
    for (CContour* l : loops) keep.push_back(l);
    CContour* section = Section(loops);
    keep.push_back(section);
    unsigned char failure = 0;
    CContour* r = CreateRegionPath(nullptr, section, nullptr, failure, p);
    if (r) keep.push_back(r);
    return r;
  }
  // Every feed move at the level keeps the tool inside the region.
  int ExpectInside(CContour* path, const std::vector<CContour*>& loops, double margin) {
    int cuts = 0;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      CElement* e = n->As<CElement>();
      if (e->isSour || (e->type != 'L' && e->type != 'A') || std::fabs(e->sz - kZ) > 1e-6 ||
          std::fabs(e->ez - kZ) > 1e-6)
        continue;
      ++cuts;
      for (const Pt& q : Samples(e))
        EXPECT_GE(DepthInside(loops, q.x, q.y), kR - margin)
            << e->type << " at " << q.x << " " << q.y << " from " << e->sx << " " << e->sy << " to " << e->ex << " "
            << e->ey << " c " << e->cx << " " << e->cy << " r " << e->radius << " dir " << e->direction;
    }
    return cuts;
  }
  std::vector<CContour*> keep;
};

bool Near(const MedialPoint& p, double x, double y) { return std::fabs(p.x - x) < 1e-6 && std::fabs(p.y - y) < 1e-6; }

// ------------------------------------------------------------------ the axis

TEST_F(MedialAxisTest, AxisOfARectangleIsItsSkeleton) {
  CContour* rect = Polygon(Rect(0, 0, 100, 60));
  keep.push_back(rect);
  MedialAxisBuilder mb;
  ASSERT_TRUE(mb.AddBoundary(rect));
  mb.SetBoundaryContour(g_math.ToMbContour(rect, 1));
  ASSERT_TRUE(mb.Build());
  ASSERT_EQ(mb.remaining.size(), 5u);
  int middle = 0, diagonals = 0;
  for (MedialBranch* b : mb.remaining) {
    MedialPoint a = b->First(), e = b->Last();
    if ((Near(a, 30, 30) && Near(e, 70, 30)) || (Near(a, 70, 30) && Near(e, 30, 30))) {
      ++middle;
      continue;
    }
    // a 45° branch from a corner to the nearer end of the middle line
    for (int k = 0; k < 2; ++k) {
      const MedialPoint& corner = k == 0 ? a : e;
      const MedialPoint& inner = k == 0 ? e : a;
      bool isCorner = (Near(corner, 0, 0) || Near(corner, 0, 60)) ? Near(inner, 30, 30)
                      : (Near(corner, 100, 0) || Near(corner, 100, 60)) ? Near(inner, 70, 30)
                                                                        : false;
      if (isCorner) ++diagonals;
    }
  }
  EXPECT_EQ(middle, 1);
  EXPECT_EQ(diagonals, 4);
  // clearances: 30 on the middle line, 0 at the corners
  EXPECT_NEAR(mb.Clearance(50, 30), 30, 1e-9);
  EXPECT_NEAR(mb.Clearance(0, 0), 0, 1e-9);
}

// A side of a level's section in pieces a tenth of a micron off one line (as
// sections of a part read from another system come): the diagram puts
// vertices of those nearly parallel pieces kilometres away, and a branch out
// to one was kept, so the opening spiral was sized to clear a circle of a
// kilometre (the operation ran out of memory).
TEST_F(MedialAxisTest, BranchesStayInsideABoundaryWithNearlyCollinearPieces) {
  CContour* boundary = Polygon({{272.84599990364961, 53.763000076597237},
                                {272.846, -78.236999996350363},
                                {272.84599991552938, -105.43400007659724},
                                {360.939, -105.434},
                                {360.939, 53.763}});
  keep.push_back(boundary);
  MedialAxisBuilder mb;
  ASSERT_TRUE(mb.AddBoundary(boundary));
  mb.SetBoundaryContour(g_math.ToMbContour(boundary, 1));
  ASSERT_TRUE(mb.Build());
  for (MedialBranch* b : mb.remaining)
    for (const MedialPoint& p : b->points) {
      EXPECT_TRUE(p.x > 272.8 && p.x < 361 && p.y > -105.5 && p.y < 53.8) << p.x << " " << p.y;
      EXPECT_LE(mb.Clearance(p.x, p.y), 44.1);
    }
}

TEST_F(MedialAxisTest, BranchesOfARoundIslandPocketAvoidTheIslandAndItsArcVertices) {
  CContour* rect = Polygon(Rect(0, 0, 100, 60));
  CContour* island = Circle(50, 30, 12);
  keep.push_back(rect);
  keep.push_back(island);
  MedialAxisBuilder mb;
  ASSERT_TRUE(mb.AddBoundary(rect));
  ASSERT_TRUE(mb.AddIsland(island));
  mb.SetBoundaryContour(g_math.ToMbContour(rect, 1));
  mb.AddIslandContour(g_math.ToMbContour(island, 1));
  ASSERT_TRUE(mb.Build());
  EXPECT_EQ(mb.arcCentres.size(), 1u);
  ASSERT_GT(mb.remaining.size(), 4u);
  for (MedialBranch* b : mb.remaining)
    for (const MedialPoint& p : b->points) {
      // every axis point lies between the walls, never in the island
      EXPECT_GE(DepthInside({rect, island}, p.x, p.y), -1e-6) << p.x << " " << p.y;
    }
  // the ring round the island passes the narrowest places at their middle
  bool below = false, above = false;
  for (MedialBranch* b : mb.remaining)
    for (const MedialPoint& p : b->points) {
      if (std::fabs(p.x - 50) < 0.5 && std::fabs(p.y - 9) < 0.1) below = true;
      if (std::fabs(p.x - 50) < 0.5 && std::fabs(p.y - 51) < 0.1) above = true;
    }
  EXPECT_TRUE(below);
  EXPECT_TRUE(above);
}

TEST_F(MedialAxisTest, JunctionCirclesLieWithinTheRegion) {
  // tool-centre area of a 100 x 60 pocket with a round island, R = 5
  CContour* rect = Polygon(Rect(5, 5, 95, 55));
  CContour* island = Circle(50, 30, 15);
  keep.push_back(rect);
  keep.push_back(island);
  MedialAxisBuilder mb;
  ASSERT_TRUE(mb.AddBoundary(rect));
  ASSERT_TRUE(mb.AddIsland(island));
  mb.SetBoundaryContour(g_math.ToMbContour(rect, 1));
  mb.AddIslandContour(g_math.ToMbContour(island, 1));
  ASSERT_TRUE(mb.Build());
  mb.FindNeighbours();
  std::vector<MedialPathRecord*> paths;
  mb.WalkPaths(mb.remaining.front(), paths);
  ASSERT_FALSE(paths.empty());
  CNodeList passes;
  double x = 0, y = 0;
  for (MedialPathRecord* p : paths) mb.PlaceCircles(*p, x, y, passes, kZ, kR);
  int circles = 0, junctions = 0;
  for (MedialPathRecord* p : paths) {
    for (const MedialCircle& c : p->circles) {
      ++circles;
      EXPECT_GE(DepthInside({rect, island}, c.x, c.y), c.r - 1e-6) << c.x << " " << c.y << " r " << c.r;
    }
    for (const MedialCircle& c : p->junctionCircles) {
      ++junctions;
      EXPECT_GE(DepthInside({rect, island}, c.x, c.y), c.r - 1e-6);
      EXPECT_GE(c.r, CurrentMedialAxisSettings().Rmin);
    }
  }
  EXPECT_GT(circles, 20);
  EXPECT_GT(junctions, 0);
  EXPECT_FALSE(passes.IsEmpty());
  FreeContourList(passes);
}

// ------------------------------------------------------------------ clearing

// The moves of one node: the opening spiral first (the kernel's spiral helper
// overshoots its final radius on its last turn by up to a tenth of its pitch,
// so it is held to a looser margin), then the crescents and transitions.
TEST_F(MedialAxisTest, PassesStayInsideTheRegionLessTheToolRadius) {
  struct Case {
    const char* name;
    std::vector<Pt> outer;
    bool island;
  };
  for (const Case& c : {Case{"rectangle", Rect(0, 0, 100, 60), false}, Case{"L pocket", LShape(), false},
                        Case{"round island", Rect(0, 0, 100, 60), true}}) {
    SCOPED_TRACE(c.name);
    std::vector<CContour*> loops{Polygon(c.outer)};
    if (c.island) loops.push_back(Circle(50, 30, 10));
    for (CContour* l : loops) keep.push_back(l);
    CRegionNode node(CopyContour(loops[0]));
    node.SetParams(1, kZ, 2, 1, 1, 5, 0.4 * kR, kR, 3, 0, 0, 0, 1, 0, 0);
    if (c.island) node.islands.Append(CopyContour(loops[1]));
    node.BuildIslandOffsets();
    node.MedialAxisClearing();
    ASSERT_GT(node.passes.Count(), 3);
    int cuts = 0, arcs = 0;
    bool spiral = true;
    for (CNode* n = node.passes.Head(); n; n = n->next) {
      CContour* pass = n->As<CContour>();
      cuts += ExpectInside(pass, loops, spiral ? 0.1 : 1e-3);
      spiral = false;
      for (CNode* m = pass->elements.Head(); m; m = m->next)
        if (m->As<CElement>()->type == 'A') ++arcs;
    }
    EXPECT_GT(cuts, 20);
    EXPECT_GT(arcs, 10);
    // the level driver takes the moves over
    CContour* path = Run({CopyContour(loops[0])}, Params());
    if (!c.island) {
      ASSERT_NE(path, nullptr);
      EXPECT_GT(ExpectInside(path, {loops[0]}, 0.1), 20);
    }
  }
}

TEST_F(MedialAxisTest, DegenerateRegionsGiveValidPassesOrNone) {
  struct Case {
    const char* name;
    std::vector<Pt> outer;
    double islandX, islandY, islandR;  // islandR 0: no island
  };
  const Case cases[] = {
      {"sliver", Rect(0, 0, 100, 10.02), 0, 0, 0},
      {"slot narrower than the tool", Rect(0, 0, 100, 8), 0, 0, 0},
      {"slot just wider than the tool", Rect(0, 0, 100, 10.5), 0, 0, 0},
      {"island tangent to the wall", Rect(0, 0, 100, 60), 50, 10, 10},
      {"island leaving a sliver", Rect(0, 0, 100, 60), 50, 30, 19.99},
      {"island nearly filling the pocket", Rect(0, 0, 40, 40), 20, 20, 14.9},
      {"square as wide as the tool", Rect(0, 0, 10, 10), 0, 0, 0},
      {"thin triangle", {{0, 0}, {200, 0}, {200, 11}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CContour*> loops{Polygon(c.outer)};
    if (c.islandR > 0) loops.push_back(Circle(c.islandX, c.islandY, c.islandR));
    std::vector<CContour*> copies;
    for (CContour* l : loops) copies.push_back(CopyContour(l));
    for (CContour* l : copies) keep.push_back(l);
    CContour* path = Run(loops, Params());
    if (path) ExpectInside(path, copies, 1e-3);
  }
}

TEST_F(MedialAxisTest, InvalidSitesAreRefused) {
  MedialAxisBuilder crossing;
  CContour* bow = Polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});  // crosses itself
  keep.push_back(bow);
  ASSERT_TRUE(crossing.AddBoundary(bow));
  EXPECT_FALSE(crossing.Build());

  MedialAxisBuilder huge;
  CContour* far = Polygon(Rect(0, 0, 300000, 10));  // beyond the scaled range
  keep.push_back(far);
  EXPECT_FALSE(huge.AddBoundary(far));

  MedialAxisBuilder empty;
  EXPECT_FALSE(empty.Build());
}

}  // namespace
