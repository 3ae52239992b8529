// Contour editing, lead moves and the plunge path.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/Contour.h"
#include "core/CountedArray.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/LeadMoves.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"

namespace {
CMathFacade g_math;

CElement* Line(double x1, double y1, double x2, double y2, double z = 0, unsigned char isSour = 0) {
  return (new CElement)->Init(x1, y1, z, x2, y2, z, 'L', isSour);
}

CElement* Arc(double cx, double cy, double r, double x1, double y1, double x2, double y2, int dir, char type = 'A') {
  CElement* e = (new CElement)->Init(x1, y1, 0, x2, y2, 0, type, 0);
  e->cx = cx;
  e->cy = cy;
  e->radius = r;
  e->direction = dir;
  return e;
}

struct Own : CContour {
  Own() { Init(); }
  explicit Own(std::vector<CElement*> es) {
    Init();
    for (CElement* e : es) elements.Append(e);
  }
  ~Own() { Free(); }
  Own& Add(CElement* e) {
    elements.Append(e);
    return *this;
  }
};

Own* Rect(double x0, double y0, double x1, double y1) {
  return new Own({Line(x0, y0, x1, y0), Line(x1, y0, x1, y1), Line(x1, y1, x0, y1), Line(x0, y1, x0, y0)});
}

void FreeContours(CNodeList& l) {
  for (CNode* n = l.Head(); n; n = n->next) {
    n->As<CContour>()->Free();
    delete n->As<CContour>();
  }
  l.Clear();
}

struct ContourEdit : ::testing::Test {
  void TearDown() override {
    EXPECT_EQ(g_ContourRegistry.Count(), 0) << "a kernel copy stayed recorded";
    g_math.ReleaseAll();
  }
};
}  // namespace

TEST_F(ContourEdit, HealGapsClosesTheChainAtGapMiddlesAndDropsLeftovers) {
  Own c({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 2)});
  c.HealGaps();
  ASSERT_EQ(c.Count(), 3);
  EXPECT_DOUBLE_EQ(c.ElementAt(0)->sx, 0);
  EXPECT_DOUBLE_EQ(c.ElementAt(0)->sy, 1);
  EXPECT_DOUBLE_EQ(c.ElementAt(2)->ey, 1);

  Own d({Line(0, 0, 10, 0), Line(10, 0, 10.0005, 0), Line(10, 0, 10, 10), Line(10, 10, 10.002, 10),
         Line(10.002, 10, 0, 0)});
  d.HealGaps();
  EXPECT_EQ(d.Count(), 4);  // 0.0005 removed, 0.002 kept

  // only leftovers: the contour ends empty instead of reading a missing element
  Own e({Line(0, 0, 0.0001, 0), Line(0.0001, 0, 0, 0)});
  e.HealGaps();
  EXPECT_EQ(e.Count(), 0);
}

TEST_F(ContourEdit, HealGapsRefitsArcCentresOnTheirSide) {
  struct Case {
    int dir;
    double cy;  // old centre y of an arc of radius 5 from (-3, 0) to (3, 0) (moved ends)
    double ex;  // new end x after healing (the chord grows)
    double wantCy;
  };
  // chord from (-3.5, 0) to (3.5, 0) after healing with a closing line from
  // (4, 0) back to (-4, 0): centre at distance sqrt(25 - 3.5^2) below for a
  // clockwise minor arc, above for a counter-clockwise one
  double d = std::sqrt(25 - 3.5 * 3.5);
  for (Case k : {Case{1, -4, 4, -d}, Case{-1, 4, 4, d}}) {
    Own c({Arc(0, k.cy, 5, -3, 0, 3, 0, k.dir), Line(4, 0, -4, 0)});
    c.HealGaps();
    const CElement* a = c.ElementAt(0);
    EXPECT_NEAR(a->sx, -3.5, 1e-12);
    EXPECT_NEAR(a->cy, k.wantCy, 1e-12) << k.dir;
    EXPECT_NEAR(a->cx, 0, 1e-12);
  }
  // ends moved farther apart than the diameter: the centre goes to the chord
  // middle instead of becoming NaN
  Own c({Arc(0, -0.5, 1, -0.8, 0, 0.8, 0, 1), Line(5, 0, -5, 0)});
  c.HealGaps();
  const CElement* a = c.ElementAt(0);
  EXPECT_TRUE(std::isfinite(a->cx) && std::isfinite(a->cy));
  EXPECT_NEAR(a->cy, 0, 1e-12);
}

TEST_F(ContourEdit, CloseWithLine) {
  Own empty;
  EXPECT_FALSE(empty.CloseWithLine());
  struct Case {
    double gap;
    bool closes;
    int count;
  };
  for (Case k : {Case{0, true, 3}, Case{5e-5, true, 4}, Case{0.01, false, 3}}) {
    Own c({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, k.gap)});
    double tol = g_Tolerance;
    EXPECT_EQ(c.CloseWithLine(), k.closes) << k.gap;
    EXPECT_EQ(g_Tolerance, tol);
    EXPECT_EQ(c.Count(), k.count);
    EXPECT_EQ(c.closedByLine, k.count == 4);
  }
}

// Contours closed on one thread while another compares points with the
// global tolerance: the closing's wider tolerance must not reach the other
// thread (a level computed beside a ramp would take points 50 microns apart
// for one).
TEST_F(ContourEdit, CloseWithLineOnAThreadLeavesOtherThreadsTolerance) {
  std::atomic<bool> closing{true}, reading{false};
  std::atomic<long> wide{0};
  std::thread reader([&] {
    reading = true;
    do
      if (SamePoint3D(0, 0, 0, 5e-5, 0, 0)) ++wide;
    while (closing);
  });
  while (!reading) std::this_thread::yield();
  for (int i = 0; i < 200000; ++i) {
    Own c({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 5e-5)});
    ASSERT_TRUE(c.CloseWithLine());
  }
  closing = false;
  reader.join();
  EXPECT_EQ(wide, 0) << "points 5e-5 apart seen as one while contours were closed";
}

TEST_F(ContourEdit, ChainsJoinTurnAndSplit) {
  // the second line given reversed: one chain in one direction, no joining line
  Own c({Line(0, 0, 10, 0), Line(10, 10, 10, 0)});
  CNodeList used;
  CContour* chain = c.ExtractChain(used);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->Count(), 2);
  EXPECT_EQ(used.Count(), 2);
  EXPECT_DOUBLE_EQ(chain->ElementAt(1)->ey, 10);
  chain->Free();
  delete chain;

  // a single element: no other to turn, the chain is the element
  Own one({Line(0, 0, 1, 0)});
  CNodeList used1;
  chain = one.ExtractChain(used1);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->Count(), 1);
  EXPECT_EQ(one.flipped, 0);
  chain->Free();
  delete chain;
  Own none;
  EXPECT_EQ(none.ExtractChain(used1), nullptr);

  // a gap of 0.005 is bridged by a joining line; two separate pieces make two chains
  Own two({Line(5, 0, 10, 0), Line(0, 0, 5, 0), Line(10.005, 0, 12, 0), Line(50, 0, 60, 0)});
  CNodeList out;
  two.SplitIntoChains(out, false);
  EXPECT_EQ(two.Count(), 0);
  ASSERT_EQ(out.Count(), 2);
  const CContour* first = out.Head()->As<CContour>();
  EXPECT_EQ(first->Count(), 4);  // three lines and the joining line
  EXPECT_DOUBLE_EQ(first->ElementAt(0)->sx, 0);
  FreeContours(out);
}

TEST_F(ContourEdit, SplitIntoLoopsKeepsCirclesAndDropsOpenPieces) {
  Own c({Line(0, 0, 10, 0), Arc(50, 50, 3, 53, 50, 53, 50, -1, 'C'), Line(10, 10, 10, 0), Line(10, 10, 0, 0),
         Line(30, 0, 40, 0)});
  CNodeList loops;
  c.SplitIntoLoops(loops);
  ASSERT_EQ(loops.Count(), 2);
  EXPECT_EQ(loops.Head()->As<CContour>()->ElementAt(0)->type, 'C');
  EXPECT_EQ(loops.Tail()->As<CContour>()->Count(), 3);
  EXPECT_EQ(c.Count(), 5);  // the contour keeps its own elements
  FreeContours(loops);
}

TEST_F(ContourEdit, StartPointsAndHalves) {
  std::unique_ptr<Own> r(Rect(0, 0, 10, 2));
  r->StartAtLongestMidpoint();
  ASSERT_EQ(r->Count(), 5);
  EXPECT_DOUBLE_EQ(r->ElementAt(0)->sx, 5);
  EXPECT_DOUBLE_EQ(r->ElementAt(0)->sy, 0);
  EXPECT_DOUBLE_EQ(r->ElementAt(4)->ex, 5);

  std::unique_ptr<Own> p(Rect(0, 0, 10, 10));
  p->StartAtPoint(10, 4);
  ASSERT_EQ(p->Count(), 5);
  EXPECT_DOUBLE_EQ(p->ElementAt(0)->sy, 4);
  EXPECT_DOUBLE_EQ(p->ElementAt(4)->ey, 4);
  p->StartAtPoint(30, 30);  // off the contour: unchanged
  EXPECT_EQ(p->Count(), 5);
  EXPECT_DOUBLE_EQ(p->ElementAt(0)->sy, 4);

  Own s({Line(0, 0, 1, 0, 0, 1), Line(1, 0, 2, 0, 0, 0), Line(2, 0, 0, 0, 0, 1)});
  s.StartAfterIsSour();
  EXPECT_DOUBLE_EQ(s.ElementAt(0)->sx, 1);

  for (auto [n, kept] : {std::pair<int, int>{4, 2}, {3, 1}, {1, 0}}) {
    Own k;
    for (int i = 0; i < n; ++i) k.Add(Line(i, 0, i + 1, 0));
    k.KeepFirstHalf();
    EXPECT_EQ(k.Count(), kept) << n;
  }
}

TEST_F(ContourEdit, SplitsAtCrossingsAndCoverage) {
  std::unique_ptr<Own> a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15));
  a->SplitAtCrossings(b.get());
  EXPECT_EQ(a->Count(), 6);
  EXPECT_TRUE(a->Covers(b.get()) == false);
  std::unique_ptr<Own> whole(Rect(0, 0, 10, 10));
  EXPECT_TRUE(whole->Covers(a.get()));

  Own eight({Line(0, 0, 2, 2), Line(2, 2, 2, 0), Line(2, 0, 0, 2), Line(0, 2, 0, 0)});
  EXPECT_TRUE(eight.SplitAtSelfCrossings());
  EXPECT_EQ(eight.Count(), 6);
  EXPECT_FALSE(eight.SplitAtSelfCrossings());

  Own marked({Line(0, 0, 10, 0, 0, 1), Line(10, 0, 10, 10, 0, 0)});
  EXPECT_TRUE(marked.PointOnIsSour(5, 0));
  EXPECT_FALSE(marked.PointOnIsSour(10, 5));
}

TEST_F(ContourEdit, LeadArcsAndLines) {
  struct Case {
    bool in;
    double a, w;
    int s;
    double cx, cy, sx, sy, ex, ey;
    int dir;
  };
  const Case cases[] = {
      {true, 0, 90, 1, 0, -5, -5, -5, 0, 0, 1},
      {false, 0, 90, 1, 0, 5, 0, 0, 5, 5, -1},
      {true, 90, 180, -1, -5, 0, -10, 0, 0, 0, -1},  // half circle, counter-clockwise, arriving upwards
  };
  for (const Case& k : cases) {
    Own c({Line(0, 0, 0, 0, 3, 1)});
    CElement* e = k.in ? c.MakeLeadInArcSweep(5, k.a, k.s, k.w) : c.MakeLeadOutArcSweep(5, k.a, k.s, k.w);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->cx, k.cx, 1e-12);
    EXPECT_NEAR(e->cy, k.cy, 1e-12);
    EXPECT_NEAR(e->sx, k.sx, 1e-12);
    EXPECT_NEAR(e->sy, k.sy, 1e-12);
    EXPECT_NEAR(e->ex, k.ex, 1e-12);
    EXPECT_NEAR(e->ey, k.ey, 1e-12);
    EXPECT_EQ(e->direction, k.dir);
    EXPECT_EQ(e->type, 'A');
    EXPECT_EQ(e->sz, 3);
    EXPECT_EQ(e->cz, 3);
    EXPECT_EQ(e->isSour, 1);
    delete e;
  }
  Own c({Line(0, 0, 10, 0)});
  EXPECT_EQ(c.MakeLeadInArc(1e-7, 0, 1), nullptr);
  c.InsertLeadInArc(0, 0, 1);
  c.AppendLeadOutLine(1e-7, 0);
  EXPECT_EQ(c.Count(), 1);
  c.InsertLeadInLine(10, 90);
  ASSERT_EQ(c.Count(), 2);
  EXPECT_NEAR(c.ElementAt(0)->sx, 0, 1e-12);
  EXPECT_NEAR(c.ElementAt(0)->sy, -10, 1e-12);
  c.AppendLeadOutArc(2, 0, 1);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.ElementAt(2)->type, 'A');
  Own empty;
  EXPECT_EQ(empty.MakeLeadOutArc(5, 0, 1), nullptr);
  empty.InsertLeadInLine(5, 0);
  EXPECT_EQ(empty.Count(), 0);
}

TEST_F(ContourEdit, SamplePointsAndPlungePath) {
  Own unit({Line(0, 0, 1, 0, 4)});
  CNodeList pts;
  unit.SamplePoints(10, pts);
  ASSERT_EQ(pts.Count(), 2);
  EXPECT_EQ(pts.Head()->As<CountedPoint3D>()->z, 4);
  for (CNode* n = pts.Head(); n; n = n->next) delete n->As<CountedPoint3D>();

  Own line({Line(0, 0, 20, 0, -2)});
  CContour* path = line.MakePlungePath(10, 5);
  ASSERT_TRUE(path);
  ASSERT_EQ(path->Count(), 5);  // up; then rapid, plunge, cut back, retract
  const unsigned char sour[] = {1, 1, 0, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(path->ElementAt(i)->isSour, sour[i]) << i;
  const CElement* cut = path->ElementAt(3);
  EXPECT_EQ(cut->sz, -2);
  EXPECT_NEAR(std::fabs(cut->ex - cut->sx), 20, 1e-9);
  path->Free();
  delete path;

  // a full circle: the cut-backs are arcs and the last one returns to the first point
  Own circle({Arc(0, 0, 10, 10, 0, 10, 0, -1, 'C')});
  path = circle.MakePlungePath(5, 5);
  ASSERT_TRUE(path);
  double arcs = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next)
    if (n->As<CElement>()->type == 'A') arcs += n->As<CElement>()->Length();
  EXPECT_NEAR(arcs, 2 * g_Pi * 10, 1e-6);
  path->Free();
  delete path;

  // zero-length element and a zero step: no points, no division by zero
  Own dot({Line(1, 1, 1, 1)});
  path = dot.MakePlungePath(10, 5);
  EXPECT_EQ(path->Count(), 0);
  path->Free();
  delete path;
  path = line.MakePlungePath(0, 5);
  EXPECT_EQ(path->Count(), 0);
  path->Free();
  delete path;
}
