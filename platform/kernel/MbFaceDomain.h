// Private to the kernel layer's .cpp files: a face's domain in its
// parameters, made ready for classifying points, once for all the planes a
// face is sectioned by.
//
// The face's parameter box, its largest tolerance and the classifier of its
// points are made when the domain is made. A face on a plane or a cylinder
// classifies from its boundary's own curves (MbFaceUvBoundary) wherever a
// point keeps off them; other faces, and points nearer, ask the polygon
// classifier of the face's wires (as the forward face has them), made when
// first needed, and a point the polygons put on the boundary is decided by the
// exact classifier of the face's own curves. The face's box and its edges'
// samples (see MbFaceEdgeSamples) are made when first asked for. The polygon
// classifier's queries are not safe side by side (they answer wrong or
// crash): a domain is read by one thread at a time.
#pragma once

#include "platform/kernel/MbFaceEdgeSamples.h"
#include "platform/kernel/MbFaceUvBoundary.h"

#include <BRepTopAdaptor_FClass2d.hxx>
#include <Bnd_Box.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt2d.hxx>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class MbFaceDomain {
 public:
  // An Open CASCADE exception when the classifier cannot be made (from State
  // for the polygon classifier made there).
  explicit MbFaceDomain(const TopoDS_Face& face);
  MbFaceDomain(const MbFaceDomain&) = delete;
  MbFaceDomain& operator=(const MbFaceDomain&) = delete;

  // The face, oriented forward.
  const TopoDS_Face& Face() const { return forward_; }
  // Where the point of the face's parameters lies: 1 in the face, 0 out of
  // it, -1 on its boundary.
  int State(const gp_Pnt2d& uv) const;
  // The box of the face's parameter curves (BRepTools::UVBounds).
  void UVBounds(double& u0, double& u1, double& v0, double& v1) const {
    u0 = u0_, u1 = u1_, v0 = v0_, v1 = v1_;
  }
  // The largest tolerance of the face's edges and vertices, and its own.
  double LargestTolerance() const { return tolerance_; }
  // The face's box (BRepBndLib::Add).
  const Bnd_Box& Box() const;
  // The face's vertices and edges sampled for the planes it is sectioned by.
  const MbFaceEdgeSamples& EdgeSamples() const;

 private:
  TopoDS_Face forward_;
  std::unique_ptr<MbFaceUvBoundary> boundary_;  // null where the face's curves are of other kinds
  mutable std::unique_ptr<BRepTopAdaptor_FClass2d> inside_;
  double u0_ = 0, u1_ = 0, v0_ = 0, v1_ = 0;
  double tolerance_ = 0;
  mutable std::unique_ptr<Bnd_Box> box_;
  mutable std::unique_ptr<MbFaceEdgeSamples> edgeSamples_;
};

// The domains of the faces of one solid by their index in its map of faces,
// one per face and thread, each made when that thread first asks for it.
class MbFaceDomains {
 public:
  explicit MbFaceDomains(size_t faceCount) : slots_(faceCount) {}
  MbFaceDomains(const MbFaceDomains&) = delete;
  MbFaceDomains& operator=(const MbFaceDomains&) = delete;

  // The calling thread's domain of the face at index (from 0) of the solid's
  // faces, which the face must be (in any orientation). An Open CASCADE
  // exception when it cannot be made, or the face is another.
  const MbFaceDomain& Of(size_t index, const TopoDS_Face& face);
  size_t Count() const { return slots_.size(); }

 private:
  struct Slot {
    std::mutex making;
    std::vector<std::pair<std::thread::id, std::unique_ptr<const MbFaceDomain>>> domains;  // by thread
  };
  std::vector<Slot> slots_;
};
