#pragma once
// What the hole and thread operation tests share.
#include <gtest/gtest.h>

#include <TopoDS_Shape.hxx>

#include <string>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "tests/operation/OperationTestSupport.h"
#include "tests/support/ShapeFile.h"

namespace holetest {

// The operation tests' host with the NC origin on the top face of the
// example part with holes (world z 20); the plan's turns, the kernel's
// records and the NC system are let go after the test.
class HolePartTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 20, ax, ay, az);
  }
  void TearDown() override {
    plan->turns.clear();
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
    OperationTest::TearDown();
  }
};

// A new operation of the kind as the plan's only turn, quiet, on tool
// position 0, on the NC system of the part with holes.
template <class Operation>
class HoleOperationTest : public HolePartTest {
 protected:
  void SetUp() override {
    HolePartTest::SetUp();
    op = new Operation();
    op->nToolPosition = 0;
    op->isQuiet = true;
    plan->turns = {op};
  }
  void TearDown() override {
    plan->turns.clear();
    delete op;
    HolePartTest::TearDown();
  }

  Operation* op = nullptr;
};

// The shipped example part with holes (a block 20 thick, its top at world
// z 20), read from the stage.
inline ::testing::AssertionResult ReadHolesPart(TopoDS_Shape& shape) {
  return testsupport::ReadStepFile(std::string(ZAVEK_STAGE_DIR) + "/examples/parts/holes.step", shape);
}

// Reads the shipped ISO_Fanuc postprocessor into pp; false when it cannot.
inline bool ReadFanuc(CPostProcessor& pp) {
  pp.name = u"ISO_Fanuc";
  pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
  return pp.Read();
}

// Reads the shipped ISO_Fanuc postprocessor into pp as the setup's own (its
// machine cycles and its templates): the setup hands out pp while it reads,
// and nothing after; false when it cannot be read.
inline bool ReadFanucAsSetupPost(CPostProcessor& pp) {
  SetSetupPostProcessorProvider([&pp]() { return &pp; });
  const bool read = ReadFanuc(pp);
  SetSetupPostProcessorProvider(nullptr);
  return read;
}

}  // namespace holetest
