/*
 * Turns a matched hole profile into vertical moves along the hole's axis. The profile gives
 * centre, bottom and depth; the trajectory record is made anew before any value is read from it.
 * Passes are counted first and emitted afterwards, so that the final one is known and can be
 * forced to the bottom. Each feed move starts where the rapid before it ended.
 */
#include "strategy/HoleTrajectory.h"

#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/CycleAuto.h"
#include "setup/SPID.h"
#include "strategy/CycleProfile.h"

namespace {

void Line(CContour* c, double x, double y, double z1, double z2, bool rapid) {
  c->elements.Append((new CElement)->Init(x, y, z1, x, y, z2, 'L', rapid ? 1 : 0));
}

// A zero-length element that carries data instead of motion: the caller stores the feed or the
// pause in it after appending.
void Point(CContour* c, double x, double y, double z, char type) {
  c->elements.Append((new CElement)->Init(x, y, z, x, y, z, type, 0));
}

}  // namespace

CContour* BuildDrillingPath(CCycle_Auto& cycle) {
  if (!cycle.isEnabled || !cycle.pProfile || !cycle.pProfile->outer) return nullptr;
  const CContour* outline = cycle.pProfile->outer;
  if (outline->Count() != 2 || outline->ElementAt(0)->type != 'A') return nullptr;
  const CElement* arc = outline->ElementAt(0);
  const double cx = arc->cx, cy = arc->cy;
  const double D = outline->zLevel;
  const double zb = arc->sz, zt = zb + D;

  ReadUniversalDrillingParams(cycle);
  auto value = [&](const char* name) { return CycleTrajectoryValue(cycle, name); };
  const double fwrk = value("_FWRK");
  cycle.F = fwrk;
  // A first depth under 0.01 means the whole hole in one pass; the record is updated to match.
  double d0 = value("_DEPZ");
  if (d0 < 0.01) {
    d0 = D;
    if (double* v = cycle.pFeature->trajectory->FindVariable("_DEPZ")) *v = D;
  }
  if (d0 > D - 1e-6) d0 = D;
  const bool chipRemoval = static_cast<int>(value("_CHIP") + 1e-6) != 0;
  const double ptop = value("_PTOP"), pbot = value("_PBOT"), gap = value("_GAPZ");
  const double q = value("_KOFZ"), minDepth = value("_MDEP");
  const double a = cycle.dVrez;
  CSPID* setup = GetSPID();
  const double z0 = setup ? setup->SaftyZone.Z0 : 0.0;
  const double H = std::max({z0, zt + a, zt + gap});

  // Pass depths: the first d0, then reduced by q each pass, never below the
  // minimum. A depth that does not advance would never reach the bottom.
  auto passDepth = [&](int k) {
    double d = d0;
    for (int i = 0; i < k; ++i) d *= q;
    return std::max(minDepth, d);
  };
  // With D = 10, d0 = 4, q = 0.5 and a minimum of 1 the passes are 4, 2, 1, 1, 1, 1, so N = 6.
  int N = 1;
  double sum = d0;
  constexpr int kMaxPasses = 10000;
  while (sum < D - 1e-6 && N < kMaxPasses) {
    const double d = passDepth(N);
    // Without a minimum, shrinking depths can fade to nothing; counting stops and the last pass
    // takes all that remains.
    if (!(d > 1e-6)) break;
    sum += d;
    ++N;
  }
  if (sum < D - 1e-6) N = std::max(N, 1);

  CContour* path = (new CContour)->Init();
  Line(path, cx, cy, H, zt + a, true);
  if (fwrk > 0.01) {
    Point(path, cx, cy, zt + a, 'F');
    path->elements.Tail()->As<CElement>()->feed = fwrk;
  }
  double z = zt;
  for (int j = 0; j < N; ++j) {
    if (chipRemoval && j > 0) Line(path, cx, cy, zt + a, z + a, true);
    const bool last = j == N - 1;
    // The last pass always ends at the bottom.
    const double J = last ? zb : std::max(z - passDepth(j), zb);
    // Must equal the height the preceding rapid reached: a above the old depth after chip removal,
    // gap above it after chip breaking.
    const double from = j == 0 ? zt + a : chipRemoval ? z + a : z + gap;
    Line(path, cx, cy, from, J, false);
    if (last) {
      if (pbot > 0.001) {
        Point(path, cx, cy, J, 'P');
        path->elements.Tail()->As<CElement>()->radius = pbot;
      }
      Line(path, cx, cy, J, H, true);
    } else {
      Line(path, cx, cy, J, chipRemoval ? zt + a : J + gap, true);
      if (ptop > 0.001) {
        Point(path, cx, cy, J, 'P');
        path->elements.Tail()->As<CElement>()->radius = ptop;
      }
    }
    z = J;
  }
  return path;
}
