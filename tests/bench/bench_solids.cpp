// Solids of the kernel layer: sections of a pocketed plate at many levels,
// a long chain of tool subtractions, the room over curved floors, meshing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbSolidOps.h"

namespace {

const MbSNameMaker kNames(502);

struct Deleter {
  void operator()(MbRefItem* p) const { delete p; }
};
using SolidPtr = std::unique_ptr<MbSolid, Deleter>;

MbContour* RoundedRect(double x0, double y0, double x1, double y1, double r) {
  MbContour* c = new MbContour();
  c->AddSegment(new MbLineSegment({x0 + r, y0}, {x1 - r, y0}));
  c->AddSegment(new MbArc({x1 - r, y0 + r}, r, {x1 - r, y0}, {x1, y0 + r}, 1));
  c->AddSegment(new MbLineSegment({x1, y0 + r}, {x1, y1 - r}));
  c->AddSegment(new MbArc({x1 - r, y1 - r}, r, {x1, y1 - r}, {x1 - r, y1}, 1));
  c->AddSegment(new MbLineSegment({x1 - r, y1}, {x0 + r, y1}));
  c->AddSegment(new MbArc({x0 + r, y1 - r}, r, {x0 + r, y1}, {x0, y1 - r}, 1));
  c->AddSegment(new MbLineSegment({x0, y1 - r}, {x0, y0 + r}));
  c->AddSegment(new MbArc({x0 + r, y0 + r}, r, {x0, y0 + r}, {x0 + r, y0}, 1));
  return c;
}

// The part made the Boolean of itself and the tool (kept as it was when
// that fails); the tool is deleted.
void Apply(SolidPtr& part, MbSolid* tool, MbBooleanOp op) {
  MbSolid* r = nullptr;
  BooleanResult(*part, *tool, op, kNames, r);
  delete tool;
  if (r) part.reset(r);
}

// Plate 200 x 120 x 30 with two pockets (corner radius 8), an island in each,
// eight through holes and an inclined bore.
SolidPtr Part() {
  SolidPtr part(MakeBoxSolid({0, 0, 0}, {200, 120, 30}, kNames));
  auto cut = [&](MbSolid* tool) { Apply(part, tool, bo_Difference); };
  auto add = [&](MbSolid* tool) { Apply(part, tool, bo_Union); };
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<MbContour, Deleter> pocket(RoundedRect(15 + 95 * k, 15, 90 + 95 * k, 105, 8));
    MbSolid* p = nullptr;
    ExtrudeContour(MbPlacement3D({0, 0, 12}, {0, 0, 1}, {1, 0, 0}), *pocket, 20, 0, kNames, p);
    cut(p);
    add(MakeCylinderSolid(MbPlacement3D({52.5 + 95 * k, 60, 12}, {0, 0, 1}, {1, 0, 0}), 10, 18, kNames));
  }
  for (int i = 0; i < 8; ++i)
    cut(MakeCylinderSolid(MbPlacement3D({7.0 + 26 * i, 7, -1}, {0, 0, 1}, {1, 0, 0}), 3, 32, kNames));
  cut(MakeCylinderSolid(MbPlacement3D({195, 60, -10}, {0.5, 0, 0.866}, {1, 0, 0}), 4, 60, kNames));
  return part;
}

void BM_SectionAt100Levels(benchmark::State& state) {
  SolidPtr part = Part();
  size_t loops = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      std::vector<MbContour*> out;
      SectionLoops(*part, MbPlacement3D({0, 0, 0.15 + 0.297 * i}, {0, 0, 1}, {1, 0, 0}), 0.01, 1e-6, out);
      loops += out.size();
      for (MbContour* c : out) delete c;
    }
  }
  state.counters["loops/run"] = benchmark::Counter(static_cast<double>(loops) / state.iterations());
}
BENCHMARK(BM_SectionAt100Levels)->Unit(benchmark::kMillisecond);

std::vector<SolidPtr> Tools() {
  std::vector<SolidPtr> tools;
  for (int i = 0; i < 200; ++i) {
    double x = 5 + (i % 20) * 9.5, y = 10 + (i / 20) * 10;
    tools.emplace_back(MakeCylinderSolid(MbPlacement3D({x, y, 26}, {0, 0, 1}, {1, 0, 0}), 3, 10, kNames));
  }
  return tools;
}

SolidPtr SubtractOneByOne(const std::vector<SolidPtr>& tools) {
  SolidPtr stock(MakeBoxSolid({0, 0, 0}, {200, 120, 30}, kNames));
  for (const SolidPtr& t : tools) {
    MbSolid* r = nullptr;
    if (BooleanResult(*stock, *t, bo_Difference, kNames, r) == rt_Success) stock.reset(r);
  }
  return stock;
}

SolidPtr SubtractAtOnce(const std::vector<SolidPtr>& tools) {
  std::vector<const MbSolid*> list;
  for (const SolidPtr& t : tools) list.push_back(t.get());
  SolidPtr stock(MakeBoxSolid({0, 0, 0}, {200, 120, 30}, kNames));
  MbSolid* r = nullptr;
  BooleanResult(*stock, list, bo_Difference, kNames, r);
  return SolidPtr(r);
}

// Both ways must leave the same solid: the block less 200 holes D6 x 4 deep
// (the tools do not overlap), and no volume between the two results.
void CompareSubtractions(benchmark::State& state, const std::vector<SolidPtr>& tools) {
  SolidPtr a = SubtractOneByOne(tools), b = SubtractAtOnce(tools);
  if (!a || !b) {
    state.SkipWithError("a subtraction failed");
    return;
  }
  const double expected = 200.0 * 120.0 * 30.0 - 200 * 3.141592653589793 * 9.0 * 4.0;
  MbSolid* common = nullptr;
  BooleanResult(*a, *b, bo_Intersect, kNames, common);
  const double both = common ? common->Volume() : 0.0;
  delete common;
  const double symdiff = a->Volume() + b->Volume() - 2 * both;
  state.counters["volume"] = a->Volume();
  state.counters["volume_at_once"] = b->Volume();
  state.counters["symdiff"] = symdiff;
  const double tol = 1e-6 * expected;
  if (std::fabs(a->Volume() - expected) > tol || std::fabs(b->Volume() - expected) > tol || symdiff > tol)
    state.SkipWithError("the two ways' solids differ");
}

// One tool after the other, as the simulation removes material.
void BM_Subtract200ToolsOneByOne(benchmark::State& state) {
  std::vector<SolidPtr> tools = Tools();
  for (auto _ : state) {
    SolidPtr stock = SubtractOneByOne(tools);
    benchmark::DoNotOptimize(stock.get());
  }
  CompareSubtractions(state, tools);
}
BENCHMARK(BM_Subtract200ToolsOneByOne)->Unit(benchmark::kMillisecond);

// All tools in one run.
void BM_Subtract200ToolsAtOnce(benchmark::State& state) {
  std::vector<SolidPtr> tools = Tools();
  for (auto _ : state) {
    SolidPtr stock = SubtractAtOnce(tools);
    benchmark::DoNotOptimize(stock.get());
  }
  CompareSubtractions(state, tools);
}
BENCHMARK(BM_Subtract200ToolsAtOnce)->Unit(benchmark::kMillisecond);

// The room over the faces seen from above of the pocketed plate with eight
// countersinks and eight spherical dimples in its top (cones and spheres
// among its floors): made from the faces' outlines (0) or from their prisms
// united in space (1). Each run asks for another height range, so that no
// kept result is handed back.
void BM_ColumnsOverCurvedFloors(benchmark::State& state) {
  SolidPtr part = Part();
  auto cut = [&](MbSolid* tool) { Apply(part, tool, bo_Difference); };
  for (int i = 0; i < 8; ++i) {
    cut(MakeConeSolid(MbPlacement3D({8.0 + 25 * i, 113, 27}, {0, 0, 1}, {1, 0, 0}), 1.5, 4.5, 3.5, kNames));
    cut(MakeSphereSolid({20.0 + 25 * i, 113, 32}, 3, kNames));
  }
  const MbColumnsWay way = state.range(0) == 0 ? MbColumnsWay::Outlines : MbColumnsWay::Prisms;
  double high = 40;
  bool failed = false;
  for (auto _ : state) {
    SolidPtr columns(ColumnsThroughFaces(*part, {0, 0, 1}, -5, high += 0.001, 0, kNames, &failed, way));
    benchmark::DoNotOptimize(columns.get());
  }
  state.counters["failed"] = failed ? 1 : 0;
}
BENCHMARK(BM_ColumnsOverCurvedFloors)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_MeshPart(benchmark::State& state) {
  SolidPtr part = Part();
  size_t triangles = 0;
  for (auto _ : state) {
    std::vector<MbGrid> grids;
    TriangulateSolid(*part, state.range(0) / 1000.0, grids);
    triangles = 0;
    for (const MbGrid& g : grids) triangles += g.TrianglesCount();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_MeshPart)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
