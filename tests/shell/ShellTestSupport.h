#pragma once
// A fresh in-process host, connected as the add-in connects, with its folders
// in a temporary folder of the test and a queue UI driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/ui/UiDriver.h"
#include "shell/Dispatcher.h"
#include "shell/EventSinks.h"
#include "shell/HostConnection.h"

namespace shelltest {

using namespace zavek::host;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "shellXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    Host().Reset();
    Host().SetFolder(kFolderTemporary, dir + "/temp");
    Host().SetFolder(kFolderSettings, dir + "/settings");
    zavek::ui::ClearTranscript();
    previous = zavek::ui::SetCurrentDriver(&driver);
    IUnknown* object = CreateKompasObject();
    ASSERT_TRUE(ConnectToHostObject(object));
    object->Release();
  }
  void TearDown() override {
    // What the add-in's commands made: the plan, its tree and setup, the sinks.
    ReleasePlanState();
    TerminateAllEvents();
    LibraryDetach();
    zavek::ui::SetCurrentDriver(previous);
    Host().Reset();
    zavek::os::RemoveTree(dir);
  }
  ComPtr<IDocument> NewPart() { return Host().Documents()->Add(kDocumentPart, true); }

  std::string dir;
  zavek::ui::QueueUiDriver driver;
  zavek::ui::UiDriver* previous = nullptr;
};

}  // namespace shelltest
