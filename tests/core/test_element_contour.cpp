// Element and contour records, plane primitives and the NC coordinate system.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/CountedArray.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"

namespace {
// The element lives on the heap and belongs to the caller: a test either keeps it in a unique_ptr
// or appends it to a Contour. Both ends get the same height z, so a steep line needs its ez set
// afterwards.
CElement* Line(double x1, double y1, double x2, double y2, double z = 0) {
  return (new CElement)->Init(x1, y1, z, x2, y2, z, 'L', 0);
}
// Init receives only the two ends, so centre, radius and direction are filled in after it. Nothing
// here checks that the ends lie on the circle; the caller must pass matching numbers. Direction 1
// runs clockwise and -1 counter-clockwise.
CElement* Arc(double cx, double cy, double r, double x1, double y1, double x2, double y2, int dir, double z = 0) {
  CElement* e = (new CElement)->Init(x1, y1, z, x2, y2, z, 'A', 0);
  e->cx = cx;
  e->cy = cy;
  e->radius = r;
  e->direction = dir;
  return e;
}
// A full circle is an arc whose start and end coincide at angle 0, the point (cx + r, cy). The
// type must become 'C', since equal ends alone do not tell a full turn from an empty arc.
CElement* Circle(double cx, double cy, double r, int dir) {
  CElement* e = Arc(cx, cy, r, cx + r, cy, cx + r, cy, dir);
  e->type = 'C';
  return e;
}
double Deg(double d) { return d * g_Pi / 180; }

// A contour on the stack, freed at the end of the scope.
struct Contour : CContour {
  Contour() { Init(); }
  ~Contour() { Free(); }
  // Stores the pointer itself, not a copy, so one element must not go into two contours. Returning
  // the contour lets the sides be chained in path order.
  Contour& operator<<(CElement* e) {
    elements.Append(e);
    return *this;
  }
};

// Both orders start at (x0, y0), and each side starts where the one before it ends, so the loop
// closes. The element indexes differ, though: element 0 is the bottom side counter-clockwise, but
// the left side clockwise.
void Rectangle(Contour& c, double x0, double y0, double w, double h, bool clockwise = false) {
  if (clockwise) {
    c << Line(x0, y0, x0, y0 + h) << Line(x0, y0 + h, x0 + w, y0 + h) << Line(x0 + w, y0 + h, x0 + w, y0)
      << Line(x0 + w, y0, x0, y0);
  } else {
    c << Line(x0, y0, x0 + w, y0) << Line(x0 + w, y0, x0 + w, y0 + h) << Line(x0 + w, y0 + h, x0, y0 + h)
      << Line(x0, y0 + h, x0, y0);
  }
}

// Collects the text of core messages while it is in scope and drops the second string. Declare it
// before the calls whose messages are to be counted.
struct MessageLog {
  std::vector<std::u16string> texts;
  CoreMessageHandler old;
  MessageLog() {
    old = SetCoreMessageHandler([this](const std::u16string& t, const std::u16string&) { texts.push_back(t); });
  }
  // The installed handler holds a pointer to this object, so the old one has to return before the
  // object goes away.
  ~MessageLog() { SetCoreMessageHandler(old); }
};

// The points are deleted while the nodes that lead to them still exist, and only then is the list
// cleared. After that the same list can take another set of samples.
void FreePoints(CNodeList& l) {
  for (CNode* n = l.Head(); n; n = n->next) delete n->As<CountedPoint3D>();
  l.Clear();
}
}  // namespace

// ---------------------------------------------------------------- elements

TEST(Element, ResetCopyAndClone) {
  CElement e;
  e.Init(1, 2, 3, 4, 5, 6, 'L', 1);
  // Init takes cz from the start height 3, not from the end height 6.
  EXPECT_EQ(e.cz, 3);
  e.feed = 100;
  e.markLink = 1;
  // Called for its side effect: measuring the line creates the path element that HasUnit reports.
  e.Length();
  ASSERT_TRUE(e.HasUnit());
  e.Copy(&e);  // onto itself: nothing changes
  EXPECT_TRUE(e.HasUnit());
  EXPECT_EQ(e.feed, 100);
  // A clone takes over the geometry and markLink but not the path element, so deleting the clone
  // leaves the one held by e alone.
  CElement* c = e.Clone();
  EXPECT_FALSE(c->HasUnit());
  EXPECT_EQ(c->ex, 4);
  EXPECT_EQ(c->markLink, 1);
  delete c;
  e.Reset();  // frees the path element
  EXPECT_FALSE(e.HasUnit());
  // The reset type is the character '0', not a zero byte, and an unset feed is -1 rather than 0.
  EXPECT_EQ(e.type, '0');
  EXPECT_EQ(e.feed, -1.0);
  EXPECT_EQ(e.sx + e.ey + e.radius + e.direction + e.isSour + e.markLink, 0);
}

TEST(Element, Lengths) {
  CElement l, c, p, a;
  // The length is spatial: the root of 9 + 16 + 144 is 13, where the plane distance would be 5.
  l.Init(0, 0, 0, 3, 4, 12, 'L', 0);
  EXPECT_DOUBLE_EQ(l.Length(), 13);
  // The ends of a circle coincide, so its length has to come from the radius: 2 * pi * 2.
  c.Init(2, 0, 0, 2, 0, 0, 'C', 0);
  c.radius = 2;
  EXPECT_DOUBLE_EQ(c.Length(), 4 * g_Pi);
  // Type 'P' has no path. Its length is 0 although its ends lie apart, and no path element is made
  // for it.
  p.Init(0, 0, 0, 5, 5, 0, 'P', 0);
  EXPECT_EQ(p.Length(), 0);
  EXPECT_FALSE(p.HasUnit());
  // The same two ends describe two arcs, and direction picks one. From 0 to 90 degrees
  // counter-clockwise at radius 10 the length is 10 * pi / 2; clockwise the sweep is 270 degrees
  // and the length 15 * pi.
  std::unique_ptr<CElement> q(Arc(0, 0, 10, 10, 0, 0, 10, -1));  // counter-clockwise quarter
  EXPECT_NEAR(q->Length(), 5 * g_Pi, 1e-12);
  std::unique_ptr<CElement> w(Arc(0, 0, 10, 10, 0, 0, 10, 1));  // clockwise: three quarters
  EXPECT_NEAR(w->Length(), 15 * g_Pi, 1e-12);
}

TEST(Element, PathElementFollowsEveryGeometryChange) {
  std::unique_ptr<CElement> e(Line(0, 0, 10, 0));
  // This first measurement creates the path element, so the later checks can show that a move,
  // split, reversal or rotation does not leave old geometry behind it.
  EXPECT_DOUBLE_EQ(e->Length(), 10);
  e->Move(5, 0, 0);
  CNodeList pts;
  // The line gives just two samples, its ends at x 5 and 15 after the move.
  e->SamplePoints(5, pts);
  ASSERT_EQ(pts.Count(), 2);
  EXPECT_DOUBLE_EQ(pts.Head()->As<CountedPoint3D>()->x, 5);  // moved samples, in (x, y)
  EXPECT_DOUBLE_EQ(pts.Tail()->As<CountedPoint3D>()->x, 15);
  EXPECT_DOUBLE_EQ(pts.Tail()->As<CountedPoint3D>()->y, 0);
  FreePoints(pts);
  // The element keeps the part from its start to the split point, x 5 to 8. The part from 8 to 15
  // is returned as a new element that the caller owns.
  std::unique_ptr<CElement> rest(e->SplitAt(8, 0));
  EXPECT_DOUBLE_EQ(e->Length(), 3);
  EXPECT_DOUBLE_EQ(rest->Length(), 7);
  // The shortened line ran from 5 to 8, so its first sample is now at 8.
  e->Reverse();
  e->SamplePoints(1, pts);
  EXPECT_DOUBLE_EQ(pts.Head()->As<CountedPoint3D>()->x, 8);
  FreePoints(pts);
  e->MoveKeepLevel(0, 0, 4, 50);  // z 0 is away from the level: 3D length grows
  // The move raised both heights from 0 to 4. With the end put back to 0, the plane distance 3 and
  // the height difference 4 give length 5.
  e->ez = 0;
  EXPECT_DOUBLE_EQ(e->Length(), 5);
  std::unique_ptr<CElement> a(Arc(0, 0, 10, 10, 0, 0, 10, -1));
  EXPECT_NEAR(a->Length(), 5 * g_Pi, 1e-12);
  // The split at 30 degrees divides the quarter into 30 and 60 degrees, which at radius 10 are
  // lengths of 10 * pi / 6 and 10 * pi / 3.
  std::unique_ptr<CElement> b(a->SplitAt(10 * std::cos(Deg(30)), 10 * std::sin(Deg(30))));
  EXPECT_NEAR(a->Length(), 10 * g_Pi / 6, 1e-9);
  EXPECT_NEAR(b->Length(), 10 * g_Pi / 3, 1e-9);
  // Rotate takes the centre and then the cosine and sine of the angle, and a positive angle turns
  // clockwise.
  a->Rotate(0, 0, std::cos(Deg(90)), std::sin(Deg(90)));
  a->SamplePoints(100, pts);
  EXPECT_NEAR(pts.Head()->As<CountedPoint3D>()->y, -10, 1e-9);  // turned clockwise from (10, 0)
  FreePoints(pts);
}

TEST(Element, SplitFullCircleAndAngles) {
  std::unique_ptr<CElement> c(Circle(0, 0, 5, 1));
  // The clockwise circle starts at (5, 0). Split at (0, 5), it keeps the first 270 degrees, and
  // the returned arc covers the last 90. Neither piece is a full turn, so both change to type 'A'.
  std::unique_ptr<CElement> b(c->SplitAt(0, 5));
  EXPECT_EQ(c->type, 'A');
  EXPECT_EQ(b->type, 'A');
  EXPECT_EQ(c->ex, 0);
  EXPECT_EQ(c->ey, 5);
  EXPECT_EQ(b->sy, 5);
  EXPECT_EQ(b->radius, 5);
  EXPECT_EQ(b->direction, 1);

  // This arc runs from 350 degrees through 0 to 10, so its end angle is smaller than its start
  // angle. A plain test for start <= angle <= end would refuse 0 and 355.
  std::unique_ptr<CElement> a(Arc(0, 0, 10, 10 * std::cos(Deg(350)), 10 * std::sin(Deg(350)), 10 * std::cos(Deg(10)),
                                  10 * std::sin(Deg(10)), -1));
  EXPECT_TRUE(a->AngleInArc(0));
  EXPECT_TRUE(a->AngleInArc(Deg(355)));
  EXPECT_FALSE(a->AngleInArc(Deg(180)));
  EXPECT_TRUE(a->ContainsPoint(10, 0));
  // The point lies on the full circle, but at 180 degrees, outside the sweep. The right radius is
  // not enough.
  EXPECT_FALSE(a->ContainsPoint(-10, 0));
  // Counter-clockwise, the tangent leads the radius by 90 degrees: 350 + 90 = 440, which comes
  // back reduced by a full turn to 80.
  EXPECT_NEAR(a->StartTangent(), Deg(80), 1e-12);
}

TEST(Element, LevelsDegeneracyAndComparisons) {
  CElement e;
  e.Init(0, 0, 50.05, 1, 0, 20, 'L', 0);
  e.cz = 50.05;
  // The start height is only 0.05 from level 50 and stays as it is, while the end height 20 is
  // raised by 5. The plane shift applies either way, so sx becomes 1.
  e.MoveKeepLevel(1, 0, 5, 50);
  EXPECT_DOUBLE_EQ(e.sz, 50.05);
  EXPECT_DOUBLE_EQ(e.ez, 25);
  EXPECT_EQ(e.sx, 1);
  CElement d;
  d.Init(0, 0, 0, 5e-7, 0, 0, 'L', 0);
  EXPECT_TRUE(d.IsDegenerate());
  std::unique_ptr<CElement> tiny(Arc(0, 0, 1e-7, 0, 0, 0, 0, 1));
  EXPECT_TRUE(tiny->IsDegenerate());
  // The second line is the first one run backwards: SameGeometry ignores direction, but an end
  // moved by 0.001 makes a difference.
  std::unique_ptr<CElement> l1(Line(0, 0, 1, 1)), l2(Line(1, 1, 0, 0)), l3(Line(0, 0, 1, 1.001));
  EXPECT_TRUE(l1->SameGeometry(l2.get()));
  EXPECT_FALSE(l1->SameGeometry(l3.get()));
  // A distance of exactly 1e-6 still counts as equal here, whereas SamePoint2D refuses that same
  // distance.
  EXPECT_TRUE(PointsEqual3D(0, 0, 0, 1e-6, 0, 0));
  EXPECT_FALSE(PointsEqual3D(0, 0, 0, 2e-6, 0, 0));
}

TEST(Element, LineContainsPointMeasuresInThePlane) {
  // a steep line: its 3D length is 100 times its plane length
  std::unique_ptr<CElement> e(Line(0, 0, 10, 0));
  // The 3D length is now about 1000 against 10 in the plane. Dividing the cross product 10 * 5e-5
  // by the 3D length would give 5e-7 instead of the true offset 5e-5, and the second point would
  // pass as lying on the line.
  e->ez = 1000;
  EXPECT_TRUE(e->ContainsPoint(5, 0));
  EXPECT_FALSE(e->ContainsPoint(5, 5e-5));
  EXPECT_FALSE(e->ContainsPoint(11, 0));
}

TEST(Element, MidPoints) {
  // Counter-clockwise from 0 to 90 degrees, the middle is at 45 degrees: 2 * cos 45 is the root of
  // 2, and so is y.
  std::unique_ptr<CElement> a(Arc(0, 0, 2, 2, 0, 0, 2, -1, 3));
  double x = 0, y = 0, z = 0;
  a->MidPoint(x, y);
  EXPECT_NEAR(x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(y, std::sqrt(2.0), 1e-12);
  a->MidPoint3D(x, y, z);
  EXPECT_NEAR(x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(y, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(z, 3, 1e-12);
  // Clockwise, the sweep is 270 degrees and its middle lies at -135 degrees, so both coordinates
  // change sign.
  a->direction = 1;  // the long way round
  a->MidPoint(x, y);
  EXPECT_NEAR(x, -std::sqrt(2.0), 1e-12);
  a->MidPoint3D(x, y, z);
  EXPECT_NEAR(x, -std::sqrt(2.0), 1e-12);
  // Finding the midpoints must leave no kernel contour recorded.
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
}

// ---------------------------------------------------------------- contours

TEST(ContourRecord, InitCloneAndLists) {
  Contour c;
  EXPECT_EQ(c.side, 1);
  EXPECT_EQ(c.zLevel, 50.0);
  EXPECT_EQ(c.byte2, 1);
  Rectangle(c, 0, 0, 4, 2);
  c.zLevel = 7;
  c.taken = 1;
  c.side = -1;
  c.values.AppendDouble(2.5);
  c.children.Append((new CContour)->Init());
  // The elements, zLevel, taken and values are copied; the children are not. The side falls back
  // to the 1 that Init sets, although the source holds -1.
  CContour* k = c.Clone();
  EXPECT_EQ(k->Count(), 4);
  EXPECT_EQ(k->zLevel, 7);
  EXPECT_EQ(k->taken, 1);
  EXPECT_EQ(k->side, 1);  // not copied
  EXPECT_EQ(k->children.Count(), 0);
  EXPECT_EQ(k->values.Head()->Double(), 2.5);
  // Appending a contour to itself does nothing, so the count stays at 4. Another contour's
  // elements are added as copies, which lets each of the two be freed on its own.
  k->AppendCopy(k);
  EXPECT_EQ(k->Count(), 4);
  k->AppendCopy(&c);
  EXPECT_EQ(k->Count(), 8);
  k->Free();
  delete k;
  // Valid indexes run from 0 to 3; one outside them gives null, so a caller can test the result.
  EXPECT_EQ(c.ElementAt(4), nullptr);
  EXPECT_EQ(c.ElementAt(-1), nullptr);
  EXPECT_EQ(c.ElementAt(1)->sx, 4);
}

TEST(ContourRecord, WalksAndFlags) {
  Contour c;
  Rectangle(c, 0, 0, 4, 2);
  c.ElementAt(2)->isSour = 1;
  unsigned char s = 9, p = 9;
  // The preset 9 shows that the flag is written: it comes back as 0, the isSour value of the
  // nearest element.
  EXPECT_EQ(c.NearestElementStart(0.1, 0.1, &s, &p), 0);
  EXPECT_EQ(s, 0);
  // Only elements marked isSour compete, so index 2 wins although its start (4, 2) is the corner
  // farthest from the origin.
  EXPECT_EQ(c.NearestIsSourStart(0, 0), 2);
  CElement* longest = nullptr;
  // The sides measure 4, 2, 4 and 2. On a tie the first one is kept.
  EXPECT_EQ(c.LongestElement(longest), 0);
  EXPECT_EQ(longest, c.ElementAt(0));
  EXPECT_TRUE(c.HasVertexAt(4, 2));
  // The point (2, 2) lies on the top side but is not an end of an element.
  EXPECT_FALSE(c.HasVertexAt(2, 2));
  c.UpdateIsSourFlags();
  EXPECT_EQ(c.someIsSour, 1);
  EXPECT_EQ(c.allIsSour, 0);
  // The top side goes, leaving bottom, right and left. Reversed, the old left side comes first and
  // runs from (0, 0) to (0, 2), which is what the next checks read.
  c.RemoveIsSour();
  EXPECT_EQ(c.Count(), 3);
  c.Reverse();
  double x = 0, y = 0;
  c.GetStartPoint(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(c.ElementAt(0)->ey, 2);
  Contour empty;
  // With no elements, "some" is false and "all" is true, so a caller that means "has only such
  // elements" must test for an empty contour too.
  empty.UpdateIsSourFlags();
  EXPECT_EQ(empty.someIsSour, 0);
  EXPECT_EQ(empty.allIsSour, 1);
  // An empty contour has no end point and leaves the caller's variables as they were.
  x = 42;
  empty.GetEndPoint(x, y);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(empty.StartTangent(), 0);
  EXPECT_FALSE(empty.IsFlat());
}

TEST(ContourRecord, KernelMeasuresAndTests) {
  Contour sq;
  Rectangle(sq, 0, 0, 4, 2, true);  // clockwise: the tests turn it round
  // The result 4 + 2 + 4 + 2 = 12 is also stored in the length field.
  EXPECT_DOUBLE_EQ(sq.CalcLength(), 12);
  EXPECT_DOUBLE_EQ(sq.length, 12);
  double a = 0, b = 0, c = 0, d = 0;
  // The box comes back as lowest x, highest x, lowest y, highest y, not as two corner points.
  sq.GetBox(a, b, c, d);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 2);
  // The third argument of ClassifyPoint chooses the question: 0 asks for strictly inside, 1 for on
  // the boundary, 2 for either. The last case lies 5e-7 above the top side and still counts as on
  // it.
  struct Case {
    double x, y;
    bool inside, on, insideOrOn;
  } cases[] = {{2, 1, true, false, true}, {4, 1, false, true, true}, {5, 1, false, false, false},
               {2, 2 + 5e-7, false, true, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(sq.ClassifyPoint(k.x, k.y, 0), k.inside);
    EXPECT_EQ(sq.ClassifyPoint(k.x, k.y, 1), k.on);
    EXPECT_EQ(sq.ClassifyPoint(k.x, k.y, 2), k.insideOrOn);
  }
  double cx = 0, cy = 0;
  sq.GetCentroid(cx, cy);
  EXPECT_NEAR(cx, 2, 1e-12);
  EXPECT_NEAR(cy, 1, 1e-12);
  double r = -1;
  // The return value is an angle, not the radius. The radius goes into the argument, and only for
  // a circle, so r keeps its -1 for this rectangle.
  EXPECT_NEAR(sq.GetCircleRadius(r), 0, 1e-12);  // the long axis lies along x
  EXPECT_EQ(r, -1);
  Contour circle;
  circle << Circle(0, 0, 7, 1);
  EXPECT_EQ(circle.GetCircleRadius(r), 0);
  EXPECT_EQ(r, 7);
  EXPECT_FALSE(sq.TestShape());

  Contour inner, touching, same;
  Rectangle(inner, 1, 0.5, 1, 1);
  Rectangle(touching, 0, 0, 1, 1);
  Rectangle(same, 0, 0, 4, 2);
  bool nearFlag = false;
  EXPECT_TRUE(sq.Contains(&inner, nearFlag));
  EXPECT_FALSE(nearFlag);
  // This square shares the corner (0, 0) and two stretches of boundary with the outer one. It
  // still counts as contained, but the flag tells the caller about the contact.
  EXPECT_TRUE(sq.Contains(&touching, nearFlag));
  EXPECT_TRUE(nearFlag);
  EXPECT_FALSE(inner.Contains(&sq, nearFlag));
  EXPECT_FALSE(sq.Contains(nullptr, nearFlag));
  // One rectangle runs clockwise and the other counter-clockwise, so Equals does not depend on
  // direction.
  EXPECT_TRUE(sq.Equals(&same));
  EXPECT_FALSE(sq.Equals(&inner));
  // With true, a point on the boundary counts as outside; with false it is accepted.
  EXPECT_TRUE(sq.AllPointsInside(&inner, true));
  EXPECT_FALSE(sq.AllPointsInside(&touching, true));
  EXPECT_TRUE(sq.AllPointsInside(&touching, false));
  EXPECT_FALSE(sq.AllPointsInside(nullptr, false));
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
}

TEST(ContourRecord, RebuildMergesAndKeepsLevel) {
  Contour c;
  // The bottom side comes as two lines meeting at (2, 0). Rebuild joins them, so five elements
  // become four, and carries the height 3 over to the new contour, which the caller frees.
  c << Line(0, 0, 2, 0, 3) << Line(2, 0, 4, 0, 3) << Line(4, 0, 4, 2, 3) << Line(4, 2, 0, 2, 3)
    << Line(0, 2, 0, 0, 3);
  CContour* r = c.Rebuild();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Count(), 4);
  EXPECT_EQ(r->ElementAt(0)->sz, 3);
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
  r->Free();
  delete r;
}

// ---------------------------------------------------------------- primitives

TEST(PlaneGeometry, PointsAnglesAndLines) {
  // The limit 1e-6 itself is excluded.
  EXPECT_TRUE(SamePoint2D(0, 0, 0.0000009, 0));
  EXPECT_FALSE(SamePoint2D(0, 0, 0.000001, 0));
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, -1, 0), g_Pi);
  // Angles run from 0 up to a full turn, so straight down is 3 * pi / 2 and not -pi / 2. A rise of
  // only 1e-7 is snapped to 0.
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 0, -1), 3 * g_Pi / 2);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 1, 1e-7), 0);
  double x = 1, y = 0;
  // Turns the point in place, clockwise for a positive angle: cosine 0 and sine 1 take (1, 0) to
  // (0, -1).
  RotatePoint2D(0, 0, x, y, 0, 1);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, -1);
  // The result tells three cases apart: -1 for the same line, 0 for parallel lines, 1 for one
  // crossing. The lines count as endless, since these two pieces of the x axis do not touch.
  EXPECT_EQ(IntersectLines(0, 0, 1, 0, 2, 0, 3, 0, x, y), -1);
  EXPECT_EQ(IntersectLines(0, 0, 1, 0, 0, 1, 1, 1, x, y), 0);
  EXPECT_EQ(IntersectLines(0, 0, 2, 2, 0, 2, 2, 0, x, y), 1);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_DOUBLE_EQ(y, 1);
  double x2 = 0, y2 = 0;
  EXPECT_EQ(IntersectLineCircle(-10, 5, 10, 5, 0, 0, 5, x, y, x2, y2), 1);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 5, 1e-12);
  // At height 3 in a circle of radius 5 the crossings are at x = 4 and -4. The checks accept them
  // in either order.
  EXPECT_EQ(IntersectLineCircle(-10, 3, 10, 3, 0, 0, 5, x, y, x2, y2), 2);
  EXPECT_NEAR(std::fabs(x), 4, 1e-12);
  EXPECT_NEAR(x + x2, 0, 1e-12);
  // With both radii 5 and centres 8 apart, the crossings lie halfway at x = 4, at heights 3 and
  // -3.
  EXPECT_EQ(IntersectCircles(0, 0, 5, 8, 0, 5, x, y, x2, y2), 2);
  EXPECT_NEAR(x, 4, 1e-12);
  EXPECT_NEAR(std::fabs(y), 3, 1e-12);
  EXPECT_TRUE(PointOnSegment(0, 0, 10, 0, 0, 0, -1));
  EXPECT_TRUE(PointOnSegment(0, 0, 10, 0, 10, 0, -1));
  EXPECT_TRUE(PointOnSegment(0, 0, 10, 0, 4, 0, -1));
  EXPECT_FALSE(PointOnSegment(0, 0, 10, 0, 12, 0, -1));
  // Here the point comes first and the line after it; PointOnSegment above takes the segment first
  // and the point last.
  EXPECT_DOUBLE_EQ(DistancePointToLine(0, 5, -1, 0, 1, 0, -1), 5);
  double cx = 0, cy = 0, r = 0;
  CircleBy3Points(1, 0, 0, 1, -1, 0, cx, cy, r);
  EXPECT_NEAR(r, 1, 1e-12);
  // Three points in a line have no circle, which is reported as radius 0. The preset 5 proves that
  // it is written.
  r = 5;
  CircleBy3Points(0, 0, 1, 1, 2, 2, cx, cy, r);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(Collinear3Points(0, 0, 1, 1, 2, 2));
  CCountedArray<CountedPoint> arr(4);
  EXPECT_EQ(IntersectCirclesToArray(0, 0, 5, 8, 0, 5, arr), 2);
  EXPECT_EQ(arr.Count(), 2u);
}

TEST(PlaneGeometry, ArcCentreByChordRefusesTooLongChords) {
  double cx = 99, cy = 99;
  // The chord equals the diameter, so the centre is the middle of the chord.
  ASSERT_TRUE(ArcCentreByChord(0, 0, 2, 0, 1, cx, cy));
  EXPECT_NEAR(cx, 1, 1e-7);
  EXPECT_NEAR(cy, 0, 1e-7);
  // Two centres fit this chord, (1, 1.732) and (1, -1.732), so only the distances to its ends are
  // checked.
  ASSERT_TRUE(ArcCentreByChord(0, 0, 2, 0, 2, cx, cy));
  EXPECT_NEAR(Distance2D(cx, cy, 0, 0), 2, 1e-12);
  EXPECT_NEAR(Distance2D(cx, cy, 2, 0), 2, 1e-12);
  // Reset so that the two refusals, a chord of 3 with radius 1 and a radius of 0, can be seen to
  // leave the outputs alone.
  cx = cy = 99;
  EXPECT_FALSE(ArcCentreByChord(0, 0, 3, 0, 1, cx, cy));
  EXPECT_FALSE(ArcCentreByChord(0, 0, 1, 0, 0, cx, cy));
  EXPECT_EQ(cx, 99);
  EXPECT_EQ(cy, 99);
}

TEST(PlaneGeometry, SpiralContour) {
  CMathFacade m;
  // Start and end radius are both 2, which leaves nothing to wind, so no contour is made.
  EXPECT_EQ(BuildSpiralContour(m, 0, 0, 0, 2, 2, 1, 10, true), nullptr);
  EXPECT_EQ(BuildSpiralContour(m, 0, 0, 0, 1, 5, 0, 10, true), nullptr);   // no step
  EXPECT_EQ(BuildSpiralContour(m, 0, 0, 0, 1, 5, -1, 10, true), nullptr);  // negative step
  EXPECT_EQ(BuildSpiralContour(m, 0, 0, 0, 0, 5, 1, 10, true), nullptr);   // no start radius
  CContour* s = BuildSpiralContour(m, 10, 20, 3, 1, 6, 2, 10, false);
  ASSERT_NE(s, nullptr);
  double x = 0, y = 0, z = 0;
  // The path begins at the centre (10, 20), not at the start radius.
  s->GetStartPoint3D(x, y, z);
  EXPECT_DOUBLE_EQ(x, 10);
  EXPECT_DOUBLE_EQ(y, 20);
  EXPECT_DOUBLE_EQ(z, 3);
  int n = s->Count();
  // The last two elements are the halves of the closing circle of radius 6: the first half starts
  // where the second one ends. Element n - 3 is the last piece of the spiral.
  CElement* h1 = s->ElementAt(n - 2);
  CElement* h2 = s->ElementAt(n - 1);
  EXPECT_EQ(h1->radius, 6);
  EXPECT_NEAR(h1->sx, h2->ex, 1e-9);
  EXPECT_NEAR(h1->sy, h2->ey, 1e-9);
  EXPECT_NEAR(Distance2D(h1->sx, h1->sy, 10, 20), 6, 1e-9);
  CElement* last = s->ElementAt(n - 3);
  // the circle starts at the angle where the spiral ends
  EXPECT_NEAR(VectorAngle(10, 20, h1->sx, h1->sy), VectorAngle(10, 20, last->ex, last->ey), 1e-9);
  // The angles agree, but the spiral may stop short of the circle, by at most 1.
  EXPECT_LE(Distance2D(h1->sx, h1->sy, last->ex, last->ey), 1.0);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isfinite(s->ElementAt(i)->radius));
  s->Free();
  delete s;
}

// ---------------------------------------------------------------- NC coordinate system

TEST(LSC, TransformsBothWays) {
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  CLSC a;
  ASSERT_TRUE(a.SetFromAxes(10, 20, 30, ex, ey, ez));
  // Subtracting the origin (10, 20, 30) leaves (1, 2, 3), because these axes are parallel to the
  // world's.
  double x = 11, y = 22, z = 33;
  a.WorldToLSC(x, y, z);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_DOUBLE_EQ(y, 2);
  EXPECT_DOUBLE_EQ(z, 3);
  a.LSCToWorld(x, y, z);
  EXPECT_DOUBLE_EQ(x, 11);
  EXPECT_DOUBLE_EQ(z, 33);

  const double rx[3] = {0, 7, 0}, ry[3] = {-0.5, 0, 0}, rz[3] = {0, 0, 3};  // lengths divide out
  CLSC b;
  ASSERT_TRUE(b.SetFromAxes(0, 0, 0, rx, ry, rz));
  // The fourth value of an axis keeps the length it was given with, here 7.
  EXPECT_DOUBLE_EQ(b.X[3], 7);
  x = 0, y = 5, z = 0;
  // The local X axis points along world Y, so 5 along world Y is local x = 5.
  b.WorldToLSC(x, y, z);
  EXPECT_DOUBLE_EQ(x, 5);
  EXPECT_DOUBLE_EQ(y, 0);
  // skew but independent axes: the inverse is exact
  const double sx[3] = {1, 0.2, 0}, sy[3] = {0.3, 1, 0.1}, sz[3] = {0, 0.4, 1};
  CLSC s;
  ASSERT_TRUE(s.SetFromAxes(1, 2, 3, sx, sy, sz));
  x = 4, y = -5, z = 6;
  s.WorldToLSC(x, y, z);
  s.LSCToWorld(x, y, z);
  EXPECT_NEAR(x, 4, 1e-12);
  EXPECT_NEAR(y, -5, 1e-12);
  EXPECT_NEAR(z, 6, 1e-12);
}

TEST(LSC, SingularSystemIsRefusedAndLeftHandedReported) {
  MessageLog log;
  const double ex[3] = {1, 0, 0}, ez[3] = {0, 0, 1};
  CLSC a;
  // Two equal axes give a zero determinant. The system is refused with one message and stays
  // invalid.
  EXPECT_FALSE(a.SetFromAxes(0, 0, 0, ex, ex, ez));
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], kLscSingularText);
  EXPECT_FALSE(a.IsValid());
  double x = 1, y = 2, z = 3;
  // An invalid system returns false and does not touch the coordinates, so a caller that ignores
  // the result goes on with untransformed values.
  EXPECT_FALSE(a.LSCToWorld(x, y, z));
  EXPECT_FALSE(a.WorldToLSC(x, y, z));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(z, 3);

  const double ey[3] = {0, 1, 0}, down[3] = {0, 0, -1};
  CLSC l;
  // Turning Z over makes the determinant -1. Unlike the singular case this system is accepted and
  // usable, and the message is only a notice.
  EXPECT_TRUE(l.SetFromAxes(0, 0, 0, ex, ey, down));
  ASSERT_EQ(log.texts.size(), 2u);
  EXPECT_EQ(log.texts[1], u"Определитель ЛСК < 0");
  EXPECT_TRUE(l.IsLeftHanded());
  x = 1, y = 2, z = 3;
  l.WorldToLSC(x, y, z);
  EXPECT_DOUBLE_EQ(z, -3);
  l.LSCToWorld(x, y, z);
  EXPECT_DOUBLE_EQ(z, 3);
  EXPECT_DOUBLE_EQ(y, 2);
}
