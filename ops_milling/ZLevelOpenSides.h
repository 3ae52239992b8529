#pragma once
// Sides of a level's loops on which no wall of the part stands. A piece of
// the region is the stock over the floors picked: where a floor ends at no
// wall (round a hole through it, at the fillet or chamfer it runs into, at
// the edge of a step down) the piece's side stands in the open. A tool kept
// within the loop leaves the material standing between such a side and a
// wall or island nearer to it than the tool's diameter, and the corner where
// a wall meets it, though the tool reaches that material from over the side.
// The loop is widened there: by the area within the tool's radius (and a
// little room) of the material left that is free of the part at the level
// and over it up to the tool's reach, within the stock. Material the tool leaves only against
// walls (the corners of a pocket) changes nothing.
#include <functional>
#include <vector>

class CContour;

class ZLevelOpenSides {
 public:
  // The part's solid over the added area from the level up to the tool's
  // reach: true when the area (loops of one region each, in the NC plane)
  // meets none of it. Without one the part's sections alone judge.
  using ClearAbove = std::function<bool(const std::vector<const CContour*>& outer)>;

  void SetToolRadius(double r) { radius_ = r; }
  // Material left on the part's walls: the part's sections grow by it.
  void SetAllowance(double a) { allowance_ = a; }
  // Loops of the part's sections at the level (at the tool's bottom) and at
  // the level's own section height (not owned; kept until Run returns). Each
  // set of loops is read inside-odd as material.
  void AddPartSection(const std::vector<const CContour*>& loops) { part_.push_back(loops); }
  // Loops of a section of the part over the level, within the tool's reach
  // (the same way): the area added keeps out of its material too.
  void AddPartAbove(const std::vector<const CContour*>& loops) { above_.push_back(loops); }
  void SetClearAbove(ClearAbove test) { clearAbove_ = std::move(test); }
  // The stock's outline at the level (not owned): its sides, and what lies
  // outside it, are the stock's widenings' (ZLayersStockSides.h); the loops
  // are widened within it only. Without one they are widened anywhere.
  void SetStockOutline(const std::vector<const CContour*>& loops) { stock_ = loops; }

  // Widens the section's loops (its child contours; its own elements are
  // made the copies of them again). True when they changed.
  bool Run(CContour* section);

 private:
  double radius_ = 0;
  double allowance_ = 0;
  std::vector<std::vector<const CContour*>> part_;
  std::vector<std::vector<const CContour*>> above_;
  std::vector<const CContour*> stock_;
  ClearAbove clearAbove_;
};
