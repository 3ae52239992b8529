// Spatial curves over OCCT's elementary geometry.
#include "platform/kernel/MbCurve3D.h"

#include <algorithm>
#include <cmath>

#include <ElCLib.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

namespace {
// Evaluates spatial lines, arcs and chains of them, with OCCT supplying the vector and circle
// arithmetic. An arc resolves its plane frame, end radii, end heights and signed sweep once, in
// its constructor, and its point and length queries only interpolate those stored values. A
// contour maps its parameter to a segment index plus a local parameter and hands the query on to
// that segment.
constexpr double kTwoPi = 6.283185307179586;
gp_Pnt ToPnt(const MbCartPoint3D& p) { return gp_Pnt(p.x, p.y, p.z); }
MbCartPoint3D FromPnt(const gp_Pnt& p) { return MbCartPoint3D(p.X(), p.Y(), p.Z()); }
double Dist(const MbCartPoint3D& a, const MbCartPoint3D& b) { return ToPnt(a).Distance(ToPnt(b)); }
}  // namespace

void MbLineSegment3D::PointOn(double t, MbCartPoint3D& p) const {
  if (t <= 0) {
    p = p1_;
  } else if (t >= 1) {
    p = p2_;
  } else {
    p = MbCartPoint3D(p1_.x + (p2_.x - p1_.x) * t, p1_.y + (p2_.y - p1_.y) * t, p1_.z + (p2_.z - p1_.z) * t);
  }
}

double MbLineSegment3D::Length() const { return Dist(p1_, p2_); }

MbArc3D::MbArc3D(const MbCartPoint3D& centre, const MbCartPoint3D& p1, const MbCartPoint3D& p2, int sense,
                 const MbVector3D& normal)
    : MbCurve3D(MbCurve3DKind::Arc), c_(centre), p1_(p1), p2_(p2) {
  try {
    gp_Vec nv(normal.x, normal.y, normal.z);
    if (nv.Magnitude() < 1e-300) nv = gp_Vec(0, 0, 1);
    gp_Dir n(nv);
    gp_Vec v1(ToPnt(centre), ToPnt(p1)), v2(ToPnt(centre), ToPnt(p2));
    // Height of each end above the centre along the normal; subtracting it leaves the in-plane
    // part, whose length is that end's radius.
    h1_ = v1.Dot(gp_Vec(n));
    h2_ = v2.Dot(gp_Vec(n));
    gp_Vec in1 = v1 - gp_Vec(n) * h1_, in2 = v2 - gp_Vec(n) * h2_;
    r_ = in1.Magnitude();
    r2_ = in2.Magnitude();
    gp_Dir xd;
    if (r_ > 1e-300) {
      xd = gp_Dir(in1);
    } else {
      // The start lies on the axis and gives no direction, so any X axis perpendicular to the
      // normal serves as angle zero.
      xd = gp_Ax2(gp::Origin(), n).XDirection();
    }
    gp_Dir yd = n.Crossed(xd);
    double a = 0;
    if (r2_ > 1e-300) a = std::atan2(in2.Dot(gp_Vec(yd)), in2.Dot(gp_Vec(xd)));
    if (a < 0) a += kTwoPi;
    // The angle a is counter-clockwise in [0, 2 pi), so an end a quarter turn ahead gives a sweep
    // of pi/2, or -3 pi/2 for a negative sense. Zero becomes a whole turn either way.
    if (sense >= 0) {
      sweep_ = a > 0 ? a : kTwoPi;
    } else {
      sweep_ = a > 0 ? -(kTwoPi - a) : -kTwoPi;
    }
    n_ = MbVector3D(n.X(), n.Y(), n.Z());
    x_ = MbVector3D(xd.X(), xd.Y(), xd.Z());
    y_ = MbVector3D(yd.X(), yd.Y(), yd.Z());
  } catch (const Standard_Failure&) {
    // no usable plane: a degenerate arc at the centre (ends stay exact)
    r_ = r2_ = sweep_ = h1_ = h2_ = 0;
    n_ = MbVector3D(0, 0, 1);
    x_ = MbVector3D(1, 0, 0);
    y_ = MbVector3D(0, 1, 0);
  }
}

void MbArc3D::PointOn(double t, MbCartPoint3D& p) const {
  if (t <= 0) {
    p = p1_;
    return;
  }
  if (t >= 1) {
    p = p2_;
    return;
  }
  double r = r_ + (r2_ - r_) * t;
  try {
    gp_Ax2 ax(ToPnt(c_), gp_Dir(n_.x, n_.y, n_.z), gp_Dir(x_.x, x_.y, x_.z));
    gp_Pnt q = ElCLib::Value(t * sweep_, gp_Circ(ax, r));
    // The circle lies in the centre's plane; this shift adds the height interpolated between the
    // two ends.
    q.Translate(gp_Vec(n_.x, n_.y, n_.z) * (h1_ + (h2_ - h1_) * t));
    p = FromPnt(q);
  } catch (const Standard_Failure&) {
    p = MbCartPoint3D(p1_.x + (p2_.x - p1_.x) * t, p1_.y + (p2_.y - p1_.y) * t, p1_.z + (p2_.z - p1_.z) * t);
  }
}

double MbArc3D::Length() const {
  // Mean radius times sweep, joined with the rise as the legs of a right triangle: radii 1 and 3,
  // sweep 2 and rise 3 give hypot(4, 3) = 5. The change of radius itself adds no length.
  double planar = 0.5 * (r_ + r2_) * std::fabs(sweep_);
  return std::hypot(planar, h2_ - h1_);
}

MbContour3D::MbContour3D(const std::vector<MbCurve3D*>& curves) {
  for (MbCurve3D* c : curves)
    if (c) segs_.push_back(c);
}

// Duplicates each segment because the destructor deletes them; shared pointers would be deleted
// twice.
MbContour3D::MbContour3D(const MbContour3D& other) : MbRefItem(other) {
  for (const MbCurve3D* c : other.segs_) segs_.push_back(c->Duplicate());
}

MbContour3D::~MbContour3D() {
  for (MbCurve3D* c : segs_) delete c;
}

void MbContour3D::PointOn(double t, MbCartPoint3D& p) const {
  if (segs_.empty()) return;
  double n = static_cast<double>(segs_.size());
  t = std::min(std::max(t, 0.0), n);
  // At t = n the floor is one past the last segment; the cap picks the last one with local
  // parameter 1, its exact end.
  size_t i = std::min(static_cast<size_t>(std::floor(t)), segs_.size() - 1);
  segs_[i]->PointOn(t - static_cast<double>(i), p);
}

double MbContour3D::Length() const {
  double l = 0;
  for (const MbCurve3D* c : segs_) l += c->Length();
  return l;
}

bool MbContour3D::CheckConnection(double eps) const {
  // The last end is not compared with the first start, so an open chain passes, as does one of
  // fewer than two segments.
  for (size_t i = 1; i < segs_.size(); ++i) {
    MbCartPoint3D a = segs_[i - 1]->GetEnd(), b = segs_[i]->GetStart();
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps) return false;
  }
  return true;
}

bool MbPlacementAxes(const MbVector3D& zDir, MbVector3D& xAxis, MbVector3D& yAxis, MbVector3D& zAxis) {
  gp_Vec v(zDir.x, zDir.y, zDir.z);
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(v.Magnitude() > 1e-300)) return false;
  gp_Ax2 ax;
  try {
    ax = gp_Ax2(gp::Origin(), gp_Dir(v));
  } catch (const Standard_Failure&) {
    return false;
  }
  const gp_Dir& x = ax.XDirection();
  const gp_Dir& y = ax.YDirection();
  const gp_Dir& z = ax.Direction();
  xAxis = MbVector3D(x.X(), x.Y(), x.Z());
  yAxis = MbVector3D(y.X(), y.Y(), y.Z());
  zAxis = MbVector3D(z.X(), z.Y(), z.Z());
  return true;
}
