// The time limit of long kernel work reaches inside the kernel's runs: a
// Boolean, a sheet cut or a section whose limit passes while it runs stops
// and gives no result (never a part of one), and the same call with the
// limit taken off gives the whole result. The limit is made to pass at a
// count of its checks, so that no test depends on the machine's speed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/SolidTestSupport.h"

using namespace kerneltest;

namespace {

// A plate 100 x 80 x 20 less a grid of 4 x 3 round holes of radius 4 and
// 10 deep: enough faces for the kernel to poll the limit many times in one
// run.
SolidPtr Plate() {
  SolidPtr plate = Box(0, 0, 0, 100, 80, 20);
  std::vector<SolidPtr> holes;
  std::vector<const MbSolid*> tools;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      holes.emplace_back(MakeCylinderSolid(MbPlacement3D({20.0 + 20 * i, 20.0 + 20 * j, 10}, {0, 0, 1}, {1, 0, 0}),
                                           4, 11, kNames));
      tools.push_back(holes.back().get());
    }
  MbSolid* result = nullptr;
  EXPECT_EQ(BooleanResult(*plate, tools, bo_Difference, kNames, result), rt_Success);
  return SolidPtr(result);
}

// A call's solid judged: false with nothing made on a failure, true with
// the volume checked.
bool JudgedSolid(MbResultType code, MbSolid* made, double volume, std::string& wrong) {
  const SolidPtr result(made);
  if (code != rt_Success) {
    if (result) wrong = "a result beside a failure";
    return false;
  }
  if (!result || std::fabs(result->Volume() - volume) > 1e-3 * volume) wrong = "a wrong volume";
  return true;
}

struct KernelRun {
  const char* name;
  // The call; true with its whole result checked, false when it gave none.
  std::function<bool(const MbSolid& plate, std::string& wrong)> call;
};

const KernelRun kRuns[] = {
    {"difference",
     [](const MbSolid& plate, std::string& wrong) {
       SolidPtr cutter = Box(10, 10, 15, 90, 70, 30);
       MbSolid* r = nullptr;
       const MbResultType code = BooleanResult(plate, *cutter, bo_Difference, kNames, r);
       // 100 x 80 x 20 less 12 holes 10 deep, less the 80 x 60 x 5 over them
       // (the holes reach up into it)
       const double holes = 12 * kPi * 16 * 10;
       return JudgedSolid(code, r, 100.0 * 80 * 20 - holes + 12 * kPi * 16 * 5 - 80.0 * 60 * 5, wrong);
     }},
    {"sheet cut",
     [](const MbSolid& plate, std::string& wrong) {
       MbContour square;
       const MbCartPoint p[4] = {{-10, -10}, {110, -10}, {110, 90}, {-10, 90}};
       for (int i = 0; i < 4; ++i) square.AddSegment(new MbLineSegment(p[i], p[(i + 1) % 4]));
       SolidPtr sheet(MakePlanarSheet(MbPlacement3D({0, 0, 15}, {0, 0, 1}, {1, 0, 0}), square, kNames));
       if (!sheet) {
         wrong = "no sheet";
         return true;
       }
       MbSolid* r = nullptr;
       const MbResultType code = TruncateSolid(plate, *sheet, true, kNames, r);
       // the slab above Z 15 less the holes' tops
       return JudgedSolid(code, r, 100.0 * 80 * 5 - 12 * kPi * 16 * 5, wrong);
     }},
    {"section",
     [](const MbSolid& plate, std::string& wrong) {
       std::vector<MbSectionCurve> curves;
       if (!SectionCurves(plate, MbPlacement3D({0, 0, 15}, {0, 0, 1}, {1, 0, 0}), 0.01, curves)) {
         if (!curves.empty()) wrong = "curves beside a failure";
         return false;
       }
       // the plate's four sides and the twelve holes' circles (each one
       // curve or two)
       if (curves.size() < 16 || curves.size() > 28) wrong = std::to_string(curves.size()) + " curves";
       return true;
     }},
};

}  // namespace

TEST(KernelWorkLimit, ARunWhoseLimitPassesInsideItGivesNothing) {
  const SolidPtr plate = Plate();
  ASSERT_TRUE(plate);
  for (const KernelRun& run : kRuns) {
    SCOPED_TRACE(run.name);
    std::string wrong;
    MbSetWorkTimeLimit(0);
    EXPECT_TRUE(run.call(*plate, wrong));
    EXPECT_EQ(wrong, "");
    // The layer's own code checks the limit a few times before it hands a
    // run to the kernel; the kernel polls it many more times while it runs
    // (a section at least once for each of the plate's 18 faces). Past the
    // first checks the limit passes inside the run, which stops.
    for (long long checks : {1, 2, 3, 8, 16}) {
      SCOPED_TRACE(checks);
      MbSetWorkCheckLimit(checks);
      EXPECT_FALSE(run.call(*plate, wrong));
      EXPECT_EQ(wrong, "");
      EXPECT_TRUE(MbWorkTimedOut());
    }
    // A limit that passes anywhere gives the whole result or nothing.
    for (long long checks = 1; checks < 4000; checks = checks * 3 / 2 + 1) {
      MbSetWorkCheckLimit(checks);
      run.call(*plate, wrong);
      EXPECT_EQ(wrong, "") << checks << " checks";
    }
    // Taken off, the limit stops nothing.
    MbSetWorkTimeLimit(0);
    EXPECT_FALSE(MbWorkTimedOut());
    EXPECT_TRUE(run.call(*plate, wrong));
    EXPECT_EQ(wrong, "");
  }
}

TEST(KernelWorkLimit, ATimeLimitPassesAndIsTakenOff) {
  MbSetWorkTimeLimit(0);
  EXPECT_FALSE(MbWorkTimedOut());
  MbSetWorkTimeLimit(3600);
  EXPECT_FALSE(MbWorkTimedOut());
  MbSetWorkTimeLimit(1e-9);  // passes within the millisecond
  const SolidPtr a = Box(0, 0, 0, 10, 10, 10), b = Box(5, 5, 5, 15, 15, 15);
  MbSolid* r = nullptr;
  while (!MbWorkTimedOut()) {
  }
  EXPECT_NE(BooleanResult(*a, *b, bo_Union, kNames, r), rt_Success);
  EXPECT_EQ(r, nullptr);
  MbSetWorkCheckLimit(0);
  EXPECT_FALSE(MbWorkTimedOut());
  EXPECT_EQ(BooleanResult(*a, *b, bo_Union, kNames, r), rt_Success);
  SolidPtr united(r);
  ASSERT_TRUE(united);
  EXPECT_NEAR(united->Volume(), 2000 - 125, 1e-6);
}
