// Documents of the host: opening (part files and STEP imports), saving,
// closing, the frame, and the document collection.
#include "platform/host/DocumentImpl.h"
#include "platform/host/Drawing.h"
#include "platform/host/DocumentFormats.h"
#include "platform/host/HostApplication.h"
#include "platform/host/ModelFile.h"
#include "platform/host/StepImport.h"
#include "platform/host/View3D.h"
#include "platform/com/SafeArray.h"

#include <sys/stat.h>

#include <algorithm>

namespace zavek::host {

namespace {

// tolower runs on unsigned char, because a negative char passed to it would be undefined
// behaviour; bytes of multi-byte UTF-8 characters are negative where char is signed.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Gives the extension without its dot, in lower case: "/x/Part.M3D" gives "m3d". A dot before the
// last slash belongs to a folder name, so "/a.b/file" gives an empty string.
std::string Extension(const std::string& path)
{
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(path.substr(dot + 1));
}

// Gives the folder without a trailing slash: "/a/b.m3d" gives "/a" and a bare "b.m3d" gives ".".
// The root is the exception: "/b.m3d" gives "/", since cutting at the slash would leave nothing.
std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Cuts only the last extension: "/x/a.b.step" gives "a.b". A name whose single dot comes first,
// such as ".step", is kept whole so that the stem is not empty.
std::string StemOf(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// Any kind of entry counts, a folder as well as a regular file.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// ---------------------------------------------------------------- frame

class FrameImpl final : public ComObjectBase<IDocumentFrame> {
public:
    // The back pointer is not counted. The document holds a reference to its frame, so a counted
    // pointer here would form a cycle that keeps both alive.
    explicit FrameImpl(DocumentImpl* document) : document_(document) {}
    // Called from the document's destructor. A client may still hold the frame after that; Redraw
    // then throws and Document() returns null instead of touching a dead object.
    void Orphan() { document_ = nullptr; }

    // Asks the sinks first with event 1: a single false from BeginRedraw cancels the redraw, and
    // then neither the counter nor event 2 follows.
    void Redraw() override
    {
        if (!document_ || !document_->IsOpen())
            throw ComError(E_FAIL, "the frame's document is closed");
        bool go = true;
        // Copied before the event, so that the second event can be raised without asking the
        // document for its number again.
        int reference = document_->Reference();
        document_->Host().RaiseFrameEvent(reference, 1, [&](IDocumentFrameNotify* s) {
            if (!s->BeginRedraw())
                go = false;
        });
        if (!go)
            return;
        ++redraws_;
        // Checked again because a handler of event 1 may have released the document, whose
        // destructor clears this pointer through Orphan.
        if (document_)
            document_->Host().RaiseFrameEvent(reference, 2, [](IDocumentFrameNotify* s) { s->EndRedraw(); });
    }
    int RedrawCount() override { return redraws_; }
    ComPtr<IDocument> Document() override { return ComPtr<IDocument>(document_); }

private:
    DocumentImpl* document_;
    int redraws_ = 0;
};

// ---------------------------------------------------------------- document

DocumentImpl::DocumentImpl(HostApplication& host, int type, std::u16string name, std::u16string path, bool visible,
                           bool readOnly)
    : host_(host), name_(std::move(name)), path_(std::move(path)), reference_(host.NewReference()),
      visible_(visible), readOnly_(readOnly)
{
    data_.documentType = type;
    // The frame is created with the document, lives as long as the document holds it, and is
    // handed out as index 0 by Frame.
    frame_ = MakeComObject<FrameImpl>(this);
    // Either a scene or a drawing is created, depending on the type. Other methods test these
    // pointers instead of the type: a null scene_ means no 3D view or temporary objects, and a set
    // drawing_ sends SaveTo to the drawing's own writer.
    if (type == kDocumentPart || type == kDocumentAssembly)
        scene_ = std::make_shared<Scene>();
    if (type == kDocumentDrawing)
        drawing_ = std::make_shared<Drawing>();
}

// The frame and the coordinate systems point back here without owning the document and may outlive
// it in a client's hands, so each is told to forget it.
DocumentImpl::~DocumentImpl()
{
    if (frame_)
        frame_->Orphan();
    for (auto& [id, cs] : coordinateSystems_)
        cs->Orphan();
}

// Creates the object on first request and keeps it in the map, so repeated calls with one id
// return the same object. The map also lets the destructor reach every object that was handed out.
ComPtr<CoordinateSystemImpl> DocumentImpl::CoordinateSystemObject(int id)
{
    auto it = coordinateSystems_.find(id);
    if (it != coordinateSystems_.end())
        return it->second;
    auto cs = MakeComObject<CoordinateSystemImpl>(this, id);
    coordinateSystems_[id] = cs;
    return cs;
}

void DocumentImpl::CheckOpen() const
{
    if (!open_)
        throw ComError(E_FAIL, "the document is closed");
}

// Marks the document closed without destroying it: clients may still hold references, and their
// calls then fail in CheckOpen. The scene is closed as well because views and temporary objects
// share it.
void DocumentImpl::Detach()
{
    open_ = false;
    if (scene_)
        scene_->Close();
}

// path_ stays empty until a new or imported document is first saved. name_ then already holds a
// full path, so its folder is used.
std::u16string DocumentImpl::Folder()
{
    return FromPath(FolderOf(ToPath(path_.empty() ? name_ : path_)));
}

void DocumentImpl::Activate()
{
    CheckOpen();
    host_.SetActive(this);
}

// Without a path the document is saved under its provisional name, and rename is true so that
// SaveTo checks the name and then records it as path_. With a path the names stay as they are.
bool DocumentImpl::Save()
{
    return SaveTo(path_.empty() ? name_ : path_, path_.empty());
}

bool DocumentImpl::SaveAs(const std::u16string& path)
{
    return SaveTo(path, true);
}

// A closed or read-only document throws; other failures detected here return false with the reason
// in the host's lastError. modified_, path_ and name_ change only after a successful write, so a
// failed save leaves the document's state as it was.
bool DocumentImpl::SaveTo(const std::u16string& path16, bool rename)
{
    CheckOpen();
    if (readOnly_)
        throw ComError(E_ACCESSDENIED, "the document " + ToPath(name_) + " is open read-only");
    std::string path = AbsolutePath(ToPath(path16));
    std::u16string name = FromPath(path);
    if (rename && host_.NameInUse(name, this)) {
        host_.lastError = u"another open document is " + name;
        return false;
    }
    // The extension picks the format: a drawing is written as PDF or SVG,
    // a part as the host's part file or as STEP.
    const SaveFormat format = SaveFormatOf(path);
    // A drawing goes this way whatever its extension; other documents only for STEP. Save events 6
    // and 7 belong to the part file path further down and are not raised here.
    if (drawing_ || format == SaveFormat::Step) {
        std::string error;
        bool written = false;
        if (drawing_) {
            written = drawing_->Write(path, error);
        } else {
            // Copying a TopoDS_Shape copies a light handle that shares its geometry, so this list
            // is cheap even for large bodies. Only shapes are passed on, not the other data of the
            // part.
            std::vector<TopoDS_Shape> bodies;
            for (const auto& b : data_.bodies)
                bodies.push_back(b.shape);
            written = WriteStepBodies(bodies, path, error);
        }
        if (!written) {
            host_.lastError = FromPath(error);
            host_.AddLog("save failed: " + error);
            return false;
        }
        modified_ = false;
        // After a SaveAs to "x.step" the document's path is that file, so a later Save writes STEP
        // again.
        if (rename) {
            path_ = name;
            name_ = name;
        }
        return true;
    }
    // Reached without a drawing, so PDF, SVG and unknown extensions are all refused here.
    if (format != SaveFormat::Part) {
        host_.lastError = name + u": a part is saved as a part document (.m3d) or as STEP (.step, .stp)";
        return false;
    }
    // A file that is not a part document (a damaged or foreign one) is
    // never replaced: it may be the only copy of something.
    if (Exists(path) && !IsPartFile(path)) {
        host_.lastError = name + u" exists and is not a part document; it was not replaced";
        host_.AddLog("save refused: " + path + " exists and is not a part document");
        return false;
    }
    // Sent after the refusals above, so sinks hear of a save only when writing is about to start.
    // Event 7 follows a successful write, when the new name is already in place.
    host_.RaiseDocumentEvent(reference_, 6, [&](IDocumentFileNotify* s) { s->BeginSaveDocument(name); });
    std::string error;
    if (!SavePartFile(path, data_, error)) {
        host_.lastError = FromPath(error);
        host_.AddLog("save failed: " + error);
        return false;
    }
    modified_ = false;
    if (rename) {
        path_ = name;
        name_ = name;
    }
    host_.RaiseDocumentEvent(reference_, 7, [](IDocumentFileNotify* s) { s->DocumentSaved(); });
    return true;
}

// An export through the writer installed in the host: path_, name_ and modified_ stay unchanged,
// so the document still counts as unsaved if it did before.
bool DocumentImpl::SaveInAdditionalFormat(const std::u16string& path, int format)
{
    CheckOpen();
    if (format != kFormatKernelModel) {
        host_.lastError = u"unsupported format";
        return false;
    }
    const auto& writer = host_.GetKernelModelWriter();
    if (!writer) {
        host_.lastError = u"no kernel model writer is installed";
        host_.AddLog("save in additional format refused: no kernel model writer");
        return false;
    }
    std::vector<TopoDS_Shape> bodies;
    for (const auto& b : data_.bodies)
        bodies.push_back(b.shape);
    return writer(bodies, ToPath(path));
}

// Closing twice is harmless and returns true. If the requested save returns false, the document
// stays open and no close event is sent. A read-only document skips the save, which would
// otherwise throw.
bool DocumentImpl::Close(bool save)
{
    if (!open_)
        return true;
    if (save && !readOnly_ && !Save())
        return false;
    // Holds a reference until the end of the method: handlers and the host may drop theirs during
    // the steps below, and the last release would destroy the object while it is still running.
    ComPtr<DocumentImpl> keep(this);
    host_.RaiseDocumentEvent(reference_, 1, [](IDocumentFileNotify* s) { s->BeginCloseDocument(); });
    host_.RaiseFrameEvent(reference_, 11, [](IDocumentFrameNotify* s) { s->CloseFrame(); });
    host_.DocumentClosing(this);
    host_.RaiseDocumentEvent(reference_, 2, [](IDocumentFileNotify* s) { s->DocumentClosed(); });
    host_.DropDocumentSinks(reference_);
    // Comes last so that the document still counts as open during the close events. The sinks are
    // dropped just before, once event 2 has reached them.
    Detach();
    return true;
}

ComPtr<IDocumentFrame> DocumentImpl::Frame(int index)
{
    CheckOpen();
    if (index != 0)
        return nullptr;
    return ComPtr<IDocumentFrame>(frame_.Get());
}

ComPtr<IStorageCollection> DocumentImpl::Storage()
{
    CheckOpen();
    return MakeStorageCollection(*this);
}

ComPtr<IPart> DocumentImpl::TopPart()
{
    CheckOpen();
    // An assembly's top part holds its components, one body each.
    if (data_.documentType != kDocumentPart && data_.documentType != kDocumentAssembly)
        return nullptr;
    return MakePart(*this);
}

// Phase 0 opens a bracket and any other value closes one, so nested pairs bring the balance back
// to where it started.
void DocumentImpl::ActionBracket(int phase)
{
    CheckOpen();
    actionBalance_ += phase == 0 ? 1 : -1;
}

ComPtr<ITemporaryObjects> DocumentImpl::TemporaryObjects()
{
    CheckOpen();
    return scene_ ? MakeTemporaryObjects(scene_) : nullptr;
}

ComPtr<IView3D> DocumentImpl::View3D()
{
    CheckOpen();
    return scene_ ? MakeView3D(scene_) : nullptr;
}

// ---------------------------------------------------------------- opening

namespace {

// A name for an imported document: the source's folder and stem with ".m3d",
// unused by any open document and by any existing file.
std::u16string ImportName(HostApplication& host, const std::string& source)
{
    std::string base = FolderOf(source) + "/" + StemOf(source);
    // The first try has no number: "/x/a.step" gives "/x/a.m3d", then "/x/a_2.m3d", "/x/a_3.m3d"
    // and so on until a name is free.
    for (int n = 1;; ++n) {
        std::string candidate = n == 1 ? base + ".m3d" : base + "_" + std::to_string(n) + ".m3d";
        std::u16string name = FromPath(candidate);
        if (!host.NameInUse(name) && !Exists(candidate))
            return name;
    }
}

} // namespace

// The extension picks the reader. On failure the result is null and error holds the text. A new
// document is only built here; adding it to the host's open documents is left to the caller.
ComPtr<DocumentImpl> OpenDocumentFile(HostApplication& host, const std::string& pathIn, bool visible, bool readOnly,
                                      std::string& error)
{
    if (pathIn.empty()) {
        error = "no file name given";
        return nullptr;
    }
    std::string path = AbsolutePath(pathIn);
    std::string ext = Extension(path);
    // Part and assembly documents share the file format; the file says which.
    if (ext == "m3d" || ext == "a3d") {
        // A file that is already open yields the existing document with its own visible and
        // readOnly settings, so one file does not get two separate copies of its data.
        if (auto open = host.FindByName(FromPath(path)))
            return open;
        PartData data;
        if (!LoadPartFile(path, data, error))
            return nullptr;
        auto doc = MakeComObject<DocumentImpl>(host, data.documentType, FromPath(path), FromPath(path), visible,
                                               readOnly);
        doc->SetData(std::move(data));
        return doc;
    }
    if (ext == "c3d") {
        // A kernel model file: its solids become the bodies of a new part.
        std::vector<TopoDS_Shape> bodies;
        if (!ReadKernelModelBodies(path, bodies, error))
            return nullptr;
        // The empty path marks the document as never saved: the first Save goes to the generated
        // .m3d name, not to the imported file.
        auto doc = MakeComObject<DocumentImpl>(host, kDocumentPart, ImportName(host, path), std::u16string(),
                                               visible, readOnly);
        // The first body takes the plain stem and later ones a number from 2: three solids of
        // "box.c3d" become "box", "box_2" and "box_3".
        for (size_t i = 0; i < bodies.size(); ++i)
            doc->Data().AddBody(bodies[i], StemOf(path) + (i ? "_" + std::to_string(i + 1) : std::string()));
        doc->Data().properties["name"] = FromPath(StemOf(path));
        // The new part exists only in memory so far, so it counts as changed from the start.
        doc->MarkModified();
        return doc;
    }
    if (ext == "step" || ext == "stp") {
        TopoDS_Shape shape;
        if (!ImportStepFile(path, shape, error))
            return nullptr;
        auto doc = MakeComObject<DocumentImpl>(host, kDocumentPart, ImportName(host, path), std::u16string(),
                                               visible, readOnly);
        // The import yields a single shape, so a STEP file becomes one body, unlike a kernel model
        // file with one body per solid.
        doc->Data().AddBody(shape, StemOf(path));
        doc->Data().properties["name"] = FromPath(StemOf(path));
        doc->MarkModified();
        return doc;
    }
    error = "'" + path + "' is neither a part or assembly document (.m3d, .a3d), a kernel model file (.c3d) nor a STEP "
            "file (.step, .stp)";
    return nullptr;
}

// ---------------------------------------------------------------- collection

class DocumentsImpl final : public ComObjectBase<IDocuments> {
public:
    explicit DocumentsImpl(HostApplication& host) : host_(host) {}

    int Count() override { return static_cast<int>(host_.OpenDocuments().size()); }
    // An index outside the list gives null, not an exception.
    ComPtr<IDocument> Item(int index) override
    {
        auto& docs = host_.OpenDocuments();
        if (index < 0 || index >= static_cast<int>(docs.size()))
            return nullptr;
        return ComPtr<IDocument>(docs[index].Get());
    }
    ComPtr<IDocument> Find(const std::u16string& name) override
    {
        return ComPtr<IDocument>(host_.FindByName(name).Get());
    }
    // Failure gives null, and the reason can then be read through LastError.
    ComPtr<IDocument> Open(const std::u16string& path, bool visible, bool readOnly) override
    {
        std::string error;
        auto doc = host_.OpenDocument(ToPath(path), visible, readOnly, error);
        if (!doc)
            host_.lastError = FromPath(error);
        return doc;
    }
    ComPtr<IDocument> Add(int type, bool visible) override
    {
        if (type != kDocumentPart && type != kDocumentAssembly && type != kDocumentDrawing)
            throw ComError(E_INVALIDARG, "unknown document type");
        const char* stem = type == kDocumentPart ? "Part" : type == kDocumentAssembly ? "Assembly" : "Drawing";
        const char* ext = type == kDocumentPart ? ".m3d" : type == kDocumentAssembly ? ".a3d" : ".cdw";
        std::string folder = ToPath(host_.HostFolder(kFolderTemporary));
        std::u16string name;
        // Each pass draws a fresh number from the host, so the loop ends at the first name that
        // neither an open document nor a file uses. With number 3 a part is named "Part3.m3d" in
        // the temporary folder.
        do {
            name = FromPath(folder + "/" + stem + std::to_string(host_.NewDocumentNumber()) + ext);
        } while (host_.NameInUse(name) || Exists(ToPath(name)));
        auto doc = MakeComObject<DocumentImpl>(host_, type, name, std::u16string(), visible, false);
        // The document joins the list before the event, so a handler can already find it through
        // the collection. Activation follows the event.
        host_.OpenDocuments().push_back(doc);
        host_.RaiseApplicationEvent(1, [&](IKompasObjectNotify* s) { s->DocumentCreated(doc.Get()); });
        if (visible)
            host_.SetActive(doc.Get());
        return ComPtr<IDocument>(doc.Get());
    }
    std::u16string LastError() override { return host_.lastError; }

private:
    HostApplication& host_;
};

ComPtr<IDocuments> MakeDocuments(HostApplication& host)
{
    return ComPtr<IDocuments>(MakeComObject<DocumentsImpl>(host).Get());
}

} // namespace zavek::host

// ---------------------------------------------------------------- selection

namespace zavek::host {

// Turns a single object or a one-dimensional array of objects into distinct (type, id) pairs in
// the order given; any other value gives an empty list. Keys are used instead of pointers so that
// two objects for the same entity count as one and none has to be kept alive.
std::vector<std::pair<int, int>> DocumentImpl::SelectionKeys(const VARIANT& objects)
{
    std::vector<std::pair<int, int>> keys;
    // Objects that are not model entities, or that belong to another document, are skipped without
    // an error, so a mixed array still yields its usable entries.
    auto take = [&](IUnknown* object) {
        ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(object);
        if (!entity)
            return;
        ComPtr<IDocument> owner = entity->Document();
        if (owner.Get() != static_cast<IDocument*>(this))
            return;
        const std::pair<int, int> key{entity->Type(), entity->Id()};
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    };
    const VARTYPE vt = objects.vt;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        take(vt == VT_DISPATCH ? static_cast<IUnknown*>(objects.pdispVal) : objects.punkVal);
        return keys;
    }
    if (!(vt & VT_ARRAY) || !objects.parray || SafeArrayGetDim(objects.parray) != 1)
        return keys;
    // Removing the array flag leaves the element type: 0x2009 becomes 9, VT_DISPATCH, and 0x200C
    // becomes 12, VT_VARIANT.
    const VARTYPE element = static_cast<VARTYPE>(vt & ~VT_ARRAY);
    // These start values describe an empty range, so nothing is visited unless the calls below
    // supply bounds. Both bounds are inclusive and the lower one need not be 0: an array from 1 to
    // 3 has three elements.
    int32_t low = 0, high = -1;
    SafeArrayGetLBound(objects.parray, 1, &low);
    SafeArrayGetUBound(objects.parray, 1, &high);
    for (int32_t i = low; i <= high; ++i) {
        if (element == VT_DISPATCH || element == VT_UNKNOWN) {
            IUnknown* object = nullptr;
            if (SafeArrayGetElement(objects.parray, &i, &object) == S_OK && object) {
                take(object);
                // SafeArrayGetElement adds a reference to the interface it returns, which is given
                // back here. take has kept only the type and id by then.
                object->Release();
            }
        } else if (element == VT_VARIANT) {
            // Declared inside the loop so that each element's copy is cleared before the next is
            // fetched.
            Variant item;
            if (SafeArrayGetElement(objects.parray, &i, static_cast<VARIANT*>(&item)) == S_OK &&
                (item.vt == VT_DISPATCH || item.vt == VT_UNKNOWN))
                take(item.vt == VT_DISPATCH ? static_cast<IUnknown*>(item.pdispVal) : item.punkVal);
        }
    }
    return keys;
}

// Returns how many entities were newly selected, not how many were passed. With A and B selected,
// passing B, C and C returns 1 and appends C.
int DocumentImpl::Select(const VARIANT& objects)
{
    CheckOpen();
    int changed = 0;
    for (const auto& key : SelectionKeys(objects))
        if (std::find(selection_.begin(), selection_.end(), key) == selection_.end()) {
            selection_.push_back(key);
            ++changed;
        }
    return changed;
}

// Returns how many were really removed; entities that were not selected are ignored. The rest keep
// their order, but those behind a removed one move down an index.
int DocumentImpl::Unselect(const VARIANT& objects)
{
    CheckOpen();
    int changed = 0;
    for (const auto& key : SelectionKeys(objects)) {
        auto it = std::find(selection_.begin(), selection_.end(), key);
        if (it != selection_.end()) {
            selection_.erase(it);
            ++changed;
        }
    }
    return changed;
}

// The index follows the order of selection. The stored key is resolved through ModelObject on each
// call, since the selection holds no objects itself.
ComPtr<IModelEntity> DocumentImpl::SelectedObject(int index)
{
    if (index < 0 || index >= SelectedCount())
        return nullptr;
    return ModelObject(selection_[static_cast<size_t>(index)].first, selection_[static_cast<size_t>(index)].second);
}

} // namespace zavek::host
