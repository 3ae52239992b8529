#pragma once
// What the hole and thread operation tests share.
#include <gtest/gtest.h>

#include <TopoDS_Shape.hxx>

#include <string>

#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "tests/support/ShapeFile.h"

namespace holetest {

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

}  // namespace holetest
