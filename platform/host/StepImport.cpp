// Import of STEP files into part documents.
#include "platform/host/DocumentImpl.h"
#include "platform/host/LeakCheck.h"

#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

} // namespace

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
    SilenceOcct();
    ScopedLeakCheckOff leaks;
    try {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
            error = "'" + path + "' is not a readable STEP file";
            return false;
        }
        if (reader.TransferRoots() <= 0) {
            error = "'" + path + "' holds no shape that can be imported";
            return false;
        }
        TopoDS_Shape result = reader.OneShape();
        if (result.IsNull()) {
            error = "'" + path + "' holds no shape that can be imported";
            return false;
        }
        shape = result;
        return true;
    } catch (const Standard_Failure& e) {
        error = "'" + path + "' cannot be imported: " + (e.GetMessageString() ? e.GetMessageString() : "STEP failure");
        return false;
    }
}

} // namespace zavek::host
