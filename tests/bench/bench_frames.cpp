// The NC program as a user gets it: the host program runs the array job (the
// example plate's Z-level roughing copied n x n by the toolpath array, the
// copies written out as moves, not subprogram calls) and command 10 builds
// the frames of the plan, writes them through the ISO sample postprocessor
// and saves the file. Printed per grid: the lines of the file, command 10's
// own wall time and its rate, the job's peak memory, and where FreeCAD is
// installed its LinuxCNC postprocessor on the same moves (read back from the
// file) with its rate, peak memory and the ratio of the rates. Then the
// array panel as the user edits it: the same job with four more changes of
// the grid in the panel (a step there and back, a count down and up), and
// the time one change costs (the difference of the panel's command over
// four; FreeCAD has no such panel).
//
//   bench_frames [--runs N] [--no-freecad] [--keep] [--grid n]...
//
// Default grids: 30 x 30 and 45 x 45 places, 100 mm apart along X, 80 mm
// along Y.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "platform/os/Folders.h"
#include "platform/os/Process.h"

namespace {

// Replaces the line of the job that starts with key by the given one (the
// first such line at or after from); false without one.
bool ReplaceLine(std::string& job, const std::string& key, const std::string& line, size_t from = 0) {
  const size_t at = job.find(key, from);
  if (at == std::string::npos) return false;
  job.replace(at, job.find('\n', at) - at, line);
  return true;
}

// The example array job with an n x n grid written as moves, its NC file to
// the given path; the edit left with Cancel and the save are left out.
std::string MakeJob(std::string job, int n, const std::string& nc) {
  const std::string grid = "panel set \"Число копий по X\" 2";
  const size_t at = job.find(grid);
  if (at == std::string::npos) return {};
  bool ok = ReplaceLine(job, grid, "panel set \"Число копий по X\" " + std::to_string(n), at) &&
            ReplaceLine(job, "panel set \"Число копий по Y\" 3", "panel set \"Число копий по Y\" " + std::to_string(n),
                        at) &&
            ReplaceLine(job, "panel set \"Вкл. подпрограммы\" 1", "panel set \"Вкл. подпрограммы\" 0", at);
  const size_t edit = job.find("# The array edited again");
  const size_t program = job.find("# The NC program");
  if (!ok || edit == std::string::npos || program == std::string::npos) return {};
  job.erase(edit, program - edit);
  ok = ReplaceLine(job, "file ${OUT}/plate-array.nc", "file " + nc) &&
       ReplaceLine(job, "expect file ${OUT}/plate-array.nc", "expect file " + nc);
  const size_t save = job.find("\nsave ");
  if (!ok || save == std::string::npos) return {};
  job.erase(save + 1);
  return job;
}

// The job with four more changes of the grid in the array's panel.
std::string WithPanelChanges(std::string job, int n) {
  const std::string after = "panel set \"Шаг по Y\" 80\n";
  const size_t at = job.find(after);
  if (at == std::string::npos) return {};
  job.insert(at + after.size(), "panel set \"Шаг по X\" 101\npanel set \"Шаг по X\" 100\npanel set \"Число копий по Y\" " +
                                    std::to_string(std::max(1, n - 1)) + "\npanel set \"Число копий по Y\" " +
                                    std::to_string(n) + "\n");
  return job;
}

struct ZavekRun {
  bool ok = false;
  double panelSeconds = -1;    // the array command's wall time (its panel and OK)
  double commandSeconds = -1;  // command 10's own wall time
  double peakMb = -1;          // the job's peak resident memory
};

// Run as "bench_frames --child <program> <args...>": runs the program and
// prints its peak memory (this process has no other child).
int RunChild(int argc, char** argv) {
  zavek::os::ProcessOptions o;
  o.program = argv[2];
  for (int i = 3; i < argc; ++i) o.args.push_back(argv[i]);
  o.timeoutMs = 60 * 60 * 1000;
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  std::fwrite(r.err.data(), 1, r.err.size(), stderr);
  std::printf("\nCHILD_PEAK_KB %ld\n", u.ru_maxrss);
  return r.Succeeded() ? 0 : 1;
}

ZavekRun RunZavek(const std::string& self, const std::string& job, const std::string& out) {
  zavek::os::ProcessOptions o;
  o.program = self;
  o.args = {"--child", ZAVEK_BENCH_PROGRAM, "--batch", "--times", "--out", out, job};
  o.timeoutMs = 60 * 60 * 1000;
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  ZavekRun run;
  run.ok = r.Succeeded() && r.out.find("job done") != std::string::npos;
  if (!run.ok) {
    std::fprintf(stderr, "job %s failed:\n%s\n%s\n", job.c_str(), r.out.substr(0, 4000).c_str(),
                 r.err.substr(0, 4000).c_str());
    return run;
  }
  const size_t step = r.out.find("> command 10\n");
  const size_t time = step == std::string::npos ? step : r.out.find("step time: wall ", step);
  if (time != std::string::npos) run.commandSeconds = std::atof(r.out.c_str() + time + 16) / 1000.0;
  const size_t panel = r.out.rfind("> command 9\n");
  const size_t panelTime = panel == std::string::npos ? panel : r.out.find("step time: wall ", panel);
  if (panelTime != std::string::npos) run.panelSeconds = std::atof(r.out.c_str() + panelTime + 16) / 1000.0;
  const size_t peak = r.out.rfind("CHILD_PEAK_KB ");
  if (peak != std::string::npos) run.peakMb = std::atof(r.out.c_str() + peak + 14) / 1024.0;
  run.ok = run.commandSeconds >= 0;
  return run;
}

size_t CountLines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The moves of an NC program for FreeCAD's Path: one line a move with the
// position in full, the arc's centre words and the feed in mm/s (Path's unit).
// Returns the number of moves.
size_t WriteMoves(const std::string& nc, const std::string& path) {
  std::string out;
  int mode = -1;
  double pos[3] = {0, 0, 0}, feed = -1;
  size_t moves = 0;
  size_t start = 0;
  while (start < nc.size()) {
    size_t end = nc.find('\n', start);
    if (end == std::string::npos) end = nc.size();
    std::string line = nc.substr(start, end - start);
    start = end + 1;
    if (const size_t comment = line.find('('); comment != std::string::npos) line.erase(comment);
    bool moved = false;
    std::string centre;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (!std::isalpha(static_cast<unsigned char>(c))) continue;
      char* next = nullptr;
      const double v = std::strtod(line.c_str() + i + 1, &next);
      if (next == line.c_str() + i + 1) continue;
      i = static_cast<size_t>(next - line.c_str()) - 1;
      switch (c) {
        case 'G':
          if (v == 0 || v == 1 || v == 2 || v == 3) mode = static_cast<int>(v);
          break;
        case 'X': pos[0] = v; moved = true; break;
        case 'Y': pos[1] = v; moved = true; break;
        case 'Z': pos[2] = v; moved = true; break;
        case 'F': feed = v; break;
        case 'I': case 'J': case 'K': case 'R': {
          char word[48];
          std::snprintf(word, sizeof word, " %c%.4f", c, v);
          centre += word;
          break;
        }
        default: break;
      }
    }
    if (!moved || mode < 0) continue;
    char text[160];
    std::snprintf(text, sizeof text, "G%d X%.4f Y%.4f Z%.4f", mode, pos[0], pos[1], pos[2]);
    out += text;
    if (mode >= 2) out += centre;
    if (mode >= 1 && feed > 0) {
      std::snprintf(text, sizeof text, " F%.4f", feed / 60.0);
      out += text;
    }
    out += '\n';
    ++moves;
  }
  return zavek::os::WriteFileAtomic(path, out) ? moves : 0;
}

struct FreeCadRun {
  double seconds = -1;
  size_t lines = 0;
  double peakMb = -1;
};

FreeCadRun RunFreeCad(const std::string& moves, const std::string& out, const std::string& home) {
  zavek::os::ProcessOptions o;
  o.program = "freecadcmd";
  o.args = {ZAVEK_BENCH_FREECAD_POST, moves, out};
  o.environment = {{"HOME", home}};
  o.timeoutMs = 60 * 60 * 1000;
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  FreeCadRun run;
  const size_t at = r.out.find("FREECAD_POST ");
  if (!r.started || at == std::string::npos) return run;
  double seconds = 0, peakKb = 0, lines = 0;
  if (std::sscanf(r.out.c_str() + at + 13, "%lf %lf %lf", &seconds, &lines, &peakKb) != 3) return run;
  run.seconds = seconds;
  run.lines = static_cast<size_t>(lines);
  run.peakMb = peakKb / 1024.0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
  int runs = 3;
  bool freecad = true, keep = false;
  std::vector<int> grids;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-freecad") freecad = false;
    else if (a == "--keep") keep = true;
    else if (a == "--grid" && i + 1 < argc) grids.push_back(std::max(1, std::atoi(argv[++i])));
    else {
      std::fprintf(stderr, "usage: bench_frames [--runs N] [--no-freecad] [--keep] [--grid n]...\n");
      return 2;
    }
  }
  if (grids.empty()) grids = {30, 45};
  const std::string self = argv[0];
  const std::string work = zavek::os::JoinPath(zavek::os::UserTempFolder(), "bench_frames");
  if (work.empty() || !zavek::os::MakeFolders(work)) {
    std::fprintf(stderr, "bench_frames: no work folder\n");
    return 1;
  }
  std::string model;
  if (!zavek::os::ReadFile(std::string(ZAVEK_BENCH_STAGE) + "/examples/jobs/array.job", model)) {
    std::fprintf(stderr, "bench_frames: no %s/examples/jobs/array.job\n", ZAVEK_BENCH_STAGE);
    return 1;
  }
  if (freecad) {
    zavek::os::ProcessOptions probe;
    probe.program = "freecadcmd";
    probe.args = {"--version"};
    probe.timeoutMs = 60000;
    freecad = zavek::os::RunProcess(probe).started;
    if (!freecad) std::printf("freecadcmd not found: Zavek's figures only\n");
  }
  const std::string home = zavek::os::JoinPath(work, "freecad-home");
  zavek::os::MakeFolders(home);

  std::printf("%-9s %8s %10s %12s %9s | %10s %12s %9s | %s\n", "grid", "lines", "zavek s", "zavek ln/s", "peak MB",
              "freecad s", "freecad ln/s", "peak MB", "Zavek/FreeCAD rate");
  std::vector<std::pair<std::string, double>> changeSeconds;
  for (int n : grids) {
    const std::string tag = std::to_string(n) + "x" + std::to_string(n);
    const std::string nc = zavek::os::JoinPath(work, "array-" + tag + ".nc");
    const std::string jobPath = zavek::os::JoinPath(work, "array-" + tag + ".job");
    const std::string job = MakeJob(model, n, nc);
    if (job.empty() || !zavek::os::WriteFileAtomic(jobPath, job)) {
      std::fprintf(stderr, "bench_frames: the array job cannot be made from the example\n");
      return 1;
    }
    // Best time of the runs; the peak of the job is the largest seen.
    ZavekRun best;
    for (int r = 0; r < runs; ++r) {
      const ZavekRun run = RunZavek(self, jobPath, zavek::os::JoinPath(work, "out"));
      if (!run.ok) break;
      if (!best.ok || run.commandSeconds < best.commandSeconds) best.commandSeconds = run.commandSeconds;
      if (best.panelSeconds < 0 || run.panelSeconds < best.panelSeconds) best.panelSeconds = run.panelSeconds;
      best.peakMb = std::max(best.peakMb, run.peakMb);
      best.ok = true;
    }
    // The panel with four more changes, best of the runs.
    double changedPanel = -1;
    const std::string changesPath = zavek::os::JoinPath(work, "array-" + tag + "-changes.job");
    const std::string changes = WithPanelChanges(job, n);
    if (best.ok && !changes.empty() && zavek::os::WriteFileAtomic(changesPath, changes)) {
      for (int r = 0; r < runs; ++r) {
        const ZavekRun run = RunZavek(self, changesPath, zavek::os::JoinPath(work, "out"));
        if (!run.ok) break;
        if (changedPanel < 0 || run.panelSeconds < changedPanel) changedPanel = run.panelSeconds;
      }
    }
    changeSeconds.emplace_back(tag, changedPanel >= 0 && best.panelSeconds >= 0
                                        ? (changedPanel - best.panelSeconds) / 4 : -1.0);
    std::string text;
    if (!best.ok || !zavek::os::ReadFile(nc, text)) {
      std::printf("%-9s the job failed\n", tag.c_str());
      continue;
    }
    const size_t lines = CountLines(text);
    const double rate = lines / std::max(best.commandSeconds, 1e-9);
    FreeCadRun fc;
    if (freecad) {
      const std::string moves = zavek::os::JoinPath(work, "moves-" + tag + ".txt");
      if (WriteMoves(text, moves) > 0) {
        for (int r = 0; r < runs; ++r) {
          const FreeCadRun run = RunFreeCad(moves, zavek::os::JoinPath(work, "freecad-" + tag + ".ngc"), home);
          if (run.seconds < 0) break;
          if (fc.seconds < 0 || run.seconds < fc.seconds) {
            fc.seconds = run.seconds;
            fc.lines = run.lines;
          }
          fc.peakMb = std::max(fc.peakMb, run.peakMb);
        }
      }
    }
    char fcText[96] = "         -            -         -", ratio[48] = "-";
    if (fc.seconds >= 0) {
      const double fcRate = fc.lines / std::max(fc.seconds, 1e-9);
      std::snprintf(fcText, sizeof fcText, "%10.3f %12.0f %9.1f", fc.seconds, fcRate, fc.peakMb);
      std::snprintf(ratio, sizeof ratio, "%.2f times FreeCAD's", rate / std::max(fcRate, 1e-9));
    }
    std::printf("%-9s %8zu %10.3f %12.0f %9.1f | %s | %s\n", tag.c_str(), lines, best.commandSeconds, rate,
                best.peakMb, fcText, ratio);
    std::fflush(stdout);
  }
  std::printf("\narray panel: one change of a count or a step (the copies and the scene made again)\n");
  for (const auto& [tag, seconds] : changeSeconds) {
    if (seconds < 0) std::printf("%-9s -\n", tag.c_str());
    else std::printf("%-9s %8.3f s\n", tag.c_str(), seconds);
  }
  if (!keep) zavek::os::RemoveTree(work);
  else std::printf("work folder kept: %s\n", work.c_str());
  return 0;
}
