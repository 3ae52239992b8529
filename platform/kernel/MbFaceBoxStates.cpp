// Where a point of a face's parameters lies as far as its parameter box tells.
#include "platform/kernel/MbFaceBoxStates.h"

#include <BRep_Tool.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_Surface.hxx>
#include <TopLoc_Location.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_Array1OfPnt2d.hxx>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The margin off the box's sides, of the box's span (and at least of 1): far
// wider than the classifiers' bands about the curves.
constexpr double kMargin = 1e-7;
// A curve runs along a side where its points keep within this of the side's
// line, and a point lies on a side within this of the line (absolute, in the
// parameters: a hundredth of the classifiers' 1e-9).
constexpr double kAlong = 1e-12;
constexpr double kOnSide = 1e-11;

// A parameter curve's run along one parameter: the other one's constant
// value, its ends' values of the varying one, from the edge's start to its
// end in the face.
struct Run {
  bool alongV = false;  // u constant
  double at = 0, from = 0, to = 0;
};

// The run of a curve whose points keep within kAlong of one iso-line over
// [f, l]; false where it is no line along a parameter (or is not known to
// be).
bool RunOf(const Handle(Geom2d_Curve)& curve, double f, double l, Run& run) {
  Handle(Geom2d_Curve) c = curve;
  while (auto trimmed = Handle(Geom2d_TrimmedCurve)::DownCast(c)) c = trimmed->BasisCurve();
  const gp_Pnt2d a = curve->Value(f), b = curve->Value(l);
  // The coordinates the curve's points take lie between those of its ends
  // (a line) or of its poles (a spline, within their hull).
  double x0 = std::min(a.X(), b.X()), x1 = std::max(a.X(), b.X());
  double y0 = std::min(a.Y(), b.Y()), y1 = std::max(a.Y(), b.Y());
  const auto addPoles = [&](const TColgp_Array1OfPnt2d& poles) {
    for (int i = poles.Lower(); i <= poles.Upper(); ++i) {
      x0 = std::min(x0, poles(i).X()), x1 = std::max(x1, poles(i).X());
      y0 = std::min(y0, poles(i).Y()), y1 = std::max(y1, poles(i).Y());
    }
  };
  if (Handle(Geom2d_Line)::DownCast(c)) {
    // its points between its ends
  } else if (auto bs = Handle(Geom2d_BSplineCurve)::DownCast(c)) {
    addPoles(bs->Poles());
  } else if (auto bz = Handle(Geom2d_BezierCurve)::DownCast(c)) {
    addPoles(bz->Poles());
  } else {
    return false;
  }
  // and along the side between its ends (a spline's poles could run on past
  // an end and back)
  if (x1 - x0 <= kAlong) {
    run.alongV = true;
    run.at = 0.5 * (x0 + x1);
    run.from = a.Y(), run.to = b.Y();
    return y0 >= std::min(a.Y(), b.Y()) - kAlong && y1 <= std::max(a.Y(), b.Y()) + kAlong;
  }
  if (y1 - y0 <= kAlong) {
    run.alongV = false;
    run.at = 0.5 * (y0 + y1);
    run.from = a.X(), run.to = b.X();
    return x0 >= std::min(a.X(), b.X()) - kAlong && x1 <= std::max(a.X(), b.X()) + kAlong;
  }
  return false;
}

// Whether x lies off [lo, hi] by more than m, and off its copies a period
// apart where period is not 0.
bool Off(double x, double lo, double hi, double m, double period) {
  if (period <= 0) return x < lo - m || x > hi + m;
  if (hi - lo + 2 * m >= period) return false;
  // the copy of x in [lo - m, lo - m + period)
  double y = lo - m + std::fmod(x - (lo - m), period);
  if (y < lo - m) y += period;
  return y > hi + m;
}

}  // namespace

MbFaceBoxStates::MbFaceBoxStates(const MbFaceDomain& domain, bool rectangles)
    : domain_(domain), rectangle_(rectangles ? -1 : 0) {
  domain.UVBounds(u0_, u1_, v0_, v1_);
  TopLoc_Location at;
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(domain.Face(), at);
  if (!surface.IsNull()) {
    if (surface->IsUPeriodic()) periodU_ = surface->UPeriod();
    if (surface->IsVPeriodic()) periodV_ = surface->VPeriod();
  }
  marginU_ = kMargin * std::max(1.0, u1_ - u0_);
  marginV_ = kMargin * std::max(1.0, v1_ - v0_);
}

bool MbFaceBoxStates::Rectangle() const {
  if (rectangle_ >= 0) return rectangle_ == 1;
  rectangle_ = 0;
  const TopoDS_Face& face = domain_.Face();
  std::vector<Run> runs;
  try {
    for (const MbFaceDomain::Edge& e : domain_.Edges()) {
      const TopAbs_Orientation o = e.edge.Orientation();
      if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) return false;
      double f, l;
      const Handle(Geom2d_Curve) c = BRep_Tool::CurveOnSurface(e.edge, face, f, l);
      Run run;
      if (c.IsNull() || !(l > f) || !RunOf(c, f, l, run)) return false;
      if (o == TopAbs_REVERSED) std::swap(run.from, run.to);
      runs.push_back(run);
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  if (runs.size() < 4) return false;
  double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
  for (const Run& r : runs) {
    const double lo = std::min(r.from, r.to), hi = std::max(r.from, r.to);
    if (r.alongV) {
      u0 = std::min(u0, r.at), u1 = std::max(u1, r.at);
      v0 = std::min(v0, lo), v1 = std::max(v1, hi);
    } else {
      v0 = std::min(v0, r.at), v1 = std::max(v1, r.at);
      u0 = std::min(u0, lo), u1 = std::max(u1, hi);
    }
  }
  if (!(u1 - u0 > 2 * marginU_ && v1 - v0 > 2 * marginV_)) return false;
  // Every run on a side of the rectangle; the runs' lengths its perimeter
  // (each side once) and their signed area its own (the wire about it
  // counterclockwise, the face inside): the winding number of every point
  // inside is one.
  const double slackU = 1e-9 * (u1 - u0), slackV = 1e-9 * (v1 - v0);
  double length = 0, area = 0;  // twice the signed area
  for (const Run& r : runs) {
    const double lo = r.alongV ? u0 : v0, hi = r.alongV ? u1 : v1;
    if (std::fabs(r.at - lo) > kAlong && std::fabs(r.at - hi) > kAlong) return false;
    length += std::fabs(r.to - r.from);
    // the segment's share of the area: x dy along u constant, -y dx along v
    area += r.alongV ? r.at * (r.to - r.from) : -r.at * (r.to - r.from);
  }
  const double perimeter = 2 * ((u1 - u0) + (v1 - v0)), boxArea = (u1 - u0) * (v1 - v0);
  if (std::fabs(length - perimeter) > 4 * (slackU + slackV)) return false;
  if (std::fabs(0.5 * area - boxArea) > 1e-9 * boxArea) return false;
  ru0_ = u0, ru1_ = u1, rv0_ = v0, rv1_ = v1;
  rectangle_ = 1;
  return true;
}

int MbFaceBoxStates::State(double u, double v) const {
  const double mu = marginU_, mv = marginV_;
  if (Off(u, u0_, u1_, mu, periodU_) || Off(v, v0_, v1_, mv, periodV_)) return 0;
  if (!Rectangle()) return kUntold;
  const bool inU = u > ru0_ + mu && u < ru1_ - mu, inV = v > rv0_ + mv && v < rv1_ - mv;
  if (inU && inV) return 1;
  if (Off(u, ru0_, ru1_, mu, periodU_) || Off(v, rv0_, rv1_, mv, periodV_)) return 0;
  if (inV && (std::fabs(u - ru0_) <= kOnSide || std::fabs(u - ru1_) <= kOnSide)) return -1;
  if (inU && (std::fabs(v - rv0_) <= kOnSide || std::fabs(v - rv1_) <= kOnSide)) return -1;
  return kUntold;
}
