#pragma once
// The process-wide class registry: classes made available by CLSID and by
// ProgID. It lives in this shared library, so the host, the add-in and the
// control libraries all see one registry.
#include <functional>
#include <string>

#include "platform/com/ComBase.h"

// Makes a new object and returns its interface iid in *object.
using ClassFactoryFunction = std::function<HRESULT(const IID& iid, void** object)>;

// Registers (or re-registers) a class. progId is like "Library.Class.2",
// versionIndependentProgId like "Library.Class" (either may be empty).
// E_INVALIDARG for an empty factory or GUID_NULL.
HRESULT RegisterComClass(const CLSID& clsid, const std::string& progId,
                         const std::string& versionIndependentProgId, ClassFactoryFunction factory);
// Removes the class and its ProgIDs; S_FALSE when it was not registered.
HRESULT UnregisterComClass(const CLSID& clsid);

// ProgIDs compare without regard to ASCII case.
// CO_E_CLASSSTRING for an unknown ProgID, E_POINTER for null arguments.
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);
HRESULT CLSIDFromProgID(const std::string& progIdUtf8, CLSID* clsid);
// The (versioned) ProgID of a class; REGDB_E_CLASSNOTREG when unknown.
HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progIdUtf8);

// Makes an object of a registered class and returns interface iid.
// REGDB_E_CLASSNOTREG for a class that is not registered; otherwise the
// factory's result. *object is null on failure.
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object);
HRESULT CreateInstanceByProgID(const std::string& progIdUtf8, const IID& iid, void** object);
template <class T>
HRESULT CreateInstanceByProgID(const std::string& progIdUtf8, ComPtr<T>& object) {
  return CreateInstanceByProgID(progIdUtf8, IidOf<T>(), object.ReleaseAndGetVoidAddress());
}

// Name of the registration entry of a class library:
//   extern "C" HRESULT ZavekRegisterClasses();
// which calls RegisterComClass for each class of the library.
constexpr const char* kRegisterClassesEntryName = "ZavekRegisterClasses";
// Loads a class library (dlopen of the path, which stays loaded) and calls
// its registration entry once. S_OK when the entry ran (or had run before),
// S_FALSE when the library has no such entry, E_FAIL (message in *error
// when given) when the library does not load, else the entry's result.
HRESULT LoadComClassLibrary(const std::string& path, std::string* error = nullptr);
