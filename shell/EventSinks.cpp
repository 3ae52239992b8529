/*
 * Turns the host's notifications and the plan tree's events into plan actions and library
 * commands. The Advise functions look for an equal host sink before they make one; a sink enters
 * g_EventSinks in its constructor and is kept by the one reference Connect takes. TerminateEvent
 * is the way back: off the list, disconnected, record cleared, reference dropped. The tree's sink
 * stays outside that list and keeps its own connection point and cookie. The menu, key and save
 * handlers do no work of their own while g_IsBusy is set.
 */
#include "shell/EventSinks.h"

#include <algorithm>

#include "display/VisualScene.h"
#include "operation/Mill.h"
#include "setup/SPID.h"
#include "platform/com/ComError.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/PlanTree.h"
#include "shell/Resources.h"

using namespace zavek::host;
using namespace zavek::ramulo;

uint8_t g_FrameBusy = 0;
uint8_t g_SimulationStepRunning = 0;
// Plain pointers that hold no reference: an entry leaves the list in TerminateEvent or, at the
// latest, in the destructor of the sink.
std::vector<CBaseEvent*> g_EventSinks;

namespace {

constexpr int kKeyF5 = 116;

// A host notification sink: the COM object the host calls and its record.
template <class I>
class HostSink : public ComObjectBase<I>, public CBaseEvent {
 public:
  HostSink(int kind, int document, ComPtr<IUnknown> iface) : CBaseEvent(kind, document, std::move(iface)) {}
  IKompasNotify* GetNotifyInterface() override { return static_cast<I*>(this); }
  // Lets code that has only a CBaseEvent pointer reach the reference count, which sits in the COM
  // base beside it.
  void AddSinkRef() override { this->AddRef(); }
  void ReleaseSinkRef() override { this->Release(); }
};

class ApplicationEvent final : public HostSink<IKompasObjectNotify> {
 public:
  ApplicationEvent() : HostSink(kSourceApplication, 0, nullptr) {}
  bool HandlesNotification(int type) override { return type >= 1 && type <= 11; }
  bool DocumentCreated(IDocument*) override { return true; }
  bool BeginOpenDocument(const std::u16string&) override { return true; }
  bool DocumentOpened(IDocument*) override { return true; }
  bool ActiveDocumentChanged(IDocument*) override { return true; }
  bool ApplicationDestroy() override {
    // From now on commands and events are ignored.
    g_IsBusy = 1;
    // May drop the last reference to this sink, so nothing after it may touch a member.
    TerminateEvent(this);
    return true;
  }
  bool BeginCreateDocument(int) override { return true; }
  bool BeginOpenFile() override { return true; }
  bool BeginCloseAll() override { return true; }
  bool KeyDown(int key) override {
    // F5 synchronises the plan with the model (command 777).
    if (key != kKeyF5 || g_IsBusy || !IsActivePartDocument() || !g_Api7Application) return true;
    ComPtr<IApplicationLibrary> library = g_Api7Application->Library(LoadLibraryString(kStringLibraryTitle));
    // Goes to the library directly because RunLibraryCommand drops 777.
    if (library) library->RunCommand(777);
    return true;
  }
};

class DocumentEvent final : public HostSink<IDocumentFileNotify> {
 public:
  explicit DocumentEvent(int document) : HostSink(kSourceDocument, document, nullptr) {}
  bool HandlesNotification(int type) override { return type >= 1 && type <= 10; }
  bool BeginCloseDocument() override { return true; }
  bool DocumentClosed() override {
    // Copied to a local first: ending the document's sinks also ends this one.
    const int document = documentKey;
    // TerminateEvents takes document 0 as "any document", so a zero key passed on would end every
    // sink, the application's too. Such a sink ends just itself.
    if (document == 0)
      TerminateEvent(this);
    else
      TerminateEvents(0, document);
    // The scene stays when another part document is the active one.
    if (!IsActivePartDocument()) ReleaseVisualScene();
    return true;
  }
  bool BeginSaveAsDocument() override { return true; }
  bool DocumentActivated() override { return true; }
  bool DocumentDeactivated() override {
    // The scene put off for this document's view is made while the view is
    // still the active one: the next document's view is not its own.
    try {
      ShowPendingVisualScene(documentKey);
    } catch (const ComError&) {
    }
    return true;
  }
  bool BeginSaveDocument(const std::u16string&) override {
    if (g_IsBusy || !IsActivePartDocument()) return true;
    BusyScope busy;
    // The computed frames go into the document with it; a failure there
    // never stops the save (the plan is computed again on opening).
    if (CPLAN* plan = CurrentPlan()) {
      try {
        plan->StoreComputedTurns();
      } catch (const ComError&) {
      }
    }
    // Runs after the frames are stored, and also when storing them raised a ComError.
    ExecutePlanAction(-1, 22, -1);
    return true;
  }
  bool DocumentSaved() override { return true; }
  bool FrameCreated(IDocumentFrame* frame) override {
    // A frame that is known already gets no second sink, and a document key of 0 gets none at all.
    AdviseDocumentFrameEvents(documentKey, frame);
    return true;
  }
};

class DocumentFrameEvent final : public HostSink<IDocumentFrameNotify> {
 public:
  DocumentFrameEvent(int document, ComPtr<IUnknown> frame)
      : HostSink(kSourceDocumentFrame, document, std::move(frame)) {}
  bool HandlesNotification(int type) override { return type >= 1 && type <= 11; }
  bool BeginRedraw() override {
    g_FrameBusy = 1;
    // False for as long as the simulation rebuilds the stock, true otherwise.
    return !g_SimulationStepRunning;
  }
  bool EndRedraw() override {
    g_FrameBusy = 0;
    return true;
  }
  bool MouseDown(int, int, int) override { return true; }
  bool MouseUp(int, int, int) override { return true; }
  bool MouseDoubleClick(int, int, int) override { return true; }
  bool BeginScenePaint() override {
    // The view shows the plan's scene as the last refresh asked for it.
    try {
      ShowPendingVisualScene(documentKey);
    } catch (const ComError&) {
    }
    return true;
  }
  bool EndScenePaint() override { return true; }
  bool ExtentRequest() override { return true; }
  bool FrameActivated() override { return true; }
  bool FrameDeactivated() override { return true; }
  // The sink may be gone after the first call. The three releases that follow are free functions
  // and use no member, which keeps this order valid.
  bool CloseFrame() override {
    TerminateEvent(this);
    ReleasePlanTree();
    ReleaseSPID();
    ReleasePlan();
    return true;
  }
};

// Two nulls are equal, a null and an object are not. Two objects are compared as COM objects,
// since pointers to different interfaces of one object may differ.
bool SameInterface(IUnknown* a, IUnknown* b) { return (!a && !b) || (a && b && IsSameComObject(a, b)); }

}  // namespace

// ---------------------------------------------------------------- CBaseEvent

CBaseEvent::CBaseEvent(int kind, int document, ComPtr<IUnknown> iface) : documentKey(document) {
  record.document = document;
  record.kind = kind;
  record.iface = std::move(iface);
  g_EventSinks.push_back(this);
}

// Needed for a sink that was refused in Connect; one that went through TerminateEvent is off the
// list already.
CBaseEvent::~CBaseEvent() {
  auto it = std::find(g_EventSinks.begin(), g_EventSinks.end(), this);
  if (it != g_EventSinks.end()) g_EventSinks.erase(it);
}

// Returns the state after the call: true without a second connection when already connected, false
// for a kind of 0 or without an application.
bool CBaseEvent::Advise() {
  if (connected || record.kind == 0 || !g_Api7Application) return connected;
  // An error left in the host by an earlier call is reset first, so that it is not taken for a
  // result of this one.
  if (g_Api7Application->ReturnResult() != 0) g_Api7Application->ResetReturnResult();
  connected = g_Api7Application->Advise(record, GetNotifyInterface());
  return connected;
}

void CBaseEvent::Unadvise() {
  if (!connected) return;
  // Reset before the host is called, so a nested call returns at once. The flag also drops when
  // the application is gone already.
  connected = false;
  if (g_Api7Application) g_Api7Application->Unadvise(record);
}

// Must come after Unadvise, which hands this record to the host. Afterwards the kind and interface
// no longer identify the sink.
void CBaseEvent::Clear() {
  record.object = nullptr;
  record.iface = nullptr;
  record = ConnectionRecord();
}

// ---------------------------------------------------------------- sink list

namespace {
// Takes the add-in's reference of a new sink and connects it; null when refused.
CBaseEvent* Connect(CBaseEvent* sink) {
  // The reference is taken before the host sees the sink, so that a host which adds and releases
  // its own during Advise cannot destroy it.
  sink->AddSinkRef();
  if (sink->Advise()) return sink;
  sink->ReleaseSinkRef();
  return nullptr;
}
}  // namespace

CBaseEvent* AdviseApplicationEvents() {
  if (CBaseEvent* sink = FindEvent(kSourceApplication, 0, -1, nullptr)) return sink;
  return Connect(new ApplicationEvent());
}

CBaseEvent* AdviseDocumentEvents(int document) {
  if (document == 0) return nullptr;
  if (CBaseEvent* sink = FindEvent(kSourceDocument, document, -1, nullptr)) return sink;
  return Connect(new DocumentEvent(document));
}

// One document can have several of these sinks, told apart by the frame. The document's own sink
// is made first if it is not there yet.
CBaseEvent* AdviseDocumentFrameEvents(int document, IDocumentFrame* frame) {
  if (document == 0) return nullptr;
  if (CBaseEvent* sink = FindEvent(kSourceDocumentFrame, document, -1, frame)) return sink;
  AdviseDocumentEvents(document);
  return Connect(new DocumentFrameEvent(document, ComPtr<IUnknown>(frame)));
}

void TerminateEvent(CBaseEvent* sink) {
  if (!sink) return;
  auto it = std::find(g_EventSinks.begin(), g_EventSinks.end(), sink);
  // Being on the list is what makes a sink valid here: a pointer that is not found is not
  // dereferenced, so a second or nested call for the same sink does nothing.
  if (it == g_EventSinks.end()) return;
  g_EventSinks.erase(it);  // terminated once only
  sink->Unadvise();
  sink->Clear();
  sink->ReleaseSinkRef();
}

// The conditions add up: kind 0 with document 5 ends the sink of document 5 and those of its
// frames, and leaves the application's sink, whose document is 0.
void TerminateEvents(int kind, int document, int key, IUnknown* iface) {
  for (size_t i = g_EventSinks.size(); i-- > 0;) {
    // Ending one sink can take others off the list too. With four sinks, if ending the one at 3
    // leaves two, index 2 is skipped and the loop goes on at 1.
    if (i >= g_EventSinks.size()) continue;
    CBaseEvent* sink = g_EventSinks[i];
    if (kind != 0 && sink->record.kind != kind) continue;
    if (document != 0 && sink->documentKey != document) continue;
    if (key != -1 && sink->record.second != key) continue;
    if (iface && !SameInterface(sink->record.iface.Get(), iface)) continue;
    TerminateEvent(sink);
  }
}

// Stricter than TerminateEvents: only kind 0 matches anything. The document must be equal, key -1
// stands for a second key of 0, and a null interface finds only a sink without one. The newest
// match wins.
CBaseEvent* FindEvent(int kind, int document, int key, IUnknown* iface) {
  const int second = key == -1 ? 0 : key;
  for (size_t i = g_EventSinks.size(); i-- > 0;) {
    CBaseEvent* sink = g_EventSinks[i];
    if (kind != 0 && sink->record.kind != kind) continue;
    if (sink->documentKey != document || sink->record.second != second) continue;
    if (!SameInterface(sink->record.iface.Get(), iface)) continue;
    return sink;
  }
  return nullptr;
}

// Each pass takes the front sink off the list, also when ending it removes others, so the loop
// comes to an end.
void TerminateAllEvents() {
  while (!g_EventSinks.empty()) TerminateEvent(g_EventSinks.front());
}

// Asks about the host's active document, which need not be the document of the sink that calls.
bool IsActivePartDocument() {
  if (!g_Api7Application) return false;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  return document && document->Type() == kDocumentPart;
}

void RunLibraryCommand(int id) {
  if (id == 777 || !g_Api7Application) return;
  ComPtr<IApplicationLibrary> library = g_Api7Application->Library(LoadLibraryString(kStringLibraryTitle));
  if (library) library->RunCommand(id);
}

// ---------------------------------------------------------------- plan tree events

ComPtr<ATreeCtrlEvent> ATreeCtrlEvent::Create(IRamulo* tree) {
  if (!tree) return {};
  ComPtr<IConnectionPointContainer> container = ComPtr<IConnectionPointContainer>::QueryFrom(tree);
  if (!container) return {};
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(DIID__DRamuloEvents, point.ReleaseAndGetAddressOf())) || !point)
    return {};
  ComPtr<ATreeCtrlEvent> sink = MakeComObject<ATreeCtrlEvent>();
  uint32_t cookie = 0;
  if (FAILED(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie))) return {};
  // Set only once the tree has accepted the sink. A refused sink therefore has no point, and its
  // destructor has nothing to disconnect.
  sink->point_ = point;
  sink->cookie_ = cookie;
  return sink;
}

ATreeCtrlEvent::~ATreeCtrlEvent() { Disconnect(); }

void ATreeCtrlEvent::Disconnect() {
  if (!point_) return;
  // The local reference keeps the point alive through Unadvise, while the cleared member turns a
  // second or nested call into a no-op.
  ComPtr<IConnectionPoint> point = point_;
  point_ = nullptr;
  point->Unadvise(cookie_);
  cookie_ = 0;
}

// The tree's event interface is a dispatch interface, so the IDispatch pointer answers for it. The
// reference added here belongs to the caller.
bool ATreeCtrlEvent::QueryExtraInterface(const IID& iid, void** object) {
  if (iid != DIID__DRamuloEvents) return false;
  *object = static_cast<IDispatch*>(this);
  AddRef();
  return true;
}

namespace {
// The argument at a position in parameter order (DISPPARAMS keeps them reversed).
VARIANT* Argument(DISPPARAMS* params, uint32_t position) {
  if (!params || position >= params->cArgs) return nullptr;
  return &params->rgvarg[params->cArgs - 1 - position];
}
// A missing argument or another type counts as 0, which OnExpandOrCollapse takes as no node.
int64_t IntegerOf(const VARIANT* v) {
  if (!v) return 0;
  switch (v->vt) {
    case VT_I8: return v->llVal;
    case VT_I4: return v->lVal;
    case VT_INT: return v->intVal;
    default: return 0;
  }
}
}  // namespace

HRESULT ATreeCtrlEvent::Invoke(DISPID id, uint16_t, DISPPARAMS* params, VARIANT* result) {
  ComPtr<ATreeCtrlEvent> hold(this);  // a handler may release the tree and its sink
  switch (id) {
    case DISPID_EV_BEFORELABELEDIT:
      RunLibraryCommand(15);
      break;
    case DISPID_EV_AFTERLABELEDIT:
      ExecutePlanAction(-1, 3, currentIndex - 2);
      break;
    case DISPID_EV_COLLAPSE:
    case DISPID_EV_EXPAND:
      OnExpandOrCollapse(IntegerOf(Argument(params, 0)));
      break;
    case DISPID_EV_NODECLICK:
      OnNodeClick();
      break;
    case DISPID_EV_MENUCOMMAND:
      OnMenuCommand(static_cast<int>(IntegerOf(Argument(params, 0))));
      break;
    case DISPID_EV_MENUCOMMANDUPDATE: {
      // The two outputs are passed on only when they have exactly the expected by-reference type;
      // otherwise the handler gets null and leaves them alone.
      VARIANT* enabled = Argument(params, 1);
      VARIANT* checked = Argument(params, 2);
      OnMenuCommandUpdate(static_cast<int>(IntegerOf(Argument(params, 0))),
                          enabled && enabled->vt == (VT_BYREF | VT_BOOL) ? static_cast<VARIANT_BOOL*>(enabled->byref)
                                                                         : nullptr,
                          checked && checked->vt == (VT_BYREF | VT_I4) ? static_cast<int32_t*>(checked->byref)
                                                                       : nullptr);
      break;
    }
    default:
      break;
  }
  // Every event is answered with true, unknown ids included. The old content is cleared first, so
  // the caller must pass an initialised VARIANT.
  if (result) {
    VariantClear(result);
    result->vt = VT_BOOL;
    result->boolVal = VARIANT_TRUE;
  }
  return S_OK;
}

void ATreeCtrlEvent::OnExpandOrCollapse(int64_t node) {
  // Nodes that open or fold during a synchronisation do not save the plan.
  if (node == 0 || g_IsSynchronizing) return;
  if (CPLAN* plan = CurrentPlan()) plan->Save();
}

void ATreeCtrlEvent::OnNodeClick() {
  CPlanTree* tree = CurrentPlanTree();
  if (!tree) return;
  // Index 1000 is the plan node, 0 and 1 are setup nodes, and from 2 on come the operations: index
  // 5 is the operation at position 3. A negative index leaves no context menu.
  currentIndex = tree->SelectedTreeItemToPlanIndex();
  if (currentIndex == 1000 || currentIndex < 2) {
    CPLAN* plan = CurrentPlan();
    // The remembered pointer is used only after the plan confirms that it still contains that
    // turn.
    CMill* highlighted = plan && plan->ContainsTurn(plan->highlightedTurn) ? plan->highlightedTurn : nullptr;
    if (CSceneOperation* o = dynamic_cast<CSceneOperation*>(highlighted)) GetVisualScene()->UnhighlightOperation(o);
  }
  if (currentIndex == 1000)
    tree->BuildPlanMenu();
  else if (currentIndex == 0 || currentIndex == 1)
    tree->BuildSetupMenu();
  else if (currentIndex > 1)
    tree->BuildOperationMenu(currentIndex - 2);
  else
    tree->ResetContextMenus();
  // Selecting an operation highlights it, unless the plan itself moved the selection.
  if (!g_IsBusy && !tree->IsChangingItems() && currentIndex >= 2 && currentIndex <= 99 && IsActivePartDocument())
    RunLibraryCommand(116);
}

void ATreeCtrlEvent::OnMenuCommand(int id) {
  // Done before the checks below, so the menus are reset even when the command is then ignored.
  if (CPlanTree* tree = CurrentPlanTree()) tree->ResetContextMenus();
  if (g_IsBusy || currentIndex < 0) return;
  const int i = currentIndex - 2;
  // These two ranges are commands of the library under the same numbers and need no action code.
  if ((id >= 521 && id <= 527) || (id >= 621 && id <= 627)) {
    RunLibraryCommand(id);
    return;
  }
  // Does not reach ExecutePlanAction as -1: an id without a case returns from the switch.
  int action = -1;
  switch (id) {
    case kCmdEdit: RunLibraryCommand(15); return;
    case kCmdDelete: action = 3; break;
    case kCmdExclude: action = 5; break;
    case kCmdShowPath: action = 7; break;
    case kCmdMoveUp: action = 8; break;
    case kCmdMoveDown: action = 9; break;
    case kCmdDeleteFollowing: action = 10; break;
    case kCmdExcludeFollowing: action = 11; break;
    case kCmdIncludeFollowing: action = 12; break;
    case kCmdResultModel: action = 26; break;
    case kCmdWhatIsWrong: action = 23; break;
    case kCmdShowLsc: action = 31; break;
    case kCmdShowStock: action = 32; break;
    case kCmdShowFixtures: action = 33; break;
    case kCmdShowMachineBase: action = 34; break;
    case kCmdPlanSketch: action = 35; break;
    // Concerns the whole plan, so it passes -1 in place of an operation position.
    case kCmdClearPlan: ExecutePlanAction(-1, 28, -1); return;
    default: return;
  }
  ExecutePlanAction(-1, action, i);
}

// While busy the command is disabled and its check mark stays as it was. Otherwise the tree
// decides, and it gets the tree index itself, not the operation position.
void ATreeCtrlEvent::OnMenuCommandUpdate(int id, VARIANT_BOOL* enabled, int32_t* checked) {
  if (g_IsBusy) {
    if (enabled) *enabled = VARIANT_FALSE;
    return;
  }
  if (CPlanTree* tree = CurrentPlanTree()) tree->GetCommandState(id, enabled, checked, currentIndex);
}
