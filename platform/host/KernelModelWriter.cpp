// The host's own kernel model writer: what "save in additional format"
// (format 7) writes for a part document.
#include "platform/host/HostApplication.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"

namespace zavek::host {

bool WriteBodiesAsKernelModel(const std::vector<TopoDS_Shape>& bodies, const std::string& pathUtf8)
{
    MbModel model;
    for (const TopoDS_Shape& body : bodies)
        if (MbSolid* solid = MbOcct::NewSolid(body, MbSNameMaker()))
            model.AddItem(solid);
    return WriteModelFile(model, pathUtf8);
}

} // namespace zavek::host
