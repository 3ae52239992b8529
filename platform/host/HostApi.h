#pragma once
// The host's programming interface: the only way the add-in reaches the host.
//
// The objects are COM objects of the project's own COM layer (reference
// counted, held in ComPtr, QueryInterface by the interface identifiers kept
// below). Methods are plain C++: a call that fails throws ComError, a lookup
// that finds nothing returns null.
//
// How the add-in finds the host: the host's API library libkhost.so lies in
// the host program's folder. The add-in dlopens it from there, looks up the
// C export `CreateKompasObject` (type CreateKompasObjectFn below) and calls it:
// the result is the host object (IKompasObject, one reference owned by the
// caller), whose Application7() is the application (IApplication).
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/ComError.h"
#include "platform/com/Variant.h"
#include "platform/host/FaceAppearance.h"
#include "platform/ui/WinTypes.h"

namespace zavek::host {

struct IApplication;

struct IDocument;
struct IDocuments;
struct IDocumentFrame;
struct IPart;
struct IStorageCollection;
struct IStorageItem;
struct IStorageRecord;
struct ICoordinateSystem;
struct IModelEntity;
struct IVariable;
struct IVariableTable;
struct IKompasNotify;
struct ITemporaryObjects;
struct IView3D;
struct IPropertyManager;
struct IPropertyManagerNotify;
struct PanelProcessParam;

// Document types.
constexpr int kDocumentDrawing = 1;
constexpr int kDocumentPart = 4;
constexpr int kDocumentAssembly = 5;

// Host folder kinds.
constexpr int kFolderTemporary = 2;
constexpr int kFolderSettings = 3;

// Additional save format: kernel model file.
constexpr int kFormatKernelModel = 7;

// Kinds of event sources in a connection record.
constexpr int kSourceApplication = 1;
constexpr int kSourceDocument = 2;
constexpr int kSourceDocumentFrame = 14;

// ---------------------------------------------------------------- events

// The base of every host notification interface.
struct IKompasNotify : IUnknown {
    static constexpr IID kIid = {0x3D1C7F40, 0x5A2B, 0x4C61, {0x9E, 0x10, 0x2F, 0x6A, 0x11, 0x80, 0x42, 0x01}};
    // Whether the sink wants notifications of this type (numbered from 1 in
    // the order of the methods after this one).
    virtual bool HandlesNotification(int type) = 0;
};

// Application notifications (types 1..9 in this order).
struct IKompasObjectNotify : IKompasNotify {
    static constexpr IID kIid = {0xEBF88CAE, 0x07D4, 0x4FD3, {0x80, 0x69, 0xA0, 0xEF, 0x15, 0xF5, 0x66, 0x72}};
    using BaseInterface = IKompasNotify;
    virtual bool DocumentCreated(IDocument* document) = 0;           // 1
    virtual bool BeginOpenDocument(const std::u16string& path) = 0;  // 2
    virtual bool DocumentOpened(IDocument* document) = 0;            // 3
    virtual bool ActiveDocumentChanged(IDocument* document) = 0;     // 4
    virtual bool ApplicationDestroy() = 0;                           // 5: the host is closing
    virtual bool BeginCreateDocument(int type) = 0;                  // 6
    virtual bool BeginOpenFile() = 0;                                // 7
    virtual bool BeginCloseAll() = 0;                                // 8
    virtual bool KeyDown(int key) = 0;                               // 9
};

// Notifications of one document (types 1..8 in this order).
struct IDocumentFileNotify : IKompasNotify {
    static constexpr IID kIid = {0x0C11E121, 0x22C4, 0x40FB, {0x95, 0x59, 0xBE, 0xCB, 0x12, 0x26, 0x9D, 0xCB}};
    using BaseInterface = IKompasNotify;
    virtual bool BeginCloseDocument() = 0;                     // 1
    virtual bool DocumentClosed() = 0;                         // 2: after it closed
    virtual bool BeginSaveAsDocument() = 0;                    // 3
    virtual bool DocumentActivated() = 0;                      // 4
    virtual bool DocumentDeactivated() = 0;                    // 5
    virtual bool BeginSaveDocument(const std::u16string& path) = 0;  // 6: before it is saved
    virtual bool DocumentSaved() = 0;                          // 7
    virtual bool FrameCreated(IDocumentFrame* frame) = 0;      // 8
};

// Notifications of one document frame (types 1..11 in this order).
struct IDocumentFrameNotify : IKompasNotify {
    static constexpr IID kIid = {0xA715A2F6, 0x3210, 0x4890, {0x9E, 0xB4, 0x32, 0x7A, 0x06, 0xF9, 0x0E, 0xB6}};
    using BaseInterface = IKompasNotify;
    virtual bool BeginRedraw() = 0;       // 1: false asks the host to skip this redraw
    virtual bool EndRedraw() = 0;         // 2
    virtual bool MouseDown(int button, int x, int y) = 0;  // 3
    virtual bool MouseUp(int button, int x, int y) = 0;    // 4
    virtual bool MouseDoubleClick(int button, int x, int y) = 0;  // 5
    virtual bool BeginScenePaint() = 0;   // 6
    virtual bool EndScenePaint() = 0;     // 7
    virtual bool ExtentRequest() = 0;     // 8
    virtual bool FrameActivated() = 0;    // 9
    virtual bool FrameDeactivated() = 0;  // 10
    virtual bool CloseFrame() = 0;        // 11: the frame is closing
};

// What the host's advise and unadvise calls take.
struct ConnectionRecord {
    int document = 0;     // the document reference; 0 for the application
    int second = 0;
    int kind = 0;         // kSourceApplication, kSourceDocument, kSourceDocumentFrame
    ComPtr<IUnknown> object;
    ComPtr<IUnknown> iface;   // the frame, for a frame sink
};

// ---------------------------------------------------------------- host object

// The object CreateKompasObject returns.
struct IKompasObject : IUnknown {
    static constexpr IID kIid = {0xE36BC97C, 0x39D6, 0x4402, {0x9C, 0x25, 0xC7, 0x00, 0x8A, 0x21, 0x7E, 0x02}};
    virtual ComPtr<IApplication> Application7() = 0;
};

// An application library (add-in) as the host knows it.
struct IApplicationLibrary : IUnknown {
    static constexpr IID kIid = {0x1AECE59E, 0xDE4C, 0x4FB9, {0xB6, 0x2B, 0x79, 0x67, 0x57, 0x3A, 0xD3, 0xB1}};
    virtual std::u16string Name() = 0;        // the library's title
    virtual std::u16string HostText() = 0;    // the text the host keeps for it (its file path)
    // The host runs the library's command (calls its LIBRARYENTRY).
    virtual void RunCommand(int command) = 0;
};

struct IApplication : IUnknown {
    static constexpr IID kIid = {0x6A2EFAF7, 0x8254, 0x45A5, {0x9D, 0xC8, 0x22, 0x13, 0xF1, 0x6A, 0xF5, 0xD7}};

    virtual ComPtr<IDocument> ActiveDocument() = 0;
    virtual ComPtr<IDocuments> Documents() = 0;

    // Message box with owner, text, caption, flags and up to three custom
    // button captions (empty: the standard ones); answers the button's code
    // (IDOK 1, IDCANCEL 2, ...).
    virtual int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags,
                           const std::vector<std::u16string>& buttons = {}) = 0;
    // While set, the host shows no messages of its own.
    virtual bool HideMessages() = 0;
    virtual void SetHideMessages(bool hide) = 0;

    // The library registered under this title, or null.
    virtual ComPtr<IApplicationLibrary> Library(const std::u16string& title) = 0;

    // Host functions.
    virtual HWND MainWindow() = 0;
    // Error message, message and yes/no question with 8-bit (code page 1251) text.
    virtual void ShowError(std::string_view text1251) = 0;
    virtual void ShowMessage(std::string_view text1251) = 0;
    virtual int AskYesNo(std::string_view text1251) = 0;   // 1 yes, 0 no
    // A message with wide text.
    virtual void ShowMessageW(const std::u16string& text) = 0;
    // flag 0 begins modal work, 1 ends it.
    virtual void EnableTaskAccess(int flag) = 0;
    // The host version, major first.
    virtual void GetVersion(int& major, int& minor, int& release, int& build) = 0;
    // A host folder (kFolderTemporary, kFolderSettings), created on first use
    // (mode 0700), without a trailing slash. ComError(E_INVALIDARG) for other kinds.
    virtual std::u16string HostFolder(int kind) = 0;
    // Opens a help file at a topic.
    virtual void OpenHelp(const std::u16string& path, int command, int topic) = 0;
    // The string `id` of a module's string table (empty when it has none).
    virtual std::u16string ModuleString(const void* module, int id) = 0;
    // Called by a library after its main commands.
    virtual void CommandDone() = 0;
    // 2D drawing into the active document: a segment, and an arc by centre,
    // radius, end points and direction (1 counter-clockwise, -1 clockwise),
    // each with a line style. The new object's id (> 0); 0 without an active
    // document with a view.
    virtual int Draw2DSegment(double x1, double y1, double x2, double y2, int style) = 0;
    virtual int Draw2DArc(double xc, double yc, double radius, double x1, double y1, double x2, double y2,
                          int direction, int style) = 0;
    // The object in the other API generation (the host's objects serve both).
    virtual ComPtr<IUnknown> TransferInterface(IUnknown* object, int direction, int type) = 0;
    // A file chosen by the user; nothing for cancel.
    virtual std::optional<std::u16string> ChooseFile(bool open, const std::u16string& extension,
                                                     const std::u16string& filter,
                                                     const std::u16string& title) = 0;

    // Notification sinks: connects sink for the record; false when refused.
    virtual bool Advise(const ConnectionRecord& record, IKompasNotify* sink) = 0;
    virtual bool Unadvise(const ConnectionRecord& record) = 0;
    // The host's pending result of the last call, and its reset.
    virtual int ReturnResult() = 0;
    virtual void ResetReturnResult() = 0;

    // Property-manager panels (see the panel section below).
    // A new, empty property manager (one default tab, no controls).
    virtual ComPtr<IPropertyManager> CreatePropertyManager() = 0;
    // Starts a panel process: the host shows param.propertyManager and sends
    // its notifications to sink until the process ends. Sets param.processId.
    // ComError(E_INVALIDARG) for a record that is not a property-manager
    // process (kind kPanelProcessKind, a property manager of this host) or
    // without a sink.
    virtual void BeginPanelProcess(PanelProcessParam& param, IPropertyManagerNotify* sink) = 0;
    // Ends the process of the record: hides its panel and drops its sink.
    // False when no such process runs (nothing happens).
    virtual bool EndPanelProcess(PanelProcessParam& param) = 0;
    // Stops the innermost running panel process: the document request that
    // waits for it returns. ComError(E_UNEXPECTED) when no process runs.
    virtual void StopCurrentProcess(int done, int reserved) = 0;
};

// ---------------------------------------------------------------- documents

struct IDocuments : IUnknown {
    static constexpr IID kIid = {0x5C6F8A21, 0x4E17, 0x4B0A, {0x8C, 0x3D, 0x6E, 0x2F, 0x90, 0x14, 0x77, 0x02}};
    virtual int Count() = 0;
    virtual ComPtr<IDocument> Item(int index) = 0;
    // The open document with this name text (full path), or null.
    virtual ComPtr<IDocument> Find(const std::u16string& name) = 0;
    // Opens a part document (".m3d") or imports a STEP file (".step", ".stp")
    // as a new part document. Null when it cannot be opened; LastError says why.
    virtual ComPtr<IDocument> Open(const std::u16string& path, bool visible, bool readOnly) = 0;
    // A new empty document of the type.
    virtual ComPtr<IDocument> Add(int type, bool visible) = 0;
    virtual std::u16string LastError() = 0;
};

struct IDocument : IUnknown {
    static constexpr IID kIid = {0x5C6F8A21, 0x4E17, 0x4B0A, {0x8C, 0x3D, 0x6E, 0x2F, 0x90, 0x14, 0x77, 0x03}};
    virtual int Type() = 0;
    // A text that names this document alone among the open ones: its full path.
    virtual std::u16string Name() = 0;
    // The file it was read from or last saved to (empty for a new document).
    virtual std::u16string PathName() = 0;
    // The folder of PathName (or of Name), without a trailing slash.
    virtual std::u16string Folder() = 0;
    // The document's reference number (never 0, never reused).
    virtual int Reference() = 0;
    virtual bool Visible() = 0;
    virtual bool ReadOnly() = 0;
    virtual bool Modified() = 0;
    virtual bool IsOpen() = 0;
    virtual void Activate() = 0;
    // Saves to PathName (Name for a new document); false on failure (the
    // previous file stays intact). ComError(E_ACCESSDENIED) when read-only.
    virtual bool Save() = 0;
    // Saves to path and takes it as the document's file and name.
    virtual bool SaveAs(const std::u16string& path) = 0;
    // Saves a copy in another format (kFormatKernelModel) without changing the document.
    virtual bool SaveInAdditionalFormat(const std::u16string& path, int format) = 0;
    // Closes the document, saving it first when save is true; false when the
    // save failed (the document then stays open).
    virtual bool Close(bool save) = 0;
    // The view frame by position (0 is the one the add-in uses), or null.
    virtual ComPtr<IDocumentFrame> Frame(int index) = 0;
    virtual ComPtr<IStorageCollection> Storage() = 0;
    // The top part of a part document; null for other documents.
    virtual ComPtr<IPart> TopPart() = 0;
    // Bracket of an action on a 3D document: 0 before, 1 after.
    virtual void ActionBracket(int phase) = 0;
    virtual void Rebuild() = 0;
    // The factory of temporary objects of the document's 3D view, and the
    // view itself; null for a document without a 3D view (a drawing).
    virtual ComPtr<ITemporaryObjects> TemporaryObjects() = 0;
    virtual ComPtr<IView3D> View3D() = 0;
};

struct IDocumentFrame : IUnknown {
    static constexpr IID kIid = {0x5C6F8A21, 0x4E17, 0x4B0A, {0x8C, 0x3D, 0x6E, 0x2F, 0x90, 0x14, 0x77, 0x04}};
    virtual void Redraw() = 0;
    virtual int RedrawCount() = 0;
    virtual ComPtr<IDocument> Document() = 0;
};

// ---------------------------------------------------------------- 3D view

// A temporary object of a 3D view: a triangle mesh or a set of polylines
// that the view shows until it is deleted (or its document closes). Arrays
// are one-dimensional SAFEARRAYs in VARIANTs. Malformed arrays (wrong
// types, lengths that are not multiples of 3, indices outside the vertices,
// strip counts that run past the end) throw ComError(E_INVALIDARG) and
// change nothing; a call on a deleted object throws ComError(E_FAIL).
struct ITemporaryMesh : IUnknown {
    static constexpr IID kIid = {0x9D5CDE37, 0x7833, 0x4359, {0xB2, 0x5A, 0xFE, 0x70, 0x11, 0xEA, 0x77, 0x1A}};
    // Triangle mesh: vertices VT_ARRAY|VT_R8 (x, y, z each), indices
    // VT_ARRAY|VT_I4 (three per triangle), normals VT_ARRAY|VT_R8 (one per
    // vertex, or VT_EMPTY); the fourth value is unused.
    virtual bool SetMesh(const VARIANT& vertices, const VARIANT& indices, const VARIANT& normals,
                         const VARIANT& unused) = 0;
    // Polylines: vertices as above; indices VT_ARRAY|VT_I4, for each strip its
    // number of points followed by their vertex indices; strip colours
    // VT_ARRAY|VT_I4 (one per strip) or VT_EMPTY (the object's colour).
    virtual bool SetPolyline(const VARIANT& vertices, const VARIANT& indices, const VARIANT& stripColors) = 0;
    // Colour 0x00BBGGRR and the material values; transparency 1.0 is opaque.
    virtual bool SetColor(int32_t color, double ambient, double diffuse, double specularity, double shininess,
                          double transparency, double emission) = 0;
    // Line width of polylines: a VT_I4 (or another integer VARIANT).
    virtual bool SetLineWidth(const VARIANT& width) = 0;
    virtual void Enable(int flag) = 0;
    // Visibility; the reference is unused (0).
    virtual void SetVisible(int64_t reference, int visible) = 0;
    // Takes the object out of the view; later calls fail.
    virtual bool Delete() = 0;
    // Asks the view to show the object's new state.
    virtual bool Update(int first, int second) = 0;
    // The object's number in its view (from 1, never reused in a document).
    virtual int Id() = 0;
};

// The factory of a 3D view's temporary objects.
struct ITemporaryObjects : IUnknown {
    static constexpr IID kIid = {0xDC21F3D3, 0xFFA6, 0x4274, {0xA9, 0x76, 0x79, 0xF3, 0x47, 0x29, 0xB8, 0x66}};
    // A new, empty temporary mesh object (not yet visible).
    virtual ComPtr<ITemporaryMesh> CreateMesh() = 0;
};

// The 3D view of a document.
struct IView3D : IUnknown {
    static constexpr IID kIid = {0x4437FABA, 0x990F, 0x45E2, {0xB1, 0xA2, 0x77, 0x54, 0xFB, 0x32, 0x6B, 0x76}};
    // Redraws the view.
    virtual bool Update() = 0;
};

// ---------------------------------------------------------------- storage

struct IStorageCollection : IUnknown {
    static constexpr IID kIid = {0x77A6D4CA, 0x6418, 0x4DEE, {0xB5, 0x9C, 0x40, 0x0B, 0xFD, 0x05, 0x23, 0x75}};
    virtual int Count() = 0;
    // The item at the index (a VARIANT convertible to an integer), or null.
    virtual ComPtr<IStorageItem> Item(const VARIANT& index) = 0;
    virtual ComPtr<IStorageItem> Add() = 0;
};

struct IStorageItem : IUnknown {
    static constexpr IID kIid = {0x9DBFB4EB, 0xBE9F, 0x46EF, {0x88, 0xFF, 0xBB, 0x60, 0x3A, 0x9E, 0x78, 0x6B}};
    // The record with the key (a VARIANT VT_BSTR), or null.
    virtual ComPtr<IStorageRecord> Record(const VARIANT& key) = 0;
    // A new empty record with the key (replacing one of the same key).
    virtual ComPtr<IStorageRecord> AddRecord(const std::u16string& key) = 0;
    // Deletes the record of the key in the section (an empty section: any);
    // false when there is none.
    virtual bool DeleteRecord(const std::u16string& key, const std::u16string& section) = 0;
    virtual std::vector<std::u16string> Keys() = 0;
};

struct IStorageRecord : IUnknown {
    static constexpr IID kIid = {0xDD2AF5C4, 0xD5B9, 0x420D, {0xB6, 0x58, 0xF9, 0x35, 0xF8, 0x0A, 0x85, 0x86}};
    virtual std::u16string Key() = 0;
    virtual std::u16string Section() = 0;
    // Puts the record into a section (the first text is unused).
    virtual void SetSection(const std::u16string& unused, const std::u16string& section) = 0;
    // The value at a position (a VARIANT integer) or of a name (VT_BSTR);
    // VT_EMPTY when the record has none.
    virtual Variant Read(const VARIANT& key) = 0;
    // Replaces all values: values is VT_ARRAY|VT_VARIANT, names VT_ARRAY|VT_BSTR
    // of the same length. Value types: VT_I4, VT_INT, VT_UI4, VT_UINT, VT_BOOL,
    // VT_R8, VT_BSTR, VT_EMPTY and VT_DISPATCH of a model object of the same
    // document (IModelEntity: a face, edge, vertex, feature or coordinate
    // system of its part), kept as a reference to that object: reading the
    // value gives the same object again, also after the document was saved and
    // reopened, and VT_EMPTY once the object is no longer in the part.
    // ComError(DISP_E_TYPEMISMATCH) for other values and objects that are no
    // model objects, ComError(E_INVALIDARG) for a model object of another
    // document; nothing is changed then.
    virtual bool Write(const std::u16string& section, const VARIANT& values, const VARIANT& names) = 0;
    virtual int Count() = 0;
    virtual std::u16string NameAt(int position) = 0;
};

// ---------------------------------------------------------------- part model

// A local coordinate system of the part. Its object is also a model object
// (IModelEntity, type kObjectCoordinateSystem) of the part.
struct ICoordinateSystem : IUnknown {
    static constexpr IID kIid = {0xD71AEDBE, 0x01D4, 0x4C7D, {0x96, 0xDC, 0x94, 0x98, 0x1F, 0x2A, 0x1C, 0x37}};
    virtual int Id() = 0;
    virtual std::u16string Name() = 0;
    virtual void SetName(const std::u16string& name) = 0;
    // Origin, X axis and Z axis (unit vectors) in the part's coordinates.
    virtual void GetPlacement(double origin[3], double axisX[3], double axisZ[3]) = 0;
    virtual void SetPlacement(const double origin[3], const double axisX[3], const double axisZ[3]) = 0;
};

struct IVariable : IUnknown {
    static constexpr IID kIid = {0x5C6F8A21, 0x4E17, 0x4B0A, {0x8C, 0x3D, 0x6E, 0x2F, 0x90, 0x14, 0x77, 0x05}};
    virtual std::u16string Name() = 0;
    virtual std::u16string Note() = 0;
    virtual void SetNote(const std::u16string& note) = 0;
    virtual double Value() = 0;
    virtual void SetValue(double value) = 0;
    virtual std::u16string Expression() = 0;
};

struct IVariableTable : IUnknown {
    static constexpr IID kIid = {0x5C6F8A21, 0x4E17, 0x4B0A, {0x8C, 0x3D, 0x6E, 0x2F, 0x90, 0x14, 0x77, 0x06}};
    virtual int RowCount() = 0;
    virtual int ColumnCount() = 0;
    virtual std::u16string ColumnName(int column) = 0;
    virtual std::u16string RowDesignation(int row) = 0;
    virtual std::vector<double> RowValues(int row) = 0;
    // The host's dialog for choosing a row (through the UI driver: dialog
    // "VariableTable", control "row" takes the row index, then OK or Cancel).
    // The row index, negative when none was chosen.
    virtual int ChooseRow() = 0;
    // Sets the row's values into the part's variables; false for a bad row.
    virtual bool ApplyRow(int row) = 0;
};

struct IPart : IUnknown {
    static constexpr IID kIid = {0x7AA0E540, 0x0300, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
    virtual ComPtr<IDocument> Document() = 0;

    // Bodies (immutable shapes) and the stable ids of their faces.
    virtual int BodyCount() = 0;
    virtual TopoDS_Shape Body(int index) = 0;
    virtual std::string BodyName(int index) = 0;
    virtual int AddBody(const TopoDS_Shape& shape, const std::string& name) = 0;   // the new body's index
    virtual void RemoveBody(int index) = 0;
    // The ids of a body's faces, in TopExp::MapShapes order.
    virtual std::vector<int> FaceIds(int index) = 0;
    // The face with a stable id (null shape when none).
    virtual TopoDS_Shape FaceById(int faceId) = 0;
    // The stable id of a face of a body (0 when it is not one of them).
    virtual int FaceId(int index, const TopoDS_Shape& face) = 0;
    // The display tessellation of the face with a stable id, as the view
    // shows it: vertex coordinates (VT_ARRAY|VT_R8, 3 per corner), triangle
    // indices (VT_ARRAY|VT_I4) and a normal per corner (VT_ARRAY|VT_R8).
    // False (the VARIANTs emptied) for an unknown face or one without triangles.
    virtual bool FaceTessellation(int faceId, VARIANT& vertices, VARIANT& indices, VARIANT& normals) = 0;
    // The colour (0xBBGGRR) and material values (0..1) a face was given of
    // its own; false when it has none (it shows the part's).
    virtual bool FaceAppearance(int faceId, FaceAppearanceData& appearance) = 0;
    // Gives the face its own colour and material; E_INVALIDARG for an unknown
    // face or a value outside 0..1.
    virtual void SetFaceAppearance(int faceId, const FaceAppearanceData& appearance) = 0;
    // The stable id of a body (its feature's id).
    virtual int BodyId(int index) = 0;
    // The stable ids of a body's edges and vertices, in TopExp::MapShapes order.
    virtual std::vector<int> EdgeIds(int index) = 0;
    virtual std::vector<int> VertexIds(int index) = 0;
    // The one model object of the part for a type (kObjectFace, kObjectEdge,
    // kObjectVertex, kObjectFeature with a body id, kObjectCoordinateSystem)
    // and a stable id; null when the part has none.
    virtual ComPtr<IModelEntity> ModelObject(int type, int id) = 0;

    // Sketches: a chain of world points (x, y, z each), open or closed,
    // joined by lines, or by a circular arc through each point whose index
    // is in arcs (ascending; such a point has an end point on each side).
    // Its edges are edge objects (kObjectEdge) owned by the sketch's object
    // (kObjectSketch, IHostEdgeOwner). The new sketch's id; 0 when the points
    // give no edge or an arc cannot be made.
    virtual int AddSketch(const std::u16string& name, const std::vector<double>& points, bool closed,
                          const std::vector<int>& arcs = {}) = 0;
    virtual std::vector<int> SketchIds() = 0;
    virtual std::u16string SketchName(int id) = 0;   // empty for an unknown id

    virtual int CoordinateSystemCount() = 0;
    virtual ComPtr<ICoordinateSystem> CoordinateSystem(int index) = 0;
    virtual ComPtr<ICoordinateSystem> CoordinateSystemById(int id) = 0;
    virtual ComPtr<ICoordinateSystem> AddCoordinateSystem(const std::u16string& name, const double origin[3],
                                                          const double axisX[3], const double axisZ[3]) = 0;

    virtual int VariableCount() = 0;
    virtual ComPtr<IVariable> Variable(int index) = 0;
    virtual ComPtr<IVariable> VariableByName(const std::u16string& name) = 0;
    virtual ComPtr<IVariable> AddVariable(const std::u16string& name, double value, const std::u16string& note) = 0;
    // The variable table, or null when the part has none.
    virtual ComPtr<IVariableTable> VariableTable() = 0;
    virtual void SetVariableTable(const std::vector<std::u16string>& columns,
                                  const std::vector<std::u16string>& designations,
                                  const std::vector<std::vector<double>>& rows) = 0;

    // Part properties: "name", "designation", "material", "density", ...
    virtual std::u16string Property(const std::string& name) = 0;
    virtual void SetProperty(const std::string& name, const std::u16string& value) = 0;
    virtual void Rebuild() = 0;
};

// ---------------------------------------------------------------- panels

// A property-manager panel is a set of tabs of controls that the host shows
// while a panel process runs. The add-in builds it through IPropertyManager,
// starts the process (IApplication::BeginPanelProcess) with its notification
// sink, and waits in the 3D document's request (IDocument3D::RunRequest),
// which returns once the process is stopped (IApplication::StopCurrentProcess).
// The user's input comes from the UI driver: the panel is a modal target whose
// controls are found by their name, caption or tip (see PropertyManager.h).
// Controls are compared by COM identity (IsSameComObject).

// Control kinds (IPropertyControls::Add).
constexpr int kControlSeparator = 1;
constexpr int kControlIntEdit = 2;
constexpr int kControlRealEdit = 3;
constexpr int kControlTextEdit = 4;
constexpr int kControlCombo = 7;
constexpr int kControlCheckBox = 8;
constexpr int kControlButtonGroup = 9;
constexpr int kControlGrid = 10;
constexpr int kControlButton = 13;
constexpr int kControlList = 18;
constexpr int kControlImageCombo = 24;

// Buttons of the panel's own bar (IPropertyManagerNotify::OnButtonClick).
constexpr int kPanelButtonOk = 1;
constexpr int kPanelButtonCancel = 2;
constexpr int kPanelButtonHelp = 8;

// The kind of a panel process record.
constexpr int kPanelProcessKind = 12;


struct IPropertyControl;
struct IPropertyTab;
struct IPropertyControls;

// The record of a panel process, handed to the process start and end calls.
struct PanelProcessParam {
    int kind = 0;                                  // kPanelProcessKind
    IPropertyManager* propertyManager = nullptr;   // not owned
    int processId = 0;                             // set by BeginPanelProcess
};

// The notifications of a panel (types 1..11 in this order for
// HandlesNotification). Each answers 1 when it handled the notification.
struct IPropertyManagerNotify : IKompasNotify {
    static constexpr IID kIid = {0x5A1E0C7B, 0x93D2, 0x4F0E, {0x8B, 0x61, 0x27, 0xC4, 0x0D, 0x3E, 0x90, 0x11}};
    using BaseInterface = IKompasNotify;
    // 1: the panel's process became active (the host sends it when the panel
    // is shown; it may come again after a deactivation).
    virtual int OnFirstActivate() = 0;
    // 2: a button of the panel's own bar (kPanelButtonOk, ...).
    virtual int OnButtonClick(int buttonId) = 0;
    // 3: the user changed a control's value.
    virtual int OnControlValueChanged(IPropertyControl* control) = 0;
    // 4: a button inside a control: a button of a group or of a list's bar
    // (its id), or a push button (the control's id).
    virtual int OnControlButton(IPropertyControl* control, int buttonId) = 0;
    // 5: may the bar button be pressed? The sink writes 1 or 0 to *enabled.
    virtual int OnQueryEnabled(int buttonId, int reserved, int* enabled) = 0;
    // 6, 7: the panel lost and regained the user's attention.
    virtual int OnProcessDeactivate() = 0;
    virtual int OnProcessActivate() = 0;
    // 8: a help request on a control: the control's help topic.
    virtual int OnControlHelp(int helpTopic) = 0;
    // 9: a list row was chosen (selected true) or left (selected false).
    virtual int OnListSelect(IPropertyControl* control, int row, bool selected) = 0;
    // 10: a list row's check box was ticked or cleared.
    virtual int OnListItemCheck(IPropertyControl* control, int row, bool checked) = 0;
    // 11: a tab was expanded or collapsed (by the user or by the add-in):
    // the tab's index in the tab collection.
    virtual int OnTabChanged(int tab) = 0;
};

// The common properties of every panel control.
struct IPropertyControl : IUnknown {
    static constexpr IID kIid = {0xE35F8FF8, 0x03C6, 0x460C, {0xA2, 0xF1, 0x29, 0x4A, 0x3A, 0x29, 0xA0, 0x29}};
    virtual int Kind() = 0;
    virtual int Id() = 0;
    virtual void SetId(int id) = 0;
    // The name the UI driver finds the control by (empty: its caption, then its tip).
    virtual std::u16string Name() = 0;
    virtual void SetName(const std::u16string& name) = 0;
    virtual std::u16string Caption() = 0;
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Tip() = 0;
    virtual void SetTip(const std::u16string& tip) = 0;
    virtual std::u16string Hint() = 0;
    virtual void SetHint(const std::u16string& hint) = 0;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Enabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool ReadOnly() = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    // Width in characters (0: the host's default).
    virtual int Width() = 0;
    virtual void SetWidth(int characters) = 0;
    virtual int HelpTopic() = 0;
    virtual void SetHelpTopic(int topic) = 0;
    // The control's value: edits VT_I4 (integer), VT_R8 (real) or VT_BSTR
    // (text); check boxes VT_BOOL; combos the text shown (VT_BSTR); lists the
    // selected row (VT_I4, -1 for none); button groups the first pressed
    // button's id (VT_I4, 0 for none); other kinds VT_EMPTY.
    virtual Variant Value() = 0;
    // Sets the value without a notification. Edits and check boxes take any
    // value convertible to their type (edits within their range); combos a
    // text (a list-only combo: one of its items) or an item index (VT_I4);
    // lists a VT_ARRAY|VT_BSTR of row texts (replacing the rows).
    // ComError(DISP_E_TYPEMISMATCH / E_INVALIDARG) otherwise, nothing changed.
    virtual void SetValue(const VARIANT& value) = 0;
};

struct IPropertySeparator : IPropertyControl {
    static constexpr IID kIid = {0x4504EFA0, 0x0D59, 0x4FD4, {0xB7, 0x25, 0xFA, 0x26, 0x4D, 0x19, 0x08, 0x69}};
    using BaseInterface = IPropertyControl;
};

// Integer, real and text edits.
struct IPropertyEdit : IPropertyControl {
    static constexpr IID kIid = {0x1D238C4C, 0xAAD7, 0x4374, {0xB3, 0x72, 0x01, 0x3C, 0xF7, 0xFC, 0xED, 0xB4}};
    using BaseInterface = IPropertyControl;
    // The values the user may enter (numeric edits; the host refuses others).
    virtual void SetRange(double minimum, double maximum) = 0;
    virtual bool HasRange() = 0;
    virtual double Minimum() = 0;
    virtual double Maximum() = 0;
};

// Combo with text items (kind 7).
struct IPropertyCombo : IPropertyControl {
    static constexpr IID kIid = {0x8F53E9D5, 0x07AD, 0x412E, {0x8C, 0x2A, 0x50, 0x9B, 0xC6, 0x33, 0xC4, 0xFF}};
    using BaseInterface = IPropertyControl;
    virtual int AddItem(const std::u16string& text) = 0;   // the new item's index
    virtual int ItemCount() = 0;
    virtual std::u16string ItemText(int index) = 0;        // empty outside the items
    virtual void ClearItems() = 0;
    // The chosen item, -1 when none (or a typed text that is no item).
    virtual int CurrentIndex() = 0;
    // Chooses an item (-1: none). ComError(E_INVALIDARG) outside the items.
    virtual void SetCurrentIndex(int index) = 0;
    // List only: the user can only choose items; otherwise a text may be typed.
    virtual bool ListOnly() = 0;
    virtual void SetListOnly(bool listOnly) = 0;
};

// Combo with image items (kind 24).
struct IPropertyImageCombo : IPropertyCombo {
    static constexpr IID kIid = {0xD18D34F5, 0x0028, 0x4853, {0x99, 0x8C, 0x25, 0xA4, 0x8D, 0x14, 0x1B, 0x43}};
    using BaseInterface = IPropertyCombo;
    // An item with a bitmap of a module (null module: the host's own images).
    virtual int AddImageItem(const std::u16string& text, int image, const void* module) = 0;
    virtual int ItemImage(int index) = 0;
};

struct IPropertyCheckBox : IPropertyControl {
    static constexpr IID kIid = {0x9205277D, 0xB480, 0x4AF7, {0xB6, 0x60, 0xCC, 0xDC, 0x65, 0x3F, 0x64, 0x53}};
    using BaseInterface = IPropertyControl;
    virtual bool Checked() = 0;
    virtual void SetChecked(bool checked) = 0;
    // Bitmaps for the ticked and clear states (0: none).
    virtual void SetImages(int checkedImage, int clearImage, const void* module) = 0;
};

// A group of image buttons with ids (kind 9).
struct IPropertyButtonGroup : IPropertyControl {
    static constexpr IID kIid = {0x3920A0BE, 0x0628, 0x47D5, {0xB0, 0xF1, 0x1D, 0xFE, 0xB7, 0x79, 0x64, 0xBC}};
    using BaseInterface = IPropertyControl;
    // ComError(E_INVALIDARG) for an id the group has already.
    virtual void AddButton(int id, int image, const std::u16string& tip, const void* module) = 0;
    virtual int ButtonCount() = 0;
    virtual int ButtonId(int index) = 0;           // 0 outside the buttons
    // State of the button with an id; ComError(E_INVALIDARG) for an unknown id.
    virtual bool ButtonChecked(int id) = 0;
    virtual void SetButtonChecked(int id, bool checked) = 0;
    virtual bool ButtonEnabled(int id) = 0;
    virtual void SetButtonEnabled(int id, bool enabled) = 0;
    virtual std::u16string ButtonText(int id) = 0;   // the second text shown beside the image
    virtual void SetButtonText(int id, const std::u16string& text) = 0;
    // What a press does to the pressed states: 0 nothing, 1 toggles the
    // button, 2 presses it and releases the others of the group.
    virtual void SetCheckMode(int mode) = 0;
    virtual int CheckMode() = 0;
    // The library whose bitmaps the buttons show (hosts from 17 on).
    virtual void SetLibraryName(const std::u16string& name) = 0;
};

// A table of texts (kind 10).
struct IPropertyGrid : IPropertyControl {
    static constexpr IID kIid = {0x6682B70F, 0x59DB, 0x4BF0, {0xAB, 0x01, 0x45, 0xB6, 0x5B, 0x1B, 0xDE, 0xD1}};
    using BaseInterface = IPropertyControl;
    virtual void SetSize(int rows, int columns) = 0;
    virtual int RowCount() = 0;
    virtual int ColumnCount() = 0;
    // ComError(DISP_E_BADINDEX) outside the table.
    virtual std::u16string Cell(int row, int column) = 0;
    virtual void SetCell(int row, int column, const std::u16string& text) = 0;
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual int ColumnWidth(int column) = 0;
    // The row of the cell the user edited last (-1 for none). A user's edit of
    // a cell sets its text and this row, then notifies OnControlValueChanged.
    virtual int CurrentRow() = 0;
    // ComError(DISP_E_BADINDEX) outside -1 .. RowCount()-1.
    virtual void SetCurrentRow(int row) = 0;
};

// A push button (kind 13): a press is OnControlButton with the control's id.
struct IPropertyButton : IPropertyControl {
    static constexpr IID kIid = {0x3CDFE85F, 0x643D, 0x4008, {0xAE, 0x32, 0x37, 0x9C, 0x0E, 0xB3, 0xFB, 0x7F}};
    using BaseInterface = IPropertyControl;
};

// The button bar of a list.
struct IPropertyListButtons : IUnknown {
    static constexpr IID kIid = {0xC2523B7E, 0xEB4B, 0x45DB, {0x8E, 0x3B, 0x9D, 0x6C, 0xCE, 0xD9, 0x93, 0x33}};
    virtual void AddButton(int id, int image, const std::u16string& tip, const void* module) = 0;
    virtual int ButtonCount() = 0;
    virtual int ButtonId(int index) = 0;
    // ComError(E_INVALIDARG) for an unknown id.
    virtual bool ButtonEnabled(int id) = 0;
    virtual void SetButtonEnabled(int id, bool enabled) = 0;
};

// A list of rows (kind 18), optionally with check boxes.
struct IPropertyList : IPropertyControl {
    static constexpr IID kIid = {0xFDB82760, 0x7EA3, 0x408E, {0x86, 0x99, 0xA8, 0x39, 0x2A, 0xCF, 0xD8, 0x10}};
    using BaseInterface = IPropertyControl;
    virtual int AddRow(const std::u16string& text) = 0;   // the new row's index
    virtual int RowCount() = 0;
    virtual std::u16string RowText(int row) = 0;          // empty outside the rows
    virtual void RemoveAll() = 0;
    virtual bool CheckBoxes() = 0;
    virtual void SetCheckBoxes(bool on) = 0;
    // ComError(DISP_E_BADINDEX) outside the rows.
    virtual bool RowChecked(int row) = 0;
    virtual void SetRowChecked(int row, bool checked) = 0;
    virtual int SelectedRow() = 0;                        // -1 for none
    virtual void SetSelectedRow(int row) = 0;             // -1 clears; no notification
    // The list's button bar, made on first use.
    virtual ComPtr<IPropertyListButtons> ButtonBar() = 0;
};

struct IPropertyControls : IUnknown {
    static constexpr IID kIid = {0x548241BA, 0xFDA8, 0x4633, {0x98, 0x1E, 0x94, 0x55, 0x2B, 0xE3, 0x8D, 0x6B}};
    virtual int Count() = 0;
    // The control at an integer index, or null.
    virtual ComPtr<IPropertyControl> Item(const VARIANT& index) = 0;
    // A new control of a kind (kControl...) at the end of the tab.
    // ComError(E_INVALIDARG) for an unknown kind.
    virtual ComPtr<IPropertyControl> Add(int kind) = 0;
};

struct IPropertyTab : IUnknown {
    static constexpr IID kIid = {0x45DE8E5B, 0xBC2B, 0x4584, {0x8B, 0xA7, 0xD3, 0x01, 0x4A, 0x3A, 0x23, 0x97}};
    virtual std::u16string Caption() = 0;
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual ComPtr<IPropertyControls> Controls() = 0;
    // Expanded tabs show their controls. A change while the panel's process
    // runs is reported to its sink (OnTabChanged).
    virtual bool Expanded() = 0;
    virtual void SetExpanded(bool expanded) = 0;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetBitmap(int bitmap, const void* module) = 0;
    virtual int Bitmap() = 0;
};

struct IPropertyTabs : IUnknown {
    static constexpr IID kIid = {0x5BA6324E, 0xE555, 0x490F, {0xA0, 0xE2, 0x68, 0xD3, 0xC6, 0xC8, 0x8D, 0x92}};
    virtual int Count() = 0;
    // The tab at an integer index; with an empty VARIANT the panel's default
    // (first) tab; null outside the tabs.
    virtual ComPtr<IPropertyTab> Item(const VARIANT& index) = 0;
    virtual ComPtr<IPropertyTab> Add(const std::u16string& caption) = 0;
};

struct IPropertyManager : IUnknown {
    static constexpr IID kIid = {0xCB5FDBC8, 0x4DAE, 0x4C4B, {0x87, 0xD5, 0x6F, 0xD1, 0xF2, 0x70, 0x5C, 0x38}};
    // The panel's caption (its first line names the panel for the UI driver).
    virtual std::u16string Caption() = 0;
    virtual void SetCaption(const std::u16string& caption) = 0;
    // The host's layout of the panel (0: its default layout).
    virtual int LayoutMode() = 0;
    virtual void SetLayoutMode(int mode) = 0;
    // 1 a plain panel, 2 a panel without its bar, 3 a panel whose tabs open
    // one at a time. ComError(E_INVALIDARG) for other values.
    virtual int PanelMode() = 0;
    virtual void SetPanelMode(int mode) = 0;
    virtual ComPtr<IPropertyTabs> Tabs() = 0;
};

// Called by the host for an object under the cursor: may it be picked?
using SelectionFilterCallback = bool (*)(IUnknown* candidate);
// Called by the host for a picked object; the answer is kept by the host.
using ObjectPickCallback = int (*)(IUnknown* picked);

// The request of a 3D document: what the document asks of the user while a
// panel runs (prompt, which objects may be picked, what happens to them).
struct IRequestInfo : IUnknown {
    static constexpr IID kIid = {0x2E9C1D55, 0x7B40, 0x4A18, {0x9F, 0x03, 0x6C, 0x51, 0xD8, 0x2A, 0x44, 0x17}};
    virtual std::u16string Prompt() = 0;
    virtual void SetPrompt(const std::u16string& prompt) = 0;
    virtual void SetFilterCallback(SelectionFilterCallback callback) = 0;
    virtual void SetPickCallback(ObjectPickCallback callback) = 0;
    virtual void SetPropertyManager(IPropertyManager* manager) = 0;
    virtual ComPtr<IPropertyManager> PropertyManager() = 0;
};

// The older generation's view of a part document (what
// IApplication::TransferInterface gives for a part document with the
// arguments 3 and 103): its request and the modal run of that request.
struct IDocument3D : IUnknown {
    static constexpr IID kIid = {0x7AA0E540, 0x0302, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
    // The document's request (0: a new request replacing the previous one).
    virtual ComPtr<IRequestInfo> RequestInfo(int kind) = 0;
    // Runs the innermost panel process with the document's request: the user
    // works in the panel (the UI driver's input) until the process is stopped.
    // Answers the id of the bar button whose press stopped it (0 otherwise).
    // ComError(E_UNEXPECTED) without a running panel process; ui::UiError
    // when the driver has no input for the panel or leaves it open.
    virtual int RunRequest(int flags) = 0;
    // The document's file name text (IDocument::Name).
    virtual std::u16string FileName() = 0;
};

// ---------------------------------------------------------------- model objects

// What the region asks of a host face of the part model (the face definition
// of the host's object model). The host's face objects answer QueryInterface
// for it.
struct IRegionHostFace : IUnknown {
    static constexpr IID kIid = {0x7AA0E540, 0x0322, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
    // The name of the feature the face belongs to.
    virtual std::u16string FeatureName() = 0;
    virtual bool IsPlanar() = 0;
    virtual double Area() = 0;
    // Box of the face's surface: x1, y1, z1, x2, y2, z2 (world).
    virtual void SurfaceBox(double box[6]) = 0;
    // Parameter ranges of the surface and its point at (u, v) (world).
    virtual void ParamRanges(double& u0, double& u1, double& v0, double& v1) = 0;
    virtual void PointAt(double u, double v, double point[3]) = 0;
    // The faces share an edge.
    virtual bool IsConnected(IRegionHostFace* other) = 0;
    // The host's mesh of the face: points and their normals, x, y, z each.
    virtual void Mesh(std::vector<double>& points, std::vector<double>& normals) = 0;
};

// A picked feature or body of the host model: the boxes of its bodies.
struct IRegionHostFeature : IUnknown {
    static constexpr IID kIid = {0xEF4343FA, 0x985D, 0x4FE9, {0xAD, 0x5F, 0x43, 0x9B, 0xC8, 0xF9, 0x29, 0x58}};
    virtual int BodyCount() = 0;
    // Box of a body: x1, y1, z1, x2, y2, z2 (world); false when it has none.
    virtual bool BodyBox(int index, double box[6]) = 0;
};

// A picked point of the host model.
struct IRegionHostPoint : IUnknown {
    static constexpr IID kIid = {0x7AA0E540, 0x0320, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
    virtual void GetPoint(double& x, double& y, double& z) = 0;
};

// The curve of a picked edge (world coordinates). The host's edge objects
// answer QueryInterface for it.
struct IHostCurve : IUnknown {
    static constexpr IID kIid = {0x7AA0E540, 0x0324, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
    // 0 a straight line, 1 a circular arc, 2 a full circle, 3 any other curve.
    virtual int CurveKind() = 0;
    virtual void ParamRange(double& t0, double& t1) = 0;
    virtual void PointAt(double t, double point[3]) = 0;
    // Arcs and circles: the radius, the centre and the unit axis about which
    // the curve turns counter-clockwise with rising parameter; false otherwise.
    virtual bool Circle(double& radius, double centre[3], double axis[3]) = 0;
    // Points along the curve from its start to its end, no chord farther
    // than the accuracy from the curve: x, y, z each.
    virtual std::vector<double> Polyline(double accuracy) = 0;
};

// Model object types (IModelEntity::Type).
constexpr int kObjectSketch = 5;
constexpr int kObjectFace = 6;
constexpr int kObjectEdge = 7;
constexpr int kObjectVertex = 8;
constexpr int kObjectFeature = 9;               // a body of the part as its feature
constexpr int kObjectCoordinateSystem = 85;

// A model object of a part: a face, edge, vertex, feature (body) or
// coordinate system, as picks, the part (IPart::ModelObject) and stored
// values give it. The host makes one object per model object of a document,
// so two pointers denote the same object exactly when their IUnknown
// identities are equal. An IDispatch, so that it can be stored as a
// VT_DISPATCH value in its document's storage. Further interfaces by type:
// faces IRegionHostFace, vertices IRegionHostPoint, features
// IRegionHostFeature, coordinate systems ICoordinateSystem, sketches
// IHostEdgeOwner.
struct IModelEntity : IDispatch {
    static constexpr IID kIid = {0xE37256D4, 0x9021, 0x47AC, {0x8F, 0xAF, 0x37, 0x13, 0xFB, 0x2A, 0x50, 0xC3}};
    using BaseInterface = IDispatch;
    virtual int Type() = 0;        // kObjectFace, kObjectEdge, ...
    virtual int Id() = 0;          // stable among the objects of its type in its part
    virtual int FaceId() = 0;      // a face's Id(); 0 for other types
    virtual ComPtr<IDocument> Document() = 0;   // null once the document is closed
    // The feature the object belongs to (for a feature itself); null when the
    // object is no longer in the part, its document is closed, or it belongs
    // to no feature (coordinate systems).
    virtual ComPtr<IRegionHostFeature> Feature() = 0;
};

// The selection of a document's model objects (the host's selection
// manager). A document object answers QueryInterface for it.
struct ISelectionManager : IUnknown {
    static constexpr IID kIid = {0xE2D9EAA6, 0xF88C, 0x4ADB, {0xAC, 0x32, 0x85, 0x4E, 0x32, 0xE9, 0xFE, 0xE1}};
    // One object (VT_DISPATCH or VT_UNKNOWN) or a one-dimensional array of
    // them (VT_ARRAY|VT_DISPATCH, VT_ARRAY|VT_UNKNOWN, VT_ARRAY|VT_VARIANT):
    // the model objects of this document among them are selected (Select)
    // or no longer selected (Unselect); anything else is ignored. The
    // number of objects whose state changed.
    virtual int Select(const VARIANT& objects) = 0;
    virtual int Unselect(const VARIANT& objects) = 0;
    virtual void UnselectAll() = 0;
    // The selected objects in the order they were selected.
    virtual int SelectedCount() = 0;
    virtual ComPtr<IModelEntity> SelectedObject(int index) = 0;
};

// The edges bounding a face (the host's face objects answer for it).
struct IHostEdgeOwner : IUnknown {
    static constexpr IID kIid = {0x7AA0E540, 0x0325, 0x11D4, {0xA3, 0x0E, 0x00, 0xC0, 0x26, 0xEE, 0x09, 0x4F}};
    virtual std::vector<ComPtr<IModelEntity>> Edges() = 0;
};

// ---------------------------------------------------------------- timers

// The callback of a host timer: the context given to SetTimer and the id.
using TimerProc = void (*)(void* context, int timerId);

// Periodic timers of the host's event loop (platform/host/Timer.h). All run
// on the one user-interface thread, delivered by RunTimers; in batch mode
// every tick runs at once, without waiting for its time.
struct IHostTimers : IUnknown {
    static constexpr IID kIid = {0x5B0E21D3, 0x7C44, 0x4F1A, {0x9A, 0x62, 0x3E, 0x18, 0xC5, 0x07, 0xD2, 0x91}};
    // A periodic timer: proc(context, id) every periodMs while the loop runs.
    // The id (> 0); 0 (no timer) for a period below 1 or a null proc.
    virtual int SetTimer(int periodMs, TimerProc proc, void* context) = 0;
    // Ends a timer (also from inside its own callback); false for an
    // unknown id.
    virtual bool KillTimer(int id) = 0;
    // Timers set and not killed.
    virtual int ActiveCount() = 0;
    virtual bool BatchMode() = 0;
    virtual void SetBatchMode(bool batch) = 0;
    // Delivers ticks, each timer in the order of its due times, until no
    // timer is left, maxTicks callbacks were made (0: no limit) or, outside
    // batch mode, timeoutMs passed (0: no limit). A timer is never entered
    // again while its callback runs: a nested RunTimers (a host call inside
    // a callback that dispatches events) skips it. Returns the callbacks made.
    virtual int RunTimers(int maxTicks, int timeoutMs) = 0;
};

// The host's timers (one service per process).
ComPtr<IHostTimers> HostTimers();

// The export of libkhost.so.
extern "C" typedef IUnknown* (*CreateKompasObjectFn)();

} // namespace zavek::host

extern "C" IUnknown* CreateKompasObject();
