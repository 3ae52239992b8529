#pragma once
// Machine cycles as NC frames. A cycle is a frame (kind 'U') with the rows,
// texts and scope of its definition (CYCLE_DEFINITION), the geometry it works
// on (CYCLE_PROFILE) and the motion frames of its elementary trajectory
// (the frame's child frames, owned by the cycle). It writes itself through
// the body template of a version "18" postprocessor or as the intermediate
// "CYCLE" text that the external postprocessor translates.
#include <cstdint>
#include <memory>
#include <string>

#include "core/NodeList.h"
#include "ncout/Cadre.h"
#include "postproc/CycleDefinition.h"

class CContour;
class CDataExchange;
class CListParam;
class CMill;
class CModelTess;
class MbSolid;

// One further occurrence of a cycle's feature. Only x, y and z are read.
struct PROFILE_POINT {
  double x = 0, y = 0, z = 0;
  std::int32_t flag = 0;
  double extra = 0;
};

// The geometric input of a cycle: contours and points; owns all of them.
struct CYCLE_PROFILE {
  CYCLE_PROFILE() = default;
  ~CYCLE_PROFILE() { Clear(); }
  CYCLE_PROFILE(const CYCLE_PROFILE&) = delete;
  CYCLE_PROFILE& operator=(const CYCLE_PROFILE&) = delete;

  // Empty lists, numbers 0, with the given contour (taken over) as outer.
  void InitWithContour(CContour* contour);
  // Frees the outer contour, the contours of both lists and the points; the
  // lists are emptied (the angles too).
  void Clear();
  // Moves the outer contour and the contours of both lists; the base point,
  // the points and the angles stay.
  void Move(double dx, double dy, double dz);
  // A deep copy: contours cloned, points copied with flag 0, base flag and
  // extra 0.
  void CopyFrom(const CYCLE_PROFILE& source);

  CContour* outer = nullptr;  // owned
  CNodeList islands;          // CContour*, owned
  CNodeList extraContours;    // CContour*, owned
  double baseX = 0, baseY = 0, baseZ = 0;
  std::int32_t baseFlag = 0;
  double baseExtra = 0;
  double baseAngle = 0;
  CNodeList points;  // PROFILE_POINT*, owned
  CNodeList angles;  // doubles, one per point (may be empty)
  bool isSingleContour = false;
};

// A recognised hole pattern: centre, radius, two angles, height and the
// holes (PROFILE_POINT pointers, not owned by the pattern record's reader).
struct HOLE_PATTERN {
  double x = 0, y = 0, radius = 0, angleA = 0, angleB = 0, height = 0;
  CNodeList holes;
};

// The frame part every cycle shares: a frame with the rows of a definition.
class CCadreCycle : public CCadreISO, public CYCLE_DEFINITION {
 public:
  CCadreCycle() = default;
  ~CCadreCycle() override = default;
  // "_child", then the cycle's feature scope.
  double* FindVariable(const std::string& name) override { return CYCLE_DEFINITION::FindVariable(name); }
  // Reads the row values back from a parameter dialog's controls when the
  // exchange moves values into the data (DialogParam.cpp).
  void ReadDialogValues(CDataExchange* pDX, CListParam* list);
};

// The profile matching and the elementary trajectories of machine cycles
// belong to the toolpath strategies, which install them here when the add-in
// is loaded. Without them a cycle matches only when it demands nothing and
// makes no motions.
class CCycle_Auto;
struct CycleStrategyHooks {
  bool (*matchProfile)(CCycle_Auto& cycle) = nullptr;
  void (*buildUnits)(CCycle_Auto& cycle) = nullptr;
  void (*makeTrajectoryRecord)(CCycle_Auto& cycle) = nullptr;
};
void SetCycleStrategyHooks(const CycleStrategyHooks& hooks);
// The operation type of a cycle's owner (the operation layer installs it;
// without it no owner counts as a contour operation).
using CycleOwnerTypeProvider = int (*)(const CMill* owner);
void SetCycleOwnerTypeProvider(CycleOwnerTypeProvider provider);
const CycleStrategyHooks& GetCycleStrategyHooks();

class CCycle_Auto : public CCadreCycle {
 public:
  CCycle_Auto();
  ~CCycle_Auto() override;
  CCycle_Auto(const CCycle_Auto&) = delete;
  // The definition and parameters of a postprocessor's cycle or of another
  // cycle (see CYCLE_DEFINITION::operator=); the motion frames of this cycle
  // are deleted, the owner of a frame cycle is shared.
  CCycle_Auto& operator=(const CYCLE_DEFINITION& source);
  CCycle_Auto& operator=(const CCycle_Auto& source);
  std::unique_ptr<CYCLE_DEFINITION> NewCycle() const override;

  // Shows the parameter dialog over the host's main window on a copy of
  // this cycle; 1 when it was confirmed (the cycle then holds the copy).
  virtual int EditParams();

  // Child i of a composite cycle as a frame cycle (null past the end).
  CCycle_Auto* ChildCycle(size_t index) const;
  // Motion frames (the frame's children).
  std::uint32_t MotionCount() const { return children.Count(); }
  CCadreISO* MotionAt(std::uint32_t index) const { return index < children.Count() ? children[index] : nullptr; }
  // Appends a motion frame, which the cycle owns from then on.
  void AppendMotion(CCadreISO* frame);

  // Replaces the profile by a deep copy of the given one (null: no profile).
  void SetProfile(const CYCLE_PROFILE* profile);
  // The hole-pattern point of the feature scope (composite: every child's).
  void SetFeaturePoint(const HOLE_PATTERN& pattern);
  // The profile match of the demand "CONTOUR": a contour feature from the
  // first island or the outer contour; false without an outer contour.
  bool SetContourFeature();
  // Gathers the base point and the points of every cycle with motions into
  // the list (PROFILE_POINT pointers owned by the caller); entries within 0.1
  // in x and y merge, keeping the lower z.
  void CollectHolePoints(CNodeList& points);

  // Frame operations.
  void FillModalValues() override;
  double* FindVariable(const std::string& name) override { return CCadreCycle::FindVariable(name); }
  int GetLineCount() override;
  // Does the profile fit the cycle's PROFIL_DEMANDS (the matched word
  // narrows the text and fills the feature record)? isEnabled is the
  // matched flag the recognisers leave.
  bool MatchProfile();
  // The trajectory record of the feature scope from the TRAJECTORY lines.
  void MakeTrajectoryRecord();
  // The motions of the elementary trajectory, made anew by the installed
  // trajectory builders (nothing without them).
  void BuildUnits() override;
  void CollectUnits(CCountedArray<CUnit*>&) override {}
  void AppendTo(CNodeList& list) override;
  int Write(CNodeList& lines, int number) override;
  void Move(double dx, double dy, double dz) override;
  void DeleteMotions() override;
  PATH_TOTALS* NewStatistics() override;
  // Playback in the simulation (CycleSimulation.cpp): the enabled children
  // of a composite cycle, else the motion frames.
  void SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) override;
  int BeginSimulation(ISimulationEngine* engine) override;

  // Display (CycleDisplay.cpp): the cycle shows the volume it machines as a
  // translucent solid at every place it is repeated at.
  void CreateHostObjects() override {}
  // The path lines: the enabled children's of a composite cycle, else the
  // motion frames'.
  void SamplePoints(CCountedArray<CountedPoint3D*>& points) override;
  void SetUnitsColor() override;
  void HideUnits() override;
  void HighlightUnits() override;
  void UnhighlightUnits() override;
  // The volume's mesh (CFaceTRNG*, new and registered; only while no display
  // model exists: then the model is shown again), then the motion frames'
  // meshes. Cycles of a contour operation give their motion frames' only.
  void Tessellate(CNodeList& meshes) override;
  // The display model from the first mesh of Tessellate, once.
  void BuildDisplayModel();
  // The machined volume at every place (recorded kernel solid), or null: a
  // pocket less its islands, anything else with its islands, repeated at
  // each place and merged face by face.
  MbSolid* BuildShapeSolid();
  // True when BuildShapeSolid makes a volume with faces (the solid is let go
  // again).
  bool MachinesVolume();
  CModelTess* DisplayModel() const { return pDisplayModel; }

  // The output through the cycle body template (used by Write).
  int WriteByTemplate(CNodeList& lines, int number);

  std::unique_ptr<CYCLE_PROFILE> pProfile;

 protected:
  CModelTess* pDisplayModel = nullptr;  // owned, made by BuildDisplayModel

  void OnAssigned(const CYCLE_DEFINITION& source) override;

 private:
  int WriteDefaultText(CNodeList& lines, int number);
};
