#pragma once
// CLevelVolume: the material one region node of a Z level removed, kept as
// its outlines: the outline the tool swept, extruded from the level up over
// the level's depth (walls tapered by the tool's side angle), less the
// islands inside it. The solid is made when it is first asked for: most
// computations never ask, and the extrusions and Booleans of every node of
// every level would cost more than the clearing itself.
#include <vector>

class CContour;
class MbSolid;

class CLevelVolume {
 public:
  // Takes the outline (a closed contour in NC coordinates). The body runs
  // from zBase up by height; taper is the wall angle in degrees.
  CLevelVolume(CContour* outline, double zBase, double height, double taper);
  ~CLevelVolume();
  CLevelVolume(const CLevelVolume&) = delete;
  CLevelVolume& operator=(const CLevelVolume&) = delete;

  // Takes an island outline; its body (tapered the other way) is cut out.
  void AddIsland(CContour* island);

  // The solid, made on the first call, the same one after (null when the
  // kernel cannot make the outline's body). The volume does not own it: the
  // first caller takes it over.
  MbSolid* Solid();
  bool IsMade() const { return made_; }

  const CContour* Outline() const { return outline_; }
  int IslandCount() const { return static_cast<int>(islands_.size()); }
  double Base() const { return zBase_; }
  double Height() const { return height_; }
  double Taper() const { return taper_; }

 private:
  CContour* outline_;               // owned
  std::vector<CContour*> islands_;  // owned
  double zBase_, height_, taper_;
  bool made_ = false;
  MbSolid* solid_ = nullptr;  // not owned
};
