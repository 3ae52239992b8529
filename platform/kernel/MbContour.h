// Planar contour of the kernel layer: an ordered chain of line segments and
// arcs that owns its segments.
//
// Parameter: segment i covers [i, i + 1] (see MbCurve.h); a contour of n
// segments runs over [0, n]. A closed contour takes parameters modulo n; an
// open one clamps them to [0, n].
//
// Open contours: the oriented area, the orientation, the integral values and
// the point classification treat an open contour as closed by the straight
// chord from its end back to its start (the chord is not part of the contour
// for the on-test and for distances).
//
// Queries allocate nothing per point; crossings and self-crossings prefilter
// segment pairs by boxes in a sweep over x.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/kernel/MbCurve.h"

// Answer of a point classification.
enum MbLocation { mbOutside = -1, mbOn = 0, mbInside = 1 };

// Values of the planar integral properties (MbContour::IntegralValues).
enum MbIntegral {
  mbCentreX = 0,      // centroid x of the enclosed region
  mbCentreY = 1,      // centroid y
  mbArea = 2,         // absolute enclosed area
  mbPerimeter = 3,    // length of the contour
  mbSxx = 4,          // second moment about the centroid: integral of (x - cx)^2
  mbSyy = 5,          // integral of (y - cy)^2
  mbSxy = 6,          // integral of (x - cx)(y - cy)
  mbMomentMax = 7,    // principal second moments (largest, smallest)
  mbMomentMin = 8,
  mbGyrationMax = 9,  // sqrt(moment / area)
  mbGyrationMin = 10,
  mbAxisAngle = 11,   // angle in [0, pi) of the principal axis of the greatest extent
  mbIntegralCount = 12
};

class MbContour : public MbRefItem {
 public:
  MbContour() = default;
  // Takes the curves themselves (no copies).
  explicit MbContour(const std::vector<MbCurve*>& curves);
  MbContour(const MbContour& other);
  MbContour& operator=(const MbContour&) = delete;
  ~MbContour() override;

  MbContour* Duplicate() const { return new MbContour(*this); }

  // Segments ---------------------------------------------------------------
  size_t GetSegmentsCount() const { return segs_.size(); }
  const MbCurve* GetSegment(size_t i) const { return i < segs_.size() ? segs_[i] : nullptr; }
  // Changing a segment through this pointer needs InvalidateCache().
  MbCurve* SetSegment(size_t i) { return i < segs_.size() ? segs_[i] : nullptr; }
  void AddSegment(MbCurve* c);                // takes ownership
  void InsertSegment(size_t i, MbCurve* c);   // takes ownership
  MbCurve* DetachSegment(size_t i);           // caller owns the result
  void DeleteSegments();
  void InvalidateCache() { cacheValid_ = false; }

  // Shape ---------------------------------------------------------------
  bool IsEmpty() const { return segs_.empty(); }
  // Start and end coincide within the point precision (a single full circle is closed).
  bool IsClosed() const;
  // Consecutive segments meet within eps (and, when closed, the last meets the first).
  bool CheckConnection(double eps) const;
  const MbCartPoint* StartPoint() const { return segs_.empty() ? nullptr : &segs_.front()->GetStart(); }
  const MbCartPoint* EndPoint() const { return segs_.empty() ? nullptr : &segs_.back()->GetEnd(); }

  // Parameters ------------------------------------------------------------
  double GetTMin() const { return 0.0; }
  double GetTMax() const { return static_cast<double>(segs_.size()); }
  double GetTMid() const { return 0.5 * GetTMax(); }
  // Segment index and local parameter of a contour parameter.
  size_t Locate(double t, double& local) const;
  void PointOn(double t, MbCartPoint& p) const;
  void Tangent(double t, MbVector& v) const;
  double Curvature(double t) const;
  // Parameter at the arc length s from the start (clamped to the contour).
  double ParamAtLength(double s) const;
  double LengthToParam(double t) const;

  // Measures ---------------------------------------------------------------
  double Length() const;
  const MbRect& GetBox() const;
  void AddYourGabaritTo(MbRect& r) const { r.Include(GetBox()); }
  // Twice the oriented area (chord-closed when open); positive counter-clockwise.
  double DoubleOrientedArea() const;
  double OrientedArea() const { return 0.5 * DoubleOrientedArea(); }
  // +1 counter-clockwise, -1 clockwise, 0 for no area at all.
  int Orientation() const;
  // Fills values[mbIntegralCount] (see MbIntegral). False for an empty contour
  // (all 0) or one that encloses no area: then the perimeter and, as centre,
  // the centre of mass of the curve itself are set, the rest 0.
  bool IntegralValues(double values[mbIntegralCount]) const;

  // Point queries -----------------------------------------------------------
  double NearestParam(const MbCartPoint& p, double* dist = nullptr) const;
  double DistanceToPoint(const MbCartPoint& p) const;
  // 1 inside, 0 on (closer than eps), -1 outside; by the non-zero winding rule.
  MbLocation PointClassification(const MbCartPoint& p, double eps) const;
  // Winding number of the (chord-closed) contour about p; p must not be on it.
  int WindingNumber(const MbCartPoint& p) const;

  // Changes in place ---------------------------------------------------------
  void Inverse();
  // Closed contour: start at parameter t (the segment there is split).
  void SetStartParam(double t);
  void Move(const MbVector& v);
  // Rounds every corner (a tangent break at a vertex) with an arc of radius r
  // tangent to both neighbours; a corner whose fillet would not fit on its
  // two segments is left sharp. Returns the number of corners rounded.
  int FilletCorners(double r, double eps);

  // New contours (caller owns) ---------------------------------------------
  // The piece from t1 to t2: sense >= 0 forward (a closed contour wraps past
  // its end when t2 < t1), sense < 0 backward from t1 down to t2 (the piece
  // runs reversed). Null for an empty contour or a piece of zero length.
  MbContour* Trimmed(double t1, double t2, int sense) const;
  // Rebuilt copy: segments shorter than eps dropped, gaps up to eps closed,
  // consecutive collinear lines and consecutive arcs of one circle and sense
  // merged. A line joined of many keeps every vertex it replaces within eps
  // of it (a finely drawn curve stays a curve). Null when nothing is left.
  MbContour* Rebuilt(double eps) const;

  // Relations ---------------------------------------------------------------
  // Meeting points with another contour (parameters t1 on this, t2 on the
  // other), in order of t1. With withTouches clear tangential contacts and
  // overlaps are left out. A point where two consecutive segments of either
  // contour meet the other is reported once.
  void Intersect(const MbContour& other, double eps, bool withTouches, std::vector<MbCrossing>& out) const;
  // Points where the contour meets itself away from the joints of
  // consecutive segments (and of the last and first of a closed contour).
  void SelfIntersect(double eps, std::vector<MbCrossing>& out) const;
  bool HasSelfIntersections(double eps) const;
  // Distance between the nearest points of the two contours (0 when they meet).
  double DistanceToContour(const MbContour& other, double eps) const;
  // Relation of other to this (this taken as a closed region):
  //   1  other lies inside this, nowhere within eps of it;
  //   0  other lies inside or on this and touches it (within eps) somewhere;
  //      equal contours give 0;
  //  -1  some part of other lies outside this (also when they cross).
  int ContourInside(const MbContour& other, double eps) const;
  // Same point set within eps (start, direction and segment split ignored).
  bool IsSame(const MbContour& other, double eps) const;
  // Proximity: the contours come within d of each other. A contour that
  // crosses the other counts as near only when crossingsCount is set.
  bool IsNear(const MbContour& other, double d, double eps, bool crossingsCount) const;
  // Shape test: true when the contour is unusable as a region boundary:
  // empty, enclosing (almost) no area, i.e. |area| <= eps * length (a path
  // that runs out and back), or, with checkCrossings set, crossing itself.
  bool IsDefective(double eps, bool checkCrossings) const;

 private:
  void UpdateCache() const;
  void CheckCache() const {
    if (!cacheValid_) UpdateCache();
  }
  std::vector<MbCurve*> segs_;
  mutable bool cacheValid_ = false;
  mutable MbRect box_;
  mutable double length_ = 0;
  mutable std::vector<double> cumLen_;      // length up to the start of segment i
  mutable std::vector<unsigned> byLeft_;    // segment indices sorted by box left
};
