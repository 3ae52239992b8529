// The toolpath of the hole-making operation in elementary moves.
#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/CycleAuto.h"
#include "ncout/NcFormat.h"
#include "strategy/CycleProfile.h"
#include "core/CylinderHole.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/MotionFrames.h"
#include "ncout/ModalState.h"
#include "ncout/SubProgram.h"
#include "operation/PlanLink.h"
#include "operation/HelicalHole.h"
#include "operation/PlungeRecord.h"
#include "postproc/Parameters.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "operation/StockFloor.h"
#include "ops_holes/Drill.h"
#include "ops_holes/HoleOrder.h"
#include "ops_holes/HolePatterns.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"

namespace {

double Row(CCycle_Auto* cycle, const char16_t* name) {
  for (int i = 0; i < cycle->nRows; ++i)
    if (cycle->rows[i].sName == name) return cycle->rows[i].cKind == 'i' || cycle->rows[i].nChoices > 0
                                                 ? static_cast<double>(cycle->rows[i].nValue)
                                                 : cycle->rows[i].dValue;
  return 0;
}

// A helix down a hole ends with a full circle at its bottom level: without
// it the last turn, which reaches the bottom only at its end, leaves a wedge
// up to one pitch high in the hole's wall. Nothing is added when the helix
// has its circle already. The circle follows the last move that ends on the
// helix's circle at the bottom (before the lead-out to the axis).
void EnsureBottomCircle(CContour* path, double x, double y, double radius, int direction, double bottom) {
  if (!path || !(radius > 1e-6)) return;
  const CElement* last = nullptr;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->type == 'C') return;
    if ((e->type == 'L' || e->type == 'A') && std::fabs(e->ez - bottom) < 1e-6 &&
        std::fabs(std::hypot(e->ex - x, e->ey - y) - radius) < 1e-6)
      last = e;
  }
  if (!last) return;
  CElement* circle = (new CElement)->Init(last->ex, last->ey, bottom, last->ex, last->ey, bottom, 'C', 0);
  circle->cx = x;
  circle->cy = y;
  circle->cz = bottom;
  circle->radius = radius;
  circle->direction = direction == 1 ? 1 : -1;
  path->elements.InsertAfter(last, circle);
}

// Removes (and deletes) the holes narrower than the tool; true when there
// were any.
bool DropHolesNarrowerThan(CNodeList& holes, double toolDiameter) {
  bool dropped = false;
  for (CNode* n = holes.Head(); n;) {
    CNode* next = n->next;
    CCylinderHole* h = n->As<CCylinderHole>();
    if (toolDiameter > h->diameter + 1e-6) {
      dropped = true;
      holes.Remove(h);
      delete h;
    }
    n = next;
  }
  return dropped;
}

struct Peck {
  double first = 0, factor = 1, minimum = 0, gap = 0, extraRetract = 0, pause = 0, dwell = 0;
  bool chipRemoval = true;
};

}  // namespace

std::vector<double> PeckLevels(double top, double bottom, double first, double factor, double minimum) {
  std::vector<double> levels;
  if (std::fabs(factor) < 0.1) factor = 1;
  double level = top, pass = std::max(first, 0.1);
  while (true) {
    level = std::max(level - pass, bottom);
    levels.push_back(level);
    if (level <= bottom + 1e-9) break;
    pass = std::max(pass * factor, std::max(minimum, 0.1));
  }
  return levels;
}

double PartMaterialUnderHole(MbSolid* part, const CCylinderHole& h, double depth) {
  constexpr double kClearance = 0.01;  // off the bottom face itself
  constexpr int kMaxSamples = 40;
  if (!part || !(depth > h.depth + kClearance)) return -1;
  CMathFacade math;
  const double step = std::max(0.25, (depth - h.depth) / kMaxSamples);
  for (double at = h.depth + kClearance;; at = std::min(at + step, depth)) {
    double x = h.x, y = h.y, z = h.z - at;
    g_LSC.LSCToWorld(x, y, z);
    if (math.PointInSolid(part, x, y, z)) return at;
    if (at >= depth) return -1;
  }
}

bool CMill_DRILL::CheckHoleDepths(double centring) {
  const double tolerance = 1e-3;
  double bottom = 0;
  const bool withStock = StockBottomZ(RegionStockSolid(), bottom);
  const double floor = StockFloorZ(bottom, toolDiameter);
  MbSolid* part = RegionPartSolid();
  auto depthOf = [&](const CCylinderHole& h) {
    if (centring > 0) return std::min(centring, indDepth == 1 ? Depth : h.depth);
    return indDepth == 1 ? Depth : h.depth + Perebeg;
  };
  // First the bottoms of blind holes (the part's material under a hole's
  // bottom on its axis, within the tool's reach), then the stock's floor.
  std::u16string overrunWarning;
  for (CNode* n = recognizedHoles.Head(); n; n = n->next) {
    const CCylinderHole& h = *n->As<CCylinderHole>();
    const double depth = depthOf(h);
    if (!(depth > h.depth + tolerance)) continue;
    // Without the part's solid a fixed depth must stay within the hole.
    const bool blind = part ? PartMaterialUnderHole(part, h, depth) > 0 : indDepth == 1;
    if (!blind) continue;
    if (indDepth == 1) {
      ReportMessage(Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC(
                        "Глубина обработки %g мм больше глубины отверстия d%g (%g мм): инструмент пройдёт "
                        "через его дно",
                        depth, h.diameter, h.depth))),
                    true);
      return false;
    }
    if (overrunWarning.empty())
      overrunWarning = zavek::os::Utf8ToUtf16(zavek::os::FormatC(
          "Перебег %g мм проходит через дно глухого отверстия d%g (глубина %g мм): отверстие будет "
          "просверлено на глубину %g мм",
          Perebeg, h.diameter, h.depth, depth));
  }
  for (CNode* n = recognizedHoles.Head(); n; n = n->next) {
    const CCylinderHole& h = *n->As<CCylinderHole>();
    const double depth = depthOf(h);
    if (withStock && h.z - depth < floor - tolerance) {
      ReportMessage(Bstr(BelowStockReason(h.z - depth, bottom)), true);
      return false;
    }
  }
  if (!overrunWarning.empty()) ReportWarning(Bstr(overrunWarning));
  return true;
}

bool CMill_DRILL::ElementaryPath(bool deferred) {
  if (isExclude) return false;
  RaschetDopRegion();
  if (recognizedHoles.IsEmpty() && preDrillHoles.IsEmpty()) {
    // Kept, not shown: the panel computes before any face is picked; the
    // plan names the failed operation with this reason.
    sDiagnostic = Bstr(u"Не найдено ни одного отверстия для обработки");
    return false;
  }
  if (indShema == 1) {
    if (!CheckHoleDepths(0)) return false;
    pCycleElementar = nullptr;
    MachineCyclePath();
    FinishFrames();
    return true;
  }
  CCycle_Auto* cycle = ElementarCycle(indCycleElementar);
  if (!cycle) return false;
  pCycleElementar = cycle;
  cycle->CalculateParams(false);

  const int kind = indCycleElementar;
  Peck peck;
  if (kind == 2) {
    peck = {Row(cycle, u"_DEPZ"), Row(cycle, u"_KOFZ"), Row(cycle, u"_MDEP"), Row(cycle, u"_GAPZ"),
            Row(cycle, u" retr"), Row(cycle, u"_PTOP"), Row(cycle, u"_PBOT"), Row(cycle, u"_CHIP") != 0};
  } else if (kind == 4) {
    peck = {Row(cycle, u"tmax"), Row(cycle, u"K"), Row(cycle, u"tmin"), Row(cycle, u"p"), 0, Row(cycle, u"P1"),
            Row(cycle, u"P2"), Row(cycle, u"type") != 0};
  } else {
    peck.dwell = Row(cycle, u"P2");
  }
  const double centring = kind == 0 ? Row(cycle, u"t") : 0.0;
  if (!CheckHoleDepths(centring)) return false;
  if ((kind == 2 || kind == 4) && peck.first < 0.1) {
    ReportMessage(Bstr(u"Глубина сверления на первом проходе должна быть > 0.1"), true);
    return false;
  }
  CParamPlungeZ helix;
  if (kind == 3 || kind == 4) {
    const int segments = static_cast<int>(Row(cycle, u"Nsegm"));
    const bool bySegments = Row(cycle, u"aproxim") != 0;
    if (bySegments && (segments < 4 || segments > 500)) {
      ReportMessage(Bstr(u"Число отрезков должно быть от 4 до 500"), true);
      return false;
    }
    const bool byAngle = Row(cycle, u"sp") != 0;
    const double pitch = Row(cycle, u"h"), angle = Row(cycle, u"A");
    if (!byAngle && pitch < 0.1) {
      ReportMessage(Bstr(u"Шаг спирали должен быть > 0.1"), true);
      return false;
    }
    if (byAngle && angle < 0.1) {
      ReportMessage(Bstr(u"Угол спирали должен быть > 0.1"), true);
      return false;
    }
    helix.isHelix = 1;
    helix.Angle = byAngle ? angle : -pitch;  // a pitch is turned into the angle per hole
    helix.Direction = static_cast<int>(Row(cycle, u"dir"));
    helix.isOwnFeed = 0;
    helix.isSegments = bySegments ? 1 : 0;
    helix.SegmentsPerTurn = segments;
    helix.isHalfCircleLead = 1;
  }
  if (kind == 5) {
    // The pocket's values go into the cycle's trajectory record.
    if (!cycle->pFeature) cycle->AttachFeatureScope(pParameters);
    auto* pocket = new POCKET_MILLING();
    auto set = [pocket](const char* name, double value) {
      if (double* v = pocket->FindVariable(name)) *v = value;
    };
    set("_VOLM", Row(cycle, u"_VOLM"));
    set("_DEPZ", Row(cycle, u"_DEPZ"));
    set("_KOFR", Row(cycle, u"_KOFR"));
    set("_CDIR", Row(cycle, u"_DIRR"));
    set("_USID", Row(cycle, u"_USID"));
    set("_UBOT", Row(cycle, u"_UBOT"));
    set("_FINZ", Row(cycle, u"_SFIN"));
    set("_FFIN", Row(cycle, u"_FFIN"));
    set("_RADP", Row(cycle, u"_RADP"));
    set("_PLNG", Row(cycle, u"_PLNG") + 1);
    set("_DMHL", Row(cycle, u"_DMHL"));
    set("_ANHL", Row(cycle, u"_ANHL"));
    set("_FPLN", Row(cycle, u"_FPLN"));
    delete cycle->pFeature->trajectory;
    cycle->pFeature->trajectory = pocket;
  }
  if (std::fabs(peck.factor) < 0.1) peck.factor = 1;
  if (isAutoName)
    sNameMill = Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC("Сверление d%g", toolDiameter)));

  // The holes of the region, as recognised from its faces.
  CNodeList holes;
  for (CNode* n = recognizedHoles.Head(); n; n = n->next) {
    CCylinderHole* copy = new CCylinderHole(*n->As<CCylinderHole>());
    if (indDepth == 1) copy->depth = Depth;
    holes.Append(copy);
  }
  // Pre-drill holes end at their points: the overrun added below is taken
  // off first.
  for (CNode* n = preDrillHoles.Head(); n; n = n->next) {
    CCylinderHole* copy = new CCylinderHole(*n->As<CCylinderHole>());
    if (indDepth != 1) copy->depth -= Perebeg;
    holes.Append(copy);
  }
  OrderHoles(isSort, holes);

  // Safe height: above the safety plane and above every hole top by the
  // approach length, so that every move between holes clears the part.
  CSPID* setup = GetSPID();
  double H = std::max(setup ? setup->SaftyZone.Z0 : 0.0, lastStartHeight + Vrezanie);
  for (CNode* n = holes.Head(); n; n = n->next)
    H = std::max(H, n->As<CCylinderHole>()->z + Vrezanie + std::max(0.0, peck.gap));

  varDEPT = 0;
  for (CNode* n = holes.Head(); n; n = n->next) {
    const CCylinderHole* h = n->As<CCylinderHole>();
    varDEPT = std::max(varDEPT, (h->diameter - h->diameter2) / 2);
  }
  // Holes the tool is too wide for get no moves (one warning at the end).
  const bool tooWide = DropHolesNarrowerThan(holes, toolDiameter);
  if (holes.IsEmpty()) {
    ReportMessage(Bstr(u"Диаметр инструмента больше диаметра отверстия"), true);
    return false;
  }
  const bool helical = kind == 3 || kind == 4;
  if (holes.Count() < 2 || kind == 5) isSubProg = false;

  // The moves of one hole from (x, y, h) back up to (x, y, h): the hole's
  // top at `top`, its bottom (overrun included) at `bottom`.
  bool leftOut = false;  // a pocket with no ring of the tool in it
  int pocketsCut = 0;
  auto cutHole = [&](double x, double y, double top, double bottom, double diameter, double h) {
    const double approach = top + Vrezanie;
    if (kind == 5) {
      // The circular pocket brings its own approach and retract.
      CContour* path = BuildHelicalHolePath(this, cycle, x, y, bottom, diameter, top - bottom, Vrezanie);
      if (path && path->Count() > 0) {
        double sx = x, sy = y, sz = h, ex = x, ey = y, ez = h;
        path->GetStartPoint3D(sx, sy, sz);
        path->GetEndPoint3D(ex, ey, ez);
        AppendLineFrame(x, y, h, sx, sy, sz, -1, true, false, false, nullptr);
        PathToFrames(path, listCadres);
        AppendLineFrame(ex, ey, ez, x, y, h, -1, true, false, false, nullptr);
        ++pocketsCut;
      } else {
        leftOut = true;
      }
      if (path) {
        path->Free();
        delete path;
      }
      return;
    }
    AppendLineFrame(x, y, h, x, y, approach, -1, true, false, false, nullptr);
    const double d = diameter - toolDiameter;
    if (kind == 0 || kind == 1 || (helical && d < 0.1 && kind == 3)) {
      AppendLineFrame(x, y, approach, x, y, bottom, Spod, false, false, false, nullptr);
    } else if (kind == 2 || kind == 4) {
      // Passes: drilled straight down, or each along a helix down to its
      // level; between them the tool leaves the hole (chip removal) or
      // backs off by the gap (chip breaking).
      const std::vector<double> levels = PeckLevels(top, bottom, peck.first, peck.factor, peck.minimum);
      double level = top;
      for (size_t k = 0; k < levels.size(); ++k) {
        const double target = levels[k];
        const bool last = k + 1 == levels.size();
        double from = approach;
        if (k > 0) {
          from = peck.chipRemoval ? level + Vrezanie : level + std::max(peck.gap, 0.0);
          from = std::min(from, approach);
          if (peck.chipRemoval) AppendLineFrame(x, y, approach, x, y, from, -1, true, false, false, nullptr);
        }
        double ex = x, ey = y;
        if (kind == 4 && d >= 0.1) {
          CParamPlungeZ record = helix;
          record.Diameter = d;
          if (record.Angle < 0) record.Angle = std::atan(-record.Angle / (M_PI * d)) * 180.0 / M_PI;
          CContour* path = BuildHelixEntry(nullptr, x, y, from, from - target, &record, last, false);
          if (last) EnsureBottomCircle(path, x, y, d / 2, record.Direction, target);
          if (path) {
            PathToFrames(path, listCadres);
            double ez = target;
            path->GetEndPoint3D(ex, ey, ez);
            path->Free();
            delete path;
            if (std::hypot(ex - x, ey - y) > 1e-9) AppendLineFrame(ex, ey, target, x, y, target, Spod, false, false, false, nullptr);
          } else {
            AppendLineFrame(x, y, from, x, y, target, Spod, false, false, false, nullptr);
          }
        } else {
          AppendLineFrame(x, y, from, x, y, target, Spod, false, false, false, nullptr);
        }
        if (last) break;
        const double back = peck.chipRemoval ? approach + peck.extraRetract : target + peck.gap;
        AppendLineFrame(x, y, target, x, y, back, -1, true, false, false, nullptr);
        if (peck.pause > 0.001) listCadres.Append(new CCadre_G04(peck.pause));
        if (peck.chipRemoval && back > approach) AppendLineFrame(x, y, back, x, y, approach, -1, true, false, false, nullptr);
        level = target;
      }
    } else {
      // Helical milling: a helix of the hole's diameter less the tool's about
      // the axis, a full circle at the bottom, back to the axis.
      CParamPlungeZ record = helix;
      record.Diameter = d;
      if (record.Angle < 0) record.Angle = std::atan(-record.Angle / (M_PI * d)) * 180.0 / M_PI;
      AppendLineFrame(x, y, approach, x, y, top, Spod, false, false, false, nullptr);
      CContour* path = BuildHelixEntry(nullptr, x, y, top, top - bottom, &record, true, false);
      EnsureBottomCircle(path, x, y, d / 2, record.Direction, bottom);
      if (path) {
        PathToFrames(path, listCadres);
        double ex = x, ey = y, ez = bottom;
        path->GetEndPoint3D(ex, ey, ez);
        path->Free();
        delete path;
        AppendLineFrame(ex, ey, ez, x, y, ez, Spod, false, false, false, nullptr);
      } else {
        AppendLineFrame(x, y, top, x, y, bottom, Spod, false, false, false, nullptr);
      }
    }
    if (peck.dwell > 0.001) listCadres.Append(new CCadre_G04(peck.dwell));
    // Retract above every hole top before moving on.
    AppendLineFrame(x, y, bottom, x, y, h, -1, true, false, false, nullptr);
  };

  if (isSubProg) {
    // Subprogram numbers follow those of the earlier operations.
    int earlier = 0;
    if (IMillPlan* plan = GetMillPlan())
      for (int i = 0; i < plan->GetTurnCount() && plan->GetTurn(i) != this; ++i)
        if (CMill* other = plan->GetTurn(i)) earlier += other->listSubPrograms.Count();
    ModalState.nSubProgram = 1 + earlier;
  }
  auto sameHole = [&](const CCylinderHole& a, const CCylinderHole& b) {
    return std::fabs(a.z - b.z) < 1e-6 && std::fabs(a.depth - b.depth) < 1e-6 &&
           (!helical || std::fabs(a.diameter - b.diameter) < 1e-6);
  };
  bool first = true;
  double px = 0, py = 0;
  const CCylinderHole* firstHole = holes.IsEmpty() ? nullptr : holes.Head()->As<CCylinderHole>();
  const double firstTop = firstHole ? firstHole->z : 0;
  const double firstX = firstHole ? firstHole->x : 0, firstY = firstHole ? firstHole->y : 0;
  while (!holes.IsEmpty()) {
    CCylinderHole* lead = holes.Head()->As<CCylinderHole>();
    // Centring goes down by its own depth (the hole's when none is given),
    // never past the hole's bottom and without the overrun.
    const double bottomOffset =
        kind == 0 ? -(centring > 0 ? std::min(centring, lead->depth) : lead->depth)
                  : -lead->depth - (indDepth == 1 ? 0.0 : Perebeg);
    if (first) {
      BeginOperationFrames(lead->x, lead->y, H);
      px = lead->x;
      py = lead->y;
      first = false;
    }
    if (!isSubProg) {
      AppendLineFrame(px, py, H, lead->x, lead->y, H, -1, true, false, false, nullptr);
      cutHole(lead->x, lead->y, lead->z, lead->z + bottomOffset, lead->diameter, H);
      px = lead->x;
      py = lead->y;
      holes.Remove(lead);
      delete lead;
      continue;
    }
    // Equal holes: one subprogram written about the hole's top centre, then
    // a shift and a call per hole.
    std::vector<CCylinderHole*> group;
    for (CNode* n = holes.Head(); n; n = n->next)
      if (sameHole(*n->As<CCylinderHole>(), *lead)) group.push_back(n->As<CCylinderHole>());
    auto* sub = new CSubProgram(listCadres);
    sub->name = sNameMill;
    listSubPrograms.Append(sub);
    listCadres.Append(new CCadre_Point2D(0, 0));
    cutHole(0, 0, 0, bottomOffset, lead->diameter, H - lead->z);
    sub->BuildFrames(listCadres);
    for (CCylinderHole* h : group) {
      AppendBuilt(listCadres, new CCadre_G54(px, py, H, h->x, h->y, H, h->x, h->y, h->z));
      AppendBuilt(listCadres, new CCadre_CallSubProgram(h->x, h->y, h->z, 0, sub, 0));
      px = h->x;
      py = h->y;
      holes.Remove(h);
      delete h;
    }
  }
  if (isSubProg && !first) AppendBuilt(listCadres, new CCadre_G54(px, py, H, px, py, H, 0, 0, 0));
  if (!first) {
    EndOperationFrames(px, py, H);
    StartX = firstX;
    StartY = firstY;
    StartZ = firstTop + Vrezanie;
    lastStartHeight = firstTop;
    if (deferred && linkedOperations.Count() > 0) LinkFromPreviousOperation(StartX, StartY, StartZ);
  }
  if (tooWide) ReportWarning(Bstr(u"Диаметр инструмента больше диаметра отверстия"));
  FreeHoles(holes);
  if (leftOut && pocketsCut == 0) {
    ReportMessage(Bstr(u"Фреза не проходит ни одного круга ни в одном отверстии: отверстия не обработаны"), true);
    return false;
  }
  if (leftOut) ReportWarning(Bstr(u"Отверстия, в которых фреза не проходит ни одного круга, не обработаны"));
  FinishFrames();
  return true;
}

// ---------------------------------------------------------------- machine cycles

CContour* HoleBottomCircle(const CCylinderHole& h) {
  const double r = h.diameter / 2, z = h.z - h.depth;
  CContour* c = (new CContour)->Init();
  for (int half = 0; half < 2; ++half) {
    const double s = half == 0 ? 1 : -1;
    CElement* e = (new CElement)->Init(h.x + s * r, h.y, z, h.x - s * r, h.y, z, 'A', 0);
    e->cx = h.x;
    e->cy = h.y;
    e->radius = r;
    e->direction = 1;
    c->elements.Append(e);
  }
  c->zLevel = h.depth;
  return c;
}

std::vector<CCylinderHole*> TakeEqualHoles(CNodeList& holes, double tolerance) {
  const auto same = [tolerance](double a, double b) { return std::fabs(a - b) < tolerance; };
  std::vector<CCylinderHole*> call;
  CNodeList rest;
  for (CNode* n = holes.Head(); n; n = n->next) {
    CCylinderHole* h = n->As<CCylinderHole>();
    if (call.empty() || (same(h->diameter, call[0]->diameter) && same(h->z, call[0]->z) &&
                         same(h->depth, call[0]->depth)))
      call.push_back(h);
    else
      rest.Append(h);
  }
  holes.Clear();
  holes.AppendList(rest);
  rest.Clear();
  return call;
}

void SetUpHoleCycle(CCycle_Auto& cycle, CMill& operation, CYCLE_PROFILE* profile, std::u16string variables) {
  cycle.AttachFeatureScope(operation.pParameters);
  cycle.SetProfile(profile);
  operation.AppendCycleVariables(nullptr, variables);
  cycle.sOperationVars = variables;
  cycle.nTool = operation.nToolPosition;
  cycle.dVrez = operation.Vrezanie;
  cycle.dToolRadius = operation.Rcorrect;
  cycle.pOwner = &operation;
  cycle.BuildUnits();
}

void AppendCycleCall(CCycle_Auto* cycle, CNodeList& frames) {
  if (!cycle->isGroup) {
    cycle->AppendTo(frames);
    return;
  }
  CNodeList children;
  cycle->AppendTo(children);
  for (auto& child : cycle->childCycles) {
    auto* frame = dynamic_cast<CCycle_Auto*>(child.get());
    if (!frame || !children.Contains(static_cast<CCadreISO*>(frame))) continue;
    child.release();
    frames.Append(static_cast<CCadreISO*>(frame));
  }
  children.Clear();
  delete cycle;
}

void SetHoleFeature(FEATURE_GEOMETRY& feature, const CCylinderHole& hole) {
  feature.words[FW_FT] = kFeatureHole;
  feature.words[FW_FX] = hole.x;
  feature.words[FW_FY] = hole.y;
  feature.words[FW_FZ] = hole.z;
  feature.words[FW_FD] = hole.diameter;
  feature.words[FW_FH] = hole.depth;
}

// The holes of the machine cycles, in their order: recognised holes down to
// the fixed depth or with the overrun, pre-drill holes to their points.
void CopyCycleHoles(const CMill_DRILL& op, CNodeList& holes) {
  for (CNode* n = op.recognizedHoles.Head(); n; n = n->next) {
    CCylinderHole* copy = new CCylinderHole(*n->As<CCylinderHole>());
    if (op.indDepth == 1) copy->depth = op.Depth;
    else copy->depth += op.Perebeg;
    holes.Append(copy);
  }
  for (CNode* n = op.preDrillHoles.Head(); n; n = n->next) holes.Append(new CCylinderHole(*n->As<CCylinderHole>()));
  OrderHoles(op.isSort, holes);
}

bool CMill_DRILL::FirstCycleFeature(FEATURE_GEOMETRY& feature) {
  CNodeList holes;
  CopyCycleHoles(*this, holes);
  const CCylinderHole* first = holes.IsEmpty() ? nullptr : holes.Head()->As<CCylinderHole>();
  if (first) SetHoleFeature(feature, *first);
  FreeHoles(holes);
  return first != nullptr;
}

void CMill_DRILL::MachineCyclePath() {
  InstallCycleStrategies();
  CYCLE_DEFINITION* model = PostProcessor.FindCycle(u"Drilling", indCycle);
  if (!model) return;
  model->AttachFeatureScope(pParameters);
  model->CalculateParams(false);

  CNodeList holes;
  CopyCycleHoles(*this, holes);
  varDEPT = 0;
  // Holes the tool is too wide for get no cycle call (one warning at the
  // end), as with elementary moves.
  const bool tooWide = DropHolesNarrowerThan(holes, toolDiameter);
  CSPID* setup = GetSPID();

  // One call of the cycle for the holes given: the first hole's circle and
  // top, the others as points. With a pattern kind, only the children of the
  // composite cycle that write that kind of pattern run, and the call gets
  // the pattern as its feature point; without one, only the children that
  // write single holes run, so that no hole is drilled twice.
  auto makeCall = [&](const std::vector<CCylinderHole*>& call, const std::u16string& patternKind,
                      const CHolePattern* pattern) {
    const CCylinderHole& first = *call[0];
    varDEPT = std::max(varDEPT, (first.diameter - first.diameter2) / 2);
    CYCLE_PROFILE profile;
    profile.InitWithContour(HoleBottomCircle(first));
    profile.baseX = first.x;
    profile.baseY = first.y;
    profile.baseZ = first.z;
    for (size_t i = 1; i < call.size(); ++i) {
      auto* point = new PROFILE_POINT;
      point->x = call[i]->x;
      point->y = call[i]->y;
      point->z = call[i]->z;
      profile.points.Append(point);
    }
    auto* cycle = new CCycle_Auto();
    *cycle = *model;
    cycle->SetType(u"Drilling");
    if (cycle->isGroup) {
      cycle->DetectPattern();
      for (size_t i = 0; i < cycle->childCycles.size() && i < static_cast<size_t>(kCycleMaxRows); ++i) {
        CYCLE_DEFINITION* child = cycle->childCycles[i].get();
        if (!child) continue;
        const bool keep = patternKind.empty() ? !child->isPattern : child->isPattern && child->HasPattern(patternKind);
        if (!keep) cycle->rows[i].sText.assign(1, u'0');
      }
    }
    std::u16string variables = u" ";
    for (const char* c = FormatAddressValue("_Diameter=", first.diameter, false); *c; ++c)
      variables.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    SetUpHoleCycle(*cycle, *this, &profile, std::move(variables));
    if (pattern) {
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
    }
    AppendCycleCall(cycle, listCadres);
    const CCylinderHole& last = *call.back();
    EndX = last.x;
    EndY = last.y;
    EndZ = setup ? setup->SaftyZone.Z0 : last.z + Vrezanie;
  };

  // Rows and rings of equal holes, for the children of a composite cycle
  // that write a whole pattern in one call.
  if (model->isGroup && model->DetectPattern()) {
    for (size_t i = 0; i < model->childCycles.size() && i < static_cast<size_t>(kCycleMaxRows); ++i) {
      CYCLE_DEFINITION* child = model->childCycles[i].get();
      if (!child || !child->isPattern || model->rows[i].sText.empty() || model->rows[i].sText == u"0") continue;
      const std::u16string kind = child->HasPattern(u"LINE") ? u"LINE" : child->HasPattern(u"CIRCLE") ? u"CIRCLE" : u"";
      if (kind.empty()) continue;
      std::vector<std::unique_ptr<FEATURE_GEOMETRY>> records;
      CNodeList features, found;
      for (CNode* n = holes.Head(); n; n = n->next) {
        const CCylinderHole* h = n->As<CCylinderHole>();
        auto f = std::make_unique<FEATURE_GEOMETRY>();
        f->words[FW_FX] = h->x;
        f->words[FW_FY] = h->y;
        f->words[FW_FZ] = h->z;
        f->words[FW_FH] = h->depth;
        f->source = n->Ptr();
        features.Append(f.get());
        records.push_back(std::move(f));
      }
      if (kind == u"LINE") FindLinePatterns(features, found);
      else FindCirclePatterns(features, found, 0);
          features.Clear();
      for (CNode* p = found.Head(); p; p = p->next) {
        const CHolePattern* pattern = p->As<CHolePattern>();
        std::vector<CCylinderHole*> call;
        for (CNode* m = pattern->members.Head(); m; m = m->next) call.push_back(static_cast<CCylinderHole*>(m->Ptr()));
        if (call.empty()) continue;
        makeCall(call, kind, pattern);
        for (CCylinderHole* h : call) holes.Remove(h);
        for (CCylinderHole* h : call) delete h;
      }
      FreeHolePatterns(found);
    }
  }

  // The other holes: one call per group of equal diameter, top and depth.
  while (!holes.IsEmpty()) {
    const std::vector<CCylinderHole*> call = TakeEqualHoles(holes, 1e-6);
    makeCall(call, u"", nullptr);
    for (CCylinderHole* h : call) delete h;
  }
  if (tooWide) ReportWarning(Bstr(u"Диаметр инструмента больше диаметра отверстия"));
}
