#pragma once
// The host of the simulation tests: a part document in a folder of the test
// (HostDocumentFixture.h), the NC system, the settings, the frame settings and
// the program state as new, the host's timers in batch mode (a run plays to
// its end within RunTimers), no run active, and the setup with one end mill D10
// (Rcorr 5, L 40) as tool 0; the program's frames are owned by the fixture.
//
// A fixture derives from SimulationHostTest and calls, from its SetUp,
//   ASSERT_NO_FATAL_FAILURE(OpenSimulationHost("name"));
// and, from its TearDown, CloseSimulationHost().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/SimulationEngine.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "platform/host/Timer.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/Settings.h"
#include "tests/support/HostDocumentFixture.h"

namespace simtest {

class SimulationHostTest : public testsupport::HostDocumentTest {
 protected:
  void OpenSimulationHost(const std::string& prefix) {
    ASSERT_NO_FATAL_FAILURE(OpenHostDocument(prefix));
    g_LSC.Clear();
    g_Settings = SETTINGS();
    NcFrameSettings() = NC_FRAME_SETTINGS();
    ResetProgramState();
    zavek::host::ResetHostTimers();
    zavek::host::HostTimers()->SetBatchMode(true);
    g_Simulation = SimulationState();
    setup = GetSPID();
    ASSERT_TRUE(setup);
    ParamTool tool;
    tool.sPsevName = Bstr(u"Фреза 10");
    tool.variables.push_back({"Rcorr", 5});
    tool.variables.push_back({"L", 40});
    setup->tools.clear();
    setup->tools.push_back(tool);
  }
  // The frames deleted, the timers and the setup let go, the kernel's
  // records released, then CloseHostDocument(); no run is left active.
  void CloseSimulationHost() {
    for (CCadreISO* f : owned) delete f;
    owned.clear();
    zavek::host::ResetHostTimers();
    zavek::host::HostTimers()->SetBatchMode(false);
    ReleaseSPID();
    CMathFacade().ReleaseAll();
    CloseHostDocument();
    g_Simulation = SimulationState();
  }
  // The frame appended to the program, numbered after the frames before it.
  template <class T>
  T* Add(T* frame, int tool = 0) {
    frame->nTool = tool;
    frame->nFrame = static_cast<int>(owned.size()) + 1;
    frame->BuildUnits();
    owned.push_back(frame);
    program.arCadres.AddPtr(frame);
    return frame;
  }
  // A straight move, rapid or at feed 600.
  CCadre_LineG01* Line(double x1, double y1, double z1, double x2, double y2, double z2, bool rapid) {
    return Add(new CCadre_LineG01(x1, y1, z1, x2, y2, z2, rapid ? -1 : 600, rapid, true, false));
  }

  CSPID* setup = nullptr;
  CPROGRAM program;
  std::vector<CCadreISO*> owned;
};

}  // namespace simtest
