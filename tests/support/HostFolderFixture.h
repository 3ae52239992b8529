#pragma once
// A fresh in-process host for a test: the host reset, its temporary and
// settings folders in a temporary folder of the test (removed afterwards),
// and a queue UI driver in place of the current one.
//
// A fixture derives from HostFolderTest and calls, from its SetUp,
//   ASSERT_NO_FATAL_FAILURE(OpenHostFolders("name"));
// and, from its TearDown, CloseHostFolders() where the host is to go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/ui/UiDriver.h"

namespace testsupport {

class HostFolderTest : public ::testing::Test {
 protected:
  // prefix starts the name of the temporary folder; clearTranscript empties
  // the UI transcript before the driver is put in place.
  void OpenHostFolders(const std::string& prefix, bool clearTranscript = true) {
    std::string tmpl = ::testing::TempDir() + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    zavek::host::Host().Reset();
    zavek::host::Host().SetFolder(zavek::host::kFolderTemporary, dir + "/temp");
    zavek::host::Host().SetFolder(zavek::host::kFolderSettings, dir + "/settings");
    if (clearTranscript) zavek::ui::ClearTranscript();
    previous = zavek::ui::SetCurrentDriver(&driver);
  }
  // The previous UI driver back, the host reset and the temporary folder gone.
  void CloseHostFolders() {
    zavek::ui::SetCurrentDriver(previous);
    zavek::host::Host().Reset();
    zavek::os::RemoveTree(dir);
  }

  std::string dir;
  zavek::ui::QueueUiDriver driver;
  zavek::ui::UiDriver* previous = nullptr;
};

}  // namespace testsupport
