/*
 * Checks the core containers by driving them into known states and comparing the whole content
 * with literal vectors: node lists, the pointer registry, growing arrays and bounds-checked
 * arrays, then exception text and global values. List tests use addresses from one shared array as
 * items, so they compare identity and not value. The helpers that copy a list out move its main
 * cursor, while the link check follows the nodes directly. Core messages go through one
 * replaceable handler, so tests that swap it must put the earlier one back.
 */
#include "core/CheckedArray.h"
#include "core/CoreMessages.h"
#include "core/CountedArray.h"
#include "core/Exception.h"
#include "core/Globals.h"
#include "core/NodeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records what the core message sink receives while a test runs.
class MessageRecorder {
public:
    // The handler captures this, so the recorder must stay at one address for as long as it is
    // installed. Nested recorders have to end in reverse order for each to put back the handler it
    // found.
    MessageRecorder()
    {
        m_previous = SetCoreMessageHandler([this](const std::u16string& text, const std::u16string& caption) {
            texts.push_back(text);
            captions.push_back(caption);
        });
    }
    ~MessageRecorder() { SetCoreMessageHandler(std::move(m_previous)); }
    std::vector<std::u16string> texts, captions;

private:
    CoreMessageHandler m_previous;
};

// Only the addresses serve as items; the values are never read. Objects[7] is never added to a
// list or registry, so it stands for the absent key.
int Objects[8];

// Rewinds and advances the list's main cursor, so the list can't be const and a walk in progress
// loses its place. Next() gives null past the end, so Count() must not exceed the real chain.
std::vector<void*> Pointers(CNodeList& list)
{
    std::vector<void*> out;
    list.Rewind();
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Next()->Ptr());
    return out;
}

std::vector<double> Doubles(CNodeList& list)
{
    std::vector<double> out;
    list.Rewind();
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Next()->Double());
    return out;
}

// head/tail/links agree with the count in both directions.
void ExpectConsistent(const CNodeList& list)
{
    // Following next and not a cursor keeps the list const. The first node's prev must be null
    // because last starts as null; on an empty list last stays null and must equal the tail.
    int n = 0;
    const CNode* last = nullptr;
    for (const CNode* node = list.Head(); node; node = node->next) {
        EXPECT_EQ(node->prev, last);
        last = node;
        ++n;
    }
    EXPECT_EQ(n, list.Count());
    EXPECT_EQ(list.Tail(), last);
    EXPECT_EQ(list.Head() == nullptr, list.Count() == 0);
}

} // namespace

TEST(NodeList, AppendRemoveKeepLinksConsistent)
{
    CNodeList list;
    int* a = &Objects[0];
    list.Append(a);
    // Removing the only node has to clear both ends; the append that follows would expose a stale
    // tail.
    list.Remove(a);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    list.Append(&Objects[1]);
    EXPECT_EQ(list.Head(), list.Tail());
    ExpectConsistent(list);

    // The list now holds items 1 to 5. Taking out 1, 5 and 3 leaves 2 and 4, and the absent key
    // changes nothing.
    for (int i = 2; i < 6; ++i)
        list.Append(&Objects[i]);
    list.Remove(&Objects[1]); // head
    list.Remove(&Objects[5]); // tail
    list.Remove(&Objects[3]); // middle
    list.Remove(&Objects[7]); // absent
    ExpectConsistent(list);
    EXPECT_EQ(Pointers(list), (std::vector<void*>{&Objects[2], &Objects[4]}));
    // Index 1 is Objects[4]; after that 5 and -1 are both out of range and are ignored.
    list.RemoveAt(1);
    list.RemoveAt(5);
    list.RemoveAt(-1);
    EXPECT_EQ(Pointers(list), (std::vector<void*>{&Objects[2]}));
    EXPECT_TRUE(list.Contains(&Objects[2]));
    EXPECT_FALSE(list.Contains(&Objects[4]));
}

TEST(NodeList, InsertsByKeyAndIndex)
{
    CNodeList list;
    list.InsertAfterIndex(1, &Objects[0]);
    list.InsertBefore(1, &Objects[0]);
    EXPECT_EQ(list.Count(), 0); // non-zero index on an empty list: nothing
    // Index 0 is accepted on an empty list. The order then grows as {1}, {0,1}, {0,1,3},
    // {0,1,2,3}.
    list.InsertAfterIndex(0, &Objects[1]);
    list.InsertBefore(0, &Objects[0]); // new head
    list.InsertAfter(&Objects[1], &Objects[3]); // after the tail: new tail
    list.InsertAfter(&Objects[1], &Objects[2]);
    list.InsertAfter(&Objects[7], &Objects[6]); // no such key
    EXPECT_EQ(Pointers(list), (std::vector<void*>{&Objects[0], &Objects[1], &Objects[2], &Objects[3]}));
    // With four items the valid indexes are 0 to 3. An index equal to the count is not taken as an
    // append, even by InsertBefore.
    list.InsertAfterIndex(4, &Objects[6]); // out of range
    list.InsertBefore(4, &Objects[6]);
    list.InsertBefore(-1, &Objects[6]);
    EXPECT_EQ(list.Count(), 4);
    list.InsertAfterIndex(3, &Objects[4]);
    EXPECT_EQ(list.Tail()->Ptr(), &Objects[4]);
    ExpectConsistent(list);

    CNodeList d;
    d.InsertDoubleBefore(0, 2.0);
    d.InsertDoubleBefore(0, 1.0);
    d.InsertDoubleBefore(2, 9.0); // out of range
    EXPECT_EQ(Doubles(d), (std::vector<double>{1.0, 2.0}));
}

TEST(NodeList, IndexAccess)
{
    CNodeList list;
    for (int i = 0; i < 3; ++i)
        list.Append(&Objects[i]);
    // The two lookups differ below zero: NodeAt gives the head for -1, FindNodeByIndex gives null.
    // Both give null from the count upwards.
    EXPECT_EQ(list.NodeAt(-1), list.Head());
    EXPECT_EQ(list.NodeAt(3), nullptr);
    EXPECT_EQ(list.NodeAt(2), list.Tail());
    EXPECT_EQ(list.FindNodeByIndex(-1), nullptr);
    EXPECT_EQ(list.FindNodeByIndex(3), nullptr);
    EXPECT_EQ(list.FindNodeByIndex(1)->Ptr(), &Objects[1]);
    CNodeList empty;
    EXPECT_EQ(empty.FindNodeByIndex(0), nullptr);
    EXPECT_EQ(empty.NodeAt(0), nullptr);
}

TEST(NodeList, CursorsWalkIndependently)
{
    CNodeList list;
    for (int i = 0; i < 3; ++i)
        list.AppendInt(10 + i);
    std::vector<int> pairs;
    list.Rewind();
    for (int i = 0; i < list.Count(); ++i) {
        int outer = list.Next()->Int();
        // The inner walk restarts for each outer item and must leave the outer cursor where it
        // was.
        list.Rewind1();
        for (int j = 0; j < list.Count(); ++j)
            pairs.push_back(outer * 100 + list.Next1()->Int());
    }
    EXPECT_EQ(pairs.size(), 9u);
    // Index 5 is outer step 1 and inner step 2: 11 * 100 + 12 = 1112.
    EXPECT_EQ(pairs[5], 1112);
    EXPECT_EQ(list.Next(), nullptr); // past the end stays null
    EXPECT_EQ(list.Next(), nullptr);

    // The backward walk starts on the tail: Prev() returns 12 first, while PeekPrev() already
    // looks one node further, at 11. Once Prev() has run off the front, PeekNext() gives null and
    // not the head.
    list.RewindBack();
    EXPECT_EQ(list.PeekPrev()->Int(), 11);
    EXPECT_EQ(list.PeekNext(), nullptr);
    EXPECT_EQ(list.Prev()->Int(), 12);
    EXPECT_EQ(list.Prev()->Int(), 11);
    EXPECT_EQ(list.Prev()->Int(), 10);
    EXPECT_EQ(list.Prev(), nullptr);
    EXPECT_EQ(list.PeekNext(), nullptr);
}

TEST(NodeList, SetCurrReportsThroughTheMessageSinkOnly)
{
    MessageRecorder rec;
    CNodeList list;
    list.Append(&Objects[0]);
    list.Append(&Objects[1]);
    list.SetCurr(1);
    EXPECT_EQ(list.Curr()->Ptr(), &Objects[1]);
    EXPECT_TRUE(rec.texts.empty());

    // An index past the end leaves the cursor null, but a negative one leaves it on the head, as
    // NodeAt does. Both are reported.
    list.SetCurr(5);
    EXPECT_EQ(list.Curr(), nullptr);
    list.SetCurr1(-2);
    EXPECT_EQ(list.Curr1(), list.Head());
    // Fatal on a mismatch, because the next lines index into texts.
    ASSERT_EQ(rec.texts.size(), 2u);
    EXPECT_EQ(rec.texts[0], u"curr: Invalid index of array\ni=5 N=2");
    EXPECT_EQ(rec.texts[1], u"curr1: Invalid index of array\ni=-2 N=2");
    EXPECT_EQ(rec.captions[0], u"");

    rec.texts.clear();
    CNodeList empty;
    // An empty list sends two messages for one call, the general one first.
    empty.SetCurr(0);
    EXPECT_EQ(empty.Curr(), nullptr);
    EXPECT_EQ(rec.texts, (std::vector<std::u16string>{u"Empty array", u"curr: Invalid index of array\ni=0 N=0"}));
}

TEST(NodeList, WithoutHandlerMessagesGoNowhere)
{
    CoreMessageHandler previous = SetCoreMessageHandler(nullptr);
    CNodeList list;
    list.SetCurr(3); // no handler: nothing happens, nothing fails
    EXPECT_EQ(list.Curr(), nullptr);
    // Restored by hand, so a fatal assertion or early return added above would leave later tests
    // without the handler.
    SetCoreMessageHandler(std::move(previous));
}

TEST(NodeList, DoublesFindRemoveAndSort)
{
    CNodeList d;
    for (double v : {3.0, 1.0, 2.0, 1.0})
        d.AppendDouble(v);
    // NaN never equals itself, so finding or removing it by value does nothing and the count stays
    // 5. Only an index reaches it.
    d.AppendDouble(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(d.FindDouble(std::nan("")), nullptr);
    d.RemoveDouble(std::nan(""));
    EXPECT_EQ(d.Count(), 5);
    // 3, 1, 2, 1, NaN becomes 3, 2, 1, NaN, which puts the NaN at index 3. It has to go before the
    // sort, since it has no order against other numbers.
    d.RemoveDouble(1.0); // only the first
    d.RemoveAt(3);       // the NaN
    EXPECT_EQ(Doubles(d), (std::vector<double>{3.0, 2.0, 1.0}));
    d.SortDoubles();
    EXPECT_EQ(Doubles(d), (std::vector<double>{1.0, 2.0, 3.0}));
}

// The registry keeps the order of recording through removals from the
// middle, the ends and of a pointer recorded twice.
TEST(PointerRegistry, RemovesAnyEntryAndKeepsTheOrderOfTheRest)
{
    CPointerRegistry registry;
    for (int i : {0, 1, 2, 3, 1, 4})
        registry.Append(&Objects[i]);
    // Each call also checks the back links and the count, so every use tests the structure as well
    // as the order.
    auto order = [&] {
        std::vector<void*> v;
        const CNode* last = nullptr;
        for (const CNode* node = registry.Head(); node; node = node->next) {
            EXPECT_EQ(node->prev, last);
            last = node;
            v.push_back(node->Ptr());
        }
        EXPECT_EQ(static_cast<int>(v.size()), registry.Count());
        return v;
    };
    // A middle entry, the head and the tail go in turn: 0,1,2,3,1,4 becomes 1,3,1.
    registry.Remove(&Objects[2]);
    registry.Remove(&Objects[0]);
    registry.Remove(&Objects[4]);
    registry.Remove(&Objects[7]); // never recorded: nothing happens
    EXPECT_EQ(order(), (std::vector<void*>{&Objects[1], &Objects[3], &Objects[1]}));
    EXPECT_TRUE(registry.Contains(&Objects[1]));
    // One call drops one entry. Which of the two goes is left open, as only the size is checked
    // here.
    registry.Remove(&Objects[1]);
    EXPECT_TRUE(registry.Contains(&Objects[1])); // recorded twice, one entry left
    EXPECT_EQ(order().size(), 2u);
    registry.Remove(&Objects[1]);
    EXPECT_FALSE(registry.Contains(&Objects[1]));
    EXPECT_EQ(registry.Find(&Objects[3]), registry.Head());
    registry.Clear();
    EXPECT_TRUE(registry.IsEmpty());
    EXPECT_FALSE(registry.Contains(&Objects[3]));
    // Null is recorded as an ordinary entry, and the registry works again after Clear.
    registry.Append(nullptr);
    EXPECT_EQ(registry.Count(), 1);
}

TEST(NodeList, ParallelSortAppliesEveryExchange)
{
    CNodeList keys, payloads;
    const double k[] = {5, 1, 4, 1, 3};
    for (int i = 0; i < 5; ++i) {
        keys.AppendDouble(k[i]);
        payloads.Append(&Objects[i]);
    }
    // Each payload travels with its key: Objects[0] came with key 5 and ends last, Objects[4] came
    // with 3 and ends in the middle.
    keys.SortDoublesWith(payloads);
    EXPECT_EQ(Doubles(keys), (std::vector<double>{1, 1, 3, 4, 5}));
    // Exchange sort: (5,1)->i0 takes key 1 of item 1; item 3's equal key is never exchanged past it.
    EXPECT_EQ(Pointers(payloads),
              (std::vector<void*>{&Objects[1], &Objects[3], &Objects[4], &Objects[2], &Objects[0]}));

    CNodeList shorter;
    shorter.Append(&Objects[0]);
    // Reversing the sorted keys to 5, 4, 3, 1, 1 forces exchanges at positions the one-item list
    // doesn't have.
    keys.Reverse();
    keys.SortDoublesWith(shorter); // no fault with a shorter second list
    EXPECT_EQ(shorter.Count(), 1);
}

TEST(NodeList, ListOperations)
{
    CNodeList a, b;
    for (int i = 0; i < 3; ++i)
        a.Append(&Objects[i]);
    // Appending a list to itself is a no-op, and so is RemoveList with itself below; neither
    // duplicates nor empties it.
    a.AppendList(a);
    EXPECT_EQ(a.Count(), 3);
    b.Append(&Objects[5]);
    b.AppendList(a).Append(&Objects[6]);
    EXPECT_EQ(Pointers(b), (std::vector<void*>{&Objects[5], &Objects[0], &Objects[1], &Objects[2], &Objects[6]}));
    b.RemoveList(a);
    b.RemoveList(b);
    EXPECT_EQ(Pointers(b), (std::vector<void*>{&Objects[5], &Objects[6]}));

    // Lengths 0 to 4 cover the empty list, a single node, and even and odd counts.
    for (int n = 0; n <= 4; ++n) {
        CNodeList r;
        std::vector<void*> expect;
        for (int i = 0; i < n; ++i) {
            r.Append(&Objects[i]);
            expect.insert(expect.begin(), &Objects[i]);
        }
        r.Reverse();
        EXPECT_EQ(Pointers(r), expect) << n;
    }

    CNodeList d1, d2;
    d1.AppendDouble(0.5);
    d2.AppendDoubles(d1).AppendDoubles(d1);
    EXPECT_EQ(Doubles(d2), (std::vector<double>{0.5, 0.5}));

    CNodeList c;
    c.AppendChar('+');
    // Must come back as 255; a signed char on the way would turn it into -1.
    c.AppendChar(0xFF);
    EXPECT_EQ(c.Head()->Char(), '+');
    EXPECT_EQ(c.Tail()->Char(), 0xFF);
    // A character is stored as a pointer-sized value, so the pointer lookup finds it too.
    EXPECT_EQ(c.Find(reinterpret_cast<void*>(std::uintptr_t('+'))), c.Head());

    CNodeList moved(std::move(a));
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(moved.Count(), 3);
    moved.Clear();
    EXPECT_EQ(moved.Head(), nullptr);
    EXPECT_EQ(moved.Count(), 0);
}

TEST(CountedArray, GrowthStepsAndFree)
{
    CCountedArray<CountedPoint> points(1);
    for (int i = 0; i < 3; ++i) {
        // The returned address is read before the next append, since growth may move the storage.
        CountedPoint* p = points.AddPoint(CountedPoint{double(i), -double(i), 0, 7});
        EXPECT_EQ(points.Capacity(), std::uint32_t(i + 1)); // step 1: grows on every append
        EXPECT_EQ(p->x, double(i));
    }
    // Equality covers the whole record, so a last field of 8 instead of 7 is no match. By the same
    // rule the first point's y, which is -0.0, would differ from 0.0.
    points.RemovePoint(CountedPoint{1, -1, 0, 7});
    points.RemovePoint(CountedPoint{1, -1, 0, 8}); // not equal byte for byte
    // The later item closes the gap, so the point with x = 2 is now at index 1; removal doesn't
    // shrink the capacity.
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[1].x, 2.0);
    EXPECT_EQ(points.Capacity(), 3u);
    points.Free();
    EXPECT_EQ(points.Count(), 0u);
    EXPECT_EQ(points.Capacity(), 0u);
    EXPECT_EQ(points.Items(), nullptr);
    points.AddPoint(CountedPoint{}); // usable again after Free
    EXPECT_EQ(points.Count(), 1u);

    CCountedArray<std::int32_t> ints(0); // step 0 counts as 1
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*ints.AddInt(i * 10), i * 10);
    EXPECT_EQ(ints.Count(), 5u);
    EXPECT_EQ(ints[4], 40);

    // Room made at once keeps the items and takes the appends up to it in
    // place; past it the growth step applies again; less than held changes nothing.
    ints.Reserve(100);
    EXPECT_EQ(ints.Capacity(), 100u);
    EXPECT_EQ(ints[4], 40);
    // An unchanged address after 95 more appends proves that nothing was reallocated within the
    // reserved room.
    const std::int32_t* storage = ints.Items();
    for (int i = 5; i < 100; ++i)
        ints.AddInt(i * 10);
    EXPECT_EQ(ints.Items(), storage);
    // Item 101 exceeds the 100 reserved, so the capacity grows by the step of 1 to 101.
    ints.AddInt(1000);
    EXPECT_EQ(ints.Capacity(), 101u);
    ints.Reserve(3);
    EXPECT_EQ(ints.Capacity(), 101u);
    ASSERT_EQ(ints.Count(), 101u);
    for (int i = 0; i < 101; ++i)
        EXPECT_EQ(ints[static_cast<std::uint32_t>(i)], i * 10);
}

TEST(CountedArray, PointersAndCompact)
{
    CCountedArray<void*> ptrs(10);
    // AddPtr returns the new count, whereas AddPtr2 returns the address of the stored item.
    EXPECT_EQ(ptrs.AddPtr(&Objects[0]), 1u);
    EXPECT_EQ(*ptrs.AddPtr2(&Objects[1]), &Objects[1]);
    ptrs.AddPtr(&Objects[2]);
    EXPECT_EQ(ptrs.Capacity(), 10u);
    // Compact returns the capacity it had before trimming: 10 here although 3 remain, then 3 when
    // nothing is left to trim.
    EXPECT_EQ(ptrs.Compact(), 10u);
    EXPECT_EQ(ptrs.Capacity(), 3u);
    EXPECT_EQ(ptrs[0], &Objects[0]);
    EXPECT_EQ(ptrs[2], &Objects[2]);
    EXPECT_EQ(ptrs.Compact(), 3u); // already exact

    CCountedArray<void*> empty(4);
    // Null can be added and removed like other values. With no items left, Compact gives up the
    // storage altogether.
    empty.AddPtr(nullptr);
    empty.RemovePoint(nullptr);
    EXPECT_EQ(empty.Compact(), 4u);
    EXPECT_EQ(empty.Items(), nullptr);

    struct Record48 {
        double v[6];
    };
    CCountedArray<Record48> r48(2);
    EXPECT_EQ(r48.Add48(Record48{{1, 2, 3, 4, 5, 6}})->v[5], 6.0);
    CCountedArray<CountedPoint3D> r40(2);
    EXPECT_EQ(r40.Add40(CountedPoint3D{1, 2, 3, 4, 0, 0})->tag, 4);
}

TEST(CheckedArray, CreateIndexAndFree)
{
    CCheckedArray<double> a;
    // New items start at zero: At(0) is read below without having been written.
    a.Create(3);
    *a.At(2) = 1.5;
    EXPECT_EQ(*a.At(0), 0.0);
    EXPECT_EQ(*a.At(2), 1.5);
    try {
        // 3 is the first invalid index for three items. The text carries the index, the size and
        // the item size, 8 for a double. FAIL keeps a missing exception from passing unnoticed.
        a.At(3);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.TextString(), u"Invalid index of array\ni=3 N=3\nSize of struct=8");
    }
    EXPECT_THROW(a.At(-1), Exception);

    try {
        // A failed Create has already dropped the three old items, so the array ends empty and
        // even index 0 throws.
        a.Create(0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.TextString(), u"Cannot create array!\n(operation new failed)");
    }
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Items(), nullptr);
    EXPECT_THROW(a.Create(-5), Exception);
    EXPECT_THROW(a.At(0), Exception);

    CCheckedArray<void*> p;
    p.Create(2);
    p.Create(4); // the old items are freed
    EXPECT_EQ(*p.At(3), nullptr);
    p.Free();
    EXPECT_EQ(p.Size(), 0);
    // Freeing an array that is already empty is allowed.
    p.Free();
}

TEST(CheckedArray, NestedArrays)
{
    CCheckedArray<CCheckedArray<double>> rows;
    rows.Create(2);
    // Each row is created on its own and may have its own length: index 29 is the last of the
    // first row and would be out of range in the second.
    rows.At(0)->Create(30);
    rows.At(1)->Create(1);
    *rows.At(0)->At(29) = 2.0;
    EXPECT_EQ(*rows.At(0)->At(29), 2.0);
    rows.FreeArrays();
    EXPECT_EQ(rows.Size(), 0);
}

TEST(Exception, TextIsCutTo1023Characters)
{
    // Narrow text is read as UTF-8, held as UTF-16 and converted back by Utf8().
    Exception shortText("Ошибка: Модуль ЗАВЕК");
    EXPECT_EQ(shortText.TextString(), u"Ошибка: Модуль ЗАВЕК");
    EXPECT_EQ(shortText.Utf8(), "Ошибка: Модуль ЗАВЕК");

    Exception longText(std::u16string(2000, u'ж'));
    EXPECT_EQ(longText.TextString(), std::u16string(1023, u'ж'));

    // 1022 letters plus a surrogate pair make 1024 units, so a cut at 1023 would split the pair.
    // The whole pair is dropped, leaving 1022.
    std::u16string pairAtCut(1022, u'a');
    pairAtCut += u"\U0001F600";
    EXPECT_EQ(Exception(pairAtCut).TextString(), std::u16string(1022, u'a'));

    EXPECT_EQ(Exception::FromCp1251("\xCC\xEE\xE4\xF3\xEB\xFC").TextString(), u"Модуль");
    Exception copy = longText;
    EXPECT_EQ(copy.TextString().size(), 1023u);
}

TEST(Globals, ValuesAtLoad)
{
    // The numbers are compared exactly, so even a change in the last bit fails.
    EXPECT_EQ(g_Tolerance, 1e-6);
    EXPECT_EQ(g_Pi, 3.141592653589793);
    EXPECT_STREQ(g_TextSphere, "Сфера");
    EXPECT_STREQ(g_DefaultInitString, "G90 G40 G17");
}
