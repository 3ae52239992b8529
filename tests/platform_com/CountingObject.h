/*
 * Gives the tests two small interfaces with their own IIDs and one class that implements both, so
 * that they can query from one to the other. The object adds one to a caller's counter when built
 * and takes it off when destroyed.
 */
#pragma once
// A small dispatch object that counts its references and its life, for the
// tests of the COM layer.
#include "platform/com/ComBase.h"

struct ITestThing : IDispatch {
  static constexpr IID kIid = {0x5A1E0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
  using BaseInterface = IDispatch;
  virtual int Value() = 0;
};

struct ITestOther : IUnknown {
  static constexpr IID kIid = {0x5A1E0002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
  virtual int Other() = 0;
};

class CountingObject : public ComObjectBase<ITestThing, ITestOther> {
 public:
  explicit CountingObject(int value, int* alive = nullptr) : value_(value), alive_(alive) {
    if (alive_) ++*alive_;
  }
  ~CountingObject() override {
    // Written at the last release, so the caller's counter must outlive every reference.
    if (alive_) --*alive_;
  }
  int Value() override { return value_; }
  // Negated so that the result shows which interface was called: 4 gives -4 here.
  int Other() override { return -value_; }
  HRESULT GetIDsOfNames(const char16_t* name, DISPID* id) override {
    if (!name || !id) return E_POINTER;
    if (std::u16string_view(name) == u"Value") {
      *id = 1;
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, uint16_t, DISPPARAMS*, VARIANT*) override { return E_NOTIMPL; }

 private:
  int value_;
  int* alive_;
};
