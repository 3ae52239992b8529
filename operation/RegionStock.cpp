// The stock and the result of an operation's step: the stock comes from the
// result of the nearest earlier active operation, from the setup's stock for
// the first one, or from the operation's own model file in the work folder.
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "platform/os/NumberText.h"
#include "setup/SPID.h"

namespace {
RegionSetupAccess g_access;
}  // namespace

void SetRegionSetupAccess(const RegionSetupAccess& access) { g_access = access; }
MbSolid* RegionPartSolid() { return g_access.partSolid ? g_access.partSolid() : nullptr; }
MbSolid* RegionStockSolid() { return g_access.stockSolid ? g_access.stockSolid() : nullptr; }
MbModel* RegionPartModel() { return g_access.partModel ? g_access.partModel() : nullptr; }
bool RegionSetupConnected() { return g_access.stockSolid != nullptr; }

MbSolid* GetMillStockSolid(CMill* mill) {
  // Until the setup has connected its solids there is no stock to speak of.
  if (!mill || !RegionSetupConnected()) return nullptr;
  CMathFacade math;
  MbSolid* setupStock = RegionStockSolid();
  if (!setupStock) {
    mill->ReportMessage(Bstr(u"Не найден файл заготовки"), true);
    return nullptr;
  }
  if (mill->SposobSourceForma == 0) {
    IMillPlan* plan = GetMillPlan();
    CMill* previous = plan ? plan->PrevActiveTurn(mill->nIndexInPlan - 1) : nullptr;
    MbSolid* stock = previous && previous != mill ? GetResultSolid(previous) : setupStock;
    return math.CopySolid(stock);
  }
  if (mill->SposobSourceForma == 1) {
    CSPID* setup = GetSPID();
    if (!setup || setup->sSessionFolder.empty()) return nullptr;
    const std::string path =
        zavek::os::JoinPath(setup->sSessionFolder.Utf8(), zavek::os::FormatC("SF_%d.c3d", mill->nIndexInPlan));
    Bstr file(zavek::os::Utf8ToUtf16(path));
    MbModel* model = math.LoadModelFile(file);
    return model ? math.ExtractPartSolid(model, 1) : nullptr;
  }
  return nullptr;
}

MbSolid* GetResultSolid(CMill* operation) {
  if (!operation) return nullptr;
  if (!operation->pRegion) operation->pRegion = new CRegion3D(operation);
  if (!operation->pRegion->ResultSolid()) operation->pRegion->RaschetRegion();
  return operation->pRegion->ResultSolid();
}

// Whether an operation's stock is what an earlier operation left (not the
// setup's own stock).
bool StockOfEarlierStep(CMill* mill) {
  if (!mill || mill->SposobSourceForma != 0) return mill != nullptr;
  IMillPlan* plan = GetMillPlan();
  CMill* previous = plan ? plan->PrevActiveTurn(mill->nIndexInPlan - 1) : nullptr;
  return previous && previous != mill;
}

MbSolid* CRegion3D::InitSourceSolid() {
  SettleResult();
  pMath.DeleteSolid(pSourceSolid);
  pSourceSolid = GetMillStockSolid(pMill);
  stockOfEarlierStep_ = StockOfEarlierStep(pMill);
  pMath.DeleteSolid(pResultSolid);
  pResultSolid = pMath.CopySolid(pSourceSolid);
  return pResultSolid;
}

void CRegion3D::UniteLinkedSolids() {
  if (!pMill || !pSourceSolid) return;
  CNodeList solids;
  for (CNode* node = pMill->listLinkedMill.Head(); node; node = node->next) {
    CMill* linked = node->As<CMill>();
    if (!linked || linked == pMill || linked->isExclude || linked->HasDiagnostic()) continue;
    if (linked->nIndexInPlan >= pMill->nIndexInPlan || !linked->pRegion) continue;
    for (CNode* pair = linked->pRegion->listLayerPairs.Head(); pair; pair = pair->next) {
      PairRecord* record = pair->As<PairRecord>();
      if (record && record->first) solids.Append(record->first);
    }
  }
  if (solids.IsEmpty()) return;
  MbSolid* copy = pMath.CopySolid(pSourceSolid);
  MbSolid* united = pMath.BooleanUnionList(copy, solids, sMessage);
  pMath.DeleteSolid(copy);
  solids.Clear();
  // A failed union keeps the stock as it was.
  if (!united) return;
  pMath.DeleteSolid(pSourceSolid);
  pSourceSolid = united;
}

void CRegion3D::RaschetResult() {
  if (!pMill || !pMill->isUseRegion) return;
  SettleResult();
  pMath.DeleteSolid(pResultSolid);
  pResultSolid = nullptr;
  Bstr text(u"");
  MbSolid* copy = pMath.CopySolid(pSourceSolid);
  if (resultAheadOn_ && copy) {
    resultAhead_ = pMath.StartDifferenceList(copy, listPieces);
    if (resultAhead_) {
      resultStock_ = copy;
      return;
    }
  }
  pResultSolid = pMath.BooleanDifferenceList(copy, listPieces, text);
  pMath.DeleteSolid(copy);
  if (!pResultSolid) pResultSolid = pMath.CopySolid(pSourceSolid);
}

MbSolid* CRegion3D::ResultSolid() {
  SettleResult();
  return pResultSolid;
}

void CRegion3D::SettleResult() {
  if (!resultAhead_) return;
  Bstr text(u"");
  MbBooleanAhead* ahead = resultAhead_;
  resultAhead_ = nullptr;
  pResultSolid = pMath.FinishDifferenceList(ahead, resultStock_, text);
  pMath.DeleteSolid(resultStock_);
  resultStock_ = nullptr;
  if (!pResultSolid) pResultSolid = pMath.CopySolid(pSourceSolid);
}
