// The stock and the result of an operation's step: the stock comes from the
// result of the nearest earlier active operation, from the setup's stock for
// the first one, or from the operation's own model file in the work folder.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbSolid.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "platform/os/NumberText.h"
#include "setup/SPID.h"

namespace {
RegionSetupAccess g_access;

// Beyond the tool's diameter and the allowance, the reach takes this much
// more stock round the picked faces (mm): the approach and the links.
constexpr double kReachMargin = 10.0;

CMill* PreviousStep(CMill* mill) {
  IMillPlan* plan = GetMillPlan();
  CMill* previous = plan && mill ? plan->PrevActiveTurn(mill->nIndexInPlan - 1) : nullptr;
  return previous != mill ? previous : nullptr;
}

bool BoxInside(const double inner[4], const double outer[4]) {
  return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}

bool BoxesMeet(const double a[4], const double b[4]) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

// The box in NC X and Y from NC height z0 to z1, a new solid.
MbSolid* ReachBoxSolid(CMathFacade& math, const double box[4], double z0, double z1) {
  CContour* c = (new CContour)->Init();
  const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  const double pts[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
  for (const auto& p : pts) {
    CElement* e = new CElement;
    e->Init(p[0], p[1], z0, p[2], p[3], z0, 'L', 0);
    e->cz = z0;
    c->elements.Append(e);
  }
  MbContour* k = math.ToMbContour(c, 1);
  MbSolid* solid = k ? math.ExtrudeContourLSC(k, z1 - z0, z0, 0) : nullptr;
  c->kernelContour = nullptr;
  c->Free();
  delete c;
  return solid;
}

// The part of a solid within the box solid, a new solid; null when the
// intersection fails or leaves nothing.
MbSolid* CommonWith(CMathFacade& math, MbSolid* solid, MbSolid* box) {
  if (!solid || !box) return nullptr;
  Bstr text(u"");
  // The intersection lets its first solid go when it succeeds.
  MbSolid* copy = math.CopySolid(solid);
  MbSolid* common = copy ? math.BooleanIntersection(copy, box, text, 1) : nullptr;
  if (!common) math.DeleteSolid(copy);
  return common;
}

// The NC box (X and Y) of the region's picked faces on the part; false when
// a picked face is not found on it.
bool PickedFacesBox(CRegion3D& region, MbSolid* part, double box[4]) {
  if (!part || region.listFaces.IsEmpty()) return false;
  CNodeList keys;
  for (CNode* n = region.listFaces.Head(); n; n = n->next)
    if (CFaceKey* key = MakeHostFaceKey(n->ComObject())) keys.Append(key);
  const int wanted = region.listFaces.Count();
  const bool allKeys = keys.Count() == wanted;
  const std::vector<int> faces = allKeys ? MatchingFaceIndices(part, keys) : std::vector<int>();
  for (CNode* n = keys.Head(); n; n = n->next) delete n->As<CFaceKey>();
  keys.Clear();
  if (!allKeys || faces.size() < static_cast<size_t>(wanted)) return false;
  CMathFacade math;
  bool first = true;
  for (int i : faces) {
    double b[6];
    if (i < 0 || static_cast<size_t>(i) >= part->GetFacesCount() || !math.FaceBoxLSC(part->GetFace(i), b))
      return false;
    if (first) {
      box[0] = b[0], box[1] = b[1], box[2] = b[3], box[3] = b[4];
      first = false;
    } else {
      box[0] = std::min(box[0], b[0]), box[1] = std::min(box[1], b[1]);
      box[2] = std::max(box[2], b[3]), box[3] = std::max(box[3], b[4]);
    }
  }
  return !first;
}

// Whether the operation takes its stock trimmed to its reach: a Z-level step
// from reference faces after an earlier step, with no linked operations whose
// layers come back into its stock.
bool TakesReach(CMill* mill) {
  if (!mill || mill->SposobSourceForma != 0 || !mill->pRegion) return false;
  CRegion3D& region = *mill->pRegion;
  if (region.Reach().refused || region.PiecesDeferred() || region.indSposob != 0 ||
      region.GetOwnerType() != kMillZLayers)
    return false;
  if (!mill->listLinkedMill.IsEmpty()) return false;
  return PreviousStep(mill) != nullptr;
}

// The material the result of the step leaves within the box (a new solid),
// its box solid given: walks back over the steps before it as long as their
// reach lies apart from the box (they left the material there as they found
// it) or meets it (their pieces are taken from it), down to a step whose
// trimmed result holds the whole box or whose result is whole.
MbSolid* MaterialWithin(CMill* step, const double box[4], MbSolid* boxSolid) {
  CMathFacade math;
  std::vector<CMill*> cutters;  // steps whose reach meets the box, latest first
  MbSolid* material = nullptr;
  for (CMill* j = step;; j = PreviousStep(j)) {
    if (!j) {
      material = CommonWith(math, RegionStockSolid(), boxSolid);
      break;
    }
    if (!j->pRegion) j->pRegion = new CRegion3D(j);
    CRegion3D* region = j->pRegion;
    if (!region->ResultSolid()) region->RaschetRegion();
    if (!region->Reach().active) {
      material = CommonWith(math, region->FullResultSolid(), boxSolid);
      break;
    }
    if (BoxInside(box, region->Reach().box)) {
      material = CommonWith(math, region->ResultSolid(), boxSolid);
      break;
    }
    if (BoxesMeet(box, region->Reach().box)) cutters.push_back(j);
  }
  for (auto it = cutters.rbegin(); material && it != cutters.rend(); ++it) {
    CRegion3D* region = (*it)->pRegion;
    if (!region->ResultCut() || region->listPieces.IsEmpty()) continue;
    Bstr text(u"");
    MbSolid* less = math.BooleanDifferenceList(material, region->listPieces, text);
    if (!less) {
      math.DeleteSolid(material);
      return nullptr;
    }
    // The difference may give the material itself back.
    if (less != material) math.DeleteSolid(material);
    material = less;
  }
  return material;
}

// The operation's stock trimmed to its reach, or null when it takes the
// whole stock; sets the region's reach.
MbSolid* ReachStock(CMill* mill, MbSolid* setupStock, CRegion3D::StockReach& reach) {
  reach.active = false;
  if (!TakesReach(mill)) return nullptr;
  CMathFacade math;
  if (mill->pRegion->listFaces.IsEmpty()) {
    // Nothing picked, nothing in reach: the step cuts nothing and needs no
    // earlier result (its display makes the whole stock when it is shown).
    reach.active = reach.nothing = true;
    reach.box[0] = reach.box[1] = 1e300;
    reach.box[2] = reach.box[3] = -1e300;
    reach.margin = 0;
    return math.CopySolid(setupStock);
  }
  reach.nothing = false;
  double faces[4];
  if (!PickedFacesBox(*mill->pRegion, RegionPartSolid(), faces)) return nullptr;
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  math.SolidBoxLSC(setupStock, maxX, maxY, maxZ, minX, minY, minZ);
  const double margin = 2 * std::fabs(mill->Rcorrect) + std::fabs(mill->pRegion->Pripusk) + kReachMargin;
  const double box[4] = {faces[0] - margin, faces[1] - margin, faces[2] + margin, faces[3] + margin};
  // A reach that holds the whole stock trims nothing.
  if (box[0] <= minX && box[1] <= minY && box[2] >= maxX && box[3] >= maxY) return nullptr;
  MbSolid* boxSolid = ReachBoxSolid(math, box, minZ - 1.0, maxZ + 1.0);
  MbSolid* stock = boxSolid ? MaterialWithin(PreviousStep(mill), box, boxSolid) : nullptr;
  math.DeleteSolid(boxSolid);
  if (!stock) return nullptr;
  reach.active = true;
  std::copy(box, box + 4, reach.box);
  reach.margin = margin;
  return stock;
}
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
    CMill* previous = PreviousStep(mill);
    MbSolid* stock = previous ? GetResultSolid(previous) : setupStock;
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
  return operation->pRegion->FullResultSolid();
}

MbSolid* CRegion3D::FullResultSolid() {
  MbSolid* result = ResultSolid();
  if (!reach_.active || !result) return result;
  if (fullResult_) return fullResult_;
  // The whole stock the step was given, less what it cut.
  MbSolid* stock = GetMillStockSolid(pMill);
  if (!stock) return result;
  if (!resultCut_ || listPieces.IsEmpty()) {
    fullResult_ = stock;
    return fullResult_;
  }
  Bstr text(u"");
  // The difference may give the stock itself back.
  fullResult_ = pMath.BooleanDifferenceList(stock, listPieces, text);
  if (!fullResult_) fullResult_ = stock;
  if (fullResult_ != stock) pMath.DeleteSolid(stock);
  return fullResult_;
}

void CRegion3D::DropFullSolids() {
  pMath.DeleteSolid(fullResult_);
  pMath.DeleteSolid(fullSource_);
  fullResult_ = fullSource_ = nullptr;
}

bool CRegion3D::PiecesWithinReach() {
  if (!reach_.active || (reach_.nothing && listPieces.IsEmpty())) return true;
  MbSolid* setupStock = RegionStockSolid();
  if (!setupStock || listPieces.IsEmpty()) return false;
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  pMath.SolidBoxLSC(setupStock, maxX, maxY, maxZ, minX, minY, minZ);
  const double stock[4] = {minX, minY, maxX, maxY};
  const double keep = reach_.margin / 2;
  for (CNode* n = listPieces.Head(); n; n = n->next) {
    double bx = 0, by = 0, bz = 0, ax = 0, ay = 0, az = 0;
    pMath.SolidBoxLSC(n->As<MbSolid>(), bx, by, bz, ax, ay, az);
    const double piece[4] = {ax - keep, ay - keep, bx + keep, by + keep};
    // Only a side of the reach inside the stock bounds the region.
    for (int side = 0; side < 4; ++side) {
      const bool low = side < 2;
      const bool bounds = low ? reach_.box[side] > stock[side] : reach_.box[side] < stock[side];
      if (!bounds) continue;
      if (low ? piece[side] < reach_.box[side] : piece[side] > reach_.box[side]) return false;
    }
  }
  return true;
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
  DropFullSolids();
  pMath.DeleteSolid(pSourceSolid);
  pSourceSolid = nullptr;
  resultCut_ = false;
  if (RegionSetupConnected()) {
    if (MbSolid* setupStock = RegionStockSolid()) pSourceSolid = ReachStock(pMill, setupStock, reach_);
  }
  if (!pSourceSolid) {
    reach_.active = false;
    pSourceSolid = GetMillStockSolid(pMill);
  }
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
  resultCut_ = pResultSolid != nullptr;
  if (!pResultSolid) pResultSolid = pMath.CopySolid(pSourceSolid);
}

MbSolid* CRegion3D::ResultSolid() {
  CompletePieces();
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
  resultCut_ = pResultSolid != nullptr;
  if (!pResultSolid) pResultSolid = pMath.CopySolid(pSourceSolid);
}
