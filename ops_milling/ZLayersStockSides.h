#pragma once
// Sides of the stock in a level's outline. A tool kept within a loop of a
// level cuts along a side of the stock wherever it fits between that side
// and the part; where the part stands nearer to the side than the tool's
// diameter (a ledge along the part's side, a step narrower than the tool)
// no position of the tool within the loop reaches the side, and the strip
// stays standing, though the tool could take it from outside the stock.
// So it is where a wall of the part meets the side: the tool rounds the
// corner off. The loop is widened there, outside the stock only, by a band
// of the tool's radius along the stretch of the side the tool does not
// reach (and the radius on either side of it); where the tool reaches the
// side nothing changes. The stock's own corners are widened first
// (ZLevelStockCorners.h).
class CContour;

// The section's loops (its child contours; its own elements are made the
// copies of them again) widened along the stock sides of the outline that
// the tool does not reach from within them.
void WidenAlongStockSides(CContour* section, const CContour* stockOutline, double toolRadius);
