// solid: the solid converter that the add-in starts on kernel model files.
//
//   solid <model> <out>
//       reads the kernel model file and writes it again, checked, to <out>;
//   solid <model> <out> <min x> <min y> <min z> <max x> <max y> <max z>
//       writes to <out> a model of the first solid of <model> (top-level or
//       nested in an assembly) whose box equals the six values within 1e-6.
//
//   solid --brep <in.brep> <out.brep>
//       reads binary BREP bytes the host does not trust (a document body
//       without a check value), walks the whole shape and writes it again,
//       checked that it reads back;
//   solid --step <file.step> <out.brep>
//       reads a STEP file and writes its shape as a binary BREP file: the
//       host imports STEP files through this, so that a file that crashes
//       the STEP translator ends this process, never the host.
//   solid --offset <in model> <out model> <t1> <t2>
//       thickens all faces of the first solid of the kernel model file by t1
//       along their normals or t2 against them (for a closed solid: the wall
//       between it and its offset) and writes the result as a model file:
//       the add-in grows parts through this, so that an offset that crashes
//       the kernel ends this process, never the add-in.
//
// Exit status 0 on success; 1 bad arguments, 2 unreadable model, 3 output
// not written, 4 no solid with that box, 5 the offset gave no solid.
// Nothing is written on failure.
// Reasons go to standard error as one line "solid: <reason>".
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/StepImport.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/NumberText.h"

namespace {

struct ModelDeleter {
  void operator()(MbModel* m) const { delete m; }
};

int Usage() {
  std::fprintf(stderr, "usage: solid <model> <out> [min-x min-y min-z max-x max-y max-z] | solid --brep|--step <in> <out.brep> | solid --offset <in> <out> <t1> <t2>\n");
  return 1;
}

const MbSolid* FindByBox(const MbModel& model, const double want[6]) {
  std::vector<MbSolid*> candidates;
  for (size_t i = 0; i < model.ItemsCount(); ++i)
    if (model.GetItem(i)->IsA() == st_Assembly) static_cast<const MbAssembly*>(model.GetItem(i))->GetSolids(candidates);
  for (size_t i = 0; i < model.ItemsCount(); ++i)
    if (model.GetItem(i)->IsA() == st_Solid) candidates.push_back(static_cast<MbSolid*>(model.GetItem(i)));
  for (const MbSolid* s : candidates) {
    MbCube b = s->GetBox();
    if (b.IsEmpty()) continue;
    const double have[6] = {b.pmin.x, b.pmin.y, b.pmin.z, b.pmax.x, b.pmax.y, b.pmax.z};
    bool same = true;
    for (int k = 0; k < 6 && same; ++k) same = std::fabs(have[k] - want[k]) < 1e-6;
    if (same) return s;
  }
  return nullptr;
}

int StepToBrep(const std::string& step, const std::string& out) {
  TopoDS_Shape shape;
  std::string error;
  if (!zavek::host::ReadStepFile(step, shape, error)) {
    std::fprintf(stderr, "solid: %s\n", error.c_str());
    return 2;
  }
  if (!zavek::host::WriteShapeFile(shape, out, error)) {
    std::fprintf(stderr, "solid: %s\n", error.c_str());
    return 3;
  }
  return 0;
}

int BrepToBrep(const std::string& in, const std::string& out) {
  TopoDS_Shape shape, back;
  std::string error;
  if (!zavek::host::ReadAndWalkShapeFile(in, shape, error)) {
    std::fprintf(stderr, "solid: %s\n", error.c_str());
    return 2;
  }
  if (!zavek::host::WriteShapeFile(shape, out, error)) {
    std::fprintf(stderr, "solid: %s\n", error.c_str());
    return 3;
  }
  if (!zavek::host::ReadAndWalkShapeFile(out, back, error)) {
    std::remove(out.c_str());
    std::fprintf(stderr, "solid: the shape does not read back once written (%s)\n", error.c_str());
    return 2;
  }
  return 0;
}

int Offset(const std::string& in, const std::string& out, const char* t1Text, const char* t2Text) {
  double t1 = 0, t2 = 0;
  size_t n1 = 0, n2 = 0;
  if (!zavek::os::ParseDouble(t1Text, t1, &n1) || !zavek::os::ParseDouble(t2Text, t2, &n2) ||
      t1Text[n1] != '\0' || t2Text[n2] != '\0')
    return Usage();
  std::string error;
  std::unique_ptr<MbModel, ModelDeleter> model(ReadModelFile(in, &error));
  if (!model) {
    std::fprintf(stderr, "solid: %s: %s\n", in.c_str(), error.c_str());
    return 2;
  }
  const MbSolid* solid = nullptr;
  for (size_t i = 0; i < model->ItemsCount() && !solid; ++i)
    if (model->GetItem(i)->IsA() == st_Solid) solid = static_cast<const MbSolid*>(model->GetItem(i));
  if (!solid) {
    std::fprintf(stderr, "solid: no solid in %s\n", in.c_str());
    return 2;
  }
  std::vector<const MbFace*> faces;
  for (size_t i = 0; i < solid->GetFacesCount(); ++i) faces.push_back(solid->GetFace(i));
  MbSolid* thick = nullptr;
  ThickenFaces(*solid, faces, t1, t2, MbSNameMaker(), thick);
  if (!thick) {
    std::fprintf(stderr, "solid: the offset gives no solid\n");
    return 5;
  }
  std::unique_ptr<MbModel, ModelDeleter> result(new MbModel());
  result->AddItem(thick);
  if (!WriteModelFile(*result, out, &error)) {
    std::remove(out.c_str());
    std::fprintf(stderr, "solid: %s: %s\n", out.c_str(), error.c_str());
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--step") return StepToBrep(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--brep") return BrepToBrep(argv[2], argv[3]);
  if (argc == 6 && std::string(argv[1]) == "--offset") return Offset(argv[2], argv[3], argv[4], argv[5]);
  if (argc != 3 && argc != 9) return Usage();
  std::string in = argv[1], out = argv[2];
  std::string error;
  std::unique_ptr<MbModel, ModelDeleter> model(ReadModelFile(in, &error));
  if (!model) {
    std::fprintf(stderr, "solid: %s: %s\n", in.c_str(), error.c_str());
    return 2;
  }
  if (argc == 9) {
    double want[6];
    for (int i = 0; i < 6; ++i) {
      if (!zavek::os::ParseDouble(argv[3 + i], want[i])) return Usage();
    }
    const MbSolid* found = FindByBox(*model, want);
    if (!found) {
      std::fprintf(stderr, "solid: no solid with that box in %s\n", in.c_str());
      return 4;
    }
    std::unique_ptr<MbModel, ModelDeleter> result(new MbModel());
    result->AddItem(found->Duplicate());
    model = std::move(result);
  }
  if (!WriteModelFile(*model, out, &error)) {
    std::fprintf(stderr, "solid: %s: %s\n", out.c_str(), error.c_str());
    return 3;
  }
  return 0;
}
