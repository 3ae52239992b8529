#include "core/SolidConverter.h"

#include "core/CoreMessages.h"
#include "core/SolidGateway.h"
#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/NumberText.h"
#include "platform/os/Process.h"

#include <vector>

SolidGatewayConfig g_SolidGateway;

std::string SolidGatewayWorkFolder() {
  return g_SolidGateway.workFolder ? g_SolidGateway.workFolder() : std::string();
}

std::string SolidConverterPath() {
  if (!g_SolidGateway.converterPath.empty()) return g_SolidGateway.converterPath;
  std::string folder = zavek::os::ModuleFolderOf(reinterpret_cast<const void*>(&SolidConverterPath));
  if (folder.empty()) return std::string();
  return zavek::os::JoinPath({folder, "ars", "solid"});
}

namespace {

bool RunConverter(const std::string& program, const std::vector<std::string>& args, const std::string& work,
                  const std::string& out) {
  zavek::os::RemoveFile(out);
  zavek::os::ProcessOptions opt;
  opt.program = program;
  opt.args = args;
  opt.workingFolder = work;
  opt.timeoutMs = g_SolidGateway.converterTimeoutMs;
  zavek::os::ProcessResult r = zavek::os::RunProcess(opt);
  if (!r.started) {
    ShowCoreMessage(u"Не удалось запустить процесс\n" + Bstr(program).Utf16(), u" ");
    return false;
  }
  if (!r.Succeeded()) {
    // Timed out (killed) or failed: what it may have left is not a result.
    zavek::os::RemoveFile(out);
    return false;
  }
  return zavek::os::FileExists(out);
}

}  // namespace

bool RunSolidProcess(Bstr& path) {
  std::string program = SolidConverterPath();
  std::string work = SolidGatewayWorkFolder();
  if (program.empty() || work.empty()) return false;
  std::string input = path.Utf8();
  std::string out = zavek::os::JoinPath(work, "Model1.c3d");
  bool ok = RunConverter(program, {input, out}, work, out);
  path = out;
  return ok;
}

bool RunSolidProcessBox(Bstr& outPath, double minX, double minY, double minZ, double maxX, double maxY,
                        double maxZ) {
  std::string work = SolidGatewayWorkFolder();
  std::string out = zavek::os::JoinPath(work, "ModelF.c3d");
  outPath = out;
  std::string program = SolidConverterPath();
  if (program.empty() || work.empty()) return false;
  std::vector<std::string> args{zavek::os::JoinPath(work, "Model.c3d"), out};
  for (double v : {minX, minY, minZ, maxX, maxY, maxZ}) args.push_back(zavek::os::FormatFixed(v, 7));
  return RunConverter(program, args, work, out);
}
