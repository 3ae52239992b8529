// The setup in the 3D view: the coordinate-system marker, the stock, the
// fixture and machine-base models, the stock table's preview and the tool
// models turning with the spindle.
#include <cmath>

#include "core/Globals.h"
#include "display/ModelTess.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "setup/SetupFolders.h"
#include "setup/TableObj.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace {

double Radians(double degrees) { return degrees * g_Pi / 180.0; }

// The order X, Y, Z matters, since turns about different axes do not commute. LoadStock turns the
// stock solid in the same order, and the two must stay alike for the picture to match the solid.
void PlaceRowModel(CModelTess& mesh, const ParamTool& row)
{
  mesh.RotateX(Radians(row.AngleX));
  mesh.RotateY(Radians(row.AngleY));
  mesh.RotateZ(Radians(row.AngleZ));
}

}  // namespace

// ---------------------------------------------------------------- toggles

void CSPID::ToggleLSC() {
  isShowLSC = !isShowLSC;
  if (isShowLSC) ShowLscMarker();
  else HideLscMarker();
}

// The flag flips first and stays flipped even when ShowStock finds no file name or no selected row
// and draws nothing.
void CSPID::ToggleStock() {
  isShowStock = !isShowStock;
  if (isShowStock) ShowStock();
  else HideStock();
}

void CSPID::ToggleFixtures() {
  BusyScope busy;
  isShowFixtures = !isShowFixtures;
  if (isShowFixtures) TableGadgets.BuildModels();
  else TableGadgets.HideModels();
}

void CSPID::ToggleMachineBase() {
  BusyScope busy;
  isShowMachineBase = !isShowMachineBase;
  if (isShowMachineBase) TableMachine.BuildModels();
  else TableMachine.HideModels();
}

// ---------------------------------------------------------------- meshes

void CSPID::ShowLscMarker() {
  // A marker shown before is let go first, so that none is left in the view.
  delete pLscMarker;
  pLscMarker = new CModelTess;
  pLscMarker->SetLscFlag(1);
  LoadModelTess(*pLscMarker, zavek::os::Utf8ToUtf16(zavek::os::JoinPath(AddinFolder(), "XML/LSK.m3d")), false);
  pLscMarker->ShowAt(0, 0, 0);
}

// Draws from the source LoadStock also reads: 0 is the stock file, 1 the selected row of the stock
// table. Any other value draws nothing.
void CSPID::ShowStock() {
  if (SposobBuildSource == 0) {
    if (sFileModelSour.empty()) return;
    delete pStockMesh;
    pStockMesh = new CModelTess;
    pStockMesh->SetLscFlag(0);
    LoadModelTess(*pStockMesh, sFileModelSour.Utf16(), isRebuildStock);
    pStockMesh->SetColor(static_cast<std::int32_t>(g_Settings.ColorStock));
    // The setting is a percentage and is inverted here: 30 gives 0.7, and 0 gives 1.0.
    pStockMesh->SetTransparency(1.0 - g_Settings.StockTransparency / 100.0);
    pStockMesh->ShowAt(0, 0, 0);
  } else if (SposobBuildSource == 1) {
    TableStock.DeletePreview();
    TableStock.ShowSelectedPreview();
  }
}

// Sets the "isRotated" variable of one position, or of all positions when index is negative.
// Returns the index after the last one visited: with 5 positions, -1 visits 0 to 4 and returns 5,
// while 3 visits only that one and returns 4. An index of kMaxToolPositions or more comes back
// unchanged.
int CSPID::SetToolsRotated(CModelTess*& mesh, int index, int flag) {
  const int first = index < 0 ? 0 : index;
  const int last = index < 0 ? Npositions - 1 : index;
  if (first >= kMaxToolPositions) return first;
  int i = first;
  for (; i <= last && i < kMaxToolPositions; ++i) {
    ParamTool& tool = Tools[i];
    tool.LoadModel();
    if (tool.isModelMissing || tool.sModelPath.empty()) continue;
    ParamToolVariable* rotated = nullptr;
    for (auto& v : tool.Variables)
      if (v.sName.Utf16() == u"isRotated") {
        rotated = &v;
        break;
      }
    // A tool without the variable, or one already at the wanted value within g_Tolerance, is left
    // alone, which spares a rebuild of its model.
    if (!rotated || std::fabs(rotated->Value - flag) <= g_Tolerance) continue;
    rotated->Value = flag;
    if (index < 0) {
      // In the run over all positions nothing is rebuilt: the model is only marked as not loaded,
      // and the caller's mesh is not touched.
      tool.isModelLoaded = false;
      continue;
    }
    tool.ApplyVariablesToModel();
    // The mesh is replaced only if the caller had one. It is passed by reference, so the caller's
    // pointer follows to the new object, but any other copy of the old pointer is dead.
    if (mesh) {
      delete mesh;
      mesh = new CModelTess;
      LoadModelTess(*mesh, tool.sModelPath.Utf16(), false);
    }
  }
  return i;
}

// ---------------------------------------------------------------- tables

void CTableObj::BuildModels() {
  // A row that already has a mesh is only made visible again, without reloading or placing it;
  // changed angles or corrections do not show through this path while the old mesh is kept.
  for (CNode* n = Rows.Head(); n; n = n->next) {
    ParamTool* row = n->As<ParamTool>();
    row->LoadModel();
    if (row->isModelMissing || row->sModelPath.empty()) continue;
    if (row->pMesh) {
      row->pMesh->SetVisible();
      continue;
    }
    row->pMesh = new CModelTess;
    LoadModelTess(*row->pMesh, row->sModelPath.Utf16(), false);
    row->pMesh->ShowAt(row->CorrectX, row->CorrectY, row->CorrectZ);
    PlaceRowModel(*row->pMesh, *row);
  }
}

void CTableObj::ShowSelectedPreview() {
  // With no row selected the method leaves before the delete, so an earlier preview stays.
  ParamTool* row = Selected();
  if (!row) return;
  row->LoadModel();
  delete pPreview;  // an earlier preview is never left behind unowned
  pPreview = new CModelTess;
  pPreview->SetLscFlag(1);
  LoadModelTess(*pPreview, row->sModelPath.Utf16(), false);
  if (isPreviewColor) pPreview->SetColor(static_cast<std::int32_t>(g_Settings.ColorStock));
  if (isPreviewTransparent) pPreview->SetTransparency(1.0 - g_Settings.StockTransparency / 100.0);
  // The model is turned while it stands at the origin and moved by the corrections last, the same
  // sequence LoadStock uses for the solid.
  pPreview->ShowAt(0, 0, 0);
  PlaceRowModel(*pPreview, *row);
  pPreview->MoveTo(row->CorrectX, row->CorrectY, row->CorrectZ);
}
