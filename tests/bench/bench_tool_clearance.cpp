// Tool-against-part clearance on the 269-face public part: the time of the
// build (triangulation and grid) and of 10,000 queries of moves of several
// kinds, one by one and in the batch form, beside the kernel's exact
// distance of one tool position (a cylinder) to the part.
//
//   bench_tool_clearance [part.stp] [deflection]
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbToolClearance.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds of the process so far, all threads.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : std::string(ZAVEK_BENCH_DATA) + "/nist_ftc_07_asme1_rd.stp";
  const double deflection = argc > 2 ? std::atof(argv[2]) : 0.003;
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  reader.TransferRoots();
  const TopoDS_Shape shape = reader.OneShape();
  std::unique_ptr<MbSolid> part(MbOcct::NewSolid(shape, MbSNameMaker()));
  if (!part) {
    std::fprintf(stderr, "no solid in %s\n", path.c_str());
    return 1;
  }
  std::printf("part: %s, %zu faces\n", path.c_str(), part->GetFacesCount());

  // The NC system: the world's, its origin on the part's top.
  const MbCube world = part->GetBox();
  const MbMatrix3D into = MbMatrix3D::Translation(MbVector3D(0, 0, -world.pmax.z));
  auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = CpuSeconds();
  MbToolClearance clearance(*part, into, deflection);
  const double build = Seconds(t0), buildCpu = CpuSeconds() - cpu0;
  if (!clearance.Ok()) {
    std::fprintf(stderr, "the clearance failed to build\n");
    return 1;
  }
  std::printf("build: %.3f s, CPU %.3f s, deflection %.4f (reported bound %.4f), %zu triangles\n", build, buildCpu,
              deflection, clearance.Deflection(), clearance.TrianglesCount());

  // Moves over the part's box: horizontal lines, plunges, ramps, arcs and
  // helices, 3 to 30 long, at heights from the part's bottom to above it.
  const MbCube box = clearance.Box();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ux(box.pmin.x, box.pmax.x), uy(box.pmin.y, box.pmax.y),
      uz(box.pmin.z, box.pmax.z + 5), len(3, 30), angle(0, 2 * M_PI), unit(0, 1);
  std::vector<MbToolMove> moves;
  const int kMoves = 10000;
  for (int i = 0; i < kMoves; ++i) {
    const double x = ux(rng), y = uy(rng), z = uz(rng), l = len(rng), a = angle(rng);
    const double x1 = x + l * std::cos(a), y1 = y + l * std::sin(a);
    switch (i % 5) {
      case 0:
      case 1:
        moves.push_back(MbToolMove::Line(x, y, z, x1, y1, z));
        break;
      case 2:
        moves.push_back(MbToolMove::Line(x, y, z + l, x, y, z));
        break;
      case 3:
        moves.push_back(MbToolMove::Line(x, y, z + 0.1 * l, x1, y1, z));
        break;
      default: {
        const double r = 2 + 8 * unit(rng);
        const double b = a + M_PI * unit(rng);
        moves.push_back(MbToolMove::Arc(x + r * std::cos(a), y + r * std::sin(a), z + 1, x + r * std::cos(b),
                                        y + r * std::sin(b), z, x, y, i % 2 == 0));
      }
    }
  }
  const MbToolShape tool{5, 1, 40};
  t0 = std::chrono::steady_clock::now();
  std::vector<MbClearanceHit> one(moves.size());
  for (size_t i = 0; i < moves.size(); ++i) one[i] = clearance.Penetration(moves[i], tool);
  const double single = Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  const std::vector<MbClearanceHit> batch = clearance.Penetrations(moves, tool);
  const double many = Seconds(t0);
  int hits = 0, same = 0;
  double worst = 0;
  const char* kinds[5] = {"horizontal", "horizontal", "plunge", "ramp", "arc/helix"};
  double kindTime[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < moves.size(); ++i) {
    hits += one[i].hit;
    same += one[i].depth == batch[i].depth;
    const auto q = std::chrono::steady_clock::now();
    clearance.Penetration(moves[i], tool);
    const double s = Seconds(q);
    kindTime[i % 5] += s;
    worst = std::max(worst, s);
  }
  std::printf("penetration, %d moves (tool R 5, corner 1, length 40): %.1f us per move one by one, "
              "%.1f us in the batch form; %d hit; batch answers equal: %d; slowest move %.0f us\n",
              kMoves, 1e6 * single / kMoves, 1e6 * many / kMoves, hits, same, 1e6 * worst);
  for (int k = 1; k < 5; ++k)
    std::printf("  %-10s %.1f us per move\n", kinds[k], 1e6 * (k == 1 ? kindTime[0] + kindTime[1] : kindTime[k]) /
                                                          (k == 1 ? 2.0 * kMoves / 5 : kMoves / 5.0));
  t0 = std::chrono::steady_clock::now();
  int under = 0;
  double topSum = 0;
  for (int i = 0; i < kMoves; ++i) {
    const MbToolMove& m = moves[size_t(i)];
    const double top = clearance.TopUnder(MbToolMove2D::Segment(m.x0, m.y0, m.x1, m.y1), 5);
    under += std::isfinite(top);
    if (std::isfinite(top)) topSum += top;
  }
  std::printf("top under, %d segments (radius 5): %.1f us per segment, %d over material\n", kMoves,
              1e6 * Seconds(t0) / kMoves, under);
  // The answers summed, to tell whether two builds answer alike.
  double depthSum = 0;
  for (const MbClearanceHit& h : one) depthSum += h.depth;
  const MbCube b = clearance.Box();
  std::printf("answers: depths' sum %.17g, tops' sum %.17g, box %.17g %.17g %.17g %.17g %.17g %.17g\n", depthSum,
              topSum, b.pmin.x, b.pmin.y, b.pmin.z, b.pmax.x, b.pmax.y, b.pmax.z);

  // The peer: the kernel's exact distance of a tool cylinder (one position
  // of each move, not its sweep) to the part.
  const int kPeer = 50;
  const TopoDS_Shape placed = TransformedShape(shape, into);
  t0 = std::chrono::steady_clock::now();
  int near = 0;
  for (int i = 0; i < kPeer; ++i) {
    const MbToolMove& m = moves[size_t(i)];
    const TopoDS_Shape cyl = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(m.x0, m.y0, m.z0), gp_Dir(0, 0, 1)), 5, 40).Shape();
    BRepExtrema_DistShapeShape dist(cyl, placed);
    near += dist.IsDone() && dist.Value() < 1e-6;
  }
  std::printf("peer: exact distance of one tool position to the part: %.1f us per position (%d of %d touch)\n",
              1e6 * Seconds(t0) / kPeer, near, kPeer);
  return 0;
}
