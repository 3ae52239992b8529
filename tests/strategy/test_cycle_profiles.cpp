// Machine-cycle profiles: shape recognition against PROFIL_DEMANDS, pocket
// and hole trajectories, placements, composite cycles and the pocket cycle of
// the ISO sample postprocessor.
#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "operation/Mill.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "postproc/Alphabet.h"
#include "postproc/FrameTemplates.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "setup/SPID.h"
#include "strategy/CycleProfile.h"
#include "strategy/HoleTrajectory.h"
#include "strategy/PocketTrajectory.h"

namespace {

// Outlines are drawn at the bottom height, so kBottom + kDepth = -10 + 10 = 0 is the top of the
// part. Changing one constant without the other moves the top off 0, and the literal drilling
// depths further down (-4, -8, -10) assume it is 0.
constexpr double kBottom = -10.0;  // pocket bottom
constexpr double kDepth = 10.0;    // top at 0
constexpr double kSafe = 25.0;     // safety plane

// Both ends lie at kBottom. Callers must pass the sides in running order, each start equal to the
// end before it, because nothing here closes or sorts the outline. The element is returned so that
// a caller can still adjust it.
CElement* AddLine(CContour* c, double x1, double y1, double x2, double y2) {
  CElement* e = (new CElement)->Init(x1, y1, kBottom, x2, y2, kBottom, 'L', 0);
  c->elements.Append(e);
  return e;
}

// The direction is -1 for counter-clockwise and 1 for clockwise, seen from above. Centre, radius
// and ends are stored as given and not checked against each other, so a caller can also build an
// arc that does not fit its centre.
void AddArc(CContour* c, double x1, double y1, double x2, double y2, double cx, double cy, double r, int dir) {
  CElement* e = (new CElement)->Init(x1, y1, kBottom, x2, y2, kBottom, 'A', 0);
  e->cx = cx;
  e->cy = cy;
  e->cz = kBottom;
  e->radius = r;
  e->direction = dir;
  c->elements.Append(e);
}

CContour* NewShape() {
  CContour* c = (new CContour)->Init();
  // The matching test expects this value back in the FW_FH word. An island gets its own level from
  // the test that adds it.
  c->zLevel = kDepth;
  return c;
}

// Turns the shape counter-clockwise by deg about (0, 0) and moves it.
CContour* Place(CContour* c, double deg, double x, double y) {
  const double a = deg * g_Pi / 180;
  // The sine goes in negated to get the counter-clockwise turn. The turn comes before the move, so
  // a shape centred at the origin ends with its centre exactly at (x, y): Place(Rect(40, 20), 30,
  // 100, 50) is centred at (100, 50). The other way round, the centre would swing about the
  // origin.
  c->Rotate(0, 0, std::cos(a), -std::sin(a));
  c->Move(x, y, 0);
  return c;
}

// Counter-clockwise rectangle w x h centred at the origin.
CContour* Rect(double w, double h) {
  CContour* c = NewShape();
  const double x = w / 2, y = h / 2;
  // The order of the sides fixes their indexes: element 1 is the right side and element 2 the top,
  // and they meet in the corner (x, y). The off-square test edits that corner by these indexes.
  AddLine(c, -x, -y, x, -y);
  AddLine(c, x, -y, x, y);
  AddLine(c, x, y, -x, y);
  AddLine(c, -x, y, -x, -y);
  return c;
}

// Rounded rectangle starting with the corner arc at the lower left: lines
// 1 and 3 are the straight parts of the bottom and right sides.
CContour* RoundedRect(double w, double h, double r) {
  CContour* c = NewShape();
  const double x = w / 2, y = h / 2;
  AddArc(c, -x, -y + r, -x + r, -y, -x + r, -y + r, r, -1);
  // The straight part is shorter than the side by two radii. With w 50 and r 5 it is 40 long, so a
  // matcher has to add 2 * 5 to report the 50 that the rounded case expects.
  AddLine(c, -x + r, -y, x - r, -y);
  AddArc(c, x - r, -y, x, -y + r, x - r, -y + r, r, -1);
  AddLine(c, x, -y + r, x, y - r);
  AddArc(c, x, y - r, x - r, y, x - r, y - r, r, -1);
  AddLine(c, x - r, y, -x + r, y);
  AddArc(c, -x + r, y, -x, y - r, -x + r, y - r, r, -1);
  AddLine(c, -x, y - r, -x, -y + r);
  return c;
}

CContour* Circle(double r) {
  CContour* c = NewShape();
  // A full circle is a single element of type C whose start and end coincide at (r, 0). Hole draws
  // the same figure from two half arcs, so the two helpers exercise different inputs.
  CElement* e = (new CElement)->Init(r, 0, kBottom, r, 0, kBottom, 'C', 0);
  e->radius = r;
  e->direction = -1;
  e->cz = kBottom;
  c->elements.Append(e);
  return c;
}

// Slot along X: centre distance g, radius r.
CContour* Slot(double g, double r) {
  CContour* c = NewShape();
  // Only the straight sides have length g. The whole slot is g + 2r long and 2r wide, so Slot(30,
  // 6) has to be reported as 42 by 12.
  const double x = g / 2;
  AddLine(c, -x, -r, x, -r);
  AddArc(c, x, -r, x, r, x, 0, r, -1);
  AddLine(c, x, r, -x, r);
  AddArc(c, -x, r, -x, -r, -x, 0, r, -1);
  return c;
}

// Ring segment about (0, 0) from angle 0 to 90 degrees between radii ri and
// ro; caps of radius (ro - ri) / 2.
CContour* CircularSlot(double ri, double ro) {
  CContour* c = NewShape();
  // m is half the slot's width and rc the radius of its centre line. For radii 20 and 30 they are
  // 5 and 25, which the matching test expects as R 5, W 10 and D 50, the centre line's diameter.
  const double m = (ro - ri) / 2, rc = (ri + ro) / 2;
  AddArc(c, ri, 0, ro, 0, rc, 0, m, -1);      // cap at angle 0 (below the X axis)
  AddArc(c, ro, 0, 0, ro, 0, 0, ro, -1);      // outer
  AddArc(c, 0, ro, 0, ri, 0, rc, m, -1);      // cap at 90 degrees (left of the Y axis)
  // The outline runs counter-clockwise round the segment, so the inner arc is passed from 90
  // degrees back to 0 and is the only clockwise one.
  AddArc(c, 0, ri, ri, 0, 0, 0, ri, 1);       // inner
  return c;
}

// The upper half arc comes first and the lower one closes the outline, with both joints on the
// horizontal through the centre.
CContour* Hole(double x, double y, double r) {
  CContour* c = NewShape();
  AddArc(c, x + r, y, x - r, y, x, y, r, -1);
  AddArc(c, x - r, y, x + r, y, x, y, r, -1);
  return c;
}

// Holds the state the cycle tests share. A test calls Define to get a new cycle over a shape, then
// matches it, calls a path builder or runs BuildUnits. The cycle points at op, which is declared
// before it and so is destroyed after it.
class CycleProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCycleStrategies();
    zavek::ui::ClearTranscript();
    // The driver is a member of the fixture, so the previous one is kept and put back in TearDown.
    // Otherwise the global pointer would outlive the object it points at.
    previous = zavek::ui::SetCurrentDriver(&driver);
    GetSPID()->SaftyZone.Z0 = kSafe;
    // This is the feed that the trajectory test expects in cycle->F when the lines carry no _FWRK.
    op.Spod = 321;
    op.Rcorrect = 5;
  }
  void TearDown() override {
    zavek::ui::SetCurrentDriver(previous);
    // The safety plane was written into the shared SPID, and one test lowers it to -20. Releasing
    // it keeps such a value from reaching the next test.
    ReleaseSPID();
    CMathFacade().ReleaseAllContours();
  }
  // A simple cycle over the shape (owned by the profile), base at (x, y).
  void Define(const char16_t* demands, CContour* outer, double x, double y,
              const char16_t* trajectory = u"POCKET_MILLING", std::vector<std::u16string> lines = {}) {
    // The earlier cycle is destroyed here, so a test may call Define repeatedly but must not keep
    // pointers into the old cycle or its profile.
    cycle = std::make_unique<CCycle_Auto>();
    cycle->sProfileDemands = demands;
    cycle->sTrajectory = trajectory;
    cycle->trajectoryLines = std::move(lines);
    cycle->SetTitle(u"G400");
    cycle->AttachFeatureScope(nullptr);
    cycle->pOwner = &op;
    cycle->dVrez = 2;
    // The expected numbers below rest on this radius: a square of side 40 leaves 20 - 5 = 15 for
    // the tool centre, and CheckInside is called with the same 5.
    cycle->dToolRadius = 5;
    CYCLE_PROFILE profile;
    profile.InitWithContour(outer);
    profile.baseX = x;
    profile.baseY = y;
    profile.baseZ = kBottom;
    cycle->SetProfile(&profile);
  }
  // Reads the current cycle's feature, so the value means something only after a successful
  // MatchProfile on that cycle.
  double Word(int w) const { return cycle->pFeature->feature->words[w]; }

  CMill op;
  std::unique_ptr<CCycle_Auto> cycle;
  zavek::ui::QueueUiDriver driver;
  zavek::ui::UiDriver* previous = nullptr;
};

// ---- matching -----------------------------------------------------------

TEST_F(CycleProfileTest, ShapesMatchTheDemandedWords) {
  struct Case {
    const char* name;
    CContour* outer;
    double bx, by;
    const char16_t* demands;
    bool island;
    bool matched;
    // After a match the list is narrowed to the one word that fitted; after a failure it must
    // still hold the whole list.
    const char16_t* word;  // PROFIL_DEMANDS afterwards
    // A kind of -1 marks a case where only the result and the demands are compared. Kind 61, the
    // plain contour, has its kind checked but none of its dimensions.
    int kind;
    double L, W, R, A, D;
  };
  // FW_FA is in radians, so the 30 degrees given to Place are converted for the comparison.
  const double a30 = 30 * g_Pi / 180;
  // The shapes are built once, as the table is initialised, and each is handed to one profile. L
  // is the longer side whatever the drawing: the 20 x 40 rectangle gives L 40, W 20 and a quarter
  // turn. In the face case L and W are the island's 10 x 6, not those of the 80 x 60 outline.
  const Case cases[] = {
      {"rectangle", Rect(40, 20), 0, 0, u"POCKET_RECT", false, true, u"POCKET_RECT", 31, 40, 20, 0, 0, 0},
      {"upright rectangle", Rect(20, 40), 0, 0, u"POCKET_RECT", false, true, u"POCKET_RECT", 31, 40, 20, 0,
       g_Pi / 2, 0},
      {"rotated rectangle", Place(Rect(40, 20), 30, 100, 50), 100, 50, u"POCKET_CIRC|POCKET_RECT", false, true,
       u"POCKET_RECT", 31, 40, 20, 0, a30, 0},
      {"rounded rectangle", RoundedRect(50, 30, 5), 0, 0, u"POCKET_RECT", false, true, u"POCKET_RECT", 31, 50, 30, 5,
       0, 0},
      {"rectangle within tolerance", Rect(40.0005, 20), 0, 0, u"POCKET_RECT", false, true, u"POCKET_RECT", 31, 40.0005,
       20, 0, 0, 0},
      {"rectangle with an island", Rect(40, 20), 0, 0, u"POCKET_RECT", true, false, u"POCKET_RECT", 0, 0, 0, 0, 0, 0},
      {"face around the island", Rect(80, 60), 0, 0, u"POCKET_RECT FACE_RECT", true, true, u"FACE_RECT", 41, 10, 6, 0,
       0, 0},
      {"plane rectangle", Rect(40, 20), 0, 0, u"PLANE_RECT", false, true, u"PLANE_RECT", 31, 40, 20, 0, 0, 0},
      {"circle after a failed rectangle", Circle(12), 0, 0, u"POCKET_RECT|POCKET_CIRC", false, true, u"POCKET_CIRC",
       32, 0, 0, 12, 0, 24},
      {"circular slot is not a circle", Circle(12), 0, 0, u"POCKET_CIRCSLOT", false, false, u"POCKET_CIRCSLOT", 0, 0,
       0, 0, 0, 0},
      {"slot", Place(Slot(30, 6), 90, 10, 10), 10, 10, u"POCKET_SLOT", false, true, u"POCKET_SLOT", 33, 42, 12, 6,
       3 * g_Pi / 2, 0},
      // The base point moves to the middle of the arcs' midpoints.
      {"circular slot", CircularSlot(20, 30), 25 / std::sqrt(2.0), 25 / std::sqrt(2.0), u"POCKET_CIRCSLOT", false,
       true, u"POCKET_CIRCSLOT", 34, 0, 10, 5, 0, 50},
      {"contour", Hole(0, 0, 3), 0, 0, u"CONTOUR", false, true, u"CONTOUR", 61, 0, 0, 0, 0, 0},
      {"nothing demanded", Rect(40, 20), 0, 0, u"", false, true, u"", -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Define(c.demands, c.outer, c.bx, c.by);
    if (c.island) {
      // The island has to be in the profile before MatchProfile runs, because it decides the
      // outcome: it rules out POCKET_RECT and lets FACE_RECT match.
      CContour* island = Rect(10, 6);
      island->zLevel = 3;
      cycle->pProfile->islands.Append(island);
    }
    EXPECT_EQ(cycle->MatchProfile(), c.matched);
    EXPECT_EQ(cycle->sProfileDemands, c.word);
    if (!c.matched || c.kind < 0) continue;
    EXPECT_TRUE(cycle->isEnabled);
    EXPECT_EQ(Word(FW_FT), c.kind);
    if (c.kind == 61) continue;
    EXPECT_NEAR(Word(FW_FX), c.bx, 1e-9);
    EXPECT_NEAR(Word(FW_FY), c.by, 1e-9);
    // The margin of 1e-6 is well below 0.0005, so the side of 40.0005 must be reported as measured
    // and not rounded to 40.
    EXPECT_NEAR(Word(FW_FL), c.L, 1e-6);
    EXPECT_NEAR(Word(FW_FW), c.W, 1e-6);
    EXPECT_NEAR(Word(FW_FR), c.R, 1e-9);
    EXPECT_NEAR(Word(FW_FA), c.A, 1e-9);
    EXPECT_NEAR(Word(FW_FD), c.D, 1e-9);
    EXPECT_NEAR(Word(FW_FH), kDepth, 1e-9);
    // The pocket and face shapes checked here carry the top in FW_FZ, -10 + 10 = 0. The slot, kind
    // 33, is left out of this comparison.
    if (c.kind != 33) {
      EXPECT_NEAR(Word(FW_FZ), kBottom + kDepth, 1e-9);
    }
  }
}

TEST_F(CycleProfileTest, ShapesThatOnlyLookLikeRectanglesOrSlotsAreRefused) {
  // A trapezoid and a parallelogram have four lines; a rectangle 0.01 off
  // square is beyond the tolerance; a slot with unequal sides is no slot.
  std::vector<std::pair<const char*, CContour*>> shapes;
  // The slanted sides are equally long, about 22.36, but the parallel ones measure 40 and 20.
  // Comparing one pair of opposite sides would not be enough to refuse it.
  CContour* trapezoid = NewShape();
  AddLine(trapezoid, -20, -10, 20, -10);
  AddLine(trapezoid, 20, -10, 10, 10);
  AddLine(trapezoid, 10, 10, -10, 10);
  AddLine(trapezoid, -10, 10, -20, -10);
  shapes.push_back({"trapezoid", trapezoid});
  // Opposite sides are parallel and equal here, 40 and about 22.36, so only the angle between
  // neighbouring sides tells it from a rectangle.
  CContour* skew = NewShape();
  AddLine(skew, 0, 0, 40, 0);
  AddLine(skew, 40, 0, 50, 20);
  AddLine(skew, 50, 20, 10, 20);
  AddLine(skew, 10, 20, 0, 0);
  shapes.push_back({"parallelogram", skew});
  CContour* offSquare = Rect(40, 20);  // one corner 0.01 off
  // The corner belongs to two elements, the end of one and the start of the next. Both move by
  // 0.01, to y 10.01, so the outline stays closed and the refusal is due to the shape and not to a
  // gap.
  offSquare->ElementAt(1)->ey += 0.01;
  offSquare->ElementAt(2)->sy += 0.01;
  shapes.push_back({"off square", offSquare});
  CContour* slot = NewShape();
  AddLine(slot, -15, -6, 15, -6);
  AddArc(slot, 15, -6, 15, 6, 15, 0, 6, -1);
  // This side ends at x -14 and is 29 long against the 30 of the other one.
  AddLine(slot, 15, 6, -14, 6);
  AddArc(slot, -14, 6, -15, -6, -15, 0, 6, -1);
  shapes.push_back({"uneven slot", slot});
  for (auto& [name, shape] : shapes) {
    SCOPED_TRACE(name);
    Define(u"POCKET_RECT|POCKET_SLOT", shape, 0, 0);
    EXPECT_FALSE(cycle->MatchProfile());
    EXPECT_FALSE(cycle->isEnabled);
    // Two words were tried and neither fitted, so the list must come back whole and not cut down
    // to the last word tried.
    EXPECT_EQ(cycle->sProfileDemands, u"POCKET_RECT|POCKET_SLOT");
  }
}

TEST_F(CycleProfileTest, HoleKeepsItsDemandsAndCircularSlotWithoutCapsHasNoWidth) {
  Define(u"HOLE|POCKET_CIRC", Hole(7, 8, 4), 7, 8);
  EXPECT_TRUE(cycle->MatchProfile());
  // A hole leaves the list as it was, unlike the pockets above, whose list shrinks to the matched
  // word.
  EXPECT_EQ(cycle->sProfileDemands, u"HOLE|POCKET_CIRC");
  EXPECT_EQ(Word(FW_FT), 10);
  EXPECT_EQ(Word(FW_FD), 8);
  // For a hole FW_FZ is the bottom, -10, whereas the pockets checked above carry the top there.
  EXPECT_EQ(Word(FW_FZ), kBottom);

  // Four quarter arcs of a unit circle. With the two radii changed below they read 1, 1.5, 2, 1,
  // so the opposite pairs are 1 against 2 and 1.5 against 1. The shape still matches as a circular
  // slot, but with width 0.
  CContour* arcs = NewShape();
  AddArc(arcs, 1, 0, 0, 1, 0, 0, 1, -1);
  AddArc(arcs, 0, 1, -1, 0, 0, 0, 1, -1);
  AddArc(arcs, -1, 0, 0, -1, 0, 0, 1, -1);
  AddArc(arcs, 0, -1, 1, 0, 0, 0, 1, -1);
  arcs->ElementAt(1)->radius = 1.5;  // no pair of equal opposite radii
  arcs->ElementAt(2)->radius = 2;
  Define(u"POCKET_CIRCSLOT", arcs, 0, 0);
  EXPECT_TRUE(cycle->MatchProfile());
  EXPECT_EQ(Word(FW_FW), 0);
  // The pocket builder then finds the tool too big for the cap: nothing.
  CContour* path = BuildCircSlotPocketPath(*cycle);
  EXPECT_EQ(path, nullptr);
}

// ---- pocket trajectories -------------------------------------------------

struct PathStats {
  // The limits start reversed so that the first line or arc sets both. A path without lines or
  // arcs keeps 1e9 and -1e9, which then fails the height checks.
  double minZ = 1e9, maxZ = -1e9;
  int feedMoves = 0;
};

// Every point of a feed move below the pocket top must lie in the pocket
// less the tool radius; rapid moves must stay above the top or on the
// plunge axis.
PathStats CheckInside(CContour* path, CContour* outline, double R, double top) {
  CMathFacade math;
  MbContour* k = math.ToMbContour(outline, 1);
  // The offset is a thousandth less than the tool radius, 4.999 for 5, so that a pass running
  // exactly along the wall offset counts as inside despite rounding.
  MbContour* o = math.OffsetContour(k, R - 1e-3, 0, 0);
  CContour* allowed = math.FromMbContour(o, 0);
  // Both intermediate contours go back to math as soon as the converted one exists. That one
  // belongs to this function and is freed after the loop.
  math.ReleaseContour(o);
  math.ReleaseContour(k);
  PathStats stats;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type != 'L' && e->type != 'A') continue;
    stats.minZ = std::min({stats.minZ, e->sz, e->ez});
    stats.maxZ = std::max({stats.maxZ, e->sz, e->ez});
    // Rapids count in the height range above, but not as feed moves.
    if (e->isSour) continue;
    ++stats.feedMoves;
    double mx = 0, my = 0;
    e->MidPoint(mx, my);
    // Start, middle and end are tested. The middle comes from MidPoint, so an arc that bulges
    // through the wall between two good ends is caught; its height is the mean of the end heights.
    const double pts[3][3] = {{e->sx, e->sy, e->sz}, {mx, my, (e->sz + e->ez) / 2}, {e->ex, e->ey, e->ez}};
    for (const auto& p : pts) {
      // At or above the top the tool cuts nothing, so its position in the plane does not matter
      // there.
      if (p[2] > top - 1e-9) continue;
      EXPECT_TRUE(allowed->ClassifyPoint(p[0], p[1], 2)) << e->type << " at " << p[0] << ", " << p[1] << ", " << p[2];
    }
  }
  allowed->Free();
  delete allowed;
  return stats;
}

// Checks that each line or arc starts where the one before it ended, rapids included. Other
// element types are passed over without resetting the chain, so a move after one of them must go
// on from the last end point.
void ExpectConnected(CContour* path) {
  double px = 0, py = 0, pz = 0;
  bool first = true;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type != 'L' && e->type != 'A') continue;
    if (!first) {
      EXPECT_NEAR(e->sx, px, 1e-6);
      EXPECT_NEAR(e->sy, py, 1e-6);
      EXPECT_NEAR(e->sz, pz, 1e-6);
    }
    first = false;
    px = e->ex;
    py = e->ey;
    pz = e->ez;
  }
}

TEST_F(CycleProfileTest, PocketTrajectoriesStayInsideThePocketLessTheTool) {
  struct Case {
    const char* name;
    const char16_t* word;
    // A function and not a finished contour, so a shape is built only when its case runs and is
    // handed over to that case's profile.
    CContour* (*make)();
    double bx, by;
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {"rotated rectangle", u"POCKET_RECT", [] { return Place(Rect(60, 34), 30, 100, 50); }, 100, 50,
       {u"_DEPZ=4", u"_KOFR=0.6", u"_RADP=2", u"_PLNG=1", u"_USID=0.5", u"_UBOT=0.3", u"_FINZ=5"}},
      {"reversed rounded rectangle", u"POCKET_RECT", [] { return Place(RoundedRect(50, 30, 8), -20, -5, 7); }, -5, 7,
       {u"_DEPZ=3", u"_KOFR=0.5", u"_RADP=1", u"_CDIR=2", u"_USID=0.2", u"_UBOT=0.2"}},
      {"circle", u"POCKET_CIRC", [] { return Place(Circle(25), 0, 40, -30); }, 40, -30,
       {u"_DEPZ=5", u"_KOFR=0.8", u"_RADP=2", u"_USID=0.4", u"_UBOT=0.5"}},
      {"slot", u"POCKET_SLOT", [] { return Place(Slot(40, 9), 45, 0, 0); }, 0, 0,
       {u"_DEPZ=5", u"_KOFR=0.5", u"_RADP=1", u"_USID=0.3"}},
      {"circular slot", u"POCKET_CIRCSLOT", [] { return CircularSlot(30, 50); }, 0, 0,
       {u"_DEPZ=5", u"_KOFR=0.5", u"_RADP=1", u"_USID=0.3", u"_UBOT=0.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Define(c.word, c.make(), c.bx, c.by, u"POCKET_MILLING", c.lines);
    ASSERT_TRUE(cycle->MatchProfile());
    CContour* path = nullptr;
    // The word is a char16_t pointer, and comparing pointers would compare addresses. The string
    // makes the tests below compare text.
    const std::u16string word = c.word;
    if (word == u"POCKET_RECT") path = BuildRectPocketPath(*cycle);
    else if (word == u"POCKET_CIRC") path = BuildCircPocketPath(*cycle);
    else if (word == u"POCKET_SLOT") path = BuildSlotPocketPath(*cycle);
    else path = BuildCircSlotPocketPath(*cycle);
    ASSERT_NE(path, nullptr);
    ExpectConnected(path);
    // The outline is reduced by the tool radius alone, so this shows that the wall is not cut
    // into; it does not show that an allowance given in _USID is left standing.
    const PathStats stats = CheckInside(path, cycle->pProfile->outer, 5, kBottom + kDepth);
    // CheckInside finds nothing to object to in a path without feed moves, so this guards against
    // passing on an empty one.
    EXPECT_GT(stats.feedMoves, 10);
    EXPECT_NEAR(stats.minZ, kBottom, 1e-9);  // the bottom pass reaches the bottom
    EXPECT_NEAR(stats.maxZ, kSafe, 1e-9);
    double x = 0, y = 0, z = 0;
    path->GetStartPoint3D(x, y, z);
    EXPECT_EQ(z, kSafe);
    path->GetEndPoint3D(x, y, z);
    EXPECT_EQ(z, kSafe);
    EXPECT_EQ(cycle->F, 321);  // no "_FWRK": the operation's feed
    path->Free();
    delete path;
  }
}

TEST_F(CycleProfileTest, SquarePocketSpiralAndVolumes) {
  // Each call replaces the cycle, so cycle->F read afterwards belongs to the latest build. The
  // returned path is the caller's to free.
  auto build = [&](std::vector<std::u16string> lines) {
    Define(u"POCKET_RECT", Rect(40, 40), 0, 0, u"POCKET_MILLING", std::move(lines));
    EXPECT_TRUE(cycle->MatchProfile());
    return BuildRectPocketPath(*cycle);
  };
  // 40 x 40, R 5, step-over 0.6: five passes of 3 mm, the last along the
  // square of half size 15; "_DEPZ" 0 is one level at the bottom.
  CContour* path = build({u"_KOFR=0.6", u"_FWRK=150"});
  ASSERT_NE(path, nullptr);
  double maxX = 0;
  int levels = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type == 'L' && !e->isSour && std::fabs(e->ez - kBottom) < 1e-9) maxX = std::max(maxX, std::fabs(e->ex));
    // A line that ends at the bottom from higher up is a plunge, so counting these counts the
    // levels that reach the bottom.
    if (e->type == 'L' && std::fabs(e->ez - kBottom) < 1e-9 && e->sz > e->ez) ++levels;
  }
  EXPECT_NEAR(maxX, 15, 1e-9);
  EXPECT_EQ(levels, 1);
  EXPECT_EQ(cycle->F, 150);
  path->Free();
  delete path;

  // Roughing only with a side allowance: nothing reaches the wall offset.
  path = build({u"_KOFR=0.6", u"_VOLM=1", u"_USID=0.5", u"_DEPZ=5"});
  ASSERT_NE(path, nullptr);
  maxX = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (!e->isSour && (e->type == 'L' || e->type == 'A')) maxX = std::max({maxX, std::fabs(e->sx), std::fabs(e->ex)});
  }
  // Half the side less tool radius and allowance: 20 - 5 - 0.5 = 14.5. Here the maximum covers
  // feed moves at any height, arcs as well, so no level may go farther out.
  EXPECT_NEAR(maxX, 14.5, 1e-9);
  path->Free();
  delete path;

  // Too small a tool step-over is refused with a message; a pocket too small
  // for the tool gives nothing.
  path = build({u"_KOFR=0.05"});
  EXPECT_EQ(path, nullptr);
  // SetUp cleared the transcript, so a list of exactly one message also shows that the two builds
  // before this one stayed silent.
  EXPECT_EQ(zavek::ui::TranscriptMessages(),
            std::vector<std::string>{"Цикл G400\nКоэфф.радиуса фрезы должен быть от 0.01 до 2"});
  Define(u"POCKET_RECT", Rect(11, 40), 0, 0);
  EXPECT_TRUE(cycle->MatchProfile());
  // Half the width less the tool radius is 5.5 - 5 = 0.5. The rectangle still matches, and it is
  // the builder that returns null.
  EXPECT_EQ(BuildRectPocketPath(*cycle), nullptr);
}

// ---- hole trajectories -------------------------------------------------------

std::vector<double> DrillDepths(CContour* path) {
  std::vector<double> depths;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    // The top is at 0, so the end height of a feed line is already the depth below the top.
    if (e->type == 'L' && !e->isSour) depths.push_back(e->ez);
  }
  return depths;
}

TEST_F(CycleProfileTest, DrillingPassesReachTheirDepthsAtTheHoleCentre) {
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<double> depths;  // below the top (0)
  };
  // With reduced passes the first is 4, the next 4 * 0.5 = 2, and the one after would be 1 but is
  // raised to _MDEP 1.5: -4, -6, -7.5, -9, and the last is cut short at -10. In the shrinking case
  // 4 + 2 + 1 + ... never exceeds 8, short of the 10 needed.
  const Case cases[] = {
      {"equal passes", {u"_DEPZ=4", u"_KOFZ=1", u"_CHIP=1"}, {-4, -8, -10}},
      {"reduced passes", {u"_DEPZ=4", u"_KOFZ=0.5", u"_MDEP=1.5", u"_CHIP=1"}, {-4, -6, -7.5, -9, -10}},
      {"no first depth", {u"_DEPZ=0"}, {-10}},
      {"first depth beyond the bottom", {u"_DEPZ=14"}, {-10}},
      {"minimum above the first", {u"_DEPZ=2", u"_MDEP=5", u"_CHIP=1"}, {-5, -10, -10}},
      // Passes shrinking towards a sum short of the depth: the drilling ends
      // all the same, and at the bottom.
      {"shrinking passes", {u"_DEPZ=4", u"_KOFZ=0.5", u"_CHIP=1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Define(u"HOLE", Hole(30, 40, 3), 30, 40, u"UNIVERSAL_DRILLING", c.lines);
    ASSERT_TRUE(cycle->MatchProfile());
    CContour* path = BuildDrillingPath(*cycle);
    ASSERT_NE(path, nullptr);
    const std::vector<double> depths = DrillDepths(path);
    // An empty list means that the number of passes is left open and only the final depth is
    // checked.
    if (!c.depths.empty()) {
      ASSERT_EQ(depths.size(), c.depths.size());
      for (size_t i = 0; i < depths.size(); ++i) EXPECT_NEAR(depths[i], c.depths[i], 1e-9) << i;
    } else {
      ASSERT_FALSE(depths.empty());
      // The comparison is exact, so the last pass has to end on the bottom itself and not on a sum
      // of passes that comes close to it.
      EXPECT_EQ(depths.back(), kBottom);
    }
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      // These comparisons are exact too and take in rapids and other elements: the tool must not
      // leave the hole's axis at any step.
      EXPECT_EQ(e->sx, 30);
      EXPECT_EQ(e->sy, 40);
      EXPECT_EQ(e->ex, 30);
      EXPECT_EQ(e->ey, 40);
    }
    double x = 0, y = 0, z = 0;
    path->GetStartPoint3D(x, y, z);
    EXPECT_EQ(z, kSafe);
    path->GetEndPoint3D(x, y, z);
    EXPECT_EQ(z, kSafe);
    path->Free();
    delete path;
  }
}

TEST_F(CycleProfileTest, ChipBreakingPausesAndALowSafetyPlane) {
  // The plane is even below the hole's bottom at -10, so it cannot serve as the height to start
  // from; the path is expected to begin at 3.
  GetSPID()->SaftyZone.Z0 = -20;  // below the hole's top
  Define(u"HOLE", Hole(0, 0, 3), 0, 0, u"UNIVERSAL_DRILLING",
         {u"_DEPZ=4", u"_CHIP=0", u"_GAPZ=3", u"_PTOP=0.2", u"_PBOT=0.5", u"_FWRK=90"});
  ASSERT_TRUE(cycle->MatchProfile());
  CContour* path = BuildDrillingPath(*cycle);
  ASSERT_NE(path, nullptr);
  std::string kinds;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    // Lines are written as r for a rapid and f for a feed, other elements by their own type
    // letter, so one string compares the whole sequence.
    kinds += e->type == 'L' ? (e->isSour ? 'r' : 'f') : e->type;
  }
  // down, feed, pass, rise by the gap, pause, pass, rise, pause, last pass,
  // dwell, retract
  EXPECT_EQ(kinds, "rFfrPfrPfPr");
  EXPECT_EQ(path->ElementAt(0)->sz, 3);  // max(a, gap) above the top
  // Without full withdrawal the tool rises only by the gap, from -4 to -1. The pause at index 4
  // does not move it, so the pass at index 5 starts from the same height.
  EXPECT_EQ(path->ElementAt(3)->ez, -4 + 3);
  EXPECT_EQ(path->ElementAt(5)->sz, -4 + 3);
  // A pause keeps its time in the radius field; this is the dwell at the bottom, from _PBOT.
  EXPECT_EQ(path->ElementAt(9)->radius, 0.5);
  EXPECT_EQ(cycle->F, 90);
  path->Free();
  delete path;
}

// ---- motions -----------------------------------------------------------------

TEST_F(CycleProfileTest, BuildUnitsRepeatsTheTrajectoryAtThePlacements) {
  Define(u"HOLE", Hole(0, 0, 3), 0, 0, u"UNIVERSAL_DRILLING", {u"_DEPZ=0"});
  // The profile's own base point counts as the first place, so two added points make three holes.
  for (auto [x, y] : {std::pair{50.0, 0.0}, std::pair{0.0, 70.0}}) {
    auto* p = new PROFILE_POINT;
    p->x = x;
    p->y = y;
    cycle->pProfile->points.Append(p);
  }
  // MatchProfile is not called first: BuildUnits has to match the profile itself, and isEnabled
  // shows that it did.
  cycle->BuildUnits();
  ASSERT_TRUE(cycle->isEnabled);
  std::vector<std::pair<double, double>> bottoms;
  for (std::uint32_t i = 0; i < cycle->MotionCount(); ++i) {
    const CCadreISO* f = cycle->MotionAt(i);
    // With _DEPZ 0 there is a single pass per hole, so each place adds one feed motion ending at
    // the bottom, and the list gives the order of the places.
    if (!f->isRapid && std::fabs(f->Z2 - kBottom) < 1e-9) bottoms.push_back({f->X2, f->Y2});
  }
  const std::vector<std::pair<double, double>> expected = {{0, 0}, {50, 0}, {0, 70}};
  EXPECT_EQ(bottoms, expected);
  EXPECT_EQ(cycle->X1, 0);
  EXPECT_EQ(cycle->Z1, kSafe);

  // Contour milling has no builder: no motions, built again from scratch.
  cycle->sTrajectory = u"CONTOUR_MILLING";
  cycle->BuildUnits();
  EXPECT_EQ(cycle->MotionCount(), 0u);

  // A rectangle at a placement turned by a quarter: its long side runs along Y.
  Define(u"POCKET_RECT", Rect(60, 30), 0, 0, u"POCKET_MILLING", {u"_DEPZ=10", u"_KOFR=0.6"});
  auto* p = new PROFILE_POINT;
  p->x = 200;
  cycle->pProfile->points.Append(p);
  // Angles go alongside the points: this first entry turns the place just added. The drilling case
  // above adds points without angles.
  cycle->pProfile->angles.AppendDouble(g_Pi / 2);
  cycle->BuildUnits();
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (std::uint32_t i = 0; i < cycle->MotionCount(); ++i) {
    const CCadreISO* f = cycle->MotionAt(i);
    // The copy at the base place reaches at most x 30 and the turned one lies around x 200, so the
    // limit of 100 separates them.
    if (f->isRapid || f->X2 < 100) continue;
    minX = std::min(minX, f->X2);
    maxX = std::max(maxX, f->X2);
    minY = std::min(minY, f->Y2);
    maxY = std::max(maxY, f->Y2);
  }
  // Turned by a quarter, the 30 wide side lies along X and leaves 30 - 10 = 20 for the tool
  // centre. An unturned copy could span no more than 20 in Y, so a span over 30 proves the turn.
  EXPECT_LE(maxX - minX, 30 - 10 + 1e-6);
  EXPECT_GT(maxY - minY, 30);
}

// A pocket's path that ends away from its base point: each copy is the base
// path moved by the place less the base place, cut for cut, and the copies
// are joined by rapids from where the one before ends.
TEST_F(CycleProfileTest, CopiesOfAPathEndingAwayFromItsBaseAreMovedByThePlace) {
  Define(u"POCKET_RECT", Rect(60, 30), 10, 5, u"POCKET_MILLING", {u"_DEPZ=10"});
  CYCLE_PROFILE& profile = *cycle->pProfile;
  profile.baseX = 10;
  profile.baseY = 5;
  const std::pair<double, double> places[] = {{210, 5}, {10, 155}};
  for (auto [x, y] : places) {
    auto* p = new PROFILE_POINT;
    p->x = x;
    p->y = y;
    profile.points.Append(p);
  }
  // Down at the base point, out to a corner and along a side: it ends at (30, 15).
  CContour* path = (new CContour)->Init();
  path->elements.Append((new CElement)->Init(10, 5, 0, 10, 5, kBottom, 'L', 0));
  AddLine(path, 10, 5, 30, -5);
  AddLine(path, 30, -5, 30, 15);
  CContour* all = RepeatTrajectoryAtPlaces(path, profile);
  const int n = path->Count();
  // The result is the base path, then a rapid and a copy for each place. With n = 3 the rapids sit
  // at indexes 3 and 7 and the copies start at 4 and 8, which gives 3 * 3 + 2 = 11 elements.
  ASSERT_EQ(all->Count(), 3 * n + 2);
  CContour* base = (new CContour)->Init();
  // Clones are taken because base and all are both freed at the end, and an element held by both
  // would be freed twice.
  for (int i = 0; i < n; ++i) base->elements.Append(all->ElementAt(i)->Clone());
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const CElement* rapid = all->ElementAt((k + 1) * (n + 1) - 1);
    const CElement* before = all->ElementAt((k + 1) * (n + 1) - 2);
    EXPECT_EQ(rapid->isSour, 1);  // a rapid
    EXPECT_NEAR(rapid->sx, before->ex, 1e-9);
    EXPECT_NEAR(rapid->sy, before->ey, 1e-9);
    // The shift is the place less the base point: (210, 5) gives (200, 0) and (10, 155) gives (0,
    // 150). Using the path's end (30, 15) in place of the base would make the copies land
    // elsewhere.
    const double dx = places[k].first - 10, dy = places[k].second - 5;
    for (int i = 0; i < n; ++i) {
      const CElement* b = base->ElementAt(i);
      const CElement* c = all->ElementAt((k + 1) * (n + 1) + i);
      EXPECT_NEAR(c->sx, b->sx + dx, 1e-9) << i;
      EXPECT_NEAR(c->sy, b->sy + dy, 1e-9) << i;
      EXPECT_NEAR(c->ex, b->ex + dx, 1e-9) << i;
      EXPECT_NEAR(c->ey, b->ey + dy, 1e-9) << i;
      EXPECT_NEAR(c->ez, b->ez, 1e-9) << i;
    }
  }
  for (CContour* c : {path, all, base}) {
    c->Free();
    delete c;
  }
}

TEST_F(CycleProfileTest, CompositeCycleKeepsTheChildrenItsRowsSwitchOn) {
  cycle = std::make_unique<CCycle_Auto>();
  cycle->isGroup = true;
  cycle->nRows = 2;
  // Row i switches child i: the text 0 drops the first child and 1 keeps the second.
  cycle->rows[0].sText = u"0";
  cycle->rows[1].sText = u"1";
  for (int i = 0; i < 2; ++i) {
    auto child = std::make_unique<CCycle_Auto>();
    child->sProfileDemands = u"HOLE";
    child->sTrajectory = u"UNIVERSAL_DRILLING";
    child->AttachFeatureScope(nullptr);
    cycle->childCycles.push_back(std::move(child));
  }
  CYCLE_PROFILE profile;
  profile.InitWithContour(Hole(5, 5, 2));
  profile.baseX = profile.baseY = 5;
  profile.baseZ = kBottom;
  // Profile and owner are set on the group alone, after its children are in place; the children
  // receive neither here, yet the one that remains must end up with motions.
  cycle->SetProfile(&profile);
  cycle->pOwner = &op;
  cycle->BuildUnits();
  ASSERT_EQ(cycle->childCycles.size(), 1u);
  EXPECT_GT(cycle->ChildCycle(0)->MotionCount(), 0u);
  // The rows keep their places when a child is dropped: the remaining child is now at index 0, but
  // its switch is still row 1.
  EXPECT_EQ(cycle->rows[1].nValue, 1);

  cycle->rows[1].sText = u"0";
  cycle->BuildUnits();
  // With no row switched on the group has nothing left to run, so it must be disabled as well as
  // empty.
  EXPECT_TRUE(cycle->childCycles.empty());
  EXPECT_FALSE(cycle->isEnabled);
}

// ---- the sample postprocessor's pocket cycle ---------------------------------

TEST_F(CycleProfileTest, IsoSamplePocketCycleMatchesARectangleAndWritesItsLine) {
  CPostProcessor pp;
  pp.name = u"ISO_Fanuc";
  pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
  ASSERT_TRUE(pp.Read());
  // This and the lines after it fill process-wide tables, which the end of the test resets so that
  // later tests do not see this postprocessor.
  pp.InstallGlobals();
  ResetProgramState();
  g_Alphabet.CalculateMetric(0);
  ASSERT_EQ(pp.CountCycles(u"Milling"), 1);
  CYCLE_DEFINITION* definition = pp.FindCycle(u"Milling", 0);
  ASSERT_NE(definition, nullptr);
  // The provider hands out a pointer to the local pp, so it has to be cleared before pp goes out
  // of scope.
  SetSetupPostProcessorProvider([&pp] { return &pp; });

  struct Case {
    const char* name;
    CContour* outer;
    double x, y;
    const char16_t* word;
    const char* line;
  };
  const Case cases[] = {
      {"rectangle", Place(Rect(40, 20), 30, 100, 50), 100, 50, u"POCKET_RECT",
       " N1 G400 X100 Y50 Z-10 R2 I40 J20 K0 A30 Q2 F200"},
      {"circle", Place(Circle(15), 0, -20, 5), -20, 5, u"POCKET_CIRC",
       " N1 G400 X-20 Y5 Z-10 R2 I30 J30 K15 A0 Q2 F200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCycle_Auto pocket;
    // Each case starts again from the definition, because matching narrows the demands to one word
    // and the next case needs another. The assignment comes before the tool values, which it could
    // otherwise overwrite.
    pocket = *definition;
    pocket.AttachFeatureScope(nullptr);
    pocket.pOwner = &op;
    pocket.dToolRadius = 5;
    pocket.dVrez = 2;
    CYCLE_PROFILE profile;
    profile.InitWithContour(c.outer);
    profile.baseX = c.x;
    profile.baseY = c.y;
    profile.baseZ = kBottom;
    pocket.SetProfile(&profile);
    // Parameters are worked out before the units are built, since a trajectory line may refer to
    // one by name, as _FWRK does with _FEED.
    pocket.CalculateParams(false);
    pocket.BuildUnits();
    ASSERT_TRUE(pocket.isEnabled);
    EXPECT_EQ(pocket.sProfileDemands, c.word);
    EXPECT_GT(pocket.MotionCount(), 10u);
    EXPECT_EQ(pocket.F, 200);  // "_FWRK=_FEED"
    EXPECT_EQ(CycleTrajectoryValue(pocket, "_DEPZ"), 2);
    EXPECT_EQ(CycleTrajectoryValue(pocket, "_KOFR"), 0.6);
    CNodeList lines;
    pocket.Write(lines, 1);
    std::vector<std::string> text;
    for (CNode* n = lines.Head(); n; n = n->next) {
      const Bstr& t = n->As<ProgramLine>()->text;
      // The text is copied into strings of its own, so it can still be compared after the program
      // lines are freed.
      text.push_back(zavek::os::Utf16ToUtf8(std::u16string(t.c_str(), t.length())));
    }
    FreeProgramLines(lines);
    EXPECT_EQ(text, std::vector<std::string>{c.line});
  }
  EXPECT_TRUE(ModalState.MessagesUtf8().empty());
  // Clears the provider while pp is still alive; the lines after it empty the shared tables filled
  // at the start.
  SetSetupPostProcessorProvider(nullptr);
  ResetPostProcessorGlobals();
  g_SelectTables.clear();
  g_Alphabet.Clear();
}

}  // namespace
