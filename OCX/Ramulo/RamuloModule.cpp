/*
 * Makes the library's classes creatable and routes input to its tree controls. One class table
 * drives everything about registration: DllRegisterServer writes its entries to the registry store
 * and then registers the factories in the process, ZavekRegisterClasses does the in-process part
 * alone, and DllUnregisterServer undoes both. Input passed to DeliverInputMessage is first offered
 * to the tree control that owns the target window, as long as the module's hook flag is set. The
 * store path and the injected fault are module-wide state, so set them before calling the
 * registration functions.
 */
#include "OCX/Ramulo/RamuloModule.h"

#include "OCX/Ramulo/Ramulo.h"
#include "OCX/Ramulo/TreeDlg.h"
#include "platform/com/ClassRegistry.h"
#include "platform/os/ModulePath.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

namespace zavek::ramulo {

namespace {

// A property page of a control: a page without editable controls.
struct IRamuloPropertyPage : IUnknown {
  static constexpr IID kIid = {0x6B0E5D7A, 0x2F41, 0x4C8B, {0x9E, 0x17, 0x30, 0x5A, 0xC2, 0x88, 0x4D, 0x63}};
  virtual int DialogId() = 0;
  virtual int CaptionStringId() = 0;
};

class CRamuloPropPage : public ComObjectBase<IRamuloPropertyPage> {
 public:
  CRamuloPropPage(int dialog, int caption) : dialog_(dialog), caption_(caption) {}
  int DialogId() override { return dialog_; }
  int CaptionStringId() override { return caption_; }

 private:
  int dialog_, caption_;
};

// The object parameter drops its reference on return. After a successful query the caller's
// reference keeps the object alive; after a failed one nothing does, and the object goes away.
template <class T>
HRESULT MakeAndQuery(ComPtr<T> object, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(iid, out);
}

// One row per creatable class. nameString is an id for RamuloString; toolboxBitmap is read only
// when control is true, which also adds the control-specific keys.
struct ClassEntry {
  CLSID clsid;
  const char16_t* progId;
  int nameString;
  bool control;
  int toolboxBitmap;
  ClassFactoryFunction factory;
};

const std::vector<ClassEntry>& Classes() {
  static const std::vector<ClassEntry> classes = {
      {CLSID_Ramulo, kProgIdRamulo, IDS_RAMULO, true, 2,
       [](const IID& iid, void** out) { return MakeAndQuery(CRamulo::Make(), iid, out); }},
      {CLSID_ksTreeDlg, kProgIdTreeDlg, IDS_KSTREEDLG, true, 1,
       [](const IID& iid, void** out) { return MakeAndQuery(CksTreeDlg::Make(), iid, out); }},
      {CLSID_RamuloPropPage, kProgIdRamuloPropPage, IDS_RAMULO_PPG, false, 0,
       [](const IID& iid, void** out) {
         return MakeAndQuery(MakeComObject<CRamuloPropPage>(200, IDS_RAMULO_PPG_CAPTION), iid, out);
       }},
      {CLSID_ksTreeDlgPropPage, kProgIdTreeDlgPropPage, IDS_KSTREEDLG_PPG, false, 0,
       [](const IID& iid, void** out) {
         return MakeAndQuery(MakeComObject<CRamuloPropPage>(300, IDS_KSTREEDLG_PPG_CAPTION), iid, out);
       }},
  };
  return classes;
}

std::string Utf8(const char16_t* text) { return os::Utf16ToUtf8(text); }

// Cuts the text from the last dot on: "Ramulo.RamuloViewCtrl.2" becomes "Ramulo.RamuloViewCtrl". A
// name without a dot comes back unchanged.
std::string VersionIndependent(const std::string& progId) {
  size_t dot = progId.rfind('.');
  return dot == std::string::npos ? progId : progId.substr(0, dot);
}

std::string g_storePath;
RegistrationFault g_fault = RegistrationFault::None;

// A fault fires once: the matching step clears it, so the next attempt runs normally. A fault set
// for another step stays armed.
bool TakeFault(RegistrationFault step) {
  if (g_fault != step) return false;
  g_fault = RegistrationFault::None;
  return true;
}

std::string ModulePath() {
  // The address of a static variable lies inside this module, which is how ModulePathOf can tell
  // which module is meant.
  static int anchor = 0;
  return os::ModulePathOf(&anchor);
}

// A store that loads but is damaged is refused too, so registration does not save over it.
bool OpenStore(os::RegistryStore& store) {
  if (!store.Load()) return false;
  return !store.IsDamaged();
}

// Stops at the first failure; classes registered before it stay registered.
HRESULT RegisterClassesInProcess() {
  for (const ClassEntry& c : Classes()) {
    std::string progId = Utf8(c.progId);
    HRESULT hr = RegisterComClass(c.clsid, progId, VersionIndependent(progId), c.factory);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The message hook lives from module start to module end.
bool g_hookInstalled = false;
struct ModuleLifetime {
  ModuleLifetime() { g_hookInstalled = true; }
  ~ModuleLifetime() { g_hookInstalled = false; }
} g_module;

}  // namespace

std::string ClassKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }
std::string TypeLibKey() { return "TypeLib\\" + GuidToString(LIBID_RamuloLib) + "\\1.0"; }

void SetRegistrationStorePath(const std::string& path) { g_storePath = path; }
void InjectRegistrationFault(RegistrationFault fault) { g_fault = fault; }

const char16_t* RamuloString(int id) {
  switch (id) {
    case IDS_RAMULO: return u"Ramulo Control";
    case IDS_RAMULO_PPG: return u"Ramulo Property Page";
    case IDS_KSTREEDLG: return u"ksTreeDlg Control";
    case IDS_KSTREEDLG_PPG: return u"ksTreeDlg Property Page";
    case IDS_RAMULO_PPG_CAPTION: return u"General";
    case IDS_KSTREEDLG_PPG_CAPTION: return u"General";
    default: return u"";
  }
}

bool IsMessageHookInstalled() { return g_hookInstalled; }

bool RamuloPreTranslateMessage(HWND window, UINT message, WPARAM wParam, LPARAM) {
  // Walks up the parents because the target may be a child of the tree window, such as the label
  // edit box. The nearest control decides alone, and it receives the original target, not the
  // ancestor found here.
  for (CWnd* w = CWnd::FromHandle(window); w; w = w->GetParent()) {
    if (CRamulo* control = CRamulo::FromWindow(w->GetSafeHwnd())) return control->PreTranslateKey(window, message, wParam);
  }
  return false;
}

LRESULT DeliverInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // For a consumed key the window gets WM_NULL in its place, so it does not act on the key a
  // second time.
  if (g_hookInstalled && RamuloPreTranslateMessage(window, message, wParam, lParam))
    return SendMessage(window, WM_NULL, 0, 0);
  return SendMessage(window, message, wParam, lParam);
}

}  // namespace zavek::ramulo

using namespace zavek::ramulo;

extern "C" HRESULT ZavekRegisterClasses() { return RegisterClassesInProcess(); }

// Works in two stages, each with its own save and its own result code: first the type library,
// then the classes. A failure in the second stage leaves the saved type library entries in place.
extern "C" HRESULT DllRegisterServer() {
  try {
    zavek::os::RegistryStore store(g_storePath);
    // The type library.
    if (TakeFault(RegistrationFault::TypeLib) || !OpenStore(store)) return SELFREG_E_TYPELIB;
    const std::string lib = TypeLibKey();
    store.SetString(lib, "", Utf8(kTypeLibHelpString));
    store.SetString(lib + "\\0\\linux", "", ModulePath());
    store.SetString(lib + "\\FLAGS", "", "2");
    store.SetString(lib + "\\HELPDIR", "", zavek::os::ModuleFolderOf(&g_storePath));
    if (!store.Save()) return SELFREG_E_TYPELIB;
    // The four classes.
    if (TakeFault(RegistrationFault::Class)) return SELFREG_E_CLASS;
    for (const ClassEntry& c : Classes()) {
      const std::string key = ClassKey(c.clsid), progId = Utf8(c.progId);
      const std::string name = Utf8(RamuloString(c.nameString));
      store.SetString(key, "", name);
      store.SetString(key + "\\ProgID", "", progId);
      store.SetString(key + "\\InprocServer32", "", ModulePath());
      store.SetString(key + "\\InprocServer32", "ThreadingModel", "Apartment");
      store.SetString(progId, "", name);
      store.SetString(progId + "\\CLSID", "", GuidToString(c.clsid));
      if (c.control) {
        store.CreateKey(key + "\\Control");
        store.SetString(key + "\\ToolboxBitmap32", "", ModulePath() + ", " + std::to_string(c.toolboxBitmap));
        store.SetString(key + "\\MiscStatus", "", "0");
        // The value is written in decimal: 0x20191 becomes "131473". Subkey 1 is the content
        // aspect; the "0" above is the default for the other aspects.
        store.SetString(key + "\\MiscStatus\\1", "", std::to_string(kControlMiscStatus));
        store.SetString(key + "\\TypeLib", "", GuidToString(LIBID_RamuloLib));
        store.SetString(key + "\\Version", "", "1.0");
      }
    }
    if (!store.Save()) return SELFREG_E_CLASS;
    // The factories come last, once the store has been saved.
    if (FAILED(RegisterClassesInProcess())) return SELFREG_E_CLASS;
    return S_OK;
  } catch (...) {
    // No C++ exception may leave through this C entry point, so each one ends as a result code.
    return E_UNEXPECTED;
  }
}

extern "C" HRESULT DllUnregisterServer() {
  try {
    zavek::os::RegistryStore store(g_storePath);
    if (TakeFault(RegistrationFault::TypeLib) || !OpenStore(store)) return SELFREG_E_TYPELIB;
    const std::string libRoot = "TypeLib\\" + GuidToString(LIBID_RamuloLib);
    // Without the type library key the call ends here and leaves the class entries and factories
    // untouched.
    if (!store.DeleteKey(TypeLibKey())) return SELFREG_E_TYPELIB;  // not registered
    // The root key can hold other versions of the library, so it goes only when no subkey is left.
    if (store.SubKeys(libRoot).empty()) store.DeleteKey(libRoot);
    if (!store.Save()) return SELFREG_E_TYPELIB;
    if (TakeFault(RegistrationFault::Class)) return SELFREG_E_CLASS;
    for (const ClassEntry& c : Classes()) {
      // The results are ignored, so a class entry that is already gone does not stop the rest.
      store.DeleteKey(ClassKey(c.clsid));
      store.DeleteKey(Utf8(c.progId));
    }
    if (!store.Save()) return SELFREG_E_CLASS;
    // The factories go only after the save, so a failed save leaves the classes creatable in this
    // process.
    for (const ClassEntry& c : Classes()) UnregisterComClass(c.clsid);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
