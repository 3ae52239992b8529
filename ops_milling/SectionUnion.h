#pragma once
// The union of two sets of a part's section loops, as the outline of the
// material over a level takes them: the tool must keep out of all of it.
//
// Loops that do not unite as they stand are cut where they run through a
// point of their own again (a boss's outline touching a pocket's wall at one
// point, run within the pocket's loop) and united again; where that fails
// too (the same outline a few microns off at the other height) they are
// united grown a little, both sets or one of them alone; where even that
// fails the result is the box round
// both. The result never leaves out a point of
// either set: what cannot be made exactly is made larger, so the region cut
// is smaller and the part is never reached.
#include <vector>

#include "platform/kernel/MbContour.h"

// The loop cut into simple loops where it runs through one of its own
// vertices again (owned, added to `out`; a copy of the loop where it does
// not, none where it bounds nothing): the region they bound by parity is the
// loop's own. A plane
// through the point where two walls' sections touch (a boss's outline
// touching a pocket's wall, a slot's bottom just reaching the far side of a
// wall) chains the loops on either side into one such loop.
void SplitLoopAtPinches(const MbContour& loop, std::vector<MbContour*>& out);

class SectionUnion {
 public:
  // How the union was made.
  enum class Way {
    Exact,  // the Boolean of the loops as given
    Grown,  // both sets grown by Slack() first
    Box,    // the box round both sets
  };

  SectionUnion() = default;
  ~SectionUnion();
  SectionUnion(const SectionUnion&) = delete;
  SectionUnion& operator=(const SectionUnion&) = delete;

  // The sets (not owned; in any direction, a loop inside an odd number of
  // others is a hole).
  void SetLoops(std::vector<const MbContour*> a, std::vector<const MbContour*> b);
  // Always makes a union; false only when a loop of the sets is null.
  bool Run();

  Way How() const { return way_; }
  // How far the result may reach beyond the sets (0 for an exact union;
  // for a box, its half diagonal).
  double Slack() const { return slack_; }
  // The loops of the union (the caller owns them).
  std::vector<MbContour*> TakeLoops();

 private:
  enum class Grow { Both, First, Second };  // which sets are grown
  bool Grown(const std::vector<const MbContour*>& a, const std::vector<const MbContour*>& b, double d, Grow grow);
  void Box();
  void Clear();

  std::vector<const MbContour*> a_, b_;
  std::vector<MbContour*> loops_;
  Way way_ = Way::Exact;
  double slack_ = 0;
};
