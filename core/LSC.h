#pragma once
// CLSC: the NC coordinate system, a local coordinate system of the part model
// with its forward and inverse transform. g_LSC is the one of the active
// document.
//
// A system whose axes are not independent (|det| below g_Tolerance) is
// refused: CalcInverse shows "Оси ЛСК вырождены: система координат не
// принята" and marks the record invalid, and the transforms then leave their
// points unchanged (never inf or NaN). A left-handed system (det < 0) is
// accepted and reported with "Определитель ЛСК < 0".

class CLSC {
 public:
  // Origin and the three axis vectors as the host gives them (any lengths):
  // stores them, normalises the axes into the matrix and calls CalcInverse.
  // An axis of length 1e-30 or less leaves its column as it was. Returns
  // the result of CalcInverse. (Reading them from the host's coordinate-
  // system object comes with the host layer; see hostObject.)
  bool SetFromAxes(double ox, double oy, double oz, const double xAxis[3], const double yAxis[3],
                   const double zAxis[3]);
  // sqrt(x^2 + y^2 + z^2) of an axis record (x, y, z, length), stored in its length.
  static double AxisLength(double axis[4]);
  // Determinant and cofactors; false (with the message) for a singular system.
  bool CalcInverse();
  bool IsValid() const { return valid; }
  bool IsLeftHanded() const { return valid && det < 0; }
  // World to NC coordinates and back, in place; false (point unchanged)
  // while the record is not valid.
  bool WorldToLSC(double& x, double& y, double& z) const;
  bool LSCToWorld(double& x, double& y, double& z) const;
  // Back to the empty state of start-up.
  void Clear();

  // The host's coordinate-system object the record was filled from. A
  // neutral placeholder until the host layer exists; not owned here.
  void* hostObject = nullptr;
  double ox = 0, oy = 0, oz = 0;
  double X[4] = {0, 0, 0, 0};  // x, y, z, length
  double Y[4] = {0, 0, 0, 0};
  double Z[4] = {0, 0, 0, 0};
  // Columns are the unit X, Y and Z axes, row by row.
  double M[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double det = 0;
  // C00, C01, C02, C10, C11, C12, C22, C20, C21
  double cof[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

 private:
  bool valid = false;
};

extern CLSC g_LSC;

// Texts of the coordinate-system messages.
extern const char16_t* const kLscSingularText;
extern const char16_t* const kLscLeftHandedText;
