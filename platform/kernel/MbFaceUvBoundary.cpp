// A face's boundary in its parameters as Bezier pieces, and the winding
// number of a point about it.
#include "platform/kernel/MbFaceUvBoundary.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <Geom2dConvert.hxx>
#include <Geom2dConvert_BSplineCurveToBezierCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom2d_Conic.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Edges of a shorter parameter range are points (as the polygon classifier
// takes them).
constexpr double kShortRange = 1e-9;
// A winding number this far off a whole one is not trusted.
constexpr double kOffWhole = 0.25;
// About the end of a curve that its neighbour's end does not meet, points
// within this many times the gap (and the margin) are not told; about a
// vertex, points within this many times its tolerance.
constexpr double kGapTimes = 4;
constexpr double kVertexTimes = 2;
// Halvings of a piece the point comes near before it is left untold.
constexpr int kMostHalvings = 56;
// Points this near a curve in the parameters are on the boundary for
// certain: the general classifier puts a point within its tolerance (1e-9)
// of a curve on it.
constexpr double kOnCurve = 1e-10;
// Off a plane and a cylinder, how far in the parameters about a vertex a
// point is not told: the general classifier answers "on the boundary" in a
// band of up to about 1.5e-3 along an edge from the vertex and 1e-5 across
// it (where it takes each curve 1e-5 past its ends and steers its rays off
// the curves' tangents), whatever the surface's rates there.
constexpr double kEndReach = 4e-3;

using Piece = MbFaceUvBoundary::Piece;

double SegmentDistance(double ax, double ay, double bx, double by, double px, double py) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  if (len2 > 0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
  return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

// The signed angle from a to b seen from p, in (-pi, pi].
double Subtended(double ax, double ay, double bx, double by, double px, double py) {
  const double ux = ax - px, uy = ay - py, vx = bx - px, vy = by - py;
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

double Cross(const std::pair<double, double>& o, const std::pair<double, double>& a,
             const std::pair<double, double>& b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// The piece's box and the convex hull of its poles (monotone chain,
// counter-clockwise).
void Enclose(Piece& p) {
  p.x0 = *std::min_element(p.x.begin(), p.x.end()), p.x1 = *std::max_element(p.x.begin(), p.x.end());
  p.y0 = *std::min_element(p.y.begin(), p.y.end()), p.y1 = *std::max_element(p.y.begin(), p.y.end());
  std::vector<std::pair<double, double>> pts;
  for (size_t i = 0; i < p.x.size(); ++i) pts.emplace_back(p.x[i], p.y[i]);
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  std::vector<std::pair<double, double>> hull(2 * pts.size() + 1);
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  if (pts.size() > 1) --k;  // the first point again
  p.hull.clear();
  for (size_t i = 0; i < k; ++i) p.hull.push_back(hull[i].first), p.hull.push_back(hull[i].second);
}

// The distance of the point from the convex hull of the piece's poles (0
// inside it).
double HullDistance(const Piece& p, double x, double y) {
  const size_t n = p.hull.size() / 2;
  if (n == 1) return std::hypot(p.hull[0] - x, p.hull[1] - y);
  double nearest = 1e300;
  bool inside = n >= 3;
  for (size_t i = 0; i < n; ++i) {
    const double ax = p.hull[2 * i], ay = p.hull[2 * i + 1];
    const double bx = p.hull[2 * ((i + 1) % n)], by = p.hull[2 * ((i + 1) % n) + 1];
    if ((bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0) inside = false;
    nearest = std::min(nearest, SegmentDistance(ax, ay, bx, by, x, y));
  }
  return inside ? 0 : nearest;
}

// The piece's two halves (de Casteljau in homogeneous coordinates).
void Halve(const Piece& p, Piece& left, Piece& right) {
  const size_t n = p.x.size();
  std::vector<double> hx(n), hy(n), hw(p.w);
  for (size_t i = 0; i < n; ++i) hx[i] = p.x[i] * p.w[i], hy[i] = p.y[i] * p.w[i];
  left.x.resize(n), left.y.resize(n), left.w.resize(n);
  right.x.resize(n), right.y.resize(n), right.w.resize(n);
  for (size_t level = 0; level < n; ++level) {
    left.x[level] = hx[0] / hw[0], left.y[level] = hy[0] / hw[0], left.w[level] = hw[0];
    const size_t last = n - 1 - level;
    right.x[last] = hx[last] / hw[last], right.y[last] = hy[last] / hw[last], right.w[last] = hw[last];
    for (size_t i = 0; i + 1 < n - level; ++i) {
      hx[i] = 0.5 * (hx[i] + hx[i + 1]);
      hy[i] = 0.5 * (hy[i] + hy[i + 1]);
      hw[i] = 0.5 * (hw[i] + hw[i + 1]);
    }
  }
}

// What a piece tells of a point: the angle it subtends at it is taken, the
// point comes within the margin of it, or the point lies on it (within `on`
// of it, all of a part of it).
enum class Told { kAngle, kNear, kOn };

// Whether the point lies on a piece smaller than the margin: the half
// nearer to it taken again and again, until all of one is within `on` of the
// point (or the halvings run out, and the point is only near).
Told OnPiece(const Piece& piece, double x, double y, double on, int depth) {
  Piece p = piece, left, right;
  for (; depth < kMostHalvings; ++depth) {
    const double bx = std::max({p.x0 - x, x - p.x1, 0.0}), by = std::max({p.y0 - y, y - p.y1, 0.0});
    // every point of the box within `on` of the point
    if (std::hypot(bx + (p.x1 - p.x0), by + (p.y1 - p.y0)) <= on) return Told::kOn;
    if (bx > on || by > on) return Told::kNear;
    Halve(p, left, right);
    Enclose(left);
    Enclose(right);
    p = HullDistance(left, x, y) <= HullDistance(right, x, y) ? std::move(left) : std::move(right);
  }
  return Told::kNear;
}

// The angle the piece subtends at the point added, where the point keeps off
// it by the margin.
Told PieceAngle(const Piece& p, double x, double y, double margin, double on, int depth, double& angle) {
  const size_t n = p.x.size();
  // the box first: the hull lies in it
  const double bx = std::max({p.x0 - x, x - p.x1, 0.0}), by = std::max({p.y0 - y, y - p.y1, 0.0});
  const bool far = bx * bx + by * by >= margin * margin;
  const double nearest =
      far ? margin : n == 2 ? SegmentDistance(p.x[0], p.y[0], p.x[1], p.y[1], x, y) : HullDistance(p, x, y);
  if (nearest >= margin) {
    angle += Subtended(p.x.front(), p.y.front(), p.x.back(), p.y.back(), x, y);
    return Told::kAngle;
  }
  if (n == 2) return nearest <= on ? Told::kOn : Told::kNear;
  if (depth >= kMostHalvings) return Told::kNear;
  if (std::max(p.x1 - p.x0, p.y1 - p.y0) < margin) return OnPiece(p, x, y, on, depth);
  Piece left, right;
  Halve(p, left, right);
  Enclose(left);
  Enclose(right);
  const Told l = PieceAngle(left, x, y, margin, on, depth + 1, angle);
  if (l == Told::kOn) return l;
  const Told r = PieceAngle(right, x, y, margin, on, depth + 1, angle);
  return r != Told::kAngle ? r : l;
}

}  // namespace

std::unique_ptr<MbFaceUvBoundary> MbFaceUvBoundary::Of(const TopoDS_Face& given, double margin) {
  const TopoDS_Face face = TopoDS::Face(given.Oriented(TopAbs_FORWARD));
  const BRepAdaptor_Surface surface(face, Standard_False);
  std::unique_ptr<MbFaceUvBoundary> b(new MbFaceUvBoundary);
  const GeomAbs_SurfaceType kind = surface.GetType();
  // On a plane and a cylinder the parameters are lengths (u times the
  // radius): the margin and the vertices' tolerances are taken as they are.
  // On the other surfaces the general classifier's band about a curve is its
  // tolerance in the parameters themselves, which the margin keeps well
  // above; a vertex's tolerance is taken into the parameters by the
  // surface's resolution (as the general classifier takes it), and the ends
  // of its curves reach out further in the parameters (kEndReach).
  const bool lengths = kind == GeomAbs_Plane || kind == GeomAbs_Cylinder;
  switch (kind) {
    case GeomAbs_Plane:
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
    case GeomAbs_Sphere:
    case GeomAbs_Torus:
    case GeomAbs_BezierSurface:
    case GeomAbs_BSplineSurface:
    case GeomAbs_SurfaceOfRevolution:
    case GeomAbs_SurfaceOfExtrusion:
      break;
    default:
      return nullptr;
  }
  if (kind == GeomAbs_Cylinder) {
    b->scaleU_ = surface.Cylinder().Radius();
    if (!(b->scaleU_ > 0) || !std::isfinite(b->scaleU_)) return nullptr;
  }
  const auto vertexReach = [&](const TopoDS_Vertex& v) {
    const double tolerance = BRep_Tool::Tolerance(v);
    if (lengths) return margin + kVertexTimes * tolerance;
    const double inParameters = std::max(surface.UResolution(tolerance), surface.VResolution(tolerance));
    return std::max(margin + kVertexTimes * inParameters, kEndReach);
  };
  if (surface.IsUPeriodic()) b->periodU_ = surface.UPeriod() * b->scaleU_;
  if (surface.IsVPeriodic()) b->periodV_ = surface.VPeriod();
  if (!std::isfinite(b->periodU_) || !std::isfinite(b->periodV_) || b->periodU_ < 0 || b->periodV_ < 0)
    return nullptr;
  const double su = b->scaleU_;
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    const TopAbs_Orientation o = e.Orientation();
    if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) return nullptr;
    double f = 0, l = 0;
    const Handle(Geom2d_Curve) c = BRep_Tool::CurveOnSurface(e, face, f, l);
    if (c.IsNull()) return nullptr;
    if (std::fabs(l - f) < kShortRange) continue;
    std::vector<Piece> pieces;
    Handle(Geom2d_Curve) basis = c;
    while (const auto* t = dynamic_cast<const Geom2d_TrimmedCurve*>(basis.get())) basis = t->BasisCurve();
    const bool exact = dynamic_cast<const Geom2d_Line*>(basis.get()) || dynamic_cast<const Geom2d_Conic*>(basis.get()) ||
                       dynamic_cast<const Geom2d_BSplineCurve*>(basis.get()) ||
                       dynamic_cast<const Geom2d_BezierCurve*>(basis.get());
    // an offset curve (and any other) would be approximated
    if (!exact) return nullptr;
    if (dynamic_cast<const Geom2d_Line*>(basis.get())) {
      const gp_Pnt2d a = c->Value(f), z = c->Value(l);
      Piece line;
      line.x = {a.X(), z.X()}, line.y = {a.Y(), z.Y()}, line.w = {1, 1};
      pieces.push_back(std::move(line));
    } else {
      // conics exactly, as rational pieces; other curves as they are
      const Handle(Geom2d_BSplineCurve) spline =
          Geom2dConvert::CurveToBSplineCurve(new Geom2d_TrimmedCurve(c, f, l));
      if (spline.IsNull()) return nullptr;
      Geom2dConvert_BSplineCurveToBezierCurve split(spline);
      for (int i = 1; i <= split.NbArcs(); ++i) {
        const Handle(Geom2d_BezierCurve) arc = split.Arc(i);
        Piece p;
        for (int k = 1; k <= arc->NbPoles(); ++k) {
          p.x.push_back(arc->Pole(k).X());
          p.y.push_back(arc->Pole(k).Y());
          p.w.push_back(arc->Weight(k));
          if (!(p.w.back() > 0)) return nullptr;
        }
        pieces.push_back(std::move(p));
      }
    }
    // the edge as the wire runs it
    if (o == TopAbs_REVERSED) {
      std::reverse(pieces.begin(), pieces.end());
      for (Piece& p : pieces) {
        std::reverse(p.x.begin(), p.x.end());
        std::reverse(p.y.begin(), p.y.end());
        std::reverse(p.w.begin(), p.w.end());
      }
    }
    for (Piece& p : pieces) {
      for (double& x : p.x) x *= su;
      Enclose(p);
    }
    // the general classifier takes a point within a vertex's tolerance of it
    // as on the boundary
    TopoDS_Vertex first, last;
    TopExp::Vertices(e, first, last);
    const TopoDS_Vertex& from = o == TopAbs_REVERSED ? last : first;
    const TopoDS_Vertex& to = o == TopAbs_REVERSED ? first : last;
    if (!from.IsNull()) b->gaps_.push_back({pieces.front().x.front(), pieces.front().y.front(), vertexReach(from)});
    if (!to.IsNull()) b->gaps_.push_back({pieces.back().x.back(), pieces.back().y.back(), vertexReach(to)});
    if (!lengths && (from.IsNull() || to.IsNull())) return nullptr;
    for (Piece& p : pieces) b->pieces_.push_back(std::move(p));
  }
  if (b->pieces_.empty()) return nullptr;
  b->x0_ = b->x1_ = b->pieces_.front().x.front();
  b->y0_ = b->y1_ = b->pieces_.front().y.front();
  for (const Piece& p : b->pieces_)
    for (size_t i = 0; i < p.x.size(); ++i) {
      if (!std::isfinite(p.x[i]) || !std::isfinite(p.y[i])) return nullptr;
      b->x0_ = std::min(b->x0_, p.x[i]), b->x1_ = std::max(b->x1_, p.x[i]);
      b->y0_ = std::min(b->y0_, p.y[i]), b->y1_ = std::max(b->y1_, p.y[i]);
    }
  // The parameters are lengths on the surface (u scaled). Where neighbouring
  // curves' ends do not meet, a point is told only well away from the gap.
  b->margin_ = margin;
  // within kOnCurve of a curve in the parameters themselves
  b->on_ = std::min(margin, kOnCurve * std::min(1.0, b->scaleU_));
  b->reach_ = margin;
  for (const Gap& g : b->gaps_) b->reach_ = std::max(b->reach_, g.reach);
  for (size_t i = 0; i < b->pieces_.size(); ++i)
    for (const bool last : {false, true}) {
      const Piece& p = b->pieces_[i];
      const double x = last ? p.x.back() : p.x.front(), y = last ? p.y.back() : p.y.front();
      double gap = 1e300;
      for (size_t j = 0; j < b->pieces_.size(); ++j) {
        if (j == i) continue;
        const Piece& q = b->pieces_[j];
        gap = std::min({gap, std::hypot(q.x.front() - x, q.y.front() - y), std::hypot(q.x.back() - x, q.y.back() - y)});
      }
      if (gap > 0 && gap < 1e300) {
        const double reach = margin + kGapTimes * gap;
        b->gaps_.push_back({x, y, reach});
        b->reach_ = std::max(b->reach_, reach);
      }
    }
  return b;
}

int MbFaceUvBoundary::State(double u, double v) const {
  const double x = u * scaleU_;
  if (periodU_ == 0 && periodV_ == 0) return StateAt(x, v);
  // the periods' copies of the point over the boundary: in where one is in
  bool in = false;
  const int ku = periodU_ > 0 ? 2 : 0, kv = periodV_ > 0 ? 2 : 0;
  for (int i = -ku; i <= ku; ++i)
    for (int j = -kv; j <= kv; ++j) {
      const double cx = x + i * periodU_, cy = v + j * periodV_;
      if (cx < x0_ - reach_ || cx > x1_ + reach_ || cy < y0_ - reach_ || cy > y1_ + reach_) continue;
      const int s = StateAt(cx, cy);
      // on the boundary for certain only at the point itself
      if (s == kOn && i == 0 && j == 0) return kOn;
      if (s < 0 || s == kOn) return -1;
      in = in || s == 1;
    }
  return in ? 1 : 0;
}

int MbFaceUvBoundary::StateAt(double x, double y) const {
  bool near = false;
  for (const Gap& g : gaps_) {
    // no nearer than either coordinate's difference
    const double dx = std::fabs(g.x - x), dy = std::fabs(g.y - y);
    if (dx >= g.reach || dy >= g.reach) continue;
    if (std::hypot(dx, dy) < g.reach) {
      near = true;
      break;
    }
  }
  double total = 0;
  for (const Piece& p : pieces_) {
    const Told told = PieceAngle(p, x, y, margin_, on_, 0, total);
    if (told == Told::kOn) return kOn;
    near = near || told == Told::kNear;
  }
  if (near) return -1;
  const double turns = total / (2 * kPi);
  const double whole = std::round(turns);
  if (std::fabs(turns - whole) > kOffWhole || std::fabs(whole) > 1) return -1;
  return whole != 0 ? 1 : 0;
}
