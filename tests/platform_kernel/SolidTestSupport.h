#pragma once
// Kernel solids owned by the tests: the name maker of their constructions, a
// deleter for items of the layer, and boxes.
#include <memory>

#include "platform/kernel/MbSolidOps.h"

namespace kerneltest {

constexpr double kPi = 3.141592653589793;
inline const MbSNameMaker kNames(502);

struct Deleter {
  void operator()(MbRefItem* p) const { delete p; }
};
using SolidPtr = std::unique_ptr<MbSolid, Deleter>;
using ContourPtr = std::unique_ptr<MbContour, Deleter>;

inline SolidPtr Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return SolidPtr(MakeBoxSolid(MbCartPoint3D(x0, y0, z0), MbCartPoint3D(x1, y1, z1), kNames));
}

}  // namespace kerneltest
