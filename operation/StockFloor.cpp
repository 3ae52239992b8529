/*
 * Takes the stock's lowest Z from its bounding box, derives from it how low a cut may go, and
 * words the refusal for a cut below that.
 */
#include "operation/StockFloor.h"

#include <algorithm>
#include <cmath>

#include "core/MathFacade.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

namespace {

std::u16string Number(double value) { return zavek::os::Utf8ToUtf16(zavek::os::FormatG(value)); }

}  // namespace

bool StockBottomZ(MbSolid* stock, double& bottom) {
  if (!stock) return false;
  double maxX = 0, maxY = 0, maxZ = -HUGE_VAL, minX = 0, minY = 0, minZ = HUGE_VAL;
  CMathFacade().SolidBoxLSC(stock, maxX, maxY, maxZ, minX, minY, minZ);
  // The infinite start values fail here when the box call leaves them unset, and the negated
  // comparison also rejects a NaN.
  if (!std::isfinite(minZ) || !(maxZ >= minZ)) return false;
  bottom = minZ;
  return true;
}

double StockFloorZ(double bottom, double toolDiameter) {
  const double radius = std::isfinite(toolDiameter) ? toolDiameter / 2 : 0.0;
  // With the bottom at 0, a 10 mm tool may go to -5 and a 1 mm tool to -1.
  return bottom - std::max(radius, 1.0);
}

std::u16string BelowStockReason(double z, double bottom) {
  return u"Рабочий ход до Z " + Number(z) + u" ниже низа заготовки (Z " + Number(bottom) +
         u"): инструмент выйдет из заготовки снизу";
}
