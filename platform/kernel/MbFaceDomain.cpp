// A face's parameter domain, made once and read by many.
#include "platform/kernel/MbFaceDomain.h"

#include "platform/kernel/MbPlaneSectionOfFace.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <BRepBndLib.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTools.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

namespace {
// Points nearer to a face's boundary than this in its parameters (lengths on
// a plane or a cylinder, the parameters themselves elsewhere: a hundred times
// the classifiers' tolerance) are left to the classifiers of its curves,
// whose bands about the curves are narrower.
constexpr double kUvMargin = 1e-7;
// The polygon classifier's tolerance in the parameters, and the exact one's.
constexpr double kUvTolerance = 1e-9;
}  // namespace

MbFaceDomain::Shared::Shared(const TopoDS_Face& face) : forward(TopoDS::Face(face.Oriented(TopAbs_FORWARD))) {
  BRepTools::UVBounds(forward, u0, u1, v0, v1);
  tolerance = LargestToleranceOfFace(forward);
  const BRepAdaptor_Surface surface(forward, Standard_False);
  periodic = surface.IsUPeriodic() || surface.IsVPeriodic();
  try {
    boundary = MbFaceUvBoundary::Of(forward, kUvMargin);
  } catch (const Standard_Failure&) {
    boundary.reset();
  }
}

MbFaceDomain::MbFaceDomain(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}

MbFaceDomain::MbFaceDomain(const TopoDS_Face& face) : MbFaceDomain(std::make_shared<const Shared>(face)) {}

std::unique_ptr<const MbFaceDomain> MbFaceDomain::Sibling(const MbFaceDomain& of) {
  return std::unique_ptr<const MbFaceDomain>(new MbFaceDomain(of.shared_));
}

int MbFaceDomain::State(const gp_Pnt2d& uv) const {
  const Shared& face = *shared_;
  if (face.boundary) {
    const int s = face.boundary->State(uv.X(), uv.Y());
    if (s == MbFaceUvBoundary::kOn) return -1;
    if (s >= 0) return s;
  }
  if (!inside_) inside_ = std::make_unique<BRepTopAdaptor_FClass2d>(face.forward, kUvTolerance);
  TopAbs_State s = inside_->Perform(uv);
  // Where its polygons put the point on the boundary, the polygon classifier
  // asks the exact classifier at the point, with the same tolerance: on a
  // surface of no period its answer on the boundary is the exact one's.
  // On a periodic surface it may be the answer at the point moved by a
  // period, which the exact classifier at the point itself decides.
  if (s == TopAbs_ON && face.periodic) {
    BRepClass_FaceClassifier exact(face.forward, uv, kUvTolerance);
    s = exact.State();
  }
  return s == TopAbs_IN ? 1 : s == TopAbs_OUT ? 0 : -1;
}

const Bnd_Box& MbFaceDomain::Box() const {
  const Shared& face = *shared_;
  std::call_once(face.boxMade, [&] { BRepBndLib::Add(face.forward, face.box); });
  return face.box;
}

const MbFaceEdgeSamples& MbFaceDomain::EdgeSamples() const {
  const Shared& face = *shared_;
  std::call_once(face.edgeSamplesMade,
                 [&] { face.edgeSamples = std::make_unique<MbFaceEdgeSamples>(face.forward); });
  return *face.edgeSamples;
}

const std::vector<MbFaceDomain::Edge>& MbFaceDomain::Edges() const {
  const Shared& face = *shared_;
  std::call_once(face.edgesMade, [&] {
    std::vector<Edge> edges;
    bool seam = false;
    for (TopExp_Explorer ex(face.forward, TopAbs_EDGE); ex.More(); ex.Next()) {
      Edge e;
      e.edge = TopoDS::Edge(ex.Current());
      e.seam = BRep_Tool::IsClosed(e.edge, face.forward);
      seam = seam || e.seam;
      e.degenerated = BRep_Tool::Degenerated(e.edge);
      if (e.degenerated) {
        const TopoDS_Vertex v = TopExp::FirstVertex(e.edge);
        e.hasPole = !v.IsNull();
        if (e.hasPole) e.pole = BRep_Tool::Pnt(v);
      } else if (!e.seam) {
        const BRepAdaptor_Curve c(e.edge);
        e.first = c.FirstParameter();
        e.last = c.LastParameter();
        if (c.Is3DCurve()) {
          switch (c.GetType()) {
            case GeomAbs_Line:
              e.kind = GeomAbs_Line;
              e.from = c.Value(e.first);
              e.to = c.Value(e.last);
              break;
            case GeomAbs_Circle:
              e.kind = GeomAbs_Circle;
              e.axes = c.Circle().Position();
              e.major = e.minor = c.Circle().Radius();
              break;
            case GeomAbs_Ellipse:
              e.kind = GeomAbs_Ellipse;
              e.axes = c.Ellipse().Position();
              e.major = c.Ellipse().MajorRadius();
              e.minor = c.Ellipse().MinorRadius();
              break;
            default:
              break;
          }
        }
      }
      edges.push_back(std::move(e));
    }
    face.edges = std::move(edges);
    face.seam = seam;
  });
  return face.edges;
}

bool MbFaceDomain::HasSeam() const {
  Edges();
  return shared_->seam;
}

MbFaceDomains::Use::Use(MbFaceDomains& of) : of_(of) {
  std::lock_guard<std::mutex> hold(of_.using_);
  // no thread reads a domain now: those taken before are free to take
  if (of_.users_++ == 0) ++of_.run_;
}

MbFaceDomains::Use::~Use() {
  std::lock_guard<std::mutex> hold(of_.using_);
  --of_.users_;
}

const MbFaceDomain& MbFaceDomains::Of(size_t index, const TopoDS_Face& face) {
  if (index >= slots_.size()) throw Standard_Failure("face out of the solid's faces");
  Slot& slot = slots_[index];
  const std::thread::id self = std::this_thread::get_id();
  const uint64_t run = run_.load();
  const MbFaceDomain* domain = nullptr;
  const MbFaceDomain* first = nullptr;
  {
    std::lock_guard<std::mutex> hold(slot.making);
    for (const Held& d : slot.domains)
      if (d.by == self && d.run == run) domain = d.domain.get();
    if (!domain) {
      for (Held& d : slot.domains) {
        if (d.run == run) continue;
        d.by = self, d.run = run;  // another run's: no thread reads it now
        domain = d.domain.get();
        break;
      }
    }
    if (!domain && slot.domains.empty()) {
      // the first of the face's domains, made while the others wait: they
      // share what it makes
      slot.domains.push_back(Held{self, run, std::make_unique<const MbFaceDomain>(face)});
      domain = slot.domains.back().domain.get();
    }
    if (!domain) first = slot.domains.front().domain.get();
  }
  if (!domain) {
    // made outside the lock: other threads go on with theirs
    std::unique_ptr<const MbFaceDomain> made = MbFaceDomain::Sibling(*first);
    domain = made.get();
    std::lock_guard<std::mutex> hold(slot.making);
    slot.domains.push_back(Held{self, run, std::move(made)});
  }
  if (!domain->Face().IsSame(face)) throw Standard_Failure("another face at the index");
  return *domain;
}

size_t MbFaceDomains::MadeOf(size_t index) {
  if (index >= slots_.size()) return 0;
  std::lock_guard<std::mutex> hold(slots_[index].making);
  return slots_[index].domains.size();
}
