// CSPID: the work folder of the run and the part and stock model files in it.
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/SolidGateway.h"
#include "platform/kernel/MbSolid.h"
#include "platform/os/FolderLock.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "setup/SetupValues.h"
#include "shell/HostConnection.h"

using zavek::host::IDocument;

namespace {

// Each live work folder of this process holds its lock, so that another
// process cleaning up the folders of earlier runs leaves it alone.
std::map<std::string, zavek::os::FolderLock>& WorkFolderLocks() {
  static std::map<std::string, zavek::os::FolderLock> locks;
  return locks;
}

const char kParentName[] = "TEMP_Zavek_MILL";
const size_t kFolderNameLength = 41;  // "NC_" and a GUID of 38 characters

// The host's folder of temporary files; the user's own without a host.
std::string HostTempFolder() {
  if (g_Api7Application) return zavek::os::Utf16ToUtf8(g_Api7Application->HostFolder(zavek::host::kFolderTemporary));
  return zavek::os::UserTempFolder();
}

ComPtr<IDocument> ActiveDocument() { return g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr; }

// One attempt: the part saved in kernel format, then its solid read back.
bool WritePartModelFile(IDocument* doc, const Bstr& path, const Bstr& folder, MbSolid*& solid) {
  if (!doc || !g_Api7Application) return false;
  g_Api7Application->SetHideMessages(true);
  bool saved = false;
  try {
    saved = doc->SaveInAdditionalFormat(path.Utf16(), zavek::host::kFormatKernelModel);
  } catch (...) {
    g_Api7Application->SetHideMessages(false);
    throw;
  }
  g_Api7Application->SetHideMessages(false);
  if (saved) {
    CMathFacade gateway;
    Bstr file = path;
    solid = gateway.LoadPartSolidFiles(folder, file);
    if (solid && gateway.FaceCount(solid) == 0) {
      ShowHostError(u"У детали не обнаружены грани");
      gateway.DeleteSolid(solid);
      solid = nullptr;
    } else if (!solid) {
      ShowHostError(u"У детали не обнаружены грани");
    }
  }
  return saved;
}

}  // namespace

// ---------------------------------------------------------------- work folder

bool CSPID::CreateSessionFolder(Bstr& folder) {
  const std::string temp = HostTempFolder();
  const std::string parent = zavek::os::JoinPath(temp, kParentName);
  // Work folders of earlier runs: their files with names longer than 7
  // characters go, then the folder when nothing is left in it.
  for (const std::string& name : zavek::os::ListFolder(parent)) {
    if (name.size() != kFolderNameLength || name.compare(0, 3, "NC_") != 0) continue;
    const std::string old = zavek::os::JoinPath(parent, name);
    if (!zavek::os::FolderExists(old)) continue;
    // A folder whose run is still alive (here or in another process) stays.
    zavek::os::FolderLock probe;
    if (!probe.Acquire(old)) continue;
    for (const std::string& f : zavek::os::ListFolder(old))
      if (f.size() > 7) {
        const std::string file = zavek::os::JoinPath(old, f);
        if (zavek::os::FileExists(file)) zavek::os::RemoveFile(file);
      }
    probe.Release(true);
    // In one step and only when empty: a run that is just making its lock
    // file in this folder keeps it.
    zavek::os::RemoveEmptyFolder(old);
  }
  // A new folder has no lock for a moment, and a run cleaning up beside this
  // one may take it for a folder of an earlier run and remove it: a folder
  // that goes or whose lock cannot be had is left to that run, and another
  // name is tried.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts && !temp.empty(); ++attempt) {
    const std::string path = zavek::os::JoinPath(parent, "NC_" + GuidToString(NewGuid()));
    folder = Bstr(path);
    if (!zavek::os::MakeFolders(path, 0700)) continue;
    zavek::os::FolderLock lock;
    if (lock.Acquire(path) && zavek::os::FolderExists(path)) {
      WorkFolderLocks()[path] = std::move(lock);
      // The work copies live as long as the session: written without
      // being flushed to disk.
      zavek::os::AddScratchFolder(path);
      return true;
    }
  }
  ShowHostMessage(u"Ошибка создания директории сессии");
  return false;
}

void CSPID::DeleteSessionFiles(const Bstr& folder) {
  const std::string f = folder.Utf8();
  if (f.empty() || !zavek::os::FolderExists(f)) return;
  auto removeMatching = [&f](const std::string& prefix) {
    for (const std::string& name : zavek::os::ListFolder(f))
      if (MatchesModelCopyName(name, prefix)) {
        const std::string path = zavek::os::JoinPath(f, name);
        if (zavek::os::FileExists(path)) zavek::os::RemoveFile(path);
      }
  };
  for (const char* prefix : {"Tool_", "SF_", "Model"}) removeMatching(prefix);
  for (const char* kind : {"Stock", "Device", "Base"}) removeMatching(std::string(kind) + "_");
  for (const char* name : {"input.tmp", "output.tmp", "path.tmp", "LSC.txt", "ModelF.c3d", "Stock.c3d",
                           "Rastr.tif", "pResult.c3d", "pResult.stp"}) {
    const std::string path = zavek::os::JoinPath(f, name);
    if (zavek::os::FileExists(path)) zavek::os::RemoveFile(path);
  }
  zavek::os::RemoveScratchFolder(f);
  auto held = WorkFolderLocks().find(f);
  if (held != WorkFolderLocks().end()) {
    held->second.Release(true);
    WorkFolderLocks().erase(held);
  }
  if (zavek::os::ListFolder(f).empty()) zavek::os::RemoveTree(f);
}

// ---------------------------------------------------------------- solids

void CSPID::DropPartSolid() {
  if (!pPartSolid) return;
  CMathFacade().DeleteSolid(pPartSolid);
  pPartSolid = nullptr;
  ReleaseLoadedModels();
}

void CSPID::DropStockSolid() {
  CMathFacade gateway;
  gateway.DeleteSolid(pStockSolid);
  pStockSolid = nullptr;
  if (pStockModel_) gateway.DeleteItem(pStockModel_);
  pStockModel_ = nullptr;
}

std::u16string CSPID::SavePartModel() {
  BusyScope busy;
  DropPartSolid();
  const Bstr path(sSessionFolder.Utf8().empty() ? std::string() : zavek::os::JoinPath(sSessionFolder.Utf8(), "Model.c3d"));
  ComPtr<IDocument> doc = ActiveDocument();
  MbSolid* solid = nullptr;
  bool saved = false;
  for (int attempt = 0; attempt < 10 && !saved && !path.empty(); ++attempt)
    saved = WritePartModelFile(doc.Get(), path, sSessionFolder, solid);
  if (!saved) {
    const std::u16string text = u"Не удалось сохранить файл детали в формат *.c3d\n";
    SetupMessageBox(text, 48);
    return text;
  }
  pPartSolid = solid;
  return {};
}

std::u16string CSPID::LoadStock() {
  ComPtr<IDocument> active = ActiveDocument();
  std::u16string failure;
  auto fail = [&failure](const std::u16string& text) {
    SetupMessageBox(text, 48);
    if (failure.empty()) failure = text;
  };
  if (SposobBuildSource == 0 && active && sFileModelSour.View() == active->PathName()) {
    fail(u"Файл заготовки совпадает с файлом обрабатываемой детали.\n" + sFileModelSour.Utf16());
    return failure;
  }
  BusyScope busy;
  DropStockSolid();

  // A catalogue shape's model as its row has just opened, set and saved it
  // (not opened a second time from the file just written).
  ComPtr<IDocument> opened;
  Bstr stock = SposobBuildSource == 0   ? sFileModelSour
               : SposobBuildSource == 1 ? TableStock.GetSelectedModelPath(&opened)
                                        : Bstr(u"");
  if (stock.empty() || !zavek::os::FileExists(stock.Utf8())) {
    if (opened) opened->Close(false);
    fail(u"Не найден файл заготовки\n" + stock.Utf16());
  } else if (ComPtr<IDocument> doc = opened ? opened
                                     : g_Api7Application ? g_Api7Application->Documents()->Open(stock.Utf16(), false, true)
                                                         : nullptr) {
    if (isRebuildStock) {
      if (active)
        if (auto top = active->TopPart()) top->Rebuild();
      doc->Rebuild();
    }
    Bstr file(zavek::os::JoinPath(sSessionFolder.Utf8(), "Stock.c3d"));
    if (!sSessionFolder.empty() && doc->SaveInAdditionalFormat(file.Utf16(), zavek::host::kFormatKernelModel)) {
      CMathFacade gateway;
      pStockModel_ = gateway.LoadModelFile(file);
      pStockSolid = gateway.ExtractPartSolid(pStockModel_, 1);
      if (SposobBuildSource == 1) {
        if (const ParamTool* r = TableStock.ObjectAt(TableStock.indObj); r && pStockSolid) {
          gateway.TransformFromLSC(pStockSolid, g_LSC);
          gateway.RotateItemLSCX(pStockSolid, r->AngleX * g_Pi / 180);
          gateway.RotateItemLSCY(pStockSolid, r->AngleY * g_Pi / 180);
          gateway.RotateItemLSCZ(pStockSolid, r->AngleZ * g_Pi / 180);
          double x = r->CorrectX, y = r->CorrectY, z = r->CorrectZ;
          g_LSC.LSCToWorld(x, y, z);
          gateway.MoveItem(pStockSolid, x - g_LSC.ox, y - g_LSC.oy, z - g_LSC.oz);
        }
      } else if (!pStockSolid || gateway.FaceCount(pStockSolid) == 0) {
        fail(u"У заготовки не обнаружены грани");
        DropStockSolid();
      }
    } else {
      fail(u"Не удалось открыть файл заготовки\n" + stock.Utf16());
    }
    doc->Close(false);
  } else {
    fail(u"Не удалось открыть файл заготовки\n" + stock.Utf16());
  }
  if (active) active->Activate();
  return failure;
}
