// Planar kernel: curves, contours and their queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/kernel/MbContour.h"

namespace {
// Checks planar lines, arcs and the contours chained from them against values worked out by hand
// and against independent references. Small builders chain segments into closed or open contours,
// and each test then queries, cuts, inverts, fillets or rebuilds its own contours, so no state
// passes from one test to the next. A contour parameter spends one unit on each segment: the whole
// part picks the segment and the fraction the place on it, and most expected numbers rest on that.
// The seeded tests at the end build random contours and check properties that must hold for each
// of them, such as agreement with a winding number summed from sampled points.
constexpr double kPi = 3.141592653589793;
// Width of the band that counts as on the curve in the classification tests: on a unit square a
// point 5e-7 beyond a side is still on it, one 2e-6 beyond is outside.
constexpr double kEps = 1e-6;

using Pt = MbCartPoint;

// Joins consecutive points by lines; closing adds the line from the last point back to the first,
// so a closed polygon of n points has n segments. Closing needs at least one point, since it reads
// both ends of the list.
std::unique_ptr<MbContour> Polygon(const std::vector<Pt>& pts, bool close = true) {
  auto c = std::make_unique<MbContour>();
  // Written as i + 1 < size because size() is unsigned: size() - 1 would wrap round to a huge
  // number for an empty list.
  for (size_t i = 0; i + 1 < pts.size(); ++i) c->AddSegment(new MbLineSegment(pts[i], pts[i + 1]));
  if (close) c->AddSegment(new MbLineSegment(pts.back(), pts.front()));
  return c;
}

// Runs counter-clockwise from the lower left corner, so the area is positive and parameters 0 to 1
// are the bottom, 1 to 2 the right side, 2 to 3 the top and 3 to 4 the left side.
std::unique_ptr<MbContour> Square(double x0, double y0, double s) {
  return Polygon({{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}});
}

// Stadium: lines along y = 0 and y = 2 from x = 0 to 4, half circles of radius 1.
std::unique_ptr<MbContour> Stadium() {
  auto c = std::make_unique<MbContour>();
  c->AddSegment(new MbLineSegment({0, 0}, {4, 0}));
  // Sense 1 turns counter-clockwise from (4, 0) to (4, 2), which bulges the cap out through (5,
  // 1); the other sense would cut into the stadium through (3, 1).
  c->AddSegment(new MbArc({4, 1}, 1, {4, 0}, {4, 2}, 1));
  c->AddSegment(new MbLineSegment({4, 2}, {0, 2}));
  c->AddSegment(new MbArc({0, 1}, 1, {0, 2}, {0, 0}, 1));
  return c;
}

// Circle of radius r about c made of two half arcs (counter-clockwise).
std::unique_ptr<MbContour> TwoHalves(Pt c, double r) {
  auto k = std::make_unique<MbContour>();
  // The upper half comes first, from the rightmost point to the leftmost. Both halves have the
  // same chord through the centre, which the classification test relies on.
  k->AddSegment(new MbArc(c, r, {c.x + r, c.y}, {c.x - r, c.y}, 1));
  k->AddSegment(new MbArc(c, r, {c.x - r, c.y}, {c.x + r, c.y}, 1));
  return k;
}

// Random closed contour around the origin: a star polygon whose edges are
// partly replaced by arcs of either bulge.
std::unique_ptr<MbContour> RandomContour(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> U(0, 1);
  std::vector<double> ang(n);
  // Each vertex stays between 0.2 and 0.8 of its own sector, so the angles increase and neighbours
  // lie 0.4 to 1.6 sectors apart. With n = 5 a sector is 72 degrees and the gaps are 28.8 to 115.2
  // degrees.
  for (int i = 0; i < n; ++i) ang[i] = (i + 0.2 + 0.6 * U(rng)) * 2 * kPi / n;
  std::vector<Pt> v;
  for (int i = 0; i < n; ++i) {
    double r = 5 + 5 * U(rng);
    v.push_back({r * std::cos(ang[i]), r * std::sin(ang[i])});
  }
  auto c = std::make_unique<MbContour>();
  for (int i = 0; i < n; ++i) {
    Pt a = v[i], b = v[(i + 1) % n];
    if (U(rng) < 0.5) {
      c->AddSegment(new MbLineSegment(a, b));
      continue;
    }
    double chord = a.DistanceToPoint(b);
    // The radius is 1.2 to 4.2 times half the chord, so the root taken below for the centre's
    // offset has a positive argument. A chord of 6 gives a radius of at least 3.6 and an offset of
    // at least sqrt(12.96 - 9), about 1.99.
    double R = chord / 2 * (1.2 + 3 * U(rng));
    Pt m((a.x + b.x) / 2, (a.y + b.y) / 2);
    // Unit normal to the left of the direction from a to b; side then puts the centre left or
    // right of the chord, which decides which way the arc bulges.
    MbVector nrm(-(b.y - a.y) / chord, (b.x - a.x) / chord);
    double side = U(rng) < 0.5 ? 1 : -1;
    Pt ctr = m + nrm * (side * std::sqrt(R * R - chord * chord / 4));
    // The centre lies off the chord, so the cross product is not zero and its sign tells which way
    // the turn of less than half a circle goes from a to b.
    int sense = Cross(a - ctr, b - ctr) > 0 ? 1 : -1;  // the minor arc
    c->AddSegment(new MbArc(ctr, R, a, b, sense));
  }
  return c;
}

// Reference winding number from a dense polyline (angle sum).
int ReferenceWinding(const MbContour& c, const Pt& p) {
  // Adds up the angle through which the direction from p to the curve turns. This holds for a
  // closed contour and a p not too near it: a step seen from p under more than half a turn would
  // be counted the wrong way round.
  double sum = 0;
  Pt prev;
  c.PointOn(0, prev);
  const int per = 400;
  int total = static_cast<int>(c.GetSegmentsCount()) * per;
  for (int k = 1; k <= total; ++k) {
    Pt q;
    // The parameter k / per walks all segments in one run; the last one equals the segment count,
    // which is the start again on a closed contour, so the sum covers the full loop.
    c.PointOn(static_cast<double>(k) / per, q);
    double a1 = std::atan2(prev.y - p.y, prev.x - p.x), a2 = std::atan2(q.y - p.y, q.x - p.x);
    // Brings the step into -pi to pi where atan2 jumps: from 3.1 to -3.1 the plain difference is
    // -6.2, while the true step is about +0.083.
    sum += std::remainder(a2 - a1, 2 * kPi);
    prev = q;
  }
  // On a closed loop the sum is a whole number of turns but for rounding errors, which lround
  // takes off.
  return static_cast<int>(std::lround(sum / (2 * kPi)));
}
}  // namespace

TEST(PlanarCurve, ArcSenseSweepAndFullCircle) {
  struct Case {
    Pt p1, p2;
    int sense;
    // Signed: positive counter-clockwise, negative clockwise. From (1, 0) to (0, 1) sense 1 gives
    // a quarter turn and sense -1 the other three quarters, -3 pi / 2. Equal ends mean a whole
    // circle, not an empty arc.
    double sweep;
  } cases[] = {
      {{1, 0}, {0, 1}, 1, kPi / 2},       {{1, 0}, {0, 1}, -1, -3 * kPi / 2},
      {{0, 1}, {1, 0}, -1, -kPi / 2},     {{1, 0}, {1, 0}, 1, 2 * kPi},
      {{-1, 0}, {1, 0}, 1, kPi},          {{1, 0}, {1, 0}, -1, -2 * kPi},
      {{1, 0}, {0, 1}, 0, kPi / 2},
  };
  for (const Case& c : cases) {
    MbArc a({0, 0}, 1, c.p1, c.p2, c.sense);
    EXPECT_NEAR(a.Sweep(), c.sweep, 1e-12);
    EXPECT_NEAR(a.Length(), std::fabs(c.sweep), 1e-12);
    Pt mid;
    a.PointOn(0.5, mid);
    // Half the signed sweep from the start: for the sweep of -3 pi / 2 from angle 0 the middle
    // lies at -3 pi / 4, on the far side from the short arc.
    double am = a.StartAngle() + c.sweep / 2;
    EXPECT_NEAR(mid.x, std::cos(am), 1e-12);
    EXPECT_NEAR(mid.y, std::sin(am), 1e-12);
  }
  MbArc full({2, 3}, 2);
  EXPECT_TRUE(full.IsClosed());
  EXPECT_NEAR(full.GetBox().left, 0, 1e-12);
  EXPECT_NEAR(full.GetBox().top, 5, 1e-12);
  // the box of a quarter arc holds only the quadrant it sweeps
  MbArc q({0, 0}, 1, {1, 0}, {0, 1}, 1);
  // A box taken from the whole circle would give -1 here and below.
  EXPECT_NEAR(q.GetBox().left, 0, 1e-12);
  EXPECT_NEAR(q.GetBox().bottom, 0, 1e-12);
  EXPECT_NEAR(q.GetBox().right, 1, 1e-12);
}

// An arc's distance to a point, told without the point's angle, is the
// distance of its nearest point: arcs of every sense and sweep (below and
// above a half turn, nearly whole, full circles), trimmed and with moved
// ends, and points all round them, near their centre, on their end radii
// and on the circle.
TEST(PlanarCurve, ArcDistanceIsTheNearestPointsDistance) {
  // The fixed seed makes the points repeat from run to run, so a failure can be reproduced.
  std::mt19937 random(27);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::unique_ptr<MbArc>> arcs;
  // The sweeps 1e-9 either side of pi test the place where the sector between the end radii stops
  // being convex; 2 pi - 1e-6 leaves a gap only 7e-6 wide on the radius of 7.
  for (double sweep : {0.01, 1.0, kPi - 1e-9, kPi, kPi + 1e-9, 4.0, 2 * kPi - 1e-6})
    for (int sense : {1, -1})
      for (double start : {0.0, 1.3, -2.9}) {
        const Pt c(3, -2);
        const double r = 7;
        const double a1 = start + sense * sweep;
        arcs.push_back(std::make_unique<MbArc>(c, r, Pt(c.x + r * std::cos(start), c.y + r * std::sin(start)),
                                               Pt(c.x + r * std::cos(a1), c.y + r * std::sin(a1)), sense));
      }
  arcs.push_back(std::make_unique<MbArc>(Pt(1, 1), 2));
  arcs.push_back(std::make_unique<MbArc>(Pt(1, 1), 2));
  arcs.back()->Inverse();
  // Taken before the loop appends to the same vector, so that only the 44 arcs made so far serve
  // as sources and not the trimmed or moved copies.
  const size_t made = arcs.size();
  for (size_t i = 0; i < made; i += 3) {
    arcs.push_back(std::make_unique<MbArc>(*arcs[i]));
    arcs.back()->Trim(0.2, 0.7);
    arcs.push_back(std::make_unique<MbArc>(*arcs[i]));
    MbCartPoint q;
    arcs[i]->PointOn(0.1, q);
    // The new start is 1e-7 from a point of the arc, so it may lie off the circle by up to that
    // much; the tolerance below is widened by what is measured there.
    arcs.back()->SetStartPoint(MbCartPoint(q.x + 1e-7, q.y));
  }
  for (const auto& arc : arcs) {
    const Pt c = arc->GetCentre();
    const double r = arc->GetRadius();
    std::vector<Pt> points = {c, arc->GetStart(), arc->GetEnd()};
    for (int k = 0; k < 400; ++k) {
      const double a = 2 * kPi * unit(random), d = 3 * r * unit(random);
      points.emplace_back(c.x + d * std::cos(a), c.y + d * std::sin(a));
    }
    for (double t : {0.0, 1.0, 0.5}) {  // along the end radii, and on the circle
      MbCartPoint q;
      arc->PointOn(t, q);
      // The factors give the centre, a point halfway out, the point on the arc itself and one at
      // twice the radius.
      for (double f : {0.0, 0.5, 1.0, 2.0}) points.emplace_back(c.x + f * (q.x - c.x), c.y + f * (q.y - c.y));
    }
    // On an end radius the two may take the end or the circle; they differ
    // there by no more than the end lies off the circle.
    const double off = std::max(std::fabs(arc->GetStart().DistanceToPoint(c) - r),
                                std::fabs(arc->GetEnd().DistanceToPoint(c) - r));
    for (const Pt& p : points) {
      double nearest = 0;
      // This overload hands back the distance to the nearest point through its second argument;
      // that is the reference for the direct distance.
      arc->NearestParam(p, nearest);
      ASSERT_NEAR(arc->DistanceToPoint(p), nearest, 1e-9 + off)
          << "sweep " << arc->Sweep() << " from " << arc->StartAngle() << " at " << p.x << ", " << p.y;
    }
  }
}

TEST(PlanarCurve, MeetingPointsOfPairs) {
  MbCrossing c[4];
  // line across a circle: two points
  MbLineSegment l({-2, 0}, {2, 0});
  MbArc circle({0, 0}, 1);
  ASSERT_EQ(IntersectCurves(l, circle, kEps, c), 2);
  EXPECT_FALSE(c[0].touch);
  // tangent line: one touch
  MbLineSegment t({-2, 1}, {2, 1});
  ASSERT_EQ(IntersectCurves(t, circle, kEps, c), 1);
  EXPECT_TRUE(c[0].touch);
  EXPECT_NEAR(c[0].p.x, 0, 1e-9);
  // upper half arc against the x axis: meets at its two ends only
  MbArc upper({0, 0}, 1, {1, 0}, {-1, 0}, 1);
  MbLineSegment below({-2, -0.5}, {2, -0.5});
  // At y = -0.5 the whole circle would be met twice, at x of about -0.866 and 0.866, but the upper
  // half has no points there.
  EXPECT_EQ(IntersectCurves(below, upper, kEps, c), 0);
  // two circles
  MbArc c2({1, 0}, 1);
  ASSERT_EQ(IntersectCurves(circle, c2, kEps, c), 2);
  // The circles meet at x = 0.5 and y = +-sqrt(3) / 2; the absolute value leaves the order of the
  // two points open.
  EXPECT_NEAR(std::fabs(c[0].p.y), std::sqrt(3.0) / 2, 1e-12);
  // collinear overlap: the two overlap ends, as touches
  MbLineSegment a({0, 0}, {4, 0}), b({2, 0}, {6, 0});
  ASSERT_EQ(IntersectCurves(a, b, kEps, c), 2);
  EXPECT_TRUE(c[0].touch && c[1].touch);
  // parameters on the second curve
  MbLineSegment v({1, -1}, {1, 3});
  ASSERT_EQ(IntersectCurves(a, v, kEps, c), 1);
  // Each parameter runs from 0 to 1 along its own curve: the meeting point (1, 0) is 1 of 4 along
  // a, and 1 of 4 up v, which starts at y = -1.
  EXPECT_NEAR(c[0].t1, 0.25, 1e-12);
  EXPECT_NEAR(c[0].t2, 0.25, 1e-12);
}

TEST(PlanarContour, SquareMeasuresParametersAndClassification) {
  auto s = Square(0, 0, 1);
  EXPECT_TRUE(s->IsClosed());
  EXPECT_DOUBLE_EQ(s->Length(), 4);
  EXPECT_DOUBLE_EQ(s->OrientedArea(), 1);
  EXPECT_EQ(s->Orientation(), 1);
  EXPECT_DOUBLE_EQ(s->GetTMax(), 4);
  Pt p;
  s->PointOn(1.5, p);
  EXPECT_DOUBLE_EQ(p.x, 1);
  EXPECT_DOUBLE_EQ(p.y, 0.5);
  // 4.25 less the full range of 4 is 0.25, a quarter along the bottom.
  s->PointOn(4.25, p);  // closed: parameters wrap
  EXPECT_DOUBLE_EQ(p.x, 0.25);
  EXPECT_DOUBLE_EQ(s->NearestParam({0.5, -3}), 0.5);
  // The sides have length 1, so length and parameter agree on this square.
  EXPECT_DOUBLE_EQ(s->ParamAtLength(2.5), 2.5);
  // Besides plain points the cases hold a corner, points just within and just beyond the tolerance
  // of the top, and points such as (-0.5, 0) and (2, 1) that lie on the line of a side but past
  // its end or level with a corner.
  struct Case {
    Pt p;
    MbLocation loc;
  } cases[] = {{{0.5, 0.5}, mbInside},  {{1.5, 0.5}, mbOutside}, {{0, 0}, mbOn},
               {{1, 0.5}, mbOn},        {{0.5, 1 + 5e-7}, mbOn}, {{0.5, 1 + 2e-6}, mbOutside},
               {{-0.5, 0}, mbOutside},  {{0.5, 0}, mbOn},        {{2, 1}, mbOutside}};
  for (const Case& c : cases) EXPECT_EQ(s->PointClassification(c.p, kEps), c.loc) << c.p.x << "," << c.p.y;
  s->Inverse();
  EXPECT_EQ(s->Orientation(), -1);
  // Reversal changes the sign of the area and the orientation, but not what is inside.
  EXPECT_EQ(s->PointClassification({0.5, 0.5}, kEps), mbInside);
}

TEST(PlanarContour, ArcsClassifyAndMeasureExactly) {
  auto st = Stadium();
  // The 4 by 2 rectangle gives 8 and the two half discs of radius 1 together give pi.
  EXPECT_NEAR(st->OrientedArea(), 8 + kPi, 1e-12);
  EXPECT_NEAR(st->Length(), 8 + 2 * kPi, 1e-12);
  EXPECT_NEAR(st->GetBox().left, -1, 1e-12);
  // The points near the caps tell the arcs from both their chords and their box: (4.8, 1.8) is
  // inside the box but 1.13 from the cap's centre, so outside, while (4.5, 1.5) is 0.71 from it,
  // so inside.
  struct Case {
    Pt p;
    MbLocation loc;
  } cases[] = {{{-0.99, 1}, mbInside}, {{-1.01, 1}, mbOutside}, {{4.8, 1.8}, mbOutside},
               {{4.5, 1.5}, mbInside}, {{-1, 1}, mbOn},          {{4, 1}, mbInside},
               {{5, 1}, mbOn},         {{-0.8, 0.0}, mbOutside}, {{2, 1}, mbInside}};
  for (const Case& c : cases) EXPECT_EQ(st->PointClassification(c.p, kEps), c.loc) << c.p.x << "," << c.p.y;
  // a circle of two halves: the centre lies on both chords
  auto h = TwoHalves({3, 3}, 2);
  EXPECT_EQ(h->PointClassification({3, 3}, kEps), mbInside);
  EXPECT_EQ(h->PointClassification({4.9, 3}, kEps), mbInside);
  EXPECT_EQ(h->PointClassification({5.1, 3}, kEps), mbOutside);
  EXPECT_NEAR(h->OrientedArea(), 4 * kPi, 1e-12);
}

TEST(PlanarContour, RaysThroughVerticesAndTangents) {
  // The points are level with vertices, with sides or with the circle's top and bottom, where
  // counting crossings along a ray goes wrong easily. From (-2, 0) a ray along x passes two
  // corners of the diamond, and from (-3, 1) it only grazes the circle.
  auto diamond = Polygon({{-1, 0}, {0, -1}, {1, 0}, {0, 1}});
  auto square = Square(0, 0, 2);
  auto circle = TwoHalves({0, 0}, 1);
  struct Case {
    const MbContour* c;
    Pt p;
    MbLocation loc;
  } cases[] = {
      {diamond.get(), {0.5, 0}, mbInside},  {diamond.get(), {-2, 0}, mbOutside},
      {diamond.get(), {0, 0.5}, mbInside},  {diamond.get(), {-0.5, 1}, mbOutside},
      {square.get(), {-1, 0}, mbOutside},   {square.get(), {-1, 2}, mbOutside},
      {square.get(), {1, 1}, mbInside},     {circle.get(), {-3, 1}, mbOutside},
      {circle.get(), {-3, -1}, mbOutside},  {circle.get(), {-3, 0}, mbOutside},
      {circle.get(), {0.5, 0}, mbInside},   {circle.get(), {-0.999, 0}, mbInside},
  };
  for (const Case& c : cases) EXPECT_EQ(c.c->PointClassification(c.p, kEps), c.loc) << c.p.x << "," << c.p.y;
}

TEST(PlanarContour, OpenContourIsClosedByItsChord) {
  auto u = Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, false);
  EXPECT_FALSE(u->IsClosed());
  // Area and classification take the missing left side as the straight line from (0, 2) to (0, 0),
  // which makes the full 2 by 2 square.
  EXPECT_DOUBLE_EQ(u->OrientedArea(), 4);
  EXPECT_EQ(u->PointClassification({1, 1}, kEps), mbInside);
  EXPECT_EQ(u->PointClassification({-0.5, 1}, kEps), mbOutside);
  // (0, 1) lies on that missing side, and the nearest real segment is 1 away.
  EXPECT_GT(u->DistanceToPoint({0, 1}), 0.5);  // the chord is no part of it
  Pt p;
  // Three segments give a range of 0 to 3, so 7 stops at the last end, (0, 2).
  u->PointOn(7, p);  // open: clamped
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 2);
}

TEST(PlanarContour, CrossingsAreSymmetricAndTouchesOptional) {
  auto a = Square(0, 0, 2);
  auto b = Square(1, 1, 2);
  std::vector<MbCrossing> ab, ba;
  // The outlines meet at (2, 1) and (1, 2). In each result t1 belongs to the contour called and t2
  // to the argument, which the loop below checks by evaluating both.
  a->Intersect(*b, kEps, true, ab);
  b->Intersect(*a, kEps, true, ba);
  ASSERT_EQ(ab.size(), 2u);
  ASSERT_EQ(ba.size(), 2u);
  for (const MbCrossing& x : ab) {
    Pt pa, pb;
    a->PointOn(x.t1, pa);
    b->PointOn(x.t2, pb);
    EXPECT_LT(pa.DistanceToPoint(pb), 1e-9);
  }
  // a crossing through a vertex is reported once
  auto d = Polygon({{-1, 1}, {1, -1}, {3, 1}, {1, 3}});
  // Each side of the diamond passes through one corner of the square, so each of the 4 points lies
  // on two sides of the square and would give 8 without merging. The count also needs Intersect to
  // replace what ab held before.
  a->Intersect(*d, kEps, true, ab);
  EXPECT_EQ(ab.size(), 4u);
  // circle touching a square from outside: a touch only
  MbContour circ({new MbArc({3, 1}, 1)});
  // The circle about (3, 1) reaches the side x = 2 only at (2, 1).
  a->Intersect(circ, kEps, true, ab);
  ASSERT_EQ(ab.size(), 1u);
  EXPECT_TRUE(ab[0].touch);
  a->Intersect(circ, kEps, false, ab);
  EXPECT_TRUE(ab.empty());
}

TEST(PlanarContour, SelfCrossings) {
  auto eight = Polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}});
  std::vector<MbCrossing> xs;
  eight->SelfIntersect(kEps, xs);
  // Only the two diagonals meet, at (1, 1); the ends that neighbouring segments share are not
  // self-crossings, which the closed shapes below confirm for lines, arcs and both joints of a
  // circle in halves.
  ASSERT_EQ(xs.size(), 1u);
  EXPECT_NEAR(xs[0].p.x, 1, 1e-12);
  EXPECT_NEAR(xs[0].p.y, 1, 1e-12);
  EXPECT_FALSE(Square(0, 0, 1)->HasSelfIntersections(kEps));
  EXPECT_FALSE(Stadium()->HasSelfIntersections(kEps));
  EXPECT_FALSE(TwoHalves({0, 0}, 1)->HasSelfIntersections(kEps));
}

TEST(PlanarContour, TrimStartShiftAndInversion) {
  auto s = Square(0, 0, 1);
  // Half the bottom, the whole right side and half the top make a length of 2. The caller owns the
  // new contour, hence the unique_ptr.
  std::unique_ptr<MbContour> f(s->Trimmed(0.5, 2.5, 1));
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->Length(), 2);
  Pt p;
  f->PointOn(0, p);
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  std::unique_ptr<MbContour> w(s->Trimmed(3.5, 0.5, 1));  // wraps past the end
  ASSERT_TRUE(w);
  EXPECT_DOUBLE_EQ(w->Length(), 1);
  // Direction -1 runs the same stretch from its far end, starting on the top at y = 1 and
  // finishing at (0.5, 0).
  std::unique_ptr<MbContour> b(s->Trimmed(2.5, 0.5, -1));  // backward
  ASSERT_TRUE(b);
  EXPECT_DOUBLE_EQ(b->Length(), 2);
  b->PointOn(0, p);
  EXPECT_DOUBLE_EQ(p.y, 1);
  b->PointOn(b->GetTMax(), p);
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  // Equal parameters give null rather than the full loop, so callers have to check the result.
  EXPECT_EQ(s->Trimmed(1, 1, 1), nullptr);
  s->SetStartParam(2.5);
  s->PointOn(0, p);
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  EXPECT_DOUBLE_EQ(p.y, 1);
  // The new start falls in the middle of the top side, which is split in two: 4 segments become 5.
  EXPECT_EQ(s->GetSegmentsCount(), 5u);
  EXPECT_TRUE(s->IsClosed());
  EXPECT_DOUBLE_EQ(s->OrientedArea(), 1);
  MbContour circle({new MbArc({0, 0}, 2)});
  circle.SetStartParam(0.25);
  // A lone full circle is turned to start elsewhere instead of being split; a quarter along, the
  // start is (0, 2).
  EXPECT_EQ(circle.GetSegmentsCount(), 1u);
  circle.PointOn(0, p);
  EXPECT_NEAR(p.y, 2, 1e-12);
  EXPECT_NEAR(circle.Length(), 4 * kPi, 1e-12);
}

TEST(PlanarContour, FilletCornersOfASquare) {
  auto s = Square(0, 0, 10);
  EXPECT_EQ(s->FilletCorners(2, kEps), 4);
  EXPECT_EQ(s->GetSegmentsCount(), 8u);
  EXPECT_TRUE(s->IsClosed());
  EXPECT_TRUE(s->CheckConnection(1e-9));
  // A fillet of radius r in a right angle takes off r * r * (1 - pi / 4), which is 4 - pi for r =
  // 2, at four corners.
  EXPECT_NEAR(s->OrientedArea(), 100 - (4 - kPi) * 4, 1e-9);
  // a fillet too large for its corner leaves it sharp
  auto t = Square(0, 0, 1);
  EXPECT_EQ(t->FilletCorners(5, kEps), 0);
  // line into an arc
  auto st = Polygon({{0, 0}, {4, 0}, {4, 3}}, false);
  EXPECT_EQ(st->FilletCorners(1, kEps), 1);
  // The open path has one corner, as its free ends are not joined. The fillet shortens the legs of
  // 4 and 3 by 1 each and adds a quarter circle: 3 + 2 + pi / 2.
  EXPECT_NEAR(st->Length(), 3 + 2 + kPi / 2, 1e-9);
}

TEST(PlanarContour, FilletBetweenLineAndArcIsTangent) {
  MbContour c;
  c.AddSegment(new MbLineSegment({-4, 0}, {0, 0}));
  c.AddSegment(new MbArc({2, 0}, 2, {0, 0}, {4, 0}, 1));  // lower half: a right-angle corner
  c.AddSegment(new MbLineSegment({4, 0}, {8, 0}));  // the arc ends going up: another right angle
  ASSERT_EQ(c.FilletCorners(0.5, kEps), 2);
  ASSERT_EQ(c.GetSegmentsCount(), 5u);
  EXPECT_TRUE(c.CheckConnection(1e-9));
  // Tangents at the end of one segment and the start of the next must agree; a dot product of 1
  // between unit vectors means the same direction, so no corner is left.
  for (size_t i = 0; i + 1 < c.GetSegmentsCount(); ++i) {
    MbVector t1, t2;
    c.GetSegment(i)->Tangent(1, t1);
    c.GetSegment(i + 1)->Tangent(0, t2);
    EXPECT_NEAR(Dot(t1, t2), 1, 1e-9) << i;
  }
  // The cast relies on the order line, fillet, arc, fillet, line, which puts the first fillet at
  // index 1.
  const MbArc* f = static_cast<const MbArc*>(c.GetSegment(1));
  EXPECT_NEAR(f->GetRadius(), 0.5, 1e-12);
  EXPECT_EQ(f->Sense(), -1);  // a right turn
}

TEST(PlanarContour, IntegralValues) {
  double v[mbIntegralCount];
  auto r = Polygon({{1, 1}, {5, 1}, {5, 3}, {1, 3}});
  ASSERT_TRUE(r->IntegralValues(v));
  EXPECT_NEAR(v[mbCentreX], 3, 1e-12);
  EXPECT_NEAR(v[mbCentreY], 2, 1e-12);
  EXPECT_NEAR(v[mbArea], 8, 1e-12);
  // Second moment of the 4 wide, 2 high rectangle about its own centre: area times width squared
  // over 12, about 10.67.
  EXPECT_NEAR(v[mbSxx], 8 * 16 / 12.0, 1e-9);
  EXPECT_NEAR(v[mbAxisAngle], 0, 1e-12);
  auto tall = Polygon({{0, 0}, {1, 0}, {1, 4}, {0, 4}});
  tall->Inverse();  // orientation does not matter
  ASSERT_TRUE(tall->IntegralValues(v));
  EXPECT_NEAR(v[mbAxisAngle], kPi / 2, 1e-12);
  EXPECT_NEAR(v[mbArea], 4, 1e-12);
  auto diag = Polygon({{0, 0}, {4, 4}, {3, 5}, {-1, 1}});
  ASSERT_TRUE(diag->IntegralValues(v));
  EXPECT_NEAR(v[mbAxisAngle], kPi / 4, 1e-9);
  auto h = TwoHalves({3, -2}, 2);
  ASSERT_TRUE(h->IntegralValues(v));
  EXPECT_NEAR(v[mbCentreX], 3, 1e-9);
  EXPECT_NEAR(v[mbCentreY], -2, 1e-9);
  // For a disc the moment about its centre is pi * r^4 / 4, here with r = 2, though the disc lies
  // away from the origin.
  EXPECT_NEAR(v[mbSxx], kPi * 16 / 4, 1e-9);
  auto path = Polygon({{0, 0}, {4, 0}}, false);
  EXPECT_FALSE(path->IntegralValues(v));  // a path encloses nothing: the centre of the curve
  EXPECT_DOUBLE_EQ(v[mbCentreX], 2);
  EXPECT_DOUBLE_EQ(v[mbPerimeter], 4);
  // The same half circle out and back: it encloses no area, so the call returns false and gives
  // the centroid of the curve, which for a half circle of radius 1 lies 2 / pi above its centre.
  MbContour back({new MbArc({0, 0}, 1, {1, 0}, {-1, 0}, 1), new MbArc({0, 0}, 1, {-1, 0}, {1, 0}, -1)});
  EXPECT_FALSE(back.IntegralValues(v));
  EXPECT_NEAR(v[mbCentreY], 2 / kPi, 1e-12);
}

TEST(PlanarContour, RelationsOfTwoContours) {
  auto big = Square(0, 0, 10);
  // 1 means inside without contact, 0 inside but touching the outline or equal to it, and -1 the
  // rest: crossing, apart, or, as in the last case, surrounding it.
  struct Case {
    std::unique_ptr<MbContour> c;
    int rel;
  } cases[] = {{Square(2, 2, 2), 1},  {Square(0, 2, 2), 0},  {Square(0, 0, 10), 0},
               {Square(8, 8, 4), -1}, {Square(20, 0, 1), -1}, {Square(-1, -1, 12), -1}};
  for (const Case& c : cases) EXPECT_EQ(big->ContourInside(*c.c, kEps), c.rel);
  EXPECT_EQ(Stadium()->ContourInside(*TwoHalves({0, 1}, 0.5), kEps), 1);
  EXPECT_EQ(Stadium()->ContourInside(*TwoHalves({-0.5, 1}, 0.5), kEps), 0);

  auto same = Polygon({{10, 10}, {10, 0}, {5, 0}, {0, 0}, {0, 10}});
  // The other contour runs clockwise, starts at another corner and has an extra vertex at (5, 0),
  // so sameness is about the points covered, not the segments or their direction.
  EXPECT_TRUE(big->IsSame(*same, kEps));
  EXPECT_FALSE(big->IsSame(*Square(0, 0, 9), kEps));

  auto far = Square(13, 0, 1);
  EXPECT_NEAR(big->DistanceToContour(*far, kEps), 3, 1e-12);
  // The circle's lowest point is at y = 4 and the stadium's top at y = 2.
  EXPECT_NEAR(Stadium()->DistanceToContour(*TwoHalves({2, 5}, 1), kEps), 2, 1e-12);
  EXPECT_TRUE(big->IsNear(*far, 3.5, kEps, true));
  EXPECT_FALSE(big->IsNear(*far, 2.5, kEps, true));
  auto cross = Square(8, 8, 4);
  // The squares cross, and the last flag decides whether that counts as being near.
  EXPECT_TRUE(big->IsNear(*cross, 0.1, kEps, true));
  EXPECT_FALSE(big->IsNear(*cross, 0.1, kEps, false));
}

TEST(PlanarContour, RebuildAndShapeTest) {
  auto c = std::make_unique<MbContour>();
  c->AddSegment(new MbLineSegment({0, 0}, {1, 0}));
  c->AddSegment(new MbLineSegment({1, 0}, {3, 0}));
  c->AddSegment(new MbLineSegment({3, 0}, {3, 1e-8}));  // tiny
  c->AddSegment(new MbArc({3, 1}, 1, {3, 0}, {3, 2}, 1));
  c->AddSegment(new MbLineSegment({3, 2}, {0, 2}));
  c->AddSegment(new MbLineSegment({0, 2}, {0, 0}));
  std::unique_ptr<MbContour> r(c->Rebuilt(kEps));
  ASSERT_TRUE(r);
  // The two collinear bottom lines become one and the 1e-8 long line goes, which leaves bottom,
  // arc, top and left side of the original six.
  EXPECT_EQ(r->GetSegmentsCount(), 4u);
  EXPECT_NEAR(r->OrientedArea(), c->OrientedArea(), 1e-7);
  EXPECT_TRUE(r->IsClosed());

  EXPECT_FALSE(Square(0, 0, 1)->IsDefective(kEps, true));
  auto back = Polygon({{0, 0}, {5, 0}, {0, 0}}, false);  // out and back
  EXPECT_TRUE(back->IsDefective(kEps, false));
  // The two lobes turn opposite ways and their areas sum to zero, so this is defective even
  // without asking about self-crossings. The next contour has uneven lobes with a net area of -4,
  // so only the self-crossing check catches it.
  EXPECT_TRUE(Polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}})->IsDefective(kEps, false));  // lobes cancel
  auto bow = Polygon({{0, 0}, {4, 4}, {4, 0}, {0, 2}});
  EXPECT_FALSE(bow->IsDefective(kEps, false));
  EXPECT_TRUE(bow->IsDefective(kEps, true));
  EXPECT_TRUE(MbContour().IsDefective(kEps, false));
}

// Two arcs of one circle are joined into one that turns through both, in
// either sense, whichever of them sweeps past half a turn: a circle of
// radius 2 cut off by a chord below its centre, its arc split at an angle.
TEST(PlanarContour, RebuildJoinsArcsOfOneCircleThroughBothSweeps) {
  const Pt centre{0, 0};
  auto at = [&](double degrees) {
    return Pt(2 * std::cos(degrees * kPi / 180), 2 * std::sin(degrees * kPi / 180));
  };
  // The joined arc turns through 270 degrees. Split at 0 it is 45 and 225, at 90 twice 135, at 200
  // it is 245 and 25, so the long part comes first, second or not at all.
  for (double split : {0.0, 20.0, 90.0, 170.0, 200.0})
    for (bool clockwise : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "split at " << split << (clockwise ? ", clockwise" : ""));
      MbContour c;
      c.AddSegment(new MbLineSegment(at(225), at(-45)));
      c.AddSegment(new MbArc(centre, 2, at(-45), at(split), 1));
      c.AddSegment(new MbArc(centre, 2, at(split), at(225), 1));
      if (clockwise) c.Inverse();
      std::unique_ptr<MbContour> r(c.Rebuilt(kEps));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->GetSegmentsCount(), 2u);
      // An arc joined the short way round would have the same ends and segment count, so area,
      // length and the top of the box are what tell the two apart.
      EXPECT_NEAR(r->OrientedArea(), c.OrientedArea(), 1e-9);
      EXPECT_NEAR(r->Length(), c.Length(), 1e-9);
      EXPECT_NEAR(r->GetBox().top, 2, 1e-9);
    }
}

// Joining lines moves no source vertex by more than eps: a finely drawn
// circle and staircases keep their shape (a staircase climbing a parabola by
// steps under eps is no single line), while steps over eps stay and a plain
// run of collinear pieces still becomes one line.
TEST(PlanarContour, RebuildKeepsEveryVertexWithinEps) {
  auto circle = [](double r, double step) {
    std::vector<Pt> pts;
    // Radius 10 in steps of 1e-3 gives 62832 points. Chords bulging by 1e-4 are about 0.089 long,
    // so some 700 could replace them, and the limit of 2000 leaves room.
    const int n = static_cast<int>(std::round(2 * kPi * r / step));
    for (int i = 0; i < n; ++i) pts.emplace_back(r * std::cos(2 * kPi * i / n), r * std::sin(2 * kPi * i / n));
    return pts;
  };
  auto stairs = [](int steps, double run, auto rise) {
    std::vector<Pt> pts{{0, 0}};
    // Each step goes along at the old height and then up, so n steps give 2n segments.
    for (int k = 1; k <= steps; ++k) {
      pts.emplace_back(k * run, rise(k - 1));
      pts.emplace_back(k * run, rise(k));
    }
    return pts;
  };
  std::vector<Pt> line;
  for (int i = 0; i <= 1000; ++i) {
    // The sine shifts neighbours by less than 0.29 against the step of 1, so the pieces differ in
    // length but do not turn back.
    const double t = i + 0.3 * std::sin(i);  // pieces of uneven length
    line.emplace_back(3e-3 * t, 4e-3 * t);
  }
  const struct {
    const char* name;
    std::vector<Pt> pts;
    bool closed;
    double eps;
    // Limits the count from above only; too much joining is caught by the distance check below. On
    // the parabola each rise stays under 6e-5 but the whole climb is 9e-3, so testing each step
    // alone would flatten it into one line.
    size_t most;  // segments the rebuilt contour may keep
  } cases[] = {
      {"circle r 10 in 1 um lines", circle(10, 1e-3), true, 1e-4, 2000},
      {"circle r 10 in 10 um lines", circle(10, 1e-2), true, 1e-4, 2000},
      {"stairs 1 um x 0.02 um", stairs(200, 1e-3, [](int k) { return 2e-5 * k; }), false, 1e-4, 1},
      {"stairs up a parabola", stairs(300, 1e-3, [](int k) { return 0.1 * 1e-6 * k * k; }), false, 1e-4, 60},
      {"stairs over eps", stairs(50, 1e-2, [](int k) { return 5e-4 * k; }), false, 1e-4, 100},
      {"collinear run", line, false, 1e-6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = Polygon(c.pts, c.closed);
    std::unique_ptr<MbContour> r(source->Rebuilt(c.eps));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->IsClosed(), c.closed);
    EXPECT_LE(r->GetSegmentsCount(), c.most);
    double worst = 0;
    for (const Pt& p : c.pts) worst = std::max(worst, r->DistanceToPoint(p));
    // The factor allows for rounding when a vertex lies exactly eps away.
    EXPECT_LE(worst, c.eps * (1 + 1e-9));
  }
}

// ---------------------------------------------------------------- properties

class RandomContours : public ::testing::TestWithParam<int> {};

TEST_P(RandomContours, PointsAtParametersLieOnTheContour) {
  std::mt19937 rng(GetParam());
  auto c = RandomContour(rng, 5 + GetParam() % 20);
  std::uniform_real_distribution<double> T(0, c->GetTMax());
  for (int k = 0; k < 50; ++k) {
    double t = T(rng);
    Pt p, q;
    c->PointOn(t, p);
    EXPECT_LT(c->DistanceToPoint(p), 1e-9);
    EXPECT_EQ(c->PointClassification(p, kEps), mbOn);
    // Compares points, not parameters, because two parameters can belong to one point, as at the
    // start and end of a closed contour.
    c->PointOn(c->NearestParam(p), q);
    EXPECT_LT(p.DistanceToPoint(q), 1e-9);
    EXPECT_NEAR(c->LengthToParam(c->ParamAtLength(c->LengthToParam(t))), c->LengthToParam(t), 1e-9);
  }
}

TEST_P(RandomContours, ClassificationAgreesWithWinding) {
  // The offset gives this test other random numbers than the others get from the same seed.
  std::mt19937 rng(GetParam() + 1000);
  auto c = RandomContour(rng, 4 + GetParam() % 12);
  // The vertices lie within 10 of the origin, so a range of 12 gives points on both sides of the
  // outline.
  std::uniform_real_distribution<double> X(-12, 12);
  int checked = 0;
  for (int k = 0; k < 60; ++k) {
    Pt p(X(rng), X(rng));
    // Near the curve the sampled reference is unreliable, so such points are skipped; the count at
    // the end makes sure that more than half of the 60 were still compared.
    if (c->DistanceToPoint(p) < 0.01) continue;
    int w = ReferenceWinding(*c, p);
    EXPECT_EQ(c->WindingNumber(p), w);
    // Any winding but zero counts as inside, whatever its sign.
    EXPECT_EQ(c->PointClassification(p, kEps), w != 0 ? mbInside : mbOutside);
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST_P(RandomContours, TrimAndReversalKeepLength) {
  std::mt19937 rng(GetParam() + 2000);
  auto c = RandomContour(rng, 3 + GetParam() % 15);
  std::uniform_real_distribution<double> T(0, c->GetTMax());
  double L = c->Length(), A = c->OrientedArea();
  for (int k = 0; k < 10; ++k) {
    double t1 = T(rng), t2 = T(rng);
    // Going forward from t1 to t2 and on from t2 to t1 covers the loop exactly once, whichever
    // parameter is larger, so one of the two pieces wraps past the start.
    std::unique_ptr<MbContour> a(c->Trimmed(t1, t2, 1)), b(c->Trimmed(t2, t1, 1));
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->Length() + b->Length(), L, 1e-9);
    // Backward from t2 to t1 covers the same stretch as a, so the lengths must match.
    std::unique_ptr<MbContour> back(c->Trimmed(t2, t1, -1));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->Length(), a->Length(), 1e-9);
  }
  std::unique_ptr<MbContour> d(c->Duplicate());
  d->Inverse();
  EXPECT_NEAR(d->Length(), L, 1e-9);
  EXPECT_NEAR(d->OrientedArea(), -A, 1e-9);
  d->SetStartParam(T(rng));
  EXPECT_NEAR(d->Length(), L, 1e-9);
  EXPECT_NEAR(d->OrientedArea(), -A, 1e-9);
}

TEST_P(RandomContours, CrossingsAreSymmetric) {
  std::mt19937 rng(GetParam() + 3000);
  auto a = RandomContour(rng, 4 + GetParam() % 10);
  auto b = RandomContour(rng, 4 + GetParam() % 7);
  // Both contours are built around the origin; the shift keeps their centres apart.
  b->Move({2.5, 1.5});
  std::vector<MbCrossing> ab, ba;
  a->Intersect(*b, kEps, true, ab);
  b->Intersect(*a, kEps, true, ba);
  ASSERT_EQ(ab.size(), ba.size());
  EXPECT_EQ(ab.size() % 2, 0u);  // two closed curves in general position
  for (const MbCrossing& x : ab) {
    Pt pa, pb;
    a->PointOn(x.t1, pa);
    b->PointOn(x.t2, pb);
    EXPECT_LT(pa.DistanceToPoint(pb), 1e-7);
    bool found = false;
    // Matches crossings by position, since the two calls may list them in different orders.
    for (const MbCrossing& y : ba) found = found || y.p.IsSame(x.p, 1e-7);
    EXPECT_TRUE(found);
  }
}

// The upper bound of Range is excluded, so the seeds are 1 to 40 and each of the four property
// tests runs 40 times.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomContours, ::testing::Range(1, 41));
