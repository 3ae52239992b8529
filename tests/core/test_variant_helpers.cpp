/*
 * Checks the conversions between C++ containers and Variants that carry a SAFEARRAY, in both
 * directions. Results of the Make functions are opened again through the raw array, by DoublesOf
 * and TextsOf or in the test itself, and compared with the source. The Read functions fill a
 * target array and return the number of elements read, where 0 means that nothing in the Variant
 * could be used. Ownership is checked along the way through share and reference counts.
 */
#include <gtest/gtest.h>

#include "core/VariantHelpers.h"
#include "platform/com/SafeArray.h"

namespace {

struct P3 {
  double x, y, z;
};

// The type is tested a second time with an if because gtest's ASSERT macros cannot be used in a
// function that returns a value; without the return a wrong type would have its parray read. lb
// starts at -1 so that a failed bound query cannot pass for 0.
std::vector<double> DoublesOf(const Variant& v) {
  std::vector<double> out;
  EXPECT_EQ(v.vt, VT_ARRAY | VT_R8);
  if (v.vt != (VT_ARRAY | VT_R8)) return out;
  int32_t lb = -1;
  EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &lb), S_OK);
  EXPECT_EQ(lb, 0);
  const double* d = static_cast<const double*>(v.parray->pvData);
  out.assign(d, d + v.parray->rgsabound[0].cElements);
  return out;
}

// Null elements and empty texts both come out as u"", so nulls records which were null. It is
// appended to, not cleared; a caller that reuses it has to clear it first.
std::vector<std::u16string> TextsOf(const Variant& v, std::vector<bool>* nulls = nullptr) {
  std::vector<std::u16string> out;
  EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);
  if (v.vt != (VT_ARRAY | VT_BSTR)) return out;
  for (int32_t i = 0; i < static_cast<int32_t>(v.parray->rgsabound[0].cElements); ++i) {
    BSTR s = nullptr;
    EXPECT_EQ(SafeArrayGetElement(v.parray, &i, &s), S_OK);
    if (nulls) nulls->push_back(s == nullptr);
    out.push_back(s ? std::u16string(s, SysStringLen(s)) : u"");
    // SafeArrayGetElement hands out a copy of the string, which has to be freed here; a null one
    // is accepted.
    SysFreeString(s);
  }
  return out;
}

// A dispatch object that counts its references.
class Thing : public ComObjectBase<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const char16_t*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, uint16_t, DISPPARAMS*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

}  // namespace

TEST(VariantHelpers, PointsBecomeXyzTriples) {
  P3 a{1, 2, 3}, b{4, 5, 6};
  CCountedArray<P3*> points;
  points.AddPtr(&a);
  points.AddPtr(&b);
  EXPECT_EQ(DoublesOf(MakePointArrayVariant(points)), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // A null point cannot be read: no array rather than a crash.
  points.AddPtr(nullptr);
  EXPECT_EQ(MakePointArrayVariant(points).vt, VT_EMPTY);
}

TEST(VariantHelpers, IntsAndVariants) {
  CCountedArray<int32_t> ints;
  ints.AddInt(7);
  ints.AddInt(-3);
  Variant v = MakeIntArrayVariant(ints);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(v.parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(static_cast<int32_t*>(v.parray->pvData)[1], -3);

  EXPECT_EQ(MakeVariantArrayVariant({}).vt, VT_EMPTY);
  Variant va = MakeVariantArrayVariant({Variant(1), Variant("два")});
  ASSERT_EQ(va.vt, VT_ARRAY | VT_VARIANT);
  int32_t i = 1;
  VARIANT got;
  ASSERT_EQ(SafeArrayGetElement(va.parray, &i, &got), S_OK);
  EXPECT_EQ(Variant(got).ToUtf8(), "два");
  // got holds its own copy of the element, text included, and a plain VARIANT has no destructor to
  // free it.
  VariantClear(&got);
}

TEST(VariantHelpers, StringSources) {
  Bstr one("один"), null;
  CCountedArray<Bstr*> arr;
  arr.AddPtr(&one);
  arr.AddPtr(&null);
  // A null pointer and a Bstr without a string give the same result, a null element; neither is
  // dropped, so positions are kept.
  arr.AddPtr(nullptr);
  std::vector<bool> nulls;
  EXPECT_EQ(TextsOf(MakeStringArrayVariant(arr), &nulls), (std::vector<std::u16string>{u"один", u"", u""}));
  EXPECT_EQ(nulls, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(one.ShareCount(), 1);  // the array holds copies

  CCountedArray<Bstr*> none;
  // The empty cases differ: an empty pointer array still gives a string array with 0 elements,
  // while an empty vector gives VT_EMPTY.
  Variant empty = MakeStringArrayVariant(none);
  ASSERT_EQ(empty.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(SafeArrayElementCount(empty.parray), 0u);
  EXPECT_EQ(MakeStringVectorVariant({}).vt, VT_EMPTY);

  CNodeList list;
  list.AppendString(Bstr("G0 X0"));
  list.AppendString(Bstr());
  list.AppendString(Bstr("M30"));
  nulls.clear();
  EXPECT_EQ(TextsOf(MakeStringListVariant(list), &nulls), (std::vector<std::u16string>{u"G0 X0", u"", u"M30"}));
  EXPECT_EQ(nulls, (std::vector<bool>{false, true, false}));
  list.FreeStrings();
  EXPECT_EQ(TextsOf(MakeStringVectorVariant({Bstr("a"), Bstr("b")})), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(VariantHelpers, DispatchArraysHoldReferencesReadsBorrow) {
  ComPtr<Thing> a = MakeComObject<Thing>(), b = MakeComObject<Thing>();
  CCountedArray<IDispatch*> objects;
  objects.AddPtr(a.Get());
  objects.AddPtr(b.Get());
  CCountedArray<IDispatch*> noObjects;
  EXPECT_EQ(MakeDispatchArrayVariant(noObjects).vt, VT_EMPTY);
  {
    Variant v = MakeDispatchArrayVariant(objects);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_DISPATCH);
    // One reference is held by the ComPtr and one by the array in v. Reading adds none, so the
    // pointers in read are good only as long as something else holds the objects. When v goes at
    // the end of the block the count falls back to 1.
    EXPECT_EQ(a->RefCount(), 2u);
    {
      CCheckedArray<IDispatch*> read;
      ASSERT_EQ(ReadDispatchArrayVariant(v, read), 2);
      EXPECT_EQ(read.Items()[0], a.Get());
      EXPECT_EQ(read.Items()[1], b.Get());
      EXPECT_EQ(a->RefCount(), 2u);  // borrowed
    }
    EXPECT_EQ(a->RefCount(), 2u);  // and the target released nothing
  }
  EXPECT_EQ(a->RefCount(), 1u);

  Variant single(static_cast<IDispatch*>(a.Get()));
  CCheckedArray<IDispatch*> one;
  ASSERT_EQ(ReadDispatchArrayVariant(single, one), 1);
  EXPECT_EQ(one.Items()[0], a.Get());
  EXPECT_EQ(ReadDispatchArrayVariant(Variant(1.0), one), 0);
}

TEST(VariantHelpers, ReadDoubleArrayCases) {
  CCheckedArray<double> target;

  // Lower bound 1, three elements: all three.
  Variant lb1;
  // The array is indexed 1 to 3 but the target from 0, so element 1 (10.0) must land in At(0) and
  // element 3 (30.0) in At(2).
  lb1.AttachArray(SafeArrayCreateVector(VT_R8, 1, 3));
  for (int32_t i = 1; i <= 3; ++i) {
    double v = i * 10.0;
    ASSERT_EQ(SafeArrayPutElement(lb1.parray, &i, &v), S_OK);
  }
  ASSERT_EQ(ReadDoubleArrayVariant(lb1, target), 3);
  EXPECT_EQ(target.Size(), 3);
  EXPECT_EQ(*target.At(0), 10.0);
  EXPECT_EQ(*target.At(2), 30.0);
  EXPECT_EQ(lb1.parray->cLocks, 0u);  // held open only for the copy

  // Single value.
  ASSERT_EQ(ReadDoubleArrayVariant(Variant(2.5), target), 1);
  EXPECT_EQ(target.Size(), 1);
  EXPECT_EQ(*target.At(0), 2.5);

  // Nothing read, target unchanged.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  Variant twoD;
  twoD.AttachArray(SafeArrayCreate(VT_R8, 2, bounds));
  Variant emptyArray;
  emptyArray.AttachArray(SafeArrayCreateVector(VT_R8, 0, 0));
  Variant ints;
  ints.AttachArray(SafeArrayCreateVector(VT_I4, 0, 2));
  Variant nullArray;
  nullArray.vt = VT_ARRAY | VT_R8;  // no array at all
  const Variant* others[] = {&twoD, &emptyArray, &ints, &nullArray};
  for (const Variant* other : others) {
    EXPECT_EQ(ReadDoubleArrayVariant(*other, target), 0);
    EXPECT_EQ(target.Size(), 1);
  }
  // Text is not parsed as a number, even when it looks like one.
  EXPECT_EQ(ReadDoubleArrayVariant(Variant("2.5"), target), 0);
  EXPECT_EQ(ReadDoubleArrayVariant(Variant(), target), 0);
  EXPECT_EQ(*target.At(0), 2.5);
}
