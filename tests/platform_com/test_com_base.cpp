/*
 * Exercises GUID texts, ComPtr, the class registry, connection points and ComError, with
 * CountingObject as the test object. Objects come from MakeComObject, directly or through a
 * factory registered under a test CLSID, and are then reached through interface pointers whose
 * identity and lifetime are checked. The registry test removes its class again before it ends,
 * because the registration outlives the local pointers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/com/ConnectionPoint.h"
#include "tests/platform_com/CountingObject.h"

TEST(Guid, TextRoundTrip) {
  GUID g = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  EXPECT_EQ(GuidToString(g), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  GUID back{};
  ASSERT_TRUE(GuidFromString("{0123abcd-4567-89ef-fedc-ba9876543210}", back));
  EXPECT_EQ(back, g);
  // Cleared first, so that the second parse cannot pass on the value left by the first.
  back = GUID_NULL;
  ASSERT_TRUE(GuidFromString(u"0123ABCD-4567-89EF-FEDC-BA9876543210", back));
  EXPECT_EQ(back, g);
  GUID n1 = NewGuid(), n2 = NewGuid();
  EXPECT_NE(n1, n2);
  // The version is the top four bits of Data3: 0x4ABC >> 12 gives 4.
  EXPECT_EQ(n1.Data3 >> 12, 4);           // version 4
  // The mask keeps the top two bits, which must be binary 10, so this byte lies between 0x80 and
  // 0xBF.
  EXPECT_EQ(n1.Data4[0] & 0xC0, 0x80);    // variant
  ASSERT_TRUE(GuidFromString(GuidToString(n1), back));
  EXPECT_EQ(back, n1);
  EXPECT_TRUE(back < g || g < back);
}

TEST(Guid, BadTextsLeaveTheValue) {
  const char* bad[] = {
      "",
      "{}",
      "{0123ABCD-4567-89EF-FEDC-BA9876543210",     // no closing brace
      "0123ABCD-4567-89EF-FEDC-BA9876543210}",     // no opening brace
      "{0123ABCD-4567-89EF-FEDC-BA987654321G}",    // not hex
      "{0123ABCD-4567-89EF-FEDCBA9876543210-}",    // dash misplaced
      "0123ABCD45674567-89EF-FEDC-BA9876543210",   // too long
      "{0123ABCD-4567-89EF-FEDC-BA98765432}",      // too short
      "(0123ABCD-4567-89EF-FEDC-BA9876543210)",
      "{+123ABCD-4567-89EF-FEDC-BA9876543210}",
  };
  for (const char* text : bad) {
    // Starts from a known value that is not zero, so a parser that writes some fields before it
    // meets the error is caught.
    GUID g = IID_IDispatch;
    EXPECT_FALSE(GuidFromString(text, g)) << text;
    EXPECT_EQ(g, IID_IDispatch) << text;
  }
}

namespace {
// An interface no test object implements.
struct IMissing : IUnknown {
  // Only has to differ from the IIDs that CountingObject answers to.
  static constexpr IID kIid = {0x5A1E00FF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
};
}  // namespace

TEST(ComPtr, ReferencesQueryInterfaceAndIdentity) {
  int alive = 0;
  {
    ComPtr<ITestThing> thing = MakeComObject<CountingObject>(4, &alive);
    ASSERT_TRUE(thing);
    ComPtr<ITestOther> other;
    ASSERT_EQ(thing.As(other), S_OK);
    EXPECT_EQ(other->Other(), -4);
    ComPtr<IDispatch> disp;
    ASSERT_EQ(other.As(disp), S_OK);  // base of ITestThing
    // Different interface pointers of one object are the same COM object.
    EXPECT_NE(static_cast<void*>(other.Get()), static_cast<void*>(thing.Get()));
    EXPECT_TRUE(IsSameComObject(other.Get(), thing.Get()));
    EXPECT_TRUE(IsSameComObject(disp.Get(), other.Get()));
    // Built with the same value 4, so that only identity can tell the two objects apart.
    ComPtr<ITestThing> second = MakeComObject<CountingObject>(4, &alive);
    EXPECT_FALSE(IsSameComObject(second.Get(), thing.Get()));
    EXPECT_FALSE(IsSameComObject(nullptr, thing.Get()));
    EXPECT_TRUE(IsSameComObject(nullptr, nullptr));

    ComPtr<IMissing> missing;
    EXPECT_EQ(thing.As(missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);

    // Detach empties the holder without a release, so raw carries the reference until Attach takes
    // it back. If Attach added one of its own, the object would never die and alive would not
    // return to 0.
    ITestThing* raw = thing.Detach();
    EXPECT_FALSE(thing);
    thing.Attach(raw);  // no extra reference
    ComPtr<ITestThing> copy = thing;
    EXPECT_TRUE(copy == thing);
    // Counts objects, not pointers: the one behind thing and the one behind second.
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

namespace {
// A class registered under a test CLSID.
const CLSID kTestClsid = {0x5A1E1000, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}};

// The local pointer gives up its reference on return, so the object lives on only through the one
// that QueryInterface handed to the caller. If the interface is refused, the object dies here.
HRESULT MakeTestThing(const IID& iid, void** object) {
  ComPtr<CountingObject> obj = MakeComObject<CountingObject>(11);
  return obj->QueryInterface(iid, object);
}
}  // namespace

TEST(ClassRegistry, CreateByProgIdAndUnknownNames) {
  ASSERT_EQ(RegisterComClass(kTestClsid, "Zavek.TestThing.3", "Zavek.TestThing", MakeTestThing), S_OK);
  ComPtr<ITestThing> thing;
  ASSERT_EQ(CreateInstanceByProgID("Zavek.TestThing.3", thing), S_OK);
  EXPECT_EQ(thing->Value(), 11);
  ComPtr<ITestThing> byIndependent;
  ASSERT_EQ(CreateInstanceByProgID("zavek.testthing", byIndependent), S_OK);  // any case
  // The factory runs once for each creation, so two names of one class still give two objects.
  EXPECT_FALSE(IsSameComObject(thing.Get(), byIndependent.Get()));

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Zavek.TestThing.3", &clsid), S_OK);
  EXPECT_EQ(clsid, kTestClsid);
  std::string progId;
  ASSERT_EQ(ProgIDFromCLSID(kTestClsid, &progId), S_OK);
  EXPECT_EQ(progId, "Zavek.TestThing.3");

  ComPtr<ITestThing> none;
  EXPECT_EQ(CreateInstanceByProgID("Zavek.NoSuchThing.1", none), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID("Zavek.NoSuchThing.1", &clsid), CO_E_CLASSSTRING);
  // Starts as a junk pointer to show that a failed creation sets the out-parameter to null.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(GUID_NULL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);

  ComPtr<IMissing> missing;
  // The class is found and its factory runs; the refusal comes from QueryInterface inside it.
  EXPECT_EQ(CreateInstanceByProgID("Zavek.TestThing", missing), E_NOINTERFACE);

  EXPECT_EQ(UnregisterComClass(kTestClsid), S_OK);
  // The second removal finds nothing and says so with S_FALSE, which is still a success code.
  EXPECT_EQ(UnregisterComClass(kTestClsid), S_FALSE);
  EXPECT_EQ(CreateInstanceByProgID("Zavek.TestThing.3", none), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(RegisterComClass(kTestClsid, "X", "", nullptr), E_INVALIDARG);
}

TEST(ClassRegistry, LibraryThatDoesNotLoad) {
  std::string error;
  EXPECT_EQ(LoadComClassLibrary("/nonexistent/libNothing.so", &error), E_FAIL);
  EXPECT_FALSE(error.empty());
  // A library without the registration entry loads and registers nothing.
  EXPECT_EQ(LoadComClassLibrary(std::string(ZAVEK_STAGE_DIR) + "/libzavek_com.so"), S_FALSE);
}

TEST(ConnectionPoint, SinksCalledInAdviseOrder) {
  ConnectionPoint<ITestThing> cp;
  std::vector<ComPtr<ITestThing>> sinks;
  std::vector<uint32_t> cookies;
  // Out of numeric order on purpose: calls sorted by value would give 1, 2, 3 and fail the check.
  for (int v : {3, 1, 2}) {
    sinks.push_back(MakeComObject<CountingObject>(v));
    uint32_t cookie = 0;
    ASSERT_EQ(cp.Advise(sinks.back().Get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    cookies.push_back(cookie);
  }
  std::vector<int> calls;
  cp.Fire([&](ITestThing* s) { calls.push_back(s->Value()); });
  EXPECT_EQ(calls, (std::vector<int>{3, 1, 2}));

  // A sink that unadvises a later one during the round: the later one is
  // skipped, nothing is freed under the caller.
  calls.clear();
  cp.Fire([&](ITestThing* s) {
    calls.push_back(s->Value());
    // The third cookie belongs to the sink with value 2. The first sink removes it while the round
    // is running, so the calls are 3, then 1.
    if (s->Value() == 3) cp.Unadvise(cookies[2]);
  });
  EXPECT_EQ(calls, (std::vector<int>{3, 1}));
  // Already removed during the round, so its cookie is no longer known.
  EXPECT_EQ(cp.Unadvise(cookies[2]), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp.Count(), 2u);

  // Advise through IUnknown asks for the sink interface.
  uint32_t cookie = 0;
  ComPtr<IUnknown> unk;
  ASSERT_EQ(sinks[0].As(unk), S_OK);
  // The first sink is still connected, and advising it again makes a second connection rather than
  // reusing the first: the count goes from 2 to 3.
  EXPECT_EQ(cp.AdviseUnknown(unk.Get(), &cookie), S_OK);
  EXPECT_EQ(cp.Count(), 3u);
}

TEST(ComError, CheckHrThrowsOnFailureOnly) {
  // S_FALSE is not negative, so it counts as success and is handed back unchanged.
  EXPECT_EQ(CheckHr(S_FALSE), S_FALSE);
  try {
    CheckHr(E_INVALIDARG, "Неверный аргумент");
    // Reached only if CheckHr did not throw.
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_INVALIDARG);
    EXPECT_EQ(e.MessageUtf8(), "Неверный аргумент");
    EXPECT_EQ(e.Message(), u"Неверный аргумент");
  }
  // With no message given, this code is shown as its eight hex digits.
  EXPECT_EQ(ComError(MakeHResult(0x80041234u)).MessageUtf8(), "0x80041234");
}
