/*
 * Builds catalogue paths under one base folder, which is the folder set by the caller or, while
 * that is empty, the module's own.
 */
#include "setup/SetupFolders.h"

#include <sstream>

#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"

namespace {
std::string g_AddinFolder;

std::string Slashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}
}  // namespace

std::string AddinFolder() {
  if (!g_AddinFolder.empty()) return g_AddinFolder;
  return zavek::os::Utf16ToUtf8(GetModuleFolder(g_ModuleHandle));
}

void SetAddinFolder(const std::string& folder) { g_AddinFolder = folder; }

std::string CatalogPath(const std::string& catalogDir, const std::string& relativeName) {
  std::string name = Slashes(relativeName);
  // Backslashes are already converted, so "\a.m3d" is refused just like "/a.m3d".
  if (name.empty() || name[0] == '/') return std::string();
  std::stringstream parts(name);
  std::string part;
  // Only a whole part counts: "a/../b" is refused, "a..b" passes.
  while (std::getline(parts, part, '/'))
    if (part == "..") return std::string();
  return zavek::os::JoinPath({AddinFolder(), Slashes(catalogDir), name});
}
