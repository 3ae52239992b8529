/*
 * Sets up the plane facing operation and decides which face it may refer to. The operation is the
 * Z-level one with different starting values, and its assignment passes straight to that base.
 * PickSingleFace keeps the region's face list at one horizontal face at most, and keeps the host's
 * selection and the displayed list in step with it. Registration hands the plan a factory for new
 * operations.
 */
#include "ops_milling/Plane.h"

#include <cmath>

#include "core/Globals.h"
#include "core/LSC.h"
#include "ncout/WordFrames.h"
#include "operation/FaceGroups.h"
#include "operation/MillPanel.h"
#include "operation/Region3D.h"
#include "ops_milling/PlanePanel.h"
#include "shell/HostSelection.h"
#include "shell/Plan.h"

CMill_PLANE::CMill_PLANE() {
  nTypeMill = kMillPlane;
  sNameMill = Bstr(u"Плоскость");
  sNameDefault = Bstr(u"Плоскость");
  sCycleType = Bstr(u"Milling");
  indCycleElementar = 1;
  Nshp = NshpInput = 1000.0;
  Spod = SpodInput = 100.0;
  for (int i = 0; i < G401EL.nRows; ++i) {
    CycleParamSlot& row = G401EL.rows[i];
    if (row.sName != u"_DIRR") continue;
    row.nValue = 1;
    row.dValue = 1;
    row.sText = u"1";
  }
}

CMill_PLANE::~CMill_PLANE() = default;

CMill_PLANE& CMill_PLANE::operator=(const CMill_PLANE& other) {
  if (&other != this) CMill_Z_LAYERS::operator=(other);
  return *this;
}

int CMill_PLANE::Edit() { return EditPlaneOperation(this); }


// ---------------------------------------------------------------- reference face

int PickSingleFace(CRegion3D& region, IUnknown* face) {
  if (!face) return 0;
  ComPtr<IUnknown> object(face);
  // Tested before the list-is-full check, otherwise a second pick of the listed face would be
  // ignored instead of removing it.
  if (region.listFaces.FindComObject(object)) {
    SelectHostObject(face, false);
    region.listFaces.RemoveComObject(object);
    FillRegionFaceList(region);
    return 2;
  }
  if (!region.listFaces.IsEmpty()) return 0;
  ComPtr<IRegionHostFace> hostFace = HostFaceOf(face);
  if (!hostFace) return 0;
  double b[6];
  hostFace->SurfaceBox(b);
  double x1 = b[0], y1 = b[1], z1 = b[2], x2 = b[3], y2 = b[4], z2 = b[5];
  g_LSC.WorldToLSC(x1, y1, z1);
  g_LSC.WorldToLSC(x2, y2, z2);
  // Opposite box corners are compared in NC coordinates: heights 20 and 20 pass, while 20 and 25
  // differ by 5 and are refused under a tolerance of 0.01.
  if (std::fabs(z1 - z2) >= g_Tolerance) return 0;
  region.listFaces.AddComObject(object);
  SelectHostObject(face, true);
  FillRegionFaceList(region);
  return 1;
}

// ---------------------------------------------------------------- registration

namespace {
CMill* MakePlane() { return new CMill_PLANE(); }
}  // namespace

void RegisterPlaneOperation() { RegisterTurnClass(kMillPlane, &MakePlane); }
