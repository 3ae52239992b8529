// Import of STEP files into part documents: the translator runs in the solid
// converter, a process of its own, so that a file that crashes or hangs it
// costs the host nothing but a clear error.
#include "platform/host/StepImport.h"
#include "platform/host/DocumentImpl.h"
#include "platform/host/LeakCheck.h"
#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/Process.h"

#include <BinTools.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zavek::host {

namespace {

void SilenceOcct()
{
    static bool done = [] {
        Message::DefaultMessenger()->ChangePrinters().Clear();
        return true;
    }();
    (void)done;
}

std::string& ConverterOverride()
{
    static std::string program;
    return program;
}

int& TimeoutMs()
{
    static int ms = 10 * 60 * 1000;
    return ms;
}

std::string Converter()
{
    if (!ConverterOverride().empty())
        return ConverterOverride();
    std::string folder = os::ModuleFolderOf(reinterpret_cast<const void*>(&ImportStepFile));
    return folder.empty() ? std::string() : os::JoinPath({folder, "ars", "solid"});
}

// Why the converter failed: its own last "solid: ..." line, else how it ended.
std::string ConverterFailure(const os::ProcessResult& r)
{
    if (!r.started)
        return "the solid converter could not be started: " + r.error;
    if (r.timedOut)
        return "reading it took too long and was stopped";
    std::string reason;
    for (const std::string& line : os::SplitLines(r.err))
        if (line.rfind("solid: ", 0) == 0)
            reason = line.substr(7);
    if (!reason.empty())
        return reason;
    if (r.signalled)
        return "the STEP translator crashed on it (signal " + std::to_string(r.signal) + ")";
    return "the STEP translator failed on it (exit status " + std::to_string(r.exitStatus) + ")";
}

} // namespace

void SetStepConverter(const std::string& program) { ConverterOverride() = program; }

void SetStepImportTimeout(int milliseconds) { TimeoutMs() = milliseconds; }

bool ReadStepFile(const std::string& path, TopoDS_Shape& shape, std::string& error)
{
    SilenceOcct();
    ScopedLeakCheckOff leaks;
    try {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
            error = "not a readable STEP file";
            return false;
        }
        if (reader.TransferRoots() <= 0) {
            error = "it holds no shape that can be imported";
            return false;
        }
        TopoDS_Shape result = reader.OneShape();
        if (result.IsNull()) {
            error = "it holds no shape that can be imported";
            return false;
        }
        shape = result;
        return true;
    } catch (const Standard_Failure& e) {
        error = e.GetMessageString() && *e.GetMessageString() ? e.GetMessageString() : "STEP failure";
        return false;
    }
}

bool WriteShapeFile(const TopoDS_Shape& shape, const std::string& path, std::string& error)
{
    try {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write '" + path + "'";
            return false;
        }
        BinTools::Write(shape, out);
        out.close();
        if (!out) {
            error = "cannot write '" + path + "'";
            return false;
        }
        return true;
    } catch (const Standard_Failure& e) {
        error = std::string("the shape cannot be written: ") + (e.GetMessageString() ? e.GetMessageString() : "");
        return false;
    }
}

bool ReadShapeFile(const std::string& path, TopoDS_Shape& shape, std::string& error)
{
    std::string bytes;
    if (!os::ReadFile(path, bytes, &error))
        return false;
    std::istringstream in(bytes, std::ios::binary);
    TopoDS_Shape result;
    try {
        BinTools::Read(result, in);
    } catch (const Standard_Failure& e) {
        error = std::string("the shape cannot be read: ") + (e.GetMessageString() ? e.GetMessageString() : "");
        return false;
    } catch (const std::exception& e) {
        error = std::string("the shape cannot be read: ") + e.what();
        return false;
    }
    if (result.IsNull()) {
        error = "the shape cannot be read";
        return false;
    }
    shape = result;
    return true;
}

bool ImportStepFile(const std::string& path, TopoDS_Shape& shape, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a file";
        return false;
    }
    const std::string program = Converter();
    if (program.empty()) {
        error = "'" + path + "' cannot be imported: the solid converter is not found";
        return false;
    }
    std::string why;
    std::string folder = os::UserTempFolder(&why);
    std::string brep = folder.empty() ? std::string() : os::MakeTempFile(folder, "step-", ".brep", &why);
    if (brep.empty()) {
        error = "'" + path + "' cannot be imported: " + why;
        return false;
    }
    os::ProcessOptions options;
    options.program = program;
    options.args = {"--step", path, brep};
    options.timeoutMs = TimeoutMs();
    os::ProcessResult run = os::RunProcess(options);
    bool ok = run.Succeeded();
    if (!ok)
        error = "'" + path + "' cannot be imported: " + ConverterFailure(run);
    else if (!ReadShapeFile(brep, shape, why)) {
        error = "'" + path + "' cannot be imported: " + why;
        ok = false;
    }
    os::RemoveFile(brep);
    return ok;
}

} // namespace zavek::host
