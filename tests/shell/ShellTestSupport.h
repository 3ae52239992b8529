#pragma once
// A fresh in-process host, connected as the add-in connects, with its folders
// in a temporary folder of the test and a queue UI driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/HostApplication.h"
#include "platform/ui/UiDriver.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/HostConnection.h"
#include "tests/support/HostDocumentFixture.h"

namespace shelltest {

using namespace zavek::host;

class ShellTest : public testsupport::HostDocumentTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenHostDocument("shell", true, false)); }
  void TearDown() override {
    // What the add-in's commands made: the plan, its tree and setup, the sinks.
    ReleasePlanState();
    TerminateAllEvents();
    CloseHostDocument();
  }
  ComPtr<IDocument> NewPart() { return Host().Documents()->Add(kDocumentPart, true); }
};

}  // namespace shelltest
