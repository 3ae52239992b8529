// The contour toolpath: side and correction, start point, leads, links,
// repeats and frames.
#include <algorithm>
#include <cmath>
#include <vector>

#include <new>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/PlaneGeometry.h"
#include "ncout/ContourFrames.h"
#include "ncout/CycleAuto.h"
#include "operation/Region3D.h"
#include "ops_holes/Drill.h"
#include "setup/ParamTool.h"
#include "strategy/CycleProfile.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ops_milling/Contour.h"
#include "ops_milling/CycleCopies.h"
#include "operation/RegionSetup.h"
#include "operation/StockFloor.h"
#include "platform/os/TextCodec.h"
#include "postproc/Parameters.h"
#include "setup/SPID.h"

using namespace zavek::host;

namespace {

constexpr double kPi = 3.14159265358979323846;

void DeleteContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

CElement* AddLine(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2, bool rapid) {
  CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', rapid ? 1 : 0);
  c->elements.Append(e);
  return e;
}

// Moves every element of the source to the end of the target.
void MoveElements(CContour* source, CContour* target) {
  for (CNode* n = source->elements.Head(); n; n = n->next) target->elements.Append(n->Ptr());
  source->elements.Clear();
}

// The point in the middle of an element and its unit tangent there.
void MidTangent(const CElement* e, double& px, double& py, double& tx, double& ty) {
  if (e->type == 'L') {
    px = 0.5 * (e->sx + e->ex), py = 0.5 * (e->sy + e->ey);
    tx = e->ex - e->sx, ty = e->ey - e->sy;
  } else {
    if (e->type == 'C')
      px = e->sx, py = e->sy;
    else
      e->MidPoint(px, py);
    const double rx = px - e->cx, ry = py - e->cy;
    // +1 turns clockwise.
    if (e->direction > 0)
      tx = ry, ty = -rx;
    else
      tx = -ry, ty = rx;
  }
  const double length = std::hypot(tx, ty);
  if (length > 1e-12) tx /= length, ty /= length;
}

// +1 when the point lies left of the directed line through (px, py) along
// (tx, ty), -1 right, 0 on it.
// The lowest Z the moves of the path reach.
double LowestPoint(const CContour* path) {
  double lowest = HUGE_VAL;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->type == 'L' || e->type == 'A' || e->type == 'C') lowest = std::min({lowest, e->sz, e->ez});
  }
  return lowest;
}

// True when the flat chain crosses or touches itself away from the joints of
// its elements.
bool CrossesItself(CContour* chain) {
  CMathFacade math;
  MbContour* k = math.ToMbContour(chain, 0);
  if (!k) return false;
  CNodeList crossings;
  math.ContourSelfCrossings(k, crossings);
  const bool crosses = !crossings.IsEmpty();
  for (CNode* n = crossings.Head(); n; n = n->next) delete n->As<CrossPoint2D>();
  crossings.Clear();
  math.ReleaseContour(k);
  if (chain->kernelContour == k) chain->kernelContour = nullptr;
  return crosses;
}

int SideOf(double px, double py, double tx, double ty, double qx, double qy) {
  const double cross = tx * (qy - py) - ty * (qx - px);
  return cross > 1e-9 ? 1 : (cross < -1e-9 ? -1 : 0);
}

}  // namespace

MbSolid* CMill_CONTOUR::SidePartSolid() { return RegionPartSolid(); }

MbSolid* CMill_CONTOUR::StartStockSolid() { return RegionStockSolid(); }

// A closed chain starts where it enters the stock after its longest stretch
// in the open (the lead-in then runs in air), or, when it runs wholly in or
// wholly out of the stock, in the middle of its longest element.
void CMill_CONTOUR::ChooseClosedStart(CContour* chain) {
  MbSolid* stock = StartStockSolid();
  struct Sample {
    double x, y, length;
    bool out;
  };
  std::vector<Sample> samples;
  if (stock) {
    CMathFacade math;
    for (CNode* n = chain->elements.Head(); n; n = n->next) {
      CElement* e = n->As<CElement>();
      const double length = e->Length();
      const int count = std::max(2, std::min(200, static_cast<int>(length / 0.5) + 1));
      for (int i = 0; i < count; ++i) {
        double x = e->sx, y = e->sy;
        if (i > 0) {
          const double t = double(i) / count;
          if (e->type == 'L') {
            x = e->sx + t * (e->ex - e->sx), y = e->sy + t * (e->ey - e->sy);
          } else {
            const double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx);
            double sweep = std::atan2(e->ey - e->cy, e->ex - e->cx) - a0;
            if (e->direction > 0) {
              while (sweep >= 0) sweep -= 2 * kPi;
            } else {
              while (sweep <= 0) sweep += 2 * kPi;
            }
            if (e->type == 'C') sweep = e->direction > 0 ? -2 * kPi : 2 * kPi;
            x = e->cx + e->radius * std::cos(a0 + t * sweep), y = e->cy + e->radius * std::sin(a0 + t * sweep);
          }
        }
        double wx = x, wy = y, wz = e->sz;
        g_LSC.LSCToWorld(wx, wy, wz);
        samples.push_back({x, y, length / count, !math.PointInSolid(stock, wx, wy, wz)});
      }
    }
  }
  size_t outside = 0;
  for (const Sample& sm : samples) outside += sm.out ? 1 : 0;
  if (samples.empty() || outside == 0 || outside == samples.size()) {
    chain->StartAtLongestMidpoint();
    return;
  }
  // The longest run of outside samples, round the closed chain.
  const size_t n = samples.size();
  size_t first = 0;
  while (samples[first].out) ++first;  // an inside sample: runs start after it
  double best = -1, run = 0;
  size_t bestEnd = 0;
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = (first + k) % n;
    if (samples[i].out) {
      run += samples[i].length;
      if (run > best) best = run, bestEnd = i;
    } else {
      run = 0;
    }
  }
  // Its end in the direction of travel (the chain already runs the way it
  // is machined).
  const Sample& at = samples[bestEnd];
  chain->StartAtPoint(at.x, at.y);
}

double CMill_CONTOUR::SafetyZ() {
  CSPID* setup = GetSPID();
  return setup ? setup->SaftyZone.Z0 : 20.0;
}

// The material side is judged 0.1 to either side of the middle of the
// chain's longest element, just below and just above the chain: the side
// whose test points fall inside the part more often. Judging only below the
// chain would take the floor under a pocket's bottom edge (or nothing under
// a boss's bottom edge) for the wall.
int CMill_CONTOUR::MaterialSide(CContour* chain) {
  MbSolid* part = SidePartSolid();
  if (!part || !chain || chain->Count() == 0) return 0;
  CElement* longest = nullptr;
  chain->LongestElement(longest);
  if (!longest) return 0;
  double px = 0, py = 0, tx = 0, ty = 0;
  MidTangent(longest, px, py, tx, ty);
  const double z = longest->sz;
  CMathFacade math;
  int score[2] = {0, 0};  // left, right
  for (int s = 0; s < 2; ++s) {
    const double sign = s == 0 ? 1.0 : -1.0;
    for (double dz : {-0.001, 0.001}) {
      double x = px - sign * 0.1 * ty, y = py + sign * 0.1 * tx, w = z + dz;
      g_LSC.LSCToWorld(x, y, w);
      if (math.PointInSolid(part, x, y, w)) ++score[s];
    }
  }
  return score[0] > score[1] ? 1 : (score[1] > score[0] ? -1 : 0);
}

CContour* CMill_CONTOUR::CorrectChain(CContour* chain) { return OffsetChain(chain, Rcorrect + Pripusk); }

CContour* CMill_CONTOUR::OffsetChain(CContour* chain, double distance) {
  if (!chain || chain->Count() == 0) return chain;
  const double z = chain->ElementAt(0)->sz;
  if (MaterialSide(chain) > 0) {
    chain->Reverse();
    chain->flipped = 1;
  }
  // The material now lies right of the chain: the tool centre goes left.
  const double d = distance * (isG42 ? -1.0 : 1.0);
  if (std::fabs(d) < g_Tolerance) return chain;
  CMathFacade math;
  MbContour* k = math.ToMbContour(chain, 0);
  MbContour* offset = k ? math.OffsetContour(k, d, z, 0) : nullptr;
  CContour* corrected = offset ? math.FromMbContour(offset, z) : nullptr;
  if (offset) math.ReleaseContour(offset);
  if (k) math.ReleaseContour(k);
  if (chain->kernelContour == k) chain->kernelContour = nullptr;
  // Without the offset the tool centre would run on the wall itself (a
  // hole smaller than the tool, say): the chain is left out.
  if (!corrected) {
    DeleteContour(chain);
    return nullptr;
  }
  corrected->flipped = chain->flipped;
  DeleteContour(chain);
  return corrected;
}

void CMill_CONTOUR::ApplyLeads(CContour* chain) {
  if (!chain || chain->Count() == 0) return;
  auto fixedAngle = [](int index, double& angle) {
    static const double angles[] = {0, -90, 90, 180};
    if (index >= 0 && index <= 3) angle = angles[index];
  };
  fixedAngle(VrezanieSegAngInd, VrezanieSegAngle);
  fixedAngle(PerebegSegAngInd, PerebegSegAngle);
  const double aIn = chain->StartTangent() * 180 / kPi;
  const double aOut = chain->EndTangent() * 180 / kPi;
  const double tIn[2] = {std::cos(aIn * kPi / 180), std::sin(aIn * kPi / 180)};
  const double tOut[2] = {std::cos(aOut * kPi / 180), std::sin(aOut * kPi / 180)};
  const int wall = nLeadWallSide;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  chain->GetStartPoint(sx, sy);
  chain->GetEndPoint(ex, ey);

  // A lead never runs on the wall's side of the contour: a lead that would
  // is mirrored to the free side.
  if (VrezanieLength >= g_Tolerance) {
    if (VrezanieType == 0) {
      double angle = aIn + VrezanieSegAngle;
      const double from = (angle - 180) * kPi / 180;
      if (wall != 0 &&
          SideOf(sx, sy, tIn[0], tIn[1], sx + std::cos(from), sy + std::sin(from)) == wall)
        angle = aIn - VrezanieSegAngle;
      chain->InsertLeadInLine(VrezanieLength, angle);
    } else if (VrezanieType == 1 || VrezanieType == 2) {
      int side = VrezanieType == 1 ? 1 : -1;
      if (CElement* arc = chain->MakeLeadInArcSweep(VrezanieLength, aIn, side, VrezanieBeta)) {
        const bool onWall = wall != 0 && SideOf(sx, sy, tIn[0], tIn[1], arc->sx, arc->sy) == wall;
        delete arc;
        if (onWall) side = -side;
        chain->InsertLeadInArcSweep(VrezanieLength, aIn, side, VrezanieBeta);
      }
    }
  }
  if (PerebegLength >= g_Tolerance) {
    if (PerebegType == 0) {
      double angle = aOut + PerebegSegAngle;
      const double to = angle * kPi / 180;
      if (wall != 0 && SideOf(ex, ey, tOut[0], tOut[1], ex + std::cos(to), ey + std::sin(to)) == wall)
        angle = aOut - PerebegSegAngle;
      chain->AppendLeadOutLine(PerebegLength, angle);
    } else if (PerebegType == 1 || PerebegType == 2) {
      int side = PerebegType == 1 ? 1 : -1;
      if (CElement* arc = chain->MakeLeadOutArcSweep(PerebegLength, aOut, side, PerebegBeta)) {
        const bool onWall = wall != 0 && SideOf(ex, ey, tOut[0], tOut[1], arc->ex, arc->ey) == wall;
        delete arc;
        if (onWall) side = -side;
        chain->AppendLeadOutArcSweep(PerebegLength, aOut, side, PerebegBeta);
      }
    }
  }
}

void CMill_CONTOUR::BuildPassLink(CContour* next, CContour* out, double& x, double& y, double& z) {
  if (!next || !out || next->Count() == 0) return;
  double x0 = 0, y0 = 0, z0 = 0;
  next->GetStartPoint3D(x0, y0, z0);
  const int via = RowInt(kG500Pass);
  const bool rapid = RowInt(kG500Fpass) == 0;
  const double lz = RowDouble(kG500Lz);
  const bool descend = z > z0 || lz > 0;
  // A helix circles about the start, so it would reach towards the wall of
  // a corrected contour: those are entered by a straight plunge.
  const bool helix = plungeZ.isHelix == 1 && descend && !isCorrectRadius;
  const double zt = helix ? z : z0;
  CContour* link = (new CContour)->Init();
  if (via == 0) {
    AddLine(link, x, y, z, x0, y0, zt, rapid);
    if (helix)
      if (CContour* h = BuildHelixEntry(nullptr, x0, y0, z, z - z0, &plungeZ)) {
        MoveElements(h, link);
        DeleteContour(h);
      }
  } else {
    const double safe = SafetyZ();
    AddLine(link, x, y, z, x, y, safe, true);
    AddLine(link, x, y, safe, x0, y0, safe, true);
    if (lz > 0) {
      AddLine(link, x0, y0, safe, x0, y0, z0 + lz, true);
      if (!helix)
        if (CContour* s = BuildStraightEntry(x0, y0, z0, lz, &plungeZ)) {
          MoveElements(s, link);
          DeleteContour(s);
        }
    } else {
      AddLine(link, x0, y0, safe, x0, y0, zt, true);
    }
    if (helix) {
      const double depth = lz > 0 ? lz : z - z0;
      const double top = lz > 0 ? z0 + lz : z;
      if (CContour* h = BuildHelixEntry(nullptr, x0, y0, top, depth, &plungeZ)) {
        MoveElements(h, link);
        DeleteContour(h);
      }
      z = top;
    }
  }
  link->MarkAsLink();
  MoveElements(link, out);
  DeleteContour(link);
}

CContour* CMill_CONTOUR::BuildContourPath(CNodeList& pieces) {
  CNodeList chains;
  JoinChains(pieces, chains);
  if (chains.IsEmpty()) return nullptr;
  const bool leadsNow = std::fabs(RowDouble(kG500dRz)) < 1e-4 && !RzIsFormula();
  CContour* result = (new CContour)->Init();
  bool first = true;
  double x = 0, y = 0, z = 0;
  for (CNode* n = chains.Head(); n; n = n->next) {
    CContour* chain = n->As<CContour>();
    const bool flat = chain->IsFlat();
    nLeadWallSide = 0;
    // For a machine cycle: the programmed contour, at the allowance from the
    // wall, on the same side and in the same direction as the tool path.
    if (isCorrectRadius && flat && CrossesItself(chain)) {
      // The offset of a loop that crosses itself keeps only one of its
      // lobes: the contour is refused rather than milled in part.
      ReportMessage(Bstr(u"Контур пересекает сам себя: коррекция на радиус инструмента невозможна. "
                         u"Разбейте его на контуры без самопересечений"),
                    true);
      for (CNode* m = n; m; m = m->next) DeleteContour(m->As<CContour>());
      chains.Clear();
      DeleteContour(result);
      return nullptr;
    }
    CContour* programmed = indShema == 1 && flat ? chain->Clone() : nullptr;
    if (programmed && isCorrectRadius) programmed = OffsetChain(programmed, Pripusk);
    if (isCorrectRadius && flat) {
      chain = CorrectChain(chain);
      if (!chain) {
        if (programmed) DeleteContour(programmed);
        ReportWarning(Bstr(u"Контур не может быть скорректирован на радиус инструмента и пропущен"));
        continue;
      }
      // The material lies right of a corrected chain; the correction to the
      // other side (G42) runs on the wall's other side.
      nLeadWallSide = isG42 ? 1 : -1;
    }
    if (indNapr) {
      chain->Reverse();
      if (programmed) programmed->Reverse();
      nLeadWallSide = -nLeadWallSide;
    }
    if (flat) {
      if (ComPtr<IRegionHostPoint> vertex = ComPtr<IRegionHostPoint>::QueryFrom(pVertex.Get())) {
        double vx = 0, vy = 0, vz = 0;
        vertex->GetPoint(vx, vy, vz);
        g_LSC.WorldToLSC(vx, vy, vz);
        int best = 0;
        double bestD = 1e300;
        int index = 0;
        for (CNode* e = chain->elements.Head(); e; e = e->next, ++index) {
          const CElement* el = e->As<CElement>();
          const double d = (el->sx - vx) * (el->sx - vx) + (el->sy - vy) * (el->sy - vy);
          if (d < bestD) bestD = d, best = index;
        }
        if (chain->CloseWithLine()) chain->StartAt(best);
      } else if (chain->CloseWithLine() && !(chain->Count() == 1 && chain->ElementAt(0)->type == 'C')) {
        ChooseClosedStart(chain);
      }
      if (leadsNow) ApplyLeads(chain);
    }
    if (programmed) {
      RecordCycleProfile(programmed, chain);
      programmed = nullptr;
    }
    if (!first) BuildPassLink(chain, result, x, y, z);
    const double plung = RowDouble(kG500Plung);
    if (plung > 0.09 && chain->Count() > 0) {
      const double retract = chain->ElementAt(0)->sz + RowDouble(kG500Lz);
      if (CContour* plunged = chain->MakePlungePath(plung * (Rcorrect + Pripusk), retract)) {
        DeleteContour(chain);
        chain = plunged;
      }
    }
    if (chain->Count() > 0) {
      chain->GetEndPoint3D(x, y, z);
      MoveElements(chain, result);
      first = false;
    }
    DeleteContour(chain);
  }
  chains.Clear();
  if (CContour* expanded = ExpandRepeats(result)) {
    DeleteContour(result);
    result = expanded;
  }
  if (result->Count() == 0) {
    DeleteContour(result);
    return nullptr;
  }
  return result;
}

CContour* CMill_CONTOUR::ExpandRepeats(CContour* path) {
  if (!path) return nullptr;
  CycleParamSlot* rows = cycleG500.rows;
  for (int row : {kG500Nz, kG500Nx, kG500Ny})
    if (rows[row].nValue < 1) rows[row].nValue = 1;
  const int nz = RowInt(kG500Nz), nx = RowInt(kG500Nx), ny = RowInt(kG500Ny);
  const double level = SafetyZ();
  path->MoveKeepLevel(RowDouble(kG500OffsetX), RowDouble(kG500OffsetY), RowDouble(kG500OffsetZ), level);
  const double dRz = RowDouble(kG500dRz);
  const bool formula = RzIsFormula();
  if (nx == 1 && ny == 1 && nz == 1 && std::fabs(dRz) < 1e-4) return nullptr;
  const double dxZ = nz == 1 ? 0 : RowDouble(kG500dxZ), dyZ = nz == 1 ? 0 : RowDouble(kG500dyZ);
  struct Level {
    int count;
    double step[3];
  };
  const Level X{nx, {RowDouble(kG500dx), 0, 0}}, Y{ny, {0, RowDouble(kG500dy), 0}},
      Z{nz, {0, 0, RowDouble(kG500dz)}};
  Level inner, middle, outer;
  switch (RowInt(kG500Order)) {
    case 0: inner = Z, middle = X, outer = Y; break;
    case 1: inner = Z, middle = Y, outer = X; break;
    case 2: inner = X, middle = Y, outer = Z; break;
    case 3: inner = X, middle = Z, outer = Y; break;
    case 4: inner = Y, middle = X, outer = Z; break;
    case 5: inner = Y, middle = Z, outer = X; break;
    default:
      inner = {nz, {0, 0, 0}}, middle = {nx, {0, 0, 0}}, outer = {ny, {0, 0, 0}};
      break;
  }
  const double innerStep[3] = {inner.step[0] + dxZ, inner.step[1] + dyZ, inner.step[2] + RowDouble(kG500dzZ)};
  // The "Rz" formula is a correction radius in "z", the Z of the copy from
  // the picked level: the row "z" takes that value for each copy and gets
  // its own back at the end.
  const CycleParamSlot savedZ = rows[kG500z];
  struct RowRestore {
    CycleParamSlot& row;
    const CycleParamSlot& saved;
    ~RowRestore() { row = saved; }
  } restoreZ{rows[kG500z], savedZ};
  const std::string rzText = zavek::os::Utf16ToCp1251(rows[kG500Rz].sText);
  auto formulaRadius = [&](int k) {
    CycleParamSlot& z = rows[kG500z];
    z.dValue = k * inner.step[2];
    z.isEvaluated = true;
    z.isError = false;
    // A formula that gives no value leaves the radius of the tool: no
    // extra offset, never one towards the wall.
    double radius = Rcorrect;
    EvaluateParameterExpression(cycleG500.pFeature.get(), &radius, rzText, true);
    return radius - Rcorrect;
  };
  bool alternate = false;
  double x = 0, y = 0, z = 0;
  auto link = [&](CContour* group, CContour* next) {
    if (group->Count() == 0) return;
    group->GetEndPoint3D(x, y, z);
    BuildPassLink(next, group, x, y, z);
  };
  CContour* outerGroup = (new CContour)->Init();
  for (int i = 0; i < outer.count; ++i) {
    CContour* middleGroup = (new CContour)->Init();
    for (int j = 0; j < middle.count; ++j) {
      CContour* innerGroup = (new CContour)->Init();
      for (int k = 0; k < inner.count; ++k) {
        CContour* copy = nullptr;
        if (std::fabs(dRz) > 1e-4 || formula) {
          // A changing correction radius: the copy is offset from the path
          // (to the free side) and gets leads of its own.
          const double r = (formula ? formulaRadius(k) : k * dRz) * (isG42 ? -1.0 : 1.0);
          if (path->Count() > 0 && std::fabs(r) > g_Tolerance) {
            const double pz = path->ElementAt(0)->sz;
            CMathFacade math;
            MbContour* kc = math.ToMbContour(path, 0);
            MbContour* off = kc ? math.OffsetContour(kc, r, pz, 0) : nullptr;
            copy = off ? math.FromMbContour(off, pz) : nullptr;
            if (off) math.ReleaseContour(off);
            if (kc) math.ReleaseContour(kc);
            if (path->kernelContour == kc) path->kernelContour = nullptr;
          }
          if (!copy) copy = path->Clone();
          ApplyLeads(copy);
        } else {
          copy = path->Clone();
        }
        copy->MoveKeepLevel(k * innerStep[0], k * innerStep[1], k * innerStep[2], level);
        if (RowInt(kG500Zigzag) && alternate) copy->Reverse();
        alternate = !alternate;
        if (k > 0) link(innerGroup, copy);
        MoveElements(copy, innerGroup);
        DeleteContour(copy);
      }
      innerGroup->MoveKeepLevel((1 - inner.count) * inner.step[0], (1 - inner.count) * inner.step[1], 0, level);
      innerGroup->MoveKeepLevel(j * middle.step[0], j * middle.step[1], j * middle.step[2], level);
      if (j > 0) link(middleGroup, innerGroup);
      MoveElements(innerGroup, middleGroup);
      DeleteContour(innerGroup);
    }
    middleGroup->MoveKeepLevel((1 - middle.count) * middle.step[0], (1 - middle.count) * middle.step[1], 0, level);
    middleGroup->MoveKeepLevel(i * outer.step[0], i * outer.step[1], i * outer.step[2], level);
    if (i > 0) link(outerGroup, middleGroup);
    MoveElements(middleGroup, outerGroup);
    DeleteContour(middleGroup);
  }
  outerGroup->MoveKeepLevel((1 - outer.count) * outer.step[0], (1 - outer.count) * outer.step[1], 0, level);
  if (RowInt(kG500Dir)) outerGroup->Reverse();
  return outerGroup;
}

void CMill_CONTOUR::RecordCycleProfile(CContour* programmed, const CContour* chain) {
  if (!programmed || programmed->Count() == 0 || !chain || chain->Count() == 0) {
    if (programmed) DeleteContour(programmed);
    return;
  }
  // A closed programmed contour starts where the tool path meets it: at the
  // element nearest to the path's start.
  double px = 0, py = 0;
  chain->GetStartPoint(px, py);
  if (programmed->CloseWithLine()) {
    int best = 0, index = 0;
    double bestD = HUGE_VAL;
    for (CNode* e = programmed->elements.Head(); e; e = e->next, ++index) {
      const CElement* el = e->As<CElement>();
      const double d = std::hypot(el->sx - px, el->sy - py);
      if (d < bestD) bestD = d, best = index;
    }
    programmed->StartAt(best);
  }
  auto* profile = new CYCLE_PROFILE;
  profile->InitWithContour(programmed);
  profile->islands.Append(chain->Clone());
  listCycleProfiles.Append(profile);
}

bool CMill_CONTOUR::CreateContourPath() {
  if (!CMill::CreateContourPath()) return false;
  VrezanieBeta = PerebegBeta = 90.0;
  pCycleElementar = &cycleG500;
  cycleG500.CalculateParams(false);
  if (Rcorrect < 0.001) {
    ReportMessage(Bstr(u"Параметр инструмента Rcorr должен быть больше нуля"), true);
    return false;
  }
  CNodeList pieces;
  CollectPieces(pieces);
  if (pieces.IsEmpty()) {
    sDiagnostic = Bstr(u"Не выбраны объекты контура");
    return false;
  }
  CContour* path = BuildContourPath(pieces);
  if (!path) {
    // A refusal of the path keeps its own reason; a warning about the
    // chains left out gives way to the failure.
    if (FailureText().empty()) sDiagnostic = Bstr(u"Траектория по контуру не построена");
    return false;
  }
  const double lz = RowDouble(kG500Lz);
  if (lz > 0) {
    double x0 = 0, y0 = 0, z0 = 0;
    path->GetStartPoint3D(x0, y0, z0);
    CContour* entry = plungeZ.isHelix == 1 && !isCorrectRadius
                          ? BuildHelixEntry(nullptr, x0, y0, z0 + lz, lz, &plungeZ)
                          : nullptr;
    if (!entry) entry = BuildStraightEntry(x0, y0, z0, lz, &plungeZ);
    if (entry) {
      MoveElements(path, entry);
      DeleteContour(path);
      path = entry;
    }
  }
  // A contour below the stock (a sketch under the part, a Z step too many)
  // would be cut into what the stock stands on.
  double bottom = 0;
  if (StockBottomZ(StartStockSolid(), bottom)) {
    const double lowest = LowestPoint(path);
    if (lowest < StockFloorZ(bottom, 2 * Rcorrect) - g_Tolerance) {
      DeleteContour(path);
      ReportMessage(Bstr(BelowStockReason(lowest, bottom)), true);
      return false;
    }
  }
  if (indShema == 1) {
    // The postprocessor's contour cycle writes the contours: one call per
    // distinct contour, equal ones as its copy positions.
    DeleteContour(path);
    pCycleElementar = nullptr;
    MachineCycles();
    FinishFrames();
    AppendEndOperationFrame();
    return true;
  }
  double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
  path->GetStartPoint3D(sx, sy, sz);
  path->GetEndPoint3D(ex, ey, ez);
  BeginOperationFrames(sx, sy, sz);
  PathToFrames(path, listCadres);
  EndOperationFrames(ex, ey, ez);
  // The frames are the operation's result: no path is kept that the program
  // assembly would turn into frames a second time.
  DeleteContour(path);
  FinishFrames();
  AppendEndOperationFrame();
  return true;
}

// ---------------------------------------------------------------- machine cycles

void CMill_CONTOUR::MachineCycles() {
  InstallCycleStrategies();
  CYCLE_DEFINITION* model = PostProcessor.FindCycle(u"Contouring", indCycle);
  if (!model) return;
  model->AttachFeatureScope(pParameters);
  model->CalculateParams(false);
  if (listCycleProfiles.IsEmpty()) return;
  ParamTool* tool = MillTool(nToolPosition);
  // The top of the material: the stock's highest Z.
  double stockTop = 0;
  bool withStock = false;
  if (MbSolid* stock = StartStockSolid()) {
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    CMathFacade().SolidBoxLSC(stock, maxX, maxY, maxZ, minX, minY, minZ);
    stockTop = maxZ;
    withStock = true;
  }

  // Equal contours (the same shape moved, at the same level, starting at
  // corresponding points) join the first of them as its copy positions.
  JoinEqualProfiles(listCycleProfiles, [](const CYCLE_PROFILE& leader, const LeaderPlace& at, CYCLE_PROFILE& member,
                                          double& mx, double& my) {
    if (!member.outer || member.outer->Count() == 0) return false;
    CContour* f = leader.outer;
    ContourBoxCentre(member.outer, mx, my);
    CContour* o = member.outer->Clone();
    o->Move(at.cx - mx, at.cy - my, 0);
    int index = 0;
    for (CNode* e = o->elements.Head(); e; e = e->next, ++index) {
      const CElement* el = e->As<CElement>();
      if (SamePoint2D(el->sx, el->sy, at.x, at.y)) {
        o->StartAt(index);
        member.outer->StartAt(index);
        break;
      }
    }
    double ox = 0, oy = 0, oz = 0;
    o->GetStartPoint3D(ox, oy, oz);
    const bool equal = o->Equals(f) && std::fabs(oz - at.z) < 1e-4 && std::fabs(o->zLevel - f->zLevel) < 1e-4;
    DeleteContour(o);
    return equal;
  });

  int j = 0;
  for (CNode* n = listCycleProfiles.Head(); n; n = n->next, ++j) {
    CYCLE_PROFILE* leader = n->As<CYCLE_PROFILE>();
    CContour* chain = leader->islands.IsEmpty() ? nullptr : leader->islands.Head()->As<CContour>();
    if (!chain || chain->Count() == 0 || !leader->outer || leader->outer->Count() == 0) continue;
    std::u16string variables;
    AppendCycleVariables(leader, variables);
    CCycle_Auto* cycle = NewOperationCycle(*this, *model, u"Contouring", variables, tool);
    // The tool path of the contour, with its leads, shows and simulates the
    // cycle; the program gets the cycle's own text.
    double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
    chain->GetStartPoint3D(sx, sy, sz);
    chain->GetEndPoint3D(ex, ey, ez);
    CNodeList frames;
    ContourToFramesRapid(chain, frames);
    bool firstFrame = true;
    for (CNode* f = frames.Head(); f; f = f->next) {
      if (firstFrame) {
        delete f->As<CCadreISO>();  // the approach from the conversion's placeholder point
        firstFrame = false;
        continue;
      }
      cycle->AppendMotion(f->As<CCadreISO>());
    }
    frames.Clear();
    for (CNode* c = leader->islands.Head(); c; c = c->next) DeleteContour(c->As<CContour>());
    leader->islands.Clear();
    // The depth: from the top of the material down to the contour.
    const double depth = withStock ? stockTop - leader->outer->ElementAt(0)->sz : 0.0;
    leader->outer->zLevel = depth < g_Tolerance ? 0.0 : depth;
    cycle->SetProfile(leader);
    if (!cycle->MatchProfile()) {
      delete cycle;
      continue;
    }
    BeginOperationFrames(sx, sy, sz);
    RecordCyclePoints(*this, cycle);
    AppendCycleCall(cycle, listCadres);
    EndOperationFrames(ex, ey, ez);
  }
}
