#pragma once
// CContour: the program's own contour, an ordered chain of CElement records
// at a Z level. Geometric questions (inside, containment, length, box,
// equality) go to a kernel copy made through CMathFacade and released again.
#include <cstdint>

#include "core/Element.h"
#include "core/NodeList.h"

class MbContour;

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
  CContour* Rebuild();
  void GetCentroid(double& x, double& y);
  double GetCircleRadius(double& radius);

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
  std::uint64_t ownerValue = 0;
  void* ownerNode = nullptr;  // not owned
};

CNodeList* GetScratchContourList();
void FreeScratchContourList();
