#pragma once
// What the benches that run the host program on jobs share: their work
// folder, the example job they build their jobs from, whether FreeCAD is
// there to run beside them, and a job run with its peak memory and step times.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

// The process run to its end with its output in a file; its own peak memory.
inline bool RunMeasured(const std::vector<std::string>& argv, const std::string& outFile, std::string& out,
                        double& peakMb) {
  const pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  while (wait4(pid, &status, 0, &u) < 0)
    if (errno != EINTR)
      return false;
  peakMb = u.ru_maxrss / 1024.0;
  std::ifstream in(outFile);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The wall time of the job's step (seconds; the nth such step, from 0), from
// its --times line; -1 when it printed none.
inline double StepSeconds(const std::string& out, const std::string& step, int nth = 0) {
  size_t at = out.find("> " + step + "\n");
  for (int k = 0; k < nth && at != std::string::npos; ++k)
    at = out.find("> " + step + "\n", at + 1);
  const size_t time = at == std::string::npos ? at : out.find("step time: wall ", at);
  return time == std::string::npos ? -1 : std::atof(out.c_str() + time + 16) / 1000.0;
}

}  // namespace benchjobs
