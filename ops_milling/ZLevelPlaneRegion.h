#pragma once
// The machining region of a Z-level operation made in the plane, level by
// level. At a level the tool may sweep the stock's section less the outline
// of all the part's material from just above the level up to the part's
// top (the shank passes there as well, and over the tool's reach its holder,
// no narrower than the tool); of that area the pieces are kept
// that lead down to a face picked: a piece holding a point of a picked face
// between its level and the next one down, or lying over a piece kept on
// the next level down. With floors alone picked, every piece of the lowest
// of them is kept as well (the room open from above down to it is cleared,
// as the region's solids clear it).
//
// It needs no solid of the region: only sections of the part and the stock
// by horizontal planes and 2D Booleans, so it serves where the region's
// solids cannot be made (a Boolean that fails or runs out of time).
#include <string>
#include <utility>
#include <vector>

class MbSolid;
struct ZLayer;
struct ZLevelParams;

class ZLevelPlaneRegion {
 public:
  ZLevelPlaneRegion() = default;
  ~ZLevelPlaneRegion();
  ZLevelPlaneRegion(const ZLevelPlaneRegion&) = delete;
  ZLevelPlaneRegion& operator=(const ZLevelPlaneRegion&) = delete;

  // The solids in world coordinates (not owned); the NC system is g_LSC.
  void SetPart(MbSolid* part) { part_ = part; }
  void SetStock(MbSolid* stock) { stock_ = stock; }
  // Indices of the part's faces picked.
  void SetPickedFaces(std::vector<int> faces) { picked_ = std::move(faces); }
  // Material left on the part's walls: the part's outline grows by it.
  void SetAllowance(double allowance) { allowance_ = allowance; }
  // The height above each level at which its loops are made (the operation's
  // level shift).
  void SetLift(double lift) { lift_ = lift; }

  // False with Failure() set when the region cannot be made.
  bool Run(const ZLevelParams& p);

  // The layers of the region (caller owns): one per column of pieces that
  // lie over each other from level to level, each with its levels' sections
  // top down, as the passes take them.
  std::vector<ZLayer*> TakeLayers();
  const std::u16string& Failure() const { return failure_; }
  // What was made coarser than the sections show (the levels whose part's
  // sections did not unite as they stand), one text each.
  const std::vector<std::u16string>& Warnings() const { return warnings_; }
  // How many heights the part was sectioned at in the last run.
  size_t PartSections() const { return partSections_; }

 private:
  MbSolid* part_ = nullptr;
  MbSolid* stock_ = nullptr;
  std::vector<int> picked_;
  double allowance_ = 0;
  double lift_ = 0;
  std::vector<ZLayer*> layers_;
  std::u16string failure_;
  std::vector<std::u16string> warnings_;
  size_t partSections_ = 0;
};
