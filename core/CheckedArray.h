#pragma once
// CCheckedArray: a fixed-size array whose creation and every index are
// checked; faults throw Exception. Item kinds: 8-byte values (doubles and
// plain pointers) and nested arrays of 8-byte values. Items are zero when made.
#include "core/Exception.h"

#include <string>
#include <type_traits>

namespace checked_array_detail {
[[noreturn]] void ThrowCannotCreate();
[[noreturn]] void ThrowBadIndex(int i, int size, int itemSize);
} // namespace checked_array_detail

template <class T>
class CCheckedArray {
public:
    CCheckedArray() = default;
    ~CCheckedArray() { Release(); }
    CCheckedArray(const CCheckedArray&) = delete;
    CCheckedArray& operator=(const CCheckedArray&) = delete;
    CCheckedArray(CCheckedArray&& o) noexcept : m_items(o.m_items), m_size(o.m_size)
    {
        o.m_items = nullptr;
        o.m_size = 0;
    }
    CCheckedArray& operator=(CCheckedArray&& o) noexcept
    {
        if (this != &o) {
            Release();
            m_items = o.m_items;
            m_size = o.m_size;
            o.m_items = nullptr;
            o.m_size = 0;
        }
        return *this;
    }

    int Size() const { return m_size; }
    T* Items() { return m_items; }

    // Drops the old items and makes n new ones (zero / empty). n <= 0 throws
    // Exception "Cannot create array!\n(operation new failed)" and leaves the
    // array empty.
    void Create(int n)
    {
        Release();
        if (n <= 0)
            checked_array_detail::ThrowCannotCreate();
        m_items = new T[size_t(n)]();
        m_size = n;
    }

    // Address of item i; i outside 0..Size()-1 throws Exception
    // "Invalid index of array\ni=%d N=%d\nSize of struct=%d".
    T* At(int i)
    {
        if (i < 0 || i >= m_size)
            checked_array_detail::ThrowBadIndex(i, m_size, int(sizeof(T)));
        return &m_items[i];
    }
    const T* At(int i) const { return const_cast<CCheckedArray*>(this)->At(i); }

    // Frees the items; the array is empty afterwards.
    void Free() { Release(); }
    // Frees every nested array, then the items.
    void FreeArrays()
    {
        for (int i = 0; i < m_size; ++i)
            m_items[i].Free();
        Release();
    }

private:
    void Release()
    {
        delete[] m_items;
        m_items = nullptr;
        m_size = 0;
    }

    T* m_items = nullptr;
    int m_size = 0;
};
