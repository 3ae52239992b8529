#pragma once
// Coverage of a level: the tool-centre area of a region (its outline moved
// in, its islands grown, by the tool radius and the side allowance; past a
// stock side of the outline it reaches a tool radius out, where the tool
// passes over no material) must be swept whole. Where the clearing leaves a stretch of the area's
// edge farther than most of a tool radius from every cut of the level (in
// the cusps between grown islands and walls, in the small pieces the area
// falls into between islands), the loop of the edge there is added as a pass
// at the end of the level, entered by a lift over the material.
#include <vector>

class CContour;
class RegionWallGuard;

class RegionCoverage {
 public:
  RegionCoverage() = default;
  ~RegionCoverage();
  RegionCoverage(const RegionCoverage&) = delete;
  RegionCoverage& operator=(const RegionCoverage&) = delete;

  // A region: its outline (its stock sides marked, straight) and its
  // islands (copied).
  void AddRegion(const CContour* outline, const std::vector<const CContour*>& islands);

  // Appends the missing edge loops to the level's moves; the number added.
  // Only places the guard allows count as missing.
  int Complete(CContour* path, const RegionWallGuard& guard, double toolRadius, double sideAllowance, double z,
               double safeZ, double approachZ) const;

 private:
  struct Region {
    CContour* outline = nullptr;
    std::vector<CContour*> islands;
  };
  std::vector<Region> regions_;
};
