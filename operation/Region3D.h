#pragma once
// CRegion3D: the machining region of an operation, the solids of material the
// operation removes from the stock of its step.
//
// This is the part of the region the operation base relies on: its settings
// and their record (the ".RGN" sub-record of the operation), the pieces and
// the solids of the step with their release. The computation itself
// (RaschetRegion), the face groups, the display models and the work lists of
// the Z-level computation are added with the region computation.
#include <string>

#include "core/MathFacade.h"
#include "core/NodeList.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"

class CContour;
class CMill;
class MbSolid;

class CRegion3D {
 public:
  explicit CRegion3D(CMill* owner);
  ~CRegion3D();
  CRegion3D(const CRegion3D&) = delete;
  CRegion3D& operator=(const CRegion3D&) = delete;

  // Deletes the solids of the step, the pieces and their companions (the
  // face and feature lists stay).
  void ReleaseSolids();
  // Computes the region of the owner's step. Not built yet: the region stays
  // without pieces.
  void RaschetRegion();

  // The settings of the source region (faces and features with one new
  // reference each); nothing for itself.
  void Copy(const CRegion3D& source);
  // The ".RGN" record under the key: false when it cannot be opened (nothing
  // is written / the region stays unchanged).
  bool Save(const std::u16string& key);
  bool Load(const std::u16string& key);

  int GetOwnerType() const;

  CContour* pLevelSection = nullptr;  // not owned
  int32_t indSposob = 0;              // 0 from reference faces, 1 from features and bodies
  CMill* pMill = nullptr;             // the owning operation, not owned
  CMathFacade pMath;
  CNodeList listFaces;     // host faces, one reference each
  CNodeList listFeatures;  // host features and bodies, one reference each
  double Pripusk = 0.0;
  bool isPartSubtracted = false;
  bool isDifferenceDetail = false;
  MbSolid* pSourceSolid = nullptr;
  MbSolid* pRegionSolid = nullptr;
  MbSolid* pResultSolid = nullptr;
  CNodeList listWorkSurfaces;  // MbSolid*, one companion per piece
  CNodeList listPieces;        // MbSolid*: the material the operation removes
  CNodeList listExtraPieces;   // MbSolid*
  Bstr sMessage{u""};
};
