// Gateway: offsets, trims, crossings, points along contours and contour
// Booleans on the kernel's own planar code.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/CountedArray.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbBoolean.h"
#include "platform/kernel/MbOffset.h"

namespace {

// The vector is emptied too, so no deleted pointer can be reached through it afterwards.
void DeleteAll(std::vector<MbContour*>& v) {
  for (MbContour* c : v) delete c;
  v.clear();
}

// First message of a failed Boolean about one list: a contour that is not
// closed, failing that one that encloses no area. True when one was shown.
bool ReportBadContour(CNodeList& list) {
  // Two passes, so that an open contour anywhere in the list is named before a degenerate one that
  // stands earlier. Only one message is shown for a list.
  for (CNode* n = list.Head(); n; n = n->next)
    if (!n->As<MbContour>()->IsClosed()) {
      ShowCoreMessage(u"Ошибка булевой операции с контурами.\nОдин из контуров не замкнутый");
      return true;
    }
  for (CNode* n = list.Head(); n; n = n->next)
    if (MbContourIsDegenerate(*n->As<MbContour>(), MbPrecision::Point)) {
      ShowCoreMessage(u"Ошибка булевой операции с контурами.\nОдин из контуров вырожденный");
      return true;
    }
  return false;
}

}  // namespace

MbContour* CMathFacade::OffsetContour(MbContour* c, double d, double z, int flag, double* dropped) {
  if (!c) return nullptr;
  return OffsetCurve(c, d, z, flag, dropped);
}

MbContour* CMathFacade::OffsetCurve(MbContour* c, double d, double, int flag, double* dropped) {
  if (!c) return nullptr;
  std::vector<MbContour*> first, second;
  // The sign of d goes in as a separate flag and the distance as a magnitude: d = -2 becomes
  // distance 2 with the flag true.
  MbOffsetContour(*c, std::fabs(d), d < 0, flag, first, second, g_Tolerance, dropped);
  MbContour* r = nullptr;
  // One contour is handed out: the first of the second set, or the first of the first set when the
  // second is empty. It must leave its vector before DeleteAll runs, or the caller would get a
  // deleted contour.
  if (!second.empty()) {
    r = second.front();
    second.erase(second.begin());
  } else if (!first.empty()) {
    r = first.front();
    first.erase(first.begin());
  }
  DeleteAll(first);
  DeleteAll(second);
  RecordContour(r);
  return r;
}

void CMathFacade::OffsetContourAll(MbContour* c, double d, double, int flag, CNodeList& out) {
  if (!c) return;
  std::vector<MbContour*> first, second;
  MbOffsetContour(*c, std::fabs(d), d < 0, flag, first, second, g_Tolerance);
  // Here every piece of both sets is kept, those of the first set ahead, where OffsetCurve keeps
  // one and deletes the rest.
  for (auto* set : {&first, &second})
    for (MbContour* r : *set) {
      out.Append(r);
      RecordContour(r);
    }
}

MbContour* CMathFacade::OffsetContourAlt(MbContour* c, double d, double, bool round, double* dropped) {
  if (!c) return nullptr;
  MbContour* r = MbOffsetContourSharp(*c, d, g_Tolerance, dropped);
  // Corners are rounded for a negative d only, with the offset distance as radius: d = -3 rounds
  // with 3. It is done in place, before the contour is recorded.
  if (r && round && d < 0) RoundContourCorners(r, std::fabs(d), 0, 0);
  RecordContour(r);
  return r;
}

MbContour* CMathFacade::TrimContour(MbContour* c, double t1, double t2, bool forward) {
  // Two parameters closer than the tolerance mark no piece of the contour, so there is nothing to
  // cut out.
  if (!c || std::fabs(t1 - t2) < g_Tolerance) return nullptr;
  MbContour* r = c->Trimmed(t1, t2, forward ? 1 : -1);
  RecordContour(r);
  return r;
}

bool CMathFacade::ContoursCross(MbContour* a, MbContour* b, bool touch) {
  if (!a || !b) return false;
  std::vector<MbCrossing> xs;
  a->Intersect(*b, g_Tolerance, touch, xs);
  return !xs.empty();
}

int CMathFacade::ContourCrossParams(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& tb, bool touch) {
  if (!a || !b) return 0;
  std::vector<MbCrossing> xs;
  a->Intersect(*b, g_Tolerance, touch, xs);
  // Both lists grow together: the k-th value added to ta and the k-th added to tb belong to the
  // same crossing. Values already in the lists stay, so the returned number counts the new ones
  // only.
  for (const MbCrossing& x : xs) {
    ta.AppendDouble(x.t1);
    tb.AppendDouble(x.t2);
  }
  return static_cast<int>(xs.size());
}

void CMathFacade::ContourSelfCrossings(MbContour* c, CNodeList& out) {
  if (!c) return;
  std::vector<MbCrossing> xs;
  c->SelfIntersect(g_Tolerance, xs);
  for (const MbCrossing& x : xs) {
    // Each crossing is a new object that stays behind in the caller's list; nothing here frees it.
    CrossPoint2D* p = new CrossPoint2D;
    p->x = x.p.x;
    p->y = x.p.y;
    out.Append(p);
  }
}

void CMathFacade::ContourPointsAtStep(MbContour* c, double step, CNodeList& out, double z) {
  if (!c) return;
  double L = c->Length();
  // Written as a negation so that a length that is not a number leaves here too.
  if (!(L >= g_Tolerance)) return;
  // a step of zero or less, or one so small that the count would not fit,
  // gives the most points the count can hold rather than an overflow
  const double kMaxPoints = 1e5;
  // The half rounds to the nearest count: length 10 with step 3 gives 3.83, so 3 points. The real
  // spacing therefore differs from the step, as the points are spread evenly over the length.
  double q = step > 0 ? L / step + 0.5 : kMaxPoints;
  int n = q < kMaxPoints ? static_cast<int>(q) : static_cast<int>(kMaxPoints);
  if (n < 2) n = 2;
  bool closed = c->IsClosed();
  for (int k = 0; k < n; ++k) {
    // On a closed contour the end is the start again, so the last point stops one interval short.
    // An open one gets both its ends. Length 10 with 4 points: 0, 2.5, 5, 7.5 when closed, and 0,
    // 3.33, 6.67, 10 when open. The minimum of two keeps n - 1 above zero.
    double s = closed ? L * k / n : L * k / (n - 1);
    MbCartPoint p;
    c->PointOn(c->ParamAtLength(s), p);
    CountedPoint3D* r = new CountedPoint3D;
    r->x = p.x;
    r->y = p.y;
    r->z = z;
    out.Append(r);
  }
}

bool CMathFacade::ContourOverlaps(CContour* a, CContour* b) {
  if (!a || !b) return false;
  MbContour* ka = ToMbContour(a, 1);
  MbContour* kb = ToMbContour(b, 1);
  bool result = false;
  if (ka && kb) {
    // The kernel's answer of 1 settles it. Otherwise sample points of b are tested against a, and
    // the first one inside ends the search.
    if (ka->ContourInside(*kb, g_Tolerance) == 1) {
      result = true;
    } else {
      double t0 = ParamMid(kb), t1 = ParamMax(kb);
      for (int k = 0; k < 4 && !result; ++k) {
        double x = 0, y = 0;
        PointAtParam(kb, t0 + k * (t1 - t0) / 5, x, y);
        result = PointInContour(ka, x, y);
      }
    }
  }
  // The kernel contours were made for this test alone and are released on every path, also when
  // one conversion gave null.
  ReleaseContour(ka);
  ReleaseContour(kb);
  return result;
}

bool CMathFacade::BooleanContours(CNodeList& a, CNodeList& b, int op, CNodeList& out, bool allLoops) {
  // Null entries are refused before anything is used up: on this return the caller still owns all
  // the contours. Past this point the inputs are released whatever the Boolean gives.
  for (CNodeList* list : {&a, &b})
    for (CNode* n = list->Head(); n; n = n->next)
      if (!n->Ptr()) return false;
  std::vector<const MbContour*> va, vb;
  for (CNode* n = a.Head(); n; n = n->next) va.push_back(n->As<MbContour>());
  for (CNode* n = b.Head(); n; n = n->next) vb.push_back(n->As<MbContour>());
  // 1 is union, 2 is intersection, and any other value means difference.
  int kernelOp = op == 1 ? mbBooleanUnion : (op == 2 ? mbBooleanIntersection : mbBooleanDifference);
  std::vector<MbRegion> regions;
  bool ok = MbBooleanContours(va, vb, kernelOp, regions, g_Tolerance);
  if (!ok) {
    // Each list is reported on its own, so one failed Boolean can show two messages.
    ReportBadContour(a);
    ReportBadContour(b);
  }
  for (MbRegion& r : regions)
    for (size_t i = 0; i < r.size(); ++i) {
      // Contour 0 of a region is always handed out, the further ones only with allLoops. Those not
      // wanted are deleted here, since nobody else holds them.
      if (i == 0 || allLoops) {
        out.Append(r[i]);
        RecordContour(r[i]);
      } else {
        delete r[i];
      }
    }
  // the inputs are used up; a contour given twice (in one list or in both)
  // is deleted once
  std::vector<MbContour*> used;
  for (CNodeList* list : {&a, &b})
    for (CNode* n = list->Head(); n; n = n->next) {
      MbContour* c = n->As<MbContour>();
      if (std::find(used.begin(), used.end(), c) == used.end()) used.push_back(c);
    }
  // This comes after the Boolean and the messages, which still read the inputs.
  for (MbContour* c : used) ReleaseContour(c);
  return ok;
}

bool CMathFacade::BooleanTwoContours(MbContour* a, MbContour* b, int op, CNodeList& out, bool allLoops) {
  CNodeList la, lb;
  la.Append(a);
  lb.Append(b);
  // Once the Boolean has run, a and b are gone, on failure too. The same contour may be given as
  // both, as it is released once.
  return BooleanContours(la, lb, op, out, allLoops);
}
