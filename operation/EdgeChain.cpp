#include "operation/EdgeChain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/kernel/MbSolid.h"

namespace {

MbCartPoint3D ToNc(const MbCartPoint3D& p) {
  double x = p.x, y = p.y, z = p.z;
  g_LSC.WorldToLSC(x, y, z);
  return MbCartPoint3D(x, y, z);
}

// NC Z axis as a world direction.
MbVector3D NcAxisZ() {
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 1;
  g_LSC.LSCToWorld(x0, y0, z0);
  g_LSC.LSCToWorld(x1, y1, z1);
  return Normalized3D(MbVector3D(x1 - x0, y1 - y0, z1 - z0));
}

double NcZOfVector(const MbVector3D& v) {
  MbCartPoint3D a = ToNc(MbCartPoint3D(0, 0, 0));
  MbCartPoint3D b = ToNc(MbCartPoint3D(v.x, v.y, v.z));
  return b.z - a.z;
}

bool SamePoint(const MbCartPoint3D& a, const MbCartPoint3D& b) { return Distance3D(a, b) < g_Tolerance; }

bool EdgesTouch(const MbCurveEdge* a, const MbCurveEdge* b) {
  return SamePoint(b->GetBegin(), a->GetBegin()) || SamePoint(b->GetBegin(), a->GetEnd()) ||
         SamePoint(b->GetEnd(), a->GetBegin()) || SamePoint(b->GetEnd(), a->GetEnd());
}

std::vector<const MbCurveEdge*> ChainEdges(const CEdgeChain& c) {
  std::vector<const MbCurveEdge*> v;
  for (CNode* n = c.listEdges.Head(); n; n = n->next) v.push_back(n->As<const MbCurveEdge>());
  return v;
}

// Points of the edge in the direction it runs in its face.
std::vector<MbCartPoint3D> OrientedPoints(const MbCurveEdge* e) {
  std::vector<MbCartPoint3D> p = e->Points(e->IsStraight() ? 1 : 32);
  if (e->IsReversedInFace()) std::reverse(p.begin(), p.end());
  return p;
}

bool PointsPlanar(const std::vector<MbCartPoint3D>& pts) {
  if (pts.size() < 4) return true;
  const MbCartPoint3D& p0 = pts[0];
  size_t i1 = 0;
  double best = -1;
  for (size_t i = 1; i < pts.size(); ++i) {
    const double d = Distance3D(p0, pts[i]);
    if (d > best) best = d, i1 = i;
  }
  if (best < g_Tolerance) return true;
  const MbVector3D axis = Normalized3D(pts[i1] - p0);
  size_t i2 = 0;
  best = -1;
  for (size_t i = 1; i < pts.size(); ++i) {
    const double d = Length3D(Cross3D(pts[i] - p0, axis));
    if (d > best) best = d, i2 = i;
  }
  if (best < 1e-5) return true;  // all on one line
  const MbVector3D n = Normalized3D(Cross3D(pts[i2] - p0, axis));
  const double scale = std::max(1.0, Distance3D(p0, pts[i1]));
  for (const MbCartPoint3D& p : pts)
    if (std::fabs(Dot3D(p - p0, n)) > 1e-6 * scale) return false;
  return true;
}

}  // namespace

CEdgeChain::CEdgeChain() = default;

CEdgeChain::~CEdgeChain() {
  if (pProjection) {
    pProjection->Free();
    delete pProjection;
  }
}

bool CEdgeChain::EndsTouch() const {
  if (listEdges.IsEmpty()) return false;
  return EdgesTouch(listEdges.Head()->As<const MbCurveEdge>(), listEdges.Tail()->As<const MbCurveEdge>());
}

bool CEdgeChain::FacesWithin(const CEdgeChain& other) const {
  for (CNode* n = listWalls.Head(); n; n = n->next)
    if (!other.listAdjacent.Contains(n->Ptr())) return false;
  return true;
}

MbSolid* CEdgeChain::MakeCapSolid() const {
  if (listEdges.IsEmpty()) return nullptr;
  MbSolid* sheet = CapSheetFromEdges(ChainEdges(*this));
  if (!sheet) return nullptr;
  if (sheet->GetFacesCount() > 0) {
    const MbFace* f = sheet->GetFace(0);
    const MbSurface& s = f->GetSurface();
    MbVector3D n;
    if (f->Normal(s.GetUMid(), s.GetVMid(), n) && Dot3D(Normalized3D(n), NcAxisZ()) < 0) sheet->Reverse();
  }
  CMathFacade().RecordSolid(sheet);
  return sheet;
}

bool FaceKeysEqual(const CFaceKey* a, const CFaceKey* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a->Low[i] - b->Low[i]) > g_Tolerance || std::fabs(a->High[i] - b->High[i]) > g_Tolerance ||
        std::fabs(a->Mid[i] - b->Mid[i]) > g_Tolerance)
      return false;
  return true;
}

int CollectEdgeChains(MbSolid* solid, CNodeList& chains, bool horizontal) {
  if (!solid) return 0;
  auto set = std::make_shared<MbEdgeSet>(solid);
  std::vector<const MbCurveEdge*> candidates;
  for (size_t i = 0; i < set->Count(); ++i) {
    const MbCurveEdge* e = set->Edge(i);
    if (!horizontal) {
      if (e->IsFree()) candidates.push_back(e);
    } else if (e->IsPlanar() && std::fabs(ToNc(e->GetBegin()).z - ToNc(e->GetEnd()).z) < 0.1) {
      candidates.push_back(e);
    }
  }
  const int gathered = static_cast<int>(candidates.size());
  while (!candidates.empty()) {
    CEdgeChain* chain = new CEdgeChain();
    chain->edgeSet = set;
    chains.Append(chain);
    const MbCurveEdge* last = candidates.front();
    candidates.erase(candidates.begin());
    chain->listEdges.Append(last);
    while (!last->IsClosed()) {
      auto it = std::find_if(candidates.begin(), candidates.end(),
                             [&](const MbCurveEdge* e) { return EdgesTouch(last, e); });
      if (it == candidates.end()) break;
      last = *it;
      candidates.erase(it);
      chain->listEdges.Append(last);
    }
  }
  return gathered;
}

void FreeEdgeChains(CNodeList& chains) {
  for (CNode* n = chains.Head(); n; n = n->next) delete n->As<CEdgeChain>();
  chains.Clear();
}

void MeasureEdgeChain(CEdgeChain& c) {
  if (c.listEdges.IsEmpty()) return;
  const std::vector<const MbCurveEdge*> edges = ChainEdges(c);
  const MbCurveEdge* first = edges.front();
  c.isMixedOrientation = false;
  for (const MbCurveEdge* e : edges)
    if (e->IsReversedInFace() != first->IsReversedInFace()) c.isMixedOrientation = true;
  c.FirstPoint[0] = first->GetBegin().x;
  c.FirstPoint[1] = first->GetBegin().y;
  c.FirstPoint[2] = first->GetBegin().z;

  // Area about NC Z: the sum of each edge's share of the loop integral, every
  // edge taken the way it runs in its face, so the order of the edges in the
  // chain does not matter.
  std::vector<MbCartPoint3D> all;
  double area2 = 0, length = 0;
  double top = -1e300, bottom = 1e300;
  for (const MbCurveEdge* e : edges) {
    const std::vector<MbCartPoint3D> pts = OrientedPoints(e);
    for (size_t i = 0; i < pts.size(); ++i) {
      const MbCartPoint3D p = ToNc(pts[i]);
      top = std::max(top, p.z);
      bottom = std::min(bottom, p.z);
      if (i + 1 < pts.size()) {
        const MbCartPoint3D q = ToNc(pts[i + 1]);
        area2 += p.x * q.y - q.x * p.y;
      }
      all.push_back(pts[i]);
    }
    length += e->Length();
  }
  c.isPlanar = PointsPlanar(all);
  if (c.isPlanar) {
    c.isMixedOrientation = false;
    const int face = first->Face();
    bool oneFace = face >= 0;
    for (const MbCurveEdge* e : edges) oneFace = oneFace && e->Face() == face;
    c.nKind = 1;
    // On one face, the face's placement axis decides: up in NC extends
    // straight up.
    if (oneFace) c.nKind = NcZOfVector(first->FaceAxisZ()) > 0.5 ? 1 : 0;
  } else {
    c.nKind = 0;
  }
  c.dTopZ = top;
  c.dBottomZ = bottom;
  c.dSignedArea = 0.5 * area2;
  c.dAbsArea = std::fabs(c.dSignedArea);
  c.dLength = length;
}

MbSolid* ExtendSolidEdges(MbSolid* solid, const CEdgeChain& chain, double distance, int mode) {
  CMathFacade math;
  if (!solid) return nullptr;
  MbSolid* result = ExtendSheetEdges(*solid, ChainEdges(chain), distance, mode, NcAxisZ());
  if (result) math.RecordSolid(result);
  math.DeleteSolid(solid);
  return result;
}

bool ChainExtensionIsClear(MbSolid* other, MbSolid* sheet, double distance, CEdgeChain& chain) {
  if (!other || !sheet) return false;
  CMathFacade math;
  bool clear = false;
  {
    // The chain's own edges and faces: the sheet is the one the chain was
    // gathered from (or a copy of it, with its faces in the same order), so
    // only the chain's faces are copied, not the whole sheet per chain.
    CEdgeChain temp;
    temp.edgeSet = chain.edgeSet;
    std::vector<int> faces;
    const int faceCount = static_cast<int>(sheet->GetFacesCount());
    for (CNode* n = chain.listEdges.Head(); n; n = n->next) {
      const MbCurveEdge* e = n->As<const MbCurveEdge>();
      if (!e || !e->IsFree()) continue;
      temp.listEdges.Append(e);
      const int f = e->Face();
      if (f >= 0 && f < faceCount && std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
    }
    MbSolid* reduced = temp.listEdges.IsEmpty() || faces.empty() ? nullptr : KeepSolidFaces(*sheet, faces);
    if (reduced) math.RecordSolid(reduced);
    if (reduced && !chain.isMixedOrientation) {
      MbSolid* extended = ExtendSolidEdges(reduced, temp, distance, 0);
      reduced = nullptr;
      if (extended) {
        chain.nKind = 0;
        clear = true;
        double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
        math.SolidBoxLSC(extended, maxX, maxY, maxZ, minX, minY, minZ);
        // Reaching below the chain, the extension must not pass through the
        // part: one of its sides stays clear (points beside its faces, no
        // Boolean, which never ended on some real parts).
        if (minZ < chain.dBottomZ - g_Tolerance && SheetClearSides(*extended, *other, 0.001, 12) == 0) clear = false;
        math.DeleteSolid(extended);
      }
    }
    math.DeleteSolid(reduced);
  }
  return clear;
}

void UnifySolidFaces(MbSolid*& solid) {
  // Merging the faces of a solid of a real part's size (hundreds of faces)
  // takes minutes for a change of no geometry: such a solid stays as it is.
  constexpr size_t kMostFacesToMerge = 200;
  if (!solid || solid->GetFacesCount() > kMostFacesToMerge) return;
  MbSolid* unified = UnifySameDomainFaces(*solid);
  if (!unified) return;
  CMathFacade math;
  math.RecordSolid(unified);
  math.DeleteSolid(solid);
  solid = unified;
}

void ReverseSolidShell(MbSolid* solid) {
  if (solid) solid->Reverse();
}

bool PointInSolid(MbSolid* solid, double x, double y, double z) { return CMathFacade().PointInSolid(solid, x, y, z); }

std::vector<int> MatchingFaceIndices(MbSolid* solid, CNodeList& keys) {
  std::vector<int> found;
  if (!solid) return found;
  for (size_t i = 0; i < solid->GetFacesCount(); ++i) {
    const MbFace* f = solid->GetFace(i);
    const MbSurface& s = f->GetSurface();
    MbCartPoint3D lo, hi, mid;
    if (!s.PointOn(s.GetUMin(), s.GetVMin(), lo) || !s.PointOn(s.GetUMax(), s.GetVMax(), hi) ||
        !s.PointOn(s.GetUMid(), s.GetVMid(), mid))
      continue;
    CFaceKey mine;
    mine.Low[0] = lo.x, mine.Low[1] = lo.y, mine.Low[2] = lo.z;
    mine.High[0] = hi.x, mine.High[1] = hi.y, mine.High[2] = hi.z;
    mine.Mid[0] = mid.x, mine.Mid[1] = mid.y, mine.Mid[2] = mid.z;
    for (CNode* n = keys.Head(); n; n = n->next)
      if (FaceKeysEqual(&mine, n->As<const CFaceKey>())) {
        found.push_back(static_cast<int>(i));
        break;
      }
  }
  return found;
}

MbSolid* OffsetMatchingFaces(MbSolid* solid, CNodeList& keys, double distance) {
  std::vector<const MbFace*> faces;
  for (int i : MatchingFaceIndices(solid, keys)) faces.push_back(solid->GetFace(static_cast<size_t>(i)));
  if (faces.empty()) return nullptr;
  MbSolid* sheet = OffsetFacesSheet(faces, distance);
  if (sheet) CMathFacade().RecordSolid(sheet);
  return sheet;
}
