#pragma once
// A fresh in-process host with its folders in a temporary folder of the test
// and a queue UI driver (HostFolderFixture.h), connected as the add-in
// connects, with one new part document active.
//
// A fixture derives from HostDocumentTest and calls, from its SetUp,
//   ASSERT_NO_FATAL_FAILURE(OpenHostDocument("name"));
// and, from its TearDown, CloseHostDocument() after what it must release
// while the add-in is still connected.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/HostApplication.h"
#include "shell/HostConnection.h"
#include "tests/support/HostFolderFixture.h"

namespace testsupport {

class HostDocumentTest : public HostFolderTest {
 protected:
  // prefix and clearTranscript as for OpenHostFolders; newPart adds the part
  // document (doc), otherwise doc stays empty.
  void OpenHostDocument(const std::string& prefix, bool clearTranscript = true, bool newPart = true) {
    ASSERT_NO_FATAL_FAILURE(OpenHostFolders(prefix, clearTranscript));
    IUnknown* object = CreateKompasObject();
    ASSERT_TRUE(ConnectToHostObject(object));
    object->Release();
    if (newPart) {
      doc = zavek::host::Host().Documents()->Add(zavek::host::kDocumentPart, true);
      ASSERT_TRUE(doc);
    }
  }
  // The document let go, the add-in detached, then CloseHostFolders().
  void CloseHostDocument() {
    doc = nullptr;
    LibraryDetach();
    CloseHostFolders();
  }

  ComPtr<zavek::host::IDocument> doc;
};

}  // namespace testsupport
