/*
 * Invoke restores parameter order, has Describe format the arguments into one log line, then
 * passes the same VARIANTs to onEvent, so a test can compare exact text and also reply.
 */
#pragma once
// An event sink that records every event it receives as a line of text, and
// can answer by-reference arguments.
#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

namespace ramulo_test {

class RecordingSink : public ComObjectBase<IDispatch> {
 public:
  explicit RecordingSink(const IID& eventIid) : iid_(eventIid) {}
  HRESULT GetIDsOfNames(const char16_t*, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS* params, VARIANT*) override {
    std::string line = std::to_string(id);
    std::vector<VARIANT*> args;  // in parameter order
    // rgvarg holds the last argument first: with cArgs 3, i = 0 reads rgvarg[2]. Null params logs
    // the id alone.
    for (uint32_t i = 0; params && i < params->cArgs; ++i) args.push_back(&params->rgvarg[params->cArgs - 1 - i]);
    for (VARIANT* v : args) line += " " + Describe(*v);
    // Logging before the callback keeps the values as sent, not the handler's answers.
    log.push_back(line);
    if (onEvent) onEvent(id, args);
    return S_OK;
  }
  std::vector<std::string> log;
  // The pointers refer to the caller's own arguments, so writing through byref reaches the caller;
  // don't keep them after the call.
  std::function<void(DISPID, std::vector<VARIANT*>&)> onEvent;

 protected:
  bool QueryExtraInterface(const IID& iid, void** object) override {
    if (iid != iid_) return false;
    *object = static_cast<IDispatch*>(this);
    // The caller receives its own reference and must release it.
    AddRef();
    return true;
  }

 private:
  static std::string Describe(const VARIANT& v) {
    switch (v.vt) {
      case VT_I2: return std::to_string(v.iVal);
      case VT_I4: return std::to_string(v.lVal);
      // The # prefix tells a 64-bit value from a 16- or 32-bit one.
      case VT_I8: return "#" + std::to_string(v.llVal);
      case VT_BYREF | VT_I2: return "&" + std::to_string(*static_cast<int16_t*>(v.byref));
      case VT_BYREF | VT_I4: return "&" + std::to_string(*static_cast<int32_t*>(v.byref));
      case VT_BYREF | VT_BOOL: return std::string("&") + (*static_cast<VARIANT_BOOL*>(v.byref) ? "true" : "false");
      case VT_BYREF | VT_BSTR: {
        BSTR s = *static_cast<BSTR*>(v.byref);
        return "&\"" + Bstr(s, true).Utf8() + "\"";
      }
      default: return "?";
    }
  }
  IID iid_;
};

}  // namespace ramulo_test
