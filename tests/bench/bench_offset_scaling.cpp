// How the kernel's contour offset grows with the length of the outline: the
// section-like outlines of SectionOutlines.h with n = 500 to 4000 segments
// (filleted stars; a hole's wall sectioned into a staircase of micrometre
// steps), offset inwards by 5 mm (a D10 tool's radius), beside the same work
// done by Boost.Geometry's buffer on the same outline (arcs polygonised to
// 1e-4 mm, round joins of 720 points per circle).
//
// Counters: "segs" is the number of source segments, "loops" the number of
// result loops and "area" their area; the peer's run reports its own, and
// "area_diff" is the difference between the two sides' areas (each side
// computes the other's once, outside the timing). A difference above the
// polygonising tolerance times the outline's length is reported as an error.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbOffset.h"
#include "tests/platform_kernel/SectionOutlines.h"

namespace {
namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;
using BMulti = bg::model::multi_polygon<BPolygon>;

constexpr double kDistance = 5.0;
constexpr unsigned kSeed = 19;

BMulti ToMulti(const MbContour& c, double chordTol) {
  BPolygon poly;
  for (size_t i = 0; i < c.GetSegmentsCount(); ++i) {
    const MbCurve* s = c.GetSegment(i);
    int n = 1;
    if (!s->IsStraight()) {
      const MbArc* a = static_cast<const MbArc*>(s);
      double step = 2 * std::acos(1 - chordTol / a->GetRadius());
      n = std::max(2, static_cast<int>(std::ceil(std::fabs(a->Sweep()) / step)));
    }
    for (int k = 0; k < n; ++k) {
      MbCartPoint p;
      s->PointOn(static_cast<double>(k) / n, p);
      bg::append(poly.outer(), BPoint(p.x, p.y));
    }
  }
  bg::correct(poly);
  BMulti m;
  m.push_back(poly);
  return m;
}

struct Result {
  int loops = 0;
  double area = 0;
};

Result Kernel(const MbContour& c) {
  std::vector<MbContour*> other, main;
  MbOffsetContour(c, kDistance, false, 0, other, main);
  Result r;
  for (MbContour* l : main) {
    ++r.loops;
    r.area += std::fabs(l->OrientedArea());
    delete l;
  }
  for (MbContour* l : other) {
    ++r.loops;
    r.area -= std::fabs(l->OrientedArea());
    delete l;
  }
  return r;
}

Result Peer(const BMulti& in) {
  namespace sb = bg::strategy::buffer;
  BMulti out;
  bg::buffer(in, out, sb::distance_symmetric<double>(-kDistance), sb::side_straight(), sb::join_round(720),
             sb::end_round(720), sb::point_circle(720));
  Result r;
  for (const BPolygon& p : out) r.loops += 1 + static_cast<int>(p.inners().size());
  r.area = bg::area(out);
  return r;
}

void Report(benchmark::State& state, const MbContour& c, const Result& mine, const Result& theirs) {
  state.counters["segs"] = static_cast<double>(c.GetSegmentsCount());
  state.counters["loops"] = mine.loops;
  state.counters["area"] = mine.area;
  state.counters["area_diff"] = mine.area - theirs.area;
  if (std::fabs(mine.area - theirs.area) > 1e-3 * c.Length()) state.SkipWithError("the two sides' areas differ");
}

using Maker = std::unique_ptr<MbContour> (*)(int, unsigned);

void TimeKernel(benchmark::State& state, Maker make) {
  auto c = make(static_cast<int>(state.range(0)), kSeed);
  Result mine;
  for (auto _ : state) {
    mine = Kernel(*c);
    benchmark::DoNotOptimize(mine.area);
  }
  Report(state, *c, mine, Peer(ToMulti(*c, 1e-4)));
}

void TimePeer(benchmark::State& state, Maker make) {
  auto c = make(static_cast<int>(state.range(0)), kSeed);
  BMulti in = ToMulti(*c, 1e-4);
  Result theirs;
  for (auto _ : state) {
    theirs = Peer(in);
    benchmark::DoNotOptimize(theirs.area);
  }
  Report(state, *c, theirs, Kernel(*c));
}

void BM_FilletedStar_Kernel(benchmark::State& state) { TimeKernel(state, sectionlike::Filleted); }
void BM_FilletedStar_BoostBuffer(benchmark::State& state) { TimePeer(state, sectionlike::Filleted); }
void BM_StaircaseWall_Kernel(benchmark::State& state) { TimeKernel(state, sectionlike::Staircase); }
void BM_StaircaseWall_BoostBuffer(benchmark::State& state) { TimePeer(state, sectionlike::Staircase); }
BENCHMARK(BM_FilletedStar_Kernel)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilletedStar_BoostBuffer)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaircaseWall_Kernel)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaircaseWall_BoostBuffer)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
