// Private to the kernel layer's .cpp files: where a point of a face's
// parameters lies as far as the face's parameter box alone tells, so that the
// faces' own sections need not ask the face's classifier there.
//
// A point off the box of the face's parameter curves (MbFaceDomain::UVBounds)
// by more than a margin, and on a periodic surface off the box's copies a
// period apart as well (which the classifiers read it by), keeps off every
// curve and is out of the face. Where the face's curves all run along the
// sides of their rectangle, each side once and the whole wire about it the
// way the face's outer wire turns (a rectangle of iso-parameter edges:
// blends, walls, the faces of swept solids), a point inside the rectangle by
// more than the margin is in the face, and a point on a side (within a small
// fraction of the classifiers' tolerance of its curve) and inside the
// rectangle along it is on the face's boundary. Nearer the sides or the
// corners, and everywhere else, the box does not tell: the classifier is
// asked.
//
// The margin is far wider than the bands within which the classifiers put a
// point on the boundary (1e-9 in the parameters, 1e-7 on the surface for the
// boundary's own curves, which ask the polygons nearer), so the answers are
// theirs.
#pragma once

#include "platform/kernel/MbFaceDomain.h"

class MbFaceBoxStates {
 public:
  // The answer where the box does not tell.
  static constexpr int kUntold = -2;

  // Without rectangles the face's curves are not read and only the points
  // off the box are told: for a face on a plane, whose edges often keep no
  // parameter curves (each is projected again whenever asked for) and whose
  // points the boundary's own curves classify cheaply.
  explicit MbFaceBoxStates(const MbFaceDomain& domain, bool rectangles = true);

  // 1 in the face, 0 out of it, -1 on its boundary, kUntold where the box
  // does not tell.
  int State(double u, double v) const;
  // Whether the face's curves bound the box itself (read on first need).
  bool Rectangle() const;

 private:
  const MbFaceDomain& domain_;
  double u0_ = 0, u1_ = 0, v0_ = 0, v1_ = 0;
  double periodU_ = 0, periodV_ = 0;  // of the surface, 0 where it has none
  double marginU_ = 0, marginV_ = 0;
  mutable int rectangle_ = -1;  // unread, 0 or 1
  // the rectangle of the curves' own ends (where rectangle_ is 1)
  mutable double ru0_ = 0, ru1_ = 0, rv0_ = 0, rv1_ = 0;
};
