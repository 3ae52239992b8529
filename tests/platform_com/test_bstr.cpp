/*
 * Checks the raw BSTR calls and the Bstr holder over them: the stored length, null against empty,
 * sharing between copies, and who frees a buffer. Raw strings that a test takes out are freed by
 * hand, while a string given to a holder is left to it.
 */
#include <gtest/gtest.h>

#include "platform/com/Bstr.h"

TEST(RawBstr, LengthPrefixNulAndEmbeddedNul) {
  // The NUL in the middle tells the stored length from a scan: a scan would stop at 1, the prefix
  // says 3.
  const char16_t text[] = {u'a', u'\0', u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[1], u'\0');
  EXPECT_EQ(s[3], u'\0');  // terminated after the length
  SysFreeString(s);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Bstr, NullIsDistinctFromEmptyButComparesEqual) {
  Bstr null;
  Bstr empty("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(null.GetBSTR(), nullptr);
  EXPECT_NE(empty.GetBSTR(), nullptr);
  ASSERT_NE(null.c_str(), nullptr);  // never null
  EXPECT_EQ(null.c_str()[0], u'\0');
  EXPECT_EQ(null.length(), 0u);
  EXPECT_TRUE(null == empty);
  // A copy keeps the difference too: null gives a null pointer, empty gives an allocated string
  // that the caller must free.
  EXPECT_EQ(null.Copy(), nullptr);
  BSTR copy = empty.Copy();
  EXPECT_NE(copy, nullptr);
  SysFreeString(copy);
  EXPECT_TRUE(Bstr(static_cast<const char*>(nullptr)).IsNull());
  EXPECT_TRUE(Bstr(static_cast<const char16_t*>(nullptr)).IsNull());
}

TEST(Bstr, CopiesShareOneBufferAndAppendUnshares) {
  Bstr a("Деталь");
  Bstr b = a;
  EXPECT_EQ(a.GetBSTR(), b.GetBSTR());
  EXPECT_EQ(a.ShareCount(), 2);
  // The append has to move b to a buffer of its own first, or a would change with it. That leaves
  // a as the only holder of the old one.
  b += " 1";
  EXPECT_NE(a.GetBSTR(), b.GetBSTR());
  EXPECT_EQ(a.Utf8(), "Деталь");
  EXPECT_EQ(b.Utf8(), "Деталь 1");
  EXPECT_EQ(a.ShareCount(), 1);
  // Length counts UTF-16 units: six here, though the same text takes 12 bytes in UTF-8.
  EXPECT_EQ(a.length(), 6u);
  EXPECT_EQ(a.Utf16(), u"Деталь");
  Bstr moved = std::move(b);
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(moved, "Деталь 1");
}

TEST(Bstr, RawOwnershipAttachDetachAndCopy) {
  // Attach takes the BSTR over (freed by the holder; ASan checks the leak).
  Bstr owner;
  owner.Attach(SysAllocString(u"xyz"));
  EXPECT_EQ(owner, u"xyz");

  // Detach of a shared holder must not hand out the shared buffer.
  Bstr other = owner;
  BSTR raw = owner.Detach();
  EXPECT_TRUE(owner.IsNull());
  EXPECT_NE(raw, other.GetBSTR());
  EXPECT_EQ(std::u16string(raw), u"xyz");
  SysFreeString(raw);
  EXPECT_EQ(other, "xyz");

  // Sole owner: Detach gives its own buffer.
  BSTR own = other.GetBSTR();
  // The first Detach left owner null, so other is now the only holder.
  BSTR detached = other.Detach();
  EXPECT_EQ(own, detached);
  SysFreeString(detached);

  // Copy constructor from a raw BSTR keeps embedded NULs.
  const char16_t text[] = {u'a', u'\0', u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  Bstr copied(s, true);
  EXPECT_EQ(copied.length(), 3u);
  EXPECT_NE(copied.GetBSTR(), s);
  SysFreeString(s);

  // Out-parameter address.
  Bstr out("old");
  *out.GetAddress() = SysAllocString(u"new");
  EXPECT_EQ(out, "new");
}

TEST(Bstr, Ordering) {
  EXPECT_LT(Bstr("abc"), Bstr("abd"));
  EXPECT_LT(Bstr(""), Bstr("a"));
  // The first differing character decides, not the length.
  EXPECT_GT(Bstr("b"), Bstr("abc"));
  EXPECT_EQ(Bstr("a") + Bstr("b"), "ab");
}
