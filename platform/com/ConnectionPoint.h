#pragma once
// Connection points: the list of event sinks of one event interface. Each
// Advise holds a reference on its sink until Unadvise (or the end of the
// connection point); events go to every sink in advise order.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/ComInterfaces.h"

template <class Sink>
class ConnectionPoint {
 public:
  // Adds a sink; *cookie identifies the connection (never 0).
  HRESULT Advise(Sink* sink, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = ++lastCookie_;
    sinks_.push_back({*cookie, ComPtr<Sink>(sink)});
    return S_OK;
  }
  // Adds any object that answers QueryInterface for the sink interface;
  // E_NOINTERFACE when it does not.
  HRESULT AdviseUnknown(IUnknown* object, uint32_t* cookie) {
    if (!object || !cookie) return E_POINTER;
    ComPtr<Sink> sink = ComPtr<Sink>::QueryFrom(object);
    if (!sink) return E_NOINTERFACE;
    return Advise(sink.Get(), cookie);
  }
  // CONNECT_E_NOCONNECTION for a cookie that is not connected.
  HRESULT Unadvise(uint32_t cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->cookie == cookie) {
        ComPtr<Sink> keep = std::move(it->sink);  // released after the erase
        sinks_.erase(it);
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
  // Calls f(Sink*) for every sink in advise order. Sinks may advise or
  // unadvise during the calls: the round goes over the sinks connected when
  // it started (each kept alive for its call), skipping those unadvised
  // meanwhile.
  template <class F>
  void Fire(F&& f) {
    std::vector<Connection> round = sinks_;
    for (auto& c : round) {
      if (IsConnected(c.cookie)) f(c.sink.Get());
    }
  }
  bool IsConnected(uint32_t cookie) const {
    for (auto& c : sinks_)
      if (c.cookie == cookie) return true;
    return false;
  }
  size_t Count() const { return sinks_.size(); }
  void UnadviseAll() { std::vector<Connection>().swap(sinks_); }

 private:
  struct Connection {
    uint32_t cookie;
    ComPtr<Sink> sink;
  };
  std::vector<Connection> sinks_;
  uint32_t lastCookie_ = 0;
};
