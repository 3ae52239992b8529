#pragma once
#include <functional>
#include <utility>
#include <vector>
// CMill_Z_LAYERS: operation type 1 of the plan, "Фрезерование на Z-уровнях".
// The machining region is cleared level by level in horizontal planes with
// one of four elementary schemes (zigzag, offset loops, rows, HSM), or is
// handed to a machine cycle of the postprocessor per section profile.
//
// Members are grouped by file:
//   ZLayers.cpp         construction, copy, record, variables, the driver
//   ZLayersCompute.cpp  levels, sections and passes of the region pieces
//   ZLayersOutput.cpp   congruent layers, subprograms and frames
//   ZLayersCycles.cpp   output in machine cycles
//   ZLayersFrames.cpp   the begin and end moves of the operation
#include <string>

#include "ncout/CycleBuiltin.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "platform/kernel/MbToolClearance.h"

class CToolClearance;
class MbSolid;
struct CYCLE_PROFILE;

struct ZLayer;

// The strategy values of one computation, read from the selected elementary
// cycle (or the fixed values of the profile collection, scheme -1).
struct ZLevelParams {
  int scheme = 1;
  int extent = 0;             // "_VOLM"
  double levelStep = 1000;    // "_DEPZ"
  double overlap = 0.5;       // "_KOFR"
  int border = 0;
  int direction = 0;          // "_DIRR"
  int startFlag = 0;
  int axis = 0;
  int zigDirection = 0;
  double sideAllowance = 0;   // "_USID"
  double bottomAllowance = 0; // "_UBOT"
  double finishSpindle = 0;   // "_SFIN"
  double finishFeed = 0;      // "_FFIN"
  double approachGap = 0;     // "_RADP"
  double plungeStep = 0;      // "  plung"
  int levelPass = 0;          // "  pass": 0 via the safety plane, 1 via the approach plane
  double rapidMinDist = 0;    // "  lmin"
};

class CMill_Z_LAYERS : public virtual CMill {
 public:
  CMill_Z_LAYERS();
  ~CMill_Z_LAYERS() override;
  CMill_Z_LAYERS(const CMill_Z_LAYERS&) = delete;
  // The base values, the depth limit, the four cycles and the plunge record;
  // nothing on self-assignment.
  CMill_Z_LAYERS& operator=(const CMill_Z_LAYERS& other);

  // ---- overrides of the operation base
  int Edit() override;
  bool Save(int position) override;
  bool Load(int position) override;
  void SaveElementarCycles(CDocumentStore& store) override;
  void LoadElementarCycles(CDocumentStore& store) override;
  bool CreateContourPath() override;
  // A new cycle profile from a region node of the profile collection.
  void AddCycleProfile(CRegionNode* node) override;
  // cycleItem: a CYCLE_PROFILE of the operation's list (see AppendCycleVariablesAt).
  void AppendCycleVariables(void* cycleItem, std::u16string& text) override;
  CParamPlungeZ* GetPlungeZ() override { return &ParamPlungeZ; }
  void UpdatePlungeFeed() override;

  // The variable text of the n-th entry of the cycle-profile list; nothing
  // for an index outside the list.
  void AppendCycleVariablesAt(int n, std::u16string& text);

  // ---- computation
  // Scheme 0 to 3: the toolpath in frames; -1: the section profiles only.
  void Elementar(int scheme);
  // The machine cycles of the collected profiles. Only profiles that match
  // the cycle become cycles; the pieces of the others (and every piece that
  // shares a cycle with one of them) are machined by explicit moves of the
  // elementary scheme, so that a cycle never runs over an island or past a
  // wall its shape does not know.
  void MachineCycles();
  // The machine-cycle output when the chosen cycle writes patterns of
  // features (its PATTERN text "CIRCLE" or "LINE").
  void MachinePatternCycles(CYCLE_DEFINITION& model);
  // The explicit moves of the elementary scheme for some pieces of the
  // region only.
  void ElementarOnPieces(const std::vector<MbSolid*>& pieces);
  // The elementary cycle of a scheme (0 to 3), or null.
  CCycle_Auto* ElementarCycle(int scheme);
  // The strategy values of the scheme (the cycle is evaluated first).
  ZLevelParams ReadParams(int scheme);

  // ---- members, in order
  CCycle_G400EL G400EL;
  CCycle_G401EL G401EL;
  CCycle_G402EL G402EL;
  CCycle_G403EL G403EL;
  CParamPlungeZ ParamPlungeZ;

  // The machining levels of the last computation, per layer (top down), for
  // inspection; the retract height the layers end at.
  double RetractZ = 0;

  // The piece each collected profile came from (profile collection only).
  std::vector<std::pair<const CYCLE_PROFILE*, MbSolid*>> profilePieces;

 private:
  MbSolid* pCurrentPiece = nullptr;
  CCycle_Auto* NewProfileCycle(const CYCLE_DEFINITION& model, CYCLE_PROFILE* profile, int index,
                               const ParamTool* tool);
  // One computation of the path; with the region's guess on (see
  // CRegion3D::SetPartOutGuess) it stops where the guess proves false.
  bool ContourPathAttempt();
  bool partOutRefuted_ = false;  // the last attempt stopped on a false guess
  bool ComputeLayers(const ZLevelParams& p, CNodeList& layers);
  // The levels made in the plane (see ZLevelPlaneRegion): where the region's
  // solids could not be made, or their levels could not be outlined. A
  // failure goes into *failure when given, else it is reported.
  bool ComputePlaneLayers(const ZLevelParams& p, CNodeList& layers, std::u16string* failure = nullptr);
  // Where the move of the layers' paths that comes deepest into the part,
  // deeper than the tolerance, does so ("у X.. Y.. Z.. на .. мм"), its depth
  // in *deepest (infinite where the clearance could not be made); empty
  // when no move does. Every move of every path is checked, at every place
  // of its layer (each copy where it lies); the layers with a move that cuts
  // at one of their places go into *cutting (when given), in their order.
  std::u16string FirstCutOfLayers(CNodeList& layers, double tolerance, double* deepest,
                                  std::vector<ZLayer*>* cutting = nullptr);
  // How high above its tip the tool and its shank take room.
  double ToolReach();
  // The tool as the clearance checks it: radius, corner radius, reach.
  MbToolShape ClearanceTool();
  // Whether the levels are made in the plane first, the region's pieces
  // put off until they are asked for.
  bool PlaneLevelsFirst();
  // The NC height of a picked floor (flat, facing up, under the stock's
  // top) that no level of the layers comes to, allowances and copies
  // counted, and that a tool reaches (see ToolReachesFloor: its cylinder
  // over the floor clear of the part, with stock over the floor there); NaN
  // when every such floor has its level.
  double ReachedFloorWithoutLevel(const ZLevelParams& p, const CNodeList& layers);
  bool planeFirst_ = false;         // this computation makes its levels in the plane first
  bool planeFirstRefused_ = false;  // and they did not serve: the region's solids make them
  bool planeRegion_ = false;        // the next computation makes its levels in the plane
  std::u16string planeReason_;      // why the region's solids did not serve
  // With a guard, each level's moves (the way to it, its passes, the
  // retract) are checked against the part before they join the layer's
  // path; a level that would cut it is left out and said where (of a level
  // of areas apart, only the areas whose own moves would cut).
  struct LevelGuard {
    const CToolClearance* clearance = nullptr;  // none: every level is left out
    MbToolShape tool;
    double tolerance = 0;
    std::vector<std::u16string> left;  // one text a level left out
  };
  void ComputePasses(const ZLevelParams& p, ZLayer* layer, LevelGuard* guard = nullptr);
  // The layer's passes made anew under the guard (its path, points, display
  // contours, machined volumes and warnings of the first computation
  // dropped).
  void GuardLayerPasses(const ZLevelParams& p, ZLayer* layer, LevelGuard& guard);
  void OutputLayers(const ZLevelParams& p, CNodeList& layers);
  void HandOver(CNodeList& layers, bool withCopies);
};

// The congruence test of a new layer against an earlier one: true when the
// new one is a copy (shift, or shift and turn about Z) of the earlier one;
// the copy's place and angle are then added to the earlier layer.
bool IsLayerCopy(ZLayer* newer, ZLayer* earlier);
// Puts the copy positions of the layer in nearest-neighbour order (three or more).
void OrderLayerCopies(ZLayer* layer);

// Makes every Z-level region in the plane (see ZLevelPlaneRegion), not only
// where the region's solids cannot be made: for the tests that judge the
// plane region on parts the solids serve.
void SetZLevelPlaneRegionAlways(bool always);

// For tests: the layers made on the region's solids (ZLayer* nodes) go
// through the filter before their passes are made (empty: none).
void SetZLevelSolidLayersFilter(std::function<void(CNodeList& layers)> filter);
const std::function<void(CNodeList& layers)>& ZLevelSolidLayersFilter();

// Registers the Z-level operation as operation kind 1 of the plan.
void RegisterZLayersOperation();
