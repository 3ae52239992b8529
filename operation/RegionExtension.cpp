// The work sheet of a part of an offset sheet: the sheet extended past its
// outer boundary until it reaches through the stock, its inner boundaries
// extended or capped.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "core/LSC.h"

#include "core/Globals.h"
#include "operation/EdgeChain.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbSolid.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

namespace {

// Turns the sheet so that its normal points away from the part: the side it
// points to is the material the operation removes.
void FaceAwayFromPart(MbSolid* sheet, MbSolid* part, double allowance) {
  if (!sheet || !part || sheet->GetFacesCount() == 0) return;
  const MbFace* face = sheet->GetFace(0);
  const MbSurface& s = face->GetSurface();
  MbCartPoint3D p;
  MbVector3D n;
  if (!s.PointOn(s.GetUMid(), s.GetVMid(), p) || !face->Normal(s.GetUMid(), s.GetVMid(), n)) return;
  const double d = std::fabs(allowance) + 0.01;
  const MbCartPoint3D ahead = p + Normalized3D(n) * d;
  if (PointInSolid(part, ahead.x, ahead.y, ahead.z)) ReverseSolidShell(sheet);
}

// NC height range of a face (from the corners of its box).
void FaceNcHeights(const MbFace* face, double& low, double& high) {
  MbCube box;
  face->AddYourGabaritTo(box);
  low = 1e300;
  high = -1e300;
  for (int i = 0; i < 8; ++i) {
    double x = (i & 1) ? box.pmax.x : box.pmin.x, y = (i & 2) ? box.pmax.y : box.pmin.y,
           z = (i & 4) ? box.pmax.z : box.pmin.z;
    g_LSC.WorldToLSC(x, y, z);
    low = std::min(low, z);
    high = std::max(high, z);
  }
}

// Walls picked in part around a hole of the sheet (some walls of an island
// with the floor around it): the hole's boundary leaves the floor's plane,
// so it can neither be extended nor capped flat, and a sheet with an open
// hole cuts nothing. The part is taken out of every piece afterwards, so the
// piece is the same without those walls: the faces along such a boundary
// that rise above its lowest point are left out and the hole becomes the
// floor's own, capped flat. A new sheet, or null when nothing is left out.
MbSolid* WithoutPartialHoleWalls(CMathFacade& math, MbSolid* sheet, CRegion3D& region) {
  MbSolid* current = nullptr;
  for (int round = 0; round < 4; ++round) {
    MbSolid* source = current ? current : sheet;
    CNodeList chains;
    CollectEdgeChains(source, chains, false);
    CEdgeChain* main = region.ChooseMainChain(chains);
    std::vector<bool> drop(source->GetFacesCount(), false);
    bool any = false;
    for (CNode* n = chains.Head(); n; n = n->next) {
      CEdgeChain* chain = n->As<CEdgeChain>();
      if (chain == main || !chain->EndsTouch()) continue;
      MeasureEdgeChain(*chain);
      if (chain->isPlanar) continue;
      for (CNode* e = chain->listEdges.Head(); e; e = e->next) {
        const int f = e->As<const MbCurveEdge>()->Face();
        if (f < 0 || f >= static_cast<int>(drop.size()) || drop[f]) continue;
        double low = 0, high = 0;
        FaceNcHeights(source->GetFace(static_cast<size_t>(f)), low, high);
        if (high > chain->dBottomZ + 10 * g_Tolerance) drop[f] = any = true;
      }
    }
    FreeEdgeChains(chains);
    if (!any) break;
    std::vector<int> keep;
    for (size_t i = 0; i < drop.size(); ++i)
      if (!drop[i]) keep.push_back(static_cast<int>(i));
    MbSolid* reduced = keep.empty() ? nullptr : KeepSolidFaces(*source, keep);
    if (!reduced) break;
    math.RecordSolid(reduced);
    math.DeleteSolid(current);
    current = reduced;
  }
  return current;
}


// Runs the work on another thread (the calling thread when none can be
// started); the work must call the kernel only.
template <class F>
auto RunBeside(F work) -> std::future<decltype(work())> {
  using Result = decltype(work());
  auto shared = std::make_shared<F>(std::move(work));
  try {
    return std::async(std::launch::async, [shared] { return (*shared)(); });
  } catch (const std::system_error&) {
    std::promise<Result> done;
    done.set_value((*shared)());
    return done.get_future();
  }
}

}  // namespace

// Flat faces facing up in NC, all at one height (a floor, which the part's
// Booleans may have left in faces of its own): true with its NC height.
bool IsFloorSheet(MbSolid* sheet, double& z) {
  if (!sheet || sheet->GetFacesCount() == 0) return false;
  for (size_t i = 0; i < sheet->GetFacesCount(); ++i) {
    const MbFace* face = sheet->GetFace(i);
    double low = 0, high = 0;
    FaceNcHeights(face, low, high);
    if (high - low > 1e-6 || (i > 0 && std::fabs(low - z) > 1e-6)) return false;
    const MbSurface& s = face->GetSurface();
    MbCartPoint3D p;
    MbVector3D n;
    if (!s.PointOn(s.GetUMid(), s.GetVMid(), p) || !face->Normal(s.GetUMid(), s.GetVMid(), n)) return false;
    double x0 = p.x, y0 = p.y, z0 = p.z, x1 = p.x + n.x, y1 = p.y + n.y, z1 = p.z + n.z;
    g_LSC.WorldToLSC(x0, y0, z0);
    g_LSC.WorldToLSC(x1, y1, z1);
    if (!(z1 - z0 > 0.5)) return false;
    if (i == 0) z = low;
  }
  return true;
}

namespace {

// How much further than the tool's diameter a floor's column reaches past it.
constexpr double kFloorReachMargin = 0.05;

// Whether the part rises from the floor's outline as walls that lean away
// from it (drafts, fillets running into the floor): a hair outside the
// outline and a little above the floor there is no part, a few millimetres
// further out there is. A wall that rises straight from an edge, or any
// edge along which the part stands right at the outline, says no; so do
// sides open to the stock all round.
bool FloorWallsLeanAway(const CEdgeChain& outline, MbSolid* part, double floorZ) {
  if (!part) return false;
  constexpr double kNear = 0.01, kFar = 3.0, kAbove = 1.0;
  auto inPart = [&](double x, double y, double z) {
    g_LSC.LSCToWorld(x, y, z);
    return PointInSolid(part, x, y, z);
  };
  int leaning = 0;
  for (CNode* n = outline.listEdges.Head(); n; n = n->next) {
    const MbCurveEdge* edge = n->As<const MbCurveEdge>();
    const std::vector<MbCartPoint3D> points = edge->Points(21);
    if (points.size() < 21) return false;
    double ax = points[9].x, ay = points[9].y, az = points[9].z, bx = points[11].x, by = points[11].y, bz = points[11].z;
    double mx = points[10].x, my = points[10].y, mz = points[10].z;
    g_LSC.WorldToLSC(ax, ay, az);
    g_LSC.WorldToLSC(bx, by, bz);
    g_LSC.WorldToLSC(mx, my, mz);
    const double len = std::hypot(bx - ax, by - ay);
    if (len < 1e-9) continue;
    const double nx = -(by - ay) / len, ny = (bx - ax) / len, z = floorZ + kAbove;
    const bool nearA = inPart(mx + kNear * nx, my + kNear * ny, z), nearB = inPart(mx - kNear * nx, my - kNear * ny, z);
    if (nearA || nearB) return false;  // a wall right at the outline
    if (inPart(mx + kFar * nx, my + kFar * ny, z) || inPart(mx - kFar * nx, my - kFar * ny, z)) ++leaning;
  }
  return leaning > 0;
}

// A point of each floor of the sheet (a flat face looking up in NC with the
// part right under it), in world coordinates, with its NC height.
struct FloorPoint {
  MbCartPoint3D at;
  double z = 0;
};

std::vector<FloorPoint> SheetFloorPoints(CMathFacade& math, MbSolid* sheet, MbSolid* part, double allowance) {
  std::vector<FloorPoint> points;
  if (!sheet || !part) return points;
  const double below = std::fabs(allowance) + 0.05, above = 0.05;
  for (size_t i = 0; i < sheet->GetFacesCount(); ++i) {
    const MbFace* face = sheet->GetFace(i);
    double box[6], nx = 0, ny = 0, nz = 0;
    if (face->GetSurface().Kind() != MbSurfaceKind::Plane || !math.FaceBoxLSC(face, box) || box[5] - box[2] > 1e-6 ||
        !math.FaceNormalLSC(face, nx, ny, nz) || !(std::fabs(nz) > 1 - 1e-6))
      continue;
    // the middle of the face's largest triangle lies inside the face
    std::vector<double> xyz;
    if (!math.FaceTrianglesLSC(face, 0.1, xyz) || xyz.size() < 9) continue;
    double best = -1, x = 0, y = 0;
    for (size_t t = 0; t + 9 <= xyz.size(); t += 9) {
      const double area = std::fabs((xyz[t + 3] - xyz[t]) * (xyz[t + 7] - xyz[t + 1]) -
                                    (xyz[t + 4] - xyz[t + 1]) * (xyz[t + 6] - xyz[t]));
      if (area <= best) continue;
      best = area;
      x = (xyz[t] + xyz[t + 3] + xyz[t + 6]) / 3;
      y = (xyz[t + 1] + xyz[t + 4] + xyz[t + 7]) / 3;
    }
    const double z = box[2];
    auto inPart = [&](double h) {
      double wx = x, wy = y, wz = h;
      g_LSC.LSCToWorld(wx, wy, wz);
      return PointInSolid(part, wx, wy, wz);
    };
    if (!inPart(z - below) || inPart(z + above)) continue;
    double wx = x, wy = y, wz = z;
    g_LSC.LSCToWorld(wx, wy, wz);
    points.push_back({MbCartPoint3D(wx, wy, wz), z});
  }
  return points;
}

// The NC height of the first floor point that no face of the sheet covers;
// NaN when each lies on one.
double UncoveredFloor(CMathFacade& math, MbSolid* sheet, const std::vector<FloorPoint>& floors) {
  constexpr double kOn = 1e-4;
  for (const FloorPoint& f : floors) {
    bool covered = false;
    for (size_t i = 0; sheet && i < sheet->GetFacesCount() && !covered; ++i) {
      const MbFace* face = sheet->GetFace(i);
      double low = 0, high = 0;
      FaceNcHeights(face, low, high);
      if (f.z < low - kOn || f.z > high + kOn) continue;
      double u = 0, v = 0;
      covered = math.PointOnFaceSurface(face, f.at.x, f.at.y, f.at.z, kOn) &&
                face->GetSurface().NearPointProjection(f.at, u, v) && face->ContainsParam(u, v);
    }
    if (!covered) return f.z;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

CEdgeChain* CRegion3D::ChooseMainChain(CNodeList& chains) {
  if (chains.IsEmpty()) return nullptr;
  if (chains.Count() == 1) return chains.Head()->As<CEdgeChain>();
  for (CNode* n = chains.Head(); n; n = n->next) MeasureEdgeChain(*n->As<CEdgeChain>());
  for (CNode* n = chains.Head(); n; n = n->next)
    if (n->As<CEdgeChain>()->dSignedArea > g_Tolerance) return n->As<CEdgeChain>();
  bool useLength = false;
  for (CNode* n = chains.Head(); n; n = n->next) useLength = useLength || n->As<CEdgeChain>()->dAbsArea < g_Tolerance;
  if (useLength)
    for (CNode* n = chains.Head(); n; n = n->next) n->As<CEdgeChain>()->dAbsArea = n->As<CEdgeChain>()->dLength;
  double largest = 0;
  for (CNode* n = chains.Head(); n; n = n->next) largest = std::max(largest, n->As<CEdgeChain>()->dAbsArea);
  CEdgeChain* best = nullptr;
  double top = -1000000.0;
  for (CNode* n = chains.Head(); n; n = n->next) {
    CEdgeChain* c = n->As<CEdgeChain>();
    if (std::fabs(c->dAbsArea - largest) >= g_Tolerance) continue;
    if (c->dTopZ > top) {
      top = c->dTopZ;
      best = c;
    }
  }
  return best ? best : chains.Head()->As<CEdgeChain>();
}

MbSolid* CRegion3D::CreateExtensionWorkSolid(MbSolid* part, double x, int a) {
  pMath.DeleteSolid(floorSheet_);
  floorSheet_ = nullptr;
  if (!part) return nullptr;
  if (GetOwnerType() == kMillPlane) {
    double z = 0.0;
    GetPlaneFaceZ(z);
    return pMath.MakeSectionPlane(SheetHalfSize(x), z + Pripusk);
  }
  MbSolid* partSolid = RegionPartSolid();
  // A floor: a column straight up from its outline would keep the tool off
  // what it reaches from past the outline (the floor's corners, a floor
  // narrower than the tool between walls that step back above it) and
  // leave the material between the column and walls that lean away from
  // the floor (drafts, fillets running into it). The column rises from the
  // floor grown by the tool's diameter instead: a tool touching the floor
  // has its centre up to a radius past the floor's outline, and the level's
  // passes keep the centre a radius inside the region (a band of floor
  // narrower than the tool round a hole is reached only from over the hole).
  // The part is taken out of it later, and the clean-up keeps, of what is
  // left, only what is connected with the floor. Without a tool's radius a
  // floor whose walls lean away takes the floor's whole plane.
  // A floor in faces of its own (a pocket's floor and a step's at its depth
  // that meet) is one floor: its faces are joined first. Extended straight
  // up from its outline, it would keep the tool off the walls leaning away
  // from it.
  MbSolid* grown = nullptr;
  double floorZ = 0;
  MbSolid* joined = nullptr;
  if (a == 0 && partSolid && IsFloorSheet(part, floorZ) && pMath.FaceCount(part) > 1)
    joined = pMath.JoinedPlanarSheet(part);
  struct Drop {
    CMathFacade& math;
    MbSolid* solid;
    ~Drop() { math.DeleteSolid(solid); }
  } dropJoined{pMath, joined};
  MbSolid* floor = joined ? joined : part;
  if (a == 0 && partSolid && pMath.FaceCount(floor) == 1 && IsFloorSheet(floor, floorZ)) {
    const double reach = pMill ? pMill->Rcorrect : 0;
    if (reach > 0) grown = pMath.GrowPlanarSheet(floor, 2 * reach + kFloorReachMargin);
    MbSolid* plane = nullptr;
    if (!grown) {
      CNodeList outline;
      CollectEdgeChains(floor, outline, false);
      CEdgeChain* main = ChooseMainChain(outline);
      const bool leaning = main && main->EndsTouch() && FloorWallsLeanAway(*main, partSolid, floorZ);
      FreeEdgeChains(outline);
      plane = leaning ? pMath.MakeSectionPlane(SheetHalfSize(x), floorZ) : nullptr;
    }
    if (grown || plane) {
      pMath.DeleteSolid(floorSheet_);
      floorSheet_ = pMath.CopySolid(part);
    }
    if (plane) return plane;
    // the column made at once (planes and cylinders over the grown
    // outline), else by the extension of the grown floor straight up
    if (MbSolid* column = grown ? pMath.ColumnOverSheet(grown, ColumnHeight(floorZ)) : nullptr) {
      pMath.DeleteSolid(grown);
      return column;
    }
    if (grown) {
      part = grown;
      a = 1;
    }
  }
  Drop dropGrown{pMath, grown};
  MbSolid* reduced = WithoutPartialHoleWalls(pMath, part, *this);
  if (reduced) part = reduced;
  Drop dropReduced{pMath, reduced};
  // The chains are gathered once, from a copy of the sheet (the caps are
  // made of its edges); the side tests of the chains read a second copy.
  MbSolid* work = pMath.CopySolid(part);
  MbSolid* backup = pMath.CopySolid(work);
  CNodeList chains;
  const int gathered = CollectEdgeChains(work, chains, false);
  bool open = false;
  for (CNode* n = chains.Head(); n; n = n->next) open = open || !n->As<CEdgeChain>()->EndsTouch();
  if (open || chains.IsEmpty()) {
    pMath.DeleteSolid(work);
    pMath.DeleteSolid(backup);
    FreeEdgeChains(chains);
    if (open && pMill) pMill->ReportMessage(Bstr(u"Оболочка детали не замкнута"), true);
    return nullptr;
  }
  CEdgeChain* main = ChooseMainChain(chains);
  if (pMath.FaceCount(part) == 1 && a == 0) {
    MeasureEdgeChain(*main);
    a = main->nKind;
  }

  // The extension past the main chain (along the surfaces first when the
  // kind allows, else straight up) runs on another thread while the other
  // chains are tested; it reads the gathered copy only, which nothing
  // changes meanwhile.
  MbSolid* extended = nullptr;
  const std::shared_future<std::pair<MbSolid*, int>> mainExtension =
      RunBeside([work, along = SolidEdgesExtension(*main, x, a), up = SolidEdgesExtension(*main, x, 1),
                 mode = a]() -> std::pair<MbSolid*, int> {
        if (MbSolid* s = along(*work)) return {s, mode};
        return {mode == 0 ? up(*work) : nullptr, 1};
      }).share();
  const auto cleanUp = [&] {
    pMath.DeleteSolid(extended);
    extended = nullptr;
    pMath.DeleteSolid(work);
    pMath.DeleteSolid(backup);
    FreeEdgeChains(chains);
  };

  // The other boundaries: extended along the surfaces where that stays
  // clear of the part, else closed by a cap; a failed extension keeps the
  // sheet as it was and caps the chain. The sheet's extension past a chain
  // runs on another thread, from the sheet the main extension and the
  // chains before it leave, begun as soon as the chain's test has extended
  // the chain's own faces, while the test looks for the part beside them
  // (dropped when it finds some).
  std::shared_future<MbSolid*> sheet;  // the sheet the chains decided so far leave
  std::vector<CEdgeChain*> order;
  std::vector<std::shared_future<MbSolid*>> trials;
  std::vector<std::function<MbSolid*(const MbSolid&)>> extensions;
  std::vector<bool> clear;
  for (CNode* n = chains.Head(); n; n = n->next) {
    CEdgeChain* chain = n->As<CEdgeChain>();
    if (chain == main) continue;
    if (MbWorkTimedOut()) break;  // the computation is stopped: no more work on this sheet
    MeasureEdgeChain(*chain);
    std::shared_future<MbSolid*> trial;
    std::function<MbSolid*(const MbSolid&)> extension;
    const auto beginTrial = [&] {
      if (!sheet.valid())
        sheet = std::async(std::launch::deferred, [mainExtension]() -> MbSolid* {
                  return mainExtension.get().first;
                }).share();
      extension = SolidEdgesExtension(*chain, x, chain->nKind);
      trial = RunBeside([base = sheet, extension]() -> MbSolid* {
                const MbSolid* from = base.get();
                return from ? extension(*from) : nullptr;
              }).share();
    };
    const bool isClear = ChainExtensionIsClear(partSolid, backup, x, *chain, beginTrial);
    if (isClear && !trial.valid()) beginTrial();
    order.push_back(chain);
    trials.push_back(trial);
    extensions.push_back(extension);
    clear.push_back(isClear);
    if (isClear)
      sheet = std::async(std::launch::deferred, [trial, before = sheet]() -> MbSolid* {
                MbSolid* extendedPast = trial.get();
                return extendedPast ? extendedPast : before.get();
              }).share();
  }
  // Every trial ends before the main extension is judged: they read it.
  std::vector<MbSolid*> tried(order.size(), nullptr);
  for (size_t i = 0; i < order.size(); ++i)
    if (trials[i].valid()) tried[i] = trials[i].get();
  const auto dropTried = [&] {
    for (MbSolid*& t : tried) {
      pMath.DeleteItem(t);
      t = nullptr;
    }
  };
  std::pair<MbSolid*, int> done = mainExtension.get();
  extended = done.first;
  a = done.second;
  pMath.RecordSolid(extended);
  bool refused = false;
  if (extended && a == 0) {
    bool accepted = pMath.BoundaryEdgeCount(extended) < 2 * gathered;
    // The extended sheet must leave one of its sides clear of the part.
    if (accepted && partSolid) accepted = SheetClearSides(*extended, *partSolid, 0.1, 12) != 0;
    if (!accepted) {
      pMath.DeleteSolid(extended);
      a = 1;
      extended = ExtendedSolidEdges(work, *main, x, a);
      refused = true;
    }
  }
  if (!extended) {
    if (pMill) pMill->ReportMessage(Bstr(u"Невозможно продлить поверхности"), true);
    dropTried();
    cleanUp();
    return nullptr;
  }
  MbSolid* last = extended;
  if (refused) {
    // The trials ran from the refused sheet: made again, in turn.
    dropTried();
    for (size_t i = 0; i < order.size(); ++i) {
      if (!clear[i] || !extensions[i]) continue;
      tried[i] = extensions[i](*last);
      if (tried[i]) last = tried[i];
    }
  } else if (sheet.valid()) {
    last = sheet.get();
  }
  CNodeList caps;
  for (size_t i = 0; i < order.size(); ++i)
    if (!clear[i] || !tried[i])
      if (MbSolid* cap = order[i]->MakeCapSolid()) caps.Append(cap);
  for (MbSolid*& t : tried)
    if (t == last) t = nullptr;
  dropTried();
  if (last != extended) {
    pMath.RecordSolid(last);
    pMath.DeleteSolid(extended);
    extended = last;
  }
  caps.Append(extended);
  MbSolid* united = pMath.UniteSolids(caps);
  if (!united && caps.Count() > 1) united = pMath.MergeSolidFaces(caps);
  for (CNode* n = caps.Head(); n; n = n->next) pMath.DeleteSolid(n->As<MbSolid>());
  caps.Clear();
  FaceAwayFromPart(united, partSolid, Pripusk);
  FreeEdgeChains(chains);
  pMath.DeleteSolid(work);
  pMath.DeleteSolid(backup);
  if (extendedSheetFilter && united) united = extendedSheetFilter(united);
  // The stock over a floor the extended sheet no longer covers would be
  // left out of the piece with no word: such a sheet is no work sheet.
  const double lost = united ? UncoveredFloor(pMath, united, SheetFloorPoints(pMath, part, partSolid, Pripusk))
                             : std::numeric_limits<double>::quiet_NaN();
  if (!std::isnan(lost)) {
    pMath.DeleteSolid(united);
    sheetLostFloor_ = true;
    sMessage = Bstr(zavek::os::Utf8ToUtf16(
        zavek::os::FormatC("Продлённая поверхность области обработки потеряла дно на Z%.3f", lost)));
    return nullptr;
  }
  return united;
}
