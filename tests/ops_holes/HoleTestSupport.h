#pragma once
// What the hole and thread operation tests share.
#include <string>

#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"

namespace holetest {

// Reads the shipped ISO_Fanuc postprocessor into pp; false when it cannot.
inline bool ReadFanuc(CPostProcessor& pp) {
  pp.name = u"ISO_Fanuc";
  pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3");
  return pp.Read();
}

}  // namespace holetest
