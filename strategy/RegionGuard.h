#pragma once
// The last check of a level's moves before they leave the clearing: every
// feed move (pass, link, lead, ramp, helix, plunge) keeps the tool centre at
// least the tool radius (plus the side allowance) away from the part walls
// of the level and out of the islands. A feed move that comes closer is cut
// there; the pieces left are joined by lifts over the material (up to the
// safety plane, across, rapid down to the approach height, on at feed).
//
// The schemes are meant to keep that distance on their own; the guard holds
// the rule where a scheme's region bookkeeping loses an island (islands
// whose grown outlines only touch, regions split into many pieces).
#include <cstddef>
#include <vector>

class CContour;
class CElement;

// Makes every arc of the path one a controller reads as planned: an arc
// (or full circle) that turns more than a quarter of a circle is split into
// equal pieces of at most a quarter, each with its centre on the bisector of
// its chord and its radius reaching both ends (written by its radius alone,
// an arc near a half circle fixes its centre badly: a radius a hair short of
// half the chord is refused, and a rounding of the end moves the centre
// sideways into the wall); an arc whose ends lie off its circle becomes the
// straight move between them. Returns the number of arcs changed.
int MendArcs(CContour* path);

class RegionWallGuard {
 public:
  // The part walls of one region of the level: its outline (its stock-side
  // elements are no walls, and the tool may pass out over them by up to the
  // clearance; an outline without any is closed, and the tool may not leave
  // it) and its islands (closed; the tool may not enter them).
  void AddOutline(const CContour* outline);
  void AddIsland(const CContour* island);
  bool IsEmpty() const { return walls_.empty(); }
  // Indexes the islands by where they lie, once every wall is added: a test
  // then looks only at the islands near its point (same answers). Adding a
  // wall afterwards drops the index.
  void Seal();

  // True when a tool centre at (x, y) keeps the clearance from every wall
  // and lies in the region.
  bool Allows(double x, double y, double clearance) const;

  // True when every tool centre in the box [x0, x1] x [y0, y1] is allowed,
  // shown from the walls near the box alone; false when that is not known.
  bool AllowsBox(double x0, double y0, double x1, double y1, double clearance) const;
  // True when no tool centre in the box is allowed: the box lies outside
  // every outline, farther from its stock sides than the clearance; false
  // when that is not known (or the region has no outline).
  bool RefusesBox(double x0, double y0, double x1, double y1, double clearance) const;

  // Cuts the feed moves of the path where they come closer than the
  // clearance and bridges the gaps (see above). Returns the number of feed
  // moves that were cut.
  int Apply(CContour* path, double clearance, double safeZ, double approachZ) const;

 private:
  struct Piece {
    char type;  // 'L' or 'A' (a full circle is kept as 'A' from its start round to it)
    double sx, sy, ex, ey, cx, cy, r;
    int direction;
    // Worked out once by Prepare: the box (of a line, of an arc's ends and
    // of its circle's points within its sweep), an arc's start angle and
    // sweep, how far its ends lie off its circle.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, a0 = 0, sweep = 0, endOff = 0;
    void Prepare();
  };
  struct Wall {
    std::vector<Piece> pieces;
    std::vector<Piece> open;  // the stock-side lines of an outline
    std::vector<double> polygon;  // the closed loop flattened (x, y pairs) for the inside test
    bool island = false;
    bool closed = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The box of the flattened loop.
    double polyMinX = 0, polyMaxX = 0, polyMinY = 0, polyMaxY = 0;
    // The box of the stock-side lines (empty when there are none).
    double openMinX = 1e300, openMaxX = -1e300, openMinY = 1e300, openMaxY = -1e300;
    // The polygon's edges by bands across Y (empty: no index).
    std::vector<std::vector<unsigned>> bands;
    double bandY0 = 0, bandStep = 1;
    // The pieces by cells of a grid over the wall's box (empty: no grid),
    // each listed with its box and first cell, so that a scan of a cell
    // reads the piece itself only where its box comes near.
    struct CellEntry {
      double x0, x1, y0, y1;
      unsigned piece, cellX, cellY;
    };
    std::vector<std::vector<CellEntry>> cells;
    unsigned cellsX = 0, cellsY = 0;
    double cellSize = 1;
  };
  void Add(const CContour* c, bool island);
  static double PieceDistance(const Piece& p, double x, double y);
  // Some piece of the wall lies nearer than the clearance.
  static bool Near(const Wall& w, double x, double y, double clearance);
  static double OpenDistance(const Wall& w, double x, double y);
  static bool InsidePolygon(const Wall& w, double x, double y);
  // Some piece's box lies within reach of the box.
  static bool PieceBoxNear(const Wall& w, double x0, double y0, double x1, double y1, double reach);
  // Some edge of the flattened loop comes within reach of the box.
  static bool LoopNear(const Wall& w, double x0, double y0, double x1, double y1, double reach);
  static void IndexPolygon(Wall& w);
  static void IndexPieces(Wall& w);
  static unsigned Cell(double v, double v0, double size, unsigned count);
  static bool PieceNear(const Piece& p, double x, double y, double clearance, double reach);
  // PieceNear for a piece whose box is known to come within reach.
  static bool PieceNearInBox(const Piece& p, double x, double y, double clearance);
  static std::size_t Band(const Wall& w, double y);
  // The part of Allows for one wall: false when the wall forbids the point;
  // outlineSeen / insideSomeOutline as Allows keeps them.
  bool AllowsByWall(const Wall& w, double x, double y, double clearance, bool& outlineSeen,
                    bool& insideSomeOutline) const;
  std::vector<Wall> walls_;
  // Made by Seal: the walls that are no islands, and the islands by the
  // cells of a grid over their boxes (each island's first cell kept).
  std::vector<unsigned> outlineWalls_;
  std::vector<std::vector<unsigned>> islandCells_;
  std::vector<unsigned> islandFirstX_, islandFirstY_;
  double islandX0_ = 0, islandY0_ = 0, islandCellSize_ = 1;
  unsigned islandCellsX_ = 0, islandCellsY_ = 0;
};
