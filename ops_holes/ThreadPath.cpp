// The toolpath of the thread-making operation: tapping in one pass or in
// several, helical thread milling, or one call of the postprocessor's tapping
// cycle per group of equal threads.
#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/CylinderHole.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "ncout/CycleAuto.h"
#include "ncout/MotionFrames.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/WordFrames.h"
#include "operation/PlanLink.h"
#include "operation/RegionSetup.h"
#include "operation/StockFloor.h"
#include "ops_holes/Drill.h"
#include "ops_holes/HoleOrder.h"
#include "ops_holes/Thread.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "strategy/CycleProfile.h"

namespace {

// The pointer leads into the cycle's own rows and is valid only as long as they are; null when no
// row has the name.
const CycleParamSlot* RowNamed(const CCycle_Auto& cycle, const char16_t* name) {
  for (int i = 0; i < cycle.nRows; ++i)
    if (cycle.rows[i].sName == name) return &cycle.rows[i];
  return nullptr;
}

double RowValue(const CycleParamSlot* row) {
  if (!row) return 0;
  // Integer rows and rows with a list of choices keep their value in nValue, the others in dValue.
  return row->cKind == 'i' || row->nChoices > 0 ? static_cast<double>(row->nValue) : row->dValue;
}

// A missing row reads as 0. For a switch that means off; for K it fails the range check from 1 to
// 10 in CreateContourPath.
double Row(const CCycle_Auto& cycle, const char16_t* name) { return RowValue(RowNamed(cycle, name)); }

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

// Angles are in radians about (x, y). The height goes from z1 to z2 along the arc, while the
// centre is stored at the starting height z1.
void AppendArcPiece(CContour* c, double x, double y, double r, double a1, double z1, double a2, double z2,
                    bool clockwise) {
  CElement* e = (new CElement)
                    ->Init(x + r * std::cos(a1), y + r * std::sin(a1), z1, x + r * std::cos(a2), y + r * std::sin(a2),
                           z2, 'A', 0);
  e->cx = x;
  e->cy = y;
  e->cz = z1;
  e->radius = r;
  e->direction = clockwise ? 1 : -1;
  c->elements.Append(e);
}

// False (the refusal reported) when a thread's cut, its overrun included,
// reaches under the stock's floor.
bool ThreadsAboveStockFloor(CMill& operation, CNodeList& positions, double toolDiameter) {
  double bottom = 0;
  // Without a stock bottom there is nothing to compare with, so the threads pass.
  if (!StockBottomZ(RegionStockSolid(), bottom)) return true;
  const double floor = StockFloorZ(bottom, toolDiameter);
  for (CNode* n = positions.Head(); n; n = n->next) {
    const CCylinderHole& h = *n->As<CCylinderHole>();
    // Depth must already include the overrun, so callers add Perebeg first. A cut up to 0.001
    // below the floor is still accepted.
    if (h.z - h.depth < floor - 1e-3) {
      operation.ReportMessage(Bstr(BelowStockReason(h.z - h.depth, bottom)), true);
      return false;
    }
  }
  return true;
}

constexpr char16_t kNoThreadFaces[] = u"Не выбраны поверхности резьбы: ни одна группа поверхностей не отмечена";

}  // namespace

// ---------------------------------------------------------------- geometry

CContour* BuildThreadHelix(double x, double y, double r, double zTop, double zBottom, double lead, bool rightHand,
                           double start, bool bySegments, int segments) {
  CContour* c = (new CContour)->Init();
  // Unusable sizes give an empty contour, not null, so the caller frees the result in the same
  // way.
  if (!(r > 0) || !(lead > 0) || !(zTop > zBottom)) return c;
  // Going down, a right-hand helix turns clockwise (the polar angle falls).
  const double sign = rightHand ? -1.0 : 1.0;
  // From 2 down to -20 with lead 1.5 makes 14.667 turns: 30 arcs, the last covering a sixth of a
  // turn, or 440 moves at 30 segments per turn.
  const double turns = (zTop - zBottom) / lead;
  // The small subtraction keeps rounding noise from adding an almost empty piece when the turns
  // divide evenly.
  const int pieces = bySegments ? std::max(1, static_cast<int>(std::ceil(turns * std::max(segments, 1) - 1e-9)))
                                : std::max(1, static_cast<int>(std::ceil(turns * 2 - 1e-9)));
  const double perPiece = bySegments ? 1.0 / std::max(segments, 1) : 0.5;  // turns
  double a = start, z = zTop;
  for (int k = 0; k < pieces; ++k) {
    const double t = std::min(perPiece, turns - k * perPiece);
    if (t <= 1e-12) break;
    const double a2 = a + sign * 2 * M_PI * t;
    // The last height is taken from zBottom itself, so rounding errors summed over the pieces do
    // not shift the thread's end.
    const double z2 = k == pieces - 1 ? zBottom : z - t * lead;
    if (bySegments) {
      c->elements.Append(
          (new CElement)->Init(x + r * std::cos(a), y + r * std::sin(a), z, x + r * std::cos(a2), y + r * std::sin(a2),
                               z2, 'L', 0));
    } else {
      AppendArcPiece(c, x, y, r, a, z, a2, z2, rightHand);
    }
    a = a2;
    z = z2;
  }
  return c;
}

void OrderThreadPositions(CNodeList& source, CNodeList& result) {
  std::vector<CCylinderHole*> left;
  for (CNode* n = source.Head(); n; n = n->next) left.push_back(n->As<CCylinderHole>());
  // The holes are gathered beforehand because they live on in result; source only gives up its
  // hold on them.
  source.Clear();
  if (left.empty()) return;
  CCylinderHole* current = left.front();
  left.erase(left.begin());
  result.Append(current);
  while (!left.empty()) {
    // A greedy choice, measured from the hole placed last: holes at x = 0, 10 and 4 come out as 0,
    // 4, 10. Each step scans all remaining holes, so the time grows with the square of their
    // number.
    size_t best = 0;
    double bestDistance = HUGE_VAL;
    for (size_t i = 0; i < left.size(); ++i) {
      const double d = std::hypot(left[i]->x - current->x, left[i]->y - current->y);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    current = left[best];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
    result.Append(current);
  }
}

int ThreadPassCount(double length, double passDepth) {
  // A pass depth that is zero, negative or not a number, or one that reaches the whole length,
  // means a single pass.
  if (!(passDepth > 0) || passDepth >= length - 1e-6) return 1;
  // Length 22 with depth 6 gives 3.67 and so 4 passes. Length 20 gives 3.33 and so 3, in which
  // case the last pass cuts 8, more than the set depth.
  return std::max(1, static_cast<int>(length / passDepth + 0.5));
}

// ---------------------------------------------------------------- toolpath

bool CMill_THREAD::CreateContourPath() {
  dNzahod = Nzahod;
  // The pitch gives the feed and the helix: without a sensible one neither is made.
  if (!(Step >= kMinThreadPitch) || !(Step <= kMaxThreadPitch)) {
    // Old frames are dropped so that a refused pitch leaves no earlier path behind. The negated
    // comparisons bring a pitch that is not a number here too.
    ClearFrames();
    ReportMessage(Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC(
                      "Шаг резьбы должен быть от %g до %g мм", kMinThreadPitch, kMaxThreadPitch))),
                  true);
    return false;
  }
  // The feed has to be settled before the base call. Milling takes it from the cycle's Ftan row,
  // whose parameters are calculated first; tapping ties it to the spindle, one lead per turn.
  if (indCycleElementar == 2) {
    G302EL.AttachFeatureScope(pParameters);
    G302EL.CalculateParams(false);
    Spod = SpodInput = Row(G302EL, u"Ftan");
  } else {
    Spod = SpodInput = Nzahod * Step * Nshp;
  }
  if (!CMill::CreateContourPath()) return false;
  G300EL.nTool = nToolPosition;
  G301EL.nTool = nToolPosition;
  const double D = ThreadToolDiameter();
  if (isAutoName)
    sNameMill = Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC("Резьба M%g-%g", Diametr, Step)));

  // The postprocessor's cycle takes its own branch, so the row checks and the helix size check
  // below concern the built-in cycles only.
  if (indShema == 1) {
    pCycleElementar = nullptr;
    MachineCycles();
    FinishFrames();
    return true;
  }

  CCycle_Auto* cycle = ElementarCycle(indCycleElementar);
  if (!cycle) return false;
  pCycleElementar = cycle;
  cycle->AttachFeatureScope(pParameters);
  cycle->CalculateParams(false);
  const int kind = indCycleElementar;
  auto fail = [this](const char16_t* text) {
    ReportMessage(Bstr(text), true);
    return false;
  };
  // K stays 1 for milling, which keeps the faster return switched off there.
  double K = 1, dwell = 0, t = 0, p = 0, pause = 0;
  int type = 1;
  if (kind == 0) {
    if (Row(*cycle, u"sp") != 0 && Row(*cycle, u"H") < 0.1) return fail(u"Высота резьбы должна быть > 0.1");
    dwell = Row(*cycle, u"P2");
    K = Row(*cycle, u"K");
  } else if (kind == 1) {
    t = Row(*cycle, u"t");
    type = static_cast<int>(Row(*cycle, u"type"));
    p = Row(*cycle, u"p");
    K = Row(*cycle, u"K");
    pause = Row(*cycle, u"P1");
    // Without a usable back-off distance the tool withdraws to the approach level between passes.
    if (p < 0.001) type = 1;
    if (Row(*cycle, u"sp") != 0 && Row(*cycle, u"H") < 0.1) return fail(u"Высота резьбы должна быть > 0.1");
    if (t < 0.1) return fail(u"Глубина сверления на первом проходе должна быть > 0.1");
  }
  // The margins let through a K of exactly 1 or 10 that carries a rounding error.
  if ((kind == 0 || kind == 1) && (K < 1 - 1e-6 || K > 10 + 1e-6))
    return fail(u"Коэффициент увеличения скорости обратного хода должен быть от 1 до 10");

  // Helical milling: the tool centre runs on a circle inside the thread's
  // diameter for an internal thread and outside it for an external one; a
  // thread of several starts gets one helix per start, each rising by the
  // lead (starts times pitch) per turn.
  const double helixDiameter = isVnutr ? Diametr - D : Diametr + D;
  // One turn of a two-start thread with pitch 1.5 rises by 3, and the second helix fills the gap
  // between the turns of the first.
  const double lead = Step * std::max(Nzahod, 1);
  bool bySegments = false, bottomUp = true, feedDescent = true;
  int segments = 30;
  double feedXY = Spod;
  if (kind == 2) {
    bySegments = Row(*cycle, u"aproxim") != 0;
    segments = static_cast<int>(Row(*cycle, u"Nsegm"));
    // The segment count matters only for straight moves, so it is not tested for arcs.
    if (bySegments && (segments < 8 || segments > 500)) return fail(u"Число отрезков должно быть от 8 до 500");
    bottomUp = Row(*cycle, u"axis_dir") != 0;
    feedXY = Row(*cycle, u"Fxy");
    // This row is read by its position, not its name, so the order of the G302EL rows must not
    // change.
    feedDescent = cycle->nRows > 5 && RowValue(&cycle->rows[5]) != 0;
    helixRecord.isHelix = 1;
    helixRecord.Diameter = helixDiameter;
    // The slope of the unrolled helix: lead 1.5 on diameter 8 gives about 3.4 degrees.
    helixRecord.Angle = helixDiameter > 0 ? std::atan(lead / (M_PI * helixDiameter)) * 180.0 / M_PI : 0;
    helixRecord.Direction = indNapr ? 0 : 1;
    helixRecord.isOwnFeed = 1;
    helixRecord.Feed = Row(*cycle, u"Ftan");
    helixRecord.isSegments = bySegments ? 1 : 0;
    helixRecord.SegmentsPerTurn = segments;
    helixRecord.isHalfCircleLead = 0;
    helixRecord.LeadOffset = 0;
    // A side feed below 0.1 falls back to the cutting feed.
    if (feedXY < 0.1) feedXY = Spod;
  }
  const bool right = !indNapr;
  // The thread's helix is made here at its own pitch, however flat it lies
  // (a fine pitch on a large diameter): only a helix too small to run is refused.
  const bool withHelix = kind == 2;
  // For an internal thread the circle is the thread diameter less the tool's: 20 and 12 give 8, a
  // radius of 4, while a tool as wide as the thread gives 0 and is refused.
  if (withHelix && !(helixDiameter / 2 >= 0.1)) {
    ReportMessage(Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC(
                      "Фреза D%g не помещается в резьбе диаметром %g мм", D, Diametr))),
                  true);
    return false;
  }

  CNodeList found, positions;
  // Ordering moves the holes from found to positions, so every later exit has to free positions.
  CollectThreadPositions(found);
  OrderThreadPositions(found, positions);
  if (positions.IsEmpty()) {
    // Kept, not shown: the panel computes before any group is ticked; the
    // plan names the failed operation with this reason.
    sDiagnostic = Bstr(kNoThreadFaces);
    return false;
  }
  // Done once, before the floor check, so the check and the cut use the same bottom: depth 20 with
  // overrun 2 ends 22 below the top. A negative overrun shortens the cut.
  for (CNode* n = positions.Head(); n; n = n->next) n->As<CCylinderHole>()->depth += Perebeg;
  if (!ThreadsAboveStockFloor(*this, positions, D)) {
    FreeHoles(positions);
    return false;
  }

  ModalState.S = Nshp;
  ModalState.F = Spod;
  // The link height clears the safety plane and every thread's approach
  // level (and the chip-breaking back-off above it).
  CSPID* setup = GetSPID();
  // With the safety plane at 10, a top at 30 and an approach of 5, the links run at 35.
  double H = setup ? setup->SaftyZone.Z0 : 0.0;
  for (CNode* n = positions.Head(); n; n = n->next)
    H = std::max({H, n->As<CCylinderHole>()->z + Vrezanie, n->As<CCylinderHole>()->z + (kind == 1 ? p : 0.0)});

  IMillPlan* plan = GetMillPlan();
  auto leftHandStart = [&]() {
    CMill* prev = plan ? plan->PrevActiveTurn(nIndexInPlan - 1) : nullptr;
    if (!prev || !prev->isM04) listCadres.Append(new CCadre_M4());
  };
  auto fastReturn = [&]() {
    // Speed and feed grow by the same factor, so the tap still moves one lead per turn: S500 F750
    // with K = 2 becomes S1000 F1500.
    if (K > 1) listCadres.Append(new CCadre_S_F(K * Nshp, K * Spod));
  };
  const double returnFeed = K > 1 ? K * Spod : Spod;

  bool first = true;
  double ex = 0, ey = 0, ez = 0;
  for (CNode* n = positions.Head(); n; n = n->next) {
    const CCylinderHole& h = *n->As<CCylinderHole>();
    // Every branch below starts and ends on the thread's axis at the approach level; the links to
    // the next thread depend on that.
    const double top = h.z, bottom = h.z - h.depth, approach = top + Vrezanie;
    if (first) {
      BeginOperationFrames(h.x, h.y, approach);
      StartX = h.x;
      StartY = h.y;
      StartZ = approach;
      first = false;
    } else {
      // Up, across and down as three rapid moves, so the sideways travel happens only at the clear
      // height H. A feed of -1 goes with the rapid flag.
      AppendLineFrame(ex, ey, ez, ex, ey, H, -1, true, false, false, nullptr);
      AppendLineFrame(ex, ey, H, h.x, h.y, H, -1, true, false, false, nullptr);
      AppendLineFrame(h.x, h.y, H, h.x, h.y, approach, -1, true, false, false, nullptr);
      // The previous return may have raised speed and feed; the next cut needs the normal values
      // again.
      if (K > 1) listCadres.Append(new CCadre_S_F(Nshp, Spod));
    }
    if (kind == 0) {
      if (!right) leftHandStart();
      AppendLineFrame(h.x, h.y, approach, h.x, h.y, bottom, Spod, false, false, false, nullptr);
      // The wait at the bottom is capped at 1.0, and values up to 0.001 give no frame.
      if (dwell > 0.001) listCadres.Append(new CCadre_G04(std::min(dwell, 1.0)));
      // The spindle must turn the other way before the tool leaves, or the tap would tear the
      // thread.
      if (right) {
        listCadres.Append(new CCadre_M4());
      } else {
        listCadres.Append(new CCadre_M3());
        isM04 = false;
      }
      fastReturn();
      AppendLineFrame(h.x, h.y, bottom, h.x, h.y, approach, returnFeed, false, false, false, nullptr);
      // Forward rotation is restored above the hole, ready for the next one.
      if (right) listCadres.Append(new CCadre_M3());
    } else if (kind == 1) {
      // The depth here includes the overrun, so the passes are divided over the whole travel.
      const int passes = ThreadPassCount(h.depth, t);
      double z = top, from = approach;
      for (int i = 0; i < passes; ++i) {
        const bool last = i == passes - 1;
        // The last pass always reaches the bottom: the thread is cut to its
        // whole length.
        const double next = last ? bottom : std::max(z - t, bottom);
        if (i == 0 && !right) leftHandStart();
        else if (i > 0 && K > 1) listCadres.Append(new CCadre_S_F(Nshp, Spod));
        // A later pass runs through the turns already cut, so even that stretch is taken at the
        // thread's feed and not as a rapid.
        AppendLineFrame(h.x, h.y, from, h.x, h.y, next, Spod, false, false, false, nullptr);
        listCadres.Append(right ? static_cast<CCadreISO*>(new CCadre_M4()) : new CCadre_M3());
        fastReturn();
        if (last) {
          AppendLineFrame(h.x, h.y, next, h.x, h.y, approach, returnFeed, false, false, false, nullptr);
          if (right) listCadres.Append(new CCadre_M3());
        } else {
          // With top 0, approach 5, t = 6, p = 1 and depth 22 the passes end at -6, -12, -18 and
          // -22. Type 0 backs off to -5, -11 and -17 in between; otherwise each return goes to 5.
          from = type == 0 ? next + p : approach;
          AppendLineFrame(h.x, h.y, next, h.x, h.y, from, returnFeed, false, false, false, nullptr);
          // The cutting direction comes back before the pause, so the spindle already turns the
          // right way when the next pass starts.
          listCadres.Append(right ? static_cast<CCadreISO*>(new CCadre_M3()) : new CCadre_M4());
          if (pause > 0.001) listCadres.Append(new CCadre_G04(pause));
        }
        z = next;
      }
      if (!right) isM04 = false;
    } else if (withHelix) {
      const int starts = std::max(Nzahod, 1);
      const double r = helixDiameter / 2;
      // Where the tool goes up and down beside the helix: on the axis of an
      // internal thread; for an external one outside the thread, its edge a
      // tool diameter clear of the thread's crest, never through the shaft.
      auto beside = [&](double px, double py, double& qx, double& qy) {
        qx = h.x;
        qy = h.y;
        if (isVnutr) return;
        const double len = std::hypot(px - h.x, py - h.y);
        if (len < 1e-9) return;
        const double reach = r + std::max(D, 1.0);
        qx = h.x + (px - h.x) / len * reach;
        qy = h.y + (py - h.y) / len * reach;
      };
      for (int s = 0; s < starts; ++s) {
        // The starts share the circle evenly: two begin at 0 and 180 degrees, three at 120 degrees
        // apart.
        const double angle = 2 * M_PI * s / starts;
        CContour* helix = BuildThreadHelix(h.x, h.y, r, approach, bottom, lead, right, angle, bySegments, segments);
        double sx = h.x, sy = h.y, sz = approach, hx = h.x, hy = h.y, hz = bottom;
        // Reversed before the end points are read, since the moves in and out are built from them.
        // Running the same curve backwards keeps the thread's hand.
        if (bottomUp) helix->Reverse();
        helix->GetStartPoint3D(sx, sy, sz);
        helix->GetEndPoint3D(hx, hy, hz);
        double ix = h.x, iy = h.y, ox = h.x, oy = h.y;
        beside(sx, sy, ix, iy);
        beside(hx, hy, ox, oy);
        // The tool waits above the shaft on its axis, so it has to move aside at the approach
        // level before going down.
        if (!isVnutr) AppendLineFrame(h.x, h.y, approach, ix, iy, approach, -1, true, false, false, nullptr);
        // Cutting upward starts at the bottom, so the tool first descends beside the thread, at
        // feed or as a rapid according to the cycle's row.
        if (bottomUp)
          AppendLineFrame(ix, iy, approach, ix, iy, sz, feedDescent ? Spod : -1, !feedDescent, false, false, nullptr);
        AppendLineFrame(ix, iy, sz, sx, sy, sz, feedXY, false, false, false, nullptr);
        PathToFrames(helix, listCadres);
        FreeContour(helix);
        // The tool leaves the thread sideways before it rises, so the rapid upward does not run
        // along the cut turns.
        AppendLineFrame(hx, hy, hz, ox, oy, hz, Spod, false, false, false, nullptr);
        // Needed only after cutting downward; cutting upward already ends at the approach level.
        if (hz < approach - 1e-9) AppendLineFrame(ox, oy, hz, ox, oy, approach, -1, true, false, false, nullptr);
        // Back over the axis, where the next start and the link to the next thread expect the
        // tool.
        if (!isVnutr) AppendLineFrame(ox, oy, approach, h.x, h.y, approach, -1, true, false, false, nullptr);
      }
    }
    ex = h.x;
    ey = h.y;
    ez = approach;
  }
  if (!first) EndOperationFrames(ex, ey, ez);
  FreeHoles(positions);
  FinishFrames();
  AppendEndOperationFrame();
  return true;
}

// ---------------------------------------------------------------- machine cycles

bool CMill_THREAD::FirstCycleFeature(FEATURE_GEOMETRY& feature) {
  CNodeList found, positions;
  CollectThreadPositions(found);
  OrderThreadPositions(found, positions);
  CCylinderHole* first = positions.IsEmpty() ? nullptr : positions.Head()->As<CCylinderHole>();
  if (first) {
    // The same overrun as in the toolpath, so the cycle's feature has the depth that is really
    // cut.
    first->depth += Perebeg;
    SetHoleFeature(feature, *first);
  }
  // The feature is filled before the holes are freed; afterwards the pointer is only compared with
  // null.
  FreeHoles(positions);
  return first != nullptr;
}

void CMill_THREAD::MachineCycles() {
  InstallCycleStrategies();
  CNodeList found, positions;
  CollectThreadPositions(found);
  OrderThreadPositions(found, positions);
  if (positions.IsEmpty()) {
    sDiagnostic = Bstr(kNoThreadFaces);
    return;
  }
  for (CNode* n = positions.Head(); n; n = n->next) n->As<CCylinderHole>()->depth += Perebeg;
  CYCLE_DEFINITION* model = PostProcessor.FindCycle(u"Threading_Tap_Die", indCycle);
  if (!model || !ThreadsAboveStockFloor(*this, positions, ThreadToolDiameter())) {
    FreeHoles(positions);
    return;
  }
  model->AttachFeatureScope(pParameters);
  model->CalculateParams(false);
  CSPID* setup = GetSPID();
  while (!positions.IsEmpty()) {
    // The equal holes leave positions and now belong to call, which ends the loop in time and is
    // why they are deleted one by one at the bottom.
    const std::vector<CCylinderHole*> call = TakeEqualHoles(positions, g_Tolerance);
    const CCylinderHole& first = *call[0];
    // One profile describes the whole call: the first hole gives the contour and the base point,
    // each further one an island and a point.
    auto* profile = new CYCLE_PROFILE;
    profile->InitWithContour(HoleBottomCircle(first));
    profile->baseX = first.x;
    profile->baseY = first.y;
    profile->baseZ = first.z;
    for (size_t i = 1; i < call.size(); ++i) {
      profile->islands.Append(HoleBottomCircle(*call[i]));
      auto* point = new PROFILE_POINT;
      point->x = call[i]->x;
      point->y = call[i]->y;
      // All points take the first hole's height; the holes of one call are equal within the
      // tolerance.
      point->z = first.z;
      profile->points.Append(point);
    }
    listCycleProfiles.Append(profile);
    // Each call gets its own copy of the calculated model, so setting it up for these holes leaves
    // the model ready for the next group.
    auto* cycle = new CCycle_Auto();
    *cycle = *model;
    SetUpHoleCycle(*cycle, *this, profile, u" ");
    AppendCycleCall(cycle, listCadres);
    const CCylinderHole& last = *call.back();
    // The operation ends over the last hole, at the safety plane or, without a setup, at the
    // approach level.
    EndX = last.x;
    EndY = last.y;
    EndZ = setup ? setup->SaftyZone.Z0 : last.z + Vrezanie;
    for (CCylinderHole* h : call) delete h;
  }
  for (CNode* n = listCadres.Head(); n; n = n->next) n->As<CCadreISO>()->pOwner = this;
}
