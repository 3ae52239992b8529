/*
 * Does the arithmetic for affine matrices, orthonormal placements and axis-aligned boxes. A matrix
 * keeps its linear part in columns 0 to 2 and its translation in column 3; points take both,
 * vectors the linear part alone. Placements given by axes pass through one constructor that makes
 * the axes unit and mutually normal, so conversion between local and world needs dot products and
 * sums, with no general inverse. Degenerate axes and empty boxes get defined fallback results
 * instead of errors.
 */
#include "platform/kernel/MbSpace.h"

#include <algorithm>

MbVector3D Normalized3D(const MbVector3D& v) {
  double l = Length3D(v);
  // Squaring in the length underflows for tiny vectors: components near 1e-170 give length 0, so
  // they too come back as zero.
  if (l < 1e-300) return {0, 0, 0};
  return {v.x / l, v.y / l, v.z / l};
}

double Distance3D(const MbCartPoint3D& a, const MbCartPoint3D& b) { return Length3D(a - b); }

MbMatrix3D::MbMatrix3D() {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m_[r][c] = (r == c) ? 1.0 : 0.0;
}

MbMatrix3D MbMatrix3D::Translation(const MbVector3D& v) {
  MbMatrix3D m;
  m.m_[0][3] = v.x;
  m.m_[1][3] = v.y;
  m.m_[2][3] = v.z;
  return m;
}

MbMatrix3D MbMatrix3D::Rotation(const MbCartPoint3D& o, const MbVector3D& direction, double angle) {
  MbVector3D d = Normalized3D(direction);
  MbMatrix3D m;
  if (Length3D(d) == 0.0) return m;
  double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  double x = d.x, y = d.y, z = d.z;
  // For Z and a quarter turn (c = 0, s = 1, t = 1) the first column is (0, 1, 0): X turns to Y.
  double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                    {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                    {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  double p[3] = {o.x, o.y, o.z};
  for (int i = 0; i < 3; ++i) {
    // The translation is o - R o, which keeps the axis in place: for o = (1, 0, 0) and a quarter
    // turn about Z it is (1, -1, 0).
    double tr = p[i];
    for (int j = 0; j < 3; ++j) {
      m.m_[i][j] = r[i][j];
      tr -= r[i][j] * p[j];
    }
    m.m_[i][3] = tr;
  }
  return m;
}

// One eps bounds both the unitless linear entries and the translation; a difference equal to it
// passes.
bool MbMatrix3D::IsIdentity(double eps) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(m_[r][c] - ((r == c) ? 1.0 : 0.0)) > eps) return false;
  return true;
}

MbCartPoint3D MbMatrix3D::TransformPoint(const MbCartPoint3D& p) const {
  return {m_[0][0] * p.x + m_[0][1] * p.y + m_[0][2] * p.z + m_[0][3],
          m_[1][0] * p.x + m_[1][1] * p.y + m_[1][2] * p.z + m_[1][3],
          m_[2][0] * p.x + m_[2][1] * p.y + m_[2][2] * p.z + m_[2][3]};
}

MbVector3D MbMatrix3D::TransformVector(const MbVector3D& v) const {
  return {m_[0][0] * v.x + m_[0][1] * v.y + m_[0][2] * v.z,
          m_[1][0] * v.x + m_[1][1] * v.y + m_[1][2] * v.z,
          m_[2][0] * v.x + m_[2][1] * v.y + m_[2][2] * v.z};
}

MbMatrix3D MbMatrix3D::operator*(const MbMatrix3D& o) const {
  MbMatrix3D r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The unstored fourth row is 0 0 0 1, so this matrix's own translation enters column 3
      // alone.
      double v = (j == 3) ? m_[i][3] : 0.0;
      for (int k = 0; k < 3; ++k) v += m_[i][k] * o.m_[k][j];
      r.m_[i][j] = v;
    }
  }
  return r;
}

MbMatrix3D MbMatrix3D::Inverted(bool* ok) const {
  const double(*a)[4] = m_;
  double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  MbMatrix3D r;
  // The limit is absolute and tiny: a uniform scale of 0.001 has determinant 1e-9 and still
  // inverts.
  if (std::fabs(det) < 1e-300) {
    if (ok) *ok = false;
    return r;
  }
  double inv[3][3];
  inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  for (int i = 0; i < 3; ++i) {
    double t = 0;
    for (int j = 0; j < 3; ++j) {
      r.m_[i][j] = inv[i][j];
      // The inverse's translation is -inv * t: scale 2 with shift 4 gives scale 0.5 with shift -2.
      t -= inv[i][j] * a[j][3];
    }
    r.m_[i][3] = t;
  }
  if (ok) *ok = true;
  return r;
}

MbPlacement3D::MbPlacement3D() = default;

MbPlacement3D::MbPlacement3D(const MbCartPoint3D& origin, const MbVector3D& axisZ,
                             const MbVector3D& axisX)
    : o_(origin) {
  MbVector3D z = Normalized3D(axisZ);
  if (Length3D(z) == 0.0) z = {0, 0, 1};
  // Removing the part along Z relies on z being unit already: Z = (0, 0, 1) and X = (3, 0, 4)
  // leave (3, 0, 0).
  MbVector3D x = axisX + z * (-Dot3D(axisX, z));
  x = Normalized3D(x);
  // A normalized vector has length about 1 or exactly 0, so 0.5 separates the two cases.
  if (Length3D(x) < 0.5) {
    // Any direction normal to Z.
    MbVector3D helper = std::fabs(z.x) < 0.9 ? MbVector3D(1, 0, 0) : MbVector3D(0, 1, 0);
    x = Normalized3D(helper + z * (-Dot3D(helper, z)));
  }
  z_ = z;
  x_ = x;
  y_ = Cross3D(z_, x_);
}

MbPlacement3D MbPlacement3D::ThroughPoints(const MbCartPoint3D& p0, const MbCartPoint3D& p1,
                                           const MbCartPoint3D& p2) {
  MbVector3D x = p1 - p0;
  // Collinear points give a zero product here, and the constructor then falls back to world Z.
  MbVector3D z = Cross3D(x, p2 - p0);
  return MbPlacement3D(p0, z, x);
}

MbMatrix3D MbPlacement3D::GetMatrixFrom() const {
  MbMatrix3D m;
  const MbVector3D* ax[3] = {&x_, &y_, &z_};
  for (int c = 0; c < 3; ++c) {
    m.SetEl(0, c, ax[c]->x);
    m.SetEl(1, c, ax[c]->y);
    m.SetEl(2, c, ax[c]->z);
  }
  m.SetEl(0, 3, o_.x);
  m.SetEl(1, 3, o_.y);
  m.SetEl(2, 3, o_.z);
  return m;
}

MbMatrix3D MbPlacement3D::GetMatrixInto() const {
  MbMatrix3D m;
  // The axes become rows: the transpose inverts an orthonormal frame. With world axes and origin
  // (5, 0, 0) the X shift is -5.
  const MbVector3D* ax[3] = {&x_, &y_, &z_};
  MbVector3D o(o_.x, o_.y, o_.z);
  for (int r = 0; r < 3; ++r) {
    m.SetEl(r, 0, ax[r]->x);
    m.SetEl(r, 1, ax[r]->y);
    m.SetEl(r, 2, ax[r]->z);
    m.SetEl(r, 3, -Dot3D(*ax[r], o));
  }
  return m;
}

MbCartPoint3D MbPlacement3D::PointToLocal(const MbCartPoint3D& w) const {
  MbVector3D d = w - o_;
  return {Dot3D(d, x_), Dot3D(d, y_), Dot3D(d, z_)};
}

MbCartPoint3D MbPlacement3D::PointToWorld(const MbCartPoint3D& l) const {
  return o_ + (x_ * l.x + y_ * l.y + z_ * l.z);
}

MbVector3D MbPlacement3D::VectorToWorld(const MbVector3D& l) const { return x_ * l.x + y_ * l.y + z_ * l.z; }

MbVector3D MbPlacement3D::VectorToLocal(const MbVector3D& w) const {
  return {Dot3D(w, x_), Dot3D(w, y_), Dot3D(w, z_)};
}

void MbPlacement3D::Transform(const MbMatrix3D& m) {
  MbCartPoint3D o = m.TransformPoint(o_);
  // Y is not carried over but rebuilt from Z and X, so scaling is dropped and even a mirroring
  // matrix leaves a right-handed system.
  MbVector3D z = m.TransformVector(z_), x = m.TransformVector(x_);
  *this = MbPlacement3D(o, z, x);
}

void MbCube::Include(const MbCartPoint3D& p) {
  pmin.x = std::min(pmin.x, p.x);
  pmin.y = std::min(pmin.y, p.y);
  pmin.z = std::min(pmin.z, p.z);
  pmax.x = std::max(pmax.x, p.x);
  pmax.y = std::max(pmax.y, p.y);
  pmax.z = std::max(pmax.z, p.z);
}

void MbCube::Include(const MbCube& c) {
  // An empty box's corners are at 1e300 and -1e300; including them would stretch this box over
  // everything.
  if (c.IsEmpty()) return;
  Include(c.pmin);
  Include(c.pmax);
}

double MbCube::GetDiagonal() const { return IsEmpty() ? 0.0 : Distance3D(pmin, pmax); }

bool MbCube::Intersects(const MbCube& c, double eps) const {
  if (IsEmpty() || c.IsEmpty()) return false;
  return !(c.pmin.x > pmax.x + eps || c.pmax.x < pmin.x - eps || c.pmin.y > pmax.y + eps ||
           c.pmax.y < pmin.y - eps || c.pmin.z > pmax.z + eps || c.pmax.z < pmin.z - eps);
}
