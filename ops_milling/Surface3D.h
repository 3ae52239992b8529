#pragma once
// CMill_3DFACE: operation type 5 of the plan, "3D-обработка поверхности".
// The reference faces picked on the part are finished by iso-parametric
// passes (its built-in cycle G700EL holds the strategy), in one or more
// layers along the surface normal, with a ball or a flat end mill.
#include <vector>

#include "ncout/CycleAuto.h"
#include "operation/Mill.h"

class MbFace;
class MbSolid;

// "Цикл 3D-фрезерования поверхностей по изопараметрическим кривым".
class CCycle_G700EL : public CCycle_Auto {
 public:
  CCycle_G700EL();
  void BuildUnits() override {}
};

enum G700Row { kG700Step, kG700Param, kG700Dir1, kG700dN, kG700nN };

class CMill_3DFACE : public virtual CMill {
 public:
  CMill_3DFACE();
  ~CMill_3DFACE() override;
  CMill_3DFACE(const CMill_3DFACE&) = delete;
  CMill_3DFACE& operator=(const CMill_3DFACE& other);

  int Edit() override;
  bool Save(int position) override;
  bool Load(int position) override;
  void SaveElementarCycles(CDocumentStore& store) override;
  void LoadElementarCycles(CDocumentStore& store) override;
  bool CreateContourPath() override;

  // The path of tool tips (NC) over the faces of the part solid, layer by
  // layer, faces joined through the safety height; null when nothing could
  // be placed. The other faces of the part are kept clear of the tool.
  CContour* BuildSurfacePath(MbSolid* part, const std::vector<const MbFace*>& faces, bool flatEnd, double allowance,
                             double safeZ);
  // The part solid's faces that match the picked host faces.
  std::vector<const MbFace*> PickedKernelFaces(MbSolid* part);

  CCycle_G700EL G700EL;
};

void RegisterSurface3DOperation();
