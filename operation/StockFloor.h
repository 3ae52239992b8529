#pragma once
// How far down under the stock an operation may cut. A drill's point and the
// overrun of a through cut pass the stock's bottom by a little; a move further
// down runs into what the stock stands on and is refused.
#include <string>

class MbSolid;

// The NC Z of the bottom of the stock (a solid in world coordinates); false
// without a stock.
bool StockBottomZ(MbSolid* stock, double& bottom);

// The lowest NC Z a cut may reach under a stock whose bottom is at `bottom`:
// the tool's radius lower, and at least 1 mm.
double StockFloorZ(double bottom, double toolDiameter);

// Why a cut down to z is refused.
std::u16string BelowStockReason(double z, double bottom);
