#pragma once
// Standard COM interfaces that controls and their containers share:
// connection points (events) and error-information support. Header only.
#include <cstdint>

#include "platform/com/ComBase.h"

// Advise of a sink that does not answer the event interface.
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);

struct IConnectionPointContainer;

// One event interface of an object: sinks (objects that answer the event
// interface) connect with Advise and disconnect with the cookie it gave.
struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  using BaseInterface = IUnknown;
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

// An object with events: the connection point of an event interface, or
// CONNECT_E_NOCONNECTION.
struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  using BaseInterface = IUnknown;
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;
};

// S_OK when the object's failures on interface iid leave error information.
struct ISupportErrorInfo : IUnknown {
  static constexpr IID kIid = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC5, 0x1F}};
  using BaseInterface = IUnknown;
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::kIid;
