#pragma once
// A connected in-process host with one active part document, a setup with
// tool positions, a plan of operations and a plan-tree window for the
// operation tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/ModalState.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "postproc/Parameters.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "tests/support/HostDocumentFixture.h"

namespace optest {

using namespace zavek::host;

// The plan's scope: answers "PLANVAR" only.
class PlanScope : public PARAMETERS {
 public:
  double* FindVariable(const std::string& name) override { return name == "PLANVAR" ? &value : nullptr; }
  std::string* FindText(const std::string&) override { return nullptr; }
  double value = 7.0;
};

// The plan as operations see it: operations in plan order (not owned).
class TestPlan : public IMillPlan {
 public:
  int GetTurnCount() override { return static_cast<int>(turns.size()); }
  CMill* GetTurn(int i) override { return i >= 0 && i < GetTurnCount() ? turns[size_t(i)] : nullptr; }
  static bool Active(CMill* m) { return m && !m->isExclude && !m->HasDiagnostic(); }
  CMill* PrevActiveTurn(int p) override {
    if (p < 0 || p >= GetTurnCount()) return nullptr;
    for (int i = p; i >= 0; --i)
      if (Active(turns[size_t(i)])) return turns[size_t(i)];
    return nullptr;
  }
  CMill* NextActiveTurn(int p) override {
    if (p < 0 || p >= GetTurnCount()) return nullptr;
    for (int i = p; i < GetTurnCount(); ++i)
      if (Active(turns[size_t(i)])) return turns[size_t(i)];
    return nullptr;
  }
  int ActiveTurnOrdinal(const CMill* m) override {
    int n = 0;
    for (CMill* t : turns) {
      if (t == m) return n;
      if (Active(t)) ++n;
    }
    return -1;
  }
  PARAMETERS* GetPlanScope() override { return &scope; }
  bool IsToolLifeCheck() override { return isSTOP; }
  bool TakePostProcessorNotice() override {
    const bool armed = notice;
    notice = false;
    return armed;
  }
  // Positions every operation as the plan does before a computation.
  void Recalculate() {
    for (size_t i = 0; i < turns.size(); ++i) turns[i]->DiagnosticRaschetPath(int(i));
  }

  std::vector<CMill*> turns;
  PlanScope scope;
  bool isSTOP = false;
  bool notice = false;
};

// The plan-tree window: a tree control; image index = bitmap id.
class TestTreeWindow : public IPlanTreeWindow {
 public:
  TestTreeWindow() {
    parent.Create(nullptr, 0);
    tree = &parent.CreateOwnedChild<CTreeCtrl>(7, u"");
  }
  CTreeCtrl* GetTreeControl() override { return hasControl ? tree : nullptr; }
  int GetTreeImageIndex(int bitmapId) override { return bitmapId; }
  int Image(HTREEITEM item) {
    int image = -1, selected = -1;
    tree->GetItemImage(item, image, selected);
    return image;
  }
  CWnd parent;
  CTreeCtrl* tree = nullptr;
  bool hasControl = true;
};

inline TestPlan* g_plan = nullptr;
inline TestTreeWindow* g_tree = nullptr;

class OperationTest : public testsupport::HostDocumentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenHostDocument("op"));
    plan = std::make_unique<TestPlan>();
    tree = std::make_unique<TestTreeWindow>();
    g_plan = plan.get();
    g_tree = tree.get();
    SetMillPlanAccessor([]() -> IMillPlan* { return g_plan; });
    SetPlanTreeAccessor([]() -> IPlanTreeWindow* { return g_tree; });
    ResetProgramState();
    ModalState.VERSION = "18";
    ModalState.EDM_ARTA = false;
    setup = GetSPID();
    ASSERT_TRUE(setup);
    setup->InitialX = 10;
    setup->InitialY = 20;
    setup->SaftyZone.Z0 = 5;
    setup->SaftyZone.Z1 = 50;
  }
  void TearDown() override {
    SetMillPlanAccessor(nullptr);
    SetPlanTreeAccessor(nullptr);
    g_plan = nullptr;
    g_tree = nullptr;
    ReleaseSPID();
    CloseHostDocument();
  }

  // A tool position whose correction radius is rcorr.
  ParamTool& AddTool(const char16_t* name, double rcorr, double wear = 0) {
    ParamTool tool;
    tool.sPsevName = Bstr(name);
    tool.sFileName = Bstr(u"/tools/mill.m3d");
    tool.Wear = wear;
    tool.variables.push_back({"Rcorr", rcorr});
    tool.variables.push_back({"FEED", 300});
    tool.variables.push_back({"SPIN", 2000});
    setup->tools.push_back(tool);
    return setup->tools.back();
  }

  std::vector<std::string> Messages() { return zavek::ui::TranscriptMessages(); }

  std::unique_ptr<TestPlan> plan;
  std::unique_ptr<TestTreeWindow> tree;
  CSPID* setup = nullptr;
};

// An operation kind for the tests: after the base it turns the contours it
// was given into frames and finishes them.
class TestMill : public CMill {
 public:
  TestMill() {
    nTypeMill = kMillZLayers;
    NshpInput = Nshp = 1000;
    SpodInput = Spod = 200;
  }
  ~TestMill() override {
    for (CContour* c : contours) {
      c->Free();
      delete c;
    }
  }
  bool CreateContourPath() override {
    baseResult = CMill::CreateContourPath();
    if (!baseResult) return false;
    for (CContour* c : contours) PathToFrames(c, listCadres);
    FinishFrames();
    return true;
  }
  // A new contour of the test, kept until the operation goes.
  CContour* NewContour() {
    auto* c = (new CContour)->Init();
    contours.push_back(c);
    return c;
  }
  static CElement* Line(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2,
                        bool rapid = false) {
    CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', rapid ? 1 : 0);
    c->elements.Append(e);
    return e;
  }
  static CElement* Element(CContour* c, char type) {
    CElement* e = (new CElement)->Init(0, 0, 0, 0, 0, 0, type, 0);
    c->elements.Append(e);
    return e;
  }
  std::vector<CContour*> contours;
  bool baseResult = false;
};

}  // namespace optest
