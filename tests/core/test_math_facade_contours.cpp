// The kernel gateway: registries, result texts, contour conversion and queries.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve3D.h"
#include "platform/os/Threads.h"

namespace {
// One gateway serves all tests here, and the registries it fills are globals, so Gateway empties
// them after each test.
CMathFacade g_math;

CElement* El(char t, double x1, double y1, double x2, double y2, double z = 0) {
  return (new CElement)->Init(x1, y1, z, x2, y2, z, t, 0);
}
// Direction follows the element convention, 1 for clockwise and -1 for counter-clockwise, and the
// ends must already lie on the given circle.
CElement* ArcEl(double cx, double cy, double r, double x1, double y1, double x2, double y2, int dir,
                double z = 0) {
  CElement* e = El('A', x1, y1, x2, y2, z);
  e->cx = cx;
  e->cy = cy;
  e->radius = r;
  e->direction = dir;
  return e;
}

struct Contour : CContour {
  Contour() { Init(); }
  ~Contour() { Free(); }
  Contour& operator<<(CElement* e) {
    elements.Append(e);
    return *this;
  }
};

// Both orders start at (x0, y0) and close there. The clockwise one lets the tests check whether a
// conversion turns a contour round.
void Square(Contour& c, double x0, double y0, double s, bool clockwise = false) {
  if (clockwise) {
    c << El('L', x0, y0, x0, y0 + s) << El('L', x0, y0 + s, x0 + s, y0 + s) << El('L', x0 + s, y0 + s, x0 + s, y0)
      << El('L', x0 + s, y0, x0, y0);
  } else {
    c << El('L', x0, y0, x0 + s, y0) << El('L', x0 + s, y0, x0 + s, y0 + s) << El('L', x0 + s, y0 + s, x0, y0 + s)
      << El('L', x0, y0 + s, x0, y0);
  }
}

// Every test leaves the registries empty.
class Gateway : public ::testing::Test {
 protected:
  // Runs after a failed test too, so contours left behind by an early return do not spoil the
  // counts of the next test.
  void TearDown() override {
    g_math.ReleaseAll();
    EXPECT_EQ(g_ContourRegistry.Count(), 0);
  }
};

int s_meshesFreed = 0;
// The registry knows a mesh only as an untyped pointer, so the deleter must cast it back to the
// type it was created with, here int.
void CountingMeshDeleter(void* p) {
  ++s_meshesFreed;
  delete static_cast<int*>(p);
}
}  // namespace

TEST_F(Gateway, ResultTexts) {
  // Codes with no text, such as 0, 59 and -1, give an empty string and not null, so the result can
  // be used directly as a string.
  struct Case {
    int code;
    const char16_t* text;
  } cases[] = {{0, u""},
               {59, u""},
               {-1, u""},
               {1, u"Пустой результат."},
               {5, u"Есть \"звезда\"."},
               {25, u"Объекты не пересекаются."},
               {27, u"Ошибка в булевой операции."},
               {47, u"Локальное тело поглощает результат."},
               {58, u"Ошибочная топология."}};
  for (const Case& c : cases) EXPECT_EQ(std::u16string(g_math.ResultMessage(c.code)), c.text) << c.code;
  // Two different codes can share one text, so a text cannot be turned back into its code.
  EXPECT_EQ(std::u16string(g_math.ResultMessage(33)), g_math.ResultMessage(39));
  for (int i = -5; i < 70; ++i) EXPECT_NE(g_math.ResultMessage(i), nullptr);
}

TEST_F(Gateway, RegistriesRecordAndRelease) {
  g_math.ReleaseAll();  // empty registries: nothing happens
  EXPECT_EQ(g_math.DuplicateContour(nullptr), nullptr);
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
  // Contours from MakeCircleContour are the caller's to release, while DuplicateContour records
  // its copy.
  MbContour* circle = g_math.MakeCircleContour(0, 0, 1, 0);  // not recorded
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
  MbContour* dup = g_math.DuplicateContour(circle);
  EXPECT_EQ(g_ContourRegistry.Count(), 1);
  // Releasing a contour that was not recorded works as well and leaves the count at 1.
  g_math.ReleaseContour(circle);
  EXPECT_EQ(g_ContourRegistry.Count(), 1);
  g_math.ReleaseContour(dup);
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
  g_math.ReleaseContour(nullptr);

  Contour c;
  Square(c, 0, 0, 1);
  // Each conversion makes a new kernel contour. The source remembers only the latest one, while
  // the earlier one stays recorded until it is released.
  MbContour* a = g_math.ToMbContour(&c, 1);
  MbContour* b = g_math.ToMbContour(&c, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(c.kernelContour, b);
  EXPECT_EQ(g_ContourRegistry.Count(), 2);
  g_ContourRegistry.Append(nullptr);  // a null payload is skipped
  g_math.ReleaseAllContours();
  EXPECT_EQ(g_ContourRegistry.Count(), 0);

  // solids are deleted, meshes freed through the installed deleter
  g_math.RecordSolid(g_math.MakeCircleContour(0, 0, 1, 0));
  g_MeshRegistry.Append(new int(5));
  // The deleter has to be in place before ReleaseAll meets the mesh. It is taken out again
  // afterwards, so later tests do not go through the counting one.
  CMathFacade::SetMeshDeleter(CountingMeshDeleter);
  g_math.ToMbContour(&c, 0);
  g_math.ReleaseAll();
  CMathFacade::SetMeshDeleter(nullptr);
  EXPECT_EQ(s_meshesFreed, 1);
  EXPECT_EQ(g_SolidRegistry.Count(), 0);
  EXPECT_EQ(g_MeshRegistry.Count(), 0);

  // the rebuild takes the old contour's place
  MbContour* k = g_math.ToMbContour(&c, 1);
  // The count stays at 1 because the old contour is released as the new one is recorded. The
  // pointer k must not be used after this call.
  MbContour* r = g_math.RebuildContour(k);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(g_ContourRegistry.Count(), 1);
  EXPECT_TRUE(g_ContourRegistry.Contains(r));
}

TEST_F(Gateway, WorkSharedOutFindsNoContoursOfAnEarlierCallRecorded) {
  // A contour a thread of shared-out work records is handed out by the
  // work; a ReleaseAllContours on that thread in a later call must not
  // free it.
  const std::thread::id caller = std::this_thread::get_id();
  // One copy per thread: the number of the last call in which this thread recorded a contour, or
  // -1 for none yet.
  thread_local int recordedIn = -1;
  std::mutex mutex;
  std::vector<MbContour*> handedOut;
  int inherited = 0;
  for (int call = 0; call < 10; ++call)
    zavek::os::ForEachOnThreads(16, 4, [&](size_t) {
      // The pause gives the other threads time to pick up items. Without it the calling thread
      // could do all 16 itself, and handedOut would stay empty.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      // A copy recorded on the calling thread would be deleted by the last loop and once more by
      // the ReleaseAll in TearDown.
      if (std::this_thread::get_id() == caller) return;
      // True when this thread has recorded nothing in the current call but already finds contours
      // recorded: those can only come from an earlier call. Later items of the same call are left
      // out, since recordedIn then equals call.
      const bool earlier = recordedIn != call && g_ContourRegistry.Count() > 0;
      MbContour* circle = g_math.MakeCircleContour(0, 0, 1, 0);
      MbContour* copy = g_math.DuplicateContour(circle);
      // The circle was not recorded, so a plain delete is enough. Its copy is the recorded contour
      // under test.
      delete circle;
      // Guards the counter and the vector, which the threads share; recordedIn belongs to one
      // thread and needs no lock.
      std::lock_guard<std::mutex> hold(mutex);
      if (earlier) ++inherited;
      recordedIn = call;
      handedOut.push_back(copy);
    });
  EXPECT_FALSE(handedOut.empty());
  EXPECT_EQ(inherited, 0);
  // The work handed these contours out, so they are deleted here and not through a registry.
  for (MbContour* k : handedOut) delete k;
}

TEST_F(Gateway, ConversionKeepsSenseAndOrientation) {
  Contour toolpath;
  // None of these three types leaves a segment in the kernel contour. The conversion still gives a
  // contour, an empty one, and not null; the way back turns an empty contour into null.
  toolpath << El('F', 0, 0, 0, 0) << El('P', 0, 0, 0, 0) << El('R', 0, 0, 0, 0);
  MbContour* empty = g_math.ToMbContour(&toolpath, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetSegmentsCount(), 0u);
  EXPECT_EQ(toolpath.kernelContour, empty);
  EXPECT_EQ(g_math.FromMbContour(empty, 0), nullptr);

  Contour circle;
  CElement* c = El('C', 3, 0, 3, 0);
  c->cx = 0;
  c->radius = 3;
  c->direction = 1;  // clockwise
  circle << c;
  // With 0 the conversion keeps the drawn direction, here clockwise. With 1 it turns the contour
  // counter-clockwise where needed.
  EXPECT_FALSE(g_math.IsContourPositive(g_math.ToMbContour(&circle, 0)));
  MbContour* ccw = g_math.ToMbContour(&circle, 1);
  EXPECT_TRUE(g_math.IsContourPositive(ccw));
  // The kernel contour is flat, so the height of the new elements is passed in, here 4.
  CContour* back = g_math.FromMbContour(ccw, 4);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 1);
  CElement* e = back->ElementAt(0);
  EXPECT_EQ(e->type, 'C');
  // Counter-clockwise is -1 in an element, so the sign has changed from the 1 it was drawn with.
  EXPECT_EQ(e->direction, -1);
  EXPECT_EQ(e->radius, 3);
  EXPECT_EQ(e->sx, e->ex);
  EXPECT_EQ(e->sz, 4);
  back->Free();
  delete back;

  Contour sq;
  Square(sq, 0, 0, 2, true);
  CContour* r = g_math.FromMbContour(g_math.ToMbContour(&sq, 1), 7);
  ASSERT_EQ(r->Count(), 4);
  double area2 = 0;
  for (int i = 0; i < 4; ++i) {
    CElement* x = r->ElementAt(i);
    // Adds up twice the signed area. A counter-clockwise square of side 2 gives 8, a clockwise one
    // -8, so the sign alone shows the direction.
    area2 += x->sx * x->ey - x->ex * x->sy;
    EXPECT_EQ(x->type, 'L');
    EXPECT_EQ(x->sz, 7);
    EXPECT_EQ(x->ez, 7);
  }
  EXPECT_GT(area2, 0);  // counter-clockwise
  r->Free();
  delete r;

  // an arc of direction -1 turns left in every kernel form
  Contour arc;
  arc << ArcEl(0, 0, 2, 2, 0, 0, 2, -1, 5);
  MbContour* k = g_math.ToMbContour(&arc, 0);
  double x = 0, y = 0;
  // The middle of a left-turning quarter from 0 to 90 degrees is at 45 degrees. Turned the wrong
  // way, the middle would be at -135 degrees, with both coordinates negative.
  g_math.PointAtParam(k, g_math.ParamMid(k), x, y);
  EXPECT_NEAR(x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(y, std::sqrt(2.0), 1e-12);
  MbContour3D* k3 = g_math.ToMbContour3D(&arc);
  MbCartPoint3D p;
  // The contour has a single segment, so the parameter 0.5 is its middle.
  k3->PointOn(0.5, p);
  EXPECT_NEAR(p.x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(p.y, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(p.z, 5, 1e-12);
  // The 3D contour and the 3D curve are deleted by hand, through DeleteItem.
  g_math.DeleteItem(k3);
  MbCurve3D* c3 = g_math.ElementCurve3D(arc.ElementAt(0));
  double z = 0;
  g_math.CurvePointAtParam3D(c3, g_math.CurveParamMid3D(c3), x, y, z);
  EXPECT_NEAR(x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(y, std::sqrt(2.0), 1e-12);
  g_math.DeleteItem(c3);
  CContour* fromK = g_math.FromMbContour(k, 5);
  EXPECT_EQ(fromK->ElementAt(0)->direction, -1);
  fromK->Free();
  delete fromK;

  // An element with plane 3 gives no curve, and neither does a full circle of type 'C', so callers
  // must be ready for null.
  arc.ElementAt(0)->plane = 3;
  EXPECT_EQ(g_math.ElementCurve3D(arc.ElementAt(0)), nullptr);
  EXPECT_EQ(g_math.ElementCurve3D(circle.ElementAt(0)), nullptr);
  EXPECT_EQ(g_math.ToMbContour(nullptr, 1), nullptr);
  EXPECT_EQ(g_math.ToMbContour3D(nullptr), nullptr);
}

TEST_F(Gateway, SpatialContourReportsBrokenJoints) {
  std::vector<std::u16string> texts;
  CoreMessageHandler old = SetCoreMessageHandler(
      [&](const std::u16string& t, const std::u16string&) { texts.push_back(t); });
  Contour ok, broken;
  Square(ok, 0, 0, 1);
  // The first line ends at (1, 0) but the second starts at (1, 0.5). The contour is built all the
  // same, and the gap of 0.5 is only reported.
  broken << El('L', 0, 0, 1, 0) << El('L', 1, 0.5, 1, 1);
  MbContour3D* a = g_math.ToMbContour3D(&ok);
  MbContour3D* b = g_math.ToMbContour3D(&broken);
  // Restored before the assertions, because a failed ASSERT returns at once and the handler refers
  // to the local texts.
  SetCoreMessageHandler(old);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], u"!CheckConnection");
  EXPECT_DOUBLE_EQ(a->Length(), 4);
  g_math.DeleteItem(a);
  g_math.DeleteItem(b);
}

TEST_F(Gateway, NullContoursGiveNeutralResults) {
  double a = 1, b = 2, c = 3, d = 4;
  g_math.ContourBox(nullptr, a, b, c, d);
  g_math.PointAtParam(nullptr, 0, a, b);
  g_math.ContourCentroid(nullptr, a, b);
  g_math.FirstSegmentCentre(nullptr, a, b);
  // The preset values 1, 2, 3 and 4 still add up to 10, so a null contour leaves the outputs
  // alone. They must be initialised by the caller.
  EXPECT_EQ(a + b + c + d, 10);
  // A null contour answers -2, which keeps it apart from -1, the answer for a point outside.
  EXPECT_EQ(g_math.ClassifyPoint(nullptr, 0, 0), -2);
  EXPECT_FALSE(g_math.IsContourClosed(nullptr));
  EXPECT_FALSE(g_math.TestContourShape(nullptr));
  EXPECT_FALSE(g_math.ContourInContour(nullptr, nullptr, false));
  EXPECT_FALSE(g_math.ContoursNear(nullptr, nullptr, 1, true));
  EXPECT_EQ(g_math.ContoursDistance(nullptr, nullptr), 0);
  EXPECT_EQ(g_math.ContourLength(nullptr), 0);
  EXPECT_EQ(g_math.RebuildContour(nullptr), nullptr);
  g_math.ReverseContour(nullptr);
  g_math.GrowFirstSegment(nullptr, 1);
  EXPECT_EQ(g_ContourRegistry.Count(), 0);
}

TEST_F(Gateway, QueriesOnKernelContours) {
  Contour sq, inner, edge, apart, touching;
  Square(sq, 0, 0, 1);
  Square(inner, 0.25, 0.25, 0.5);
  // This square lies inside the first with its left side on the line x = 0, so the two share
  // boundary points.
  Square(edge, 0, 0.25, 0.5);
  Square(apart, 3, 0, 1);
  Square(touching, 1, 0, 1);
  MbContour* k = g_math.ToMbContour(&sq, 1);
  double a = 0, b = 0, c = 0, d = 0;
  g_math.ContourBox(k, a, b, c, d);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 1);
  // The answer is 1 inside, 0 on the boundary and -1 outside.
  EXPECT_EQ(g_math.ClassifyPoint(k, 0.5, 0.5), 1);
  EXPECT_EQ(g_math.ClassifyPoint(k, 1, 0.5), 0);
  EXPECT_EQ(g_math.ClassifyPoint(k, 2, 0.5), -1);
  EXPECT_TRUE(g_math.IsContourClosed(k));
  EXPECT_TRUE(g_math.IsClosedConnected(k));
  // Each segment takes one unit of parameter, so four sides run from 0 to 4 and the middle, 2, is
  // the corner (1, 1).
  EXPECT_DOUBLE_EQ(g_math.ParamMax(k), 4);
  EXPECT_DOUBLE_EQ(g_math.ParamMid(k), 2);
  EXPECT_DOUBLE_EQ(g_math.NearestParam(k, 0.5, -1), 0.5);
  EXPECT_DOUBLE_EQ(g_math.DistanceToContour(k, 0.5, 0.4), 0.4);

  MbContour* in = g_math.ToMbContour(&inner, 1);
  MbContour* on = g_math.ToMbContour(&edge, 1);
  MbContour* out = g_math.ToMbContour(&apart, 1);
  MbContour* tch = g_math.ToMbContour(&touching, 1);
  // With true, contact with the boundary counts against the inner contour; with false it is
  // accepted.
  EXPECT_TRUE(g_math.ContourInContour(k, in, true));
  EXPECT_TRUE(g_math.ContourInContour(k, in, false));
  EXPECT_FALSE(g_math.ContourInContour(k, on, true));  // answer 0
  EXPECT_TRUE(g_math.ContourInContour(k, on, false));
  EXPECT_FALSE(g_math.ContourInContour(k, out, false));
  EXPECT_DOUBLE_EQ(g_math.ContoursDistance(k, out), 2);
  EXPECT_EQ(g_math.ContoursDistance(k, tch), 0);
  // The gap between the squares is 0.25, which lies within a limit of 0.3 but not within 0.2.
  EXPECT_TRUE(g_math.ContoursNear(k, in, 0.3, true));
  EXPECT_FALSE(g_math.ContoursNear(k, in, 0.2, true));
  EXPECT_TRUE(g_math.ContoursEqual(k, g_math.DuplicateContour(k)));

  // changes in place
  g_math.SetContourStart(k, 1.5);
  g_math.PointAtParam(k, 0, a, b);
  EXPECT_DOUBLE_EQ(a, 1);
  EXPECT_DOUBLE_EQ(b, 0.5);
  g_math.ReverseContour(k);
  EXPECT_FALSE(g_math.IsContourPositive(k));
  // Direction 1 makes the circle clockwise and -1 counter-clockwise, as in the elements.
  MbContour* circle = g_math.MakeCircleContour(2, 3, 4, 1);
  EXPECT_FALSE(g_math.IsContourPositive(circle));
  EXPECT_DOUBLE_EQ(g_math.FirstSegmentRadius(circle), 4);
  // The radius grows from 4 to 5 around the same centre, and the length follows: 2 * pi * 5.
  g_math.GrowFirstSegment(circle, 1);
  EXPECT_DOUBLE_EQ(g_math.FirstSegmentRadius(circle), 5);
  g_math.FirstSegmentCentre(circle, a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  EXPECT_NEAR(g_math.ContourLength(circle), 10 * g_Pi, 1e-12);
  g_math.ContourCentroid(circle, a, b);
  EXPECT_NEAR(a, 2, 1e-9);
  EXPECT_NEAR(b, 3, 1e-9);
  // This circle was not recorded, so TearDown would not free it.
  g_math.ReleaseContour(circle);
  MbContour* left = g_math.MakeCircleContour(0, 0, 1, -1);
  EXPECT_TRUE(g_math.IsContourPositive(left));
  g_math.ReleaseContour(left);

  MbContour* rounded = g_math.ToMbContour(&sq, 1);
  // The contour is changed in place, and the null result is expected here. Four corner arcs join
  // the four sides.
  EXPECT_EQ(g_math.RoundContourCorners(rounded, 0.1, 0, 0), nullptr);
  EXPECT_EQ(rounded->GetSegmentsCount(), 8u);
  // Each of the four corners takes 0.1 off two sides, and the four quarter arcs add up to one full
  // circle of radius 0.1.
  EXPECT_NEAR(g_math.ContourLength(rounded), 4 - 8 * 0.1 + 2 * g_Pi * 0.1, 1e-12);
  EXPECT_FALSE(g_math.TestContourShape(rounded));

  // This limit lies between 5e-11 and 5e-10, far finer than the 1e-6 of SamePoint2D.
  EXPECT_TRUE(g_math.PointsCoincide(1, 1, 1 + 5e-11, 1));
  EXPECT_FALSE(g_math.PointsCoincide(1, 1, 1 + 5e-10, 1));
  // The result is the squared distance, 1 + 4 + 4 = 9, so a limit compared with it has to be
  // squared too.
  EXPECT_EQ(g_math.DistanceSquared3D(0, 0, 0, 1, 2, 2), 9);
}

TEST_F(Gateway, CoordinateSystemFromTwoPoints) {
  CLSC lsc;
  // The first point is the origin, and Z runs from the second point towards the first. World
  // height 13 is therefore 3 in this system.
  g_math.SetLSCFromPoints(lsc, 1, 2, 10, 1, 2, 0);  // Z axis up through the origin (1, 2, 10)
  ASSERT_TRUE(lsc.IsValid());
  EXPECT_FALSE(lsc.IsLeftHanded());
  double x = 1, y = 2, z = 13;
  lsc.WorldToLSC(x, y, z);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 0, 1e-12);
  EXPECT_NEAR(z, 3, 1e-12);
  std::vector<std::u16string> texts;
  CoreMessageHandler old = SetCoreMessageHandler(
      [&](const std::u16string& t, const std::u16string&) { texts.push_back(t); });
  CLSC same;
  // Two equal points give no direction for the Z axis, so the system stays invalid and one message
  // is sent.
  g_math.SetLSCFromPoints(same, 1, 1, 1, 1, 1, 1);
  SetCoreMessageHandler(old);
  EXPECT_FALSE(same.IsValid());
  EXPECT_EQ(texts.size(), 1u);
}
