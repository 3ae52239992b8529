#pragma once
// The layer record of the Z-level computation: the sections of one region
// piece at its machining levels, the places of its congruent copies and the
// path that machines it.
#include <utility>
#include <vector>

#include "core/NodeList.h"
#include "operation/Region3D.h"

class CContour;
class CLevelVolume;
class MbSolid;
struct ZLayer;
struct ZLevelParams;

struct ZLayerCopy {
  double dx = 0, dy = 0, dz = 0;
  int flag = 0;
  double angle = 0;  // radians, clockwise about Z
  // The point of the layer about which the copy is turned before the shift
  // (the start its first loop had when the copy was recognised).
  double pivotX = 0, pivotY = 0;
  // The layer the copy was found as (its own sections, piece and companion),
  // so that it can be machined on its own where its place needs it; owned
  // by the layer whose copy it is, and freed with it.
  ZLayer* own = nullptr;
};

// The contour moved from the layer's place to the copy's, as the program and
// the display put the layer's moves there.
void PlaceAtCopy(CContour* contour, const ZLayerCopy& copy);

struct ZLayer {
  ZLayer();
  ~ZLayer();
  ZLayer(const ZLayer&) = delete;
  ZLayer& operator=(const ZLayer&) = delete;

  // Frees the level contours, the path, the work lists and the layers the
  // copies were found as (not the solids).
  void Free();

  CNodeList levelContours;            // CContour*, owned, top down
  std::vector<ZLayerCopy> copies;     // the first is (0, 0, 0), angle 0
  MbSolid* companion = nullptr;       // not owned
  MbSolid* piece = nullptr;           // not owned
  double top = 0;
  std::vector<double> levels;         // one per level contour
  CContour* path = nullptr;           // owned
  std::vector<RegionPointRecord> workPoints;
  CNodeList displayContours;          // CContour*, owned until handed over
  CNodeList residual;                 // PairRecord*, owned until handed over
  std::vector<CLevelVolume*> volumes; // what its levels machined; the region holds them
  // What the computation of its passes has to say, said once the layer is kept.
  std::vector<std::pair<double, double>> brokenOffsets;  // level, length its offsets dropped
  std::vector<double> failedLevels;   // levels whose sections gave no sound outline to clear
};

// Sorts the elements of a section into closed loops (each a new contour at
// the given level, its elements reversed where needed to chain; every full
// circle a loop of its own). The section keeps no elements.
void SplitSectionIntoLoops(CContour* section, CNodeList& loops);

// The machining levels of a region from its face levels kept, top down: the
// space between two of them divided evenly within the level step, the
// finishing level above the bottom, and the bottom itself; the top is never
// machined.
std::vector<double> MachiningLevels(const std::vector<double>& kept, double bottom, const ZLevelParams& p);
