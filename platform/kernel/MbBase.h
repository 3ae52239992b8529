// Basic value types of the geometry kernel layer: points, vectors, boxes,
// the root of every kernel object and the kernel's precision constants.
#pragma once

#include <cmath>

// Precision constants the kernel publishes.
namespace MbPrecision {
// Point precision: point classification, connection and closedness checks.
constexpr double Point = 1e-6;
// General precision: areas, proximity and integral computations.
constexpr double General = 1e-8;
// Tolerance of endpoint snapping before OCCT edges are built.
constexpr double Snap = 1e-6;
}  // namespace MbPrecision

// Root of every kernel object handed across the gateway; deleted through its
// virtual destructor (CMathFacade::DeleteItem).
class MbRefItem {
 public:
  MbRefItem() = default;
  MbRefItem(const MbRefItem&) = default;
  MbRefItem& operator=(const MbRefItem&) = default;
  virtual ~MbRefItem() = default;
};

struct MbVector {
  double x = 0, y = 0;
  MbVector() = default;
  MbVector(double ax, double ay) : x(ax), y(ay) {}
  double Length() const { return std::sqrt(x * x + y * y); }
  MbVector operator+(const MbVector& o) const { return {x + o.x, y + o.y}; }
  MbVector operator-(const MbVector& o) const { return {x - o.x, y - o.y}; }
  MbVector operator*(double k) const { return {x * k, y * k}; }
  MbVector operator-() const { return {-x, -y}; }
};

inline double Dot(const MbVector& a, const MbVector& b) { return a.x * b.x + a.y * b.y; }
inline double Cross(const MbVector& a, const MbVector& b) { return a.x * b.y - a.y * b.x; }

struct MbCartPoint {
  double x = 0, y = 0;
  MbCartPoint() = default;
  MbCartPoint(double ax, double ay) : x(ax), y(ay) {}
  MbCartPoint operator+(const MbVector& v) const { return {x + v.x, y + v.y}; }
  MbCartPoint operator-(const MbVector& v) const { return {x - v.x, y - v.y}; }
  MbVector operator-(const MbCartPoint& o) const { return {x - o.x, y - o.y}; }
  double DistanceToPoint(const MbCartPoint& o) const {
    double dx = x - o.x, dy = y - o.y;
    return std::sqrt(dx * dx + dy * dy);  // hypot is several times slower; coordinates never overflow
  }
  // Both coordinates closer than eps.
  bool IsSame(const MbCartPoint& o, double eps) const {
    return std::fabs(x - o.x) < eps && std::fabs(y - o.y) < eps;
  }
};

// Axis-aligned box. Starts empty: min 1e300, max -1e300 in both axes.
struct MbRect {
  double left = 1e300, bottom = 1e300, right = -1e300, top = -1e300;
  bool IsEmpty() const { return left > right || bottom > top; }
  void SetEmpty() { left = bottom = 1e300; right = top = -1e300; }
  void Include(const MbCartPoint& p) {
    if (p.x < left) left = p.x;
    if (p.x > right) right = p.x;
    if (p.y < bottom) bottom = p.y;
    if (p.y > top) top = p.y;
  }
  void Include(const MbRect& r) {
    if (r.IsEmpty()) return;
    if (r.left < left) left = r.left;
    if (r.right > right) right = r.right;
    if (r.bottom < bottom) bottom = r.bottom;
    if (r.top > top) top = r.top;
  }
  bool Contains(const MbCartPoint& p, double eps) const {
    return p.x >= left - eps && p.x <= right + eps && p.y >= bottom - eps && p.y <= top + eps;
  }
  bool Intersects(const MbRect& r, double eps) const {
    return !(r.left > right + eps || r.right < left - eps || r.bottom > top + eps ||
             r.top < bottom - eps);
  }
  // Distance from a point to the box (0 inside).
  double DistanceTo(const MbCartPoint& p) const {
    double dx = p.x < left ? left - p.x : (p.x > right ? p.x - right : 0.0);
    double dy = p.y < bottom ? bottom - p.y : (p.y > top ? p.y - top : 0.0);
    return std::sqrt(dx * dx + dy * dy);
  }
  // Distance between two boxes (0 when they overlap).
  double DistanceTo(const MbRect& r) const {
    double dx = r.left > right ? r.left - right : (left > r.right ? left - r.right : 0.0);
    double dy = r.bottom > top ? r.bottom - top : (bottom > r.top ? bottom - r.top : 0.0);
    return std::sqrt(dx * dx + dy * dy);
  }
};

struct MbCartPoint3D {
  double x = 0, y = 0, z = 0;
  MbCartPoint3D() = default;
  MbCartPoint3D(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

struct MbVector3D {
  double x = 0, y = 0, z = 0;
  MbVector3D() = default;
  MbVector3D(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};
