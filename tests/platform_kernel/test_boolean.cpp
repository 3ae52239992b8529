// Planar kernel: Booleans of contour sets and the nesting of their regions.
#include <gtest/gtest.h>

#include "tests/platform_kernel/ContourText.h"
#include "tests/platform_kernel/OffsetTestSupport.h"

using namespace offtest;

namespace {

struct BoolOut {
  std::vector<MbRegion> regions;
  ~BoolOut() { FreeRegions(regions); }
  double Area() const { return RegionsArea(regions); }
  size_t Loops() const { return offtest::Loops(regions).size(); }
};

double SetArea(const std::vector<const MbContour*>& set) {
  // even-odd region of a set of non-crossing loops
  double a = 0;
  for (const MbContour* c : set) {
    int depth = 0;
    MbCartPoint m;
    c->GetSegment(0)->PointOn(0.5, m);
    for (const MbContour* o : set)
      if (o != c && o->WindingNumber(m) != 0) ++depth;
    a += (depth % 2 == 0 ? 1 : -1) * std::fabs(c->OrientedArea());
  }
  return a;
}

}  // namespace

TEST(ContourBoolean, KnownShapes) {
  struct Case {
    const char* name;
    std::vector<Owned> a, b;
    int op;
    size_t regions;
    size_t loops;
    double area;
  };
  auto one = [](Owned c) {
    std::vector<Owned> v;
    v.push_back(std::move(c));
    return v;
  };
  auto two = [](Owned c, Owned d) {
    std::vector<Owned> v;
    v.push_back(std::move(c));
    v.push_back(std::move(d));
    return v;
  };
  std::vector<Case> cases;
  cases.push_back({"overlap union", one(Rect(0, 0, 10, 10)), one(Rect(5, 5, 15, 15)), mbBooleanUnion, 1, 1, 175});
  cases.push_back({"overlap intersection", one(Rect(0, 0, 10, 10)), one(Rect(5, 5, 15, 15)), mbBooleanIntersection, 1, 1, 25});
  cases.push_back({"overlap difference", one(Rect(0, 0, 10, 10)), one(Rect(5, 5, 15, 15)), mbBooleanDifference, 1, 1, 75});
  cases.push_back({"shared edge union", one(Rect(0, 0, 10, 10)), one(Rect(10, 0, 20, 10)), mbBooleanUnion, 1, 1, 200});
  cases.push_back({"shared edge intersection", one(Rect(0, 0, 10, 10)), one(Rect(10, 0, 20, 10)), mbBooleanIntersection, 0, 0, 0});
  cases.push_back({"shared edge difference", one(Rect(0, 0, 10, 10)), one(Rect(10, 0, 20, 10)), mbBooleanDifference, 1, 1, 100});
  cases.push_back({"partly shared edge union", one(Rect(0, 0, 10, 10)), one(Rect(10, 5, 20, 15)), mbBooleanUnion, 1, 1, 200});
  cases.push_back({"corner touch union", one(Rect(0, 0, 10, 10)), one(Rect(10, 10, 20, 20)), mbBooleanUnion, 2, 2, 200});
  cases.push_back({"equal union", one(Rect(0, 0, 10, 10)), one(Rect(0, 0, 10, 10)), mbBooleanUnion, 1, 1, 100});
  cases.push_back({"equal intersection", one(Rect(0, 0, 10, 10)), one(Rect(0, 0, 10, 10)), mbBooleanIntersection, 1, 1, 100});
  cases.push_back({"equal difference", one(Rect(0, 0, 10, 10)), one(Rect(0, 0, 10, 10)), mbBooleanDifference, 0, 0, 0});
  cases.push_back({"disjoint intersection", one(Rect(0, 0, 1, 1)), one(Rect(5, 5, 6, 6)), mbBooleanIntersection, 0, 0, 0});
  cases.push_back({"hole cut", one(Circle({0, 0}, 5)), one(Circle({0, 0}, 2)), mbBooleanDifference, 1, 2, 21 * kPi});
  cases.push_back({"tangent circles union", one(Circle({0, 0}, 1)), one(Circle({2, 0}, 1)), mbBooleanUnion, 2, 2, 2 * kPi});
  cases.push_back({"inner tangent circle cut", one(Circle({0, 0}, 2)), one(Circle({1, 0}, 1)), mbBooleanDifference, 1, 2, 3 * kPi});
  cases.push_back({"clockwise input", one([] { Owned c = Rect(0, 0, 10, 10); c->Inverse(); return c; }()),
                   one(Rect(5, 5, 15, 15)), mbBooleanUnion, 1, 1, 175});
  cases.push_back({"region with island union", two(Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)), one(Rect(8, 4, 12, 6)),
                   mbBooleanUnion, 1, 2, 100 - 16 + 4});
  cases.push_back({"island filled", two(Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)), one(Rect(3, 3, 7, 7)),
                   mbBooleanUnion, 1, 1, 100});
  cases.push_back({"island touching the outer edge", two(Rect(0, 0, 10, 10), Rect(0, 3, 4, 7)), one(Rect(20, 0, 21, 1)),
                   mbBooleanUnion, 2, 2, 100 - 16 + 1});
  cases.push_back({"empty B union", one(Circle({0, 0}, 1)), {}, mbBooleanUnion, 1, 1, kPi});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoolOut r;
    ASSERT_TRUE(MbBooleanContours(View(c.a), View(c.b), c.op, r.regions));
    EXPECT_TRUE(ValidRegions(r.regions));
    EXPECT_EQ(r.regions.size(), c.regions);
    EXPECT_EQ(r.Loops(), c.loops);
    EXPECT_NEAR(r.Area(), c.area, 1e-6);
  }
}

TEST(ContourBoolean, ArcsStayArcsAndEdgesStayWhole) {
  // union of a square and a circle on its right edge: one loop of three
  // lines, two pieces of the right edge and one arc
  std::vector<Owned> a, b;
  a.push_back(Rect(0, 0, 10, 10));
  b.push_back(Circle({10, 5}, 2));
  BoolOut r;
  ASSERT_TRUE(MbBooleanContours(View(a), View(b), mbBooleanUnion, r.regions));
  ASSERT_EQ(r.regions.size(), 1u);
  const MbContour& c = *r.regions[0][0];
  int arcs = 0;
  for (size_t i = 0; i < c.GetSegmentsCount(); ++i) arcs += c.GetSegment(i)->IsStraight() ? 0 : 1;
  EXPECT_EQ(c.GetSegmentsCount(), 6u);
  EXPECT_EQ(arcs, 1);
  EXPECT_NEAR(r.Area(), 100 + 2 * kPi, 1e-9);
}

TEST(ContourBoolean, RefusesOpenAndDegenerateContours) {
  std::vector<Owned> a, open, flat;
  a.push_back(Rect(0, 0, 10, 10));
  open.push_back(Polygon({{0, 0}, {5, 0}, {5, 5}}, false));
  flat.push_back(Polygon({{0, 0}, {5, 0}}));  // out and back: no area
  BoolOut r;
  EXPECT_FALSE(MbBooleanContours(View(a), View(open), mbBooleanUnion, r.regions));
  EXPECT_FALSE(MbBooleanContours(View(flat), View(a), mbBooleanUnion, r.regions));
  EXPECT_FALSE(MbBooleanContours(View(a), View(a), 7, r.regions));
  EXPECT_FALSE(MbBooleanContours({nullptr}, View(a), mbBooleanUnion, r.regions));
  EXPECT_TRUE(r.regions.empty());
  EXPECT_TRUE(MbContourIsDegenerate(*flat[0]));
  EXPECT_FALSE(MbContourIsDegenerate(*a[0]));
  BoolOut e;
  EXPECT_TRUE(MbBooleanContours({}, {}, mbBooleanUnion, e.regions));
  EXPECT_TRUE(e.regions.empty());
}

// A thousand random pairs of regions with arcs and islands: every result is
// valid, its area agrees with Boost.Geometry on the polygonised regions, and
// |A u B| = |A| + |B| - |A n B|, |A - B| = |A| - |A n B| hold exactly.
TEST(ContourBoolean, RandomRegionsAgreeWithTheOracle) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> U(0, 1);
  int nonTrivial = 0;
  for (int iter = 0; iter < 1000; ++iter) {
    SCOPED_TRACE(iter);
    std::vector<Owned> A = RandomRegion(rng, {0, 0});
    std::vector<Owned> B = RandomRegion(rng, {(U(rng) - 0.5) * 16, (U(rng) - 0.5) * 16});
    auto a = View(A), b = View(B);
    double areaA = SetArea(a), areaB = SetArea(b);
    BoolOut u, n, d;
    ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanUnion, u.regions));
    ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanIntersection, n.regions));
    ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanDifference, d.regions));
    ASSERT_TRUE(ValidRegions(u.regions));
    ASSERT_TRUE(ValidRegions(n.regions));
    ASSERT_TRUE(ValidRegions(d.regions));
    double scale = areaA + areaB;
    ASSERT_NEAR(u.Area(), areaA + areaB - n.Area(), 1e-9 * scale);
    ASSERT_NEAR(d.Area(), areaA - n.Area(), 1e-9 * scale);
    if (n.Area() > 1) ++nonTrivial;
    if (iter % 4 == 0) {
      BMulti ma = ToMulti(a, 2e-3), mb = ToMulti(b, 2e-3), mu, mn, md;
      bg::union_(ma, mb, mu);
      bg::intersection(ma, mb, mn);
      bg::difference(ma, mb, md);
      double tol = 2e-3 * (bg::perimeter(ma) + bg::perimeter(mb));
      EXPECT_NEAR(u.Area(), bg::area(mu), tol);
      EXPECT_NEAR(n.Area(), bg::area(mn), tol);
      EXPECT_NEAR(d.Area(), bg::area(md), tol);
    }
  }
  EXPECT_GT(nonTrivial, 300);
}

// Degenerate meetings: a set Booleaned with a copy of itself moved by
// nothing, by less than the tolerance, and turned about a vertex.
TEST(ContourBoolean, RandomCoincidentAndTouchingInputs) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 200; ++iter) {
    SCOPED_TRACE(iter);
    std::vector<Owned> A = RandomRegion(rng, {0, 0});
    std::vector<Owned> B;
    for (const Owned& c : A) {
      B.emplace_back(c->Duplicate());
      if (iter % 3 == 1) B.back()->Move({3e-7, -2e-7});
      if (iter % 3 == 2) B.back()->Inverse();
    }
    auto a = View(A), b = View(B);
    double areaA = SetArea(a);
    BoolOut u, n, d;
    ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanUnion, u.regions));
    ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanIntersection, n.regions));
    ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanDifference, d.regions));
    EXPECT_TRUE(ValidRegions(u.regions));
    EXPECT_TRUE(ValidRegions(n.regions));
    EXPECT_TRUE(ValidRegions(d.regions));
    EXPECT_NEAR(u.Area(), areaA, 1e-4);
    EXPECT_NEAR(n.Area(), areaA, 1e-4);
    EXPECT_NEAR(d.Area(), 0, 1e-4);
    EXPECT_EQ(u.regions.size(), 1u);
  }
}

// Sections of a part carry arcs whose ends lie a micron or so off their own
// circle. Where such an end sits on a curve of the other set, the crossing
// found on the circle misses the end by more than the point tolerance: the
// pieces did not link, and the loop they made was dropped from the result
// without a word (a whole pocket went missing from a level).
TEST(ContourBoolean, ArcEndsOffTheirCircleStillLink) {
  const double r = std::hypot(1.7, 1.0);
  const double small = r * r * std::acos(1.7 / r) - 1.7 * std::sqrt(r * r - 1.7 * 1.7);
  const double big = kPi * r * r - small;  // of the disc about (-1.7, 5), left of x = 0
  // A notch on the square's left edge: the arc runs round the left of its
  // circle from (0, 4) to (0, 6) and the rectangle of the notch lies left
  // of the edge (the arc bites it) or right of it (over the square).
  struct Case {
    double side;  // -1: the notch's rectangle left of the edge, 1: right
    double intersection, unite, aLessB, bLessA;
  } cases[] = {{-1, 0, 130 - big, 100, 30 - big}, {1, 30, 100 + big, 70, big}};
  for (const Case& c : cases)
    for (double off : {0.0, -1.2e-6, 1.2e-6, -3e-6, -2e-5}) {
      SCOPED_TRACE(testing::Message() << "side " << c.side << " off " << off);
      auto notch = std::make_unique<MbContour>();
      notch->AddSegment(new MbLineSegment({0, 2}, {0, 4}));
      notch->AddSegment(new MbArc({-1.7, 5}, r, {0, 4}, {0, 6 + off}, -1));
      notch->AddSegment(new MbLineSegment({0, 6 + off}, {0, 8}));
      notch->AddSegment(new MbLineSegment({0, 8}, {5 * c.side, 8}));
      notch->AddSegment(new MbLineSegment({5 * c.side, 8}, {5 * c.side, 2}));
      notch->AddSegment(new MbLineSegment({5 * c.side, 2}, {0, 2}));
      std::vector<Owned> a, b;
      a.push_back(Rect(0, 0, 10, 10));
      b.push_back(std::move(notch));
      struct Op {
        bool swap;
        int op;
        double area;
      } ops[] = {{false, mbBooleanIntersection, c.intersection}, {false, mbBooleanUnion, c.unite},
                 {false, mbBooleanDifference, c.aLessB}, {true, mbBooleanDifference, c.bLessA}};
      for (const Op& o : ops) {
        BoolOut out;
        ASSERT_TRUE(MbBooleanContours(View(o.swap ? b : a), View(o.swap ? a : b), o.op, out.regions)) << o.op;
        EXPECT_NEAR(out.Area(), o.area, 1e-3) << o.op << (o.swap ? " b less a" : "");
      }
    }
}

// A section's hole closed by moving the end of an arc that ran nearly round
// its circle onto its start: the arc sweeps the whole circle but was not
// taken for one, so a contour of it alone did not count as closed and every
// Boolean with it failed (the union of a part's sections over a level).
TEST(ContourBoolean, ArcWhoseEndMetItsStartIsAHole) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    auto arc = std::make_unique<MbArc>(MbCartPoint(5, 5), 2.0, MbCartPoint(7, 5), MbCartPoint(7, 5 - 1e-7 * sense),
                                       sense);
    arc->SetEndPoint({7, 5});
    auto hole = std::make_unique<MbContour>();
    hole->AddSegment(arc.release());
    EXPECT_TRUE(hole->IsClosed());
    std::vector<Owned> a, b;
    a.push_back(Rect(0, 0, 10, 10));
    a.push_back(std::move(hole));
    b.push_back(Rect(4, 4, 6, 6));
    BoolOut out;
    ASSERT_TRUE(MbBooleanContours(View(a), View(b), mbBooleanUnion, out.regions));
    EXPECT_NEAR(out.Area(), 100 - kPi * 4 + 4, 1e-6);
  }
}

// A hole that is one whole circle, where an arc of the other set runs along
// part of it (a drilled hole's section, and the same hole opened at one side
// by a channel at the next height). The hole's pieces, linked into a loop of
// that circle alone, were joined into one arc from where the chain started
// round to the same point: trimmed to nothing, the loop was dropped and the
// union filled the hole.
TEST(ContourBoolean, AWholeCircleHoleAnotherArcRunsAlongStaysAHole) {
  const Pt centre{7, 5};
  const double r = 3;
  for (double start : {0.0, 0.5 * kPi, kPi, 1.5 * kPi})
    for (int sense : {1, -1})
      for (double x : {8.0, 9.5}) {
        SCOPED_TRACE(testing::Message() << "start " << start << " sense " << sense << " x " << x);
        const MbCartPoint s(centre.x + r * std::cos(start), centre.y + r * std::sin(start));
        auto hole = std::make_unique<MbContour>();
        hole->AddSegment(new MbArc({centre.x, centre.y}, r, s, s, sense));
        // B: the plate left of x less what of the disc lies there
        const double dy = std::sqrt(r * r - (x - centre.x) * (x - centre.x));
        auto notched = std::make_unique<MbContour>();
        notched->AddSegment(new MbLineSegment({0, 0}, {x, 0}));
        notched->AddSegment(new MbLineSegment({x, 0}, {x, centre.y - dy}));
        notched->AddSegment(new MbArc({centre.x, centre.y}, r, {x, centre.y - dy}, {x, centre.y + dy}, -1));
        notched->AddSegment(new MbLineSegment({x, centre.y + dy}, {x, 10}));
        notched->AddSegment(new MbLineSegment({x, 10}, {0, 10}));
        notched->AddSegment(new MbLineSegment({0, 10}, {0, 0}));
        std::vector<Owned> a, b;
        a.push_back(Rect(0, 0, 11, 10));
        a.push_back(std::move(hole));
        b.push_back(std::move(notched));
        for (bool swap : {false, true}) {
          BoolOut out;
          ASSERT_TRUE(MbBooleanContours(View(swap ? b : a), View(swap ? a : b), mbBooleanUnion, out.regions));
          EXPECT_TRUE(ValidRegions(out.regions));
          EXPECT_EQ(out.Loops(), 2u) << swap;
          EXPECT_NEAR(out.Area(), 110 - kPi * r * r, 1e-6) << swap;
        }
      }
}

namespace {

// The three Booleans of a and b, both ways round: each succeeds with valid
// regions, the areas keep |A u B| = |A| + |B| - |A n B| and |A - B| = |A| -
// |A n B| within what the tolerance may move, and agree with Boost.Geometry on the sets polygonised within
// chordTol.
void ExpectBooleansAgree(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b,
                         double chordTol) {
  const BMulti ma = ToMulti(a, chordTol), mb = ToMulti(b, chordTol);
  const double tol = 2 * chordTol * (bg::perimeter(ma) + bg::perimeter(mb));
  const double areaA = SetArea(a), areaB = SetArea(b);
  BoolOut u, n, d, e;
  ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanIntersection, n.regions));
  ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanUnion, u.regions));
  ASSERT_TRUE(MbBooleanContours(a, b, mbBooleanDifference, d.regions));
  ASSERT_TRUE(MbBooleanContours(b, a, mbBooleanDifference, e.regions));
  for (const BoolOut* r : {&n, &u, &d, &e}) EXPECT_TRUE(ValidRegions(r->regions));
  // ends closer than the tolerance are one point: each result may move its
  // boundary by that much
  const double moved = kEps * (bg::perimeter(ma) + bg::perimeter(mb));
  EXPECT_NEAR(u.Area(), areaA + areaB - n.Area(), moved);
  EXPECT_NEAR(d.Area(), areaA - n.Area(), moved);
  EXPECT_NEAR(e.Area(), areaB - n.Area(), moved);
  BMulti mn, mu, md;
  bg::intersection(ma, mb, mn);
  bg::union_(ma, mb, mu);
  bg::difference(ma, mb, md);
  EXPECT_NEAR(n.Area(), bg::area(mn), tol);
  EXPECT_NEAR(u.Area(), bg::area(mu), tol);
  EXPECT_NEAR(d.Area(), bg::area(md), tol);
}

// A closed smooth wall r = R (1 + w cos(k t + phase)) fitted by n arcs, each
// through the wall's points at the ends and the middle of its step, the
// first starting at the angle `start`.
Owned FittedWall(Pt c, double R, double w, int k, double phase, int n, double start) {
  auto at = [&](double t) {
    const double r = R * (1 + w * std::cos(k * t + phase));
    return Pt{c.x + r * std::cos(t), c.y + r * std::sin(t)};
  };
  auto loop = std::make_unique<MbContour>();
  const Pt first = at(start);
  Pt p0 = first;
  for (int i = 0; i < n; ++i) {
    const double t0 = start + 2 * kPi * i / n, t1 = start + 2 * kPi * (i + 1) / n;
    const Pt pm = at(0.5 * (t0 + t1)), p1 = i + 1 == n ? first : at(t1);
    // the circle through p0, pm and p1
    const double ax = pm.x - p0.x, ay = pm.y - p0.y, bx = p1.x - p0.x, by = p1.y - p0.y;
    const double dd = 2 * (ax * by - ay * bx);
    const double ux = (by * (ax * ax + ay * ay) - ay * (bx * bx + by * by)) / dd;
    const double uy = (ax * (bx * bx + by * by) - bx * (ax * ax + ay * ay)) / dd;
    const Pt centre{p0.x + ux, p0.y + uy};
    loop->AddSegment(new MbArc(centre, std::hypot(ux, uy), p0, p1, dd > 0 ? 1 : -1));
    p0 = p1;
  }
  return loop;
}

}  // namespace

// A curved wall sectioned at two heights comes out as two fittings of one
// outline by slightly different arcs, which graze each other within a micron
// over stretches and part again. A piece whose middle came within the
// tolerance of the other fitting was taken for an edge the two share, though
// the other fitting's piece ran on to other vertices and was judged on its
// own: both were kept, they did not link, and the intersection failed (a
// random part's levels lost the cut by what overhangs them).
TEST(ContourBoolean, WallsFittedTwiceByDifferentArcs) {
  auto sets = contourtext::ReadSets(ZAVEK_TEST_DATA_DIR "/boolean-walls-fitted-twice.txt");
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[0].size(), 10u);
  ASSERT_EQ(sets[1].size(), 11u);
  {
    SCOPED_TRACE("seed 151's section and the area open above it");
    ExpectBooleansAgree(View(sets[0]), View(sets[1]), 2e-4);
  }
  // the same kind of walls: one smooth outline fitted twice with other
  // steps and starts, alone and as an island of a plate, moved apart by
  // nothing up to a few tolerances
  std::mt19937 rng(151);
  std::uniform_real_distribution<double> U(0, 1);
  for (int iter = 0; iter < 60; ++iter) {
    SCOPED_TRACE(iter);
    const double R = 3 + 7 * U(rng), w = 0.05 + 0.15 * U(rng), phase = 2 * kPi * U(rng);
    const int k = 2 + static_cast<int>(U(rng) * 4);
    const int n1 = 24 + static_cast<int>(U(rng) * 40), n2 = 24 + static_cast<int>(U(rng) * 40);
    Owned first = FittedWall({0, 0}, R, w, k, phase, n1, 2 * kPi * U(rng));
    Owned second = FittedWall({0, 0}, R, w, k, phase, n2, 2 * kPi * U(rng));
    const double shift = iter % 3 == 0 ? 0.0 : 3e-6 * U(rng);
    const double angle = 2 * kPi * U(rng);
    second->Move({shift * std::cos(angle), shift * std::sin(angle)});
    std::vector<Owned> a, b;
    if (iter % 2 == 1) a.push_back(Rect(-2 * R, -2 * R, 2 * R, 2 * R));
    a.push_back(std::move(first));
    b.push_back(std::move(second));
    ExpectBooleansAgree(View(a), View(b), 2e-4);
  }
}

// A straight edge within the tolerance of touching a circle, on its inner
// side, crosses it twice at points a chord of a few microns apart (tens on a
// wide arc): it touches the circle at one point only where those two lie
// within the tolerance. Taken as one touch at the edge's point nearest the
// centre, the pieces of edge and arc running on from there crossed each other
// at the real crossing, and a result loop crossed itself.
TEST(ContourBoolean, EdgeGrazingAnArcCrossesItTwice) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> U(0, 1);
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    const double R = 2 + 300 * U(rng) * U(rng);
    const double depth = kEps * (1.5 * U(rng) - 0.3);  // how far the edge lies inside the circle
    const double spread = 3 * std::sqrt(2 * R * kEps);  // beyond the widest chord
    const double turn = 2 * kPi * U(rng);
    const double c = std::cos(turn), s = std::sin(turn);
    auto at = [&](double x, double y) { return Pt{c * x - s * y, s * x + c * y}; };
    // the edge's corners and the arc's ends lie clear of the circle and the
    // edge: only the crossings decide
    const double clear = std::sqrt(2 * R * (4 * kEps + std::max(depth, 0.0)));
    const double x0 = -clear - spread * U(rng), x1 = clear + spread * U(rng), y = R - depth;
    std::vector<Owned> a, b;
    b.push_back(Polygon({at(x0, R - 1), at(x1, R - 1), at(x1, y), at(x0, y)}));
    if (iter % 3 == 0) {
      a.push_back(Circle({0, 0}, R));
    } else {
      // the top of the circle from an end just past one crossing to one far
      // off or just past the other, closed below
      const double half = spread / R, c0 = clear / R;
      const double t0 = kPi / 2 - c0 - half * U(rng), t1 = kPi / 2 + (iter % 3 == 1 ? 0.3 : c0 + half * U(rng));
      const Pt p0 = at(R * std::cos(t0), R * std::sin(t0)), p1 = at(R * std::cos(t1), R * std::sin(t1));
      auto d = std::make_unique<MbContour>();
      const double low = R * std::min(std::sin(t0), std::sin(t1)) - 2;
      const Pt q1 = at(R * std::cos(t1), low), q0 = at(R * std::cos(t0), low);
      d->AddSegment(new MbArc({0, 0}, R, p0, p1, 1));
      d->AddSegment(new MbLineSegment(p1, q1));
      d->AddSegment(new MbLineSegment(q1, q0));
      d->AddSegment(new MbLineSegment(q0, p0));
      a.push_back(std::move(d));
    }
    ExpectBooleansAgree(View(a), View(b), 2e-4);
  }
}
