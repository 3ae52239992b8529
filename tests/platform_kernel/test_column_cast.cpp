// The spans of a solid along vertical lines through cell centres, cast
// through its triangulation: every piece of material each line passes
// through, at its levels, each point on a shared edge counted once.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbColumnCast.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/support/ShapeFile.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeflection = 0.0005;

std::unique_ptr<MbSolid> Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return std::unique_ptr<MbSolid>(MakeBoxSolid(MbCartPoint3D(x0, y0, z0), MbCartPoint3D(x1, y1, z1), MbSNameMaker(1)));
}

std::unique_ptr<MbSolid> Combine(const MbSolid& a, const MbSolid& b, MbBooleanOp op) {
  MbSolid* r = nullptr;
  EXPECT_EQ(BooleanResult(a, b, op, MbSNameMaker(1), r), rt_Success);
  return std::unique_ptr<MbSolid>(r);
}

// The spans of the cell whose centre is nearest (x, y).
std::vector<std::pair<double, double>> SpansAt(const MbColumnSpans& s, double x, double y) {
  const int i = static_cast<int>(std::floor((x - s.grid.x0) / s.grid.cell));
  const int j = static_cast<int>(std::floor((y - s.grid.y0) / s.grid.cell));
  const std::size_t k = static_cast<std::size_t>(j) * s.grid.nx + i;
  std::vector<std::pair<double, double>> out;
  for (std::size_t n = 0; n < s.SpanCount(k); ++n) out.push_back({s.Spans(k)[2 * n], s.Spans(k)[2 * n + 1]});
  return out;
}

double Volume(const MbColumnSpans& s) {
  double v = 0;
  for (std::size_t n = 0; n < s.TotalSpans(); ++n) v += s.levels[2 * n + 1] - s.levels[2 * n];
  return v * s.grid.cell * s.grid.cell;
}

TEST(ColumnCast, EverySpanOfTheSolidAlongTheLineAtItsLevels) {
  // A block 20 x 12 x 8 with a horizontal hole of radius 2 along X at y 6,
  // z 4, and a second block floating 2 mm above it over x 0..5.
  auto block = Box(0, 0, 0, 20, 12, 8);
  std::unique_ptr<MbSolid> drum(
      MakeCylinderSolid(MbPlacement3D(MbCartPoint3D(-1, 6, 4), MbVector3D(1, 0, 0), MbVector3D(0, 1, 0)), 2, 22,
                        MbSNameMaker(1)));
  ASSERT_TRUE(drum);
  auto drilled = Combine(*block, *drum, bo_Difference);
  auto above = Box(0, 0, 10, 5, 12, 11);
  auto part = Combine(*drilled, *above, bo_Union);
  ASSERT_TRUE(part);
  MbColumnSpans spans;
  ASSERT_TRUE(MbSolidColumnSpans(*part, MbMatrix3D(), MakeColumnGrid(-1, -1, 44, 28, 0.5), kDeflection, spans));
  const double h = std::sqrt(4 - 0.25 * 0.25);  // half the hole's height at y 6.25
  struct Case {
    const char* where;
    double x, y;
    std::vector<std::pair<double, double>> expected;
  } cases[] = {
      {"outside", -0.75, 3, {}},
      {"solid block", 10.25, 1.25, {{0, 8}}},
      {"over the hole", 10.25, 6.25, {{0, 4 - h}, {4 + h, 8}}},
      {"under the floating block", 2.25, 1.25, {{0, 8}, {10, 11}}},
      {"hole and floating block", 2.25, 6.25, {{0, 4 - h}, {4 + h, 8}, {10, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const auto got = SpansAt(spans, c.x, c.y);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      EXPECT_NEAR(got[n].first, c.expected[n].first, 2 * kDeflection);
      EXPECT_NEAR(got[n].second, c.expected[n].second, 2 * kDeflection);
    }
  }
  // The volume of the whole: the block less the hole, plus the floating one.
  EXPECT_NEAR(Volume(spans), 20.0 * 12 * 8 - kPi * 4 * 20 + 5 * 12, 0.02 * 20 * 12 * 8);
}

TEST(ColumnCast, CentresOnEdgesAndDiagonalsAreCountedOnce) {
  // The box's sides and its faces' diagonals pass through cell centres: each
  // centre within the box meets each of its caps once (one span from 0 to
  // 3), each centre outside none, whichever triangle holds it.
  auto box = Box(0.25, 0.25, 0, 4.25, 4.25, 3);
  MbColumnSpans spans;
  ASSERT_TRUE(MbSolidColumnSpans(*box, MbMatrix3D(), MakeColumnGrid(0, 0, 10, 10, 0.5), kDeflection, spans));
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      const double x = (i + 0.5) * 0.5, y = (j + 0.5) * 0.5;
      const std::size_t k = static_cast<std::size_t>(j) * 10 + i;
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      if (x > 0.25 && x < 4.25 && y > 0.25 && y < 4.25) {
        ASSERT_EQ(spans.SpanCount(k), 1u);
        EXPECT_FLOAT_EQ(spans.Spans(k)[0], 0.0f);
        EXPECT_FLOAT_EQ(spans.Spans(k)[1], 3.0f);
      } else if (x < 0.25 || x > 4.25 || y < 0.25 || y > 4.25) {
        EXPECT_EQ(spans.SpanCount(k), 0u);
      } else {
        // On a side: all or nothing, never a piece.
        ASSERT_LE(spans.SpanCount(k), 1u);
        if (spans.SpanCount(k) == 1) {
          EXPECT_FLOAT_EQ(spans.Spans(k)[1] - spans.Spans(k)[0], 3.0f);
        }
      }
    }
}

TEST(ColumnCast, CurvedFacesAndTheSystemOfTheGrid) {
  // A sphere of radius 3 about (10, 20, 30), cast in a system moved by
  // (-10, -20, -30) and turned a quarter about Z: the spans lie about the
  // grid's origin, of the sphere's height at each centre.
  std::unique_ptr<MbSolid> ball(MakeSphereSolid(MbCartPoint3D(10, 20, 30), 3, MbSNameMaker(1)));
  ASSERT_TRUE(ball);
  MbMatrix3D into = MbMatrix3D::Rotation(MbCartPoint3D(0, 0, 0), MbVector3D(0, 0, 1), kPi / 2);
  for (int c = 0; c < 3; ++c)
    into.SetEl(c, 3, into.El(c, 0) * -10 + into.El(c, 1) * -20 + into.El(c, 2) * -30);
  MbColumnSpans spans;
  ASSERT_TRUE(MbSolidColumnSpans(*ball, into, MakeColumnGrid(-4, -4, 80, 80, 0.1), 0.002, spans));
  EXPECT_NEAR(Volume(spans), 4.0 / 3 * kPi * 27, 0.01 * 4.0 / 3 * kPi * 27);
  for (double x : {0.05, 1.05, 2.05, 2.85}) {
    const auto got = SpansAt(spans, x, 0.05);
    ASSERT_EQ(got.size(), 1u) << x;
    const double half = std::sqrt(9 - x * x - 0.05 * 0.05);
    EXPECT_NEAR(got[0].first, -half, 0.01) << x;
    EXPECT_NEAR(got[0].second, half, 0.01) << x;
  }
}

// A drafted wall's spline face whose outline holds a degenerated edge of no
// length where its two long edges meet: the mesher leaves it bare, and the
// cast takes it all the same.
TEST(ColumnCast, AFaceWithAPointEdgeInItsOutlineIsCast) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/clearance-spline-face-point-edge.brep", shape));
  std::unique_ptr<MbSolid> face(MbOcct::NewSolid(shape, MbSNameMaker(1)));
  ASSERT_TRUE(face);
  MbColumnSpans spans;
  EXPECT_TRUE(MbSolidColumnSpans(*face, MbMatrix3D(), MakeColumnGrid(-308.5, -154, 50, 80, 0.1), 0.003, spans));
}

TEST(ColumnCast, RefusesWhatItCannotCast) {
  auto box = Box(0, 0, 0, 1, 1, 1);
  MbColumnSpans spans;
  EXPECT_FALSE(MbSolidColumnSpans(*box, MbMatrix3D(), MakeColumnGrid(0, 0, 0, 5, 0.5), kDeflection, spans));
  EXPECT_FALSE(MbSolidColumnSpans(*box, MbMatrix3D(), MakeColumnGrid(0, 0, 5, 5, 0), kDeflection, spans));
  EXPECT_FALSE(MbSolidColumnSpans(*box, MbMatrix3D(), MakeColumnGrid(0, 0, 5, 5, 0.5), 0, spans));
  MbMatrix3D flat;
  flat.SetEl(2, 2, 0);
  EXPECT_FALSE(MbSolidColumnSpans(*box, flat, MakeColumnGrid(0, 0, 5, 5, 0.5), kDeflection, spans));
  EXPECT_TRUE(spans.levels.empty());
}

}  // namespace
