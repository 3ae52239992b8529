// Contour offsets and contour Booleans of the kernel layer's own line-and-arc
// code, side by side with the same work done through Open CASCADE on planar
// wires and faces (BRepOffsetAPI_MakeOffset with arc joins, BRepAlgoAPI_Fuse,
// Common and Cut).
//
// Counters: "arcs" is the number of arcs (circle edges for Open CASCADE) in
// the result, "segs" the number of all segments (edges), "loops" the number of
// result loops (wires), "area" the area of the result and "symdiff" the area
// of the symmetric difference between the two sides' results (each side's
// run computes the other side's result once, outside the timing). A pair
// whose areas or symmetric difference differ by more than a tolerance is
// reported as an error: both sides must do the same work.
//
// The pocket's levels are judged by a third party as well: the exact judge
// of LevelJudge.h, which finds each level's loops at the distance from the
// pocket's boundary and the level's area and loops row by row. Every level
// of the kernel must satisfy it, and the kernel must end at the same level;
// Open CASCADE's levels are counted as satisfying it or not
// ("wrong_levels"), since it is the peer.
#include <benchmark/benchmark.h>


#include <BRepAdaptor_Curve.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <GProp_GProps.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <BRep_Builder.hxx>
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbOffset.h"
#include "tests/bench/LevelJudge.h"
#include "tests/platform_kernel/ContourText.h"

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

// The contour as a wire in the XY plane: neighbours share their vertices,
// whose tolerance is the kernel's point precision (the ends of arcs sectioned
// from a part lie up to that far off their circles).
TopoDS_Wire ToWire(const MbContour& c) {
  size_t n = c.GetSegmentsCount();
  std::vector<TopoDS_Vertex> vs(n);
  BRep_Builder builder;
  for (size_t i = 0; i < n; ++i) {
    MbCartPoint p = c.GetSegment(i)->GetStart();
    vs[i] = BRepBuilderAPI_MakeVertex(gp_Pnt(p.x, p.y, 0));
    builder.UpdateVertex(vs[i], MbPrecision::Point);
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

// ------------------------------------------------------------------ geometry of the results

// A wire as a closed polyline contour, its edges in wire order, arcs split
// finely enough that the polyline stays within a micrometre of them.
MbContour* WirePolyline(const TopoDS_Wire& wire) {
  std::vector<MbCartPoint> pts;
  for (BRepTools_WireExplorer x(wire); x.More(); x.Next()) {
    BRepAdaptor_Curve c(x.Current());
    const double t0 = c.FirstParameter(), t1 = c.LastParameter();
    int n = 1;
    if (c.GetType() != GeomAbs_Line) n = std::max(8, static_cast<int>(std::fabs(t1 - t0) * std::sqrt(c.Circle().Radius() / 8e-6)));
    const bool reversed = x.Current().Orientation() == TopAbs_REVERSED;
    for (int i = 0; i < n; ++i) {
      const double t = reversed ? t1 - (t1 - t0) * i / n : t0 + (t1 - t0) * i / n;
      gp_Pnt p = c.Value(t);
      pts.emplace_back(p.X(), p.Y());
    }
  }
  if (pts.size() < 3) return nullptr;
  auto* k = new MbContour();
  for (size_t i = 0; i < pts.size(); ++i) k->AddSegment(new MbLineSegment(pts[i], pts[(i + 1) % pts.size()]));
  return k;
}

bool PointInLoop(const MbContour& c, const MbCartPoint& p) {
  bool in = false;
  for (size_t i = 0; i < c.GetSegmentsCount(); ++i) {
    MbCartPoint a = c.GetSegment(i)->GetStart(), b = c.GetSegment(i)->GetEnd();
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

// Loops oriented by nesting: a loop inside an even number of others runs
// counter-clockwise (an outer boundary), inside an odd number clockwise.
void OrientByNesting(std::vector<MbContour*>& loops) {
  for (MbContour* c : loops) {
    int depth = 0;
    const MbCartPoint p = c->GetSegment(0)->GetStart();
    for (MbContour* o : loops)
      if (o != c && PointInLoop(*o, p)) ++depth;
    if ((depth % 2 == 0) != (c->OrientedArea() > 0)) c->Inverse();
  }
}

// The loops of every wire of an Open CASCADE result, oriented by nesting.
std::vector<MbContour*> ShapeLoops(const TopoDS_Shape& s) {
  std::vector<MbContour*> loops;
  for (TopExp_Explorer w(s, TopAbs_WIRE); w.More(); w.Next())
    if (MbContour* c = WirePolyline(TopoDS::Wire(w.Current()))) loops.push_back(c);
  OrientByNesting(loops);
  return loops;
}

double LoopsArea(const std::vector<MbContour*>& loops) {
  double a = 0;
  for (const MbContour* c : loops) a += c->OrientedArea();
  return a;
}

double ShapeArea(const TopoDS_Shape& s) {
  GProp_GProps g;
  BRepGProp::SurfaceProperties(s, g);
  return g.Mass();
}

// Area of the symmetric difference of two loop sets: |A| + |B| - 2 |A and B|.
double SymmetricDifference(const std::vector<MbContour*>& a, const std::vector<MbContour*>& b) {
  std::vector<const MbContour*> ca(a.begin(), a.end()), cb(b.begin(), b.end());
  std::vector<MbRegion> common;
  if (!MbBooleanContours(ca, cb, mbBooleanIntersection, common)) return -1;
  double both = 0;
  for (MbRegion& r : common)
    for (MbContour* c : r) {
      both += c->OrientedArea();
      delete c;
    }
  return LoopsArea(a) + LoopsArea(b) - 2 * both;
}

void FreeLoops(std::vector<MbContour*>& loops) {
  for (MbContour* c : loops) delete c;
  loops.clear();
}

// Compares the two sides' results: areas and the symmetric difference within
// a tolerance relative to the area (the arcs' polylines stay within 1e-6).
void CompareResults(benchmark::State& state, std::vector<MbContour*>& kernel, std::vector<MbContour*>& occt) {
  const double ak = LoopsArea(kernel), ao = LoopsArea(occt);
  const double sd = SymmetricDifference(kernel, occt);
  state.counters["area"] = ak;
  state.counters["area_occt"] = ao;
  state.counters["symdiff"] = sd;
  const double tol = 1e-4 * std::max(1.0, std::fabs(ak));
  if (std::fabs(ak - ao) > tol || sd < 0 || sd > tol) state.SkipWithError("the two sides' results differ");
  FreeLoops(kernel);
  FreeLoops(occt);
}

std::vector<MbContour*> RegionLoops(std::vector<MbRegion>& regions) {
  std::vector<MbContour*> loops;
  for (MbRegion& r : regions) loops.insert(loops.end(), r.begin(), r.end());
  regions.clear();
  return loops;
}


// ------------------------------------------------------------------ offsets of one contour

std::vector<MbContour*> KernelOffset(const MbContour& c, double d) {
  std::vector<MbContour*> other, main;
  MbOffsetContour(c, d, false, 0, other, main);
  for (MbContour* r : other) delete r;
  return main;
}

std::vector<MbContour*> OcctOffset(const TopoDS_Face& face, double d) {
  try {
    BRepOffsetAPI_MakeOffset mo(face, GeomAbs_Arc);
    mo.Perform(-d);
    if (mo.IsDone()) return ShapeLoops(mo.Shape());
  } catch (const Standard_Failure&) {
  }
  return {};
}

// The kernel's inward offset of c by d, timed; both sides' results compared.
void TimeKernelOffset(benchmark::State& state, const MbContour& c, double d) {
  Counts k;
  for (auto _ : state) {
    std::vector<MbContour*> main = KernelOffset(c, d);
    benchmark::DoNotOptimize(main.data());
    k = Counts();
    CountKernel(main, k);
    FreeLoops(main);
  }
  Report(state, k);
  std::vector<MbContour*> mine = KernelOffset(c, d), theirs = OcctOffset(ToFace(c), d);
  CompareResults(state, mine, theirs);
}

// Open CASCADE's inward offset of the face of c by d, timed; both sides'
// results compared.
void TimeOcctOffset(benchmark::State& state, const MbContour& c, double d) {
  TopoDS_Face face = ToFace(c);
  Counts k;
  for (auto _ : state) {
    try {
      BRepOffsetAPI_MakeOffset mo(face, GeomAbs_Arc);
      mo.Perform(-d);
      k = Counts();
      if (mo.IsDone()) CountShape(mo.Shape(), k);
    } catch (const Standard_Failure&) {
      state.SkipWithError("Open CASCADE failed");
      break;
    }
  }
  Report(state, k);
  std::vector<MbContour*> mine = KernelOffset(c, d), theirs = OcctOffset(face, d);
  CompareResults(state, mine, theirs);
}

void BM_OffsetContour_Kernel(benchmark::State& state) {
  SilenceOcct();
  Owned c(Wavy(static_cast<int>(state.range(0)), 50, 0, 0, 0));
  TimeKernelOffset(state, *c, 2.0);
}
BENCHMARK(BM_OffsetContour_Kernel)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OffsetContour_Occt(benchmark::State& state) {
  SilenceOcct();
  Owned c(Wavy(static_cast<int>(state.range(0)), 50, 0, 0, 0));
  TimeOcctOffset(state, *c, 2.0);
}
BENCHMARK(BM_OffsetContour_Occt)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ a level's outline sectioned from a part

// One level's region outline from a random corpus part (tests/data): its
// fillets and bulges sectioned into 2010 short lines. Offset inwards by the
// tool radius past the fillets' centres, every shifted line of a fillet
// crosses every other one.
void BM_OffsetSectionedOutline_Kernel(benchmark::State& state) {
  SilenceOcct();
  Owned c = contourtext::Read(ZAVEK_BENCH_DATA "/offset-sectioned-fillets.txt");
  if (!c) return state.SkipWithError("fixture offset-sectioned-fillets.txt not read");
  TimeKernelOffset(state, *c, 5.0);
}
BENCHMARK(BM_OffsetSectionedOutline_Kernel)->Unit(benchmark::kMillisecond);

void BM_OffsetSectionedOutline_Occt(benchmark::State& state) {
  SilenceOcct();
  Owned c = contourtext::Read(ZAVEK_BENCH_DATA "/offset-sectioned-fillets.txt");
  if (!c) return state.SkipWithError("fixture offset-sectioned-fillets.txt not read");
  TimeOcctOffset(state, *c, 5.0);
}
BENCHMARK(BM_OffsetSectionedOutline_Occt)->Unit(benchmark::kMillisecond);

// A level's outline of nist_ftc_07 (tests/data): its corner fillets
// sectioned into steps down to fractions of a micrometre, offset inwards by
// the tool radius. The joins about the steps' vertices are a fan of arcs,
// each buried but for micrometres at its ends.
void BM_OffsetStaircaseCorners_Kernel(benchmark::State& state) {
  SilenceOcct();
  Owned c = contourtext::Read(ZAVEK_BENCH_DATA "/offset-level-staircase-corners.txt");
  if (!c) return state.SkipWithError("fixture offset-level-staircase-corners.txt not read");
  TimeKernelOffset(state, *c, 5.0);
}
BENCHMARK(BM_OffsetStaircaseCorners_Kernel)->Unit(benchmark::kMillisecond);

void BM_OffsetStaircaseCorners_Occt(benchmark::State& state) {
  SilenceOcct();
  Owned c = contourtext::Read(ZAVEK_BENCH_DATA "/offset-level-staircase-corners.txt");
  if (!c) return state.SkipWithError("fixture offset-level-staircase-corners.txt not read");
  TimeOcctOffset(state, *c, 5.0);
}
BENCHMARK(BM_OffsetStaircaseCorners_Occt)->Unit(benchmark::kMillisecond);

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

// ------------------------------------------------------------------ the independent judge of the levels

using leveljudge::Element;
using leveljudge::Loop;

// The kernel's loops as the judge takes them: their lines and arcs from
// their ends, centres, radii and angles.
std::vector<Loop> JudgedLoops(const std::vector<const MbContour*>& contours) {
  std::vector<Loop> loops;
  for (const MbContour* c : contours) {
    Loop& l = loops.emplace_back();
    for (size_t i = 0; i < c->GetSegmentsCount(); ++i) {
      const MbCurve* s = c->GetSegment(i);
      if (s->IsStraight()) {
        l.push_back(Element::Line({s->GetStart().x, s->GetStart().y}, {s->GetEnd().x, s->GetEnd().y}));
      } else {
        const MbArc* a = static_cast<const MbArc*>(s);
        l.push_back(Element::Arc({a->GetCentre().x, a->GetCentre().y}, a->GetRadius(), a->StartAngle(), a->Sweep()));
      }
    }
  }
  return loops;
}

std::vector<Loop> JudgedLoops(const std::vector<MbContour*>& contours) {
  return JudgedLoops(std::vector<const MbContour*>(contours.begin(), contours.end()));
}

// Open CASCADE's wires as the judge takes them: lines and circles from their
// curves, in wire order (another curve, which these offsets do not make, as
// fine chords).
std::vector<Loop> JudgedLoops(const TopoDS_Shape& s) {
  std::vector<Loop> loops;
  for (TopExp_Explorer w(s, TopAbs_WIRE); w.More(); w.Next()) {
    Loop& l = loops.emplace_back();
    for (BRepTools_WireExplorer x(TopoDS::Wire(w.Current())); x.More(); x.Next()) {
      BRepAdaptor_Curve c(x.Current());
      const bool reversed = x.Current().Orientation() == TopAbs_REVERSED;
      const double t0 = c.FirstParameter(), t1 = c.LastParameter();
      const gp_Pnt p = c.Value(reversed ? t1 : t0), q = c.Value(reversed ? t0 : t1);
      if (c.GetType() == GeomAbs_Line) {
        l.push_back(Element::Line({p.X(), p.Y()}, {q.X(), q.Y()}));
      } else if (c.GetType() == GeomAbs_Circle) {
        const gp_Circ circ = c.Circle();
        const double turn = (circ.Axis().Direction().Z() > 0 ? 1 : -1) * (reversed ? -1 : 1);
        const gp_Pnt o = circ.Location();
        l.push_back(Element::Arc({o.X(), o.Y()}, circ.Radius(), std::atan2(p.Y() - o.Y(), p.X() - o.X()),
                                 turn * (t1 - t0)));
      } else {
        const int n = 256;
        for (int i = 0; i < n; ++i) {
          const gp_Pnt u = c.Value(reversed ? t1 - (t1 - t0) * i / n : t0 + (t1 - t0) * i / n);
          const gp_Pnt v = c.Value(reversed ? t1 - (t1 - t0) * (i + 1) / n : t0 + (t1 - t0) * (i + 1) / n);
          l.push_back(Element::Line({u.X(), u.Y()}, {v.X(), v.Y()}));
        }
      }
    }
  }
  return loops;
}

// The pocket as the judge takes it: the outer loop with the islands run
// clockwise, as holes.
leveljudge::OffsetLevelJudge PocketJudge(const Pocket& p) {
  std::vector<Loop> loops = JudgedLoops(p.loops);
  for (size_t i = 1; i < loops.size(); ++i) loops[i] = leveljudge::Reversed(loops[i]);
  return leveljudge::OffsetLevelJudge(std::move(loops));
}

// Both sides offset every level from the pocket itself at a growing
// distance (Open CASCADE breaks when its own split result is offset again),
// until nothing is left.
std::vector<MbContour*> KernelLevel(const Pocket& p, int i) {
  std::vector<MbRegion> regions;
  MbOffsetRegion(p.loops, kStep * i, regions);
  return RegionLoops(regions);
}

// Open CASCADE's level as its shape (null when it fails).
TopoDS_Shape OcctLevel(const TopoDS_Face& face, int i) {
  try {
    BRepOffsetAPI_MakeOffset mo(face, GeomAbs_Arc);
    mo.Perform(-kStep * i);
    if (mo.IsDone()) return mo.Shape();
  } catch (const Standard_Failure&) {
  }
  return TopoDS_Shape();
}

// Every level of both sides judged (once for both benchmarks), level by
// level, until the judge's level and both sides' are empty: "kernel_wrong"
// and "wrong_levels" count the kernel's and Open CASCADE's levels the judge
// does not accept (a level one side has and the judge has not counts too),
// "agree" the levels where the two sides agree with each other,
// "judge_levels" the judge's levels. Each level's verdicts are printed. Open
// CASCADE's planar offset gives one wrong wire once the pocket splits into
// separate regions (on this pocket from the eighth level); any wrong level
// of the kernel is an error.
struct LevelVerdicts {
  int agree = 0, judgeLevels = 0, kernelWrong = 0, occtWrong = 0;
  std::string firstWrong;
};

// The judge must refuse a level with the faults an offset can have: a loop
// left out, a loop moved off the distance by two hundredths of a
// micrometre, a loop run the wrong way, a level at another distance, a
// stray loop. Returns the first fault it accepts, empty when it refuses all.
std::string JudgeAcceptsFault(leveljudge::OffsetLevelJudge& judge, const Pocket& p, int i) {
  std::vector<MbContour*> level = KernelLevel(p, i);
  const std::vector<Loop> good = JudgedLoops(level);
  FreeLoops(level);
  judge.SetDistance(kStep * i);
  if (good.size() < 2 || !judge.Judge(good, true).ok) return "the kernel's own level";
  std::vector<std::pair<std::string, std::vector<Loop>>> faults;
  faults.emplace_back("a loop left out", std::vector<Loop>(good.begin(), good.end() - 1));
  std::vector<Loop> moved = good;
  for (Element& e : moved.back()) {
    e.a.x += 2e-5, e.b.x += 2e-5, e.o.x += 2e-5;
  }
  faults.emplace_back("a loop moved", moved);
  std::vector<Loop> reversed = good;
  reversed.back() = leveljudge::Reversed(reversed.back());
  faults.emplace_back("a loop reversed", reversed);
  std::vector<Loop> stray = good;
  stray.push_back({Element::Arc({0, 0}, 0.05, 0, 2 * kPi)});
  faults.emplace_back("a stray loop", stray);
  for (const auto& f : faults)
    if (judge.Judge(f.second, true).ok) return f.first;
  judge.SetDistance(kStep * i + 1e-4);
  if (judge.Judge(good, true).ok) return "another distance";
  return "";
}

LevelVerdicts JudgePocketLevels(const Pocket& p, const TopoDS_Face& face) {
  const auto start = std::chrono::steady_clock::now();
  leveljudge::OffsetLevelJudge judge = PocketJudge(p);
  LevelVerdicts v;
  const std::string accepted = JudgeAcceptsFault(judge, p, 5);
  if (!accepted.empty()) {
    v.kernelWrong = 1;
    v.firstWrong = "the judge accepts a level with " + accepted;
    return v;
  }
  for (int i = 1; i < 100; ++i) {
    const TopoDS_Shape shape = OcctLevel(face, i);
    std::vector<MbContour*> mine = KernelLevel(p, i), theirs = shape.IsNull() ? std::vector<MbContour*>() : ShapeLoops(shape);
    judge.SetDistance(kStep * i);
    const bool judgeEmpty = judge.ExpectedArea() <= leveljudge::kSliverArea;
    if (judgeEmpty && mine.empty() && theirs.empty()) break;
    if (!judgeEmpty) ++v.judgeLevels;
    const leveljudge::Verdict vm = judge.Judge(JudgedLoops(mine), true);
    const leveljudge::Verdict vt = judge.Judge(shape.IsNull() ? std::vector<Loop>() : JudgedLoops(shape), false);
    if (!vm.ok) {
      ++v.kernelWrong;
      if (v.firstWrong.empty()) v.firstWrong = "the judge refuses kernel level " + std::to_string(i) + ": " + vm.Text();
    }
    if (!vt.ok) ++v.occtWrong;
    const double sd = SymmetricDifference(mine, theirs);
    const double ak = LoopsArea(mine), ao = LoopsArea(theirs), tol = 1e-4 * std::max(1.0, std::fabs(ak));
    if (sd >= 0 && sd <= tol && std::fabs(ak - ao) <= tol) ++v.agree;
    std::fprintf(stderr, "level %2d at %5.2f: kernel %-5s %s\n                 occt   %-5s %s\n", i, kStep * i,
                 vm.ok ? "ok" : "WRONG", vm.Text().c_str(), vt.ok ? "ok" : "WRONG", vt.Text().c_str());
    FreeLoops(mine);
    FreeLoops(theirs);
  }
  std::fprintf(stderr, "levels judged in %.1f s (both sides' offsets included)\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return v;
}

void ComparePocketLevels(benchmark::State& state, const Pocket& p, const TopoDS_Face& face) {
  static const LevelVerdicts v = JudgePocketLevels(p, face);
  state.counters["judge_levels"] = v.judgeLevels;
  state.counters["kernel_wrong"] = v.kernelWrong;
  state.counters["wrong_levels"] = v.occtWrong;
  state.counters["agree"] = v.agree;
  if (v.kernelWrong > 0) state.SkipWithError(v.firstWrong.c_str());
}

void BM_PocketLevels_Kernel(benchmark::State& state) {
  SilenceOcct();
  Pocket p;
  Counts k;
  int levels = 0;
  for (auto _ : state) {
    levels = 0;
    k = Counts();
    for (int i = 1; i < 100; ++i) {
      std::vector<MbContour*> loops = KernelLevel(p, i);
      if (loops.empty()) break;
      ++levels;
      CountKernel(loops, k);
      FreeLoops(loops);
    }
  }
  state.counters["levels"] = levels;
  Report(state, k);
  ComparePocketLevels(state, p, ToFace(*p.outer, p.islands));
}
BENCHMARK(BM_PocketLevels_Kernel)->Unit(benchmark::kMillisecond);

void BM_PocketLevels_Occt(benchmark::State& state) {
  SilenceOcct();
  Pocket p;
  TopoDS_Face face = ToFace(*p.outer, p.islands);
  Counts k;
  int levels = 0;
  for (auto _ : state) {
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
  ComparePocketLevels(state, p, face);
}
BENCHMARK(BM_PocketLevels_Occt)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ Booleans of two 500-element sets

// op: 1 union, -2 intersection, -1 difference
std::vector<MbContour*> KernelBoolean(const MbContour& a, const MbContour& b, int op) {
  std::vector<MbRegion> regions;
  MbBooleanContours({&a}, {&b}, op, regions);
  return RegionLoops(regions);
}

// Open CASCADE's result with the faces of a union merged into one, as the
// kernel's union gives one region.
TopoDS_Shape OcctBoolean(const TopoDS_Face& fa, const TopoDS_Face& fb, int op) {
  if (op == -2) return BRepAlgoAPI_Common(fa, fb).Shape();
  if (op == -1) return BRepAlgoAPI_Cut(fa, fb).Shape();
  ShapeUpgrade_UnifySameDomain unify(BRepAlgoAPI_Fuse(fa, fb).Shape(), Standard_True, Standard_True, Standard_True);
  unify.Build();
  return unify.Shape();
}

void BM_Boolean_Kernel(benchmark::State& state) {
  SilenceOcct();
  Owned a(Wavy(500, 50, 0, 0, 0)), b(Wavy(500, 50, 30, 5, 0.3));
  int op = static_cast<int>(state.range(0));
  Counts k;
  for (auto _ : state) {
    std::vector<MbContour*> loops = KernelBoolean(*a, *b, op);
    k = Counts();
    CountKernel(loops, k);
    FreeLoops(loops);
  }
  Report(state, k);
  std::vector<MbContour*> mine = KernelBoolean(*a, *b, op), theirs = ShapeLoops(OcctBoolean(ToFace(*a), ToFace(*b), op));
  CompareResults(state, mine, theirs);
}
BENCHMARK(BM_Boolean_Kernel)->Arg(1)->Arg(-2)->Arg(-1)->Unit(benchmark::kMillisecond);

void BM_Boolean_Occt(benchmark::State& state) {
  SilenceOcct();
  Owned a(Wavy(500, 50, 0, 0, 0)), b(Wavy(500, 50, 30, 5, 0.3));
  TopoDS_Face fa = ToFace(*a), fb = ToFace(*b);
  int op = static_cast<int>(state.range(0));
  Counts k;
  TopoDS_Shape r;
  for (auto _ : state) {
    try {
      r = OcctBoolean(fa, fb, op);
      k = Counts();
      CountShape(r, k);
    } catch (const Standard_Failure&) {
      state.SkipWithError("Open CASCADE failed");
      break;
    }
  }
  Report(state, k);
  state.counters["area_faces"] = ShapeArea(r);
  std::vector<MbContour*> mine = KernelBoolean(*a, *b, op), theirs = ShapeLoops(r);
  CompareResults(state, mine, theirs);
}
BENCHMARK(BM_Boolean_Occt)->Arg(1)->Arg(-2)->Arg(-1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
