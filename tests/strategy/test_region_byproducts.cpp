// What the level driver leaves in the machining region besides the path:
// the volumes the nodes machined (their solids made when asked for), the
// end points of the open finishing pieces, the rest contours of a profile
// extraction; and the plunge-milling paths it makes when asked for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "operation/LevelVolume.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Threads.h"
#include "setup/SPID.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"
#include "strategy/RegionRest.h"
#include "tests/strategy/LoopFixtures.h"

using namespace region_contour;

namespace {

CMathFacade g_math;
constexpr double kZ = -5.0;
constexpr double kR = 5.0;
constexpr double kPi = 3.14159265358979323846;
// the level's depth: approach height 2 less the level less the clearance 1
constexpr double kDepth = 2 - kZ - 1;

using loop_fixtures::Pt;
std::vector<Pt> Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

RegionPathParams Params(int cycle, int mode, double allowance) {
  RegionPathParams p = loop_fixtures::LevelParams(cycle, kZ, kR);
  p.mode = mode;
  p.sideAllowance = allowance;
  return p;
}

double Area(CContour* c) {
  MbContour* k = g_math.ToMbContour(c, 1);
  double a = k ? std::fabs(k->OrientedArea()) : 0;
  g_math.ReleaseContour(k);
  c->kernelContour = nullptr;
  return a;
}

// A pocket 100 x 60 (its own elements: the reference outline, all of it
// unless openTop leaves the top side out: that side lies on the stock),
// with a round island of radius 10 in the middle when asked for.
CContour* Pocket(bool island, bool openTop = false) {
  CContour* s = NewContour();
  s->zLevel = kZ;
  CContour* outer = loop_fixtures::Polygon(Rect(0, 0, 100, 60), kZ);
  s->children.Append(outer);
  int i = 0;
  for (CNode* n = outer->elements.Head(); n; n = n->next, ++i)
    if (!(openTop && i == 2)) s->elements.Append(n->As<CElement>()->Clone());
  if (island) {
    CContour* c = loop_fixtures::Circle(50, 30, 10, kZ);
    s->children.Append(c);
    s->AppendCopy(c);
  }
  return s;
}

class RegionByProducts : public ::testing::Test {
 protected:
  void TearDown() override {
    for (CContour* c : keep) FreeContour(c);
    ClearRegionPlungePoints();
    ClearRestContours();
    g_math.ReleaseAllContours();
  }
  CContour* Run(CContour* section, const RegionPathParams& p, MbSolid* levelSolid = nullptr) {
    keep.push_back(section);
    unsigned char failure = 0;
    CContour* r = CreateRegionPath(op.pRegion, section, levelSolid, failure, p);
    if (r) keep.push_back(r);
    return r;
  }
  CMill op;
  std::vector<CContour*> keep;
};

// ------------------------------------------------------------------ machined volumes

// The pocket's volume is the outline the tool swept (corners rounded by the
// tool radius) over the level's depth, less the island; roughing with an
// allowance leaves it on the walls and round the island.
TEST_F(RegionByProducts, MachinedVolumeIsTheSweptOutlineLessTheIslands) {
  const double corners = (4 - kPi) * kR * kR;
  struct Case {
    const char* name;
    double allowance;
    double area;
  } cases[] = {
      {"no allowance", 0, 100 * 60 - corners - kPi * 10 * 10},
      // walls 1 in (corner radius 4), island 1 out
      {"allowance 1", 1, 98 * 58 - (4 - kPi) * 16 - kPi * 11 * 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op.pRegion->ReleaseSolids();
    ASSERT_NE(Run(Pocket(true), Params(1, 1, c.allowance)), nullptr);
    ASSERT_EQ(op.pRegion->listLastLevelVolumes.Count(), 1);
    CNodeList& last = op.pRegion->LastLevelSolids();
    ASSERT_EQ(last.Count(), 1);
    MbSolid* s = last.Head()->As<MbSolid>();
    EXPECT_NEAR(g_math.SolidVolume(s), c.area * kDepth, 0.002 * c.area * kDepth);
    double maxX, maxY, maxZ, minX, minY, minZ;
    g_math.SolidBoxLSC(s, maxX, maxY, maxZ, minX, minY, minZ);
    EXPECT_NEAR(minZ, kZ, 1e-6);
    EXPECT_NEAR(maxZ, kZ + kDepth, 1e-6);
    EXPECT_NEAR(minX, c.allowance, 1e-6);
    EXPECT_NEAR(maxY, 60 - c.allowance, 1e-6);
  }
}

// Every level adds its volumes; the last level's list holds only its own.
TEST_F(RegionByProducts, LevelsAddTheirVolumesAndTheLastLevelKeepsItsOwn) {
  ASSERT_NE(Run(Pocket(false), Params(1, 1, 0)), nullptr);
  CContour* second = Pocket(false);
  second->Move(200, 0, 0);
  second->children.Head()->As<CContour>()->Move(200, 0, 0);
  ASSERT_NE(Run(second, Params(1, 1, 0)), nullptr);
  EXPECT_EQ(op.pRegion->listLayerVolumes.Count(), 2);
  CNodeList& all = op.pRegion->LayerSolids();
  ASSERT_EQ(all.Count(), 2);
  CNodeList& last = op.pRegion->LastLevelSolids();
  ASSERT_EQ(last.Count(), 1);
  EXPECT_EQ(last.Head()->Ptr(), all.Tail()->Ptr());
  double maxX, maxY, maxZ, minX, minY, minZ;
  g_math.SolidBoxLSC(all.Head()->As<MbSolid>(), maxX, maxY, maxZ, minX, minY, minZ);
  EXPECT_NEAR(maxX, 100, 1e-6);
  g_math.SolidBoxLSC(last.Head()->As<MbSolid>(), maxX, maxY, maxZ, minX, minY, minZ);
  EXPECT_NEAR(minX, 200, 1e-6);
  // asked again: the same solids, none made twice
  EXPECT_EQ(op.pRegion->LayerSolids().Count(), 2);
}

// ------------------------------------------------------------------ finishing end points

// With an allowance left, the open wall chain's two ends (the walls meet the
// stock side at the top corners) go to the region; an allowance of 0.001
// still finishes the walls but leaves no points.
TEST_F(RegionByProducts, FinishingEndPointsWhenAnAllowanceIsLeft) {
  for (double allowance : {0.5, 0.001}) {
    SCOPED_TRACE(allowance);
    op.pRegion->ReleaseSolids();
    ASSERT_NE(Run(Pocket(false, true), Params(1, 0, allowance)), nullptr);
    CNodeList& points = op.pRegion->listLayerPoints;
    if (allowance <= 0.001) {
      EXPECT_EQ(points.Count(), 0);
      continue;
    }
    ASSERT_EQ(points.Count(), 2);
    std::vector<double> xs;
    for (CNode* n = points.Head(); n; n = n->next) {
      const RegionPointRecord* q = n->As<RegionPointRecord>();
      EXPECT_NEAR(q->y, 60, 1e-6);
      EXPECT_NEAR(q->z, kZ, 1e-6);
      xs.push_back(q->x);
    }
    EXPECT_NEAR(std::fabs(xs[0] - xs[1]), 100, 1e-6);
  }
}

// ------------------------------------------------------------------ rest contours

// Profile extraction makes no path; the rest contours go to the region at
// the level's depth, tied to the level solid: the four corners the tool
// cannot reach and the region itself (no pass cleared it).
TEST_F(RegionByProducts, ProfileExtractionLeavesTheRestContours) {
  const MbSNameMaker names(503);
  MbSolid* level = MakeBoxSolid({0, 0, -20}, {100, 60, kZ}, names);
  g_math.RecordSolid(level);
  EXPECT_EQ(Run(Pocket(true), Params(-1, 1, 0), level), nullptr);
  CNodeList& rest = op.pRegion->listLayerContours;
  EXPECT_EQ(RestContours().Count(), 0);  // the scratch list is left empty
  ASSERT_GT(rest.Count(), 0);
  int corners = 0, whole = 0;
  const double corner = (1 - kPi / 4) * kR * kR;
  for (CNode* n = rest.Head(); n; n = n->next) {
    CContour* c = n->As<CContour>();
    EXPECT_EQ(c->SolidRef(), level);
    EXPECT_NEAR(c->zLevel, kDepth, 1e-9);
    const double a = Area(c);
    if (std::fabs(a - corner) < 0.01) {
      double minX, maxX, minY, maxY;
      c->GetBox(minX, maxX, minY, maxY);
      EXPECT_TRUE((minX < 1e-6 || maxX > 100 - 1e-6) && (minY < 1e-6 || maxY > 60 - 1e-6));
      EXPECT_LT(maxX - minX, kR + 1e-6);
      ++corners;
    } else if (std::fabs(a - (6000 - 4 * corner)) < 0.1) {
      ++whole;
    }
  }
  EXPECT_EQ(corners, 4);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(rest.Count(), 5);
  g_math.DeleteSolid(level);
}

// ------------------------------------------------------------------ levels side by side

// Every move of a path and every plunge point, bit for bit.
std::string Text(const CContour* path) {
  std::string text;
  char line[256];
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    std::snprintf(line, sizeof line, "%c %a %a %a %a %a %a %a %a %d %a\n", e->type, e->sx, e->sy, e->sz, e->ex, e->ey,
                  e->ez, e->cx, e->cy, int(e->isSour), e->feed);
    text += line;
  }
  return text;
}
std::string PlungeText() {
  std::string text;
  char line[128];
  for (CNode* n = RegionPlungePoints().Head(); n; n = n->next)
    if (const RegionPoint* q = n->As<RegionPoint>()) {
      std::snprintf(line, sizeof line, "%a %a %a %d\n", q->x, q->y, q->z, int(q->tag));
      text += line;
    }
  return text;
}

// Levels computed on threads at the same time, each handed its own output,
// give the paths and plunge points they give computed one after another,
// and the volumes and end points they leave in the region then; the region
// itself is left alone.
TEST_F(RegionByProducts, LevelsComputedSideBySideGiveWhatTheyGiveInTurn) {
  struct Level {
    int cycle;
    bool island, openTop;
    double dx;
  };
  const std::vector<Level> levels = {{1, true, true, 0},  {0, true, false, 150}, {2, false, true, 300},
                                     {1, false, false, 450}, {0, false, true, 600}, {2, true, true, 750},
                                     {1, true, false, 900},  {0, true, true, 1050}};
  auto section = [&](const Level& l) {
    CContour* s = Pocket(l.island, l.openTop);
    s->Move(l.dx, 0, 0);
    for (CNode* n = s->children.Head(); n; n = n->next) n->As<CContour>()->Move(l.dx, 0, 0);
    return s;
  };
  struct Made {
    std::string path, plunges;
    size_t volumes = 0, endPoints = 0;
  };
  std::vector<Made> inTurn(levels.size()), sideBySide(levels.size());
  GetSPID();  // the setup the levels read (the safety plane) is there before them
  for (size_t i = 0; i < levels.size(); ++i) {
    ClearRegionPlungePoints();
    const int points = op.pRegion->listLayerPoints.Count();
    CContour* r = Run(section(levels[i]), Params(levels[i].cycle, 0, 0.5));
    ASSERT_NE(r, nullptr);
    inTurn[i] = {Text(r), PlungeText(), size_t(op.pRegion->listLastLevelVolumes.Count()),
                 size_t(op.pRegion->listLayerPoints.Count() - points)};
  }
  ClearRegionPlungePoints();
  const int volumesBefore = op.pRegion->listLayerVolumes.Count();
  const int pointsBefore = op.pRegion->listLayerPoints.Count();
  std::vector<CContour*> sections;
  for (const Level& l : levels) sections.push_back(section(l));
  zavek::os::ForEachOnThreads(levels.size(), 4, [&](size_t i) {
    RegionLevelOutput out;
    RegionPathParams p = Params(levels[i].cycle, 0, 0.5);
    p.output = &out;
    unsigned char failure = 0;
    ClearRegionPlungePoints();
    CContour* r = CreateRegionPath(op.pRegion, sections[i], nullptr, failure, p);
    sideBySide[i] = {r ? Text(r) : std::string(), PlungeText(), out.volumes.size(), out.endPoints.size()};
    ClearRegionPlungePoints();
    FreeContour(r);
    for (CLevelVolume* v : out.volumes) delete v;
    for (RegionPointRecord* q : out.endPoints) delete q;
  });
  for (CContour* s : sections) keep.push_back(s);
  for (size_t i = 0; i < levels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(inTurn[i].path.empty());
    EXPECT_EQ(sideBySide[i].path, inTurn[i].path);
    EXPECT_EQ(sideBySide[i].plunges, inTurn[i].plunges);
    EXPECT_EQ(sideBySide[i].volumes, inTurn[i].volumes);
    EXPECT_EQ(sideBySide[i].endPoints, inTurn[i].endPoints);
  }
  EXPECT_EQ(op.pRegion->listLayerVolumes.Count(), volumesBefore);
  EXPECT_EQ(op.pRegion->listLayerPoints.Count(), pointsBefore);
}

// ------------------------------------------------------------------ plunge milling

int Plunges(CContour* path) {
  int n = 0;
  for (CNode* e = path->elements.Head(); e; e = e->next) {
    const CElement* el = e->As<CElement>();
    if (el->type == 'L' && !el->isSour && std::fabs(el->sx - el->ex) < 1e-9 && std::fabs(el->sy - el->ey) < 1e-9 &&
        el->sz > el->ez + 1)
      ++n;
  }
  return n;
}

// A plunge step factor above 0.09 turns every pass into plunges spaced that
// many tool radii apart along it; up to 0.09 the passes stay as they are.
TEST_F(RegionByProducts, PlungeMillingOnlyWhenTheFactorAsksForIt) {
  CContour* plain = Run(Pocket(false), Params(1, 1, 0));
  ASSERT_NE(plain, nullptr);
  RegionPathParams p = Params(1, 1, 0);
  p.plungeStepFactor = 0.09;
  CContour* same = Run(Pocket(false), p);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Count(), plain->Count());
  EXPECT_EQ(Plunges(same), Plunges(plain));
  p.plungeStepFactor = 1;
  CContour* plunged = Run(Pocket(false), p);
  ASSERT_NE(plunged, nullptr);
  // the first loop alone (90 x 50 round the tool centre) takes 280 / 5 plunges
  EXPECT_GT(Plunges(plunged), 56);
  EXPECT_GT(Plunges(plunged), Plunges(plain) + 50);
}

}  // namespace
