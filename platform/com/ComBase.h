#pragma once
// Result codes, GUIDs, IUnknown/IDispatch, the ComPtr smart pointer and the
// reference-counting base of the project's own COM objects.
//
// The names the add-in code uses (HRESULT, S_OK, IUnknown, ...) live in the
// global namespace with their usual values. Everything runs on one thread;
// reference counts are still atomic so that a stray release from another
// thread cannot corrupt them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------- results

typedef int32_t HRESULT;

constexpr HRESULT MakeHResult(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000Fu);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// "E_FAIL", "DISP_E_BADINDEX", ... for the codes above, otherwise "0x8xxxxxxx".
std::string HResultName(HRESULT hr);

// ---------------------------------------------------------------- GUIDs

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Field by field, for ordered containers.
bool operator<(const GUID& a, const GUID& b);

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{8-4-4-4-12}" in upper-case hex digits.
std::string GuidToString(const GUID& guid);
std::u16string GuidToString16(const GUID& guid);
// Accepts the same text with or without the braces, in any letter case.
// Returns false (and leaves guid unchanged) on any other text.
bool GuidFromString(std::string_view text, GUID& guid);
bool GuidFromString(std::u16string_view text, GUID& guid);
// A new random (version 4) GUID.
GUID NewGuid();

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept;
};

// ---------------------------------------------------------------- interfaces

struct VARIANT;

// Every interface declares its identifier as `static constexpr IID kIid` and,
// when it extends an interface other than IUnknown, names it as
// `using BaseInterface = ...;` so that QueryInterface of ComObjectBase also
// answers for the bases.
struct IUnknown {
  static constexpr IID kIid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

constexpr IID IID_IUnknown = IUnknown::kIid;

template <class T>
constexpr const IID& IidOf() { return T::kIid; }

typedef int32_t DISPID;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Arguments of IDispatch::Invoke. As in OLE Automation the positional
// arguments are stored in reverse order: rgvarg[0] is the LAST argument.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

struct IDispatch : IUnknown {
  static constexpr IID kIid = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  using BaseInterface = IUnknown;

  // The DISPID of a member name (names compare without regard to ASCII case
  // by convention); DISP_E_UNKNOWNNAME when there is none.
  virtual HRESULT GetIDsOfNames(const char16_t* name, DISPID* id) = 0;
  // Calls member `id` with `flags` (DISPATCH_*); params may be null for no
  // arguments, result may be null when the caller does not want it.
  virtual HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) = 0;
};

constexpr IID IID_IDispatch = IDispatch::kIid;

// ---------------------------------------------------------------- ComPtr

// Holds one reference on an interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference (AddRef) on p.
  ComPtr(T* p) noexcept : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept { ComPtr(o).Swap(*this); return *this; }
  ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).Swap(*this); return *this; }
  ComPtr& operator=(T* p) noexcept { ComPtr(p).Swap(*this); return *this; }
  ComPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  void Reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }
  // Takes over a reference the caller owns (no AddRef).
  void Attach(T* p) noexcept { Reset(); p_ = p; }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { T* p = p_; p_ = nullptr; return p; }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  // For out-parameters: releases the held pointer and returns the address
  // that receives the new (already referenced) one.
  T** ReleaseAndGetAddressOf() noexcept { Reset(); return &p_; }
  void** ReleaseAndGetVoidAddress() noexcept { Reset(); return reinterpret_cast<void**>(&p_); }

  // QueryInterface into another smart pointer; `out` is reset on failure.
  template <class U>
  HRESULT As(ComPtr<U>& out) const noexcept {
    if (!p_) { out.Reset(); return E_POINTER; }
    return p_->QueryInterface(IidOf<U>(), out.ReleaseAndGetVoidAddress());
  }
  HRESULT QueryInterface(const IID& iid, void** object) const noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    return p_ ? p_->QueryInterface(iid, object) : E_POINTER;
  }
  // QueryInterface of any interface pointer for T; null on failure.
  template <class U>
  static ComPtr QueryFrom(U* p) noexcept {
    ComPtr r;
    if (p) p->QueryInterface(IidOf<T>(), r.ReleaseAndGetVoidAddress());
    return r;
  }

 private:
  T* p_ = nullptr;
};

// Pointer comparisons (COM identity: IsSameComObject).
template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) { return a.Get() == b.Get(); }
template <class T, class U>
bool operator!=(const ComPtr<T>& a, const ComPtr<U>& b) { return a.Get() != b.Get(); }
template <class T>
bool operator==(const ComPtr<T>& a, const T* b) { return a.Get() == b; }
template <class T>
bool operator!=(const ComPtr<T>& a, const T* b) { return a.Get() != b; }
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) { return !a; }
template <class T>
bool operator!=(const ComPtr<T>& a, std::nullptr_t) { return static_cast<bool>(a); }
template <class T>
bool operator<(const ComPtr<T>& a, const ComPtr<T>& b) { return std::less<T*>()(a.Get(), b.Get()); }

// True when both pointers reach the same object (their IUnknown pointers are
// equal) or both are null.
bool IsSameComObject(IUnknown* a, IUnknown* b);

// ---------------------------------------------------------------- own objects

namespace comdetail {
template <class I, class = void>
struct HasBase : std::false_type {};
template <class I>
struct HasBase<I, std::void_t<typename I::BaseInterface>> : std::true_type {};

// Is iid the identifier of I or of one of its declared bases?
template <class I>
bool Implements(const IID& iid) {
  if (iid == I::kIid) return true;
  if constexpr (HasBase<I>::value) {
    if constexpr (!std::is_same_v<typename I::BaseInterface, IUnknown>)
      return Implements<typename I::BaseInterface>(iid);
  }
  return false;
}
}  // namespace comdetail

// Reference counting and QueryInterface for the project's own classes:
//   class Tree : public ComObjectBase<ITree, IDispatchEvents> { ... };
//   ComPtr<ITree> t = MakeComObject<Tree>(args...);
// The count starts at 0; the object deletes itself when it drops back to 0.
// QueryInterface answers IUnknown (through the first interface, so identity
// holds), every listed interface and their declared bases; a class can add
// more by overriding QueryExtraInterface.
template <class First, class... Rest>
class ComObjectBase : public First, public Rest... {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!Find<First, Rest...>(iid, object)) {
      if (!QueryExtraInterface(iid, object) || !*object) {
        *object = nullptr;
        return E_NOINTERFACE;
      }
      return S_OK;  // QueryExtraInterface has added its reference
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  uint32_t RefCount() const { return refs_; }
  IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 protected:
  ComObjectBase() = default;
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;
  ~ComObjectBase() override = default;
  // Hook for further interfaces: set *object with a reference added and
  // return true, or return false.
  virtual bool QueryExtraInterface(const IID&, void**) { return false; }

 private:
  template <class I, class... More>
  bool Find(const IID& iid, void** object) {
    if (comdetail::Implements<I>(iid)) {
      *object = static_cast<I*>(this);
      return true;
    }
    if constexpr (sizeof...(More) > 0) return Find<More...>(iid, object);
    return false;
  }
  std::atomic<uint32_t> refs_{0};
};

// Makes a new object of an own class, held by the smart pointer (count 1).
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}
