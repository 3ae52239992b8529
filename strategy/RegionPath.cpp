#include "strategy/RegionPath.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/kernel/MbContour.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "strategy/RegionContour.h"
#include "strategy/RegionCoverage.h"
#include "strategy/RegionGuard.h"
#include "strategy/RegionKernel.h"
#include "strategy/RegionNode.h"
#include "strategy/RegionPlunge.h"
#include "strategy/RegionRest.h"

using namespace region_contour;

namespace {
CMathFacade s_math;
thread_local CContour* s_levelStock = nullptr;  // the stock section CreateRegionPath was given
CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }
CRegionNode* N(CNode* n) { return n ? n->As<CRegionNode>() : nullptr; }

void DestroyNodes(CNodeList& nodes) {
  for (CNode* n = nodes.Head(); n; n = n->next) delete N(n);
  nodes.Clear();
}

// A line this close to a side of the stock runs on it.
constexpr double kOnStockSide = 1e-3;

// Whether the element's ends and middle lie on one of the stock's loops.
bool OnStockOutline(const CElement* e, const std::vector<MbContour*>& stock) {
  const MbCartPoint points[3] = {{e->sx, e->sy}, {e->ex, e->ey}, {0.5 * (e->sx + e->ex), 0.5 * (e->sy + e->ey)}};
  for (const MbCartPoint& p : points)
    if (std::none_of(stock.begin(), stock.end(),
                     [&](const MbContour* k) { return k->DistanceToPoint(p) < kOnStockSide; }))
      return false;
  return true;
}

// A copy of a region's outline whose straight elements along a side of the
// stock's box are marked as stock sides: no wall, the tool may pass out over
// them (over no material). Such an element has the region on its inner side
// (towards the box): a part face a hair inside the side, with a sliver of
// the region between it and the side, has the part there, and stays a wall.
// It lies on the side itself, or on the stock's own outline at the level
// (`stock`, when known): a face a hair inside the side with the region on
// its inner side has a sliver of the part between it and the side (a thin
// wall standing at the stock's side), and stays a wall too.
CContour* WithStockSides(const CContour* outline, const double box[4], const std::vector<MbContour*>& stock) {
  CContour* c = CopyContour(outline);
  constexpr double tol = 0.05;
  // how far in from an element's middle the region is looked for
  constexpr double probe = 1e-4;
  MbContour* k = nullptr;
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type != 'L') continue;
    auto on = [&](double v, double side) { return std::fabs(v - side) < tol; };
    // the unit normal into the box of the side the element runs along, and
    // how far off that side the element lies
    double nx = 0, ny = 0, off = 0;
    if (on(e->sx, box[0]) && on(e->ex, box[0])) nx = 1, off = std::max(e->sx, e->ex) - box[0];
    else if (on(e->sx, box[2]) && on(e->ex, box[2])) nx = -1, off = box[2] - std::min(e->sx, e->ex);
    else if (on(e->sy, box[1]) && on(e->ey, box[1])) ny = 1, off = std::max(e->sy, e->ey) - box[1];
    else if (on(e->sy, box[3]) && on(e->ey, box[3])) ny = -1, off = box[3] - std::min(e->sy, e->ey);
    if (nx == 0 && ny == 0) continue;
    if (off > kOnStockSide && !OnStockOutline(e, stock)) continue;
    if (!k) k = s_math.ToMbContour(c, 1);
    const double mx = 0.5 * (e->sx + e->ex), my = 0.5 * (e->sy + e->ey);
    if (s_math.ClassifyPoint(k, mx + nx * probe, my + ny * probe) == mbInside) e->isSour = 1;
  }
  if (k) {
    s_math.ReleaseContour(k);
    c->kernelContour = nullptr;
  }
  return c;
}

// The loops of the stock's outline at the level (owned by the caller; none
// when it is not known).
std::vector<MbContour*> StockLoops(CRegion3D* region) {
  std::vector<MbContour*> loops;
  CContour* stock = LevelStockSection(region);
  if (!stock) return loops;
  for (CNode* n = stock->children.Head(); n; n = n->next) {
    MbContour* k = s_math.ToMbContour(C(n), 0);
    if (k && k->IsClosed()) loops.push_back(k->Duplicate());
    s_math.ReleaseContour(k);
    C(n)->kernelContour = nullptr;
  }
  return loops;
}

// An island loop's marks: a rework island is open where it leaves the
// reference outline (unless the opening is too narrow for the tool); any other
// island is open where it lies on the stock's own surface, so that a cavity
// of the stock is open all round.
void MarkIslandLoop(CContour* loop, CRegion3D* region, bool rework, MbSolid* levelSolid, MbContour* k, double r) {
  if (rework) {
    CSPID* setup = CurrentSPID();
    loop->MarkIsSour(levelSolid, k, r, true, true, setup ? setup->pPartSolid : nullptr, nullptr);
    return;
  }
  MbSolid* stock = region ? region->pSourceSolid : nullptr;
  if (stock) loop->MarkIsSour(stock, nullptr, r, false, false, nullptr, nullptr);
  else loop->ClearAllIsSour();
}

// The part standing in a cavity of the stock: the part's section at the
// level, sorted into loops; every loop inside an open island becomes an
// island of the open island's node and of every other node around it.
void AddPartIslandsInOpenIslands(CNodeList& loops, CNodeList& nodes, double z) {
  CSPID* setup = CurrentSPID();
  if (!setup || !setup->pPartSolid) return;
  MbSolid* sheet = s_math.MakeSectionPlane(500, z);
  CContour* cut = sheet ? s_math.SectionContour(setup->pPartSolid, sheet, z) : nullptr;
  s_math.DeleteSolid(sheet);
  if (!cut) return;
  CNodeList cutLoops;
  cut->SplitIntoLoops(cutLoops);
  for (CNode* a = loops.Head(); a; a = a->next) {
    CContour* open = C(a);
    if (!FreeIslandMark(open)) continue;
    for (CNode* q = cutLoops.Head(); q; q = q->next) {
      CContour* part = C(q);
      if (part->Count() == 0 || !open->AllPointsInside(part, true)) continue;
      IslandMark(part) = 1;
      auto* owner = static_cast<CRegionNode*>(open->ownerNode);
      if (owner) owner->islands.Append(CopyContour(part));
      for (CNode* n = nodes.Head(); n; n = n->next)
        if (N(n) != owner && N(n)->boundary && N(n)->boundary->AllPointsInside(part, true))
          N(n)->islands.Append(CopyContour(part));
    }
  }
  FreeContourList(cutLoops);
  FreeContour(cut);
}

// The rest contours of the level into the region's layer contours, each
// tied to the level solid at the level's depth.
void HandOverRestContours(CRegion3D* region, CNodeList& nodes, const CNodeList& loops, MbSolid* levelSolid,
                          const RegionPathParams& p) {
  // the rest is found on the swept outlines; the profiles keep the regions'
  // own outlines (a cycle machines the region, not what one tool swept)
  std::vector<CContour*> outlines;
  for (CNode* n = nodes.Head(); n; n = n->next) outlines.push_back(CopyContour(N(n)->boundary));
  CollectRest(region, nodes, p.z);
  SubtractPartIslandsFromRest(loops, p.z);
  size_t i = 0;
  for (CNode* n = nodes.Head(); n; n = n->next, ++i)
    if (outlines[i]) N(n)->SetBoundary(outlines[i]);
  const double depth = p.zApproach - p.z - p.clearance;
  for (CNode* n = RestContours().Head(); n; n = n->next) {
    CContour* rest = C(n);
    rest->SetSolidRef(levelSolid);
    rest->zLevel = depth;
    if (region) region->listLayerContours.Append(CopyContour(rest));
  }
  ClearRestContours();  // scratch: the region holds the copies
}

// What the level's nodes machined, into the region: one volume per node
// that has one (its solid made when the region is asked for it) and, with a
// side allowance left, the end points of the open finishing pieces.
void RecordLevelVolumes(CRegion3D* region, CNodeList& nodes, CMill* operation, const RegionPathParams& p) {
  ClearRestContours();
  if (!region) return;
  const ParamTool* tool = operation ? MillTool(operation->nToolPosition) : nullptr;
  const double taper = tool ? tool->angle_side : 0;
  RegionLevelOutput* out = p.output;
  if (out) out->recorded = true;
  else region->BeginLevelVolumes();
  for (CNode* n = nodes.Head(); n; n = n->next) {
    CLevelVolume* volume = N(n)->MachinedVolume(taper);
    if (!out) region->AddLevelVolume(volume);
    else if (volume) out->volumes.push_back(volume);
  }
  if (p.sideAllowance <= 0.001) return;
  for (CNode* n = nodes.Head(); n; n = n->next) {
    CNodeList points;
    N(n)->CollectEndPoints(points);
    for (CNode* q = points.Head(); q; q = q->next) {
      const RegionPoint* point = q->As<RegionPoint>();
      auto* record = new RegionPointRecord;
      record->x = point->x;
      record->y = point->y;
      record->z = point->z;
      record->tag = point->tag;
      if (out) out->endPoints.push_back(record);
      else region->listLayerPoints.Append(record);
    }
  }
}

void SetAllParams(CRegionNode* node, const RegionPathParams& p, double hs) {
  node->SetParams(p.mode, p.z, p.zApproach, p.clearance, p.approachGap, p.rapidMinDist, p.step, p.toolRadius,
                  p.cycleType, p.isReverse, p.isAxisY, p.isZigReverse, p.orderFlag, p.sideAllowance,
                  p.isBorderPass);
  node->safetyZ = hs;
}
}  // namespace

CContour* LevelStockSection(const CRegion3D* region) {
  if (s_levelStock) return s_levelStock;
  return region ? region->pLevelSection : nullptr;
}

std::vector<CContour*> SplitSectionIntoAreas(const CContour* section) {
  std::vector<CContour*> areas;
  if (!section) return areas;
  std::vector<CContour*> loops;
  for (CNode* n = section->children.Head(); n; n = n->next)
    if (C(n)) loops.push_back(C(n));
  // how many loops enclose each loop, and which do
  std::vector<std::vector<size_t>> enclosing(loops.size());
  {
    KernelCopies kernel;
    for (size_t a = 0; a < loops.size(); ++a)
      for (size_t b = 0; b < loops.size(); ++b)
        if (a != b && region_kernel::ContourOverlaps(kernel.Of(loops[a]), kernel.Of(loops[b])))
          enclosing[b].push_back(a);
  }
  auto fresh = [](const CContour* loop) {
    CContour* copy = CopyContour(loop);
    copy->ownerNode = nullptr;
    IslandMark(copy) = 0;
    FreeIslandMark(copy) = 0;
    return copy;
  };
  for (size_t a = 0; a < loops.size(); ++a) {
    if (enclosing[a].size() % 2 != 0) continue;
    CContour* area = (new CContour)->Init();
    area->zLevel = section->zLevel;
    area->AppendCopy(section);
    area->children.Append(fresh(loops[a]));
    for (size_t b = 0; b < loops.size(); ++b) {
      const size_t depth = enclosing[b].size();
      if (depth % 2 == 0 || std::find(enclosing[b].begin(), enclosing[b].end(), a) == enclosing[b].end() ||
          enclosing[a].size() != depth - 1)
        continue;
      area->children.Append(fresh(loops[b]));
    }
    areas.push_back(area);
  }
  return areas;
}

CContour* CreateRegionPath(CRegion3D* region, CContour* section, MbSolid* levelSolid, unsigned char& failure,
                           const RegionPathParams& p) {
  failure = 0;
  if (!section || section->children.IsEmpty()) return nullptr;
  for (CNode* n = section->children.Head(); n; n = n->next)
    if (!C(n) || !CloseWithLine(C(n))) {
      failure = 1;
      return nullptr;
    }
  CMill* operation = region ? region->pMill : nullptr;
  // the stock's outline for the whole computation, on this thread
  struct StockScope {
    CContour* previous;
    explicit StockScope(CContour* stock) : previous(s_levelStock) {
      if (stock) s_levelStock = stock;
    }
    ~StockScope() { s_levelStock = previous; }
  } stockScope(p.stockSection);
  RegionEntryRecordScope entryRecordScope(p.entryRecord);
  IslandOffsetMemo offsetMemo;  // the level's island offsets, each made once
  // and every offset of the level (unless the caller keeps them for more levels)
  std::optional<region_kernel::OffsetMemo> kernelOffsets;
  if (!region_kernel::OffsetMemo::Current()) kernelOffsets.emplace();
  CSPID* setup = CurrentSPID();  // a level computation never makes a setup of its own
  // The path is in lifted coordinates: its moves at the safety plane are
  // lifted too, so that lowered back they run at the plane itself.
  double hs = setup ? setup->SaftyZone.Z0 + p.levelShift : p.zApproach;
  double startX = setup ? setup->InitialX : 0, startY = setup ? setup->InitialY : 0;

  // 1. the reference outline K from the section's own elements
  section->RemoveIsSour();
  MbContour* k = section->Count() > 0 ? s_math.ToMbContour(section, 1) : nullptr;

  // 2. nesting
  CNodeList loops;
  loops.AppendList(section->children);
  // The loops keep nothing of a computation of the same section before
  // (the level is computed again with its approach raised, or anew when its
  // layer is guarded): their island marks are this computation's own.
  for (CNode* a = loops.Head(); a; a = a->next) {
    C(a)->enclosing.Clear();
    C(a)->ownerNode = nullptr;
    IslandMark(C(a)) = 0;
    FreeIslandMark(C(a)) = 0;
  }
  {
    KernelCopies kernel;  // each loop converted once for all its pairs
    for (CNode* a = loops.Head(); a; a = a->next) {
      MbContour* ka = kernel.Of(C(a));
      for (CNode* b = loops.Head(); b; b = b->next) {
        if (a == b) continue;
        if (region_kernel::ContourOverlaps(ka, kernel.Of(C(b)))) C(b)->enclosing.Append(C(a));
      }
    }
  }
  // 3. roots
  CNodeList nodes;
  for (CNode* a = loops.Head(); a; a = a->next)
    if (C(a)->enclosing.Count() % 2 == 0) nodes.Append(new CRegionNode(C(a)));
  // 4. islands
  bool rework = region && region->GetOwnerType() == kMillRework;
  bool openIslands = false;
  for (CNode* a = loops.Head(); a; a = a->next) {
    CContour* loop = C(a);
    // An island lies inside an odd number of loops (a groove round a boss in
    // a boss nests it three deep): it belongs to the innermost of them.
    const int depth = loop->enclosing.Count();
    if (depth % 2 == 0) continue;
    CContour* outer = nullptr;
    for (CNode* e = loop->enclosing.Head(); e && !outer; e = e->next)
      if (C(e)->enclosing.Count() == depth - 1) outer = C(e);
    if (!outer) continue;
    MarkIslandLoop(loop, region, rework, levelSolid, k, p.toolRadius);
    bool open = loop->AllIsSour();
    if (open) {
      openIslands = true;
      FreeIslandMark(loop) = 1;
    } else {
      IslandMark(loop) = 1;
    }
    for (CNode* n = nodes.Head(); n; n = n->next) {
      if (N(n)->boundary != outer) continue;
      CContour* copy = CopyContour(loop);
      if (open) {
        copy->ownerNode = N(n);
        loop->ownerNode = N(n);
        N(n)->openIslands.Append(copy);
      } else {
        N(n)->islands.Append(copy);
      }
    }
  }
  // 5. parameters
  for (CNode* n = nodes.Head(); n; n = n->next) {
    N(n)->OwnBoundary();
    N(n)->partSolid = levelSolid;
    SetAllParams(N(n), p, hs);
  }
  // 6. the part inside the stock's cavities
  if (openIslands) AddPartIslandsInOpenIslands(loops, nodes, p.z);
  // 7. island offsets
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->BuildOpenIslandOffsets();
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->BuildIslandOffsets();
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->MergeIslandOffsets();
  // 8. boundary marks
  for (CNode* n = nodes.Head(); n; n = n->next)
    N(n)->boundary->MarkIsSour(levelSolid, k, p.toolRadius, false, true, nullptr, &N(n)->areas);
  // the part walls of the level, for the last check of its moves, and the
  // closed regions whose tool-centre area must be swept whole
  RegionWallGuard guard;
  RegionCoverage coverage;
  double stockBox[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
  bool haveStock = false;
  if (setup && setup->pStockSolid) {
    double maxZ = 0, minZ = 0;
    stockBox[0] = stockBox[1] = 1e300;
    stockBox[2] = stockBox[3] = -1e300;
    setup->GetStockBox(stockBox[2], stockBox[3], maxZ, stockBox[0], stockBox[1], minZ);
    haveStock = stockBox[0] < stockBox[2] && stockBox[1] < stockBox[3];
  }
  std::vector<MbContour*> stockLoops = haveStock && !rework ? StockLoops(region) : std::vector<MbContour*>{};
  if (!rework)
    for (CNode* n = nodes.Head(); n; n = n->next) {
      CContour* outline =
          haveStock ? WithStockSides(N(n)->boundary, stockBox, stockLoops) : CopyContour(N(n)->boundary);
      guard.AddOutline(outline);
      std::vector<const CContour*> islands;
      for (CNode* i = N(n)->islands.Head(); i; i = i->next) {
        guard.AddIsland(C(i));
        islands.push_back(C(i));
      }
      coverage.AddRegion(outline, islands);
      FreeContour(outline);
    }
  for (MbContour* k : stockLoops) delete k;
  guard.Seal();
  // 9. open boundaries
  for (CNode* n = nodes.Head(); n; n = n->next) {
    N(n)->operation = operation;
    N(n)->PrepareOpenBoundary(p.toolRadius);
  }
  // 10. first split
  CNodeList added, replaced;
  for (CNode* n = nodes.Head(); n; n = n->next) {
    N(n)->isTopLevel = 1;
    N(n)->SplitOffIslandRooms(p.z, added);
    N(n)->SplitByOffset(p.step, p.toolRadius, p.z, added, replaced);
  }
  nodes.AppendList(added);
  for (CNode* n = replaced.Head(); n; n = n->next) {
    if (!nodes.Contains(N(n))) continue;
    nodes.Remove(N(n));
    delete N(n);
  }
  // 11. parameters again
  for (CNode* n = nodes.Head(); n; n = n->next) {
    N(n)->operation = operation;
    N(n)->partSolid = levelSolid;
    SetAllParams(N(n), p, hs);
    N(n)->zSection = p.levelShift;
  }
  // 12. outlines split where the islands' loops cross them, so that the
  // marks below judge each side of a crossing on its own
  for (CNode* n = nodes.Head(); n; n = n->next)
    if (CContour* outline = N(n)->GetBoundary())
      for (CNode* a = loops.Head(); a; a = a->next)
        if (IslandMark(C(a))) outline->SplitAtCrossings(C(a));
  // 13. marks of the initial and current boundaries
  for (CNode* n = nodes.Head(); n; n = n->next) {
    if (N(n)->boundaryInitial)
      N(n)->boundaryInitial->MarkIsSour(levelSolid, k, p.toolRadius, false, true, nullptr, &N(n)->areas);
    N(n)->MarkBoundaryIsSour(k, true, true, region && region->isPartSubtracted);
  }
  s_math.ReleaseContour(k);
  k = nullptr;
  // 14. small regions: a region whose walls are too short for the tool to
  // go in. A piece the split left as the tool centres' own area (a sliver
  // of room between a grown island and a corner) is no such region, however
  // small: the tool reaches into the corner from there.
  if (!rework) {
    for (CNode* n = nodes.Head(); n;) {
      CNode* next = n->next;
      CContour* b = N(n)->GetBoundary();
      // (a tool-centre outline, however short, is room the tool has)
      if (b && !N(n)->isToolCentre && CloseWithLine(b) && b->CalcLength() < 1.5 * g_Pi * p.toolRadius + g_Tolerance) {
        CRegionNode* dead = N(n);
        nodes.Remove(dead);
        delete dead;
      }
      n = next;
    }
  }
  // 15. a region inside another region's island (a pocket in the top of a
  // boss, the inside of a wall) is cleared as a region of its own: the
  // level is not given up for it (the guard lets the tool into it, and the
  // links to it go over the island)
  // 16. profile extraction
  if (p.cycleType == -1) {
    HandOverRestContours(region, nodes, loops, levelSolid, p);
    for (CNode* n = nodes.Head(); n; n = n->next)
      if (operation && N(n)->GetBoundary()) {
        N(n)->GetBoundary()->zLevel = p.zApproach - p.z - p.clearance;
        operation->AddCycleProfile(N(n));
      }
    DestroyNodes(nodes);
    s_math.ReleaseAllContours();
    return nullptr;
  }
  // 17. clearing offsets
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->BuildIslandOffsetsWithAllowance();
  for (CNode* n = nodes.Head(); n; n = n->next) N(n)->MergeIslandOffsets();
  // (no node left: the area's edges may still have pieces to sweep)
  // 18. clearing, nearest node first
  double px = startX, py = startY;
  bool first = true;
  CNodeList remaining, ordered;
  remaining.AppendList(nodes);
  nodes.Clear();
  while (!remaining.IsEmpty()) {
    CRegionNode* node = NearestRegionNode(remaining, px, py);
    remaining.Remove(node);
    ordered.Append(node);
    switch (p.cycleType) {
      case 0:
        node->BuildZigzag();
        break;
      case 2:
        node->BuildRows();
        break;
      case 3:
        node->MedialAxisClearing();
        if (p.orderFlag) node->BuildChildrenByNearest();
        node->PruneEmptyChildren();
        node->AddIslandRings(nullptr);
        break;
      default:
        node->BuildLoops();
        if (p.orderFlag) node->BuildChildrenByNearest();
        node->PruneEmptyChildren();
        node->AddIslandRings(nullptr);
        break;
    }
    if (p.mode != 1) node->BuildFinishingPass(p.finishSpindle, p.finishFeed);
    node->BuildLinks();
    node->CompleteLinks();
    CRegionNode::BuildPlunge(node, px, py, first);
    double ex = px, ey = py;
    if (node->LastPassEnd(ex, ey)) {
      px = ex;
      py = ey;
    }
    if (!node->passes.IsEmpty() || !node->children.IsEmpty()) first = false;
  }
  nodes.AppendList(ordered);
  // 19. plunge points and depth
  double depth = p.zApproach - p.z - p.clearance;
  for (CNode* n = nodes.Head(); n; n = n->next) {
    N(n)->layerDepth = depth;
    N(n)->zSection = section->zLevel;
    N(n)->MergePlungePoints(RegionPlungePoints());
  }
  // 20. machined volumes, 21. the finishing pieces' end points
  RecordLevelVolumes(region, nodes, operation, p);
  // 22. plunge milling
  if (p.plungeStepFactor > 0.09)
    for (CNode* n = nodes.Head(); n; n = n->next) {
      N(n)->plungeStepFactor = p.plungeStepFactor;
      N(n)->ApplyPlungeMilling();
    }
  // 23. result
  CContour* result = NewContour();
  if (nodes.IsEmpty()) result->zLevel = p.z;
  result->zLevel = p.z;
  for (CNode* n = nodes.Head(); n; n = n->next) {
    // nodes that fell back to offset loops keep the loops' order
    if (N(n)->cycleType == 1) N(n)->CollectPasses(result);
    else if (p.cycleType == 0) N(n)->CollectPassesOwnFirst(result);
    else if (p.cycleType == 2) N(n)->CollectRowPasses(result);
    else N(n)->CollectPasses(result);
  }
  DestroyNodes(nodes);
  s_math.ReleaseAllContours();
  // the arcs made plain, the moves kept off the walls, the area's missing
  // edges added, and those kept off the walls where grown islands overlap
  MendArcs(result);
  guard.Apply(result, p.toolRadius, hs, p.zApproach);
  if (coverage.Complete(result, guard, p.toolRadius, p.sideAllowance, p.z, hs, p.zApproach) > 0)
    guard.Apply(result, p.toolRadius, hs, p.zApproach);
  MendArcs(result);
  s_math.ReleaseAllContours();
  // a level left with no move (its passes all kept off the walls) is no
  // path: a feed or spindle change alone would still send the tool down
  // where it stands
  bool moves = false;
  for (CNode* n = result->elements.Head(); n && !moves; n = n->next) {
    const CElement* e = n->As<CElement>();
    moves = e->type == 'L' || e->type == 'A' || e->type == 'C';
  }
  if (!moves) {
    FreeContour(result);
    return nullptr;
  }
  return result;
}
