// Exact planar line segments and arcs and their pairwise meeting points.
#include "platform/kernel/MbCurve.h"

#include <algorithm>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

double Clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// Appends p to out unless a point within tol is there already.
int AddUnique(MbCrossing* out, int n, const MbCrossing& c, double tol) {
  for (int i = 0; i < n; ++i)
    if (out[i].p.IsSame(c.p, tol)) {
      if (!c.touch) out[i].touch = false;
      return n;
    }
  if (n < 4) out[n++] = c;
  return n;
}

double AngleOf(const MbCartPoint& c, const MbCartPoint& p) { return std::atan2(p.y - c.y, p.x - c.x); }

// Angular width of a length tolerance on a circle (a whole turn for no radius).
double AngTol(double tol, double r) { return r > tol ? tol / r : kTwoPi; }
}  // namespace

double NormalizeAngle(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi) a -= kTwoPi;
  return a;
}

// ---------------------------------------------------------------- line

MbLineSegment::MbLineSegment(const MbCartPoint& p1, const MbCartPoint& p2) : MbCurve(MbCurveKind::Line) {
  SetPoints(p1, p2);
}

void MbLineSegment::SetPoints(const MbCartPoint& p1, const MbCartPoint& p2) {
  p0_ = p1;
  p1_ = p2;
  Update();
}

void MbLineSegment::Update() {
  len_ = p0_.DistanceToPoint(p1_);
  box_.SetEmpty();
  box_.Include(p0_);
  box_.Include(p1_);
}

void MbLineSegment::PointOn(double t, MbCartPoint& p) const {
  if (t <= 0.0) {
    p = p0_;
  } else if (t >= 1.0) {
    p = p1_;
  } else {
    p.x = p0_.x + (p1_.x - p0_.x) * t;
    p.y = p0_.y + (p1_.y - p0_.y) * t;
  }
}

void MbLineSegment::Tangent(double, MbVector& v) const {
  if (len_ > 0) {
    v = {(p1_.x - p0_.x) / len_, (p1_.y - p0_.y) / len_};
  } else {
    v = {1.0, 0.0};
  }
}

void MbLineSegment::Inverse() {
  std::swap(p0_, p1_);
  Update();
}

void MbLineSegment::Trim(double t1, double t2) {
  MbCartPoint a, b;
  PointOn(t1, a);
  PointOn(t2, b);
  SetPoints(a, b);
}

double MbLineSegment::NearestParam(const MbCartPoint& p, double& dist) const {
  double l2 = len_ * len_;
  double t = 0.0;
  if (l2 > 0) t = Clamp01(((p.x - p0_.x) * (p1_.x - p0_.x) + (p.y - p0_.y) * (p1_.y - p0_.y)) / l2);
  MbCartPoint q;
  PointOn(t, q);
  dist = q.DistanceToPoint(p);
  return t;
}

void MbLineSegment::Move(const MbVector& v) {
  p0_ = p0_ + v;
  p1_ = p1_ + v;
  Update();
}

double MbLineSegment::DoubleAreaTerm() const { return p0_.x * p1_.y - p1_.x * p0_.y; }

// ---------------------------------------------------------------- arc

MbArc::MbArc(const MbCartPoint& centre, double radius) : MbCurve(MbCurveKind::Arc) {
  centre_ = centre;
  radius_ = radius;
  a0_ = 0.0;
  sweep_ = kTwoPi;
  full_ = true;
  p0_ = p1_ = MbCartPoint(centre.x + radius, centre.y);
  Update();
}

MbArc::MbArc(const MbCartPoint& centre, double radius, const MbCartPoint& p1, const MbCartPoint& p2,
             int sense)
    : MbCurve(MbCurveKind::Arc) {
  centre_ = centre;
  radius_ = radius;
  p0_ = p1;
  p1_ = p2;
  a0_ = AngleOf(centre, p1);
  double a1 = AngleOf(centre, p2);
  double s = sense >= 0 ? NormalizeAngle(a1 - a0_) : -NormalizeAngle(a0_ - a1);
  if (s == 0.0 || p1.IsSame(p2, 1e-12)) {
    s = sense >= 0 ? kTwoPi : -kTwoPi;
    p1_ = p0_;
    full_ = true;
  }
  sweep_ = s;
  CloseIfWhole();
  Update();
}

// An arc that has come to sweep the whole circle (its end moved onto its
// start) is the full circle: a contour of it alone is closed.
void MbArc::CloseIfWhole() {
  if (full_ || std::fabs(std::fabs(sweep_) - kTwoPi) > 1e-12 || !p0_.IsSame(p1_, 1e-9)) return;
  sweep_ = sweep_ > 0 ? kTwoPi : -kTwoPi;
  p1_ = p0_;
  full_ = true;
}

void MbArc::Update() {
  box_.SetEmpty();
  box_.Include(p0_);
  box_.Include(p1_);
  for (int k = 0; k < 4; ++k) {
    double ang = k * kPi / 2;
    if (full_ || ParamOfAngle(ang, 0.0) >= 0.0) {
      box_.Include(MbCartPoint(centre_.x + radius_ * std::cos(ang), centre_.y + radius_ * std::sin(ang)));
    }
  }
}

double MbArc::ParamOfAngle(double angle, double angTol) const {
  double s = std::fabs(sweep_);
  double delta = sweep_ > 0 ? NormalizeAngle(angle - a0_) : NormalizeAngle(a0_ - angle);
  if (full_) return delta / s;
  if (delta <= s) return delta / s;
  if (delta <= s + angTol) return 1.0;
  if (delta >= kTwoPi - angTol) return 0.0;
  return -1.0;
}

void MbArc::PointOn(double t, MbCartPoint& p) const {
  if (t <= 0.0) {
    p = p0_;
  } else if (t >= 1.0) {
    p = p1_;
  } else {
    double a = a0_ + t * sweep_;
    p.x = centre_.x + radius_ * std::cos(a);
    p.y = centre_.y + radius_ * std::sin(a);
  }
}

void MbArc::Tangent(double t, MbVector& v) const {
  double a = a0_ + Clamp01(t) * sweep_;
  double k = sweep_ > 0 ? 1.0 : -1.0;
  v = {-std::sin(a) * k, std::cos(a) * k};
}

void MbArc::Inverse() {
  if (!full_) a0_ += sweep_;
  sweep_ = -sweep_;
  std::swap(p0_, p1_);
  Update();
}

void MbArc::Trim(double t1, double t2) {
  t1 = Clamp01(t1);
  t2 = Clamp01(t2);
  if (t1 <= 0.0 && t2 >= 1.0) return;
  MbCartPoint a, b;
  PointOn(t1, a);
  PointOn(t2, b);
  a0_ += t1 * sweep_;
  sweep_ *= (t2 - t1);
  full_ = false;
  p0_ = a;
  p1_ = b;
  Update();
}

double MbArc::NearestParam(const MbCartPoint& p, double& dist) const {
  double dx = p.x - centre_.x, dy = p.y - centre_.y;
  double d = std::sqrt(dx * dx + dy * dy);
  if (d > 0.0) {
    double t = ParamOfAngle(std::atan2(dy, dx), 0.0);
    if (t >= 0.0) {
      dist = std::fabs(d - radius_);
      return t;
    }
  }
  double d0 = p.DistanceToPoint(p0_), d1 = p.DistanceToPoint(p1_);
  if (d1 < d0) {
    dist = d1;
    return 1.0;
  }
  dist = d0;
  return 0.0;
}

double MbArc::DistanceToPoint(const MbCartPoint& p) const {
  const double dx = p.x - centre_.x, dy = p.y - centre_.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d > 0.0) {
    // The sweep counter-clockwise from radius a to radius b.
    const bool ccw = sweep_ > 0;
    const MbCartPoint& a = ccw ? p0_ : p1_;
    const MbCartPoint& b = ccw ? p1_ : p0_;
    const double ax = a.x - centre_.x, ay = a.y - centre_.y, bx = b.x - centre_.x, by = b.y - centre_.y;
    const double s = std::fabs(sweep_);
    bool within = full_ || s >= kTwoPi;
    if (!within && s <= kPi)
      within = ax * dy - ay * dx >= 0 && dx * by - dy * bx >= 0;  // past a and short of b
    else if (!within)
      within = !(bx * dy - by * dx > 0 && dx * ay - dy * ax > 0);  // not strictly in the gap from b to a
    if (within) return std::fabs(d - radius_);
  }
  return std::min(p.DistanceToPoint(p0_), p.DistanceToPoint(p1_));
}

void MbArc::Move(const MbVector& v) {
  centre_ = centre_ + v;
  p0_ = p0_ + v;
  p1_ = p1_ + v;
  Update();
}

double MbArc::DoubleAreaTerm() const {
  return radius_ * radius_ * sweep_ + centre_.x * (p1_.y - p0_.y) - centre_.y * (p1_.x - p0_.x);
}

void MbArc::SetRadius(double r) {
  radius_ = r;
  p0_ = MbCartPoint(centre_.x + r * std::cos(a0_), centre_.y + r * std::sin(a0_));
  if (full_) {
    p1_ = p0_;
  } else {
    p1_ = MbCartPoint(centre_.x + r * std::cos(a0_ + sweep_), centre_.y + r * std::sin(a0_ + sweep_));
  }
  Update();
}

void MbArc::SetStartPoint(const MbCartPoint& p) {
  double shift = std::remainder(AngleOf(centre_, p) - a0_, kTwoPi);
  a0_ += shift;
  if (!full_) sweep_ -= shift;
  p0_ = p;
  if (full_) p1_ = p;
  CloseIfWhole();
  Update();
}

void MbArc::SetEndPoint(const MbCartPoint& p) {
  if (full_) {
    SetStartPoint(p);
    return;
  }
  double shift = std::remainder(AngleOf(centre_, p) - (a0_ + sweep_), kTwoPi);
  sweep_ += shift;
  p1_ = p;
  CloseIfWhole();
  Update();
}

// ---------------------------------------------------------------- meeting points

namespace {

// Parameter of p on the curve when p lies within tol of it, else -1.
double ParamIfOn(const MbCurve& c, const MbCartPoint& p, double tol) {
  double d = 0;
  double t = c.NearestParam(p, d);
  return d < tol ? t : -1.0;
}

int LineLine(const MbLineSegment& a, const MbLineSegment& b, double tol, MbCrossing* out) {
  MbVector d1 = a.GetEnd() - a.GetStart(), d2 = b.GetEnd() - b.GetStart();
  double l1 = a.Length(), l2 = b.Length();
  if (l1 < tol || l2 < tol) return 0;  // degenerate: the end checks decide
  double cr = Cross(d1, d2);
  if (std::fabs(cr) <= 1e-12 * l1 * l2) return 0;  // parallel: the end checks find the overlap
  MbVector w = b.GetStart() - a.GetStart();
  double t = Cross(w, d2) / cr, u = Cross(w, d1) / cr;
  if (t < -tol / l1 || t > 1 + tol / l1 || u < -tol / l2 || u > 1 + tol / l2) return 0;
  MbCrossing c;
  c.t1 = Clamp01(t);
  c.t2 = Clamp01(u);
  a.PointOn(c.t1, c.p);
  out[0] = c;
  return 1;
}

// Points of the full circle (c, r) on the line through the segment; params
// on the segment's infinite line. Returns 0, 1 (tangent) or 2.
int LineCirclePoints(const MbLineSegment& a, const MbCartPoint& c, double r, double tol, double t[2],
                     bool& tangent) {
  double l = a.Length();
  tangent = false;
  if (l < tol) return 0;
  MbVector d = a.GetEnd() - a.GetStart();
  MbVector f = a.GetStart() - c;
  double tf = -Dot(f, d) / (l * l);
  double h = std::fabs(Cross(d, f)) / l;
  if (h > r + tol) return 0;
  // A line within tol of touching the circle is tangent, unless it crosses
  // it at two points further apart than tol: the chord of a circle a line
  // enters by tol is about sqrt(8 r tol) long, a few microns on a small arc,
  // far more on a wide one.
  const double w2 = r * r - h * h;
  if (std::fabs(h - r) <= tol && !(w2 > 0 && std::sqrt(w2) > tol)) {
    t[0] = tf;
    tangent = true;
    return 1;
  }
  double w = std::sqrt(std::max(0.0, w2)) / l;
  t[0] = tf - w;
  t[1] = tf + w;
  return 2;
}

int LineArc(const MbLineSegment& a, const MbArc& b, double tol, MbCrossing* out, bool swapped) {
  double ts[2];
  bool tangent = false;
  int n = LineCirclePoints(a, b.GetCentre(), b.GetRadius(), tol, ts, tangent);
  int k = 0;
  double l = a.Length();
  for (int i = 0; i < n; ++i) {
    if (ts[i] < -tol / l || ts[i] > 1 + tol / l) continue;
    MbCartPoint p;
    a.PointOn(Clamp01(ts[i]), p);
    double u = b.ParamOfAngle(AngleOf(b.GetCentre(), p), AngTol(tol, b.GetRadius()));
    if (u < 0) continue;
    MbCrossing c;
    c.t1 = swapped ? u : Clamp01(ts[i]);
    c.t2 = swapped ? Clamp01(ts[i]) : u;
    c.p = p;
    c.touch = tangent;
    out[k++] = c;
  }
  return k;
}

int ArcArc(const MbArc& a, const MbArc& b, double tol, MbCrossing* out) {
  MbVector e = b.GetCentre() - a.GetCentre();
  double d = e.Length();
  double r1 = a.GetRadius(), r2 = b.GetRadius();
  if (d < tol) return 0;  // concentric: co-circular overlaps are found by the end checks
  if (d > r1 + r2 + tol || d < std::fabs(r1 - r2) - tol) return 0;
  MbVector u = e * (1.0 / d), n(-u.y, u.x);
  double x = (d * d + r1 * r1 - r2 * r2) / (2 * d);
  // Circles within tol of touching are tangent, unless they cross at two
  // points further apart than tol: of nearly equal radii and nearly one
  // centre, they run within tol of each other between crossings that lie far
  // from the point of closest approach on the line of the centres.
  const double h2 = r1 * r1 - x * x;
  bool tangent = (std::fabs(d - (r1 + r2)) <= tol || std::fabs(d - std::fabs(r1 - r2)) <= tol) &&
                 !(h2 > 0 && std::sqrt(h2) > tol);
  MbCartPoint pts[2];
  int np = 0;
  if (tangent) {
    pts[np++] = a.GetCentre() + u * (x >= 0 ? r1 : -r1);
  } else {
    double h = std::sqrt(std::max(0.0, h2));
    pts[np++] = a.GetCentre() + u * x + n * h;
    pts[np++] = a.GetCentre() + u * x - n * h;
  }
  int k = 0;
  for (int i = 0; i < np; ++i) {
    double ta = a.ParamOfAngle(AngleOf(a.GetCentre(), pts[i]), AngTol(tol, r1));
    double tb = b.ParamOfAngle(AngleOf(b.GetCentre(), pts[i]), AngTol(tol, r2));
    if (ta < 0 || tb < 0) continue;
    MbCrossing c;
    c.t1 = ta;
    c.t2 = tb;
    c.p = pts[i];
    c.touch = tangent;
    out[k++] = c;
  }
  return k;
}

}  // namespace

int IntersectCurves(const MbCurve& a, const MbCurve& b, double tol, MbCrossing out[4]) {
  if (!a.GetBox().Intersects(b.GetBox(), tol)) return 0;
  MbCrossing tmp[4];
  int n = 0;
  if (a.IsStraight() && b.IsStraight()) {
    n = LineLine(static_cast<const MbLineSegment&>(a), static_cast<const MbLineSegment&>(b), tol, tmp);
  } else if (a.IsStraight()) {
    n = LineArc(static_cast<const MbLineSegment&>(a), static_cast<const MbArc&>(b), tol, tmp, false);
  } else if (b.IsStraight()) {
    n = LineArc(static_cast<const MbLineSegment&>(b), static_cast<const MbArc&>(a), tol, tmp, true);
  } else {
    n = ArcArc(static_cast<const MbArc&>(a), static_cast<const MbArc&>(b), tol, tmp);
  }
  int k = 0;
  for (int i = 0; i < n; ++i) k = AddUnique(out, k, tmp[i], tol);
  // Ends lying on the other curve: meetings at vertices, near-parallel
  // contacts and the ends of overlaps.
  bool overlapCandidate = false;
  const MbCartPoint* ends[4] = {&a.GetStart(), &a.GetEnd(), &b.GetStart(), &b.GetEnd()};
  int endHits = 0;
  MbCrossing endC[4];
  for (int i = 0; i < 4; ++i) {
    bool onB = i < 2;
    const MbCurve& other = onB ? b : a;
    double t = ParamIfOn(other, *ends[i], tol);
    if (t < 0) continue;
    MbCrossing c;
    c.p = *ends[i];
    double own = (i % 2 == 0) ? 0.0 : 1.0;
    c.t1 = onB ? own : t;
    c.t2 = onB ? t : own;
    endC[endHits++] = c;
  }
  if (endHits >= 2) {
    // Two or more ends on the other curve with no transversal crossing
    // between them means the curves run along each other.
    int distinct = 0;
    for (int i = 0; i < endHits; ++i) {
      bool dup = false;
      for (int j = 0; j < i; ++j) dup = dup || endC[j].p.IsSame(endC[i].p, tol);
      if (!dup) ++distinct;
    }
    if (distinct >= 2) {
      MbCartPoint mid;
      // midpoint of the first two distinct end hits, tested on both curves
      int i0 = 0, i1 = 1;
      while (i1 < endHits && endC[i1].p.IsSame(endC[i0].p, tol)) ++i1;
      if (i1 < endHits) {
        double tm = 0.5 * (endC[i0].t1 + endC[i1].t1);
        a.PointOn(tm, mid);
        overlapCandidate = b.DistanceToPoint(mid) < tol;
      }
    }
  }
  for (int i = 0; i < endHits; ++i) {
    endC[i].touch = overlapCandidate;
    k = AddUnique(out, k, endC[i], tol);
  }
  return k;
}

double CurvesDistance(const MbCurve& a, const MbCurve& b, double tol) {
  MbCrossing tmp[4];
  if (IntersectCurves(a, b, tol, tmp) > 0) return 0.0;
  double best = std::min(std::min(b.DistanceToPoint(a.GetStart()), b.DistanceToPoint(a.GetEnd())),
                         std::min(a.DistanceToPoint(b.GetStart()), a.DistanceToPoint(b.GetEnd())));
  auto lineArc = [&](const MbLineSegment& l, const MbArc& c) {
    double d = 0;
    double t = l.NearestParam(c.GetCentre(), d);
    if (t > 0 && t < 1) {
      MbCartPoint f;
      l.PointOn(t, f);
      best = std::min(best, c.DistanceToPoint(f));
    }
  };
  if (a.IsStraight() && !b.IsStraight()) {
    lineArc(static_cast<const MbLineSegment&>(a), static_cast<const MbArc&>(b));
  } else if (!a.IsStraight() && b.IsStraight()) {
    lineArc(static_cast<const MbLineSegment&>(b), static_cast<const MbArc&>(a));
  } else if (!a.IsStraight() && !b.IsStraight()) {
    const MbArc& p = static_cast<const MbArc&>(a);
    const MbArc& q = static_cast<const MbArc&>(b);
    MbVector e = q.GetCentre() - p.GetCentre();
    double d = e.Length();
    if (d > 0) {
      MbVector u = e * (1.0 / d);
      for (int s = -1; s <= 1; s += 2) {
        MbCartPoint pa = p.GetCentre() + u * (s * p.GetRadius());
        if (p.ParamOfAngle(AngleOf(p.GetCentre(), pa), 0) >= 0) best = std::min(best, q.DistanceToPoint(pa));
        MbCartPoint pb = q.GetCentre() + u * (s * q.GetRadius());
        if (q.ParamOfAngle(AngleOf(q.GetCentre(), pb), 0) >= 0) best = std::min(best, p.DistanceToPoint(pb));
      }
    }
  }
  return best;
}
