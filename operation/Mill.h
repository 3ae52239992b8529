#pragma once
// CMill: the base of every machining operation of the plan. It holds what all
// operations share (name and kind, output scheme, tool position, cutting
// modes, switches, corrections, stock method, link mode, the wire-EDM block),
// its machining region, a private copy of the postprocessor, the variable
// scope through which the postprocessor reads the operation's values, and the
// results of the last computation (NC frames, subprograms, cycle profiles,
// diagnostic text).
//
// The operation kinds derive from CMill as a virtual base; the plan drives
// them only through the virtual operations below and the public members.
//
// Members are grouped by file:
//   Mill.cpp          construction, copy, small members, correction radius
//   MillDriver.cpp    the toolpath driver and the cutting modes
//   MillVariables.cpp the postprocessor variables and the totals
//   MillRecord.cpp    the record in the document and the postprocessor binding
//   MillMessages.cpp  messages, plan-tree items, exclusion and highlighting
//   MillEdm.cpp       the wire-EDM values
#include <cstdint>
#include <string>

#include "core/NodeList.h"
#include "display/VisualScene.h"
#include "ncout/Cadre.h"
#include "operation/MillPathStore.h"
#include "platform/com/Bstr.h"
#include "platform/ui/WinTypes.h"
#include "postproc/Parameters.h"
#include "postproc/PostProcessor.h"
#include "shell/DocumentStore.h"

class CContour;
class CElement;
class CRegion3D;
class CTreeCtrl;
class CParamPlungeZ;
class CCadre_LineG01;
class CCadre_ArcG02;
class CRegionNode;
class ParamTool;
class CCycle_Auto;
struct FEATURE_GEOMETRY;
struct CYCLE_PROFILE;
struct PATH_TOTALS;

// Operation type codes (nTypeMill).
enum MillType {
  kMillZLayers = 1,
  kMillRework = 2,
  kMillPlane = 3,
  kMillContour = 4,
  kMill3DFace = 5,
  kMillDrill = 6,
  kMillThread = 7,
  kMillMassiv = 8,
};

// Bitmap resource ids of the plan-tree images of an operation.
constexpr int kTreeImageMill = 10200;          // + nTypeMill
constexpr int kTreeImageMillError = 10400;     // + nTypeMill
constexpr int kTreeImageMillExcluded = 10500;  // + nTypeMill
constexpr int kTreeImageTool = 10077;
constexpr int kTreeImageModes = 10079;
constexpr int kTreeImageCorrect = 10080;

// The record key of the operation at a plan position: "Zavek.MILL.Mill.%d".
std::u16string MillRecordKey(int position);

class CMill : public OPERATION_VARIABLE_OWNER, public CSceneOperation {
 public:
  CMill();
  ~CMill() override;
  CMill(const CMill&) = delete;
  // Copies the settings (see Copy); nothing on self-assignment.
  CMill& operator=(const CMill& other);
  void Copy(const CMill& other);

  // ---- virtual operations, in the order of their slots
  // Runs the operation's panel; 1 when the user confirmed. The base has no
  // panel of its own yet and answers 0 (nothing changed).
  virtual int Edit();
  virtual bool Save(int position);
  // False without the record, or (recordProblem then says why) when the
  // record lacks values every record holds: nothing of it is read then.
  virtual bool Load(int position);
  virtual bool RemoveRecord(int position);
  virtual void SaveElementarCycles(CDocumentStore& store);
  virtual void LoadElementarCycles(CDocumentStore& store);
  virtual void Spare1() {}
  virtual void ResolveLinks() {}
  virtual void GetAutoRadius();
  virtual bool CreateContourPath();
  virtual void AddCycleProfile(CRegionNode* node);
  virtual void AppendCycleVariables(void* cycleItem, std::u16string& text);
  virtual void Spare2() {}
  virtual CParamPlungeZ* GetPlungeZ() { return nullptr; }
  virtual void AppendRegionPieces(CNodeList& list);
  virtual void BuildRemovalSolids(CNodeList& list);
  virtual bool PostRaschet(bool flag);
  virtual void RaschetDopRegion() {}
  virtual int NeedsPostRaschet() { return 0; }
  // The built-in cycle of elementary moves at the index (indCycleElementar);
  // null for an operation without one there.
  virtual CCycle_Auto* ElementarCycle(int index) { (void)index; return nullptr; }
  double* GetVariable(const std::string& name) override;
  std::string* GetStringVariable(const std::string& name) override;
  virtual void UpdatePlungeFeed() {}
  // The feature the operation's first machine cycle call will be given (the
  // words of its first hole, pocket, ...); false, and the words left at 0,
  // when the operation knows none yet. Read by the cycle parameter dialog.
  virtual bool FirstCycleFeature(FEATURE_GEOMETRY& feature) { (void)feature; return false; }

  // ---- small members
  Bstr GetName() const { return sNameMill; }
  void GetEndPoint(double& x, double& y, double& z) const;
  void ClearDiagnostic() { sDiagnostic = Bstr(u""); }

  // ---- toolpath driver
  void DiagnosticRaschetPath(int position);
  // The frames of the last computation from the document in place of
  // computing them, while the plan is being opened (MillPathStore); false
  // when they are not there or no longer valid (nothing changed then).
  bool RestoreStoredPath(int position);
  void ApplyFeedMode();
  void ApplySpindleMode();
  void EvaluateFeedFormula();
  void EvaluateSpindleFormula();
  void PathToFrames(CContour* contour, CNodeList& target);
  CCadre_LineG01* AppendLineFrame(double x1, double y1, double z1, double x2, double y2, double z2, double feed,
                                  bool rapid, bool full, bool hidden, CNodeList* target);
  CCadre_LineG01* InsertLineFrame(int index, double x1, double y1, double z1, double x2, double y2, double z2,
                                  double feed, bool rapid, bool full, bool hidden);
  CCadre_ArcG02* AppendArcFrame(int plane, double xc, double yc, double zc, double r, double x1, double y1,
                                double z1, double x2, double y2, double z2, bool clockwise, double feed,
                                bool rapid, bool full, bool hidden, CNodeList* target, const CElement* source);
  void FinishFrames();
  // The operation-end frame (owner and variable scope set) when isEndOper
  // asks for one; an operation calls it after FinishFrames.
  void AppendEndOperationFrame();
  void MakeFramesFromPath();
  void ClearFrames();
  void CollectFrames(CNodeList& output);
  void AppendTitleComments(CNodeList& output);

  // ---- variables
  // A new record owned by the caller.
  PATH_TOTALS* ComputeTotals();

  // ---- record
  void SetPostProcessorData(const CPostProcessor* postProcessor);
  void ExportSourceForm(int position);

  // ---- messages and plan-tree items
  void ReportMessage(const Bstr& text, bool isError);
  void ReportWarning(const Bstr& text) { ReportMessage(text, false); }
  bool HasDiagnostic() const { return !sDiagnostic.empty(); }
  // Why the last computation failed: the diagnostic without its "Ошибка:"
  // head, on one line; empty when the operation computed or only warned, and
  // for an excluded operation.
  std::u16string FailureText() const;
  void InsertTreeItems(CTreeCtrl* tree, HTREEITEM after);
  void UpdateTreeItems();
  Bstr GetCycleCodeSuffix() const;
  void ToggleExclude();
  bool ToggleShowPath();
  void SetFramesHighlight(bool highlight);

  // ---- entries, links and the operation's start and end frames
  //      (operation/MillEntries.cpp). Contours made here are new objects
  //      owned by the caller; coordinates are NC coordinates.
  // A vertical plunge at (x, y) from z + h + e down to z, e being the
  // record's additional lowering (a null record: a plain plunge, no feed).
  CContour* BuildStraightEntry(double x, double y, double z, double h, const CParamPlungeZ* record);
  // A helical entry about (x, y) from zTop down by depth (or, with a region
  // node whose record asks for a ramp, along the node's first pass loop);
  // null when the record allows no helix here.
  CContour* BuildHelixEntry(CRegionNode* node, double x, double y, double zTop, double depth,
                            const CParamPlungeZ* record, bool addBottomCircle = false,
                            bool keepPitch = false);
  // The approach to the operation's first point (and coolant on).
  void BeginOperationFrames(double x, double y, double z);
  // Coolant off and the retract from the operation's last point.
  void EndOperationFrames(double x, double y, double z);
  // Replaces the link frames at the start of the frames by moves from the
  // previous active operation's end point to (x, y, z).
  void LinkFromPreviousOperation(double x, double y, double z);

  // ---- what the visual scene reads (operation/MillScene.cpp)
  bool SceneIsExcluded() override { return isExclude; }
  bool SceneShowsPath() override { return isShowPath; }
  bool SceneIsQuiet() override { return isQuiet; }
  // The path contour kept by a contour-milling operation.
  bool SceneContourPoints(CCountedArray<MeshPoint>& points) override;
  int SceneFrameCount() override;
  unsigned char SceneFrameMark(int frame) override;
  void SceneFramePoints(int frame, CCountedArray<MeshPoint>& points) override;
  void SceneFrameMeshes(int frame, CNodeList& meshes) override;

  // ---- wire-EDM block
  void InitEdm();
  void CopyEdm(const CMill& other);
  void SaveEdm(CDocumentStore& store);
  void LoadEdm(CDocumentStore& store);
  double* GetEdmVariable(const std::string& name);
  std::string* GetEdmGenText(const std::string& name);

  // ---- fields, in declared order
  CRegion3D* pRegion = nullptr;  // owned
  int32_t SposobSourceForma = 0;
  Bstr sFileModelSour{u""};
  Bstr sRefrModelSour{u""};
  bool isUseRegion = true;
  int32_t indDepth = 0;
  double Depth = 0;
  ComPtr<IUnknown> pPointDepth;  // picked host point, one reference
  int32_t indShema = 0;
  int32_t indCycle = 0;
  int32_t indCycleElementar = 0;
  bool indNapr = false;
  int32_t indPerehod = 2;
  double Vrezanie = 0;
  bool isSubProg = false;
  bool isBegOper = false;
  bool isEndOper = false;
  bool isAutoTool = true;
  int32_t nToolPosition = -1;
  bool isM01 = false;
  double Nshp = 0;
  double NshpInput = 0;
  bool isNshp = false;
  int32_t indNshp = 0;
  double Vcut = 0;
  std::string sNshp = "TOOL.SPIN";  // 8-bit (code page 1251)
  double Spod = 0;
  double SpodInput = 0;
  bool isSpod = false;
  int32_t indSpod = 0;
  double Szzz = 0;
  int32_t nzzz = 0;
  std::string sSpod = "TOOL.FEED";  // 8-bit (code page 1251)
  bool isM04 = false;
  bool isCooler = true;
  bool isM01end = false;
  double TT = 60.0;
  double Trab = 0, Thol = 0, Lrab = 0, Lhol = 0;
  bool isCorrectRadius = false;
  bool isAutoRadius = true;
  double Rcorrect = 0;
  int32_t PlaneCorrect = 0;
  int32_t DirRcorrect = 0;
  bool isCorrectLx = false, isCorrectLy = false, isCorrectLz = false;
  double CorrectLx = 0, CorrectLy = 0;
  double CorrectLz = 0;
  CDocumentStore Store;
  int32_t nTypeMill = 0;
  int32_t nIndexInPlan = 0;
  int32_t nPanelTab = 0;
  bool isAutoName = true;
  Bstr sNameMill{u"Обработка"};
  Bstr sNameDefault{u""};
  HTREEITEM hItemMill = nullptr, hItemTool = nullptr, hItemModes = nullptr, hItemCorrect = nullptr;
  CNodeList listCadres;       // CCadreISO*, owned
  CNodeList listSubPrograms;  // CSubProgram*, owned
  CPostProcessor PostProcessor;
  Bstr sCycleType{u""};
  bool isElementaryOnly = false;
  bool isShowPath = true;
  bool isExclude = false;
  Bstr sDiagnostic{u""};
  std::u16string recordProblem;  // why the last Load refused the record, empty otherwise
  bool isQuiet = false;
  double StartX = 0, StartY = 0, StartZ = 0;
  double EndX = 0, EndY = 0, EndZ = 0;
  double dZlevel = 0.05;
  CNodeList listLinkedMill;     // CMill*, not owned
  CContour* pPath = nullptr;    // owned
  CNodeList listZlevelWork;     // not owned
  CNodeList listArrayWork;      // not owned
  CNodeList listWorkRecords;    // plain records made by NewWorkRecord, owned
  int32_t nLinkCadres = 0;
  int32_t nHeadCadres = 0;
  CNodeList listCycleProfiles;  // CYCLE_PROFILE*, owned
  CNodeList listHoleWork;       // not owned
  CCycle_Auto* pCycleElementar = nullptr;       // not owned
  OPERATION_PARAMETERS* pParameters = nullptr;  // owned
  // Variable slots.
  double varTPOS = 0, varTPRV = 0, varTNXT = 0, varDIAM = 0, varSDIR = 0, varINDP = 0, varDEPT = 0,
         varF_TP = 0, varS_TP = 0, varF_ZZ = 0, varVCUT = 0;
  double Tstop = 0;  // "_STOP": working time before the tool-life stop
  // The NC state around the last computation (MillPathStore).
  MillPathSnapshot pathSnapshot;
  double Fver = 50.0;
  // Wire-EDM block.
  Bstr sEdmGen{u""};
  double EDM_Gen = 0, EDM_T = 0, EDM_Q = 0, EDM_D = 0, EDM_W = 0, EDM_L = 0, EDM_B = 0, EDM_E = 0, EDM_P = 0;

  // Work records are plain blocks: allocate them with NewWorkRecord so that
  // ClearFrames can free them.
  void* NewWorkRecord(size_t bytes);

 private:
  // The 8-bit name kept for "_sNAMEOPER", and the name it was made from.
  std::string nameText8_;
  Bstr nameTextSource_;
  std::string toolText8_;
  std::string edmGenText8_;
};

// The setup's tool at a tool position, or null.
ParamTool* MillTool(int position);
// The tool's correction radius less its wear (the rule of the automatic
// correction radius).
double ToolCorrectionRadius(const ParamTool& tool);
