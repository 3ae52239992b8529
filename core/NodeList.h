#pragma once
// CNodeList: the add-in's doubly linked list of 8-byte payloads. The payload
// kind is fixed per list by its user: an object pointer (the usual case), a
// double, a 32-bit integer or a byte. The list never owns what a pointer
// payload points to; it owns only its nodes (one per element).
//
// String lists hold one reference to a Bstr per node and COM lists one
// reference to an object per node; they are emptied with FreeStrings and
// ReleaseComObjects (Clear would free only the nodes).
//
// Forward walks: Rewind, then exactly Count() calls of Next. Curr/Curr1 are
// two independent cursors; inserts, removals and Clear do not move them, so
// after removing the node a cursor points to, rewind before using it again.
#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

class CNode {
public:
    CNode* prev = nullptr;
    CNode* next = nullptr;

    void* Ptr() const { return Get<void*>(); }
    template <class T>
    T* As() const { return static_cast<T*>(Ptr()); }
    double Double() const { return Get<double>(); }
    int Int() const { return Get<std::int32_t>(); }
    unsigned char Char() const { return Get<unsigned char>(); }

    void SetPtr(const void* p) { Set(const_cast<void*>(p)); }
    void SetDouble(double v) { Set(v); }
    void SetInt(int v) { Set(std::int32_t(v)); }
    void SetChar(unsigned char v) { Set(v); }

    // String lists: the node's holder.
    const Bstr& String() const { return *std::launder(reinterpret_cast<const Bstr*>(m_payload)); }
    // COM lists: the node's object (the node holds one reference), as stored.
    IUnknown* ComObject() const { return static_cast<IUnknown*>(Ptr()); }
    template <class T>
    T* ComAs() const { return static_cast<T*>(ComObject()); }

    // The raw 8 bytes, for payload-kind-independent copies and comparisons.
    std::uint64_t Bits() const { return Get<std::uint64_t>(); }
    void SetBits(std::uint64_t bits) { Set(bits); }

private:
    template <class T>
    T Get() const
    {
        T v;
        std::memcpy(&v, m_payload, sizeof(T));
        return v;
    }
    template <class T>
    void Set(T v)
    {
        static_assert(sizeof(T) <= 8);
        std::memset(m_payload, 0, sizeof(m_payload));
        std::memcpy(m_payload, &v, sizeof(T));
    }

    friend class CNodeList;
    friend class CPointerRegistry;
    alignas(8) unsigned char m_payload[8] = {};
};
static_assert(sizeof(Bstr) <= 8 && alignof(Bstr) <= 8, "a Bstr fits a node's payload");

class CNodeList {
public:
    CNodeList() = default;
    ~CNodeList() { Clear(); }
    // Nodes are owned by one list only: no copies (AppendList copies payloads).
    CNodeList(const CNodeList&) = delete;
    CNodeList& operator=(const CNodeList&) = delete;
    CNodeList(CNodeList&& other) noexcept { TakeFrom(other); }
    CNodeList& operator=(CNodeList&& other) noexcept
    {
        if (this != &other) {
            Clear();
            TakeFrom(other);
        }
        return *this;
    }

    int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    CNode* Head() const { return m_head; }
    CNode* Tail() const { return m_tail; }
    CNode* Curr() const { return curr; }
    CNode* Curr1() const { return curr1; }

    // Appending: one new node becomes the tail.
    void Append(const void* p) { AppendNode()->SetPtr(p); }
    void AppendDouble(double v) { AppendNode()->SetDouble(v); }
    void AppendInt(int v) { AppendNode()->SetInt(v); }
    void AppendChar(unsigned char v) { AppendNode()->SetChar(v); }

    // A node holding its own reference to the string (made by InitStringNode).
    void AppendString(Bstr text) { InitStringNode(AppendNode(), text); }
    // Makes the node hold the text: takes the holder's reference over and
    // leaves the holder empty. The node must be new (no string yet).
    static void InitStringNode(CNode* node, Bstr& text) { new (node->m_payload) Bstr(std::move(text)); }
    // Releases every node's string and frees the nodes; the list is empty.
    void FreeStrings();

    // A node holding the object with one added reference.
    template <class T>
    void AddComObject(ComPtr<T> object) { AddComObjectRaw(static_cast<IUnknown*>(object.Get())); }
    // First node whose object is the same pointer or the same COM object.
    template <class T>
    CNode* FindComObject(const ComPtr<T>& object) const { return FindComObjectRaw(static_cast<IUnknown*>(object.Get())); }
    // Unlinks that node and releases its object.
    template <class T>
    void RemoveComObject(const ComPtr<T>& object) { RemoveComObjectRaw(static_cast<IUnknown*>(object.Get())); }
    // Releases every node's object and frees the nodes; the list is empty.
    void ReleaseComObjects();
    // Appends every object of this list to the other, each with one added reference.
    void CopyComObjectsTo(CNodeList& other) const;

    // After the first node whose payload is the key; nothing when none is.
    void InsertAfter(const void* key, const void* p);
    // After the node at the index; on an empty list index 0 appends; any other
    // index out of range does nothing.
    void InsertAfterIndex(int index, const void* p);
    // Before the node at the index (index 0: the new head); on an empty list
    // index 0 appends; other indexes out of range do nothing.
    void InsertBefore(int index, const void* p);
    void InsertDoubleBefore(int index, double v);

    // Unlink and free the first matching node; nothing when absent.
    void Remove(const void* p);
    void RemoveDouble(double v); // exact match; a NaN never matches
    void RemoveAt(int index);
    // Frees every node (payloads untouched). Cursors are left as they were
    // and must be rewound before use.
    void Clear();

    CNode* Rewind() { return curr = m_head; }
    CNode* Rewind1() { return curr1 = m_head; }
    CNode* RewindBack() { return curr = m_tail; }
    CNode* Next() { return Step(curr, true); }
    CNode* Next1() { return Step(curr1, true); }
    CNode* Prev() { return Step(curr, false); }
    CNode* PeekNext() const { return curr ? curr->next : nullptr; }
    CNode* PeekPrev() const { return curr ? curr->prev : nullptr; }

    // Moves the cursor to the node at the index. An empty list or a bad index
    // is reported through the core message sink ("Empty array", "curr: Invalid
    // index of array..."); the walk still happens: a negative index leaves the
    // cursor at the head, an index at or past the end leaves it null.
    void SetCurr(int index);
    void SetCurr1(int index);

    // Walks index steps from the head: null past the end, the head for a
    // negative index.
    CNode* NodeAt(int index) const;
    // The node at the index, null for any index outside 0..Count()-1.
    CNode* FindNodeByIndex(int index) const;
    CNode* Find(const void* p) const;
    CNode* FindDouble(double v) const;
    bool Contains(const void* p) const { return Find(p) != nullptr; }

    // Append the payloads of the other list in order (nothing for itself).
    CNodeList& AppendList(const CNodeList& other);
    CNodeList& AppendDoubles(const CNodeList& other);
    // Remove every payload of the other list (nothing for itself).
    CNodeList& RemoveList(const CNodeList& other);

    // Reverses the payloads in place (the nodes stay).
    void Reverse();
    // Exchange sort of a list of doubles, ascending; equal values are never
    // exchanged.
    void SortDoubles();
    // The same sort, applying every exchange also to the second list (a key
    // list and its payload list of the same length).
    void SortDoublesWith(CNodeList& other);

private:
    CNode* AppendNode()
    {
        CNode* node = new CNode;
        if (m_head) {
            node->prev = m_tail;
            m_tail->next = node;
            m_tail = node;
        } else {
            m_head = m_tail = node;
        }
        ++m_count;
        return node;
    }
    static CNode* Step(CNode*& cursor, bool forward)
    {
        CNode* node = cursor;
        if (node)
            cursor = forward ? node->next : node->prev;
        return node;
    }
    void AddComObjectRaw(IUnknown* object);
    CNode* FindComObjectRaw(IUnknown* object) const;
    void RemoveComObjectRaw(IUnknown* object);
    CNode* InsertNodeAfter(CNode* r);
    CNode* InsertNodeBefore(CNode* p);
    void Unlink(CNode* node);
    void MoveCursor(CNode*& cursor, int index, const char* name);
    void TakeFrom(CNodeList& other);
    friend class CPointerRegistry;

    CNode* m_head = nullptr;
    CNode* m_tail = nullptr;
    CNode* curr = nullptr;
    CNode* curr1 = nullptr;
    int m_count = 0;
};

// A registry of object pointers: a list in the order of recording with an
// index beside it, so recording, finding and removing one object cost the
// same however many objects are recorded. A pointer recorded twice has two
// entries; Remove drops one of them.
class CPointerRegistry {
public:
    CPointerRegistry() = default;
    CPointerRegistry(const CPointerRegistry&) = delete;
    CPointerRegistry& operator=(const CPointerRegistry&) = delete;

    void Append(const void* p);
    void Remove(const void* p);
    CNode* Find(const void* p) const;
    bool Contains(const void* p) const { return Find(p) != nullptr; }
    int Count() const { return m_list.Count(); }
    bool IsEmpty() const { return m_list.IsEmpty(); }
    CNode* Head() const { return m_list.Head(); }
    // Frees every entry (the objects are untouched).
    void Clear();

private:
    CNodeList m_list;
    std::unordered_multimap<const void*, CNode*> m_index;
};

// The same as CNodeList::FreeStrings and CNodeList::ReleaseComObjects.
void FreeStringList(CNodeList& list);
void ReleaseComList(CNodeList& list);

// Releases the objects of a COM list when the scope that owns it is left,
// also by an exception.
class ComListGuard {
public:
    explicit ComListGuard(CNodeList& list) : m_list(list) {}
    ~ComListGuard() { m_list.ReleaseComObjects(); }
    ComListGuard(const ComListGuard&) = delete;
    ComListGuard& operator=(const ComListGuard&) = delete;

private:
    CNodeList& m_list;
};
