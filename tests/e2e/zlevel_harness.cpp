// The Z-level harness: runs the host program on a job that machines a part
// as a script user would (faces picked by what they are, a scheme, an entry),
// and judges the NC program it writes with the independent path checker.
//
//   zlevel_harness run --zavek <program> --part <step> --pick floors|floors-walls|whole
//                      --scheme zigzag|offset|rows|hsm --entry plunge|helix|pendulum --work <folder>
//                      [--case <name>] [--axes <X axis x y z> <Z axis x y z>] [--timeout <s>]
//                      [--memory-mb <n>] [--cell <mm>|auto] [--min-coverage <fraction>]
//                      [--axes-file <file>] [--rs274 <program> --tools <tool table>]
//                      [--tool D6|D8|D10|D12|D16|D20|B8]
//   zlevel_harness check --part <step> --nc <program> [--axes ...] [--cell <mm>] [--min-coverage <f>] [--tool ...]
//   zlevel_harness job --zavek <program> --job <job> --out <folder> --part <step> --nc <program> [--axes ...]
//                      [--levels-below <z>]   (coverage of the levels at or below z only)
//                      [--patch-area <mm2>]   (the least patch left standing that fails the case)
//   zlevel_harness table <results file> [--known <known failures file>]
//   zlevel_harness corpus-table <results file>   (cases named <part>_<pick>_<scheme>)
//   zlevel_harness all <case file> [--jobs <n>] [--known <file>] [--timeout <s>] [--memory-mb <n>]
//                      [--table corpus]
//                      (a `run` argument list a line; the limits given override the cases')
//
// The part's NC coordinate system has the axes given (the world's by
// default) and its origin on the part's top; the stock is the part's box in
// that system with 2 mm on top, handed to the job as a model file (a
// predefined shape fitted to the part keeps the part's height: raised by 2 mm
// it would leave the part's lowest 2 mm out of the stock); the tool one of
// the catalogue's mills (--tool, the end mill D10 by default: see kTools),
// and the checker judges the program with that tool's shape (a ball's levels
// at the cusp its passes, half its radius apart, leave). The axes come after --axes or from a file of those six numbers
// (--axes-file, as make_random_part writes it); --cell auto sizes the
// checker's grid to the part. `run` appends one
// result line to <work>/results.tsv and exits 0 only when the program was
// written without error messages, the checker finds no gouge, no rapid
// through material and the coverage asked for on every level, and, when
// --rs274 is given, LinuxCNC's interpreter reads the program to its end
// without a message.
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax3.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/LeakCheck.h"
#include "platform/os/Folders.h"
#include "platform/os/Process.h"
#include "tests/support/PathChecker.h"

namespace {

using pathcheck::Report;

struct Args {
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> positional;
  std::string Get(const std::string& key, const std::string& fallback = {}) const {
    auto it = values.find(key);
    return it == values.end() || it->second.empty() ? fallback : it->second[0];
  }
  double Number(const std::string& key, double fallback) const {
    const std::string text = Get(key);
    return text.empty() ? fallback : std::atof(text.c_str());
  }
};

Args ReadArgs(int argc, char** argv, int first) {
  Args a;
  for (int i = first; i < argc; ++i) {
    std::string w = argv[i];
    if (w.rfind("--", 0) == 0) {
      const int count = w == "--axes" ? 6 : 1;
      std::vector<std::string>& v = a.values[w.substr(2)];
      for (int k = 0; k < count && i + 1 < argc; ++k) v.push_back(argv[++i]);
    } else {
      a.positional.push_back(w);
    }
  }
  return a;
}

// The part in its NC system: the given axes, the origin on the part's top.
struct NcPart {
  TopoDS_Shape world, nc, stock;
  TopoDS_Shape stockWorld;  // the stock in the part's own coordinates
  double origin[3] = {0, 0, 0};
  double axisX[3] = {1, 0, 0}, axisZ[3] = {0, 0, 1};
  std::string error;
};

NcPart LoadPart(const std::string& path, const Args& args) {
  NcPart p;
  auto axes = args.values.count("axes") ? args.values.at("axes") : std::vector<std::string>();
  if (axes.empty() && !args.Get("axes-file").empty()) {
    std::ifstream in(args.Get("axes-file"));
    for (std::string w; in >> w;) axes.push_back(w);
    if (axes.size() != 6) {
      p.error = "no six axis numbers in " + args.Get("axes-file");
      return p;
    }
  }
  if (axes.size() == 6)
    for (int i = 0; i < 3; ++i) {
      p.axisX[i] = std::atof(axes[i].c_str());
      p.axisZ[i] = std::atof(axes[i + 3].c_str());
    }
  try {
    zavek::host::ScopedLeakCheckOff leaks;  // the STEP translator's own tables
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() == 0) {
      p.error = "cannot read " + path;
      return p;
    }
    p.world = reader.OneShape();
    gp_Ax3 axes0(gp_Pnt(0, 0, 0), gp_Dir(p.axisZ[0], p.axisZ[1], p.axisZ[2]),
                 gp_Dir(p.axisX[0], p.axisX[1], p.axisX[2]));
    gp_Trsf toNc;
    toNc.SetTransformation(axes0);
    TopoDS_Shape local = BRepBuilderAPI_Transform(p.world, toNc, true).Shape();
    Bnd_Box box;
    BRepBndLib::AddOptimal(local, box, false, false);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    for (int i = 0; i < 3; ++i) p.origin[i] = z1 * p.axisZ[i];
    gp_Trsf shift;
    shift.SetTranslation(gp_Vec(0, 0, -z1));
    p.nc = BRepBuilderAPI_Transform(local, shift, true).Shape();
    p.stock = BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0 - z1), gp_Pnt(x1, y1, 2)).Shape();
    p.stockWorld = BRepBuilderAPI_Transform(p.stock, (shift * toNc).Inverted(), true).Shape();
  } catch (const Standard_Failure& e) {
    p.error = std::string("OCCT: ") + (e.GetMessageString() ? e.GetMessageString() : "failure");
  }
  return p;
}

// The mills a case may name, as the tool catalogue holds them: a model of
// its own, or a row of the sized end mill's table.
struct CatalogueTool {
  const char* name;
  const char* entry;  // the catalogue dialog's tree path
  int row;            // of the model's table of sizes; -1: a model of one size
  double diameter, cornerRadius, flutes, length;  // mm: __D, r, l, L
};

constexpr CatalogueTool kTools[] = {
    {"D6", "Фрезы концевые/Фреза концевая D6 ГОСТ 17025-71", -1, 6, 0, 13, 57},
    {"D8", "Фрезы концевые/Фреза концевая ГОСТ 17025-71", 1, 8, 0, 19, 63},
    {"D10", "Фрезы концевые/Фреза концевая D10 ГОСТ 17025-71", -1, 10, 0, 22, 72},
    {"D12", "Фрезы концевые/Фреза концевая ГОСТ 17025-71", 3, 12, 0, 26, 83},
    {"D16", "Фрезы концевые/Фреза концевая D16 ГОСТ 17025-71", -1, 16, 0, 32, 92},
    {"D20", "Фрезы концевые/Фреза концевая ГОСТ 17025-71", 5, 20, 0, 38, 104},
    {"B8", "Фрезы сферические/Фреза сферическая D8", -1, 8, 4, 19, 63},
};

// The tool named by --tool; null for a name the catalogue lacks.
const CatalogueTool* FindTool(const Args& args) {
  const std::string name = args.Get("tool", "D10");
  for (const CatalogueTool& t : kTools)
    if (name == t.name) return &t;
  return nullptr;
}

// The tool's shape for the checker: its flutes, then a shank of the same
// diameter.
pathcheck::Tool CheckerTool(const CatalogueTool& t) {
  pathcheck::Tool tool = pathcheck::Tool::BullNose(t.diameter, t.cornerRadius);
  tool.length = t.flutes;
  return tool;
}

// Whether the program cuts with the tool asked: its milling's heading names
// the diameter ("FREZEROVANIE D8"), and every diameter it names is that one.
bool ProgramUsesTool(const std::string& program, const CatalogueTool& t) {
  const std::string word = "FREZEROVANIE D";
  bool named = false;
  for (size_t at = program.find(word); at != std::string::npos; at = program.find(word, at + 1)) {
    const double d = std::atof(program.c_str() + at + word.size());
    if (std::fabs(d - t.diameter) > 1e-6) return false;
    named = true;
  }
  return named;
}

struct Judgement {
  bool ok = false;
  Report report;
  std::vector<std::string> faults;  // of the NC text
  std::string error;
};

// The checker's grid step for a part: 1/1200 of its larger side in plan,
// from 0.1 to 0.3 mm, in steps of 0.05.
double AutoCell(const NcPart& part) {
  Bnd_Box box;
  BRepBndLib::Add(part.nc, box);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  const double cell = std::max(x1 - x0, y1 - y0) / 1200;
  return std::min(0.3, std::max(0.1, std::ceil(cell / 0.05) * 0.05));
}

// The Z-level operation's passes lie half its tool's radius apart (the
// overlap the job keeps); a rounded tool leaves the cusp between two such.
constexpr double kPassStepOfRadius = 0.5;

Judgement Judge(const NcPart& part, const std::string& program, const Args& args) {
  Judgement j;
  pathcheck::Options options;
  options.cell = args.Get("cell") == "auto" ? AutoCell(part) : args.Number("cell", 0.1);
  options.coverageBelow = args.Number("levels-below", options.coverageBelow);
  // a pick that leaves material on purpose (faces not picked) asks for no patch
  options.patchArea = args.Number("patch-area", options.patchArea);
  // a pick of the floors asks for the material over them only
  if (args.Get("pick") == "floors") options.coverageFaces = pathcheck::UpFacingPlanes(part.nc);
  const pathcheck::NcProgram nc = pathcheck::ParseNcProgram(program);
  if (!nc.Ok()) {
    j.error = "NC text: " + nc.error;
    return j;
  }
  if (nc.moves.empty()) {
    j.error = "no moves in the NC program";
    return j;
  }
  const CatalogueTool* tool = FindTool(args);
  if (!tool) {
    j.error = "no tool " + args.Get("tool") + " in the catalogue";
    return j;
  }
  if (!ProgramUsesTool(program, *tool)) {
    j.error = std::string("the program does not cut with the tool ") + tool->name;
    return j;
  }
  const pathcheck::Tool shape = CheckerTool(*tool);
  options.scallop = shape.Bottom(kPassStepOfRadius * shape.radius / 2);
  pathcheck::PathChecker checker(part.nc, part.stock, shape, options);
  if (!checker.Ok()) {
    j.error = "checker: " + checker.Error();
    return j;
  }
  j.report = checker.Check(nc.moves);
  j.report.notes.insert(j.report.notes.end(), nc.notes.begin(), nc.notes.end());
  for (const std::string& fault : nc.faults) j.report.notes.push_back("NC fault: " + fault);
  j.faults = nc.faults;
  j.ok = j.report.Clean(args.Number("min-coverage", 0.995)) && nc.faults.empty();
  return j;
}

std::string Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// At most n bytes of a UTF-8 text, never half a character.
std::string Clip(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string Q(const std::string& text) { return "\"" + text + "\""; }

// The stock as a STEP file for the job; false when it cannot be written.
bool WriteStock(const NcPart& part, const std::string& path) {
  try {
    [[maybe_unused]] zavek::host::ScopedLeakCheckOff leaks;  // the STEP translator's own tables
    STEPControl_Writer writer;
    return writer.Transfer(part.stockWorld, STEPControl_AsIs) == IFSelect_RetDone &&
           writer.Write(path.c_str()) == IFSelect_RetDone;
  } catch (const Standard_Failure&) {
    return false;
  }
}

std::string JobText(const NcPart& part, const std::string& partPath, const std::string& stockPath,
                    const CatalogueTool& tool, const std::string& pick, const std::string& scheme,
                    const std::string& entry) {
  static const std::map<std::string, std::string> schemes = {
      {"zigzag", "Зигзаг  "}, {"offset", "Эквидистантная"}, {"rows", "Построчная"}, {"hsm", "HSM-траектория"}};
  std::ostringstream j;
  j << "open " << Q(partPath) << "\n";
  j << "lcs \"ЛСК ЗАВЕК\"";
  for (double v : part.origin) j << " " << Fixed(v, 6);
  for (double v : part.axisX) j << " " << Fixed(v, 6);
  for (double v : part.axisZ) j << " " << Fixed(v, 6);
  j << "\naddin load\n"
       "panel set \"Система координат\" \"ЛСК ЗАВЕК\"\n"
       "panel set \"Система ЗАВЕК\" LinuxCNC\n"
       "panel ok\n"
       "command 30\n"
       "panel set \"Способ задания заготовки\" 10003\n"
       "panel press \"Открыть файл заготовки\"\n"
       "panel set \"Z плоскости безопасности\" 30\n"
       "panel set \"Z плоскости отвода\" 100\n"
       "panel set \"Число позиций\" 2\n"
       "panel set \"Таблица инструментов\" 1\n"
       "panel press \"Таблица инструментов/10651\"\n"
       "panel ok\n"
    << "file " << Q(stockPath) << "\n"
    << "dialog set 100 " << Q(std::string("КАТАЛОГ ИНСТРУМЕНТОВ/") + tool.entry) << "\n";
  if (tool.row >= 0) j << "dialog set 200 " << tool.row << "\n";
  j << "dialog ok\n"
       "command 1\n"
       "panel set \"Таблица инструментов\" 0\n";
  j << "panel set \"Список циклов\" " << Q(schemes.at(scheme)) << "\n";
  if (entry != "plunge") j << "panel press \" Врезание по Z... \"\n";
  if (pick == "whole") {
    j << "panel pick all\n";
  } else {
    j << "panel pick up\n";
    if (pick == "floors-walls") j << "panel pick walls\n";
  }
  j << "panel ok\n";
  if (entry != "plunge") {
    j << "dialog set 100 1\ndialog set 101 3\ndialog set 102 8\n";
    if (entry == "pendulum") j << "dialog set 104 1\ndialog set 105 2\n";
    j << "dialog ok\n";
  }
  j << "command 2\n"
       "panel press \" Сохранить в файл... \"\n"
       "panel ok\n"
       "file ${OUT}/part.ngc\n"
       "command 10\n"
       "expect file ${OUT}/part.ngc\n"
       "close nosave\n"
       "dump transcript\n";
  return j.str();
}

// The error messages the add-in showed, from the job's transcript dump.
std::vector<std::string> ErrorMessages(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream in(out);
  std::string line;
  bool inMessage = false;
  std::string text;
  while (std::getline(in, line)) {
    if (line.rfind("message [", 0) == 0) {
      // an error begins with the word or says the operation was not computed
      // (a warning, "Операция «…»: …", may quote an error it got round)
      const size_t close = line.find("] ");
      const std::string body = close == std::string::npos ? std::string() : line.substr(close + 2);
      inMessage = body.rfind("Ошибка", 0) == 0 || body.find("» не рассчитана: ") != std::string::npos;
      text.clear();
      if (!inMessage) continue;
      line = body;
    }
    if (inMessage) {
      const size_t arrow = line.rfind(" -> ");
      text += (text.empty() ? "" : " ") + line.substr(0, arrow);
      if (arrow != std::string::npos) {
        found.push_back(text);
        inMessage = false;
      }
    }
  }
  return found;
}

// LinuxCNC's interpreter on the program, in a home of its own (it keeps its
// tool data in a file there that runs side by side would share): empty when
// it read the program to its end without a message, else what it said.
std::string Rs274(const Args& args, const std::string& work, const std::string& nc) {
  zavek::os::ProcessOptions p;
  p.program = args.Get("rs274");
  // It runs in its home: the files are named from the root.
  p.args = {"-g", "-t", std::filesystem::absolute(args.Get("tools")).string(), std::filesystem::absolute(nc).string()};
  p.workingFolder = std::filesystem::absolute(work + "/rs274").string();
  p.environment = {{"HOME", p.workingFolder}};
  p.timeoutMs = 120000;
  zavek::os::MakeFolders(p.workingFolder);
  const zavek::os::ProcessResult r = zavek::os::RunProcess(p);
  std::ofstream(work + "/rs274.log") << r.err;
  if (!r.started) return "rs274: " + r.error;
  if (r.timedOut) return "rs274: no end within 120 s";
  std::string said;
  for (const std::string& line : zavek::os::SplitLines(r.err))
    if (!line.empty() && line != "executing") said += (said.empty() ? "" : " / ") + line;
  if (r.signalled) return "rs274: ended by signal " + std::to_string(r.signal) + (said.empty() ? "" : ": " + said);
  if (r.exitStatus != 0 || !said.empty())
    return "rs274: " + (said.empty() ? "exit status " + std::to_string(r.exitStatus) : said);
  if (r.out.find("PROGRAM_END") == std::string::npos) return "rs274: no program end read";
  return {};
}

int Check(const Args& args);

int Run(const Args& args) {
  const std::string pick = args.Get("pick", "floors"), scheme = args.Get("scheme", "zigzag");
  const std::string entry = args.Get("entry", "plunge"), partPath = args.Get("part");
  const std::string name = args.Get("case", scheme + "-" + pick + "-" + entry);
  const std::string work = args.Get("work", ".") + "/" + name;
  zavek::os::RemoveTree(work);
  zavek::os::MakeFolders(work);
  const auto started = std::chrono::steady_clock::now();

  std::string status = "FAIL", detail, rs274;
  int exitStatus = -1, messages = 0;
  double zavekSeconds = 0, zavekCpu = 0;
  Judgement j;
  NcPart part = LoadPart(partPath, args);
  const CatalogueTool* tool = FindTool(args);
  if (!tool) {
    status = "ERROR";
    detail = "no tool " + args.Get("tool") + " in the catalogue";
  } else if (!part.error.empty()) {
    status = "ERROR";
    detail = part.error;
  } else if (!WriteStock(part, work + "/stock.step")) {
    status = "ERROR";
    detail = "the stock cannot be written";
  } else {
    std::ofstream(work + "/job.job") << JobText(part, partPath, work + "/stock.step", *tool, pick, scheme, entry);
    zavek::os::ProcessOptions p;
    p.program = args.Get("zavek");
    p.args = {"--batch", "--out", work + "/out", work + "/job.job"};
    const double memoryMb = args.Number("memory-mb", 0);
    if (memoryMb > 0) {
      p.args.insert(p.args.begin(), {"--as=" + std::to_string((long long)(memoryMb * 1048576)), "--", p.program});
      p.program = "prlimit";
    }
    p.timeoutMs = int(args.Number("timeout", 300) * 1000);
    const zavek::os::ProcessResult r = zavek::os::RunProcess(p);
    std::ofstream(work + "/zavek.log") << r.out << r.err;
    exitStatus = r.exitStatus;
    zavekSeconds = r.wallSeconds;
    zavekCpu = r.cpuSeconds;
    const std::vector<std::string> errors = ErrorMessages(r.out);
    messages = int(errors.size());
    std::string program;
    if (r.timedOut) {
      detail = "no end within " + args.Get("timeout", "300") + " s";
    } else if (r.signalled) {
      detail = "ended by signal " + std::to_string(r.signal);
    } else if (!zavek::os::ReadFile(work + "/out/part.ngc", program)) {
      const size_t at = r.err.rfind(".job:");
      detail = "no NC program" + (at != std::string::npos ? ": " + Clip(r.err.substr(at + 5), 200) : std::string());
    } else {
      if (program.find("OSHIBKA") != std::string::npos) detail = "OSHIBKA in the program";
      j = Judge(part, program, args);
      std::ofstream(work + "/check.txt") << (j.error.empty() ? j.report.Print(20) : j.error) << "\n";
      if (!j.error.empty()) detail = j.error;
      if (detail.empty() && !j.faults.empty())
        detail = "NC " + j.faults.front() +
                 (j.faults.size() > 1 ? " (and " + std::to_string(j.faults.size() - 1) + " more)" : "");
      if (!args.Get("rs274").empty()) rs274 = Rs274(args, work, work + "/out/part.ngc");
      if (j.ok && detail.empty() && rs274.empty() && r.exitStatus == 0 && messages == 0) status = "PASS";
    }
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    for (char& c : detail)
      if (c == '\n' || c == '\t') c = ' ';
    if (detail.empty() && messages > 0) detail = errors.front();
    if (detail.empty() && j.error.empty() && j.report.MinCoverage() < args.Number("min-coverage", 0.995)) {
      // The level left with the most material.
      const pathcheck::LevelCoverage* worst = nullptr;
      for (const pathcheck::LevelCoverage& level : j.report.levels)
        if (level.reachableArea > 0 && (!worst || level.fraction < worst->fraction)) worst = &level;
      if (worst)
        detail = "coverage " + Fixed(100 * worst->fraction, 1) + "% at Z" + Fixed(worst->z, 3) + " (" +
                 Fixed(worst->reachableArea - worst->sweptArea, 0) + " mm2 left, near X" + Fixed(worst->missed.x, 1) +
                 " Y" + Fixed(worst->missed.y, 1) + ")";
    }
    if (detail.empty() && j.error.empty() && !j.report.patches.empty()) {
      // A patch left standing on a level otherwise cut whole enough.
      const pathcheck::Patch& p = j.report.patches.front();
      detail = "patch of " + Fixed(p.area, 1) + " mm2 left at Z" + Fixed(p.z, 3) + " (" + Fixed(p.height, 1) +
               " mm tall, near X" + Fixed(p.at.x, 1) + " Y" + Fixed(p.at.y, 1) + ")" +
               (j.report.patches.size() > 1 ? " and " + std::to_string(j.report.patches.size() - 1) + " more" : "");
    }
    if (!rs274.empty()) detail += (detail.empty() ? "" : "; ") + rs274;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const bool judged = j.error.empty() && j.report.moves > 0;
  std::ostringstream line;
  line << name << "\t" << status << "\t" << exitStatus << "\t" << messages << "\t"
       << (judged ? std::to_string(j.report.gouges.size()) : "-") << "\t"
       << (judged ? Fixed(j.report.MaxGouge(), 2) : "-") << "\t"
       << (judged ? std::to_string(j.report.rapidsThroughStock.size()) : "-") << "\t"
       << (judged ? Fixed(100 * j.report.MinCoverage(), 1) : "-") << "\t" << Fixed(seconds, 1) << "\t" << detail
       << "\t" << Fixed(zavekSeconds, 1) << "\t" << Fixed(zavekCpu, 1) << "\n";
  std::ofstream(args.Get("work", ".") + "/results.tsv", std::ios::app) << line.str();
  std::cout << line.str();
  if (judged) std::cout << j.report.Print(5);
  std::cout << "job, log and check in " << work << "\n";
  return status == "PASS" ? 0 : 1;
}

// A job of its own (the example jobs): the host program runs it, then the
// NC program it wrote is judged; the add-in's error messages are printed.
int Job(const Args& args) {
  zavek::os::ProcessOptions p;
  p.program = args.Get("zavek");
  p.args = {"--batch", "--out", args.Get("out"), args.Get("job")};
  p.timeoutMs = int(args.Number("timeout", 300) * 1000);
  zavek::os::RemoveTree(args.Get("out"));
  const zavek::os::ProcessResult r = zavek::os::RunProcess(p);
  for (const std::string& e : ErrorMessages(r.out)) std::cout << "error message: " << e << "\n";
  if (!r.Succeeded()) {
    std::cout << r.out << r.err << "zavek did not succeed\n";
    return 1;
  }
  return Check(args);
}

int Check(const Args& args) {
  NcPart part = LoadPart(args.Get("part"), args);
  std::string program;
  if (!part.error.empty() || !zavek::os::ReadFile(args.Get("nc"), program)) {
    std::cerr << (part.error.empty() ? "cannot read " + args.Get("nc") : part.error) << "\n";
    return 2;
  }
  Judgement j = Judge(part, program, args);
  if (!j.error.empty()) {
    std::cout << j.error << "\n";
    return 1;
  }
  std::cout << j.report.Print(10);
  return j.ok ? 0 : 1;
}

// The result lines of results files, one a case (the latest), by name.
std::vector<std::vector<std::string>> ResultRows(const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::istringstream s(line);
      std::string cell;
      while (std::getline(s, cell, '\t')) cells.push_back(cell);
      if (cells.size() >= 9) rows[cells[0]] = cells;
    }
  }
  std::vector<std::vector<std::string>> list;
  for (auto& [name, cells] : rows) list.push_back(cells);
  return list;
}

// The results as a table; known failures marked, and known failures that
// pass now called out.
int Table(const Args& args) {
  std::set<std::string> known;
  if (!args.Get("known").empty()) {
    std::ifstream in(args.Get("known"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t hash = line.find('#');
      line = line.substr(0, hash);
      std::istringstream words(line);
      std::string w;
      while (words >> w) known.insert(w);
    }
  }
  const auto rows = ResultRows(args.positional);
  std::printf("%-44s %-6s %4s %4s %6s %7s %6s %7s %6s  %s\n", "case", "result", "exit", "errs", "gouges", "deepest",
              "rapids", "cover%", "sec", "note");
  int pass = 0, fail = 0, newlyPassing = 0;
  for (const auto& c : rows) {
    const std::string& name = c[0];
    std::string mark = c[1];
    if (c[1] == "PASS") ++pass; else ++fail;
    if (known.count(name)) mark += c[1] == "PASS" ? "!" : "*";
    newlyPassing += known.count(name) && c[1] == "PASS";
    std::printf("%-44s %-6s %4s %4s %6s %7s %6s %7s %6s  %s\n", name.c_str(), mark.c_str(), c[2].c_str(),
                c[3].c_str(), c[4].c_str(), c[5].c_str(), c[6].c_str(), c[7].c_str(), c[8].c_str(),
                c.size() > 9 ? Clip(c[9], 90).c_str() : "");
  }
  std::printf("%d passed, %d failed (* known failure, ! known failure that passes now: %d)\n", pass, fail,
              newlyPassing);
  return 0;
}

// The corpus's results, a row a part, pick and scheme (the case's name
// <part>_<pick>_<scheme>), then what failed how often and the extremes.
int CorpusTable(const Args& args) {
  const auto rows = ResultRows(args.positional);
  std::printf("%-8s %-7s %-7s %-6s %6s %8s %6s %7s %6s %7s %7s  %s\n", "part", "pick", "scheme", "result", "gouges",
              "worst mm", "rapids", "cover%", "sec", "zavek s", "cpu s", "note");
  int pass = 0;
  std::map<std::string, int> kinds;
  std::map<std::string, bool> partPasses;
  double worst = 0, slowest = 0;
  std::string worstCase, slowestCase;
  std::vector<double> zavekTimes;  // the program's own seconds, without the checker's
  for (const auto& c : rows) {
    std::string part = c[0], pick = "-", scheme = "-";
    const size_t last = part.rfind('_');
    if (last != std::string::npos) {
      scheme = part.substr(last + 1);
      part.resize(last);
      const size_t before = part.rfind('_');
      if (before != std::string::npos) {
        pick = part.substr(before + 1);
        part.resize(before);
      }
    }
    const bool passed = c[1] == "PASS";
    pass += passed;
    partPasses.emplace(part, true).first->second &= passed;
    const std::string note = c.size() > 9 ? c[9] : "";
    if (!passed) {
      if (note.rfind("no end within", 0) == 0) ++kinds["time-out"];
      if (note.rfind("ended by signal", 0) == 0) ++kinds["signal"];
      if (note.rfind("no NC program", 0) == 0) ++kinds["no program"];
      if (note.find("rs274:") != std::string::npos) ++kinds["rs274"];
      if (c[3] != "0" && c[3] != "-") ++kinds["error message"];
      if (c[4] != "0" && c[4] != "-") ++kinds["gouge"];
      if (c[6] != "0" && c[6] != "-") ++kinds["rapid through stock"];
      if (c[7] != "-" && std::atof(c[7].c_str()) < 99.5) ++kinds["coverage"];
      if (c[1] == "ERROR") ++kinds["harness error"];
    }
    if (c[5] != "-" && std::atof(c[5].c_str()) > worst) worst = std::atof(c[5].c_str()), worstCase = c[0];
    if (std::atof(c[8].c_str()) > slowest) slowest = std::atof(c[8].c_str()), slowestCase = c[0];
    const std::string own = c.size() > 10 ? c[10] : "-", cpu = c.size() > 11 ? c[11] : "-";
    if (own != "-") zavekTimes.push_back(std::atof(own.c_str()));
    std::printf("%-8s %-7s %-7s %-6s %6s %8s %6s %7s %6s %7s %7s  %s\n", part.c_str(), pick.c_str(), scheme.c_str(),
                c[1].c_str(), c[4].c_str(), c[5].c_str(), c[6].c_str(), c[7].c_str(), c[8].c_str(), own.c_str(),
                cpu.c_str(), Clip(note, 200).c_str());
  }
  int partsPassing = 0;
  for (const auto& [part, ok] : partPasses) partsPassing += ok;
  std::string how;
  for (const auto& [kind, n] : kinds) how += (how.empty() ? "" : ", ") + kind + " " + std::to_string(n);
  std::printf("%d cases on %d parts: %d passed, %d failed%s; parts passing every case: %d of %d; "
              "worst gouge %.2f mm%s; slowest %.1f s%s\n",
              int(rows.size()), int(partPasses.size()), pass, int(rows.size()) - pass,
              how.empty() ? "" : (" (" + how + ")").c_str(), partsPassing, int(partPasses.size()), worst,
              worstCase.empty() ? "" : (" (" + worstCase + ")").c_str(), slowest,
              slowestCase.empty() ? "" : (" (" + slowestCase + ")").c_str());
  if (!zavekTimes.empty()) {
    std::sort(zavekTimes.begin(), zavekTimes.end());
    const size_t n = zavekTimes.size();
    const double median = n % 2 ? zavekTimes[n / 2] : (zavekTimes[n / 2 - 1] + zavekTimes[n / 2]) / 2;
    std::printf("zavek alone: median %.1f s, %d of %d under 5 s, %d under 30 s, slowest %.1f s\n", median,
                int(std::lower_bound(zavekTimes.begin(), zavekTimes.end(), 5.0) - zavekTimes.begin()), int(n),
                int(std::lower_bound(zavekTimes.begin(), zavekTimes.end(), 30.0) - zavekTimes.begin()),
                zavekTimes.back());
  }
  return 0;
}

// Every case of a case file (one `run` argument list a line, tab-separated),
// a few at a time, then the table of their results.
int All(const Args& args) {
  std::ifstream in(args.positional.empty() ? std::string() : args.positional[0]);
  std::vector<std::vector<std::string>> cases;
  std::string line, work;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    std::istringstream s(line);
    std::string w;
    while (std::getline(s, w, '\t')) words.push_back(w);
    if (words.empty()) continue;
    for (size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == "--work") work = words[i + 1];
    cases.push_back(words);
  }
  if (cases.empty()) {
    std::cerr << "no cases\n";
    return 2;
  }
  std::mutex lock;
  size_t next = 0;
  auto worker = [&] {
    while (true) {
      size_t mine;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (next == cases.size()) return;
        mine = next++;
      }
      zavek::os::ProcessOptions p;
      p.program = "/proc/self/exe";
      p.args = cases[mine];
      // The limits given here override the cases' own.
      for (const char* limit : {"timeout", "memory-mb"})
        if (!args.Get(limit).empty())
          for (size_t i = 0; i + 1 < p.args.size(); ++i)
            if (p.args[i] == std::string("--") + limit) p.args[i + 1] = args.Get(limit);
      const zavek::os::ProcessResult r = zavek::os::RunProcess(p);
      std::lock_guard<std::mutex> guard(lock);
      std::cout << r.out.substr(0, r.out.find('\n') + 1) << std::flush;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(1, int(args.Number("jobs", 2))); ++i) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  Args table = args;
  table.positional = {work + "/results.tsv"};
  return args.Get("table") == "corpus" ? CorpusTable(table) : Table(table);
}

}  // namespace

int main(int argc, char** argv) {
  Message::DefaultMessenger()->ChangePrinters().Clear();
  if (argc < 2) {
    std::cerr << "usage: zlevel_harness run|check|table ...\n";
    return 2;
  }
  const std::string mode = argv[1];
  const Args args = ReadArgs(argc, argv, 2);
  if (mode == "run") return Run(args);
  if (mode == "check") return Check(args);
  if (mode == "job") return Job(args);
  if (mode == "table") return Table(args);
  if (mode == "corpus-table") return CorpusTable(args);
  if (mode == "all") return All(args);
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
