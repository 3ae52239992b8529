// A region node's boundary marks (which sides the tool may come in over),
// its plunge-milling paths, and the level driver's open islands (the
// cavities of the stock).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbSolidOps.h"
#include "setup/SPID.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPath.h"
#include "strategy/RegionRest.h"
#include "tests/strategy/LoopFixtures.h"

using namespace region_contour;

namespace {

using loop_fixtures::Pt;

std::string Marks(const CContour* c) {
  std::string s;
  for (CNode* n = c->elements.Head(); n; n = n->next) s += n->As<CElement>()->isSour ? '1' : '0';
  return s;
}

// The top (z = 30) of a box 10 x 20; the outline has two notches out of its
// right side, 4 and 8 wide, over the part beside the box (10..20).
const std::vector<Pt> kNotched = {{0, 0},   {10, 0},  {10, 2},  {12, 2},  {12, 6}, {10, 6},
                                  {10, 10}, {12, 10}, {12, 18}, {10, 18}, {10, 20}, {0, 20}};

class RegionMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    const MbSNameMaker names(503);
    box = MakeBoxSolid({0, 0, 0}, {10, 20, 30}, names);
    beside = MakeBoxSolid({10, 0, 0}, {20, 20, 30}, names);
    gw.RecordSolid(box);
    gw.RecordSolid(beside);
  }
  void TearDown() override {
    if (CSPID* setup = CurrentSPID()) setup->pPartSolid = nullptr;
    ReleaseSPID();
    gw.DeleteSolid(box);
    gw.DeleteSolid(beside);
    gw.ReleaseAllContours();
  }
  CRegionNode* Node(double r) {
    auto* node = new CRegionNode(loop_fixtures::Polygon(kNotched, 30));
    node->SetParams(1, 30, 40, 1, 1, 5, 0.6 * r, r, 1, 0, 0, 0, 0, 0, 0);
    node->partSolid = box;
    return node;
  }
  CMathFacade gw;
  MbSolid* box = nullptr;
  MbSolid* beside = nullptr;
};

TEST_F(RegionMarks, BoundaryMarksHonourTheReduceInitialAndPartFlags) {
  struct Case {
    const char* name;
    double r;
    bool reduce, clearWhenClosed, withPart;
    bool initialOpen;  // the initial boundary has an open element
    const char* marks;
  } cases[] = {
      {"notches open", 3, false, false, false, false, "001110111000"},
      // the 4 wide notch is too narrow for the tool (2 x 3): a wall
      {"narrow notch closed", 3, true, false, false, false, "000000111000"},
      {"both notches closed for a wider tool", 4.5, true, false, false, false, "000000000000"},
      // the initial boundary has no open side: none of its sides opens
      {"closed all round", 3, false, true, false, false, "000000000000"},
      {"initial boundary open: marked", 3, false, true, false, true, "001110111000"},
      // the notches lie on the part beside the box
      {"notches on the part", 3, false, false, true, false, "000000000000"},
  };
  GetSPID()->pPartSolid = beside;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRegionNode* node = Node(c.r);
    if (c.initialOpen) node->boundaryInitial->ElementAt(3)->isSour = 1;
    node->MarkBoundaryIsSour(nullptr, c.reduce, c.clearWhenClosed, c.withPart);
    EXPECT_EQ(Marks(node->GetBoundary()), c.marks);
    // a tool-centre boundary keeps its marks
    node->GetBoundary()->SetAllIsSour();
    node->isToolCentre = 1;
    node->MarkBoundaryIsSour(nullptr, c.reduce, c.clearWhenClosed, c.withPart);
    EXPECT_EQ(Marks(node->GetBoundary()), "111111111111");
    delete node;
  }
}

bool SameElements(const CContour* a, const CContour* b) {
  if (a->Count() != b->Count()) return false;
  for (CNode* m = a->elements.Head(), *n = b->elements.Head(); m; m = m->next, n = n->next) {
    const CElement* x = m->As<CElement>();
    const CElement* y = n->As<CElement>();
    if (x->type != y->type || x->isSour != y->isSour || x->sx != y->sx || x->sy != y->sy || x->sz != y->sz ||
        x->ex != y->ex || x->ey != y->ey || x->ez != y->ez)
      return false;
  }
  return true;
}

// Passes become plunge paths at factor x R along them, in the children too;
// finishing passes and factors below 0.01 stay as they are.
TEST_F(RegionMarks, PlungeMillingReplacesThePassesDownTheTree) {
  auto line = [](double y) {
    CContour* c = NewContour();
    AddLine(c, 0, y, -5, 20, y, -5, 0);
    return c;
  };
  for (double factor : {2.0, 0.005}) {
    SCOPED_TRACE(factor);
    CRegionNode* root = Node(5);
    root->zApproach = 7;
    root->passes.Append(line(0));
    CRegionNode* child = Node(5);
    child->passes.Append(line(5));
    CRegionNode* finish = Node(5);
    finish->isFinishNode = 1;
    finish->passes.Append(line(10));
    root->children.Append(child);
    root->children.Append(finish);
    root->plungeStepFactor = factor;
    root->ApplyPlungeMilling();
    CContour* plain = line(0);
    CContour* expected = plain->MakePlungePath(factor * 5, 7);
    const CContour* rootPass = root->passes.Head()->As<CContour>();
    if (factor > 0.01) {
      // two points 20 apart: up, then a rapid, a plunge, a cut back and a retract
      EXPECT_EQ(rootPass->Count(), 1 + 4);
      EXPECT_TRUE(SameElements(rootPass, expected));
      EXPECT_EQ(child->plungeStepFactor, factor);
      EXPECT_GT(child->passes.Head()->As<CContour>()->Count(), 1);
    } else {
      EXPECT_EQ(rootPass->Count(), 1);
      EXPECT_EQ(child->passes.Head()->As<CContour>()->Count(), 1);
    }
    EXPECT_EQ(finish->passes.Head()->As<CContour>()->Count(), 1);
    FreeContour(plain);
    FreeContour(expected);
    delete root;
  }
}

}  // namespace

// ------------------------------------------------------------------ islands of a stock cavity

namespace {

// Keeps what the level driver hands over as cycle profiles: the nodes'
// islands and open islands.
class ProfileMill : public CMill {
 public:
  void AddCycleProfile(CRegionNode* node) override {
    islands.push_back(node->islands.Count());
    openIslands.push_back(node->openIslands.Count());
    outlineElements.push_back(node->GetBoundary()->Count());
    for (CNode* n = node->islands.Head(); n; n = n->next) {
      double minX, maxX, minY, maxY;
      n->As<CContour>()->GetBox(minX, maxX, minY, maxY);
      islandWidths.push_back(maxX - minX);
    }
  }
  std::vector<int> islands, openIslands, outlineElements;
  std::vector<double> islandWidths;
};

}  // namespace

// A round loop inside the pocket is a cavity of the stock when all of it
// lies on the stock's own surface: the tool may pass over it (an open
// island), and the part standing in it becomes the node's island. The same
// loop in a stock without the cavity is a part island, run after run over
// the same section.
TEST_F(RegionMarks, StockCavityIsAnOpenIslandAndThePartInItAnIsland) {
  constexpr double kZ = -5;
  for (bool cavity : {true, false}) {
    SCOPED_TRACE(cavity ? "cavity" : "no cavity");
    const MbSNameMaker names(503);
    MbSolid* stock = MakeBoxSolid({0, 0, -20}, {100, 60, 0}, names);
    gw.RecordSolid(stock);
    if (cavity) {
      Bstr text;
      MbSolid* hole = gw.MakeCylinderSolid(50, 30, -25, 20, 30);
      MbSolid* cut = gw.BooleanDifference(stock, hole, text, 1);
      ASSERT_NE(cut, nullptr);
      stock = cut;
      gw.DeleteSolid(hole);
    }
    MbSolid* boss = gw.MakeCylinderSolid(50, 30, -20, 6, 18);
    GetSPID()->pPartSolid = boss;
    ProfileMill op;
    op.pRegion->pSourceSolid = stock;
    CContour* section = NewContour();
    section->zLevel = kZ;
    CContour* outer = loop_fixtures::Polygon({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, kZ);
    section->AppendCopy(outer);
    section->children.Append(outer);
    section->children.Append(loop_fixtures::Circle(50, 30, 10, kZ));
    RegionPathParams p = loop_fixtures::LevelParams(-1, kZ, 2);
    // the level driver computes a level again over the same section (its
    // approach raised, or the layer made anew by the guard): the loops keep
    // nothing of the run before
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      op.islands.clear();
      op.openIslands.clear();
      op.outlineElements.clear();
      op.islandWidths.clear();
      unsigned char failure = 0;
      EXPECT_EQ(CreateRegionPath(op.pRegion, section, nullptr, failure, p), nullptr);
      ClearRestContours();
      ASSERT_EQ(op.islands.size(), 1u);
      // the profile is the region's own outline, not the one the tool swept
      // (with its corners rounded) for the rest contours
      EXPECT_EQ(op.outlineElements[0], 4);
      EXPECT_EQ(op.openIslands[0], cavity ? 1 : 0);
      ASSERT_EQ(op.islands[0], 1);
      // the boss (6 wide) in the cavity, the loop itself (20 wide) without one
      EXPECT_NEAR(op.islandWidths[0], cavity ? 6 : 20, 1e-3);
    }
    op.pRegion->pSourceSolid = nullptr;
    GetSPID()->pPartSolid = nullptr;
    gw.DeleteSolid(boss);
    gw.DeleteSolid(stock);
    FreeContour(section);
  }
}
