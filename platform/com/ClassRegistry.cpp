/*
 * Keeps a process-wide table of classes by CLSID, with a second map from ProgID to CLSID, and
 * creates objects through the registered factories. Creation by ProgID first resolves the name and
 * then goes the CLSID way. One mutex guards the maps and the set of loaded libraries, but
 * factories and library entry points run without it, since they may call back into the registry.
 */
#include "platform/com/ClassRegistry.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/os/TextCodec.h"

namespace {

struct ClassEntry {
  std::string progId;
  std::string versionIndependentProgId;
  ClassFactoryFunction factory;
};

// Folds A to Z only, whatever the locale; other UTF-8 bytes stay as they are. Names are folded on
// storing and on lookup, so "Abc.Def" and "ABC.def" meet at "abc.def".
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Registry {
  std::recursive_mutex mutex;
  std::map<CLSID, ClassEntry> classes;
  std::map<std::string, CLSID> progIds;  // lower-case ProgID -> class
  std::set<void*> registeredLibraries;

  // Walks the whole map because it is keyed by name. A name since taken over by another class maps
  // to that class and so survives.
  void DropProgIds(const CLSID& clsid) {
    for (auto it = progIds.begin(); it != progIds.end();) {
      if (it->second == clsid)
        it = progIds.erase(it);
      else
        ++it;
    }
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives to the end of the process
  return *registry;
}

}  // namespace

HRESULT RegisterComClass(const CLSID& clsid, const std::string& progId,
                         const std::string& versionIndependentProgId, ClassFactoryFunction factory) {
  if (!factory || clsid == GUID_NULL) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  // Names from an earlier registration of this class go first, or they would still resolve to it
  // after it changed its ProgIDs.
  r.DropProgIds(clsid);
  r.classes[clsid] = ClassEntry{progId, versionIndependentProgId, std::move(factory)};
  if (!progId.empty()) r.progIds[LowerAscii(progId)] = clsid;
  if (!versionIndependentProgId.empty()) r.progIds[LowerAscii(versionIndependentProgId)] = clsid;
  return S_OK;
}

HRESULT UnregisterComClass(const CLSID& clsid) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  // S_FALSE still passes SUCCEEDED, so removing an unknown class does not count as an error.
  if (r.classes.erase(clsid) == 0) return S_FALSE;
  r.DropProgIds(clsid);
  return S_OK;
}

HRESULT CLSIDFromProgID(const std::string& progIdUtf8, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto it = r.progIds.find(LowerAscii(progIdUtf8));
  if (it == r.progIds.end()) return CO_E_CLASSSTRING;
  *clsid = it->second;
  return S_OK;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
  if (!progId) return E_POINTER;
  return CLSIDFromProgID(zavek::os::Utf16ToUtf8(progId), clsid);
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progIdUtf8) {
  if (!progIdUtf8) return E_POINTER;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto it = r.classes.find(clsid);
  // The class entry keeps the spelling given at registration, unlike the lower-case keys of
  // progIds.
  if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
  *progIdUtf8 = it->second.progId.empty() ? it->second.versionIndependentProgId : it->second.progId;
  return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ClassFactoryFunction factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.classes.find(clsid);
    if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
    factory = it->second.factory;  // a copy: the factory may (un)register classes
  }
  HRESULT hr = factory(iid, object);
  if (FAILED(hr) && *object) {
    // A failing factory must not hand out an object; never trust it did not.
    static_cast<IUnknown*>(*object)->Release();
    *object = nullptr;
  } else if (SUCCEEDED(hr) && !*object) {
    // Makes success imply a non-null object, so callers need to check only the result.
    hr = E_UNEXPECTED;
  }
  return hr;
}

HRESULT CreateInstanceByProgID(const std::string& progIdUtf8, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CLSID clsid;
  // An unknown name is reported as an unregistered class, not with the CO_E_CLASSSTRING of the
  // lookup.
  if (FAILED(CLSIDFromProgID(progIdUtf8, &clsid))) return REGDB_E_CLASSNOTREG;
  return CoCreateInstance(clsid, iid, object);
}

HRESULT LoadComClassLibrary(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* text = dlerror();
      *error = text ? text : "cannot load " + path;
    }
    return E_FAIL;
  }
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // dlopen gives the same handle for a library already loaded, so the handle tells whether its
    // entry has run.
    if (r.registeredLibraries.count(handle)) {
      dlclose(handle);  // drops the extra reference of this dlopen only
      return S_OK;
    }
  }
  using Entry = HRESULT (*)();
  void* symbol = dlsym(handle, kRegisterClassesEntryName);
  if (!symbol) return S_FALSE;  // stays loaded: it may register on load
  Entry entry = reinterpret_cast<Entry>(symbol);
  HRESULT hr = entry();
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // Recorded only on success, so after a failed entry a later call runs it again.
    r.registeredLibraries.insert(handle);
  } else if (error) {
    *error = std::string(kRegisterClassesEntryName) + " failed: " + HResultName(hr);
  }
  return hr;
}
