// The whole Z-level roughing of a part (region, levels, passes, frames) as a
// user gets it: the host program runs a job that sets up the part and makes
// one Z-level operation with its faces picked. Printed per part: the wall
// time of the operation's command (the program's own step time, best of
// several runs; the job less the same job without the operation with
// --baseline), and where FreeCAD is installed its Path Pocket on the same
// STEP part with the same tool, levels and step-over, with the ratio.
//
//   bench_zlevel [--runs N] [--no-freecad] [--keep] [--baseline]
//
// Parts: the example plate (its pocket with floor and walls), a 260 x 160
// plate with six islands (floor and walls), and pockets with grids of 6, 24
// and 96 round islands (floor only), whose growth exponent is printed.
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Folders.h"
#include "platform/os/Process.h"

namespace {

struct PartCase {
  std::string name;
  std::string step;
  double top = 0;                 // the part's top (the NC origin's Z)
  double depth = 0;               // the pocket's depth: one level on both sides
  std::vector<int> faces;         // picked faces (1-based, the part's face map order)
  std::vector<int> floors;        // the floors among them (FreeCAD's Pocket Shape base)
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The job of the example road with another part, origin and picks; without
// picks the job stops after the setup (the baseline).
std::string MakeJob(const std::string& model, const PartCase& c, bool withOperation) {
  std::string job = model;
  const size_t open = job.find("open ");
  job.replace(open, job.find('\n', open) - open, "open " + c.step);
  const size_t lcs = job.find("lcs ");
  char origin[128];
  std::snprintf(origin, sizeof origin, "lcs \"ЛСК ЗАВЕК\" 0 0 %.6f", c.top);
  job.replace(lcs, job.find('\n', lcs) - lcs, origin);
  const size_t firstPick = job.find("panel set \"Таблица инструментов\" 0");
  const size_t end = job.find("# The NC program");
  std::string operation;
  if (withOperation) {
    operation = "panel set \"Таблица инструментов\" 0\n";
    for (int f : c.faces) operation += "panel pick " + std::to_string(f) + "\n";
    operation += "panel ok\ncommand 2\n\n";
  }
  job.replace(firstPick, end - firstPick, operation);
  const size_t program = job.find("# The NC program");
  const size_t save = job.find("save ");
  job.erase(program, save - program);
  // The example job goes on (simulation, pictures): the bench stops at the
  // first transcript dump after the save.
  const size_t dump = job.find("dump transcript", program);
  if (dump != std::string::npos) job.erase(job.find('\n', dump) + 1);
  return job;
}

// The job's wall time; with the operation, its command's own step time
// goes to command (seconds; negative when the program printed none).
double RunJob(const std::string& zavek, const std::string& job, const std::string& out, bool& ok,
              double* command = nullptr) {
  zavek::os::ProcessOptions o;
  o.program = zavek;
  o.args = {"--batch", "--times", "--out", out, job};
  o.timeoutMs = 30 * 60 * 1000;
  const auto t0 = std::chrono::steady_clock::now();
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ok = r.Succeeded() && r.out.find("job done") != std::string::npos;
  if (!ok) std::fprintf(stderr, "job %s failed:\n%s\n%s\n", job.c_str(), r.out.c_str(), r.err.c_str());
  if (command) {
    *command = -1;
    const size_t step = r.out.find("> command 2\n");
    const size_t time = step == std::string::npos ? step : r.out.find("step time: wall ", step);
    if (time != std::string::npos) *command = std::atof(r.out.c_str() + time + 16) / 1000.0;
  }
  return s;
}

// FreeCAD's Pocket time in seconds, or a negative number without FreeCAD.
double RunFreeCad(const std::string& script, const PartCase& c) {
  zavek::os::ProcessOptions o;
  o.program = "freecadcmd";
  o.args = {script};
  std::string faces;
  for (int f : c.floors) faces += std::to_string(f) + " ";
  o.environment = {{"ZAVEK_FC_STEP", c.step},
                   {"ZAVEK_FC_TOOL", "10"},
                   {"ZAVEK_FC_STEPDOWN", std::to_string(c.depth + 0.001)},
                   {"ZAVEK_FC_STEPOVER", "50"},
                   {"ZAVEK_FC_FACES", faces},
                   {"HOME", zavek::os::JoinPath(zavek::os::UserTempFolder(), "freecad-home")}};
  o.timeoutMs = 30 * 60 * 1000;
  zavek::os::ProcessResult r = zavek::os::RunProcess(o);
  const size_t at = r.out.find("FREECAD_POCKET seconds=");
  if (!r.started || at == std::string::npos) return -1;
  return std::atof(r.out.c_str() + at + 23);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool freecad = true, keep = false, baseline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--no-freecad") freecad = false;
    if (a == "--keep") keep = true;
    if (a == "--baseline") baseline = true;
  }
  Message::DefaultMessenger()->ChangePrinters().Clear();
  const std::string zavek = ZAVEK_BENCH_PROGRAM, stage = ZAVEK_BENCH_STAGE, script = ZAVEK_BENCH_FREECAD_SCRIPT;
  const std::string work = zavek::os::JoinPath(zavek::os::UserTempFolder(), "bench_zlevel");
  if (work.empty() || !zavek::os::MakeFolders(work)) {
    std::fprintf(stderr, "bench_zlevel: no work folder\n");
    return 1;
  }
  const std::string model = ReadFile(stage + "/examples/jobs/zlevel.job");
  if (model.empty()) {
    std::fprintf(stderr, "bench_zlevel: no %s/examples/jobs/zlevel.job\n", stage.c_str());
    return 1;
  }
  if (freecad) {
    zavek::os::ProcessOptions probe;
    probe.program = "freecadcmd";
    probe.args = {"--version"};
    probe.timeoutMs = 60000;
    freecad = zavek::os::RunProcess(probe).started;
  }

  std::vector<PartCase> cases;
  auto add = [&](const std::string& name, const std::string& step, double depth, bool walls) {
    PartCase c;
    c.name = name;
    c.step = step;
    c.depth = depth;
    std::vector<int> w;
    if (!ClassifyFaces(step, c.top, c.floors, w)) {
      std::fprintf(stderr, "bench_zlevel: cannot read %s\n", step.c_str());
      return;
    }
    c.faces = c.floors;
    if (walls) c.faces.insert(c.faces.end(), w.begin(), w.end());
    cases.push_back(c);
  };
  add("example plate, floor+walls", stage + "/examples/parts/plate.step", 8, true);
  if (!cases.empty()) {
    // The example plate's faces as the example job picks them.
    std::vector<int> picks;
    for (size_t at = model.find("panel pick "); at != std::string::npos; at = model.find("panel pick ", at + 1))
      picks.push_back(std::atoi(model.c_str() + at + 11));
    if (!picks.empty()) cases.back().faces = picks;
  }
  const std::string six = work + "/six_islands.step";
  if (WriteStep(SixIslandPlate(), six)) add("six-island plate 260x160, floor+walls", six, 12, true);
  const int grids[][2] = {{3, 2}, {6, 4}, {12, 8}};
  for (const auto& g : grids) {
    const std::string path = work + "/grid_" + std::to_string(g[0] * g[1]) + ".step";
    if (WriteStep(IslandGrid(g[0], g[1]), path)) add(std::to_string(g[0] * g[1]) + " round islands, floor", path, 12, false);
  }

  std::printf("%-40s %6s %12s %12s %8s\n", "part", "faces", "zavek s", "freecad s", "ratio");
  std::vector<double> gridTimes;
  for (const PartCase& c : cases) {
    const std::string job = work + "/" + std::to_string(&c - cases.data()) + ".job";
    const std::string base = job + ".base.job";
    std::ofstream(job) << MakeJob(model, c, true);
    std::ofstream(base) << MakeJob(model, c, false);
    double best = 1e300, bestBase = 1e300, bestCommand = 1e300;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      bool okRun = true;
      if (baseline) bestBase = std::min(bestBase, RunJob(zavek, base, work + "/out", okRun));
      ok = okRun;
      double command = -1;
      if (ok) best = std::min(best, RunJob(zavek, job, work + "/out", okRun, &command));
      ok = ok && okRun && command >= 0;
      bestCommand = std::min(bestCommand, command);
    }
    const double zavekSeconds = !ok ? -1 : baseline ? std::max(0.0, best - bestBase) : bestCommand;
    // FreeCAD's figure is the best of as many runs as the program's.
    double fc = -1;
    for (int r = 0; r < runs && freecad; ++r) {
      const double t = RunFreeCad(script, c);
      if (t < 0) break;
      fc = fc < 0 ? t : std::min(fc, t);
    }
    char fcText[32] = "-", ratio[32] = "-";
    if (fc >= 0) {
      std::snprintf(fcText, sizeof fcText, "%.3f", fc);
      if (zavekSeconds >= 0) std::snprintf(ratio, sizeof ratio, "%.2f", zavekSeconds / std::max(fc, 1e-6));
    }
    std::printf("%-40s %6zu %12.3f %12s %8s\n", c.name.c_str(), c.faces.size(), zavekSeconds, fcText, ratio);
    std::fflush(stdout);
    if (c.name.find("round islands") != std::string::npos) gridTimes.push_back(zavekSeconds);
  }
  if (gridTimes.size() == 3 && gridTimes[1] > 0 && gridTimes[2] > 0)
    std::printf("island grid growth exponent 6->24: %.2f, 24->96: %.2f (ratio < 1: zavek faster)\n",
                std::log(gridTimes[1] / std::max(gridTimes[0], 1e-6)) / std::log(4.0),
                std::log(gridTimes[2] / gridTimes[1]) / std::log(4.0));
  if (!keep) zavek::os::RemoveTree(work);
  else std::printf("work folder kept: %s\n", work.c_str());
  return 0;
}
