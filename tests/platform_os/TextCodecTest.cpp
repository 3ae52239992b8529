/*
 * Checks conversions between code page 1251, UTF-8, UTF-16 and little-endian UTF-16 bytes. Known
 * texts are converted in both directions and by different routes that must agree, then the edge
 * cases follow: unassigned bytes, characters the target cannot hold, and malformed input. Decoding
 * puts U+FFFD in place of bad input, while encoding to code page 1251 puts a question mark.
 */
#include "platform/os/TextCodec.h"

#include <gtest/gtest.h>

using namespace zavek::os;

namespace {

// Known code page 1251 bytes of Russian texts.
struct KnownText {
    const char* utf8;
    const char* cp1251;
};
// Where a digit or a letter from A to F follows an escaped byte it is escaped as well, as in
// \xB9\x35 for "№5", because a hex escape takes in every hex digit after it.
const KnownText kKnown[] = {
    {"Модуль ЗАВЕК", "\xCC\xEE\xE4\xF3\xEB\xFC\x20\xC7\xC0\xC2\xC5\xCA"},
    {"Ёлка ёж", "\xA8\xEB\xEA\xE0\x20\xB8\xE6"},
    {"Цилиндр №5 «Тор» — €", "\xD6\xE8\xEB\xE8\xED\xE4\xF0\x20\xB9\x35\x20\xAB\xD2\xEE\xF0\xBB\x20\x97\x20\x88"},
    {"Ґґ Її Єє Ўў", "\xA5\xB4\x20\xAF\xBF\x20\xAA\xBA\x20\xA1\xA2"},
    {"G90 G40 G17", "G90 G40 G17"},
};

} // namespace

TEST(TextCodec, Cp1251KnownTextsBothWays)
{
    for (const auto& k : kKnown) {
        SCOPED_TRACE(k.utf8);
        EXPECT_EQ(Cp1251ToUtf8(k.cp1251), k.utf8);
        EXPECT_EQ(Utf8ToCp1251(k.utf8), k.cp1251);
        EXPECT_EQ(Cp1251ToUtf16(k.cp1251), Utf8ToUtf16(k.utf8));
        EXPECT_EQ(Utf16ToCp1251(Utf8ToUtf16(k.utf8)), k.cp1251);
    }
}

TEST(TextCodec, Cp1251AllBytesRoundTripExceptUnassigned)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    // Byte 0x98 has no character, so it decodes to U+FFFD, which code page 1251 cannot encode and
    // which comes back as '?'. Since the string starts at byte 1, it sits at index 151.
    std::string back = Utf8ToCp1251(Cp1251ToUtf8(all));
    ASSERT_EQ(back.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (static_cast<unsigned char>(all[i]) == 0x98)
            EXPECT_EQ(back[i], '?');
        else
            EXPECT_EQ(back[i], all[i]) << "byte " << i + 1;
    }
    EXPECT_EQ(Cp1251ToUtf16("\x98"), u"\uFFFD");
}

TEST(TextCodec, CharactersOutsideCp1251BecomeQuestionMarks)
{
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b");          // CJK
    EXPECT_EQ(Utf8ToCp1251("\xF0\x9F\x98\x80"), "?");             // one ? per code point
    EXPECT_EQ(Utf16ToCp1251(u"x\U0001F600y"), "x?y");
    EXPECT_EQ(Utf16ToCp1251(std::u16string(1, char16_t(0xD800))), "?"); // lone surrogate
}

TEST(TextCodec, Utf8Utf16RoundTrip)
{
    const std::string text = "Модуль ЗАВЕК: x=1.5 \xF0\x9F\x98\x80 \xE2\x82\xAC";
    std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Модуль ЗАВЕК: x=1.5 \U0001F600 €");
    EXPECT_EQ(Utf16ToUtf8(wide), text);
    EXPECT_TRUE(IsValidUtf8(text));
}

TEST(TextCodec, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    // A sequence that starts well and breaks off gives one replacement: E2 82 before "x" becomes a
    // single U+FFFD. Where the second byte is already impossible after the first, as 80 is after
    // E0, each byte is replaced separately, so E0 80 AF gives three.
    const Case cases[] = {
        {"a\x80" "b", u"a\uFFFDb"},                     // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},         // overlong, three bytes
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xD0", u"\uFFFD"},                            // truncated at the end
        {"\xE2\x82" "x", u"\uFFFDx"},                   // truncated inside
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_FALSE(IsValidUtf8(c.bytes));
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.wide);
    }
}

TEST(TextCodec, LoneSurrogatesInUtf16BecomeReplacement)
{
    // Lone surrogates cannot be written as universal character names in a literal, so they are
    // appended as units: a low one with no high one before it, and a high one at the end.
    std::u16string s = u"a";
    s += char16_t(0xDC00);
    s += u"b";
    s += char16_t(0xD83D);
    EXPECT_EQ(Utf16ToUtf8(s), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(TextCodec, Utf16LeBytes)
{
    std::u16string text = u"Ж\U0001F600A";
    std::string bytes = Utf16ToUtf16LeBytes(text);
    // The explicit length keeps the zero bytes, at which the string would otherwise end. U+0416
    // gives 16 04, the pair D83D DE00 gives 3D D8 00 DE, and "A" gives 41 00.
    EXPECT_EQ(bytes, std::string("\x16\x04\x3D\xD8\x00\xDE\x41\x00", 8));
    EXPECT_EQ(Utf16LeBytesToUtf16(bytes), text);
    EXPECT_EQ(Utf16LeBytesToUtf16(bytes + "\x7F"), text); // odd byte dropped
    EXPECT_EQ(Utf16LeBytesToUtf16(""), u"");
}
