// Links into and between the finishing pieces of a region node, judged by
// the independent path checker against the part: a link stays down at the
// level where it runs over the cleared area and goes over where the tool
// would come into the part, meet the piece before its start, or travel too
// far; the medial axis' crossings between its paths go over the part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "setup/SPID.h"
#include "strategy/MedialAxis.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionPlunge.h"
#include "tests/strategy/LoopFixtures.h"
#include "tests/support/PathChecker.h"

using namespace region_contour;

namespace {

using loop_fixtures::Pt;

constexpr double kZ = -5.0;  // the level: the pocket's floor
constexpr double kR = 5.0;

// The moves of move contours for the checker: lines, arcs (a full circle as
// two halves; an element's direction +1 turns clockwise); feed changes are
// read over.
std::vector<pathcheck::Move> Moves(const std::vector<const CContour*>& contours) {
  std::vector<pathcheck::Move> moves;
  for (const CContour* c : contours) {
    if (!c) continue;
    for (CNode* n = c->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->type == 'R') continue;
      EXPECT_TRUE(e->type == 'L' || e->type == 'A' || e->type == 'C') << e->type;
      pathcheck::Move m;
      m.kind = e->isSour ? pathcheck::MoveKind::Rapid : pathcheck::MoveKind::Feed;
      m.from = {e->sx, e->sy, e->sz};
      m.to = {e->ex, e->ey, e->ez};
      if (e->type != 'L') {
        m.arc = e->direction > 0 ? -1 : 1;
        m.cx = e->cx;
        m.cy = e->cy;
      }
      if (e->type == 'C') {
        pathcheck::Move half = m;
        half.to = {2 * e->cx - e->sx, 2 * e->cy - e->sy, (e->sz + e->ez) / 2};
        moves.push_back(half);
        m.from = half.to;
      }
      moves.push_back(m);
    }
  }
  return moves;
}

double Highest(const CContour* c) {
  double top = -1e9;
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->type != 'R') top = std::max({top, e->sz, e->ez});
  }
  return top;
}

// A grid of 0.25 mm, depths of 0.01 mm count, moves judged in pieces of 0.25.
pathcheck::Options Judged() {
  pathcheck::Options o;
  o.cell = 0.25;
  o.tolerance = 0.01;
  o.step = 0.25;
  return o;
}

// The checker's gouges (no stock, no coverage) of the moves in the part.
std::vector<pathcheck::Violation> Gouges(MbSolid* part, const std::vector<const CContour*>& contours) {
  pathcheck::Options gougesOnly = Judged();
  gougesOnly.coverage = false;
  pathcheck::PathChecker checker(MbOcct::Shape(*part), TopoDS_Shape(), pathcheck::Tool::Flat(2 * kR), gougesOnly);
  EXPECT_TRUE(checker.Ok()) << checker.Error();
  return checker.Check(Moves(contours)).gouges;
}

CContour* Chain(const std::vector<Pt>& pts) {
  CContour* c = NewContour();
  for (size_t i = 0; i + 1 < pts.size(); ++i) AddLine(c, pts[i].x, pts[i].y, kZ, pts[i + 1].x, pts[i + 1].y, kZ, 0);
  c->zLevel = kZ;
  return c;
}

class RegionLinksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (CSPID* setup = CurrentSPID()) setup->pPartSolid = nullptr;
    ReleaseSPID();
    for (MbSolid* s : solids) gw.DeleteSolid(s);
    ClearRegionPlungePoints();
    gw.ReleaseAllContours();
  }
  MbSolid* Box(double x1, double y1, double z1, double x2, double y2, double z2) {
    MbSolid* s = MakeBoxSolid({x1, y1, z1}, {x2, y2, z2}, MbSNameMaker(503));
    gw.RecordSolid(s);
    solids.push_back(s);
    return s;
  }
  // A plate (top at 0, bottom at `bottom`) with a pocket 100 x 60 down to
  // `level` and, when given, a box standing in it.
  struct Corners {
    double x1, y1, z1, x2, y2, z2;
  };
  MbSolid* PocketPart(double level, double bottom, const Corners* standing) {
    Bstr text(u"");
    MbSolid* part = gw.BooleanDifference(Box(-20, -20, bottom, 120, 80, 0), Box(0, 0, level, 100, 60, 1), text, 1);
    EXPECT_NE(part, nullptr);
    if (part) solids.push_back(part);
    if (standing && part) {
      const Corners& c = *standing;
      part = gw.BooleanUnion(part, Box(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2), text, 1);
      EXPECT_NE(part, nullptr);
      if (part) solids.push_back(part);
    }
    return part;
  }
  // The pocket down to the level and, when asked for, a rib 4 wide standing
  // on its floor out of the far wall.
  MbSolid* Part(bool rib) {
    const Corners ribBox{13, 50, kZ, 17, 60, 0};
    return PocketPart(kZ, -20, rib ? &ribBox : nullptr);
  }
  // A plate (top at 0) with a pocket 100 x 60 down to -30 and, when asked
  // for, a tongue 20 wide standing in it out of its far wall up to the top:
  // two pockets either side of the tongue, joined in front of it.
  static constexpr double kTongueLevel = -30;
  MbSolid* TonguePart(bool tongue) {
    const Corners tongueBox{40, 15, kTongueLevel, 60, 60, 0};
    return PocketPart(kTongueLevel, -40, tongue ? &tongueBox : nullptr);
  }
  // The pocket's level about the tongue's place cleared along its medial
  // axis over the part (fine steps, so that the ways cross over the tongue).
  void ClearAboutTheTongue(MbSolid* part, CRegionNode& node) {
    GetSPID()->pPartSolid = part;
    MedialAxisSettings& set = CurrentMedialAxisSettings();
    const MedialAxisSettings before = set;
    set.step = 2;
    set.rmax = 1.5;
    set.lmin = 3.75;
    node.SetParams(1, kTongueLevel, 2, 1, 1, 5, 2, kR, 3, 0, 0, 0, 1, 0, 0);
    node.safetyZ = 20;
    node.MedialAxisClearing();
    set = before;
  }
  static CContour* AboutTheTongue() {
    return loop_fixtures::Polygon({{0, 0}, {100, 0}, {100, 60}, {60, 60}, {60, 15}, {40, 15}, {40, 60}, {0, 60}},
                                  kTongueLevel);
  }
  // The part with round islands of radius 6 standing on the level.
  MbSolid* WithIslands(MbSolid* part, const std::vector<Pt>& centres) {
    Bstr text(u"");
    for (const Pt& c : centres) {
      MbSolid* island = gw.MakeCylinderSolid(c.x, c.y, kZ, 12, -kZ);
      EXPECT_NE(island, nullptr);
      if (!island || !part) return nullptr;
      solids.push_back(island);
      part = gw.BooleanUnion(part, island, text, 1);
      EXPECT_NE(part, nullptr);
      if (part) solids.push_back(part);
    }
    return part;
  }
  // The level of the pocket with those islands, roughed by offset loops with
  // an allowance of 0.5 and finished.
  CContour* FinishedLevel(const std::vector<Pt>& centres) {
    CMill op;
    op.nTypeMill = kMillZLayers;
    RegionPathParams p = loop_fixtures::LevelParams(1, kZ, kR);
    p.mode = 0;
    p.sideAllowance = 0.5;
    CContour* section = NewContour();
    section->zLevel = kZ;
    std::vector<CContour*> loops = {loop_fixtures::Polygon({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, kZ)};
    for (const Pt& c : centres) loops.push_back(loop_fixtures::Circle(c.x, c.y, 6, kZ));
    for (CContour* l : loops) {
      section->children.Append(l);
      section->AppendCopy(l);
    }
    unsigned char failure = 0;
    CContour* path = CreateRegionPath(op.pRegion, section, nullptr, failure, p);
    FreeContour(section);
    return path;
  }
  CMathFacade gw;
  std::vector<MbSolid*> solids;
};

// Two finishing pieces: one up the pocket's left wall, one beginning 20 to
// the right of its end (closer than the height the tool would go over and
// back), so the straight link runs along the far wall of the pocket.
TEST_F(RegionLinksTest, FinishingLinkStaysDownOnlyWhereItsBodyClearsThePart) {
  struct Case {
    const char* name;
    int millType;
    bool rib;                // the link would cut through the rib
    std::vector<Pt> second;  // the second piece, from its start
    bool down;               // the link is one feed move at the level
  } cases[] = {
      {"over the cleared floor", kMillZLayers, false, {{25, 55}, {25, 30}}, true},
      {"rework over the cleared floor", kMillRework, false, {{25, 55}, {25, 30}}, true},
      {"rework through the rib", kMillRework, true, {{25, 55}, {25, 30}}, false},
      {"through the rib", kMillZLayers, true, {{25, 55}, {25, 30}}, false},
      // the link would run along the piece's hook before its start
      {"across the piece itself", kMillZLayers, false, {{25, 55}, {25, 45}, {15, 45}, {15, 55}}, false},
      {"too far to stay down", kMillZLayers, false, {{45, 55}, {45, 30}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MbSolid* part = Part(c.rib);
    ASSERT_NE(part, nullptr);
    GetSPID()->pPartSolid = part;
    CMill op;
    op.nTypeMill = c.millType;
    CRegionNode node(loop_fixtures::Polygon({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, kZ));
    node.SetParams(0, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0.5, 0);
    node.safetyZ = 20;
    node.operation = &op;
    node.isFinishNode = 1;
    node.passes.Append(Chain({{5, 5}, {5, 55}}));
    node.passes.Append(Chain(c.second));
    node.BuildLinks();
    ASSERT_EQ(node.links.Count(), 1);
    const CContour* link = node.links.Head()->As<CContour>();
    ASSERT_NE(link, nullptr);
    if (c.down) {
      ASSERT_EQ(link->Count(), 1);
      const CElement* e = link->ElementAt(0);
      EXPECT_EQ(e->isSour, 0);
      EXPECT_TRUE(SamePoint3DTol(e->sx, e->sy, e->sz, 5, 55, kZ, 1e-9));
      EXPECT_TRUE(SamePoint3DTol(e->ex, e->ey, e->ez, c.second[0].x, c.second[0].y, kZ, 1e-9));
    } else {
      EXPECT_GE(Highest(link), 2.0);  // over at least to the approach height
    }
    pathcheck::Options gougesOnly = Judged();
    gougesOnly.coverage = false;
    pathcheck::PathChecker checker(MbOcct::Shape(*part), TopoDS_Shape(), pathcheck::Tool::Flat(2 * kR), gougesOnly);
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    const pathcheck::Report r = checker.Check(
        Moves({node.passes.Head()->As<CContour>(), link, node.passes.Tail()->As<CContour>()}));
    EXPECT_TRUE(r.gouges.empty()) << r.Print(3);
    if (c.rib) {
      // the fixture shows the fault: the straight link would cut the rib
      CContour* straight = Chain({{5, 55}, c.second[0]});
      EXPECT_FALSE(checker.Check(Moves({straight})).gouges.empty());
      FreeContour(straight);
    }
  }
}

// Each move of a link begins where the one before ended; the link runs from
// the one point to the other.
void ExpectJoined(const CContour* link, Pt from, Pt to) {
  ASSERT_NE(link, nullptr);
  ASSERT_GT(link->Count(), 0);
  const CElement* first = link->ElementAt(0);
  EXPECT_TRUE(SamePoint2DTol(first->sx, first->sy, from.x, from.y, 1e-6));
  const CElement* prev = nullptr;
  for (CNode* n = link->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (prev) {
      EXPECT_TRUE(SamePoint3DTol(prev->ex, prev->ey, prev->ez, e->sx, e->sy, e->sz, 1e-6));
    }
    prev = e;
  }
  EXPECT_TRUE(SamePoint2DTol(prev->ex, prev->ey, to.x, to.y, 1e-6));
}

// An offset loop with a notch from above: the nearest corner to the tool is
// the notch's bottom, and the straight line to it crosses the loop's lower
// side first. The link stays at the level: up to the lower side, then along
// the loop (the shorter way, round the right) down into the notch.
TEST_F(RegionLinksTest, LinkThatMeetsTheLoopBeforeItsStartRunsAlongIt) {
  MbSolid* part = Part(false);
  ASSERT_NE(part, nullptr);
  GetSPID()->pPartSolid = part;
  CMill op;
  op.nTypeMill = kMillZLayers;
  CRegionNode node(loop_fixtures::Polygon({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, kZ));
  node.SetParams(0, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0.5, 0);
  node.safetyZ = 20;
  node.operation = &op;
  node.passes.Append(loop_fixtures::Polygon({{55, 8}, {90, 8}, {90, 50}, {10, 50}, {10, 8}}, kZ));
  node.passes.Append(
      loop_fixtures::Polygon({{20, 15}, {80, 15}, {80, 40}, {56, 40}, {55, 28}, {54, 40}, {20, 40}}, kZ));
  node.BuildLinks();
  ASSERT_EQ(node.links.Count(), 1);
  const CContour* link = node.links.Head()->As<CContour>();
  ASSERT_NE(link, nullptr);
  ExpectJoined(link, {55, 8}, {55, 28});
  EXPECT_NEAR(Highest(link), kZ, 1e-9) << "the link goes over";
  const CElement* first = link->ElementAt(0);
  EXPECT_TRUE(SamePoint2DTol(first->ex, first->ey, 55, 15, 1e-6)) << first->ex << " " << first->ey;
  double length = 0;
  for (CNode* n = link->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    EXPECT_EQ(e->isSour, 0);
    length += std::hypot(e->ex - e->sx, e->ey - e->sy);
  }
  EXPECT_NEAR(length, 7 + 25 + 25 + 24 + std::hypot(1, 12), 1e-6) << "the right way round is the shorter";
  // the next pass begins where the link ends
  double sx = 0, sy = 0;
  node.passes.Tail()->As<CContour>()->GetStartPoint(sx, sy);
  EXPECT_TRUE(SamePoint2DTol(sx, sy, 55, 28, 1e-6));
  EXPECT_TRUE(Gouges(part, {node.passes.Head()->As<CContour>(), link, node.passes.Tail()->As<CContour>()}).empty());
}

// A straight link between two offset loops that passes the tip of a rib
// standing out of the pocket's far wall (13..17 wide, down to y = 50): the
// tool would cut the rib. The link goes over when the setup knows the part
// (the box the tool sweeps meets it), and in a sub-region also without the
// part, because the line crosses the root's outermost loop (which keeps the
// tool at its radius from the rib) and comes back.
TEST_F(RegionLinksTest, StraightLinkThatWouldCutThePartGoesOver) {
  struct Case {
    const char* name;
    bool partKnown;  // the setup holds the part solid
    bool child;      // the node is a sub-region of a root with its loops
  } cases[] = {
      {"the part in the setup", true, false},
      {"a sub-region, the part unknown", false, true},
      {"a sub-region with the part in the setup", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MbSolid* part = Part(true);
    ASSERT_NE(part, nullptr);
    GetSPID()->pPartSolid = c.partKnown ? part : nullptr;
    CMill op;
    op.nTypeMill = kMillZLayers;
    CRegionNode root(loop_fixtures::Polygon(
        {{0, 0}, {100, 0}, {100, 60}, {17, 60}, {17, 50}, {13, 50}, {13, 60}, {0, 60}}, kZ));
    root.SetParams(0, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0.5, 0);
    root.safetyZ = 20;
    root.operation = &op;
    // the outermost loop, round the rib's tip at the tool radius, and the innermost
    root.passes.Append(loop_fixtures::Polygon(
        {{5, 5}, {95, 5}, {95, 55}, {22, 55}, {22, 45}, {8, 45}, {8, 55}, {5, 55}}, kZ));
    root.passes.Append(loop_fixtures::Polygon({{30, 10}, {90, 10}, {90, 40}, {30, 40}}, kZ));
    // its own outline knows nothing of the rib
    CRegionNode node(loop_fixtures::Polygon({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, kZ));
    node.TakeParams(root);
    node.safetyZ = 20;
    if (c.child) node.parent = &root;
    node.passes.Append(loop_fixtures::Polygon({{5, 47}, {5, 20}, {9, 20}}, kZ));
    node.passes.Append(loop_fixtures::Polygon({{25, 47}, {25, 30}, {40, 30}, {40, 47}}, kZ));
    node.BuildLinks();
    ASSERT_EQ(node.links.Count(), 1);
    const CContour* link = node.links.Head()->As<CContour>();
    ASSERT_NE(link, nullptr);
    ExpectJoined(link, {5, 47}, {25, 47});
    EXPECT_GE(Highest(link), 20 - 1e-9) << "over at the safety height";
    EXPECT_TRUE(Gouges(part, {link}).empty());
    // the fixture shows the fault: the straight line cuts the rib
    CContour* straight = Chain({{5, 47}, {25, 47}});
    EXPECT_FALSE(Gouges(part, {straight}).empty());
    FreeContour(straight);
  }
}

// Two arms of a U-shaped pocket (0..15 and 25..40 wide, 60 deep, joined
// below y = 20) with a tongue of the plate between them: the link from a
// pass in the left arm to one in the right goes over the tongue at the
// approach height (5 above the plate). A boss standing on the tongue
// above that height in the link's way sends the link over at the safe
// height; one beside its way does not.
TEST_F(RegionLinksTest, LinkOverTheMaterialBetweenClearsWhatStandsAboveTheApproachHeight) {
  constexpr double kApproach = 5, kSafe = 20;
  struct Case {
    const char* name;
    bool boss;
    double bossY1, bossY2;  // the boss on the tongue, up to z = 10
    double top;             // the link's highest point
  } cases[] = {
      {"the bare tongue", false, 0, 0, kApproach},
      {"a boss in the link's way", true, 40, 60, kSafe},
      {"a boss beside the link's way", true, 20, 35, kApproach},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bstr text(u"");
    MbSolid* part = gw.BooleanDifference(Box(-20, -20, -20, 60, 80, 0), Box(0, 0, kZ, 40, 60, 1), text, 1);
    ASSERT_NE(part, nullptr);
    solids.push_back(part);
    part = gw.BooleanUnion(part, Box(15, 20, kZ, 25, 60, 0), text, 1);
    ASSERT_NE(part, nullptr);
    solids.push_back(part);
    if (c.boss) {
      part = gw.BooleanUnion(part, Box(15, c.bossY1, 0, 25, c.bossY2, 10), text, 1);
      ASSERT_NE(part, nullptr);
      solids.push_back(part);
    }
    GetSPID()->pPartSolid = part;
    CMill op;
    op.nTypeMill = kMillZLayers;
    CRegionNode node(loop_fixtures::Polygon(
        {{0, 0}, {40, 0}, {40, 60}, {25, 60}, {25, 20}, {15, 20}, {15, 60}, {0, 60}}, kZ));
    node.SetParams(0, kZ, kApproach, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0, 0);
    node.safetyZ = kSafe;
    node.operation = &op;
    node.passes.Append(Chain({{7, 30}, {7, 50}}));
    node.passes.Append(Chain({{32, 50}, {32, 30}}));
    node.BuildLinks();
    ASSERT_EQ(node.links.Count(), 1);
    const CContour* link = node.links.Head()->As<CContour>();
    ASSERT_NE(link, nullptr);
    ExpectJoined(link, {7, 50}, {32, 50});
    EXPECT_NEAR(Highest(link), c.top, 1e-9);
    EXPECT_TRUE(Gouges(part, {node.passes.Head()->As<CContour>(), link, node.passes.Tail()->As<CContour>()}).empty());
    if (c.top == kSafe) {
      // the fixture shows the fault: over at the approach height the tool
      // runs into the boss
      CContour* hop = NewContour();
      AddLine(hop, 7, 50, kZ, 7, 50, kApproach, 1);
      AddLine(hop, 7, 50, kApproach, 32, 50, kApproach, 1);
      AddLine(hop, 32, 50, kApproach, 32, 50, kZ, 0);
      EXPECT_FALSE(Gouges(part, {hop}).empty());
      FreeContour(hop);
    }
  }
}

// A level of a pocket with a round island, roughed by offset loops and then
// finished along the wall and round the island: the finishing pieces are
// entered and joined at the level over the floor the roughing cleared, and
// the checker finds the level's moves clean with the part in its place.
TEST_F(RegionLinksTest, FinishingPiecesOfALevelAreJoinedAtTheLevel) {
  MbSolid* part = WithIslands(Part(false), {{30, 20}});
  ASSERT_NE(part, nullptr);
  GetSPID()->pPartSolid = part;
  CContour* path = FinishedLevel({{30, 20}});
  ASSERT_NE(path, nullptr);
  // from the move before the finishing feed change to the end of the level
  std::vector<const CElement*> finishing;
  const CElement* before = nullptr;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->type == 'R' && finishing.empty()) finishing.push_back(e);
    else if (!finishing.empty()) finishing.push_back(e);
    else before = e;
  }
  ASSERT_GT(finishing.size(), 2u);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->isSour, 0);
  EXPECT_NEAR(before->ez, kZ, 1e-9) << "the finishing is entered from above";
  for (const CElement* e : finishing)
    if (e->type != 'R') {
      EXPECT_NEAR(std::max(e->sz, e->ez), kZ, 1e-9) << "a finishing link goes up";
    }
  const TopoDS_Shape stock = MbOcct::Shape(*Box(-20, -20, -20, 120, 80, 0));
  pathcheck::PathChecker checker(MbOcct::Shape(*part), stock, pathcheck::Tool::Flat(2 * kR), Judged());
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const pathcheck::Report r = checker.Check(Moves({path}));
  EXPECT_TRUE(r.Clean(0.995)) << r.Print(3);
  FreeContour(path);
}

// The lead arcs of the finishing pieces (of the allowance and the approach
// gap: 1.5) among the moves.
int LeadArcs(const std::vector<const CContour*>& contours) {
  int n = 0;
  for (const CContour* c : contours)
    for (CNode* e = c->elements.Head(); e; e = e->next)
      if (e->As<CElement>()->type == 'A' && std::fabs(e->As<CElement>()->radius - 1.5) < 1e-6) ++n;
  return n;
}

// Finishing pieces of a pocket with a round island (radius 6) where the
// tool at the far end of a lead arc (1.5 off the piece, away from its wall)
// would cut the part though the piece itself keeps off it: round islands
// 11.2 from the middles of the long walls, where the wall's piece begins and
// ends; two islands 11 apart, the second beside the first one's piece's
// start (the area the finishing keeps to knows nothing of islands). The
// leads that would cut give way; the others stay.
TEST_F(RegionLinksTest, FinishingLeadArcsGiveWayWhereTheToolWouldCutThePart) {
  struct Case {
    const char* name;
    double width;             // of the pocket, 60 deep in y
    std::vector<Pt> islands;  // centres
    int arcs;                 // lead arcs that stay
  } cases[] = {
      {"islands by the wall piece's start", 100, {{50, 17.2}, {50, 42.8}}, 4},
      {"an island by the other island piece's start", 100, {{30, 30}, {53, 30}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bstr text(u"");
    MbSolid* part = Box(-20, -20, -20, c.width + 20, 80, 0);
    part = gw.BooleanDifference(part, Box(0, 0, kZ, c.width, 60, 1), text, 1);
    ASSERT_NE(part, nullptr);
    solids.push_back(part);
    part = WithIslands(part, c.islands);
    ASSERT_NE(part, nullptr);
    CRegionNode node(loop_fixtures::Polygon({{0, 0}, {c.width, 0}, {c.width, 60}, {0, 60}}, kZ));
    for (const Pt& centre : c.islands) node.islands.Append(loop_fixtures::Circle(centre.x, centre.y, 6, kZ));
    GetSPID()->pPartSolid = part;
    CMill op;
    op.nTypeMill = kMillZLayers;
    node.SetParams(2, kZ, 2, 1, 1, 5, 3, kR, 1, 0, 0, 0, 0, 0.5, 0);
    node.safetyZ = 20;
    node.operation = &op;
    node.BuildIslandOffsetsWithAllowance();
    node.BuildFinishingPass(3000, 200);
    ASSERT_EQ(node.children.Count(), 1);
    const CRegionNode* fin = node.children.Head()->As<CRegionNode>();
    ASSERT_TRUE(fin->isFinishNode);
    ASSERT_EQ(fin->passes.Count(), static_cast<int>(1 + c.islands.size()));
    std::vector<const CContour*> pieces;
    for (CNode* n = fin->passes.Head(); n; n = n->next) pieces.push_back(n->As<CContour>());
    EXPECT_EQ(LeadArcs(pieces), c.arcs);
    EXPECT_TRUE(Gouges(part, pieces).empty());
  }
}

// The first case above as a whole level, roughed by offset loops: clean,
// and the finishing begins with its feed change, in front of the whole
// pass along the walls and the passes round the islands.
TEST_F(RegionLinksTest, FinishingOfALevelWithIslandsByTheWallsIsClean) {
  const std::vector<Pt> centres = {{50, 17.2}, {50, 42.8}};
  MbSolid* part = WithIslands(Part(false), centres);
  ASSERT_NE(part, nullptr);
  GetSPID()->pPartSolid = part;
  CContour* path = FinishedLevel(centres);
  ASSERT_NE(path, nullptr);
  // feed at the level from the feed change on
  bool finishing = false;
  double length = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    finishing = finishing || e->type == 'R';
    if (!finishing || e->isSour || std::fabs(e->sz - kZ) > 1e-9 || std::fabs(e->ez - kZ) > 1e-9) continue;
    length += e->Length();
  }
  ASSERT_TRUE(finishing);
  EXPECT_GE(length, 2 * (90 + 50) + 2 * 2 * g_Pi * 11 - 1e-6) << "part of the finishing runs before its feed change";
  const TopoDS_Shape stock = MbOcct::Shape(*Box(-20, -20, -20, 120, 80, 0));
  pathcheck::Options gougesAndRapids = Judged();
  gougesAndRapids.coverage = false;
  pathcheck::PathChecker checker(MbOcct::Shape(*part), stock, pathcheck::Tool::Flat(2 * kR), gougesAndRapids);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const pathcheck::Report r = checker.Check(Moves({path}));
  EXPECT_TRUE(r.gouges.empty()) << r.Print(3);
  EXPECT_TRUE(r.rapidsThroughStock.empty()) << r.Print(3);
  FreeContour(path);
}

// A pocket 100 x 60 cleared along its medial axis, 30 deep, with a tongue
// 20 wide standing in it out of its far wall up to the top: two pockets
// either side of the tongue, joined in front of it. The way from one to the
// other over the rise would cut the tongue 20 over the level; the tool
// crosses over it.
TEST_F(RegionLinksTest, MedialAxisCrossingGoesOverARiseBetweenTwoPockets) {
  constexpr double kLevel = kTongueLevel;
  MbSolid* part = TonguePart(true);
  ASSERT_NE(part, nullptr);
  CRegionNode node(AboutTheTongue());
  ClearAboutTheTongue(part, node);
  std::vector<const CContour*> passes;
  int over = 0;  // moves across the tongue
  for (CNode* n = node.passes.Head(); n; n = n->next) {
    const CContour* pass = n->As<CContour>();
    passes.push_back(pass);
    for (CNode* m = pass->elements.Head(); m; m = m->next) {
      const CElement* e = m->As<CElement>();
      if (e->type == 'L' && std::min(e->sx, e->ex) < 40 && std::max(e->sx, e->ex) > 60 && e->sz > kLevel) ++over;
    }
  }
  EXPECT_GT(over, 0);
  const std::vector<pathcheck::Violation> gouges = Gouges(part, passes);
  EXPECT_TRUE(gouges.empty()) << gouges.size() << " gouges, the first " << gouges.front().depth << " deep at X"
                              << gouges.front().at.x << " Y" << gouges.front().at.y << " Z" << gouges.front().at.z;
}

// The tops kept along the crossings belong to the part they were found on:
// the same pocket cleared over a part with the tongue, then over one
// without it, then over the first again, crosses over the tongue only
// where it stands.
TEST_F(RegionLinksTest, MedialAxisCrossingsFollowThePartTheyWereFoundOn) {
  MbSolid* plain = TonguePart(false);
  ASSERT_NE(plain, nullptr);
  MbSolid* tongue = TonguePart(true);
  ASSERT_NE(tongue, nullptr);
  // the highest move across the tongue's place
  auto highestAcross = [&](MbSolid* part) {
    CRegionNode node(AboutTheTongue());
    ClearAboutTheTongue(part, node);
    double highest = -1e300;
    for (CNode* n = node.passes.Head(); n; n = n->next)
      for (CNode* m = n->As<CContour>()->elements.Head(); m; m = m->next) {
        const CElement* e = m->As<CElement>();
        if (e->type == 'L' && std::min(e->sx, e->ex) < 40 && std::max(e->sx, e->ex) > 60)
          highest = std::max(highest, std::min(e->sz, e->ez));
      }
    return highest;
  };
  const double first = highestAcross(tongue), without = highestAcross(plain), again = highestAcross(tongue);
  EXPECT_GT(first, 0);
  EXPECT_LT(without, 0);
  EXPECT_EQ(again, first);
}

}  // namespace
