/*
 * Forwards the plan's requests to the setup object passed with each call; the link keeps no setup
 * data of its own here. The free functions for solids and the part model instead ask CurrentSPID()
 * and give null when there is none. Panels run through a registered runner if one is set,
 * otherwise through the standard panel functions. Display requests name their object by a number
 * from 0 to 3, which reading and toggling must understand alike.
 */
#include "setup/SetupPlanLink.h"

#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "setup/SetupPanels.h"

namespace {
SetupPanelRunner g_spidPanel = nullptr;
SetupPanelRunner g_lscPanel = nullptr;
}  // namespace

CSetupPlanLink& SetupPlanLink() {
  static CSetupPlanLink link;
  return link;
}

// Each runner is replaced on its own; passing null for one brings its standard panel back.
void SetSetupPanelRunners(SetupPanelRunner spidPanel, SetupPanelRunner lscPanel) {
  g_spidPanel = spidPanel;
  g_lscPanel = lscPanel;
}

// The setup keeps ownership. SavePartModel and DropPartSolid delete this solid, so a pointer
// fetched before such a call must not be used after it.
MbSolid* SetupPartSolid() {
  CSPID* setup = CurrentSPID();
  return setup ? setup->pPartSolid : nullptr;
}

// Also owned by the setup: LoadStock drops the old solid before it loads another.
MbSolid* SetupStockSolid() {
  CSPID* setup = CurrentSPID();
  return setup ? setup->pStockSolid : nullptr;
}

MbModel* SetupPartModel() {
  CSPID* setup = CurrentSPID();
  return setup ? setup->pPartModel : nullptr;
}

bool CSetupPlanLink::HasLscObject(CSPID& setup) { return setup.GetLSCObject() != nullptr; }

std::u16string CSetupPlanLink::GetStockFileName(CSPID& setup) { return setup.GetStockFileName().Utf16(); }

void CSetupPlanLink::InitDefaultStock(CSPID& setup) { setup.InitDefaultStock(); }

// The leading :: is needed: without it the name would find this member first, and the call would
// repeat itself endlessly.
int CSetupPlanLink::RunSpidPanel(CSPID& setup) { return g_spidPanel ? g_spidPanel(setup) : ::RunSpidPanel(setup); }

int CSetupPlanLink::RunLscPanel(CSPID& setup) { return g_lscPanel ? g_lscPanel(setup) : ::RunLscPanel(setup); }

// The result is true whenever Save_SPID returns, whereas loading and deleting pass on the setup's
// own answer.
bool CSetupPlanLink::SaveSpid(CSPID& setup) {
  setup.Save_SPID();
  return true;
}

bool CSetupPlanLink::LoadSpid(CSPID& setup) { return setup.Load_SPID(); }

bool CSetupPlanLink::DeleteSpid(CSPID& setup) { return setup.Delete_SPID(); }

bool CSetupPlanLink::SaveLsc(CSPID& setup) {
  setup.Save_LSC_Zavek();
  return true;
}

bool CSetupPlanLink::LoadLsc(CSPID& setup) { return setup.Load_LSC_Zavek(); }

bool CSetupPlanLink::DeleteLsc(CSPID& setup) { return setup.Delete_LSC_Zavek(); }

std::u16string CSetupPlanLink::SavePartModel(CSPID& setup) { return setup.SavePartModel(); }

std::u16string CSetupPlanLink::LoadStock(CSPID& setup) { return setup.LoadStock(); }

void CSetupPlanLink::LoadPostProcessor(CSPID& setup) { setup.LoadPostProcessor(); }

void CSetupPlanLink::InsertLscNode(CSPID& setup, CTreeCtrl* tree) { setup.InsertLscNode(tree); }

void CSetupPlanLink::InsertStockNode(CSPID& setup, CTreeCtrl* tree) { setup.InsertStockNode(tree); }

void CSetupPlanLink::UpdateLscNode(CSPID& setup) { setup.UpdateLscNode(); }

HTREEITEM CSetupPlanLink::GetLscNode(CSPID& setup) { return setup.hLscNode; }

HTREEITEM CSetupPlanLink::GetStockNode(CSPID& setup) { return setup.hStockNode; }

namespace {
// The numbers must match the cases in ToggleDisplay. An unknown number gives null, which IsShown
// reports as not shown.
bool* DisplayFlag(CSPID& setup, int what) {
  switch (what) {
    case 0: return &setup.isShowLSC;
    case 1: return &setup.isShowStock;
    case 2: return &setup.isShowFixtures;
    case 3: return &setup.isShowMachineBase;
    default: return nullptr;
  }
}
}  // namespace

bool CSetupPlanLink::IsShown(CSPID& setup, int what) {
  bool* flag = DisplayFlag(setup, what);
  return flag && *flag;
}

void CSetupPlanLink::ToggleDisplay(CSPID& setup, int what) {
  switch (what) {
    case 0:
      setup.ToggleLSC();
      // Hiding the coordinate system takes the initial point marker with it; showing it again does
      // not bring that marker back here.
      if (!setup.isShowLSC) setup.HideInitialPoint();
      break;
    case 1: setup.ToggleStock(); break;
    case 2: setup.ToggleFixtures(); break;
    case 3: setup.ToggleMachineBase(); break;
    default: break;
  }
}

bool CSetupPlanLink::GetStockBox(CSPID& setup, double box[6]) {
  // Without a stock solid the gateway reports it and the box stays as it was.
  double minX = box[0], minY = box[1], minZ = box[2], maxX = box[3], maxY = box[4], maxZ = box[5];
  // The setup takes the maxima first, while box holds the minima in 0 to 2 and the maxima in 3 to
  // 5. Working on local copies leaves box untouched when the result is false.
  setup.GetStockBox(maxX, maxY, maxZ, minX, minY, minZ);
  if (!setup.pStockSolid) return false;
  box[0] = minX;
  box[1] = minY;
  box[2] = minZ;
  box[3] = maxX;
  box[4] = maxY;
  box[5] = maxZ;
  return true;
}

int CSetupPlanLink::GetStockKind(CSPID& setup) { return setup.nSposobStock; }

// The setup's name is in code page 1251 and is converted here; a null name gives an empty text.
std::u16string CSetupPlanLink::GetStockKindName(CSPID& setup) {
  const char* name = setup.GetStockKindName();
  return name ? zavek::os::Cp1251ToUtf16(name) : std::u16string();
}

int CSetupPlanLink::GetFixtureCount(CSPID& setup) { return setup.TableGadgets.nRows; }

ParamTool* CSetupPlanLink::GetFixture(CSPID& setup, int index) { return setup.GetFixture(index); }

std::u16string CSetupPlanLink::GetRowText(CSPID& setup, bool fixture, int index, const std::string& member) {
  ParamTool* row = fixture ? setup.GetFixture(index) : setup.GetToolPosition(index);
  if (!row) return {};
  // Only "sMark" and "sGOST" are answered. Other names leave before the model is read, so they
  // cost no load.
  const bool mark = member == "sMark";
  if (!mark && member != "sGOST") return {};
  // The designations come from the row's model: read it once when it has one.
  if (!row->isModelLoaded && !row->sFileName.empty()) row->LoadModel();
  return (mark ? row->sMark : row->sGOST).Utf16();
}
