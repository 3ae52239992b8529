#pragma once
// A connected in-process host with a part document saved to a file, an
// add-in folder of the test's own (catalogues, postprocessors), the host's
// kernel model writer, and helpers to write catalogue models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>

#include "core/LSC.h"
#include "core/SolidGateway.h"
#include "platform/host/HostApplication.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "setup/SPID.h"
#include "setup/SetupFolders.h"
#include "shell/HostConnection.h"

namespace setuptest {

using namespace zavek::host;

// Kernel model files of a document's bodies, as the host program installs it.
inline bool WriteKernelModel(const std::vector<TopoDS_Shape>& bodies, const std::string& path) {
  MbModel model;
  for (const TopoDS_Shape& b : bodies)
    if (MbSolid* s = MbOcct::NewSolid(b, MbSNameMaker())) model.AddItem(s);
  return WriteModelFile(model, path);
}

struct ModelVariable {
  std::u16string name;
  double value;
  std::u16string note;
};

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "setupXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    addin = dir + "/addin";
    for (const char* f : {"TOOLS", "STOCKS", "DEVICES", "MACHINES", "POSTPROCESSORS"})
      ASSERT_TRUE(zavek::os::MakeFolders(zavek::os::JoinPath(addin, f)));
    SetAddinFolder(addin);
    g_LSC.Clear();
    Host().Reset();
    Host().SetFolder(kFolderTemporary, dir + "/temp");
    Host().SetFolder(kFolderSettings, dir + "/settings");
    Host().SetKernelModelWriter(WriteKernelModel);
    g_SolidGateway.hostMajorVersion = 18;  // model files are read directly
    zavek::ui::ClearTranscript();
    previous = zavek::ui::SetCurrentDriver(&driver);
    IUnknown* object = CreateKompasObject();
    ASSERT_TRUE(ConnectToHostObject(object));
    object->Release();
    partPath = dir + "/part.m3d";
    doc = Host().Documents()->Add(kDocumentPart, true);
    ASSERT_TRUE(doc);
    doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(-10, -20, -30), gp_Pnt(50, 40, 0)).Shape(), "part");
    ASSERT_TRUE(doc->SaveAs(zavek::os::Utf8ToUtf16(partPath)));
  }
  void TearDown() override {
    ReleaseSPID();
    doc = nullptr;
    LibraryDetach();
    zavek::ui::SetCurrentDriver(previous);
    Host().SetKernelModelWriter(nullptr);
    Host().Reset();
    g_SolidGateway.hostMajorVersion = 23;
    SetAddinFolder("");
    g_LSC.Clear();
    g_NoModelRefresh = 0;
    zavek::os::RemoveTree(dir);
  }

  // Writes a part model with a box body and the variables (and a variable
  // table) to path; the active document stays the test's part.
  void WriteModel(const std::string& path, const std::vector<ModelVariable>& vars,
                  const std::vector<std::u16string>& columns = {}, const std::vector<std::u16string>& rows = {},
                  const std::vector<std::vector<double>>& values = {}) {
    ComPtr<IDocument> m = Host().Documents()->Add(kDocumentPart, false);
    ASSERT_TRUE(m);
    ComPtr<IPart> part = m->TopPart();
    part->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "body");
    for (const ModelVariable& v : vars) part->AddVariable(v.name, v.value, v.note);
    if (!columns.empty()) part->SetVariableTable(columns, rows, values);
    ASSERT_TRUE(m->SaveAs(zavek::os::Utf8ToUtf16(path)));
    ASSERT_TRUE(m->Close(false));
    doc->Activate();
  }
  // The variables of a model file as the host reads them.
  std::vector<ModelVariable> ModelVariables(const std::string& path) {
    std::vector<ModelVariable> out;
    ComPtr<IDocument> m = Host().Documents()->Open(zavek::os::Utf8ToUtf16(path), false, true);
    if (!m) return out;
    ComPtr<IPart> part = m->TopPart();
    for (int i = 0; i < part->VariableCount(); ++i) {
      ComPtr<IVariable> v = part->Variable(i);
      out.push_back({v->Name(), v->Value(), v->Note()});
    }
    m->Close(false);
    doc->Activate();
    return out;
  }
  std::vector<std::string> Messages() { return zavek::ui::TranscriptMessages(); }
  int OpenDocuments() { return Host().Documents()->Count(); }

  std::string dir, addin, partPath;
  zavek::ui::QueueUiDriver driver;
  zavek::ui::UiDriver* previous = nullptr;
  ComPtr<IDocument> doc;
};

}  // namespace setuptest
