// Contour offsets and contour Booleans of the kernel layer's own line-and-arc
// code, side by side with the same work done through Open CASCADE on planar
// wires and faces (BRepOffsetAPI_MakeOffset with arc joins, BRepAlgoAPI_Fuse,
// Common and Cut).
//
// Counters: "arcs" is the number of arcs (circle edges for Open CASCADE) in
// the result, "segs" the number of all segments (edges), "loops" the number of
// result loops (wires).
#include <benchmark/benchmark.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbOffset.h"

namespace {
constexpr double kPi = 3.141592653589793;

// A wavy closed counter-clockwise contour of n segments about (cx, cy):
// radius about r, every second segment a shallow arc bulging outwards.
MbContour* Wavy(int n, double r, double cx, double cy, double phase, double wave = 0.06) {
  std::vector<MbCartPoint> v(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * kPi * i / n + phase;
    double rr = r * (1 + wave * std::sin(7 * a));
    v[i] = MbCartPoint(cx + rr * std::cos(a), cy + rr * std::sin(a));
  }
  auto* c = new MbContour();
  for (int i = 0; i < n; ++i) {
    const MbCartPoint& p = v[i];
    const MbCartPoint& q = v[(i + 1) % n];
    if (i % 2 == 0) {
      c->AddSegment(new MbLineSegment(p, q));
    } else {
      double chord = std::hypot(q.x - p.x, q.y - p.y);
      double R = chord, h = std::sqrt(R * R - chord * chord / 4);
      MbCartPoint m((p.x + q.x) / 2, (p.y + q.y) / 2);
      MbCartPoint centre(m.x - (q.y - p.y) / chord * h, m.y + (q.x - p.x) / chord * h);
      c->AddSegment(new MbArc(centre, R, p, q, 1));
    }
  }
  return c;
}

struct Counts {
  int arcs = 0, segs = 0, loops = 0;
};

void CountKernel(const std::vector<MbContour*>& cs, Counts& k) {
  for (const MbContour* c : cs) {
    ++k.loops;
    for (size_t i = 0; i < c->GetSegmentsCount(); ++i) {
      ++k.segs;
      if (!c->GetSegment(i)->IsStraight()) ++k.arcs;
    }
  }
}

void CountShape(const TopoDS_Shape& s, Counts& k) {
  for (TopExp_Explorer w(s, TopAbs_WIRE); w.More(); w.Next()) ++k.loops;
  for (TopExp_Explorer e(s, TopAbs_EDGE); e.More(); e.Next()) {
    ++k.segs;
    BRepAdaptor_Curve ac(TopoDS::Edge(e.Current()));
    if (ac.GetType() == GeomAbs_Circle) ++k.arcs;
  }
}

void Report(benchmark::State& state, const Counts& k) {
  state.counters["arcs"] = k.arcs;
  state.counters["segs"] = k.segs;
  state.counters["loops"] = k.loops;
}

void SilenceOcct() {
  static bool done = false;
  if (done) return;
  done = true;
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
}

// The contour as a wire in the XY plane: neighbours share their vertices.
TopoDS_Wire ToWire(const MbContour& c) {
  size_t n = c.GetSegmentsCount();
  std::vector<TopoDS_Vertex> vs(n);
  for (size_t i = 0; i < n; ++i) {
    MbCartPoint p = c.GetSegment(i)->GetStart();
    vs[i] = BRepBuilderAPI_MakeVertex(gp_Pnt(p.x, p.y, 0));
  }
  BRepBuilderAPI_MakeWire mw;
  for (size_t i = 0; i < n; ++i) {
    const MbCurve* s = c.GetSegment(i);
    const TopoDS_Vertex& v1 = vs[i];
    const TopoDS_Vertex& v2 = vs[(i + 1) % n];
    if (s->IsStraight()) {
      mw.Add(BRepBuilderAPI_MakeEdge(v1, v2).Edge());
    } else {
      const MbArc* a = static_cast<const MbArc*>(s);
      gp_Dir axis = a->Sweep() > 0 ? gp_Dir(0, 0, 1) : gp_Dir(0, 0, -1);
      gp_Circ circ(gp_Ax2(gp_Pnt(a->GetCentre().x, a->GetCentre().y, 0), axis), a->GetRadius());
      mw.Add(BRepBuilderAPI_MakeEdge(circ, v1, v2).Edge());
    }
  }
  return mw.Wire();
}

// A planar face bounded by the outer contour with the islands as holes.
TopoDS_Face ToFace(const MbContour& outer, const std::vector<MbContour*>& islands = {}) {
  BRepBuilderAPI_MakeFace mf(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), ToWire(outer), Standard_True);
  for (const MbContour* h : islands) {
    TopoDS_Wire w = ToWire(*h);
    w.Reverse();  // holes run against the outer wire
    mf.Add(w);
  }
  return mf.Face();
}

using Owned = std::unique_ptr<MbContour>;

// ------------------------------------------------------------------ offsets of one contour

void BM_OffsetContour_Kernel(benchmark::State& state) {
  Owned c(Wavy(static_cast<int>(state.range(0)), 50, 0, 0, 0));
  Counts k;
  for (auto _ : state) {
    std::vector<MbContour*> other, main;
    MbOffsetContour(*c, 2.0, false, 0, other, main);
    benchmark::DoNotOptimize(main.data());
    k = Counts();
    CountKernel(main, k);
    for (MbContour* r : other) delete r;
    for (MbContour* r : main) delete r;
  }
  Report(state, k);
}
BENCHMARK(BM_OffsetContour_Kernel)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OffsetContour_Occt(benchmark::State& state) {
  SilenceOcct();
  Owned c(Wavy(static_cast<int>(state.range(0)), 50, 0, 0, 0));
  TopoDS_Face face = ToFace(*c);
  Counts k;
  for (auto _ : state) {
    try {
      BRepOffsetAPI_MakeOffset mo(face, GeomAbs_Arc);
      mo.Perform(-2.0);
      k = Counts();
      if (mo.IsDone()) CountShape(mo.Shape(), k);
    } catch (const Standard_Failure&) {
      state.SkipWithError("Open CASCADE failed");
      break;
    }
  }
  Report(state, k);
}
BENCHMARK(BM_OffsetContour_Occt)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ a pocket with three islands, level by level

struct Pocket {
  Owned outer;
  std::vector<MbContour*> islands;
  std::vector<const MbContour*> loops;
  Pocket() {
    outer.reset(Wavy(200, 50, 0, 0, 0));
    islands.push_back(Wavy(40, 8, -20, 10, 0.2));
    islands.push_back(Wavy(40, 6, 18, 15, 0.5));
    islands.push_back(Wavy(40, 7, 5, -22, 0.9));
    loops.push_back(outer.get());
    for (MbContour* i : islands) loops.push_back(i);
  }
  ~Pocket() {
    for (MbContour* i : islands) delete i;
  }
};

constexpr double kStep = 1.5;

void BM_PocketLevels_Kernel(benchmark::State& state) {
  Pocket p;
  Counts k;
  int levels = 0;
  for (auto _ : state) {
    // each level is offset again from the one before, until nothing is left
    std::vector<MbRegion> current;
    levels = 0;
    k = Counts();
    std::vector<const MbContour*> loops = p.loops;
    std::vector<MbContour*> owned;
    for (;;) {
      std::vector<MbRegion> next;
      MbOffsetRegion(loops, kStep, next);
      for (MbContour* c : owned) delete c;
      owned.clear();
      loops.clear();
      for (MbRegion& r : next)
        for (MbContour* c : r) {
          owned.push_back(c);
          loops.push_back(c);
        }
      if (owned.empty()) break;
      ++levels;
      CountKernel(owned, k);
    }
  }
  state.counters["levels"] = levels;
  Report(state, k);
}
BENCHMARK(BM_PocketLevels_Kernel)->Unit(benchmark::kMillisecond);

void BM_PocketLevels_Occt(benchmark::State& state) {
  SilenceOcct();
  Pocket p;
  TopoDS_Face face = ToFace(*p.outer, p.islands);
  Counts k;
  int levels = 0;
  for (auto _ : state) {
    // every level from the pocket face at a growing distance (offsetting
    // Open CASCADE's own result again breaks on the split regions)
    levels = 0;
    k = Counts();
    for (int i = 1; i < 100; ++i) {
      bool any = false;
      try {
        BRepOffsetAPI_MakeOffset mo(face, GeomAbs_Arc);
        mo.Perform(-kStep * i);
        if (mo.IsDone()) {
          TopExp_Explorer e(mo.Shape(), TopAbs_EDGE);
          any = e.More();
          if (any) CountShape(mo.Shape(), k);
        }
      } catch (const Standard_Failure&) {
      }
      if (!any) break;
      ++levels;
    }
  }
  state.counters["levels"] = levels;
  Report(state, k);
}
BENCHMARK(BM_PocketLevels_Occt)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ Booleans of two 500-element sets

// op: 1 union, -2 intersection, -1 difference
void BM_Boolean_Kernel(benchmark::State& state) {
  Owned a(Wavy(500, 50, 0, 0, 0)), b(Wavy(500, 50, 30, 5, 0.3));
  int op = static_cast<int>(state.range(0));
  Counts k;
  for (auto _ : state) {
    std::vector<MbRegion> regions;
    MbBooleanContours({a.get()}, {b.get()}, op, regions);
    k = Counts();
    for (MbRegion& r : regions) {
      CountKernel(r, k);
      for (MbContour* c : r) delete c;
    }
  }
  Report(state, k);
}
BENCHMARK(BM_Boolean_Kernel)->Arg(1)->Arg(-2)->Arg(-1)->Unit(benchmark::kMillisecond);

void BM_Boolean_Occt(benchmark::State& state) {
  SilenceOcct();
  Owned a(Wavy(500, 50, 0, 0, 0)), b(Wavy(500, 50, 30, 5, 0.3));
  TopoDS_Face fa = ToFace(*a), fb = ToFace(*b);
  int op = static_cast<int>(state.range(0));
  Counts k;
  for (auto _ : state) {
    try {
      TopoDS_Shape r;
      if (op == 1) r = BRepAlgoAPI_Fuse(fa, fb).Shape();
      else if (op == -2) r = BRepAlgoAPI_Common(fa, fb).Shape();
      else r = BRepAlgoAPI_Cut(fa, fb).Shape();
      k = Counts();
      CountShape(r, k);
    } catch (const Standard_Failure&) {
      state.SkipWithError("Open CASCADE failed");
      break;
    }
  }
  Report(state, k);
}
BENCHMARK(BM_Boolean_Occt)->Arg(1)->Arg(-2)->Arg(-1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
