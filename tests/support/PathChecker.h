#pragma once
// An independent judge of 3-axis toolpaths for the tests.
//
// It knows nothing of how a toolpath was made: it reads the moves (from an NC
// program's text or from a list built by the caller), the part and the stock
// as solids in the NC coordinate system and the tool's shape, and reports
//   - gouges: any move (feed or rapid) whose tool comes into the part;
//   - rapids through material: rapid moves whose tool meets stock not yet cut
//     by the feed moves before them;
//   - coverage: per level, the share of the material the tool could reach
//     at that level that the moves cut down to it, and the patches of it
//     left standing that are large enough to matter whatever that share.
//
// Gouges are measured on a fine triangulation of the part (deflection a
// quarter of the tolerance): the tool, shrunk by the tolerance, is swept
// along each piece of a move and tested against every triangle near it, so
// a gouge is found however narrow it is, and its depth is the depth of the
// deepest triangle in the tool (within the mesh deflection; a sloped piece
// is judged at its lowest point, within half the tolerance). Rapids through
// stock and coverage go by height maps (top envelopes on a square grid, from
// the same triangulation), with the flutes' radius: the tool comes from
// above, so material under an overhang counts as material. The tool is a
// body of revolution about the vertical axis through the programmed point
// (the tip): flutes (flat, ball or bull nose) of the given length, a shank
// above them and a holder above the shank, up to any height; material that
// any of them touches is a gouge.
#include <TopoDS_Shape.hxx>

#include <limits>
#include <string>
#include <vector>

namespace pathcheck {

struct Tool {
  double radius = 5;        // mm, of the flutes
  double cornerRadius = 0;  // 0: flat end; = radius: ball end; between: bull nose
  double length = 50;       // of the flutes, from the tip
  double shankRadius = -1;  // above the flutes; < 0: the flutes' radius
  double shankLength = std::numeric_limits<double>::infinity();  // up to the holder
  double holderRadius = 0;  // above the shank, up to any height; 0: no holder (the shank goes on)

  static Tool Flat(double diameter) { return {diameter / 2, 0, 50}; }
  static Tool Ball(double diameter) { return {diameter / 2, diameter / 2, 50}; }
  static Tool BullNose(double diameter, double corner) { return {diameter / 2, corner, 50}; }
  // The same flutes with a shank of that diameter above them (and, when a
  // length is given, a holder of holderDiameter above the shank).
  Tool WithShank(double diameter, double length = std::numeric_limits<double>::infinity(),
                 double holderDiameter = 0) const {
    Tool t = *this;
    t.shankRadius = diameter / 2;
    t.shankLength = length;
    t.holderRadius = holderDiameter / 2;
    return t;
  }
  double ShankRadius() const { return shankRadius < 0 ? radius : shankRadius; }
  // The largest radius of flutes, shank and holder.
  double Reach() const;
  // Height of the tool's lower surface above its tip at distance d from the
  // axis (d <= radius).
  double Bottom(double d) const;
  // The distance from the axis within which the lower surface lies at most
  // h above the tip: the radius of the disc the tool cuts h above its tip
  // (the whole radius for a flat end).
  double Across(double h) const;
};

struct Point {
  double x = 0, y = 0, z = 0;
};

enum class MoveKind { Rapid, Feed };

// One move: a line, or an arc (helix) about a vertical axis through centre.
struct Move {
  MoveKind kind = MoveKind::Feed;
  Point from, to;
  int arc = 0;  // 0: line; -1: clockwise (G02); +1: counter-clockwise (G03)
  double cx = 0, cy = 0;
  int line = 0;  // source line of the NC text (0 when built in code)
};

// The moves of an NC program in ISO words: G00/G01/G02/G03 with X Y Z I J K R F
// (modal), G90/G91, G90.1/G91.1 (arc centres absolute or relative to the
// start, relative by default), G17 arcs only, G20/G21. Line numbers, comments
// in parentheses or after ';', "%" lines, O words and other words are read
// over. What cannot be judged is noted in `notes` (another plane's arcs,
// canned cycles, subprogram calls, cutter compensation); what a controller
// would refuse but can still be judged goes to `faults`; a malformed word
// ends the reading with `error` set.
struct NcProgram {
  std::vector<Move> moves;
  std::vector<std::string> notes;
  std::vector<std::string> faults;  // words a controller refuses (an arc radius short of its chord)
  std::string error;
  bool Ok() const { return error.empty(); }
};
// startZ: the tool's height before the first move (above everything by default).
NcProgram ParseNcProgram(const std::string& text, double startZ = 1e4);

// The shape's planar faces that look straight up (+Z), as one compound: the
// faces a pick of floors picks, for Options::coverageFaces.
TopoDS_Shape UpFacingPlanes(const TopoDS_Shape& shape);

struct Options {
  double cell = 0.1;        // grid step, mm
  double tolerance = 0.01;  // depth that counts as a violation, mm
  double step = 0.25;       // longest piece of a move judged at once, mm
  double allowance = 0;     // stock left on the part's walls by the operation (coverage)
  bool coverage = true;
  double coverageBelow = std::numeric_limits<double>::infinity();  // levels above are not judged
  // When set, only the material over these faces of the part is asked for
  // (over a cell where one of them is the part's top): the faces a pick of
  // floors gives have nothing over a fillet, a drafted wall or a through
  // hole beside them to machine down to.
  TopoDS_Shape coverageFaces;
  // Material a tool could reach at a level and left standing there in one
  // patch of at least this area (mm2) and this width (mm) is reported
  // whatever the level's coverage: a sliver beside an island is a fault even
  // where it is a small share of a large level. 1 mm2 is far above the cusps
  // a level cut as it should be keeps on the grid (an open square corner that
  // a D10 tool rounds off leaves 5.4 mm2). A skin on a wall thinner than
  // 0.3 mm is what a finishing pass takes anyway (and on the grid it shows as
  // a whole row of cells, however thin it is): it counts in the coverage
  // only. An area of 0 reports none.
  double patchArea = 1.0;
  double patchWidth = 0.3;
  // A height is a level where horizontal feed moves, one after another, cut
  // over this length (mm) at least. A sloped move a few hundredths long (a
  // ramp along a loop with tiny elements) is written flat by the NC text's
  // three decimals; even at a ramp's least angle (0.5 degrees) the tool
  // descends a thousandth within 0.12 mm.
  double levelRun = 1.0;
  // The height of the cusps a tool with a rounded bottom may leave on a
  // level between its passes (mm): a level counts as cut where no more
  // than this is left on it, and the material asked for at it is what lies
  // within Tool::Across(scallop) of a centre the tool reaches (a ball cuts
  // the level itself at its tip alone; beside a wall it leaves its own
  // round, which no pass at that level takes). A flat end ignores it.
  double scallop = 0;
};

struct Violation {
  int move = 0;  // index in the move list
  int line = 0;  // NC line (0 when the moves were built in code)
  MoveKind kind = MoveKind::Feed;
  Point at;  // tool tip where it is deepest
  double depth = 0;
};

// A level: the height of horizontal feed moves that cut stock or of a flat
// area of the part under the stock.
struct LevelCoverage {
  double z = 0;
  double reachableArea = 0;  // mm2 of material the tool could reach at this level
  double sweptArea = 0;      // of it, mm2 cut down to the level by the end of the moves
  double fraction = 1;
  Point missed;  // the point deepest inside the material left (when any)
};

// A patch of reachable material left standing at a level.
struct Patch {
  double z = 0;       // the level
  double area = 0;    // mm2
  double height = 0;  // of the material standing on it above the level, mm
  double width = 0;   // at its widest, mm (whole cells across, along X or Y)
  Point at;           // its point farthest inside
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

struct Report {
  std::vector<Violation> gouges;  // moves into the part, one per move (its deepest point)
  std::vector<Violation> rapidsThroughStock;
  std::vector<LevelCoverage> levels;
  std::vector<Patch> patches;  // missed patches of at least Options::patchArea, by level
  std::vector<std::string> notes;
  int moves = 0;
  double feedLength = 0, rapidLength = 0;

  double MaxGouge() const;
  double MinCoverage() const;  // over levels with reachable material; 1 when none
  bool Clean(double minCoverage) const {
    return gouges.empty() && rapidsThroughStock.empty() && patches.empty() && MinCoverage() >= minCoverage;
  }
  // A few lines: totals, the worst violations (at most `limit` of each kind),
  // coverage per level.
  std::string Print(int limit = 5) const;
};

class PathChecker {
 public:
  // part and stock in the NC coordinate system; the stock may be null (then
  // neither rapids through stock nor coverage are judged).
  PathChecker(const TopoDS_Shape& part, const TopoDS_Shape& stock, const Tool& tool, const Options& options = {});
  ~PathChecker();
  PathChecker(const PathChecker&) = delete;
  PathChecker& operator=(const PathChecker&) = delete;

  // False when a solid could not be meshed; `Error()` says why.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  Report Check(const std::vector<Move>& moves) const;

  // Top of the part's material at (x, y), or -infinity outside it (tests).
  double PartTop(double x, double y) const;

 private:
  struct Grid;
  struct Mesh;
  Grid* grid_ = nullptr;
  Mesh* mesh_ = nullptr;
  Tool tool_;
  Options options_;
  std::string error_;
};

// The triangulated top envelope of a shape written into a height map: exposed
// for the harness's own use (level lists); heights in `z` per cell, -inf where
// no material. Returns false if the shape cannot be meshed.
bool TopEnvelope(const TopoDS_Shape& shape, double x0, double y0, double cell, int nx, int ny, double deflection,
                 std::vector<float>& z);

}  // namespace pathcheck
