// The section of a free-form face by a plane as a graph over one parameter.
#include "platform/kernel/MbPlaneSectionOfFace.h"
#include "platform/kernel/MbFaceEdgeSamples.h"
#include "platform/kernel/MbNearestApproach.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Faces whose edges or vertices are looser than this are sectioned with
// their tolerances: no vertex and no edge may come within its tolerance of
// the plane but where an edge crosses it (the general section would merge
// the curves there), and the ends meet the neighbouring faces' curves within
// those tolerances. Faces looser than kLoosestTolerance are left to the
// general section.
constexpr double kFaceTolerance = kOwnSectionTightTolerance;
constexpr double kLoosestTolerance = kOwnSectionLoosestTolerance;
// A vertex or a sampled point of an edge this close to the plane, or a
// sampled edge that may touch it, is a case for the general section.
constexpr double kNearPlane = 1e-6;
// A crossing of an edge must lie on the graph within this distance, or
// twice the face's largest tolerance (an edge's curve lies off the surface by
// up to its tolerance).
constexpr double kOnGraph = 1e-6;
// A surface of linear extrusion whose direction makes a smaller cosine than
// this with the plane's normal (nearly along the plane) is left to the
// general section: its section runs far along the extrusion for a small
// change of the curve's height.
constexpr double kLeastExtrusionRate = 0.01;

// The pole net of a B-spline or Bezier surface: the weighted heights of the
// poles over the plane and the flat knot sequences (from 0).
struct PoleNet {
  int nu = 0, nv = 0, pu = 0, pv = 0;
  std::vector<double> c;  // c[i * nv + j]: weight * height of pole (i, j)
  std::vector<double> ku, kv;
  double At(int i, int j) const { return c[size_t(i) * size_t(nv) + size_t(j)]; }
};

std::vector<double> FlatKnots(const TColStd_Array1OfReal& seq) {
  std::vector<double> k;
  for (int i = seq.Lower(); i <= seq.Upper(); ++i) k.push_back(seq(i));
  return k;
}

std::vector<double> BezierKnots(int degree) {
  std::vector<double> k(size_t(degree + 1), 0.0);
  k.resize(size_t(2 * (degree + 1)), 1.0);
  return k;
}

void Heights(const TColgp_Array2OfPnt& poles, const TColStd_Array2OfReal* weights, const gp_Pnt& o, const gp_Vec& n,
             PoleNet& net) {
  net.nu = poles.ColLength();
  net.nv = poles.RowLength();
  net.c.resize(size_t(net.nu) * size_t(net.nv));
  for (int i = 0; i < net.nu; ++i)
    for (int j = 0; j < net.nv; ++j) {
      const gp_Pnt& p = poles(poles.LowerRow() + i, poles.LowerCol() + j);
      const double w = weights ? (*weights)(weights->LowerRow() + i, weights->LowerCol() + j) : 1.0;
      net.c[size_t(i) * size_t(net.nv) + size_t(j)] = w * gp_Vec(o, p).Dot(n);
    }
}

// The spans [k[s], k[s+1]] of a flat knot sequence of the given degree that
// overlap [lo, hi], by their last knot index s (the span's poles are s - p .. s).
std::vector<int> Spans(const std::vector<double>& k, int degree, int poles, double lo, double hi) {
  std::vector<int> out;
  for (int s = degree; s < poles; ++s)
    if (k[size_t(s)] < k[size_t(s) + 1] && k[size_t(s)] < hi && k[size_t(s) + 1] > lo) out.push_back(s);
  return out;
}

// The senses in which a patch of coefficients strictly rises or falls, and
// whether its range takes in zero (the plane may reach it).
struct Senses {
  bool uUp = true, uDown = true, vUp = true, vDown = true, reached = false;
  bool Any() const { return uUp || uDown || vUp || vDown; }
  Senses operator&(const Senses& o) const {
    Senses r;
    r.uUp = uUp && o.uUp;
    r.uDown = uDown && o.uDown;
    r.vUp = vUp && o.vUp;
    r.vDown = vDown && o.vDown;
    r.reached = reached || o.reached;
    return r;
  }
};

// A grid of coefficients (of a span, or of a Bezier patch).
struct Patch {
  int nu = 0, nv = 0;
  std::vector<double> c;
  Patch(int u, int v) : nu(u), nv(v), c(size_t(u) * size_t(v)) {}
  double& At(int i, int j) { return c[size_t(i) * size_t(nv) + size_t(j)]; }
  double At(int i, int j) const { return c[size_t(i) * size_t(nv) + size_t(j)]; }
  // A patch not reached constrains nothing (every sense true). The
  // coefficients of every line along u (or v) rising, some of them
  // strictly, make every line of the patch along u rise strictly within it:
  // its derivative may vanish at the patch's sides only (a face that meets a
  // wall or a floor at a tangent).
  Senses Trend() const {
    Senses s;
    const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    if (*lo > 0 || *hi < 0) return s;
    s.reached = true;
    const auto lines = [this](bool alongU, bool& rise, bool& fall) {
      const int n = alongU ? nu : nv, m = alongU ? nv : nu;
      for (int k = 0; k < m; ++k) {
        bool up = false, down = false;
        for (int t = 0; t + 1 < n; ++t) {
          const double d = alongU ? At(t + 1, k) - At(t, k) : At(k, t + 1) - At(k, t);
          rise = rise && d >= 0;
          fall = fall && d <= 0;
          up = up || d > 0;
          down = down || d < 0;
        }
        rise = rise && up;
        fall = fall && down;
      }
    };
    lines(true, s.uUp, s.uDown);
    lines(false, s.vUp, s.vDown);
    return s;
  }
  // The two halves of a Bezier patch along u (alongU) or v (de Casteljau).
  void Split(bool alongU, Patch& first, Patch& second) const {
    first = second = *this;
    const int n = alongU ? nu : nv, m = alongU ? nv : nu;
    for (int k = 0; k < m; ++k) {
      std::vector<double> w(size_t(n) + 0);
      for (int i = 0; i < n; ++i) w[size_t(i)] = alongU ? At(i, k) : At(k, i);
      for (int r = 0; r < n; ++r) {
        (alongU ? first.At(r, k) : first.At(k, r)) = w[0];
        (alongU ? second.At(n - 1 - r, k) : second.At(k, n - 1 - r)) = w[size_t(n - 1 - r)];
        for (int i = 0; i + 1 < n - r; ++i) w[size_t(i)] = 0.5 * (w[size_t(i)] + w[size_t(i) + 1]);
      }
    }
  }
};

// The senses of a Bezier patch, cut in four down to the given depth where its
// own coefficients show none of those wanted: those every reached piece
// shares.
Senses CutSenses(const Patch& p, int depth, const Senses& want) {
  const Senses s = p.Trend();
  if (!s.reached || (s & want).Any() || depth == 0) return s;
  Patch a = p, b = p, aa = p, ab = p, ba = p, bb = p;
  p.Split(true, a, b);
  a.Split(false, aa, ab);
  b.Split(false, ba, bb);
  Senses r;
  for (const Patch* q : {&aa, &ab, &ba, &bb}) {
    r = r & CutSenses(*q, depth - 1, want);
    if (!r.Any()) break;
  }
  return r;
}

// The polynomial B-spline of the weighted heights (their numerator for a
// rational surface) as the z of a surface, to cut its spans out.
Handle(Geom_BSplineSurface) ScalarSurface(const PoleNet& net) {
  TColgp_Array2OfPnt poles(1, net.nu, 1, net.nv);
  for (int i = 0; i < net.nu; ++i)
    for (int j = 0; j < net.nv; ++j) poles(i + 1, j + 1) = gp_Pnt(0, 0, net.At(i, j));
  const auto knots = [](const std::vector<double>& flat, TColStd_Array1OfReal*& k, TColStd_Array1OfInteger*& m) {
    std::vector<double> kv;
    std::vector<int> mv;
    for (double x : flat) {
      if (!kv.empty() && x == kv.back()) {
        ++mv.back();
      } else {
        kv.push_back(x);
        mv.push_back(1);
      }
    }
    k = new TColStd_Array1OfReal(1, int(kv.size()));
    m = new TColStd_Array1OfInteger(1, int(kv.size()));
    for (size_t i = 0; i < kv.size(); ++i) {
      (*k)(int(i) + 1) = kv[i];
      (*m)(int(i) + 1) = mv[i];
    }
  };
  TColStd_Array1OfReal *uk = nullptr, *vk = nullptr;
  TColStd_Array1OfInteger *um = nullptr, *vm = nullptr;
  knots(net.ku, uk, um);
  knots(net.kv, vk, vm);
  std::unique_ptr<TColStd_Array1OfReal> ukHeld(uk), vkHeld(vk);
  std::unique_ptr<TColStd_Array1OfInteger> umHeld(um), vmHeld(vm);
  return new Geom_BSplineSurface(poles, *uk, *vk, *um, *vm, net.pu, net.pv);
}

// The senses of the span [u0, u1] x [v0, v1] of the scalar surface from its
// Bezier patch, cut where it shows none of those wanted.
Senses BezierSenses(const Handle(Geom_BSplineSurface)& scalar, double u0, double u1, double v0, double v1,
                    const Senses& want) {
  Handle(Geom_BSplineSurface) piece = Handle(Geom_BSplineSurface)::DownCast(scalar->Copy());
  piece->Segment(u0, u1, v0, v1);
  if (piece->NbUPoles() != piece->UDegree() + 1 || piece->NbVPoles() != piece->VDegree() + 1) {
    Senses none;
    none.uUp = none.uDown = none.vUp = none.vDown = false;
    none.reached = true;
    return none;
  }
  Patch p(piece->NbUPoles(), piece->NbVPoles());
  for (int i = 0; i < p.nu; ++i)
    for (int j = 0; j < p.nv; ++j) p.At(i, j) = piece->Pole(i + 1, j + 1).Z();
  return CutSenses(p, 5, want);
}


std::atomic<bool> g_ownFaceSections{true};

}  // namespace

double LargestToleranceOfFace(const TopoDS_Shape& face) {
  double tol = BRep_Tool::Tolerance(TopoDS::Face(face));
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next())
    tol = std::max(tol, BRep_Tool::Tolerance(TopoDS::Edge(e.Current())));
  for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next())
    tol = std::max(tol, BRep_Tool::Tolerance(TopoDS::Vertex(v.Current())));
  return tol;
}

void MbSetOwnFaceSections(bool on) { g_ownFaceSections = on; }
bool MbOwnFaceSections() { return g_ownFaceSections; }

double MbPlaneSectionOfFace::HeightOn(const GeomAdaptor_Surface& s, double a, double t) const {
  double u, v;
  UV(a, t, u, v);
  return gp_Vec(origin_, s.Value(u, v)).Dot(normal_);
}

bool MbPlaneSectionOfFace::Solve(double t, double& a, SurfacePoint* at) const {
  if (at) at->made = false;
  double lo = a0_, hi = a1_;
  double flo = sign_ * HeightOn(SideOf(lo), lo, t), fhi = sign_ * HeightOn(SideOf(hi), hi, t);
  // A root on a side of the box, within rounding of the heights.
  constexpr double kZero = 1e-10;
  if (std::fabs(flo) <= kZero) {
    a = lo;
    return true;
  }
  if (std::fabs(fhi) <= kZero) {
    a = hi;
    return true;
  }
  if (flo > 0 || fhi < 0) {
    // A face of loose tolerances: its edge crosses the plane where the
    // surface's side is off it by up to the tolerance; the graph runs along
    // the side there.
    if (flo > 0 && flo <= sideSlack_) {
      a = lo;
      return true;
    }
    if (fhi < 0 && -fhi <= sideSlack_) {
      a = hi;
      return true;
    }
    return false;
  }
  a = lo + (hi - lo) * (-flo) / (fhi - flo);
  const double span = hi - lo;
  for (int it = 0; it < 100; ++it) {
    double u, v;
    UV(a, t, u, v);
    gp_Pnt p;
    gp_Vec du, dv;
    surface_.D1(u, v, p, du, dv);
    const double f = sign_ * gp_Vec(origin_, p).Dot(normal_);
    const double fa = sign_ * (alongU_ ? du : dv).Dot(normal_);
    const auto found = [&] {
      if (at) {
        at->made = true;
        at->p = p;
        at->du = du;
        at->dv = dv;
      }
      return true;
    };
    if (std::fabs(f) < 1e-13) return found();
    if (f < 0)
      lo = a;
    else
      hi = a;
    if (hi - lo < 1e-15 * span) return found();
    double next = fa > 0 ? a - f / fa : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - a) < 1e-16 * span) return found();
    a = next;
  }
  return std::fabs(Height(a, t)) < 1e-9;
}

bool MbPlaneSectionOfFace::Eval(size_t i, double t, gp_Pnt& p, gp_Vec& d) const {
  (void)i;
  double a;
  SurfacePoint at;
  if (!Solve(t, a, &at)) return false;
  gp_Vec du, dv;
  if (at.made) {
    p = at.p;
    du = at.du;
    dv = at.dv;
  } else {
    double u, v;
    UV(a, t, u, v);
    surface_.D1(u, v, p, du, dv);
  }
  const gp_Vec& sa = alongU_ ? du : dv;
  const gp_Vec& st = alongU_ ? dv : du;
  const double ha = sa.Dot(normal_), ht = st.Dot(normal_);
  if (std::fabs(ha) < 1e-12 * sa.Magnitude()) {
    // The surface level along the solved parameter (on a side of the box
    // where the face meets its neighbour at a tangent): the graph's tangent
    // runs along that parameter, its derivative unbounded. That direction,
    // a million times longer than the other parameter's, stands for it; the
    // height rises inside the box the way of sign_.
    if (std::fabs(ht) < 1e-12 * st.Magnitude()) return false;
    d = sa * (ht > 0 ? -sign_ : sign_) * (1e6 * st.Magnitude() / std::max(sa.Magnitude(), 1e-300));
  } else {
    d = sa * (-ht / ha) + st;
  }
  p.Transform(toWorld_);
  d.Transform(toWorld_);
  return true;
}

bool MbPlaneSectionOfFace::ParameterBox(const Handle(Geom_Surface)& s, double& u0, double& u1, double& v0,
                                        double& v1) {
  // (a periodic surface's face may lie past its first period, where its
  // bounds would cut it off)
  if (s->IsUPeriodic() || s->IsVPeriodic()) return Fail("periodic surface");
  double su0, su1, sv0, sv1;
  Domain().UVBounds(u0, u1, v0, v1);
  s->Bounds(su0, su1, sv0, sv1);
  u0 = std::max(u0, su0);
  u1 = std::min(u1, su1);
  v0 = std::max(v0, sv0);
  v1 = std::min(v1, sv1);
  if (!(u1 > u0 && v1 > v0)) return Fail("empty parameter box");
  return true;
}

bool MbPlaneSectionOfFace::Monotone() {
  TopLoc_Location loc;
  Handle(Geom_Surface) s = BRep_Tool::Surface(face_, loc);
  if (s.IsNull()) return Fail("no surface");
  while (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(s)) s = trimmed->BasisSurface();
  toWorld_ = loc.Transformation();
  const gp_Trsf toLocal = toWorld_.Inverted();
  origin_ = plane_.Location().Transformed(toLocal);
  normal_ = gp_Vec(plane_.Axis().Direction()).Transformed(toLocal);

  // A surface of linear extrusion C(u) + v D rises along v at the rate D.n
  // everywhere: each line of u meets the plane once, where a plane at a
  // steep enough angle to D reaches it.
  if (auto ext = Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(s)) {
    const double rate = gp_Vec(ext->Direction()).Dot(normal_);
    if (std::fabs(rate) < kLeastExtrusionRate) return Fail("extrusion along the plane");
    surface_.Load(s);
    sideAdaptors_ = false;
    double u0, u1, v0, v1;
    if (!ParameterBox(ext, u0, u1, v0, v1)) return false;
    alongU_ = false;
    sign_ = rate > 0 ? 1 : -1;
    a0_ = v0, a1_ = v1, tLo_ = u0, tHi_ = u1;
    return true;
  }

  PoleNet net;
  if (auto bs = Handle(Geom_BSplineSurface)::DownCast(s)) {
    TColgp_Array2OfPnt poles(1, bs->NbUPoles(), 1, bs->NbVPoles());
    bs->Poles(poles);
    TColStd_Array2OfReal weights(1, bs->NbUPoles(), 1, bs->NbVPoles());
    if (bs->IsURational() || bs->IsVRational()) bs->Weights(weights);
    Heights(poles, (bs->IsURational() || bs->IsVRational()) ? &weights : nullptr, origin_, normal_, net);
    TColStd_Array1OfReal ku(1, bs->NbUPoles() + bs->UDegree() + 1), kv(1, bs->NbVPoles() + bs->VDegree() + 1);
    bs->UKnotSequence(ku);
    bs->VKnotSequence(kv);
    net.ku = FlatKnots(ku);
    net.kv = FlatKnots(kv);
    net.pu = bs->UDegree();
    net.pv = bs->VDegree();
  } else if (auto bz = Handle(Geom_BezierSurface)::DownCast(s)) {
    TColgp_Array2OfPnt poles(1, bz->NbUPoles(), 1, bz->NbVPoles());
    bz->Poles(poles);
    TColStd_Array2OfReal weights(1, bz->NbUPoles(), 1, bz->NbVPoles());
    const bool rational = bz->IsURational() || bz->IsVRational();
    if (rational) bz->Weights(weights);
    Heights(poles, rational ? &weights : nullptr, origin_, normal_, net);
    net.pu = bz->UDegree();
    net.pv = bz->VDegree();
    net.ku = BezierKnots(net.pu);
    net.kv = BezierKnots(net.pv);
  } else {
    return Fail("not a B-spline, Bezier or extrusion surface");
  }
  surface_.Load(s);

  double u0, u1, v0, v1;
  if (!ParameterBox(s, u0, u1, v0, v1)) return false;

  // Every span the plane may reach must rise or fall strictly along one
  // parameter, the same one with the same sense in all of them. A span whose
  // poles do not show it is cut into Bezier patches that may.
  Senses all;
  const std::vector<int> su = Spans(net.ku, net.pu, net.nu, u0, u1), sv = Spans(net.kv, net.pv, net.nv, v0, v1);
  Handle(Geom_BSplineSurface) scalar;  // the weighted heights as a surface, made when a span needs cutting
  for (int a : su)
    for (int b : sv) {
      Patch span(net.pu + 1, net.pv + 1);
      for (int i = 0; i <= net.pu; ++i)
        for (int j = 0; j <= net.pv; ++j) span.At(i, j) = net.At(a - net.pu + i, b - net.pv + j);
      Senses here = span.Trend();
      if (!here.reached) continue;
      if (!(here & all).Any()) {
        if (scalar.IsNull()) scalar = ScalarSurface(net);
        here = BezierSenses(scalar, net.ku[size_t(a)], net.ku[size_t(a) + 1], net.kv[size_t(b)], net.kv[size_t(b) + 1],
                            all);
      }
      all = all & here;
      if (!all.Any()) return Fail("not monotone");
    }
  const bool reached = all.reached;
  const bool uUp = all.uUp, uDown = all.uDown, vUp = all.vUp;
  if (!reached) {
    alongU_ = true;
    sign_ = 1;
  } else if (uUp || uDown) {
    alongU_ = true;
    sign_ = uUp ? 1 : -1;
  } else {
    alongU_ = false;
    sign_ = vUp ? 1 : -1;
  }
  if (alongU_) {
    a0_ = u0, a1_ = u1, tLo_ = v0, tHi_ = v1;
  } else {
    a0_ = v0, a1_ = v1, tLo_ = u0, tHi_ = u1;
  }
  // the knot spans the solved parameter's range touches, its ends included
  const std::vector<double>& k = alongU_ ? net.ku : net.kv;
  int touched = 0;
  for (size_t i = 0; i + 1 < k.size(); ++i)
    if (k[i] < k[i + 1] && k[i] <= a1_ && k[i + 1] >= a0_) ++touched;
  sideAdaptors_ = touched > 1;
  if (sideAdaptors_)
    for (GeomAdaptor_Surface& side : sides_) side.Load(s);
  return true;
}

namespace {

// A point of the edge at t, or moved from t by a little within reach, that
// lies off the plane by kNearPlane at least, and its distance d; false when
// none does (the edge may touch the plane there). The points between an
// edge's ends at which it is sampled are the edge's own division, which the
// heights of sections are often taken from too: a plane through such a
// point is no sign that the edge touches it.
template <class D>
bool OffPlaneNear(const D& dist, double& t, double reach, double& d) {
  d = dist(t);
  for (int k = 1; k <= 3 && std::fabs(d) < kNearPlane; ++k) {
    const double s = t + reach * (k == 2 ? -1e-2 : k == 1 ? 1e-2 : 1e-1);
    const double ds = dist(s);
    if (std::fabs(ds) >= kNearPlane) {
      t = s;
      d = ds;
    }
  }
  return std::fabs(d) >= kNearPlane;
}

// The roots of an edge's signed distance d(t) on [t0, t1] with values d0, d1
// at the ends; false when the edge may touch the plane there.
template <class D>
bool EdgeRoots(const D& dist, double t0, double t1, double d0, double d1, double slope, int depth,
               std::vector<double>& roots) {
  if (std::fabs(d0) < kNearPlane || std::fabs(d1) < kNearPlane) return false;
  if ((d0 < 0) != (d1 < 0)) {
    // Illinois false position, bracketed.
    double a = t0, b = t1, fa = d0, fb = d1;
    int side = 0;
    for (int it = 0; it < 200 && b - a > 1e-15 * std::max(1.0, std::fabs(a)); ++it) {
      const double c = (a * fb - b * fa) / (fb - fa);
      const double fc = dist(c);
      if (fc == 0) {
        a = b = c;
        break;
      }
      if ((fc < 0) == (fa < 0)) {
        a = c;
        fa = fc;
        if (side == -1) fb *= 0.5;
        side = -1;
      } else {
        b = c;
        fb = fc;
        if (side == 1) fa *= 0.5;
        side = 1;
      }
    }
    roots.push_back(std::fabs(fa) < std::fabs(fb) ? a : b);
    return true;
  }
  // No change of sign: no root where the distance cannot reach zero within
  // the interval at the slope bound.
  if (std::min(std::fabs(d0), std::fabs(d1)) > slope * (t1 - t0)) return true;
  if (depth > 14) return false;
  double tm = 0.5 * (t0 + t1), dm = 0;
  if (!OffPlaneNear(dist, tm, 0.25 * (t1 - t0), dm)) return false;
  return EdgeRoots(dist, t0, tm, d0, dm, slope, depth + 1, roots) &&
         EdgeRoots(dist, tm, t1, dm, d1, slope, depth + 1, roots);
}

}  // namespace

bool EdgeCrossesPlane(const Adaptor3d_Curve& c, const gp_Pln& plane, std::vector<double>& roots) {
  const gp_Pnt o = plane.Location();
  const gp_Vec n(plane.Axis().Direction());
  const double f = c.FirstParameter(), l = c.LastParameter();
  if (!(l > f)) return true;
  const auto dist = [&](double t) { return gp_Vec(o, c.Value(t)).Dot(n); };
  // Samples along the edge and a bound of the distance's slope.
  const int intervals = std::max(1, c.NbIntervals(GeomAbs_C2));
  const int count = c.GetType() == GeomAbs_Line ? 2 : std::max(16, 8 * intervals);
  std::vector<double> ts(size_t(count) + 1), ds(size_t(count) + 1);
  double slope = 0;
  for (int k = 0; k <= count; ++k) {
    double t = f + (l - f) * k / count;
    gp_Pnt p;
    gp_Vec d1;
    c.D1(t, p, d1);
    slope = std::max(slope, std::fabs(d1.Dot(n)));
    double d = gp_Vec(o, p).Dot(n);
    // the ends are the edge's vertices, taken as they are
    if (k > 0 && k < count && !OffPlaneNear(dist, t, 0.25 * (l - f) / count, d)) return false;
    ts[size_t(k)] = t;
    ds[size_t(k)] = d;
  }
  slope *= 2.0;  // the derivative between samples may exceed the sampled ones
  for (int k = 0; k < count; ++k)
    if (!EdgeRoots(dist, ts[size_t(k)], ts[size_t(k) + 1], ds[size_t(k)], ds[size_t(k) + 1], slope, 0, roots))
      return false;
  return true;
}

namespace {

// False when the edge's curve comes within near of the plane where it does
// not cross it: at a least distance between its samples (the ends are its
// vertices, checked apart).
bool EdgeKeepsOffPlane(const BRepAdaptor_Curve& c, const gp_Pln& plane, double near) {
  if (c.GetType() == GeomAbs_Line) return true;
  const gp_Pnt o = plane.Location();
  const gp_Vec n(plane.Axis().Direction());
  const double f = c.FirstParameter(), l = c.LastParameter();
  const auto dist = [&](double t) { return gp_Vec(o, c.Value(t)).Dot(n); };
  const int count = std::max(64, 16 * std::max(1, c.NbIntervals(GeomAbs_C2)));
  std::vector<double> ts(size_t(count) + 1), ds(size_t(count) + 1);
  for (int k = 0; k <= count; ++k) {
    ts[size_t(k)] = f + (l - f) * k / count;
    ds[size_t(k)] = dist(ts[size_t(k)]);
  }
  for (size_t k = 1; k < size_t(count); ++k) {
    const double a = ds[k - 1], b = ds[k], e = ds[k + 1];
    if ((a < 0) != (b < 0) || (b < 0) != (e < 0)) continue;  // a crossing
    if (std::fabs(b) > std::fabs(a) || std::fabs(b) > std::fabs(e)) continue;
    // the least distance about sample k
    if (MbComesWithin(dist, ts[k - 1], ts[k + 1], std::fabs(b), near)) return false;
  }
  return true;
}

}  // namespace

bool NearEdgeCurve(const gp_Pnt& p, const TopoDS_Edge& edge, double tol) {
  double f, l;
  const Handle(Geom_Curve) c = BRep_Tool::Curve(edge, f, l);
  if (c.IsNull()) return false;
  if (p.Distance(c->Value(f)) <= tol || p.Distance(c->Value(l)) <= tol) return true;
  GeomAPI_ProjectPointOnCurve on(p, c, f, l);
  return on.NbPoints() > 0 && on.LowerDistance() <= tol;
}

const char* FaceNearPlaneWithinTolerance(const TopoDS_Shape& face, const gp_Pln& plane) {
  const gp_Pnt o = plane.Location();
  const gp_Vec n(plane.Axis().Direction());
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(e)) continue;
    TopoDS_Vertex ends[2];
    TopExp::Vertices(e, ends[0], ends[1]);
    bool atVertex[2];
    for (int end = 0; end < 2; ++end)
      atVertex[end] = !ends[end].IsNull() && std::fabs(gp_Vec(o, BRep_Tool::Pnt(ends[end])).Dot(n)) <=
                                                 BRep_Tool::Tolerance(ends[end]) + kNearPlane;
    if (!atVertex[0] && !atVertex[1]) continue;
    BRepAdaptor_Curve c(e);
    const double f = c.FirstParameter(), l = c.LastParameter();
    const int count =
        c.GetType() == GeomAbs_Line ? 2 : std::max(64, 16 * std::max(1, c.NbIntervals(GeomAbs_C2)));
    std::vector<double> ds(size_t(count) + 1);
    std::vector<gp_Pnt> points(size_t(count) + 1);
    for (int k = 0; k <= count; ++k) {
      points[size_t(k)] = c.Value(f + (l - f) * k / count);
      ds[size_t(k)] = gp_Vec(o, points[size_t(k)]).Dot(n);
    }
    if (MbEdgeRunsAlongPlaneFromVertex(ds, points, BRep_Tool::Tolerance(e) + kNearPlane,
                                       MbVertexCrossingReach(LargestToleranceOfFace(face)), atVertex))
      return "vertex within its tolerance of the plane";
  }
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(e)) continue;
    BRepAdaptor_Curve c(e);
    if (!EdgeKeepsOffPlane(c, plane, BRep_Tool::Tolerance(e) + kNearPlane))
      return "edge within its tolerance of the plane";
  }
  return nullptr;
}

bool MbPlaneSectionOfFace::Crossings(std::vector<Crossing>& out) {
  const gp_Pnt o = plane_.Location();
  const gp_Vec n(plane_.Axis().Direction());
  for (TopExp_Explorer ex(face_, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(e)) {
      TopoDS_Vertex v = TopExp::FirstVertex(e);
      if (v.IsNull() || std::fabs(gp_Vec(o, BRep_Tool::Pnt(v)).Dot(n)) < kNearPlane) return Fail("pole on plane");
      continue;
    }
    if (BRep_Tool::IsClosed(e, face_)) return Fail("seam edge");
    if (!BRep_Tool::SameParameter(e)) return Fail("edge not same parameter");
    double pf, pl;
    Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(e, face_, pf, pl);
    if (pc.IsNull()) return Fail("no pcurve");
    BRepAdaptor_Curve c(e);
    if (!(c.LastParameter() > c.FirstParameter())) return Fail("empty edge");
    std::vector<double> roots;
    if (!EdgeCrossesPlane(c, plane_, roots)) return Fail("edge near the plane");
    for (double t : roots) {
      // A loose edge lies off the surface by up to its tolerance: where it
      // crosses the plane at a shallow angle, the surface's side crosses the
      // plane far along the edge from the edge's crossing. The piece still
      // ends at the edge's crossing, where the neighbouring face's piece
      // does: the graph there must lie within twice the tolerance of it
      // (see OnGraph), and between the two the section runs along the edge
      // within the tolerance.
      Crossing x;
      x.p = c.Value(t);
      const gp_Pnt2d uv = pc->Value(t);
      x.a = alongU_ ? uv.X() : uv.Y();
      x.t = alongU_ ? uv.Y() : uv.X();
      x.edge = e;
      out.push_back(x);
    }
  }
  return true;
}

bool MbPlaneSectionOfFace::SideRoot(double side, double t, double& root) const {
  const GeomAdaptor_Surface& on = SideOf(side);
  const auto g = [&](double s) { return HeightOn(on, side, s); };
  const double span = tHi_ - tLo_;
  const double g0 = g(t);
  if (g0 == 0) {
    root = t;
    return true;
  }
  // outwards from t both ways, the step doubled, to a change of sign
  double near[2] = {t, t}, gNear[2] = {g0, g0};
  for (double step = 1e-7 * span; step <= 0.05 * span; step *= 2)
    for (int way = 0; way < 2; ++way) {
      const double s = std::clamp(t + (way ? step : -step), tLo_, tHi_);
      const double gs = g(s);
      if ((gs < 0) == (g0 < 0) && gs != 0) {
        near[way] = s;
        gNear[way] = gs;
        continue;
      }
      double lo = near[way], hi = s, glo = gNear[way];
      for (int it = 0; it < 200 && std::fabs(hi - lo) > 1e-15 * span; ++it) {
        const double m = 0.5 * (lo + hi), gm = g(m);
        if (gm == 0) lo = hi = m;
        else if ((gm < 0) == (glo < 0)) lo = m, glo = gm;
        else hi = m;
      }
      root = 0.5 * (lo + hi);
      return true;
    }
  return false;
}

bool MbPlaneSectionOfFace::OnGraph(Crossing& x, double within) const {
  double a;
  if (Solve(x.t, a)) {
    double u, v;
    UV(a, x.t, u, v);
    const gp_Pnt on = surface_.Value(u, v).Transformed(toWorld_);
    if (on.Distance(x.p) <= within) return true;
    // A crossing on a side of the graph's own parameter, where a loose edge
    // runs along that side at a shallow angle to the plane: the edge crosses
    // the plane further along it from the side's own crossing (the graph's
    // end) than the distance given. The side lies within the tolerance of
    // the edge and the edge within it of the side: where the graph's end
    // lies within the distance given of the edge's curve, the section
    // between the two runs along the edge within it.
    const double tSlack = 1e-9 * (tHi_ - tLo_);
    for (double side : {tLo_, tHi_})
      if (std::fabs(x.t - side) <= tSlack && NearEdgeCurve(on, x.edge, within)) {
        x.a = a;
        return true;
      }
  }
  // A crossing on a side of the parameter box: the graph meets that side
  // where the surface's side crosses the plane, off the edge's crossing by
  // the edge's distance from the surface over the side's slope. Where the
  // surface is level along the solved parameter at that side (a corner
  // blend of FTC 07 meeting its neighbour at a tangent, its edges 6 microns
  // loose), the graph leaves the side at a right angle in the parameters,
  // and a height a few microns off at the crossing's parameter puts the
  // graph 50 microns inside the face; the side's own crossing lies within
  // the tolerance of the edge's.
  const double slack = 1e-9 * (a1_ - a0_);
  for (double side : {a0_, a1_}) {
    if (std::fabs(x.a - side) > slack) continue;
    double t;
    if (!SideRoot(side, x.t, t) || !Solve(t, a)) return false;
    double u, v;
    UV(a, t, u, v);
    if (surface_.Value(u, v).Transformed(toWorld_).Distance(x.p) > within) return false;
    x.t = t;
    x.a = a;
    return true;
  }
  return false;
}

int MbPlaneSectionOfFace::StateAt(double t, gp_Pnt* p) const {
  double a;
  if (!Solve(t, a)) return 0;
  double u, v;
  UV(a, t, u, v);
  if (p) *p = surface_.Value(u, v).Transformed(toWorld_);
  const int told = box_->State(u, v);
  return told != MbFaceBoxStates::kUntold ? told : Domain().State(gp_Pnt2d(u, v));
}

int MbPlaneSectionOfFace::PieceState(double t0, double t1, const Crossing* b, const Crossing* e) const {
  // The samples below at 8, 16 and 24 of 32 are the quarter, the middle and
  // three quarters (the same parameters to the bit: scaled by powers of
  // two), classified first and kept.
  constexpr int kSamples = 32;
  int states[kSamples];
  gp_Pnt points[kSamples];
  bool known[kSamples] = {};
  const auto stateOf = [&](int j) {
    if (!known[j]) {
      states[j] = StateAt(t0 + (t1 - t0) * j / kSamples, &points[j]);
      known[j] = true;
    }
    return states[j];
  };
  const int s = stateOf(16);
  if (s >= 0 && stateOf(8) == s && stateOf(24) == s) return s;
  const int doubt = s < 0 ? -1 : -2;
  // A loose edge crossing the plane at a shallow angle runs within its
  // tolerance of the plane for a long way beside its crossing: the graph
  // next to the crossing, on either side of it, runs within that tolerance
  // of the edge, where the classifier puts it on the boundary. The piece is
  // in the face (or out of it) where its points are, but for those next to
  // an end crossing that lie within twice the tolerance of that crossing's
  // edge (where the graph runs along a side of the box, it lies within
  // twice the tolerance of the plane).
  bool in = false, out = false;
  for (int j = 1; j < kSamples; ++j) {
    in = in || stateOf(j) == 1;
    out = out || states[j] == 0;
  }
  const auto nearEdge = [](const gp_Pnt& p, const TopoDS_Edge& edge) {
    return NearEdgeCurve(p, edge, 2 * BRep_Tool::Tolerance(edge));
  };
  if (in && out) return doubt;
  if (!in && !out) {
    // All of it on the boundary: a piece between a side of the parameter box
    // and a crossing, which has no other end to be in the face by, is out of
    // it where it runs within the tolerance of that crossing's edge all along.
    if (b && e) {
      // Between two crossings: out of the face where it runs along their
      // edges all along (within twice their tolerance, as the graph runs
      // along a side of the box within twice it of the plane) and both
      // crossings end pieces in the face beside it (see Run).
      const auto alongEnds = [&](const gp_Pnt& p) {
        return NearEdgeCurve(p, b->edge, 2 * BRep_Tool::Tolerance(b->edge)) ||
               NearEdgeCurve(p, e->edge, 2 * BRep_Tool::Tolerance(e->edge));
      };
      for (int j = 1; j < kSamples; ++j)
        if (!alongEnds(points[j])) return doubt;
      return -3;
    }
    if (!b && !e) return doubt;
    const TopoDS_Edge& edge = b ? b->edge : e->edge;
    for (int j = 1; j < kSamples; ++j)
      if (!nearEdge(points[j], edge)) return doubt;
    return 0;
  }
  const int state = in ? 1 : 0;
  // the samples on the boundary next to either end, and none between
  int first = 1, last = kSamples - 1;
  while (states[first] < 0) ++first;
  while (states[last] < 0) --last;
  for (int j = first; j <= last; ++j)
    if (states[j] != state) return doubt;
  for (int j = 1; j < first; ++j)
    if (!b || !nearEdge(points[j], b->edge)) return doubt;
  for (int j = last + 1; j < kSamples; ++j)
    if (!e || !nearEdge(points[j], e->edge)) return doubt;
  return state;
}

MbPlaneSectionOfFace::Result MbPlaneSectionOfFace::Run() {
  reason_.clear();
  pieces_.clear();
  if (face_.IsNull()) return Doubt("no face");
  box_.reset();
  ownDomain_.reset();
  if (!domain_) ownDomain_ = std::make_unique<const MbFaceDomain>(face_);
  const double tolerance = Domain().LargestTolerance();
  if (tolerance > kLoosestTolerance) return Doubt("loose tolerance");
  sideSlack_ = 0;
  if (!Monotone()) return Result::Doubt;
  if (tolerance > kFaceTolerance) {
    if (const char* why = FaceNearPlaneWithinTolerance(face_, plane_)) return Doubt(why);
    sideSlack_ = 2 * tolerance;
  }
  std::vector<Crossing> xs;
  if (!Crossings(xs)) return Result::Doubt;
  const double onGraph = std::max(kOnGraph, 2 * tolerance);
  for (Crossing& x : xs)
    if (!OnGraph(x, onGraph)) return Doubt("crossing off the graph");
  std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
  const double scale = tHi_ - tLo_;
  for (size_t k = 1; k < xs.size(); ++k)
    if (xs[k].t - xs[k - 1].t < 1e-9 * scale) return Doubt("crossings at one parameter");

  box_.emplace(Domain());
  std::vector<double> bounds;
  bounds.push_back(tLo_);
  for (const Crossing& x : xs) bounds.push_back(x.t);
  bounds.push_back(tHi_);
  std::vector<size_t> alongEdges;  // pieces along the edges of their ends (see PieceState)
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    const double t0 = bounds[k], t1 = bounds[k + 1];
    // A crossing on the side of the parameter box (which the face's bounds
    // widen by a little) leaves no room beyond it.
    const bool outermost = k == 0 || k + 2 == bounds.size();
    if (!(t1 - t0 > (outermost ? 1e-6 : 1e-9) * scale)) continue;
    const int s = PieceState(t0, t1, k > 0 ? &xs[k - 1] : nullptr, k < xs.size() ? &xs[k] : nullptr);
    if (s == -3) {
      alongEdges.push_back(k);
      continue;
    }
    if (s == -1) return Doubt("piece on the boundary");
    if (s == -2) return Doubt("piece partly in the face");
    if (s == 0) continue;
    if (outermost) return Doubt("piece without an end");
    Crossing& b = xs[k - 1];
    Crossing& e = xs[k];
    if (b.used || e.used) return Doubt("crossing ends two pieces");
    b.used = e.used = true;
    // The graph all along the piece.
    for (int j = 1; j < 16; ++j) {
      double a;
      if (!Solve(t0 + (t1 - t0) * j / 16, a)) return Doubt("graph broken");
    }
    Piece piece;
    piece.t0 = t0;
    piece.t1 = t1;
    piece.begin = b.p;
    piece.end = e.p;
    pieces_.push_back(piece);
  }
  for (size_t k : alongEdges)
    if (!xs[k - 1].used || !xs[k].used) return Doubt("piece on the boundary");
  for (const Crossing& x : xs)
    if (!x.used) return Doubt("crossing ends no piece");
  return Result::Done;
}
