#pragma once
// Slivers of material a few thousandths over a level. A level's section is
// taken just over the tool's bottom; where a fillet or a shallow slope runs
// out against a wall there (a pocket cut into the side of a floor, its floor
// fillet meeting the floor's wall), the section keeps a wall a few
// hundredths thin and a few thousandths tall that parts two open areas, and
// the tool, kept out of it by its radius, reaches neither side of it.
// Material that thin which stands no higher than a section taken a little
// higher (the height the tool may cut into) is opened: the section is
// closed over gaps narrower than the width (grown by half of it and shrunk
// back), within what the higher section holds open; where that adds areas
// of the least area or more, they join the section. Elsewhere the section is
// left as it is.
class CContour;

class LowSliverOpening {
 public:
  LowSliverOpening() = default;
  LowSliverOpening(const LowSliverOpening&) = delete;
  LowSliverOpening& operator=(const LowSliverOpening&) = delete;
  ~LowSliverOpening();

  // The section at the tool's bottom and the one a little higher (their
  // elements make closed loops; not owned, only read).
  void SetSection(const CContour* low) { low_ = low; }
  void SetHigher(const CContour* high) { high_ = high; }
  // Material thinner than this is a sliver (mm).
  void SetWidth(double width) { width_ = width; }
  // Areas opened smaller than this (mm2) are left alone.
  void SetLeastArea(double area) { leastArea_ = area; }

  // True when a sliver was opened.
  bool Run();
  // The section with the slivers opened (its elements the loops, at the
  // section's height), or null when none was; the caller owns it.
  CContour* TakeResult();
  // The area opened by the last run (mm2).
  double OpenedArea() const { return opened_; }

 private:
  const CContour* low_ = nullptr;
  const CContour* high_ = nullptr;
  double width_ = 0.2;
  double leastArea_ = 0.01;
  double opened_ = 0;
  CContour* result_ = nullptr;
};
