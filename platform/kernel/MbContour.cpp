// Planar contour: queries on exact lines and arcs.
#include "platform/kernel/MbContour.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;

// ------------------------------------------------------------ winding pieces

// Signed crossing of the ray from p towards +x with a y-monotone piece from
// P to Q whose x at a height is given by xAt. Half-open in y.
template <class XAt>
int PieceCross(const MbCartPoint& P, const MbCartPoint& Q, const MbCartPoint& p, XAt xAt) {
  // A horizontal piece adds nothing; the half-open test below lets its neighbours account for the
  // shared vertices, and this return also keeps xAt from dividing by a zero height.
  if (P.y == Q.y) return 0;
  bool up = Q.y > P.y;
  double lo = up ? P.y : Q.y, hi = up ? Q.y : P.y;
  // The lower end counts and the upper end does not, so a vertex shared by two rising pieces is
  // counted once. For pieces 0 to 1 and 1 to 2 a ray at y = 1 hits just the second, and at a peak
  // at y = 1 it hits neither.
  if (p.y < lo || p.y >= hi) return 0;
  // Upward is +1 and downward -1. For (0.5, 0.5) in a counterclockwise unit square the right side
  // rises at x = 1 and gives +1, while the left side lies behind the point and gives 0, so the sum
  // is 1.
  if (xAt(p.y) > p.x) return up ? 1 : -1;
  return 0;
}

int LineWinding(const MbCartPoint& P, const MbCartPoint& Q, const MbCartPoint& p) {
  return PieceCross(P, Q, p, [&](double y) { return P.x + (y - P.y) * (Q.x - P.x) / (Q.y - P.y); });
}

// Cuts the arc at its top and bottom points, where y changes direction, so that each piece is
// y-monotone and stays on one half of the circle, as PieceCross needs. The signed crossings of the
// pieces are summed.
int ArcWinding(const MbArc& a, const MbCartPoint& p) {
  const MbRect& b = a.GetBox();
  if (p.y < b.bottom || p.y > b.top || b.right <= p.x) return 0;
  const MbCartPoint c = a.GetCentre();
  const double r = a.GetRadius(), s = a.Sweep();
  double cur = a.StartAngle();
  const double end = cur + s;
  MbCartPoint P = a.GetStart();
  int w = 0;
  // A sweep of up to one full turn passes at most two extremes, which makes three pieces at most.
  // The loop normally leaves through last; the bound is a backstop.
  for (int guard = 0; guard < 8; ++guard) {
    double next;
    if (s > 0) {
      // The next angle of the form pi/2 + k*pi strictly beyond cur: 0 gives pi/2, and pi/2 gives
      // 3*pi/2. Floor plus one, rather than ceil, is what guarantees progress when cur already
      // sits on an extreme.
      next = kHalfPi + (std::floor((cur - kHalfPi) / kPi) + 1) * kPi;
    } else {
      next = kHalfPi + (std::ceil((cur - kHalfPi) / kPi) - 1) * kPi;
    }
    bool last = s > 0 ? next >= end : next <= end;
    double pieceEnd = last ? end : next;
    // The final piece ends on the arc's own end point, not a recomputed one, so its y equals what
    // the rest of the contour uses. A rounding difference there could make the half-open test
    // count a vertex twice or miss it.
    MbCartPoint Q = last ? a.GetEnd() : MbCartPoint(c.x + r * std::cos(next), c.y + r * std::sin(next));
    // The cosine at the middle angle tells whether the piece is on the right or left half of the
    // circle, which picks the root for x.
    double h = std::cos(0.5 * (cur + pieceEnd)) >= 0 ? 1.0 : -1.0;
    w += PieceCross(P, Q, p, [&](double y) {
      double dy = y - c.y;
      // Rounding can make the radicand slightly negative near the top or bottom of the circle; the
      // clamp keeps sqrt from returning NaN.
      return c.x + h * std::sqrt(std::max(0.0, r * r - dy * dy));
    });
    if (last) break;
    cur = next;
    P = Q;
  }
  return w;
}

// Zero when p is inside the box. The distance is left squared so that callers can compare it
// without a root.
double SquaredBoxDistance(const MbRect& r, const MbCartPoint& p) {
  double dx = p.x < r.left ? r.left - p.x : (p.x > r.right ? p.x - r.right : 0.0);
  double dy = p.y < r.bottom ? r.bottom - p.y : (p.y > r.top ? p.y - r.top : 0.0);
  return dx * dx + dy * dy;
}

// ------------------------------------------------------------ sweep over boxes

// Calls f(i, j) for every pair of segments of a and b whose boxes meet
// (widened by eps). With a == b, each unordered pair i < j once.
template <class F>
void SweepPairs(const std::vector<MbCurve*>& sa, const std::vector<unsigned>& oa,
                const std::vector<MbCurve*>& sb, const std::vector<unsigned>& ob, bool self, double eps,
                F f) {
  // The lists keep their capacity between calls on a thread. The callback f must therefore not
  // start another SweepPairs on the same thread, as that would clear the lists being walked. The
  // orders oa and ob must be sorted by the left side of the boxes.
  thread_local std::vector<unsigned> activeA, activeB;
  activeA.clear();
  activeB.clear();
  size_t ia = 0, ib = 0;
  auto prune = [&](std::vector<unsigned>& act, const std::vector<MbCurve*>& segs, double x) {
    for (size_t k = 0; k < act.size();) {
      // Boxes arrive by ascending left side, so one that ends more than eps before x cannot meet
      // this or a later box. Removal swaps in the last entry, hence k stays put to test it.
      if (segs[act[k]]->GetBox().right < x - eps) {
        act[k] = act.back();
        act.pop_back();
      } else {
        ++k;
      }
    }
  };
  if (self) {
    for (; ia < oa.size(); ++ia) {
      unsigned i = oa[ia];
      const MbRect& bi = sa[i]->GetBox();
      prune(activeA, sa, bi.left);
      for (unsigned j : activeA)
        if (sa[j]->GetBox().Intersects(bi, eps)) f(std::min(i, j), std::max(i, j));
      // Added after the loop, so a segment is not paired with itself and each pair shows up when
      // its later member arrives.
      activeA.push_back(i);
    }
    return;
  }
  while (ia < oa.size() || ib < ob.size()) {
    // Merges the two sorted orders, taking from a on equal left sides. Each arriving box is tested
    // against the active boxes of the other contour, so a pair is reported once, by whichever box
    // comes second.
    bool takeA = ib >= ob.size() ||
                 (ia < oa.size() && sa[oa[ia]]->GetBox().left <= sb[ob[ib]]->GetBox().left);
    if (takeA) {
      unsigned i = oa[ia++];
      const MbRect& bi = sa[i]->GetBox();
      prune(activeB, sb, bi.left);
      for (unsigned j : activeB)
        if (sb[j]->GetBox().Intersects(bi, eps)) f(i, j);
      activeA.push_back(i);
    } else {
      unsigned j = ob[ib++];
      const MbRect& bj = sb[j]->GetBox();
      prune(activeA, sa, bj.left);
      for (unsigned i : activeA)
        if (sa[i]->GetBox().Intersects(bj, eps)) f(i, j);
      activeB.push_back(j);
    }
  }
}

// ------------------------------------------------------------ carriers (fillets)

// Points of two infinite carriers: a line (point, unit direction) or a circle.
struct Carrier {
  // Selects which fields have meaning: p and d for a line, p and r for a circle.
  bool line = true;
  MbCartPoint p;  // line point or circle centre
  MbVector d;     // line direction (unit)
  double r = 0;   // circle radius
};

// Returns the number of points written to out, 0 to 2. Parallel lines and concentric circles give
// 0 even when they coincide, since they have no single meeting point.
int CarrierPoints(const Carrier& a, const Carrier& b, MbCartPoint out[2]) {
  if (a.line && b.line) {
    double cr = Cross(a.d, b.d);
    if (std::fabs(cr) < 1e-12) return 0;
    // Distance along a to the meeting point. For a through (0, 0) along x and b through (3, 2)
    // along y, the cross products are 3 and 1, so t = 3 and the point is (3, 0).
    double t = Cross(b.p - a.p, b.d) / cr;
    out[0] = a.p + a.d * t;
    return 1;
  }
  // Swaps the arguments so that the mixed case below can take a as the line and b as the circle.
  if (!a.line && b.line) return CarrierPoints(b, a, out);
  if (a.line) {
    MbVector f = a.p - b.p;
    double tf = -Dot(f, a.d);
    MbCartPoint foot = a.p + a.d * tf;
    double h = foot.DistanceToPoint(b.p);
    if (h > b.r) return 0;
    // Half the chord the circle cuts from the line. At tangency it is 0 and both points coincide,
    // yet 2 is still returned.
    double w = std::sqrt(std::max(0.0, b.r * b.r - h * h));
    out[0] = foot - a.d * w;
    out[1] = foot + a.d * w;
    return 2;
  }
  MbVector e = b.p - a.p;
  double d = e.Length();
  // No points when the circles are concentric, too far apart, or one lies within the other.
  if (d < 1e-12 || d > a.r + b.r || d < std::fabs(a.r - b.r)) return 0;
  MbVector u = e * (1.0 / d), n(-u.y, u.x);
  // Distance from a's centre, along the line of centres, to the common chord; h is half that
  // chord. Radii 5 and 5 with centres 6 apart give x = 36 / 12 = 3 and h = 4.
  double x = (d * d + a.r * a.r - b.r * b.r) / (2 * d);
  double h = std::sqrt(std::max(0.0, a.r * a.r - x * x));
  out[0] = a.p + u * x + n * h;
  out[1] = a.p + u * x - n * h;
  return 2;
}

// Carrier of a curve shifted by r to the given side of travel (+1 left).
bool OffsetCarrier(const MbCurve& c, double r, int side, Carrier& out) {
  if (c.IsStraight()) {
    MbVector t;
    c.Tangent(0, t);
    out.line = true;
    out.d = t;
    // (-t.y, t.x) is the left normal of the direction of travel, so side -1 shifts to the right.
    // The shift equals r as long as the tangent is a unit vector.
    out.p = c.GetStart() + MbVector(-t.y, t.x) * (side * r);
    return true;
  }
  // As elsewhere in this code, a curve that is not straight is taken to be an MbArc. A third kind
  // of curve would make these static casts invalid.
  const MbArc& a = static_cast<const MbArc&>(c);
  out.line = false;
  out.p = a.GetCentre();
  // The centre of a counterclockwise arc is on its left, so a left shift shrinks the radius:
  // radius 10 with r = 2 gives 8, and 12 to the right. A result of zero or less means that the
  // fillet does not fit inside the arc, and the function fails.
  out.r = a.GetRadius() - side * a.Sense() * r;
  return out.r > 0;
}

// Foot of the fillet centre on the curve's carrier.
MbCartPoint CarrierFoot(const MbCurve& c, const MbCartPoint& q) {
  if (c.IsStraight()) {
    MbVector t;
    c.Tangent(0, t);
    return c.GetStart() + t * Dot(q - c.GetStart(), t);
  }
  const MbArc& a = static_cast<const MbArc&>(c);
  MbVector v = q - a.GetCentre();
  double l = v.Length();
  // From the centre, all points of the circle are equally near and there is no direction to
  // normalise, so the start point stands in.
  if (l < 1e-300) return a.GetStart();
  return a.GetCentre() + v * (a.GetRadius() / l);
}

// Rounds the corner between a (its end) and b (its start); the fillet arc or null.
MbArc* MakeFillet(MbCurve& a, MbCurve& b, double r, double eps) {
  const MbCartPoint P = a.GetEnd();
  if (!P.IsSame(b.GetStart(), eps)) return nullptr;
  MbVector ta, tb;
  a.Tangent(1, ta);
  b.Tangent(0, tb);
  double cr = Cross(ta, tb);
  if (std::fabs(cr) < 1e-9) return nullptr;  // smooth joint or a cusp
  // A left turn has its fillet centre to the left of both curves. Both carriers are shifted to
  // that side and meet at the centre: for a turn at (10, 0) from +x to +y with r = 2 they are y =
  // 2 and x = 8, so the centre is (8, 2) and the feet are (8, 0) and (10, 2).
  int side = cr > 0 ? 1 : -1;
  Carrier ca, cb;
  if (!OffsetCarrier(a, r, side, ca) || !OffsetCarrier(b, r, side, cb)) return nullptr;
  MbCartPoint cand[2];
  int n = CarrierPoints(ca, cb, cand);
  if (n == 0) return nullptr;
  MbCartPoint C = cand[0];
  // Circle carriers can meet twice; the centre belonging to this corner is the one nearer to it.
  if (n == 2 && cand[1].DistanceToPoint(P) < C.DistanceToPoint(P)) C = cand[1];
  MbCartPoint fa = CarrierFoot(a, C), fb = CarrierFoot(b, C);
  double da = 0, db = 0;
  double ua = a.NearestParam(fa, da), ub = b.NearestParam(fb, db);
  // The feet were found on the unbounded carriers. If one is off the actual segment, the segment
  // is too short for this radius.
  if (da > eps || db > eps) return nullptr;
  // Each segment must keep more than eps of its length, otherwise the fillet would consume it.
  if (ua * a.Length() <= eps || (1.0 - ub) * b.Length() <= eps) return nullptr;
  if (fa.IsSame(fb, eps)) return nullptr;
  // From here on both segments are changed, so every rejection has to come before this point. The
  // arc is then built from the trimmed ends, which makes the joints match exactly; the caller owns
  // it.
  a.Trim(0.0, ua);
  b.Trim(ub, 1.0);
  return new MbArc(C, r, a.GetEnd(), b.GetStart(), side);
}

// Gauss-Legendre nodes and weights on [-1, 1], 5 points.
const double kGx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                       0.9061798459386640};
const double kGw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                       0.2369268850561891};

// Turns integrals over the region into integrals along its boundary by Green's theorem. The pieces
// must form a closed loop, and a clockwise loop gives the negated values.
struct Moments {
  double mx = 0, my = 0, ixx = 0, iyy = 0, ixy = 0;  // of x, y, x^2, y^2, xy over the region
  // Adds one sample: weight w, boundary point (x, y) and its derivative (dx, dy). For a
  // counterclockwise unit square at the origin just the side x = 1 feeds mx, giving 0.5, which is
  // area 1 times centre 0.5.
  void Add(double w, double x, double y, double dx, double dy) {
    mx += w * 0.5 * x * x * dy;
    my += w * -0.5 * y * y * dx;
    ixx += w * x * x * x / 3.0 * dy;
    iyy += w * -(y * y * y) / 3.0 * dx;
    ixy += w * 0.5 * x * x * y * dy;
  }
  // The integrands are at most cubic along a line, and five nodes are exact up to degree nine, so
  // there is no need to subdivide.
  void Line(const MbCartPoint& P, const MbCartPoint& Q) {
    double dx = Q.x - P.x, dy = Q.y - P.y;
    for (int k = 0; k < 5; ++k) {
      double t = 0.5 * (kGx[k] + 1.0);
      Add(0.5 * kGw[k], P.x + dx * t, P.y + dy * t, dx, dy);
    }
  }
  void Arc(const MbCartPoint& c, double r, double a0, double sweep) {
    // Arcs are not polynomial, so they are split into pieces of at most pi/8; a full turn takes 16
    // pieces, or 80 samples. The step h keeps the sign of the sweep, so clockwise arcs subtract.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 8))));
    double h = sweep / pieces;
    for (int i = 0; i < pieces; ++i) {
      double lo = a0 + i * h;
      for (int k = 0; k < 5; ++k) {
        double th = lo + 0.5 * (kGx[k] + 1.0) * h;
        double cs = std::cos(th), sn = std::sin(th);
        Add(0.5 * kGw[k] * h, c.x + r * cs, c.y + r * sn, -r * sn, r * cs);
      }
    }
  }
};

}  // namespace

// ------------------------------------------------------------ life cycle

MbContour::MbContour(const std::vector<MbCurve*>& curves) {
  // The contour takes ownership of the curves and deletes them in DeleteSegments, so callers must
  // not delete them or share them between contours. Null entries are skipped.
  segs_.reserve(curves.size());
  for (MbCurve* c : curves)
    if (c) segs_.push_back(c);
}

MbContour::MbContour(const MbContour& other) : MbRefItem(other) {
  segs_.reserve(other.segs_.size());
  // Each segment is duplicated because both contours delete their own segments.
  for (const MbCurve* c : other.segs_) segs_.push_back(c->Duplicate());
}

MbContour::~MbContour() { DeleteSegments(); }

// Takes ownership of c; null is ignored. Clearing cacheValid_ is what makes the lengths, box and
// sweep order get rebuilt, so each method that changes segments has to do it.
void MbContour::AddSegment(MbCurve* c) {
  if (!c) return;
  segs_.push_back(c);
  cacheValid_ = false;
}

void MbContour::InsertSegment(size_t i, MbCurve* c) {
  if (!c) return;
  // An index past the end appends.
  if (i > segs_.size()) i = segs_.size();
  segs_.insert(segs_.begin() + static_cast<std::ptrdiff_t>(i), c);
  cacheValid_ = false;
}

// Hands ownership of the segment to the caller, who must delete it. Returns null for an index out
// of range.
MbCurve* MbContour::DetachSegment(size_t i) {
  if (i >= segs_.size()) return nullptr;
  MbCurve* c = segs_[i];
  segs_.erase(segs_.begin() + static_cast<std::ptrdiff_t>(i));
  cacheValid_ = false;
  return c;
}

void MbContour::DeleteSegments() {
  for (MbCurve* c : segs_) delete c;
  segs_.clear();
  cacheValid_ = false;
}

// Rebuilds all the cached data together. cumLen_ has one entry more than there are segments and
// holds the length before each: lengths 3 and 4 give 0, 3, 7. byLeft_ lists the segment indices by
// left box side, the order SweepPairs relies on.
void MbContour::UpdateCache() const {
  box_.SetEmpty();
  cumLen_.resize(segs_.size() + 1);
  double l = 0;
  for (size_t i = 0; i < segs_.size(); ++i) {
    cumLen_[i] = l;
    l += segs_[i]->Length();
    box_.Include(segs_[i]->GetBox());
  }
  cumLen_[segs_.size()] = l;
  length_ = l;
  byLeft_.resize(segs_.size());
  std::iota(byLeft_.begin(), byLeft_.end(), 0u);
  std::sort(byLeft_.begin(), byLeft_.end(),
            [&](unsigned a, unsigned b) { return segs_[a]->GetBox().left < segs_[b]->GetBox().left; });
  cacheValid_ = true;
}

// ------------------------------------------------------------ shape

bool MbContour::IsClosed() const {
  // Compares just the outer ends, within a fixed tolerance; gaps between inner segments are the
  // business of CheckConnection. A lone segment answers for itself.
  if (segs_.empty()) return false;
  if (segs_.size() == 1) return segs_[0]->IsClosed();
  return segs_.front()->GetStart().IsSame(segs_.back()->GetEnd(), MbPrecision::Point);
}

// Checks the joints between consecutive segments but not the one from last to first. Contours with
// fewer than two segments pass.
bool MbContour::CheckConnection(double eps) const {
  for (size_t i = 1; i < segs_.size(); ++i)
    if (!segs_[i - 1]->GetEnd().IsSame(segs_[i]->GetStart(), eps)) return false;
  return true;
}

// ------------------------------------------------------------ parameters

size_t MbContour::Locate(double t, double& local) const {
  // The whole part of t selects the segment and the fraction is the parameter on it. A closed
  // contour wraps: with 4 segments, t = -0.5 becomes 3.5, segment 3 at 0.5. An open one clamps to
  // its ends.
  size_t n = segs_.size();
  local = 0;
  if (n == 0) return 0;
  double dn = static_cast<double>(n);
  if (IsClosed()) {
    t = std::fmod(t, dn);
    if (t < 0) t += dn;
  } else {
    t = std::min(std::max(t, 0.0), dn);
  }
  size_t i = static_cast<size_t>(std::floor(t));
  // Reached when t equals n, at the end of an open contour or through rounding in the wrap. The
  // last segment is then used with local = 1.
  if (i >= n) i = n - 1;
  local = std::min(std::max(t - static_cast<double>(i), 0.0), 1.0);
  return i;
}

void MbContour::PointOn(double t, MbCartPoint& p) const {
  // An empty contour leaves p untouched, so callers that may have one must initialise it.
  if (segs_.empty()) return;
  double u = 0;
  size_t i = Locate(t, u);
  segs_[i]->PointOn(u, p);
}

void MbContour::Tangent(double t, MbVector& v) const {
  if (segs_.empty()) return;
  double u = 0;
  size_t i = Locate(t, u);
  segs_[i]->Tangent(u, v);
}

double MbContour::Curvature(double t) const {
  if (segs_.empty()) return 0;
  double u = 0;
  size_t i = Locate(t, u);
  return segs_[i]->Curvature(u);
}

// Lengths outside the contour clamp to its ends, even when it is closed. Within a segment the
// parameter is taken as proportional to length.
double MbContour::ParamAtLength(double s) const {
  CheckCache();
  size_t n = segs_.size();
  if (n == 0) return 0;
  if (s <= 0) return 0;
  if (s >= length_) return static_cast<double>(n);
  // The last entry not greater than s, which also steps over zero-length segments. With lengths 3
  // and 4, s = 5 finds segment 1 and u = (5 - 3) / 4, so the result is 1.5.
  size_t i = static_cast<size_t>(std::upper_bound(cumLen_.begin(), cumLen_.end(), s) - cumLen_.begin()) - 1;
  if (i >= n) i = n - 1;
  double l = segs_[i]->Length();
  double u = l > 0 ? (s - cumLen_[i]) / l : 0.0;
  return static_cast<double>(i) + std::min(std::max(u, 0.0), 1.0);
}

// Returns the length from the start to parameter t, the reverse of ParamAtLength: 1.5 in the
// example of lengths 3 and 4 gives 3 + 0.5 * 4 = 5. On a closed contour t goes through the wrap in
// Locate, so t = n gives 0 and not the full length.
double MbContour::LengthToParam(double t) const {
  CheckCache();
  if (segs_.empty()) return 0;
  double u = 0;
  size_t i = Locate(t, u);
  return cumLen_[i] + u * segs_[i]->Length();
}

// ------------------------------------------------------------ measures

double MbContour::Length() const {
  CheckCache();
  return length_;
}

const MbRect& MbContour::GetBox() const {
  CheckCache();
  return box_;
}

// Twice the signed area, positive for a counterclockwise contour. An open contour is measured as
// if a straight chord joined its end to its start.
double MbContour::DoubleOrientedArea() const {
  if (segs_.empty()) return 0;
  double a = 0;
  for (const MbCurve* c : segs_) a += c->DoubleAreaTerm();
  const MbCartPoint& e = segs_.back()->GetEnd();
  const MbCartPoint& s = segs_.front()->GetStart();
  a += e.x * s.y - s.x * e.y;  // closing chord (zero length when closed)
  return a;
}

int MbContour::Orientation() const {
  double a = DoubleOrientedArea();
  return a > 0 ? 1 : (a < 0 ? -1 : 0);
}

// Returns true when the contour bounds a region. On false the perimeter is still set, and so is
// the centre unless the contour is empty; the other values stay 0.
bool MbContour::IntegralValues(double v[mbIntegralCount]) const {
  for (int i = 0; i < mbIntegralCount; ++i) v[i] = 0;
  v[mbPerimeter] = Length();
  if (segs_.empty()) return false;
  double A = OrientedArea();
  if (std::fabs(A) <= MbPrecision::General * std::max(1.0, Length())) {
    // No region: the centre is the centre of mass of the curve itself.
    double sx = 0, sy = 0, sl = 0;
    for (const MbCurve* c : segs_) {
      double l = c->Length();
      MbCartPoint m;
      if (c->IsStraight()) {
        c->PointOn(0.5, m);
      } else {
        const MbArc* a = static_cast<const MbArc*>(c);
        double h = 0.5 * std::fabs(a->Sweep()), am = a->StartAngle() + 0.5 * a->Sweep();
        // The centre of mass of an arc lies on its bisector at r * sin(h) / h from the centre, h
        // being half the sweep. For a half circle of radius 1 that is about 0.637.
        double k = h > 0 ? a->GetRadius() * std::sin(h) / h : a->GetRadius();
        m = a->GetCentre() + MbVector(std::cos(am), std::sin(am)) * k;
      }
      sx += m.x * l;
      sy += m.y * l;
      sl += l;
    }
    if (sl > 0) {
      v[mbCentreX] = sx / sl;
      v[mbCentreY] = sy / sl;
    } else {
      v[mbCentreX] = segs_.front()->GetStart().x;
      v[mbCentreY] = segs_.front()->GetStart().y;
    }
    return false;
  }
  // Moments about the box centre keep the sums small.
  const MbRect& b = GetBox();
  // o is the negated box centre: adding it moves the points near the origin, and subtracting it
  // from the result below moves the centre back.
  MbVector o(-(b.left + b.right) / 2, -(b.bottom + b.top) / 2);
  Moments m;
  for (const MbCurve* c : segs_) {
    if (c->IsStraight()) {
      m.Line(c->GetStart() + o, c->GetEnd() + o);
    } else {
      const MbArc* a = static_cast<const MbArc*>(c);
      m.Arc(a->GetCentre() + o, a->GetRadius(), a->StartAngle(), a->Sweep());
    }
  }
  // Closes the loop with the same chord that DoubleOrientedArea uses, so the moments and the area
  // describe one region. It adds nothing when the ends coincide.
  m.Line(segs_.back()->GetEnd() + o, segs_.front()->GetStart() + o);
  // A clockwise contour has its area and all moments negated; the common sign makes the results
  // independent of direction.
  double sg = A < 0 ? -1.0 : 1.0;
  double area = sg * A;
  double mx = sg * m.mx / area, my = sg * m.my / area;
  // Parallel axis theorem: shifts the second moments from the box centre to the centre of mass.
  double sxx = sg * m.ixx - area * mx * mx;
  double syy = sg * m.iyy - area * my * my;
  double sxy = sg * m.ixy - area * mx * my;
  v[mbCentreX] = mx - o.x;
  v[mbCentreY] = my - o.y;
  v[mbArea] = area;
  v[mbSxx] = sxx;
  v[mbSyy] = syy;
  v[mbSxy] = sxy;
  // Principal values of the symmetric 2 by 2 matrix of second moments. With sxx = 5, syy = 1 and
  // sxy = 0, mean is 3 and rad is 2, giving 5 and 1.
  double mean = 0.5 * (sxx + syy), rad = std::hypot(0.5 * (sxx - syy), sxy);
  v[mbMomentMax] = mean + rad;
  v[mbMomentMin] = mean - rad;
  v[mbGyrationMax] = std::sqrt(std::max(0.0, v[mbMomentMax]) / area);
  v[mbGyrationMin] = std::sqrt(std::max(0.0, v[mbMomentMin]) / area);
  double ang = 0.5 * std::atan2(2 * sxy, sxx - syy);
  if (rad <= 1e-12 * std::max(1.0, mean)) ang = 0;  // no preferred axis
  // An axis has no direction, so half a turn more names the same one; this brings the angle into
  // [0, pi). The next line catches a tiny negative angle that rounds up to pi.
  if (ang < 0) ang += kPi;
  if (ang >= kPi) ang -= kPi;
  v[mbAxisAngle] = ang;
  return true;
}

// ------------------------------------------------------------ point queries

double MbContour::NearestParam(const MbCartPoint& p, double* dist) const {
  // These values are the answer for an empty contour: distance 1e300 at parameter 0.
  double best = 1e300, bestT = 0;
  // seed with the segment whose box is nearest, then prune by box distance
  size_t seed = 0;
  double seedBox = 1e300;
  for (size_t i = 0; i < segs_.size(); ++i) {
    double b = SquaredBoxDistance(segs_[i]->GetBox(), p);
    if (b < seedBox) {
      seedBox = b;
      seed = i;
    }
  }
  for (size_t k = 0; k < segs_.size(); ++k) {
    // Visits the seed first and lets segment 0 take the seed's place, so each segment comes up
    // once. With seed 2 of 4 segments the order is 2, 1, 0, 3.
    size_t i = k == 0 ? seed : (k == seed ? 0 : k);
    // A curve is no nearer than its box, so such a segment cannot improve on best. Starting from
    // the nearest box makes best small early and skips more segments.
    if (k != 0 && SquaredBoxDistance(segs_[i]->GetBox(), p) >= best * best) continue;
    double d = 0;
    double u = segs_[i]->NearestParam(p, d);
    if (d < best || (d == best && static_cast<double>(i) + u < bestT)) {
      best = d;
      bestT = static_cast<double>(i) + u;
    }
  }
  if (dist) *dist = best;
  return bestT;
}

double MbContour::DistanceToPoint(const MbCartPoint& p) const {
  double d = 0;
  NearestParam(p, &d);
  return d;
}

int MbContour::WindingNumber(const MbCartPoint& p) const {
  if (segs_.empty()) return 0;
  int w = 0;
  for (const MbCurve* c : segs_) {
    const MbRect& b = c->GetBox();
    // The ray runs towards +x, so a box above, below or not reaching right of p cannot be crossed.
    if (p.y < b.bottom || p.y > b.top || b.right <= p.x) continue;
    if (c->IsStraight()) {
      w += LineWinding(c->GetStart(), c->GetEnd(), p);
    } else {
      w += ArcWinding(*static_cast<const MbArc*>(c), p);
    }
  }
  // The closing chord makes an open contour count as a closed one. If the ends coincide the chord
  // has no height and adds 0.
  w += LineWinding(segs_.back()->GetEnd(), segs_.front()->GetStart(), p);
  return w;
}

MbLocation MbContour::PointClassification(const MbCartPoint& p, double eps) const {
  if (segs_.empty()) return mbOutside;
  if (!GetBox().Contains(p, eps)) return mbOutside;
  // The boundary is tested before the winding number, which gives no dependable answer for a point
  // on the curve itself. Any non-zero winding counts as inside, so the direction of the contour
  // does not matter.
  for (const MbCurve* c : segs_) {
    if (!c->GetBox().Contains(p, eps)) continue;
    if (c->DistanceToPoint(p) < eps) return mbOn;
  }
  return WindingNumber(p) != 0 ? mbInside : mbOutside;
}

// ------------------------------------------------------------ changes

void MbContour::Inverse() {
  // Both steps are needed to keep the joints: A to B, B to C has to become C to B, B to A.
  std::reverse(segs_.begin(), segs_.end());
  for (MbCurve* c : segs_) c->Inverse();
  cacheValid_ = false;
}

void MbContour::Move(const MbVector& v) {
  for (MbCurve* c : segs_) c->Move(v);
  cacheValid_ = false;
}

// Moves the start of a closed contour to parameter t without changing its shape; an open contour
// is left alone.
void MbContour::SetStartParam(double t) {
  if (!IsClosed()) return;
  size_t n = segs_.size();
  double u = 0;
  size_t i = Locate(t, u);
  if (n == 1) {
    MbCartPoint p;
    segs_[0]->PointOn(u, p);
    if (!segs_[0]->IsStraight()) static_cast<MbArc*>(segs_[0])->SetStartPoint(p);
    cacheValid_ = false;
    return;
  }
  double len = segs_[i]->Length();
  // Near a vertex the list is just rotated to begin there, which avoids cutting off a piece
  // shorter than the point precision. The modulo in the next branch covers the end of the last
  // segment, where the start is segment 0.
  if (u * len < MbPrecision::Point) {
    std::rotate(segs_.begin(), segs_.begin() + static_cast<std::ptrdiff_t>(i), segs_.end());
  } else if ((1.0 - u) * len < MbPrecision::Point) {
    std::rotate(segs_.begin(), segs_.begin() + static_cast<std::ptrdiff_t>((i + 1) % n), segs_.end());
  } else {
    // Splits segment i: the original keeps the part after u and becomes the first segment, and the
    // copy keeps the part before u and becomes the last. With 4 segments and t = 1.25 the contour
    // ends up with 5. The copy must be made before the original is trimmed.
    MbCurve* first = segs_[i]->Duplicate();
    first->Trim(0.0, u);
    segs_[i]->Trim(u, 1.0);
    std::rotate(segs_.begin(), segs_.begin() + static_cast<std::ptrdiff_t>(i), segs_.end());
    segs_.push_back(first);
  }
  cacheValid_ = false;
}

int MbContour::FilletCorners(double r, double eps) {
  size_t n = segs_.size();
  if (r <= eps || n < 2) return 0;
  bool closed = IsClosed();
  // fil[i] is the arc to place after segment i. MakeFillet trims in place, so a later corner sees
  // a segment already shortened by the earlier one: a side of 10 between two right angles with r =
  // 2 ends up at 6.
  std::vector<MbCurve*> fil(n, nullptr);
  int count = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    fil[i] = MakeFillet(*segs_[i], *segs_[i + 1], r, eps);
    if (fil[i]) ++count;
  }
  if (closed) {
    fil[n - 1] = MakeFillet(*segs_[n - 1], *segs_[0], r, eps);
    if (fil[n - 1]) ++count;
  }
  // A failed fillet leaves its segments unchanged, so there is nothing to update.
  if (count == 0) return 0;
  std::vector<MbCurve*> out;
  out.reserve(n + static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    out.push_back(segs_[i]);
    if (fil[i]) out.push_back(fil[i]);
  }
  // The pointers move over with the new list; the old list is dropped without deleting curves, as
  // they are still in use.
  segs_.swap(out);
  cacheValid_ = false;
  return count;
}

// ------------------------------------------------------------ new contours

MbContour* MbContour::Trimmed(double t1, double t2, int sense) const {
  size_t n = segs_.size();
  if (n == 0) return nullptr;
  double dn = static_cast<double>(n);
  bool closed = IsClosed();
  // Going backwards from t1 to t2 is the forward piece from t2 to t1, reversed.
  if (sense < 0) {
    MbContour* c = Trimmed(t2, t1, 1);
    if (c) c->Inverse();
    return c;
  }
  double a, b;
  if (closed) {
    // The start is wrapped into the contour and b may run past n. With 4 segments, t1 = 3.5 and t2
    // = 0.5 give a = 3.5, d = 1, b = 4.5, so the loop takes the second half of segment 3 and the
    // first half of segment 0.
    a = std::fmod(t1, dn);
    if (a < 0) a += dn;
    double d = std::fmod(t2 - t1, dn);
    if (d < 0) d += dn;
    // Parameters a whole number of turns apart mean the full contour; equal ones mean nothing and
    // give null.
    if (d == 0 && t2 != t1) d = dn;
    b = a + d;
  } else {
    a = std::min(std::max(t1, 0.0), dn);
    b = std::min(std::max(t2, 0.0), dn);
  }
  if (b - a <= 1e-12) return nullptr;
  MbContour* res = new MbContour();
  for (size_t k = static_cast<size_t>(std::floor(a)); static_cast<double>(k) < b; ++k) {
    double lo = std::max(a - static_cast<double>(k), 0.0);
    double hi = std::min(b - static_cast<double>(k), 1.0);
    if (hi - lo <= 1e-12) continue;
    // Works on a copy, so this contour stays unchanged. The caller owns the result.
    MbCurve* c = segs_[k % n]->Duplicate();
    c->Trim(lo, hi);
    res->AddSegment(c);
  }
  if (res->IsEmpty() || res->Length() <= 0.0) {
    delete res;
    return nullptr;
  }
  return res;
}

namespace {

// The directions a line from a fixed start may take and still pass within eps
// of every vertex it replaces: an interval of angles from the first piece's
// direction, narrowed by each vertex farther than eps from the start, and the
// length the line needs to reach past all of them.
class LineRun {
 public:
  // Angles are measured from along, which puts the jump between -pi and pi behind the line, away
  // from the directions of interest.
  void Begin(const MbCartPoint& start, const MbVector& along) {
    start_ = start;
    along_ = along;
    lo_ = -kPi;
    hi_ = kPi;
    reach_ = 0;
  }
  // Narrows the run by the vertices; false (and the run as it was) when the
  // line to end would pass farther than eps from one of them.
  bool Take(const std::vector<MbCartPoint>& vertices, const MbCartPoint& end, double eps) {
    // Works on copies so that a refusal leaves the run unchanged.
    double lo = lo_, hi = hi_, reach = reach_;
    for (const MbCartPoint& v : vertices) {
      const MbVector w = v - start_;
      const double d = w.Length();
      // The start itself is within eps of such a vertex, so any direction will do. Skipping it
      // also keeps the asin argument below 1.
      if (d <= eps) continue;
      // A line at angle half from the vertex direction passes exactly eps from the vertex: eps =
      // 0.1 at distance 1 allows about 0.1002 radians either way.
      const double a = Angle(w), half = std::asin(eps / d);
      lo = std::max(lo, a - half);
      hi = std::min(hi, a + half);
      reach = std::max(reach, d);
    }
    const MbVector w = end - start_;
    const double a = Angle(w);
    // The reach test refuses an end nearer to the start than some vertex, where the line would
    // stop short even though its direction fits.
    if (a < lo || a > hi || w.Length() < reach) return false;
    lo_ = lo;
    hi_ = hi;
    reach_ = reach;
    return true;
  }

 private:
  double Angle(const MbVector& w) const { return std::atan2(Cross(along_, w), Dot(along_, w)); }

  MbCartPoint start_;
  MbVector along_;
  double lo_ = -kPi, hi_ = kPi, reach_ = 0;
};

}  // namespace

// Builds a simplified copy: drops segments shorter than eps, closes small gaps, and merges
// neighbours on one line or circle. Returns null when nothing is left; otherwise the caller owns
// the result.
MbContour* MbContour::Rebuilt(double eps) const {
  std::vector<MbCurve*> out;
  // the source vertices the last line of out has not yet passed: those of
  // the segments dropped since its end
  std::vector<MbCartPoint> passed;
  LineRun run;
  for (const MbCurve* s : segs_) {
    if (s->Length() < eps) {
      // The dropped vertex is remembered so that a later merged line is still held to within eps
      // of it.
      if (!out.empty()) passed.push_back(s->GetEnd());
      continue;
    }
    MbCurve* c = s->Duplicate();
    if (!out.empty()) {
      MbCurve* prev = out.back();
      const MbCartPoint pe = prev->GetEnd();
      passed.push_back(pe);
      passed.push_back(c->GetStart());
      // Small gaps are closed by moving the start of the new segment onto the previous end; wider
      // gaps stay.
      if (pe.DistanceToPoint(c->GetStart()) <= eps) {
        if (c->IsStraight()) {
          static_cast<MbLineSegment*>(c)->SetPoints(pe, c->GetEnd());
        } else {
          static_cast<MbArc*>(c)->SetStartPoint(pe);
        }
      }
      // merge with the previous segment when both lie on one carrier
      bool merged = false;
      if (prev->IsStraight() && c->IsStraight()) {
        MbVector d1 = prev->GetEnd() - prev->GetStart(), d2 = c->GetEnd() - c->GetStart();
        // every vertex the longer line replaces stays within eps of it
        if (Dot(d1, d2) > 0 && run.Take(passed, c->GetEnd(), eps)) {
          static_cast<MbLineSegment*>(prev)->SetPoints(prev->GetStart(), c->GetEnd());
          merged = true;
        }
      } else if (!prev->IsStraight() && !c->IsStraight()) {
        MbArc* pa = static_cast<MbArc*>(prev);
        MbArc* ca = static_cast<MbArc*>(c);
        if (pa->Sense() == ca->Sense() && pa->GetCentre().IsSame(ca->GetCentre(), eps) &&
            std::fabs(pa->GetRadius() - ca->GetRadius()) < eps &&
            std::fabs(pa->Sweep()) + std::fabs(ca->Sweep()) < 2 * kPi - 1e-9) {
          // The joined arc turns through both sweeps. Moving the end alone
          // (a snap) would turn back the short way once the arc merged in
          // sweeps more than half a turn, and the circle's far side would
          // be lost.
          MbArc* joined = new MbArc(pa->GetCentre(), pa->GetRadius(), pa->GetStart(), ca->GetEnd(), pa->Sense());
          delete prev;
          out.back() = joined;
          merged = true;
        }
      }
      if (merged) {
        // The vertices are now covered by the run or the joined arc. The copy was not put in out,
        // so it is freed here.
        passed.clear();
        delete c;
        continue;
      }
    }
    passed.clear();
    // A run starts with each line that is kept. After an arc it is stale, but it is read only when
    // the previous segment is straight.
    if (c->IsStraight()) run.Begin(c->GetStart(), c->GetEnd() - c->GetStart());
    out.push_back(c);
  }
  if (out.empty()) return nullptr;
  if (out.size() > 1) {
    const MbCartPoint s = out.front()->GetStart();
    MbCurve* last = out.back();
    double g = last->GetEnd().DistanceToPoint(s);
    if (g > 0 && g <= eps) {
      if (last->IsStraight()) {
        static_cast<MbLineSegment*>(last)->SetPoints(last->GetStart(), s);
      } else {
        static_cast<MbArc*>(last)->SetEndPoint(s);
      }
    }
  }
  return new MbContour(out);
}

// ------------------------------------------------------------ relations

void MbContour::Intersect(const MbContour& other, double eps, bool withTouches,
                          std::vector<MbCrossing>& out) const {
  out.clear();
  if (segs_.empty() || other.segs_.empty()) return;
  if (!GetBox().Intersects(other.GetBox(), eps)) return;
  // byLeft_ is read directly below, so the cache of other must be current; GetBox has already
  // refreshed this one's.
  other.CheckCache();
  SweepPairs(segs_, byLeft_, other.segs_, other.byLeft_, false, eps, [&](unsigned i, unsigned j) {
    MbCrossing c[4];
    int k = IntersectCurves(*segs_[i], *other.segs_[j], eps, c);
    for (int m = 0; m < k; ++m) {
      // Adding the segment index turns a segment parameter into a contour parameter.
      c[m].t1 += i;
      c[m].t2 += j;
      out.push_back(c[m]);
    }
  });
  std::sort(out.begin(), out.end(), [](const MbCrossing& a, const MbCrossing& b) { return a.t1 < b.t1; });
  // one report per meeting point (vertices are found from both segments)
  std::vector<MbCrossing> uniq;
  uniq.reserve(out.size());
  for (const MbCrossing& c : out) {
    bool dup = false;
    for (size_t k = uniq.size(); k-- > 0;) {
      // uniq is ordered by t1, so once an entry is more than a segment behind, the earlier ones
      // are too. The same point met again much later along the contour is kept as a separate
      // crossing.
      if (c.t1 - uniq[k].t1 > 1.0 + 1e-9) break;
      if (uniq[k].p.IsSame(c.p, eps)) {
        // The merged report stays a touch only if all its reports are touches.
        uniq[k].touch = uniq[k].touch && c.touch;
        dup = true;
        break;
      }
    }
    if (!dup) uniq.push_back(c);
  }
  // On a closed contour the start vertex can be found at both t1 = 0 and t1 = n, at opposite ends
  // of the list, out of reach of the loop above.
  if (uniq.size() > 1 && IsClosed() && uniq.front().p.IsSame(uniq.back().p, eps)) {
    uniq.front().touch = uniq.front().touch && uniq.back().touch;
    uniq.pop_back();
  }
  out.clear();
  for (const MbCrossing& c : uniq)
    if (withTouches || !c.touch) out.push_back(c);
}

void MbContour::SelfIntersect(double eps, std::vector<MbCrossing>& out) const {
  out.clear();
  size_t n = segs_.size();
  if (n < 2) return;
  CheckCache();
  bool closed = IsClosed();
  SweepPairs(segs_, byLeft_, segs_, byLeft_, true, eps, [&](unsigned i, unsigned j) {
    // Neighbours always share a vertex, which is no self-intersection, so just that point is
    // skipped and other meetings of the two count. In a closed contour of two segments both flags
    // hold and both shared vertices are skipped.
    bool adjNext = j == i + 1;
    bool adjWrap = closed && i == 0 && j == n - 1;
    MbCrossing c[4];
    int k = IntersectCurves(*segs_[i], *segs_[j], eps, c);
    for (int m = 0; m < k; ++m) {
      if (adjNext && c[m].p.IsSame(segs_[i]->GetEnd(), eps)) continue;
      if (adjWrap && c[m].p.IsSame(segs_[0]->GetStart(), eps)) continue;
      c[m].t1 += i;
      c[m].t2 += j;
      bool dup = false;
      // Pairs arrive in sweep order, not by parameter, so the whole list has to be searched.
      for (const MbCrossing& o : out) dup = dup || o.p.IsSame(c[m].p, eps);
      if (!dup) out.push_back(c[m]);
    }
  });
  std::sort(out.begin(), out.end(), [](const MbCrossing& a, const MbCrossing& b) { return a.t1 < b.t1; });
}

bool MbContour::HasSelfIntersections(double eps) const {
  std::vector<MbCrossing> xs;
  SelfIntersect(eps, xs);
  return !xs.empty();
}

double MbContour::DistanceToContour(const MbContour& other, double eps) const {
  // An empty contour gives 0, the same as contact, so callers must tell the cases apart
  // themselves, as IsNear does.
  if (segs_.empty() || other.segs_.empty()) return 0;
  double best = other.DistanceToPoint(segs_[0]->GetStart());  // an upper bound to prune with
  for (const MbCurve* a : segs_) {
    for (const MbCurve* b : other.segs_) {
      // The distance between boxes is a lower bound for that between the curves, so such a pair
      // cannot improve on best.
      if (a->GetBox().DistanceTo(b->GetBox()) >= best) continue;
      best = std::min(best, CurvesDistance(*a, *b, eps));
      if (best == 0) return 0;
    }
  }
  return best;
}

// Tells whether other lies inside this contour: 1 for inside without contact, 0 for inside with
// contact, -1 otherwise or when either is empty.
int MbContour::ContourInside(const MbContour& other, double eps) const {
  if (segs_.empty() || other.segs_.empty()) return -1;
  const MbRect& a = GetBox();
  const MbRect& b = other.GetBox();
  if (b.left < a.left - eps || b.right > a.right + eps || b.bottom < a.bottom - eps || b.top > a.top + eps)
    return -1;
  std::vector<MbCrossing> xs;
  Intersect(other, eps, true, xs);
  std::vector<double> ts;
  // Between two meeting points the other contour stays on one side: one
  // sample per piece decides.
  ts.reserve(xs.size() + 2);
  // t2 is the parameter on other, the contour being sampled. Meetings at 1 and 3 on a range of 0
  // to 4 give samples at 0.5, 2 and 3.5.
  for (const MbCrossing& c : xs) ts.push_back(c.t2);
  ts.push_back(0.0);
  ts.push_back(other.GetTMax());
  std::sort(ts.begin(), ts.end());
  bool touched = !xs.empty();
  for (size_t k = 1; k < ts.size(); ++k) {
    if (ts[k] - ts[k - 1] <= 1e-9) continue;
    MbCartPoint m;
    other.PointOn(0.5 * (ts[k] + ts[k - 1]), m);
    MbLocation loc = PointClassification(m, eps);
    if (loc == mbOutside) return -1;
    if (loc == mbOn) touched = true;
  }
  return touched ? 0 : 1;
}

bool MbContour::IsSame(const MbContour& other, double eps) const {
  if (segs_.empty() || other.segs_.empty()) return segs_.empty() && other.segs_.empty();
  // A cheap rejection before the point tests; the allowance grows with the number of segments, as
  // each may add its own error.
  if (std::fabs(Length() - other.Length()) > eps * static_cast<double>(segs_.size() + other.segs_.size()))
    return false;
  // Tests the start, middle and end of each segment of x against y. It is run both ways because
  // one contour may cover just part of the other. Start point, direction and division into
  // segments do not affect the result.
  auto covered = [eps](const MbContour& x, const MbContour& y) {
    for (const MbCurve* c : x.segs_) {
      MbCartPoint m;
      c->PointOn(0.5, m);
      if (y.DistanceToPoint(c->GetStart()) >= eps || y.DistanceToPoint(m) >= eps ||
          y.DistanceToPoint(c->GetEnd()) >= eps)
        return false;
    }
    return true;
  };
  return covered(*this, other) && covered(other, *this);
}

bool MbContour::IsNear(const MbContour& other, double d, double eps, bool crossingsCount) const {
  if (segs_.empty() || other.segs_.empty()) return false;
  if (GetBox().DistanceTo(other.GetBox()) > d) return false;
  // With crossingsCount false, contours that truly cross are not near, while mere touches do not
  // rule them out.
  if (!crossingsCount) {
    std::vector<MbCrossing> xs;
    Intersect(other, eps, false, xs);
    if (!xs.empty()) return false;
  }
  return DistanceToContour(other, eps) <= d;
}

bool MbContour::IsDefective(double eps, bool checkCrossings) const {
  if (segs_.empty()) return true;
  // Compares area with length to find slivers: a strip 100 long and w wide has area 100w and
  // length about 200, so it fails when w is at most about 2 * eps. The costlier crossing search
  // runs last.
  if (std::fabs(OrientedArea()) <= eps * Length()) return true;
  return checkCrossings && HasSelfIntersections(eps);
}
