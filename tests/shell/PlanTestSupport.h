#pragma once
// A host with a part document, the add-in's library registered with the host
// (so that the plan tree's commands come back through LIBRARYENTRY), test
// operation classes for some kinds and a setup link whose answers the test
// sets.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "operation/Mill.h"
#include "platform/com/ClassRegistry.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/Exports.h"
#include "shell/Plan.h"
#include "shell/PlanTree.h"

namespace shelltest {

// What the test operations' editors answer, and how often they ran.
inline int g_editAnswer = 1;
inline int g_editCount = 0;
inline double g_editFeed = -1;  // the feed the editors enter; below 0 none

class TestTurn : public CMill {
 public:
  // Cutting modes set: the computation leaves no diagnostic.
  TestTurn() {
    Nshp = NshpInput = 1000;
    Spod = 100;
  }
  // The base's frames and feed check; the stock of these plans is only a
  // name, so its operations compute no region and stay sound.
  bool CreateContourPath() override {
    const bool ok = CMill::CreateContourPath();
    if (sDiagnostic.Utf16() == u"Ошибка:\nНе найден файл заготовки") ClearDiagnostic();
    return ok;
  }
  int Edit() override {
    ++g_editCount;
    if (g_editFeed >= 0) {
      Spod = SpodInput = g_editFeed;
      NshpInput = Nshp;
    }
    return g_editAnswer;
  }
};
inline CMill* MakeTestTurn() { return new TestTurn(); }

class TestSetupLink : public CPlanSetupLink {
 public:
  bool HasLscObject(CSPID&) override { return hasLsc; }
  std::u16string GetStockFileName(CSPID&) override { return stockFile; }
  bool LoadLsc(CSPID&) override {
    ++lscLoads;
    return hasLsc;
  }
  bool IsShown(CSPID&, int what) override { return shown[what]; }
  void ToggleDisplay(CSPID&, int what) override { shown[what] = !shown[what]; }
  bool GetStockBox(CSPID&, double box[6]) override {
    ++stockBoxCalls;
    for (int i = 0; i < 6; ++i) box[i] = stockBox[i];
    return true;
  }
  ParamTool* GetFixture(CSPID&, int index) override {
    return index >= 0 && index < static_cast<int>(fixtures.size()) ? &fixtures[static_cast<size_t>(index)] : nullptr;
  }
  int GetFixtureCount(CSPID&) override { return static_cast<int>(fixtures.size()); }
  int RunSpidPanel(CSPID&) override { return spidAnswer; }
  std::u16string SavePartModel(CSPID&) override { return partFailure; }
  std::u16string LoadStock(CSPID&) override { return stockFailure; }

  bool hasLsc = true;
  int spidAnswer = 2;
  std::u16string partFailure, stockFailure;
  std::u16string stockFile = u"stock.m3d";
  int lscLoads = 0;
  bool shown[4] = {};
  double stockBox[6] = {-10, -20, -30, 10, 20, 0};
  int stockBoxCalls = 0;
  std::vector<ParamTool> fixtures;
};

// The tree-control library of the build, and its classes in the process's registry.
inline const std::string kRamuloPath = std::string(ZAVEK_STAGE_DIR) + "/libRamulo.so";
inline void UnregisterTreeControls() {
  for (const char* progId : {"Ramulo.RamuloCtrl.2", "Ramulo.RamuloViewCtrl.2"}) {
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(std::string(progId), &clsid))) UnregisterComClass(clsid);
  }
}
inline bool RegisterTreeControls() {
  if (LoadComClassLibrary(kRamuloPath) != S_OK) return false;
  void* library = dlopen(kRamuloPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(library, kRegisterClassesEntryName));
  const bool ok = entry && entry() == S_OK;
  dlclose(library);
  return ok;
}

class PlanTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ResetFirstUse();
    g_editAnswer = 1;
    g_editCount = 0;
    g_editFeed = -1;
    g_IsBusy = 0;
    for (int kind : {1, 3, 6}) RegisterTurnClass(kind, &MakeTestTurn);
    SetPlanSetupLink(&link);
    // The plan tree is on the main road: the build's tree-control library.
    ASSERT_TRUE(RegisterTreeControls());
    SetRamuloLibraryPath(kRamuloPath);
    Host().RegisterLibrary(u"Модуль ЗАВЕК.Фрезерная обработка V23", u"libZavek_Mill.so",
                           [](int command) { LIBRARYENTRY(static_cast<unsigned>(command)); });
  }
  void TearDown() override {
    ReleasePlanState();
    TerminateAllEvents();
    SetPlanSetupLink(nullptr);
    for (int kind = 1; kind <= 8; ++kind) RegisterTurnClass(kind, nullptr);
    SetRamuloLibraryPath("");
    g_IsBusy = 0;
    ShellTest::TearDown();
  }
  // A part document saved under the test folder, active.
  ComPtr<IDocument> OpenPart(const std::string& name) {
    ComPtr<IDocument> doc = NewPart();
    EXPECT_TRUE(doc->SaveAs(FromPath(dir + "/" + name)));
    doc->Activate();
    return doc;
  }
  std::vector<int> Kinds() {
    std::vector<int> kinds;
    if (CPLAN* plan = CurrentPlan())
      for (CMill* m : plan->turns) kinds.push_back(m->nTypeMill);
    return kinds;
  }

  TestSetupLink link;
};

}  // namespace shelltest
