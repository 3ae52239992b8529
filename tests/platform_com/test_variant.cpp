/*
 * Checks copying, clearing and conversion of VARIANT values, through both the raw calls and the
 * Variant class. Copies are tested for ownership: texts and arrays are duplicated, objects gain a
 * reference. Conversions run from a table in which each row gives a source, a target type and the
 * expected code and value. The last tests cover flags, conversion in place, objects, and the
 * errors that the class throws as ComError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "tests/platform_com/CountingObject.h"

namespace {

// These short makers keep the table rows readable. The type of the parameter picks the Variant
// constructor, so the same digits can be an int, an unsigned or a double.
Variant Text(const char* utf8) { return Variant(utf8); }

Variant I4(int32_t v) { return Variant(v); }

Variant Dbl(double v) { return Variant(v); }

Variant Ui4(uint32_t v) { return Variant(v); }

Variant Bool(bool v) { return Variant(v); }

}  // namespace

TEST(VariantCopy, TextIsCopiedObjectGainsReferenceClearReleases) {
  int alive = 0;
  {
    ComPtr<CountingObject> obj = MakeComObject<CountingObject>(7, &alive);
    ITestThing* thing = obj.Get();
    Variant a(static_cast<IDispatch*>(thing));
    EXPECT_EQ(obj->RefCount(), 2u);
    Variant b = a;
    EXPECT_EQ(obj->RefCount(), 3u);
    b.Clear();
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(obj->RefCount(), 2u);

    VARIANT raw;
    // A plain VARIANT has no constructor, and VariantCopy first frees what its target holds, so
    // raw must be made empty before the copy.
    VariantInit(&raw);
    ASSERT_EQ(VariantCopy(&raw, &a), S_OK);
    EXPECT_EQ(obj->RefCount(), 3u);
    EXPECT_EQ(VariantClear(&raw), S_OK);
    EXPECT_EQ(obj->RefCount(), 2u);

    Variant t("текст");
    Variant u = t;
    // Each Variant owns its text outright, unlike copies of a Bstr, which share one buffer.
    EXPECT_NE(t.bstrVal, u.bstrVal);
    EXPECT_EQ(u.ToUtf8(), "текст");
    // Copying onto a value frees the old value first (ASan sees a leak otherwise).
    ASSERT_EQ(VariantCopy(&u, &a), S_OK);
    EXPECT_EQ(u.vt, VT_DISPATCH);
    // The text in u gave way to the object, which is now held by obj, a and u.
    EXPECT_EQ(obj->RefCount(), 3u);
  }
  EXPECT_EQ(alive, 0);
}

TEST(VariantCopy, ArraysAreDeepCopies) {
  Variant a;
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  int32_t i = 1;
  BSTR s = SysAllocString(u"two");
  ASSERT_EQ(SafeArrayPutElement(sa, &i, s), S_OK);
  // The put made its own copy of the text, so s is still the test's to free. The array itself goes
  // to a, which destroys it.
  SysFreeString(s);
  a.AttachArray(sa);
  EXPECT_EQ(a.vt, VT_ARRAY | VT_BSTR);
  Variant b = a;
  // Two Variants with one array would both destroy it, so the test stops here if the pointers
  // match.
  ASSERT_NE(b.parray, a.parray);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(b.parray, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"two");
  SysFreeString(got);
}

TEST(VariantClear, RefusesLockedArray) {
  Variant a;
  a.AttachArray(SafeArrayCreateVector(VT_I4, 0, 3));
  ASSERT_EQ(SafeArrayLock(a.parray), S_OK);
  EXPECT_EQ(VariantClear(&a), DISP_E_ARRAYISLOCKED);
  // The refused clear leaves type and array in place, so the lock can still be undone through a
  // and the second clear succeeds.
  EXPECT_EQ(a.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(SafeArrayUnlock(a.parray), S_OK);
  EXPECT_EQ(VariantClear(&a), S_OK);
}

// One conversion: source, target type, expected result (or failure).
struct ChangeCase {
  const char* name;
  Variant source;
  VARTYPE target;
  HRESULT hr;
  // Not looked at when hr is a failure; those rows leave it empty.
  Variant expected;
};

TEST(VariantChangeType, TableOfConversions) {
  const double big = 1e300;
  // Rules behind the rows: the whole text must be a number, with spaces around it allowed, so
  // "12abc" and "3,25" are mismatches. A number that is read but does not fit is an overflow
  // instead, as 3000000000 is for VT_I4. True is -1 as a number. Halves round to the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  std::vector<ChangeCase> cases = {
      {"int to text", I4(-42), VT_BSTR, S_OK, Text("-42")},
      {"uint to text", Ui4(4000000000u), VT_BSTR, S_OK, Text("4000000000")},
      {"double to text uses point", Dbl(2.5), VT_BSTR, S_OK, Text("2.5")},
      {"double shortest round trip", Dbl(0.1), VT_BSTR, S_OK, Text("0.1")},
      {"double needs 17 digits", Dbl(0.1 + 0.2), VT_BSTR, S_OK, Text("0.30000000000000004")},
      {"whole double", Dbl(100.0), VT_BSTR, S_OK, Text("100")},
      {"small double", Dbl(1e-7), VT_BSTR, S_OK, Text("1e-07")},
      {"large whole double", Dbl(123456789012.0), VT_BSTR, S_OK, Text("123456789012")},
      {"huge double", Dbl(1e20), VT_BSTR, S_OK, Text("1e+20")},
      {"negative fraction", Dbl(-0.0625), VT_BSTR, S_OK, Text("-0.0625")},
      {"true to text", Bool(true), VT_BSTR, S_OK, Text("-1")},
      {"false to text", Bool(false), VT_BSTR, S_OK, Text("0")},
      {"empty to text", Variant(), VT_BSTR, S_OK, Text("")},
      {"text to double with point", Text("  3.25 "), VT_R8, S_OK, Dbl(3.25)},
      {"text exponent", Text("1e3"), VT_R8, S_OK, Dbl(1000.0)},
      {"text with comma", Text("3,25"), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
      {"text not a number", Text("abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"number then junk", Text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"empty text", Text(""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"text inf", Text("inf"), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
      {"text to int", Text("-17"), VT_I4, S_OK, I4(-17)},
      {"text to int overflow", Text("3000000000"), VT_I4, DISP_E_OVERFLOW, Variant()},
      {"text to uint", Text("3000000000"), VT_UI4, S_OK, Ui4(3000000000u)},
      {"text negative to uint", Text("-1"), VT_UI4, DISP_E_OVERFLOW, Variant()},
      {"text True", Text("True"), VT_BOOL, S_OK, Bool(true)},
      {"text false any case", Text("fALSE"), VT_BOOL, S_OK, Bool(false)},
      {"text -1 to bool", Text("-1"), VT_BOOL, S_OK, Bool(true)},
      {"text 0 to bool", Text("0"), VT_BOOL, S_OK, Bool(false)},
      {"text True to int", Text("True"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"double rounds half to even down", Dbl(2.5), VT_I4, S_OK, I4(2)},
      {"double rounds half to even up", Dbl(3.5), VT_I4, S_OK, I4(4)},
      {"double rounds negative", Dbl(-2.6), VT_I4, S_OK, I4(-3)},
      {"double overflow", Dbl(big), VT_I4, DISP_E_OVERFLOW, Variant()},
      {"double nan", Dbl(std::numeric_limits<double>::quiet_NaN()), VT_I4, DISP_E_OVERFLOW, Variant()},
      {"int max to uint ok", I4(2147483647), VT_UI4, S_OK, Ui4(2147483647u)},
      {"negative int to uint", I4(-1), VT_UI4, DISP_E_OVERFLOW, Variant()},
      {"big uint to int", Ui4(4000000000u), VT_I4, DISP_E_OVERFLOW, Variant()},
      {"int to bool", I4(5), VT_BOOL, S_OK, Bool(true)},
      {"bool to int", Bool(true), VT_I4, S_OK, I4(-1)},
      {"bool to double", Bool(true), VT_R8, S_OK, Dbl(-1.0)},
      {"int to double", I4(7), VT_R8, S_OK, Dbl(7.0)},
      {"empty to int", Variant(), VT_I4, S_OK, I4(0)},
  };
  for (ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A known value to start from, so that a failed conversion can be shown to leave the target
    // alone.
    Variant out(123);
    HRESULT hr = VariantChangeType(&out, &c.source, 0, c.target);
    EXPECT_EQ(hr, c.hr);
    if (FAILED(c.hr)) {
      EXPECT_EQ(out.vt, VT_I4);  // unchanged on failure
      EXPECT_EQ(out.lVal, 123);
      continue;
    }
    // Stops the test on a wrong type, because the switch below would otherwise read the wrong
    // member of the union.
    ASSERT_EQ(out.vt, c.expected.vt);
    switch (out.vt) {
      case VT_BSTR: EXPECT_EQ(out.ToUtf8(), c.expected.ToUtf8()); break;
      // Compared exactly: the doubles expected in the table, such as 3.25 and 1000, have no
      // rounding error.
      case VT_R8: EXPECT_EQ(out.dblVal, c.expected.dblVal); break;
      case VT_BOOL: EXPECT_EQ(out.boolVal, c.expected.boolVal); break;
      // Takes the VT_I4 and VT_UI4 rows; both are 32 bits in the same place, so comparing lVal is
      // enough for either.
      default: EXPECT_EQ(out.lVal, c.expected.lVal); break;
    }
  }
}

TEST(VariantChangeType, IntTypesAndFlags) {
  Variant v(true);
  Variant out;
  // The flag turns the text into a word; without it the table expects "-1" for the same value.
  ASSERT_EQ(VariantChangeType(&out, &v, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(out.ToUtf8(), "True");
  Variant i(-5);
  ASSERT_EQ(VariantChangeType(&out, &i, 0, VT_INT), S_OK);
  EXPECT_EQ(out.vt, VT_INT);
  EXPECT_EQ(out.intVal, -5);
  ASSERT_EQ(VariantChangeType(&out, &i, 0, VT_UINT), DISP_E_OVERFLOW);
  // In place, and round trip of an awkward double through text.
  Variant d(1.0 / 3.0);
  // Source and target are the same Variant here. One third comes back equal only if the text
  // carries enough digits, which a text cut to six digits would not.
  ASSERT_EQ(d.ChangeType(VT_BSTR), S_OK);
  ASSERT_EQ(d.ChangeType(VT_R8), S_OK);
  EXPECT_EQ(d.dblVal, 1.0 / 3.0);
  // Objects do not become numbers.
  int alive = 0;
  {
    // The ComPtr is a temporary that ends with this statement, so from here on o alone keeps the
    // object alive.
    Variant o(static_cast<IDispatch*>(MakeComObject<CountingObject>(1, &alive).Get()));
    EXPECT_EQ(VariantChangeType(&out, &o, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&out, &o, 0, VT_UNKNOWN), S_OK);
    // The two pointers have different interface types, so identity is compared rather than the
    // addresses.
    EXPECT_TRUE(IsSameComObject(out.punkVal, o.pdispVal));
    // out is declared outside this block and would still hold its reference at the check below,
    // leaving alive at 1.
    out.Clear();
  }
  EXPECT_EQ(alive, 0);
}

TEST(VariantClass, AccessorsAndErrors) {
  EXPECT_EQ(Variant("12").ToInt(), 12);
  EXPECT_DOUBLE_EQ(Variant("0.5").ToDouble(), 0.5);
  EXPECT_TRUE(Variant(-1).ToBool());
  EXPECT_EQ(Variant(2.0).ToBstr(), "2");
  try {
    Variant("x").ToInt();
    FAIL() << "no exception";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    // With no message given, what() is the name of the code.
    EXPECT_STREQ(e.what(), "DISP_E_TYPEMISMATCH");
  }
  // Above 4294967295, so no 32-bit integer can hold it; the constructor throws rather than cut the
  // value.
  EXPECT_THROW(Variant(5000000000L), ComError);
  EXPECT_THROW(Variant(1).ToDispatch(), ComError);
  // An empty Variant counts as no object and gives null, whereas the number above throws.
  EXPECT_EQ(Variant().ToDispatch(), nullptr);
  // A null text is still a text: the type is VT_BSTR with a null pointer, not VT_EMPTY.
  Variant null(Bstr{});
  EXPECT_EQ(null.vt, VT_BSTR);
  EXPECT_EQ(null.bstrVal, nullptr);
  Variant moved = std::move(null);
  // The move resets its source to empty, so only moved answers for the value afterwards.
  EXPECT_EQ(null.vt, VT_EMPTY);
  EXPECT_EQ(moved.vt, VT_BSTR);
}
