// Playback of machine cycles in the simulation: a composite cycle plays its
// enabled children; a cycle plays the motion frames of its elementary
// trajectory with its own spindle speed and playback speed. A cycle that
// machines a volume without motions, or whose motions leave one of its places
// unvisited, reports that it is not simulated.
#include "core/Contour.h"
#include "core/MathFacade.h"
#include "ncout/CycleAuto.h"
#include "ncout/Sampling.h"

namespace {
// How far beyond a place's profile (past the tool radius) a motion may end
// and still count as machining that place.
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

// A place of the cycle that none of its motion frames reaches: the profile's
// box moved from the base point to the place, grown by the margin, holds no
// end of a motion. The base place counts as a place too.
bool HasPlaceWithoutMotion(const CYCLE_PROFILE& profile, const CCountedArray<CCadreISO*>& motions, double margin) {
  if (!profile.outer || profile.outer->Count() == 0) return false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  profile.outer->GetBox(minX, maxX, minY, maxY);
  auto reached = [&](double dx, double dy) {
    for (std::uint32_t k = 0; k < motions.Count(); ++k) {
      const CCadreISO* m = motions[k];
      if (m && m->X2 >= minX + dx - margin && m->X2 <= maxX + dx + margin && m->Y2 >= minY + dy - margin &&
          m->Y2 <= maxY + dy + margin)
        return true;
    }
    return false;
  };
  if (!reached(0, 0)) return true;
  for (CNode* n = profile.points.Head(); n; n = n->next)
    if (const PROFILE_POINT* p = n->As<PROFILE_POINT>())
      if (!reached(p->x - profile.baseX, p->y - profile.baseY)) return true;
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
  if (engine && pProfile && HasPlaceWithoutMotion(*pProfile, children, dToolRadius + kPlaceReachMargin))
    engine->ReportCycleNotSimulated();
  return steps;
}
