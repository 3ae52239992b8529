#pragma once
// The host itself: the object behind the host's programming interface, with
// the controls the host program and the tests use (version, folders,
// registered libraries, module string tables, events, the log of what the
// host did). The add-in never includes this header: it sees only HostApi.h.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostApi.h"
#include "platform/host/PartData.h"

namespace zavek::host {

class DocumentImpl;

// Writes a kernel model file of the given bodies.
using KernelModelWriter = std::function<bool(const std::vector<TopoDS_Shape>& bodies, const std::string& pathUtf8)>;
// The host's own writer: every body as a solid of one kernel model file
// (platform/kernel's model file format); false when the file cannot be written.
bool WriteBodiesAsKernelModel(const std::vector<TopoDS_Shape>& bodies, const std::string& pathUtf8);

class HostApplication final : public ComObjectBase<IKompasObject, IApplication> {
public:
    HostApplication();
    ~HostApplication() override;

    // ---- host-side controls
    void SetVersion(int major, int minor, int release, int build);
    // Sets a host folder (kFolderTemporary, kFolderSettings); made on first use.
    void SetFolder(int kind, const std::string& pathUtf8);
    // Begin minus end calls of modal work so far.
    int ModalBalance() const { return modalBalance_; }
    int CommandDoneCount() const { return commandDone_; }
    void RegisterModuleStrings(const void* module, std::function<std::u16string(int id)> source);
    void UnregisterModuleStrings(const void* module);
    // Makes an application library known under its title; runCommand is
    // called when a command of it is to run.
    void RegisterLibrary(const std::u16string& title, const std::u16string& hostText,
                         std::function<void(int command)> runCommand);
    void UnregisterLibraries();
    // Replaces the kernel model writer (SaveInAdditionalFormat's format 7);
    // null brings back the host's own (WriteBodiesAsKernelModel).
    void SetKernelModelWriter(KernelModelWriter writer)
    {
        kernelWriter_ = writer ? std::move(writer) : KernelModelWriter(&WriteBodiesAsKernelModel);
    }
    const KernelModelWriter& GetKernelModelWriter() const { return kernelWriter_; }

    // Opens a document as the user would (visible, read-write unless asked),
    // and makes it the active one. Null on failure, with error set.
    ComPtr<IDocument> OpenDocument(const std::string& pathUtf8, bool visible, bool readOnly, std::string& error);
    // Closes every document without saving (the host's "close all").
    void CloseAll();
    // The host is closing: tells the application sinks, closes every
    // document, drops every sink, forgets the libraries. Idempotent.
    void Shutdown();
    // Back to a freshly started host (tests): Shutdown, then default
    // version, counters, log; the folders stay.
    void Reset();

    // What the host did that no message shows (help opened, errors while
    // messages were hidden, refused files), one line each, UTF-8.
    const std::vector<std::string>& Log() const { return log_; }
    void AddLog(std::string line) { log_.push_back(std::move(line)); }

    // ---- events (raised by the host; public for the program and the tests)
    size_t SinkCount() const { return sinks_.size(); }
    // Each call goes to the matching sinks that handle the notification
    // type (numbered as in HostApi.h).
    void RaiseKeyDown(int key);
    void RaiseDocumentEvent(int reference, int type, const std::function<void(IDocumentFileNotify*)>& call);
    void RaiseFrameEvent(int reference, int type, const std::function<void(IDocumentFrameNotify*)>& call);
    void RaiseApplicationEvent(int type, const std::function<void(IKompasObjectNotify*)>& call);
    // Disconnects every document and frame sink of a document.
    void DropDocumentSinks(int reference);

    // ---- document bookkeeping (used by the document objects)
    std::vector<ComPtr<DocumentImpl>>& OpenDocuments() { return documents_; }
    ComPtr<DocumentImpl> FindByName(const std::u16string& name);
    ComPtr<DocumentImpl> FindByReference(int reference);
    bool NameInUse(const std::u16string& name, const DocumentImpl* except = nullptr);
    int NewReference() { return nextReference_++; }
    int NewDocumentNumber() { return nextDocumentNumber_++; }
    void DocumentClosing(DocumentImpl* document);
    void SetActive(DocumentImpl* document);
    std::u16string lastError;

    // ---- IKompasObject
    ComPtr<IApplication> Application7() override;

    // ---- IApplication
    ComPtr<IDocument> ActiveDocument() override;
    ComPtr<IDocuments> Documents() override;
    int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags,
                   const std::vector<std::u16string>& buttons) override;
    bool HideMessages() override { return hideMessages_; }
    void SetHideMessages(bool hide) override { hideMessages_ = hide; }
    ComPtr<IApplicationLibrary> Library(const std::u16string& title) override;
    HWND MainWindow() override;
    void ShowError(std::string_view text1251) override;
    void ShowMessage(std::string_view text1251) override;
    int AskYesNo(std::string_view text1251) override;
    void ShowMessageW(const std::u16string& text) override;
    void EnableTaskAccess(int flag) override;
    void GetVersion(int& major, int& minor, int& release, int& build) override;
    std::u16string HostFolder(int kind) override;
    void OpenHelp(const std::u16string& path, int command, int topic) override;
    std::u16string ModuleString(const void* module, int id) override;
    void CommandDone() override { ++commandDone_; }
    int Draw2DSegment(double x1, double y1, double x2, double y2, int style) override;
    int Draw2DArc(double xc, double yc, double radius, double x1, double y1, double x2, double y2, int direction,
                  int style) override;
    ComPtr<IUnknown> TransferInterface(IUnknown* object, int direction, int type) override;
    std::optional<std::u16string> ChooseFile(bool open, const std::u16string& extension,
                                             const std::u16string& filter, const std::u16string& title) override;
    bool Advise(const ConnectionRecord& record, IKompasNotify* sink) override;
    bool Unadvise(const ConnectionRecord& record) override;
    int ReturnResult() override { return returnResult_; }
    void ResetReturnResult() override { returnResult_ = 0; }
    ComPtr<IPropertyManager> CreatePropertyManager() override;
    void BeginPanelProcess(PanelProcessParam& param, IPropertyManagerNotify* sink) override;
    bool EndPanelProcess(PanelProcessParam& param) override;
    void StopCurrentProcess(int done, int reserved) override;

private:
    struct Sink {
        ConnectionRecord record;
        ComPtr<IKompasNotify> sink;
    };
    struct MainWindowHolder;

    int version_[4] = {23, 0, 0, 0};
    std::string folders_[4];
    int modalBalance_ = 0;
    int commandDone_ = 0;
    int returnResult_ = 0;
    bool hideMessages_ = false;
    int nextReference_ = 1001;
    int nextDocumentNumber_ = 1;
    std::vector<ComPtr<DocumentImpl>> documents_;
    DocumentImpl* active_ = nullptr;
    std::vector<Sink> sinks_;
    std::map<const void*, std::function<std::u16string(int)>> moduleStrings_;
    std::vector<ComPtr<IApplicationLibrary>> libraries_;
    KernelModelWriter kernelWriter_{&WriteBodiesAsKernelModel};
    std::vector<std::string> log_;
    std::unique_ptr<MainWindowHolder> mainWindow_;
};

// The process's host, made on first use.
HostApplication& Host();

// Path helpers (UTF-8 file system paths, UTF-16 texts of the interface).
std::string ToPath(const std::u16string& text);
std::u16string FromPath(const std::string& path);
// The absolute, normalised form of a path ("." and ".." resolved, symbolic
// links of existing parts resolved).
std::string AbsolutePath(const std::string& path);

} // namespace zavek::host
