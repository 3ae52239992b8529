/*
 * Sets up, copies and tears down the state that all machining operations share, and supplies plain
 * default bodies for several virtual steps that derived kinds can replace. The constructor ties
 * the region and the variable scope to the operation, and the destructor undoes this after
 * dropping the computed frames. Copying carries settings over but no computed results. The tool
 * lookup and the correction radius rule are free functions, so the toolpath driver applies the
 * same rule as the automatic radius here.
 */
#include "operation/Mill.h"

#include <new>

#include "core/Contour.h"
#include "ncout/CycleAuto.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "setup/SPID.h"

std::u16string MillRecordKey(int position) {
  return Bstr(zavek::os::FormatC("Zavek.MILL.Mill.%d", position)).Utf16();
}

// Null without a setup, so callers must test the result before reading the tool.
ParamTool* MillTool(int position) {
  CSPID* setup = GetSPID();
  return setup ? setup->GetToolPosition(position) : nullptr;
}

// A correction radius of 5.0 with a wear of 0.02 gives 4.98.
double ToolCorrectionRadius(const ParamTool& tool) { return tool.CorrectionRadius() - tool.Wear; }

CMill::CMill() {
  pRegion = new CRegion3D(this);
  InitEdm();
  IMillPlan* plan = GetMillPlan();
  pParameters = new OPERATION_PARAMETERS(this, plan ? plan->GetPlanScope() : nullptr);
}

CMill::~CMill() {
  // The frames go first because their scopes hold pParameters as parent, which is deleted further
  // down.
  ClearFrames();
  delete pRegion;
  pRegion = nullptr;
  if (pPath) {
    pPath->Free();
    delete pPath;
    pPath = nullptr;
  }
  delete pParameters;
  pParameters = nullptr;
  listLinkedMill.Clear();
  listZlevelWork.Clear();
  listArrayWork.Clear();
  listHoleWork.Clear();
  pPointDepth = nullptr;
  // Store goes last (declared before the lists): it writes the pending record values.
}

CMill& CMill::operator=(const CMill& other) {
  Copy(other);
  return *this;
}

void CMill::Copy(const CMill& o) {
  // Without this test a self-copy would clear listLinkedMill before appending it to itself.
  if (&o == this) return;
  nTypeMill = o.nTypeMill;
  nIndexInPlan = o.nIndexInPlan;
  SposobSourceForma = o.SposobSourceForma;
  sFileModelSour = o.sFileModelSour;
  sRefrModelSour = o.sRefrModelSour;
  isUseRegion = o.isUseRegion;
  indShema = o.indShema;
  indCycle = o.indCycle;
  indCycleElementar = o.indCycleElementar;
  indNapr = o.indNapr;
  indPerehod = o.indPerehod;
  Vrezanie = o.Vrezanie;
  isSubProg = o.isSubProg;
  isBegOper = o.isBegOper;
  isEndOper = o.isEndOper;
  isAutoTool = o.isAutoTool;
  nToolPosition = o.nToolPosition;
  isM01 = o.isM01;
  Nshp = o.Nshp;
  NshpInput = o.NshpInput;
  isNshp = o.isNshp;
  indNshp = o.indNshp;
  Vcut = o.Vcut;
  sNshp = o.sNshp;
  Spod = o.Spod;
  SpodInput = o.SpodInput;
  isSpod = o.isSpod;
  indSpod = o.indSpod;
  Szzz = o.Szzz;
  nzzz = o.nzzz;
  sSpod = o.sSpod;
  isM04 = o.isM04;
  isCooler = o.isCooler;
  isM01end = o.isM01end;
  TT = o.TT;
  isCorrectRadius = o.isCorrectRadius;
  isAutoRadius = o.isAutoRadius;
  Rcorrect = o.Rcorrect;
  PlaneCorrect = o.PlaneCorrect;
  DirRcorrect = o.DirRcorrect;
  isCorrectLx = o.isCorrectLx;
  isCorrectLy = o.isCorrectLy;
  isCorrectLz = o.isCorrectLz;
  CorrectLx = o.CorrectLx;
  CorrectLy = o.CorrectLy;
  CorrectLz = o.CorrectLz;
  isAutoName = o.isAutoName;
  sNameMill = o.sNameMill;
  isShowPath = o.isShowPath;
  isExclude = o.isExclude;
  isElementaryOnly = o.isElementaryOnly;
  CopyEdm(o);
  // Cleared first so that the links are replaced, not added to. Only the pointers are copied: both
  // operations then refer to the same linked ones.
  listLinkedMill.Clear();
  listLinkedMill.AppendList(o.listLinkedMill);
  PostProcessor = o.PostProcessor;
  sCycleType = o.sCycleType;
  if (pRegion && o.pRegion) pRegion->Copy(*o.pRegion);
}

void CMill::GetEndPoint(double& x, double& y, double& z) const {
  x = EndX;
  y = EndY;
  z = EndZ;
}

void CMill::GetAutoRadius() {
  if (!isAutoRadius) return;
  ParamTool* tool = MillTool(nToolPosition);
  // Without a tool the last Rcorrect stays in force.
  if (!tool) return;
  Rcorrect = ToolCorrectionRadius(*tool);
}

int CMill::Edit() {
  // The operation panel is added with the panel bases; until then nothing is
  // edited and the plan keeps the operation as it is.
  return 0;
}

void CMill::SaveElementarCycles(CDocumentStore&) {}
void CMill::LoadElementarCycles(CDocumentStore&) {}

void CMill::AddCycleProfile(CRegionNode*) {
  // Cycle profiles are made from the region nodes of the clearing strategies,
  // which bring the node type; the base has none to read yet.
}

void CMill::AppendCycleVariables(void*, std::u16string&) {}

void CMill::AppendRegionPieces(CNodeList& list) {
  if (!pRegion) return;
  pRegion->CompletePieces();  // pieces a computation put off are made first
  list.AppendList(pRegion->listPieces);
}

void CMill::BuildRemovalSolids(CNodeList&) {}

bool CMill::PostRaschet(bool) { return false; }

void* CMill::NewWorkRecord(size_t bytes) {
  // The block is raw memory: no constructor runs and its contents are undefined until the caller
  // fills them. A size of 0 still gets one byte. The record lives only until the next ClearFrames,
  // so no pointer to it may be kept across a recalculation.
  void* record = ::operator new(bytes == 0 ? 1 : bytes);
  listWorkRecords.Append(record);
  return record;
}
