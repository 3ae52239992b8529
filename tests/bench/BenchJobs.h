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

// The job steps that open the part and give it the NC system (its origin at
// the height z), the ISO postprocessor and the setup: a box stock of the
// part's size moved 2 mm up (its top 2 mm over the part's, its bottom 2 mm
// over the part's bottom, so a comparison of stock and part shows the
// part's lowest 2 mm as cut too deep), the safety planes and an end mill
// D10 in position 1.
inline std::string SetupJobText(const std::string& part, int z) {
  return "open " + part + "\nlcs \"ЛСК ЗАВЕК\" 0 0 " + std::to_string(z) +
     "\n"
     "addin load\n"
     "panel set \"Система координат\" \"ЛСК ЗАВЕК\"\n"
     "panel set \"Система ЗАВЕК\" ISO_Fanuc\n"
     "panel ok\n"
     "command 30\n"
     "panel set \"Способ задания заготовки\" 10004\n"
     "panel set \"Список форм заготовки\" 0\n"
     "panel press \"По габаритам детали\"\n"
     "panel set \"Форма заготовки/Смещение по осям: Z\" 2\n"
     "panel set \"Z плоскости безопасности\" 30\n"
     "panel set \"Z плоскости отвода\" 100\n"
     "panel set \"Число позиций\" 2\n"
     "panel set \"Таблица инструментов\" 1\n"
     "panel press \"Таблица инструментов/10651\"\n"
     "panel ok\n"
     "dialog set 100 \"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы концевые/Фреза концевая D10 ГОСТ 17025-71\"\n"
     "dialog ok\n"
     "command 1\n";
}

// The arched example part's 3D-surface finish at a 0.05 mm step (end mill
// D10) written to ${OUT}/surface.nc, then command 12's panel set to play it
// at speed factor 1000 (started; the caller adds the rest of the panel's
// steps and the command).
inline std::string SurfaceFinishJobText(const std::string& part) {
  return SetupJobText(part, 25) +
         "panel set \"Таблица инструментов\" 0\n"
         "panel pick curved\n"
         "panel press \" Параметры цикла... \"\n"
         "panel ok\n"
         "dialog set 200 0.05\n"
         "dialog ok\n"
         "command 6\n"
         "panel press \" Сохранить в файл... \"\n"
         "panel ok\n"
         "file ${OUT}/surface.nc\n"
         "command 10\n"
         "panel set \"Коэфф. скорости\" 1000\n"
         "panel set \"Управление процессом визуализации\" 10051\n";
}

}  // namespace benchjobs
