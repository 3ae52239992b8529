#pragma once
// Machine-cycle profiles: the recognisers that test a cycle's profile against
// the shapes its postprocessor demands (PROFIL_DEMANDS) and fill the feature
// record ("_FT", "_FX", ...), the trajectory records read from the TRAJECTORY
// lines, and the build of a cycle's motions by the pocket and hole
// trajectories. Installed into the cycles (CycleStrategyHooks) when the
// add-in is loaded; InstallCycleStrategies does it again on demand.
class CCycle_Auto;
class CContour;
struct CYCLE_PROFILE;

// Feature kinds ("_FT").
enum CycleFeatureKind {
  kFeatureHole = 10,
  kFeaturePocketRect = 31,
  kFeaturePocketCirc = 32,
  kFeaturePocketSlot = 33,
  kFeaturePocketCircSlot = 34,
  kFeatureFaceRect = 41,
  kFeatureFaceCirc = 42,
  kFeatureFaceSlot = 43,
  kFeatureFaceCircSlot = 44,
  kFeaturePlaneRect = 51,
  kFeatureContour = 61,
};

// Linear tolerance of the shape checks (mm): opposite sides of a rectangle
// or slot must agree within it, corners must be square within it over the
// side length.
constexpr double kCycleShapeTolerance = 1e-3;

void InstallCycleStrategies();

// The whole match: true without demands, when "HOLE" is demanded and the
// profile is a hole, or when a demanded shape word matched (PROFIL_DEMANDS is
// then that word alone).
bool MatchCycleProfile(CCycle_Auto& cycle);
// The shape tests; each clears the cycle's matched flag (isEnabled) first,
// sets it when the shape fits, replaces the feature record then, and returns
// the flag. face: the shape is the profile's single island (a face around
// it), else the outer contour of a profile without islands.
bool MatchRectangle(CCycle_Auto& cycle, bool face);
bool MatchCircle(CCycle_Auto& cycle, bool face);
bool MatchSlot(CCycle_Auto& cycle, bool face);
bool MatchCircularSlot(CCycle_Auto& cycle, bool face);
bool MatchHole(CCycle_Auto& cycle);
bool MatchPlaneRect(CCycle_Auto& cycle);

// The feature scope gets a new trajectory record of the kind, filled from the
// TRAJECTORY lines ("_FWRK" 0 takes the operation's feed; drilling: "_KOFZ"
// near 0 becomes 1).
void ReadPocketMillingParams(CCycle_Auto& cycle);
void ReadUniversalDrillingParams(CCycle_Auto& cycle);
// By the TRAJECTORY kind: a new drilling or pocket record, or the contour
// record evaluated in place.
void MakeTrajectoryRecord(CCycle_Auto& cycle);
// The cycle's motions: composite cycles select and match their children;
// a simple cycle matches, builds its trajectory, repeats it at the profile's
// placements and keeps the frames.
void BuildCycleUnits(CCycle_Auto& cycle);

// A value of the cycle's trajectory record (0 without one).
double CycleTrajectoryValue(const CCycle_Auto& cycle, const char* name);
// Moves and turns a trajectory; spiral markers ('S') keep their helix data.
void MoveTrajectory(CContour* path, double dx, double dy, double dz);
void RotateTrajectory(CContour* path, double cx, double cy, double c, double s);
// The path (built at the profile's base point) followed by a copy at each of
// the profile's places, moved by the place less the base place and turned by
// its angle, each joined to the one before by a rapid. The path is moved with
// the copies; the result is new.
CContour* RepeatTrajectoryAtPlaces(CContour* path, const CYCLE_PROFILE& profile);
