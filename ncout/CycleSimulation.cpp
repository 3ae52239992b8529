// Playback of machine cycles in the simulation: a composite cycle plays its
// enabled children; a cycle plays the motion frames of its elementary
// trajectory with its own spindle speed and playback speed. A cycle that
// machines a volume without motions, or whose motions leave one of its places
// unvisited, reports that it is not simulated.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Contour.h"
#include "core/MathFacade.h"
#include "ncout/CycleAuto.h"
#include "ncout/Sampling.h"

namespace {
// How much farther from a place's profile than from the base place's the
// motions may keep and still count as machining that place.
constexpr double kPlaceReachMargin = 0.01;
}  // namespace

void CCycle_Auto::SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) {
  nSamples = 0;
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (!child || !child->isEnabled) continue;
      child->S = S;
      child->speedFactor = speedFactor;
      child->SampleMotion3D(samples);
      nSamples += child->nSamples;
    }
    return;
  }
  for (std::uint32_t k = 0; k < children.Count(); ++k) {
    CCadreISO* motion = children[k];
    if (!motion) continue;
    motion->S = S;
    motion->speedFactor = speedFactor;
    motion->BuildUnits();
    motion->SampleMotion3D(samples);
    nSamples += motion->nSamples;
  }
}

namespace {

// A place of the cycle that its motion frames leave out: the motions come
// no nearer to the profile's box moved from the base point to the place than
// the margin beyond their nearest approach to the box at the base point.
bool HasPlaceWithoutMotion(const CYCLE_PROFILE& profile, const CCountedArray<CCadreISO*>& motions) {
  if (!profile.outer || profile.outer->Count() == 0 || profile.points.IsEmpty()) return false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  profile.outer->GetBox(minX, maxX, minY, maxY);
  // The nearest motion end to the box moved by (dx, dy).
  auto nearest = [&](double dx, double dy) {
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t k = 0; k < motions.Count(); ++k)
      if (const CCadreISO* m = motions[k]) {
        const double ox = std::max({minX + dx - m->X2, 0.0, m->X2 - maxX - dx});
        const double oy = std::max({minY + dy - m->Y2, 0.0, m->Y2 - maxY - dy});
        best = std::min(best, std::hypot(ox, oy));
      }
    return best;
  };
  const double atBase = nearest(0, 0);
  if (!std::isfinite(atBase)) return false;
  for (CNode* n = profile.points.Head(); n; n = n->next)
    if (const PROFILE_POINT* p = n->As<PROFILE_POINT>())
      if (nearest(p->x - profile.baseX, p->y - profile.baseY) > atBase + kPlaceReachMargin) return true;
  return false;
}

}  // namespace

bool CCycle_Auto::MachinesVolume() {
  CMathFacade math;
  MbSolid* shape = BuildShapeSolid();
  const bool some = shape && math.FaceCount(shape) > 0;
  math.DeleteSolid(shape);
  return some;
}

int CCycle_Auto::BeginSimulation(ISimulationEngine* engine) {
  int steps = 0;
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) steps += child->BeginSimulation(engine);
    }
    return steps;
  }
  if (engine) engine->ShowToolFeedSpeed(F, S, nTool);
  if (children.Count() == 0) {
    // Nothing to play: a cycle that machines a volume (at any of its places,
    // a pattern cycle too) says so.
    if (engine && MachinesVolume()) engine->ReportCycleNotSimulated();
    return 0;
  }
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* motion = children[k]) steps += motion->BeginSimulation(engine);
  // Motions made for some of the places only leave the others unplayed: the
  // cycle says so rather than showing part of its work as all of it.
  if (engine && pProfile && HasPlaceWithoutMotion(*pProfile, children))
    engine->ReportCycleNotSimulated();
  return steps;
}
