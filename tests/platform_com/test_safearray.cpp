/*
 * Checks the SAFEARRAY calls: bounds and indexes, lock counting, ownership of elements, and arrays
 * laid over memory that belongs to the caller. The usual path is to create an array, put and get
 * elements through a pointer to the index, and destroy it. The result of the destroy is checked as
 * well, because a locked array refuses it. The reference counts of a CountingObject show who owns
 * an object element.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/SafeArray.h"
#include "tests/platform_com/CountingObject.h"

TEST(SafeArray, BoundsWithLowerBoundOneAndBadIndex) {
  // The arguments are the type, the lower bound and the count, so the valid indexes are 1 to 3.
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 1, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  int32_t lb = 0, ub = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  // Dimensions are numbered from 1, so both 2 and 0 miss in an array with one dimension.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(a, 0, &lb), DISP_E_BADINDEX);
  for (int32_t i = 1; i <= 3; ++i) {
    double v = i * 1.5;
    ASSERT_EQ(SafeArrayPutElement(a, &i, &v), S_OK);
  }
  double v = 9;
  // One below, one above and a negative index; 0 would be valid only if the lower bound were
  // ignored.
  for (int32_t bad : {0, 4, -1}) {
    EXPECT_EQ(SafeArrayPutElement(a, &bad, &v), DISP_E_BADINDEX) << bad;
    EXPECT_EQ(SafeArrayGetElement(a, &bad, &v), DISP_E_BADINDEX) << bad;
  }
  int32_t first = 1;
  ASSERT_EQ(SafeArrayGetElement(a, &first, &v), S_OK);
  EXPECT_EQ(v, 1.5);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(static_cast<double*>(data)[2], 4.5);  // element 3 is the third slot
  // Access takes a lock, so it must be paired with this call before the destroy below can succeed.
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  VARTYPE vt = VT_EMPTY;
  ASSERT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_R8);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, EmptyAndUnsupported) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(a, nullptr);
  int32_t ub = 7;
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  // The upper bound is lower bound plus count minus one: 0 + 0 - 1 = -1.
  EXPECT_EQ(ub, -1);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, nullptr), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

// An array left unset is only made of numbers: texts, objects and VARIANTs
// would be freed from whatever the memory held.
TEST(SafeArray, UnsetVectorsAreNumbersOnly) {
  for (VARTYPE vt : {VT_BSTR, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT, VT_DECIMAL})
    EXPECT_EQ(SafeArrayCreateVectorUnset(vt, 0, 4), nullptr) << vt;
  SAFEARRAY* a = SafeArrayCreateVectorUnset(VT_I4, 1, 3);
  ASSERT_NE(a, nullptr);
  int32_t lb = 0, ub = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
  // Each slot is written before one is read, since the array was created without set values.
  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(SafeArrayPutElement(a, &i, &i), S_OK);
  int32_t at = 3, v = 0;
  ASSERT_EQ(SafeArrayGetElement(a, &at, &v), S_OK);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  SAFEARRAY* empty = SafeArrayCreateVectorUnset(VT_R8, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

// An array over the caller's memory reads it in place, leaves it alone when
// destroyed, and its copies own their elements.
TEST(SafeArray, VectorOverCallersMemory) {
  for (VARTYPE vt : {VT_BSTR, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT, VT_DECIMAL})
    EXPECT_EQ(SafeArrayCreateVectorOver(vt, 0, 1, &vt), nullptr) << vt;
  EXPECT_EQ(SafeArrayCreateVectorOver(VT_R8, 0, 2, nullptr), nullptr);
  // The leading 9 stays outside the array, which starts at the second value, so array index 2 is
  // values[3].
  std::vector<double> values{9, 1.5, 2.5, 3.5};
  Variant copy;
  {
    Variant over;
    over.AttachArray(SafeArrayCreateVectorOver(VT_R8, 0, 3, values.data() + 1));  // not a block of the heap
    ASSERT_EQ(over.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(SafeArrayElementCount(over.parray), 3u);
    int32_t at = 2;
    double v = 0;
    ASSERT_EQ(SafeArrayGetElement(over.parray, &at, &v), S_OK);
    EXPECT_EQ(v, 3.5);
    // Copied before values[3] changes: the copy keeps 3.5, while the array over the vector reads
    // 7.
    copy = over;
    values[3] = 7;
    ASSERT_EQ(SafeArrayGetElement(over.parray, &at, &v), S_OK);
    EXPECT_EQ(v, 7);
  }
  // The array over the vector is destroyed by now, and the vector still holds its values, with the
  // one change made above.
  EXPECT_EQ(values, (std::vector<double>{9, 1.5, 2.5, 7}));
  ASSERT_EQ(copy.vt, VT_ARRAY | VT_R8);
  int32_t at = 2;
  double v = 0;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &at, &v), S_OK);
  EXPECT_EQ(v, 3.5);
  // Set over other memory; only while unlocked, and never an array that owns its elements.
  int32_t first[2] = {1, 2}, second[3] = {4, 5, 6};
  SAFEARRAY* a = SafeArrayCreateVectorOver(VT_I4, 0, 2, first);
  ASSERT_NE(a, nullptr);
  // The count changes along with the memory, so index 2 becomes valid and reads second[2], which
  // is 6.
  ASSERT_EQ(SafeArraySetVectorOver(a, 3, second), S_OK);
  int32_t last = 2, n = 0;
  ASSERT_EQ(SafeArrayGetElement(a, &last, &n), S_OK);
  EXPECT_EQ(n, 6);
  // Null memory is refused for a count of 1 but accepted further down for a count of 0.
  EXPECT_EQ(SafeArraySetVectorOver(a, 1, nullptr), E_INVALIDARG);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(SafeArraySetVectorOver(a, 2, first), DISP_E_ARRAYISLOCKED);
  // Access hands out the caller's own memory, not a copy.
  EXPECT_EQ(data, second);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  ASSERT_EQ(SafeArraySetVectorOver(a, 0, nullptr), S_OK);
  EXPECT_EQ(SafeArrayElementCount(a), 0u);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  // Both buffers are still readable and unchanged after the destroy: 2 + 6 = 8.
  EXPECT_EQ(first[1] + second[2], 8);
  SAFEARRAY* owning = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_EQ(SafeArraySetVectorOver(owning, 2, first), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(owning), S_OK);
}

TEST(SafeArray, LockCountingAndDestroyWhileLocked) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  ASSERT_EQ(SafeArrayLock(a), S_OK);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);  // second lock
  // A refused destroy must leave the array whole, because the calls that follow still use it.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);  // still locked once
  ASSERT_EQ(SafeArrayUnlock(a), S_OK);
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, ElementsOwnTheirTextsAndReferences) {
  int alive = 0;
  {
    ComPtr<CountingObject> obj = MakeComObject<CountingObject>(3, &alive);
    SAFEARRAY* a = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
    int32_t i = 0;
    IDispatch* d = obj.Get();
    // An object element is passed as the interface pointer itself, not as the address of a
    // variable, unlike the numbers above.
    ASSERT_EQ(SafeArrayPutElement(a, &i, d), S_OK);
    // One reference is held by obj and one by the array slot.
    EXPECT_EQ(obj->RefCount(), 2u);
    ASSERT_EQ(SafeArrayPutElement(a, &i, d), S_OK);  // replaces: old released
    EXPECT_EQ(obj->RefCount(), 2u);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    EXPECT_EQ(obj->RefCount(), 3u);
    IDispatch* got = nullptr;
    // The caller gets a reference of its own: obj, the two arrays and got make 4. It has to be
    // released by hand.
    ASSERT_EQ(SafeArrayGetElement(copy, &i, &got), S_OK);
    EXPECT_EQ(got, d);
    EXPECT_EQ(obj->RefCount(), 4u);
    got->Release();
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(obj->RefCount(), 1u);
  }
  EXPECT_EQ(alive, 0);

  SAFEARRAY* v = SafeArrayCreateVector(VT_VARIANT, 1, 1);
  int32_t one = 1;
  Variant text("x");
  ASSERT_EQ(SafeArrayPutElement(v, &one, &text), S_OK);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(v, &one, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  // The text came out as a copy, so out needs its own VariantClear, while text frees its string
  // itself.
  EXPECT_NE(out.bstrVal, text.bstrVal);
  VariantClear(&out);
  EXPECT_EQ(SafeArrayDestroy(v), S_OK);
}

TEST(SafeArray, TwoDimensionsAreStoredAndIndexed) {
  // Each bound is a count, then a lower bound: the first index runs from 0 to 1, the second from 1
  // to 3.
  SAFEARRAYBOUND b[2] = {{2, 0}, {3, 1}};
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 2u);
  int32_t ub = 0;
  ASSERT_EQ(SafeArrayGetUBound(a, 2, &ub), S_OK);
  EXPECT_EQ(ub, 3);
  int32_t idx[2] = {1, 3};
  int32_t v = 42;
  ASSERT_EQ(SafeArrayPutElement(a, idx, &v), S_OK);
  int32_t bad[2] = {2, 1};
  EXPECT_EQ(SafeArrayPutElement(a, bad, &v), DISP_E_BADINDEX);
  // Index {1, 3} is the last in both dimensions, so it lands in slot 5 whichever dimension varies
  // fastest: 1 + 2 * 2 or 1 * 3 + 2.
  EXPECT_EQ(static_cast<int32_t*>(a->pvData)[5], 42);  // last of 2 x 3
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}
