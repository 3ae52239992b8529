// Fuzz target: the statement reader, the old block reader and the key lines
// on any section text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma operator drops the returned old sink and yields true, so the static initializer
  // installs the silent sink once per process.
  static bool quiet = (SetPostMessageSink([](PostMessageKind, const std::u16string&) {}), true);
  (void)quiet;
  if (size > kPostProcessorMaxBytes) size = kPostProcessorMaxBytes;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = zavek::os::Cp1251ToUtf16(bytes);
  for (const char* version : {"18", "17"}) {
    // A fresh processor serves each version. The globals are reset while pp is still alive, before
    // the next pass installs its own.
    CPostProcessor pp;
    pp.VERSION = version;
    pp.ParseMachineCycles(u"BEGIN_MACHINE_CYCLES" + text);
    pp.InstallGlobals();
    ResetPostProcessorGlobals();
  }
  CYCLE_DEFINITION cycle;
  cycle.ReadDefinition(text);
  CPostProcessor::ReadKey(text, u"VERSION");
  // Emptied so that no table entry carries over into the next input.
  g_SelectTables.clear();
  return 0;
}
