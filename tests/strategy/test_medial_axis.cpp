// Medial-axis clearing: the axis of simple pockets, circles and crescents
// inside the region less the tool radius, degenerate regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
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

// A builder takes the diagram kept from earlier sites only when its own are
// the same to the last unit: a pocket a tenth of a micron taller, a corner
// or an island a hair off has an axis of its own (the one it gets when
// nothing is kept), and the same pocket again has the same axis.
TEST_F(MedialAxisTest, KeptDiagramsServeOnlyTheSameSites) {
  struct Pocket {
    std::vector<Pt> outer;
    double islandX, islandR;  // islandR 0: no island
  };
  struct Case {
    const char* name;
    Pocket first, then;
    bool same;
  };
  const Pocket plain{Rect(0, 0, 100, 60), 0, 0};
  const Pocket round{Rect(0, 0, 100, 60), 50, 12};
  const Case cases[] = {
      {"the same pocket again", plain, plain, true},
      {"a side a tenth of a micron further", plain, {Rect(0, 0, 100, 60.00015), 0, 0}, false},
      {"a corner a micron off", plain, {{{0, 0}, {100, 0}, {100, 60}, {0.001, 60}}, 0, 0}, false},
      {"the same island again", round, round, true},
      {"an island a tenth of a micron off", round, {Rect(0, 0, 100, 60), 50.00015, 12}, false},
  };
  // the axis of a pocket as its builder gives it
  auto axis = [&](const Pocket& p) {
    CContour* outer = Polygon(p.outer);
    keep.push_back(outer);
    MedialAxisBuilder mb;
    EXPECT_TRUE(mb.AddBoundary(outer));
    mb.SetBoundaryContour(g_math.ToMbContour(outer, 1));
    if (p.islandR > 0) {
      CContour* island = Circle(p.islandX, 30, p.islandR);
      keep.push_back(island);
      EXPECT_TRUE(mb.AddIsland(island));
      mb.AddIslandContour(g_math.ToMbContour(island, 1));
    }
    EXPECT_TRUE(mb.Build());
    std::vector<double> points;
    for (const MedialBranch* b : mb.remaining)
      for (const MedialPoint& q : b->points) points.insert(points.end(), {q.x, q.y});
    return points;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetMedialAxisDiagrams();
    const std::vector<double> first = axis(c.first);
    ForgetMedialAxisDiagrams();
    const std::vector<double> own = axis(c.then);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own == first, c.same);
    ForgetMedialAxisDiagrams();
    axis(c.first);
    EXPECT_EQ(axis(c.then), own);
  }
  ForgetMedialAxisDiagrams();
}

// Clearances among many walls (a wavy boundary of 720 lines, a round island
// of arcs) are the distance to the nearest wall, at points in the area, on
// the walls, in the island and far outside all of them.
TEST_F(MedialAxisTest, ClearanceAmongManyWallsIsTheDistanceToTheNearest) {
  std::vector<Pt> wavy;
  for (int i = 0; i < 720; ++i) {
    const double a = 2 * M_PI * i / 720, r = 60 + 6 * std::sin(9 * a) + (i % 7 == 0 ? 0.5 : 0);
    wavy.push_back({r * std::cos(a), 0.5 * r * std::sin(a)});
  }
  CContour* outer = Polygon(wavy);
  CContour* island = Circle(-20, 3, 8);
  keep.push_back(outer);
  keep.push_back(island);
  MbContour* outerK = g_math.ToMbContour(outer, 1);
  MbContour* islandK = g_math.ToMbContour(island, 1);
  MedialAxisBuilder mb;
  mb.SetBoundaryContour(g_math.DuplicateContour(outerK));
  mb.AddIslandContour(g_math.DuplicateContour(islandK));
  std::vector<Pt> points;
  for (int i = -30; i <= 30; ++i)
    for (int j = -15; j <= 15; ++j) points.push_back({i * 2.6 + 0.013 * j, j * 2.3 - 0.007 * i});
  for (const Pt& p : wavy) points.push_back(p);
  points.insert(points.end(), {{-20, 3}, {-12, 3}, {0, 0}, {5000, -20}, {-3e4, 2e4}, {1, -900}});
  for (const Pt& p : points) {
    const double nearest =
        std::min(g_math.DistanceToContour(outerK, p.x, p.y), g_math.DistanceToContour(islandK, p.x, p.y));
    EXPECT_NEAR(mb.Clearance(p.x, p.y), std::min(1e6, nearest), 1e-9) << p.x << " " << p.y;
  }
  g_math.ReleaseContour(outerK);
  g_math.ReleaseContour(islandK);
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

// Branches meet where one's end lies within the tolerance of another's on
// both axes: the pairs are found for ends on either side of a grid line,
// just inside and just outside the tolerance, at a far coordinate and at an
// end that is no number, each list in the order of the branches.
TEST_F(MedialAxisTest, BranchesMeetWhereTheirEndsLieWithinTheTolerance) {
  const double t = g_Tolerance;
  struct End {
    double x0, y0, x1, y1;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<End> ends = {
      {0, 0, 10, 0},                    // 0
      {10 + 0.9 * t, 0.4 * t, 10, 10},  // 1: meets 0 at (10, 0), 2 and 3 at (10, 10)
      {10 - 0.5 * t, 10 + 0.5 * t, 20, 20},  // 2: meets 1 at (10, 10) across a grid line
      {10, 10 - 0.45 * t, nan, 5},      // 3: meets 1 and 2; its other end is no number
      {10 - 1.01 * t, 0, 30, 30},       // 4: beyond the tolerance of 0 and 1: no neighbour there
      {30 - 0.3 * t, 30 + 0.3 * t, 99999.5, -99999.5},  // 5: meets 4
      {99999.5 + 0.99 * t, -99999.5 - 0.2 * t, 40, 40},  // 6: meets 5 far away, just inside
      {0, 0, 0, 0},                      // 7: a point at 0's start
  };
  MedialAxisBuilder mb;
  for (const End& e : ends) {
    auto b = std::make_unique<MedialBranch>();
    b->points = {{e.x0, e.y0}, {e.x1, e.y1}};
    b->index = static_cast<int>(mb.allBranches.size());
    mb.allBranches.push_back(std::move(b));
  }
  mb.FindNeighbours();
  const std::vector<std::vector<int>> expected = {{1, 7}, {0, 2, 3}, {1, 3}, {1, 2}, {5}, {4, 6}, {5}, {0}};
  for (size_t i = 0; i < ends.size(); ++i) {
    std::vector<int> got;
    for (const MedialBranch* n : mb.allBranches[i]->neighbours) got.push_back(n->index);
    EXPECT_EQ(got, expected[i]) << "branch " << i;
  }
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

// Coverage of a level on a raster of 0.1 mm: the region is a polygon less
// round islands; a cell is reachable when it lies within the tool's radius of
// a raster point deep enough for the tool centre, and covered when it lies
// within the tool's radius (and the sampling's slack) of a feed move.
class LevelCoverage {
 public:
  LevelCoverage(std::vector<Pt> outer, std::vector<MedialCircle> islands) : outer_(std::move(outer)), islands_(islands) {
    x0_ = y0_ = 1e9;
    double x1 = -1e9, y1 = -1e9;
    for (const Pt& p : outer_) {
      x0_ = std::min(x0_, p.x);
      y0_ = std::min(y0_, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    nx_ = static_cast<int>((x1 - x0_) / kCell) + 1;
    ny_ = static_cast<int>((y1 - y0_) / kCell) + 1;
    reach_.assign(size_t(nx_) * ny_, 0);
    cover_.assign(size_t(nx_) * ny_, 0);
    for (int j = 0; j < ny_; ++j)
      for (int i = 0; i < nx_; ++i) {
        const double d = Depth(X(i), Y(j));
        if (d >= kR) reach_[Index(i, j)] = 1;
        if (d >= kR && d < kR + 2 * kCell) Stamp(reach_, X(i), Y(j), kR);  // the tool-centre area's rim
      }
  }
  double Depth(double x, double y) const {
    bool in = false;
    double best = 1e9;
    for (size_t i = 0, n = outer_.size(); i < n; ++i) {
      const Pt& a = outer_[i];
      const Pt& b = outer_[(i + 1) % n];
      if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
      const double vx = b.x - a.x, vy = b.y - a.y;
      const double t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
      best = std::min(best, std::hypot(a.x + t * vx - x, a.y + t * vy - y));
    }
    if (!in) return -best;
    for (const MedialCircle& c : islands_) best = std::min(best, std::hypot(x - c.x, y - c.y) - c.r);
    return best;
  }
  void AddFeedMoves(CContour* path) {
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->isSour || std::fabs(e->sz - kZ) > 1e-6 || std::fabs(e->ez - kZ) > 1e-6) continue;
      std::vector<Pt> pts;
      if (e->type == 'L') {
        const int k = static_cast<int>(std::hypot(e->ex - e->sx, e->ey - e->sy) / kCell) + 1;
        for (int i = 0; i <= k; ++i) pts.push_back({e->sx + (e->ex - e->sx) * i / k, e->sy + (e->ey - e->sy) * i / k});
      } else if (e->type == 'A' || e->type == 'C') {
        const double a = std::atan2(e->sy - e->cy, e->sx - e->cx), b = std::atan2(e->ey - e->cy, e->ex - e->cx);
        double sweep = e->direction > 0 ? a - b : b - a;
        while (sweep < 0) sweep += 2 * M_PI;
        if (e->type == 'C' || sweep < 1e-9) sweep = 2 * M_PI;
        const int k = static_cast<int>(sweep * e->radius / kCell) + 1;
        for (int i = 0; i <= k; ++i) {
          const double phi = a - (e->direction > 0 ? 1 : -1) * sweep * i / k;
          pts.push_back({e->cx + e->radius * std::cos(phi), e->cy + e->radius * std::sin(phi)});
        }
      }
      for (const Pt& q : pts) Stamp(cover_, q.x, q.y, kR + kCell);
    }
  }
  // Reachable cells left uncovered: their area and one of them.
  double Missed(Pt& where) const {
    int n = 0;
    for (int j = 0; j < ny_; ++j)
      for (int i = 0; i < nx_; ++i)
        if (reach_[Index(i, j)] && !cover_[Index(i, j)] && Depth(X(i), Y(j)) > 0) {
          if (n++ == 0) where = {X(i), Y(j)};
        }
    return n * kCell * kCell;
  }

 private:
  static constexpr double kCell = 0.1;
  double X(int i) const { return x0_ + i * kCell; }
  double Y(int j) const { return y0_ + j * kCell; }
  size_t Index(int i, int j) const { return size_t(j) * nx_ + i; }
  void Stamp(std::vector<unsigned char>& grid, double x, double y, double r) const {
    const int j0 = std::max(0, static_cast<int>(std::ceil((y - r - y0_) / kCell)));
    const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((y + r - y0_) / kCell)));
    for (int j = j0; j <= j1; ++j) {
      const double h = std::sqrt(std::max(0.0, r * r - (Y(j) - y) * (Y(j) - y)));
      const int i0 = std::max(0, static_cast<int>(std::ceil((x - h - x0_) / kCell)));
      const int i1 = std::min(nx_ - 1, static_cast<int>(std::floor((x + h - x0_) / kCell)));
      for (int i = i0; i <= i1; ++i) grid[Index(i, j)] = 1;
    }
  }
  std::vector<Pt> outer_;
  std::vector<MedialCircle> islands_;
  double x0_, y0_;
  int nx_, ny_;
  std::vector<unsigned char> reach_, cover_;
};

// Wherever the tool fits, the level is swept: the circles stop where the
// clearance falls below Rmin, so corners, a neck too narrow for circles and
// the sliver between a wall and an island near it are left to the passes
// along the walls.
TEST_F(MedialAxisTest, EveryPlaceTheToolReachesIsSwept) {
  struct Case {
    const char* name;
    std::vector<Pt> outer;
    std::vector<MedialCircle> islands;
  };
  const Case cases[] = {
      {"rectangle", Rect(0, 0, 60, 40), {}},
      {"acute corner", {{0, 0}, {60, 0}, {0, 25}}, {}},
      {"two rooms joined by a neck narrower than the tool and 2 Rmin",
       {{0, 0}, {30, 0}, {30, 10}, {45, 10}, {45, 0}, {75, 0}, {75, 30}, {45, 30}, {45, 20.6}, {30, 20.6}, {30, 30},
        {0, 30}},
       {}},
      {"island 4 mm off a wall", Rect(0, 0, 80, 50), {{40, 14, 10}}},
      {"L pocket", LShape(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CContour*> loops{Polygon(c.outer)};
    for (const MedialCircle& i : c.islands) loops.push_back(Circle(i.x, i.y, i.r));
    CContour* path = Run(loops, Params());
    ASSERT_NE(path, nullptr);
    LevelCoverage coverage(c.outer, c.islands);
    coverage.AddFeedMoves(path);
    Pt where{0, 0};
    EXPECT_EQ(coverage.Missed(where), 0.0) << "first at X" << where.x << " Y" << where.y;
  }
}

// The passes along the walls: one closed loop per wall, the whole of the
// tool-centre boundary (clockwise) and of the island's offset (counter-
// clockwise), the walls on their left as the crescents run.
TEST_F(MedialAxisTest, AreasEndWithALoopAlongEachWall) {
  std::vector<CContour*> loops{Polygon(Rect(0, 0, 100, 60)), Circle(50, 30, 10)};
  for (CContour* l : loops) keep.push_back(l);
  CRegionNode node(CopyContour(loops[0]));
  node.SetParams(1, kZ, 2, 1, 1, 5, 0.4 * kR, kR, 3, 0, 0, 0, 1, 0, 0);
  node.islands.Append(CopyContour(loops[1]));
  node.BuildIslandOffsets();
  node.MedialAxisClearing();
  int outer = 0, island = 0;
  for (CNode* n = node.passes.Head(); n; n = n->next) {
    CContour* pass = n->As<CContour>();
    bool onWalls = pass->Count() > 0;
    double length = 0, area2 = 0;
    for (CNode* m = pass->elements.Head(); m && onWalls; m = m->next) {
      const CElement* e = m->As<CElement>();
      for (const Pt& q : Samples(e)) onWalls = onWalls && std::fabs(DepthInside(loops, q.x, q.y) - kR) < 1e-6;
      if (e->type == 'L') {
        length += std::hypot(e->ex - e->sx, e->ey - e->sy);
        area2 += e->sx * e->ey - e->ex * e->sy;
      } else {
        length += 2 * M_PI * e->radius;
        area2 += e->direction > 0 ? -1 : 1;  // a full circle: its sense alone
      }
    }
    if (!onWalls) continue;
    double sx, sy, ex, ey;
    pass->GetStartPoint(sx, sy);
    pass->GetEndPoint(ex, ey);
    EXPECT_NEAR(std::hypot(ex - sx, ey - sy), 0, 1e-6);
    if (std::fabs(length - 280) < 1e-3) {
      ++outer;
      EXPECT_LT(area2, 0) << "the boundary runs clockwise";
    } else if (std::fabs(length - 2 * M_PI * 15) < 1e-3) {
      ++island;
      EXPECT_GT(area2, 0) << "the island runs counter-clockwise";
    }
  }
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(island, 1);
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
