/*
 * Keeps the state of one host object for the process: open documents, the active one, event sinks,
 * add-in libraries, string sources and folders. Opening a document lists it, raises events and may
 * make it active; closing takes it off the list and picks another active one. Events reach the
 * sinks through one template, which filters them by the record given at connection. Host() makes
 * the object on first use, and CreateKompasObject() hands that same object to outside callers.
 * Shutdown() ends a session in a fixed order, and Reset() builds on it to return to a start state.
 */
#include "platform/host/HostApplication.h"
#include "platform/com/MaterialBookServer.h"
#include "platform/host/View3D.h"
#include "platform/host/Timer.h"

#include "platform/host/DocumentImpl.h"
#include "platform/host/PropertyManager.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

namespace zavek::host {

ComPtr<DocumentImpl> OpenDocumentFile(HostApplication& host, const std::string& path, bool visible, bool readOnly,
                                      std::string& error);
ComPtr<IDocuments> MakeDocuments(HostApplication& host);

namespace {

const char16_t* const kHostCaption = u"Zavek";

// A client may still hold a library after the host drops it from the list. Unload() therefore
// empties the callback, and a later RunCommand() throws E_FAIL instead of running code of a
// library that has gone.
class LibraryImpl final : public ComObjectBase<IApplicationLibrary> {
public:
    LibraryImpl(std::u16string title, std::u16string hostText, std::function<void(int)> run)
        : title_(std::move(title)), hostText_(std::move(hostText)), run_(std::move(run))
    {
    }
    std::u16string Name() override { return title_; }
    std::u16string HostText() override { return hostText_; }
    void RunCommand(int command) override
    {
        if (!run_)
            throw ComError(E_FAIL, "the library is no longer loaded");
        run_(command);
    }
    void Unload() { run_ = nullptr; }

private:
    std::u16string title_;
    std::u16string hostText_;
    std::function<void(int)> run_;
};

} // namespace

// ---------------------------------------------------------------- paths

std::string ToPath(const std::u16string& text)
{
    return os::Utf16ToUtf8(text);
}

std::u16string FromPath(const std::string& path)
{
    return os::Utf8ToUtf16(path);
}

// Makes a path absolute, cleans it by text alone, then resolves the folder part on disk. With the
// current folder /home/u, "a/../b.txt" becomes /home/u/a/../b.txt, then the parts home, u, b.txt,
// and so /home/u/b.txt.
std::string AbsolutePath(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            full = std::string(cwd) + "/" + full;
    }
    // Lexical clean-up: "//", "." and "..".
    std::vector<std::string> parts;
    size_t i = 0;
    // Reaching i == size is allowed: substr() at the end gives an empty part, which is dropped, so
    // a trailing slash leaves no trace.
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        // A ".." with no part left to remove is ignored, so "/../x" gives "/x".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string clean;
    for (const auto& p : parts)
        clean += "/" + p;
    if (clean.empty())
        return "/";
    // Symbolic links of the folder resolved, so that one file has one name.
    std::string folder = os::FolderOf(clean);
    char real[PATH_MAX];
    // Only the folder has to exist, so a file that is yet to be created gets a resolved name too.
    // If realpath() fails, the cleaned text is returned as it is.
    if (!folder.empty() && ::realpath(folder.c_str(), real)) {
        std::string r(real);
        // A root folder is turned into an empty prefix; otherwise a file in "/" would come out as
        // "//name".
        return (r == "/" ? std::string() : r) + "/" + os::FileNameOf(clean);
    }
    return clean;
}

// ---------------------------------------------------------------- host

struct HostApplication::MainWindowHolder {
    CWnd window;
};

// The constructor and destructor stand below the full definition of MainWindowHolder, because a
// std::unique_ptr can delete its object only where the type is complete.
HostApplication::HostApplication() = default;

HostApplication::~HostApplication()
{
    Shutdown();
}

HostApplication& Host()
{
    // Made once and never destroyed: the add-in and the windows layer may
    // still hold host objects while the process ends.
    static HostApplication* host = [] {
        auto* h = new HostApplication();
        // This reference belongs to the static pointer, so balanced AddRef() and Release() calls
        // by clients do not bring the count to zero.
        h->AddRef();
        // The host maker's materials reference book comes with the host.
        RegisterMaterialBookServer();
        return h;
    }();
    return *host;
}

void HostApplication::SetVersion(int major, int minor, int release, int build)
{
    version_[0] = major;
    version_[1] = minor;
    version_[2] = release;
    version_[3] = build;
}

// Only stores the path; HostFolder() makes the folder when it is asked for. An empty path brings
// back the user's default folder. The kind is also the index into folders_, hence the check before
// the write.
void HostApplication::SetFolder(int kind, const std::string& pathUtf8)
{
    if (kind != kFolderTemporary && kind != kFolderSettings)
        throw ComError(E_INVALIDARG, "unknown host folder kind");
    folders_[kind] = pathUtf8;
}

// One source per module address: registering the same module again replaces the earlier source.
void HostApplication::RegisterModuleStrings(const void* module, std::function<std::u16string(int)> source)
{
    moduleStrings_[module] = std::move(source);
}

void HostApplication::UnregisterModuleStrings(const void* module)
{
    moduleStrings_.erase(module);
}

// Titles stay unique in the list. A second registration under a title unloads the old entry, so
// its remaining holders get an error from RunCommand(), and the new entry goes to the end.
void HostApplication::RegisterLibrary(const std::u16string& title, const std::u16string& hostText,
                                      std::function<void(int)> runCommand)
{
    for (auto it = libraries_.begin(); it != libraries_.end(); ++it) {
        if ((*it)->Name() == title) {
            static_cast<LibraryImpl*>(it->Get())->Unload();
            libraries_.erase(it);
            break;
        }
    }
    libraries_.push_back(
        ComPtr<IApplicationLibrary>(MakeComObject<LibraryImpl>(title, hostText, std::move(runCommand)).Get()));
}

void HostApplication::UnregisterLibraries()
{
    // Clearing the list alone would leave the callback alive in a library that a client still
    // holds.
    for (auto& l : libraries_)
        static_cast<LibraryImpl*>(l.Get())->Unload();
    libraries_.clear();
}

// Returns null on refusal, with the reason in error, in lastError and in the log.
// BeginOpenDocument goes out before the attempt, so sinks may hear it without a DocumentOpened to
// follow.
ComPtr<IDocument> HostApplication::OpenDocument(const std::string& pathUtf8, bool visible, bool readOnly,
                                                std::string& error)
{
    std::u16string path16 = FromPath(pathUtf8);
    RaiseApplicationEvent(2, [&](IKompasObjectNotify* s) { s->BeginOpenDocument(path16); });
    auto doc = OpenDocumentFile(*this, pathUtf8, visible, readOnly, error);
    if (!doc) {
        lastError = FromPath(error);
        AddLog("open refused: " + error);
        return nullptr;
    }
    // A document that is already listed is neither added twice nor announced again, but it can
    // still become the active one below.
    bool known = std::find(documents_.begin(), documents_.end(), doc) != documents_.end();
    if (!known) {
        documents_.push_back(doc);
        RaiseApplicationEvent(3, [&](IKompasObjectNotify* s) { s->DocumentOpened(doc.Get()); });
    }
    if (visible)
        SetActive(doc.Get());
    return ComPtr<IDocument>(doc.Get());
}

void HostApplication::CloseAll()
{
    RaiseApplicationEvent(8, [](IKompasObjectNotify* s) { s->BeginCloseAll(); });
    while (!documents_.empty()) {
        // This reference keeps the document alive while Close() takes it off the list, and the
        // search below needs it too.
        ComPtr<DocumentImpl> doc = documents_.back();
        doc->Close(false);
        // Close removes it; make sure a failure cannot loop forever.
        auto it = std::find(documents_.begin(), documents_.end(), doc);
        if (it != documents_.end())
            documents_.erase(it);
    }
    // Covers a document erased by the loop itself, where DocumentClosing() has not cleared the
    // active one.
    active_ = nullptr;
}

// The order matters: the sinks must still be connected to hear ApplicationDestroy and the closing
// of the documents, so they are cleared only afterwards. A second call, such as the one from the
// destructor, finds no sinks and raises nothing unless something has connected again.
void HostApplication::Shutdown()
{
    RaiseApplicationEvent(5, [](IKompasObjectNotify* s) { s->ApplicationDestroy(); });
    CloseAll();
    sinks_.clear();
    UnregisterLibraries();
    moduleStrings_.clear();
}

// The folders set through SetFolder() and the main window, once made, are kept across a reset.
void HostApplication::Reset()
{
    Shutdown();
    ResetPanels();
    SetVersion(23, 0, 0, 0);
    modalBalance_ = 0;
    commandDone_ = 0;
    returnResult_ = 0;
    hideMessages_ = false;
    SetKernelModelWriter(nullptr);
    ResetHostTimers();
    // Cleared after Shutdown(), because a sink told of the closing can call back into the host and
    // add log lines.
    log_.clear();
    lastError.clear();
}

// ---------------------------------------------------------------- bookkeeping

ComPtr<DocumentImpl> HostApplication::FindByName(const std::u16string& name)
{
    for (auto& d : documents_)
        if (d->Name() == name)
            return d;
    return nullptr;
}

ComPtr<DocumentImpl> HostApplication::FindByReference(int reference)
{
    for (auto& d : documents_)
        if (d->Reference() == reference)
            return d;
    return nullptr;
}

// Leaves out the document given as except, so that it does not clash with its own name; with null,
// each open document counts.
bool HostApplication::NameInUse(const std::u16string& name, const DocumentImpl* except)
{
    for (auto& d : documents_)
        if (d.Get() != except && d->Name() == name)
            return true;
    return false;
}

// The document leaves the list first, so the search for a successor cannot choose it again. After
// the erase, the pointer is only compared, not followed, since the list may have held the last
// reference.
void HostApplication::DocumentClosing(DocumentImpl* document)
{
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [&](const ComPtr<DocumentImpl>& d) { return d.Get() == document; });
    if (it != documents_.end())
        documents_.erase(it);
    if (active_ == document) {
        // Emptied before SetActive() runs, so that no DocumentDeactivated is raised for the
        // closing document. If no visible document is left, the active one stays null and no
        // activation event follows.
        active_ = nullptr;
        // The most recent visible document becomes the active one.
        for (auto r = documents_.rbegin(); r != documents_.rend(); ++r) {
            if ((*r)->Visible()) {
                SetActive(r->Get());
                break;
            }
        }
    }
}

// The old document hears of its deactivation while it is still the active one; the new one is
// announced after the switch, first to its own sinks and then to the application's. Choosing the
// same document again raises nothing, and null only deactivates.
void HostApplication::SetActive(DocumentImpl* document)
{
    if (active_ == document)
        return;
    if (active_) {
        int old = active_->Reference();
        RaiseDocumentEvent(old, 5, [](IDocumentFileNotify* s) { s->DocumentDeactivated(); });
    }
    active_ = document;
    if (document) {
        RaiseDocumentEvent(document->Reference(), 4, [](IDocumentFileNotify* s) { s->DocumentActivated(); });
        RaiseApplicationEvent(4, [&](IKompasObjectNotify* s) { s->ActiveDocumentChanged(document); });
    }
}

// ---------------------------------------------------------------- events

bool HostApplication::Advise(const ConnectionRecord& record, IKompasNotify* sink)
{
    returnResult_ = 0;
    if (!sink)
        return false;
    switch (record.kind) {
    case kSourceApplication:
        if (!ComPtr<IKompasObjectNotify>::QueryFrom(sink))
            return false;
        break;
    case kSourceDocument:
        if (!FindByReference(record.document) || !ComPtr<IDocumentFileNotify>::QueryFrom(sink))
            return false;
        break;
    case kSourceDocumentFrame:
        if (!FindByReference(record.document) || !ComPtr<IDocumentFrameNotify>::QueryFrom(sink))
            return false;
        break;
    default:
        return false;
    }
    sinks_.push_back({record, ComPtr<IKompasNotify>(sink)});
    return true;
}

bool HostApplication::Unadvise(const ConnectionRecord& record)
{
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        const auto& r = it->record;
        // The interface is compared by COM identity, because two pointers to one object may differ
        // in value. Only the first match is removed, so each Advise() needs its own Unadvise().
        if (r.kind == record.kind && r.document == record.document && r.second == record.second &&
            IsSameComObject(r.iface.Get(), record.iface.Get())) {
            // Holds the sink until the function returns. Its last release may run client code,
            // which must not happen in the middle of the erase.
            ComPtr<IKompasNotify> keep = it->sink;
            sinks_.erase(it);
            return true;
        }
    }
    return false;
}

void HostApplication::DropDocumentSinks(int reference)
{
    // Collects the removed sinks so that they are released after the loop; a release that calls
    // back into the host would otherwise upset the iteration.
    std::vector<Sink> dropped;
    for (auto it = sinks_.begin(); it != sinks_.end();) {
        if (it->record.document == reference && it->record.kind != kSourceApplication) {
            dropped.push_back(std::move(*it));
            it = sinks_.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// Calls the matching sinks in the order they connected. The copy also holds references, so a sink
// that disconnects itself stays alive during its own call. Sinks connected during a round are not
// in the copy and wait for the next event.
template <class I, class Sinks, class Match, class Call>
void Raise(Sinks& sinks, int type, Match match, const Call& call)
{
    auto round = sinks;   // sinks may connect or disconnect meanwhile
    for (auto& s : round) {
        if (!match(s.record))
            continue;
        // Looks the sink up in the live list just before its turn: if A's handler disconnects B, B
        // is skipped though the copy still has it. The test is by sink, not by record, so a sink
        // connected twice counts as present until both entries are gone.
        bool still = false;
        for (auto& now : sinks)
            still = still || now.sink == s.sink;
        if (!still)
            continue;
        auto sink = ComPtr<I>::QueryFrom(s.sink.Get());
        // The sink is asked first whether it wants this type number, so the number must belong to
        // the notification made by call.
        if (sink && sink->HandlesNotification(type))
            call(sink.Get());
    }
}

} // namespace

void HostApplication::RaiseApplicationEvent(int type, const std::function<void(IKompasObjectNotify*)>& call)
{
    Raise<IKompasObjectNotify>(sinks_, type, [](const ConnectionRecord& r) { return r.kind == kSourceApplication; },
                               call);
}

void HostApplication::RaiseDocumentEvent(int reference, int type,
                                         const std::function<void(IDocumentFileNotify*)>& call)
{
    Raise<IDocumentFileNotify>(
        sinks_, type, [&](const ConnectionRecord& r) { return r.kind == kSourceDocument && r.document == reference; },
        call);
}

void HostApplication::RaiseFrameEvent(int reference, int type, const std::function<void(IDocumentFrameNotify*)>& call)
{
    Raise<IDocumentFrameNotify>(
        sinks_, type,
        [&](const ConnectionRecord& r) { return r.kind == kSourceDocumentFrame && r.document == reference; }, call);
}

void HostApplication::RaiseKeyDown(int key)
{
    RaiseApplicationEvent(9, [&](IKompasObjectNotify* s) { s->KeyDown(key); });
}

// ---------------------------------------------------------------- IKompasObject / IApplication

ComPtr<IApplication> HostApplication::Application7()
{
    return ComPtr<IApplication>(static_cast<IApplication*>(this));
}

ComPtr<IDocument> HostApplication::ActiveDocument()
{
    return ComPtr<IDocument>(active_);
}

// Returns 0 if there is no active document, or its scene is absent or closed. A segment fills the
// first four of the seven numbers with its end points; the rest stay zero.
int HostApplication::Draw2DSegment(double x1, double y1, double x2, double y2, int style)
{
    auto scene = active_ ? active_->Scene3D() : nullptr;
    return scene && !scene->IsClosed() ? scene->Add2D({0, false, {x1, y1, x2, y2, 0, 0, 0}, 0, style}) : 0;
}

// The flag set to true marks an arc, whose seven numbers are the centre, the radius and the two
// end points. The 0 result has the same causes as for a segment.
int HostApplication::Draw2DArc(double xc, double yc, double radius, double x1, double y1, double x2, double y2,
                               int direction, int style)
{
    auto scene = active_ ? active_->Scene3D() : nullptr;
    return scene && !scene->IsClosed() ? scene->Add2D({0, true, {xc, yc, radius, x1, y1, x2, y2}, direction, style})
                                       : 0;
}

ComPtr<IDocuments> HostApplication::Documents()
{
    return MakeDocuments(*this);
}

int HostApplication::MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags,
                                const std::vector<std::u16string>& buttons)
{
    // Empty captions are dropped, so the positions in given can differ from those in buttons: "A",
    // "", "B" becomes "A", "B".
    std::vector<std::u16string> given;
    for (const auto& b : buttons)
        if (!b.empty())
            given.push_back(b);
    return ui::ShowMessageBox(owner, text, caption, flags, given);
}

ComPtr<IApplicationLibrary> HostApplication::Library(const std::u16string& title)
{
    for (auto& l : libraries_)
        if (l->Name() == title)
            return l;
    return nullptr;
}

// The window is made on first need, so the message functions and ChooseFile() can bring it into
// being.
HWND HostApplication::MainWindow()
{
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<MainWindowHolder>();
        mainWindow_->window.Create(nullptr, 0, kHostCaption);
    }
    return mainWindow_->window.GetSafeHwnd();
}

// The text is in code page 1251 and is converted here; ShowMessageW() takes UTF-16 and passes it
// on unchanged.
void HostApplication::ShowError(std::string_view text1251)
{
    ui::ShowMessageBox(MainWindow(), os::Cp1251ToUtf16(text1251), kHostCaption, MB_OK | MB_ICONERROR);
}

void HostApplication::ShowMessage(std::string_view text1251)
{
    ui::ShowMessageBox(MainWindow(), os::Cp1251ToUtf16(text1251), kHostCaption, MB_OK | MB_ICONINFORMATION);
}

int HostApplication::AskYesNo(std::string_view text1251)
{
    int answer = ui::ShowMessageBox(MainWindow(), os::Cp1251ToUtf16(text1251), kHostCaption,
                                    MB_YESNO | MB_ICONQUESTION);
    // Any answer other than Yes counts as 0.
    return answer == IDYES ? 1 : 0;
}

void HostApplication::ShowMessageW(const std::u16string& text)
{
    ui::ShowMessageBox(MainWindow(), text, kHostCaption, MB_OK | MB_ICONINFORMATION);
}

// A running balance: 0 adds one, any other value takes one off. Two calls with 0 and one with 1
// leave 1, and matched pairs return to the starting value.
void HostApplication::EnableTaskAccess(int flag)
{
    if (flag == 0)
        ++modalBalance_;
    else
        --modalBalance_;
}

void HostApplication::GetVersion(int& major, int& minor, int& release, int& build)
{
    major = version_[0];
    minor = version_[1];
    release = version_[2];
    build = version_[3];
}

// A configured folder is made on request with mode 0700, open to its owner only; with none
// configured, the user's default is asked for. Failure throws E_FAIL with the system's reason, so
// a caller does not get an empty path.
std::u16string HostApplication::HostFolder(int kind)
{
    if (kind != kFolderTemporary && kind != kFolderSettings)
        throw ComError(E_INVALIDARG, "unknown host folder kind");
    std::string error;
    std::string path = folders_[kind];
    if (path.empty()) {
        path = kind == kFolderTemporary ? os::UserTempFolder(&error) : os::UserSettingsFolder(&error);
        if (path.empty())
            throw ComError(E_FAIL, "the host folder cannot be made: " + error);
    } else if (!os::MakeFolders(path, 0700, &error)) {
        throw ComError(E_FAIL, "the host folder " + path + " cannot be made: " + error);
    }
    return FromPath(path);
}

void HostApplication::OpenHelp(const std::u16string& path, int command, int topic)
{
    AddLog("help " + ToPath(path) + " command " + std::to_string(command) + " topic " + std::to_string(topic));
}

// An unknown module and an empty source both give an empty string, which a caller cannot tell from
// a source that returns one.
std::u16string HostApplication::ModuleString(const void* module, int id)
{
    auto it = moduleStrings_.find(module);
    if (it == moduleStrings_.end() || !it->second)
        return {};
    return it->second(id);
}

// Any other pair of direction and type gives back the same object, with a reference of its own.
ComPtr<IUnknown> HostApplication::TransferInterface(IUnknown* object, int direction, int type)
{
    // A part document in the older generation: its 3D-document view.
    if (direction == 3 && type == 103)
        return Document3DOf(object);
    return ComPtr<IUnknown>(object);
}

ComPtr<IPropertyManager> HostApplication::CreatePropertyManager()
{
    return NewPropertyManager();
}

void HostApplication::BeginPanelProcess(PanelProcessParam& param, IPropertyManagerNotify* sink)
{
    BeginPanelProcessImpl(param, sink);
}

bool HostApplication::EndPanelProcess(PanelProcessParam& param)
{
    return EndPanelProcessImpl(param);
}

void HostApplication::StopCurrentProcess(int done, int)
{
    StopCurrentProcessImpl(done);
}

std::optional<std::u16string> HostApplication::ChooseFile(bool open, const std::u16string& extension,
                                                          const std::u16string& filter, const std::u16string& title)
{
    ui::FileDialogRequest request;
    request.owner = MainWindow();
    request.open = open;
    request.title = title;
    request.filter = filter;
    request.defaultExt = extension;
    return ui::RunFileDialog(request);
}

} // namespace zavek::host

// C linkage and default visibility let a loader find the function by its plain name. The caller
// receives a reference of its own and must release it.
extern "C" __attribute__((visibility("default"))) IUnknown* CreateKompasObject()
{
    auto& host = zavek::host::Host();
    // The cast goes through one named interface, because the host inherits from several and a
    // direct conversion to IUnknown would be ambiguous.
    IUnknown* object = static_cast<zavek::host::IKompasObject*>(&host);
    object->AddRef();
    return object;
}
