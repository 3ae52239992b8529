#pragma once
// Contour operations of the region-clearing code that the kernel gateway
// offers under these names: offsets (one result, all results, the second
// method, open curves), trims, crossings, containment and the Booleans of two
// closed contours. Every kernel contour handed out is recorded in the
// gateway's contour registry, as the gateway's own results are, and is freed
// with it (CMathFacade::ReleaseContour / ReleaseAllContours).
//
// Offsets follow the region rule: a positive distance moves a
// counter-clockwise closed contour inwards (to the left of its direction),
// a negative one outwards.
#include <cstdint>
#include <map>
#include <vector>

#include "core/NodeList.h"

class CContour;
class MbContour;

namespace region_kernel {

// One offset: the largest loop (closed source) or the first chain (open
// source); null when the offset vanishes or fails.
MbContour* OffsetContour(MbContour* k, double d);
// The second offset method (mitred corners between lines).
MbContour* OffsetContourAlt(MbContour* k, double d);
// Every result loop of the offset appended to the list (MbContour*); the
// number appended.
int OffsetContourAll(MbContour* k, double d, CNodeList& out);
// Offset of an open curve (or a closed contour treated alike).
MbContour* OffsetCurve(MbContour* k, double d);
// The piece from t1 to t2: forward (increasing parameter) or the other way
// through the seam; null for |t1 - t2| below the tolerance.
MbContour* TrimContour(MbContour* k, double t1, double t2, bool forward);
// Crossing parameters on a and on b appended in step; the count.
int ContourCrossParams(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& tb, bool touch);
// Crossing points (x, y pairs appended as doubles) with their parameters on a.
int ContourCrossPoints(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& xy, bool touch);
bool ContoursCross(MbContour* a, MbContour* b);
// b lies in a (touching allowed).
bool ContourOverlaps(MbContour* a, MbContour* b);
// Regions of a op b (1 union, -1 difference a - b): the outer boundary of
// each region appended (MbContour*); the number appended.
int BooleanTwoContours(MbContour* a, MbContour* b, int op, CNodeList& out);
// A new, recorded contour of one straight segment.
MbContour* MakeLineContour(double x1, double y1, double x2, double y2);
// A new, recorded full circle, counter-clockwise.
MbContour* MakeCircle(double x, double y, double r);

// The area of a region piece that a tool coming down from above can reach,
// level by level, top down: at each level the piece's section less whatever
// was not open at every level above (material overhanging the level: the
// top of a window in a wall, an undercut). Sections are handed over in
// order; a section is cut down only where it loses more than `minLoss` of
// its area, so the sections of plain pockets and bosses stay as they are.
// Appends the bits of v to a memo key (equal keys: equal values, bit for bit).
void PutBits(std::vector<std::uint64_t>& key, double v);

// While one lives, OffsetContour keeps what it gives: an offset asked for
// again of a contour of the same segments (bit for bit) by the same distance
// is a copy of the kept one (the region splits offset the same outlines again
// and again). It serves the thread that made it.
class OffsetMemo {
 public:
  OffsetMemo();
  ~OffsetMemo();
  OffsetMemo(const OffsetMemo&) = delete;
  OffsetMemo& operator=(const OffsetMemo&) = delete;
  static OffsetMemo* Current();
  // A kept offset also gives back the length its linking left out.
  bool Find(const std::vector<std::uint64_t>& key, MbContour*& copy, double& dropped) const;
  void Keep(std::vector<std::uint64_t> key, const MbContour* offset, double dropped);
  // Every loop one run of the offset gave (the other and the main ones),
  // kept by what the run depends on: a single offset and all the loops of
  // the same outline by the same distance are made by one run.
  struct Loops {
    std::vector<MbContour*> other, main;
    double dropped = 0;
  };
  const Loops& Run(const MbContour& k, double distance, bool right);

 private:
  struct Kept {
    MbContour* offset;
    double dropped;
  };
  OffsetMemo* previous_;
  std::map<std::vector<std::uint64_t>, Kept> kept_;
  std::map<std::vector<std::uint64_t>, Loops> runs_;
};

// While one lives, every offset of this code on the thread that made it adds
// the length of the pieces its linking had to leave out (pieces of the
// trimmed offset that did not close into a loop): a level whose offsets lost
// more than a hair lacks a stretch of its passes. Tallies nest: what an inner
// one counted is counted by the one around it too.
class OffsetLoss {
 public:
  OffsetLoss();
  ~OffsetLoss();
  OffsetLoss(const OffsetLoss&) = delete;
  OffsetLoss& operator=(const OffsetLoss&) = delete;
  // Adds to the newest tally of the thread, if any.
  static void Add(double length);
  double Dropped() const { return dropped_; }

 private:
  OffsetLoss* previous_;
  double dropped_ = 0;
};

class OpenFromAbove {
 public:
  explicit OpenFromAbove(double minLoss) : minLoss_(minLoss) {}
  ~OpenFromAbove();
  OpenFromAbove(const OpenFromAbove&) = delete;
  OpenFromAbove& operator=(const OpenFromAbove&) = delete;
  // The section's loops (its child contours, with its elements the copies of
  // them) replaced by those of the reachable area, at height z; true when
  // cut down. A section with nothing left keeps no loop.
  bool Apply(CContour* section, double z);
  // The section of a height between two levels narrows the area open below
  // it; the section itself is left as it is. False when it could not be
  // judged (its loops do not close).
  bool Narrow(CContour* section, double* lost = nullptr);
  // Several heights between the same two levels narrow the area as each
  // would in turn (those that do not close are passed over); true when one
  // narrowed it.
  bool NarrowAll(const std::vector<CContour*>& sections);
  // Material lying between two levels that no section at its height shows
  // (a level face: its loops, the contour's children, as one set whose loops
  // inside another are holes) is taken out of the area open below it, but
  // for the pieces of it in that area narrower on average than sliverWidth.
  // False when nothing was taken out: nothing was open yet, the loops do not
  // close, no piece of the material lies in the area, or the area could not
  // be cut (it then stays as it was).
  bool Exclude(CContour* material, double sliverWidth);
  // True once a section could not be cut with the area open above it: from
  // there on that area is not known, and no level under it may be judged.
  bool Failed() const { return failed_; }

 private:
  double minLoss_;
  bool started_ = false;
  bool failed_ = false;
  std::vector<MbContour*> open_;  // loops of the area open so far, owned
};

}  // namespace region_kernel
