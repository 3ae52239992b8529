// Fuzz target: the part document reader on any bytes. A file either reads as
// a whole document or is refused with an error; a document that reads either
// saves as a document that reads back or its save is refused.
//
// With ZAVEK_FUZZ_SEED_DIR set, a seed document is written there first
// (a box, a coordinate system, variables, a variable table and a record of
// every stored type).
#include <BRepPrimAPI_MakeBox.hxx>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/ModelFile.h"
#include "platform/os/Folders.h"

using namespace zavek::host;

namespace {

std::string Scratch(const char* name) {
  return "/tmp/zavek-fuzz-" + std::to_string(getpid()) + "-" + name;
}

void WriteSeed(const std::string& folder) {
  PartData part;
  part.AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");
  CoordinateSystemData cs;
  cs.name = u"ЛСК";
  cs.origin[2] = 5;
  part.AddCoordinateSystem(cs);
  part.variables.push_back({u"H", u"высота", 30, u""});
  part.variableTable.columns = {u"H"};
  part.variableTable.rowDesignations = {u"r1"};
  part.variableTable.rows = {{30}};
  part.properties["name"] = u"box";
  StoredRecord r;
  r.key = u"Zavek.MILL.STOCKS";
  r.section = u"5S7R9G.Zavek.Turn.01";
  for (const StoredValue& v : {StoredValue::I4(2), StoredValue::Int(-1), StoredValue::Ui4(7), StoredValue::Uint(8),
                               StoredValue::Bool(true), StoredValue::R8(2.5), StoredValue::Text(u"Фреза")}) {
    r.names.push_back(u"v" + std::u16string(1, char16_t(u'0' + r.values.size())));
    r.values.push_back(v);
  }
  part.storage.resize(1);
  part.storage[0].records.push_back(r);
  std::string error;
  if (!SavePartFile(zavek::os::JoinPath(folder, "seed.m3d"), part, error))
    std::fprintf(stderr, "seed not written: %s\n", error.c_str());
}

}  // namespace

// Runs before the corpus is read, so the seed is part of this run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("ZAVEK_FUZZ_SEED_DIR")) WriteSeed(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = Scratch("in.m3d"), out = Scratch("out.m3d");
  if (!zavek::os::WriteFile(in, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  PartData part;
  std::string error;
  if (LoadPartFile(in, part, error)) {
    // Saving either writes a document that reads back, or is refused with
    // a reason (and writes nothing).
    PartData back;
    if (SavePartFile(out, part, error)) {
      if (!LoadPartFile(out, back, error)) {
        std::fprintf(stderr, "a saved document does not read back: %s\n", error.c_str());
        std::abort();
      }
    } else if (error.empty() || zavek::os::PathExists(out)) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();  // every refusal says why
  }
  zavek::os::RemoveFile(in);
  zavek::os::RemoveFile(out);
  return 0;
}
