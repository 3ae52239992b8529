// Display of NC frames: their path elements in the 3D view and the direction
// arrows of straight moves and work-origin shifts.
#include <cmath>

#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "display/Markers.h"
#include "display/Unit.h"
#include "ncout/Cadre.h"
#include "ncout/MotionFrames.h"
#include "ncout/SubProgram.h"

namespace {

// An arrow head on the way from start to end, its tip at (g x end + start) /
// (g + 1) with g = 12 / length + 1.5, pointing along the move: a new mesh of
// the gateway in the colour, opaque.
CFaceTRNG* ArrowMesh(double x1, double y1, double z1, double x2, double y2, double z2, double length,
                     std::int32_t color)
{
  const double g = 12.0 / length + 1.5;
  const double px = (g * x2 + x1) / (g + 1), py = (g * y2 + y1) / (g + 1), pz = (g * z2 + z1) / (g + 1);
  CMathFacade facade;
  CLSC placement;
  facade.SetLSCFromPoints(placement, px, py, pz, x2, y2, z2);
  CArrowFace arrow;
  arrow.Build(0, 0, 0, &placement, color);
  CFaceTRNG* mesh = facade.NewMesh();
  arrow.BuildTriangulation(mesh);
  facade.SetMeshColor(mesh, color);
  facade.SetMeshTransparency(mesh, 1.0);
  return mesh;
}

}  // namespace

void CCadreISO::CreateHostObjects()
{
  // The host's 2D objects of the elements are made by the sketch of the plan;
  // a frame without display has none.
  if (isNoDisplay) return;
  units.CreateHostObjects(2);
}

void CCadreISO::SetUnitsColor() { units.SetColor(NcFrameSettings().ColorFeedPath); }
void CCadreISO::HideUnitPolylines() { units.HidePolylines(); }
void CCadreISO::ShowUnits() { units.ShowDisplay(); }
void CCadreISO::HideUnits() { units.HideDisplay(); }

void CCadre_LineG01::Tessellate(CNodeList& meshes)
{
  const double length = std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1) + (Z2 - Z1) * (Z2 - Z1));
  if (length <= 12.0) return;
  const NC_FRAME_SETTINGS& settings = NcFrameSettings();
  if (isRapid && settings.isNoRapidArrows) return;
  const std::int32_t color = nMark == -1 ? settings.ColorPathMarked
                             : isRapid   ? settings.ColorRapidPath
                                         : settings.ColorFeedPath;
  meshes.Append(ArrowMesh(X1, Y1, Z1, X2, Y2, Z2, length, color));
}

void CCadre_G54::Tessellate(CNodeList& meshes)
{
  const double length = std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1) + (Z2 - Z1) * (Z2 - Z1));
  if (length <= 15.0) return;
  meshes.Append(ArrowMesh(X1, Y1, Z1, X2, Y2, Z2, length, NcFrameSettings().ColorRapidPath));
}

void CCadre_CallSubProgram::Tessellate(CNodeList& meshes)
{
  if (!pSubProgram) return;
  CNodeList scratch;
  for (CNode* n = pSubProgram->output.Head(); n; n = n->next)
    if (CCadreISO* frame = n->As<CCadreISO>()) frame->Tessellate(scratch);
  CMathFacade facade;
  for (CNode* n = scratch.Head(); n; n = n->next) {
    auto* mesh = n->As<CFaceTRNG>();
    if (std::fabs(dPlaceAngle) > g_Tolerance) facade.MeshRotateLSC(mesh, -dPlaceAngle);
    facade.MeshMoveLSC(mesh, dPlaceX, dPlaceY, dPlaceZ);
    meshes.Append(mesh);
  }
  scratch.Clear();
}
