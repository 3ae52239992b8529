// Planar contour queries on line-and-arc contours of 10, 100 and 1,000
// elements: crossings, point classification and conversion from the
// program's own contours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbContour.h"

namespace {
constexpr double kPi = 3.141592653589793;

// A wavy closed own contour about the origin: n elements, every second one an
// arc bulging outwards, radius about 50.
CContour* MakeOwnContour(int n, double phase, double cx, double scale = 1.0) {
  CContour* c = (new CContour)->Init();
  std::vector<std::pair<double, double>> v(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * kPi * i / n + phase;
    double r = scale * (50 + 3 * std::sin(7 * a));
    v[i] = {cx + r * std::cos(a), r * std::sin(a)};
  }
  for (int i = 0; i < n; ++i) {
    auto [x1, y1] = v[i];
    // The modulo leads the last element back to v[0], which closes the contour.
    auto [x2, y2] = v[(i + 1) % n];
    CElement* e = (new CElement)->Init(x1, y1, 0, x2, y2, 0, 'L', 0);
    if (i % 2 == 1) {
      double chord = std::hypot(x2 - x1, y2 - y1);
      // A radius equal to the chord gives a 60 degree arc with h = 0.866 chord, so it rises 0.134
      // chord above the chord: about 4 for n = 10, where chords are near 31.
      double R = chord;  // a shallow bulge
      double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
      double h = std::sqrt(R * R - chord * chord / 4);
      // centre left of travel: the counter-clockwise minor arc bulges outwards
      e->type = 'A';
      e->cx = mx - (y2 - y1) / chord * h;
      e->cy = my + (x2 - x1) / chord * h;
      e->radius = R;
      e->direction = -1;  // counter-clockwise
    }
    c->elements.Append(e);
  }
  return c;
}

// Holds both forms of two overlapping contours. Each benchmark builds it before its loop, so this
// setup is not timed.
struct Pair {
  CContour* a;
  CContour* b;
  MbContour* ka;
  MbContour* kb;
  CMathFacade m;
  explicit Pair(int n) {
    a = MakeOwnContour(n, 0.0, 0.0);
    // Shifted by 30 with radii near 50, b overlaps a without containing it, so the outlines cross.
    b = MakeOwnContour(n, 0.3, 30.0);
    ka = m.ToMbContour(a, 1);
    kb = m.ToMbContour(b, 1);
  }
  ~Pair() {
    m.ReleaseAll();
    a->Free();
    b->Free();
    delete a;
    delete b;
  }
};

void BM_Crossings(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  std::vector<MbCrossing> out;
  for (auto _ : st) {
    p.ka->Intersect(*p.kb, 1e-6, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["crossings"] = static_cast<double>(out.size());
}

void BM_SelfCrossings(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  std::vector<MbCrossing> out;
  for (auto _ : st) {
    p.ka->SelfIntersect(1e-6, out);
    benchmark::DoNotOptimize(out.data());
  }
}

// The fixed seed gives every run the same points. The square of ±60 holds the whole outline of
// radius about 50, so roughly half the points fall inside.
void BM_Classify(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-60, 60);
  std::vector<MbCartPoint> pts(1024);
  for (auto& q : pts) q = MbCartPoint(U(rng), U(rng));
  size_t i = 0;
  int inside = 0;
  for (auto _ : st) {
    // The mask wraps the index because 1024 is a power of two: 1024 & 1023 is 0.
    inside += p.ka->PointClassification(pts[i++ & 1023], 1e-6) == mbInside;
  }
  benchmark::DoNotOptimize(inside);
  st.SetItemsProcessed(st.iterations());
}

void BM_ClassifyThroughGateway(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  double x = 10, y = 5;
  for (auto _ : st) benchmark::DoNotOptimize(p.m.ClassifyPoint(p.ka, x, y));
}

void BM_ToMbContour(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    MbContour* k = p.m.ToMbContour(p.a, 1);
    benchmark::DoNotOptimize(k);
    // Released in every pass so that contours don't pile up in the facade; the release is
    // therefore part of the measured time.
    p.m.ReleaseContour(k);
  }
  // Items are elements here, not contours, which makes the rates for different n comparable.
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_FromMbContour(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    CContour* c = p.m.FromMbContour(p.ka, 0);
    // The converted contour belongs to the caller, so freeing it is timed too.
    c->Free();
    delete c;
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_NearestParam(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(p.ka->NearestParam(MbCartPoint(12, 70)));
}

void BM_ContourInside(benchmark::State& st) {
  Pair p(static_cast<int>(st.range(0)));
  // Half scale about the same centre gives radii of 23.5 to 26.5, wholly within p.ka.
  CContour* small = MakeOwnContour(static_cast<int>(st.range(0)), 0.1, 0.0, 0.5);
  MbContour* ks = p.m.ToMbContour(small, 1);
  int rel = 0;
  for (auto _ : st) benchmark::DoNotOptimize(rel = p.ka->ContourInside(*ks, 1e-6));
  st.counters["relation"] = rel;
  // Pair doesn't know small, so it is freed here, while ks is left to ReleaseAll in Pair's
  // destructor.
  small->Free();
  delete small;
}

}  // namespace

BENCHMARK(BM_Crossings)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_SelfCrossings)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Classify)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ClassifyThroughGateway)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NearestParam)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ToMbContour)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FromMbContour)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ContourInside)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
