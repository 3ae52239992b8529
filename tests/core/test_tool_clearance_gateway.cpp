// Gateway: the clearance of tools against a part in the NC system, checked
// through toolpath elements and contours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/ToolClearance.h"
#include "platform/kernel/MbSolidOps.h"

namespace {

CMathFacade gw;
const MbSNameMaker kNames(502);
const MbToolShape kFlat{5, 0, 40};

struct Deleter {
  void operator()(MbRefItem* p) const { delete p; }
};

// A block x 0..40, y 0..30, z 0..20 in the world; the NC system looks along
// world +Y: its origin at (0, 30, 0), NC X = world X, NC Z = world Y, so
// that the block's face y = 30 is the NC top z = 0 and the block spans NC y
// -20..0.
class ClearanceGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    const double x[3] = {1, 0, 0}, y[3] = {0, 0, -1}, z[3] = {0, 1, 0};
    ASSERT_TRUE(g_LSC.SetFromAxes(0, 30, 0, x, y, z));
    part_.reset(MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(40, 30, 20), kNames));
    ASSERT_TRUE(part_);
    clearance_.reset(gw.ToolClearanceLSC(part_.get()));
    ASSERT_TRUE(clearance_);
    ASSERT_TRUE(clearance_->Ok());
  }
  // g_LSC is global, so without this the turned system would stay in force for tests that run
  // later in the same process.
  void TearDown() override { g_LSC.Clear(); }

  static CElement* Line(double sx, double sy, double sz, double ex, double ey, double ez, bool rapid = false) {
    return (new CElement)->Init(sx, sy, sz, ex, ey, ez, 'L', rapid ? 1 : 0);
  }
  // An arc about the centre: direction +1 clockwise seen from the plane's
  // normal (plane 0: NC Z, 1: NC Y).
  static CElement* Arc(double sx, double sy, double sz, double ex, double ey, double ez, double cx, double cy,
                       double cz, int direction, int plane = 0) {
    CElement* e = (new CElement)->Init(sx, sy, sz, ex, ey, ez, 'A', 0);
    e->cx = cx, e->cy = cy, e->cz = cz;
    e->radius = std::hypot(sx - cx, sy - cy, sz - cz);
    e->direction = direction;
    e->plane = plane;
    return e;
  }

  // Members are destroyed in reverse order, so clearance_ goes before the solid it was made from;
  // keep part_ declared first.
  std::unique_ptr<MbSolid, Deleter> part_;
  std::unique_ptr<CToolClearance> clearance_;
};

// Each case states the expected depth of penetration. The tool radius is 5, so the wall feed at y
// = 4.9 reaches 4.9 - 5 = -0.1, which is 0.1 inside. The rapid at z = -12 runs 12 under the top,
// yet the answer is 5, the radius. The arcs in the NC XZ plane have radius 20 - 9.95 = 10.05 about
// z = 10: direction 1 passes the bottom at z = -0.05, direction -1 goes over and stays at z = 10
// or higher.
TEST_F(ClearanceGateway, ElementsInTheNcSystem) {
  const double tol = clearance_->Deflection();
  struct Case {
    const char* what;
    CElement* e;
    double depth;
  } cases[] = {
      {"plunge onto the top", Line(20, -10, 10, 20, -10, 0), 0},
      {"plunge 0.02 into the top", Line(20, -10, 10, 20, -10, -0.02), 0.02},
      {"rapid over the top", Line(-10, -10, 1, 50, -10, 1, true), 0},
      {"feed along the side wall at R", Line(-10, 5, -10, 50, 5, -10), 0},
      {"feed along the side wall 0.1 in", Line(-10, 4.9, -10, 50, 4.9, -10), 0.1},
      {"rapid through the block", Line(10, -10, -12, 30, -10, -12, true), 5},
      {"helix on the top", Arc(25, -10, 5, 25, -10, 0, 20, -10, 0, 1), 0},
      {"circle 0.05 into the top", Arc(25, -10, -0.05, 25, -10, -0.05, 20, -10, 0, -1), 0.05},
      {"arc in the NC XZ plane 0.05 into the top", Arc(9.95, -10, 10, 30.05, -10, 10, 20, -10, 10, 1, 1), 0.05},
      {"arc in the NC XZ plane over the top", Arc(9.95, -10, 10, 30.05, -10, 10, 20, -10, 10, -1, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MbClearanceHit h = clearance_->CheckElement(*c.e, kFlat);
    EXPECT_TRUE(h.known);
    // For a depth of 0 only the upper bound counts: a tool that just touches may report up to one
    // deflection.
    if (c.depth == 0)
      EXPECT_LE(h.depth, tol);
    else
      EXPECT_NEAR(h.depth, c.depth, tol);
    // The checks above are EXPECTs, so a failing case still gets here and frees its element.
    delete c.e;
  }
}

TEST_F(ClearanceGateway, ContourAnswersPerElement) {
  CContour path;
  path.Init();
  path.elements.Append(Line(-10, -10, 10, 20, -10, 10, true));
  path.elements.Append(Line(20, -10, 10, 20, -10, -0.5));
  // The feed change is a node without motion. It still takes a place in the answers, so that
  // hits[i] belongs to the i-th node.
  CElement* feed = (new CElement)->Init(20, -10, -0.5, 20, -10, -0.5, 'F', 0);
  feed->feed = 300;
  path.elements.Append(feed);
  path.elements.Append(Line(20, -10, -0.5, 20, -10, 10));
  path.elements.Append(Arc(20, -10, 10, 20, -10, 10, 20, -15, 10, 1));
  const std::vector<MbClearanceHit> hits = clearance_->CheckContour(path, kFlat);
  ASSERT_EQ(hits.size(), 5u);
  const double tol = clearance_->Deflection();
  EXPECT_LE(hits[0].depth, tol);
  EXPECT_NEAR(hits[1].depth, 0.5, tol);
  // t tells where along the element the deepest point lies: the plunge is deepest at its end, t =
  // 1, the retract from the same point at its start, t = 0.
  EXPECT_NEAR(hits[1].t, 1, 1e-6);
  EXPECT_FALSE(hits[2].hit);
  EXPECT_TRUE(hits[2].known);
  EXPECT_NEAR(hits[3].depth, 0.5, tol);
  EXPECT_NEAR(hits[3].t, 0, 1e-6);
  EXPECT_LE(hits[4].depth, tol);
  // The batch answers are those of the elements one by one.
  size_t i = 0;
  // List and answers are walked in step, so a shifted order shows too; the depths must be exactly
  // equal, not just within the tolerance.
  for (CNode* n = path.elements.Head(); n; n = n->next, ++i)
    EXPECT_EQ(clearance_->CheckElement(*n->As<CElement>(), kFlat).depth, hits[i].depth) << i;
  path.Free();
}

TEST_F(ClearanceGateway, TopUnderElements) {
  // With radius 5 the path ending at x = -6 reaches x = -1 and misses the block, which begins at x
  // = 0: minus infinity stands for no part underneath. The next one ends at -4, reaches x = 1 and
  // finds the top at 0.
  std::unique_ptr<CElement> over(Line(-20, -10, 0, -6, -10, 0));
  EXPECT_EQ(clearance_->TopUnder(*over, 5), -std::numeric_limits<double>::infinity());
  std::unique_ptr<CElement> reach(Line(-20, -10, 0, -4, -10, 0));
  EXPECT_NEAR(clearance_->TopUnder(*reach, 5), 0, 1e-9);
  std::unique_ptr<CElement> beside(Arc(-8, -10, 0, -8, -10, 0, -15, -10, 0, 1));
  EXPECT_EQ(clearance_->TopUnder(*beside, 5), -std::numeric_limits<double>::infinity());
  std::unique_ptr<CElement> feed((new CElement)->Init(0, 0, 0, 0, 0, 0, 'F', 0));
  EXPECT_TRUE(std::isnan(clearance_->TopUnder(*feed, 5)));
}

TEST(ClearanceGatewayFailures, NothingUnansweredIsClear) {
  EXPECT_EQ(gw.ToolClearanceLSC(nullptr), nullptr);
  std::unique_ptr<MbSolid, Deleter> part(MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(10, 10, 10), kNames));
  std::unique_ptr<CToolClearance> failed(gw.ToolClearanceLSC(part.get(), -1));
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->Ok());
  // This move passes far from the block, yet the failed object answers hit with known false: what
  // could not be computed counts as a collision, not as free travel.
  std::unique_ptr<CElement> far((new CElement)->Init(100, 100, 100, 120, 100, 100, 'L', 1));
  const MbClearanceHit h = failed->CheckElement(*far, kFlat);
  EXPECT_FALSE(h.known);
  EXPECT_TRUE(h.hit);
  std::unique_ptr<CElement> tilted((new CElement)->Init(0, 0, 20, 10, 0, 20, 'A', 0));
  tilted->cx = 5, tilted->cz = 20, tilted->direction = 1, tilted->plane = 2;
  EXPECT_FALSE(failed->CheckElement(*tilted, kFlat).known);
}

}  // namespace
