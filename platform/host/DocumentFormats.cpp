// Reading kernel model files into part documents and writing part documents
// as STEP.
#include "platform/host/DocumentFormats.h"

#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <memory>

#include "platform/host/LeakCheck.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"

namespace zavek::host {

namespace {

std::string LowerExtension(const std::string& path)
{
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A STEP file that was written to its end: its header and its closing line.
bool IsWholeStepText(const std::string& text)
{
    static const std::string head = "ISO-10303-21;";
    static const std::string tail = "END-ISO-10303-21;";
    if (text.compare(0, head.size(), head) != 0)
        return false;
    const size_t last = text.find_last_not_of(" \t\r\n");
    return last != std::string::npos && last + 1 >= tail.size() &&
           text.compare(last + 1 - tail.size(), tail.size(), tail) == 0;
}

} // namespace

SaveFormat SaveFormatOf(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == "m3d" || ext == "a3d")
        return SaveFormat::Part;
    if (ext == "step" || ext == "stp")
        return SaveFormat::Step;
    if (ext == "pdf")
        return SaveFormat::Pdf;
    if (ext == "svg")
        return SaveFormat::Svg;
    return SaveFormat::Unknown;
}

bool ReadKernelModelBodies(const std::string& path, std::vector<TopoDS_Shape>& bodies, std::string& error)
{
    std::string why;
    std::unique_ptr<MbModel> model(ReadModelFile(path, &why));
    if (!model) {
        error = "'" + path + "' is not a readable kernel model file" + (why.empty() ? "" : ": " + why);
        return false;
    }
    bodies.clear();
    for (size_t i = 0; i < model->ItemsCount(); ++i)
        if (auto* solid = dynamic_cast<MbSolid*>(model->GetItem(i)))
            if (!MbOcct::Shape(*solid).IsNull())
                bodies.push_back(MbOcct::Shape(*solid));
    if (bodies.empty()) {
        error = "'" + path + "' holds no solid";
        return false;
    }
    return true;
}

bool WriteStepBodies(const std::vector<TopoDS_Shape>& bodies, const std::string& path, std::string& error)
{
    if (bodies.empty()) {
        error = "the document has no body to write as STEP";
        return false;
    }
    // The translator writes the file by name and checks little of what
    // reaches the disk: it writes the locked temporary beside the target,
    // which is read back and checked to be a whole STEP file before it
    // replaces the target.
    std::string why;
    os::FileReplacement replacement;
    if (!replacement.Begin(path, &why)) {
        error = why;
        return false;
    }
    // The translator's console reports stay out of the program's output.
    static const bool silenced = [] {
        Message::DefaultMessenger()->ChangePrinters().Clear();
        return true;
    }();
    (void)silenced;
    bool translated = false;
    {
        [[maybe_unused]] ScopedLeakCheckOff leaks;
        try {
            STEPControl_Writer writer;
            Interface_Static::SetCVal("write.step.schema", "AP214IS");
            for (const TopoDS_Shape& body : bodies)
                if (writer.Transfer(body, STEPControl_AsIs) != IFSelect_RetDone) {
                    error = "a body cannot be written as STEP";
                    return false;
                }
            translated = writer.Write(replacement.TempPath().c_str()) == IFSelect_RetDone;
        } catch (const Standard_Failure& e) {
            error = e.GetMessageString() && *e.GetMessageString() ? e.GetMessageString() : "STEP failure";
            return false;
        }
    }
    std::string bytes;
    if (!translated || !os::ReadFile(replacement.TempPath(), bytes, &why) || !IsWholeStepText(bytes)) {
        error = "cannot write '" + path + "'" + (translated && !why.empty() ? ": " + why : std::string());
        return false;
    }
    if (!replacement.Commit(static_cast<long long>(bytes.size()), &why)) {
        error = why;
        return false;
    }
    return true;
}

} // namespace zavek::host
