#pragma once
// CPLAN: the plan of machining operations of the active part. One plan at a
// time (GetPlan); it owns its operations in plan order, keeps the values that
// travel with the plan record ("Zavek.MILL.PLAN"), the cached plan variables
// that postprocessor formulas read, and the operation highlighted in the 3D
// view.
//
// Members are grouped by file:
//   Plan.cpp           life cycle, operation factory, list operations, display
//   PlanActions.cpp    ExecuteAction and the actions
//   PlanRecord.cpp     the record, the synchronisation, Clear, correction flags
//   PlanVariables.cpp  FindVariable / FindText
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operation/PlanLink.h"
#include "platform/com/Bstr.h"
#include "platform/ui/WinTypes.h"
#include "postproc/Parameters.h"
#include "postproc/ParametersPart.h"

class CMill;
class CPROGRAM;
class CSPID;
class CTreeCtrl;
class ParamTool;

// ---------------------------------------------------------------- operation factory

// Makes a new operation of one kind (the most-derived object, through its
// CMill part); the caller owns it.
using TurnClassFactory = CMill* (*)();
// Registers the class of an operation kind (1 to 8); a later registration of
// the same kind replaces the earlier one, a null factory removes it. The
// operation folders register their classes when the add-in is loaded.
void RegisterTurnClass(int kind, TurnClassFactory factory);
bool IsTurnClassRegistered(int kind);
// The menu text of an operation kind ("" outside 1 to 8).
std::u16string TurnKindName(int kind);

// ---------------------------------------------------------------- setup link

// What the plan asks of the machining setup beyond the operations' view of
// CSPID (setup/SPID.h): the coordinate system and the stock, their records,
// panels and plan-tree nodes, the display switches, the stock box and the
// fixture table. The setup installs its implementation; without one the
// plan sees a setup that has neither a coordinate system nor a stock.
class CPlanSetupLink {
 public:
  virtual ~CPlanSetupLink() = default;
  // The setup has a coordinate-system object.
  virtual bool HasLscObject(CSPID&) { return false; }
  virtual std::u16string GetStockFileName(CSPID&) { return {}; }
  virtual void InitDefaultStock(CSPID&) {}
  // The setup and coordinate-system panels: 1 after OK, 2 after Cancel.
  virtual int RunSpidPanel(CSPID&) { return 2; }
  virtual int RunLscPanel(CSPID&) { return 2; }
  // Records of the setup ("Zavek.MILL.SPID" and "Zavek.MILL.LSC").
  virtual bool SaveSpid(CSPID&) { return false; }
  virtual bool LoadSpid(CSPID&) { return false; }
  virtual bool DeleteSpid(CSPID&) { return false; }
  virtual bool SaveLsc(CSPID&) { return false; }
  virtual bool LoadLsc(CSPID&) { return false; }
  virtual bool DeleteLsc(CSPID&) { return false; }
  // Each returns the text of its failure (already shown), else empty.
  virtual std::u16string SavePartModel(CSPID&) { return {}; }
  virtual std::u16string LoadStock(CSPID&) { return {}; }
  // Reads the current postprocessor again by its stored name.
  virtual void LoadPostProcessor(CSPID&) {}
  // Plan-tree nodes of the coordinate system and of the stock.
  virtual void InsertLscNode(CSPID&, CTreeCtrl*) {}
  virtual void InsertStockNode(CSPID&, CTreeCtrl*) {}
  virtual void UpdateLscNode(CSPID&) {}
  virtual HTREEITEM GetLscNode(CSPID&) { return nullptr; }
  virtual HTREEITEM GetStockNode(CSPID&) { return nullptr; }
  // Display switches: 0 coordinate system, 1 stock, 2 fixtures, 3 machine base.
  virtual bool IsShown(CSPID&, int) { return false; }
  virtual void ToggleDisplay(CSPID&, int) {}
  // The stock solid's box in NC coordinates (x1, y1, z1, x2, y2, z2); false
  // (reported by the setup) without a stock solid.
  virtual bool GetStockBox(CSPID&, double[6]) { return false; }
  virtual int GetStockKind(CSPID&) { return 0; }
  virtual std::u16string GetStockKindName(CSPID&) { return {}; }
  // Fixture rows: CorrectX/Y/Z, the model variables and the three texts.
  virtual int GetFixtureCount(CSPID&) { return 0; }
  virtual ParamTool* GetFixture(CSPID&, int) { return nullptr; }
  // "sMark" and "sGOST" of a tool row (fixture: true for a fixture row); the
  // row's model is read when needed. Empty when unknown.
  virtual std::u16string GetRowText(CSPID&, bool, int, const std::string&) { return {}; }
  // The part parameters read from the model; true when the material values
  // were read anew (the plan record is then written again).
  virtual bool ReadPartParameters(CSPID&) { return false; }
};
void SetPlanSetupLink(CPlanSetupLink* link);
CPlanSetupLink& GetPlanSetupLink();

// ---------------------------------------------------------------- services of other folders

// Seams filled by the folders that own them (null: the action reports that
// the service is not available). Each returns the panel's or dialog's result
// (1 after OK).
struct PlanServices {
  // The frames of the whole plan into the program (CPROGRAM::BuildFromPlan).
  void (*buildProgram)(CPROGRAM&) = nullptr;
  int (*runProgramPanel)(CPROGRAM&) = nullptr;
  int (*runVisualPanel)(CPROGRAM&) = nullptr;
  void (*showStatistics)() = nullptr;
  void (*showPostProcessorsList)() = nullptr;
  void (*makeOperationSketch)() = nullptr;
  bool (*saveResultToPart)(CMill*, const std::u16string&) = nullptr;
  // The blank mass, the part mass and the part density ("_MZAG", "_MDET", "_DENS").
  double (*blankMass)() = nullptr;
  double (*partMass)() = nullptr;
  double (*partDensity)() = nullptr;
  // The plan's main and auxiliary times ("_TOSN", "_TVSP"), and the batch
  // size and preparation time of the stored cost page ("_NPAR", "_TPZK").
  void (*sumOperationTimes)(double& mainTime, double& auxTime) = nullptr;
  void (*loadBatchParams)(double& batchSize, double& preparationTime) = nullptr;
};
PlanServices& GetPlanServices();

// ---------------------------------------------------------------- flags of the plan

extern uint8_t g_IsSynchronizing;
extern uint8_t g_PostProcessorChangeNotice;
extern uint8_t g_SimulateIntermediate;

// The values of the part parameters that travel with the plan record.
struct PlanPartValues {
  Bstr sMaterial{u""}, sGroup{u""}, sMCcode{u""};
  int32_t highDateTime = 0, lowDateTime = 0;
  double HB = 0, HRC = 0, KVMet = 0, XMat = 0, KShl = 0, SigmV = 0;
};

class CPLAN final : public IMillPlan, public PLAN_VARIABLE_OWNER {
 public:
  CPLAN();
  ~CPLAN() override;
  CPLAN(const CPLAN&) = delete;
  CPLAN& operator=(const CPLAN&) = delete;

  // ---- factory and list
  static CMill* CreateTurnClass(int kind);
  int GetTurnCount() override { return static_cast<int>(turns.size()); }
  CMill* GetTurn(int index) override;
  bool ContainsTurn(const CMill* operation) const;
  int IndexOfTurn(const CMill* operation) const;
  int ActiveTurnOrdinal(const CMill* operation) override;
  CMill* PrevActiveTurn(int index) override;
  CMill* NextActiveTurn(int index) override;
  CMill* GetHighlightedTurn() const { return highlightedTurn; }
  PARAMETERS* GetPlanScope() override { return planScope.get(); }
  bool IsToolLifeCheck() override { return isSTOP != 0; }
  bool TakePostProcessorNotice() override;

  // Appends (negative position or the count) or inserts before position, with
  // its tree items.
  void InsertTurn(int position, CMill* operation);
  // Deletes the operation's tree item, the record of the last index, and the operation.
  void RemoveTurn(int index, CMill* operation);
  void HighlightTurn(int index);
  // Recomputes every operation. Given an operation just appended after
  // operations that this plan computed last and that nothing has changed
  // since, only that operation and the one before it (which closes its
  // frames by what follows) are computed, from the state the operations
  // before them left: a plan built operation by operation costs each one
  // about twice, not the whole plan each time.
  void DiagnosticRaschetPath(CMill* appended = nullptr);
  // Something else than appending changed the plan: the next computation
  // computes every operation.
  void ForgetComputedTurns();
  // Opening: every operation takes the frames stored with the document when
  // all of them are still valid (else nothing is kept and false).
  bool RestoreStoredTurns();
  // Saving: the frames of a plan computed since its last change go into the
  // document with the digest of its inputs.
  void StoreComputedTurns();

  // ---- actions (PlanActions.cpp)
  int ExecuteAction(int kind, int action, int index);
  void SetParamSPID();
  void SetParam_LSC();
  void CreateNewTurn(int kind, int index);
  void EditTurn(int index);
  void DeleteTurn(int index);
  void ExcludeTurn(int index);
  void ToggleTurnPath(int index);
  void MoveTurnUp(int index);
  void MoveTurnDown(int index);
  void DeleteFollowingTurns(int index);
  void ExcludeFollowingTurns(int index);
  void IncludeFollowingTurns(int index);
  void GenerateProgram();
  void Simulate();
  void SimulateIntermediate();
  void ShowTurnError(int index);
  void ShowStatistics();
  void ShowSettings();
  void SaveTurnResultModel(int index);

  // ---- record (PlanRecord.cpp)
  bool Save();
  // Reads the plan record. A record whose values do not hold together (an
  // operation count it does not hold, an unknown operation kind, a value of
  // the wrong type) is read as far as it can be; what was wrong is kept in
  // loadProblem, which DoSynchronizationData reports.
  bool Load();
  void DoSynchronizationData();
  void Clear();

  // ---- variables (PlanVariables.cpp)
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string& name) override;
  static int ParseItemIndex(char* cursor);
  // Reads the part parameters from the model with the material values the
  // plan record keeps, which then take the values read. True when the
  // material's properties were read anew (the record is written again).
  bool ReadPartParameters(bool full);
  void ClearCachedValues();

  // ---- members
  PlanPartValues partValues;
  // The part parameters, the parent of the plan's scope. Declared before it,
  // so it outlives it.
  std::unique_ptr<DETAIL_PARAMETERS> partParameters;
  std::unique_ptr<PLAN_PARAMETERS> planScope;
  double e = 2.718281828459045, radToDeg = 0, degToRad = 0;
  double toolPositionsValue = 0, stockKindValue = 0;
  double stockBox[6] = {};
  double blankMass = 0, partMass = 0, partDensity = 0, rapidFeed = 0, mainTime = 0, auxTime = 0, batchSize = 0,
         preparationTime = 0, fixtureCount = 0;
  std::string dateText, timeText, stockKindText;
  uint8_t stockBoxValid = 0;
  uint8_t isElementStat = 0;
  uint8_t isSTOP = 0;
  int32_t VersionTool = 0;
  std::vector<CMill*> turns;        // owned, plan order
  std::vector<uint8_t> expandedFlags;
  std::u16string documentName;
  std::u16string syncDocumentName;
  std::vector<int32_t> turnKinds;
  std::u16string loadProblem;       // what the last Load found damaged; empty when nothing
  CMill* highlightedTurn = nullptr;  // not owned
  // The operations computed last in order, each with the program state it left.
  std::vector<CMill*> computedTurns;
  // What an operation's computation leaves in the program state that the
  // next one reads (the fields a program reset sets).
  struct ProgramStateSnapshot {
    double X = 0, Y = 0, Z = 0, S = 0, F = 0, dFrameCounter = 0, dLoopIndex = 0;
    int nTool = 0, nSpindle = 0, nSubProgram = 0;
    bool isLastRapid = false, isPrevNumbered = false, isTemplateActive = false;
    std::string sMode, sMemory, sEvalError;
  };
  std::vector<ProgramStateSnapshot> computedStates;
  // The part's bodies the last computation of every operation saw.
  std::uint64_t computedGeometry = 0;

 private:
  bool RunGuards(int action);
  void FinishAction(int action);
  void BindToSetupPostProcessor(CMill* operation);
  void SaveTurnsFrom(int first);
  double* FindRowVariable(bool fixture, int index, const std::string& member);
  std::string* FindRowText(bool fixture, int index, const std::string& member);
  std::string postText_, extText_;  // 8-bit texts answered for "_sPOST" and "_sExt"
  std::string rowText_;             // the last text answered for a tool or fixture row
};

// The plan singleton, made on first use.
CPLAN* GetPlan();
// The plan when it exists, without making one.
CPLAN* CurrentPlan();
// Deletes the plan, the visual scene, the scratch contours and the kernel objects.
void ReleasePlan();

// The plan's scene, made when the host next paints the view
// (CVisualScene::BuildWhenShown).
void RefreshVisualScene();
void HideVisualScene();
bool IsLscSet();
// Shows "Задайте заготовку" when the stock is missing.
bool IsStockSet();
void InsertLscNodeInPlanTree();
void InsertStockNodeInPlanTree();
void ToggleSetupDisplay(int what);
void ShowPostProcessorsList();

// "_sDATE" and "_sTIME" of a local time: "%02d-%02d-%d" (day, month, year) and "%02d:%02d".
std::string PlanDateText(int day, int month, int year);
std::string PlanTimeText(int hour, int minute);

// The name text of the host's active document ("" without one).
std::u16string ActiveDocumentName();

// Writes the operation's record under the plan index at once.
void SaveTurn(CMill* operation, int index);


// The host's begin and end of modal work around a computation or a dialog;
// the end is also called when an exception leaves the scope.
class ModalWork {
 public:
  ModalWork();
  ~ModalWork();
  ModalWork(const ModalWork&) = delete;
  ModalWork& operator=(const ModalWork&) = delete;
};

// Radius correction switched off for a computation of the simulation.
struct CorrectionFlagsBuffer {
  std::vector<uint8_t> flags;
  bool hasArray = false;
  bool changed = false;
};
void SaveCorrectionFlags(CorrectionFlagsBuffer& buffer);
void RestoreCorrectionFlags(CorrectionFlagsBuffer& buffer);
