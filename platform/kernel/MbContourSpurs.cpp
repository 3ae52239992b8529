// Spurs of closed contours dropped.
#include "platform/kernel/MbContourSpurs.h"

#include <cmath>
#include <vector>

#include "platform/kernel/MbBoolean.h"

namespace {

// Whether b, starting where a ends, runs back along a (or a, ending where b
// starts, back along b), within eps: they leave their common point the same
// way, and the middle and the far end of the shorter lie on the longer.
bool RunsBack(const MbCurve& a, const MbCurve& b, double eps) {
  MbVector ta, tb;
  a.Tangent(1, ta);
  b.Tangent(0, tb);
  if (Dot(ta, tb) > -0.5) return false;
  const bool bShorter = b.Length() <= a.Length();
  const MbCurve& shorter = bShorter ? b : a;
  const MbCurve& longer = bShorter ? a : b;
  MbCartPoint mid;
  shorter.PointOn(0.5, mid);
  const MbCartPoint& far = bShorter ? b.GetEnd() : a.GetStart();
  return longer.DistanceToPoint(mid) <= eps && longer.DistanceToPoint(far) <= eps;
}

// Moves the start or the end of the curve onto p (within eps of it).
void MoveEnd(MbCurve* c, bool start, const MbCartPoint& p) {
  if (c->IsStraight()) {
    auto* l = static_cast<MbLineSegment*>(c);
    if (start)
      l->SetPoints(p, l->GetEnd());
    else
      l->SetPoints(l->GetStart(), p);
  } else if (start) {
    static_cast<MbArc*>(c)->SetStartPoint(p);
  } else {
    static_cast<MbArc*>(c)->SetEndPoint(p);
  }
}

}  // namespace

int MbDropSpurs(MbContour& loop, double eps) {
  if (loop.GetSegmentsCount() < 3 || !loop.IsClosed() || MbContourIsDegenerate(loop, eps)) return 0;
  std::vector<MbCurve*> segs;
  while (loop.GetSegmentsCount() > 0) segs.push_back(loop.DetachSegment(0));
  const auto tiny = [&](const MbCurve* c) { return c->Length() <= eps; };
  int removed = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < segs.size() && !changed; ++i) {
      MbCurve* a = segs[i];
      if (tiny(a)) continue;
      // the next curve of some length: curves of none between them (a
      // Boolean leaves them at corners) turn no way
      size_t j = (i + 1) % segs.size();
      std::vector<size_t> between;
      while (j != i && tiny(segs[j])) {
        between.push_back(j);
        j = (j + 1) % segs.size();
      }
      if (j == i) break;
      MbCurve* b = segs[j];
      if (!RunsBack(*a, *b, eps)) continue;
      const MbCartPoint from = a->GetStart(), to = b->GetEnd();
      const double la = a->Length(), lb = b->Length();
      double dist = 0;
      if (std::fabs(la - lb) <= eps) {
        // out and back as far: the neighbours meet where a starts
        if (segs.size() < between.size() + 4) continue;
        MoveEnd(segs[(j + 1) % segs.size()], true, from);
        between.push_back(i);
        between.push_back(j);
      } else if (lb < la) {
        a->Trim(0, a->NearestParam(to, dist));
        MoveEnd(a, false, to);
        between.push_back(j);
      } else {
        b->Trim(b->NearestParam(from, dist), 1);
        MoveEnd(b, true, from);
        between.push_back(i);
      }
      for (size_t k : between) {
        delete segs[k];
        segs[k] = nullptr;
        ++removed;
      }
      std::vector<MbCurve*> kept;
      for (MbCurve* c : segs)
        if (c) kept.push_back(c);
      segs.swap(kept);
      changed = true;
    }
  }
  for (MbCurve* c : segs) loop.AddSegment(c);
  return removed;
}
