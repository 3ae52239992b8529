// The begin and end moves of the Z-level operation's frames.
//
// The operation base does not offer these two steps yet; the Z-level
// operation makes them here by the base's rules, and switches to the base's
// versions once they exist.
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "operation/PlanLink.h"
#include "ops_milling/ZLayers.h"
#include "setup/SPID.h"

namespace {

CMill* NeighbourTurn(const CMill& self, int step) {
  IMillPlan* plan = GetMillPlan();
  if (!plan) return nullptr;
  return step < 0 ? plan->PrevActiveTurn(self.nIndexInPlan - 1) : plan->NextActiveTurn(self.nIndexInPlan + 1);
}

}  // namespace

void CMill_Z_LAYERS::BeginOperationFrames(double x, double y, double z) {
  CSPID* setup = GetSPID();
  const double z0 = setup ? setup->SaftyZone.Z0 : 0.0;
  const double z1 = setup ? setup->SaftyZone.Z1 : 0.0;
  CMill* prev = NeighbourTurn(*this, -1);
  if (prev && prev != this && prev->nToolPosition == nToolPosition) {
    double px = 0, py = 0, pz = 0;
    prev->GetEndPoint(px, py, pz);
    AppendLineFrame(px, py, pz, px, py, z0, -1, false, false, false, nullptr);
    AppendLineFrame(px, py, z0, x, y, z0, -1, false, false, false, nullptr);
    AppendLineFrame(x, y, z0, x, y, z, -1, true, false, false, nullptr);
  } else {
    listCadres.Append(new CCadre_Point2D(x, y));
    AppendLineFrame(x, y, z1, x, y, z, -1, true, false, false, nullptr);
  }
  StartX = x;
  StartY = y;
  StartZ = z;
  if (isCooler) listCadres.Append(new CCadre_M8());
}

void CMill_Z_LAYERS::EndOperationFrames(double x, double y, double z) {
  if (isCooler) listCadres.Append(new CCadre_M9());
  EndX = x;
  EndY = y;
  EndZ = z;
  CMill* next = NeighbourTurn(*this, +1);
  if (next && next != this && next->indPerehod != 2) return;
  CSPID* setup = GetSPID();
  if (!setup) return;
  const bool sameTool = next && next != this && next->nToolPosition == nToolPosition;
  const double top = sameTool ? setup->SaftyZone.Z0 : setup->SaftyZone.Z1;
  AppendLineFrame(x, y, z, x, y, top, -1, true, false, false, nullptr);
  EndZ = top;
}
