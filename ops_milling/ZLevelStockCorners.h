#pragma once
// Corners of the stock in a level's outline. Where a loop of a level turns
// round a corner of the stock (both its sides run on the stock's outline), a
// tool kept within the loop leaves the corner standing: a square less a
// quarter disc of the tool's radius. The loop is widened there by what a
// square about the corner holds outside the stock, so that the tool may go
// round the corner; inside the stock nothing changes.
class CContour;

// The section's loops (its child contours; its own elements are made the
// copies of them again) widened at the stock corners of the outline.
void WidenAtStockCorners(CContour* section, const CContour* stockOutline, double toolRadius);
