#pragma once
// CContour: the program's own contour, an ordered chain of CElement records
// at a Z level. Geometric questions (inside, containment, length, box,
// equality) go to a kernel copy made through CMathFacade and released again.
#include <cstdint>

#include "core/Element.h"
#include "core/NodeList.h"

class MbContour;
class MbSolid;

class CContour {
 public:
  CContour* Init();
  // Releases and deletes the elements, the child contours and the second
  // contour; clears the four lists. The record itself stays.
  void Free();
  CContour* Clone() const;
  CContour* AppendCopy(const CContour* other);
  void DeleteElements();

  CElement* ElementAt(int index) const;
  int Count() const { return elements.Count(); }
  void GetStartPoint(double& x, double& y) const;
  void GetEndPoint(double& x, double& y) const;
  void GetStartPoint3D(double& x, double& y, double& z) const;
  void GetEndPoint3D(double& x, double& y, double& z) const;
  void GetStartPointUnchecked(double& x, double& y) const;
  double StartTangent() const;
  double EndTangent() const;
  bool HasVertexAt(double x, double y) const;
  int NearestElementStart(double x, double y, unsigned char* isSour = nullptr,
                          unsigned char* prevIsSour = nullptr) const;
  int NearestIsSourStart(double x, double y) const;
  int LongestElement(CElement*& element) const;
  // One new CountedPoint3D per element (start, tag = index) appended to the list.
  void StartPointsToList(CNodeList& points) const;
  // Two new CountedPoint3D per element (start, then end), tagged with
  // rapidColour when the element has isSour set and feedColour otherwise.
  void ToColoredPoints(CNodeList& points, std::int32_t rapidColour, std::int32_t feedColour) const;
  void CacheElementPoints();

  void Move(double dx, double dy, double dz);
  void MoveKeepLevel(double dx, double dy, double dz, double level);
  void Rotate(double cx, double cy, double c, double s);
  void Reverse();
  void RemoveDegenerate();
  void RemoveIsSour();
  void UpdateIsSourFlags();
  void SetAllIsSour();
  void ClearAllIsSour();
  bool AllIsSour() const;
  void MarkAsLink();
  void MarkAsPass();
  void MarkEntryDescent();
  void SetElementsRef(void* ref);

  bool IsFlat() const;
  bool SameRadiiAndDirs(const CContour* other) const;
  bool SameIsSourFlags(const CContour* other) const;

  // Through a counter-clockwise kernel copy:
  bool Equals(const CContour* other);
  void GetBox(double& minX, double& maxX, double& minY, double& maxY);
  bool TestShape();
  double CalcLength();
  // mode 0: inside and farther than g_Tolerance; 1: on; 2: inside or on.
  bool ClassifyPoint(double x, double y, int mode);
  static bool ClassifyPointMb(MbContour* k, double x, double y, int mode);
  // True when other lies in this (touching allowed); then nearFlag is set
  // when they come within 1e-4 of each other.
  bool Contains(const CContour* other, bool& nearFlag);
  bool AllPointsInside(const CContour* other, bool strict);
  // The same test against a kernel copy of this contour (orientation 1).
  static bool AllPointsInsideMb(MbContour* k, const CContour* other, bool strict);
  CContour* Rebuild();
  void GetCentroid(double& x, double& y);
  double GetCircleRadius(double& radius);

  // ---- Editing (core/ContourEdit.cpp): healing and closing, chains and
  //      loops, start points, splits at crossings, coverage.
  // Removes lines shorter than 0.001 in x, y and z, joins the ends of
  // neighbours at their midpoints (the contour becomes a closed chain) and
  // refits the centres of the arcs that carry no approximation mark.
  void HealGaps();
  // True when the contour is closed; across a gap of up to 1e-4 a closing
  // line is appended first (and closedByLine set).
  bool CloseWithLine();
  // One connected chain from the first element, as a new contour of copies.
  // Every element of the chain goes to `used`: elements of this contour and
  // new joining lines (not in this contour; the caller deletes them).
  // Null for an empty contour.
  CContour* ExtractChain(CNodeList& used);
  // The whole contour as chains (new contours appended to out); this contour
  // is left empty.
  void SplitIntoChains(CNodeList& out, bool startAtFirst);
  // Closed loops of copies of the elements (new contours appended to out);
  // loops that cannot be closed are dropped. `related` (optional) lists for
  // an element's source face the faces that meet it along the element; two
  // elements chain when their source faces are equal or related.
  using RelatedFaces = void (*)(const CElement* e, CNodeList& faces);
  void SplitIntoLoops(CNodeList& out, RelatedFaces related = nullptr);
  void StartAt(int index);
  void StartAtPoint(double x, double y);
  void StartAfterIsSour();
  void StartAtLongestMidpoint();
  void KeepFirstHalf();
  void SplitAtCrossings(CContour* other);
  bool SplitAtSelfCrossings();
  bool Covers(const CContour* other);
  bool PointOnIsSour(double x, double y);
  // Marks the elements along which the tool may come from outside the
  // material. An element is on the material when its start, end and middle
  // lie in or on one of `islands` (CContour*), else on `reference` (within
  // g_Tolerance) when one is given, else (NC points carried to world by
  // g_LSC) on the surface of `solid`; a point that fails is tried on the
  // surface of `partSolid` when one is given. isSour := 0 on the material,
  // 1 elsewhere; the opposite when `keep` is false. With `reduce`, an open
  // stretch between two material chains that lie closer than 2.001 x
  // `toolDistance` is taken as material (the tool cannot come in there).
  // pieceCount := the number of open chains. Nothing when both `solid` and
  // `reference` are null or the contour is empty.
  void MarkIsSour(MbSolid* solid, MbContour* reference, double toolDistance, bool reduce, bool keep,
                  MbSolid* partSolid, const CNodeList* islands);

  // ---- Lead moves and plunge path (core/LeadMoves.cpp). Angles in degrees;
  //      side +1 or -1. The made or added elements lie at the z of the point
  //      they join and copy that element's isSour.
  CElement* MakeLeadInArc(double r, double angle, int side);
  CElement* MakeLeadInArcSweep(double r, double angle, int side, double sweep);
  CElement* MakeLeadOutArc(double r, double angle, int side);
  CElement* MakeLeadOutArcSweep(double r, double angle, int side, double sweep);
  void InsertLeadInArc(double r, double angle, int side);
  void InsertLeadInArcSweep(double r, double angle, int side, double sweep);
  void AppendLeadOutArc(double r, double angle, int side);
  void AppendLeadOutArcSweep(double r, double angle, int side, double sweep);
  void InsertLeadInLine(double length, double angle);
  void AppendLeadOutLine(double length, double angle);
  // New CountedPoint3D records (x, y, z of the first element's start, tag 0)
  // about `step` apart; the caller frees them.
  void SamplePoints(double step, CNodeList& points);
  CContour* MakePlungePath(double step, double retractZ);

  unsigned char closed = 0, taken = 0, someIsSour = 0, allIsSour = 0, classified = 0, strategyFlag = 0;
  std::int32_t pieceCount = 0;
  unsigned char flipped = 0, strategyFlag2 = 0, spare = 0;
  std::int32_t side = 1;
  double length = 0;
  double zLevel = 50.0;
  unsigned char byte1 = 0, byte2 = 1;
  MbContour* kernelContour = nullptr;  // owned by the gateway's registry
  CContour* second = nullptr;          // owned
  unsigned char closedByLine = 0;
  CNodeList elements;    // CElement*, owned
  CNodeList enclosing;   // CContour*, not owned
  CNodeList values;      // doubles
  CNodeList children;    // CContour*, owned
  std::uint64_t ownerValue = 0;  // the solid reference (a kernel solid, not owned)
  void* ownerNode = nullptr;  // not owned

  MbSolid* SolidRef() const { return reinterpret_cast<MbSolid*>(static_cast<std::uintptr_t>(ownerValue)); }
  void SetSolidRef(MbSolid* s) { ownerValue = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s)); }
};

CNodeList* GetScratchContourList();
void FreeScratchContourList();
