// The program record in a real host document, and the playback sampling of
// straight and arc moves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/Globals.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/Sampling.h"
#include "ncout/WordFrames.h"
#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/ui/UiDriver.h"
#include "shell/DocumentStore.h"
#include "shell/HostConnection.h"
#include "tests/support/HostDocumentFixture.h"

namespace {

using namespace zavek::host;

// Stores a program record in a host document and reads it back, then checks how moves are cut into
// points for playback and display. The record passes from one program object to another through
// the document, and the store is also filled by hand to try values of other types. In the sampling
// tests a frame builds its elements first, then adds its points to an array the caller must free.
// The last test records the calls that frames make to the simulation engine when their turn
// begins.
class ProgramRecordTest : public testsupport::HostDocumentTest {
 protected:
  // The opening helper can fail with a fatal assertion, which would leave only the helper, so the
  // macro stops SetUp as well. The units are zeroed because the test later expects them to have
  // come from the record.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenHostDocument("progrec", false));
    ModalState.nUnits = 0;
    ModalState.dUnits = 0;
  }
  void TearDown() override {
    CloseHostDocument();
    ModalState.nUnits = 0;
    ModalState.dUnits = 0;
  }
};

TEST_F(ProgramRecordTest, RoundTripAndConversions) {
  CPROGRAM missing;
  EXPECT_FALSE(missing.Load());
  EXPECT_EQ(missing.KoffVelosity, 1000.0);
  EXPECT_TRUE(missing.isPathHide);

  // KoffVelosity and isPathHide get values unlike the defaults seen above, 1000 and true, so a
  // field lost on the way would show.
  CPROGRAM saved;
  saved.nINCH = 2;
  saved.Transparency = 35;
  saved.Accuracy = 0.25;
  saved.KoffVelosity = 40;
  saved.isToolHide = true;
  saved.isPathHide = false;
  saved.indCODE = 1;
  ASSERT_TRUE(saved.Save());
  CPROGRAM loaded;
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.nINCH, 2);
  EXPECT_EQ(loaded.Transparency, 35);
  EXPECT_EQ(loaded.Accuracy, 0.25);
  EXPECT_EQ(loaded.KoffVelosity, 40);
  EXPECT_TRUE(loaded.isToolHide);
  EXPECT_FALSE(loaded.isPathHide);
  EXPECT_EQ(loaded.indCODE, 1);
  EXPECT_EQ(ModalState.nUnits, 2);
  EXPECT_EQ(ModalState.dUnits, 2.0);

  // Values of other types are converted; a missing value keeps the field.
  {
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(kProgramRecordKey)));
    store.AppendDouble(1.0, Bstr(u"nINCH"));
    store.AppendInt(12, Bstr(u"Transparency"));
    store.AppendInt(-1, Bstr(u"isToolHide"));
    store.AppendText(Bstr(u"x"), Bstr(u"indCODE"));
    ASSERT_TRUE(store.Commit());
  }
  CPROGRAM partial;
  // Set before loading so a kept value can be told from a read one: the text x gives no number and
  // 3 stays.
  partial.indCODE = 3;
  ASSERT_TRUE(partial.Load());
  EXPECT_EQ(partial.nINCH, 1);
  EXPECT_EQ(partial.Transparency, 12.0);
  EXPECT_TRUE(partial.isToolHide);
  // The default, not the 40 saved earlier: the record opened for writing replaced the old one
  // instead of adding to it.
  EXPECT_EQ(partial.KoffVelosity, 1000.0);
  EXPECT_EQ(partial.indCODE, 3);

  // A copy shares the frames.
  CCadre_M30 frame;
  // The program only borrows the pointer; the frame is a local, so nothing may delete it through
  // either copy.
  partial.arCadres.AddPtr(&frame);
  CPROGRAM copy;
  copy = partial;
  ASSERT_EQ(copy.arCadres.Count(), 1u);
  EXPECT_EQ(copy.arCadres[0], &frame);
  EXPECT_EQ(copy.nINCH, 1);
}

// ---- sampling ------------------------------------------------------------------

class SamplingTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOutputWorld(); }
  void TearDown() override {
    FreeSamples(samples);
    ResetOutputWorld();
  }
  CCountedArray<CountedPoint3D*> samples{64};
};

TEST_F(SamplingTest, FeedAndRapidSteps) {
  EXPECT_DOUBLE_EQ(FeedStepLength(600, 2), 0.5);
  EXPECT_DOUBLE_EQ(RapidStepLength(10, 1), 10 * 25.0 / 60);
  CCadre_LineG01 feed(0, 0, 0, 10, 0, 0, 600, false, false, false);
  feed.BuildUnits();
  feed.speedFactor = 2;
  feed.SampleMotion3D(samples);
  // Length 10 in steps of 0.5 gives 20 points. The first lies one step past the start, so the
  // start itself is left out, and the last lies on the end.
  EXPECT_EQ(feed.nSamples, 20);
  EXPECT_DOUBLE_EQ(feed.stepFeed, 0.5);
  EXPECT_DOUBLE_EQ(samples[0]->x, 0.5);
  EXPECT_DOUBLE_EQ(samples[19]->x, 10);
  // Rapid moves step at a quarter of the rapid speed.
  CCadre_LineG01 rapid(10, 0, 0, 10, 0, 100, -1, true, false, false);
  rapid.BuildUnits();
  rapid.SampleMotion3D(samples);
  EXPECT_DOUBLE_EQ(rapid.stepRapid, 10 * 0.25 * 25.0 / 60);
  // The step is 10 * 0.25 * 25 / 60, about 1.042, so a length of 100 gives about 96 points; the
  // margin of 1 allows for rounding to whole steps.
  EXPECT_NEAR(rapid.nSamples, 100 / rapid.stepRapid, 1.0);
  // A frame without elements gives no samples.
  CCadre_M30 none;
  // Preset to 5 so that the 0 below shows the count being overwritten.
  none.nSamples = 5;
  none.SampleMotion3D(samples);
  EXPECT_EQ(none.nSamples, 0);
}

TEST_F(SamplingTest, ArcAfterLineDropsTheSharedPoint) {
  CCadre_LineG01 line(0, 0, 0, 10, 0, 0, 600, false, false, false);
  line.BuildUnits();
  line.SampleMotion3D(samples);
  const std::uint32_t before = samples.Count();
  // A half turn from (10, 0) to (-10, 0) about the origin, clockwise.
  CCadre_ArcG02 arc(0, 0, 0, 0, 10, 10, 0, 0, -10, 0, 0, 600, false);
  arc.BuildUnits();
  arc.SampleMotion3D(samples);
  ASSERT_GT(arc.nSamples, 2);
  EXPECT_EQ(samples.Count(), before + arc.nSamples);
  const CountedPoint3D* first = samples[before];
  // (10, 0) is where the line ended and is already in the array, so the arc must begin with its
  // next point.
  EXPECT_FALSE(std::fabs(first->x - 10) < 1e-6 && std::fabs(first->y) < 1e-6);
  for (std::uint32_t k = before; k < samples.Count(); ++k)
    EXPECT_NEAR(std::hypot(samples[k]->x, samples[k]->y), 10, 1e-9);
  const CountedPoint3D* last = samples[samples.Count() - 1];
  EXPECT_NEAR(last->x, -10, 1e-9);
  // Clockwise from (10, 0): through negative y.
  EXPECT_LT(samples[before + arc.nSamples / 2]->y, 0);

  // Plane samples of the same moves, without the shared point either.
  CCountedArray<CountedPoint> plane(64);
  line.SampleMotion2D(plane);
  const std::uint32_t planeBefore = plane.Count();
  arc.SampleMotion2D(plane);
  EXPECT_EQ(plane.Count(), planeBefore + arc.nSamples);
}

TEST_F(SamplingTest, DisplayPointsAndArcParts) {
  CCadre_LineG01 line(0, 0, 0, 10, 0, 0, 600, true, false, false);
  line.BuildUnits();
  struct Case {
    int mark;
    std::int32_t colour;
  } cases[] = {{0, NcFrameSettings().ColorRapidPath}, {11, NcFrameSettings().ColorPathMarked}, {12, 255}};
  for (const Case& c : cases) {
    line.nMark = c.mark;
    CCountedArray<CountedPoint3D*> points(4);
    line.SamplePoints(points);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0]->tag, c.colour);
    EXPECT_DOUBLE_EQ(points[1]->x, 10);
    FreeSamples(points);
  }
  // Chord tolerance 0.1 on radius 10: b = sqrt(1.99) / 10.
  EXPECT_EQ(ArcTurnParts(10, 0.1), static_cast<int>(g_Pi / std::asin(std::sqrt(1.99) / 10) + 1e-6));
  // The radius is smaller than the tolerance, so the chord formula has no real root (0.0001 -
  // 0.0081 is negative) and the answer is 10 parts. Radius 10 gives 22.
  EXPECT_EQ(ArcTurnParts(0.01, 0.1), 10);
  CCadre_ArcG02 arc(0, 0, 0, 0, 10, 10, 0, 0, -10, 0, 0, 600, false);
  arc.BuildUnits();
  CCountedArray<CountedPoint3D*> points(16);
  ArcSamplePoints(&arc, points, 10);
  EXPECT_GE(points.Count(), static_cast<std::uint32_t>(ArcTurnParts(10, 0.1) / 2));
  FreeSamples(points);
}

// The simulation's calls when a frame's turn begins.
class RecordingEngine : public ISimulationEngine {
 public:
  void ShowToolFeedSpeed(double f, double s, int tool) override {
    calls.push_back("show " + std::to_string(static_cast<int>(f)) + " " + std::to_string(static_cast<int>(s)) +
                    " " + std::to_string(tool));
  }
  void ChangeTool(int tool) override { calls.push_back("tool " + std::to_string(tool)); }
  void SetSpindleRunning(bool on, int) override { calls.push_back(on ? "spindle on" : "spindle off"); }
  void ReportCycleNotSimulated() override {}
  void HighlightProgramLines(IUnknown*, int, int, bool) override {}
  std::vector<std::string> calls;
};

TEST_F(SamplingTest, TurnBeginsShowTheMachineState) {
  RecordingEngine engine;
  CCadre_T tool(2, 3);
  tool.F = 100;
  tool.S = 1000;
  tool.nTool = 2;
  CCadre_M3 on;
  on.nTool = 2;
  on.S = 1000;
  on.F = 100;
  CCadre_M5 off;
  off.S = 1000;
  off.F = 100;
  CCadre_M30 end;
  end.nSamples = 4;
  tool.BeginSimulation(&engine);
  on.BeginSimulation(&engine);
  off.BeginSimulation(&engine);
  // M30 makes no recorded call, it only returns its sample count of 4. The stop frame was given no
  // tool, and its line ends in -1.
  EXPECT_EQ(end.BeginSimulation(&engine), 4);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"show 100 1000 2", "tool 2", "spindle on", "show 100 1000 2",
                                                    "spindle off", "show 100 1000 -1"}));
}

} // namespace
