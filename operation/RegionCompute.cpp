// The computation of the machining region: the stock of the step is cut by a
// work sheet per group of connected reference faces (or intersected with
// picked bodies), the pieces are checked, merged and limited, and the stock
// less the pieces becomes the result of the step.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/Globals.h"
#include "core/LSC.h"
#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbSolid.h"
#include "platform/kernel/MbSolidOps.h"
#include "shell/HostConnection.h"

namespace {

void DeleteAll(CMathFacade& math, CNodeList& list) {
  for (CNode* node = list.Head(); node; node = node->next) math.DeleteSolid(node->As<MbSolid>());
  list.Clear();
}

std::vector<MbSolid*> ToVector(const CNodeList& list) {
  std::vector<MbSolid*> v;
  for (CNode* node = list.Head(); node; node = node->next) v.push_back(node->As<MbSolid>());
  return v;
}

void FromVector(CNodeList& list, const std::vector<MbSolid*>& v) {
  list.Clear();
  for (MbSolid* s : v)
    if (s) list.Append(s);
}

// The union of two pieces, or null where the kernel fails, its result is no
// valid solid (of valid pieces) or it holds less material than either
// piece, or more than both (pieces that share faces, as the columns of
// neighbouring floors do, can come out of a union with one of them lost):
// both pieces then stay as they are.
MbSolid* UnitePieces(CMathFacade& math, MbSolid* a, MbSolid* b, Bstr& text) {
  MbSolid* united = math.BooleanUnion(a, b, text, 0);
  if (!united) return nullptr;
  const double va = math.SolidVolume(a), vb = math.SolidVolume(b), vu = math.SolidVolume(united);
  const double slack = 1e-6 * (va + vb) + 1e-3;
  if (vu >= std::max(va, vb) - slack && vu <= va + vb + slack &&
      (united->IsValid() || !a->IsValid() || !b->IsValid()))
    return united;
  math.DeleteSolid(united);
  return nullptr;
}

// Points of each piece proved to lie in a union of it with others.
constexpr int kPointsPerPiece = 4;
// Points of the room under the part's overhangs tried in a piece.
constexpr size_t kShadowPoints = 16;

// Unites the pieces that meet (share material or faces). Each cluster of
// pieces meeting one another goes through one Boolean, which costs far less
// than uniting them one after another into an ever larger solid, and the
// pieces lying in the cluster's largest one are left out of it. The union
// takes the place of the cluster's last piece; the others are marked. A
// cluster whose union fails, or holds other material than its pieces do, is
// united pair by pair as far as each union holds (see UnitePieces).
// `surfaces[i]` (null for none) is united alongside pieces[i]. `unionOf`,
// where given, offers the union of a cluster's pieces made another way
// (null for none); it is checked as the Boolean's union is.
using UnionOfPieces = std::function<MbSolid*(const std::vector<MbSolid*>&)>;
std::vector<bool> UniteMeetingPieces(CMathFacade& math, std::vector<MbSolid*>& pieces,
                                     std::vector<MbSolid*>& surfaces, Bstr& text,
                                     const UnionOfPieces& unionOf = UnionOfPieces()) {
  const size_t n = pieces.size();
  surfaces.resize(std::max(surfaces.size(), n), nullptr);
  std::vector<bool> marked(n, false);
  std::vector<size_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = i;
  const auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  // The largest pieces are tried first: the column of the lowest floor
  // meets most others, which then need no test among themselves.
  std::vector<double> volume(n);
  for (size_t i = 0; i < n; ++i) volume[i] = math.SolidVolume(pieces[i]);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return volume[a] > volume[b]; });
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      const size_t i = std::min(order[a], order[b]), j = std::max(order[a], order[b]);
      if (root(i) != root(j) && math.SolidsIntersect(pieces[j], pieces[i], true)) parent[root(j)] = root(i);
    }
  // each cluster in the order of its first piece
  std::vector<std::vector<size_t>> clusters(n);
  std::vector<size_t> slot(n, n);
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t& k = slot[root(i)];
    if (k == n) k = used++;
    clusters[k].push_back(i);
  }

  const auto uniteSurfaces = [&](size_t into, size_t from) {
    if (!surfaces[into] || !surfaces[from]) return;
    if (MbSolid* both = math.UniteTwoSolids(surfaces[into], surfaces[from])) {
      math.DeleteSolid(surfaces[into]);
      surfaces[into] = both;
    }
  };
  // The old way, pair by pair: each piece into the first later one it meets.
  const auto pairByPair = [&](const std::vector<size_t>& members) {
    for (size_t a = 0; a + 1 < members.size(); ++a) {
      for (size_t b = a + 1; b < members.size(); ++b) {
        const size_t i = members[a], j = members[b];
        if (!math.SolidsIntersect(pieces[j], pieces[i], true)) continue;
        MbSolid* united = UnitePieces(math, pieces[j], pieces[i], text);
        if (!united) break;  // both pieces stay
        math.DeleteSolid(pieces[j]);
        pieces[j] = united;
        uniteSurfaces(j, i);
        marked[i] = true;
        break;
      }
    }
  };
  for (const std::vector<size_t>& members : clusters) {
    if (members.size() < 2) continue;
    const size_t last = members.back();
    double sum = 0, largest = 0;
    size_t biggest = last;
    for (size_t m : members) {
      const double v = volume[m];
      sum += v;
      if (v > largest) {
        largest = v;
        biggest = m;
      }
    }
    // The columns of the floors under one another lie mostly in the lower
    // ones: a piece inside a larger one adds nothing to the union, yet its
    // faces, cut against the larger's (copies of the same faces of the
    // part), cost the union most of its time. Each piece, largest first, is
    // tried against the larger ones kept for the union: a box or a point of
    // it outside them tells so without a Boolean.
    std::vector<std::vector<SpacePoint>> inside(members.size());
    const auto allIn = [&](const std::vector<SpacePoint>& points, MbSolid* solid) {
      bool in = !points.empty();
      for (const SpacePoint& q : points) in = in && math.PointInSolid(solid, q.x, q.y, q.z);
      return in;
    };
    std::vector<size_t> byVolume(members.size());
    for (size_t k = 0; k < members.size(); ++k) byVolume[k] = k;
    std::stable_sort(byVolume.begin(), byVolume.end(),
                     [&](size_t a, size_t b) { return volume[members[a]] > volume[members[b]]; });
    for (size_t k : byVolume) inside[k] = math.PointsInsideSolid(pieces[members[k]], kPointsPerPiece);
    // Every piece is tried against the largest one first: those tests, one
    // Boolean each, run side by side beforehand.
    std::vector<int> inLargest(members.size(), 0);  // 1 within, -1 not, 0 not asked
    {
      MbSolid* largest = pieces[members[byVolume.front()]];
      std::vector<const MbSolid*> asked;
      std::vector<size_t> askedOf;
      for (size_t q = 1; q < byVolume.size(); ++q) {
        const size_t k = byVolume[q];
        MbSolid* piece = pieces[members[k]];
        if (!SolidBoxWithin(*piece, *largest) || !allIn(inside[k], largest)) {
          inLargest[k] = -1;
          continue;
        }
        asked.push_back(piece);
        askedOf.push_back(k);
      }
      const std::vector<bool> within = SolidsWithin(asked, *largest);
      for (size_t j = 0; j < askedOf.size(); ++j) inLargest[askedOf[j]] = within[j] ? 1 : -1;
    }
    std::vector<bool> kept(members.size(), false);
    std::vector<size_t> keptOrder;
    for (size_t k : byVolume) {
      const size_t m = members[k];
      bool within = false;
      for (size_t c = 0; c < keptOrder.size() && !within; ++c) {
        if (c == 0 && inLargest[k] != 0) {
          within = inLargest[k] > 0;
          continue;
        }
        MbSolid* larger = pieces[members[keptOrder[c]]];
        within = SolidBoxWithin(*pieces[m], *larger) && allIn(inside[k], larger) && SolidWithin(*pieces[m], *larger);
      }
      if (within) continue;
      kept[k] = true;
      keptOrder.push_back(k);
    }
    CNodeList others;
    for (size_t k = 0; k < members.size(); ++k)
      if (kept[k] && members[k] != biggest) others.Append(pieces[members[k]]);
    Bstr failure(u"");  // a failed union of all is tried again pair by pair
    MbSolid* united = nullptr;
    if (unionOf && !others.IsEmpty()) {
      std::vector<MbSolid*> keptPieces;
      for (size_t k = 0; k < members.size(); ++k)
        if (kept[k]) keptPieces.push_back(pieces[members[k]]);
      united = unionOf(keptPieces);
    }
    // The union is a valid solid (where its pieces are) holding the
    // material of every piece: no more than all of them, no less than the
    // largest, and points inside each piece. (Pieces that share faces can
    // come out of a union with one of them lost.)
    const auto holdsAll = [&](MbSolid* u) {
      if (!u) return false;
      const double vu = math.SolidVolume(u), slack = 1e-6 * sum + 1e-3;
      bool holds = vu >= largest - slack && vu <= sum + slack;
      if (holds && !u->IsValid()) {
        bool invalidPiece = false;
        for (size_t m : members) invalidPiece = invalidPiece || !pieces[m]->IsValid();
        holds = invalidPiece;
      }
      for (size_t k = 0; k < members.size() && holds; ++k) holds = allIn(inside[k], u);
      return holds;
    };
    bool holds = united && holdsAll(united);
    if (united && !holds) {
      // the union offered is not the pieces' own: the Boolean's is tried
      math.DeleteSolid(united);
      united = nullptr;
    }
    if (!united) {
      united = others.IsEmpty() ? math.CopySolid(pieces[biggest])
                                : math.BooleanUnionList(pieces[biggest], others, failure);
      holds = holdsAll(united);
    }
    others.Clear();
    if (!holds) {
      math.DeleteSolid(united);
      pairByPair(members);
      continue;
    }
    math.DeleteSolid(pieces[last]);
    pieces[last] = united;
    // The companions in one union (one at a time into a growing sheet where
    // that fails).
    MbSolid* surfacesUnited = nullptr;
    if (surfaces[last]) {
      CNodeList all;
      all.Append(surfaces[last]);
      for (size_t m : members)
        if (m != last && surfaces[m]) all.Append(surfaces[m]);
      surfacesUnited = all.Count() > 1 ? math.UniteSolids(all) : nullptr;
      all.Clear();
    }
    if (surfacesUnited) {
      math.DeleteSolid(surfaces[last]);
      surfaces[last] = surfacesUnited;
    }
    for (size_t m : members) {
      if (m == last) continue;
      if (!surfacesUnited) uniteSurfaces(last, m);
      marked[m] = true;
    }
  }
  return marked;
}

// A free edge of the sheet has its middle inside the solid.
bool SheetBoundaryInside(MbSolid* sheet, MbSolid* solid) {
  if (!sheet || !solid) return false;
  MbEdgeSet edges(sheet);
  for (size_t i = 0; i < edges.Count(); ++i) {
    const MbCurveEdge* e = edges.Edge(i);
    if (e->IsFree() && solid->PointClassification(e->GetMiddle(), 1e-6) > 0) return true;
  }
  return false;
}

// Whether the stock holds material on the side of a sheet that a region
// takes away (the side its faces' normals point to): points of its faces,
// moved a little off them that way, are tested against the stock. False only
// when points were tested and none lies in the stock.
bool StockOnSheetSide(CMathFacade& math, MbSolid* sheet, MbSolid* stock) {
  constexpr double kOff = 0.05;  // mm off the face
  constexpr int kSamples = 6;    // per parameter direction
  int tested = 0;
  for (int i = 0; i < math.FaceCount(sheet); ++i) {
    const MbFace* face = math.FaceAt(sheet, i);
    if (!face) continue;
    const MbSurface& surface = face->GetSurface();
    for (int a = 1; a < kSamples; ++a)
      for (int b = 1; b < kSamples; ++b) {
        const double u = surface.GetUMin() + (surface.GetUMax() - surface.GetUMin()) * a / kSamples;
        const double v = surface.GetVMin() + (surface.GetVMax() - surface.GetVMin()) * b / kSamples;
        MbCartPoint3D p;
        MbVector3D n;
        if (!surface.PointOn(u, v, p) || !face->Normal(u, v, n)) continue;
        // a point of the surface off the face (in a hole of a floor) tells nothing
        if (!math.PointOnSolid(sheet, p.x, p.y, p.z)) continue;
        ++tested;
        if (math.PointInSolid(stock, p.x + kOff * n.x, p.y + kOff * n.y, p.z + kOff * n.z)) return true;
      }
  }
  return tested == 0;
}

void ShowModuleBox(const std::u16string& text) {
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, 48);
  else
    ShowModuleMessage(text);
}

double g_regionTimeLimit = 300.0;
int g_regionDepth = 0;  // nested computations (a stock asked of an earlier step)

// The time limit of the outermost region computation.
class RegionTimeScope {
 public:
  RegionTimeScope() {
    if (g_regionDepth++ == 0) MbSetWorkTimeLimit(g_regionTimeLimit);
  }
  ~RegionTimeScope() {
    if (--g_regionDepth == 0) MbSetWorkTimeLimit(0);
  }
};

const char16_t kTimedOut[] = u"Расчёт области обработки прерван: превышено время расчёта";

// Runs a flag for a scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

void SetRegionTimeLimit(double seconds) { g_regionTimeLimit = seconds > 0 ? seconds : 0; }
double RegionTimeLimit() { return g_regionTimeLimit; }

void CRegion3D::RaschetRegion() {
  // A region asked for its result while it computes (a plan whose stock
  // chain leads back to it) gets no second, nested computation.
  if (computing_) return;
  FlagScope running(computing_);
  RegionTimeScope limit;
  changed_ = false;
  RaschetRegionSteps();
  // A region that goes beyond the reach of its trimmed stock (or finds
  // nothing in it) is computed on the whole stock.
  if (reach_.active && !MbWorkTimedOut() && !PiecesWithinReach()) {
    reach_.refused = true;
    RaschetRegionSteps();
  }
  DropTimedOutWork();
}

void CRegion3D::CompletePieces() {
  if (!piecesPending_ || computing_) return;
  piecesPending_ = false;
  if (!pSourceSolid) return;
  FlagScope running(computing_);
  // The owner's path is made by now: what goes wrong here is told as a
  // warning (the result is then the stock as it was).
  FlagScope late(completingLate_);
  RegionTimeScope limit;
  PiecesOfGroups(GetOwnerType(), pendingSize_);
  DropTimedOutWork();
}

void CRegion3D::DropTimedOutWork() {
  // Work cut short by the time limit leaves no region that could be wrong.
  if (!MbWorkTimedOut() || g_regionDepth != 1) return;
  SettleResult();
  DeleteAll(pMath, listPieces);
  DeleteAll(pMath, listWorkSurfaces);
  pMath.DeleteSolid(pResultSolid);
  pResultSolid = pMath.CopySolid(pSourceSolid);
  resultCut_ = false;
  ReportToOwner(Bstr(kTimedOut));
}

void CRegion3D::ReleaseOverhangShadow() {
  pMath.DeleteSolid(overhangShadow_.shadow);
  overhangShadow_ = OverhangShadow();
}

void CRegion3D::RaschetRegionSteps() {
  piecesPending_ = false;
  PartOutConfirmed();  // proofs of an earlier computation are no longer asked for
  DropRawPieces();
  InitSourceSolid();
  UniteLinkedSolids();
  if (!pSourceSolid) return;
  DeleteDisplayModel(pRegionModel);
  DeleteDisplayModel(pExtraModel);
  pMath.DeleteSolid(pRegionSolid);
  pRegionSolid = nullptr;
  DeleteAll(pMath, listWorkSurfaces);
  DeleteAll(pMath, listPieces);
  FreeFaceGroups();
  DeleteAll(pMath, listExtraPieces);
  FreeWorkLists();

  const int type = GetOwnerType();
  if (type == kMillRework || type == kMillContour || type == kMill3DFace || type == kMillThread) return;
  if (indSposob != 0) {
    RaschetFeatureRegion();
    RaschetRegionEnd();
    return;
  }
  MbSolid* part = RegionPartSolid();
  if (!part) return;
  sMessage = Bstr(u"");
  stockCleared_ = false;
  double size = 500.0;
  pMath.SolidSizeLSC(part, size);

  BuildFaceGroups();
  // The levels of a Z-level step can be made from the stock, the part and
  // the picked faces alone: its pieces wait until they are asked for.
  if (piecesDeferred_ && type == kMillZLayers) {
    pendingSize_ = size;
    piecesPending_ = true;
    return;
  }
  PiecesOfGroups(type, size);
}

void CRegion3D::PiecesOfGroups(int type, double size) {
  struct ShadowKept {
    CRegion3D& region;
    explicit ShadowKept(CRegion3D& r) : region(r) {
      region.ReleaseOverhangShadow();
      region.overhangShadow_.kept = true;
    }
    ~ShadowKept() { region.ReleaseOverhangShadow(); }
  } shadowKept(*this);

  if (type != kMillDrill && listGroups.Count() >= 2) {
    CNodeList rest;
    rest.AppendList(listGroups);
    listGroups.Clear();
    while (!rest.IsEmpty()) {
      CFaceGroup* taken = rest.Head()->As<CFaceGroup>();
      rest.RemoveAt(0);
      listGroups.Append(taken);
      for (CNode* node = rest.Head(); node;) {
        CNode* next = node->next;
        CFaceGroup* other = node->As<CFaceGroup>();
        if (taken->MatchCopy(*other)) {
          rest.Remove(other);
          delete other;
        }
        node = next;
      }
    }
  }

  if (type == kMillDrill) {
    if (pMill) {
      CNodeList holes;
      pMill->BuildRemovalSolids(holes);
      for (CNode* node = holes.Head(); node; node = node->next) {
        MbSolid* hole = node->As<MbSolid>();
        if (!hole) continue;
        listPieces.Append(hole);
        for (CNode* g = listGroups.Head(); g; g = g->next) g->As<CFaceGroup>()->AddCopies(hole, listPieces);
      }
      holes.Clear();
    }
    if (!listPieces.IsEmpty() && pMill && pMill->isUseRegion) {
      Bstr text(u"");
      MbSolid* copy = pMath.CopySolid(pSourceSolid);
      MbSolid* result = pMath.BooleanDifferenceList(copy, listPieces, text);
      pMath.DeleteSolid(copy);
      // A failed difference leaves the result of the step as the stock.
      if (result) {
        SettleResult();
        pMath.DeleteSolid(pResultSolid);
        pResultSolid = result;
      }
    }
    return;
  }

  CNodeList allPieces, allSurfaces;
  int index = 0;
  for (CNode* g = listGroups.Head(); g; g = g->next, ++index) {
    if (!PiecesOfGroup(index, size)) {
      stockCleared_ = false;
      DeleteAll(pMath, allPieces);
      DeleteAll(pMath, allSurfaces);
      return;
    }
    allPieces.AppendList(listPieces);
    allSurfaces.AppendList(listWorkSurfaces);
    listPieces.Clear();
    listWorkSurfaces.Clear();
  }
  listPieces.AppendList(allPieces);
  listWorkSurfaces.AppendList(allSurfaces);
  allPieces.Clear();
  allSurfaces.Clear();
  RaschetRegionEnd();
}

void CRegion3D::ReportToOwner(const Bstr& text) {
  if (pMill && !text.empty()) pMill->ReportMessage(text, !completingLate_);
}

bool CRegion3D::PiecesOfGroup(int index, double size) {
  struct FloorSheetScope {
    CRegion3D& region;
    ~FloorSheetScope() {
      region.DropOpenStock();
      region.pMath.DeleteSolid(region.floorSheet_);
      region.floorSheet_ = nullptr;
    }
  } floorScope{*this};
  MbSolid* shell = CreateGroupShell(index);
  if (!shell) {
    if (!listFaces.IsEmpty()) ReportToOwner(Bstr(u"Невозможно создать эквидистантную поверхность"));
    return false;
  }
  if (ClosesAroundPart(index, shell)) return WholePartPieces(index, shell, size);
  CNodeList parts;
  pMath.DetachSolidParts(shell, parts);
  if (parts.IsEmpty())
    parts.Append(shell);
  else
    pMath.DeleteSolid(shell);
  DeleteAll(pMath, listPieces);
  DeleteAll(pMath, listWorkSurfaces);

  StartOpenStockOverFloors(parts, size);
  // A sheet with a free edge inside the stock cannot cut it as it is: such
  // a sheet goes straight to its extension (no kernel run spent on it).
  bool asIs = true;
  for (CNode* node = parts.Head(); node && asIs; node = node->next)
    asIs = !SheetBoundaryInside(node->As<MbSolid>(), pSourceSolid);
  int K = 0, L = 0;
  int cleared = 0;
  for (;;) {
    if (MbWorkTimedOut()) {
      DeleteAll(pMath, parts);
      DeleteAll(pMath, listPieces);
      DeleteAll(pMath, listWorkSurfaces);
      return false;
    }
    // Attempt loop over the parts.
    bool failed = false;
    cleared = 0;
    for (CNode* node = parts.Head(); node;) {
      MbSolid* part = node->As<MbSolid>();
      // A floor with no stock over it (a boss's top at the stock's top)
      // cuts nothing away: no piece, and no failure.
      double floorZ = 0;
      if (IsFloorSheet(part, floorZ) && ColumnHeight(floorZ) == 0) {
        ++cleared;
        node = node->next;
        K = L;
        continue;
      }
      sheetLostFloor_ = false;
      MbSolid* work = asIs ? pMath.CopySolid(part) : CreateExtensionWorkSolid(part, size, K);
      // (a sheet that lost a floor fails as a piece that could not be cut)
      if (!work && !sheetLostFloor_) {
        node = node->next;
        continue;
      }
      MbSolid* piece = work ? Create3DRegionSolid(work) : nullptr;
      pMath.DeleteSolid(work);
      if (piece) {
        listPieces.Append(piece);
        node = node->next;
        K = L;
        continue;
      }
      // Faces whose side of the stock an earlier step has cleared cut
      // nothing away: no piece of them, and no failure. The setup's own
      // stock has been cleared nowhere: there the faces failed to cut it (a
      // damaged part's faces turned inwards), and that is reported.
      if (stockOfEarlierStep_ && !StockOnSheetSide(pMath, part, pSourceSolid)) {
        ++cleared;
        node = node->next;
        K = L;
        continue;
      }
      if (asIs) {
        asIs = false;
      } else if (K == 0) {
        K = 1;
      } else {
        ReportToOwner(sMessage);
        failed = true;
        break;
      }
    }
    if (!failed && listPieces.IsEmpty() && cleared > 0 && cleared == parts.Count()) {
      // every face of the group lies on stock already cut away
      stockCleared_ = true;
      DeleteAll(pMath, parts);
      DeleteAll(pMath, listWorkSurfaces);
      return true;
    }
    if (failed || listPieces.IsEmpty()) {
      if (!failed) ReportToOwner(sMessage);
      DeleteAll(pMath, parts);
      DeleteAll(pMath, listPieces);
      DeleteAll(pMath, listWorkSurfaces);
      return false;
    }
    // The pieces less the part (wanted once the pieces prove sound) run
    // beside their check (the first few pieces). Where the part may be
    // guessed to stay out, the difference runs on a copy of the piece and
    // is begun before the guess, which then costs the difference no time.
    constexpr size_t kPiecesAhead = 4;
    DropPiecesLessPart();
    if (MbSolid* partSolid = RegionPartSolid())
      for (CNode* node = listPieces.Head(); node && lessAhead_.size() < kPiecesAhead; node = node->next) {
        MbSolid* piece = node->As<MbSolid>();
        MbBooleanAhead* ahead = partOutGuess_ ? pMath.StartDifferenceOfCopy(piece, partSolid)
                                              : pMath.StartDifference(piece, partSolid);
        if (!ahead) continue;
        const bool guessed = partOutGuess_ && (partOutGuesser ? partOutGuesser(piece, partSolid)
                                                              : pMath.PartLikelyOutside(piece, partSolid));
        lessAhead_.push_back({piece, partSolid, ahead, guessed});
      }
    Bstr defects(u"Область обработки");
    bool defective = false;
    for (CNode* node = listPieces.Head(); node && !defective; node = node->next)
      defective = pMath.ReportSolidDefects(node->As<MbSolid>(), defects);
    if (!defective) break;
    DropPiecesLessPart();
    DeleteAll(pMath, listPieces);
    DeleteAll(pMath, listWorkSurfaces);
    if (asIs) {
      asIs = false;
    } else if (K == 0) {
      K = L = 1;
    } else {
      ReportToOwner(defects);
      ReportToOwner(sMessage);
      DeleteAll(pMath, parts);
      return false;
    }
  }

  AddOpenStockOverFloors();
  // A floor's plane as work sheet keeps the lumps touching the floor; with
  // other parts of the sheet beside it, lumps cannot be told apart by it.
  if (parts.Count() > 1) {
    pMath.DeleteSolid(floorSheet_);
    floorSheet_ = nullptr;
  }
  // The texts of attempts that a later attempt made good are no failure of
  // the group: only what the clean-up adds is reported.
  sMessage = Bstr(u"");
  std::vector<MbSolid*> raws;
  FinishGroupPieces(&raws);
  ReportToOwner(sMessage);
  DeleteAll(pMath, parts);
  const std::vector<MbSolid*> uncut = ToVector(listPieces);
  if (pMill && pMill->indDepth != 0) CutPiecesAtDepth(size);

  CFaceGroup* group = listGroups.NodeAt(index)->As<CFaceGroup>();
  const std::vector<MbSolid*> pieces = ToVector(listPieces), surfaces = ToVector(listWorkSurfaces);
  // (pieces cut at a depth are no longer what their raws less the part are)
  const bool rawsHold = raws.size() == pieces.size() && uncut == pieces && !(pMill && pMill->indDepth != 0);
  for (size_t i = 0; i < raws.size(); ++i) {
    if (rawsHold && raws[i])
      rawPieces_.push_back({pieces[i], raws[i]});
    else
      pMath.DeleteSolid(raws[i]);
  }
  for (MbSolid* piece : pieces) group->AddCopies(piece, listPieces);
  for (MbSolid* surface : surfaces) group->AddCopies(surface, listWorkSurfaces);
  return true;
}

// Faces picked all round the part (its every face) make a closed sheet: it
// has no side to cut the stock away with, and its bottom and outer faces are
// no floors. Such a pick asks for all the material of the stock that a tool
// coming from above reaches without touching the part.
bool CRegion3D::ClosesAroundPart(int index, MbSolid* sheet) {
  MbSolid* part = RegionPartSolid();
  if (!part || !sheet) return false;
  if (pMath.BoundaryEdgeCount(sheet) == 0) return true;
  CNode* node = listGroups.NodeAt(index);
  CFaceGroup* group = node ? node->As<CFaceGroup>() : nullptr;
  const int picked = group ? group->listFaces.Count() : 0;
  if (picked == 0) return false;
  if (picked >= pMath.FaceCount(part)) return true;
  // Faces seen only from below (the part's bottom, the underside of an
  // overhang) are faces no tool from above touches: a pick of every other
  // face is a pick all round the part as well. Its sheet stays open along
  // them, and no extension of it can cut the stock.
  std::vector<int> matched = MatchingFaceIndices(part, group->HostFaceKeys());
  std::vector<bool> isPicked(part->GetFacesCount(), false);
  for (int i : matched) isPicked[static_cast<size_t>(i)] = true;
  double ox = 0, oy = 0, oz = 0, ux = 0, uy = 0, uz = 1;
  g_LSC.LSCToWorld(ox, oy, oz);
  g_LSC.LSCToWorld(ux, uy, uz);
  const MbVector3D up(ux - ox, uy - oy, uz - oz);
  for (size_t i = 0; i < isPicked.size(); ++i)
    if (!isPicked[i] && !FaceLooksAgainst(*part->GetFace(i), up)) return false;
  return true;
}

// The piece of a pick all round the part: the stock less the part grown by
// the allowance. The clean-up takes the part itself out of it and drops the
// lumps closed over by the part; the closed sheet stays the companion, whose
// flat faces (the part's floors and top) are the levels.
bool CRegion3D::WholePartPieces(int index, MbSolid* sheet, double size) {
  DeleteAll(pMath, listPieces);
  DeleteAll(pMath, listWorkSurfaces);
  MbSolid* part = RegionPartSolid();
  MbSolid* piece = pMath.CopySolid(pSourceSolid);
  if (piece && std::fabs(Pripusk) > 1e-9) {
    Bstr text(u"");
    MbSolid* grown = pMath.ThickenSolid(part, Pripusk, &text);
    int code = 0;
    MbSolid* less = grown ? pMath.BooleanDifference(piece, grown, text, 1, &code) : nullptr;
    pMath.DeleteSolid(grown);
    if (!less) {
      pMath.DeleteSolid(piece);
      pMath.DeleteSolid(sheet);
      Bstr failure(u"Невозможно вычесть деталь из области обработки. ");
      failure += text;
      ReportToOwner(failure);
      return false;
    }
    // The difference gives the stock itself back when the grown part does
    // not meet it.
    if (less != piece) pMath.DeleteSolid(piece);
    piece = less;
  }
  if (!piece) {
    pMath.DeleteSolid(sheet);
    return false;
  }
  listPieces.Append(piece);
  listWorkSurfaces.Append(sheet);
  sMessage = Bstr(u"");
  FinishGroupPieces();
  // Nothing left of the stock less the part is a failure the user is told of.
  if (listPieces.IsEmpty() && sMessage.empty()) sMessage = Bstr(u"Невозможно вычесть деталь из области обработки");
  ReportToOwner(sMessage);
  if (listPieces.IsEmpty()) return false;
  if (pMill && pMill->indDepth != 0) CutPiecesAtDepth(size);
  CFaceGroup* group = listGroups.NodeAt(index)->As<CFaceGroup>();
  const std::vector<MbSolid*> pieces = ToVector(listPieces), surfaces = ToVector(listWorkSurfaces);
  for (MbSolid* p : pieces) group->AddCopies(p, listPieces);
  for (MbSolid* s : surfaces) group->AddCopies(s, listWorkSurfaces);
  return true;
}

MbSolid* CRegion3D::Create3DRegionSolid(MbSolid* workSheet) {
  if (!pSourceSolid) InitSourceSolid();
  if (!pSourceSolid || !workSheet) return nullptr;
  // The sheet truncated by the stock (a sheet that does not meet the stock
  // stays whole), and the stock truncated by the trimmed sheet: one kernel
  // run gives both.
  MbSolid* trimmed = nullptr;
  MbSolid* region = pMath.TruncateSheetAndSolid(workSheet, pSourceSolid, trimmed);
  if (!trimmed) {
    sMessage = Bstr(u"Невозможно усечь рабочие поверхности");
    return nullptr;
  }
  pMath.DeleteSolid(pRegionSolid);
  pRegionSolid = region;
  if (!pRegionSolid) {
    pMath.DeleteSolid(trimmed);
    sMessage = Bstr(u"Невозможно усечь заготовку");
    return nullptr;
  }
  // The piece is the material cut off by the sheet. Its faces are not merged
  // where they lie on one surface: the levels and sections read the same
  // from split faces, and merging the faces of a real part's piece took
  // minutes and gigabytes.
  MbSolid* piece = pMath.CopySolid(pRegionSolid);
  if (piece)
    listWorkSurfaces.Append(trimmed);
  else
    pMath.DeleteSolid(trimmed);
  return piece;
}

void CRegion3D::DropPiecesLessPart() {
  for (PieceLessPart& p : lessAhead_) delete p.ahead;
  lessAhead_.clear();
}

bool CRegion3D::PartOutConfirmed() {
  bool confirmed = true;
  for (MbBooleanAhead* proof : partOutProofs_) confirmed = pMath.ProvesNoIntersect(proof) && confirmed;
  partOutProofs_.clear();
  return confirmed;
}

void CRegion3D::FinishGroupPieces(std::vector<MbSolid*>* raws) {
  if (raws) raws->clear();
  // What was begun ahead is waited for before the pieces are looked at again.
  std::vector<PieceLessPart> ahead;
  ahead.swap(lessAhead_);
  struct DropAhead {
    std::vector<PieceLessPart>& list;
    ~DropAhead() {
      for (PieceLessPart& p : list) delete p.ahead;
    }
  } dropAhead{ahead};
  for (PieceLessPart& p : ahead) {
    if (p.guessed)
      p.ahead->WaitCopied();
    else
      p.ahead->Wait();
  }
  Bstr text(u"Область обработки");
  for (CNode* node = listPieces.Head(); node; node = node->next) {
    if (pMath.ReportSolidDefects(node->As<MbSolid>(), text)) {
      DeleteAll(pMath, listPieces);
      DeleteAll(pMath, listWorkSurfaces);
      ReportToOwner(text);
      return;
    }
  }
  if (!listPieces.IsEmpty() && pMill) pMill->ClearDiagnostic();

  std::vector<MbSolid*> pieces = ToVector(listPieces), surfaces = ToVector(listWorkSurfaces);
  surfaces.resize(pieces.size(), nullptr);
  const std::vector<bool> marked = UniteMeetingPieces(pMath, pieces, surfaces, sMessage);
  // United pieces are new solids: nothing begun ahead is theirs.
  if (std::find(marked.begin(), marked.end(), true) != marked.end()) {
    for (PieceLessPart& p : ahead) delete p.ahead;
    ahead.clear();
  }
  std::vector<MbSolid*> keptPieces, keptSurfaces;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (marked[i]) {
      pMath.DeleteSolid(pieces[i]);
      pMath.DeleteSolid(surfaces[i]);
    } else {
      keptPieces.push_back(pieces[i]);
      keptSurfaces.push_back(surfaces[i]);
    }
  }

  MbSolid* part = RegionPartSolid();
  MbSolid* air = nullptr;  // the stock less the part, made when first needed
  // each piece as it is before the part goes out of it
  std::vector<MbSolid*> keptRaws(keptPieces.size(), nullptr);
  if (raws && part)
    for (size_t i = 0; i < keptPieces.size(); ++i) keptRaws[i] = pMath.CopySolid(keptPieces[i]);
  const auto dropRaw = [&](size_t i) {
    pMath.DeleteSolid(keptRaws[i]);
    keptRaws[i] = nullptr;
  };
  if (!keptPieces.empty() && part) {
    for (size_t i = 0; i < keptPieces.size(); ++i) {
      if (!pMath.SolidsIntersect(keptPieces[i], part, true)) continue;
      int code = 0;
      Bstr text(u"");
      MbBooleanAhead* begun = nullptr;
      bool guessed = false;
      for (PieceLessPart& p : ahead)
        if (p.piece == keptPieces[i] && p.part == part && p.ahead) {
          std::swap(begun, p.ahead);
          guessed = p.guessed;
        }
      if (guessed) {
        // The part likely leaves the piece as it is, as the difference
        // would: the piece goes on, and the difference proves the guess.
        partOutProofs_.push_back(begun);
        isPartSubtracted = true;
        continue;
      }
      const bool valid = keptPieces[i]->IsValid();
      MbSolid* less = begun ? pMath.FinishDifference(begun, keptPieces[i], text, &code)
                            : pMath.BooleanDifference(keptPieces[i], part, text, 1, &code);
      if (!less && code != rt_Absorbed) {
        // The piece's faces lie on the part's own faces, which can stop the
        // difference; the common part of the piece and the stock less the
        // part is the same material.
        if (!air) {
          Bstr ignored(u"");
          air = pMath.BooleanDifference(pMath.CopySolid(pSourceSolid), part, ignored, 1);
        }
        MbSolid* copy = air ? pMath.CopySolid(keptPieces[i]) : nullptr;
        less = copy ? pMath.BooleanIntersection(copy, air, text, 1, &code) : nullptr;
        if (!less) pMath.DeleteSolid(copy);
        if (less) pMath.DeleteSolid(keptPieces[i]);
        if (!less && code == rt_NoIntersect) code = rt_Absorbed;
      }
      // A valid piece whose difference is no valid solid (sides of the
      // piece meeting the part's faces where they are tangent, or crossing
      // them within the tolerance) fails as the kernel's failure does: its
      // sections would not close.
      if (less && valid && !less->IsValid()) {
        dropRaw(i);
        pMath.DeleteSolid(less);
        less = nullptr;
        keptPieces[i] = nullptr;  // taken by the difference
        code = rt_SolidError;
        text += pMath.ResultMessage(rt_SolidError);
      }
      if (less) {
        keptPieces[i] = less;
        isPartSubtracted = true;
        continue;
      }
      // Nothing of the piece is left beside the part, or the part cannot be
      // taken out of it: a piece holding part material would lead the tool
      // into the part, so it goes, and a failure is reported.
      dropRaw(i);
      if (code != rt_Absorbed) {
        // one text for every piece that fails the same way
        const std::u16string failure = u"Невозможно вычесть деталь из области обработки. " + text.Utf16();
        const std::u16string said = sMessage.Utf16();
        if (said.find(failure) == std::u16string::npos) sMessage = Bstr(said.empty() ? failure : said + u" " + failure);
      }
      pMath.DeleteSolid(keptPieces[i]);
      keptPieces[i] = nullptr;
      pMath.DeleteSolid(keptSurfaces[i]);
      keptSurfaces[i] = nullptr;
    }
  }
  pMath.DeleteSolid(air);
  std::vector<MbSolid*>* rawsKept = raws && part ? &keptRaws : nullptr;
  TakeOutOverhangShadow(keptPieces, keptSurfaces, rawsKept);
  DropCoveredLumps(keptPieces, keptSurfaces, rawsKept);
  FromVector(listPieces, keptPieces);
  FromVector(listWorkSurfaces, keptSurfaces);
  if (rawsKept) raws->swap(keptRaws);  // parallel to the pieces left
}

// Material under an overhang of the part (a boss reaching over a slot, a
// lip over a groove) is no material a tool coming from above may remove: a
// level there would run the tool's shank into the overhang. The room under
// every face of the part seen from below goes out of the pieces. Where that
// room cannot be made (a part of hundreds of faces whose prisms do not fuse)
// or a piece cannot lose it, the piece stays as it is: the levels cut from
// it keep only what is open at every height above them, which keeps the
// tool out from under the overhangs as well.
void CRegion3D::TakeOutOverhangShadow(std::vector<MbSolid*>& pieces, std::vector<MbSolid*>& companions,
                                      std::vector<MbSolid*>* raws) {
  MbSolid* part = RegionPartSolid();
  const auto dropRaw = [&](size_t i) {
    if (!raws || i >= raws->size()) return;
    pMath.DeleteSolid((*raws)[i]);
    (*raws)[i] = nullptr;
  };
  if (!part || !pSourceSolid) {
    for (size_t i = 0; i < pieces.size(); ++i) dropRaw(i);
    return;
  }
  companions.resize(pieces.size(), nullptr);
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  pMath.SolidBoxLSC(pSourceSolid, maxX, maxY, maxZ, minX, minY, minZ);
  OverhangShadow& kept = overhangShadow_;
  if (kept.made && (kept.part != part || kept.floorZ != minZ)) {
    const bool keep = kept.kept;
    ReleaseOverhangShadow();
    kept.kept = keep;
  }
  MbSolid*& shadow = kept.shadow;
  bool& failed = kept.failed;
  // Whether a piece and the room meet: a point of the room under an
  // overhang that lies in the piece tells so at once (the piece, as a rule,
  // is the air there), without the Boolean that finds it out otherwise.
  const auto meets = [&](MbSolid* piece) {
    for (const SpacePoint& q : kept.under)
      if (pMath.PointInSolid(piece, q.x, q.y, q.z)) return true;
    return pMath.SolidsIntersect(piece, shadow, false);
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i]) continue;
    if (!kept.made) {
      shadow = pMath.ShadowUnderSolid(part, minZ, &failed, &kept.under, kShadowPoints);
      kept.made = true;
      kept.part = part;
      kept.floorZ = minZ;
    }
    if (failed || !shadow || !meets(pieces[i])) continue;
    int code = 0;
    Bstr text(u"");
    MbSolid* less = pMath.BooleanDifference(pieces[i], shadow, text, 1, &code);
    if (less) {
      // the difference gives the piece itself back when the two do not meet
      if (less != pieces[i]) pMath.DeleteSolid(pieces[i]);
      pieces[i] = less;
      continue;
    }
    if (code != rt_Absorbed) {  // kept as it is
      dropRaw(i);
      continue;
    }
    // the whole piece lies under an overhang
    dropRaw(i);
    pMath.DeleteSolid(pieces[i]);
    pieces[i] = nullptr;
    pMath.DeleteSolid(companions[i]);
    companions[i] = nullptr;
  }
  if (!kept.kept) ReleaseOverhangShadow();
}

// A piece less the part can hold lumps closed over by the part (the inside
// of a hole across the part, a pocket under an overhang): a tool coming
// from above reaches them only through the part, so they are no material
// to remove. A lump whose top has part material right above it goes; every
// other lump stays a piece of its own, with a copy of the companion.
void CRegion3D::DropCoveredLumps(std::vector<MbSolid*>& pieces, std::vector<MbSolid*>& companions,
                                 std::vector<MbSolid*>* raws) {
  MbSolid* part = RegionPartSolid();
  if (raws) raws->resize(pieces.size(), nullptr);
  std::vector<MbSolid*> keptRaws;
  const auto rawOf = [&](size_t i) { return raws ? (*raws)[i] : nullptr; };
  if (!part) {
    for (size_t i = 0; i < pieces.size(); ++i) pMath.DeleteSolid(rawOf(i));
    if (raws) raws->assign(pieces.size(), nullptr);
    return;
  }
  companions.resize(pieces.size(), nullptr);
  std::vector<MbSolid*> keptPieces, keptCompanions;
  for (size_t i = 0; i < pieces.size(); ++i) {
    MbSolid* piece = pieces[i];
    if (!piece) {
      pMath.DeleteSolid(rawOf(i));
      continue;
    }
    CNodeList lumps;
    pMath.DetachSolidParts(piece, lumps);
    if (lumps.Count() < 2) {
      for (CNode* n = lumps.Head(); n; n = n->next) pMath.DeleteSolid(n->As<MbSolid>());
      keptPieces.push_back(piece);
      keptCompanions.push_back(companions[i]);
      keptRaws.push_back(rawOf(i));
      continue;
    }
    // lumps kept are less than the piece was: no raw of their own
    pMath.DeleteSolid(rawOf(i));
    bool first = true;
    for (CNode* n = lumps.Head(); n; n = n->next) {
      MbSolid* lump = n->As<MbSolid>();
      if (floorSheet_ && !pMath.SolidsIntersect(lump, floorSheet_, true)) {
        pMath.DeleteSolid(lump);  // material above the floor's plane elsewhere
        continue;
      }
      double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
      pMath.SolidBoxLSC(lump, maxX, maxY, maxZ, minX, minY, minZ);
      double x = 0.5 * (minX + maxX), y = 0.5 * (minY + maxY), below = maxZ - 0.05,
           above = maxZ + 0.05 + std::fabs(Pripusk);  // past the allowance left on the part
      double bx = x, by = y, ax = x, ay = y;
      g_LSC.LSCToWorld(bx, by, below);
      g_LSC.LSCToWorld(ax, ay, above);
      const bool covered = lump->PointClassification(MbCartPoint3D(bx, by, below), 1e-6) > 0 &&
                           part->PointClassification(MbCartPoint3D(ax, ay, above), 1e-6) > 0;
      if (covered) {
        pMath.DeleteSolid(lump);
        continue;
      }
      keptPieces.push_back(lump);
      keptRaws.push_back(nullptr);
      keptCompanions.push_back(first ? companions[i] : pMath.CopySolid(companions[i]));
      first = false;
    }
    lumps.Clear();
    if (first) pMath.DeleteSolid(companions[i]);
    pMath.DeleteSolid(piece);
  }
  pieces.swap(keptPieces);
  companions.swap(keptCompanions);
  if (raws) raws->swap(keptRaws);
}

void CRegion3D::DropRawPieces() {
  for (auto& raw : rawPieces_) pMath.DeleteSolid(raw.second);
  rawPieces_.clear();
}

// Each piece of a group is what it was before the part and the overhangs'
// room went out of it, less those (FinishGroupPieces): their union is the
// union of what they were, less the part and the room once. That union is
// of the floors' own solids (their columns and open stock), not of pieces
// each cut against the part's faces, and the part is cut out once instead of
// being matched face by face between every pair of neighbouring pieces.
MbSolid* CRegion3D::UnionOfRawPieces(const std::vector<MbSolid*>& pieces) {
  MbSolid* part = RegionPartSolid();
  const OverhangShadow& shade = overhangShadow_;
  if (!part || pieces.size() < 2 || !shade.made || shade.part != part) return nullptr;
  std::vector<MbSolid*> raws;
  CNodeList rest;  // pieces with none: united with the union as they are
  for (MbSolid* piece : pieces) {
    auto it = std::find_if(rawPieces_.begin(), rawPieces_.end(), [&](const auto& r) { return r.first == piece; });
    if (it == rawPieces_.end())
      rest.Append(piece);
    else
      raws.push_back(it->second);
  }
  if (raws.size() < 2) {
    rest.Clear();
    return nullptr;
  }
  CNodeList others;
  for (size_t i = 1; i < raws.size(); ++i) others.Append(raws[i]);
  Bstr text(u"");
  int code = 0;
  MbSolid* united = pMath.BooleanUnionList(raws[0], others, text, &code);
  others.Clear();
  if (!united || code != rt_Success) {
    pMath.DeleteSolid(united);
    rest.Clear();
    return nullptr;
  }
  // (a difference that leaves nothing, or fails, offers no union)
  const auto takeOut = [&](MbSolid* tool) {
    if (!united || !tool) return;
    MbSolid* less = pMath.BooleanDifference(united, tool, text, 1, &code);
    if (less) {
      united = less;  // the difference replaced it, or gave it back
      return;
    }
    if (code != rt_Absorbed) pMath.DeleteSolid(united);  // absorbed: already deleted
    united = nullptr;
  };
  takeOut(part);
  if (!shade.failed) takeOut(shade.shadow);
  if (united && !rest.IsEmpty()) {
    MbSolid* all = pMath.BooleanUnionList(united, rest, text, &code);
    pMath.DeleteSolid(united);
    united = all && code == rt_Success ? all : nullptr;
    if (!united) pMath.DeleteSolid(all);
  }
  rest.Clear();
  return united;
}

void CRegion3D::RaschetRegionEnd() {
  std::vector<MbSolid*> pieces = ToVector(listPieces), surfaces = ToVector(listWorkSurfaces);
  const size_t companions = surfaces.size();
  // (pieces past the companions' count have none: null)
  surfaces.resize(std::max(pieces.size(), companions), nullptr);
  const std::vector<bool> marked =
      UniteMeetingPieces(pMath, pieces, surfaces, sMessage,
                         rawPieces_.empty() ? UnionOfPieces()
                                            : UnionOfPieces([this](const std::vector<MbSolid*>& cluster) {
                                                return UnionOfRawPieces(cluster);
                                              }));
  DropRawPieces();
  std::vector<MbSolid*> keptPieces, keptSurfaces;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (marked[i]) {
      pMath.DeleteSolid(pieces[i]);
      if (i < companions) pMath.DeleteSolid(surfaces[i]);
      continue;
    }
    keptPieces.push_back(pieces[i]);
    if (i < companions) keptSurfaces.push_back(surfaces[i]);
  }
  for (size_t i = pieces.size(); i < companions; ++i) keptSurfaces.push_back(surfaces[i]);
  FromVector(listPieces, keptPieces);
  FromVector(listWorkSurfaces, keptSurfaces);
  if (!listPieces.IsEmpty()) RaschetResult();
}

void CRegion3D::RaschetFeatureRegion() {
  if (listFeatures.IsEmpty()) return;
  if (!pSourceSolid) {
    ShowModuleBox(u"Не задана заготовка");
    return;
  }
  CNodeList candidates;
  MbModel* model = RegionPartModel();
  for (CNode* node = listFeatures.Head(); node; node = node->next) {
    ComPtr<IRegionHostFeature> feature = ComPtr<IRegionHostFeature>::QueryFrom(node->ComObject());
    if (!feature) continue;
    for (int b = 0; b < feature->BodyCount(); ++b) {
      double box[6];
      if (!feature->BodyBox(b, box)) continue;
      MbSolid* body = pMath.FindSolidByBox(model, box[0], box[1], box[2], box[3], box[4], box[5]);
      MbSolid* common = body ? pMath.BooleanIntersection(body, pSourceSolid, sMessage, 1) : nullptr;
      if (!common) {
        ShowHostError(u"Ошибка расчета области обработки");
        continue;
      }
      CNodeList parts;
      pMath.DetachSolidParts(common, parts);
      if (parts.IsEmpty()) {
        candidates.Append(common);
      } else {
        pMath.DeleteSolid(common);
        candidates.AppendList(parts);
      }
    }
  }
  std::vector<MbSolid*> v = ToVector(candidates);
  candidates.Clear();
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    for (size_t j = i + 1; j < v.size(); ++j) {
      if (!pMath.SolidsIntersect(v[j], v[i], true)) continue;
      MbSolid* united = pMath.BooleanUnion(v[j], v[i], sMessage, 0);
      if (!united) break;
      pMath.DeleteSolid(v[j]);
      v[j] = united;
      pMath.DeleteSolid(v[i]);
      v[i] = nullptr;
      break;
    }
  }
  MbSolid* part = RegionPartSolid();
  for (MbSolid*& c : v) {
    if (!c || !isDifferenceDetail || !part || !pMath.SolidsIntersect(c, part, true)) continue;
    int code = 0;
    MbSolid* less = pMath.BooleanDifference(c, part, sMessage, 1, &code);
    if (less) {
      c = less;
      isPartSubtracted = true;
    } else if (code == rt_Absorbed) {
      c = nullptr;
    }
  }
  for (MbSolid* c : v) {
    if (!c) continue;
    MbSolid* copy = pMath.CopySolid(pSourceSolid);
    MbSolid* companion = pMath.BooleanDifference(copy, c, sMessage, 1);
    if (!companion) {
      pMath.DeleteSolid(copy);
      companion = pMath.CopySolid(c);
    }
    listPieces.Append(c);
    listWorkSurfaces.Append(companion);
  }
  if (pMill && pMill->indDepth != 0) CutPiecesAtDepth(1000.0);
}

void CRegion3D::CutPiecesAtDepth(double size) {
  const std::vector<MbSolid*> pieces = ToVector(listPieces);
  std::vector<MbSolid*> result;
  for (MbSolid* piece : pieces) {
    double z = -1000.0;
    if (pMill && pMill->indDepth == 1) {
      double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
      pMath.SolidBoxLSC(piece, maxX, maxY, maxZ, minX, minY, minZ);
      z = maxZ - pMill->Depth;
    } else if (pMill && pMill->indDepth == 2) {
      ComPtr<IRegionHostPoint> point = ComPtr<IRegionHostPoint>::QueryFrom(pMill->pPointDepth.Get());
      if (point) {
        double x = 0, y = 0, w = 0;
        point->GetPoint(x, y, w);
        g_LSC.WorldToLSC(x, y, w);
        z = w;
      }
    }
    MbSolid* sheet = pMath.MakeSectionPlane(SheetHalfSize(size), z);
    MbSolid* cut = pMath.CutSolidByFace(piece, sheet);
    if (cut) {
      pMath.DeleteSolid(piece);
      piece = cut;
    }
    pMath.DeleteSolid(sheet);
    result.push_back(piece);
  }
  FromVector(listPieces, result);
}
