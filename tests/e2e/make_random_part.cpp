// Writes the random machined part of a seed as STEP (tests/support/RandomPart.h)
// and the NC axes its machining needs (the block's X and its top's normal in
// the world), then reads the file back (the folders are made as needed): a part that does not come back as the
// same valid solid is not left behind.
//
//   make_random_part --seed <n> --out <part.step> [--axes-out <file>]
//
// Prints one line describing the part; the axes file holds the six numbers
// zlevel_harness takes after --axes. Exit status 1 when no draw of the seed
// gave a valid part (nothing is written), 2 on bad arguments.
#include <BRepCheck_Analyzer.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/host/LeakCheck.h"
#include "tests/support/RandomPart.h"

namespace {

int Faces(const TopoDS_Shape& s) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(s, TopAbs_FACE, faces);
  return faces.Extent();
}

// Writes the part and reads it back; an error text, empty when it came back whole.
std::string WriteChecked(const randompart::RandomPart& part, const std::string& path) {
  try {
    [[maybe_unused]] zavek::host::ScopedLeakCheckOff leaks;  // the STEP translator's own tables
    STEPControl_Writer writer;
    if (writer.Transfer(part.shape, STEPControl_AsIs) != IFSelect_RetDone || writer.Write(path.c_str()) != IFSelect_RetDone)
      return "cannot write " + path;
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() == 0)
      return "cannot read " + path + " back";
    const TopoDS_Shape back = reader.OneShape();
    if (Faces(back) != part.faces) return path + " reads back with " + std::to_string(Faces(back)) + " faces";
    if (!BRepCheck_Analyzer(back).IsValid()) return path + " reads back as no valid solid";
  } catch (const Standard_Failure& e) {
    return std::string("OCCT: ") + (e.GetMessageString() ? e.GetMessageString() : "failure");
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Message::DefaultMessenger()->ChangePrinters().Clear();
  std::string seed, out, axesOut;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--seed") seed = argv[i + 1];
    else if (key == "--out") out = argv[i + 1];
    else if (key == "--axes-out") axesOut = argv[i + 1];
    else seed.clear(), out.clear(), i = argc;
  }
  char* end = nullptr;
  const unsigned long long n = seed.empty() ? 0 : std::strtoull(seed.c_str(), &end, 10);
  if (seed.empty() || *end != '\0' || out.empty() || argc % 2 == 0) {
    std::cerr << "usage: make_random_part --seed <n> --out <part.step> [--axes-out <file>]\n";
    return 2;
  }
  randompart::RandomPartMaker maker;
  maker.SetSeed(n);
  maker.Run();
  const randompart::RandomPart& part = maker.Result();
  for (const std::string& why : part.dropped) std::cout << "seed " << n << ": draw dropped: " << why << "\n";
  std::cout << part.Describe() << "\n";
  if (!part.Ok()) return 1;
  std::error_code ignored;  // a folder that cannot be made fails the write below
  for (const std::string& file : {out, axesOut})
    if (!file.empty() && std::filesystem::path(file).has_parent_path())
      std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  const std::string error = WriteChecked(part, out);
  if (!error.empty()) {
    std::remove(out.c_str());
    std::cerr << error << "\n";
    return 1;
  }
  if (!axesOut.empty()) {
    std::ofstream axes(axesOut);
    for (double v : part.axisX) axes << v << " ";
    for (int i = 0; i < 3; ++i) axes << part.axisZ[i] << (i < 2 ? " " : "\n");
    if (!axes) {
      std::cerr << "cannot write " << axesOut << "\n";
      return 1;
    }
  }
  return 0;
}
