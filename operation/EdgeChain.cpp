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
  CNodeList edges;
  edges.AppendList(listEdges);
  MbSolid* sheet = CMathFacade().MakeSheetFromCurves(edges, false);
  edges.Clear();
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
    // A closed edge (a hole's rim whose seam vertex lies on the outline) is
    // a chain of its own: taken into another one, it ends it short of its
    // first edge.
    while (!last->IsClosed()) {
      auto it = std::find_if(candidates.begin(), candidates.end(),
                             [&](const MbCurveEdge* e) { return !e->IsClosed() && EdgesTouch(last, e); });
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

MbSolid* ExtendedSolidEdges(const MbSolid* solid, const CEdgeChain& chain, double distance, int mode) {
  if (!solid) return nullptr;
  MbSolid* result = ExtendSheetEdges(*solid, ChainEdges(chain), distance, mode, NcAxisZ());
  if (result) CMathFacade().RecordSolid(result);
  return result;
}

std::function<MbSolid*(const MbSolid&)> SolidEdgesExtension(const CEdgeChain& chain, double distance, int mode) {
  return [edges = ChainEdges(chain), distance, mode, axis = NcAxisZ()](const MbSolid& solid) -> MbSolid* {
    return ExtendSheetEdges(solid, edges, distance, mode, axis);
  };
}

MbSolid* ExtendSolidEdges(MbSolid* solid, const CEdgeChain& chain, double distance, int mode) {
  MbSolid* result = ExtendedSolidEdges(solid, chain, distance, mode);
  CMathFacade().DeleteSolid(solid);
  return result;
}

bool ChainExtensionIsClear(MbSolid* other, MbSolid* sheet, double distance, CEdgeChain& chain,
                           const std::function<void()>& whenExtended) {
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
        if (whenExtended) whenExtended();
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


// ---- feature recognition on chains of horizontal edges

namespace {

using Point2 = std::pair<double, double>;

// A chain's edges as one run of NC points from its first edge's start, each
// edge turned to continue where the previous one ended.
// Points along an edge: its ends for a straight one, else chords of at most
// the given length (16 to 4000 of them).
std::vector<MbCartPoint3D> EdgeSamples(const MbCurveEdge* e, double chord) {
  if (e->IsStraight()) return e->Points(1);
  return e->Points(std::clamp(int(std::ceil(e->Length() / chord)), 16, 4000));
}

std::vector<MbCartPoint3D> ChainRun(const CEdgeChain& c) {
  std::vector<MbCartPoint3D> run;
  for (CNode* n = c.listEdges.Head(); n; n = n->next) {
    const MbCurveEdge* e = n->As<const MbCurveEdge>();
    std::vector<MbCartPoint3D> p = EdgeSamples(e, 0.5);
    if (c.isCurvesFlipped && e->IsReversedInFace()) std::reverse(p.begin(), p.end());
    if (!run.empty() && Distance3D(ToNc(p.back()), run.back()) < Distance3D(ToNc(p.front()), run.back()))
      std::reverse(p.begin(), p.end());
    // The first edge runs towards the second.
    if (run.empty() && n->next) {
      const MbCurveEdge* next = n->next->As<const MbCurveEdge>();
      const double atEnd = std::min(Distance3D(p.back(), next->GetBegin()), Distance3D(p.back(), next->GetEnd()));
      const double atStart =
          std::min(Distance3D(p.front(), next->GetBegin()), Distance3D(p.front(), next->GetEnd()));
      if (atStart < atEnd) std::reverse(p.begin(), p.end());
    }
    for (size_t i = run.empty() ? 0 : 1; i < p.size(); ++i) run.push_back(ToNc(p[i]));
    if (run.size() == 1 && p.size() > 1) run.push_back(ToNc(p[1]));
  }
  return run;
}

double SegmentDistance(const Point2& p, const Point2& a, const Point2& b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.first - a.first - t * dx, p.second - a.second - t * dy);
}

// NC box of a face (the corners of its world box taken to NC).
void FaceBoxNc(const MbFace* f, double& zmin, double& zmax) {
  MbCube box;
  f->AddYourGabaritTo(box);
  zmin = 1e300, zmax = -1e300;
  for (int i = 0; i < 8; ++i) {
    const MbCartPoint3D p = ToNc(MbCartPoint3D(i & 1 ? box.pmax.x : box.pmin.x, i & 2 ? box.pmax.y : box.pmin.y,
                                               i & 4 ? box.pmax.z : box.pmin.z));
    zmin = std::min(zmin, p.z), zmax = std::max(zmax, p.z);
  }
}

// The wall's section across the chain is a straight line: a plane, or a
// cylinder or cone standing along NC Z.
bool StraightWall(const MbFace* f) {
  const MbSurface& s = f->GetSurface();
  if (s.Kind() == MbSurfaceKind::Plane) return true;
  if (s.Kind() != MbSurfaceKind::Cylinder && s.Kind() != MbSurfaceKind::Cone) return false;
  return std::fabs(std::fabs(NcZOfVector(s.GetPlacement().GetAxisZ())) - 1) < 1e-6;
}

// Heights within which a face counts as standing at the chain's level.
constexpr double kLevelEps = 1e-4;

}  // namespace

void CEdgeChain::FlipEdgeCurves() { isCurvesFlipped = !isCurvesFlipped; }

void CEdgeChain::Prepare(MbSolid* part) {
  if (listEdges.IsEmpty() || !part) return;
  pCap = nullptr;
  isCapFound = false;
  listWalls.Clear();
  listAdjacent.Clear();
  if (pProjection) {
    pProjection->Free();
    delete pProjection;
    pProjection = nullptr;
  }
  pPart = part;
  const std::vector<const MbCurveEdge*> edges = ChainEdges(*this);
  const double z = ToNc(edges.front()->GetBegin()).z;

  const std::vector<MbCartPoint3D> run = ChainRun(*this);
  if (run.size() >= 2) {
    pProjection = (new CContour)->Init();
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      if (std::hypot(run[i + 1].x - run[i].x, run[i + 1].y - run[i].y) < 1e-9) continue;
      pProjection->elements.Append(
          (new CElement)->Init(run[i].x, run[i].y, z, run[i + 1].x, run[i + 1].y, z, 'L', 0));
    }
    pProjection->zLevel = z;
    if (pProjection->Count() == 0) {
      pProjection->Free();
      delete pProjection;
      pProjection = nullptr;
    }
  }

  std::vector<int> adjacent;
  for (const MbCurveEdge* e : edges)
    for (int f : {e->MinusFace(), e->PlusFace()})
      if (f >= 0 && f < int(part->GetFacesCount()) && std::find(adjacent.begin(), adjacent.end(), f) == adjacent.end())
        adjacent.push_back(f);
  for (int f : adjacent) listAdjacent.Append(part->GetFace(size_t(f)));

  std::vector<int> walls, caps;
  bool uneven = false;
  double firstTop = 0;
  for (int f : adjacent) {
    double zmin = 0, zmax = 0;
    FaceBoxNc(part->GetFace(size_t(f)), zmin, zmax);
    if (zmax > z + kLevelEps && zmin > z - kLevelEps && zmax - zmin >= g_Tolerance) {
      if (walls.empty()) {
        firstTop = zmax;
        dTopZ = zmax;
        dBottomZ = z;
      } else if (std::fabs(zmax - firstTop) > 0.001) {
        uneven = true;
      }
      walls.push_back(f);
    } else {
      caps.push_back(f);
    }
  }

  // The cap: a face bounded by every edge of the chain whose other edges lie
  // inside the chain (islands on a pocket floor).
  int cap = -1;
  for (int f : caps) {
    bool holdsAll = true;
    for (const MbCurveEdge* e : edges) holdsAll = holdsAll && (e->PlusFace() == f || e->MinusFace() == f);
    if (!holdsAll) continue;
    cap = f;
    isCapFound = true;
    for (size_t i = 0; i < edgeSet->Count() && cap >= 0; ++i) {
      const MbCurveEdge* e = edgeSet->Edge(i);
      if ((e->PlusFace() != f && e->MinusFace() != f) || listEdges.Contains(e)) continue;
      const MbCartPoint3D p = ToNc(e->GetBegin());
      if (!pProjection || !pProjection->ClassifyPoint(p.x, p.y, 0)) cap = -1;
    }
    break;
  }

  // A rejected cap with walls: material just inside the chain above its level
  // means the walls stand around a boss, not around a cavity.
  if (cap < 0 && isCapFound && !walls.empty() && pProjection) {
    const CElement* first = pProjection->ElementAt(0);
    double signedArea = 0;
    for (CNode* n = pProjection->elements.Head(); n; n = n->next) {
      const CElement* el = n->As<CElement>();
      signedArea += el->sx * el->ey - el->ex * el->sy;
    }
    const double dx = first->ex - first->sx, dy = first->ey - first->sy, l = std::hypot(dx, dy);
    const double side = signedArea >= 0 ? 1.0 : -1.0;  // inward is left of a counter-clockwise run
    double x = 0.5 * (first->sx + first->ex) - side * dy / l * 0.1;
    double y = 0.5 * (first->sy + first->ey) + side * dx / l * 0.1;
    double zz = z + 0.01;
    g_LSC.LSCToWorld(x, y, zz);
    if (CMathFacade().PointInSolid(part, x, y, zz)) return;
  }

  dDiameter = 0;
  if (walls.size() == 1) dDiameter = 2 * part->GetFace(size_t(walls.front()))->GetSurface().GetRadius();
  const bool circular = dDiameter > 0.001;
  const bool hadWalls = !walls.empty();
  if (uneven) walls.clear();
  if (cap >= 0) pCap = part->GetFace(size_t(cap));
  if (pCap && hadWalls) walls.push_back(cap);
  for (int f : walls) listWalls.Append(part->GetFace(size_t(f)));

  if (pCap && hadWalls)
    nKind = circular ? 11 : 1;
  else if (!pCap && hadWalls)
    nKind = circular ? 21 : 2;
  if (nKind == 1 && pCap) {
    const MbSurface& s = pCap->GetSurface();
    MbVector3D n;
    if (pCap->Normal(s.GetUMid(), s.GetVMid(), n) && NcZOfVector(n) < 0) {
      listWalls.Remove(pCap);
      pCap = nullptr;
      nKind = 22;
    }
  }
}

bool CEdgeChain::MatchWall(CEdgeChain& other) {
  if (!pProjection || !other.pProjection || !pPart) return false;
  if (isCapFound && other.pProjection->Count() > 0) {
    bool inside = true;
    for (CNode* n = other.pProjection->elements.Head(); n && inside; n = n->next)
      inside = pProjection->ClassifyPoint(n->As<CElement>()->sx, n->As<CElement>()->sy, 0);
    if (inside) {
      listWalls.Clear();
      return false;
    }
  }
  bool straight = true;
  for (CNode* n = listWalls.Head(); n; n = n->next) straight = straight && StraightWall(n->As<const MbFace>());

  // The other chain's edges that bound one of this chain's walls, as NC segments.
  std::vector<std::pair<Point2, Point2>> segments;
  for (CNode* n = other.listEdges.Head(); n; n = n->next) {
    const MbCurveEdge* e = n->As<const MbCurveEdge>();
    bool onWall = false;
    for (int f : {e->PlusFace(), e->MinusFace()})
      onWall = onWall || (f >= 0 && size_t(f) < pPart->GetFacesCount() && listWalls.Contains(pPart->GetFace(size_t(f))));
    if (!onWall) continue;
    // Chords this short keep a band's width to a few ten-thousandths.
    const std::vector<MbCartPoint3D> p = EdgeSamples(e, 0.05);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      const MbCartPoint3D a = ToNc(p[i]), b = ToNc(p[i + 1]);
      segments.push_back({{a.x, a.y}, {b.x, b.y}});
    }
  }
  if (segments.empty()) return false;
  auto distance = [&](const Point2& p) {
    double d = 1e300;
    for (const auto& s : segments) d = std::min(d, SegmentDistance(p, s.first, s.second));
    return d;
  };
  const CElement* first = pProjection->ElementAt(0);
  // Walls that end where they start (the other chain runs through this one's
  // start) are no band between two outlines.
  if (distance({first->sx, first->sy}) <= 10 * kLevelEps) return false;
  if (!EndsTouch()) nKind = 3;
  double dMin = 1e300, dMax = 0;
  // Up to about 400 points of this chain's outline, its vertices and middles.
  const int stride = std::max(1, pProjection->Count() / 200);
  int index = 0;
  for (CNode* n = pProjection->elements.Head(); n; n = n->next) {
    if (index++ % stride != 0) continue;
    const CElement* el = n->As<CElement>();
    for (const Point2& p : {Point2{el->sx, el->sy}, Point2{0.5 * (el->sx + el->ex), 0.5 * (el->sy + el->ey)}}) {
      const double d = distance(p);
      dMin = std::min(dMin, d), dMax = std::max(dMax, d);
    }
  }
  // Equidistant outlines: the band keeps its width within a hundredth of a
  // millimetre (the outlines are read as polylines).
  if (dMin < 5 + g_Tolerance && dMax - dMin < 0.01) {
    if (straight) {
      nKind = dDiameter > 0.001 ? 41 : 4;
      // Read from polylines: the width to a thousandth, the angle to a
      // hundredth of a degree.
      dWallDistance = std::round(dMin * 1000) / 1000;
      dWallAngle = std::round(std::atan((dTopZ - dBottomZ) / dMin) * 180.0 / M_PI * 100) / 100;
    } else {
      nKind = dDiameter > 0.001 ? 51 : 5;
    }
  }
  return false;
}

void CEdgeChain::CollectFaceKeys(CNodeList& keys) const {
  for (CNode* n = listWalls.Head(); n; n = n->next) {
    const MbFace* f = n->As<const MbFace>();
    const MbSurface& s = f->GetSurface();
    MbCartPoint3D lo, hi, mid;
    s.PointOn(s.GetUMin(), s.GetVMin(), lo);
    s.PointOn(s.GetUMax(), s.GetVMax(), hi);
    s.PointOn(s.GetUMid(), s.GetVMid(), mid);
    CFaceKey* key = new CFaceKey();
    key->Low[0] = lo.x, key->Low[1] = lo.y, key->Low[2] = lo.z;
    key->High[0] = hi.x, key->High[1] = hi.y, key->High[2] = hi.z;
    key->Mid[0] = mid.x, key->Mid[1] = mid.y, key->Mid[2] = mid.z;
    key->pFace = const_cast<MbFace*>(f);
    keys.Append(key);
  }
}

int RecognizeFeatureChains(MbSolid* part, CNodeList& chains) {
  if (!part) return 0;
  CNodeList all;
  CollectEdgeChains(part, all, true);
  for (CNode* n = all.Head(); n; n = n->next)
    if (n->As<CEdgeChain>()->listEdges.Count() > 1000) {
      FreeEdgeChains(all);
      return -1;
    }
  std::vector<CEdgeChain*> kept;
  for (CNode* n = all.Head(); n; n = n->next) {
    CEdgeChain* c = n->As<CEdgeChain>();
    c->Prepare(part);
    if (c->pProjection && c->pProjection->CloseWithLine())
      kept.push_back(c);
    else
      delete c;
  }
  all.Clear();
  for (CEdgeChain* c : kept) {
    if (c->nKind != 2 && c->nKind != 21) continue;
    for (CEdgeChain* other : kept)
      if (other != c && c->FacesWithin(*other)) {
        c->MatchWall(*other);
        break;
      }
  }
  int count = 0;
  for (int kind : {1, 2, 22, 11, 21, 3, 4, 41, 5, 51, 0})
    for (CEdgeChain*& c : kept)
      if (c && c->nKind == kind && !c->listWalls.IsEmpty()) {
        chains.Append(c);
        c = nullptr;
        ++count;
      }
  for (CEdgeChain* c : kept) delete c;
  return count;
}
