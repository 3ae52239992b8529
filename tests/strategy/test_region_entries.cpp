// Region clearing with the operation's entries: the ramp along the node's
// first loop where a helix would not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "operation/LevelVolume.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "operation/Region3D.h"
#include "setup/SPID.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"

using namespace region_contour;

namespace {

constexpr double kZ = -5.0;

class PlungingMill : public CMill {
 public:
  CParamPlungeZ* GetPlungeZ() override { return &record; }
  CParamPlungeZ record;
};

CContour* Rectangle(double x0, double y0, double x1, double y1) {
  CContour* c = NewContour();
  const double p[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (int i = 0; i < 4; ++i) AddLine(c, p[i][0], p[i][1], kZ, p[i + 1][0], p[i + 1][1], kZ, 0);
  c->zLevel = kZ;
  return c;
}

class RegionEntriesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (CContour* c : keep) FreeContour(c);
    ClearRegionPlungePoints();
    CMathFacade().ReleaseAllContours();
  }
  CContour* Run(CMill& op, unsigned char fromCentre, double levelShift = 0) {
    return Path(op, 80, fromCentre, levelShift, false, keep);
  }
  // The level's path over an 80 x height rectangle; the section and the
  // path go into `owned`.
  static CContour* Path(CMill& op, double height, unsigned char fromCentre, double levelShift,
                        bool besideOthers, std::vector<CContour*>& owned, int cycleType = 1) {
    CContour* loop = Rectangle(0, 0, 80, height);
    CContour* section = NewContour();
    section->zLevel = kZ;
    section->children.Append(loop);
    section->AppendCopy(loop);
    owned.push_back(section);
    RegionPathParams p;
    p.z = kZ;
    p.zApproach = 2;
    p.clearance = 1;
    p.approachGap = 1;
    p.rapidMinDist = 5;
    p.toolRadius = 5;
    p.step = 3;
    p.cycleType = cycleType;
    p.mode = 1;
    p.orderFlag = fromCentre;
    p.levelShift = levelShift;
    // a level computed beside others: what it leaves for the region is kept
    // apart (and dropped here)
    RegionLevelOutput apart;
    if (besideOthers) p.output = &apart;
    unsigned char failure = 0;
    CContour* r = CreateRegionPath(op.pRegion, section, nullptr, failure, p);
    for (CLevelVolume* v : apart.volumes) delete v;
    for (RegionPointRecord* point : apart.endPoints) delete point;
    if (r) owned.push_back(r);
    return r;
  }
  std::vector<CContour*> keep;
};

// At the corner where the outer loop starts the helix would cut the wall:
// the fit test asks for the ramp along that loop.
TEST_F(RegionEntriesTest, RampFollowsTheFirstLoopDownToTheLevel) {
  PlungingMill op;
  op.record.isHelix = 1;
  op.record.isOwnFeed = 0;
  op.record.Angle = 5;
  CContour* path = Run(op, 0);
  // the choice is the entry's own: the operation's record, which levels on
  // other threads read, stays as it was
  EXPECT_EQ(op.record.isHelixNotRamp, 1);
  ASSERT_NE(path, nullptr);
  double lowest = 1e9;
  int sloped = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    EXPECT_NE(e->type, 'S');
    if (e->type == 'L' && std::fabs(e->sz - e->ez) > 1e-9 &&
        (std::fabs(e->sx - e->ex) > 1e-9 || std::fabs(e->sy - e->ey) > 1e-9)) {
      ++sloped;
      lowest = std::min(lowest, e->ez);
    }
  }
  EXPECT_GT(sloped, 3);
  EXPECT_NEAR(lowest, kZ, 1e-6);
}

// The level's path is computed lifted by the section lift: a helix, a
// pendulum or a ramp still goes down to the level of the first pass, so that
// the pass goes on from where the entry ends, without leaving the material
// and coming down again.
TEST_F(RegionEntriesTest, EveryEntryEndsWhereTheFirstPassBegins) {
  struct Case {
    const char* name;
    int segments;     // 0: arcs; 2: a pendulum
    double diameter;  // small: a helix fits; large: a ramp along the loop
  };
  for (const Case& c : {Case{"ramp", 0, 200}, Case{"helix", 0, 4}, Case{"pendulum", 2, 4}}) {
    SCOPED_TRACE(c.name);
    PlungingMill op;
    op.record.isHelix = 1;
    op.record.isOwnFeed = 0;
    op.record.Angle = 5;
    op.record.Diameter = c.diameter;
    op.record.isSegments = c.segments > 0;
    op.record.SegmentsPerTurn = c.segments > 0 ? c.segments : 8;
    CContour* path = Run(op, 1, 0.05);
    ASSERT_NE(path, nullptr);
    double lowest = 1e9;
    for (CNode* n = path->elements.Head(); n && lowest > kZ + 1e-6; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->type != 'L' && e->type != 'A') continue;
      EXPECT_LE(e->ez, e->sz + 1e-9) << "the entry goes up from " << e->sz << " before the level is reached";
      lowest = std::min(lowest, e->ez);
    }
    EXPECT_NEAR(lowest, kZ, 1e-6);
  }
}

// Moves of a path as text: the type and both ends of each element.
std::string MovesOf(const CContour* path) {
  std::string out;
  if (!path) return out;
  char buf[160];
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    std::snprintf(buf, sizeof buf, "%c %.6f %.6f %.6f %.6f %.6f %.6f\n", e->type, e->sx, e->sy, e->sz, e->ex, e->ey,
                  e->ez);
    out += buf;
  }
  return out;
}

// Levels computed side by side on threads share the operation and its entry
// record, as the Z-level's levels do: each level's entry is its own fit
// test's, a helix in the wide rectangle and the ramp along the loop in the
// narrow one (medial-axis clearing), the same moves as computed alone, and
// the operation's record is never written.
TEST_F(RegionEntriesTest, LevelsOnThreadsEachTakeTheirOwnEntry) {
  // the setup the levels read (made on first use otherwise, by the first
  // level: the Z-level's levels always have one)
  ASSERT_NE(GetSPID(), nullptr);
  PlungingMill op;
  op.record.isHelix = 1;
  op.record.isOwnFeed = 0;
  op.record.Angle = 5;
  op.record.Diameter = 4;
  const double heights[2] = {60, 12};
  std::string alone[2];
  for (int k = 0; k < 2; ++k) {
    alone[k] = MovesOf(Path(op, heights[k], 1, 0, true, keep, 3));
    ASSERT_FALSE(alone[k].empty());
  }
  auto hasHelix = [](const std::string& moves) {
    return moves.rfind("S ", 0) == 0 || moves.find("\nS ") != std::string::npos;
  };
  ASSERT_TRUE(hasHelix(alone[0])) << "a helix in the wide rectangle";
  ASSERT_FALSE(hasHelix(alone[1])) << "a ramp in the narrow one";
  ASSERT_EQ(op.record.isHelixNotRamp, 1);

  constexpr int kThreads = 8, kRounds = 6;
  std::vector<std::string> got(kThreads * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::vector<CContour*> owned;
        got[size_t(t * kRounds + r)] = MovesOf(Path(op, heights[t % 2], 1, 0, true, owned, 3));
        for (CContour* c : owned) FreeContour(c);
        ClearRegionPlungePoints();
        CMathFacade().ReleaseAllContours();
      }
    });
  for (std::thread& t : threads) t.join();
  int wrong = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r) wrong += got[size_t(t * kRounds + r)] != alone[t % 2];
  EXPECT_EQ(wrong, 0) << "of " << kThreads * kRounds << " levels computed on threads";
  EXPECT_EQ(op.record.isHelixNotRamp, 1) << "the operation's record written by the levels";
}

}  // namespace
