#pragma once
// COM plumbing shared by the controls: the failure of an automation member
// turned into a result and error information, the connection point of an
// event interface, and argument reading for IDispatch::Invoke.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "OCX/Ramulo/RamuloInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"

namespace zavek::ramulo {

// A failure an automation member raises on purpose: code is the member's own
// 16-bit error code (the result is 0x80040000 + code) with a description.
class DispatchException : public std::exception {
 public:
  DispatchException(uint16_t code, std::u16string description, std::u16string helpFile = {},
                    uint32_t helpContext = 0)
      : code_(code), description_(std::move(description)), helpFile_(std::move(helpFile)),
        helpContext_(helpContext) {}
  uint16_t Code() const { return code_; }
  const std::u16string& Description() const { return description_; }
  const std::u16string& HelpFile() const { return helpFile_; }
  uint32_t HelpContext() const { return helpContext_; }
  const char* what() const noexcept override { return "automation member failed"; }

 private:
  uint16_t code_;
  std::u16string description_, helpFile_;
  uint32_t helpContext_;
};

// Advise of a sink that is no dispatch object.
constexpr HRESULT kConnectCannotConnect = CONNECT_E_CANNOTCONNECT;
constexpr HRESULT kFacilityItfBase = static_cast<HRESULT>(0x80040000u);
constexpr const char16_t* kErrorSource = u"Ramulo";

// The error information of the last failure (code S_OK when none since the
// last ClearRamuloErrorInfo).
const RamuloErrorInfo& LastRamuloErrorInfo();
void ClearRamuloErrorInfo();
void SetRamuloErrorInfo(const IID& iid, HRESULT code, const std::u16string& description);

// Maps the exception in flight to a result and records the error
// information for interface iid. Call from a catch (...) block only.
//   DispatchException -> 0x80040000 + its code, its description and help
//   ComError -> its failure code (E_FAIL for a success code), its message
//   std::bad_alloc -> E_OUTOFMEMORY, "Out of memory."
//   anything else -> E_UNEXPECTED, "Unexpected error."
HRESULT ResultOfCurrentException(const IID& iid);

template <class F>
HRESULT GuardMember(const IID& iid, F&& body) {
  try {
    return body();
  } catch (...) {
    return ResultOfCurrentException(iid);
  }
}

// The connection point of one event interface of a control.
class EventConnectionPoint : public IConnectionPoint {
 public:
  EventConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const IID& eventIid)
      : owner_(owner), container_(container), iid_(eventIid) {}
  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;

  // Calls Invoke(id, DISPATCH_METHOD) on every sink with args in the order
  // of the event's parameters (converted to DISPPARAMS' reverse order).
  // The owner is held by an extra reference during the calls.
  void Fire(DISPID id, std::vector<VARIANT> args);
  size_t SinkCount() const { return sinks_.Count(); }
  void DisconnectAll() { sinks_.UnadviseAll(); }

 private:
  IUnknown* owner_;
  IConnectionPointContainer* container_;
  IID iid_;
  ConnectionPoint<IDispatch> sinks_;
};

// VARIANT helpers for event arguments (not owned unless said).
VARIANT VarI2(int16_t v);
VARIANT VarI4(int32_t v);
VARIANT VarI8(int64_t v);
VARIANT VarBstr(const std::u16string& text);  // owns a new BSTR (Fire frees it)
VARIANT VarRefI2(int16_t* p);
VARIANT VarRefI4(int32_t* p);
VARIANT VarRefBool(VARIANT_BOOL* p);
VARIANT VarRefBstr(BSTR* p);

// Reading Invoke arguments: index i counts in parameter order. Throws
// ComError(DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW) when it does not convert.
class InvokeArgs {
 public:
  explicit InvokeArgs(const DISPPARAMS* params) : params_(params) {}
  uint32_t Count() const { return params_ ? params_->cArgs : 0; }
  const VARIANT& At(uint32_t i) const;  // dereferences VT_BYREF|VT_VARIANT
  int32_t Int(uint32_t i) const;
  int64_t Int64(uint32_t i) const;
  bool Bool(uint32_t i) const;
  Bstr Text(uint32_t i) const;

 private:
  const DISPPARAMS* params_;
};

// Case-insensitive (ASCII) name lookup for GetIDsOfNames.
struct DispName {
  const char16_t* name;
  DISPID id;
};
HRESULT LookupDispName(const DispName* names, size_t count, const char16_t* name, DISPID* id);

}  // namespace zavek::ramulo
