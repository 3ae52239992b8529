// Fixed-table text codecs: code page 1251, UTF-8, UTF-16 and UTF-16LE bytes.
#include "platform/os/TextCodec.h"

#include <cstdint>

namespace zavek::os {
namespace {

// Code points of the bytes 0x80..0xFF of code page 1251 (0x98 is unassigned).
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char32_t kReplacement = 0xFFFD;

// Bytes below 0x80 stand for themselves and the rest index the table: 0x88 takes entry 8, which is
// 0x20AC.
char32_t Cp1251Decode(unsigned char b)
{
    return b < 0x80 ? char32_t(b) : char32_t(kCp1251High[b - 0x80]);
}

char Cp1251Encode(char32_t cp)
{
    if (cp < 0x80)
        return char(cp);
    // These letters fill the bytes 0xC0 to 0xFF in code point order, so no search is needed:
    // 0x0430 gives 0xC0 + 0x20 = 0xE0.
    if (cp >= 0x0410 && cp <= 0x044F)
        return char(0xC0 + (cp - 0x0410));
    // The table holds 0xFFFD in the slot of byte 0x98. Without this test a replacement character
    // would be written as that unassigned byte instead of '?'.
    if (cp != kReplacement) {
        for (int i = 0; i < 64; ++i) // the mixed rows 0x80..0xBF
            if (kCp1251High[i] == cp)
                return char(0x80 + i);
    }
    return '?';
}

// Checks nothing itself: cp must not be a surrogate or lie above 0x10FFFF. The decoders here keep
// to that by passing kReplacement for bad input. As an example, 0x20AC takes the three-byte branch
// and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        // With the offset taken off, 20 bits are left, ten for each half: 0x1F600 becomes 0xF600,
        // which gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[i]. On a malformed sequence returns
// false and sets length to the maximal ill-formed subpart (at least 1), so
// that each such subpart becomes one U+FFFD.
bool DecodeUtf8(std::string_view text, size_t i, char32_t& cp, size_t& length)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // Read without a bounds check, so i must be inside the text; both callers loop only while it
    // is.
    unsigned char b0 = byte(i);
    length = 1;
    if (b0 < 0x80) {
        cp = b0;
        return true;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // no overlongs
        if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        // Reached by a stray continuation byte, by 0xC0 and 0xC1, and by 0xF5 and up; length stays
        // 1, so just this byte is skipped.
        return false;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= text.size())
            return false;
        unsigned char b = byte(i + k);
        unsigned char kLo = k == 1 ? lo : 0x80, kHi = k == 1 ? hi : 0xBF;
        if (b < kLo || b > kHi)
            return false;
        cp = (cp << 6) | (b & 0x3F);
        // Counts the bytes accepted so far, so a failure at the next byte reports only those. In
        // E2 82 41 the third byte fails with length 2, and 41 is then decoded afresh as a letter.
        length = k + 1;
    }
    return true;
}

template <class Sink>
void ForEachUtf16CodePoint(std::u16string_view text, Sink sink)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // The bounds test must come before the look at the next unit; a high surrogate at the end
        // of the text falls through to the replacement branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then
            // skips the low half.
            sink(char32_t(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            sink(kReplacement);
        } else {
            sink(char32_t(c));
        }
    }
}

template <class Sink>
void ForEachUtf8CodePoint(std::string_view text, Sink sink)
{
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        size_t length;
        // After a failure cp may hold a partial value, so it is passed on only on success. The
        // length is at least 1 either way, so the loop always moves on.
        sink(DecodeUtf8(text, i, cp, length) ? cp : kReplacement);
        i += length;
    }
}

} // namespace

std::string Cp1251ToUtf8(std::string_view cp1251)
{
    std::string out;
    // A first guess, not a limit: characters such as 0x20AC take three bytes, and the string then
    // grows.
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251)
        AppendUtf8(out, Cp1251Decode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    ForEachUtf8CodePoint(utf8, [&](char32_t cp) { out += Cp1251Encode(cp); });
    return out;
}

std::u16string Cp1251ToUtf16(std::string_view cp1251)
{
    std::u16string out;
    out.reserve(cp1251.size());
    // Every table entry fits in one UTF-16 unit, so the cast loses nothing and no surrogate pairs
    // arise.
    for (char c : cp1251)
        out += char16_t(Cp1251Decode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf16ToCp1251(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    // A surrogate pair arrives as one code point, so it gives one '?' and not two.
    ForEachUtf16CodePoint(utf16, [&](char32_t cp) { out += Cp1251Encode(cp); });
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input, as no sequence gives more units than it has bytes: four bytes give at
    // most two units.
    out.reserve(utf8.size());
    ForEachUtf8CodePoint(utf8, [&](char32_t cp) { AppendUtf16(out, cp); });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() * 2);
    ForEachUtf16CodePoint(utf16, [&](char32_t cp) { AppendUtf8(out, cp); });
    return out;
}

std::u16string Utf16LeBytesToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // Written as i + 1 < size because size - 1 would wrap round on empty input.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned lo = static_cast<unsigned char>(bytes[i]);
        unsigned hi = static_cast<unsigned char>(bytes[i + 1]);
        // Built by shifts, so the host's byte order does not matter: bytes 10 04 give 0x0410.
        // Surrogates are not checked and pass through as they are.
        out += char16_t(lo | (hi << 8));
    }
    return out;
}

std::string Utf16ToUtf16LeBytes(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() * 2);
    for (char16_t c : utf16) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        size_t length;
        // Shares the decoder with the conversions, so it fails where they would put in a
        // replacement. An encoded U+FFFD is itself valid, and so is empty text.
        if (!DecodeUtf8(bytes, i, cp, length))
            return false;
        i += length;
    }
    return true;
}

} // namespace zavek::os
