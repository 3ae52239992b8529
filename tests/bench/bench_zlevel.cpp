// The whole Z-level roughing of a part (region, levels, passes, frames) as a
// user gets it: the host program runs a job that sets up the part, makes one
// Z-level operation with its faces picked and writes the NC program. Printed
// per part: the wall time of the operation's command (the program's own step
// time, best of several runs; the job less the same job without the
// operation with --baseline) and its CPU time over that wall time, and where
// FreeCAD is installed its Path Pocket on the same STEP part and faces doing
// the same work: the same tool, the offset pattern (the operation's default
// scheme), the same step-over (the operation's 0.5 of the tool's radius) and
// step-down (the operation's greatest distance between levels, 20 mm), with
// the ratio FreeCAD / Zavek (above 1: Zavek faster) and both programs'
// levels (the distinct heights of their cutting moves in the plane).
//
//   bench_zlevel [--runs N] [--no-freecad] [--keep] [--baseline] [--only TEXT] [--zavek PROGRAM]
//
// Parts: the example plate (its pocket with floor and walls), a 260 x 160
// plate with six islands (floor and walls), pockets with grids of 6, 24 and
// 96 round islands (floor only), whose growth exponent is printed, and the
// public part nist_ftc_07 (269 faces, its Y up) with its up-facing planar
// faces picked as the host's `panel pick up` finds them, and so the random
// machined part of seed 20 (a tall part of 151 faces). --only runs the
// parts whose name holds TEXT; --zavek runs another build's host program
// (an older build's beside this one's, in two runs at once).
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <BRepBndLib.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Folders.h"
#include "tests/bench/BenchJobs.h"
#include "platform/os/Process.h"

namespace {

// What the operation is set to, and the FreeCAD side with it.
constexpr double kToolDiameter = 10;  // the catalogue's end mill D10
constexpr double kStepOverPercent = 25;  // the offset scheme's step-over: 0.5 of the radius
constexpr double kStepDown = 20;      // the offset scheme's greatest distance between levels

struct PartCase {
  std::string name;
  std::string step;
  double top = 0;                 // the part's top (the NC origin's Z)
  std::vector<int> faces;         // picked faces (1-based, the part's face map order)
  std::vector<int> floors;        // the floors among them (FreeCAD's Pocket Shape base)
  // The NC system's X and Z axes in the world; empty: the world's. With them
  // the faces are picked by the host (`panel pick up`) and FreeCAD's base is
  // what it picked.
  std::vector<double> axes;
};

TopoDS_Shape RoundedPocket(double x0, double y0, double z0, double dx, double dy, double dz, double r) {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), dx, dy, dz).Shape();
  BRepFilletAPI_MakeFillet fillet(box);
  for (TopExp_Explorer e(box, TopAbs_EDGE); e.More(); e.Next()) {
    TopoDS_Vertex a, b;
    TopExp::Vertices(TopoDS::Edge(e.Current()), a, b);
    gp_Pnt p = BRep_Tool::Pnt(a), q = BRep_Tool::Pnt(b);
    if (std::fabs(p.X() - q.X()) < 1e-9 && std::fabs(p.Y() - q.Y()) < 1e-9) fillet.Add(r, TopoDS::Edge(e.Current()));
  }
  return fillet.Shape();
}

TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Cut(a, b).Shape(); }
TopoDS_Shape Fuse(const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); }

// A 260 x 160 x 30 plate with a 220 x 120 pocket 12 deep and six islands up
// to the top: three blocks and three round bosses.
TopoDS_Shape SixIslandPlate() {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 260, 160, 30).Shape();
  plate = Cut(plate, RoundedPocket(20, 20, 18, 220, 120, 13, 10));
  for (int i = 0; i < 3; ++i) {
    const double x = 55 + 75 * i;
    plate = Fuse(plate, BRepPrimAPI_MakeBox(gp_Pnt(x - 15, 40, 18), 30, 20, 12).Shape());
    plate = Fuse(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 110, 18), gp_Dir(0, 0, 1)), 12, 12).Shape());
  }
  return plate;
}

// A pocket 12 deep with a cols x rows grid of round islands D12 at a pitch
// of 30, up to the top of a 20 mm plate.
TopoDS_Shape IslandGrid(int cols, int rows) {
  const double w = cols * 30.0 + 20, h = rows * 30.0 + 20;
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), w + 40, h + 40, 20).Shape();
  plate = Cut(plate, RoundedPocket(20, 20, 8, w, h, 13, 8));
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < rows; ++j)
      plate = Fuse(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(45 + 30 * i, 45 + 30 * j, 8), gp_Dir(0, 0, 1)), 6, 12)
                              .Shape());
  return plate;
}

bool WriteStep(const TopoDS_Shape& shape, const std::string& path) {
  STEPControl_Writer writer;
  return writer.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone && writer.Write(path.c_str()) == IFSelect_RetDone;
}

// The floors (planar, facing up, below the top) and the walls (vertical,
// inside the part's outline) of a STEP part, in the order the host numbers
// its faces.
bool ClassifyFaces(const std::string& path, double& top, std::vector<int>& floors, std::vector<int>& walls) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() == 0) return false;
  TopoDS_Shape shape = reader.OneShape();
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  top = z1;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  for (int i = 1; i <= faces.Extent(); ++i) {
    const TopoDS_Face& f = TopoDS::Face(faces(i));
    BRepAdaptor_Surface s(f);
    Bnd_Box fb;
    BRepBndLib::Add(f, fb);
    double a0, b0, c0, a1, b1, c1;
    fb.Get(a0, b0, c0, a1, b1, c1);
    const double tol = 1e-3;
    if (s.GetType() == GeomAbs_Plane) {
      gp_Dir n = s.Plane().Axis().Direction();
      if (f.Orientation() == TopAbs_REVERSED) n.Reverse();
      if (n.Z() > 0.999 && c1 < top - tol) floors.push_back(i);
      const bool inside = a0 > x0 + tol && a1 < x1 - tol && b0 > y0 + tol && b1 < y1 - tol;
      if (std::fabs(n.Z()) < 1e-6 && inside) walls.push_back(i);
    } else if (s.GetType() == GeomAbs_Cylinder && std::fabs(s.Cylinder().Axis().Direction().Z()) > 0.999) {
      walls.push_back(i);
    }
  }
  return true;
}

// The part's top along the NC Z axis (the last three of the axes); NaN when
// the part cannot be read.
double PartTop(const std::string& path, const std::vector<double>& axes) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() == 0) return std::nan("");
  Bnd_Box box;
  BRepBndLib::AddOptimal(reader.OneShape(), box, false, false);
  double c[2][3];
  box.Get(c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2]);
  double top = -1e300;
  for (int k = 0; k < 8; ++k)
    top = std::max(top, c[k & 1][0] * axes[3] + c[(k >> 1) & 1][1] * axes[4] + c[(k >> 2) & 1][2] * axes[5]);
  return top;
}

// The job of the example road with another part, origin and picks, writing
// the NC program to ${OUT}/plate.nc; without picks the job stops after the
// setup (the baseline).
std::string MakeJob(const std::string& model, const PartCase& c, bool withOperation) {
  std::string job = model;
  const size_t open = job.find("open ");
  job.replace(open, job.find('\n', open) - open, "open " + c.step);
  const size_t lcs = job.find("lcs ");
  char origin[256];
  if (c.axes.size() == 6)
    std::snprintf(origin, sizeof origin, "lcs \"ЛСК ЗАВЕК\" %.6f %.6f %.6f %g %g %g %g %g %g", c.top * c.axes[3],
                  c.top * c.axes[4], c.top * c.axes[5], c.axes[0], c.axes[1], c.axes[2], c.axes[3], c.axes[4],
                  c.axes[5]);
  else
    std::snprintf(origin, sizeof origin, "lcs \"ЛСК ЗАВЕК\" 0 0 %.6f", c.top);
  job.replace(lcs, job.find('\n', lcs) - lcs, origin);
  const size_t firstPick = job.find("panel set \"Таблица инструментов\" 0");
  const size_t end = job.find("# The NC program");
  std::string operation;
  if (withOperation) {
    operation = "panel set \"Таблица инструментов\" 0\n";
    if (c.faces.empty()) operation += "panel pick up\n";
    for (int f : c.faces) operation += "panel pick " + std::to_string(f) + "\n";
    operation += "panel ok\ncommand 2\n\n";
  }
  job.replace(firstPick, end - firstPick, operation);
  const size_t program = job.find("# The NC program");
  const size_t save = job.find("save ");
  if (!withOperation) job.erase(program, save - program);
  // The example job goes on (simulation, pictures): the bench stops at the
  // first transcript dump after the save.
  const size_t dump = job.find("dump transcript", program);
  if (dump != std::string::npos) job.erase(job.find('\n', dump) + 1);
  return job;
}

struct JobRun {
  bool ok = false;
  double seconds = 0;           // the whole job
  double command = -1;          // the operation's command: wall seconds (negative: no step time printed)
  double commandCpu = -1;       // and its CPU seconds (all threads)
  std::vector<int> picked;      // the faces `panel pick up` took
};

// Runs a job; with the operation, its command's own step time is read from
// the program's output.
JobRun RunJob(const std::string& zavek, const std::string& job, const std::string& out) {
  zavek::os::ProcessOptions o;
  o.program = zavek;
  o.args = {"--batch", "--times", "--out", out, job};
  o.timeoutMs = 30 * 60 * 1000;
  const auto t0 = std::chrono::steady_clock::now();
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  JobRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.ok = r.Succeeded() && r.out.find("job done") != std::string::npos;
  if (!run.ok) std::fprintf(stderr, "job %s failed:\n%s\n%s\n", job.c_str(), r.out.c_str(), r.err.c_str());
  const size_t step = r.out.find("> command 2\n");
  const size_t time = step == std::string::npos ? step : r.out.find("step time: wall ", step);
  if (time != std::string::npos) {
    double wall = 0, cpu = 0;
    if (std::sscanf(r.out.c_str() + time, "step time: wall %lf ms, cpu %lf ms", &wall, &cpu) == 2) {
      run.command = wall / 1000.0;
      run.commandCpu = cpu / 1000.0;
    }
  }
  const size_t picked = r.out.find("picked ");
  if (picked != std::string::npos) {
    const size_t colon = r.out.find(':', picked), eol = r.out.find('\n', picked);
    if (colon < eol) {
      std::istringstream ids(r.out.substr(colon + 1, eol - colon - 1));
      for (int id; ids >> id;) run.picked.push_back(id);
    }
  }
  return run;
}

// The distinct heights (to 0.01) of an NC program's cutting moves in the
// plane: G01/G02/G03 moves that change X or Y and keep Z.
int ProgramLevels(const std::string& program) {
  std::set<long long> heights;
  double at[3] = {0, 0, 0};
  int motion = 0;
  std::istringstream in(program);
  for (std::string line; std::getline(in, line);) {
    std::string text;
    int depth = 0;
    for (char ch : line) {
      if (ch == '(') ++depth;
      else if (ch == ')') depth = std::max(0, depth - 1);
      else if (depth == 0) text += ch;
    }
    double to[3] = {at[0], at[1], at[2]};
    bool moved = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char w = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      if (w != 'G' && w != 'X' && w != 'Y' && w != 'Z') continue;
      char* end = nullptr;
      const double v = std::strtod(text.c_str() + i + 1, &end);
      if (end == text.c_str() + i + 1) continue;
      i = end - text.c_str() - 1;
      if (w == 'G') {
        if (v == 0 || v == 1 || v == 2 || v == 3) motion = static_cast<int>(v);
      } else {
        to[w - 'X'] = v;
        moved = true;
      }
    }
    if (moved && motion != 0 && std::fabs(to[2] - at[2]) < 1e-6 &&
        (std::fabs(to[0] - at[0]) > 1e-6 || std::fabs(to[1] - at[1]) > 1e-6))
      heights.insert(std::llround(to[2] * 100));
    std::copy(to, to + 3, at);
  }
  return static_cast<int>(heights.size());
}

struct FreeCadRun {
  double seconds = -1;  // negative: no figure (no FreeCAD, or it failed)
  int levels = 0, moves = 0;
};

// FreeCAD's Pocket on the case's floors (or the faces given) with the
// operation's settings.
FreeCadRun RunFreeCad(const std::string& script, const PartCase& c, const std::vector<int>& base) {
  zavek::os::ProcessOptions o;
  o.program = "freecadcmd";
  o.args = {script};
  std::string faces, axes;
  for (int f : base) faces += std::to_string(f) + " ";
  for (double v : c.axes) axes += std::to_string(v) + " ";
  o.environment = {{"ZAVEK_FC_STEP", c.step},
                   {"ZAVEK_FC_TOOL", std::to_string(kToolDiameter)},
                   {"ZAVEK_FC_STEPDOWN", std::to_string(kStepDown)},
                   {"ZAVEK_FC_STEPOVER", std::to_string(kStepOverPercent)},
                   {"ZAVEK_FC_PATTERN", "Offset"},
                   {"ZAVEK_FC_FACES", faces},
                   {"ZAVEK_FC_AXES", axes},
                   {"HOME", zavek::os::JoinPath(zavek::os::UserTempFolder(), "freecad-home")}};
  o.timeoutMs = 30 * 60 * 1000;
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  FreeCadRun run;
  const size_t at = r.out.find("FREECAD_POCKET seconds=");
  if (!r.started || at == std::string::npos) return run;
  int ops = 0, count = 0;
  double peak = 0;
  std::sscanf(r.out.c_str() + at, "FREECAD_POCKET seconds=%lf ops=%d faces=%d moves=%d levels=%d peak_mb=%lf",
              &run.seconds, &ops, &count, &run.moves, &run.levels, &peak);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool freecad = true, keep = false, baseline = false;
  std::string only, program = ZAVEK_BENCH_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--no-freecad") freecad = false;
    if (a == "--keep") keep = true;
    if (a == "--baseline") baseline = true;
    if (a == "--only" && i + 1 < argc) only = argv[++i];
    if (a == "--zavek" && i + 1 < argc) program = argv[++i];
  }
  Message::DefaultMessenger()->ChangePrinters().Clear();
  const std::string zavek = program, stage = ZAVEK_BENCH_STAGE, script = ZAVEK_BENCH_FREECAD_SCRIPT;
  std::string work, model;
  if (!benchjobs::Prepare("bench_zlevel", stage, work, model)) return 1;
  if (freecad) freecad = benchjobs::FreecadInstalled();

  std::vector<PartCase> cases;
  auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
  auto add = [&](const std::string& name, const std::string& step, bool walls) {
    PartCase c;
    c.name = name;
    c.step = step;
    std::vector<int> w;
    if (!ClassifyFaces(step, c.top, c.floors, w)) {
      std::fprintf(stderr, "bench_zlevel: cannot read %s\n", step.c_str());
      return;
    }
    c.faces = c.floors;
    if (walls) c.faces.insert(c.faces.end(), w.begin(), w.end());
    cases.push_back(c);
  };
  if (wanted("example plate")) {
    add("example plate, floor+walls", stage + "/examples/parts/plate.step", true);
    // The example plate's faces as the example job picks them.
    std::vector<int> picks;
    for (size_t at = model.find("panel pick "); at != std::string::npos; at = model.find("panel pick ", at + 1))
      picks.push_back(std::atoi(model.c_str() + at + 11));
    if (!cases.empty() && !picks.empty()) cases.back().faces = picks;
  }
  const std::string six = work + "/six_islands.step";
  if (wanted("six-island") && WriteStep(SixIslandPlate(), six)) add("six-island plate 260x160, floor+walls", six, true);
  const int grids[][2] = {{3, 2}, {6, 4}, {12, 8}};
  for (const auto& g : grids) {
    const std::string name = std::to_string(g[0] * g[1]) + " round islands, floor";
    const std::string path = work + "/grid_" + std::to_string(g[0] * g[1]) + ".step";
    if (wanted(name) && WriteStep(IslandGrid(g[0], g[1]), path)) add(name, path, false);
  }
  if (wanted("nist_ftc_07")) {
    // Its Y is up: the NC X is the world's X, the NC Z the world's Y.
    PartCase c;
    c.name = "nist_ftc_07, up-facing planes";
    c.step = std::string(ZAVEK_BENCH_DATA) + "/nist_ftc_07_asme1_rd.stp";
    c.axes = {1, 0, 0, 0, 1, 0};
    c.top = PartTop(c.step, c.axes);
    if (std::isfinite(c.top)) cases.push_back(c);
    else std::fprintf(stderr, "bench_zlevel: cannot read %s\n", c.step.c_str());
  }

  if (wanted("random part 20")) {
    // The random machined part of seed 20 (151 faces, tall: side features,
    // overhangs, slabs over cavities, arcs on the outlines of its floors),
    // as the corpus makes it, with its up-facing planar faces.
    PartCase c;
    c.name = "random part 20, up-facing planes";
    c.step = work + "/random_20.step";
    const std::string axesFile = work + "/random_20.axes";
    zavek::os::ProcessOptions o;
    o.program = ZAVEK_BENCH_MAKE_RANDOM_PART;
    o.args = {"--seed", "20", "--out", c.step, "--axes-out", axesFile};
    const zavek::os::ProcessResult made = zavek::os::RunProcess(o);
    std::istringstream axes(benchjobs::ReadText(axesFile));
    c.axes.assign(6, 0.0);
    for (double& v : c.axes) axes >> v;
    c.top = made.started && made.exitStatus == 0 && axes ? PartTop(c.step, c.axes) : std::nan("");
    if (std::isfinite(c.top)) cases.push_back(c);
    else std::fprintf(stderr, "bench_zlevel: cannot make the random part of seed 20\n");
  }

  std::printf("Zavek's Z-level operation and FreeCAD's Pocket on the same faces: tool D%g, offset passes at %g%% "
              "step-over, at most %g mm between levels\n",
              kToolDiameter, kStepOverPercent, kStepDown);
  std::printf("%-36s %6s %10s %8s %10s %8s %9s\n", "part", "faces", "zavek s", "cpu/wall", "freecad s",
              "fc/zavek", "levels");
  std::vector<double> gridTimes;
  for (const PartCase& c : cases) {
    const std::string job = work + "/" + std::to_string(&c - cases.data()) + ".job";
    const std::string base = job + ".base.job";
    std::ofstream(job) << MakeJob(model, c, true);
    std::ofstream(base) << MakeJob(model, c, false);
    double bestBase = 1e300;
    JobRun best;
    bool ok = true;
    int zavekLevels = -1;
    std::vector<int> picked = c.faces;
    for (int r = 0; r < runs && ok; ++r) {
      if (baseline) {
        const JobRun b = RunJob(zavek, base, work + "/out");
        ok = b.ok;
        bestBase = std::min(bestBase, b.seconds);
      }
      if (!ok) break;
      const JobRun run = RunJob(zavek, job, work + "/out");
      ok = run.ok && run.command >= 0;
      if (ok && (r == 0 || (baseline ? run.seconds < best.seconds : run.command < best.command))) best = run;
      if (ok && r == 0) {
        zavekLevels = ProgramLevels(benchjobs::ReadText(work + "/out/plate.nc"));
        if (c.faces.empty()) picked = run.picked;
      }
    }
    const double zavekSeconds = !ok ? -1 : baseline ? std::max(0.0, best.seconds - bestBase) : best.command;
    // FreeCAD's figure is the best of as many runs as the program's; its
    // base is the floors (Pocket Shape takes the faces to clear down to),
    // or what the host picked.
    const std::vector<int>& fcBase = c.faces.empty() ? picked : c.floors;
    FreeCadRun fc;
    for (int r = 0; r < runs && freecad && !fcBase.empty(); ++r) {
      const FreeCadRun t = RunFreeCad(script, c, fcBase);
      if (t.seconds < 0) break;
      if (fc.seconds < 0 || t.seconds < fc.seconds) fc = t;
    }
    char fcText[32] = "-", ratio[32] = "-", cpu[32] = "-", levels[32];
    if (ok && best.command > 0) std::snprintf(cpu, sizeof cpu, "%.2f", best.commandCpu / best.command);
    if (fc.seconds >= 0) {
      std::snprintf(fcText, sizeof fcText, "%.3f", fc.seconds);
      if (zavekSeconds > 0) std::snprintf(ratio, sizeof ratio, "%.2f", fc.seconds / zavekSeconds);
    }
    std::snprintf(levels, sizeof levels, "%d / %d", zavekLevels, fc.seconds >= 0 ? fc.levels : -1);
    std::printf("%-36s %6zu %10.3f %8s %10s %8s %9s\n", c.name.c_str(), picked.size(), zavekSeconds, cpu, fcText,
                ratio, levels);
    std::fflush(stdout);
    if (c.name.find("round islands") != std::string::npos) gridTimes.push_back(zavekSeconds);
  }
  std::printf("fc/zavek: FreeCAD's time over Zavek's (above 1: Zavek faster); cpu/wall: Zavek's CPU time (all "
              "threads) over its wall time; levels: Zavek / FreeCAD\n");
  if (gridTimes.size() == 3 && gridTimes[1] > 0 && gridTimes[2] > 0)
    std::printf("island grid growth exponent 6->24: %.2f, 24->96: %.2f\n",
                std::log(gridTimes[1] / std::max(gridTimes[0], 1e-6)) / std::log(4.0),
                std::log(gridTimes[2] / gridTimes[1]) / std::log(4.0));
  if (!keep) zavek::os::RemoveTree(work);
  else std::printf("work folder kept: %s\n", work.c_str());
  return 0;
}
