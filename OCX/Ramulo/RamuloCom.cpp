/*
 * Carries the controls' automation traffic in both directions. An exception thrown inside a member
 * becomes an HRESULT plus a per-thread error record, events go out through a connection point to
 * the advised sinks, and incoming Invoke arguments are converted to plain C++ types. The argument
 * readers report bad input by throwing ComError, so they belong inside a guarded member body,
 * where ResultOfCurrentException turns it into a result. DISPPARAMS holds arguments last to first,
 * and both the event and the argument code translate to and from parameter order.
 */
#include "OCX/Ramulo/RamuloCom.h"

#include <new>

#include "platform/com/ComError.h"

namespace zavek::ramulo {

namespace {
thread_local RamuloErrorInfo t_lastError;
}

const RamuloErrorInfo& LastRamuloErrorInfo() { return t_lastError; }
void ClearRamuloErrorInfo() { t_lastError = RamuloErrorInfo(); }

void SetRamuloErrorInfo(const IID& iid, HRESULT code, const std::u16string& description) {
  // Starting from an empty record keeps the help file and context of an earlier failure out of
  // this one.
  t_lastError = RamuloErrorInfo();
  t_lastError.code = code;
  t_lastError.iid = iid;
  t_lastError.source = kErrorSource;
  t_lastError.description = description;
}

HRESULT ResultOfCurrentException(const IID& iid) {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. With
    // none in flight, this ends the program through std::terminate.
    throw;
  } catch (const DispatchException& e) {
    // Code 5, for instance, gives 0x80040005.
    HRESULT hr = static_cast<HRESULT>(static_cast<uint32_t>(kFacilityItfBase) + e.Code());
    SetRamuloErrorInfo(iid, hr, e.Description());
    // The help fields must follow SetRamuloErrorInfo, which resets the whole record.
    t_lastError.helpFile = e.HelpFile();
    t_lastError.helpContext = e.HelpContext();
    return hr;
  } catch (const ComError& e) {
    // A success code returned here would make the failed call look successful, hence E_FAIL.
    HRESULT hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
    SetRamuloErrorInfo(iid, hr, e.Message());
    return hr;
  } catch (const std::bad_alloc&) {
    SetRamuloErrorInfo(iid, E_OUTOFMEMORY, u"Out of memory.");
    return E_OUTOFMEMORY;
  } catch (...) {
    SetRamuloErrorInfo(iid, E_UNEXPECTED, u"Unexpected error.");
    return E_UNEXPECTED;
  }
}

// Answers for the point's own interfaces, not the owner's. The reference counts on the owner, so a
// client holding the point keeps the control alive.
HRESULT EventConnectionPoint::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IConnectionPoint::kIid) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // The sink answers the event interface's id (or at least IDispatch).
  ComPtr<IDispatch> disp;
  void* p = nullptr;
  if (SUCCEEDED(sink->QueryInterface(iid_, &p)) && p) {
    disp.Attach(static_cast<IDispatch*>(p));
  } else {
    disp = ComPtr<IDispatch>::QueryFrom(sink);
  }
  if (!disp) return kConnectCannotConnect;
  return sinks_.Advise(disp.Get(), cookie);
}

HRESULT EventConnectionPoint::Unadvise(uint32_t cookie) { return sinks_.Unadvise(cookie); }

void EventConnectionPoint::Fire(DISPID id, std::vector<VARIANT> args) {
  ComPtr<IUnknown> hold(owner_);
  // This is a shallow copy: both vectors hold the same BSTR pointers. The strings must therefore
  // outlive the last sink call and are freed once, from args.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                    static_cast<uint32_t>(reversed.size()), 0};
  sinks_.Fire([&](IDispatch* sink) { sink->Invoke(id, DISPATCH_METHOD, &params, nullptr); });
  // By-reference strings carry VT_BYREF | VT_BSTR and fail this test, so they stay with the
  // caller.
  for (VARIANT& v : args)
    if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);
}

VARIANT VarI2(int16_t v) { VARIANT r; VariantInit(&r); r.vt = VT_I2; r.iVal = v; return r; }
VARIANT VarI4(int32_t v) { VARIANT r; VariantInit(&r); r.vt = VT_I4; r.lVal = v; return r; }
VARIANT VarI8(int64_t v) { VARIANT r; VariantInit(&r); r.vt = VT_I8; r.llVal = v; return r; }
VARIANT VarBstr(const std::u16string& text) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return r;
}
VARIANT VarRefI2(int16_t* p) { VARIANT r; VariantInit(&r); r.vt = VT_BYREF | VT_I2; r.byref = p; return r; }
VARIANT VarRefI4(int32_t* p) { VARIANT r; VariantInit(&r); r.vt = VT_BYREF | VT_I4; r.byref = p; return r; }
VARIANT VarRefBool(VARIANT_BOOL* p) { VARIANT r; VariantInit(&r); r.vt = VT_BYREF | VT_BOOL; r.byref = p; return r; }
VARIANT VarRefBstr(BSTR* p) { VARIANT r; VariantInit(&r); r.vt = VT_BYREF | VT_BSTR; r.byref = p; return r; }

const VARIANT& InvokeArgs::At(uint32_t i) const {
  if (!params_ || i >= params_->cArgs) throw ComError(DISP_E_BADPARAMCOUNT);
  // With three arguments, index 0 reads rgvarg[2] and index 2 reads rgvarg[0].
  const VARIANT& v = params_->rgvarg[params_->cArgs - 1 - i];
  if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return *v.pvarVal;
  return v;
}

namespace {
// Gives the readers a value of their own, so that ChangeType works on it and not on the caller's
// argument. References are followed for the four listed types; a null pointer or another
// referenced type is a type mismatch.
Variant Deref(const VARIANT& v) {
  Variant r;
  if (v.vt & VT_BYREF) {
    if (!v.byref) throw ComError(DISP_E_TYPEMISMATCH);
    switch (v.vt & VT_TYPEMASK) {
      case VT_I2: r = Variant(static_cast<int>(*static_cast<int16_t*>(v.byref))); break;
      case VT_I4: r = Variant(static_cast<int>(*static_cast<int32_t*>(v.byref))); break;
      case VT_BOOL: r = Variant(*static_cast<VARIANT_BOOL*>(v.byref) != 0); break;
      case VT_BSTR: r = Variant(Bstr(*static_cast<BSTR*>(v.byref), true)); break;
      default: throw ComError(DISP_E_TYPEMISMATCH);
    }
    return r;
  }
  CheckHr(VariantCopy(&r, &v));
  return r;
}
}  // namespace

int32_t InvokeArgs::Int(uint32_t i) const {
  Variant v = Deref(At(i));
  CheckHr(v.ChangeType(VT_I4));
  return v.lVal;
}

int64_t InvokeArgs::Int64(uint32_t i) const {
  Variant v = Deref(At(i));
  if (v.vt == VT_I8) return v.llVal;
  if (v.vt == VT_UI8) return static_cast<int64_t>(v.ullVal);
  CheckHr(v.ChangeType(VT_I8));
  return v.llVal;
}

bool InvokeArgs::Bool(uint32_t i) const {
  Variant v = Deref(At(i));
  CheckHr(v.ChangeType(VT_BOOL));
  return v.boolVal != 0;
}

Bstr InvokeArgs::Text(uint32_t i) const {
  Variant v = Deref(At(i));
  CheckHr(v.ChangeType(VT_BSTR));
  return Bstr(v.bstrVal, true);
}

HRESULT LookupDispName(const DispName* names, size_t count, const char16_t* name, DISPID* id) {
  if (!name || !id) return E_POINTER;
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  for (size_t k = 0; k < count; ++k) {
    const char16_t* a = names[k].name;
    const char16_t* b = name;
    while (*a && *b && lower(*a) == lower(*b)) ++a, ++b;
    // Both names must end together, so Item does not match Items.
    if (*a == 0 && *b == 0) {
      *id = names[k].id;
      return S_OK;
    }
  }
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

}  // namespace zavek::ramulo
