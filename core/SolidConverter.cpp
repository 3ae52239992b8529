/*
 * Runs the external solid converter as a separate process and hands its output file, or the solid
 * read from it, to the caller. RunSolidProcess and RunSolidProcessBox use fixed file names in the
 * work folder and share RunConverter, so a later run replaces the earlier output. RunSolidOffset
 * instead exchanges uniquely made temporary files and reports how the process ended. The program
 * path, work folder hook and time limits come from g_SolidGateway, which is read anew on each
 * call.
 */
#include "core/SolidConverter.h"

#include "core/CoreMessages.h"
#include "core/SolidGateway.h"
#include "platform/kernel/MbSolid.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/NumberText.h"
#include "platform/os/Process.h"

#include <algorithm>
#include <vector>

SolidGatewayConfig g_SolidGateway;

std::string SolidGatewayWorkFolder() {
  // Calling an empty std::function throws, so a missing hook is turned into an empty path that the
  // launchers check for.
  return g_SolidGateway.workFolder ? g_SolidGateway.workFolder() : std::string();
}

std::string SolidConverterPath() {
  if (!g_SolidGateway.converterPath.empty()) return g_SolidGateway.converterPath;
  // The address of this very function identifies the library that contains it, so the folder found
  // is that library's and not the host program's.
  std::string folder = zavek::os::ModuleFolderOf(reinterpret_cast<const void*>(&SolidConverterPath));
  if (folder.empty()) return std::string();
  return zavek::os::JoinPath({folder, "ars", "solid"});
}

namespace {

bool RunConverter(const std::string& program, const std::vector<std::string>& args, const std::string& work,
                  const std::string& out) {
  // Deleting first is what lets the FileExists test at the end prove that this run wrote the file;
  // a good exit status alone is not enough.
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
  // This comes before the copy below, so without a converter path even a model file of our own is
  // not copied, and path keeps its value.
  if (program.empty() || work.empty()) return false;
  // The input name must be taken before path is overwritten with the output name.
  std::string input = path.Utf8();
  std::string out = zavek::os::JoinPath(work, "Model1.c3d");
  path = out;
  // A file this process wrote itself a moment ago is the converter's output
  // already: it is copied in place without starting the converter.
  std::string bytes;
  if (zavek::os::ReadFileUpTo(input, kOwnModelBytes, bytes) && IsOwnModelFile(bytes)) {
    zavek::os::RemoveFile(out);
    // If the write fails, control falls through and the converter gets its chance with the same
    // input.
    if (zavek::os::WriteFileAtomic(out, bytes)) return true;
  }
  return RunConverter(program, {input, out}, work, out);
}

bool RunSolidProcessBox(Bstr& outPath, double minX, double minY, double minZ, double maxX, double maxY,
                        double maxZ) {
  std::string work = SolidGatewayWorkFolder();
  std::string out = zavek::os::JoinPath(work, "ModelF.c3d");
  // Set before the checks, so the caller gets a path even when nothing is run.
  outPath = out;
  std::string program = SolidConverterPath();
  if (program.empty() || work.empty()) return false;
  std::vector<std::string> args{zavek::os::JoinPath(work, "Model.c3d"), out};
  // The converter receives these by position: the three minima, then the three maxima. 12.5 is
  // passed as 12.5000000.
  for (double v : {minX, minY, minZ, maxX, maxY, maxZ}) args.push_back(zavek::os::FormatFixed(v, 7));
  return RunConverter(program, args, work, out);
}

namespace {

// Removes the file when the scope ends.
struct TempFile {
  // Empty when no file could be made, and then there is nothing to remove. A copy of this object
  // would remove the same file again, so it should stay where it was created.
  std::string path;
  ~TempFile() {
    if (!path.empty()) zavek::os::RemoveFile(path);
  }
};

// The converter's own last "solid: ..." line, else its exit status.
std::string ConverterReason(const zavek::os::ProcessResult& r) {
  std::string reason;
  // Later matches overwrite earlier ones, and substr(7) cuts the prefix: "solid: bad face" gives
  // "bad face". With no such line, status 3 gives "exit status 3".
  for (const std::string& line : zavek::os::SplitLines(r.err))
    if (line.rfind("solid: ", 0) == 0) reason = line.substr(7);
  return reason.empty() ? "exit status " + std::to_string(r.exitStatus) : reason;
}

}  // namespace

SolidOffsetRun RunSolidOffset(const MbSolid& solid, double t1, double t2, MbSolid*& result, std::string& reason) {
  result = nullptr;
  reason.clear();
  const std::string program = SolidConverterPath();
  // Checked before any file is made, so the caller can tell a missing converter from a failed
  // offset.
  if (program.empty() || !zavek::os::FileExists(program)) return SolidOffsetRun::kNoConverter;
  std::string folder = zavek::os::UserTempFolder(&reason);
  if (folder.empty()) return SolidOffsetRun::kFailed;
  // Both temporary files are removed by their destructors on every return below.
  TempFile in{zavek::os::MakeTempFile(folder, "offset-in-", ".c3d", &reason)};
  if (in.path.empty()) return SolidOffsetRun::kFailed;
  TempFile out{zavek::os::MakeTempFile(folder, "offset-out-", ".c3d", &reason)};
  if (out.path.empty()) return SolidOffsetRun::kFailed;
  {
    // The model holds a reference to the caller's solid only while it is written.
    MbSolid* s = const_cast<MbSolid*>(&solid);
    MbModel model;
    model.AddItem(s);
    bool written = WriteModelFile(model, in.path, &reason);
    // Detached before the result of the write is examined, so the early return also leaves the
    // caller's solid out of the model's destruction.
    model.DetachItem(s);
    if (!written) return SolidOffsetRun::kFailed;
  }
  // Only the name is needed from here on. With the file gone, whatever is read back later was
  // written by the converter.
  zavek::os::RemoveFile(out.path);
  zavek::os::ProcessOptions opt;
  opt.program = program;
  // Seventeen significant digits carry a double through text without loss.
  opt.args = {"--offset", in.path, out.path, zavek::os::FormatC("%.17g", t1), zavek::os::FormatC("%.17g", t2)};
  opt.timeoutMs = g_SolidGateway.offsetTimeoutMs;
  // the offset of a computation with a time limit waits no longer than it
  if (const double left = MbWorkSecondsLeft(); left >= 0)
    opt.timeoutMs = std::max(1, std::min(opt.timeoutMs, static_cast<int>(left * 1000)));
  zavek::os::ProcessResult r = zavek::os::RunProcess(opt);
  if (!r.started) {
    reason = "the solid converter could not be started: " + r.error;
    return SolidOffsetRun::kFailed;
  }
  // Tested before the signal, because a converter killed for running too long may also count as
  // ended by a signal.
  if (r.timedOut) {
    reason = "the offset took too long and was stopped";
    return SolidOffsetRun::kTimedOut;
  }
  if (r.signalled) {
    reason = std::to_string(r.signal);
    return SolidOffsetRun::kCrashed;
  }
  // Status 5 has its own answer and must be tested before the general failure below, which would
  // otherwise take it.
  if (r.exitStatus == 5) return SolidOffsetRun::kNoSolid;
  if (!r.Succeeded()) {
    reason = ConverterReason(r);
    return SolidOffsetRun::kFailed;
  }
  MbModel* back = ReadModelFile(out.path, &reason);
  if (back) {
    // A solid read from a model file has the names of new solids.
    for (size_t i = 0; i < back->ItemsCount() && !result; ++i)
      if (back->GetItem(i)->IsA() == st_Solid) result = static_cast<MbSolid*>(back->GetItem(i));
    // The first solid found is taken out of the model before the model is deleted, so that it
    // outlives it.
    if (result) back->DetachItem(result);
    delete back;
  }
  // Covers both an unreadable file and a model without a solid; the fallback text is used when the
  // reader gave no reason.
  if (!result) {
    if (reason.empty()) reason = "the offset cannot be read back";
    return SolidOffsetRun::kFailed;
  }
  return SolidOffsetRun::kDone;
}
