/*
 * Implements a doubly linked list whose nodes each carry 8 raw payload bytes, plus a pointer
 * registry that pairs such a list with a hash index. Insertions find a node by key or index and
 * link a new one beside it; removals of single nodes go through Unlink, which keeps head, tail and
 * count in step. Lookups scan from the head, while the registry goes from pointer to node through
 * its index. Payloads that hold a reference need the string or COM routines, because the plain
 * ones free nodes without releasing anything.
 */
#include "core/NodeList.h"

#include "core/CoreMessages.h"

#include "platform/os/TextCodec.h"

#include <string>
#include <utility>

// The node r must be non-null and belong to this list. The new payload stays zero until the caller
// sets it.
CNode* CNodeList::InsertNodeAfter(CNode* r)
{
    CNode* s = new CNode;
    s->prev = r;
    s->next = r->next;
    r->next = s;
    if (r == m_tail)
        m_tail = s;
    else
        s->next->prev = s;
    ++m_count;
    return s;
}

CNode* CNodeList::InsertNodeBefore(CNode* p)
{
    CNode* s = new CNode;
    s->next = p;
    s->prev = p->prev;
    p->prev = s;
    if (p == m_head)
        m_head = s;
    else
        s->prev->next = s;
    ++m_count;
    return s;
}

// Frees the node but leaves its payload alone, so a caller that needs the payload must read it
// first. A sole node is both head and tail; the head branch handles it and clears both ends.
void CNodeList::Unlink(CNode* node)
{
    if (node == m_head) {
        m_head = node->next;
        if (m_head)
            m_head->prev = nullptr;
        else
            m_tail = nullptr;
    } else if (node == m_tail) {
        m_tail = node->prev;
        m_tail->next = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    delete node;
    --m_count;
}

void CNodeList::InsertAfter(const void* key, const void* p)
{
    if (CNode* r = Find(key))
        InsertNodeAfter(r)->SetPtr(p);
}

void CNodeList::InsertAfterIndex(int index, const void* p)
{
    // FindNodeByIndex rejects every index on an empty list, so index 0 has to be handled here.
    if (!m_head) {
        if (index == 0)
            Append(p);
        return;
    }
    if (CNode* r = FindNodeByIndex(index))
        InsertNodeAfter(r)->SetPtr(p);
}

void CNodeList::InsertBefore(int index, const void* p)
{
    if (!m_head) {
        if (index == 0)
            Append(p);
        return;
    }
    if (CNode* q = FindNodeByIndex(index))
        InsertNodeBefore(q)->SetPtr(p);
}

void CNodeList::InsertDoubleBefore(int index, double v)
{
    if (!m_head) {
        if (index == 0)
            AppendDouble(v);
        return;
    }
    if (CNode* q = FindNodeByIndex(index))
        InsertNodeBefore(q)->SetDouble(v);
}

void CNodeList::Remove(const void* p)
{
    if (CNode* node = Find(p))
        Unlink(node);
}

void CNodeList::RemoveDouble(double v)
{
    if (CNode* node = FindDouble(v))
        Unlink(node);
}

void CNodeList::RemoveAt(int index)
{
    if (CNode* node = FindNodeByIndex(index))
        Unlink(node);
}

void CNodeList::Clear()
{
    CNode* node = m_head;
    while (node) {
        CNode* next = node->next;
        delete node;
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

// An empty list gives two messages, since every index also fails the range check when the count is
// 0. With 3 nodes, index 5 is reported and the walk then stops at null, while -1 is reported and
// leaves the cursor on the head.
void CNodeList::MoveCursor(CNode*& cursor, int index, const char* name)
{
    if (!m_head)
        ShowCoreMessage(u"Empty array", u"");
    if (index < 0 || index >= m_count) {
        std::string text = std::string(name) + ": Invalid index of array\ni=" + std::to_string(index) +
                           " N=" + std::to_string(m_count);
        ShowCoreMessage(zavek::os::Utf8ToUtf16(text), u"");
    }
    cursor = m_head;
    for (int i = 0; i < index && cursor; ++i)
        cursor = cursor->next;
}

void CNodeList::SetCurr(int index)
{
    MoveCursor(curr, index, "curr");
}

void CNodeList::SetCurr1(int index)
{
    MoveCursor(curr1, index, "curr1");
}

CNode* CNodeList::NodeAt(int index) const
{
    CNode* node = m_head;
    for (int i = 0; i < index && node; ++i)
        node = node->next;
    return node;
}

CNode* CNodeList::FindNodeByIndex(int index) const
{
    if (!m_head || index < 0 || index >= m_count)
        return nullptr;
    return NodeAt(index);
}

CNode* CNodeList::Find(const void* p) const
{
    for (CNode* node = m_head; node; node = node->next)
        if (node->Ptr() == p)
            return node;
    return nullptr;
}

CNode* CNodeList::FindDouble(double v) const
{
    for (CNode* node = m_head; node; node = node->next)
        if (node->Double() == v)
            return node;
    return nullptr;
}

CNodeList& CNodeList::AppendList(const CNodeList& other)
{
    // Appending a list to itself would never end, as the walk would keep reaching the nodes just
    // added.
    if (&other == this)
        return *this;
    for (CNode* node = other.m_head; node; node = node->next)
        AppendNode()->SetBits(node->Bits());
    return *this;
}

CNodeList& CNodeList::AppendDoubles(const CNodeList& other)
{
    return AppendList(other);
}

CNodeList& CNodeList::RemoveList(const CNodeList& other)
{
    if (&other == this)
        return *this;
    // Each payload in the other list removes one match at most: A, A, B minus A leaves A, B.
    for (CNode* node = other.m_head; node; node = node->next)
        Remove(node->Ptr());
    return *this;
}

void CNodeList::Reverse()
{
    CNode* a = m_head;
    CNode* b = m_tail;
    // With 5 nodes two swaps are made and the middle payload stays. A cursor keeps its node but
    // may then see a different payload.
    for (int i = 0; i < m_count / 2; ++i) {
        std::uint64_t t = a->Bits();
        a->SetBits(b->Bits());
        b->SetBits(t);
        a = a->next;
        b = b->prev;
    }
}

void CNodeList::SortDoubles()
{
    // After each outer pass, node i holds the smallest remaining value: 3, 1, 2 becomes 1, 3, 2
    // and then 1, 2, 3. The time grows with the square of the count.
    for (CNode* i = m_head; i; i = i->next) {
        for (CNode* j = i->next; j; j = j->next) {
            double a = i->Double(), b = j->Double();
            if (a > b) {
                i->SetDouble(b);
                j->SetDouble(a);
            }
        }
    }
}

void CNodeList::SortDoublesWith(CNodeList& other)
{
    // The second list walks in step; where it is shorter its missing
    // positions are simply not exchanged.
    CNode* oi = other.m_head;
    for (CNode* i = m_head; i; i = i->next, oi = oi ? oi->next : nullptr) {
        CNode* oj = oi ? oi->next : nullptr;
        for (CNode* j = i->next; j; j = j->next, oj = oj ? oj->next : nullptr) {
            double a = i->Double(), b = j->Double();
            if (a > b) {
                i->SetDouble(b);
                j->SetDouble(a);
                // If both lists were the same, this second swap would undo the one just made.
                if (oi && oj && &other != this) {
                    std::uint64_t t = oi->Bits();
                    oi->SetBits(oj->Bits());
                    oj->SetBits(t);
                }
            }
        }
    }
}

// Overwrites this list's fields without freeing nodes, so the list must be new or already cleared.
// The cursors move too, because they point into the nodes handed over.
void CNodeList::TakeFrom(CNodeList& other)
{
    m_head = std::exchange(other.m_head, nullptr);
    m_tail = std::exchange(other.m_tail, nullptr);
    curr = std::exchange(other.curr, nullptr);
    curr1 = std::exchange(other.curr1, nullptr);
    m_count = std::exchange(other.m_count, 0);
}

void CNodeList::FreeStrings()
{
    CNode* node = m_head;
    while (node) {
        CNode* next = node->next;
        // Deleting the node frees only raw bytes, so the string's destructor must be run by hand.
        // Every node must therefore have been set up by InitStringNode.
        std::launder(reinterpret_cast<Bstr*>(node->m_payload))->~Bstr();
        delete node;
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

void CNodeList::AddComObjectRaw(IUnknown* object)
{
    // The node is allocated before the reference is added, so a failed allocation leaks no
    // reference.
    CNode* node = AppendNode();
    if (object)
        object->AddRef();
    node->SetPtr(object);
}

CNode* CNodeList::FindComObjectRaw(IUnknown* object) const
{
    for (CNode* node = m_head; node; node = node->next)
        if (node->ComObject() == object || IsSameComObject(node->ComObject(), object))
            return node;
    return nullptr;
}

void CNodeList::RemoveComObjectRaw(IUnknown* object)
{
    if (CNode* node = FindComObjectRaw(object)) {
        // The stored pointer is released, not the argument, which may be a different interface of
        // the same object. It is read before Unlink deletes the node.
        IUnknown* held = node->ComObject();
        Unlink(node);
        if (held)
            held->Release();
    }
}

void CNodeList::ReleaseComObjects()
{
    CNode* node = m_head;
    // The list is emptied before the first Release, so code run by an object's destruction finds
    // it empty rather than half freed.
    m_head = m_tail = nullptr;
    m_count = 0;
    while (node) {
        CNode* next = node->next;
        IUnknown* held = node->ComObject();
        delete node;
        if (held)
            held->Release();
        node = next;
    }
}

void CNodeList::CopyComObjectsTo(CNodeList& other) const
{
    if (&other == this)
        return;
    for (CNode* node = m_head; node; node = node->next)
        other.AddComObjectRaw(node->ComObject());
}

void FreeStringList(CNodeList& list)
{
    list.FreeStrings();
}

void ReleaseComList(CNodeList& list)
{
    list.ReleaseComObjects();
}

// ---- CPointerRegistry

void CPointerRegistry::Append(const void* p)
{
    CNode* node = m_list.AppendNode();
    node->SetPtr(p);
    m_index.emplace(p, node);
}

void CPointerRegistry::Remove(const void* p)
{
    auto it = m_index.find(p);
    if (it == m_index.end())
        return;
    // The node is copied out first because erasing invalidates the iterator. Erasing by iterator
    // drops one entry, so a pointer recorded twice stays findable.
    CNode* node = it->second;
    m_index.erase(it);
    m_list.Unlink(node);
}

CNode* CPointerRegistry::Find(const void* p) const
{
    auto it = m_index.find(p);
    return it == m_index.end() ? nullptr : it->second;
}

void CPointerRegistry::Clear()
{
    // Both containers must be cleared together, or the index would keep pointers to freed nodes.
    m_index.clear();
    m_list.Clear();
}
