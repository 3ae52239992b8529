/*
 * Packs containers into one-dimensional SAFEARRAYs and unpacks them again. Numbers are copied as
 * one memory block, while texts, objects and nested VARIANTs go in one element at a time, so that
 * the array gets its own copy or reference. The text functions first gather plain BSTR pointers
 * and then share one builder. Both readers go through one template, which takes an array or a
 * single value of the same type.
 */
#include "core/VariantHelpers.h"

#include <climits>
#include <cstring>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"

namespace {

// A vector of count elements of type vt with lower bound 0, held by the
// result VARIANT; false (result VT_EMPTY) when it cannot be made.
bool MakeVector(Variant& result, VARTYPE vt, size_t count) {
  result.Clear();
  // The API takes a 32-bit count; a larger one would be cut by the cast and give an array shorter
  // than the source.
  if (count > UINT32_MAX) return false;
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<uint32_t>(count));
  if (!array) return false;
  result.AttachArray(array);
  return true;
}

// A vector of numbers copied from memory: not zeroed before the copy.
bool MakeVectorFrom(Variant& result, VARTYPE vt, const void* values, size_t count, size_t elementBytes) {
  result.Clear();
  if (count > UINT32_MAX) return false;
  SAFEARRAY* array = SafeArrayCreateVectorUnset(vt, 0, static_cast<uint32_t>(count));
  if (!array) return false;
  // A byte copy is enough because the callers pass only double and int32_t elements. An empty
  // vector may have a null data pointer, so memcpy is not called for it.
  if (count > 0) std::memcpy(array->pvData, values, count * elementBytes);
  result.AttachArray(array);
  return true;
}

void Put(Variant& result, size_t index, void* value) {
  int32_t i = static_cast<int32_t>(index);
  // SafeArrayPutElement copies a BSTR or VARIANT and adds a reference to an object. For texts and
  // objects value is the pointer itself, for VT_VARIANT the address of the VARIANT.
  CheckHr(SafeArrayPutElement(result.parray, &i, value));
}

Variant MakeTextArray(const std::vector<BSTR>& texts) {
  Variant result;
  if (!MakeVector(result, VT_BSTR, texts.size())) return result;
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i]) Put(result, i, texts[i]);  // null texts stay null elements
  return result;
}

BSTR TextOf(const Bstr* holder) { return holder ? holder->GetBSTR() : nullptr; }

// The one-dimensional array of element type vt that value holds, and its
// element count; null when value holds no such array or it is empty.
SAFEARRAY* VectorOf(const VARIANT& value, VARTYPE vt, int& count) {
  // The type must match exactly: nothing is converted, and an array passed with VT_BYREF is
  // refused.
  if (value.vt != (VT_ARRAY | vt) || !value.parray) return nullptr;
  SAFEARRAY* array = value.parray;
  if (SafeArrayGetDim(array) != 1) return nullptr;
  uint32_t n = array->rgsabound[0].cElements;
  if (n == 0 || n > INT_MAX) return nullptr;
  count = static_cast<int>(n);
  return array;
}

template <class T>
int ReadVector(const VARIANT& value, VARTYPE vt, T single, CCheckedArray<T>& target) {
  int count = 0;
  if (SAFEARRAY* array = VectorOf(value, vt, count)) {
    CCheckedArray<T> items;
    items.Create(count);  // before the array is held open: may throw
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return 0;
    if (data) std::memcpy(items.Items(), data, sizeof(T) * static_cast<size_t>(count));
    SafeArrayUnaccessData(array);
    if (!data) return 0;
    // Replaced only after the copy is complete, so an array that cannot be opened leaves the old
    // contents in place.
    target = std::move(items);
    return count;
  }
  if (value.vt == vt) {
    target.Create(1);
    *target.At(0) = single;
    return 1;
  }
  return 0;
}

}  // namespace

Variant MakeDoubleArrayVariant(const std::vector<double>& values) {
  Variant result;
  MakeVectorFrom(result, VT_R8, values.data(), values.size(), sizeof(double));
  return result;
}

Variant MakeIntArrayVariant(const CCountedArray<int32_t>& values) {
  Variant result;
  MakeVectorFrom(result, VT_I4, values.Items(), values.Count(), sizeof(int32_t));
  return result;
}

Variant MakeIntArrayVariant(const std::vector<int32_t>& values) {
  Variant result;
  MakeVectorFrom(result, VT_I4, values.data(), values.size(), sizeof(int32_t));
  return result;
}

Variant MakeVariantArrayVariant(const std::vector<Variant>& values) {
  Variant result;
  if (values.empty() || !MakeVector(result, VT_VARIANT, values.size())) return result;
  // The cast only satisfies the void* parameter; the source element is read, not changed.
  for (size_t i = 0; i < values.size(); ++i) Put(result, i, const_cast<Variant*>(&values[i]));
  return result;
}

Variant MakeStringArrayVariant(const CCountedArray<Bstr*>& texts) {
  std::vector<BSTR> raw;
  raw.reserve(texts.Count());
  // Null holders are kept as null entries, so each text has the same index in the array as in the
  // source.
  for (uint32_t i = 0; i < texts.Count(); ++i) raw.push_back(TextOf(texts[i]));
  return MakeTextArray(raw);
}

Variant MakeStringListVariant(const CNodeList& texts) {
  std::vector<BSTR> raw;
  raw.reserve(static_cast<size_t>(texts.Count()));
  for (CNode* node = texts.Head(); node; node = node->next) raw.push_back(node->String().GetBSTR());
  return MakeTextArray(raw);
}

Variant MakeStringVectorVariant(const std::vector<Bstr>& texts) {
  // Needed because MakeTextArray would turn an empty vector into an array of zero elements.
  if (texts.empty()) return Variant();
  std::vector<BSTR> raw;
  raw.reserve(texts.size());
  for (const Bstr& text : texts) raw.push_back(text.GetBSTR());
  return MakeTextArray(raw);
}

Variant MakeDispatchArrayVariantOf(const std::vector<IDispatch*>& objects) {
  Variant result;
  if (objects.empty() || !MakeVector(result, VT_DISPATCH, objects.size())) return result;
  // The new array starts zeroed, so a skipped null stays null and the objects after it keep their
  // index.
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]) Put(result, i, objects[i]);
  return result;
}

int ReadDoubleArrayVariant(const VARIANT& value, CCheckedArray<double>& target) {
  // The union member is read only when the tag names it. The 0.0 is never stored, because
  // ReadVector uses the single value only when the type is VT_R8.
  return ReadVector<double>(value, VT_R8, value.vt == VT_R8 ? value.dblVal : 0.0, target);
}

int ReadDispatchArrayVariant(const VARIANT& value, CCheckedArray<IDispatch*>& target) {
  return ReadVector<IDispatch*>(value, VT_DISPATCH, value.vt == VT_DISPATCH ? value.pdispVal : nullptr,
                                target);
}
