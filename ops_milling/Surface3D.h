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

// How far inside the tool's reference surface (the ball's centres, the flat
// end's tips) the gouge sheets lie, so that a link on that surface does not
// touch them.
constexpr double kSheetGap = 0.0001;

// The operation's automatic name: "3D-поверхность d<diameter>". The
// calculation and the panel both name it so.
Bstr Surface3DAutoName(double diameter);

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
  // be placed. The other faces of the part are kept clear of the tool. The
  // gouge sheets are the faces' and their neighbours' offsets by the
  // allowance and the ball's radius less kSheetGap (by the allowance alone
  // for the flat end): no straight link crosses them.
  CContour* BuildSurfacePath(MbSolid* part, const std::vector<const MbFace*>& faces, bool flatEnd, double allowance,
                             double safeZ, const std::vector<MbSolid*>& gougeSheets = {});
  // The region's work faces on the part solid: the picked faces that can be
  // offset for the tool and whose sheet at the allowance lies in the stock.
  // gougeSheets receives the offsets of the work faces and their
  // neighbours (the caller deletes them). The picked faces stay picked.
  std::vector<const MbFace*> WorkFaces(MbSolid* part, bool flatEnd, std::vector<MbSolid*>& gougeSheets);
  // The part solid's faces that match the region's reference faces.
  std::vector<const MbFace*> PickedKernelFaces(MbSolid* part);

  CCycle_G700EL G700EL;
};

void RegisterSurface3DOperation();
