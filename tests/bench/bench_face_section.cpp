// Free-form faces' sections of their own against Open CASCADE's general
// section, face by face, on STEP parts: for every B-spline, Bezier and linear
// extrusion face and many planes across it, the pieces of both (count,
// two-sided distance of their polylines) and the time of both, and the time of
// our pieces' fits by lines and arcs (0.01 mm, as the Z-level's sections); the
// faces left to the general section are counted by reason.
//   bench_face_section [--levels N | --at h1,h2,...] [--normal x y z] [--own-only] [--verbose] [--solid] part.step...
// (--own-only: our sections and fits alone, no general section to compare with)
// With --solid, the whole part's sections at the levels instead, all at once
// on the kernel's threads as the Z-level operation asks for them, with the
// faces' own sections and without, side by side: the time of each and the
// loops of both (count, closed ones, area); with --at h1,h2,... at those
// heights along the normal only, each level's loops printed.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"
#include "tests/platform_kernel/FaceSectionCompare.h"

namespace {

using Clock = std::chrono::steady_clock;
using face_section::Polyline;

bool g_verbose = false;
bool g_ownOnly = false;  // our sections alone, without the general section to compare with

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Totals {
  long sections = 0, done = 0, pieceMismatch = 0;
  double worst = 0, ownSeconds = 0, generalSeconds = 0, generalSecondsOfDone = 0, fitSeconds = 0;
  long fitPieces = 0, fitSegments = 0;
  std::map<std::string, long> reasons;
};

// The STEP file's shape; false (said) when it cannot be read.
bool ReadPart(const char* path, TopoDS_Shape& shape) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path) != IFSelect_RetDone) {
    std::printf("%s: not read\n", path);
    return false;
  }
  reader.TransferRoots();
  shape = reader.OneShape();
  return true;
}

// A piece of a face's own section in the plane's coordinates.
class PieceSource : public MbPlanarCurveSource {
 public:
  PieceSource(const MbPlaneSectionOfFace& sec, size_t piece, const MbPlacement3D& place)
      : sec_(sec), piece_(piece), place_(place) {}
  void Eval(double t, MbCartPoint& p, MbVector& d1) const override {
    gp_Pnt q = sec_.Begin(piece_);
    gp_Vec v(1, 0, 0);
    sec_.Eval(piece_, t, q, v);
    const MbCartPoint3D lp = place_.PointToLocal(FromPnt(q));
    const MbVector3D lv = place_.VectorToLocal(FromVec(v.XYZ()));
    p = MbCartPoint(lp.x, lp.y);
    d1 = MbVector(lv.x, lv.y);
  }

 private:
  const MbPlaneSectionOfFace& sec_;
  size_t piece_;
  const MbPlacement3D& place_;
};

// The heights along the normal that the shape's box spans.
void HeightRange(const TopoDS_Shape& shape, const gp_Dir& normal, double& lo, double& hi) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  lo = 1e300;
  hi = -1e300;
  for (int k = 0; k < 8; ++k) {
    const gp_Vec c((k & 1) ? x1 : x0, (k & 2) ? y1 : y0, (k & 4) ? z1 : z0);
    lo = std::min(lo, c.Dot(gp_Vec(normal)));
    hi = std::max(hi, c.Dot(gp_Vec(normal)));
  }
}

void RunPart(const char* path, int levels, const gp_Dir& normal, Totals& all) {
  TopoDS_Shape shape;
  if (!ReadPart(path, shape)) return;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  Totals part;
  for (int f = 1; f <= faces.Extent(); ++f) {
    const TopoDS_Face& face = TopoDS::Face(faces(f));
    const GeomAbs_SurfaceType kind = BRepAdaptor_Surface(face, Standard_False).GetType();
    if (kind != GeomAbs_BSplineSurface && kind != GeomAbs_BezierSurface && kind != GeomAbs_SurfaceOfExtrusion)
      continue;
    double lo = 0, hi = 0;
    HeightRange(face, normal, lo, hi);
    for (int i = 0; i < levels; ++i) {
      const double h = lo + (hi - lo) * (i + 0.5) / levels;
      const gp_Pln pln(gp_Pnt(0, 0, 0).Translated(gp_Vec(normal) * h), normal);
      ++part.sections;
      Clock::time_point t0 = Clock::now();
      std::vector<Polyline> general;
      const bool generalDone = !g_ownOnly && face_section::GeneralPieces(face, pln, 300, general);
      const double tg = Seconds(t0);
      part.generalSeconds += tg;

      t0 = Clock::now();
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      const bool done = own.Run() == MbPlaneSectionOfFace::Result::Done;
      std::vector<Polyline> ours;
      if (done) ours = face_section::OwnPieces(own, 300);
      part.ownSeconds += Seconds(t0);
      if (done) {
        const gp_Dir x = std::fabs(normal.Z()) < 0.9 ? normal.Crossed(gp_Dir(0, 0, 1)) : normal.Crossed(gp_Dir(1, 0, 0));
        const MbPlacement3D place(FromPnt(pln.Location()), FromVec(normal.XYZ()), FromVec(x.XYZ()));
        t0 = Clock::now();
        for (size_t i = 0; i < own.PieceCount(); ++i) {
          const PieceSource src(own, i, place);
          std::unique_ptr<MbContour> fit(ApproximateByArcs(src, own.T0(i), own.T1(i), 0.01));
          ++part.fitPieces;
          if (fit) part.fitSegments += long(fit->GetSegmentsCount());
        }
        part.fitSeconds += Seconds(t0);
      }
      if (!done) {
        if (g_verbose) std::printf("  face %d level %.6f: %s\n", f, h, own.Reason().c_str());
        ++part.reasons[own.Reason()];
        continue;
      }
      ++part.done;
      part.generalSecondsOfDone += tg;
      if (!generalDone) continue;
      if (ours.size() != general.size()) {
        ++part.pieceMismatch;
        std::printf("  face %d level %.6f: %zu pieces, general %zu\n", f, h, ours.size(), general.size());
      }
      const double d = face_section::Distance(ours, general);
      if (d > 1e-3) std::printf("  face %d level %.6f: distance %.3g\n", f, h, d);
      part.worst = std::max(part.worst, d);
    }
  }
  std::printf("%s: %ld sections of free-form faces, %ld made of our own (%ld piece counts differ), worst distance "
              "%.3g mm; general section %.3f s (%.3f s of those we made), ours %.3f s\n",
              path, part.sections, part.done, part.pieceMismatch, part.worst, part.generalSeconds,
              part.generalSecondsOfDone, part.ownSeconds);
  std::printf("  our pieces' fits: %ld pieces, %ld lines and arcs, %.3f s\n", part.fitPieces, part.fitSegments,
              part.fitSeconds);
  for (const auto& r : part.reasons) std::printf("  left to the general section: %s x %ld\n", r.first.c_str(), r.second);
  all.sections += part.sections;
  all.done += part.done;
  all.pieceMismatch += part.pieceMismatch;
  all.worst = std::max(all.worst, part.worst);
  all.ownSeconds += part.ownSeconds;
  all.generalSeconds += part.generalSeconds;
  all.generalSecondsOfDone += part.generalSecondsOfDone;
  for (const auto& r : part.reasons) all.reasons[r.first] += r.second;
}

// The part's sections at the levels, with and without the faces' own.
void RunSolid(const char* path, int levels, const gp_Dir& normal, const std::vector<double>& at) {
  TopoDS_Shape shape;
  if (!ReadPart(path, shape)) return;
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(900)));
  if (!solid) return;
  double lo = 0, hi = 0;
  HeightRange(shape, normal, lo, hi);
  const gp_Dir x = std::fabs(normal.Z()) < 0.9 ? normal.Crossed(gp_Dir(0, 0, 1)) : normal.Crossed(gp_Dir(1, 0, 0));
  std::vector<double> heights = at;
  if (heights.empty())
    for (int i = 0; i < levels; ++i) heights.push_back(lo + (hi - lo) * (i + 0.5) / levels);
  levels = int(heights.size());
  std::vector<MbPlacement3D> planes;
  for (double h : heights) {
    const gp_Pnt o = gp_Pnt(0, 0, 0).Translated(gp_Vec(normal) * h);
    planes.emplace_back(FromPnt(o), FromVec(normal.XYZ()), FromVec(x.XYZ()));
  }
  double seconds[2] = {0, 0};
  size_t failed[2] = {0, 0}, loops[2] = {0, 0}, open[2] = {0, 0};
  double area[2] = {0, 0};
  for (int round = 0; round < 2; ++round)
    for (int own = 0; own < 2; ++own) {
      MbSetOwnFaceSections(own == 1);
      std::vector<MbSectionTask> tasks(planes.size());
      for (size_t i = 0; i < planes.size(); ++i) {
        tasks[i].solid = solid.get();
        tasks[i].plane = planes[i];
      }
      const Clock::time_point t0 = Clock::now();
      SectionCurvesOfTasks(tasks, 0.01);
      seconds[own] += Seconds(t0);
      if (round > 0) continue;
      for (size_t i = 0; i < planes.size(); ++i) {
        if (!tasks[i].ok) ++failed[own];
        std::vector<MbContour*> found;
        if (!SectionLoops(*solid, planes[i], 0.01, 1e-6, found)) continue;
        size_t levelLoops = 0, levelOpen = 0;
        double levelArea = 0;
        for (MbContour* c : found) {
          ++levelLoops;
          if (!c->IsClosed()) ++levelOpen;
          levelArea += std::fabs(c->OrientedArea());
          delete c;
        }
        loops[own] += levelLoops;
        open[own] += levelOpen;
        area[own] += levelArea;
        if (!at.empty())
          std::printf("  %s at %.6f: loops %zu (open %zu), area %.6f mm2\n", own ? "with own" : "general ", heights[i],
                      levelLoops, levelOpen, levelArea);
      }
    }
  MbSetOwnFaceSections(true);
  std::printf("%s: %d sections of the part, twice: general only %.3f s, with the faces' own %.3f s; loops %zu / %zu "
              "(open %zu / %zu, failed sections %zu / %zu), area %.4f / %.4f mm2\n",
              path, levels, seconds[0], seconds[1], loops[0], loops[1], open[0], open[1], failed[0], failed[1], area[0],
              area[1]);
}

}  // namespace

int main(int argc, char** argv) {
  MbOcctInit();
  int levels = 40;
  gp_Dir normal(0, 0, 1);
  std::vector<const char*> parts;
  std::vector<double> at;
  bool solidMode = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--verbose")) {
      g_verbose = true;
    } else if (!std::strcmp(argv[i], "--own-only")) {
      g_ownOnly = true;
    } else if (!std::strcmp(argv[i], "--solid")) {
      solidMode = true;
    } else if (!std::strcmp(argv[i], "--at") && i + 1 < argc) {
      solidMode = true;
      for (char* h = std::strtok(argv[++i], ","); h; h = std::strtok(nullptr, ",")) at.push_back(std::atof(h));
    } else if (!std::strcmp(argv[i], "--levels") && i + 1 < argc) {
      levels = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--normal") && i + 3 < argc) {
      normal = gp_Dir(std::atof(argv[i + 1]), std::atof(argv[i + 2]), std::atof(argv[i + 3]));
      i += 3;
    } else {
      parts.push_back(argv[i]);
    }
  }
  if (solidMode) {
    for (const char* p : parts) RunSolid(p, levels, normal, at);
    return 0;
  }
  Totals all;
  for (const char* p : parts) RunPart(p, levels, normal, all);
  std::printf("all: %ld sections, %ld ours (%.1f %%), %ld piece counts differ, worst distance %.3g mm; general "
              "section of the faces we made %.3f s, ours %.3f s (all faces' general %.3f s)\n",
              all.sections, all.done, all.sections ? 100.0 * all.done / all.sections : 0.0, all.pieceMismatch,
              all.worst, all.generalSecondsOfDone, all.ownSeconds, all.generalSeconds);
  for (const auto& r : all.reasons) std::printf("  left to the general section: %s x %ld\n", r.first.c_str(), r.second);
  return 0;
}
