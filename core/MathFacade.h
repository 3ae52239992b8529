#pragma once
// CMathFacade: the single gateway between the program and the geometry
// kernel. It has no data: any instance serves.
//
// Common rules: a null kernel object in gives the neutral result (null,
// false, 0, or outputs left as they were) without a kernel call; g_Tolerance
// is the tolerance unless another is named; every new kernel object handed
// out is recorded in the registry of its kind unless said otherwise; no
// operation reports a failure to the user unless its text is named.
//
// Registries (CNodeList of pointers; nodes only point at the objects):
//   g_SolidRegistry   solids, recorded as MbRefItem* (delete through it)
//   g_ContourRegistry MbContour*, one registry per thread (ReleaseAllContours
//                     frees the contours its own thread converted)
//   g_MeshRegistry    meshes; freed by ReleaseAll through the mesh deleter
//                     that the mesh code installs (SetMeshDeleter)
#include "core/NodeList.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

class CContour;
class CElement;
class CLSC;
class MbContour;
class MbCurve3D;
class MbContour3D;
class MbRefItem;
// Solids (declared by the solid part of the gateway)
class MbItem;
class MbSolid;
class MbBooleanAhead;
struct MbColumnSpans;
class MbOpenStockAhead;
class MbFace;
class MbSurface;
class MbModel;
class CFaceTRNG;
class CToolClearance;

extern CPointerRegistry g_SolidRegistry;
extern thread_local CPointerRegistry g_ContourRegistry;
extern CPointerRegistry g_MeshRegistry;

// A self-crossing point of a contour (ContourSelfCrossings).
struct CrossPoint2D {
  double x = 0;
  double y = 0;
};

// A point in space (PointsInsideSolid).
struct SpacePoint {
  double x = 0;
  double y = 0;
  double z = 0;
};

class CMathFacade {
 public:
  // ---- registries and results
  void ReleaseAll();
  void ReleaseAllContours();
  void ReleaseContour(MbContour* c);
  MbContour* DuplicateContour(MbContour* c);
  void DeleteItem(MbRefItem* item);
  // Fixed texts of kernel result codes 1 to 58; "" otherwise; never null.
  const char16_t* ResultMessage(int code);
  // Records a contour made by a gateway operation (once per contour).
  void RecordContour(MbContour* c);
  // Records a solid made by a gateway operation.
  void RecordSolid(MbRefItem* solid);
  using MeshDeleter = void (*)(void* mesh);
  static void SetMeshDeleter(MeshDeleter deleter);
  // Held by the solid registry's entries and by the queries that keep state
  // in a solid (its point classifier) or section one: levels computed side
  // by side on threads share the part and the stock.
  static std::recursive_mutex& SolidLock();

  // ---- conversion
  // Kernel arcs take the negated element direction as their sense. With the
  // orientation flag every result runs counter-clockwise.
  MbContour* ToMbContour(CContour* c, unsigned char orient);
  CContour* FromMbContour(MbContour* k, double z);
  // Spatial contour (not recorded): arcs and circles in planes of normal
  // (0, 0, 1) with the same sense as ToMbContour. Broken joints show
  // "!CheckConnection"; the contour is returned all the same.
  MbContour3D* ToMbContour3D(CContour* c);
  // Spatial curve of an 'L' or 'A' element (not recorded); arcs in the plane
  // of the element's plane index (0: normal Z, 1: Y, 2: X), sense as above.
  MbCurve3D* ElementCurve3D(const CElement* e);

  // ---- tests
  bool IsContourClosed(MbContour* c);
  bool IsClosedConnected(MbContour* c);
  // Holds for a contour unusable as a region boundary: empty, enclosing no
  // area (|area| <= g_Tolerance x length, e.g. a path out and back), or
  // crossing itself.
  bool TestContourShape(MbContour* c);
  bool IsContourPositive(MbContour* c);
  // A and B come within d of each other; with mode clear, contours that cross
  // do not count as near.
  bool ContoursNear(MbContour* a, MbContour* b, double d, bool mode);
  bool PointInContour(MbContour* c, double x, double y);
  bool PointOnContour(MbContour* c, double x, double y);
  // Relation of B to A: 1 inside, 0 inside touching A (or equal), -1 outside
  // or crossing. flag set: true only for 1; clear: for 1 and 0.
  bool ContourInContour(MbContour* a, MbContour* b, bool flag);
  bool ContoursEqual(MbContour* a, MbContour* b);
  int ClassifyPoint(MbContour* c, double x, double y);  // 1, 0, -1; -2 for null

  // ---- measures and parameters
  double DistanceToContour(MbContour* c, double x, double y);
  double ContoursDistance(MbContour* a, MbContour* b);
  void PointAtParam(MbContour* c, double t, double& x, double& y);
  double NearestParam(MbContour* c, double x, double y);
  double ParamMin(MbContour* c);
  double ParamMax(MbContour* c);
  double ParamMid(MbContour* c);
  double ContourLength(MbContour* c);
  void ContourBox(MbContour* c, double& minX, double& maxX, double& minY, double& maxY);
  void ContourCentroid(MbContour* c, double& x, double& y);
  // The principal-axis angle of the enclosed region, in [0, pi) (0 for no
  // preferred axis or no area).
  double ContourIntegralValue(MbContour* c);
  double FirstSegmentRadius(MbContour* c);  // 0 for a line
  void FirstSegmentCentre(MbContour* c, double& x, double& y);  // unchanged for a line

  // ---- changes in place
  void ReverseContour(MbContour* c);
  void SetContourStart(MbContour* c, double t);
  void GrowFirstSegment(MbContour* c, double dr);
  // Rounds every corner with radius r in place (the point is not needed);
  // the kernel hands back no further contour, so the result is null.
  MbContour* RoundContourCorners(MbContour* c, double r, double x, double y);
  // Rebuilt copy in place of the old contour (deleted in every case).
  MbContour* RebuildContour(MbContour* c);

  // ---- spatial curves, points
  double CurveParamMid3D(MbCurve3D* c);
  void CurvePointAtParam3D(MbCurve3D* c, double t, double& x, double& y, double& z);
  bool PointsCoincide(double x1, double y1, double x2, double y2);
  double DistanceSquared3D(double x1, double y1, double z1, double x2, double y2, double z2);
  void RotatePoint2D(double cx, double cy, double& x, double& y, double c, double s);

  // ---- construction
  MbContour* MakeCircleContour(double x, double y, double r, int direction);  // not recorded
  void SetLSCFromPoints(CLSC& lsc, double x0, double y0, double z0, double x1, double y1, double z1);

  // ---- Offsets, trims, crossings, Booleans (core/MathFacadeOffset.cpp)
  // Signed distance: d > 0 to the left of the contour's direction (inside a
  // counter-clockwise contour), d < 0 to the right; the level and the
  // option flag do not change the result. The length of the offset's pieces
  // that could not be linked into its loops is added to *dropped when given.
  MbContour* OffsetContour(MbContour* c, double d, double z, int flag, double* dropped = nullptr);
  MbContour* OffsetCurve(MbContour* c, double d, double z, int flag, double* dropped = nullptr);
  // Every offset contour (MbContour*), appended and recorded.
  void OffsetContourAll(MbContour* c, double d, double z, int flag, CNodeList& out);
  // Second method (sharp corners where two lines meet); with the rounding
  // flag and d < 0 the corners are rounded with |d|.
  MbContour* OffsetContourAlt(MbContour* c, double d, double z, bool round, double* dropped = nullptr);
  MbContour* TrimContour(MbContour* c, double t1, double t2, bool forward);
  bool ContoursCross(MbContour* a, MbContour* b, bool touch);
  // Parameters appended as doubles; returns their number.
  int ContourCrossParams(MbContour* a, MbContour* b, CNodeList& ta, CNodeList& tb, bool touch);
  // Appends new CrossPoint2D records; the caller deletes them.
  void ContourSelfCrossings(MbContour* c, CNodeList& out);
  // Appends new CountedPoint3D records (x, y, z, 0); the caller deletes them.
  void ContourPointsAtStep(MbContour* c, double step, CNodeList& out, double z);
  bool ContourOverlaps(CContour* a, CContour* b);
  // Op 1 union, -1 difference (A less B), 2 intersection. Ownership: the
  // contours of both lists are always consumed (removed from the registry
  // and deleted), also on failure, except when an entry is null: then
  // nothing is touched and the result is false.
  bool BooleanContours(CNodeList& a, CNodeList& b, int op, CNodeList& out, bool allLoops);
  bool BooleanTwoContours(MbContour* a, MbContour* b, int op, CNodeList& out, bool allLoops);

  // ---- Solids: placement, measurement, construction, analysis, Booleans,
  //      part solid and model files, holes, meshes (core/MathFacadeSolid*.cpp,
  //      core/MathFacadeMesh.cpp). Message texts are appended to the caller's
  //      text, never cleared. Booleans may also report their kernel result
  //      code through the optional last argument.
  void MoveItem(MbItem* item, double dx, double dy, double dz);
  void RotateItemLSCX(MbItem* item, double angle);
  void RotateItemLSCY(MbItem* item, double angle);
  void RotateItemLSCZ(MbItem* item, double angle);
  void RotateItemVertical(MbItem* item, double x, double y, double angle);
  void TransformFromLSC(MbItem* item, const CLSC& lsc);
  void SolidBoxLSC(MbSolid* s, double& maxX, double& maxY, double& maxZ, double& minX, double& minY,
                   double& minZ);
  void SolidSizeLSC(MbSolid* s, double& size);
  int FaceCount(MbSolid* s);
  bool FirstFaceOffSolid(MbSolid* a, MbSolid* b);
  const MbFace* FaceAt(MbSolid* s, int index);

  MbSolid* CopySolid(MbSolid* s);
  MbSolid* MergeSolidFaces(CNodeList& solids);
  void DetachSolidParts(MbSolid* s, CNodeList& parts);
  MbSolid* CutSolidByFace(MbSolid* a, MbSolid* b);
  MbSolid* CutSolidByFaces(MbSolid* a, MbSolid* b);
  MbSolid* ThickenSolidSide(MbSolid* s, double t, bool firstSide);
  // The faces of the solid whose three key points match a key (g_Tolerance),
  // sewn into a sheet and offset along their normals by t; null when none
  // matches or the kernel makes no sheet.
  MbSolid* ThickenMatchingFaces(MbSolid* s, CNodeList& keys, double t);  // keys: CFaceKey*
  // The wall between the solid and its offset by x (outwards for x > 0).
  // The offset runs in the solid converter (a kernel crash on it ends the
  // converter, not this process); null on failure, with the reason in
  // *failure when given.
  MbSolid* ThickenSolid(MbSolid* s, double x, Bstr* failure = nullptr);
  // The sheet spanned by a closed run of curves (MbCurve3D*) or, without
  // the flag, of a solid's edges (MbCurveEdge*), turned to face NC +Z.
  MbSolid* MakeSheetFromCurves(CNodeList& list, bool curves);
  MbSolid* UniteTwoSolids(MbSolid* a, MbSolid* b);
  MbSolid* UniteSolids(CNodeList& solids);
  MbSolid* MakeSectionPlane(double a, double z);
  // A sheet of faces in one plane joined into one face, or null.
  MbSolid* JoinedPlanarSheet(MbSolid* sheet);
  // A one-face planar sheet grown outwards by the distance in its plane (its
  // holes dropped), or null.
  MbSolid* GrowPlanarSheet(MbSolid* sheet, double distance);
  // The open column over a one-face planar sheet, its walls `height` high,
  // looking in; or null.
  MbSolid* ColumnOverSheet(MbSolid* sheet, double height);
  // The room under the solid's overhangs that no tool coming down the NC Z
  // axis reaches, down to the NC level floorZ (faces no higher than it give
  // none); null without overhangs, or with *failed set when the kernel
  // cannot make it.
  // With `under`, up to `most` points (world coordinates) of the room a
  // little under the overhangs it is made of.
  MbSolid* ShadowUnderSolid(MbSolid* s, double floorZ, bool* failed = nullptr,
                            std::vector<SpacePoint>* under = nullptr, size_t most = 0);
  // The room straight above and below the faces of the solid seen from above,
  // between the NC heights lowZ and highZ (null, with `failed` set, when it
  // cannot be made or more than maxFaces faces are seen from above; null
  // alone when none is).
  MbSolid* ColumnsOverSolid(MbSolid* s, double lowZ, double highZ, int maxFaces, bool* failed = nullptr);
  // On another thread: the stock above the plane at floorZ less
  // ColumnsOverSolid(part, lowZ, highZ, maxFaces), with the plane
  // MakeSectionPlane(halfSize, floorZ) within the stock as its companion
  // (null when part or stock is null). part and stock stay alive and
  // unchanged until TakeOpenStock, which gives both solids (null when no
  // stock is left or a step failed) and deletes what was begun.
  MbOpenStockAhead* StartOpenStock(MbSolid* part, MbSolid* stock, double lowZ, double highZ, int maxFaces,
                                   double halfSize, double floorZ);
  void TakeOpenStock(MbOpenStockAhead* ahead, MbSolid*& open, MbSolid*& trimmed);

  void CollectFaceLevels(MbSolid* a, MbSolid* b, CNodeList& levels);
  // Faces in the NC system (core/MathFacadeFaces.cpp): the exact box
  // (min x, y, z, then max x, y, z), the outward normal at the middle of the
  // face's parameters, and its triangles (nine coordinates each, corners
  // counter-clockwise seen from outside). False for a
  // null face or one that cannot be measured or meshed.
  bool FaceBoxLSC(const MbFace* face, double box[6]);
  bool FaceNormalLSC(const MbFace* face, double& nx, double& ny, double& nz);
  // With `normals`, the outward unit normals at the corners alike.
  bool FaceTrianglesLSC(const MbFace* face, double deflection, std::vector<double>& xyz,
                        std::vector<double>* normals = nullptr);
  // The face's sections by horizontal NC planes move straight between its
  // lowest and highest points (planes; cylinders and cones about NC Z), so
  // the sections at its ends bound every section between them.
  bool FaceSectionsStraightLSC(const MbFace* face);
  // Bounds of the NC Z share of the face's outward normal over the face's
  // parameter ranges (exact on planes, cylinders, cones, spheres and tori).
  // False, with -1 and 1, for other surfaces and where it cannot be told.
  bool FaceRiseLSC(const MbFace* face, double& least, double& greatest);
  // The face lies on a cylinder or sphere with the material outside it (a
  // hole, a hollow): any line meets the surface's convex body in one stretch,
  // entering it where the face's outward normal runs along the line and
  // leaving where it runs against it, and just inside it near the face is
  // air. So no run of material along a line both begins and ends on the face.
  bool FaceHollowConvex(const MbFace* face);
  // A face on a cylinder lying level (its axis across NC Z) or on a sphere:
  // the NC height of the axis (the centre), where its outward normal turns
  // from up to down. `downAbove`: it looks down only above that height and
  // up only under it (the material outside, a hole), else the other way
  // round. False for other faces.
  bool FaceTurnHeightLSC(const MbFace* face, double& height, bool& downAbove);
  // The NC heights at which the solid's sections bound its outline at every
  // height between them to within the deflection: the ends and points of the
  // edges where two faces meet that both move from height to height (a
  // horizontal hole's rim where it meets a drafted or curved wall reaches out
  // between the faces' ends). A deflection of 0: every corner. Top down.
  // With `faces` (the solid's own), only what bounds those faces' outlines.
  // With `where`, for each height the NC XY box of the edges it bounds
  // there (see OutlineHeights), as x and y from, x and y to.
  struct PlanBox {
    double x0 = -1e300, y0 = -1e300, x1 = 1e300, y1 = 1e300;  // (all the plane)
  };
  std::vector<double> OutlineHeightsLSC(const MbSolid* solid, double deflection,
                                        const std::vector<const MbFace*>* faces = nullptr,
                                        std::vector<PlanBox>* where = nullptr);
  // The heights of OutlineHeightsLSC at which to take the sections: a plane
  // through a vertex can miss the material that meets there (the corner of
  // a wall that a hole cuts off just under it: the section runs round the
  // hole), so a height of a vertex gives two, a hair either side. Top down.
  std::vector<double> OutlineSectionHeightsLSC(const MbSolid* solid, double deflection,
                                               const std::vector<const MbFace*>* faces = nullptr,
                                               std::vector<PlanBox>* where = nullptr);
  // The NC height bands where a plane comes within the tolerance of one of
  // the solid's vertices or curved edges whose tolerance exceeds `least`
  // (ToleranceBands): there its faces' own sections give way to the general
  // section. Joined where they overlap; ascending.
  std::vector<std::pair<double, double>> ToleranceBandsLSC(const MbSolid* solid, double least);
  int BoundaryEdgeCount(MbSolid* s);
  double SurfaceParamStep(const MbSurface* s, double tolerance, bool alongU);
  bool SolidsIntersect(MbSolid* a, MbSolid* b, bool touch);
  bool SolidsCross(MbSolid* a, MbSolid* b);
  bool HasOverlappingFaces(MbSolid* s);

  // Points against solids and faces (core/MathFacadeQueries.cpp). World
  // coordinates; false for null.
  // The point lies inside the solid (a solid without faces: false).
  bool PointInSolid(MbSolid* s, double x, double y, double z);
  // Up to `count` points (world coordinates) a little inside a closed solid.
  std::vector<SpacePoint> PointsInsideSolid(MbSolid* s, int count);
  // The point lies on the solid's boundary.
  bool PointOnSolid(MbSolid* s, double x, double y, double z);
  // The face's surface passes within the tolerance of the point.
  bool PointOnFaceSurface(const MbFace* face, double x, double y, double z, double tolerance);
  // The spatial curve meets a face of the solid (crosses or touches its
  // boundary); a curve wholly inside or outside meets none. False for null.
  bool CurveCrossesFaces(MbCurve3D* curve, MbSolid* s);
  // A point of the first face of A lies inside or on B.
  bool FacePointInSolid(MbSolid* a, MbSolid* b);

  void DeleteSolid(MbSolid* s);
  // Volume in cubic millimetres (0 for null or a sheet).
  double SolidVolume(MbSolid* s);
  // Area of all the solid's faces in square millimetres (0 for null).
  double SolidArea(MbSolid* s);
  // The solid with the neighbouring faces that lie on one surface merged:
  // a new recorded solid, and the old one deleted when it is recorded
  // (DeleteSolid); when the merge fails, the solid itself, untouched.
  MbSolid* UnifySolidFaces(MbSolid* s);
  MbSolid* BooleanDifference(MbSolid* a, MbSolid* b, Bstr& text, unsigned char copy, int* code = nullptr);
  MbSolid* BooleanIntersection(MbSolid* a, MbSolid* b, Bstr& text, unsigned char copy, int* code = nullptr);
  MbSolid* BooleanUnion(MbSolid* a, MbSolid* b, Bstr& text, unsigned char copy, int* code = nullptr);
  MbSolid* BooleanDifferenceList(MbSolid* s, CNodeList& list, Bstr& text, int* code = nullptr);
  MbSolid* BooleanUnionList(MbSolid* s, CNodeList& list, Bstr& text, int* code = nullptr);
  // BooleanDifferenceList begun on another thread (null when it cannot be
  // begun: a null solid in the list); the solid and the list's solids stay
  // alive and unchanged until FinishDifferenceList gives its answer (and
  // deletes what was begun).
  MbBooleanAhead* StartDifferenceList(MbSolid* s, CNodeList& list);
  MbSolid* FinishDifferenceList(MbBooleanAhead* ahead, MbSolid* s, Bstr& text, int* code = nullptr);
  // BooleanDifference(a, b, text, 1, code) begun on another thread, the same
  // way (null when a or b is null); FinishDifference gives its answer.
  MbBooleanAhead* StartDifference(MbSolid* a, MbSolid* b);
  MbSolid* FinishDifference(MbBooleanAhead* ahead, MbSolid* a, Bstr& text, int* code = nullptr);
  // The difference of a copy of a by b on another thread: to learn whether
  // b takes anything out of a (ProvesNoIntersect), or as the difference
  // itself (FinishDifference with a). Until the copy is made
  // (MbBooleanAhead::WaitCopied) a is only read; for ProvesNoIntersect it
  // may then change or go; b stays as it is until the answer is in.
  MbBooleanAhead* StartDifferenceOfCopy(MbSolid* a, MbSolid* b);
  // Waits for the difference begun by StartDifferenceOfCopy and deletes it:
  // true when the two did not meet (a lost nothing).
  bool ProvesNoIntersect(MbBooleanAhead* ahead);
  // A quick guess that part does not reach into piece (see the kernel's
  // PartLikelyOutside): no proof.
  bool PartLikelyOutside(MbSolid* piece, MbSolid* part);
  // code: the kernel's answer (rt_NoIntersect when the two do not meet).
  MbSolid* TruncateSolid(MbSolid* s, MbSolid* cutter, unsigned char orient, int* code = nullptr);
  // The sheet truncated by the solid (TruncateSolid(sheet, s, 0), the whole
  // sheet as a copy where the two do not meet) into `trimmed`, null on
  // failure, with the kernel's answer in `code`; returns the solid truncated
  // by the trimmed sheet (TruncateSolid(s, trimmed, 1)). One kernel run gives
  // both where it can.
  MbSolid* TruncateSheetAndSolid(MbSolid* sheet, MbSolid* s, MbSolid*& trimmed, int* code = nullptr);
  CContour* SectionContour(MbSolid* s, MbSolid* sheet, double z);
  // Sections of solids at NC heights, several at once (the kernel shares
  // them out among threads): for each query what SectionContour gives with
  // MakeSectionPlane(halfSize, z) as its sheet, except that a plane meeting
  // no material gives an empty contour (null only where the section failed).
  // Free-form curves are fitted by arcs within `accuracy` (0: the system's
  // approximation accuracy).
  struct SectionQuery {
    MbSolid* solid = nullptr;
    double halfSize = 0;
    double z = 0;
  };
  std::vector<CContour*> SectionContours(const std::vector<SectionQuery>& queries, double accuracy = 0);
  // The solid's planar faces that lie level in the NC system (floors and
  // ceilings), in the order of faces: each one's NC height, whether its
  // outward normal looks up, and its edges as a section contour at that
  // height (its loops, the outline and its holes, split as a section's are;
  // free-form edges fitted as a section's curves). A plane through such a
  // face does not outline it, and one a hair off it can miss how far the
  // material there reaches (the corner between the face and a hole that
  // opens through it). The caller owns the contours; none on failure.
  struct LevelFace {
    double z = 0;
    bool up = false;
    CContour* edges = nullptr;
  };
  std::vector<LevelFace> LevelFacesLSC(MbSolid* s, double accuracy = 0);  // accuracy as SectionContours'
  bool ReportSolidDefects(MbSolid* s, Bstr& text);
  bool WriteSolidFile(Bstr path, MbSolid* s);

  MbModel* LoadModelFile(Bstr& path);
  MbSolid* ExtractPartSolid(MbModel* model, unsigned char attributeTest);
  MbSolid* FindSolidByBox(MbModel* model, double minX, double minY, double minZ, double maxX, double maxY,
                          double maxZ);
  MbSolid* LoadPartSolidFiles(Bstr folder, Bstr& path);

  void FindCylindricalHoles(MbSolid* s, CNodeList& holes);  // CCylinderHole*
  MbSolid* MakeCylinderSolid(double x, double y, double z, double d, double h);
  MbSolid* ExtrudeContourLSC(MbContour* c, double distance, double z, double angle);
  // The rectangle of half width w about the link from (x1, y1) to (x2, y2),
  // from z up by kLinkBodyHeight.
  static constexpr double kLinkBodyHeight = 50;
  MbSolid* MakeLinkBody(double x1, double y1, double x2, double y2, double w, double z);

  CFaceTRNG* NewMesh();
  CFaceTRNG* FaceMesh(const MbFace* face);
  CFaceTRNG* SolidMesh(MbSolid* s);
  CFaceTRNG* SolidsMesh(CNodeList& solids);
  void MeshAddTriangles(CFaceTRNG* mesh, const double* vertices, const double* normals, int n,
                        const std::int32_t* colour);
  void FreeMesh(CFaceTRNG* mesh);
  void MeshToArrays(CFaceTRNG* mesh, double*& vertices, double*& normals, int& length, std::int32_t& colour,
                    double& transparency);
  void MeshMoveLSC(CFaceTRNG* mesh, double dx, double dy, double dz);
  void MeshRotateLSC(CFaceTRNG* mesh, double angle);
  void SetMeshColor(CFaceTRNG* mesh, std::int32_t colour);
  void SetMeshTransparency(CFaceTRNG* mesh, double transparency);

  // Columns of material along NC Z (core/MathFacadeColumns.cpp): the lowest and
  // highest point of the solid over each cell centre of the NC grid (nx * ny
  // values, x fastest; bottom = top where there is none); false on failure.
  bool SolidColumnsLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell, float* bottom, float* top);
  // The same, the bottoms handed over a band of rows at a time (rows j0 to
  // j1 - 1, x fastest; a band handed again replaces it).
  bool SolidColumnsLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell, float* top,
                       const std::function<void(int j0, int j1, const float* bottom)>& bottoms);
  // The same, with a flag per row of the band: repeats[k] != 0 where row j0 + k
  // holds the tops and bottoms of the row before it, bit for bit (its bottoms
  // are not written in the band).
  bool SolidColumnRowsLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell, float* top,
                          const std::function<void(int j0, int j1, const float* bottom,
                                                   const std::uint8_t* repeats)>& bottoms);
  // A new recorded solid (world) of the columns of an NC grid; null without material.
  MbSolid* SolidFromColumnsLSC(double x0, double y0, int nx, int ny, double cell, const float* bottom,
                               const float* top);
  // Every span of the solid's material along the vertical line through each
  // cell centre of the NC grid (MbSolidColumnSpans, the solid's mesh within
  // `deflection`); false, with the spans empty, on failure.
  bool SolidColumnSpansLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell, double deflection,
                           MbColumnSpans& spans);

  // Clearance of tools against a part in the NC system g_LSC
  // (core/MathFacadeClearance.cpp): a new object the caller deletes (not
  // recorded); null for a null solid. A part the kernel cannot triangulate
  // gives an object whose answers are never clear (CToolClearance::Ok false).
  CToolClearance* ToolClearanceLSC(MbSolid* part, double deflection = 0.003);
};
