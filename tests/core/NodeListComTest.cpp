/*
 * Checks who owns references when CNodeList nodes hold strings or COM objects, by comparing exact
 * counts. Adding gives the node its own reference and removing or releasing returns it, so after
 * the lists are emptied only the local holders still count. TestItem is a minimal counted object
 * whose Value tells instances apart.
 */
#include "core/NodeList.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ITestItem : IUnknown {
    static constexpr IID kIid = {0x6A0F3C11, 0x2B7D, 0x4E21, {0x9A, 0x51, 0x0C, 0x33, 0x7E, 0x41, 0xD2, 0x90}};
    virtual int Value() = 0;
};

class TestItem : public ComObjectBase<ITestItem> {
public:
    explicit TestItem(int v) : m_value(v) {}
    int Value() override { return m_value; }

private:
    int m_value;
};

} // namespace

TEST(NodeListStrings, NodesHoldTheirOwnReference)
{
    Bstr a(u"Модуль ЗАВЕК");
    CNodeList list;
    list.AppendString(a);
    list.AppendString(Bstr("G66"));
    EXPECT_EQ(a.ShareCount(), 2); // the caller's and the node's
    EXPECT_EQ(list.Head()->String(), u"Модуль ЗАВЕК");
    EXPECT_EQ(list.Tail()->String().Utf8(), "G66");

    Bstr b("x");
    CNode node;
    CNodeList::InitStringNode(&node, b);
    EXPECT_TRUE(b.IsNull()); // the holder's reference went to the node
    EXPECT_EQ(node.String(), u"x");
    // This node is in no list, so FreeStringList below cannot reach its string; it is destroyed by
    // hand.
    const_cast<Bstr&>(node.String()).~Bstr();

    FreeStringList(list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(a.ShareCount(), 1);
}

TEST(NodeListCom, ReferencesAddedAndReleased)
{
    ComPtr<TestItem> one = MakeComObject<TestItem>(1);
    ComPtr<TestItem> two = MakeComObject<TestItem>(2);
    CNodeList list;
    // The temporary pointer's reference ends with this statement, leaving the holder and the node:
    // 2.
    list.AddComObject(ComPtr<ITestItem>(one.Get()));
    list.AddComObject(two);
    EXPECT_EQ(one->RefCount(), 2u);
    EXPECT_EQ(list.Tail()->ComAs<ITestItem>()->Value(), 2);

    // Found by COM identity through another interface pointer.
    ComPtr<IUnknown> unknown = ComPtr<IUnknown>::QueryFrom(two.Get());
    EXPECT_EQ(list.FindComObject(unknown), list.Tail());

    CNodeList copy;
    list.CopyComObjectsTo(copy);
    EXPECT_EQ(two->RefCount(), 4u); // holder, query result, two lists

    list.RemoveComObject(two);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(two->RefCount(), 3u);
    list.RemoveComObject(two); // no longer there
    EXPECT_EQ(list.Count(), 1);

    // Emptying both lists takes one from 3 to 1; two, now only in copy, goes from 3 to 2 because
    // unknown still holds it.
    ReleaseComList(copy);
    list.ReleaseComObjects();
    EXPECT_EQ(one->RefCount(), 1u);
    EXPECT_EQ(two->RefCount(), 2u);
}

TEST(NodeListCom, GuardReleasesOnException)
{
    ComPtr<TestItem> item = MakeComObject<TestItem>(7);
    CNodeList list;
    try {
        // Declared inside the try so that unwinding destroys it before the checks, while the list
        // outlives it.
        ComListGuard guard(list);
        list.AddComObject(item);
        EXPECT_EQ(item->RefCount(), 2u);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(item->RefCount(), 1u);
}
