// Edges of a solid's face shell and the sheet operations built on them:
// free edges, the face an edge bounds, the ends and points of its curve, the
// extension of a sheet past a run of its free edges, cap sheets spanned by a
// closed run of edges, offset sheets of faces, merging of faces that lie on
// one surface, and sheets reduced to some of their faces.
//
// Edge records belong to an edge set made from one solid; the set keeps a
// private reference to the solid's shape, so its edges stay valid while the
// set lives, whatever happens to the solid.
#pragma once

#include <memory>
#include <vector>

#include "platform/kernel/MbSolid.h"

struct MbEdgeData;

class MbCurveEdge {
 public:
  ~MbCurveEdge();
  MbCurveEdge(const MbCurveEdge&) = delete;
  MbCurveEdge& operator=(const MbCurveEdge&) = delete;

  // Begin and end of the edge's curve (world coordinates).
  const MbCartPoint3D& GetBegin() const { return begin_; }
  const MbCartPoint3D& GetEnd() const { return end_; }
  // The curve closes on itself (a full circle).
  bool IsClosed() const { return closed_; }
  bool IsStraight() const { return straight_; }
  // The curve lies in one plane (lines, circles, planar free-form curves).
  bool IsPlanar() const { return planar_; }
  // Indices of the solid's faces on either side; -1 when there is none.
  int PlusFace() const { return plus_; }
  int MinusFace() const { return minus_; }
  // The edge's face: its plus face, else its minus face.
  int Face() const { return plus_ >= 0 ? plus_ : minus_; }
  bool IsFree() const { return plus_ < 0 || minus_ < 0; }
  // The edge runs against its curve in its face's boundary loop.
  bool IsReversedInFace() const { return reversed_; }
  // n + 1 points of the curve from begin to end.
  std::vector<MbCartPoint3D> Points(int n) const;
  double Length() const { return length_; }
  // Same geometry: both ends (either way round) and the middle point within eps.
  bool SameAs(const MbCurveEdge& other, double eps) const;
  const MbCartPoint3D& GetMiddle() const { return middle_; }
  // Z axis of the placement of the edge's face's surface (the plane's
  // normal, the axis of a cylinder, cone, sphere or torus; world Z for
  // other surfaces), without the face's orientation.
  const MbVector3D& FaceAxisZ() const { return faceAxis_; }

 private:
  friend class MbEdgeSet;
  friend struct MbEdgeAccess;
  MbCurveEdge();
  std::unique_ptr<MbEdgeData> data_;
  MbCartPoint3D begin_, end_, middle_;
  bool closed_ = false, straight_ = false, planar_ = false, reversed_ = false;
  int plus_ = -1, minus_ = -1;
  double length_ = 0;
  MbVector3D faceAxis_{0, 0, 1};
};

class MbEdgeSet {
 public:
  // Every edge of the solid's shell once, in the shape's order (null solid:
  // an empty set).
  explicit MbEdgeSet(const MbSolid* solid);
  ~MbEdgeSet();
  MbEdgeSet(const MbEdgeSet&) = delete;
  MbEdgeSet& operator=(const MbEdgeSet&) = delete;
  size_t Count() const { return edges_.size(); }
  const MbCurveEdge* Edge(size_t i) const { return i < edges_.size() ? edges_[i].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<MbCurveEdge>> edges_;
};

// The sheet extended by the distance past those of its free edges that match
// the given edges (MbCurveEdge::SameAs within 1e-6): mode 1 straight along
// the direction, mode 0 along the faces' own surfaces (tangent extension; a
// curved edge of a curved face cannot be extended that way). The extension
// strips are sewn to the sheet and faces on one surface merged. Null when no
// edge matches or an edge cannot be extended.
MbSolid* ExtendSheetEdges(const MbSolid& sheet, const std::vector<const MbCurveEdge*>& edges, double distance,
                          int mode, const MbVector3D& direction);
// A planar sheet bounded by the closed run of edges; null when the edges do
// not close or do not lie in one plane.
MbSolid* CapSheetFromEdges(const std::vector<const MbCurveEdge*>& edges);
// The faces sewn into one sheet and offset along their normals by the
// distance (a plain copy of the faces for a distance of zero).
MbSolid* OffsetFacesSheet(const std::vector<const MbFace*>& faces, double distance);
// The solid with the neighbouring faces that lie on one surface merged.
MbSolid* UnifySameDomainFaces(const MbSolid& solid);
// A sheet of those faces of the solid whose indices are given.
MbSolid* KeepSolidFaces(const MbSolid& solid, const std::vector<int>& faces);
// The solid with one face removed from its shell.
MbSolid* RemoveSolidFace(const MbSolid& solid, int face);
