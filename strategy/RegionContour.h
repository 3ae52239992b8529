#pragma once
// Contour helpers of the region-clearing code: building elements, choosing a
// contour's start, closing, chains, leads, and the region marks the clearing
// schemes keep on contours.
#include <unordered_map>

#include "core/Contour.h"
#include "core/Element.h"

class MbContour;

namespace region_contour {

// Region marks on a contour (all 0 on a new contour and kept by Clone, except
// the has-leads flag, which is kept only by the piece itself).
inline unsigned char& IslandMark(CContour* c) { return c->taken; }
inline unsigned char& FreeIslandMark(CContour* c) { return c->classified; }
inline unsigned char& BypassedFlag(CContour* c) { return c->strategyFlag2; }
inline unsigned char& NestedFlag(CContour* c) { return c->spare; }
inline unsigned char& HasLeadsFlag(CContour* c) { return c->flipped; }

// A new empty contour with piece count 1.
CContour* NewContour();
// Frees and deletes; nothing for null.
void FreeContour(CContour* c);
// A copy with piece count 1 (null for null).
CContour* CopyContour(const CContour* c);
void FreeContourList(CNodeList& list);
// A kernel contour as an own contour at z (piece count 1), or null.
CContour* ToOwn(MbContour* k, double z);

CElement* AddLine(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2,
                  unsigned char isSour);
CElement* NewArc(double cx, double cy, double r, double sx, double sy, double ex, double ey, double z, int dir,
                 unsigned char isSour);

// Number of chains of stock-side (isSour) elements, taken cyclically over a
// closed contour; 1 when every element is isSour, 0 for none.
int OpenChainCount(const CContour* c);
bool IsClosed(const CContour* c);
// True when the end meets the start within the tolerance; a gap up to 1e-4
// is first closed by a line.
bool CloseWithLine(CContour* c);
void StartAt(CContour* c, int index);
// Starts at the first element without isSour that follows one with it.
void StartAfterIsSour(CContour* c);
// Splits the longest element at its middle and starts there.
void StartAtLongestMidpoint(CContour* c);
// Moves the elements into connected chains appended to the list (new
// contours); with startFlag each chain begins at the first remaining
// element, else at an element with a free start. The contour is emptied.
void SplitIntoChains(CContour* c, CNodeList& chains, bool startFlag);
void KeepFirstHalf(CContour* c);
// Every element of other has its start and middle point on c.
bool Covers(CContour* c, const CContour* other);

// Leads. Angles in degrees. Arcs turn a quarter circle.
CElement* MakeLeadInArc(CContour* c, double radius, double angle, int side);
CElement* MakeLeadOutArc(CContour* c, double radius, double angle, int side);
void InsertLeadInArc(CContour* c, double radius, double angle, int side);
void AppendLeadOutArc(CContour* c, double radius, double angle, int side);
void InsertLeadInLine(CContour* c, double length, double angle);
void AppendLeadOutLine(CContour* c, double length, double angle);

double StartZ(const CContour* c, double fallback);

// A box that holds the kernel copy of a contour: its elements' ends and its
// arcs' whole circles. `any`: the contour has a segment; `finite`: every
// value was finite (else the box tells nothing).
struct LooseBox {
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  bool any = false, finite = true;
};
LooseBox LooseBoxOf(const CContour* c);
// True when the kernel copies of the two contours cannot come within `gap`
// of each other (no crossing, neither inside the other): their boxes lie
// farther apart, or one has no segment.
bool LooseBoxesApart(const LooseBox& a, const LooseBox& b, double gap);

// Kernel copies (counter-clockwise, as CMathFacade::ToMbContour(c, 1) makes
// them) of own contours, each made once while the set lives and released
// with it: a test of many pairs converts each contour once. A contour must
// be forgotten before it is changed or freed.
class KernelCopies {
 public:
  KernelCopies() = default;
  ~KernelCopies();
  KernelCopies(const KernelCopies&) = delete;
  KernelCopies& operator=(const KernelCopies&) = delete;
  MbContour* Of(CContour* c);
  void Forget(const CContour* c);
  // True when c's kernel copy cannot come within `gap` of k: their boxes lie
  // farther apart (c's box taken from its elements, an arc's by its whole
  // circle, so never smaller than the copy's). No copy of c is made.
  static bool Apart(const CContour* c, const MbContour* k, double gap);

 private:
  std::unordered_map<const CContour*, MbContour*> copies_;
};

}  // namespace region_contour
