// Spatial curves of the kernel layer: line segments, circular arcs and
// contours of them. Parameter: [0, 1] per curve, proportional to the length;
// a spatial contour of n segments runs over [0, n].
//
// Sense of a spatial arc: positive runs counter-clockwise seen from the tip of
// its plane normal, negative clockwise; 0 counts as positive.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/kernel/MbBase.h"

enum class MbCurve3DKind { Line, Arc };

class MbCurve3D : public MbRefItem {
 public:
  MbCurve3DKind Kind() const { return kind_; }
  virtual MbCurve3D* Duplicate() const = 0;
  double GetTMin() const { return 0.0; }
  double GetTMax() const { return 1.0; }
  double GetTMid() const { return 0.5; }
  virtual void PointOn(double t, MbCartPoint3D& p) const = 0;
  virtual double Length() const = 0;
  MbCartPoint3D GetStart() const {
    MbCartPoint3D p;
    PointOn(0.0, p);
    return p;
  }
  MbCartPoint3D GetEnd() const {
    MbCartPoint3D p;
    PointOn(1.0, p);
    return p;
  }

 protected:
  explicit MbCurve3D(MbCurve3DKind k) : kind_(k) {}
  MbCurve3DKind kind_;
};

class MbLineSegment3D : public MbCurve3D {
 public:
  MbLineSegment3D(const MbCartPoint3D& p1, const MbCartPoint3D& p2)
      : MbCurve3D(MbCurve3DKind::Line), p1_(p1), p2_(p2) {}
  MbCurve3D* Duplicate() const override { return new MbLineSegment3D(*this); }
  void PointOn(double t, MbCartPoint3D& p) const override;
  double Length() const override;

 private:
  MbCartPoint3D p1_, p2_;
};

class MbArc3D : public MbCurve3D {
 public:
  // Arc about the centre from p1 to p2 in the plane through the centre with
  // the given normal. The radius is the distance from the centre to p1; an
  // end off the plane (or off the radius) is reached by a linear drift along
  // the normal and the radius, so both ends are exact. Coinciding angles give
  // a full turn. A zero normal is taken as (0, 0, 1).
  MbArc3D(const MbCartPoint3D& centre, const MbCartPoint3D& p1, const MbCartPoint3D& p2, int sense,
          const MbVector3D& normal = MbVector3D(0, 0, 1));
  MbCurve3D* Duplicate() const override { return new MbArc3D(*this); }
  void PointOn(double t, MbCartPoint3D& p) const override;
  double Length() const override;
  const MbCartPoint3D& GetCentre() const { return c_; }
  double GetRadius() const { return r_; }
  double Sweep() const { return sweep_; }  // signed, about the normal
  const MbVector3D& Normal() const { return n_; }
  const MbVector3D& XDir() const { return x_; }

 private:
  MbCartPoint3D c_, p1_, p2_;
  MbVector3D n_, x_, y_;
  double r_ = 0, r2_ = 0, sweep_ = 0, h1_ = 0, h2_ = 0;
};

class MbContour3D : public MbRefItem {
 public:
  MbContour3D() = default;
  explicit MbContour3D(const std::vector<MbCurve3D*>& curves);  // takes the curves
  MbContour3D(const MbContour3D& other);
  MbContour3D& operator=(const MbContour3D&) = delete;
  ~MbContour3D() override;
  void AddSegment(MbCurve3D* c) {
    if (c) segs_.push_back(c);
  }
  size_t GetSegmentsCount() const { return segs_.size(); }
  const MbCurve3D* GetSegment(size_t i) const { return i < segs_.size() ? segs_[i] : nullptr; }
  double GetTMin() const { return 0.0; }
  double GetTMax() const { return static_cast<double>(segs_.size()); }
  void PointOn(double t, MbCartPoint3D& p) const;
  double Length() const;
  // Consecutive segments meet within eps (each coordinate).
  bool CheckConnection(double eps) const;

 private:
  std::vector<MbCurve3D*> segs_;
};

// Axes of a placement with the given Z direction, X and Y chosen by the
// kernel (right-handed, unit). False and nothing written for a zero vector.
bool MbPlacementAxes(const MbVector3D& zDir, MbVector3D& xAxis, MbVector3D& yAxis, MbVector3D& zAxis);
