/*
 * Keeps a contour as a list of owned elements: plain list passes create, copy, free, move, search
 * and flag them, while box, length, equality and containment are answered by converting the list
 * to a kernel contour through s_math, asking, and releasing the copy. Moving or removing elements
 * here does not refresh someIsSour, allIsSour or length; UpdateIsSourFlags and CalcLength do that
 * on request. The lists do not delete what they point to, so contours must be emptied with Free
 * before they are deleted.
 */
#include "core/Contour.h"

#include <cmath>

#include "core/CountedArray.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"

namespace {
CMathFacade s_math;
CNodeList* s_scratch = nullptr;

template <class F>
void ForEach(const CNodeList& l, F f) {
  // n->next is read after f returns, so f may delete the element but must not remove its node from
  // the list; RemoveIf below is the loop for that.
  for (CNode* n = l.Head(); n; n = n->next) f(n->As<CElement>());
}
}  // namespace

// Returns this so that creation can be chained, as in Clone. The lists are cleared and second is
// set to null without deleting anything, so a filled contour needs Free first or its elements are
// lost.
CContour* CContour::Init() {
  elements.Clear();
  enclosing.Clear();
  values.Clear();
  children.Clear();
  closed = taken = someIsSour = allIsSour = classified = strategyFlag = 0;
  pieceCount = 0;
  flipped = strategyFlag2 = spare = 0;
  side = 1;
  length = 0;
  zLevel = 50.0;
  byte1 = 0;
  byte2 = 1;
  kernelContour = nullptr;
  second = nullptr;
  closedByLine = 0;
  ownerValue = 0;
  ownerNode = nullptr;
  return this;
}

void CContour::DeleteElements() {
  ForEach(elements, [](CElement* e) {
    if (e) {
      e->ReleaseUnit();
      delete e;
    }
  });
  elements.Clear();
}

// Works down through children and second. Each needs its own Free before delete, as the class
// declares no destructor to release elements. The contours in enclosing belong to others and are
// only dropped from the list.
void CContour::Free() {
  DeleteElements();
  for (CNode* n = children.Head(); n; n = n->next) {
    CContour* c = n->As<CContour>();
    if (c) {
      c->Free();
      delete c;
    }
  }
  if (second) {
    second->Free();
    delete second;
    second = nullptr;
  }
  enclosing.Clear();
  values.Clear();
  children.Clear();
}

// Elements are cloned, but enclosing receives the same contour pointers as the source. Children,
// second and kernelContour are not carried over, so the two never own the same contour; side and
// length also stay at their Init values, 1 and 0.
CContour* CContour::Clone() const {
  CContour* c = (new CContour)->Init();
  ForEach(elements, [&](CElement* e) { c->elements.Append(e->Clone()); });
  c->enclosing.AppendList(enclosing);
  c->values.AppendDoubles(values);
  c->closed = closed;
  c->taken = taken;
  c->allIsSour = allIsSour;
  c->classified = classified;
  c->pieceCount = pieceCount;
  c->strategyFlag2 = strategyFlag2;
  c->spare = spare;
  c->zLevel = zLevel;
  c->closedByLine = closedByLine;
  c->ownerValue = ownerValue;
  c->ownerNode = ownerNode;
  return c;
}

CContour* CContour::AppendCopy(const CContour* other) {
  // Appending a contour to itself would walk a list that grows with each step and never reach its
  // end.
  if (!other || other == this) return this;
  ForEach(other->elements, [&](CElement* e) { elements.Append(e->Clone()); });
  return this;
}

CElement* CContour::ElementAt(int index) const {
  CNode* n = elements.FindNodeByIndex(index);
  return n ? n->As<CElement>() : nullptr;
}

// On an empty contour this getter and the next three leave the arguments untouched, so the caller
// must preset them or check Count.
void CContour::GetStartPoint(double& x, double& y) const {
  if (!elements.Head()) return;
  CElement* e = elements.Head()->As<CElement>();
  x = e->sx;
  y = e->sy;
}

void CContour::GetEndPoint(double& x, double& y) const {
  if (!elements.Tail()) return;
  CElement* e = elements.Tail()->As<CElement>();
  x = e->ex;
  y = e->ey;
}

void CContour::GetStartPoint3D(double& x, double& y, double& z) const {
  if (!elements.Head()) return;
  CElement* e = elements.Head()->As<CElement>();
  x = e->sx;
  y = e->sy;
  z = e->sz;
}

void CContour::GetEndPoint3D(double& x, double& y, double& z) const {
  if (!elements.Tail()) return;
  CElement* e = elements.Tail()->As<CElement>();
  x = e->ex;
  y = e->ey;
  z = e->ez;
}

// Needs at least one element: the head is used without a test.
void CContour::GetStartPointUnchecked(double& x, double& y) const {
  CElement* e = elements.Head()->As<CElement>();
  x = e->sx;
  y = e->sy;
}

namespace {
bool HasGeometry(const CElement* e) { return e->type == 'L' || e->type == 'A' || e->type == 'C'; }
}  // namespace

// Elements of types other than 'L', 'A' and 'C' are skipped. With none of these three the result
// is 0, which the caller cannot tell from a real angle of 0.
double CContour::StartTangent() const {
  for (CNode* n = elements.Head(); n; n = n->next)
    if (HasGeometry(n->As<CElement>())) return n->As<CElement>()->StartTangent();
  return 0;
}

double CContour::EndTangent() const {
  for (CNode* n = elements.Tail(); n; n = n->prev)
    if (HasGeometry(n->As<CElement>())) return n->As<CElement>()->EndTangent();
  return 0;
}

bool CContour::HasVertexAt(double x, double y) const {
  for (CNode* n = elements.Head(); n; n = n->next)
    if (SamePoint2D(n->As<CElement>()->sx, n->As<CElement>()->sy, x, y)) return true;
  // In a connected chain each end is the next element's start, so only the last end is still
  // untested; it matters when the chain is open.
  CNode* t = elements.Tail();
  return t && SamePoint2D(t->As<CElement>()->ex, t->As<CElement>()->ey, x, y);
}

// On equal distances the first element wins. An empty contour, or one whose starts all lie 1e9 or
// farther away, returns 0 and leaves both flags unset.
int CContour::NearestElementStart(double x, double y, unsigned char* isSour, unsigned char* prevIsSour) const {
  double best = 1e9;
  int idx = 0, i = 0;
  CNode* bestNode = nullptr;
  for (CNode* n = elements.Head(); n; n = n->next, ++i) {
    CElement* e = n->As<CElement>();
    double d = Distance2D(e->sx, e->sy, x, y);
    if (d < best) {
      best = d;
      idx = i;
      bestNode = n;
    }
  }
  if (bestNode) {
    if (isSour) *isSour = bestNode->As<CElement>()->isSour;
    // Treats the chain as closed: before the first element comes the last. With four elements and
    // the nearest start at index 0, prevIsSour comes from index 3.
    CNode* p = bestNode->prev ? bestNode->prev : elements.Tail();
    if (prevIsSour) *prevIsSour = p->As<CElement>()->isSour;
  }
  return idx;
}

int CContour::NearestIsSourStart(double x, double y) const {
  double best = 1e9;
  int idx = 0, i = 0;
  for (CNode* n = elements.Head(); n; n = n->next, ++i) {
    CElement* e = n->As<CElement>();
    // Skipped elements still advance i, so the result is an index into the whole contour. It is 0
    // both for a match at the first element and for no match.
    if (!e->isSour) continue;
    double d = Distance2D(e->sx, e->sy, x, y);
    if (d < best) {
      best = d;
      idx = i;
    }
  }
  return idx;
}

// Sets element only when some length is above 0; otherwise the caller's pointer stays as it was
// and the index is 0.
int CContour::LongestElement(CElement*& element) const {
  double best = 0;
  int idx = 0, i = 0;
  for (CNode* n = elements.Head(); n; n = n->next, ++i) {
    double l = n->As<CElement>()->Length();
    if (l > best) {
      best = l;
      idx = i;
      element = n->As<CElement>();
    }
  }
  return idx;
}

void CContour::ToColoredPoints(CNodeList& points, std::int32_t rapidColour, std::int32_t feedColour) const {
  for (CNode* n = elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    const std::int32_t colour = e->isSour ? rapidColour : feedColour;
    // Shared corners are written twice, so that each pair of points has one colour: three elements
    // give six points.
    for (int end = 0; end < 2; ++end) {
      CountedPoint3D* r = new CountedPoint3D;
      r->x = end ? e->ex : e->sx;
      r->y = end ? e->ey : e->sy;
      r->z = end ? e->ez : e->sz;
      r->tag = colour;
      points.Append(r);
    }
  }
}

void CContour::StartPointsToList(CNodeList& points) const {
  int i = 0;
  for (CNode* n = elements.Head(); n; n = n->next, ++i) {
    CElement* e = n->As<CElement>();
    CountedPoint3D* r = new CountedPoint3D;
    r->x = e->sx;
    r->y = e->sy;
    r->z = e->sz;
    r->tag = i;
    points.Append(r);
  }
}

void CContour::CacheElementPoints() {
  ForEach(elements, [](CElement* e) { e->CachePoints(); });
}

void CContour::Move(double dx, double dy, double dz) {
  ForEach(elements, [&](CElement* e) { e->Move(dx, dy, dz); });
}

void CContour::MoveKeepLevel(double dx, double dy, double dz, double level) {
  ForEach(elements, [&](CElement* e) { e->MoveKeepLevel(dx, dy, dz, level); });
}

void CContour::Rotate(double cx, double cy, double c, double s) {
  ForEach(elements, [&](CElement* e) { e->Rotate(cx, cy, c, s); });
}

// Both steps are needed to keep the chain connected: A-B, B-C first becomes B-A, C-B, and
// reversing the list then gives C-B, B-A.
void CContour::Reverse() {
  ForEach(elements, [](CElement* e) { e->Reverse(); });
  elements.Reverse();
}

namespace {
template <class P>
void RemoveIf(CNodeList& l, P pred) {
  for (CNode* n = l.Head(); n;) {
    // Taken before the removal, because the node n may be gone afterwards.
    CNode* next = n->next;
    CElement* e = n->As<CElement>();
    if (pred(e)) {
      l.Remove(e);
      e->ReleaseUnit();
      delete e;
    }
    n = next;
  }
}
}  // namespace

void CContour::RemoveDegenerate() {
  RemoveIf(elements, [](CElement* e) { return e->IsDegenerate(); });
}

void CContour::RemoveIsSour() {
  RemoveIf(elements, [](CElement* e) { return e->isSour != 0; });
}

// An empty contour ends with someIsSour 0 and allIsSour 1; one with both kinds of element ends
// with 1 and 0.
void CContour::UpdateIsSourFlags() {
  someIsSour = 0;
  allIsSour = 1;
  ForEach(elements, [&](CElement* e) {
    if (e->isSour) someIsSour = 1;
    else allIsSour = 0;
  });
}

void CContour::SetAllIsSour() {
  ForEach(elements, [](CElement* e) { e->isSour = 1; });
  someIsSour = allIsSour = 1;
}

void CContour::ClearAllIsSour() {
  ForEach(elements, [](CElement* e) { e->isSour = 0; });
  someIsSour = allIsSour = 0;
}

// Reads the elements and not the allIsSour field, so it holds even when that field is out of date.
// True for an empty contour.
bool CContour::AllIsSour() const {
  for (CNode* n = elements.Head(); n; n = n->next)
    if (!n->As<CElement>()->isSour) return false;
  return true;
}

void CContour::MarkAsLink() {
  ForEach(elements, [](CElement* e) { e->markLink = 1; });
}

void CContour::MarkAsPass() {
  ForEach(elements, [](CElement* e) { e->markPass = 1; });
}

void CContour::MarkEntryDescent() {
  if (!elements.Tail()) return;
  double lastZ = elements.Tail()->As<CElement>()->ez;
  // Compares each start with the final Z, above or below alike. If the last element ends at -5,
  // elements starting at 10 and 2 get 1 and one starting at -5 gets 0, overwriting earlier marks.
  ForEach(elements, [&](CElement* e) { e->markDescent = std::fabs(e->sz - lastZ) >= g_Tolerance ? 1 : 0; });
}

void CContour::SetElementsRef(void* r) {
  ForEach(elements, [&](CElement* e) { e->ref = r; });
}

bool CContour::IsFlat() const {
  if (!elements.Head()) return false;
  double z0 = elements.Head()->As<CElement>()->sz;
  for (CNode* n = elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    // Only end heights are compared with the first start, since in a connected chain they are also
    // the next starts. Written as a negated <= so that a NaN height counts as not flat.
    if (e->plane != 0 || !(std::fabs(e->ez - z0) <= 30 * g_Tolerance)) return false;
  }
  return true;
}

// Compares pairs in list order and ignores positions, so equal shapes in different places match,
// while the same contour started at another element may not.
bool CContour::SameRadiiAndDirs(const CContour* o) const {
  if (o == this) return true;
  if (!o || o->Count() != Count()) return false;
  for (CNode *a = elements.Head(), *b = o->elements.Head(); a && b; a = a->next, b = b->next) {
    CElement* x = a->As<CElement>();
    CElement* y = b->As<CElement>();
    if (x->direction != y->direction || !(std::fabs(x->radius - y->radius) < g_Tolerance)) return false;
  }
  return true;
}

bool CContour::SameIsSourFlags(const CContour* o) const {
  if (o == this) return true;
  if (!o || o->Count() != Count()) return false;
  for (CNode *a = elements.Head(), *b = o->elements.Head(); a && b; a = a->next, b = b->next)
    if (a->As<CElement>()->isSour != b->As<CElement>()->isSour) return false;
  return true;
}

// ------------------------------------------------------------------ kernel tests

bool CContour::Equals(const CContour* other) {
  if (other == this) return true;
  if (!other) return false;
  // Both copies are made with orientation 1, so the direction in which each contour was drawn does
  // not affect the comparison.
  MbContour* a = s_math.ToMbContour(this, 1);
  MbContour* b = s_math.ToMbContour(const_cast<CContour*>(other), 1);
  bool r = s_math.ContoursEqual(a, b);
  s_math.ReleaseContour(a);
  s_math.ReleaseContour(b);
  return r;
}

// Mind the argument order: both X limits come first, then both Y limits.
void CContour::GetBox(double& minX, double& maxX, double& minY, double& maxY) {
  MbContour* k = s_math.ToMbContour(this, 1);
  s_math.ContourBox(k, minX, maxX, minY, maxY);
  s_math.ReleaseContour(k);
}

bool CContour::TestShape() {
  MbContour* k = s_math.ToMbContour(this, 1);
  bool r = s_math.TestContourShape(k);
  s_math.ReleaseContour(k);
  return r;
}

double CContour::CalcLength() {
  MbContour* k = s_math.ToMbContour(this, 1);
  // The stored length is a snapshot; later edits do not change it until this is called again.
  length = s_math.ContourLength(k);
  s_math.ReleaseContour(k);
  return length;
}

bool CContour::ClassifyPointMb(MbContour* k, double x, double y, int mode) {
  if (!k) return false;
  double d = s_math.DistanceToContour(k, x, y);
  // Being on the contour takes both a distance below g_Tolerance and the kernel's own agreement. A
  // point inside but only half a tolerance from the edge therefore fails mode 0 and passes mode 2.
  bool on = d < g_Tolerance && s_math.PointOnContour(k, x, y);
  switch (mode) {
    case 0: return d > g_Tolerance && s_math.PointInContour(k, x, y);
    case 1: return on;
    case 2: return on || s_math.PointInContour(k, x, y);
    default: return false;
  }
}

bool CContour::ClassifyPoint(double x, double y, int mode) {
  MbContour* k = s_math.ToMbContour(this, 1);
  bool r = ClassifyPointMb(k, x, y, mode);
  s_math.ReleaseContour(k);
  return r;
}

bool CContour::Contains(const CContour* other, bool& nearFlag) {
  if (!other) return false;
  MbContour* a = s_math.ToMbContour(this, 1);
  MbContour* b = s_math.ToMbContour(const_cast<CContour*>(other), 1);
  bool r = s_math.ContourInContour(a, b, false);
  // nearFlag is raised here but never lowered, so the caller must set it to false beforehand.
  if (r && s_math.ContoursNear(a, b, 1e-4, true)) nearFlag = true;
  s_math.ReleaseContour(a);
  s_math.ReleaseContour(b);
  return r;
}

bool CContour::AllPointsInside(const CContour* other, bool strict) {
  if (!other) return false;
  // One kernel copy serves all the points, instead of a new conversion for each.
  MbContour* k = s_math.ToMbContour(this, 1);
  bool r = AllPointsInsideMb(k, other, strict);
  s_math.ReleaseContour(k);
  return r;
}

bool CContour::AllPointsInsideMb(MbContour* k, const CContour* other, bool strict) {
  if (!other) return false;
  bool r = true;
  // Tests only the start point of each element, not the spans between, and stops at the first
  // failure. An empty other gives true, a null one false.
  for (CNode* n = other->elements.Head(); n && r; n = n->next)
    r = ClassifyPointMb(k, n->As<CElement>()->sx, n->As<CElement>()->sy, strict ? 0 : 2);
  return r;
}

CContour* CContour::Rebuild() {
  // One height, taken from the first element's start or 0 when there is none, is passed on for the
  // whole rebuilt contour.
  double z = elements.Head() ? elements.Head()->As<CElement>()->sz : 0.0;
  MbContour* k = s_math.RebuildContour(s_math.ToMbContour(this, 1));
  CContour* c = s_math.FromMbContour(k, z);
  s_math.ReleaseContour(k);
  return c;
}

void CContour::GetCentroid(double& x, double& y) {
  MbContour* k = s_math.ToMbContour(this, 1);
  s_math.ContourCentroid(k, x, y);
  s_math.ReleaseContour(k);
}

// Gives its answer in one of two ways. With a line or arc present it returns the kernel's integral
// value and leaves radius alone; otherwise it stores the first element's radius and returns 0. A
// lone 'C' of radius 5 sets radius to 5 and returns 0.
double CContour::GetCircleRadius(double& radius) {
  bool lineOrArc = false;
  ForEach(elements, [&](CElement* e) { lineOrArc = lineOrArc || e->type == 'L' || e->type == 'A'; });
  if (!lineOrArc) {
    if (elements.Head()) radius = elements.Head()->As<CElement>()->radius;
    return 0;
  }
  MbContour* k = s_math.ToMbContour(this, 1);
  double v = s_math.ContourIntegralValue(k);
  s_math.ReleaseContour(k);
  return v;
}

// Made on first use and then shared by all callers, so entries left by one are seen by the next.
// Callers must not delete it.
CNodeList* GetScratchContourList() {
  if (!s_scratch) s_scratch = new CNodeList;
  return s_scratch;
}

void FreeScratchContourList() {
  if (!s_scratch) return;
  // Clear drops the entries without deleting them, so whoever owns the listed contours must free
  // them separately. The null set below lets the next request make a new list.
  s_scratch->Clear();
  delete s_scratch;
  s_scratch = nullptr;
}
