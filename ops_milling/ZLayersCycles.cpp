// Output of the Z-level operation in machine cycles: one cycle of the
// postprocessor per distinct section profile, equal profiles at other places
// becoming copy positions of the same cycle.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "operation/Region3D.h"
#include "ops_holes/HolePatterns.h"
#include "ops_milling/CycleCopies.h"
#include "ops_milling/ZLayers.h"
#include "setup/SPID.h"
#include "strategy/CycleProfile.h"

namespace {

// Builds the cycle over its profile. The cycles' trajectory builders come
// with the cycle-profile strategies; until then a cycle is taken when its
// profile has an outer contour and meets a "CONTOUR" demand.
bool BuildCycle(CCycle_Auto* cycle) {
  cycle->BuildUnits();
  // a profile the cycle's shape demands do not accept gives no cycle
  if (!cycle->isEnabled) return false;
  const CYCLE_PROFILE* profile = cycle->pProfile.get();
  if (!profile || !profile->outer || profile->outer->Count() == 0) return false;
  if (cycle->HasProfileDemand(u"CONTOUR") && !cycle->SetContourFeature()) return false;
  return true;
}

// Appends the cycle to the frames; the enabled children of a composite cycle
// go in its place and leave it (the frame list owns what it holds, and the
// composite itself is deleted).
void AppendCycleFrames(CCycle_Auto* cycle, CNodeList& frames) {
  if (!cycle->isGroup) {
    cycle->AppendTo(frames);
    return;
  }
  CNodeList children;
  cycle->AppendTo(children);
  for (auto& child : cycle->childCycles) {
    if (!children.Contains(static_cast<CCadreISO*>(dynamic_cast<CCycle_Auto*>(child.get())))) continue;
    frames.Append(static_cast<CCadreISO*>(dynamic_cast<CCycle_Auto*>(child.release())));
  }
  children.Clear();
  delete cycle;
}

}  // namespace

// A milling cycle of the chosen kind for one profile of the operation: the
// profile's variables, the tool position, the plunge feed and the radius.
CCycle_Auto* CMill_Z_LAYERS::NewProfileCycle(const CYCLE_DEFINITION& model, CYCLE_PROFILE* profile, int index,
                                             const ParamTool* tool) {
  std::u16string variables;
  AppendCycleVariablesAt(index, variables);
  CCycle_Auto* cycle = NewOperationCycle(*this, model, u"Milling", variables, tool);
  cycle->SetProfile(profile);
  return cycle;
}

void CMill_Z_LAYERS::MachineCycles() {
  // Building a cycle moves the modal position, feed and speed to the
  // cycle's own; explicit moves, which go before the cycles, start from where
  // the operation starts.
  const double startX = ModalState.X, startY = ModalState.Y, startZ = ModalState.Z;
  const double startF = ModalState.F, startS = ModalState.S;
  // the cycles match and build their profiles through the strategies
  InstallCycleStrategies();
  CYCLE_DEFINITION* model = PostProcessor.FindCycle(u"Milling", indCycle);
  if (!model) {
    // A postprocessor without a milling cycle: every piece is machined by
    // explicit moves rather than left out.
    std::vector<MbSolid*> pieces;
    if (pRegion)
      for (CNode* n = pRegion->listPieces.Head(); n; n = n->next) pieces.push_back(n->As<MbSolid>());
    ElementarOnPieces(pieces);
    return;
  }
  model->AttachFeatureScope(pParameters);
  model->CalculateParams(false);
  if (listCycleProfiles.IsEmpty()) return;

  if (model->DetectPattern()) {
    MachinePatternCycles(*model);
    return;
  }

  // Equal profiles (the same shape moved, at the same depth) join the first
  // of them as its copy positions.
  const auto matches = [](const CYCLE_PROFILE& carrier, const LeaderPlace& at, CYCLE_PROFILE& other, double& qx,
                          double& qy) {
    CContour* c = carrier.outer;
    if (!other.outer || other.outer->Count() != c->Count()) return false;
    const double bx = at.cx, by = at.cy;
    ContourBoxCentre(other.outer, qx, qy);
    CContour* g = other.outer->Clone();
    g->Move(bx - qx, by - qy, 0);
    int index = 0;
    for (CNode* e = g->elements.Head(); e; e = e->next, ++index) {
      const CElement* element = e->As<CElement>();
      if (std::fabs(element->sx - at.x) < g_Tolerance && std::fabs(element->sy - at.y) < g_Tolerance) {
        // Both the clone and the profile start there.
        CContour* restarted = g->Clone();
        g->DeleteElements();
        for (int k = 0; k < restarted->Count(); ++k)
          g->elements.Append(restarted->ElementAt((index + k) % restarted->Count())->Clone());
        other.outer->DeleteElements();
        for (int k = 0; k < restarted->Count(); ++k) {
          CElement* moved = restarted->ElementAt((index + k) % restarted->Count())->Clone();
          moved->Move(qx - bx, qy - by, 0);
          other.outer->elements.Append(moved);
        }
        restarted->Free();
        delete restarted;
        break;
      }
    }
    double gx = 0, gy = 0, gz = 0;
    g->GetStartPoint3D(gx, gy, gz);
    const bool equal = g->Equals(c) && std::fabs(gz - at.z) < 0.0001 && std::fabs(g->zLevel - c->zLevel) < 0.0001;
    g->Free();
    delete g;
    return equal;
  };
  // The pieces of a profile that joined another belong to that one's cycle.
  JoinEqualProfiles(listCycleProfiles, matches, [this](CYCLE_PROFILE* other, CYCLE_PROFILE* carrier) {
    for (auto& entry : profilePieces)
      if (entry.first == other) entry.first = carrier;
  });

  ParamTool* tool = MillTool(nToolPosition);
  struct Built {
    CCycle_Auto* cycle;
    const CYCLE_PROFILE* profile;
  };
  std::vector<Built> built;
  std::vector<MbSolid*> explicitPieces;
  auto piecesOf = [this](const CYCLE_PROFILE* profile) {
    std::vector<MbSolid*> pieces;
    for (const auto& entry : profilePieces)
      if (entry.first == profile && entry.second) pieces.push_back(entry.second);
    return pieces;
  };
  auto addExplicit = [&explicitPieces](MbSolid* piece) {
    if (std::find(explicitPieces.begin(), explicitPieces.end(), piece) != explicitPieces.end()) return false;
    explicitPieces.push_back(piece);
    return true;
  };
  int index = 0;
  for (CNode* n = listCycleProfiles.Head(); n; n = n->next, ++index) {
    CYCLE_PROFILE* profile = n->As<CYCLE_PROFILE>();
    CCycle_Auto* cycle = NewProfileCycle(*model, profile, index, tool);
    if (!BuildCycle(cycle)) {
      delete cycle;
      for (MbSolid* piece : piecesOf(profile)) addExplicit(piece);
      continue;
    }
    built.push_back({cycle, profile});
  }
  // A piece machined by explicit moves takes every cycle over it along
  // (one level of a piece may match where another does not), and with a
  // cycle the other places it is repeated at.
  for (bool grown = true; grown;) {
    grown = false;
    for (Built& b : built) {
      if (!b.cycle) continue;
      std::vector<MbSolid*> pieces = piecesOf(b.profile);
      bool dropped = false;
      for (MbSolid* piece : pieces)
        dropped = dropped || std::find(explicitPieces.begin(), explicitPieces.end(), piece) != explicitPieces.end();
      if (!dropped) continue;
      for (MbSolid* piece : pieces) grown = addExplicit(piece) || grown;
      delete b.cycle;
      b.cycle = nullptr;
      grown = true;
    }
  }
  if (!explicitPieces.empty()) {
    ModalState.X = startX;
    ModalState.Y = startY;
    ModalState.Z = startZ;
    ModalState.F = startF;
    ModalState.S = startS;
    ElementarOnPieces(explicitPieces);
  }
  for (Built& b : built) {
    if (!b.cycle) continue;
    RecordCyclePoints(*this, b.cycle);
    AppendCycleFrames(b.cycle, listCadres);
  }
}

void CMill_Z_LAYERS::ElementarOnPieces(const std::vector<MbSolid*>& pieces) {
  if (!pRegion || pieces.empty()) return;
  CNodeList allPieces, allSurfaces;
  allPieces.AppendList(pRegion->listPieces);
  allSurfaces.AppendList(pRegion->listWorkSurfaces);
  pRegion->listPieces.Clear();
  pRegion->listWorkSurfaces.Clear();
  CNode* surface = allSurfaces.Head();
  for (CNode* n = allPieces.Head(); n; n = n->next, surface = surface ? surface->next : nullptr) {
    MbSolid* piece = n->As<MbSolid>();
    if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) continue;
    pRegion->listPieces.Append(piece);
    if (surface) pRegion->listWorkSurfaces.Append(surface->As<MbSolid>());
  }
  CCycle_Auto* keptCycle = pCycleElementar;
  Elementar(indCycleElementar);
  pCycleElementar = keptCycle;
  pRegion->listPieces.Clear();
  pRegion->listWorkSurfaces.Clear();
  pRegion->listPieces.AppendList(allPieces);
  pRegion->listWorkSurfaces.AppendList(allSurfaces);
  allPieces.Clear();
  allSurfaces.Clear();
}

// Pattern variant: the profiles' features (recognised by building a cycle
// over each), grouped by equal size and depth, become circle or line
// patterns; each pattern is one cycle over its first member's profile, the
// other members its copy positions and angles.
void CMill_Z_LAYERS::MachinePatternCycles(CYCLE_DEFINITION& model) {
  const std::u16string kind = model.GetPattern();
  struct Entry {
    CYCLE_PROFILE* profile;
    int index;
    FEATURE_GEOMETRY* feature;
  };
  std::vector<CCycle_Auto*> probes;
  std::vector<Entry> entries;
  int index = 0;
  for (CNode* n = listCycleProfiles.Head(); n; n = n->next, ++index) {
    CYCLE_PROFILE* profile = n->As<CYCLE_PROFILE>();
    // The recognisers place a feature at its profile's base point: the
    // centre of the profile's box at its start level.
    if (profile->outer && profile->outer->Count() > 0) {
      double xs = 0, ys = 0, zs = 0;
      profile->outer->GetStartPoint3D(xs, ys, zs);
      ContourBoxCentre(profile->outer, profile->baseX, profile->baseY);
      profile->baseZ = zs;
    }
    auto* probe = new CCycle_Auto();
    *probe = model;
    probe->SetType(u"Milling");
    probe->AttachFeatureScope(pParameters);
    probe->SetProfile(profile);
    probe->pOwner = this;
    probe->BuildUnits();
    probes.push_back(probe);
    FEATURE_GEOMETRY* f = probe->pFeature ? probe->pFeature->feature : nullptr;
    if (!f || !profile->outer || profile->outer->Count() == 0) continue;
    double xs = 0, ys = 0, zs = 0;
    profile->outer->GetStartPoint3D(xs, ys, zs);
    profile->baseX = f->words[FW_FX];
    profile->baseY = f->words[FW_FY];
    profile->baseZ = zs;
    profile->baseFlag = 0;
    profile->baseAngle = f->words[FW_FA] + f->words[FW_FB] * 0.5;
    f->source = profile;
    entries.push_back({profile, index, f});
  }
  ParamTool* tool = MillTool(nToolPosition);
  auto same = [](const FEATURE_GEOMETRY* a, const FEATURE_GEOMETRY* b) {
    for (int w : {FW_FZ, FW_FD, FW_FL, FW_FW, FW_FH, FW_FB, FW_Fd, FW_ARCX, FW_ARCY})
      if (std::fabs(a->words[w] - b->words[w]) >= g_Tolerance) return false;
    return true;
  };
  while (!entries.empty()) {
    std::vector<Entry> group, rest;
    for (const Entry& e : entries) (group.empty() || same(group[0].feature, e.feature) ? group : rest).push_back(e);
    entries = rest;
    const int code = static_cast<int>(group[0].feature->words[FW_FT]);
    const int mode = code == 33 ? 1 : code == 34 ? 2 : 0;
    CNodeList features, found;
    for (const Entry& e : group) features.Append(e.feature);
    if (kind == u"CIRCLE") FindCirclePatterns(features, found, mode);
    else if (kind == u"LINE") FindLinePatterns(features, found);
    features.Clear();
    for (CNode* p = found.Head(); p; p = p->next) {
      const CHolePattern* pattern = p->As<CHolePattern>();
      CNode* first = pattern->members.Head();
      if (!first) continue;
      auto* carrier = static_cast<CYCLE_PROFILE*>(first->Ptr());
      int carrierIndex = 0;
      for (const Entry& e : group)
        if (e.profile == carrier) carrierIndex = e.index;
      for (CNode* m = first->next; m; m = m->next) {
        const auto* member = static_cast<const CYCLE_PROFILE*>(m->Ptr());
        auto* point = new PROFILE_POINT;
        point->x = member->baseX;
        point->y = member->baseY;
        point->z = member->baseZ;
        carrier->points.Append(point);
        carrier->angles.AppendDouble(member->baseAngle);
      }
      CCycle_Auto* cycle = NewProfileCycle(model, carrier, carrierIndex, tool);
      if (!BuildCycle(cycle)) {
        delete cycle;
        continue;
      }
      HOLE_PATTERN point;
      point.x = pattern->x;
      point.y = pattern->y;
      point.radius = pattern->radius;
      point.angleA = pattern->startAngle;
      point.angleB = pattern->step;
      point.height = pattern->height;
      for (CNode* m = pattern->members.Head(); m; m = m->next) point.holes.Append(m->Ptr());
      cycle->SetFeaturePoint(point);
      point.holes.Clear();
      CNodeList points;
      cycle->CollectHolePoints(points);
      AppendCycleFrames(cycle, listCadres);
      for (CNode* q = points.Head(); q; q = q->next) {
        PROFILE_POINT* at = q->As<PROFILE_POINT>();
        auto* record = static_cast<RegionPointRecord*>(NewWorkRecord(sizeof(RegionPointRecord)));
        new (record) RegionPointRecord();
        record->x = at->x;
        record->y = at->y;
        record->z = at->z;
        delete at;
      }
      points.Clear();
    }
    FreeHolePatterns(found);
  }
  for (CCycle_Auto* probe : probes) delete probe;
}
