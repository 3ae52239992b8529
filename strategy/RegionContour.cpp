/*
 * Builds contours as ordered lists of lines and arcs, reorders, splits and extends them, and
 * converts them to and from the platform kernel's contours. List order is the direction of travel,
 * so the start functions just rotate the list and presume a closed contour. Leads attach to the
 * current first or last element and take over its height and isSour flag. For tests on many pairs,
 * loose boxes can rule a meeting out but not prove one, while KernelCopies keeps one converted
 * shape per contour address until it is forgotten or the set ends.
 */
#include "strategy/RegionContour.h"

#include <algorithm>
#include <cmath>

#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "platform/kernel/MbContour.h"

namespace region_contour {
namespace {
CMathFacade s_math;

CElement* El(CNode* n) { return n ? n->As<CElement>() : nullptr; }
}  // namespace

CContour* NewContour() {
  CContour* c = (new CContour)->Init();
  c->pieceCount = 1;
  return c;
}

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

CContour* CopyContour(const CContour* c) {
  if (!c) return nullptr;
  CContour* r = c->Clone();
  r->pieceCount = 1;
  r->ownerNode = c->ownerNode;
  return r;
}

void FreeContourList(CNodeList& list) {
  for (CNode* n = list.Head(); n; n = n->next) FreeContour(n->As<CContour>());
  list.Clear();
}

KernelCopies::~KernelCopies() {
  for (auto& entry : copies_) s_math.ReleaseContour(entry.second);
}

// The set owns the result, so callers must not release it. The key is the address alone: without
// Forget, a contour edited in place, or a new one allocated at a freed address, would get the old
// shape.
MbContour* KernelCopies::Of(CContour* c) {
  if (!c) return nullptr;
  auto found = copies_.find(c);
  if (found != copies_.end()) return found->second;
  MbContour* k = s_math.ToMbContour(c, 1);
  copies_.emplace(c, k);
  return k;
}

void KernelCopies::Forget(const CContour* c) {
  auto found = copies_.find(c);
  if (found == copies_.end()) return;
  s_math.ReleaseContour(found->second);
  copies_.erase(found);
}

// Example: a quarter arc round (0,0) with radius 5 from (5,0) to (0,5) gives -5..5 on both axes,
// though the arc itself fills 0..5. Too large a box costs an extra exact test; too small a one
// would hide a crossing.
LooseBox LooseBoxOf(const CContour* c) {
  // the kernel arc's box holds its ends and the points of its circle at
  // the axes' directions: within the ends and the whole circle's box
  LooseBox b;
  if (!c) return b;
  auto include = [&b](double x, double y, double r) {
    // Once false, the flag stays false, whatever finite values follow.
    b.finite = b.finite && std::isfinite(x) && std::isfinite(y) && std::isfinite(r);
    b.minX = std::min(b.minX, x - r), b.maxX = std::max(b.maxX, x + r);
    b.minY = std::min(b.minY, y - r), b.maxY = std::max(b.maxY, y + r);
    b.any = true;
  };
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = El(n);
    if (!e || (e->type != 'L' && e->type != 'A' && e->type != 'C')) continue;
    include(e->sx, e->sy, 0);
    include(e->ex, e->ey, 0);
    if (e->type != 'L') include(e->cx, e->cy, std::fabs(e->radius));
  }
  return b;
}

namespace {
// Box gap beyond `gap` plus a margin over the rounding of the coordinates.
bool BoxGapBeyond(const LooseBox& b, double left, double right, double bottom, double top, double gap) {
  // Example: for a box 0..10 on both axes and gap 2, the margin is 1e-6 * 21, so the other box
  // must start beyond 12.000021. Doubtful cases thus count as not apart.
  const double reach = gap + 1e-6 * (1 + std::fabs(b.minX) + std::fabs(b.maxX) + std::fabs(b.minY) + std::fabs(b.maxY));
  return left > b.maxX + reach || right < b.minX - reach || bottom > b.maxY + reach || top < b.minY - reach;
}
}  // namespace

bool LooseBoxesApart(const LooseBox& a, const LooseBox& b, double gap) {
  // False means "not proven apart", so the caller still has to test exactly. This comes before the
  // empty check because a box with non-finite values says nothing.
  if (!a.finite || !b.finite) return false;
  if (!a.any || !b.any) return true;  // an empty copy meets nothing
  // The helper scales its margin by the first box alone; b's coordinates are added to the gap here
  // so that their rounding is covered too.
  return BoxGapBeyond(a, b.minX, b.maxX, b.minY, b.maxY, gap + 1e-6 * (1 + std::fabs(b.minX) + std::fabs(b.maxX) +
                                                                      std::fabs(b.minY) + std::fabs(b.maxY)));
}

bool KernelCopies::Apart(const CContour* c, const MbContour* k, double gap) {
  // Unlike an element-less c, an empty or null k yields false, which leaves the decision to the
  // caller.
  if (!c || !k || k->IsEmpty()) return false;
  const LooseBox b = LooseBoxOf(c);
  if (!b.finite) return false;
  if (!b.any) return true;  // no segment: the copy is empty and meets nothing
  const MbRect& r = k->GetBox();
  return BoxGapBeyond(b, r.left, r.right, r.bottom, r.top, gap);
}

CContour* ToOwn(MbContour* k, double z) {
  CContour* c = s_math.FromMbContour(k, z);
  if (c) {
    c->pieceCount = 1;
    c->zLevel = z;
  }
  return c;
}

CElement* AddLine(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2,
                  unsigned char isSour) {
  CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', isSour);
  c->elements.Append(e);
  return e;
}

// Unlike AddLine, this does not put the element into a contour; the caller must insert it or
// delete it. A positive dir is clockwise.
CElement* NewArc(double cx, double cy, double r, double sx, double sy, double ex, double ey, double z, int dir,
                 unsigned char isSour) {
  CElement* e = (new CElement)->Init(sx, sy, z, ex, ey, z, 'A', isSour);
  e->cx = cx;
  e->cy = cy;
  e->cz = z;
  e->radius = r;
  e->direction = dir;
  return e;
}

// Counts the places where an isSour element follows one without it. Beginning with prev at the
// tail joins a run across the list's seam: flags 1,0,1,1 have one such place, so one chain.
int OpenChainCount(const CContour* c) {
  int n = c->Count();
  if (n == 0) return 0;
  int sour = 0, starts = 0;
  CNode* prev = c->elements.Tail();
  for (CNode* p = c->elements.Head(); p; prev = p, p = p->next) {
    if (El(p)->isSour) {
      ++sour;
      if (!El(prev)->isSour) ++starts;
    }
  }
  if (sour == 0) return 0;
  // A contour that is isSour throughout has no such change of flag, so the loop finds no start.
  if (sour == n) return 1;
  return starts;
}

// Compares just the two ends, in XY; height differences and gaps between inner elements go
// unnoticed.
bool IsClosed(const CContour* c) {
  if (c->Count() == 0) return false;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  c->GetStartPoint(sx, sy);
  c->GetEndPoint(ex, ey);
  return SamePoint2D(sx, sy, ex, ey);
}

bool CloseWithLine(CContour* c) {
  if (c->Count() == 0) return false;
  double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
  c->GetStartPoint3D(sx, sy, sz);
  c->GetEndPoint3D(ex, ey, ez);
  if (SamePoint2D(sx, sy, ex, ey)) return true;
  if (Distance2D(sx, sy, ex, ey) <= 1e-4) {
    // Taking the tail's flag keeps OpenChainCount unchanged by the closing line.
    AddLine(c, ex, ey, ez, sx, sy, sz, El(c->elements.Tail())->isSour);
    c->closedByLine = 1;
    return true;
  }
  return false;
}

// Moves the head to the tail index times: A B C D with index 2 becomes C D A B. Index 0 or one out
// of range changes nothing.
void StartAt(CContour* c, int index) {
  int n = c->Count();
  if (index <= 0 || index >= n) return;
  for (int i = 0; i < index; ++i) {
    CElement* e = El(c->elements.Head());
    c->elements.RemoveAt(0);
    c->elements.Append(e);
  }
}

// Flags 0,1,1,0 match at index 3 and become 0,0,1,1, so a single stock-side run ends up at the
// tail. With all flags equal the order stays.
void StartAfterIsSour(CContour* c) {
  int i = 0;
  CNode* prev = c->elements.Tail();
  for (CNode* p = c->elements.Head(); p; prev = p, p = p->next, ++i) {
    if (!El(p)->isSour && El(prev)->isSour) {
      // Return at once: the rotation relinks the nodes this loop is walking.
      StartAt(c, i);
      return;
    }
  }
}

void StartAtLongestMidpoint(CContour* c) {
  if (c->Count() == 0) return;
  CElement* longest = nullptr;
  int idx = c->LongestElement(longest);
  if (!longest) return;
  double mx = 0, my = 0;
  longest->MidPoint(mx, my);
  CElement* second = longest->SplitAt(mx, my);
  if (!second) {
    StartAt(c, idx);
    return;
  }
  // Insert before rotating: if the longest is the last of 4 elements, idx + 1 is 4, which StartAt
  // accepts only because the count is now 5. The contour then starts with the second half and ends
  // with the first.
  c->elements.InsertAfterIndex(idx, second);
  StartAt(c, idx + 1);
}

// Chains grow at their end only, and elements are not reversed. Given (1,0)-(2,0) followed by
// (0,0)-(1,0), a false startFlag finds the second as free start and makes one chain; true begins
// with the first and makes two.
void SplitIntoChains(CContour* c, CNodeList& chains, bool startFlag) {
  CNodeList rest;
  rest.AppendList(c->elements);
  c->elements.Clear();
  while (!rest.IsEmpty()) {
    // Kept as the start when the search finds no free one, as in a closed loop.
    CElement* first = El(rest.Head());
    if (!startFlag) {
      // an element whose start no other element ends at
      for (CNode* p = rest.Head(); p; p = p->next) {
        bool joined = false;
        for (CNode* q = rest.Head(); q && !joined; q = q->next)
          joined = q != p && SamePoint2DTol(El(q)->ex, El(q)->ey, El(p)->sx, El(p)->sy, 1e-4);
        if (!joined) {
          first = El(p);
          break;
        }
      }
    }
    rest.Remove(first);
    CContour* chain = NewContour();
    chain->zLevel = c->zLevel;
    chain->elements.Append(first);
    bool grown = true;
    while (grown) {
      grown = false;
      CElement* last = El(chain->elements.Tail());
      for (CNode* p = rest.Head(); p; p = p->next) {
        if (SamePoint2DTol(El(p)->sx, El(p)->sy, last->ex, last->ey, 1e-4)) {
          CElement* e = El(p);
          // The scan must stop after this move, since the element's next link no longer leads
          // through rest.
          rest.Remove(e);
          chain->elements.Append(e);
          grown = true;
          break;
        }
      }
    }
    chains.Append(chain);
  }
}

void KeepFirstHalf(CContour* c) {
  // Rounds down: 5 elements leave 2, and a single one leaves an empty contour.
  int from = static_cast<int>(c->Count() * 0.5 + g_Tolerance);
  while (c->Count() > from && c->Count() > 0) {
    CElement* e = El(c->elements.Tail());
    c->elements.Remove(e);
    delete e;
  }
}

// End points are not tested themselves; each is normally the next element's start, so the last end
// of an open contour goes unchecked.
bool Covers(CContour* c, const CContour* other) {
  if (!other || other->Count() == 0) return false;
  for (CNode* p = other->elements.Head(); p; p = p->next) {
    double mx = 0, my = 0;
    El(p)->MidPoint(mx, my);
    if (!c->ClassifyPoint(El(p)->sx, El(p)->sy, 1) || !c->ClassifyPoint(mx, my, 1)) return false;
  }
  return true;
}

namespace {
// Quarter arc of radius r that ends (lead-in) or starts (lead-out) at P with
// the tangent angle a (radians); dir +1 clockwise, -1 counter-clockwise.
CElement* QuarterArc(double px, double py, double z, double r, double a, int dir, bool endsAtP,
                     unsigned char isSour) {
  // the centre lies left of the tangent for a counter-clockwise turn
  double nx = -std::sin(a), ny = std::cos(a);
  if (dir > 0) {
    nx = -nx;
    ny = -ny;
  }
  // Example: P (0,0), r 2, a 0, dir -1 puts the centre at (0,2) and P at -90 degrees on the
  // circle. A lead-in steps back to -180 and starts at (-2,2); a lead-out steps on to 0 and ends
  // at (2,2).
  double cx = px + r * nx, cy = py + r * ny;
  double th = std::atan2(py - cy, px - cx);
  // counter-clockwise motion increases the angle
  double sweep = dir > 0 ? -g_Pi / 2 : g_Pi / 2;
  double other = endsAtP ? th - sweep : th + sweep;
  double ox = cx + r * std::cos(other), oy = cy + r * std::sin(other);
  if (endsAtP) return NewArc(cx, cy, r, ox, oy, px, py, z, dir, isSour);
  return NewArc(cx, cy, r, px, py, ox, oy, z, dir, isSour);
}
}  // namespace

// The caller owns the arc until it is inserted; an empty contour or a radius below the tolerance
// gives null.
CElement* MakeLeadInArc(CContour* c, double radius, double angle, int side) {
  if (c->Count() == 0 || radius < g_Tolerance) return nullptr;
  CElement* f = El(c->elements.Head());
  return QuarterArc(f->sx, f->sy, f->sz, radius, angle * g_Pi / 180.0, side, true, f->isSour);
}

CElement* MakeLeadOutArc(CContour* c, double radius, double angle, int side) {
  if (c->Count() == 0 || radius < g_Tolerance) return nullptr;
  CElement* l = El(c->elements.Tail());
  // The sign flips here: side 1 turns clockwise on the way in and counter-clockwise on the way
  // out.
  return QuarterArc(l->ex, l->ey, l->ez, radius, angle * g_Pi / 180.0, -side, false, l->isSour);
}

void InsertLeadInArc(CContour* c, double radius, double angle, int side) {
  if (CElement* e = MakeLeadInArc(c, radius, angle, side)) c->elements.InsertBefore(0, e);
}

void AppendLeadOutArc(CContour* c, double radius, double angle, int side) {
  if (CElement* e = MakeLeadOutArc(c, radius, angle, side)) c->elements.Append(e);
}

// Each lead becomes the new head, so call order matters: for line, arc, contour, insert the arc
// first. The angle is the travel direction: length 5 at 90 degrees before (10,0) starts at
// (10,-5).
void InsertLeadInLine(CContour* c, double length, double angle) {
  if (c->Count() == 0 || length < g_Tolerance) return;
  CElement* f = El(c->elements.Head());
  double a = angle * g_Pi / 180.0;
  CElement* e = (new CElement)->Init(f->sx - length * std::cos(a), f->sy - length * std::sin(a), f->sz, f->sx,
                                     f->sy, f->sz, 'L', f->isSour);
  c->elements.InsertBefore(0, e);
}

void AppendLeadOutLine(CContour* c, double length, double angle) {
  if (c->Count() == 0 || length < g_Tolerance) return;
  CElement* l = El(c->elements.Tail());
  double a = angle * g_Pi / 180.0;
  AddLine(c, l->ex, l->ey, l->ez, l->ex + length * std::cos(a), l->ey + length * std::sin(a), l->ez, l->isSour);
}

double StartZ(const CContour* c, double fallback) {
  if (c->Count() == 0) return fallback;
  return El(c->elements.Head())->sz;
}

}  // namespace region_contour
