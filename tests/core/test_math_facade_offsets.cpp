// The kernel gateway: offsets, trims, crossings, points along contours and
// contour Booleans, with their registry records and ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/CountedArray.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbContour.h"

namespace {
// Shared by the tests below, whose expected registry counts are totals that build up through a
// test.
CMathFacade g_math;

// Built counter-clockwise from kernel segments and recorded at once, so ReleaseAll frees it and
// the test must not delete it. Each call adds one to the contour registry.
MbContour* Square(double x0, double y0, double s) {
  auto* c = new MbContour();
  c->AddSegment(new MbLineSegment({x0, y0}, {x0 + s, y0}));
  c->AddSegment(new MbLineSegment({x0 + s, y0}, {x0 + s, y0 + s}));
  c->AddSegment(new MbLineSegment({x0 + s, y0 + s}, {x0, y0 + s}));
  c->AddSegment(new MbLineSegment({x0, y0 + s}, {x0, y0}));
  g_math.RecordContour(c);
  return c;
}

struct Fixture : ::testing::Test {
  std::vector<std::u16string> messages;
  CoreMessageHandler previous;
  void SetUp() override {
    // The tests compare absolute counts, so the registries must start out empty.
    g_math.ReleaseAll();
    previous = SetCoreMessageHandler([this](const std::u16string& t, const std::u16string&) { messages.push_back(t); });
  }
  void TearDown() override {
    // The handler refers to this fixture and has to be replaced before the fixture is destroyed.
    SetCoreMessageHandler(std::move(previous));
    g_math.ReleaseAll();
  }
};

struct OwnSquare : CContour {
  OwnSquare(double x0, double y0, double s) {
    Init();
    // The fifth point repeats the first, so the loop makes the closing side like the other three.
    double p[5][2] = {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}};
    for (int i = 0; i < 4; ++i) elements.Append((new CElement)->Init(p[i][0], p[i][1], 0, p[i + 1][0], p[i + 1][1], 0, 'L', 0));
  }
  ~OwnSquare() { Free(); }
};
}  // namespace

using MathFacadeOffsets = Fixture;

TEST_F(MathFacadeOffsets, OffsetSideFollowsTheSignAndResultsAreRecorded) {
  MbContour* sq = Square(0, 0, 10);
  // For a counter-clockwise contour a positive distance goes inwards: 10 - 2 * 2 = 6 and 6 * 6 =
  // 36.
  MbContour* in = g_math.OffsetCurve(sq, 2, 50, 0);
  MbContour* out = g_math.OffsetContour(sq, -2, 50, 0);
  ASSERT_TRUE(in && out);
  EXPECT_NEAR(in->OrientedArea(), 36, 1e-9);
  // Outwards by 2, each side adds a strip of 10 * 2, together 80, and the four rounded corners
  // make one full circle of radius 2, which is 4 * pi.
  EXPECT_NEAR(out->OrientedArea(), 100 + 80 + 4 * g_Pi, 1e-9);
  EXPECT_EQ(g_ContourRegistry.Count(), 3);
  // An inset of 5 shrinks the square to nothing. The result is null and nothing is recorded.
  EXPECT_EQ(g_math.OffsetCurve(sq, 5, 0, 0), nullptr);  // vanishes
  EXPECT_EQ(g_math.OffsetCurve(nullptr, 1, 0, 0), nullptr);
  EXPECT_EQ(g_ContourRegistry.Count(), 3);
  // a dumbbell gives two loops to the list, both recorded
  auto* db = new MbContour();
  // Two blocks of 10 x 10 are joined by a bar only 2 high. An inset of 1.5 from both sides needs
  // 3, so the bar closes up and two separate loops remain.
  double p[12][2] = {{0, 0}, {10, 0}, {10, 4}, {20, 4}, {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 6}, {10, 6}, {10, 10}, {0, 10}};
  for (int i = 0; i < 12; ++i) db->AddSegment(new MbLineSegment({p[i][0], p[i][1]}, {p[(i + 1) % 12][0], p[(i + 1) % 12][1]}));
  g_math.RecordContour(db);
  CNodeList all;
  g_math.OffsetContourAll(db, 1.5, 0, 0, all);
  EXPECT_EQ(all.Count(), 2);
  // Three contours from before, the dumbbell and its two loops.
  EXPECT_EQ(g_ContourRegistry.Count(), 6);
  // the second method mitres the corners; rounding them gives the round offset back
  MbContour* alt = g_math.OffsetContourAlt(sq, -2, 0, true);
  ASSERT_TRUE(alt);
  EXPECT_NEAR(alt->OrientedArea(), 100 + 80 + 4 * g_Pi, 1e-9);
}

TEST_F(MathFacadeOffsets, ArcsSmallerThanTheDistanceVanishInwardOffsets) {
  // a 10 x 10 square whose corners are rounded with radius 0.5, offset
  // inwards by 2 and by 0.25: sharp corners first, smaller arcs then
  auto* c = new MbContour();
  const double r = 0.5;
  c->AddSegment(new MbLineSegment({r, 0}, {10 - r, 0}));
  // In a kernel arc the last argument 1 means counter-clockwise, the opposite of an element's
  // direction 1.
  c->AddSegment(new MbArc({10 - r, r}, r, {10 - r, 0}, {10, r}, 1));
  c->AddSegment(new MbLineSegment({10, r}, {10, 10 - r}));
  c->AddSegment(new MbArc({10 - r, 10 - r}, r, {10, 10 - r}, {10 - r, 10}, 1));
  c->AddSegment(new MbLineSegment({10 - r, 10}, {r, 10}));
  c->AddSegment(new MbArc({r, 10 - r}, r, {r, 10}, {0, 10 - r}, 1));
  c->AddSegment(new MbLineSegment({0, 10 - r}, {0, r}));
  c->AddSegment(new MbArc({r, r}, r, {0, r}, {r, 0}, 1));
  g_math.RecordContour(c);
  // The distance 2 is larger than the radius 0.5, so the arcs disappear and the straight sides
  // meet in the corners of a 6 x 6 square.
  MbContour* in = g_math.OffsetCurve(c, 2, 0, 0);
  ASSERT_TRUE(in);
  EXPECT_NEAR(in->OrientedArea(), 36, 1e-9);
  // Here the arcs survive with radius 0.5 - 0.25 = 0.25. Each corner lacks the difference between
  // a 0.25 square and its quarter circle, which gives (4 - pi) * 0.25 * 0.25 for the four.
  MbContour* thin = g_math.OffsetCurve(c, 0.25, 0, 0);
  ASSERT_TRUE(thin);
  EXPECT_NEAR(thin->OrientedArea(), 9.5 * 9.5 - (4 - g_Pi) * 0.25 * 0.25, 1e-9);
  int arcs = 0;
  for (size_t i = 0; i < thin->GetSegmentsCount(); ++i) arcs += !thin->GetSegment(i)->IsStraight();
  EXPECT_EQ(arcs, 4);
}

TEST_F(MathFacadeOffsets, TrimsCrossingsAndPoints) {
  MbContour* sq = Square(0, 0, 1);
  // Equal start and end parameters give null, not the whole loop, and nothing is recorded.
  EXPECT_EQ(g_math.TrimContour(sq, 1.5, 1.5, true), nullptr);
  EXPECT_EQ(g_ContourRegistry.Count(), 1);
  // Half of the first side, the whole second side and half of the third: 0.5 + 1 + 0.5 = 2.
  MbContour* piece = g_math.TrimContour(sq, 0.5, 2.5, true);
  ASSERT_TRUE(piece);
  EXPECT_NEAR(piece->Length(), 2, 1e-12);
  // Going backward, 0.5 down to 0 and then 4 down to 3.5 pass over the start point and make a
  // length of 1.
  MbContour* back = g_math.TrimContour(sq, 0.5, 3.5, false);  // backward from 0.5 round to 3.5
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->Length(), 1, 1e-12);
  EXPECT_EQ(g_ContourRegistry.Count(), 3);

  MbContour* other = Square(0.5, 0.5, 1);
  CNodeList ta, tb;
  EXPECT_TRUE(g_math.ContoursCross(sq, other, false));
  // The squares cross at (1, 0.5) and (0.5, 1). Each list receives one parameter per crossing,
  // measured on its own contour.
  EXPECT_EQ(g_math.ContourCrossParams(sq, other, ta, tb, false), 2);
  EXPECT_EQ(ta.Count(), 2);
  EXPECT_EQ(tb.Count(), 2);
  EXPECT_FALSE(g_math.ContoursCross(sq, nullptr, true));

  // points along a contour of length 1: 2 points at step 10, 3 at step 0.3
  auto* line = new MbContour();
  line->AddSegment(new MbLineSegment({0, 0}, {1, 0}));
  g_math.RecordContour(line);
  for (auto [step, count] : {std::pair<double, int>{10, 2}, {0.3, 3}, {0, 1000000}}) {
    if (count > 1000) continue;  // the guard for a zero step is covered below
    CNodeList pts;
    g_math.ContourPointsAtStep(line, step, pts, 7);
    EXPECT_EQ(pts.Count(), count);
    // The end of the contour is delivered even when the step is longer than the contour. The
    // height comes from the last argument.
    EXPECT_EQ(pts.Tail()->As<CountedPoint3D>()->x, 1);
    EXPECT_EQ(pts.Head()->As<CountedPoint3D>()->z, 7);
    // The points belong to the caller and are not freed with the list.
    for (CNode* n = pts.Head(); n; n = n->next) delete n->As<CountedPoint3D>();
  }
  {
    auto* tiny = new MbContour();
    tiny->AddSegment(new MbLineSegment({0, 0}, {1e-3, 0}));
    g_math.RecordContour(tiny);
    CNodeList pts;
    g_math.ContourPointsAtStep(tiny, 0, pts, 0);  // a zero step must not overflow the count
    EXPECT_GT(pts.Count(), 2);
    for (CNode* n = pts.Head(); n; n = n->next) delete n->As<CountedPoint3D>();
  }
  // a figure eight of lines crosses itself once
  auto* f8 = new MbContour();
  // The two diagonals meet at (1, 1). The four joints where one line follows another are not
  // reported as crossings.
  double p[4][2] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  for (int i = 0; i < 4; ++i) f8->AddSegment(new MbLineSegment({p[i][0], p[i][1]}, {p[(i + 1) % 4][0], p[(i + 1) % 4][1]}));
  g_math.RecordContour(f8);
  CNodeList xs;
  g_math.ContourSelfCrossings(f8, xs);
  ASSERT_EQ(xs.Count(), 1);
  EXPECT_NEAR(xs.Head()->As<CrossPoint2D>()->x, 1, 1e-12);
  delete xs.Head()->As<CrossPoint2D>();
}

TEST_F(MathFacadeOffsets, OverlapOfOwnContoursLeavesNoKernelContourBehind) {
  // The small square lies wholly inside the big one, and half runs across its right side from x 8
  // to 12. Both count as overlaps, so containment is enough.
  OwnSquare big(0, 0, 10), small(2, 2, 3), far(20, 20, 3), half(8, 2, 4);
  EXPECT_TRUE(g_math.ContourOverlaps(&big, &small));
  EXPECT_FALSE(g_math.ContourOverlaps(&big, &far));
  EXPECT_TRUE(g_math.ContourOverlaps(&big, &half));
  EXPECT_FALSE(g_math.ContourOverlaps(&big, nullptr));
  // The kernel contours needed for the comparison are released before the call returns.
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
}

TEST_F(MathFacadeOffsets, BooleanConsumesItsInputsUnlessAnEntryIsNull) {
  MbContour* a = Square(0, 0, 10);
  MbContour* hole = Square(3, 3, 2);
  CNodeList la, lb, out;
  la.Append(a);
  la.Append(hole);
  // A null entry makes the call fail before it takes over its inputs, so la is still valid for the
  // second attempt below.
  lb.Append(nullptr);
  EXPECT_FALSE(g_math.BooleanContours(la, lb, 1, out, true));
  EXPECT_EQ(g_ContourRegistry.Count(), 2);  // untouched and recorded
  EXPECT_TRUE(messages.empty());

  CNodeList lb2;
  lb2.Append(Square(8, 8, 4));
  // From here on the contours in la and lb2 are released, and the pointers left in those lists
  // must not be used.
  ASSERT_TRUE(g_math.BooleanContours(la, lb2, 1, out, true));
  ASSERT_EQ(out.Count(), 2);  // outer boundary, then the hole
  EXPECT_GT(out.Head()->As<MbContour>()->OrientedArea(), 0);
  // Holes run clockwise, so the 2 x 2 hole has the area -4; the sign tells it from an outer
  // boundary.
  EXPECT_NEAR(out.Tail()->As<MbContour>()->OrientedArea(), -4, 1e-9);
  EXPECT_EQ(g_ContourRegistry.Count(), 2);  // inputs released, results recorded

  CNodeList outerOnly;
  // A square of 2 within one of 4 would leave a hole, but the last argument false keeps only outer
  // boundaries. Both inputs are released, so the count grows by just one.
  ASSERT_TRUE(g_math.BooleanTwoContours(Square(0, 0, 4), Square(1, 1, 2), -1, outerOnly, false));
  EXPECT_EQ(outerOnly.Count(), 1);
  EXPECT_EQ(g_ContourRegistry.Count(), 3);

  // one contour given as both operands is deleted once
  MbContour* same = Square(20, 20, 2);
  CNodeList self;
  EXPECT_TRUE(g_math.BooleanTwoContours(same, same, 1, self, false));
  EXPECT_EQ(self.Count(), 1);
  EXPECT_EQ(g_ContourRegistry.Count(), 4);
}

TEST_F(MathFacadeOffsets, FailedBooleanNamesTheOpenContourOnce) {
  // Two lines from (0, 0) by way of (5, 0) to (5, 5) do not return to the start.
  auto* open = new MbContour();
  open->AddSegment(new MbLineSegment({0, 0}, {5, 0}));
  open->AddSegment(new MbLineSegment({5, 0}, {5, 5}));
  g_math.RecordContour(open);
  CNodeList la, lb, out;
  la.Append(Square(0, 0, 10));
  la.Append(open);
  lb.Append(Square(1, 1, 1));
  EXPECT_FALSE(g_math.BooleanContours(la, lb, 1, out, true));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], u"Ошибка булевой операции с контурами.\nОдин из контуров не замкнутый");
  EXPECT_EQ(out.Count(), 0);
  // Unlike a null entry, a failed operation still uses up its inputs, so a caller that wants to
  // try again must pass duplicates.
  EXPECT_EQ(g_ContourRegistry.Count(), 0);  // consumed all the same
}
