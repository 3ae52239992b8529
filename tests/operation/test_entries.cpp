// Entries (straight, helix, pendulum, polygonal helix, ramp), feed elements,
// and the start, link and end frames of an operation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OperationTestSupport.h"
#include "core/Globals.h"
#include "ncout/MotionFrames.h"
#include "ncout/SpiralFrame.h"
#include "ncout/WordFrames.h"
#include "operation/MillEntries.h"
#include "operation/PlungeRecord.h"
#include "postproc/FrameTemplates.h"
#include "shell/Settings.h"

using namespace optest;

namespace {

struct Owned {
  explicit Owned(CContour* contour) : c(contour) {}
  ~Owned() {
    if (c) {
      c->Free();
      delete c;
    }
  }
  CContour* operator->() const { return c; }
  CContour* c;
};

std::vector<CElement*> Elements(CContour* c) {
  std::vector<CElement*> r;
  for (CNode* n = c->elements.Head(); n; n = n->next) r.push_back(n->As<CElement>());
  return r;
}

std::vector<CElement*> OfType(CContour* c, char type) {
  std::vector<CElement*> r;
  for (CElement* e : Elements(c))
    if (e->type == type) r.push_back(e);
  return r;
}

// Every motion starts where the previous one ended.
void ExpectConnected(CContour* c) {
  const CElement* prev = nullptr;
  for (CElement* e : Elements(c)) {
    if (e->type != 'L' && e->type != 'A' && e->type != 'C') continue;
    if (prev) {
      EXPECT_NEAR(prev->ex, e->sx, 1e-9);
      EXPECT_NEAR(prev->ey, e->sy, 1e-9);
      EXPECT_NEAR(prev->ez, e->sz, 1e-9);
    }
    prev = e;
  }
}

// A record for a helix of radius r whose pitch is the given one.
CParamPlungeZ HelixRecord(double r, double pitch) {
  CParamPlungeZ rec;
  rec.isHelix = 1;
  rec.Diameter = 2 * r;
  rec.Angle = std::atan(pitch / (2 * g_Pi * r)) * 180 / g_Pi;
  rec.isOwnFeed = 0;
  return rec;
}

class EntriesTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    savedSettings = g_Settings;
    g_Settings.isAllArcsToLines = 0;
    g_Settings.isVerticalArcsToLines = 0;
  }
  void TearDown() override {
    g_Settings = savedSettings;
    g_FrameTemplates[FK_SpiralCyl].reset();
    SetRegionFirstPassAccessor(nullptr);
    OperationTest::TearDown();
  }
  SETTINGS savedSettings;
  TestMill op;
};

// ---------------------------------------------------------------- feed elements

TEST_F(EntriesTest, FeedElementsGoToTheEndsAndAnEmptyContourIsReported) {
  Owned c((new CContour)->Init());
  TestMill::Line(c.c, 0, 0, 5, 0, 0, 1);
  TestMill::Line(c.c, 0, 0, 1, 3, 0, 1);
  InsertFeed(&op, c.c, 1000, 40);
  ChangeFeed(&op, c.c, 1000, 200);
  auto el = Elements(c.c);
  ASSERT_EQ(el.size(), 4u);
  EXPECT_EQ(el[0]->type, 'R');
  EXPECT_EQ(el[0]->feed, 40);
  EXPECT_EQ(el[0]->sz, 5);
  EXPECT_EQ(el[3]->type, 'R');
  EXPECT_EQ(el[3]->ex, 3);
  EXPECT_EQ(el[3]->spindle, 1000);
  ChangeFeed(&op, nullptr, 1, 1);  // nothing

  Owned empty1((new CContour)->Init()), empty2((new CContour)->Init());
  ChangeFeed(&op, empty1.c, 1000, 200);
  InsertFeed(&op, empty2.c, 1000, 40);
  EXPECT_EQ(empty1->Count(), 1);
  EXPECT_EQ(empty2->Count(), 1);
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "ChangeFeed: пустой контур");
  EXPECT_EQ(messages[1], "InsertFeed: пустой контур");
}

// ---------------------------------------------------------------- straight entry

TEST_F(EntriesTest, StraightEntryWithItsLoweringAndFeeds) {
  struct Case {
    double lowering;
    int ownFeed, loweringFeed;
    size_t moves;
    double feed1, feed2;  // feeds of the moves (-1: none)
    bool feedBack;        // an 'R' back to the operation's modes at the end
  };
  const Case cases[] = {
      {0, 1, 1, 1, 50, 0, true},     // plunge at the entry feed, then back
      {0, 0, 0, 1, -1, 0, false},    // a plain plunge
      {2, 1, 1, 2, 50, 20, true},    // the last stretch at the lowering feed
      {2, 1, 0, 2, 50, 50, true},    // ... or at the entry feed
      {2, 0, 0, 2, -1, -1, false},   // no feeds at all
      {0.001, 0, 1, 1, -1, 0, true}, // no separate lowering at that length (ends 0.001 above)
  };
  for (const Case& k : cases) {
    CParamPlungeZ rec;
    rec.LoweringLength = k.lowering;
    rec.isOwnFeed = k.ownFeed;
    rec.isLoweringFeed = k.loweringFeed;
    rec.LoweringFeed = 20;
    Owned c(op.BuildStraightEntry(10, 20, -5, 7, &rec));
    auto moves = OfType(c.c, 'L');
    ASSERT_EQ(moves.size(), k.moves) << k.lowering;
    EXPECT_DOUBLE_EQ(moves[0]->sz, -5 + 7 + k.lowering);
    EXPECT_DOUBLE_EQ(moves.back()->ez, k.lowering > 0.001 ? -5 : -5 + k.lowering);
    EXPECT_EQ(moves[0]->feed, k.feed1);
    if (k.moves == 2) {
      EXPECT_DOUBLE_EQ(moves[1]->sz, -5 + k.lowering);
      EXPECT_EQ(moves[1]->feed, k.feed2);
    }
    auto feeds = OfType(c.c, 'R');
    ASSERT_EQ(feeds.size(), k.feedBack ? 1u : 0u) << k.lowering << k.ownFeed << k.loweringFeed;
    if (k.feedBack) {
      EXPECT_EQ(Elements(c.c).back()->type, 'R');
      EXPECT_EQ(feeds[0]->feed, op.Spod);
      EXPECT_EQ(feeds[0]->spindle, op.Nshp);
    }
  }
  Owned plain(op.BuildStraightEntry(1, 2, 3, 4, nullptr));
  ASSERT_EQ(plain->Count(), 1);
  EXPECT_EQ(plain->ElementAt(0)->sz, 7);
}

// ---------------------------------------------------------------- helix

TEST_F(EntriesTest, HelixNeedsAnAngleAndARadius) {
  CParamPlungeZ rec;
  rec.Angle = 0.4;
  EXPECT_EQ(op.BuildHelixEntry(nullptr, 0, 0, 0, 5, &rec), nullptr);
  rec.Angle = 0.5;
  rec.Diameter = 0.19;
  EXPECT_EQ(op.BuildHelixEntry(nullptr, 0, 0, 0, 5, &rec), nullptr);
  rec.Diameter = 0.2;
  Owned c(op.BuildHelixEntry(nullptr, 0, 0, 0, 0.01, &rec));
  ASSERT_NE(c.c, nullptr);
  EXPECT_DOUBLE_EQ(OfType(c.c, 'A')[1]->radius, 0.1);
  EXPECT_EQ(op.BuildHelixEntry(nullptr, 0, 0, 0, 5, nullptr), nullptr);
  // an angle of 90 degrees or more, or nothing to descend, gives no helix
  // (the turn count would divide by zero)
  for (double angle : {90.0, 120.0}) {
    rec.Angle = angle;
    EXPECT_EQ(op.BuildHelixEntry(nullptr, 0, 0, 0, 5, &rec), nullptr) << angle;
  }
  rec.Angle = 2.5;
  EXPECT_EQ(op.BuildHelixEntry(nullptr, 0, 0, 0, 0, &rec), nullptr);
  EXPECT_EQ(op.BuildHelixEntry(nullptr, 0, 0, 0, -1, &rec), nullptr);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EntriesTest, HelixOfArcsFillsTheDepthWithWholeTurns) {
  CParamPlungeZ rec = HelixRecord(5, 3.3);
  Owned c(op.BuildHelixEntry(nullptr, 100, 50, 2, 10, &rec, true, false));
  ASSERT_NE(c.c, nullptr);
  auto el = Elements(c.c);
  // the marker carries the helix for the spiral frame
  ASSERT_EQ(el.front()->type, 'S');
  CElement* s = el.front();
  EXPECT_DOUBLE_EQ(s->sx, 100);
  EXPECT_DOUBLE_EQ(s->sy, 50);
  EXPECT_DOUBLE_EQ(s->sz, 2);
  EXPECT_NEAR(s->cx, std::atan(2.5 / (10 * g_Pi)) * 180 / g_Pi, 1e-12);
  EXPECT_NEAR(s->cy, 4, 1e-12);
  EXPECT_DOUBLE_EQ(s->cz, -10);
  EXPECT_DOUBLE_EQ(s->radius, 5);
  EXPECT_EQ(s->direction, 0);   // right-hand record
  EXPECT_DOUBLE_EQ(s->ex, 2.5);  // half-circle lead: its radius
  ASSERT_EQ(el.back()->type, '$');
  EXPECT_DOUBLE_EQ(el.back()->sx, 100);
  EXPECT_NEAR(el.back()->sz, -8, 1e-9);

  auto arcs = OfType(c.c, 'A');
  // half-circle lead-in from the centre, four turns of two halves, lead-out back
  ASSERT_EQ(arcs.size(), 10u);
  EXPECT_DOUBLE_EQ(arcs[0]->sx, 100);
  EXPECT_DOUBLE_EQ(arcs[0]->ex, 105);
  EXPECT_DOUBLE_EQ(arcs[0]->radius, 2.5);
  for (int k = 0; k < 8; ++k) {
    CElement* a = arcs[size_t(k + 1)];
    EXPECT_DOUBLE_EQ(a->radius, 5);
    EXPECT_EQ(a->direction, 1);
    EXPECT_NEAR(a->sz - a->ez, 1.25, 1e-9);  // half the pitch of 2.5 per half turn
    EXPECT_DOUBLE_EQ(a->cx, 100);
  }
  EXPECT_NEAR(arcs[8]->ez, -8, 1e-9);  // exactly the bottom
  EXPECT_DOUBLE_EQ(arcs[9]->ex, 100);
  EXPECT_NEAR(arcs[9]->ez, -8, 1e-9);
  // no "SpiralCyl" template: the bottom circle is added
  auto circles = OfType(c.c, 'C');
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_DOUBLE_EQ(circles[0]->radius, 5);
  EXPECT_NEAR(circles[0]->cz, -8, 1e-9);
  ExpectConnected(c.c);

  // keeping the pitch: three whole turns of 3.3, then a last turn of 0.1
  // that ends at the bottom; nothing goes below it
  Owned kept(op.BuildHelixEntry(nullptr, 100, 50, 2, 10, &rec, false, true));
  auto keptArcs = OfType(kept.c, 'A');
  ASSERT_EQ(keptArcs.size(), 10u);
  for (size_t k = 1; k + 3 < keptArcs.size(); ++k) EXPECT_NEAR(keptArcs[k]->sz - keptArcs[k]->ez, 1.65, 1e-9) << k;
  EXPECT_NEAR(keptArcs[7]->sz - keptArcs[7]->ez, 0.05, 1e-9);
  EXPECT_NEAR(keptArcs[7]->cz, 2 - 9.9, 1e-9);
  EXPECT_NEAR(keptArcs[8]->ez, -8, 1e-9);
  EXPECT_NEAR(keptArcs[8]->cz, 2 - 9.95, 1e-9);
  EXPECT_NEAR(keptArcs[9]->ez, -8, 1e-9);  // lead-out at the bottom
  EXPECT_NEAR(Elements(kept.c).back()->sz, -8, 1e-9);
  for (CElement* e : Elements(kept.c)) EXPECT_GE(std::min(e->sz, e->ez), -8 - 1e-9) << e->type;
  ExpectConnected(kept.c);
  EXPECT_TRUE(OfType(kept.c, 'C').empty());
  // the same with segments and with the bottom circle: at the bottom
  CParamPlungeZ segmentRec = rec;
  segmentRec.isSegments = 1;
  segmentRec.SegmentsPerTurn = 8;
  for (const CParamPlungeZ* r : {&rec, &segmentRec}) {
    Owned closed(op.BuildHelixEntry(nullptr, 100, 50, 2, 10, r, true, true));
    for (CElement* e : Elements(closed.c)) EXPECT_GE(std::min(e->sz, e->ez), -8 - 1e-9) << e->type;
    ExpectConnected(closed.c);
    auto circles = OfType(closed.c, 'C');
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_NEAR(circles[0]->cz, -8, 1e-9);
  }

  // with the postprocessor's helix template there is no bottom circle
  g_FrameTemplates[FK_SpiralCyl] = std::make_shared<FRAME_TEMPLATE>();
  Owned withTemplate(op.BuildHelixEntry(nullptr, 100, 50, 2, 10, &rec, true, false));
  EXPECT_TRUE(OfType(withTemplate.c, 'C').empty());
}

TEST_F(EntriesTest, HelixBecomesFramesOfOneSpiral) {
  CParamPlungeZ rec = HelixRecord(5, 2.5);
  rec.Direction = 0;
  CContour* c = op.BuildHelixEntry(nullptr, 0, 0, 0, 5, &rec, false, false);
  ASSERT_NE(c, nullptr);
  op.contours.push_back(c);
  CNodeList frames;
  op.PathToFrames(c, frames);
  ASSERT_EQ(frames.Count(), 1);
  auto* spiral = dynamic_cast<CCadre_BegCylinderSpiral*>(frames.Head()->As<CCadreISO>());
  ASSERT_NE(spiral, nullptr);
  EXPECT_DOUBLE_EQ(spiral->dDiameter, 10);
  EXPECT_DOUBLE_EQ(spiral->dHeight, -5);
  EXPECT_NEAR(spiral->dTurns, 2, 1e-12);
  EXPECT_EQ(spiral->children.Count(), 1u + 4u + 1u);  // lead-in, two turns, lead-out
  for (CNode* n = frames.Head(); n; n = n->next) delete n->As<CCadreISO>();
}

TEST_F(EntriesTest, PendulumGoesAcrossTheCentreAndEndsAtTheBottom) {
  CParamPlungeZ rec = HelixRecord(4, 3);
  rec.isSegments = 1;
  rec.SegmentsPerTurn = 2;
  Owned c(op.BuildHelixEntry(nullptr, 10, 0, 0, 7, &rec));
  ASSERT_NE(c.c, nullptr);
  EXPECT_TRUE(OfType(c.c, 'S').empty());
  EXPECT_TRUE(OfType(c.c, 'A').empty());
  auto lines = OfType(c.c, 'L');
  // pitch 7 / ceil(7 / 3) = 2.333..: three turns of two strokes, lead-in and lead-out lines
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_DOUBLE_EQ(lines.front()->sx, 10);
  EXPECT_DOUBLE_EQ(lines.front()->ex, 14);
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_NEAR(lines[i]->ex, i % 2 ? 6 : 14, 1e-9);
    EXPECT_NEAR(lines[i]->ey, 0, 1e-9);
    EXPECT_NEAR(lines[i]->sz - lines[i]->ez, 7.0 / 6, 1e-9);
  }
  EXPECT_DOUBLE_EQ(lines[6]->ez, -7);
  EXPECT_DOUBLE_EQ(lines.back()->ex, 10);
  ExpectConnected(c.c);
}

TEST_F(EntriesTest, ArcsToLinesGiveAPolygonalHelixWithinTheAccuracy) {
  g_Settings.isVerticalArcsToLines = 1;
  g_Settings.ApproxAccuracy = 0.1;
  CParamPlungeZ rec = HelixRecord(5, 2);
  Owned c(op.BuildHelixEntry(nullptr, 0, 0, 0, 1.9, &rec));  // one turn
  ASSERT_NE(c.c, nullptr);
  EXPECT_TRUE(OfType(c.c, 'S').empty());
  const int n = int(g_Pi / std::asin(std::sqrt((10 - 0.1) * 0.1) / 5) + 1e-6);
  auto lines = OfType(c.c, 'L');
  ASSERT_EQ(lines.size(), size_t(n));
  for (CElement* e : lines) EXPECT_NEAR(std::hypot(e->ex, e->ey), 5, 1e-9);
  EXPECT_NEAR(lines.back()->ex, 5, 1e-9);
  EXPECT_NEAR(lines.back()->ez, -1.9, 1e-12);
  // a stored count of segments the dialog would refuse is taken at its bound
  g_Settings.isVerticalArcsToLines = 0;
  rec.isSegments = 1;
  rec.SegmentsPerTurn = 0;
  Owned low(op.BuildHelixEntry(nullptr, 0, 0, 0, 1.9, &rec));
  EXPECT_EQ(OfType(low.c, 'L').size(), 2u + 2u);
}

TEST_F(EntriesTest, OwnFeedOfTheHelixOnlyWhenItDiffers) {
  CParamPlungeZ rec = HelixRecord(5, 2.5);
  rec.isOwnFeed = 1;
  rec.Feed = 50;
  op.Spod = 50.05;
  Owned same(op.BuildHelixEntry(nullptr, 0, 0, 0, 5, &rec));
  EXPECT_TRUE(OfType(same.c, 'R').empty());
  op.Spod = 200;
  Owned own(op.BuildHelixEntry(nullptr, 0, 0, 0, 5, &rec));
  auto el = Elements(own.c);
  EXPECT_EQ(el.front()->type, 'R');
  EXPECT_EQ(el.front()->feed, 50);
  EXPECT_EQ(el.back()->type, 'R');
  EXPECT_EQ(el.back()->feed, 200);
}

// ---------------------------------------------------------------- ramp

CContour* g_rampLoop = nullptr;

TEST_F(EntriesTest, RampAlongClosedAndOpenLoops) {
  SetRegionFirstPassAccessor([](CRegionNode*) { return g_rampLoop; });
  CRegionNode* node = reinterpret_cast<CRegionNode*>(&op);  // opaque to the entry
  CParamPlungeZ rec;
  rec.isHelixNotRamp = 0;
  rec.isOwnFeed = 0;
  rec.Angle = std::atan(0.1) * 180 / g_Pi;  // 1 down per 10 along

  // closed square of length 40 with an approach piece in front
  Owned square((new CContour)->Init());
  g_rampLoop = square.c;
  TestMill::Line(square.c, -5, 0, -3, 0, 0, -3)->markDescent = 1;
  TestMill::Line(square.c, 0, 0, -3, 10, 0, -3);
  TestMill::Line(square.c, 10, 0, -3, 10, 10, -3);
  TestMill::Line(square.c, 10, 10, -3, 0, 10, -3);
  TestMill::Line(square.c, 0, 10, -3, 0, 0, -3);
  Owned closed(op.BuildHelixEntry(node, 0, 0, 1, 10, &rec));
  ASSERT_NE(closed.c, nullptr);
  EXPECT_EQ(square->Count(), 4);  // the approach piece was taken out of the loop
  auto el = Elements(closed.c);
  ASSERT_EQ(el.size(), 1u + 3u * 4u);  // drop 10 / ceil(10 / 4) = 3.33 per lap, three laps
  EXPECT_TRUE(el[0]->markDescent);
  EXPECT_DOUBLE_EQ(el[0]->sz, 1);
  EXPECT_DOUBLE_EQ(el[1]->sz, 1);
  EXPECT_NEAR(el[1]->ez, 1 - 10.0 / 3 / 4, 1e-9);
  EXPECT_NEAR(el.back()->ez, -9, 1e-9);
  ExpectConnected(closed.c);

  // open line of length 10: forth and back, each lap one full drop
  Owned line((new CContour)->Init());
  g_rampLoop = line.c;
  TestMill::Line(line.c, 0, 0, 0, 10, 0, 0);
  Owned open(op.BuildHelixEntry(node, 0, 0, 0, 4, &rec));
  ASSERT_NE(open.c, nullptr);
  auto moves = Elements(open.c);
  // drop 4 / ceil(4 / 1) = 1, halved each way: laps of 1 down, four of them
  ASSERT_EQ(moves.size(), 8u);
  for (size_t i = 0; i < moves.size(); ++i) {
    EXPECT_NEAR(moves[i]->sz - moves[i]->ez, 0.5, 1e-9) << i;
    EXPECT_DOUBLE_EQ(moves[i]->ex, i % 2 ? 0 : 10);
  }
  EXPECT_NEAR(moves.back()->ez, -4, 1e-9);
  ExpectConnected(open.c);

  // a full circle not starting at its rightmost point splits at the opposite point
  Owned circle((new CContour)->Init());
  g_rampLoop = circle.c;
  CElement* ce = (new CElement)->Init(0, 5, 0, 0, 5, 0, 'C', 0);
  ce->radius = 5;
  circle->elements.Append(ce);
  rec.Angle = 5;
  Owned round(op.BuildHelixEntry(node, 0, 0, 0, 1, &rec));
  ASSERT_NE(round.c, nullptr);
  auto halves = Elements(round.c);
  ASSERT_GE(halves.size(), 2u);
  EXPECT_EQ(halves[0]->type, 'A');
  EXPECT_DOUBLE_EQ(halves[0]->ex, 0);
  EXPECT_DOUBLE_EQ(halves[0]->ey, -5);
  EXPECT_DOUBLE_EQ(halves[1]->ey, 5);
  ExpectConnected(round.c);

  // too shallow a drop per lap: no ramp, and the loop keeps its approach piece
  Owned again((new CContour)->Init());
  g_rampLoop = again.c;
  TestMill::Line(again.c, -5, 0, 0, 0, 0, 0)->markDescent = 1;
  TestMill::Line(again.c, 0, 0, 0, 1000, 0, 0);
  rec.Angle = 0.5;
  EXPECT_EQ(op.BuildHelixEntry(node, 0, 0, 0, 0.001, &rec), nullptr);
  EXPECT_EQ(again->Count(), 2);
  EXPECT_TRUE(again->ElementAt(0)->markDescent);
  // a loop with a rapid move (a lift between two cuts) is no way down: no
  // ramp (its moves would go into the material as rapids), the loop as it was
  Owned lifted((new CContour)->Init());
  g_rampLoop = lifted.c;
  TestMill::Line(lifted.c, -5, 0, 0, 0, 0, 0)->markDescent = 1;
  TestMill::Line(lifted.c, 0, 0, 20, 1, 0.3, 20)->isSour = 1;
  TestMill::Line(lifted.c, 1, 0.3, 20, 1, 0.3, 0);
  rec.Angle = 5;
  EXPECT_EQ(op.BuildHelixEntry(node, 0, 0, 0, 5, &rec), nullptr);
  EXPECT_EQ(lifted->Count(), 3);
  EXPECT_TRUE(lifted->ElementAt(0)->markDescent);
  g_rampLoop = nullptr;
  EXPECT_EQ(op.BuildHelixEntry(node, 0, 0, 0, 5, &rec), nullptr);
}

// ---------------------------------------------------------------- start, link and end frames

struct FrameView {
  char what;  // 'P' point, 'L' line, '8' coolant on, '9' off
  double x1, y1, z1, x2, y2, z2;
};

std::vector<FrameView> View(CMill& m, int from = 0) {
  std::vector<FrameView> r;
  int i = 0;
  for (CNode* n = m.listCadres.Head(); n; n = n->next, ++i) {
    if (i < from) continue;
    CCadreISO* f = n->As<CCadreISO>();
    if (dynamic_cast<CCadre_Point2D*>(f))
      r.push_back({'P', 0, 0, 0, f->X2, f->Y2, 0});
    else if (dynamic_cast<CCadre_LineG01*>(f))
      r.push_back({'L', f->X1, f->Y1, f->Z1, f->X2, f->Y2, f->Z2});
    else if (dynamic_cast<CCadre_M8*>(f))
      r.push_back({'8', 0, 0, 0, 0, 0, 0});
    else if (dynamic_cast<CCadre_M9*>(f))
      r.push_back({'9', 0, 0, 0, 0, 0, 0});
    else
      r.push_back({'?', 0, 0, 0, 0, 0, 0});
  }
  return r;
}

class OperationFramesTest : public EntriesTest {
 protected:
  void SetUp() override {
    EntriesTest::SetUp();
    for (TestMill* m : {&a, &b, &c}) plan->turns.push_back(m);
    for (int i = 0; i < 3; ++i) plan->turns[size_t(i)]->nIndexInPlan = i;
    a.EndX = 30, a.EndY = 40, a.EndZ = -2;
    a.nToolPosition = b.nToolPosition = 0;
    c.nToolPosition = 1;
  }
  TestMill a, b, c;
};

TEST_F(OperationFramesTest, StartFramesApproachFromTheRetractPlaneOrLinkAtTheSafetyPlane) {
  // first operation: positioning, down from Z1, coolant on
  a.BeginOperationFrames(1, 2, -3);
  auto v = View(a);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].what, 'P');
  EXPECT_EQ(v[0].x2, 1);
  EXPECT_EQ(v[1].what, 'L');
  EXPECT_EQ(v[1].z1, 50);
  EXPECT_EQ(v[1].z2, -3);
  EXPECT_EQ(v[2].what, '8');
  EXPECT_EQ(a.nLinkCadres, 0);

  // same tool position after it: across at Z0, then down
  b.isCooler = false;
  b.BeginOperationFrames(5, 6, -1);
  v = View(b);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].x1, 30);
  EXPECT_EQ(v[0].z1, 5);
  EXPECT_EQ(v[0].x2, 5);
  EXPECT_EQ(v[0].z2, 5);
  EXPECT_EQ(v[1].z1, 5);
  EXPECT_EQ(v[1].z2, -1);
  EXPECT_EQ(b.nLinkCadres, 2);

  // starting where the previous one ended: only the descent from Z0
  b.ClearFrames();
  b.BeginOperationFrames(30, 40, -1);
  v = View(b);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].z1, 5);
  EXPECT_EQ(b.nLinkCadres, 1);

  // another tool position: as the first operation
  c.BeginOperationFrames(7, 8, 0);
  EXPECT_EQ(View(c)[0].what, 'P');
  EXPECT_EQ(c.nLinkCadres, 0);
}

TEST_F(OperationFramesTest, EndFramesRetractByTheNextOperation) {
  struct Case {
    int nextPerehod;
    int nextTool;
    bool excludeNext;
    double retract;  // NAN: no retract
  };
  const Case cases[] = {
      {0, 0, false, NAN}, {1, 0, false, NAN}, {2, 0, false, 5}, {2, 1, false, 50},
      {0, 0, true, 50},  // the next one is excluded: c is next, another tool, indPerehod 2
  };
  for (const Case& k : cases) {
    a.ClearFrames();
    b.indPerehod = k.nextPerehod;
    b.nToolPosition = k.nextTool;
    b.isExclude = k.excludeNext;
    a.EndOperationFrames(1, 2, -3);
    auto v = View(a);
    ASSERT_GE(v.size(), 1u);
    EXPECT_EQ(v[0].what, '9');
    if (std::isnan(k.retract)) {
      EXPECT_EQ(v.size(), 1u) << k.nextPerehod;
    } else {
      ASSERT_EQ(v.size(), 2u) << k.nextPerehod;
      EXPECT_EQ(v[1].z1, -3);
      EXPECT_EQ(v[1].z2, k.retract);
    }
  }
  // the last operation retracts to Z1; a retract of no length is not written
  c.isCooler = false;
  c.EndOperationFrames(1, 2, -3);
  ASSERT_EQ(View(c).size(), 1u);
  EXPECT_EQ(View(c)[0].z2, 50);
  c.ClearFrames();
  c.EndOperationFrames(1, 2, 50);
  EXPECT_TRUE(View(c).empty());
}

TEST_F(OperationFramesTest, LinkFromThePreviousOperationReplacesTheApproach) {
  struct Case {
    int perehod;
    std::vector<std::vector<double>> moves;  // x1 y1 z1 x2 y2 z2
  };
  const Case cases[] = {
      {0, {{30, 40, -2, 5, 6, -1}}},
      {1, {{30, 40, -2, 30, 40, 5}, {30, 40, 5, 5, 6, 5}, {5, 6, 5, 5, 6, -1}}},
      {2, {}},
  };
  for (const Case& k : cases) {
    b.ClearFrames();
    b.listCadres.Append(new CCadre_M3());  // a header frame
    b.nHeadCadres = 1;
    b.isCooler = false;
    b.BeginOperationFrames(5, 6, -1);
    TestMill::Line(b.NewContour(), 5, 6, -1, 9, 6, -1);
    b.PathToFrames(b.contours.back(), b.listCadres);
    b.indPerehod = k.perehod;
    b.LinkFromPreviousOperation(5, 6, -1);
    auto v = View(b, 1);
    ASSERT_EQ(v.size(), k.moves.size() + 1) << k.perehod;
    for (size_t i = 0; i < k.moves.size(); ++i) {
      const auto& m = k.moves[i];
      EXPECT_EQ(v[i].what, 'L');
      EXPECT_EQ((std::vector<double>{v[i].x1, v[i].y1, v[i].z1, v[i].x2, v[i].y2, v[i].z2}), m) << k.perehod;
    }
    EXPECT_EQ(v.back().x2, 9);  // the operation's own move stays
    EXPECT_EQ(b.nLinkCadres, int(k.moves.size()));
  }
  // without a previous active operation nothing changes
  a.ClearFrames();
  a.BeginOperationFrames(1, 2, 3);
  size_t before = View(a).size();
  a.LinkFromPreviousOperation(9, 9, 9);
  EXPECT_EQ(View(a).size(), before);
}

}  // namespace
