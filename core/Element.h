#pragma once
// CElement: one piece of a 2D or 2.5D contour or one step of a toolpath: a
// line 'L', an arc 'A' or a full circle 'C'; in toolpaths also a feed change
// 'F', a dwell 'P' or a spindle-and-feed change 'R'; '0' after a reset.
//
// Arc direction: +1 turns clockwise (written as G02), -1 counter-clockwise.
// The element makes its path element (CLineUnit or CArcUnit) on first need
// and owns it; every change of its geometry drops it, so lengths and samples
// always follow the current geometry.
#include <cstdint>

#include "core/NodeList.h"

class CUnit;

class CElement {
 public:
  CElement() = default;
  ~CElement() { ReleaseUnit(); }
  // Copies go through Copy and Clone (the path element is never shared).
  CElement(const CElement&) = delete;
  CElement& operator=(const CElement&) = delete;

  CElement* Init(double sx, double sy, double sz, double ex, double ey, double ez, char type,
                 unsigned char isSour);
  // Every field to its empty value; an existing path element is freed.
  void Reset();
  // Every field of the source except the path element (this element's own is
  // freed, the copy makes a new one on need). Nothing for itself.
  CElement* Copy(const CElement* src);
  CElement* Clone() const;
  // Frees the path element (any type).
  void ReleaseUnit();

  void Move(double dx, double dy, double dz);
  void MoveKeepLevel(double dx, double dy, double dz, double level);
  void Rotate(double cx, double cy, double c, double s);
  void Reverse();
  bool IsDegenerate() const;
  double Length();
  double ChordLength2() const;
  void MidPoint(double& x, double& y) const;
  void MidPoint3D(double& x, double& y, double& z) const;
  void CachePoints();
  bool AngleInArc(double angle) const;
  bool ContainsPoint(double x, double y);
  bool SameGeometry(const CElement* other) const;
  CElement* SplitAt(double x, double y);
  CElement* SplitAt3D(double x, double y, double z);
  // Appends one new CountedPoint3D (x, y, 0, tag 0) per sample to the list;
  // the caller frees the records.
  void SamplePoints(double step, CNodeList& points);
  double StartTangent() const;
  double EndTangent() const;

  // The path element, made on first need for 'L' and 'A' (null otherwise).
  CUnit* Unit();
  bool HasUnit() const { return unit != nullptr; }

  char type = '0';
  double cx = 0, cy = 0, cz = 0;
  double sx = 0, sy = 0, sz = 0;
  double ex = 0, ey = 0, ez = 0;
  double radius = 0;
  std::int32_t direction = 0;
  double spindle = 0;
  double feed = -1.0;
  unsigned char isSour = 0;
  std::int32_t lead = 0;
  std::int32_t plane = 0;
  // marks: approximation, descent, link, pass
  unsigned char markApprox = 0, markDescent = 0, markLink = 0, markPass = 0;
  void* ref = nullptr;
  double cacheSx = 0, cacheSy = 0, cacheEx = 0, cacheEy = 0, cacheMx = 0, cacheMy = 0;
  unsigned char cached = 0;
  void* sourceFace = nullptr;  // kernel face, not owned

 private:
  CUnit* unit = nullptr;
};

// True when no coordinate differs by more than g_Tolerance.
bool PointsEqual3D(double x1, double y1, double z1, double x2, double y2, double z2);
