// Private to the kernel layer's .cpp files: a face's domain in its
// parameters, made ready for classifying points, once for all the planes a
// face is sectioned by.
//
// The face's parameter box, its largest tolerance and the classifier of its
// boundary's curves are made when the domain is made. A face classifies from
// its boundary's own curves (MbFaceUvBoundary) wherever they can be taken
// and a point keeps off them; other faces, and points nearer, ask the
// polygon classifier of the face's wires (as the forward face has them), made
// when first needed, and a point the polygons put on the boundary is decided
// by the exact classifier of the face's own curves. The face's box and its edges'
// samples (see MbFaceEdgeSamples) are made when first asked for. The polygon
// classifier's queries are not safe side by side (they answer wrong or
// crash): a domain is read by one thread at a time. What does not change
// from thread to thread (the bounds, the tolerance, the boundary's curves,
// the box, the edges' samples) is made once per face and shared by the
// domains the threads read (see MbFaceDomains).
#pragma once

#include "platform/kernel/MbFaceEdgeSamples.h"
#include "platform/kernel/MbFaceUvBoundary.h"

#include <BRepTopAdaptor_FClass2d.hxx>
#include <GeomAbs_CurveType.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#include <Bnd_Box.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt2d.hxx>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class MbFaceDomain {
 public:
  // An Open CASCADE exception when the face cannot be read (from State when
  // the polygon classifier made there cannot be made).
  explicit MbFaceDomain(const TopoDS_Face& face);
  // Another domain of the same face, for another thread: it shares what the
  // face's domains share and makes its own polygon classifier.
  static std::unique_ptr<const MbFaceDomain> Sibling(const MbFaceDomain& of);
  MbFaceDomain(const MbFaceDomain&) = delete;
  MbFaceDomain& operator=(const MbFaceDomain&) = delete;

  // The face, oriented forward.
  const TopoDS_Face& Face() const { return shared_->forward; }
  // Where the point of the face's parameters lies: 1 in the face, 0 out of
  // it, -1 on its boundary.
  int State(const gp_Pnt2d& uv) const;
  // The box of the face's parameter curves (BRepTools::UVBounds).
  void UVBounds(double& u0, double& u1, double& v0, double& v1) const {
    u0 = shared_->u0, u1 = shared_->u1, v0 = shared_->v0, v1 = shared_->v1;
  }
  // The largest tolerance of the face's edges and vertices, and its own.
  double LargestTolerance() const { return shared_->tolerance; }
  // The face's box (BRepBndLib::Add).
  const Bnd_Box& Box() const;
  // The face's vertices and edges sampled for the planes it is sectioned by.
  const MbFaceEdgeSamples& EdgeSamples() const;

  // One of the face's edges as its sections read it.
  struct Edge {
    TopoDS_Edge edge;
    bool degenerated = false;  // a pole, at pole where it has a vertex
    bool hasPole = false;
    gp_Pnt pole;
    bool seam = false;  // closed on the face
    // Where the edge's own curve is a line, a circle or an ellipse (kind),
    // its range and where it lies: the line's ends, the conic's axes and
    // radii.
    GeomAbs_CurveType kind = GeomAbs_OtherCurve;
    double first = 0, last = 0;
    gp_Pnt from, to;
    gp_Ax2 axes;
    double major = 0, minor = 0;
  };
  // The face's edges in the order the face is explored, and whether one is
  // a seam.
  const std::vector<Edge>& Edges() const;
  bool HasSeam() const;

 private:
  // What the face's domains share, read by any thread.
  struct Shared {
    explicit Shared(const TopoDS_Face& face);
    TopoDS_Face forward;
    std::unique_ptr<MbFaceUvBoundary> boundary;  // null where the face's curves are of other kinds
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    double tolerance = 0;
    bool periodic = false;  // the surface, in either parameter
    mutable std::once_flag boxMade, edgeSamplesMade, edgesMade;
    mutable Bnd_Box box;
    mutable std::unique_ptr<MbFaceEdgeSamples> edgeSamples;
    mutable std::vector<Edge> edges;
    mutable bool seam = false;
  };
  explicit MbFaceDomain(std::shared_ptr<const Shared> shared);

  std::shared_ptr<const Shared> shared_;
  mutable std::unique_ptr<BRepTopAdaptor_FClass2d> inside_;
};

// The domains of the faces of one solid by their index in its map of faces,
// one per face and thread, each made when that thread first asks for it;
// the first made of a face gives the others what they share. The domains
// may be kept for the solid's lifetime and read by one run of threads after
// another (threads end and new ones begin): a run holds a Use while its
// threads read them, and a domain a thread took in an earlier run, when no
// run held a Use since, may be taken by any thread of the next (so many
// domains of a face are made as threads read it at once, not as threads
// ever were).
class MbFaceDomains {
 public:
  explicit MbFaceDomains(size_t faceCount) : slots_(faceCount) {}
  MbFaceDomains(const MbFaceDomains&) = delete;
  MbFaceDomains& operator=(const MbFaceDomains&) = delete;

  // Held by a run of threads while they read the domains.
  class Use {
   public:
    explicit Use(MbFaceDomains& of);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    MbFaceDomains& of_;
  };

  // The calling thread's domain of the face at index (from 0) of the solid's
  // faces, which the face must be (in any orientation). An Open CASCADE
  // exception when it cannot be made, or the face is another.
  const MbFaceDomain& Of(size_t index, const TopoDS_Face& face);
  size_t Count() const { return slots_.size(); }
  // How many domains of the face at index have been made.
  size_t MadeOf(size_t index);

 private:
  struct Held {
    std::thread::id by;
    uint64_t run = 0;  // of the runs a Use has begun when none was held
    std::unique_ptr<const MbFaceDomain> domain;
  };
  struct Slot {
    std::mutex making;
    std::vector<Held> domains;
  };
  std::vector<Slot> slots_;
  std::mutex using_;
  size_t users_ = 0;
  std::atomic<uint64_t> run_{1};
};
