#pragma once
// The add-in's event sinks: the host's notifications about the application,
// each document and each document frame (ApplicationEvent, DocumentEvent,
// DocumentFrameEvent on the base CBaseEvent), and the plan tree control's
// events (ATreeCtrlEvent), which become plan actions and library commands.
#include <cstdint>
#include <vector>

#include "OCX/Ramulo/RamuloInterfaces.h"
#include "platform/host/HostApi.h"

// Shared with the simulation: set while the frame redraws, and while the
// simulation's step rebuilds the stock.
extern uint8_t g_FrameBusy;
extern uint8_t g_SimulationStepRunning;

class CBaseEvent {
 public:
  CBaseEvent(int kind, int document, ComPtr<IUnknown> iface);
  virtual ~CBaseEvent();
  CBaseEvent(const CBaseEvent&) = delete;
  CBaseEvent& operator=(const CBaseEvent&) = delete;

  // The sink's notification interface (no reference added).
  virtual zavek::host::IKompasNotify* GetNotifyInterface() = 0;
  virtual void AddSinkRef() = 0;
  virtual void ReleaseSinkRef() = 0;
  bool Advise();
  void Unadvise();
  void Clear();

  bool connected = false;
  zavek::host::ConnectionRecord record;
  int documentKey = 0;
};

// Every host sink of the add-in, in creation order.
extern std::vector<CBaseEvent*> g_EventSinks;

CBaseEvent* AdviseApplicationEvents();
CBaseEvent* AdviseDocumentEvents(int document);
CBaseEvent* AdviseDocumentFrameEvents(int document, zavek::host::IDocumentFrame* frame);
void TerminateEvent(CBaseEvent* sink);
// kind 0, document 0, key -1 and a null interface match anything.
void TerminateEvents(int kind = 0, int document = 0, int key = -1, IUnknown* iface = nullptr);
CBaseEvent* FindEvent(int kind, int document, int key, IUnknown* iface);
void TerminateAllEvents();
bool IsActivePartDocument();
// The host runs the add-in's command (through the library object of string 211).
void RunLibraryCommand(int id);

// The sink of the plan tree's events (_DRamuloEvents).
class ATreeCtrlEvent : public ComObjectBase<IDispatch> {
 public:
  // Connects a new sink to the tree; null when the tree offers no connection point.
  static ComPtr<ATreeCtrlEvent> Create(zavek::ramulo::IRamulo* tree);
  // Disconnects from the tree (also done by the destructor).
  void Disconnect();
  ~ATreeCtrlEvent() override;

  HRESULT GetIDsOfNames(const char16_t*, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) override;

  // The plan index of the node selected at the last NodeClick.
  int currentIndex = 0;

  void OnNodeClick();
  void OnMenuCommand(int id);
  void OnMenuCommandUpdate(int id, VARIANT_BOOL* enabled, int32_t* checked);
  void OnExpandOrCollapse(int64_t node);

 protected:
  bool QueryExtraInterface(const IID& iid, void** object) override;

 private:
  ComPtr<IConnectionPoint> point_;
  uint32_t cookie_ = 0;
};
