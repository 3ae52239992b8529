// Fuzz target: the STEP import path of the host on any bytes. The file is
// read by the solid converter (ars/solid beside this program); whatever the
// bytes do to the STEP translator, the import ends with a shape or an error,
// and this process goes on.
//
// With ZAVEK_FUZZ_SEED_DIR set, a seed STEP file (a box) is written there first.
#include <BRepPrimAPI_MakeBox.hxx>
#include <STEPControl_Writer.hxx>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/StepImport.h"
#include "platform/os/Folders.h"

// Runs before the corpus is read, so the seed is part of this run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zavek::host::SetStepImportTimeout(20000);
  if (const char* folder = std::getenv("ZAVEK_FUZZ_SEED_DIR")) {
    STEPControl_Writer writer;
    writer.Transfer(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), STEPControl_AsIs);
    writer.Write(zavek::os::JoinPath(folder, "box.step").c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zavek-fuzz-" + std::to_string(getpid()) + ".step";
  if (!zavek::os::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  TopoDS_Shape shape;
  std::string error;
  const bool ok = zavek::host::ImportStepFile(path, shape, error);
  if (ok == shape.IsNull() || (!ok && error.find("cannot be imported") == std::string::npos &&
                               error.find("cannot open") == std::string::npos))
    std::abort();
  zavek::os::RemoveFile(path);
  return 0;
}
