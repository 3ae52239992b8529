#pragma once
// Moving the program's own containers into OLE Automation VARIANTs holding
// one-dimensional SAFEARRAYs (lower bound 0), and reading such VARIANTs back.
// This is the only place where the program builds or reads SAFEARRAYs.
#include <cstdint>
#include <vector>

#include "core/CheckedArray.h"
#include "core/CountedArray.h"
#include "core/NodeList.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

// The output functions return a VARIANT that owns its array, copies of all
// texts and one reference on every object; the sources are not changed.
// A failed array allocation gives VT_EMPTY; a failed copy of an element into
// the array throws ComError with the failed result.

// VT_ARRAY|VT_R8 from raw doubles (the core of the point arrays).
Variant MakeDoubleArrayVariant(const std::vector<double>& values);

// VT_ARRAY|VT_R8 with 3 x count doubles: x, y, z of each point in order.
// Point is any record with double members x, y, z. VT_EMPTY when the array
// cannot be made, and when an item of the array is a null pointer.
template <class Point>
Variant MakePointArrayVariant(const CCountedArray<Point*>& points) {
  std::vector<double> values;
  values.reserve(size_t{points.Count()} * 3);
  for (uint32_t i = 0; i < points.Count(); ++i) {
    const Point* p = points[i];
    if (!p) return Variant();
    values.push_back(p->x);
    values.push_back(p->y);
    values.push_back(p->z);
  }
  return MakeDoubleArrayVariant(values);
}

// VT_ARRAY|VT_I4 with the ints in order.
Variant MakeIntArrayVariant(const CCountedArray<int32_t>& values);
Variant MakeIntArrayVariant(const std::vector<int32_t>& values);

// VT_ARRAY|VT_VARIANT with copies of the values; VT_EMPTY for an empty vector.
Variant MakeVariantArrayVariant(const std::vector<Variant>& values);

// VT_ARRAY|VT_BSTR with copies of the texts in order; a null pointer or a
// null holder gives a null element. An empty source gives an empty array.
Variant MakeStringArrayVariant(const CCountedArray<Bstr*>& texts);
// The same from a string list (nodes made by AppendString), in list order.
Variant MakeStringListVariant(const CNodeList& texts);
// The same from a vector; VT_EMPTY for an empty vector.
Variant MakeStringVectorVariant(const std::vector<Bstr>& texts);

// VT_ARRAY|VT_DISPATCH holding the objects (each gains the reference the
// array holds; a null pointer stays null); VT_EMPTY for an empty array.
Variant MakeDispatchArrayVariantOf(const std::vector<IDispatch*>& objects);
template <class T>
Variant MakeDispatchArrayVariant(const CCountedArray<T*>& objects) {
  std::vector<IDispatch*> items;
  items.reserve(objects.Count());
  for (uint32_t i = 0; i < objects.Count(); ++i) items.push_back(static_cast<IDispatch*>(objects[i]));
  return MakeDispatchArrayVariantOf(items);
}

// Reads the doubles of a VARIANT into target and returns their count:
//  - VT_ARRAY|VT_R8 of exactly one dimension (any lower bound) with at least
//    one element: target is made with the element count and gets them all;
//  - a single VT_R8: target is made with one item, the value;
//  - anything else (other types, other dimensions, empty arrays): 0, target
//    unchanged.
int ReadDoubleArrayVariant(const VARIANT& value, CCheckedArray<double>& target);

// The same for VT_ARRAY|VT_DISPATCH and a single VT_DISPATCH.
// The pointers are BORROWED from the VARIANT: no reference is added, the
// target must never release them (it is an array of plain pointers, which
// releases nothing), and they may be used only while the VARIANT lives.
int ReadDispatchArrayVariant(const VARIANT& value, CCheckedArray<IDispatch*>& target);
