// Import of STEP files into part documents: the translator runs in the solid
// converter, a process of its own, so that a file that crashes or hangs it
// costs the host nothing but a clear error.
#include "platform/host/StepImport.h"
#include "platform/host/DocumentImpl.h"
#include "platform/host/LeakCheck.h"
#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/Process.h"

#include <BRepBndLib.hxx>
#include <BinTools.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <BRep_Builder.hxx>
#include <TopExp.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zavek::host {

namespace {

// Brings shapes in from STEP and BREP data, leaving the reading of unchecked data to a child
// process. ImportStepFile and ReadUncheckedShape both go through RunConverter, which starts the
// converter program on an input file, waits for it and loads the BREP file it wrote. ReadStepFile,
// ReadAndWalkShapeFile and WriteShapeFile do their work in the calling process. The program path
// and the time limit are process-wide settings without a lock, so they should be set before
// imports start on other threads. Failures come back as false with a text in error, and the
// caller's shape is then left unchanged.
void SilenceOcct()
{
    // The initializer of a static runs once, so later calls cost nothing. It empties the printer
    // list of the process-wide default messenger, which silences other users of that messenger in
    // the process too.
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
    // 600000 ms. RunConverter reads the value when it fills its options, so a change affects the
    // next run and not one already going on.
    static int ms = 10 * 60 * 1000;
    return ms;
}

std::string Converter()
{
    if (!ConverterOverride().empty())
        return ConverterOverride();
    // The address of a function in this code identifies the module that contains it, so the path
    // follows the host library and not the executable that loaded it. An unknown folder gives an
    // empty name, which RunConverter reports as a converter that is not found.
    std::string folder = os::ModuleFolderOf(reinterpret_cast<const void*>(&ImportStepFile));
    return folder.empty() ? std::string() : os::JoinPath({folder, "ars", "solid"});
}

// Why the converter failed: its own last "solid: ..." line, else how it ended.
std::string ConverterFailure(const os::ProcessResult& r)
{
    // The order of the tests matters: a process that did not start has no meaningful exit data,
    // and one stopped for its time limit must not be reported as a crash.
    if (!r.started)
        return "the solid converter could not be started: " + r.error;
    if (r.timedOut)
        return "reading it took too long and was stopped";
    std::string reason;
    // The loop runs on after a match, so the last matching line wins. The prefix has 7 characters:
    // "solid: not a readable STEP file" becomes "not a readable STEP file".
    for (const std::string& line : os::SplitLines(r.err))
        if (line.rfind("solid: ", 0) == 0)
            reason = line.substr(7);
    if (!reason.empty())
        return reason;
    if (r.signalled)
        return "the STEP translator crashed on it (signal " + std::to_string(r.signal) + ")";
    return "the STEP translator failed on it (exit status " + std::to_string(r.exitStatus) + ")";
}

// The shape without its loose curves and points: the solids, shells and faces
// of every compound, in their order. `dropped` tells whether anything went.
TopoDS_Shape MaterialOf(const TopoDS_Shape& shape, bool& dropped)
{
    // Recursive over nested compounds. A loose curve or point gives a null shape, which the caller
    // one level up leaves out; a solid, shell or face is returned whole, so the wires and edges
    // that bound it are not touched.
    switch (shape.ShapeType()) {
    case TopAbs_WIRE:
    case TopAbs_EDGE:
    case TopAbs_VERTEX:
        dropped = true;
        return TopoDS_Shape();
    case TopAbs_COMPOUND:
        break;
    default:
        return shape;
    }
    BRep_Builder builder;
    TopoDS_Compound kept;
    builder.MakeCompound(kept);
    bool any = false, changed = false;
    // The iterator applies the compound's own location and orientation to its children. The
    // rebuilt compound starts without either, so the children would move if they were added
    // without them.
    for (TopoDS_Iterator it(shape); it.More(); it.Next()) {
        bool inner = false;
        TopoDS_Shape child = MaterialOf(it.Value(), inner);
        changed = changed || inner;
        if (!child.IsNull()) {
            builder.Add(kept, child);
            any = true;
        }
    }
    // With nothing dropped below, the original goes back instead of the rebuilt copy, so an
    // untouched branch keeps its identity.
    if (!changed)
        return shape;
    dropped = true;
    // A compound that held nothing but curves and points becomes null rather than an empty
    // compound, so it vanishes from its parent as well.
    return any ? TopoDS_Shape(kept) : TopoDS_Shape();
}

} // namespace

TopoDS_Shape PartBodyOf(const TopoDS_Shape& shape)
{
    if (shape.IsNull())
        return shape;
    try {
        TopTools_IndexedMapOfShape faces;
        TopExp::MapShapes(shape, TopAbs_FACE, faces);
        if (faces.IsEmpty())
            return shape;
        bool dropped = false;
        TopoDS_Shape body = MaterialOf(shape, dropped);
        // The unwrapping below applies only after something was dropped: a compound of one solid
        // stays a compound, while a compound of one solid and one edge comes back as the solid.
        if (!dropped || body.IsNull())
            return shape;
        // A compound left with one item is that item (one solid stays a solid).
        while (body.ShapeType() == TopAbs_COMPOUND && body.NbChildren() == 1) {
            TopoDS_Iterator it(body);
            body = it.Value();
        }
        return body;
    } catch (const Standard_Failure&) {
        // The clean-up is optional, so a kernel failure here gives back the input instead of
        // failing the import.
        return shape;
    }
}

void SetStepConverter(const std::string& program) { ConverterOverride() = program; }

void SetStepImportTimeout(int milliseconds) { TimeoutMs() = milliseconds; }

bool ReadStepFile(const std::string& path, TopoDS_Shape& shape, std::string& error)
{
    SilenceOcct();
    [[maybe_unused]] ScopedLeakCheckOff leaks;
    try {
        STEPControl_Reader reader;
        // Reading only parses the file into STEP entities; shapes come into being in
        // TransferRoots, and OneShape joins several results into one compound.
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
        // The message may be null or empty. A null pointer must not be assigned to a string, and
        // an empty text would leave the caller with a failure and no reason.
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
        // Closing flushes the buffered bytes, so a full disk may show only now; the stream is
        // therefore tested again after it.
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
    // The reader can end without an exception and still leave no shape, so a null result counts as
    // a failure of its own.
    if (result.IsNull()) {
        error = "the shape cannot be read";
        return false;
    }
    shape = result;
    return true;
}

bool ReadAndWalkShapeFile(const std::string& path, TopoDS_Shape& shape, std::string& error)
{
    // Read into a local shape, so the caller's shape is set only once the walk below has passed.
    TopoDS_Shape result;
    if (!ReadShapeFile(path, result, error))
        return false;
    try {
        // Every sub-shape of every kind, and the bounds of all geometry: a
        // damaged orientation, location or curve fails (or crashes) here.
        for (TopAbs_ShapeEnum kind : {TopAbs_COMPOUND, TopAbs_COMPSOLID, TopAbs_SOLID, TopAbs_SHELL, TopAbs_FACE,
                                      TopAbs_WIRE, TopAbs_EDGE, TopAbs_VERTEX}) {
            TopTools_IndexedMapOfShape map;
            TopExp::MapShapes(result, kind, map);
        }
        Bnd_Box box;
        BRepBndLib::Add(result, box);
    } catch (const Standard_Failure& e) {
        error = std::string("the shape is damaged: ") + (e.GetMessageString() ? e.GetMessageString() : "");
        return false;
    }
    shape = result;
    return true;
}

namespace {

// Runs the converter in the mode on the input file; its BREP output read back.
bool RunConverter(const char* mode, const std::string& input, TopoDS_Shape& shape, std::string& error)
{
    const std::string program = Converter();
    if (program.empty()) {
        error = "the solid converter is not found";
        return false;
    }
    std::string why;
    std::string folder = os::UserTempFolder(&why);
    // Both steps report through the same text: without a folder no file is tried, and the one test
    // below covers either failure.
    std::string brep = folder.empty() ? std::string() : os::MakeTempFile(folder, "shape-", ".brep", &why);
    if (brep.empty()) {
        error = why;
        return false;
    }
    os::ProcessOptions options;
    options.program = program;
    // The converter gets the mode, the file to read and the file to write, in that order. The
    // output file already exists at this point, because MakeTempFile reserved its name.
    options.args = {mode, input, brep};
    options.timeoutMs = TimeoutMs();
    os::ProcessResult run = os::RunProcess(options);
    bool ok = run.Succeeded();
    if (!ok)
        error = ConverterFailure(run);
    else if (!ReadShapeFile(brep, shape, error))
        ok = false;
    // Runs after success and failure alike. The shape no longer needs the file, since
    // ReadShapeFile loads the bytes into memory before decoding them.
    os::RemoveFile(brep);
    return ok;
}

} // namespace

bool ReadUncheckedShape(const std::string& bytes, TopoDS_Shape& shape, std::string& error)
{
    std::string why;
    std::string folder = os::UserTempFolder(&why);
    std::string input = folder.empty() ? std::string() : os::MakeTempFile(folder, "shape-", ".brep", &why);
    // The file can exist although writing to it failed, so it is removed here too before giving
    // up.
    if (input.empty() || !os::WriteFile(input, bytes, &why)) {
        if (!input.empty())
            os::RemoveFile(input);
        error = why;
        return false;
    }
    bool ok = RunConverter("--brep", input, shape, error);
    os::RemoveFile(input);
    return ok;
}

bool ImportStepFile(const std::string& path, TopoDS_Shape& shape, std::string& error)
{
    // Checked before the converter starts, so a missing file is reported with the system's own
    // reason and costs no child process.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    // stat follows links, so a link to a regular file passes. Folders and pipes do not; opening a
    // pipe could block the converter until its time runs out.
    if (!S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a file";
        return false;
    }
    if (!RunConverter("--step", path, shape, error)) {
        // The inner reasons speak of "it" to fit behind this prefix: "'a.stp' cannot be imported:
        // reading it took too long and was stopped".
        error = "'" + path + "' cannot be imported: " + error;
        return false;
    }
    // Loose curves are removed on this path only; ReadUncheckedShape gives back the shape as the
    // converter wrote it.
    shape = PartBodyOf(shape);
    return true;
}

} // namespace zavek::host
