#pragma once
// Copy positions of the milling machine-cycle output: a profile that equals an
// earlier one (the same shape moved) is machined by the earlier one's cycle
// at its own place, and leaves the list.
#include <functional>
#include <string>

class CContour;
class CCycle_Auto;
class CMill;
class CNodeList;
class CYCLE_DEFINITION;
class ParamTool;
struct CYCLE_PROFILE;

// The centre of the contour's box in x and y.
void ContourBoxCentre(CContour* c, double& x, double& y);

// Where the outer contour of a leading profile starts, and its box centre.
struct LeaderPlace {
  double x = 0, y = 0, z = 0;
  double cx = 0, cy = 0;
};

// True when the member is the leader's shape moved; the member's box centre
// (its copy position) goes to mx, my. The test may restart the member's
// outer contour at the point that corresponds to the leader's start.
using ProfileMatch = std::function<bool(const CYCLE_PROFILE& leader, const LeaderPlace& place,
                                        CYCLE_PROFILE& member, double& mx, double& my)>;
// Told of a member just before it is deleted, with the profile it joined.
using ProfileJoined = std::function<void(CYCLE_PROFILE* member, CYCLE_PROFILE* leader)>;

// Goes through the profiles (CYCLE_PROFILE items, owned) in order: a profile
// with an outer contour that no earlier one took leads, and gets its box
// centre and start level as base point; every later profile that matches it
// becomes one of its copy positions (its box centre at the leader's start
// level) and is deleted. The leaders stay in the list in their order.
void JoinEqualProfiles(CNodeList& profiles, const ProfileMatch& matches, const ProfileJoined& joined = nullptr);

// A cycle of the operation's output copied from the postprocessor's model:
// its kind, its feature scope under the operation's parameters, the variable
// text " " + variables, the operation's tool position, plunge length and
// radius, the tool's side angle (when a tool is given) and the operation as
// its owner. The profile is the caller's to set.
CCycle_Auto* NewOperationCycle(CMill& operation, const CYCLE_DEFINITION& model, const char16_t* type,
                               const std::u16string& variables, const ParamTool* tool);

// The cycle's hole points written down as the operation's work records.
void RecordCyclePoints(CMill& operation, CCycle_Auto* cycle);
