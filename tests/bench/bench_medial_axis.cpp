// Medial-axis clearing of one region node: a wavy pocket of 500 line
// segments (radius about 80) with three round islands, tool radius 5.
// Measured: the axis alone (sites, diagram, branches) and the whole
// clearing (axis, spiral, paths, circles and crescents), each with no
// diagram kept from the run before; and the axis again of the same sites
// (the kept diagram taken).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "strategy/MedialAxis.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionNode.h"

namespace {
// Builds a fresh region node from generated geometry and times two depths of work on it: the axis
// builder driven by hand, and the node's own clearing call. Both paths go through the same setup,
// which fills the node's islands, derives their offsets and writes the current medial-axis
// settings. Those settings are reached through a reference, not held in the node, so setup has to
// run before either timed part.
constexpr double kPi = 3.141592653589793;
constexpr double kZ = -5.0;
constexpr double kR = 5.0;

CContour* WavyPocket(int n) {
  CContour* c = region_contour::NewContour();
  std::vector<std::pair<double, double>> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double a = 2 * kPi * i / n;
    // Nine waves around the outline keep the radius between 74 and 86. The islands reach at most
    // about 51.2 from the origin (centre 10, -40 with radius 10), so they stay well inside the
    // wall.
    double r = 80 + 6 * std::sin(9 * a);
    v[static_cast<size_t>(i)] = {r * std::cos(a), r * std::sin(a)};
  }
  for (int i = 0; i < n; ++i) {
    auto [x1, y1] = v[static_cast<size_t>(i)];
    // The modulo closes the outline: with n = 500, segment 499 runs from point 499 back to point
    // 0.
    auto [x2, y2] = v[static_cast<size_t>((i + 1) % n)];
    region_contour::AddLine(c, x1, y1, kZ, x2, y2, kZ, 0);
  }
  c->zLevel = kZ;
  return c;
}

CContour* Island(double cx, double cy, double r) {
  CContour* c = region_contour::NewContour();
  // Start and end are the same point, cx + r on the circle's right, so the arc is a full turn.
  CElement* e = region_contour::NewArc(cx, cy, r, cx + r, cy, cx + r, cy, kZ, -1, 0);
  e->type = 'C';
  c->elements.Append(e);
  c->zLevel = kZ;
  return c;
}

void Setup(CRegionNode& node) {
  node.SetParams(1, kZ, 2, 1, 1.5, 5, 0.4 * kR, kR, 3, 0, 0, 0, 1, 0, 0);
  node.islands.Append(Island(-35, 10, 9));
  node.islands.Append(Island(30, 30, 8));
  node.islands.Append(Island(10, -40, 10));
  // Runs after the islands are appended, since the benchmarks read islandOffsets, not the islands
  // themselves.
  node.BuildIslandOffsets();
  MedialAxisSettings& s = CurrentMedialAxisSettings();
  // Same value as the 0.4 * kR passed to SetParams, 2 for radius 5; change both together.
  s.step = 0.4 * kR;
  s.Rmin = 0.5;
  s.rmax = 1.5;
  s.lmin = 3.75;
}

void MedialAxisBranches(benchmark::State& state, bool kept) {
  CMathFacade math;
  CRegionNode node(WavyPocket(500));
  Setup(node);
  // Clears what an earlier run left, so in the kept variant the first iteration still builds the
  // diagram and later ones can reuse it.
  ForgetMedialAxisDiagrams();
  for (auto _ : state) {
    if (!kept) {
      state.PauseTiming();
      ForgetMedialAxisDiagrams();
      state.ResumeTiming();
    }
    MedialAxisBuilder mb;
    mb.AddBoundary(node.boundary);
    for (CNode* n = node.islandOffsets.Head(); n; n = n->next) mb.AddIsland(n->As<CContour>());
    mb.SetBoundaryContour(math.ToMbContour(node.boundary, 1));
    for (CNode* n = node.islandOffsets.Head(); n; n = n->next)
      mb.AddIslandContour(math.ToMbContour(n->As<CContour>(), 1));
    bool ok = mb.Build();
    benchmark::DoNotOptimize(ok);
    state.counters["branches"] = static_cast<double>(mb.remaining.size());
    // Four entries of segments count as one site, so 2000 entries would report 500.
    state.counters["sites"] = static_cast<double>(mb.segments.size() / 4);
  }
}
void BM_MedialAxisBranches(benchmark::State& state) { MedialAxisBranches(state, false); }
void BM_MedialAxisBranchesKept(benchmark::State& state) { MedialAxisBranches(state, true); }
BENCHMARK(BM_MedialAxisBranches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedialAxisBranchesKept)->Unit(benchmark::kMillisecond);

void BM_MedialAxisClearing(benchmark::State& state) {
  CMathFacade math;
  for (auto _ : state) {
    state.PauseTiming();
    // Made anew for each iteration with the clock stopped, because clearing fills the node's
    // passes.
    CRegionNode node(WavyPocket(500));
    Setup(node);
    ForgetMedialAxisDiagrams();
    state.ResumeTiming();
    node.MedialAxisClearing();
    // Read before the passes are freed below.
    state.counters["moves"] = static_cast<double>(node.passes.Count());
    state.PauseTiming();
    region_contour::FreeContourList(node.passes);
    math.ReleaseAllContours();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MedialAxisClearing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
