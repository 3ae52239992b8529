#pragma once
// CMill_DRILL: operation type 6 of the plan, "Отверстия". The user picks hole
// faces of the part (cylinders and widening cones along NC Z) or lets the
// operation take every hole of the part; the region is the material the
// holes remove, and the holes found in it are machined in nearest-neighbour
// order by one of six built-in elementary cycles (centring, one-pass and
// multi-pass drilling, one-pass and multi-pass helical milling, circular
// pocket).
#include <vector>

#include "core/NodeList.h"
#include "ncout/CycleBuiltin.h"
#include "operation/Mill.h"

class CContour;
class CCycle_Auto;
struct CCylinderHole;
class MbSolid;
struct CYCLE_PROFILE;

class CMill_DRILL : public virtual CMill {
 public:
  CMill_DRILL();
  ~CMill_DRILL() override;
  CMill_DRILL(const CMill_DRILL&) = delete;
  // The hole values, the links, the six cycles, then the base; nothing on
  // self-assignment.
  CMill_DRILL& operator=(const CMill_DRILL& other);

  int Edit() override;
  bool Save(int position) override;
  bool Load(int position) override;
  void SaveElementarCycles(CDocumentStore& store) override;
  void LoadElementarCycles(CDocumentStore& store) override;
  void ResolveLinks() override;
  bool CreateContourPath() override;
  void AppendCycleVariables(void* cycleItem, std::u16string& text) override;
  void BuildRemovalSolids(CNodeList& list) override;
  bool PostRaschet(bool deferred) override;
  void RaschetDopRegion() override;
  int NeedsPostRaschet() override { return linkedOperations.Count(); }
  void UpdatePlungeFeed() override { Fver = Spod; }

  // True when the holes are milled (helical or pocket cycles), else drilled.
  bool IsMilled() const { return indCycleElementar > 2; }
  CCycle_Auto* ElementarCycle(int index);
  // The first hole as the machine cycle gets it: its top centre, diameter
  // and depth (the overrun or the fixed depth included).
  bool FirstCycleFeature(FEATURE_GEOMETRY& feature) override;

  // ---- fields, in declared order
  CNodeList sameSizeFlags;     // one-byte flags, one per reference face
  CNodeList linkedOperations;  // CMill*, not owned
  bool isRecognizeAll = false;
  bool isSort = true;
  double Dmill = 10.0;
  double toolDiameter = 0;  // not stored
  double Perebeg = 0;
  int32_t version = 0;
  CCycle_G800EL G800EL;
  CCycle_G801EL G801EL;
  CCycle_G802EL G802EL;
  CCycle_G803EL G803EL;
  CCycle_G804EL G804EL;
  CCycle_G805EL G805EL;
  CNodeList recognizedHoles;  // CCylinderHole*, owned; from the last region computation
  // CCylinderHole*, owned: one hole per merged pre-drill point of the linked
  // operations, from the stock's surface down to the point; made by each
  // computation (RaschetDopRegion).
  CNodeList preDrillHoles;
  double lastStartHeight = 0;

 private:
  bool ElementaryPath(bool deferred);
  // Refuses (false, with the reason reported) a depth that takes the tool
  // through a hole's bottom or below the stock: a fixed depth greater than
  // a hole's, or a cut under the stock's floor (StockFloorZ). `centring`
  // is the centring cycle's own depth (0 for the other cycles).
  bool CheckHoleDepths(double centring);
  // One call of the postprocessor's drilling cycle per group of holes of
  // equal diameter, top and depth.
  void MachineCyclePath();
};

// How deep below the hole's top the part's material begins on the hole's
// axis under its bottom, looked for down to `depth` (NC; the hole's depth is
// where its bottom is): a blind hole's bottom in the tool's way. Below 0
// when the axis is free down there (a through hole), when `depth` stays
// within the hole, or without a part.
double PartMaterialUnderHole(MbSolid* part, const CCylinderHole& h, double depth);

// The levels that multi-pass drilling reaches from the hole's top down to
// its bottom: the first pass goes first deep, each further pass factor times
// the one before but not less than minimum; the last stops at the bottom.
std::vector<double> PeckLevels(double top, double bottom, double first, double factor, double minimum);

// The reference faces of the region completed by the part's hole faces: all
// of them with isRecognizeAll, else those of the same size as a flagged face.
void RefreshHoleFaces(CMill_DRILL& operation);

// The points a pocket operation asks to have pre-drilled: the plunge points
// of a Z-level operation's last computation, merged by x and y (the lower z
// kept). Empty for any other operation.
struct PreDrillPoint {
  double x = 0, y = 0, z = 0;
};
std::vector<PreDrillPoint> PreDrillPoints(const CMill* operation);

// Appends a cycle call to the frames, which own it from then on; the enabled
// children of a composite cycle go in its place and the composite itself is
// deleted.
void AppendCycleCall(CCycle_Auto* cycle, CNodeList& frames);

// The circle of a hole at its bottom, as two half arcs; the contour's level
// carries the depth (a new contour).
CContour* HoleBottomCircle(const CCylinderHole& h);

// The feature words a hole cycle gets for the hole: kind, top centre,
// diameter and depth.
void SetHoleFeature(FEATURE_GEOMETRY& feature, const CCylinderHole& hole);

// Takes out of the holes the first one and, in order, every other one whose
// diameter, top and depth equal its own within the tolerance: the holes of
// one cycle call.
std::vector<CCylinderHole*> TakeEqualHoles(CNodeList& holes, double tolerance);

// Makes a copy of the model cycle ready for one call of a hole operation: the
// operation's feature scope, the profile, the variables text followed by the
// operation's cycle variables, its tool position, plunge and radius, the
// operation as owner; then the cycle builds its motions.
void SetUpHoleCycle(CCycle_Auto& cycle, CMill& operation, CYCLE_PROFILE* profile, std::u16string variables);

// Registers the hole-making operation as operation kind 6 of the plan.
void RegisterDrillOperation();
