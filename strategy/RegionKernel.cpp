#include "strategy/RegionKernel.h"

#include <cmath>
#include <vector>

#include "core/Globals.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace region_kernel {
namespace {

CMathFacade s_math;

MbContour* Keep(MbContour* c) {
  s_math.RecordContour(c);
  return c;
}

void FreeAll(std::vector<MbContour*>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i) delete v[i];
  v.clear();
}

bool Usable(const MbContour* k) { return k && !k->IsEmpty(); }

}  // namespace

MbContour* OffsetContour(MbContour* k, double d) {
  if (!Usable(k) || !std::isfinite(d)) return nullptr;
  std::vector<MbContour*> other, main;
  MbOffsetContour(*k, d, false, 0, other, main);
  FreeAll(other);
  if (main.empty()) return nullptr;
  MbContour* r = main[0];
  FreeAll(main, 1);
  return Keep(r);
}

MbContour* OffsetContourAlt(MbContour* k, double d) {
  if (!Usable(k) || !std::isfinite(d)) return nullptr;
  MbContour* r = MbOffsetContourSharp(*k, d);
  if (r && r->IsEmpty()) {
    delete r;
    return nullptr;
  }
  return r ? Keep(r) : nullptr;
}

int OffsetContourAll(MbContour* k, double d, CNodeList& out) {
  if (!Usable(k) || !std::isfinite(d)) return 0;
  std::vector<MbContour*> other, main;
  MbOffsetContour(*k, d, false, 0, other, main);
  FreeAll(other);
  for (MbContour* c : main) out.Append(Keep(c));
  return static_cast<int>(main.size());
}

MbContour* OffsetCurve(MbContour* k, double d) { return OffsetContour(k, d); }

MbContour* TrimContour(MbContour* k, double t1, double t2, bool forward) {
  if (!Usable(k) || std::fabs(t1 - t2) < g_Tolerance) return nullptr;
  MbContour* r = k->Trimmed(t1, t2, forward ? 1 : -1);
  return r ? Keep(r) : nullptr;
}

int ContourCrossParams(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& tb, bool touch) {
  if (!Usable(a) || !Usable(b)) return 0;
  std::vector<MbCrossing> x;
  a->Intersect(*b, g_Tolerance, touch, x);
  for (const MbCrossing& c : x) {
    ta.AppendDouble(c.t1);
    tb.AppendDouble(c.t2);
  }
  return static_cast<int>(x.size());
}

int ContourCrossPoints(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& xy, bool touch) {
  if (!Usable(a) || !Usable(b)) return 0;
  std::vector<MbCrossing> x;
  a->Intersect(*b, g_Tolerance, touch, x);
  for (const MbCrossing& c : x) {
    ta.AppendDouble(c.t1);
    xy.AppendDouble(c.p.x);
    xy.AppendDouble(c.p.y);
  }
  return static_cast<int>(x.size());
}

bool ContoursCross(MbContour* a, MbContour* b) {
  if (!Usable(a) || !Usable(b)) return false;
  std::vector<MbCrossing> x;
  a->Intersect(*b, g_Tolerance, false, x);
  return !x.empty();
}

bool ContourOverlaps(MbContour* a, MbContour* b) {
  if (!Usable(a) || !Usable(b)) return false;
  return a->ContourInside(*b, g_Tolerance) >= 0;
}

int BooleanTwoContours(MbContour* a, MbContour* b, int op, CNodeList& out) {
  if (!Usable(a) || !Usable(b)) return 0;
  std::vector<MbRegion> regions;
  if (!MbBooleanContours({a}, {b}, op, regions)) return 0;
  int n = 0;
  for (MbRegion& r : regions) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (i == 0 && r[i]) {
        out.Append(Keep(r[i]));
        ++n;
      } else {
        delete r[i];
      }
    }
  }
  return n;
}

MbContour* MakeLineContour(double x1, double y1, double x2, double y2) {
  MbContour* k = new MbContour();
  k->AddSegment(new MbLineSegment(MbCartPoint(x1, y1), MbCartPoint(x2, y2)));
  return Keep(k);
}

MbContour* MakeCircle(double x, double y, double r) {
  MbContour* k = new MbContour();
  k->AddSegment(new MbArc(MbCartPoint(x, y), r));
  if (k->Orientation() < 0) k->Inverse();
  return Keep(k);
}

}  // namespace region_kernel
