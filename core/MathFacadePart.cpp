// Gateway: kernel model files and the part solid of a model.
#include <memory>
#include <vector>

#include "core/CoreMessages.h"
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"
#include "core/SolidConverter.h"
#include "core/SolidGateway.h"
#include "platform/os/Folders.h"

namespace {
// Models whose solids were handed out: they live on while the solids may be
// in use, and go with ReleaseLoadedModels (or at exit).
std::vector<std::unique_ptr<MbModel>>& LoadedModels() {
  static std::vector<std::unique_ptr<MbModel>> models;
  return models;
}

MbModel* KeepModel(MbModel* m) {
  if (m) LoadedModels().emplace_back(m);
  return m;
}
}  // namespace

void ReleaseLoadedModels() { LoadedModels().clear(); }

MbModel* CMathFacade::LoadModelFile(Bstr& path) {
  if (g_SolidGateway.hostMajorVersion > 18) RunSolidProcess(path);
  return ReadModelFile(path.Utf8());
}

MbSolid* CMathFacade::ExtractPartSolid(MbModel* model, unsigned char attributeTest) {
  if (!model) return nullptr;
  std::vector<MbSolid*> found;
  const MbAssembly* nested = nullptr;
  for (size_t i = 0; i < model->ItemsCount() && !nested; ++i)
    if (model->GetItem(i)->IsA() == st_Assembly) nested = static_cast<const MbAssembly*>(model->GetItem(i));
  if (nested) {
    nested->GetSolids(found);
  } else {
    for (size_t i = 0; i < model->ItemsCount(); ++i)
      if (model->GetItem(i)->IsA() == st_Solid) found.push_back(static_cast<MbSolid*>(model->GetItem(i)));
  }
  std::vector<MbSolid*> solids;
  for (MbSolid* s : found)
    if (!attributeTest || s->IsVisible()) solids.push_back(s);
  if (solids.empty()) return nullptr;
  if (solids.size() == 1) return solids[0];
  Bstr text;
  MbSolid* s = solids[0];
  for (size_t i = 1; i < solids.size(); ++i) {
    MbSolid* t = solids[i];
    if (!t->IsClosed()) continue;
    MbSolid* u = s ? BooleanUnion(s, t, text, 1) : nullptr;
    DeleteSolid(s);
    DeleteSolid(t);
    s = u;
  }
  if (!s) {
    CNodeList list;
    for (MbSolid* k : solids) list.Append(k);
    s = MergeSolidFaces(list);
  }
  if (!s && !text.View().empty()) {
    ShowCoreMessage(u"Деталь:\n" + text.Utf16(), u"Модуль ЗАВЕК");
    return solids[0];
  }
  return s;
}

MbSolid* CMathFacade::FindSolidByBox(MbModel* model, double minX, double minY, double minZ, double maxX,
                                     double maxY, double maxZ) {
  if (g_SolidGateway.hostMajorVersion > 18) {
    Bstr out;
    RunSolidProcessBox(out, minX, minY, minZ, maxX, maxY, maxZ);
    MbModel* found = ReadModelFile(out.Utf8());
    if (!found) return nullptr;
    return ExtractPartSolid(KeepModel(found), 0);
  }
  if (!model) return nullptr;
  std::vector<MbSolid*> candidates;
  for (size_t i = 0; i < model->ItemsCount(); ++i)
    if (model->GetItem(i)->IsA() == st_Assembly) static_cast<const MbAssembly*>(model->GetItem(i))->GetSolids(candidates);
  for (size_t i = 0; i < model->ItemsCount(); ++i)
    if (model->GetItem(i)->IsA() == st_Solid) candidates.push_back(static_cast<MbSolid*>(model->GetItem(i)));
  const double want[6] = {minX, minY, minZ, maxX, maxY, maxZ};
  for (MbSolid* s : candidates) {
    MbCube box = s->GetBox();
    if (box.IsEmpty()) continue;
    const double have[6] = {box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z};
    bool same = true;
    for (int k = 0; k < 6 && same; ++k) same = std::fabs(have[k] - want[k]) < g_Tolerance;
    if (same) return s;
  }
  return nullptr;
}

// The part solid comes from the part's own model file alone: the file the
// converter made of it, or (without the converter) the file itself. Other
// "Model*" files of the folder (the box search's output, leftovers of
// earlier runs) are not part of it.
MbSolid* CMathFacade::LoadPartSolidFiles(Bstr folder, Bstr& path) {
  (void)folder;
  if (g_SolidGateway.hostMajorVersion > 18) RunSolidProcess(path);
  MbModel* model = ReadModelFile(path.Utf8());
  if (!model) return nullptr;
  return ExtractPartSolid(KeepModel(model), 1);
}
