// Playback of machine cycles in the simulation: a composite cycle plays its
// enabled children; a cycle plays the motion frames of its elementary
// trajectory with its own spindle speed and playback speed.
#include "ncout/CycleAuto.h"
#include "ncout/Sampling.h"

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
    // Nothing to play: a cycle that machines something says so.
    if (engine && !isPattern && pProfile && pProfile->outer) engine->ReportCycleNotSimulated();
    return 0;
  }
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* motion = children[k]) steps += motion->BeginSimulation(engine);
  return steps;
}
