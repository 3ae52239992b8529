#pragma once
// What the benches that run the host program on jobs share: their work
// folder, the example job they build their jobs from, and whether FreeCAD
// is there to run beside them.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/Folders.h"
#include "platform/os/Process.h"

namespace benchjobs {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bench's work folder (made) and the staged example Z-level job; false,
// with the reason printed, when either is missing.
inline bool Prepare(const std::string& bench, const std::string& stage, std::string& work, std::string& model) {
  work = zavek::os::JoinPath(zavek::os::UserTempFolder(), bench);
  if (work.empty() || !zavek::os::MakeFolders(work)) {
    std::fprintf(stderr, "%s: no work folder\n", bench.c_str());
    return false;
  }
  model = ReadText(stage + "/examples/jobs/zlevel.job");
  if (model.empty()) {
    std::fprintf(stderr, "%s: no %s/examples/jobs/zlevel.job\n", bench.c_str(), stage.c_str());
    return false;
  }
  return true;
}

inline bool FreecadInstalled() {
  zavek::os::ProcessOptions probe;
  probe.program = "freecadcmd";
  probe.args = {"--version"};
  probe.timeoutMs = 60000;
  return zavek::os::RunProcess(probe).started;
}

}  // namespace benchjobs
