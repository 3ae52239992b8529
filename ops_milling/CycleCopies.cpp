/*
 * Prepares profiles and cycles for a milling operation's machine-cycle output. JoinEqualProfiles
 * reduces a list to leading profiles that carry their duplicates as points, NewOperationCycle
 * fills a cycle from a model and the operation's own values, and RecordCyclePoints stores a
 * cycle's hole points in the operation.
 */
#include "ops_milling/CycleCopies.h"

#include <vector>

#include "core/Contour.h"
#include "core/NodeList.h"
#include "ncout/CycleAuto.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "setup/ParamTool.h"

void ContourBoxCentre(CContour* c, double& x, double& y) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  c->GetBox(minX, maxX, minY, maxY);
  x = (minX + maxX) / 2;
  y = (minY + maxY) / 2;
}

void JoinEqualProfiles(CNodeList& profiles, const ProfileMatch& matches, const ProfileJoined& joined) {
  std::vector<CYCLE_PROFILE*> remaining;
  for (CNode* n = profiles.Head(); n; n = n->next) remaining.push_back(n->As<CYCLE_PROFILE>());
  profiles.Clear();
  while (!remaining.empty()) {
    CYCLE_PROFILE* leader = remaining.front();
    remaining.erase(remaining.begin());
    profiles.Append(leader);
    CContour* c = leader->outer;
    // Such a profile stays in the list without a base point and cannot lead, yet it may have been
    // offered to matches as a member before, so that test must accept a missing outer contour.
    if (!c || c->Count() == 0) continue;
    LeaderPlace place;
    c->GetStartPoint3D(place.x, place.y, place.z);
    ContourBoxCentre(c, place.cx, place.cy);
    leader->baseX = place.cx;
    leader->baseY = place.cy;
    leader->baseZ = place.z;
    leader->baseFlag = 0;
    for (auto it = remaining.begin(); it != remaining.end();) {
      CYCLE_PROFILE* member = *it;
      double mx = 0, my = 0;
      if (!matches(*leader, place, *member, mx, my)) {
        ++it;
        continue;
      }
      auto* point = new PROFILE_POINT;
      point->x = mx;
      point->y = my;
      point->z = place.z;
      leader->points.Append(point);
      if (joined) joined(member, leader);
      delete member;
      it = remaining.erase(it);
    }
  }
}

CCycle_Auto* NewOperationCycle(CMill& operation, const CYCLE_DEFINITION& model, const char16_t* type,
                               const std::u16string& variables, const ParamTool* tool) {
  auto* cycle = new CCycle_Auto();
  *cycle = model;
  // The operation's values are set after the model is copied in, so that the copy cannot replace
  // them.
  cycle->SetType(type);
  cycle->AttachFeatureScope(operation.pParameters);
  cycle->sOperationVars = u" " + variables;
  cycle->nTool = operation.nToolPosition;
  cycle->dVrez = operation.Vrezanie;
  cycle->dToolRadius = operation.Rcorrect;
  if (tool) cycle->dTaperAngle = tool->angle_side;
  cycle->pOwner = &operation;
  return cycle;
}

void RecordCyclePoints(CMill& operation, CCycle_Auto* cycle) {
  CNodeList points;
  cycle->CollectHolePoints(points);
  for (CNode* p = points.Head(); p; p = p->next) {
    PROFILE_POINT* point = p->As<PROFILE_POINT>();
    // NewWorkRecord is asked only for a number of bytes, so the record is constructed in place
    // before its fields are set.
    auto* record = static_cast<RegionPointRecord*>(operation.NewWorkRecord(sizeof(RegionPointRecord)));
    new (record) RegionPointRecord();
    record->x = point->x;
    record->y = point->y;
    record->z = point->z;
    // The collected points are this function's to delete; Clear afterwards drops the nodes that
    // still refer to them.
    delete point;
  }
  points.Clear();
}
