#pragma once
// Path elements: one straight segment (CLineUnit) or one circular arc
// (CArcUnit) of a move, with the geometry that frames, contours and the
// simulation measure and sample. (Their display in the 3D view is added
// beside this geometry.)
//
// Element coordinates are (x, y, z); the plane coordinates are u = z and
// v = x, y lies across the plane. Direction +1 runs clockwise in (u, v), -1
// counter-clockwise. Tolerance: g_Tolerance.
//
// Display (display/UnitDisplay.cpp): an element draws itself as a polyline
// in the 3D view (SetColor) and as the band it sweeps about the NC Z axis
// (Tessellate); both objects are made on first use and owned.
#include <cstdint>
#include <memory>
#include <string>

#include "display/TessellationObject.h"

#include "core/CountedArray.h"

struct UnitPoint {
  double x = 0, y = 0, z = 0;
  double U() const { return z; }
  double V() const { return x; }
};

struct UnitBox {
  double minU = 0, minV = 0, maxU = 0, maxV = 0;
};

class CUnit;
class CCadreISO;
// Makes the NC frame of a line or arc element. The NC frames library
// installs it: the display layer lies below the frames and cannot make them.
using UnitFrameMaker = CCadreISO* (*)(const CUnit& unit);
void SetUnitFrameMaker(UnitFrameMaker maker);

class CUnit {
 public:
  virtual ~CUnit() = default;

  virtual CUnit* Clone() const = 0;
  virtual CUnit* CloneGeometry() const = 0;
  bool IsOverlapping(const CUnit& other) const;
  virtual bool IsSameCarrier(const CUnit&) const { return true; }
  virtual CUnit* Offset(bool useGiven, double distance) const;
  virtual bool ContainsPoint(double, double) const { return false; }
  virtual void Move(double dx, double dy, double dz);
  virtual void Rotate(double px, double py, double c, double s);
  virtual void Intersect(const CUnit* other, CCountedArray<CountedPoint>& points) const;
  virtual double Length2D() const = 0;
  virtual double Length3D() const = 0;
  virtual double Length2DTo(double u, double v) const = 0;
  virtual double Length3DTo(double x, double y, double z) const = 0;
  virtual CountedPoint MidPoint(double u1, double v1, double u2, double v2) const = 0;
  virtual double StartAngle() const { return 0; }
  virtual double EndAngle() const { return 0; }
  virtual double Curvature() const { return 0; }
  virtual UnitBox BoundingBox() const = 0;
  virtual void NearestPoints(double, double, CCountedArray<CountedPoint>&, std::int32_t) const {}
  virtual void FarthestPoints(double, double, CCountedArray<CountedPoint>&, std::int32_t) const {}
  virtual void Discretize2D(CCountedArray<CountedPoint>&, double, bool) const {}
  virtual void Discretize3D(CCountedArray<CountedPoint3D>&, double, bool) const {}
  virtual double AngularTolerance() const;

  // ---- display
  // The polyline in the colour (the settings' highlight or rapid colour for
  // a highlighted or rapid element; the cycle colour as it is). Base: nothing.
  virtual void SetColor(std::int32_t color);
  // The revolved band in the colour (highlight colour when highlighted).
  virtual void Tessellate(std::int32_t color);
  // The element as a host 2D object (arc or segment in the (u, v) plane) in
  // the style (3 for a rapid element below style 4, 7 when highlighted);
  // its id goes to HostObjectId. Nothing when start and end coincide.
  void CreateHostObject(std::int16_t style);
  // The host macro line of the element ("" for the base).
  virtual std::string GetMacroText() const { return {}; }
  // A new NC frame of the element (the caller owns it): a G01/G00 line or a
  // G02/G03 arc in the ZX plane, at the feed in force. Null for the base and
  // while no frame maker is installed (SetUnitFrameMaker).
  class CCadreISO* CreateCadre() const;
  // Take the polyline / the band out of the host view (the meshes stay).
  void HidePolyline();
  void HideFace();
  void Highlight() { Highlighted = true; }
  void Unhighlight() { Highlighted = false; }
  // Visibility of both display objects; the host objects stay.
  void ShowDisplay();
  void HideDisplay();

  void CopyFrom(const CUnit& other);

  // Surface name: one of the shared texts of core/Globals.h, or "".
  const char* SurfaceName = "";
  bool Highlighted = false;
  UnitPoint Start, End, Centre;
  std::int16_t Direction = 1;
  double OffsetDistance = 0, StartExtension = 0, EndExtension = 0;
  std::int32_t HostObjectId = 0;
  bool Rapid = false;
  const CUnit* Source = nullptr;  // not owned
  char Kind = 0;
  // Display objects (null until first drawn); a copy gets its own.
  std::unique_ptr<CTessellationObjectEdge> Polyline;
  std::unique_ptr<CTessellationObjectFace> RevolvedFace;

 protected:
  CUnit() = default;
  CUnit(const CUnit&) = default;
  CUnit& operator=(const CUnit&) = default;
  // Appends a plane point record (u, v, tag, this element or null).
  void AddPoint(CCountedArray<CountedPoint>& a, double u, double v, std::int32_t tag, bool withSelf) const;
};

class CArcUnit : public CUnit {
 public:
  // Turning profile in the ZX half-plane (y = 0, plane index 0).
  CArcUnit(double cz, double cx, double radius, double sz, double sx, double ez, double ex, int direction,
           bool rapid);
  // Spatial: plane coordinates (u, v) and the across coordinates of the ends;
  // the centre takes the start's across coordinate.
  CArcUnit(double cu, double cv, double radius, double su, double sv, double eu, double ev, int direction,
           bool rapid, std::int32_t planeIndex, double sy, double ey);
  CArcUnit(const CArcUnit& other);
  CArcUnit& operator=(const CArcUnit&) = delete;

  CUnit* Clone() const override { return new CArcUnit(*this); }
  CUnit* CloneGeometry() const override;
  bool IsSameCarrier(const CUnit& other) const override;
  CUnit* Offset(bool useGiven, double distance) const override;
  bool ContainsPoint(double u, double v) const override;
  void Move(double dx, double dy, double dz) override;
  void Rotate(double px, double py, double c, double s) override;
  double Length2D() const override { return Length2DTo(End.U(), End.V()); }
  double Length3D() const override { return Length2D(); }
  double Length2DTo(double u, double v) const override;
  double Length3DTo(double x, double y, double z) const override;
  CountedPoint MidPoint(double u1, double v1, double u2, double v2) const override;
  double StartAngle() const override;
  double EndAngle() const override;
  double Curvature() const override { return Direction / Radius; }
  UnitBox BoundingBox() const override;
  void NearestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const override;
  void FarthestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const override;
  void Discretize2D(CCountedArray<CountedPoint>& a, double step, bool countMode) const override;
  void Discretize3D(CCountedArray<CountedPoint3D>& a, double step, bool countMode) const override;
  double AngularTolerance() const override;
  void SetColor(std::int32_t color) override;
  void Tessellate(std::int32_t color) override;
  std::string GetMacroText() const override;

  double StartRadiusAngle() const;
  double EndRadiusAngle() const;
  bool AngleInArc(double angle) const;

  double Radius = 0;
  std::int32_t PlaneIndex = 0;

 private:
  void CandidatePoint(double u, double v, double d, double theta, CCountedArray<CountedPoint>& a,
                      std::int32_t tag, bool& added) const;
};

class CLineUnit : public CUnit {
 public:
  // Turning profile in the ZX half-plane (y = 0).
  CLineUnit(double sz, double sx, double ez, double ex, bool rapid);
  // Spatial: the points as they are.
  CLineUnit(double sx, double sy, double sz, double ex, double ey, double ez, bool rapid);

  CUnit* Clone() const override;
  CUnit* CloneGeometry() const override;
  bool IsSameCarrier(const CUnit& other) const override;
  CUnit* Offset(bool useGiven, double distance) const override;
  bool ContainsPoint(double u, double v) const override;
  double Length2D() const override;
  double Length3D() const override;
  double Length2DTo(double u, double v) const override;
  double Length3DTo(double x, double y, double z) const override;
  CountedPoint MidPoint(double u1, double v1, double u2, double v2) const override;
  double StartAngle() const override { return DirectionAngle(); }
  double EndAngle() const override { return DirectionAngle(); }
  UnitBox BoundingBox() const override;
  void NearestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const override;
  void FarthestPoints(double u, double v, CCountedArray<CountedPoint>& a, std::int32_t tag) const override;
  void Discretize2D(CCountedArray<CountedPoint>& a, double step, bool countMode) const override;
  void Discretize3D(CCountedArray<CountedPoint3D>& a, double step, bool countMode) const override;
  double AngularTolerance() const override;
  void SetColor(std::int32_t color) override;
  void Tessellate(std::int32_t color) override;
  std::string GetMacroText() const override;

  double DirectionAngle() const;

 private:
  CLineUnit() = default;
};
