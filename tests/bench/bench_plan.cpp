// A plan of many operations that each cut material, as a user builds it: a
// 460 x 185 plate with a 10 x 5 grid of fifty different pockets (sizes,
// depths and corner radii drawn from a fixed seed), and one Z-level
// operation per pocket with its floor picked, all in one job that then
// writes the NC program. The job runs with the first 10, 25 and 50 pockets'
// operations; printed for each: the operations' own time (the sum of their
// commands' step times), the whole job's wall time and peak memory, the
// cutting moves written and the fewest of any operation (every operation
// must cut: a plan whose later operations find no material says nothing),
// and where FreeCAD is installed its Path Pocket operations on the same
// floors with the same tool, pattern, step-over and step-down, their time,
// peak memory and the ratio FreeCAD / Zavek. The growth exponents of time
// and memory from 10 to 25 and from 25 to 50 operations show whether the
// plan grows linearly (exponent 1); within each run, the wall and CPU time
// (all threads) of its first and last fifth of operations show whether an
// operation costs more the more operations come before it.
//
//   bench_plan [--no-freecad] [--keep] [--counts 10,25,50]
#include <BRepBndLib.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Folders.h"
#include "tests/bench/BenchJobs.h"
#include "platform/os/Process.h"

namespace {

constexpr int kCols = 10, kRows = 5;
constexpr double kPitchX = 45, kPitchY = 35, kMargin = 10, kHeight = 20;
constexpr double kToolDiameter = 10, kStepOverPercent = 25, kStepDown = 20;  // the operation's defaults

struct Pocket {
  double x0, y0, dx, dy, depth, corner;
};

// splitmix64: the pockets are the same on every machine.
class Draws {
 public:
  explicit Draws(uint64_t seed) : state_(seed) {}
  double Uniform(double lo, double hi) {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return std::round((lo + (hi - lo) * (z >> 11) * 0x1.0p-53) * 1000) / 1000;
  }

 private:
  uint64_t state_;
};

std::vector<Pocket> DrawPockets() {
  Draws d(30);
  std::vector<Pocket> pockets;
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kCols; ++i) {
      Pocket p;
      p.dx = d.Uniform(22, 38);
      p.dy = d.Uniform(16, 28);
      p.x0 = kMargin + i * kPitchX + (kPitchX - 5 - p.dx) / 2 + 2.5;
      p.y0 = kMargin + j * kPitchY + (kPitchY - 5 - p.dy) / 2 + 2.5;
      p.depth = d.Uniform(3, 14);
      p.corner = d.Uniform(0, 7.5);
      pockets.push_back(p);
    }
  return pockets;
}

TopoDS_Shape PocketTool(const Pocket& p) {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(p.x0, p.y0, kHeight - p.depth), p.dx, p.dy, p.depth + 1).Shape();
  if (p.corner < 0.5) return box;
  BRepFilletAPI_MakeFillet fillet(box);
  for (TopExp_Explorer e(box, TopAbs_EDGE); e.More(); e.Next()) {
    TopoDS_Vertex a, b;
    TopExp::Vertices(TopoDS::Edge(e.Current()), a, b);
    const gp_Pnt u = BRep_Tool::Pnt(a), v = BRep_Tool::Pnt(b);
    if (std::fabs(u.X() - v.X()) < 1e-9 && std::fabs(u.Y() - v.Y()) < 1e-9) fillet.Add(p.corner, TopoDS::Edge(e.Current()));
  }
  return fillet.Shape();
}

TopoDS_Shape Plate(const std::vector<Pocket>& pockets) {
  TopoDS_Shape plate =
      BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 2 * kMargin + kCols * kPitchX - 5, 2 * kMargin + kRows * kPitchY - 5, kHeight)
          .Shape();
  TopTools_ListOfShape args, tools;
  args.Append(plate);
  for (const Pocket& p : pockets) tools.Append(PocketTool(p));
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(args);
  cut.SetTools(tools);
  cut.Build();
  return cut.IsDone() && !cut.HasErrors() ? cut.Shape() : TopoDS_Shape();
}

// Writes the plate and finds each pocket's floor in the part read back, in
// the order the host numbers its faces; false when a floor is missing.
bool WritePlate(const std::vector<Pocket>& pockets, const std::string& path, std::vector<int>& floors) {
  const TopoDS_Shape plate = Plate(pockets);
  if (plate.IsNull()) return false;
  STEPControl_Writer writer;
  if (writer.Transfer(plate, STEPControl_AsIs) != IFSelect_RetDone || writer.Write(path.c_str()) != IFSelect_RetDone)
    return false;
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() == 0) return false;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(reader.OneShape(), TopAbs_FACE, faces);
  floors.assign(pockets.size(), 0);
  for (int f = 1; f <= faces.Extent(); ++f) {
    const TopoDS_Face& face = TopoDS::Face(faces(f));
    BRepAdaptor_Surface s(face);
    if (s.GetType() != GeomAbs_Plane) continue;
    gp_Dir n = s.Plane().Axis().Direction();
    if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
    Bnd_Box box;
    BRepBndLib::Add(face, box);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    if (n.Z() < 0.999 || z1 > kHeight - 1) continue;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    for (size_t k = 0; k < pockets.size(); ++k) {
      const Pocket& p = pockets[k];
      if (cx > p.x0 && cx < p.x0 + p.dx && cy > p.y0 && cy < p.y0 + p.dy) floors[k] = f;
    }
  }
  return std::find(floors.begin(), floors.end(), 0) == floors.end();
}

// The example job's road (setup, tool) with the plate and one operation per
// floor, then the NC program.
std::string MakeJob(const std::string& model, const std::string& part, const std::vector<int>& floors) {
  std::string job = model;
  const size_t open = job.find("open ");
  job.replace(open, job.find('\n', open) - open, "open " + part);
  const size_t lcs = job.find("lcs ");
  job.replace(lcs, job.find('\n', lcs) - lcs, "lcs \"ЛСК ЗАВЕК\" 0 0 " + std::to_string(kHeight));
  const size_t firstPick = job.find("panel set \"Таблица инструментов\" 0");
  const size_t end = job.find("# The NC program");
  std::string operations;
  for (int f : floors)
    operations += "panel set \"Таблица инструментов\" 0\npanel pick " + std::to_string(f) + "\npanel ok\ncommand 2\n";
  job.replace(firstPick, end - firstPick, operations + "\n");
  const size_t save = job.find("save ");
  job.erase(save);
  return job + "close nosave\n";
}

struct PlanRun {
  bool ok = false;
  double operations = 0;  // the commands' step times, summed (s)
  std::vector<double> opWall, opCpu;  // each operation's command: wall and CPU time of all threads (s)
  double wall = 0, cpu = 0, peakMb = 0;  // the whole job
  int moves = 0, fewest = 0;  // cutting moves in the program, and the fewest of one operation
};

// The program's cutting moves (G01/G02/G03 lines that move), each operation's
// apart: an operation begins with its title between two banner comments.
void CountMoves(const std::string& program, PlanRun& run, size_t operations) {
  std::vector<int> perOperation;
  std::istringstream in(program);
  int motion = 0;
  bool banner1 = false, banner2 = false;  // the line before the last one was a banner, the last one
  for (std::string line; std::getline(in, line);) {
    const bool banner = line.find("(===") != std::string::npos;
    if (banner && banner1 && !banner2) perOperation.push_back(0);
    banner1 = banner2;
    banner2 = banner;
    bool moves = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '(') {
        i = std::min(line.find(')', i), line.size());
      } else if (line[i] == 'G') {
        const int g = std::atoi(line.c_str() + i + 1);
        if (g <= 3) motion = g;
      } else if (line[i] == 'X' || line[i] == 'Y' || line[i] == 'Z') {
        moves = true;
      }
    }
    if (moves && motion >= 1 && !perOperation.empty()) ++perOperation.back(), ++run.moves;
  }
  run.fewest = perOperation.size() == operations && !perOperation.empty()
                   ? *std::min_element(perOperation.begin(), perOperation.end())
                   : 0;
}

PlanRun RunPlan(const std::string& zavek, const std::string& job, const std::string& out, size_t operations) {
  zavek::os::ProcessOptions o;
  o.program = "/usr/bin/time";
  o.args = {"-f", "PLAN_RUSAGE %e %U %S %M", zavek, "--batch", "--times", "--out", out, job};
  o.timeoutMs = 60 * 60 * 1000;
  const zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  PlanRun run;
  run.ok = r.Succeeded() && r.out.find("job done") != std::string::npos;
  if (!run.ok) {
    std::fprintf(stderr, "job %s failed:\n%s\n%s\n", job.c_str(), r.out.substr(0, 4000).c_str(), r.err.c_str());
    return run;
  }
  for (size_t at = r.out.find("> command 2\n"); at != std::string::npos; at = r.out.find("> command 2\n", at + 1)) {
    const size_t time = r.out.find("step time: wall ", at);
    double wall = 0, cpu = 0;
    if (time == std::string::npos || std::sscanf(r.out.c_str() + time, "step time: wall %lf ms, cpu %lf ms", &wall, &cpu) != 2)
      continue;
    run.operations += wall / 1000.0;
    run.opWall.push_back(wall / 1000.0);
    run.opCpu.push_back(cpu / 1000.0);
  }
  const size_t usage = r.err.rfind("PLAN_RUSAGE ");
  double user = 0, system = 0, kb = 0;
  if (usage != std::string::npos &&
      std::sscanf(r.err.c_str() + usage, "PLAN_RUSAGE %lf %lf %lf %lf", &run.wall, &user, &system, &kb) == 4) {
    run.cpu = user + system;
    run.peakMb = kb / 1024.0;
  }
  CountMoves(benchjobs::ReadText(out + "/plate.nc"), run, operations);
  return run;
}

struct PeerRun {
  double seconds = -1, peakMb = 0;
  int moves = 0;
};

PeerRun RunFreeCad(const std::string& script, const std::string& part, const std::vector<int>& floors) {
  zavek::os::ProcessOptions o;
  o.program = "freecadcmd";
  o.args = {script};
  std::string faces;
  for (int f : floors) faces += std::to_string(f) + ";";
  o.environment = {{"ZAVEK_FC_STEP", part},
                   {"ZAVEK_FC_TOOL", std::to_string(kToolDiameter)},
                   {"ZAVEK_FC_STEPDOWN", std::to_string(kStepDown)},
                   {"ZAVEK_FC_STEPOVER", std::to_string(kStepOverPercent)},
                   {"ZAVEK_FC_PATTERN", "Offset"},
                   {"ZAVEK_FC_FACES", faces},
                   {"HOME", zavek::os::JoinPath(zavek::os::UserTempFolder(), "freecad-home")}};
  o.timeoutMs = 60 * 60 * 1000;
  const zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  PeerRun run;
  const size_t at = r.out.find("FREECAD_POCKET seconds=");
  if (!r.started || at == std::string::npos) return run;
  int ops = 0, count = 0, levels = 0;
  std::sscanf(r.out.c_str() + at, "FREECAD_POCKET seconds=%lf ops=%d faces=%d moves=%d levels=%d peak_mb=%lf",
              &run.seconds, &ops, &count, &run.moves, &levels, &run.peakMb);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  bool freecad = true, keep = false;
  std::vector<size_t> counts = {10, 25, 50};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-freecad") freecad = false;
    if (a == "--keep") keep = true;
    if (a == "--counts" && i + 1 < argc) {
      counts.clear();
      for (std::istringstream in(argv[++i]); in.good();) {
        std::string n;
        std::getline(in, n, ',');
        const int v = std::atoi(n.c_str());
        if (v > 0 && v <= kCols * kRows) counts.push_back(v);
      }
    }
  }
  Message::DefaultMessenger()->ChangePrinters().Clear();
  const std::string zavek = ZAVEK_BENCH_PROGRAM, stage = ZAVEK_BENCH_STAGE, script = ZAVEK_BENCH_FREECAD_SCRIPT;
  std::string work, model;
  if (!benchjobs::Prepare("bench_plan", stage, work, model)) return 1;
  const std::vector<Pocket> pockets = DrawPockets();
  const std::string part = work + "/pockets50.step";
  std::vector<int> floors;
  if (!WritePlate(pockets, part, floors)) {
    std::fprintf(stderr, "bench_plan: the plate of fifty pockets cannot be made\n");
    return 1;
  }
  if (freecad) freecad = benchjobs::FreecadInstalled();

  std::printf("A plan of Z-level operations, one per pocket (its floor picked), D%g, offset passes at %g%% step-over\n",
              kToolDiameter, kStepOverPercent);
  std::printf("%4s %10s %8s %9s %9s %8s %7s | %10s %9s %8s %8s\n", "ops", "ops s", "s/op", "job s", "peak MB",
              "moves", "fewest", "freecad s", "peak MB", "moves", "fc/zavek");
  std::vector<PlanRun> runs;
  std::vector<size_t> done;
  for (size_t n : counts) {
    const std::vector<int> picks(floors.begin(), floors.begin() + n);
    const std::string job = work + "/plan" + std::to_string(n) + ".job";
    std::ofstream(job) << MakeJob(model, part, picks);
    const PlanRun run = RunPlan(zavek, job, work + "/out" + std::to_string(n), n);
    if (!run.ok) continue;
    PeerRun peer;
    if (freecad) peer = RunFreeCad(script, part, picks);
    char fc[32] = "-", fcPeak[32] = "-", fcMoves[32] = "-", ratio[32] = "-";
    if (peer.seconds >= 0) {
      std::snprintf(fc, sizeof fc, "%.3f", peer.seconds);
      std::snprintf(fcPeak, sizeof fcPeak, "%.1f", peer.peakMb);
      std::snprintf(fcMoves, sizeof fcMoves, "%d", peer.moves);
      if (run.operations > 0) std::snprintf(ratio, sizeof ratio, "%.2f", peer.seconds / run.operations);
    }
    std::printf("%4zu %10.3f %8.3f %9.3f %9.1f %8d %7d | %10s %9s %8s %8s\n", n, run.operations, run.operations / n,
                run.wall, run.peakMb, run.moves, run.fewest, fc, fcPeak, fcMoves, ratio);
    std::fflush(stdout);
    if (run.fewest == 0) std::printf("  an operation of the %zu wrote no cutting move\n", n);
    runs.push_back(run);
    done.push_back(n);
  }
  std::printf("ops s: the operations' commands; job s and peak MB: the whole job (start, setup, operations, NC "
              "program); fewest: the fewest cutting moves of one operation; fc/zavek: FreeCAD's time over the "
              "operations' (above 1: Zavek faster)\n");
  // Within one run, whatever the machine's load between runs: the time of the
  // first and the last fifth of its operations, which are alike pockets (the
  // first fifth from the second operation: the first makes the part's
  // one-off caches).
  for (size_t k = 0; k < runs.size(); ++k) {
    const PlanRun& r = runs[k];
    const size_t n = r.opWall.size(), fifth = std::max<size_t>(1, n / 5);
    if (n < 6) continue;
    auto mean = [&](const std::vector<double>& v, size_t from) {
      double sum = 0;
      for (size_t i = from; i < from + fifth; ++i) sum += v[i];
      return sum / fifth;
    };
    const double w0 = mean(r.opWall, 1), w1 = mean(r.opWall, n - fifth), c0 = mean(r.opCpu, 1),
                 c1 = mean(r.opCpu, n - fifth);
    std::printf("%zu operations: the first %zu after the first %.3f s wall, %.3f s CPU each; the last %zu %.3f s wall, %.3f s CPU "
                "each (last/first: wall %.2f, CPU %.2f)\n",
                n, fifth, w0, c0, fifth, w1, c1, w1 / std::max(w0, 1e-9), c1 / std::max(c0, 1e-9));
  }
  // Linear growth: each added operation costs as much time and memory as
  // the ones before it did.
  for (size_t k = 1; k < runs.size(); ++k) {
    const double added = double(done[k] - done[k - 1]);
    std::printf("operations %zu->%zu: growth exponent of the time %.2f; per added operation %.3f s and %.2f MB\n",
                done[k - 1], done[k],
                std::log(runs[k].operations / std::max(runs[k - 1].operations, 1e-6)) /
                    std::log(double(done[k]) / done[k - 1]),
                (runs[k].operations - runs[k - 1].operations) / added, (runs[k].peakMb - runs[k - 1].peakMb) / added);
  }
  if (!keep) zavek::os::RemoveTree(work);
  else std::printf("work folder kept: %s\n", work.c_str());
  return 0;
}
