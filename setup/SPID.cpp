#include "setup/SPID.h"

#include <string>
#include <vector>

#include "core/CoreMessages.h"
#include "core/SolidGateway.h"
#include "platform/com/ComBase.h"
#include "platform/os/Folders.h"

namespace {

CSPID* g_SPID = nullptr;

const char kParentName[] = "TEMP_Zavek_MILL";
const size_t kFolderNameLength = 41;  // "NC_" and a GUID of 38 characters

// Names of the form <prefix>*.?3d.
bool MatchesModelPattern(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t n = name.size();
  return name[n - 4] == '.' && name[n - 2] == '3' && name[n - 1] == 'd';
}

}  // namespace

CSPID::CSPID(const CSPID& other) { *this = other; }

CSPID& CSPID::operator=(const CSPID& other) {
  // the setup's values join here as the setup grows
  SaftyZone = other.SaftyZone;
  InitialX = other.InitialX;
  InitialY = other.InitialY;
  tools = other.tools;
  pPostProcessor = other.pPostProcessor;
  return *this;
}

// ---- operations' view of the setup ------------------------------------------

ParamTool* CSPID::GetToolPosition(int index) {
  if (index < 0 || index >= GetToolCount()) return nullptr;
  return &tools[static_cast<size_t>(index)];
}

double* ParamTool::FindVariable(const std::string& name) {
  for (Variable& v : variables)
    if (v.name == name) return &v.value;
  return nullptr;
}

double ParamTool::CorrectionRadius() const {
  const double* rcorr = const_cast<ParamTool*>(this)->FindVariable("Rcorr");
  if (rcorr) return *rcorr;
  const double* centre = const_cast<ParamTool*>(this)->FindVariable("d_centr");
  if (centre) return *centre * 0.5;
  const double* diameter = const_cast<ParamTool*>(this)->FindVariable("__D");
  if (diameter) return *diameter * 0.5;
  return 0;
}

bool CSPID::CreateSessionFolder(Bstr& folder) {
  std::string temp = zavek::os::UserTempFolder();
  std::string parent = zavek::os::JoinPath(temp, kParentName);
  // Work folders of earlier runs: their files with names longer than 7
  // characters go, then the folder when nothing is left in it.
  for (const std::string& name : zavek::os::ListFolder(parent)) {
    if (name.size() != kFolderNameLength || name.compare(0, 3, "NC_") != 0) continue;
    std::string old = zavek::os::JoinPath(parent, name);
    if (!zavek::os::FolderExists(old)) continue;
    for (const std::string& f : zavek::os::ListFolder(old))
      if (f.size() > 7) {
        std::string file = zavek::os::JoinPath(old, f);
        if (zavek::os::FileExists(file)) zavek::os::RemoveFile(file);
      }
    if (zavek::os::ListFolder(old).empty()) zavek::os::RemoveTree(old);
  }
  std::string path = zavek::os::JoinPath(parent, "NC_" + GuidToString(NewGuid()));
  folder = path;
  if (temp.empty() || !zavek::os::MakeFolders(path)) {
    ShowCoreMessage(u"Ошибка создания директории сессии");
    return false;
  }
  return true;
}

void CSPID::DeleteSessionFiles(const Bstr& folder) {
  std::string f = folder.Utf8();
  if (f.empty()) return;
  for (const char* prefix : {"Tool_", "SF_", "Model", "Stock_", "Device_", "Base_"}) {
    for (const std::string& name : zavek::os::ListFolder(f))
      if (MatchesModelPattern(name, prefix)) zavek::os::RemoveFile(zavek::os::JoinPath(f, name));
  }
  for (const char* name : {"input.tmp", "output.tmp", "path.tmp", "LSC.txt", "ModelF.c3d", "Stock.c3d",
                           "Rastr.tif", "pResult.c3d", "pResult.stp"})
    zavek::os::RemoveFile(zavek::os::JoinPath(f, name));
  if (zavek::os::FolderExists(f) && zavek::os::ListFolder(f).empty()) zavek::os::RemoveTree(f);
}

CSPID* GetSPID() {
  if (!g_SPID) {
    g_SPID = new CSPID();
    CSPID::CreateSessionFolder(g_SPID->sSessionFolder);
    // The kernel gateway's exchange files go to the setup's work folder.
    g_SolidGateway.workFolder = [] { return g_SPID ? g_SPID->sSessionFolder.Utf8() : std::string(); };
  }
  return g_SPID;
}

CSPID* CurrentSPID() { return g_SPID; }

void ReleaseSPID() {
  if (!g_SPID) return;
  CSPID::DeleteSessionFiles(g_SPID->sSessionFolder);
  delete g_SPID;
  g_SPID = nullptr;
}
