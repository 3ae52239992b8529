// Spatial placement types of the kernel layer: affine matrices, local
// coordinate systems (placements), axes and boxes. Plain value types of the
// layer's own; no Open CASCADE type shows here.
#pragma once

#include "platform/kernel/MbBase.h"

// Vector helpers on the spatial point and vector types.
inline MbVector3D operator-(const MbCartPoint3D& a, const MbCartPoint3D& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline MbCartPoint3D operator+(const MbCartPoint3D& p, const MbVector3D& v) {
  return {p.x + v.x, p.y + v.y, p.z + v.z};
}
inline MbVector3D operator*(const MbVector3D& v, double k) { return {v.x * k, v.y * k, v.z * k}; }
inline MbVector3D operator+(const MbVector3D& a, const MbVector3D& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline double Dot3D(const MbVector3D& a, const MbVector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline MbVector3D Cross3D(const MbVector3D& a, const MbVector3D& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length3D(const MbVector3D& v) { return std::sqrt(Dot3D(v, v)); }
// Unit vector of v; a zero vector stays zero.
MbVector3D Normalized3D(const MbVector3D& v);
double Distance3D(const MbCartPoint3D& a, const MbCartPoint3D& b);

// Affine transformation of space: p' = R p + t (R any 3x3, normally a rotation).
class MbMatrix3D {
 public:
  MbMatrix3D();  // identity
  static MbMatrix3D Translation(const MbVector3D& v);
  // Rotation by the angle (radians, right hand about the direction) about the
  // axis through the point.
  static MbMatrix3D Rotation(const MbCartPoint3D& origin, const MbVector3D& direction, double angle);

  double El(int row, int col) const { return m_[row][col]; }  // col 3: translation
  void SetEl(int row, int col, double v) { m_[row][col] = v; }
  bool IsIdentity(double eps = 1e-12) const;

  MbCartPoint3D TransformPoint(const MbCartPoint3D& p) const;
  MbVector3D TransformVector(const MbVector3D& v) const;
  // this * other: other applied first.
  MbMatrix3D operator*(const MbMatrix3D& other) const;
  // Inverse; a singular matrix gives the identity and false in *ok.
  MbMatrix3D Inverted(bool* ok = nullptr) const;

 private:
  double m_[3][4];
};

// A local right-handed coordinate system: origin and unit axes.
class MbPlacement3D {
 public:
  MbPlacement3D();  // the world system
  // Origin, Z axis and X axis; the X axis is made normal to Z (a parallel or
  // zero X is replaced by a perpendicular one), Y = Z x X.
  MbPlacement3D(const MbCartPoint3D& origin, const MbVector3D& axisZ, const MbVector3D& axisX);
  // Plane through three points: origin p0, X towards p1, Z = (p1 - p0) x (p2 - p0).
  static MbPlacement3D ThroughPoints(const MbCartPoint3D& p0, const MbCartPoint3D& p1,
                                     const MbCartPoint3D& p2);

  const MbCartPoint3D& GetOrigin() const { return o_; }
  const MbVector3D& GetAxisX() const { return x_; }
  const MbVector3D& GetAxisY() const { return y_; }
  const MbVector3D& GetAxisZ() const { return z_; }

  // From world into this system (local coordinates of world points).
  MbMatrix3D GetMatrixInto() const;
  // From this system into world (places a local item).
  MbMatrix3D GetMatrixFrom() const;
  MbCartPoint3D PointToLocal(const MbCartPoint3D& world) const;
  MbCartPoint3D PointToWorld(const MbCartPoint3D& local) const;
  MbVector3D VectorToWorld(const MbVector3D& local) const;
  MbVector3D VectorToLocal(const MbVector3D& world) const;
  void Transform(const MbMatrix3D& m);

 private:
  MbCartPoint3D o_;
  MbVector3D x_{1, 0, 0}, y_{0, 1, 0}, z_{0, 0, 1};
};

// Axis: a point and a unit direction.
struct MbAxis3D {
  MbCartPoint3D origin;
  MbVector3D direction{0, 0, 1};
  MbAxis3D() = default;
  MbAxis3D(const MbCartPoint3D& p1, const MbCartPoint3D& p2)
      : origin(p1), direction(Normalized3D(p2 - p1)) {}
};

// Axis-aligned spatial box; starts empty.
struct MbCube {
  MbCartPoint3D pmin{1e300, 1e300, 1e300};
  MbCartPoint3D pmax{-1e300, -1e300, -1e300};
  bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  void SetEmpty() { *this = MbCube(); }
  void Include(const MbCartPoint3D& p);
  void Include(const MbCube& c);
  // Length of the diagonal (0 for an empty box): the box's size measure.
  double GetDiagonal() const;
  bool Intersects(const MbCube& c, double eps) const;
};
