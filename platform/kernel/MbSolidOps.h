// Operations of the kernel layer on solids: construction, Booleans, cuts,
// sections into the layer's own line-and-arc contours, analysis, meshes and
// model files. Every function is total: a failure of Open CASCADE becomes a
// result code and a null result (output pointers are set to null first).
// Inputs are never modified; every new object belongs to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve3D.h"
#include "platform/kernel/MbSolid.h"

// Construction -----------------------------------------------------------

// Box with the two opposite corners (any order).
MbSolid* MakeBoxSolid(const MbCartPoint3D& p1, const MbCartPoint3D& p2, const MbSNameMaker& names);
// Right cylinder on the placement's XY plane, along its Z axis; a negative
// height runs along -Z. Null for a radius or |height| below 1e-7.
MbSolid* MakeCylinderSolid(const MbPlacement3D& place, double radius, double height,
                           const MbSNameMaker& names);
// Truncated cone on the placement: radius r1 at z = 0, r2 at z = height.
MbSolid* MakeConeSolid(const MbPlacement3D& place, double r1, double r2, double height,
                       const MbSNameMaker& names);
MbSolid* MakeSphereSolid(const MbCartPoint3D& centre, double radius, const MbSNameMaker& names);
// A planar sheet bounded by the closed contour (in the placement's x, y).
MbSolid* MakePlanarSheet(const MbPlacement3D& place, const MbContour& contour, const MbSNameMaker& names);
// A sheet of one planar face grown outwards by `distance` in its plane: its
// outer outline offset (corners rounded), its holes dropped; it faces as the
// face did. Null when the face is not planar or the offset fails.
MbSolid* GrowPlanarSheet(const MbSolid& sheet, double distance, const MbSNameMaker& names);
// The faces of a sheet that all lie in one plane and look the same way
// joined into one face (a floor that Booleans of the part left in faces of
// its own); null for a sheet of one face, faces in other planes or looking
// the other way, or faces that do not join into one.
MbSolid* JoinedPlanarSheet(const MbSolid& sheet, const MbSNameMaker& names);
// The open column over a sheet of one planar face: the face and the walls
// straight up from its outline along its normal by `height`, looking in (the
// material a column cuts off lies inside it). Null when the face is not
// planar.
MbSolid* ColumnOverSheet(const MbSolid& sheet, double height, const MbSNameMaker& names);
// Extrudes the closed contour (placement x, y) along the placement's Z by the
// distance forward; taperAngle (radians) inclines the side walls: a positive
// angle widens the section along the extrusion, a negative one narrows it.
MbResultType ExtrudeContour(const MbPlacement3D& place, const MbContour& contour, double distance,
                            double taperAngle, const MbSNameMaker& names, MbSolid*& result);
// Rounds the edges of the solid chosen by the filter with the radius:
// which = 0 all edges, 1 only the edges parallel to the world Z axis
// (vertical corners), 2 only the edges lying in planes normal to Z.
MbResultType FilletEdges(const MbSolid& solid, double radius, int which, const MbSNameMaker& names,
                         MbSolid*& result);

// Booleans ---------------------------------------------------------------

enum MbBooleanOp { bo_Union = 1, bo_Difference = -1, bo_Intersect = -2 };

// Boolean of two solids. Codes: rt_Success; rt_NoIntersect when the solids
// do not meet (difference: nothing removed; intersection: nothing common),
// with a null result; rt_Absorbed when a difference leaves nothing (the
// tool swallows the solid), null result; rt_BooleanError (or another failure
// code) when the kernel fails, null result.
MbResultType BooleanResult(const MbSolid& a, const MbSolid& b, MbBooleanOp op, const MbSNameMaker& names,
                           MbSolid*& result);
// Boolean of a solid with many (union or difference in one run). An empty
// list gives a copy of the solid.
MbResultType BooleanResult(const MbSolid& a, const std::vector<const MbSolid*>& tools, MbBooleanOp op,
                           const MbSNameMaker& names, MbSolid*& result);
// A Boolean of a solid with many run on another thread while the caller goes
// on: Take gives what BooleanResult(a, tools, op, names, result) gives. The
// solids must stay alive and unchanged until it is taken or the object is
// gone (which waits for the thread and drops a result not taken). Without a
// thread the Boolean runs when it is taken.
class MbBooleanAhead {
 public:
  // With copyFirst the thread first makes its own copy of a and works on it
  // (see WaitCopied); the tools must stay as they are until it ends.
  MbBooleanAhead(const MbSolid& a, std::vector<const MbSolid*> tools, MbBooleanOp op, const MbSNameMaker& names,
                 bool copyFirst = false);
  ~MbBooleanAhead();
  MbBooleanAhead(const MbBooleanAhead&) = delete;
  MbBooleanAhead& operator=(const MbBooleanAhead&) = delete;
  MbResultType Take(MbSolid*& result);
  // For a difference made on a's copy: whether it takes nothing of a (no
  // tool meets it, or what it leaves holds a's volume within a millionth).
  // Takes the answer.
  bool LeavesFirstWhole();
  // Waits for the thread; the answer stays to be taken.
  void Wait();
  // Waits until the thread reads a no more: its copy is made (copyFirst), or
  // it has ended. The caller may then change or delete a.
  void WaitCopied();

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};
// A guess, in a few point tests, that the part does not reach into the
// piece: no point inside a face of the part whose box meets the piece's lies
// inside the piece. True is no proof (a face may enter the piece away from
// its point): only the Boolean tells for sure.
bool PartLikelyOutside(const MbSolid& piece, const MbSolid& part);
// Union of all solids in one run (one solid: its copy).
MbResultType UniteSolids(const std::vector<const MbSolid*>& solids, const MbSNameMaker& names,
                         MbSolid*& result);
// Truncation by a cutter. A sheet cutter is trimmed to the solid: the solid
// is split by it and the pieces on the side of the sheet's normal are kept
// (keepPositive), or those on the other side. A solid cutter keeps the part
// outside it (keepPositive: outside is the side of its outward normals) or
// the part inside it. rt_NoIntersect (null) when the cutter does not split
// the solid.
MbResultType TruncateSolid(const MbSolid& solid, const MbSolid& cutter, bool keepPositive,
                           const MbSNameMaker& names, MbSolid*& result);
// The two truncations of a solid by a sheet from one kernel run where it
// can: `trimmed` is TruncateSolid(sheet, solid, false) (the part of the
// sheet inside the solid; its code is returned) and, when there is one,
// `piece` with `pieceCode` is TruncateSolid(solid, *trimmed, true).
MbResultType TruncateSheetAndSolid(const MbSolid& sheet, const MbSolid& solid, const MbSNameMaker& names,
                                   MbSolid*& trimmed, MbSolid*& piece, MbResultType& pieceCode);
// Cut by the (extended) surface of a face: side +1 keeps the part on the side
// the face's normal points to, -1 the other part.
MbResultType CutSolidBySurface(const MbSolid& solid, const MbFace& face, int side, const MbSNameMaker& names,
                               MbSolid*& result);
// A copy of the first solid whose shell also holds copies of the faces of
// all the others (no Boolean; the result may be an open shell).
MbSolid* MergeSolidsFaces(const std::vector<const MbSolid*>& solids, const MbSNameMaker& names);
// Separate bodies of the solid, each a new solid (one body: one copy).
MbResultType DetachParts(const MbSolid& solid, const MbSNameMaker& names, std::vector<MbSolid*>& parts);
// Thick solid from faces of the solid: t1 along the faces' normals, t2
// against them.
MbResultType ThickenFaces(const MbSolid& solid, const std::vector<const MbFace*>& faces, double t1, double t2,
                          const MbSNameMaker& names, MbSolid*& result);
// A sheet spanned by closed chains of spatial curves (planar chains give a
// planar face, others a filled surface).
MbResultType SheetFromCurves(const std::vector<const MbCurve3D*>& curves, const MbSNameMaker& names,
                             MbSolid*& result);

// Analysis ---------------------------------------------------------------

// Whether the solids share volume; with touch set, also whether they touch.
bool SolidsIntersect(const MbSolid& a, const MbSolid& b, bool touch);
// Whether the closed solid `inner` lies wholly in the closed solid `outer`
// (the difference of the two leaves nothing). False where either is no
// closed solid, the boxes tell otherwise, or the kernel fails.
bool SolidWithin(const MbSolid& inner, const MbSolid& outer);
// SolidWithin of each solid of `inners` in `outer`, the Booleans run side by
// side (the answers are those of SolidWithin one by one). Asked of the
// calling thread alone: the boxes are read on it.
std::vector<bool> SolidsWithin(const std::vector<const MbSolid*>& inners, const MbSolid& outer);
// Whether the exact box of `inner` lies in that of `outer` (what SolidWithin
// asks first, and all it asks of the boxes).
bool SolidBoxWithin(const MbSolid& inner, const MbSolid& outer);
// Up to `count` points inside a closed solid, each a little off a different
// face (its largest planar faces first) and proved inside by classification;
// fewer where no more are found.
std::vector<MbCartPoint3D> PointsInsideSolid(const MbSolid& solid, size_t count);
// Whether a spatial curve meets a face of the solid (crosses or touches its
// boundary within the tolerance); a curve wholly inside or outside the solid
// meets none. Arcs are followed by chords within a thousandth of their
// radius. False when the kernel cannot tell.
bool CurveMeetsFaces(const MbCurve3D& curve, const MbSolid& solid, double tolerance);
// An edge's heights along a direction and its tolerance: a plane across the
// direction nearer than the tolerance to the edge meets it.
struct MbEdgeSpan {
  double low = 0, high = 0, tolerance = 0;
};
// Every edge of the solid, heights measured from the origin along the unit
// direction (world coordinates; the edge's box, so a little wide for
// directions off the axes).
std::vector<MbEdgeSpan> EdgeSpans(const MbSolid& solid, const MbCartPoint3D& origin, const MbVector3D& direction);
// The heights along the direction where a plane section of the solid must be
// taken so that sections at them bound the solid's outline at every height
// between: the ends of each edge where two faces meet that both move across
// the direction from height to height (not a plane along it or a cylinder
// about it), and points along such an edge where it is curved and rises, no
// farther apart than the deflection; and where a face reaches out furthest
// inside its height range (a cylinder or cone lying across the direction, a
// sphere, a torus). A deflection of 0: every vertex instead. With `faces`
// (the solid's own), only what bounds those faces' outlines: their widest
// heights, the edges along one of them, their vertices.
// Sorted top down, a thousandth apart at least. With `from`, for each height
// the box (world coordinates) of what it bounds: of the edge a point or end
// of it gives, of the edges that meet at a vertex, of a face at its widest;
// of all of them where heights nearer than a thousandth are taken as one.
std::vector<double> OutlineHeights(const MbSolid& solid, const MbCartPoint3D& origin, const MbVector3D& direction,
                                   double deflection, const std::vector<const MbFace*>* faces = nullptr,
                                   std::vector<MbCube>* from = nullptr);
// A time limit for long kernel work, in seconds from now (0 or less: none).
// Booleans, truncations and intersection tests started after it passed, or
// still running then, stop and fail.
void MbSetWorkTimeLimit(double seconds);
// For tests: the limit passes at the given count of its checks from now
// (MbWorkTimedOut and the polls of the kernel's algorithms as they run
// alike), so that it can be made to pass inside one kernel call; 0 or less:
// no limit. Replaces the time limit (and is replaced by it).
void MbSetWorkCheckLimit(long long checks);
bool MbWorkTimedOut();
// Seconds left until the time limit passes: 0 once it has, -1 with no time
// limit. Work outside the kernel (a converter process) waits no longer.
double MbWorkSecondsLeft();
// Which sides of a sheet are clear of a solid: points a grid of grid x grid
// over each face's parameters, moved the offset along the face normal (bit 1)
// and against it (bit 2), none inside the solid. No Boolean is run, so the
// answer comes in time on any sheet.
int SheetClearSides(const MbSolid& sheet, const MbSolid& solid, double offset, int grid);
// How far apart along the unit direction the face's vertices lie, less twice
// their largest tolerance: the face spans at least that much (0 for a face
// with one vertex or none).
double FaceVertexSpread(const MbFace& face, const MbVector3D& direction);
// Whether the face looks away from `up` all over (its outward normal points
// against `up` at every point of a grid over it, and at most level on the
// grid's rim, where a round under a wall meets the wall): a face seen only
// from below.
bool FaceLooksAgainst(const MbFace& face, const MbVector3D& up);
// The room under the solid's overhangs, as seen along `up`: the prisms
// swept by `depth` against `up` from every face that faces away from it all
// over (a face seen from below), faces lying wholly at or below the height
// `floor` (measured along `up`) left out. A tool coming down along `up` can
// reach none of it. Null when no face qualifies, or (with `failed` set)
// when the prisms cannot be made or united. With `under`, points of the room
// a little under some of its faces (at most `most` of them), where the air
// under an overhang is, as a rule.
MbSolid* ShadowUnderFaces(const MbSolid& solid, const MbVector3D& up, double floor, double depth,
                          const MbSNameMaker& names, bool* failed = nullptr,
                          std::vector<MbCartPoint3D>* under = nullptr, size_t most = 0);
// How ColumnsThroughFaces makes its solid: from the faces' outlines seen
// along `up`, united in the plane and swept once (checked against the faces;
// made of prisms when the check fails), or from every face's prism united
// in space (the same room within the height range; minutes on many
// free-form faces).
enum class MbColumnsWay { Outlines, Prisms };
// The room straight above and below the solid's faces that look along `up`
// (seen from above) between the heights `low` and `high` along `up`: the
// prisms swept through every such face over that range, united. A point of
// that range outside it has nothing of those faces above or below it. Null
// when no face qualifies, or (with `failed` set) when the prisms cannot be
// made or united or more than `maxFaces` faces qualify (0: no limit).
MbSolid* ColumnsThroughFaces(const MbSolid& solid, const MbVector3D& up, double low, double high, int maxFaces,
                             const MbSNameMaker& names, bool* failed = nullptr,
                             MbColumnsWay way = MbColumnsWay::Outlines);

// The stock above a floor's plane less the room over and under a part's
// faces seen from above (ColumnsThroughFaces between columnsLow and
// columnsHigh), computed on another thread: the plane is the sheet of the
// four corners in the placement, truncated by the stock (its side against
// the normal kept: the plane within the stock); the stock is truncated by it
// (the side of its normal kept) and the columns are taken out of that slab.
// A solid of what is left that lies over or under the part wherever it is
// seen from above (stock over a hole across the axis where it opens into a
// drafted wall: the part's faces there look up only in part) is no stock
// beside the part and is left out. The part and the stock stay alive and
// unchanged until Take.
class MbOpenStockAhead {
 public:
  MbOpenStockAhead(const MbSolid& part, const MbSolid& stock, const MbVector3D& up, double columnsLow,
                   double columnsHigh, int maxFaces, const MbPlacement3D& place, const MbCartPoint corners[4],
                   const MbSNameMaker& newNames, const MbSNameMaker& booleanNames);
  ~MbOpenStockAhead();
  MbOpenStockAhead(const MbOpenStockAhead&) = delete;
  MbOpenStockAhead& operator=(const MbOpenStockAhead&) = delete;
  // open: the stock left beside the part (null: none is left, or a step
  // failed); trimmed: the plane within the stock, null when open is. Both
  // become the caller's.
  void Take(MbSolid*& open, MbSolid*& trimmed);

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};
// Faces of the solid bounded by the edge of the face: the faces that share
// the face's edge number edgeIndex.
void EdgeFaces(const MbSolid& solid, const MbFace& face, size_t edgeIndex, std::vector<const MbFace*>& out);

// Sections ---------------------------------------------------------------

// One curve of a planar section.
struct MbSectionCurve {
  enum Kind { Line, Arc, Circle, FreeForm };
  Kind kind = Line;
  size_t faceIndex = 0;  // the solid's face that the curve lies on
  MbCartPoint3D begin, end, middle;  // world coordinates; middle: at the middle of the parameter range
  MbCartPoint3D centre;              // arcs and circles
  double radius = 0;
  MbVector3D axis{0, 0, 1};  // arcs and circles: the axis about which begin turns to end counter-clockwise
  // Every kind: the curve in the plane's coordinates as lines and arcs (free-
  // form curves fitted by arcs within the accuracy). Owned by the record.
  MbContour* planar = nullptr;

  MbSectionCurve() = default;
  MbSectionCurve(const MbSectionCurve&) = delete;
  MbSectionCurve& operator=(const MbSectionCurve&) = delete;
  MbSectionCurve(MbSectionCurve&& o) noexcept;
  MbSectionCurve& operator=(MbSectionCurve&& o) noexcept;
  ~MbSectionCurve();
};

// The curves in which the plane (the placement's XY plane) cuts the faces of
// the solid, in the order of faces. False when the section fails; an empty
// list when the plane misses the solid.
bool SectionCurves(const MbSolid& solid, const MbPlacement3D& plane, double accuracy,
                   std::vector<MbSectionCurve>& out);
// Sections of solids by several planes at once: each task gets what
// SectionCurves gives for its solid and plane (ok: its answer), bit for bit.
// The tasks, and the groups of faces of a task that lie apart from each
// other, are shared out among up to eight threads.
struct MbSectionTask {
  const MbSolid* solid = nullptr;
  MbPlacement3D plane;
  // With sheetOutline given, the plane is made by the task's thread: that
  // of the sheet MakePlanarSheet(sheetPlace, polygon of sheetOutline) as
  // PlanarFacePlacement reads it (no sheet: no section, ok false).
  MbPlacement3D sheetPlace;
  std::vector<MbCartPoint> sheetOutline;
  std::vector<MbSectionCurve> curves;
  bool ok = false;
};
void SectionCurvesOfTasks(std::vector<MbSectionTask>& tasks, double accuracy);
// The planar section as the layer's own contours in the plane's x, y: the
// curves chained into loops, closed within closeTol (the ends snapped
// together); open chains are returned as they are. Caller owns the contours.
bool SectionLoops(const MbSolid& solid, const MbPlacement3D& plane, double accuracy, double closeTol,
                  std::vector<MbContour*>& loops);
// Plane of a planar sheet: the placement of its first face (origin on the
// face, Z = the face's normal). False when the first face is not planar.
bool PlanarFacePlacement(const MbFace& face, MbPlacement3D& place);
// A planar face of a solid that lies across a direction (a floor or a
// ceiling seen along it): a plane through it does not outline it, since the
// plane lies in the face, and one a hair off it misses what the edges at its
// height reach out to.
struct MbLevelFace {
  size_t faceIndex = 0;  // the solid's face
  double height = 0;     // of its plane, along the placement's Z from its origin
  bool along = false;    // its outward normal points along the placement's Z
  // Its edges (every wire: the outline and its holes) as a section of the
  // solid gives its curves, each run the way its wire runs; the planar
  // contours in the placement's x, y.
  std::vector<MbSectionCurve> curves;
};
// The solid's planar faces whose normal lies along the placement's Z axis
// (within 1e-9), in the order of faces. False when the kernel fails.
bool LevelFaces(const MbSolid& solid, const MbPlacement3D& frame, double accuracy, std::vector<MbLevelFace>& out);
// A planar curve (x(t), y(t)) approximated by lines and arcs within the
// accuracy (biarcs); t runs over [t0, t1]. Used by the section and usable
// for any smooth planar curve.
class MbPlanarCurveSource {
 public:
  virtual ~MbPlanarCurveSource() = default;
  virtual void Eval(double t, MbCartPoint& p, MbVector& d1) const = 0;
};
MbContour* ApproximateByArcs(const MbPlanarCurveSource& curve, double t0, double t1, double accuracy);

// Meshes -----------------------------------------------------------------

// Triangles of one face: three corners per triangle, single precision, with
// the unit normals at the corners; outward (a solid's faces seen from
// outside run counter-clockwise, normals point out).
struct MbGrid {
  std::vector<float> points;   // x, y, z per corner
  std::vector<float> normals;  // x, y, z per corner
  size_t TrianglesCount() const { return points.size() / 9; }
};
// Default deflection of the triangulation.
constexpr double MbMeshDefaultStep = 0.1;
// Triangulation of one face (on a private copy of it).
bool TriangulateFace(const MbFace& face, double deflection, MbGrid& grid);
// Triangulation of every face of the solid, one grid per face in face order.
bool TriangulateSolid(const MbSolid& solid, double deflection, std::vector<MbGrid>& grids);

// Model files --------------------------------------------------------------

// The layer's model container: a header with a magic text and a version,
// the items (solids as binary BREP, assemblies with their placements) with
// their attributes, and a checksum. Writes into a buffer.
bool WriteModelToBuffer(const MbModel& model, std::string& buffer);
// Reads a model; null for a foreign, damaged or truncated buffer (never a
// part of a model).
MbModel* ReadModelFromBuffer(const std::string& buffer, std::string* error = nullptr);
// The same through files (written atomically).
bool WriteModelFile(const MbModel& model, const std::string& path, std::string* error = nullptr);
MbModel* ReadModelFile(const std::string& path, std::string* error = nullptr);
// Whether the bytes are exactly those of a model file this process wrote
// (WriteModelFile keeps the last few it wrote, up to kOwnModelBytes in all):
// such bytes came from the layer's own writer out of a shape in memory, so
// reading them needs none of the care that a file from elsewhere needs.
constexpr std::size_t kOwnModelBytes = 32u << 20;
bool IsOwnModelFile(const std::string& bytes);
