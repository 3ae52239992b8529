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
// The pocket's levels are judged by a third party as well: Boost.Geometry's
// buffer of the pocket (its arcs as fine polylines, round joins) at each
// level's distance. Every level of the kernel must agree with it in area,
// in the area of the symmetric difference and in the number of loops, and
// the kernel must end at the same level; Open CASCADE's levels are counted
// as agreeing with it or not ("wrong_levels"), since it is the peer.
// Boost.Geometry's buffer and overlay templates warn of members their own code sets before use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>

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

void BM_OffsetContour_Kernel(benchmark::State& state) {
  SilenceOcct();
  Owned c(Wavy(static_cast<int>(state.range(0)), 50, 0, 0, 0));
  Counts k;
  for (auto _ : state) {
    std::vector<MbContour*> main = KernelOffset(*c, 2.0);
    benchmark::DoNotOptimize(main.data());
    k = Counts();
    CountKernel(main, k);
    FreeLoops(main);
  }
  Report(state, k);
  std::vector<MbContour*> mine = KernelOffset(*c, 2.0), theirs = OcctOffset(ToFace(*c), 2.0);
  CompareResults(state, mine, theirs);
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
  std::vector<MbContour*> mine = KernelOffset(*c, 2.0), theirs = OcctOffset(face, 2.0);
  CompareResults(state, mine, theirs);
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

// ------------------------------------------------------------------ the independent judge of the levels

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;  // clockwise outer rings, closed
using BgRing = BgPolygon::ring_type;
using BgRegions = bg::model::multi_polygon<BgPolygon>;

// A loop as a closed ring: arcs as chords within kChordError of them, worked
// out from the arc's centre, radius and sweep alone.
constexpr double kChordError = 1e-4;  // finer makes the buffer's traversal take minutes

BgRing ToRing(const MbContour& c) {
  BgRing ring;
  for (size_t i = 0; i < c.GetSegmentsCount(); ++i) {
    const MbCurve* s = c.GetSegment(i);
    const MbCartPoint p = s->GetStart();
    ring.push_back(BgPoint(p.x, p.y));
    if (s->IsStraight()) continue;
    const MbArc* a = static_cast<const MbArc*>(s);
    const double r = a->GetRadius(), sweep = a->Sweep();
    const MbCartPoint o = a->GetCentre();
    const double a0 = std::atan2(p.y - o.y, p.x - o.x);
    const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / std::sqrt(8 * kChordError / r))));
    for (int k = 1; k < n; ++k) {
      const double t = a0 + sweep * k / n;
      ring.push_back(BgPoint(o.x + r * std::cos(t), o.y + r * std::sin(t)));
    }
  }
  if (!ring.empty()) ring.push_back(ring.front());
  return ring;
}

// Loops oriented as the kernel gives them (outer boundaries counter-clockwise,
// holes clockwise) as regions: each hole goes to the smallest outer boundary
// holding it.
BgRegions ToRegions(const std::vector<MbContour*>& loops) {
  std::vector<BgRing> outers, holes;
  for (const MbContour* c : loops) (c->OrientedArea() > 0 ? outers : holes).push_back(ToRing(*c));
  BgRegions regions;
  regions.resize(outers.size());
  for (size_t i = 0; i < outers.size(); ++i) regions[i].outer() = outers[i];
  for (BgRing& h : holes) {
    BgPolygon* owner = nullptr;
    double ownerArea = 0;
    for (BgPolygon& r : regions) {
      BgPolygon outline;
      outline.outer() = r.outer();
      bg::correct(outline);
      const double area = bg::area(outline);
      if (bg::within(h.front(), outline) && (!owner || area < ownerArea)) owner = &r, ownerArea = area;
    }
    if (owner) owner->inners().push_back(h);
    else regions.emplace_back().outer() = h;  // a hole with no outer boundary: the judge counts it against the side
  }
  bg::correct(regions);
  return regions;
}

// Boost's buffer first simplifies its input by a thousandth of the distance
// (Douglas-Peucker), which takes up to 1.5 micrometres off the offset of
// the arcs' fine polylines at the first level: the judge keeps every point.
struct ExactDistance : bg::strategy::buffer::distance_symmetric<double> {
  explicit ExactDistance(double d) : bg::strategy::buffer::distance_symmetric<double>(d) {}
  double simplify_distance() const { return 1e-8; }
};

// The judge's level: the pocket shrunk by the distance, joins round to
// within the chord error.
BgRegions JudgeLevel(const BgRegions& pocket, double d) {
  const int perCircle = std::max(64, static_cast<int>(std::ceil(2 * kPi / std::sqrt(8 * kChordError / d))));
  BgRegions level;
  bg::buffer(pocket, level, ExactDistance(-d),
             bg::strategy::buffer::side_straight(), bg::strategy::buffer::join_round(perCircle),
             bg::strategy::buffer::end_round(perCircle), bg::strategy::buffer::point_circle(perCircle));
  return level;
}

// The pocket as the judge takes it: the outer loop with the islands as holes.
BgRegions JudgedPocket(const Pocket& p) {
  std::vector<MbContour*> all(p.loops.size());
  for (size_t i = 0; i < p.loops.size(); ++i) {
    all[i] = new MbContour(*p.loops[i]);
    if (i > 0) all[i]->Inverse();  // the islands are holes of the pocket
  }
  BgRegions r = ToRegions(all);
  FreeLoops(all);
  return r;
}

size_t RingCount(const BgRegions& regions) {
  size_t n = 0;
  for (const BgPolygon& r : regions) n += 1 + r.inners().size();
  return n;
}

// Whether a side's level agrees with the judge's: the same number of loops,
// areas and the symmetric difference within 1e-4 of the area. why says how
// it differs.
bool AgreesWithJudge(const std::vector<MbContour*>& side, const BgRegions& judge, std::string& why) {
  const BgRegions mine = ToRegions(side);
  const double a = bg::area(mine), b = bg::area(judge);
  double sd = -1;
  try {
    BgRegions diff;
    bg::sym_difference(mine, judge, diff);
    sd = bg::area(diff);
  } catch (const std::exception& e) {
    why = std::string("the judge's overlay failed: ") + e.what();
    return false;
  }
  // The chords stand off the arcs by up to kChordError on both sides.
  const double tol = std::max(1e-4 * std::fabs(b), 4 * kChordError * static_cast<double>(bg::perimeter(judge)));
  char text[160];
  std::snprintf(text, sizeof text, "loops %zu / %zu, area %.4f / %.4f, symdiff %.6f", RingCount(mine),
                RingCount(judge), a, b, sd);
  why = text;
  return RingCount(mine) == RingCount(judge) && std::fabs(a - b) <= tol && sd <= tol;
}

// Both sides offset every level from the pocket itself at a growing
// distance (Open CASCADE breaks when its own split result is offset again),
// until nothing is left.
std::vector<MbContour*> KernelLevel(const Pocket& p, int i) {
  std::vector<MbRegion> regions;
  MbOffsetRegion(p.loops, kStep * i, regions);
  return RegionLoops(regions);
}

std::vector<MbContour*> OcctLevel(const TopoDS_Face& face, int i) { return OcctOffset(face, kStep * i); }

// Every level of both sides judged (once for both benchmarks), level by level, until all three are
// empty: "kernel_wrong" and "wrong_levels" count the kernel's and Open
// CASCADE's levels the judge does not accept (a level one side has and the
// judge has not counts too), "agree" the levels where the two sides agree
// with each other, "judge_levels" the judge's levels. Open CASCADE's planar
// offset gives one wrong wire once the pocket splits into separate regions
// (on this pocket from the eighth level); any wrong level of the kernel is an
// error.
struct LevelVerdicts {
  int agree = 0, judgeLevels = 0, kernelWrong = 0, occtWrong = 0;
  std::string firstWrong;
};

LevelVerdicts JudgePocketLevels(const Pocket& p, const TopoDS_Face& face) {
  const BgRegions pocket = JudgedPocket(p);
  LevelVerdicts v;
  int& agree = v.agree;
  int& judgeLevels = v.judgeLevels;
  int& kernelWrong = v.kernelWrong;
  int& occtWrong = v.occtWrong;
  std::string& firstWrong = v.firstWrong;
  for (int i = 1; i < 100; ++i) {
    std::vector<MbContour*> mine = KernelLevel(p, i), theirs = OcctLevel(face, i);
    const BgRegions judge = JudgeLevel(pocket, kStep * i);
    const bool judgeEmpty = bg::area(judge) <= 0;
    if (judgeEmpty && mine.empty() && theirs.empty()) break;
    if (!judgeEmpty) ++judgeLevels;
    std::string whyMine, whyTheirs;
    const bool mineOk = AgreesWithJudge(mine, judge, whyMine), theirsOk = AgreesWithJudge(theirs, judge, whyTheirs);
    if (!mineOk) {
      ++kernelWrong;
      if (firstWrong.empty()) firstWrong = "kernel level " + std::to_string(i) + ": " + whyMine;
    }
    if (!theirsOk) ++occtWrong;
    const double sd = SymmetricDifference(mine, theirs);
    const double ak = LoopsArea(mine), ao = LoopsArea(theirs), tol = 1e-4 * std::max(1.0, std::fabs(ak));
    if (sd >= 0 && sd <= tol && std::fabs(ak - ao) <= tol) ++agree;
    if (std::getenv("BENCH_VERBOSE"))
      std::fprintf(stderr, "level %d: kernel %s: %s\n         occt %s: %s\n", i, mineOk ? "ok" : "WRONG",
                   whyMine.c_str(), theirsOk ? "ok" : "WRONG", whyTheirs.c_str());
    FreeLoops(mine);
    FreeLoops(theirs);
  }
  return v;
}

void ComparePocketLevels(benchmark::State& state, const Pocket& p, const TopoDS_Face& face) {
  static const LevelVerdicts v = JudgePocketLevels(p, face);
  state.counters["judge_levels"] = v.judgeLevels;
  state.counters["kernel_wrong"] = v.kernelWrong;
  state.counters["wrong_levels"] = v.occtWrong;
  state.counters["agree"] = v.agree;
  if (v.kernelWrong > 0) state.SkipWithError(("the judge refuses " + v.firstWrong).c_str());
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
