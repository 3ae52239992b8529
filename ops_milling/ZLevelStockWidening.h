#pragma once
// What the widenings of a level's loops at the stock (its corners, its
// sides) share: the stock outline's loops in the kernel, the loop united
// with what is added to it outside the stock, and the section's loops
// replaced by their widened copies.
#include <vector>

class CContour;
class CMathFacade;
class MbContour;

namespace zlevel_stock {

using Loops = std::vector<MbContour*>;

void FreeLoops(Loops& loops);

// Widens one loop of a level (`others`: the kernel copies of the section's
// other loops, the islands inside it among them): null when it stays as it is.
using LoopWidening = CContour* (*)(CMathFacade& math, CContour* loop, const Loops& others, const Loops& stock,
                                   double toolRadius);

// The section's loops (its child contours) each widened; where one is, the
// section's own elements are made the copies of its loops again.
void WidenSectionLoops(CContour* section, const CContour* stockOutline, double toolRadius, LoopWidening widen);

// The loop (`own`, its kernel copy, of the given orientation) united with
// the areas added to it (which may overlap each other), as a loop of the
// level whose elements are all walls, running the way the loop ran; null
// when nothing is added or the union is not one loop.
// Frees `own` and `added`.
CContour* UnitedLoop(CMathFacade& math, const CContour* loop, Loops& own, Loops& added, int orientation);

}  // namespace zlevel_stock
