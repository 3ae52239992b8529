// Planar kernel: offsets of contours and regions.
#include <gtest/gtest.h>

#include "platform/kernel/MbArrangement.h"
#include "tests/platform_kernel/ContourText.h"
#include "tests/platform_kernel/OffsetTestSupport.h"
#include "tests/platform_kernel/SectionOutlines.h"

using namespace offtest;

namespace {

struct OffsetOut {
  std::vector<MbContour*> other, main;
  ~OffsetOut() {
    FreeAll(other);
    FreeAll(main);
  }
  std::vector<const MbContour*> All() const {
    std::vector<const MbContour*> r(main.begin(), main.end());
    r.insert(r.end(), other.begin(), other.end());
    return r;
  }
  double Area() const {
    double a = 0;
    for (const MbContour* c : All()) a += c->OrientedArea();
    return a;
  }
};

int ArcCount(const MbContour& c) {
  int n = 0;
  for (size_t i = 0; i < c.GetSegmentsCount(); ++i) n += c.GetSegment(i)->IsStraight() ? 0 : 1;
  return n;
}

// Closed source: the offset region is {inside, farther than d} to the inner
// side, {inside or nearer than d} to the outer side. Random points (away
// from the boundary of that region) must be classified alike by the result.
::testing::AssertionResult SameRegionAsDefinition(const MbContour& src, double d, bool inward,
                                                  const std::vector<const MbContour*>& result, std::mt19937& rng,
                                                  int samples) {
  const MbRect& b = src.GetBox();
  std::uniform_real_distribution<double> X(b.left - d - 1, b.right + d + 1), Y(b.bottom - d - 1, b.top + d + 1);
  for (int k = 0; k < samples; ++k) {
    Pt p{X(rng), Y(rng)};
    double dist = src.DistanceToPoint(p);
    if (std::fabs(dist - d) < 1e-4) continue;
    bool in = src.WindingNumber(p) != 0;
    bool expect = inward ? (in && dist > d) : (in || dist < d);
    if (InsideSet(result, p) != expect)
      return ::testing::AssertionFailure() << "point (" << p.x << ", " << p.y << ") classified wrongly, expected "
                                           << expect;
  }
  return ::testing::AssertionSuccess();
}

double BoostBufferArea(const MbContour& src, double signedGrow) {
  namespace sb = bg::strategy::buffer;
  BMulti in;
  in.push_back(ToRing(src, 1e-4));
  BMulti out;
  bg::buffer(in, out, sb::distance_symmetric<double>(signedGrow), sb::side_straight(), sb::join_round(720),
             sb::end_round(720), sb::point_circle(720));
  return bg::area(out);
}

// Points of a quarter (or any part) of a circle from angle a0 to a1, n
// chords, the first point left out.
void ArcPoints(std::vector<Pt>& pts, Pt c, double r, double a0, double a1, int n) {
  for (int i = 1; i <= n; ++i) {
    double a = a0 + (a1 - a0) * i / n;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// A counter-clockwise w x h rectangle at the origin whose corners are
// rounded by r: with n > 0 each fillet a chain of n short lines (a section
// of a filleted wall), with n = 0 true arcs.
Owned RoundedRect(double w, double h, double r, int n) {
  const Pt centres[4] = {{w - r, r}, {w - r, h - r}, {r, h - r}, {r, r}};
  auto k = std::make_unique<MbContour>();
  Pt at{r, 0};
  for (int q = 0; q < 4; ++q) {
    const Pt& c = centres[q];
    double a0 = -kPi / 2 + q * kPi / 2;
    Pt s{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    if (!at.IsSame(s, 1e-12)) k->AddSegment(new MbLineSegment(at, s));
    Pt e{c.x + r * std::cos(a0 + kPi / 2), c.y + r * std::sin(a0 + kPi / 2)};
    if (n == 0) {
      k->AddSegment(new MbArc(c, r, s, e, 1));
    } else {
      std::vector<Pt> pts{s};
      ArcPoints(pts, c, r, a0, a0 + kPi / 2, n);
      pts.back() = e;
      for (size_t i = 0; i + 1 < pts.size(); ++i) k->AddSegment(new MbLineSegment(pts[i], pts[i + 1]));
    }
    at = e;
  }
  return k;
}

// An open quarter circle of radius r about the origin, as n short lines or
// (n = 0) one arc.
Owned QuarterChain(double r, int n) {
  if (n == 0) {
    auto k = std::make_unique<MbContour>();
    k->AddSegment(new MbArc({0, 0}, r, {r, 0}, {0, r}, 1));
    return k;
  }
  std::vector<Pt> pts{{r, 0}};
  ArcPoints(pts, {0, 0}, r, 0, kPi / 2, n);
  pts.back() = {0, r};
  return Polygon(pts, false);
}

double TotalLength(const std::vector<const MbContour*>& cs) {
  double l = 0;
  for (const MbContour* c : cs) l += c->Length();
  return l;
}

}  // namespace

TEST(Offset, ClosedContoursOfKnownShape) {
  struct Case {
    const char* name;
    Owned src;
    double d;
    bool right;
    size_t loops;
    double area;  // signed sum of all result loops
    int arcs;     // of the first main loop, -1 unchecked
  };
  std::vector<Case> cases;
  cases.push_back({"square in", Rect(0, 0, 10, 10), 1, false, 1, 64, 0});
  cases.push_back({"square out", Rect(0, 0, 10, 10), 1, true, 1, 100 + 40 + kPi, 4});
  cases.push_back({"square negative distance is out", Rect(0, 0, 10, 10), -1, false, 1, 100 + 40 + kPi, 4});
  cases.push_back({"square vanishes", Rect(0, 0, 10, 10), 5, false, 0, 0, -1});
  cases.push_back({"square past vanishing", Rect(0, 0, 10, 10), 7, false, 0, 0, -1});
  cases.push_back({"circle in", Circle({1, 2}, 5), 2, false, 1, 9 * kPi, 1});
  cases.push_back({"circle out", Circle({1, 2}, 5), 2, true, 1, 49 * kPi, 1});
  cases.push_back({"circle vanishes", Circle({1, 2}, 5), 5, false, 0, 0, -1});
  cases.push_back({"circle past vanishing", Circle({1, 2}, 5), 6, false, 0, 0, -1});
  {
    // clockwise square: its left is outside
    Owned cw = Rect(0, 0, 10, 10);
    cw->Inverse();
    cases.push_back({"clockwise square left", std::move(cw), 1, false, 1, -(100 + 40 + kPi), 4});
  }
  {
    // dumbbell: two 10 x 10 squares joined by a corridor 2 wide splits in two
    Owned db = Polygon({{0, 0}, {10, 0}, {10, 4}, {20, 4}, {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 6}, {10, 6},
                        {10, 10}, {0, 10}});
    cases.push_back({"dumbbell splits", std::move(db), 1.5, false, 2, std::nan(""), 2});
  }
  {
    // a square with a zero-length segment and a repeated vertex
    auto z = std::make_unique<MbContour>();
    z->AddSegment(new MbLineSegment({0, 0}, {10, 0}));
    z->AddSegment(new MbLineSegment({10, 0}, {10, 0}));
    z->AddSegment(new MbLineSegment({10, 0}, {10, 10}));
    z->AddSegment(new MbLineSegment({10, 10}, {0, 10}));
    z->AddSegment(new MbLineSegment({0, 10}, {0, 0}));
    cases.push_back({"zero-length segment", std::move(z), 1, false, 1, 64, 0});
  }
  {
    // stadium of two half circles and two lines: inward it stays a stadium
    auto st = std::make_unique<MbContour>();
    st->AddSegment(new MbLineSegment({0, 0}, {4, 0}));
    st->AddSegment(new MbArc({4, 2}, 2, {4, 0}, {4, 4}, 1));
    st->AddSegment(new MbLineSegment({4, 4}, {0, 4}));
    st->AddSegment(new MbArc({0, 2}, 2, {0, 4}, {0, 0}, 1));
    cases.push_back({"stadium in", std::move(st), 1, false, 1, 4 * 2 + kPi, 2});
  }
  {
    // stadium offset to exactly its half width collapses to a segment: nothing
    auto st = std::make_unique<MbContour>();
    st->AddSegment(new MbLineSegment({0, 0}, {4, 0}));
    st->AddSegment(new MbArc({4, 2}, 2, {4, 0}, {4, 4}, 1));
    st->AddSegment(new MbLineSegment({4, 4}, {0, 4}));
    st->AddSegment(new MbArc({0, 2}, 2, {0, 4}, {0, 0}, 1));
    cases.push_back({"stadium collapses", std::move(st), 2, false, 0, 0, -1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OffsetOut r;
    bool ok = MbOffsetContour(*c.src, c.d, c.right, 0, r.other, r.main);
    EXPECT_EQ(ok, c.loops > 0);
    ASSERT_EQ(r.All().size(), c.loops);
    if (!std::isnan(c.area)) {
      EXPECT_NEAR(r.Area(), c.area, 1e-6);
    }
    std::mt19937 rng(1);
    bool inward = ((c.d > 0) != c.right) == (c.src->Orientation() > 0);
    EXPECT_TRUE(SameRegionAsDefinition(*c.src, std::fabs(c.d), inward, r.All(), rng, 300));
    for (const MbContour* l : r.All()) EXPECT_TRUE(ValidLoop(*l));
    EXPECT_LT(MaxDistanceError(r.All(), {c.src.get()}, std::fabs(c.d)), 1e-7);
    if (c.arcs >= 0 && !r.main.empty()) {
      EXPECT_EQ(ArcCount(*r.main[0]), c.arcs);
    }
  }
}

TEST(Offset, OutwardOffsetThatClosesABayGivesAHoleInTheOtherSet) {
  // A "C": the mouth 1 wide closes at d = 1, the bay 6 x 6 inside stays as a hole.
  Owned c = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5.5}, {8, 5.5}, {8, 2}, {2, 2}, {2, 4.5}, {0, 4.5}});
  ASSERT_GT(c->Orientation(), 0);
  OffsetOut r;
  ASSERT_TRUE(MbOffsetContour(*c, 1, true, 0, r.other, r.main));
  ASSERT_EQ(r.main.size(), 1u);
  ASSERT_EQ(r.other.size(), 1u);
  EXPECT_GT(r.main[0]->OrientedArea(), 0);
  EXPECT_LT(r.other[0]->OrientedArea(), 0);
  EXPECT_TRUE(ValidLoop(*r.other[0]));
  EXPECT_LT(MaxDistanceError(r.All(), {c.get()}, 1), 1e-7);
  std::mt19937 rng(3);
  EXPECT_TRUE(SameRegionAsDefinition(*c, 1, false, r.All(), rng, 400));
}

TEST(Offset, OpenContoursGiveOneSidedChains) {
  // L-shaped polyline turning left: to its right the corner is rounded,
  // to its left the two shifted lines are cut where they cross.
  Owned l = Polygon({{0, 0}, {10, 0}, {10, 10}}, false);
  {
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*l, 1, true, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(r.other.empty());
    EXPECT_FALSE(r.main[0]->IsClosed());
    EXPECT_EQ(r.main[0]->GetSegmentsCount(), 3u);
    EXPECT_EQ(ArcCount(*r.main[0]), 1);
    EXPECT_NEAR(r.main[0]->Length(), 20 + kPi / 2, 1e-9);
    EXPECT_TRUE(r.main[0]->StartPoint()->IsSame({0, -1}, 1e-9));
    EXPECT_LT(MaxDistanceError(r.All(), {l.get()}, 1), 1e-9);
  }
  {
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*l, 1, false, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_EQ(r.main[0]->GetSegmentsCount(), 2u);
    EXPECT_NEAR(r.main[0]->Length(), 18, 1e-9);
    EXPECT_TRUE(r.main[0]->EndPoint()->IsSame({9, 10}, 1e-9));
  }
  // A hairpin narrower than twice the distance: nothing inside, one chain around it.
  Owned u = Polygon({{0, 0}, {10, 0}, {10, 1}, {0, 1}}, false);
  {
    OffsetOut r;
    EXPECT_FALSE(MbOffsetContour(*u, 1, false, 0, r.other, r.main));
    EXPECT_TRUE(r.All().empty());
  }
  {
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*u, 1, true, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_NEAR(r.main[0]->Length(), 21 + kPi, 1e-9);
    EXPECT_LT(MaxDistanceError(r.All(), {u.get()}, 1), 1e-9);
  }
  // An open arc offset to its centre side past its radius gives nothing.
  auto arc = std::make_unique<MbContour>();
  arc->AddSegment(new MbArc({0, 0}, 2, {2, 0}, {0, 2}, 1));
  {
    OffsetOut r;
    EXPECT_FALSE(MbOffsetContour(*arc, 3, false, 0, r.other, r.main));
    EXPECT_TRUE(r.main.empty());
  }
  {
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*arc, 1, false, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    const MbCurve* s = r.main[0]->GetSegment(0);
    ASSERT_FALSE(s->IsStraight());
    EXPECT_NEAR(static_cast<const MbArc*>(s)->GetRadius(), 1, 1e-12);
  }
}

TEST(Offset, DegenerateInputGivesACopyNothingOrAValidResult) {
  Owned sq = Rect(0, 0, 10, 10);
  {
    OffsetOut r;  // zero distance: a copy
    ASSERT_TRUE(MbOffsetContour(*sq, 0, false, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(r.main[0]->IsSame(*sq, kEps));
  }
  {
    OffsetOut r;
    EXPECT_FALSE(MbOffsetContour(*sq, std::nan(""), false, 0, r.other, r.main));
    MbContour empty;
    EXPECT_FALSE(MbOffsetContour(empty, 1, false, 0, r.other, r.main));
    auto dot = std::make_unique<MbContour>();
    dot->AddSegment(new MbLineSegment({1, 1}, {1, 1}));
    EXPECT_FALSE(MbOffsetContour(*dot, 1, false, 0, r.other, r.main));
    EXPECT_TRUE(r.main.empty());
  }
  {
    // out and back along one line: the inner side has nothing, the outer a stadium
    Owned spike = Polygon({{0, 0}, {10, 0}});
    OffsetOut in, out;
    MbOffsetContour(*spike, 1, false, 0, in.other, in.main);
    MbOffsetContour(*spike, 1, true, 0, out.other, out.main);
    for (const MbContour* c : in.All()) EXPECT_TRUE(ValidLoop(*c));
    for (const MbContour* c : out.All()) EXPECT_TRUE(ValidLoop(*c));
    // no inside: both sides give the stadium round it
    ASSERT_EQ(in.All().size(), 1u);
    ASSERT_EQ(out.All().size(), 1u);
    EXPECT_NEAR(std::fabs(in.Area()), 20 + kPi, 1e-6);
    EXPECT_NEAR(std::fabs(out.Area()), 20 + kPi, 1e-6);
  }
  {
    // two circles touching inside a figure-eight contour made of four arcs
    auto f8 = std::make_unique<MbContour>();
    f8->AddSegment(new MbArc({-1, 0}, 1, {0, 0}, {-2, 0}, 1));
    f8->AddSegment(new MbArc({-1, 0}, 1, {-2, 0}, {0, 0}, 1));
    f8->AddSegment(new MbArc({1, 0}, 1, {0, 0}, {2, 0}, -1));
    f8->AddSegment(new MbArc({1, 0}, 1, {2, 0}, {0, 0}, -1));
    for (double d : {0.25, 0.5, 1.0, 1.5}) {
      for (bool right : {false, true}) {
        OffsetOut r;
        MbOffsetContour(*f8, d, right, 0, r.other, r.main);
        for (const MbContour* c : r.All()) EXPECT_TRUE(ValidLoop(*c));
        EXPECT_LT(MaxDistanceError(r.All(), {f8.get()}, d), 1e-7);
      }
    }
  }
  {
    // offsets that make arcs touch: a slot exactly twice the distance wide
    Owned slot = Polygon({{0, 0}, {20, 0}, {20, 2}, {0, 2}});
    OffsetOut r;
    MbOffsetContour(*slot, 1, false, 0, r.other, r.main);
    EXPECT_TRUE(r.All().empty());
  }
}

TEST(Offset, SharpMethodMitresOuterLineCorners) {
  Owned sq = Rect(0, 0, 10, 10);
  std::unique_ptr<MbContour> out(MbOffsetContourSharp(*sq, -1));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetSegmentsCount(), 4u);
  EXPECT_NEAR(out->OrientedArea(), 144, 1e-9);
  std::unique_ptr<MbContour> in(MbOffsetContourSharp(*sq, 1));
  ASSERT_TRUE(in);
  EXPECT_NEAR(in->OrientedArea(), 64, 1e-9);
  EXPECT_EQ(MbOffsetContourSharp(*sq, 6), nullptr);
}

// A thousand random line-and-arc contours, each offset in or out: results
// valid, at the distance, and the same region as the definition; the area
// of every tenth checked against the Boost.Geometry buffer.
TEST(Offset, RandomContoursAgreeWithTheDefinitionAndTheOracle) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> U(0, 1);
  int nonEmpty = 0, split = 0;
  for (int iter = 0; iter < 1000; ++iter) {
    SCOPED_TRACE(iter);
    Owned src = RandomStar(rng, {U(rng) * 10, U(rng) * 10}, 3, 10, 4 + static_cast<int>(U(rng) * 12));
    double d = 0.1 + 3.5 * U(rng);
    bool right = U(rng) < 0.4;
    OffsetOut r;
    MbOffsetContour(*src, d, right, 0, r.other, r.main);
    auto all = r.All();
    for (const MbContour* c : all) ASSERT_TRUE(ValidLoop(*c));
    ASSERT_LT(MaxDistanceError(all, {src.get()}, d), 1e-6);
    ASSERT_TRUE(SameRegionAsDefinition(*src, d, !right, all, rng, 30));
    if (!all.empty()) ++nonEmpty;
    if (r.main.size() > 1) ++split;
    if (iter % 10 == 0) {
      double oracle = BoostBufferArea(*src, right ? d : -d);
      EXPECT_NEAR(std::fabs(r.Area()), oracle, 2e-3 * (src->Length() + 2 * kPi * d));
    }
  }
  EXPECT_GT(nonEmpty, 500);
  EXPECT_GT(split, 5);
}

// Pockets with islands: the region offset agrees with its definition, and
// shrinking then growing by the same distance never gives more than the start.
TEST(Offset, RandomRegionsShrinkAndGrowBack) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> U(0, 1);
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    std::vector<Owned> region = RandomRegion(rng, {0, 0});
    auto src = View(region);
    double d = 0.1 + 2.5 * U(rng);
    std::vector<MbRegion> in;
    ASSERT_TRUE(MbOffsetRegion(src, d, in));
    ASSERT_TRUE(ValidRegions(in));
    auto inLoops = Loops(in);
    ASSERT_LT(MaxDistanceError(inLoops, src, d), 1e-6);
    for (int k = 0; k < 30; ++k) {
      Pt p{(U(rng) - 0.5) * 22, (U(rng) - 0.5) * 22};
      double dist = 1e300;
      for (const MbContour* c : src) dist = std::min(dist, c->DistanceToPoint(p));
      if (std::fabs(dist - d) < 1e-4) continue;
      ASSERT_EQ(InsideSet(inLoops, p), InsideSet(src, p) && dist > d) << p.x << " " << p.y;
    }
    std::vector<MbRegion> back;
    if (!inLoops.empty()) {
      ASSERT_TRUE(MbOffsetRegion(inLoops, -d, back));
    }
    ASSERT_TRUE(ValidRegions(back));
    std::vector<MbRegion> grown;
    ASSERT_TRUE(MbBooleanContours(Loops(back), src, mbBooleanDifference, grown));
    EXPECT_LT(RegionsArea(grown), 1e-6);
    FreeRegions(grown);
    FreeRegions(back);
    FreeRegions(in);
  }
}

// Fillets sectioned into hundreds of short lines, offset past their centres
// (every shifted line then crosses every other) and the other way, closed
// and open: the results are the definition's, with as many loops or chains
// as the same contours of true arcs give. The chords stay within their
// sagitta s of the arcs, so the areas of closed results differ by at most s
// times their length; an open chain's end chords turn half a chord's angle
// less than the arc, which shortens its offset by d times a chord's angle.
TEST(Offset, ChainsOfShortLinesTurningTighterThanTheDistance) {
  auto sagitta = [](double r, int n) { return r * (1 - std::cos(kPi / 4 / n)); };
  struct Case {
    const char* name;
    Owned fine, exact;
    double d;
    bool right;
    double tol;  // of the area (closed) or the length (open)
  };
  Case cases[] = {
      {"rounded rectangle, inwards past the fillets' centres", RoundedRect(30, 20, 1.5, 400),
       RoundedRect(30, 20, 1.5, 0), 5, false, 2 * sagitta(1.5, 400) * 100},
      {"rounded rectangle, outwards", RoundedRect(30, 20, 1.5, 400), RoundedRect(30, 20, 1.5, 0), 5, true,
       2 * sagitta(1.5, 400) * 200},
      {"slot, inwards to a sliver", RoundedRect(40, 9.9, 4.95, 300), RoundedRect(40, 9.9, 4.95, 0), 4.9, false,
       2 * sagitta(4.95, 300) * 80},
      {"slot, inwards just past its half width", RoundedRect(40, 9.9, 4.95, 300), RoundedRect(40, 9.9, 4.95, 0), 4.96,
       false, 1e-9},
      {"open quarter circle, to its centre side", QuarterChain(2, 500), QuarterChain(2, 0), 5, false,
       5 * kPi / 2 / 500 + 1e-5},
      {"open quarter circle, away from its centre", QuarterChain(2, 500), QuarterChain(2, 0), 5, true,
       5 * kPi / 2 / 500 + 1e-5},
  };
  std::mt19937 rng(4242);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    OffsetOut fine, exact;
    MbOffsetContour(*c.fine, c.d, c.right, 0, fine.other, fine.main);
    MbOffsetContour(*c.exact, c.d, c.right, 0, exact.other, exact.main);
    auto all = fine.All();
    ASSERT_EQ(all.size(), exact.All().size());
    ASSERT_LT(MaxDistanceError(all, {c.fine.get()}, c.d), 1e-6);
    if (c.fine->IsClosed()) {
      for (const MbContour* k : all) ASSERT_TRUE(ValidLoop(*k));
      ASSERT_TRUE(SameRegionAsDefinition(*c.fine, c.d, !c.right, all, rng, 400));
      EXPECT_NEAR(fine.Area(), exact.Area(), c.tol);
    } else {
      EXPECT_NEAR(TotalLength(all), TotalLength(exact.All()), c.tol);
    }
  }
}

// A level's region outline as sectioned from a part (tests/data): 2010 short
// lines round its fillets and bulges. Offset inwards by 5 it leaves one loop
// of the area it always had.
TEST(Offset, SectionedOutlineOfALevel) {
  std::unique_ptr<MbContour> src = contourtext::Read(ZAVEK_TEST_DATA_DIR "/offset-sectioned-fillets.txt");
  ASSERT_TRUE(src);
  ASSERT_EQ(src->GetSegmentsCount(), 2018u);
  OffsetOut r;
  ASSERT_TRUE(MbOffsetContour(*src, 5, false, 0, r.other, r.main));
  ASSERT_EQ(r.main.size(), 1u);
  EXPECT_TRUE(r.other.empty());
  EXPECT_TRUE(ValidLoop(*r.main[0]));
  EXPECT_EQ(r.main[0]->GetSegmentsCount(), 16u);
  EXPECT_NEAR(r.main[0]->OrientedArea(), 75.100466584912908, 1e-9);
  EXPECT_LT(MaxDistanceError(r.All(), {src.get()}, 5), 1e-6);
  std::mt19937 rng(6);
  EXPECT_TRUE(SameRegionAsDefinition(*src, 5, true, r.All(), rng, 400));
}

// Pockets whose outline and island are fine polylines: the region offset
// agrees with the same region of true arcs, its area within the island's
// chords' sagitta times the length of the result.
TEST(Offset, RegionsOfShortLinesAgreeWithTheirArcs) {
  for (double d : {0.5, 2.0, 5.0, 7.0}) {
    SCOPED_TRACE(d);
    Owned outerFine = RoundedRect(40, 30, 3, 300), outerExact = RoundedRect(40, 30, 3, 0);
    std::vector<Pt> islandPts{{26, 15}};
    ArcPoints(islandPts, {20, 15}, 6, 0, 2 * kPi, 600);
    islandPts.pop_back();
    Owned islandFine = Polygon(islandPts);
    Owned islandExact = Circle({20, 15}, 6);
    std::vector<MbRegion> fine, exact;
    ASSERT_TRUE(MbOffsetRegion({outerFine.get(), islandFine.get()}, d, fine));
    ASSERT_TRUE(MbOffsetRegion({outerExact.get(), islandExact.get()}, d, exact));
    ASSERT_TRUE(ValidRegions(fine));
    ASSERT_EQ(fine.size(), exact.size());
    EXPECT_LT(MaxDistanceError(Loops(fine), {outerFine.get(), islandFine.get()}, d), 1e-6);
    double length = 0;
    for (const MbContour* k : Loops(fine)) length += k->Length();
    EXPECT_NEAR(RegionsArea(fine), RegionsArea(exact), 6 * (1 - std::cos(kPi / 600)) * length);
    FreeRegions(fine);
    FreeRegions(exact);
  }
}

// Level outlines as sectioned from parts (tests/data) whose fillets are arcs
// fitted with their ends a few micrometres off their circles: the join about
// such an end comes nearer than the distance by as much. Offset inwards by 5
// each keeps every piece of its region: the seed-15 pocket behind a neck
// narrower than the tool its own loop, the seed-11 slot its one loop.
TEST(Offset, SectionedOutlinesWithArcEndsOffTheirCircles) {
  struct Case {
    const char* file;
    size_t segments;
    size_t loops;
    double area;  // of all main loops
    double largest;
  };
  const Case cases[] = {
      {"/offset-level-neck.txt", 147, 3, 2220.3413, 2106.0040},
      {"/offset-level-notch.txt", 28, 1, 704.5160, 704.5160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<MbContour> src = contourtext::Read(std::string(ZAVEK_TEST_DATA_DIR) + c.file);
    ASSERT_TRUE(src);
    ASSERT_EQ(src->GetSegmentsCount(), c.segments);
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*src, 5, false, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), c.loops);
    EXPECT_TRUE(r.other.empty());
    for (const MbContour* k : r.main) EXPECT_TRUE(ValidLoop(*k));
    EXPECT_NEAR(r.Area(), c.area, 1e-3);
    EXPECT_NEAR(r.main[0]->OrientedArea(), c.largest, 1e-3);
    EXPECT_LT(MaxDistanceError(r.All(), {src.get()}, 5), 1e-5);
    std::mt19937 rng(15);
    EXPECT_TRUE(SameRegionAsDefinition(*src, 5, true, r.All(), rng, 2000));
  }
}

// A level outline sectioned from a part (tests/data), its bottom a staircase
// of micrometre steps: offset inwards by 5, two joins of its steps and the
// arc beside them make one stretch of the offset twice, 0.0036 long and
// 6e-7 apart, at either end of the staircase. The loop takes one of them;
// the other left out lies along it, and the offsets say they left nothing
// out (the level warned that its passes may lack a stretch).
TEST(Offset, AStretchFoundTwiceIsNotCountedAsLeftOut) {
  std::unique_ptr<MbContour> src =
      contourtext::Read(std::string(ZAVEK_TEST_DATA_DIR) + "/offset-level-stairs-found-twice.txt");
  ASSERT_TRUE(src);
  ASSERT_EQ(src->GetSegmentsCount(), 273u);
  OffsetOut r;
  double dropped = 0;
  ASSERT_TRUE(MbOffsetContour(*src, 5, false, 0, r.other, r.main, kEps, &dropped));
  ASSERT_EQ(r.main.size(), 1u);
  EXPECT_TRUE(ValidLoop(*r.main[0]));
  EXPECT_NEAR(r.main[0]->OrientedArea(), 444.5190, 1e-3);
  EXPECT_LT(MaxDistanceError(r.All(), {src.get()}, 5), 1e-5);
  EXPECT_EQ(dropped, 0);
  std::vector<MbRegion> regions;
  dropped = 0;
  ASSERT_TRUE(MbOffsetRegion({src.get()}, 5, regions, kEps, &dropped));
  EXPECT_EQ(regions.size(), 1u);
  EXPECT_NEAR(RegionsArea(regions), 444.5190, 1e-3);
  EXPECT_EQ(dropped, 0);
  FreeRegions(regions);
}

// A rounded rectangle whose fillets are each split into two arcs, the
// second of radius R + gap, so that the first arc ends `gap` off its circle
// (as arcs fitted to a section do): the join about that end runs along one
// ray from it and comes nearer than the distance by half the gap. Offset
// inwards, it keeps its one loop of nearly the exact area for every gap up to
// far above the point precision (up to 0.01 mm, where the arc is taken to
// its circle's points and the gaps closed by lines); region offsets alike.
TEST(Offset, FilletsSplitIntoArcsWithEndsOffTheirCircles) {
  const double w = 60, h = 40, R = 14.5, d = 5;
  for (double gap : {2e-6, 5e-6, 3e-5, 2e-4, 1e-3, 3e-3, 1e-2}) {
    SCOPED_TRACE(gap);
    const Pt centres[4] = {{w - R, R}, {w - R, h - R}, {R, h - R}, {R, R}};
    auto src = std::make_unique<MbContour>();
    Pt at{R, 0};
    for (int q = 0; q < 4; ++q) {
      const Pt& c = centres[q];
      double a0 = -kPi / 2 + q * kPi / 2, am = a0 + kPi / 4, a1 = a0 + kPi / 2;
      Pt s{c.x + R * std::cos(a0), c.y + R * std::sin(a0)};
      if (!at.IsSame(s, 1e-12)) src->AddSegment(new MbLineSegment(at, s));
      Pt m{c.x + (R + gap) * std::cos(am), c.y + (R + gap) * std::sin(am)};
      Pt e{c.x + (R + gap) * std::cos(a1), c.y + (R + gap) * std::sin(a1)};
      src->AddSegment(new MbArc(c, R, s, m, 1));
      src->AddSegment(new MbArc(c, R + gap, m, e, 1));
      at = e;
    }
    src->AddSegment(new MbLineSegment(at, {R, 0}));
    const double exact = (w - 2 * d) * (h - 2 * d) - (4 - kPi) * (R - d) * (R - d);
    // the source lies within gap of the exact outline: the area, within gap times the loop's length
    const double tol = 1e-6 + gap * 2 * (w + h);
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*src, d, false, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(ValidLoop(*r.main[0]));
    EXPECT_NEAR(r.main[0]->OrientedArea(), exact, tol);
    std::mt19937 rng(7);
    EXPECT_TRUE(SameRegionAsDefinition(*src, d, true, r.All(), rng, 300));
    std::vector<MbRegion> regions;
    ASSERT_TRUE(MbOffsetRegion({src.get()}, d, regions));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(RegionsArea(regions), exact, tol);
    FreeRegions(regions);
  }
}

// The offsets' linking: kept pieces of a 10 x 10 square whose last side
// stops short of the first corner by `gap`. A gap within the bridge is closed
// by a line into the square's loop; a wider one (or no bridge) drops the
// pieces and says how long they were.
TEST(Offset, LinkingBridgesOnlyGapsWithinTheBridge) {
  struct Case {
    double gap, bridge;
    size_t loops;
    double lost;
  };
  const Case cases[] = {{5e-4, 1e-3, 1, 0}, {5e-4, 0, 0, 40 - 5e-4}, {5e-3, 1e-3, 0, 40 - 5e-3}, {0, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " bridge " << c.bridge);
    MbLineSegment a({0, 0}, {10, 0}), b({10, 0}, {10, 10}), t({10, 10}, {0, 10}), l({0, 10}, {0, c.gap});
    mbarr::Arrangement arr(kEps);
    for (const MbCurve* k : {static_cast<const MbCurve*>(&a), static_cast<const MbCurve*>(&b),
                             static_cast<const MbCurve*>(&t), static_cast<const MbCurve*>(&l)})
      arr.AddCurve(k, 0);
    arr.Split();
    for (mbarr::Piece& p : arr.Pieces()) p.keep = true;
    std::vector<MbContour*> loops;
    double lost = arr.Link(loops, nullptr, c.bridge);
    EXPECT_EQ(loops.size(), c.loops);
    EXPECT_NEAR(lost, c.lost, 1e-9);
    if (loops.size() == 1) {
      EXPECT_TRUE(loops[0]->IsClosed());
      EXPECT_NEAR(loops[0]->OrientedArea(), 100, 1e-9);
    }
    FreeAll(loops);
  }
}

// A 10 x 10 square whose bottom side steps up by `step` halfway along, the
// two halves not joined (as a section that broke there): offset inwards by 2,
// a step within the linking's bridge still gives the 6 x 6 loop; a wider one
// leaves the offset's pieces unlinked, and every offset function says how
// much of its length it left out (all of the loop but the step) instead of
// returning nothing in silence.
TEST(Offset, OffsetsSayHowMuchTheirLinkingLeftOut) {
  struct Case {
    double step;
    size_t loops;
    double lost;
  };
  const Case cases[] = {{0, 1, 0}, {5e-4, 1, 0}, {0.01, 0, 24 - 0.01}, {0.1, 0, 24 - 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step);
    MbContour src;
    src.AddSegment(new MbLineSegment({0, 0}, {5, 0}));
    src.AddSegment(new MbLineSegment({5, c.step}, {10, c.step}));
    src.AddSegment(new MbLineSegment({10, c.step}, {10, 10}));
    src.AddSegment(new MbLineSegment({10, 10}, {0, 10}));
    src.AddSegment(new MbLineSegment({0, 10}, {0, 0}));
    ASSERT_TRUE(src.IsClosed());
    const double tol = 1e-6;
    double lost = -1;
    {
      OffsetOut r;
      lost = 0;
      MbOffsetContour(src, 2, false, 0, r.other, r.main, kEps, &lost);
      EXPECT_EQ(r.main.size(), c.loops);
      EXPECT_NEAR(lost, c.lost, tol);
      if (c.loops == 1) { EXPECT_NEAR(r.main[0]->OrientedArea(), 36, 0.01); }
    }
    lost = 0;
    MbContour* sharp = MbOffsetContourSharp(src, 2, kEps, &lost);
    EXPECT_EQ(sharp != nullptr, c.loops == 1);
    EXPECT_NEAR(lost, c.lost, tol);
    delete sharp;
    std::vector<MbRegion> regions;
    lost = 0;
    EXPECT_TRUE(MbOffsetRegion({&src}, 2, regions, kEps, &lost));
    EXPECT_EQ(regions.size(), c.loops);
    EXPECT_NEAR(lost, c.lost, tol);
    FreeRegions(regions);
  }
}

// Random star contours whose arcs are each split in two at a point moved off
// the circle by up to 5 micrometres (the second part about the same centre
// with the radius through that point), as arcs fitted to a section end off
// their circles: offsets to either side agree with the definition.
TEST(Offset, RandomContoursWithArcEndsOffTheirCircles) {
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> U(0, 1);
  int nonEmpty = 0;
  for (int iter = 0; iter < 400; ++iter) {
    SCOPED_TRACE(iter);
    Owned star = RandomStar(rng, {U(rng) * 10, U(rng) * 10}, 3, 10, 4 + static_cast<int>(U(rng) * 12));
    auto src = std::make_unique<MbContour>();
    for (size_t i = 0; i < star->GetSegmentsCount(); ++i) {
      const MbCurve* c = star->GetSegment(i);
      if (c->IsStraight()) {
        src->AddSegment(c->Duplicate());
        continue;
      }
      const MbArc& a = static_cast<const MbArc&>(*c);
      const double off = (U(rng) - 0.5) * 1e-5;
      Pt m;
      a.PointOn(0.5, m);
      const Pt centre = a.GetCentre();
      const double R = a.GetRadius();
      m = centre + (m - centre) * ((R + off) / R);
      src->AddSegment(new MbArc(centre, R, a.GetStart(), m, a.Sense()));
      src->AddSegment(new MbArc(centre, R + off, m, a.GetEnd(), a.Sense()));
    }
    double d = 0.1 + 3.5 * U(rng);
    bool right = U(rng) < 0.4;
    OffsetOut r;
    MbOffsetContour(*src, d, right, 0, r.other, r.main);
    auto all = r.All();
    for (const MbContour* c : all) ASSERT_TRUE(ValidLoop(*c));
    ASSERT_LT(MaxDistanceError(all, {src.get()}, d), 1e-5);
    ASSERT_TRUE(SameRegionAsDefinition(*src, d, !right, all, rng, 60));
    if (!all.empty()) ++nonEmpty;
  }
  EXPECT_GT(nonEmpty, 200);
}

// Long outlines whose offsets once took seconds: a level's outline sectioned
// from a corpus part (tests/data), 1,914 segments with staircases of
// micrometre steps along two sloped walls, and filleted section-like stars
// of 1,000 to 4,000 segments. Each gives the loops (segments and areas) the
// offset gave before its pieces were found through box trees and its buried
// joins were cut, and they lie at the distance from the source.
TEST(Offset, LongOutlinesKeepTheirLoops) {
  struct Case {
    const char* name;
    std::unique_ptr<MbContour> src;
    double d;
    bool right;
    size_t segments;  // of the one loop of the main set
    double area;
  };
  Case cases[] = {
      {"staircase walls, inwards", contourtext::Read(ZAVEK_TEST_DATA_DIR "/offset-staircase-wall.txt"), 5, false, 530,
       877.82380568065889},
      {"staircase walls, outwards", contourtext::Read(ZAVEK_TEST_DATA_DIR "/offset-staircase-wall.txt"), 5, true, 252,
       2379.4538566274241},
      {"star of 1000, inwards", sectionlike::Filleted(1000, 19), 5, false, 1037, 60858.731123973077},
      {"star of 2000, inwards", sectionlike::Filleted(2000, 19), 5, false, 1972, 238942.27483716386},
      {"star of 2000, inwards by less than its fillets", sectionlike::Filleted(2000, 19), 1.5, false, 2584,
       246510.71556516108},
      {"star of 4000, inwards", sectionlike::Filleted(4000, 19), 5, false, 3863, 947002.17331171955},
      {"star of 4000, outwards", sectionlike::Filleted(4000, 19), 2.5, true, 4944, 979603.61770089227},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.src);
    OffsetOut r;
    double dropped = 0;
    ASSERT_TRUE(MbOffsetContour(*c.src, c.d, c.right, 0, r.other, r.main, kEps, &dropped));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(r.other.empty());
    EXPECT_TRUE(ValidLoop(*r.main[0]));
    EXPECT_EQ(r.main[0]->GetSegmentsCount(), c.segments);
    EXPECT_NEAR(r.main[0]->OrientedArea(), c.area, 1e-9);
    EXPECT_LT(MaxDistanceError(r.All(), {c.src.get()}, c.d), 1e-6);
  }
}

// A hole's wall sectioned into a staircase of micrometre steps, as long as
// 2,000 segments: offset inwards past the steps it is the circle of the
// radius less the distance, in one loop.
TEST(Offset, StaircaseWallsGiveTheirCircle) {
  for (int n : {250, 1000, 2000}) {
    SCOPED_TRACE(n);
    std::unique_ptr<MbContour> src = sectionlike::Staircase(n, 7);
    OffsetOut r;
    ASSERT_TRUE(MbOffsetContour(*src, 5, false, 0, r.other, r.main));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(r.other.empty());
    EXPECT_TRUE(ValidLoop(*r.main[0]));
    // the steps move the wall by up to 5e-6 mm
    EXPECT_NEAR(r.main[0]->OrientedArea(), kPi * 3.3 * 3.3, 2 * kPi * 3.3 * 5e-6);
    EXPECT_LT(MaxDistanceError(r.All(), {src.get()}, 5), 1e-6);
  }
}

// A strip 32 x 1.44 whose right side runs up into a tiny clockwise arc of
// radius r, below the distance, just before its top corner (as a wall's
// section meeting a fillet's does): offset outwards, the join about the
// arc's end grazes the shifted side, and the side's last micrometres, a hair
// nearer than the distance, ran on past the crossing. Either that spur led
// the linking into a dead end and the whole loop was lost, or the side and
// the join gave the same micrometre twice and one of them was reported left
// out. Each case gives its one loop of the strip's area grown by d and
// leaves nothing out; so do two level outlines of corpus parts (tests/data)
// that lost their whole loop this way.
TEST(Offset, TinyArcBeforeACornerKeepsTheLoop) {
  struct Case {
    double r, sweep, d;
  };
  const Case cases[] = {{2.737, 0.00146, 5}, {4, 0.002, 5}, {1, 0.001, 5}, {1, 0.001, 3}, {2.5, 0.0005, 5}};
  const double w = 32, h = 1.44;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " sweep " << c.sweep << " d " << c.d);
    const double y0 = h - c.r * std::sin(c.sweep);
    const Pt centre{w + c.r, y0};
    const Pt end{centre.x + c.r * std::cos(kPi - c.sweep), centre.y + c.r * std::sin(kPi - c.sweep)};
    MbContour src;
    src.AddSegment(new MbLineSegment({0, 0}, {w, 0}));
    src.AddSegment(new MbLineSegment({w, 0}, {w, y0}));
    src.AddSegment(new MbArc(centre, c.r, {w, y0}, end, -1));
    src.AddSegment(new MbLineSegment(end, {0, end.y}));
    src.AddSegment(new MbLineSegment({0, end.y}, {0, 0}));
    ASSERT_TRUE(src.IsClosed());
    OffsetOut r;
    double lost = 0;
    ASSERT_TRUE(MbOffsetContour(src, c.d, true, 0, r.other, r.main, kEps, &lost));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(r.other.empty());
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(ValidLoop(*r.main[0]));
    // the arc bends the side by less than a micrometre
    EXPECT_NEAR(r.main[0]->OrientedArea(), w * h + 2 * c.d * (w + h) + kPi * c.d * c.d, 1e-4);
    EXPECT_LT(MaxDistanceError(r.All(), {&src}, c.d), 1e-6);
  }
  auto sets = contourtext::ReadSets(ZAVEK_TEST_DATA_DIR "/offset-tiny-arc-corners.txt");
  ASSERT_EQ(sets.size(), 2u);
  for (auto& set : sets) {
    ASSERT_EQ(set.size(), 1u);
    const MbContour& src = *set[0];
    SCOPED_TRACE(src.GetSegmentsCount());
    OffsetOut r;
    double lost = 0;
    ASSERT_TRUE(MbOffsetContour(src, 5, true, 0, r.other, r.main, kEps, &lost));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(ValidLoop(*r.main[0]));
    EXPECT_LT(MaxDistanceError(r.All(), {&src}, 5), 1e-6);
    std::mt19937 rng(126);
    EXPECT_TRUE(SameRegionAsDefinition(src, 5, false, r.All(), rng, 2000));
  }
}

// Cut down from a level's outline over a drafted wall: a slot that the
// offset closes, whose shoulders step by 1.5 and 6.7 micrometres across and
// 0.035 micrometres up (the outermost of the wall's sections at neighbouring
// heights taking turns). The joins about the steps' corners are quarters of
// circles of the distance's radius a micrometre apart, crossing at angles of
// a few ten-thousandths; the linking lost the loop at every distance that
// closes the slot. Each distance gives one loop at the distance from the
// outline, the same as the region offset, with nothing left out.
TEST(Offset, FineStepsAtTheShouldersOfASlotKeepTheLoop) {
  const Owned src = Polygon({{0.073564, 0.07554},
                             {5.62, -45},
                             {5.620436, 0.07554},
                             {5.621957, 0.07554},
                             {5.621957, 0.075575},
                             {5.628701, 0.075731},
                             {5.9, 0.082},
                             {8.3, 0.26},
                             {16.4, 9},
                             {-56.4, 80.5},
                             {-24.9, -0.7},
                             {0.065299, 0.075731},
                             {0.072043, 0.075575},
                             {0.072043, 0.07554}});
  ASSERT_FALSE(src->HasSelfIntersections(kEps));
  std::mt19937 rng(149);
  for (double d : {4.0, 5.0, 6.0}) {
    SCOPED_TRACE(d);
    OffsetOut r;
    double lost = 0;
    ASSERT_TRUE(MbOffsetContour(*src, d, false, 0, r.other, r.main, kEps, &lost));
    ASSERT_EQ(r.main.size(), 1u);
    EXPECT_TRUE(r.other.empty());
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(ValidLoop(*r.main[0]));
    EXPECT_LT(MaxDistanceError(r.All(), {src.get()}, d), 1e-6);
    EXPECT_TRUE(SameRegionAsDefinition(*src, d, true, r.All(), rng, 2000));
    std::vector<MbRegion> regions;
    double regionLost = 0;
    ASSERT_TRUE(MbOffsetRegion({src.get()}, d, regions, kEps, &regionLost));
    EXPECT_EQ(regionLost, 0);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(RegionsArea(regions), r.Area(), 1e-9);
    FreeRegions(regions);
  }
}

// The two nearness radii of a burial test asked at once tell what asking
// each alone tells, whichever curve told the point before (a curve near the
// point, one far off, none); so do they asked among the curves gathered
// about a point near by (within far and the two points' distance of it),
// where the gathering is not cut short.
TEST(Offset, NearnessAtTwoRadiiTellsWhatEachTells) {
  std::vector<std::unique_ptr<MbCurve>> own;
  MbCartPoint p(0, 0);
  for (int i = 0; i < 200; ++i) {
    const MbCartPoint a(p.x + 0.01, p.y), b(p.x + 0.01, p.y + 0.007);
    own.push_back(std::make_unique<MbLineSegment>(p, a));
    own.push_back(std::make_unique<MbLineSegment>(a, b));
    p = b;
  }
  own.push_back(std::make_unique<MbArc>(MbCartPoint(p.x, p.y + 1), 1, p, MbCartPoint(p.x, p.y + 2), 1));
  own.push_back(std::make_unique<MbLineSegment>(MbCartPoint(p.x, p.y + 2), MbCartPoint(0, 0)));
  std::vector<const MbCurve*> curves;
  for (const auto& c : own) curves.push_back(c.get());
  const mbarr::NearIndex index(curves);
  struct Radii {
    double near, far;
  };
  const Radii radii[] = {{0.5, 0.8}, {0.05, 0.0501}, {-0.1, 0.3}, {0.2, 0.2}, {1e-4, 2}, {0, 0}};
  int told[3] = {0, 0, 0}, gatheredShort = 0;
  int witness = -1, amongWitness = -1;  // (the first curve, the closing line: other curves told before)
  mbarr::NearIndex::Gathered wide, among;
  for (const Radii& r : radii)
    for (double x = -1.2; x < 3.5; x += 0.0917)
      for (double y = -1.2; y < 4.6; y += 0.0871) {
        const MbCartPoint q(x, y);
        const int expected = index.AnyCloser(q, r.near) ? 2 : index.AnyCloser(q, r.far) ? 1 : 0;
        const int got = index.Closer(q, r.near, r.far, witness);
        ASSERT_EQ(got, expected) << x << " " << y << " radii " << r.near << " " << r.far;
        ++told[got];
        // gathered about a point off q, narrowed about another, asked at q
        const MbCartPoint off(x + 0.013, y - 0.021), nearer(x - 0.002, y + 0.004);
        const double apart = std::hypot(0.013, 0.021) + 1e-9, close = std::hypot(0.002, 0.004) + 1e-9;
        if (!index.Gather(off, r.far + apart + close, 40, wide)) {
          ++gatheredShort;
          continue;
        }
        mbarr::NearIndex::Narrow(wide, nearer, r.far + close, among);
        for (int before : {amongWitness, -1, 0, static_cast<int>(curves.size()) - 1}) {
          ASSERT_EQ(index.Closer(q, r.near, r.far, before, among), expected)
              << x << " " << y << " radii " << r.near << " " << r.far << " among " << among.ids.size();
          amongWitness = before;
        }
      }
  EXPECT_GT(told[0], 0);
  EXPECT_GT(told[1], 0);
  EXPECT_GT(told[2], 0);
  EXPECT_GT(gatheredShort, 0);
}

// A level's area whose pockets a D6 tool's sweeps rounded (all its arcs of
// radius 3, bulging into it), pieced two ways (tests/data): a few arcs kept
// whole, or cut into an arc, a 5 micrometre line along the bottom of the
// next arc's circle and that arc. Offset inwards by the tool's radius the
// arcs grow to radius 6 about centres hundredths of a millimetre apart, and
// the line's offset runs along the bottom of the next one's. Either piecing
// gives the same loops, with nothing left out; so does the offset outwards.
TEST(Offset, PiecingOfAnAreaDoesNotChangeItsOffset) {
  auto sets = contourtext::ReadSets(ZAVEK_TEST_DATA_DIR "/offset-level-swept-pockets.txt");
  ASSERT_EQ(sets.size(), 2u);
  for (const auto& [d, right] : {std::pair{3.0, false}, std::pair{1.5, true}}) {
    std::vector<double> areas[2];
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(sets[k].size(), 1u);
      const MbContour& src = *sets[k][0];
      SCOPED_TRACE(testing::Message() << "segments " << src.GetSegmentsCount() << " d " << d << " right " << right);
      OffsetOut r;
      double lost = 0;
      ASSERT_TRUE(MbOffsetContour(src, d, right, 0, r.other, r.main, kEps, &lost));
      EXPECT_EQ(lost, 0);
      for (const MbContour* c : r.main) {
        EXPECT_TRUE(ValidLoop(*c));
        areas[k].push_back(c->OrientedArea());
      }
      EXPECT_LT(MaxDistanceError(r.All(), {&src}, d), 1e-6);
    }
    ASSERT_EQ(areas[0].size(), areas[1].size());
    for (size_t i = 0; i < areas[0].size(); ++i) EXPECT_NEAR(areas[0][i], areas[1][i], 1e-4);
  }
}
