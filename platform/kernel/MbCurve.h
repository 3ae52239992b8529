// Planar curves of the kernel layer: exact line segments and circular arcs.
//
// Parameterisation (shared by every query of curves and contours): a curve's
// parameter runs over [0, 1] from its start to its end and is proportional to
// the arc length (a line is linear in its points, an arc linear in its angle).
// A contour of n segments runs over [0, n]: segment i covers [i, i + 1].
//
// Sense of arcs: a positive sweep runs counter-clockwise (seen from +Z), a
// negative one clockwise. A full circle has a sweep of +-2 pi and starts and
// ends at the same point.
#pragma once

#include "platform/kernel/MbBase.h"

enum class MbCurveKind { Line, Arc };

class MbCurve : public MbRefItem {
 public:
  MbCurveKind Kind() const { return kind_; }
  bool IsStraight() const { return kind_ == MbCurveKind::Line; }
  virtual MbCurve* Duplicate() const = 0;

  double GetTMin() const { return 0.0; }
  double GetTMax() const { return 1.0; }
  double GetTMid() const { return 0.5; }
  const MbCartPoint& GetStart() const { return p0_; }
  const MbCartPoint& GetEnd() const { return p1_; }
  const MbRect& GetBox() const { return box_; }

  // Point and unit tangent (direction of travel) at parameter t in [0, 1].
  virtual void PointOn(double t, MbCartPoint& p) const = 0;
  virtual void Tangent(double t, MbVector& v) const = 0;
  virtual double Length() const = 0;
  // Signed curvature: +1/R on counter-clockwise arcs, -1/R clockwise, 0 lines.
  virtual double Curvature(double t) const = 0;
  // A full circle is the only closed curve.
  virtual bool IsClosed() const = 0;
  // Reverses the direction of travel; the parameter t becomes 1 - t.
  virtual void Inverse() = 0;
  // Keeps the piece from t1 to t2 (0 <= t1 < t2 <= 1).
  virtual void Trim(double t1, double t2) = 0;
  // Parameter of the nearest point and its distance.
  virtual double NearestParam(const MbCartPoint& p, double& dist) const = 0;
  // The distance of NearestParam alone.
  virtual double DistanceToPoint(const MbCartPoint& p) const {
    double d = 0;
    NearestParam(p, d);
    return d;
  }
  virtual void Move(const MbVector& v) = 0;
  // Signed contribution to twice the enclosed area of a loop (shoelace term).
  virtual double DoubleAreaTerm() const = 0;

 protected:
  explicit MbCurve(MbCurveKind k) : kind_(k) {}
  MbCurveKind kind_;
  MbCartPoint p0_, p1_;
  MbRect box_;
};

class MbLineSegment : public MbCurve {
 public:
  MbLineSegment(const MbCartPoint& p1, const MbCartPoint& p2);
  MbCurve* Duplicate() const override { return new MbLineSegment(*this); }
  void PointOn(double t, MbCartPoint& p) const override;
  void Tangent(double t, MbVector& v) const override;
  double Length() const override { return len_; }
  double Curvature(double) const override { return 0.0; }
  bool IsClosed() const override { return false; }
  void Inverse() override;
  void Trim(double t1, double t2) override;
  double NearestParam(const MbCartPoint& p, double& dist) const override;
  void Move(const MbVector& v) override;
  double DoubleAreaTerm() const override;
  void SetPoints(const MbCartPoint& p1, const MbCartPoint& p2);

 private:
  void Update();
  double len_ = 0;
};

class MbArc : public MbCurve {
 public:
  // Full circle of the centre and radius, starting at angle 0, counter-clockwise.
  MbArc(const MbCartPoint& centre, double radius);
  // Arc from p1 to p2 about the centre; sense >= 0 counter-clockwise, negative
  // clockwise (an element of direction 0 is a counter-clockwise arc). Coinciding ends (same angle) give a full circle starting there.
  MbArc(const MbCartPoint& centre, double radius, const MbCartPoint& p1, const MbCartPoint& p2,
        int sense);
  MbCurve* Duplicate() const override { return new MbArc(*this); }
  void PointOn(double t, MbCartPoint& p) const override;
  void Tangent(double t, MbVector& v) const override;
  double Length() const override { return radius_ * std::fabs(sweep_); }
  double Curvature(double) const override { return sweep_ > 0 ? 1.0 / radius_ : -1.0 / radius_; }
  bool IsClosed() const override { return full_; }
  void Inverse() override;
  void Trim(double t1, double t2) override;
  double NearestParam(const MbCartPoint& p, double& dist) const override;
  // NearestParam's distance without the point's angle: whether the point
  // lies within the sweep is told by its side of the end radii.
  double DistanceToPoint(const MbCartPoint& p) const override;
  void Move(const MbVector& v) override;
  double DoubleAreaTerm() const override;

  const MbCartPoint& GetCentre() const { return centre_; }
  double GetRadius() const { return radius_; }
  // Changes the radius about the same centre, keeping the angles.
  void SetRadius(double r);
  double StartAngle() const { return a0_; }
  double Sweep() const { return sweep_; }
  int Sense() const { return sweep_ > 0 ? 1 : -1; }
  // Parameter of the angle when the angle lies within the sweep widened by
  // angTol at both ends (result clamped to [0, 1]); -1 otherwise.
  double ParamOfAngle(double angle, double angTol) const;
  // Replaces the start or end point (a small snap within tolerance); the
  // angles follow the new point.
  void SetStartPoint(const MbCartPoint& p);
  void SetEndPoint(const MbCartPoint& p);

 private:
  void Update();
  void CloseIfWhole();
  MbCartPoint centre_;
  double radius_ = 0;
  double a0_ = 0;     // start angle
  double sweep_ = 0;  // signed
  bool full_ = false;
};

// One meeting point of two curves.
struct MbCrossing {
  double t1 = 0;  // parameter on the first curve or contour
  double t2 = 0;  // parameter on the second
  MbCartPoint p;
  bool touch = false;  // tangential contact or the end of an overlap
};

// Meeting points of two curves within tol, at most 4 (the ends of an overlap
// are reported as touches, as are tangential contacts). Returns the count.
int IntersectCurves(const MbCurve& a, const MbCurve& b, double tol, MbCrossing out[4]);

// Distance between two curves (0 when they meet within tol).
double CurvesDistance(const MbCurve& a, const MbCurve& b, double tol);

// Angle helpers.
double NormalizeAngle(double a);  // into [0, 2 pi)
