#include "shell/AddinServices.h"

#include "core/SolidGateway.h"
#include "ncout/Cadre.h"
#include "operation/RegionSetup.h"
#include "postproc/PostServices.h"
#include "setup/CatalogTools.h"
#include "setup/ParamTool.h"
#include "setup/PostProcessorsDialog.h"
#include "setup/SPID.h"
#include "setup/SetupPlanLink.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/PlanTree.h"
#include "shell/Settings.h"

namespace {

CTreeCtrl* SetupTree() {
  CPlanTree* tree = CurrentPlanTree();
  return tree ? tree->treeCtrl : nullptr;
}

int32_t* PlanVersionTool() {
  CPLAN* plan = CurrentPlan();
  return plan ? &plan->VersionTool : nullptr;
}

CPostProcessor* SetupPostProcessor() {
  CSPID* setup = CurrentSPID();
  return setup ? setup->GetPostProcessor() : nullptr;
}

}  // namespace

void InstallAddinServices() {
  SetPlanSetupLink(&SetupPlanLink());
  SetSetupTreeAccessor(&SetupTree, &GetTreeImageIndex);
  SetVersionToolAccessor(&PlanVersionTool);
  SetSetupPostProcessorProvider(&SetupPostProcessor);
  RegionSetupAccess region;
  region.partSolid = &SetupPartSolid;
  region.stockSolid = &SetupStockSolid;
  region.partModel = &SetupPartModel;
  SetRegionSetupAccess(region);
  InstallCatalogDialogs();
  InstallPostProcessorsDialog();
  ApplySettingsToLayers();
}

void ApplySettingsToLayers() {
  NC_FRAME_SETTINGS& nc = NcFrameSettings();
  nc.ArcFormat = g_Settings.ArcFormat;
  nc.SpindleTime = g_Settings.SpindleTime;
  nc.ToolChangeTime = g_Settings.ToolChangeTime;
  nc.ColorFeedPath = static_cast<int32_t>(g_Settings.ColorFeedPath);
  nc.RapidSpeed = g_Settings.RapidSpeed;
  nc.ApproxAccuracy = g_Settings.ApproxAccuracy;
  nc.ColorRapidPath = static_cast<int32_t>(g_Settings.ColorRapidPath);
  nc.ColorPathMarked = static_cast<int32_t>(g_Settings.ColorPathMarked);
  nc.isNoRapidArrows = g_Settings.isNoRapidArrows;
  g_SolidGateway.approxAccuracy = g_Settings.ApproxAccuracy;
  if (g_HostMajorVersion > 0) g_SolidGateway.hostMajorVersion = g_HostMajorVersion;
}

void UnloadLibrary() {
  // Postprocessor tables, plan tree, setup, plan (scene and kernel objects).
  ReleasePlanState();
  TerminateAllEvents();
  // Host interfaces, UI text dictionary, host window.
  LibraryDetach();
}

namespace {

// Set while the add-in's static objects live. When the library is unloaded
// (dlclose) the unload below runs before any of them is destroyed; when the
// process ends with the add-in's code linked into the program, the statics
// go first and the unload is skipped (there is nothing left to release in
// order then).
bool g_staticsAlive = false;
struct StaticsSentinel {
  StaticsSentinel() { g_staticsAlive = true; }
  ~StaticsSentinel() { g_staticsAlive = false; }
} g_staticsSentinel;

__attribute__((destructor)) void UnloadAtDetach() {
  if (!g_staticsAlive) return;
  try {
    UnloadLibrary();
  } catch (...) {
    // Nothing may escape the library's detach.
  }
}

}  // namespace
