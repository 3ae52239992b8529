#pragma once
// CCountedArray: a growable array of plain records appended one by one. When
// an append finds it full, the capacity grows by the growth step (a step of 0
// counts as 1). The array never owns what pointer items point to.
#include <cstdint>
#include <cstring>
#include <type_traits>

// Point record of the plane operations: x, y, then an 8-byte value and an
// 8-byte tag (0 from the intersections; path elements keep their tag here).
struct CountedPoint {
    double x = 0;
    double y = 0;
    std::int64_t value = 0;
    std::int64_t tag = 0;
};
static_assert(sizeof(CountedPoint) == 32);

// Spatial point record: x, y, z, a 32-bit tag (index or colour) and one
// further 8-byte value (an element pointer or 0).
struct CountedPoint3D {
    double x = 0;
    double y = 0;
    double z = 0;
    std::int32_t tag = 0;
    std::int32_t reserved = 0;
    std::uint64_t value = 0;
};
static_assert(sizeof(CountedPoint3D) == 40);

template <class T>
class CCountedArray {
    static_assert(std::is_trivially_copyable_v<T>, "items are plain records");

public:
    explicit CCountedArray(std::uint16_t growthStep = 1) : m_growthStep(growthStep) {}
    ~CCountedArray() { Free(); }
    CCountedArray(const CCountedArray&) = delete;
    CCountedArray& operator=(const CCountedArray&) = delete;
    CCountedArray(CCountedArray&& o) noexcept { Take(o); }
    CCountedArray& operator=(CCountedArray&& o) noexcept
    {
        if (this != &o) {
            Free();
            Take(o);
        }
        return *this;
    }

    std::uint32_t Count() const { return m_count; }
    std::uint32_t Capacity() const { return m_capacity; }
    std::uint16_t GrowthStep() const { return m_growthStep; }
    void SetGrowthStep(std::uint16_t step) { m_growthStep = step; }
    T* Items() { return m_items; }
    const T* Items() const { return m_items; }
    // Unchecked access: i must be below Count().
    T& operator[](std::uint32_t i) { return m_items[i]; }
    const T& operator[](std::uint32_t i) const { return m_items[i]; }

    // Appends a copy of the item; returns its address in the array.
    T* Add(const T& item)
    {
        if (m_count == m_capacity)
            Grow();
        m_items[m_count] = item;
        return &m_items[m_count++];
    }

    // The named appends of the item kinds in use.
    T* AddInt(std::int32_t v)
    {
        static_assert(std::is_same_v<T, std::int32_t>);
        return Add(v);
    }
    T* AddPoint(const T& point)
    {
        static_assert(sizeof(T) == 32);
        return Add(point);
    }
    // Pointer items: AddPtr returns the new count, AddPtr2 the new item.
    std::uint32_t AddPtr(T p)
    {
        static_assert(std::is_pointer_v<T>);
        Add(p);
        return m_count;
    }
    T* AddPtr2(T p)
    {
        static_assert(std::is_pointer_v<T>);
        return Add(p);
    }
    T* Add40(const T& record)
    {
        static_assert(sizeof(T) == 40);
        return Add(record);
    }
    T* Add48(const T& record)
    {
        static_assert(sizeof(T) == 48);
        return Add(record);
    }

    // Removes the first item equal byte for byte to the given one; later items
    // move down by one; the capacity stays. Nothing when absent.
    void RemovePoint(const T& point)
    {
        for (std::uint32_t i = 0; i < m_count; ++i) {
            if (std::memcmp(&m_items[i], &point, sizeof(T)) == 0) {
                for (std::uint32_t k = i + 1; k < m_count; ++k)
                    m_items[k - 1] = m_items[k];
                --m_count;
                return;
            }
        }
    }

    // Shrinks the storage to exactly Count() items (none when empty);
    // returns the old capacity.
    std::uint32_t Compact()
    {
        std::uint32_t old = m_capacity;
        if (m_count < m_capacity) {
            T* items = m_count ? new T[m_count] : nullptr;
            for (std::uint32_t i = 0; i < m_count; ++i)
                items[i] = m_items[i];
            delete[] m_items;
            m_items = items;
            m_capacity = m_count;
        }
        return old;
    }

    // Empties the array and keeps its storage for the items to come.
    void Clear() { m_count = 0; }

    // Makes room for at least `capacity` items at once (the growth step
    // stays for appends past it); a caller that knows how many items come
    // appends them without copying the array again.
    void Reserve(std::uint32_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        T* items = new T[capacity];
        for (std::uint32_t i = 0; i < m_count; ++i)
            items[i] = m_items[i];
        delete[] m_items;
        m_items = items;
        m_capacity = capacity;
    }

    // Frees the storage; the array is empty (count and capacity 0) and may be
    // used again.
    void Free()
    {
        delete[] m_items;
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    void Grow() { Reserve(m_capacity + (m_growthStep ? m_growthStep : 1u)); }
    void Take(CCountedArray& o)
    {
        m_count = o.m_count;
        m_capacity = o.m_capacity;
        m_growthStep = o.m_growthStep;
        m_items = o.m_items;
        o.m_count = o.m_capacity = 0;
        o.m_items = nullptr;
    }

    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
    std::uint16_t m_growthStep = 1;
    T* m_items = nullptr;
};
