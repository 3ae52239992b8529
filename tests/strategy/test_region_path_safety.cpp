// Every clearing scheme and entry over small pockets (60 x 40, tool R 5),
// checked by the path audit: no feed move within the tool radius of a wall,
// no rapid into material below the approach height, the tool-centre area of
// the level covered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "operation/Region3D.h"
#include "strategy/MedialAxis.h"
#include "strategy/RegionCoverage.h"
#include "strategy/RegionGuard.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"
#include "tests/strategy/PathAudit.h"

using namespace region_contour;
namespace pa = path_audit;

namespace {

constexpr double kZ = -5.0;
constexpr double kR = 5.0;
constexpr double kApproach = 2.0;

CContour* ToContour(const pa::Loop& l) {
  CContour* c = NewContour();
  if (l.r > 0 && l.cx2 > l.cx) {
    // a slot: its sides and its round ends, counter-clockwise
    const double y0 = l.cy - l.r, y1 = l.cy + l.r;
    AddLine(c, l.cx, y0, kZ, l.cx2, y0, kZ, 0);
    c->elements.Append(NewArc(l.cx2, l.cy, l.r, l.cx2, y0, l.cx2, y1, kZ, -1, 0));
    AddLine(c, l.cx2, y1, kZ, l.cx, y1, kZ, 0);
    c->elements.Append(NewArc(l.cx, l.cy, l.r, l.cx, y1, l.cx, y0, kZ, -1, 0));
  } else if (l.r > 0) {
    CElement* e = NewArc(l.cx, l.cy, l.r, l.cx + l.r, l.cy, l.cx + l.r, l.cy, kZ, -1, 0);
    e->type = 'C';
    c->elements.Append(e);
  } else {
    for (size_t i = 0; i < l.poly.size(); ++i) {
      const pa::P2& a = l.poly[i];
      const pa::P2& b = l.poly[(i + 1) % l.poly.size()];
      AddLine(c, a.x, a.y, kZ, b.x, b.y, kZ, 0);
    }
  }
  c->zLevel = kZ;
  return c;
}

CContour* Section(const pa::Region& g) {
  CContour* s = NewContour();
  s->zLevel = kZ;
  std::vector<CContour*> loops{ToContour(g.outer)};
  for (const pa::Loop& i : g.islands) loops.push_back(ToContour(i));
  for (CContour* l : loops) {
    s->children.Append(l);
    s->AppendCopy(l);
  }
  return s;
}

// Arcs a controller cannot read as planned when written by their radius:
// wider than a quarter circle (near a half circle the centre is ill fixed) or
// with an end off the circle.
int IllPosedArcs(const CContour* path, std::string& first) {
  int bad = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->type == 'C') {
      ++bad;
      if (first.empty()) first = "full circle";
      continue;
    }
    if (e->type != 'A') continue;
    double rs = std::hypot(e->sx - e->cx, e->sy - e->cy), re = std::hypot(e->ex - e->cx, e->ey - e->cy);
    double a = std::atan2(e->sy - e->cy, e->sx - e->cx), b = std::atan2(e->ey - e->cy, e->ex - e->cx);
    double sweep = e->direction > 0 ? a - b : b - a;
    while (sweep < 0) sweep += 2 * M_PI;
    if (sweep < 1e-9) sweep = 2 * M_PI;
    if (std::fabs(rs - e->radius) > 1e-6 || std::fabs(re - e->radius) > 1e-6 || sweep > M_PI / 2 + 1e-6) {
      ++bad;
      if (first.empty())
        first = "arc r " + std::to_string(e->radius) + " ends at " + std::to_string(rs) + ", " +
                std::to_string(re) + ", sweep " + std::to_string(sweep);
    }
  }
  return bad;
}

class PlungingMill : public CMill {
 public:
  CParamPlungeZ* GetPlungeZ() override { return &record; }
  CParamPlungeZ record;
};

enum Entry { kPlunge, kHelix, kRamp };

RegionPathParams Params(int cycle, unsigned char fromCentre) {
  RegionPathParams p;
  p.z = kZ;
  p.zApproach = kApproach;
  p.clearance = 1;
  p.approachGap = 1;
  p.rapidMinDist = 5;
  p.toolRadius = kR;
  p.step = 0.6 * kR;
  p.cycleType = cycle;
  p.orderFlag = fromCentre;
  p.mode = 1;
  return p;
}

pa::Region Pocket() {
  pa::Region g;
  g.outer = pa::Box(0, 0, 60, 40);
  return g;
}
pa::Region WithIsland(pa::Loop island) {
  pa::Region g = Pocket();
  g.islands.push_back(island);
  return g;
}

class RegionPathSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MedialAxisSettings& s = CurrentMedialAxisSettings();
    s = MedialAxisSettings();
    s.step = 0.6 * kR;
    s.Rmin = 0.5;
    s.rmax = 1.5;
    s.lmin = 3.75;
  }
  void TearDown() override {
    for (CContour* c : keep) FreeContour(c);
    ClearRegionPlungePoints();
    CMathFacade().ReleaseAllContours();
    CurrentMedialAxisSettings() = MedialAxisSettings();
  }
  CContour* Run(const pa::Region& g, const RegionPathParams& p, Entry entry) {
    PlungingMill op;
    op.record.isHelix = entry != kPlunge;
    op.record.isOwnFeed = 0;
    op.record.Angle = 5;
    op.record.Diameter = entry == kRamp ? 40 : helixDiameter;  // a helix too wide to fit turns into a ramp
    CContour* section = Section(g);
    keep.push_back(section);
    unsigned char failure = 0;
    CContour* r = CreateRegionPath(op.pRegion, section, nullptr, failure, p);
    if (r) keep.push_back(r);
    return r;
  }
  std::vector<CContour*> keep;
  double helixDiameter = 4;
};

// A grid of round islands at the spacing over the pocket.
pa::Region Islands(double spacing, double r) {
  pa::Region g = Pocket();
  for (double y = spacing / 2 + 2; y < 40 - 2; y += spacing)
    for (double x = spacing / 2 + 2; x < 60 - 2; x += spacing) g.islands.push_back(pa::Round(x, y, r));
  return g;
}

struct Case {
  const char* name;
  pa::Region region;
};

std::vector<Case> Pockets() {
  pa::Region many = Pocket();
  return {
      {"plain", Pocket()},
      {"small round island", WithIsland(pa::Round(30, 20, 2))},
      {"small square island", WithIsland(pa::Box(28, 18, 32, 22))},
      {"round island", WithIsland(pa::Round(30, 20, 6))},
      {"L pocket", {pa::Poly({{0, 0}, {60, 0}, {60, 15}, {25, 15}, {25, 40}, {0, 40}}), {}}},
      {"24 islands, grown outlines overlapping", Islands(10, 1.5)},
      {"15 islands, grown outlines touching", Islands(12, 1)},
      {"8 islands, narrow channels", Islands(15, 2)},
      {"6 islands near the walls", Islands(20, 3)},
  };
}

// Zigzag rows end on both sides of an island smaller than the tool; the link
// between them must go round the island (or lift), never straight across.
TEST_F(RegionPathSafetyTest, ZigzagLinksGoRoundASmallIsland) {
  for (const pa::Loop& island : {pa::Round(30, 20, 2), pa::Box(28, 18, 32, 22), pa::Round(27, 22, 1.5)})
    for (unsigned char axisY : {0, 1}) {
      pa::Region g = WithIsland(island);
      RegionPathParams p = Params(0, 0);
      p.isAxisY = axisY;
      CContour* path = Run(g, p, kPlunge);
      ASSERT_NE(path, nullptr);
      pa::Report r = pa::Audit(path, g, kR, kZ, kApproach);
      EXPECT_EQ(r.gouges, 0) << "axis " << int(axisY) << " worst " << r.worstGouge << ": " << r.first;
      EXPECT_EQ(r.gaps, 0) << r.first;
      EXPECT_GE(r.coverage, 0.995);
    }
}

// Rows in a closed pocket are cleared by offset loops from the centre out:
// the level starts above the material, every pass is linked to the next and
// the whole level is swept.
TEST_F(RegionPathSafetyTest, RowsOfAPocketWithAnIslandStartAboveTheMaterialAndJoinUp) {
  for (const pa::Loop& island : {pa::Round(30, 20, 6), pa::Round(30, 20, 2), pa::Box(28, 18, 32, 22)})
    for (unsigned char centre : {0, 1}) {
      pa::Region g = WithIsland(island);
      CContour* path = Run(g, Params(2, centre), kPlunge);
      ASSERT_NE(path, nullptr);
      double sx = 0, sy = 0, sz = 0;
      path->GetStartPoint3D(sx, sy, sz);
      EXPECT_GE(sz, kApproach - 1e-6);
      pa::Report r = pa::Audit(path, g, kR, kZ, kApproach);
      EXPECT_EQ(r.gaps, 0) << r.first;
      EXPECT_EQ(r.badRapids, 0) << r.first;
      EXPECT_EQ(r.gouges, 0) << r.first;
      EXPECT_GE(r.coverage, 0.995);
    }
}

// Every scheme, order and entry over pockets with islands large and small,
// near the walls and in grids whose grown outlines touch or overlap: no feed
// move within the tool radius of a wall, no rapid into material, no gap, and
// the tool-centre area of the level swept (islands taking area must not take
// passes with them beyond it).
class EverySchemeTest : public RegionPathSafetyTest, public ::testing::WithParamInterface<int> {};

TEST_P(EverySchemeTest, KeepsOffTheWallsAndSweepsTheLevel) {
  const int cycle = GetParam();
  for (const Case& c : Pockets())
    for (unsigned char centre : {0, 1})
      for (Entry entry : {kPlunge, kHelix, kRamp}) {
        // the ramp follows the first loop whatever the order: one order, the
        // pockets with one island at most
        if (entry == kRamp && (centre || c.region.islands.size() > 1)) continue;
        SCOPED_TRACE(std::string(c.name) + " scheme " + std::to_string(cycle) + " centre " +
                     std::to_string(centre) + " entry " + std::to_string(int(entry)));
        CContour* path = Run(c.region, Params(cycle, centre), entry);
        ASSERT_NE(path, nullptr);
        pa::Report r = pa::Audit(path, c.region, kR, kZ, kApproach);
        EXPECT_EQ(r.gouges, 0) << "worst " << r.worstGouge << ": " << r.first;
        EXPECT_EQ(r.badRapids, 0) << r.first;
        EXPECT_EQ(r.gaps, 0) << r.first;
        EXPECT_GE(r.coverage, 0.995);
        std::string arc;
        EXPECT_EQ(IllPosedArcs(path, arc), 0) << arc;
      }
}

INSTANTIATE_TEST_SUITE_P(Schemes, EverySchemeTest, ::testing::Values(0, 1, 2, 3));

// Narrow pockets a little wider than the tool: a slot with round ends and a
// round blind hole. Every scheme cuts them to their ends and all round, and a
// helix too wide for them never becomes a rapid into the material.
class NarrowPocketTest : public RegionPathSafetyTest, public ::testing::WithParamInterface<int> {};

TEST_P(NarrowPocketTest, IsCutToItsEndsAndEnteredAtFeed) {
  const int cycle = GetParam();
  struct Narrow {
    const char* name;
    pa::Loop outer;
  };
  for (const Narrow& c : {Narrow{"slot 14 wide", pa::Slot(25, 75, 50, 7)}, Narrow{"hole D12", pa::Round(50, 30, 6)},
                          Narrow{"slot 11 wide", pa::Slot(10, 40, 20, 5.5)}})
    for (Entry entry : {kPlunge, kHelix}) {
      SCOPED_TRACE(std::string(c.name) + " scheme " + std::to_string(cycle) + " entry " + std::to_string(int(entry)));
      pa::Region g;
      g.outer = c.outer;
      helixDiameter = 8;
      CContour* path = Run(g, Params(cycle, 0), entry);
      ASSERT_NE(path, nullptr);
      pa::Report r = pa::Audit(path, g, kR, kZ, kApproach, 0.2);
      EXPECT_EQ(r.gouges, 0) << "worst " << r.worstGouge << ": " << r.first;
      EXPECT_EQ(r.badRapids, 0) << r.first;
      EXPECT_EQ(r.gaps, 0) << r.first;
      EXPECT_GE(r.materialCoverage, 0.998) << "missed near " << r.missed.x << " " << r.missed.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, NarrowPocketTest, ::testing::Values(0, 1, 2, 3));

// A pocket in a boss inside a pocket: the inner pocket is a region of its
// own and is cleared, the boss around it is not entered; the level is not
// given up where the inner pocket lies well inside the boss (a boss clear of
// the pocket's walls). An island of the inner pocket (a groove round a boss
// in the boss) stays an island of it: the tool keeps off it.
TEST_F(RegionPathSafetyTest, PocketInsideABossIsClearedToo) {
  struct Nested {
    const char* name;
    pa::Loop outer, boss;
    pa::Region inner;
  };
  pa::Region plainInner, groove;
  plainInner.outer = pa::Box(20, 12, 40, 28);
  groove.outer = pa::Box(25, 20, 95, 80);
  groove.islands.push_back(pa::Box(40, 35, 80, 65));
  const Nested cases[] = {
      {"boss near the walls", pa::Box(0, 0, 60, 40), pa::Box(12, 6, 48, 34), plainInner},
      {"boss clear of the walls", pa::Box(0, 0, 100, 80), pa::Box(30, 20, 70, 60), [] {
         pa::Region r;
         r.outer = pa::Box(40, 30, 60, 50);
         return r;
       }()},
      {"groove in the boss round an island", pa::Box(0, 0, 120, 100), pa::Box(15, 10, 105, 90), groove},
  };
  for (const Nested& c : cases) {
    SCOPED_TRACE(c.name);
    pa::Region g;
    g.outer = c.outer;
    g.islands.push_back(c.boss);
    CContour* section = Section(g);
    for (const pa::Loop& l : [&] {
           std::vector<pa::Loop> v{c.inner.outer};
           v.insert(v.end(), c.inner.islands.begin(), c.inner.islands.end());
           return v;
         }()) {
      CContour* loop = ToContour(l);
      section->children.Append(loop);
      section->AppendCopy(loop);
    }
    keep.push_back(section);
    unsigned char failure = 0;
    CContour* path = CreateRegionPath(nullptr, section, nullptr, failure, Params(1, 0));
    ASSERT_NE(path, nullptr);
    keep.push_back(path);
    int insideInner = 0, outside = 0;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      CElement* e = n->As<CElement>();
      if (e->isSour || std::fabs(e->sz - kZ) > 1e-6 || std::fabs(e->ez - kZ) > 1e-6) continue;
      for (const pa::P3& q : pa::Samples(e, 0.5)) {
        if (pa::Inside(c.inner.outer, q.x, q.y)) {
          ++insideInner;
          EXPECT_GE(pa::Clearance(c.inner, q.x, q.y), kR - 1e-3) << q.x << " " << q.y;
        } else {
          ++outside;
          EXPECT_GE(pa::Clearance(g, q.x, q.y), kR - 1e-3) << q.x << " " << q.y;
        }
      }
    }
    EXPECT_GT(insideInner, 0);
    EXPECT_GT(outside, 0);
  }
}

// A spindle or feed change ahead of a move the guard cuts away stays where
// the tool is next: the level starts from its first element.
TEST(RegionWallGuardTest, AChangeAheadOfACutMoveMovesWithTheTool) {
  pa::Region g = WithIsland(pa::Round(30, 20, 3));
  RegionWallGuard guard;
  CContour* outline = ToContour(g.outer);
  CContour* island = ToContour(g.islands[0]);
  guard.AddOutline(outline);
  guard.AddIsland(island);
  CContour* path = NewContour();
  path->elements.Append((new CElement)->Init(30, 20, kZ, 30, 20, kZ, 'R', 0));
  AddLine(path, 30, 20, kZ, 30, 38, kZ, 0);
  AddLine(path, 30, 38, kZ, 50, 38, kZ, 0);
  EXPECT_GT(guard.Apply(path, kR, 30, kApproach), 0);
  const CElement* head = path->elements.Head()->As<CElement>();
  ASSERT_EQ(head->type, 'R');
  const CElement* move = path->elements.Head()->next->As<CElement>();
  EXPECT_NEAR(head->sx, move->sx, 1e-9);
  EXPECT_NEAR(head->sy, move->sy, 1e-9);
  EXPECT_NEAR(head->sz, move->sz, 1e-9);
  EXPECT_GE(pa::Clearance(g, head->sx, head->sy), kR - 1e-3);
  for (CContour* c : {outline, island, path}) FreeContour(c);
  CMathFacade().ReleaseAllContours();
}

// The guard lets a tool centre stand exactly where it keeps the clearance
// from every wall inside the region: a grid over pockets (a plain one, one
// with a toothed side of many edges) with a round and a square island,
// against the exact distances, for a clearance within one cell of the walls'
// grid and for ones reaching over several.
TEST(RegionWallGuardTest, AllowsWhereTheClearanceIsKept) {
  std::vector<pa::P2> teeth{{0, 0}, {60, 0}, {60, 40}};
  for (int i = 1; i <= 40; ++i) teeth.push_back({60 - 1.5 * i, i % 2 ? 36.0 : 40.0});
  for (const pa::Loop& outer : {pa::Box(0, 0, 60, 40), pa::Poly(teeth)}) {
    SCOPED_TRACE(outer.poly.size());
    pa::Region g = WithIsland(pa::Round(20, 20, 6));
    g.outer = outer;
    g.islands.push_back(pa::Box(40, 12, 48, 28));
    RegionWallGuard guard;
    std::vector<CContour*> loops{ToContour(g.outer), ToContour(g.islands[0]), ToContour(g.islands[1])};
    guard.AddOutline(loops[0]);
    guard.AddIsland(loops[1]);
    guard.AddIsland(loops[2]);
    for (const double clearance : {0.4, 3.0, 8.0}) {
      int checked = 0;
      for (double x = -4; x <= 64; x += 0.7) {
        for (double y = -4; y <= 44; y += 0.7) {
          const double c = pa::Clearance(g, x, y);
          if (std::fabs(c - clearance) < 1e-3) continue;  // on the limit: either answer
          ++checked;
          EXPECT_EQ(guard.Allows(x, y, clearance), c > clearance) << x << " " << y << " clearance " << c << " of "
                                                                  << clearance;
        }
      }
      EXPECT_GT(checked, 5000);
      // a box the guard shows clear as a whole keeps the clearance all over
      int clear = 0;
      for (double x = -4; x <= 64; x += 1.3) {
        for (double y = -4; y <= 44; y += 1.3) {
          if (!guard.AllowsBox(x, y, x + 0.9, y + 0.6, clearance)) continue;
          ++clear;
          for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j)
              EXPECT_GT(pa::Clearance(g, x + 0.9 * i / 4, y + 0.6 * j / 4), clearance) << x << " " << y;
        }
      }
      if (clearance < 5) { EXPECT_GT(clear, 200); }
    }
    for (CContour* c : loops) FreeContour(c);
  }
  CMathFacade().ReleaseAllContours();
}

// An island whose side wiggles by two nearly straight arcs of a large
// radius, one bowed each way (a fitted curve of a section), running either
// way round, inside a pocket: the tool may not stand inside it, nor within
// the clearance of it, and stands free beside it. Boxed by the arcs' whole
// circles the island took the pocket's outline for a pocket inside it and
// let the tool in.
TEST(RegionWallGuardTest, AnIslandWithNearlyStraightArcsKeepsTheToolOut) {
  CContour* outline = ToContour(pa::Box(0, 0, 100, 60));
  for (const double radius : {150.0, 400.0}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::to_string(radius) + (reversed ? " reversed" : ""));
      // the island x 40..60, y 20..40; its right side from (60, 40) down to
      // (60, 30) by an arc bowed in and one bowed out, each by hundredths
      const double off = std::sqrt(radius * radius - 2.5 * 2.5);
      CContour* island = NewContour();
      if (!reversed) {
        AddLine(island, 40, 20, kZ, 40, 40, kZ, 0);
        AddLine(island, 40, 40, kZ, 60, 40, kZ, 0);
        island->elements.Append(NewArc(60 + off, 37.5, radius, 60, 40, 60, 35, kZ, -1, 0));
        island->elements.Append(NewArc(60 - off, 32.5, radius, 60, 35, 60, 30, kZ, 1, 0));
        AddLine(island, 60, 30, kZ, 60, 20, kZ, 0);
        AddLine(island, 60, 20, kZ, 40, 20, kZ, 0);
      } else {
        AddLine(island, 40, 20, kZ, 60, 20, kZ, 0);
        AddLine(island, 60, 20, kZ, 60, 30, kZ, 0);
        island->elements.Append(NewArc(60 - off, 32.5, radius, 60, 30, 60, 35, kZ, -1, 0));
        island->elements.Append(NewArc(60 + off, 37.5, radius, 60, 35, 60, 40, kZ, 1, 0));
        AddLine(island, 60, 40, kZ, 40, 40, kZ, 0);
        AddLine(island, 40, 40, kZ, 40, 20, kZ, 0);
      }
      island->zLevel = kZ;
      RegionWallGuard guard;
      guard.AddOutline(outline);
      guard.AddIsland(island);
      guard.Seal();
      struct Case {
        double x, y;
        bool allowed;
      };
      for (const Case& c : std::vector<Case>{{50, 30, false},
                                             {45, 36, false},
                                             {58, 25, false},
                                             {63, 34, false},
                                             {50, 17, false},
                                             {75, 30, true},
                                             {20, 30, true},
                                             {50, 50, true}})
        EXPECT_EQ(guard.Allows(c.x, c.y, kR), c.allowed) << c.x << " " << c.y;
      FreeContour(island);
    }
  }
  FreeContour(outline);
  CMathFacade().ReleaseAllContours();
}

// A box the guard refuses as a whole holds no allowed point: off the
// outline, or farther than the clearance off its open side; far boxes are
// refused (a move far off the region is cut without its samples), and a
// region of islands alone refuses nothing.
TEST(RegionWallGuardTest, RefusesOnlyBoxesWithNoAllowedPoint) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    pa::Region g = WithIsland(pa::Round(20, 20, 6));
    CContour* outline = ToContour(g.outer);
    for (CNode* n = outline->elements.Head(); n; n = n->next) {
      CElement* e = n->As<CElement>();
      e->isSour = open && std::fabs(e->sy) < 1e-9 && std::fabs(e->ey) < 1e-9;
    }
    CContour* island = ToContour(g.islands[0]);
    RegionWallGuard guard;
    guard.AddOutline(outline);
    guard.AddIsland(island);
    for (const double clearance : {0.4, 5.0}) {
      int refused = 0;
      for (double x = -20; x <= 80; x += 1.7)
        for (double y = -20; y <= 60; y += 1.7) {
          if (!guard.RefusesBox(x, y, x + 1.5, y + 1.1, clearance)) continue;
          ++refused;
          for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j)
              EXPECT_FALSE(guard.Allows(x + 1.5 * i / 4, y + 1.1 * j / 4, clearance)) << x << " " << y;
        }
      EXPECT_GT(refused, 500);
      EXPECT_TRUE(guard.RefusesBox(-900, -900, -800, -850, clearance));
      // beside the open side within the clearance: not refused
      EXPECT_EQ(guard.RefusesBox(20, -clearance + 0.2, 22, -clearance + 0.3, clearance), !open);
    }
    RegionWallGuard islandsOnly;
    islandsOnly.AddIsland(island);
    EXPECT_FALSE(islandsOnly.RefusesBox(-900, -900, -800, -850, 1.0));
    FreeContour(outline);
    FreeContour(island);
  }
  CMathFacade().ReleaseAllContours();
}

// A rapid descent onto a point the tool may not reach (a traced loop that
// starts over an island) goes with the cut moves it led to: no rapid ends
// below the safety plane within the tool radius of a wall, and the moves
// left are joined by lifts.
TEST(RegionWallGuardTest, ARapidDescentOverAnIslandGoesWithItsCutMoves) {
  pa::Region g = WithIsland(pa::Round(30, 20, 4));
  RegionWallGuard guard;
  CContour* outline = ToContour(g.outer);
  CContour* island = ToContour(g.islands[0]);
  guard.AddOutline(outline);
  guard.AddIsland(island);
  constexpr double kSafe = 30;
  CContour* path = NewContour();
  AddLine(path, 8, 8, kZ, 8, 30, kZ, 0);
  AddLine(path, 8, 30, kZ, 8, 30, kSafe, 1);
  AddLine(path, 8, 30, kSafe, 30, 20, kSafe, 1);
  AddLine(path, 30, 20, kSafe, 30, 20, kApproach, 1);
  AddLine(path, 30, 20, kApproach, 30, 20, kZ, 0);
  AddLine(path, 30, 20, kZ, 50, 20, kZ, 0);
  EXPECT_GT(guard.Apply(path, kR, kSafe, kApproach), 0);
  bool reachedRight = false;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->type != 'L') continue;
    if (e->ez < kSafe - 1e-6) {
      EXPECT_GE(pa::Clearance(g, e->ex, e->ey), kR - 1e-3) << e->ex << " " << e->ey;
    }
    reachedRight = reachedRight || std::fabs(e->ex - 50) < 1e-6;
  }
  EXPECT_TRUE(reachedRight);
  for (CContour* c : {outline, island, path}) FreeContour(c);
  CMathFacade().ReleaseAllContours();
}

// How many loops of a level's section lie round a point (odd: the point is
// in the level's area).
int LoopsAround(const CContour* section, double x, double y) {
  int around = 0;
  for (CNode* n = section->children.Head(); n; n = n->next) {
    pa::Loop l;
    for (CNode* m = n->As<CContour>()->elements.Head(); m; m = m->next)
      l.poly.push_back({m->As<CElement>()->sx, m->As<CElement>()->sy});
    if (pa::Inside(l, x, y)) ++around;
  }
  return around;
}

// Levels handed over top down: a level is cut down to what is open at every
// level above it (a lip over it, the hollow under a wall), and left whole
// where nothing overhangs it (pockets wider above, bosses).
TEST(OpenFromAboveTest, ALevelKeepsOnlyWhatIsOpenAboveIt) {
  const pa::Loop pocket = pa::Box(0, 0, 60, 40), narrow = pa::Box(0, 0, 40, 40), drafted = pa::Box(2, 2, 58, 38);
  const pa::Loop boss = pa::Box(15, 10, 45, 30), hollow = pa::Box(20, 15, 40, 25);
  struct Level {
    pa::Region region;
    bool cut;
  };
  struct Case {
    const char* name;
    std::vector<Level> levels;
    double inX, inY;    // a point every level keeps
    double outX, outY;  // a point the last level must not keep
  };
  const Case cases[] = {
      {"a lip over the lower level", {{{narrow, {}}, false}, {{pocket, {}}, true}}, 20, 20, 50, 20},
      {"the lip's shadow is kept further down",
       {{{narrow, {}}, false}, {{pocket, {}}, true}, {{pocket, {}}, true}},
       20,
       20,
       50,
       20},
      {"a pocket wider above", {{{pocket, {}}, false}, {{drafted, {}}, false}}, 20, 20, 1, 20},
      {"a boss below", {{{pocket, {}}, false}, {{pocket, {boss}}, false}}, 5, 5, 30, 20},
      {"a boss hollow under its top", {{{pocket, {boss}}, false}, {{pocket, {boss, hollow}}, true}}, 5, 5, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    region_kernel::OpenFromAbove open(0.01);
    CContour* last = nullptr;
    for (const Level& l : c.levels) {
      FreeContour(last);
      last = Section(l.region);
      EXPECT_EQ(open.Apply(last, kZ), l.cut);
      EXPECT_EQ(LoopsAround(last, c.inX, c.inY) % 2, 1);
      for (CNode* n = last->children.Head(); n; n = n->next) EXPECT_NEAR(n->As<CContour>()->zLevel, kZ, 1e-9);
    }
    EXPECT_EQ(LoopsAround(last, c.outX, c.outY) % 2, 0);
    FreeContour(last);
    CMathFacade().ReleaseAllContours();
  }
  // a height between two levels (where a wall above an opening ends)
  // narrows what the next level keeps, and is itself left as it is
  region_kernel::OpenFromAbove open(0.01);
  std::vector<CContour*> sections{Section({pocket, {}}), Section({narrow, {}}), Section({pocket, {}})};
  EXPECT_FALSE(open.Apply(sections[0], kZ));
  EXPECT_TRUE(open.Narrow(sections[1]));
  EXPECT_EQ(LoopsAround(sections[1], 20, 20) % 2, 1);
  EXPECT_EQ(LoopsAround(sections[1], 50, 20) % 2, 0);
  EXPECT_TRUE(open.Apply(sections[2], kZ));
  EXPECT_EQ(LoopsAround(sections[2], 20, 20) % 2, 1);
  EXPECT_EQ(LoopsAround(sections[2], 50, 20) % 2, 0);
  for (CContour* c : sections) FreeContour(c);
  CMathFacade().ReleaseAllContours();
}

// A height whose section the kernel cannot cut with the area open above it
// (here a loop crossing itself) leaves that area unknown, and the narrowing
// says so from there on (it went on silently with the area as it was: a
// level kept room under a wall that overhung it, and no check took the
// passes there).
TEST(OpenFromAboveTest, AHeightThatCannotBeCutIsReported) {
  const pa::Loop pocket = pa::Box(0, 0, 60, 40);
  const pa::Loop crossed = pa::Poly({{-10, -10}, {70, 50}, {70, -10}, {-10, 20}});
  region_kernel::OpenFromAbove open(0.01);
  std::vector<CContour*> sections{Section({pocket, {}}), Section({pa::Box(0, 0, 30, 40), {}}),
                                  Section({crossed, {}}), Section({pocket, {}})};
  EXPECT_FALSE(open.Apply(sections[0], kZ));
  EXPECT_TRUE(open.Narrow(sections[1]));
  EXPECT_FALSE(open.Failed());
  EXPECT_FALSE(open.Narrow(sections[2]));
  EXPECT_TRUE(open.Failed());
  open.Apply(sections[3], kZ);
  EXPECT_TRUE(open.Failed());
  for (CContour* c : sections) FreeContour(c);
  CMathFacade().ReleaseAllContours();
}

// A height whose loop has a gap between two of its elements (a side 5e-5
// short of the next side's start) does not close: it is not judged, and the
// area open above it stays as it was, known, for the levels under it (the
// gap went unseen, the Boolean cut the area with the broken loop).
TEST(OpenFromAboveTest, AHeightWhoseLoopHasAGapIsNotJudged) {
  const pa::Loop pocket = pa::Box(0, 0, 60, 40);
  region_kernel::OpenFromAbove open(0.01);
  std::vector<CContour*> sections{Section({pocket, {}}), Section({pa::Box(0, 0, 30, 40), {}}),
                                  Section({pocket, {}})};
  CElement* second = sections[1]->children.Head()->As<CContour>()->elements.Head()->next->As<CElement>();
  second->sy += 5e-5;
  EXPECT_FALSE(open.Apply(sections[0], kZ));
  EXPECT_FALSE(open.Narrow(sections[1]));
  EXPECT_FALSE(open.Failed());
  EXPECT_FALSE(open.Apply(sections[2], kZ));
  EXPECT_EQ(LoopsAround(sections[2], 50, 20) % 2, 1);
  for (CContour* c : sections) FreeContour(c);
  CMathFacade().ReleaseAllContours();
}

// The heights between two levels narrowing the area together leave the
// level what narrowing by each in turn leaves it: a section that does not
// close is passed over, one the kernel cannot cut leaves the area unknown,
// and sections with nothing in common leave nothing open.
TEST(OpenFromAboveTest, HeightsNarrowingTogetherLeaveWhatEachInTurnLeaves) {
  enum class Flaw { kNone, kGap, kCrossed };
  struct Height {
    pa::Region region;
    Flaw flaw;
  };
  struct Case {
    const char* name;
    bool top;  // a level above the heights; else the first height starts the area
    std::vector<Height> heights;
  };
  const pa::Loop pocket = pa::Box(0, 0, 60, 40);
  const pa::Loop crossed = pa::Poly({{-10, -10}, {70, 50}, {70, -10}, {-10, 20}});
  const pa::Loop island = pa::Box(20, 15, 30, 25);
  const Case cases[] = {
      {"lips from two sides",
       true,
       {{{pa::Box(0, 0, 45, 40), {}}, Flaw::kNone},
        {{pa::Box(0, 10, 60, 40), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {60, 0}, {60, 40}, {10, 40}, {0, 30}}), {}}, Flaw::kNone}}},
      {"a hollow under a wall", true, {{{pocket, {island}}, Flaw::kNone}, {{pa::Box(5, 0, 60, 40), {}}, Flaw::kNone}}},
      {"a height whose loop has a gap",
       true,
       {{{pa::Box(0, 0, 45, 40), {}}, Flaw::kNone},
        {{pa::Box(0, 0, 20, 40), {}}, Flaw::kGap},
        {{pa::Box(0, 10, 60, 40), {}}, Flaw::kNone}}},
      {"a height the kernel cannot cut",
       true,
       {{{pa::Box(0, 0, 45, 40), {}}, Flaw::kNone},
        {{crossed, {}}, Flaw::kCrossed},
        {{pa::Box(0, 10, 60, 40), {}}, Flaw::kNone}}},
      {"heights with nothing in common",
       true,
       {{{pa::Box(0, 0, 25, 40), {}}, Flaw::kNone}, {{pa::Box(35, 0, 60, 40), {}}, Flaw::kNone}}},
      {"the first height starts the area",
       false,
       {{{pocket, {}}, Flaw::kNone}, {{pa::Box(0, 0, 45, 40), {}}, Flaw::kNone}}},
      // an odd number of heights that close, each taking a corner of its own
      {"five heights, each with its own lip",
       true,
       {{{pa::Poly({{10, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 10}, {10, 10}}), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {60, 0}, {60, 30}, {50, 30}, {50, 40}, {0, 40}}), {}}, Flaw::kNone},
        {{pa::Box(0, 0, 20, 40), {}}, Flaw::kGap},
        {{pa::Poly({{0, 0}, {50, 0}, {50, 10}, {60, 10}, {60, 40}, {0, 40}}), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {60, 0}, {60, 40}, {10, 40}, {10, 30}, {0, 30}}), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {25, 0}, {25, 8}, {35, 8}, {35, 0}, {60, 0}, {60, 40}, {0, 40}}), {}}, Flaw::kNone}}},
      {"the last of five heights cannot be cut",
       true,
       {{{pa::Poly({{10, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 10}, {10, 10}}), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {60, 0}, {60, 30}, {50, 30}, {50, 40}, {0, 40}}), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {50, 0}, {50, 10}, {60, 10}, {60, 40}, {0, 40}}), {}}, Flaw::kNone},
        {{pa::Poly({{0, 0}, {60, 0}, {60, 40}, {10, 40}, {10, 30}, {0, 30}}), {}}, Flaw::kNone},
        {{crossed, {}}, Flaw::kCrossed}}},
  };
  const auto make = [](const Height& h) {
    CContour* s = Section(h.region);
    if (h.flaw == Flaw::kGap) s->children.Head()->As<CContour>()->elements.Head()->next->As<CElement>()->sy += 5e-5;
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    region_kernel::OpenFromAbove inTurn(0.01), together(0.01);
    CContour* top1 = Section({pa::Box(-5, -5, 65, 45), {}});
    CContour* top2 = Section({pa::Box(-5, -5, 65, 45), {}});
    if (c.top) {
      inTurn.Apply(top1, kZ);
      together.Apply(top2, kZ);
    }
    std::vector<CContour*> one, all;
    bool narrowed = false;
    for (const Height& h : c.heights) {
      one.push_back(make(h));
      narrowed = inTurn.Narrow(one.back()) || narrowed;
      all.push_back(make(h));
    }
    EXPECT_EQ(together.NarrowAll(all), narrowed);
    EXPECT_EQ(together.Failed(), inTurn.Failed());
    CContour* level1 = Section({pa::Box(-5, -5, 65, 45), {}});
    CContour* level2 = Section({pa::Box(-5, -5, 65, 45), {}});
    EXPECT_EQ(together.Apply(level2, kZ), inTurn.Apply(level1, kZ));
    EXPECT_EQ(level2->children.Count(), level1->children.Count());
    for (double x = -2.6; x < 64; x += 5)
      for (double y = -2.6; y < 44; y += 5)
        EXPECT_EQ(LoopsAround(level2, x, y) % 2, LoopsAround(level1, x, y) % 2) << x << " " << y;
    for (CContour* s : one) FreeContour(s);
    for (CContour* s : all) FreeContour(s);
    for (CContour* s : {top1, top2, level1, level2}) FreeContour(s);
    CMathFacade().ReleaseAllContours();
  }
}

// Heights between two levels whose sections share the area's sides and
// leave it as it is (a wall that ends elsewhere): the level keeps its sides
// whole. Each cut left the sides split where the section met them, the
// pieces piled up height after height (a level of a few sides came out
// with thousands), every later cut went the slower and the passes along
// the level were cut into as many moves.
TEST(OpenFromAboveTest, SectionsMeetingTheAreasSidesLeaveThemWhole) {
  region_kernel::OpenFromAbove open(0.01);
  CContour* top = Section({pa::Box(0, 0, 60, 40), {}});
  EXPECT_FALSE(open.Apply(top, kZ));
  FreeContour(top);
  for (int i = 1; i <= 6; ++i) {
    // the area with a bump out of its top side and one out of its right side
    const double x = 8.0 * i, y = 5.0 * i;
    CContour* s = Section({pa::Poly({{0, 0}, {60, 0}, {60, y - 1}, {64, y}, {60, y + 1}, {60, 40}, {x + 1, 40},
                                     {x, 44}, {x - 1, 40}, {0, 40}}),
                           {}});
    EXPECT_TRUE(open.Narrow(s));
    FreeContour(s);
  }
  CContour* level = Section({pa::Box(0, 0, 70, 50), {}});
  EXPECT_TRUE(open.Apply(level, kZ));
  ASSERT_EQ(level->children.Count(), 1);
  EXPECT_EQ(level->children.Head()->As<CContour>()->elements.Count(), 4);
  EXPECT_EQ(LoopsAround(level, 30, 20) % 2, 1);
  EXPECT_EQ(LoopsAround(level, 65, 45) % 2, 0);
  FreeContour(level);
  CMathFacade().ReleaseAllContours();
}

// A region open to the stock along its lower side (walls on the other three):
// the completed area reaches the open side's corners, the tool passes out
// over the open side by its radius at most, and keeps off the walls.
TEST(RegionCoverageTest, ARegionOpenToTheStockIsSweptToItsOpenSide) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    pa::Region g = Pocket();
    CContour* outline = ToContour(g.outer);
    for (CNode* n = outline->elements.Head(); n; n = n->next) {
      CElement* e = n->As<CElement>();
      e->isSour = open && std::fabs(e->sy) < 1e-9 && std::fabs(e->ey) < 1e-9;
    }
    RegionWallGuard guard;
    RegionCoverage coverage;
    guard.AddOutline(outline);
    coverage.AddRegion(outline, {});
    CContour* path = NewContour();
    EXPECT_GT(coverage.Complete(path, guard, kR, 0, kZ, 30, kApproach), 0);
    double nearLeft = 1e300, nearRight = 1e300, lowest = 1e300;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->isSour || std::fabs(e->sz - kZ) > 1e-6 || std::fabs(e->ez - kZ) > 1e-6) continue;
      for (const pa::P3& q : pa::Samples(e, 0.25)) {
        nearLeft = std::min(nearLeft, std::hypot(q.x - kR, std::max(0.0, q.y)));
        nearRight = std::min(nearRight, std::hypot(q.x - (60 - kR), std::max(0.0, q.y)));
        lowest = std::min(lowest, q.y);
        EXPECT_GE(q.x, kR - 1e-3);
        EXPECT_LE(q.x, 60 - kR + 1e-3);
        EXPECT_LE(q.y, 40 - kR + 1e-3);
      }
    }
    if (open) {
      // the tool centre gets to the open side at the corners, no farther out than its radius
      EXPECT_LT(nearLeft, 0.05);
      EXPECT_LT(nearRight, 0.05);
      EXPECT_GE(lowest, -kR - 1e-3);
    } else {
      EXPECT_GE(lowest, kR - 1e-3);
    }
    FreeContour(outline);
    FreeContour(path);
    CMathFacade().ReleaseAllContours();
  }
}

// A level cut round a pocket with its corners cut off (as smooth passes
// round them): the material in the pocket's sharp corners stays, and the
// completion cuts into every corner (a short pass along the edge into it, or
// the wall loop where the strip along the wall is left too); the passes keep
// the tool radius off the walls.
TEST(RegionCoverageTest, CornersThePassesRoundOffAreCutIntoAlongTheEdge) {
  pa::Region g = Pocket();
  CContour* outline = ToContour(g.outer);
  RegionWallGuard guard;
  RegionCoverage coverage;
  guard.AddOutline(outline);
  coverage.AddRegion(outline, {});
  CContour* path = NewContour();
  const double loop[9][2] = {{8, 5}, {52, 5}, {55, 8}, {55, 32}, {52, 35}, {8, 35}, {5, 32}, {5, 8}, {8, 5}};
  for (int i = 0; i < 8; ++i) AddLine(path, loop[i][0], loop[i][1], kZ, loop[i + 1][0], loop[i + 1][1], kZ, 0);
  for (double y = 9; y < 32; y += 3) AddLine(path, 9, y, kZ, 51, y, kZ, 0);
  EXPECT_GE(coverage.Complete(path, guard, kR, 0, kZ, 30, kApproach), 1);
  int corners = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->isSour || std::fabs(e->sz - kZ) > 1e-6 || std::fabs(e->ez - kZ) > 1e-6) continue;
    for (const pa::P3& q : pa::Samples(e, 0.25)) {
      EXPECT_GE(q.x, kR - 1e-3);
      EXPECT_LE(q.x, 60 - kR + 1e-3);
      EXPECT_GE(q.y, kR - 1e-3);
      EXPECT_LE(q.y, 40 - kR + 1e-3);
    }
    for (auto [x, y] : {std::pair{kR, kR}, {60 - kR, kR}, {60 - kR, 40 - kR}, {kR, 40 - kR}})
      if (std::hypot(e->ex - x, e->ey - y) < 1e-6) ++corners;
  }
  EXPECT_EQ(corners, 4);
  FreeContour(outline);
  FreeContour(path);
  CMathFacade().ReleaseAllContours();
}

}  // namespace
