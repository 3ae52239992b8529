// Work the region clearing does once and uses again: kept offsets must be
// the offsets themselves, and the box test that spares a kernel copy must
// never hide a meeting of two contours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbContour.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionGuard.h"
#include "strategy/RegionKernel.h"
#include "tests/strategy/LoopFixtures.h"

using namespace region_contour;
namespace rk = region_kernel;

namespace {

CMathFacade g_math;
constexpr double kZ = -3.0;

CContour* Polygon(const std::vector<loop_fixtures::Pt>& pts) { return loop_fixtures::Polygon(pts, kZ); }
CContour* Circle(double cx, double cy, double r) { return loop_fixtures::Circle(cx, cy, r, kZ); }

// A slot: two lines and two half circles (its box is set by the arcs'
// crowns, which lie at no element end).
CContour* Slot(double x0, double x1, double y, double r) {
  CContour* c = NewContour();
  AddLine(c, x0, y - r, kZ, x1, y - r, kZ, 0);
  c->elements.Append(NewArc(x1, y, r, x1, y - r, x1, y + r, kZ, -1, 0));
  AddLine(c, x1, y + r, kZ, x0, y + r, kZ, 0);
  c->elements.Append(NewArc(x0, y, r, x0, y + r, x0, y - r, kZ, -1, 0));
  return c;
}

// Every bit of every segment.
std::vector<std::uint64_t> Bits(const MbContour* k) {
  std::vector<std::uint64_t> out;
  auto put = [&out](double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    out.push_back(b);
  };
  if (!k) return out;
  for (size_t i = 0; i < k->GetSegmentsCount(); ++i) {
    const MbCurve* c = k->GetSegment(i);
    put(c->GetStart().x), put(c->GetStart().y), put(c->GetEnd().x), put(c->GetEnd().y);
    if (c->IsStraight()) continue;
    const MbArc* a = static_cast<const MbArc*>(c);
    put(a->GetCentre().x), put(a->GetCentre().y), put(a->GetRadius()), put(a->StartAngle()), put(a->Sweep());
  }
  return out;
}

TEST(RegionReuse, KeptOffsetsAreTheOffsetsThemselves) {
  std::vector<CContour*> outlines = {Polygon({{0, 0}, {80, 0}, {80, 50}, {30, 50}, {30, 20}, {0, 20}}),
                                     Circle(10, 10, 6), Slot(0, 40, 5, 8)};
  // inwards and outwards, and far enough inwards that nothing is left
  const double distances[] = {5, -5, 2.5, -7.25, 12, 30};
  for (CContour* outline : outlines) {
    for (double d : distances) {
      MbContour* k = g_math.ToMbContour(outline, 1);
      MbContour* fresh = rk::OffsetContour(k, d);
      const std::vector<std::uint64_t> expected = Bits(fresh);
      {
        rk::OffsetMemo memo;
        ASSERT_EQ(rk::OffsetMemo::Current(), &memo);
        for (int round = 0; round < 3; ++round) {
          MbContour* again = rk::OffsetContour(k, d);
          EXPECT_EQ(again == nullptr, fresh == nullptr) << "distance " << d << ", round " << round;
          EXPECT_EQ(Bits(again), expected) << "distance " << d << ", round " << round;
          // each answer is a contour of its own: changing one leaves the kept one
          if (again) again->Inverse();
          g_math.ReleaseContour(again);
        }
        // another distance is another offset
        MbContour* other = rk::OffsetContour(k, d + 0.5);
        if (other && fresh) {
          EXPECT_NE(Bits(other), expected);
        }
        g_math.ReleaseContour(other);
      }
      EXPECT_EQ(rk::OffsetMemo::Current(), nullptr);
      g_math.ReleaseContour(fresh);
      g_math.ReleaseContour(k);
    }
  }
  for (CContour* c : outlines) FreeContour(c);
}

// Under a memo one run of the offset serves the single offset and all the
// loops of the same outline by the same distance, asked in either order:
// both are what they are without a memo, bit for bit, and so is the length
// the runs left out.
TEST(RegionReuse, OneRunServesTheOffsetAndAllItsLoops) {
  // two rooms joined by a neck 4 wide: moved in by 3 they fall apart
  CContour* outline = Polygon({{0, 0}, {30, 0}, {30, 12}, {40, 12}, {40, 0}, {70, 0}, {70, 30}, {40, 30}, {40, 16},
                               {30, 16}, {30, 30}, {0, 30}});
  MbContour* k = g_math.ToMbContour(outline, 1);
  const auto allBits = [](CNodeList& loops) {
    std::vector<std::vector<std::uint64_t>> out;
    for (CNode* n = loops.Head(); n; n = n->next) {
      out.push_back(Bits(n->As<MbContour>()));
      g_math.ReleaseContour(n->As<MbContour>());
    }
    loops.Clear();
    return out;
  };
  for (double d : {3.0, 1.0, 20.0}) {
    SCOPED_TRACE(d);
    double freshLoss = 0;
    std::vector<std::uint64_t> single;
    std::vector<std::vector<std::uint64_t>> all;
    {
      rk::OffsetLoss loss;
      MbContour* one = rk::OffsetContour(k, d);
      single = Bits(one);
      g_math.ReleaseContour(one);
      CNodeList loops;
      rk::OffsetContourAll(k, d, loops);
      all = allBits(loops);
      freshLoss = loss.Dropped();
    }
    if (d == 3.0) { EXPECT_EQ(all.size(), 2u); }
    for (bool allFirst : {false, true}) {
      rk::OffsetMemo memo;
      rk::OffsetLoss loss;
      for (int round = 0; round < 2; ++round) {
        CNodeList loops;
        if (allFirst) {
          rk::OffsetContourAll(k, d, loops);
          EXPECT_EQ(allBits(loops), all);
        }
        MbContour* one = rk::OffsetContour(k, d);
        EXPECT_EQ(Bits(one), single);
        g_math.ReleaseContour(one);
        if (!allFirst) {
          rk::OffsetContourAll(k, d, loops);
          EXPECT_EQ(allBits(loops), all);
        }
      }
      EXPECT_EQ(loss.Dropped(), 2 * freshLoss);
    }
  }
  g_math.ReleaseContour(k);
  FreeContour(outline);
}

// The same loop made again from its elements can come out with other last
// bits: an arc from a point straight left of its centre starts at +pi or
// -pi by the sign of a zero, a vertex computed twice moves by an ulp. The
// kept offset serves such a copy; a loop moved by a nanometre is another
// loop and gets its own offset.
TEST(RegionReuse, AKeptOffsetServesTheSameLoopMadeAgain) {
  // a slot whose left end is two arcs meeting at (-8, y0)
  const auto slot = [](double y0, double dx) {
    CContour* c = NewContour();
    AddLine(c, 0, -8, kZ, 40 + dx, -8, kZ, 0);
    c->elements.Append(NewArc(40 + dx, 0, 8, 40 + dx, -8, 40 + dx, 8, kZ, -1, 0));
    AddLine(c, 40 + dx, 8, kZ, 0, 8, kZ, 0);
    c->elements.Append(NewArc(0, 0, 8, 0, 8, -8, y0, kZ, -1, 0));
    c->elements.Append(NewArc(0, 0, 8, -8, y0, 0, -8, kZ, -1, 0));
    return c;
  };
  const double ulps = std::nextafter(std::nextafter(40.0, 41.0), 41.0) - 40.0;
  struct Case {
    const char* name;
    double y0, dx;
    bool served;
  };
  const Case cases[] = {
      {"arcs meeting at -0 (a start angle of -pi)", -0.0, 0.0, true},
      {"the right end two ulps further", 0.0, ulps, true},
      {"the right end a nanometre further", 0.0, 1e-9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (double d : {3.0, -3.0}) {
      CContour* first = slot(0.0, 0.0);
      CContour* again = slot(c.y0, c.dx);
      MbContour* k1 = g_math.ToMbContour(first, 1);
      MbContour* k2 = g_math.ToMbContour(again, 1);
      ASSERT_NE(Bits(k1), Bits(k2));
      MbContour* fresh1 = rk::OffsetContour(k1, d);
      MbContour* fresh2 = rk::OffsetContour(k2, d);
      ASSERT_TRUE(fresh1 && fresh2);
      {
        rk::OffsetMemo memo;
        MbContour* o1 = rk::OffsetContour(k1, d);
        MbContour* o2 = rk::OffsetContour(k2, d);
        EXPECT_EQ(Bits(o1), Bits(fresh1)) << d;
        EXPECT_EQ(Bits(o2), Bits(c.served ? fresh1 : fresh2)) << d;
        g_math.ReleaseContour(o1);
        g_math.ReleaseContour(o2);
      }
      for (MbContour* k : {k1, k2, fresh1, fresh2}) g_math.ReleaseContour(k);
      FreeContour(first);
      FreeContour(again);
    }
  }
}

TEST(RegionReuse, OffsetMemosNest) {
  rk::OffsetMemo outer;
  {
    rk::OffsetMemo inner;
    EXPECT_EQ(rk::OffsetMemo::Current(), &inner);
  }
  EXPECT_EQ(rk::OffsetMemo::Current(), &outer);
}

TEST(RegionReuse, BoxesApartNeverHideAMeeting) {
  struct Case {
    const char* name;
    CContour* contour;
    double lx0, ly0, lx1, ly1;  // a probe line
    bool apart;                 // what the test should say
  };
  std::vector<Case> cases = {
      {"line far right of a circle", Circle(0, 0, 5), 20, -10, 20, 10, true},
      // the circle's crown at x = 5 lies at no element end
      {"line touching a circle's crown", Circle(0, 0, 5), 5, -10, 5, 10, false},
      {"line within the tolerance of the crown", Circle(0, 0, 5), 5 + 0.5 * g_Tolerance, -10, 5 + 0.5 * g_Tolerance,
       10, false},
      {"line over a slot's round end", Slot(0, 40, 0, 8), 47.9, -20, 47.9, 20, false},
      {"line past a slot's round end", Slot(0, 40, 0, 8), 48.5, -20, 48.5, 20, true},
      {"line below a polygon", Polygon({{0, 0}, {10, 0}, {10, 10}}), -5, -1, 15, -1, true},
      {"line along a polygon's edge", Polygon({{0, 0}, {10, 0}, {10, 10}}), -5, 0, 15, 0, false},
  };
  for (Case& c : cases) {
    MbContour* line = rk::MakeLineContour(c.lx0, c.ly0, c.lx1, c.ly1);
    const bool apart = KernelCopies::Apart(c.contour, line, g_Tolerance);
    EXPECT_EQ(apart, c.apart) << c.name;
    MbContour* k = g_math.ToMbContour(c.contour, 1);
    CNodeList ta, xy;
    const int meetings = rk::ContourCrossPoints(k, line, ta, xy, true);
    if (apart) {
      EXPECT_EQ(meetings, 0) << c.name;
    }
    g_math.ReleaseContour(k);
    g_math.ReleaseContour(line);
    FreeContour(c.contour);
  }
}

TEST(RegionReuse, KernelCopiesAreMadeOncePerContour) {
  CContour* c = Circle(3, 4, 2);
  KernelCopies copies;
  MbContour* first = copies.Of(c);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(copies.Of(c), first);
  MbContour* fresh = g_math.ToMbContour(c, 1);
  EXPECT_EQ(Bits(first), Bits(fresh));
  g_math.ReleaseContour(fresh);
  copies.Forget(c);
  EXPECT_NE(copies.Of(c), nullptr);
  FreeContour(c);
}

}  // namespace

namespace {

// The guard's island index changes which islands a test looks at, never the
// answer: a plate with a grid of islands (round and square, some touching
// the outline's side), sealed and not, asked at points all over it.
TEST(RegionReuse, SealedGuardAnswersAsBefore) {
  RegionWallGuard plain, sealed;
  std::vector<CContour*> walls;
  walls.push_back(Polygon({{0, 0}, {120, 0}, {120, 90}, {0, 90}}));
  plain.AddOutline(walls.back());
  sealed.AddOutline(walls.back());
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) {
      const double cx = 12 + 19 * i, cy = 12 + 22 * j;
      walls.push_back((i + j) % 2 ? Circle(cx, cy, 4 + (i % 3)) : Polygon({{cx - 5, cy - 4}, {cx + 5, cy - 4}, {cx + 5, cy + 4}, {cx - 5, cy + 4}}));
      plain.AddIsland(walls.back());
      sealed.AddIsland(walls.back());
    }
  sealed.Seal();
  int allowed = 0, forbidden = 0;
  for (double clearance : {0.0, 2.5, 5.0, 11.0})
    for (double x = -8; x <= 128; x += 0.7)
      for (double y = -8; y <= 98; y += 0.9) {
        const bool a = plain.Allows(x, y, clearance);
        ASSERT_EQ(a, sealed.Allows(x, y, clearance)) << x << ", " << y << " clearance " << clearance;
        (a ? allowed : forbidden)++;
      }
  EXPECT_GT(allowed, 1000);
  EXPECT_GT(forbidden, 1000);
  for (CContour* c : walls) FreeContour(c);
}

}  // namespace
