// A face's parameter domain, made once and read by many.
#include "platform/kernel/MbFaceDomain.h"

#include "platform/kernel/MbPlaneSectionOfFace.h"

#include <BRepBndLib.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTools.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>

namespace {
// Points nearer to a face's boundary than this in its parameters (lengths on
// a plane or a cylinder) are left to the classifiers of its curves, whose
// bands about the curves are narrower.
constexpr double kUvMargin = 1e-7;
}  // namespace

MbFaceDomain::MbFaceDomain(const TopoDS_Face& face) : forward_(TopoDS::Face(face.Oriented(TopAbs_FORWARD))) {
  BRepTools::UVBounds(forward_, u0_, u1_, v0_, v1_);
  tolerance_ = LargestToleranceOfFace(forward_);
  try {
    boundary_ = MbFaceUvBoundary::Of(forward_, kUvMargin);
  } catch (const Standard_Failure&) {
    boundary_.reset();
  }
  if (!boundary_) inside_ = std::make_unique<BRepTopAdaptor_FClass2d>(forward_, 1e-9);
}

int MbFaceDomain::State(const gp_Pnt2d& uv) const {
  if (boundary_) {
    const int s = boundary_->State(uv.X(), uv.Y());
    if (s >= 0) return s;
  }
  if (!inside_) inside_ = std::make_unique<BRepTopAdaptor_FClass2d>(forward_, 1e-9);
  TopAbs_State s = inside_->Perform(uv);
  if (s == TopAbs_ON) {
    // The polygon of the boundary is coarse: the exact classifier decides.
    BRepClass_FaceClassifier exact(forward_, uv, 1e-9);
    s = exact.State();
  }
  return s == TopAbs_IN ? 1 : s == TopAbs_OUT ? 0 : -1;
}

const Bnd_Box& MbFaceDomain::Box() const {
  if (!box_) {
    auto box = std::make_unique<Bnd_Box>();
    BRepBndLib::Add(forward_, *box);
    box_ = std::move(box);
  }
  return *box_;
}

const MbFaceEdgeSamples& MbFaceDomain::EdgeSamples() const {
  if (!edgeSamples_) edgeSamples_ = std::make_unique<MbFaceEdgeSamples>(forward_);
  return *edgeSamples_;
}

const MbFaceDomain& MbFaceDomains::Of(size_t index, const TopoDS_Face& face) {
  if (index >= slots_.size()) throw Standard_Failure("face out of the solid's faces");
  Slot& slot = slots_[index];
  const std::thread::id self = std::this_thread::get_id();
  const MbFaceDomain* domain = nullptr;
  {
    std::lock_guard<std::mutex> hold(slot.making);
    for (const auto& d : slot.domains)
      if (d.first == self) domain = d.second.get();
  }
  if (!domain) {
    // made outside the lock: other threads go on with theirs
    auto made = std::make_unique<const MbFaceDomain>(face);
    domain = made.get();
    std::lock_guard<std::mutex> hold(slot.making);
    slot.domains.emplace_back(self, std::move(made));
  }
  if (!domain->Face().IsSame(face)) throw Standard_Failure("another face at the index");
  return *domain;
}
