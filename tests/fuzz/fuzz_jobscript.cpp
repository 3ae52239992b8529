// Fuzz target: the job script reader on any text. A text is either steps or
// a JobError naming a line of it; nothing else may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/JobScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto steps = zavek::host::ParseJobScript(text, "fuzz.job");
    for (const auto& step : steps)
      if (step.words.empty() || step.line < 1) std::abort();
  } catch (const zavek::host::JobError& e) {
    if (e.Line() < 0) std::abort();
  }
  return 0;
}
