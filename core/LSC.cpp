/*
 * Builds the NC system from an origin and axes and converts points both ways. SetFromAxes fills
 * the matrix, and CalcInverse must follow any change of it, since it computes the determinant and
 * cofactors for the way back and sets valid, without which both transforms refuse.
 */
#include "core/LSC.h"

#include <cmath>

#include "core/CoreMessages.h"
#include "core/Globals.h"

CLSC g_LSC;

const char16_t* const kLscSingularText = u"Оси ЛСК вырождены: система координат не принята";
const char16_t* const kLscLeftHandedText = u"Определитель ЛСК < 0";

double CLSC::AxisLength(double a[4]) {
  a[3] = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return a[3];
}

bool CLSC::SetFromAxes(double x0, double y0, double z0, const double xa[3], const double ya[3],
                       const double za[3]) {
  ox = x0;
  oy = y0;
  oz = z0;
  double* axes[3] = {X, Y, Z};
  const double* in[3] = {xa, ya, za};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) axes[k][i] = in[k][i];
    double l = AxisLength(axes[k]);
    if (l > 1e-30)
      for (int i = 0; i < 3; ++i) M[i * 3 + k] = axes[k][i] / l;
  }
  return CalcInverse();
}

bool CLSC::CalcInverse() {
  const double* m = M;
  det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
        m[2] * (m[3] * m[7] - m[4] * m[6]);
  double c00 = m[4] * m[8] - m[5] * m[7], c01 = -(m[3] * m[8] - m[5] * m[6]), c02 = m[3] * m[7] - m[4] * m[6];
  double c10 = -(m[1] * m[8] - m[2] * m[7]), c11 = m[0] * m[8] - m[2] * m[6], c12 = -(m[0] * m[7] - m[1] * m[6]);
  double c20 = m[1] * m[5] - m[2] * m[4], c21 = -(m[0] * m[5] - m[2] * m[3]), c22 = m[0] * m[4] - m[1] * m[3];
  // C22 is stored ahead of C20 and C21, so LSCToWorld reads its third row as 7, 8, 6.
  double c[9] = {c00, c01, c02, c10, c11, c12, c22, c20, c21};
  for (int i = 0; i < 9; ++i) cof[i] = c[i];
  // A NaN determinant would pass the negated comparison, so isfinite has to reject it.
  valid = std::isfinite(det) && !(std::fabs(det) < g_Tolerance);
  if (!valid) {
    ShowCoreMessage(kLscSingularText);
    return false;
  }
  // A left-handed system is only reported, as the inverse works with a negative determinant too.
  if (det < 0) ShowCoreMessage(kLscLeftHandedText);
  return true;
}

bool CLSC::WorldToLSC(double& x, double& y, double& z) const {
  if (!valid) return false;
  double dx = x - ox, dy = y - oy, dz = z - oz;
  x = dx * M[0] + dy * M[3] + dz * M[6];
  y = dx * M[1] + dy * M[4] + dz * M[7];
  z = dx * M[2] + dy * M[5] + dz * M[8];
  return true;
}

bool CLSC::LSCToWorld(double& x, double& y, double& z) const {
  if (!valid) return false;
  // Every row needs the old values, and x is overwritten first.
  double px = x, py = y, pz = z;
  x = (cof[0] * px + cof[1] * py + cof[2] * pz) / det + ox;
  y = (cof[3] * px + cof[4] * py + cof[5] * pz) / det + oy;
  z = (cof[7] * px + cof[8] * py + cof[6] * pz) / det + oz;
  return true;
}

void CLSC::Clear() { *this = CLSC(); }
